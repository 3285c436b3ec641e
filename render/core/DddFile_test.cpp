#include "DddFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DddItems.h"
#include "DddTestSupport.h"

namespace Rk::Test {
namespace {

class DddFileTest : public Stand::MachineTest {};

W::Pair SmallPair() {
  W::Pair p;
  p.modelSection = "QV Test";
  p.Add(17, 10, W::PairsBody(1, 2, 3, 4));
  p.Add(17, 11, W::PairsBody(5, 6, 7, 8));
  p.Add(17, 12, W::PairsBody(9, 10, 11, 12), true);
  return p;
}

TEST_F(DddFileTest, HeaderVersionAndFormatAreReadAsStored) {
  W::Pair p = SmallPair();
  p.versionText = "any:1.2.3";
  p.formatVersion = 0x400;
  OpenedPair pair(p);
  ASSERT_EQ(pair.rc, 0);
  EXPECT_EQ(pair.main.fileVersion, 0x01020003u);
  EXPECT_EQ(pair.mainBytes.substr(92, 4), std::string("\x00\x00\x04\x00", 4));
  EXPECT_EQ(pair.main.formatVersion, 0x400u);
  EXPECT_EQ(GetPublishedDddFormatVersion(), 0x400u);
  EXPECT_EQ(Wide(pair.main.shortName), u"test.cdd");
  EXPECT_EQ(Wide(pair.companion.shortName), u"test.cdd");
}

TEST_F(DddFileTest, MalformedVersionTextsFailThePair) {
  struct Case {
    const char* text;
    int rc;
  } cases[] = {
      {"any:1.2.3", 0},        {"x:255.255.65535", 0}, {"1.2.3", 1},      {"any:1.2", 1},
      {"any:256.0.0", 1},      {"any:1.256.0", 1},     {"any:1.2.65536", 1}, {":7.8.9", 0},
  };
  for (const auto& c : cases) {
    W::Pair p = SmallPair();
    p.versionText = c.text;
    OpenedPair pair(p);
    EXPECT_EQ(pair.rc, c.rc) << c.text;
    EXPECT_EQ(pair.main.open, c.rc == 0) << c.text;
    EXPECT_FALSE(pair.companion.open && c.rc) << c.text;
  }
}

TEST_F(DddFileTest, PairOpensByExtensionAndNeedsItsCompanion) {
  W::Pair p = SmallPair();
  p.formatVersion = 0x500;
  WritePair(p, "UPPER");
  std::string m, c;
  p.Build(m, c);
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/two.dd"), m);
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/two.cdd"), c);
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/alone.ddd"), m);

  DddFile main{}, companion{};
  ASSERT_EQ(OpenDddPair(u"C:\\drv\\UPPER.DDD", &main, &companion), 0);
  EXPECT_EQ(GetPublishedDddFormatVersion(), 0x500u);
  EXPECT_EQ(Wide(main.shortName), u"UPPER.cdd");
  EXPECT_EQ(CloseDddFile(&companion), 0);
  EXPECT_EQ(CloseDddFile(&main), 0);
  EXPECT_EQ(CloseDddFile(&main), 1);

  EXPECT_EQ(OpenDddPair(u"C:\\drv\\two.dd", &main, &companion), 1);
  EXPECT_EQ(OpenDddPair(u"C:\\drv\\alone.ddd", &main, &companion), 1);
  EXPECT_FALSE(main.open);
  EXPECT_FALSE(companion.open);
  EXPECT_EQ(OpenDddPair(u"C:\\drv\\missing.ddd", &main, &companion), 1);
}

TEST_F(DddFileTest, SectionTableAndDirectoryPosition) {
  // With no section given, sections 1 to 41 take 95 bytes: 51 of fixed
  // items, 14 empty items with a stored size, 8 stored counts of 0.
  OpenedPair empty(SmallPair());
  ASSERT_EQ(empty.rc, 0);
  DWORD length;
  std::memcpy(&length, empty.mainBytes.data() + 224, 4);
  EXPECT_EQ(length, 95u);
  DWORD kind17Table;  // the fifth directory entry
  std::memcpy(&kind17Table, empty.mainBytes.data() + 228 + 95 + 6 + 7 * 4 + 3, 4);
  EXPECT_EQ(static_cast<BYTE>(empty.mainBytes[kind17Table + 4]), 3);  // three kind-17 records

  W::Pair p = SmallPair();
  p.sections[3] = {std::string("\x01\x00", 2), std::string("\x02\x01", 2)};
  p.sections[13] = {W::Text("Hello")};
  p.sections[26] = {std::string("\x01\x02\x03\x04", 4)};
  p.sections[35] = {W::Text("FIRST.DLL"), W::Text("SECOND.DLL")};
  OpenedPair pair(p);
  ASSERT_EQ(pair.rc, 0);
  DddFile* f = &pair.main;
  EXPECT_EQ(GetDddItemNumber(f, 3, 2, 0), 1u);
  EXPECT_EQ(GetDddItemNumber(f, 3, 2, 1), 0x0102u);
  EXPECT_EQ(GetDddItemNumber(f, 3, 2, 2), 0u);
  const DWORD bySize[] = {0, 0x01, 0x0201, 0x030201, 0x04030201, 0};
  for (int size = 0; size <= 5; ++size) EXPECT_EQ(GetDddItemNumber(f, 26, size, 0), bySize[size]) << size;
  EXPECT_EQ(GetDddItemNumber(f, 42, 1, 0), 0u);
  WCHAR* text = GetDddSectionString(f, 13, 0);
  EXPECT_EQ(Wide(text), u"Hello");
  GlobalFree(text);
  text = GetDddSectionString(f, 35, 1);
  EXPECT_EQ(Wide(text), u"SECOND.DLL");
  GlobalFree(text);
  EXPECT_EQ(GetDddSectionString(f, 35, 2), nullptr);
  // Section 14 keeps its count in the file, here 0: no item 0.
  EXPECT_EQ(GetDddSectionString(f, 14, 0), nullptr);
  EXPECT_EQ(GetDddItemNumber(f, 14, 1, 0), 0u);
  // Section 17 holds one item of stored length 0: not readable as text.
  EXPECT_EQ(GetDddSectionString(f, 17, 0), nullptr);
}

// The sections' starts are found once a file: whatever was read before,
// each section answers as it does on a file just opened, on a whole file and
// on one cut inside its sections (the sections from the cut on answer
// nothing, before and after a later one was asked).
TEST_F(DddFileTest, SectionReadsAnswerAsOnAFreshFileInAnyOrder) {
  W::Pair p = SmallPair();
  p.sections[3] = {std::string("\x01\x00", 2), std::string("\x02\x01", 2)};
  p.sections[13] = {W::Text("Hello")};
  p.sections[26] = {std::string("\x01\x02\x03\x04", 4)};
  p.sections[35] = {W::Text("FIRST.DLL"), W::Text("SECOND.DLL")};
  std::string m, c;
  p.Build(m, c);
  auto answers = [](DddFile* f, int section) {
    std::u16string out;
    for (int index = 0; index < 2; ++index) {
      out += std::u16string(1, char16_t(GetDddItemNumber(f, section, 2, index))) + u"|";
      WCHAR* text = GetDddSectionString(f, section, index);
      out += text ? Wide(text) : u"-";
      out += u";";
      GlobalFree(text);
    }
    return out;
  };
  for (const DWORD cut : {DWORD(m.size()), DWORD(224 + 40), DWORD(224 + 70), DWORD(224 + 2)}) {
    SCOPED_TRACE(cut);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(m.data());
    DddFile walked{};
    ASSERT_EQ(OpenDddFileFromBytes(bytes, cut, &walked, nullptr), 0);
    std::u16string later;
    for (int section = DDD_SECTION_COUNT - 1; section >= 0; --section) {
      DddFile fresh{};
      ASSERT_EQ(OpenDddFileFromBytes(bytes, cut, &fresh, nullptr), 0);
      EXPECT_EQ(answers(&walked, section), answers(&fresh, section)) << section;
      CloseDddFile(&fresh);
    }
    if (cut == m.size()) {
      WCHAR* text = GetDddSectionString(&walked, 35, 1);
      EXPECT_EQ(Wide(text), u"SECOND.DLL");
      GlobalFree(text);
      EXPECT_EQ(GetDddItemNumber(&walked, 3, 2, 1), 0x0102u);
    } else {
      EXPECT_EQ(GetDddItemNumber(&walked, 26, 4, 0), 0u);
    }
    CloseDddFile(&walked);
  }
}

// A kind's table is read once a file: a lookup by id lands where the lookup
// by the number of the id's first entry does, whatever was looked up before;
// in a table cut short, the entries from the cut on fail as unreadable, and
// an id found only past the cut too.
TEST_F(DddFileTest, LookupsByIdLandOnTheFirstEntryOfTheIdInAnyOrder) {
  W::Pair p = SmallPair();
  p.Add(17, 11, W::PairsBody(13, 14, 15, 16));  // ids in table order: 10, 11, 12, 11
  std::string whole, companion;
  p.Build(whole, companion);
  DWORD table;  // kind 17's table: the fifth directory entry
  std::memcpy(&table, whole.data() + 228 + 95 + 6 + 7 * 4 + 3, 4);
  struct Answer {
    int rc;
    WORD holder;
    DWORD pos;
    bool operator==(const Answer&) const = default;
  };
  auto locate = [](OpenedPair& pair, bool byNumber, WORD key) {
    WORD holder = 0;
    const int rc = DddLocateRecord(&pair.main, &pair.companion, DDD_CODE_MAIN, 17, byNumber, key, &holder);
    DddFile* h = holder == DDD_CODE_MAIN ? &pair.main : &pair.companion;
    return Answer{rc, rc ? WORD(0) : holder, rc ? 0 : h->pos};
  };
  struct Case {
    DWORD cut;  // main-file bytes kept (0: all)
    int firstOf[5];  // ids 10..14: the number of the first entry, 0 none, -1 unreadable
  } cases[] = {{0, {1, 2, 3, 0, 0}}, {table + 6 + 7 * 2 + 3, {1, 2, -1, -1, -1}}, {table + 5, {-1, -1, -1, -1, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    OpenedPair walked, fresh;
    walked.mainBytes = c.cut ? whole.substr(0, c.cut) : whole;
    walked.companionBytes = companion;
    ASSERT_EQ(walked.OpenBytes(), 0);
    for (WORD id = 14; id >= 10; --id) {
      const int first = c.firstOf[id - 10];
      const Answer byId = locate(walked, false, id);
      if (first > 0) {
        fresh.mainBytes = walked.mainBytes;
        fresh.companionBytes = companion;
        fresh.Close();
        ASSERT_EQ(fresh.OpenBytes(), 0);
        EXPECT_EQ(byId, locate(fresh, true, WORD(first))) << id;
        if (!c.cut) EXPECT_EQ(byId.rc, 0) << id;  // else the record itself may lie past the cut
      } else {
        EXPECT_EQ(byId.rc, first < 0 ? DDD_BAD : DDD_NOT_FOUND) << id;
      }
    }
    EXPECT_EQ(locate(walked, true, 5).rc, c.cut == table + 5 ? DDD_BAD : DDD_NOT_FOUND);
  }
}

TEST_F(DddFileTest, RecordsByNumberAndIdThroughTheMainDirectory) {
  W::Pair p = SmallPair();
  W::Record hidden;
  hidden.kind = 17;
  hidden.id = 40;
  hidden.inCompanion = true;
  hidden.listedInMain = false;
  hidden.body = W::PairsBody(0, 0, 0, 0);
  p.records.push_back(hidden);
  OpenedPair pair(p);
  ASSERT_EQ(pair.rc, 0);
  DddRecord* r = nullptr;
  ASSERT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 17, 3, &r), 0);
  EXPECT_EQ(r->id, 12);
  EXPECT_EQ(r->fileCode, DDD_CODE_COMPANION);
  EXPECT_EQ(static_cast<DddPairsRecord*>(r)->second.second, 12);
  FreeDddRecord(&r, -1);
  EXPECT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 17, 4, &r), 2);
  EXPECT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 17, 0, &r), 1);
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(FindDddRecordById(0, &pair.main, &pair.companion, 17, 11, 0, &r), 0);
  EXPECT_EQ(r->fileCode, DDD_CODE_MAIN);
  FreeDddRecord(&r, -1);
  EXPECT_EQ(FindDddRecordById(0, &pair.main, &pair.companion, 17, 40, 0, &r), 2);
  for (WORD kind : {1, 2, 26, 517})
    EXPECT_EQ(FindDddRecord(0, &pair.main, &pair.companion, kind, 1, &r), 2) << kind;
}

class DddStringTest : public DddFileTest {
 protected:
  void SetUp() override {
    DddFileTest::SetUp();
    PlacePlugIn();
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/DDDSTR.DLL"), Stand::ReadFile(QVRK_TEST_STRINGS));
  }
  // A kind-19 record whose name is `body`, read back.
  std::u16string ReadName(const std::string& body, const char* module = "DDDSTR.DLL", int* rc = nullptr) {
    W::Pair p;
    p.sections[35] = {W::Text(module), W::Text("DDDSTR.DLL")};
    W::NamedItem item;
    item.name = body;
    p.Add(19, 1, W::Body(item, p.formatVersion));
    pair_ = std::make_unique<OpenedPair>(p);
    EXPECT_EQ(pair_->rc, 0);
    DddRecord* r = nullptr;
    int result = FindDddRecord(0, &pair_->main, &pair_->companion, 19, 1, &r);
    if (rc) *rc = result;
    std::u16string text = r ? Wide(static_cast<DddNamedItemRecord*>(r)->name.text) : u"(failed)";
    FreeDddRecord(&r, -1);
    return text;
  }
  std::unique_ptr<OpenedPair> pair_;
};

TEST_F(DddStringTest, EncodedTextsAndModuleReferences) {
  EXPECT_EQ(W::Text("A4"), std::string("\xBE\xCB\xFF"));
  EXPECT_EQ(ReadName(W::Text("A4")), u"A4");
  EXPECT_EQ(ReadName(W::Reference(1, 2001)), u"Letter from the module");
  EXPECT_EQ(ReadName(W::Reference(2, 2002)), u"Second module text");
  EXPECT_EQ(ReadName(W::Reference(1, 999)), u"");
  // The same bytes ending in 0 but with a selector or id of 0 are text.
  std::u16string asText = ReadName(W::Reference(0, 2001));
  EXPECT_EQ(asText.size(), 6u);
  EXPECT_EQ(asText[0], u'\u00AD');  // the complement of 'R'
}

TEST_F(DddStringTest, MissingModuleTurnsReferencesOff) {
  std::u16string text = ReadName(W::Reference(1, 2001), "NOSUCH.DLL");
  EXPECT_EQ(text.size(), 6u);
  EXPECT_FALSE(pair_->main.pool->referencesEnabled);
}

TEST_F(DddStringTest, FifthScratchRequestFailsTheRead) {
  W::Pair p;
  W::NamedItem item;
  item.name = W::Text("A4");
  p.Add(19, 1, W::Body(item, p.formatVersion));
  OpenedPair pair(p);
  ASSERT_EQ(pair.rc, 0);
  BYTE* taken[4];
  for (BYTE*& b : taken) ASSERT_NE(b = DddTakeScratch(pair.main.pool, 8), nullptr);
  DddRecord* r = nullptr;
  EXPECT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 19, 1, &r), 4);
  EXPECT_EQ(r, nullptr);
  DddGiveScratch(pair.main.pool, taken[3]);
  ASSERT_EQ(FindDddRecord(0, &pair.main, &pair.companion, 19, 1, &r), 0);
  FreeDddRecord(&r, -1);
  for (int i = 0; i < 3; ++i) DddGiveScratch(pair.main.pool, taken[i]);
}

}  // namespace
}  // namespace Rk::Test
