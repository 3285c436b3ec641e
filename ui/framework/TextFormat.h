// Small text helpers of the dialogs: decimal numbers as the number boxes
// show and read them, and the one way labels and messages get their "%s"
// places filled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Qvpf {

// Reads a decimal text as an integer scaled by `scale` (a power of ten;
// log10(scale) fraction digits are kept). Without `allowMoreDigits` a text
// with more than `maxDigits` digits after the separator fails; so do a
// leading separator, a second separator and a number that does not fit 32
// bits.
bool ParseDecimalText(std::u16string_view text, int& value, int scale, int maxDigits, std::u16string_view separator,
                      bool allowMoreDigits);

// `value` / `divisor` with `digits` (0 to 3) fraction digits and the given
// separator; with `trimFraction` a zero fraction is left out.
std::u16string FormatDecimalValue(int value, int divisor, int digits, std::u16string_view separator,
                                  bool trimFraction);

// Fills each "%s" of `format` with the next argument (a "%s" without one
// stays as written) and turns "%%" into "%"; everything else is copied as
// it is. The result is cut to `limit` characters.
std::u16string SubstitutePlaceholders(std::u16string_view format, const std::vector<std::u16string>& args,
                                      size_t limit);

// Each line feed becomes CR LF (an existing CR LF thus CR CR LF), as
// multi-line edit controls need.
std::u16string ConvertToCrLf(std::u16string_view text);

// SubstitutePlaceholders into a buffer of exactly 256 characters with its
// terminator: the length written, or -1 with an empty buffer when the
// result would not fit (never a cut text).
constexpr size_t kFormat256 = 256;
int FormatString256(char16_t (&buffer)[kFormat256], std::u16string_view format,
                    const std::vector<std::u16string>& args);

// A decimal integer with the Windows formatter.
std::u16string FormatInt(int value);

}  // namespace Qvpf
