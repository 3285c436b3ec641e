/*
 * Checks which adapters a manager ends up with for a given language, model and description. Make
 * writes a description, fixes the answer for "*ModelID:" and loads the settings; the tests then
 * count the adapters or ask which class serves an id. Several ids are listed by more than one
 * adapter, so the class that answers shows whether the registration order held. The fixture keeps
 * every manager it made until the test ends.
 */
#include "devdata/DdmCatalogue.h"

#include <memory>
#include <string>
#include <vector>

#include "devdata/DdmAdapter_SimpleMap.h"
#include "devdata/DdmAdpt_OutputPaper.h"
#include "devdata/DdmAdpt_RequisiteFeatures.h"
#include "devdata/DdmAdpt_Tray.h"
#include "devdata/DdmTestModel.h"

namespace Qvpf::DdmTest {
namespace {

// Pairs with the item numbers below by index, so "PaperSize" belongs to item 8; a change to one
// array needs the same change in the other.
const char* const kRequisiteFeatures[] = {"ImageQuality", "PrintAsGray", "OutputColor",
                                          "PaperSize",    "Margins",     "BarcodeMode"};
const WORD kRequisiteItems[] = {271, 1318, 270, 8, 383, 1355};

class CatalogueTest : public Stand::MachineTest {
 protected:
  // A manager whose adapters are registered for this "PDLKind" and
  // "*ModelID:"; `unmapped` names the requisite features without "*DdmMap:".
  TestManager& Make(const std::string& pdl, const std::vector<std::string>& unmapped, const char* modelId = "0x7E0",
                    const std::string& extra = "") {
    // The vector holds pointers, so references returned earlier stay valid when a later call makes
    // it grow.
    managers_.push_back(std::make_unique<TestManager>());
    TestManager& m = *managers_.back();
    std::string text = Feature("PDLKind", "*Option: " + pdl + "\n*DefaultOption: " + pdl + "\n") + extra;
    for (size_t i = 0; i < std::size(kRequisiteFeatures); ++i) {
      const std::string f = kRequisiteFeatures[i];
      const bool mapped = std::find(unmapped.begin(), unmapped.end(), f) == unmapped.end();
      text += Feature(f, (mapped ? "*DdmMap: " + std::to_string(kRequisiteItems[i]) + "\n" : std::string()) +
                             "*Option: X\n{\n*DdmMap: 1\n}\n");
    }
    m.Describe(text);
    const std::string id = modelId;
    // The lambda outlives this call, so it captures its own copy of the model id.
    ON_CALL(m, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([id](const std::string& k, std::string& v) -> HRESULT {
          if (k != "*ModelID:") return E_FAIL;
          v = id;
          return S_OK;
        }));
    // Comes last, when the language and the model can already be read.
    m.LoadSettings(nullptr, 2, false);
    return m;
  }

  template <class Adapter>
  static bool ServedBy(TestManager& m, WORD id) {
    // A cast of a null pointer gives null, so an id without an adapter counts as not served.
    return dynamic_cast<Adapter*>(m.FindAdapter(id)) != nullptr;
  }

 private:
  std::vector<std::unique_ptr<TestManager>> managers_;
};

TEST_F(CatalogueTest, AdaptersByPageDescriptionLanguage) {
  const std::vector<std::string> none, paper = {"PaperSize"};
  struct Case {
    const char* pdl;
    const std::vector<std::string>* unmapped;
    size_t adapters;  // 44 on every manager, then the groups of the language
  } cases[] = {
      {"PS", &paper, 44 + 4},      // separators and margins, PostScript output paper and negative image
      {"PCL", &none, 44 + 10 + 2}, // every language but PostScript, separators and margins
      {"PCL", &paper, 44 + 10 + 2 + 1},
      {"TZGL", &paper, 44 + 10 + 2 + 1},
      {"KTW", &none, 44 + 10 + 1},  // ICM mode
      {"KTW", &paper, 44 + 10 + 1 + 1},
      {"Other", &paper, 44 + 10 + 1},
  };
  for (const Case& c : cases) {
    TestManager& m = Make(c.pdl, *c.unmapped);
    EXPECT_EQ(m.GetItemDispatcher().GetAdapterCount(), c.adapters) << c.pdl << " " << c.unmapped->size();
  }
}

TEST_F(CatalogueTest, PostScriptAndKtwItems) {
  // The negative image is offered by monochrome imagers only.
  TestManager& ps = Make("PS", {"PaperSize"}, "0x7E0", Feature("pfsst_ImagerType", "*Option: Mono\n*DefaultOption: Mono\n"));
  EXPECT_TRUE(ServedBy<CDdmAdpt_OutputPaperSize_PS>(ps, 262));
  for (WORD id : {273, 334, 4355, 1883, 293, 8}) EXPECT_EQ(ps.FindAdapter(id), nullptr) << id;
  for (WORD id : {441, 1313, 1291, 1292, 29215}) EXPECT_NE(ps.FindAdapter(id), nullptr) << id;

  TestManager& ktw = Make("KTW", {});
  EXPECT_NE(ktw.FindAdapter(293), nullptr);
  for (WORD id : {441, 1313, 1291, 1292, 29215}) EXPECT_EQ(ktw.FindAdapter(id), nullptr) << id;
  for (WORD id : {262, 273, 334, 4355, 1883}) EXPECT_NE(ktw.FindAdapter(id), nullptr) << id;
  EXPECT_FALSE(ServedBy<CDdmAdpt_OutputPaperSize_PS>(ktw, 262));

  // Items every manager serves.
  for (WORD id : {4357, 6145, 6314, 5889, 5948, 321, 328}) {
    EXPECT_NE(ps.FindAdapter(id), nullptr) << id;
    EXPECT_NE(ktw.FindAdapter(id), nullptr) << id;
  }
}

// Models are compared without their low bits: 0x7B5 is 1973 and counts as 1968. An unreadable id
// such as "junk" gets the ordinary adapter.
TEST_F(CatalogueTest, TrayModuleAdapterByModel) {
  struct Case {
    const char* modelId;
    bool fixed;
  } cases[] = {{"0x7B5", true}, {"1984", true}, {"0x7D0", true}, {"2144", true}, {"0x7E0", false},
               {"0x800", false}, {"junk", false}};
  for (const Case& c : cases) {
    TestManager& m = Make("PCL", {}, c.modelId);
    EXPECT_EQ(ServedBy<CDdmAdpt_TrayModuleSelect_Kisyu>(m, 4357), c.fixed) << c.modelId;
    EXPECT_EQ(ServedBy<CDdmAdpt_TrayModuleSelect>(m, 4357), !c.fixed) << c.modelId;
  }
}

// Item 262 has different built-in adapters in the two languages, and a declared item must displace
// either one.
TEST_F(CatalogueTest, DescriptionItemsComeFirst) {
  const std::string declared = Feature("MyOutput", "*DdmMap: 262\n*Option: A4\n{\n*DdmMap: 9\n}\n");
  for (const char* pdl : {"PS", "PCL"}) {
    TestManager& m = Make(pdl, {}, "0x7E0", declared);
    EXPECT_TRUE(ServedBy<CDdmAdapter_SimpleMap>(m, 262)) << pdl;
  }
}

TEST_F(CatalogueTest, RequisiteItemsOnlyForUnmappedFeatures) {
  TestManager& unmapped = Make("PCL", {"PaperSize"});
  ASSERT_TRUE(ServedBy<CDdmAdpt_RequisiteFeatures>(unmapped, 8));
  LONG value = 0;
  ASSERT_EQ(unmapped.GetItemInteger(nullptr, 0, 8, &value), S_OK);
  EXPECT_EQ(value, 9);
  for (WORD id : {271, 1318, 270, 383, 1355}) EXPECT_TRUE(ServedBy<CDdmAdapter_SimpleMap>(unmapped, id)) << id;

  TestManager& mapped = Make("PCL", {});
  EXPECT_TRUE(ServedBy<CDdmAdapter_SimpleMap>(mapped, 8));
  for (WORD id : kRequisiteItems) EXPECT_FALSE(ServedBy<CDdmAdpt_RequisiteFeatures>(mapped, id)) << id;

  TestManager& all = Make("Other", {"ImageQuality", "PrintAsGray", "OutputColor", "PaperSize", "Margins",
                                    "BarcodeMode"});
  for (WORD id : kRequisiteItems) EXPECT_TRUE(ServedBy<CDdmAdpt_RequisiteFeatures>(all, id)) << id;
}

}  // namespace
}  // namespace Qvpf::DdmTest
