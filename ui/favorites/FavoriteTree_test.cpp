// The favourite tree read back through the tree view: lines, stars, the
// expanded path to a change, the texts of numbers, colours, times and
// secrets, what never appears, and the live settings left as they were.
#include "FavoriteTree.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FavoriteCache.h"
#include "FavoriteTestSupport.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

// One line of the tree as the tests compare it, with depth 0 for a tab. The defaulted comparison
// lets whole vectors be matched, so order, nesting and open state are checked together.
struct Line {
  std::u16string text;
  bool expanded;
  int depth;
  bool operator==(const Line&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Line's namespace; a
// failed comparison then prints the tree with two spaces per level.
void PrintTo(const Line& l, std::ostream* os) {
  *os << std::string(2 * l.depth, ' ') << WideToUtf8(l.text) << (l.expanded ? " (open)" : "");
}

// Walks depth first and adds a line before its children, so out ends up in the order the tree
// shows from top to bottom. The top level has to be asked for with TVGN_ROOT and a null item;
// deeper levels start with the parent's TVGN_CHILD, and siblings follow through TVGN_NEXT.
void ReadTree(HWND tree, HTREEITEM parent, int depth, std::vector<Line>& out) {
  for (auto item = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, parent == TVI_ROOT ? TVGN_ROOT : TVGN_CHILD,
                        reinterpret_cast<LPARAM>(parent == TVI_ROOT ? nullptr : parent)));
       item; item = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    // The label is copied into this buffer, so at most 127 characters and the terminator are
    // compared.
    WCHAR text[128] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_STATE;
    tv.stateMask = TVIS_EXPANDED;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 128;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    out.push_back(Line{text, (tv.state & TVIS_EXPANDED) != 0, depth});
    ReadTree(tree, item, depth + 1, out);
  }
}

// Runs the real control on a real tree view window, with the data manager mocked. SetUp builds a
// small layout of tabs, groups and controls, with the features and strings behind it. A test then
// selects a favourite by name, makes the cache, and calls Show and Lines in that order. The
// default values set here decide which lines carry a star.
class FavoriteTreeTest : public FavoriteTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the lines below fill its world_.
    FavoriteTest::SetUp();
    // The tree view class has to be registered before CreateWindowExW can make a window of it.
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    // The id 4809 has to match the one in the TV_D048_FavoriteTreeView element below, which ties
    // the layout name to this window.
    tree_ = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 250, top_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(4809)), nullptr, nullptr);
    ASSERT_NE(tree_, nullptr);
    auto& w = world_;
    w.elements["TV_D048_FavoriteTreeView"] = Element{27, 4809, 0, "", "", {}};
    // The children's order is the order of the expected lines; several of these are here to be
    // left out of the tree.
    w.elements["TAB_Setup"] = Element{1, 0, 0, "", "", {"CMB_T003_SelectFavoriteName", "TXT_T016_OutputBin",
                                                         "BTN_Save", "BTN_Wm", "BMP_Picture", "GRP_Paper", "GRP_Other"}};
    w.elements["CMB_T003_SelectFavoriteName"] = Element{9, 0, 0, "Copies", "", {}};
    w.elements["TXT_T016_OutputBin"] = Element{6, 0, 0, "Duplex", "", {}};
    w.elements["BTN_Save"] = Element{8, 0, 0, "OpenSave", "", {}};
    w.elements["BTN_Wm"] = Element{8, 0, 0, "OpenWm", "", {}};
    w.elements["BMP_Picture"] = Element{20, 0, 0, "PaperSize", "", {}};
    w.elements["GRP_Paper"] = Element{28, 0, 0, "", "", {"CMB_Paper", "CMB_PaperAgain"}};
    w.elements["CMB_Paper"] = Element{9, 0, 0, "PaperSize", "", {}};
    w.elements["CMB_PaperAgain"] = Element{9, 0, 0, "PaperSize", "", {}};  // a repeat: dropped
    w.elements["GRP_Other"] = Element{28, 0, 0, "", "", {"CMB_Duplex", "EDT_Gone"}};
    w.elements["CMB_Duplex"] = Element{9, 0, 0, "Duplex", "", {}};
    // No feature called NotInModel is added to the world, so this control has nothing to show.
    w.elements["EDT_Gone"] = Element{5, 0, 0, "NotInModel", "", {}};
    w.elements["TAB_Finish"] = Element{1, 0, 0, "", "", {"EDT_Margin", "EDT_Scale", "EDT_Colour", "DT_Delay",
                                                          "EDT_Password"}};
    w.elements["EDT_Margin"] = Element{5, 0, 0, "Margins_Left", "", {}};
    w.elements["EDT_Scale"] = Element{5, 0, 0, "ScaleHorizontal", "", {}};
    w.elements["EDT_Colour"] = Element{5, 0, 0, "wmColor", "", {}};
    w.elements["DT_Delay"] = Element{22, 0, 0, "DelayedPrintTime", "", {}};
    w.elements["EDT_Password"] = Element{5, 0, 0, "UserPassword", "", {}};
    w.elements["TAB_Empty"] = Element{1, 0, 0, "", "", {}};
    ON_CALL(w.data, EnumLayoutChildren("DOCPROP", _))
        .WillByDefault([](const std::string&, std::list<std::string>& out) {
          out = {"TAB_Setup", "TAB_Finish", "TAB_Empty"};
          return true;
        });
    const std::map<std::string, UINT> names = {{"TAB_Setup", 501}, {"TAB_Finish", 502}, {"GRP_Paper", 503},
                                               {"GRP_Other", 504}, {"TAB_Empty", 505}};
    // An element without an entry in names answers false with id 0.
    ON_CALL(w.data, GetResource(_, "Name", _, _))
        .WillByDefault([names](const std::string& e, const std::string&, std::u16string& libs, LONG& id) {
          libs = u"QVSRES.DLL";
          auto it = names.find(e);
          id = it == names.end() ? 0 : static_cast<LONG>(it->second);
          return id != 0;
        });
    ON_CALL(w.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          // "&Setup" carries an accelerator mark that must be gone from the tree's "Setup" line.
          static const std::map<UINT, std::u16string> texts = {
              {501, u"&Setup"}, {502, u"Finishing"}, {503, u"Paper"}, {504, u"Other"}, {505, u"Empty"}};
          auto it = texts.find(id);
          if (it == texts.end()) return false;
          out = it->second;
          return true;
        });
    Feature& paper = w.features["PaperSize"];
    paper.displayName = u"Paper &Size";
    paper.attributes["*InputType:"] = {"PickOne"};
    paper.options = {{"A4", u"A4", {}}, {"A5", u"A5", {}}};
    Feature& duplex = w.features["Duplex"];
    duplex.displayName = u"Duplex";
    duplex.attributes["*InputType:"] = {"PickOne"};
    // Favourites store the key, the tree shows the display name: None appears as "Duplex : Off".
    duplex.options = {{"None", u"Off", {}}, {"LongEdge", u"Long edge", {}}};
    w.features["Copies"].displayName = u"Copies";
    w.features["OpenSave"].attributes = {{"*Action:", {"OpenDialog", "DLG_D018_SaveSetting"}},
                                         {"*OEMDataType:", {"TEMPORARY"}}};
    w.features["OpenWm"].attributes = {{"*Action:", {"OpenMenu", "MN_SelectWatermark"}},
                                       {"*OEMDataType:", {"TEMPORARY"}}};
    w.values["wmName"] = "";
    AddSetting("Margins_Left", "0", {{"*OEMDataType:", {"DEVMODE"}}, {"*InputType:", {"Integer"}}});
    // The default of 100 is in hundredths, so the unchanged scale line reads "1.00".
    AddSetting("ScaleHorizontal", "100", {{"*OEMDataType:", {"DEVMODE"}}, {"*InputType:", {"Integer"}}});
    AddSetting("wmColor", "0", {{"*OEMDataType:", {"DEVMODE"}}, {"*InputType:", {"Integer"}}});
    AddSetting("DelayedPrintTime", "0", {{"*OEMDataType:", {"DEVMODE"}}, {"*InputType:", {"Integer"}}});
    // Both "%s" and "[mm]" have to disappear, leaving "Left margin" before the colon.
    w.features["Margins_Left"].displayName = u"Left margin%s[mm]";
    w.features["ScaleHorizontal"].displayName = u"Scale";
    w.features["wmColor"].displayName = u"Colour";
    w.features["DelayedPrintTime"].displayName = u"Print at";
    w.features["UserPassword"].displayName = u"Password";
    w.features["UserPassword"].attributes["*InputType:"] = {"Text"};
    w.values["Units"] = "Millimeter";
    w.values["IsFavoriteChanged"] = "False";
    // The snapshot covers world_.wide, the map that the tests compare before and after building
    // the tree.
    ON_CALL(w.data, CreateSettingsSnapshot()).WillByDefault([this] {
      SettingsSnapshot s;
      for (const auto& [f, v] : world_.wide) s[f] = WideToUtf8(v);
      return s;
    });
    ON_CALL(w.data, RestoreSettingsSnapshot(_)).WillByDefault([this](const SettingsSnapshot& s) {
      // Clearing first also drops settings added since the snapshot; writing the saved ones back
      // alone would leave those behind.
      world_.wide.clear();
      for (const auto& [f, v] : s) world_.wide[f] = Utf8ToWide(v);
    });
  }
  void TearDown() override {
    // top_ is still null if SetUp stopped at an early assertion. Destroying it takes the child
    // tree window with it, before the base fixture goes down.
    if (top_) DestroyWindow(top_);
    FavoriteTest::TearDown();
  }
  // Opens the tree on the favourite `name` as the edit dialog's factory makes it.
  std::unique_ptr<CCtrlBase> Show(CFavoriteDataCache& cache) {
    // The creator lives only for this call, while the cache is handed over by address, so the
    // caller has to keep the cache alive as long as the tree.
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> tree(creator.CreateControl("TV_D048_FavoriteTreeView", top_, "DLG_D048_EditSetting", &cache));
    EXPECT_NE(dynamic_cast<CTreeView_Favorite*>(tree.get()), nullptr);
    // An EXPECT does not end the function, so a null control has to be caught here before it is
    // used.
    if (!tree) return tree;
    EXPECT_TRUE(tree->Init(nullptr));
    CMsgInfo m(WM_INITDIALOG, 0, 0, top_);
    tree->OnInit(m);
    return tree;
  }
  std::vector<Line> Lines() {
    std::vector<Line> out;
    ReadTree(tree_, TVI_ROOT, 0, out);
    return out;
  }

  TestHost host_;
  HWND top_ = nullptr, tree_ = nullptr;
};

TEST_F(FavoriteTreeTest, APaperSizeChangeIsStarredWithExactlyItsPathOpen) {
  {
    // The inner block ends the store's life before the cache is made.
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u"Mine", {{"PaperSize", u"A5"}});
  }
  world_.wide["FavoriteCurrentSelName"] = u"Mine";
  // Copied after the selection is written, so the comparison below covers only what making the
  // cache and building the tree do.
  const auto before = world_.wide;
  CFavoriteDataCache cache(&world_.data);
  ASSERT_EQ(cache.Selected()->name, u"Mine");
  auto tree = Show(cache);
  // Only the changed setting is starred; the groups above it are open. The
  // favourite dialogs, the selector, the output-bin text, the picture,
  // the repeat, a feature the model lacks and the watermark menu without a
  // watermark never appear; an empty tab goes.
  const std::vector<Line> expected = {
      {u"Setup", true, 0},           {u"Paper", true, 1},     {u"*Paper Size : A5", false, 2},
      {u"Other", false, 1},          {u"Duplex : Off", false, 2}, {u"Finishing", false, 0},
      {u"Left margin : 0.0", false, 1}, {u"Scale : 1.00", false, 1}, {u"Colour", false, 1},
      {u"R : 0", false, 2},          {u"G : 0", false, 2},        {u"B : 0", false, 2},
      {u"Print at : 0:00", false, 1}, {u"Password : ", false, 1}};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(world_.wide, before);
  // Renaming the shown favourite does not rebuild; nothing else changed.
  CMsgInfo update(kMsgUpdateAll, 0, 0, top_);
  cache.Selected()->currentName = u"Renamed";
  EXPECT_EQ(static_cast<CTreeView_Favorite*>(tree.get())->RefreshInfo(), 0);
}

TEST_F(FavoriteTreeTest, ValuesShowAsTheirFeaturesAsk) {
  struct Case {
    const char* units;
    const char16_t* margin;
    const char16_t* expectedMargin;
  };
  for (const Case& c : {Case{"Millimeter", u"25", u"*Left margin : 2.5"}, Case{"Inches", u"25", u"*Left margin : 0.10"},
                        Case{"Millimeter", u"-25", u"*Left margin : -2.5"},
                        Case{"Millimeter", u"500", u"*Left margin : 50.0"}}) {
    SCOPED_TRACE(c.units + std::string(" ") + WideToUtf8(c.margin));
    // Units and margin together make each name unique, so no case picks up a favourite saved by an
    // earlier one.
    const std::u16string name = u"V" + Utf8ToWide(c.units) + c.margin;
    {
      CUICmd_Favorite store(&world_.data);
      SaveUserFavorite(store, name,
                       {{"Margins_Left", c.margin},
                        {"ScaleHorizontal", u"12345"},
                        {"wmColor", u"16711680"},
                        {"DelayedPrintTime", u"2565"},
                        {"UserPassword", u"abcde"}});
    }
    world_.values["Units"] = c.units;
    world_.wide["FavoriteCurrentSelName"] = name;
    CFavoriteDataCache cache(&world_.data);
    ASSERT_EQ(cache.Selected()->name, name);
    auto tree = Show(cache);
    std::vector<std::u16string> finishing;
    bool in = false;
    for (const Line& l : Lines()) {
      // A line at depth 0 switches collecting on or off, so just the lines below "Finishing" are
      // kept, without the tab's own line.
      if (l.depth == 0) in = l.text == u"Finishing";
      else if (in) finishing.push_back(l.text);
    }
    // 16711680 is 0xFF0000, so only the B part differs from the default 0 and is starred, while
    // the "Colour" line above it stays plain. 2565 is 0x0A05, hour 10 and minute 5.
    EXPECT_EQ(finishing, (std::vector<std::u16string>{c.expectedMargin, u"*Scale : 123.45", u"Colour", u"R : 0", u"G : 0",
                                                      u"*B : 255", u"*Print at : 10:05", u"*Password : *****"}));
    // The control goes before the cache it was given.
    tree.reset();
  }
}

// The mixed-size line names the paper paired with the favourite's size,
// or nothing after the colon for a size without a partner.
TEST_F(FavoriteTreeTest, TheMixedSizeLineShowsThePairedPaper) {
  // TAB_Mix has no entry among the fixture's names, so its own line is blank: the empty first text
  // in the expected lines.
  world_.elements["TAB_Mix"] = Element{1, 0, 0, "", "", {"CMB_Mix"}};
  world_.elements["CMB_Mix"] = Element{9, 0, 0, "MixPageSize", "", {}};
  // A later ON_CALL wins over the fixture's for matching calls, so the tree is made of this tab
  // alone.
  ON_CALL(world_.data, EnumLayoutChildren("DOCPROP", _))
      .WillByDefault([](const std::string&, std::list<std::string>& out) {
        out = {"TAB_Mix"};
        return true;
      });
  world_.features["MixPageSize"].displayName = u"Mixed sizes";
  world_.features["MixPageSize"].attributes["*OEMDataType:"] = {"DEVMODE"};
  // The line shows the partner's display name, so A3 brings its dimensions along in the default
  // case.
  world_.features["PaperSize"].options = {{"A4", u"A4", {}}, {"A5", u"A5", {}}, {"A3", u"A3 (297 x 420)", {}}};
  struct Case {
    const char16_t* paper;  // nullptr: the favourite keeps the default
    const char16_t* line;
  };
  int n = 0;
  for (const Case& c : {Case{u"A3", u"*Mixed sizes : A4"}, Case{u"A5", u"*Mixed sizes : "},
                        Case{nullptr, u"Mixed sizes : A3 (297 x 420)"}}) {
    const std::u16string name = u"M" + Utf8ToWide(std::to_string(n++));
    {
      CUICmd_Favorite store(&world_.data);
      std::map<std::string, std::u16string> values;
      // Leaving PaperSize out keeps the default paper, so the line has no star; a saved A3 or A5
      // earns one even when no partner is named.
      if (c.paper) values["PaperSize"] = c.paper;
      SaveUserFavorite(store, name, values);
    }
    world_.wide["FavoriteCurrentSelName"] = name;
    CFavoriteDataCache cache(&world_.data);
    ASSERT_EQ(cache.Selected()->name, name);
    auto tree = Show(cache);
    std::vector<std::u16string> lines;
    for (const Line& l : Lines()) lines.push_back(l.text);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"", c.line})) << WideToUtf8(name);
  }
}

TEST_F(FavoriteTreeTest, TheLiveSettingsComeBackAndADefaultFavouriteShowsItsFixedValues) {
  // The live values differ from the favourite's A5 and long edge, so a missing switch to the
  // favourite and a missing restore would both show.
  world_.wide["PaperSize"] = u"A4";
  world_.wide["Duplex"] = u"None";
  world_.wide["FavoriteCurrentSelName"] = u"Duplex A5";
  const auto before = world_.wide;
  CFavoriteDataCache cache(&world_.data);
  ASSERT_EQ(cache.Selected()->name, u"Duplex A5");
  // While building, the live settings are the favourite's.
  std::u16string seen;
  // Records the live paper while the layout is being enumerated, in the middle of building; once
  // Show returns, it has to be A4 again.
  ON_CALL(world_.data, EnumLayoutChildren("DOCPROP", _))
      .WillByDefault([this, &seen](const std::string&, std::list<std::string>& out) {
        seen = world_.wide["PaperSize"];
        out = {"TAB_Setup"};
        return true;
      });
  auto tree = Show(cache);
  EXPECT_EQ(seen, u"A5");
  EXPECT_EQ(world_.wide, before);
  const auto lines = Lines();
  // The indexes below rely on this count: Setup, Paper, its paper line, Other, its duplex line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2].text, u"*Paper Size : A5");
  EXPECT_EQ(lines[4].text, u"*Duplex : Long edge");
  // Index 3 is "Other", which stays closed in the first test; here it is open because the duplex
  // line beneath it is changed.
  EXPECT_TRUE(lines[3].expanded);
}

}  // namespace
}  // namespace Qvpf
