/*
 * Drives the spooler through its Win32 calls and compares the answers, byte counts and error codes
 * with fixed expectations. The fixture builds a small driver folder, installs printers from it and
 * opens handles, which it closes again at the end. Early tests cover sizes, device modes,
 * enumeration and failures. The later ones first read through a handle, so that answers may be
 * kept, then change the printer by another route (a second handle, the registry, a transaction)
 * and read again. The last test boils the answers down to one text, which must match before and
 * after a rollback and after a fresh start.
 */
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/codepage.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

using Bytes = std::vector<BYTE>;

#if defined(__i386__)
const std::u16string kEnv = u"Windows NT x86";
const std::u16string kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\W32X86";
#else
// The environment follows the bitness of the test build, since a null environment in the driver
// calls is expected to answer with this one. The same text also forms part of the registry path of
// the driver's record, so name and directory have to change together.
const std::u16string kEnv = u"Windows x64";
const std::u16string kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64";
#endif

// Shared ground for the tests: a driver folder in the test machine, an installer with fixed
// comment and location, and a list of handles to close. The size sums and description texts in the
// tests rely on the values Install passes, so changing "A comment" or "Room 1" changes expected
// results further down.
class SpoolerTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The base class goes first because Machine() gives the folder into which the driver source is
    // written.
    MachineTest::SetUp();
    src_ = Machine() + "/driver-source";
    // Six files are named here and all six must exist in the folder, or the install ends with
    // ERROR_FILE_NOT_FOUND. The text mixes in a comment line, CRLF endings and a blank after the
    // comma in DependentFiles; other tests write the same format with plain LF.
    Stand::WriteFile(src_ + "/driver.ini",
                     "; test driver\r\n[Driver]\r\nName=QV Test Driver\r\nDriver=qvgr.dll\r\nConfigFile=qvui.dll\r\n"
                     "DataFile=qvtest.gpd\r\nHelpFile=qvtest.hlp\r\nDependentFiles=qvres.dll, qvtest.ini\r\n"
                     "Monitor=QV Monitor\r\n");
    // Each file's text contains its own name, so a copy that ends up under the wrong name shows
    // when the install test compares contents.
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvtest.gpd", "qvtest.hlp", "qvres.dll", "qvtest.ini"})
      Stand::WriteFile(src_ + "/" + f, std::string("contents of ") + f);
  }
  void TearDown() override {
    // Handles are closed before the base class tears the machine down. The result is ignored,
    // because some tests remove the printer while its handles are still listed here.
    for (HANDLE h : open_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  void Install(const std::u16string& name, const std::u16string& port = u"USB001") {
    Stand::PrinterInstall p;
    p.name = name;
    p.port = port;
    p.driverFolder = src_;
    p.comment = u"A comment";
    p.location = u"Room 1";
    // ASSERT_EQ returns from Install only, not from the calling test. After a failed install the
    // caller runs on and fails again at its next open, so the first message is the one to read.
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
  }
  HANDLE Open(const std::u16string& name, DWORD access = PRINTER_ALL_ACCESS) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    HANDLE h = nullptr;
    // OpenPrinterW takes a mutable string, hence the local copy. The handle is put on open_ for
    // TearDown; a test that closes it earlier must also take it off the list.
    std::u16string n = name;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, &d)) << GetLastError();
    if (h) open_.push_back(h);
    return h;
  }
  // Two-call sizing: asks for the size, checks one byte short fails, fetches.
  Bytes GetPrinter(HANDLE h, DWORD level) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Sixteen extra bytes filled with 0xEE stand behind the needed size. The check after the
    // successful call looks at the first of them, so a record that runs over by one byte is
    // caught.
    Bytes buf(needed + 16, 0xEE);
    DWORD again = 0;
    EXPECT_FALSE(GetPrinterW(h, level, buf.data(), needed - 1, &again));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A call that is one byte short must still report the full size, the same as the call without
    // a buffer. PackInto works this way: it measures first, stores the size and only then compares
    // it with the buffer.
    EXPECT_EQ(again, needed);
    EXPECT_TRUE(GetPrinterW(h, level, buf.data(), needed, &again));
    EXPECT_EQ(buf[needed], 0xEE);  // nothing written past the needed size
    buf.resize(needed);
    return buf;
  }
  // Bytes a string takes in a packed record: two per UTF-16 unit plus the terminator. "QV Printer"
  // has 10 units and takes 22 bytes; an empty string still takes 2, whereas a NULL pointer takes
  // none.
  static size_t Sz(const std::u16string& s) { return (s.size() + 1) * 2; }
  template <class P>
  static bool Inside(const Bytes& buf, const P* p) {
    // Tells whether a returned pointer starts within the caller's buffer. NULL gives false, so the
    // check also proves that a string is present even when it is empty; the string's end is not
    // looked at.
    auto* b = reinterpret_cast<const BYTE*>(p);
    return b >= buf.data() && b < buf.data() + buf.size();
  }
  std::string src_;
  std::vector<HANDLE> open_;
};

TEST_F(SpoolerTest, GetPrinterSizesEachLevelExactly) {
  Install(u"QV Printer");
  HANDLE h = Open(u"qv printer");  // names ignore case
  const std::u16string name = u"QV Printer", driver = u"QV Test Driver";

  Bytes b1 = GetPrinter(h, 1);
  // The description is joined from name, driver and location with commas: 10 + 1 + 14 + 1 + 6 = 32
  // units, or 66 bytes. With 22 for the name and 20 for the comment, 108 bytes follow the record.
  // The sum leaves no room for padding, as two-byte strings need none.
  ASSERT_EQ(b1.size(), sizeof(PRINTER_INFO_1W) + Sz(name + u"," + driver + u",Room 1") + Sz(name) + Sz(u"A comment"));
  auto* i1 = reinterpret_cast<PRINTER_INFO_1W*>(b1.data());
  EXPECT_EQ(std::u16string(i1->pName), name);
  EXPECT_EQ(std::u16string(i1->pDescription), u"QV Printer,QV Test Driver,Room 1");
  EXPECT_TRUE(Inside(b1, i1->pComment));

  Bytes b2 = GetPrinter(h, 2);
  // Ten strings are counted, 132 bytes in all, three of them empty at 2 bytes each. The server
  // name and the device mode are NULL and add nothing, so turning a NULL into an empty string, or
  // the reverse, would break this sum.
  ASSERT_EQ(b2.size(), sizeof(PRINTER_INFO_2W) + Sz(name) + Sz(u"") + Sz(u"USB001") + Sz(driver) + Sz(u"A comment") +
                           Sz(u"Room 1") + Sz(u"") + Sz(u"winprint") + Sz(u"RAW") + Sz(u""));
  auto* i2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
  EXPECT_EQ(i2->pServerName, nullptr);
  EXPECT_EQ(std::u16string(i2->pPrinterName), name);
  EXPECT_EQ(std::u16string(i2->pPortName), u"USB001");
  EXPECT_EQ(std::u16string(i2->pDriverName), driver);
  EXPECT_EQ(std::u16string(i2->pLocation), u"Room 1");
  EXPECT_EQ(std::u16string(i2->pDatatype), u"RAW");
  EXPECT_EQ(i2->pDevMode, nullptr);
  EXPECT_EQ(i2->Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
  EXPECT_TRUE(Inside(b2, i2->pParameters));

  Bytes b4 = GetPrinter(h, 4);
  ASSERT_EQ(b4.size(), sizeof(PRINTER_INFO_4W) + Sz(name));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_4W*>(b4.data())->pServerName, nullptr);

  Bytes b5 = GetPrinter(h, 5);
  ASSERT_EQ(b5.size(), sizeof(PRINTER_INFO_5W) + Sz(name) + Sz(u"USB001"));
  auto* i5 = reinterpret_cast<PRINTER_INFO_5W*>(b5.data());
  EXPECT_EQ(std::u16string(i5->pPortName), u"USB001");
  // Install sets no timeouts, so these are the values the spooler supplies by itself: 15 and 45
  // seconds, in milliseconds.
  EXPECT_EQ(i5->DeviceNotSelectedTimeout, 15000u);
  EXPECT_EQ(i5->TransmissionRetryTimeout, 45000u);

  // Without a device mode levels 8 and 9 are the bare record, pDevMode NULL.
  for (DWORD level : {8u, 9u}) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(needed, sizeof(PRINTER_INFO_8W));
    // Levels 8 and 9 share one layout, a single device mode pointer, so one record type serves for
    // both rounds of the loop.
    PRINTER_INFO_8W i{};
    ASSERT_TRUE(GetPrinterW(h, level, reinterpret_cast<BYTE*>(&i), sizeof i, &needed));
    EXPECT_EQ(i.pDevMode, nullptr);
  }
  DWORD needed;
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(SpoolerTest, DeviceModesKeepTheirBytesGlobalAndPerUser) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  // A 220-byte public part (dmSize at 68, dmDriverExtra at 70) and 12 private bytes.
  Bytes dm(220 + 12);
  // Multiplying by the odd number 7 gives 232 different byte values, so a shifted or partly copied
  // device mode can't compare equal by chance. The two size fields are written afterwards, since
  // the pattern would otherwise leave meaningless lengths in them.
  for (size_t i = 0; i < dm.size(); ++i) dm[i] = static_cast<BYTE>(i * 7);
  const WORD size = 220, extra = 12;
  memcpy(&dm[68], &size, 2);
  memcpy(&dm[70], &extra, 2);
  PRINTER_INFO_8W i8{reinterpret_cast<LPDEVMODEW>(dm.data())};
  ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<BYTE*>(&i8), 0));

  Bytes b8 = GetPrinter(h, 8);
  // The mode starts on an 8-byte boundary, as Packer::Blob lays it out. The record is one pointer,
  // 4 or 8 bytes, so in both builds the mode begins at offset 8 and 8 + 232 gives 240.
  EXPECT_EQ(b8.size() % 8, 0u);
  auto* got = reinterpret_cast<PRINTER_INFO_8W*>(b8.data())->pDevMode;
  ASSERT_TRUE(Inside(b8, got));
  EXPECT_EQ(Bytes(reinterpret_cast<BYTE*>(got), reinterpret_cast<BYTE*>(got) + dm.size()), dm);
  Bytes b2 = GetPrinter(h, 2);
  auto* in2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data())->pDevMode;
  ASSERT_NE(in2, nullptr);
  EXPECT_EQ(memcmp(in2, dm.data(), dm.size()), 0);

  // Level 9 is the user's own and leaves level 8 alone.
  Bytes mine = dm;
  // Byte 100 lies in the public part, past both size fields, so the length stays 232 and just the
  // content differs: 0xBC becomes 0x43.
  mine[100] ^= 0xFF;
  PRINTER_INFO_9W i9{reinterpret_cast<LPDEVMODEW>(mine.data())};
  HANDLE use = Open(u"QV Printer", PRINTER_ACCESS_USE);
  // A handle opened for use only may not replace the printer-wide mode, but it may store the
  // user's own. The two calls differ in level alone and use the same handle.
  EXPECT_FALSE(SetPrinterW(use, 8, reinterpret_cast<BYTE*>(&i8), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetPrinterW(use, 9, reinterpret_cast<BYTE*>(&i9), 0));
  // Level 9 is read through the other handle on purpose: the mode belongs to the user and the
  // printer, not to the handle that stored it.
  Bytes b9 = GetPrinter(h, 9);
  EXPECT_EQ(memcmp(reinterpret_cast<PRINTER_INFO_9W*>(b9.data())->pDevMode, mine.data(), mine.size()), 0);
  b8 = GetPrinter(h, 8);
  EXPECT_EQ(memcmp(reinterpret_cast<PRINTER_INFO_8W*>(b8.data())->pDevMode, dm.data(), dm.size()), 0);

  // A header that is no device mode is refused.
  Bytes bad(220, 0);
  // This makes dmSize 10, less than the 72 bytes needed to reach past dmSize and dmDriverExtra
  // themselves, so the header can't describe a real structure.
  bad[68] = 10;
  PRINTER_INFO_8W ib{reinterpret_cast<LPDEVMODEW>(bad.data())};
  EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<BYTE*>(&ib), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SpoolerTest, SetPrinterLevel2UpdatesTheRecord) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  // A zeroed record is the starting point because NULL strings mean "leave as it is". Port and
  // comment are replaced while the location is expected to survive.
  PRINTER_INFO_2W i{};
  std::u16string port = u"IP_10.0.0.1", comment = u"New comment";
  i.pPortName = port.data();
  i.pComment = comment.data();
  i.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  i.Priority = 5;
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&i), 0));
  Bytes b = GetPrinter(h, 2);
  auto* g = reinterpret_cast<PRINTER_INFO_2W*>(b.data());
  EXPECT_EQ(std::u16string(g->pPortName), port);
  EXPECT_EQ(std::u16string(g->pComment), comment);
  EXPECT_EQ(std::u16string(g->pLocation), u"Room 1");  // NULL kept it
  EXPECT_EQ(g->Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI));
  EXPECT_EQ(g->Priority, 5u);
  std::u16string unknown = u"No Such Driver";
  PRINTER_INFO_2W j{};
  j.pDriverName = unknown.data();
  // The driver name must belong to an installed driver; an unknown one makes the whole call fail
  // with its own error code.
  EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&j), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

TEST_F(SpoolerTest, EnumPrintersListsLocalPrintersSortedAtEachLevel) {
  // Installed in the opposite of the expected order. An ordinal comparison would put "Zeta" first,
  // as 'Z' (0x5A) is below 'a' (0x61), so the result also shows that sorting ignores case.
  Install(u"Zeta Printer", u"LPT1:");
  Install(u"alpha printer", u"LPT2:");
  for (DWORD level : {1u, 2u, 4u, 5u}) {
    SCOPED_TRACE(level);
    // The count begins at 99 to prove that a failed call resets it to 0 and doesn't merely leave
    // it alone.
    DWORD needed = 0, count = 99;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 0u);
    Bytes buf(needed);
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed - 1, &needed, &count));
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    std::u16string first, second;
    if (level == 4) {
      auto* r = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
      first = r[0].pPrinterName;
      second = r[1].pPrinterName;
      // Both records come first and the strings after them: "alpha printer" takes 28 bytes and
      // "Zeta Printer" 26, so 54 bytes follow the two records.
      EXPECT_EQ(needed, 2 * sizeof(PRINTER_INFO_4W) + Sz(first) + Sz(second));
    } else if (level == 5) {
      auto* r = reinterpret_cast<PRINTER_INFO_5W*>(buf.data());
      first = r[0].pPrinterName;
      second = r[1].pPrinterName;
      // Checking the port beside the name shows that sorting moves whole records: LPT2: was given
      // to "alpha printer", which was installed second.
      EXPECT_EQ(std::u16string(r[0].pPortName), u"LPT2:");
    } else if (level == 1) {
      auto* r = reinterpret_cast<PRINTER_INFO_1W*>(buf.data());
      first = r[0].pName;
      second = r[1].pName;
    } else {
      auto* r = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
      first = r[0].pPrinterName;
      second = r[1].pPrinterName;
      EXPECT_EQ(std::u16string(r[1].pPortName), u"LPT1:");
    }
    EXPECT_EQ(first, u"alpha printer");
    EXPECT_EQ(second, u"Zeta Printer");
  }
  // Both outputs start at 1 so that the zeros must come from the call. With no connections there
  // is nothing to store, and the call succeeds without a buffer; PackInto behaves likewise when
  // the measured size is 0.
  DWORD needed = 1, count = 1;
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(needed, 0u);
}

TEST_F(SpoolerTest, OpenPrinterFailures) {
  Install(u"QV Printer");
  HANDLE h = nullptr;
  std::u16string missing = u"Nope", name = u"QV Printer";
  EXPECT_FALSE(OpenPrinterW(missing.data(), &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(h, nullptr);

  // While this switch is on, a request for full access is refused and one for use access still
  // opens. It is turned off again below, before the forced open failures are tried.
  Stand::SetPrinterAdminDenied(true);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  EXPECT_FALSE(OpenPrinterW(name.data(), &h, &all));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &use));
  // A use-only handle reads printer data but may not write it.
  BYTE v = 1;
  EXPECT_EQ(SetPrinterDataW(h, missing.data(), REG_BINARY, &v, 1), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(ClosePrinter(h));
  // Closing the same handle twice: the second call must recognise that the handle is gone and say
  // so.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  Stand::SetPrinterAdminDenied(false);

  // The forced failure is registered with different casing from the name opened later, so it has
  // to match without regard to case. Passing error 0 further down takes it away again.
  Stand::FailPrinterOpen(u"qv PRINTER", ERROR_INVALID_PRINTER_NAME);
  EXPECT_FALSE(OpenPrinterW(name.data(), &h, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  Stand::FailPrinterOpen(u"QV Printer", 0);
  EXPECT_TRUE(OpenPrinterW(name.data(), &h, &use));
  ClosePrinter(h);
}

TEST_F(SpoolerTest, PrinterDataKeepsTypesSizesAndSurvivesReopen) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  std::u16string flag = u"LM_Flag", number = u"LM_Number", text = u"LM_Text", missing = u"LM_Missing";
  const BYTE twoBytes[2] = {1, 0};
  const DWORD four = 0x01020304;
  const char16_t str[] = u"tray 2";
  // Two bytes of REG_BINARY next to a four-byte REG_DWORD show that the stored length is kept as
  // given and not widened to a number.
  ASSERT_EQ(SetPrinterDataW(h, flag.data(), REG_BINARY, const_cast<BYTE*>(twoBytes), 2), 0u);
  ASSERT_EQ(SetPrinterDataW(h, number.data(), REG_DWORD, (BYTE*)&four, 4), 0u);
  ASSERT_EQ(SetPrinterDataW(h, text.data(), REG_SZ, (BYTE*)str, sizeof str), 0u);
  ClosePrinter(h);
  // The handle was just closed by hand, so it is taken off the list; TearDown would otherwise
  // close it a second time.
  open_.clear();
  Stand::ResetAll();  // a fresh database connection on the same machine

  h = Open(u"QV Printer", PRINTER_ACCESS_USE);
  DWORD type = 0, needed = 0;
  BYTE buf[64];
  // "tray 2" with its terminator is 14 bytes, so a 4-byte buffer is too small. The call still
  // reports type and full size, and it uses ERROR_MORE_DATA, not the ERROR_INSUFFICIENT_BUFFER of
  // the record calls.
  EXPECT_EQ(GetPrinterDataW(h, text.data(), &type, buf, 4, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, sizeof str);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(GetPrinterDataW(h, text.data(), &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
  ASSERT_EQ(GetPrinterDataW(h, text.data(), &type, buf, sizeof buf, &needed), 0u);
  EXPECT_EQ(memcmp(buf, str, sizeof str), 0);
  ASSERT_EQ(GetPrinterDataW(h, flag.data(), &type, buf, sizeof buf, &needed), 0u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(needed, 2u);
  ASSERT_EQ(GetPrinterDataW(h, number.data(), &type, buf, sizeof buf, &needed), 0u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(memcmp(buf, &four, 4), 0);
  EXPECT_EQ(GetPrinterDataW(h, missing.data(), &type, buf, sizeof buf, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The data and the record are registry values where other readers look.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV Printer\\PrinterDriverData", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD size = 0;
  // The name is asked for in lower case although it was stored as "LM_Flag", because registry
  // value names ignore case. Without a data pointer the query just gives the size.
  EXPECT_EQ(RegQueryValueExW(key, u"lm_flag", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV Printer", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char16_t driver[64];
  size = sizeof driver;
  ASSERT_EQ(RegQueryValueExW(key, u"Printer Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(driver), u"QV Test Driver");
  RegCloseKey(key);
}

// Reads are kept between calls; every way the value can change meanwhile
// shows in the next read on a handle that read it before.
TEST_F(SpoolerTest, PrinterDataReadAgainSeesEveryChangeMadeMeanwhile) {
  Install(u"QV Printer");
  HANDLE reader = Open(u"QV Printer", PRINTER_ACCESS_USE);
  HANDLE writer = Open(u"QV Printer");
  // Clears the value before the call, so a read that fails yields 0 and not what an earlier read
  // left. The table below depends on that for the deleted value.
  auto read = [&](DWORD* value) {
    DWORD type = 0, needed = 0;
    *value = 0;
    return GetPrinterDataExW(reader, u"PrinterDriverData", u"Cached", &type, reinterpret_cast<BYTE*>(value), 4, &needed);
  };
  // Static storage lets the lambdas in the table call it without a capture. They must stay free of
  // captures, since Case holds plain function pointers.
  static DWORD (*const set)(HANDLE, DWORD) = [](HANDLE h, DWORD v) {
    return SetPrinterDataExW(h, u"PrinterDriverData", u"Cached", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  };
  struct Case {
    const char* what;
    void (*change)(HANDLE writer);
    DWORD error, value;
  };
  // The rows run in order on one printer and build on each other. The rollback row expects 4
  // because the row before it committed 4; moving or removing a row means working out the later
  // values again.
  const Case cases[] = {
      {"another handle writes", [](HANDLE w) { ASSERT_EQ(set(w, 2), 0u); }, ERROR_SUCCESS, 2},
      {"the registry is written directly",
       [](HANDLE) {
         HKEY h;
         ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                 u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV Printer\\PrinterDriverData", 0,
                                 KEY_SET_VALUE, &h),
                   ERROR_SUCCESS);
         const DWORD v = 3;
         EXPECT_EQ(RegSetValueExW(h, u"cached", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
         RegCloseKey(h);
       },
       ERROR_SUCCESS, 3},
      {"a transaction writes and commits",
       [](HANDLE w) {
         Stand::RegistryTransaction t;
         ASSERT_EQ(set(w, 4), 0u);
         ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
       },
       ERROR_SUCCESS, 4},
      {"a transaction writes and rolls back",
       [](HANDLE w) {
         // No Commit follows, so the end of the lambda rolls the write of 9 back and the next read
         // must give 4 again.
         Stand::RegistryTransaction t;
         ASSERT_EQ(set(w, 9), 0u);
       },
       ERROR_SUCCESS, 4},
      {"another handle deletes it",
       [](HANDLE w) { ASSERT_EQ(DeletePrinterDataExW(w, u"PrinterDriverData", u"Cached"), 0u); },
       ERROR_FILE_NOT_FOUND, 0},
      {"it comes back", [](HANDLE w) { ASSERT_EQ(set(w, 5), 0u); }, ERROR_SUCCESS, 5},
  };
  ASSERT_EQ(set(writer, 1), 0u);
  DWORD value = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(read(&value), 0u);
    EXPECT_EQ(value, 1u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(writer);
    // The first read has to notice the change; the second may be answered from what the first one
    // kept and must agree with it, errors included.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(read(&value), c.error);
      EXPECT_EQ(value, c.value);
    }
  }
}

// Two keys read in turn (the printer data and another subkey, a value of
// the same name in each) keep their own values, before and after a change.
TEST_F(SpoolerTest, PrinterDataOfTwoKeysReadInTurnStaysApart) {
  Install(u"QV Printer");
  HANDLE reader = Open(u"QV Printer", PRINTER_ACCESS_USE);
  HANDLE writer = Open(u"QV Printer");
  auto set = [&](const char16_t* key, DWORD v) {
    return SetPrinterDataExW(writer, key, u"Same", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  };
  auto read = [&](const char16_t* key) {
    DWORD type = 0, needed = 0, value = 0;
    EXPECT_EQ(GetPrinterDataExW(reader, key, u"Same", &type, reinterpret_cast<BYTE*>(&value), 4, &needed), 0u);
    return value;
  };
  ASSERT_EQ(set(u"PrinterDriverData", 1), 0u);
  ASSERT_EQ(set(u"PrinterDriverData\\Other", 7), 0u);
  for (int i = 0; i < 3; ++i) {
    // Alternating between the keys with one value name catches a store of kept values that goes by
    // name alone, which would hand the 7 of one key to the other.
    EXPECT_EQ(read(u"PrinterDriverData"), 1u);
    EXPECT_EQ(read(u"PrinterDriverData\\Other"), 7u);
  }
  ASSERT_EQ(set(u"PrinterDriverData\\Other", 8), 0u);
  // The changed key is read first this time, so its new 8 is fetched just before the unchanged 1
  // is asked for.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read(u"PrinterDriverData\\Other"), 8u);
    EXPECT_EQ(read(u"PrinterDriverData"), 1u);
  }
}

// A handle that has read the printer's data before sees the printer go, by
// another handle's DeletePrinter or by its key leaving the registry.
TEST_F(SpoolerTest, AHandleThatReadBeforeSeesItsPrinterGo) {
  struct Case {
    const char* what;
    void (*remove)(HANDLE other);
  };
  const Case cases[] = {
      {"another handle deletes the printer", [](HANDLE other) { ASSERT_TRUE(DeletePrinter(other)); }},
      {"its key is removed from the registry",
       [](HANDLE) {
         // Removes the printer without any spooler call, so the reader can learn of it only by
         // looking at the registry again. PrinterHandle::foundAt serves such a check: it holds the
         // generation at which the printer was last found.
         ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV Printer"),
                   ERROR_SUCCESS);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(u"QV Printer");
    HANDLE reader = Open(u"QV Printer", PRINTER_ACCESS_USE);
    HANDLE other = Open(u"QV Printer");
    DWORD v = 6, type = 0, needed = 0, value = 0;
    ASSERT_EQ(SetPrinterDataExW(other, u"PrinterDriverData", u"Kept", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0u);
    // Two successful reads first, so that the handle has had the chance to keep both the printer
    // and the value before they disappear.
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(GetPrinterDataExW(reader, u"PrinterDriverData", u"Kept", &type, reinterpret_cast<BYTE*>(&value), 4,
                                  &needed),
                0u);
    c.remove(other);
    // The error is ERROR_INVALID_HANDLE, not ERROR_FILE_NOT_FOUND: the handle has lost its
    // printer, which is a different case from a printer that lacks the value.
    EXPECT_EQ(GetPrinterDataExW(reader, u"PrinterDriverData", u"Kept", &type, reinterpret_cast<BYTE*>(&value), 4,
                                &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

// Printer data read before is kept while only the user's keys change, and
// its own changes are seen at once, in a scope and after its rollback.
TEST_F(SpoolerTest, PrinterDataFollowsItsChangesWhileTheUsersKeysChange) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  auto read = [&] {
    DWORD type = 0, needed = 0, value = 0;
    EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"Kept", &type, reinterpret_cast<BYTE*>(&value), 4, &needed),
              0u);
    return value;
  };
  auto set = [&](DWORD v) {
    ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Kept", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0u);
  };
  // Writes below HKEY_CURRENT_USER, away from the printer's keys. The numbers passed in are 0, 10,
  // 1, 11 and 3, so each call really changes the stored value.
  auto userWrite = [](DWORD v) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvUserSide", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    RegCloseKey(k);
  };
  set(1);
  EXPECT_EQ(read(), 1u);
  // Each pass ends with the scope leaving uncommitted, which undoes its 2. The second pass
  // therefore begins at 1 again and shows that nothing from the undone scope was kept.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Stand::RegistryTransaction txn;
    ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
    userWrite(run);
    EXPECT_EQ(read(), 1u);
    set(2);
    EXPECT_EQ(read(), 2u);
    userWrite(run + 10);
    EXPECT_EQ(read(), 2u);
  }
  EXPECT_EQ(read(), 1u);
  userWrite(3);
  EXPECT_EQ(read(), 1u);
  set(4);
  EXPECT_EQ(read(), 4u);
}

TEST_F(SpoolerTest, PrinterDataExSubkeysEnumerationAndDelete) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  const DWORD one = 1, two = 2;
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData\\Trays", u"Count", REG_DWORD, (BYTE*)&one, 4), 0u);
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData\\Trays", u"Last", REG_DWORD, (BYTE*)&two, 4), 0u);
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Top", REG_DWORD, (BYTE*)&two, 4), 0u);
  std::u16string top = u"Top";
  DWORD type, needed;
  DWORD got = 0;
  ASSERT_EQ(GetPrinterDataW(h, top.data(), &type, (BYTE*)&got, 4, &needed), 0u);  // the same key as the plain call
  EXPECT_EQ(got, 2u);
  // A subkey that doesn't exist is answered like a missing value, while an empty key name counts
  // as a bad argument.
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\Nope", u"Count", &type, (BYTE*)&got, 4, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrinterDataExW(h, u"", u"Count", &type, (BYTE*)&got, 4, &needed),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  DWORD bytes = 0, count = 9;
  EXPECT_EQ(EnumPrinterDataExW(h, u"PrinterDriverData\\Trays", nullptr, 0, &bytes, &count),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 0u);
  Bytes buf(bytes);
  ASSERT_EQ(EnumPrinterDataExW(h, u"PrinterDriverData\\Trays", buf.data(), bytes, &bytes, &count), 0u);
  ASSERT_EQ(count, 2u);
  auto* v = reinterpret_cast<PRINTER_ENUM_VALUESW*>(buf.data());
  EXPECT_EQ(std::u16string(v[0].pValueName), u"Count");
  // The length is in bytes and includes the terminator: "Count" is 5 units plus one, times two.
  EXPECT_EQ(v[0].cbValueName, 12u);
  EXPECT_EQ(v[1].dwType, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(v[1].cbData, 4u);
  EXPECT_EQ(memcmp(v[1].pData, &two, 4), 0);

  EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData\\Trays", u"Count"), 0u);
  EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData\\Trays", u"Count"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(DeletePrinterDataW(h, top.data()), 0u);
  EXPECT_EQ(GetPrinterDataW(h, top.data(), &type, (BYTE*)&got, 4, &needed), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The switch overrides the handle's rights: set and delete fail on a handle opened with full
  // access, and reading goes on as before.
  Stand::SetPrinterDataReadOnly(true);
  EXPECT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Top", REG_DWORD, (BYTE*)&two, 4),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData\\Trays", u"Last"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\Trays", u"Last", &type, (BYTE*)&got, 4, &needed), 0u);
}

TEST_F(SpoolerTest, GetPrinterDataAConvertsStringsThroughTheCodePage) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  const char16_t s[] = u"Caf\u00e9";
  std::u16string name = u"Name";
  ASSERT_EQ(SetPrinterDataW(h, name.data(), REG_SZ, (BYTE*)s, sizeof s), 0u);
  char buf[16];
  DWORD type = 0, needed = 0;
  char aname[] = "name";
  ASSERT_EQ(GetPrinterDataA(h, aname, &type, reinterpret_cast<BYTE*>(buf), sizeof buf, &needed), 0u);
  // The stored value is 10 bytes of UTF-16 and comes back as 5: four characters in one byte each
  // plus the terminator. UTF-8 would need 6, as the last letter takes two bytes there.
  EXPECT_EQ(needed, 5u);
  EXPECT_EQ(std::string(buf, 5), std::string("Caf\xE9", 5));
}

TEST_F(SpoolerTest, InstallCopiesDriverFilesAndGetPrinterDriverReportsThem) {
  Install(u"QV Printer");
  std::string hostDir;
  DWORD err;
  // The files are expected one level below the driver directory, in the folder "3", which matches
  // the cVersion of 3 reported later.
  ASSERT_TRUE(Stand::ToHostPath(kDriverDir + u"\\3", &hostDir, &err));
  for (const char* f : {"qvgr.dll", "qvui.dll", "qvtest.gpd", "qvtest.hlp", "qvres.dll", "qvtest.ini"})
    EXPECT_EQ(Stand::ReadFile(hostDir + "/" + f), std::string("contents of ") + f) << f;

  HANDLE h = Open(u"QV Printer", PRINTER_ACCESS_USE);
  const std::u16string dir = kDriverDir + u"\\3\\";
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  Bytes buf(needed);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buf.data(), needed, &needed));
  auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  EXPECT_EQ(d->cVersion, 3u);
  EXPECT_EQ(std::u16string(d->pName), u"QV Test Driver");
  EXPECT_EQ(std::u16string(d->pEnvironment), kEnv);
  EXPECT_EQ(std::u16string(d->pDriverPath), dir + u"qvgr.dll");
  EXPECT_EQ(std::u16string(d->pConfigFile), dir + u"qvui.dll");
  EXPECT_EQ(std::u16string(d->pDataFile), dir + u"qvtest.gpd");
  EXPECT_EQ(std::u16string(d->pHelpFile), dir + u"qvtest.hlp");
  EXPECT_EQ(std::u16string(d->pMonitorName), u"QV Monitor");
  EXPECT_EQ(d->pDefaultDataType, nullptr);
  std::u16string deps0 = dir + u"qvres.dll", deps1 = dir + u"qvtest.ini";
  // The length is given explicitly because the list contains NULs and would otherwise end after
  // its first entry. The 3 stands for one terminator per path and the empty string that closes the
  // list.
  std::u16string multi(d->pDependentFiles, deps0.size() + deps1.size() + 3);
  EXPECT_EQ(multi, deps0 + u'\0' + deps1 + u'\0' + u'\0');
  // Only fields that are set count towards the size. driver.ini names no default data type, so
  // that pointer is NULL and has no term here.
  EXPECT_EQ(needed, sizeof(DRIVER_INFO_3W) + Sz(u"QV Test Driver") + Sz(kEnv) + Sz(dir + u"qvgr.dll") +
                        Sz(dir + u"qvtest.gpd") + Sz(dir + u"qvui.dll") + Sz(dir + u"qvtest.hlp") + multi.size() * 2 +
                        Sz(u"QV Monitor"));

  std::u16string env = kEnv;
  ASSERT_FALSE(GetPrinterDriverW(h, env.data(), 1, nullptr, 0, &needed));
  EXPECT_EQ(needed, sizeof(DRIVER_INFO_1W) + Sz(u"QV Test Driver"));
  ASSERT_FALSE(GetPrinterDriverW(h, env.data(), 2, nullptr, 0, &needed));
  buf.assign(needed, 0);
  ASSERT_TRUE(GetPrinterDriverW(h, env.data(), 2, buf.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_2W*>(buf.data())->pConfigFile), dir + u"qvui.dll");
  // Not installed for the other environment.
  std::u16string other = sizeof(void*) == 4 ? u"Windows x64" : u"Windows NT x86";
  // The other environment is picked by pointer size, so that both builds ask for the one the
  // driver was not installed for.
  EXPECT_FALSE(GetPrinterDriverW(h, other.data(), 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));

  char16_t path[MAX_PATH];
  // Null server and environment mean this machine and its own environment. The result is a bare
  // string, not a record, and it lacks the version folder.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(path), sizeof path, &needed));
  EXPECT_EQ(std::u16string(path), kDriverDir);
  EXPECT_EQ(needed, Sz(kDriverDir));
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(path), 4, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// The driver's files and the printer's record asked again after the printer
// moved to another driver or place, or after the driver itself was
// rewritten, are the new ones.
TEST_F(SpoolerTest, GetPrinterDriverSeesADriverChangedBetweenCalls) {
  Install(u"QV Printer");
  HANDLE h = Open(u"QV Printer");
  auto info = [&](DWORD level) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, level, nullptr, 0, &needed));
    Bytes buf(needed);
    EXPECT_TRUE(GetPrinterDriverW(h, nullptr, level, buf.data(), needed, &needed)) << GetLastError();
    return buf;
  };
  // The buffer from info() lives until the end of the full expression, so the string is copied out
  // before the buffer goes. Keeping the raw pointer would leave it dangling.
  auto dataFile = [&] { return std::u16string(reinterpret_cast<DRIVER_INFO_3W*>(info(3).data())->pDataFile); };
  const std::u16string dir = kDriverDir + u"\\3\\";
  ASSERT_EQ(dataFile(), dir + u"qvtest.gpd");

  // Overwrites the description in the same source folder, so the next install registers a second
  // driver. Its two DLLs are still there from SetUp; only the new data file has to be added.
  Stand::WriteFile(src_ + "/driver.ini",
                   "[Driver]\nName=QV Other Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\nDataFile=qvother.gpd\n");
  Stand::WriteFile(src_ + "/qvother.gpd", "other");
  Install(u"QV Other");
  std::u16string other = u"QV Other Driver";
  PRINTER_INFO_2W i{};
  // The first printer is moved to the second driver with all strings but this one NULL, which is
  // why its location still reads "Room 1" in the description below.
  i.pDriverName = other.data();
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&i), 0)) << GetLastError();
  EXPECT_EQ(dataFile(), dir + u"qvother.gpd");
  EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_1W*>(info(1).data())->pName), other);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(GetPrinter(h, 2).data())->pDriverName), other);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_1W*>(GetPrinter(h, 1).data())->pDescription),
            u"QV Printer,QV Other Driver,Room 1");
  std::u16string room = u"Room 2";
  PRINTER_INFO_2W moved{};
  moved.pLocation = room.data();
  ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&moved), 0)) << GetLastError();
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(GetPrinter(h, 2).data())->pLocation), room);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_1W*>(GetPrinter(h, 1).data())->pDescription),
            u"QV Printer,QV Other Driver,Room 2");

  // The driver's own record rewritten in place.
  const std::u16string key =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + kEnv + u"\\Drivers\\Version-3\\" + other;
  const char16_t renamed[] = u"renamed.gpd";
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &k), 0);
  // The registry holds just the file name; the driver's directory is put in front when the call
  // answers, as the expected path shows.
  ASSERT_EQ(RegSetValueExW(k, u"Data File", 0, REG_SZ, reinterpret_cast<const BYTE*>(renamed), sizeof renamed), 0);
  RegCloseKey(k);
  EXPECT_EQ(dataFile(), dir + u"renamed.gpd");

  // A driver whose record is gone is unknown again.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()), 0);
  DWORD needed = 0;
  // The printer still names this driver, but the lookup must fail because the driver's record is
  // gone, even though the same handle had it answered shortly before.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

TEST_F(SpoolerTest, InstallRefusesIncompleteDriverFolders) {
  Stand::PrinterInstall p;
  p.name = u"QV Printer";
  p.driverFolder = Machine() + "/no-such-folder";
  EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The missing file is one from DependentFiles, so those are required just as the driver's main
  // files are.
  std::filesystem::remove(src_ + "/qvres.dll");
  p.driverFolder = src_;
  EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // File names must be bare names. The list no longer mentions the removed qvres.dll and qvui.dll
  // still exists, so the folder part in the Driver entry is what makes the data invalid.
  Stand::WriteFile(src_ + "/driver.ini", "[Driver]\nName=X\nDriver=../evil.dll\nConfigFile=qvui.dll\n");
  EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_INVALID_DATA));
  Stand::WriteFile(src_ + "/driver.ini", "[Driver]\nName=X\n");
  EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_INVALID_DATA));
  // A comma is not allowed in a printer name; the spooler itself uses it as a separator in
  // descriptions and ",XcvPort" names. driver.ini is still incomplete here, so getting the name
  // error shows that the name is judged first.
  p.name = u"Bad,Name";
  EXPECT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  HANDLE h;
  std::u16string name = u"QV Printer";
  // After five refused installs no printer may be left behind under the name that most of them
  // used.
  EXPECT_FALSE(OpenPrinterW(name.data(), &h, nullptr));
}

}  // namespace

namespace {

// What the spooler answers about printer "QV Printer" on a handle: one of
// its printer data values, its record at levels 1, 2 and 4, and its
// driver's record; an error where a call fails.
std::string SpoolerView(HANDLE h) {
  std::string out;
  DWORD type = 0, needed = 0;
  BYTE data[256] = {};
  DWORD e = GetPrinterDataExW(h, u"PrinterDriverData", u"Kept", &type, data, sizeof data, &needed);
  out += "data " + std::to_string(e);
  if (!e) out += " " + std::to_string(type) + " " + std::string(reinterpret_cast<char*>(data), needed);
  // None of the cases writes this value, so the line records how a missing value is answered and
  // would show if that answer changed.
  e = GetPrinterDataExW(h, u"PrinterDriverData", u"Absent", &type, data, sizeof data, &needed);
  out += "\nabsent " + std::to_string(e) + "\n";
  // Does the two calls, size and then data, and returns an empty buffer on failure. The extra byte
  // keeps a successful result from ever being empty. Nothing may be called between a failed fetch
  // and the GetLastError that reports it.
  auto fetch = [&](auto call, DWORD level) {
    DWORD size = 0;
    call(level, nullptr, 0, &size);
    Bytes buf(size + 1);
    if (!call(level, buf.data(), size, &size)) return Bytes();
    return buf;
  };
  auto printer = [&](DWORD level, BYTE* p, DWORD n, DWORD* need) { return GetPrinterW(h, level, p, n, need); };
  auto driver = [&](DWORD level, BYTE* p, DWORD n, DWORD* need) {
    return GetPrinterDriverW(h, nullptr, level, p, n, need);
  };
  // NULL becomes "(none)", so the view tells a missing string from an empty one.
  auto text = [](const char16_t* s) { return s ? Stand::ToUtf8(s) : std::string("(none)"); };
  Bytes b = fetch(printer, 2);
  if (b.empty()) {
    out += "printer 2 fails " + std::to_string(GetLastError()) + "\n";
  } else {
    auto* i = reinterpret_cast<PRINTER_INFO_2W*>(b.data());
    out += "printer " + text(i->pPrinterName) + "|" + text(i->pDriverName) + "|" + text(i->pLocation) + "|" +
           text(i->pComment) + "|" + std::to_string(i->Attributes) + "\n";
  }
  b = fetch(printer, 1);
  out += b.empty() ? "printer 1 fails\n" : "printer 1 " + text(reinterpret_cast<PRINTER_INFO_1W*>(b.data())->pDescription) + "\n";
  b = fetch(printer, 4);
  out += b.empty() ? "printer 4 fails\n"
                   : "printer 4 " + std::to_string(reinterpret_cast<PRINTER_INFO_4W*>(b.data())->Attributes) + "\n";
  b = fetch(driver, 3);
  if (b.empty()) {
    out += "driver fails " + std::to_string(GetLastError()) + "\n";
  } else {
    auto* d = reinterpret_cast<DRIVER_INFO_3W*>(b.data());
    out += "driver " + text(d->pName) + "|" + text(d->pDataFile) + "|" + text(d->pMonitorName) + "\n";
  }
  b = fetch(driver, 1);
  out += b.empty() ? "driver 1 fails\n" : "driver 1 " + text(reinterpret_cast<DRIVER_INFO_1W*>(b.data())->pName) + "\n";
  return out;
}

// Sets a value below HKEY_LOCAL_MACHINE straight through the registry.
void SetMachineValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  // Opens the key and doesn't create it, so a mistyped path fails here and can't leave a stray key
  // behind. The assertion ends only this helper, not the case that called it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &k), ERROR_SUCCESS) << Stand::ToUtf8(key);
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(k);
}

void SetMachineText(const std::u16string& key, const char16_t* name, const std::u16string& v) {
  // The size counts bytes with the terminator: "Room 7" is stored as 14.
  SetMachineValue(key, name, REG_SZ, v.c_str(), static_cast<DWORD>((v.size() + 1) * 2));
}

void UserWrite(DWORD v) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvUserBetween", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Reads the per-user value (the registry then knows again what the file holds).
void UserRead() {
  HKEY k = nullptr;
  // A missing key is fine and ends the call quietly. The value read is dropped; the access itself
  // is the purpose.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QvUserBetween", 0, KEY_READ, &k)) return;
  DWORD v = 0, size = 4;
  RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
}

}  // namespace

// The printer's keys changed through the registry itself (not the spooler),
// in a scope or not, among per-user writes: after each case everything the
// spooler answers on a handle that read all of it before is what a fresh
// start answers, and (after a rollback) what it answered before.
TEST_F(SpoolerTest, PrinterKeysChangedThroughTheRegistryAreWhatTheSpoolerAnswers) {
  const std::u16string printer = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV Printer";
  const std::u16string data = printer + u"\\PrinterDriverData";
  const std::u16string driverKey =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + kEnv + u"\\Drivers\\Version-3\\QV Test Driver";
  std::u16string lowerPrinter = printer;
  // Lowers the ASCII capitals only, 'S' (0x53) to 's' (0x73), which is enough for this path. It
  // should name the same key, since registry paths ignore case.
  for (auto& c : lowerPrinter) c = c >= u'A' && c <= u'Z' ? c + 32 : c;
  const DWORD two = 2, three = 3;
  // The handle of the case, and what the spooler answered on it before.
  HANDLE h = nullptr;
  std::string before;
  // The spooler reads inside the scope, and sees the scope's changes there.
  auto readInScope = [&] {
    // Usable only after the case has changed something SpoolerView shows; a per-user write alone
    // would leave the view equal to the earlier one and fail here. The second view checks that
    // answers kept inside the scope agree with the first.
    const std::string inside = SpoolerView(h);
    EXPECT_NE(inside, before);
    EXPECT_EQ(SpoolerView(h), inside);
  };
  // std::function is needed as these lambdas capture the paths and the handle. The flag undone
  // says that the view must end up as it was, be it through a rollback or because no printer key
  // was touched.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool undone;
  };
  const Case cases[] = {
      {"printer data set", [&] { SetMachineValue(data, u"Kept", REG_DWORD, &two, 4); }, false},
      {"printer data set with another type through a path in lower case",
       [&] { SetMachineText(lowerPrinter + u"\\printerdriverdata", u"KEPT", u"text"); }, false},
      {"a per-user write, then printer data set, then a per-user write",
       [&] {
         UserWrite(1);
         SetMachineValue(data, u"Kept", REG_DWORD, &three, 4);
         UserWrite(2);
       },
       false},
      {"per-user writes only", [&] { UserWrite(3), UserWrite(4); }, true},
      {"a value set below the printer's key in a scope rolled back, with no failing write",
       [&] {
         Stand::RegistryTransaction txn;
         SetMachineText(printer, u"Location", u"Room 7");
         UserWrite(6);
         readInScope();
       },
       true},
      {"the record's location, comment and attributes set",
       [&] {
         // The location shows up twice, in the level 2 record and in the level 1 description, so
         // both must be fresh. The printer's comment is stored in the value called "Description".
         SetMachineText(printer, u"Location", u"Room 9");
         SetMachineText(printer, u"Description", u"Other comment");
         const DWORD attributes = 0x40;
         SetMachineValue(printer, u"Attributes", REG_DWORD, &attributes, 4);
       },
       false},
      {"the driver's data file and monitor set", [&] {
         SetMachineText(driverKey, u"Data File", u"other.gpd");
         SetMachineText(driverKey, u"Monitor", u"Other Monitor");
       }, false},
      {"the printer data key deleted", [&] { ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, data.c_str()), 0); }, false},
      {"everything changed in a scope rolled back",
       [&] {
         Stand::RegistryTransaction txn;
         ASSERT_EQ(txn.Error(), ERROR_SUCCESS);
         UserWrite(5);
         SetMachineValue(data, u"Kept", REG_DWORD, &three, 4);
         SetMachineText(printer, u"Location", u"Room 8");
         SetMachineText(driverKey, u"Data File", u"scoped.gpd");
         readInScope();
         // Placed last in the scope, so that a write which changes nothing and returns an error
         // comes between the real changes and their rollback.
         EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"NoSuchValue"), ERROR_FILE_NOT_FOUND);  // a write that fails
       },
       true},
      {"the printer data key deleted and made again in a scope rolled back",
       [&] {
         Stand::RegistryTransaction txn;
         ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, data.c_str()), 0);
         HKEY k = nullptr;
         ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, data.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                   0);
         // The key returns with the same value name but another type and length. In the scope the
         // view's first line reads "data 0 3 xyz" (REG_BINARY is 3), and after the rollback the
         // number 1 must be back.
         ASSERT_EQ(RegSetValueExW(k, u"Kept", 0, REG_BINARY, reinterpret_cast<const BYTE*>("xyz"), 3), 0);
         RegCloseKey(k);
         readInScope();
       },
       true},
      {"the driver's key deleted in an inner scope rolled back, then printer data set in the outer one committed",
       [&] {
         // Two results are mixed: the inner scope ends first and restores the driver's key, then
         // the outer one commits the new data. Afterwards the driver must be known again and the
         // value must be 2, so the view differs from the earlier one in the data only.
         Stand::RegistryTransaction outer;
         {
           Stand::RegistryTransaction inner;
           ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, driverKey.c_str()), 0);
           readInScope();
         }
         SetMachineValue(data, u"Kept", REG_DWORD, &two, 4);
         ASSERT_EQ(outer.Commit(), ERROR_SUCCESS);
       },
       false},
      {"the printer's key deleted", [&] { ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, printer.c_str()), 0); }, false},
  };
  // Creates the per-user key before the first case, so UserRead finds something in each round.
  UserWrite(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install(u"QV Printer");
    h = Open(u"QV Printer");
    DWORD one = 1;
    ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Kept", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              0u);
    before = SpoolerView(h);
    // The view is taken twice so that later answers start from kept ones; without this the case
    // could pass simply because nothing had been read before.
    EXPECT_EQ(SpoolerView(h), before);
    c.change();
    // A per-user read stands between the change and the next view, so the spooler can't depend on
    // being the first to look at the registry after it.
    UserRead();
    const std::string after = SpoolerView(h);
    EXPECT_EQ(SpoolerView(h), after);
    // Both directions are checked. An undone case must match the old view exactly, and any other
    // must differ, which fails if the spooler goes on giving its old answers.
    if (c.undone)
      EXPECT_EQ(after, before);
    else
      EXPECT_NE(after, before);
    // A fresh start on the same folder: nothing kept by either.
    for (HANDLE o : open_) ClosePrinter(o);
    // The handles are closed and forgotten before the reset, so neither TearDown nor the next
    // round touches them again.
    open_.clear();
    Stand::ResetAll();
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE fresh = nullptr;
    std::u16string name = u"QV Printer";
    if (OpenPrinterW(name.data(), &fresh, &d)) {
      // The view on a handle that has read nothing yet serves as the reference: what the older
      // handle answered after the change must be the same text.
      EXPECT_EQ(SpoolerView(fresh), after);
      ClosePrinter(fresh);
    } else {
      // Reached when the printer can no longer be opened, as after its key was deleted. There is
      // no fresh view to compare then, so the old handle must itself have reported that the record
      // fails.
      EXPECT_NE(after.find("printer 2 fails"), std::string::npos) << after;
    }
    DeletePrinter(nullptr);
    // Each case starts from the printer as installed.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, printer.c_str());
  }
}
