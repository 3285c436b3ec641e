/*
 * Builds record streams byte by byte with a small writer and checks what the parser makes of them.
 * The tests cover the place of each field, malformed streams, records longer than their kind
 * needs, and the two extremes of an empty list and a full buffer. The writer returns the offset at
 * which each record starts, so the tests can also pin the layout itself.
 */
#include "shared/PagesSummaryRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace Qvpf {
namespace {

// Starts with the four head bytes that the parser skips. Cover, Insert and Exception write the
// fields in stored order, which differs from the order of the entry structs, and a record's length
// byte can be set to a larger value to add padding.
struct Writer {
  std::vector<uint8_t> b{0, 0, 0, 0};
  void U8(int v) { b.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  size_t Cover(int kind, int option, int size, int colour, int type, int printing, int tray8, int length,
               int width, int lengthByte = 14) {
    size_t at = b.size();
    // The last single byte is the units field, fixed at 0 here, 1 for inserts and 2 for
    // exceptions.
    U8(kind), U8(lengthByte), U8(option), U16(size), U8(colour), U8(type), U8(printing), U8(tray8), U8(0);
    U16(length), U16(width);
    Pad(at, lengthByte);
    return at;
  }
  size_t Insert(int option, int size, int colour, int type, int tray8, int quantity, int page, int length,
                int width, int lengthByte = 17) {
    size_t at = b.size();
    U8(3), U8(lengthByte), U8(option), U16(size), U8(colour), U8(type), U8(tray8), U8(1), U16(quantity),
        U16(page), U16(length), U16(width);
    Pad(at, lengthByte);
    return at;
  }
  size_t Exception(int size, int colour, int type, int duplex, int from, int to, int length, int width) {
    size_t at = b.size();
    U8(4), U8(16), U16(size), U8(colour), U8(type), U8(duplex), U8(2), U16(from), U16(to), U16(length),
        U16(width);
    return at;
  }
  size_t End() {
    U8(0);
    return b.size() - 1;
  }
  void Pad(size_t at, int lengthByte) {
    while (b.size() < at + static_cast<size_t>(lengthByte)) U8(0xEE);
  }
};

TEST(PagesSummaryRecord, CoverInsertAndExceptionAreReadFieldByField) {
  Writer w;
  // The offsets add up from the head and the record sizes: 4, then 4 + 14 = 18, 18 + 17 = 35 and
  // 35 + 16 = 51.
  EXPECT_EQ(w.Cover(1, 2, 0x0109, 3, 4, 5, 1, 2970, 2100), 4u);
  EXPECT_EQ(w.Insert(7, 9, 8, 6, 0, 3, 0x1234, 1000, 2000), 18u);
  EXPECT_EQ(w.Exception(0x0203, 1, 2, 3, 5, 0xFFFF, 11, 22), 35u);
  EXPECT_EQ(w.End(), 51u);
  SPDisplayEntryList list;
  InitSPDisplayEntryList(list);
  ASSERT_EQ(ParseSpecialPagesSummary(list, w.b.data(), w.b.size()), 3u);
  // One entry more than the returned count, because the terminator is kept in the list but not
  // counted.
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.cursor, 0u);
  const SPCoverEntry& c = list.entries[0].cover;
  EXPECT_EQ(c.kind, 1);
  EXPECT_EQ(c.coverOption, 2);
  EXPECT_EQ(c.printingOption, 5);
  EXPECT_EQ(c.paperSize, 0x0109);
  EXPECT_EQ(c.customLength, 2970);
  EXPECT_EQ(c.customWidth, 2100);
  EXPECT_EQ(c.paperType, 4);
  EXPECT_EQ(c.paperColor, 3);
  EXPECT_EQ(c.tray8Inserter, 1);
  const SPInsertEntry& i = list.entries[1].insert;
  EXPECT_EQ(i.kind, 3);
  EXPECT_EQ(i.insertOption, 7);
  EXPECT_EQ(i.paperSize, 9);
  EXPECT_EQ(i.paperColor, 8);
  EXPECT_EQ(i.paperType, 6);
  EXPECT_EQ(i.quantity, 3);
  // Two different bytes, so a swapped byte order would show as 0x3412.
  EXPECT_EQ(i.page, 0x1234);
  EXPECT_EQ(i.customLength, 1000);
  EXPECT_EQ(i.customWidth, 2000);
  const SPExceptionEntry& x = list.entries[2].exception;
  EXPECT_EQ(x.kind, 4);
  EXPECT_EQ(x.paperSize, 0x0203);
  EXPECT_EQ(x.paperColor, 1);
  EXPECT_EQ(x.paperType, 2);
  EXPECT_EQ(x.duplex, 3);
  EXPECT_EQ(x.tray8Inserter, kSPNoInserter);
  EXPECT_EQ(x.firstPage, 5);
  EXPECT_EQ(x.lastPage, 0xFFFF);
  EXPECT_EQ(x.customLength, 11);
  EXPECT_EQ(x.customWidth, 22);
  EXPECT_EQ(list.entries[3].kind, kSPEnd);
}

TEST(PagesSummaryRecord, MalformedStreamsGiveNothing) {
  Writer good;
  good.Cover(2, 1, 1, 1, 1, 1, 0, 0, 0);
  good.Insert(1, 1, 1, 1, 0, 1, 1, 0, 0);
  good.End();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"missing terminator", {good.b.begin(), good.b.end() - 1}});
  // Keeps the head, the whole cover and 10 of the insert's 17 bytes.
  cases.push_back({"record cut short", {good.b.begin(), good.b.begin() + 4 + 14 + 10}});
  {
    Case c{"unknown kind", good.b};
    // Offset 18 is the kind byte of the second record, and 5 is one past the last known kind.
    c.bytes[18] = 5;
    cases.push_back(c);
  }
  // Each is below the 14 bytes of a cover; a length of 0 would otherwise leave the parser on the
  // same record for ever.
  for (int lengthByte : {0, 1, 13}) {
    Writer w;
    w.Cover(1, 1, 1, 1, 1, 1, 0, 0, 0);
    w.End();
    // Offset 5 is the length byte of the first record, which starts at 4.
    w.b[5] = static_cast<uint8_t>(lengthByte);
    cases.push_back({"length below the record size", w.b});
  }
  {
    Writer w;
    w.Insert(1, 1, 1, 1, 0, 1, 1, 0, 0);
    w.End();
    // The record would end at 4 + 40 = 44, while the stream has 4 + 17 + 1 = 22 bytes.
    w.b[5] = 40;  // past the bytes
    cases.push_back({"length beyond the bytes", w.b});
  }
  cases.push_back({"head only", {0, 0, 0, 0}});
  cases.push_back({"shorter than the head", {1, 0}});
  for (const Case& c : cases) {
    SPDisplayEntryList list;
    // A list left over from an earlier parse is emptied.
    ASSERT_EQ(ParseSpecialPagesSummary(list, good.b.data(), good.b.size()), 2u);
    EXPECT_EQ(ParseSpecialPagesSummary(list, c.bytes.data(), c.bytes.size()), 0u) << c.name;
    EXPECT_TRUE(list.entries.empty()) << c.name;
    EXPECT_EQ(list.cursor, 0u);
  }
  SPDisplayEntryList list;
  // A null pointer is turned away before the count is looked at.
  EXPECT_EQ(ParseSpecialPagesSummary(list, nullptr, 100), 0u);
}

TEST(PagesSummaryRecord, ALongerRecordIsSteppedOverByItsLength) {
  Writer w;
  // Three padding bytes follow the 17 of the insert, so the next record starts at 4 + 20 = 24 and
  // not at 21.
  w.Insert(1, 2, 3, 4, 0, 5, 6, 7, 8, /*lengthByte=*/20);
  EXPECT_EQ(w.Exception(1, 1, 1, 1, 1, 2, 0, 0), 24u);
  w.End();
  SPDisplayEntryList list;
  ASSERT_EQ(ParseSpecialPagesSummary(list, w.b.data(), w.b.size()), 2u);
  EXPECT_EQ(list.entries[0].insert.quantity, 5);
  EXPECT_EQ(list.entries[1].kind, kSPException);
  EXPECT_EQ(list.entries[1].exception.lastPage, 2);
}

TEST(PagesSummaryRecord, EmptyListAndAFullBuffer) {
  std::vector<uint8_t> empty(kSPRecordBufferSize, 0);
  SPDisplayEntryList list;
  EXPECT_EQ(ParseSpecialPagesSummary(list, empty.data(), empty.size()), 0u);
  // A valid empty stream also returns 0, but leaves the end entry in the list; a malformed one
  // leaves no entry at all. Callers can tell the two apart by that.
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].kind, kSPEnd);

  // Two covers, 250 inserts and 250 exceptions fill the buffer to its end.
  Writer w;
  w.Cover(1, 1, 1, 1, 1, 1, 0, 0, 0);
  w.Cover(2, 1, 1, 1, 1, 1, 0, 0, 0);
  for (int i = 0; i < 250; ++i) w.Insert(1, 1, 1, 1, 0, 1, i, 0, 0);
  for (int i = 0; i < 250; ++i) w.Exception(1, 1, 1, 1, i, i, 0, 0);
  // 4 head bytes, 2 x 14 for covers, 250 x 17 for inserts, 250 x 16 for exceptions and 1
  // terminator make 8283 bytes.
  EXPECT_EQ(w.End(), kSPRecordBufferSize - 1);
  ASSERT_EQ(w.b.size(), kSPRecordBufferSize);
  EXPECT_EQ(ParseSpecialPagesSummary(list, w.b.data(), w.b.size()), 502u);
  // The two covers take entries 0 and 1, so entry 251 is the insert written with i = 249.
  EXPECT_EQ(list.entries[251].insert.page, 249);
  // One byte less cuts off the terminator, which spoils the whole stream.
  EXPECT_EQ(ParseSpecialPagesSummary(list, w.b.data(), w.b.size() - 1), 0u);
}

}  // namespace
}  // namespace Qvpf
