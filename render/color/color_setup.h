// The job's colour conversion: which corrections its settings ask for,
// built once at job set-up (balance matrices, grey adjustments, a
// temperature-and-gamma or profile transform, the outside colour library)
// and released at the end of the job.
#pragma once

#include <cstdint>

#include "color_balance.h"
#include "color_transform.h"
#include "pdl_state.h"
#include "qce/qce.h"
#include "windows.h"

namespace Qvpf {

enum ColorSetupFlag : uint16_t {
  kSetupBalance0 = 0x0001,
  kSetupGrey0 = 0x0002,
  kSetupBalance1 = 0x0004,
  kSetupGrey1 = 0x0008,
  kSetupBalance2 = 0x0010,
  kSetupBalanceCommon = 0x0020,
  kSetupGreyCommon = 0x0040,
  kSetupTemperatureGamma = 0x0080,
  kSetupMonitorProfile = 0x0100,
  kSetupImageProfile = 0x0200,
  kSetupColorLibrary = 0x0400,
};

struct ColorLibraryEntries {
  QCE_LoadQCE32_t load;
  QCE_FreeQCE32_t free;
  QCE_CreateParam_Begin32_t begin;
  QCE_CreateParam32_t create;
  QCE_CreateParam_End32_t end;
  QCE_DeleteParam32_t remove;
  QCE_ColorConvert32_t convert;
};

// Cleared at creation. A reference is empty when its correction was not
// asked for or could not be built: users test the reference, not the flag.
struct ColorConversionContext {
  uint16_t setupFlags;
  uint16_t classFlags[2];  // operation flags of the last drawing conversion per class
  uint16_t imageFlags;
  // Only one of these two is ever built; they share one store.
  ColorTransform* temperatureGamma;
  ColorTransform* monitorProfile;
  // Its own store, or the monitor-profile transform.
  ColorTransform* imageProfile;
  ColorMatrix* matrix[3];  // classes 0, 1, 2 (images); common values: all the class-0 store
  GreyAdjust* grey[2];     // classes 0, 1; common values: both the class-0 store
  WORD libraryHandle;      // 0: not loaded
  HMODULE libraryModule;
  ColorLibraryEntries library;
  uint8_t libraryMode;     // item 291
};

// The settings as read, and the paths the profiles came from.
struct ColorSettings {
  int32_t colorMode = 0;  // 270; 1 black and white
  int32_t balance[3][3] = {};  // per class 0, 1, 2: brightness, saturation, contrast
  int32_t kelvin = 0, gammaTenths = 0;
  int32_t imageIsMonitor = 0;  // 1305
  const WCHAR* monitorPath = nullptr;
  const WCHAR* imagePath = nullptr;
  uint8_t libraryMode = 0;
};

// 0 with the context in the slot; -1 without a slot or settings block, -2
// without memory, -3/-4 when a profile failed and the user cancelled.
int32_t SetupColorConversion(ColorConversionContext** slot, PdlState* device, const void* settingsBlock,
                             HMODULE resources, HANDLE printer);
// -1 without a slot; 0 otherwise, with the slot empty.
int32_t FreeColorConversion(ColorConversionContext** slot);
// 0, -3 (the monitor profile failed) or -4 (the image profile failed).
int32_t LoadColorLibrary(PdlState* device, uint16_t flags, ColorConversionContext* context,
                         const ColorSettings& settings, HANDLE printer);
// The set-up flags the device's items ask for, with the values they name.
uint16_t ReadColorSettings(IRenderCore& core, ColorSettings* settings);

// A numbered item as a signed number (16- and 8-bit values widened); false
// when the core cannot read it.
bool ReadColorItem(IRenderCore& core, uint16_t id, int32_t* out);

// The printer driver's folder (with its backslash) followed by the model
// keyword's value, in a new global block; null when either is missing.
WCHAR* GetCompanionDllPath(IRenderCore& core, HANDLE printer, const char* keyword);

}  // namespace Qvpf
