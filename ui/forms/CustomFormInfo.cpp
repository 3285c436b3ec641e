/*
 * Builds and draws what a dialog shows of a custom form: the allowed widths and lengths, a stored
 * size text, and a sheet to scale. The range text starts in LoadSizeRange, which fills four fields
 * in tenths of a millimetre; FormatValue then turns each into a number and FillMessageTemplate
 * puts them into the sentence. OnInit has to run first, because Update only converts the loaded
 * fields again. The preview works apart from this: OnInit keeps a brush and two limits, Update
 * invalidates its place, and OnPaint draws what ComputeSheet worked out.
 */
#include "CustomFormInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "LayoutQuery.h"
#include "MsgInfo.h"
#include "model/IDataMgr.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr UINT kRangeText = 20505;
constexpr UINT kNumberTemplate = 50128;
constexpr UINT kMillimetreName = 13093;
constexpr UINT kInchName = 20506;
constexpr UINT kPointName = 35235;
// Enough steps of 1.1 to pass any 32-bit size from 1.
constexpr int kMaxScaleSteps = 256;

std::u16string Decimal(DWORD v) { return Stand::FormatSafeW(u"%d", {Stand::FormatArg(v)}); }

std::u16string LoadText(IDataMgr* data, const std::u16string& libraries, UINT id) {
  std::u16string text;
  if (!data || !data->LoadStringFromDlls(libraries, id, text)) text.clear();
  return text;
}

bool FirstNumber(IDataMgr* data, const char* feature, const char* keyword, LONG& out) {
  std::vector<std::string> values;
  if (FAILED(data->GetFeatureAttributeList(feature, keyword, values)) || values.empty()) return false;
  out = AtoiValue(values.front());
  return true;
}

LONG UnitOfSetting(IDataMgr* data) {
  std::string units;
  if (data) data->GetValue("Units", units);
  if (units == "Inches") return CStaticText_FormInfo::kInches;
  if (units == "Point") return CStaticText_FormInfo::kPoints;
  return CStaticText_FormInfo::kMillimetres;
}

}  // namespace

std::u16string FillMessageTemplate(const std::u16string& format, std::initializer_list<std::u16string> inserts) {
  // The inserts are string pointers, so a format such as "!x!" would print the pointer itself. In
  // "%1!x!" j stops at 2 on the "!" and the whole template is refused, "!s!" included. In "%%1!"
  // the second "%" is skipped with the first, so "1!" passes as plain text.
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != u'%') continue;
    size_t j = i + 1;
    while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') ++j;
    if (j > i + 1 && j < format.size() && format[j] == u'!') return {};
    // "%%" and the other escapes take their next character along.
    i = j > i + 1 ? j - 1 : i + 1;
  }
  std::vector<DWORD_PTR> args;
  for (const auto& s : inserts) args.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
  WCHAR* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer through this parameter,
  // hence the cast; that memory goes back through LocalFree below.
  const DWORD n = Stand::FormatMessageSafeW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                            format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&buffer), 0, args.data(),
                                            args.size());
  std::u16string out;
  if (n && buffer) out.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  return out;
}

std::u16string FormatDecimalNumber(IDataMgr* data, const std::u16string& libraries, const std::u16string& separator,
                                   DWORD a, DWORD b) {
  // Whole numbers need no template, and the divisions below never meet a zero.
  if (b == 0) return Decimal(a);
  std::u16string format = LoadText(data, libraries, kNumberTemplate);
  if (format.empty()) return {};
  const size_t dot = format.find(u'.');
  if (dot != std::u16string::npos) format.replace(dot, 1, separator);
  // The leading zero matters: 305 over 100 leaves 5 and must read 3.05, not 3.5. Over 10 the
  // remainder is a single digit anyway.
  const std::u16string fraction =
      b == 100 ? Stand::FormatSafeW(u"%02d", {Stand::FormatArg(a % b)}) : Decimal(a % b);
  return FillMessageTemplate(format, {Decimal(a / b), fraction});
}

// ---- range text ----

HRESULT CStaticText_FormInfo::LoadSizeRange() {
  if (!data_) return E_FAIL;
  std::string pdl, version;
  data_->GetValue("PDLKind", pdl);
  // Every kind but "PS" uses the form limits. For "PS" the version decides: "1.2" leaves no
  // difference and takes the limits, "1.1" leaves 0.1 and takes the page size parameters. The
  // 0.0005 absorbs the inexactness of decimal fractions.
  bool fromLimits = pdl != "PS";
  if (!fromLimits && SUCCEEDED(data_->GetGlobalAttributeText("*DXDSpecVersion:", version)))
    fromLimits = 1.2 - std::strtod(version.c_str(), nullptr) < 0.0005;
  if (fromLimits) {
    LONG wmin = 0, wmax = 0, lmin = 0, lmax = 0;
    if (!FirstNumber(data_, "CustomFormWidth", "*MinValue:", wmin) ||
        !FirstNumber(data_, "CustomFormWidth", "*MaxValue:", wmax) ||
        !FirstNumber(data_, "CustomFormLength", "*MinValue:", lmin) ||
        !FirstNumber(data_, "CustomFormLength", "*MaxValue:", lmax))
      return E_FAIL;
    // Stored only after all four reads worked, so a failure leaves the earlier range whole.
    widthMin_ = wmin, widthMax_ = wmax, lengthMin_ = lmin, lengthMax_ = lmax;
    return S_OK;
  }
  // Micrometres: the minimum rounded up, the maximum down.
  std::vector<std::string> p;
  if (FAILED(data_->GetOptionAttributeList("PageSize", "CustomPageSize", "ParamCustomPageSize", p)) || p.size() < 4)
    return E_FAIL;
  // Integer division cuts towards zero, so each sign needs its own form. up(76201) is 76300 / 100
  // = 763 and up(-150) is -1; down(330299) is 3302 and down(-150) is -2.
  const auto up = [](LONG v) { return v >= 0 ? (v + 99) / 100 : -(-v / 100); };
  const auto down = [](LONG v) { return v >= 0 ? v / 100 : -((-v + 99) / 100); };
  widthMin_ = up(AtoiValue(p[0]));
  widthMax_ = down(AtoiValue(p[1]));
  lengthMin_ = up(AtoiValue(p[2]));
  lengthMax_ = down(AtoiValue(p[3]));
  return S_OK;
}

std::u16string CStaticText_FormInfo::FormatValue(LONG tenths, LONG unit, std::u16string& unitName) {
  const std::u16string libraries = StringLibraries(data_);
  std::u16string separator;
  if (!data_ || FAILED(data_->GetSettingW("DecimalComma", separator)) || separator.empty()) separator = u".";
  const DWORD magnitude = static_cast<DWORD>(std::labs(tenths));
  switch (unit) {
    case kInches:
      unitName = LoadText(data_, libraries, kInchName);
      // An inch is 254 tenths of a millimetre. 2159 gives 2159000 / 254 = 8500 thousandths, and
      // the 5 added before dividing by 10 rounds to 850 hundredths, shown as 8.50. The product is
      // 64-bit because it outgrows 32 bits from about 4.29 million on.
      return FormatDecimalNumber(data_, libraries, separator,
                                 static_cast<DWORD>((static_cast<unsigned long long>(magnitude) * 1000 / 254 + 5) / 10),
                                 100);
    case kPoints:
      unitName = LoadText(data_, libraries, kPointName);
      return FormatDecimalNumber(data_, libraries, separator, static_cast<DWORD>(MetricToPoints(tenths)), 0);
    default:
      unitName = LoadText(data_, libraries, kMillimetreName);
      return FormatDecimalNumber(data_, libraries, separator, magnitude, 10);
  }
}

std::u16string CStaticText_FormInfo::FormatFormInfo(LONG unit) {
  std::u16string name;
  const std::u16string wmin = FormatValue(widthMin_, unit, name);
  const std::u16string wmax = FormatValue(widthMax_, unit, name);
  const std::u16string lmin = FormatValue(lengthMin_, unit, name);
  const std::u16string lmax = FormatValue(lengthMax_, unit, name);
  // The template numbers its inserts in this order: 1 and 2 for the width, 4 and 5 for the length,
  // 3 and 6 for the unit.
  return FillMessageTemplate(LoadText(data_, StringLibraries(data_), kRangeText), {wmin, wmax, name, lmin, lmax, name});
}

int CStaticText_FormInfo::OnInit(CMsgInfo&) {
  if (FAILED(LoadSizeRange())) return 0;
  std::vector<std::string> defaults;
  if (!data_ || FAILED(data_->GetFeatureAttributeList("Units", "DefaultOption", defaults)) || defaults.empty())
    return 0;
  // The start chooses between inches and millimetres only.
  unit_ = defaults.front() == "Inches" ? kInches : kMillimetres;
  text_ = FormatFormInfo(unit_);
  SetDlgItemTextW(dialog_, itemId_, text_.c_str());
  return 1;
}

int CStaticText_FormInfo::Update(CMsgInfo&) {
  const LONG unit = UnitOfSetting(data_);
  // Formatting is repeated only for a new unit; otherwise the kept text is written again. Points,
  // which OnInit does not pick, come in here.
  if (unit != unit_) {
    unit_ = unit;
    text_ = FormatFormInfo(unit_);
  }
  SetDlgItemTextW(dialog_, itemId_, text_.c_str());
  return 1;
}

// ---- size text ----

int CStaticText_FormSizeInfo::Update(CMsgInfo&) {
  std::u16string text;
  if (!data_ || FAILED(data_->GetSettingW("CustomFormSizeInfo", text))) text.clear();
  SetDlgItemTextW(dialog_, itemId_, text.c_str());
  return 1;
}

// ---- preview ----

bool CBitmapCtrl_CustomFormPreview::ComputeSheet(LONG width, LONG length, double maxWidth, double maxLength,
                                                 const RECT& client, RECT& sheet) {
  if (width <= 0 || length <= 0) return false;
  double mw = maxWidth, ml = maxLength;
  // Without both limits the form itself sets the scale.
  if (!(mw > 0) || !(ml > 0)) mw = ml = std::max<double>({static_cast<double>(width), static_cast<double>(length), 1.0});
  // Both limits grow by the same factor until each is strictly larger than its side, so a form of
  // the maximum length 12000 is measured against 13200. The bound ends the loop for limits too
  // tiny to catch up.
  for (int i = 0; i < kMaxScaleSteps && (width >= mw || length >= ml); ++i) {
    mw *= 1.1;
    ml *= 1.1;
  }
  // One scale serves both directions, which keeps the proportions: the larger limit maps to the
  // larger client side. With 13200 and a side of 100, a length of 12000 gives 90.9, cut to 90.
  const double s = std::max(mw, ml);
  const double side = std::max(client.right - client.left, client.bottom - client.top);
  // Far past the client area is as good as any larger figure.
  const auto scaled = [&](LONG v) { return static_cast<LONG>(std::min(v / s * side, 1e9)); };
  sheet = RECT{0, 0, scaled(width), scaled(length)};
  return true;
}

void CBitmapCtrl_CustomFormPreview::DrawPaper(HDC dc) {
  if (!dc || !window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  if (background_) FillRect(dc, &client, background_);
  LONG width = 0, length = 0;
  if (!data_ || FAILED(data_->GetSettingInt("CustomFormWidth", width)) ||
      FAILED(data_->GetSettingInt("CustomFormLength", length)))
    return;
  RECT sheet{};
  if (!ComputeSheet(width, length, maxWidth_, maxLength_, client, sheet)) return;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ old = pen ? SelectObject(dc, pen) : nullptr;
  Rectangle(dc, sheet.left, sheet.top, sheet.right, sheet.bottom);
  // The pen must be out of the device context before it is deleted.
  if (old) SelectObject(dc, old);
  if (pen) DeleteObject(pen);
}

int CBitmapCtrl_CustomFormPreview::OnInit(CMsgInfo& message) {
  if (window_) {
    HDC dc = GetDC(window_);
    // The dialog is asked for its brush as if for a static control. This class only borrows the
    // brush and does not delete it.
    background_ = reinterpret_cast<HBRUSH>(
        SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog_)));
    if (dc) ReleaseDC(window_, dc);
  }
  std::vector<std::string> limits;
  if (data_) {
    data_->GetFeatureAttributeList("CustomFormWidth", "*MaxValue:", limits);
    // Both reads go into one list, width first. The placeholder keeps the length limit at index 1
    // when no width limit came.
    if (limits.empty()) limits.emplace_back();
    data_->GetFeatureAttributeList("CustomFormLength", "*MaxValue:", limits);
  }
  maxWidth_ = !limits.empty() ? std::strtod(limits[0].c_str(), nullptr) : 0;
  maxLength_ = limits.size() > 1 ? std::strtod(limits[1].c_str(), nullptr) : 0;
  if (window_) {
    RECT client{};
    GetClientRect(window_, &client);
    SetWindowPos(window_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  return CBitmapCtrl::OnInit(message);
}

int CBitmapCtrl_CustomFormPreview::Update(CMsgInfo&) {
  Subclass();
  if (!window_) return 0;
  RECT rect = GetRect();
  // RDW_ALLCHILDREN carries the invalidation from the dialog into the preview's window. Without
  // RDW_UPDATENOW the drawing waits for the next paint message.
  return RedrawWindow(dialog_, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME) ? 1 : 0;
}

bool CBitmapCtrl_CustomFormPreview::OnPaint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  DrawPaper(dc);
  EndPaint(window_, &paint);
  return true;
}

}  // namespace Qvpf
