#include "checks/StringCodeCheck.h"

#include <gtest/gtest.h>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::FakeModel;

class StringCodeCheckTest : public Stand::MachineTest {
 protected:
  // The lists of item "CNAM" of "PJLInfo"; a null list is not described.
  void Describe(const char* sb, const char* sbInhibited, const char* db, const char* dbInhibited) {
    const std::pair<const char*, const char*> lists[] = {
        {"*MinMaxSb:", sb}, {"*InhibitCharsSb:", sbInhibited}, {"*MinMaxDb:", db}, {"*InhibitCharsDb:", dbInhibited}};
    for (const auto& [keyword, value] : lists) {
      model.optionAttributes.erase({"PJLInfo", "CNAM", keyword});
      if (value) model.optionAttributes[{"PJLInfo", "CNAM", keyword}] = value;
    }
  }
  // The device's code page through "pfsst_FeatureSet".
  void UseCodePage(const char* page) {
    model.settings["pfsst_FeatureSet"] = "Set1";
    model.optionAttributes[{"pfsst_FeatureSet", "Set1", "*CodePage:"}] = page;
  }
  bool Check(std::u16string_view text, bool singleByte) {
    CCheckStringCode checker(model.get(), "PJLInfo", "CNAM");
    return checker.CheckString(text, singleByte);
  }
  FakeModel model;
};

TEST_F(StringCodeCheckTest, ReadsHexListsSkippingZeroAndBlanks) {
  Describe(" 20, 7E", "0,41", "81,40,9F,FC", "zz,82,A0");
  CCheckStringCode checker(model.get(), "PJLInfo", "CNAM");
  EXPECT_EQ(checker.SingleByteRanges(), (std::vector<BYTE>{0x20, 0x7E}));
  EXPECT_EQ(checker.SingleByteInhibited(), (std::vector<BYTE>{0x41}));
  EXPECT_EQ(checker.DoubleByteRanges(), (std::vector<BYTE>{0x81, 0x40, 0x9F, 0xFC}));
  EXPECT_EQ(checker.DoubleByteInhibited(), (std::vector<BYTE>{0x82, 0xA0}));

  // A feature's own attributes.
  model.featureAttributes[{"DocName", "*MinMaxSb:"}] = "30,39";
  CCheckStringCode feature(model.get(), "DocName");
  EXPECT_EQ(feature.SingleByteRanges(), (std::vector<BYTE>{0x30, 0x39}));
  EXPECT_TRUE(feature.SingleByteInhibited().empty());
  EXPECT_TRUE(feature.CheckString(u"2026", false));
  EXPECT_FALSE(feature.CheckString(u"20a6", false));
}

TEST_F(StringCodeCheckTest, SingleByteRules) {
  struct Case {
    const char* sb;
    const char* sbInhibited;
    const char* db;
    std::u16string text;
    bool singleByte;
    bool accepted;
  };
  const Case cases[] = {
      {"20,7E", "22", nullptr, u"ABC", false, true},
      {"20,7E", "22", nullptr, u"A\"B", false, false},
      {"20,7E", "22", nullptr, u"A~ ", false, true},
      {"20,7E", "22", nullptr, u"caf\u00E9", false, false},  // 0xE9 outside every range
      {"20,7E,C0,FF", "22", nullptr, u"caf\u00E9", false, true},
      {"20,30,41", nullptr, nullptr, u"0", false, true},  // the odd last byte is ignored
      {"20,30,41", nullptr, nullptr, u"A", false, false},
      {"41,41,0,42", nullptr, nullptr, u"AB", false, false},  // "0,42" keeps only 42: 41..41 and a lone 42
      {nullptr, nullptr, "81,40,9F,FC", u"A", false, false},  // only double-byte ranges
      {nullptr, nullptr, "81,40,9F,FC", u"A", true, true},
      {nullptr, nullptr, "81,40,9F,FC", u"\u3042", true, true},
      {nullptr, nullptr, nullptr, u"\u3042\u00E9", false, true},  // nothing described: anything goes
      {"20,7E", nullptr, nullptr, u"\u3042", false, false},     // not in the code page
      {"20,7E", nullptr, nullptr, u"", false, true},
  };
  for (const Case& c : cases) {
    Describe(c.sb, c.sbInhibited, c.db, nullptr);
    EXPECT_EQ(Check(c.text, c.singleByte), c.accepted)
        << (c.sb ? c.sb : "-") << " / " << (c.db ? c.db : "-") << " flag " << c.singleByte;
  }
}

TEST_F(StringCodeCheckTest, DoubleByteRangesUnderCodePage932) {
  UseCodePage("932");
  struct Case {
    const char* db;
    const char* dbInhibited;
    std::u16string text;
    bool singleByte;
    bool accepted;
  };
  // U+3042 is 82 A0 and U+4E9C is 88 9F in code page 932.
  const Case cases[] = {
      {"81,40,9F,FC", nullptr, u"A\u3042", false, true},
      {"81,40,9F,FC", nullptr, u"A\u3042", true, false},  // the flag refuses every double-byte character
      {"81,40,82,9F", nullptr, u"\u3042", false, false},  // 82A0 lies above 829F
      {"81,40,82,9F,88,9F,88,9F", nullptr, u"\u4E9C", false, true},  // both ends included
      {"81,40,9F,FC", "82,A0", u"\u3042", false, false},
      {"81,40,9F,FC", "82,A1", u"\u3042", false, true},
      {"81,40,9F", nullptr, u"\u3042", false, false},  // not a multiple of 4
      {"81,40,9F", nullptr, u"AB", false, true},
  };
  for (const Case& c : cases) {
    Describe("20,7E", nullptr, c.db, c.dbInhibited);
    EXPECT_EQ(Check(c.text, c.singleByte), c.accepted) << c.db << " / " << (c.dbInhibited ? c.dbInhibited : "-");
  }

  Describe("20,7E", nullptr, "81,40,9F,FC", "82,A0");
  CCheckStringCode checker(model.get(), "PJLInfo", "CNAM");
  EXPECT_TRUE(checker.CheckMultiByte(nullptr));
  EXPECT_TRUE(checker.CheckMultiByte("A\x88\x9F"));
  EXPECT_FALSE(checker.CheckMultiByte("A\x82\xA0"));
  EXPECT_FALSE(checker.CheckMultiByte("A\x82"));  // a lead byte without its trail
  EXPECT_FALSE(checker.CheckMultiByte("\x7F"));
  const BYTE inside[] = {0x9F, 0xFC}, outside[] = {0xE0, 0x40};
  EXPECT_TRUE(checker.IsInDbRange(inside));
  EXPECT_FALSE(checker.IsInDbRange(outside));
}

// A text the device's code page cannot measure is refused, whatever is
// described; only the empty text passes without a measure.
TEST_F(StringCodeCheckTest, FailedMeasureIsRefused) {
  UseCodePage("12345");  // no such code page
  Describe(nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Check(u"ABC", false));
  EXPECT_TRUE(Check(u"", false));
  Describe("20,7E", nullptr, nullptr, nullptr);
  EXPECT_FALSE(Check(u"ABC", true));
}

}  // namespace
}  // namespace Qvpf
