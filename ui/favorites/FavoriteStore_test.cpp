// The favourites store over the registry stand-in: its first creation, the
// upgrade of an older layout, the list operations and the values.
#include "FavoriteStore.h"

#include <gtest/gtest.h>

#include <utility>

#include "FavoriteTestSupport.h"
#include "constraints/CstResults.h"
#include "storage/ProtectedSecret.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using StoreTest = FavoriteTest;
using Names = std::vector<std::u16string>;

// Starts from an empty list, so the result holds just what GetOrderedNames() puts there and can be
// compared with a literal list in one expression.
Names Ordered(CUICmd_Favorite& store) {
  Names n;
  store.GetOrderedNames(n);
  return n;
}

TEST_F(StoreTest, FirstStoreWritesTheVersionAndTheDefaultFavorites) {
  // Checked before the store exists: with the key absent here, the version and the subkeys found
  // below can only come from the store's construction.
  EXPECT_FALSE(CCurrentUserRegAccess(FavoritesKey()).KeyExists());
  CUICmd_Favorite store(&world_.data);
  std::u16string version;
  ASSERT_TRUE(CCurrentUserRegAccess(FavoritesKey()).GetString(u"DriverVersion", version));
  EXPECT_EQ(version, u"6.4.3.1");
  // Subkeys by hex name, "Order" 0, 1, 2 in the description's order.
  EXPECT_EQ(Stored(u"Standard", u"Order"), u"0");
  EXPECT_EQ(Stored(u"Last used", u"Order"), u"1");
  EXPECT_EQ(Stored(u"Duplex A5", u"Order"), u"2");
  EXPECT_EQ(SubKeys().size(), 3u);
  EXPECT_EQ(Ordered(store), (Names{u"Standard", u"Last used", u"Duplex A5"}));
  // The three default favourites have subkeys of their own by now, yet they must not be reported
  // as the user's.
  Names users;
  store.GetUserFavorites(users);
  EXPECT_TRUE(users.empty());
  // "abc" lives under the subkey 006100620063.
  ASSERT_TRUE(store.AddFavorite(u"abc"));
  // Each UTF-16 unit becomes four hex digits: 'a' is 0061, 'b' 0062 and 'c' 0063, which gives
  // twelve digits for three letters.
  EXPECT_TRUE(CCurrentUserRegAccess(FavoritesKey() + u"\\006100620063").KeyExists());
  EXPECT_TRUE(store.ExistsInRegistry(u"abc"));
  // Registry key names ignore case, but the hexadecimal text keeps it: 'A' is 0041 and 'a' is
  // 0061, so "ABC" and "abc" are two different favourites.
  EXPECT_FALSE(store.ExistsInRegistry(u"ABC"));
  EXPECT_EQ(store.GetPreviousDefault(), u"Last used");
}

TEST_F(StoreTest, AnOlderLayoutIsUpgradedWithoutGaps) {
  // Version 5: a default favourite the description dropped ("Gone", no
  // comment), a user favourite, and "Standard"; "Last used" and "Duplex A5"
  // are missing.
  CCurrentUserRegAccess root(FavoritesKey());
  // The old version has to be in place before the store is made, because the upgrade runs during
  // construction.
  ASSERT_TRUE(root.SetString(u"DriverVersion", u"5.0.0.0"));
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"Standard")).SetString(u"Order", u"0"));
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"Gone")).SetString(u"Order", u"1"));
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"Mine")).SetString(u"Order", u"2"));
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"Mine")).SetString(u"Comment", u"kept"));
  CUICmd_Favorite store(&world_.data);
  // Apart from name and place, "Gone" and "Mine" differ here only in the "Comment" value. That is
  // what lets the upgrade drop the one and keep the other, though the description lists neither.
  EXPECT_FALSE(CCurrentUserRegAccess(SubKeyOf(u"Gone")).KeyExists());
  EXPECT_EQ(Ordered(store), (Names{u"Standard", u"Mine", u"Last used", u"Duplex A5"}));
  // Removing "Gone" frees place 1, so "Mine" moves from 2 to 1. The missing defaults are then
  // appended at 2 and 3 instead of taking their places from the description, which leaves the
  // user's order intact.
  EXPECT_EQ(Stored(u"Mine", u"Order"), u"1");
  EXPECT_EQ(Stored(u"Last used", u"Order"), u"2");
  EXPECT_EQ(Stored(u"Duplex A5", u"Order"), u"3");
  std::u16string version;
  root.GetString(u"DriverVersion", version);
  EXPECT_EQ(version, u"6.4.3.1");
}

TEST_F(StoreTest, AddDeleteRenameKeepTheOrder) {
  CUICmd_Favorite store(&world_.data);
  EXPECT_FALSE(store.AddFavorite(u"Standard"));
  // A refused add must leave the existing entry alone. Had it written an order, "Standard" would
  // now be at 3, the count of favourites.
  EXPECT_EQ(Stored(u"Standard", u"Order"), u"0");
  ASSERT_TRUE(store.AddFavorite(u"A"));
  EXPECT_EQ(Stored(u"A", u"Order"), u"3");  // the count before it
  EXPECT_FALSE(store.AddFavorite(u"A"));
  ASSERT_TRUE(store.SetComment(u"A", u"first"));
  // Deleting position 1 of 4 is refused for a default; a user favourite at
  // position 1 goes and the rest close up.
  EXPECT_FALSE(store.Delete(u"Last used"));
  // Moves "A" from place 3 to place 1, so that the delete has entries behind it to shift: "Last
  // used" goes from 2 back to 1 and "Duplex A5" from 3 to 2.
  ASSERT_TRUE(store.Reorder({u"Standard", u"A", u"Last used", u"Duplex A5"}));
  ASSERT_TRUE(store.Delete(u"A"));
  EXPECT_EQ(Ordered(store), (Names{u"Standard", u"Last used", u"Duplex A5"}));
  EXPECT_EQ(Stored(u"Standard", u"Order"), u"0");
  EXPECT_EQ(Stored(u"Last used", u"Order"), u"1");
  EXPECT_EQ(Stored(u"Duplex A5", u"Order"), u"2");
  EXPECT_FALSE(store.Delete(u"A"));

  SaveUserFavorite(store, u"B", {{"PaperSize", u"A3"}}, u"note");
  ASSERT_TRUE(store.Rename(u"B", u"C"));
  EXPECT_FALSE(store.ExistsInRegistry(u"B"));
  // The subkey is named after the favourite, so a rename has to carry everything over to another
  // subkey: the place, the comment and the settings.
  EXPECT_EQ(Stored(u"C", u"Order"), u"3");
  EXPECT_EQ(Stored(u"C", u"Comment"), u"note");
  EXPECT_EQ(Stored(u"C", u"PaperSize"), u"A3");
  // A default favourite can be neither the source of a rename nor, as the next check shows, its
  // target.
  EXPECT_FALSE(store.Rename(u"Standard", u"X"));
  EXPECT_FALSE(store.Rename(u"C", u"Duplex A5"));
  // Four favourites are stored at this point, "C" being the fourth. A list that leaves one out is
  // refused, as it would give that one no place.
  EXPECT_FALSE(store.Reorder({u"Standard", u"Last used", u"Duplex A5"}));  // one short
}

TEST_F(StoreTest, ARenameThatCannotCopyEveryValueKeepsTheFavorite) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"B", {{"PaperSize", u"A3"}, {"Duplex", u"LongEdge"}}, u"note");
  // A value larger than a listing reads, written from outside the driver,
  // and enumerated before the favourite's settings.
  const std::u16string huge(20000, u'x');
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"B")).SetString(u"AAA", huge));
  // The old subkey may go only after every value has been copied. When one cannot be read, the
  // rename has to remove what it already wrote under the new name and leave the source complete,
  // including the value it could not copy.
  EXPECT_FALSE(store.Rename(u"B", u"C"));
  EXPECT_FALSE(store.ExistsInRegistry(u"C")) << "a part copy is left under the new name";
  ASSERT_TRUE(store.ExistsInRegistry(u"B"));
  for (const auto& [name, value] : {std::pair<std::u16string, std::u16string>{u"PaperSize", u"A3"},
                                    {u"Duplex", u"LongEdge"}, {u"Comment", u"note"}, {u"AAA", huge}})
    EXPECT_EQ(Stored(u"B", name), value) << WideToUtf8(name);
}

TEST_F(StoreTest, OrderValuesOutsideTheListNeverWriteOutsideIt) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"A");
  SaveUserFavorite(store, u"B");
  // Five favourites have the places 0 to 4, so 99 must not be used as an index into the list.
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"A")).SetString(u"Order", u"99"));
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"B")).SetString(u"Order", u"0"));  // taken by "Standard"
  // "B" (0042) is enumerated before "Standard" (0053) and gets place 0; "Last used" and "Duplex
  // A5" keep 1 and 2. "A" with its 99 and the displaced "Standard" are left over and fill 3 and 4
  // in enumeration order.
  Names names = Ordered(store);
  ASSERT_EQ(names.size(), 5u);
  // Two claims of place 0: the first enumerated wins, the other goes after.
  EXPECT_EQ(names.back(), u"Standard");
  // Together with the size of five, equal sets show that no favourite was lost and none was listed
  // twice.
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()),
            (std::set<std::u16string>{u"Standard", u"Last used", u"Duplex A5", u"A", u"B"}));
}

TEST_F(StoreTest, ValuesAtTheirDefaultAreNotStored) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine");
  EXPECT_TRUE(store.SetValue(u"Mine", "PaperSize", u"A4"));  // the default: nothing stored
  EXPECT_EQ(Stored(u"Mine", u"PaperSize"), u"-");
  ASSERT_TRUE(store.SetValue(u"Mine", "PaperSize", u"A5"));
  EXPECT_EQ(Stored(u"Mine", u"PaperSize"), u"A5");
  // Going back to the default has to remove the stored A5. Merely skipping the write would leave
  // A5 as the favourite's value.
  EXPECT_TRUE(store.SetValue(u"Mine", "PaperSize", u"A4"));
  EXPECT_EQ(Stored(u"Mine", u"PaperSize"), u"-");
  // Default favourites refuse values, with "Last used" as the exception below: it is the
  // "Previous" entry, whose settings are kept in the registry.
  EXPECT_FALSE(store.SetValue(u"Standard", "PaperSize", u"A5"));
  EXPECT_EQ(Stored(u"Standard", u"PaperSize"), u"-");
  EXPECT_TRUE(store.SetValue(u"Last used", "PaperSize", u"A5"));
  EXPECT_EQ(Stored(u"Last used", u"PaperSize"), u"A5");
  EXPECT_FALSE(store.SetValue(u"Nobody", "PaperSize", u"A5"));

  // The form type is not passed to SetPaperSizeValue(); it is taken from the printer's current
  // values, while the form name repeats the paper size given.
  world_.values["SelectedFormType"] = "Preset";
  ASSERT_TRUE(store.SetPaperSizeValue(u"Mine", "PaperSize", u"A4"));  // stored even at the default
  EXPECT_EQ(Stored(u"Mine", u"PaperSize"), u"A4");
  EXPECT_EQ(Stored(u"Mine", u"SelectedFormName"), u"A4");
  EXPECT_EQ(Stored(u"Mine", u"SelectedFormType"), u"Preset");
  EXPECT_FALSE(store.SetPaperSizeValue(u"Duplex A5", "PaperSize", u"A3"));

  ASSERT_TRUE(store.SetValue(u"Mine", "Duplex", u"LongEdge"));
  ASSERT_TRUE(store.ClearValues(u"Mine"));
  // Clearing removes "PaperSize" and "Duplex" but keeps the place, the comment and the two
  // selected-form values.
  EXPECT_EQ(Values(u"Mine"), (std::map<std::u16string, std::u16string>{{u"Order", u"3"},
                                                                       {u"Comment", u"c"},
                                                                       {u"SelectedFormName", u"A4"},
                                                                       {u"SelectedFormType", u"Preset"}}));
  EXPECT_FALSE(store.ClearValues(u"Standard"));
}

TEST_F(StoreTest, FavoriteValuesComeFromTheRegistryOrTheDescription) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine", {{"PaperSize", u"A3"}});
  std::u16string value;
  bool usedDefault = false;
  EXPECT_TRUE(store.GetFavoriteValue(u"Mine", "PaperSize", value, usedDefault));
  EXPECT_EQ(value, u"A3");
  EXPECT_FALSE(usedDefault);
  // False does not mean the value is unusable: the favourite has none of its own, and the
  // description's default is handed back with the flag set.
  EXPECT_FALSE(store.GetFavoriteValue(u"Mine", "Duplex", value, usedDefault));
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(value, u"None");  // the "DefaultOption"
  // A default favourite answers from its entry of the list.
  EXPECT_TRUE(store.GetFavoriteValue(u"Duplex A5", "Duplex", value, usedDefault));
  EXPECT_EQ(value, u"LongEdge");
  EXPECT_FALSE(store.GetFavoriteValue(u"Standard", "Duplex", value, usedDefault));
  EXPECT_FALSE(store.GetFavoriteValue(u"Nobody", "Duplex", value, usedDefault));

  FeatureList stored;
  ASSERT_TRUE(store.GetStoredFeatures(u"Duplex A5", stored));
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), (std::set<std::string>{"PaperSize", "Duplex"}));
  // The list still holds two names from the call before. Finding one name afterwards shows that
  // GetStoredFeatures() replaces the contents and does not append.
  ASSERT_TRUE(store.GetStoredFeatures(u"Mine", stored));
  EXPECT_EQ(stored, (FeatureList{"PaperSize"}));  // "Order" and "Comment" are no settings

  std::u16string comment;
  ASSERT_TRUE(store.GetComment(u"Duplex A5", comment));
  EXPECT_EQ(comment, u"Both sides of A5");
  // The comment of a default favourite comes from the description, so the user cannot change it.
  EXPECT_FALSE(store.SetComment(u"Duplex A5", u"x"));
  ASSERT_TRUE(store.GetComment(u"Mine", comment));
  EXPECT_EQ(comment, u"c");
  std::string key;
  ASSERT_TRUE(store.GetDefaultEntryKey(u"Last used", key));
  EXPECT_EQ(key, "Previous");
}

TEST_F(StoreTest, SecretsAreStoredOnlySealed) {
  CUICmd_Favorite store(&world_.data);
  SaveUserFavorite(store, u"Mine");
  ASSERT_TRUE(store.SetValue(u"Mine", "UserPassword", u"s3cr3"));
  const std::u16string raw = Stored(u"Mine", u"UserPassword");
  // rfind() with position 0 can match only at the start of the text, which makes this a prefix
  // test.
  EXPECT_EQ(raw.rfind(u"QvP1:", 0), 0u);
  EXPECT_EQ(raw.find(u"s3cr3"), std::u16string::npos);
  std::u16string value;
  bool usedDefault = true;
  ASSERT_TRUE(store.GetFavoriteValue(u"Mine", "UserPassword", value, usedDefault));
  EXPECT_EQ(value, u"s3cr3");
  // A sealed value moved to another feature does not open.
  ASSERT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"Mine")).SetString(u"Copies", raw));
  // A sealed text that does not open counts as no value: the caller gets the default "1" of
  // "Copies", not the sealed text.
  EXPECT_FALSE(store.GetFavoriteValue(u"Mine", "Copies", value, usedDefault));
  EXPECT_EQ(value, u"1");
}

TEST_F(StoreTest, TheFeatureListKeepsOnlyStoredDocumentSettings) {
  world_.values["PDLKind"] = "KTW";
  CUICmd_Favorite store(&world_.data);
  FeatureList list = store.GetFeatureList();
  // The order of the feature list is not part of what is checked, so it is sorted before the
  // comparison.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (FeatureList{"Copies", "Duplex", "HFDatePosition", "HFDateToPrint", "PaperSize", "UserPassword",
                               "WarningDisplaying"}));
  EXPECT_TRUE(IsFavoriteStorableFeature("PaperSize"));
  for (const char* f : {"DocProp", "DeviceCollate", "PrintPositionBitmap", "PJLOutputBin",
                        "OpenAdvancedPaperSelection", "PageLayout_Poster"})
    EXPECT_FALSE(IsFavoriteStorableFeature(f)) << f;
}

// Answers for a favourite from a plain map, so the header-and-footer check can run without
// anything stored in the registry.
class FromMap : public IFavoriteInterfaceForCstMsg {
 public:
  explicit FromMap(std::map<std::string, std::u16string> v) : values(std::move(v)) {}
  bool GetValue(const std::string& f, std::u16string& out) override {
    auto it = values.find(f);
    // A miss has to empty the output as well, as the interface demands; otherwise the caller would
    // keep the value of an earlier question.
    out = it == values.end() ? u"" : it->second;
    return it != values.end();
  }
  std::map<std::string, std::u16string> values;
};

TEST_F(StoreTest, HeaderAndFooterStayAsTheyAreWhenTheUserMayChangeThem) {
  CUICmd_Favorite store(&world_.data);
  world_.wide["HFDateToPrint"] = u"Off";
  world_.wide["HFDatePosition"] = u"TopLeft";
  FromMap favorite({{"HFDateToPrint", u"On"}});
  CFinalSolutionsInfo solutions;
  FeatureList changed;
  bool flag = false;
  store.AddHeaderFooterSolutions(favorite, solutions, changed, flag);
  // The same solutions and change list go into the next call, so anything added while the option
  // is off would show up in the comparisons there.
  EXPECT_FALSE(flag);  // not switched on: nothing
  world_.values["IsEnableChangeHF"] = "True";
  store.AddHeaderFooterSolutions(favorite, solutions, changed, flag);
  EXPECT_TRUE(flag);
  // The favourite asks for "On" against the current "Off" and has no position of its own, so the
  // position is answered with an empty value. Only the switch, which the favourite does hold, is
  // listed as changed.
  EXPECT_EQ(solutions.GetSolutions(), (CstEntryList{{"HFDatePosition", "", 0}}));
  EXPECT_EQ(changed, (FeatureList{"HFDateToPrint"}));
  // The same switch with another position keeps the current position.
  FromMap same({{"HFDateToPrint", u"Off"}, {"HFDatePosition", u"BottomRight"}});
  CFinalSolutionsInfo more;
  changed.clear();
  store.AddHeaderFooterSolutions(same, more, changed, flag);
  EXPECT_EQ(more.GetSolutions(), (CstEntryList{{"HFDatePosition", "TopLeft", 0}}));
  // The switch is listed although "Off" equals the current value: the list names the features the
  // favourite holds a value for, not those that differ.
  EXPECT_EQ(changed, (FeatureList{"HFDateToPrint", "HFDatePosition"}));

  // "HFFont" goes too, although the date settings are the only header-and-footer ones used above;
  // the remaining feature stays in the list.
  FeatureList list = {"PaperSize", "HFDateToPrint", "HFFont"};
  store.RemoveHeaderFooterFeatures(list);
  EXPECT_EQ(list, (FeatureList{"PaperSize"}));
}

}  // namespace
}  // namespace Qvpf
