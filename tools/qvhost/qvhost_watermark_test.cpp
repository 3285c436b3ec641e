// A watermark chosen with "qvhost watermark" on the printed pages of the
// host-based core: the job is rendered by the real interpreter and the
// watermark's grey is looked for where its geometry puts it, against the
// same pages printed without it. The pictures land in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cctype>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ghostscript.h"
#include "interpreter.h"
#include "qvhost.h"
#include "xl_reader.h"
#include "qvhost_testing.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/printcore_ps.h"
#include "stand/sysinfo.h"
#include "stand/spooler.h"
#include "windows.h"

namespace {

using QvHostTesting::Output;
using QvHostTesting::Slurp;

constexpr int kDpi = 150;

class QvHostWatermarkTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }

  // The printing preferences with `steps` played; what the command printed.
  std::string Preferences(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {"preferences"};
    args.insert(args.end(), steps.begin(), steps.end());
    const Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.err << o.out;
    return o.out;
  }

  // Prints on the printer named (the default one when none) and writes the
  // pages as pictures.
  std::vector<uint8_t> Print(const std::string& picture, const std::string& printer = "") {
    const std::string file = Machine() + "/job.pxl";
    std::vector<std::string> args{"print", "--out", file};
    if (!printer.empty()) args.insert(args.end(), {"--printer", printer});
    Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    // The pages as pictures beside the test, for a look.
    const std::string cmd = "'" + Qvpf::Testing::InterpreterPath() + "' -q -dNOPAUSE -dBATCH -sDEVICE=png16m -r" +
                            std::to_string(kDpi) + " -o '" QV_WM_PAGES "/" + picture + "-%d.png' '" + file +
                            "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return std::vector<uint8_t>(job.begin(), job.end());
  }

  static Qvpf::Testing::RenderedPage Page(const std::vector<uint8_t>& job, int number) {
    Qvpf::Testing::RenderedPage p = Qvpf::Testing::RenderPage(job, kDpi, number);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.diagnostics, "");
    return p;
  }

  // Pixels of a grey between lo and hi in a box of the page given in
  // fractions of its size.
  static int GreyPixels(const Qvpf::Testing::RenderedPage& p, double x0, double y0, double x1, double y1, int lo,
                        int hi) {
    int n = 0;
    for (int y = int(y0 * p.height); y < int(y1 * p.height); ++y)
      for (int x = int(x0 * p.width); x < int(x1 * p.width); ++x) {
        const int g = p.Gray(x, y);
        if (g >= lo && g <= hi) ++n;
      }
    return n;
  }
  // What the watermark added to a box: pixels of its grey (black at
  // density 50: 127) there less those the page has without it.
  static int Added(const Qvpf::Testing::RenderedPage& with, const Qvpf::Testing::RenderedPage& without, double x0,
                   double y0, double x1, double y1, int lo = 127 - 6, int hi = 127 + 6) {
    return GreyPixels(with, x0, y0, x1, y1, lo, hi) - GreyPixels(without, x0, y0, x1, y1, lo, hi);
  }
};

TEST_F(QvHostWatermarkTest, DraftAtFortyFiveDegreesInACircleLiesInTheMiddleOfEveryPage) {
  QvHostTesting::InstallTheSample(Machine());
  const std::vector<uint8_t> plain = Print("watermark-none");
  // Behind the page's own drawing, in its grey.
  Output o = Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmBorder=Circle", "wmDensity=50",
                 "WatermarkOptions=Background"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Chose the watermark \"Draft\""), std::string::npos) << o.out;
  const std::vector<uint8_t> marked = Print("watermark-draft");
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const auto with = Page(marked, page), without = Page(plain, page);
    ASSERT_EQ(with.width, without.width);
    // Along the rising diagonal through the middle: the text and its ring.
    EXPECT_GT(Added(with, without, 0.40, 0.40, 0.60, 0.60), 400);
    EXPECT_GT(Added(with, without, 0.28, 0.30, 0.45, 0.45), 100) << "the ring's upper left";
    // Nothing near the corners.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
      EXPECT_EQ(Added(with, without, x, y, x + 0.15, y + 0.15), 0) << x << "," << y;
  }
}

TEST_F(QvHostWatermarkTest, RepeatedOverTheWholePageEveryQuarterCarriesIt) {
  QvHostTesting::InstallTheSample(Machine());
  const std::vector<uint8_t> plain = Print("watermark-none");
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "wmRepeatOnWholePage=On",
                "WatermarkOptions=Background"})
                .code,
            0);
  const std::vector<uint8_t> marked = Print("watermark-repeated");
  const auto with = Page(marked, 1), without = Page(plain, 1);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}})
    EXPECT_GT(Added(with, without, x, y, x + 0.5, y + 0.5), 200) << x << "," << y;
}

// In front of the page the render side screens the watermark's layer: the
// text is lighter than its colour but lies where the geometry puts it.
TEST_F(QvHostWatermarkTest, InFrontOfThePageTheWatermarkIsScreened) {
  QvHostTesting::InstallTheSample(Machine());
  const std::vector<uint8_t> plain = Print("watermark-none");
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "WatermarkOptions=Transparency"}).code,
            0);
  const std::vector<uint8_t> marked = Print("watermark-front");
  const auto with = Page(marked, 1), without = Page(plain, 1);
  EXPECT_GT(Added(with, without, 0.40, 0.40, 0.60, 0.60, 140, 240), 400);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
    EXPECT_EQ(Added(with, without, x, y, x + 0.15, y + 0.15, 140, 240), 0) << x << "," << y;
}

// The red "Draft" in front of the page: a greyscale job (the sample's
// default) prints not one coloured pixel, over the page's lines neither,
// while a colour job's watermark is screened in its red.
TEST_F(QvHostWatermarkTest, AGreyscaleJobsWatermarkIsGreyAColourJobsHasItsColour) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    const char* output;
    bool colour;
  } rows[] = {{"Gray", false}, {"Color", true}};
  for (const char* repeat : {"Off", "On"})
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.output) + ", repeated " + repeat);
      ASSERT_EQ(Qv({"set", std::string("OutputColor=") + r.output}).code, 0);
      ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=255", "WatermarkOptions=Transparency",
                    std::string("wmRepeatOnWholePage=") + repeat})
                    .code,
                0);
      const std::string file = Machine() + "/job.pxl";
      Output o = Qv({"print", "--out", file});
      ASSERT_EQ(o.code, 0) << o.err;
      const std::string job = Slurp(file);
      // At the job's own resolution the screen's pixels are the watermark's.
      const Qvpf::Testing::RenderedPage page =
          Qvpf::Testing::RenderPage(std::vector<uint8_t>(job.begin(), job.end()), 600, 1);
      ASSERT_TRUE(page.ok) << page.error;
      EXPECT_EQ(page.diagnostics, "");
      int coloured = 0, red = 0;
      for (int y = int(0.40 * page.height); y < int(0.60 * page.height); ++y)
        for (int x = int(0.30 * page.width); x < int(0.70 * page.width); ++x) {
          const uint8_t* p = &page.rgb[(size_t(y) * page.width + x) * 3];
          coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 10;
          red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
      if (r.colour) {
        EXPECT_GT(red, 2000) << "the watermark's red";
        const size_t xl = job.find(") HP-PCL XL"), end = job.rfind("\x1b%-12345X");
        ASSERT_TRUE(xl != std::string::npos && end != std::string::npos && end > xl);
        const Qvpf::Testing::XlStream stream =
            Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
        ASSERT_TRUE(stream.ok) << stream.error;
        int rgb = 0;
        for (const Qvpf::Testing::XlOperator& op : stream.operators)
          for (const Qvpf::Testing::XlAttribute& a : op.attributes) rgb += a.id == 0x03 && a.values == std::vector<double>{2};
        EXPECT_GT(rgb, 0) << "a colour job's stream has an RGB colour space";
      } else {
        EXPECT_EQ(coloured, 0) << "a greyscale page";
        int wholePage = 0;
        for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
          wholePage += std::max({page.rgb[i], page.rgb[i + 1], page.rgb[i + 2]}) -
                           std::min({page.rgb[i], page.rgb[i + 1], page.rgb[i + 2]}) >
                       10;
        EXPECT_EQ(wholePage, 0) << "anywhere on the page";
        // Rendered well below the job's resolution the interpreter tints the
        // screened watermark green on its own: what the job asks for is read
        // from the stream. Every colour space is grey and no colour is given
        // in another.
        const size_t xl = job.find(") HP-PCL XL"), end = job.rfind("\x1b%-12345X");
        ASSERT_TRUE(xl != std::string::npos && end != std::string::npos && end > xl);
        const Qvpf::Testing::XlStream stream =
            Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
        ASSERT_TRUE(stream.ok) << stream.error;
        int spaces = 0, screens = 0;
        for (const Qvpf::Testing::XlOperator& op : stream.operators) {
          for (const Qvpf::Testing::XlAttribute& a : op.attributes) {
            EXPECT_NE(a.id, 0x0B) << "an RGB colour: " << Qvpf::Testing::Describe(op);
            if (a.id == 0x03) {
              ++spaces;
              EXPECT_EQ(a.values, std::vector<double>{1}) << Qvpf::Testing::Describe(op);
            }
          }
          screens += std::string(Qvpf::Testing::XlOperatorName(op.code)) == "BeginRastPattern";
        }
        EXPECT_GT(spaces, 0);
        EXPECT_GT(screens, 0) << "the watermark is screened";
      }
    }
}

// The predefined "Confidential" (screened at the top of the page) in a
// green with a square border, and a red document name at the lower left:
// the printer's default greyscale prints every one of them grey, a colour
// job keeps their colours. Rendered at 150 dots per inch: well below it the
// interpreter tints a screened grey green on its own, from a stream that
// holds only grey (the stream is checked here for that).
TEST_F(QvHostWatermarkTest, AGreyscaleJobsConfidentialBorderAndHeaderAreGreyAColourJobsKeepTheirColours) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"watermark", "Confidential", "wmColor=32768", "wmBorder=Square"}).code, 0);
  ASSERT_EQ(Qv({"headerfooter", "HFDocNameToPrint=On", "HFDocNamePosition=LeftBottom", "HFFontColor=Red"}).code, 0);
  const struct {
    const char* output;
    bool colour;
  } rows[] = {{"Gray", false}, {"Color", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.output);
    ASSERT_EQ(Qv({"set", std::string("OutputColor=") + r.output}).code, 0);
    const std::string file = Machine() + "/job.pxl";
    const Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const Qvpf::Testing::RenderedPage page = Page(std::vector<uint8_t>(job.begin(), job.end()), 1);
    ASSERT_TRUE(page.ok);
    // Coloured pixels of a box given in fractions of the page: those with a
    // green and those with a red above the other two.
    struct Tint {
      int any = 0, green = 0, red = 0;
    };
    auto tint = [&](double x0, double y0, double x1, double y1) {
      Tint t;
      for (int y = int(y0 * page.height); y < int(y1 * page.height); ++y)
        for (int x = int(x0 * page.width); x < int(x1 * page.width); ++x) {
          const uint8_t* p = &page.rgb[(size_t(y) * page.width + x) * 3];
          if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 10) continue;
          ++t.any;
          t.green += p[1] > p[0] && p[1] > p[2];
          t.red += p[0] > p[1] && p[0] > p[2];
        }
      return t;
    };
    const Tint watermark = tint(0.15, 0.0, 0.85, 0.09), footer = tint(0.0, 0.94, 0.5, 1.0);
    const Tint whole = tint(0.0, 0.0, 1.0, 1.0);
    if (r.colour) {
      EXPECT_GT(watermark.green, 2000) << "the watermark and its border in green";
      EXPECT_EQ(watermark.red, 0);
      EXPECT_GT(footer.red, 300) << "the document name in red";
      EXPECT_EQ(footer.green, 0);
    } else {
      EXPECT_EQ(watermark.any, 0) << "the watermark and its border";
      EXPECT_EQ(footer.any, 0) << "the document name";
      EXPECT_EQ(whole.any, 0) << "anywhere on the page";
      const size_t xl = job.find(") HP-PCL XL"), end = job.rfind("\x1b%-12345X");
      ASSERT_TRUE(xl != std::string::npos && end != std::string::npos && end > xl);
      const Qvpf::Testing::XlStream stream =
          Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
      ASSERT_TRUE(stream.ok) << stream.error;
      for (const Qvpf::Testing::XlOperator& op : stream.operators)
        for (const Qvpf::Testing::XlAttribute& a : op.attributes) {
          EXPECT_NE(a.id, 0x0B) << "an RGB colour: " << Qvpf::Testing::Describe(op);
          if (a.id == 0x03) EXPECT_EQ(a.values, std::vector<double>{1}) << Qvpf::Testing::Describe(op);
        }
    }
  }
}

// A 24-bit bitmap of one grey, 96 dots per inch.
void WriteGreyBitmap(const std::string& path, int width, int height, uint8_t grey) {
  const int row = (width * 3 + 3) / 4 * 4;
  const uint32_t image = uint32_t(row * height), file = 54 + image;
  std::vector<uint8_t> b(file, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, file);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  b[26] = 1, b[28] = 24;
  put32(34, image);
  put32(38, 3780);
  put32(42, 3780);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) b[54 + size_t(y) * row + x] = grey;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A bitmap watermark with "Transparency" lies over the text, but white is
// what lets the page through: the text under it stays as dark as it was.
TEST_F(QvHostWatermarkTest, ATransparentBitmapWatermarkLeavesTheTextDarkUnderIt) {
  QvHostTesting::InstallTheSample(Machine());
  const std::vector<uint8_t> plain = Print("bitmap-none");
  WriteGreyBitmap(Stand::MachinePath("drive_c/grey.bmp"), 600, 600, 160);
  Output o = Qv({"watermark", "Draft", "wmType=Bitmap", "wmBitmap=C:\\grey.bmp", "wmScale=100", "wmDensity=100",
                 "wmPosition=Center", "wmRepeatOnWholePage=Off", "WatermarkOptions=Transparency"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<uint8_t> marked = Print("bitmap-transparent");
  const auto with = Page(marked, 1), without = Page(plain, 1);
  ASSERT_EQ(with.width, without.width);
  // 6.25 inches square in the middle of the page.
  const int x0 = with.width / 2 - 400, x1 = with.width / 2 + 400, y0 = with.height / 2 - 400,
            y1 = with.height / 2 + 400;
  int text = 0, textKept = 0, paper = 0, paperGrey = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const int before = without.Gray(x, y), after = with.Gray(x, y);
      if (before < 100) {
        ++text;
        textKept += after <= before + 10;
      } else if (before > 250) {
        ++paper;
        paperGrey += std::abs(after - 160) <= 8;
      }
    }
  EXPECT_GT(text, 500) << "the sample's text lies under the bitmap";
  EXPECT_EQ(textKept, text) << "every pixel of it stays dark";
  EXPECT_GT(paperGrey, paper * 9 / 10) << "the paper around it takes the bitmap's grey";
  // Outside the bitmap the page is as it was.
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.88}, {0.85, 0.88}})
    EXPECT_EQ(Added(with, without, x, y, x + 0.1, y + 0.1, 150, 170), 0) << x << "," << y;
}

TEST_F(QvHostWatermarkTest, NoWatermarkChosenLeavesThePagesAsTheyWere) {
  QvHostTesting::InstallTheSample(Machine());
  const std::vector<uint8_t> plain = Print("watermark-none");
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmDensity=50"}).code, 0);
  ASSERT_EQ(Qv({"watermark", "Off"}).code, 0);
  const std::vector<uint8_t> again = Print("watermark-off");
  const auto a = Page(plain, 1), b = Page(again, 1);
  EXPECT_EQ(a.rgb, b.rgb);
}

// Offsets and angles below 0 are values like any other: they are held,
// and the predefined "Printed" (a time stamp at the lower right, moved 5 mm
// left and 5 mm up) brings its own offsets after a watermark with others.
TEST_F(QvHostWatermarkTest, NegativeOffsetsAndAnglesAreHeldAndAPredefinedWatermarkBringsItsOwn) {
  QvHostTesting::InstallTheSample(Machine());
  Output o = Qv({"watermark", "Draft", "wmHorizontal=-100", "wmAngle=-45", "wmVertical=-10"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("wmHorizontal = -100, wmAngle = -45, wmVertical = -10."), std::string::npos) << o.out;

  ASSERT_EQ(Qv({"watermark", "Off"}).code, 0);
  const auto plain = Page(Print("watermark-none"), 1);
  // The box of what the watermark changed on the page.
  auto changed = [&](const Qvpf::Testing::RenderedPage& with) {
    RECT box{with.width, with.height, -1, -1};
    for (int y = 0; y < with.height; ++y)
      for (int x = 0; x < with.width; ++x)
        if (std::abs(with.Gray(x, y) - plain.Gray(x, y)) > 30)
          box = {std::min(box.left, LONG(x)), std::min(box.top, LONG(y)), std::max(box.right, LONG(x)),
                 std::max(box.bottom, LONG(y))};
    return box;
  };
  ASSERT_EQ(Qv({"watermark", "Printed", "wmColor=0"}).code, 0);
  const RECT alone = changed(Page(Print("watermark-printed"), 1));
  ASSERT_GT(alone.right, alone.left) << "the stamp is printed";
  EXPECT_GT(alone.left, plain.width / 2) << "at the right";
  EXPECT_GT(alone.top, plain.height * 3 / 4) << "at the bottom";
  EXPECT_LT(alone.right, plain.width - 1) << "inside the page";

  ASSERT_EQ(Qv({"watermark", "Draft", "wmHorizontal=100", "wmVertical=-100", "wmAngle=30"}).code, 0);
  o = Qv({"watermark", "Printed", "wmColor=0"});
  ASSERT_EQ(o.code, 0) << o.err;
  const RECT after = changed(Page(Print("watermark-printed-after"), 1));
  // The stamp's time may differ by a second: its right and bottom edges stay.
  EXPECT_NEAR(after.right, alone.right, 3);
  EXPECT_NEAR(after.bottom, alone.bottom, 3);
  EXPECT_NEAR(after.top, alone.top, 3);
}

TEST_F(QvHostWatermarkTest, RefusesWhatIsNoWatermark) {
  QvHostTesting::InstallTheSample(Machine());
  Output o = Qv({"watermark", "Nonesuch"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("not a predefined watermark (Draft, Confidential, Printed)"), std::string::npos) << o.err;
  o = Qv({"watermark", "Draft", "Duplex=None"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("not a watermark setting"), std::string::npos) << o.err;
  o = Qv({"watermark", "Draft", "wmBorder=Hexagon"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("not an option of wmBorder"), std::string::npos) << o.err;
  // What looks like a number but is none is told as such, not as the driver failing.
  for (const char* value : {"-", "--5", "99999999999999999999", "-99999999999999999999"}) {
    o = Qv({"watermark", "Draft", std::string("wmAngle=") + value});
    EXPECT_NE(o.code, 0) << value;
    EXPECT_NE(o.err.find(std::string("\"") + value + "\" is not a number wmAngle can hold"), std::string::npos)
        << o.err;
  }
}

// Headers and footers on the host-based core: the page number at the top
// left of every page, its own number on each.
TEST_F(QvHostWatermarkTest, ThePageNumberAtTheTopLeftInksThatCornerOfEveryPage) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"watermark", "Off"}).code, 0);
  const std::vector<uint8_t> plain = Print("headerfooter-none");
  Output o = Qv({"headerfooter", "HFPageNumberToPrint=On", "HFPageNumberPosition=LeftTop", "HFFontSize=14"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Headers and footers print PageNumber."), std::string::npos) << o.out;
  const std::vector<uint8_t> marked = Print("headerfooter-page");
  std::vector<std::vector<uint8_t>> corners;
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const auto with = Page(marked, page), without = Page(plain, page);
    EXPECT_EQ(GreyPixels(without, 0, 0, 0.25, 0.05, 0, 100), 0);
    EXPECT_GT(GreyPixels(with, 0, 0, 0.25, 0.05, 0, 100), 50);
    EXPECT_EQ(GreyPixels(with, 0.25, 0, 1, 0.05, 0, 100), GreyPixels(without, 0.25, 0, 1, 0.05, 0, 100));
    std::vector<uint8_t> corner;
    for (int y = 0; y < int(0.05 * with.height); ++y)
      for (int x = 0; x < int(0.25 * with.width); ++x) corner.push_back(uint8_t(with.Gray(x, y)));
    corners.push_back(corner);
  }
  EXPECT_NE(corners[0], corners[1]) << "each page prints its own number";
  ASSERT_EQ(Qv({"headerfooter", "Off"}).code, 0);
  EXPECT_EQ(Page(Print("headerfooter-off"), 1).rgb, Page(plain, 1).rgb);
}

// A favourite saved with a watermark chosen on the sheet and with headers
// and footers brings both back after a reset and after another favourite:
// its pages are the pages printed when it was saved.
TEST_F(QvHostWatermarkTest, AFavouriteBringsItsWatermarkAndHeadersBackAndItsPagesCarryThem) {
  QvHostTesting::InstallTheSample(Machine());
  const auto plain = Page(Print("favourite-plain"), 1);
  struct Case {
    const char* favourite;
    const char* watermark;
    std::vector<std::string> headers;
    std::map<std::string, std::string> items;  // the render side's
  } const cases[] = {
      {"Confidential pages",
       "Confidential",
       {"HFPageNumberToPrint=On", "HFPageNumberPosition=LeftTop", "HFFontColor=Red", "HFFontSize=14"},
       {{"297", "\"Confidential\""}, {"299", "\"Confidential\""}, {"354", "257"}, {"1299", "1"}, {"1296", "0"}}},
      {"Draft with the name",
       "Draft",
       {"HFUserNameToPrint=On", "HFUserNamePosition=Bottom", "HFFontBold=On"},
       {{"297", "\"Draft\""}, {"299", "\"Draft\""}, {"351", "515"}, {"1296", "1"}, {"1299", "0"}}},
  };
  std::vector<std::vector<uint8_t>> saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourite);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    std::vector<std::string> headers = {"headerfooter"};
    headers.insert(headers.end(), c.headers.begin(), c.headers.end());
    Output o = Qv(headers);
    ASSERT_EQ(o.code, 0) << o.err;
    o = Qv({"preferences", "tab=Watermark", std::string("pick=Watermark:") + c.watermark, "tab=Paper/Output",
            "click=Save Favourite...", std::string("type=#1001:") + c.favourite, "ok", "ok"});
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    saved.push_back(Page(Print(std::string("favourite-saved-") + c.watermark), 1).rgb);
    EXPECT_NE(saved.back(), plain.rgb);
  }
  EXPECT_NE(saved[0], saved[1]);
  ASSERT_EQ(Qv({"reset"}).code, 0);
  ASSERT_EQ(Page(Print("favourite-reset"), 1).rgb, plain.rgb);
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.favourite) + ", round " + std::to_string(round));
      Output o = Qv({"preferences", "tab=Paper/Output", std::string("pick=Favourites:") + c.favourite, "ok"});
      ASSERT_EQ(o.code, 0) << o.err << o.out;
      EXPECT_EQ(o.out.find("message box"), std::string::npos) << o.out;
      o = Qv({"items"});
      for (const auto& [item, value] : c.items)
        EXPECT_NE(o.out.find("  " + item + " = " + value + "\n"), std::string::npos) << item << "\n" << o.out;
      EXPECT_EQ(Page(Print(std::string("favourite-picked-") + c.watermark), 1).rgb, saved[i]);
    }
}

// A watermark and headers a user chose under a driver that kept them per
// user only print the same when this driver replaces it, and a favourite
// saved then holds them.
TEST_F(QvHostWatermarkTest, AWatermarkAndHeadersStoredPerUserOnlyBeforeStillPrint) {
  const std::filesystem::path old = Machine() + "/sample-per-user-watermark";
  std::filesystem::copy(QvHost::DefaultDriverFolder(), old, std::filesystem::copy_options::recursive);
  std::string text = Slurp((old / "qvsample.dxd").string());
  int turned = 0;
  for (size_t at = text.find("\n*Feature: "); at != std::string::npos; at = text.find("\n*Feature: ", at + 1)) {
    const size_t name = at + 11;
    const std::string feature = text.substr(name, text.find('\n', name) - name);
    if (feature.rfind("wm", 0) != 0 && feature.rfind("HF", 0) != 0 && feature.rfind("Watermark", 0) != 0) continue;
    const std::string kept = "*OEMDataType: OEMDM\n";
    const size_t type = text.find(kept, at);
    if (type > text.find("\n}\n", at)) continue;
    text.replace(type, kept.size(), "*OEMDataType: EXTERNAL\n    *Featuretype: DOC_PROPERTY\n");
    ++turned;
  }
  ASSERT_EQ(turned, 35);  // the watermark's fifteen, its three others, the headers' seventeen
  std::ofstream((old / "qvsample.dxd").string(), std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(Qv({"install", "--driver", old.string()}).code, 0);
  ASSERT_EQ(Qv({"watermark", "Confidential", "wmAngle=-20", "wmColor=0"}).code, 0);
  ASSERT_EQ(Qv({"headerfooter", "HFPageNumberToPrint=On", "HFPageNumberPosition=LeftTop", "HFFontSize=14",
                "HFFontBold=On"})
                .code,
            0);
  const auto before = Page(Print("per-user-before"), 1).rgb;
  ASSERT_EQ(Qv({"install"}).code, 0);
  EXPECT_EQ(Page(Print("per-user-after"), 1).rgb, before);
  ASSERT_EQ(Qv({"preferences", "tab=Paper/Output", "click=Save Favourite...", "type=#1001:Kept", "ok", "ok"}).code, 0);
  ASSERT_EQ(Qv({"reset"}).code, 0);
  ASSERT_NE(Page(Print("per-user-reset"), 1).rgb, before);
  ASSERT_EQ(Qv({"preferences", "tab=Paper/Output", "pick=Favourites:Kept", "ok"}).code, 0);
  EXPECT_EQ(Page(Print("per-user-picked"), 1).rgb, before);
}

// A favourite holding one of the user's own watermarks, deleted or changed
// since, still prints the watermark it holds; the watermark tab then tells
// it: a deleted one is stored again, a changed one is kept or put back as
// the user answers.
TEST_F(QvHostWatermarkTest, AFavouritesOwnWatermarkDeletedOrChangedSinceIsStoredAgainOrAskedAbout) {
  QvHostTesting::InstallTheSample(Machine());
  const auto plain = Page(Print("own-plain"), 1).rgb;
  auto pick = [&] { Preferences({"tab=Paper/Output", "pick=Favourites:Ours", "ok"}); };
  const std::string kRestored =
      "message box \"Watermark\": The selected watermark was no longer registered and has been registered again.";
  const std::string kDiffers =
      "message box \"Watermark\": The settings of the selected watermark differ from the ones it is registered with.";
  Preferences({"tab=Watermark", "click=New...", "type=Name:Mine", "type=Text:Ours", "ok", "tab=Paper/Output",
         "click=Save Favourite...", "type=#1001:Ours", "ok", "ok"});
  const auto ours = Page(Print("own-ours"), 1).rgb;
  ASSERT_NE(ours, plain);

  // Deleted.
  Preferences({"tab=Watermark", "pick=Watermark:Mine", "click=Delete", "ok", "ok"});
  ASSERT_EQ(Page(Print("own-deleted"), 1).rgb, plain);
  pick();
  EXPECT_EQ(Page(Print("own-deleted-picked"), 1).rgb, ours);
  std::string out = Preferences({"tab=Watermark", "ok", "ok"});
  EXPECT_NE(out.find(kRestored), std::string::npos) << out;
  out = Preferences({"tab=Watermark", "pick=Watermark:Mine", "ok"});
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  EXPECT_EQ(Page(Print("own-restored"), 1).rgb, ours);

  // Changed: Cancel puts the registered one back, OK keeps the favourite's.
  Preferences({"tab=Watermark", "pick=Watermark:Mine", "click=Edit...", "type=Text:Theirs", "ok", "ok"});
  const auto theirs = Page(Print("own-theirs"), 1).rgb;
  ASSERT_NE(theirs, ours);
  pick();
  EXPECT_EQ(Page(Print("own-changed-picked"), 1).rgb, ours);
  out = Preferences({"tab=Watermark", "cancel", "ok"});
  EXPECT_NE(out.find(kDiffers), std::string::npos) << out;
  EXPECT_EQ(Page(Print("own-put-back"), 1).rgb, theirs);
  pick();
  out = Preferences({"tab=Watermark", "ok", "ok"});
  EXPECT_NE(out.find(kDiffers), std::string::npos) << out;
  EXPECT_EQ(Page(Print("own-kept"), 1).rgb, ours);
  out = Preferences({"tab=Watermark", "ok"});
  EXPECT_EQ(out.find("message box"), std::string::npos) << "registered as the favourite holds it\n" << out;
}

// A favourite's own watermark deleted since, while the user's list is full
// again: the watermark tab says it cannot be registered and none is chosen;
// the pages carry none from then on.
TEST_F(QvHostWatermarkTest, AFavouritesOwnWatermarkDeletedWhileTheListIsFullIsDropped) {
  QvHostTesting::InstallTheSample(Machine());
  const auto plain = Page(Print("full-plain"), 1).rgb;
  // The sample holds five of the user's own.
  std::vector<std::string> make = {"tab=Watermark"};
  for (const char* name : {"First", "Second", "Third", "Fourth", "Fifth"})
    make.insert(make.end(), {"click=New...", std::string("type=Name:") + name, "ok"});
  make.insert(make.end(), {"pick=Watermark:First", "tab=Paper/Output", "click=Save Favourite...", "type=#1001:First",
                           "ok", "ok"});
  Preferences(make);
  const auto first = Page(Print("full-first"), 1).rgb;
  ASSERT_NE(first, plain);
  Preferences({"tab=Watermark", "pick=Watermark:First", "click=Delete", "ok", "click=New...", "type=Name:Sixth", "ok", "ok"});
  Preferences({"tab=Paper/Output", "pick=Favourites:First", "ok"});
  EXPECT_EQ(Page(Print("full-picked"), 1).rgb, first);
  const std::string out = Preferences({"tab=Watermark", "ok", "ok"});
  EXPECT_NE(out.find("message box \"Watermark\": The selected watermark is no longer registered and no more can be "
                     "registered: no watermark is selected."),
            std::string::npos)
      << out;
  EXPECT_EQ(Page(Print("full-dropped"), 1).rgb, plain);
  EXPECT_EQ(Preferences({"tab=Watermark", "ok"}).find("message box"), std::string::npos);
}

// The header and footer items uikit fills at the start of the job cross to
// rendkit with the job data and come back to the page drawing on every page,
// with the positions and the page's number rendkit adds.
TEST_F(QvHostWatermarkTest, TheItemsOfTheJobComeBackOnEveryPageWithItsNumber) {
  Stand::SetMachineUserName(u"user1");
  ASSERT_EQ(Qv({"install"}).code, 0);
  ASSERT_EQ(Qv({"watermark", "Off"}).code, 0);
  Output o = Qv({"headerfooter", "HFUserNameToPrint=On", "HFUserNamePosition=LeftTop", "HFDocNameToPrint=On",
                 "HFDocNamePosition=Bottom", "HFPageNumberToPrint=On", "HFPageNumberPosition=RightTop"});
  ASSERT_EQ(o.code, 0) << o.err;
  HDC dc = CreateDCW(u"WINSPOOL", u"QV Sample Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Crossing", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  auto field = [](const std::vector<BYTE>& r, size_t at) {
    std::u16string s;
    for (size_t i = at; i + 1 < r.size(); i += 2) {
      const char16_t ch = char16_t(r[i] | r[i + 1] << 8);
      if (!ch) break;
      s += ch;
    }
    return s;
  };
  auto half = [](const std::vector<BYTE>& r, size_t at) { return int16_t(r[at] | r[at + 1] << 8); };
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    ASSERT_GT(StartPage(dc), 0);
    std::vector<BYTE> record(768, 0xEE);
    ASSERT_GT(ExtEscape(dc, 0x5006, 0, nullptr, int(record.size()), reinterpret_cast<LPSTR>(record.data())), 0);
    EXPECT_EQ(record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24, 1) << "enabled";
    EXPECT_EQ(half(record, 4), 0x0101) << "the user name's position";
    EXPECT_EQ(half(record, 6), -1) << "no user identifier";
    EXPECT_EQ(half(record, 8), 0x0203) << "the document name's position";
    EXPECT_EQ(half(record, 10), 0x0301) << "the page number's position";
    EXPECT_EQ(field(record, 16), u"user1");
    EXPECT_EQ(field(record, 144), u"");
    EXPECT_EQ(field(record, 210), u"Crossing");
    EXPECT_EQ(half(record, 732), page);
    ASSERT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

// ---- The PostScript sibling: the watermark as the PostScript texts the
// core places, rendered by Ghostscript ----

constexpr const char* kPsPrinter = "QV Sample PS";
// Ghostscript's pictures: enough for the watermark's screen, cheap enough
// for many cases.
constexpr int kPsDpi = 100;

class QvHostPsWatermarkTest : public QvHostWatermarkTest {
 protected:
  // On an A4 locale the sibling's first device mode takes A4.
  void InstallPs(const char* name = kPsPrinter, const char16_t* paper = u"9") {
    Stand::SetLocaleValue(LOCALE_IPAPERSIZE, paper);
    Output o = Qv({"install", "--name", name, "--driver", QV_SAMPLE_PS_PRINTER_DIR});
    ASSERT_EQ(o.code, 0) << o.err;
    // The pages to compare with carry none.
    ASSERT_EQ(Qv({"watermark", "Off", "--printer", name}).code, 0);
  }
  std::string PrintPs(const char* name = kPsPrinter) {
    const std::string file = Machine() + "/job.ps";
    Output o = Qv({"print", "--printer", name, "--out", file});
    EXPECT_EQ(o.code, 0) << o.err;
    return Slurp(file);
  }
  // `picture` is this case's own: the shards of the program render into one
  // folder at once, and a name two cases share lets one remove the other's pages.
  static qvtest::RenderedPs RenderPs(const std::string& job, const std::string& picture) {
    qvtest::RenderedPs r = qvtest::RenderPostScript(job, kPsDpi, QV_WM_PAGES, picture);
    EXPECT_EQ(r.status, 0) << "gs failed on " << picture << " (127: gs is missing)";
    EXPECT_EQ(r.diagnostics, "");
    EXPECT_EQ(int(r.rendered.size()), 2);
    return r;
  }
  static int GreyPixels(const qvtest::RenderedPs::Page& p, double x0, double y0, double x1, double y1, int lo = 121,
                        int hi = 133) {
    int n = 0;
    for (int y = int(y0 * p.height); y < int(y1 * p.height); ++y)
      for (int x = int(x0 * p.width); x < int(x1 * p.width); ++x) {
        const std::vector<int> c = p.At(x, y);
        if (c[0] >= lo && c[0] <= hi && c[1] >= lo && c[1] <= hi && c[2] >= lo && c[2] <= hi) ++n;
      }
    return n;
  }
  static int Added(const qvtest::RenderedPs& with, const qvtest::RenderedPs& without, size_t page, double x0,
                   double y0, double x1, double y1) {
    if (page >= with.rendered.size() || page >= without.rendered.size()) return -1;
    return GreyPixels(with.rendered[page], x0, y0, x1, y1) - GreyPixels(without.rendered[page], x0, y0, x1, y1);
  }
  static int Count(const std::string& job, const std::string& what) {
    int n = 0;
    for (size_t at = job.find(what); at != std::string::npos; at = job.find(what, at + what.size())) ++n;
    return n;
  }
};

// In front of the page, then behind it.
TEST_F(QvHostPsWatermarkTest, DraftAtFortyFiveDegreesInACircleLiesInTheMiddleOfEveryPostScriptPage) {
  InstallPs();
  const std::string plain = PrintPs();
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmBorder=Circle", "wmDensity=50", "--printer",
                kPsPrinter})
                .code,
            0);
  const std::string marked = PrintPs();
  EXPECT_NE(marked.find("%%BeginFeature: *PageSize A4"), std::string::npos);
  // The procedure once, in the set-up, PostScript drawing in its grey; each
  // page calls it in front of its own drawing.
  const size_t definition = marked.find("globaldict /DrawWatermark {\r\ngsave\r\n");
  ASSERT_NE(definition, std::string::npos) << marked.substr(0, 3000);
  EXPECT_EQ(Count(marked, "globaldict /DrawWatermark {"), 1);
  EXPECT_LT(definition, marked.find("%%EndSetup"));
  EXPECT_NE(marked.find("127 255 div 127 255 div 127 255 div", definition), std::string::npos);
  EXPECT_EQ(Count(marked, "DrawWatermark\r\ngrestore\r\nshowpage"), 2);
  EXPECT_EQ(Count(plain, "DrawWatermark"), 0);

  const qvtest::RenderedPs without = RenderPs(plain, "ps-watermark-none");
  const qvtest::RenderedPs with = RenderPs(marked, "ps-watermark-draft");
  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    // The text along the rising diagonal and the ring round it, screened.
    EXPECT_GT(Added(with, without, page, 0.40, 0.40, 0.60, 0.60), 400);
    EXPECT_GT(Added(with, without, page, 0.28, 0.30, 0.45, 0.45), 100) << "the ring's upper left";
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
      EXPECT_EQ(Added(with, without, page, x, y, x + 0.15, y + 0.15), 0) << x << "," << y;
  }

  // Behind the page the call lies in the page's set-up, before the page's
  // own drawing, whose opaque white sheet then covers it.
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "WatermarkOptions=Background",
                "--printer", kPsPrinter})
                .code,
            0);
  const std::string behind = PrintPs();
  for (size_t at = behind.find("%%BeginPageSetup"), n = 0; n < 2; ++n, at = behind.find("%%BeginPageSetup", at + 1)) {
    ASSERT_NE(at, std::string::npos);
    const std::string setup = behind.substr(at, behind.find("%%EndPageSetup", at) - at);
    EXPECT_NE(setup.find("rectclip\r\nDrawWatermark\r\ngrestore\r\n"), std::string::npos) << setup;
  }
  EXPECT_EQ(Count(behind, "DrawWatermark\r\ngrestore\r\nshowpage"), 0);
  const qvtest::RenderedPs covered = RenderPs(behind, "ps-watermark-behind");
  ASSERT_EQ(covered.rendered.size(), without.rendered.size());
  for (size_t page = 0; page < covered.rendered.size(); ++page)
    EXPECT_TRUE(covered.rendered[page].rgb == without.rendered[page].rgb) << page;
}

TEST_F(QvHostPsWatermarkTest, RepeatedOverTheWholePostScriptPageEveryQuarterCarriesIt) {
  InstallPs();
  const std::string plain = PrintPs();
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "wmRepeatOnWholePage=On",
                "--printer", kPsPrinter})
                .code,
            0);
  const std::string marked = PrintPs();
  const qvtest::RenderedPs without = RenderPs(plain, "ps-watermark-repeated-none");
  const qvtest::RenderedPs with = RenderPs(marked, "ps-watermark-repeated");
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}})
    EXPECT_GT(Added(with, without, 0, x, y, x + 0.5, y + 0.5), 200) << x << "," << y;
}

// The sibling's first paper is the locale's: Letter where the locale's paper
// is Letter, A4 where it is A4.
// An application whose process runs under a decimal-comma locale prints a
// time stamp in front of the page: every number of the job keeps its
// decimal point, and Ghostscript reads the job as under "C".
TEST_F(QvHostPsWatermarkTest, UnderADecimalCommaLocaleEveryNumberKeepsItsPoint) {
  InstallPs();
  const std::string plain = PrintPs();
  ASSERT_EQ(Qv({"watermark", "Draft", "wmType=TimeStamp", "wmColor=0", "wmAngle=30", "wmDensity=50",
                "wmBorder=Square", "--printer", kPsPrinter})
                .code,
            0);
  setenv("LOCPATH", QV_COMMA_LOCALES, 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the decimal-comma locale is missing";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 0.5);
  EXPECT_STREQ(probe, "0,50") << "the process writes decimal commas";
  const std::string comma = PrintPs();
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_NE(comma.find("globaldict /DrawWatermark {"), std::string::npos);
  EXPECT_NE(comma.find("0.12 -0.12 scale"), std::string::npos);
  // No digit, comma, digit anywhere: the stamp itself is drawn as outlines.
  for (size_t i = 1; i + 1 < comma.size(); ++i)
    if (comma[i] == ',' && std::isdigit(static_cast<unsigned char>(comma[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(comma[i + 1]))) {
      ADD_FAILURE() << "a decimal comma: " << comma.substr(i > 40 ? i - 40 : 0, 80);
      break;
    }
  const qvtest::RenderedPs with = RenderPs(comma, "ps-watermark-comma");
  const qvtest::RenderedPs without = RenderPs(plain, "ps-watermark-comma-none");
  for (size_t page = 0; page < 2; ++page)
    EXPECT_GT(Added(with, without, page, 0.25, 0.35, 0.75, 0.65), 300) << "the stamp in the middle of page " << page;
}

// The PostScript core's handler on one context: every page gets the texts
// of points 102 and 105, the first page of each document the procedure of
// point 17 between them, each chunk with the page's index counted from 0 in
// its document; without a watermark, also with headers and footers, no
// text at all.
TEST_F(QvHostPsWatermarkTest, EachDocumentOfAContextDefinesTheProcedureAndCountsItsPagesFromZero) {
  InstallPs();
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "--printer", kPsPrinter}).code, 0);
  auto printTwoDocuments = [] {
    Stand::TakeOverlayChunks();
    HDC dc = CreateDCW(u"WINSPOOL", u"QV Sample PS", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return std::vector<std::pair<int, int>>{};
    for (int doc = 0; doc < 2; ++doc) {
      DOCINFOW info{sizeof(DOCINFOW), u"Two pages", nullptr, nullptr, 0};
      EXPECT_GT(StartDocW(dc, &info), 0);
      for (int page = 0; page < 2; ++page) {
        EXPECT_GT(StartPage(dc), 0);
        EXPECT_GT(EndPage(dc), 0);
      }
      EXPECT_GT(EndDoc(dc), 0);
    }
    DeleteDC(dc);
    std::vector<std::pair<int, int>> sent;  // point, page
    for (const Stand::OverlayChunk& c : Stand::TakeOverlayChunks()) {
      EXPECT_EQ(c.inSize, 65548u);
      EXPECT_EQ(c.version, 0x00010000u);
      EXPECT_EQ(c.continuation, 0u);
      sent.emplace_back(c.point, c.page);
    }
    return sent;
  };
  const std::vector<std::pair<int, int>> oneDocument = {{102, 0}, {17, 0}, {105, 0}, {102, 1}, {105, 1}};
  std::vector<std::pair<int, int>> both = oneDocument;
  both.insert(both.end(), oneDocument.begin(), oneDocument.end());
  EXPECT_EQ(printTwoDocuments(), both);

  ASSERT_EQ(Qv({"watermark", "Off", "--printer", kPsPrinter}).code, 0);
  // The sheet rules headers and footers out on this printer: a device mode
  // that holds them on anyway (items 1296 and 1299, past the constraints)
  // still gets no text.
  Output o = Qv({"set", "--item", "1296=1", "1299=1", "--printer", kPsPrinter});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(printTwoDocuments().empty());
}

// Pages per sheet on the PostScript sibling: the core lays the document's
// two pages out on one sheet, and each page's watermark lies in the middle
// of that page where it is printed, as large as the page is drawn.
TEST_F(QvHostPsWatermarkTest, SeveralPagesPerSheetEachCarryTheirWatermarkInTheirCell) {
  InstallPs();
  const struct {
    const char* pages;
    std::vector<std::pair<double, double>> middles, empty;  // fractions of the sheet
  } cases[] = {
      // Across the turned sheet: the first page in the lower half.
      {"2Up", {{0.5, 0.75}, {0.5, 0.25}}, {}},
      {"4Up", {{0.25, 0.25}, {0.75, 0.25}}, {{0.25, 0.75}, {0.75, 0.75}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    ASSERT_EQ(Qv({"watermark", "Off", "--printer", kPsPrinter}).code, 0);
    Output o = Qv({"set", std::string("MultipleUp=") + c.pages, "--printer", kPsPrinter});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string plain = PrintPs();
    ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmDensity=50", "--printer", kPsPrinter}).code, 0);
    const std::string marked = PrintPs();
    EXPECT_EQ(Count(marked, "showpage"), 1);
    EXPECT_NE(marked.find("%%Pages: 1\n"), std::string::npos);
    const std::string name = std::string("ps-nup-") + c.pages;
    const qvtest::RenderedPs without = qvtest::RenderPostScript(plain, kPsDpi, QV_WM_PAGES, name + "-plain");
    const qvtest::RenderedPs with = qvtest::RenderPostScript(marked, kPsDpi, QV_WM_PAGES, name);
    ASSERT_EQ(with.status, 0) << "gs failed (127: gs is missing)";
    EXPECT_EQ(with.diagnostics, "");
    ASSERT_EQ(with.rendered.size(), 1u);
    ASSERT_EQ(without.rendered.size(), 1u);
    for (auto [x, y] : c.middles)
      EXPECT_GT(Added(with, without, 0, x - 0.08, y - 0.06, x + 0.08, y + 0.06), 150) << x << "," << y;
    for (auto [x, y] : c.empty)
      EXPECT_EQ(Added(with, without, 0, x - 0.2, y - 0.2, x + 0.2, y + 0.2), 0) << x << "," << y;
    // Nothing in the sheet's corner, where a watermark drawn for the whole
    // page at the sheet's scale would land.
    EXPECT_EQ(Added(with, without, 0, 0.0, 0.0, 0.1, 0.08), 0);
  }
}

// Headers and footers are the host-based core's: on the PostScript sibling
// "headerfooter" refuses to switch any on and stores nothing, its help says
// so, and switching them off is taken; the sample takes them.
TEST_F(QvHostPsWatermarkTest, HeadersAndFootersAreRefusedWhereTheCorePrintsNone) {
  InstallPs();
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::string refused =
      "qvhost: \"QV Sample PS\" prints no headers or footers: its driver's PostScript core puts only the watermark on "
      "the pages; nothing was stored\n";
  const struct {
    const char* printer;
    const char* err;  // empty: taken
  } cases[] = {{kPsPrinter, refused.c_str()}, {"QV Sample Printer", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    ASSERT_EQ(Qv({"reset", "--printer", c.printer}).code, 0);
    Output o = Qv({"headerfooter", "HFDocNameToPrint=On", "HFPageNumberToPrint=On", "--printer", c.printer});
    EXPECT_EQ(o.err, c.err);
    if (*c.err) {
      EXPECT_EQ(o.code, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(Qv({"reset", "--printer", c.printer}).out, "\"QV Sample PS\" has no per-user settings.\n");
    } else {
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(o.out, "Headers and footers print DocName, PageNumber.\nStored as the per-user settings of \"QV Sample "
                       "Printer\".\n");
    }
    o = Qv({"headerfooter", "Off", "--printer", c.printer});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "No header or footer is printed.");
    // The page output tab's switches: ruled out where nothing prints them,
    // with the printer language named as the reason.
    o = Qv({"set", "HeaderFooter3=ON", "--printer", c.printer});
    if (*c.err) {
      EXPECT_EQ(o.code, 2);
      EXPECT_NE(o.err.find("the constraints refuse HeaderFooter3 = ON"), std::string::npos) << o.err;
      EXPECT_NE((o.out + o.err).find("Printer Language: PostScript"), std::string::npos) << o.out << o.err;
    } else {
      EXPECT_EQ(o.code, 0) << o.err;
    }
  }
  const Output help = Qv({"headerfooter", "--help", "--printer", kPsPrinter});
  EXPECT_NE(help.out.find("\"QV Sample PS\" prints no headers or footers"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("HFDocNameToPrint"), std::string::npos) << help.out;
}

// An application's device mode may hold a resolution code (DMRES_DRAFT
// to DMRES_HIGH, negative) or 0 in dmPrintQuality instead of dots per
// inch: the overlay then takes a positive resolution, and every page is
// rendered with the watermark where it belongs.
TEST_F(QvHostPsWatermarkTest, APrintQualityCodeOrZeroStillGivesAWatermarkOnAPageThatRenders) {
  InstallPs();
  ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmAngle=45", "wmDensity=50", "--printer", kPsPrinter}).code, 0);
  const struct {
    short quality;
    const char* name;
  } codes[] = {{DMRES_DRAFT, "draft"}, {DMRES_LOW, "low"}, {DMRES_MEDIUM, "medium"}, {DMRES_HIGH, "high"}, {0, "zero"},
               {600, "600"}};
  for (const auto& code : codes) {
    SCOPED_TRACE(code.name);
    // What an application hands over: the public part only.
    DEVMODEW mode{};
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmSpecVersion = 0x401;
    mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PRINTQUALITY;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    mode.dmPaperSize = DMPAPER_A4;
    mode.dmPaperLength = 2970, mode.dmPaperWidth = 2100;
    mode.dmPrintQuality = code.quality;
    const DEVMODEW* dm = &mode;
    Stand::TakeSpoolJobs();
    HDC dc = CreateDCW(u"WINSPOOL", u"QV Sample PS", nullptr, dm);
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"Quality", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &info), 0);
    for (int page = 0; page < 2; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    std::string job;
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      for (const std::string& w : r.writes) job += w;
    EXPECT_EQ(job.find("--"), std::string::npos) << "no doubled minus";
    EXPECT_EQ(Count(job, "DrawWatermark\r\ngrestore\r\nshowpage"), 2);
    const qvtest::RenderedPs r = RenderPs(job, std::string("ps-quality-") + code.name);
    for (size_t page = 0; page < r.rendered.size(); ++page) {
      SCOPED_TRACE(page);
      EXPECT_GT(GreyPixels(r.rendered[page], 0.40, 0.40, 0.60, 0.60), 400) << "the watermark in the middle";
      for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
        EXPECT_EQ(GreyPixels(r.rendered[page], x, y, x + 0.15, y + 0.15), 0) << x << "," << y;
    }
  }
}

// Nobody chose a watermark on a fresh install: "wmName" is empty, which is
// what decides on both cores, and no page carries one: the pages are those
// printed with the watermark off.
TEST_F(QvHostPsWatermarkTest, AFreshInstallPrintsNoWatermarkOnEitherCore) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");
  ASSERT_EQ(Qv({"install"}).code, 0);
  Output o = Qv({"install", "--name", kPsPrinter, "--driver", QV_SAMPLE_PS_PRINTER_DIR});
  ASSERT_EQ(o.code, 0) << o.err;
  Stand::TakeOverlayChunks();
  const std::string fresh = PrintPs();
  EXPECT_EQ(Count(fresh, "DrawWatermark"), 0);
  EXPECT_TRUE(Stand::TakeOverlayChunks().empty()) << "no overlay text for any page";
  const std::vector<uint8_t> host = Print("fresh-install");
  ASSERT_EQ(Qv({"watermark", "Off"}).code, 0);
  ASSERT_EQ(Qv({"watermark", "Off", "--printer", kPsPrinter}).code, 0);
  const qvtest::RenderedPs freshPages = RenderPs(fresh, "ps-fresh-install");
  const qvtest::RenderedPs offPages = RenderPs(PrintPs(), "ps-watermark-off");
  ASSERT_EQ(freshPages.rendered.size(), offPages.rendered.size());
  for (size_t page = 0; page < freshPages.rendered.size(); ++page)
    EXPECT_TRUE(freshPages.rendered[page].rgb == offPages.rendered[page].rgb) << page;
  const std::vector<uint8_t> off = Print("watermark-off");
  for (int page = 1; page <= 2; ++page) EXPECT_EQ(Page(host, page).rgb, Page(off, page).rgb) << page;
}

// "reset" leaves every setting at the printer's default, the watermark
// chosen beside the device mode among them: on both cores the next job
// carries none, and its pages are those of a fresh install.
TEST_F(QvHostPsWatermarkTest, AResetDropsTheChosenWatermarkOnEitherCore) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");
  ASSERT_EQ(Qv({"install"}).code, 0);
  Output o = Qv({"install", "--name", kPsPrinter, "--driver", QV_SAMPLE_PS_PRINTER_DIR});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string fresh = PrintPs();
  const std::vector<uint8_t> host = Print("reset-fresh");
  for (const char* printer : {kPsPrinter, "QV Sample Printer"}) {
    ASSERT_EQ(Qv({"watermark", "Draft", "wmColor=0", "wmDensity=50", "--printer", printer}).code, 0);
    o = Qv({"reset", "--printer", printer});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, std::string("Dropped the per-user settings of \"") + printer +
                         "\"; every setting is the printer's default.\n");
  }
  Stand::TakeOverlayChunks();
  const std::string reset = PrintPs();
  EXPECT_EQ(Count(reset, "DrawWatermark"), 0);
  EXPECT_TRUE(Stand::TakeOverlayChunks().empty()) << "no overlay text for any page";
  const qvtest::RenderedPs freshPages = RenderPs(fresh, "ps-reset-fresh");
  const qvtest::RenderedPs resetPages = RenderPs(reset, "ps-reset");
  ASSERT_EQ(freshPages.rendered.size(), resetPages.rendered.size());
  for (size_t page = 0; page < freshPages.rendered.size(); ++page)
    EXPECT_TRUE(freshPages.rendered[page].rgb == resetPages.rendered[page].rgb) << page;
  const std::vector<uint8_t> hostReset = Print("reset-host");
  for (int page = 1; page <= 2; ++page) EXPECT_EQ(Page(host, page).rgb, Page(hostReset, page).rgb) << page;
}

TEST_F(QvHostPsWatermarkTest, ThePostScriptSiblingsFirstPaperIsTheLocales) {
  struct Case {
    const char* printer;
    const char16_t* localePaper;
    const char* option;
    const char* feature;
    const char* box;
  };
  const Case cases[] = {{"QV PS Letter", u"1", "LETTER", "%%BeginFeature: *PageSize Letter", "0 0 612 792"},
                        {"QV PS A4", u"9", "A4", "%%BeginFeature: *PageSize A4", "0 0 595"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    InstallPs(c.printer, c.localePaper);
    Output o = Qv({"show", "--feature", "PaperSize", "--printer", c.printer});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(QvHostTesting::FeatureValues(o.out)["PaperSize"], c.option) << o.out;
    const std::string job = PrintPs(c.printer);
    EXPECT_NE(job.find(c.feature), std::string::npos);
    EXPECT_NE(job.find(std::string("%%BoundingBox: ") + c.box), std::string::npos);
  }
}

// ---- The fax sibling: a fax job's cover sheet, drawn by uikit from what
// the fax library returns, in front of the job's pages ----

class QvHostFaxCoverTest : public QvHostWatermarkTest {
 protected:
  static constexpr const char* kFaxPrinter = "QV Sample Fax";
  void SetUp() override {
    QvHostWatermarkTest::SetUp();
    Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");
    Output o = Qv({"install", "--name", kFaxPrinter, "--driver", QV_SAMPLE_FAX_PRINTER_DIR});
    ASSERT_EQ(o.code, 0) << o.err;
  }
  // What the fax library answers "StartDocFaxEx" with.
  static void ScriptFaxLibrary(const std::string& rules) {
    std::filesystem::create_directories(Stand::MachinePath("qvfax"));
    std::ofstream(Stand::MachinePath("qvfax") + "/QVFAX.DLL.script", std::ios::trunc) << rules;
  }
  std::vector<uint8_t> PrintFax(const std::string& picture) { return Print(picture, kFaxPrinter); }
  static size_t Find(const std::vector<uint8_t>& job, const std::vector<uint8_t>& what, size_t from = 0) {
    auto at = std::search(job.begin() + std::ptrdiff_t(std::min(from, job.size())), job.end(), what.begin(), what.end());
    return at == job.end() ? std::string::npos : size_t(at - job.begin());
  }
  static int Ink(const Qvpf::Testing::RenderedPage& p, double x0, double y0, double x1, double y1) {
    return GreyPixels(p, x0, y0, x1, y1, 0, 127);
  }
};

// The sibling's own entries take the family's names, as the sample's do:
// its features and options read as their strings, never as the name itself.
TEST_F(QvHostFaxCoverTest, TheSiblingsFeaturesReadAsTheirNames) {
  Output o = Qv({"show", "--printer", kFaxPrinter});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out.find("QVS_STR"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"Fax Kit\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"Not Installed\""), std::string::npos) << o.out;
}

// The library returns an A4 cover with the recipient list and the sender
// block: the job carries the cover page whole before the document's first
// page, and the interpreter prints it as a page of its own.
TEST_F(QvHostFaxCoverTest, AFaxJobsCoverSheetIsItsOwnFirstPage) {
  ASSERT_EQ(Qv({"set", "JobType=NormalPrint", "--printer", kFaxPrinter}).code, 0);
  const std::vector<uint8_t> plain = PrintFax("fax-none");
  Output o = Qv({"set", "JobType=Fax", "--printer", kFaxPrinter});
  ASSERT_EQ(o.code, 0) << o.err;
  ScriptFaxLibrary("cover full 0 1 1\n");
  const std::vector<uint8_t> fax = PrintFax("fax-cover");
  const std::string calls = Slurp(Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls");
  EXPECT_NE(calls.find("StartDocFaxEx"), std::string::npos) << calls;
  EXPECT_NE(calls.find("FreeAllocatedMemory_Fax"), std::string::npos) << calls;

  // Portrait A4 from tray 1, the cover's outlines, its page end; then the
  // document's first page.
  const std::vector<uint8_t> prologue{0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25,
                                      0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61};
  const size_t cover = Find(fax, prologue);
  ASSERT_NE(cover, std::string::npos);
  EXPECT_EQ(Find(plain, prologue), std::string::npos);
  const size_t stream = Find(fax, std::vector<uint8_t>{')', ' ', 'H', 'P', '-', 'P', 'C', 'L', ' ', 'X', 'L'});
  ASSERT_NE(stream, std::string::npos);
  EXPECT_LT(stream, cover);
  const size_t end = Find(fax, std::vector<uint8_t>{0x60, 0x44}, cover);
  ASSERT_NE(end, std::string::npos);
  // The cover holds only its own page: nothing but its end after its begin.
  EXPECT_EQ(Find(std::vector<uint8_t>(fax.begin() + std::ptrdiff_t(cover + prologue.size()), fax.begin() + std::ptrdiff_t(end)),
                 std::vector<uint8_t>{0x44}),
            std::string::npos);
  const std::string text(fax.begin(), fax.end());
  EXPECT_NE(text.find("PAGEINFO=SIZE[210.0X297.0]"), std::string::npos);

  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(fax, 75);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 3);
  const auto first = Page(fax, 1);
  ASSERT_TRUE(first.ok);
  // The cover's text from 1.5 inches down, from half an inch in; nothing
  // above or left of that, nothing in the lower half.
  const double inchX = 1.0 / 8.27, inchY = 1.0 / 11.69;
  EXPECT_EQ(Ink(first, 0, 0, 1, 1.4 * inchY), 0);
  EXPECT_EQ(Ink(first, 0, 0, 0.4 * inchX, 1), 0);
  EXPECT_GT(Ink(first, 0.5 * inchX, 1.5 * inchY, 7.5 * inchX, 3.5 * inchY), 200);
  EXPECT_EQ(Ink(first, 0, 0.5, 1, 1), 0);
  // The document follows whole, its pages as they print without the cover.
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(Page(fax, page + 1).rgb, Page(plain, page).rgb);
  }
}

// The cover's own paper: a Letter cover goes on Letter paper in front of an
// A4 document, though the sample spells that paper "LETTER".
TEST_F(QvHostFaxCoverTest, ALetterCoverIsALetterPage) {
  ASSERT_EQ(Qv({"set", "JobType=Fax", "--printer", kFaxPrinter}).code, 0);
  ScriptFaxLibrary("cover full 1 1 1\n");
  const std::vector<uint8_t> fax = PrintFax("fax-letter");
  EXPECT_NE(Find(fax, std::vector<uint8_t>{0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x00, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26,
                                           0x43, 0x61}),
            std::string::npos);
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(fax, 75);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 3);
  const auto cover = Qvpf::Testing::RenderPage(fax, 75, 1), document = Qvpf::Testing::RenderPage(fax, 75, 2);
  ASSERT_TRUE(cover.ok && document.ok);
  EXPECT_NEAR(cover.width, 638, 1);
  EXPECT_NEAR(cover.height, 825, 1);
  EXPECT_NEAR(document.width, 620, 1);
  EXPECT_NEAR(document.height, 877, 1);
  EXPECT_GT(Ink(cover, 0, 0, 1, 0.5), 200);
}

// A fax job for which the library returns no cover sheet prints the
// document alone.
TEST_F(QvHostFaxCoverTest, WithoutACoverFromTheLibraryTheFaxIsTheDocumentAlone) {
  ASSERT_EQ(Qv({"set", "JobType=Fax", "--printer", kFaxPrinter}).code, 0);
  ScriptFaxLibrary("");
  const std::vector<uint8_t> fax = PrintFax("fax-nocover");
  const std::string calls = Slurp(Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls");
  EXPECT_NE(calls.find("StartDocFaxEx"), std::string::npos) << calls;
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(fax, 75);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 2);
}

// What the fax tab's sending settings are set to, chosen on the sheet, is
// what the fax job's header tells the device, line for line; a cover page
// of none names no sender. The device's interpreter takes the job whole.
TEST_F(QvHostFaxCoverTest, TheFaxTabsSendingSettingsAreWhatTheFaxJobsHeaderSays) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* lines;
    bool namesSender;
  } cases[] = {
      {"defaults",
       {},
       "@PJL SET RESOLUTION=200\n@PJL SET JOBATTR=\"@FARE=NORMAL\"\n@PJL SET JOBATTR=\"@TRRE=ONERROR\"\n"
       "@PJL SET JOBATTR=\"@TXHE=ON\"\n@PJL SET JOBATTR=\"@FCSS=DEVICE\"\n@PJL SET JOBATTR=\"@FCSH=DEVICE\"\n",
       true},
      {"the sender named on the tab",
       {"pick=Resolution:Fine (200 x 200 dpi)", "pick=Transmission Report:Always", "pick=Cover Page:Attach",
        "pick=Sender:Name Below", "type=Sender Name:Alice Example"},
       "@PJL SET RESOLUTION=200\n@PJL SET JOBATTR=\"@FARE=FINE\"\n@PJL SET JOBATTR=\"@TRRE=ON\"\n"
       "@PJL SET JOBATTR=\"@TXHE=ON\"\n@PJL SET JOBATTR=\"@FCSS=ON\"\n@PJL SET JOBATTR=\"@FCSH=DRIVER\"\n"
       "@PJL SET JOBATTR=\"@FCHN=Alice Example\"\n",
       true},
      {"no cover page",
       {"pick=Resolution:Ultra Fine (600 dpi)", "pick=Transmission Report:Never", "pick=Transmission Header:Off",
        "pick=Cover Page:None", "pick=Sender:Name Below", "type=Sender Name:Alice Example"},
       "@PJL SET RESOLUTION=600\n@PJL SET JOBATTR=\"@FARE=ULTRAFINE\"\n@PJL SET JOBATTR=\"@TRRE=OFF\"\n"
       "@PJL SET JOBATTR=\"@TXHE=OFF\"\n@PJL SET JOBATTR=\"@FCSS=OFF\"\n",
       false},
  };
  ScriptFaxLibrary("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Qv({"reset", "--printer", kFaxPrinter}).code, 0);
    std::vector<std::string> args{"preferences", "--printer", kFaxPrinter, "tab=Fax"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.push_back("ok");
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    ASSERT_EQ(Qv({"set", "JobType=Fax", "--printer", kFaxPrinter}).code, 0);
    const std::vector<uint8_t> fax = PrintFax(std::string("fax-settings-") + c.name);
    const std::string job(fax.begin(), fax.end());
    const size_t at = job.find("@PJL SET RESOLUTION=");
    ASSERT_NE(at, std::string::npos) << job.substr(0, 1200);
    const std::string expected = c.lines;
    EXPECT_EQ(job.substr(at, expected.size()), expected);
    if (!c.namesSender) {
      EXPECT_EQ(job.find("@FCSH="), std::string::npos);
      EXPECT_EQ(job.find("@FCHN="), std::string::npos);
    }
    const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(fax, 75);
    ASSERT_TRUE(all.ran) << all.error;
    EXPECT_EQ(all.diagnostics, "");
    EXPECT_EQ(all.pages, 2);
  }
}

// The all-in-one sibling (the fax sibling with "*CapSupport_AIO: True")
// starts a fax through the library's all-in-one entry, which hands back no
// cover sheet: the fax is the document alone, whatever cover the library
// has ready for the cover-sheet entry.
TEST_F(QvHostFaxCoverTest, AnAllInOneDeviceStartsTheFaxThroughItsOwnEntryWithoutACover) {
  std::string folder = QV_SAMPLE_FAX_PRINTER_DIR;
  const size_t at = folder.rfind("qv-sample-fax");
  ASSERT_NE(at, std::string::npos);
  folder.replace(at, std::strlen("qv-sample-fax"), "qv-sample-aio");
  constexpr const char* kAio = "QV Sample AIO";
  Output o = Qv({"install", "--name", kAio, "--driver", folder});
  ASSERT_EQ(o.code, 0) << o.err;
  ASSERT_EQ(Qv({"set", "JobType=Fax", "--printer", kAio}).code, 0);
  ScriptFaxLibrary("cover full 0 1 1\n");
  const std::vector<uint8_t> fax = Print("fax-aio", kAio);
  const std::string calls = Slurp(Stand::MachinePath("qvfax") + "/QVFAX.DLL.calls");
  // The library is handed the fax data folder of the model.
  EXPECT_NE(calls.find("StartDocFaxAio"), std::string::npos) << calls;
  EXPECT_NE(calls.find(" QVFax\\QV Sample AIO"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("StartDocFaxEx"), std::string::npos) << calls;
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(fax, 75);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 2);
}

}  // namespace
