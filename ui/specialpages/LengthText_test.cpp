/*
 * Compares formatted lengths with expected texts for each unit, with rounding on and off, and
 * checks the failures. Refused decimals answer false, while an unknown unit throws from both the
 * rounding and the formatting function.
 */
#include "LengthText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Qvpf {
namespace {

std::string Format(LengthValue value, int32_t decimals, int32_t unit) {
  // The starting text shows up in the result on failure, which proves that a refused call wrote
  // nothing to the buffer.
  char buffer[64] = "untouched";
  return FormatLengthInUnit(value, buffer, decimals, unit) ? std::string(buffer) : "false:" + std::string(buffer);
}

TEST(LengthTextTest, RoundedTextsByUnit) {
  struct Case {
    LengthValue value;
    int32_t decimals, unit;
    std::string text;
  } cases[] = {
      {{'.', 215900, 0, true}, 1, kUnitMillimetres, "215.9"},
      {{'.', 215949, 0, true}, 1, kUnitMillimetres, "215.9"},
      {{'.', 215950, 0, true}, 1, kUnitMillimetres, "216.0"},
      {{'.', 0, 850000, true}, 2, kUnitInches, "8.50"},
      {{',', 0, 850000, true}, 2, kUnitInches, "8,50"},
      {{'.', 0, 850000, true}, 0, kUnitPoints, "612"},
      {{'.', 0, 850000, true}, 1, kUnitPoints, "612.0"},
      {{'.', 1999, 0, true}, 0, kUnitMillimetres, "2"},
      {{'.', 1999, 0, false}, 0, kUnitMillimetres, "1"},
      {{'.', 1999, 0, true}, 0, kUnitMicrometres, "1999"},
      {{'.', 1999, 0, true}, 2, kUnitMicrometres, "1999.00"},
      {{'.', 0, 123456, false}, 5, kUnitInches, "1.23456"},
      {{'.', 0, 850000, true}, 6, kUnitInches, "false:untouched"},
      {{'.', 0, 850000, true}, -1, kUnitInches, "false:untouched"},
      // 70 inches in points: 10 x v passes 32 bits.
      {{'.', 0, 7000000, true}, 0, kUnitPoints, "5040"},
  };
  // In the pair around the rounding limit, 215949 gains 50 and is cut to 215.9, while 215950 gains
  // 50 and reaches 216.0.
  for (const Case& c : cases)
    EXPECT_EQ(Format(c.value, c.decimals, c.unit), c.text) << c.value.micrometres << "/" << c.value.inch100000;
}

TEST(LengthTextTest, UnknownUnitThrowsItsText) {
  LengthValue value{'.', 1000, 3937, true};
  // Micrometres have no finer digits to round, so the value comes back unchanged even with
  // roundHalfUp set.
  EXPECT_EQ(RoundLengthInUnit(value, 0, kUnitMicrometres), 1000u);
  for (int32_t unit : {4, -1}) {
    try {
      RoundLengthInUnit(value, 1, unit);
      ADD_FAILURE() << unit;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Unknown aUnit(%d).\n");
    }
    char buffer[64];
    EXPECT_THROW(FormatLengthInUnit(value, buffer, 1, unit), std::invalid_argument);
  }
}

}  // namespace
}  // namespace Qvpf
