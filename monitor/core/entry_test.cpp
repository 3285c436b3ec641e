// The monitor entry, the MONITOR2 table and the binding of links to the
// status manager.
#include <cstring>

#include "stand/modules.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using EntryTest = MonitorTest;

TEST_F(EntryTest, IncompleteInitRecordIsRefusedWithInvalidParameter) {
  struct Case {
    const char* what;
    void (*spoil)(MONITORINIT&);
  } cases[] = {
      {"no spooler handle", [](MONITORINIT& m) { m.hSpooler = nullptr; }},
      {"no registry root", [](MONITORINIT& m) { m.hckRegistryRoot = nullptr; }},
      {"no registry functions", [](MONITORINIT& m) { m.pMonitorReg = nullptr; }},
  };
  for (const Case& c : cases) {
    // A copy is spoiled, because the host's own record is still in use by its live handle.
    MONITORINIT init = host_.Init();
    c.spoil(init);
    // A recognisable value shows that a refused call leaves the caller's handle untouched.
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    // Cleared first, so the 87 below must come from this call.
    SetLastError(0);
    EXPECT_EQ(Statmon::InitializePrintMonitor2(&init, &handle), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), 87u) << c.what;
    EXPECT_EQ(handle, reinterpret_cast<HANDLE>(0x1234)) << c.what;
  }
}

TEST_F(EntryTest, TableHasExactlyThePortFunctionsAndShutdownFreesTheHandle) {
  LPMONITOR2 t = host_.Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->cbSize, sizeof(MONITOR2));
  // Every pointer slot in Windows order; the eight served ones are set.
  const bool served[19] = {false, false, true,  true,  true,  true,  true,  true,  false, false,
                           false, false, true,  false, false, false, false, true,  false};
  for (int i = 0; i < 19; ++i) {
    void* slot = nullptr;
    // Reading the slots as raw pointers lets one loop cover function types that differ. Slot 1,
    // pfnOpenPort, must be null while slot 2, pfnOpenPortEx, is set.
    memcpy(&slot, reinterpret_cast<const BYTE*>(t) + offsetof(MONITOR2, pfnEnumPorts) + i * sizeof(void*),
           sizeof(void*));
    EXPECT_EQ(slot != nullptr, served[i]) << "slot " << i;
  }
  HANDLE h = host_.MonitorHandle();
  ASSERT_NE(h, nullptr);
  // The handle keeps the address of the host's record, not a copy, so the record has to outlive
  // it.
  EXPECT_EQ(static_cast<Statmon::MonitorHandle*>(h)->init, &host_.Init());
  EXPECT_EQ(Statmon::BlockSize(h), sizeof(Statmon::MonitorHandle));
  t->pfnShutdown(h);
  // BlockSize gives 0 for a block that is gone, which proves that shutdown released the handle.
  EXPECT_EQ(Statmon::BlockSize(h), 0u);
  // A fresh handle for the host to shut down at the end.
  ASSERT_EQ(host_.Attach(&Statmon::InitializePrintMonitor2, u"VODUVE Monitor"), 0u);
}

// Opening the port adds no link by itself, so each test makes its own and sees only the effects of
// that.
class BindingTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    InstallPrinter(u"P1", u"USB001");
    port_ = Open(u"USB001", u"P1");
  }
  Statmon::PortRecord* port_ = nullptr;
};

TEST_F(BindingTest, TwelveEntriesInOrderAndTheManagerOpenedForThePrinter) {
  // Drops opens recorded during set-up, so that exactly one is expected later.
  Stand::StatusMgr::TakeOpens();
  Statmon::PrinterLink* link = Link(port_, u"P1");
  ASSERT_NE(link, nullptr);
  HMODULE mgr = LoadLibraryW(u"Wendlsrv.DLL");
  ASSERT_NE(mgr, nullptr);
  // Entries are reached by index, so their order must match kEntryNames and not just their set.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(reinterpret_cast<void*>(link->entries[i]),
              reinterpret_cast<void*>(GetProcAddress(mgr, Wendlsrv::kEntryNames[i])))
        << Wendlsrv::kEntryNames[i];
  FreeLibrary(mgr);
  auto opens = Stand::StatusMgr::TakeOpens();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].printer, u"P1");
  EXPECT_EQ(opens[0].client, u"\\\\.\\voduve");
  EXPECT_EQ(opens[0].flags, 1u);
  EXPECT_EQ(link->modelMask, kModelMask);
  EXPECT_NE(link->printerHandle, nullptr);
}

TEST_F(BindingTest, MissingLibraryOrEntryLeavesTheLinkUnboundAndUnwritten) {
  struct Case {
    const char* what;
    void (*fault)();
  } cases[] = {
      {"library missing", [] { Stand::SetModuleLoadFails(u"Wendlsrv.DLL", true); }},
      {"OpenManagerExW hidden", [] { Stand::SetExportHidden(u"Wendlsrv.DLL", "OpenManagerExW", true); }},
      {"OpenManagerExW fails", [] { Stand::StatusMgr::FailOpenManager(-5); }},
      {"no manager handle", [] { Stand::StatusMgr::FailOpenManager(0, true); }},
  };
  for (const Case& c : cases) {
    c.fault();
    Statmon::PrinterLink* link = Statmon::AddPrinterLink(u"P1", port_, TRUE);
    // A failed binding still yields a link object; only LinkBound tells it from a working one.
    ASSERT_NE(link, nullptr) << c.what;
    EXPECT_FALSE(Statmon::LinkBound(link)) << c.what;
    Put(port_, "TonerRemain", Bytes({55}));
    // The result does not matter here, only that nothing reaches the manager.
    Statmon::DispatchChanges(port_);
    EXPECT_TRUE(Stand::StatusMgr::TakeUpdates().empty()) << c.what;
    Statmon::RemoveLink(link, port_);
    // Every fault is cleared whichever one the case set; the last call also ends the
    // missing-handle fault.
    Stand::SetModuleLoadFails(u"Wendlsrv.DLL", false);
    Stand::SetExportHidden(u"Wendlsrv.DLL", "OpenManagerExW", false);
    Stand::StatusMgr::FailOpenManager(0);
  }
}

// The third InstallPrinter argument makes this a printer of another driver, and the port's link
// list must stay empty.
TEST_F(BindingTest, PrinterOfAnotherDriverGetsNoLink) {
  InstallPrinter(u"Foreign", u"USB001", false);
  EXPECT_EQ(Statmon::AddPrinterLink(u"Foreign", port_, TRUE), nullptr);
  EXPECT_EQ(port_->links, nullptr);
}

// The recorded port name is compared without regard to case, and a second recorded port refuses
// the link even when the first one matches.
TEST_F(BindingTest, ManagerRecordingAnotherOrASecondPortRefusesTheLink) {
  struct Case {
    std::u16string first, second;
    bool linked;
  } cases[] = {
      {u"USB001", u"", true},
      {u"usb001", u"", true},
      {u"USB002", u"", false},
      {u"USB001", u"USB002", false},
  };
  for (const Case& c : cases) {
    std::string item(Wendlsrv::kPortItemSize, '\0');
    DWORD recorded = 1;
    memcpy(item.data(), &recorded, 4);
    // Names are two bytes a character, so USB001 fills bytes 4 to 15 after the leading DWORD; the
    // zeroed rest of the item terminates it.
    memcpy(item.data() + 4, c.first.data(), c.first.size() * 2);
    memcpy(item.data() + Wendlsrv::kPortSecondOffset, c.second.data(), c.second.size() * 2);
    Stand::StatusMgr::SetItem(u"P1", "Port", item);
    Statmon::PrinterLink* link = Statmon::AddPrinterLink(u"P1", port_, FALSE);
    EXPECT_EQ(link != nullptr, c.linked) << Stand::ToUtf8(c.first) << "," << Stand::ToUtf8(c.second);
    if (link) Statmon::RemoveLink(link, port_);
  }
  // Refused links must have closed their manager handle as well, not just the ones removed above.
  EXPECT_EQ(Stand::StatusMgr::OpenManagers(), 0u);
}

}  // namespace
}  // namespace StatmonTest
