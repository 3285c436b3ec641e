/*
 * Builds and releases the ColorConversionContext that the colour conversions work from.
 * SetupColorConversion allocates it, ReadColorSettings turns device items into setup flags and
 * values, and LoadColorLibrary creates the stores those flags ask for. A profile that fails to
 * load is put to the user, who may go on without it or cancel. Classes may share one store, so
 * FreeColorConversion first drops repeated pointers and then frees what is left.
 */
#include "color_setup.h"

#include <cstring>
#include <string>

#include "stand/script.h"

namespace Qvpf {
namespace {

// Indexed by item 287, as kGamma is by item 288; gamma is in tenths, so 22 means 2.2.
constexpr int32_t kKelvin[6] = {5000, 6500, 9300, 0, 0, 0};
constexpr int32_t kGamma[10] = {10, 14, 18, 22, 26, 0, 0, 0, 0, 0};
// Includes the terminating null, which the conversion writes as well.
constexpr int kAnsiPathBytes = 258;
const WCHAR kFixedProfileText[] =
    u"ICC Profile cannot be used. \nDocuments will be printed without color correction.";

template <class T>
T* NewCleared() {
  // GPTR clears the memory, so a new context has null pointers and no flags set. No constructor
  // runs, and the block must go back through GlobalFree, as Release does.
  return static_cast<T*>(GlobalAlloc(GPTR, sizeof(T)));
}

template <class T>
void Release(T*& p) {
  if (p) GlobalFree(p);
  p = nullptr;
}

// A string item; null when absent or empty.
const WCHAR* ReadPath(IRenderCore& core, uint16_t id) {
  uint16_t type = 6;
  uint32_t size = 0;
  const WCHAR* text = nullptr;
  // The type is checked again after the call because the core may change it; only type 6 is read
  // as text.
  if (core.GetDeviceProperty(id, &type, &size, &text) != 0 || type != 6 || !text || !*text) return nullptr;
  return text;
}

// The path in the ANSI code page; false when it does not fit or a character
// has no ANSI form, since either would name another file.
bool ToAnsiPath(const WCHAR* path, char (&out)[kAnsiPathBytes]) {
  // Windows sets this when it had to put a default character in place of one the code page lacks.
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, path, -1, out, kAnsiPathBytes, nullptr, &defaulted);
  return n > 0 && !defaulted;
}

int32_t ReadProfile(ColorTransform* store, const WCHAR* path) {
  char ansi[kAnsiPathBytes];
  if (!ToAnsiPath(path, ansi)) return -3;
  return ReadIccProfile(store, ansi);
}

FARPROC Entry(HMODULE module, const char* name) { return GetProcAddress(module, name); }

// Loads the interface library named by one driver keyword and opens the engine named by another
// through it. Failure is not reported: libraryHandle simply stays null. A module that did load is
// kept in the context even then, and FreeColorConversion unloads it.
void BindLibrary(IRenderCore& core, HANDLE printer, ColorConversionContext* c) {
  WCHAR* modulePath = GetCompanionDllPath(core, printer, "*RMQceIFDLL:");
  if (!modulePath) return;
  c->libraryModule = LoadLibraryW(modulePath);
  GlobalFree(modulePath);
  if (!c->libraryModule) return;
  ColorLibraryEntries e{};
  e.load = reinterpret_cast<QCE_LoadQCE32_t>(Entry(c->libraryModule, "QCE_LoadQCE32"));
  e.free = reinterpret_cast<QCE_FreeQCE32_t>(Entry(c->libraryModule, "QCE_FreeQCE32"));
  e.begin = reinterpret_cast<QCE_CreateParam_Begin32_t>(Entry(c->libraryModule, "QCE_CreateParam_Begin32"));
  e.create = reinterpret_cast<QCE_CreateParam32_t>(Entry(c->libraryModule, "QCE_CreateParam32"));
  e.end = reinterpret_cast<QCE_CreateParam_End32_t>(Entry(c->libraryModule, "QCE_CreateParam_End32"));
  e.remove = reinterpret_cast<QCE_DeleteParam32_t>(Entry(c->libraryModule, "QCE_DeleteParam32"));
  e.convert = reinterpret_cast<QCE_ColorConvert32_t>(Entry(c->libraryModule, "QCE_ColorConvert32"));
  // The table is stored only when all seven entries are found, so the context never holds a
  // partial one.
  if (!e.load || !e.free || !e.begin || !e.create || !e.end || !e.remove || !e.convert) return;
  c->library = e;
  WCHAR* enginePath = GetCompanionDllPath(core, printer, "*RMQceDLL:");
  if (!enginePath) return;
  c->libraryHandle = e.load(enginePath);
  GlobalFree(enginePath);
}

// The box that says a profile cannot be used; true when the user goes on.
bool ConfirmProfileFailure(HMODULE resources, const WCHAR* path) {
  // This text, with an empty caption, is shown unless both resource strings load and the message
  // can be formatted.
  std::u16string text = kFixedProfileText, caption;
  WCHAR format[257] = {}, title[257] = {};
  if (path && resources && LoadStringW(resources, 4090, format, 257) > 0 && LoadStringW(resources, 4089, title, 257) > 0) {
    const WCHAR* name = path;
    // Leaves the part after the last backslash, so C:\\color\\a.icm is shown as a.icm; a path
    // without one is shown whole.
    for (const WCHAR* p = path; *p; ++p)
      if (*p == u'\\') name = p + 1;
    WCHAR* message = nullptr;
    const DWORD_PTR args[1] = {reinterpret_cast<DWORD_PTR>(name)};
    if (Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                                  reinterpret_cast<LPWSTR>(&message), 0, args, 1) && message) {
      text = message;
      caption = title;
    }
    // FormatMessage allocates this buffer with LocalAlloc, and the text was copied out of it
    // above.
    if (message) LocalFree(message);
  }
  return MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

}  // namespace

// Widens the value by the size the core reports: two bytes 0xFFFF or one byte 0xFF both become -1,
// and other sizes are taken as four bytes. On failure *out is left alone, so a caller's starting
// value survives.
bool ReadColorItem(IRenderCore& core, uint16_t id, int32_t* out) {
  uint16_t type = 0;
  uint32_t size = 4;
  int32_t value = 0;
  if (core.GetDeviceProperty(id, &type, &size, &value) != 0) return false;
  *out = size == 2 ? int16_t(value & 0xFFFF) : size == 1 ? int8_t(value & 0xFF) : value;
  return true;
}

// Joins the file name given by a driver keyword to the folder of the printer's driver. Returns
// null when any step fails; otherwise the caller owns the path and frees it with GlobalFree.
WCHAR* GetCompanionDllPath(IRenderCore& core, HANDLE printer, const char* keyword) {
  char value[MAX_PATH] = {};
  if (!printer || !core.ReadGpdKeywordValue(keyword, sizeof value, value) || !value[0]) return nullptr;
  DWORD needed = 0;
  // This first call has no buffer and is meant to fail, reporting the size needed; any other
  // outcome is treated as an error.
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      !needed)
    return nullptr;
  auto* info = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (!info) return nullptr;
  std::u16string folder;
  if (GetPrinterDriverW(printer, nullptr, 2, info, needed, &needed)) {
    const WCHAR* driver = reinterpret_cast<DRIVER_INFO_2W*>(info)->pDriverPath;
    if (driver) {
      folder = driver;
      // Keeps the folder with its last backslash. Without a backslash rfind gives npos, npos + 1
      // wraps to 0 and the whole string is erased, which ends in null below.
      folder.erase(folder.rfind(u'\\') + 1);
    }
  }
  GlobalFree(info);
  if (folder.empty()) return nullptr;
  WCHAR wide[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, 0, value, -1, wide, MAX_PATH) <= 0) return nullptr;
  folder += wide;
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (folder.size() + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
  return out;
}

// Collects flags step by step and returns those found so far as soon as a needed item cannot be
// read, so later groups are then left out.
uint16_t ReadColorSettings(IRenderCore& core, ColorSettings* s) {
  uint16_t flags = 0;
  int32_t v = 0, own = 0, classes = 0;
  if (!ReadColorItem(core, 270, &s->colorMode) || !ReadColorItem(core, 1314, &own) || !ReadColorItem(core, 273, &classes))
    return flags;
  // Reads brightness, saturation and contrast, which lie four ids apart: class 0 uses 275, 279 and
  // 283, and the common set uses 274, 278 and 282. An unreadable item counts as 0, and three zeros
  // return false because a neutral balance needs no matrix.
  auto readClass = [&](uint16_t first, int32_t out[3]) {
    for (int k = 0; k < 3; ++k)
      if (!ReadColorItem(core, uint16_t(first + 4 * k), &out[k])) out[k] = 0;
    if (!out[0] && !out[1] && !out[2]) return false;
    return true;
  };
  if (own == 1) {
    for (int cls = 0; cls < 3; ++cls) {
      // One bit per class: a value of 5 selects classes 0 and 2.
      if (!(classes & (1 << cls))) continue;
      if (readClass(uint16_t(275 + cls), s->balance[cls]))
        flags |= cls == 0 ? kSetupBalance0 : cls == 1 ? kSetupBalance1 : kSetupBalance2;
      else
        std::memset(s->balance[cls], 0, sizeof s->balance[cls]);
    }
  } else if (classes & 7) {
    // Without separate settings, one selected class is enough for the common set, which is kept in
    // slot 0.
    if (readClass(274, s->balance[0]))
      flags |= kSetupBalanceCommon;
    else
      std::memset(s->balance[0], 0, sizeof s->balance[0]);
  }
  int32_t grey0 = 0, grey1 = 0;
  if (!ReadColorItem(core, 1326, &grey0)) return flags;
  if (!ReadColorItem(core, 1327, &grey1)) return flags;
  // Grey adjustment reuses the values of a balance, so it needs that balance's flag too, and it is
  // not set up in colour mode 1.
  if (s->colorMode != 1) {
    if ((flags & kSetupBalance0) && grey0 == 1) flags |= kSetupGrey0;
    if ((flags & kSetupBalance1) && grey1 == 1) flags |= kSetupGrey1;
    if ((flags & kSetupBalanceCommon) && (grey0 == 1 || grey1 == 1)) flags |= kSetupGreyCommon;
  }
  int32_t correction = 0;
  if (!ReadColorItem(core, 286, &correction)) return flags;
  if (correction == 1) {
    int32_t t = 0, g = 0;
    // Both indices are checked against the tables before use; otherwise the whole correction stays
    // off.
    if (ReadColorItem(core, 287, &t) && ReadColorItem(core, 288, &g) && t >= 0 && t < 6 && g >= 0 && g < 10) {
      flags |= kSetupTemperatureGamma;
      s->kelvin = kKelvin[t];
      s->gammaTenths = kGamma[g];
    }
  } else if (correction == 2) {
    int32_t monitor = 0, image = 0;
    if (ReadColorItem(core, 1303, &monitor) && monitor == 1) {
      s->monitorPath = ReadPath(core, 1832);
      if (s->monitorPath) flags |= kSetupMonitorProfile;
    }
    if (ReadColorItem(core, 1304, &image) && image == 1) {
      int32_t same = 0;
      // With -1 neither branch below applies, so an unreadable item means no image profile.
      if (!ReadColorItem(core, 1305, &same)) same = -1;
      s->imageIsMonitor = same == 1;
      // Sharing needs a monitor profile that was itself requested and has a path.
      if (same == 1 && monitor == 1 && s->monitorPath) flags |= kSetupImageProfile;
      if (same == 0 && (s->imagePath = ReadPath(core, 1833))) flags |= kSetupImageProfile;
    }
  }
  if (!ReadColorItem(core, 291, &v)) return flags;
  if (v != 0) {
    flags |= kSetupColorLibrary;
    s->libraryMode = uint8_t(v);
  }
  return flags;
}

// Creates the stores for the given flags. Only profiles report failure, -3 for the monitor and -4
// for the image; a balance, grey or temperature store that cannot be allocated is left null.
int32_t LoadColorLibrary(PdlState* device, uint16_t flags, ColorConversionContext* c, const ColorSettings& s,
                         HANDLE printer) {
  if (!c) return 0;
  int32_t result = 0;
  if (flags & kSetupBalanceCommon) {
    // One matrix serves all three classes, and likewise one grey store serves both grey classes.
    // FreeColorConversion relies on equal pointers to recognise this.
    if ((c->matrix[0] = NewCleared<ColorMatrix>()) && BuildColorMatrix(c->matrix[0], s.balance[0][0], s.balance[0][1], s.balance[0][2]) == 0)
      c->matrix[1] = c->matrix[2] = c->matrix[0];
    else
      Release(c->matrix[0]);
    if ((flags & kSetupGreyCommon) && (c->grey[0] = NewCleared<GreyAdjust>()))
      c->grey[1] = c->grey[0];
    if (c->grey[0]) BuildGreyAdjust(c->grey[0], s.balance[0][0], s.balance[0][2]);
  } else {
    const uint16_t balance[3] = {kSetupBalance0, kSetupBalance1, kSetupBalance2};
    for (int cls = 0; cls < 3; ++cls)
      if ((flags & balance[cls]) && (c->matrix[cls] = NewCleared<ColorMatrix>()))
        BuildColorMatrix(c->matrix[cls], s.balance[cls][0], s.balance[cls][1], s.balance[cls][2]);
    const uint16_t grey[2] = {kSetupGrey0, kSetupGrey1};
    for (int cls = 0; cls < 2; ++cls)
      if ((flags & grey[cls]) && (c->grey[cls] = NewCleared<GreyAdjust>()))
        BuildGreyAdjust(c->grey[cls], s.balance[cls][0], s.balance[cls][2]);
  }
  if (flags & kSetupTemperatureGamma) {
    if (ColorTransform* t = NewCleared<ColorTransform>()) {
      if (BuildTemperatureGammaTransform(t, s.kelvin, s.gammaTenths) == 0)
        c->temperatureGamma = t;
      else
        Release(t);
    }
  }
  if (flags & kSetupMonitorProfile) {
    ColorTransform* t = NewCleared<ColorTransform>();
    if (t && ReadProfile(t, s.monitorPath) == 0) {
      c->monitorProfile = t;
    } else {
      // A failed read may leave something in the transform, so its contents are freed before the
      // store.
      if (t) FreeColorTransform(t);
      Release(t);
      // This also skips the image profile below, so at most one failure reaches the user.
      result = -3;
    }
  }
  if ((flags & kSetupImageProfile) && result == 0) {
    if (s.imageIsMonitor) {
      // Borrowed, not copied: the same transform is now referenced twice.
      c->imageProfile = c->monitorProfile;
    } else {
      ColorTransform* t = NewCleared<ColorTransform>();
      if (t && ReadProfile(t, s.imagePath) == 0) {
        c->imageProfile = t;
      } else {
        if (t) FreeColorTransform(t);
        Release(t);
        result = -4;
      }
    }
  }
  // Runs even after a profile failure and does not change the result. The null checks keep a
  // library that is already bound.
  if ((flags & kSetupColorLibrary) && !c->libraryHandle && !c->libraryModule && device && device->core)
    BindLibrary(*device->core, printer, c);
  return result;
}

// Returns 0 with a context in *slot, -1 for a missing argument, -2 when out of memory, or -3 or -4
// when the user cancels after a profile failure. Without a device or core it still succeeds, with
// no setup flags.
int32_t SetupColorConversion(ColorConversionContext** slot, PdlState* device, const void* settingsBlock,
                             HMODULE resources, HANDLE printer) {
  if (!slot || !settingsBlock) return -1;
  auto* c = NewCleared<ColorConversionContext>();
  if (!c) return -2;
  *slot = c;
  ColorSettings s;
  const uint16_t flags = device && device->core ? ReadColorSettings(*device->core, &s) : 0;
  // Records what the settings asked for; after a failed profile the flag is set although the
  // pointer is null.
  c->setupFlags = flags;
  c->libraryMode = s.libraryMode;
  int32_t result = LoadColorLibrary(device, flags, c, s, printer);
  if (result == -3 || result == -4) {
    // Going on clears the error and keeps the context without the failed profile; cancelling
    // leaves the code, and the context is freed below.
    if (ConfirmProfileFailure(resources, result == -3 ? s.monitorPath : s.imagePath)) result = 0;
  }
  if (result != 0) FreeColorConversion(slot);
  return result;
}

// Clears the slot when done, so a second call on it finds null and returns 0.
int32_t FreeColorConversion(ColorConversionContext** slot) {
  if (!slot) return -1;
  ColorConversionContext* c = *slot;
  if (!c) return 0;
  // Each store once: the later of two references to one store is dropped.
  if (c->imageProfile == c->monitorProfile) c->imageProfile = nullptr;
  if (c->monitorProfile == c->temperatureGamma) c->monitorProfile = nullptr;
  for (ColorTransform** t : {&c->temperatureGamma, &c->monitorProfile, &c->imageProfile}) {
    if (*t) FreeColorTransform(*t);
    Release(*t);
  }
  // Compares each matrix with the earlier ones. For a common balance, slots 2 and 1 both match
  // slot 0 and are cleared, leaving one pointer to free.
  for (int i = 2; i > 0; --i)
    for (int j = 0; j < i; ++j)
      if (c->matrix[i] == c->matrix[j]) c->matrix[i] = nullptr;
  if (c->grey[1] == c->grey[0]) c->grey[1] = nullptr;
  for (auto*& m : c->matrix) Release(m);
  for (auto*& g : c->grey) Release(g);
  // These entries live in the library module, so they must be called before FreeLibrary unloads
  // it.
  if (c->libraryHandle) {
    if (c->library.remove) c->library.remove(c->libraryHandle);
    if (c->library.free) c->library.free(c->libraryHandle);
  }
  if (c->libraryModule) FreeLibrary(c->libraryModule);
  std::memset(c, 0, sizeof *c);
  GlobalFree(c);
  *slot = nullptr;
  return 0;
}

}  // namespace Qvpf
