/*
 * Builds one font the first time OnInit runs, sets it on the box's window and frees it with the
 * control; later OnInit calls go straight on to the base.
 */
#include "DialogSpecificControls.h"

#include <algorithm>

namespace Qvpf {

CCheckBox_HFFontBoldItalic::~CCheckBox_HFFontBoldItalic() {
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

int CCheckBox_HFFontBoldItalic::OnInit(CMsgInfo& message) {
  if (!font_) {
    LOGFONTW lf{};
    lf.lfWeight = 700;
    std::string feature = GetFeatureName();
    if (feature.empty()) LayoutFeature(data_, name_, feature);
    lf.lfItalic = feature == "HFFontItalic" ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string face;
    if (data_ && data_->LoadString(20555, face)) {
      // LF_FACESIZE is 32, so at most 31 units are copied and the zeroed structure keeps its
      // closing zero.
      const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
      std::copy(face.begin(), face.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
    }
    HDC dc = GetDC(dialog_);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(dialog_, dc);
    // A negative height means character height, not cell height: 10 points at 96 dpi give -13.
    lf.lfHeight = -MulDiv(10, dpi > 0 ? dpi : 96, 72);
    font_ = CreateFontIndirectW(&lf);
    if (font_ && window_) SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  return CCheckBox::OnInit(message);
}

}  // namespace Qvpf
