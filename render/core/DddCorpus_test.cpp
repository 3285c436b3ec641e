// Hostile input: a small valid pair cut short at every length and with
// counts, sizes, offsets and lengths set to large and boundary values or
// flipped, opened and queried. Every read stays inside the content (ASan),
// every failure is a result code, nothing leaks (LeakSanitizer).
#include <gtest/gtest.h>

#include <functional>

#include "DddItems.h"
#include "DddTestSupport.h"

namespace Rk::Test {
namespace {

// The records point at one another so that a damaged id or offset meets a lookup Exercise makes:
// item 8 lists members 1 and 2, and both members refer to kind 10, id 262, the paper added below.
W::Pair CorpusPair() {
  W::Pair p;
  p.modelSection = "Corpus";
  p.sections[13] = {W::Text("text")};
  p.sections[26] = {std::string("\0\0\x40\0", 4)};
  // No module named: a reference falls back to text without a module search.
  const uint32_t fmt = p.formatVersion;
  W::Setting s;
  s.name = W::Text("Paper");
  s.defaultPosition = 1;
  s.members = {1, 2};
  s.command = 1;
  p.Add(4, 8, W::Body(s, fmt));
  W::Member m;
  // Selector 1 asks for the primary module. As no name is stored for it, LoadStringModule returns
  // null, referencesEnabled turns FALSE for the whole pair, and the bytes are decoded as text.
  m.name = W::Reference(1, 7);
  m.refKind = 10;
  m.refId = 262;
  m.value = W::U16v(1);
  m.list1 = {1};
  p.Add(14, 1, W::Body(m));
  // The second member reuses the first one's fields and changes the value from a number to a text,
  // so both value forms are parsed.
  m.value = W::TextValue(W::Text("A4"));
  p.Add(14, 2, W::Body(m), true);
  p.Add(17, 1, W::PairsBody(1, 2, 3, 4));
  W::Paper paper;
  paper.name = W::Text("Letter");
  paper.idA = paper.idB = paper.idC = 1;
  p.Add(10, 262, W::Body(paper, fmt));
  p.Add(18, 1, W::CommandBody("CMD"));
  W::Font font;
  font.fontName = W::Text("F");
  font.list1 = {W::Text("Face")};
  font.metrics = "MM";
  font.entries = {W::U32v(1), W::TextValue(W::Text("e"))};
  p.Add(11, 1, W::Body(font, fmt));
  W::TypedList tl;
  tl.texts = {W::Text("t")};
  tl.entries = {W::I16(-1)};
  p.Add(22, 1, W::Body(tl));
  W::KeyedList kl;
  kl.name = W::Text("K");
  kl.entries = {{1, W::Block92("b")}};
  p.Add(21, 1, W::Body(kl));
  W::ByteTable bt;
  bt.rows = 2;
  bt.rowLength = 2;
  bt.table = "abcd";
  p.Add(20, 1, W::Body(bt));
  return p;
}

// A refusal is as good as an answer on damaged bytes; a code outside this set, such as 3, is not.
bool IsResult(int rc) { return rc == 0 || rc == 1 || rc == 2 || rc == 4; }

// Every read the item interfaces offer, on whatever opened.
void Exercise(OpenedPair& pair, const std::string& what) {
  DddFile* m = &pair.main;
  DddFile* c = &pair.companion;
  // The assertion leaves the lambda, not Exercise, so the remaining reads and frees still run
  // after a bad code.
  auto check = [&](int rc, const char* call) { ASSERT_TRUE(IsResult(rc)) << what << " " << call << " gave " << rc; };
  // 3 to 25 covers the kinds in kKindOrder, including those the pair has no record of.
  for (WORD kind = 3; kind <= 25; ++kind) {
    for (WORD n = 1; n <= 2; ++n) {
      for (int mode : {0, 1}) {
        DddRecord* r = nullptr;
        check(FindDddRecord(mode, m, c, kind, n, &r), "FindDddRecord");
        FreeDddRecord(&r, -1);
      }
    }
    DddRecord* r = nullptr;
    check(FindDddRecordById(1, m, c, kind, 1, 0, &r), "FindDddRecordById");
    FreeDddRecord(&r, -1);
  }
  // Item 8 has two members, so position 3 lies beyond them.
  for (WORD p = 1; p <= 3; ++p) {
    DddRecord* r = nullptr;
    check(FindDddRecordById(0, m, c, 4, 8, p, &r), "member position");
    FreeDddRecord(&r, -1);
  }
  const WORD paper = 262, one = 1;
  for (WORD item : {1, 8, 0x8001}) {
    // The values exist in the undamaged pair: member 1 for item 8, paper 262 for the other two.
    for (const void* value : {static_cast<const void*>(nullptr), static_cast<const void*>(item == 8 ? &one : &paper)}) {
      WORD kind = 0;
      void* answer = nullptr;
      int rc = GetDddItemValue(1, m, c, item, value, value ? 2 : 0, &kind, &answer);
      check(rc, "GetDddItemValue");
      // The answer's type depends on the item: a plain block for item 1, a record for the others,
      // which FreeDddRecord must release.
      if (!rc && item == 1) GlobalFree(answer);
      else if (!rc) {
        DddRecord* r = static_cast<DddRecord*>(answer);
        DddRecord* referred = nullptr;
        if (r->kind == 14) check(GetDddReferencedRecord(m, c, r, &kind, &referred), "referenced");
        FreeDddRecord(&referred, -1);
        FreeDddRecord(&r, -1);
      }
    }
  }
  void* value = nullptr;
  WORD type = 0;
  check(GetDddItemDefault(m, c, 8, &value, &type), "GetDddItemDefault");
  GlobalFree(value);
  for (WORD position = 0; position <= 2; ++position) {
    DddItemWithCommand* w = nullptr;
    check(GetDddItemWithCommand(m, c, 8, position, &w), "GetDddItemWithCommand");
    // FreeDddRecord takes the address of a DddRecord pointer, so the derived pointer is copied
    // into one first.
    DddRecord* r = w;
    FreeDddRecord(&r, -1);
    WORD kind = 0;
    DddRecord* member = nullptr;
    check(GetDddMemberAt(m, c, 0x8001, position, &kind, &member), "GetDddMemberAt");
    FreeDddRecord(&member, -1);
  }
  DddRecord* font = nullptr;
  if (FindDddRecord(1, m, c, 11, 1, &font) == 0) {
    WORD size = 0;
    const void* v = nullptr;
    // The font has two entries, so this range runs past them.
    for (WORD e = 0; e <= 3; ++e) check(GetDddListEntry(font, e, &size, &type, &v), "GetDddListEntry");
    FreeDddRecord(&font, -1);
  }
  // Sections are read as strings and as 4-byte numbers whatever they hold. In a section of numbers
  // the first two bytes then serve as a string length, which DddReadStringBody must check against
  // the content.
  for (int section = 0; section < DDD_SECTION_COUNT; ++section) {
    GlobalFree(GetDddSectionString(m, section, 0));
    GetDddItemNumber(m, section, 4, 0);
  }
}

class DddCorpusTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    PlacePlugIn();
    CorpusPair().Build(main_, companion_);
  }
  // Opens the pair with one side replaced, and queries what opened.
  void Try(const std::string& main, const std::string& companion, const std::string& what) {
    OpenedPair pair;
    pair.mainBytes = main;
    pair.companionBytes = companion;
    // A pair that does not open is a valid outcome and ends the attempt; the queries need both
    // files open.
    ASSERT_TRUE(IsResult(pair.OpenBytes())) << what;
    if (pair.rc == 0) Exercise(pair, what);
  }
  // Runs `mutate` at every offset of each side.
  void EveryOffset(const std::function<bool(std::string&, size_t)>& mutate, const char* name) {
    for (int side = 0; side < 2; ++side) {
      const std::string& original = side ? companion_ : main_;
      for (size_t at = 0; at < original.size(); ++at) {
        std::string bytes = original;
        // `mutate` returns false where its value would not fit before the end, and that offset is
        // skipped.
        if (!mutate(bytes, at)) continue;
        std::string what = std::string(name) + (side ? " companion@" : " main@") + std::to_string(at);
        // One side is damaged at a time, so the other stays valid and a failure can be traced to
        // one offset.
        Try(side ? main_ : bytes, side ? bytes : companion_, what);
        // Stops at the first fatal failure, whose text names the mutation, side and offset.
        if (HasFatalFailure()) return;
      }
    }
  }
  std::string main_, companion_;
};

TEST_F(DddCorpusTest, ValidPairAnswers) {
  OpenedPair pair;
  pair.mainBytes = main_;
  pair.companionBytes = companion_;
  // If the undamaged pair did not open, the other tests could pass without querying anything, so
  // this has to hold for them to mean something.
  ASSERT_EQ(pair.OpenBytes(), 0);
  Exercise(pair, "valid");
  void* value = nullptr;
  WORD type = 0;
  EXPECT_EQ(GetDddItemDefault(&pair.main, &pair.companion, 8, &value, &type), 0);
  GlobalFree(value);
}

TEST_F(DddCorpusTest, EveryTruncation) {
  // Starts with an empty file and stops one byte short of the whole. Cuts below 160 bytes already
  // fail in the header, which takes 64 + 24 + 4 + 4 + 64.
  for (size_t n = 0; n < main_.size(); ++n) Try(main_.substr(0, n), companion_, "main cut at " + std::to_string(n));
  for (size_t n = 0; n < companion_.size(); ++n)
    Try(main_, companion_.substr(0, n), "companion cut at " + std::to_string(n));
}

TEST_F(DddCorpusTest, FlippedAndBoundaryBytes) {
  EveryOffset([](std::string& b, size_t at) { b[at] = static_cast<char>(~b[at]); return true; }, "flip");
  EveryOffset([](std::string& b, size_t at) { b[at] = 0; return true; }, "zero");
}

TEST_F(DddCorpusTest, LargeAndBoundaryWords) {
  const size_t size = main_.size();
  // The largest count or length a word can hold, and the offset of the main file's last byte.
  for (uint32_t value : {0xFFFFu, static_cast<uint32_t>(size - 1)}) {
    EveryOffset(
        [value](std::string& b, size_t at) {
          if (at + 2 > b.size()) return false;
          // Low byte first, the order in which DddReadU16 puts a word together.
          b[at] = static_cast<char>(value & 0xFF);
          b[at + 1] = static_cast<char>(value >> 8);
          return true;
        },
        "u16");
  }
}

TEST_F(DddCorpusTest, LargeAndBoundaryDoubleWords) {
  const size_t size = main_.size();
  // 0xFFFFFFFC + 4 wraps to 0 in 32 bits, which would pass a bound check made by adding; Has
  // subtracts instead. An offset equal to the size passes the check in DddLocateRecord, and the
  // first read there is then refused.
  for (uint32_t value : {0xFFFFFFFFu, 0xFFFFFFFCu, static_cast<uint32_t>(size)}) {
    EveryOffset(
        [value](std::string& b, size_t at) {
          if (at + 4 > b.size()) return false;
          for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
          return true;
        },
        "u32");
  }
}

}  // namespace
}  // namespace Rk::Test
