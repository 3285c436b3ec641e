// The edit dialog's working copy: its start, moves, renames, deletions,
// the write on OK, and the correction of imported favourites.
#include "FavoriteCache.h"

#include <gtest/gtest.h>

#include "FavoriteTestSupport.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using Names = std::vector<std::u16string>;

// Works on the fixture's `world_`, whose maps `values` and `wide` stand for the live settings. The
// helpers open a store of their own, so they see what was really written and not what a cache
// under test holds.
class CacheTest : public FavoriteTest {
 protected:
  // Two user favourites after the three defaults: A (A3), B (LongEdge).
  void StoreTwo() {
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u"A", {{"PaperSize", u"A3"}}, u"of A");
    SaveUserFavorite(store, u"B", {{"Duplex", u"LongEdge"}}, u"of B");
  }
  Names StoredOrder() {
    CUICmd_Favorite store(&world_.data);
    Names n;
    store.GetOrderedNames(n);
    return n;
  }
  static Names NamesOf(const CFavoriteDataCache& cache) {
    Names n;
    cache.GetNames(n);
    return n;
  }
};

// "A" is at index 3, right behind the three defaults. It is selected only while nothing has
// changed; a name that is not in the list ends at index 0, just like a changed state.
TEST_F(CacheTest, OpensOnTheFavouriteLastAppliedWhileNothingChanged) {
  StoreTwo();
  struct Case {
    const char* changed;
    std::u16string selected;
    DWORD expected;
  };
  for (const Case& c : {Case{"False", u"A", 3}, Case{"True", u"A", 0}, Case{"False", u"Unknown", 0}}) {
    world_.values["IsFavoriteChanged"] = c.changed;
    world_.wide["FavoriteCurrentSelName"] = c.selected;
    CFavoriteDataCache cache(&world_.data);
    EXPECT_EQ(cache.Current(), c.expected) << c.changed;
    EXPECT_EQ(NamesOf(cache), (Names{u"Standard", u"Last used", u"Duplex A5", u"A", u"B"}));
  }
}

// Checks each end twice, by the button state and by the move itself, so that the two cannot drift
// apart.
TEST_F(CacheTest, MovesStopAtTheEndsWhereTheButtonsAreDimmed) {
  StoreTwo();
  CFavoriteDataCache cache(&world_.data);
  EXPECT_EQ(cache.GetFeatureAction("FavoriteUp"), 8);
  EXPECT_EQ(cache.GetFeatureAction("FavoriteDown"), 0);
  EXPECT_FALSE(cache.MoveUp());
  EXPECT_EQ(cache.Current(), 0u);
  cache.SetCurrent(4);
  EXPECT_EQ(cache.GetFeatureAction("FavoriteDown"), 8);
  EXPECT_FALSE(cache.MoveDown());
  // B goes from index 4 to 3 and the selection goes with it, which is why index 3 below is a user
  // favourite that may be deleted.
  ASSERT_TRUE(cache.MoveUp());
  EXPECT_EQ(cache.Current(), 3u);
  EXPECT_EQ(NamesOf(cache), (Names{u"Standard", u"Last used", u"Duplex A5", u"B", u"A"}));
  // Default favourites take no name, comment, deletion or export.
  cache.SetCurrent(0);
  for (const char* f : {"FavoriteNameEdit", "FavoriteCommentEdit", "FavoriteDelete", "OpenFavoriteFileSave"})
    EXPECT_EQ(cache.GetFeatureAction(f), 8) << f;
  cache.SetCurrent(3);
  EXPECT_EQ(cache.GetFeatureAction("FavoriteDelete"), 0);
  EXPECT_EQ(cache.GetFeatureAction("OpenFavoriteFileRead"), 0);  // 2 user favourites of 6
}

// The first cache is destroyed with a rename pending and must leave no trace. The second one swaps
// two names, which would collide if each favourite were renamed straight to its target.
TEST_F(CacheTest, RenamesAndSwapsReachTheStoreOnlyOnOk) {
  StoreTwo();
  {
    CFavoriteDataCache cache(&world_.data);
    cache.SetCurrent(3);
    cache.Selected()->currentName = u"C";
  }  // closed without OK
  EXPECT_EQ(StoredOrder(), (Names{u"Standard", u"Last used", u"Duplex A5", u"A", u"B"}));
  CFavoriteDataCache cache(&world_.data);
  // A and B swap names and places; each keeps its own values and comment.
  cache.SetCurrent(3);
  cache.Selected()->currentName = u"B";
  cache.SetCurrent(4);
  cache.Selected()->currentName = u"A";
  // The entry now called A stands at 4 and moves above the one now called B. The stored order
  // therefore reads the same as before, and only the values and comments show that the favourites
  // changed places.
  ASSERT_TRUE(cache.MoveUp());
  std::u16string failed;
  ASSERT_TRUE(cache.ApplyToStore(failed));
  EXPECT_EQ(StoredOrder(), (Names{u"Standard", u"Last used", u"Duplex A5", u"A", u"B"}));
  EXPECT_EQ(Stored(u"A", u"Duplex"), u"LongEdge");
  EXPECT_EQ(Stored(u"A", u"Comment"), u"of B");
  EXPECT_EQ(Stored(u"B", u"PaperSize"), u"A3");
  EXPECT_EQ(Stored(u"B", u"Comment"), u"of A");
  // Three defaults and two user favourites; a leftover temporary key would make it six.
  EXPECT_EQ(SubKeys().size(), 5u);  // no temporary name is left
}

// B is both the selected entry and the favourite last applied, so its deletion must reach the
// store, the live selection and the cache's index.
TEST_F(CacheTest, DeletingTheAppliedFavouriteFallsBackToTheDefaultEntry) {
  StoreTwo();
  world_.values["IsFavoriteChanged"] = "False";
  world_.wide["FavoriteCurrentSelName"] = u"B";
  {
    CFavoriteDataCache cache(&world_.data);
    ASSERT_EQ(cache.Current(), 4u);
    ASSERT_TRUE(cache.DeleteCurrent());
    EXPECT_EQ(world_.wide["FavoriteCurrentSelName"], u"Standard");
    EXPECT_EQ(cache.Current(), 0u);
    EXPECT_FALSE(CCurrentUserRegAccess(SubKeyOf(u"B")).KeyExists());
    // A default favourite stays.
    ASSERT_TRUE(cache.DeleteCurrent());
    // The second call succeeded without removing anything, so only B is missing.
    EXPECT_EQ(NamesOf(cache), (Names{u"Standard", u"Last used", u"Duplex A5", u"A"}));
  }  // Cancel: the deletion stays done
  EXPECT_EQ(StoredOrder(), (Names{u"Standard", u"Last used", u"Duplex A5", u"A"}));
}

TEST_F(CacheTest, DeletingAnImportedDuplicateLeavesTheStoredFavourite) {
  StoreTwo();
  CFavoriteDataCache cache(&world_.data);
  // Selects some other entry first, so that the jump to index 5 can only come from the clash.
  cache.SetCurrent(1);
  auto copy = std::make_unique<FavoriteEntry>();
  // The copy's `stored` is not set, which makes GetValue() read its own map and DeleteCurrent()
  // leave the store alone, although a stored A exists.
  copy->name = copy->currentName = u"A";
  copy->settings["PaperSize"] = u"A6";
  cache.AddEntry(std::move(copy));
  EXPECT_EQ(cache.Current(), 5u);  // the clash is selected
  std::u16string value;
  bool isDefault = true;
  ASSERT_TRUE(cache.GetValue("PaperSize", value, isDefault));
  EXPECT_EQ(value, u"A6");  // its own value, not the stored A's
  ASSERT_TRUE(cache.DeleteCurrent());
  EXPECT_EQ(NamesOf(cache), (Names{u"Standard", u"Last used", u"Duplex A5", u"A", u"B"}));
  EXPECT_EQ(Stored(u"A", u"PaperSize"), u"A3");
}

// The file tries to set its own order and comment through its sections. The order becomes 5, the
// place after the five existing favourites, and the comment comes from the entry's `comment`
// field, not from the "Comment" section.
TEST_F(CacheTest, AnImportedFavouriteStoresOnlyFavouriteSettings) {
  StoreTwo();
  CFavoriteDataCache cache(&world_.data);
  auto file = std::make_unique<FavoriteEntry>();
  file->name = file->currentName = u"Crafted";
  file->comment = u"from a file";
  file->settings = {{"Order", u"0"},       {"Comment", u"forged"},      {"SelectedFormName", u"Legal"},
                    {"ForeignFeature", u"1"}, {"PaperSize", u"A5"}, {"Duplex", u"None"}};
  cache.AddEntry(std::move(file));
  std::u16string failed;
  ASSERT_TRUE(cache.ApplyToStore(failed));
  EXPECT_EQ(Values(u"Crafted"), (std::map<std::u16string, std::u16string>{
                                    {u"Order", u"5"}, {u"Comment", u"from a file"}, {u"PaperSize", u"A5"}}));
}

// The cache has read the list before the second store adds A2. The first rename, from A to a
// temporary name, works; the second, to A2, fails, and the favourite must be put back under A.
TEST_F(CacheTest, AFailedStoreWriteIsReported) {
  StoreTwo();
  CFavoriteDataCache cache(&world_.data);
  cache.SetCurrent(3);
  cache.Selected()->currentName = u"A2";
  // Someone else took the name meanwhile.
  CUICmd_Favorite other(&world_.data);
  ASSERT_TRUE(other.AddFavorite(u"A2"));
  std::u16string failed;
  EXPECT_FALSE(cache.ApplyToStore(failed));
  EXPECT_EQ(failed, u"A2");
  EXPECT_EQ(Stored(u"A", u"PaperSize"), u"A3");  // A still there, under its name
}

TEST_F(CacheTest, ImportedPaperSizesTheRulesChangeAreKeptCorrected) {
  ON_CALL(world_.data, EvaluateSettingChange(_, _, _, _, _))
      .WillByDefault([this](const void*, DWORD, const std::string& f, const std::string& o, CFinalSolutionsInfo& out) {
        // A6 cannot print on both sides here: A5, and an A7 becomes the default A4.
        if (f == "DocProp" && o == "OPEN" && world_.wide["PaperSize"] == u"A6") out.AddSolution("PaperSize", "A5");
        if (f == "DocProp" && o == "OPEN" && world_.wide["PaperSize"] == u"A7") out.AddSolution("PaperSize", "A4");
        return true;
      });
  CFavoriteDataCache cache(&world_.data);
  world_.wide["Duplex"] = u"ShortEdge";
  // The live Duplex differs from the import's, so comparing against this copy later proves that
  // the borrowed settings were put back.
  const auto before = world_.wide;
  FavoriteEntry entry;
  entry.name = entry.currentName = u"Imp";
  entry.settings = {{"PaperSize", u"A6"}, {"Duplex", u"LongEdge"}, {"Foreign", u"x"}};
  CstEntryList changes;
  // The foreign feature is dropped without being listed as a change, and LongEdge passes
  // untouched; only the paper size is reported.
  EXPECT_EQ(ResolveImportedFavorite(cache, entry, &changes), ImportCheck::Corrected);
  EXPECT_EQ(changes, (CstEntryList{{"PaperSize", "A5", 0}}));
  EXPECT_EQ(entry.settings, (std::map<std::string, std::u16string>{{"PaperSize", u"A5"}, {"Duplex", u"LongEdge"}}));
  EXPECT_EQ(world_.wide, before);

  entry.settings = {{"PaperSize", u"A7"}};
  EXPECT_EQ(ResolveImportedFavorite(cache, entry, nullptr), ImportCheck::Corrected);
  EXPECT_TRUE(entry.settings.empty());  // the default is not kept
  EXPECT_EQ(world_.wide, before);

  // No rule of the mock matches A3, so the favourite must come back as it was.
  entry.settings = {{"PaperSize", u"A3"}};
  EXPECT_EQ(ResolveImportedFavorite(cache, entry, nullptr), ImportCheck::Unchanged);
  EXPECT_EQ(entry.settings, (std::map<std::string, std::u16string>{{"PaperSize", u"A3"}}));
}

// The cases cover outer blanks together with forbidden characters, a name of blanks only, which
// stays, each forbidden character but ":" and "*", which the first case has, and a non-ASCII
// letter, whose UTF-8 bytes must survive the filter.
TEST(FileName, ForbiddenCharactersAndOuterBlanksGo) {
  struct Case {
    std::u16string in, out;
  };
  for (const Case& c : {Case{u" My:fav* ", u"Myfav"}, Case{u"   ", u"   "}, Case{u"a\\b/c\"d<e>f|g?h,i;j", u"abcdefghij"},
                        Case{u" Caf\u00e9 ", u"Caf\u00e9"}}) {
    std::u16string name = c.in;
    SanitizeFileName(name, kForbiddenFileNameCharacters);
    EXPECT_EQ(name, c.out);
  }
}

}  // namespace
}  // namespace Qvpf
