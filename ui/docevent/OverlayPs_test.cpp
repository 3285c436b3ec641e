// The PostScript core's page overlays: the texts of the three injection
// points for the settings of a job, byte for byte, and the geometry they
// are built from.
#include "OverlayPs.h"

#include <gtest/gtest.h>

#include <string>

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

TEST_F(OverlayPsTest, FixedNumbersIgnoreTheLocale) {
  EXPECT_EQ(FormatFixed2(0.12f), "0.12");
  EXPECT_EQ(FormatFixed2(72.0 / 1200), "0.06");
  EXPECT_EQ(FormatFixed2(-1.005), "-1.00");
  EXPECT_EQ(FormatFixed2(1.0 / 3), "0.33");
}

}  // namespace
}  // namespace Qvpf
