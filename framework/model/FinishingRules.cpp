/*
 * Turns finishing and paper settings, read as text from the device model, into numeric codes,
 * paper names and tray or bin choices. The anonymous helpers make a failed read look like empty
 * text, so the public functions fall through to their default branch instead of reporting an
 * error. Staple and punch codes share one path: the setting picks a pair of side codes, and the
 * effective orientation picks one of the two. The functions keep no state of their own;
 * ResolveOutputBin is the one that writes settings back.
 */
#include "model/FinishingRules.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "model/IDataMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A setting as text; false (and empty text) when it cannot be read.
bool ReadFinishingValue(IDeviceModelMgr* manager, const char* feature, std::string& value) {
  value.clear();
  if (manager && manager->GetValue(std::string(feature), value) == S_OK) return true;
  // Cleared again because the failed call may already have written to the string, and callers rely
  // on failure meaning empty text.
  value.clear();
  return false;
}

std::string ReadText(IDeviceModelMgr* manager, const char* feature) {
  std::string v;
  ReadFinishingValue(manager, feature, v);
  return v;
}

std::string GlobalText(IDeviceModelMgr* manager, const char* keyword) {
  std::string v;
  if (!manager || manager->GetGlobalAttribute(std::string(keyword), v) != S_OK) v.clear();
  return v;
}

// Exact, case-sensitive comparison. Empty text from a failed read matches none of the lists used
// here, so it takes the caller's fallback.
bool OneOf(const std::string& value, std::initializer_list<const char*> values) {
  for (const char* v : values)
    if (value == v) return true;
  return false;
}

bool IsPortrait(IDeviceModelMgr* manager) { return GetEffectiveOrientation(manager) == "Portrait"; }

// Codes of the four sides for (portrait, landscape), by the value of "2Staple".
struct SideCodes {
  WORD portrait;
  WORD landscape;
};
// The right side is also the fallback, so an empty or unknown position gives the right-side codes.
SideCodes BySide(const std::string& position, SideCodes left, SideCodes top, SideCodes bottom, SideCodes right) {
  if (position == "P_L_L_T") return left;
  if (position == "P_T_L_R") return top;
  if (position == "P_B_L_L") return bottom;
  return right;
}

using PaperPair = std::pair<const char*, const char*>;
// Each pair is (document paper, output paper). The first column alone also serves as the list of
// papers that may be used as they are, and each paper appears there once.
const PaperPair kA3DevicePairs[] = {{"A3", "A3"}, {"A4", "A3"},      {"A5", "A4"},     {"B4", "B4"},
                                    {"B5", "B4"}, {"Tabloid", "Tabloid"}, {"Letter", "Tabloid"}, {"Statement", "Letter"}};
const PaperPair kOtherDevicePairs[] = {{"A4", "A4"}, {"A5", "A4"}, {"Letter", "Letter"}, {"Statement", "Letter"}};

bool GetList(IDeviceModelMgr* manager, DWORD kind, std::vector<std::string>& list) {
  list.clear();
  return manager && manager->GetOptionList(std::string("PaperSize"), list, kind) == S_OK;
}

// The first "*DdmMap:" value of a paper; false without one.
bool DdmMapValue(IDeviceModelMgr* manager, const std::string& paper, std::string& value) {
  std::vector<std::string> values;
  if (!manager || manager->GetOptionAttribute(std::string("PaperSize"), paper, std::string("*DdmMap:"), values) != S_OK ||
      values.empty())
    return false;
  value = values.front();
  return true;
}

// Hex after "0x"/"0X" (at least one more character), else decimal.
bool ParseDdmMap(const std::string& value, DWORD& number) {
  // "0x1F" skips two characters and parses "1F" to 31; a bare "0x" is too short for this branch
  // and goes to the decimal parser.
  if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
    return ParseHex(value.c_str() + 2, number);
  return ParseUInt(value.c_str(), number);
}

}  // namespace

std::string GetEffectiveOrientation(IDeviceModelMgr* manager) {
  const bool portrait = ReadText(manager, "Orientation") == "Portrait";
  // These layouts leave the sheet as it is; any other value, including an unreadable one, turns
  // it. Comparing the two flags does the turn: Portrait with 2Up is true against false, giving
  // Landscape, and Landscape with 2Up is false against false, giving Portrait.
  const bool keepsOrientation = OneOf(ReadText(manager, "MultipleUp"), {"None", "4Up", "9Up", "16Up"});
  return portrait == keepsOrientation ? "Portrait" : "Landscape";
}

WORD GetStaplePositionCode(IDeviceModelMgr* manager) {
  std::string staple;
  if (!ReadFinishingValue(manager, "StapleInMenu", staple)) return 0;
  // Tested before "Off" and before mixed sizes, so this folding type decides the code whatever the
  // staple setting says.
  if (ReadText(manager, "FoldingType") == "BiFoldAndStapleMultiple") return 11;
  std::string mixed;
  // Only a readable "False" leads to the position codes below. With mixed sizes the position is
  // ignored and just the staple count matters.
  if (!ReadFinishingValue(manager, "EnableMixSizePrint", mixed) || mixed != "False") {
    if (staple == "Off") return 0;
    return staple == "Staple1" ? 9 : 10;
  }
  if (staple == "Off") return 0;
  const bool portrait = IsPortrait(manager);
  SideCodes codes{};
  if (staple == "Staple1") {
    const std::string position = ReadText(manager, "1Staple");
    if (position == "P_TL_L_TL")
      codes = {2, 2};
    else if (position == "P_TL_L_TR")
      codes = {2, 4};
    else if (position == "P_BL_L_TL")
      codes = {8, 2};
    else if (position == "P_TR_L_BR")
      codes = {4, 6};
    else
      codes = {6, 8};
  } else if (staple == "Staple2") {
    // For "P_B_L_L" the pair is {7, 1}: 7 when the effective orientation is portrait, 1 when it is
    // landscape.
    codes = BySide(ReadText(manager, "2Staple"), {1, 3}, {3, 5}, {7, 1}, {5, 7});
  } else {
    codes = BySide(ReadText(manager, "2Staple"), {12, 13}, {13, 14}, {15, 12}, {14, 15});
  }
  return portrait ? codes.portrait : codes.landscape;
}

WORD GetPunchPositionCode(IDeviceModelMgr* manager) {
  std::string punch;
  if (!ReadFinishingValue(manager, "PunchHoleInMenu", punch)) return 0;
  // Unlike the staple code, only the exact text "True" counts as mixed here, so an unreadable
  // setting goes on to the side codes.
  if (ReadText(manager, "EnableMixSizePrint") == "True" && punch != "None") return 5;
  if (punch == "None") return 0;
  // The punched side comes from the same "2Staple" setting that places two staples.
  const SideCodes codes = BySide(ReadText(manager, "2Staple"), {1, 2}, {2, 3}, {4, 1}, {3, 4});
  return IsPortrait(manager) ? codes.portrait : codes.landscape;
}

WORD GetFoldTypeCode(IDeviceModelMgr* manager) {
  const std::string folding = ReadText(manager, "FoldingType");
  WORD code = 0;
  if (OneOf(folding, {"BiFoldSingleInside", "BiFoldSingleOutside"}))
    code = 4;
  else if (OneOf(folding, {"BiFoldMutiple", "BiFoldAndStapleMultiple"}))
    code = 5;
  else if (OneOf(folding, {"CTriFoldSingleInside", "CTriFoldSingleOutside"}))
    code = 3;
  else if (OneOf(folding, {"ZTriFoldSingleInside", "ZTriFoldSingleOutside"}))
    code = 2;
  // Runs last because the half-sheet fold replaces whatever code the folding type gave:
  // "BiFoldMutiple" yields 5 first, then 1, or 6 with mixed sizes.
  if (ReadText(manager, "ZFoldHalfSheet") == "On") code = ReadText(manager, "EnableMixSizePrint") == "True" ? 6 : 1;
  return code;
}

bool CheckSignaturePaperSize(IDeviceModelMgr* manager, const std::string& documentPaper,
                             const std::string& outputPaper, std::string& paper) {
  const bool a3 = IsA3Device(manager);
  // The two tables differ in length, so both are copied into vectors to give the conditional a
  // common type.
  auto pairs = a3 ? std::vector<PaperPair>(std::begin(kA3DevicePairs), std::end(kA3DevicePairs))
                  : std::vector<PaperPair>(std::begin(kOtherDevicePairs), std::end(kOtherDevicePairs));
  std::string fit;
  if (ReadFinishingValue(manager, "BookletFitToNewPage", fit) && fit != "Off" &&
      outputPaper.find("PaperFromTray") == std::string::npos) {
    // A listed pair keeps the document paper, otherwise the output paper is taken. On an A3 device
    // A4 onto A3 gives A4, while A4 onto B4 is not listed and gives B4.
    bool listed = false;
    for (const PaperPair& p : pairs) listed = listed || (documentPaper == p.first && outputPaper == p.second);
    paper = listed ? documentPaper : outputPaper;
  } else {
    // Without a usable output size only the first column is searched; a paper missing there, such
    // as Legal, is replaced by the region's default for the device class.
    bool known = false;
    for (const PaperPair& p : pairs) known = known || documentPaper == p.first;
    if (known)
      paper = documentPaper;
    else if (IsLetterPaperRegion())
      paper = a3 ? "Tabloid" : "Letter";
    else
      paper = a3 ? "A3" : "A4";
  }
  // Only an explicit "False" forces A4; a missing attribute reads as empty and keeps the size.
  if ((paper == "Tabloid" || paper == "Letter") && GlobalText(manager, "*CapSupport_PSSignatureSizeTabloid:") == "False")
    paper = "A4";
  if (paper == "Statement" && GlobalText(manager, "*CapSupport_PSSignatureSizeLetter:") == "False") paper = "A4";
  return true;
}

bool IsLetterPaperRegion() {
  DWORD country = 0;
  // LOCALE_RETURN_NUMBER makes the call store a binary DWORD instead of text, yet the size is
  // still counted in WCHARs, hence two. On failure the region counts as non-Letter.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&country),
                     sizeof(country) / sizeof(WCHAR)) == 0)
    return false;
  // The ranges leave out 55 and 593 on purpose of the comparison, so those two codes return false
  // although their neighbours return true.
  return country == 1 || country == 2 || (country >= 50 && country <= 54) || (country >= 56 && country <= 59) ||
         (country >= 500 && country <= 592) || (country >= 594 && country <= 599);
}

bool IsA3Device(IDeviceModelMgr* manager) {
  std::string value;
  return !manager || !ReadFinishingValue(manager, "pfsst_A3Device", value) || value != "False";
}

DWORD MapTrayNumber(IDataMgr* dataManager, DWORD tray) {
  std::string composition;
  // Without a readable composition the number passes through unchanged, even 0, which would
  // otherwise become 1.
  if (!dataManager || dataManager->GetValue("TrayComposition", composition) != S_OK) return tray;
  if (tray == 0) return 1;
  if (tray <= 2) return tray;
  // On "4TrayHC" trays 3 and 4 become 5 and 6; on other compositions they stay.
  if (tray <= 4) return composition == "4TrayHC" ? tray + 2 : tray;
  return tray + 1;
}

std::string PaperSizeToDdmNumber(IDeviceModelMgr* manager, const std::string& paper) {
  if (paper == "NotDefined") return "0";
  std::vector<std::string> list;
  if (!GetList(manager, 1, list)) return "0";
  std::string value;
  // A paper in this list never gets an index-based number: without a map value the answer is "0".
  if (std::find(list.begin(), list.end(), paper) != list.end())
    return DdmMapValue(manager, paper, value) ? std::to_string(StringToUInt(value)) : "0";
  // Kind 20 is searched before kind 8, and the number is the base plus the position in the list,
  // so the second entry of kind 20 becomes 20001. Reordering a list therefore changes its numbers.
  // If either list cannot be read when its turn comes, the search ends with "0".
  for (const auto& [kind, base] : {std::pair<DWORD, DWORD>{20, 20000}, {8, 10000}}) {
    if (!GetList(manager, kind, list)) return "0";
    auto it = std::find(list.begin(), list.end(), paper);
    if (it != list.end()) return std::to_string(base + DWORD(it - list.begin()));
  }
  return DdmMapValue(manager, paper, value) ? std::to_string(StringToUInt(value)) : "256";
}

std::string DdmNumberToPaperSize(IDeviceModelMgr* manager, const std::string& number) {
  DWORD n = 0;
  if (!ParseUInt(number.c_str(), n) || n == 0) return "NotDefined";
  std::vector<std::string> list;
  if (n >= 10000) {
    const DWORD base = n >= 20000 ? 20000 : 10000;
    if (!GetList(manager, n >= 20000 ? 20 : 8, list)) return "NotDefined";
    // An index past the end is not an error yet: the number is still looked up among the map
    // values below.
    if (n - base < list.size()) return list[n - base];
  }
  if (!GetList(manager, 1, list)) return "NotDefined";
  for (const std::string& option : list) {
    std::string value;
    DWORD mapped = 0;
    // Options without a parsable map value are skipped; if two options share a number, the first
    // in list order wins.
    if (DdmMapValue(manager, option, value) && ParseDdmMap(value, mapped) && mapped == n) return option;
  }
  return "NotDefined";
}

bool ResolveOutputBin(IDeviceModelMgr* manager, const std::string& method) {
  std::string mailbox;
  if (!ReadFinishingValue(manager, "SpecifyMailboxBin", mailbox) || mailbox != "System") return false;
  // Both current values are read before anything is written, because the method is needed later to
  // undo a refused change.
  const std::string currentMethod = ReadText(manager, "OutputMethod");
  const std::string currentBin = ReadText(manager, "OutputBin");
  // Choosing the method that is already set is no change, so nothing is written and the result is
  // false.
  const bool toMailbox = method != currentMethod && method.find("MailBin") != std::string::npos;
  const bool fromMailboxOrTray = currentMethod.find("MailBin") != std::string::npos || currentBin == "TopTray" ||
                                 currentBin == "CenterTray";
  if (!toMailbox || !fromMailboxOrTray) return false;
  if (manager->SetValue(std::string("OutputMethod"), method) != S_OK) return false;
  std::string bin = method;
  bin[3] = 'n';  // "MailBin1" -> "MainBin1"
  if (manager->SetValue(std::string("OutputBin"), bin) == S_OK) return true;
  // Half a change would leave the method pointing at a tray that was refused.
  manager->SetValue(std::string("OutputMethod"), currentMethod);
  return false;
}

bool IsCenterTrayDefaultOutputBin(IDeviceModelMgr* manager) {
  std::string value;
  return manager && manager->GetGlobalAttribute(std::string("*CapSupport_CFIN_DEFAULTOUTBIN_CENTER:"), value) == S_OK &&
         value == "True";
}

}  // namespace Qvpf
