/*
 * Builds the text that shows a form's name with its size, by filling message templates loaded from
 * string libraries. A size in micrometres is first turned into tenths of the unit shown, then into
 * text, and finally inserted into the metric or inch template. Whole numbers are written without
 * the decimal template, so that one is loaded when a fraction first turns up. An unreadable main
 * template gives an empty label.
 */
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
  // These are bare pointers into the caller's strings, valid because the inserts outlive the
  // formatting call.
  std::vector<DWORD_PTR> args;
  for (const auto& s : inserts) args.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
  WCHAR* buffer = nullptr;
  // With the allocate flag the function stores the address of its own buffer through this
  // argument, hence the cast; LocalFree has to release it.
  DWORD n = Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format.c_str(), 0,
                                      0, reinterpret_cast<LPWSTR>(&buffer), 0, args.data(), args.size());
  std::u16string out;
  if (n && buffer) out.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  return out;
}

// "%d" of the value; written out directly for the values a size takes,
// since a load of the forms database writes two for every form.
std::u16string Decimal(DWORD v) {
  // As a signed number such a value is negative, which the digit loop below cannot write.
  if (v > 0x7FFFFFFFu) return Stand::FormatSafeW(u"%d", {Stand::FormatArg(v)});
  // Ten digits are enough for 2147483647, the largest value that gets here.
  char16_t digits[10];
  size_t n = 0;
  // The body runs at least once, so 0 becomes "0". Digits come out lowest first and are reversed
  // below.
  do {
    digits[n++] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v);
  std::u16string out(n, u'0');
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return out;
}

// Template 50128 with its first "." replaced by the separator; empty when
// it cannot be read.
std::u16string TenthsTemplate(IResourceHandler& handler, std::u16string_view libraries,
                              std::u16string_view decimalSeparator) {
  std::u16string format;
  if (!handler.LoadStringFromDlls(libraries, kDecimalTemplate, format) || format.empty()) return {};
  size_t dot = format.find(u'.');
  if (dot != std::u16string::npos) format.replace(dot, 1, decimalSeparator);
  return format;
}

std::u16string FillTenths(const std::u16string& format, DWORD tenths) {
  if (format.empty()) return {};
  return FillTemplate(format, {Decimal(tenths / 10), Decimal(tenths % 10)});
}

// Hundredths of an inch rounded half up, then tenths truncated; whole
// millimetres as tenths.
DWORD SizeInTenths(bool metric, DWORD w) {
  if (metric) return (w / 1000) * 10;
  // 215900 gives 2159, then 8500 thousandths, 850 hundredths and 85 tenths, shown as 8.5. The
  // product is taken in 64 bits because a large width would overflow 32.
  uint64_t hundredths = (uint64_t(w / 100) * 1000 / 254 + 5) / 10;
  return DWORD(hundredths / 10);
}

// Windows answers "0" for the metric system. A failed query counts as not metric, so inches are
// used.
bool IsMetricUser() {
  WCHAR buf[4] = {};
  return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buf, 4) > 0 && std::u16string_view(buf) == u"0";
}

}  // namespace

std::u16string FormatTenths(IResourceHandler& handler, std::u16string_view libraries,
                            std::u16string_view decimalSeparator, DWORD tenths) {
  if (tenths % 10 == 0) return Decimal(tenths / 10);
  return FillTenths(TenthsTemplate(handler, libraries, decimalSeparator), tenths);
}

std::u16string LoadMessageText(IResourceHandler& handler, std::u16string_view libraries, std::u16string_view formName,
                               std::u16string_view decimalSeparator, DWORD width, DWORD height) {
  return FormSizeLabeler(handler, libraries, decimalSeparator).Make(formName, width, height);
}

FormSizeLabeler::FormSizeLabeler(IResourceHandler& handler, std::u16string_view libraries,
                                 std::u16string_view decimalSeparator)
    : handler_(handler), libraries_(libraries), decimal_(decimalSeparator) {}

std::u16string FormSizeLabeler::Tenths(DWORD tenths) {
  if (tenths % 10 == 0) return Decimal(tenths / 10);
  // A flag of its own, not the emptiness of the text, records the attempt, so a missing template
  // is not looked up again.
  if (!tenthsRead_) {
    tenths_ = TenthsTemplate(handler_, libraries_, decimal_);
    tenthsRead_ = true;
  }
  return FillTenths(tenths_, tenths);
}

std::u16string FormSizeLabeler::Make(std::u16string_view formName, DWORD width, DWORD height) {
  // The first call fixes the measurement system for the life of the object; a later change of the
  // locale needs a new labeler.
  if (!read_) {
    metric_ = IsMetricUser();
    std::u16string format;
    if (handler_.LoadStringFromDlls(libraries_, metric_ ? kMetricTemplate : kInchTemplate, format)) label_ = format;
    read_ = true;
  }
  if (label_.empty()) return {};
  return FillTemplate(label_, {std::u16string(formName), Tenths(SizeInTenths(metric_, width)),
                               Tenths(SizeInTenths(metric_, height))});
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
