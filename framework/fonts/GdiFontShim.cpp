/*
 * Keeps device contexts and font tables in one process-wide state, with a single mutex around
 * access to them. A context records only whether it stands for the screen or a named printer; the
 * matching table is looked up when an enumeration starts, so fonts set after the context was
 * opened are still seen. A context stays in the map until it is released, deleted or cleared by
 * the registered reset.
 */
#include "fonts/GdiFontShim.h"

#include <map>
#include <mutex>

#include "stand/machine.h"
#include "util/ModuleCaches.h"

namespace Qvpf::gdishim {
namespace {

struct Context {
  bool screen = true;
  std::u16string printer;
  int mode = 0;
};

struct State {
  std::mutex lock;
  std::vector<FontEntry> screenFonts;
  std::map<std::u16string, std::vector<FontEntry>> printerFonts;
  std::map<HDC, Context> contexts;
  uintptr_t next = 0x6d0000;
};

// Built on first use, which also registers both clean-ups. The reset empties the tables and
// contexts but leaves `next` alone, so old handle values are not handed out again.
State& S() {
  static State* state = [] {
    auto* s = new State;
    Stand::RegisterReset("gdi-font-shim", [] {
      State& st = S();
      std::lock_guard<std::mutex> guard(st.lock);
      st.screenFonts.clear();
      st.printerFonts.clear();
      st.contexts.clear();
    });
    ReleaseAtUnload([] {
      delete state;
      state = nullptr;
    });
    return s;
  }();
  return *state;
}

HDC NewContext(Context c) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  HDC dc = reinterpret_cast<HDC>(s.next += 0x10);
  s.contexts[dc] = std::move(c);
  return dc;
}

// Cuts the name to capacity - 1 units and terminates it: with capacity 32, a 40-unit name keeps
// 31. Capacity must be at least 1, or the subtraction wraps.
void CopyName(WCHAR* out, size_t capacity, const std::u16string& name) {
  size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  for (size_t i = 0; i < n; ++i) out[i] = name[i];
  out[n] = 0;
}

}  // namespace

HDC GetDC(HWND) { return NewContext(Context{}); }

int ReleaseDC(HWND, HDC dc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.contexts.erase(dc) ? 1 : 0;
}

HDC CreateICW(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW*) {
  if (!device || !*device) return nullptr;
  // The name is not checked against the printer tables; without a table the context simply
  // enumerates nothing.
  return NewContext(Context{false, device, 0});
}

BOOL DeleteDC(HDC dc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.contexts.erase(dc) ? TRUE : FALSE;
}

int SetGraphicsMode(HDC dc, int mode) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.contexts.find(dc);
  if (it == s.contexts.end() || mode < 1 || mode > 2) return 0;
  // A stored 0 means no mode was set yet and is reported as 1, which leaves 0 to mean failure.
  int old = it->second.mode ? it->second.mode : 1;
  it->second.mode = mode;
  return old;
}

int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD) {
  if (!font || !proc) return 0;
  // The fonts are copied so that the lock is free while callbacks run; the mutex is not recursive,
  // and a callback using this shim would otherwise deadlock.
  std::vector<FontEntry> fonts;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.contexts.find(dc);
    if (it == s.contexts.end()) return 0;
    if (it->second.screen) {
      fonts = s.screenFonts;
    } else {
      auto p = s.printerFonts.find(it->second.printer);
      if (p != s.printerFonts.end()) fonts = p->second;
    }
  }
  const std::u16string face(font->lfFaceName);
  std::vector<std::u16string> seen;
  // Stays 1 when no font matches; otherwise the last callback's answer is returned.
  int result = 1;
  for (const FontEntry& f : fonts) {
    if (face.empty()) {
      bool listed = false;
      for (const auto& s : seen) listed = listed || s == f.family;
      if (listed) continue;
      seen.push_back(f.family);
    } else if (f.family != face) {
      continue;
    }
    ENUMLOGFONTEXW elf{};
    elf.elfLogFont.lfCharSet = font->lfCharSet;
    CopyName(elf.elfLogFont.lfFaceName, 32, f.family);
    CopyName(elf.elfFullName, QV_LF_FULLFACESIZE, f.fullName);
    NEWTEXTMETRICEXW tm{};
    tm.ntmTm.ntmFlags = f.ntmFlags;
    result = proc(&elf.elfLogFont, &tm.ntmTm.tm, f.fontType, param);
    if (result == 0) break;
  }
  return result;
}

void SetScreenFonts(std::vector<FontEntry> fonts) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.screenFonts = std::move(fonts);
}

void SetPrinterFonts(const std::u16string& printerName, std::vector<FontEntry> fonts) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.printerFonts[printerName] = std::move(fonts);
}

int OpenContextCount() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<int>(s.contexts.size());
}

int GetContextGraphicsMode(HDC dc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.contexts.find(dc);
  return it == s.contexts.end() ? 0 : it->second.mode;
}

}  // namespace Qvpf::gdishim
