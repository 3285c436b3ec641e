// The mini-GDI: paths of text, rectangles and ellipses recorded on a device
// context, placed by a world transform and handed with a brush or pen to a
// back end that draws on the screen or writes PCL XL or PostScript.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JobDataBuffer.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

struct PathPoint {
  int x;
  int y;
  BYTE type;  // PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4; bit 0 closes
};

struct BrushInfo {
  int kind;  // 0 solid, 1 hatch
  COLORREF color;
  int hatch;  // -1 for a solid brush
};

struct PenInfo {
  int style;  // 0 solid
  int width;
};

struct DrawContext {
  IDeviceModelMgr* manager;
  DEVMODEW* devmode;
  HDC dc;
};

class ITDriver {
 public:
  virtual ~ITDriver();
  virtual bool GetResolution(const DrawContext* context, int* x, int* y) = 0;
  virtual bool Finish() = 0;
  virtual bool StrokePath(const DrawContext* context, const std::vector<PathPoint>* points,
                          const BrushInfo* penColour, const PenInfo* pen) = 0;
  virtual bool StrokeAndFillPath(const DrawContext* context, const std::vector<PathPoint>* points,
                                 const BrushInfo* penColour, const PenInfo* pen, const BrushInfo* fill) = 0;
  virtual bool FillPath(const DrawContext* context, const std::vector<PathPoint>* points, const BrushInfo* fill) = 0;
  virtual bool DrawImage(const DrawContext* context, const RECT* rect, const BITMAPINFO* info, const void* bits,
                         DWORD rop) = 0;
  virtual void SetSpooler(CXSpooler* spooler) = 0;
  virtual bool WriteBytes(const void* bytes, size_t count) = 0;
  virtual bool WriteString(const std::string& text) = 0;
};

// The screen resolution, read once from the desktop context (96 when there
// is none).
class GDIInfo {
 public:
  GDIInfo();
  virtual ~GDIInfo();
  int dpiX = 96;
  int dpiY = 96;
};

class CDC {
 public:
  virtual ~CDC();
  virtual ITDriver* CreateDriver();

  HDC GetHDC() const { return dc_; }
  bool IsPrinter() const { return printer_ != 0; }
  IDeviceModelMgr* GetManager() const { return manager_; }
  DEVMODEW* GetDevmode() const { return devmode_; }
  CXSpooler* GetSpooler() const { return spooler_; }
  // Before the graphics object is built.
  void SetSpooler(CXSpooler* spooler) { spooler_ = spooler; }

 protected:
  CDC(HDC dc, BYTE printer, IDeviceModelMgr* manager, DEVMODEW* devmode)
      : dc_(dc), printer_(printer), manager_(manager), devmode_(devmode) {}

 private:
  HDC dc_;
  BYTE printer_;
  IDeviceModelMgr* manager_;
  DEVMODEW* devmode_;
  CXSpooler* spooler_ = nullptr;
};

class CPaintDC : public CDC {
 public:
  CPaintDC(HDC dc, IDeviceModelMgr* manager) : CDC(dc, 0, manager, nullptr) {}
  ITDriver* CreateDriver() override;
};

// "PDLKind" "PS" draws PostScript, "PCL" PCL XL; another language has no
// back end, and every drawing of its graphics object answers false.
class CPrintDC : public CDC {
 public:
  CPrintDC(HDC dc, IDeviceModelMgr* manager, DEVMODEW* devmode) : CDC(dc, 1, manager, devmode) {}
  ITDriver* CreateDriver() override;
};

class CGSToken {
 public:
  virtual ~CGSToken();
  static CGSToken& Instance();
  int state = 1;  // 1 not started, 0 started
  CDC* current = nullptr;
};

class CGDIObject {
 public:
  // Throws std::runtime_error("Mini-GDI module is not started!") while no
  // graphics object lives.
  CGDIObject();
  virtual ~CGDIObject();
};

class CFont : public CGDIObject {
 public:
  explicit CFont(const LOGFONTW& font);
  const LOGFONTW& Get() const { return font_; }

 private:
  LOGFONTW font_;
};

class CBrush : public CGDIObject {
 public:
  virtual int GetKind() const { return -1; }
  virtual void GetInfo(BrushInfo* info) const = 0;
};

class CSolidBrush : public CBrush {
 public:
  explicit CSolidBrush(COLORREF color) : color_(color) {}
  int GetKind() const override { return 0; }
  void GetInfo(BrushInfo* info) const override { *info = {0, color_, -1}; }
  COLORREF GetColor() const { return color_; }

 private:
  COLORREF color_;
};

class CHatchBrush : public CBrush {
 public:
  CHatchBrush(COLORREF color, int hatch) : color_(color), hatch_(hatch) {}
  int GetKind() const override { return 1; }
  void GetInfo(BrushInfo* info) const override { *info = {1, color_, hatch_}; }
  COLORREF GetColor() const { return color_; }
  int GetHatch() const { return hatch_; }

 private:
  COLORREF color_;
  int hatch_;
};

class CPen : public CGDIObject {
 public:
  CPen(const CBrush& brush, int width);
  int kind;
  int width;
  COLORREF color;
  int hatch;
};

class CPath : public CGDIObject {
 public:
  CPath();
  ~CPath() override;
  bool AddText(const std::u16string& text, const CFont& font, POINT origin);
  bool AddRectangle(const RECT& rect);
  bool AddEllipse(const RECT& rect);
  // Appends the path recorded on the context; false (path unchanged) when it
  // holds no point.
  bool CollectFromDC();
  void CopyPoints(std::vector<PathPoint>& out) const;
  void Reverse();
  void Append(const CPath& other);
  const std::vector<PathPoint>& Points() const { return points_; }

 private:
  std::vector<PathPoint> points_;
  HDC dc_;
};

class CBitmap;

class CGraphics {
 public:
  explicit CGraphics(CDC& dc);
  virtual ~CGraphics();
  CGraphics(const CGraphics&) = delete;
  CGraphics& operator=(const CGraphics&) = delete;

  bool StrokePath(const CPen& pen, const CPath& path);
  bool FillPath(const CBrush& brush, const CPath& path);
  bool DrawImage(const CBitmap& bitmap, const RECT& rect);
  bool Scale(float sx, float sy);
  bool Translate(float dx, float dy);
  void ResetTransform();
  const XFORM& GetTransform() const { return transform_; }
  void SetTransform(const XFORM& transform) { transform_ = transform; }
  int GetResolutionX() const { return dpiX_; }
  int GetResolutionY() const { return dpiY_; }
  ITDriver* GetDriver() const { return driver_.get(); }
  // The points in device pixels under the transform.
  void TransformPoints(std::vector<PathPoint>& points);
  void LogicalToDevice(POINT* points, int count);

 private:
  CDC& dc_;
  std::unique_ptr<ITDriver> driver_;
  DrawContext context_;
  BrushInfo strokeBrush_{};
  PenInfo pen_{};
  std::vector<PathPoint> scratch_;
  BrushInfo fillBrush_{};
  XFORM transform_;
  int dpiX_ = 0;
  int dpiY_ = 0;
};

}  // namespace Qvpf
