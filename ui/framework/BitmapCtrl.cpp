/*
 * Draws pictures in the controls of a dialog by taking over their window procedure, and lets some
 * of them be clicked. A picture is either one bitmap, scaled to the screen, or a mix of several
 * laid over each other at their own offsets. An update reloads the value and invalidates the area
 * if something changed; the WM_PAINT that follows rebuilds the layers, composes them off-screen on
 * a saved copy of the background and copies the result to the window. That background is captured
 * before the first picture is drawn and reused afterwards. Clicks step to another option or open a
 * dialog, then post an update request.
 */
#include "BitmapCtrl.h"

#include <algorithm>
#include <cstdlib>

#include "Button.h"
#include "LayoutQuery.h"
#include "constraints/CstMessage.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {

namespace {

// A decimal attribute value; anything else is 0.
LONG DecimalValue(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end pointer shows whether the whole text was used: "12" gives 12, while "12px" stops at
  // the p and gives 0.
  return end && *end == 0 ? static_cast<LONG>(value) : 0;
}

// Two values: the libraries, then the id; any other count names no picture.
LONG IdOf(const std::vector<std::string>& bitmap) { return bitmap.size() == 2 ? DecimalValue(bitmap[1]) : 0; }

}  // namespace

LRESULT CALLBACK BitmapCtrlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<CBitmapCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Also covers the moment in Subclass when the procedure is already in place but the object
  // pointer is not yet stored.
  if (!control) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo info(message, wParam, lParam, control->GetDialogWindow());
  return control->WindowProc(info);
}

CBitmapCtrl::CBitmapCtrl(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
    : CCtrlBase(owner, data, dialog, name, kSuffixLabel) {
  if (HDC screen = GetDC(nullptr)) {
    // 96 dots per inch count as scale 1, so a screen at 144 gives 1.5.
    scaleX_ = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    scaleY_ = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
    ReleaseDC(nullptr, screen);
  }
}

CBitmapCtrl::~CBitmapCtrl() {
  // The window may outlive this object, so its own procedure is put back before the pointer to the
  // object is cleared. A window that has already been destroyed is left alone.
  if (oldProc_ && window_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  }
  DeleteCache();
  ClearLayers();
}

void CBitmapCtrl::DeleteCache() {
  if (cacheDc_) {
    // The bitmap has to be selected out of the device context before it can be deleted. A cache
    // that got no further than its bitmap is handled too, as CopyBackground calls this when the
    // device context can't be made.
    SelectObject(cacheDc_, cacheOld_);
    DeleteDC(cacheDc_);
  }
  if (cacheBitmap_) DeleteObject(cacheBitmap_);
  cacheDc_ = nullptr;
  cacheBitmap_ = nullptr;
  cacheOld_ = nullptr;
  cacheWidth_ = cacheHeight_ = 0;
}

int CBitmapCtrl::OnInit(CMsgInfo& message) {
  InitPicture();
  return CBitmapCtrl::Update(message);
}

// Reloads the information and the value, then repaints if either differs. Subclass is called at
// each update but does nothing once it has succeeded. The result is 1 when a repaint was
// requested.
int CBitmapCtrl::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  const bool valueChanged = info_ && info_->LoadValue();
  Subclass();
  ApplyState();
  const bool changed = HasChanged(flags != 0, valueChanged);
  if (changed) Invalidate();
  return changed ? 1 : 0;
}

void CBitmapCtrl::MoveTo(const RECT& rect) {
  // Moves without repainting, because OnPaint calls this and a repaint would ask for the next
  // WM_PAINT.
  if (window_) MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

LRESULT CBitmapCtrl::WindowProc(CMsgInfo& message) {
  // The control's old procedure never sees WM_PAINT, so what OnPaint draws is all that appears.
  if (message.message == WM_PAINT) {
    OnPaint();
    return 0;
  }
  return CallOldWindowProc(message);
}

LRESULT CBitmapCtrl::CallOldWindowProc(CMsgInfo& message) {
  if (!oldProc_) return kNotSubclassed;
  return CallWindowProcW(oldProc_, window_, message.message, message.wParam, message.lParam);
}

void CBitmapCtrl::Subclass() {
  if (oldProc_ || !window_ || !MaySubclassControlWindow(window_, *this, subclassRefused_)) return;
  oldProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BitmapCtrlWindowProc)));
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// A mixed picture collects its layers first and draws them together. A single one is drawn by
// AddLayer, which also records the picture's size on screen; only then can GetRect and MoveTo
// enlarge the window to fit it, so their order matters.
bool CBitmapCtrl::OnPaint() {
  ClearLayers();
  bool result = true;
  if (IsImageMixed()) {
    result = BuildLayers();
    PaintLayers(layers_);
  } else {
    AddLayer(GetBitmapId(), 0, 0);
    MoveTo(GetRect());
  }
  // Again, but only where it differs: showing or enabling a window that
  // already is would paint it once more, and again.
  if (window_) {
    const int state = GetState();
    const bool shown = state != kStateHidden, enabled = state != kStateDimmed && state != kStateHidden;
    if (((GetWindowLongW(window_, GWL_STYLE) & WS_VISIBLE) != 0) != shown || (IsWindowEnabled(window_) != FALSE) != enabled) ApplyState();
  }
  return result;
}

RECT CBitmapCtrl::GetRect() {
  RECT rect{};
  if (!window_) return rect;
  GetWindowRect(window_, &rect);
  // Converts both corners from screen to dialog coordinates, which MoveWindow and RedrawWindow
  // expect.
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
  if (!IsImageMixed()) {
    // The window grows to the picture but does not shrink: 32 pixels wide with a picture of 48
    // becomes 48, while 64 stays 64. A mixed picture keeps the window's own size.
    rect.right = std::max<LONG>(rect.right, rect.left + pictureWidth_);
    rect.bottom = std::max<LONG>(rect.bottom, rect.top + pictureHeight_);
  }
  return rect;
}

void CBitmapCtrl::Invalidate() {
  const RECT rect = GetRect();
  // Goes through the dialog and not the control, so the dialog's background under the picture is
  // erased as well and the children in the area are redrawn with it.
  RedrawWindow(dialog_, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void CBitmapCtrl::AddLayer(LONG id, LONG x, LONG y) {
  auto layer = std::make_unique<CBitmapLayer>();
  layer->id = id;
  layer->x = x;
  layer->y = y;
  layers_.push_back(std::move(layer));
  PaintLayers(layers_);
}

void CBitmapCtrl::PaintLayers(const CBitmapLayers& layers) {
  if (!window_) return;
  PAINTSTRUCT paint{};
  // BeginPaint marks the area as painted. Without it Windows would keep sending WM_PAINT, even if
  // there is nothing to draw.
  HDC dc = BeginPaint(window_, &paint);
  if (dc) DrawLayers(dc, layers);
  EndPaint(window_, &paint);
}

// A feature with options takes the picture of its current option, one without takes its own. If
// there are options but no current value the call fails and does not fall back to the feature's
// picture.
bool CBitmapCtrl::GetBitmapAttribute(std::vector<std::string>& values) {
  values.clear();
  const std::string feature = GetFeatureName();
  if (!data_ || feature.empty()) return false;
  std::vector<std::string> options;
  if (SUCCEEDED(data_->EnumOptions(feature, options, 0)) && !options.empty()) {
    std::string current;
    if (FAILED(data_->GetValue(feature, current)) || current.empty()) return false;
    return SUCCEEDED(data_->GetOptionAttributeList(feature, current, "*Bitmap:", values));
  }
  return SUCCEEDED(data_->GetFeatureAttributeList(feature, "*Bitmap:", values));
}

LONG CBitmapCtrl::GetBitmapId() {
  std::vector<std::string> bitmap;
  return GetBitmapAttribute(bitmap) ? IdOf(bitmap) : 0;
}

// Looks in the libraries named with the picture first, then in those of the layout. Resource ids
// are 16 bits, so anything outside 1 to 0xFFFF finds nothing.
HMODULE CBitmapCtrl::FindBitmapModule(LONG id) {
  if (!data_ || id <= 0 || id > 0xFFFF) return nullptr;
  const WORD resource = static_cast<WORD>(id);
  std::vector<std::string> bitmap;
  if (GetBitmapAttribute(bitmap) && !bitmap.empty())
    if (HMODULE module = data_->GetModule(Utf8ToWide(bitmap[0]), resource, RT_BITMAP, 0)) return module;
  std::u16string libraries;
  if (!data_->GetLayoutAttribute("Layout", libraries)) return nullptr;
  return data_->GetModule(libraries, resource, RT_BITMAP, 0);
}

bool CBitmapCtrl::IsImageMixed() {
  std::string value;
  return FeatureAttribute(data_, GetFeatureName(), "*ImageMixed:", value) && value == "True";
}

bool CBitmapCtrl::BuildLayers() {
  if (!info_ || !data_) return true;
  const std::string feature = GetFeatureName();
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    if (info_->GetItemState(i) != kStateHidden) continue;
    const std::string& option = info_->GetItemKeyword(i);
    std::vector<std::string> bitmap;
    data_->GetOptionAttributeList(feature, option, "*Bitmap:", bitmap);
    std::string x, y;
    OptionAttribute(data_, feature, option, "*XOffset:", x);
    OptionAttribute(data_, feature, option, "*YOffset:", y);
    auto layer = std::make_unique<CBitmapLayer>();
    // A bitmap entry that isn't a pair gives id 0, for which no image can be loaded, so the layer
    // draws nothing. Missing offsets are empty strings and count as 0. Layers are drawn in item
    // order, later ones on top.
    layer->id = IdOf(bitmap);
    layer->x = DecimalValue(x);
    layer->y = DecimalValue(y);
    layers_.push_back(std::move(layer));
  }
  return true;
}

HBITMAP CBitmapCtrl::LoadBitmapResource(HMODULE module, LONG id) {
  if (id <= 0 || id > 0xFFFF) return nullptr;
  // Width and height 0 without further flags load the bitmap at its actual size. The caller owns
  // the handle and has to delete it.
  return static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
}

bool CBitmapCtrl::GetBitmapSize(RECT& size) {
  size = RECT{};
  const LONG id = GetBitmapId();
  HBITMAP bitmap = LoadBitmapResource(FindBitmapModule(id), id);
  if (!bitmap) return false;
  BITMAP info{};
  const bool read = GetObjectW(bitmap, sizeof(info), &info) != 0;
  // The bitmap was loaded just to be measured, so it is deleted before the outcome is looked at.
  DeleteObject(bitmap);
  if (!read) return false;
  size.right = info.bmWidth;
  size.bottom = info.bmHeight;
  return true;
}

// Returns whether the picture is mixed, not whether a size was found. A mixed picture uses the
// client area, a single one the bitmap's unscaled size, which stays 0 by 0 if it can't be loaded.
bool CBitmapCtrl::GetDrawSize(int& width, int& height) {
  if (IsImageMixed()) {
    RECT client{};
    if (window_) GetClientRect(window_, &client);
    width = client.right - client.left;
    height = client.bottom - client.top;
    return true;
  }
  RECT size{};
  GetBitmapSize(size);
  width = size.right;
  height = size.bottom;
  return false;
}

// Composes everything in a memory bitmap and copies it to the window in one step, so the
// background is not seen flashing between layers.
void CBitmapCtrl::DrawLayers(HDC dc, const CBitmapLayers& layers) {
  int width = 0, height = 0;
  const bool mixed = GetDrawSize(width, height);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
  if (!memory || !bitmap) {
    // Whichever was made goes again: the next update tries anew.
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  const int targetWidth = mixed ? width : ScaleX(width);
  const int targetHeight = mixed ? height : ScaleY(height);
  if (CopyBackground(memory, targetWidth, targetHeight)) {
    for (const auto& layer : layers) {
      HMODULE module = FindBitmapModule(layer->id);
      CMaskedImage image;
      if (PrepareMaskedImage(module, layer->id, image)) {
        // The mask is white where the picture is opaque and black elsewhere. OR with it turns the
        // opaque spots of the background white; AND with the image then puts the picture's colours
        // there. In transparent spots the background is first combined with black and then with
        // white, which leaves it as it was.
        BitBlt(memory, layer->x, layer->y, image.width, image.height, image.maskDc, 0, 0, SRCPAINT);
        BitBlt(memory, layer->x, layer->y, image.width, image.height, image.imageDc, 0, 0, SRCAND);
        if (!mixed) {
          // Kept in screen pixels for GetRect, which OnPaint calls next.
          pictureWidth_ = ScaleX(image.width);
          pictureHeight_ = ScaleY(image.height);
        }
      }
      // Needed after a failure too, because PrepareMaskedImage leaves behind what it had made up
      // to that point.
      ReleaseMaskedImage(image);
    }
    BlitToScreen(dc, targetWidth, targetHeight, memory, width, height);
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// Loads the picture and derives the pair that DrawLayers combines: a mask, and the image with its
// transparent parts turned white. On any failure it returns false with the structure partly
// filled, and the caller must still release it.
bool CBitmapCtrl::PrepareMaskedImage(HMODULE module, LONG id, CMaskedImage& image) {
  image.image = LoadBitmapResource(module, id);
  if (!image.image) return false;
  BITMAP info{};
  if (!GetObjectW(image.image, sizeof(info), &info)) return false;
  image.width = info.bmWidth;
  image.height = info.bmHeight;
  image.imageDc = CreateCompatibleDC(nullptr);
  if (!image.imageDc) return false;
  image.imageOld = SelectObject(image.imageDc, image.image);

  // 1 where the image is magenta, 0 elsewhere.
  HBITMAP mono = CreateBitmap(image.width, image.height, 1, 1, nullptr);
  HDC monoDc = mono ? CreateCompatibleDC(nullptr) : nullptr;
  if (!monoDc) {
    if (mono) DeleteObject(mono);
    return false;
  }
  HGDIOBJ monoOld = SelectObject(monoDc, mono);
  // When colours are copied to a monochrome bitmap, pixels of the source's background colour
  // become 1 and all others 0. Setting that colour to the transparent one makes the copy act as a
  // comparison.
  const COLORREF background = SetBkColor(image.imageDc, kTransparentColor);
  BitBlt(monoDc, 0, 0, image.width, image.height, image.imageDc, 0, 0, SRCCOPY);
  SetBkColor(image.imageDc, background);

  bool made = false;
  // Relies on the image being selected in imageDc, since that gives the mask the image's colour
  // format; a fresh memory device context would give a monochrome one.
  image.mask = CreateCompatibleBitmap(image.imageDc, image.width, image.height);
  image.maskDc = image.mask ? CreateCompatibleDC(nullptr) : nullptr;
  if (image.maskDc) {
    image.maskOld = SelectObject(image.maskDc, image.mask);
    SetBkColor(image.maskDc, RGB(255, 255, 255));
    SetTextColor(image.maskDc, RGB(0, 0, 0));
    // A transparent pixel is 1, is taken as white and inverted to black; an opaque one is 0, is
    // taken as black and becomes white. MERGEPAINT then inverts the mask and ORs it onto the
    // image, so transparent pixels become white and opaque ones keep their colour.
    BitBlt(image.maskDc, 0, 0, image.width, image.height, monoDc, 0, 0, NOTSRCCOPY);
    // The image's transparent parts turn white.
    BitBlt(image.imageDc, 0, 0, image.width, image.height, image.maskDc, 0, 0, MERGEPAINT);
    made = true;
  }
  SelectObject(monoDc, monoOld);
  DeleteDC(monoDc);
  DeleteObject(mono);
  return made;
}

void CBitmapCtrl::ReleaseMaskedImage(CMaskedImage& image) {
  if (image.maskDc) {
    SelectObject(image.maskDc, image.maskOld);
    DeleteDC(image.maskDc);
  }
  if (image.mask) DeleteObject(image.mask);
  if (image.imageDc) {
    SelectObject(image.imageDc, image.imageOld);
    DeleteDC(image.imageDc);
  }
  if (image.image) DeleteObject(image.image);
  // Emptying the structure makes a second release do nothing.
  image = CMaskedImage{};
}

// Fills the memory bitmap with what lay behind the picture. The window is read once and the copy
// kept, since after the first paint it already shows a picture, and drawing on that would pile one
// on top of another. An empty size counts as success with nothing copied.
bool CBitmapCtrl::CopyBackground(HDC memory, int width, int height) {
  if (width == 0 || height == 0) return true;
  if (!window_) return false;
  HDC window = GetDC(window_);
  if (!window) return false;
  bool ok = true;
  if (IsImageMixed()) {
    // For a mixed picture the copy is made once, at the size of the client area, and not remade
    // when options change.
    if (!cacheDc_) {
      RECT client{};
      GetClientRect(window_, &client);
      ok = false;
      cacheBitmap_ = CreateCompatibleBitmap(window, client.right, client.bottom);
      cacheDc_ = cacheBitmap_ ? CreateCompatibleDC(window) : nullptr;
      if (cacheDc_) {
        cacheOld_ = SelectObject(cacheDc_, cacheBitmap_);
        cacheWidth_ = client.right;
        cacheHeight_ = client.bottom;
        BitBlt(cacheDc_, 0, 0, width, height, window, 0, 0, SRCCOPY);
        ok = true;
      } else {
        DeleteCache();
      }
    }
  } else {
    RECT rect{};
    GetWindowRect(window_, &rect);
    const int rectWidth = rect.right - rect.left, rectHeight = rect.bottom - rect.top;
    // Remade only when the picture outgrows what was kept.
    if (!cacheDc_ || cacheWidth_ < width || cacheHeight_ < height) {
      DeleteCache();
      // Covers the larger of window and picture in each direction: a window of 20 by 20 and a
      // picture of 48 by 10 give 48 by 20. That copy also serves a picture of 30 by 20, while one
      // 50 wide has it remade.
      const int cacheWidth = std::max(rectWidth, width), cacheHeight = std::max(rectHeight, height);
      ok = false;
      cacheBitmap_ = CreateCompatibleBitmap(window, cacheWidth, cacheHeight);
      cacheDc_ = cacheBitmap_ ? CreateCompatibleDC(window) : nullptr;
      if (cacheDc_) {
        cacheOld_ = SelectObject(cacheDc_, cacheBitmap_);
        cacheWidth_ = cacheWidth;
        cacheHeight_ = cacheHeight;
        BitBlt(cacheDc_, 0, 0, cacheWidth, cacheHeight, window, 0, 0, SRCCOPY);
        ok = true;
      } else {
        DeleteCache();
      }
    }
  }
  if (ok) BitBlt(memory, 0, 0, width, height, cacheDc_, 0, 0, SRCCOPY);
  ReleaseDC(window_, window);
  return ok;
}

void CBitmapCtrl::BlitToScreen(HDC target, int targetWidth, int targetHeight, HDC memory, int sourceWidth,
                               int sourceHeight) {
  // Mixed pictures were composed at the window's size and are copied one to one; a single picture
  // is stretched to the screen's scale here.
  if (IsImageMixed())
    BitBlt(target, 0, 0, sourceWidth, sourceHeight, memory, 0, 0, SRCCOPY);
  else
    StretchBlt(target, 0, 0, targetWidth, targetHeight, memory, 0, 0, sourceWidth, sourceHeight, SRCCOPY);
}

// ---- clickable pictures ----

int CClickBitmap::OnInit(CMsgInfo& message) {
  // Two quick clicks arrive as two clicks, not as one double click.
  if (window_) SetClassLongPtrW(window_, GCL_STYLE, static_cast<LONG_PTR>(GetClassLongPtrW(window_, GCL_STYLE) & ~CS_DBLCLKS));
  return CBitmapCtrl::Update(message);
}

LRESULT CClickBitmap::WindowProc(CMsgInfo& message) {
  if (message.message == WM_SETCURSOR) {
    SetHandCursor();
    // A nonzero answer ends the handling of WM_SETCURSOR, so nothing else replaces the hand.
    return 1;
  }
  if (message.message == WM_LBUTTONDOWN) {
    // The click takes the focus first, as a click on any other control
    // does: a box being typed in keeps its text before the click changes a
    // setting and the dialog refreshes its boxes from the settings.
    if (window_ && GetFocus() != window_) SetFocus(window_);
    // A nonzero result ends the message here; with zero the control's old procedure would get the
    // click as well.
    if (OnClick(message)) return 1;
  }
  return CBitmapCtrl::WindowProc(message);
}

int CClickBitmap::SetHandCursor() {
  // Over a hidden or disabled picture the cursor is left as it is, to show that a click has no
  // effect.
  if (window_ && IsWindowEnabled(window_) && IsWindowVisible(window_)) SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return 1;
}

void CSelectOptionBitmap::Invalidate() {
  // OnClick sets this mark when a new option is taken; asking for the repaint clears it.
  changed_ = false;
  CBitmapCtrl::Invalidate();
}

int CSelectOptionBitmap::OnClick(CMsgInfo& message) {
  if (!info_ || !data_) return 1;
  std::u16string libraries;
  data_->GetLayoutAttribute("String", libraries);
  CCstMessageCreator messages(data_, libraries, dialog_);
  // NextSelectableIndex counts all items while SelectItem expects a position among the visible
  // ones, so the index is converted. The update is requested only if the selection was accepted.
  const unsigned next = info_->NextSelectableIndex();
  if (info_->SelectItem(&messages, info_->ItemToVisibleIndex(next))) {
    changed_ = true;
    message.PostUpdateRequest();
  }
  return 1;
}

int CActionBitmap::OnClick(CMsgInfo& message) {
  std::vector<std::string> action;
  if (!data_ || FAILED(data_->GetFeatureAttributeList(GetFeatureName(), "*Action:", action)) || action.empty())
    return 1;
  // The first value names the action and the second the dialog. With any other action, or no
  // second value, nothing opens, but the update is still requested. The dialog's result is not
  // used, so cancelling it leads to an update too.
  if (action[0] == "OpenDialog" && action.size() > 1) OpenDialog(action[1]);
  message.PostUpdateRequest();
  return 1;
}

}  // namespace Qvpf
