// The edit-watermark dialog's OK and its own controls, over settings held in
// maps and a real user store: refusals with their messages, what a type
// clears, the choosers' structures as the scripted common dialogs received
// them, the name box's blank rule and the position buttons.
#include <gtest/gtest.h>

#include <cstring>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "WmEditControls.h"
#include "WmEditTestSupport.h"
#include "stand/comdlg.h"
#include "stand/files.h"
#include "stand/script.h"
#include "storage/CurrentUserRegAccess.h"

namespace Qvpf {
namespace {

using namespace Qvpf::WmTesting;
using ::testing::Return;

// Runs the real dialog and control classes against settings kept in model_, with scripted message
// boxes and common dialogs. One visible window serves each dialog a test opens, so a test can open
// several in turn.
class WmEditDialogTest : public WatermarkEditTest {
 protected:
  void SetUp() override {
    WatermarkEditTest::SetUp();
    using S = const std::string&;
    // Each string comes back as "#" and its id, so a caption shows which string was asked for. Id
    // 4019 also carries the placeholder %2, which lets a test see the number inserted into the
    // full-list message.
    ON_CALL(data_, LoadStringFromDlls(_, _, _)).WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
      out = u"#" + Utf8ToWide(std::to_string(id)) + (id == 4019 ? u" %2" : u"");
      return true;
    });
    ON_CALL(data_, EnumFeatures(_)).WillByDefault([](std::vector<std::string>& out) {
      out = {"wmName", "wmText", "wmPosition", "wmColor"};
      return S_OK;
    });
    ON_CALL(data_, GetLayoutAttribute(_, _)).WillByDefault([](S, std::u16string& out) {
      out = u"QVSRES.DLL";
      return true;
    });
    // Resolves a control name to its dialog item id through items_. A name that is not in the
    // table yields id 0 and false, which stands for a control without a resource.
    ON_CALL(data_, GetResource(_, _, _, _))
        .WillByDefault([this](S e, S attr, std::u16string& libs, LONG& id) {
          libs = u"QVSRES.DLL";
          auto it = items_.find(e);
          id = attr == "Resource" && it != items_.end() ? it->second.first : 0;
          return id != 0;
        });
    ON_CALL(data_, GetFeature(_, _)).WillByDefault([this](S e, std::string& f) {
      auto it = items_.find(e);
      f = it == items_.end() ? std::string() : it->second.second;
      return !f.empty();
    });
    // Writes straight to the model and logs the write, so the dialog's change of "Watermark" to
    // "None" can be read back like any other setting.
    ON_CALL(data_, ChangeSettingWnd(_, _, _, _)).WillByDefault([this](S f, S o, ICstHandler*, HWND) {
      model_.narrow[f] = o;
      model_.writes.push_back(f + "=" + o);
      return true;
    });
    ON_CALL(data_, GetDeviceModelMgr()).WillByDefault(Return(&manager_));
    model_.options["wmName"] = {};
    // These limits feed the range check of the name box and the size range of the font chooser;
    // tests overwrite single entries to reach the refusing branches.
    model_.featureAttrs["wmName/*MaxLength:"] = {"64"};
    model_.featureAttrs["wmName/*MinLength:"] = {"1"};
    model_.featureAttrs["wmLogfont/*MinValue:"] = {"6"};
    model_.featureAttrs["wmLogfont/*MaxValue:"] = {"300"};
    model_.narrow["IsNewWatermark"] = "False";
    // Created visible because Ended judges by visibility.
    window_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
    // The name box and the bitmap button are the two items OnOK moves the focus to, so they must
    // exist as real windows for the focus checks.
    for (int id : {41002, 41011})
      CreateWindowExW(0, id == 41002 ? u"Edit" : u"Button", u"", WS_CHILD | WS_VISIBLE, 10, id == 41002 ? 10 : 40, 120,
                      20, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    // Discards boxes recorded earlier, so a test counts just its own.
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    WatermarkEditTest::TearDown();
  }
  // The dialog object on the test's window, opened for `oldName`.
  std::unique_ptr<CDlgEditWatermark> Dialog(const std::u16string& oldName, const char* isNew = "False") {
    // The settings come first because opening the dialog copies the name into "wmOldName", which
    // OnOK and the Defaults button compare with later. A test that renames changes "wmName" after
    // this call.
    model_.wide["wmName"] = oldName;
    model_.narrow["IsNewWatermark"] = isNew;
    auto dialog = std::make_unique<CDlgEditWatermark>(&host_, &data_, "DLG_D026_EditWatermark", true);
    dialog->AttachWindow(window_);
    // An earlier dialog of the same test may have ended and hidden the window; without this, Ended
    // would report true from the start.
    ShowWindow(window_, SW_SHOW);
    return dialog;
  }
  // Calls OnOK directly and hands back its result: 0 when the dialog refused, nonzero when it
  // ended.
  INT_PTR Ok(CDlgEditWatermark& dialog) {
    CMsgInfo ok(WM_COMMAND, IDOK, 0, window_);
    return dialog.OnOK(ok);
  }
  // EndDialog hides the window and the fixture destroys it later, so visibility is what tells an
  // accepted OK from a refused one.
  bool Ended() { return !IsWindowVisible(window_); }
  // Taking the boxes empties the record, so each call reports what appeared since the last one.
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> c;
    for (const auto& b : Stand::TakeMessageBoxes()) c.push_back(b.caption);
    return c;
  }
  // Reads a stored watermark by selecting it, which overwrites the current settings. The name and
  // position are put back so that a test can go on with the edit it has under way; other settings
  // stay as Select left them.
  LONG StoredPositionIndex(const std::u16string& name) {
    CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
    std::string keep = model_.narrow["wmPosition"];
    std::u16string keepName = model_.wide["wmName"];
    EXPECT_EQ(list.Select(&data_, name), S_OK);
    const std::string position = model_.narrow["wmPosition"];
    model_.narrow["wmPosition"] = keep;
    model_.wide["wmName"] = keepName;
    // The numbers are places in the three-by-three order of positions, from LeftTop at 0 to
    // RightBottom at 8. Anything else counts as the centre, 4.
    return position == "LeftTop" ? 0 : position == "RightBottom" ? 8 : 4;
  }
  // Stores users named U0, U1 and so on; 10 of them fill the list to its capacity.
  void FillUserList(unsigned users) {
    CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
    for (unsigned i = 0; i < users; ++i) StoreUser(list, data_, model_, u"U" + Utf8ToWide(std::to_string(i)), "Center");
  }

  FakeManager manager_{model_};
  Qvpf::Testing::TestHost host_;
  HWND window_ = nullptr;
  std::map<std::string, std::pair<LONG, std::string>> items_ = {
      {"EDT_D026_wmName", {41002, "wmName"}}, {"BTN_D026_wmOpenSelectBitmap", {41011, "OpenSelectBitmap"}}};
};

TEST_F(WmEditDialogTest, APredefinedNameIsRefusedAndDefaultsBringItsSettingsBack) {
  auto dialog = Dialog(u"Draft");
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(Ok(*dialog), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4071"}));
  EXPECT_FALSE(Ended());
  std::vector<std::u16string> subs;
  // Looks in the registry itself rather than in the list, to show that the refusal came before
  // anything was written.
  CCurrentUserRegAccess(CWaterMarkUserDef::GetInstance(&data_).GetKeyPath()).EnumSubKeys(subs);
  EXPECT_TRUE(subs.empty());
  // Typed over with another predefined name: the same refusal.
  model_.wide["wmName"] = u"Copy";
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(Ok(*dialog), 0);
  EXPECT_EQ(Captions().size(), 1u);

  // Defaults: the predefined watermark's own settings, under the typed name.
  model_.wide["wmName"] = u"Typed";
  model_.wide["wmText"] = u"changed";
  model_.narrow["wmPosition"] = "LeftTop";
  model_.narrow["PaperSize"] = "A4";
  CButton_DefaultWatermark defaults(&host_, &data_, window_, "BTN_D026_Defaults", "DLG_D026_EditWatermark");
  // "wmOldName" is still "Draft" and the watermark is not new, so OnDefault selects Draft again:
  // text and position return while the typed name stays.
  defaults.OnDefault();
  EXPECT_EQ(model_.wide["wmName"], u"Typed");
  EXPECT_EQ(model_.wide["wmText"], u"Draft");
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  EXPECT_EQ(model_.narrow["wmPreviewPaperSize"], "A4");
  // A new watermark's Defaults: the default text, which is the name too.
  auto fresh = Dialog(u"Draft", "True");
  model_.wide["wmName"] = u"Typed";
  // The same button object now takes the other branch, because it reads "IsNewWatermark" at each
  // press. Being opened on the predefined Draft no longer matters.
  defaults.OnDefault();
  EXPECT_EQ(model_.wide["wmName"], u"#21091");
  EXPECT_EQ(model_.wide["wmText"], u"#21091");
}

TEST_F(WmEditDialogTest, RenamingOntoAnotherUserWatermarkAsksAndOverwritesIt) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  StoreUser(list, data_, model_, u"B", "LeftTop");
  StoreUser(list, data_, model_, u"A", "LeftTop");
  auto dialog = Dialog(u"A");
  model_.wide["wmName"] = u"B";
  model_.narrow["wmPosition"] = "RightBottom";
  // Puts the focus elsewhere first; otherwise the check that declining moves it to the name box
  // would prove nothing.
  SetFocus(GetDlgItem(window_, 41011));
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(Ok(*dialog), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4020"}));
  EXPECT_FALSE(Ended());
  EXPECT_EQ(GetFocus(), GetDlgItem(window_, 41002));
  // Declined, so B still has LeftTop, index 0.
  EXPECT_EQ(StoredPositionIndex(u"B"), 0);

  Stand::ScriptMessageBoxAnswer(IDOK);
  // A value other than "None", so that the reset after saving shows.
  model_.narrow["Watermark"] = "User1";
  EXPECT_NE(Ok(*dialog), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4020"}));
  EXPECT_TRUE(Ended());
  // B now holds the edited RightBottom, index 8, while A is still stored with LeftTop: saving
  // under another name does not remove the watermark that was opened.
  EXPECT_EQ(StoredPositionIndex(u"B"), 8);
  EXPECT_EQ(StoredPositionIndex(u"A"), 0);
  EXPECT_EQ(model_.narrow["Watermark"], "None");
  EXPECT_EQ(model_.narrow["IsOpenWatermarkDialog"], "False");
}

TEST_F(WmEditDialogTest, AFullListStopsNewWatermarksButNotTheEditedOne) {
  FillUserList(10);
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  ASSERT_EQ(list.GetCount(), list.GetCapacity(&data_));
  // Editing U3 in place: stored, no message.
  auto edit = Dialog(u"U3");
  model_.narrow["wmPosition"] = "RightBottom";
  // A full list does not matter here because U3 is already stored, and no overwrite question comes
  // up because the name equals "wmOldName".
  EXPECT_NE(Ok(*edit), 0);
  EXPECT_TRUE(Captions().empty());
  EXPECT_EQ(StoredPositionIndex(u"U3"), 8);
  // Editing U3 into a name not yet stored: full.
  auto renamed = Dialog(u"U3");
  model_.wide["wmName"] = u"Eleventh";
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(Ok(*renamed), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4018"}));
  EXPECT_EQ(GetFocus(), GetDlgItem(window_, 41002));
  // A new watermark, even under a stored name: full.
  auto fresh = Dialog(u"", "True");
  model_.wide["wmName"] = u"U4";
  Stand::ScriptMessageBoxAnswer(IDOK);
  // For a new watermark the capacity check comes before the overwrite question, so the stored name
  // U4 leads to the full message and not to a question.
  EXPECT_EQ(Ok(*fresh), 0);
  // Takes the whole records because the text is needed as well as the caption: the limit 10 has to
  // appear in it.
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"#4018");
  EXPECT_NE(boxes[0].text.find(u"10"), std::u16string::npos);
}

TEST_F(WmEditDialogTest, TheTypeDecidesWhatIsClearedAndABitmapNeedsAFile) {
  struct Case {
    const char* type;
    const char16_t* bitmap;
    const char* pdl;
    const char* optionsAfter;
    const char16_t* textAfter;
    const char16_t* bitmapAfter;
    LONG scaleAfter;
    LONG colourAfter;
  };
  // A time stamp loses text, bitmap and scale; a text watermark loses bitmap and scale; a bitmap
  // keeps its file and scale 50 but loses text and colour. Only the bitmap with PS turns
  // Transparency into Background, which the PS text row and the PCL bitmap row confirm from both
  // sides.
  const Case cases[] = {
      {"TimeStamp", u"C:\\pic.bmp", "PCL", "Transparency", u"#21091", u"", 100, 0x0000FF},
      {"Text", u"C:\\pic.bmp", "PS", "Transparency", u"typed", u"", 100, 0x0000FF},
      {"Bitmap", u"C:\\pic.bmp", "PS", "Background", u"#21091", u"C:\\pic.bmp", 50, 0},
      {"Bitmap", u"C:\\pic.bmp", "PCL", "Transparency", u"#21091", u"C:\\pic.bmp", 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.pdl);
    auto dialog = Dialog(u"", "True");
    model_.wide["wmName"] = u"Mine";
    model_.narrow["wmType"] = c.type;
    model_.wide["wmText"] = u"typed";
    model_.wide["wmBitmap"] = c.bitmap;
    // Neither 50 nor the colour below is a neutral value, so a reset to 100 or 0 cannot be
    // mistaken for a setting left alone.
    model_.ints["wmScale"] = 50;
    model_.ints["wmColor"] = 0x0000FF;
    model_.narrow["PDLKind"] = c.pdl;
    model_.narrow["WatermarkOptions"] = "Transparency";
    EXPECT_NE(Ok(*dialog), 0);
    EXPECT_TRUE(Captions().empty());
    EXPECT_EQ(model_.wide["wmText"], c.textAfter);
    EXPECT_EQ(model_.wide["wmBitmap"], c.bitmapAfter);
    EXPECT_EQ(model_.ints["wmScale"], c.scaleAfter);
    EXPECT_EQ(model_.ints["wmColor"], c.colourAfter);
    EXPECT_EQ(model_.narrow["WatermarkOptions"], c.optionsAfter);
    EXPECT_TRUE(CWaterMarkList::GetInstance(&data_).IsUserDefined(u"Mine"));
    // Each round saves a new watermark under the same name. Left in the list, it would bring up
    // the overwrite question in the next round.
    ASSERT_EQ(CWaterMarkList::GetInstance(&data_).Delete(&data_, u"Mine"), S_OK);
  }
  // A bitmap watermark without its file: message 80, the bitmap button.
  auto dialog = Dialog(u"", "True");
  model_.wide["wmName"] = u"Mine";
  model_.narrow["wmType"] = "Bitmap";
  model_.wide["wmBitmap"] = u"";
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(Ok(*dialog), 0);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4073"}));
  EXPECT_EQ(GetFocus(), GetDlgItem(window_, 41011));
  // The missing file is found before the save, so no watermark of that name exists afterwards.
  EXPECT_FALSE(CWaterMarkList::GetInstance(&data_).IsUserDefined(u"Mine"));
}

TEST_F(WmEditDialogTest, AStoreThatRefusesKeepsTheDialogOpenAndSaysSo) {
  auto dialog = Dialog(u"", "True");
  // A name the user store cannot keep.
  model_.wide["wmName"] = std::u16string(300, u'n');
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(Ok(*dialog), 0);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"#5300");
  EXPECT_FALSE(Ended());
  // The setting turns "False" only after a successful save, so a failed one must leave it
  // otherwise.
  EXPECT_NE(model_.narrow["IsOpenWatermarkDialog"], "False");
}

TEST_F(WmEditDialogTest, ANewWatermarkStartsFromTheDefaultsUnderTheDefaultName) {
  // Differs from the default Center, so the check below shows that the defaults were really
  // selected.
  model_.narrow["wmPosition"] = "LeftTop";
  model_.narrow["PaperSize"] = "A4";
  auto dialog = Dialog(u"Draft", "True");
  // The old name is recorded when the dialog is opened, before OnInitDialog replaces "wmName" with
  // the default name.
  EXPECT_EQ(model_.wide["wmOldName"], u"Draft");
  EXPECT_EQ(model_.narrow["IsOpenWatermarkDialog"], "True");
  CMsgInfo init(WM_INITDIALOG, 0, 0, window_);
  dialog->OnInitDialog(init);
  EXPECT_EQ(model_.wide["wmName"], u"#21089");
  EXPECT_EQ(model_.wide["wmText"], u"#21091");
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  EXPECT_EQ(model_.narrow["wmPreviewPaperSize"], "A4");
}

TEST_F(WmEditDialogTest, NameAndTextRefuseBlanksOnlyAndFollowTheTyping) {
  CEditBox_WmName box(&host_, &data_, window_, "EDT_D026_wmName", kSuffixLabel);
  ASSERT_TRUE(box.Init(nullptr));
  box.RefreshInfo();
  CMsgInfo init(WM_INITDIALOG, 0, 0, window_);
  box.OnInit(init);
  struct Case {
    const char16_t* text;
    bool accepted;
  };
  // Leading blanks are fine as long as something visible follows; a tab counts as blank, and an
  // empty text is refused as well.
  for (const Case& c : {Case{u"   ", false}, Case{u"   x", true}, Case{u"\t", false}, Case{u"", false}}) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(box.IsInRange(c.text), c.accepted);
  }
  // Typing stores at once, so the preview follows.
  HWND edit = GetDlgItem(window_, 41002);
  SetWindowTextW(edit, u"Rev");
  CMsgInfo change(WM_COMMAND, MAKEWPARAM(41002, EN_UPDATE), reinterpret_cast<LPARAM>(edit), window_);
  box.ApplyEditText(change);
  EXPECT_EQ(model_.wide["wmName"], u"Rev");
  EXPECT_TRUE(change.updatePosted);
  CMsgInfo leave(WM_COMMAND, MAKEWPARAM(41002, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit), window_);
  // Leaving with an acceptable text makes "Rev" the last good one, which the refusal further down
  // falls back to.
  box.OnKillFocus(leave);
  EXPECT_TRUE(Captions().empty());
  // Three spaces: stored while typed, refused on leaving with message 96,
  // the last good text back in the box and the setting.
  SetWindowTextW(edit, u"   ");
  box.ApplyEditText(change);
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo leave2(WM_COMMAND, MAKEWPARAM(41002, EN_KILLFOCUS), reinterpret_cast<LPARAM>(edit), window_);
  box.OnKillFocus(leave2);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4095"}));
  WCHAR shown[32] = {};
  GetWindowTextW(edit, shown, 32);
  EXPECT_EQ(std::u16string(shown), u"Rev");
  EXPECT_EQ(model_.wide["wmName"], u"Rev");
  // After the refusal the focus is back in the box.
  EXPECT_EQ(GetFocus(), edit);
}

TEST_F(WmEditDialogTest, TheColourChooserStartsFromTheCurrentColour) {
  model_.ints["wmColor"] = 0x123456;
  CButton_OpenStampColor button(&host_, &data_, window_, "BTN_D026_wmOpenStampColor", "DLG_D026_EditWatermark");
  EXPECT_EQ(button.GetLabelSuffixId(), kSuffixOpens);
  // The answer has to be queued before the click, because the chooser runs inside OnCommand.
  Stand::CommonDialogs::Script({Stand::CommonDialogs::ColourAnswer(RGB(255, 0, 0))});
  CMsgInfo click(WM_COMMAND, 0, 0, window_);
  button.OnCommand(click);
  EXPECT_TRUE(click.updatePosted);
  const auto records = Stand::CommonDialogs::TakeColourDialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].cc.Flags, static_cast<DWORD>(CC_RGBINIT));
  // The record shows the structure as the chooser received it, so this is the starting colour and
  // not the red that was answered.
  EXPECT_EQ(records[0].cc.rgbResult, 0x123456u);
  EXPECT_EQ(records[0].cc.hwndOwner, window_);
  ASSERT_EQ(records[0].custom.size(), 16u);
  EXPECT_EQ(records[0].custom[0], 0x123456u);
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(records[0].custom[i], 0xFFFFFFu);
  EXPECT_EQ(model_.ints["wmColor"], static_cast<LONG>(RGB(255, 0, 0)));
  // Cancelled: the colour stays.
  Stand::CommonDialogs::Script({Stand::CommonDialogs::CancelAnswer()});
  button.OnCommand(click);
  EXPECT_EQ(model_.ints["wmColor"], static_cast<LONG>(RGB(255, 0, 0)));
}

TEST_F(WmEditDialogTest, TheFontChooserWorksInPixelsWithinTheSizeLimits) {
  // Set before the button is built, since its constructor makes the GDIInfo that both size
  // conversions use.
  Stand::Gdi::SetScreenDpi(96);
  std::vector<BYTE> stored(92, 0);
  // lfHeight is the first field of the record, a little-endian LONG, so this byte alone makes it
  // 12 points. At 96 dpi that loads as -16 pixels.
  stored[0] = 12;
  model_.binary["wmLogfont"] = stored;
  model_.ints["wmColor"] = 0x0000FF;
  CButton_OpenStampFont button(&host_, &data_, window_, "BTN_D026_wmOpenStampFont", "DLG_D026_EditWatermark");
  LOGFONTW loaded;
  ASSERT_TRUE(button.LoadLogFont(loaded));
  EXPECT_EQ(loaded.lfHeight, -16);
  LOGFONTW chosen{};
  chosen.lfHeight = -32;
  chosen.lfWeight = 700;
  // Eleven characters and the terminating null.
  std::memcpy(chosen.lfFaceName, u"DejaVu Sans", 12 * sizeof(WCHAR));
  Stand::CommonDialogs::Script({Stand::CommonDialogs::FontAnswer(chosen, 24)});
  EXPECT_TRUE(button.OpenChooser());
  auto records = Stand::CommonDialogs::TakeFontDialogs();
  ASSERT_EQ(records.size(), 1u);
  // The five chooser flags together: 0x1, 0x2, 0x40, 0x2000 and 0x40000.
  EXPECT_EQ(records[0].cf.Flags, 0x42043u);
  EXPECT_EQ(records[0].cf.nSizeMin, 6);
  EXPECT_EQ(records[0].cf.nSizeMax, 300);
  EXPECT_EQ(records[0].cf.rgbColors, 0x0000FFu);
  EXPECT_EQ(records[0].font.lfHeight, -16);
  LOGFONTW back;
  std::memcpy(&back, model_.binary["wmLogfont"].data(), sizeof back);
  // The chosen -32 pixels go back as 32 * 72 / 96 = 24 points, with the sign turned positive.
  EXPECT_EQ(back.lfHeight, 24);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(model_.ints["wmColor"], 0x0000FF);
  // Equal limits: no chooser at all.
  model_.featureAttrs["wmLogfont/*MaxValue:"] = {"6"};
  EXPECT_FALSE(button.OpenChooser());
  // The limits 6 and 6 are refused before the chooser is called, so not even a cancelled dialog is
  // on record.
  EXPECT_TRUE(Stand::CommonDialogs::TakeFontDialogs().empty());
}

TEST_F(WmEditDialogTest, TheBitmapChooserStoresThePathAndTheNextMouseMessageIsDropped) {
  CreateDirectoryW(u"C:\\pics", nullptr);
  Stand::WriteFile(Stand::MachinePath("drive_c/pics/logo.bmp"), "BM");
  CButton_OpenSelectBitmap button(&host_, &data_, window_, "BTN_D026_wmOpenSelectBitmap", "DLG_D026_EditWatermark");
  Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(u"C:\\pics\\logo.bmp")});
  // The flag is shared by the whole process, so it is cleared first to show that this click sets
  // it.
  FileDialogClosedFlag() = false;
  CMsgInfo click(WM_COMMAND, 0, 0, window_);
  button.OnCommand(click);
  EXPECT_TRUE(FileDialogClosedFlag());
  EXPECT_TRUE(click.updatePosted);
  const auto records = Stand::CommonDialogs::TakeFileDialogs();
  ASSERT_EQ(records.size(), 1u);
  // The sum of the six file chooser flags: 0x4, 0x800, 0x1000, 0x8000, 0x20000 and 0x200000.
  EXPECT_EQ(records[0].ofn.Flags, 0x229804u);
  EXPECT_EQ(records[0].filter, u"#41137|#41138");
  EXPECT_EQ(model_.wide["wmBitmap"], u"C:\\pics\\logo.bmp");
  // Cancelled: the flag is set all the same, the path stays.
  Stand::CommonDialogs::Script({Stand::CommonDialogs::CancelAnswer()});
  FileDialogClosedFlag() = false;
  button.OnCommand(click);
  EXPECT_TRUE(FileDialogClosedFlag());
  EXPECT_EQ(model_.wide["wmBitmap"], u"C:\\pics\\logo.bmp");
  // Leaves the shared flag down, so that a later test's preview does not drop a mouse message.
  FileDialogClosedFlag() = false;
}

TEST_F(WmEditDialogTest, AnotherPositionStartsWithoutOffset) {
  // The order gives each position its index: LeftTop is 0, Center 4 and RightBottom 8, matching
  // the button created for each index below.
  model_.options["wmPosition"] = {"LeftTop", "Top", "RightTop", "Left", "Center", "Right", "LeftBottom", "Bottom",
                                  "RightBottom"};
  model_.narrow["wmPosition"] = "Center";
  CRadioButtons_WmPosition group(&host_, &data_, window_, "RBN_D026_wmPosition", kSuffixLabel);
  std::vector<HWND> buttons;
  for (int i = 0; i < 9; ++i)
    buttons.push_back(CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 200, 10 + 20 * i,
                                      60, 18, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(42000 + i)),
                                      nullptr, nullptr));
  // The group as the framework sees it: its buttons and the current index.
  struct Probe : CRadioButtons_WmPosition {
    using CRadioButtons_WmPosition::CRadioButtons_WmPosition;
    // Puts the windows into buttons_ by hand, in index order, because OnCommand takes a button's
    // place in that list as its position index.
    void Fill(const std::vector<HWND>& windows) {
      for (size_t i = 0; i < windows.size(); ++i) buttons_.push_back({windows[i], static_cast<int>(42000 + i), ""});
    }
  };
  Probe probe(&host_, &data_, window_, "RBN_D026_wmPosition", kSuffixLabel);
  probe.Fill(buttons);
  auto* info = new CDspInfo_Select(&data_, nullptr);
  probe.SetDspInfo(info);
  info->SetFeature("wmPosition");
  // The feature has to be set first, since the value loaded is that feature's current option;
  // Center then gives index 4.
  info->LoadValue();
  ASSERT_EQ(info->GetCurrentIndex(), 4u);
  struct Case {
    int clicked;
    LONG offsetAfter;
  };
  // The unchanged position goes first: index 4 equals the current one and both offsets stay 120.
  // Index 0 then differs from 4, and both become 0.
  for (const Case& c : {Case{4, 120}, Case{0, 0}}) {
    model_.ints["wmHorizontal"] = 120;
    model_.ints["wmVertical"] = 120;
    // BM_SETCHECK does not clear the other buttons of a group, so each one is set or cleared
    // explicitly; OnCommand takes the first checked button it meets.
    for (int i = 0; i < 9; ++i) SendMessageW(buttons[i], BM_SETCHECK, i == c.clicked ? BST_CHECKED : BST_UNCHECKED, 0);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(42000 + c.clicked, BN_CLICKED), reinterpret_cast<LPARAM>(buttons[c.clicked]),
                   window_);
    probe.OnCommand(click);
    EXPECT_EQ(model_.ints["wmHorizontal"], c.offsetAfter) << c.clicked;
    EXPECT_EQ(model_.ints["wmVertical"], c.offsetAfter) << c.clicked;
  }
}

}  // namespace
}  // namespace Qvpf
