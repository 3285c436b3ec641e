// Decoding the device's status block and applying it to the port.
#include "statusblock.h"

#include <cstring>
#include <string>

#include "test_support.h"

namespace StatmonTest {
namespace statusblock_test {
namespace {
#include "fixtures/status_blocks.inc"

using Statmon::BlockWord16;
using Statmon::BlockWord32;

// Owns a decoded block for one scope, so a failed ASSERT that returns early still frees it.
struct Block {
  BYTE* bytes = nullptr;
  ~Block() { Statmon::Free(bytes); }
};

// Works out the expected value from the raw fixture bytes, independently of the decoder's own
// swapping.
DWORD Be32(const unsigned char* b, size_t at) {
  return (DWORD{b[at]} << 24) | (DWORD{b[at + 1]} << 16) | (DWORD{b[at + 2]} << 8) | b[at + 3];
}
WORD Be16(const unsigned char* b, size_t at) { return static_cast<WORD>((b[at] << 8) | b[at + 1]); }

TEST(StatusBlockDecode, FullTextFillsTheBlockInHostOrder) {
  // 120 characters are 30 groups or 90 bytes, one more than the block holds, so this text also
  // exercises the cut at the end.
  ASSERT_EQ(strlen(kEveryField), 120u);
  Block b;
  ASSERT_EQ(Statmon::DecodeStatusBlock(kEveryField, &b.bytes), 1);
  ASSERT_EQ(Statmon::BlockSize(b.bytes), 89u);
  // These two lists mirror the decoder's swap offsets and have to change along with them.
  const size_t w32[] = {0, 8, 25, 32, 38, 44, 50, 56, 64};
  const size_t w16[] = {4, 6, 15, 17, 19, 21, 23, 30, 36, 42, 48, 54, 60, 62, 68};
  std::string converted(89, 0);
  for (size_t at : w32) {
    EXPECT_EQ(BlockWord32(b.bytes, at), Be32(kEveryFieldBytes, at)) << at;
    // Flags the bytes that belong to a converted field, so the loop further down can demand that
    // the others arrive untouched.
    converted.replace(at, 4, 4, 1);
  }
  for (size_t at : w16) {
    EXPECT_EQ(BlockWord16(b.bytes, at), Be16(kEveryFieldBytes, at)) << at;
    converted.replace(at, 2, 2, 1);
  }
  for (size_t i = 0; i < 89; ++i)
    if (!converted[i]) {
      EXPECT_EQ(b.bytes[i], kEveryFieldBytes[i]) << i;
    }
  EXPECT_EQ(b.bytes[88], 0x59);  // the byte before the final "="
}

TEST(StatusBlockDecode, GroupRules) {
  // 31 groups give 93 bytes and 200 give 600, both past the 89-byte limit. "BBBB" decodes to 04 10
  // 41.
  std::string group31(31 * 4, 'B'), group200(200 * 4, '/');
  struct Case {
    std::string text;
    int result;
    // Texts with zero bytes need an explicit length here, or the string would end at the first
    // one. It stays unused when the result is 0.
    std::string first;  // the first bytes of the block
  } cases[] = {
      {"A=AA", 1, std::string(3, '\0')},
      {"/=//", 1, "\xFC\x0F\xFF"},
      {"!*AAAB", 1, std::string("\0\0\x01", 3)},  // stray characters between groups
      {"AAAB AAAC", 1, std::string("\0\0\x01\0\0\x02", 6)},
      {"AA!B", 0, ""},
      {"A!AB", 0, ""},
      {"AAA!", 0, ""},
      {"AAA", 0, ""},  // group cut short
      {"AAAB;!!!!", 1, std::string("\0\0\x01\0\0\0", 6)},
      {"AA;B", 0, ""},
      {group31, 1, "\x04\x10\x41"},  // surplus cut off at 89 bytes
      {group200, 1, "\xFF\xFF\xFF"},
      {"", 1, std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    Block b;
    EXPECT_EQ(Statmon::DecodeStatusBlock(c.text.c_str(), &b.bytes), c.result) << c.text;
    if (!c.result) {
      // A failed decode must leave the pointer at its initial null.
      EXPECT_EQ(b.bytes, nullptr);
      continue;
    }
    ASSERT_NE(b.bytes, nullptr);
    EXPECT_EQ(Statmon::BlockSize(b.bytes), 89u);
    // The status word is converted; compare the raw first bytes after undoing it.
    DWORD status = BlockWord32(b.bytes, 0);
    // Puts the status word back into the device's byte order. With the half word at offset 4 this
    // yields six bytes, as many as the longest expectation needs.
    unsigned char raw[4] = {BYTE(status >> 24), BYTE(status >> 16), BYTE(status >> 8), BYTE(status)};
    std::string got(reinterpret_cast<char*>(raw), 4);
    WORD half = BlockWord16(b.bytes, 4);
    got += static_cast<char>(half >> 8);
    got += static_cast<char>(half);
    EXPECT_EQ(got.substr(0, c.first.size()), c.first) << c.text;
  }
}

using StatusBlockApply = MonitorTest;

// Decodes and applies a fixture; the translated status code comes back.
DWORD Apply(Statmon::PortRecord* p, const char* text, int* result = nullptr, BYTE* copy = nullptr) {
  Block b;
  EXPECT_EQ(Statmon::DecodeStatusBlock(text, &b.bytes), 1);
  // The EXPECT above does not stop the function, and ASSERT cannot be used in one that returns a
  // value, so a failed decode leaves here.
  if (!b.bytes) return 0;
  int r = Statmon::ApplyStatusBlock(b.bytes, p);
  if (result) *result = r;
  // Taken after applying, so it shows the translated code and the mark written at offset 75.
  // `copy` needs room for 89 bytes.
  if (copy) memcpy(copy, b.bytes, 89);
  return BlockWord32(b.bytes, 0);
}

// Returns -1 for a missing variable, which keeps it apart from one that exists but is unmarked.
int Changed(Statmon::PortRecord* p, const char* name) {
  Statmon::StatusVariable* v = Statmon::FindStatusVariable(name, p->variables, p, FALSE);
  return v ? v->changed : -1;
}

// Clears the marks up to the entry without a name. Storing an equal value leaves an old mark
// standing, so tests call this before they look for new ones.
void Unmark(Statmon::PortRecord* p) {
  for (Statmon::StatusVariable* v = p->variables; v->name; ++v) v->changed = 0;
}

TEST_F(StatusBlockApply, TranslationAndValidityMark) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  // `code` is the translated status and `fw` the device's own: 192 lies in 192 to 196 and gives
  // 21, 286 lies in 286 to 289 and gives 45, and 400 is beyond the table.
  struct Case {
    const char* text;
    DWORD code;
    DWORD fw;
  } cases[] = {{kStatus243, 54, 243}, {kStatus400, 400, 400}, {kStatus325, 0, 325},
               {kStatus192, 21, 192}, {kStatus286, 45, 286},  {kCodeSet4, 0xFFFF, 243}};
  // The cases share one port and their order matters: the code set 4 fixture comes last, and the
  // checks after the loop look at the state it leaves.
  for (const Case& c : cases) {
    Unmark(p);
    BYTE copy[89];
    int result = 0;
    EXPECT_EQ(Apply(p, c.text, &result, copy), c.code) << c.fw;
    // Holds for the invalid code set too, because "FWStatus" is stored and marked before the code
    // set is looked at.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Words(p, "FWStatus"), std::vector<DWORD>{c.fw});
    EXPECT_EQ(Changed(p, "FWStatus"), 1);
    // Offset 75 is kSbValid, where the mark is kept for the setters.
    EXPECT_EQ(BlockWord32(copy, 75), c.code == 0xFFFF ? 0u : 1u);
    EXPECT_EQ(p->supplyStateShown, (c.code == 21 || c.code == 45) ? 1 : 0);
  }
  // Code set 4: the values are stored, but left unmarked.
  EXPECT_EQ(Words(p, "ErrCoverOpen"), std::vector<DWORD>{2});
  // 131072 KB is 128 MB, a memory byte of 4 times 32.
  EXPECT_EQ(Words(p, "PrinterMemory"), std::vector<DWORD>{131072});
  EXPECT_EQ(Words(p, "ErrPaperJam"), std::vector<DWORD>{9});
  EXPECT_EQ(Words(p, "ErrJamZone"), std::vector<DWORD>{1});
  EXPECT_EQ(ValueOf(p, "ErrSupplies"), "\xFF\xFF\xFF\x06");
  for (const char* name : {"ErrCoverOpen", "PrinterMemory", "ErrPaperJam", "ErrJamZone", "ErrSupplies"})
    EXPECT_EQ(Changed(p, name), 0) << name;
}

TEST_F(StatusBlockApply, VariablesFromTheBlock) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  // Each row names one variable to check after its fixture. Values built from a string spell out
  // the four bytes in memory order, the others are whole DWORDs.
  struct Case {
    const char* text;
    const char* name;
    std::string value;
  } cases[] = {
      {kStatus34, "ErrJamZone", Bytes({0x40000000})},
      {kMemory0, "PrinterMemory", Bytes({16384})},
      {kMemory4, "PrinterMemory", Bytes({131072})},
      {kCover3, "ErrCoverOpen", Bytes({0})},
      {kCover1, "ErrCoverOpen", Bytes({2})},
      {kToner77, "TonerRemain", std::string("\0\0\0\xFE", 4)},
      {kToner77, "CRURemain", std::string("\x2A\xFF\0\0", 4)},
      {kToner7F, "TonerRemain", std::string("\0\0\0\xFF", 4)},
      {kToner32, "TonerRemain", std::string("\0\0\0\x32", 4)},
      {kSupplies7703, "ErrSupplies", "\xFF\xFF\xFF\x06"},
      {kSupplies7701, "ErrSupplies", "\xFF\xFF\xFF\x11"},
      {kSupplies0004, "ErrSupplies", "\xFF\xFF\xFF\x03"},
      {kSupplies0005, "ErrSupplies", "\xFF\xFF\xFF\x02"},
      {kSupplies0000, "ErrSupplies", "\xFF\xFF\xFF\x01"},
      {kJamZone4001, "ErrJamZone", Bytes({0x40000001})},
      {kJamZone4001, "ErrPaperJam", Bytes({0x01020304})},
      {kHardware, "ErrHWError", Bytes({0x12345678})},
      {kHardware, "ErrHWErrorDetail", Bytes({0x9ABCDEF0})},
      // drum low bits 4 -> 16; maintenance bits 1 -> 2
      {kHardware, "ErrPeriodicChange", std::string("\x10\0\x02\0", 4)},
  };
  // All rows run on the same port, so a value left by an earlier fixture has to be replaced, not
  // just set once.
  for (const Case& c : cases) {
    Unmark(p);
    Apply(p, c.text);
    EXPECT_EQ(ValueOf(p, c.name), c.value) << c.name;
  }
  // Applied again because later rows have overwritten the memory size in the "LM_" block since
  // this fixture's own row.
  Apply(p, kMemory4);
  auto* lm = Statmon::LmBlockOf(p);
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->memoryKb, 131072u);
  EXPECT_EQ(lm->memoryMb, 128u);
}

TEST_F(StatusBlockApply, SameBlockMarksOnce) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  // Starts from 16384 KB, so that the next fixture's 131072 is a real change and gets marked.
  Apply(p, kMemory0);
  Unmark(p);
  Apply(p, kMemory4);
  EXPECT_EQ(Changed(p, "PrinterMemory"), 1);
  Unmark(p);
  Apply(p, kMemory4);
  // The second identical block finds the value equal and leaves the cleared mark alone, while
  // "FWStatus" is marked every time.
  EXPECT_EQ(Changed(p, "PrinterMemory"), 0);
  EXPECT_EQ(Changed(p, "FWStatus"), 1);
}

TEST_F(StatusBlockApply, BufferCredit) {
  Statmon::PortRecord* p = Open(u"USB001");
  ASSERT_NE(p, nullptr);
  Apply(p, kBuffers);
  EXPECT_EQ(p->bufferUnitKb, 64);
  EXPECT_EQ(p->freeBufferKb, 3);
  // 64 KB times 3 free buffers times 1024 gives 196608 bytes.
  EXPECT_EQ(p->bufferBudget, 196608u);
  Apply(p, kNegativeFree);
  // The budget is unsigned and holds the wrapped value 4294836224, so it is cast back to compare
  // it as -131072, which is -128 KB.
  EXPECT_EQ(static_cast<LONG>(p->bufferBudget), -131072);
}

}  // namespace

}  // namespace statusblock_test
}  // namespace StatmonTest
