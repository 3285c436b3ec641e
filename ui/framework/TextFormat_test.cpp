// Decimal text, placeholders and the two setting questions.
#include "TextFormat.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "SettingChecks.h"
#include "model/MockDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// With scale 100 and two digits, "12.5" becomes 1250 because the missing second digit counts as 0.
// With more digits allowed, "1.234" keeps two of them and gives 123. The failing rows sit close to
// the 32-bit edge: 4294967297 is 2^32 + 1 and would wrap to 1, 21474837 * 100 is 2147483700, and
// 21474836.5 gives 2147483650, three above the largest int.
TEST(DecimalText, ParseTable) {
  struct Row {
    std::u16string text;
    int scale, digits;
    std::u16string separator;
    bool more;
    bool ok;
    int value;
  } rows[] = {
      {u"12.5", 100, 2, u".", false, true, 1250},   {u"12", 100, 2, u".", false, true, 1200},
      {u"-0.5", 100, 2, u".", false, true, -50},    {u".5", 100, 2, u".", false, false, 0},
      {u"1.2.3", 100, 2, u".", false, false, 0},    {u"1.234", 100, 2, u".", false, false, 0},
      {u"1.234", 100, 2, u".", true, true, 123},    {u"12,5", 10, 1, u",", false, true, 125},
      {u"297", 10, 1, u".", false, true, 2970},     {u"-3", 1, 0, u".", false, true, -3},
      {u"2147483647", 1, 0, u".", false, true, 2147483647},
      // Digit runs beyond 32 bits and products that leave them fail instead of wrapping.
      {u"4294967297", 1, 0, u".", false, false, 0}, {u"99999999999999999999", 10, 1, u".", false, false, 0},
      {u"21474837", 100, 2, u".", false, false, 0}, {u"21474836.5", 100, 2, u".", false, false, 0},
      {u"1.-5", 100, 2, u".", false, false, 0},
  };
  for (const Row& r : rows) {
    // None of the successful rows expects 0, so a parse that returns true without writing its
    // result is caught.
    int value = 0;
    EXPECT_EQ(ParseDecimalText(r.text, value, r.scale, r.digits, r.separator, r.more), r.ok) << WideToUtf8(r.text);
    // The value is compared only after success; what the out parameter holds after a failure is
    // left open here.
    if (r.ok) EXPECT_EQ(value, r.value) << WideToUtf8(r.text);
  }
}

// Fractions are cut, not rounded: 55 / 10 without digits gives "5", and -5 / 100 with one digit
// gives "-0.0", where the sign survives although both shown digits are 0. Trimming drops a
// fraction only when it is zero, so 1200 / 100 becomes "12" while 2975 / 10 stays "297.5".
TEST(DecimalText, FormatTable) {
  struct Row {
    int value, divisor, digits;
    std::u16string separator;
    bool trim;
    std::u16string text;
  } rows[] = {
      {1250, 100, 2, u",", false, u"12,50"}, {1200, 100, 2, u",", true, u"12"},   {-5, 100, 1, u".", false, u"-0.0"},
      {2970, 10, 1, u".", false, u"297.0"},  {2975, 10, 1, u".", true, u"297.5"}, {7, 1, 0, u".", false, u"7"},
      {-1234, 1000, 3, u".", false, u"-1.234"}, {55, 10, 0, u".", false, u"5"},
      // A divisor below the digits' power or at 0 never divides by zero.
      {5, 1, 2, u".", false, u"5.00"},       {5, 0, 0, u".", false, u"5"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FormatDecimalValue(r.value, r.divisor, r.digits, r.separator, r.trim), r.text) << r.value;
}

TEST(Placeholders, OnlyPercentSAndPercentPercent) {
  EXPECT_EQ(SubstitutePlaceholders(u"Width %s (%s)", {u"10-20", u"mm"}, 255), u"Width 10-20 (mm)");
  // The argument goes to "%s" although "%d", "%n" and "%x" come before it: other specifiers are
  // copied and use up no argument.
  EXPECT_EQ(SubstitutePlaceholders(u"100%% %d %n %x %s", {u"a"}, 255), u"100% %d %n %x a");
  EXPECT_EQ(SubstitutePlaceholders(u"%s %s", {u"one"}, 255), u"one %s");
  // A "%" as the last character has nothing after it to look at and must come out as it is.
  EXPECT_EQ(SubstitutePlaceholders(u"%", {}, 255), u"%");
  // The full result would have 302 characters, so the limit cuts inside the argument and not just
  // in the format text.
  EXPECT_EQ(SubstitutePlaceholders(u"ab%s", {std::u16string(300, u'x')}, 127).size(), 127u);
}

TEST(Placeholders, ConvertToCrLf) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a\nb\n", u"a\r\nb\r\n"}, {u"\r\n", u"\r\r\n"}, {u"", u""}, {u"no feed", u"no feed"}, {u"\n\nx", u"\r\n\r\nx"}};
  // The failure message narrows each UTF-16 unit to a char, which is enough because the inputs are
  // plain ASCII.
  for (const auto& [in, out] : cases) EXPECT_EQ(ConvertToCrLf(in), out) << std::string(in.begin(), in.end());
}

TEST(Placeholders, FormatString256FillsOrLeavesTheBufferEmpty) {
  char16_t buffer[kFormat256];
  // "3 of 10 %" has 9 characters; the terminator is not part of the returned length.
  EXPECT_EQ(FormatString256(buffer, u"%s of %s %%", {u"3", u"10"}), 9);
  EXPECT_EQ(std::u16string(buffer), u"3 of 10 %");
  // 255 characters fit with the terminator; 256 do not, and nothing is cut.
  const std::u16string fits(254, u'x'), over(255, u'x');
  EXPECT_EQ(FormatString256(buffer, u"%s!", {fits}), 255);
  EXPECT_EQ(std::u16string(buffer), fits + u"!");
  EXPECT_EQ(FormatString256(buffer, u"%s!", {over}), -1);
  // The successful call before left an 'x' here, so a zero shows that the failing call emptied the
  // buffer itself.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(FormatString256(buffer, u"%s", {std::u16string(1000, u'y')}), -1);
  EXPECT_EQ(buffer[0], 0);
}

// The settings build up through the test, so each step differs from the last by one value. "QV"
// needs "GetTrayInfomation" to be "On"; "VO" ignores that and needs "BiDirectionalCommunication";
// "XX" fails even with both switched on.
TEST(SettingChecksTest, EqualAndTrayInformation) {
  Testing::FakeWorld world;
  world.values["Duplex"] = "None";
  EXPECT_TRUE(IsSettingEqual(&world.data, "Duplex", "None"));
  EXPECT_FALSE(IsSettingEqual(&world.data, "Duplex", "Long"));
  EXPECT_FALSE(IsSettingEqual(&world.data, "Missing", ""));
  EXPECT_FALSE(IsSettingEqual(nullptr, "Duplex", "None"));
  EXPECT_FALSE(IsTrayInfoEnabled(&world.data));
  world.values["pfsst_FeatureSet"] = "QV";
  EXPECT_FALSE(IsTrayInfoEnabled(&world.data));
  world.values["GetTrayInfomation"] = "On";
  EXPECT_TRUE(IsTrayInfoEnabled(&world.data));
  world.values["pfsst_FeatureSet"] = "VO";
  EXPECT_FALSE(IsTrayInfoEnabled(&world.data));
  world.values["BiDirectionalCommunication"] = "On";
  EXPECT_TRUE(IsTrayInfoEnabled(&world.data));
  world.values["pfsst_FeatureSet"] = "XX";
  EXPECT_FALSE(IsTrayInfoEnabled(&world.data));
}

// The trim limit: half the booklet paper's long edge (tenths of a
// millimetre, rounded from micrometres) less the amount; 0 when unreadable.
TEST(SettingChecksTest, PairedPaperSizesGoBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"A3", "A4"},       {"A4", "A3"},           {"B4", "B5"},       {"B5", "B4"},
      {"Letter", "Tabloid"}, {"Tabloid", "Letter"}, {"8KAI", "16KAI"},  {"16KAI", "8KAI"},
      {"8KAI_GCO", "16KAI_GCO"}, {"16KAI_GCO", "8KAI_GCO"}, {"A5", ""}, {"a3", ""}, {"", ""}};
  for (const auto& [size, partner] : cases) {
    // The result starts filled, so a size without a partner must empty it and not merely return
    // false.
    std::string paired = "stale";
    // Success is expected exactly for the sizes that have a partner. "a3" has none, so names are
    // compared with their case.
    EXPECT_EQ(GetPairedPaperSize(size, paired), *partner != 0) << size;
    EXPECT_EQ(paired, partner) << size;
  }
}

TEST(SettingChecksTest, TrimWidthLimit) {
  Testing::FakeWorld world;
  ::testing::NiceMock<MockDeviceModelMgr> model;
  ON_CALL(model, GetOptionAttribute(::testing::A<const std::string&>(), ::testing::A<const std::string&>(),
                                    ::testing::A<const std::string&>(), ::testing::A<std::vector<std::string>&>()))
      .WillByDefault([](const std::string& feature, const std::string& option, const std::string& keyword,
                        std::vector<std::string>& values) {
        // Only the paper size's dimension keyword is answered. A lookup under another feature or
        // keyword fails and would show up as a limit of 0.
        if (feature != "PaperSize" || keyword != "PaperDimension") return E_FAIL;
        if (option == "A4") values = {"210000", "297000"};
        else if (option == "Odd") values = {"300049", "100000"};  // long edge first, rounds down to 3000
        else return E_FAIL;
        return S_OK;
      });
  ON_CALL(world.data, GetDeviceModelMgr()).WillByDefault(::testing::Return(&model));
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 0);  // no "BookletTrim"
  EXPECT_EQ(CalcTrimWidthLimit(100, nullptr), 0);
  world.values["BookletTrim"] = "On";
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 0);  // no "StandardPaperSize"
  // This setting holds the name of another setting, and that one holds the paper size, so the
  // limit needs two reads before it can ask the model.
  world.values["StandardPaperSize"] = "BookletPaperSize";
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 0);  // the named setting is missing
  world.values["BookletPaperSize"] = "A4";
  // A4's long edge is 297000 micrometres, which is 2970 tenths of a millimetre; half of that is
  // 1485, less the amount of 100 gives 1385.
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 1485 - 100);
  world.values["BookletPaperSize"] = "Odd";
  EXPECT_EQ(CalcTrimWidthLimit(0, &world.data), 1500);
  world.values["BookletPaperSize"] = "Unknown";
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 0);
  // Off: the remembered edge; 0 gives 0 less the amount.
  world.values["BookletTrim"] = "Off";
  // With the trim off the paper size no longer counts, and without a remembered edge the limit is
  // 0.
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 0);
  world.numbers["TrimWidthLongEdgeSize"] = 2970;
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), 1385);
  world.numbers["TrimWidthLongEdgeSize"] = 0;
  // A remembered 0 is a readable value, unlike the absent one above: 0 / 2 - 100 gives -100, and
  // the result is not raised to 0.
  EXPECT_EQ(CalcTrimWidthLimit(100, &world.data), -100);
}

}  // namespace
}  // namespace Qvpf
