/*
 * Fills and draws a combo box of input trays whose rows show the paper's size, direction, type and
 * colour beside the tray's name. Init writes the usable trays to the "ValidTray" variable and
 * reads them back; a row's place in that list, corrected for the bypass tray and mapped to the
 * device's number, names the variables that describe its paper. Redraw refills the rows when
 * needed, caches each tray's texts in trays_ and measures the columns. Drawing and the current
 * option's text use that cache, so they show what the last Redraw read.
 */
#include "InputBinCombo.h"

#include <algorithm>
#include <cstdint>

#include "SettingChecks.h"
#include "TextFormat.h"
#include "constraints/CstResults.h"
#include "constraints/ICstHandler.h"
#include "model/DeviceModel.h"
#include "model/FinishingRules.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

constexpr UINT kRowTextFormat = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;  // 0x40024
// Options in this state get no row, so option indexes and row indexes differ and have to be
// converted into each other.
constexpr int kStateHiddenOption = 7;

std::string TrayVariable(const char* base, int tray) { return base + std::to_string(tray); }

// Null data counts as a failed read. Success can still bring an empty value, so callers that need
// a text test for that as well.
bool ReadValue(IDataMgr* data, const std::string& name, std::string& value) {
  value.clear();
  return data && SUCCEEDED(data->GetValue(name, value));
}

// A decimal digit run that fits a signed 32-bit number.
bool ParseMicrometres(std::string_view text, int64_t& value) {
  // Ten digits stay far inside 64 bits, so the sum cannot overflow before it is compared:
  // "2147483647" passes and "2147483648" does not. `value` is overwritten even when the result is
  // false.
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= INT32_MAX;
}

// A text attribute of a "PaperSize" option, wide or narrow.
bool PaperSizeText(IDataMgr* data, const std::string& option, const char* keyword, std::u16string& text) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (FAILED(data->GetOptionAttribute("PaperSize", option.c_str(), keyword, &type, &value, &size)) || !value)
    return false;
  if (type == kAttrWideText) {
    const WCHAR* w = reinterpret_cast<const WCHAR*>(value);
    size_t n = 0;
    // The size is in bytes. The scan stops at a null or at the end of the data, so a text without
    // a null is read no further than its size.
    const size_t limit = size / sizeof(WCHAR);
    while (n < limit && w[n]) ++n;
    text.assign(w, n);
    return true;
  }
  if (type == kAttrText) {
    const char* a = reinterpret_cast<const char*>(value);
    size_t n = 0;
    while (n < size && a[n]) ++n;
    text = Utf8ToWide(std::string_view(a, n));
    return true;
  }
  return false;
}

// The display name of an option of "PaperType" or "PaperColor", or the
// user's own name of a custom option.
bool OptionText(IDataMgr* data, const std::string& variable, const char* feature, bool strip,
                std::u16string& text) {
  std::string value;
  if (!ReadValue(data, variable, value) || value.empty()) return false;
  // When no name of the user's own is found for a custom option, the ordinary display name below
  // is tried.
  if (value.compare(0, 6, "Custom") == 0 && CCtrlBase::GetCustomOptionName(data, value, text) && !text.empty())
    return true;
  std::u16string name;
  // The name "unknown" counts as no name, and the caller's text is not assigned.
  if (!data->GetOptionDisplayName(feature, value, name) || name.empty() || name == u"unknown") return false;
  text = name;
  if (strip) StripDelimitedPart(data, text, kStringTypeDelimiters);
  return true;
}

// Uses `data` unchecked; callers first read a value through it, which fails on null.
bool FeatureDisplayName(IDataMgr* data, const char* feature, std::u16string& text) {
  return data->GetFeatureDisplayName(feature, text);
}

}  // namespace

// ---- tray texts ----

bool GetTrayPaperSizeText(const std::string& variable, IDataMgr* data, std::u16string& text) {
  text.clear();
  std::string value;
  if (!ReadValue(data, variable, value) || value.empty()) return false;
  static constexpr std::string_view kCustom = "*Size:";
  if (value.compare(0, kCustom.size(), kCustom) == 0) {
    // "*Size:210000,297000" has its colon at 5 and its comma at 12, which gives the width 210000
    // and the length 297000. A missing comma or any other character in the numbers refuses the
    // whole value.
    const size_t colon = kCustom.size() - 1;
    const size_t comma = value.find(',', colon + 1);
    if (comma == std::string::npos) return false;
    int64_t width = 0, length = 0;
    if (!ParseMicrometres(std::string_view(value).substr(colon + 1, comma - colon - 1), width) ||
        !ParseMicrometres(std::string_view(value).substr(comma + 1), length))
      return false;
    if (!FormatCustomSizeText(data, width, length, text)) return false;
    // Keeps at most 63 characters.
    if (text.size() > 63) text.resize(63);
    return true;
  }
  std::u16string base;
  if (!PaperSizeText(data, value, "DisplayNameBase", base) || base.empty() || base == u"unknown") return false;
  text = base;
  StripDelimitedPart(data, text, kStringSizeDelimiters);
  return true;
}

bool GetTrayPaperDirectionText(const std::string& variable, IDataMgr* data, std::u16string& text) {
  text.clear();
  std::string value;
  if (!ReadValue(data, variable, value) || (value != "LEF" && value != "SEF")) return false;
  std::string feed;
  ReadValue(data, "pfsst_FeedDirection", feed);
  const bool longFirst = value == "LEF";
  // With feed "FB", "LEF" takes text 2 and "SEF" text 1; with any other feed they change places.
  // An unreadable feed leaves the string empty and so counts as not "FB".
  const UINT id = (feed == "FB") == longFirst ? kStringFeedDirection2 : kStringFeedDirection1;
  return data->LoadString(id, text);
}

bool GetTrayPaperTypeText(const std::string& variable, IDataMgr* data, std::u16string& text) {
  text.clear();
  return data && OptionText(data, variable, "PaperType", true, text);
}

// Unlike the type, the colour's name is kept whole, without stripping a delimited part.
bool GetTrayPaperColorText(const std::string& variable, IDataMgr* data, std::u16string& text) {
  text.clear();
  return data && OptionText(data, variable, "PaperColor", false, text);
}

// ---- CComboBox_InputBinAndPaperInfo ----

CComboBox_InputBinAndPaperInfo::CComboBox_InputBinAndPaperInfo(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                               const std::string& name, bool autoRow)
    : CComboBox(owner, data, dialog, name), autoRow_(autoRow), ownToolTip_(std::make_unique<CToolTip>()) {}

CComboBox_InputBinAndPaperInfo::~CComboBox_InputBinAndPaperInfo() {
  trays_.clear();
  // The tip's window may already have gone, so it is tested before it is destroyed.
  if (ownToolTip_ && ownToolTip_->GetWindow() && IsWindow(ownToolTip_->GetWindow()))
    DestroyWindow(ownToolTip_->GetWindow());
  // The base class must not be left with a pointer to the tip that is released next.
  if (toolTip_ == ownToolTip_.get()) toolTip_ = nullptr;
  ownToolTip_.reset();
  validTrays_.clear();
}

// The tip passed in is ignored; the box uses its own, whose width suits the long one-line texts.
// The valid trays must be built before they are read back.
bool CComboBox_InputBinAndPaperInfo::Init(CToolTip*) {
  const bool result = CComboBox::Init(ownToolTip_.get());
  BuildValidTrays();
  ReadValidTrays();
  return result;
}

void CComboBox_InputBinAndPaperInfo::SetToolTip(CToolTip* toolTip) {
  // Multi-line tips that never wrap: one line per column set.
  if (toolTip && window_ && !toolTip->GetWindow()) toolTip->Create(window_, 0x7FFFFFFF);
  CComboBox::SetToolTip(toolTip);
}

int CComboBox_InputBinAndPaperInfo::Update(CMsgInfo& message) {
  // Calls CCtrlBase directly, passing over CComboBox. The repaint follows whatever the result,
  // because a row's texts come from variables other than the box's own feature.
  const int result = CCtrlBase::Update(message);
  if (window_) {
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
  }
  return result;
}

// Takes the tray order from the macro, drops the options the constraint handler reports with
// action 9, and stores the rest in "ValidTray". Without a handler nothing is dropped.
void CComboBox_InputBinAndPaperInfo::BuildValidTrays() {
  if (!data_) return;
  std::vector<std::string> hidden;
  if (ICstHandler* handler = data_->GetCstHandler()) {
    CCstOptionsInfo options;
    if (handler->GetConstrainedOptions(nullptr, 0, "InputBin", options))
      for (const CstOptionEntry& entry : options.GetEntries())
        if (entry.action == 9) hidden.push_back(entry.option);
  }
  std::vector<std::string> order;
  data_->EvaluateMacro("@CM_InputBin_ADCSequence", "InputBin", order);
  std::string joined;
  for (const std::string& tray : order)
    if (std::find(hidden.begin(), hidden.end(), tray) == hidden.end()) joined += tray + "#";
  // Each tray ends with its own "#", as in "A#B#". ReadValidTrays relies on it, and an empty order
  // stores an empty text that replaces the old list.
  data_->SetValue("ValidTray", joined);
}

void CComboBox_InputBinAndPaperInfo::ReadValidTrays() {
  validTrays_.clear();
  std::string value;
  if (!ReadValue(data_, "ValidTray", value)) return;
  size_t start = 0;
  // Takes what stands before each "#": "A#B#" gives A and B, while characters after the last "#"
  // would be ignored.
  for (size_t end = value.find('#'); end != std::string::npos; end = value.find('#', start)) {
    validTrays_.push_back(value.substr(start, end - start));
    start = end + 1;
  }
}

unsigned CComboBox_InputBinAndPaperInfo::OptionOfRow(unsigned row) const {
  return info_ ? info_->VisibleToItemIndex(row) : row;
}

// Gives the row's number counted from 1, or -1 when its option is not in validTrays_. With the
// options Auto, A, B, Bypass, C and the valid trays A, B, C, the bypass tray holds place 3, so A
// and B are 1 and 2 and C, third in the list, becomes 4.
int CComboBox_InputBinAndPaperInfo::GetTrayNumber(unsigned row) {
  if (!info_ || info_->GetItemCount() == 0) return -1;
  // The bypass tray takes the number of its place among the trays.
  int bypass = -1;
  int counter = 1;
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    const std::string& keyword = info_->GetItemKeyword(i);
    // The automatic rows and hidden options take no place, so they do not move the bypass number.
    if (keyword == "Auto" || keyword == "Auto_Type_Color" || info_->GetItemState(i) == kStateHiddenOption) continue;
    if (keyword == "Bypass") {
      bypass = counter;
      break;
    }
    ++counter;
  }
  const unsigned option = OptionOfRow(row);
  if (option >= info_->GetItemCount()) return -1;
  const std::string& keyword = info_->GetItemKeyword(option);
  auto found = std::find(validTrays_.begin(), validTrays_.end(), keyword);
  if (found == validTrays_.end()) return -1;
  const int position = static_cast<int>(found - validTrays_.begin()) + 1;
  // Without a bypass tray the positions are the numbers.
  if (bypass < 0) return position;
  // From the bypass place on, positions move up by one to leave its number free.
  return position < bypass ? position : position + 1;
}

int CComboBox_InputBinAndPaperInfo::GetDeviceTrayNumber(unsigned row) {
  const int number = GetTrayNumber(row);
  // Tested before the cast, which would turn -1 into a huge tray number.
  if (number < 0) return -1;
  return static_cast<int>(MapTrayNumber(data_, static_cast<DWORD>(number)));
}

bool CComboBox_InputBinAndPaperInfo::GetTraySizeText(int tray, std::u16string& text) {
  text.clear();
  std::u16string size, direction;
  // The size is required but the direction is not: without one the text is the size and a blank.
  if (!GetTrayPaperSizeText(TrayVariable("PaperSize_Tray", tray), data_, size) || size.empty()) return false;
  GetTrayPaperDirectionText(TrayVariable("PaperDirection_Tray", tray), data_, direction);
  text = size + u" " + direction;
  return true;
}

bool CComboBox_InputBinAndPaperInfo::GetTrayTypeText(int tray, std::u16string& text) {
  text.clear();
  const std::string variable = TrayVariable("PaperType_Tray", tray);
  std::string value;
  // "OHP" takes its name from a feature of its own instead of from the "PaperType" options.
  if (ReadValue(data_, variable, value) && value == "OHP") return FeatureDisplayName(data_, "OHPPaperTypeDisplayName", text);
  return GetTrayPaperTypeText(variable, data_, text);
}

bool CComboBox_InputBinAndPaperInfo::HasTrayColor(int tray, std::u16string& text) {
  return GetTrayPaperColorText(TrayVariable("PaperColor_Tray", tray), data_, text);
}

bool CComboBox_InputBinAndPaperInfo::GetAutoPaperTypeText(std::u16string& text) {
  text.clear();
  std::string value;
  // "None" means no type is asked for, so the automatic row shows nothing in that column.
  if (!ReadValue(data_, "PaperType", value) || value == "None") return false;
  if (value == "OHP") return FeatureDisplayName(data_, "OHPPaperTypeDisplayName", text);
  return GetTrayPaperTypeText("PaperType", data_, text);
}

bool CComboBox_InputBinAndPaperInfo::GetAutoPaperColorText(std::u16string& text) {
  text.clear();
  std::string value;
  if (!ReadValue(data_, "PaperColor", value)) return false;
  return data_->GetOptionDisplayName("PaperColor", value, text);
}

// Which variable holds the type depends on the box. Normally it is "BypassPaperType"; for the box
// named below with "PS" it is "PaperType" while the bypass tray is selected and "OHPPaperType"
// otherwise. The variable's name also serves as the feature name when the display name is looked
// up.
bool CComboBox_InputBinAndPaperInfo::GetBypassPaperTypeText(std::u16string& text) {
  text.clear();
  std::string pdl;
  if (!ReadValue(data_, "PDLKind", pdl)) return false;
  std::string variable = "BypassPaperType";
  if (name_ == "CMB_D009_OHPPaperTray" && pdl == "PS") {
    std::string bin;
    if (!ReadValue(data_, "InputBin", bin)) return false;
    variable = bin == "Bypass" ? "PaperType" : "OHPPaperType";
  }
  std::string value;
  if (!ReadValue(data_, variable, value)) return false;
  std::u16string name;
  if (value == "OHP") {
    if (!FeatureDisplayName(data_, "OHPPaperTypeDisplayName", name)) return false;
  } else if (!data_->GetOptionDisplayName(variable, value, name)) {
    return false;
  }
  text = name;
  StripDelimitedPart(data_, text, kStringTypeDelimiters);
  return true;
}

// Without a dialog the units come back unchanged as pixels.
int CComboBox_InputBinAndPaperInfo::DialogUnitsX(int units) const {
  RECT rect{0, 0, units, 0};
  if (dialog_) MapDialogRect(dialog_, &rect);
  return rect.right - rect.left;
}

// Null when the option has no record. The pointer stays valid until BuildTrayInfo erases that tray
// or the box is destroyed; a refresh overwrites the record in place.
const CTrayInfo* CComboBox_InputBinAndPaperInfo::GetTrayInfo(const std::string& keyword) const {
  auto it = trays_.find(keyword);
  return it == trays_.end() ? nullptr : it->second.get();
}

// Reads the texts of each visible option into trays_ and keeps the widest text of each column. An
// option without texts, such as "Interposer", still gets an empty record and its name still counts
// for the name column.
void CComboBox_InputBinAndPaperInfo::BuildTrayInfo() {
  if (!info_) return;
  int name = 0, size = 0, type = 0, colour = 0;
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    if (info_->GetItemState(i) == kStateHiddenOption) continue;
    const std::string& keyword = info_->GetItemKeyword(i);
    CTrayInfo texts;
    if (keyword == "Auto") {
      if (autoRow_) {
        GetAutoPaperTypeText(texts.type);
        GetAutoPaperColorText(texts.colour);
      }
    } else if (keyword == "Bypass") {
      GetBypassPaperTypeText(texts.type);
    } else if (keyword != "Interposer") {
      // GetDeviceTrayNumber takes a row, so the option index is converted first; passing `i` would
      // pick the wrong tray once a hidden option comes before it.
      const int tray = GetDeviceTrayNumber(info_->ItemToVisibleIndex(i));
      if (tray < 0) {
        // Removes the texts of an earlier pass, so a tray that has lost its number is not drawn
        // with old paper.
        trays_.erase(keyword);
        continue;
      }
      GetTraySizeText(tray, texts.size);
      GetTrayTypeText(tray, texts.type);
      if (!HasTrayColor(tray, texts.colour)) texts.colour.clear();
    }
    name = std::max(name, MeasureText(info_->GetItemDisplayName(i)));
    size = std::max(size, MeasureText(texts.size));
    type = std::max(type, MeasureText(texts.type));
    colour = std::max(colour, MeasureText(texts.colour));
    auto& record = trays_[keyword];
    if (!record) record = std::make_unique<CTrayInfo>();
    *record = texts;
  }
  // The gap is added even to an empty column, so no column is narrower than 8 dialog units.
  const int gap = DialogUnitsX(8);
  nameColumn_ = name + gap;
  sizeColumn_ = size + gap;
  typeColumn_ = type + gap;
  colorColumn_ = colour + gap;
  int dpi = 96;
  if (window_) {
    HDC dc = GetDC(window_);
    if (dc) {
      dpi = GetDeviceCaps(dc, LOGPIXELSX);
      ReleaseDC(window_, dc);
    }
  }
  // The same sum that ColumnsOf walks through: small icon, name, 4 pixels, direction icon, size,
  // type, colour. The 14 pixels for the direction icon scale with the screen, giving 21 at 144
  // dpi. Change both together, or the last column will no longer end at totalWidth_.
  totalWidth_ = GetSystemMetrics(SM_CXSMICON) + nameColumn_ + sizeColumn_ + typeColumn_ + colorColumn_ +
                14 * dpi / 96 + 4;
}

void CComboBox_InputBinAndPaperInfo::Redraw(int flags, bool valueChanged) {
  if (window_ && info_) {
    // The rows are refilled when the feature or its options changed, but the paper texts are read
    // and measured on every redraw.
    if (flags & (kChangedFeature | kChangedOptions)) {
      SendMessageW(window_, CB_RESETCONTENT, 0, 0);
      for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
        if (info_->GetItemState(i) == kStateHiddenOption) continue;
        const std::u16string text = MakeDisplayText(info_->GetItemDisplayName(i));
        SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      }
    }
    // Must run before the width test, which compares with the totalWidth_ set here.
    BuildTrayInfo();
    if (UsesExtension()) {
      COMBOBOXINFO combo{};
      combo.cbSize = sizeof combo;
      if (GetComboBoxInfo(window_, &combo)) {
        // The space runs from the text field's left edge to the button's right edge. The list is
        // widened when the columns need more.
        const int available = combo.rcButton.right - combo.rcItem.left;
        textTooWide_ = available < totalWidth_;
        droppedWidth_ = textTooWide_ ? totalWidth_ : available;
      }
    }
    // Refilling the rows clears the selection, so it is set again, as a row and not as an option
    // index.
    SendMessageW(window_, CB_SETCURSEL, info_->ItemToVisibleIndex(info_->GetCurrentIndex()), 0);
  }
  CCtrlBase::Redraw(flags, valueChanged);
  UpdateToolTipText();
}

HICON CComboBox_InputBinAndPaperInfo::LoadDirectionIcon(const std::string& direction) {
  std::string feed;
  ReadValue(data_, "pfsst_FeedDirection", feed);
  const bool fb = feed == "FB";
  WORD id = 0;
  // With feed "FB", "SEF" takes icon 2 and "LEF" icon 1; with any other feed they change places.
  // Another direction has no icon.
  if (direction == "SEF")
    id = fb ? kIconFeedDirection2 : kIconFeedDirection1;
  else if (direction == "LEF")
    id = fb ? kIconFeedDirection1 : kIconFeedDirection2;
  else
    return nullptr;
  std::u16string libraries;
  if (!data_ || !data_->GetLayoutAttribute("Layout", libraries)) return nullptr;
  HMODULE module = data_->GetModule(libraries, id, MAKEINTRESOURCEW(14), 0);
  if (!module) return nullptr;
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED));
}

// Gives the left edges of the icon and the text columns. Icons and texts both take their places
// from here, which keeps them in line.
CComboBox_InputBinAndPaperInfo::RowColumns CComboBox_InputBinAndPaperInfo::ColumnsOf(const DRAWITEMSTRUCT& item) {
  RowColumns c;
  const int iconGap = 14 * GetDeviceCaps(item.hDC, LOGPIXELSX) / 96;
  if (!UsesExtension()) {
    // Fixed places in dialog units, independent of the texts; the last column ends at the row's
    // right edge.
    c.icon = DialogUnitsX(71);
    c.x0 = c.icon + iconGap;
    c.x1 = DialogUnitsX(123);
    c.x2 = DialogUnitsX(164);
    c.x3 = item.rcItem.right;
    return c;
  }
  c.measured = true;
  int name = nameColumn_, size = sizeColumn_, type = typeColumn_;
  // This can lie beyond the row, so DrawItemText cuts each text to the row's right edge.
  c.x3 = totalWidth_;
  // The closed field is not widened as the dropped list is, and it shows
  // one row, which lines up with nothing: when the columns of all rows do
  // not fit it, its row's own texts follow each other, so the type is not
  // cut to an ellipsis after the widest size of the list.
  const unsigned option = OptionOfRow(item.itemID);
  if ((item.itemState & ODS_COMBOBOXEDIT) && totalWidth_ > item.rcItem.right && info_ &&
      option < info_->GetItemCount()) {
    const int gap = DialogUnitsX(8);
    const CTrayInfo* record = GetTrayInfo(info_->GetItemKeyword(option));
    // An empty text takes no gap either, so the next text moves up to it.
    auto column = [&](const std::u16string& text) { return text.empty() ? 0 : MeasureText(text) + gap; };
    name = MeasureText(info_->GetItemDisplayName(option)) + gap;
    size = record ? column(record->size) : 0;
    type = record ? column(record->type) : 0;
    c.x3 = item.rcItem.right;
  }
  c.icon = GetSystemMetrics(SM_CXSMICON) + name + 4;
  c.x0 = c.icon + iconGap;
  c.x1 = c.x0 + size;
  c.x2 = c.x1 + type;
  return c;
}

void CComboBox_InputBinAndPaperInfo::DrawItemIcons(DRAWITEMSTRUCT& item) {
  CComboBox::DrawItemIcons(item);
  // A combo box without a selection draws item -1, which the cast to a signed number catches.
  if (!info_ || static_cast<int>(item.itemID) < 0) return;
  const int tray = GetDeviceTrayNumber(item.itemID);
  if (tray < 0) return;
  std::string direction;
  if (!ReadValue(data_, TrayVariable("PaperDirection_Tray", tray), direction)) return;
  HICON icon = LoadDirectionIcon(direction);
  if (!icon) return;
  // The place comes from the same columns as the texts of this row.
  DrawIcon(item.hDC, ColumnsOf(item).icon, item.rcItem.top, icon);
  DestroyIcon(icon);
}

void CComboBox_InputBinAndPaperInfo::DrawItemText(DRAWITEMSTRUCT& item) {
  CComboBox::DrawItemText(item);
  if (!info_ || info_->GetItemCount() == 0) return;
  const unsigned option = OptionOfRow(item.itemID);
  if (option >= info_->GetItemCount()) return;
  const std::string& keyword = info_->GetItemKeyword(option);
  const CTrayInfo* record = GetTrayInfo(keyword);
  // Trays without a number have no record and show just what the base class drew.
  if (!record) return;
  const RowColumns c = ColumnsOf(item);
  const int x0 = c.x0, x1 = c.x1, x2 = c.x2, x3 = c.x3;
  const bool extension = c.measured;
  // Keeps the row's background, including the selection colour, behind the texts.
  SetBkMode(item.hDC, TRANSPARENT);
  auto draw = [&](const std::u16string& text, int left, int right) {
    if (text.empty()) return;
    RECT rect{left, item.rcItem.top, std::min<LONG>(right, item.rcItem.right), item.rcItem.bottom};
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rect, kRowTextFormat);
  };
  if (keyword == "Auto") {
    if (!autoRow_) return;
    draw(record->type, x1, x2);
    draw(record->colour, x2, x3);
  } else if (keyword == "Bypass") {
    // A bypass record holds a type and nothing else, so the type may run across the colour column.
    draw(record->type, x1, x3);
  } else if (GetTrayNumber(item.itemID) >= 0) {
    draw(record->size, x0, x1);
    // In the fixed layout a type without a colour beside it may use the colour's space. In the
    // measured layout its column is already wide enough.
    draw(record->type, x1, !extension && record->colour.empty() ? x3 : x2);
    draw(record->colour, x2, x3);
  }
}

// Fills up with blanks to about the column's pixel width, rounding to the nearest blank: a text of
// 40 in a column of 100 with blanks of 7 gets (60 + 3) / 7 = 9.
void CComboBox_InputBinAndPaperInfo::AppendPadded(std::u16string& out, const std::u16string& text, int column) {
  out += text;
  const int space = MeasureText(u" ");
  // A blank without width would mean a division by zero below, so the text stays unpadded.
  if (space <= 0) return;
  const int width = MeasureText(text);
  if (width >= column) return;
  const int spaces = (column - width + space / 2) / space;
  out.append(static_cast<size_t>(std::max(spaces, 0)), u' ');
}

void CComboBox_InputBinAndPaperInfo::GetCurrentOptionText(std::u16string& text) {
  text.clear();
  if (!info_ || info_->GetItemCount() == 0) return;
  const unsigned current = info_->GetCurrentIndex();
  if (current >= info_->GetItemCount()) return;
  // Stands in for a tray without a record, so its empty columns are still padded and the text
  // keeps its layout.
  static const CTrayInfo kNone;
  const CTrayInfo* record = GetTrayInfo(info_->GetItemKeyword(current));
  if (!record) record = &kNone;
  // The widths are those measured by the last BuildTrayInfo; the four calls must keep the order of
  // the columns in the list.
  AppendPadded(text, info_->GetItemDisplayName(current), nameColumn_);
  AppendPadded(text, record->size, sizeColumn_);
  AppendPadded(text, record->type, typeColumn_);
  AppendPadded(text, record->colour, colorColumn_);
}

}  // namespace Qvpf
