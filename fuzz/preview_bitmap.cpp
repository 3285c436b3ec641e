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
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// The device modes as each set of settings leaves them, made once: setting
// them through the manager cost a third of an input, and what they leave is
// the same for every input. The pick-one options, though, are kept by the
// core for the features it maps: those are set again each time.
struct Settings {
  std::vector<Setting> options;
  DEVMODEW publicDevmode{};
  std::vector<BYTE> privateDevmode;
};
Settings g_wholeInColour, g_elements, g_grey;

// The options every set so far left (the last of each feature).
std::vector<Setting> g_options;

template <size_t N>
Settings Take(const Setting (&settings)[N]) {
  for (const Setting& one : settings) {
    if (!one.option) continue;
    std::erase_if(g_options, [&](const Setting& s) { return std::strcmp(s.feature, one.feature) == 0; });
    g_options.push_back(one);
  }
  return Settings{g_options, g_device->publicDevmode, g_device->privateDevmode};
}

void Put(const Settings& s) {
  for (const Setting& one : s.options) {
    DWORD result = 0;
    g_data->SetSetting(one.feature, one.option, &result);
  }
  g_device->publicDevmode = s.publicDevmode;
  std::memcpy(g_device->privateDevmode.data(), s.privateDevmode.data(), s.privateDevmode.size());
}

// Every feature's value as the manager answers it.
std::vector<std::string> Values() {
  std::vector<std::string> names, values;
  if (FAILED(g_device->manager.GetFeatureList(names)) || names.empty()) std::abort();
  for (const std::string& name : names) {
    std::string value;
    g_device->manager.GetValue(name, value);
    values.push_back(name + "=" + value);
  }
  return values;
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
  // The per-element values are kept outside the device modes, where
  // putting them back leaves them: each set is taken as an input met it,
  // in a round (from the device modes as bound) after a first one.
  Apply(kElements);
  Apply(kGrey);
  g_device->Reset();
  Apply(kWholeInColour);
  g_wholeInColour = Take(kWholeInColour);
  const std::vector<std::string> wholeInColour = Values();
  Apply(kElements);
  g_elements = Take(kElements);
  const std::vector<std::string> elements = Values();
  Apply(kGrey);
  g_grey = Take(kGrey);
  const std::vector<std::string> grey = Values();
  // Each set put back (its options, then the device modes) reads as it did
  // when it was set, feature by feature.
  for (auto [settings, values] : {std::pair{&g_wholeInColour, &wholeInColour}, std::pair{&g_grey, &grey},
                                  std::pair{&g_elements, &elements}, std::pair{&g_wholeInColour, &wholeInColour}}) {
    Put(*settings);
    if (Values() != *values) {
      fprintf(stderr, "preview_bitmap: set-up failed: the settings do not read back from the device modes\n");
      std::abort();
    }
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
  Stand::SetPseudoModuleResources(u"qvfuzzpreview", QvFuzz::ResourceBlob(2, kPicture, data, size));
  if (!g_module) g_module = LoadLibraryW(u"qvfuzzpreview");
  if (!g_module) std::abort();
  Put(g_wholeInColour);
  ReadBack(g_preview->LoadBitmapResource(g_module, kPicture));
  Put(g_elements);
  ReadBack(g_preview->LoadBitmapResource(g_module, kPicture));
  Put(g_grey);
  CMaskedImage image;
  g_preview->PrepareMaskedImage(g_module, kPicture, image);
  g_preview->ReleaseMaskedImage(image);
  return 0;
}
