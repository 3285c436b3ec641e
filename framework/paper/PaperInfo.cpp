/*
 * Turns the option attributes of "PaperSize" into micrometre geometry and derives from it
 * printable sizes and the zoom that fits one paper onto another. Create resolves the option, then
 * loads the dimension and after it the imageable area. The fit functions build such an object for
 * their own use, take the usable extent from GetPrintableSize where it can be had, and correct it
 * by the current settings: the target first for a margin shift, then for a poster. Separately, a
 * fixed table gives regional defaults by country, and folder paths are joined from system folders
 * and loaded strings.
 */
#include "paper/PaperInfo.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr const char* kPaperSize = "PaperSize";
constexpr const char* kSameAsPaperSize = "SameAsPaperSize";

// Reads into a local first, so `value` keeps its content when there is no manager or the query
// fails.
bool CurrentOption(IDeviceModelMgr* manager, const std::string& feature, std::string& value) {
  std::string v;
  if (!manager || manager->GetValue(feature, v) != S_OK) return false;
  value = v;
  return true;
}

// "SameAsPaperSize" means the current "PaperSize"; false when that cannot be
// read.
bool ResolveOption(IDeviceModelMgr* manager, const std::string& option, std::string& resolved) {
  // Any other option passes through without a query, so this path succeeds even without a manager.
  if (option != kSameAsPaperSize) {
    resolved = option;
    return true;
  }
  return CurrentOption(manager, kPaperSize, resolved);
}

// Decimal like the run-time library's atol: leading blanks, a sign, digits.
LONG ReadDecimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulates unsigned, so a number too long for 32 bits wraps instead of running into signed
  // overflow. Reading stops at the first character that is no digit; text without digits gives 0.
  DWORD v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + DWORD(*text - '0');
  return static_cast<LONG>(negative ? 0u - v : v);
}

// An option attribute of "PaperSize" as text; the answer is bounded by its
// reported size whatever its type claims.
bool ReadAttributeText(IDeviceModelMgr* manager, const std::string& option, const char* keyword, std::string& text) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  if (manager->GetOptionAttribute(kPaperSize, option.c_str(), keyword, &type, &value, &size) != S_OK || !value)
    return false;
  // Type 6 is read as 16-bit characters and every other type as bytes. Halving the size drops an
  // odd last byte, and memcpy makes no demand on the alignment of the answer.
  if (type == 6) {
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), value, wide.size() * 2);
    // Cuts at the first terminator; c_str() supplies one when the value itself has none.
    wide.resize(std::u16string_view(wide.c_str()).size());
    text = WideToUtf8(wide);
  } else {
    const char* p = reinterpret_cast<const char*>(value);
    // strnlen stops at `size`, so a value without a terminator is not read past its end.
    text.assign(p, strnlen(p, size));
  }
  return true;
}

// Four values of "ImageableArea" as the manager lists them: top, bottom,
// right, left.
bool ReadImageableArea(IDeviceModelMgr* manager, const std::string& option, LONG& left, LONG& top, LONG& right,
                       LONG& bottom) {
  std::vector<std::string> v;
  // The count is checked before the first assignment, so a short list leaves the four outputs
  // alone.
  if (manager->GetOptionAttribute(kPaperSize, option, "ImageableArea", v) != S_OK || v.size() < 4) return false;
  top = ReadDecimal(v[0].c_str());
  bottom = ReadDecimal(v[1].c_str());
  right = ReadDecimal(v[2].c_str());
  left = ReadDecimal(v[3].c_str());
  return true;
}

bool HasFormPrefix(const std::string& option) {
  // compare limits itself to the characters present, so a name shorter than four simply does not
  // match. GetPrintableSize gives all these options the origin of "SpecifySize".
  return option.compare(0, 4, "QVC_") == 0 || option.compare(0, 4, "QVL_") == 0 || option == "SpecifySize";
}

// One axis of the zoom: the whole percent, a half going up.
LONG AxisPercent(LONG target, LONG source) {
  if (source <= 0) return 0;
  // Works in tenths of a percent: 1415 onto 1000 gives 1415 + 5 = 1420, then 142; 1414 gives 1419,
  // then 141.
  const float ratio = static_cast<float>(target) * 1000.0f / static_cast<float>(source) + 5.0f;
  // Converting a float beyond the range of LONG is undefined, so such ratios, and those not above
  // 0, end as 0 before the cast.
  if (!(ratio > 0.0f) || ratio >= 2147483647.0f) return 0;
  return static_cast<LONG>(ratio) / 10;
}

}  // namespace

// One inch is 25400 micrometres, so a unit is 254/12 of one. Multiplying before dividing keeps the
// precision, and the rest is cut off: 100 becomes 25400 / 12 = 2116.
LONG CPaperInfo::FromDeviceUnits(LONG value) { return static_cast<LONG>(static_cast<DWORD>(value) * 254u / 12u); }

// The caller owns the object and must delete it. When the current "PaperSize" cannot be read, the
// option keeps its literal name.
CPaperInfo* CPaperInfo::Create(IDeviceModelMgr* manager, const std::string& option) {
  std::string resolved = option;
  if (option == kSameAsPaperSize && !CurrentOption(manager, kPaperSize, resolved)) resolved = option;
  auto* info = new (std::nothrow) CPaperInfo(manager, resolved);
  if (info) info->Load();
  return info;
}

// The right and top margins are measured from the paper's far edges, so the dimension must be
// known first. Without it the function leaves early, hence an imageable area is never reported
// without a dimension.
void CPaperInfo::Load() {
  if (!manager_) return;
  std::vector<std::string> v;
  if (manager_->GetOptionAttribute(kPaperSize, option_, "PaperDimension", v) != S_OK || v.size() < 2) return;
  width_ = ReadDecimal(v[0].c_str());
  height_ = ReadDecimal(v[1].c_str());
  hasDimension_ = true;

  LONG left = 0, top = 0, right = 0, bottom = 0;
  if (!ReadImageableArea(manager_, option_, left, top, right, bottom)) return;
  imageableWidth_ = right - left;
  // y grows upward, so the height is top minus bottom: 290000 - 5000 = 285000 on a 297000 sheet,
  // with a top margin of 297000 - 290000 = 7000.
  imageableHeight_ = top - bottom;
  leftMargin_ = left;
  bottomMargin_ = bottom;
  rightMargin_ = width_ - right;
  topMargin_ = height_ - top;
  hasImageableArea_ = true;
}

// A feature that cannot be read equals no value, so a negated test passes when the setting is
// absent.
bool CPaperInfo::IsSetting(IDeviceModelMgr* manager, const std::string& feature, const std::string& value) {
  std::string current;
  return CurrentOption(manager, feature, current) && current == value;
}

DWORD CPaperInfo::GetZoomToFit(IDeviceModelMgr* manager, const std::string& paperOption,
                               const std::string& outputOption) {
  SIZEL source{}, target{};
  if (!GetFitSourceSize(manager, paperOption, source) || !GetFitTargetSize(manager, outputOption, target)) return 0;
  const LONG x = AxisPercent(target.cx, source.cx);
  const LONG y = AxisPercent(target.cy, source.cy);
  // The smaller percentage keeps the page inside the target on both axes; an axis that could not
  // be computed is 0 and makes the whole result 0.
  return static_cast<DWORD>(x < y ? x : y);
}

bool CPaperInfo::GetFitSourceSize(IDeviceModelMgr* manager, const std::string& paperOption, SIZEL& size) {
  CPaperInfo* info = Create(manager, paperOption);
  if (!info) return false;
  SIZEL s{};
  // Without a printable size (or the margins that replace it) there is no
  // source to fit.
  bool ok = GetPrintableSize(manager, paperOption, *info, s);
  // With this combination of settings the paper less its four margins replaces the printable size,
  // even if GetPrintableSize failed. The flag is needed because margins that were not loaded are 0
  // and would pass for the full sheet.
  if (IsSetting(manager, "ImageableAreaSetting", "On") && IsSetting(manager, "SpecifyMargins", "On") &&
      IsSetting(manager, "PDLKind", "KTW") && IsSetting(manager, "Margins", "Standard") &&
      info->hasImageableArea_) {
    s.cx = info->width_ - info->leftMargin_ - info->rightMargin_;
    s.cy = info->height_ - info->bottomMargin_ - info->topMargin_;
    ok = true;
  }
  delete info;
  if (ok) size = s;
  return ok;
}

bool CPaperInfo::GetFitTargetSize(IDeviceModelMgr* manager, const std::string& outputOption, SIZEL& size) {
  CPaperInfo* info = Create(manager, outputOption);
  if (!info) return false;
  // The imageable area is the fallback; a printable size, where there is one, takes precedence.
  SIZEL s{info->imageableWidth_, info->imageableHeight_};
  bool known = info->hasImageableArea_;

  std::string name;
  SIZEL printable{};
  if (ResolveOption(manager, outputOption, name) && GetPrintableSize(manager, name, *info, printable)) {
    s = printable;
    known = true;
  }
  if (!known) {
    delete info;
    return false;
  }

  // An unreadable position also gets past the "NoShift" test, but it then matches no branch below
  // and changes nothing.
  if (IsSetting(manager, "MarginShiftAutoFit", "On") && !IsSetting(manager, "MarginShiftPosition", "NoShift") &&
      !IsSetting(manager, "PDLKind", "PS")) {
    LONG side = 0;
    if (manager->GetValue("MarginShiftSide1", side) != S_OK) side = 0;
    // Tenths of a millimetre to micrometres: 100 becomes 10000.
    const LONG shift = side * 100;
    std::string position;
    CurrentOption(manager, "MarginShiftPosition", position);
    if (position == "Landscape_Left" || position == "Portrait_Bottom") {
      // A margin at least as wide as the shift already holds it. Otherwise the shift takes the
      // place of that margin and the extent is computed anew from the paper: 297000 - 7000 - 10000
      // = 280000. The other three branches do the same for their edge.
      if (info->bottomMargin_ < shift) s.cy = info->height_ - info->topMargin_ - shift;
    } else if (position == "Landscape_Right" || position == "Portrait_Top") {
      if (info->topMargin_ < shift) s.cy = info->height_ - info->bottomMargin_ - shift;
    } else if (position == "Portrait_Left" || position == "Landscape_Top") {
      if (info->leftMargin_ < shift) s.cx = info->width_ - info->rightMargin_ - shift;
    } else if (position == "Portrait_Right" || position == "Landscape_Bottom") {
      if (info->rightMargin_ < shift) s.cx = info->width_ - info->leftMargin_ - shift;
    }
  }

  WORD columns = 0, rows = 0;
  // Comes after the margin shift, so the reduction applies to each sheet before the sheets are
  // multiplied.
  if (IsSetting(manager, "PageLayout", "Poster") && GetPosterGrid(manager, columns, rows)) {
    // A strip of sheets takes the page along it, turned: the sheets lie
    // side by side, as the page prints on them; upright down a column the
    // page would only keep its size.
    if (columns == 1 && rows >= 2)
      s = SIZEL{s.cy, rows * s.cx};
    else
      s = SIZEL{s.cx * columns, s.cy * rows};
  }
  delete info;
  size = s;
  return true;
}

// The dimension comes from `info`, the origin or PostScript area from `option`; the caller must
// pass a matching pair. `size` is written only on success.
bool CPaperInfo::GetPrintableSize(IDeviceModelMgr* manager, const std::string& option, const CPaperInfo& info,
                                  SIZEL& size) {
  if (!manager) return false;
  std::string name;
  if (!ResolveOption(manager, option, name)) return false;
  // PostScript takes the imageable area directly, so neither a dimension nor an origin is needed
  // here.
  if (IsSetting(manager, "PDLKind", "PS")) {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    if (!ReadImageableArea(manager, name, left, top, right, bottom)) return false;
    size = SIZEL{right - left, top - bottom};
    return true;
  }
  if (!info.hasDimension_) return false;
  // Without margins the whole sheet is printable, so no origin is looked up.
  if (IsSetting(manager, "Margins", "None")) {
    size = SIZEL{info.width_, info.height_};
    return true;
  }
  LONG x = 0, y = 0;
  if (HasFormPrefix(name)) {
    if (!GetCustomPrintableOrigin(manager, "*CustPrintableOriginX:", x) ||
        !GetCustomPrintableOrigin(manager, "*CustPrintableOriginY:", y))
      return false;
  } else if (!GetPrintableOrigin(manager, name, x, y)) {
    return false;
  }
  // The origin is taken as the same inset on both opposite edges, hence twice: 210000 - 2 * 2116 =
  // 205768.
  size = SIZEL{info.width_ - 2 * x, info.height_ - 2 * y};
  return true;
}

// Each delimiter is searched behind the one before, so "(100 200)" and "(100, 200" are refused.
// Blanks after the bracket or comma are skipped by ReadDecimal. `x` and `y` change only when the
// whole pair was found.
bool CPaperInfo::GetPrintableOrigin(IDeviceModelMgr* manager, const std::string& option, LONG& x, LONG& y) {
  std::string name, text;
  if (!manager || !ResolveOption(manager, option, name) ||
      !ReadAttributeText(manager, name, "*PrintableOrigin:", text))
    return false;
  const size_t open = text.find('(');
  if (open == std::string::npos) return false;
  const size_t comma = text.find(',', open + 1);
  if (comma == std::string::npos) return false;
  const size_t close = text.find(')', comma + 1);
  if (close == std::string::npos) return false;
  x = FromDeviceUnits(ReadDecimal(text.substr(open + 1, comma - open - 1).c_str()));
  y = FromDeviceUnits(ReadDecimal(text.substr(comma + 1, close - comma - 1).c_str()));
  return true;
}

// The value is read from "SpecifySize" whatever paper is selected; `keyword` chooses the axis.
bool CPaperInfo::GetCustomPrintableOrigin(IDeviceModelMgr* manager, const std::string& keyword, LONG& value) {
  std::string text;
  if (!manager || !ReadAttributeText(manager, "SpecifySize", keyword.c_str(), text)) return false;
  value = FromDeviceUnits(ReadDecimal(text.c_str()));
  return true;
}

bool CPaperInfo::GetPosterGrid(IDeviceModelMgr* manager, WORD& columns, WORD& rows) {
  std::string mode;
  if (!CurrentOption(manager, "PosterMode", mode)) return false;
  const size_t x = mode.find('x');
  // Only a lower-case "x" with something behind it counts, so "2x", "22" and "2X2" yield no grid
  // and GetFitTargetSize keeps the single sheet.
  if (x == std::string::npos || x + 1 >= mode.size()) return false;
  columns = static_cast<WORD>(ReadDecimal(mode.substr(0, x).c_str()));
  rows = static_cast<WORD>(ReadDecimal(mode.c_str() + x + 1));
  return true;
}

// ---- regional paper defaults ----

namespace {

constexpr const char* kTaiwan = "Taiwan";
constexpr const char* kGco = "GCO";

// clang-format off
constexpr RegionalPaperEntry kRegionalPaper[] = {
    {1, "Inch", kTaiwan},      {2, "Inch", kTaiwan},      {7, "Legal13", kTaiwan},   {20, "Legal13", kTaiwan},
    {27, "Legal13", kTaiwan},  {30, "Legal13", kTaiwan},  {31, "Legal13", kTaiwan},  {32, "Legal13", kTaiwan},
    {33, "Legal13", kTaiwan},  {34, "Legal13", kTaiwan},  {36, "Legal13", kTaiwan},  {39, "Legal13", kTaiwan},
    {40, "Legal13", kTaiwan},  {41, "Legal13", kTaiwan},  {43, "Legal13", kTaiwan},  {44, "Legal13", kTaiwan},
    {45, "Legal13", kTaiwan},  {46, "Legal13", kTaiwan},  {47, "Legal13", kTaiwan},  {48, "Legal13", kTaiwan},
    {49, "Legal13", kTaiwan},  {51, "Legal", kTaiwan},    {52, "Legal", kTaiwan},    {54, "Legal", kTaiwan},
    {55, "Legal", kTaiwan},    {56, "Legal", kTaiwan},    {57, "Legal", kTaiwan},    {58, "Legal", kTaiwan},
    {60, "Kai", kTaiwan},      {61, "Legal13", kTaiwan},  {62, "Kai", kTaiwan},      {63, "Kai", kTaiwan},
    {64, "Legal13", kTaiwan},  {65, "Kai", kTaiwan},      {66, "Kai", kTaiwan},      {81, "Mm", kTaiwan},
    {82, "Kai", kTaiwan},      {84, "Kai", kTaiwan},      {86, "Kai", kGco},         {90, "Legal13", kTaiwan},
    {91, "Legal13", kTaiwan},  {92, "Legal13", kTaiwan},  {212, "Legal13", kTaiwan}, {213, "Legal13", kTaiwan},
    {216, "Legal13", kTaiwan}, {254, "Legal13", kTaiwan}, {263, "Legal13", kTaiwan}, {351, "Legal13", kTaiwan},
    {353, "Legal13", kTaiwan}, {358, "Legal13", kTaiwan}, {359, "Legal13", kTaiwan}, {420, "Legal13", kTaiwan},
    {421, "Legal13", kTaiwan}, {593, "Legal", kTaiwan},   {852, "Kai", kGco},        {886, "Kai", kTaiwan},
    {961, "Legal13", kTaiwan}, {962, "Legal13", kTaiwan}, {963, "Legal13", kTaiwan}, {965, "Legal13", kTaiwan},
    {966, "Legal13", kTaiwan}, {967, "Legal13", kTaiwan}, {968, "Legal13", kTaiwan}, {971, "Legal13", kTaiwan},
    {972, "Legal13", kTaiwan}, {973, "Legal13", kTaiwan}, {974, "Legal13", kTaiwan}, {981, "Legal13", kTaiwan},
};
// clang-format on
static_assert(sizeof(kRegionalPaper) / sizeof(kRegionalPaper[0]) == 68);

}  // namespace

// The result points into the constant table: it stays valid for the life of the program and must
// not be freed.
const RegionalPaperEntry* FindRegionalPaperEntry(LONG country) {
  for (const RegionalPaperEntry& row : kRegionalPaper)
    if (row.country == country) return &row;
  return nullptr;
}

const RegionalPaperEntry* FindRegionalPaperEntry() {
  DWORD country = 0;
  // With LOCALE_RETURN_NUMBER the function stores a DWORD instead of text, yet the buffer size
  // still counts in WCHARs, here 2.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&country),
                     sizeof(country) / sizeof(WCHAR)) == 0)
    return nullptr;
  return FindRegionalPaperEntry(static_cast<LONG>(country));
}

// ---- shared document folders ----

namespace {

std::u16string DocumentsFolderPath(int csidl, UiStringLoader load, void* context, UINT id) {
  std::u16string path;
  WCHAR folder[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder))) path = folder;
  // Appends the separator together with the text, so a string that does not load leaves no stray
  // backslash.
  auto append = [&](UINT number) {
    std::u16string text;
    if (load(context, number, text) && !text.empty()) path += u"\\" + text;
  };
  append(kSharedFolderString);
  if (id != 0) append(id);
  return path;
}

}  // namespace

std::u16string GetSharedFolderPath(UiStringLoader load, void* context, UINT id) {
  return DocumentsFolderPath(CSIDL_COMMON_DOCUMENTS, load, context, id);
}

std::u16string GetUserFolderPath(UiStringLoader load, void* context, UINT id) {
  return DocumentsFolderPath(CSIDL_PERSONAL, load, context, id);
}

// Adapts the resource handler to the plain function pointer of the loader version.
std::u16string GetSharedFolderPath(IResourceHandler& strings, const IDescriptionQuery& description, UINT id) {
  struct Source {
    IResourceHandler& strings;
    const IDescriptionQuery& description;
  } source{strings, description};
  // A lambda converts to a function pointer only without captures, so both references travel
  // through `context`. `source` may live on the stack because the loader is used only during this
  // call.
  return GetSharedFolderPath(
      [](void* context, UINT number, std::u16string& text) {
        auto* s = static_cast<Source*>(context);
        return s->strings.LoadString(s->description, number, text);
      },
      &source, id);
}

// The bare system folder, without the sub-folders that GetUserFolderPath appends.
std::u16string GetMyDocumentsFolder() {
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, folder))) return {};
  return folder;
}

}  // namespace Qvpf
