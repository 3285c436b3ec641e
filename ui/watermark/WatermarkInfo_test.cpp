/*
 * Checks the conversion between the "wm" settings and WatermarkRecord in both directions, with a
 * fake manager that reads and writes a model in memory. Each test starts from the settings of a
 * text watermark, changes a few, and then looks at the record after Load or GetInfo, or at the
 * model after Save. The model also logs the names written and can refuse chosen ones, which
 * exposes the order of Save's writes and how it handles failures. Time stamp tests fix the
 * machine's clock and locale first.
 */
#include "WatermarkInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "WatermarkTestSupport.h"
#include "stand/clock.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "win/crtlocale.h"
#include "win/sysinfo.h"

namespace {

using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;

class WatermarkInfoTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    FillTextWatermark(model);
  }
  // Reads up to the terminator, so it also relies on the field having one.
  std::u16string Text(const WCHAR* text) { return std::u16string(reinterpret_cast<const char16_t*>(text)); }

  Model model;
  FakeManager manager{model};
};

TEST_F(WatermarkInfoTest, TimeStampIsFormattedFromTheUserLocaleWithoutReadingTheText) {
  // Sunday 6 December 2026, 14:05:09 UTC, for a German user.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(134410395090000000ull);
  Stand::SetLocaleValue(LOCALE_SSHORTDATE, u"dd.MM.yyyy");
  Stand::SetLocaleValue(LOCALE_SABBREVDAYNAME7, u"So");
  model.narrow["wmType"] = "TimeStamp";
  model.narrow["wmTimeFormat"] = "WeekdayAndDate";
  // With the setting gone, Load can succeed only if a time stamp never asks for it.
  model.wide.erase("wmText");
  CWatermarkInfo info(&manager);
  ASSERT_TRUE(info.Load());
  EXPECT_EQ(info.Record().type, 2);
  // "WeekdayAndDate" is entry 4 of the format table, pattern "%a %x": the short day name, then the
  // short date.
  EXPECT_EQ(info.Record().timeFormat, 4);
  EXPECT_EQ(Text(info.Record().text), u"So 06.12.2026");
  // The process locale stays as the host set it.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

  model.narrow["wmTimeFormat"] = "TimeAndTimeZone";
  // The offset of 60 minutes turns 14:05:09 UTC into 3:05:09 PM local time. Only the date format
  // and the day name were changed above, so the time keeps its 12-hour form.
  Stand::SetTimeZoneBias(60);
  ASSERT_TRUE(info.Load());
  EXPECT_EQ(Text(info.Record().text), u"3:05:09 PM UTC+01:00");
  // The right word in the wrong case is not a keyword, and the load fails.
  model.narrow["wmTimeFormat"] = "weekdayanddate";
  EXPECT_FALSE(info.Load());
}

TEST_F(WatermarkInfoTest, SettingsBecomeTheRecordAndBack) {
  struct Case {
    const char* setting;
    const char* keyword;
    bool loads;
    std::function<void(const WatermarkRecord&)> check;
    const char* saved;  // keyword written back, null: the same
  };
  // Rows that must not load have no `check`; the loop leaves them before it would call it. "True"
  // and "False" are the two keywords that come back in another spelling.
  const Case cases[] = {
      {"wmRepeatOnWholePage", "True", true, [](auto& r) { EXPECT_EQ(r.repeatOnWholePage, 1); }, "On"},
      {"wmRepeatOnWholePage", "False", true, [](auto& r) { EXPECT_EQ(r.repeatOnWholePage, 0); }, "Off"},
      {"wmRepeatOnWholePage", "on", false, nullptr, nullptr},
      {"wmPosition", "RightBottom", true, [](auto& r) { EXPECT_EQ(r.position, 8); }, nullptr},
      {"wmPosition", "center", false, nullptr, nullptr},
      {"wmBorder", "Circle", true, [](auto& r) { EXPECT_EQ(r.border, 1); }, nullptr},
      {"wmBorder", "Square", true, [](auto& r) { EXPECT_EQ(r.border, 2); }, nullptr},
      {"wmBorder", "", false, nullptr, nullptr},
      {"wmType", "Bitmap", true, [](auto& r) { EXPECT_EQ(r.type, 1); }, nullptr},
      {"wmType", "Picture", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + "=" + c.keyword);
    FillTextWatermark(model);
    model.narrow[c.setting] = c.keyword;
    CWatermarkInfo info(&manager);
    WatermarkRecord out;
    // A fill pattern that no load would leave across the whole record, so a single byte written on
    // failure shows.
    std::memset(&out, 0xA5, sizeof(out));
    ASSERT_EQ(info.GetInfo(&out), c.loads);
    if (!c.loads) {
      // The caller's buffer is untouched.
      for (size_t i = 0; i < sizeof(out); ++i) ASSERT_EQ(reinterpret_cast<BYTE*>(&out)[i], 0xA5);
      continue;
    }
    c.check(out);
    // Overwrites the setting, so the keyword found after Save must have been written by it and
    // isn't left over from the start of the case.
    model.narrow[c.setting] = "?";
    ASSERT_TRUE(info.Save());
    EXPECT_EQ(model.narrow[c.setting], c.saved ? c.saved : c.keyword);
  }
}

TEST_F(WatermarkInfoTest, IntegersKeepTheirLowSixteenBits) {
  // Each 16-bit field is written back sign-extended.
  const std::pair<LONG, int16_t> cases[] = {{-45, -45}, {70000, 4464}, {32768, -32768}, {-1, -1}};
  const struct {
    const char* setting;
    int16_t WatermarkRecord::*field;
  } fields[] = {{"wmAngle", &WatermarkRecord::angle},
                {"wmScale", &WatermarkRecord::scale},
                {"wmDensity", &WatermarkRecord::density}};
  for (const auto& f : fields)
    for (auto [stored, held] : cases) {
      SCOPED_TRACE(std::string(f.setting) + " " + std::to_string(stored));
      // All three are reset because Save writes the shortened value back into the model, and the
      // next case would otherwise start from it.
      model.ints["wmAngle"] = 45, model.ints["wmScale"] = 100, model.ints["wmDensity"] = 100;
      model.ints[f.setting] = stored;
      CWatermarkInfo info(&manager);
      ASSERT_TRUE(info.Load());
      EXPECT_EQ(info.Record().*f.field, held);
      ASSERT_TRUE(info.Save());
      // The setting itself changes in a round trip: 70000 is 4464 after Save.
      EXPECT_EQ(model.ints[f.setting], held);
    }
}

TEST_F(WatermarkInfoTest, LoadFillsEveryFieldFromItsSetting) {
  model.wide["wmText"] = u"Confidential";
  model.wide["wmBitmap"] = u"C:\\logo.bmp";
  // Byte 28 is where LOGFONTW's face name begins, after five 4-byte numbers and eight single
  // bytes. The test thus also pins the layout of the block.
  model.binary["wmLogfont"][28] = 'A';
  model.ints["wmColor"] = 0x123456;
  model.ints["wmScale"] = 150;
  model.ints["wmDensity"] = 40;
  model.ints["wmHorizontal"] = -120;
  model.ints["wmVertical"] = 300;
  CWatermarkInfo info(&manager);
  info.Record().timeFormat = 6;  // not touched for a text watermark
  ASSERT_TRUE(info.Load());
  const WatermarkRecord& r = info.Record();
  EXPECT_EQ(Text(r.text), u"Confidential");
  EXPECT_EQ(Text(r.bitmapPath), u"C:\\logo.bmp");
  EXPECT_EQ(r.font.lfHeight, 72);
  EXPECT_EQ(r.font.lfWeight, 400);
  EXPECT_EQ(r.font.lfFaceName[0], u'A');
  EXPECT_EQ(r.color, 0x123456u);
  EXPECT_EQ(r.angle, 45);
  EXPECT_EQ(r.scale, 150);
  EXPECT_EQ(r.density, 40);
  EXPECT_EQ(r.horizontal, -120);
  EXPECT_EQ(r.vertical, 300);
  EXPECT_EQ(r.timeFormat, 6);
}

// A text watermark's record leaves the time format as it is: in a record
// made fresh that is zero, whatever the memory held before (the record goes
// to the render side whole).
TEST_F(WatermarkInfoTest, AFreshRecordsUntouchedFieldsAreZero) {
  // Building the object in memory filled beforehand makes a missing initializer visible: an
  // untouched field would then show 0xA5 bytes. On an ordinary stack object it might be zero by
  // chance.
  alignas(CWatermarkInfo) unsigned char place[sizeof(CWatermarkInfo)];
  std::memset(place, 0xA5, sizeof place);
  auto* info = new (place) CWatermarkInfo(&manager);
  WatermarkRecord out;
  // A different pattern from the one above, so a wrong value tells whether the record or the copy
  // was left unfilled.
  std::memset(&out, 0x5A, sizeof out);
  ASSERT_TRUE(info->GetInfo(&out));
  EXPECT_EQ(out.timeFormat, 0);
  EXPECT_EQ(Text(out.text), u"Draft");
  // Placement new has no matching delete here, so the destructor is called by hand.
  info->~CWatermarkInfo();
}

TEST_F(WatermarkInfoTest, OverlongValuesNeverPassTheirFields) {
  model.wide["wmText"] = std::u16string(100, u'x');
  model.wide["wmBitmap"] = std::u16string(300, u'y');
  CWatermarkInfo info(&manager);
  ASSERT_TRUE(info.Load());
  // One unit of each field is kept for the terminator: 64 of 65 for the text, 260 of 261 for the
  // path.
  EXPECT_EQ(Text(info.Record().text), std::u16string(64, u'x'));
  EXPECT_EQ(Text(info.Record().bitmapPath), std::u16string(260, u'y'));
  // A font block larger than the record's field is refused, not cut.
  model.binary["wmLogfont"].resize(120);
  EXPECT_FALSE(info.Load());
}

TEST_F(WatermarkInfoTest, SaveSkipsCodesOutsideTheTablesAndFailsOnlyWhenNothingIsTaken) {
  CWatermarkInfo info(&manager);
  ASSERT_TRUE(info.Load());
  // All four codes lie outside their tables; position 9, border 3 and time format 8 are the first
  // ones past the end.
  info.Record().type = 7;
  info.Record().position = 9;
  info.Record().border = 3;
  info.Record().timeFormat = 8;
  model.narrow["wmType"] = "Bitmap";
  // Drops earlier log entries, so the list compared below holds this Save's writes alone.
  model.writes.clear();
  ASSERT_TRUE(info.Save());
  EXPECT_EQ(model.narrow["wmType"], "Bitmap");
  EXPECT_EQ(model.narrow["wmTimeFormat"], "");
  // The names come in the order Save writes them. Type, position and border are absent, while the
  // time format is there with an empty keyword.
  EXPECT_EQ(model.writes,
            (std::vector<std::string>{"wmText", "wmTimeFormat", "wmBitmap", "wmLogfont", "wmColor", "wmAngle",
                                      "wmScale", "wmDensity", "wmHorizontal", "wmVertical", "wmRepeatOnWholePage"}));

  model.refused = {"wmType",  "wmText",     "wmTimeFormat", "wmBitmap",     "wmLogfont",
                   "wmColor", "wmAngle",    "wmScale",      "wmDensity",    "wmPosition",
                   "wmHorizontal", "wmVertical", "wmBorder", "wmRepeatOnWholePage"};
  EXPECT_FALSE(info.Save());
  // Takes "wmRepeatOnWholePage" off the refused list. It is the last value Save writes, so success
  // here proves that the refusals before it didn't end the run.
  model.refused.pop_back();
  EXPECT_TRUE(info.Save());
}

}  // namespace
