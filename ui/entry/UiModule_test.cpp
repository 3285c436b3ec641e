// uikit as the print core loads it: the module from the sample printer's
// driver directory, its exports, and what the core learns at attach.
#include <gtest/gtest.h>

#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "stand/printcore_plugin.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/text.h"

// The module releases its process-lifetime caches (descriptions, forms) when
// it is unloaded, so the leak check at exit covers what it loaded.

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// Each test starts with the sample printer installed and a core built from its GPD, but with no
// plug-in loaded: a test calls Load() itself, so it can check the attach output or try another
// driver instead.
class UiModuleTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    printer_ = Install(u"QV Sample", QV_SAMPLE_PRINTER_DIR);
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    // Taking the output also empties it, so whatever set-up wrote cannot disturb the exact string
    // comparisons in the tests.
    Stand::TakeDebugOutput();
  }
  void TearDown() override {
    // Teardown runs in reverse: the plug-in was loaded with the core and a printer handle, so it
    // goes before both, and the handles are closed before the base class takes the machine down.
    plugin_.reset();
    core_.reset();
    for (HANDLE h : printers_) ClosePrinter(h);
    MachineTest::TearDown();
  }
  // Installs a printer and opens it with full access. The handle stays owned by the fixture, which
  // closes it in TearDown, so callers must not close it.
  HANDLE Install(const std::u16string& name, const std::string& folder) {
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a non-const name pointer, hence the writable copy.
    std::u16string n = name;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, &d));
    printers_.push_back(h);
    return h;
  }
  void Load() {
    HRESULT hr = E_FAIL;
    DWORD error = 0;
    plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &error);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << error;
  }
  // F must match the export's real signature, as the cast checks nothing. A missing export gives
  // null, and the pointer may be called only while the module is loaded.
  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(plugin_->Module(), name));
  }

  HANDLE printer_ = nullptr;
  std::vector<HANDLE> printers_;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
};

TEST_F(UiModuleTest, TheCoreAttachesTheSamplePrintersPlugIn) {
  Load();
  EXPECT_EQ(Stand::TakeDebugOutput(), u"UI Process attach.\n");
  const Stand::PluginInfo& info = core_->Plugin();
  EXPECT_FALSE(info.render);
  EXPECT_EQ(info.signature, 0x51565046u);
  EXPECT_EQ(info.version, Qvpf::GetDriverVersionWord());
  EXPECT_EQ(info.requestedHelpers, 1u);
  EXPECT_EQ(info.publishResults, (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(info.privateSize, Qvpf::CDevmodeHandler(printer_, Qvpf::kModuleUserInterface).GetSize());
  EXPECT_EQ(core_->LastDevModeMode(), static_cast<DWORD>(OEMDM_SIZE));

  // The full default device mode carries our part behind the core's.
  std::vector<BYTE> dm;
  ASSERT_EQ(core_->DefaultDevmode(&dm), S_OK);
  ASSERT_EQ(dm.size(), sizeof(DEVMODEW) + core_->PrivateSize() + info.privateSize);
  const BYTE* part = dm.data() + sizeof(DEVMODEW) + core_->PrivateSize();
  // Bytes 4 to 7 of our part hold the signature 0x51565046, stored low byte first: 46 50 56 51.
  EXPECT_EQ(std::vector<BYTE>(part + 4, part + 8), (std::vector<BYTE>{0x46, 0x50, 0x56, 0x51}));

  // The sheet-less entries answer through the core as well.
  INT result = 5;
  EXPECT_EQ(plugin_->DocumentEvent(nullptr, 1, 0, nullptr, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(plugin_->HideStandardUI(1), S_OK);
  DWORD count = 3;
  EXPECT_EQ(plugin_->CommonUIProp(OEMCUIP_DOCPROP, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);

  plugin_->Detach();
  EXPECT_TRUE(plugin_->ModuleFreed());
  // The attach line was taken above, so only what DllMain wrote while unloading is left.
  EXPECT_EQ(Stand::TakeDebugOutput(), u"UI Process detach.\n");
}

TEST_F(UiModuleTest, ExportsAndFactory) {
  Load();
  auto getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
  auto canUnloadNow = Export<CanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_TRUE(getClassObject && canUnloadNow);
  // The core's object is alive.
  EXPECT_EQ(canUnloadNow(), S_FALSE);

  EXPECT_EQ(getClassObject(CLSID_OEMUI, IID_IClassFactory, nullptr), E_POINTER);
  // A non-null start shows that the refusal clears the pointer. CLSID_OEMRENDER is refused because
  // the module's class list holds only the UI and print-ticket provider classes.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(CLSID_OEMRENDER, IID_IClassFactory, &out), static_cast<HRESULT>(0x80040111));
  EXPECT_EQ(out, nullptr);
  // Either class id must lead to a factory that can create both kinds of object; the interface
  // passed to CreateInstance decides which one comes out.
  for (const CLSID* clsid : {&CLSID_OEMUI, &CLSID_OEMPTPROVIDER}) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    void* unknown = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    // The factory is not itself the plug-in object. unknown still holds the pointer released
    // above, so finding it null proves that the failed query cleared it.
    EXPECT_EQ(factory->QueryInterface(IID_IPrintOemUI2, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);

    void* object = nullptr;
    // Any non-null outer object asks for aggregation, which the factory refuses; the factory
    // itself merely serves as a handy one.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IPrintOemUI2, &object),
              static_cast<HRESULT>(0x80040110));
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUI2, &object), S_OK);
    DWORD needed = 0;
    DWORD signature = 0;
    EXPECT_EQ(static_cast<IPrintOemUI2*>(object)->GetInfo(OEMGI_GETSIGNATURE, &signature, 4, &needed), S_OK);
    EXPECT_EQ(signature, 0x51565046u);
    static_cast<IUnknown*>(object)->Release();
    // The host-based core's print-ticket provider, and nothing left alive
    // for an interface neither object knows.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemPrintTicketProvider, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintCoreUI2, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    factory->Release();
  }

  // An object still alive would make DllCanUnloadNow answer S_FALSE, so the module going away here
  // also shows that the references taken above were balanced.
  plugin_->Detach();
  EXPECT_TRUE(plugin_->ModuleFreed());
}

TEST_F(UiModuleTest, ALockKeepsTheModuleUntilItIsLifted) {
  Load();
  auto getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
  auto canUnloadNow = Export<CanUnloadNowFn>("DllCanUnloadNow");
  HMODULE module = plugin_->Module();
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // The lock belongs to the module and not to this factory: it outlives the Release below and is
  // later lifted through a second factory.
  factory->LockServer(TRUE);
  factory->Release();
  plugin_->Detach();
  EXPECT_FALSE(plugin_->ModuleFreed());
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  // No detach line yet: the module is still mapped, which is why the export pointers fetched
  // earlier can still be called.
  EXPECT_EQ(Stand::TakeDebugOutput(), u"UI Process attach.\n");
  ASSERT_EQ(getClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
  // The first Detach left the module loaded because of the lock; with that gone, a second one
  // frees it.
  plugin_->Detach();
  EXPECT_TRUE(plugin_->ModuleFreed());
  EXPECT_EQ(Stand::TakeDebugOutput(), u"UI Process detach.\n");
  (void)module;
}

TEST_F(UiModuleTest, AModuleWithoutAFactoryIsFreedAgain) {
  const std::string folder = Machine() + "/nofactory";
  Stand::WriteFile(folder + "/driver.ini",
                   "[Driver]\nName=QV No Factory\nDriver=QVCORE.DLL\nConfigFile=QVCOREUI.DLL\n"
                   "DependentFiles=plug.ini, NOFACT.DLL\n");
  Stand::WriteFile(folder + "/plug.ini", "[OEMFiles]\nOEMConfigFile1=NOFACT.DLL\n");
  for (const char* f : {"QVCORE.DLL", "QVCOREUI.DLL"}) Stand::WriteFile(folder + "/" + f, f);
  // The test module is copied in under the name that plug.ini gives, so the loader finds a real
  // library that lacks the class factory export.
  Stand::WriteFile(folder + "/NOFACT.DLL", Stand::ReadFile(QV_NOFACTORY_MODULE));
  HANDLE printer = Install(u"QV No Factory", folder);
  HRESULT hr = S_OK;
  DWORD error = 0;
  // The printer handle selects the driver folder, so the core built for the sample printer can be
  // used here too.
  EXPECT_EQ(Stand::CorePlugin::LoadUserInterface(*core_, printer, &hr, &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Both lines appear, so the library was really loaded and then freed again when the export was
  // not found.
  EXPECT_EQ(Stand::TakeDebugOutput(), u"nofactory attach\nnofactory detach\n");

  // A driver whose .ini names nothing.
  Stand::WriteFile(folder + "/plug.ini", "[OEMFiles]\nOEMDriverFile1=NOFACT.DLL\n");
  HANDLE again = Install(u"QV No Entry", folder);
  EXPECT_EQ(Stand::CorePlugin::LoadUserInterface(*core_, again, &hr, &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(UiModuleTest, SheetsThroughTheCore) {
  Load();
  Stand::SheetCall call;
  call.version = 0x0101;
  SetLastError(0);
  EXPECT_EQ(plugin_->DocumentPropertySheets(call), 0);
  call.version = PROPSHEETUI_INFO_VERSION;
  call.reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  // Zeroed first, so a title found afterwards must have come from the plug-in.
  PROPSHEETUI_INFO_HEADER header{};
  call.lParam = reinterpret_cast<LPARAM>(&header);
  EXPECT_EQ(plugin_->DocumentPropertySheets(call), 0);
  ASSERT_NE(header.pTitle, nullptr);
  EXPECT_EQ(std::u16string(header.pTitle), u"OEM UI Page");
  EXPECT_EQ(call.info.Result, 0u);
  call.reason = PROPSHEETUI_REASON_INIT;
  // lParam carried the header only for the previous reason; it is cleared so that INIT does not
  // see a stale pointer.
  call.lParam = 0;
  EXPECT_EQ(plugin_->DocumentPropertySheets(call), 0);
  // One page per tab of "DOCPROP", added through the sheet callback: the
  // tree tab (the last) as the common UI's own page.
  auto calls = Stand::TakeComPropSheetCalls();
  ASSERT_EQ(calls.size(), 11u);
  // With 11 calls, i runs from 0 to 9 over the ordinary pages; index 10, the tree tab, is checked
  // after the loop.
  for (size_t i = 0; i + 1 < calls.size(); ++i)
    EXPECT_EQ(calls[i].function, static_cast<UINT>(CPSFUNC_ADD_PROPSHEETPAGEW)) << i;
  EXPECT_EQ(calls.back().function, static_cast<UINT>(CPSFUNC_ADD_PCOMPROPSHEETUIW));
  // DESTROY comes last and reuses the same call, so it closes the sheet that INIT set up.
  call.reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(plugin_->DocumentPropertySheets(call), 0);
}

}  // namespace
