// A picture of the image-settings preview as the preview control reads it
// from the resource library: an RT_BITMAP resource (a .bmp without its file
// header, as the resource compiler stores it) loaded by
// CBitmapCtrl_ImageSettingsPreview::LoadBitmapResource, which recolours a
// whole 256-colour picture by the current settings and hands any other to
// the window system's loader. Each input is read under two sets of the
// sample's settings (the whole page, per element), each bitmap read back,
// then once more in grey as the control draws it (the masked image of its
// layer). The settings come from the user-interface side's
// manager bound to the sample printer, set afresh for every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DataMgr.h"
#include "ImageControls.h"
#include "fuzz_device.h"
#include "fuzz_support.h"
#include "stand/gdi.h"
#include "stand/modules.h"
#include "windows.h"

using namespace Qvpf;

namespace {

// The preview's own picture (the sample's "ElementSettingsMode" options).
constexpr WORD kPicture = 5200;

QvFuzz::SampleDevice* g_device = nullptr;
CDataMgr* g_data = nullptr;
CBitmapCtrl_ImageSettingsPreview* g_preview = nullptr;
HMODULE g_module = nullptr;

struct Setting {
  const char* feature;
  const char* option;  // a pick-one option, or nullptr for `value`
  LONG value;
};

// Every adjustment moves some way, so each entry's recolouring is reached.
const Setting kWholeInColour[] = {{"ColorSwitch", "Color", 0},     {"ElementSettingsMode", "All", 0},
                                  {"LightnessAll", nullptr, 40},   {"ContrastAll", nullptr, -30},
                                  {"SaturationAll", nullptr, 60}};
const Setting kElements[] = {{"ElementSettingsMode", "Element", 0}, {"LightnessImage", nullptr, -20},
                             {"ContrastImage", nullptr, 70},          {"SaturationImage", nullptr, -100},
                             {"LightnessText", nullptr, 100},         {"ContrastText", nullptr, -100},
                             {"LightnessGraph", nullptr, 10},         {"SaturationGraph", nullptr, 90}};
const Setting kGrey[] = {{"ColorSwitch", "Mono", 0}};

template <size_t N>
void Apply(const Setting (&settings)[N]) {
  for (const Setting& s : settings) {
    DWORD result = 0;
    if (s.option)
      g_data->SetSetting(s.feature, s.option, &result);
    else
      g_data->SetSettingInt(s.feature, s.value);
  }
}

void ReadBack(HBITMAP bitmap) {
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  Stand::Gdi::Picture picture;
  Stand::Gdi::Capture(bitmap, &picture);
  DeleteObject(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_data = new CDataMgr;
  g_data->SetDeviceModelMgr(&g_device->manager);
  // Not shown in a dialog: the screen's context stands for the control's.
  g_preview = new CBitmapCtrl_ImageSettingsPreview(nullptr, g_data, nullptr, "BMP_D049_ImageSettingsPreview");
  // The settings must take, or every input is read unchanged.
  Apply(kWholeInColour);
  LONG lightness = 0;
  if (FAILED(g_data->GetSettingInt("LightnessAll", lightness)) || lightness != 40) {
    fprintf(stderr, "preview_bitmap: set-up failed: the sample's image settings do not take\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::DropCoreRecords drop;
  // A resource library is at most a few megabytes; rows of a picture drawn
  // at full size cost the drawing stand-in, not the reader.
  if (size > (1u << 20)) return -1;
  g_device->Reset();
  Stand::SetPseudoModuleResources(u"qvfuzzpreview", QvFuzz::ResourceBlob(2, kPicture, data, size));
  if (!g_module) g_module = LoadLibraryW(u"qvfuzzpreview");
  if (!g_module) std::abort();
  Apply(kWholeInColour);
  ReadBack(g_preview->LoadBitmapResource(g_module, kPicture));
  Apply(kElements);
  ReadBack(g_preview->LoadBitmapResource(g_module, kPicture));
  Apply(kGrey);
  CMaskedImage image;
  g_preview->PrepareMaskedImage(g_module, kPicture, image);
  g_preview->ReleaseMaskedImage(image);
  return 0;
}
