// A BMP file as 24-bit bottom-up rows for the back ends, with the pixel
// operations of bitmap watermarks.
#pragma once

#include <string>
#include <vector>

#include "MiniGdi.h"

namespace Qvpf {

class CBitmap : public CGDIObject {
 public:
  explicit CBitmap(std::u16string path);
  ~CBitmap() override;

  // False for a missing or malformed file; true otherwise, the object then
  // loaded only when its rows could be made.
  bool Load();
  bool ApplyDensity(int density);
  bool ToGrey();
  bool Shrink(double factor);

  bool IsLoaded() const { return loaded_ != 0; }
  const BITMAPINFO* GetInfo() const { return reinterpret_cast<const BITMAPINFO*>(image_.data()); }
  const BYTE* GetRows() const { return image_.empty() ? nullptr : image_.data() + kHeader; }
  BYTE* GetRows() { return image_.empty() ? nullptr : image_.data() + kHeader; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetPixelsPerMetreX() const { return ppmX_; }
  int GetPixelsPerMetreY() const { return ppmY_; }
  const std::vector<RGBQUAD>& GetPalette() const { return palette_; }
  static size_t Stride(int width) { return ((3 * static_cast<size_t>(width) + 3) / 4) * 4; }

  // Largest image accepted, in bytes of 24-bit rows.
  static constexpr size_t kMaxImageBytes = size_t(256) << 20;

 protected:
  bool ReadFileHeader();
  bool GetDIB24(HDC dc);

 private:
  static constexpr size_t kHeader = 44;

  BYTE loaded_ = 0;
  HBITMAP bitmap_ = nullptr;
  std::u16string path_;
  int width_ = 0;
  int height_ = 0;
  std::vector<RGBQUAD> palette_;
  std::vector<BYTE> image_;  // header (44 bytes) and rows
  int ppmX_ = 0;
  int ppmY_ = 0;
};

}  // namespace Qvpf
