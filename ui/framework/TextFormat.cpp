/*
 * Converts between scaled integers and their decimal text, fills %s templates and turns line feeds
 * into CR LF pairs. ParseDecimalText multiplies text up by a scale, FormatDecimalValue divides a
 * value down, and both take the decimal separator from the caller. FormatString256 copies the
 * result of SubstitutePlaceholders into a fixed buffer. Parsing reports failure by returning false
 * and then leaves the caller's value untouched.
 */
#include "TextFormat.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "windows.h"

namespace Qvpf {

namespace {

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// _wtoi's reading (blanks, a sign, digits up to the first other character)
// that fails instead of wrapping when the number leaves 32 bits.
bool ReadWholeNumber(std::u16string_view text, long long& out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - u'0');
    // Checked on every digit, which also keeps value from overflowing. The bound lets 2147483648
    // through because a minus sign may still make it the smallest int; without the sign the range
    // check below refuses it.
    if (value > 0x80000000LL) return false;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return false;
  out = value;
  return true;
}

bool FitsInt32(long long v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

}  // namespace

std::u16string FormatInt(int value) {
  // Room for the longest result, "-2147483648", and its terminator.
  WCHAR buffer[16] = {};
  wsprintfW(buffer, u"%d", value);
  return buffer;
}

bool ParseDecimalText(std::u16string_view text, int& value, int scale, int maxDigits, std::u16string_view separator,
                      bool allowMoreDigits) {
  if (scale < 1) return false;
  unsigned digits = 0;
  for (int s = scale; s >= 10; s /= 10) ++digits;
  const size_t at = separator.empty() ? std::u16string_view::npos : text.find(separator);
  if (at != std::u16string_view::npos && !allowMoreDigits &&
      text.size() - at - separator.size() > static_cast<size_t>(maxDigits < 0 ? 0 : maxDigits))
    return false;
  long long whole = 0;
  if (at == std::u16string_view::npos) {
    if (!ReadWholeNumber(text, whole)) return false;
    const long long scaled = whole * scale;
    if (!FitsInt32(scaled)) return false;
    value = static_cast<int>(scaled);
    return true;
  }
  if (at == 0 || text.rfind(separator) != at) return false;
  if (!ReadWholeNumber(text.substr(0, at), whole)) return false;
  if (whole < 0) whole = -whole;
  std::u16string fraction(text.substr(at + separator.size()));
  // Padding or cutting to the scale's digits gives the fraction its place value: with scale 100,
  // "2.5" becomes part 50 and result 250. Where the digit check above admits "2.567", part is 56
  // and the result 256.
  fraction.resize(digits, u'0');
  long long part = 0;
  if (!fraction.empty() && (!ReadWholeNumber(fraction, part) || part < 0)) return false;
  long long result = part + whole * scale;
  // The sign comes from the text because the whole part of "-0.5" reads as 0 and has lost it; with
  // scale 10 the result is -5.
  if (!text.empty() && text[0] == u'-') result = -result;
  if (!FitsInt32(result)) return false;
  value = static_cast<int>(result);
  return true;
}

// Surplus digits are cut, not rounded: 1259 with divisor 100 and one digit gives whole 12, unit 10
// and fraction 59 / 10 = 5, so "12.5".
std::u16string FormatDecimalValue(int value, int divisor, int digits, std::u16string_view separator,
                                  bool trimFraction) {
  if (divisor < 1) divisor = 1;
  if (digits <= 0) return FormatInt(value / divisor);
  if (digits > 3) digits = 3;
  long long power = 1;
  for (int i = 0; i < digits; ++i) power *= 10;
  const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  const long long unit = divisor / power > 0 ? divisor / power : 1;
  const int whole = static_cast<int>(magnitude / divisor);
  const int fraction = static_cast<int>((magnitude % divisor) / unit);
  WCHAR buffer[40] = {};
  // Trimming applies only to a fraction of zero: with divisor 100 and two digits, 1200 becomes
  // "12" but 1250 stays "12.50".
  if (fraction != 0 || !trimFraction) {
    const char16_t* format = digits == 1 ? u"%d.%1d" : digits == 2 ? u"%d.%02d" : u"%d.%03d";
    wsprintfW(buffer, format, whole, fraction);
  } else {
    wsprintfW(buffer, u"%d", whole);
  }
  std::u16string text = value < 0 ? u"-" : u"";
  text += buffer;
  const size_t dot = text.find(u'.');
  if (dot != std::u16string::npos) text.replace(dot, 1, separator);
  return text;
}

// Arguments are used in order. A %s with no argument left is copied as it stands, so "%s of %s"
// with the single argument "2" gives "2 of %s".
std::u16string SubstitutePlaceholders(std::u16string_view format, const std::vector<std::u16string>& args,
                                      size_t limit) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size() && out.size() < limit; ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (format[i + 1] == u's' && next < args.size()) {
        out += args[next++];
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::u16string ConvertToCrLf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  for (size_t lf = text.find(u'\n'); lf != std::u16string_view::npos; lf = text.find(u'\n', start)) {
    out.append(text.substr(start, lf - start));
    out.append(u"\r\n");
    start = lf + 1;
  }
  if (start < text.size()) out.append(text.substr(start));
  return out;
}

int FormatString256(char16_t (&buffer)[kFormat256], std::u16string_view format,
                    const std::vector<std::u16string>& args) {
  // One more than fits, so that a too-long result is seen and not cut.
  const std::u16string text = SubstitutePlaceholders(format, args, kFormat256);
  // The terminator needs one place, so a text of exactly kFormat256 characters already fails.
  if (text.size() >= kFormat256) {
    buffer[0] = 0;
    return -1;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

}  // namespace Qvpf
