/*
 * Exercises the paper readers against a fake model whose settings and attributes the tests fill in
 * as keyed entries. PaperReadersTest prepares a job on A4, and MarginsTest builds on it with six
 * margin entries and the common margins. The tests change entries between calls and expect the
 * next call to follow, which holds because the readers cache nothing.
 */
#include "PaperReaders.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Rk {
namespace {

class PaperReadersTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    model_.settings["PaperSize"] = "A4";
    model_.optionAttributes[{"PaperSize", "A4", "*DdmMap:"}] = "9";
    model_.optionAttributes[{"PaperSize", "Letter", "*DdmMap:"}] = "1";
    // 7 differs from the fixed 256, so a reader that took the number from the attribute would be
    // noticed.
    model_.optionAttributes[{"PaperSize", "SpecifySize", "*DdmMap:"}] = "7";
  }
  Qvpf::IDeviceModelMgr* M() { return model_.get(); }
  Qvpf::PjlTest::FakeModel model_;
};

TEST_F(PaperReadersTest, PaperNumbers) {
  EXPECT_EQ(GetPaperSizeNumber(M()), 9);
  model_.settings["PaperSize"] = "SpecifySize";
  EXPECT_EQ(GetPaperSizeNumber(M()), 256);  // whatever its *DdmMap: says
  // No *DdmMap: is set for this name, which gives the same 0 as the missing setting tested next.
  model_.settings["PaperSize"] = "Unknown";
  EXPECT_EQ(GetPaperSizeNumber(M()), 0);
  model_.settings.erase("PaperSize");
  EXPECT_EQ(GetPaperSizeNumber(M()), 0);

  model_.settings["PaperSize"] = "A4";
  // The number stays the special 267, while the name is resolved to that of the input paper.
  model_.settings["OutputPaperSize"] = "INITIAL";
  EXPECT_EQ(GetOutputPaperSizeNumber(M()), 267);
  char name[32];
  ASSERT_TRUE(GetOutputPaperSizeName(M(), name));
  EXPECT_STREQ(name, "A4");
  // The 1 comes from Letter's attribute under "PaperSize"; nothing is set under "OutputPaperSize".
  model_.settings["OutputPaperSize"] = "Letter";
  EXPECT_EQ(GetOutputPaperSizeNumber(M()), 1);
  ASSERT_TRUE(GetOutputPaperSizeName(M(), name));
  EXPECT_STREQ(name, "Letter");
  model_.settings["OutputPaperSize"] = "SpecifySize";
  EXPECT_EQ(GetOutputPaperSizeNumber(M()), 256);
}

class MarginsTest : public PaperReadersTest {
 protected:
  void SetUp() override {
    PaperReadersTest::SetUp();
    model_.settings["SpecifyMargins"] = "On";
    model_.settings["SpecifyMarginsPaperSize"] = "On";
    model_.settings["dmPaperSize"] = "9";
    // Each value tells its entry and side: entry 3 holds 31, 32, 33 and 34. A wrong entry or two
    // swapped sides would therefore show in the result.
    for (int i = 1; i <= 6; ++i) {
      const std::string p = "MarginsEntry" + std::to_string(i) + "_";
      model_.settings[p + "PaperSize"] = i == 2 ? "NotDefined" : i == 3 ? "A4" : "Letter";
      model_.settings[p + "Left"] = std::to_string(10 * i + 1);
      model_.settings[p + "Right"] = std::to_string(10 * i + 2);
      model_.settings[p + "Top"] = std::to_string(10 * i + 3);
      model_.settings[p + "Bottom"] = std::to_string(10 * i + 4);
    }
    model_.settings["Margins_Left"] = "1";
    model_.settings["Margins_Right"] = "2";
    model_.settings["Margins_Top"] = "3";
    model_.settings["Margins_Bottom"] = "4";
  }
};

TEST_F(MarginsTest, TheEntryOfTheCurrentPaperDecides) {
  MarginsRecord r = {};
  // The search has to pass a different paper in entry 1 and "NotDefined" in entry 2 before it
  // reaches A4 in entry 3.
  model_.settings["MarginsEntry1_PaperSize"] = "B5";
  ASSERT_TRUE(GetSpecifiedMargins(M(), &r));
  EXPECT_EQ(r.publicNumber, 9);
  EXPECT_EQ(r.sizeNumber, 9);
  EXPECT_EQ(r.left, 31);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.top, 33);
  EXPECT_EQ(r.bottom, 34);
}

TEST_F(MarginsTest, WithoutAMatchingEntryTheCommonMarginsApply) {
  MarginsRecord r = {};
  model_.settings["PaperSize"] = "B5";
  // B5 has the number 13, yet the record must say 256, since its margins come from the common set.
  model_.optionAttributes[{"PaperSize", "B5", "*DdmMap:"}] = "13";
  ASSERT_TRUE(GetSpecifiedMargins(M(), &r));
  EXPECT_EQ(r.sizeNumber, 256);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 4);
  // Not per paper size: the common margins even for a listed paper.
  model_.settings["PaperSize"] = "A4";
  model_.settings["SpecifyMarginsPaperSize"] = "Off";
  ASSERT_TRUE(GetSpecifiedMargins(M(), &r));
  EXPECT_EQ(r.sizeNumber, 256);
  EXPECT_EQ(r.top, 3);
}

TEST_F(MarginsTest, AMissingMarginClearsTheRecord) {
  // Left and Right of entry 3 are still readable, so the record is already partly filled when Top
  // fails.
  model_.settings.erase("MarginsEntry3_Top");
  MarginsRecord r = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(GetSpecifiedMargins(M(), &r));
  const MarginsRecord zero = {};
  // The record is six WORDs without padding, so comparing the bytes compares just the fields.
  EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
  model_.settings["SpecifyMargins"] = "Off";
  r = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(GetSpecifiedMargins(M(), &r));
  EXPECT_EQ(r.left, 3);  // nothing written
}

TEST_F(PaperReadersTest, FormNamesByFormType) {
  model_.optionAttributes[{"PaperSize", "A4", "FormName"}] = "A4";
  WCHAR name[32];
  for (const char* type : {"0", "1"}) {
    model_.optionAttributes[{"PaperSize", "A4", "FormType"}] = type;
    ASSERT_TRUE(GetFormNameOfPaper(M(), "A4", name)) << type;
    EXPECT_EQ(std::u16string(name), u"A4");
  }
  // The form name is still present; the type alone causes the refusal.
  model_.optionAttributes[{"PaperSize", "A4", "FormType"}] = "2";
  EXPECT_FALSE(GetFormNameOfPaper(M(), "A4", name));
  EXPECT_EQ(name[0], 0);
}

TEST_F(PaperReadersTest, DefaultPaper) {
  WORD number = 0;
  char name[32];
  GetDefaultPaper(nullptr, &number, name, sizeof name);
  EXPECT_EQ(number, 9);
  EXPECT_STREQ(name, "A4");
  // The manager is valid here, but the missing default option leads to the same A4 as a null
  // manager.
  GetDefaultPaper(M(), &number, name, sizeof name);  // no attribute
  EXPECT_EQ(number, 9);
  EXPECT_STREQ(name, "A4");
  model_.featureAttributes[{"PaperSize", "*DefaultOption:"}] = "Letter";
  GetDefaultPaper(M(), &number, name, sizeof name);
  EXPECT_EQ(number, 1);
  EXPECT_STREQ(name, "Letter");
  // "Letter" needs seven bytes with its terminator and the buffer has four.
  char tiny[4] = "xyz";
  GetDefaultPaper(M(), &number, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "xyz");  // the name does not fit and is not copied
}

TEST_F(PaperReadersTest, DimensionsAndImageableArea) {
  model_.optionAttributes[{"PaperSize", "A4", "PaperDimension"}] = "2100 2970";
  model_.optionAttributes[{"PaperSize", "A4", "ImageableArea"}] = "40 50 2060 2920";
  LONG w = 0, h = 0;
  ASSERT_TRUE(GetPaperDimensionOf(M(), &w, &h));
  EXPECT_EQ(w, 2100);
  EXPECT_EQ(h, 2970);
  LONG a = 0, b = 0, c = 0, d = 0;
  ASSERT_TRUE(GetImageableAreaOf(M(), &a, &b, &c, &d));
  // The four expected values are all different, so a mix-up in the order of the outputs cannot
  // pass.
  EXPECT_EQ(a, 2920);
  EXPECT_EQ(b, 40);
  EXPECT_EQ(c, 2060);
  EXPECT_EQ(d, 50);
  EXPECT_FALSE(GetImageableAreaOf(M(), &a, &b, &c, nullptr));
  // The output paper falls back to the same-named input paper.
  model_.settings["OutputPaperSize"] = "A4";
  ASSERT_TRUE(GetOutputPaperDimensionOf(M(), &w, &h));
  EXPECT_EQ(w, 2100);
  // Once the output feature has a dimension of its own, it wins over the 2100 by 2970 of the input
  // paper.
  model_.optionAttributes[{"OutputPaperSize", "A4", "PaperDimension"}] = "1000 2000";
  ASSERT_TRUE(GetOutputPaperDimensionOf(M(), &w, &h));
  EXPECT_EQ(h, 2000);
}

}  // namespace
}  // namespace Rk
