/*
 * Runs the item table against a small device-data pair built in code. ItemPair writes numbered
 * members and the settings that list them, the fixture's Open loads the pair and points one
 * DeviceDescription at it, and Overlay lays switches and entries over that same description. A
 * test of file items therefore opens first, then sets an overlay, then queries. Computed items are
 * also asked with a null description, or through their binding's callback with a query kind.
 */
#include "ItemTable.h"

#include <gtest/gtest.h>

#include "DddTestSupport.h"
#include "DeviceDescription.h"
#include "stand/sysinfo.h"

namespace Rk::Test {
namespace {

// The value is stored as 16 bits, so queries that match by width must hand in two bytes. Reference
// 262 is only a starting value, which ItemPair replaces for A4.
W::Member NumberMember(const std::string& name, uint16_t value) {
  W::Member m;
  m.name = W::Text(name);
  m.refKind = 10;
  m.refId = 262;
  m.value = W::U16v(value);
  return m;
}

// The default is a 1-based position in the member list, neither a member id nor a value. For 270
// the list {1, 2, 3} and position 3 pick member 3, whose value is 2.
W::Setting Setting(const std::string& name, uint16_t defaultPosition, std::vector<uint16_t> members) {
  W::Setting s;
  s.name = W::Text(name);
  s.valueType = 3;
  s.defaultPosition = defaultPosition;
  s.members = std::move(members);
  return s;
}

// Settings 270, 4129, 16 and 292 whose defaults are 2, 1, 1 and 0; section
// 7's first byte as given.
W::Pair ItemPair(int section7) {
  W::Pair p;
  p.modelSection = "QV Items Model";
  // A negative argument leaves section 7 out altogether, which the capability test tells apart
  // from a section whose first byte is 0.
  if (section7 >= 0) p.sections[7] = {std::string(1, char(section7))};
  const uint32_t fmt = p.formatVersion;
  // Member ids run one above their values: member 1 holds 0, so a default position of 1 in these
  // lists answers 0.
  p.Add(14, 1, W::Body(NumberMember("Zero", 0)));
  p.Add(14, 2, W::Body(NumberMember("One", 1)));
  p.Add(14, 3, W::Body(NumberMember("Two", 2)));
  p.Add(4, 270, W::Body(Setting("ColorMode", 3, {1, 2, 3}), fmt));
  p.Add(4, 4129, W::Body(Setting("Option", 2, {1, 2}), fmt));
  p.Add(4, 16, W::Body(Setting("Duplex", 2, {1, 2, 3}), fmt));
  p.Add(4, 292, W::Body(Setting("FontSubst", 1, {1, 2, 3}), fmt));
  // Paper sizes: setting 8 of members 4 (Letter, 1) and 5 (A4, 9), A4 the default.
  W::Member letter = NumberMember("Letter", 1), a4 = NumberMember("A4", 9);
  letter.refId = 262;
  // Names the body added under 18 and 5 below; A4 gets no command.
  letter.command = 5;
  p.Add(18, 5, W::CommandBody("@PJL SET PAPER=LETTER"));
  // A reference of its own keeps A4's sizes apart from Letter's.
  a4.refId = 263;
  p.Add(14, 4, W::Body(letter));
  p.Add(14, 5, W::Body(a4));
  p.Add(4, 8, W::Body(Setting("PaperSize", 2, {4, 5}), fmt));
  AddLetterAndA4(p);
  return p;
}

// The description holds raw pointers into the pair, the overlay and the two vectors, so all of
// them live side by side in the fixture.
class ItemTableTest : public Stand::MachineTest {
 protected:
  // Loads into the one pair_ member, so a test that opens again closes the pair first. An overlay
  // set earlier stays attached.
  DeviceDescription* Open(int section7 = -1) {
    EXPECT_EQ(pair_.Open(ItemPair(section7)), 0);
    description_.main = &pair_.main;
    description_.companion = &pair_.companion;
    return &description_;
  }
  // The vectors are moved into the fixture before their addresses are taken, as the overlay keeps
  // only pointers and counts. Each call replaces both lists, so an empty one drops what the call
  // before had set.
  void Overlay(std::vector<CustomizationSwitch> switches, std::vector<CustomizationEntry> entries) {
    switches_ = std::move(switches);
    entries_ = std::move(entries);
    overlay_.switchCount = WORD(switches_.size());
    overlay_.switches = switches_.data();
    overlay_.entryCount = WORD(entries_.size());
    overlay_.entries = entries_.data();
    description_.overlay = &overlay_;
  }
  // Meant for number items: the value is cut to a LONG and not released. Text and font items go
  // through QueryItemValue and ReleaseItemValue instead.
  LONG Query(WORD id, int expect = 1) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    EXPECT_EQ(QueryItemValue(&description_, id, &type, &size, &value), expect) << id;
    return LONG(value);
  }
  OpenedPair pair_;
  DeviceDescription description_{};
  CustomizationOverlay overlay_{};
  std::vector<CustomizationSwitch> switches_;
  std::vector<CustomizationEntry> entries_;
};

TEST_F(ItemTableTest, TheConstantItemNeedsNoFiles) {
  WORD type = 0;
  DWORD size = 0;
  ULONG_PTR value = 0;
  ASSERT_EQ(QueryItemValue(nullptr, 8202, &type, &size, &value), 1);
  EXPECT_EQ(value, 6148u);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(size, 2u);
  // A file item without a description fails.
  EXPECT_EQ(QueryItemValue(nullptr, 270, &type, &size, &value), -1);
}

// The keys do not follow the id order: key 4 holds the lowest ids, 1 to 25. Ranges have gaps too;
// key 5 lists 45 entries between 257 and 303, which are 47 ids.
TEST_F(ItemTableTest, GroupsKeepTheirRangesAndCounts) {
  const struct {
    DWORD key;
    DWORD count;
    WORD first, last;
  } groups[] = {{5, 45, 257, 303},   {6, 34, 304, 351},  {7, 36, 352, 399},    {8, 27, 400, 447},  {9, 36, 448, 483},
                {10, 95, 1281, 1376}, {11, 88, 1793, 1887}, {12, 256, 2305, 2560}, {0, 83, 4097, 4371},
                {1, 32, 4609, 4640}, {2, 79, 5121, 5209}, {3, 215, 5633, 8220}, {4, 23, 1, 25}};
  DWORD total = 0;
  for (const auto& g : groups) {
    DWORD count = 0;
    const ItemEntry* entries = FindItemGroup(g.key, &count);
    ASSERT_NE(entries, nullptr) << g.key;
    EXPECT_EQ(count, g.count) << g.key;
    for (DWORD i = 0; i < count; ++i) {
      EXPECT_GE(entries[i].id, g.first);
      EXPECT_LE(entries[i].id, g.last);
      // Comparing addresses, not ids, shows that both lookups lead to the same entry; an id listed
      // twice would fail for one of its two entries.
      EXPECT_EQ(FindItemDescriptor(entries[i].id), &entries[i]);
    }
    total += count;
  }
  EXPECT_EQ(total, 1049u);
  EXPECT_EQ(FindItemGroup(13, nullptr), nullptr);
}

// Keeps two outcomes apart: -1 for an id the table does not list, 2 for a listed item that has no
// value.
TEST_F(ItemTableTest, AnIdWithoutEntryIsNoItem) {
  Open();
  EXPECT_EQ(FindItemDescriptor(14), nullptr);  // inside 1-25, not listed
  EXPECT_EQ(FindItemDescriptor(30000), nullptr);
  Query(14, -1);
  Query(30000, -1);
  // Listed but not in the files: absent.
  Query(4130, 2);
}

// Item 292 matters here because its default is 0: it must still come back as answered, not as
// absent.
TEST_F(ItemTableTest, FileItemsReadTheirDefaults) {
  Open();
  EXPECT_EQ(Query(270), 2);
  EXPECT_EQ(Query(4129), 1);
  EXPECT_EQ(Query(16), 1);
  EXPECT_EQ(Query(292), 0);
}

// Key 1 changes two items at once, while keys 4 and 5 both act on item 16 with different results.
TEST_F(ItemTableTest, SwitchedGroupsOverrideTheFiles) {
  Open();
  Overlay({{1, 1}}, {});
  EXPECT_EQ(Query(270), 1);
  EXPECT_EQ(Query(4129), 0);
  Overlay({{4, 1}}, {});
  EXPECT_EQ(Query(16), 2);  // stored 1, answered 2
  Overlay({{5, 1}}, {});
  EXPECT_EQ(Query(16), 3);
  // A switch that is off, and key 999, change nothing.
  Overlay({{4, 0}, {999, 1}}, {});
  EXPECT_EQ(Query(16), 1);
}

// The third number of an entry holds the flags. Flag 1 replaces the file's value, here 0, by a
// translated 2; with flag 4 the stored 0 comes through unchanged.
TEST_F(ItemTableTest, ItemListEntriesOverrideByTheirFlags) {
  Open();
  Overlay({}, {{292, 0, 1}});
  EXPECT_EQ(Query(292), 2);  // 0 translates to 2
  Overlay({}, {{292, 0, 4}});
  EXPECT_EQ(Query(292), 0);  // a display flag only
  Overlay({}, {{320, 9, 2}});
  Query(320, 2);  // absent stays absent
}

// Code 257 loses bit 0x10000, and only 514 with a first byte of 1 gains the extra bits. A first
// byte of 0 answers like a missing section.
TEST_F(ItemTableTest, CapabilityMaskBySystemAndSection7) {
  const DWORD first12 = 0x1 | 0x2 | 0x10 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000;
  const DWORD extra = 0x800000 | 0x1000000 | 0x2000000 | 0x4000000;
  const struct {
    WORD code;
    int section7;
    DWORD mask;
  } cases[] = {
      {513, -1, first12}, {513, 1, first12},  // 513 is not a newer system
      {257, -1, first12 & ~0x10000u}, {257, 1, first12 & ~0x10000u},
      {514, 1, first12 | extra},      {514, 0, first12},
      {514, -1, first12},
  };
  for (const auto& c : cases) {
    pair_.Close();
    DeviceDescription* d = Open(c.section7);
    DWORD mask = 0;
    ASSERT_EQ(GetCapabilityFieldMaskFor(d, c.code, &mask), 1);
    EXPECT_EQ(mask, c.mask) << c.code << " section 7 " << c.section7;
  }
  // Starts at 1 so that the zero written by the failing call can be seen.
  DWORD mask = 1;
  EXPECT_EQ(GetCapabilityFieldMaskFor(nullptr, 256, &mask), 0);
  EXPECT_EQ(mask, 0u);
  // The running system (10.0: 514) through item 6.
  pair_.Close();
  Open(1);
  EXPECT_EQ(Query(6), LONG(first12 | extra));
}

TEST_F(ItemTableTest, ComputedItemsAnswerTheirQueries) {
  Open();
  EXPECT_EQ(Query(2), 1025);
  EXPECT_EQ(Query(4), 220);
  EXPECT_EQ(Query(8204), 21040);
  EXPECT_EQ(Query(12), 1);
  // Item 15: 2 unless items 345 and 270 are both 1.
  EXPECT_EQ(Query(15), 2);
  const ItemEntry* e = FindItemDescriptor(4);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->binding, nullptr);
  ItemAnswer a = {};
  const LONG given = 1604;
  a.given = &given;
  // The check accepts 1604 although the item itself answers 220, so it is no plain comparison with
  // the current value.
  ASSERT_EQ(e->binding->callback(&description_, kItemCheck, 4, &a), 1);
  EXPECT_EQ(a.value, 1u);
  const ItemEntry* twelve = FindItemDescriptor(12);
  // Cleared between queries because the structure carries input and output alike, and leftovers
  // would reach the next callback.
  a = {};
  ASSERT_EQ(twelve->binding->callback(&description_, kItemListInfo, 12, &a), 1);
  EXPECT_EQ(a.type, 4);
  EXPECT_EQ(a.count, 3u);
  a = {};
  a.element = 1;
  ASSERT_EQ(twelve->binding->callback(&description_, kItemListElement, 12, &a), 1);
  EXPECT_EQ(a.value, 9999u);
}

TEST_F(ItemTableTest, CustomPaperNamesAreNewTexts) {
  WORD type = 0;
  DWORD size = 0;
  ULONG_PTR value = 0;
  ASSERT_EQ(QueryItemValue(nullptr, 5931, &type, &size, &value), 1);
  EXPECT_EQ(type, 6);
  // The size is not the text's length: "Custom3" with its terminator takes only 16 bytes.
  EXPECT_EQ(size, 30u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"Custom3");
  ReleaseItemValue(5931, &value, type);
  EXPECT_EQ(value, 0u);
}

TEST_F(ItemTableTest, DescriptionQueriesOfSettingsAndPapers) {
  DeviceDescription* d = Open();
  BYTE type = 0;
  WORD count = 0;
  WCHAR* name = nullptr;
  // A value outside the status range, so that the 0 checked below must have been written by the
  // call.
  int status = 9;
  ASSERT_EQ(GetSettingListInfo(d, 8, &type, &count, &name, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(count, 2);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"PaperSize");
  // The name is a block handed over to the caller.
  GlobalFree(name);
  EXPECT_EQ(GetSettingListInfo(d, 320, &type, &count, nullptr, &status), 0);
  EXPECT_EQ(status, 2);

  const WORD nine = 9, seven = 7;
  EXPECT_EQ(IsSettingValue(d, 8, &nine, sizeof nine), 1);
  EXPECT_EQ(IsSettingValue(d, 8, &seven, sizeof seven), 0);

  WORD numbers[4] = {};
  ASSERT_EQ(GetPaperSizePairs(d, &nine, sizeof nine, numbers, &status), 1);
  EXPECT_EQ(numbers[0], 2100);
  EXPECT_EQ(numbers[1], 2970);
  EXPECT_EQ(numbers[2], 3);
  EXPECT_EQ(numbers[3], 4);
  EXPECT_EQ(GetPaperSizePairs(d, &seven, sizeof seven, numbers, &status), 0);
  WORD first = 0, second = 0;
  ASSERT_EQ(GetDefaultPaperSize(d, &first, &second, &status), 1);
  EXPECT_EQ(first, 2100);
  EXPECT_EQ(second, 2970);
  WCHAR* paper = GetDefaultPaperName(d, &status);
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(std::u16string(paper), u"A4");
  GlobalFree(paper);
  DddItemWithCommand* withCommand = nullptr;
  // Position 1 is Letter, and its command bytes are found through the member's command number 5.
  // Position 3 below lies past the two members and fails.
  ASSERT_EQ(GetItemWithCommand(8, 1, &withCommand, &status, d), 1);
  const WCHAR* memberName = nullptr;
  const BYTE* command = nullptr;
  WORD length = 0;
  ASSERT_EQ(ReadItemWithCommand(withCommand, nullptr, &memberName, nullptr, &command, &length), 1);
  EXPECT_EQ(std::u16string(memberName), u"Letter");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(command), length), "@PJL SET PAPER=LETTER");
  EXPECT_EQ(ReleaseDescriptionRecord(withCommand), 1);
  EXPECT_EQ(GetItemWithCommand(8, 3, &withCommand, &status, d), 0);
  ULONG_PTR out = 0;
  EXPECT_EQ(GetDescriptionFormEntry(d, 0, 1, &out), -2);  // the loader attaches no form list
  // The kind is judged before the list: without any list an unknown kind still gives -100, not -2.
  EXPECT_EQ(GetDescriptionFormEntry(d, 0, 5, &out), -100);
  EXPECT_EQ(GetSettingListInfo(nullptr, 8, &type, &count, nullptr, &status), 0);
}

TEST_F(ItemTableTest, FontItemsWithoutTheLibrary) {
  WORD type = 0;
  DWORD size = 0;
  ULONG_PTR value = 0;
  ASSERT_EQ(QueryItemValue(nullptr, 357, &type, &size, &value), 1);
  EXPECT_EQ(type, 9);
  // 92 bytes is a whole LOGFONTW: 28 bytes of numbers and flags, then 32 two-byte characters of
  // face name.
  EXPECT_EQ(size, 92u);
  const auto* font = reinterpret_cast<const LOGFONTW*>(value);
  EXPECT_EQ(font->lfWeight, 400);
  EXPECT_EQ(font->lfQuality, 2);
  EXPECT_EQ(std::u16string(font->lfFaceName), u"Undefined");
  ReleaseItemValue(357, &value, type);
  ASSERT_EQ(QueryItemValue(nullptr, 358, &type, &size, &value), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"Undefined");
  ReleaseItemValue(358, &value, type);

  // 305's list is the array handed in; 298's starts with a library string.
  const WCHAR* names[] = {u"Mincho", u"Gothic"};
  const ItemEntry* e = FindItemDescriptor(305);
  ItemAnswer a = {};
  a.given = names;
  a.count = 2;
  ASSERT_EQ(e->binding->callback(nullptr, kItemListInfo, 305, &a), 1);
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.count, 2u);
  a.element = 1;
  // Elements count from 0, so 1 is the second name. The answer still carries the array and count
  // given above.
  ASSERT_EQ(e->binding->callback(nullptr, kItemListElement, 305, &a), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(a.value)), u"Gothic");
  // Strings lie end to end, each with its terminator, and the literal's own terminator closes the
  // list.
  const WCHAR list[] = u"One\0Two\0";
  const ItemEntry* faces = FindItemDescriptor(298);
  a = {};
  a.given = list;
  a.count = 2;
  ASSERT_EQ(faces->binding->callback(nullptr, kItemListInfo, 298, &a), 1);
  // The count handed in as 2 comes back as 3, as the library's string is put in front. Element 2
  // is then the second given name.
  EXPECT_EQ(a.count, 3u);
  a.element = 2;
  ASSERT_EQ(faces->binding->callback(nullptr, kItemListElement, 298, &a), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(a.value)), u"Two");
  a.element = 0;
  EXPECT_EQ(faces->binding->callback(nullptr, kItemListElement, 298, &a), 0);  // no library
}

TEST_F(ItemTableTest, ResourceTextAnswers) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/STRINGS.DLL"), Stand::ReadFile(QVRK_RENDER_STRINGS));
  // Loaded as data, the module offers its resources and none of its code is run.
  HMODULE module = LoadLibraryExW(u"C:\\drv\\STRINGS.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  ItemAnswer a = {};
  a.module = module;
  a.stringBase = 26000;
  // Offset 102 on base 26000 is string 26102. Its five characters and the terminator make the 12
  // bytes checked below.
  ASSERT_EQ(AnswerResourceText(102, nullptr, nullptr, &a), 1);
  EXPECT_EQ(a.type, 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(a.value)), u"Paper");
  EXPECT_EQ(a.size, 12u);
  ASSERT_EQ(AnswerResourceText(0, u"Given", nullptr, &a), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(a.value)), u"Given");
  EXPECT_EQ(AnswerResourceText(5, nullptr, nullptr, &a), 0);  // string 26005 is missing
  FreeLibrary(module);
}

TEST_F(ItemTableTest, TypeHelpers) {
  // All bits are set beforehand to show that the whole DWORD is written: type 3 leaves 0x5678 and
  // type 8 leaves 0x78, the upper bytes cleared. The refused type 9 zeroes the slot as well.
  DWORD slot = 0xFFFFFFFF;
  const DWORD v = 0x12345678;
  EXPECT_EQ(StoreValueByType(3, &slot, &v), 1);
  EXPECT_EQ(slot, 0x5678u);
  EXPECT_EQ(StoreValueByType(8, &slot, &v), 1);
  EXPECT_EQ(slot, 0x78u);
  EXPECT_EQ(StoreValueByType(9, &slot, &v), 0);
  EXPECT_EQ(slot, 0u);
  const SHORT minus = -1;
  const SHORT one = 1;
  EXPECT_EQ(CompareValuesByType(2, &minus, &one), -1);
  // The same bits read as 65535 here, hence greater than 1.
  EXPECT_EQ(CompareValuesByType(3, &minus, &one), 1);  // unsigned
  EXPECT_EQ(CompareValuesByType(6, u"abc", u"abd"), -1);
  EXPECT_EQ(CompareValuesByType(6, nullptr, u"abd"), 2);
  EXPECT_EQ(CompareValuesByType(7, &v, &v), 2);
  EXPECT_EQ(ValueSizeByType(u"abc", 6, -1), 8u);
  EXPECT_EQ(ValueSizeByType(nullptr, 6, -1), 0u);
  EXPECT_EQ(ValueSizeByType(nullptr, 9, -1), 92u);
  int choice = 0;
  const DWORD zero = 0, uno = 1;
  BothEqualOne(3, 3, &uno, &zero, &choice);
  EXPECT_EQ(choice, 2);
  BothEqualOne(3, 3, &uno, &uno, &choice);
  EXPECT_EQ(choice, 1);
}

}  // namespace
}  // namespace Rk::Test
