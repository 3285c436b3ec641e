// The watermark on a miniature of the preview paper: the page is drawn at
// the screen's resolution by the watermark painter and shrunk into the
// control, beside a drop shadow, with the unprintable area and the user's
// margins blank. In the edit dialog the watermark can be dragged: the
// offsets follow the cursor, shown in the dialog's offset boxes, while a
// pre-rendered outline moves without re-rendering.
#pragma once

#include <string>

#include "BitmapCtrl.h"

namespace Qvpf {

class GDIInfo;
namespace Watermarks {
class CWatermarkPainter;
}

// A memory context with its bitmap selected.
struct CPreviewSurface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width = 0;
  int height = 0;
  bool Make(HDC compatible, int w, int h);
  void Free();
  bool Ready() const { return dc && bitmap; }
};

class CBitmapCtrl_WatermarkPreview : public CBitmapCtrl {
 public:
  CBitmapCtrl_WatermarkPreview(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CBitmapCtrl_WatermarkPreview() override;

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  LRESULT WindowProc(CMsgInfo& message) override;
  bool OnPaint() override;

  bool SetupPaper();
  // The user's margins in page pixels (left, top, right, bottom).
  void GetPreviewMargins(int out[4]);
  // Left origin, top origin, right limit, bottom limit in micrometres.
  bool GetPrintableArea(const std::string& paper, int out[4]);
  int GetCustomPrintableOrigin(const char* attribute);
  bool GetPrintableOrigin(const std::string& paper, int& x, int& y);
  static bool ParseOriginPair(const std::string& text, int& x, int& y);
  bool GetCursorPosOnPaper(POINT& point, bool start);
  void TrackDrag(bool start);
  void PrepareDragOutline();
  void DrawMarginsAndAnchor(Watermarks::CWatermarkPainter& painter);
  void ComposePreview();
  void DrawFrame();
  void FreePageSurfaces();

  // The dialog's preview takes the mouse and shows the box and the pin.
  bool IsDialogPreview() const { return dialog_preview_; }
  bool IsDragging() const { return dragging_; }
  HDC GetBackBuffer() const { return back_.dc; }
  POINT GetPreviewOrigin() const { return previewOrigin_; }
  SIZE GetPreviewSize() const { return previewSize_; }
  const RECT& GetPageRect() const { return pageRect_; }
  const int* GetPrintableAreaPixels() const { return printable_; }
  POINT GetUnprintableMargin() const { return unprintable_; }
  const int* GetUserMarginPreview() const { return userMarginPreview_; }
  float GetPageScale() const { return pageScale_; }
  // The placed watermark on the page in page pixels, as last drawn; false
  // when the painter placed none.
  bool GetLastBoundingRect(RECT& out) const {
    out = bounding_;
    return hasBounding_;
  }

 private:
  void MakePainterInput(Watermarks::CWatermarkPainter& painter, float contentScale);
  int ShadowOffset() const { return dialog_preview_ ? 5 : 3; }

  bool dialog_preview_;
  CPreviewSurface back_;
  CPreviewSurface background_;
  bool dragging_ = false;
  CPreviewSurface page_;
  CPreviewSurface shadow_;
  CPreviewSurface white_;
  CPreviewSurface outline_;
  POINT previewOrigin_{0, 0};
  SIZE previewSize_{0, 0};
  RECT pageRect_{0, 0, 0, 0};
  int printable_[4] = {0, 0, 0, 0};
  HBRUSH whiteBrush_ = nullptr;
  HBRUSH shadowBrush_ = nullptr;
  std::string lastPaperSize_;
  std::string lastOrientation_;
  bool firstSetup_ = true;
  GDIInfo* resolution_;
  POINT unprintable_{0, 0};
  int userMarginPreview_[4] = {0, 0, 0, 0};
  int userMargin_[4] = {0, 0, 0, 0};
  RECT contentRect_{0, 0, 0, 0};
  int borderHalf_ = 0;
  bool pressedOutside_ = false;
  float pageScale_ = 1.0f;
  RECT bounding_{0, 0, 0, 0};
  bool hasBounding_ = false;
};

}  // namespace Qvpf
