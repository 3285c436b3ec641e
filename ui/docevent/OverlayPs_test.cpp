// The PostScript core's page overlays: the texts of the three injection
// points for the settings of a job, byte for byte, and the geometry they
// are built from.
#include "OverlayPs.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "WatermarkTestSupport.h"

namespace Qvpf {
namespace {

using Watermarks::Testing::FakeManager;
using Watermarks::Testing::FillTextWatermark;
using Watermarks::Testing::Model;

class OverlayPsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillTextWatermark(model);
    model.narrow["WatermarkOptions"] = "Transparency";
    model.narrow["MultipleUp"] = "None";
    model.narrow["EnableMixSizePrint"] = "False";
    model.narrow["ImageRotation"] = "Off";
    model.narrow["MirroringImage"] = "False";
    model.narrow["WatermarkFirstPageOnly"] = "Off";
    model.narrow["FitToNewPage"] = "Off";
    model.narrow["BookletLayout"] = "Off";
    c.manager = &manager;
    c.resolution = 600;
    c.paperLength = 2970, c.paperWidth = 2100;
    c.area[0] = 4233, c.area[1] = 4233, c.area[2] = 205767, c.area[3] = 292767;
    c.n = 1;
  }
  struct Texts {
    std::string background, procedure, foreground;
  };
  Texts Build() {
    c.n = GetNupCount(c);
    Texts t;
    BuildBackgroundOverlay(c, t.background);
    BuildWatermarkProcedure(c, t.procedure);
    BuildForegroundOverlay(c, t.foreground);
    return t;
  }
  Model model;
  FakeManager manager{model};
  OverlayContext c;
};

// The imageable area at 600 dpi: 4233 µm is 100 pixels, 205767 4861, 292767 6916.
constexpr char kRectClip[] = "100 100 4761 6816 rectclip\r\n";

TEST_F(OverlayPsTest, OneUpForegroundIsDrawnInTheSheetsOwnSystem) {
  const Texts t = Build();
  EXPECT_EQ(t.background, "");
  EXPECT_EQ(t.procedure,
            "\r\ncurrentglobal true setglobal globaldict /DrawWatermark {\r\ngsave\r\ngrestore} put setglobal\r\n");
  EXPECT_EQ(t.foreground, std::string("gsave\r\ninitclip\r\ninitmatrix\r\n0 842 translate\r\n0.12 -0.12 scale\r\n") +
                              kRectClip + "DrawWatermark\r\ngrestore\r\n");
  // A later page calls the procedure again but does not define it.
  c.page = 1;
  EXPECT_EQ(Build().procedure, "");
}

TEST_F(OverlayPsTest, BackgroundGoesUnderThePageFromTheImageableOrigin) {
  model.narrow["WatermarkOptions"] = "Background";
  const Texts t = Build();
  EXPECT_EQ(t.foreground, "");
  EXPECT_EQ(t.background, std::string("gsave\r\n-100 -100 translate\r\n") + kRectClip + "DrawWatermark\r\ngrestore\r\n");
}

TEST_F(OverlayPsTest, SheetTransformsOfNUpFollowTheTurnOfTheSheet) {
  struct Case {
    const char* nup;
    const char* repeat;
    bool landscape;
    const char* place;  // the sheet's origin or turn
  };
  const Case cases[] = {
      {"4Up", "On", false, "0 842 translate \r\n"},
      {"4Up", "On", true, "90 rotate \r\n"},
      {"2Up", "On", false, "90 rotate \r\n"},
      {"2Up", "Off", false, "0 842 translate \r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.nup) + " " + k.repeat + (k.landscape ? " landscape" : ""));
    model.narrow["MultipleUp"] = k.nup;
    model.narrow["wmRepeatOnWholePage"] = k.repeat;
    c.landscape = k.landscape;
    const std::string fore = Build().foreground;
    EXPECT_NE(fore.find(k.place), std::string::npos) << fore;
    EXPECT_NE(fore.find("0.12 -0.12 scale\r\n"), std::string::npos) << fore;
    const bool whole = std::string(k.repeat) == "On";
    EXPECT_EQ(fore.find("initclip\r\ninitmatrix\r\n") != std::string::npos, whole) << fore;
    EXPECT_EQ(fore.find("rectclip") != std::string::npos, whole) << fore;
  }
}

// The three texts of the first page, byte for byte, for settings of a
// 600 dpi portrait or landscape A4 job with a text watermark.
TEST_F(OverlayPsTest, TheThreeTextsOfTheFirstPageForEachLayout) {
  const std::string definition =
      "\r\ncurrentglobal true setglobal globaldict /DrawWatermark {\r\ngsave\r\ngrestore} put setglobal\r\n";
  const std::string start = "gsave\r\n", end = "grestore\r\n", scale = "0.12 -0.12 scale\r\n";
  const std::string turnedClip = "100 100 6816 4761 rectclip\r\n", whole = "initclip\r\ninitmatrix\r\n";
  // Repeated over the whole sheet the drawing is written out, not called.
  const std::string written = "%%DrawWatermark\r\n\r\n";
  struct Case {
    const char* options;
    const char* nup;
    const char* repeat;
    bool landscape;
    std::string background, procedure, foreground;
  };
  const Case cases[] = {
      {"Transparency", "None", "Off", false, "", definition,
       start + whole + "0 842 translate\r\n" + scale + kRectClip + "DrawWatermark\r\n" + end},
      {"Background", "None", "Off", false, start + "-100 -100 translate\r\n" + kRectClip + "DrawWatermark\r\n" + end,
       definition, ""},
      {"Transparency", "4Up", "On", false, "", "",
       start + whole + "0 842 translate \r\n" + scale + kRectClip + written + end},
      {"Transparency", "4Up", "On", true, "", "", start + whole + "90 rotate \r\n" + scale + turnedClip + written + end},
      {"Transparency", "2Up", "On", false, "", "", start + whole + "90 rotate \r\n" + scale + turnedClip + written + end},
      {"Transparency", "2Up", "Off", false, "", definition,
       start + "0 842 translate \r\n" + scale + "DrawWatermark\r\n" + end},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.options) + " " + k.nup + " " + k.repeat + (k.landscape ? " landscape" : ""));
    model.narrow["WatermarkOptions"] = k.options;
    model.narrow["MultipleUp"] = k.nup;
    model.narrow["wmRepeatOnWholePage"] = k.repeat;
    c.landscape = k.landscape;
    const Texts t = Build();
    EXPECT_EQ(t.background, k.background);
    EXPECT_EQ(t.procedure, k.procedure);
    EXPECT_EQ(t.foreground, k.foreground);
  }
}

TEST_F(OverlayPsTest, PagesOfTheWatermarkFollowRepetitionAndTheFirstPage) {
  model.narrow["WatermarkOptions"] = "Background";
  model.narrow["MultipleUp"] = "4Up";
  model.narrow["wmRepeatOnWholePage"] = "On";
  for (uint16_t page = 0; page < 9; ++page) {
    c.page = page;
    EXPECT_EQ(Build().background.empty(), page % 4 != 0) << page;
  }
  model.narrow["WatermarkOptions"] = "Transparency";
  model.narrow["MultipleUp"] = "None";
  model.narrow["wmRepeatOnWholePage"] = "Off";
  model.narrow["WatermarkFirstPageOnly"] = "On";
  c.page = 0;
  Texts first = Build();
  EXPECT_NE(first.foreground, "");
  EXPECT_NE(first.procedure, "");
  c.page = 1;
  Texts later = Build();
  EXPECT_EQ(later.foreground, "");
  EXPECT_EQ(later.procedure, "");
}

TEST_F(OverlayPsTest, ABitmapNeverCallsTheProcedureAndTheScaleFollowsTheResolution) {
  model.narrow["wmType"] = "Bitmap";
  Texts t = Build();
  EXPECT_EQ(t.procedure, "");
  EXPECT_EQ(t.foreground.find("DrawWatermark"), std::string::npos) << t.foreground;
  model.narrow["wmType"] = "Text";
  for (auto [dpi, scale] : {std::pair{300, "0.24 -0.24 scale"}, {1200, "0.06 -0.06 scale"}}) {
    c.resolution = dpi;
    EXPECT_NE(Build().foreground.find(scale), std::string::npos) << dpi;
  }
}

TEST_F(OverlayPsTest, NoWatermarkNoTexts) {
  model.wide["wmName"] = u"";
  const Texts t = Build();
  EXPECT_EQ(t.background + t.procedure + t.foreground, "");
}

TEST_F(OverlayPsTest, GeometryOfTheDocumentPaper) {
  for (auto [setting, n] : {std::pair{"16Up", 16}, {"None", 1}, {"3Up", 1}}) {
    model.narrow["MultipleUp"] = setting;
    EXPECT_EQ(GetNupCount(c), n) << setting;
  }
  model.narrow.erase("MultipleUp");
  EXPECT_EQ(GetNupCount(c), 1);
  LONG paper[2];
  GetPaperSizeUm(c, paper);
  EXPECT_EQ(paper[0], 210000);
  EXPECT_EQ(paper[1], 297000);
  c.landscape = 1;
  GetPaperSizeUm(c, paper);
  EXPECT_EQ(paper[0], 297000);
  EXPECT_EQ(paper[1], 210000);
  model.narrow["wmRepeatOnWholePage"] = "On";
  model.narrow["MultipleUp"] = "2Up";
  GetPaperSizeUm(c, paper);
  EXPECT_EQ(paper[0], 210000);
  EXPECT_EQ(paper[1], 297000);
  EXPECT_EQ(MicronsToPx(210000, 600), 4961);
  // A setting only the device mode holds is still found; an empty one
  // equals nothing.
  ON_CALL(manager, GetValueFromDevmode(testing::_, testing::_, testing::_, testing::_))
      .WillByDefault([](const DEVMODEW*, DWORD, PCSTR feature, PCSTR* option) {
        *option = std::string(feature) == "ColorMode" ? "Mono" : "";
        return S_OK;
      });
  EXPECT_TRUE(IsOverlaySetting(c, "ColorMode", "Mono"));
  EXPECT_FALSE(IsOverlaySetting(c, "Staple", ""));
  // Without a printer the generator makes nothing.
  CWMJobGenerator g;
  const LONG area[4] = {0, 0, 210000, 297000};
  EXPECT_EQ(g.Generate(&manager, paper, area, nullptr, nullptr), "");
}

// Fitted to another output paper the zoom comes from the paper table; a
// paper it does not know gives no zoom, and the page is taken as it is
// rather than divided by zero.
TEST_F(OverlayPsTest, AnOutputPaperWithoutAZoomIsTakenAtItsOwnSize) {
  model.narrow["FitToNewPage"] = "On";
  ON_CALL(manager, GetValueFromDevmode(testing::_, testing::_, testing::_, testing::_))
      .WillByDefault([](const DEVMODEW*, DWORD, PCSTR feature, PCSTR* option) {
        const std::string f = feature;
        if (f != "PaperSize" && f != "OutputPaperSize") return E_FAIL;
        *option = f == "PaperSize" ? "A4" : "Unlisted";
        return S_OK;
      });
  ASSERT_TRUE(IsOutputPaperDifferent(c));
  EXPECT_EQ(GetFitZoomPercent(c), 0);
  model.narrow["OutputPaperSize"] = "Unlisted";
  // The output paper's lists, full or shorter than the values taken: a short
  // one gives the document's geometry, never a read past its end.
  std::vector<std::string> area = {"200000", "5000", "140000", "5000"}, dimension = {"148000", "210000"};
  ON_CALL(manager, GetOptionAttribute(testing::Matcher<const std::string&>(testing::_),
                                      testing::Matcher<const std::string&>(testing::_),
                                      testing::Matcher<const std::string&>(testing::_),
                                      testing::Matcher<std::vector<std::string>&>(testing::_)))
      .WillByDefault([&](const std::string&, const std::string& o, const std::string& a, std::vector<std::string>& v) {
        if (o != "Unlisted") return E_FAIL;
        v = a == "ImageableArea" ? area : dimension;
        return S_OK;
      });
  LONG r[4], p[2];
  GetOutputImageableAreaUm(c, r);
  EXPECT_EQ(std::vector<LONG>(r, r + 4), (std::vector<LONG>{5000, 5000, 140000, 200000}));
  GetOutputPaperSizeUm(c, p);
  EXPECT_EQ(std::vector<LONG>(p, p + 2), (std::vector<LONG>{148000, 210000}));
  area.pop_back();
  dimension.pop_back();
  GetOutputImageableAreaUm(c, r);
  EXPECT_EQ(std::vector<LONG>(r, r + 4), (std::vector<LONG>{4233, 4233, 205767, 292767}));
  GetOutputPaperSizeUm(c, p);
  EXPECT_EQ(std::vector<LONG>(p, p + 2), (std::vector<LONG>{210000, 297000}));
  area.clear();  // the fitted page below works on the document's area
  EXPECT_EQ(Build().foreground,
            "gsave\r\n0 0 4761 6816 rectclip\r\n-100 -100 translate\r\n0 0 translate \r\nDrawWatermark\r\n\r\n"
            "grestore\r\n");
}

TEST_F(OverlayPsTest, FixedNumbersIgnoreTheLocale) {
  EXPECT_EQ(FormatFixed2(0.12f), "0.12");
  EXPECT_EQ(FormatFixed2(72.0 / 1200), "0.06");
  EXPECT_EQ(FormatFixed2(-1.005), "-1.00");
  EXPECT_EQ(FormatFixed2(1.0 / 3), "0.33");
  // No number stands for what is not finite or beyond the hundredths' range.
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), 1e300})
    EXPECT_EQ(FormatFixed2(v), "") << v;
}

// A context without a resolution has no page geometry: no text at all,
// never a scale by infinity or by a negative factor.
TEST_F(OverlayPsTest, WithoutAPositiveResolutionNoTextIsBuilt) {
  for (int32_t resolution : {0, -1, -4}) {
    c.resolution = resolution;
    const Texts t = Build();
    EXPECT_EQ(t.background + t.procedure + t.foreground, "") << resolution;
  }
}

}  // namespace
}  // namespace Qvpf
