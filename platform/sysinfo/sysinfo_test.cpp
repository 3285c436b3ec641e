/*
 * Checks the system information calls: version, processor, names, locale, language, UUIDs and the
 * time formatter. A typical test stores a setting through a Stand function, calls the Windows
 * function and compares result, reported size and last error. Stand::ResetAll drops what the
 * process remembers, so a value that is still there afterwards came from the machine file. Locale,
 * Moment and Format are small helpers that turn a call into a string to compare.
 */
#include <cstring>
#include <set>
#include <string>

#include "stand/clock.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "win/crtlocale.h"
#include "win/crttime.h"
#include "win/kernel.h"
#include "win/sysinfo.h"

namespace {

using Stand::MachineTest;
using SysinfoTest = MachineTest;

// The returned count includes the NUL, hence n - 1. A failed call returns 0 and becomes "<fail>",
// which no expected value equals, so the failure shows in the comparison.
std::u16string Locale(LCTYPE type, LCID lcid = LOCALE_USER_DEFAULT) {
  WCHAR buf[64] = {};
  int n = GetLocaleInfoW(lcid, type, buf, 64);
  return n > 0 ? std::u16string(buf, n - 1) : u"<fail>";
}

TEST_F(SysinfoTest, DefaultVersionIsWindows10) {
  OSVERSIONINFOEXW ex;
  // The fill pattern makes fields the call leaves alone stand out: the empty szCSDVersion below
  // must have been written by the call. The size is set after the fill, as it would be overwritten
  // otherwise.
  std::memset(&ex, 0xCC, sizeof ex);
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  // A program without a compatibility manifest is told 6.2.
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 2u);
  EXPECT_EQ(ex.dwBuildNumber, 9200u);
  EXPECT_EQ(ex.dwPlatformId, 2u);
  EXPECT_EQ(ex.szCSDVersion[0], 0);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  RTL_OSVERSIONINFOW rtl = {};
  rtl.dwOSVersionInfoSize = sizeof rtl;
  EXPECT_EQ(RtlGetVersion(&rtl), STATUS_SUCCESS);
  // With nothing set, this is the stored default version, 10.0 build 19045, without the lowering
  // seen above.
  EXPECT_EQ(rtl.dwMajorVersion, 10u);
  EXPECT_EQ(rtl.dwMinorVersion, 0u);
  EXPECT_EQ(rtl.dwBuildNumber, 19045u);
}

// Systems newer than 6.2 answer GetVersionEx and VerifyVersionInfo as 6.2,
// build 9200, without service pack; older ones, and RtlGetVersion always,
// as they are.
TEST_F(SysinfoTest, NewerSystemsAreReportedAs62ExceptByRtlGetVersion) {
  // The member set is what gets stored; the fields after it are what GetVersionEx should report.
  // In the 6.3 row the service pack is dropped along with the version: pack 1 is stored, 0 and an
  // empty text are expected.
  const struct {
    Stand::OsVersion set;
    DWORD major, minor, build;
    const char* csd;
    WORD pack;
  } cases[] = {
      {{5, 1, 2600, u"Service Pack 3", 3, 0}, 5, 1, 2600, "Service Pack 3", 3},
      {{6, 1, 7601, u"Service Pack 1", 1, 0}, 6, 1, 7601, "Service Pack 1", 1},
      {{6, 2, 9200, u"", 0, 0}, 6, 2, 9200, "", 0},
      {{6, 3, 9600, u"Service Pack 1", 1, 0}, 6, 2, 9200, "", 0},
      {{10, 0, 19045, u"", 0, 0}, 6, 2, 9200, "", 0},
  };
  for (const auto& c : cases) {
    // Names the row by its build number when a check in the loop fails.
    SCOPED_TRACE(c.set.build);
    ASSERT_TRUE(Stand::SetOsVersion(c.set));
    OSVERSIONINFOEXW w = {};
    w.dwOSVersionInfoSize = sizeof w;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&w)));
    EXPECT_EQ(w.dwMajorVersion, c.major);
    EXPECT_EQ(w.dwMinorVersion, c.minor);
    EXPECT_EQ(w.dwBuildNumber, c.build);
    EXPECT_EQ(w.wServicePackMajor, c.pack);
    OSVERSIONINFOA a = {};
    a.dwOSVersionInfoSize = sizeof a;
    ASSERT_TRUE(GetVersionExA(&a));
    EXPECT_EQ(a.dwMajorVersion, c.major);
    EXPECT_EQ(a.dwMinorVersion, c.minor);
    EXPECT_EQ(a.dwBuildNumber, c.build);
    EXPECT_STREQ(a.szCSDVersion, c.csd);
    RTL_OSVERSIONINFOW rtl = {};
    rtl.dwOSVersionInfoSize = sizeof rtl;
    ASSERT_EQ(RtlGetVersion(&rtl), STATUS_SUCCESS);
    // Compared with the stored version, not with the reported one, so the last two rows expect 6.3
    // and 10.0 here.
    EXPECT_EQ(rtl.dwMajorVersion, c.set.major);
    EXPECT_EQ(rtl.dwMinorVersion, c.set.minor);
    EXPECT_EQ(rtl.dwBuildNumber, c.set.build);
    EXPECT_EQ(std::u16string(rtl.szCSDVersion), c.set.csd);
    // VerifyVersionInfo judges the reported version: "at least 6.3" holds
    // for none of these.
    OSVERSIONINFOEXW want = {};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = 6;
    want.dwMinorVersion = 3;
    // Each call adds the condition for one version field, so the inner result is passed on as the
    // mask of the outer call.
    const DWORDLONG mask =
        VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                            VER_GREATER_EQUAL);
    EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, mask));
    want.dwMinorVersion = 2;
    // "At least 6.2" should hold just for rows reported as 6.2. Testing the minor number is
    // enough, since the other rows report 5.1 and 6.1.
    EXPECT_EQ(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE, c.minor == 2);
  }
}

TEST_F(SysinfoTest, VersionStructureSizeIsChecked) {
  // The wide call takes 276 bytes (five DWORDs and 128 WCHARs) or 284 with the extended fields.
  // 148 and 156 are the sizes of the narrow structures; the others lie next to or between the
  // valid ones.
  for (DWORD size : {0u, 148u, 156u, 275u, 280u, 285u}) {
    OSVERSIONINFOEXW ex = {};
    ex.dwOSVersionInfoSize = size;
    // Cleared so that the error checked below must come from this round's call.
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A refused call must leave the structure as it was.
    EXPECT_EQ(ex.dwMajorVersion, 0u);
  }
  OSVERSIONINFOA a = {};
  // The narrow call is given the size of the wide structure and has to refuse it.
  a.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  EXPECT_FALSE(GetVersionExA(&a));
  // The size field stays 0 here, which RtlGetVersion rejects with a status code instead of the
  // last error.
  RTL_OSVERSIONINFOW rtl = {};
  EXPECT_EQ(RtlGetVersion(&rtl), STATUS_INVALID_PARAMETER);
}

// The text "Service Pack 3" must come back with its spaces, through both the narrow and the wide
// call.
TEST_F(SysinfoTest, SettingSurvivesResetThroughTheMachineFile) {
  ASSERT_TRUE(Stand::SetOsVersion({5, 1, 2600, u"Service Pack 3", 3, 0}));
  Stand::ResetAll();  // as a second process on this machine folder
  OSVERSIONINFOA a = {};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMajorVersion, 5u);
  EXPECT_EQ(a.dwMinorVersion, 1u);
  EXPECT_EQ(a.dwBuildNumber, 2600u);
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 3");
  OSVERSIONINFOEXW ex = {};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 3");
  EXPECT_EQ(ex.wServicePackMajor, 3);
}

TEST_F(SysinfoTest, AnswersAreCachedUntilReset) {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  // This first call fills the cache. Without it the rewritten file would be the first one read,
  // and the test would prove nothing about caching.
  ASSERT_TRUE(GetVersionExW(&v));
  // Another process rewrites the settings: this one keeps its answers...
  Stand::WriteFile(Machine() + "/system.ini", "[version]\nmajor=6\nminor=1\nbuild=7601\n");
  // The default 10.0 is reported as 6.2, while the new file says 6.1, so the minor number tells
  // which settings were used.
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 2u);
  // ...until the reset that stands for a new process.
  Stand::ResetAll();
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
  EXPECT_EQ(v.dwBuildNumber, 7601u);
}

TEST_F(SysinfoTest, OnlyKnownVersionsCanBeSet) {
  // 5.3, 6.4 and 10.1 lie one step past the end of their ranges; 4 and 11 are majors that are not
  // known at all.
  for (auto [major, minor] : {std::pair{4u, 0u}, {5u, 3u}, {6u, 4u}, {10u, 1u}, {11u, 0u}})
    EXPECT_FALSE(Stand::SetOsVersion({major, minor, 1, u""})) << major << "." << minor;
  // The ends of the accepted ranges. Build 1 passes because the build number is not checked.
  for (auto [major, minor] : {std::pair{5u, 0u}, {5u, 2u}, {6u, 0u}, {6u, 3u}, {10u, 0u}})
    EXPECT_TRUE(Stand::SetOsVersion({major, minor, 1, u""})) << major << "." << minor;
}

TEST_F(SysinfoTest, VerifyVersionInfo) {
  // 6.1 is reported unchanged, so the table below is judged against exactly 6.1 with service pack
  // 1.
  ASSERT_TRUE(Stand::SetOsVersion({6, 1, 7601, u"Service Pack 1", 1, 0}));
  // The condition reads as "system value, condition, wanted value": VER_LESS with 10 is true
  // because 6 < 10. Fields are compared from major down and the first difference decides, so 6.0
  // pack 2 passes (minor 1 > 0), but 6.1 pack 2 fails (1 < 2).
  struct Case {
    DWORD major, minor;
    WORD sp;
    DWORD types;
    BYTE condition;
    bool expected;
  } cases[] = {
      {6, 1, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},
      {6, 2, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, false},
      {5, 2, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},
      {5, 9, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, true},  // major decides
      {6, 0, 2, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, true},
      {6, 1, 2, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, false},
      {6, 1, 1, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_EQUAL, true},
      {10, 0, 0, VER_MAJORVERSION, VER_LESS, true},
      {6, 0, 0, VER_MAJORVERSION, VER_EQUAL, true},
      {6, 0, 0, VER_MAJORVERSION, VER_GREATER, false},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOEXW want = {};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    want.wServicePackMajor = c.sp;
    DWORDLONG mask = 0;
    // Gives a condition to each requested field and to no other, so that the mask matches c.types.
    for (DWORD bit : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR})
      if (c.types & bit) mask = VerSetConditionMask(mask, bit, c.condition);
    SetLastError(0);
    EXPECT_EQ(VerifyVersionInfoW(&want, c.types, mask) != FALSE, c.expected)
        << c.major << "." << c.minor << " sp" << c.sp << " cond " << int(c.condition);
    // The last error is meaningful just after a failure, so it is not checked for the rows that
    // succeed.
    if (!c.expected) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    }
  }

  OSVERSIONINFOEXW want = {};
  want.dwOSVersionInfoSize = sizeof want;
  // The build boundary: 7601 satisfies "at least 7601", and one more than that must fail.
  want.dwBuildNumber = 7601;
  EXPECT_TRUE(VerifyVersionInfoW(&want, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL)));
  want.dwBuildNumber = 7602;
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL)));
  // A type without a condition is a caller error, not an old Windows.
  EXPECT_FALSE(VerifyVersionInfoW(&want, VER_MAJORVERSION, VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL)));
  // The preceding check failed as an old version, so this also shows that the two failures set
  // different errors.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(VerSetConditionMask, PacksThreeBitsPerType) {
  // The position of a type's bit times three is the shift. VER_MINORVERSION is bit 0, so condition
  // 3 stays 0x3; VER_MAJORVERSION is bit 1, giving 3 << 3 = 0x18.
  EXPECT_EQ(VerSetConditionMask(0, VER_MINORVERSION, VER_GREATER_EQUAL), 0x3ull);
  EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), 0x18ull);
  EXPECT_EQ(VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL), 0x40ull);
  // VER_SERVICEPACKMAJOR is bit 5, so the shift is 15 and 3 << 15 = 0x18000.
  EXPECT_EQ(VerSetConditionMask(0, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL), 0x18000ull);
  // A second condition for the same type replaces the first: 3 becomes 4. Merging the bits would
  // give 7.
  EXPECT_EQ(VerSetConditionMask(0x3, VER_MINORVERSION, VER_LESS), 0x4ull);
}

TEST(SystemInfo, ArchitecturePerBuild) {
  SYSTEM_INFO plain, native;
  GetSystemInfo(&plain);
  GetNativeSystemInfo(&native);
  // 2 is neither TRUE nor FALSE, so the comparison further down shows that the call wrote a value.
  BOOL wow = 2;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
  // The null handle must fail and also leave wow alone, because the value from the successful call
  // is still compared below.
  EXPECT_FALSE(IsWow64Process(nullptr, &wow));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  // The pointer size tells which build is running. A 32-bit build sees an Intel processor and
  // counts as WOW64, while the native answer above is AMD64 in both builds.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(plain.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(wow, TRUE);
  } else {
    EXPECT_EQ(plain.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(wow, FALSE);
  }
  EXPECT_EQ(plain.dwPageSize, 4096u);
  EXPECT_EQ(plain.dwAllocationGranularity, 65536u);
  EXPECT_GE(plain.dwNumberOfProcessors, 1u);
  EXPECT_NE(plain.dwActiveProcessorMask, 0u);
  // Field offsets of the Windows layout.
  EXPECT_EQ(offsetof(SYSTEM_INFO, dwNumberOfProcessors), sizeof(void*) == 8 ? 32u : 20u);
  // After the processor count come two more DWORDs and a WORD, 4 + 4 + 4 + 2 = 14 bytes in all, so
  // the offsets are 32 + 14 = 46 and 20 + 14 = 34.
  EXPECT_EQ(offsetof(SYSTEM_INFO, wProcessorRevision), sizeof(void*) == 8 ? 46u : 34u);
}

TEST_F(SysinfoTest, NamesFollowTheWindowsSizeRules) {
  Stand::SetMachineUserName(u"anna");
  Stand::SetMachineComputerName(u"PRINTHOST");
  WCHAR buf[32];
  // "anna" needs 5 WCHARs with its NUL, so 4 is one too few. The failed call stores the needed
  // size in the same variable, which the retry then uses.
  DWORD size = 4;
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(GetUserNameW(buf, &size));
  EXPECT_EQ(std::u16string(buf), u"anna");
  EXPECT_EQ(size, 5u);  // with the NUL

  // "PRINTHOST" has 9 letters, so 9 leaves no room for the NUL. Unlike GetUserNameW, this call
  // fails with ERROR_BUFFER_OVERFLOW and on success counts without the NUL.
  size = 9;
  EXPECT_FALSE(GetComputerNameW(buf, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 10u);
  ASSERT_TRUE(GetComputerNameW(buf, &size));
  EXPECT_EQ(size, 9u);  // without the NUL
  char narrow[32];
  size = 32;
  ASSERT_TRUE(GetComputerNameA(narrow, &size));
  EXPECT_STREQ(narrow, "PRINTHOST");
  size = 32;
  ASSERT_TRUE(GetUserNameA(narrow, &size));
  EXPECT_STREQ(narrow, "anna");

  // A size query with a null buffer: the third error code for "too small", with the needed 10
  // including the NUL.
  size = 0;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 10u);
  size = 32;
  // A machine without a DNS domain is a success with an empty name, not an error.
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsDomain, buf, &size));
  EXPECT_EQ(size, 0u);
}

TEST_F(SysinfoTest, LocaleDefaultsAndSettings) {
  struct Case {
    LCTYPE type;
    std::u16string byDefault;
  } cases[] = {
      {LOCALE_ICOUNTRY, u"1"},           {LOCALE_IMEASURE, u"1"},        {LOCALE_SDECIMAL, u"."},
      {LOCALE_STHOUSAND, u","},          {LOCALE_IDATE, u"0"},           {LOCALE_IPAPERSIZE, u"1"},
      {LOCALE_SISO639LANGNAME, u"en"},   {LOCALE_SISO3166CTRYNAME, u"US"}, {LOCALE_SNAME, u"en-US"},
      {LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
  };
  for (const Case& c : cases) {
    // User and system default must give the same answer, as there is one set of settings. No
    // override exists yet, so the code page item takes its answer from GetACP.
    EXPECT_EQ(Locale(c.type), c.byDefault) << std::hex << c.type;
    EXPECT_EQ(Locale(c.type, LOCALE_SYSTEM_DEFAULT), c.byDefault) << std::hex << c.type;
  }

  // The values differ from the defaults, so a lost override would show after the reset.
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"0");
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
  Stand::SetLocaleValue(LOCALE_SDECIMAL, u",");
  Stand::ResetAll();  // read back from the machine file
  EXPECT_EQ(Locale(LOCALE_IMEASURE), u"0");
  EXPECT_EQ(Locale(LOCALE_IPAPERSIZE), u"9");
  EXPECT_EQ(Locale(LOCALE_SDECIMAL), u",");
  // The invariant locale must ignore the override that the same item has just shown as "0".
  EXPECT_EQ(Locale(LOCALE_IMEASURE, LOCALE_INVARIANT), u"1");

  DWORD number = 0;
  // The wide call counts in WCHARs: 4 / 2 = 2 goes in and comes back. "49" is read as decimal.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), sizeof number / sizeof(WCHAR)),
            2);
  EXPECT_EQ(number, 49u);
  // The narrow call counts in bytes, so the same DWORD is 4. "0409" is read as hexadecimal, giving
  // 0x409.
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPSTR>(&number), sizeof number),
            4);
  EXPECT_EQ(number, 0x409u);
  // The decimal separator is text, so asking for it as a number must fail even though the buffer
  // is large enough.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), 2),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  // An empty value removes the "," set above, and the built-in "." shows again.
  Stand::SetLocaleValue(LOCALE_SDECIMAL, u"");
  EXPECT_EQ(Locale(LOCALE_SDECIMAL), u".");
}

TEST_F(SysinfoTest, LocaleBufferRules) {
  // "en-US" is 5 characters and the NUL makes 6, so the 5 in the next call falls short by just the
  // NUL.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, nullptr, 0), 6);
  WCHAR small[5];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, small, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[8];
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, narrow, 8), 6);
  EXPECT_STREQ(narrow, "en-US");
  // Here the buffer is too small for many answers as well, but the unknown item is reported before
  // any size is compared.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, small, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SNAME, small, 5), 0);  // not this machine's locale
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 0x0409 names the machine's language and is accepted like the user default; "." and its NUL
  // make 2.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SDECIMAL, small, 5), 2);
}

TEST_F(SysinfoTest, LanguageSetting) {
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
  Stand::SetLanguage(0x0407, u"de-DE");
  // Makes the answers below come from the "id" and "tag" lines and the locale overrides in the
  // file.
  Stand::ResetAll();
  EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  // SetLanguage derives these two from the tag by splitting "de-DE" at the dash.
  EXPECT_EQ(Locale(LOCALE_SISO639LANGNAME), u"de");
  EXPECT_EQ(Locale(LOCALE_SISO3166CTRYNAME), u"DE");
  // The LCID 0x0407 is accepted now because the machine language has changed to it.
  EXPECT_EQ(Locale(LOCALE_ILANGUAGE, 0x0407), u"0407");

  ULONG count = 0, cch = 0;
  // Without a buffer the call just reports the size: 5 characters and two NULs make 7. One less
  // must fail below.
  ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &cch));
  EXPECT_EQ(cch, 7u);
  WCHAR buf[16];
  ULONG tooSmall = 6;
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buf, &tooSmall));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The variable is both input and output, so the capacity has to be set again before each call
  // that fills the buffer.
  cch = 16;
  ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buf, &cch));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(cch, 7u);
  // Both strings are built with an explicit length, as a plain constructor would stop at the first
  // NUL and miss the end of the list.
  EXPECT_EQ(std::u16string(buf, 7), std::u16string(u"de-DE\0\0", 7));
  cch = 16;
  ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_ID, &count, buf, &cch));
  // Four hexadecimal digits and two NULs make 6, without a "0x" in front.
  EXPECT_EQ(std::u16string(buf, cch), std::u16string(u"0407\0\0", 6));
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME, &count, buf, &cch));
}

TEST(Uuid, RandomVersion4InLowerCaseForm) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 50; ++i) {
    UUID u;
    ASSERT_EQ(UuidCreate(&u), RPC_S_OK);
    // The top four bits of Data3 hold the version, 4 for random ones; the top two bits of Data4[0]
    // are the variant, binary 10.
    EXPECT_EQ(u.Data3 >> 12, 4);
    EXPECT_EQ(u.Data4[0] & 0xC0, 0x80);
    RPC_WSTR text = nullptr;
    ASSERT_EQ(UuidToStringW(&u, &text), RPC_S_OK);
    std::u16string s(text);
    ASSERT_EQ(s.size(), 36u);
    for (size_t k = 0; k < s.size(); ++k) {
      // The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 13, 18 and 23 and
      // makes 36 characters.
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(s[k], u'-');
      else
        EXPECT_TRUE((s[k] >= u'0' && s[k] <= u'9') || (s[k] >= u'a' && s[k] <= u'f')) << Stand::ToUtf8(s);
    }
    UUID back;
    ASSERT_EQ(UuidFromStringW(text, &back), RPC_S_OK);
    EXPECT_EQ(back, u);
    EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
    // Freeing also clears the caller's pointer, which is why its address is passed.
    EXPECT_EQ(text, nullptr);
    seen.insert(s);
  }
  // A set drops duplicates, so 50 entries mean that no value came twice.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Uuid, KnownTextAndBadStrings) {
  // The first three fields are numbers and print with their high digits first. Data4 prints byte
  // by byte: BE 77 forms the fourth group, the other six bytes the last.
  const UUID known = {0x1F31593B, 0xADAB, 0x461A, {0xBE, 0x77, 0x99, 0xB2, 0xA7, 0xB0, 0x68, 0x6F}};
  RPC_CSTR a = nullptr;
  ASSERT_EQ(UuidToStringA(&known, &a), RPC_S_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(a), "1f31593b-adab-461a-be77-99b2a7b0686f");
  RpcStringFreeA(&a);
  UUID u;
  // Upper case is read as well, although the text written is lower case.
  ASSERT_EQ(UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("1F31593B-ADAB-461A-BE77-99B2A7B0686F")), &u),
            RPC_S_OK);
  EXPECT_EQ(u, known);
  // In order: empty, in braces, one digit short, one digit too many, a wrong separator, and a
  // letter that is no hexadecimal digit.
  for (const char16_t* bad : {u"", u"{1f31593b-adab-461a-be77-99b2a7b0686f}", u"1f31593b-adab-461a-be77-99b2a7b0686",
                              u"1f31593b-adab-461a-be77-99b2a7b0686f0", u"1f31593b+adab-461a-be77-99b2a7b0686f",
                              u"1f31593b-adab-461a-be77-99b2a7b0686g"})
    EXPECT_EQ(UuidFromStringW(const_cast<RPC_WSTR>(bad), &u), RPC_S_INVALID_STRING_UUID) << Stand::ToUtf8(bad);
  // A null string is no error: it yields the UUID with all fields zero.
  ASSERT_EQ(UuidFromStringW(nullptr, &u), RPC_S_OK);
  EXPECT_EQ(u, UUID{});
}

}  // namespace

namespace {

// The module is registered as "KERNEL32.DLL" and asked for in lower case, so the lookup must
// ignore case. The address must be the one that ExportOf gives for the function.
TEST(SysinfoExports, PreferredLanguagesAreAKernel32Export) {
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "GetUserPreferredUILanguages"), Stand::ExportOf(&GetUserPreferredUILanguages));
}

}  // namespace

namespace {

TEST_F(SysinfoTest, ScriptedGuidsComeFirstThenRandomOnes) {
  // Neither value has 4 in the top bits of Data3, so a scripted GUID can't be mistaken for a
  // random one below.
  GUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, b{0xFFFFFFFF, 0, 0, {}};
  Stand::ScriptGuids({a, b});
  GUID got{};
  ASSERT_EQ(UuidCreate(&got), RPC_S_OK);
  EXPECT_EQ(std::memcmp(&got, &a, sizeof got), 0);
  ASSERT_EQ(UuidCreate(&got), RPC_S_OK);
  EXPECT_EQ(std::memcmp(&got, &b, sizeof got), 0);
  ASSERT_EQ(UuidCreate(&got), RPC_S_OK);
  EXPECT_EQ(got.Data3 >> 12, 4);  // random (version 4) again
  // A script that is still waiting must not outlive a reset: the next GUID has to differ from a.
  Stand::ScriptGuids({a});
  Stand::ResetAll();
  ASSERT_EQ(UuidCreate(&got), RPC_S_OK);
  EXPECT_NE(std::memcmp(&got, &a, sizeof got), 0);
}

// The chosen error applies to the narrow and the wide call and stays on until 0 switches it off.
TEST_F(SysinfoTest, ComputerNameFailureSwitch) {
  Stand::FailComputerName(ERROR_ACCESS_DENIED);
  char narrow[32];
  DWORD size = 32;
  EXPECT_FALSE(GetComputerNameA(narrow, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  WCHAR wide[32];
  size = 32;
  EXPECT_FALSE(GetComputerNameW(wide, &size));
  Stand::FailComputerName(0);
  size = 32;
  EXPECT_TRUE(GetComputerNameA(narrow, &size));
}

}  // namespace

namespace {

// Sunday, 6 December 2026, 14:05:09. The one-digit day, minute and second show whether zeros are
// padded, and the afternoon hour tells a 12-hour clock from a 24-hour one. The weekday is not
// computed, so it must be changed together with the date.
struct tm Moment() {
  struct tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;  // December
  t.tm_mday = 6;
  t.tm_wday = 0;  // Sunday
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

// The argument max is the capacity passed on, NUL included, and must not exceed the 128 of buf.
// The buffer starts uninitialised, so a refused call has to store a NUL itself and return 0 for
// the length check to hold.
std::u16string Format(const char16_t* format, _locale_t locale, size_t max = 65) {
  WCHAR buf[128];
  const struct tm t = Moment();
  size_t n = _wcsftime_l(buf, max, reinterpret_cast<const WCHAR*>(format), &t, locale);
  std::u16string text(reinterpret_cast<const char16_t*>(buf));
  EXPECT_EQ(n, text.size());
  return text;
}

TEST_F(SysinfoTest, TimeFormatterAnswersFromTheUserLocaleObject) {
  // The bias is in minutes, and 540 is expected to print as UTC+09:00.
  Stand::SetTimeZoneBias(9 * 60);
  _locale_t user = _create_locale(LC_ALL, "");
  ASSERT_NE(user, nullptr);
  // The built-in "M/d/yyyy" and "h:mm:ss tt" turn the moment into 12/6/2026 and 2:05:09 PM,
  // without padding of day and hour.
  EXPECT_EQ(Format(u"%a %x %X %Z", user), u"Sun 12/6/2026 2:05:09 PM UTC+09:00");
  _free_locale(user);

  // A German user: the object keeps the settings it was made with.
  Stand::SetLocaleValue(LOCALE_SSHORTDATE, u"dd.MM.yyyy");
  Stand::SetLocaleValue(LOCALE_STIMEFORMAT, u"HH:mm:ss");
  // The day names count from Monday as 1, so Sunday is 7, while tm_wday has Sunday as 0. "Mo" is
  // set too, so that a shift by one day would show.
  Stand::SetLocaleValue(LOCALE_SABBREVDAYNAME7, u"So");
  Stand::SetLocaleValue(LOCALE_SABBREVDAYNAME1, u"Mo");
  user = _create_locale(LC_ALL, "");
  // Changed after the object was made: the date below must still use dd.MM.yyyy.
  Stand::SetLocaleValue(LOCALE_SSHORTDATE, u"yyyy-MM-dd");
  EXPECT_EQ(Format(u"%a %x %X", user), u"So 06.12.2026 14:05:09");
  _free_locale(user);

  _locale_t c = _create_locale(LC_ALL, "C");
  // The "C" locale ignores the user's settings: a padded month/day/year, a 24-hour clock and
  // English day names, with %% as a plain percent sign.
  EXPECT_EQ(Format(u"%a %x %X %%", c), u"Sun 12/06/26 14:05:09 %");
  _free_locale(c);
  // Asking for a locale by the name "de-DE" must return null.
  EXPECT_EQ(_create_locale(LC_ALL, "de-DE"), nullptr);
}

TEST_F(SysinfoTest, TimeFormatterRefusesWhatDoesNotFit) {
  _locale_t c = _create_locale(LC_ALL, "C");
  // "12/06/26" is 8 characters, so 9 is the smallest size that holds it with its NUL. With 8 the
  // result is empty, not cut short.
  EXPECT_EQ(Format(u"%x", c, 9), u"12/06/26");
  EXPECT_EQ(Format(u"%x", c, 8), u"");
  // An unknown conversion and a lone percent sign at the end make the whole call fail; the "50"
  // before the sign is not kept either.
  EXPECT_EQ(Format(u"%Q", c), u"");
  EXPECT_EQ(Format(u"50%", c), u"");
  _free_locale(c);
}

}  // namespace
