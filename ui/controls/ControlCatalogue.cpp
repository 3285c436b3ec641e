// The one table of the dialog-specific controls. Rows run in the order of
// their steps; each compares its name whole. A row either makes its class
// itself from the standard control arguments and its construction values,
// or hands the request to the creation function of the file that holds its
// class (named in the row), which builds it as that class needs.
#include "ControlCatalogue.h"

#include <new>

#include "CatalogueClassHeaders.h"

namespace Qvpf {

namespace catalogue_rows {

// Turns a control's name into a control object. FindCatalogueControl() walks kCatalogue from the
// top and calls the matching row's maker through a pointer, passing the row for its construction
// values and the request for the dialog, the names and the creator. The makers share one
// signature, so simple classes, classes with extra values and whole creation functions fit in one
// table. A maker's outcome steers the search: a control ends it with success, std::bad_alloc ends
// it as a refusal, and null lets it go on to later rows. The makers keep no state between calls.
CSystemUIInfo* Owner(const CatalogueRequest& r) { return r.creator.GetOwner(); }
// Controls made through one creator share its data manager and its owner. The makers that build a
// class here pass the two on as the first constructor arguments. By() needs neither helper, since
// the function it calls receives the creator itself and can ask it.
IDataMgr* Data(const CatalogueRequest& r) { return r.creator.GetDataMgr(); }

// The creation function of the class's own file.
template <CatalogueRow F>
CCtrlBase* By(const CatalogueEntry&, const CatalogueRequest& r) {
  // The function is a template argument, so each creation function gets its own By() with the
  // signature a row needs, and no pointer has to be kept in the row. The whole request goes along
  // because one function serves many names: CreateColourControl stands in the rows of both
  // CMB_D022_RGBColorCorrection and BTN_T011_Defaults and has the name to tell them apart. The
  // row's construction values are not forwarded. A null result goes back unchanged and lets the
  // search continue.
  return F(r.creator, r.name, r.dialog, r.dialogName, r.dialogInfo);
}

// Serves classes that need nothing beyond the four standard arguments, such as CEditBoxSBCS. The
// request's dialog name and dialog info are dropped here, so a class that needs either must use
// another maker. A class without this constructor, or one not derived from CCtrlBase, fails to
// compile at its row in the table.
template <class T>
CCtrlBase* Plain(const CatalogueEntry&, const CatalogueRequest& r) {
  return new T(Owner(r), Data(r), r.dialog, r.name);
}

// Combo boxes and radio groups with a separate label.
template <class T>
CCtrlBase* Labelled(const CatalogueEntry&, const CatalogueRequest& r) {
  // The class must accept the label suffix as its fifth argument. In the table CComboBox_ProFile
  // is made this way, for the monitor and the input image alike, so the name is the only argument
  // that differs between those two boxes when they sit in one dialog.
  return new T(Owner(r), Data(r), r.dialog, r.name, kSuffixLabel);
}

// Passes the same arguments as Labelled(), but is a template of its own, so a change to how radio
// groups are built does not reach the combo boxes. Anything meant for both has to be changed in
// both.
template <class T>
CCtrlBase* Radio(const CatalogueEntry&, const CatalogueRequest& r) {
  return new T(Owner(r), Data(r), r.dialog, r.name, kSuffixLabel);
}

// Takes a final 0 where the labelled makers pass a suffix. The bold and italic boxes of the header
// and footer dialog are both CCheckBox_HFFontBoldItalic, so the control's name is what tells the
// two objects apart.
template <class T>
CCtrlBase* Check(const CatalogueEntry&, const CatalogueRequest& r) {
  return new T(Owner(r), Data(r), r.dialog, r.name, 0);
}

// Push buttons take the request's dialog name as their scope.
template <class T>
CCtrlBase* Button(const CatalogueEntry&, const CatalogueRequest& r) {
  // The control's name comes before the dialog's name. Both are strings, so swapping them would
  // still compile and would give the button the wrong name and scope. The scope is whatever dialog
  // name the caller put in the request; Summary() is the maker to use when the row should fix it.
  return new T(Owner(r), Data(r), r.dialog, r.name, r.dialogName, 0);
}

// Hands over the same arguments as Button(), including the dialog name, which Plain() would leave
// out. The unit texts and the information texts of the T001 controls are built through it.
template <class T>
CCtrlBase* Static(const CatalogueEntry&, const CatalogueRequest& r) {
  return new T(Owner(r), Data(r), r.dialog, r.name, r.dialogName, 0);
}

// A summary button: its own scope, or the request's where the row names
// none, and the element its menu opens beside.
template <class T>
CCtrlBase* Summary(const CatalogueEntry& row, const CatalogueRequest& r) {
  // A scope named in the row wins over the request's dialog name. BTN_T003_SelectPaper therefore
  // works in "TAB_T003_PaperOutput" even if the request carries another dialog name. Both branches
  // give a std::string, so the constructor receives a copy that depends on neither the row nor the
  // request.
  const std::string scope = row.scope.empty() ? r.dialogName : std::string(row.scope);
  // The last argument is the name of another control, for BTN_T003_SelectPaper the edit box
  // "EDT_T003_PaperSummary". If that edit box is renamed in the table, the summary button's row
  // has to follow, as the compiler sees only text in both places.
  return new T(Owner(r), Data(r), r.dialog, r.name, scope, std::string(row.summary));
}

// The three numbers come from the row. SPN_D024_LeftRightShift has 1, 10, 1 and so gets one place,
// divisor 10 and true; SPN_D074_ScaleVertical has 2, 100, 0 and gets two places, divisor 100 and
// false. Places and divisor are set separately and neither follows from the other:
// SPN_D028_MarginShiftSide1 has divisor 10 with no places. The flag is compared with 1, so both 0
// and the -1 that other rows carry in that field count as false.
CCtrlBase* Decimal(const CatalogueEntry& row, const CatalogueRequest& r) {
  return new CSpinEditBox_Decimal(Owner(r), Data(r), r.dialog, r.name, kSuffixLabel, row.places, row.divisor,
                                  row.converts == 1);
}

// Only a flag of exactly 1 becomes true; 0 and the filler -1 both become false. The cover,
// separator and input bin boxes have 1, while the two OHPPaperTray boxes have 0. That flag and the
// name are all that separates these boxes, as they share one class.
CCtrlBase* Tray(const CatalogueEntry& row, const CatalogueRequest& r) {
  return new CComboBox_InputBinAndPaperInfo(Owner(r), Data(r), r.dialog, r.name, row.autoFlag == 1);
}

// The up and down buttons are one class told apart by this number: 0 in the IncreasePageOrder
// rows, 1 in the DecreasePageOrder rows. It is passed on as it stands, without the comparison that
// Decimal() and Tray() make, so a row using this maker must state its direction.
CCtrlBase* Move(const CatalogueEntry& row, const CatalogueRequest& r) {
  return new CButton_SP_Move(Owner(r), Data(r), r.dialog, r.name, r.dialogName, row.direction);
}

// Builds the box in two stages, since the orientation is not a constructor argument. The box is
// held as T* rather than CCtrlBase* so that the setter can be called on the class itself, and it
// turns into the base pointer only on return.
template <class T>
CCtrlBase* Margin(const CatalogueEntry& row, const CatalogueRequest& r) {
  T* box = new T(Owner(r), Data(r), r.dialog, r.name);
  // Set before the box is handed out, so no caller meets one without its orientation. The left and
  // right margins have "Portrait" in their rows, the top and bottom margins "Landscape".
  box->SetOrientationWord(std::string(row.orientation));
  return box;
}

// Its creation function answers null when it cannot allocate: that is a
// refusal like any other, not a reason to fall through.
CCtrlBase* PrinterStatus(const CatalogueEntry&, const CatalogueRequest& r) {
  // The object comes from the class's own Create() and not from new in this maker, so running out
  // of memory shows up as null here and not as an exception.
  CCtrlBase* button = CButton_PrinterStatus::Create(Owner(r), Data(r), r.dialog, r.name, r.dialogName);
  // Returning the null would make FindCatalogueControl() search on and finally answer kNone, as if
  // the name were unknown. The exception lands in its catch block instead and becomes kRefused,
  // the same answer that a failing new gives in the other makers.
  if (!button) throw std::bad_alloc();
  return button;
}

// The edit dialog's controls keep its cache as given.
template <class T>
CCtrlBase* CacheButton(const CatalogueEntry&, const CatalogueRequest& r) {
  // The cast from the request's untyped pointer is not checked at run time, so whoever opens the
  // dialog must pass a CFavoriteDataCache, or null, as its dialog info. A null stays null and
  // reaches the constructor. The pointer is handed on without a copy, so buttons and lists made
  // with the same dialog info work on one cache.
  return new T(Owner(r), Data(r), r.dialog, r.name, r.dialogName, static_cast<CFavoriteDataCache*>(r.dialogInfo));
}

// Differs from CacheButton() in leaving out the dialog name, which the list, edit boxes and tree
// of the edit dialog do not take. The rule for the dialog info is the same: it must point to a
// CFavoriteDataCache or be null.
template <class T>
CCtrlBase* CacheControl(const CatalogueEntry&, const CatalogueRequest& r) {
  return new T(Owner(r), Data(r), r.dialog, r.name, static_cast<CFavoriteDataCache*>(r.dialogInfo));
}

// The class is written once and used twice, as the text kept in the row and as the template
// argument of the maker, so the two cannot drift apart. The maker is given by its bare template
// name: ROW("EDT_D001_AccountID", 1, CEditBoxSBCS, Plain) stores "CEditBoxSBCS" and
// &Plain<CEditBoxSBCS>.
#define ROW(name, step, cls, maker) CatalogueEntry{name, step, #cls, &maker<cls>}
// Here the class is turned into text and nothing more. The compiler does not check that the
// creation function really makes that class for that name, so the row has to be kept in step by
// hand when the function changes. The function itself is checked, as its signature must fit By().
#define BY(name, step, cls, function) CatalogueEntry{name, step, #cls, &By<&function>}
#define PENDING(name, step, cls) CatalogueEntry{name, step, cls, nullptr}
// Scope and summary are the first two values after the maker, so these rows need no fillers. Both
// are plain names; the class is checked by the compiler through Summary<cls>.
#define SUMMARY(name, step, cls, scope, summary) CatalogueEntry{name, step, #cls, &Summary<cls>, scope, summary}
// The values are matched to CatalogueEntry's fields by position, so the two empty braces are
// needed to step over scope and summary. Without them the number of places would land in the
// scope. Adding or moving a field in CatalogueEntry means going through this macro and the ones
// below.
#define DEC(name, step, places, divisor, converts) \
  CatalogueEntry{name, step, "CSpinEditBox_Decimal", &Decimal, {}, {}, places, divisor, converts}
// The flag comes after the three decimal values, which are filled with -1 because Tray() does not
// read them. One -1 too few would put the flag into the field before it, which is also a number,
// so the compiler would not notice.
#define TRAY(name, step, flag) \
  CatalogueEntry{name, step, "CComboBox_InputBinAndPaperInfo", &Tray, {}, {}, -1, -1, -1, flag}
// One filler more than TRAY, as the direction follows the tray flag. With 0 and 1 both being real
// directions, the -1 in the other kinds of row cannot be taken for either.
#define MOVE(name, step, direction) \
  CatalogueEntry{name, step, "CButton_SP_Move", &Move, {}, {}, -1, -1, -1, -1, direction}
// The orientation comes after all the numbers, hence five fillers. Unlike the two macros above, it
// takes the class as an argument, because each of the four margins has its own.
#define MARGIN(name, step, cls, word) \
  CatalogueEntry{name, step, #cls, &Margin<cls>, {}, {}, -1, -1, -1, -1, -1, word}

// The position of a row decides, not its step number, which the lookup never reads: the first row
// whose maker yields a control wins. BTN_T005_Defaults stands under steps 8 and 14, so moving the
// later row up would change the class that the name gets. A new control needs its exact name, a
// row among those of its step, and the macro that supplies what its constructor takes. A class
// with its own creation function goes in through BY, and that function must know the name too.
const CatalogueEntry kCatalogue[] = {
    // Step 1
    BY("CMB_D001_AccountingSystem", 1, CComboBox_AccountingSystem, MakeAccountingControl),
    BY("CMB_D001_SpecifyJobOwnerName", 1, CComboBox_SpecifyJobOwnerName, MakeAccountingControl),
    BY("EDT_D001_JobOwnerName", 1, CEditBox_JobOwnerName_Init, MakeAccountingControl),
    BY("EDT_D001_JobOwnerNamePassword", 1, CEditBox_JobOwnerNamePassword, MakeAccountingControl),
    ROW("EDT_D001_AccountID", 1, CEditBoxSBCS, Plain),
    BY("EDT_D001_BillingID", 1, CEditBox_BillingID, MakeAccountingControl),
    BY("EDT_D001_BillingIDPassword", 1, CEditBox_BillingIDPassword, MakeAccountingControl),
    BY("BTN_D001_Defaults", 1, CButton_DefaultAccounting, MakeAccountingControl),
    BY("EDT_D030_JobOwnerName_Popup", 1, CEditBox_JobOwnerName_Popup, MakeAccountingControl),
    BY("EDT_D030_JobOwnerNamePassword_Popup", 1, CEditBox_JobOwnerNamePassword, MakeAccountingControl),
    BY("EDT_D030_AccountID_Popup", 1, CEditBox_AccountID_Popup, MakeAccountingControl),
    BY("EDT_D030_BillingID_Popup", 1, CEditBox_BillingID_Popup, MakeAccountingControl),
    BY("EDT_D030_BillingIDPassword_Popup", 1, CEditBox_BillingIDPassword, MakeAccountingControl),
    BY("BTN_D030_OK", 1, CButton_EnterUserDetailsOk, MakeAccountingControl),
    // Step 2
    BY("EDT_D002_SecurePrintUserID", 2, CEditBox_SecurePrintUserID, MakeJobDialogControl),
    BY("EDT_D003_SecurePrintUserID", 2, CEditBox_SecurePrintUserID, MakeJobDialogControl),
    BY("EDT_D093_SecurePrintUserID", 2, CEditBox_SecurePrintUserID, MakeJobDialogControl),
    BY("EDT_D092_SecurePrintUserID", 2, CEditBox_PrivateMailboxUserID, MakeJobDialogControl),
    BY("EDT_D002_SecurePrintPasscode", 2, CEditBox_SecurePrintPasscode, MakeJobDialogControl),
    BY("EDT_D092_SecurePrintPasscode", 2, CEditBox_SecurePrintPasscode, MakeJobDialogControl),
    BY("EDT_D002_RetrieveDocName", 2, CEditBoxMBCS_DocName, MakeJobDialogControl),
    BY("EDT_D003_RetrieveDocName", 2, CEditBoxMBCS_DocName, MakeJobDialogControl),
    BY("EDT_D004_RetrieveDocName", 2, CEditBoxMBCS_DocName, MakeJobDialogControl),
    BY("EDT_D005_RetrieveDocName", 2, CEditBoxMBCS_DocName, MakeJobDialogControl),
    BY("EDT_D092_RetrieveDocName", 2, CEditBoxMBCS_DocName, MakeJobDialogControl),
    BY("EDT_D093_RetrieveDocName", 2, CEditBoxMBCS_DocName, MakeJobDialogControl),
    BY("EDT_D005_MailboxNumber", 2, CEditBox_MailBoxNumber, MakeJobTypeControl),
    ROW("EDT_D005_MailboxPassword", 2, CEditBoxSBCS, Plain),
    // Step 3
    BY("EDT_T003_PaperSummary", 3, CEditBox_PaperSummary, CreatePaperOutputControl),
    BY("EDT_D007_PaperSummary", 3, CEditBox_PaperSummary, CreatePaperOutputControl),
    BY("EDT_D009_PaperSummary", 3, CEditBox_PaperSummary, CreatePaperOutputControl),
    // Step 4
    BY("EDT_D008_SeparatorLocations", 4, CEditBox_SeparatorLocations, CreateSeparatorLocationsEdit),
    TRAY("CMB_D008_FrontCoverTray", 4, 1),
    TRAY("CMB_D008_BackCoverTray", 4, 1),
    TRAY("CMB_D008_SeparatorTray", 4, 1),
    // Step 5
    BY("TXT_D010_MixPageSize", 5, CStaticText_MixPageSize, CreateMixedSizeControl),
    BY("TXT_D010_MixSizeInfo", 5, CStaticText_MixPageInfo, CreateMixedSizeControl),
    // One of three pictures, chosen by the settings when it is made.
    CatalogueEntry{"BMP_D010_MixBitmap", 5, "one of three classes", &By<&CreateMixedSizeControl>},
    // Step 6
    BY("EDT_D016_SheetsPerSubsets", 6, CEditBox_SheetsPerSubsets, CreateBookletControl),
    BY("EDT_D025_SheetsPerSubsets", 6, CEditBox_SheetsPerSubsets, CreateBookletControl),
    BY("RBN_D016_Units", 6, CRadioButtons_BookletCreationUnits, CreateBookletControl),
    BY("RBN_D025_Units", 6, CRadioButtons_BookletFinishingUnits, CreateBookletControl),
    BY("TXT_D016_CenterMarginsUnit", 6, CStaticText_BookletCreationUnits, CreateBookletControl),
    BY("TXT_D025_CenterMarginsUnit", 6, CStaticText_BookletFinishingUnits, CreateBookletControl),
    BY("RBN_D016_Divide", 6, CRadioButtons_Divide, CreateBookletControl),
    BY("RBN_D025_Divide", 6, CRadioButtons_Divide, CreateBookletControl),
    BY("RBN_D016_BookletFinishing", 6, CRadioButtons_BookletFinishing, CreateBookletControl),
    BY("RBN_D025_BookletFinishing", 6, CRadioButtons_BookletFinishing, CreateBookletControl),
    // Step 7
    BY("BMP_D023_INDICATOR", 7, CBitmapCtrl_Indicator, CreateImageControl),
    BY("SPN_D023_LowDensity", 7, CSpinEditBox_Density, CreateImageControl),
    BY("SPN_D023_MiddleDensity", 7, CSpinEditBox_Density, CreateImageControl),
    BY("SPN_D023_HighDensity", 7, CSpinEditBox_Density, CreateImageControl),
    // Step 8
    BY("BTN_T005_Defaults", 8, CButton_PrintPosition_Default, CreateBookletControl),
    DEC("SPN_D024_LeftRightShift", 8, 1, 10, 1),
    DEC("SPN_D024_UpDownShift", 8, 1, 10, 1),
    BY("TXT_D024_LeftRightShift", 8, CStaticText_PrintPositionUnits, CreateBookletControl),
    BY("TXT_D024_UpDownShift", 8, CStaticText_PrintPositionUnits, CreateBookletControl),
    BY("RBN_D024_Units", 8, CRadioButtons_PrintPositionUnits, CreateBookletControl),
    BY("BTN_D024_Defaults", 8, CButton_PrintPosition_Default, CreateBookletControl),
    BY("BTN_C006_Defaults", 8, CButton_PrintPosition_Default, CreateBookletControl),
    // Step 9
    BY("EDT_D027_EMailAddress", 9, CEditBox_EmailAddress, MakeAddressControl),
    BY("BTN_D027_OK", 9, CButton_EmailAddressOk, MakeAddressControl),
    // Step 10
    DEC("SPN_D028_MarginShiftSide1", 10, 0, 10, 1),
    DEC("SPN_D028_MarginShiftSide2", 10, 0, 10, 1),
    ROW("TXT_D028_MarginShiftSide1_Units", 10, CStaticText_Units, Static),
    ROW("TXT_D028_MarginShiftSide2_Units", 10, CStaticText_Units, Static),
    ROW("RBN_D028_Units", 10, CRadioButtons_Units, Radio),
    // Step 11
    BY("TXT_D029_AboutModelName", 11, CStaticText_VersionInfo, CreateAboutControl),
    BY("TXT_D029_VersionInfo", 11, CStaticText_VersionInfo, CreateAboutControl),
    BY("TXT_D029_CommentInfo", 11, CStaticText_VersionInfo, CreateAboutControl),
    BY("TXT_D029_CopyRightInfo", 11, CStaticText_VersionInfo, CreateAboutControl),
    BY("BTN_D029_ExecuteWebSite", 11, CButton_ExecuteWebSite, CreateAboutControl),
    BY("BMP_D029_CORPORATELOGO", 11, CBitmapCtrl_CorporationLogo, CreateAboutControl),
    // Step 12
    BY("LST_D032_InstallableOptionList", 12, CListBox_OptionList, CreateDeviceOptionControl),
    BY("ST_D032_ProductName", 12, CStaticText_ProductName, CreateDeviceOptionControl),
    BY("CMB_D032_SettingsToChange", 12, CComboBox_SettingsToChange, CreateDeviceOptionControl),
    BY("BTN_D032_OptionsDefault", 12, CButton_DefaultOptions, CreateDeviceOptionControl),
    // Step 13
    BY("EDT_T003_FinishingSummary", 13, CEditBox_FinishingSummary, CreatePaperOutputControl),
    SUMMARY("BTN_T003_SelectPaper", 13, CButton_SelectPaper, "TAB_T003_PaperOutput", "EDT_T003_PaperSummary"),
    SUMMARY("BTN_T003_SelectFinishing", 13, CButtonSummary, "TAB_T003_PaperOutput", "EDT_T003_FinishingSummary"),
    CatalogueEntry{"BTN_T003_InvokeEWS", 13, "CButton_PrinterStatus", &PrinterStatus},
    BY("BTN_T003_LoadSetting", 13, CButton_OpenLoadSetting, CreatePaperOutputControl),
    BY("BTN_T003_SaveSetting", 13, CButton_OpenSaveSetting, CreatePaperOutputControl),
    BY("BTN_T003_EditSetting", 13, CButton_OpenEditSetting, CreatePaperOutputControl),
    ROW("BTN_T003_JobTypeSetup", 13, CButton_DOT, Button),
    BY("BTN_PaperOutputDefaults", 13, CButton_DefaultPaperOutput, CreatePaperOutputControl),
    BY("BMP_T003_Corporation", 13, CActionBitmap_Corporation, CreatePaperOutputControl),
    BY("BMP_T003_BidiLink", 13, CActionBitmap_BidiLink, CreatePaperOutputControl),
    BY("BMP_T003_OutputColor", 13, CBitmapCtrl_OutputColor, CreatePaperOutputControl),
    BY("BMP_T003_Favorites", 13, CBitmapCtrl_Favorites, CreatePaperOutputControl),
    BY("BMP_T003_SelectFinishingA", 13, CBitmapCtrl_FinisherSummaryA, CreatePaperOutputControl),
    BY("BMP_T003_SelectFinishingB", 13, CBitmapCtrl_FinisherSummaryB, CreatePaperOutputControl),
    BY("CMB_T003_OutputMethod", 13, CComboBox_OutputMethod, CreatePaperOutputControl),
    BY("CMB_T003_OutputColor", 13, CComboBox_OutputColor, CreatePaperOutputControl),
    BY("CMB_T003_SelectFavoriteName", 13, CComboBox_SelectFavoriteName, CreatePaperOutputControl),
    BY("TXT_T003_Favorites", 13, CStaticText_Favorites, CreatePaperOutputControl),
    // Step 14
    BY("EDT_T005_ImageShiftSummary", 14, CEditBox_ImageShiftSummary, MakeJobTypeControl),
    BY("SPN_T005_Brightness", 14, CSpinEditBox_Density, CreateImageControl),
    ROW("EDT_T005_AppZoomValue", 14, CEditBox_AppZoomValue, Plain),
    BY("SLD_T005_AppZoomValue", 14, CSliderCtrl_AppZoomValue, MakeJobTypeControl),
    BY("CHK_T005_TonerSave", 14, CCheckBox_TonerSave, MakeJobTypeControl),
    BY("CMB_T005_TonerSave", 14, CComboBox_TonerSave, MakeJobTypeControl),
    // Never reached: step 8 takes the name first.
    ROW("BTN_T005_Defaults", 14, CButton_DefaultGraphics, Button),
    // Step 15
    BY("CMB_T006_ImageOrder", 15, CComboBox_ImageOrder, CreatePageLayoutControl),
    BY("BMP_T006_BookletFinishingBitmap", 15, CBitmapCtrl_NupBooklet, CreateLayoutPreviewPicture),
    BY("EDT_T006_Watermark", 15, CEditBox_WatermarkSummary, CreateWatermarkTabControl),
    SUMMARY("BTN_T006_Watermark", 15, CButtonSummary, "TAB_T006_LayoutWatermark", "EDT_T006_Watermark"),
    BY("RBN_T006_PageLayout", 15, CRadioButtons_PageLayout, CreatePageLayoutControl),
    ROW("BTN_T006_Defaults", 15, CButton_DefaultLayoutWatermark, Button),
    // Step 16
    BY("CMB_D018_SaveSettingName", 16, CEditComboBox_Favorite_PS, CreateFavoriteSaveControl),
    BY("CMB_D019_LoadSettingName", 16, CComboBox_Favorite_PS, CreateFavoriteSaveControl),
    BY("BTN_D018_DeleteSetting", 16, CButton_DeleteSetting, CreateFavoriteSaveControl),
    BY("BTN_D019_DeleteSetting", 16, CButton_DeleteSetting, CreateFavoriteSaveControl),
    BY("BTN_D018_SaveSetting", 16, CButton_FavoriteOk_PS, CreateFavoriteSaveControl),
    // Step 17
    BY("CMB_D022_RGBColorCorrection", 17, CComboBox_RGBColorCorrection, CreateColourControl),
    BY("CMB_D022_CMYKColorCorrection", 17, CComboBox_RGBColorCorrection, CreateColourControl),
    // Step 18
    BY("BTN_D026_wmOpenStampColor", 18, CButton_OpenStampColor, CreateWatermarkEditControl),
    BY("BTN_D026_wmOpenStampFont", 18, CButton_OpenStampFont, CreateWatermarkEditControl),
    BY("BTN_D026_wmOpenSelectBitmap", 18, CButton_OpenSelectBitmap, CreateWatermarkEditControl),
    BY("BMP_D026_wmPreviewBitmap", 18, CBitmapCtrl_WatermarkPreview, CreateWatermarkEditControl),
    DEC("SPN_D026_wmHorizontal", 18, 0, 10, 1),
    DEC("SPN_D026_wmVertical", 18, 0, 10, 1),
    BY("RBN_D026_wmPosition", 18, CRadioButtons_WmPosition, CreateWatermarkEditControl),
    BY("EDT_D026_wmName", 18, CEditBox_WmName, CreateWatermarkEditControl),
    BY("EDT_D026_wmText", 18, CEditBox_WmName, CreateWatermarkEditControl),
    BY("BTN_D026_Defaults", 18, CButton_DefaultWatermark, CreateWatermarkEditControl),
    ROW("RBN_D026_wmUnits", 18, CRadioButtons_Units, Radio),
    // Step 19
    BY("BTN_D038_GetPrinterInfomation", 19, CButton_GetprinterInfomation, CreateDeviceOptionControl),
    BY("RBN_D038_BiDirectionalCommunication", 19, CRadioButtons_BiDirectionalCommunication, CreateDeviceOptionControl),
    BY("EDT_D038_ADCResult", 19, CEdit_ADCResult, CreateDeviceOptionControl),
    // Step 20
    BY("LST_T010_SpecialPagesSummary", 20, CListView_SP_Summary, CreateSpecialPagesListControl),
    BY("BTN_T010_SpecialPagesEdit", 20, CButton_SP_Edit, CreateSpecialPagesListControl),
    BY("BTN_T010_SpecialPagesDelete", 20, CButton_SP_Delete, CreateSpecialPagesListControl),
    BY("BTN_T010_SpecialPagesDeleteAll", 20, CButton_SP_DeleteAll, CreateSpecialPagesListControl),
    MOVE("BTN_T010_IncreasePageOrder", 20, 0),
    MOVE("BTN_T010_DecreasePageOrder", 20, 1),
    BY("BTN_T010_SpecialPagesUndo", 20, CButton_SP_Undo, CreateSpecialPagesListControl),
    BY("BTN_T010_AddCovers", 20, CButton_SP_AddCovers, CreateSpecialPagesListControl),
    BY("BTN_T010_AddInserts", 20, CButton_SP_AddInserts, CreateSpecialPagesListControl),
    BY("BTN_T010_AddExceptions", 20, CButton_SP_AddExceptions, CreateSpecialPagesListControl),
    BY("BMP_T010_AddCovers", 20, CActionBitmap_Covers, CreateSpecialPagesListControl),
    BY("BMP_T010_AddInserts", 20, CActionBitmap_Inserts, CreateSpecialPagesListControl),
    BY("BMP_T010_AddExceptions", 20, CActionBitmap_Exceptions, CreateSpecialPagesListControl),
    BY("BTN_T010_SpecialPagesHelp", 20, CButton_SP_Help, CreateSpecialPagesListControl),
    // Step 21
    BY("EDT_D035_CoverPaperSummary", 21, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("EDT_D035_BackCoverPaperSummary", 21, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("EDT_D035_JobSettingReferenceSummary", 21, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    SUMMARY("BTN_D035_CoverSelectPaper", 21, CButton_SPSelectPaper, "DLG_D035_AddCovers", "EDT_D035_CoverPaperSummary"),
    SUMMARY("BTN_D035_BackCoverSelectPaper", 21, CButton_SPSelectPaper, "DLG_D035_AddCovers", "EDT_D035_BackCoverPaperSummary"),
    BY("BTN_D035_Defaults", 21, CButton_DefaultSPPaper, CreateSpecialPagesControl),
    BY("CMB_D035_CoverOptions", 21, CComboBox_CoverOptions, CreateSpecialPagesControl),
    // Step 22
    BY("EDT_D036_InsertPaperSummary", 22, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("EDT_D036_JobSettingReferenceSummary", 22, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    SUMMARY("BTN_D036_InsertSelectPaper", 22, CButton_SPSelectPaper, "", "EDT_D036_InsertPaperSummary"),
    BY("CMB_D036_InsertOptions", 22, CComboBox_InsertOptions, CreateSpecialPagesControl),
    BY("EDT_D036_InsertPages", 22, CEditBox_Pages, CreateSpecialPagesControl),
    BY("BTN_D036_OK", 22, CButton_AddSPPages, CreateSpecialPagesControl),
    BY("BTN_D036_Defaults", 22, CButton_DefaultSPPaper, CreateSpecialPagesControl),
    // Step 23
    BY("EDT_D037_ExceptionPaperSummary", 23, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("EDT_D037_JobSettingReferenceSummary", 23, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("EDT_D037_ExceptionPages", 23, CEditBox_Pages, CreateSpecialPagesControl),
    SUMMARY("BTN_D037_ExceptionSelectPaper", 23, CButton_SPSelectPaper, "DLG_D037_AddExceptions", "EDT_D037_ExceptionPaperSummary"),
    BY("BMP_D037_ExceptionDuplex", 23, CSelectOptionBitmap_NoChange, CreateSpecialPagesControl),
    BY("CMB_D037_ExceptionDuplex", 23, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("BTN_D037_OK", 23, CButton_AddSPPages, CreateSpecialPagesControl),
    BY("BTN_D037_Defaults", 23, CButton_DefaultSPPaper, CreateSpecialPagesControl),
    // Step 24
    BY("BMP_T009_ImageTypePreview", 24, CBitmapCtrl_ImageTypePreview, CreateColourControl),
    BY("BMP_T011_ImageTypePreview", 24, CBitmapCtrl_ImageTypePreview, CreateColourControl),
    BY("LST_T009_RGBColorCorrection", 24, CListBox_GraphicsMode, CreateColourControl),
    BY("LST_T009_CMYKColorCorrection", 24, CListBox_GraphicsMode, CreateColourControl),
    BY("BTN_T011_Defaults", 24, CButton_DefaultColor, CreateColourControl),
    // Step 25
    BY("CMB_D007_PaperSize", 25, CComboBox_PaperSize, CreateZoomControl),
    BY("TXT_D007_ZoomInfo", 25, CStaticText_ZoomInfo_AdvancePaperSelection, CreateZoomControl),
    // Step 26
    DEC("SPN_D034_CustomPageWidth", 26, 1, 10, 1),
    DEC("SPN_D034_CustomPageLength", 26, 1, 10, 1),
    ROW("TXT_D034_UNITCUSTOMPAGEWIDTH", 26, CStaticText_Units, Static),
    ROW("TXT_D034_UNITCUSTOMPAGELENGTH", 26, CStaticText_Units, Static),
    ROW("RBN_D034_CustomPageUnits", 26, CRadioButtons_Units, Radio),
    // Step 27
    BY("CMB_D039_SPPaperSize", 27, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("CMB_D039_SPPaperSize2nd", 27, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("CMB_D039_SPPaperColor", 27, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("CMB_D039_SPPaperColor2nd", 27, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("CMB_D039_SPPaperType", 27, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("CMB_D039_SPPaperType2nd", 27, CComboBox_NoChange, CreateSpecialPagesControl),
    BY("EDT_D039_SPPaperSummary", 27, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("EDT_D039_SPPaperSummary2nd", 27, CEditBox_SPPaperSummary, CreateSpecialPagesControl),
    BY("BTN_D039_Defaults", 27, CButton_DefaultSPPaper, CreateSpecialPagesControl),
    BY("BTN_D039_Defaults2nd", 27, CButton_DefaultSPPaper, CreateSpecialPagesControl),
    // Step 28
    DEC("SPN_D040_CustomPageWidth", 28, 1, 10, 1),
    DEC("SPN_D040_CustomPageWidth2nd", 28, 1, 10, 1),
    DEC("SPN_D040_CustomPageLength", 28, 1, 10, 1),
    DEC("SPN_D040_CustomPageLength2nd", 28, 1, 10, 1),
    ROW("TXT_D040_CustomPageWidth_Unit", 28, CStaticText_Units, Static),
    ROW("TXT_D040_CustomPageWidth_Unit2nd", 28, CStaticText_Units, Static),
    ROW("TXT_D040_CustomPageLength_Unit", 28, CStaticText_Units, Static),
    ROW("TXT_D040_CustomPageLength_Unit2nd", 28, CStaticText_Units, Static),
    ROW("RBN_D040_CustomPageUnits", 28, CRadioButtons_Units, Radio),
    ROW("RBN_D040_CustomPageUnits2nd", 28, CRadioButtons_Units, Radio),
    // Step 29
    BY("SPN_D046_TabMarginShiftValue", 29, CSpinEditBox_TabMarginShiftValue, CreateBookletControl),
    BY("RBN_D046_Units", 29, CRadioButtons_TabMarginShiftUnits, CreateBookletControl),
    BY("CMB_D046_TabMarginShift", 29, CComboBox_TabMarginShift, CreateBookletControl),
    BY("TXT_D046_TabMarginShiftUnit", 29, CStaticText_TabMarginShiftUnitsText, CreateBookletControl),
    // Step 30
    BY("CMB_D054_FontSetupNotAppFontSize", 30, CEditComboBox_FontSize, CreateHeaderFooterControl),
    // Step 31
    BY("BMP_D016_BookletFinishingBitmap", 31, CBitmapCtrl_NupBooklet, CreateLayoutPreviewPicture),
    BY("SPN_D016_CenterMarginWidth", 31, CSpinEditBox_CenterMarginWidth, CreateBookletControl),
    // Step 32
    BY("BMP_D025_BookletFinishingBitmap", 32, CBitmapCtrl_NupBooklet, CreateLayoutPreviewPicture),
    BY("SPN_D025_CenterMarginWidth", 32, CSpinEditBox_CenterMarginWidth, CreateBookletControl),
    // Step 33
    BY("LST_D045_SpecialPagesSummary", 33, CListView_SP_Summary, CreateSpecialPagesListControl),
    BY("BTN_D045_SpecialPagesEdit", 33, CButton_SP_Edit, CreateSpecialPagesListControl),
    BY("BTN_D045_SpecialPagesDelete", 33, CButton_SP_Delete, CreateSpecialPagesListControl),
    BY("BTN_D045_SpecialPagesDeleteAll", 33, CButton_SP_DeleteAll, CreateSpecialPagesListControl),
    MOVE("BTN_D045_IncreasePageOrder", 33, 0),
    MOVE("BTN_D045_DecreasePageOrder", 33, 1),
    BY("BTN_D045_SpecialPagesUndo", 33, CButton_SP_Undo, CreateSpecialPagesListControl),
    BY("BTN_D045_AddCovers", 33, CButton_SP_AddCovers, CreateSpecialPagesListControl),
    BY("BTN_D045_AddInserts", 33, CButton_SP_AddInserts, CreateSpecialPagesListControl),
    BY("BTN_D045_AddExceptions", 33, CButton_SP_AddExceptions, CreateSpecialPagesListControl),
    BY("BMP_D045_AddCovers", 33, CActionBitmap_Covers, CreateSpecialPagesListControl),
    BY("BMP_D045_AddInserts", 33, CActionBitmap_Inserts, CreateSpecialPagesListControl),
    BY("BMP_D045_AddExceptions", 33, CActionBitmap_Exceptions, CreateSpecialPagesListControl),
    BY("BTN_D045_SpecialPagesHelp", 33, CButton_SP_Help, CreateSpecialPagesListControl),
    // Step 34
    BY("BTN_D047_Browse", 34, CButton_BrowseForm, CreateFormControl),
    BY("BTN_D053_Browse", 34, CButton_BrowseForm, CreateFormControl),
    BY("EDT_D047_FormName", 34, CEditBox_FormName, CreateFormControl),
    BY("EDT_D053_FormOverlayName", 34, CEditBox_FormOverlayName, CreateFormControl),
    BY("EDT_D047_Folder", 34, CEditBox_FormFolder, CreateFormControl),
    BY("EDT_D053_Folder", 34, CEditBox_FormFolder, CreateFormControl),
    // Step 35
    BY("SPN_D052_CustomFormWidth", 35, CSpinEditBox_Decimal_CustomForm, CreateCustomFormControl),
    BY("SPN_D052_CustomFormLength", 35, CSpinEditBox_Decimal_CustomForm, CreateCustomFormControl),
    ROW("TXT_D052_UNITCUSTOMFORMWIDTH", 35, CStaticText_Units, Static),
    ROW("TXT_D052_UNITCUSTOMFORMLENGTH", 35, CStaticText_Units, Static),
    BY("TXT_D052_CustomFormSizeInfo", 35, CStaticText_FormSizeInfo, CreateCustomFormControl),
    ROW("RBN_D052_CustomFormUnits", 35, CRadioButtons_Units, Radio),
    BY("LST_D052_CustomFormListView", 35, CListView_FormList, CreateCustomFormListControl),
    BY("BTN_D052_SaveCustomForm", 35, CButton_SaveCustomForm, CreateCustomFormListControl),
    BY("BTN_D052_DeleteCustomForm", 35, CButton_DeleteCustomForm, CreateCustomFormListControl),
    BY("TXT_D052_CustomFormInfo", 35, CStaticText_FormInfo, CreateCustomFormControl),
    BY("BTN_D052_OK", 35, CButton_CustomFormOK, CreateCustomFormListControl),
    BY("BTN_D052_Cancel", 35, CButton_CustomFormCancel, CreateCustomFormListControl),
    BY("CHK_D052_AddCustomForm", 35, CCheckBox_AddCustomForm, CreateCustomFormControl),
    BY("CHK_D052_ShareCustomForm", 35, CCheckBox_ShareCustomForm, CreateCustomFormControl),
    BY("EDT_D052_CustomFormName", 35, CEditBox_CustomFormName, CreateCustomFormControl),
    BY("BMP_D052_CustomFormPreview", 35, CBitmapCtrl_CustomFormPreview, CreateCustomFormControl),
    // Step 36
    BY("LST_D056_HFPrintedItems", 36, CListBox_HFPrintedItems, CreateHeaderFooterControl),
    ROW("CMB_D056_HFFont", 36, CComboBox_HFFont, Plain),
    BY("CMB_D056_HFFontSize", 36, CEditComboBox_HFFontSize, CreateHeaderFooterControl),
    ROW("CHK_D056_HFFontBold", 36, CCheckBox_HFFontBoldItalic, Check),
    ROW("CHK_D056_HFFontItalic", 36, CCheckBox_HFFontBoldItalic, Check),
    BY("CMB_D056_HFFontColor", 36, CComboBox_HFFontColor, CreateHeaderFooterControl),
    // Step 37
    BY("BTN_C002_Pro_BrowseMonitor", 37, CButton_BrowseProFile, CreateProfileControl),
    BY("BTN_C002_InputImage", 37, CButton_BrowseProFile, CreateProfileControl),
    ROW("CMB_C002_PRO_MONITOR", 37, CComboBox_ProFile, Labelled),
    ROW("CMB_C002_PRO_INPUTIMAGE", 37, CComboBox_ProFile, Labelled),
    ROW("RBN_C002_ProFileSettings", 37, CRadioButtons_ProFileSettings, Radio),
    BY("BTN_C002_Defaults", 37, CButton_DefaultProFile, CreateColourControl),
    // Step 38
    BY("BMP_T009_Brightness", 38, CBitmapCtrl_Lightness, CreateImageControl),
    BY("BMP_T017_Lightness", 38, CBitmapCtrl_Lightness, CreateImageControl),
    BY("BMP_T017_Contrast", 38, CBitmapCtrl_Lightness, CreateImageControl),
    BY("BMP_D049_ImageSettingsPreview", 38, CBitmapCtrl_ImageSettingsPreview, CreateImageControl),
    BY("SPN_D049_Lightness", 38, CSpinEditBox_Density, CreateImageControl),
    BY("SPN_D049_Contrast", 38, CSpinEditBox_Density, CreateImageControl),
    BY("SPN_D049_Saturation", 38, CSpinEditBox_Density, CreateImageControl),
    BY("BMP_D049_Lightness", 38, CBitmapCtrl_Lightness, CreateImageControl),
    BY("BMP_D049_Contrast", 38, CBitmapCtrl_Lightness, CreateImageControl),
    BY("BMP_D049_Saturation", 38, CBitmapCtrl_Lightness, CreateImageControl),
    // Step 39
    ROW("BTN_D048_FavoriteFileRead", 39, CButton_FavoriteFileRead, CacheButton),
    ROW("BTN_D048_FavoriteFileSave", 39, CButton_OpenFavoriteFileSave, CacheButton),
    ROW("BTN_D048_FavoriteUp", 39, CButton_FavoriteUp, CacheButton),
    ROW("BTN_D048_FavoriteDown", 39, CButton_FavoriteDown, CacheButton),
    ROW("BTN_D048_FavoriteDelete", 39, CButton_FavoriteDelete, CacheButton),
    ROW("LST_D048_FavoriteList", 39, CListBox_FavoriteList, CacheControl),
    ROW("EDT_D048_FavoriteNameEdit", 39, CEditBox_SettingName, CacheControl),
    ROW("EDT_D048_FavoriteCommentEdit", 39, CEditBox_CommentEdit, CacheControl),
    ROW("TV_D048_FavoriteTreeView", 39, CTreeView_Favorite, CacheControl),
    // Step 40
    BY("CMB_D058_SaveSettingName", 40, CEditComboBox_Favoriate_PCLKTW, CreateFavoriteSaveControl),
    BY("EDT_D058_FavoriteCommentSave", 40, CEditBox_CommentSave, CreateFavoriteSaveControl),
    // Step 41
    BY("CHK_D059_BookletTrim", 41, CCheckBox_TrimWidth, CreateTrimWidthControl),
    BY("SPN_D059_TrimWidth", 41, CSpinEditBox_TrimWidth, CreateTrimWidthControl),
    BY("TXT_D059_DisplayTrimWidth", 41, CStaticText_DisplayTrimWidth, CreateTrimWidthControl),
    ROW("TXT_D059_UnitTrimWidth", 41, CStaticText_Units, Static),
    ROW("RBN_D059_Units", 41, CRadioButtons_Units, Radio),
    // Step 42
    BY("CMB_T013_SelectFavoriteName", 42, CComboBox_SelectFavoriteName, CreatePaperOutputControl),
    BY("CMB_T013_ImageOrder", 42, CIconicComboBox_ImageOrder, CreatePageLayoutControl),
    CatalogueEntry{"BTN_T013_InvokeEWS", 42, "CButton_PrinterStatus", &PrinterStatus},
    BY("TXT_T013_PaperSizeZoomInfo", 42, CStaticText_ZoomInfo_AdvancePaperSelection, CreateZoomControl),
    BY("BTN_T013_Defaults", 42, CButton_DefaultPaperOutput, CreatePaperOutputControl),
    BY("BMP_T013_FinishingBitmap", 42, CFinishingBitmap, CreateFinishingPreviewControl),
    BY("CHK_T013_ApplicationZoom", 42, CCheckBox_ApplicationZoom, CreateZoomControl),
    BY("CMB_T013_PaperSize", 42, CComboBox_PaperSizeKTW, CreateZoomControl),
    BY("CMB_T013_OutputPaperSize", 42, CComboBox_PaperSizeKTW, CreateZoomControl),
    BY("EDT_T013_SpecifyZoomValue", 42, CEditBox_ApplicationZoom, CreateZoomControl),
    BY("BTN_T013_JobTypeSetup", 42, CButton_JobType, MakeJobTypeControl),
    BY("CMB_T013_JobType", 42, CComboBox_JobType, MakeJobTypeControl),
    BY("SPN_T013_Copies", 42, CSpinEditBox_Copies, MakeJobTypeControl),
    BY("TXT_D060_PaperSizeZoomInfo", 42, CStaticText_ZoomInfo_AdvancePaperSelection, CreateZoomControl),
    BY("TXT_D061_PaperSizeZoomInfo", 42, CStaticText_ZoomInfo_AdvancePaperSelection, CreateZoomControl),
    // Step 43
    BY("BTN_T014_NewWatermark", 43, CButton_NewWM, CreateWatermarkTabControl),
    BY("BTN_T014_EditWatermark", 43, CButton_EditWM, CreateWatermarkTabControl),
    BY("BTN_T014_DeleteWatermark", 43, CButton_DelWM, CreateWatermarkTabControl),
    BY("BTN_T014_Defaults", 43, CButton_DefaultT014, CreateWatermarkTabControl),
    BY("LST_T014_Watermark", 43, CListBox_WaterMark, CreateWatermarkTabControl),
    BY("BMP_T014_wmPreviewBitmap", 43, CBitmapCtrl_WatermarkPreview, CreateWatermarkEditControl),
    BY("EDT_T014_FormOverlayName", 43, CEditBox_FormOverlayName, CreateFormControl),
    BY("BTN_T014_RegisterForm", 43, CButton_OpenRegisterForm, CreateRegisterFormControl),
    BY("BTN_T014_OpenQuillonSettings", 43, CButton_OpenQuillonSettings, CreateRegisterFormControl),
    // Step 44
    CatalogueEntry{"BTN_T016_InvokeEWS", 44, "CButton_PrinterStatus", &PrinterStatus},
    BY("TXT_T016_PaperSizeZoomInfo", 44, CStaticText_ZoomInfo_AdvancePaperSelection, CreateZoomControl),
    TRAY("CMB_T016_InputBin", 44, 1),
    BY("BMP_T016_FinishingBitmap", 44, CFinishingBitmap, CreateFinishingPreviewControl),
    BY("TXT_T016_OutputBin", 44, CStaticText_OutputBin, CreateFinishingPreviewControl),
    ROW("BTN_T016_OpenStapleOrPunch", 44, CButton_DOT, Button),
    // Step 45
    TRAY("CMB_D066_InputBin", 45, 1),
    // Step 46
    BY("SPN_D014_TrimWidth", 46, CSpinEditBox_TrimWidth, CreateTrimWidthControl),
    BY("TXT_D014_TrimmingSize", 46, CStaticText_TrimmingSize, CreateTrimWidthControl),
    ROW("TXT_D014_UnitTrimWidth", 46, CStaticText_Units, Static),
    ROW("RBN_D014_Units", 46, CRadioButtons_Units, Radio),
    BY("RBN_D014_FoldingType", 46, CRadioButtons_FoldingType, CreateBookletControl),
    BY("TXT_D014_BIFOLDSINGLETITLE", 46, CStaticTextTitle_FoldingType, CreateBookletControl),
    BY("TXT_D014_BIFOLDMULTIPLETITLE", 46, CStaticTextTitle_FoldingType, CreateBookletControl),
    BY("TXT_D014_CTRIFOLDSINGLETITLE", 46, CStaticTextTitle_FoldingType, CreateBookletControl),
    BY("TXT_D014_ZTRIFOLDSINGLETITLE", 46, CStaticTextTitle_FoldingType, CreateBookletControl),
    // Step 47
    BY("BTN_T012_FaxExeTool", 47, CButton_FaxExeTool, MakeFaxToolButton),
    ROW("EDT_T012_SenderName", 47, CEditBoxSBCS, Plain),
    // Step 48
    BY("BMP_T017_ImageSettingsPreview", 48, CBitmapCtrl_ImageSettingsPreview, CreateImageControl),
    BY("SPN_T017_Lightness", 48, CSpinEditBox_Density, CreateImageControl),
    BY("SPN_T017_Contrast", 48, CSpinEditBox_Density, CreateImageControl),
    BY("SPN_T017_Saturation", 48, CSpinEditBox_Density, CreateImageControl),
    BY("LST_T017_ImageType", 48, CListBox_ImageType, CreateImageControl),
    // Step 49
    BY("TXT_D061_CenterMarginInfo", 49, CStaticText_CenterMarginInfo, CreateBookletControl),
    DEC("SPN_D061_CenterMarginWidth", 49, 0, 10, 1),
    ROW("TXT_D061_CenterMarginsUnit", 49, CStaticText_Units, Static),
    BY("SPN_D061_TrimWidth", 49, CSpinEditBox_TrimWidth, CreateTrimWidthControl),
    BY("TXT_D061_TrimmingSize", 49, CStaticText_TrimmingSize, CreateTrimWidthControl),
    ROW("TXT_D061_UnitTrimWidth", 49, CStaticText_Units, Static),
    ROW("RBN_D061_Units", 49, CRadioButtons_Units, Radio),
    BY("BMP_D061_FinishingBitmap", 49, CFinishingBitmap, CreateFinishingPreviewControl),
    BY("RBN_D061_PageLayout", 49, CRadioButtons_PageLayoutKTW, CreateBookletControl),
    BY("CMB_D061_PosterMode", 49, CIconicComboBox_PosterMode, CreateZoomControl),
    BY("RBN_D061_Divide", 49, CRadioButtons_Divide, CreateBookletControl),
    BY("SPN_D061_SheetsPerSubsets", 49, CSpinEditBox_SheetsPerSubsets, CreateBookletControl),
    // Step 50
    TRAY("CMB_D009_OHPPaperTray", 50, 0),
    TRAY("CMB_D060_OHPPaperTray", 50, 0),
    BY("BMP_D060_FinishingBitmap", 50, CFinishingBitmap, CreateFinishingPreviewControl),
    // Step 51
    MARGIN("SPN_D071_MarginsEntry_Left", 51, CSpinEditBox_MarginLeft, "Portrait"),
    MARGIN("SPN_D071_MarginsEntry_Right", 51, CSpinEditBox_MarginRight, "Portrait"),
    MARGIN("SPN_D071_MarginsEntry_Top", 51, CSpinEditBox_MarginTop, "Landscape"),
    MARGIN("SPN_D071_MarginsEntry_Bottom", 51, CSpinEditBox_MarginBottom, "Landscape"),
    ROW("TXT_D071_UnitMargins_Left", 51, CStaticText_Units, Static),
    ROW("TXT_D071_UnitMargins_Right", 51, CStaticText_Units, Static),
    ROW("TXT_D071_UnitMargins_Top", 51, CStaticText_Units, Static),
    ROW("TXT_D071_UnitMargins_Bottom", 51, CStaticText_Units, Static),
    ROW("RBN_D071_Units", 51, CRadioButtons_Units, Radio),
    BY("LST_D071_MarginsEntryList", 51, CListBox_MarginsEntry, CreateMarginsControl),
    BY("CMB_D071_MarginsPaperSize", 51, CComboBox_MarginsPaperSize, CreateMarginsControl),
    // Step 52
    ROW("TXT_T001_AccountingInfo", 52, CStaticText_Info, Static),
    ROW("TXT_T001_BiDiSetupInfo", 52, CStaticText_Info, Static),
    ROW("TXT_T001_InstallableOptionsInfo", 52, CStaticText_Info, Static),
    // Step 53
    DEC("SPN_D074_ScaleVertical", 53, 2, 100, 0),
    DEC("SPN_D074_ScaleHorizontal", 53, 2, 100, 0),
    // Step 54
    BY("EDT_D075_SpecifyURL", 54, CEditBox_URL, MakeAddressControl),
    BY("BTN_D075_OK", 54, CButton_URLOk, MakeAddressControl),
    // Step 55
    BY("BTN_D091_BACK", 55, CButton_SlotguideBack, CreateSlotguideControl),
    BY("BTN_D091_NEXT", 55, CButton_SlotguideNext, CreateSlotguideControl),
    BY("BTN_D091_FINISH", 55, CButton_SlotguideOk, CreateSlotguideControl),
    BY("RBN_D091_SlotguideObjectType", 55, CRadioButtons_ObjectType, CreateSlotguideControl),
    BY("BMP_D091_SlotguideObjectTypeBitmap", 55, CBitmapCtrl_ObjectType, CreateSlotguideControl),
    BY("BMP_D091_SlotguideStatus_Step1", 55, CBitmapCtrl_StatusStep, CreateSlotguideControl),
    BY("BMP_D091_SlotguideStatus_Step2", 55, CBitmapCtrl_StatusStep, CreateSlotguideControl),
    BY("BMP_D091_SlotguideStatus_Step3", 55, CBitmapCtrl_StatusStep, CreateSlotguideControl),
    BY("TXT_D091_SlotguideStatus_Step1", 55, CStaticText_StatusStep, CreateSlotguideControl),
    BY("TXT_D091_SlotguideStatus_Step2", 55, CStaticText_StatusStep, CreateSlotguideControl),
    BY("TXT_D091_SlotguideStatus_Step3", 55, CStaticText_StatusStep, CreateSlotguideControl),
    BY("TXT_D091_SlotguideStatus_InfoFrame", 55, CStaticText_StatusText, CreateSlotguideControl),
    BY("TXT_D091_SlotguideStatus_Info", 55, CStaticText_StatusText, CreateSlotguideControl),
    BY("BMP_D091_SlotguideGuidanceBitmap", 55, CBitmapCtrl_GuidanceBitmap, CreateSlotguideControl),
    BY("TXT_D091_SlotguideGuidance_InfoFrame", 55, CStaticText_GuidanceText, CreateSlotguideControl),
    BY("TXT_D091_SlotguideGuidance_Info", 55, CStaticText_GuidanceText, CreateSlotguideControl),
    // Step 56
    BY("CMB_D061_CreepPaperType", 56, CComboBox_CreepPaperType, CreateBookletControl),
    DEC("SPN_D061_CreepSize", 56, 2, 100, 1),
    BY("SPN_D061_CreepMarginSize", 56, CSpinEditBox_CreepMarginSize, CreateBookletControl),
    BY("RBN_D078_Units", 56, CRadioButtons_CreepSettingUnits, CreateBookletControl),
    BY("CMB_D078_CreepPaperType", 56, CComboBox_CreepPaperType, CreateBookletControl),
    DEC("SPN_D078_CreepSize", 56, 2, 100, 1),
    BY("SPN_D078_CreepMarginSize", 56, CSpinEditBox_CreepMarginSize, CreateBookletControl),
    // Step 57
    ROW("RBN_T019_OutputColor", 57, CRadioButtons_OutputColor, Radio),
};

#undef ROW
#undef BY
#undef PENDING
#undef SUMMARY
#undef DEC
#undef TRAY
#undef MOVE
#undef MARGIN

}  // namespace catalogue_rows

using catalogue_rows::kCatalogue;

// Gives a view of the table in its own order, not a copy. The table lives as long as the program,
// so the view may be kept, and its elements are const, so a caller can read names, steps and class
// names but cannot change a row. Reading it makes no control.
std::span<const CatalogueEntry> ControlCatalogue() { return kCatalogue; }

// Answers in two ways at once: the return value says what happened and made holds the control. The
// two agree, as made is non-null exactly when the answer is kMade. The control is a bare pointer
// that nothing here keeps or deletes, so it becomes the caller's to look after. Refusal is kept
// apart from kNone so that the caller can tell a known control that failed from a name the table
// does not provide.
CatalogueAnswer FindCatalogueControl(const CatalogueRequest& request, CCtrlBase*& made) {
  // Cleared before the search, so a caller's old pointer cannot be mistaken for a result when the
  // answer is kRefused or kNone. The old object is not deleted.
  made = nullptr;
  for (const CatalogueEntry& row : kCatalogue) {
    // Rows without a maker are passed over as if they were not there, which also keeps the call
    // below from going through a null pointer. The names must agree in full and in case:
    // "BMP_D023_INDICATOR" is found, "BMP_D023_Indicator" is not, and neither is a name with a
    // suffix such as "2nd" unless it has its own row.
    if (!row.make || request.name != row.name) continue;
    // Covers the maker together with the constructors and creation functions it calls, so running
    // out of memory at any depth below counts as a refusal. Other exceptions are not caught and
    // pass on to the caller, with made still null.
    try {
      // The row goes along with the request, which is how one maker such as Decimal() can serve
      // many rows with different numbers.
      made = row.make(row, request);
    } catch (const std::bad_alloc&) {
      // A recognised name whose control cannot be had makes no control at
      // all: a generic one would lose the rules this class keeps.
      made = nullptr;
      // Ends the search at once. Later rows are not tried, even one with the same name, because
      // that row could make a different class in place of the one that failed.
      return CatalogueAnswer::kRefused;
    }
    // A null without an exception is not an end: the loop goes on and may meet the same name again
    // further down. For BTN_T005_Defaults a control made by the step 8 row returns here, and the
    // step 14 row is not looked at. A maker that wants its failure to be final must throw
    // std::bad_alloc, as PrinterStatus() does.
    if (made) return CatalogueAnswer::kMade;
  }
  // Reached when no row has the name, and also when the rows that have it gave null. The caller
  // cannot tell these two cases apart, and made is null in both.
  return CatalogueAnswer::kNone;
}

}  // namespace Qvpf
