/*
 * Checks how numbered image-quality items translate to and from the text options of a printer
 * description. The tests load a description, set options and read items, then write items and look
 * at the option text that results. Which option an item uses can depend on another option or on
 * the model, so several tests change that selector midway. Erasing a setting stands for an option
 * that cannot be read. State carries over from step to step inside a test, so the order of the
 * statements matters.
 */
#include "devdata/DdmAdpt_ImageQuality.h"

#include <string>
#include <vector>

#include "devdata/DdmAdpt_SettingsTest.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_ImageQuality_test {
namespace {

// Result expected from Read when the item fails. No item value expected here is negative, so it
// cannot be mistaken for a real one.
constexpr LONG kFailed = -12345;

// Only "PDLKind" gets an explicit default. Passing "KTW", for example, puts "*DefaultOption: KTW"
// into that feature.
std::string Description(const std::string& pdl = "PCL") {
  return Pick("PDLKind", {"PCL", "PS", "KTW", "TZGL"}, "*DefaultOption: " + pdl + "\n") +
         Pick("GraphicsMode", {"General", "Expert", "Other"}) +
         Pick("ImageAdjustmentMode", {"CMSAdjustment", "ICMAdjustment", "ComplementaryColorConversion", "Other"});
}

class ImageQualityTest : public DdmSettingsTest {};

TEST_F(ImageQualityTest, ColourTemperatureAndGammaFollowTheLanguage) {
  Load(Description());
  Option("RGBColorTemperature") = "9300K";
  Option("ProColorTemperature") = "5000K";
  // Under "PCL" the item follows "ProColorTemperature", so 5000K gives 0. The other option holds
  // 9300K, which would give 2, so a mix-up of the two would show.
  EXPECT_EQ(Read(287), 0);
  Option("PDLKind") = "PS";
  EXPECT_EQ(Read(287), 2);
  // A temperature outside 5000K, 6500K and 9300K makes the read fail; it is not rounded to a
  // neighbour.
  Option("RGBColorTemperature") = "7000K";
  EXPECT_EQ(Read(287), kFailed);
  manager.settings.erase("RGBColorTemperature");
  EXPECT_EQ(Read(287), kFailed);

  // The option was erased just above, yet the write succeeds: writing does not need the old value.
  // Only the option of the current language changes.
  EXPECT_EQ(Set(287, 1), S_OK);
  EXPECT_EQ(Option("RGBColorTemperature"), "6500K");
  EXPECT_EQ(Option("ProColorTemperature"), "5000K");
  EXPECT_EQ(Set(287, 3), E_FAIL);
  EXPECT_EQ(Option("RGBColorTemperature"), "6500K");

  const char* const gammas[] = {"Lightest", "Light", "Standard", "Dark", "Darkest"};
  for (const char* pdl : {"PS", "TZGL"}) {
    Option("PDLKind") = pdl;
    const char* feature = std::string(pdl) == "PS" ? "RGBGammaCorrection" : "ProGammaCorrection";
    // The value is the index into gammas, so 2 stands for "Standard", and reading gives the same
    // number back.
    for (LONG v = 0; v < 5; ++v) {
      EXPECT_EQ(Set(288, v), S_OK);
      EXPECT_EQ(Option(feature), gammas[v]);
      EXPECT_EQ(Read(288), v);
    }
    EXPECT_EQ(Set(288, 5), E_FAIL);
    EXPECT_EQ(Set(288, -1), E_FAIL);
  }
  EXPECT_EQ(Values(287), (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(Values(288), (std::vector<LONG>{0, 1, 2, 3, 4}));
  // Without the language there is no telling which gamma option applies, so reading and writing
  // both fail.
  manager.settings.erase("PDLKind");
  EXPECT_EQ(Read(288), kFailed);
  EXPECT_EQ(Set(288, 1), E_FAIL);
}

TEST_F(ImageQualityTest, FixedDensityLevels) {
  Load(Description());
  // A level from -3 to 3 is read as a single bit, 1 << (level + 3), moved up by 0, 8 or 16 bits
  // for low, middle and high density. Level -1 in the middle range is 4 << 8 = 1024. The
  // out-of-range "7" and the non-numeric "abc" both read as level 0, which is bit value 8.
  const struct {
    WORD id;
    const char* feature;
    const char* level;
    LONG value;
  } reads[] = {
      {396, "MiddleDensity_Magenta", "-1", 1024}, {392, "LowDensity_Cyan", "-3", 1},
      {394, "HighDensity_Cyan", "3", 64 << 16},   {401, "LowDensity_Black", "0", 8},
      {403, "HighDensity_Black", "7", 8 << 16},   {399, "MiddleDensity_Yellow", "abc", 8 << 8},
      {398, "LowDensity_Yellow", "2", 32},
  };
  for (const auto& r : reads) {
    Option(r.feature) = r.level;
    EXPECT_EQ(Read(r.id), r.value) << r.feature << " " << r.level;
  }
  // The reverse direction. A value that is not one level bit in the item's own byte is stored as
  // level 0: 4 lies below the middle byte of 396, and 3 has two bits set.
  const struct {
    WORD id;
    LONG value;
    const char* level;
  } writes[] = {{396, 1024, "-1"}, {396, 4, "0"},       {392, 3, "0"},         {392, 64, "3"},
                {400, 1 << 16, "-3"}, {400, 16 << 16, "1"}, {400, 8 << 16, "0"}, {393, 2 << 8, "-2"}};
  for (const auto& w : writes) {
    const char* feature = nullptr;
    for (const auto& r : reads)
      if (r.id == w.id) feature = r.feature;
    // Items 400 and 393 have no row in reads, so their options are named here. A new write row
    // with another such id needs the same, or the assertion below stops the test.
    if (w.id == 400) feature = "HighDensity_Yellow";
    if (w.id == 393) feature = "MiddleDensity_Cyan";
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(Set(w.id, w.value), S_OK);
    EXPECT_EQ(Option(feature), w.level) << w.id << "=" << w.value;
  }
  EXPECT_EQ(Values(397), (std::vector<LONG>{65536, 131072, 262144, 524288, 1048576, 2097152, 4194304}));
  EXPECT_EQ(Values(395), (std::vector<LONG>{1, 2, 4, 8, 16, 32, 64}));
  std::vector<WORD> ids;
  // One adapter serves all twelve items, so looking it up by 392 is enough to get the whole list.
  manager.FindAdapter(392)->GetIDs(ids);
  EXPECT_EQ(ids, (std::vector<WORD>{392, 393, 394, 395, 396, 397, 398, 399, 400, 401, 402, 403}));
  manager.settings.erase("LowDensity_Cyan");
  EXPECT_EQ(Read(392), kFailed);
}

TEST_F(ImageQualityTest, GradationIsInvertedOnListedModels) {
  Load(Description());
  // The model number may be hexadecimal or decimal. Listed models swap the meaning of the item:
  // "On" reads as 0 there and as 1 elsewhere. A model without a number counts as not listed.
  const struct {
    const char* model;  // null: no "*ModelID:"
    bool listed;
  } cases[] = {{"0x7B5", true}, {"2144", true}, {"0x7E0", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // The model entry outlives the loop pass, so the last case has to remove what the earlier ones
    // stored.
    if (c.model) model["*ModelID:"] = c.model;
    else model.erase("*ModelID:");
    Option("GradationCorrection") = "On";
    EXPECT_EQ(Read(1366), c.listed ? 0 : 1) << (c.model ? c.model : "none");
    Option("GradationCorrection") = "Off";
    EXPECT_EQ(Read(1366), c.listed ? 1 : 0);
    EXPECT_EQ(Set(1366, 1), S_OK);
    EXPECT_EQ(Option("GradationCorrection"), c.listed ? "Off" : "On");
    EXPECT_EQ(Set(1366, 0), S_OK);
    EXPECT_EQ(Option("GradationCorrection"), c.listed ? "On" : "Off");
    // A value other than 0 and 1 stores "Off" on both kinds of model; the inversion does not apply
    // to it.
    EXPECT_EQ(Set(1366, 5), S_OK);
    EXPECT_EQ(Option("GradationCorrection"), "Off");
  }
  manager.settings.erase("GradationCorrection");
  EXPECT_EQ(Read(1366), kFailed);
}

TEST_F(ImageQualityTest, ColourMatchingMode) {
  Load(Description("KTW"));
  const struct {
    const char* graphics;
    const char* adjustment;
    LONG value;  // 99: left as it was
  } reads[] = {{"General", "Other", 2},
               {"Expert", "CMSAdjustment", 1},
               {"Expert", "ICMAdjustment", 3},
               {"Expert", "ComplementaryColorConversion", 4},
               {"Expert", "Other", 99},
               {"Other", "ICMAdjustment", 99}};
  for (const auto& r : reads) {
    Option("GraphicsMode") = r.graphics;
    Option("ImageAdjustmentMode") = r.adjustment;
    // Some combinations succeed without storing a value. Starting from 99 makes that visible, as
    // none of the modes has this number.
    LONG value = 99;
    EXPECT_EQ(Get(293, value), S_OK);
    EXPECT_EQ(value, r.value) << r.graphics << " " << r.adjustment;
  }
  // Mode 4 needs both options, so the write also moves "GraphicsMode" from "General" to "Expert".
  Option("GraphicsMode") = "General";
  ASSERT_EQ(Set(293, 4), S_OK);
  EXPECT_EQ(Option("GraphicsMode"), "Expert");
  EXPECT_EQ(Option("ImageAdjustmentMode"), "ComplementaryColorConversion");
  // Mode 2 is "General" alone. The adjustment option keeps its last keyword, and the unknown mode
  // 9 further down is accepted without changing "GraphicsMode".
  ASSERT_EQ(Set(293, 2), S_OK);
  EXPECT_EQ(Option("GraphicsMode"), "General");
  EXPECT_EQ(Option("ImageAdjustmentMode"), "ComplementaryColorConversion");
  ASSERT_EQ(Set(293, 9), S_OK);
  EXPECT_EQ(Option("GraphicsMode"), "General");
  EXPECT_EQ(Values(293), (std::vector<LONG>{1, 2, 3, 4}));
  manager.settings.erase("GraphicsMode");
  EXPECT_EQ(Read(293), kFailed);
}

TEST_F(ImageQualityTest, NegativeImageOnMonochromeImagers) {
  // Set before Load so that the adapter for 29215 is there to be found.
  Option("pfsst_ImagerType") = "Mono";
  Load(Description("PS"));
  ASSERT_NE(manager.FindAdapter(29215), nullptr);
  // Only 1 turns the negative image on; 7 is stored as "False", just like 0.
  for (LONG v : {0, 7, 1}) {
    EXPECT_EQ(Set(29215, v), S_OK);
    EXPECT_EQ(Option("NegativeImage"), v == 1 ? "True" : "False");
    EXPECT_EQ(Read(29215), v == 1 ? 1 : 0);
  }
  EXPECT_EQ(Values(29215), (std::vector<LONG>{1, 0}));
  std::vector<WORD> ids;
  // The adapter looks at the imager type when asked for its ids, so the object already found lists
  // nothing once the type is "Color".
  Option("pfsst_ImagerType") = "Color";
  manager.FindAdapter(29215)->GetIDs(ids);
  EXPECT_TRUE(ids.empty());
}

TEST_F(ImageQualityTest, StampScale) {
  Load(Description());
  Option("wmScale") = "75";
  // The item counts in tenths of the option's unit. Writing drops the remainder: 755 becomes "75"
  // and 9 becomes "0".
  EXPECT_EQ(Read(1856), 750);
  EXPECT_EQ(Set(1856, 755), S_OK);
  EXPECT_EQ(Option("wmScale"), "75");
  EXPECT_EQ(Set(1856, 9), S_OK);
  EXPECT_EQ(Option("wmScale"), "0");
  manager.settings.erase("wmScale");
  EXPECT_EQ(Read(1856), kFailed);
}

}  // namespace

}  // namespace DdmAdpt_ImageQuality_test
}  // namespace Qvpf::DdmTest
