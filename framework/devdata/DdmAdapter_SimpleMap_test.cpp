/*
 * Runs item calls against a small description that has a feature for each kind of item and for the
 * odd sizes. Calls enter through the test manager's item functions or through the adapter it
 * finds, and the tests then look into its settings and data maps to see what was stored. Integers
 * and texts end up in settings, fonts in data.
 */
#include "devdata/DdmAdapter_SimpleMap.h"

#include <cstring>
#include <string>
#include <vector>

#include "devdata/DdmTestModel.h"

namespace Qvpf::DdmTest {
namespace {

using ::testing::StrEq;

// Item 600 maps numbers to keywords and has one option, Plain, without a number. 601 is decimal,
// with letters after the digits of its default. 602 is text. 603 and 604 are fonts, declared at
// the exact size of a LOGFONTW and well above it. 605 is an integer item declared with 8 bytes.
// Ids 606 and 700 are left undeclared for the unknown-id checks.
const std::string kDescription =
    Feature("Stacking",
            "*DdmMap: 600\n*DefaultOption: Job\n*Option: None\n{\n*DdmMap: 0\n}\n"
            "*Option: Job\n{\n*DdmMap: 1\n}\n*Option: Set\n{\n*DdmMap: 2\n}\n*Option: Plain\n") +
    Feature("Copies", "*DdmMap: 601\n*InputType: Integer\n*DefaultOption: 12abc\n*MinValue: 1\n*MaxValue: 999\n") +
    Feature("Owner", "*DdmMap: 602\n*InputType: Text\n*DataType: STR(32)\n*DefaultOption: Ann\n") +
    Feature("HFFont", "*DdmMap: 603\n*InputType: Logfont\n*DataType: BYTE(92)\n") +
    Feature("WideFont", "*DdmMap: 604\n*InputType: Logfont\n*DataType: BYTE(200)\n") +
    Feature("Mask", "*DdmMap: 605\n*DataType: BYTE(8)\n*DefaultOption: A\n*Option: A\n{\n*DdmMap: 1\n}\n");

// Each test gets its own manager, described and loaded afresh, so settings changed by one test do
// not reach the next.
class DdmSimpleMapTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    manager.Describe(kDescription);
    manager.LoadSettings(nullptr, 2, false);
  }
  TestManager manager;
};

// The hex is little-endian: height -12 gives f4ffffff, weight 700 (0x2bc) gives bc020000. The byte
// e9 of the ANSI name becomes the unit 00e9, stored as e900. The name's 32 units take 128 digits,
// of which four letters use 16, leaving 112 zeros.
TEST_F(DdmSimpleMapTest, FontSetAsAReadsBackAsWAndIsStoredAsHex) {
  LOGFONTA a{};
  a.lfHeight = -12;
  a.lfWeight = 700;
  a.lfItalic = 1;
  a.lfCharSet = 0x80;
  a.lfPitchAndFamily = 0x22;
  std::strcpy(a.lfFaceName, "Caf\xe9");
  ASSERT_EQ(manager.SetItemFontA(603, a), S_OK);
  // The LOGFONTW, 92 bytes, two lowercase digits a byte.
  EXPECT_EQ(manager.data["HFFont"],
            "f4ffffff000000000000000000000000bc020000"  // height, width, escapement, orientation, weight
            "01000080"                                  // italic, underline, strike-out, character set
            "00000022"                                  // precisions, quality, pitch and family
            "430061006600e900" +
                std::string(112, '0'));  // face name, 32 characters

  LOGFONTW w{};
  ASSERT_EQ(manager.GetItemFontW(603, &w), S_OK);
  EXPECT_EQ(w.lfHeight, -12);
  EXPECT_EQ(w.lfWeight, 700);
  EXPECT_EQ(w.lfCharSet, 0x80);
  EXPECT_EQ(std::u16string(w.lfFaceName), u"Caf\u00e9");

  LOGFONTA back{};
  ASSERT_EQ(manager.GetItemFontA(603, &back), S_OK);
  // A whole-structure compare works because LOGFONTA has no padding (20 + 8 + 32 = 60 bytes) and
  // the unused tail of the name is zero on both sides.
  EXPECT_EQ(std::memcmp(&back, &a, sizeof(a)), 0);
}

TEST_F(DdmSimpleMapTest, FontItemsOnly) {
  LOGFONTW w{};
  w.lfHeight = 5;
  // Never more than the structure, whatever the description declares.
  ASSERT_EQ(manager.SetItemFontW(604, w), S_OK);
  // The declared 200 bytes are cut to 92, at two digits each.
  EXPECT_EQ(manager.data["WideFont"].size(), 184u);
  LOGFONTW out{};
  EXPECT_EQ(manager.GetItemFontW(602, &out), E_FAIL);
  EXPECT_EQ(manager.SetItemFontW(601, w), E_FAIL);
  EXPECT_EQ(manager.GetItemFontW(603, &out), E_FAIL);  // nothing stored yet
  LOGFONTA a{};
  EXPECT_EQ(manager.GetItemFontA(603, &a), E_FAIL);
  // Uses count, since operator[] would create the entry it looks for.
  EXPECT_EQ(manager.data.count("Owner"), 0u);
}

TEST_F(DdmSimpleMapTest, IntegersByKind) {
  LONG value = -1;
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 600, &value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 601, &value), S_OK);
  EXPECT_EQ(value, 12);  // leading digits

  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 600, 2), S_OK);
  EXPECT_EQ(manager.settings["Stacking"], "Set");
  // No option of Stacking carries 7.
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 600, 7), E_FAIL);
  // Spelled as a subtraction because 2147483648 does not fit an int. Reading it back exercises the
  // clamp at 2^31.
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 601, -2147483647 - 1), S_OK);
  EXPECT_EQ(manager.settings["Copies"], "-2147483648");
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 601, &value), S_OK);
  EXPECT_EQ(value, -2147483647 - 1);

  manager.settings["Stacking"] = "Plain";  // an option without a number
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 600, &value), E_FAIL);
  // Without digits a decimal item reads as 0 and succeeds, unlike the mapped item above.
  manager.settings["Copies"] = "none";
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 601, &value), S_OK);
  EXPECT_EQ(value, 0);

  // A marker: the refused reads below must leave it alone.
  value = -1;
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 602, &value), E_FAIL);  // text
  EXPECT_EQ(manager.GetItemInteger(nullptr, 0, 605, &value), E_FAIL);  // wider than 4 bytes
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 602, 1), E_FAIL);
  EXPECT_EQ(manager.SetItemInteger(nullptr, 0, 603, 1), E_FAIL);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(manager.settings["Owner"], "Ann");
}

// The pointer, the size and the result must come through unchanged. 1234 is arbitrary, as the
// adapter only hands it on, and S_FALSE shows that a success code other than S_OK is kept.
TEST_F(DdmSimpleMapTest, DeviceModePassesThrough) {
  DEVMODEW devmode{};
  EXPECT_CALL(manager, SetValueInDevmode(&devmode, 1234u, StrEq("Copies"), StrEq("3"))).WillOnce(Return(S_FALSE));
  EXPECT_EQ(manager.SetItemInteger(&devmode, 1234, 601, 3), S_FALSE);
}

TEST_F(DdmSimpleMapTest, TextsAndKeywords) {
  // One adapter serves all declared ids, so the one found for 601 is also asked about 600.
  CDdmAdapter* adapter = manager.FindAdapter(601);
  ASSERT_NE(adapter, nullptr);
  std::u16string text;
  EXPECT_EQ(adapter->GetWString(nullptr, 0, 600, text), S_OK);
  EXPECT_EQ(text, u"Job");  // an integer item's keyword
  EXPECT_EQ(adapter->SetWString(nullptr, 0, 601, u"77"), S_OK);
  EXPECT_EQ(manager.settings["Copies"], "77");
  EXPECT_EQ(adapter->GetWString(nullptr, 0, 700, text), E_FAIL);

  char buffer[32];
  // Exactly the capacity of item 602; a smaller length would be refused.
  DWORD length = sizeof(buffer);
  // The length counts ANSI bytes: four here, which become five in UTF-8.
  EXPECT_EQ(manager.SetItemText(nullptr, 0, 602, "Caf\xe9", 4), S_OK);
  EXPECT_EQ(manager.settings["Owner"], "Caf\xc3\xa9");  // kept as UTF-8
  EXPECT_EQ(manager.GetItemText(nullptr, 0, 602, buffer, &length), S_OK);
  EXPECT_STREQ(buffer, "Caf\xe9");
  PCWSTR pooled = nullptr;
  EXPECT_EQ(manager.GetItemTextPointer(nullptr, 0, 602, &pooled), S_OK);
  EXPECT_EQ(std::u16string(pooled), u"Caf\u00e9");
  // The pooled read insists on a text item, although GetWString accepts integer items.
  EXPECT_EQ(manager.GetItemTextPointer(nullptr, 0, 601, &pooled), E_FAIL);
}

// A mapped item lists the numbers of its options, so Plain adds none; a decimal item lists its
// minimum and maximum. Item 605 reports 4 despite its 8 declared bytes. The undeclared 606 reports
// size 0 and leaves the type at the 77 set before the call.
TEST_F(DdmSimpleMapTest, KindsSizesAndLists) {
  struct Case {
    WORD id;
    DWORD size;
    DWORD type;
    bool listed;
    std::vector<LONG> values;
  } cases[] = {
      {600, 4, 0, true, {0, 1, 2}}, {601, 4, 0, true, {1, 999}}, {602, 32, 1, false, {}},
      {603, 60, 2, false, {}},      {605, 4, 0, true, {1}},      {606, 0, 77, false, {}},
  };
  for (const Case& c : cases) {
    DWORD type = 77;
    EXPECT_EQ(manager.GetItemKind(c.id, &type), c.size) << c.id;
    EXPECT_EQ(type, c.type) << c.id;
    EXPECT_EQ(manager.GetItemKind(c.id, nullptr), c.size) << c.id;
    std::vector<LONG> values;
    EXPECT_EQ(manager.GetItemValueList(c.id, values), c.listed) << c.id;
    EXPECT_EQ(values, c.values) << c.id;
  }
}

}  // namespace
}  // namespace Qvpf::DdmTest
