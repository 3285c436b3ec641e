/*
 * Builds the text of two read-only boxes from the current settings, one for the paper and one for
 * finishing. Update refreshes the control, has BuildText make the text and writes it to the
 * window. BuildText asks one getter per topic for a line and joins those that return true. The
 * getters share one output string, which each overwrites, so a line must be appended before the
 * next getter runs. A topic that is switched off or can't be read returns false and takes no room
 * in the box. GetSummaryMenuName names the menu that belongs to the box, or returns an empty
 * string for none.
 */
#include "PaperSummaries.h"

#include <string>
#include <vector>

#include "InputBinCombo.h"
#include "LayoutQuery.h"
#include "SettingChecks.h"
#include "TextFormat.h"
#include "model/FinishingRules.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr char16_t kCrLf[] = u"\r\n";

// A null manager and a failed read both give an empty string, so callers can compare the result
// without a check of their own. Where a failed read must be told apart from an empty value, use
// SumReadValue.
std::string SumValue(IDataMgr* data, const std::string& name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

// Returns false for a null manager too, so once it has returned true the getters use data_ without
// testing it again.
bool SumReadValue(IDataMgr* data, const std::string& name, std::string& value) {
  value.clear();
  return data && SUCCEEDED(data->GetValue(name, value));
}

std::u16string SumFeatureName(IDataMgr* data, const std::string& feature) {
  std::u16string name;
  if (data) data->GetFeatureDisplayName(feature, name);
  return name;
}

// With either of these values the job names no particular tray. The colour and type lines are then
// shown, and the tray line is left out.
bool SumIsAutoTray(const std::string& tray) { return tray == "Auto" || tray == "Auto_Type_Color"; }

}  // namespace

// ---- paper summary ----

CEditBox_PaperSummary::CEditBox_PaperSummary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                             const std::string& name)
    : CEditBox_Summary(owner, data, dialog, name), inputBin_(CDspInfo::Create(data, "InputBin", nullptr)) {}

CEditBox_PaperSummary::~CEditBox_PaperSummary() { inputBin_.reset(); }

// The names come with access-key marks meant for dialog controls; an edit box would show such a
// mark as a plain character.
std::u16string CEditBox_PaperSummary::LabelText(const std::u16string& displayName) {
  return RemoveMnemonic(MakeDisplayText(displayName));
}

std::u16string CEditBox_PaperSummary::OptionText(const std::string& feature, const std::string& option) {
  std::u16string name;
  if (data_) data_->GetOptionDisplayName(feature, option, name);
  return MakeDisplayText(name);
}

// The brackets are display names from the data, not fixed characters, so they can differ between
// installations. Without a data manager the text comes back bare.
std::u16string CEditBox_PaperSummary::Bracketed(const std::u16string& text) {
  return SumFeatureName(data_, "Parentheses_Left") + text + SumFeatureName(data_, "Parentheses_Right");
}

// Adds the sequence number to the four tab papers and leaves other options alone. With "(" and ")"
// as bracket names, "Tab2" and a NumberInSequence of 5 add "(5)" to the text. The option must be
// the raw setting value, not its display name.
void CEditBox_PaperSummary::AppendTabStockNumber(const std::string& option, std::u16string& text) {
  if (option != "Tab1" && option != "Tab2" && option != "Tab3" && option != "Tab4") return;
  LONG number = 0;
  if (data_) data_->GetSettingInt("NumberInSequence", number);
  text += Bracketed(Utf8ToWide(std::to_string(number)));
}

// PaperColor and PaperType are dropped where the tray line already tells about the paper. Colour
// needs an automatic tray. Type is also shown for a named tray when pfsst_DeviceType is "Printer",
// but not for "Bypass", whose type GetInputBinLine writes itself. Other features, such as
// PaperSize, depend only on their display name being found.
bool CEditBox_PaperSummary::GetFeatureLine(const std::string& feature, std::u16string& text) {
  text.clear();
  const std::string tray = SumValue(data_, "InputBin");
  if (feature == "PaperColor" && !SumIsAutoTray(tray)) return false;
  if (feature == "PaperType") {
    const bool printer = SumValue(data_, "pfsst_DeviceType") == "Printer";
    if (!SumIsAutoTray(tray) && !(printer && tray != "Bypass")) return false;
  }
  std::u16string name;
  if (!data_ || !data_->GetFeatureDisplayName(feature, name)) return false;
  const std::string value = SumValue(data_, feature);
  std::u16string option = OptionText(feature, value);
  if (feature == "PaperType") AppendTabStockNumber(value, option);
  text = LabelText(name) + u": " + option;
  return true;
}

// The line appears whenever mixed sizes are on. The partner size is added only if the job's size
// has one; otherwise the label stands alone.
bool CEditBox_PaperSummary::GetMixedSizeLine(std::u16string& text) {
  text.clear();
  if (!IsSettingEqual(data_, "EnableMixSizePrint", "True")) return false;
  std::u16string label;
  if (data_) data_->LoadString(3038, label);
  text = LabelText(label) + u": ";
  std::string partner;
  if (GetPairedPaperSize(SumValue(data_, "PaperSize"), partner)) text += OptionText("PaperSize", partner);
  return true;
}

// Describes the paper loaded in a tray as size, colour and type, parted by commas. The tray's
// position among the InputBin options becomes a visible index, then a logical number, then the
// device number that ends the setting names. For example, visible index 3 with "Auto_Type_Color"
// in the list gives logical 2; if MapTrayNumber turns that into 1, PaperSize_Tray1 and its like
// are read.
bool CEditBox_PaperSummary::GetInputBinPaperText(const std::string& tray, std::u16string& text) {
  text.clear();
  if (!data_ || !IsTrayInfoEnabled(data_)) return false;
  std::vector<std::string> options;
  if (FAILED(data_->EnumOptions("InputBin", options, 0))) return false;
  unsigned index = 0;
  while (index < options.size() && options[index] != tray) ++index;
  if (index == options.size() || !inputBin_) return false;
  // Refreshed first so that the visible index reflects the present settings. The index found above
  // is passed on as an item number, so EnumOptions and inputBin_ must keep the same order.
  inputBin_->Refresh("InputBin");
  // Signed on purpose: taking one from 0 below must give -1, which the range test then refuses,
  // and not a huge tray number.
  int logical = static_cast<int>(inputBin_->ItemToVisibleIndex(index));
  // One is taken off if the option is in the list at all, wherever it stands, and at most once.
  for (const std::string& option : options)
    if (option == "Auto_Type_Color") {
      --logical;
      break;
    }
  if (logical < 0) return false;
  const DWORD device = MapTrayNumber(data_, static_cast<DWORD>(logical));
  if (device > 99) return false;
  const std::string n = std::to_string(device);
  std::u16string part;
  // The result isn't tested here. Whether text is still empty afterwards decides if the next part
  // needs a comma before it.
  GetTrayPaperSizeText("PaperSize_Tray" + n, data_, text);
  if (GetTrayPaperColorText("PaperColor_Tray" + n, data_, part)) text += (text.empty() ? u"" : u", ") + part;
  std::string type;
  if (GetTrayPaperTypeText("PaperType_Tray" + n, data_, part)) {
    // The part holds a display text, while the tab test needs the raw option name, so the setting
    // is read again.
    SumReadValue(data_, "PaperType_Tray" + n, type);
    AppendTabStockNumber(type, part);
    text += (text.empty() ? u"" : u", ") + part;
  }
  // False when nothing could be told about the tray, which keeps callers from adding an empty pair
  // of brackets.
  return !text.empty();
}

// Bypass has no label and gives the tray name and its paper type. Other named trays give label and
// name, then the loaded paper in brackets if it is known.
bool CEditBox_PaperSummary::GetInputBinLine(std::u16string& text) {
  text.clear();
  std::string tray;
  if (!SumReadValue(data_, "InputBin", tray) || SumIsAutoTray(tray)) return false;
  std::u16string trayName;
  data_->GetOptionDisplayName("InputBin", tray, trayName);
  if (tray == "Bypass") {
    // The type is kept in a different setting depending on PDLKind, and the option name must be
    // looked up under that same feature.
    const char* typeFeature = IsSettingEqual(data_, "PDLKind", "PS") ? "PaperType" : "BypassPaperType";
    const std::string type = SumValue(data_, typeFeature);
    std::u16string option = OptionText(typeFeature, type);
    AppendTabStockNumber(type, option);
    text = trayName + u", " + option;
    return true;
  }
  std::u16string label;
  data_->LoadString(3039, label);
  text = LabelText(label) + u": " + trayName;
  std::u16string loaded;
  if (GetInputBinPaperText(tray, loaded)) text += Bracketed(loaded);
  return true;
}

// Serves front cover, back cover and separators, which differ only in switch, tray feature and
// label. The detail after the tray name depends on the tray: Bypass adds its paper type,
// Interposer adds a type only for "TabStock", and the others add the loaded paper.
bool CEditBox_PaperSummary::GetCoverLine(const std::string& switchName, const std::string& trayFeature, UINT labelId,
                                         std::u16string& text) {
  text.clear();
  std::string on;
  if (!SumReadValue(data_, switchName, on) || on == "Off") return false;
  std::u16string label;
  data_->LoadString(labelId, label);
  text = LabelText(label) + u": ";
  const std::string tray = SumValue(data_, trayFeature);
  text += OptionText(trayFeature, tray);
  if (tray == "Bypass") {
    const std::string type = SumValue(data_, "BypassPaperType");
    std::u16string option = OptionText("BypassPaperType", type);
    AppendTabStockNumber(type, option);
    text += u", " + option;
  } else if (tray == "Interposer") {
    if (IsSettingEqual(data_, "InterposerPaperType", "TabStock"))
      text += u", " + OptionText("InterposerPaperType", "TabStock");
  } else {
    std::u16string loaded;
    // The tray is looked up among the options of InputBin, not of trayFeature, so a name that
    // InputBin lacks simply gets no brackets.
    if (GetInputBinPaperText(tray, loaded)) text += Bracketed(loaded);
  }
  return true;
}

bool CEditBox_PaperSummary::GetTransparencySeparatorLine(std::u16string& text) {
  text.clear();
  std::string separators;
  // An unreadable setting tells of no separators either.
  if (!SumReadValue(data_, "SeparatorOptions", separators) || separators == "None") return false;
  std::u16string label;
  data_->LoadString(3043, label);
  text = LabelText(label) + u": ";
  const std::string tray = SumValue(data_, "OHPPaperTray");
  // Only "Auto" takes the fixed text; any other value except "Bypass" is handled as a named tray.
  if (tray == "Auto") {
    std::u16string automatic;
    data_->LoadString(3044, automatic);
    text += automatic;
  } else if (tray == "Bypass") {
    const char* typeFeature = IsSettingEqual(data_, "PDLKind", "PS") ? "OHPPaperType" : "BypassPaperType";
    const std::string type = SumValue(data_, typeFeature);
    std::u16string option = OptionText(typeFeature, type);
    AppendTabStockNumber(type, option);
    text += OptionText("OHPPaperTray", tray) + u", " + option;
  } else {
    text += OptionText("OHPPaperTray", tray);
    std::u16string loaded;
    if (GetInputBinPaperText(tray, loaded)) text += Bracketed(loaded);
  }
  return true;
}

std::u16string CEditBox_PaperSummary::BuildText() {
  std::u16string text, line;
  if (GetFeatureLine("PaperSize", line)) text = line;
  // A fax job is told its paper size and nothing more.
  if (IsSettingEqual(data_, "JobType", "Fax")) return text;
  // The getter in the argument runs before this body, so line already holds its text when it is
  // appended.
  auto add = [&](bool made) {
    if (made) text += kCrLf + line;
  };
  add(GetMixedSizeLine(line));
  add(GetFeatureLine("PaperColor", line));
  add(GetFeatureLine("PaperType", line));
  add(GetInputBinLine(line));
  add(GetCoverLine("AddFrontCover", "FrontCoverTray", 3040, line));
  add(GetCoverLine("AddBackCover", "BackCoverTray", 3041, line));
  add(GetCoverLine("InsertSeparators", "SeparatorTray", 3042, line));
  add(GetTransparencySeparatorLine(line));
  return text;
}

int CEditBox_PaperSummary::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  // The qualified call runs CEditBox's own version, whatever a class derived from it overrides.
  CEditBox::OnInfoChanged(flags, false);
  if (window_) SetWindowTextW(window_, BuildText().c_str());
  ApplyState();
  return 1;
}

// Only the box with this name has a menu. If the layout has no select button, the menu is offered;
// if it has one, the button must exist in the dialog and be enabled.
std::string CEditBox_PaperSummary::GetSummaryMenuName() {
  if (name_ != "EDT_T003_PaperSummary") return std::string();
  const LONG id = LayoutResourceId(data_, "BTN_T003_SelectPaper", "Resource");
  if (id == 0) return "MN_SelectPaper";
  HWND button = GetDlgItem(dialog_, id);
  return button && IsWindowEnabled(button) ? "MN_SelectPaper" : std::string();
}

// ---- finishing summary ----

std::u16string CEditBox_FinishingSummary::OptionText(const std::string& feature, const std::string& option) {
  std::u16string name;
  if (data_) data_->GetOptionDisplayName(feature, option, name);
  return MakeDisplayText(name);
}

// For staples, "Staple1" reads its position from "1Staple"; other staple values and all punch
// values read "2Staple". The position goes on a line of its own below the option, and only while
// EnableMixSizePrint is "False".
bool CEditBox_FinishingSummary::GetPositionedLine(const char* setting, const char* off, bool staple,
                                                  std::u16string& text) {
  text.clear();
  std::string value;
  if (!SumReadValue(data_, setting, value) || value == off) return false;
  text = OptionText(setting, value);
  const char* position = staple && value == "Staple1" ? "1Staple" : "2Staple";
  const std::u16string place = ConvertToCrLf(OptionText(position, SumValue(data_, position)));
  if (IsSettingEqual(data_, "EnableMixSizePrint", "False")) text += u":\r\n" + RemoveMnemonic(place);
  return true;
}

bool CEditBox_FinishingSummary::GetStapleLine(std::u16string& text) {
  return GetPositionedLine("StapleInMenu", "Off", true, text);
}

bool CEditBox_FinishingSummary::GetPunchLine(std::u16string& text) {
  return GetPositionedLine("PunchHoleInMenu", "None", false, text);
}

// Writes a title for the kind of fold, then the option. The inside and outside forms of a fold
// share one title, so the option text has to tell them apart.
bool CEditBox_FinishingSummary::GetFoldLine(std::u16string& text) {
  text.clear();
  std::string value;
  if (!SumReadValue(data_, "FoldingType", value) || value == "Off") return false;
  const std::u16string option = OptionText("FoldingType", value);
  struct TitleRow {
    const char* value;
    const char* title;
  };
  static constexpr TitleRow kTitles[] = {
      {"BiFoldSingleInside", "BiFoldSingleTitle"},     {"BiFoldSingleOutside", "BiFoldSingleTitle"},
      {"BiFoldMutiple", "BiFoldMultipleTitle"},        {"BiFoldAndStapleMultiple", "BiFoldMultipleTitle"},
      {"CTriFoldSingleInside", "CTriFoldSingleTitle"}, {"CTriFoldSingleOutside", "CTriFoldSingleTitle"},
      {"ZTriFoldSingleInside", "ZTriFoldSingleTitle"}, {"ZTriFoldSingleOutside", "ZTriFoldSingleTitle"},
  };
  std::u16string title;
  for (const TitleRow& row : kTitles)
    if (value == row.value) {
      std::u16string name;
      if (data_->GetFeatureDisplayName(row.title, name)) title = MakeDisplayText(name);
      break;
    }
  text = title + u": " + RemoveMnemonic(option);
  return true;
}

// The orientation is added only while EnableMixSizePrint is "False", as with the staple and punch
// positions.
bool CEditBox_FinishingSummary::GetZFoldLine(std::u16string& text) {
  text.clear();
  std::string value;
  if (!SumReadValue(data_, "ZFoldHalfSheet", value) || value == "Off") return false;
  text = RemoveMnemonic(MakeDisplayText(SumFeatureName(data_, "ZFoldHalfSheet")));
  if (IsSettingEqual(data_, "EnableMixSizePrint", "False"))
    text += u": " + RemoveMnemonic(OptionText("ZFoldHalfSheetOrientation", SumValue(data_, "ZFoldHalfSheetOrientation")));
  return true;
}

// There is no off state here, so any job but a fax ends its finishing text with this line.
bool CEditBox_FinishingSummary::GetCollateLine(std::u16string& text) {
  text = OptionText("Collate", SumValue(data_, "Collate"));
  return true;
}

std::u16string CEditBox_FinishingSummary::BuildText() {
  std::u16string text, line;
  if (IsSettingEqual(data_, "JobType", "Fax")) return text;
  auto add = [&](bool made) {
    if (!made) return;
    // The break goes between lines only, since any of the getters may be the first to deliver one.
    if (!text.empty()) text += kCrLf;
    text += line;
  };
  add(GetStapleLine(line));
  add(GetPunchLine(line));
  add(GetFoldLine(line));
  add(GetZFoldLine(line));
  add(GetCollateLine(line));
  return text;
}

int CEditBox_FinishingSummary::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  CEditBox::OnInfoChanged(flags, false);
  if (window_) SetWindowTextW(window_, BuildText().c_str());
  ApplyState();
  return 1;
}

// Here a button missing from the dialog still leaves the menu on offer, unlike in the paper box;
// only a disabled button takes it away.
std::string CEditBox_FinishingSummary::GetSummaryMenuName() {
  const LONG id = LayoutResourceId(data_, "BTN_T003_SelectFinishing", "Resource");
  if (id != 0) {
    HWND button = GetDlgItem(dialog_, id);
    if (button && !IsWindowEnabled(button)) return std::string();
  }
  return "MN_SelectFinishing";
}

}  // namespace Qvpf
