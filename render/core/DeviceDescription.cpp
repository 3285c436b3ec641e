/*
 * Finds the ".ddd" among a printer's dependent files, opens it with its companion and adds the
 * overlay and forms database from the model's ".cfg". The header record of the main file supplies
 * both the section name and the name from which the ".cfg" path is made, so the pair must be open
 * before either is asked for. A failure up to that point undoes the load; a missing ".cfg" does
 * not.
 */
#include "DeviceDescription.h"

#include <cstring>
#include <string>

#include "DddRecords.h"
#include "RenderModule.h"
#include "stand/machine.h"

namespace Rk {

namespace {

bool IsDddPath(const WCHAR* path) {
  const WCHAR* dot = nullptr;
  for (const WCHAR* p = path; *p; ++p)
    if (*p == u'.') dot = p;
  if (!dot) return false;
  static const char16_t kExt[] = u".ddd";
  // Five characters, so the terminator is compared too: ".dddx" fails at the last one, and ".dd"
  // stops at its own end.
  for (int i = 0; i < 5; ++i) {
    WCHAR c = dot[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
    if (c != kExt[i]) return false;
  }
  return true;
}

// GPTR zeroes the block, which supplies the terminator. The caller frees it with GlobalFree.
WCHAR* NewText(const std::u16string& text) {
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
  if (out && !text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  return out;
}

// Frees the blocks but does not close the files. It copes with a half-built description because
// unset parts are null.
void FreeDescriptionParts(DeviceDescription* d) {
  if (d->companion) GlobalFree(d->companion);
  if (d->main) GlobalFree(d->main);
  FreeCustomizationOverlay(d->overlay);
  Qvpf::DmeClose(&d->forms);
  if (d->formList) {
    WORD n = static_cast<WORD>(d->formCount[0] + d->formCount[1]);
    for (WORD i = 0; i < n; ++i) GlobalFree(d->formList[i].name);
    GlobalFree(d->formList);
  }
  if (d->mainPath) GlobalFree(d->mainPath);
  GlobalFree(d);
}

}  // namespace

WCHAR* FindDddFileName(HANDLE printer) {
  BYTE* info = GetPrinterDriverInfo(printer, 3);
  if (!info) return nullptr;
  const auto* d3 = reinterpret_cast<const DRIVER_INFO_3W*>(info);
  WCHAR* found = nullptr;
  // The names lie one after another, each with its terminator, and an empty one ends the list.
  for (const WCHAR* p = d3->pDependentFiles; p && *p && !found; p += Stand::WLen(p) + 1)
    if (IsDddPath(p)) found = NewText(p);
  GlobalFree(info);
  return found;
}

DeviceDescription* LoadDeviceDescription(HANDLE printer) {
  if (!printer) return nullptr;
  auto* d = static_cast<DeviceDescription*>(GlobalAlloc(GPTR, sizeof(DeviceDescription)));
  if (!d) return nullptr;
  d->main = static_cast<DddFile*>(GlobalAlloc(GPTR, sizeof(DddFile)));
  d->companion = static_cast<DddFile*>(GlobalAlloc(GPTR, sizeof(DddFile)));
  if (!d->main || !d->companion) {
    FreeDescriptionParts(d);
    return nullptr;
  }
  WCHAR* path = FindDddFileName(printer);
  if (!path) {
    FreeDescriptionParts(d);
    return nullptr;
  }
  int rc = OpenDddPair(path, d->main, d->companion);
  // Kept, so that the job's driver comment names the file without asking
  // the spooler again.
  d->mainPath = path;
  if (rc) {
    FreeDescriptionParts(d);
    return nullptr;
  }
  WCHAR* cfg = GetCustomizationFilePath(d);
  int status = 0;
  WCHAR* model = GetModelSectionName(d, &status);
  if (cfg && model) {
    // The search only tells whether the file exists; what it finds is not used.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(cfg, &found);
    if (search != INVALID_HANDLE_VALUE) {
      d->overlay = LoadCustomizationOverlay(model, cfg);
      ReReadTraceSwitch();
      FindClose(search);
    }
  }
  if (cfg) d->forms = Qvpf::DmeOpen(cfg);
  if (cfg) GlobalFree(cfg);
  if (model) GlobalFree(model);
  return d;
}

int FreeDeviceDescription(DeviceDescription* d) {
  if (!d) return 0;
  int closed = 0;
  if (d->companion && d->main) {
    // Noted before closing, so that the result describes the files as they were handed in.
    bool open = d->companion->open && d->main->open;
    CloseDddFile(d->companion);
    CloseDddFile(d->main);
    closed = open ? 1 : 0;
  }
  FreeDescriptionParts(d);
  return closed;
}

WCHAR* GetModelSectionName(DeviceDescription* d, int* status) {
  int st = 1;
  WCHAR* out = nullptr;
  if (d && d->main) {
    DddHeaderRecord* h = nullptr;
    int rc = ReadDddHeaderRecord(d->main, &h);
    if (rc == 0) {
      out = NewText(h->modelSection);
      st = out ? 0 : 3;
      DddRecord* r = h;
      FreeDddRecord(&r, 1);
    } else {
      st = rc == DDD_NOT_FOUND ? 2 : rc == DDD_NO_MEMORY ? 3 : 1;
    }
  }
  if (status) *status = st;
  return out;
}

WCHAR* GetCustomizationFilePath(DeviceDescription* d) {
  if (!d || !d->main) return nullptr;
  DddHeaderRecord* h = nullptr;
  if (ReadDddHeaderRecord(d->main, &h)) return nullptr;
  // Copied, because the header is freed before the name is used.
  std::u16string name = h->shortName ? h->shortName : u"";
  DddRecord* r = h;
  FreeDddRecord(&r, 1);
  WCHAR folder[MAX_PATH];
  DWORD n = GetModuleFolder(folder, MAX_PATH);
  size_t dot = name.rfind(u'.');
  if (!n || name.empty() || dot == std::u16string::npos) return nullptr;
  // Keeps the dot: "model.cdd" gives "model." and then "model.cfg".
  std::u16string path = std::u16string(folder, n) + name.substr(0, dot + 1) + u"cfg";
  if (path.size() >= MAX_PATH) return nullptr;
  return NewText(path);
}

}  // namespace Rk
