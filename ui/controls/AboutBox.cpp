/*
 * Supplies the texts, controls and layout of the About dialog. CreateAboutControl picks a class by
 * control name. A text control builds its text in its constructor from the module's version
 * resource and the data manager's strings and attributes, and Update later creates the font and
 * hands both to the window. The logo control reads the comment in its constructor, then OnInit
 * sets the picture and resizes the dialog around it, and OnPaint draws the picture with the
 * comment on top. The text builders share small lookup helpers that turn a failed lookup into an
 * empty string or a false answer.
 */
#include "AboutBox.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "CtrCreator.h"
#include "DspInfo.h"
#include "NamedDialogs.h"
#include "PaperOutputControls.h"
#include "util/HostInfo.h"
#include "util/StringUtil.h"
#include "win/shellapi.h"
#include "win/spool.h"
#include "win/text.h"

namespace Qvpf {

namespace {

constexpr size_t kVersionTextLimit = 127;  // 128 characters with the terminator
constexpr int kOldLookItem = 30081;
// The comment text's item: its place and font are the logo's comment's.
constexpr int kCommentItem = 3807;

// Without a data manager the result is empty, so callers can join it to other text unchecked.
std::u16string Ui(IDataMgr* data, UINT id) {
  std::u16string text;
  if (data) data->LoadString(id, text);
  return text;
}

// Only the exact value "On" counts; a failed read or a missing data manager means the older look.
bool NewLook(IDataMgr* data) {
  std::string value;
  return data && data->GetValue("pfsst_NewCI", value) == S_OK && value == "On";
}

std::string Value(IDataMgr* data, const char* name) {
  std::string value;
  // Clearing on failure drops whatever the call may have left in the string.
  if (data && data->GetValue(name, value) != S_OK) value.clear();
  return value;
}

// An absent keyword and an empty one look the same to callers, which is how "*PDCTID:" decides
// whether the driver is customised.
std::string Keyword(IDataMgr* data, const char* keyword) {
  std::string value;
  if (!data || data->GetGlobalAttributeText(keyword, value) != S_OK) return {};
  return value;
}

// The language and code page, as four hex digits each, name the string table: 0x0409 and 0x04b0
// with "LegalCopyRight" give \StringFileInfo\040904b0\LegalCopyRight. The value found lies inside
// the block, so the text is copied out and may outlive it.
std::u16string QueryString(const std::vector<BYTE>& block, WORD language, WORD codePage, const char* name) {
  char query[96];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
  void* value = nullptr;
  UINT length = 0;
  const std::u16string wide = Utf8ToWide(query);
  if (!VerQueryValueW(block.data(), wide.c_str(), &value, &length) || !value || length == 0) return {};
  // The length the block gives (characters, the terminator counted when
  // there is one), and never past the block: a value at its end need not
  // be terminated.
  const BYTE* at = static_cast<const BYTE*>(value);
  const BYTE* end = block.data() + block.size();
  if (at < block.data() || at >= end) return {};
  // Room counts whole characters, so an odd last byte is left out. With 12 bytes to the end and a
  // stated length of 7, six characters are copied.
  const size_t room = static_cast<size_t>(end - at) / sizeof(WCHAR);
  std::u16string text(static_cast<const WCHAR*>(value), std::min<size_t>(length, room));
  // The stated length may include the terminator, and u16string would keep it as a character, so
  // the text is cut at the first zero.
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

// The value is a list of WORD pairs, language first and code page second; the first pair is used.
// Both outputs keep their old values when the result is false.
bool FirstTranslation(const std::vector<BYTE>& block, WORD& language, WORD& codePage) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || !value || length < 4)
    return false;
  const WORD* pair = static_cast<const WORD*>(value);
  language = pair[0];
  codePage = pair[1];
  return true;
}

// The module this code is part of: uikit, or a test program.
HMODULE ThisModule() {
  // The address of a static variable lies in the image this code was linked into, which lets the
  // system find that module. The reference count stays unchanged, so callers must not free the
  // handle.
  static const int anchor = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&anchor), &module))
    return nullptr;
  return module;
}

}  // namespace

bool ReadVersionResource(HMODULE module, DWORD& mostSignificant, DWORD& leastSignificant, std::u16string& copyright) {
  mostSignificant = leastSignificant = 0;
  HRSRC found = module ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION) : nullptr;
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* locked = loaded ? LockResource(loaded) : nullptr;
  if (!locked || size == 0) return false;
  // The copy gives QueryString a buffer whose start and size are known, which its bounds check
  // needs.
  std::vector<BYTE> block(static_cast<const BYTE*>(locked), static_cast<const BYTE*>(locked) + size);
  void* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), u"\\", &fixed, &length) && fixed && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    // Each half packs two numbers: 0x00060004 is 6 in the high word and 4 in the low word.
    mostSignificant = info->dwProductVersionMS;
    leastSignificant = info->dwProductVersionLS;
  }
  WORD language = 0, codePage = 0;
  if (!FirstTranslation(block, language, codePage)) return false;
  copyright = QueryString(block, language, codePage, "LegalCopyRight");
  return !copyright.empty();
}

bool BuildVersionText(IDataMgr* data, CSystemUIInfo* owner, std::u16string& text, HWND dialog, HMODULE module) {
  DWORD ms = 0, ls = 0;
  std::u16string copyright;
  ReadVersionResource(module, ms, ls, copyright);
  // Without an owner the host detail stays 0 and is still passed to the format.
  LONG detail = 0;
  if (owner) owner->GetHostKind(dialog, &detail);
  text = Ui(data, 8307) + u"\n";
  // With halves 0x00060004 and 0x00030001 the four numbers are 6, 4, 3 and 1. The order of the
  // arguments is fixed, so the wording of string 8303 has to follow it.
  std::u16string filled = Stand::FormatSafeW(
      Ui(data, 8303), {Stand::FormatArg(int(HIWORD(ms))), Stand::FormatArg(int(LOWORD(ms))),
                       Stand::FormatArg(int(HIWORD(ls))), Stand::FormatArg(int(LOWORD(ls))),
                       Stand::FormatArg(Ui(data, 8308)), Stand::FormatArg(int(detail))});
  // The limit covers the filled string 8303 alone; strings 8307, 8305 and 26305 are joined outside
  // it.
  if (filled.size() > kVersionTextLimit) filled.resize(kVersionTextLimit);
  text += filled + u" " + Ui(data, 8305);
  if (!Keyword(data, "*PDCTID:").empty()) text += u" " + Ui(data, 26305);
  return true;
}

// Text is left as it was when there is no model name. Otherwise the name is cut before the
// language given by "PDLKind": "QV Sample PCL Pro" becomes "QV Sample" for PCL and stays whole for
// PS.
bool BuildModelNameText(std::u16string& text, IDataMgr* data) {
  std::string name;
  if (!data || data->GetGlobalAttributeText("*ModelName:", name) != S_OK) return false;
  const std::string kind = Value(data, "PDLKind");
  // The leading space belongs to the search, so a name that begins with "PCL" is not cut to
  // nothing.
  const char* cut = kind == "PCL" ? " PCL" : kind == "PS" ? " PS" : nullptr;
  if (cut)
    if (const size_t at = name.find(cut); at != std::string::npos) name.resize(at);
  text = Utf8ToWide(name);
  return true;
}

// In window text and in DrawTextW a single ampersand underlines the next character, while a
// doubled one shows as one ampersand. "A&B" therefore becomes "A&&B".
std::string EscapeAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

bool GetAboutCommentText(IDataMgr* data, std::u16string& text) {
  // A driver that is not customised leaves text untouched and still counts as success. Keyword
  // also returns an empty string for a null data manager, so data can be used freely below.
  if (Keyword(data, "*PDCTID:").empty()) return true;
  text = Ui(data, 26306);
  std::string comment;
  if (data->GetGlobalAttributeText("*AdditionalVersionComment:", comment) == S_OK)
    text += Utf8ToWide(EscapeAmpersands(comment));
  return true;
}

bool ReadCoreDriverVersionText(IDataMgr* data, std::u16string& text) {
  HANDLE printer = data ? data->GetPrinterHandle() : nullptr;
  if (!printer) return false;
  DWORD needed = 0;
  // This first call has no buffer and serves to learn the size; its failure is expected, and a
  // size still at zero ends the attempt.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) return false;
  // The string pointers in the structure point into info, so that buffer must live until the last
  // use of pConfigFile.
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  if (!driver->pConfigFile) return false;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(driver->pConfigFile, &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(driver->pConfigFile, 0, size, block.data())) return false;
  WORD language = 0, codePage = 0;
  if (!FirstTranslation(block, language, codePage)) return false;
  text = Ui(data, 8309) + QueryString(block, language, codePage, "ProductVersion") + u"\n" +
         QueryString(block, language, codePage, "LegalCopyRight");
  return true;
}

bool BuildCopyrightText(IDataMgr* data, std::u16string& text, HMODULE module) {
  DWORD ms = 0, ls = 0;
  std::u16string copyright;
  ReadVersionResource(module, ms, ls, copyright);
  if (Value(data, "PDLKind") == "PS") {
    std::u16string core;
    ReadCoreDriverVersionText(data, core);
    text = copyright + u"\n" + core;
  } else {
    text = u"\n\n" + copyright;
  }
  return true;
}

COLORREF GetLogoTextColor() { return RGB(0, 0, 0); }

int OpenWebSite(IDataMgr* data) {
  const std::u16string address = Ui(data, 8311);
  // The address comes from an outside library: nothing but a web page opens.
  if (IsWebAddress(address)) ShellExecuteW(nullptr, u"open", address.c_str(), u"", u"", SW_SHOW);
  return 1;
}

// ---- the texts ----

CStaticText_VersionInfo::CStaticText_VersionInfo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                 const std::string& name, const std::string& dialogName)
    : CStaticText(owner, data, dialog, name, dialogName, 0) {
  // Heights are kept in points here and become pixels in Update. A name that matches none of the
  // four below keeps height 10 and an empty text.
  font_.lfHeight = 10;
  font_.lfWeight = 400;
  const char16_t face[] = u"Arial";
  std::copy(std::begin(face), std::end(face), font_.lfFaceName);
  if (name == "TXT_D029_AboutModelName") {
    BuildModelNameText(text_, data);
    font_.lfHeight = 18;
    font_.lfWeight = 700;
  } else if (name == "TXT_D029_VersionInfo") {
    BuildVersionText(data, owner, text_, dialog, ThisModule());
    font_.lfHeight = 14;
  } else if (name == "TXT_D029_CommentInfo") {
    GetAboutCommentText(data, text_);
    font_.lfHeight = 14;
  } else if (name == "TXT_D029_CopyRightInfo") {
    BuildCopyrightText(data, text_, ThisModule());
    font_.lfHeight = 9;
  }
}

CStaticText_VersionInfo::~CStaticText_VersionInfo() {
  // The control owns the font, and the handle is still null if Update never created one.
  if (fontHandle_) DeleteObject(fontHandle_);
}

int CStaticText_VersionInfo::GetDisplayState() { return GetInfoState(); }

int CStaticText_VersionInfo::Update(CMsgInfo&) {
  if (RefreshInfo()) {
    HDC dc = GetDC(dialog_);
    // The font is made on the first refresh and reused afterwards, so a later change of resolution
    // or look does not alter it.
    if (!fontHandle_) {
      LOGFONTW font = font_;
      const int resolution = NewLook(data_) ? 96 : (dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96);
      // A negative height asks for character height instead of cell height. 18 points give -24 at
      // 96 dpi and -36 at 144 dpi; the newer look uses 96 whatever the screen reports.
      font.lfHeight = -MulDiv(font_.lfHeight, resolution, 72);
      fontHandle_ = CreateFontIndirectW(&font);
    }
    if (fontHandle_ && window_) {
      SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_), TRUE);
      SetWindowTextW(window_, text_.c_str());
    }
    if (dc) ReleaseDC(dialog_, dc);
  }
  ApplyState();
  return 1;
}

INT_PTR CStaticText_VersionInfo::OnCtlColorStatic(CMsgInfo& message) {
  if (!NewLook(data_)) return 0;
  HDC dc = reinterpret_cast<HDC>(message.wParam);
  SetTextColor(dc, GetLogoTextColor());
  SetBkMode(dc, TRANSPARENT);
  // The hollow brush and the transparent mode let what lies behind the text show through. A stock
  // object must not be created or freed per message.
  return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
}

int CButton_ExecuteWebSite::OnCommand(CMsgInfo&) { return OpenWebSite(data_); }

// ---- the logo ----

CBitmapCtrl_CorporationLogo::CBitmapCtrl_CorporationLogo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                         const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name) {
  // The comment is read once, so the attributes must be in place before the control is
  // constructed.
  GetAboutCommentText(data, comment_);
}

int CBitmapCtrl_CorporationLogo::OnInit(CMsgInfo& message) {
  const int result = CBitmapCtrl::OnInit(message);
  const LONG id = GetBitmapId();
  if (HBITMAP picture = LoadBitmapResource(FindBitmapModule(id), id); picture && window_) {
    // The control keeps the picture it was given before, if any, and frees it.
    if (HANDLE previous = reinterpret_cast<HANDLE>(
            SendMessageW(window_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture))))
      DeleteObject(previous);
  } else if (picture) {
    // With no window to take the picture, it is still owned here and has to be freed.
    DeleteObject(picture);
  }
  // A static control can take the size of the bitmap it is given, so the dialog is measured after
  // the picture is set.
  FitDialogToLogo();
  return result;
}

void CBitmapCtrl_CorporationLogo::DrawPicture(HDC dc) {
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  const LONG id = GetBitmapId();
  HBITMAP picture = LoadBitmapResource(FindBitmapModule(id), id);
  if (picture) {
    HGDIOBJ previous = SelectObject(memory, picture);
    RECT client{};
    // The copy is not scaled: a picture larger than the client area is cut off, and a smaller one
    // fills just its own part.
    if (window_ && GetClientRect(window_, &client))
      BitBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a device context, so the earlier one
    // goes back first.
    SelectObject(memory, previous);
    DeleteObject(picture);
  }
  DeleteDC(memory);
}

bool CBitmapCtrl_CorporationLogo::OnPaint() {
  if (!window_) return false;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  if (!dc) return false;
  DrawPicture(dc);
  // Item 3807's place in the dialog stands as it is in the logo's area.
  HWND commentItem = GetDlgItem(dialog_, kCommentItem);
  RECT place{};
  // Without item 3807 the picture is painted alone. The comment follows the picture because it is
  // drawn over it.
  if (GetChildRect(commentItem, place)) {
    SetTextColor(dc, GetLogoTextColor());
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(commentItem, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, comment_.c_str(), static_cast<int>(comment_.size()), &place,
              DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    // The font belongs to item 3807, so it is only deselected here and not deleted.
    if (previous) SelectObject(dc, previous);
  }
  EndPaint(window_, &paint);
  return true;
}

// Gives the window's rectangle in the dialog's client coordinates. In a mirrored dialog the
// converted left can exceed the right, which is why the callers use min and abs.
bool CBitmapCtrl_CorporationLogo::GetChildRect(HWND window, RECT& rect) {
  if (!window || !GetWindowRect(window, &rect)) return false;
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  if (!ScreenToClient(dialog_, &corners[0]) || !ScreenToClient(dialog_, &corners[1])) return false;
  rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return true;
}

bool CBitmapCtrl_CorporationLogo::OffsetItem(int id, int dx, int dy) {
  HWND item = GetDlgItem(dialog_, id);
  RECT r{};
  if (!GetChildRect(item, r)) return false;
  OffsetRect(&r, dx, dy);
  return MoveWindow(item, std::min(r.left, r.right), r.top, std::abs(r.right - r.left), r.bottom - r.top, FALSE) !=
         FALSE;
}

bool CBitmapCtrl_CorporationLogo::ScaleItem(int id, float xs, float ys) {
  HWND item = GetDlgItem(dialog_, id);
  RECT r{};
  if (!GetChildRect(item, r)) return false;
  // Both edges are scaled and cut to whole pixels separately. At a factor of 340/300 an item from
  // 10 to 110 ends up from 11 to 124.
  r.left = LONG(float(r.left) * xs);
  r.right = LONG(float(r.right) * xs);
  r.top = LONG(float(r.top) * ys);
  r.bottom = LONG(float(r.bottom) * ys);
  return MoveWindow(item, std::min(r.left, r.right), r.top, std::abs(r.right - r.left), r.bottom - r.top, FALSE) !=
         FALSE;
}

// All four rectangles are needed, or the layout stays as it is. Run it once per dialog: neither
// the logo nor item 30081 moves, so a second call would add their difference in height again.
void CBitmapCtrl_CorporationLogo::FitDialogToLogo() {
  RECT client{}, logo{}, old{}, outer{};
  if (!GetClientRect(dialog_, &client) || !GetChildRect(window_, logo) ||
      !GetChildRect(GetDlgItem(dialog_, kOldLookItem), old) || !GetWindowRect(dialog_, &outer))
    return;
  const int width = std::abs(outer.right - outer.left), height = std::abs(outer.bottom - outer.top);
  // Both sizes are divisors for the scale factors below.
  if (width == 0 || height == 0) return;
  // A logo ending at 340 in a client area 300 wide gives 40; one that ends short of the edge gives
  // a negative value and narrows the box.
  const int dx = std::max(logo.left, logo.right) - client.right;
  const int dy = logo.bottom - old.bottom;
  if (!MoveWindow(dialog_, outer.left, outer.top, width + dx, height + dy, FALSE)) return;
  const float xs = float(width + dx) / float(width), ys = float(height + dy) / float(height);
  // These four items stretch with the box, while item 3803 and the OK button keep their size and
  // just move. An item the dialog lacks makes its call return false and is passed over.
  for (int id : {3801, 3802, 3807, 3805}) ScaleItem(id, xs, ys);
  for (int id : {3803, IDOK}) OffsetItem(id, dx, dy);
}

void PrepareAboutDialog(IDataMgr* data, HWND dialog) {
  // Hiding keeps the window and its rectangle, so FitDialogToLogo can still measure against item
  // 30081.
  if (NewLook(data)) ShowWindow(GetDlgItem(dialog, kOldLookItem), SW_HIDE);
}

INT_PTR CDlgAbout::InitControls(CMsgInfo& message) {
  PrepareAboutDialog(GetDataMgr(), GetWindow());
  return CDspDlg::InitControls(message);
}

// An unknown name gives nullptr; otherwise the caller receives a newly allocated control.
CCtrlBase* CreateAboutControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                              const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "TXT_D029_AboutModelName" || name == "TXT_D029_VersionInfo" || name == "TXT_D029_CommentInfo" ||
      name == "TXT_D029_CopyRightInfo")
    return new CStaticText_VersionInfo(owner, data, dialog, name, dialogName);
  if (name == "BTN_D029_ExecuteWebSite") return new CButton_ExecuteWebSite(owner, data, dialog, name, dialogName, 0);
  if (name == "BMP_D029_CORPORATELOGO") return new CBitmapCtrl_CorporationLogo(owner, data, dialog, name);
  return nullptr;
}

}  // namespace Qvpf
