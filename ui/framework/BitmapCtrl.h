// Pictures of the dialogs: a static item of the template taken over to
// paint the bitmap of the bound feature's current option, or a stack of
// layers (one per option a constraint hides), magenta transparent over a
// copy of what lay under the control. Clickable kinds show the hand cursor
// and step the option on or run the feature's action.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CtrlBase.h"

namespace Qvpf {

// One bitmap of a picture at its offset inside the control.
struct CBitmapLayer {
  LONG id = 0;
  LONG x = 0;
  LONG y = 0;
  LONG shown = 1;
};

// A layer while it is drawn: the image with its transparent parts white,
// and the mask (black where transparent, white elsewhere).
struct CMaskedImage {
  HDC imageDc = nullptr;
  HBITMAP image = nullptr;
  HGDIOBJ imageOld = nullptr;
  HDC maskDc = nullptr;
  HBITMAP mask = nullptr;
  HGDIOBJ maskOld = nullptr;
  int width = 0;
  int height = 0;
};

using CBitmapLayers = std::vector<std::unique_ptr<CBitmapLayer>>;

// The transparent colour of every picture.
constexpr COLORREF kTransparentColor = RGB(255, 0, 255);
// What a window that was never taken over answers.
constexpr LRESULT kNotSubclassed = static_cast<LRESULT>(0x80004005L);

class CBitmapCtrl : public CCtrlBase {
 public:
  CBitmapCtrl(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CBitmapCtrl() override;

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;

  virtual void MoveTo(const RECT& rect);
  virtual LRESULT WindowProc(CMsgInfo& message);
  virtual bool OnPaint();
  virtual RECT GetRect();
  virtual void Invalidate();
  virtual bool HasChanged(bool featureChanged, bool valueChanged) { return featureChanged || valueChanged; }
  virtual bool PrepareMaskedImage(HMODULE module, LONG id, CMaskedImage& image);
  virtual void ReleaseMaskedImage(CMaskedImage& image);
  virtual void Subclass();
  virtual LRESULT CallOldWindowProc(CMsgInfo& message);
  virtual void PaintLayers(const CBitmapLayers& layers);
  virtual void AddLayer(LONG id, LONG x, LONG y);
  virtual void DrawLayers(HDC dc, const CBitmapLayers& layers);
  virtual HBITMAP LoadBitmapResource(HMODULE module, LONG id);
  // Subclasses prepare their tables here.
  virtual void InitPicture() {}
  virtual LONG GetBitmapId();
  virtual bool BuildLayers();
  virtual bool CopyBackground(HDC memory, int width, int height);
  virtual HMODULE FindBitmapModule(LONG id);
  virtual void ClearLayers() { layers_.clear(); }
  virtual bool IsImageMixed();
  // True in layered mode (the client size); else the picture's own size.
  virtual bool GetDrawSize(int& width, int& height);
  virtual int ScaleX(int pixels) { return static_cast<int>(pixels * scaleX_ + 0.5); }
  virtual int ScaleY(int pixels) { return static_cast<int>(pixels * scaleY_ + 0.5); }
  virtual bool GetBitmapSize(RECT& size);
  virtual void BlitToScreen(HDC target, int targetWidth, int targetHeight, HDC memory, int sourceWidth,
                            int sourceHeight);

  const CBitmapLayers& GetLayers() const { return layers_; }
  bool IsSubclassed() const { return oldProc_ != nullptr; }
  HBITMAP GetBackgroundCache() const { return cacheBitmap_; }
  SIZE GetPictureSize() const { return SIZE{pictureWidth_, pictureHeight_}; }

 protected:
  // "*Bitmap:" of the current option, or of the feature without options.
  bool GetBitmapAttribute(std::vector<std::string>& values);
  void DeleteCache();

  CBitmapLayers layers_;
  double scaleX_ = 1.0;
  double scaleY_ = 1.0;
  HDC cacheDc_ = nullptr;
  HBITMAP cacheBitmap_ = nullptr;
  HGDIOBJ cacheOld_ = nullptr;
  int cacheWidth_ = 0;
  int cacheHeight_ = 0;
  WNDPROC oldProc_ = nullptr;
  bool subclassRefused_ = false;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

// The window procedure of every picture: the object is in GWLP_USERDATA.
LRESULT CALLBACK BitmapCtrlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class CClickBitmap : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;

  int OnInit(CMsgInfo& message) override;
  LRESULT WindowProc(CMsgInfo& message) override;
  virtual int SetHandCursor();
  // Non-zero: the click was handled.
  int OnClick(CMsgInfo& message) override { return 1; }
};

// A click selects the next option that may be chosen.
class CSelectOptionBitmap : public CClickBitmap {
 public:
  using CClickBitmap::CClickBitmap;

  void Invalidate() override;
  bool HasChanged(bool featureChanged, bool valueChanged) override {
    return featureChanged || valueChanged || changed_;
  }
  int OnClick(CMsgInfo& message) override;

 protected:
  bool changed_ = false;
};

// A click runs the feature's "*Action:" (a dialog).
class CActionBitmap : public CClickBitmap {
 public:
  using CClickBitmap::CClickBitmap;
  int OnClick(CMsgInfo& message) override;
};

}  // namespace Qvpf
