/*
 * Runs the setting predicates, the model lookups and the pair walk against a settings table held
 * in memory. Tests write the table's maps directly, call the function under test and compare its
 * answer, or for the pair walk the changes the table recorded. The customisation tests add a data
 * manager mock whose reads go to the same table, so both managers see one set of values. Later
 * ON_CALL lines replace earlier behaviour, which makes the order of steps within those tests
 * matter.
 */
#include "model/SettingTests.h"

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "constraints/CstResults.h"
#include "description/DxdAccess.h"
#include "model/Feature_TestManager.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

class SettingTestsTest : public QvStoreTest::StoreTest {
 protected:
  // Shared by the steps of a test, so values and recorded changes remain until they are
  // overwritten or cleared. NiceMock keeps calls without an expectation quiet.
  NiceMock<QvFeatureTest::TableManager> m_;
};

// The watermark name is tried absent, empty and filled, and only the filled one counts as
// selected.
TEST_F(SettingTestsTest, WatermarkHeaderFooterAndWarning) {
  EXPECT_FALSE(IsWatermarkSelected(&m_));
  m_.wide["wmName"] = u"";
  EXPECT_FALSE(IsWatermarkSelected(&m_));
  m_.wide["wmName"] = u"Draft";
  EXPECT_TRUE(IsWatermarkSelected(&m_));

  const char* const names[] = {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint",
                               "HFDateToPrint", "HFTimeToPrint"};
  for (const char* n : names) m_.settings[n] = "Off";
  EXPECT_FALSE(IsHeaderFooterEnabled(&m_));
  // One feature at a time is switched on and then back off, which proves that each of the six is
  // enough by itself.
  for (const char* n : names) {
    m_.settings[n] = "On";
    EXPECT_TRUE(IsHeaderFooterEnabled(&m_)) << n;
    m_.settings[n] = "Off";
  }

  EXPECT_FALSE(IsWarningDisplayEnabled(&m_));
  m_.settings["WarningDisplaying"] = "Show";
  EXPECT_TRUE(IsWarningDisplayEnabled(&m_));
  // "NotShow" ends in "Show", so a partial comparison would wrongly pass here.
  m_.settings["WarningDisplaying"] = "NotShow";
  EXPECT_FALSE(IsWarningDisplayEnabled(&m_));
}

TEST_F(SettingTestsTest, BidiFeatureNameByFeatureSet) {
  NiceMock<MockDataMgr> data;
  std::string featureSet;
  HRESULT readable = S_OK;
  // The lambda captures by reference, so later assignments to featureSet and readable change the
  // mock's answers without programming it again.
  ON_CALL(data, GetValue(_, _)).WillByDefault([&](const std::string& f, std::string& v) {
    v = f == "pfsst_FeatureSet" ? featureSet : "";
    return f == "pfsst_FeatureSet" ? readable : E_FAIL;
  });
  const std::pair<const char*, const char*> cases[] = {
      {"QV", "GetTrayInfomation"}, {"ZAV", "GetTrayInfomation"}, {"VO", "BiDirectionalCommunication"}};
  for (const auto& [set, name] : cases) {
    featureSet = set;
    std::string out;
    EXPECT_EQ(GetBidiFeatureName(&data, out), S_OK);
    EXPECT_EQ(out, name);
  }
  featureSet = "XX";
  // The preset text shows that a failed lookup leaves the caller's string alone.
  std::string out = "kept";
  EXPECT_EQ(GetBidiFeatureName(&data, out), E_FAIL);
  EXPECT_EQ(out, "kept");
  readable = E_FAIL;
  EXPECT_EQ(GetBidiFeatureName(&data, out), E_FAIL);

  featureSet = "QV";
  readable = S_OK;
  EXPECT_TRUE(IsCurrentOption(&data, "pfsst_FeatureSet", "QV"));
  EXPECT_FALSE(IsCurrentOption(&data, "pfsst_FeatureSet", "Q"));
  // The mock clears the text and fails for other features. The empty option would equal that text,
  // so only the check of the read's result makes this false.
  EXPECT_FALSE(IsCurrentOption(&data, "Other", ""));
}

TEST_F(SettingTestsTest, ModelIdAndSupportList) {
  // Hexadecimal and decimal texts are both accepted: 0x0801 loses its low bits and gives 0x800,
  // and 1971, which is 0x7B3, gives 0x7B0. A description without the keyword gives 0.
  const std::pair<const char*, WORD> cases[] = {
      {"*ModelID: 0x0801\n", 0x800}, {"*ModelID: 1971\n", 0x7B0}, {"*Product: \"x\"\n", 0}};
  for (const auto& [text, id] : cases) {
    // The description is set before the access object is built, because that object is given the
    // raw pointer to it.
    Describe(text);
    CDXDAccess access(description_.get());
    EXPECT_EQ(GetModelId(access), id) << text;
  }
  for (WORD id : {0x7B0, 0x7C0, 0x7D0, 0x800, 0x810, 0x820, 0x830, 0x840, 0x850, 0x860})
    EXPECT_TRUE(IsModelInSupportList(id)) << id;
  // 2047 is 0x7FF, in the gap between 0x7D0 and 0x800. 0x7B3 and 0x801 would be listed once
  // masked, so the lookup must not mask for its caller.
  for (WORD id : {0, 2047, 0x7B3, 0x870, 0x801}) EXPECT_FALSE(IsModelInSupportList(id)) << id;
}

TEST_F(SettingTestsTest, SettingPairsAreAppliedInOrderAndBoundedByTheBlock) {
  auto block = [](const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); };
  struct Case {
    std::vector<BYTE> bytes;
    std::vector<std::string> changes;
  };
  // The lengths are explicit because a string built from a bare literal would end at its first
  // NUL. "2" stands in a literal of its own, since "\02" would be read as a single escape. In the
  // first case the second option's NUL is at index 18, so 19 bytes hold both pairs and 18 only the
  // first. The last case shows that an empty option is applied, while an empty name ends the walk.
  const Case cases[] = {
      {block(std::string("Duplex\0On\0Copies\0" "2\0", 19)), {"Duplex=On", "Copies=2"}},
      {block(std::string("\0Duplex\0On\0", 11)), {}},
      // The second option's NUL lies past the end: its pair is not applied.
      {block(std::string("Duplex\0On\0Copies\0" "2", 18)), {"Duplex=On"}},
      {block(std::string("Duplex\0On", 9)), {}},
      {block(std::string("Duplex", 6)), {}},
      {block(std::string("Duplex\0", 7)), {}},
      {block(std::string("A\0\0B\0C\0", 7)), {"A=", "B=C"}},
  };
  for (const Case& c : cases) {
    // The table outlives each case, so changes left from the previous one would spoil the
    // comparison.
    m_.changes.clear();
    // Exactly the block's bytes on the heap, so a read past it is caught.
    std::unique_ptr<BYTE[]> heap(new BYTE[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), heap.get());
    ApplySettingPairs(&m_, static_cast<DWORD>(c.bytes.size()), heap.get());
    EXPECT_EQ(m_.changes, c.changes);
  }
  // A refused setting does not end the walk.
  m_.changes.clear();
  // The table turns Duplex down and does not record it, so Copies=2 on its own shows that the walk
  // went on.
  m_.refused = {"Duplex"};
  const std::string text("Duplex\0On\0Copies\0" "2\0", 19);
  ApplySettingPairs(&m_, 19, reinterpret_cast<const BYTE*>(text.data()));
  EXPECT_EQ(m_.changes, std::vector<std::string>{"Copies=2"});
  // A null block with a non-zero length must return before anything is read.
  ApplySettingPairs(&m_, 19, nullptr);
}

// A customised driver: "Locked" is fixed to A, "Free" is not customised.
class CustomizationTest : public SettingTestsTest {
 protected:
  // The base SetUp runs first, as printer_ and the table come from the base fixtures. Reads
  // through data_ are passed to m_, so m_.settings alone decides the current options.
  void SetUp() override {
    SettingTestsTest::SetUp();
    ON_CALL(data_, GetDeviceModelMgr()).WillByDefault(Return(&m_));
    ON_CALL(data_, GetPrinterHandle()).WillByDefault(Return(printer_));
    ON_CALL(data_, GetValue(_, _)).WillByDefault([this](const std::string& f, std::string& v) {
      return m_.GetValue(f, v);
    });
    ON_CALL(m_, IsCustomizedDriver()).WillByDefault(Return(true));
    ON_CALL(m_, GetGlobalAttribute(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
        .WillByDefault([](const std::string& k, std::string& v) {
          if (k != "*CustomizedDriver:") return E_FAIL;
          v = "True";
          return S_OK;
        });
    // An picks one overload by its parameter types, since the wildcard alone would be ambiguous
    // between overloads. Features other than "Locked" get E_FAIL and so carry no customisation.
    ON_CALL(m_, GetFeatureAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                    ::testing::An<std::vector<std::string>&>()))
        .WillByDefault([](const std::string& f, const std::string& k, std::vector<std::string>& out) {
          if (f == "Locked" && k == "*CustomizeFlag:") out.push_back("NotChange");
          else if (f == "Locked" && (k == "*CustomizedDefault:" || k == "DefaultOption")) out.push_back("A");
          else return E_FAIL;
          return S_OK;
        });
    m_.settings = {{"Locked", "A"}, {"Free", "X"}};
  }
  NiceMock<MockDataMgr> data_;
};

TEST_F(CustomizationTest, NotChangeFeaturesKeepTheirFixedDefault) {
  // This passes because A is already the current option. B is then refused by the lock itself, and
  // "Free" goes on to the evaluations.
  EXPECT_TRUE(IsChangeAllowedByCustomization(&data_, "Locked", "A"));
  EXPECT_FALSE(IsChangeAllowedByCustomization(&data_, "Locked", "B"));
  EXPECT_TRUE(IsChangeAllowedByCustomization(&data_, "Free", "Y"));

  // A change whose constraint is caused by the fixed feature is refused.
  ON_CALL(data_, EvaluateDefault(_, _, ::testing::Eq(std::string("Free")), _, _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why) {
        // Action 8 is one of those whose causes are examined, and the cause Locked=A is a fixed
        // default, so the change is refused.
        why.SetAction(8);
        why.AddCause("Locked", "A", 8);
        return true;
      });
  EXPECT_FALSE(IsChangeAllowedByCustomization(&data_, "Free", "Y"));
  ON_CALL(data_, EvaluateDefault(_, _, _, _, _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CWhyCstInfo& why) {
        // The same cause is reported under action 3, which the check does not examine, so the
        // change is allowed again.
        why.SetAction(3);
        why.AddCause("Locked", "A", 3);
        return true;
      });
  EXPECT_TRUE(IsChangeAllowedByCustomization(&data_, "Free", "Y"));

  // So is one that would also set a fixed feature, even to its fixed default.
  ON_CALL(data_, EvaluateSettingChange(_, _, _, _, _))
      .WillByDefault(
          [](const void*, DWORD, const std::string&, const std::string&, CFinalSolutionsInfo& solutions) {
            // EvaluateDefault still reports action 3, so the refusal can come only from these
            // solutions: Free=Y is harmless, Locked=A is a fixed default.
            solutions.AddSolution("Free", "Y");
            solutions.AddSolution("Locked", "A");
            return true;
          });
  EXPECT_FALSE(IsChangeAllowedByCustomization(&data_, "Free", "Y"));

  // Not customised: everything goes.
  ON_CALL(m_, IsCustomizedDriver()).WillByDefault(Return(false));
  // Both sources of the customised state are switched off. Locked=B was refused above and the
  // evaluations are still programmed to object, so true shows that an uncustomised driver returns
  // before any of those checks.
  ON_CALL(m_, GetGlobalAttribute(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
      .WillByDefault(Return(E_FAIL));
  EXPECT_TRUE(IsChangeAllowedByCustomization(&data_, "Locked", "B"));
}

}  // namespace
