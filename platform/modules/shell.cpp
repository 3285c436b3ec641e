// shell32's command-line splitting, and the shell32 pseudo-module. It lives
// with the loader because an empty line answers the program's own path.
#include <cstring>
#include <string>
#include <vector>

#include "stand/modules.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace {

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name: up to the next quote when it starts with one (no
// escapes), else up to the first blank.
const char16_t* ProgramName(const char16_t* s, std::u16string& out) {
  if (*s == u'"') {
    ++s;
    while (*s && *s != u'"') out += *s++;
    if (*s) ++s;
  } else {
    while (*s && !Blank(*s)) out += *s++;
  }
  return s;
}

// One argument after the program name. 2n backslashes before a quote give
// n and the quote opens or closes a quoted part; 2n+1 give n and a literal
// quote; other backslashes are literal. Inside a quoted part, "" is a
// literal quote and the part goes on.
const char16_t* Argument(const char16_t* s, std::u16string& out) {
  bool quoted = false;
  while (*s && (quoted || !Blank(*s))) {
    if (*s == u'\\') {
      size_t n = 0;
      while (*s == u'\\') ++n, ++s;
      if (*s == u'"') {
        out.append(n / 2, u'\\');
        if (n % 2) {
          out += u'"';
          ++s;
        }
      } else {
        out.append(n, u'\\');
      }
    } else if (*s == u'"') {
      ++s;
      if (quoted && *s == u'"') {
        out += u'"';
        ++s;
      } else {
        quoted = !quoted;
      }
    } else {
      out += *s++;
    }
  }
  return s;
}

const bool kShell32 = [] {
  Stand::RegisterPseudoModule(u"shell32.dll", {
                                                  {"CommandLineToArgvW", Stand::ExportOf(&CommandLineToArgvW), 0},
                                                  {"SHGetFolderPathW", Stand::ExportOf(&SHGetFolderPathW), 0},
                                              });
  return true;
}();

}  // namespace

extern "C" LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  if (!lpCmdLine || !*lpCmdLine) {
    std::vector<WCHAR> path(32768);
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    args.emplace_back(path.data(), n);
  } else {
    const char16_t* s = lpCmdLine;
    args.emplace_back();
    s = ProgramName(s, args.back());
    while (true) {
      while (Blank(*s)) ++s;
      if (!*s) break;
      args.emplace_back();
      s = Argument(s, args.back());
    }
  }
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* text = reinterpret_cast<WCHAR*>(block + args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::memcpy(text, args[i].data(), args[i].size() * sizeof(WCHAR));
    text += args[i].size();
    *text++ = 0;
  }
  block[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return block;
}
