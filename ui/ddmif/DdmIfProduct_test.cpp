// The session over the product's own services: the sample printer's device
// mode as the host-based core makes it with the loaded plug-in, the real
// manager, description, stores and document-property file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "DdmIf.h"
#include "DdmIfServices.h"
#include "devmode/PrivateDevmode.h"
#include "model/IDeviceModelMgr.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/DocPropFile.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"


namespace {

using namespace Qvpf;

// The two device-mode settings the interface names, as a model declares them.
const char* const kSessionFeatures =
    "\n*Feature: DocPropFileName\n{\n    *OEMDataType: OEMDM_MUST\n    *InputType: Text\n"
    "    *DataType: STR(260)\n    *MaxLength: 259\n    *DMOrder: 20\n    *DefaultOption: \"\"\n}\n"
    "*Feature: PrinterPreference\n{\n    *OEMDataType: OEMDM_MUST\n    *InputType: PickOne\n"
    "    *DataType: DWORD\n    *DMOrder: 21\n    *DefaultOption: False\n    *Option: False\n    {\n    }\n"
    "    *Option: True\n    {\n    }\n}\n";

// Installs the sample printer on a test machine and drives a session through the public entries
// with raw request blocks. devmode_ keeps the printer's defaults for comparison, and session_
// stays null until the first Send.
class DdmIfProductTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The services are one table for the whole process, so replacements left by an earlier test
    // would otherwise be used here.
    ResetDdmIfServices();
    const std::string folder = Machine() + "/driver";
    std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, folder);
    // The two features are appended to the copy in the machine's folder, so the sample's own files
    // stay unchanged.
    Stand::WriteFile(folder + "/qvsample.dxds", Stand::ReadFile(folder + "/qvsample.dxds") + kSessionFeatures);
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    std::u16string name = p.name;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all));
    std::u16string id;
    ASSERT_TRUE(GetOrCreatePrinterId(printer_, &id));
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, folder + "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD err = 0;
    plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &err);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << err;
    ASSERT_EQ(core_->DefaultDevmode(&devmode_), S_OK);
    // Level 8 holds the printer's own defaults. A user session reaches them through level 2 when
    // the user has none of their own.
    PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(devmode_.data())};
    ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&info), 0));
  }
  void TearDown() override {
    // The session holds the printer handle and the core's helper without owning them, so it must
    // go before the core is destroyed and the handle is closed.
    if (session_) {
      DdmIf_Close(session_);
      DdmIf_Free(session_);
    }
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Builds the 16-byte header followed by the payload: the result at offset 0, class at 4, code at
  // 6, param at 8, size at 12 and payload from 16. A read of 8 bytes thus makes a block of 24.
  std::vector<BYTE> Block(WORD cls, WORD code, DWORD param, DWORD size) {
    std::vector<BYTE> b(16 + size, 0);
    std::memcpy(b.data() + 4, &cls, 2);
    std::memcpy(b.data() + 6, &code, 2);
    std::memcpy(b.data() + 8, &param, 4);
    std::memcpy(b.data() + 12, &size, 4);
    return b;
  }
  static LONG Result(const std::vector<BYTE>& b) {
    LONG r;
    std::memcpy(&r, b.data(), 4);
    return r;
  }
  // A size request puts its answer into the same header field that gives the payload size in reads
  // and writes.
  static DWORD Size(const std::vector<BYTE>& b) {
    DWORD s;
    std::memcpy(&s, b.data() + 12, 4);
    return s;
  }
  // The first block sent has to be an open request, since it creates the session; later blocks are
  // dispatched to it. True means only that the request was taken, so callers also check Result.
  bool Send(std::vector<BYTE>& b) {
    DOCEVENT_ESCAPE e{kDdmIfEscape, static_cast<int>(b.size()), b.data()};
    if (!session_) {
      session_ = DdmIf_Open(printer_, core_->Helper(), &e);
      return session_ != nullptr;
    }
    return DdmIf_Dispatch(session_, core_->Helper(), &e, false);
  }

  // A manager over `devmode` as the session makes one.
  std::unique_ptr<IDeviceModelMgr> Manager(std::vector<BYTE>& devmode) {
    // The manager works directly on the caller's bytes: a value set through it lands in `devmode`,
    // which must therefore outlive the manager and keep its size. As in Begin, everything is set
    // before Init.
    const DdmIfServices& services = GetDdmIfServices();
    auto manager = services.makeManager();
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    manager->SetDeviceDescription(services.getDescription(printer_));
    manager->SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(core_->Helper()));
    manager->SetPublicDevmode(dm);
    manager->SetPrivateDevmode(LocatePrivateDevmode(dm, 0));
    manager->SetPrinter(printer_);
    EXPECT_EQ(manager->Init(0), S_OK);
    return manager;
  }
  // Takes the device mode by value, so reading through a new manager cannot change the caller's
  // bytes.
  std::vector<BYTE> StoredRecord(std::vector<BYTE> devmode) {
    // The filler makes bytes that GetValue leaves unwritten differ from the zeros of an expected
    // record.
    std::vector<BYTE> record(8283, 0xEE);
    DWORD size = static_cast<DWORD>(record.size());
    EXPECT_EQ(Manager(devmode)->GetValue("SpecialPagesSummary", record.data(), &size), S_OK);
    return record;
  }
  std::vector<BYTE> UserDevmode() {
    DWORD needed = 0;
    // This call has no buffer and serves only to learn the size needed.
    GetPrinterW(printer_, 9, nullptr, 0, &needed);
    std::vector<BYTE> nine(needed);
    if (!needed || !GetPrinterW(printer_, 9, nine.data(), needed, &needed)) return {};
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_9W*>(nine.data())->pDevMode;
    if (!dm) return {};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(dm);
    // pDevMode points into `nine`, which ends with this function, so the public and private parts
    // are copied out together.
    return std::vector<BYTE>(bytes, bytes + dm->dmSize + dm->dmDriverExtra);
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  std::vector<BYTE> devmode_;
  CDdmIfSession* session_ = nullptr;
};

TEST_F(DdmIfProductTest, ASessionReadsWritesAndCommitsThePrintersDefaults) {
  // A param of 0 opens a user session, so begin and commit work on level 9.
  auto open = Block(0, kDdmOpen, 0, 0);
  ASSERT_TRUE(Send(open));
  auto begin = Block(0, kDdmBegin, 0, 0);
  ASSERT_TRUE(Send(begin));
  ASSERT_EQ(Result(begin), kDdmOk);

  // The device mode is the printer's, byte for byte in size.
  auto dmSize = Block(1, 2, 0, 0);
  ASSERT_TRUE(Send(dmSize));
  EXPECT_EQ(Size(dmSize), devmode_.size());

  // Every item the catalogue registers travels in the record.
  auto size = Block(1, 1, 0, 0);
  ASSERT_TRUE(Send(size));
  ASSERT_EQ(Result(size), kDdmOk);
  ASSERT_GT(Size(size), 8u);
  auto all = Block(2, 1, 0, Size(size));
  ASSERT_TRUE(Send(all));
  ASSERT_EQ(Result(all), kDdmOk);
  WORD count = 0;
  // The record starts with a WORD holding the number of items.
  std::memcpy(&count, all.data() + 16, 2);
  EXPECT_GT(count, 0);
  // Writing the record back as it was read is accepted.
  auto write = Block(3, 1, 0, Size(size));
  std::memcpy(write.data() + 16, all.data() + 16, Size(size));
  ASSERT_TRUE(Send(write));
  EXPECT_EQ(Result(write), kDdmOk);

  // The document-property file: a registered "ddm" file the stores accept
  // write.
  auto read = Block(2, 2, 2, Size(dmSize));
  ASSERT_TRUE(Send(read));
  ASSERT_EQ(Result(read), kDdmOk);
  WCHAR folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  std::u16string file;
  {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((std::u16string(folder) + u"ddm*.tmp").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The find data holds only the file name, and GetTempPathW returns a folder that ends in a
    // backslash, so the two are simply joined.
    file = std::u16string(folder) + found.cFileName;
    FindClose(find);
  }
  std::u16string accepted;
  EXPECT_TRUE(AcceptDocPropFile(printer_, file, accepted));
  // The stores took it: a refused file would have made them one of their own.
  {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((std::u16string(folder) + u"qv*.tmp").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }

  auto commit = Block(0, kDdmCommit, 0, 0);
  ASSERT_TRUE(Send(commit));
  EXPECT_EQ(Result(commit), kDdmOk);
  DWORD needed = 0;
  // SetUp stored only level 8, so a device mode found at level 9 was put there by the commit.
  GetPrinterW(printer_, 9, nullptr, 0, &needed);
  std::vector<BYTE> nine(needed);
  ASSERT_TRUE(needed && GetPrinterW(printer_, 9, nine.data(), needed, &needed));
  EXPECT_NE(reinterpret_cast<PRINTER_INFO_9W*>(nine.data())->pDevMode, nullptr);

  // Close deletes the file, but the session object stays for TearDown to free. The second Close
  // made there finds no file name and has nothing left to delete.
  DdmIf_Close(session_);
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A user-mode session works on the user's own defaults: the special-pages
// list the user stored (in the per-user device mode) is what the session
// reads, and its commit keeps it.
TEST_F(DdmIfProductTest, AUserSessionKeepsTheUsersStoredSpecialPages) {
  std::vector<BYTE> user = devmode_;
  std::vector<BYTE> record(8283, 0);
  const BYTE pages[] = {1, 0, 0, 0, 1, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(record.data(), pages, sizeof pages);
  record[4 + 14] = 0xFF;  // the terminator after the one cover
  // The value is written into `user` itself, which is then stored as the user's defaults.
  ASSERT_EQ(Manager(user)->SetValue("SpecialPagesSummary", record.data(), static_cast<DWORD>(record.size())), S_OK);
  ASSERT_EQ(StoredRecord(user), record);
  // Without this difference the test could pass with a session that had started from the printer's
  // defaults.
  ASSERT_NE(StoredRecord(devmode_), record);  // the printer's defaults hold no list
  PRINTER_INFO_9W nine{reinterpret_cast<DEVMODEW*>(user.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));

  auto open = Block(0, kDdmOpen, 0, 0);
  ASSERT_TRUE(Send(open));
  auto begin = Block(0, kDdmBegin, 0, 0);
  ASSERT_TRUE(Send(begin));
  ASSERT_EQ(Result(begin), kDdmOk);
  auto read = Block(2, 2, 0, static_cast<DWORD>(user.size()));
  ASSERT_TRUE(Send(read));
  ASSERT_EQ(Result(read), kDdmOk);
  // The device mode begins after the 16-byte header; the record is read from it through a separate
  // manager.
  EXPECT_EQ(StoredRecord(std::vector<BYTE>(read.begin() + 16, read.end())), record);

  auto commit = Block(0, kDdmCommit, 0, 0);
  ASSERT_TRUE(Send(commit));
  EXPECT_EQ(Result(commit), kDdmOk);
  // Read back from the spooler, so this checks what the commit stored and not what the session
  // holds in memory.
  const std::vector<BYTE> after = UserDevmode();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(StoredRecord(after), record);
}

// User defaults the session cannot work on (no private part of this
// driver): the session starts from the printer's defaults instead.
TEST_F(DdmIfProductTest, AUserSessionOverUnusableUserDefaultsTakesThePrinters) {
  // Keeps only the public part, and the extra size is set to 0 to match. The size fields are then
  // consistent, so it is the search for the private part that turns this device mode down.
  std::vector<BYTE> foreign(devmode_.begin(), devmode_.begin() + reinterpret_cast<DEVMODEW*>(devmode_.data())->dmSize);
  reinterpret_cast<DEVMODEW*>(foreign.data())->dmDriverExtra = 0;
  PRINTER_INFO_9W nine{reinterpret_cast<DEVMODEW*>(foreign.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
  // Makes sure the spooler kept the short device mode; otherwise the test would only show what
  // happens when the user has no defaults.
  ASSERT_EQ(UserDevmode().size(), foreign.size());
  auto open = Block(0, kDdmOpen, 0, 0);
  ASSERT_TRUE(Send(open));
  auto begin = Block(0, kDdmBegin, 0, 0);
  ASSERT_TRUE(Send(begin));
  ASSERT_EQ(Result(begin), kDdmOk);
  auto dmSize = Block(1, 2, 0, 0);
  ASSERT_TRUE(Send(dmSize));
  // devmode_ is longer than `foreign` by the private part, so equal sizes show that the printer's
  // defaults were taken.
  EXPECT_EQ(Size(dmSize), devmode_.size());
}

}  // namespace
