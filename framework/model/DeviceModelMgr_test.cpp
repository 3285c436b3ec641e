/*
 * Runs a CDeviceModelMgr against a host-based and a PostScript core and checks which features
 * exist, which class answers for each name, and how values are read, converted, set and saved. A
 * test writes its features as description text, gets a manager over it from Make, and may call
 * Manage for another manager over the description still held by the fixture. Both lean on shared
 * fixture state such as description_, dm_, printer_ and manager_, so whatever a manager points at
 * has to outlive it. Two tests build their own CDeviceModelMgr instead, to see it before a
 * successful Init.
 */
#include "model/DeviceModelMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <typeinfo>

#include "model/CoreKind.h"
#include "model/DeviceModelMgrTestSupport.h"
#include "model/Feature_Other.h"

namespace QvManagerTest {
namespace {

// "Staple" mirrors a core feature under both cores; "Lost" maps onto a
// feature the host-based core does not have.
const std::string kDescription =
    "*PDLKind: PCL\n"
    "*Feature: Plain\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: B\n"
    "  *Option: A\n  *Option: B\n  *Option: C\n}\n"
    "*Feature: Staple\n{\n  *OEMDataType: TEMPORARY\n  *GPDKeywordMap: Resolution\n  *PPDKeywordMap: Stapling\n"
    "  *DefaultOption: No\n  *Option: No\n  {\n    *GPDKeywordMap: R600\n    *PPDKeywordMap: Off\n  }\n"
    "  *Option: Yes\n  {\n    *GPDKeywordMap: R1200\n    *PPDKeywordMap: On\n  }\n}\n"
    "*Feature: Lost\n{\n  *OEMDataType: TEMPORARY\n  *GPDKeywordMap: Missing\n  *Option: X\n}\n"
    "*Feature: TrueTypeFont\n{\n  *OEMDataType: TEMPORARY\n  *Option: Sub\n  *Option: Download\n}\n"
    "*Feature: TTOption\n{\n  *OEMDataType: TEMPORARY\n  *Option: SubDev\n  *Option: Download\n}\n"
    "*Feature: UnitsX\n{\n  *OEMDataType: TEMPORARY\n  *Option: mm\n}\n"
    "*Feature: InputBinTray\n{\n  *OEMDataType: TEMPORARY\n  *Option: T1\n}\n";

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A failed call is recorded but does not stop the test, so the caller still compares whatever
// names came back.
std::vector<std::string> FeatureList(CDeviceModelMgr& m) {
  std::vector<std::string> names;
  EXPECT_EQ(m.GetFeatureList(names), S_OK);
  return names;
}

// The two keyword maps work separately. "Staple" maps onto Resolution for one core and Stapling
// for the other, so that core feature is missing from the list and only Orientation or PageSize is
// left at its end. "Lost" has just a GPD map, to a feature that does not exist, so it vanishes
// under the host-based core but is an ordinary feature under PostScript.
TEST_F(ManagerTest, KeywordMapsDecideWhichFeaturesExist) {
  struct Case {
    bool hostBased;
    std::vector<std::string> list;
  } cases[] = {
      // Plug-in features in description order, then the core features that no
      // plug-in feature mirrors; never a "%" name.
      {true, {"Plain", "Staple", "TrueTypeFont", "TTOption", "UnitsX", "InputBinTray", "Orientation"}},
      {false, {"Plain", "Staple", "Lost", "TrueTypeFont", "TTOption", "UnitsX", "InputBinTray", "PageSize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostBased);
    TestManager& m = Make(kDescription, c.hostBased);
    EXPECT_EQ(FeatureList(m), c.list);
    // The list, the lookup and the read have to agree: a feature dropped from the list must not be
    // reachable by name either.
    EXPECT_EQ(m.FindFeature("Lost") != nullptr, !c.hostBased);
    std::string v = "junk";
    EXPECT_EQ(m.GetValue(std::string("Lost"), v), c.hostBased ? E_FAIL : S_OK);
    // The mapped core feature answers through the plug-in name.
    EXPECT_EQ(Value("Staple"), "No");
  }
}

TEST_F(ManagerTest, EachManagerGetsTheFeaturesOfItsOwnDescription) {
  // The edit moves "Staple"'s maps onto a feature neither core has and adds a
  // feature; both texts carry the same hash, as a description and its edit in
  // place may.
  std::string edited = kDescription;
  // Each pass cuts the map after its colon and space and puts "Gone" there: "*GPDKeywordMap:
  // Resolution" becomes "*GPDKeywordMap: Gone". Only "Staple" holds these two texts, so the first
  // match is the right one.
  for (const char* map : {"*GPDKeywordMap: Resolution", "*PPDKeywordMap: Stapling"}) {
    const size_t at = edited.find(map);
    // Stops here if the description no longer holds the map, because replace at npos would throw.
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, std::strlen(map), std::string(map, std::strchr(map, ':') + 2) + "Gone");
  }
  edited += "*Feature: Added\n{\n  *OEMDataType: TEMPORARY\n  *Option: One\n}\n";
  // After the edit "Staple" is gone under both cores. Nothing mirrors Resolution or Stapling any
  // more, so each turns up among the core features at the end, while "Added" closes the plug-in
  // part.
  struct Case {
    bool hostBased;
    std::vector<std::string> before, after;
  } cases[] = {
      {true,
       {"Plain", "Staple", "TrueTypeFont", "TTOption", "UnitsX", "InputBinTray", "Orientation"},
       {"Plain", "TrueTypeFont", "TTOption", "UnitsX", "InputBinTray", "Added", "Orientation", "Resolution"}},
      {false,
       {"Plain", "Staple", "Lost", "TrueTypeFont", "TTOption", "UnitsX", "InputBinTray", "PageSize"},
       {"Plain", "Lost", "TrueTypeFont", "TTOption", "UnitsX", "InputBinTray", "Added", "PageSize", "Stapling"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostBased);
    // The same 0x5eed is passed for the original and for the edited text below, so anything
    // remembered by that hash alone would give the second manager the wrong features.
    EXPECT_EQ(FeatureList(Make(kDescription, c.hostBased, S_OK, true, 0x5eed)), c.before);
    // A second manager over the same description answers alike.
    TestManager& again = Manage(c.hostBased);
    EXPECT_EQ(FeatureList(again), c.before);
    EXPECT_EQ(Value("Staple"), "No");
    EXPECT_EQ(again.FindFeature("Added"), nullptr);

    // The first description stays alive: a manager given its features shows
    // them instead of faulting.
    const std::unique_ptr<CDeviceDescription_PlugIn_bin> first = std::move(description_);
    TestManager& m = Make(edited, c.hostBased, S_OK, true, 0x5eed);
    EXPECT_EQ(FeatureList(m), c.after);
    EXPECT_EQ(m.FindFeature("Staple"), nullptr);
    // Asserted, not merely expected, because the pointer is used right after. Reading the option
    // "One" shows that the feature comes with its own data and not just its name.
    ASSERT_NE(m.FindFeature("Added"), nullptr);
    PCSTR* options = nullptr;
    DWORD count = 0;
    ASSERT_EQ(m.FindFeature("Added")->GetOptionList(&options, &count, 0), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(options[0], "One");
    // One more manager over the edited text, to show that the new list also holds when the
    // description has been read before.
    EXPECT_EQ(FeatureList(Manage(c.hostBased)), c.after);
  }
}

// A "%" name never gets a feature object, so FindFeature gives null under both cores. GetValue and
// SetValue can still hand the name to the core, and only the PostScript one answers: it starts at
// "1" and reads back "4" after the set.
TEST_F(ManagerTest, PercentFeaturesReachTheCoreOnlyUnderPostScript) {
  for (bool hostBased : {true, false}) {
    SCOPED_TRACE(hostBased);
    TestManager& m = Make(kDescription, hostBased);
    EXPECT_EQ(m.FindFeature("%PagePerSheet"), nullptr);
    PCSTR option = nullptr;
    const HRESULT hr = m.GetValue("%PagePerSheet", &option);
    if (hostBased) {
      EXPECT_EQ(hr, E_FAIL);
    } else {
      ASSERT_EQ(hr, S_OK);
      EXPECT_STREQ(option, "1");
      DWORD result = 9;
      EXPECT_EQ(m.SetValue("%PagePerSheet", "4", &result), S_OK);
      EXPECT_EQ(Value("%PagePerSheet"), "4");
    }
  }
  // Before Init nothing answers, not even the core.
  CDeviceModelMgr fresh;
  // QueryInterface hands out a counted reference. It is released once the manager has been given
  // the pointer, so the test leaves no extra count behind.
  void* p = nullptr;
  ASSERT_EQ(ps_->Helper()->QueryInterface(IID_IPrintCoreHelperPS, &p), S_OK);
  fresh.SetPostScriptCore(static_cast<IPrintCoreHelperPS*>(p));
  static_cast<IUnknown*>(p)->Release();
  PCSTR option = nullptr;
  EXPECT_EQ(fresh.GetValue("%PagePerSheet", &option), E_FAIL);
  EXPECT_EQ(fresh.Init(1), E_FAIL);  // no description
  // The failed Init must not leave the manager half open: the core is set, yet the name still gets
  // no answer. Rebind fails too, as there is no earlier successful Init to build on.
  EXPECT_EQ(fresh.GetValue("%PagePerSheet", &option), E_FAIL);
  EXPECT_EQ(fresh.Rebind(1), E_FAIL);
}

// "TrueTypeFont" is special only under the host-based core, while "TTOption" is special under
// both. The other names must stay ordinary plug-in features, however their first letters read.
TEST_F(ManagerTest, ClassesAreChosenByTheWholeName) {
  for (bool hostBased : {true, false}) {
    SCOPED_TRACE(hostBased);
    TestManager& m = Make(kDescription, hostBased);
    const std::vector<std::string>& special = m.GetSpecialFeatureNames();
    EXPECT_EQ(Has(special, "TrueTypeFont"), hostBased);
    EXPECT_TRUE(Has(special, "TTOption"));
    for (const char* prefixed : {"UnitsX", "InputBinTray", "Plain"}) {
      SCOPED_TRACE(prefixed);
      EXPECT_FALSE(Has(special, prefixed));
      const CFeature* feature = m.FindFeature(prefixed);
      // typeid of a dereferenced null pointer throws, so a missing feature has to end the test
      // before the next line.
      ASSERT_NE(feature, nullptr);
      // typeid compares the exact class. A dynamic_cast to CFeature_PlugIn would also accept a
      // class derived from it and miss a wrong choice.
      EXPECT_EQ(typeid(*feature), typeid(CFeature_PlugIn));
    }
    if (!hostBased) {
      const CFeature* font = m.FindFeature("TrueTypeFont");
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(typeid(*font), typeid(CFeature_PlugIn));
    }
    // Here a cast is enough, as the question is whether the object can act as a
    // CFeature_TrueTypeFont. For the same name it must succeed under one core and fail under the
    // other.
    EXPECT_EQ(dynamic_cast<CFeature_TrueTypeFont*>(m.FindFeature("TrueTypeFont")) != nullptr, hostBased);
    EXPECT_NE(dynamic_cast<CFeature_TrueTypeFont*>(m.FindFeature("TTOption")), nullptr);
  }
}

TEST_F(ManagerTest, APlugInFeatureNamedAsACoreOrPublicFeatureIsThePlugInOne) {
  // "Resolution" is the host-based core's name too and "Copies" a public
  // field's; "Bind" mirrors a feature of either core.
  const std::string description =
      "*Feature: Resolution\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Own\n"
      "  *Option: Own\n}\n"
      "*Feature: Copies\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Many\n"
      "  *Option: Many\n}\n"
      "*Feature: Bind\n{\n  *OEMDataType: TEMPORARY\n  *GPDKeywordMap: Orientation\n  *PPDKeywordMap: PageSize\n"
      "  *DefaultOption: Long\n  *Option: Long\n  {\n    *GPDKeywordMap: PORTRAIT\n    *PPDKeywordMap: Letter\n  }\n"
      "  *Option: Short\n  {\n    *GPDKeywordMap: LANDSCAPE_CC90\n    *PPDKeywordMap: A4\n  }\n}\n";
  // The host-based list shows "Resolution" twice: first the plug-in's own, then the core's, which
  // no keyword map hides. "Bind" hides Orientation there and PageSize under PostScript, where
  // Stapling is what remains.
  struct Case {
    bool hostBased;
    std::vector<std::string> list;
  } cases[] = {
      {true, {"Resolution", "Copies", "Bind", "Resolution"}},
      {false, {"Resolution", "Copies", "Bind", "Stapling"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostBased);
    // Twice: the second manager takes what the first read of the description.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      TestManager& m = round == 0 ? Make(description, c.hostBased) : Manage(c.hostBased);
      EXPECT_EQ(FeatureList(m), c.list);
      for (const char* name : {"Resolution", "Copies", "Bind"}) {
        SCOPED_TRACE(name);
        CFeature* f = m.FindFeature(name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(typeid(*f), typeid(CFeature_PlugIn));
        // A second lookup must return the same object, so a pointer taken from one manager stays
        // good for further calls on it.
        EXPECT_EQ(m.FindFeature(name), f);
      }
      EXPECT_EQ(Value("Resolution"), "Own");
      // The plug-in feature answers "Many" while dmCopies still holds 3, so neither the set-up nor
      // the read has touched the public field of that name.
      EXPECT_EQ(Value("Copies"), "Many");
      EXPECT_EQ(dm_.dmCopies, 3);
      EXPECT_EQ(Value("Bind"), "Long");
      DWORD result = 0;
      // "Short" stands for LANDSCAPE_CC90 in one core and A4 in the other, and the read has to
      // turn the core's option back into the plug-in's name.
      EXPECT_EQ(m.SetValue("Bind", "Short", &result), S_OK);
      EXPECT_EQ(Value("Bind"), "Short");
      PCSTR* options = nullptr;
      DWORD count = 0;
      ASSERT_EQ(m.GetOptionList("Bind", &options, &count, 0), S_OK);
      ASSERT_EQ(count, 2u);
      EXPECT_STREQ(options[1], "Short");
      // The core keeps its value for the next manager.
      EXPECT_EQ(m.SetValue("Bind", "Long", &result), S_OK);
      // Starts at 0 so that the value checked below can only have come from the call.
      LONG kind = 0;
      EXPECT_TRUE(m.GetStorageKind(kind, "Resolution"));
      EXPECT_EQ(kind, 6);
    }
  }
}

// These names can be read although the description does not declare them, but the feature list
// must leave them out. A failed read shows up as the text "<fail>", which is what the loop rules
// out.
TEST_F(ManagerTest, SystemAndPublicFeaturesAnswerButAreNotListed) {
  TestManager& m = Make(kDescription, true);
  const std::vector<std::string> list = FeatureList(m);
  for (const char* name : {"OSType", "CPUType", "PluginType", "Copies", "Duplex"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Has(list, name));
    EXPECT_NE(Value(name), "<fail>");
  }
  EXPECT_EQ(Value("Copies"), "3");
  EXPECT_EQ(Value("PluginType"), "UniDrv");
  // A public name the description declares keeps its plug-in object.
  const CFeature* option = m.FindFeature("TTOption");
  const CFeature* copies = m.FindFeature("Copies");
  ASSERT_NE(option, nullptr);
  ASSERT_NE(copies, nullptr);
  // "TTOption" is declared in the description and gets a class of its own, while "Copies" is not
  // declared here and is served by a plain CFeature.
  EXPECT_NE(typeid(*option), typeid(CFeature));
  EXPECT_EQ(typeid(*copies), typeid(CFeature));
}

// The output forms differ on failure: narrow text is emptied and an integer becomes 0, but wide
// text keeps what it held. The preset values "junk", 77 and "keep" make each outcome visible, and
// callers have to go by the result code.
TEST_F(ManagerTest, UnknownNamesFailAndResetTheOutputs) {
  TestManager& m = Make(kDescription, true);
  std::string text = "junk";
  EXPECT_EQ(m.GetValue(std::string("Nowhere"), text), E_FAIL);
  EXPECT_EQ(text, "");
  LONG number = 77;
  EXPECT_EQ(m.GetValue(std::string("Nowhere"), number), E_FAIL);
  EXPECT_EQ(number, 0);
  std::u16string wide = u"keep";
  EXPECT_EQ(m.GetValue(std::string("Nowhere"), wide), E_FAIL);
  EXPECT_EQ(wide, u"keep");
  PCSTR option = nullptr;
  // A null name and a null output are both refused with E_FAIL, even when the other argument is
  // good.
  EXPECT_EQ(m.GetValue(nullptr, &option), E_FAIL);
  EXPECT_EQ(m.GetValue("Plain", nullptr), E_FAIL);
  EXPECT_EQ(m.SetValue(std::string("Nowhere"), std::string("A")), E_FAIL);
  EXPECT_EQ(m.SetValueInDevmode(nullptr, 0, "Nowhere", "A"), E_FAIL);
  // An empty request without a pair list is an argument error, so it gives E_INVALIDARG where the
  // calls by unknown name give E_FAIL.
  EXPECT_EQ(m.SetOptionsInDevmode(nullptr, 0, FALSE, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
  BYTE buffer[4];
  // The size matches the buffer, so the failure comes from the unknown name and not from a wrong
  // length.
  DWORD size = sizeof buffer;
  EXPECT_EQ(m.GetValue(std::string("Nowhere"), buffer, &size), E_FAIL);
}

TEST_F(ManagerTest, ValueFormsConvertTheOptionText) {
  TestManager& m = Make(kDescription, true);
  // A negative number shows that the sign survives the whole way: -12 goes in as a LONG, lands in
  // the 16-bit dmCopies and comes back as -12.
  EXPECT_EQ(m.SetValue(std::string("Copies"), LONG(-12)), S_OK);
  EXPECT_EQ(dm_.dmCopies, -12);
  LONG number = 0;
  EXPECT_EQ(m.GetValue(std::string("Copies"), number), S_OK);
  EXPECT_EQ(number, -12);
  // Wide text is tried on a text field and has to come back unchanged, space included.
  EXPECT_EQ(m.SetValue(std::string("dmFormName"), std::u16string(u"Form A")), S_OK);
  std::u16string wide;
  EXPECT_EQ(m.GetValue(std::string("dmFormName"), wide), S_OK);
  EXPECT_EQ(wide, u"Form A");
  // With a null devmode and size 0 the set goes to the manager's current settings, so the
  // following read gives "C" instead of the default "B".
  EXPECT_EQ(m.SetValueInDevmode(nullptr, 0, "Plain", "C"), S_OK);
  EXPECT_EQ(Value("Plain"), "C");
  // Text that is not a number reads as 0.
  EXPECT_EQ(m.GetValue(std::string("Plain"), number), S_OK);
  // The variable still held -12 from the earlier read, so 0 proves that the call wrote it.
  EXPECT_EQ(number, 0);
}

// The option is locked by NotChange, and its value is the customized default 2, not the plain
// default 1. Trying to set 3 gives S_FALSE in the integer and wide text forms but E_FAIL in the
// narrow one, so a caller that tests only for failure treats them differently. Setting 2, the
// value it is fixed to, succeeds.
TEST_F(ManagerTest, AFixedCustomizedOptionRefusesTheIntegerAndTextSetsDifferently) {
  const std::string description =
      "*PDCTID: CUST01\n"
      "*Feature: Fixed\n{\n  *OEMDataType: TEMPORARY\n  *CustomizeFlag: NotChange\n  *CustomizedDefault: 2\n"
      "  *DefaultOption: 1\n  *Option: 1\n  *Option: 2\n  *Option: 3\n}\n";
  TestManager& m = Make(description, true);
  // The lock is only tested if the driver counts as customized, hence the assert before the sets.
  ASSERT_TRUE(m.IsCustomizedDriver());
  EXPECT_EQ(m.SetValue(std::string("Fixed"), LONG(3)), S_FALSE);
  EXPECT_EQ(m.SetValue(std::string("Fixed"), std::string("3")), E_FAIL);
  EXPECT_EQ(m.SetValue(std::string("Fixed"), std::u16string(u"3")), S_FALSE);
  EXPECT_EQ(m.SetValue(std::string("Fixed"), LONG(2)), S_OK);
  LONG number = 0;
  EXPECT_EQ(m.GetValue(std::string("Fixed"), number), S_OK);
  // The refused sets have left nothing behind: the value is 2, not 3.
  EXPECT_EQ(number, 2);
}

TEST_F(ManagerTest, ASecondInitRebindsWithoutRebuilding) {
  TestManager& m = Make(kDescription, true);
  // Kept for comparison: if the second Init rebuilt the features, the lookup further down could
  // not be relied on to give this same object.
  CFeature* plain = m.FindFeature("Plain");
  DEVMODEW other{};
  other.dmSize = sizeof(DEVMODEW);
  other.dmCopies = 8;
  m.SetPublicDevmode(&other);
  EXPECT_EQ(Value("Copies"), "3");  // takes effect at the next Init
  // A description handed over in between is not picked up.
  auto original = std::move(description_);
  // Describe fills description_, so the one in use is moved aside first and put back afterwards.
  // Both objects stay alive while the manager may refer to either.
  Describe("*Feature: Newer\n{\n  *OEMDataType: TEMPORARY\n  *Option: N\n}\n");
  auto newer = std::move(description_);
  description_ = std::move(original);
  m.SetDeviceDescription(newer.get());
  EXPECT_EQ(m.Init(1), S_OK);
  // The same address and the missing "Newer" show that Init kept its features, while "Copies"
  // changing from 3 to 8 shows that it did take up the new devmode.
  EXPECT_EQ(m.FindFeature("Plain"), plain);
  EXPECT_EQ(m.FindFeature("Newer"), nullptr);
  EXPECT_EQ(Value("Copies"), "8");
  // Rebind after a successful Init works and stores the flag it is given, here 0 in place of 1.
  EXPECT_EQ(m.Rebind(0), S_OK);
  EXPECT_EQ(m.GetInitFlag(), 0);
  // The manager was given the addresses of other and newer, which are locals of this test. It has
  // to go before they do, and as a fixture member it would outlive them.
  manager_.reset();
}

// A failed Init must leave no features and no initialized state, so that the same manager can be
// given a core and tried again.
TEST_F(ManagerTest, InitFailsWithoutACoreAndTriesAgainLater) {
  Describe(kDescription.c_str());
  // A manager of its own, since this test needs one that has a description and a printer but no
  // core yet.
  CDeviceModelMgr m;
  m.SetDeviceDescription(description_.get());
  m.SetPrinter(printer_);
  EXPECT_EQ(m.Init(1), E_FAIL);
  EXPECT_EQ(m.FindFeature("Plain"), nullptr);
  EXPECT_FALSE(m.IsInitialized());
  void* p = nullptr;
  ASSERT_EQ(uni_->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &p), S_OK);
  m.SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(p));
  static_cast<IUnknown*>(p)->Release();
  // The same call with the same argument now succeeds; the core handed over above is the only
  // change.
  EXPECT_EQ(m.Init(1), S_OK);
  EXPECT_NE(m.FindFeature("Plain"), nullptr);
  EXPECT_EQ(GetCoreKind(), kCoreKindHostBased);
  EXPECT_NE(m.GetDocumentMarkingInfo(), nullptr);
}

TEST_F(ManagerTest, AFaultingCoreFailsInitInsteadOfEscaping) {
  // Has to be armed before Make, because the core's features are enumerated during Init. Make is
  // told to expect E_FAIL for that reason.
  Stand::SetHelperFault(Stand::HelperCall::EnumFeatures, true);
  TestManager& m = Make(kDescription, false, E_FAIL);
  EXPECT_EQ(m.FindFeature("Plain"), nullptr);
  std::vector<std::string> names;
  // Asking for the list after the failed Init is not an error: the call succeeds and gives no
  // names.
  EXPECT_EQ(m.GetFeatureList(names), S_OK);
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace QvManagerTest

namespace QvManagerTest {
namespace {

// Plain features of every store kind, two mapped onto a core feature, names
// that share their first eight bytes (and one that is those eight bytes
// alone), a byte array, a text and a special one.
const std::string kEveryKind =
    "*PDLKind: PCL\n"
    "*Feature: LongName\n{\n  *OEMDataType: PRINTERDATA\n  *InputType: PickOne\n  *DefaultOption: P\n"
    "  *Option: P\n  *Option: Q\n}\n"
    "*Feature: LongNameA\n{\n  *OEMDataType: OEMDM_MUST\n  *InputType: PickOne\n  *DefaultOption: A1\n"
    "  *Option: A1\n  *Option: A2\n  *Option: A3\n}\n"
    "*Feature: LongNameB\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: B2\n"
    "  *Option: B1\n  *Option: B2\n}\n"
    "*Feature: LongNameAB\n{\n  *OEMDataType: OEMDM\n  *InputType: PickOne\n  *DefaultOption: C1\n"
    "  *Option: C1\n  *Option: C2\n}\n"
    "*Feature: Staple\n{\n  *OEMDataType: TEMPORARY\n  *GPDKeywordMap: Resolution\n  *PPDKeywordMap: Stapling\n"
    "  *DefaultOption: No\n  *Option: No\n  {\n    *GPDKeywordMap: R600\n    *PPDKeywordMap: Off\n  }\n"
    "  *Option: Yes\n  {\n    *GPDKeywordMap: R1200\n    *PPDKeywordMap: On\n  }\n}\n"
    "*Feature: Untyped\n{\n  *InputType: PickOne\n  *DefaultOption: U1\n  *Option: U1\n  *Option: U2\n}\n"
    "*Feature: Bytes\n{\n  *OEMDataType: PRINTERDATA\n  *DataType: \"BYTE(4)\"\n  *DefaultOption: 0a0b0c0d\n"
    "  *Option: 0a0b0c0d\n}\n"
    "*Feature: Note\n{\n  *OEMDataType: OEMDM\n  *DataType: \"CHAR(16)\"\n  *DefaultOption: hello\n"
    "  *Option: hello\n}\n"
    "*Feature: TTOption\n{\n  *OEMDataType: TEMPORARY\n  *Option: SubDev\n  *Option: Download\n}\n";

// What a caller sees of a feature: value, options, type, input type, its
// storage type and storage kind, the current option's index.
std::string Seen(CDeviceModelMgr& m, const std::string& name) {
  // Packs all the answers into one string so that two managers can be compared with a single
  // check. Failures get marks of their own, "=<fail>" and "k-", so a failed call matches only
  // another failed call. The value is read first because the option index at the end is looked up
  // from the text it leaves in v.
  std::string out;
  std::string v;
  out += m.GetValue(name, v) == S_OK ? "=" + v : "=<fail>";
  std::vector<std::string> options;
  out += " [";
  if (m.GetOptionList(name, options, 0) == S_OK)
    for (const std::string& o : options) out += o + ",";
  out += "] t" + std::to_string(m.GetFeatureType(name)) + " i" + std::to_string(m.GetInputType(name));
  std::vector<std::string> kinds;
  if (m.GetFeatureAttribute(name, "*OEMDataType:", kinds) == S_OK)
    for (const std::string& k : kinds) out += " " + k;
  LONG kind = -1;
  out += m.GetStorageKind(kind, name) ? " k" + std::to_string(kind) : " k-";
  out += " #" + std::to_string(m.GetOptionIndex(name, v));
  return out;
}

// Takes the answers of a manager that has already found every feature as the standard. Then, for
// each kind of first question and each feature, a new manager gets that question before any other,
// and its answers for all features must match the standard. This catches a feature that comes out
// differently depending on which call made it.
TEST_F(ManagerTest, AFeatureAnswersTheSameWhateverWasAskedFirst) {
  // The first thing a manager is asked of a feature, before anything else.
  const std::vector<std::pair<const char*, std::function<void(CDeviceModelMgr&, const std::string&)>>> firsts = {
      {"value", [](CDeviceModelMgr& m, const std::string& f) {
         // The answer is thrown away here and in the other entries; what counts is that this call
         // was the first to touch the feature.
         std::string v;
         m.GetValue(f, v);
       }},
      {"options", [](CDeviceModelMgr& m, const std::string& f) {
         std::vector<std::string> o;
         m.GetOptionList(f, o, 0);
       }},
      {"storage type", [](CDeviceModelMgr& m, const std::string& f) {
         bool found = false;
         std::string_view text;
         m.PlainPlugInAttribute(f.c_str(), "*OEMDataType:", found, text);
       }},
      {"storage kind", [](CDeviceModelMgr& m, const std::string& f) {
         LONG kind = 0;
         m.GetStorageKind(kind, f);
       }},
      {"type", [](CDeviceModelMgr& m, const std::string& f) { m.GetFeatureType(f); }},
  };
  // Plain, and customised (every feature made at the set-up).
  for (const std::string& description : {kEveryKind, "*CustomizedDriver: True\n" + kEveryKind})
  for (bool hostBased : {true, false}) {
    SCOPED_TRACE(hostBased);
    // Twelve characters are enough to tell the two texts apart in a failure: "*PDLKind: PC"
    // against "*CustomizedD".
    SCOPED_TRACE(description.substr(0, 12));
    // Every feature found at once, as a manager that made them all at its
    // set-up would have them.
    manager_.reset();
    TestManager& all = Make(description, hostBased, S_OK, true, 0x8b17e);
    if (description != kEveryKind) EXPECT_TRUE(all.IsCustomizedDriver());
    const std::vector<std::string> names = FeatureList(all);
    // Asserted because expected is read with square brackets below, which would quietly add an
    // empty entry for a name that is not there.
    ASSERT_TRUE(Has(names, "LongNameAB"));
    ASSERT_TRUE(Has(names, "Bytes"));
    // Finds every feature before the first answer is recorded, so the standard does not depend on
    // the order in which Seen asks.
    for (const std::string& f : names) ASSERT_NE(all.FindFeature(f.c_str()), nullptr) << f;
    // Holds plain text only, so nothing further down needs the first manager once Manage makes the
    // next one.
    std::map<std::string, std::string> expected;
    for (const std::string& f : names) expected[f] = Seen(all, f);
    // "LongNameAB" and "LongNameB" agree in their first eight bytes but have the defaults C1 and
    // B2, so a mix-up between them shows at once. These two values are checked only for the
    // description without the customized line; "LongName" is checked for both.
    if (description == kEveryKind) {
      EXPECT_EQ(expected["LongNameAB"].substr(0, 3), "=C1");
      EXPECT_EQ(expected["LongNameB"].substr(0, 3), "=B2");
    }
    EXPECT_EQ(expected["LongName"].substr(0, 2), "=P");
    for (const auto& [what, first] : firsts) {
      SCOPED_TRACE(what);
      for (const std::string& f : names) {
        SCOPED_TRACE(f);
        // A new manager for every pair of question and feature, since one that has answered before
        // no longer has a first question.
        TestManager& m = Manage(hostBased);
        first(m, f);
        EXPECT_EQ(Seen(m, f), expected[f]);
        // Every other feature as well, now that this one was made first.
        for (const std::string& g : names) EXPECT_EQ(Seen(m, g), expected[g]) << g;
      }
    }
  }
}

// A feature whose first touch is a set: the value is kept by the save and
// read back by a manager of its own (as another process would), names that
// share their first eight bytes left alone.
TEST_F(ManagerTest, AFeatureFirstSetBeforeAnyReadKeepsItsValue) {
  // Both cases use kind 0 for loading and saving and differ in how the feature is stored:
  // "LongName" is printer data and keeps Q, while "LongNameB" is temporary and falls back to its
  // default B2.
  struct Case {
    const char* feature;
    const char* option;
    LONG kind;
    const char* after;  // what a manager of its own reads then
  } cases[] = {
      {"LongName", "Q", 0, "Q"},     // printer data
      {"LongNameB", "B1", 0, "B2"},  // memory only: no save keeps it, the default is back
  };
  for (bool hostBased : {true, false}) {
    SCOPED_TRACE(hostBased);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.feature);
      manager_.reset();
      // The previous manager is gone by now, so replacing the description cannot pull it away from
      // under a manager still in use.
      Describe(kEveryKind.c_str(), 0x8b17f);
      std::map<std::string, std::string> before;
      {
        TestManager& m = Manage(hostBased, S_OK, false);
        m.LoadSettings(printer_, c.kind, false);
        DWORD result = 0;
        // This set has to be the first call that names the feature; a read before it would defeat
        // the test.
        ASSERT_EQ(m.SetValue(c.feature, c.option, &result), S_OK);
        EXPECT_EQ(Value(c.feature), c.option);
        // Taken after the set and before the save, as the state that the other features must still
        // show later.
        for (const std::string& f : FeatureList(m)) before[f] = Value(f.c_str());
        // The save has to report success in the temporary case as well, although it keeps nothing
        // of that feature.
        EXPECT_TRUE(m.SaveSettings(printer_, c.kind));
      }
      // Starts from what the printer holds, so the value set above can reach it only through the
      // save.
      TestManager& next = Manage(hostBased, S_OK, false);
      next.LoadSettings(printer_, c.kind, false);
      EXPECT_EQ(Value(c.feature), c.after);
      // Compared with the snapshot and not with the defaults, as an earlier case may have left a
      // saved value on the same printer.
      for (const char* other : {"LongName", "LongNameA", "LongNameB", "LongNameAB"})
        if (std::strcmp(other, c.feature) != 0)
          EXPECT_EQ(Value(other), before[other]) << other;
    }
  }
}

}  // namespace
}  // namespace QvManagerTest
