/*
 * Runs the printer, driver, file and identity helpers against a printer that the fixture installs
 * and opens before each fixture test. Where the stored form matters, values are planted or read
 * back with direct spooler calls, so a mistake shared by a reader and its writer still shows. The
 * identity tests plant claims, delete the stored identity or start several makers at once, then
 * check which claim is adopted. The fixture keeps the handles and closes them, so a test that
 * opens another one hands it over.
 */
#include "util/PrinterUtil.h"

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

#if defined(__i386__)
// Expected driver paths are built on this; it ends in a backslash, so a file name is appended as
// it is. A 32-bit x86 build looks in another folder than the rest.
const std::u16string kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\";
#else
const std::u16string kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
#endif

// Installs one printer, "QV Util", and opens it with full access for the test body. The driver's
// files are written before the install, which takes them from that folder.
class PrinterUtilTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string src = Machine() + "/driver-source";
    // Two dependent files share an extension and differ in case: model.CFG stands before
    // second.cfg, so a lookup of ".cfg" shows both the listing order and the caseless comparison.
    Stand::WriteFile(src + "/driver.ini",
                     "[Driver]\nName=QV Util Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n"
                     "DependentFiles=qvres.dll, model.CFG, second.cfg, help.chm\n");
    // Each file holds its own name as its content, which fixes its size: "model.CFG" is 9 bytes,
    // the number FileTests expects.
    for (const char* f : {"qvgr.dll", "qvui.dll", "qvres.dll", "model.CFG", "second.cfg", "help.chm"})
      Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Util";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    printer_ = Open();
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    // Closes the handles before the base class takes down the machine they belong to.
    for (HANDLE h : open_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // Every successful call gives a handle of its own and records it for TearDown, so callers must
  // not close it. On failure it answers null and records nothing.
  HANDLE Open() {
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    std::u16string name = u"QV Util";
    if (!OpenPrinterW(name.data(), &h, &d)) return nullptr;
    open_.push_back(h);
    return h;
  }
  // Takes the whole key, "PrinterDriverData" included, where the helpers add that part themselves.
  // The size is in bytes and is passed on as given, so a value can be stored without its NUL or
  // with data after one.
  DWORD SetRaw(const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD size) {
    return SetPrinterDataExW(printer_, key, name, type, static_cast<LPBYTE>(const_cast<void*>(data)), size);
  }
  // Asks for the size with no buffer, then reads exactly that many bytes. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  std::vector<BYTE> GetRaw(const char16_t* key, const char16_t* name, DWORD* type) {
    DWORD needed = 0;
    GetPrinterDataExW(printer_, key, name, type, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    EXPECT_EQ(GetPrinterDataExW(printer_, key, name, type, bytes.data(), needed, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    return bytes;
  }

  // Also held in open_, which is what gets it closed.
  HANDLE printer_ = nullptr;
  std::vector<HANDLE> open_;
};

TEST(HasExtensionTest, ComparesTheLastDotPartWithoutCase) {
  // In "C:\drv.d\model" the last dot lies in the folder's name, so the part compared is ".d\model"
  // and no extension matches.
  struct Case {
    const char16_t* path;
    const char16_t* ext;
    bool expected;
  } cases[] = {
      {u"C:\\drv\\model.CFG", u".cfg", true},  {u"C:\\drv.d\\model", u".cfg", false},
      {u"C:\\drv\\model", u".cfg", false},     {u"C:\\drv\\model.cfgx", u".cfg", false},
      {u"model.tar.cfg", u".CFG", true},       {u"C:\\drv\\model.dxdm", u".dxd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasExtension(c.path, c.ext), c.expected) << Stand::ToUtf8(c.path);
}

TEST_F(PrinterUtilTest, DependentFileIsTheFirstMatchAsListed) {
  EXPECT_EQ(GetDependentFileByExtension(printer_, u".cfg"), kDriverDir + u"model.CFG");
  EXPECT_EQ(GetDependentFileByExtension(printer_, u".CHM"), kDriverDir + u"help.chm");
  EXPECT_EQ(GetDependentFileByExtension(printer_, u".dxdm"), u"");
  // With a null handle no driver information is loaded, and the helpers answer an empty text.
  EXPECT_EQ(GetDependentFileByExtension(nullptr, u".cfg"), u"");
  EXPECT_EQ(GetDriverName(printer_), u"QV Util Driver");
  EXPECT_EQ(GetDriverName(nullptr), u"");
}

TEST_F(PrinterUtilTest, FileTests) {
  std::u16string cfg = kDriverDir + u"model.CFG";
  WIN32_FIND_DATAW found{};
  EXPECT_TRUE(FileExists(cfg.c_str(), &found));
  EXPECT_EQ(std::u16string(found.cFileName), u"model.CFG");
  EXPECT_EQ(GetFileSizeByName(cfg.c_str()), 9u);
  EXPECT_EQ(GetFileSizeByName((kDriverDir + u"MODEL.cfg").c_str()), 9u);
  EXPECT_EQ(GetFileSizeByName((kDriverDir + u"model.C?G").c_str()), 9u);  // a pattern finds its first match
  // The wildcard sends the path to the search instead of the attribute query, and the size is that
  // of the first file found.
  EXPECT_EQ(GetFileSizeByName((kDriverDir + u"mod*").c_str()), 9u);
  EXPECT_EQ(GetFileSizeByName((kDriverDir + u"nomatch*").c_str()), 0u);
  EXPECT_EQ(GetFileSizeByName(nullptr), 0u);
  // A folder's size is what a search for it tells.
  for (const std::u16string folder : {kDriverDir.substr(0, kDriverDir.size() - 1), kDriverDir}) {
    WIN32_FIND_DATAW entry{};
    // The expected size comes from the same search, since a folder's entry has no fixed size to
    // write here. The second path ends in a backslash; if the search finds nothing for it, 0 is
    // expected.
    EXPECT_EQ(GetFileSizeByName(folder.c_str()), FileExists(folder.c_str(), &entry) ? entry.nFileSizeLow : 0u);
  }
  EXPECT_FALSE(FileExists(u"C:\\nowhere.txt", &found));
  EXPECT_EQ(GetFileSizeByName(u"C:\\nowhere.txt"), 0u);

  EXPECT_FALSE(IsRegularFilePath(u""));
  EXPECT_FALSE(IsRegularFilePath(u"\\\\.\\pipe\\spool"));
  EXPECT_FALSE(IsRegularFilePath(u"\\\\.\\PIPE\\x"));
  // Seven characters against the nine of the pipe prefix: the length test settles it before any
  // comparison.
  EXPECT_TRUE(IsRegularFilePath(u"\\\\.\\pip"));
  EXPECT_TRUE(IsRegularFilePath(u"C:\\Users\\a.tmp"));
}

TEST_F(PrinterUtilTest, StringReaderRules) {
  std::u16string out = u"untouched";
  // 14 bytes are the six characters and their NUL. The reader accepts REG_SZ only, and it assigns
  // the output only on success, so the earlier text stays.
  SetRaw(u"PrinterDriverData", u"Expand", REG_EXPAND_SZ, u"%TEMP%", 14);
  EXPECT_FALSE(GetPrinterDataString(printer_, u"", u"Expand", out));
  EXPECT_EQ(out, u"untouched");
  EXPECT_FALSE(GetPrinterDataString(printer_, u"", u"Missing", out));
  EXPECT_EQ(out, u"untouched");

  // Six bytes are three characters with no NUL. The reader takes its length from the stored size,
  // so it neither needs the terminator nor runs past the data.
  SetRaw(u"PrinterDriverData", u"NoNul", REG_SZ, u"abc", 6);
  ASSERT_TRUE(GetPrinterDataString(printer_, u"", u"NoNul", out));
  EXPECT_EQ(out, u"abc");
  // Ten bytes hold five units, "ab", a NUL and "cd"; the text ends at the first NUL.
  SetRaw(u"PrinterDriverData\\Sub", u"Inner", REG_SZ, u"ab\0cd", 10);
  ASSERT_TRUE(GetPrinterDataString(printer_, u"Sub", u"Inner", out));
  EXPECT_EQ(out, u"ab");

  ASSERT_TRUE(SetPrinterDataString(printer_, u"Sub", u"Text", u"h\u00e9llo"));
  DWORD type = 0;
  // Five characters and the NUL, two bytes each.
  EXPECT_EQ(GetRaw(u"PrinterDriverData\\Sub", u"Text", &type).size(), 12u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  ASSERT_TRUE(GetPrinterDataString(printer_, u"Sub", u"Text", out));
  EXPECT_EQ(out, u"h\u00e9llo");

  // Around and past the size the first request reads.
  for (size_t length : {127u, 128u, 700u}) {
    // With its NUL, 127 characters take 256 bytes and just fill the first request's buffer; 128
    // take 258 and need a second request, as do 700 with 1402.
    const std::u16string text(length, u'w');
    ASSERT_TRUE(SetPrinterDataString(printer_, u"", u"Long", text));
    ASSERT_TRUE(GetPrinterDataString(printer_, u"", u"Long", out)) << length;
    EXPECT_EQ(out, text) << length;
  }
}

TEST_F(PrinterUtilTest, StringListsStoreExactBytes) {
  // The old entry shows that the reader empties the list before it fills it.
  std::vector<std::u16string> list = {u"stale"};
  ASSERT_TRUE(SetPrinterDataStringList(printer_, u"", u"Empty", {}));
  DWORD type = 0;
  std::vector<BYTE> bytes = GetRaw(u"PrinterDriverData", u"Empty", &type);
  // An empty list is stored as one NUL, not two.
  EXPECT_EQ(bytes, (std::vector<BYTE>{0, 0}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"", u"Empty", list));
  EXPECT_TRUE(list.empty());

  ASSERT_TRUE(SetPrinterDataStringList(printer_, u"L", u"Two", {u"a", u"bc"}));
  bytes = GetRaw(u"PrinterDriverData\\L", u"Two", &type);
  // Six units: "a", NUL, "b", "c", NUL, and the NUL that ends the list.
  EXPECT_EQ(bytes, (std::vector<BYTE>{'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}));
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"L", u"Two", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"bc"}));

  // Stops at the first empty string; a last string without NUL still counts.
  SetRaw(u"PrinterDriverData", u"Odd", REG_MULTI_SZ, u"x\0\0y\0", 10);
  // The stored units are x, NUL, NUL, y, NUL. The second string starts on a NUL, which ends the
  // list, so "y" is not reached.
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"", u"Odd", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"x"}));
  SetRaw(u"PrinterDriverData", u"Cut", REG_MULTI_SZ, u"x\0yz", 8);
  ASSERT_TRUE(GetPrinterDataStringList(printer_, u"", u"Cut", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"x", u"yz"}));

  SetRaw(u"PrinterDriverData", u"Plain", REG_SZ, u"x", 4);
  // Unlike the string reader, this one clears its output even when the type is wrong, so the
  // entries of the previous read are gone.
  EXPECT_FALSE(GetPrinterDataStringList(printer_, u"", u"Plain", list));
  EXPECT_TRUE(list.empty());
}

TEST_F(PrinterUtilTest, DwordBinaryAndRaw) {
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"Count", 0x12345678));
  DWORD value = 0;
  ASSERT_TRUE(GetPrinterDataDword(printer_, u"", u"Count", value));
  EXPECT_EQ(value, 0x12345678u);
  value = 7;
  EXPECT_FALSE(GetPrinterDataDword(printer_, u"", u"Nothing", value));
  EXPECT_EQ(value, 7u);

  std::vector<BYTE> blob = {1, 2, 3, 0, 255};
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"B", u"Blob", blob));
  std::vector<BYTE> back = {9};
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"B", u"Blob", back));
  EXPECT_EQ(back, blob);
  back = {9};
  EXPECT_FALSE(GetPrinterDataBinary(printer_, u"", u"Count", back));  // a DWORD is no binary
  EXPECT_TRUE(back.empty());
  // 3000 bytes exceed the first request's 256, so the value is fetched by a second one. The
  // changing pattern would show a cut or zeroed tail.
  std::vector<BYTE> large(3000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7);
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"B", u"Large", large));
  ASSERT_TRUE(GetPrinterDataBinary(printer_, u"B", u"Large", back));
  EXPECT_EQ(back, large);
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"B", u"None", {}));
  // Writing zero bytes succeeds, but the reader treats an empty value like a missing one.
  EXPECT_FALSE(GetPrinterDataBinary(printer_, u"B", u"None", back));

  DWORD size = 0;
  // This reader takes no subkey and accepts any type, so the DWORD comes back as its four bytes,
  // lowest first. The buffer belongs to the caller.
  BYTE* raw = GetPrinterDataRaw(printer_, u"Count", &size);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(raw[0], 0x78);
  HeapFree(GetProcessHeap(), 0, raw);
  EXPECT_EQ(GetPrinterDataRaw(printer_, u"Missing", &size), nullptr);
  // The size held 4 from the read before; a failed read resets it to 0.
  EXPECT_EQ(size, 0u);
}

// The whole text must match: the driver name from driver.ini, a colon and a lowercase UUID. It is
// converted first because std::regex works on char.
bool LooksLikeId(const std::u16string& id) {
  static const std::regex form("QV Util Driver:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(Stand::ToUtf8(id), form);
}

TEST_F(PrinterUtilTest, PrinterIdIsMadeOnceAndKept) {
  std::u16string first, second;
  ASSERT_TRUE(GetOrCreatePrinterId(printer_, &first));
  EXPECT_TRUE(LooksLikeId(first)) << Stand::ToUtf8(first);
  std::u16string stored;
  ASSERT_TRUE(GetPrinterDataString(printer_, u"", u"PRNID", stored));
  EXPECT_EQ(stored, first);
  ASSERT_TRUE(GetOrCreatePrinterId(printer_, &second));
  EXPECT_EQ(second, first);
  EXPECT_TRUE(GetOrCreatePrinterId(printer_, nullptr));

  // A stored identity is returned as it stands, without a look at its form or at the claims, so
  // the claim left by the first call does not bring the old one back.
  ASSERT_TRUE(SetPrinterId(printer_, u"Other:1"));
  ASSERT_TRUE(GetOrCreatePrinterId(printer_, &second));
  EXPECT_EQ(second, u"Other:1");
}

TEST_F(PrinterUtilTest, ReadOnlyPrinterDataMakesNoId) {
  Stand::SetPrinterDataReadOnly(true);
  std::u16string id = u"before";
  EXPECT_FALSE(GetOrCreatePrinterId(printer_, &id));
  EXPECT_EQ(id, u"before");
  // The checks above do not leave the test when they fail, so writing is switched on again either
  // way.
  Stand::SetPrinterDataReadOnly(false);
  std::u16string stored;
  EXPECT_FALSE(GetPrinterDataString(printer_, u"", u"PRNID", stored));
}

// Another process that has stored its claim but not yet the identity: the
// late maker adopts that claim instead of storing one of its own.
TEST_F(PrinterUtilTest, MakerAdoptsAnEarlierClaim) {
  const char16_t earlier[] = u"QV Util Driver:00000000-1111-2222-3333-444444444444";
  // The claim's name is a bare UUID without a stamp. Such a name is ordered as if it began with
  // sixteen zeros.
  ASSERT_EQ(SetRaw(u"PrinterDriverData\\PRNIDClaims", u"00000000-1111-2222-3333-444444444444", REG_SZ, earlier,
                   sizeof earlier),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::u16string id;
  // The call still records a claim of its own, but under a current stamp, which sorts after the
  // zeros; the planted claim is therefore adopted and stored as the identity.
  ASSERT_TRUE(GetOrCreatePrinterId(printer_, &id));
  EXPECT_EQ(id, earlier);
  std::u16string stored;
  ASSERT_TRUE(GetPrinterDataString(printer_, u"", u"PRNID", stored));
  EXPECT_EQ(stored, earlier);
}

// The spooler promises no listing order: the earliest claim is found by the
// stamp in its name, however the claims are listed.
TEST_F(PrinterUtilTest, TheEarliestClaimWinsInAnyListingOrder) {
  Stand::SetPrinterDataEnumReversed(true);
  std::u16string first;
  ASSERT_TRUE(GetOrCreatePrinterId(printer_, &first));
  // Makers that find no identity (it was lost) claim again; every one of
  // them still finds the first claim, now listed last.
  for (int i = 0; i < 3; ++i) {
    // Only the identity goes; the claims live under their own subkey and stay.
    ASSERT_EQ(DeletePrinterDataExW(printer_, u"PrinterDriverData", u"PRNID"), static_cast<DWORD>(ERROR_SUCCESS));
    std::u16string again;
    ASSERT_TRUE(GetOrCreatePrinterId(printer_, &again));
    // Each new claim is stamped at least one above the latest stored, so it sorts after the first
    // even if the clock has not moved.
    EXPECT_EQ(again, first) << i;
  }
  DWORD bytes = 0, count = 0;
  EnumPrinterDataExW(printer_, u"PrinterDriverData\\PRNIDClaims", nullptr, 0, &bytes, &count);
  std::vector<BYTE> buffer(bytes);
  ASSERT_EQ(EnumPrinterDataExW(printer_, u"PrinterDriverData\\PRNIDClaims", buffer.data(), bytes, &bytes, &count), 0u);
  // One claim from the first call and one from each of the three rounds.
  EXPECT_EQ(count, 4u);
}

// Claims stored by earlier makers: the smaller stamp wins, not the smaller
// UUID nor the place in the listing; an unstamped claim counts as earliest.
TEST_F(PrinterUtilTest, ClaimsOrderByTheirStamp) {
  // The UUIDs run against the stamps: the claim with the smaller stamp has the larger UUID, so
  // ordering by UUID would choose the wrong one.
  const char16_t early[] = u"QV Util Driver:ffffffff-1111-2222-3333-444444444444";
  const char16_t late[] = u"QV Util Driver:00000000-1111-2222-3333-444444444444";
  const char16_t old[] = u"QV Util Driver:77777777-1111-2222-3333-444444444444";
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    Stand::SetPrinterDataEnumReversed(reversed);
    // Clears what the previous round left, the identity and the unstamped claim, which would
    // otherwise win at once. In the first round there is nothing to delete, so the results are not
    // checked.
    DeletePrinterDataExW(printer_, u"PrinterDriverData", u"PRNID");
    DeletePrinterDataExW(printer_, u"PrinterDriverData\\PRNIDClaims", u"77777777-1111-2222-3333-444444444444");
    ASSERT_EQ(SetRaw(u"PrinterDriverData\\PRNIDClaims", u"0000000000000100-ffffffff-1111-2222-3333-444444444444", REG_SZ,
                     early, sizeof early),
              0u);
    ASSERT_EQ(SetRaw(u"PrinterDriverData\\PRNIDClaims", u"0000000000000200-00000000-1111-2222-3333-444444444444", REG_SZ,
                     late, sizeof late),
              0u);
    std::u16string id;
    ASSERT_TRUE(GetOrCreatePrinterId(printer_, &id));
    // Stamp 0x100 comes before 0x200, and the call's own claim is stamped 0x201 or later.
    EXPECT_EQ(id, early);
    DeletePrinterDataExW(printer_, u"PrinterDriverData", u"PRNID");
    // Without a stamp this name is ordered under sixteen zeros, ahead of 0x100, so it wins
    // although it was stored last.
    ASSERT_EQ(SetRaw(u"PrinterDriverData\\PRNIDClaims", u"77777777-1111-2222-3333-444444444444", REG_SZ, old, sizeof old),
              0u);
    ASSERT_TRUE(GetOrCreatePrinterId(printer_, &id));
    EXPECT_EQ(id, old);
  }
}

TEST_F(PrinterUtilTest, ConcurrentMakersAgreeOnOneId) {
  constexpr int kThreads = 8;
  std::vector<HANDLE> handles;
  for (int i = 0; i < kThreads; ++i) {
    // One handle for each thread, as separate callers would have.
    handles.push_back(Open());
    ASSERT_NE(handles.back(), nullptr);
  }
  std::vector<std::u16string> ids(kThreads);
  // Ints rather than bools: vector<bool> packs its elements into shared words, which threads may
  // not write at the same time.
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { ok[i] = GetOrCreatePrinterId(handles[i], &ids[i]); });
  for (auto& t : threads) t.join();
  std::set<std::u16string> distinct(ids.begin(), ids.end());
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(ok[i]);
  // Would also hold if every call had failed and left its text empty, so the success checks above
  // are needed with it.
  EXPECT_EQ(distinct.size(), 1u);
  std::u16string stored;
  ASSERT_TRUE(GetPrinterDataString(printer_, u"", u"PRNID", stored));
  EXPECT_EQ(stored, ids[0]);
}

TEST_F(PrinterUtilTest, PrinterNameIsWholeAtTheLongestNameAPrinterMayHave) {
  EXPECT_EQ(GetPrinterName(printer_), u"QV Util");
  // With its NUL the name takes 442 bytes, within the 520 that GetPrinterName's first buffer
  // leaves for text.
  const std::u16string longest(220, u'n');
  Stand::PrinterInstall p;
  p.name = longest;
  p.driverFolder = Machine() + "/driver-source";
  ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
  // Access to use the printer is all that is asked for; this handle only reads the name.
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  std::u16string name = longest;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &d));
  open_.push_back(h);
  EXPECT_EQ(GetPrinterName(h), longest);
  EXPECT_EQ(GetPrinterName(nullptr), u"");
}

TEST_F(PrinterUtilTest, PrinterInfoHolderRefreshes) {
  PrinterInfoHolder holder;
  holder.printer = printer_;
  holder.level = 2;
  ASSERT_TRUE(RefreshPrinterInfo(holder));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(holder.info)->pPrinterName), u"QV Util");
  ASSERT_TRUE(RefreshPrinterInfo(holder));  // the old buffer is released
  // The old buffer is released before the new request, so a failed refresh leaves the holder empty
  // rather than with stale data.
  holder.level = 77;
  EXPECT_FALSE(RefreshPrinterInfo(holder));
  EXPECT_EQ(holder.info, nullptr);
}

TEST_F(PrinterUtilTest, JobInfoHolderRefreshes) {
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Page 1"), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(id, 0u);
  JobInfoHolder holder;
  holder.printer = printer_;
  holder.jobId = id;
  holder.level = 1;
  ASSERT_TRUE(RefreshJobInfo(holder));
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(holder.info)->Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
  ASSERT_TRUE(EndDocPrinter(printer_));
  // The level decides the structure in the buffer, so the cast below must change with it.
  holder.level = 2;
  ASSERT_TRUE(RefreshJobInfo(holder));  // the old buffer is released, the new one is current
  auto* info = reinterpret_cast<JOB_INFO_2W*>(holder.info);
  EXPECT_EQ(info->JobId, id);
  EXPECT_EQ(std::u16string(info->pDocument), u"Page 1");
  EXPECT_EQ(info->Status, static_cast<DWORD>(JOB_STATUS_PRINTING));

  ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(RefreshJobInfo(holder));  // the job is gone
  EXPECT_EQ(holder.info, nullptr);
  // A new job, so that the refusal comes from the level and not from a missing job.
  holder.jobId = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  holder.level = 3;
  EXPECT_FALSE(RefreshJobInfo(holder));
  EXPECT_EQ(holder.info, nullptr);
  // Ends the document just started before TearDown closes the handle.
  AbortPrinter(printer_);
}

}  // namespace
