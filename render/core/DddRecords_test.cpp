/*
 * Builds pairs of files in memory with the W writer, opens them with the real reader and compares
 * the records found with what was written. The parameterised fixture writes one shared pair at
 * each tested format version; its tests fetch records through Read, which keeps them until
 * TearDown frees them and then closes the pair. The plain fixture's tests build small pairs of
 * their own for edge cases: an absent pair set, freeing under a wrong kind, an empty command and
 * list counts too large for the file.
 */
#include "DddRecords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DddItems.h"
#include "DddTestSupport.h"
#include "stand/memfault.h"

namespace Rk::Test {
namespace {

// One record of every kind, written at a format version and read back.
class DddRecordsRoundTrip : public Stand::MachineTest, public ::testing::WithParamInterface<DWORD> {
 protected:
  // The base fixture is set up first, then the pair is written at the version under test. Bodies
  // that take fmt depend on the version, so the tests use From to choose between the written value
  // and the empty one.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    const DWORD fmt = GetParam();
    W::Pair p;
    p.formatVersion = fmt;
    p.Add(17, 1, W::PairsBody(2100, 2970, 100, 200));
    p.Add(17, 2, W::PairsBody(11, 12, 13, 14));
    p.Add(17, 3, W::PairsBody(21, 22, 23, 24));
    // The last argument, true, puts the record into the companion file. The settings test shows
    // the difference: kind 4 comes back with DDD_CODE_COMPANION, kind 3 with DDD_CODE_MAIN.
    p.Add(17, 4, W::PairsBody(31, 32, 33, 34), true);

    W::Setting s;
    s.name = W::Text("Duplex");
    s.valueType = 3;
    s.defaultPosition = 2;
    s.number = 77;
    s.members = {1, 2};
    s.list2 = {9};
    s.command = 5;
    s.name2 = W::Text("Second");
    // The same body goes in under two kinds, once in each file, so one loop can check both.
    p.Add(3, 4100, W::Body(s, fmt));
    p.Add(4, 16, W::Body(s, fmt), true);

    W::Dimension d;
    d.name = W::Text("Dim");
    // Names the kind 17 record with id 2, whose numbers 11, 12, 13 and 14 must turn up in the
    // dimension's own first and second pairs.
    d.pairsId = 2;
    d.number = 6;
    d.list1 = {1, 2, 3};
    d.attribute = 7;
    d.name2 = W::Text("Dim2");
    p.Add(5, 50, W::Body(d, fmt));
    p.Add(6, 60, W::Body(d, fmt));

    W::ValuedItem v;
    v.element517 = W::E517(1, 2, 3, W::TextValue(W::Text("val")));
    v.number = 8;
    v.name = W::Text("Item");
    v.list521 = {W::E521(4, 5, 6, W::I32(-7), 9)};
    v.list517 = {W::E517(10, 0, 0, W::Bool(true)), W::E517(11, 0, 0, W::Empty(3))};
    p.Add(7, 70, W::Body(v));
    p.Add(8, 80, W::Body(v));

    W::ValuedList vl;
    vl.list521 = {W::E521(1, 0, 0, W::U16v(5), 2)};
    vl.element518 = W::E518(3, 4, 5);
    p.Add(9, 90, W::Body(vl));

    W::Paper paper;
    paper.name = W::Text("A4");
    paper.attribute = 1;
    // The four ids point at the kind 17 records 1 to 4. Each has numbers of its own, so a set
    // filled from the wrong record shows up at once.
    paper.idA = 1;
    paper.idB = 2;
    paper.idC = 3;
    paper.number1 = 9;
    paper.attribute2 = 4;
    paper.idD = 4;
    paper.number3 = 99;
    p.Add(10, 262, W::Body(paper, fmt));

    W::Font font;
    font.fontName = W::Text("Courier");
    font.familyName = W::Text("Modern");
    font.list1 = {W::Text("Courier New"), W::Text("Mono")};
    font.list2 = {W::Text("X")};
    font.skipped = "zz";
    font.metrics = "METRICS";
    font.number = 12;
    // Three entries of different sorts, a plain number, a text and a block of 92 bytes, to
    // exercise GetDddListEntry by position.
    font.entries = {W::U16v(3), W::TextValue(W::Text("t")), W::Block92("block")};
    p.Add(11, 110, W::Body(font, fmt));

    W::Image image;
    image.form = 2;
    image.number1 = 1;
    image.data = "PIXELS";
    p.Add(12, 120, W::Body(image));

    W::Member m;
    m.name = W::Text("Long");
    m.refKind = 10;
    m.refId = 262;
    m.number = 1;
    m.list1 = {4};
    m.value = W::U16v(1);
    m.command = 5;
    p.Add(13, 1, W::Body(m));
    // The rest of m stays as it was, so the later members differ from member 1 of kind 13 only in
    // their text value and in having command 0.
    m.value = W::TextValue(W::Text("Short"));
    m.command = 0;
    p.Add(13, 2, W::Body(m));
    p.Add(14, 1, W::Body(m), true);
    p.Add(14, 2, W::Body(m), true);

    W::NamedList nl;
    nl.number = 15;
    nl.list521 = {W::E521(1, 1, 1, W::U8v(2), 3)};
    nl.name = W::Text("NL");
    nl.name2 = W::Text("NL2");
    nl.number2 = 16;
    p.Add(15, 150, W::Body(nl, fmt));

    W::DataList dl;
    dl.attribute1 = 1;
    dl.attribute2 = 2;
    dl.data = "DATA";
    p.Add(16, 160, W::Body(dl));

    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the E would become part of the escape. The command is two bytes long.
    p.Add(18, 5, W::CommandBody("\x1B" "E"));

    W::NamedItem ni;
    ni.name = W::Text("Named");
    ni.attribute = 3;
    ni.name2 = W::Text("Named2");
    p.Add(19, 190, W::Body(ni, fmt));

    W::ByteTable bt;
    bt.number = 1;
    bt.rows = 2;
    bt.rowLength = 3;
    bt.table = "abcdef";
    p.Add(20, 200, W::Body(bt));

    W::KeyedList kl;
    kl.name = W::Text("Keys");
    kl.entries = {{1, W::I32(-1)}, {2, W::TextValue(W::Text("two"))}};
    p.Add(21, 210, W::Body(kl));
    p.Add(24, 240, W::Body(kl));

    W::TypedList tl;
    tl.valueType = 1;
    // Written as 1, but expected back as 4, because the reader widens booleans.
    tl.valueSize = 1;
    tl.texts = {W::Text("one"), W::Text("two")};
    tl.entries = {W::Bool(true), W::U32v(7)};
    p.Add(22, 220, W::Body(tl));

    W::Triples tr;
    tr.list521 = {W::E521(1, 0, 0, W::F32(1.5f), 0)};
    tr.list526 = {{1, 2, 3}, {4, 5, 6}};
    p.Add(23, 230, W::Body(tr));

    p.Add(25, 250, W::NamePairBody(W::Text("N1"), W::Text("N2")));
    // A fatal failure here keeps the test body from running on a pair that did not open.
    ASSERT_EQ(pair_.Open(p), 0);
  }

  // Finds a record and keeps it for TearDown, so callers must not free it. Without rc a non-zero
  // result fails the test; with rc the caller judges the result itself, and must be ready for a
  // null record.
  DddRecord* Read(WORD kind, WORD id, int mode = DDD_MODE_FULL, int* rc = nullptr) {
    DddRecord* r = nullptr;
    int result = FindDddRecordById(mode, &pair_.main, &pair_.companion, kind, id, 0, &r);
    if (rc) *rc = result;
    else EXPECT_EQ(result, 0) << "kind " << kind;
    if (r) kept_.push_back(r);
    return r;
  }
  void TearDown() override {
    // The records go before the pair is closed, because plain values in them point into the file's
    // content. The -1 frees a record whatever its kind.
    for (DddRecord* r : kept_) EXPECT_EQ(FreeDddRecord(&r, -1), 0);
    pair_.Close();
    Stand::MachineTest::TearDown();
  }
  // Whether the version under test is at least v, that is, whether a field introduced at v can be
  // expected.
  bool From(DWORD v) const { return GetParam() >= v; }

  OpenedPair pair_;
  std::vector<DddRecord*> kept_;
};

TEST_P(DddRecordsRoundTrip, SettingsMembersAndCommands) {
  for (WORD kind : {3, 4}) {
    auto* s = static_cast<DddSettingRecord*>(Read(kind, kind == 3 ? 4100 : 16));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Wide(s->name.text), u"Duplex");
    // The size is in bytes and counts the terminator: six letters and a zero, 7 * 2 = 14.
    EXPECT_EQ(s->name.size, 14);
    EXPECT_EQ(s->valueType, 3);
    EXPECT_EQ(s->defaultPosition, 2);
    EXPECT_EQ(s->number.number, 77);
    ASSERT_EQ(s->members.count, 2);
    EXPECT_EQ(static_cast<DddE515*>(s->members.elements)[1].number, 2);
    EXPECT_EQ(s->list2.count, 1);
    // The writer was given no list3, and an empty list has no block of elements.
    EXPECT_EQ(s->list3.elements, nullptr);
    EXPECT_EQ(s->command.number, 5);
    // Below 0x400 the second name is absent and its pointer null, which Wide turns into "(null)".
    EXPECT_EQ(Wide(s->name2.text), From(0x400) ? u"Second" : u"(null)");
    EXPECT_EQ(s->fileCode, kind == 3 ? DDD_CODE_MAIN : DDD_CODE_COMPANION);
  }
  auto* full = static_cast<DddMemberRecord*>(Read(13, 1));
  // The same member is read a second time in light mode, which leaves out list1 and the number but
  // still brings the reference, the value and the command.
  auto* light = static_cast<DddMemberRecord*>(Read(13, 1, DDD_MODE_LIGHT));
  ASSERT_TRUE(full && light);
  EXPECT_EQ(full->list1.count, 1);
  EXPECT_EQ(light->list1.elements, nullptr);
  EXPECT_EQ(light->number.number, 0);
  for (auto* m : {full, light}) {
    EXPECT_EQ(m->refKind, 10);
    EXPECT_EQ(m->refId.number, 262);
    EXPECT_EQ(m->value.type, 3);
    EXPECT_EQ(Get<WORD>(m->value.value), 1);
    // The number stays in the file's content, so the record does not own it. The text value
    // further down is owned and must be freed with its record.
    EXPECT_FALSE(m->value.owned);
    EXPECT_EQ(m->command.number, 5);
  }
  auto* text = static_cast<DddMemberRecord*>(Read(14, 2));
  EXPECT_EQ(Wide(static_cast<WCHAR*>(text->value.value)), u"Short");
  // Five letters and the terminator, 6 * 2 = 12 bytes.
  EXPECT_EQ(text->value.size, 12);
  EXPECT_TRUE(text->value.owned);
  auto* cmd = static_cast<DddCommandRecord*>(Read(18, 5));
  ASSERT_NE(cmd->data, nullptr);
  EXPECT_EQ(cmd->data->kind, 522);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cmd->data->bytes), cmd->data->length), "\x1B" "E");
}

// Dimensions and papers store only ids of kind 17 records; the numbers themselves must be in the
// record when the reader hands it out.
TEST_P(DddRecordsRoundTrip, DimensionsAndPapersTakeTheirPairs) {
  for (WORD kind : {5, 6}) {
    auto* d = static_cast<DddDimensionRecord*>(Read(kind, kind * 10));
    EXPECT_EQ(Wide(d->name.text), u"Dim");
    EXPECT_EQ(d->number, 6);
    EXPECT_EQ(d->list1.count, 3);
    // Below 0x200 the attribute is not read and stays 0, although the writer was given 7.
    EXPECT_EQ(d->attribute, From(0x200) ? 7 : 0);
    EXPECT_EQ(Wide(d->name2.text), From(0x400) ? u"Dim2" : u"(null)");
    EXPECT_EQ(d->first.first, 11);
    EXPECT_EQ(d->second.second, 14);
  }
  auto* paper = static_cast<DddPaperRecord*>(Read(10, 262));
  EXPECT_EQ(Wide(paper->name.text), u"A4");
  EXPECT_EQ(paper->number1, 9);
  EXPECT_EQ(paper->sets[DDD_SET_A].first.first, 2100);
  EXPECT_EQ(paper->sets[DDD_SET_A].first.second, 2970);
  EXPECT_EQ(paper->sets[DDD_SET_B].first.first, 11);
  // Set C comes from record 3, which holds 21, 22 and 23, 24, so the last number of its second
  // pair is 24.
  EXPECT_EQ(paper->sets[DDD_SET_C].second.second, 24);
  EXPECT_EQ(paper->idD, From(0x200) ? 4 : 0);
  // Below 0x200 idD reads as 0, no fourth set is looked up and set D stays zero.
  EXPECT_EQ(paper->sets[DDD_SET_D].first.first, From(0x200) ? 31 : 0);
  EXPECT_EQ(paper->number3, From(0x500) ? 99 : 0);
  const DddPair *first = nullptr, *second = nullptr;
  ASSERT_EQ(GetDddPaperPairs(paper, &first, &second), 0);
  // The pairs handed out are those of set B: record 2 starts with 11 and ends with 14.
  EXPECT_EQ(first->first, 11);
  EXPECT_EQ(second->second, 14);
  // The first record kept is the dimension of kind 5, and a record that is not a paper is refused
  // with 1.
  EXPECT_EQ(GetDddPaperPairs(kept_.front(), &first, &second), 1);
}

TEST_P(DddRecordsRoundTrip, ValuedListsAndTables) {
  for (WORD kind : {7, 8}) {
    auto* v = static_cast<DddValuedItemRecord*>(Read(kind, kind * 10));
    EXPECT_EQ(v->element.key, 1);
    EXPECT_EQ(v->element.extra, 3);
    EXPECT_EQ(Wide(static_cast<WCHAR*>(v->element.value.value)), u"val");
    EXPECT_EQ(Wide(v->name.text), u"Item");
    auto* e521 = static_cast<DddE521*>(v->list521.elements);
    EXPECT_EQ(Get<LONG>(e521->element.value.value), -7);
    EXPECT_EQ(e521->attribute, 9);
    auto* e517 = static_cast<DddE517*>(v->list517.elements);
    // A boolean comes back as a DWORD in memory the element owns. The entry after it was written
    // empty and is marked by hasValue being false.
    EXPECT_EQ(Get<DWORD>(e517[0].value.value), 1u);
    EXPECT_TRUE(e517[0].value.owned);
    EXPECT_FALSE(e517[1].hasValue);
  }
  auto* vl = static_cast<DddValuedListRecord*>(Read(9, 90));
  EXPECT_EQ(vl->ref.ref.number, 5);
  auto* nl = static_cast<DddNamedListRecord*>(Read(15, 150));
  EXPECT_EQ(Wide(nl->name2.text), u"NL2");
  EXPECT_EQ(nl->number2, From(0x500) ? 16 : 0);
  auto* dl = static_cast<DddDataListRecord*>(Read(16, 160));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dl->data), dl->dataSize), "DATA");
  auto* bt = static_cast<DddByteTableRecord*>(Read(20, 200));
  // Two rows of three bytes make the six compared here. The table is not owned by the record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bt->table), 6), "abcdef");
  EXPECT_FALSE(bt->owned);
  for (WORD kind : {21, 24}) {
    auto* kl = static_cast<DddKeyedListRecord*>(Read(kind, kind * 10));
    ASSERT_EQ(kl->count, 2);
    EXPECT_EQ(Get<LONG>(DddListEntryValue(&kl->entries[0].value)), -1);
    EXPECT_EQ(Wide(static_cast<const WCHAR*>(DddListEntryValue(&kl->entries[1].value))), u"two");
  }
  auto* tl = static_cast<DddTypedListRecord*>(Read(22, 220));
  EXPECT_EQ(tl->valueSize, 4);  // booleans are held in 4 bytes
  EXPECT_EQ(Wide(static_cast<DddE520*>(tl->texts.elements)[1].text.text), u"two");
  WORD size = 0, type = 0;
  const void* value = nullptr;
  // Positions count from 1, so 2 is the second entry, the number 7, and not the boolean before it.
  ASSERT_EQ(GetDddListEntry(tl, 2, &size, &type, &value), 0);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(Get<DWORD>(value), 7u);
  auto* tr = static_cast<DddTriplesRecord*>(Read(23, 230));
  EXPECT_EQ(static_cast<DddE526*>(tr->list526.elements)[1].values[2], 6);
}

// Light mode drops the bulky parts, a font's metrics and an image's data, and keeps the names,
// lists and entries.
TEST_P(DddRecordsRoundTrip, FontsAndImagesByMode) {
  auto* full = static_cast<DddFontRecord*>(Read(11, 110));
  auto* light = static_cast<DddFontRecord*>(Read(11, 110, DDD_MODE_LIGHT));
  for (auto* f : {full, light}) {
    EXPECT_EQ(Wide(f->fontName.text), u"Courier");
    ASSERT_EQ(f->list1.count, 2);
    EXPECT_EQ(Wide(f->list1.texts[0]), u"Courier New");
    EXPECT_EQ(Wide(f->list2.texts[0]), u"X");
    EXPECT_EQ(f->number, 12);
    // Below 0x400 a font has no entries, which is why the lookups by position further down run
    // only from that version on.
    EXPECT_EQ(f->entryCount, From(0x400) ? 3 : 0);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full->metrics), full->metricsSize), "METRICS");
  EXPECT_EQ(light->metrics, nullptr);
  if (From(0x400)) {
    WORD size = 0, type = 0;
    const void* value = nullptr;
    EXPECT_EQ(GetDddListEntry(full, 2, &size, &type, &value), 0);
    EXPECT_EQ(Wide(static_cast<const WCHAR*>(value)), u"t");
    EXPECT_EQ(GetDddListEntry(full, 3, &size, &type, &value), 0);
    EXPECT_EQ(size, 92);  // kept whole in a block of its own
    EXPECT_EQ(std::memcmp(value, "block", 5), 0);
    // With three entries the valid positions are 1 to 3. Both 4, just past the end, and 0, just
    // before the start, answer 2.
    EXPECT_EQ(GetDddListEntry(full, 4, &size, &type, &value), 2);
    EXPECT_EQ(GetDddListEntry(full, 0, &size, &type, &value), 2);
  }
  auto* image = static_cast<DddImageRecord*>(Read(12, 120));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image->data), image->dataSize), "PIXELS");
  EXPECT_EQ(static_cast<DddImageRecord*>(Read(12, 120, DDD_MODE_LIGHT))->data, nullptr);
}

// Kind 19 can be read from 0x200 and kind 25 from 0x2000; an older file answers 1 even though the
// record was written. Passing rc makes that refusal an expected answer instead of a failure in
// Read.
TEST_P(DddRecordsRoundTrip, KindsWithAMinimumFormat) {
  int rc = -1;
  auto* named = static_cast<DddNamedItemRecord*>(Read(19, 190, DDD_MODE_FULL, &rc));
  EXPECT_EQ(rc, From(0x200) ? 0 : 1);
  if (named) {
    EXPECT_EQ(named->attribute, 3);
    EXPECT_EQ(Wide(named->name2.text), From(0x400) ? u"Named2" : u"(null)");
  }
  auto* pair = static_cast<DddNamePairRecord*>(Read(25, 250, DDD_MODE_FULL, &rc));
  EXPECT_EQ(rc, From(0x2000) ? 0 : 1);
  if (pair) {
    EXPECT_EQ(Wide(pair->name2.text), u"N2");
  }
}

// 0x1FF lies one below the lowest threshold, so every From is false there. The other values are
// the thresholds themselves, which catches a comparison that is off by one.
INSTANTIATE_TEST_SUITE_P(Formats, DddRecordsRoundTrip, ::testing::Values(0x1FFu, 0x200u, 0x400u, 0x500u, 0x2000u));

class DddRecordsTest : public Stand::MachineTest {};

// An idD of 0 means no set, so the paper reads and set D stays zero. With 4 the set is found and
// starts with 5. With 9 there is no such kind 17 record, and the whole paper fails with 2.
TEST_F(DddRecordsTest, PaperSetDIsLookedUpOnlyWhenNamed) {
  for (WORD idD : {0, 4, 9}) {
    W::Pair p;
    p.Add(17, 1, W::PairsBody(1, 2, 3, 4));
    p.Add(17, 4, W::PairsBody(5, 6, 7, 8));
    W::Paper paper;
    paper.name = W::Text("A4");
    paper.idA = paper.idB = paper.idC = 1;
    paper.idD = idD;
    p.Add(10, 1, W::Body(paper, p.formatVersion));
    OpenedPair pair(p);
    DddRecord* r = nullptr;
    EXPECT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 10, 1, &r), idD == 9 ? 2 : 0) << idD;
    if (r) {
      EXPECT_EQ(static_cast<DddPaperRecord*>(r)->sets[DDD_SET_D].first.first, idD ? 5 : 0);
    }
    // For 9 there is no record; freeing a null one only answers 1, which is ignored here.
    FreeDddRecord(&r, -1);
  }
}

TEST_F(DddRecordsTest, FreeByAnotherKindFreesNothingButClears) {
  W::Pair p;
  p.Add(17, 1, W::PairsBody(1, 2, 3, 4));
  W::Paper paper;
  paper.name = W::Text("A4");
  paper.idA = paper.idB = paper.idC = 1;
  p.Add(10, 1, W::Body(paper, p.formatVersion));
  OpenedPair pair(p);
  DddRecord* r = nullptr;
  ASSERT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 10, 1, &r), 0);
  // A second pointer is needed because the refused call still clears r; without it the record
  // could be neither inspected nor freed.
  DddRecord* alias = r;
  EXPECT_EQ(FreeDddRecord(&r, 11), 1);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(Wide(static_cast<DddPaperRecord*>(alias)->name.text), u"A4");  // still there
  EXPECT_EQ(FreeDddRecord(&alias, -1), 0);
  EXPECT_EQ(alias, nullptr);
  // Both a pointer that is already cleared and a null argument answer 1.
  EXPECT_EQ(FreeDddRecord(&alias, -1), 1);
  EXPECT_EQ(FreeDddRecord(nullptr, -1), 1);
}

// An empty command is treated as a failure, not as a record without data, and the caller's pointer
// stays null.
TEST_F(DddRecordsTest, CommandRecordOfLengthZeroFails) {
  W::Pair p;
  p.Add(18, 1, W::CommandBody(""));
  OpenedPair pair(p);
  DddRecord* r = nullptr;
  EXPECT_EQ(FindDddRecord(1, &pair.main, &pair.companion, 18, 1, &r), 1);
  EXPECT_EQ(r, nullptr);
}

// A list whose count the rest of the file cannot hold is refused as bad
// data before a block for its elements is taken: with the allocation after
// the record's own made to fail, the answer is still the damaged file's,
// not a lack of memory.
TEST_F(DddRecordsTest, ListCountBeyondTheFileIsRefusedBeforeItsBlock) {
  W::ValuedList vl;
  vl.list521 = {W::E521(1, 0, 0, W::U16v(5), 2)};
  vl.element518 = W::E518(3, 4, 5);
  std::string valued = W::Body(vl);
  // Bytes 4 and 5 follow the four bytes of length; set to 0xFFFF they claim 65535 elements where
  // the file holds one.
  valued[4] = valued[5] = '\xFF';  // the array's count, after its byte length
  // Empty name, four bytes passed over, the count, one entry (key, empty value).
  const std::string keyed("\0\0" "\0\0\0\0" "\xFF\xFF" "\x01\x00" "\x03\x00\x00", 13);
  // One case for each list layout. The keyed body is given its length of 13 (2 + 4 + 2 + 2 + 3)
  // because a string built from the literal alone would end at its first zero byte.
  const struct {
    WORD kind;
    std::string body;
  } cases[] = {{9, valued}, {21, keyed}};
  for (const auto& c : cases) {
    W::Pair p;
    p.Add(c.kind, 1, c.body);
    OpenedPair pair(p);
    // Opening does not look at the counts, so the damage shows only when the record is read.
    ASSERT_EQ(pair.rc, 0) << c.kind;
    for (bool fault : {false, true}) {
      // Lets one allocation pass, the record's own, and fails the next. If the list's block were
      // asked for before the count is checked, the result would be a lack of memory instead of
      // DDD_BAD.
      if (fault) Stand::FailAllocations(Stand::AllocKind::Global, 1, 1);
      DddRecord* r = nullptr;
      EXPECT_EQ(FindDddRecord(DDD_MODE_FULL, &pair.main, &pair.companion, c.kind, 1, &r), DDD_BAD)
          << c.kind << " fault " << fault;
      EXPECT_EQ(r, nullptr);
      // Switches the fault off so that it cannot reach the next case.
      Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);
    }
  }
}

}  // namespace
}  // namespace Rk::Test
