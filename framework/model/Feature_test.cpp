/*
 * Tests what features have in common: customised defaults, option lists filtered by macros,
 * translation to and from core options, and the system features for operating system, processor
 * and plug-in kind. The fixture compiles one description, and Build fills the container with a
 * core, a public and a plug-in model. Features made over that container and a mock manager keep
 * their value in the plug-in model or, when mapped, in the core, so tests look at both behind the
 * feature's back. A test that brings its own description has to do so before Build.
 */
#include "model/Feature.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/DeviceModelContainer.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/modules.h"
#include "stand/printcore.h"
#include "stand/sysinfo.h"
#include "storage/Scrambler.h"
#include "storage/StoreTestSupport.h"

namespace Feature_test {
namespace {

using namespace Qvpf;
using ::testing::NiceMock;
using ::testing::Return;

// The display text "Page Size" differs from the keyword PageSize, so a test can tell which of the
// two a feature answers.
const char* const kPpd =
    "*PPD-Adobe: \"4.3\"\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: Letter\n"
    "*PageSize Letter/Letter: \"\"\n*PageSize A4/A4: \"\"\n*PageSize A5/A5: \"\"\n*CloseUI: *PageSize\n"
    "*OpenUI *Stapling/Staple: PickOne\n*DefaultStapling: Off\n"
    "*Stapling Off/Off: \"\"\n*Stapling On/On: \"\"\n*CloseUI: *Stapling\n";

// Resolution merely plays the part that Stapling has in the PPD: a core feature with two options,
// R600 for Off and R1200 for On.
const char* const kGpd =
    "*GPDFileVersion: \"1.0\"\n"
    "*Feature: Resolution\n{\n *Name: \"Resolution\"\n *DefaultOption: R600\n"
    " *Option: R600 { *Name: \"600 dpi\" }\n *Option: R1200 { *Name: \"1200 dpi\" }\n}\n";

// Every feature lives in the memory store.
std::string Description() {
  // Fixed and Secret have a customised default that differs from the factory one, and Custom has
  // the flag without a value. Staple maps Yes and Also to one core option, and Never to one the
  // core lacks. Mirror has a mapping but no options, and Lonely has no name, mapping or default.
  // The macro's Z is not an option of Custom, so it must drop out.
  return "*Feature: Fixed\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *CustomizeFlag: NotChange\n"
         "  *CustomizedDefault: B\n  *DefaultOption: A\n  *Option: A\n  *Option: B\n  *Option: C\n}\n"
         "*Feature: Custom\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *CustomizeFlag: DefaultOption\n"
         "  *DefaultOption: B\n  *Option: A\n  *Option: B\n}\n"
         "*Feature: Secret\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *CustomizeFlag: DefaultOption\n  *Security: Encrypt\n"
         "  *CustomizedDefault: \"" +
         ScramblePassword("Hidden") +
         "\"\n  *DefaultOption: Open\n  *Option: Open\n  *Option: Hidden\n}\n"
         "*Feature: Plain\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Name: \"Plain\"\n  *DefaultOption: B\n"
         "  *Option: A\n  *Option: B\n  *Option: C\n}\n"
         "*Feature: Staple\n{\n  *OEMDataType: PRINTERDATA\n  *InputType: PickOne\n  *PPDKeywordMap: Stapling\n  *GPDKeywordMap: Resolution\n"
         "  *DefaultOption: No\n"
         "  *Option: No\n  {\n    *PPDKeywordMap: Off\n    *GPDKeywordMap: R600\n  }\n"
         "  *Option: Yes\n  {\n    *PPDKeywordMap: On\n    *GPDKeywordMap: R1200\n  }\n"
         "  *Option: Also\n  {\n    *PPDKeywordMap: On\n    *GPDKeywordMap: R1200\n  }\n"
         "  *Option: Never\n  {\n    *PPDKeywordMap: Folded\n  }\n}\n"
         "*Feature: Mirror\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *PPDKeywordMap: PageSize\n}\n"
         "*Feature: Lonely\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Option: X\n}\n"
         "*ConstraintMacro: CM_Custom\n{\n  *Return: LIST(B, Z)\n}\n";
}

// Keeps a core of each kind ready, so that one test can run the same checks under both by calling
// Build again.
class FeatureTest : public QvStoreTest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Describe(Description().c_str());
    std::string error;
    ps_ = Stand::PrintCore::FromText(Stand::CoreKind::PostScript, kPpd, &error);
    uni_ = Stand::PrintCore::FromText(Stand::CoreKind::HostBased, kGpd, &error);
    ASSERT_TRUE(ps_ && uni_) << error;
    ON_CALL(manager_, GetDeviceDescription()).WillByDefault(Return(description_.get()));
    ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(Return(false));
  }
  // May be called repeatedly: the old models are cleared first. Features made earlier still point
  // at this container, so tests make new ones after each call.
  void Build(bool hostBased) {
    container_.Clear();
    void* p = nullptr;
    if (hostBased) {
      ASSERT_EQ(uni_->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &p), S_OK);
      container_.CreateHostBasedModel(static_cast<IPrintCoreHelperUni*>(p));
    } else {
      ASSERT_EQ(ps_->Helper()->QueryInterface(IID_IPrintCoreHelperPS, &p), S_OK);
      container_.CreatePostScriptModel(static_cast<IPrintCoreHelperPS*>(p));
    }
    // Gives back the reference that QueryInterface added, now that the model has been created.
    // Both branches leave p set, as a failed query returns from the ASSERT.
    static_cast<IUnknown*>(p)->Release();
    container_.CreatePublicModel(&dm_);
    ASSERT_EQ(container_.CreatePlugInModel(description_.get(), nullptr, printer_), S_OK);
    // From here on the stored option is the description's default, such as A for Fixed and No for
    // Staple. Several tests start from that.
    container_.GetModel(kModelPlugIn)->LoadSettings(printer_, 0);
  }
  std::unique_ptr<CFeature_PlugIn> PlugIn(const char* name) {
    DxdNode node;
    EXPECT_EQ(description_->FindChildByValue(nullptr, &node, "*Feature:", name), S_OK) << name;
    return std::make_unique<CFeature_PlugIn>(&manager_, &container_, name, node, false);
  }
  // A failure is returned as its code in angle brackets, for example "<1>" for S_FALSE, so a
  // failed comparison shows what happened.
  std::string Current(CFeature& f) {
    PCSTR option = nullptr;
    HRESULT hr = f.GetCurrentOption(&option);
    return hr == S_OK && option ? option : "<" + std::to_string(hr) + ">";
  }
  // Asks the plug-in model directly, past the feature, because the two may differ: a fixed feature
  // answers its customised default while the model still holds another option.
  std::string Stored(const char* name) {
    PCSTR option = nullptr;
    HRESULT hr = container_.GetModel(kModelPlugIn)->GetOption(name, &option);
    return hr == S_OK && option ? option : "<fail>";
  }
  // The same for the core model; name is the core's feature name, such as Stapling, not the
  // plug-in's.
  std::string Core(const char* name) {
    PCSTR option = nullptr;
    HRESULT hr = container_.GetModel(kModelCore)->GetOption(name, &option);
    return hr == S_OK && option ? option : "<fail>";
  }
  // The two outputs are written only on success, so after a failure they keep what the caller had
  // in them.
  std::string Attribute(CFeature& f, const char* keyword, DWORD* typeOut = nullptr, DWORD* sizeOut = nullptr) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (f.GetFeatureAttribute(keyword, &type, &value, &size) != S_OK) return "<fail>";
    if (typeOut) *typeOut = type;
    if (sizeOut) *sizeOut = size;
    // Type 6 holds UTF-16 text. It is converted, so that tests can compare every attribute as
    // narrow text.
    if (type == 6) return WideToUtf8(reinterpret_cast<const WCHAR*>(value));
    return reinterpret_cast<const char*>(value);
  }
  std::vector<std::string> Options(CFeature& f, DWORD flags = 0) {
    PCSTR* list = nullptr;
    DWORD count = 0;
    std::vector<std::string> out;
    // A failed call gives a list with one marker entry, which cannot be mistaken for an empty
    // list.
    if (f.GetOptionList(&list, &count, flags) != S_OK) return {"<fail>"};
    for (DWORD i = 0; i < count; ++i) out.push_back(list[i]);
    return out;
  }

  NiceMock<MockDeviceModelMgr> manager_;
  CDeviceModelContainer container_;
  // The public model works on this structure through the pointer passed in Build, so tests can
  // read and set its fields directly.
  DEVMODEW dm_{};
  std::unique_ptr<Stand::PrintCore> ps_, uni_;
};

TEST_F(FeatureTest, NotChangeFixesTheCustomizedDefault) {
  ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(Return(true));
  Build(false);
  auto f = PlugIn("Fixed");
  EXPECT_EQ(Stored("Fixed"), "A");
  // The fixed value is answered without being written: the model still holds the factory default
  // A.
  EXPECT_EQ(Current(*f), "B");
  // Starts at 7, so the 0 expected further down must have been written by one of the calls.
  DWORD result = 7;
  // Another option is declined with S_FALSE, which is a success code. A caller that checks only
  // for failure will not notice that nothing was stored.
  EXPECT_EQ(f->SetCurrentOption("C", &result), S_FALSE);
  EXPECT_EQ(Stored("Fixed"), "A");
  PRINT_FEATURE_OPTION other{"Fixed", "A"};
  EXPECT_EQ(f->SetOptionsInDevmode(nullptr, 0, FALSE, &other, 1, nullptr, &result), S_FALSE);
  EXPECT_EQ(Stored("Fixed"), "A");
  // The fixed value itself is accepted, and only now reaches the store.
  EXPECT_EQ(f->SetCurrentOption("B", &result), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Stored("Fixed"), "B");
  BYTE data[2] = {1, 2};
  // Binary data gets a plain failure instead of the S_FALSE that the text calls give.
  EXPECT_EQ(f->SetCurrentOptionData(data, 2), E_FAIL);

  DWORD type = 0, size = 0;
  EXPECT_EQ(Attribute(*f, "DefaultOption", &type, &size), "B");
  // The size counts the ending zero, so "B" takes 2 bytes.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(Attribute(*f, "*FactoryDefault:"), "A");
  EXPECT_EQ(Attribute(*f, "*CustomizeFlag:"), "NotChange");
}

// A scrambled customised default is read with the key of the driver's .cfg.
TEST_F(FeatureTest, ScrambledCustomizedDefaultsUseThePrintersKey) {
  UseScrambleKey("0F1E2D3C");
  // The same four bytes as the hex text above, so the default is scrambled with the key that the
  // reader will find.
  const ScrambleKey key{{0x0F, 0x1E, 0x2D, 0x3C}};
  Describe(("*Feature: Secret\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *CustomizeFlag: DefaultOption\n"
            "  *Security: Encrypt\n  *CustomizedDefault: \"" +
            ScramblePassword("Hidden", key) + "\"\n  *DefaultOption: Open\n  *Option: Open\n  *Option: Hidden\n}\n")
               .c_str());
  // Return keeps the pointer it was given in SetUp, so the manager has to be told again after a
  // second Describe.
  ON_CALL(manager_, GetDeviceDescription()).WillByDefault(Return(description_.get()));
  ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(Return(true));
  ON_CALL(manager_, GetPrinter()).WillByDefault(Return(printer_));
  Build(false);
  EXPECT_EQ(Attribute(*PlugIn("Secret"), "DefaultOption"), "Hidden");
}

TEST_F(FeatureTest, CustomizedDefaults) {
  ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(Return(true));
  Build(false);
  // "DefaultOption" without "*CustomizedDefault:": the uncustomised default.
  auto custom = PlugIn("Custom");
  EXPECT_EQ(custom->GetCustomizeInfo().customizedDefault, "B");
  EXPECT_EQ(Attribute(*custom, "DefaultOption"), "B");
  EXPECT_EQ(Attribute(*custom, "*FactoryDefault:"), "B");
  // Not fixed: any option may be chosen.
  DWORD result = 0;
  EXPECT_EQ(custom->SetCurrentOption("A", &result), S_OK);
  EXPECT_EQ(Current(*custom), "A");

  auto secret = PlugIn("Secret");
  // The description holds this default scrambled; the attribute gives it in clear, while the
  // factory default was never scrambled.
  EXPECT_EQ(Attribute(*secret, "DefaultOption"), "Hidden");
  EXPECT_EQ(Attribute(*secret, "*FactoryDefault:"), "Open");

  // A driver that is not customised customises no feature, whatever the
  // description says.
  ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(Return(false));
  // The same feature as in the NotChange test, where the default was B and setting C was declined.
  auto notCustomized = PlugIn("Fixed");
  EXPECT_EQ(Attribute(*notCustomized, "DefaultOption"), "A");
  DWORD result2 = 0;
  EXPECT_EQ(notCustomized->SetCurrentOption("C", &result2), S_OK);
  auto plain = PlugIn("Plain");
  DWORD type = 0, size = 0;
  EXPECT_EQ(Attribute(*plain, "*CustomizeFlag:", &type, &size), "None");
  EXPECT_EQ(type, 5u);
  // "None" and its ending zero make 5 bytes; that the type is 5 as well is a coincidence.
  EXPECT_EQ(size, 5u);
  // Plain has no customised default in the description, so its normal default B is answered.
  EXPECT_EQ(Attribute(*plain, "*CustomizedDefault:"), "B");
  // Attribute reads the value as text, so an empty result says that the call succeeded and that
  // the first byte is zero.
  EXPECT_EQ(Attribute(*plain, "NeedOptionUpdate", &type, &size), std::string());
  EXPECT_EQ(type, 1u);
}

TEST_F(FeatureTest, OptionMacroFiltersTheList) {
  Build(false);
  std::vector<std::string> asked;
  // Replaces the macro engine for this test, recording each macro asked for. The name is the
  // feature's with @CM_ in front, as the check on asked shows.
  SetMacroEvaluator([&](CDeviceDescription_PlugIn* d, IDeviceModelMgr* m, const std::string& macro,
                        const std::string& context, std::vector<std::string>& out) {
    asked.push_back(macro);
    EXPECT_EQ(d, description_.get());
    EXPECT_EQ(m, &manager_);
    EXPECT_EQ(context, "");
    // False says there is no answer for this macro, and the list then stays unfiltered. That is
    // why Lonely keeps its X.
    if (macro != "@CM_Plain") return false;
    out = {"C", "Z", "A"};
    return true;
  });
  auto plain = PlugIn("Plain");
  auto lonely = PlugIn("Lonely");
  // The description's order wins over the macro's: A, B, C filtered by C, Z, A gives A, C. Z drops
  // out because Plain has no such option.
  EXPECT_EQ(Options(*plain, 0x01), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Options(*lonely), (std::vector<std::string>{"X"}));
  // Filled once: a second call, whatever its mask, asks nothing.
  EXPECT_EQ(Options(*plain, 0x1F), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"@CM_Plain", "@CM_Lonely"}));

  std::vector<std::string> given{"B", "C", "A", "B"};
  ASSERT_EQ(plain->FilterOptionsByMacro("Plain", given), S_OK);
  // Here the order of the given list is kept: from B, C, A, B both entries of B go, and C stays
  // before A.
  EXPECT_EQ(given, (std::vector<std::string>{"C", "A"}));
  given = {"B"};
  // The evaluator has no answer for Other, so the list is left as it is and the call still
  // succeeds.
  ASSERT_EQ(plain->FilterOptionsByMacro("Other", given), S_OK);
  EXPECT_EQ(given, (std::vector<std::string>{"B"}));
}

TEST_F(FeatureTest, TheEngineEvaluatesTheDescriptionsMacro) {
  Build(false);
  auto custom = PlugIn("Custom");
  auto plain = PlugIn("Plain");
  // No evaluator is set in this test, so the description's own macro runs: LIST(B, Z) cuts A, B
  // down to B. Plain has no macro and keeps all three.
  EXPECT_EQ(Options(*custom), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Options(*plain), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(FeatureTest, MappedFeatureTranslatesBothWays) {
  for (bool hostBased : {false, true}) {
    SCOPED_TRACE(hostBased);
    Build(hostBased);
    auto staple = PlugIn("Staple");
    const char* core = hostBased ? "Resolution" : "Stapling";
    // Asserted, since the checks below ask the core under this very name.
    ASSERT_EQ(staple->GetCoreFeatureName(), core);
    DWORD result = 0;
    ASSERT_EQ(staple->SetCurrentOption("Yes", &result), S_OK);
    EXPECT_EQ(Core(core), hostBased ? "R1200" : "On");
    EXPECT_EQ(Stored("Staple"), "No");  // the core holds the value
    PRINT_FEATURE_OPTION pair{"Staple", "No"};
    // Changes the core past the feature. The next read must translate the new value back to No, so
    // the feature may not answer from a copy of the Yes it set before.
    ASSERT_EQ(container_.GetModel(kModelCore)->SetOption({core, hostBased ? "R600" : "Off"}, nullptr), S_OK);
    EXPECT_EQ(Current(*staple), "No");
    ASSERT_EQ(staple->SetOptionsInDevmode(nullptr, 0, TRUE, &pair, 1, nullptr, &result), S_OK);
    EXPECT_EQ(Core(core), hostBased ? "R600" : "Off");
    // Only options whose mapping names a core option are offered.
    EXPECT_EQ(Options(*staple), (std::vector<std::string>{"No", "Yes", "Also"}));
    // Two options on one core option: the core's value reads back as the
    // first of them in the description, whatever their names' order.
    ASSERT_EQ(staple->SetCurrentOption("Also", &result), S_OK);
    EXPECT_EQ(Core(core), hostBased ? "R1200" : "On");
    EXPECT_EQ(Current(*staple), "Yes");
  }
}

TEST_F(FeatureTest, FailedCoreSetFallsBackOnlyUnderTheHostBasedCore) {
  for (bool hostBased : {false, true}) {
    SCOPED_TRACE(hostBased);
    Build(hostBased);
    auto staple = PlugIn("Staple");
    // From here the core refuses to set options. The fault is cleared before the checks, and no
    // ASSERT stands in between, as that would leave the test without clearing it.
    Stand::SetHelperFault(Stand::HelperCall::SetOptions, true);
    DWORD result = 0;
    HRESULT hr = staple->SetCurrentOption("Yes", &result);
    PRINT_FEATURE_OPTION pair{"Staple", "Never"};
    HRESULT hrPairs = staple->SetOptionsInDevmode(nullptr, 0, FALSE, &pair, 1, nullptr, &result);
    Stand::SetHelperFault(Stand::HelperCall::SetOptions, false);
    if (hostBased) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(hrPairs, S_OK);
      // Under the host-based core the value goes to the plug-in store instead, and Never, set
      // last, is what remains. Under the PostScript core nothing is stored and the default No
      // stays.
      EXPECT_EQ(Stored("Staple"), "Never");
    } else {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(hrPairs, E_FAIL);
      EXPECT_EQ(Stored("Staple"), "No");
    }
  }
}

TEST_F(FeatureTest, DisplayNameOfAMappedFeatureComesFromTheCore) {
  Build(false);
  auto mirror = PlugIn("Mirror");
  auto lonely = PlugIn("Lonely");
  auto plain = PlugIn("Plain");
  // Mirror has no name of its own, so the core's text for PageSize is used. Lonely has neither
  // name nor mapping and gets "unknown", while Plain answers its own name.
  EXPECT_EQ(Attribute(*mirror, "DisplayName"), "Page Size");
  EXPECT_EQ(Attribute(*lonely, "DisplayName"), "unknown");
  EXPECT_EQ(Attribute(*plain, "DisplayName"), "Plain");
  // Without options of its own it offers the core's.
  EXPECT_EQ(Options(*mirror), (std::vector<std::string>{"Letter", "A4", "A5"}));
}

TEST_F(FeatureTest, PlainFeatureAsksTheModelsInTurn) {
  Build(false);
  // A public-device-mode name without a plug-in feature: model 2 answers.
  CFeature copies(&manager_, &container_, "Copies", kModelPublic, false);
  DWORD result = 9;
  ASSERT_EQ(copies.SetCurrentOption("3", &result), S_OK);
  // The text "3" ends up as a number in the structure that Build handed to the public model, and
  // is read back as text.
  EXPECT_EQ(dm_.dmCopies, 3);
  EXPECT_EQ(Current(copies), "3");
  DWORD type = 0, size = 0;
  // The default remains 1 although the current value is now 3.
  EXPECT_EQ(Attribute(copies, "DefaultOption", &type, &size), "1");
  // The codes 0 and 11 are those of a feature without a description node; the described ones in
  // FeatureKindCodes give others.
  EXPECT_EQ(copies.GetFeatureType(), 0);
  EXPECT_EQ(copies.GetInputType(), 11);
  dm_.dmFields = DM_COPIES | DM_DUPLEX;
  // With a null device mode the fields of dm_ are asked, where the duplex bit is set and the
  // collate bit is not.
  EXPECT_TRUE(copies.IsDevmodeFieldSet(nullptr, 0, DM_DUPLEX));
  EXPECT_FALSE(copies.IsDevmodeFieldSet(nullptr, 0, DM_COLLATE));

  // A container without models: reading and setting find nobody to answer and fail, and the field
  // check answers false.
  CDeviceModelContainer empty;
  CFeature orphan(&manager_, &empty, "Copies", kModelPublic, false);
  PCSTR option = nullptr;
  EXPECT_EQ(orphan.GetCurrentOption(&option), E_FAIL);
  EXPECT_EQ(orphan.SetCurrentOption("2", &result), E_FAIL);
  EXPECT_FALSE(orphan.IsDevmodeFieldSet(nullptr, 0, DM_COPIES));
}

TEST_F(FeatureTest, FeatureKindCodes) {
  Describe(
      "*Feature: Doc\n{\n  *OEMDataType: TEMPORARY\n  *Option: A\n}\n"
      "*Feature: Prn\n{\n  *OEMDataType: TEMPORARY\n  *Featuretype: PRINTER_PROPERTY\n  *InputType: Integer\n"
      "  *Option: 1\n}\n"
      "*Feature: Txt\n{\n  *OEMDataType: TEMPORARY\n  *Featuretype: POPUP\n  *InputType: Text\n  *Option: a\n}\n"
      "*Feature: Act\n{\n  *OEMDataType: TEMPORARY\n  *Action: Open\n  *Option: A\n}\n"
      "*Feature: Odd\n{\n  *OEMDataType: TEMPORARY\n  *InputType: Slider\n  *Option: A\n}\n");
  ON_CALL(manager_, GetDeviceDescription()).WillByDefault(Return(description_.get()));
  Build(false);
  // Doc names neither type nor input and gets 1 and 6. Slider is not a known input and ends at 6
  // too, POPUP counts as type 1 like a document feature, and an action gives input 8 without any
  // input type.
  struct Row {
    const char* name;
    LONG type;
    BYTE input;
  } rows[] = {{"Doc", 1, 6}, {"Prn", 2, 2}, {"Txt", 1, 7}, {"Act", 1, 8}, {"Odd", 1, 6}};
  for (const Row& r : rows) {
    auto f = PlugIn(r.name);
    EXPECT_EQ(f->GetFeatureType(), r.type) << r.name;
    EXPECT_EQ(f->GetInputType(), r.input) << r.name;
  }
  // Made from its core name alone, without a description node, yet it reports the same codes as
  // Doc.
  CFeature_GpdPpd pageSize(&manager_, &container_, "PageSize");
  EXPECT_EQ(pageSize.GetFeatureType(), 1);
  EXPECT_EQ(pageSize.GetInputType(), 6);
  EXPECT_EQ(Current(pageSize), "Letter");
}

// ---- system features ----

TEST_F(FeatureTest, OSTypeFollowsTheVersion) {
  Build(false);
  // One object serves all rows, so the version has to be asked for on each read and not kept from
  // the first.
  CFeature_OSType os(&manager_, &container_);
  struct Row {
    DWORD major, minor;
    const char* option;
  } rows[] = {{5, 0, "Windows2000"}, {5, 1, "WindowsXP"}, {5, 2, "Windows2003"},
              {6, 1, "WindowsVista"}, {6, 3, "WindowsVista"},
              // A program without a compatibility manifest is told 6.2.
              {10, 0, "WindowsVista"}};
  for (const Row& r : rows) {
    Stand::OsVersion v;
    v.major = r.major;
    v.minor = r.minor;
    ASSERT_TRUE(Stand::SetOsVersion(v));
    EXPECT_EQ(Current(os), r.option) << r.major << "." << r.minor;
  }
  // The list does not depend on the version set last: Windows10OrLater is offered although no row
  // above answers it.
  EXPECT_EQ(Options(os), (std::vector<std::string>{"Windows2000", "WindowsXP", "Windows2003", "WindowsVista",
                                                   "Windows10OrLater"}));
}

TEST_F(FeatureTest, CPUTypeComesFromTheNativeInformation) {
  Build(false);
  CFeature_CPUType cpu(&manager_, &container_);
  // The feature looks the function up in kernel32 by name, so the test provides a module entry
  // that it can hide afterwards.
  Stand::RegisterPseudoModule(u"kernel32", {{"GetNativeSystemInfo", Stand::ExportOf(&GetNativeSystemInfo), 0}});
  EXPECT_EQ(Current(cpu), "AMD64");
  // Only without the native entry point does a 32-bit process see its own view.
  Stand::SetExportHidden(u"kernel32", "GetNativeSystemInfo", true);
  EXPECT_EQ(Current(cpu), sizeof(void*) == 4 ? "Intelx86" : "AMD64");
  Stand::SetExportHidden(u"kernel32", "GetNativeSystemInfo", false);
  // If the activation context cannot be entered, the read fails as a whole and does not fall back
  // to a guess.
  Stand::SetActCtxActivationFails(ERROR_SXS_EARLY_DEACTIVATION);
  PCSTR option = nullptr;
  EXPECT_EQ(cpu.GetCurrentOption(&option), E_FAIL);
  Stand::SetActCtxActivationFails(0);
  EXPECT_EQ(Options(cpu), (std::vector<std::string>{"Intelx86", "AMD64"}));
}

TEST_F(FeatureTest, PluginTypeIsReadOnly) {
  // Answers UniDrv to any macro. The list below still has both entries, so the macro filter does
  // not apply to this feature.
  SetMacroEvaluator([](CDeviceDescription_PlugIn*, IDeviceModelMgr*, const std::string&, const std::string&,
                       std::vector<std::string>& out) {
    out = {"UniDrv"};
    return true;
  });
  for (bool hostBased : {false, true}) {
    Build(hostBased);
    CFeature_PluginType plugin(&manager_, &container_);
    EXPECT_EQ(Current(plugin), hostBased ? "UniDrv" : "PScript");
    EXPECT_EQ(Options(plugin), (std::vector<std::string>{"PScript", "UniDrv"}));
    DWORD result = 0;
    // Fails even under the host-based core, where UniDrv is already the current value. A fixed
    // feature, by contrast, accepts its own value.
    EXPECT_EQ(plugin.SetCurrentOption("UniDrv", &result), E_FAIL);
    PRINT_FEATURE_OPTION pair{"PluginType", "UniDrv"};
    EXPECT_EQ(plugin.SetOptionsInDevmode(nullptr, 0, FALSE, &pair, 1, nullptr, &result), E_FAIL);
    BYTE data = 0;
    EXPECT_EQ(plugin.SetCurrentOptionData(&data, 1), E_FAIL);
    DWORD type = 0, size = 0;
    EXPECT_EQ(Attribute(plugin, "*CustomizeFlag:", &type, &size), "None");
    EXPECT_EQ(type, 5u);
    // There is no description node to take a name from, so this attribute fails, while the
    // customise flag still has the answer None.
    EXPECT_EQ(Attribute(plugin, "DisplayName"), "<fail>");
  }
}

}  // namespace

}  // namespace Feature_test
