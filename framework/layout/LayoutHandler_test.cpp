/*
 * Checks how the layout handler finds elements, walks the two sheets and resolves features,
 * attributes and resource references, by binding it to small layout texts and comparing its
 * answers. A text is written to a file, read back as a tree, turned into an image and wrapped in a
 * description; the fixture binds that and a mocked device model to a handler. The mock supplies
 * the current option values that switches are decided by. Index making is put off until the first
 * lookup and its results are shared between handlers through a process-wide memo, so several tests
 * depend on when a description is replaced and whether a lookup came before.
 */
#include "layout/LayoutHandler.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Matcher;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;
using List = std::list<std::string>;
using Strings = std::vector<std::string>;

// Each call overwrites the same file, which the tree opens by its Windows path. Two descriptions
// can still be alive together, as the second binding test needs, because each one owns an image of
// its own.
std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/layout.dxd"), text);
  CDxdTree tree(u"C:\\drv\\layout.dxd");
  return std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
}

// The DEVPROP sheet comes first in the text: the sheets are still walked
// DOCPROP first.
const char* const kLayout = R"(
*Feature: RESDLL
{
  *Option: Main
  {
    *Name: "main.dll"
  }
  *Option: Icons
  {
    *Name: "icons.dll"
  }
  *Option: Bare
  {
    *Other: x
  }
  *Option: Again
  {
    *Name: "main.dll"
  }
}
*DefaultStringDLL: Main
*DefaultLayoutDLL: Icons
*LayoutHierarchy: DEVPROP
{
  *Tab: Options
}
*LayoutHierarchy: DOCPROP
{
  *PropSheet: Extra
  {
    *Tab: Zeta
    *Tab: Finishing
  }
  *Tab: Setup
  {
    *Dialog: Advanced
  }
  *Tab: Finishing
}
*Tab: Alpha
{
  *CheckBox: Dup
  {
    *Feature: FromCheckBox
  }
  *CheckBox: Host
  {
    *RadioButtons: Lost
    {
      *Feature: L
    }
    *StaticText: Kept
    {
      *Feature: K
    }
  }
}
*Tab: Beta
{
  *RadioButtons: Dup
  {
    *Feature: FromRadioButtons
  }
}
*Dialog: Twin
{
  *Feature: FromDialog
}
*Menu: TopMenu
{
  *MenuItem: Open
  {
    *Feature: OpenCmd
  }
}
*Tab: Setup
{
  *Title: RESDLL.Main.120
  *HelpTopic: Paper
  *ComboBox: Paper
  {
    *Feature: PaperSize
  }
  *StaticText: Label
  {
    *Resource: RESDLL.Main.7
  }
  *Dialog: Inner
  {
    *Feature: InnerFeature
  }
  *Menu: Context
  {
    *MenuItem: Cut
    {
      *Feature: CutCmd
    }
  }
  *RadioButtons: Group
  {
    *RadioButton: R1
    {
      *Feature: Duplex
    }
  }
  *Switch: Duplex
  {
    *Case: On
    {
      *CheckBox: Hidden
      {
        *Feature: HiddenFeature
      }
    }
  }
  *CheckBox: Staple
  {
    *Feature: Staple
  }
  *ComboBox: Twin
  {
    *Feature: FromComboBox
  }
}
*Tab: Gamma
{
  *RadioButtons: Setup
  {
    *CheckBox: Orphan
    {
      *Feature: O
    }
  }
  *ComboBox: Sized
  {
    *Switch: PaperSize
    {
      *Case: A4
      {
        *Feature: FeatA4
        *HelpTopic: "help-a4"
      }
      *Case: Letter
      {
        *Switch: Duplex
        {
          *Case: On
          {
            *Feature: LetterDuplex
          }
          *Default: Any
          {
            *Feature: LetterPlain
          }
        }
      }
      *Default: Any
      {
        *Feature: FeatDefault
        *Feature: FeatA4
      }
    }
  }
  *ComboBox: CasesOnly
  {
    *Switch: PaperSize
    {
      *Case: A4
      {
        *Feature: OnlyA4
      }
    }
  }
  *ComboBox: Direct
  {
    *Feature: Own
    *Switch: PaperSize
    {
      *Case: A4
      {
        *Feature: Shadowed
      }
    }
  }
  *StaticControl: Ref1
  {
    *Resource: "see RESDLL.Icons.42"
    *Title: RESDLL.Main.3
    *rcNameID: RESDLL.Icons.4
    *SubResource: RESDLL.Main.5
    *FavoriteName: RESDLL.Main.6
  }
  *StaticControl: Ref2
  {
    *Resource: RESDLL.Main.
  }
  *StaticControl: Ref3
  {
    *Resource: RESDLL.Main
  }
  *StaticControl: Ref4
  {
    *Resource: RESDLL.Main.4x
  }
  *StaticControl: Ref5
  {
    *Resource: RESDLL.Main.-4
  }
  *StaticControl: Ref6
  {
    *Resource: RESDLL.Main.99999999999
  }
  *StaticControl: Ref7
  {
    *Resource: RESDLL.Nope.5
  }
  *StaticControl: Ref8
  {
    *Resource: Main.5
  }
  *StaticControl: Ref9
  {
    *Resource: RESDLL.Bare.9
  }
  *StaticControl: Ref10
  {
    *Resource: RESDLL.Main.2147483647
  }
  *StaticControl: Ref11
  {
    *Resource: RESDLL.Main.2147483648
  }
}
)";

// Members are destroyed in reverse order: the handler goes first, then the manager and the
// description, which it holds without owning. Keep `handler_` declared last.
class LayoutTest : public Stand::MachineTest {
 protected:
  // The assignment destroys the previous description before Init runs, and Init first makes an
  // index still owed for the earlier binding. A test that calls Bind twice must therefore have
  // looked up an element in between, or that index would be made over a destroyed description.
  void Bind(const std::string& text) {
    description_ = Describe(text);
    ASSERT_TRUE(handler_.Init(description_.get(), &manager_));
  }
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // By default a feature has no current value. GoogleMock takes the newest matching ON_CALL, so
    // a later SetOption overrides this for its one feature and leaves the others failing.
    ON_CALL(manager_, GetValue(Matcher<const std::string&>(_), Matcher<std::string&>(_)))
        .WillByDefault(Return(E_FAIL));
  }
  // The setting lasts until the test ends or a newer one for the same feature replaces it;
  // table-driven tests carry it from row to row.
  void SetOption(const std::string& feature, const std::string& option) {
    ON_CALL(manager_, GetValue(Matcher<const std::string&>(feature), Matcher<std::string&>(_)))
        .WillByDefault(DoAll(SetArgReferee<1>(option), Return(S_OK)));
  }
  // Gives the text of the exception, which names the function that raised it, so a test can tell a
  // failed lookup from a refused argument. Exceptions of another type pass through and fail the
  // test.
  static std::string Raised(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "(nothing raised)";
  }

  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  NiceMock<MockDeviceModelMgr> manager_;
  CLayoutHandler handler_;
};

// Names used twice in the layout show which element the index keeps: elements are inserted in the
// order the passes find them, and a later one of the same name does not replace the first.
TEST_F(LayoutTest, IndexKeepsFirstOfNameInPassOrder) {
  Bind(kLayout);
  // Level-1 pass first: the dialog, not the later combo box inside a tab.
  EXPECT_EQ(handler_.GetLayoutTypeID("Twin"), 2);
  std::string feature;
  ASSERT_TRUE(handler_.GetFeature("Twin", feature));
  EXPECT_EQ(feature, "FromDialog");
  // Level-2 pass before level-3 pass, although the check box comes first in the text.
  EXPECT_EQ(handler_.GetLayoutTypeID("Dup"), 15);
  ASSERT_TRUE(handler_.GetFeature("Dup", feature));
  EXPECT_EQ(feature, "FromRadioButtons");
  // The tab is found in the first pass, so the radio buttons of the same name inside Gamma do not
  // take the entry.
  EXPECT_EQ(handler_.GetLayoutTypeID("Setup"), 1);
}

// The level reported is the nesting depth, not the level of the pass that finds the element. Host
// is a check box, found in the level-3 pass, yet lies directly in a tab and reports 2; Kept,
// inside Host, reports 3.
TEST_F(LayoutTest, WhatIsIndexedAndHowDeep) {
  Bind(kLayout);
  struct Case {
    const char* name;
    LONG type;
    LONG level;
  } cases[] = {
      {"Alpha", 1, 1}, {"Paper", 9, 2},   {"Host", 18, 2},  {"Kept", 5, 3},      {"Group", 15, 2},
      {"R1", 17, 3},   {"TopMenu", 24, 1}, {"Open", 25, 2}, {"Context", 24, 2}, {"Cut", 25, 3},
      {"Orphan", 18, 3},  // its parent lost the name "Setup" to the tab
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handler_.GetLayoutTypeID(c.name), c.type);
    EXPECT_EQ(handler_.GetLayoutLevel(c.name), c.level);
  }
  // Not indexed: a level-2 keyword inside a level-3 element, a dialog inside
  // a tab, an element inside a switch, the root row.
  for (const char* name : {"Lost", "Inner", "Hidden", "Root"}) {
    SCOPED_TRACE(name);
    // The two texts differ because the type is read straight from the index, while the level goes
    // through the choice of an interpreter, which does its own lookup.
    EXPECT_EQ(Raised([&] { handler_.GetLayoutTypeID(name); }), "CLayoutHandler::GetLayoutTypeID()");
    EXPECT_EQ(Raised([&] { handler_.GetLayoutLevel(name); }), "CLayoutHandler::GetInterpreter()");
  }
}

// Paper and Twin are both combo boxes, so grouping puts them side by side although Staple stands
// between them in the text. Twin is listed here even though the index gives that name to the
// dialog, since children are read from the element's own content.
TEST_F(LayoutTest, EnumLayoutGroupsByTableOrderOrKeepsDocumentOrder) {
  Bind(kLayout);
  List grouped, ordered;
  ASSERT_TRUE(handler_.EnumLayout("Setup", grouped, false));
  // The same element is asked in both orders on one handler: the kept lists are keyed by element
  // and order, so the second call must not get the first one's list.
  ASSERT_TRUE(handler_.EnumLayout("Setup", ordered, true));
  // No tab, dialog or sheet; nothing from inside a switch; the "*HelpTopic:"
  // of the same value as a control does not list that control twice.
  EXPECT_EQ(grouped, (List{"Context", "Group", "Label", "Paper", "Twin", "Staple"}));
  EXPECT_EQ(ordered, (List{"Paper", "Label", "Context", "Group", "Staple", "Twin"}));

  List menu{"kept"};
  ASSERT_TRUE(handler_.EnumLayout("TopMenu", menu, true));
  EXPECT_EQ(menu, (List{"kept", "Open"}));
}

// Rows share one mock, so their order matters: Duplex stays "Off" after the third row. With Letter
// and Off, the outer switch takes the Letter case, the inner one has no case for Off and falls to
// its default, giving LetterPlain. With no paper size at all, not even the default branch is
// taken.
TEST_F(LayoutTest, GetFeatureFollowsTheCurrentPaperSize) {
  Bind(kLayout);
  struct Case {
    const char* paper;  // null: no current value
    const char* duplex;
    bool found;
    const char* feature;
  } cases[] = {
      {"A4", nullptr, true, "FeatA4"},
      {"Letter", "On", true, "LetterDuplex"},
      {"Letter", "Off", true, "LetterPlain"},
      {"a4", nullptr, true, "FeatDefault"},  // options compare exactly
      {nullptr, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper ? c.paper : "(none)");
    if (c.paper) SetOption("PaperSize", c.paper);
    if (c.duplex) SetOption("Duplex", c.duplex);
    // The paper size of the row before would otherwise still be answered, so the failing default
    // has to be set again for this feature.
    if (!c.paper)
      ON_CALL(manager_, GetValue(Matcher<const std::string&>("PaperSize"), Matcher<std::string&>(_)))
          .WillByDefault(Return(E_FAIL));
    std::string feature;
    EXPECT_EQ(handler_.GetFeature("Sized", feature), c.found);
    EXPECT_EQ(feature, c.feature);
  }
  SetOption("PaperSize", "Letter");
  std::string feature;
  EXPECT_FALSE(handler_.GetFeature("CasesOnly", feature));  // no case, no default
  ASSERT_TRUE(handler_.GetFeature("Direct", feature));
  EXPECT_EQ(feature, "Own");
}

// No option is set here, so the mock fails each query and the branches are listed without a
// current value. Sized holds five feature entries, with FeatA4 both under A4 and under the
// default; it comes out once, leaving four.
TEST_F(LayoutTest, GetFeaturesListsEveryBranchSorted) {
  Bind(kLayout);
  Strings features;
  ASSERT_TRUE(handler_.GetFeatures("Sized", features));
  EXPECT_EQ(features, (Strings{"FeatA4", "FeatDefault", "LetterDuplex", "LetterPlain"}));
  Strings direct;
  ASSERT_TRUE(handler_.GetFeatures("Direct", direct));
  EXPECT_EQ(direct, Strings{"Own"});  // direct values stop the search
  Strings none;
  // An element without features succeeds with an empty list, whereas GetFeature returns false when
  // it finds none.
  ASSERT_TRUE(handler_.GetFeatures("Ref2", none));
  EXPECT_TRUE(none.empty());
}

// An attribute is looked for in the element and then in the branch its switch selects. Letter
// leads to a nested switch that has no help topic, so the answer is empty; a missing attribute is
// no error, an unknown element is.
TEST_F(LayoutTest, AttributesThroughSwitches) {
  Bind(kLayout);
  SetOption("PaperSize", "A4");
  EXPECT_EQ(handler_.GetLayoutAttrID("*HelpTopic:", "Sized"), "help-a4");
  EXPECT_EQ(handler_.GetLayoutAttrID("*HelpTopic:", "Setup"), "Paper");
  EXPECT_EQ(handler_.GetLayoutAttrID("*HelpTopic:", "Paper"), "");
  SetOption("PaperSize", "Letter");
  EXPECT_EQ(handler_.GetLayoutAttrID("*HelpTopic:", "Sized"), "");
  EXPECT_EQ(Raised([&] { handler_.GetLayoutAttrID("*HelpTopic:", "Nope"); }), "CLayoutHandler::GetInterpreter()");
}

// A reference reads RESDLL, option, number: the option's name entry gives the library and the
// number the id, so "RESDLL.Main.120" gives main.dll and 120. The largest id accepted is
// 2147483647, the top of a 32-bit LONG; one more fails.
TEST_F(LayoutTest, GetResourceParsesReferences) {
  Bind(kLayout);
  struct Case {
    const char* element;
    const char* attribute;
    bool result;
    std::u16string library;  // what the output holds afterwards
    LONG id;
  } cases[] = {
      {"Setup", "Title", true, u"main.dll", 120},
      {"Label", "Resource", true, u"main.dll", 7},
      {"Ref1", "Resource", true, u"icons.dll", 42},  // text before "RESDLL." is ignored
      {"Ref1", "Title", true, u"main.dll", 3},
      {"Ref1", "Name", true, u"icons.dll", 4},
      {"Ref1", "SubResource", true, u"main.dll", 5},
      {"Ref1", "FavoriteName", true, u"main.dll", 6},
      {"Ref2", "Resource", true, u"main.dll", 0},     // nothing after the second dot
      {"Ref3", "Resource", false, u"untouched", -1},  // no second dot
      {"Ref4", "Resource", false, u"untouched", -1},
      {"Ref5", "Resource", false, u"untouched", -1},  // no sign
      {"Ref6", "Resource", false, u"untouched", -1},  // overflow
      {"Ref7", "Resource", false, u"untouched", -1},  // no such option
      {"Ref8", "Resource", false, u"untouched", -1},  // not a reference
      {"Ref9", "Resource", true, u"untouched", 9},    // option without "*Name:"
      {"Ref10", "Resource", true, u"main.dll", 2147483647},
      {"Ref11", "Resource", false, u"untouched", -1},
      {"Paper", "Resource", false, u"untouched", -1},  // no such attribute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.attribute);
    // Start values no reference yields, so a row can show that a failed call leaves both outputs
    // alone. Ref9 succeeds with the id set but the library untouched: a true result does not
    // promise a library name.
    std::u16string library = u"untouched";
    LONG id = -1;
    EXPECT_EQ(handler_.GetResource(c.element, c.attribute, library, id), c.result);
    EXPECT_EQ(library, c.library);
    EXPECT_EQ(id, c.id);
  }
  std::u16string library;
  LONG id = 0;
  // An attribute name outside the known set raises even for an element that exists, while a known
  // attribute the element lacks, as with Paper above, just returns false.
  EXPECT_EQ(Raised([&] { handler_.GetResource("Ref1", "Bitmap", library, id); }), "CDXDInterpreter::GetResource");
  EXPECT_EQ(Raised([&] { handler_.GetResource("Nope", "Title", library, id); }), "CLayoutHandler::GetInterpreter()");
}

// Top levels are the pages at any depth, sorted and without repeats, so Finishing, placed twice in
// DOCPROP, appears once. Tabs are the direct ones in text order, which leaves out Zeta inside the
// property sheet.
TEST_F(LayoutTest, Sheets) {
  Bind(kLayout);
  List tops, tabs{"kept"}, devTabs;
  ASSERT_TRUE(handler_.EnumTopLevels("DOCPROP", tops));
  EXPECT_EQ(tops, (List{"Advanced", "Extra", "Finishing", "Setup", "Zeta"}));
  ASSERT_TRUE(handler_.EnumTabs("DOCPROP", tabs));
  EXPECT_EQ(tabs, (List{"kept", "Setup", "Finishing"}));
  ASSERT_TRUE(handler_.EnumTabs("DEVPROP", devTabs));
  EXPECT_EQ(devTabs, List{"Options"});

  // Sheet names are compared exactly, and "Root", though valid for EnumDescendants, is not a
  // sheet.
  List out;
  EXPECT_EQ(Raised([&] { handler_.EnumTabs("docprop", out); }), "CRootInterpreter::EnumTabs");
  EXPECT_EQ(Raised([&] { handler_.EnumTopLevels("Root", out); }), "CRootInterpreter::EnumTopLevels");
  EXPECT_TRUE(out.empty());
}

// A valid sheet name that the description lacks returns false instead of raising, and the walk at
// binding time simply skips that sheet.
TEST_F(LayoutTest, MissingSheetGivesFalseAndNoPages) {
  Bind("*LayoutHierarchy: DOCPROP\n{\n  *Tab: Only\n}\n*Tab: Only\n{\n  *Feature: X\n}\n");
  List out{"kept"};
  EXPECT_FALSE(handler_.EnumTabs("DEVPROP", out));
  EXPECT_FALSE(handler_.EnumTopLevels("DEVPROP", out));
  EXPECT_EQ(out, List{"kept"});
  List all;
  ASSERT_TRUE(handler_.EnumDescendants("Root", all, false));
  EXPECT_EQ(all, List{"Only"});
}

// Finishing appears twice because it is recorded once under the sheet and once under Extra.
// Sorting also removes repeats, which turns the seven names into six.
TEST_F(LayoutTest, DescendantsOfRootInPreOrderDocpropFirst) {
  Bind(kLayout);
  List all, sorted, setup, unknown;
  ASSERT_TRUE(handler_.EnumDescendants("Root", all, false));
  // Pages group by keyword: tabs before the property sheet.
  EXPECT_EQ(all, (List{"Setup", "Advanced", "Finishing", "Extra", "Zeta", "Finishing", "Options"}));
  ASSERT_TRUE(handler_.EnumDescendants("Root", sorted, true));
  EXPECT_EQ(sorted, (List{"Advanced", "Extra", "Finishing", "Options", "Setup", "Zeta"}));
  ASSERT_TRUE(handler_.EnumDescendants("Setup", setup, false));
  EXPECT_EQ(setup, List{"Advanced"});
  // Descendants come from the recorded page structure, not from the element index, so an unknown
  // name matches no record and succeeds with nothing.
  ASSERT_TRUE(handler_.EnumDescendants("Nope", unknown, false));
  EXPECT_TRUE(unknown.empty());
}

// Binding succeeds because it follows the nesting of the text, which ends. The later walk links
// pages by name: from Loop to Inner and back to Loop, which is already on the path, so it raises.
TEST_F(LayoutTest, HierarchyThatContainsItselfRaises) {
  Bind(
      "*LayoutHierarchy: DOCPROP\n{\n  *Tab: Other\n  *Tab: Loop\n  {\n    *PropPage: Inner\n    {\n"
      "      *Tab: Loop\n    }\n  }\n}\n"
      "*LayoutHierarchy: DEVPROP\n{\n  *Tab: Other\n}\n");
  List out{"kept"};
  for (const char* name : {"Root", "Loop", "Inner"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Raised([&] { handler_.EnumDescendants(name, out, true); }), "CLayoutHandler::CollectDescendants()");
  }
  // Names are gathered in a separate list and handed over after the walk is complete, so the
  // raises above left nothing behind.
  EXPECT_EQ(out, List{"kept"});
  // A page shared by both sheets is no loop.
  ASSERT_TRUE(handler_.EnumDescendants("Other", out, false));
  EXPECT_EQ(out, List{"kept"});
}

// The caller's entry is sorted together with the new ones, which is why zz.dll ends up last. Main
// and Again name the same library, listed once, and Bare has no name to give.
TEST_F(LayoutTest, ResourceLibraries) {
  Bind(kLayout);
  List dlls{"zz.dll"};
  ASSERT_TRUE(handler_.EnumResourceDlls(dlls));
  EXPECT_EQ(dlls, (List{"icons.dll", "main.dll", "zz.dll"}));
  std::u16string strings, layout;
  ASSERT_TRUE(handler_.GetDefaultResourceDll("String", strings));
  EXPECT_EQ(strings, u"main.dll");
  ASSERT_TRUE(handler_.GetDefaultResourceDll("Layout", layout));
  EXPECT_EQ(layout, u"icons.dll");
  std::u16string other;
  EXPECT_FALSE(handler_.GetDefaultResourceDll("Bitmap", other));
}

// The reference itself is well formed; it fails because there is no RESDLL feature in which to
// find the option Main.
TEST_F(LayoutTest, NoResourceFeature) {
  Bind("*Tab: T\n{\n  *Resource: RESDLL.Main.1\n}\n");
  List dlls;
  EXPECT_FALSE(handler_.EnumResourceDlls(dlls));
  std::u16string library;
  LONG id = 0;
  EXPECT_FALSE(handler_.GetResource("T", "Resource", library, id));
}

// Without Init there are no interpreters and no index is owed, so lookups search an empty index
// and raise. The sheet name is still checked before false is returned, so a wrong one raises here
// too.
TEST_F(LayoutTest, UnboundHandlerAnswersNothing) {
  List out;
  EXPECT_FALSE(handler_.EnumResourceDlls(out));
  EXPECT_FALSE(handler_.EnumTabs("DOCPROP", out));
  EXPECT_EQ(Raised([&] { handler_.EnumTabs("X", out); }), "CRootInterpreter::EnumTabs");
  std::string feature;
  EXPECT_EQ(Raised([&] { handler_.GetFeature("T", feature); }), "CLayoutHandler::GetInterpreter()");
  ASSERT_TRUE(handler_.EnumDescendants("Root", out, false));
  EXPECT_TRUE(out.empty());
}

// Init succeeds on null arguments. A null description has no serial or hash to be kept under, so
// its index is made without the shared memo.
TEST_F(LayoutTest, NullDescriptionAndManager) {
  ASSERT_TRUE(handler_.Init(nullptr, nullptr));
  List out;
  EXPECT_FALSE(handler_.EnumTabs("DOCPROP", out));
  EXPECT_FALSE(handler_.EnumResourceDlls(out));
  EXPECT_EQ(Raised([&] { handler_.GetLayoutTypeID("T"); }), "CLayoutHandler::GetLayoutTypeID()");

  // Without a manager no switch case is chosen.
  description_ = Describe(kLayout);
  CLayoutHandler bare;
  ASSERT_TRUE(bare.Init(description_.get(), nullptr));
  std::string feature;
  EXPECT_FALSE(bare.GetFeature("Sized", feature));
  Strings all;
  // Listing features visits the branches without asking for a current value, so the same four
  // names come out as with a manager.
  ASSERT_TRUE(bare.GetFeatures("Sized", all));
  EXPECT_EQ(all.size(), 4u);
}

// A handler bound to a description indexed before answers as the first one
// did; one bound to another description, made once the first is gone,
// finds that description's own elements and none of the first's.
TEST_F(LayoutTest, EachDescriptionIsIndexedForItsOwnElements) {
  // Both handlers are bound to one description: whichever is asked first makes the element list,
  // and the other takes it from the shared memo, then makes elements of its own from it.
  Bind(kLayout);
  CLayoutHandler second;
  ASSERT_TRUE(second.Init(description_.get(), &manager_));
  for (const char* name : {"Alpha", "Paper", "Twin", "Dup", "Orphan", "Cut", "R1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(second.GetLayoutTypeID(name), handler_.GetLayoutTypeID(name));
    EXPECT_EQ(second.GetLayoutLevel(name), handler_.GetLayoutLevel(name));
  }
  std::string feature;
  ASSERT_TRUE(second.GetFeature("Twin", feature));
  EXPECT_EQ(feature, "FromDialog");
  List first, again;
  ASSERT_TRUE(handler_.EnumLayout("Alpha", first, true));
  ASSERT_TRUE(second.EnumLayout("Alpha", again, true));
  EXPECT_EQ(again, first);
  // Guards the comparison above, which two empty lists would also pass.
  EXPECT_FALSE(first.empty());
  // The first two handlers still point to this description, so they must not be asked anything
  // from here on; the rest of the test uses a third handler.
  description_.reset();
  auto other = Describe("*Dialog: Paper\n{\n  *Feature: P\n}\n*Tab: New\n{\n  *Feature: N\n}\n");
  CLayoutHandler third;
  ASSERT_TRUE(third.Init(other.get(), &manager_));
  // In the earlier layout Paper was a combo box, type 9; type 2 shows that the dialog of the new
  // description was found.
  EXPECT_EQ(third.GetLayoutTypeID("Paper"), 2);
  EXPECT_EQ(third.GetLayoutTypeID("New"), 1);
  EXPECT_EQ(Raised([&] { third.GetLayoutTypeID("Alpha"); }), "CLayoutHandler::GetLayoutTypeID()");
}

// An element's children are those of the description bound: a description
// of the same shape made after the first is gone (its elements at the same
// entries, perhaps at the same address) lists its own, for a handler bound
// to it as for one bound again.
TEST_F(LayoutTest, EachDescriptionListsItsOwnChildren) {
  const char* const shape = "*Tab: Main\n{\n  *ComboBox: %s\n  *CheckBox: %s\n}\n";
  char text[128];
  List seen[2];
  for (int i = 0; i < 2; ++i) {
    std::snprintf(text, sizeof text, shape, i ? "Tray" : "Paper", i ? "Staple" : "Duplex");
    // Bind alone would make the new description before destroying the old one. Releasing it first
    // lets the new one take the same address. The lookup in the previous round has already made
    // the index, so rebinding does not need the old description.
    description_.reset();
    Bind(text);
    CLayoutHandler fresh;
    ASSERT_TRUE(fresh.Init(description_.get(), &manager_));
    List again;
    // In the second round `handler_` still keeps its first element for Main, as known names stay.
    // Child lists are keyed by that element, so without dropping them at rebinding this would
    // return Paper and Duplex again.
    ASSERT_TRUE(handler_.EnumLayout("Main", seen[i], false));
    ASSERT_TRUE(fresh.EnumLayout("Main", again, false));
    EXPECT_EQ(again, seen[i]);
  }
  EXPECT_EQ(seen[0], (List{"Paper", "Duplex"}));
  EXPECT_EQ(seen[1], (List{"Tray", "Staple"}));
}

// No lookup follows the first binding, so its index is still owed when Init is called again; Init
// makes it from the first description before switching, which is how Paper remains the combo box.
TEST_F(LayoutTest, SecondInitKeepsSheetsAndKnownNames) {
  Bind(kLayout);
  // Kept in a local variable, not passed through Bind, because the first description has to be
  // alive while Init makes the index owed for it.
  auto other = Describe(
      "*LayoutHierarchy: DOCPROP\n{\n  *Tab: New\n}\n*Dialog: Paper\n{\n  *Feature: P\n}\n"
      "*Tab: New\n{\n  *Feature: N\n}\n");
  ASSERT_TRUE(handler_.Init(other.get(), &manager_));
  EXPECT_EQ(handler_.GetLayoutTypeID("Paper"), 9);  // the earlier combo box stays
  EXPECT_EQ(handler_.GetLayoutTypeID("New"), 1);
  List tabs;
  ASSERT_TRUE(handler_.EnumTabs("DOCPROP", tabs));
  EXPECT_EQ(tabs, List{"New"});  // the description itself is the new one
  List all;
  // The page structure is recorded only while there is none yet, so this still lists the first
  // description's pages and lacks New, although EnumTabs reads the new one.
  ASSERT_TRUE(handler_.EnumDescendants("Root", all, true));
  EXPECT_EQ(all, (List{"Advanced", "Extra", "Finishing", "Options", "Setup", "Zeta"}));
  // The handler is now bound to this description and outlives the local variable, so ownership
  // passes to the fixture, whose member is destroyed after the handler.
  description_ = std::move(other);
}

}  // namespace
