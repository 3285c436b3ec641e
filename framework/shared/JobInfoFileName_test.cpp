/*
 * Checks the file name computed from a spooler job, both as a whole and byte by byte. Job builds a
 * job with a fixed submission time, NameOf passes it through SetJobData and GetFileName on a fresh
 * object, and ByteAt finds a record byte in the resulting text. Since two digits stand for one
 * byte, the tests can speak in record offsets. The last two use the object directly, because they
 * depend on its state before the first job and between two jobs.
 */
#include "shared/JobInfoFileName.h"

#include <gtest/gtest.h>

namespace Qvpf {
namespace {

// The job keeps the caller's pointers, so the texts must outlive it. In the time, 2 is the day of
// the week and 15 the day; neither the weekday nor JobId reaches the record.
JOB_INFO_1W Job(const WCHAR* user, const WCHAR* machine) {
  JOB_INFO_1W job{};
  job.JobId = 7;
  job.pUserName = const_cast<WCHAR*>(user);
  job.pMachineName = const_cast<WCHAR*>(machine);
  job.Submitted = SYSTEMTIME{2026, 12, 2, 15, 21, 30, 45, 123};
  return job;
}

std::u16string NameOf(const JOB_INFO_1W& job) {
  CJobInfoFileName name;
  EXPECT_EQ(name.SetJobData(job), 0);
  std::u16string text;
  EXPECT_EQ(name.GetFileName(text), S_OK);
  return text;
}

// Two digits of the record byte at an offset.
std::u16string ByteAt(const std::u16string& name, size_t offset) { return name.substr(2 * offset, 2); }

TEST(JobInfoFileName, IsTheRecordInUpperCaseHexadecimalAndFif) {
  // The render side looks for this exact name, in either build.
  std::u16string name = NameOf(Job(u"jdoe", u"WORKSTATION-07"));
  // 2026 is 0x07EA, low byte first, hence EA07; then 0C, 0F, 15, 1E, 2D for month 12, day 15 and
  // 21:30:45, and 7B00 for 123 ms. The user starts at byte 9 with 6A00 for "j".
  EXPECT_EQ(name,
            u"EA070C0F151E2D7B006A0064006F00650000000000000000000000000000000000000000000000000000000000000000000000"
            u"57004F0052004B00530054004100540049004F004E002D003000370000000000.fif");
  EXPECT_EQ(name.size(), kJobInfoFileNameLength);
  EXPECT_EQ(name.size(), 170u);
}

TEST(JobInfoFileName, EveryNibbleHasItsOwnDigit) {
  JOB_INFO_1W job = Job(u"", u"");
  job.Submitted.wYear = 2024;
  job.Submitted.wMinute = 0x0A;
  job.Submitted.wSecond = 0x00;
  // No real millisecond count, but the field is copied unchecked, so it brings the digits A and F
  // into bytes 7 and 8.
  job.Submitted.wMilliseconds = 0xFFAF;
  std::u16string name = NameOf(job);
  EXPECT_EQ(name.substr(0, 4), u"E807");
  EXPECT_EQ(ByteAt(name, 5), u"0A");
  EXPECT_EQ(ByteAt(name, 6), u"00");
  EXPECT_EQ(ByteAt(name, 7), u"AF");
  EXPECT_EQ(ByteAt(name, 8), u"FF");
}

// Only byte 6 differs, 00 against 0A, so the names stay apart only if A has a digit different from
// 0.
TEST(JobInfoFileName, JobsApartByTenSecondsGetTwoFiles) {
  JOB_INFO_1W first = Job(u"jdoe", u"PC");
  JOB_INFO_1W second = first;
  first.Submitted.wSecond = 0;
  second.Submitted.wSecond = 10;
  EXPECT_NE(NameOf(first), NameOf(second));
}

TEST(JobInfoFileName, KeepsTheEndOfTheUserAndTheStartOfTheMachine) {
  const WCHAR* user = u"abcdeFGHIJKLMNOPQRSTUVWXY";                 // 25
  const WCHAR* machine = u"MACHINE-0123456789-abcdefghijklmnopqrstu";  // 40
  ASSERT_EQ(std::char_traits<char16_t>::length(user), 25u);
  ASSERT_EQ(std::char_traits<char16_t>::length(machine), 40u);
  std::u16string name = NameOf(Job(user, machine));

  // Each character one little-endian code unit; ASCII here, so "XX00".
  auto text = [&](size_t offset, size_t chars) {
    std::u16string out;
    for (size_t i = 0; i < chars; ++i) {
      std::u16string lo = ByteAt(name, offset + 2 * i), hi = ByteAt(name, offset + 2 * i + 1);
      EXPECT_EQ(hi, u"00");
      out.push_back(static_cast<char16_t>(std::stoi(std::string(lo.begin(), lo.end()), nullptr, 16)));
    }
    return out;
  };
  // One character more than is kept, to see the NUL: the user's 20 end at byte 48 and bytes 49 and
  // 50 are zero. The machine's NUL is in bytes 81 and 82, the end of the record.
  EXPECT_EQ(text(kJobNameUserOffset, 21), std::u16string(u"FGHIJKLMNOPQRSTUVWXY") + u'\0');
  EXPECT_EQ(text(kJobNameMachineOffset, 16), std::u16string(u"MACHINE-0123456") + u'\0');
}

TEST(JobInfoFileName, BeforeJobDataFailsAndLeavesTheText) {
  CJobInfoFileName name;
  std::u16string text = u"kept";
  EXPECT_EQ(name.GetFileName(text), E_FAIL);
  EXPECT_EQ(text, u"kept");
}

TEST(JobInfoFileName, ANewJobLeavesNothingOfTheLast) {
  // One object reused across jobs: the record is cleared before each.
  CJobInfoFileName name;
  // Both names exceed their limits, so both fields are full and any leftover would show.
  name.SetJobData(Job(u"a-rather-long-user-name", u"A-LONG-MACHINE-NAME"));
  // Null names count as length zero and give the same record as empty ones.
  JOB_INFO_1W bare = Job(nullptr, nullptr);
  EXPECT_EQ(name.SetJobData(bare), 0);
  std::u16string text;
  ASSERT_EQ(name.GetFileName(text), S_OK);
  EXPECT_EQ(text, NameOf(Job(u"", u"")));
  EXPECT_EQ(text.substr(2 * kJobNameUserOffset, 2 * (kJobNameRecordSize - kJobNameUserOffset)),
            std::u16string(2 * (kJobNameRecordSize - kJobNameUserOffset), u'0'));
}

}  // namespace
}  // namespace Qvpf
