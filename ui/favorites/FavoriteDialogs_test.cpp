// The favourite dialogs' OK: the name rules, the count limit, the
// confirmations, and what reaches the store (nothing on a refusal).
#include "FavoriteDialogs.h"

#include <gtest/gtest.h>

#include "FavoriteCache.h"
#include "FavoriteTestSupport.h"
#include "NamedDialogs.h"
#include "model/MockDeviceModelMgr.h"
#include "paper/PaperInfo.h"
#include "stand/comdlg.h"
#include "stand/machine.h"
#include "stand/script.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// Common ground for the dialog tests: message texts load as "#" plus their string id, so a test
// tells one refusal from another by its caption. The feature table sets the name lengths and the
// count limit the dialogs read.
class DialogTest : public FavoriteTest {
 protected:
  void SetUp() override {
    FavoriteTest::SetUp();
    // Answering each id with its own number keeps the tests free of translated text: string 4016
    // loads as "#4016".
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"#" + Utf8ToWide(std::to_string(id));
          return true;
        });
    Feature name;
    // Names may be 1 to 10 characters long, so "01234567890" with its 11 is one too many.
    name.attributes = {{"*MinLength:", {"1"}}, {"*MaxLength:", {"10"}}, {"*OEMDataType:", {"TEMPORARY"}}};
    world_.features["SettingName"] = name;
    world_.features["FavoriteNameSelect"] = name;
    Feature select;
    select.attributes["*OEMDataType:"] = {"TEMPORARY"};
    // The new-name item takes no place of its own: 3 options less 1 leave a limit of 2.
    select.options = {{"S1", u"", {}}, {"S2", u"", {}}, {"New", u"", {}}};  // two stored favourites at most
    world_.features["SettingNameSelect"] = select;
    // Empties the record, so that boxes shown before the test began do not turn up in its first
    // Captions().
    Stand::TakeMessageBoxes();
  }
  // The captions of the message boxes shown since the last call.
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> c;
    // Taking the boxes also clears them. Call this once per step and compare the result; a second
    // call sees only what came later.
    for (const auto& b : Stand::TakeMessageBoxes()) c.push_back(b.caption);
    return c;
  }
  CMsgInfo Ok() { return CMsgInfo(WM_COMMAND, IDOK, 0, nullptr); }
  // Makes `name` count as stored by writing a single value below its subkey, without going through
  // a dialog. The ASSERT leaves only this helper on failure, so the calling test runs on.
  void AddStored(const std::u16string& name) {
    std::u16string subkey;
    MakeFavoriteSubKeyName(subkey, name);
    ASSERT_TRUE(SetPrinterUserString(printer_, subkey, u"Order", u"0"));
  }

  TestHost host_;
};

// The host prints each case's outcome through three signs that must agree: OnOK's result (0 keeps
// the dialog open), the captions shown, and whether StoreSettings was reached.
TEST_F(DialogTest, PostScriptSaveRefusesAndConfirms) {
  struct Case {
    const char* what;
    std::u16string name;
    int answer;  // of the confirmation, 0 when none comes
    std::vector<std::u16string> captions;
    bool stored;
  };
  // Has to be there before the loop: it is what turns the two "Kept" cases into an overwrite that
  // asks first (#4020).
  AddStored(u"Kept");
  const std::vector<Case> cases = {
      {"empty", u"", 0, {u"#4016"}, false},
      {"blanks only", u"   ", 0, {u"#4016"}, false},
      {"too long", u"01234567890", 0, {u"#4016"}, false},
      {"stored, cancelled", u"Kept", IDCANCEL, {u"#4020"}, false},
      {"stored, confirmed", u"Kept", IDOK, {u"#4020"}, true},
      {"new", u"Fresh", 0, {}, true},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so nothing is carried over from the last one. The name is set
    // after construction, which means OnOK has to read it when OK is pressed.
    CDlgSaveSetting dialog(&host_, &world_.data, "DLG_D018_SaveSetting", true);
    ASSERT_NE(dialog.GetDialogInfo(), nullptr);
    world_.wide["SettingName"] = c.name;
    // Refusals need an answer too, if only to close the box; where the table says 0, IDOK serves.
    Stand::ScriptMessageBoxAnswer(c.answer ? c.answer : IDOK);
    // Must be set before OnOK. With Times(0) a refusal that still writes fails the test. The
    // verify-and-clear ending each pass gives the next case a fresh count and leaves the ON_CALL
    // defaults in place.
    EXPECT_CALL(world_.data, StoreSettings(printer_, 5)).Times(c.stored ? 1 : 0);
    CMsgInfo ok = Ok();
    EXPECT_EQ(dialog.OnOK(ok), c.stored ? 1 : 0) << c.what;
    EXPECT_EQ(Captions(), c.captions) << c.what;
    ::testing::Mock::VerifyAndClearExpectations(&world_.data);
  }
  // At the limit a new name is refused; overwriting is still allowed.
  AddStored(u"Second");
  // "Kept" and "Second" fill the two places. "Third" has 5 characters and is not stored, so
  // neither the name rules nor the overwrite question applies and only the count can refuse it.
  CDlgSaveSetting dialog(&host_, &world_.data, "DLG_D018_SaveSetting", true);
  world_.wide["SettingName"] = u"Third";
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_CALL(world_.data, StoreSettings(_, _)).Times(0);
  CMsgInfo ok = Ok();
  EXPECT_EQ(dialog.OnOK(ok), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4018"}));
  ::testing::Mock::VerifyAndClearExpectations(&world_.data);
  // The same dialog goes on after its refusal, as it would for a user who corrects the name.
  // Overwriting needs no further place, so the limit does not stop it.
  world_.wide["SettingName"] = u"Second";
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_CALL(world_.data, StoreSettings(printer_, 5)).WillOnce(Return(S_OK));
  EXPECT_EQ(dialog.OnOK(ok), 1);
}

// The answer to the message decides only whether the corrected settings are stored. With IDOK or
// IDCANCEL alike the settings are loaded, the correction stays in the live values and the dialog
// closes.
TEST_F(DialogTest, PostScriptLoadStoresTheCorrectedSettingsWhenConfirmed) {
  // Stands in for the rules: whatever was loaded, "Duplex" is to become "None". Calls with other
  // group or event strings do not match and keep their earlier default.
  ON_CALL(world_.data, EvaluateSettingChange(_, _, "DocProp", "OPEN", _))
      .WillByDefault([](const void*, DWORD, const std::string&, const std::string&, CFinalSolutionsInfo& out) {
        out.AddSolution("Duplex", "None");
        return true;
      });
  world_.features["Duplex"].displayName = u"Two-Sided";
  world_.wide["SettingName"] = u"Loaded";
  for (int answer : {IDOK, IDCANCEL}) {
    CDlgLoadSetting dialog(&host_, &world_.data, "DLG_D019_LoadSetting", true);
    // The dialog already exists here, so both loads belong to OnOK, and cancelling skips neither.
    EXPECT_CALL(world_.data, LoadSettings(printer_, 5, true)).Times(2);
    EXPECT_CALL(world_.data, StoreSettings(printer_, 5)).Times(answer == IDOK ? 1 : 0);
    // Put back on each pass: the first leaves "None" behind, and without this the second would
    // find the expected value even if no correction were made.
    world_.values["Duplex"] = "LongEdge";
    Stand::ScriptMessageBoxAnswer(answer);
    CMsgInfo ok = Ok();
    EXPECT_EQ(dialog.OnOK(ok), 1);
    EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4139"}));
    EXPECT_EQ(world_.values["Duplex"], "None");
    EXPECT_EQ(world_.wide["SettingName"], u"Loaded");
    ::testing::Mock::VerifyAndClearExpectations(&world_.data);
  }
}

// Unlike the PostScript save, a name already in use is refused here outright instead of being
// offered for overwriting: "Mine" gives 0 although the box is answered with IDOK.
TEST_F(DialogTest, HostBasedSaveChecksTheNameAndStoresOnlyChangedSettings) {
  {
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u"Mine");
  }
  struct Case {
    const char* what;
    std::u16string name;
    std::vector<std::u16string> captions;
  };
  // A default's name gets the same message as a malformed one (#4016); a user favourite's name has
  // its own (#4099).
  for (const Case& c : {Case{"user favourite", u"Mine", {u"#4099"}}, Case{"default", u"Duplex A5", {u"#4016"}},
                        Case{"blanks", u"  ", {u"#4016"}}}) {
    CDlgFavoriteSaveSetting dialog(&host_, &world_.data, "DLG_D058_SaveSetting", true);
    world_.wide["FavoriteNameSelect"] = c.name;
    Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo ok = Ok();
    EXPECT_EQ(dialog.OnOK(ok), 0) << c.what;
    EXPECT_EQ(Captions(), c.captions) << c.what;
  }
  // The three favourites a fresh store lists plus "Mine"; the refused names have left no key
  // behind.
  EXPECT_EQ(SubKeys().size(), 4u);

  world_.wide["FavoriteNameSelect"] = u"Duplex";
  world_.wide["FavoriteCommentSave"] = u"long edge";
  world_.wide["Duplex"] = u"LongEdge";  // PaperSize stays at its default A4
  CDlgFavoriteSaveSetting dialog(&host_, &world_.data, "DLG_D058_SaveSetting", true);
  CMsgInfo ok = Ok();
  EXPECT_EQ(dialog.OnOK(ok), 1);
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(world_.wide["FavoriteCurrentSelName"], u"Duplex");
  // The whole map is compared, so a "PaperSize" value written at its default would fail here.
  // "Order" is 4 because the four favourites before it hold 0 to 3.
  EXPECT_EQ(Values(u"Duplex"), (std::map<std::u16string, std::u16string>{
                                   {u"Order", u"4"}, {u"Comment", u"long edge"}, {u"Duplex", u"LongEdge"}}));

  // At the capacity of "SelectFavoriteName" (6) a new name is refused.
  {
    CUICmd_Favorite store(&world_.data);
    // "Mine" and "Duplex" are two user favourites already; these four bring them to six.
    for (const char16_t* n : {u"U3", u"U4", u"U5", u"U6"}) SaveUserFavorite(store, n);
  }
  world_.wide["FavoriteNameSelect"] = u"Seventh";
  Stand::ScriptMessageBoxAnswer(IDOK);
  // The dialog was built before U3 to U6 were stored, so this refusal shows that the limit is
  // checked against the store at OK and not against a count taken earlier.
  CMsgInfo again = Ok();
  EXPECT_EQ(dialog.OnOK(again), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4018"}));
  EXPECT_FALSE(CCurrentUserRegAccess(SubKeyOf(u"Seventh")).KeyExists());
}

// Renaming changes only the cache until OK. The test makes the store refuse the new name, checks
// that the old key survived, then retries with a free name.
TEST_F(DialogTest, EditDialogWritesOnOkAndStaysOpenWhenTheStoreRefuses) {
  {
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u"A");
  }
  CDlgEditSetting dialog(&host_, &world_.data, "DLG_D048_EditSetting", true);
  // static_cast checks nothing at run time; it holds only as long as the edit dialog's information
  // is a CFavoriteDataCache.
  auto* cache = static_cast<CFavoriteDataCache*>(dialog.GetDialogInfo());
  ASSERT_NE(cache, nullptr);
  // Entries 0 to 2 are the ones a fresh cache lists, so 3 is the first user favourite, "A".
  cache->SetCurrent(3);
  cache->Selected()->currentName = u"B";
  {
    // Added through a second store object after the dialog loaded its entries, so the clash comes
    // to light only when OK writes.
    CUICmd_Favorite other(&world_.data);
    ASSERT_TRUE(other.AddFavorite(u"B"));
  }
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok = Ok();
  EXPECT_EQ(dialog.OnOK(ok), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#20612"}));
  EXPECT_TRUE(CCurrentUserRegAccess(SubKeyOf(u"A")).KeyExists());
  // The failed OK left the entry selected and editable, so a new name and the same command are
  // enough to try again.
  cache->Selected()->currentName = u"C";
  EXPECT_EQ(dialog.OnOK(ok), 1);
  // A rename moves the favourite: the old key goes and its comment turns up under the new name.
  EXPECT_FALSE(CCurrentUserRegAccess(SubKeyOf(u"A")).KeyExists());
  EXPECT_EQ(Stored(u"C", u"Comment"), u"c");
}

}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
namespace Dialogs = Stand::CommonDialogs;

// The characters a name may hold come from the name feature's code lists.
TEST_F(DialogTest, NamesPassTheModelsCharacterLists) {
  ::testing::NiceMock<MockDeviceModelMgr> model;
  // The typed matchers pick the overload that fills a vector; the mocked method has others, and
  // plain wildcards would be ambiguous.
  ON_CALL(model, GetFeatureAttribute(::testing::A<const std::string&>(), ::testing::A<const std::string&>(),
                                     ::testing::A<std::vector<std::string>&>()))
      .WillByDefault([](const std::string& feature, const std::string& keyword, std::vector<std::string>& values) {
        if (feature != "FavoriteNameSelect") return E_FAIL;
        if (keyword == "*MinMaxSb:") values = {"20,7E"};
        else if (keyword == "*InhibitCharsSb:") values = {"3F"};  // "?"
        else return E_FAIL;
        return S_OK;
      });
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&model));
  struct Case {
    const char16_t* name;
    bool passes;
  } cases[] = {{u"Plain", true}, {u"Why?", false}, {u"Tab\tx", false}, {u"caf\u00e9", false}, {u"   ", false}};
  for (const Case& c : cases) {
    const std::u16string name = c.name;
    // Three blanks satisfy both the character range and the length of 1 to 10; it is the last
    // argument, `rejectBlank`, that turns them down.
    EXPECT_EQ(PassesFavoriteNameRules(&world_.data, "FavoriteNameSelect", name, 1, 10, true), c.passes)
        << WideToUtf8(name);
  }
  // Another feature's lists do not apply.
  EXPECT_TRUE(PassesFavoriteNameRules(&world_.data, "SettingName", u"Why?", 1, 10, true));
  CUICmd_Favorite store(&world_.data);
  Stand::ScriptMessageBoxAnswer(IDOK);
  // The save check applies the same lists, and a forbidden character ends in the general name
  // message.
  EXPECT_FALSE(CheckFavoriteSaveName(&world_.data, store, u"Why?", u"lib", nullptr));
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4016"}));
}

// Adds what the file dialogs need: their texts, the two folder names and three sample files, one
// of another model, one importable and one whose name is already taken.
class ImportTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The filter pattern replaces %s, so the dialog should show "Favourites (*.zqr)".
    world_.features["FavoriteFileType"].displayName = u"Favourites (%s)";
    world_.features["FavoriteFileFilter"].displayName = u"*.zqr";
    world_.features["FavoriteFileReadTitle"].displayName = u"Import";
    world_.features["FavoriteFileSaveTitle"].displayName = u"Export";
    world_.strings[kSharedFolderString] = u"QV Sample";
    world_.strings[kFavoritesFolderString] = u"Favorites";
    CreateDirectoryW(u"C:\\fav", nullptr);
    // Written through the stand's path, but chosen in the tests as C:\fav\other.zqr; both name the
    // same file.
    Stand::WriteFile(Stand::MachinePath("drive_c/fav/other.zqr"),
                     "[Header]\r\nModel Name=Another Driver\r\nSel Name=X\r\n[Sel Comment]\r\nString1=\r\n");
    Stand::WriteFile(Stand::MachinePath("drive_c/fav/good.zqr"),
                     "[Header]\r\nModel Name=QV Favorite Driver\r\nSel Name=Imported\r\n[Sel Comment]\r\nString1=hi\r\n"
                     "[PaperSize]\r\nKeyword=A3\r\n");
    Stand::WriteFile(Stand::MachinePath("drive_c/fav/clash.zqr"),
                     "[Header]\r\nModel Name=QV Favorite Driver\r\nSel Name=Standard\r\n[Sel Comment]\r\nString1=\r\n");
  }
};

// One cache serves all three imports, so the counts build on each other: 3 after the cancel, 4
// after the good file, 5 after the clash.
TEST_F(ImportTest, CancelAnotherModelAndAClash) {
  CFavoriteDataCache cache(&world_.data);
  Dialogs::Script({Dialogs::CancelAnswer()});
  EXPECT_EQ(ImportFavorite(cache, nullptr), ImportResult::Cancelled);
  EXPECT_EQ(cache.Entries().size(), 3u);
  auto records = Dialogs::TakeFileDialogs();
  ASSERT_EQ(records.size(), 1u);
  // Masked, so these bits must be set while further flags are free to change.
  EXPECT_EQ(records[0].ofn.Flags & 0x1804u, 0x1804u);
  EXPECT_EQ(records[0].filter, u"Favourites (*.zqr)|*.zqr");
  EXPECT_EQ(records[0].title, u"Import");
  // Below the user's own documents folder, made when missing.
  const std::u16string folder = GetMyDocumentsFolder() + u"\\QV Sample\\Favorites";
  EXPECT_EQ(records[0].initialDir, folder);
  EXPECT_TRUE(PathIsDirectoryW(folder.c_str()));

  // Another model: message 10 and the dialog again.
  Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\other.zqr"), Dialogs::FileAnswer(u"C:\\fav\\good.zqr")});
  Stand::ScriptMessageBoxAnswer(IDOK);
  // One call uses up both scripted files: the refusal leads back to the dialog and does not end
  // the import.
  EXPECT_EQ(ImportFavorite(cache, nullptr), ImportResult::Added);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4093"}));
  ASSERT_EQ(cache.Entries().size(), 4u);
  EXPECT_EQ(cache.Entries()[3]->currentName, u"Imported");
  EXPECT_EQ(cache.Entries()[3]->comment, u"hi");
  // A plain import leaves the selection where it was; only the clash below moves it to the new
  // entry, the last of five at index 4.
  EXPECT_EQ(cache.Current(), 0u);

  // A clash: added at the end and selected, message 57.
  Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\clash.zqr")});
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(ImportFavorite(cache, nullptr), ImportResult::AddedWithClash);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4099"}));
  EXPECT_EQ(cache.Entries().size(), 5u);
  EXPECT_EQ(cache.Current(), 4u);
  EXPECT_EQ(cache.GetFeatureAction("FavoriteNameEdit"), 8);  // still the default's name
}

// A customised driver that fixes "Duplex" at "None": a file asking for
// another duplex keeps its values and message 112 says why; the live
// settings are untouched either way.
TEST_F(ImportTest, AValueTheCustomisationForbidsIsShownAndKeptAsInTheFile) {
  ::testing::NiceMock<MockDeviceModelMgr> model;
  ON_CALL(model, IsCustomizedDriver()).WillByDefault(Return(true));
  ON_CALL(model, GetGlobalAttribute(::testing::A<const std::string&>(), ::testing::A<std::string&>()))
      .WillByDefault([](const std::string& keyword, std::string& value) {
        if (keyword != "*CustomizedDriver:") return E_FAIL;
        value = "True";
        return S_OK;
      });
  ON_CALL(model, GetFeatureAttribute(::testing::A<const std::string&>(), ::testing::A<const std::string&>(),
                                     ::testing::A<std::vector<std::string>&>()))
      .WillByDefault([](const std::string& feature, const std::string& keyword, std::vector<std::string>& values) {
        // Only "Duplex" is locked. The failure for other features leaves "PaperSize" free, so A3
        // passes in both files.
        if (feature != "Duplex") return E_FAIL;
        if (keyword == "*CustomizeFlag:") values = {"NotChange"};
        else if (keyword == "DefaultOption") values = {"None"};
        else return E_FAIL;
        return S_OK;
      });
  ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&model));
  // The same id as CustomizeID in both files, which leaves the locked value as the only difference
  // that matters.
  world_.globals["*PDCTID:"] = "C42";
  Stand::WriteFile(Stand::MachinePath("drive_c/fav/locked.zqr"),
                   "[Header]\r\nModel Name=QV Favorite Driver\r\nCustomizeID=C42\r\nSel Name=Locked\r\n"
                   "[Sel Comment]\r\nString1=\r\n[PaperSize]\r\nKeyword=A3\r\n[Duplex]\r\nKeyword=LongEdge\r\n");
  Stand::WriteFile(Stand::MachinePath("drive_c/fav/free.zqr"),
                   "[Header]\r\nModel Name=QV Favorite Driver\r\nCustomizeID=C42\r\nSel Name=Free\r\n"
                   "[Sel Comment]\r\nString1=\r\n[PaperSize]\r\nKeyword=A3\r\n");
  CFavoriteDataCache cache(&world_.data);
  const size_t before = cache.Entries().size();
  // A full copy, so that a change to any live wide value during the import shows in the
  // comparison.
  const auto live = world_.wide;

  Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\locked.zqr")});
  Stand::ScriptMessageBoxAnswer(IDOK);
  // The message is only a notice: the result is still Added, and the entry keeps LongEdge rather
  // than the fixed "None".
  EXPECT_EQ(ImportFavorite(cache, nullptr), ImportResult::Added);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4166"}));
  ASSERT_EQ(cache.Entries().size(), before + 1);
  EXPECT_EQ(cache.Entries().back()->settings,
            (std::map<std::string, std::u16string>{{"Duplex", u"LongEdge"}, {"PaperSize", u"A3"}}));
  EXPECT_EQ(world_.wide, live);

  // Nothing forbidden: no message.
  Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\free.zqr")});
  EXPECT_EQ(ImportFavorite(cache, nullptr), ImportResult::Added);
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(cache.Entries().back()->settings, (std::map<std::string, std::u16string>{{"PaperSize", u"A3"}}));
  EXPECT_EQ(world_.wide, live);
}

// The proposed file name is cleaned, the favourite's name inside the file is not: " My:fav* "
// becomes "Myfav" for the dialog but is written with its blanks and signs.
TEST_F(ImportTest, ExportProposesACleanFileName) {
  {
    CUICmd_Favorite store(&world_.data);
    SaveUserFavorite(store, u" My:fav* ", {{"PaperSize", u"A3"}}, u"x");
  }
  CFavoriteDataCache cache(&world_.data);
  cache.SetCurrent(3);
  world_.wide["FavoriteNameEdit"] = u" My:fav* ";
  Dialogs::Script({Dialogs::FileAnswer(u"C:\\fav\\out.zqr")});
  ASSERT_TRUE(ExportFavorite(cache, nullptr));
  auto records = Dialogs::TakeFileDialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].save);
  EXPECT_EQ(records[0].file, u"Myfav");
  EXPECT_EQ(records[0].defExt, u"zqr");
  EXPECT_EQ(records[0].initialDir, GetMyDocumentsFolder() + u"\\QV Sample\\Favorites");
  const std::string raw = Stand::ReadFile(Stand::MachinePath("drive_c/fav/out.zqr"));
  // The byte order mark of little-endian UTF-16. An ASSERT, since the decoding below relies on it.
  ASSERT_EQ(raw.substr(0, 2), "\xFF\xFE");
  std::u16string text;
  // Starts behind the mark and joins two bytes at a time, low byte first: 53 00 gives "S". The
  // uint8_t casts keep bytes from 80 up from being sign-extended into the high half.
  for (size_t i = 2; i + 1 < raw.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8);
  EXPECT_NE(text.find(u"Sel Name= My:fav* \r\n"), std::u16string::npos) << WideToUtf8(text);
  EXPECT_NE(text.find(u"[PaperSize]\r\nKeyword=A3\r\n"), std::u16string::npos);
  Dialogs::Script({Dialogs::CancelAnswer()});
  EXPECT_FALSE(ExportFavorite(cache, nullptr));
}

}  // namespace
}  // namespace Qvpf
