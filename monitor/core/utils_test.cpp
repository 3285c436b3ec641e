// Monitor utilities.
#include <cstring>

#include "test_support.h"

namespace StatmonTest {
namespace {

// The first case shares bit 32 alone, which a 32-bit comparison would miss. The last sets bits 32
// to 35 against bit 42: both high halves are non-zero yet have nothing in common.
TEST(MasksTest, ShareBitLooksAtBothHalves) {
  struct Case {
    uint64_t a, b;
    BOOL shared;
  } cases[] = {
      {1ull << 32, (1ull << 32) | 1, 1}, {1, 2, 0}, {0, 0, 0}, {~0ull, 1ull << 63, 1}, {0xFull << 32, 1ull << 42, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Statmon::MasksShareBit(c.a, c.b), c.shared) << std::hex << c.a << " " << c.b;
  EXPECT_EQ(Statmon::MasksDiffer(1, 1), 0);
  // The masks have equal low halves and differ in bit 32.
  EXPECT_EQ(Statmon::MasksDiffer(1, 1ull << 32 | 1), 1);
  BYTE place[8];
  Statmon::StoreMask(place, 0x1122334455667788ull);
  // Pins the stored order, lowest byte first.
  const BYTE expected[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(memcmp(place, expected, 8), 0);
}

// Carries one buffer through its life, reassigning b each time because both functions free the
// block they were given. The content grows from five bytes to 1 2 3 4 5 1 2, and dropping three
// leaves 4 5 1 2.
TEST(BuffersTest, DropFrontAndAppend) {
  DWORD length = 0;
  const BYTE bytes[5] = {1, 2, 3, 4, 5};
  BYTE* b = Statmon::AppendBytes(nullptr, &length, bytes, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(length, 5u);
  b = Statmon::AppendBytes(b, &length, bytes, 2);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(b[5], 1);
  b = Statmon::DropFront(b, &length, 3);
  ASSERT_EQ(length, 4u);
  const BYTE rest[4] = {4, 5, 1, 2};
  EXPECT_EQ(memcmp(b, rest, 4), 0);
  // Dropping exactly the remaining length frees the block, so the test has nothing to release
  // afterwards.
  b = Statmon::DropFront(b, &length, 4);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(length, 0u);
  // With no buffer, no length and no count, nothing is allocated or freed.
  EXPECT_EQ(Statmon::DropFront(nullptr, &length, 0), nullptr);
  EXPECT_EQ(Statmon::AppendBytes(nullptr, &length, bytes, 0), nullptr);
}

TEST(StringsTest, CopiesAndConversions) {
  // AppendNarrow frees the copy passed to it, so only the joined string is left to release.
  char* s = Statmon::AppendNarrow(Statmon::CopyNarrow("Global\\LMCLOSE:"), "P1");
  EXPECT_STREQ(s, "Global\\LMCLOSE:P1");
  EXPECT_STREQ(Statmon::FindChar(s, ':'), ":P1");
  EXPECT_EQ(Statmon::FindChar(s, '#'), nullptr);
  Statmon::FreeNarrow(s);
  // The byte pairs C3 BC and C3 9F each become one wide character, which makes four characters out
  // of six bytes.
  LPWSTR w = Statmon::Utf8ToWide("Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(std::u16string(w), u"Gr\u00FC\u00DF");
  char* a = Statmon::WideToAnsi(w);
  EXPECT_STREQ(a, "Gr\xFC\xDF");  // code page 1252
  Statmon::FreeNarrow(a);
  LPWSTR c = Statmon::CopyWide(w);
  EXPECT_EQ(std::u16string(c), std::u16string(w));
  Statmon::FreeWide(c);
  Statmon::FreeWide(w);
  EXPECT_EQ(Statmon::CopyNarrow(nullptr), nullptr);
  // The strings differ at the third byte, so a count of 2 finds them equal and a count of 3
  // returns 'c' - 'd' = -1.
  EXPECT_EQ(Statmon::CompareBytes("abc", "abd", 2), 0);
  EXPECT_EQ(Statmon::CompareBytes("abc", "abd", 3), -1);
  EXPECT_EQ(Statmon::CompareBytes("\x01", "\xF0", 1), 17);  // 0x01 - 0xF0 as a signed byte
}

using EjectTest = MonitorTest;

// The first call sets the ejected flag on job 8, and the second returns 1 without reaching
// SetJobW.
TEST_F(EjectTest, ReportJobEjectedReachesTheSpoolerOncePerTrackedJob) {
  InstallPrinter(u"P1", u"USB001");
  HANDLE printer = nullptr;
  std::u16string name = u"P1";
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  Statmon::JobEntry job{};
  job.jobId = 8;
  EXPECT_EQ(Statmon::ReportJobEjected(printer, 8, 0, nullptr, &job), 1);
  EXPECT_EQ(Statmon::ReportJobEjected(printer, 8, 0, nullptr, &job), 1);
  auto calls = Stand::TakeSetJobCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].jobId, 8u);
  EXPECT_EQ(calls[0].command, static_cast<DWORD>(JOB_CONTROL_LAST_PAGE_EJECTED));
  // Without a tracked job every call goes out.
  Statmon::ReportJobEjected(printer, 9, 0, nullptr, nullptr);
  Statmon::ReportJobEjected(printer, 9, 0, nullptr, nullptr);
  // Expecting 2 and not 3 also depends on the earlier TakeSetJobCalls having emptied the list.
  EXPECT_EQ(Stand::TakeSetJobCalls().size(), 2u);
  ClosePrinter(printer);
}

TEST_F(EjectTest, FindPortRecordIgnoresCase) {
  Statmon::PortRecord* p = Open(u"USB001");
  EXPECT_EQ(Statmon::FindPortRecord(Statmon::PortList(), u"usb001"), p);
  // One extra character must prevent a match, so a port name that is merely a prefix is not
  // accepted.
  EXPECT_EQ(Statmon::FindPortRecord(Statmon::PortList(), u"USB0011"), nullptr);
  EXPECT_EQ(Statmon::FindPortRecord(Statmon::PortList(), nullptr), nullptr);
}

}  // namespace
}  // namespace StatmonTest
