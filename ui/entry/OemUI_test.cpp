/*
 * Drives the OEM user-interface object through its COM entry points against a simulated machine
 * with a spooler and two print cores, and checks return codes, stored printer data and log text.
 * The fixture's Make builds the object around a recording device-model manager and, where a test
 * asks for it, a scripted device-mode handler, then publishes the core helper before the core's UI
 * helper. Tests steer the doubles through scripts and read back what was recorded, above all
 * whether settings were loaded. The provider, dispatcher and capabilities hooks are set through
 * free functions and outlive a test object, so TearDown clears them. The trace tests at the end
 * install a second printer whose configuration switches the log on, and compare positions in the
 * log text.
 */
#include "OemUI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "PropSheet.h"
#include "Seams.h"
#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "shared/OemPlugin.h"
#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/PrinterUtil.h"

namespace {

using namespace Qvpf;

// Records the loads and answers scripted values.
class RecordingManager : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::GetValue;
  // One pair of scenario kind and mark per load, in call order; an empty list proves that an entry
  // point answered without reading settings.
  std::vector<std::pair<LONG, bool>> loads;
  std::map<std::string, std::string> values;  // "<fail>" fails
  // Scripted answer of IsSettingsLoaded; with false, QueryJobAttributes has to load the settings
  // itself before it reads a feature.
  bool loaded = false;
  // Records first and then runs the real load, so features without a scripted value still come
  // from the printer's actual settings.
  void LoadSettings(HANDLE printer, LONG kind, bool mark) override {
    loads.emplace_back(kind, mark);
    CDeviceModelMgr::LoadSettings(printer, kind, mark);
  }
  // A scripted value wins, "<fail>" returns E_FAIL with `value` left as it was, and a feature
  // missing from the map is asked of the real manager.
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    auto it = values.find(feature);
    if (it == values.end()) return CDeviceModelMgr::GetValue(feature, value);
    if (it->second == "<fail>") return E_FAIL;
    value = it->second;
    return S_OK;
  }
  bool IsSettingsLoaded() override { return loaded; }
  // Pushes 1 for PostScript, as its host-based twin pushes 0, so the list can be compared directly
  // with the core kind constants. The base still receives the helper.
  void SetPostScriptCore(IPrintCoreHelperPS* helper) override {
    cores.push_back(1);
    CDeviceModelMgr::SetPostScriptCore(helper);
  }
  void SetHostBasedCore(IPrintCoreHelperUni* helper) override {
    cores.push_back(0);
    CDeviceModelMgr::SetHostBasedCore(helper);
  }
  std::vector<LONG> cores;  // kinds of the helpers handed over
};

// Shared between a test and the handlers made for it. A handler keeps a reference, not a copy, so
// a test can change an answer between two calls on the same object and the next call sees it.
struct HandlerScript {
  bool make = true;
  HRESULT copyStored = E_FAIL;
  HRESULT merge = S_OK;
  int defaults = 0;
};

// Replaces the operations that would touch device modes with scripted results, while the size
// logic of the base stays real. UpdatePublicDevmode does nothing, so the public device mode keeps
// exactly the fields the test wrote.
class ScriptedHandler : public CDevmodeSyncHandler {
 public:
  ScriptedHandler(HANDLE printer, HandlerScript& script)
      : CDevmodeSyncHandler(printer, kModuleUserInterface), script_(script) {}
  HRESULT CopyStoredDefault(OEMDMPARAM*, bool) override { return script_.copyStored; }
  HRESULT Default(OEMDMPARAM*, IDeviceModelMgr*) override {
    ++script_.defaults;
    return S_OK;
  }
  HRESULT Merge(OEMDMPARAM*) override { return script_.merge; }
  void UpdatePublicDevmode(DEVMODEW*, void*, IPrintCoreHelper*) override {}

 private:
  HandlerScript& script_;
};

// Chooses the handler in three ways: without a script the real one is made, with `make` off
// creation fails with null, otherwise a scripted handler is returned.
class TestUI : public IOemUI {
 public:
  TestUI(std::unique_ptr<CDeviceModelMgr> m, HandlerScript* script) : IOemUI(std::move(m)), script_(script) {}
  std::unique_ptr<CDevmodeSyncHandler> CreateDevmodeHandler(HANDLE printer) override {
    if (!script_) return IOemUI::CreateDevmodeHandler(printer);
    if (!script_->make) return nullptr;
    return std::make_unique<ScriptedHandler>(printer, *script_);
  }

 private:
  HandlerScript* script_;
};

// The smallest PostScript description these tests need: one paper feature with two choices and
// Letter as the default.
const char* const kPpd =
    "*PPD-Adobe: \"4.3\"\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: Letter\n"
    "*PageSize Letter/Letter: \"\"\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n";

class OemUITest : public Stand::MachineTest {
 protected:
  // The base fixture runs first because the printer is installed into the machine it prepares.
  // Fatal assertions stop a test early when the printer or a core is not available.
  void SetUp() override {
    MachineTest::SetUp();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    // Full access, since tests delete and write printer data through this same handle.
    printer_ = Open(PRINTER_ALL_ACCESS);
    ASSERT_NE(printer_, nullptr);
    std::string error;
    uni_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ps_ = Stand::PrintCore::FromText(Stand::CoreKind::PostScript, kPpd, &error);
    ASSERT_TRUE(uni_ && ps_) << error;
  }
  // The hooks and the denied-access switch are global state, so they are reset here even when a
  // test stopped at a failed assertion. Handles are closed while the machine still exists.
  void TearDown() override {
    SetDevCapsHandlerMaker(nullptr);
    SetTicketProviderMaker(nullptr);
    SetDocumentEventDispatcher(nullptr);
    Stand::SetPrinterAdminDenied(false);
    for (HANDLE h : opened_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // Remembers the handle for TearDown, so callers must not close it themselves; a failed open
  // returns null and is not remembered.
  HANDLE Open(DWORD access) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    std::u16string name = u"QV Sample";
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, &d)) return nullptr;
    opened_.push_back(h);
    return h;
  }
  // An object published to a core: its helper, then its UI helper.
  TestUI* Make(bool hostBased, HandlerScript* script = nullptr) {
    // The raw pointer is taken before the move, because afterwards the UI object owns the manager
    // and the test can reach it just through manager_.
    auto m = std::make_unique<RecordingManager>();
    manager_ = m.get();
    // Resetting releases the object of an earlier Make, and its manager goes with it; loops that
    // call Make again therefore start with empty records.
    ui_.reset(new TestUI(std::move(m), script));
    Stand::PrintCore& core = hostBased ? *uni_ : *ps_;
    EXPECT_EQ(ui_->PublishDriverInterface(core.Helper()), S_OK);
    EXPECT_EQ(ui_->PublishDriverInterface(core.CoreUI()), S_OK);
    return ui_.get();
  }
  // Asks the real handler for the size instead of fixing a number here, so the tests follow
  // changes to the private record.
  DWORD PrivateSize() { return CDevmodeHandler(printer_, kModuleUserInterface).GetSize(); }

  // The object is reference counted and starts with a count of one, so the smart pointer has to
  // give up that reference through Release rather than delete the object.
  struct Releaser {
    void operator()(IOemUI* p) const {
      if (p) p->Release();
    }
  };
  HANDLE printer_ = nullptr;
  std::vector<HANDLE> opened_;
  std::unique_ptr<Stand::PrintCore> uni_, ps_;
  // Borrowed from the current ui_ object; it is valid until the next Make or the end of the
  // fixture.
  RecordingManager* manager_ = nullptr;
  std::unique_ptr<TestUI, Releaser> ui_;
};

// ---- factory maker ----

int g_providerCalls = 0;
// Answers S_FALSE for the ticket interface, a success code other than S_OK, so a test can tell
// that the provider's own answer came back unchanged.
HRESULT FakeProvider(REFIID iid, void** out) {
  ++g_providerCalls;
  *out = nullptr;
  return IsEqualIID(iid, IID_IPrintOemPrintTicketProvider) ? S_FALSE : E_NOINTERFACE;
}

// Follows the object count along with the results: an object that is handed out raises it to 1 and
// blocks unloading, and every refused request has to leave it at 0.
TEST_F(OemUITest, TheInterfaceAskedChoosesTheObject) {
  SetTicketProviderMaker(&FakeProvider);
  void* out = nullptr;
  ASSERT_EQ(CreateUiInstance(IID_IPrintOemUI2, &out), S_OK);
  EXPECT_EQ(OemObjectCount(), 1);
  EXPECT_EQ(OemCanUnloadNow(), S_FALSE);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
  EXPECT_EQ(OemObjectCount(), 0);
  EXPECT_EQ(g_providerCalls, 0);

  // With the PostScript core known, the provider must not even be asked, hence the call count
  // stays 0. The output pointer starts as a non-null value to show that a refusal clears it.
  SetCoreKind(kCoreKindPostScript);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateUiInstance(IID_IPrintOemPrintTicketProvider, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_providerCalls, 0);

  SetCoreKind(kCoreKindHostBased);
  EXPECT_EQ(CreateUiInstance(IID_IPrintOemPrintTicketProvider, &out), S_FALSE);  // the provider's answer
  EXPECT_EQ(g_providerCalls, 1);
  // This interface belongs neither to the UI object nor to the provider, so the request fails and
  // the trial object must not stay behind in the count.
  EXPECT_EQ(CreateUiInstance(IID_IPrintCoreUI2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(OemObjectCount(), 0);

  // Without a provider the fallback has nothing to give.
  SetTicketProviderMaker(nullptr);
  EXPECT_EQ(CreateUiInstance(IID_IPrintOemPrintTicketProvider, &out), E_NOINTERFACE);
  EXPECT_EQ(OemObjectCount(), 0);
}

// ---- PublishDriverInterface ----

TEST_F(OemUITest, PublishTakesTheCoreHelperThenTheUserInterfaceHelperOnly) {
  // Pairs the helper that is published with the core kind that must result from it.
  struct Case {
    bool hostBased;
    LONG kind;
  };
  for (Case c : {Case{true, kCoreKindHostBased}, Case{false, kCoreKindPostScript}}) {
    // Cleared before each case, so the kind read afterwards can only have been set by the publish
    // call and not by the case before.
    SetCoreKind(kCoreKindUnknown);
    auto m = std::make_unique<RecordingManager>();
    RecordingManager* manager = m.get();
    // Made directly, without the fixture's smart pointer, so the loop has to end with its own
    // Release.
    IOemUI* ui = new IOemUI(std::move(m));
    Stand::PrintCore& core = c.hostBased ? *uni_ : *ps_;
    Stand::PrintCore& other = c.hostBased ? *ps_ : *uni_;
    EXPECT_EQ(ui->PublishDriverInterface(core.Helper()), S_OK);
    EXPECT_EQ(GetCoreKind(), c.kind);
    EXPECT_EQ(ui->IsPostScript(), !c.hostBased);
    EXPECT_EQ(manager->cores, std::vector<LONG>{c.kind});
    // A second helper is not taken.
    EXPECT_EQ(ui->PublishDriverInterface(other.Helper()), E_FAIL);
    // The refused helper of the other core must neither switch the global kind nor reach the
    // manager.
    EXPECT_EQ(GetCoreKind(), c.kind);
    EXPECT_EQ(manager->cores.size(), 1u);
    EXPECT_EQ(ui->PublishDriverInterface(core.CoreUI()), S_OK);
    // Once both helpers are held, a repeated UI helper, a repeated core helper and a null pointer
    // are all answered with E_FAIL.
    EXPECT_EQ(ui->PublishDriverInterface(core.CoreUI()), E_FAIL);
    EXPECT_EQ(ui->PublishDriverInterface(core.Helper()), E_FAIL);
    EXPECT_EQ(ui->PublishDriverInterface(nullptr), E_FAIL);
    ui->Release();
  }
}

// ---- DevMode ----

TEST_F(OemUITest, DevModeSizeAndModesWithoutWork) {
  Make(true);
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer_;
  EXPECT_EQ(ui_->DevMode(OEMDM_SIZE, &param), S_OK);
  EXPECT_EQ(param.cbBufSize, PrivateSize());
  // Snapshot taken after the size call, so the byte comparison covers the filled-in cbBufSize as
  // well. An unhandled mode such as 9 succeeds and must not write anything.
  OEMDMPARAM before = param;
  EXPECT_EQ(ui_->DevMode(9, &param), S_OK);
  EXPECT_EQ(std::memcmp(&before, &param, sizeof param), 0);
  EXPECT_TRUE(manager_->loads.empty());
}

// A handler that cannot be made gives E_OUTOFMEMORY before any mode does its work, so the size
// mode also leaves cbBufSize at 0.
TEST_F(OemUITest, DevModeWithoutAHandlerIsOutOfMemory) {
  HandlerScript script;
  script.make = false;
  Make(true, &script);
  OEMDMPARAM param{};
  param.hPrinter = printer_;
  for (DWORD mode : {OEMDM_SIZE, OEMDM_DEFAULT, OEMDM_MERGE}) EXPECT_EQ(ui_->DevMode(mode, &param), E_OUTOFMEMORY);
  EXPECT_EQ(param.cbBufSize, 0u);
}

TEST_F(OemUITest, DefaultCopiesTheStoredOneElseBuildsFromTheModel) {
  HandlerScript script;
  Make(true, &script);
  OEMDMPARAM param{};
  param.hPrinter = printer_;
  // A successful copy of the stored default ends the call: nothing is built from the model and no
  // settings are read.
  script.copyStored = S_OK;
  EXPECT_EQ(ui_->DevMode(OEMDM_DEFAULT, &param), S_OK);
  EXPECT_EQ(script.defaults, 0);
  EXPECT_TRUE(manager_->loads.empty());
  script.copyStored = E_FAIL;
  EXPECT_EQ(ui_->DevMode(OEMDM_DEFAULT, &param), S_OK);
  EXPECT_EQ(script.defaults, 1);
  // The fallback reads scenario 0 unmarked, once, and the manager must know the printer by then.
  EXPECT_EQ(manager_->loads, (std::vector<std::pair<LONG, bool>>{{0, false}}));
  EXPECT_EQ(manager_->GetPrinter(), printer_);
}

// Paper 9 with the paper-size and orientation bits must reach the manager as 9 and DM_PAPERSIZE
// alone, even though the merge returned E_FAIL. With dmFields at 0 the paper value 1 is still
// passed on, together with a flag of 0.
TEST_F(OemUITest, MergeTellsTheManagerThePaperSizeEvenWhenItFails) {
  for (bool hostBased : {true, false}) {
    HandlerScript script;
    script.merge = E_FAIL;
    Make(hostBased, &script);
    DEVMODEW out{};
    out.dmSize = sizeof out;
    out.dmPaperSize = 9;
    out.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    OEMDMPARAM param{};
    param.hPrinter = printer_;
    param.pPublicDMOut = &out;
    EXPECT_EQ(ui_->DevMode(OEMDM_MERGE, &param), E_FAIL);
    SHORT paper = 0;
    DWORD flag = 0;
    manager_->GetMergedPaperSize(paper, flag);
    EXPECT_EQ(paper, 9);
    EXPECT_EQ(flag, static_cast<DWORD>(DM_PAPERSIZE));
    out.dmPaperSize = 1;
    out.dmFields = 0;
    script.merge = S_OK;
    EXPECT_EQ(ui_->DevMode(OEMDM_MERGE, &param), S_OK);
    manager_->GetMergedPaperSize(paper, flag);
    EXPECT_EQ(paper, 1);
    EXPECT_EQ(flag, 0u);
  }
}

// ---- the small entries ----

TEST_F(OemUITest, EntriesLeftToTheCore) {
  Make(true);
  EXPECT_EQ(ui_->DevQueryPrintEx(nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(ui_->UpgradePrinter(1, nullptr), E_NOTIMPL);
  EXPECT_EQ(ui_->DriverEvent(1, 1, nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(ui_->QueryColorProfile(printer_, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(ui_->FontInstallerDlgProc(nullptr, 0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(ui_->UpdateExternalFonts(printer_, nullptr, nullptr), E_NOTIMPL);
  // The answer does not depend on the mode, so an undefined value such as 77 gets the same one.
  for (DWORD mode : {0u, 1u, 2u, 77u}) EXPECT_EQ(ui_->HideStandardUI(mode), S_OK);
}

TEST_F(OemUITest, CommonUIPropAddsNoItems) {
  Make(true);
  OEMCUIPPARAM param{};
  // The count starts at 5 so that the test can tell a count set to 0 from one left alone: a
  // refused mode keeps 5 and sets the last error, the two accepted modes write 0.
  param.cOEMOptItems = 5;
  SetLastError(0);
  EXPECT_EQ(ui_->CommonUIProp(3, &param), E_FAIL);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(param.cOEMOptItems, 5u);
  EXPECT_EQ(ui_->CommonUIProp(OEMCUIP_DOCPROP, &param), S_OK);
  EXPECT_EQ(param.cOEMOptItems, 0u);
  param.cOEMOptItems = 5;
  EXPECT_EQ(ui_->CommonUIProp(OEMCUIP_PRNPROP, &param), S_OK);
  EXPECT_EQ(param.cOEMOptItems, 0u);
}

std::vector<LONG> g_dispatched;
// Folds its inputs into the return value: escape 5 with a helper gives 105, so one number proves
// that both arrived and that the result was stored.
INT RecordDispatch(HANDLE, HDC, INT escape, ULONG, PVOID, ULONG, PVOID, IUnknown* helper, LONG kind) {
  g_dispatched.push_back(kind);
  return escape + (helper ? 100 : 0);
}

TEST_F(OemUITest, DocumentEventPassesTheCoreKindForTheDispatcher) {
  SetDocumentEventDispatcher(&RecordDispatch);
  for (bool hostBased : {false, true}) {
    Make(hostBased);
    // With no place for a result the event still succeeds but is not dispatched, which is why two
    // calls per core leave one entry each in the list.
    EXPECT_EQ(ui_->DocumentEvent(printer_, nullptr, 5, 0, nullptr, 0, nullptr, nullptr), S_OK);
    INT result = 0;
    EXPECT_EQ(ui_->DocumentEvent(printer_, nullptr, 5, 0, nullptr, 0, nullptr, &result), S_OK);
    EXPECT_EQ(result, 105);
  }
  // The dispatcher's numbering differs from the core kind used elsewhere here: PostScript is
  // passed as 1, the host-based core as 3 instead of 0.
  EXPECT_EQ(g_dispatched, (std::vector<LONG>{1, 3}));
  SetDocumentEventDispatcher(nullptr);
  // Starts at 7 to show that the result is set to 0, not merely left alone, when no dispatcher is
  // registered.
  INT result = 7;
  EXPECT_EQ(ui_->DocumentEvent(printer_, nullptr, 5, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, 0);
}

// ---- PrinterEvent ----

TEST_F(OemUITest, PrinterInitialisationWritesTheUserPathAndTheDriverState) {
  for (bool hostBased : {false, true}) {
    SCOPED_TRACE(hostBased ? "host-based" : "PostScript");
    // Both rounds use the same printer, so an old table is removed first; otherwise its presence
    // would not show which core wrote it. Only the host-based round may create it.
    DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"FontSubTable"));
    Make(hostBased);
    std::u16string name = u"QV Sample";
    EXPECT_EQ(ui_->PrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0), S_OK);
    std::u16string id, path;
    ASSERT_TRUE(GetPrinterDataString(printer_, u"", u"PRNID", id));
    EXPECT_TRUE(GetPrinterDataString(printer_, u"", u"UserEntrySubPath", path));
    // The per-user path ends in the printer's stored identifier, so it is read back from the
    // printer data rather than assumed.
    EXPECT_EQ(path, u"Software\\QVPF\\QV Sample\\" + id);
    // The check is that the value exists after the event; 99 merely gives the variable a start,
    // and no particular state is demanded.
    DWORD state = 99;
    EXPECT_TRUE(GetPrinterDataDword(printer_, u"", u"CustomizedDriver", state));
    std::vector<BYTE> table;
    EXPECT_EQ(GetPrinterDataBinary(printer_, u"", u"FontSubTable", table), hostBased);
  }
  // An event that is not handled is refused before the printer name matters, so null is acceptable
  // here.
  EXPECT_EQ(ui_->PrinterEvent(nullptr, PRINTER_EVENT_ADD_CONNECTION, 0, 0), E_NOTIMPL);
}

// Missing rights are not reported as an error: the event answers S_OK, and the check is that
// neither the path nor the driver state was written. The values are read through the handle opened
// before access was denied.
TEST_F(OemUITest, PrinterInitialisationWithoutFullAccessWritesNothing) {
  Make(true);
  Stand::SetPrinterAdminDenied(true);
  std::u16string name = u"QV Sample";
  EXPECT_EQ(ui_->PrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0), S_OK);
  std::u16string text;
  EXPECT_FALSE(GetPrinterDataString(printer_, u"", u"UserEntrySubPath", text));
  DWORD state = 0;
  EXPECT_FALSE(GetPrinterDataDword(printer_, u"", u"CustomizedDriver", state));
}

TEST_F(OemUITest, PrinterDeletionRemovesThePerUserData) {
  for (INT event : {PRINTER_EVENT_DELETE_CONNECTION, PRINTER_EVENT_DELETE}) {
    Make(true);
    std::u16string path;
    ASSERT_TRUE(GetPrinterUserKeyPath(printer_, path));
    // Writing a value makes sure the per-user key exists before the event. The counter of 2 also
    // shows that a remaining reference does not keep the key from being removed.
    ASSERT_TRUE(SetPrinterUserDword(printer_, u"Printer Bidi", u"ReferenceCounter", 2));
    std::u16string name = u"QV Sample";
    EXPECT_EQ(ui_->PrinterEvent(name.data(), event, 0, 0), S_OK);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), 0);
  }
  std::u16string missing = u"No Such Printer";
  // A printer that cannot be found is no failure either, since nothing is left to remove.
  EXPECT_EQ(ui_->PrinterEvent(missing.data(), PRINTER_EVENT_DELETE, 0, 0), S_OK);
}

// ---- QueryJobAttributes ----

TEST_F(OemUITest, JobAttributesAtLevelFourOnTheHostBasedCoreOnlySetDuplex) {
  Make(true);
  ATTRIBUTE_INFO_4 info{};
  info.dwDrvNumberOfCopies = 3;
  info.dwDuplexFlags = 1;
  ATTRIBUTE_INFO_4 expected = info;
  expected.dwDuplexFlags = 3;
  EXPECT_EQ(ui_->QueryJobAttributes(printer_, nullptr, 4, reinterpret_cast<LPBYTE>(&info)), S_OK);
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
  EXPECT_TRUE(manager_->loads.empty());
  EXPECT_EQ(ui_->QueryJobAttributes(printer_, nullptr, 4, nullptr), E_NOTIMPL);
}

TEST_F(OemUITest, JobAttributesLeaveCollatedCopiesToTheSpooler) {
  // The three feature values put into the manager, then the expected result and the copy count
  // left in the structure, which starts at 3.
  struct Case {
    const char* collate;
    const char* deviceCollate;
    const char* electronicSort;
    HRESULT hr;
    DWORD copies;
  };
  // The count drops to 1 when Collate is On and either DeviceCollate is False or ElectronicSort is
  // Off. On, True, On keeps 3, and so does Collate Off. If one of the two device features cannot
  // be read the count also stays at 3 with S_OK; an unreadable Collate gives E_NOTIMPL.
  const Case cases[] = {
      {"On", "False", "On", S_OK, 1},       {"On", "True", "Off", S_OK, 1},
      {"On", "True", "On", S_OK, 3},        {"Off", "False", "Off", S_OK, 3},
      {"On", "False", "<fail>", S_OK, 3},   {"On", "<fail>", "Off", S_OK, 3},
      {"<fail>", "False", "Off", E_NOTIMPL, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.collate << " " << c.deviceCollate << " " << c.electronicSort);
    Make(true);
    manager_->values = {{"Collate", c.collate}, {"DeviceCollate", c.deviceCollate}, {"ElectronicSort", c.electronicSort}};
    ATTRIBUTE_INFO_1 info{};
    info.dwDrvNumberOfCopies = 3;
    EXPECT_EQ(ui_->QueryJobAttributes(printer_, nullptr, 1, reinterpret_cast<LPBYTE>(&info)), c.hr);
    EXPECT_EQ(info.dwDrvNumberOfCopies, c.copies);
    // Job attributes read scenario 4, not the scenario 0 used for defaults, and do so once
    // although several features are asked for.
    EXPECT_EQ(manager_->loads, (std::vector<std::pair<LONG, bool>>{{4, false}}));
  }
  // Loaded settings are not read again.
  Make(true);
  // With the settings reported as loaded, the call must use them as they are, so the load list
  // stays empty.
  manager_->loaded = true;
  manager_->values = {{"Collate", "Off"}};
  ATTRIBUTE_INFO_1 info{};
  EXPECT_EQ(ui_->QueryJobAttributes(printer_, nullptr, 1, reinterpret_cast<LPBYTE>(&info)), S_OK);
  EXPECT_TRUE(manager_->loads.empty());
}

// Collate is scripted to fail, which would give E_NOTIMPL if it were reached. S_OK with no load
// therefore proves that an invalid printer handle ends the call earlier.
TEST_F(OemUITest, JobAttributesWithoutPrinterInformationAnswerOk) {
  Make(false);
  manager_->values = {{"Collate", "<fail>"}};
  ATTRIBUTE_INFO_4 info{};
  HANDLE bad = reinterpret_cast<HANDLE>(uintptr_t{0x7777});
  EXPECT_EQ(ui_->QueryJobAttributes(bad, nullptr, 1, reinterpret_cast<LPBYTE>(&info)), S_OK);
  EXPECT_TRUE(manager_->loads.empty());
}

// The private part is found per core and taken only when it is ours.
TEST_F(OemUITest, OwnPrivatePartIsFoundPerCoreAndChecked) {
  const DWORD size = PrivateSize();
  // One device mode to build: the size of the core's private part, the single defect put into it,
  // and whether the record may still be found.
  struct Case {
    const char* name;
    LONG kind;
    WORD coreSize;
    int change;  // 0 none, 1 signature, 2 version, 3 size field, 4 extra too short
    bool found;
  };
  const Case cases[] = {
      {"host-based", kCoreKindHostBased, 20, 0, true},   {"PostScript", kCoreKindPostScript, 132, 0, true},
      {"other signature", kCoreKindHostBased, 20, 1, false}, {"other version", kCoreKindPostScript, 132, 2, false},
      {"other size", kCoreKindHostBased, 20, 3, false},  {"cut short", kCoreKindHostBased, 20, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lays out the public part, the core's private part and the plug-in's record one after the
    // other, all zero at first. With a core part of 20 bytes the record starts at byte 20 of the
    // driver extra.
    std::vector<BYTE> buffer(sizeof(DEVMODEW) + c.coreSize + size);
    auto* dm = reinterpret_cast<DEVMODEW*>(buffer.data());
    dm->dmSize = sizeof(DEVMODEW);
    // The buffer keeps its full length, and for change 4 just the declared extra is 4 bytes short,
    // so the record's end falls outside the declared size and must be refused.
    dm->dmDriverExtra = static_cast<WORD>(c.coreSize + size - (c.change == 4 ? 4 : 0));
    // The core's size word is the one field of its private part that the search needs: at 8 within
    // the 20 bytes of the host-based part, or at 114 within the 132 bytes of the PostScript part.
    const size_t sizeAt = sizeof(DEVMODEW) + (c.kind == kCoreKindHostBased ? 8 : 114);
    std::memcpy(&buffer[sizeAt], &c.coreSize, 2);
    BYTE* record = &buffer[sizeof(DEVMODEW) + c.coreSize];
    // A valid header is written first and one field is then spoiled, so a refusal can be traced to
    // that field.
    WriteFreshHeader(record, size, false);
    auto* h = reinterpret_cast<QvpfDevmodeHeader*>(record);
    if (c.change == 1) h->dwSignature = 0x51565047;
    if (c.change == 2) h->dwVersion ^= 0x10000;
    if (c.change == 3) h->dwSize = size - 4;
    void* found = FindOwnPrivateDevmode(dm, c.kind, size);
    EXPECT_EQ(found, c.found ? static_cast<void*>(record) : nullptr);
    // The other core's offset does not find it.
    if (c.change == 0) {
      // Reading a PostScript device mode as host-based finds zero bytes at offset 8 instead of
      // 132, so the search does not arrive at the record.
      EXPECT_EQ(FindOwnPrivateDevmode(dm, c.kind == kCoreKindHostBased ? kCoreKindPostScript : kCoreKindHostBased,
                                      size),
                nullptr);
    }
  }
}

// ---- DeviceCapabilities ----

struct CapsScript {
  // What the fake handler answers: by default the cache phase misses and the model phase succeeds.
  // `object` off makes the capability unknown to the handler.
  bool phase0 = false, phase1 = true, object = true;
  std::vector<std::string> calls;
};
// The maker is a plain function without room for test data, so the fake handler reaches its script
// through this pointer. It must be set before the first capabilities call.
CapsScript* g_caps = nullptr;

class FakeCapsObject : public CDevCaps {
 public:
  // An unusual success value, so a match proves that the return code was taken from the
  // capabilities object.
  DWORD getResultCode() override { return 0x0004DC01; }
};

class FakeCapsHandler : public IDevCapsHandler {
 public:
  CDevCaps* getCapsObject(WORD) override { return g_caps->object ? &object_ : nullptr; }
  // Logs phase and capability number, for example "phase0:6", so the tests can check both the
  // order of the phases and that a phase was skipped.
  bool deviceCapabilities(DWORD phase, WORD index, PVOID, DWORD, DWORD* result) override {
    g_caps->calls.push_back("phase" + std::to_string(phase) + ":" + std::to_string(index));
    if (result) *result = 42;
    return phase == 0 ? g_caps->phase0 : g_caps->phase1;
  }

 private:
  FakeCapsObject object_;
};

IDevCapsHandler* MakeFakeCaps(IDeviceModelMgr*, bool, HANDLE) { return new FakeCapsHandler; }

TEST_F(OemUITest, DeviceCapabilitiesTryTheCacheThenTheModel) {
  CapsScript script;
  g_caps = &script;
  SetDevCapsHandlerMaker(&MakeFakeCaps);
  const DWORD size = PrivateSize();
  std::vector<BYTE> record(size);
  WriteFreshHeader(record.data(), size, false);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  DWORD result = 0;

  // PostScript: bins are left to the core and the device mode untouched.
  Make(false);
  // Compared after the call to prove that the private device mode was not written to when the
  // PostScript core is left to answer.
  std::vector<BYTE> before = record;
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 6, nullptr, &dm, record.data(), 0, &result),
            E_NOTIMPL);
  EXPECT_EQ(record, before);
  EXPECT_TRUE(script.calls.empty());

  Make(true);
  // Another driver's part, or none.
  for (int change = 0; change < 4; ++change) {
    // Each round spoils one header field in a fresh copy, and the last one passes no record at
    // all. None of them may reach the handler, so the call list stays empty.
    std::vector<BYTE> other = record;
    auto* h = reinterpret_cast<QvpfDevmodeHeader*>(other.data());
    if (change == 0) h->dwVersion ^= 0x10000;
    if (change == 1) h->dwSize += 4;
    if (change == 2) h->dwSignature = 0x51565047;
    EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 6, nullptr, &dm,
                                      change == 3 ? nullptr : other.data(), 0, &result),
              E_NOTIMPL);
  }
  EXPECT_TRUE(script.calls.empty());
  // The record is valid here, so the refusal comes from capability number 99 itself.
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 99, nullptr, &dm, record.data(), 0, &result),
            E_NOTIMPL);

  // Answered from the cache: no model load.
  script.phase0 = true;
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 6, nullptr, &dm, record.data(), 0, &result),
            static_cast<HRESULT>(0x0004DC01));
  EXPECT_EQ(script.calls, (std::vector<std::string>{"phase0:6"}));
  // An answer from phase 0 must not cost a settings load, which is the reason for trying the cache
  // first.
  EXPECT_TRUE(manager_->loads.empty());

  // Not in the cache: scenario 0 read into the model, then phase 1.
  script.calls.clear();
  script.phase0 = false;
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 16, nullptr, &dm, record.data(), 0, &result),
            static_cast<HRESULT>(0x0004DC01));
  EXPECT_EQ(script.calls, (std::vector<std::string>{"phase0:16", "phase1:16"}));
  // A single load sits between the two phases: the missed cache is what triggers it, with scenario
  // 0 and no mark.
  EXPECT_EQ(manager_->loads, (std::vector<std::pair<LONG, bool>>{{0, false}}));

  // A failed model phase, and below it a missing capabilities object, are both turned into
  // E_NOTIMPL even though `result` may have been written.
  script.phase1 = false;
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 16, nullptr, &dm, record.data(), 0, &result),
            E_NOTIMPL);
  script.object = false;
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 16, nullptr, &dm, record.data(), 0, &result),
            E_NOTIMPL);
  // The script is a local of this test, so the global pointer must not keep its address.
  g_caps = nullptr;
}

// The record is valid and the core host-based, so the absent handler maker is the one reason for
// E_NOTIMPL.
TEST_F(OemUITest, DeviceCapabilitiesWithoutAHandlerAreLeftToTheCore) {
  SetDevCapsHandlerMaker(nullptr);
  Make(true);
  const DWORD size = PrivateSize();
  std::vector<BYTE> record(size);
  WriteFreshHeader(record.data(), size, false);
  DWORD result = 0;
  EXPECT_EQ(ui_->DeviceCapabilities(nullptr, printer_, nullptr, 2, nullptr, nullptr, record.data(), 0, &result),
            E_NOTIMPL);
}

}  // namespace

namespace {

// The sample printer with the log switch set to `flags`, opened.
HANDLE InstallLogged(const std::string& machine, const char* flags, std::vector<HANDLE>& opened) {
  const std::string folder = machine + "/logged";
  // Works on a copy inside the test machine, since the configuration is edited next and the shared
  // sample folder must stay as it is.
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, folder);
  std::string cfg = Stand::ReadFile(folder + "/qvsample.cfg");
  // Replaces the five characters of "Log=0". The sample configuration has to contain that text,
  // because replace throws when find returns no position.
  cfg.replace(cfg.find("Log=0"), 5, std::string("Log=") + flags);
  Stand::WriteFile(folder + "/qvsample.cfg", cfg);
  Stand::PrinterInstall p;
  p.name = u"QV Logged";
  p.driverFolder = folder;
  EXPECT_EQ(Stand::InstallPrinter(p), 0u);
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string name = p.name;
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterW(name.data(), &printer, &d));
  if (printer) opened.push_back(printer);
  return printer;
}

std::string LogText() { return Stand::ReadFile(Stand::MachinePath("drive_c/DEBUG_LOG/DEBUG_LOG.txt")); }

// A valid private record of the printer, from the object's own default.
std::vector<BYTE> DefaultRecord(IOemUI& ui, HANDLE printer) {
  // Two calls, as a core makes them: the size mode first, then the default mode into a buffer of
  // exactly that size. The record therefore carries a header that the object's own checks accept.
  OEMDMPARAM size{};
  size.hPrinter = printer;
  EXPECT_EQ(ui.DevMode(OEMDM_SIZE, &size), S_OK);
  std::vector<BYTE> record(size.cbBufSize);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  OEMDMPARAM def{};
  def.hPrinter = printer;
  def.pPublicDMIn = &dm;
  def.pOEMDMOut = record.data();
  def.cbBufSize = size.cbBufSize;
  EXPECT_EQ(ui.DevMode(OEMDM_DEFAULT, &def), S_OK);
  return record;
}

// Runs a document sheet call over `dm` and `record`.
void CallDocumentSheet(IOemUI& ui, HANDLE printer, DEVMODEW* dm, void* record) {
  // Builds the nested parameters a print core passes: the sheet parameters travel in lParamInit,
  // the header to fill in lParam. Asking for the header reason runs the entry without showing a
  // window.
  OEMUIPSPARAM params{};
  params.cbSize = sizeof params;
  params.hPrinter = printer;
  params.pPublicDM = dm;
  params.pOEMDM = record;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  info.lParamInit = reinterpret_cast<LPARAM>(&params);
  PROPSHEETUI_INFO_HEADER header{};
  ui.DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header));
  EXPECT_NE(ui.PropSheet(), nullptr);
}

// A conversion of `in`, a merge into `out` and a document sheet call over
// `sheet`, each with a valid private record of the printer.
void ConvertMergeAndShowSheet(IOemUI& ui, HANDLE printer, DEVMODEW* in, DEVMODEW* out, DEVMODEW* sheet) {
  std::vector<BYTE> record = DefaultRecord(ui, printer);
  // The merge gets its own output record, so the input record stays unchanged for the conversion
  // and the sheet call that share it.
  std::vector<BYTE> outRecord = record;
  OEMDMPARAM param{};
  param.hPrinter = printer;
  param.pPublicDMIn = in;
  param.pOEMDMIn = record.data();
  param.pPublicDMOut = out;
  param.pOEMDMOut = outRecord.data();
  param.cbBufSize = static_cast<DWORD>(outRecord.size());
  ui.DevMode(OEMDM_CONVERT, &param);
  ui.DevMode(OEMDM_MERGE, &param);
  CallDocumentSheet(ui, printer, sheet, record.data());
}

TEST_F(OemUITest, ConvertIsTracedWhenTheLogAsksForIt) {
  // The conversion trace with the public fields, their names and the
  // private settings; the merge and the sheets are not asked for.
  HANDLE printer = InstallLogged(Machine(), "0x2000007", opened_);
  ASSERT_NE(printer, nullptr);
  Make(true);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmPaperSize = 9;
  dm.dmFields = DM_PAPERSIZE;
  ConvertMergeAndShowSheet(*ui_, printer, &dm, &dm, &dm);
  const std::string log = LogText();
  // The line and the heading after it are searched as one string, so a trace without its public
  // device mode is not accepted.
  const size_t trace = log.find("<IOemUI::DevMode OEMDM_CONVERT> in\r\n<PublicDevmode>\r\n");
  ASSERT_NE(trace, std::string::npos) << log;
  const size_t paper = log.find("dmPaperSize              =  9\r\n", trace);
  const size_t names = log.find("<dmFields>\r\n", trace);
  const size_t paperOn = log.find("dmPaperSize              =  ON\r\n", trace);
  const size_t settings = log.find("<PrivateDevmode>\r\n", trace);
  // A text that is not found has the largest possible position, so a missing left-hand entry fails
  // these comparisons. A missing last entry would pass them, hence the separate check on
  // `settings`.
  EXPECT_LT(paper, names) << log;
  EXPECT_LT(names, paperOn) << log;
  EXPECT_LT(paperOn, settings) << log;
  EXPECT_NE(settings, std::string::npos) << log;
  EXPECT_EQ(log.find("OEMDM_MERGE"), std::string::npos) << log;
  EXPECT_EQ(log.find("DocumentPropertySheets"), std::string::npos) << log;
}

TEST_F(OemUITest, MergeAndDocumentSheetsAreTracedWhenTheLogAsksForThem) {
  HANDLE printer = InstallLogged(Machine(), "0x5000005", opened_);
  ASSERT_NE(printer, nullptr);
  Make(true);
  DEVMODEW in{};
  in.dmSize = sizeof in;
  DEVMODEW out{};
  out.dmSize = sizeof out;
  // Copies 7 appears in the output device mode alone and scale 55 in the sheet's alone, so finding
  // them shows which structure was traced: the merge's output, not its input.
  out.dmCopies = 7;
  DEVMODEW sheet{};
  sheet.dmSize = sizeof sheet;
  sheet.dmScale = 55;
  ConvertMergeAndShowSheet(*ui_, printer, &in, &out, &sheet);

  const std::string log = LogText();
  EXPECT_EQ(log.find("OEMDM_CONVERT"), std::string::npos) << log;
  EXPECT_EQ(log.find("<dmFields>"), std::string::npos) << log;  // flag 2 is off
  const size_t merge = log.find("<IOemUI::DevMode OEMDM_MERGE> out\r\n<PublicDevmode>\r\n");
  ASSERT_NE(merge, std::string::npos) << log;
  const size_t copies = log.find("dmCopies                 =  7\r\n", merge);
  const size_t mergeSettings = log.find("<PrivateDevmode>\r\n", merge);
  const size_t sheetIn = log.find("<IOemUI::DocumentPropertySheets> in\r\n<PublicDevmode>\r\n");
  const size_t sheetOut = log.find("<IOemUI::DocumentPropertySheets> out\r\n<PublicDevmode>\r\n");
  EXPECT_LT(copies, mergeSettings) << log;
  EXPECT_LT(mergeSettings, sheetIn) << log;
  ASSERT_NE(sheetIn, std::string::npos) << log;
  ASSERT_NE(sheetOut, std::string::npos) << log;
  // Each sheet line carries the sheet's device mode and the settings.
  for (size_t at : {sheetIn, sheetOut}) {
    const size_t scale = log.find("dmScale                  =  55\r\n", at);
    const size_t settings = log.find("<PrivateDevmode>\r\n", at);
    EXPECT_NE(scale, std::string::npos) << log;
    EXPECT_LT(scale, settings) << log;
    // The settings of the first line must come before the second line; otherwise the search would
    // have found those of the "out" trace and hidden a gap.
    if (at == sheetIn) {
      EXPECT_LT(settings, sheetOut) << log;
    }
  }
}

TEST_F(OemUITest, NothingIsTracedWhenTheLogAsksOnlyForDumps) {
  // The dump bits alone open the file but ask for no trace.
  HANDLE printer = InstallLogged(Machine(), "7", opened_);
  ASSERT_NE(printer, nullptr);
  Make(true);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  ConvertMergeAndShowSheet(*ui_, printer, &dm, &dm, &dm);
  EXPECT_TRUE(std::filesystem::exists(Stand::MachinePath("drive_c/DEBUG_LOG/DEBUG_LOG.txt")));
  // The file exists but has to be empty: opening the log and asking for a trace are separate
  // decisions, and flags of 7 cause just the first.
  EXPECT_EQ(LogText(), "");
}

}  // namespace
