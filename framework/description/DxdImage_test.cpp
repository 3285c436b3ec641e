#include "description/DxdImage.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "description/DxdTree.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace DxdImage_test {
namespace {

using Qvpf::CDxdImage;
using Qvpf::CDxdTree;
using Qvpf::CParseNode;
using Qvpf::DxdHash16;
using Qvpf::WriteImageFile;

std::u16string Win(const std::string& name) {
  std::u16string path = u"C:\\drv\\";
  for (char c : name) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return path;
}

std::u16string Put(const std::string& name, const std::string& bytes) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/" + name), bytes);
  return Win(name);
}

std::string Get(const std::string& name) { return Stand::ReadFile(Stand::MachinePath("drive_c/drv/" + name)); }

std::string Compile(const std::string& text) {
  CDxdTree tree(Put("in.dxd", text));
  return CDxdImage(tree).Bytes();
}

std::string Le16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Le32(unsigned long v) { return Le16(v & 0xFFFF) + Le16((v >> 16) & 0xFFFF); }

std::string Header(const char* kind, unsigned long hash, unsigned long total, unsigned long n, unsigned m,
                   unsigned long pool) {
  const unsigned long strings = 44 + 12 * n;
  return Le32(0) + kind + Le32(hash) + Le16(1) + Le16(44) + Le32(total) + Le32(n) + Le16(m) + Le16(0) + Le32(pool) +
         Le32(44) + Le32(strings) + Le32(strings + 4 * m);
}

std::string Entry(unsigned kw, unsigned value, unsigned kwHash, unsigned valueHash, unsigned long child) {
  return Le16(kw) + Le16(value) + Le16(kwHash) + Le16(valueHash) + Le32(child);
}

std::string HostFile(const std::string& name) {
  std::ifstream in(std::string(QVFW_DESCRIPTION_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replays an image and compiles the result again, touching every entry and
// string the image hands out.
std::string Recompiled(const CDxdImage& image) {
  CDxdTree tree(Put("empty.dxd", ""));
  tree.BuildFromImage(image, 0);
  for (DWORD i = 0; i < image.GetEntryCount(); ++i) {
    const auto& e = image.GetEntry(i);
    (void)std::strlen(image.GetString(e.keyword));
    (void)std::strlen(image.GetString(e.value));
  }
  return CDxdImage(tree).Bytes();
}

class DxdImageTest : public Stand::MachineTest {};

// The cases that reach the reader's string check run with the processor's
// 256-bit instructions and with the 128-bit ones (the same twice on a
// processor without the first); the default comes back after each.
class DxdImageStringTest : public DxdImageTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DxdImageTest::SetUp();
    CDxdImage::UseWideInstructions(GetParam());
  }
  void TearDown() override {
    CDxdImage::UseWideInstructions(true);
    DxdImageTest::TearDown();
  }
};
INSTANTIATE_TEST_SUITE_P(Instructions, DxdImageStringTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Narrow"; });

TEST_F(DxdImageTest, Hash16) {
  EXPECT_EQ(DxdHash16("ab"), 13387);
  EXPECT_EQ(DxdHash16("\xE3"), static_cast<WORD>(-29));
  EXPECT_EQ(DxdHash16("a\xE3"), static_cast<WORD>(97 * 137 - 29));
  EXPECT_EQ(DxdHash16(""), 0);
  // Longer texts hash as the one-character-at-a-time definition, whatever
  // their length past a multiple of four.
  const std::string text = "*Feature: \xE3\x81\x82QVS_STR.1100\xFF\x80~";
  for (size_t n = 0; n <= text.size(); ++n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = (h * 137 + static_cast<signed char>(text[i])) & 0xFFFF;
    EXPECT_EQ(DxdHash16(text.substr(0, n).c_str()), h) << n;
  }
}

TEST_F(DxdImageTest, EmptyTreeIs72Bytes) {
  const std::string expected = Header("BDXD", 0, 72, 2, 1, 0) + Entry(0, 0, 0, 0, 2) + Entry(0, 0, 0, 0, 0) + Le32(1);
  EXPECT_EQ(Compile(""), expected);
  // A block under the root placeholder is not part of the image.
  EXPECT_EQ(Compile("{\r\n*A: b\r\n}\r\n"), expected);
}

TEST_F(DxdImageTest, OneEntry) {
  const unsigned kw = DxdHash16("*A:");
  EXPECT_EQ(kw, 10829u);
  const std::string expected = Header("BDXD", 0, 98, 3, 3, 6) + Entry(0, 0, 0, 0, 3) + Entry(1, 2, kw, 'B', 0) +
                               Entry(0, 0, 0, 0, 0) + Le32(3) + Le32(0) + Le32(4) + std::string("*A:\0B\0", 6);
  EXPECT_EQ(Compile("*A: B\r\n"), expected);
}

TEST_F(DxdImageTest, BlocksFollowTheTopLevelChain) {
  const unsigned hF = DxdHash16("*Feature:"), hO = DxdHash16("*Option:");
  const std::string pool("*Feature:\0*Option:\0A\0F\0", 23);
  const std::string expected = Header("BDXD", 0, 147, 5, 5, 23) + Entry(0, 0, 0, 0, 5) + Entry(1, 4, hF, 'F', 3) +
                               Entry(0, 0, 0, 0, 0) + Entry(2, 3, hO, 'A', 0) + Entry(0, 0, 0, 0, 0) + Le32(5) +
                               Le32(0) + Le32(10) + Le32(19) + Le32(21) + pool;
  EXPECT_EQ(Compile("*Feature: F\r\n{\r\n*Option: A\r\n}\r\n"), expected);
}

TEST_F(DxdImageTest, EmptyBlockPointsAtATerminatorAndReplaysAsNothing) {
  const std::string bytes = Compile("*Feature: F\r\n{\r\n}\r\n");
  CDxdImage image(Put("e.dxdc", bytes));
  ASSERT_FALSE(image.IsEmpty());
  ASSERT_EQ(image.GetEntryCount(), 4u);
  EXPECT_EQ(image.GetEntry(1).child, 3u);
  EXPECT_TRUE(CDxdImage::IsTerminator(image.GetEntry(3)));
  // The empty value string sorts first when some value is empty.
  EXPECT_EQ(Compile("*A: \"\"\r\n").substr(44 + 12, 4), Le16(2) + Le16(1));
}

TEST_F(DxdImageTest, StringNumbersLimitTheDistinctStrings) {
  CDxdTree tree(Put("a.dxd", ""));
  for (int i = 0; i < 32767; ++i) {  // 65534 distinct strings
    tree.AppendSibling();
    tree.SetKeywordValue("*K" + std::to_string(i) + ":", "v" + std::to_string(i));
  }
  EXPECT_EQ(CDxdImage(tree).GetStringCount(), 65535u);
  tree.AppendSibling();
  tree.SetKeywordValue("*K:", "one too many");
  EXPECT_THROW(CDxdImage{tree}, std::invalid_argument);
}

TEST_F(DxdImageTest, ReaderRejectsShortAndMissizedFiles) {
  const std::string good = Compile("*A: B\r\n");
  EXPECT_FALSE(CDxdImage(Put("ok.dxdc", good)).IsEmpty());
  for (const std::string& bad : {good.substr(0, 44), good + '\0', good.substr(0, good.size() - 1)}) {
    CDxdImage image(Put("bad.dxdc", bad));
    EXPECT_TRUE(image.IsEmpty()) << bad.size();
    EXPECT_EQ(image.GetHash(), 0xFFFFFFFFu);
    EXPECT_EQ(image.Bytes(), Le32(0) + Le32(0) + Le32(0xFFFFFFFF) + Le32(0) + Le32(44) + std::string(24, '\0'));
  }
  EXPECT_TRUE(CDxdImage(Win("missing.dxdc")).IsEmpty());
}

// Each inconsistency alone makes the reader fall back to the empty image.
TEST_P(DxdImageStringTest, ReaderRejectsInconsistentImages) {
  const std::string good = Compile("*Feature: F\r\n{\r\n*Option: A\r\n}\r\n");
  struct Patch {
    const char* what;
    size_t offset;
    std::string bytes;
  } patches[] = {
      {"header size", 14, Le16(43)},
      {"entry count", 20, Le32(4)},
      {"string cells", 24, Le16(4)},
      {"string-table offset", 36, Le32(105)},
      {"entry 0 child", 52, Le32(4)},
      {"block is its own chain", 64, Le32(1)},
      {"block in the middle of a chain", 64, Le32(2)},
      {"block past the table", 64, Le32(5)},
      {"chain nobody owns", 64, Le32(0)},
      {"keyword number out of range", 56, Le16(5)},
      {"value number zero", 58, Le16(0)},
      {"keyword hash", 60, Le16(1)},
      {"last entry not a terminator", 92, Le16(1)},
      {"cell 0", 104, Le32(4)},
      {"string offset past the pool", 112, Le32(40)},
      {"string offsets not contiguous", 112, Le32(11)},
      {"pool not terminated", 146, "x"},
      {"strings out of order", 124, "Z"},
  };
  for (const Patch& p : patches) {
    std::string bad = good;
    bad.replace(p.offset, p.bytes.size(), p.bytes);
    ASSERT_NE(bad, good) << p.what;
    EXPECT_TRUE(CDxdImage(Put("bad.dxdc", bad)).IsEmpty()) << p.what;
  }
}

// One entry naming the two strings of the pool, in the order given, with
// the hashes those numbers' strings have unless `keyword`/`value` say
// otherwise: what decides is only the pool's order or the numbers.
std::string TwoStrings(const std::string& first, const std::string& second, unsigned keyword = 1,
                       unsigned value = 2) {
  const std::string pool = first + '\0' + second + '\0';
  const unsigned long total = 44 + 12 * 3 + 4 * 3 + pool.size();
  auto hash = [&](unsigned n) { return n == 1 ? DxdHash16(first) : n == 2 ? DxdHash16(second) : 0; };
  return Header("CDXD", 0, total, 3, 3, pool.size()) + Entry(0, 0, 0, 0, 3) +
         Entry(keyword, value, hash(keyword), hash(value), 0) + Entry(0, 0, 0, 0, 0) + Le32(3) + Le32(0) +
         Le32(first.size() + 1) + pool;
}

TEST_P(DxdImageStringTest, PoolOrderAndStringNumbersAreChecked) {
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"ascending", TwoStrings("*A:", "B"), true},
      {"a prefix first", TwoStrings("abc", "abcd"), true},
      {"a prefix second", TwoStrings("abcd", "abc"), false},
      {"equal", TwoStrings("abc", "abc"), false},
      {"the empty string first", TwoStrings("", "a"), true},
      {"the empty string second", TwoStrings("a", ""), false},
      {"first ends at eight bytes", TwoStrings("abcdefgh", "abcdefghi"), true},
      {"second ends at eight bytes", TwoStrings("abcdefghi", "abcdefgh"), false},
      {"differ in the second word", TwoStrings("abcdefghij", "abcdefghik"), true},
      {"descend in the second word", TwoStrings("abcdefghik", "abcdefghij"), false},
      {"differ in the third word", TwoStrings("0123456789abcdefX", "0123456789abcdefY"), true},
      {"equal over three words", TwoStrings("0123456789abcdefXY", "0123456789abcdefXY"), false},
      {"bytes compare unsigned", TwoStrings("a\x7F", "a\x80"), true},
      {"bytes compare unsigned, descending", TwoStrings("a\x80", "a\x7F"), false},
      {"keyword number past the strings", TwoStrings("a", "b", 3, 2), false},
      {"keyword number at the top", TwoStrings("a", "b", 0xFFFF, 2), false},
      {"value number at the top", TwoStrings("a", "b", 1, 0xFFFF), false},
      {"keyword number zero", TwoStrings("a", "b", 0, 2), false},
      // A number that names no string reads a zero hash cell; the entry's
      // stored hash 0 must not match it.
      {"value number zero, hash zero", TwoStrings("a", "b", 1, 0), false},
      {"value number past the strings, hash zero", TwoStrings("a", "b", 1, 3), false},
      {"first ends at sixteen bytes", TwoStrings("0123456789abcdef", "0123456789abcdefg"), true},
      {"second ends at sixteen bytes", TwoStrings("0123456789abcdefg", "0123456789abcdef"), false},
      {"equal over sixteen bytes", TwoStrings("0123456789abcdef", "0123456789abcdef"), false},
      {"differ just past sixteen bytes", TwoStrings("0123456789abcdefA", "0123456789abcdefB"), true},
      {"descend just past sixteen bytes", TwoStrings("0123456789abcdefB", "0123456789abcdefA"), false},
      {"differ in the third block", TwoStrings(std::string(40, 'q') + "a", std::string(40, 'q') + "b"), true},
      {"equal over three blocks", TwoStrings(std::string(40, 'q'), std::string(40, 'q')), false},
      {"bytes compare unsigned past sixteen", TwoStrings(std::string(20, 'q') + "\x7F", std::string(20, 'q') + "\x80"),
       true},
      {"bytes compare unsigned past sixteen, descending",
       TwoStrings(std::string(20, 'q') + "\x80", std::string(20, 'q') + "\x7F"), false},
      {"descend in the third block", TwoStrings(std::string(40, 'q') + "b", std::string(40, 'q') + "a"), false},
      {"a prefix past sixteen bytes first", TwoStrings(std::string(20, 'q'), std::string(20, 'q') + "r"), true},
      {"a prefix past sixteen bytes second", TwoStrings(std::string(20, 'q') + "r", std::string(20, 'q')), false},
      {"first ends at thirty-two bytes", TwoStrings(std::string(32, 'q'), std::string(32, 'q') + "a"), true},
      {"second ends at thirty-two bytes", TwoStrings(std::string(32, 'q') + "a", std::string(32, 'q')), false},
      {"equal over thirty-two bytes", TwoStrings(std::string(32, 'q'), std::string(32, 'q')), false},
  };
  for (const Case& c : cases) {
    CDxdImage image(Put("two.dxdc", c.bytes));
    EXPECT_EQ(!image.IsEmpty(), c.accepted) << c.what;
    if (!image.IsEmpty()) {
      EXPECT_EQ(image.Bytes(), c.bytes) << c.what;
    }
  }
}

// The order of two neighbours is checked wherever they first differ, or
// where the shorter ends, across the reader's 32-byte steps; the second
// string ends the pool, so the reader's steps reach its end there too (the
// sanitizers watch the reads).
TEST_P(DxdImageStringTest, StringOrderIsCheckedAtEveryLength) {
  for (size_t n = 0; n <= 80; ++n) {
    std::string common;
    for (size_t i = 0; i < n; ++i) common += i % 5 == 4 ? char(0x80 | (i * 29 % 128)) : char('a' + i % 26);
    const struct {
      std::string first, second;
      bool accepted;
    } pairs[] = {
        {common, common + "a", true},         {common + "a", common, false},
        {common, common, false},              {common + "a", common + "b", true},
        {common + "b", common + "a", false},  {common + "\x7F", common + "\x80", true},
        {common + "\x80", common + "\x7F", false}, {common + "ab", common + "b", true},
    };
    for (const auto& p : pairs) {
      const std::string bytes = TwoStrings(p.first, p.second);
      CDxdImage image(Put("order.dxdc", bytes));
      EXPECT_EQ(!image.IsEmpty(), p.accepted) << n << " " << p.first.size() << " " << p.second.size();
      if (!image.IsEmpty()) {
        EXPECT_EQ(image.Bytes(), bytes) << n;
      }
    }
  }
}

// One entry naming strings `keyword` and `value` with the given hashes, over
// a pool of `strings` (ascending).
std::string Named(const std::vector<std::string>& strings, unsigned keyword, unsigned value, unsigned keywordHash,
                  unsigned valueHash) {
  std::string pool, table = Le32(strings.size() + 1) + Le32(0);
  for (const std::string& s : strings) {
    pool += s + '\0';
    if (&s != &strings.back()) table += Le32(pool.size());
  }
  const unsigned long total = 44 + 12 * 3 + table.size() + pool.size();
  return Header("CDXD", 0, total, 3, unsigned(strings.size() + 1), pool.size()) + Entry(0, 0, 0, 0, 3) +
         Entry(keyword, value, keywordHash, valueHash, 0) + Entry(0, 0, 0, 0, 0) + table + pool;
}

// A load after one with more strings: the numbers the later image does not
// have are refused, even with the hashes the earlier image's strings had.
TEST_F(DxdImageTest, StringNumbersPastTheCountAreRefusedAfterALargerImage) {
  const std::vector<std::string> many = {"a", "b", "c", "d", "e"};
  const std::vector<std::string> few = {"a", "b"};
  const unsigned a = DxdHash16("a"), b = DxdHash16("b"), d = DxdHash16("d");
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(CDxdImage(Put("many.dxdc", Named(many, 1, 4, a, d))).IsEmpty());
    EXPECT_FALSE(CDxdImage(Put("few.dxdc", Named(few, 1, 2, a, b))).IsEmpty());
    EXPECT_FALSE(CDxdImage(Put("many.dxdc", Named(many, 1, 4, a, d))).IsEmpty());
    EXPECT_TRUE(CDxdImage(Put("few.dxdc", Named(few, 1, 4, a, d))).IsEmpty()) << round;
    EXPECT_TRUE(CDxdImage(Put("few.dxdc", Named(few, 4, 2, d, b))).IsEmpty()) << round;
    EXPECT_TRUE(CDxdImage(Put("few.dxdc", Named(few, 1, 3, a, DxdHash16("c")))).IsEmpty()) << round;
    // A damaged image leaves no hashes behind for the next.
    EXPECT_TRUE(CDxdImage(Put("many.dxdc", Named(many, 1, 4, a, b))).IsEmpty());
    EXPECT_TRUE(CDxdImage(Put("few.dxdc", Named(few, 1, 4, a, d))).IsEmpty()) << round;
  }
}

// Every string's hash is checked against the entries that name it, at any
// length across the reader's 32-byte steps (three of them and a part), with
// bytes of both signs.
TEST_P(DxdImageStringTest, StringHashesAreCheckedAtEveryLength) {
  for (size_t n = 0; n <= 112; ++n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += i % 3 == 2 ? char(0x80 | (i * 37 % 128)) : char('A' + i % 26);
    // The text as keyword (before "\xFF") and as value (after "").
    for (const std::string& good : {TwoStrings(text, "\xFF"), TwoStrings("", text + "!")}) {
      EXPECT_FALSE(CDxdImage(Put("len.dxdc", good)).IsEmpty()) << n;
      for (size_t hash : {60, 62}) {  // the entry's keyword and value hashes
        std::string bad = good;
        bad[hash] = char(bad[hash] ^ 1);
        EXPECT_TRUE(CDxdImage(Put("len.dxdc", bad)).IsEmpty()) << n << " " << hash;
      }
    }
  }
}

TEST_F(DxdImageTest, NestingIsBoundedAsInATree) {
  // The deepest description a tree takes reads back.
  std::string text;
  for (int i = 0; i < CDxdTree::kMaxDepth; ++i) text += "*A: x\r\n{\r\n";
  for (int i = 0; i < CDxdTree::kMaxDepth; ++i) text += "}\r\n";
  const std::string deepest = Compile(text);
  EXPECT_FALSE(CDxdImage(Put("deep.dxdc", deepest)).IsEmpty());
  // Chains of one entry, each the block of the one before: depth d, then
  // one deeper.
  auto nested = [](int depth) {
    const unsigned long n = 1 + 2 * (depth + 1);
    std::string bytes = Header("CDXD", 0, 44 + 12 * n + 8 + 2, n, 2, 2) + Entry(0, 0, 0, 0, n);
    for (int d = 0; d <= depth; ++d)
      bytes += Entry(1, 1, DxdHash16("a"), DxdHash16("a"), d < depth ? 1 + 2 * (d + 1) : 0) + Entry(0, 0, 0, 0, 0);
    return bytes + Le32(2) + Le32(0) + std::string("a\0", 2);
  };
  EXPECT_FALSE(CDxdImage(Put("deep.dxdc", nested(CDxdTree::kMaxDepth))).IsEmpty());
  EXPECT_TRUE(CDxdImage(Put("deep.dxdc", nested(CDxdTree::kMaxDepth + 1))).IsEmpty());
}

// A tree of entries that all name the one string "a", laid out breadth
// first as the compiler does.
struct Node {
  std::vector<Node> block;
  bool owns = false;
};

// An owner with `owners` owners nested below it (counting itself), each
// block starting with a plain entry.
Node Path(int owners) {
  Node n;
  n.owns = true;
  n.block.push_back(Node{});
  if (owners > 1) n.block.push_back(Path(owners - 1));
  return n;
}

std::string BreadthFirst(const std::vector<Node>& top) {
  std::vector<unsigned long> child(1);
  std::vector<bool> terminator(1);
  std::deque<std::pair<size_t, const std::vector<Node>*>> queue{{0, &top}};
  while (!queue.empty()) {
    auto [owner, chain] = queue.front();
    queue.pop_front();
    child[owner] = child.size();
    for (const Node& n : *chain) {
      if (n.owns) queue.emplace_back(child.size(), &n.block);
      child.push_back(0);
      terminator.push_back(false);
    }
    child.push_back(0);
    terminator.push_back(true);
  }
  const unsigned long n = child.size();
  child[0] = n;
  std::string bytes = Header("CDXD", 0, 44 + 12 * n + 8 + 2, n, 2, 2);
  const unsigned a = DxdHash16("a");
  for (unsigned long i = 0; i < n; ++i)
    bytes += i == 0 || terminator[i] ? Entry(0, 0, 0, 0, child[i]) : Entry(1, 1, a, a, child[i]);
  return bytes + Le32(2) + Le32(0) + std::string("a\0", 2);
}

// The nesting bound holds on every branch of a wide tree, whichever chain
// of a level the deepest branch goes through.
TEST_F(DxdImageTest, NestingIsBoundedOnEveryBranch) {
  const int most = CDxdTree::kMaxDepth;
  struct Case {
    const char* what;
    std::vector<Node> top;
    bool accepted;
  } cases[] = {
      {"deepest first", {Path(most), Path(3)}, true},
      {"deepest last", {Node{}, Path(2), Path(1), Path(most)}, true},
      {"one too deep, first", {Path(most + 1), Path(3)}, false},
      {"one too deep, last", {Path(3), Node{}, Path(2), Path(most + 1)}, false},
      {"one too deep beside the deepest", {Path(most), Path(most + 1)}, false},
  };
  for (const Case& c : cases) {
    const std::string bytes = BreadthFirst(c.top);
    CDxdImage image(Put("wide.dxdc", bytes));
    EXPECT_EQ(!image.IsEmpty(), c.accepted) << c.what;
    if (!image.IsEmpty()) {
      EXPECT_EQ(image.Bytes(), bytes) << c.what;
      Recompiled(image);  // replays within the tree's own nesting bound
    }
  }
}

TEST_F(DxdImageTest, TwoOwnersOfOneChainAreRejected) {
  // Both features claim the chain at entry 4.
  std::string bytes = Compile("*Feature: F\r\n{\r\n*Option: A\r\n}\r\n*Feature: G\r\n{\r\n*Option: A\r\n}\r\n");
  CDxdImage good(Put("two.dxdc", bytes));
  ASSERT_FALSE(good.IsEmpty());
  const DWORD first = good.GetEntry(1).child;
  bytes.replace(44 + 12 * 2 + 8, 4, Le32(first));
  EXPECT_TRUE(CDxdImage(Put("two.dxdc", bytes)).IsEmpty());
}

// The reader takes blocks only in the order the compiler lays them out,
// level by level and within a level in the order of their owners; a sound
// tree in another order is refused like any other damage.
TEST_F(DxdImageTest, BlocksOutOfBreadthFirstOrderAreRejected) {
  const std::string good = Compile(
      "*Feature: F\r\n{\r\n*Option: A\r\n{\r\n*Name: x\r\n}\r\n}\r\n"
      "*Feature: G\r\n{\r\n*Option: B\r\n{\r\n*Name: y\r\n}\r\n}\r\n");
  CDxdImage image(Put("order.dxdc", good));
  ASSERT_FALSE(image.IsEmpty());
  // 1 F, 2 G, 3 end; 4 A, 5 end; 6 B, 7 end; 8 x, 9 end; 10 y, 11 end.
  ASSERT_EQ(image.GetEntryCount(), 12u);
  const DWORD children[] = {12, 4, 6, 0, 8, 0, 10, 0, 0, 0, 0, 0};
  for (DWORD i = 0; i < 12; ++i) ASSERT_EQ(image.GetEntry(i).child, children[i]) << i;
  auto child = [](DWORD entry) { return 44 + 12 * entry + 8; };
  struct Case {
    const char* what;
    std::vector<std::pair<DWORD, DWORD>> children;  // entry, new child
  } cases[] = {
      {"the features' blocks swapped", {{1, 6}, {2, 4}}},
      {"the options' blocks swapped", {{4, 10}, {6, 8}}},
      {"a feature owns the other's block, its own unowned", {{1, 6}}},
      {"an option's block before the features' blocks", {{4, 10}, {6, 4}, {2, 8}}},
      {"a block left out of the queue", {{6, 0}}},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    for (auto [entry, to] : c.children) bad.replace(child(entry), 4, Le32(to));
    EXPECT_TRUE(CDxdImage(Put("order.dxdc", bad)).IsEmpty()) << c.what;
  }
}

TEST_F(DxdImageTest, RoundTripMatchesTheGoldenFile) {
  Put("sample.dxd", HostFile("sample.dxd"));
  CDxdTree tree(Win("sample.dxd"));
  CDxdImage compiled(tree);
  const std::string first = compiled.Bytes();
  ASSERT_TRUE(WriteImageFile(compiled, Win("sample.dxdc"), 0x12345678));
  const std::string written = Get("sample.dxdc");
  EXPECT_EQ(written.substr(4, 8), std::string("CDXD") + Le32(0x12345678));
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::ofstream(std::string(QVFW_DESCRIPTION_TESTDATA) + "/sample.dxdc", std::ios::binary) << written;
  }
  EXPECT_EQ(written, HostFile("sample.dxdc"));

  CDxdImage read(Win("sample.dxdc"));
  ASSERT_FALSE(read.IsEmpty());
  EXPECT_EQ(read.GetHash(), 0x12345678u);
  EXPECT_EQ(read.Bytes(), written);
  EXPECT_EQ(Recompiled(read), first);

  // A compiled file of the description set replays into the tree as well.
  CDxdTree fromImage(Win("sample.dxdc"));
  EXPECT_EQ(CDxdImage(fromImage).Bytes(), first);
}

TEST_F(DxdImageTest, ReplayFollowsTheMergeRules) {
  CDxdImage image(Put("one.dxdc", Compile("*Feature: F\r\n{\r\n*Option: A\r\n}\r\n*B: 1\r\n")));
  CDxdTree tree(Put("more.dxd", "*Feature: F\r\n{\r\n*Option: C\r\n}\r\n*B: 2\r\n"));
  tree.Load(Win("one.dxdc"));
  CParseNode* root = nullptr;
  tree.GetRoot(root);
  const CParseNode* feature = root->GetNext();
  ASSERT_NE(feature, nullptr);
  EXPECT_EQ(feature->GetChild()->GetNext()->GetValue(), "C");
  EXPECT_EQ(feature->GetChild()->GetNext()->GetNext()->GetValue(), "A");
  EXPECT_EQ(feature->GetNext()->GetValue(), "1");
  // Replaying from an entry takes that chain only.
  CDxdTree sub(Put("empty.dxd", ""));
  sub.BuildFromImage(image, image.GetEntry(1).child);
  sub.GetRoot(root);
  EXPECT_EQ(root->GetNext()->GetKeyword(), "*Option:");
  EXPECT_EQ(root->GetNext()->GetNext(), nullptr);
}

TEST_F(DxdImageTest, WritingKeepsAnExistingFilesLastWriteTime) {
  CDxdTree tree(Put("a.dxd", "*A: B\r\n"));
  CDxdImage image(tree);
  const std::u16string path = Put("cache.dxdc", "old");
  FILETIME old{0x11223344, 0x01D00000};
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
  CloseHandle(h);

  ASSERT_TRUE(WriteImageFile(image, path, 7));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
  EXPECT_EQ(Get("cache.dxdc"), image.Bytes());
  EXPECT_FALSE(WriteImageFile(image, u"C:\\nofolder\\x.dxdc", 7));

  // A write cut short is a failure, and the file it leaves reads as empty.
  Stand::FileFault fault;
  fault.kind = Stand::FileFaultKind::ShortWrite;
  fault.bytes = 10;
  ASSERT_TRUE(Stand::InjectFileFault(path, fault));
  EXPECT_FALSE(WriteImageFile(image, path, 7));
  EXPECT_TRUE(CDxdImage(path).IsEmpty());
}

// Flipped and cut bytes of a valid image: the reader either rejects the
// file or hands out an image that replays cleanly (the sanitizers watch).
TEST_P(DxdImageStringTest, DamagedImagesAreRejectedOrSafe) {
  Put("sample.dxd", HostFile("sample.dxd"));
  CDxdTree tree(Win("sample.dxd"));
  const std::string good = CDxdImage(tree).Bytes();
  ASSERT_GT(good.size(), 200u);
  int accepted = 0;
  auto check = [&](const std::string& bytes) {
    CDxdImage image(Put("fuzz.dxdc", bytes));
    if (image.IsEmpty()) return;
    ++accepted;
    Recompiled(image);
  };
  for (size_t i = 0; i < good.size(); ++i) {
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      check(bad);
    }
  }
  for (size_t cut = 0; cut < good.size(); cut += 7) check(good.substr(0, cut));
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      bad[(seed >> 8) % bad.size()] = static_cast<char>(seed >> 24);
    }
    check(bad);
  }
  // Flips in the kind mark, the hash and the unchecked fields stay readable.
  EXPECT_GT(accepted, 0);
}

}  // namespace

}  // namespace DxdImage_test
