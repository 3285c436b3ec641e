/*
 * Runs the Paper/Output tab's own controls and menus on top of the printer settings that IDataMgr
 * holds as keyword strings. The two factories at the end turn a layout name into an object, and
 * from then on the framework calls the overrides for text, state, commands and pictures. Most of
 * these methods keep no state and read the settings afresh on each call. Two classes do keep some:
 * the paper-size menu remembers the command id its separator took while the menu was built, and
 * the link picture holds a watcher that lives as long as its timer. Addresses pass the host and
 * web checks at the top before ShellExecuteW gets them.
 */
#include "PaperOutputControls.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "AdcControl.h"
#include "BidiExe.h"
#include "CtrCreator.h"
#include "FavoriteNameCombo.h"
#include "InputBinCombo.h"
#include "LayoutQuery.h"
#include "PaperOutputTab.h"
#include "PaperSummaries.h"
#include "SettingChecks.h"
#include "TextFormat.h"
#include "constraints/CstMessage.h"
#include "model/FinishingRules.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/FavoriteRegInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A null data manager and a failed read both give the empty string, so callers can compare the
// result with keywords straight away but cannot tell an unreadable setting from an empty one.
std::string PoValue(IDataMgr* data, const std::string& name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

bool PoIsIpv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find('.', i);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(i, end - i);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    // std::stoi cannot throw here, because the line above has let through nothing but one to three
    // digits.
    if (std::stoi(part) > 255) return false;
    ++parts;
    i = end + 1;
    if (end == text.size()) break;
  }
  return parts == 4;
}

// 253 characters is the longest a DNS name can be in text form. A leading "-" is refused, so the
// result cannot look like a command-line switch.
bool PoIsHostName(const std::string& text) {
  if (text.empty() || text.size() > 253 || text.front() == '-' || text.front() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// Four characters is the shortest form, "[::]". The check asks for a colon and for hexadecimal
// digits, colons and dots between the brackets; it does not count the groups.
bool PoIsBracketedIpv6(const std::string& text) {
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
  const std::string inner = text.substr(1, text.size() - 2);
  if (inner.find(':') == std::string::npos) return false;
  // The cast matters: isxdigit is undefined for a negative char other than EOF, and bytes from
  // 0x80 up are negative where char is signed.
  return std::all_of(inner.begin(), inner.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
}

}  // namespace

// None of the three forms can hold a slash, a backslash, a quote, a space or "@", and a colon can
// stand only between brackets. So "printer:80" and "javascript:" are refused, as is an empty
// address, and what passes cannot bring a path, a port or a user part into an address built from
// it.
bool IsSafeHostAddress(const std::string& address) {
  return PoIsIpv4(address) || PoIsBracketedIpv6(address) || PoIsHostName(address);
}

bool IsWebAddress(const std::u16string& text) {
  const std::string narrow = WideToUtf8(text);
  std::string lower = narrow;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  size_t start = 0;
  if (lower.rfind("http://", 0) == 0)
    start = 7;
  else if (lower.rfind("https://", 0) == 0)
    start = 8;
  else
    return false;
  // The loop variable is unsigned so that the UTF-8 bytes of non-ASCII characters, 0x80 and up, do
  // not compare as less than a space. They may stand in the path; the host check further down
  // still refuses them in the host.
  for (unsigned char c : narrow)
    if (c <= ' ' || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`') return false;
  size_t end = narrow.find_first_of("/?#", start);
  std::string host = narrow.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // A user part before the host is no address the driver names.
  if (host.find('@') != std::string::npos) return false;
  // A bracketed host has colons of its own, so the search for a port applies to the other forms
  // only. "example.com:8443" splits at 11: the port "8443" is all digits and the host shrinks to
  // "example.com". A colon with nothing after it is refused.
  if (!host.empty() && host.front() != '[') {
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      const std::string port = host.substr(colon + 1);
      if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
      host.resize(colon);
    }
  } else if (!host.empty()) {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    host.resize(close + 1);
  }
  return IsSafeHostAddress(host);
}

// Nothing is returned, so a caller cannot tell that Init failed and the program was not started.
void RunBidiProgram(IDataMgr* data, bool update) {
  CBidiExe program;
  if (program.Init(data)) program.Run(update);
}

// ---- paper-size menu ----

bool CMenuItems_PaperSize::ReadFormType(unsigned option, LONG& type) {
  // On false the caller's type is left as it was. An option without the attribute and one with an
  // empty attribute count alike.
  if (!info_) return false;
  std::string text;
  if (!OptionAttribute(data_, "PaperSize", info_->GetItemKeyword(option), "FormType", text) || text.empty())
    return false;
  type = CDspInfo::ParseNumber(text);
  return true;
}

// Depends on being asked option by option while the menu is built, because it records the id the
// separator takes. The separator goes between an option of form type 0 and a next visible one of
// type 1 to 3. With A4 (0), a hidden B5, Letter (0) and User1 (2) from id 100 on, A4 looks past B5
// to Letter and gets none; Letter sees User1 and the separator takes 102. A recorded id ends the
// search, so a menu has one separator at most.
bool CMenuItems_PaperSize::HasSeparatorAfter(unsigned option) {
  if (separator_ != 0 || !info_) return false;
  LONG type = -1;
  if (!ReadFormType(option, type) || type != 0) return false;
  unsigned next = option + 1;
  while (next < info_->GetItemCount() && info_->GetItemState(next) == kStateHidden) ++next;
  if (next >= info_->GetItemCount() || !ReadFormType(next, type)) return false;
  if (type < 1 || type > 3) return false;
  // The id the separator item is about to take.
  separator_ = next_;
  return true;
}

// The separator uses up a command id but is no option, so ids behind it are one too high. With
// first_ 100 and the separator at 102, id 103 gives 3 - 1 = 2 and id 101 gives 1. The result
// counts visible options, not all options, and the id's range is not checked here.
unsigned CMenuItems_PaperSize::CommandToIndex(WORD id) {
  unsigned index = static_cast<unsigned>(id - first_);
  if (separator_ != 0 && id >= separator_) --index;
  return index;
}

std::u16string CMenuItems_PaperSize::GetItemText(unsigned option) {
  if (!info_) return std::u16string();
  if (info_->GetItemKeyword(option) != "SpecifySize") return info_->GetItemDisplayName(option);
  // The two sizes are stored in tenths of the unit shown: 2100 and 2970 appear as 210 and 297, and
  // a remainder is dropped. Without a data manager both appear as 0.
  LONG width = 0, length = 0;
  if (data_) {
    data_->GetSettingInt("CustomPageWidth", width);
    data_->GetSettingInt("CustomPageLength", length);
  }
  // The display name holds two "%s" places, the width first.
  return SubstitutePlaceholders(info_->GetItemDisplayName(option),
                                {Utf8ToWide(std::to_string(width / 10)), Utf8ToWide(std::to_string(length / 10))},
                                kFormat256 - 1);
}

bool CMenuItems_PaperSize::OnMenuCommand(WORD id) {
  // The range check has to come first: CommandToIndex subtracts without one, and an id below
  // first_ would wrap to a huge index.
  if (!InRange(id) || !info_ || !data_) return false;
  const unsigned visible = CommandToIndex(id);
  // Two index kinds are in play. Reading the keyword and running the option's action take the
  // option index, while SelectItem below takes the visible index. With a hidden option at 1,
  // visible index 2 is option 3.
  const unsigned option = info_->VisibleToItemIndex(visible);
  if (info_->GetItemKeyword(option) == "SpecifySize") {
    // The custom size runs its option's action instead of being selected directly, and the command
    // then counts as handled.
    RunOptionAction(option);
    return true;
  }
  std::u16string library;
  data_->GetLayoutAttribute("String", library);
  // The creator is a local object, so it serves this one selection and is gone when the method
  // returns.
  CCstMessageCreator creator(data_, library, dialog_);
  info_->SelectItem(&creator, visible);
  return true;
}

// ---- input-bin menu ----

std::u16string CMenuItems_InputBin::GetItemText(unsigned option) {
  if (!info_) return std::u16string();
  const std::string& keyword = info_->GetItemKeyword(option);
  // These three entries stand for no numbered tray, so there is no loaded paper to add to their
  // names.
  if (keyword == "Auto" || keyword == "Auto_Type_Color" || keyword == "Bypass") return info_->GetItemDisplayName(option);
  std::u16string text = MakeDisplayText(info_->GetItemDisplayName(option));
  // The tray number is the entry's place among the visible ones, with "Auto" as 0, so the first
  // tray gets 1. Where the list also has "Auto_Type_Color" in front of the trays, that tray stands
  // at 2 and one is taken off again.
  int tray = static_cast<int>(info_->ItemToVisibleIndex(option));
  std::vector<std::string> options;
  if (data_ && SUCCEEDED(data_->EnumOptions("InputBin", options, 0)) &&
      std::find(options.begin(), options.end(), "Auto_Type_Color") != options.end())
    --tray;
  // A negative number belongs to no tray and would become a huge DWORD in the cast below.
  if (tray < 0) return text;
  const std::string n = std::to_string(MapTrayNumber(data_, static_cast<DWORD>(tray)));
  std::u16string information, part;
  // The argument of add is evaluated before its body runs, so part already holds the new text when
  // it is appended. A part that could not be made or is empty leaves no stray comma. A full entry
  // reads like "Tray 1 - 210x297mm, ..., Plain, White".
  auto add = [&](bool made) {
    if (!made || part.empty()) return;
    if (!information.empty()) information += u", ";
    information += part;
  };
  add(GetTrayPaperSizeText("PaperSize_Tray" + n, data_, part));
  add(GetTrayPaperDirectionText("PaperDirection_Tray" + n, data_, part));
  add(GetTrayPaperTypeText("PaperType_Tray" + n, data_, part));
  add(GetTrayPaperColorText("PaperColor_Tray" + n, data_, part));
  if (!information.empty()) text += u" - " + information;
  return text;
}

// ---- checked commands ----

UINT CMenuAction_TransparencySeparators::GetItemState() {
  const std::string value = PoValue(data_, "SeparatorOptions");
  // The check mark is added to the state the base class gives, so a disabled command stays
  // disabled. The other two commands do the same. An unreadable setting gives no mark.
  return CMenuAction::GetItemState() | (value == "Blank" || value == "Printed" ? MFS_CHECKED : 0);
}

UINT CMenuAction_MixedSizeSettings::GetItemState() {
  return CMenuAction::GetItemState() | (IsSettingEqual(data_, "EnableMixSizePrint", "True") ? MFS_CHECKED : 0);
}

UINT CMenuAction_SeparatorsCovers::GetItemState() {
  const bool any = IsSettingEqual(data_, "AddFrontCover", "On") || IsSettingEqual(data_, "AddBackCover", "On") ||
                   IsSettingEqual(data_, "InsertSeparators", "On");
  return CMenuAction::GetItemState() | (any ? MFS_CHECKED : 0);
}

// ---- load-favourite button ----

LONG CCstHandler_OpenLoadSetting::GetFeatureAction(const std::string& feature) {
  LONG action = CCstHandler_Override::GetFeatureAction(feature);
  HANDLE printer = data_ ? data_->GetPrinterHandle() : nullptr;
  // An empty favourites list replaces whatever the inner handler answered with 8, whichever
  // feature was asked about. Without a printer handle there is nothing to count, and the inner
  // answer stands.
  if (printer && CFavoriteRegInfo(printer).GetCount() == 0) action = 8;
  return action;
}

bool CButton_OpenLoadSetting::Init(CToolTip* toolTip) {
  // Once the display information is there, a repeated Init returns at once and sets nothing up a
  // second time.
  if (HasDspInfo()) return true;
  return CHandlerOwningControl::Init(toolTip);
}

// ---- printer-status button ----

CButton_PrinterStatus* CButton_PrinterStatus::Create(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                     const std::string& name, const std::string& scope) {
  // With the nothrow form a lack of memory gives null here, where the plain new of the other
  // catalogue rows throws.
  return new (std::nothrow) CButton_PrinterStatus(owner, data, dialog, name, scope, 0);
}

void CButton_PrinterStatus::OpenDeviceWebPage() {
  auto query = std::make_unique<CADCInfomationControl>(dialog_, data_);
  if (query->IsLocalPort()) {
    query->LaunchLocalStatusMonitor();
    return;
  }
  std::string address;
  const LONG result = query->Execute(CADCInfomationControl::kAddressLookup, address);
  // What the device reports goes into a command the shell runs: only a
  // plain host makes an address.
  if ((result != 0 && result != 8) || !IsSafeHostAddress(address)) return;
  const std::u16string url = u"http://" + Utf8ToWide(address) + u"/";
  ShellExecuteW(dialog_, u"open", url.c_str(), nullptr, nullptr, SW_SHOW);
}

int CButton_PrinterStatus::OnCommand(CMsgInfo& message) {
  if (message.message == WM_COMMAND && HIWORD(message.wParam) == BN_CLICKED) {
    // The feature of the layout element decides, not the control's name, so the same class serves
    // both kinds of button. The base class gets the message afterwards in either case.
    if (GetFeatureName() == "InvokeBidi")
      RunBidiProgram(data_, true);
    else
      OpenDeviceWebPage();
  }
  return CButton::OnCommand(message);
}

// ---- logo and link ----

int CActionBitmap_Corporation::OnInit(CMsgInfo& message) {
  CBitmapCtrl::Update(message);
  std::vector<std::string> bitmap;
  // The attribute must have two entries, the library's name and the bitmap's number in it; with
  // fewer the window keeps its size.
  if (data_ && SUCCEEDED(data_->GetFeatureAttributeList(GetFeatureName(), "*Bitmap:", bitmap)) &&
      bitmap.size() >= 2) {
    const LONG id = CDspInfo::ParseNumber(bitmap[1]);
    HMODULE module = nullptr;
    try {
      // An exception from GetModule is treated like a null module, so a library that cannot be had
      // costs the resizing and not the dialog.
      module = data_->GetModule(Utf8ToWide(bitmap[0]), static_cast<WORD>(id), RT_BITMAP, 0);
    } catch (const std::exception&) {
      module = nullptr;
    }
    // This bitmap is loaded just to be measured, so the window can take its size before the base
    // class initialises, and it is deleted again below.
    HBITMAP picture = module ? LoadBitmapW(module, MAKEINTRESOURCEW(id)) : nullptr;
    BITMAP size{};
    if (picture && GetObjectW(picture, sizeof size, &size))
      SetWindowPos(window_, nullptr, 0, 0, size.bmWidth, size.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
    if (picture) DeleteObject(picture);
  }
  return CClickBitmap::OnInit(message);
}

// ShellExecuteW would start a program or open a file as readily as a web page, so the string has
// to pass IsWebAddress first. The result is 1 whether or not something was opened.
int CActionBitmap_Corporation::OnClick(CMsgInfo&) {
  std::u16string address;
  // The resource library's web address; anything else is not opened.
  if (data_ && data_->LoadString(8311, address) && IsWebAddress(address))
    ShellExecuteW(dialog_, u"open", address.c_str(), nullptr, nullptr, SW_SHOW);
  return 1;
}

CActionBitmap_BidiLink::~CActionBitmap_BidiLink() {
  // Only the timer this picture started: another owner's timer 1 on the
  // window stays.
  if (!watcher_) return;
  watcher_.reset();
  // The window may be gone before its control, and a timer dies with its window, so IsWindow is
  // asked first.
  if (window_ && IsWindow(window_)) KillTimer(window_, kTimerId);
}

bool CActionBitmap_BidiLink::Init(CToolTip* toolTip) {
  // An existing watcher keeps a second Init from making another one and restarting the timer. The
  // printer handle is borrowed from the data manager and is not closed by this class.
  if (IsSettingEqual(data_, "BiDirectionalCommunication", "On") && !watcher_) {
    watcher_ = std::make_unique<Watcher>(Watcher{data_->GetPrinterHandle(), kBidiSubKey});
    if (window_) SetTimer(window_, kTimerId, kTimerPeriod, nullptr);
  }
  return CCtrlBase::Init(toolTip);
}

LRESULT CActionBitmap_BidiLink::WindowProc(CMsgInfo& message) {
  // With no callback given to SetTimer, the ticks arrive here, 5000 ms apart. A failed registry
  // read keeps the last known state. The update message is posted on every tick, changed or not,
  // and Update turns linkState_ into visibility.
  if (message.message == WM_TIMER && watcher_) {
    LONG state = 0;
    if (GetPrinterUserDword(watcher_->printer, watcher_->subkey, u"BidiLink", state)) linkState_ = state;
    PostMessageW(dialog_, kMsgUpdateAll, static_cast<WPARAM>(itemId_), 0);
  }
  return CClickBitmap::WindowProc(message);
}

int CActionBitmap_BidiLink::Update(CMsgInfo& message) {
  CBitmapCtrl::Update(message);
  // linkState_ starts at 0, so the picture stays hidden until a tick has read 1. The state is set
  // after the base class's update so that this choice is the one that stands.
  SetState(linkState_ == 1 ? kStateNormal : kStateHidden, window_);
  return 1;
}

int CActionBitmap_BidiLink::OnClick(CMsgInfo&) {
  RunBidiProgram(data_, true);
  return 1;
}

// ---- finisher pictures ----

bool IsMixedSizeSecondPattern(IDataMgr* data) {
  return IsSettingEqual(data, "pfsst_MixSizeSettingPattern", "Second") && IsSettingEqual(data, "FitToOrientation", "On") &&
         IsSettingEqual(data, "EnableMixSizePrint", "True");
}

namespace {

struct IdRow {
  const char* value;
  LONG id;
};

// The first matching row wins. 0 means that no row matched, which is also the result for an
// unreadable setting.
LONG PoLookup(IDataMgr* data, const char* setting, std::initializer_list<IdRow> rows) {
  for (const IdRow& row : rows)
    if (IsSettingEqual(data, setting, row.value)) return row.id;
  return 0;
}

// 1 left, 2 right, 0 neither.
int PoBindingSide(IDataMgr* data, bool mixed) {
  // The second mixed-size pattern counts as left-bound whatever the orientation setting says.
  if (mixed || IsSettingEqual(data, "ZFoldHalfSheetOrientation", "LeftBind")) return 1;
  if (IsSettingEqual(data, "ZFoldHalfSheetOrientation", "RightBind")) return 2;
  return 0;
}

LONG PoSided(int side, LONG left, LONG right) { return side == 1 ? left : side == 2 ? right : 0; }

// "StapleInMenu" picks the table and a second setting the row. Two and four staples share the
// "2Staple" edge but have their own pictures: "P_B_L_L" gives 55153 for two and 58004 for four.
LONG PoStapleBitmap(IDataMgr* data) {
  if (IsSettingEqual(data, "StapleInMenu", "Staple1"))
    return PoLookup(data, "1Staple",
                  {{"P_TL_L_TL", 58014}, {"P_TL_L_TR", 55122}, {"P_BL_L_TL", 55120}, {"P_TR_L_BR", 55123},
                   {"P_BR_L_BL", 55121}});
  if (IsSettingEqual(data, "StapleInMenu", "Staple2"))
    return PoLookup(data, "2Staple", {{"P_L_L_T", 55151}, {"P_T_L_R", 55152}, {"P_B_L_L", 55153}, {"P_R_L_B", 55154}});
  if (IsSettingEqual(data, "StapleInMenu", "Staple4"))
    return PoLookup(data, "2Staple", {{"P_L_L_T", 58005}, {"P_T_L_R", 58007}, {"P_B_L_L", 58004}, {"P_R_L_B", 58006}});
  return 0;
}

LONG PoZFoldBitmap(IDataMgr* data, bool mixed) {
  const int side = PoBindingSide(data, mixed);
  if (side == 0) return 0;
  // Without staples the fold has a picture here only while nothing is punched; fold and punching
  // together are shown by CBitmapCtrl_FinisherSummaryB.
  if (IsSettingEqual(data, "StapleInMenu", "Off"))
    return IsSettingEqual(data, "PunchHoleInMenu", "None") ? PoSided(side, 55252, 55239) : 0;
  if (IsSettingEqual(data, "StapleInMenu", "Staple1")) {
    // With mixed sizes the staple's position does not count, only the side. That is why
    // "P_BR_L_BL", which has no right-bound picture below, still gives 55240 in the second mixed
    // pattern.
    if (IsSettingEqual(data, "EnableMixSizePrint", "True")) return PoSided(side, 55240, 55241);
    if (side == 1) {
      if (IsSettingEqual(data, "1Staple", "P_TL_L_TL") || IsSettingEqual(data, "1Staple", "P_BL_L_TL")) return 55240;
      if (IsSettingEqual(data, "1Staple", "P_BR_L_BL")) return 55243;
      return 0;
    }
    if (IsSettingEqual(data, "1Staple", "P_TL_L_TL") || IsSettingEqual(data, "1Staple", "P_TL_L_TR")) return 55241;
    if (IsSettingEqual(data, "1Staple", "P_TR_L_BR")) return 55242;
    return 0;
  }
  if (IsSettingEqual(data, "StapleInMenu", "Staple2")) return PoSided(side, 55244, 55245);
  if (IsSettingEqual(data, "StapleInMenu", "Staple4")) return PoSided(side, 55246, 55247);
  return 0;
}

bool PoIsTwoOrThreeHoles(IDataMgr* data) {
  return IsSettingEqual(data, "HolePunchingSettings", "2_Holes") || IsSettingEqual(data, "HolePunchingSettings", "3_Holes") ||
         IsSettingEqual(data, "HolePunchingSettings", "2_3_Holes");
}

}  // namespace

// The first finishing in use decides: fold, then half-sheet Z-fold, booklet, staple, and last the
// collation, which shows only without punching. The tests against "Off" also let an unreadable
// setting through; its table then gives 0, and the later steps are not reached.
LONG CBitmapCtrl_FinisherSummaryA::GetBitmapId() {
  mixed_ = IsMixedSizeSecondPattern(data_);
  if (!IsSettingEqual(data_, "FoldingType", "Off"))
    return PoLookup(data_, "FoldingType",
                  {{"BiFoldSingleInside", 55678}, {"BiFoldSingleOutside", 55679}, {"BiFoldMutiple", 55680},
                   {"BiFoldAndStapleMultiple", 55681}, {"CTriFoldSingleInside", 55682},
                   {"CTriFoldSingleOutside", 55683}, {"ZTriFoldSingleInside", 55684},
                   {"ZTriFoldSingleOutside", 55685}});
  if (IsSettingEqual(data_, "ZFoldHalfSheet", "On")) return PoZFoldBitmap(data_, mixed_);
  if (!IsSettingEqual(data_, "BookletFinishing", "Off"))
    return PoLookup(data_, "BookletFinishing", {{"Fold", 55680}, {"FoldAndStaple", 55681}});
  if (!IsSettingEqual(data_, "StapleInMenu", "Off")) return PoStapleBitmap(data_);
  if (IsSettingEqual(data_, "PunchHoleInMenu", "None")) return PoLookup(data_, "Collate", {{"On", 10022}, {"Off", 10023}});
  return 0;
}

// Shows the punching alone. With the half-sheet Z-fold the binding side picks the picture; without
// it the "2Staple" setting does, which names the edge for the holes as well as for the staples.
LONG CBitmapCtrl_FinisherSummaryB::GetBitmapId() {
  mixed_ = IsMixedSizeSecondPattern(data_);
  const bool noPunch = IsSettingEqual(data_, "PunchHoleInMenu", "None");
  if (IsSettingEqual(data_, "ZFoldHalfSheet", "On")) {
    const int side = PoBindingSide(data_, mixed_);
    if (PoIsTwoOrThreeHoles(data_)) return noPunch ? 0 : PoSided(side, 55248, 55249);
    if (IsSettingEqual(data_, "HolePunchingSettings", "2_4_Holes")) return noPunch ? 0 : PoSided(side, 55250, 55251);
    return 0;
  }
  if (noPunch) return 0;
  const bool mn = IsSettingEqual(data_, "pfsst_FeatureSet", "MN");
  const bool fourHoles = IsSettingEqual(data_, "HolePunchingSettings", "2_4_Holes");
  const bool coil = IsSettingEqual(data_, "PunchHoleInMenu", "CoilPunch") ||
                    IsSettingEqual(data_, "PunchHoleInMenu", "CoilPunchTab");
  // On an "MN" device a "2_4_Holes" unit counts as two-hole while coil punching is chosen. This
  // test must stay ahead of the four-hole one, which is true for the same settings: "CoilPunchTab"
  // with "P_L_L_T" gives 55189 and not 55193.
  const bool twoHoles = PoIsTwoOrThreeHoles(data_) ||
                        (mn && IsSettingEqual(data_, "HolePunchingSettings", "None") &&
                         IsSettingEqual(data_, "CoilPunch", "True")) ||
                        (fourHoles && mn && coil);
  if (twoHoles)
    return PoLookup(data_, "2Staple", {{"P_L_L_T", 55189}, {"P_T_L_R", 55190}, {"P_B_L_L", 55191}, {"P_R_L_B", 55192}});
  if (fourHoles)
    return PoLookup(data_, "2Staple", {{"P_L_L_T", 55193}, {"P_T_L_R", 55194}, {"P_B_L_L", 55195}, {"P_R_L_B", 55196}});
  return 0;
}

// ---- companions ----

bool PrepareFavoriteCompanion(CCtrlBase& control) {
  if (control.IsAvailable()) return true;
  control.SetState(kStateHidden, nullptr);
  return false;
}

// The && keeps CCtrlBase::Init from running for a control that has just been hidden. The next
// three Init methods work the same way.
bool CBitmapCtrl_Favorites::Init(CToolTip* toolTip) {
  return PrepareFavoriteCompanion(*this) && CCtrlBase::Init(toolTip);
}
bool CStaticText_Favorites::Init(CToolTip* toolTip) {
  return PrepareFavoriteCompanion(*this) && CCtrlBase::Init(toolTip);
}
bool CButton_OpenSaveSetting::Init(CToolTip* toolTip) {
  return PrepareFavoriteCompanion(*this) && CCtrlBase::Init(toolTip);
}
bool CButton_OpenEditSetting::Init(CToolTip* toolTip) {
  return PrepareFavoriteCompanion(*this) && CCtrlBase::Init(toolTip);
}

int CButton_DefaultPaperOutput::OnDefault() {
  const std::string kind = PoValue(data_, "PDLKind");
  // The two lists of kinds differ: "KTW" clears the name but takes the ordinary defaults, "PS"
  // keeps the name but takes the other routine, and "PCL" and "TZGL" do both. A kind that matched
  // also proves data_ is not null, since PoValue gives an empty string for a null manager.
  if (kind == "PCL" || kind == "KTW" || kind == "TZGL") data_->SetValue("FavoriteCurrentSelName", "");
  if (kind == "PS" || kind == "PCL" || kind == "TZGL") return CButton::OnDefaultFuncID1646();
  return CButton::OnDefault();
}

// CComboBox_OutputColor inherits this, so both lists disappear when their feature is not
// available.
bool CComboBox_OutputMethod::Init(CToolTip* toolTip) {
  if (IsAvailable()) return CComboBox::Init(toolTip);
  SetState(kStateHidden, nullptr);
  return false;
}

// ---- catalogue ----

CCtrlBase* CreatePaperOutputControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                    const std::string& dialogName, void*) {
  // Names are compared whole and case-sensitively, and null tells the caller that the name is not
  // one of this tab's. The caller owns the object it gets.
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  // The paper summaries of the tab and the two dialogs share one class.
  if (name == "EDT_T003_PaperSummary" || name == "EDT_D007_PaperSummary" || name == "EDT_D009_PaperSummary")
    return new CEditBox_PaperSummary(owner, data, dialog, name);
  if (name == "EDT_T003_FinishingSummary") return new CEditBox_FinishingSummary(owner, data, dialog, name);
  if (name == "BTN_T003_SelectPaper")
    return new CButton_SelectPaper(owner, data, dialog, name, "TAB_T003_PaperOutput", "EDT_T003_PaperSummary");
  if (name == "BTN_T003_SelectFinishing")
    return new CButtonSummary(owner, data, dialog, name, "TAB_T003_PaperOutput", "EDT_T003_FinishingSummary");
  if (name == "BTN_T003_InvokeEWS" || name == "BTN_T013_InvokeEWS" || name == "BTN_T016_InvokeEWS")
    return CButton_PrinterStatus::Create(owner, data, dialog, name, dialogName);
  if (name == "BTN_T003_LoadSetting") return new CButton_OpenLoadSetting(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_T003_SaveSetting") return new CButton_OpenSaveSetting(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_T003_EditSetting") return new CButton_OpenEditSetting(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_T003_JobTypeSetup") return new CButton_DOT(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_PaperOutputDefaults" || name == "BTN_T013_Defaults")
    return new CButton_DefaultPaperOutput(owner, data, dialog, name, dialogName, 0);
  if (name == "BMP_T003_Corporation") return new CActionBitmap_Corporation(owner, data, dialog, name);
  if (name == "BMP_T003_BidiLink") return new CActionBitmap_BidiLink(owner, data, dialog, name);
  if (name == "BMP_T003_OutputColor") return new CBitmapCtrl_OutputColor(owner, data, dialog, name);
  if (name == "BMP_T003_Favorites") return new CBitmapCtrl_Favorites(owner, data, dialog, name);
  if (name == "BMP_T003_SelectFinishingA") return new CBitmapCtrl_FinisherSummaryA(owner, data, dialog, name);
  if (name == "BMP_T003_SelectFinishingB") return new CBitmapCtrl_FinisherSummaryB(owner, data, dialog, name);
  if (name == "CMB_T003_OutputMethod") return new CComboBox_OutputMethod(owner, data, dialog, name);
  if (name == "CMB_T003_OutputColor") return new CComboBox_OutputColor(owner, data, dialog, name);
  if (name == "CMB_T003_SelectFavoriteName" || name == "CMB_T013_SelectFavoriteName")
    return new CComboBox_SelectFavoriteName(owner, data, dialog, name);
  if (name == "TXT_T003_Favorites") return new CStaticText_Favorites(owner, data, dialog, name, dialogName, kSuffixLabel);
  return nullptr;
}

// firstCommand is the id the entry's items are numbered from; the paper-size menu may use one more
// id than it has visible options, for its separator. As above, null means an unknown name and the
// caller owns the result.
CMenuEntry* CreatePaperOutputMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND parent, const std::string& name,
                                       WORD firstCommand) {
  if (name == "MI_PaperSize") return new CMenuItems_PaperSize(owner, data, parent, name, firstCommand);
  if (name == "MI_InputBin") return new CMenuItems_InputBin(owner, data, parent, name, firstCommand);
  if (name == "MI_TransparencySeparators")
    return new CMenuAction_TransparencySeparators(owner, data, parent, name, firstCommand);
  if (name == "MI_MixedSizeSettings") return new CMenuAction_MixedSizeSettings(owner, data, parent, name, firstCommand);
  if (name == "MI_SeparatorsCovers") return new CMenuAction_SeparatorsCovers(owner, data, parent, name, firstCommand);
  return nullptr;
}

}  // namespace Qvpf
