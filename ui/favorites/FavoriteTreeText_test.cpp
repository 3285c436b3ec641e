// The favourite tree's value texts, one table per kind.
#include "FavoriteTreeText.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"

namespace Qvpf {
namespace {

TEST(TreeText, NumbersByFeatureAndUnit) {
  struct Case {
    const char* feature;
    LONG value;
    const char* units;
    std::u16string text;
  };
  // 25 is 2500 micrometres, or 9842 hundred-thousandths of an inch, which rounds to "0.10"; 500
  // gives 196850 and so "1.97". The "Point" row expects empty text because only two unit names are
  // known, while "Copies" is no length, so its unit has no effect.
  for (const Case& c : {
           Case{"Margins_Left", 25, "Millimeter", u"2.5"},
           Case{"Margins_Left", 25, "Inches", u"0.10"},
           Case{"Margins_Left", -25, "Millimeter", u"-2.5"},
           Case{"Margins_Left", 25, "Point", u""},
           // Over 4.3 mm the inch text no longer wraps.
           Case{"Margins_Left", 500, "Inches", u"1.97"},
           Case{"MarginsEntry3_Bottom", 100, "Millimeter", u"10.0"},
           Case{"wmHorizontal", 123, "Millimeter", u"12"},
           Case{"CreepSize", 125, "Millimeter", u"1.25"},
           Case{"TabMarginShiftValue", 30, "Inches", u"3.0"},
           Case{"ScaleHorizontal", 12345, "Millimeter", u"123.45"},
           Case{"ScaleVertical", 123, "Inches", u"1.23"},
           Case{"Copies", 7, "Inches", u"7"},
       })
    EXPECT_EQ(FormatFavoriteNumber(c.feature, c.value, c.units), c.text) << c.feature << " " << c.value << " " << c.units;
}

TEST(TreeText, TimesColoursSecretsAndLabels) {
  EXPECT_EQ(FormatDelayedPrintTime(0x0A05), u"10:05");
  // Only bits 16 to 23 are set in 0x00FF0000, so part 3 alone reads 255 and differs from 0.
  EXPECT_EQ(FormatColourPart(1, 0x00FF0000), u"R : 0");
  EXPECT_EQ(FormatColourPart(2, 0x00FF0000), u"G : 0");
  EXPECT_EQ(FormatColourPart(3, 0x00FF0000), u"B : 255");
  EXPECT_TRUE(ColourPartDiffers(3, 0x00FF0000, 0));
  EXPECT_FALSE(ColourPartDiffers(1, 0x00FF0000, 0));
  EXPECT_EQ(MaskSecret(u"12345"), u"*****");
  // The spaces on both sides of the first placeholders survive, as only the placeholders are cut.
  EXPECT_EQ(StripPlaceholders(u"Scale %s[%] [x]"), u"Scale  ");
  EXPECT_EQ(StripPlaceholders(u"Open [bracket"), u"Open [bracket");
  EXPECT_EQ(FormatSeparatorLocations({0, 3, 0, 12}), u"3,12");
  EXPECT_EQ(FormatSeparatorLocations({0, 0}), u"");
  EXPECT_EQ(FontStyleStringId(0, false), 20632u);
  EXPECT_EQ(FontStyleStringId(700, true), 20635u);
  EXPECT_EQ(FontStyleStringId(500, false), 0u);
}

// "TrimWidth" shows the finished width the remembered long edge leaves.
TEST(TreeText, TrimWidthShowsTheFinishedWidth) {
  Testing::FakeWorld world;
  world.values["BookletTrim"] = "Off";
  // Half of the 2970 long edge is 1485; less the 100 trimmed, that leaves 1385, shown as "138.5".
  world.numbers["TrimWidthLongEdgeSize"] = 2970;
  EXPECT_EQ(FavoriteShownNumber("TrimWidth", 100, &world.data), 1385);
  EXPECT_EQ(FormatFavoriteNumber("TrimWidth", FavoriteShownNumber("TrimWidth", 100, &world.data), "Millimeter"),
            u"138.5");
  EXPECT_EQ(FavoriteShownNumber("Margins_Left", 100, &world.data), 100);
  // Without a remembered long edge the result is 0, not the stored 100.
  world.numbers.erase("TrimWidthLongEdgeSize");
  EXPECT_EQ(FavoriteShownNumber("TrimWidth", 100, &world.data), 0);
}

}  // namespace
}  // namespace Qvpf
