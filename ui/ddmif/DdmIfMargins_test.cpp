// Margins entries and watermarks.
#include "DdmIfTestSupport.h"

namespace Qvpf::DdmIfTest {
namespace {

using ::testing::ElementsAre;

// Tests change the model or the watermark stores before Start where the change must be seen at
// begin, because Begin loads the margins entries and the watermarks into the session.
class DdmIfMarginsTest : public DdmIfFixture {
 protected:
  // Entry 1 holds A4, entry 2 is free because its paper size reads NotDefined, and the
  // MarginsEntry_OtherSize entry is reached with the number 0. Each prefix gets Left 10, Top 20,
  // Right 30 and Bottom 40, so a swapped side shows up in the results.
  void SetUp() override {
    DdmIfFixture::SetUp();
    model_.options["MarginsEntryList"] = {"Margins1_PaperSize", "Margins2_PaperSize", "MarginsEntry_OtherSize",
                                          "Unrelated"};
    model_.options["PaperSize1"] = {"A4", "Letter", "A5"};
    model_.options["PaperSize20"] = {};
    model_.options["PaperSize8"] = {};
    // Requests carry these numbers as text, so "9" stands for A4 and "11" for A5.
    model_.ddmMap = {{"A4", "9"}, {"Letter", "1"}, {"A5", "11"}};
    model_.settings["Margins1_PaperSize"] = "A4";
    model_.settings["Margins2_PaperSize"] = "NotDefined";
    const char* sides[] = {"_Left", "_Top", "_Right", "_Bottom"};
    for (const char* prefix : {"Margins1", "Margins2", "Margins"})
      for (int i = 0; i < 4; ++i) model_.ints[std::string(prefix) + sides[i]] = 10 * (i + 1);
  }
  // The log is cleared so that a test sees only the writes made by its own requests.
  void Start() {
    ASSERT_EQ(Open(0), kDdmOk);
    ASSERT_EQ(Begin(), kDdmOk);
    model_.log.clear();
  }
  // The param is a set of bits: 1 selects an entry, 2 stores the current margins and 4 releases an
  // entry. The payload counts the terminating zero.
  LONG Entry(DWORD param, const std::string& number) {
    Block b(3, 10, param, static_cast<DWORD>(number.size() + 1));
    std::memcpy(b.Payload(), number.c_str(), number.size() + 1);
    EXPECT_TRUE(Send(b));
    return b.Result();
  }
  // Asks for the size first and reads with exactly that size, so a size answer that is too small
  // fails the read.
  std::string List(WORD sizeCode, WORD readCode) {
    Block size(1, sizeCode);
    EXPECT_TRUE(Send(size));
    EXPECT_EQ(size.Result(), kDdmOk);
    Block read(2, readCode, 0, size.Size());
    EXPECT_TRUE(Send(read));
    EXPECT_EQ(read.Result(), kDdmOk);
    return read.PayloadText(size.Size());
  }
  std::vector<WORD> Current() {
    Block b(2, 11, 0, 8);
    EXPECT_TRUE(Send(b));
    std::vector<WORD> m(4);
    std::memcpy(m.data(), b.Payload(), 8);
    return m;
  }
  // Here bit 1 selects a watermark, 2 stores the current one under the name and 4 deletes it.
  LONG Watermark(DWORD param, const std::string& name) {
    Block b(3, 6, param, static_cast<DWORD>(name.size() + 1));
    std::memcpy(b.Payload(), name.c_str(), name.size() + 1);
    EXPECT_TRUE(Send(b));
    return b.Result();
  }
};

TEST_F(DdmIfMarginsTest, SelectThenStoreInLandscapeWritesEveryMarginBack) {
  model_.devmode["Orientation"] = "Landscape";
  Start();
  EXPECT_EQ(Entry(1, "9"), kDdmOk);
  // Landscape: M0..M3 = bottom, left, top, right.
  EXPECT_THAT(Current(), ElementsAre(40, 10, 20, 30));
  EXPECT_EQ(Entry(2, "9"), kDdmOk);
  // Storing undoes the landscape order, so each side gets back the value it was read from.
  // Margins1_PaperSize is not written, as it already holds A4.
  EXPECT_THAT(model_.log, ElementsAre("set Margins1_Bottom=40", "set Margins1_Left=10", "set Margins1_Right=30",
                                      "set Margins1_Top=20"));
  // The orientation is read for each request, not kept from begin: the same session now answers in
  // the order left, top, right, bottom.
  model_.devmode["Orientation"] = "Portrait";
  EXPECT_EQ(Entry(1, "0"), kDdmOk);  // the other-size entry
  EXPECT_THAT(Current(), ElementsAre(10, 20, 30, 40));
  EXPECT_EQ(Entry(1, "11"), kDdmFailed);  // no entry holds it
}

TEST_F(DdmIfMarginsTest, StoreTakesTheFirstFreeEntry) {
  Start();
  Block write(3, 11, 0, 8);
  const WORD m[4] = {1, 2, 3, 4};
  std::memcpy(write.Payload(), m, 8);
  ASSERT_TRUE(Send(write));
  ASSERT_EQ(write.Result(), kDdmOk);
  // A number that names no paper size changes nothing.
  EXPECT_EQ(Entry(2, "12345"), kDdmNoPaperSize);
  EXPECT_TRUE(model_.log.empty());
  EXPECT_EQ(Entry(2, "11"), kDdmOk);
  // The number 11 is turned back into the option name A5 before it is stored.
  EXPECT_EQ(model_.settings["Margins2_PaperSize"], "A5");
  EXPECT_EQ(model_.ints["Margins2_Left"], 1);
  EXPECT_EQ(model_.ints["Margins2_Top"], 2);
  EXPECT_EQ(model_.ints["Margins2_Right"], 3);
  EXPECT_EQ(model_.ints["Margins2_Bottom"], 4);
  // The literal is split because "\0" followed directly by "11" would be read as the single octal
  // character \011. The 8 bytes are three terminated numbers and one closing zero.
  EXPECT_EQ(List(9, 9), std::string("9\0" "11\0" "0\0\0", 8));
  // Every entry in use.
  model_.log.clear();
  // Letter is held by no entry and none is free, so the store fails before it writes a margin.
  EXPECT_EQ(Entry(2, "1"), kDdmFailed);
  EXPECT_TRUE(model_.log.empty());
  // Several bits: only the lowest runs (select, which changes no feature).
  EXPECT_EQ(Entry(7, "11"), kDdmOk);
  EXPECT_TRUE(model_.log.empty());
  EXPECT_EQ(Entry(0, "11"), kDdmFailed);
}

TEST_F(DdmIfMarginsTest, ReleaseFreesAPaperSizeEntryOnly) {
  Start();
  // The other-size entry cannot be released, and no entry holds 11.
  EXPECT_EQ(Entry(4, "0"), kDdmFailed);
  EXPECT_EQ(Entry(4, "11"), kDdmFailed);
  EXPECT_TRUE(model_.log.empty());
  EXPECT_EQ(Entry(4, "9"), kDdmOk);
  // Only the paper size is written; the margins of the freed entry stay as they were.
  EXPECT_THAT(model_.log, ElementsAre("set Margins1_PaperSize=NotDefined"));
  // With every entry free the list is "0" and two 0 bytes.
  EXPECT_EQ(List(9, 9), std::string("0\0\0", 3));
  Block small(2, 9, 0, 2);
  ASSERT_TRUE(Send(small));
  EXPECT_EQ(small.Result(), kDdmTooSmall);
  // Four margins of two bytes each need 8 bytes, so 7 is one short in both directions.
  EXPECT_EQ(Request(2, 11, 0, 7), kDdmTooSmall);
  EXPECT_EQ(Request(3, 11, 0, 7), kDdmTooSmall);
}

TEST_F(DdmIfMarginsTest, AFailedReadEndsTheRequest) {
  model_.settings["Margins1_PaperSize"] = "<fail>";
  Start();
  // Start has asserted that Begin succeeded, so an unreadable entry fails the requests that look
  // for it but not the session.
  EXPECT_EQ(Entry(1, "9"), kDdmFailed);
  EXPECT_EQ(Entry(4, "9"), kDdmFailed);
  // The failed entry is left out of the list.
  EXPECT_EQ(List(9, 9), std::string("0\0\0", 3));
}

TEST_F(DdmIfMarginsTest, WithoutWatermarksTheNameListIsOneZeroByte) {
  Start();
  EXPECT_EQ(List(5, 5), std::string(1, '\0'));
  EXPECT_EQ(Watermark(2, "Some"), kDdmOk);
  EXPECT_EQ(List(5, 5), std::string("Some\0\0", 6));
}

TEST_F(DdmIfMarginsTest, WatermarksAreListedSelectedSavedAndDeleted) {
  watermarks_.predefined = {{u"Draft", Record(1)}, {u"Confidential", Record(2)}};
  watermarks_.user = {{u"Mine", Record(3)}, {u"Draft", Record(4)}, {u"Alpha", Record(5)}};
  watermarks_.current = Record(9);
  Start();
  // The model's own watermark is back after the load.
  EXPECT_EQ(watermarks_.current, Record(9));
  // Predefined names come first, then the user's, each group in name order. The length is 13 + 6 +
  // 6 + 6 + 5 bytes for the terminated names and 1 for the closing zero, 37 in all.
  EXPECT_EQ(List(5, 5), std::string("Confidential\0Draft\0Alpha\0Draft\0Mine\0\0", 37));
  Block small(2, 5, 0, 10);
  ASSERT_TRUE(Send(small));
  EXPECT_EQ(small.Result(), kDdmTooSmall);

  // Both maps hold "Draft": the predefined one wins.
  EXPECT_EQ(Watermark(1, "Draft"), kDdmOk);
  EXPECT_EQ(watermarks_.current, Record(1));
  EXPECT_EQ(model_.settings["wmName"], "Draft");
  EXPECT_EQ(Watermark(1, "Mine"), kDdmOk);
  EXPECT_EQ(watermarks_.current, Record(3));
  EXPECT_EQ(Watermark(1, "Nothing"), kDdmNoWatermark);
  EXPECT_EQ(Watermark(0, "Mine"), kDdmFailed);

  // A predefined name cannot be taken for a user watermark.
  EXPECT_EQ(Watermark(2, "Confidential"), kDdmFailed);
  watermarks_.current = Record(7);
  EXPECT_EQ(Watermark(2, "Alpha"), kDdmOk);  // replaces
  EXPECT_EQ(Watermark(2, "New"), kDdmOk);
  EXPECT_EQ(Watermark(4, "Nothing"), kDdmNoWatermark);
  EXPECT_EQ(Watermark(4, "Mine"), kDdmOk);
  // The store changes only at commit.
  EXPECT_EQ(watermarks_.user.count(u"Mine"), 1u);
  EXPECT_EQ(watermarks_.user.at(u"Alpha"), Record(5));
  // Changing the current watermark here shows that the commit writes the records kept when Alpha
  // and New were stored, which is 7, and not the one current at commit.
  watermarks_.current = Record(9);
  ASSERT_EQ(Request(0, kDdmCommit, 0), kDdmOk);
  EXPECT_EQ(watermarks_.user.count(u"Mine"), 0u);
  EXPECT_EQ(watermarks_.user.at(u"Alpha"), Record(7));
  EXPECT_EQ(watermarks_.user.at(u"New"), Record(7));
  EXPECT_EQ(watermarks_.user.at(u"Draft"), Record(4));
  EXPECT_EQ(watermarks_.current, Record(9));
}

TEST_F(DdmIfMarginsTest, PayloadNamesEndInsideThePayload) {
  watermarks_.user = {{u"ABCD", Record(3)}};
  Start();
  // No terminator: the name is cut at the payload's end.
  Block b(3, 6, 1, 4, 8);
  // The header announces 4 bytes although the block holds 8, so reading on to the block's end
  // would look for "ABCDEFGH", which no store has.
  std::memcpy(b.Payload(), "ABCDEFGH", 8);
  ASSERT_TRUE(Send(b));
  EXPECT_EQ(b.Result(), kDdmOk);
  EXPECT_EQ(model_.settings["wmName"], "ABCD");
}

}  // namespace
}  // namespace Qvpf::DdmIfTest
