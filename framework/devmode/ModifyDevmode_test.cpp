/*
 * Runs the synchronisation rules on a small table of feature values and compares the answer and
 * the exact sequence of sets with what is expected. The table sits behind a mocked device-model
 * manager, so a rule reads its input from it, and a set changes what later reads see. Single rules
 * are driven from one case table. The two entry points are then run per core kind, where the log
 * also shows which rules took part and in which order. Paper restoring needs option lists and
 * attributes too, so a second manager adds those on top of the value table.
 */
#include "devmode/ModifyDevmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devmode/DevmodeTestSupport.h"
#include "model/CoreKind.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::An;
using ::testing::Invoke;
using ::testing::NiceMock;

using Values = std::map<std::string, std::string>;
using Sets = std::vector<std::pair<std::string, std::string>>;

// A manager that is only a table of current values; every set is logged.
class ValueManager {
 public:
  // The four actions capture `this`, so an instance must stay where it was built; a copy or move
  // would leave them on the old table. Mock methods without an action here return gMock's default
  // value, which for an HRESULT is zero, the same as S_OK.
  explicit ValueManager(Values values) : values_(std::move(values)) {
    ON_CALL(mock, GetValue(_, An<std::string&>())).WillByDefault(Invoke([this](const std::string& f, std::string& v) {
      auto it = values_.find(f);
      // A feature missing from the table is how a case makes a value unreadable; `v` is then left
      // as the caller had it.
      if (it == values_.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    }));
    ON_CALL(mock, GetValue(_, An<LONG&>())).WillByDefault(Invoke([this](const std::string& f, LONG& v) {
      auto it = values_.find(f);
      if (it == values_.end()) return E_FAIL;
      // Values are kept as text, so an integer read parses them. Text that is no number throws
      // from stoll instead of answering E_FAIL, so a case must give digits to a feature that its
      // rule reads as a number.
      v = static_cast<LONG>(std::stoll(it->second));
      return S_OK;
    }));
    ON_CALL(mock, SetValue(_, An<const std::string&>()))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& v) { return Set(f, v); }));
    ON_CALL(mock, SetValue(_, An<LONG>())).WillByDefault(Invoke([this](const std::string& f, LONG v) {
      // Turned into text so that both overloads share one log and one table: a set of 17 is logged
      // as "17".
      return Set(f, std::to_string(v));
    }));
  }
  HRESULT Set(const std::string& f, const std::string& v) {
    // Refused before logging, so a refused set shows neither in `sets` nor in the table.
    if (refused.count(f)) return E_FAIL;
    // A set to the value already held is logged as well, so the expected lists also catch rewrites
    // that change nothing.
    sets.emplace_back(f, v);
    // Needed when rules run in sequence: one rule's "DMFields" is the starting point for the next
    // one that changes it.
    values_[f] = v;
    return S_OK;
  }
  const Values& values() const { return values_; }

  NiceMock<MockDeviceModelMgr> mock;
  Sets sets;
  // Looked up at every set, so a test can fill it after construction.
  std::set<std::string> refused;

 private:
  Values values_;
};

class ModifyDevmodeTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Starting point for the tests here; those that depend on the core kind set it again
    // themselves.
    SetCoreKind(kCoreKindHostBased);
  }
};

// Both entry points must answer false here as well, which shows that a failed access in a rule
// reaches the overall result.
TEST_F(ModifyDevmodeTest, WithoutSourceEveryAccessFails) {
  CModifyDevmode none(nullptr, nullptr);
  std::string text;
  LONG number = 0;
  EXPECT_EQ(none.GetValue("Copies", text), E_FAIL);
  EXPECT_EQ(none.GetIntValue("Copies", number), E_FAIL);
  EXPECT_EQ(none.SetValue("Copies", "2"), E_FAIL);
  EXPECT_EQ(none.SetIntValue("Copies", 2), E_FAIL);
  EXPECT_FALSE(SyncAllPublicDevmodeFields(none));
  EXPECT_FALSE(SyncDialogPublicDevmodeFields(none));
}

// One rule run: the table before it, the expected answer and the expected sets. A false answer can
// still come with sets, because a rule keeps what it wrote before the step that failed, as in "icm
// no fields".
struct RuleCase {
  const char* what;
  // Takes the accessor alone, so rules with a second parameter go through the small wrappers
  // below.
  bool (*rule)(CModifyDevmode&);
  Values before;
  bool result;
  Sets sets;  // in order
};

bool TtToTTOption(CModifyDevmode& m) { return SyncTrueTypeOption(m, "TTOption"); }
bool TtToTrueTypeFont(CModifyDevmode& m) { return SyncTrueTypeOption(m, "TrueTypeFont"); }
// Neither of the two names the rule knows; it must answer false and set nothing although both
// values are readable.
bool TtOtherName(CModifyDevmode& m) { return SyncTrueTypeOption(m, "Duplex"); }
bool BinToDefaultSource(CModifyDevmode& m) { return SyncInputBin(m, "DefaultSource"); }
bool BinToInputBin(CModifyDevmode& m) { return SyncInputBin(m, "InputBin"); }
bool BinOtherName(CModifyDevmode& m) { return SyncInputBin(m, "Tray"); }
// Without a helper the spooling state comes from the "MetafileSpool" value, which is why the
// collation cases supply it.
bool CollateNoHelper(CModifyDevmode& m) { return SyncCollate(m, nullptr); }

// Several cases turn on single "DMFields" bits, written in decimal. Colour management adds 8388608
// (0x800000), so 1 becomes 8388609. Scaling adds or removes 16, so 1 becomes 17 and back.
// Collation removes 32768, so 32769 becomes 1, with the other bits kept. The paper fields add 4
// and 8 to 2, giving 14. The dialog colour cases test 2048: with it, "Mono" in "ColorMode" turns
// "OutputColor" gray; without it, "ColorMode" is written from "OutputColor" instead. A feature
// left out of `before` is an unreadable one, which some rules tolerate and others answer with
// false.
const RuleCase kRuleCases[] = {
    // TrueType handling.
    {"tt bitmap", TtToTTOption, {{"TrueTypeFont", "UseTrueTypeFont"}, {"TTOption", "SubDev"}}, true,
     {{"TTOption", "Bitmap"}}},
    {"tt subdev", TtToTTOption, {{"TrueTypeFont", "UsePrinterFont"}, {"TTOption", "Bitmap"}}, true,
     {{"TTOption", "SubDev"}}},
    {"tt same", TtToTTOption, {{"TrueTypeFont", "UsePrinterFont"}, {"TTOption", "SubDev"}}, true, {}},
    {"tt unreadable", TtToTTOption, {{"TTOption", "SubDev"}}, false, {}},
    {"tt printer font kept", TtToTrueTypeFont, {{"TrueTypeFont", "UsePrinterFont"}, {"TTOption", "SubDev"}}, true,
     {}},
    {"tt replace", TtToTrueTypeFont, {{"TrueTypeFont", "UseTrueTypeFont"}, {"TTOption", "SubDev"}}, true,
     {{"TrueTypeFont", "UseTrueTypeFontReplacePrinterFont"}}},
    {"tt from bitmap", TtToTrueTypeFont, {{"TrueTypeFont", "UsePrinterFont"}, {"TTOption", "Bitmap"}}, true,
     {{"TrueTypeFont", "UseTrueTypeFont"}}},
    {"tt other name", TtOtherName, {{"TrueTypeFont", "UseTrueTypeFont"}, {"TTOption", "SubDev"}}, false, {}},
    // Input bins.
    {"bin by driver", BinToDefaultSource,
     {{"PaperTraySelectionMethod", "Driver"}, {"InputBin", "Tray1"}, {"DefaultSource", "Tray2"}}, true, {}},
    {"bin to source", BinToDefaultSource,
     {{"PaperTraySelectionMethod", "Application"}, {"InputBin", "Tray1"}, {"DefaultSource", "Tray2"}}, true,
     {{"DefaultSource", "Tray1"}}},
    {"bin from source", BinToInputBin,
     {{"PaperTraySelectionMethod", "Application"}, {"InputBin", "Tray1"}, {"DefaultSource", "Tray2"}}, true,
     {{"InputBin", "Tray2"}}},
    {"bin form source", BinToInputBin,
     {{"PaperTraySelectionMethod", "Application"}, {"InputBin", "Tray1"}, {"DefaultSource", "FormSource"}}, true,
     {}},
    {"bin no method", BinToInputBin, {{"InputBin", "Tray1"}, {"DefaultSource", "Tray2"}}, false, {}},
    {"bin other name", BinOtherName, {{"PaperTraySelectionMethod", "Application"}}, false, {}},
    // Colour management.
    {"icm system", SyncIcmMethod,
     {{"ICMMethod", "None"}, {"ImageAdjustmentMode", "ICMAdjustment"}, {"DMFields", "1"}}, true,
     {{"ICMMethod", "System"}, {"DMFields", "8388609"}}},
    {"icm ktw general", SyncIcmMethod,
     {{"ICMMethod", "System"},
      {"ImageAdjustmentMode", "ICMAdjustment"},
      {"PDLKind", "KTW"},
      {"GraphicsMode", "General"},
      {"DMFields", "0"}},
     true, {{"ICMMethod", "None"}, {"DMFields", "8388608"}}},
    {"icm ktw photo", SyncIcmMethod,
     {{"ICMMethod", "None"},
      {"ImageAdjustmentMode", "ICMAdjustment"},
      {"PDLKind", "KTW"},
      {"GraphicsMode", "Photo"},
      {"DMFields", "0"}},
     true, {{"ICMMethod", "System"}, {"DMFields", "8388608"}}},
    {"icm no fields", SyncIcmMethod, {{"ICMMethod", "None"}}, false, {{"ICMMethod", "None"}}},
    {"icm unreadable", SyncIcmMethod, {{"DMFields", "0"}}, false, {}},
    // Colour.
    {"limit forces gray", SyncColorMode,
     {{"OutputColor", "Color"}, {"LimitColorMode", "On"}, {"ApplicationSpecifyDmColor", "On"}}, true,
     {{"OutputColor", "Gray"}, {"ColorMode", "Mono"}}},
    {"gray halftone on", SyncColorMode,
     {{"OutputColor", "Gray"}, {"ApplicationSpecifyDmColor", "Off"}, {"HalftonePrint", "On"}}, true,
     {{"ColorMode", "Color"}}},
    {"gray halftone off", SyncColorMode, {{"OutputColor", "Gray"}, {"HalftonePrint", "Off"}}, true,
     {{"ColorMode", "Mono"}}},
    {"no output color", SyncColorMode, {{"HalftonePrint", "Off"}}, true, {{"ColorMode", "Mono"}}},
    {"no halftone", SyncColorMode, {{"OutputColor", "Gray"}}, false, {}},
    {"color app", SyncColorMode, {{"OutputColor", "Color"}, {"ApplicationSpecifyDmColor", "On"}}, true,
     {{"ColorMode", "Color"}}},
    {"dialog app mono", SyncDialogColor,
     {{"ApplicationSpecifyDmColor", "On"}, {"OutputColor", "Color"}, {"DMFields", "2048"}, {"ColorMode", "Mono"}},
     true, {{"OutputColor", "Gray"}}},
    {"dialog ticket mono", SyncDialogColor,
     {{"ApplicationSpecifyDmColor", "Off"},
      {"IsSetByPrintTicket", "True"},
      {"OutputColor", "Color"},
      {"DMFields", "2048"},
      {"ColorMode", "Mono"}},
     true, {{"OutputColor", "Gray"}}},
    {"dialog app color", SyncDialogColor,
     {{"ApplicationSpecifyDmColor", "On"}, {"OutputColor", "Color"}, {"DMFields", "2048"}, {"ColorMode", "Color"}},
     true, {}},
    {"dialog no color bit", SyncDialogColor,
     {{"ApplicationSpecifyDmColor", "On"},
      {"OutputColor", "Color"},
      {"DMFields", "0"},
      {"ColorMode", "Mono"},
      {"HalftonePrint", "Off"}},
     true, {{"ColorMode", "Color"}}},
    {"dialog limit", SyncDialogColor,
     {{"ApplicationSpecifyDmColor", "On"}, {"LimitColorMode", "On"}, {"OutputColor", "Color"}, {"HalftonePrint", "Off"}},
     true,
     {{"ApplicationSpecifyDmColor", "Off"}, {"OutputColor", "Gray"}, {"ColorMode", "Mono"}}},
    {"dialog unreadable", SyncDialogColor, {{"OutputColor", "Gray"}, {"HalftonePrint", "Off"}}, true,
     {{"ColorMode", "Mono"}}},
    // Scaling and collation.
    {"zoom on", SyncZoom, {{"ApplyZoomToApplication", "On"}, {"DMFields", "1"}}, true, {{"DMFields", "17"}}},
    {"zoom off", SyncZoom, {{"ApplyZoomToApplication", "Off"}, {"DMFields", "17"}}, true, {{"DMFields", "1"}}},
    {"zoom unreadable", SyncZoom, {{"DMFields", "17"}}, false, {}},
    {"collate off", CollateNoHelper, {{"Collate", "Off"}, {"DMFields", "32768"}}, true, {}},
    {"collate spooled", CollateNoHelper, {{"Collate", "On"}, {"MetafileSpool", "True"}, {"DMFields", "32768"}}, true,
     {}},
    {"collate no device", CollateNoHelper,
     {{"Collate", "On"}, {"MetafileSpool", "False"}, {"DMFields", "32769"}}, true, {{"DMFields", "1"}}},
    {"collate device sorts", CollateNoHelper,
     {{"Collate", "On"},
      {"MetafileSpool", "False"},
      {"DeviceCollate", "True"},
      {"ElectronicSort", "On"},
      {"DMFields", "32768"}},
     true, {}},
    {"collate no spool value", CollateNoHelper, {{"Collate", "On"}, {"DMFields", "32768"}}, false, {}},
    // Paper.
    {"paper again", CheckPaperSize, {{"PaperSize", "A4"}}, true, {{"PaperSize", "A4"}}},
    {"paper fields", SyncPaperSizeFields,
     {{"PaperSize", "A4"}, {"ChangePaperInfoHandling", "On"}, {"DMFields", "2"}}, true,
     {{"PaperSize", "A4"}, {"DMFields", "14"}}},
    {"paper no handling", SyncPaperSizeFields, {{"PaperSize", "A4"}, {"DMFields", "2"}}, true,
     {{"PaperSize", "A4"}}},
    {"custom size", SyncCustomPaperSize,
     {{"PaperSize", "SpecifySize"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}}, true,
     {{"CustomPageWidth", "2100"}, {"CustomPageLength", "2970"}}},
    {"custom size other paper", SyncCustomPaperSize,
     {{"PaperSize", "A4"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}}, true, {}},
};

TEST_F(ModifyDevmodeTest, RulesSetWhatTheirDirectionSays) {
  for (const RuleCase& c : kRuleCases) {
    // A fresh manager per case, so neither values nor logged sets carry over.
    ValueManager values(c.before);
    CModifyDevmode modify(&values.mock, nullptr);
    EXPECT_EQ(c.rule(modify), c.result) << c.what;
    // Compares order and repeats too, not just the final values; `what` names the failing row.
    EXPECT_EQ(values.sets, c.sets) << c.what;
  }
}

// Uses the values of the "limit forces gray" case, where "OutputColor" is set before "ColorMode".
// Only the first is refused, so an attempt on the second would have been logged.
TEST_F(ModifyDevmodeTest, FailingSetStopsTheRule) {
  ValueManager values({{"OutputColor", "Color"}, {"LimitColorMode", "On"}, {"ApplicationSpecifyDmColor", "On"}});
  values.refused = {"OutputColor"};
  CModifyDevmode modify(&values.mock, nullptr);
  EXPECT_FALSE(SyncColorMode(modify));
  EXPECT_TRUE(values.sets.empty());  // "ColorMode" was not reached
}

// One table is run under three core kinds. The host based run writes "DMFields" twice: 8388608
// from colour management, then 8388624 once scaling adds 16 to it. The PostScript run writes it
// once, from collation, which clears its bit and stores 0 even though it was 0 before. With an
// unknown core only the paper size is set again.
TEST_F(ModifyDevmodeTest, EntryPointsRunTheirRulesPerCore) {
  const Values all = {{"TrueTypeFont", "UseTrueTypeFont"},
                      {"TTOption", "SubDev"},
                      {"PaperTraySelectionMethod", "Application"},
                      {"InputBin", "Tray1"},
                      {"DefaultSource", "Tray2"},
                      {"ICMMethod", "None"},
                      {"OutputColor", "Gray"},
                      {"HalftonePrint", "Off"},
                      {"ApplyZoomToApplication", "On"},
                      {"DMFields", "0"},
                      {"PaperSize", "A4"},
                      {"Collate", "On"},
                      {"MetafileSpool", "False"}};
  // The order of the sets follows the order in which the entry point calls its rules, so
  // reordering those calls changes these lists.
  const struct {
    LONG core;
    Sets sets;
  } cases[] = {
      {kCoreKindHostBased,
       {{"TTOption", "Bitmap"},
        {"DefaultSource", "Tray1"},
        {"ICMMethod", "None"},
        {"DMFields", "8388608"},
        {"ColorMode", "Mono"},
        {"DMFields", "8388624"},
        {"PaperSize", "A4"}}},
      {kCoreKindPostScript, {{"DMFields", "0"}, {"PaperSize", "A4"}}},
      {kCoreKindUnknown, {{"PaperSize", "A4"}}},
  };
  for (const auto& c : cases) {
    SetCoreKind(c.core);
    // Built from the full table again, since the previous run changed its own copy.
    ValueManager values(all);
    CModifyDevmode modify(&values.mock, nullptr);
    EXPECT_TRUE(SyncAllPublicDevmodeFields(modify)) << c.core;
    EXPECT_EQ(values.sets, c.sets) << c.core;
  }
  // A failing rule fails the whole, but the later rules still run.
  SetCoreKind(kCoreKindPostScript);
  Values noCollate = all;
  // Makes collation fail on its first value. Its "DMFields" write disappears from the log, while
  // the "PaperSize" write that follows it remains.
  noCollate.erase("Collate");
  ValueManager values(noCollate);
  CModifyDevmode modify(&values.mock, nullptr);
  EXPECT_FALSE(SyncAllPublicDevmodeFields(modify));
  EXPECT_EQ(values.sets, (Sets{{"PaperSize", "A4"}}));
}

// The TrueType direction is opposite to the property sheet's: there "TTOption" follows
// "TrueTypeFont", here "TrueTypeFont" follows "TTOption". No "ApplicationSpecifyDmColor" is given,
// so the colour rule falls back to gray with halftone off and writes "Mono".
TEST_F(ModifyDevmodeTest, DialogEntryPoint) {
  const Values all = {{"TrueTypeFont", "UseTrueTypeFont"},
                      {"TTOption", "SubDev"},
                      {"PaperTraySelectionMethod", "Driver"},
                      {"OutputColor", "Gray"},
                      {"HalftonePrint", "Off"},
                      {"dmPaperSize", "9"},
                      {"PaperSize", "A4"}};
  for (LONG core : {kCoreKindHostBased, kCoreKindPostScript}) {
    SetCoreKind(core);
    ValueManager values(all);
    // The merged paper equals "dmPaperSize", both 9, so restoring has nothing to do and the
    // "PaperSize" write in the log comes from another rule.
    ON_CALL(values.mock, GetMergedPaperSize(_, _)).WillByDefault(Invoke([](SHORT& paper, DWORD& flag) {
      paper = 9;
      flag = 2;
    }));
    CModifyDevmode modify(&values.mock, nullptr);
    EXPECT_TRUE(SyncDialogPublicDevmodeFields(modify)) << core;
    const Sets want = core == kCoreKindHostBased ? Sets{{"TrueTypeFont", "UseTrueTypeFontReplacePrinterFont"},
                                                        {"ColorMode", "Mono"},
                                                        {"PaperSize", "A4"}}
                                                 : Sets{{"PaperSize", "A4"}};
    EXPECT_EQ(values.sets, want) << core;
  }
}

// Options of "PaperSize" with their "FormID" and "PaperDimension" (um).
struct PaperOption {
  std::string name;
  DWORD formType;  // 4 number, 5 text
  LONG formId;
  // Width first, then length. These are a hundred times the "PaperWidth" and "PaperLength" values:
  // 2100 there is 210000 here.
  LONG dimension[2];
};

// Adds the "PaperSize" options to the value table. Attributes are handed out as raw pointers into
// `options_` and `texts_`, so both must stay unchanged once the constructor has filled them.
class PaperManager : public ValueManager {
 public:
  PaperManager(Values values, std::vector<PaperOption> options) : ValueManager(std::move(values)) {
    options_ = std::move(options);
    // Filled in the same order as `options_`, so one index serves both; it holds the form id for
    // options that report it as text.
    for (const PaperOption& o : options_) texts_.push_back(std::to_string(o.formId));
    ON_CALL(mock, GetOptionList(std::string("PaperSize"), An<std::vector<std::string>&>(), _))
        .WillByDefault(Invoke([this](const std::string&, std::vector<std::string>& out, DWORD) {
          // Appends in table order, which decides the option found first when several match.
          for (const PaperOption& o : options_) out.push_back(o.name);
          return S_OK;
        }));
    ON_CALL(mock, GetOptionAttribute(An<PCSTR>(), An<PCSTR>(), An<PCSTR>(), _, _, _))
        .WillByDefault(Invoke([this](PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                     DWORD* size) -> HRESULT {
          if (std::string(feature) != "PaperSize") return E_FAIL;
          for (size_t i = 0; i < options_.size(); ++i) {
            PaperOption& o = options_[i];
            // Compares the characters, since a std::string is on the left, not the pointers.
            if (o.name != option) continue;
            if (std::string(keyword) == "FormID") {
              *type = o.formType;
              // The same id can arrive as a four-byte number or as text whose size counts the
              // terminating zero; "9" is reported with size 2. A search has to understand both
              // forms.
              if (o.formType == 4) {
                *value = reinterpret_cast<PBYTE>(&o.formId);
                *size = 4;
              } else {
                *value = reinterpret_cast<PBYTE>(texts_[i].data());
                *size = static_cast<DWORD>(texts_[i].size() + 1);
              }
              return S_OK;
            }
            // Both LONGs are returned in one block of eight bytes, width then length.
            if (std::string(keyword) == "PaperDimension") {
              *type = 8;
              *value = reinterpret_cast<PBYTE>(o.dimension);
              *size = 8;
              return S_OK;
            }
          }
          // Reached for an unknown option name or keyword; the output arguments are then
          // untouched.
          return E_FAIL;
        }));
  }

 private:
  std::vector<PaperOption> options_;
  std::vector<std::string> texts_;
};

// Three options share form 9. "A4Rotated" has its sides swapped and must be passed over, "A4" fits
// and gives its id as text, and "A4Again" fits too but comes later. Finding "A4" thus proves the
// size check, the text id and the first match at once.
TEST_F(ModifyDevmodeTest, RestoreAppPaperSizeFindsTheFormOfTheSameSize) {
  const std::vector<PaperOption> options = {{"A4Rotated", 4, 9, {297000, 210000}},
                                            {"A4", 5, 9, {210000, 297000}},
                                            {"A4Again", 4, 9, {210000, 297000}},
                                            {"Letter", 4, 1, {215900, 279400}}};
  // A set is expected only when the flag is 2, the merged paper differs from "dmPaperSize" and an
  // option has the current size. In the last row length 2971 means 297100, which no option has.
  // Having nothing to restore still counts as success.
  const struct {
    const char* what;
    SHORT merged;
    DWORD flag;
    Values values;
    Sets sets;
  } cases[] = {
      {"restored", 9, 2, {{"dmPaperSize", "1"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}},
       {{"PaperSize", "A4"}}},
      {"unchanged", 9, 2, {{"dmPaperSize", "9"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}}, {}},
      {"application did not set it", 9, 0, {{"dmPaperSize", "1"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}},
       {}},
      {"no dimension matches", 9, 2, {{"dmPaperSize", "1"}, {"PaperLength", "2971"}, {"PaperWidth", "2100"}}, {}},
  };
  for (const auto& c : cases) {
    PaperManager values(c.values, options);
    ON_CALL(values.mock, GetMergedPaperSize(_, _)).WillByDefault(Invoke([&c](SHORT& paper, DWORD& flag) {
      paper = c.merged;
      flag = c.flag;
    }));
    CModifyDevmode modify(&values.mock, nullptr);
    EXPECT_TRUE(RestoreAppPaperSize(modify)) << c.what;
    EXPECT_EQ(values.sets, c.sets) << c.what;
  }
  // Width 2159 and length 2794 become 215900 by 279400, which is "Letter" with form 1. Asking for
  // form 9 at the same size must fail, so id and size have to match in the same option.
  PaperManager values({{"PaperLength", "2794"}, {"PaperWidth", "2159"}}, options);
  CModifyDevmode modify(&values.mock, nullptr);
  std::string found;
  EXPECT_TRUE(FindPaperSizeOption(modify, 1, found));
  EXPECT_EQ(found, "Letter");
  EXPECT_FALSE(FindPaperSizeOption(modify, 9, found));
  // Without a manager there is no merged paper to restore.
  CModifyDevmode none(nullptr, nullptr);
  EXPECT_FALSE(RestoreAppPaperSize(none));
}

}  // namespace
