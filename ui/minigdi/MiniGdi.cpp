/*
 * Turns shapes and bitmaps into calls on a back end chosen by the device context. A CGraphics must
 * exist first: its constructor opens the shared token, which lets GDI objects be made and gives
 * paths their device context. A path is recorded by GDI as points; stroking or filling copies
 * them, maps them through the CGraphics transform and passes them to the driver. Destroying the
 * CGraphics finishes the driver and closes the token again.
 */
#include "MiniGdi.h"

#include <stdexcept>

#include "Bitmap.h"
#include "Drivers.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

ITDriver::~ITDriver() = default;

GDIInfo::GDIInfo() {
  HDC screen = GetDC(nullptr);
  // Without a screen context both resolutions keep the values they had.
  if (!screen) return;
  dpiX = GetDeviceCaps(screen, LOGPIXELSX);
  dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
}
GDIInfo::~GDIInfo() = default;

CDC::~CDC() = default;
ITDriver* CDC::CreateDriver() { return nullptr; }
ITDriver* CPaintDC::CreateDriver() { return new CTDriverDisp; }

// Picks the back end by the manager's PDLKind value. With no manager, a failed query or another
// kind the result is null, and the drawing calls of CGraphics then return false. The caller owns
// the driver.
ITDriver* CPrintDC::CreateDriver() {
  std::string pdl;
  if (!GetManager() || GetManager()->GetValue(std::string("PDLKind"), pdl) != S_OK) return nullptr;
  ITDriver* driver = nullptr;
  if (pdl == "PS")
    driver = new CTDriverPS;
  else if (pdl == "PCL")
    driver = new CTDriverPCL;
  if (driver) driver->SetSpooler(GetSpooler());
  return driver;
}

CGSToken::~CGSToken() = default;
CGSToken& CGSToken::Instance() {
  static CGSToken token;
  return token;
}

CGDIObject::CGDIObject() {
  if (CGSToken::Instance().state != 0) throw std::runtime_error("Mini-GDI module is not started!");
}
CGDIObject::~CGDIObject() = default;

// Ends the face name by force, as a name that fills the whole array would have no terminator.
CFont::CFont(const LOGFONTW& font) : font_(font) { font_.lfFaceName[LF_FACESIZE - 1] = 0; }

// Takes its colour from a brush of kind 0 or 1, and the hatch from kind 1 only. Other kinds keep
// colour 0, and StrokePath refuses them.
CPen::CPen(const CBrush& brush, int w) : kind(brush.GetKind()), width(w), color(0), hatch(-1) {
  BrushInfo info{};
  if (kind == 0 || kind == 1) {
    brush.GetInfo(&info);
    color = info.color;
    if (kind == 1) hatch = info.hatch;
  }
}

CPath::CPath() : dc_(CGSToken::Instance().current ? CGSToken::Instance().current->GetHDC() : nullptr) {}
CPath::~CPath() = default;

bool CPath::CollectFromDC() {
  // The first call only asks for the number of points; 0 means an empty path and -1 an error. The
  // points are added behind those already held, so several shapes can share one path.
  int count = GetPath(dc_, nullptr, nullptr, 0);
  if (count < 1) return false;
  std::vector<POINT> pts(count);
  std::vector<BYTE> types(count);
  if (GetPath(dc_, pts.data(), types.data(), count) != count) return false;
  for (int i = 0; i < count; ++i) points_.push_back({pts[i].x, pts[i].y, types[i]});
  return true;
}

bool CPath::AddText(const std::u16string& text, const CFont& font, POINT origin) {
  HFONT created = CreateFontIndirectW(&font.Get());
  HGDIOBJ old = SelectObject(dc_, created);
  // With an opaque background the recorded path would include the box behind the text as well as
  // the letter outlines.
  SetBkMode(dc_, TRANSPARENT);
  BeginPath(dc_);
  TextOutW(dc_, origin.x, origin.y, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()));
  EndPath(dc_);
  bool ok = CollectFromDC();
  // The font must be deselected before it is deleted.
  SelectObject(dc_, old);
  DeleteObject(created);
  return ok;
}

bool CPath::AddRectangle(const RECT& r) {
  SetBkMode(dc_, TRANSPARENT);
  BeginPath(dc_);
  Rectangle(dc_, r.left, r.top, r.right, r.bottom);
  EndPath(dc_);
  return CollectFromDC();
}

bool CPath::AddEllipse(const RECT& r) {
  SetBkMode(dc_, TRANSPARENT);
  BeginPath(dc_);
  Ellipse(dc_, r.left, r.top, r.right, r.bottom);
  EndPath(dc_);
  return CollectFromDC();
}

void CPath::CopyPoints(std::vector<PathPoint>& out) const { out = points_; }

void CPath::Reverse() {
  if (points_.size() <= 1) return;
  std::vector<PathPoint> reversed(points_.rbegin(), points_.rend());
  reversed.front().type = PT_MOVETO;
  reversed.back().type = reversed[reversed.size() - 2].type;
  points_ = std::move(reversed);
}

void CPath::Append(const CPath& other) { points_.insert(points_.end(), other.points_.begin(), other.points_.end()); }

// The token is set before the driver is made, and the context is filled before the driver is asked
// for its resolution.
CGraphics::CGraphics(CDC& dc) : dc_(dc), transform_{1, 0, 0, 1, 0, 0} {
  CGSToken& token = CGSToken::Instance();
  token.state = 0;
  token.current = &dc;
  driver_.reset(dc.CreateDriver());
  context_ = {dc.GetManager(), dc.GetDevmode(), dc.GetHDC()};
  if (driver_) driver_->GetResolution(&context_, &dpiX_, &dpiY_);
}

CGraphics::~CGraphics() {
  if (driver_) driver_->Finish();
  CGSToken& token = CGSToken::Instance();
  token.state = 1;
  token.current = nullptr;
}

void CGraphics::ResetTransform() { transform_ = {1, 0, 0, 1, 0, 0}; }

bool CGraphics::Scale(float sx, float sy) {
  // A zero factor would give a matrix that cannot be inverted, which GDI does not accept as a
  // world transform.
  if (sx == 0 || sy == 0) return false;
  XFORM scale{sx, 0, 0, sy, 0, 0};
  XFORM out;
  if (!CombineTransform(&out, &transform_, &scale)) return false;
  transform_ = out;
  return true;
}

// The new step applies after the earlier ones: Scale(2, 2) then Translate(10, 0) takes x = 1 to
// 12, while the reverse order gives 22.
bool CGraphics::Translate(float dx, float dy) {
  XFORM move{1, 0, 0, 1, dx, dy};
  XFORM out;
  if (!CombineTransform(&out, &transform_, &move)) return false;
  transform_ = out;
  return true;
}

// Lets GDI do the mapping, with the transform set on the context just for this call. World
// transforms need the advanced mode, and GDI returns to the compatible mode only from an identity
// transform, so the saved one is restored first.
void CGraphics::LogicalToDevice(POINT* points, int count) {
  HDC dc = dc_.GetHDC();
  SetGraphicsMode(dc, GM_ADVANCED);
  XFORM saved{1, 0, 0, 1, 0, 0};
  GetWorldTransform(dc, &saved);
  SetWorldTransform(dc, &transform_);
  LPtoDP(dc, points, count);
  SetWorldTransform(dc, &saved);
  SetGraphicsMode(dc, GM_COMPATIBLE);
}

void CGraphics::TransformPoints(std::vector<PathPoint>& points) {
  if (points.empty()) return;
  std::vector<POINT> pts(points.size());
  for (size_t i = 0; i < points.size(); ++i) pts[i] = {points[i].x, points[i].y};
  LogicalToDevice(pts.data(), static_cast<int>(pts.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].x = pts[i].x;
    points[i].y = pts[i].y;
  }
}

bool CGraphics::StrokePath(const CPen& pen, const CPath& path) {
  if (!driver_) return false;
  // Works on a copy, so the path can be drawn again under another transform. The pen width is
  // passed on unscaled.
  path.CopyPoints(scratch_);
  TransformPoints(scratch_);
  if (pen.kind == 0)
    CSolidBrush(pen.color).GetInfo(&strokeBrush_);
  else if (pen.kind == 1)
    CHatchBrush(pen.color, pen.hatch).GetInfo(&strokeBrush_);
  else
    return false;
  pen_ = {0, pen.width};
  return driver_->StrokePath(&context_, &scratch_, &strokeBrush_, &pen_);
}

bool CGraphics::FillPath(const CBrush& brush, const CPath& path) {
  if (!driver_) return false;
  brush.GetInfo(&fillBrush_);
  path.CopyPoints(scratch_);
  TransformPoints(scratch_);
  return driver_->FillPath(&context_, &scratch_, &fillBrush_);
}

bool CGraphics::DrawImage(const CBitmap& bitmap, const RECT& rect) {
  if (!driver_ || !bitmap.IsLoaded()) return false;
  // Two opposite corners are enough because the transform is built from scaling and translation
  // only. A negative factor swaps the edges of the mapped rectangle.
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  LogicalToDevice(corners, 2);
  RECT mapped{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return driver_->DrawImage(&context_, &mapped, bitmap.GetInfo(), bitmap.GetRows(), SRCCOPY);
}

}  // namespace Qvpf
