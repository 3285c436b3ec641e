// The loader's view of the text area (ANSI names) and the files area (the
// path layer).
#include "internal.h"
#include "stand/paths.h"
#include "win/codepage.h"

namespace Stand::Modules {

// Converts names between UTF-16 and the ANSI code page by measuring first and converting second,
// and passes path translation on to the path layer; a null, empty or unconvertible text gives an
// empty string.
std::u16string FromAcp(const char* text) {
  if (!text || !*text) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  // The length of -1 made the count include the terminator, which the string must not hold.
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::string ToAcp(std::u16string_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ToAcpFitting(std::u16string_view text, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // A surrogate pair is converted as one unit, so a cut cannot split it. With two characters of
    // two bytes each and maxBytes 3, only the first is kept.
    size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    std::string c = ToAcp(text.substr(i, n));
    if (out.size() + c.size() > maxBytes) break;
    out += c;
    i += n;
  }
  return out;
}

bool HostPathOf(std::u16string_view windowsPath, std::string* hostPath, DWORD* error) {
  return ToHostPath(windowsPath, hostPath, error);
}

std::u16string WindowsPathOf(const std::string& hostPath) { return ToWindowsPath(hostPath); }

}  // namespace Stand::Modules
