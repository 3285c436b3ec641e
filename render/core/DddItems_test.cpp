/*
 * Checks the item functions against a small main and companion pair built in memory by ItemsPair
 * and opened by the fixture. Each test opens its data first, calls the functions and compares the
 * records, values and result codes, which are written as plain numbers: 0 for DDD_OK, 1 for
 * DDD_BAD and 2 for DDD_NOT_FOUND. Records are given back with FreeDddRecord, while bare texts and
 * values go to GlobalFree. The tests of fixed answers also set the country and load a string
 * library before asking for defaults.
 */
#include "DddItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DddTestSupport.h"
#include "RenderModule.h"
#include "stand/sysinfo.h"
#include "util/DescriptionQuery.h"

namespace Rk::Test {
namespace {

// The reference kind is fixed at 10, so `refId` names a paper such as 262 or 263.
W::Member MemberOf(const std::string& name, W::Value value, uint16_t refId, uint16_t command) {
  W::Member m;
  m.name = W::Text(name);
  m.refKind = 10;
  m.refId = refId;
  m.value = std::move(value);
  m.command = command;
  return m;
}

// `defaultPosition` counts from 1 within `members`; it is not a member's number.
W::Setting SettingOf(const std::string& name, uint8_t type, uint16_t defaultPosition,
                     std::vector<uint16_t> members, uint16_t command = 0) {
  W::Setting s;
  s.name = W::Text(name);
  s.valueType = type;
  s.defaultPosition = defaultPosition;
  s.members = std::move(members);
  s.command = command;
  return s;
}

// Paper sizes as a kind-4 setting with kind-14 members, a text setting
// of kind 3, a few defaults for the fixed answers, papers and a font.
W::Pair ItemsPair(uint32_t section26 = 0x400000) {
  W::Pair p;
  p.modelSection = "QV Items Model";
  std::string flags;
  W::U32(flags, section26);
  p.sections[26] = {flags};
  const uint32_t fmt = p.formatVersion;
  // The default is position 2, member 2, so item 8 reads as 9. The setting's command is 6,
  // Letter's is 5, and A4 has 0 for none.
  p.Add(4, 8, W::Body(SettingOf("PaperSize", 3, 2, {1, 2}, 6), fmt));
  p.Add(14, 1, W::Body(MemberOf("Letter", W::U16v(1), 262, 5)));
  p.Add(14, 2, W::Body(MemberOf("A4", W::U16v(9), 263, 0)), true);
  // The four items share member 3 with the value 0, so any other answer from them must come from
  // the code and not from the data.
  for (uint16_t item : {327, 1824, 1829, 1804}) p.Add(4, item, W::Body(SettingOf("Fixed", 3, 1, {3}), fmt));
  p.Add(14, 3, W::Body(MemberOf("Zero", W::U16v(0), 262, 0)));
  // Two settings with unusable defaults: position 0 here, and position 3 in a list of two below.
  p.Add(4, 16, W::Body(SettingOf("NoDefault", 3, 0, {1}), fmt));
  p.Add(4, 278, W::Body(SettingOf("BeyondDefault", 3, 3, {1, 2}), fmt));
  // The two member texts begin alike, and the longer one comes first, so a comparison that stopped
  // at the shorter text would pick the wrong member.
  p.Add(3, 4100, W::Body(SettingOf("Binding", 6, 1, {1, 2}), fmt));
  p.Add(13, 1, W::Body(MemberOf("LongEdge", W::TextValue(W::Text("Long Edge")), 262, 0)));
  p.Add(13, 2, W::Body(MemberOf("Long", W::TextValue(W::Text("Long")), 263, 0)));
  AddLetterAndA4(p);
  p.Add(18, 5, W::CommandBody("@PJL SET PAPER=LETTER"));
  p.Add(18, 6, W::CommandBody("@PJL PAPER"));
  W::Font font;
  font.fontName = W::Text("Courier");
  font.entries = {W::U16v(10), W::I32(-2)};
  p.Add(11, 1, W::Body(font, fmt));
  return p;
}

class DddItemsTest : public Stand::MachineTest {
 protected:
  // A failed ASSERT returns only from this helper; the test that called it runs on.
  void Open(uint32_t section26 = 0x400000) { ASSERT_EQ(pair_.Open(ItemsPair(section26)), 0); }
  DddFile* M() { return &pair_.main; }
  DddFile* C() { return &pair_.companion; }
  OpenedPair pair_;
};

TEST_F(DddItemsTest, ItemIdsMapToKindAndId) {
  const WORD paper = 262;
  // The rows sit on the edges of the ranges: 4097 and 4371 are the ends of kind 3, 4363 and 4365
  // the ends of the kind-4 stretch inside it, and 4372 falls back to the default. A null key gives
  // id 0.
  struct Case {
    WORD item;
    const void* value;
    WORD kind, id;
  } cases[] = {
      {4364, nullptr, 4, 4364}, {4363, nullptr, 4, 4363}, {4365, nullptr, 4, 4365}, {4100, nullptr, 3, 4100},
      {4097, nullptr, 3, 4097}, {4371, nullptr, 3, 4371}, {4372, nullptr, 4, 4372}, {280, nullptr, 4, 278},
      {283, nullptr, 4, 282},   {275, nullptr, 4, 274},   {9, nullptr, 4, 9},       {1, nullptr, 1, 1},
      {259, nullptr, 1, 259},   {0x8001, &paper, 10, 262}, {0x8001, nullptr, 10, 0}, {0x8002, &paper, 5, 262},
      {0x8003, &paper, 6, 262}, {0x800B, &paper, 19, 262}, {0xFFFF, nullptr, 4, 0xFFFF},
  };
  for (const auto& c : cases) {
    WORD kind = 0, id = 0;
    MapDddItemId(c.item, c.value, &kind, &id);
    EXPECT_EQ(kind, c.kind) << c.item;
    EXPECT_EQ(id, c.id) << c.item;
  }
}

TEST_F(DddItemsTest, ItemValuesByValueAndHeader) {
  Open();
  WORD kind = 0;
  void* answer = nullptr;
  WORD paper = 262;
  ASSERT_EQ(GetDddItemValue(1, M(), C(), 0x8001, &paper, sizeof paper, &kind, &answer), 0);
  EXPECT_EQ(kind, 10);
  EXPECT_EQ(static_cast<DddRecord*>(answer)->id, 262);
  DddRecord* r = static_cast<DddRecord*>(answer);
  FreeDddRecord(&r, -1);
  // Without a key the id is 0, which no paper has. The call must also clear the answer and kind
  // left by the one before.
  EXPECT_EQ(GetDddItemValue(1, M(), C(), 0x8001, nullptr, 0, &kind, &answer), 2);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(kind, 0);

  ASSERT_EQ(GetDddItemValue(1, M(), C(), 259, nullptr, 0, &kind, &answer), 0);
  EXPECT_EQ(Wide(static_cast<WCHAR*>(answer)), u"QV Items Model");
  // A header item answers a bare text block, so it is not released as a record.
  GlobalFree(answer);

  WORD a4 = 9;
  // The key 9 is the value of the second member, so the answer is record 2 of kind 14, not the
  // setting of kind 4.
  ASSERT_EQ(GetDddItemValue(0, M(), C(), 8, &a4, sizeof a4, &kind, &answer), 0);
  EXPECT_EQ(kind, 14);
  EXPECT_EQ(static_cast<DddRecord*>(answer)->id, 2);
  r = static_cast<DddRecord*>(answer);
  FreeDddRecord(&r, -1);
  WORD none = 4;
  EXPECT_EQ(GetDddItemValue(0, M(), C(), 8, &none, sizeof none, &kind, &answer), 2);

  // Texts compare whole: "Long" is not "Long Edge".
  ASSERT_EQ(GetDddItemValue(0, M(), C(), 4100, u"Long", sizeof u"Long", &kind, &answer), 0);
  EXPECT_EQ(kind, 13);
  EXPECT_EQ(static_cast<DddRecord*>(answer)->id, 2);
  r = static_cast<DddRecord*>(answer);
  FreeDddRecord(&r, -1);
  // The key ends at index 3, where both member texts still have a "g".
  EXPECT_EQ(GetDddItemValue(0, M(), C(), 4100, u"Lon", sizeof u"Lon", &kind, &answer), 2);
  // A missing main file is refused before the item or key is looked at.
  EXPECT_EQ(GetDddItemValue(0, nullptr, C(), 4100, u"Lon", sizeof u"Lon", &kind, &answer), 1);
}

// A key is read within its own size only: a 2-byte key meeting a member of
// four bytes, or a text key shorter than the member's text, does not match
// (and is not read past its end); a key of the member's width does.
TEST_F(DddItemsTest, AKeyIsComparedWithinItsOwnSize) {
  W::Pair p = ItemsPair();
  const uint32_t fmt = p.formatVersion;
  // Members by their place among the kind-14 records: the fourth and fifth.
  p.Add(4, 270, W::Body(SettingOf("Wide", 5, 1, {4}), fmt));
  p.Add(14, 4, W::Body(MemberOf("Nine", W::I32(9), 262, 0)));
  p.Add(4, 271, W::Body(SettingOf("Flag", 8, 1, {5}), fmt));
  p.Add(14, 5, W::Body(MemberOf("Seven", W::U8v(7), 263, 0)));
  ASSERT_EQ(pair_.Open(p), 0);
  // The rows try keys shorter than, longer than and equal to the member's width. In the text cut
  // short all four characters equal "Long", but the key runs out before a terminator and must not
  // match; the next row adds the two zero bytes and does.
  struct Case {
    const char* what;
    WORD item;
    std::vector<BYTE> key;
    int rc;
  } cases[] = {
      {"2 bytes for 4", 270, {9, 0}, 2},
      {"1 byte for 4", 270, {9}, 2},
      {"4 bytes for 4", 270, {9, 0, 0, 0}, 0},
      {"8 bytes for 4", 270, {9, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"2 bytes for 1", 271, {7, 0}, 2},
      {"1 byte for 1", 271, {7}, 0},
      {"4 bytes for 2", 8, {9, 0, 0, 0}, 2},
      {"2 bytes for 2", 8, {9, 0}, 0},
      {"text cut before its end", 4100, {'L', 0, 'o', 0, 'n', 0, 'g', 0}, 2},
      {"text with its end", 4100, {'L', 0, 'o', 0, 'n', 0, 'g', 0, 0, 0}, 0},
      {"half a character", 4100, {'L'}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A block of exactly the key's size, so a read past it is caught.
    std::unique_ptr<BYTE[]> key(new BYTE[c.key.size()]);
    std::memcpy(key.get(), c.key.data(), c.key.size());
    WORD kind = 0;
    void* answer = nullptr;
    EXPECT_EQ(GetDddItemValue(0, M(), C(), c.item, key.get(), c.key.size(), &kind, &answer), c.rc);
    DddRecord* r = static_cast<DddRecord*>(answer);
    // A failed call leaves the answer null, so only the matching rows have a record to free.
    if (r) FreeDddRecord(&r, -1);
  }
}

TEST_F(DddItemsTest, MembersByPositionAndWhatTheyReferTo) {
  Open();
  WORD kind = 0;
  DddRecord* r = nullptr;
  ASSERT_EQ(GetDddMemberAt(M(), C(), 8, 2, &kind, &r), 0);
  EXPECT_EQ(kind, 14);
  EXPECT_EQ(Wide(static_cast<DddMemberRecord*>(r)->name.text), u"A4");
  DddRecord* paper = nullptr;
  // A4 refers to kind 10 and id 263, and the kind reported becomes that of the paper.
  ASSERT_EQ(GetDddReferencedRecord(M(), C(), r, &kind, &paper), 0);
  EXPECT_EQ(kind, 10);
  EXPECT_EQ(paper->id, 263);
  FreeDddRecord(&paper, -1);
  FreeDddRecord(&r, -1);
  // Position 0 is a bad call, position 3 is past the two members, and item 259 maps to the header,
  // which has no members.
  EXPECT_EQ(GetDddMemberAt(M(), C(), 8, 0, &kind, &r), 1);
  EXPECT_EQ(GetDddMemberAt(M(), C(), 8, 3, &kind, &r), 2);
  EXPECT_EQ(GetDddMemberAt(M(), C(), 259, 1, &kind, &r), 2);
  ASSERT_EQ(GetDddMemberAt(M(), C(), 0x8001, 2, &kind, &r), 0);  // papers by number
  EXPECT_EQ(kind, 10);
  EXPECT_EQ(r->id, 263);
  // `r` now holds a paper, and only members carry a reference.
  EXPECT_EQ(GetDddReferencedRecord(M(), C(), r, &kind, &paper), 1);

  DddRecord* setting = nullptr;
  ASSERT_EQ(FindDddRecordById(1, M(), C(), 4, 8, 0, &setting), 0);
  DddRecord* member = nullptr;
  EXPECT_EQ(GetDddMemberByPosition(M(), C(), setting, 1, &kind, &member), 0);
  EXPECT_EQ(member->id, 1);
  FreeDddRecord(&member, -1);
  EXPECT_EQ(GetDddMemberByPosition(M(), C(), setting, 3, &kind, &member), 2);
  // The same paper is refused as a setting too, which is why it is freed only at the end.
  EXPECT_EQ(GetDddMemberByPosition(M(), C(), r, 1, &kind, &member), 1);
  FreeDddRecord(&setting, -1);
  FreeDddRecord(&r, -1);
}

TEST_F(DddItemsTest, DefaultValuesReadStraightFromTheFile) {
  Open(0);
  // Items 16 and 278 have default positions outside their lists and 0x8001 is no setting, so all
  // three give 1. Item 7 has no record and gives 2. Type and value stay empty on each failure.
  struct Case {
    WORD item;
    int rc;
    WORD type;
  } cases[] = {{8, 0, 3}, {16, 1, 0}, {278, 1, 0}, {4100, 0, 6}, {0x8001, 1, 0}, {7, 2, 0}};
  for (const auto& c : cases) {
    void* value = nullptr;
    WORD type = 0;
    EXPECT_EQ(GetDddDefaultValue(M(), C(), c.item, &value, &type), c.rc) << c.item;
    EXPECT_EQ(type, c.type) << c.item;
    if (c.item == 8) {
      EXPECT_EQ(Get<WORD>(value), 9);
    }
    if (c.item == 4100) {
      EXPECT_EQ(Wide(static_cast<WCHAR*>(value)), u"Long Edge");
    }
    if (c.rc) {
      EXPECT_EQ(value, nullptr);
    }
    GlobalFree(value);
  }
}

class DddFixedAnswersTest : public DddItemsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DddFixedAnswersTest, DefaultsWithFixedAnswers) {
  // (country, section 26) -> answers of 8, 327, 1824; then 1829 and 1804.
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, GetParam() == std::string("letter") ? u"1" : u"49");
  PlacePlugIn();
  bool otherCode = GetParam() == std::string("other");
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/QVRES.DLL"),
                   Stand::ReadFile(otherCode ? QVRK_TEST_STRINGS_OTHER : QVRK_TEST_STRINGS));
  StringLibrary library;
  // The library must be loaded before item 1804 is asked for, since without it the stored value
  // would simply be kept.
  ASSERT_NE(LoadResourceLibrary(&library), nullptr);
  Open();
  const bool letter = GetParam() == std::string("letter");
  // With "letter" the stored 9 of item 8 becomes 1 and the zeros of 327 and 1824 become 3 and 1.
  // Item 1804 ignores the country and turns from 0 to 1 only with the other strings.
  const struct {
    WORD item;
    WORD expected;
  } rows[] = {{8, static_cast<WORD>(letter ? 1 : 9)}, {327, static_cast<WORD>(letter ? 3 : 0)},
              {1824, static_cast<WORD>(letter ? 1 : 0)}, {1804, static_cast<WORD>(otherCode ? 1 : 0)}};
  for (const auto& row : rows) {
    void* value = nullptr;
    WORD type = 0;
    ASSERT_EQ(GetDddItemDefault(M(), C(), row.item, &value, &type), 0) << row.item;
    EXPECT_EQ(Get<WORD>(value), row.expected) << row.item;
    GlobalFree(value);
  }
  // Starts from a non-null pointer, so the null afterwards shows that the call wrote it.
  void* value = reinterpret_cast<void*>(1);
  WORD type = 0;
  EXPECT_EQ(GetDddItemDefault(M(), C(), 1829, &value, &type), 0);
  EXPECT_EQ(value, nullptr);
  ReleaseResourceLibrary();
}

INSTANTIATE_TEST_SUITE_P(Countries, DddFixedAnswersTest, ::testing::Values("letter", "metric", "other"));

TEST_F(DddItemsTest, WithoutSection26BitLetterCountriesKeepTheValue) {
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"1");
  // Section 26 is 0 here, so the country alone must not turn the stored 0 of item 327 into 3.
  Open(0);
  void* value = nullptr;
  WORD type = 0;
  ASSERT_EQ(GetDddItemDefault(M(), C(), 327, &value, &type), 0);
  EXPECT_EQ(Get<WORD>(value), 0);
  GlobalFree(value);
}

TEST_F(DddItemsTest, ListEntriesOfAFontRecord) {
  Open();
  DddRecord* font = nullptr;
  ASSERT_EQ(FindDddRecord(1, M(), C(), 11, 1, &font), 0);
  WORD size = 0, type = 0;
  const void* value = nullptr;
  // Entries count from 1 and keep their own size and type: the first is the 16-bit 10, the second
  // the 32-bit -2, and a third does not exist.
  ASSERT_EQ(GetDddListEntry(font, 1, &size, &type, &value), 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(Get<WORD>(value), 10);
  ASSERT_EQ(GetDddListEntry(font, 2, &size, &type, &value), 0);
  EXPECT_EQ(Get<LONG>(value), -2);
  EXPECT_EQ(GetDddListEntry(font, 3, &size, &type, &value), 2);
  DddRecord* paper = nullptr;
  ASSERT_EQ(FindDddRecord(1, M(), C(), 10, 1, &paper), 0);
  // A paper is a valid record but not one of the two list kinds, so the call is refused.
  EXPECT_EQ(GetDddListEntry(paper, 1, &size, &type, &value), 1);
  FreeDddRecord(&paper, -1);
  FreeDddRecord(&font, -1);
}

TEST_F(DddItemsTest, ItemsWithTheirCommandBytes) {
  Open();
  DddItemWithCommand* w = nullptr;
  ASSERT_EQ(GetDddItemWithCommand(M(), C(), 8, 1, &w), 0);
  EXPECT_EQ(w->kind, 523);
  EXPECT_EQ(Wide(w->name), u"Letter");
  EXPECT_EQ(w->valueType, 3);
  EXPECT_EQ(Get<WORD>(w->value), 1);
  ASSERT_NE(w->command, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w->command->bytes), w->command->length), "@PJL SET PAPER=LETTER");
  // The result is itself a record, so one call through the base pointer releases it.
  DddRecord* r = w;
  EXPECT_EQ(FreeDddRecord(&r, -1), 0);

  ASSERT_EQ(GetDddItemWithCommand(M(), C(), 8, 2, &w), 0);  // command id 0
  EXPECT_EQ(w->command, nullptr);
  EXPECT_EQ(Get<WORD>(w->value), 9);
  r = w;
  FreeDddRecord(&r, -1);

  // Position 0 gives the setting, which has a name and a command but no value. Its command is
  // number 6, ten characters long.
  ASSERT_EQ(GetDddItemWithCommand(M(), C(), 8, 0, &w), 0);  // the setting itself
  EXPECT_EQ(Wide(w->name), u"PaperSize");
  EXPECT_EQ(w->valueType, 0);
  EXPECT_EQ(w->value, nullptr);
  ASSERT_NE(w->command, nullptr);
  EXPECT_EQ(w->command->length, 10);
  r = w;
  FreeDddRecord(&r, -1);

  // A paper has no stored value, so its id 262 is returned as one.
  ASSERT_EQ(GetDddItemWithCommand(M(), C(), 0x8001, 1, &w), 0);  // a paper by number
  EXPECT_EQ(w->valueType, 3);
  EXPECT_EQ(Get<WORD>(w->value), 262);
  r = w;
  FreeDddRecord(&r, -1);
  // The header's text is no record, so the call is refused and `w` is reset to null.
  EXPECT_EQ(GetDddItemWithCommand(M(), C(), 259, 0, &w), 1);
  EXPECT_EQ(w, nullptr);
}

}  // namespace
}  // namespace Rk::Test
