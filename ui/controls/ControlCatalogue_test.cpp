// The control catalogue against its checked-in table: every name, the step
// that serves it, the class it makes and the values it hands over; the
// order of the steps, whole-name matching, fixed and borrowed scopes, the
// conditions that let a name fall through to the generic control, the
// mixed-size picture's choice and a refused allocation.
#include "ControlCatalogue.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <type_traits>
#include <vector>

#include "CatalogueClassHeaders.h"
#include "FavoriteCache.h"
#include "marking/SglHandler.h"
#include "WaterMarkList.h"
#include "FrameworkTestSupport.h"
#include "paper/Form.h"
#include "FavoriteNameCombo.h"
#include "MiniGdi.h"

// Allocation faults: the armed count of allocations succeed, the next one
// throws. Only this program replaces the allocation functions.
// A watched block notes when it is freed.
namespace {
// Minus one means disarmed. The constructor is constexpr, so the counter already holds -1 when
// other globals allocate during start-up. It is atomic because the replaced operators serve the
// whole program, whatever thread allocates.
std::atomic<int> gAllocationsLeft{-1};
// Compared by address and not dereferenced here, so it has to be the exact pointer the block was
// allocated with; a pointer to a base inside the object could miss.
std::atomic<void*> gWatched{nullptr};
// Stays true once set, so a test clears it before it starts to watch another block.
std::atomic<bool> gWatchedFreed{false};
// Every replaced delete ends here. The address stays watched after the free, so a new block at the
// same address would count as well; the test stops watching before it goes on.
void Release(void* p) {
  if (p && p == gWatched.load()) gWatchedFreed = true;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  // The first test keeps a disarmed counter at -1 instead of counting it down. Armed with 1, the
  // first call sees 1 and passes, leaving 0; the second sees 0 and throws.
  if (gAllocationsLeft.load() >= 0 && gAllocationsLeft.fetch_sub(1) == 0) {
    // Disarmed before the throw, so that whatever handles or reports the failure can allocate
    // again. A counter back at -1 also tells the test that the fault was hit.
    gAllocationsLeft = -1;
    throw std::bad_alloc();
  }
  // malloc may answer a request for zero bytes with null, which would look like exhausted memory
  // here; asking for one byte keeps the two apart.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Array allocations run through the same counter, so one array counts as one allocation.
void* operator new[](std::size_t size) { return operator new(size); }
// Built on the throwing form so that both kinds of new share one counter. A refused allocation
// shows up as null here and as std::bad_alloc there.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
// The plain, array, sized and nothrow forms all have to be replaced together: the blocks come from
// malloc and must go back through free, and a form left out would also escape the watch.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

// The classes whose rows wait for them. Declared here so that the check
// below sees whether a header of the catalogue defines them by now.
// None is left now; a class that comes later goes here as X(CName).
#define QV_PENDING_CLASSES(X)
namespace Qvpf {
// Turns each listed name into a forward declaration inside Qvpf, the namespace where a catalogue
// header would define the class. With an empty list it expands to nothing.
#define QV_DECLARE(cls) class cls;
QV_PENDING_CLASSES(QV_DECLARE)
#undef QV_DECLARE
}  // namespace Qvpf

namespace Qvpf {
namespace ControlCatalogue_test {

using namespace Qvpf::Testing;

// The primary template answers false. It is chosen when the specialisation below drops out because
// sizeof cannot be applied to an incomplete class.
template <class T, class = void>
struct IsDefined : std::false_type {};
// Matches just those types whose full definition is visible at this point, so the answer depends
// on the headers included above.
template <class T>
struct IsDefined<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

// One class that rows still wait for: its name as the catalogue spells it, and whether a
// definition has been seen.
struct PendingClass {
  const char* name;
  bool defined;
};
// The name is turned into text for comparison with className. The trailing comma lets the entries
// follow one another in the initialiser below.
#define QV_PENDING_ENTRY(cls) PendingClass{#cls, IsDefined<cls>::value},
// An empty class list gives an empty vector, and the pending test then demands that no row of the
// catalogue has a null maker.
const std::vector<PendingClass> kPending = {QV_PENDING_CLASSES(QV_PENDING_ENTRY)};
#undef QV_PENDING_ENTRY

// Gives the dynamic class of a control as the tables write it, without the namespace. CCtrlBase is
// polymorphic, so typeid looks through the reference: a CButton_SelectPaper comes out under that
// name and not as CCtrlBase.
std::string ClassOf(const CCtrlBase& control) {
  int status = 0;
  char* text = abi::__cxa_demangle(typeid(control).name(), nullptr, nullptr, &status);
  // If demangling fails the raw type name is used, so a comparison fails with something readable
  // in the message instead of reading a null pointer.
  std::string name = status == 0 && text ? text : typeid(control).name();
  // The demangler hands over a malloc block, so it is released with free; a null pointer is
  // allowed here.
  std::free(text);
  // Removes the six characters of the prefix at the front only, so a Qvpf:: further inside, as in
  // a template argument, would stay.
  if (name.rfind("Qvpf::", 0) == 0) name.erase(0, 6);
  return name;
}

// One line of the checked-in table, kept as text so that an empty column can be told from a zero.
// The step alone is a number, and it stands last because the aggregate initialiser in ReadTable
// fills the strings in order.
struct Row {
  std::string name, cls, construction, dialog, suffix, scope, summary, places, divisor, conversion, autoFlag,
      direction, orientation, objects;
  int step = 0;
};

// Reads the tab-separated table, skipping blank lines and those starting with a hash. A file that
// cannot be opened yields no rows, which the count of 384 in the first table test reports.
std::vector<Row> ReadTable() {
  std::ifstream in(std::string(QV_CONTROLS_TESTDATA) + "/control_catalogue.tsv");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) c.push_back(field);
    // Splitting drops an empty last field, and a line may stop early, so the columns are padded to
    // 15. Without this the indexes up to 14 below could run past the end.
    c.resize(15);
    // Column 3 is left out here because it holds the step; the strings after it therefore take
    // columns 4 to 14.
    Row r{c[0], c[1], c[2], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14]};
    r.step = std::atoi(c[3].c_str());
    rows.push_back(r);
  }
  return rows;
}

// The generic class and layout type of a name's kind prefix.
struct Kind {
  const char* prefix;
  LONG type;
  const char* generic;
};
// Prefixes are compared at the start of the name only, so LST_ is not taken for ST_ although it
// contains it. The order of the rows therefore does not matter.
constexpr Kind kKinds[] = {
    {"BTN_", kLayoutPushButton, "CButton"},     {"CMB_", kLayoutComboBox, "CComboBox"},
    {"EDT_", kLayoutEditBox, "CEditBox"},       {"TXT_", kLayoutStaticText, "CStaticText"},
    {"ST_", kLayoutStaticText, "CStaticText"},  {"RBN_", kLayoutRadioButtons, "CRadioButtons"},
    {"CHK_", kLayoutCheckBox, "CCheckBox"},     {"LST_", kLayoutListBox, "CListBox"},
    {"BMP_", kLayoutBitmap, "CBitmapCtrl"},     {"SPN_", kLayoutSpinEditBox, "CSpinEditBox"},
    {"SLD_", kLayoutSlider, "CSliderCtrl"},     {"TV_", kLayoutTree, "CTreeView"},
};
// The comparison is case-sensitive: a name such as btn_T003_SelectPaper has no kind here, and a
// test that uses one has to give the layout type itself.
const Kind& KindOf(const std::string& name) {
  for (const Kind& k : kKinds)
    if (name.rfind(k.prefix, 0) == 0) return k;
  // The failure is recorded and the search still returns a valid reference, so the caller can
  // carry on to the end of the test.
  ADD_FAILURE() << "no kind for " << name;
  return kKinds[0];
}

// Finds the row that comes first in step order, which matters for BTN_T005_Defaults because it
// stands twice. The pointer leads into the catalogue itself; null means the name is unknown.
const CatalogueEntry* FirstEntry(const std::string& name) {
  for (const CatalogueEntry& e : ControlCatalogue())
    if (e.name == name) return &e;
  return nullptr;
}

// Puts every name of the table into the faked printer world of PageTest, so that a control can be
// made for it whether its own row or the generic creator serves the request.
class CatalogueTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    rows_ = ReadTable();
    // Every name is a layout element of its kind, over a feature of its own,
    // so that the generic creator has what it needs.
    for (const Row& row : rows_) Declare(row.name);
    // The paper summary boxes are expected to hold a selection object for this feature, so it gets
    // two options and a current value among them.
    world_.features["InputBin"].options = {{"Auto", u"Automatic"}, {"Tray1", u"Tray 1"}};
    world_.values["InputBin"] = "Auto";
  }
  void TearDown() override {
    // A test that ends early could leave the counter armed, and the clean-up of the base class
    // would then run into a failing allocation.
    gAllocationsLeft = -1;
    PageTest::TearDown();
  }
  // Gives the element a feature derived from its name, so that two controls do not share one:
  // BTN_T003_SelectPaper gets F_BTN_T003_SelectPaper.
  void Declare(const std::string& name) {
    const std::string feature = "F_" + name;
    world_.elements[name] = Element{KindOf(name).type, 0, 0, feature};
    world_.features[feature].attributes["*InputType:"] = {"Text"};
  }
  // The dialog information a step's dialog gives its controls.
  void* InfoFor(int step) {
    // The pointer travels as void*, so its real type has to fit the step: CheckObjects casts it
    // back to CDspFavoriteInfo without a check for the rows marked favouriteparts.
    if (step == 16) return &favoriteInfo_;
    if (step == 39) return &cache_;
    return nullptr;
  }
  // The caller owns the result, which is null if no control was made. The creator is local and
  // gone on return, so the control has to stand without it.
  std::unique_ptr<CCtrlBase> Make(const std::string& name, const std::string& dialog, void* info) {
    CCtrCreator creator(&host_, &world_.data);
    return std::unique_ptr<CCtrlBase>(creator.CreateControl(name, page_, dialog, info));
  }
  void CheckObjects(const Row& row, CCtrlBase& control, void* info);

  std::vector<Row> rows_;
  // Lent to controls as their dialog information. As members of the fixture, this and the cache
  // outlive the controls made inside a test body.
  CDspFavoriteInfo favoriteInfo_{&world_.data, 0, nullptr};
  CFavoriteDataCache cache_{&world_.data};
};

// The table's last column selects what to look at; an empty or unlisted word checks nothing. The
// ASSERT macros leave only this function, so the calling test goes on with its next row.
void CatalogueTest::CheckObjects(const Row& row, CCtrlBase& control, void* info) {
  const std::string& objects = row.objects;
  if (objects == "InputBin") {
    auto* box = dynamic_cast<CEditBox_PaperSummary*>(&control);
    ASSERT_NE(box, nullptr);
    // Made for the tray feature: a choice among its options.
    EXPECT_NE(dynamic_cast<CDspInfo_Select*>(box->GetInputBinInfo()), nullptr);
  } else if (objects == "GDIInfo") {
    auto* button = dynamic_cast<CButton_OpenStampFont*>(&control);
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->GetScreenInfo(), nullptr);
  } else if (objects == "watermarks") {
    // Taken by address, because the buttons are expected to refer to this very instance and not to
    // a list with equal contents.
    CWaterMarkList* list = &CWaterMarkList::GetInstance(&world_.data);
    if (auto* add = dynamic_cast<CButton_NewWM*>(&control))
      EXPECT_EQ(add->GetWaterMarkList(), list);
    else if (auto* remove = dynamic_cast<CButton_DelWM*>(&control))
      EXPECT_EQ(remove->GetWaterMarkList(), list);
    else if (auto* reset = dynamic_cast<CButton_DefaultWatermark*>(&control))
      EXPECT_EQ(reset->GetWaterMarkList(), list);
    else
      ADD_FAILURE() << "no watermark list in a " << ClassOf(control);
  } else if (objects == "about") {
    auto* logo = dynamic_cast<CBitmapCtrl_CorporationLogo*>(&control);
    ASSERT_NE(logo, nullptr);
    std::u16string expected;
    // The expected text is asked from the same function over the same data, so the check holds
    // whatever wording the faked printer produces.
    GetAboutCommentText(&world_.data, expected);
    EXPECT_EQ(logo->GetComment(), expected);
  } else if (objects == "favourites") {
    auto* box = dynamic_cast<CComboBox_SelectFavoriteName*>(&control);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetFavoriteStore().GetDataMgr(), &world_.data);
  } else if (objects == "marking") {
    auto* button = dynamic_cast<CButton_OpenQuillonSettings*>(&control);
    ASSERT_NE(button, nullptr);
    EXPECT_NE(button->GetMarkingHandler(), nullptr);
  } else if (objects == "forms") {
    // The three that keep it from construction; the others ask for the
    // same process-wide database when they need it.
    CForm* forms = CForm::GetInstance(world_.data.GetDeviceModelMgr());
    if (auto* list = dynamic_cast<CListView_FormList*>(&control)) {
      EXPECT_EQ(list->GetForms(), forms);
    } else if (auto* save = dynamic_cast<CButton_SaveCustomForm*>(&control)) {
      EXPECT_EQ(save->GetForms(), forms);
    } else if (auto* remove = dynamic_cast<CButton_DeleteCustomForm*>(&control)) {
      EXPECT_EQ(remove->GetForms(), forms);
    }
  } else if (objects == "cache" || objects == "cache,list") {
    // Kept as the dialog gave it, not owned.
    CFavoriteDataCache* kept = nullptr;
    if (auto* button = dynamic_cast<CButton_FavoriteBase*>(&control))
      kept = button->GetCache();
    else if (auto* list = dynamic_cast<CListBox_FavoriteList*>(&control))
      kept = list->GetCache();
    else if (auto* box = dynamic_cast<CEditBox_FavoriteBase*>(&control))
      kept = box->GetCache();
    else if (auto* tree = dynamic_cast<CTreeView_Favorite*>(&control)) {
      kept = tree->GetCache();
      // Its own list of nodes starts empty.
      EXPECT_TRUE(tree->GetChildren().empty());
    } else
      ADD_FAILURE() << "no cache in a " << ClassOf(control);
    // Compares addresses, so a copy of the cache would fail. If none of the casts above matched,
    // kept is still null and this fails in addition.
    EXPECT_EQ(kept, info);
  } else if (objects == "favouriteparts") {
    // This cast is unchecked; it relies on InfoFor having supplied the matching object for the
    // step of the row.
    auto* favourite = static_cast<CDspFavoriteInfo*>(info);
    if (auto* button = dynamic_cast<CButton_DeleteSetting*>(&control)) {
      // The button has to point at the parts inside the dialog's own object, so the addresses are
      // compared and not the contents.
      EXPECT_EQ(button->GetRegInfo(), &favourite->RegInfo());
      EXPECT_EQ(button->GetUIInfo(), &favourite->UIInfo());
    } else if (auto* box = dynamic_cast<CEditComboBox_Favorite_PS*>(&control)) {
      EXPECT_EQ(box->GetRegInfo(), &favourite->RegInfo());
      EXPECT_EQ(box->GetUIInfo(), &favourite->UIInfo());
    } else {
      ADD_FAILURE() << "no favourites parts in a " << ClassOf(control);
    }
  }
}

// Compares table and code in both directions: every table name must have a row with the same step
// and class, and every row's name must be in the table. A name missing on either side therefore
// fails.
TEST_F(CatalogueTest, TheTableInTheCodeIsTheCheckedInTable) {
  ASSERT_EQ(rows_.size(), 384u);
  std::map<std::string, int> seen;
  for (const Row& row : rows_) {
    SCOPED_TRACE(row.name);
    // The map starts a new name at zero, so the first sight compares 0 and a repeat compares 1 and
    // fails. The counts are used again below to look up the names of the code.
    EXPECT_EQ(seen[row.name]++, 0) << "listed twice";
    const CatalogueEntry* entry = FirstEntry(row.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->step, row.step);
    EXPECT_EQ(entry->className, row.cls);
  }
  // The code has no other names, and runs its steps in order.
  int last = 0;
  for (const CatalogueEntry& e : ControlCatalogue()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_EQ(seen.count(std::string(e.name)), 1u);
    // Equal steps may follow one another, since several rows can belong to one step; only a step
    // back is an error.
    EXPECT_GE(e.step, last);
    EXPECT_LE(e.step, 57);
    last = e.step;
  }
  // Only the Defaults button of tab T005 stands in two steps.
  int rowsOfDefaults = 0;
  for (const CatalogueEntry& e : ControlCatalogue())
    if (e.name == "BTN_T005_Defaults") {
      ++rowsOfDefaults;
      if (e.step == 14) {
        EXPECT_EQ(e.className, "CButton_DefaultGraphics");
      }
    }
  EXPECT_EQ(rowsOfDefaults, 2);
  // The extra row is the second one of BTN_T005_Defaults: 384 names in the table make 385 rows in
  // the code.
  EXPECT_EQ(ControlCatalogue().size(), rows_.size() + 1);
}

// Keeps the list of waiting classes and the null makers in the code equal, so neither can change
// alone. A class named by several such rows counts once, because both sides are sets.
TEST_F(CatalogueTest, ThePendingRowsAreThoseOfTheClassesNotBuiltYet) {
  std::set<std::string> pendingInTable;
  for (const CatalogueEntry& e : ControlCatalogue())
    if (!e.make) pendingInTable.insert(std::string(e.className));
  std::set<std::string> listed;
  for (const PendingClass& p : kPending) {
    SCOPED_TRACE(p.name);
    listed.insert(p.name);
    // Once a class is built its rows make it: take it off this list.
    EXPECT_FALSE(p.defined);
  }
  EXPECT_EQ(pendingInTable, listed);
}

// Makes a control for each table row through the real creator and reads back what the row handed
// over. An empty column skips its check; a filled one also demands a control class that has such a
// value.
TEST_F(CatalogueTest, EveryRowMakesItsClassWithTheValuesItHandsOver) {
  for (const Row& row : rows_) {
    SCOPED_TRACE(row.name + " (step " + std::to_string(row.step) + ")");
    void* info = InfoFor(row.step);
    std::unique_ptr<CCtrlBase> control = Make(row.name, row.dialog, info);
    ASSERT_NE(control, nullptr);
    const CatalogueEntry* entry = FirstEntry(row.name);
    ASSERT_NE(entry, nullptr);
    if (!entry->make) {
      // Not built yet: the generic control of the element's type.
      EXPECT_EQ(ClassOf(*control), KindOf(row.name).generic);
      continue;
    }
    // The mixed-size picture's class is chosen by two values none of which
    // this fixture can read.
    EXPECT_EQ(ClassOf(*control), row.cls == "one of three classes" ? "CBitmapCtrl_MixBitmap" : row.cls);
    if (!row.suffix.empty()) {
      EXPECT_EQ(control->GetLabelSuffixId(), std::atoi(row.suffix.c_str()));
    }
    if (!row.scope.empty()) {
      // A star stands for the dialog name of the request; other text is a fixed scope that the row
      // supplies itself.
      const std::string expected = row.scope == "*" ? row.dialog : row.scope;
      if (auto* button = dynamic_cast<CButton*>(control.get()))
        EXPECT_EQ(button->GetScopeName(), expected);
      else if (auto* text = dynamic_cast<CStaticText*>(control.get()))
        EXPECT_EQ(text->GetDialogName(), expected);
      else
        ADD_FAILURE() << "a scope for a " << ClassOf(*control);
    }
    if (!row.summary.empty()) {
      auto* button = dynamic_cast<CButtonSummary*>(control.get());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetSummaryElement(), row.summary);
    }
    // The places column decides for all three number values, so a row that fills it has to fill
    // the divisor and the conversion too.
    if (!row.places.empty()) {
      auto* box = dynamic_cast<CEditBox_Decimal*>(control.get());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->GetBaseDecimalPlaces(), std::atoi(row.places.c_str()));
      EXPECT_EQ(box->GetMultiplier(), std::atoi(row.divisor.c_str()));
      EXPECT_EQ(box->ConvertsUnits(), row.conversion == "on");
    }
    if (!row.autoFlag.empty()) {
      auto* box = dynamic_cast<CComboBox_InputBinAndPaperInfo*>(control.get());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->HasAutoRow(), row.autoFlag == "1");
    }
    if (!row.direction.empty()) {
      auto* button = dynamic_cast<CButton_SP_Move*>(control.get());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetDirection(), std::atoi(row.direction.c_str()));
    }
    if (!row.orientation.empty()) {
      auto* box = dynamic_cast<CSpinEditBox_PrintMargins*>(control.get());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->GetOrientationWord(), row.orientation);
    }
    CheckObjects(row, *control, info);
  }
}

// Near misses show that a name is matched exactly: another letter case, a trailing space or a
// corrected spelling falls through to the generic class of its kind.
TEST_F(CatalogueTest, StepsRunInOrderAndCompareWholeNames) {
  struct Case {
    const char* name;
    const char* dialog;
    const char* made;  // the generic class where the catalogue knows no such name
    // Zero means that Declare works the type out from the prefix.
    LONG type = 0;     // the layout type, where the prefix does not tell it
  };
  const Case cases[] = {
      {"BTN_T005_Defaults", "TAB_T005", "CButton_PrintPosition_Default"},
      {"EDT_T003_PaperSummary", "TAB_T003_PaperOutput", "CEditBox_PaperSummary"},
      {"BTN_T003_SelectPaper", "TAB_T003_PaperOutput", "CButton_SelectPaper"},
      {"btn_T003_SelectPaper", "TAB_T003_PaperOutput", "CButton", kLayoutPushButton},
      {"BTN_T003_SELECTPAPER", "TAB_T003_PaperOutput", "CButton"},
      {"BTN_T003_SelectPaper ", "TAB_T003_PaperOutput", "CButton"},
      {"TXT_D014_BIFOLDSINGLETITLE", "DLG_D014_Folding", "CStaticTextTitle_FoldingType"},
      {"TXT_D014_BifoldSingleTitle", "DLG_D014_Folding", "CStaticText"},
      {"BTN_D038_GetPrinterInfomation", "DLG_D038", "CButton_GetprinterInfomation"},
      {"BTN_D038_GetPrinterInformation", "DLG_D038", "CButton"},
      {"BTN_D038_GetPrinterInfomatioN", "DLG_D038", "CButton"},
      {"TXT_D060_PaperSizeZoomInfo", "DLG_D060_TransparencySeparators", "CStaticText_ZoomInfo_AdvancePaperSelection"},
      // Only the passcode boxes of D002 and D092 are catalogue names.
      {"EDT_D003_SecurePrintPasscode", "DLG_D003_SamplePrint", "CEditBox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lower-case btn_ name would be reported by KindOf as having no kind, so its element is
    // entered directly, over the feature that SetUp declared for BTN_T003_SelectPaper.
    if (c.type)
      world_.elements[c.name] = Element{c.type, 0, 0, "F_BTN_T003_SelectPaper"};
    else
      Declare(c.name);
    std::unique_ptr<CCtrlBase> control = Make(c.name, c.dialog, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(*control), c.made);
  }
  const CatalogueEntry* zoom = FirstEntry("TXT_D060_PaperSizeZoomInfo");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->step, 42);
  const CatalogueEntry* summary = FirstEntry("EDT_T003_PaperSummary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->step, 3);
  // The summary box comes with its tray information already bound.
  std::unique_ptr<CCtrlBase> control = Make("EDT_T003_PaperSummary", "TAB_T003_PaperOutput", nullptr);
  auto* box = dynamic_cast<CEditBox_PaperSummary*>(control.get());
  ASSERT_NE(box, nullptr);
  EXPECT_NE(dynamic_cast<CDspInfo_Select*>(box->GetInputBinInfo()), nullptr);
}

// Makes each button under three dialog names. Five keep their fixed scope under all of them;
// BTN_D036_InsertSelectPaper follows the request, so under DLG_X its scope is DLG_X.
TEST_F(CatalogueTest, SummaryButtonsKeepTheirOwnScopeOrTakeTheRequests) {
  struct Case {
    const char* name;
    const char* scope;  // null: the request's dialog name
    const char* summary;
  };
  const Case cases[] = {
      {"BTN_T003_SelectPaper", "TAB_T003_PaperOutput", "EDT_T003_PaperSummary"},
      {"BTN_T003_SelectFinishing", "TAB_T003_PaperOutput", "EDT_T003_FinishingSummary"},
      {"BTN_D035_CoverSelectPaper", "DLG_D035_AddCovers", "EDT_D035_CoverPaperSummary"},
      {"BTN_D035_BackCoverSelectPaper", "DLG_D035_AddCovers", "EDT_D035_BackCoverPaperSummary"},
      {"BTN_D037_ExceptionSelectPaper", "DLG_D037_AddExceptions", "EDT_D037_ExceptionPaperSummary"},
      {"BTN_D036_InsertSelectPaper", nullptr, "EDT_D036_InsertPaperSummary"},
  };
  for (const Case& c : cases)
    for (const char* dialog : {"TAB_T013_Basic", "DLG_D036_AddInserts", "DLG_X"}) {
      SCOPED_TRACE(std::string(c.name) + " under " + dialog);
      std::unique_ptr<CCtrlBase> control = Make(c.name, dialog, nullptr);
      auto* button = dynamic_cast<CButtonSummary*>(control.get());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetScopeName(), c.scope ? c.scope : dialog);
      EXPECT_EQ(button->GetSummaryElement(), c.summary);
    }
}

// Makes each name twice. Without dialog information the row declines and the generic control
// appears; with it the row's own class does.
TEST_F(CatalogueTest, TheSaveAndLoadDialogsNamesNeedTheirDialogInformation) {
  struct Case {
    const char* name;
    const char* generic;
    const char* withInfo;
  };
  const Case cases[] = {
      {"CMB_D018_SaveSettingName", "CComboBox", "CEditComboBox_Favorite_PS"},
      {"CMB_D019_LoadSettingName", "CComboBox", "CComboBox_Favorite_PS"},
      {"BTN_D018_DeleteSetting", "CButton", "CButton_DeleteSetting"},
      {"BTN_D019_DeleteSetting", "CButton", "CButton_DeleteSetting"},
      {"BTN_D018_SaveSetting", "CButton", "CButton_FavoriteOk_PS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CCtrlBase> without = Make(c.name, "DLG_D018_SaveSetting", nullptr);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(ClassOf(*without), c.generic);
    std::unique_ptr<CCtrlBase> with = Make(c.name, "DLG_D018_SaveSetting", &favoriteInfo_);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(ClassOf(*with), c.withInfo);
  }
  // The edit dialog asks nothing of its information: its controls are made
  // without it, under any dialog name, and keep what they were given.
  for (const char* name : {"BTN_D048_FavoriteUp", "LST_D048_FavoriteList", "EDT_D048_FavoriteNameEdit",
                           "TV_D048_FavoriteTreeView"}) {
    SCOPED_TRACE(name);
    for (void* info : {static_cast<void*>(nullptr), static_cast<void*>(&cache_)}) {
      std::unique_ptr<CCtrlBase> control = Make(name, "DLG_Other", info);
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(ClassOf(*control), FirstEntry(name)->className);
    }
  }
}

// Builds its own owner instead of using the fixture's, so that the printer handle is a known value
// that can be found again in the handler. The owner is declared before the control and therefore
// outlives it.
TEST_F(CatalogueTest, TheMarkingButtonOwnsAHandlerOverTheSheetsPrinterAndTheManager) {
  OEMUIPSPARAM params{};
  params.cbSize = sizeof(params);
  // This number and the one for the manager are invented and differ, so that a mix-up of the two
  // would show. The test just compares them.
  params.hPrinter = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4711));
  CSystemUIInfo owner(nullptr, &params, nullptr, 1);
  auto* manager = reinterpret_cast<IDeviceModelMgr*>(static_cast<INT_PTR>(0x4712));
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(manager));
  CCtrCreator creator(&owner, &world_.data);
  std::unique_ptr<CCtrlBase> control(
      creator.CreateControl("BTN_T014_OpenQuillonSettings", page_, "TAB_T014", nullptr));
  auto* button = dynamic_cast<CButton_OpenQuillonSettings*>(control.get());
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->GetMarkingHandler(), nullptr);
  EXPECT_EQ(button->GetMarkingHandler()->GetPrinter(), params.hPrinter);
  EXPECT_EQ(button->GetMarkingHandler()->GetManager(), manager);
  // Takes the invented manager pointer out of the mock before the control and the fixture are
  // cleaned up.
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(nullptr));
}

// The start of the block an object lives in.
template <class T>
void* BlockOf(T* object) {
  // With several base classes a pointer may lead into the middle of an object. Casting a
  // polymorphic one to void gives the start of the complete object, the address that delete passes
  // on; for other types the pointer is used as it is.
  if constexpr (std::is_polymorphic_v<T>)
    return const_cast<void*>(dynamic_cast<const void*>(object));
  else
    return object;
}

// What a row makes goes with its control; what it borrows (the process-wide
// watermark list and forms database) outlives it.
TEST_F(CatalogueTest, OwnedObjectsGoWithTheControlAndBorrowedOnesStay) {
  // This getter and the next ignore the control and name the shared instance directly, since what
  // matters is that it survives the control.
  auto forms = [this](CCtrlBase&) -> void* { return CForm::GetInstance(world_.data.GetDeviceModelMgr()); };
  auto watermarks = [this](CCtrlBase&) -> void* { return &CWaterMarkList::GetInstance(&world_.data); };
  struct Case {
    const char* name;
    // Runs while the control is still alive. The getters that cast by reference throw if the
    // control has another class, which fails the test.
    std::function<void*(CCtrlBase&)> object;
    bool owned;
  };
  const Case cases[] = {
      {"BTN_T014_OpenQuillonSettings",
       [](CCtrlBase& c) -> void* { return BlockOf(dynamic_cast<CButton_OpenQuillonSettings&>(c).GetMarkingHandler()); },
       true},
      {"BTN_D026_wmOpenStampFont",
       [](CCtrlBase& c) -> void* { return BlockOf(dynamic_cast<CButton_OpenStampFont&>(c).GetScreenInfo()); }, true},
      {"EDT_T003_PaperSummary",
       [](CCtrlBase& c) -> void* { return BlockOf(dynamic_cast<CEditBox_PaperSummary&>(c).GetInputBinInfo()); }, true},
      {"EDT_D009_PaperSummary",
       [](CCtrlBase& c) -> void* { return BlockOf(dynamic_cast<CEditBox_PaperSummary&>(c).GetInputBinInfo()); }, true},
      {"BTN_T014_NewWatermark", watermarks, false},
      {"BTN_T014_DeleteWatermark", watermarks, false},
      {"BTN_D026_Defaults", watermarks, false},
      {"SPN_D052_CustomFormWidth", forms, false},
      {"SPN_D052_CustomFormLength", forms, false},
      {"TXT_D052_CustomFormSizeInfo", forms, false},
      {"LST_D052_CustomFormListView", forms, false},
      {"BTN_D052_SaveCustomForm", forms, false},
      {"BTN_D052_DeleteCustomForm", forms, false},
      {"CHK_D052_AddCustomForm", forms, false},
      {"CHK_D052_ShareCustomForm", forms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CCtrlBase> control = Make(c.name, "DLG", nullptr);
    ASSERT_NE(control, nullptr);
    // Initialised too where the dialog would keep it: a borrowed object is
    // asked for then as well.
    CToolTip* noTips = nullptr;
    control->Init(noTips);
    // Fetched before the control is destroyed, because an owned object can be reached only through
    // it.
    void* object = c.object(*control);
    ASSERT_NE(object, nullptr);
    gWatchedFreed = false;
    gWatched = object;
    control.reset();
    EXPECT_EQ(gWatchedFreed.load(), c.owned);
    // Ends the watch before the next control is made, as its memory could be given the same
    // address.
    gWatched = nullptr;
  }
}

// The cases fix the order of the choice: the pattern Second wins whatever the PDL kind is, then
// KTW decides, and the plain picture is left for the rest, including two unreadable values.
TEST_F(CatalogueTest, TheMixedSizePictureIsChosenOnceWhenItIsMade) {
  struct Case {
    const char* pattern;  // null: unreadable
    const char* pdl;
    const char* made;
  };
  const Case cases[] = {
      {"Second", "KTW", "CBitmapCtrl_MixBitmap_Second"}, {"Second", "PCL", "CBitmapCtrl_MixBitmap_Second"},
      {"Second", nullptr, "CBitmapCtrl_MixBitmap_Second"}, {"First", "KTW", "CBitmapCtrl_MixBitmap_KTW"},
      {nullptr, "KTW", "CBitmapCtrl_MixBitmap_KTW"},      {"First", "PCL", "CBitmapCtrl_MixBitmap"},
      {nullptr, nullptr, "CBitmapCtrl_MixBitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(none)") + "/" + (c.pdl ? c.pdl : "(none)"));
    // The end of each round sets both values, so they have to go first; otherwise a case meant to
    // be unreadable would see Second and KTW.
    world_.values.erase("pfsst_MixSizeSettingPattern");
    world_.values.erase("PDLKind");
    if (c.pattern) world_.values["pfsst_MixSizeSettingPattern"] = c.pattern;
    if (c.pdl) world_.values["PDLKind"] = c.pdl;
    std::unique_ptr<CCtrlBase> picture = Make("BMP_D010_MixBitmap", "DLG_D010_MixedSizeSettings", nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(ClassOf(*picture), c.made);
    // The plain picture's map of preview states is filled when it is made.
    if (auto* plain = dynamic_cast<CBitmapCtrl_MixBitmap*>(picture.get())) {
      EXPECT_FALSE(plain->GetCodeMap().empty());
      // Each code of the class's table has to be in the control's map; further codes in the map
      // would not fail here.
      for (const auto& [code, id] : CBitmapCtrl_MixBitmap::CodeTable()) EXPECT_EQ(plain->GetCodeMap().count(code), 1u);
    }
    // A later change leaves the made control as it is.
    world_.values["pfsst_MixSizeSettingPattern"] = "Second";
    world_.values["PDLKind"] = "KTW";
    EXPECT_EQ(ClassOf(*picture), c.made);
  }
}

// Checks the digits in effect, where the table test checks the base value. SPN_D074_ScaleVertical
// keeps two in three different units, while in millimetres SPN_D061_CreepSize has two and
// SPN_D061_CreepMarginSize none.
TEST_F(CatalogueTest, NumberBoxesKeepTheirDigitsAsTheirRowsSay) {
  struct Case {
    const char* name;
    const char* units;
    int digits;
  };
  const Case cases[] = {
      {"SPN_D074_ScaleVertical", "Millimeter", 2}, {"SPN_D074_ScaleVertical", "Inches", 2},
      {"SPN_D074_ScaleVertical", "Point", 2},      {"SPN_D061_CreepSize", "Millimeter", 2},
      {"SPN_D061_CreepMarginSize", "Millimeter", 0}, {"SPN_D016_CenterMarginWidth", "Millimeter", 0},
      {"SPN_D061_CenterMarginWidth", "Millimeter", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.units);
    // Set before the box is made, so the unit is in place whether it is read at construction or
    // later.
    world_.values["Units"] = c.units;
    std::unique_ptr<CCtrlBase> control = Make(c.name, "DLG", nullptr);
    auto* box = dynamic_cast<CEditBox_Decimal*>(control.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetDecimalPlaces(), c.digits);
  }
}

// Fails the first and then the second allocation of a request. Running out of memory must give
// null and not a generic control, which would hide that the row had known the name.
TEST_F(CatalogueTest, ARecognisedNameWhoseControlCannotBeAllocatedMakesNoControl) {
  const char* const names[] = {"EDT_D002_SecurePrintPasscode", "EDT_D027_EMailAddress", "SPN_D074_ScaleVertical",
                               "BTN_T010_IncreasePageOrder", "CMB_T016_InputBin", "BTN_T003_InvokeEWS"};
  for (const char* name : names)
    for (int succeeding : {0, 1}) {
      SCOPED_TRACE(std::string(name) + " after " + std::to_string(succeeding));
      // The strings and the creator are made before the counter is armed; their own allocations
      // would otherwise use it up.
      const std::string control = name, dialog = "DLG";
      CCtrCreator creator(&host_, &world_.data);
      gAllocationsLeft = succeeding;
      CCtrlBase* made = creator.CreateControl(control, page_, dialog, nullptr);
      // Read before disarming, since both leave -1. Armed with 1, a control that needs a single
      // allocation leaves 0 and counts as made; a second allocation throws and leaves -1.
      const bool failed = gAllocationsLeft.load() == -1;
      // From here on the checks and their messages may allocate freely.
      gAllocationsLeft = -1;
      std::unique_ptr<CCtrlBase> owned(made);
      // Making a control takes at least one allocation, so failing the very first must be noticed;
      // with one allowed, whether a second follows depends on the class.
      if (succeeding == 0) {
        EXPECT_TRUE(failed);
      }
      // Whatever allocation failed, no generic control stands in.
      if (failed) {
        EXPECT_EQ(made, nullptr);
      } else {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(ClassOf(*made), FirstEntry(name)->className);
      }
    }
  // The same request with memory to spare makes the row's class.
  std::unique_ptr<CCtrlBase> control = Make("EDT_D002_SecurePrintPasscode", "DLG", nullptr);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(ClassOf(*control), "CEditBox_SecurePrintPasscode");
}

}  // namespace ControlCatalogue_test
}  // namespace Qvpf
