/*
 * Shows a miniature sheet with the current watermark and lets the user drag the watermark in the
 * dialog's preview. A normal paint sets up the geometry in SetupPaper, renders the watermark on
 * page_ at printer resolution, then shrinks the result into back_, which is copied to the window.
 * That paint also leaves outline_, contentRect_ and borderHalf_ for the drag. While dragging_ is
 * set nothing is rendered: TrackDrag turns the cursor into offset settings and shifts the prepared
 * outline_ picture. So a drag depends on an earlier full paint, and ending it must trigger a new
 * one.
 */
#include "WatermarkPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "MiniGdi.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"
#include "WmEditControls.h"
#include "util/StringUtil.h"

namespace Qvpf {

using Watermarks::CWatermarkInfo;
using Watermarks::CWatermarkPainter;

namespace {

// Dialog items whose text TrackDrag keeps in step with the dragged offsets.
constexpr int kHorizontalItem = 41038;
constexpr int kVerticalItem = 41040;
constexpr float kInchPerMm = 0.03937008f;

int PreviewHalf(int v) { return v / 2; }

// A missing manager or a failed read gives an empty string, which matches no keyword. An
// unreadable "wmRepeatOnWholePage" thus counts as neither "On" nor "Off": the margins apply, but
// dragging does not start.
std::string PreviewNarrow(IDataMgr* data, const char* name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

LONG PreviewInt(IDataMgr* data, const std::string& name) {
  LONG value = 0;
  if (!data || FAILED(data->GetSettingInt(name, value))) value = 0;
  return value;
}

// Rounds to the nearest pixel for values from zero up: 210000 micrometres at 600 dpi is 4960.6,
// giving 4961.
int PreviewMicrometresToPixels(int value, int dpi) {
  return static_cast<int>(static_cast<float>(value) * kInchPerMm * static_cast<float>(dpi) / 1000.0f + 0.5f);
}

int PreviewNearest(float v) { return static_cast<int>(v > 0 ? v + 0.5f : v - 0.5f); }

}  // namespace

// Replaces what the surface held. On failure it is left empty, so Ready() can be tested afterwards
// instead of the result.
bool CPreviewSurface::Make(HDC compatible, int w, int h) {
  Free();
  if (w <= 0 || h <= 0) return false;
  dc = CreateCompatibleDC(compatible);
  // Made from the given DC, not the new memory DC: that one starts with a monochrome bitmap
  // selected and would yield a monochrome surface.
  bitmap = dc ? CreateCompatibleBitmap(compatible, w, h) : nullptr;
  if (!bitmap) {
    Free();
    return false;
  }
  old = SelectObject(dc, bitmap);
  width = w;
  height = h;
  return true;
}

void CPreviewSurface::Free() {
  // The original bitmap goes back first, because GDI does not delete a bitmap that is still
  // selected into a DC. Clearing the handles below makes a second call harmless.
  if (dc && old) SelectObject(dc, old);
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  dc = nullptr;
  bitmap = nullptr;
  old = nullptr;
  width = height = 0;
}

// The control's name decides the role. The dialog's preview can be dragged and shows the dashed
// bounds and anchor line; other names get a plain framed miniature.
CBitmapCtrl_WatermarkPreview::CBitmapCtrl_WatermarkPreview(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                           const std::string& name)
    : CBitmapCtrl(owner, data, dialog, name),
      dialog_preview_(name == "BMP_D026_wmPreviewBitmap"),
      resolution_(new GDIInfo) {
  lastPaperSize_ = PreviewNarrow(data, "wmPreviewPaperSize");
  lastOrientation_ = PreviewNarrow(data, "wmPreviewOrientation");
}

CBitmapCtrl_WatermarkPreview::~CBitmapCtrl_WatermarkPreview() {
  FreePageSurfaces();
  back_.Free();
  background_.Free();
  if (whiteBrush_) DeleteObject(whiteBrush_);
  if (shadowBrush_) DeleteObject(shadowBrush_);
  delete resolution_;
}

int CBitmapCtrl_WatermarkPreview::OnInit(CMsgInfo& message) {
  // Each resource is created only if still absent, so a repeated init neither leaks brushes nor
  // discards the composed picture.
  if (!whiteBrush_) whiteBrush_ = CreateSolidBrush(RGB(255, 255, 255));
  if (!shadowBrush_) shadowBrush_ = CreateSolidBrush(GetSysColor(dialog_preview_ ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW));
  if (window_ && !back_.Ready()) {
    RECT client{};
    GetClientRect(window_, &client);
    if (HDC dc = GetDC(window_)) {
      back_.Make(dc, client.right, client.bottom);
      ReleaseDC(window_, dc);
    }
  }
  return CBitmapCtrl::OnInit(message);
}

int CBitmapCtrl_WatermarkPreview::Update(CMsgInfo&) {
  if (RefreshInfo() != 0) ShowLabel();
  Subclass();
  ApplyState();
  // During a drag the mouse handlers request their own repaint, without erasing the background.
  if (!dragging_ && window_)
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME);
  return 1;
}

LRESULT CBitmapCtrl_WatermarkPreview::WindowProc(CMsgInfo& message) {
  std::u16string name;
  if (data_) data_->GetSettingW("wmName", name);
  // Without a named watermark, or outside the dialog's preview, mouse messages go on to the
  // previous window procedure.
  const bool mouse = dialog_preview_ && !name.empty();
  switch (message.message) {
    case WM_MOUSEMOVE:
      if (!mouse) break;
      // Only a watermark placed once can be moved; with repetition on, the message is swallowed
      // without effect.
      if (PreviewNarrow(data_, "wmRepeatOnWholePage") == "Off") {
        // While this flag is set, the first move or press only clears it and starts no drag.
        if (FileDialogClosedFlag()) {
          FileDialogClosedFlag() = false;
        } else if (GetKeyState(VK_LBUTTON) < 0) {
          dragging_ = true;
          TrackDrag(false);
          RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (!mouse) break;
      if (PreviewNarrow(data_, "wmRepeatOnWholePage") == "Off") {
        if (FileDialogClosedFlag()) {
          FileDialogClosedFlag() = false;
        } else {
          // Capture keeps the moves and the button release coming when the cursor leaves the
          // control.
          SetCapture(window_);
          // Set before TrackDrag, because SetupPaper checks it to keep the rendered page and
          // outline_ from being wiped.
          dragging_ = true;
          TrackDrag(true);
          RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (!mouse) break;
      ReleaseCapture();
      // Cleared before the update request, since Update redraws and OnPaint renders only when no
      // drag is running.
      dragging_ = false;
      message.PostUpdateRequest();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    default:
      break;
  }
  return CallOldWindowProc(message);
}

// Returns whether the page could be set up. During a drag the rendering is skipped and back_,
// already composed by TrackDrag, is only copied to the window.
bool CBitmapCtrl_WatermarkPreview::OnPaint() {
  bool drawn = true;
  if (!dragging_) {
    drawn = SetupPaper();
    // The old bounds belong to the previous rendering; DrawMarginsAndAnchor sets them again if the
    // painter has any.
    hasBounding_ = false;
    if (drawn) {
      std::u16string name;
      if (data_) data_->GetSettingW("wmName", name);
      if (!name.empty()) {
        // Must run before the real drawing: it uses page_ as its canvas and whitens it afterwards.
        PrepareDragOutline();
        CPaintDC paint(page_.dc, data_ ? data_->GetDeviceModelMgr() : nullptr);
        CGraphics graphics(paint);
        CWatermarkPainter painter(&graphics, page_.dc, SIZE{pageRect_.right, pageRect_.bottom},
                                  RECT{printable_[0], printable_[1], printable_[2], printable_[3]},
                                  RECT{userMargin_[0], userMargin_[1], userMargin_[2], userMargin_[3]});
        MakePainterInput(painter, pageScale_);
        CWatermarkInfo info(data_ ? data_->GetDeviceModelMgr() : nullptr);
        if (info.GetInfo(&painter.record)) {
          if (painter.record.type == Watermarks::kTypeBitmap)
            painter.DrawBitmap();
          else
            painter.DrawText();
          // Kept for TrackDrag, which needs the content's size and half the border width to put
          // the content's centre under the cursor. An empty rectangle makes it use the border
          // alone.
          if (!painter.GetContentRect(&contentRect_)) contentRect_ = RECT{0, 0, 0, 0};
          borderHalf_ = static_cast<int>(painter.GetBorderWidth() / 2);
          DrawMarginsAndAnchor(painter);
        }
      }
      // Also runs when no watermark is named, which shows an empty sheet.
      ComposePreview();
    }
  }
  // The paint is always completed, so a page that cannot be set up is not
  // asked for again and again.
  if (window_) {
    PAINTSTRUCT ps;
    if (HDC dc = BeginPaint(window_, &ps)) {
      // Everything was composed off screen, so the window changes in one copy and does not
      // flicker.
      if (back_.Ready()) BitBlt(dc, 0, 0, back_.width, back_.height, back_.dc, 0, 0, SRCCOPY);
      EndPaint(window_, &ps);
    }
    const int state = GetState();
    const bool shown = state != kStateHidden, enabled = state != kStateDimmed && state != kStateHidden;
    if (((GetWindowLongW(window_, GWL_STYLE) & WS_VISIBLE) != 0) != shown ||
        (IsWindowEnabled(window_) != FALSE) != enabled)
      ApplyState();
  }
  return drawn;
}

void CBitmapCtrl_WatermarkPreview::MakePainterInput(CWatermarkPainter& painter, float contentScale) {
  painter.colourFlag = PreviewNarrow(data_, "wmPreviewInColor") == "On" ? 1 : 0;
  // Relative to page_: the normal drawing passes pageScale_, the drag outline a third of it.
  painter.drawingScale = contentScale;
}

// ---- the page ----

bool CBitmapCtrl_WatermarkPreview::SetupPaper() {
  if (!window_) return false;
  HDC windowDc = GetDC(window_);
  if (!windowDc) return false;
  // Gives the window DC back on every return below.
  struct Release {
    HWND w;
    HDC dc;
    ~Release() { ReleaseDC(w, dc); }
  } release{window_, windowDc};
  const std::string paper = PreviewNarrow(data_, "wmPreviewPaperSize");
  const std::string orientation = PreviewNarrow(data_, "wmPreviewOrientation");
  RECT client{};
  GetClientRect(window_, &client);
  // Taken once, before the first preview is drawn. A later copy would contain the preview itself,
  // and back_ could no longer be reset to a bare background.
  if (!background_.Ready() && background_.Make(windowDc, client.right, client.bottom))
    BitBlt(background_.dc, 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
  if (!back_.Ready()) back_.Make(windowDc, client.right, client.bottom);
  if (back_.Ready() && background_.Ready())
    BitBlt(back_.dc, 0, 0, back_.width, back_.height, background_.dc, 0, 0, SRCCOPY);
  const bool repeat = PreviewNarrow(data_, "wmRepeatOnWholePage") == "On";
  if (repeat) {
    // A watermark repeated over the whole page ignores the user margins.
    for (int& m : userMargin_) m = 0;
  } else {
    GetPreviewMargins(userMargin_);
  }
  const bool landscape = orientation == "Landscape";
  // The geometry and the page surfaces are rebuilt only when something they depend on has changed,
  // or each time while repetition is on. Otherwise the existing surfaces are reused.
  if (firstSetup_ || paper != lastPaperSize_ || orientation != lastOrientation_ || repeat || !page_.Ready()) {
    firstSetup_ = false;
    FreePageSurfaces();
    // Recorded ahead of the steps that can fail. A failure leaves page_ empty, and that alone
    // brings the next call back into this block.
    lastPaperSize_ = paper;
    lastOrientation_ = orientation;
    std::vector<std::string> dimension;
    if (!data_ || FAILED(data_->GetOptionAttributeList("PaperSize", paper, "PaperDimension", dimension)) ||
        dimension.size() < 2)
      return false;
    int shortSide = std::atoi(dimension[0].c_str()), longSide = std::atoi(dimension[1].c_str());
    // A paper of no size has no miniature: nothing may be divided by it.
    if (shortSide <= 0 || longSide <= 0) return false;
    int area[4];
    if (!GetPrintableArea(paper, area)) {
      // Without a known printable area the whole sheet counts as printable.
      area[0] = area[1] = 0;
      area[2] = shortSide;
      area[3] = longSide;
    }
    // Some papers may list their longer side first. The sides are put in short, long order and the
    // area's x and y values follow, so the orientation code below can rely on it.
    if (longSide < shortSide) {
      std::swap(shortSide, longSide);
      std::swap(area[0], area[1]);
      std::swap(area[2], area[3]);
    }
    // Landscape fits the width and portrait the height, leaving 5 pixels at both ends, and the
    // other side follows the paper's ratio. In a client 200 pixels square, a portrait sheet of
    // 210000 by 297000 is 190 high and 134 wide, starting at x = 33.
    if (landscape) {
      previewOrigin_.x = 5;
      previewSize_.cx = client.right - 10;
      previewSize_.cy = static_cast<LONG>(static_cast<long long>(previewSize_.cx) * shortSide / longSide);
      previewOrigin_.y = (client.bottom - previewSize_.cy) / 2;
    } else {
      previewOrigin_.y = 5;
      previewSize_.cy = client.bottom - 10;
      previewSize_.cx = static_cast<LONG>(static_cast<long long>(previewSize_.cy) * shortSide / longSide);
      previewOrigin_.x = (client.right - previewSize_.cx) / 2;
    }
    if (previewSize_.cx <= 0 || previewSize_.cy <= 0) return false;
    const int dpiX = resolution_->dpiX, dpiY = resolution_->dpiY;
    // The area is still in portrait order here, so even indexes are horizontal and take dpiX.
    // Landscape swaps the finished pixel values below.
    for (int i = 0; i < 4; ++i) printable_[i] = PreviewMicrometresToPixels(area[i], i % 2 == 0 ? dpiX : dpiY);
    const int shortPx = PreviewMicrometresToPixels(shortSide, dpiX), longPx = PreviewMicrometresToPixels(longSide, dpiY);
    if (landscape) {
      pageRect_ = RECT{0, 0, longPx, shortPx};
      std::swap(printable_[0], printable_[1]);
      std::swap(printable_[2], printable_[3]);
    } else {
      pageRect_ = RECT{0, 0, shortPx, longPx};
    }
    if (pageRect_.right <= 0 || pageRect_.bottom <= 0) return false;
    // The unprintable rim in preview pixels. ComposePreview takes it off both sides, so left and
    // right, and top and bottom, are treated as equal.
    unprintable_.x = static_cast<LONG>(static_cast<double>(previewSize_.cx) / pageRect_.right * printable_[0]);
    unprintable_.y = static_cast<LONG>(static_cast<double>(previewSize_.cy) / pageRect_.bottom * printable_[1]);
    pageScale_ = 1.0f;
    // A full-resolution page may be too large for a bitmap. The second try is a tenth of the size,
    // so 4961 by 7016 becomes 496 by 702, with the printable area scaled alike. pageScale_ carries
    // the factor to the painter, the anchor marks and the drag.
    if (!page_.Make(windowDc, pageRect_.right, pageRect_.bottom)) {
      pageScale_ = 0.1f;
      auto scale = [](LONG v) { return static_cast<LONG>(v * 0.1 + 0.5); };
      pageRect_.right = scale(pageRect_.right);
      pageRect_.bottom = scale(pageRect_.bottom);
      for (int& p : printable_) p = scale(p);
      page_.Make(windowDc, pageRect_.right, pageRect_.bottom);
    }
    // These surfaces are needed together; if one is missing, all are freed so that page_ is not
    // Ready and the next call tries again. The outline is three previews wide and high, which
    // leaves a full preview of room on each side for shifting.
    if (!page_.Ready() || !shadow_.Make(windowDc, previewSize_.cx, previewSize_.cy) ||
        !white_.Make(windowDc, previewSize_.cx, previewSize_.cy) ||
        !outline_.Make(windowDc, 3 * previewSize_.cx, 3 * previewSize_.cy)) {
      FreePageSurfaces();
      return false;
    }
    RECT all{0, 0, outline_.width, outline_.height};
    // A new bitmap has undefined content, and the fill further down is skipped during a drag.
    FillRect(outline_.dc, &all, whiteBrush_);
  }
  // Factors from page pixels to preview pixels. The user margins are converted on each call
  // because they can change without a new paper or orientation.
  const double sx = static_cast<double>(previewSize_.cx) / pageRect_.right;
  const double sy = static_cast<double>(previewSize_.cy) / pageRect_.bottom;
  userMarginPreview_[0] = static_cast<int>(userMargin_[0] * sx);
  userMarginPreview_[1] = static_cast<int>(userMargin_[1] * sy);
  userMarginPreview_[2] = static_cast<int>(userMargin_[2] * sx);
  userMarginPreview_[3] = static_cast<int>(userMargin_[3] * sy);
  if (!dragging_) {
    RECT all{0, 0, outline_.width, outline_.height};
    FillRect(outline_.dc, &all, whiteBrush_);
  }
  // Nothing is rendered while dragging: the page stays as it is.
  if (!dragging_) {
    RECT page{0, 0, page_.width, page_.height};
    FillRect(page_.dc, &page, whiteBrush_);
  }
  RECT small{0, 0, previewSize_.cx, previewSize_.cy};
  FillRect(shadow_.dc, &small, shadowBrush_);
  FillRect(white_.dc, &small, whiteBrush_);
  return true;
}

void CBitmapCtrl_WatermarkPreview::FreePageSurfaces() {
  // back_ and background_ are left out because they follow the window's size, not the paper.
  page_.Free();
  shadow_.Free();
  white_.Free();
  outline_.Free();
}

// Yields left, top, right and bottom in printer pixels, measured from the printable edge rather
// than the sheet's edge. All are zero unless "SpecifyMargins" is "On"; that early return also
// covers a null data_.
void CBitmapCtrl_WatermarkPreview::GetPreviewMargins(int out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  if (PreviewNarrow(data_, "SpecifyMargins") != "On") return;
  // (left, top, right, bottom) in 0.1 mm, by paper keyword.
  std::map<std::string, std::array<LONG, 4>> table;
  std::vector<std::string> entries;
  if (SUCCEEDED(data_->EnumOptions("MarginsEntryList", entries, 0)))
    for (size_t i = 1; i < entries.size(); ++i) {
      const std::string prefix = "MarginsEntry" + std::to_string(i);
      const std::string paper = PreviewNarrow(data_, (prefix + "_PaperSize").c_str());
      if (paper == "NotDefined") continue;
      table[paper] = {PreviewInt(data_, prefix + "_Left"), PreviewInt(data_, prefix + "_Top"), PreviewInt(data_, prefix + "_Right"),
                      PreviewInt(data_, prefix + "_Bottom")};
    }
  // Added last, so it replaces a group stored under that name, and the lookup below always finds
  // it.
  table["OtherSize"] = {PreviewInt(data_, "Margins_Left"), PreviewInt(data_, "Margins_Top"), PreviewInt(data_, "Margins_Right"),
                        PreviewInt(data_, "Margins_Bottom")};
  const std::string paper = PreviewNarrow(data_, "wmPreviewPaperSize");
  auto chosen = table.find("OtherSize");
  // With "Off" the common margins hold for every paper; otherwise a paper without a group of its
  // own falls back to them.
  if (PreviewNarrow(data_, "SpecifyMarginsPaperSize") != "Off") {
    auto own = table.find(paper);
    if (own != table.end()) chosen = own;
  }
  int area[4] = {0, 0, 0, 0};
  if (!GetPrintableArea(paper, area)) area[0] = area[1] = 0;
  const std::array<LONG, 4>& m = chosen->second;
  // Tenths of a millimetre times 100 are micrometres, less the unprintable rim, whose left and top
  // values also serve for right and bottom. A margin of 100 with a rim of 4233 leaves 5767
  // micrometres, 136 pixels at 600 dpi. A margin narrower than the rim comes out negative and is
  // not blanked.
  const double micrometres[4] = {m[0] * 100.0 - area[0], m[1] * 100.0 - area[1], m[2] * 100.0 - area[0],
                                 m[3] * 100.0 - area[1]};
  for (int i = 0; i < 4; ++i) {
    const int dpi = i % 2 == 0 ? resolution_->dpiX : resolution_->dpiY;
    out[i] = static_cast<int>(micrometres[i] / 1000.0 * 0.03937007859349251 * dpi + 0.5);
  }
}

// Yields left, top, right and bottom in micrometres, for the paper as listed. On false, out is
// untouched and the caller supplies its own fallback.
bool CBitmapCtrl_WatermarkPreview::GetPrintableArea(const std::string& paper, int out[4]) {
  if (!data_) return false;
  if (PreviewNarrow(data_, "PDLKind") == "PS") {
    std::vector<std::string> area;
    if (FAILED(data_->GetOptionAttributeList("PaperSize", paper, "ImageableArea", area)) || area.size() < 4)
      return false;
    // The attribute's order differs from the output's: its entries 3, 1, 2, 0 become left, top,
    // right, bottom.
    out[0] = std::atoi(area[3].c_str());
    out[1] = std::atoi(area[1].c_str());
    out[2] = std::atoi(area[2].c_str());
    out[3] = std::atoi(area[0].c_str());
    return true;
  }
  int x = 0, y = 0;
  // rfind at position 0 tests for a prefix. Papers with these prefixes share the origin given for
  // "SpecifySize".
  if (paper.rfind("QVC_", 0) == 0 || paper.rfind("QVL_", 0) == 0 || paper == "SpecifySize") {
    x = GetCustomPrintableOrigin("*CustPrintableOriginX:");
    y = GetCustomPrintableOrigin("*CustPrintableOriginY:");
  } else if (!GetPrintableOrigin(paper, x, y)) {
    // No origin means no rim, so the area below becomes the full sheet.
    x = y = 0;
  }
  std::vector<std::string> dimension;
  if (FAILED(data_->GetOptionAttributeList("PaperSize", paper, "PaperDimension", dimension)) || dimension.size() < 2)
    return false;
  out[0] = x;
  out[1] = y;
  // Only one corner is known, so the opposite rim is taken as equal: a width of 210000 with x at
  // 4233 ends at 205767.
  out[2] = std::atoi(dimension[0].c_str()) - x;
  out[3] = std::atoi(dimension[1].c_str()) - y;
  return true;
}

int CBitmapCtrl_WatermarkPreview::GetCustomPrintableOrigin(const char* attribute) {
  std::vector<std::string> value;
  if (!data_ || FAILED(data_->GetOptionAttributeList("PaperSize", "SpecifySize", attribute, value)) || value.empty())
    return 0;
  // Converts 1/1200 inch to micrometres: 1200 gives 25400. Multiplying first matters, as 254 / 12
  // alone would be cut to 21.
  return static_cast<int>(std::atol(value[0].c_str()) * 254L / 12);
}

bool CBitmapCtrl_WatermarkPreview::GetPrintableOrigin(const std::string& paper, int& x, int& y) {
  std::vector<std::string> value;
  if (!data_ || FAILED(data_->GetOptionAttributeList("PaperSize", paper, "*PrintableOrigin:", value)) ||
      value.empty())
    return false;
  std::string text;
  // The value may arrive split at its comma, as "(200" and "200)". Joining the pieces restores
  // "(200,200)", which gives 4233 for both after conversion.
  for (const auto& v : value) text += (text.empty() ? "" : ",") + v;
  if (!ParseOriginPair(text, x, y)) return false;
  x = static_cast<int>(x * 254L / 12);
  y = static_cast<int>(y * 254L / 12);
  return true;
}

bool CBitmapCtrl_WatermarkPreview::ParseOriginPair(const std::string& text, int& x, int& y) {
  // Each search starts at the previous mark, so text before the parenthesis is ignored and the
  // marks must come in order. On failure x and y are unchanged.
  const size_t open = text.find('('), comma = text.find(',', open == std::string::npos ? 0 : open),
               close = text.find(')', comma == std::string::npos ? 0 : comma);
  if (open == std::string::npos || comma == std::string::npos || close == std::string::npos) return false;
  x = std::atoi(text.substr(open + 1, comma - open - 1).c_str());
  y = std::atoi(text.substr(comma + 1, close - comma - 1).c_str());
  return true;
}

// ---- drawing ----

void CBitmapCtrl_WatermarkPreview::PrepareDragOutline() {
  // Prepares the picture that TrackDrag shifts. The watermark is drawn on page_ at a third of its
  // size, then stretched onto outline_, which is three previews wide. It ends up at normal preview
  // size, with blank space around it to move into.
  CPaintDC paint(page_.dc, data_ ? data_->GetDeviceModelMgr() : nullptr);
  CGraphics graphics(paint);
  CWatermarkPainter painter(&graphics, page_.dc, SIZE{pageRect_.right, pageRect_.bottom},
                            RECT{printable_[0], printable_[1], printable_[2], printable_[3]},
                            RECT{userMargin_[0], userMargin_[1], userMargin_[2], userMargin_[3]});
  MakePainterInput(painter, 0.33333334f * pageScale_);
  CWatermarkInfo info(data_ ? data_->GetDeviceModelMgr() : nullptr);
  if (!info.GetInfo(&painter.record) || !painter.DrawPreviewOutline()) return;
  SetStretchBltMode(outline_.dc, HALFTONE);
  // Win32 asks for the brush origin to be set again after choosing HALFTONE, or the brush pattern
  // can be misaligned.
  SetBrushOrgEx(outline_.dc, 0, 0, nullptr);
  StretchBlt(outline_.dc, 0, 0, outline_.width, outline_.height, page_.dc, 0, 0, page_.width, page_.height, SRCCOPY);
  RECT page{0, 0, page_.width, page_.height};
  FillRect(page_.dc, &page, whiteBrush_);
}

void CBitmapCtrl_WatermarkPreview::DrawMarginsAndAnchor(CWatermarkPainter& painter) {
  const int W = pageRect_.right, H = pageRect_.bottom;
  const int ox = printable_[0], oy = printable_[1], rx = printable_[2];
  const int mL = userMargin_[0], mT = userMargin_[1], mR = userMargin_[2], mB = userMargin_[3];
  auto blank = [&](int l, int t, int r, int b) {
    RECT band{l, t, r, b};
    FillRect(page_.dc, &band, whiteBrush_);
  };
  // The watermark may reach into the user margins, so they are painted white over it. Each strip
  // starts at the printable edge, matching how the margins were measured.
  if (mL > 0) blank(ox, 0, ox + mL, H);
  if (mT > 0) blank(0, oy, W, oy + mT);
  if (mR > 0) blank(rx - mR, 0, rx, H);
  if (mB > 0) blank(0, H - oy - mB, W, H);
  RECT r;
  if (!painter.GetBoundingRect(&r)) return;
  bounding_ = r;
  hasBounding_ = true;
  if (!dialog_preview_) return;
  // Dashed pens work only at a width of 1. The null brush keeps the watermark visible inside the
  // rectangle, and the transparent mode leaves the gaps between dashes unpainted.
  HPEN dashed = CreatePen(PS_DASH, 1, kTransparentColor);
  HGDIOBJ oldPen = SelectObject(page_.dc, dashed);
  HGDIOBJ oldBrush = SelectObject(page_.dc, GetStockObject(NULL_BRUSH));
  const int oldMode = SetBkMode(page_.dc, TRANSPARENT);
  Rectangle(page_.dc, r.left, r.top, r.right, r.bottom);
  SetBkMode(page_.dc, oldMode);
  SelectObject(page_.dc, oldBrush);
  SelectObject(page_.dc, oldPen);
  DeleteObject(dashed);
  const std::string position = PreviewNarrow(data_, "wmPosition");
  // A centred watermark has no edge or corner to be tied to, so no anchor line is drawn.
  if (position == "Center") return;
  // Radius of the end dots: 15 on a full-size page, 2 on a tenth-size one.
  const int g = static_cast<int>(pageScale_ * 15 + 0.5f);
  // The anchor a lies one pixel inside the usable area, and p is the matching point on the
  // watermark's bounds. The middles shift by the difference of opposite margins, which TrackDrag
  // undoes with the same terms.
  const int left = ox + mL + 1, right = W - ox - mR - 1, top = oy + mT + 1, bottom = H - oy - mB - 1;
  const int hMid = W / 2 + mL - mR, vMid = H / 2 + mT - mB;
  const int rMidX = r.left + (r.right - r.left) / 2, rMidY = r.top + (r.bottom - r.top) / 2;
  POINT a, p;
  if (position == "LeftTop") {
    a = {left, top};
    p = {r.left + 1, r.top + 1};
  } else if (position == "Top") {
    a = {hMid, top};
    p = {rMidX, r.top + 1};
  } else if (position == "RightTop") {
    a = {right, top};
    p = {r.right - 1, r.top + 1};
  } else if (position == "Left") {
    a = {left, vMid};
    p = {r.left + 1, rMidY};
  } else if (position == "Right") {
    a = {right, vMid};
    p = {r.right - 1, rMidY};
  } else if (position == "LeftBottom") {
    a = {left, bottom};
    p = {r.left + 1, r.bottom - 1};
  } else if (position == "Bottom") {
    a = {hMid, bottom};
    p = {rMidX, r.bottom - 1};
  } else {
    // Reached by "RightBottom" and by any other keyword not listed above.
    a = {right, bottom};
    p = {r.right - 1, r.bottom - 1};
  }
  HPEN pen = CreatePen(PS_SOLID, 1, kTransparentColor);
  HBRUSH fill = CreateSolidBrush(kTransparentColor);
  oldPen = SelectObject(page_.dc, pen);
  oldBrush = SelectObject(page_.dc, fill);
  Ellipse(page_.dc, a.x - g, a.y - g, a.x + g, a.y + g);
  Ellipse(page_.dc, p.x - g, p.y - g, p.x + g, p.y + g);
  MoveToEx(page_.dc, a.x, a.y, nullptr);
  LineTo(page_.dc, p.x, p.y);
  SelectObject(page_.dc, oldBrush);
  SelectObject(page_.dc, oldPen);
  DeleteObject(fill);
  DeleteObject(pen);
}

void CBitmapCtrl_WatermarkPreview::ComposePreview() {
  if (!back_.Ready()) return;
  const int k = ShadowOffset();
  const int w = previewSize_.cx, h = previewSize_.cy;
  // The order builds the layers: shadow, white sheet over it, then the page. Only the strip of
  // shadow at the right and bottom stays visible.
  BitBlt(back_.dc, previewOrigin_.x + k, previewOrigin_.y + k, w, h, shadow_.dc, 0, 0, SRCCOPY);
  BitBlt(back_.dc, previewOrigin_.x, previewOrigin_.y, w, h, white_.dc, 0, 0, SRCCOPY);
  SetStretchBltMode(back_.dc, HALFTONE);
  SetBrushOrgEx(back_.dc, 0, 0, nullptr);
  const int ox = printable_[0], oy = printable_[1], rx = printable_[2], by = printable_[3];
  // Only the printable part of page_ is shrunk onto the sheet, so the white rim around it stands
  // for what the printer cannot reach.
  StretchBlt(back_.dc, previewOrigin_.x + unprintable_.x, previewOrigin_.y + unprintable_.y, w - 2 * unprintable_.x,
             h - 2 * unprintable_.y, page_.dc, ox, oy, rx - ox, by - oy, SRCCOPY);
  if (!dialog_preview_) DrawFrame();
}

void CBitmapCtrl_WatermarkPreview::DrawFrame() {
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
  HGDIOBJ old = SelectObject(back_.dc, pen);
  const int l = previewOrigin_.x, t = previewOrigin_.y, r = l + previewSize_.cx, b = t + previewSize_.cy;
  MoveToEx(back_.dc, l, t, nullptr);
  LineTo(back_.dc, r, t);
  LineTo(back_.dc, r, b);
  LineTo(back_.dc, l, b);
  LineTo(back_.dc, l, t);
  SelectObject(back_.dc, old);
  DeleteObject(pen);
}

// ---- the drag ----

bool CBitmapCtrl_WatermarkPreview::GetCursorPosOnPaper(POINT& point, bool start) {
  // Gives the cursor in preview pixels from the corner of the area inside the rim and margins. A
  // press outside that area is refused and remembered, so the moves that follow are refused too
  // until the next press. Moves of an accepted drag are clamped to the area.
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT frame{};
  GetWindowRect(window_, &frame);
  point.x = cursor.x - previewOrigin_.x - unprintable_.x - userMarginPreview_[0] - frame.left;
  point.y = cursor.y - previewOrigin_.y - unprintable_.y - userMarginPreview_[1] - frame.top;
  const int availW = previewSize_.cx - 2 * unprintable_.x - userMarginPreview_[2] - userMarginPreview_[0];
  const int availH = previewSize_.cy - 2 * unprintable_.y - userMarginPreview_[3] - userMarginPreview_[1];
  if (start) {
    pressedOutside_ = !(point.x >= 0 && point.x <= availW && point.y >= 0 && point.y <= availH);
    return !pressedOutside_;
  }
  point.x = std::max<LONG>(0, std::min<LONG>(point.x, availW));
  point.y = std::max<LONG>(0, std::min<LONG>(point.y, availH));
  return !pressedOutside_;
}

void CBitmapCtrl_WatermarkPreview::TrackDrag(bool start) {
  // Refreshes the margins and geometry without touching the rendered page, since dragging_ is
  // already set.
  if (!SetupPaper()) return;
  POINT at;
  if (!GetCursorPosOnPaper(at, start)) {
    dragging_ = false;
    return;
  }
  const int w = previewSize_.cx, h = previewSize_.cy;
  // The cursor's distance from the sheet's centre, with dx growing to the right and dy upwards. On
  // a preview 134 wide with a rim of 3 and no margin, at.x = 84 gives dx = 3 + 84 - 67 = 20.
  const int dx = userMarginPreview_[0] + unprintable_.x + at.x - PreviewHalf(w);
  const int dy = PreviewHalf(h) - at.y - userMarginPreview_[1] - unprintable_.y;
  const int ox = printable_[0], oy = printable_[1], rx = printable_[2], by = printable_[3];
  int E = static_cast<int>(static_cast<long long>(rx - ox) * dx / w + 0.5);
  int F = static_cast<int>(static_cast<long long>(by - oy) * dy / h + 0.5);
  // The painter's placement undone, its half border width included, so the
  // content's centre follows the cursor.
  const int u = PreviewHalf(contentRect_.right - contentRect_.left) + borderHalf_;
  const int v = PreviewHalf(contentRect_.bottom - contentRect_.top) + borderHalf_;
  const int W2 = PreviewHalf(rx - ox), H2 = PreviewHalf(by - oy);
  const int mL = userMargin_[0], mT = userMargin_[1], mR = userMargin_[2], mB = userMargin_[3];
  const std::string position = PreviewNarrow(data_, "wmPosition");
  const bool leftColumn = position == "LeftTop" || position == "Left" || position == "LeftBottom";
  const bool rightColumn = position == "RightTop" || position == "Right" || position == "RightBottom";
  const bool middleColumn = position == "Top" || position == "Center" || position == "Bottom";
  const bool topRow = position == "LeftTop" || position == "Top" || position == "RightTop";
  const bool bottomRow = position == "LeftBottom" || position == "Bottom" || position == "RightBottom";
  const bool middleRow = position == "Left" || position == "Center" || position == "Right";
  // Offsets count from the chosen position, not from the centre. A left-aligned content with
  // offset 0 has its centre at mL + u, so with W2 = 2380, u = 300 and no margin, a cursor at the
  // centre means an offset of 2080. The right column mirrors this, and the rows do the same with
  // upwards positive.
  if (leftColumn) E += W2 - u - mL;
  if (middleColumn) E += mR - mL;
  if (rightColumn) E += mR + u - W2;
  if (topRow) F += mT + v - H2;
  if (middleRow) F += mT - mB;
  if (bottomRow) F += H2 - mB - v;
  // Page pixels of a tenth-size page count ten times.
  const float scale = pageScale_ > 0 ? 1.0f / pageScale_ : 1.0f;
  const float mmX = static_cast<float>(E) * scale / kInchPerMm / static_cast<float>(resolution_->dpiX);
  const float mmY = static_cast<float>(F) * scale / kInchPerMm / static_cast<float>(resolution_->dpiY);
  if (data_) {
    // Stored in tenths of a millimetre but in whole millimetre steps: 2080 pixels at 600 dpi are
    // 88.05 mm, stored as 880. The text fields below are formatted from the unrounded distance.
    data_->SetSettingInt("wmHorizontal", 10 * PreviewNearest(mmX));
    data_->SetSettingInt("wmVertical", 10 * PreviewNearest(mmY));
  }
  const std::string units = PreviewNarrow(data_, "Units");
  const float factor = units == "Inches" ? kInchPerMm : 1.0f;
  const char* format = units == "Millimeter" ? "%.0f" : "%.1f";
  char text[12];
  // snprintf cuts a longer number to the buffer instead of overrunning it.
  std::snprintf(text, sizeof text, format, static_cast<double>(mmX * factor));
  SetDlgItemTextW(dialog_, kHorizontalItem, Utf8ToWide(text).c_str());
  std::snprintf(text, sizeof text, format, static_cast<double>(mmY * factor));
  SetDlgItemTextW(dialog_, kVerticalItem, Utf8ToWide(text).c_str());
  if (!back_.Ready()) return;
  BitBlt(back_.dc, previewOrigin_.x + 5, previewOrigin_.y + 5, w, h, shadow_.dc, 0, 0, SRCCOPY);
  BitBlt(back_.dc, previewOrigin_.x, previewOrigin_.y, w, h, white_.dc, 0, 0, SRCCOPY);
  const int availW = w - 2 * unprintable_.x - userMarginPreview_[2] - userMarginPreview_[0];
  const int availH = h - 2 * unprintable_.y - userMarginPreview_[3] - userMarginPreview_[1];
  // With dx and dy at 0 this copies the middle third of outline_. Moving the source left by dx and
  // down by dy makes the watermark appear that far to the right and up. The copied area stops at
  // the margins, so the outline is clipped there.
  BitBlt(back_.dc, previewOrigin_.x + unprintable_.x + userMarginPreview_[0],
         previewOrigin_.y + unprintable_.y + userMarginPreview_[1], availW, availH, outline_.dc,
         w + unprintable_.x + userMarginPreview_[0] - dx, h + unprintable_.y + userMarginPreview_[1] + dy, SRCCOPY);
}

}  // namespace Qvpf
