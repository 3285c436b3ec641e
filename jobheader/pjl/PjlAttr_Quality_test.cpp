/*
 * Runs the quality items against a fake device model and compares the exact header text they
 * return, then walks the public rule tables directly. A test fills the model's settings, the
 * fixture builds an item over model and job info and runs it, and small helpers spell the expected
 * lines. Settings and job type persist between checks in one test, so the order of assignments,
 * merges and resets matters. Whole strings are compared, which pins the order of the lines as well
 * as their values. The last test tries the combinations of field bits, so that no key can match
 * two rules of one table.
 */
#include "pjl/PjlAttr_Quality.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace PjlAttr_Quality_test {
namespace {

using PjlTest::FakeModel;
using Settings = std::map<std::string, std::string>;

// The kind defaults to PCL, and expectations for KTW runs use that default too, so those checks
// also hold the two kinds to the same line form.
std::string K(const std::string& c, const std::string& v, int kind = kPdlPcl) { return PjlTest::QjclLine(c, v, kind); }
// Counterpart of K for the plain SET lines. The checks in kHeaderQjcl mode expect the items that
// write these to return nothing there.
std::string S(const std::string& n, const std::string& v, int kind = kPdlPcl) { return PjlTest::SetLine(n, v, kind); }
// The same value for each code in turn.
std::string Ks(std::initializer_list<const char*> codes, const std::string& value) {
  // The codes are joined in list order, which has to match the order in which the item writes
  // them.
  std::string out;
  for (const char* c : codes) out += K(c, value);
  return out;
}
// Takes three separate values because text, graphics and image codes can differ, as in 3, 6, 5 for
// a presentation.
std::string Screens(const std::string& t, const std::string& g, const std::string& i) {
  return K("TSCR", t) + K("GSCR", g) + K("ISCR", i);
}

// Owns the model and job info that the items read. GoogleTest builds a new fixture for each test,
// so nothing set in one test reaches the next, while inside a test the state stays until it is
// replaced.
class QualityItemTest : public Stand::MachineTest {
 protected:
  // The job type stays in force until JobInfo_Reset or another call. A check that follows a Fax or
  // Form block therefore has to reset first.
  void SetJobType(const char* type) { JobInfo_SetString(info.get(), kJiJobType, type); }
  // Builds a new item for each call, so no item state carries over from one expectation to the
  // next; what persists is the model and the job info.
  template <class Item>
  std::string Run(int kind = kPdlPcl, int mode = kHeaderPjlQjcl) {
    // The item gets raw pointers to the fixture's members, which outlive it.
    Item item(model.get(), info.get());
    // The arguments swap places here: the helper takes the kind first because tests vary it more
    // often, while the item's Run wants the mode first.
    return item.Run(mode, kind);
  }
  // Merges into the present settings and overwrites equal keys. Assigning model.settings instead
  // drops what was there, so the choice between the two decides which earlier settings still
  // count.
  void Set(Settings more) {
    for (auto& [k, v] : more) model.settings[k] = v;
  }
  // Tests write to its public maps directly; its mock member takes the call expectations in the
  // fax check of colour balance.
  FakeModel model;
  CJobInfo info;
};

// Covers the on/off items, trapping and gray guarantee, and shows which of them fall silent on an
// unknown value and which write OFF.
TEST_F(QualityItemTest, SmoothingEnhancementTrappingAndGray) {
  // The value Other is known to neither smoothing item, yet the outcomes differ: text smoothing
  // writes nothing, bitmap smoothing writes OFF.
  model.settings = {{"TextSmoothing", "Other"}, {"BitmapSmoothing", "Other"}, {"LineSmoothing", "On"},
                    {"PrintingPeelingPreventionMode", "Off"}, {"MTFCorrection", "On"}};
  EXPECT_EQ(Run<CPjlAttr_TextSmoothing>(), "");
  EXPECT_EQ(Run<CPjlAttr_BitmapSmoothing>(), K("IREC", "OFF"));
  EXPECT_EQ(Run<CPjlAttr_LineSmoothing>(), K("GGRT", "ON"));
  EXPECT_EQ(Run<CPjlAttr_PeelingPrevention>(), K("UNPP", "OFF"));
  EXPECT_EQ(Run<CPjlAttr_MtfCorrection>(), K("DSHP", "ON"));
  model.settings = {{"BitmapSmoothing", "On"}, {"ImageEnhancement", "On"}, {"PrintAsGray", "On"}};
  EXPECT_EQ(Run<CPjlAttr_BitmapSmoothing>(), K("IREC", "ON"));
  EXPECT_EQ(Run<CPjlAttr_ImageEnhancement>(), S("RET", "ON"));
  // PBLK is expected for KTW and not for PCL with the same setting, so the PDL kind alone decides
  // here.
  EXPECT_EQ(Run<CPjlAttr_PrintAsGray>(kPdlKtw), K("PBLK", "ON"));
  EXPECT_EQ(Run<CPjlAttr_PrintAsGray>(kPdlPcl), "");
  // The settings still say On, so the OFF lines that follow come from the features being disabled.
  model.disabled = {"BitmapSmoothing", "ImageEnhancement", "PrintAsGray"};
  EXPECT_EQ(Run<CPjlAttr_BitmapSmoothing>(), K("IREC", "OFF"));
  EXPECT_EQ(Run<CPjlAttr_ImageEnhancement>(), S("RET", "OFF"));
  EXPECT_EQ(Run<CPjlAttr_PrintAsGray>(kPdlKtw), K("PBLK", "OFF"));
  // RET is a SET line and has no place in a header of QJCL lines, so even the disabled feature's
  // OFF is left out.
  EXPECT_EQ(Run<CPjlAttr_ImageEnhancement>(kPdlPcl, kHeaderQjcl), "");
  // The feature is still disabled at this point, and Auto nevertheless gives no line, unlike On,
  // which gave OFF.
  model.settings = {{"ImageEnhancement", "Auto"}};
  EXPECT_EQ(Run<CPjlAttr_ImageEnhancement>(), "");

  // On Pelquin, gray output suppresses the trapping line altogether; it does not turn it to OFF.
  model.settings = {{"Trapping", "On"}, {"pfsst_DevicePF", "Pelquin"}, {"OutputColor", "Gray"}};
  EXPECT_EQ(Run<CPjlAttr_Trapping>(), "");
  // Bitmap text smoothing suppresses the line on Pelquin as well, here with no output colour set.
  model.settings = {{"Trapping", "On"}, {"pfsst_DevicePF", "Pelquin"}, {"BitmapTextSmoothing", "On"}};
  EXPECT_EQ(Run<CPjlAttr_Trapping>(), "");
  model.settings = {{"Trapping", "On"}, {"pfsst_DevicePF", "Pelquin"}, {"OutputColor", "Auto"}};
  EXPECT_EQ(Run<CPjlAttr_Trapping>(), K("TRAP", "ON"));
  // The same gray output on another platform, and below with no platform at all, leaves TRAP=ON in
  // place, so the exception belongs to Pelquin.
  model.settings = {{"Trapping", "On"}, {"pfsst_DevicePF", "Zentra"}, {"OutputColor", "Gray"}};
  EXPECT_EQ(Run<CPjlAttr_Trapping>(), K("TRAP", "ON"));
  model.settings = {{"Trapping", "On"}, {"OutputColor", "Gray"}};
  EXPECT_EQ(Run<CPjlAttr_Trapping>(), K("TRAP", "ON"));
  // Off is written on Pelquin too when neither gray output nor bitmap text smoothing is set.
  model.settings = {{"Trapping", "Off"}, {"pfsst_DevicePF", "Pelquin"}};
  EXPECT_EQ(Run<CPjlAttr_Trapping>(), K("TRAP", "OFF"));

  // One row of the gray guarantee table; a null value means that no line at all is expected, which
  // differs from an expected OFF.
  struct Case {
    Settings settings;
    const char* value;
  };
  // Gray output forces OFF, and so does high quality on PRZLED, where standard quality with
  // GuaranteePrint On is what lets TEXTGRAPHICS through. PRZLaser, a missing imager and the
  // unknown option Both produce no line.
  const Case gray[] = {
      {{{"GrayGuaranteed", "TextOnly"}, {"pfsst_ImagerType", "Tevra"}, {"OutputColor", "Gray"}}, "OFF"},
      {{{"GrayGuaranteed", "TextOnly"}, {"pfsst_ImagerType", "Tevra"}, {"OutputColor", "Auto"}}, "TEXT"},
      {{{"GrayGuaranteed", "GraphicOnly"}, {"pfsst_ImagerType", "Ombil"}}, "GRAPHICS"},
      {{{"GrayGuaranteed", "TextGraphic"}, {"pfsst_ImagerType", "PRZLED"}, {"ImageQuality", "HighQuality"}}, "OFF"},
      {{{"GrayGuaranteed", "TextGraphic"},
        {"pfsst_ImagerType", "PRZLED"},
        {"ImageQuality", "Standard"},
        {"GuaranteePrint", "Off"}},
       "OFF"},
      {{{"GrayGuaranteed", "TextGraphic"},
        {"pfsst_ImagerType", "PRZLED"},
        {"ImageQuality", "Standard"},
        {"GuaranteePrint", "On"}},
       "TEXTGRAPHICS"},
      {{{"GrayGuaranteed", "TextGraphic"}, {"pfsst_ImagerType", "PRZLaser"}}, nullptr},
      {{{"GrayGuaranteed", "TextGraphic"}}, nullptr},
      {{{"GrayGuaranteed", "Both"}, {"pfsst_ImagerType", "TevraV2"}}, nullptr},
  };
  // The streamed value names the failing row, with "none" standing in because a null pointer
  // cannot be printed as text.
  for (const Case& c : gray) {
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_GrayGuarantee>(), c.value ? K("GRGU", c.value) : "") << (c.value ? c.value : "none");
  }

  // Trapping and enhancement wrote lines for these values earlier, so the empty result below is
  // owed to the job type.
  model.settings = {{"TextSmoothing", "On"}, {"Trapping", "On"}, {"GrayGuaranteed", "TextOnly"},
                    {"pfsst_ImagerType", "Tevra"}, {"ImageEnhancement", "On"}};
  // Clears the disabled list left by the earlier block, which would otherwise still apply to
  // ImageEnhancement.
  model.disabled.clear();
  for (const char* type : {"Fax", "Form"}) {
    SetJobType(type);
    // Joining the four outputs lets one comparison show that all of them are empty.
    EXPECT_EQ(Run<CPjlAttr_TextSmoothing>() + Run<CPjlAttr_Trapping>() + Run<CPjlAttr_GrayGuarantee>() +
                  Run<CPjlAttr_ImageEnhancement>(),
              "");
  }
  // Without this reset the job would still be a Form, and the PostScript check would pass for the
  // wrong reason.
  JobInfo_Reset(info.get());
  EXPECT_EQ(Run<CPjlAttr_TextSmoothing>(kPdlPostScript), "");
}

// Covers colour mode, toner, colour balance, transparency, barcodes and blank pages, with the job
// type switched to Fax where that changes the result.
TEST_F(QualityItemTest, ColourBalanceRenderingAndToner) {
  // No settings exist yet: an unreadable output colour counts as grayscale, whereas the readable
  // but unknown Color further down gives no line.
  EXPECT_EQ(Run<CPjlAttr_RenderMode>(), S("RENDERMODE", "GRAYSCALE"));
  model.settings = {{"OutputColor", "Auto"}};
  EXPECT_EQ(Run<CPjlAttr_RenderMode>(), S("RENDERMODE", "COLOR"));
  model.settings = {{"OutputColor", "Color"}};
  EXPECT_EQ(Run<CPjlAttr_RenderMode>(), "");
  // Light maps to MODE1 and Lightest to MODE3; an option outside the list, such as Dark, must give
  // no line.
  const std::pair<const char*, const char*> toner[] = {
      {"Off", "OFF"}, {"On", "ON"}, {"Light", "MODE1"}, {"Lightest", "MODE3"}, {"Dark", nullptr}};
  for (const auto& [option, value] : toner) {
    model.settings = {{"TonerSave", option}};
    EXPECT_EQ(Run<CPjlAttr_EconoMode>(), value ? S("ECONOMODE", value) : "") << option;
  }
  model.settings = {{"TonerSave", "Off"}};
  EXPECT_EQ(Run<CPjlAttr_EconoMode>(kPdlPcl, kHeaderQjcl) + Run<CPjlAttr_RenderMode>(kPdlPcl, kHeaderQjcl), "");

  // With ColorSwitch at Mono the three black codes are written and the cyan level is ignored.
  model.settings = {{"AdjustColorBalance", "On"}, {"ColorSwitch", "Mono"}};
  // Levels are written with 3 added: -3 becomes 0, 2 becomes 5, and the missing middle level
  // counts as 0 and becomes 3.
  model.integers = {{"HighDensity_Cyan", 3}, {"HighDensity_Black", -3}, {"LowDensity_Black", 2}};
  EXPECT_EQ(Run<CPjlAttr_ColourBalance>(), K("AJKH", "0") + K("AJKM", "3") + K("AJKL", "5"));
  model.settings = {{"AdjustColorBalance", "On"}};
  // Level 4 is out of range and ends the output at that point. Cyan and AJMH have already been
  // written and stay, while the rest of magenta, yellow and even the readable black level are
  // dropped.
  model.integers = {{"HighDensity_Cyan", -3}, {"MiddleDensity_Cyan", 3}, {"MiddleDensity_Magenta", 4},
                    {"HighDensity_Black", 1}};
  EXPECT_EQ(Run<CPjlAttr_ColourBalance>(), K("AJCH", "0") + K("AJCM", "6") + K("AJCL", "3") + K("AJMH", "3"));
  // A fax takes level 0 for the colours without reading them.
  SetJobType("Fax");
  // GoogleMock tries the newest matching expectation first, so this broad one admits the other
  // integer reads and the narrower one below forbids the magenta read.
  EXPECT_CALL(model.mock, GetValue(::testing::_, ::testing::An<LONG&>())).Times(::testing::AnyNumber());
  EXPECT_CALL(model.mock, GetValue(std::string("MiddleDensity_Magenta"), ::testing::An<LONG&>())).Times(0);
  // The out-of-range magenta level no longer stops the output, since a fax does not read it. Black
  // is still read: level 1 gives 4.
  EXPECT_EQ(Run<CPjlAttr_ColourBalance>(),
            Ks({"AJCH", "AJCM", "AJCL", "AJMH", "AJMM", "AJML", "AJYH", "AJYM", "AJYL"}, "3") + K("AJKH", "4") +
                K("AJKM", "3") + K("AJKL", "3"));
  ::testing::Mock::VerifyAndClearExpectations(&model.mock);
  // The settings below are meant for a plain print job, so the fax type has to go first.
  JobInfo_Reset(info.get());
  model.settings = {{"AdjustColorBalance", "Off"}};
  EXPECT_EQ(Run<CPjlAttr_ColourBalance>(), "");

  const std::pair<const char*, const char*> transparent[] = {
      {"Standard", "NORMAL"}, {"ROP", "ROP"}, {"Automatic", "BOTH"}, {"Off", nullptr}};
  for (const auto& [option, value] : transparent) {
    model.settings = {{"TransparentProcessing", option}};
    EXPECT_EQ(Run<CPjlAttr_TransparentProcessing>(), value ? K("FSCM", value) : "") << option;
  }
  model.settings = {{"BarcodeMode", "On"}, {"SkipBlankPages", "Off"}};
  EXPECT_EQ(Run<CPjlAttr_Barcode>(), K("AOTB", "ON"));
  EXPECT_EQ(Run<CPjlAttr_SkipBlankPages>(), K("SBKP", "OFF"));
  // An unknown value counts as OFF here, where TransparentProcessing would write nothing.
  model.settings["SkipBlankPages"] = "Sometimes";
  EXPECT_EQ(Run<CPjlAttr_SkipBlankPages>(), K("SBKP", "OFF"));
  model.settings["SkipBlankPages"] = "On";
  // In kHeaderQjcl mode the line stands bare, without the PJL SET wrapper; the literal is spelled
  // out so that the form itself is checked.
  EXPECT_EQ(Run<CPjlAttr_SkipBlankPages>(kPdlPcl, kHeaderQjcl), "@SBKP=ON\n");
  // Pelquin gets no SBKP line even though the setting still says On.
  model.settings["pfsst_DevicePF"] = "Pelquin";
  EXPECT_EQ(Run<CPjlAttr_SkipBlankPages>(), "");
  model.settings.erase("pfsst_DevicePF");
  // A fax keeps the blank-page line but loses the barcode line, although BarcodeMode is still On
  // from above.
  SetJobType("Fax");
  EXPECT_EQ(Run<CPjlAttr_SkipBlankPages>(), K("SBKP", "ON"));
  EXPECT_EQ(Run<CPjlAttr_Barcode>(), "");
}

// The screen and colour-process settings of a photo printed in high
// quality on a colour device.
const Settings kPhoto = {{"pfsst_ImagerType", "Tevra"},        {"pfsst_DevicePF", "Zentra"},
                         {"ImageAdjustmentMode", "Recommended"}, {"OutputColor", "Auto"},
                         {"ImageQuality", "HighQuality"},      {"ImageType", "Photo"},
                         {"Screen", "Fineness"},               {"GuaranteePrint", "Off"},
                         {"HalftonePrint", "On"}};

// The first code selects the family: TCPR gives the six colour-process codes, and anything else
// gives the six screen codes. It is turned into a std::string because comparing two char pointers
// would compare addresses.
std::string SixOf(const char* first, const std::string& value) {
  if (std::string(first) == "TCPR") return Ks({"TCPR", "GCPR", "ICPR", "TUCR", "GUCR", "IUCR"}, value);
  return Ks({"TSCR", "GSCR", "ISCR", "TTRC", "GTRC", "ITRC"}, value);
}

// Starts most blocks from kPhoto and changes a few settings, so that each expected number can be
// traced to one rule of the tables.
TEST_F(QualityItemTest, ScreensAndColourProcessing) {
  model.settings = kPhoto;
  // Recommended, Auto, high quality, Photo and Fineness meet the rule whose Tevra column holds 3.
  // Zentra is not Pelquin, so just three codes are written.
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("3", "3", "3"));
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), SixOf("TCPR", "22"));
  // High quality makes the screen item treat the guarantee as Off, so its result stays. The
  // colour-process item takes the On as it is and finds no rule for it in high quality.
  Set({{"GuaranteePrint", "On"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("3", "3", "3"));
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), "");
  // Eco printing turns an automatic screen into the fine one.
  model.settings = kPhoto;
  Set({{"Screen", "Auto"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("5", "5", "5"));
  Set({{"EcoPrintMode", "On"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("3", "3", "3"));
  // The other colour imagers.
  for (const char* imager : {"Ombil", "TevraV2"}) {
    model.settings = kPhoto;
    // Presentation with an automatic screen is the one screen rule with three different values, 3,
    // 6 and 5, in the Ombil and TevraV2 columns.
    Set({{"pfsst_ImagerType", imager}, {"ImageType", "Presentation"}, {"Screen", "Auto"}});
    EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("3", "6", "5")) << imager;
  }
  model.settings = kPhoto;
  Set({{"pfsst_ImagerType", "PRZLaser"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("4", "4", "4"));
  model.settings = kPhoto;
  Set({{"pfsst_ImagerType", "Ombil"}, {"ImageType", "Standard"}});
  // The rule holds the pair 3 and 4: text and graphics share the first value, images take the
  // second, and the same three repeat for the other codes.
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), K("TCPR", "3") + K("GCPR", "3") + K("ICPR", "4") + K("TUCR", "3") +
                                               K("GUCR", "3") + K("IUCR", "4"));
  // Without a halftone choice, and no default, no screen; with a default, one.
  model.settings = kPhoto;
  // The halftone field becomes 0, which not even a mask for any value admits. The colour-process
  // key has no halftone field and is unaffected.
  model.settings.erase("HalftonePrint");
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), "");
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), SixOf("TCPR", "22"));
  model.featureAttributes[{"HalftonePrint", "DefaultOption"}] = "Off";
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("3", "3", "3"));
  model.featureAttributes.clear();
  // An unreadable platform stops the screens, not the colour processing.
  model.settings = kPhoto;
  model.settings.erase("pfsst_DevicePF");
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), "");
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), SixOf("TCPR", "22"));
  // TZGL has no adjustment: only the mono tables write screens.
  model.settings = kPhoto;
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlTzgl) + Run<CPjlAttr_ColourProcess>(kPdlTzgl), "");
  // Mono fills in the adjustment, colour and image type itself, which is why TZGL gets screens
  // here in spite of having no adjustment.
  Set({{"pfsst_ImagerType", "Mono"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlTzgl), Screens("2", "2", "2"));
  Set({{"Screen", "Gradation"}, {"ImageQuality", "Standard"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlTzgl), Screens("1", "1", "1"));
  // The mono table for other platforms has no rule for the Standard screen outside high
  // resolution, so the output is empty.
  Set({{"Screen", "Standard"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlTzgl), "");
  // The same settings on Pelquin use the other mono column, which ignores quality and repeats its
  // value for all six codes.
  Set({{"pfsst_DevicePF", "Pelquin"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlTzgl), SixOf("TSCR", "66"));
  // KTW takes its adjustment from the graphics mode.
  model.settings = kPhoto;
  // General counts as Recommended whatever the adjustment mode says, so ICMAdjustment has no
  // effect here.
  Set({{"GraphicsMode", "General"}, {"ImageAdjustmentMode", "ICMAdjustment"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlKtw), Screens("3", "3", "3"));
  // In Expert mode Recommended is not an accepted adjustment. The field becomes 0 and no rule
  // matches.
  Set({{"GraphicsMode", "Expert"}, {"ImageAdjustmentMode", "Recommended"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlKtw), "");
  Set({{"ImageAdjustmentMode", "CMSAdjustment"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlKtw), Screens("3", "3", "3"));
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(kPdlKtw), K("TCPR", "29") + K("GCPR", "29") + K("ICPR", "22") +
                                                      K("TUCR", "29") + K("GUCR", "29") + K("IUCR", "22"));
}

// Covers the PelquinXRC tables, then red-title printing, which overrides the imager, and barcode
// mode, which bypasses the tables.
TEST_F(QualityItemTest, PelquinTablesRedTitleAndBarcodes) {
  const Settings xrc = {{"pfsst_ImagerType", "PelquinXRC"}, {"pfsst_DevicePF", "Pelquin"},
                        {"ImageAdjustmentMode", "Recommended"}, {"OutputColor", "Gray"},
                        {"Screen", "Auto"},                     {"ImageQuality", "Standard"},
                        {"ImageType", "Standard"},              {"HalftonePrint", "On"}};
  model.settings = xrc;
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("33", "33", "34") + K("TTRC", "33") + K("GTRC", "33") +
                                              K("ITRC", "34"));
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), K("TCPR", "33") + K("GCPR", "33") + K("ICPR", "34") + K("TUCR", "33") +
                                               K("GUCR", "33") + K("IUCR", "34"));
  // The matched rule still carries six values, but off Pelquin the last three codes are not
  // written.
  Set({{"pfsst_DevicePF", "Zentra"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("33", "33", "34"));
  model.settings = xrc;
  Set({{"OutputColor", "Auto"}, {"ImageAdjustmentMode", "ICMAdjustment"}, {"ICMIntent", "ColorIMetric"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("27", "27", "28") + K("TTRC", "27") + K("GTRC", "27") +
                                              K("ITRC", "28"));
  // The absolute intent has a bit of its own that no ICM rule for the automatic screen lists, so
  // nothing is written.
  Set({{"ICMIntent", "AbsColorIMetric"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), "");

  // Red title: 75 for every screen code, 70 to 79 by type for colour processing.
  model.settings = kPhoto;
  // RT4 is bit 8 and leads to 73. The imager is still Tevra, which shows that red title is chosen
  // before the imager is looked at.
  Set({{"pfsst_DevicePF", "Pelquin"}, {"pfsst_RedTitle", "On"}, {"ImageType_RedTitle", "RT4"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), SixOf("TSCR", "75"));
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), SixOf("TCPR", "73"));
  Set({{"ImageType_RedTitle", "RT10"}, {"pfsst_ImagerType", "Mono"}});
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), SixOf("TCPR", "79"));
  Set({{"ImageType_RedTitle", "RT11"}});  // keeps Photo, bit 2: RT2
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), SixOf("TCPR", "71"));
  // Red title needs no imager. Once the platform changes to Zentra, the missing imager does stop
  // the output.
  model.settings.erase("pfsst_ImagerType");
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), SixOf("TSCR", "75"));
  Set({{"pfsst_DevicePF", "Zentra"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), "");

  model.settings = kPhoto;
  // The fixed barcode values replace the lookup: 12 for three screen codes and 14 for three colour
  // codes, with no second triple.
  Set({{"BarcodeMode", "On"}});
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("12", "12", "12"));
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), K("TCPR", "14") + K("GCPR", "14") + K("ICPR", "14"));
  Set({{"OutputColor", "Gray"}});
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), "");
  // With the output colour unreadable the colour codes are withheld, as they are for gray. The
  // screen codes do not depend on colour and remain.
  model.settings.erase("OutputColor");
  EXPECT_EQ(Run<CPjlAttr_ColourProcess>(), "");
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(), Screens("12", "12", "12"));
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>(kPdlPostScript), "");
  SetJobType("Fax");
  EXPECT_EQ(Run<CPjlAttr_ScreenSelect>() + Run<CPjlAttr_ColourProcess>(), "");
}

// Checks the five resolution lines by table, then gradation and eco mode, whose rules on job type
// differ from those of image quality.
TEST_F(QualityItemTest, ResolutionGradationAndEcoMode) {
  model.settings = {{"BarcodeMode", "On"}, {"pfsst_ImagerType", "TevraV2"}};
  // Built once in the order in which the item writes its lines; Ombil and TevraV2 append DDQM to
  // it.
  const std::string barcode = S("RESOLUTION", "600") + S("BITSPERPIXEL", "1") + S("IMAGEADAPT", "ON") + K("DRDM", "RASTER");
  EXPECT_EQ(Run<CPjlAttr_ImageQuality>(), barcode + K("DDQM", "STANDARD"));
  Set({{"pfsst_ImagerType", "Tevra"}});
  EXPECT_EQ(Run<CPjlAttr_ImageQuality>(), barcode);

  struct Case {
    Settings settings;
    std::string expected;
  };
  const Settings zentra = {{"pfsst_DevicePF", "Zentra"}, {"HalftonePrint", "On"}};
  // Copies the base before merging, so one case cannot leak settings into the next. Options given
  // by the caller replace those of the base.
  auto with = [&](Settings more) {
    Settings s = zentra;
    for (auto& [k, v] : more) s[k] = v;
    return s;
  };
  // Case three shows that high quality decides IMAGEADAPT before the guarantee does. Ombil and
  // TevraV2 differ in depth for gray with halftone Off, 1 against 8 bits. The last case has no
  // platform and therefore no IMAGEADAPT.
  const Case cases[] = {
      {with({{"pfsst_ImagerType", "Tevra"}, {"ImageQuality", "Standard"}, {"OutputColor", "Auto"},
             {"GuaranteePrint", "Off"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "8") + S("IMAGEADAPT", "ON") + K("DRDM", "RASTER")},
      {with({{"pfsst_ImagerType", "Tevra"}, {"ImageQuality", "Standard"}, {"OutputColor", "Auto"},
             {"GuaranteePrint", "On"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "1") + S("IMAGEADAPT", "OFF") + K("DRDM", "RASTER")},
      {with({{"pfsst_ImagerType", "PRZLaser"}, {"ImageQuality", "HighQuality"}, {"GuaranteePrint", "On"}}),
       S("RESOLUTION", "300") + S("BITSPERPIXEL", "8") + S("IMAGEADAPT", "ON") + K("DRDM", "PRZQUALITY")},
      {with({{"pfsst_ImagerType", "Ombil"}, {"ImageQuality", "Standard"}, {"OutputColor", "Gray"},
             {"HalftonePrint", "Off"}, {"GuaranteePrint", "Off"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "1") + S("IMAGEADAPT", "ON") + K("DRDM", "RASTER") +
           K("DDQM", "STANDARD")},
      {with({{"pfsst_ImagerType", "TevraV2"}, {"ImageQuality", "Standard"}, {"OutputColor", "Gray"},
             {"HalftonePrint", "Off"}, {"GuaranteePrint", "Off"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "8") + S("IMAGEADAPT", "ON") + K("DRDM", "RASTER") +
           K("DDQM", "STANDARD")},
      {with({{"pfsst_ImagerType", "TevraV2"}, {"ImageQuality", "HalfSpeed"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "8") + S("IMAGEADAPT", "ON") + K("DRDM", "RASTER") +
           K("DDQM", "HIGHQUALITY")},
      {with({{"pfsst_ImagerType", "Tevra"}, {"ImageQuality", "HalfSpeed"}}), ""},
      {with({{"pfsst_ImagerType", "Tevra"}, {"ImageQuality", "Standard"}, {"OutputColor", "Color"}}), ""},
      {with({{"pfsst_ImagerType", "Tevra"}, {"OutputColor", "Auto"}}), ""},
      {with({{"pfsst_ImagerType", "Mono"}, {"ImageQuality", "Standard"}, {"OutputColor", "Auto"}}), ""},
      {with({{"pfsst_ImagerType", "Mono"}, {"ImageQuality", "HighResolution"}, {"OutputColor", "Auto"}}),
       S("RESOLUTION", "1200") + S("BITSPERPIXEL", "1") + S("IMAGEADAPT", "ON") + K("DRDM", "RASTER")},
      {with({{"pfsst_ImagerType", "PelquinXRC"}, {"pfsst_DevicePF", "Pelquin"}, {"ImageQuality", "Standard"},
             {"OutputColor", "Auto"}, {"BitmapTextSmoothing", "Off"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "8") + K("DRDM", "XRC")},
      {with({{"pfsst_ImagerType", "PelquinXRC"}, {"pfsst_DevicePF", "Pelquin"}, {"ImageQuality", "Standard"},
             {"OutputColor", "Auto"}, {"BitmapTextSmoothing", "On"}}),
       S("RESOLUTION", "600") + S("BITSPERPIXEL", "1") + S("IMAGEADAPT", "OFF") + K("DRDM", "RASTER")},
      {with({{"pfsst_ImagerType", "PelquinXRC"}, {"ImageQuality", "HighQuality"}, {"OutputColor", "Gray"}}), ""},
      {{{"pfsst_ImagerType", "Tevra"}, {"ImageQuality", "HighResolution"}, {"HalftonePrint", "On"}},
       S("RESOLUTION", "1200") + S("BITSPERPIXEL", "1") + K("DRDM", "RASTER")},
  };
  for (const Case& c : cases) {
    // Replaces the settings as a whole, so BarcodeMode from the start of the test no longer
    // short-circuits the item.
    model.settings = c.settings;
    EXPECT_EQ(Run<CPjlAttr_ImageQuality>(), c.expected) << c.expected;
  }

  // A fax gets gradation but no image-quality line.
  model.settings = with({{"pfsst_ImagerType", "Tevra"}, {"ImageQuality", "Standard"}, {"OutputColor", "Auto"},
                         {"GradationCorrection", "On"}});
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), K("GREN", "ON"));
  SetJobType("Fax");
  EXPECT_EQ(Run<CPjlAttr_ImageQuality>(), "");
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), K("GREN", "ON"));
  // A Form, unlike a Fax, gets no gradation line.
  SetJobType("Form");
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), "");
  JobInfo_Reset(info.get());
  // GradationCorrection is still On; the guarantee overrides it, and so does high resolution in
  // the next step.
  Set({{"GuaranteePrint", "On"}});
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), K("GREN", "OFF"));
  Set({{"GuaranteePrint", "Off"}, {"ImageQuality", "HighResolution"}});
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), K("GREN", "OFF"));
  Set({{"ImageQuality", "Standard"}, {"GradationCorrection", "Partly"}});
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), K("GREN", "OFF"));
  // An imager that is known and not of the Tevra kinds silences the item, while a missing imager
  // below lets it go on and write OFF for Partly.
  Set({{"pfsst_ImagerType", "Ombil"}});
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), "");
  model.settings.erase("pfsst_ImagerType");
  EXPECT_EQ(Run<CPjlAttr_Gradation>(), K("GREN", "OFF"));

  model.settings = {{"EcoPrintMode", "On"}};
  // The literal pins the JOBATTR wrapping directly, without going through the K helper.
  EXPECT_EQ(Run<CPjlAttr_EcoMode>(kPdlKtw), "@PJL SET JOBATTR=\"@EMOD=ON\"\n");
  EXPECT_EQ(Run<CPjlAttr_EcoMode>(kPdlPcl), "");
  // Eco mode ignores the job type, so a Form still gets its line.
  SetJobType("Form");
  EXPECT_EQ(Run<CPjlAttr_EcoMode>(kPdlKtw, kHeaderQjcl), "@EMOD=ON\n");
}

// Every key built from the bits the fields can hold finds at most one rule
// in each table; a field of 0 finds none.
template <class Rule, size_t N>
void ExpectDisjoint(const RuleTable<Rule>& table, const std::vector<uint16_t> (&values)[N]) {
  // A mask of 0 would make its rule unreachable, because no key value shares a bit with it. The
  // assertion leaves this helper only; the caller goes on with the next table.
  for (size_t r = 0; r < table.count; ++r)
    for (size_t i = 0; i < N; ++i) ASSERT_NE(table.rules[r].mask[i], 0) << table.name << " rule " << r;
  uint16_t key[N] = {};
  // Works as an odometer with one position per field, counted up at the end of each round.
  size_t at[N] = {};
  size_t admitted = 0;
  for (;;) {
    for (size_t i = 0; i < N; ++i) key[i] = values[i][at[i]];
    size_t hits = 0;
    for (size_t r = 0; r < table.count; ++r) {
      // Repeats the matching test of the item code on purpose, so the tables are checked without
      // relying on its search function.
      bool all = true;
      for (size_t i = 0; i < N && all; ++i) all = (key[i] & table.rules[r].mask[i]) != 0;
      hits += all;
    }
    // Counts the matches over all keys, so that a table nothing can reach fails at the end.
    admitted += hits;
    if (hits > 1) {
      // Spells out the key's bits, since the raw loop positions would say little about which rules
      // collide.
      std::string text;
      for (uint16_t k : key) text += std::to_string(k) + " ";
      FAIL() << table.name << ": key " << text << "admits " << hits << " rules";
    }
    // Advances the first field and carries into the next one when its values run out. A carry out
    // of the last field means that every combination was tried.
    size_t i = 0;
    while (i < N && ++at[i] == values[i].size()) at[i++] = 0;
    if (i == N) break;
  }
  EXPECT_GT(admitted, 0u) << table.name;
}

// Lookup returns the first matching rule, so tables without overlap keep the result independent of
// row order when rows are added or moved.
TEST(RuleTableTest, NoTwoRulesAdmitOneKey) {
  // Lists the single bits a field can hold. Image type goes up to 512 because red title reuses
  // that field, and intent includes 64, the value for no known intent.
  const std::vector<uint16_t> adjustment = {1, 2, 4, 8}, colour = {1, 2}, quality = {1, 2, 4, 8},
                              type = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}, screen = {1, 2, 4, 8},
                              onOff = {1, 2}, intent = {1, 2, 4, 8, 64};
  // The order of the lists has to follow the key's field order. The screen key has 4 x 2 x 4 x 10
  // x 4 x 2 x 2 x 5 = 25600 combinations.
  const std::vector<uint16_t> screenFields[8] = {adjustment, colour, quality, type, screen, onOff, onOff, intent};
  const std::vector<uint16_t> processFields[6] = {adjustment, colour, quality, type, onOff, intent};
  const std::vector<uint16_t> requestFields[5] = {quality, colour, onOff, onOff, onOff};
  const auto screens = ScreenTables();
  // Fixes the number of tables, so an added table must be entered here knowingly.
  ASSERT_EQ(screens.size(), 8u);
  for (const auto& t : screens) ExpectDisjoint(t, screenFields);
  const auto processes = ColourProcessTables();
  ASSERT_EQ(processes.size(), 4u);
  for (const auto& t : processes) ExpectDisjoint(t, processFields);
  const auto qualities = ImageQualityTables();
  ASSERT_EQ(qualities.size(), 6u);
  size_t rows = 0;
  for (const auto& t : qualities) {
    ExpectDisjoint(t, requestFields);
    rows += t.count;
  }
  // The sum follows the order of the tables, from Tevra with 8 rows to PelquinXRC with 7, 46 in
  // all. It catches a row lost from a table, which the overlap check would not notice.
  EXPECT_EQ(rows, 8u + 8 + 9 + 9 + 5 + 7);
}

}  // namespace

}  // namespace PjlAttr_Quality_test
}  // namespace Qvpf
