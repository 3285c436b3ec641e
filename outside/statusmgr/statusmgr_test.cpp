// The status-manager stand-in as statmon sees it: loaded by name, items per
// printer preset from the spooler, change notifications and the recorder.
#include <cstring>

#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "statusmgr/stand.h"
#include "statusmgr/wendlsrv.h"
#include "windows.h"

namespace {

using namespace Wendlsrv;

// Drives the status manager through entry points fetched by name, and uses the Stand::StatusMgr
// hooks to steer it or to look at its state. SetUp installs printer P1 before any manager is
// opened, because the first open presets the printer's items from the spooler. The typed pointers
// are casts of slots in entries_, whose order is that of kEntryNames. Each test opens its manager
// through OpenFor, and TearDown frees the module before the base class cleans up.
class StatusMgrTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::StatusMgr::Install();
    std::string src = Machine() + "/drv";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\r\nName=D\r\nDriver=a.dll\r\nConfigFile=b.dll\r\n");
    Stand::WriteFile(src + "/a.dll", "x");
    Stand::WriteFile(src + "/b.dll", "x");
    Stand::PrinterInstall p;
    p.name = u"P1";
    // Two ports, so that both port fields of the "Port" item can be checked.
    p.port = u"USB001,USB002";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    module_ = LoadLibraryW(u"Wendlsrv.DLL");
    ASSERT_NE(module_, nullptr);
    for (int i = 0; i < 12; ++i) entries_[i] = GetProcAddress(module_, kEntryNames[i]);
    // These indexes depend on the order of kEntryNames; a name moved there would put a wrong
    // function type on a slot.
    open_ = reinterpret_cast<OpenManagerExW_t>(entries_[0]);
    getA_ = reinterpret_cast<GetPrinterStatusA_t>(entries_[2]);
    getW_ = reinterpret_cast<GetPrinterStatusW_t>(entries_[3]);
    update_ = reinterpret_cast<UpdatePrinterStatusA_t>(entries_[6]);
    notify_ = reinterpret_cast<SetNotificationEventExA_t>(entries_[8]);
    kill_ = reinterpret_cast<KillNotificationEvent_t>(entries_[9]);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  // EXPECT does not stop the test, so after a failed open the caller goes on with a null handle.
  HANDLE OpenFor(const char16_t* printer) {
    HANDLE h = nullptr;
    EXPECT_EQ(open_(printer, kClientName, 1, &h), kOk);
    return h;
  }
  HMODULE module_ = nullptr;
  FARPROC entries_[12] = {};
  OpenManagerExW_t open_ = nullptr;
  GetPrinterStatusA_t getA_ = nullptr;
  GetPrinterStatusW_t getW_ = nullptr;
  UpdatePrinterStatusA_t update_ = nullptr;
  SetNotificationEventExA_t notify_ = nullptr;
  KillNotificationEvent_t kill_ = nullptr;
};

TEST_F(StatusMgrTest, AllTwelveEntriesExistAndTheUnusedAnswerMinusOne) {
  for (int i = 0; i < 12; ++i) ASSERT_NE(entries_[i], nullptr) << kEntryNames[i];
  HANDLE h = OpenFor(u"P1");
  for (int i : {4, 5, 7, 10, 11}) EXPECT_EQ(reinterpret_cast<Unused_t>(entries_[i])(h, "x", nullptr, nullptr), -1);
}

TEST_F(StatusMgrTest, PortAndPrinterNameArePresetFromTheSpooler) {
  HANDLE h = OpenFor(u"P1");
  BYTE port[kPortItemSize] = {};
  DWORD needed = 0;
  // The buffer is exactly the item's size, which is enough: only a smaller one is refused.
  ASSERT_EQ(getW_(h, "Port", port, sizeof(port), &needed), kOk);
  EXPECT_EQ(needed, kPortItemSize);
  DWORD recorded = 0;
  memcpy(&recorded, port, 4);
  EXPECT_NE(recorded, 0u);
  // The string is read up to the first null, which the zero padding of the field provides.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(port + 4)), u"USB001");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(port + kPortSecondOffset)), u"USB002");
  BYTE name[kPrinterNameItemSize] = {};
  ASSERT_EQ(getW_(h, "PrinterName", name, sizeof(name), &needed), kOk);
  EXPECT_EQ(needed, kPrinterNameItemSize);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"P1");
  // Starts at a value other than 0, so the 0 checked below must have come from the read.
  DWORD terminate = 5;
  EXPECT_EQ(getA_(h, "TerminateManager", reinterpret_cast<BYTE*>(&terminate), 4, &needed), kOk);
  EXPECT_EQ(terminate, 0u);
}

TEST_F(StatusMgrTest, SizeQueryAndReads) {
  HANDLE h = OpenFor(u"P1");
  ASSERT_EQ(update_(h, "PageCount", reinterpret_cast<const BYTE*>("\x07\0\0\0"), 4), kOk);
  // The length has to be reported whichever answer is set, as a caller needs it to size its
  // buffer.
  for (LONG answer : {0, -33, -36}) {
    Stand::StatusMgr::SetSizeQueryAnswer(answer);
    DWORD needed = 0;
    EXPECT_EQ(getA_(h, "PageCount", nullptr, 0, &needed), answer);
    EXPECT_EQ(needed, 4u);
  }
  BYTE small[2];
  DWORD needed = 0;
  EXPECT_EQ(getA_(h, "PageCount", small, 2, &needed), kTooSmall);
  EXPECT_EQ(getA_(h, "NoSuchItem", small, 2, &needed), kNoItem);
  // Only the address is used, as a handle value that the library never gave out.
  int bogus;
  EXPECT_EQ(getA_(&bogus, "PageCount", small, 2, &needed), kBadHandle);
  // The length 4 is needed: without it the string would end at the first zero byte.
  EXPECT_EQ(Stand::StatusMgr::GetItem(u"P1", "PageCount"), std::string("\x07\0\0\0", 4));
}

TEST_F(StatusMgrTest, NotificationSetsTheEventOfTheChangedItem) {
  HANDLE h = OpenFor(u"P1");
  HANDLE events[4];
  // Auto-reset events: a successful wait clears the event, so each later wait sees only signals
  // that came after it.
  for (HANDLE& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD_PTR cookie = 0;
  ASSERT_EQ(notify_(h, 4, "Port;PrinterName;TerminateManager;PrinterExtStatus", events, &cookie), kOk);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(Stand::StatusMgr::Registrations(), 1u);
  Stand::StatusMgr::SetItem(u"P1", "TerminateManager", std::string("\x01\0\0\0", 4));
  EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_OBJECT_0);
  // The other three events must stay unset, which shows that the position in the list selects the
  // event.
  for (int i : {0, 1, 3}) EXPECT_EQ(WaitForSingleObject(events[i], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // This item does not exist yet. It can be registered all the same, and its first write counts as
  // a change.
  ASSERT_EQ(update_(h, "PrinterExtStatus", reinterpret_cast<const BYTE*>("\x07\0\0\0"), 4), kOk);
  EXPECT_EQ(WaitForSingleObject(events[3], 0), WAIT_OBJECT_0);
  // The same bytes again are no change.
  ASSERT_EQ(update_(h, "PrinterExtStatus", reinterpret_cast<const BYTE*>("\x07\0\0\0"), 4), kOk);
  EXPECT_EQ(WaitForSingleObject(events[3], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(kill_(h, cookie), kOk);
  EXPECT_EQ(Stand::StatusMgr::Registrations(), 0u);
  // SetItem signals even for unchanged bytes, so silence here can only come from the removed
  // registration.
  Stand::StatusMgr::SetItem(u"P1", "Port", std::string(kPortItemSize, '\0'));
  EXPECT_EQ(WaitForSingleObject(events[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE e : events) CloseHandle(e);
}

TEST_F(StatusMgrTest, HooksFailOpensAndWritesAndRecordEveryWrite) {
  Stand::StatusMgr::FailOpenManager(-9);
  // Starts non-null to show that a failed open clears the handle.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(open_(u"P1", kClientName, 1, &h), -9);
  EXPECT_EQ(h, nullptr);
  Stand::StatusMgr::FailOpenManager(0, true);
  EXPECT_EQ(open_(u"P1", kClientName, 1, &h), kOk);
  EXPECT_EQ(h, nullptr);
  Stand::StatusMgr::FailOpenManager(0);
  h = OpenFor(u"P1");
  auto opens = Stand::StatusMgr::TakeOpens();
  // The two opens that gave no handle are recorded as well, so the good one is at index 2.
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[2].client, u"\\\\.\\voduve");
  Stand::StatusMgr::FailWrites("JobStatus", -4);
  EXPECT_EQ(update_(h, "JobStatus", reinterpret_cast<const BYTE*>("\x01\0\0\0"), 4), -4);
  EXPECT_EQ(update_(h, "PageCount", reinterpret_cast<const BYTE*>("\x02\0\0\0"), 4), kOk);
  auto updates = Stand::StatusMgr::TakeUpdates();
  // The refused write is recorded next to the good one, but the check of JobStatus below shows it
  // was not stored.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].printer, u"P1");
  EXPECT_EQ(updates[0].item, "JobStatus");
  EXPECT_EQ(updates[0].result, -4);
  EXPECT_EQ(updates[1].bytes, std::string("\x02\0\0\0", 4));
  EXPECT_FALSE(Stand::StatusMgr::GetItem(u"P1", "JobStatus").has_value());
  Stand::ResetAll();
  // TearDown frees any module_ that is not null, so it must be cleared here to avoid a second
  // free.
  module_ = nullptr;  // every module was let go
  EXPECT_TRUE(Stand::StatusMgr::TakeUpdates().empty());
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);
}

}  // namespace
