// The all-items record, the item-number lists and the support query.
#include "DdmIfTestSupport.h"

namespace Qvpf::DdmIfTest {
namespace {

using ::testing::ElementsAre;

// Sends request blocks to a session and checks the result code, the payload bytes and the model's
// log of the values set. The tests fill model_ with items and their order, call Start to open and
// begin the session, and then send size, read, write, list or support requests. Byte offsets are
// written out by hand from the record layout, so a change in the layout shows up as a failed
// expectation.
template <class T>
T At(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Grows the buffer when the value would end past it; otherwise it patches the bytes in place.
template <class T>
void Put(std::vector<BYTE>& b, size_t at, T v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
}

class DdmIfItemsTest : public DdmIfFixture {
 protected:
  // The log is cleared last, so that a test sees only what its own requests set.
  void Start() {
    ASSERT_EQ(Open(0), kDdmOk);
    ASSERT_EQ(Begin(), kDdmOk);
    model_.log.clear();
  }
  // Integer item 8 (external 8), text item 4355... as the model serves them.
  void ServeItems() {
    model_.items[8] = Item{0, 4, 77};
    Item text{1, 16};
    // Five characters in a 16-byte field: the other 11 bytes have to arrive as zeros.
    text.text = "Hello";
    model_.items[1833] = text;  // external 290
    Item font{2, 60};
    std::strcpy(font.font.lfFaceName, "Arial");
    font.font.lfHeight = -12;
    model_.items[4355] = font;  // external 803
    model_.items[1295] = Item{0, 4, 5};  // no external number
    // The record follows this order, which is why the font's data starts at 4 + 16 = 20.
    model_.itemOrder = {8, 1833, 4355, 1295};
  }
  // A record of integer entries (external, value), then the given extras.
  static std::vector<BYTE> Record(const std::vector<std::pair<WORD, LONG>>& ints) {
    // Each integer takes a 12-byte entry and 4 data bytes: two of them make 8 + 24 + 8 = 40 bytes.
    std::vector<BYTE> r(8 + 12 * ints.size() + 4 * ints.size(), 0);
    Put<WORD>(r, 0, static_cast<WORD>(ints.size()));
    Put<DWORD>(r, 4, static_cast<DWORD>(4 * ints.size()));
    for (size_t i = 0; i < ints.size(); ++i) {
      Put<WORD>(r, 8 + 12 * i, ints[i].first);
      Put<WORD>(r, 8 + 12 * i + 2, 1);
      Put<DWORD>(r, 8 + 12 * i + 4, 4);
      Put<DWORD>(r, 8 + 12 * i + 8, static_cast<DWORD>(4 * i));
      Put<LONG>(r, 8 + 12 * ints.size() + 4 * i, ints[i].second);
    }
    return r;
  }
  // The default size stands for the record's own length. Any other value lets the header claim a
  // size that differs from the bytes sent.
  LONG Write(const std::vector<BYTE>& record, DWORD size = 0xFFFFFFFF) {
    Block b(3, 1, 0, size == 0xFFFFFFFF ? static_cast<DWORD>(record.size()) : size, record.size());
    std::memcpy(b.Payload(), record.data(), record.size());
    EXPECT_TRUE(Send(b));
    return b.Result();
  }
};

TEST_F(DdmIfItemsTest, TheRecordCarriesEveryItemUnderItsExternalNumber) {
  ServeItems();
  Start();
  Block size(1, 1);
  ASSERT_TRUE(Send(size));
  EXPECT_EQ(size.Result(), kDdmOk);
  // 8 + 48 + 84 = 140 bytes.
  const DWORD total = 8 + 12 * 4 + (4 + 16 + 60 + 4);
  ASSERT_EQ(size.Size(), total);
  // One byte more, or less: -10 and nothing written.
  for (DWORD wrong : {total + 1, total - 1}) {
    Block b(2, 1, 0, wrong);
    // The fill pattern shows whether a refused read touched the payload.
    std::memset(b.Payload(), 0xEE, wrong);
    ASSERT_TRUE(Send(b));
    EXPECT_EQ(b.Result(), kDdmFailed);
    EXPECT_EQ(b.Payload()[0], 0xEE);
  }
  Block read(2, 1, 0, total);
  ASSERT_TRUE(Send(read));
  ASSERT_EQ(read.Result(), kDdmOk);
  const BYTE* p = read.Payload();
  EXPECT_EQ(At<WORD>(p), 4);
  EXPECT_EQ(At<DWORD>(p + 4), 84u);
  const BYTE* area = p + 8 + 48;
  // Each offset is the sum of the sizes before it: 0, 4, 4 + 16 = 20, 20 + 60 = 80. The last item
  // has no external number and travels as 0.
  struct Want {
    WORD external, type;
    DWORD size, offset;
  } want[] = {{8, 1, 4, 0}, {290, 2, 16, 4}, {803, 3, 60, 20}, {0, 1, 4, 80}};
  for (int i = 0; i < 4; ++i) {
    const BYTE* e = p + 8 + 12 * i;
    EXPECT_EQ(At<WORD>(e), want[i].external) << i;
    EXPECT_EQ(At<WORD>(e + 2), want[i].type) << i;
    EXPECT_EQ(At<DWORD>(e + 4), want[i].size) << i;
    EXPECT_EQ(At<DWORD>(e + 8), want[i].offset) << i;
  }
  EXPECT_EQ(At<LONG>(area), 77);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + 4), 16), std::string("Hello") + std::string(11, '\0'));
  LOGFONTA font;
  std::memcpy(&font, area + 20, 60);
  EXPECT_STREQ(font.lfFaceName, "Arial");
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(At<LONG>(area + 80), 5);
}

TEST_F(DdmIfItemsTest, AnItemOfAnUnknownKindFailsTheRead) {
  model_.items[8] = Item{7, 4, 1};
  model_.itemOrder = {8};
  Start();
  // The size is exactly right for one 4-byte item, so the read gets past the size check and fails
  // on the kind.
  Block read(2, 1, 0, 8 + 12 + 4);
  std::memset(read.Payload(), 0xEE, 24);
  ASSERT_TRUE(Send(read));
  EXPECT_EQ(read.Result(), kDdmFailed);
  EXPECT_EQ(read.Payload()[0], 0xEE);
}

TEST_F(DdmIfItemsTest, WritingAppliesEntriesWithItemEightLast) {
  ServeItems();
  Start();
  // A record without entries is its 8 header bytes alone; it is valid and sets nothing.
  EXPECT_EQ(Write(Record({})), kDdmOk);
  EXPECT_TRUE(model_.log.empty());
  // Header that does not add up: -10, nothing set.
  std::vector<BYTE> r = Record({{8, 3}, {290, 9}});
  // The record holds 40 bytes but claims 39, so the header's sum does not match.
  EXPECT_EQ(Write(r, static_cast<DWORD>(r.size() - 1)), kDdmFailed);
  // Seven bytes cannot hold the header.
  EXPECT_EQ(Write(std::vector<BYTE>(7, 0)), kDdmFailed);
  EXPECT_TRUE(model_.log.empty());

  r = Record({{8, 3}, {257, 4}, {1037, 6}});
  EXPECT_EQ(Write(r), kDdmOk);
  // External 1037 arrives as item 456. Item 8 is set in its turn and once more at the end.
  EXPECT_THAT(model_.log, ElementsAre("item 8=3", "item 257=4", "item 456=6", "item 8=3"));
}

TEST_F(DdmIfItemsTest, OddEntriesAreSkippedOrNotReadPastTheArea) {
  ServeItems();
  Start();
  std::vector<BYTE> r = Record({{257, 1}, {258, 2}, {259, 3}, {260, 4}});
  Put<WORD>(r, 8 + 12 * 1 + 2, 4);              // type 4: skipped
  Put<DWORD>(r, 8 + 12 * 2 + 8, 14);            // offset 14 of 16: the value would run past
  // In 32 bits, 0xFFFFFFFC + 4 wraps to 0, so a check that added the two would let this entry
  // through.
  Put<DWORD>(r, 8 + 12 * 3 + 8, 0xFFFFFFFC);    // far outside
  EXPECT_EQ(Write(r), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("item 257=1"));
  // Text and font entries are bounded by the area too.
  std::vector<BYTE> t(8 + 24 + 8, 0);
  // Two entries and 8 data bytes, so the data area starts at 8 + 24 = 32.
  Put<WORD>(t, 0, 2);
  Put<DWORD>(t, 4, 8);
  Put<WORD>(t, 8, 290);
  Put<WORD>(t, 10, 2);
  Put<DWORD>(t, 12, 8);
  Put<DWORD>(t, 16, 0);
  std::memcpy(t.data() + 32, "ABCDEFGH", 8);  // no terminator: cut at the entry's size
  Put<WORD>(t, 20, 803);
  Put<WORD>(t, 22, 3);
  Put<DWORD>(t, 24, 60);
  Put<DWORD>(t, 28, 0);  // 60 bytes do not fit in 8
  model_.log.clear();
  EXPECT_EQ(Write(t), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("text 1833=ABCDEFGH"));
}

TEST_F(DdmIfItemsTest, TheHostBasedCoreSkipsUnchangedDuplexAndStapleItems) {
  model_.items[4355] = Item{0, 4, 2};
  model_.items[8210] = Item{0, 4, 1};
  model_.itemOrder = {4355, 8210};
  Start();
  // The first two values equal the held 2 and 1 and are skipped; 3 differs from the held 2 and is
  // set.
  EXPECT_EQ(Write(Record({{803, 2}, {1428, 1}, {803, 3}})), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("item 4355=3"));
}

TEST_F(DdmIfItemsTest, ThePostScriptCoreSetsThemAll) {
  postScript_ = true;
  SetPrinterDevmode(MakeDevmode(true, u'P'));
  model_.items[4355] = Item{0, 4, 2};
  model_.itemOrder = {4355};
  Start();
  // The value equals the held one, yet it is set: the skip is for the other core only.
  EXPECT_EQ(Write(Record({{803, 2}})), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("item 4355=2"));
}

TEST_F(DdmIfItemsTest, ItemNumberLists) {
  // Internal 297 and 1878 (external 297 and 569) served, 456 (external 1037) not listed.
  model_.items[297] = Item{};
  model_.items[303] = Item{};
  model_.items[1878] = Item{};
  // Served with 303 ahead of 297, to show that the answer keeps the list's own order. Item 1878
  // has a number outside category 2 and must not appear.
  model_.itemOrder = {303, 297, 1878};
  Start();
  Block size2(1, 14, 2);
  ASSERT_TRUE(Send(size2));
  EXPECT_EQ(size2.Result(), kDdmOk);
  EXPECT_EQ(size2.Size(), 4u);
  Block read2(2, 14, 2, 4);
  ASSERT_TRUE(Send(read2));
  EXPECT_EQ(read2.Result(), kDdmOk);
  EXPECT_EQ(At<WORD>(read2.Payload()), 297);
  EXPECT_EQ(At<WORD>(read2.Payload() + 2), 303);

  Block size4(1, 14, 4);
  ASSERT_TRUE(Send(size4));
  EXPECT_EQ(size4.Size(), 8u);
  Block read4(2, 14, 4, 8);
  ASSERT_TRUE(Send(read4));
  EXPECT_EQ(read4.Result(), kDdmOk);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(At<WORD>(read4.Payload() + 2 * i), 545 + i);
  // A buffer too small for the list is not written past.
  Block shortRead(2, 14, 4, 6, 8);
  ASSERT_TRUE(Send(shortRead));
  EXPECT_EQ(shortRead.Result(), kDdmTooSmall);
  EXPECT_EQ(At<WORD>(shortRead.Payload()), 0);

  Block size3(1, 14, 3);
  // Byte 12 is the header's size field; the 99 must survive the failed request.
  Put<DWORD>(size3.bytes, 12, 99);
  ASSERT_TRUE(Send(size3));
  EXPECT_EQ(size3.Result(), kDdmFailed);
  EXPECT_EQ(size3.Size(), 99u);
  EXPECT_EQ(Request(2, 14, 3, 8), kDdmBadCategory);
}

TEST_F(DdmIfItemsTest, SupportQuery) {
  Start();
  model_.settings["SWSupportInfo_PUFC"] = "True";
  EXPECT_EQ(Request(2, 13, 1), kDdmOk);
  EXPECT_EQ(Request(2, 13, 0x10001), kDdmOk);  // the question is the low 16 bits
  EXPECT_EQ(Request(2, 13, 2), kDdmBadQuestion);
  model_.settings["SWSupportInfo_PUFC"] = "False";
  EXPECT_EQ(Request(2, 13, 1), kDdmNotSupported);
  // A setting that cannot be read is a failure, not the answer "not supported".
  model_.settings.erase("SWSupportInfo_PUFC");
  EXPECT_EQ(Request(2, 13, 1), kDdmFailed);
}

}  // namespace
}  // namespace Qvpf::DdmIfTest
