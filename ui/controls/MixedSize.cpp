/*
 * Backs the dialog for printing on mixed paper sizes: it keeps an open flag, fills two text fields
 * and picks or builds the preview picture. Settings are read through the data manager as strings,
 * then reduced to a text choice, a picture code or table indexes. One bitmap class adds weights
 * and looks up the sum, another joins flags and searches a code table, and a third keeps a state
 * in Update and stacks parts from it in BuildLayers. The factory at the end chooses among the
 * three. BuildLayers needs a state kept by an earlier Update and returns false without one.
 */
#include "MixedSize.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "PreviewBitmaps.h"
#include "SettingChecks.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

constexpr UINT kRedrawAll = RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME;

// A missing data manager and a failed read both give "", so a caller that compares with a name
// takes its "other" branch for an unreadable setting. A test against "False" therefore treats an
// unreadable switch as not switched off.
std::string MixValue(IDataMgr* data, const char* feature) {
  std::string value;
  if (!data || FAILED(data->GetValue(feature, value))) value.clear();
  return value;
}

// Tells a failed read from a value that is really empty, which the overload above can't. The value
// is cleared again on failure, so nothing a failed call may have written reaches the caller.
bool MixValue(IDataMgr* data, const char* feature, std::string& value) {
  value.clear();
  if (data && SUCCEEDED(data->GetValue(feature, value))) return true;
  value.clear();
  return false;
}

// The data manager expands the macro into PaperSize option names and the paper has to match one
// exactly. A macro that can't be evaluated counts as a list without the paper.
bool InMacroList(IDataMgr* data, const std::string& macro, const std::string& paper) {
  std::vector<std::string> options;
  if (!data || !data->EvaluateMacro(macro, "PaperSize", options)) return false;
  return std::find(options.begin(), options.end(), paper) != options.end();
}

}  // namespace

// An unreadable PaperSize is in no list, so a paper can be neither small nor big; callers have to
// handle that third case.
bool IsPaperSizeInMacroList(IDataMgr* data, const std::string& macro) {
  std::string paper;
  if (!MixValue(data, "PaperSize", paper)) return false;
  return InMacroList(data, macro, paper);
}

// ---- the dialog ----

INT_PTR CDlgMixedSizeSettings::OnInitDialog(CMsgInfo& message) {
  // A refused change does not keep the dialog from opening.
  if (data_) data_->ChangeSettingWnd("IsOpenMixSizeDialog", "True", data_->GetCstHandler(), window_);
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgMixedSizeSettings::OnOK(CMsgInfo& message) {
  // A refused validation returns before the flag is touched, so the dialog is not ended and the
  // setting still says it is open.
  if (!Validate(message)) return 0;
  if (data_) data_->SetValue("IsOpenMixSizeDialog", "False");
  return EndDialog(window_, IDOK);
}

INT_PTR CDlgMixedSizeSettings::OnCancel(CMsgInfo& message) {
  // Leaving by Cancel has to clear the flag just as OK does, or the setting would go on reporting
  // an open dialog.
  if (data_) data_->SetValue("IsOpenMixSizeDialog", "False");
  return CDspDlg::OnCancel(message);
}

// ---- texts ----

int CStaticText_MixPageSize::Update(CMsgInfo&) {
  RefreshInfo();
  ShowLabel();
  // The string serves as both input and output of the pairing: it goes in as the document's paper
  // and is then used as the partner's. Without a pair or a display name the text stays empty,
  // which blanks the field instead of leaving an old size in it.
  std::string paper = MixValue(data_, "PaperSize");
  std::u16string text;
  if (GetPairedPaperSize(paper, paper) && data_ && !data_->GetOptionDisplayName("PaperSize", paper, text)) text.clear();
  // The cast relies on wchar_t being 16 bits wide on Windows, the same as char16_t.
  if (window_) SetWindowTextW(window_, reinterpret_cast<LPCWSTR>(text.c_str()));
  ApplyState();
  return 1;
}

std::string CStaticText_MixPageInfo::Value(const char* feature) { return MixValue(data_, feature); }

bool CStaticText_MixPageInfo::InMacro(const char* macro, const std::string& paper) {
  return InMacroList(data_, macro, paper);
}

bool CStaticText_MixPageInfo::IsSmallPaperSize(const std::string& paper) { return InMacro("@CM_PaperSize_Small", paper); }
bool CStaticText_MixPageInfo::IsBigPaperSize(const std::string& paper) { return InMacro("@CM_PaperSize_Big", paper); }
bool CStaticText_MixPageInfo::IsFixedRotation(const std::string& rotation) {
  return rotation == "Portrait" || rotation == "Landscape";
}

bool CStaticText_MixPageInfo::SetText(const std::u16string& text) {
  if (window_) SetWindowTextW(window_, reinterpret_cast<LPCWSTR>(text.c_str()));
  ApplyState();
  return true;
}

// True selects text B. With rotation "Off" or "All", B needs both orientations to match the given
// pair; with a fixed rotation the answer is reversed. For a small paper, document Portrait and
// partner Landscape form the pair, so "Off" gives B and "Portrait" gives A.
bool CStaticText_MixPageInfo::ChooseText(const std::string& rotation, const char* orientation, const char* partner) {
  const bool pair = Value("Orientation") == orientation && Value("MixPageOrientation") == partner;
  return IsFixedRotation(rotation) ? !pair : pair;
}

bool CStaticText_MixPageInfo::ChooseTextForSmall(const std::string& rotation) {
  return ChooseText(rotation, "Portrait", "Landscape");
}

// Mirrors the small case: the pair is a Landscape document with a Portrait partner.
bool CStaticText_MixPageInfo::ChooseTextForBig(const std::string& rotation) {
  return ChooseText(rotation, "Landscape", "Portrait");
}

// The tests run in order of precedence. Mixing switched off gives text A whatever else is set; the
// "Second" pattern with fitting on looks only at whether rotation is "Off"; after that the paper's
// size list decides. A paper in neither list keeps text A.
int CStaticText_MixPageInfo::Update(CMsgInfo&) {
  RefreshInfo();
  const std::string paper = Value("PaperSize"), rotation = Value("ImageRotation");
  const std::string enabled = Value("EnableMixSizePrint");
  auto display = [&](const char* feature) {
    std::u16string text;
    if (!data_ || !data_->GetFeatureDisplayName(feature, text)) text.clear();
    return text;
  };
  bool textB = false;
  if (enabled == "False") {
    textB = false;
  } else if (Value("pfsst_MixSizeSettingPattern") == "Second" && Value("FitToOrientation") == "On") {
    textB = rotation != "Off";
  } else if (IsSmallPaperSize(paper)) {
    textB = ChooseTextForSmall(rotation);
  } else if (IsBigPaperSize(paper)) {
    textB = ChooseTextForBig(rotation);
  }
  SetText(display(textB ? "MixSizeInfo_B" : "MixSizeInfo_A"));
  return 1;
}

// ---- the picture of a state code ----

namespace {

// One setting value and what it adds to the picture code: weight shifted left by shift.
struct Weight {
  const char* feature;
  const char* value;
  DWORD weight;
  int shift;
};

// Each feature owns its own bits, so adding the weights can't carry from one into another. Values
// that look the same in the preview share a weight: all three hole counts give 1, and Staple2 and
// Staple4 both give 2. Paper is different: it sets bit 10 for the small sizes or bit 11 for the
// big ones. A value without a row here makes the whole lookup fall back to the plain portrait
// picture.
const Weight kWeights[] = {
    {"PunchHoleInMenu", "None", 0, 0},       {"PunchHoleInMenu", "2Hole", 1, 0},
    {"PunchHoleInMenu", "3Hole", 1, 0},      {"PunchHoleInMenu", "4Hole", 1, 0},
    {"ZFoldHalfSheet", "Off", 0, 2},         {"ZFoldHalfSheet", "On", 1, 2},
    {"ZFoldHalfSheetOrientation", "LeftBind", 0, 3}, {"ZFoldHalfSheetOrientation", "RightBind", 1, 3},
    {"MixPageOrientation", "Portrait", 0, 4}, {"MixPageOrientation", "Landscape", 1, 4},
    {"Orientation", "Portrait", 0, 5},       {"Orientation", "Landscape", 1, 5},
    {"ImageRotation", "Off", 0, 6},          {"ImageRotation", "Portrait", 1, 6},
    {"ImageRotation", "Landscape", 2, 6},    {"ImageRotation", "All", 3, 6},
    {"StapleInMenu", "Off", 0, 8},           {"StapleInMenu", "Staple1", 1, 8},
    {"StapleInMenu", "Staple2", 2, 8},       {"StapleInMenu", "Staple4", 2, 8},
    {"PaperSize", "A4", 1, 10},              {"PaperSize", "A3", 1, 11},
    {"PaperSize", "B4", 1, 11},              {"PaperSize", "B5", 1, 10},
    {"PaperSize", "Letter", 1, 10},          {"PaperSize", "Tabloid", 1, 11},
    {"PaperSize", "8KAI", 1, 11},            {"PaperSize", "8KAI_GCO", 1, 11},
    {"PaperSize", "16KAI", 1, 10},           {"PaperSize", "16KAI_GCO", 1, 10},
};

// The cache's features and first values, in their order.
const std::pair<const char*, const char*> kCacheStart[8] = {
    {"PunchHoleInMenu", "None"}, {"ZFoldHalfSheet", "Off"}, {"ZFoldHalfSheetOrientation", "LeftBind"},
    {"MixPageOrientation", "Portrait"}, {"Orientation", "Portrait"}, {"ImageRotation", "Off"},
    {"StapleInMenu", "Off"}, {"PaperSize", "A4"}};

// The picture of a valid code by the numbering of the picture set.
DWORD PictureOfCode(DWORD code) {
  // Undoes the packing done by kWeights, so the shifts here and there have to change together.
  // Example: A3 with Staple1 and rotation Portrait is 2048 + 256 + 64 = 2368; block is ((1 * 2 +
  // 0) * 2 + 1) * 4 + 2 = 22 and sub is 0, which gives 55800 + 352 = 56152.
  const DWORD punch = code & 1, zFold = (code >> 2) & 1, bind = (code >> 3) & 1, partner = (code >> 4) & 1;
  const DWORD document = (code >> 5) & 1, rotation = (code >> 6) & 3, staple = (code >> 8) & 3;
  const DWORD big = (code >> 11) & 1;
  // The pictures put rotation Landscape (2) before Portrait (1), so these two swap places.
  static const DWORD kRank[4] = {0, 2, 1, 3};
  // Each block holds 16 pictures, eight without the fold and eight with it. Staple reaches 2 at
  // most, so blocks run from 0 to 47 and the last picture is 56567.
  const DWORD block = ((staple * 2 + punch) * 2 + big) * 4 + kRank[rotation];
  const DWORD plain = bind + 2 * partner + 4 * document;
  DWORD sub = plain;
  if (zFold) {
    DWORD k = plain;
    // Only folded sheets without staples and holes use a special order; the others keep the plain
    // one. Both tables hold each of the eight combinations once, so the search always finds a
    // place. For bind 1, partner 0, document 0 the plain number is 1, but a small sheet finds it
    // in row 4 and sub becomes 12.
    if (staple == 0 && punch == 0) {
      // (bind, partner, document) in the order of the fold pictures.
      static const DWORD kSmall[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1},
                                         {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}};
      // The same rows as kSmall with the two halves exchanged, so bind 1, partner 0, document 0 is
      // row 0 here and sub becomes 8.
      static const DWORD kBig[8][3] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1},
                                       {0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}};
      const auto& order = big ? kBig : kSmall;
      for (DWORD i = 0; i < 8; ++i)
        if (order[i][0] == bind && order[i][1] == partner && order[i][2] == document) k = i;
    }
    sub = 8 + k;
  }
  return 55800 + 16 * block + sub;
}

}  // namespace

const std::array<std::pair<DWORD, DWORD>, CBitmapCtrl_MixBitmap::kCodeCount>& CBitmapCtrl_MixBitmap::CodeTable() {
  // Built once, on the first call, and shared by all instances afterwards.
  static const auto table = [] {
    std::array<std::pair<DWORD, DWORD>, kCodeCount> t{};
    // The loops write 2 * 3 * 4 * 32 = 768 entries and two more follow, so kCodeCount has to be at
    // least 770. Another setting value in the loops needs a larger count.
    size_t n = 0;
    for (DWORD size : {1u << 10, 1u << 11})
      for (DWORD staple = 0; staple < 3; ++staple)
        for (DWORD rotation = 0; rotation < 4; ++rotation)
          for (DWORD low = 0; low < 64; ++low) {
            if (low & 2) continue;  // no setting weighs bit 1
            const DWORD code = size | staple << 8 | rotation << 6 | low;
            t[n++] = {code, PictureOfCode(code)};
          }
    // These two codes lie above the largest sum the weights can reach, 2813, so no combination of
    // settings runs into them.
    t[n++] = {4096, kPlainPortrait};
    t[n++] = {4097, kPlainLandscape};
    return t;
  }();
  return table;
}

CBitmapCtrl_MixBitmap::CBitmapCtrl_MixBitmap(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                             const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name) {
  // Starting from values that all have a row in kWeights lets the first lookup work even when some
  // settings can't be read.
  for (size_t i = 0; i < cache_.size(); ++i) cache_[i] = kCacheStart[i].second;
  BuildBitmapIdMap();
}

CBitmapCtrl_MixBitmap::~CBitmapCtrl_MixBitmap() {
  codes_.clear();
  if (snapshotDc_) {
    // A bitmap can't be deleted while it is selected into a device context, so the old object goes
    // back first, then the context is deleted and then the bitmap.
    SelectObject(snapshotDc_, snapshotOld_);
    DeleteDC(snapshotDc_);
  }
  if (snapshot_) DeleteObject(snapshot_);
}

void CBitmapCtrl_MixBitmap::BuildBitmapIdMap() {
  for (const auto& [code, picture] : CodeTable()) codes_[code] = picture;
}

int CBitmapCtrl_MixBitmap::Update(CMsgInfo&) {
  Subclass();
  ApplyState();
  // Repaints on every update without comparing, as the picture is chosen anew by GetBitmapId.
  if (window_) RedrawWindow(window_, nullptr, nullptr, kRedrawAll);
  return 1;
}

LONG CBitmapCtrl_MixBitmap::GetPlainPictureId() {
  // Any value other than "Portrait", an unreadable one included, shows the landscape page.
  return MixValue(data_, "Orientation") == "Portrait" ? kPlainPortrait : kPlainLandscape;
}

LONG CBitmapCtrl_MixBitmap::GetBitmapId() {
  std::u16string libraries;
  LONG box = 0;
  // The box is read on screen: the picture follows it before it is stored.
  const bool checked = data_ && LayoutResource(data_, "CHK_D010_EnableMixSizePrint", "Resource", libraries, box) &&
                       box != 0 && IsDlgButtonChecked(dialog_, box) == BST_CHECKED;
  return checked ? ChooseMixedPicture() : GetPlainPictureId();
}

// Refreshes the cached settings, adds their weights and looks up the sum. Orientation Landscape on
// A4 with everything else at its start value gives 1024 + 32 = 1056.
LONG CBitmapCtrl_MixBitmap::ChooseMixedPicture() {
  for (size_t i = 0; i < cache_.size(); ++i) {
    std::string value;
    // A failed read leaves the last known value in the cache, so the picture doesn't jump because
    // one setting is briefly unavailable.
    if (MixValue(data_, kCacheStart[i].first, value)) cache_[i] = value;
  }
  if (codes_.empty()) return GetPlainPictureId();
  DWORD code = 0;
  for (size_t i = 0; i < cache_.size(); ++i) {
    const Weight* row = nullptr;
    for (const Weight& w : kWeights)
      if (cache_[i] == w.value && std::string(kCacheStart[i].first) == w.feature) {
        row = &w;
        break;
      }
    // One unknown value ends the lookup, whatever the orientation, and lastCode_ keeps the code of
    // the last complete sum.
    if (!row) return kPlainPortrait;
    code += row->weight << row->shift;
  }
  lastCode_ = code;
  auto it = codes_.find(code);
  return it == codes_.end() ? GetPlainPictureId() : static_cast<LONG>(it->second);
}

// Takes a copy of the window's pixels on the first successful call and stretches that copy to the
// wanted size from then on. Later changes on screen or in the window's size don't renew it.
// Without a copy the target is left as it was, and the result is still true.
bool CBitmapCtrl_MixBitmap::CopyBackground(HDC memory, int width, int height) {
  if (!snapshotDc_ && window_) {
    RECT client{};
    GetClientRect(window_, &client);
    if (HDC screen = GetDC(window_)) {
      snapshot_ = CreateCompatibleBitmap(screen, client.right, client.bottom);
      snapshotDc_ = snapshot_ ? CreateCompatibleDC(screen) : nullptr;
      // The context is the sign that a copy exists. If only the bitmap could be made, it is freed
      // here, so the next call starts over without leaking it.
      if (snapshotDc_) {
        snapshotOld_ = SelectObject(snapshotDc_, snapshot_);
        snapshotWidth_ = client.right;
        snapshotHeight_ = client.bottom;
        BitBlt(snapshotDc_, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
      } else if (snapshot_) {
        DeleteObject(snapshot_);
        snapshot_ = nullptr;
      }
      ReleaseDC(window_, screen);
    }
  }
  if (snapshotDc_)
    StretchBlt(memory, 0, 0, width, height, snapshotDc_, 0, 0, snapshotWidth_, snapshotHeight_, SRCCOPY);
  return true;
}

// ---- the second layout ----

namespace {

namespace second {
// Size, document orientation, partner orientation and rotation each set one bit in a hex digit of
// their own, so the parts can be joined with OR. Fitting and binding go above them, from bit 16
// up. A complete code has a size bit and is never 0, which leaves 0 free to mean "no code".
enum : DWORD { kSmall = 1, kBig = 2, kP = 0x10, kL = 0x20, kMP = 0x100, kML = 0x200 };
enum : DWORD { kOff = 0x1000, kPortrait = 0x2000, kLandscape = 0x4000, kOther = 0x8000 };
}  // namespace second
using namespace second;

// By rotation, size, document and partner orientation: the pictures for
// fitting off, for binding "Pattern1" and for any other binding.
struct SecondRow {
  DWORD rotation, size, document, partner;
  DWORD off, pattern1, other;
};
// Four rotations, two sizes and two orientations each for document and partner make 32 rows, and
// each combination appears once. With three fitting and binding cases, every code that
// ComputePictureCode completes has its picture here.
const SecondRow kSecondRows[32] = {
    {kOff, kSmall, kP, kMP, 27202, 27202, 27235},       {kOff, kSmall, kP, kML, 27201, 27200, 27232},
    {kOff, kSmall, kL, kMP, 27247, 27210, 27247},       {kOff, kSmall, kL, kML, 27244, 27208, 27244},
    {kOff, kBig, kP, kMP, 27261, 27224, 27260},         {kOff, kBig, kP, kML, 27263, 27226, 27263},
    {kOff, kBig, kL, kMP, 27217, 27216, 27248},         {kOff, kBig, kL, kML, 27219, 27218, 27251},
    {kPortrait, kSmall, kP, kMP, 27207, 27207, 27238},  {kPortrait, kSmall, kP, kML, 27205, 27204, 27236},
    {kPortrait, kSmall, kL, kMP, 27246, 27211, 27246},  {kPortrait, kSmall, kL, kML, 27244, 27208, 27244},
    {kPortrait, kBig, kP, kMP, 27256, 27229, 27257},    {kPortrait, kBig, kP, kML, 27259, 27230, 27259},
    {kPortrait, kBig, kL, kMP, 27216, 27217, 27249},    {kPortrait, kBig, kL, kML, 27219, 27218, 27251},
    {kLandscape, kSmall, kP, kMP, 27202, 27202, 27235}, {kLandscape, kSmall, kP, kML, 27200, 27201, 27233},
    {kLandscape, kSmall, kL, kMP, 27243, 27214, 27243}, {kLandscape, kSmall, kL, kML, 27241, 27213, 27241},
    {kLandscape, kBig, kP, kMP, 27261, 27224, 27260},   {kLandscape, kBig, kP, kML, 27262, 27227, 27262},
    {kLandscape, kBig, kL, kMP, 27221, 27220, 27252},   {kLandscape, kBig, kL, kML, 27222, 27223, 27254},
    {kOther, kSmall, kP, kMP, 27207, 27207, 27238},     {kOther, kSmall, kP, kML, 27204, 27205, 27237},
    {kOther, kSmall, kL, kMP, 27242, 27215, 27242},     {kOther, kSmall, kL, kML, 27241, 27213, 27241},
    {kOther, kBig, kP, kMP, 27256, 27229, 27257},       {kOther, kBig, kP, kML, 27258, 27231, 27258},
    {kOther, kBig, kL, kMP, 27220, 27221, 27253},       {kOther, kBig, kL, kML, 27222, 27223, 27254},
};

}  // namespace

const std::array<std::pair<DWORD, DWORD>, CBitmapCtrl_MixBitmap_Second::kCodeCount>&
CBitmapCtrl_MixBitmap_Second::CodeTable() {
  static const auto table = [] {
    std::array<std::pair<DWORD, DWORD>, kCodeCount> t{};
    size_t n = 0;
    for (const SecondRow& r : kSecondRows) {
      const DWORD base = r.rotation | r.size | r.document | r.partner;
      // The high parts have to equal those set in ComputePictureCode. The first row has base
      // 0x1111 and yields 0x21111 for picture 27202, 0x111111 for 27202 and 0x211111 for 27235.
      // Three entries per row need a kCodeCount of at least 96.
      t[n++] = {base | 0x20000, r.off};
      t[n++] = {base | 0x110000, r.pattern1};
      t[n++] = {base | 0x210000, r.other};
    }
    return t;
  }();
  return table;
}

LONG CBitmapCtrl_MixBitmap_Second::GetPlainPictureId() {
  return MixValue(data_, "Orientation") == "Portrait" ? 27264 : 27265;
}

// Returns 0 when one of the five settings can't be read or the paper is in neither size list;
// GetBitmapId then shows the plain page.
DWORD CBitmapCtrl_MixBitmap_Second::ComputePictureCode() {
  std::string orientation, partner, rotation, fit, binding;
  if (!MixValue(data_, "Orientation", orientation) || !MixValue(data_, "MixPageOrientation", partner) ||
      !MixValue(data_, "ImageRotation", rotation) || !MixValue(data_, "FitToOrientation", fit) ||
      !MixValue(data_, "BindPosition", binding))
    return 0;
  DWORD code = 0;
  if (IsPaperSizeInMacroList(data_, "@CM_PaperSize_Small"))
    code = kSmall;
  else if (IsPaperSizeInMacroList(data_, "@CM_PaperSize_Big"))
    code = kBig;
  else
    return 0;
  code |= orientation == "Portrait" ? kP : kL;
  code |= partner == "Portrait" ? kMP : kML;
  // Anything but "Off", "Portrait" and "Landscape" falls into kOther, which is where "All" ends
  // up.
  code |= rotation == "Off" ? kOff : rotation == "Portrait" ? kPortrait : rotation == "Landscape" ? kLandscape : kOther;
  // With fitting off the binding has no influence on the code, though it still has to be readable.
  code |= fit == "Off" ? 0x20000 : binding == "Pattern1" ? 0x110000 : 0x210000;
  return code;
}

LONG CBitmapCtrl_MixBitmap_Second::GetBitmapId() {
  // Only an explicit "False" switches mixing off here; an unreadable switch goes on to the code.
  if (MixValue(data_, "EnableMixSizePrint") == "False") return GetPlainPictureId();
  const DWORD code = ComputePictureCode();
  if (code == 0) return GetPlainPictureId();
  for (const auto& [c, picture] : CodeTable())
    if (c == code) return static_cast<LONG>(picture);
  return MixValue(data_, "Orientation") == "Portrait" ? CBitmapCtrl_MixBitmap::kPlainPortrait
                                                       : CBitmapCtrl_MixBitmap::kPlainLandscape;
}

int CBitmapCtrl_MixBitmap_Second::Update(CMsgInfo&) {
  RefreshInfo();
  Subclass();
  ApplyState();
  if (window_) RedrawWindow(window_, nullptr, nullptr, kRedrawAll);
  return 1;
}

// ---- the composed picture ----

namespace {

using Row = CBitmapCtrl_MixBitmap_KTW::Row;

// Index 0 is the portrait page and index 1 the landscape one. A Row holds the bitmap, its x and y
// and the value AddPart hands on as shown.
constexpr Row kPlainPage[2] = {{56568, 0, 0, 3}, {56569, 0, 0, 3}};
// Indexed by indexA, fold * 4 + big * 2 + p, as is kLayer2; both need exactly eight rows.
constexpr std::array<Row, 8> kLayer0 = {{{24034, 32, 31, 3}, {24035, 40, 19, 3}, {24036, 32, 31, 3}, {24037, 40, 19, 3},
                                         {24038, 32, 31, 3}, {24039, 40, 19, 3}, {24036, 32, 31, 3}, {24037, 40, 19, 3}}};
constexpr std::array<Row, 8> kLayer2 = {{{24036, 27, 26, 3}, {24037, 35, 14, 3}, {24120, 27, 26, 3}, {24121, 35, 14, 3},
                                         {24036, 27, 26, 3}, {24037, 35, 14, 3}, {24122, 27, 14, 3}, {24123, 23, 14, 3}}};
// indexC is either 0 or kNoRow, so a single row is enough.
constexpr std::array<Row, 1> kLayer5 = {{{24156, 52, 39, 3}}};
// Indexed by big * 6 + p * 3 + staple. A zero row stands for "no staple" and adds no part. Big
// with p 0 and staple 2 is row 8: bitmap 23805 at 32, 42.
constexpr std::array<Row, 12> kLayer6 = {{{0, 0, 0, 0},
                                          {23806, 29, 28, 3},
                                          {23805, 29, 42, 3},
                                          {0, 0, 0, 0},
                                          {23806, 37, 16, 3},
                                          {23807, 51, 16, 3},
                                          {0, 0, 0, 0},
                                          {23806, 30, 29, 3},
                                          {23805, 32, 42, 3},
                                          {0, 0, 0, 0},
                                          {23806, 38, 17, 3},
                                          {23807, 51, 19, 3}}};
// Indexed by big * 8 + p * 4 + punch, again with a zero row for "no holes". Small with p 1 and
// punch 2 is row 6: bitmap 23832 at 45, 17.
constexpr std::array<Row, 16> kLayer7 = {{{0, 0, 0, 0},
                                          {23823, 30, 53, 3},
                                          {23827, 30, 36, 3},
                                          {23825, 30, 36, 3},
                                          {0, 0, 0, 0},
                                          {23828, 62, 17, 3},
                                          {23832, 45, 17, 3},
                                          {23830, 45, 17, 3},
                                          {0, 0, 0, 0},
                                          {23823, 34, 53, 3},
                                          {23827, 34, 36, 3},
                                          {23825, 34, 36, 3},
                                          {0, 0, 0, 0},
                                          {23828, 62, 21, 3},
                                          {23832, 45, 21, 3},
                                          {23830, 45, 21, 3}}};

// Rows of index B: Z-fold × 128 + class × 32 + big × 16 + q × 8 + r × 4 +
// rotation. Within each group of four rotations the part depends on whether
// the rotation turns the pages (the half of the group) for r 0, and on
// whether it is odd for r 1.
int GroupOf(int row) { return row / 4; }
// Rotation 2 gives 1 when r is 0 and 0 when r is 1; rotation 1 gives the reverse. Rotations 0 and
// 3 give 0 and 1 in both cases.
int TurnOf(int row) { return (row & 4) ? (row & 1) : ((row & 3) >> 1); }
bool BigWithoutFold(int row) { return row < 128 && (row & 16) != 0; }

// Generates the rows for layers 1, 3 and 4. Groups are numbered only over rows the layer uses, so
// skipped rows leave no gap in the bitmap numbers; they stay zero, which AddPart ignores. In layer
// 1, rows 16 to 31 are skipped, so row 35 is in group 4 with turn 1 and gets 24040 + 9 = 24049.
std::array<Row, 256> MakeLayer(int which) {
  std::array<Row, 256> t{};
  int group = -1, last = -1;
  for (int row = 0; row < 256; ++row) {
    const bool r = (row & 4) != 0;
    if (which == 1) {
      if (BigWithoutFold(row)) continue;
      if (GroupOf(row) != last) ++group, last = GroupOf(row);
      // There are 48 groups but only 80 bitmaps, so the numbers wrap: group 40, which starts at
      // row 224, begins again at 24040.
      t[row] = Row{24040 + (2 * group + TurnOf(row)) % 80, r ? 75 : 80, r ? 57 : 44, 3};
    } else if (which == 3) {
      if (!BigWithoutFold(row)) continue;
      if (GroupOf(row) != last) ++group, last = GroupOf(row);
      // Fills exactly the rows layer 1 leaves empty. The 16 bitmaps serve two size classes, after
      // which classes 2 and 3 reuse those of 0 and 1.
      t[row] = Row{24124 + (2 * group + TurnOf(row)) % 16, r ? 60 : 68, r ? 30 : 26, 3};
    } else {
      if (GroupOf(row) != last) ++group, last = GroupOf(row);
      // Without the fold the numbers repeat every 32 rows, so all size classes share 16 bitmaps.
      // The group count runs on into the folded half: row 128 is group 32, and 64 % 14 = 8 gives
      // 24050.
      const LONG id = row < 128 ? 24140 + (2 * group + TurnOf(row)) % 16 : 24042 + (2 * group + TurnOf(row)) % 14;
      t[row] = Row{id, r ? 40 : 35, r ? 60 : 53, 3};
    }
  }
  return t;
}

}  // namespace

const std::array<Row, 256>& CBitmapCtrl_MixBitmap_KTW::Layer1() {
  static const auto t = MakeLayer(1);
  return t;
}
const std::array<Row, 256>& CBitmapCtrl_MixBitmap_KTW::Layer3() {
  static const auto t = MakeLayer(3);
  return t;
}
const std::array<Row, 256>& CBitmapCtrl_MixBitmap_KTW::Layer4() {
  static const auto t = MakeLayer(4);
  return t;
}

CBitmapCtrl_MixBitmap_KTW::CBitmapCtrl_MixBitmap_KTW(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                     const std::string& name)
    : CFinishingBitmap(owner, data, dialog, name) {
  RECT client{};
  if (window_ && GetClientRect(window_, &client)) {
    // Relates the client area to a base of 154 by 143; a client 308 wide gives 0.5. An empty
    // client area is skipped to avoid dividing by zero, and the scale then keeps its initial
    // value.
    if (client.right > 0) scaleX_ = 154.0 / client.right;
    if (client.bottom > 0) scaleY_ = 143.0 / client.bottom;
  }
  // Indexes the preview table by key for FindKeyedPart. If a key occurs twice, the later entry
  // wins.
  const PreviewBitmapEntry* table = GetPreviewBitmapTable();
  for (size_t i = 0; i < kPreviewBitmapCount; ++i)
    keyed_[table[i].key] = Row{table[i].bitmap, table[i].x, table[i].y, table[i].fourth};
}

CBitmapCtrl_MixBitmap_KTW::~CBitmapCtrl_MixBitmap_KTW() = default;

std::string CBitmapCtrl_MixBitmap_KTW::Value(const char* feature) { return MixValue(data_, feature); }
bool CBitmapCtrl_MixBitmap_KTW::IsBig() { return IsPaperSizeInMacroList(data_, "@CM_PaperSize_Big"); }
bool CBitmapCtrl_MixBitmap_KTW::IsSmall() { return IsPaperSizeInMacroList(data_, "@CM_PaperSize_Small"); }

// Gives the size part of the keys used by BuildLayers. The _GCO sizes share the code of their
// plain counterparts, and a size without a code adds nothing to the key.
std::string CBitmapCtrl_MixBitmap_KTW::SizeCode(const std::string& paper) {
  if (paper == "A3" || paper == "A4" || paper == "B4" || paper == "B5") return paper;
  if (paper == "Tabloid") return "L11";
  if (paper == "Letter") return "LT";
  if (paper == "8KAI" || paper == "8KAI_GCO") return "8K";
  if (paper == "16KAI" || paper == "16KAI_GCO") return "16K";
  return "";
}

void CBitmapCtrl_MixBitmap_KTW::ReadPreviewInputs(Inputs& in) {
  // The sizes the preview knows, made anew: class × 2 + big, -1 for a
  // size without class (it counts as big).
  std::map<std::string, int> sizes;
  for (const char* paper :
       {"Kanban_S", "Kanban", "Kanban_L", "Tag", "Tag_L", "A1", "A2", "A5", "A6", "B6", "DT_S_A3", "SRA3", "S_A4",
        "A4_Cover", "4x6", "5x7", "Statement", "Executive", "8x10", "846x124", "Folio", "Legal", "Letter_Cover", "10x11",
        "11x15", "12x18", "12x19", "126x192", "13x18", "13x19", "Postcard", "Postcard_Double", "JEnv_Kaku2",
        "JEnv_Chou3", "JEnv_Chou3_YOU", "Env_YOU2", "Env_YOU3", "Env_YOU4", "Env_C4", "Env_C5", "Env_COM10", "Env_DL",
        "Env_MONARCH", "LONG", "LONG_A", "LONG_Ax3", "LONG_Ax4", "LONG_B", "LONG_Bx3", "LONG_Bx4", "SpecifySize"})
    sizes[paper] = -1;
  // Halving the code gives the class and its remainder the big flag: B4 is 3, so class 1 and big.
  const std::pair<const char*, int> classed[] = {{"A4", 0}, {"A3", 1}, {"B5", 2}, {"B4", 3}, {"Letter", 4},
                                                 {"Tabloid", 5}, {"16KAI", 6}, {"16KAI_GCO", 6}, {"8KAI", 7},
                                                 {"8KAI_GCO", 7}};
  for (const auto& [paper, code] : classed) sizes[paper] = code;
  in = Inputs{};
  if (Value("ZFoldHalfSheet") == "On") in.zFold = 1;
  auto size = sizes.find(Value("PaperSize"));
  // A paper missing from the map, or an unreadable one, is treated like A4: class 0 and small.
  // That differs from a listed size without a class, which is -1 and big.
  const int sizeCode = size == sizes.end() ? 0 : size->second;
  in.sizeClass = sizeCode < 0 ? -1 : sizeCode / 2;
  in.big = sizeCode < 0 ? 1 : sizeCode % 2;
  in.document = Value("Orientation") == "Landscape";
  in.partner = Value("MixPageOrientation") == "Landscape";
  const std::string rotation = Value("ImageRotation");
  // This numbering has Landscape as 1 and Portrait as 2, the reverse of kWeights. TurnOf and the
  // generated layers depend on it.
  in.rotation = rotation == "Landscape" ? 1 : rotation == "Portrait" ? 2 : rotation == "All" ? 3 : 0;
  const std::string staple = Value("StapleInMenu");
  in.staple = staple == "Staple1" ? 1 : staple == "Staple2" || staple == "Staple4" ? 2 : 0;
  const std::string punch = Value("PunchHoleInMenu");
  in.punch = punch == "2Hole" ? 1 : punch == "3Hole" ? 2 : punch == "4Hole" ? 3 : 0;
}

// Turns the orientations into the p, q and r that the tables are laid out by. For a big document r
// follows the document and q the partner; for a small one it is the other way round, with p equal
// to q.
void CBitmapCtrl_MixBitmap_KTW::ClassifyPreviewInputs(Inputs& in) {
  if (in.big) {
    in.p = 1 - in.document, in.q = in.partner, in.r = in.document;
  } else {
    in.p = in.document, in.q = in.document, in.r = in.partner;
  }
}

// Example: unfolded A3, Landscape, with a Portrait partner and rotation Portrait has class 0, big
// 1, p 0, q 0, r 1 and rotation 2. That makes indexA 2 and indexB 16 + 4 + 2 = 22. The largest
// indexB is 255, the last row of the generated layers.
void CBitmapCtrl_MixBitmap_KTW::PackPreviewState(const Inputs& in, State& s) {
  s.indexA = static_cast<uint16_t>(in.zFold * 4 + in.big * 2 + in.p);
  s.indexB = in.sizeClass < 0 ? kNoRow
                              : static_cast<uint16_t>(in.zFold * 128 + in.sizeClass * 32 + in.big * 16 + in.q * 8 +
                                                      in.r * 4 + in.rotation);
  // The fold table applies only to a folded big sheet whose document is Landscape, since r is the
  // document's orientation when big is set.
  s.indexC = in.zFold && in.big && in.r ? 0 : kNoRow;
  s.staple = static_cast<uint16_t>(in.big * 6 + in.p * 3 + in.staple);
  s.punch = static_cast<uint16_t>(in.big * 8 + in.p * 4 + in.punch);
}

bool CBitmapCtrl_MixBitmap_KTW::ComputePreviewState(State& state) {
  state = State{};
  Inputs in;
  ReadPreviewInputs(in);
  ClassifyPreviewInputs(in);
  PackPreviewState(in, state);
  // Mixing has to be exactly "True" and the paper in one of the two lists; otherwise BuildLayers
  // shows a single plain page.
  state.mixed = Value("EnableMixSizePrint") == "True" && (IsSmall() || IsBig());
  // 0 means no fold, 1 a left binding and 2 any other value while folded.
  state.binding = in.zFold ? (Value("ZFoldHalfSheetOrientation") == "LeftBind" ? 1 : 2) : 0;
  return true;
}

int CBitmapCtrl_MixBitmap_KTW::Update(CMsgInfo&) {
  RefreshInfo();
  // The first update keeps its state before anything is compared, so the comparison below doesn't
  // cause a redraw by itself.
  if (!kept_) {
    auto first = std::make_unique<State>();
    if (!ComputePreviewState(*first)) return 0;
    kept_ = std::move(first);
  }
  // What the window painted before it was taken over is painted again by
  // the picture.
  const bool takenOver = !IsSubclassed();
  Subclass();
  ApplyState();
  if (takenOver && IsSubclassed())
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME);
  State fresh;
  ComputePreviewState(fresh);
  // Repaints only when the settings yield a different state, which spares the window needless
  // redraws on unrelated updates.
  if (!(fresh == *kept_)) {
    *kept_ = fresh;
    if (window_) RedrawWindow(window_, nullptr, nullptr, kRedrawAll);
  }
  return 1;
}

// Leaves part untouched when the key is unknown, so the result has to be checked before it is
// used.
bool CBitmapCtrl_MixBitmap_KTW::FindKeyedPart(const std::string& key, Row& part) const {
  auto it = keyed_.find(key);
  if (it == keyed_.end()) return false;
  part = it->second;
  return true;
}

// Bitmap 0 marks an empty table row and is dropped. Other parts are appended, and layers_ owns
// them in the order of the calls.
void CBitmapCtrl_MixBitmap_KTW::AddPart(const Row& part) {
  if (part.id == 0) return;
  auto layer = std::make_unique<CBitmapLayer>();
  layer->id = part.id;
  layer->x = part.x;
  layer->y = part.y;
  layer->shown = part.layer;
  layers_.push_back(std::move(layer));
}

// The key is recorded even if it has no entry, so keys_ shows what was looked for. A false result
// lets BuildLayers turn to its table instead.
bool CBitmapCtrl_MixBitmap_KTW::AddKeyed(int layer, const std::string& key) {
  keys_[static_cast<size_t>(layer)] = key;
  Row part{};
  if (!FindKeyedPart(key, part)) return false;
  AddPart(part);
  return true;
}

// Appends the parts for the kept state to whatever layers_ already holds, from the sheet at the
// bottom to staples and holes on top. Indexes come from the state Update kept, while the key
// strings are read afresh, so Update has to follow a change of settings for the two to agree.
bool CBitmapCtrl_MixBitmap_KTW::BuildLayers() {
  keys_ = {};
  if (!kept_) return false;
  const State& s = *kept_;
  const std::string orientation = Value("Orientation");
  const char* o = orientation == "Portrait" ? "p" : "l";
  if (!s.mixed) {
    AddPart(kPlainPage[orientation == "Portrait" ? 0 : 1]);
    return true;
  }
  const std::string bind = s.binding == 1 ? "l" : "r";
  // Keyed parts are tried only for a folded sheet without staples and holes. In layers 0, 1, 2 and
  // 4 a key without an entry falls back to the table row. For layer 0 with a left binding and a
  // Portrait document the key is "lpl" if the paper is big and "lsp" if not.
  const bool keyed = s.binding != 0 && Value("StapleInMenu") == "Off" && Value("PunchHoleInMenu") == "None";
  const std::string paper = Value("PaperSize"), rotation = Value("ImageRotation");
  const std::string partnerOrientation = Value("MixPageOrientation");
  const char* m = partnerOrientation == "Portrait" ? "p" : "l";
  auto layerSize = [&] { return layers_.size(); };
  bool all = true;
  size_t before = layerSize();
  // 0: the sheet under everything.
  if (!(keyed && AddKeyed(0, bind + (IsBig() ? std::string(o) + "l" : std::string("s") + o))))
    AddTablePart(s.indexA, kLayer0);
  // Compares the count around each step. The later steps still run after one that added nothing;
  // only the result changes.
  all = all && layerSize() > before;
  // 1: the partner's pages.
  before = layerSize();
  std::string partner;
  GetPairedPaperSize(paper, partner);
  // The key joins binding, partner size and both orientations, with "r" at the end if the rotation
  // covers the partner's orientation. Left binding, partner A4, Landscape document, Portrait
  // partner and rotation Portrait give "lA4lpr".
  if (!(keyed && AddKeyed(1, bind + SizeCode(partner) + o + m +
                                 (rotation == partnerOrientation || rotation == "All" ? "r" : ""))))
    AddTablePart(s.indexB, Layer1());
  all = all && layerSize() > before;
  // 2: the sheet of the document's size.
  before = layerSize();
  // With a left binding and a Portrait document the key is "lpu" for a small paper and "lbp"
  // otherwise.
  if (!(keyed && AddKeyed(2, bind + (IsSmall() ? std::string(o) + "u" : std::string("b") + o))))
    AddTablePart(s.indexA, kLayer2);
  all = all && layerSize() > before;
  // 3: big pages without folding.
  before = layerSize();
  // Needs no key, because its rows are filled only for unfolded sheets and keys are used only for
  // folded ones.
  AddTablePart(s.indexB, Layer3());
  all = all && layerSize() > before;
  // 4: the document's pages.
  before = layerSize();
  // Built like the partner's key, but with the document's own size and orientation: a Landscape A3
  // with left binding gives "lA3l", or "lA3lr" when rotation is Landscape or All.
  if (!(keyed && AddKeyed(4, bind + SizeCode(paper) + o + (rotation == orientation || rotation == "All" ? "r" : ""))))
    AddTablePart(s.indexB, Layer4());
  all = all && layerSize() > before;
  // 5: the fold of a big sheet.
  before = layerSize();
  // A folded big sheet uses its key even with staples or holes set, and there is no table to fall
  // back on if the key is unknown.
  if (IsBig() && s.binding != 0)
    AddKeyed(5, bind + o);
  else
    AddTablePart(s.indexC, kLayer5);
  all = all && layerSize() > before;
  // 6 and 7: staples and punch holes.
  before = layerSize();
  AddTablePart(s.staple, kLayer6);
  all = all && layerSize() > before;
  before = layerSize();
  AddTablePart(s.punch, kLayer7);
  // In the mixed case the result is true only if each of the eight steps added a part.
  return all && layerSize() > before;
}

// ---- catalogue ----

CCtrlBase* CreateMixedSizeControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void*) {
  // Returns a new control that the caller receives as a raw pointer, or nullptr for a name not
  // handled here.
  IDataMgr* data = creator.GetDataMgr();
  if (name == "TXT_D010_MixPageSize")
    return new CStaticText_MixPageSize(creator.GetOwner(), data, dialog, name, dialogName);
  if (name == "TXT_D010_MixSizeInfo")
    return new CStaticText_MixPageInfo(creator.GetOwner(), data, dialog, name, dialogName);
  if (name == "BMP_D010_MixBitmap") {
    // The "Second" pattern is tested first and so wins over the "KTW" kind. If neither setting can
    // be read, the weighted picture control is made.
    if (MixValue(data, "pfsst_MixSizeSettingPattern") == "Second")
      return new CBitmapCtrl_MixBitmap_Second(creator.GetOwner(), data, dialog, name);
    if (MixValue(data, "PDLKind") == "KTW")
      return new CBitmapCtrl_MixBitmap_KTW(creator.GetOwner(), data, dialog, name);
    return new CBitmapCtrl_MixBitmap(creator.GetOwner(), data, dialog, name);
  }
  return nullptr;
}

}  // namespace Qvpf
