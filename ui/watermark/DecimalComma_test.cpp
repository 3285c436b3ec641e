// A host application running under a decimal-comma locale: the time stamp
// still follows the user's locale settings, the process locale stays the
// host's, and the page texts of both printer languages are byte for byte
// what they are under "C".
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Drivers.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"
#include "WatermarkTestSupport.h"
#include "stand/clock.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;

// Built beside the test from the system's locale sources (see CMakeLists.txt).
constexpr const char* kCommaLocale = "de_DE.UTF-8";

class DecimalCommaTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    setenv("LOCPATH", QV_WM_LOCALES, 1);
    FillTextWatermark(model);
    // Sunday 6 December 2026, 14:05:09 UTC, for a user whose settings
    // differ from what the process locale would write.
    Stand::SetClockMode(Stand::ClockMode::Manual);
    Stand::SetWallTime(134410395090000000ull);
    Stand::SetLocaleValue(LOCALE_SSHORTDATE, u"yyyy-MM-dd");
    Stand::SetLocaleValue(LOCALE_SABBREVDAYNAME7, u"Sun");
    screen = GetDC(nullptr);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ReleaseDC(nullptr, screen);
    Stand::MachineTest::TearDown();
  }
  // The settings' watermark painted on an A4 page at 600 dpi, tiled, in
  // the language `pdl`: the back end's bytes.
  std::string Paint(const char* pdl) {
    model.narrow["PDLKind"] = pdl;
    model.narrow["wmRepeatOnWholePage"] = "On";
    CWatermarkInfo info(&manager);
    WatermarkRecord record;
    EXPECT_TRUE(info.GetInfo(&record));
    DEVMODEW devmode{};
    devmode.dmSize = sizeof devmode;
    devmode.dmPrintQuality = 600;
    CXSpooler spooler;
    CPrintDC dc(screen, &manager, &devmode);
    dc.SetSpooler(&spooler);
    {
      CGraphics g(dc);
      CWatermarkPainter painter(&g, screen, {794, 1123}, {0, 0, 794, 1123}, {0, 0, 0, 0});
      painter.record = record;
      painter.drawingScale = 1.25f;  // a scale that is no whole number
      painter.fontFactor = 0.75f;
      EXPECT_TRUE(painter.DrawText());
    }
    return std::string(reinterpret_cast<const char*>(spooler.Data()), spooler.Size());
  }

  Model model;
  FakeManager manager{model};
  HDC screen = nullptr;
};

TEST_F(DecimalCommaTest, TheTimeStampAndThePageTextsIgnoreTheProcessLocale) {
  const std::string ps = Paint("PS"), pcl = Paint("PCL");
  ASSERT_NE(ps.find("curveto"), std::string::npos);
  ASSERT_GT(pcl.size(), 100u);

  ASSERT_NE(std::setlocale(LC_ALL, kCommaLocale), nullptr)
      << "the decimal-comma locale is missing from " << QV_WM_LOCALES;
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the process writes a decimal comma now";

  EXPECT_EQ(Paint("PS"), ps);
  EXPECT_EQ(Paint("PCL"), pcl);

  model.narrow["wmType"] = "TimeStamp";
  model.narrow["wmTimeFormat"] = "WeekdayAndDate";
  CWatermarkInfo info(&manager);
  ASSERT_TRUE(info.Load());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.Record().text)), u"Sun 2026-12-06")
      << "the user's settings, not the process locale's \"So 06.12.2026\"";
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), kCommaLocale) << "the host's locale stays";
  EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), kCommaLocale);
}

}  // namespace
