#include "util/FormLabel.h"

#include "stand/script.h"

namespace Qvpf {

namespace {

constexpr UINT kMetricTemplate = 50126;
constexpr UINT kInchTemplate = 50127;
constexpr UINT kDecimalTemplate = 50128;

// The templates come from outside libraries: the inserts are counted so that
// a template naming more than it is given fails instead of reading on.
std::u16string FillTemplate(const std::u16string& format, std::initializer_list<std::u16string> inserts) {
  std::vector<DWORD_PTR> args;
  for (const auto& s : inserts) args.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
  WCHAR* buffer = nullptr;
  DWORD n = Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format.c_str(), 0,
                                      0, reinterpret_cast<LPWSTR>(&buffer), 0, args.data(), args.size());
  std::u16string out;
  if (n && buffer) out.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  return out;
}

std::u16string Decimal(DWORD v) { return Stand::FormatSafeW(u"%d", {Stand::FormatArg(v)}); }

bool IsMetricUser() {
  WCHAR buf[4] = {};
  return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buf, 4) > 0 && std::u16string_view(buf) == u"0";
}

}  // namespace

std::u16string FormatTenths(IResourceHandler& handler, std::u16string_view libraries,
                            std::u16string_view decimalSeparator, DWORD tenths) {
  if (tenths % 10 == 0) return Decimal(tenths / 10);
  std::u16string format;
  if (!handler.LoadStringFromDlls(libraries, kDecimalTemplate, format) || format.empty()) return {};
  size_t dot = format.find(u'.');
  if (dot != std::u16string::npos) format.replace(dot, 1, decimalSeparator);
  return FillTemplate(format, {Decimal(tenths / 10), Decimal(tenths % 10)});
}

std::u16string LoadMessageText(IResourceHandler& handler, std::u16string_view libraries, std::u16string_view formName,
                               std::u16string_view decimalSeparator, DWORD width, DWORD height) {
  bool metric = IsMetricUser();
  std::u16string format;
  if (!handler.LoadStringFromDlls(libraries, metric ? kMetricTemplate : kInchTemplate, format) || format.empty())
    return {};
  auto size = [&](DWORD w) {
    if (metric) return FormatTenths(handler, libraries, decimalSeparator, (w / 1000) * 10);
    // Hundredths of an inch rounded half up, then tenths truncated.
    uint64_t hundredths = (uint64_t(w / 100) * 1000 / 254 + 5) / 10;
    return FormatTenths(handler, libraries, decimalSeparator, DWORD(hundredths / 10));
  };
  return FillTemplate(format, {std::u16string(formName), size(width), size(height)});
}

std::u16string LoadMessageText(const IDescriptionQuery& description, std::u16string_view folder,
                               std::u16string_view formName, std::u16string_view decimalSeparator, DWORD width,
                               DWORD height) {
  CResourceHandler handler(folder);
  std::u16string libraries;
  if (!GetDefaultResourceDllName(description, "String", libraries)) return {};
  return LoadMessageText(handler, libraries, formName, decimalSeparator, width, height);
}

}  // namespace Qvpf
