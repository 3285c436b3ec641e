// rendkit as the host-based core loads it: the module from the sample
// printer's driver directory, its exports, the start-up calls and the
// per-device calls of the core.
#include <gtest/gtest.h>

#include <cstring>

#include "SamplePrinterSupport.h"
#include "devmode/DevmodeHandler.h"
#include "stand/engine.h"
#include "stand/kernel.h"
#include "stand/printcore_plugin.h"
#include "stand/printcore_render.h"
#include "stand/spooler.h"
#include "stand/testing.h"

// The module keeps process-lifetime caches that become unreachable when it
// is unloaded, as on Windows.
extern "C" __attribute__((weak)) void __lsan_disable();
// Weak, so both addresses are null when no leak checker is linked into the program; SetUp and
// TearDown therefore test them before calling.
extern "C" __attribute__((weak)) void __lsan_enable();

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// Looked for inside the full path of the driver file, so the directory does not matter but the
// case of the letters does.
constexpr char16_t kModulePath[] = u"QVRENDKIT.DLL";

// Holds a printer, a core built from the sample's GPD file and, once Load has run, the plug-in
// attached to that core. Tests that only need the bare module use LoadModule and leave plugin_
// null.
class RenderModuleTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // Comes before everything else because the leak checker ignores only what is allocated between
    // this call and its counterpart at the end of TearDown; the two calls must stay paired.
    if (__lsan_disable) __lsan_disable();
    MachineTest::SetUp();
    printer_ = Rk::Test::OpenSamplePrinter();
    ASSERT_NE(printer_, nullptr);
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
  }
  // Takes things down in the reverse order of their making: the plug-in was loaded from the core
  // and the printer, so it goes first. The test on printer_ matters because TearDown also runs
  // when an ASSERT ended SetUp early.
  void TearDown() override {
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
    if (__lsan_enable) __lsan_enable();
  }
  // Returns void because the ASSERT macros need that; the HRESULT and the error code are fetched
  // only to be shown when loading fails.
  void Load() {
    HRESULT hr = E_FAIL;
    DWORD error = 0;
    plugin_ = Stand::RenderPlugin::Load(*core_, printer_, &hr, &error);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << error;
  }
  // The module loaded by hand, without the core.
  HMODULE LoadModule() {
    // EXPECT and not ASSERT, since this function returns a value. The caller checks the handle for
    // null and frees it.
    std::u16string path = Stand::FindDriverPluginFile(printer_, u"OEMDriverFile1");
    EXPECT_FALSE(path.empty());
    EXPECT_NE(path.find(kModulePath), std::u16string::npos);
    return LoadLibraryW(path.c_str());
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::RenderPlugin> plugin_;
};

TEST_F(RenderModuleTest, ExportsAndTheUnloadCounters) {
  HMODULE module = LoadModule();
  ASSERT_NE(module, nullptr);
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_TRUE(getClassObject && canUnloadNow);
  EXPECT_EQ(canUnloadNow(), S_OK);  // a fresh process

  EXPECT_EQ(getClassObject(CLSID_OEMRENDER, IID_IClassFactory, nullptr), E_POINTER);
  // Starts as a non-null dummy, so the null found afterwards proves that the refused call cleared
  // it. The same trick serves for the object pointers further down.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(CLSID_OEMUI, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_OEMRENDER, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // A lock alone, with no object made yet, has to hold the module; dropping it must bring the
  // answer back to S_OK.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnloadNow(), S_OK);

  void* object = reinterpret_cast<void*>(1);
  // The factory merely serves as some non-null outer object. IID_IUnknown is the one interface COM
  // allows with aggregation, so the refusal can only be for the aggregation itself.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintOemUni3, &object), S_OK);
  auto* render = static_cast<IPrintOemUni3*>(object);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(render->QueryInterface(IID_IPrintOemUI, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(render->QueryInterface(IID_IPrintCoreHelperUni, &other), E_NOINTERFACE);
  // Success adds a reference: one from CreateInstance, two here, one after the Release through
  // `other`, so the last Release below must return 0.
  EXPECT_EQ(render->QueryInterface(IID_IUnknown, &other), S_OK);
  EXPECT_EQ(other, static_cast<void*>(render));
  static_cast<IUnknown*>(other)->Release();
  EXPECT_EQ(render->Release(), 0u);
  factory->Release();
  // Once an object was made the module stays for the process.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  // DllCanUnloadNow only answers those who ask; the S_FALSE above does not stop FreeLibrary from
  // giving back this test's load.
  FreeLibrary(module);
}

TEST_F(RenderModuleTest, TheCoreAttachesTheRenderPlugIn) {
  Load();
  const Stand::PluginInfo& info = core_->Plugin();
  EXPECT_TRUE(info.render);
  EXPECT_EQ(info.signature, 0x51565046u);
  EXPECT_EQ(info.requestedHelpers, 1u);
  EXPECT_EQ(info.publishResults, (std::vector<HRESULT>{S_OK, S_OK}));
  // The expected size comes from the handler class itself, so the test follows when the private
  // settings grow.
  EXPECT_EQ(info.privateSize, Qvpf::CDevmodeHandler(printer_, Qvpf::kModuleRender).GetSize());

  // The default device mode carries the plug-in's part; converting and
  // merging an application's device mode keep it.
  std::vector<BYTE> dm;
  ASSERT_EQ(core_->DefaultDevmode(&dm), S_OK);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  // The public part comes first, then the core's private part, then the plug-in's. The size check
  // below also proves that nothing follows the plug-in's part.
  const size_t at = pub->dmSize + core_->PrivateSize();
  ASSERT_EQ(dm.size(), at + info.privateSize);
  OEM_DMEXTRAHEADER head;
  // Copied out rather than read through a cast pointer, as nothing promises that this offset is
  // aligned for the header.
  std::memcpy(&head, dm.data() + at, sizeof head);
  EXPECT_EQ(head.dwSize, info.privateSize);
  EXPECT_EQ(head.dwSignature, 0x51565046u);

  std::vector<BYTE> converted;
  ASSERT_EQ(core_->ConvertDevmode(pub, dm.size(), &converted), S_OK);
  EXPECT_EQ(converted.size(), dm.size());
  std::vector<BYTE> merged = dm;
  std::vector<BYTE> app = dm;
  reinterpret_cast<DEVMODEW*>(app.data())->dmCopies = 3;
  // A DEVMODE member counts only when its bit in dmFields is set, so the 3 copies need DM_COPIES
  // to be merged.
  reinterpret_cast<DEVMODEW*>(app.data())->dmFields |= DM_COPIES;
  ASSERT_EQ(core_->MergeDevmode(reinterpret_cast<DEVMODEW*>(app.data()), app.size(), &merged), S_OK);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(merged.data())->dmCopies, 3);
  std::memcpy(&head, merged.data() + at, sizeof head);
  EXPECT_EQ(head.dwSignature, 0x51565046u);
}

TEST_F(RenderModuleTest, HookTablesByHostProgram) {
  Load();
  // Must be set before EnableDriver, which chooses the hook table by the host program: 21 entries
  // here, 25 for the one below. The four hooks found missing here are exactly the difference.
  Stand::SetCommandLine(u"C:\\Windows\\notepad.exe");
  ASSERT_EQ(plugin_->EnableDriver(), S_OK);
  EXPECT_EQ(plugin_->EnableData().iDriverVersion, 0x10000u);
  ASSERT_EQ(plugin_->EnableData().c, 21u);
  for (ULONG index : {INDEX_DrvLineTo, INDEX_DrvPlgBlt, INDEX_DrvGradientFill, INDEX_DrvDitherColor})
    EXPECT_EQ(plugin_->Hook(index), nullptr) << index;

  Stand::SetCommandLine(u"C:\\Office\\POWERPNT.EXE /p deck.ppt");
  ASSERT_EQ(plugin_->EnableDriver(), S_OK);
  const DRVENABLEDATA& data = plugin_->EnableData();
  ASSERT_EQ(data.c, 25u);
  // The table's exact order: twenty drawing and font hooks by name, then the five for document,
  // page and escape calls.
  const ULONG order[] = {INDEX_DrvAlphaBlend,      INDEX_DrvBitBlt,         INDEX_DrvCopyBits,
                         INDEX_DrvDitherColor,     INDEX_DrvFillPath,       INDEX_DrvGetGlyphMode,
                         INDEX_DrvGradientFill,    INDEX_DrvLineTo,         INDEX_DrvPlgBlt,
                         INDEX_DrvQueryAdvanceWidths, INDEX_DrvQueryFont,   INDEX_DrvQueryFontData,
                         INDEX_DrvQueryFontTree,   INDEX_DrvRealizeBrush,   INDEX_DrvStretchBlt,
                         INDEX_DrvStretchBltROP,   INDEX_DrvStrokeAndFillPath, INDEX_DrvStrokePath,
                         INDEX_DrvTextOut,         INDEX_DrvTransparentBlt, INDEX_DrvStartDoc,
                         INDEX_DrvEndDoc,          INDEX_DrvStartPage,      INDEX_DrvSendPage,
                         INDEX_DrvEscape};
  for (ULONG i = 0; i < 25; ++i) {
    EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
  }
  // The loop above compares by constant, so a wrong value shared with the module would pass
  // unnoticed; these lines pin the numbers themselves.
  EXPECT_EQ(INDEX_DrvBitBlt, 18);
  EXPECT_EQ(INDEX_DrvEscape, 24);
  EXPECT_EQ(INDEX_DrvStartDoc, 35);
  EXPECT_EQ(INDEX_DrvAlphaBlend, 71);

  DWORD flags = 0, needed = 0;
  // A buffer of 3 bytes is too small for the DWORD of flags: the call is refused but still reports
  // the 4 bytes needed. A null buffer of the right size is refused as well.
  EXPECT_EQ(plugin_->DriverDMS(nullptr, &flags, 3, &needed), E_NOTIMPL);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(plugin_->DriverDMS(nullptr, nullptr, 4, &needed), E_NOTIMPL);
  ASSERT_EQ(plugin_->DriverDMS(nullptr, &flags, 4, &needed), S_OK);
  EXPECT_EQ(flags, 0x3A5EFu);
  Stand::SetCommandLine(u"C:\\Windows\\notepad.exe");
  // The flags follow the command line at the time of this call: no EnableDriver came between, yet
  // the value changes.
  ASSERT_EQ(plugin_->DriverDMS(nullptr, &flags, 4, &needed), S_OK);
  EXPECT_EQ(flags, 0x24EBu);
  EXPECT_EQ(plugin_->DisableDriver(), S_OK);
}

TEST_F(RenderModuleTest, EnablePdevReportsTheDeviceToTheEngine) {
  Load();
  ASSERT_EQ(plugin_->EnableDriver(), S_OK);
  auto device = plugin_->EnablePDEV(400, 100, nullptr, 3);
  ASSERT_EQ(device->enableResult, S_OK);
  ASSERT_NE(device->devobj.pdevOEM, nullptr);
  // A GDIINFO asked above 320 bytes gets 320; a 100-byte DEVINFO exactly 100.
  EXPECT_EQ(Stand::RenderDevice::Written(device->gdiInfo), 320u);
  EXPECT_EQ(Stand::RenderDevice::Written(device->devInfo), 100u);
  for (HSURF pattern : device->patterns) EXPECT_EQ(pattern, nullptr);
  const GDIINFO& g = device->Gdi();
  EXPECT_EQ(g.ulVersion, 0x400u);
  EXPECT_EQ(g.ulTechnology, ULONG(DT_RASPRINTER));
  EXPECT_EQ(g.flTextCaps, 0x19F7u);
  EXPECT_EQ(g.flHTFlags, 2u);
  EXPECT_EQ(g.cPlanes, 1u);
  EXPECT_EQ(g.ulAspectX, g.ulLogPixelsX);
  EXPECT_EQ(g.ciDevice.Red.x, 6380);
  EXPECT_EQ(g.ciDevice.AlignmentWhite.y, 3290);
  EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000);
  EXPECT_GT(g.ulHorzRes, 0u);
  // Means at least as wide as the printable area: with 4960 dots across, the sheet must exceed
  // 4959.
  EXPECT_GT(g.szlPhysSize.cx, LONG(g.ulHorzRes) - 1);
  const DEVINFO& d = device->Dev();
  // The two accepted values differ only in the bit 0x2000.
  EXPECT_TRUE(d.flGraphicsCaps == 0x11F || d.flGraphicsCaps == 0x211F) << std::hex << d.flGraphicsCaps;

  // A second device with full-sized structures, while the first is still alive: the fields checked
  // next lie beyond the 100 bytes of DEVINFO the first one got.
  auto full = plugin_->EnablePDEV();
  ASSERT_EQ(full->enableResult, S_OK);
  EXPECT_EQ(full->Dev().iDitherFormat, ULONG(BMF_24BPP));
  EXPECT_EQ(full->Dev().cFonts, 0u);  // no device-font list yet
  EXPECT_NE(full->Dev().hpalDefault, nullptr);
  EXPECT_EQ(Stand::Engine::LastPaletteMode(), ULONG(PAL_BGR));
  // One palette for each live device, the one with the short DEVINFO included; disabling both must
  // bring the count to 0.
  EXPECT_EQ(Stand::Engine::LivePaletteCount(), 2);
  EXPECT_EQ(plugin_->DisablePDEV(*full), S_OK);
  EXPECT_EQ(plugin_->DisablePDEV(*device), S_OK);
  EXPECT_EQ(Stand::Engine::LivePaletteCount(), 0);
  EXPECT_EQ(plugin_->DisableDriver(), S_OK);
}

TEST_F(RenderModuleTest, PdevAdjustmentIsComputedOnceAndCached) {
  Load();
  ASSERT_EQ(plugin_->EnableDriver(), S_OK);
  auto device = plugin_->EnablePDEV();
  ASSERT_EQ(device->enableResult, S_OK);
  // Distinct values, so that a refused call can be seen to leave the buffer alone: adjustment 4 is
  // not handled, and 8 without a buffer is declined too.
  LONG words[4] = {1, 2, 3, 4};
  BOOL done = FALSE;
  EXPECT_EQ(plugin_->GetPDEVAdjustment(*device, 4, words, sizeof words, &done), S_FALSE);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(plugin_->GetPDEVAdjustment(*device, 8, nullptr, sizeof words, &done), S_FALSE);
  ASSERT_EQ(plugin_->GetPDEVAdjustment(*device, 8, words, sizeof words, &done), S_OK);
  EXPECT_TRUE(done);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[2], LONG(device->Gdi().ulHorzRes));
  EXPECT_EQ(words[3], LONG(device->Gdi().ulVertRes));
  // The buffer already holds the values: done stays as it is.
  done = FALSE;
  ASSERT_EQ(plugin_->GetPDEVAdjustment(*device, 8, words, sizeof words, &done), S_OK);
  EXPECT_FALSE(done);
  // Adjustment 16 puts the physical size in the first two words. The first still holds 1 from
  // before, so the buffer changes and done is set again.
  ASSERT_EQ(plugin_->GetPDEVAdjustment(*device, 16, words, sizeof words, &done), S_OK);
  EXPECT_TRUE(done);
  EXPECT_EQ(words[0], device->Gdi().szlPhysSize.cx);
  EXPECT_EQ(words[1], device->Gdi().szlPhysSize.cy);
  EXPECT_EQ(plugin_->DisablePDEV(*device), S_OK);
}

}  // namespace
