/*
 * Exercises the constraint check end to end against mocks, with a small description file for the
 * custom-size windows. The fixture loads that description, routes the checker's macro evaluations
 * and writes into maps, and hands out the list model the pages go into. A test changes those maps
 * and adds pages first, then runs the check, because the macros are read at the start of each run.
 * Results are read back as flag values, together with the route by which a flag was raised.
 * Expected results come from hand-written tables, generated lists and one golden dump file.
 */
#include "SPConstraintCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "model/MockDeviceModelMgr.h"
#include "SPListModel.h"
#include "SPTestData.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using testing::_;
using testing::Invoke;
using testing::Return;

// Blank lines are dropped, so a trailing newline in a list file adds no entry. A file that cannot
// be opened gives an empty vector, which makes the comparison with a non-empty list fail instead
// of passing unnoticed.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The custom-size macros of the tests: a window in micrometres and its
// conditions, as the description's "*Return:" texts carry them.
const char kDescription[] =
    "*ConstraintMacro: CM_PaperSize_Custom_CanSelectWhen_Staple\n{\n"
    "  *Return: \"LIST(PaperSize^(1000000,1000000,3000000,4000000)^>=WIDTH(2000000)^>=LENGTH(3000000)-END)\"\n}\n"
    "*ConstraintMacro: CM_LengthOnly\n{\n"
    "  *Return: \"LIST(PaperSize^(1000000,1000000,3000000,4000000)^<=LENGTH(2000000)-END)\"\n}\n"
    "*ConstraintMacro: CM_Both\n{\n"
    "  *Return: \"LIST(PaperSize^(1000000,1000000,3000000,4000000)^>=WIDTH(2000000)^<LENGTH(2000000)-END)\"\n}\n";

// Target for the tests that call the custom-size check directly. That check takes the flag name as
// an argument, so this name does not have to belong to the macro being tested.
const std::string kFlag = "SP_CNST_6627";

// Connects one checker to maps that a test can edit and inspect. Pages live in the list model,
// while values, macro lists, refusals and routes live in the fixture. Reset returns all of it to a
// known start, so one test can work through many independent cases.
class SPConstraintCheckTest : public Stand::MachineTest {
 public:
  // The order matters: the description file has to be on the test machine's drive before the tree
  // opens it by its Windows path, and description_ has to be filled before its raw pointer is
  // captured by the mock's return action.
  void SetUp() override {
    MachineTest::SetUp();
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/sp.dxd"), kDescription);
    CDxdTree tree(u"C:\\drv\\sp.dxd");
    description_ = std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
    // Static, so the counter outlives the fixture object and each test in the process gives its
    // description a different hash: 0x5C000001 for the first, 0x5C000002 for the next.
    static DWORD hash = 0x5C000000;
    description_->SetHash(++hash);
    // Called before the ON_CALL lines because gMock lets the newest matching default win. The
    // actions set below therefore take precedence over a default installed here for the same
    // method.
    fake.Wire(data);
    ON_CALL(dmm, GetDeviceDescription()).WillByDefault(Return(description_.get()));
    ON_CALL(data, GetDeviceModelMgr()).WillByDefault(Return(&dmm));
    // Null is enough here, since the ApplySetting action below ignores its handler argument and
    // only notes that this route was taken.
    ON_CALL(data, GetCstHandler()).WillByDefault(Return(nullptr));
    // Logs each request before looking it up, so undefined macros appear in the log as well. For
    // an undefined macro it returns false and leaves `options` untouched.
    ON_CALL(data, EvaluateMacro(_, _, _))
        .WillByDefault(Invoke([this](const std::string& macro, const std::string& feature,
                                     std::vector<std::string>& options) {
          evaluated.emplace_back(macro, feature);
          auto it = macros.find(macro);
          if (it == macros.end()) return false;
          options = it->second;
          return true;
        }));
    // Only a write of "True" counts as a route. Writes of "False", such as those that lower a
    // flag, store the value but leave `routes` alone, so the map tells how a flag was raised.
    ON_CALL(data, SetValue(_, _)).WillByDefault(Invoke([this](const std::string& f, const std::string& v) {
      fake.values[f] = v;
      if (v == "True") routes[f] = "plain";
      return S_OK;
    }));
    // The route is noted before the refusal is considered, so a refused flag has a route but keeps
    // its old value. The stored value, not the route, shows whether the write took effect.
    ON_CALL(data, ApplySetting(_, _, _))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& v, ICstHandler*) {
          routes[f] = "constraints";
          if (refused.count(f)) return false;
          fake.values[f] = v;
          return true;
        }));
    // A fatal assertion leaves SetUp at once, before Reset would dereference the null model.
    // GoogleTest then skips the test body but still calls TearDown, which is why TearDown tests
    // the pointer.
    model = GetSPDisplayInfo(&data, kSPEditedSettings);
    ASSERT_NE(model, nullptr);
    Reset();
  }
  // Back to no pages, no values and the description's macros.
  void Reset() {
    // The model is emptied along with the maps, so no page of an earlier case takes part in the
    // next run. The macro table is replaced as a whole, which undoes any entry a case erased or
    // added. A macro missing from that table evaluates to false and then counts as listing
    // nothing.
    model->Clear();
    fake.values.clear();
    fake.actions.clear();
    routes.clear();
    refused.clear();
    evaluated.clear();
    // A description that lists these papers for punching and stapling.
    macros = {
        {"@CM_PaperType_CanSelectWhen_Punch", {"Plain", "Thick1"}},
        {"@CM_PaperSize_CanSelectWhen_LEF_PunchHole2", {"A4", "LETTER"}},
        {"@CM_PaperSize_CanSelectWhen_SEF_PunchHole2", {"A4", "A5"}},
        {"@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple2", {"A4"}},
        {"@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple2", {"A4", "LETTER"}},
        {"@CM_PaperSize_CanSelectWhen_FoldingType_CTriFold", {"A4", "SpecifySize"}},
        {"@CM_PaperSize_CanSelectWhen_FoldingType_BiFold", {"A4"}},
        {"@CM_PaperType_PrePrinted", {"PrePrinted"}},
        {"@CM_PaperType_Tab", {"Tab1", "Tab2"}},
    };
  }
  // Pages are removed while the fixture's mocks and description still exist, and before the base
  // class takes the machine down.
  void TearDown() override {
    if (model) model->Clear();
    MachineTest::TearDown();
  }

  // Ownership passes to the model, and pages keep the order in which they were added. A test that
  // needs the same page in two runs has to build it twice.
  void Add(std::unique_ptr<CSPElement> e) { model->Elements().push_back(std::move(e)); }
  // Kind 1 is the front cover and 2 the back cover. `printing` separates blank from printed
  // covers, which the rules treat differently, and a tray of "On" means the paper comes from the
  // inserter.
  static std::unique_ptr<CSPElement> Cover(int kind, const std::string& printing, const std::string& size,
                                           const std::string& type, const std::string& tray = "Off",
                                           const std::string& coverOption = "FrontOnly") {
    return std::make_unique<CSP_CoverElement>(coverOption, size, "White", type, printing, tray, "Millimeter", 0, 0,
                                              kind, 0);
  }
  static std::unique_ptr<CSPElement> Insert(const std::string& size, const std::string& type,
                                            const std::string& tray = "Off", int page = 1) {
    return std::make_unique<CSP_InsertElement>("After", size, "White", type, tray, "Millimeter", 1, page, 0, 0, 0);
  }
  // Makes a range of a single page, with the same number at both ends. Duplex is set after
  // construction because the constructor takes no duplex argument.
  static std::unique_ptr<CSPElement> Exception(const std::string& size, const std::string& type,
                                               const std::string& duplex = "None", int from = 5) {
    auto e = std::make_unique<CSP_ExceptionElement>(size, "White", type, "Millimeter", 0, 0, 0);
    e->SetDuplex(duplex);
    e->SetFromPage(from);
    e->SetToPage(from);
    return e;
  }
  // Overwrites whatever size the page was built with by the "SpecifySize" keyword, so the "A4"
  // passed by callers has no effect. Width and length are in tenths of a millimetre, while the
  // description's windows are in micrometres: 25000 here corresponds to 2500000 there.
  static std::unique_ptr<CSPElement> Custom(std::unique_ptr<CSPElement> e, int width, int length) {
    e->SetPaperSize("SpecifySize");
    e->SetCustomWidth(width);
    e->SetCustomLength(length);
    return e;
  }

  // Uses a new checker for each run, so the macro cache is filled from the current `macros` map;
  // changes to that map must be made before this call. Stored values are deliberately kept, which
  // lets a test leave stale flags behind and see that the run lowers them.
  void Check() {
    routes.clear();
    SPConstraintCheck check;
    check.SPConstraintCheck_Init(&data);
    check.SPConstraintCheck_Run();
    // Every mirror ends equal to its flag.
    for (const char* pair : {"6626/7108", "6697/7109", "6646/7110", "6648/7111", "6683/7112", "6685/7113"})
      for (const char* ending : {"2HOLES", "3HOLES", "4HOLES", "COIL"}) {
        // The first four characters are the flag and the four after the slash its mirror:
        // "6626/7108" with "2HOLES" compares SP_CNST_6626_2HOLES with SP_CNST_7108_2HOLES. Six
        // pairs and four endings give 24 comparisons after each run.
        const std::string a = std::string("SP_CNST_") + std::string(pair, 4) + "_" + ending;
        const std::string b = std::string("SP_CNST_") + std::string(pair + 5, 4) + "_" + ending;
        EXPECT_EQ(Flag(a), Flag(b)) << a;
      }
  }
  // Indexing inserts an empty string for a name that was never written. A flag the run failed to
  // reset therefore reads "" and fails a comparison with "False", so it cannot pass as lowered.
  std::string Flag(const std::string& name) { return fake.values[name]; }
  std::string Dump() {
    std::string out;
    for (const std::string& name : SPConstraintCheck::FlagNames()) out += name + "=" + Flag(name) + "\n";
    return out;
  }
  // Looks only at the listed flag names. A "True" stored under any other name does not show up in
  // the result.
  std::set<std::string> Raised() {
    std::set<std::string> out;
    for (const std::string& name : SPConstraintCheck::FlagNames())
      if (Flag(name) == "True") out.insert(name);
    return out;
  }

  // Declared before the mocks, so it is destroyed after them; dmm hands out a raw pointer to this
  // object.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  testing::NiceMock<MockDeviceModelMgr> dmm;
  SPFakeData fake;
  testing::NiceMock<MockDataMgr> data;
  // Borrowed: the fixture empties this model but never deletes it.
  CSP_ListViewDisplayInfo* model = nullptr;
  // Read when a checker is initialised, not when a rule runs. A missing entry makes the evaluation
  // fail, whereas an empty list is a success with no options; the checker caches an empty list for
  // both.
  std::map<std::string, std::vector<std::string>> macros;
  std::vector<std::pair<std::string, std::string>> evaluated;
  // Holds "plain" or "constraints" by flag name. When a flag is raised more than once, the last
  // write decides.
  std::map<std::string, std::string> routes;
  // Affects only writes through ApplySetting. SetValue ignores it, so a refused flag can still be
  // lowered at the start of a run.
  std::set<std::string> refused;
};

// Both sides are compared as ordered lists, so a reordered entry fails just like a missing one. A
// macro line in the file is the name, one space and the feature.
TEST_F(SPConstraintCheckTest, FlagsAndMacrosAreTheGeneratedLists) {
  EXPECT_EQ(SPConstraintCheck::FlagNames(), ReadLines(QV_SP_TESTDATA "/check_flags.txt"));
  std::vector<std::string> macroLines;
  for (const auto& [name, feature] : SPConstraintCheck::Macros()) macroLines.push_back(name + " " + feature);
  EXPECT_EQ(macroLines, ReadLines(QV_SP_TESTDATA "/check_macros.txt"));
}

TEST_F(SPConstraintCheckTest, EveryFlagReadsFalseAfterARunThatRaisesNothing) {
  // With no pages in the model no rule can raise anything, so only the reset can turn these two
  // values into "False". SP_CNST_7031 also stays "False" in this run, and turns "True" in the
  // second run, where a page exists.
  fake.values["SP_CNST_6624"] = "True";  // left by an earlier run
  fake.values["SP_CNST_7645"] = "True";
  Check();
  // Stops the test if the list has the wrong length; otherwise the loop below could pass on an
  // empty list without checking anything.
  ASSERT_EQ(SPConstraintCheck::FlagNames().size(), 243u);
  for (const std::string& name : SPConstraintCheck::FlagNames()) EXPECT_EQ(Flag(name), "False") << name;
  // A page that raises nothing of the earlier run's flag.
  Add(Cover(kSPKindFrontCover, "Blank", "A4", "Plain"));
  fake.values["SP_CNST_6624"] = "True";
  Check();
  EXPECT_EQ(Flag("SP_CNST_6624"), "False");
  EXPECT_EQ(Flag("SP_CNST_7031"), "True");
}

// The evaluation log is compared as a whole, so a macro evaluated twice, out of order or with the
// wrong feature fails. The cache is keyed by name, so 48 entries from 48 evaluations also show
// that no name occurs twice.
TEST_F(SPConstraintCheckTest, InitEvaluatesEachMacroOnceInOrderAndCachesUndefinedOnesEmpty) {
  SPConstraintCheck check;
  check.SPConstraintCheck_Init(&data);
  ASSERT_EQ(evaluated.size(), 48u);
  EXPECT_EQ(evaluated, SPConstraintCheck::Macros());
  ASSERT_EQ(check.Cache().size(), 48u);
  // Absent from the table in Reset, so its evaluation fails and an empty list is cached. The two
  // queries are not opposites: against a cached empty list each value is outside and not in, but
  // for a macro that was never cached both queries answer false.
  const std::string undefined = "@CM_PaperSize_Small";
  ASSERT_TRUE(check.Cache().count(undefined));
  EXPECT_TRUE(check.Cache().at(undefined).empty());
  for (const char* value : {"A4", "", "SpecifySize"}) {
    EXPECT_TRUE(check.SPConstraintCheck_IsOutsideMacro(undefined, value));
    EXPECT_FALSE(check.SPConstraintCheck_IsInMacro(undefined, value));
    EXPECT_FALSE(check.SPConstraintCheck_IsOutsideMacro("@CM_NotCached", value));
    EXPECT_FALSE(check.SPConstraintCheck_IsInMacro("@CM_NotCached", value));
  }
  EXPECT_TRUE(check.SPConstraintCheck_IsInMacro("@CM_PaperType_CanSelectWhen_Punch", "Plain"));
  EXPECT_FALSE(check.SPConstraintCheck_IsOutsideMacro("@CM_PaperType_CanSelectWhen_Punch", "Plain"));
  EXPECT_TRUE(check.SPConstraintCheck_IsOutsideMacro("@CM_PaperType_CanSelectWhen_Punch", "plain"));
}

// One page at a time: the flags it must raise and those it must leave.
TEST_F(SPConstraintCheckTest, SinglePagesRaiseTheirFlags) {
  // Only the flags named in a row are checked, and a row may raise others as well. `setup` comes
  // last with a null default, so rows that need no change to the fixture can omit it.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CSPElement>()> page;
    std::vector<const char*> raised, lowered;
    std::function<void(SPConstraintCheckTest&)> setup = nullptr;
  };
  // Expectations follow from the lists in Reset. An A5 insert, for example, is missing from the
  // long-edge two-hole list (A4, LETTER) but present in the short-edge one (A4, A5): 6646 and its
  // mirror 7110 rise, while 6648 and 6651 stay down, the latter needing both lists to fail. LEGAL
  // is in neither list and raises all of them.
  const Case cases[] = {
      {"front cover on paper that cannot be punched", [] { return Cover(1, "Printed", "A4", "OHP"); },
       {"SP_CNST_6624"}},
      {"the same from the inserter", [] { return Cover(1, "Printed", "A4", "OHP", "On"); }, {}, {"SP_CNST_6624"}},
      {"no punch macro: a cover", [] { return Cover(1, "Printed", "A4", "Plain"); }, {"SP_CNST_6624"}, {},
       [](SPConstraintCheckTest& t) { t.macros.erase("@CM_PaperType_CanSelectWhen_Punch"); }},
      {"no punch macro: an insert", [] { return Insert("A4", "Plain"); }, {"SP_CNST_6644"}, {},
       [](SPConstraintCheckTest& t) { t.macros.erase("@CM_PaperType_CanSelectWhen_Punch"); }},
      {"blank front cover from the inserter", [] { return Cover(1, "Blank", "ENV_10", "OHP", "On"); },
       {"SP_CNST_6868"},
       {"SP_CNST_6624", "SP_CNST_6626_2HOLES", "SP_CNST_6626_COIL", "SP_CNST_6697_2HOLES", "SP_CNST_6700_2HOLES",
        "SP_CNST_7108_2HOLES"}},
      {"the inserter hidden", [] { return Cover(1, "Blank", "ENV_10", "OHP", "On"); }, {}, {"SP_CNST_6868"},
       [](SPConstraintCheckTest& t) { t.fake.actions["SPTray8Inserter"] = 9; }},
      {"the inserter dimmed", [] { return Cover(1, "Blank", "ENV_10", "OHP", "On"); }, {"SP_CNST_6868"}, {},
       [](SPConstraintCheckTest& t) { t.fake.actions["SPTray8Inserter"] = 8; }},
      {"printed cover missing from the 2-hole list", [] { return Cover(1, "Printed", "A5", "Plain"); },
       {"SP_CNST_6618_OPTION"}, {"SP_CNST_6626_2HOLES", "SP_CNST_7108_2HOLES"}},
      {"blank cover missing from the 2-hole list", [] { return Cover(1, "Blank", "A5", "Plain"); },
       {"SP_CNST_6626_2HOLES", "SP_CNST_7108_2HOLES"}, {"SP_CNST_6697_2HOLES", "SP_CNST_6700_2HOLES"}},
      {"cover option None, blank", [] { return Cover(1, "Blank", "A4", "Plain", "Off", "None"); }, {},
       {"SP_CNST_6618_COVER", "SP_CNST_6618_OPTION"}},
      {"one exception", [] { return Exception("A4", "Plain"); },
       {"SP_CNST_6589", "SP_CNST_6586", "SP_CNST_6595", "SP_CNST_6598", "SP_CNST_6601", "SP_CNST_6604",
        "SP_CNST_7019"},
       {"SP_CNST_6551", "SP_CNST_6548", "SP_CNST_6553", "SP_CNST_7017", "SP_CNST_6558", "SP_CNST_6972"}},
      {"cover option Both", [] { return Cover(1, "Blank", "A4", "Plain", "Off", "Both"); },
       {"SP_CNST_6551", "SP_CNST_6548", "SP_CNST_6553", "SP_CNST_7017"},
       {"SP_CNST_6614", "SP_CNST_6615", "SP_CNST_6616"}},
      {"cover option FrontOnly", [] { return Cover(1, "Blank", "A4", "Plain"); },
       {"SP_CNST_6614", "SP_CNST_6615", "SP_CNST_6616"}},
      {"insert in the short-edge list only", [] { return Insert("A5", "Plain"); },
       {"SP_CNST_6646_2HOLES", "SP_CNST_7110_2HOLES", "SP_CNST_6558", "SP_CNST_6972"},
       {"SP_CNST_6648_2HOLES", "SP_CNST_7111_2HOLES", "SP_CNST_6651_2HOLES"}},
      {"insert in neither list", [] { return Insert("LEGAL", "Plain"); },
       {"SP_CNST_6646_2HOLES", "SP_CNST_6648_2HOLES", "SP_CNST_6651_2HOLES", "SP_CNST_7111_2HOLES"}},
      {"custom insert: the fold lists see the keyword", [] { return Custom(Insert("A4", "Plain"), 2100, 2970); },
       {"SP_CNST_6657_TWO_FOLD", "SP_CNST_6657_TWO_FOLD_MULTI"},
       {"SP_CNST_6657_Z_FOLD", "SP_CNST_6657_THREE_FOLD"}},
      {"cover printed Both on pre-printed paper", [] { return Cover(1, "Both", "A4", "PrePrinted"); },
       {"SP_CNST_PaperType_PrePrinted"}},
      {"cover printed Front on pre-printed paper", [] { return Cover(1, "Front", "A4", "PrePrinted"); },
       {"SP_CNST_7915"}, {"SP_CNST_PaperType_PrePrinted", "SP_CNST_SC16251"}},
      {"insert on pre-printed paper", [] { return Insert("A4", "PrePrinted"); }, {},
       {"SP_CNST_PaperType_PrePrinted"}},
      {"exception without duplex on pre-printed paper", [] { return Exception("A4", "PrePrinted"); }, {},
       {"SP_CNST_PaperType_PrePrinted"}},
      {"exception with duplex on pre-printed paper", [] { return Exception("A4", "PrePrinted", "DuplexLongEdge"); },
       {"SP_CNST_PaperType_PrePrinted"}},
      {"back cover printed", [] { return Cover(2, "Front", "A4", "Plain"); }, {"SP_CNST_SC16251", "SP_CNST_7915"}},
      {"back cover blank", [] { return Cover(2, "Blank", "A4", "Plain"); }, {}, {"SP_CNST_SC16251", "SP_CNST_7915"}},
      {"thin paper, and a type differing only in case", [] { return Insert("A4", "Thin"); },
       {"SP_CNST_6624_6644_6681_THIN_PAPER"}},
      {"THIN is not Thin", [] { return Insert("A4", "THIN"); }, {}, {"SP_CNST_6624_6644_6681_THIN_PAPER"}},
      {"tab paper", [] { return Exception("A4", "Tab2"); }, {"SP_CNST_PaperType_Tab"}},
      {"insert from the inserter", [] { return Insert("A4", "Plain", "On"); }, {"SP_CNST_7645", "SP_CNST_6868"},
       {"SP_CNST_6644"}},
      {"an exception is no inserter use", [] { return Exception("A4", "Plain"); }, {}, {"SP_CNST_7645"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Runs after Reset, which would undo its changes, and before Check, which reads the macros and
    // the inserter's action.
    if (c.setup) c.setup(*this);
    Add(c.page());
    Check();
    for (const char* f : c.raised) EXPECT_EQ(Flag(f), "True") << f;
    for (const char* f : c.lowered) EXPECT_EQ(Flag(f), "False") << f;
    EXPECT_EQ(Flag("SP_CNST_7031"), "True");
  }
}

// The limit comes before the value, and the value is the left operand: "<" with limit 10 holds for
// 9 but not for 10. An empty operator means no condition and is true, and "<=" is true here even
// for 99 against 10, because the caller deals with that operator.
TEST_F(SPConstraintCheckTest, ComparingSizes) {
  const struct {
    const char* op;
    LONG limit, value;
    bool result;
  } cases[] = {{"<=", 10, 99, true}, {"<", 10, 9, true},   {"<", 10, 10, false}, {">", 10, 10, false},
               {">", 10, 11, true},  {">=", 10, 10, true}, {">=", 10, 9, false}, {"", 10, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(SPConstraintCheck::SPConstraintCheck_CompareSize(c.op, c.limit, c.value), c.result)
        << c.op << " " << c.limit << " " << c.value;
}

TEST_F(SPConstraintCheckTest, ReturnTextsAndTheirWindows) {
  // Left uninitialised on purpose: parsing works on the text alone and needs no data manager. Init
  // follows further down, before the lookups by macro name.
  SPConstraintCheck check;
  SPCustomSizeWindow w;
  // The four numbers are minimum width, minimum length, maximum width and maximum length, in that
  // order. Conditions are then taken from left to right, each overwriting the earlier one of its
  // kind, so WIDTH ends as "<" 20 and not ">=" 10.
  check.ParseCustomSizeText("LIST(x^(1,2,3,4)^>=WIDTH(10)^<WIDTH(20)^<=LENGTH(30)-END)", w);
  EXPECT_EQ((std::vector<LONG>{w.minWidth, w.minLength, w.maxWidth, w.maxLength}), (std::vector<LONG>{1, 2, 3, 4}));
  EXPECT_EQ(w.widthLimit, 20);  // the later of two WIDTH conditions
  EXPECT_EQ(w.widthOp, "<");
  EXPECT_EQ(w.lengthLimit, 30);
  EXPECT_EQ(w.lengthOp, "<=");
  // Malformed texts leave the window as the caller put it.
  for (const char* text : {"", "no delimiters", "LIST(x-(1,2,3,4)^)", "x^(1,2,3,4", "x^(1,2,3)-", "x^1,2,3,4)-",
                           "^", "-^", "x^)1,2,3,4(-"}) {
    SPCustomSizeWindow kept;
    // Marks the first and the last of the four numbers, so a parser that stores numbers as it
    // reads them is caught. "x^(1,2,3)-" has only three and must not leave 1 in minWidth.
    kept.minWidth = kept.maxLength = 77;
    check.ParseCustomSizeText(text, kept);
    EXPECT_EQ(kept.minWidth, 77) << text;
    EXPECT_EQ(kept.maxLength, 77) << text;
    EXPECT_EQ(kept.widthOp, "") << text;
  }
  // A condition without its ")" ends the scan; the window stands.
  SPCustomSizeWindow open;
  check.ParseCustomSizeText("x^(5,6,7,8)^>WIDTH(9-", open);
  EXPECT_EQ(open.maxLength, 8);
  EXPECT_EQ(open.widthOp, "");
  // From the description by the macro's name.
  check.SPConstraintCheck_Init(&data);
  SPCustomSizeWindow read;
  // The name is passed with its "@", while the description declares the macro without it. This
  // lookup goes to the description file and not to the `macros` map, which has no such entry.
  check.ReadConstraintMacro("@CM_Both", read);
  EXPECT_EQ(read.maxWidth, 3000000);
  EXPECT_EQ(read.widthOp, ">=");
  EXPECT_EQ(read.lengthOp, "<");
  SPCustomSizeWindow missing;
  check.ReadConstraintMacro("@CM_NotThere", missing);
  EXPECT_EQ(missing.maxWidth, 0);
}

TEST_F(SPConstraintCheckTest, CustomSizesAgainstTheirWindow) {
  SPConstraintCheck check;
  check.SPConstraintCheck_Init(&data);
  // One tenth of a millimetre is 100 micrometres. For @CM_Both, 25000 by 15000 becomes 2500000 by
  // 1500000: inside the window, at least 2000000 wide and under 2000000 long, so both conditions
  // hold and the flag rises. A size outside the window raises it whatever the conditions say, as
  // 5000 (500000, below the minimum of 1000000) does for @CM_LengthOnly.
  const struct {
    const char* macro;
    int width, length;  // tenths of a millimetre
    const char* flag;
  } cases[] = {
      {"@CM_LengthOnly", 15000, 15000, "False"},  // inside, meets the length condition: no width condition
      {"@CM_LengthOnly", 5000, 15000, "True"},    // outside the window
      {"@CM_LengthOnly", 15000, 45000, "True"},
      {"@CM_Both", 25000, 15000, "True"},         // both conditions
      {"@CM_Both", 15000, 15000, "False"},        // the width condition fails
      {"@CM_Both", 25000, 25000, "False"},        // the length condition fails
      {"@CM_Missing", 1, 0, "True"},              // a window of 0 to 0
      {"@CM_Missing", 0, 0, "False"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.macro) + " " + std::to_string(c.width) + "x" + std::to_string(c.length));
    // The check is called directly here, without the reset that a full run performs, so a "True"
    // from the previous row would otherwise remain.
    fake.values[kFlag] = "False";
    auto page = Custom(Insert("A4", "Plain"), c.width, c.length);
    check.SPConstraintCheck_CheckCustomSize(page.get(), kFlag, c.macro);
    EXPECT_EQ(Flag(kFlag), c.flag);
    if (std::string(c.flag) == "True") {
      EXPECT_EQ(routes[kFlag], "constraints");
    }
    // Keeps a route recorded for this row from satisfying the route test of a later one.
    routes.clear();
  }
}

// Raised through the constraint handler where the rules say so, else set
// directly; a refused write leaves the flag and the run goes on.
TEST_F(SPConstraintCheckTest, WriteRoutes) {
  // Papers of the description's lists: the inversion, tab and pre-printed
  // rules write through the handler, every other rule directly.
  Add(Cover(1, "Both", "LEGAL", "PrePrinted"));
  Add(Insert("A4", "Tab1"));
  Add(Exception("ENV_10", "OHP", "DuplexShortEdge"));
  // Reset defines no such list, so without this entry the ENV_10 exception would not raise the
  // inversion flag. It has to be in place before Check, which caches the lists.
  macros["@CM_PaperSize_Cannot_Invert"] = {"ENV_10"};
  Check();
  const std::set<std::string> viaHandler = {"SP_CNST_PaperType_PrePrinted", "SP_CNST_PaperType_Tab",
                                            "SP_CNST_PaperSize_CannotInvert"};
  std::set<std::string> raised = Raised();
  for (const std::string& flag : viaHandler) EXPECT_TRUE(raised.count(flag)) << flag;
  // Guards the loop below, which would prove little if few flags were raised. The count is high
  // because most lists are undefined here and a paper is outside an empty list.
  EXPECT_GT(raised.size(), 100u);
  for (const std::string& flag : raised)
    EXPECT_EQ(routes[flag], viaHandler.count(flag) ? "constraints" : "plain") << flag;

  // A custom size outside its windows: the custom-size test raises through
  // the handler, at every step that reaches it.
  Reset();
  // 500 tenths of a millimetre are 50000 micrometres, below the staple window's minimum of
  // 1000000. A custom-size macro that the description does not define leaves a window of 0 to 0,
  // which this size also exceeds.
  Add(Custom(Insert("A4", "Plain"), 500, 500));
  Check();
  const std::set<std::string> custom = {
      "SP_CNST_6621", "SP_CNST_6629", "SP_CNST_6634", "SP_CNST_6627", "SP_CNST_6628", "SP_CNST_6632",
      "SP_CNST_6633", "SP_CNST_7096", "SP_CNST_7097", "SP_CNST_7100", "SP_CNST_7101", "SP_CNST_6663",
      "SP_CNST_6666", "SP_CNST_6668", "SP_CNST_PaperSize_CannotInvert"};
  raised = Raised();
  for (const std::string& flag : custom) EXPECT_TRUE(raised.count(flag)) << flag;
  for (const std::string& flag : raised) EXPECT_EQ(routes[flag], custom.count(flag) ? "constraints" : "plain") << flag;

  // A refused write leaves the flag; the run goes on.
  Reset();
  Add(Cover(1, "Both", "LEGAL", "PrePrinted"));
  Add(Insert("A4", "Tab1"));
  // Set after Reset, which clears the refusals. The flag must then read "False" and not be empty:
  // Reset emptied the values, so that text can only come from the run's own lowering of the flags.
  refused = {"SP_CNST_PaperType_Tab"};
  Check();
  EXPECT_EQ(Flag("SP_CNST_PaperType_Tab"), "False");
  EXPECT_EQ(Flag("SP_CNST_PaperType_PrePrinted"), "True");
  // This flag is set after the rules have been applied, so reading "True" shows that the run got
  // past the refused write to its end.
  EXPECT_EQ(Flag("SP_CNST_7031"), "True");
}

// A custom size inside the staple window never lowers what an earlier page
// raised: the pages' order does not change the outcome.
TEST_F(SPConstraintCheckTest, ACustomSizeInsideItsWindowKeepsAnEarlierPagesFlag) {
  for (bool customFirst : {false, true}) {
    SCOPED_TRACE(customFirst);
    // Clears only the pages, so the flags raised in the first pass are still stored when the
    // second begins and Check has to lower them itself.
    model->Clear();
    auto violating = Insert("ENV_10", "Plain", "Off", 1);
    auto inside = Custom(Insert("A4", "Plain", "Off", 2), 25000, 35000);
    // Both variables are owning pointers to the same base type, so the swap changes which page is
    // added first without rebuilding either. The names no longer match their contents after it.
    if (customFirst) std::swap(violating, inside);
    Add(std::move(violating));
    Add(std::move(inside));
    Check();
    for (const char* flag : {"SP_CNST_6663", "SP_CNST_6666", "SP_CNST_6668"}) EXPECT_EQ(Flag(flag), "True") << flag;
  }
}

// Whole runs, dumped in the listed order, against the checked-in dumps; the
// same pages in another order give the same dump.
TEST_F(SPConstraintCheckTest, WholeRunsMatchTheirGoldenDumps) {
  using Maker = std::function<std::unique_ptr<CSPElement>()>;
  // Holds functions that build pages, not pages, because the model takes ownership and each list
  // is run twice.
  const std::vector<std::pair<std::string, std::vector<Maker>>> runs = {
      {"covers from the inserter and from trays",
       {[] { return Cover(1, "Blank", "A4", "Plain", "On"); }, [] { return Cover(2, "Back", "A5", "OHP"); }}},
      {"inserts at several pages",
       {[] { return Insert("A4", "Plain", "Off", 0); }, [] { return Insert("LETTER", "Thick1", "Off", 3); },
        [] { return Insert("A5", "Tab1", "On", 7); }}},
      {"exceptions with duplex",
       {[] { return Exception("A4", "Plain", "DuplexLongEdge", 2); },
        [] { return Exception("LEGAL", "PrePrinted", "DuplexShortEdge", 9); }}},
      {"custom sizes, tab and pre-printed papers",
       {[] { return Cover(1, "Both", "A4", "PrePrinted"); }, [] { return Custom(Insert("A4", "Tab2"), 2500, 3500); },
        [] { return Custom(Exception("A4", "Thin", "None", 4), 9000, 9000); }}},
  };
  std::string all;
  for (const auto& [name, pages] : runs) {
    std::string dumps[2];
    for (int order = 0; order < 2; ++order) {
      model->Clear();
      // The second pass takes the pages from the back: with three pages, i = 0 picks index 2. Only
      // the adding order differs, and the macro lists stay those of the fixture's Reset.
      for (size_t i = 0; i < pages.size(); ++i) Add(pages[order == 0 ? i : pages.size() - 1 - i]());
      Check();
      dumps[order] = Dump();
    }
    EXPECT_EQ(dumps[0], dumps[1]) << name;
    // Only the first order's dump is kept for the golden text, since the line above has already
    // compared the two.
    all += "# " + name + "\n" + dumps[0];
  }
  const std::string golden = QV_SP_TESTDATA "/check_runs.golden";
  // If the variable is set, even to an empty value, the golden file is rewritten from this run.
  // The temporary stream closes at the end of the statement, so the read below sees the new text
  // and the comparison then matches by construction; only the comparison of the two orders still
  // tests anything.
  if (std::getenv("QV_SP_WRITE_GOLDEN")) std::ofstream(golden) << all;
  std::ifstream in(golden);
  std::stringstream expected;
  expected << in.rdbuf();
  // A golden file that cannot be opened leaves `expected` empty, so the test fails instead of
  // being skipped.
  EXPECT_EQ(all, expected.str());
}

// Whole runs whose every flag is worked out by hand from the rules, not
// taken from the checker. The device lists every paper used here for every
// "may" rule and none for the "must not" rules (inversion, tab, pre-printed
// and the printed-cover papers), so only the presence groups and the
// page-setup rules raise; each scenario then narrows a few lists and names
// every flag that must read "True" after the run; all others read "False".
TEST_F(SPConstraintCheckTest, HandWorkedRunsRaiseExactlyTheirFlags) {
  // Includes the "SpecifySize" keyword, so that custom pages pass the plain list rules and raise
  // flags only through their windows.
  const std::vector<std::string> sizes = {"A4", "A5", "LETTER", "LEGAL", "ENV_10", "SpecifySize"};
  const std::vector<std::string> types = {"Plain", "OHP", "Thick1", "Thin", "Tab1", "Tab2", "PrePrinted"};
  // One-based positions in Macros(), not indexes. If entries are added or moved there, these
  // numbers must follow, or the wrong lists are left empty.
  const std::set<int> mustNot = {42, 43, 44, 45, 46, 47, 48};
  using Names = std::vector<std::string>;
  // Joins a group's prefix to its endings: "6683_" with the four hole endings gives
  // SP_CNST_6683_2HOLES to SP_CNST_6683_COIL. An empty prefix lets whole flag numbers be passed as
  // endings.
  auto family = [](const std::string& prefix, const Names& endings) {
    Names out;
    for (const std::string& e : endings) out.push_back("SP_CNST_" + prefix + e);
    return out;
  };
  const Names holes = {"2HOLES", "3HOLES", "4HOLES", "COIL"};
  const Names folds = {"Z_FOLD", "THREE_FOLD", "TWO_FOLD", "TWO_FOLD_MULTI"};
  const Names outputs = {"FACEUP", "TOP", "LARGESTACK", "HCSTACK", "FACEDOWN", "MAILBIN"};
  const Names zfold = {"NONE", "TOP", "LARGESTACK", "FACEUP", "FACEDOWN", "HCSTACK", "MAILBIN"};
  const Names coverGroup = family("", {"6551", "6548", "6553", "7017"});
  const Names notBoth = family("", {"6614", "6615", "6616"});
  const Names insertGroup = family("", {"6558", "6566", "6569", "6574", "6577", "6580", "6972"});
  const Names exceptionGroup = family("", {"6589", "6586", "6595", "6598", "6601", "6604", "7019"});
  // Raised as soon as the model holds at least one page, so each scenario but the empty one
  // includes it.
  const Names any = {"SP_CNST_7031"};
  // A blank front cover on A4 plain paper with cover option "FrontOnly".
  Names blankCover = coverGroup;
  // Eight flags in total: four of the cover group, three for an option other than "Both", and one
  // for the cover itself.
  blankCover.insert(blankCover.end(), notBoth.begin(), notBoth.end());
  blankCover.push_back("SP_CNST_6618_COVER");

  using Maker = std::function<std::unique_ptr<CSPElement>()>;
  // `lists` replaces individual device lists after the defaults are filled in, and `raised` is a
  // set of groups whose union must be exactly what the run raises. Overlapping groups do no harm,
  // as they are merged into a set.
  struct Scenario {
    const char* name;
    std::map<std::string, std::vector<std::string>> lists;  // the device's narrowed lists
    std::vector<Maker> pages;
    std::vector<Names> raised;
    bool noMacros = false;  // the description defines none of the 48
  };
  const std::string m = "@CM_";
  // The two punching scenarios show the pair rule. With only the long-edge list narrowed to A4, a
  // blank LETTER cover raises 6626 and its mirror 7108. With the short-edge list narrowed too,
  // 6697 and 7109 join them, and so does 6700, which needs the paper to be missing from both
  // lists.
  const std::vector<Scenario> scenarios = {
      {"an empty list", {}, {}, {}},
      {"a blank cover, an insert from the inserter, an exception with duplex",
       {},
       {[] { return Cover(1, "Blank", "A4", "Plain"); }, [] { return Insert("A4", "Plain", "On"); },
        [] { return Exception("A4", "Plain", "DuplexLongEdge"); }},
       {blankCover, insertGroup, exceptionGroup, any, {"SP_CNST_6868", "SP_CNST_7645"}}},
      {"two holes in long-edge feed only on A4",
       {{m + "PaperSize_CanSelectWhen_LEF_PunchHole2", {"A4"}}},
       {[] { return Cover(1, "Blank", "LETTER", "Plain"); }, [] { return Insert("A5", "Plain"); },
        [] { return Exception("LEGAL", "Plain"); }},
       {blankCover, insertGroup, exceptionGroup, any,
        {"SP_CNST_6626_2HOLES", "SP_CNST_7108_2HOLES", "SP_CNST_6646_2HOLES", "SP_CNST_7110_2HOLES",
         "SP_CNST_6683_2HOLES", "SP_CNST_7112_2HOLES"}}},
      {"two holes only on A4 in either feed",
       {{m + "PaperSize_CanSelectWhen_LEF_PunchHole2", {"A4"}}, {m + "PaperSize_CanSelectWhen_SEF_PunchHole2", {"A4"}}},
       {[] { return Cover(1, "Blank", "LETTER", "Plain"); }, [] { return Insert("A5", "Plain"); },
        [] { return Exception("LEGAL", "Plain"); }},
       {blankCover, insertGroup, exceptionGroup, any,
        {"SP_CNST_6626_2HOLES", "SP_CNST_7108_2HOLES", "SP_CNST_6697_2HOLES", "SP_CNST_7109_2HOLES",
         "SP_CNST_6700_2HOLES", "SP_CNST_6646_2HOLES", "SP_CNST_7110_2HOLES", "SP_CNST_6648_2HOLES",
         "SP_CNST_7111_2HOLES", "SP_CNST_6651_2HOLES", "SP_CNST_6683_2HOLES", "SP_CNST_7112_2HOLES",
         "SP_CNST_6685_2HOLES", "SP_CNST_7113_2HOLES", "SP_CNST_6688_2HOLES"}}},
      {"two staples only on A4, every page on LEGAL",
       {{m + "PaperSize_Fixed_CanSelectWhen_SEF_Staple2", {"A4"}}, {m + "PaperSize_Fixed_CanSelectWhen_LEF_Staple2", {"A4"}}},
       {[] { return Cover(1, "Blank", "LEGAL", "Plain"); }, [] { return Insert("LEGAL", "Plain"); },
        [] { return Exception("LEGAL", "Plain"); }},
       {blankCover, insertGroup, exceptionGroup, any,
        family("", {"6621", "6634", "6627", "6628", "6632", "6633", "7096", "7097", "7100", "7101",  // inserts
                    "6666", "6668",                                                                  // every page
                    "6662", "6667", "6669", "6670", "7102", "7103", "7106", "7107",                  // exceptions
                    "6702", "6706", "6707", "6708", "6709", "6710", "7090", "7091", "7094", "7095"})}},  // covers
      {"the same staples, a printed cover from the inserter",
       {{m + "PaperSize_Fixed_CanSelectWhen_SEF_Staple2", {"A4"}}, {m + "PaperSize_Fixed_CanSelectWhen_LEF_Staple2", {"A4"}}},
       {[] { return Cover(1, "Front", "LEGAL", "Plain", "On"); }},
       {coverGroup, notBoth, any,
        {"SP_CNST_6618_COVER", "SP_CNST_6706", "SP_CNST_6708", "SP_CNST_6666", "SP_CNST_6668", "SP_CNST_6868",
         "SP_CNST_7645", "SP_CNST_7915"}}},
      {"only plain paper punched",
       {{m + "PaperType_CanSelectWhen_Punch", {"Plain"}}},
       {[] { return Cover(1, "Blank", "A4", "OHP"); }, [] { return Insert("A4", "OHP", "On"); },
        [] { return Exception("A4", "OHP"); }},
       {blankCover, insertGroup, exceptionGroup, any,
        {"SP_CNST_6624", "SP_CNST_6681", "SP_CNST_6868", "SP_CNST_7645"}}},
      {"a custom insert in the staple window's corner",
       {},
       {[] { return Custom(Insert("A4", "Plain"), 25000, 35000); }},
       {insertGroup, any,
        family("", {"6621", "6629", "6634", "6627", "6628", "6632", "6633", "7096", "7097", "7100", "7101", "6663",
                    "6666", "6668", "PaperSize_CannotInvert"})}},
      {"one staple only on A4: an envelope exception, then a custom insert inside the window",
       {{m + "PaperSize_Fixed_CanSelectWhen_LEF_Staple1", {"A4"}}, {m + "PaperSize_Fixed_CanSelectWhen_SEF_Staple1", {"A4"}}},
       {[] { return Exception("ENV_10", "Plain"); }, [] { return Custom(Insert("A4", "Plain"), 15000, 15000); }},
       {insertGroup, exceptionGroup, any, {"SP_CNST_6663", "SP_CNST_PaperSize_CannotInvert"}}},
      {"printed tab cover, pre-printed duplex exception, blank back cover",
       {{m + "SPPaperSize_CanSelectBy_SPPaperType_Tab", {"Tab1"}},
        {m + "PaperType_Tab", {"Tab1"}},
        {m + "PaperType_PrePrinted", {"PrePrinted"}}},
       {[] { return Cover(1, "Both", "A4", "Tab1", "Off", "Both"); },
        [] { return Exception("A4", "PrePrinted", "DuplexShortEdge"); },
        [] { return Cover(2, "Blank", "A4", "Plain", "Off", "Both"); }},
       {coverGroup, exceptionGroup, any,
        {"SP_CNST_6618_COVER", "SP_CNST_7965_7966_7967_7968_INDEX1_2", "SP_CNST_PaperType_Tab",
         "SP_CNST_PaperType_PrePrinted"}}},
      {"no paper rules at all: one exception",
       {},
       {[] { return Exception("A4", "Plain"); }},
       {exceptionGroup, any, family("6693_", folds), family("6695_", folds), family("6683_", holes),
        family("7112_", holes), family("6685_", holes), family("7113_", holes), family("6688_", holes),
        family("6689_", outputs), family("6691_", outputs), family("7183_", zfold),
        family("", {"6664", "6681", "6661", "6662", "6663", "6665", "6666", "6667", "6668", "6669", "6670", "6851",
                    "6852", "7085", "7087", "7102", "7103", "7104", "7105", "7106", "7107", "7081", "7083"})},
       true},
  };
  for (const Scenario& sc : scenarios) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(sc.name) + (reversed ? ", pages reversed" : ""));
      Reset();
      // Reset fills in its own small set of lists, which must go before the scenario's lists are
      // built. With noMacros set the map then stays empty, so each evaluation fails.
      macros.clear();
      if (!sc.noMacros)
        for (size_t row = 1; row <= SPConstraintCheck::Macros().size(); ++row) {
          const auto& [name, feature] = SPConstraintCheck::Macros()[row - 1];
          // A "must not" list is defined but empty, so no paper matches it and its rule stays
          // quiet. The other lists get all sizes or all types, depending on the macro's feature,
          // so no paper used here is outside them.
          macros[name] = mustNot.count(static_cast<int>(row)) ? std::vector<std::string>{}
                                                             : feature == "PaperSize" ? sizes : types;
        }
      // Comes after the defaults so that the scenario's narrower lists overwrite them.
      for (const auto& [name, list] : sc.lists) macros[name] = list;
      for (size_t i = 0; i < sc.pages.size(); ++i) Add(sc.pages[reversed ? sc.pages.size() - 1 - i : i]());
      Check();
      std::set<std::string> expected;
      for (const Names& names : sc.raised) expected.insert(names.begin(), names.end());
      const std::set<std::string> known(SPConstraintCheck::FlagNames().begin(), SPConstraintCheck::FlagNames().end());
      // Raised() returns listed flags only, so a mistyped name could never match. The assertion
      // reports it by name instead of as a difference between two large sets.
      for (const std::string& name : expected) ASSERT_TRUE(known.count(name)) << "not a flag: " << name;
      EXPECT_EQ(Raised(), expected);
      for (const std::string& name : SPConstraintCheck::FlagNames())
        if (!expected.count(name)) {
          // Stricter than the set comparison above, which would also accept a flag that was never
          // written. Here an empty value fails, so each flag not raised must have been lowered by
          // the run.
          EXPECT_EQ(Flag(name), "False") << name;
        }
    }
  }
}

}  // namespace
}  // namespace Qvpf
