#include "jobinfo/JobString.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Qvpf {
namespace {

struct ValidateCase {
  const char* name;
  std::string text;
  DWORD flags;
  int minimum;
  int maximum;
  int result;
  WORD status;
  std::string after;
};

// Named in test output by its name, not by its bytes.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class ValidateJobStringTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateJobStringTest, ResultStatusAndText) {
  const ValidateCase& c = GetParam();
  std::string buffer = c.text;
  buffer.resize(c.text.size() + 1);  // NUL and nothing more: a cut must not write past it
  WORD status = 0xBEEF;
  EXPECT_EQ(ValidateJobString(buffer.data(), c.flags, c.minimum, c.maximum, &status), c.result);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(std::string(buffer.c_str()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateJobStringTest,
    ::testing::Values(
        ValidateCase{"CutKeepsPairWhole", "AB\x82\xA0", kJsCut | kJsKeepDoubleByte, 0, 3, 1, kJsEmpty, "AB"},
        ValidateCase{"CutWholePairFits", "A\x82\xA0", kJsCut | kJsKeepDoubleByte, 0, 3, 1, kJsEmpty, "A\x82\xA0"},
        ValidateCase{"CutAfterSecondPair", "\x82\xA0\x82\xA0", kJsCut | kJsKeepDoubleByte, 0, 3, 1, kJsEmpty,
                     "\x82\xA0"},
        ValidateCase{"CutWithoutPairRuleSplits", "AB\x82\xA0", kJsCut | 1, 0, 3, 1, kJsEmpty, "AB\x82"},
        ValidateCase{"UncutTextKeepsLeadLikeLastByte", "Caf\xE9", kJsCut | kJsKeepDoubleByte | kJsRefuseBlank | 7, 0,
                     64, 1, kJsEmpty, "Caf\xE9"},
        ValidateCase{"CutToNothingIsEmpty", "\x82\xA0", kJsCut | kJsKeepDoubleByte, 0, 1, 0, kJsEmpty, ""},
        ValidateCase{"CutAtZeroEmpties", "ABC", kJsCut, 0, 0, 0, kJsEmpty, ""},
        ValidateCase{"BlanksRefusedWithLowBit", "   ", kJsRefuseBlank | 1, 0, 0, 0, kJsBlank, "   "},
        ValidateCase{"BlanksAcceptedWithoutLowBit", "   ", kJsRefuseBlank, 0, 0, 1, kJsEmpty, "   "},
        ValidateCase{"DoubleByteBlankRefused", "\x81\x40 ", kJsRefuseBlank | 1, 0, 0, 0, kJsBlank, "\x81\x40 "},
        ValidateCase{"LengthOnlyTakesBlanks", "   ", kJsLengthOnly | kJsRefuseBlank | 1, 5, 5, 1, kJsEmpty, "   "},
        ValidateCase{"LengthOnlyTooLong", "ABCDEF", kJsLengthOnly, 0, 5, 0, kJsTooLong, "ABCDEF"},
        ValidateCase{"Empty", "", 0xF, 0, 5, 0, kJsEmpty, ""},
        ValidateCase{"TooLongWithoutCut", "ABCDEF", 0xF, 0, 5, 0, kJsTooLong, "ABCDEF"},
        ValidateCase{"TooShort", "AB", 0xF, 3, 5, 0, kJsTooShort, "AB"},
        ValidateCase{"NoLimits", "ABCDEF", 0xF, 0, 0, 1, kJsEmpty, "ABCDEF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsBlankStringTest, PairsAndSingleBytes) {
  EXPECT_EQ(IsBlankString("   ", 0), 0x10000u);
  EXPECT_EQ(IsBlankString("\x81\x40", 0), 0x10000u);
  // Tested one byte at a time, 0x81 and 0x40 are no blanks.
  EXPECT_EQ(IsBlankString("\x81\x40", kJsSingleByte), 0u);
  EXPECT_EQ(IsBlankString("", 0), 0u);
  EXPECT_EQ(IsBlankString(" A", 0), 0u);
  // A lead byte at the very end has no trail: not blank.
  EXPECT_EQ(IsBlankString("  \x81", 0), 0u);
  // A pair other than 0x81 0x40 is no blank even though its trail is 0x20.
  EXPECT_EQ(IsBlankString("\x82\x20", 0), 0u);
}

}  // namespace
}  // namespace Qvpf
