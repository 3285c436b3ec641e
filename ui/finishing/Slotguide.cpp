/*
 * Runs a guide whose current page is kept in the setting SlotguideStatus. On opening, the dialog
 * copies the current paper, type and tray into Slotguide settings; OK applies them back to the
 * ordinary settings, while Cancel only resets the status. Back and Next change the status and post
 * an update request, and the texts and the OK button read it again in Update to choose their
 * string or visibility. The factory at the end picks the class for each control name.
 */
#include "Slotguide.h"

#include <algorithm>
#include <vector>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"

namespace Qvpf {

namespace {

// Null data and a setting that leaves the value alone both give an empty string. An empty page
// matches none of the page names, which is why the button handlers can use data_ inside their page
// branches without a check of their own.
std::string Read(IDataMgr* data, const char* setting) {
  std::string value;
  if (data) data->GetValue(setting, value);
  return value;
}

// True only if the macro could be evaluated and its option list contains `option`; null data or a
// failed evaluation counts as not listed.
bool InMacro(IDataMgr* data, const char* macro, const char* feature, const std::string& option) {
  std::vector<std::string> options;
  return data && data->EvaluateMacro(macro, feature, options) &&
         std::find(options.begin(), options.end(), option) != options.end();
}

// Visibility and enabling change together, so a control that is not on the current page takes no
// input either.
void Show(HWND window, bool shown) {
  if (!window) return;
  ShowWindow(window, shown ? SW_SHOW : SW_HIDE);
  EnableWindow(window, shown);
}

// Clears the text on failure, so a caller gets an empty string and not a partly filled one.
std::u16string StringOf(IDataMgr* data, UINT id) {
  std::u16string text;
  if (!data || !data->LoadStringFromDlls(StringLibraries(data), id, text)) text.clear();
  return text;
}

}  // namespace

// ---- the dialog

INT_PTR CDlgSlotguide::OnInitDialog(CMsgInfo& message) {
  // These settings are written before the base OnInitDialog runs, so whatever it sets up finds
  // them ready.
  if (data_) {
    const std::string bin = Read(data_, "InputBin");
    const std::string feed = Read(data_, "pfsst_FeedDirection");
    std::string paper;
    // Finds the size that is really fed. For KTW, "SameAsPaperSize" is only a reference and is
    // replaced by the value of PaperSize. Otherwise FitToNewPage decides: "Off" takes PaperSize,
    // and any other value, even an empty one, takes OutputPaperSize.
    if (Read(data_, "PDLKind") == "KTW") {
      paper = Read(data_, "OutputPaperSize");
      if (paper == "SameAsPaperSize") paper = Read(data_, "PaperSize");
    } else {
      paper = Read(data_, Read(data_, "FitToNewPage") == "Off" ? "PaperSize" : "OutputPaperSize");
    }
    data_->SetValue("SlotguidePaperSize", paper);
    const std::string type = Read(data_, bin == "Bypass" ? "BypassPaperType" : "PaperType");
    data_->SetValue("SlotguidePaperType", type);
    // Every bin except Bypass starts the guide as Tray1.
    data_->SetValue("SlotguideSourceTray", bin == "Bypass" ? "Bypass" : "Tray1");
    const char* orientation = feed == "LR" ? "Landscape" : "Portrait";
    data_->SetValue("BypassFeedOrienation", orientation);
    data_->SetValue("TrayFeedOrienation", orientation);
    data_->SetValue("SlotguideStatus", "page1");
    // The first list that holds the paper decides.
    const char* object = "Other";
    bool engine = false;
    // The order matters: sizes are asked before types. A size in the Fixed_CanOutput list ends the
    // search as "Other" even if the paper type is in the envelope list, and a paper in none of the
    // lists is "Other" too.
    if (InMacro(data_, "@CM_PaperSize_CanSelectWhen_Slotguide_ObjectEnvelope", "SlotguidePaperSize", paper))
      object = "Envelope";
    else if (InMacro(data_, "@CM_PaperSize_CanSelectWhen_Slotguide_ObjectPostcard", "SlotguidePaperSize", paper))
      object = "Postcard";
    else if (InMacro(data_, "@CM_PaperSize_Fixed_CanOutput", "SlotguidePaperSize", paper))
      engine = true;
    else if (InMacro(data_, "@CM_PaperType_CanSelectWhen_Slotguide_ObjectEnvelope", "SlotguidePaperType", type))
      object = "Envelope";
    else if (InMacro(data_, "@CM_PaperType_CanSelectWhen_Slotguide_ObjectPostcard", "SlotguidePaperType", type))
      object = "Postcard";
    if (engine)
      data_->ChangeSettingWnd("SlotguideObjectType", "Other", data_->GetCstHandler(), window_);
    else
      data_->SetValue("SlotguideObjectType", object);
  }
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgSlotguide::OnOK(CMsgInfo& message) {
  if (data_) {
    // All three choices are read before the first change is applied, so nothing implied by a
    // change can alter them.
    const std::string paper = Read(data_, "SlotguidePaperSize");
    const std::string type = Read(data_, "SlotguidePaperType");
    const std::string tray = Read(data_, "SlotguideSourceTray");
    ICstHandler* handler = data_->GetCstHandler();
    // Each change applies what it implies before the next.
    auto apply = [&](const char* feature, const std::string& option) { data_->ApplySetting(feature, option, handler); };
    apply("InputBin", tray);
    apply(tray == "Bypass" ? "BypassPaperType" : "PaperType", type);
    // Mirrors the reading in OnInitDialog, so the same size is found when the guide opens again.
    // For KTW, "SpecifySize" goes into PaperSize, with "SameAsPaperSize" as the output size
    // pointing to it. Otherwise FitToNewPage is set first, to "Off" for "SpecifySize" and "On" for
    // other sizes, and with "Off" the output size is not touched.
    if (Read(data_, "PDLKind") == "KTW") {
      apply("PaperSize", paper);
      apply("OutputPaperSize", paper == "SpecifySize" ? std::string("SameAsPaperSize") : paper);
    } else if (paper == "SpecifySize") {
      apply("FitToNewPage", "Off");
      apply("PaperSize", paper);
    } else {
      apply("FitToNewPage", "On");
      apply("PaperSize", paper);
      apply("OutputPaperSize", paper);
    }
    // Only a guide that reached its last page is reset here; Cancel resets it from any page.
    if (Read(data_, "SlotguideStatus") == "page3") data_->SetValue("SlotguideStatus", "page0");
  }
  return CDspDlg::OnOK(message);
}

INT_PTR CDlgSlotguide::OnCancel(CMsgInfo& message) {
  if (data_) data_->SetValue("SlotguideStatus", "page0");
  return CDspDlg::OnCancel(message);
}

// ---- the page buttons

void CButton_SlotguideBack::ApplyState() {
  if (window_ && GetState() == kStateDimmed && GetFocus() == window_)
    SendMessageW(dialog_, WM_NEXTDLGCTL, 0, FALSE);
  CButton::ApplyState();
}

int CButton_SlotguideBack::OnCommand(CMsgInfo& message) {
  // The page is read once into a copy, so a single click cannot go from page3 to page2 and on to
  // page1.
  const std::string page = Read(data_, "SlotguideStatus");
  if (page == "page2") data_->SetValue("SlotguideStatus", "page1");
  if (page == "page3") data_->SetValue("SlotguideStatus", "page2");
  message.PostUpdateRequest();
  return CButton::OnCommand(message);
}

int CButton_SlotguideNext::OnCommand(CMsgInfo& message) {
  const std::string page = Read(data_, "SlotguideStatus");
  if (page == "page1") {
    data_->SetValue("SlotguideStatus", "page2");
  } else if (page == "page2") {
    std::vector<std::string> guidance;
    // The guidance is set only when the macro leaves exactly one option; with none or several the
    // earlier value stays. This happens before the status becomes page3, the page on which the
    // guidance is shown.
    if (data_->EvaluateMacro("@CM_SlotguideGuidance_SelectWhen_StatusPage3", "SlotguidePaperSize", guidance) &&
        guidance.size() == 1)
      data_->SetValue("SlotguideGuidance", guidance[0]);
    data_->ApplySetting("SlotguideStatus", "page3", data_->GetCstHandler());
  }
  message.PostUpdateRequest();
  return CButton::OnCommand(message);
}

std::u16string CButton_SlotguideOk::GetLabelText() {
  caption_ = StringOf(data_, 31196);
  return caption_;
}

int CButton_SlotguideOk::OnInit(CMsgInfo&) {
  SetDlgItemTextW(dialog_, itemId_, GetLabelText().c_str());
  // Hides the button on page1 only; from then on Update shows it on page3 and hides it on any
  // other page.
  if (Read(data_, "SlotguideStatus") == "page1") Show(window_, false);
  return 0;
}

int CButton_SlotguideOk::Update(CMsgInfo&) {
  Show(window_, Read(data_, "SlotguideStatus") == "page3");
  return 1;
}

int CRadioButtons_ObjectType::OnCommand(CMsgInfo& message) {
  message.PostUpdateRequest();
  return CRadioButtons::OnCommand(message);
}

// ---- pictures

int CBitmapCtrl_ObjectType::Update(CMsgInfo&) {
  RefreshInfo();
  if (info_) info_->LoadValue();
  Subclass();
  ApplyState();
  if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

// Besides creating the picture, places a companion item over it, measured from bitmap 31120. For a
// bitmap 150 wide and 40 high on a picture whose left edge is at 10, the item starts at 13 and is
// 129 wide and 40 high. Other names have no companion and move nothing.
CBitmapCtrl_StatusStep::CBitmapCtrl_StatusStep(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                               const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name) {
  const int companion = name == "BMP_D091_SlotguideStatus_Step1"   ? 31103
                        : name == "BMP_D091_SlotguideStatus_Step2" ? 31105
                        : name == "BMP_D091_SlotguideStatus_Step3" ? 31107
                                                                   : 0;
  HWND item = companion ? GetDlgItem(dialog, companion) : nullptr;
  HBITMAP bitmap = LoadBitmapResource(FindBitmapModule(31120), 31120);
  if (item && window_ && bitmap) {
    BITMAP size{};
    GetObjectW(bitmap, sizeof size, &size);
    RECT picture{};
    GetWindowRect(window_, &picture);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&picture), 2);
    // The smaller edge is the left one in whichever order the mapping to dialog coordinates leaves
    // the two.
    MoveWindow(item, std::min(picture.left, picture.right) + 3, picture.top, size.bmWidth - 21, size.bmHeight, FALSE);
  }
  // The bitmap served only for its size and is owned here, so it is freed whether or not the item
  // was moved.
  if (bitmap) DeleteObject(bitmap);
}

int CBitmapCtrl_StatusStep::Update(CMsgInfo&) {
  RefreshInfo();
  Subclass();
  if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

// ---- texts

void CenterTextVertically(HWND item) {
  if (!item) return;
  RECT client{};
  GetClientRect(item, &client);
  WCHAR text[257] = {};
  GetWindowTextW(item, text, 257);
  HDC dc = GetDC(item);
  if (!dc) return;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0));
  // The text is measured in the item's own font; the old font goes back before the DC is released.
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  RECT measured = client;
  DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  if (previous) SelectObject(dc, previous);
  ReleaseDC(item, dc);
  const int spare = (client.bottom - client.top) - (measured.bottom - measured.top);
  if (spare / 2 < 1) return;
  RECT frame{};
  GetWindowRect(item, &frame);
  HWND parent = GetParent(item);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&frame), 2);
  MoveWindow(item, frame.left, frame.top + spare / 2, frame.right - frame.left, frame.bottom - frame.top - spare, FALSE);
}

CStaticText_StatusStep::CStaticText_StatusStep(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                               const std::string& name, const std::string& dialogName)
    : CStaticText(owner, data, dialog, name, dialogName, 0) {
  const UINT id = name == "TXT_D091_SlotguideStatus_Step1"   ? 31117
                  : name == "TXT_D091_SlotguideStatus_Step2" ? 31118
                  : name == "TXT_D091_SlotguideStatus_Step3" ? 31119
                                                             : 0;
  // The text is loaded here but reaches the window in OnInit, where it is centred after being set,
  // since the measuring reads the window's text.
  if (id) text_ = StringOf(data, id);
}

int CStaticText_StatusStep::OnInit(CMsgInfo&) {
  SetDlgItemTextW(dialog_, itemId_, text_.c_str());
  CenterTextVertically(window_);
  return 0;
}

int CStaticText_StatusStep::Update(CMsgInfo&) {
  CenterTextVertically(window_);
  if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

INT_PTR CStaticText_StatusStep::OnCtlColorStatic(CMsgInfo& message) {
  HDC dc = reinterpret_cast<HDC>(message.wParam);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  // A null brush paints no background, so what lies behind the text stays visible. It is a stock
  // object and needs no deletion.
  return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

CStaticText_StatusText::~CStaticText_StatusText() {
  if (brush_) DeleteObject(brush_);
}

int CStaticText_StatusText::OnInit(CMsgInfo&) {
  // Created once and kept until the destructor, because OnCtlColorStatic hands out this same
  // handle for every paint.
  if (!brush_) brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  if (itemId_ == 31109) {
    SetDlgItemTextW(dialog_, itemId_, StringOf(data_, 31114).c_str());
    CenterTextVertically(window_);
  }
  return 0;
}

int CStaticText_StatusText::Update(CMsgInfo&) {
  // Only item 31109 has text that follows the page; another item of this class uses just the
  // colours. A status other than the three pages empties the text.
  if (itemId_ != 31109) return 1;
  const std::string page = Read(data_, "SlotguideStatus");
  const UINT id = page == "page1" ? 31114 : page == "page2" ? 31115 : page == "page3" ? 31116 : 0;
  SetDlgItemTextW(dialog_, itemId_, id ? StringOf(data_, id).c_str() : u"");
  return 1;
}

INT_PTR CStaticText_StatusText::OnCtlColorStatic(CMsgInfo& message) {
  HDC dc = reinterpret_cast<HDC>(message.wParam);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(brush_);
}

int CStaticText_GuidanceText::OnInit(CMsgInfo&) {
  if (!brush_) brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  if (Read(data_, "SlotguideStatus") == "page1") Show(window_, false);
  return 0;
}

int CStaticText_GuidanceText::Update(CMsgInfo&) {
  if (Read(data_, "SlotguideStatus") != "page3") {
    Show(window_, false);
    return 1;
  }
  // Item 31163 gets the display name of the chosen guidance, or an empty text if there is none. It
  // is set before the item is shown, so an older name does not appear first.
  if (itemId_ == 31163) {
    std::u16string name;
    const std::string guidance = Read(data_, "SlotguideGuidance");
    if (!data_ || !data_->GetOptionDisplayName("SlotguideGuidance", guidance, name)) name.clear();
    SetWindowTextW(window_, name.c_str());
  }
  Show(window_, true);
  return 1;
}

CCtrlBase* CreateSlotguideControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void*) {
  // Matches only if "_D091_" starts exactly at index 3, after a three-letter prefix such as BTN.
  // Any other name gives nullptr, as does a D091 name that no line below knows.
  if (name.rfind("_D091_", 3) != 3) return nullptr;
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "BTN_D091_BACK") return new CButton_SlotguideBack(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_D091_NEXT") return new CButton_SlotguideNext(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_D091_FINISH") return new CButton_SlotguideOk(owner, data, dialog, name, dialogName, 0);
  if (name == "RBN_D091_SlotguideObjectType") return new CRadioButtons_ObjectType(owner, data, dialog, name, kSuffixLabel);
  if (name == "BMP_D091_SlotguideObjectTypeBitmap") return new CBitmapCtrl_ObjectType(owner, data, dialog, name);
  if (name == "BMP_D091_SlotguideGuidanceBitmap") return new CBitmapCtrl_GuidanceBitmap(owner, data, dialog, name);
  // rfind with position 0 tests the start of the name, so one line serves all the steps; the
  // constructor tells them apart by the full name.
  if (name.rfind("BMP_D091_SlotguideStatus_Step", 0) == 0) return new CBitmapCtrl_StatusStep(owner, data, dialog, name);
  if (name.rfind("TXT_D091_SlotguideStatus_Step", 0) == 0)
    return new CStaticText_StatusStep(owner, data, dialog, name, dialogName);
  if (name == "TXT_D091_SlotguideStatus_InfoFrame" || name == "TXT_D091_SlotguideStatus_Info")
    return new CStaticText_StatusText(owner, data, dialog, name, dialogName, 0);
  if (name == "TXT_D091_SlotguideGuidance_InfoFrame" || name == "TXT_D091_SlotguideGuidance_Info")
    return new CStaticText_GuidanceText(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
