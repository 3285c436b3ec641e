/*
 * Turns a BMP file into a block of 24-bit bottom-up rows behind a 44-byte header and changes those
 * rows on request. Load first checks the file's own header for size, palette and density, then
 * lets GDI read the image and convert it through a device context. ApplyDensity and ToGrey rewrite
 * the rows in place, while Shrink builds a new block. They depend on loaded_, which is set once
 * the rows exist, and on width_ and height_ matching the block.
 */
#include "Bitmap.h"

#include <cstdint>
#include <cstring>

namespace Qvpf {

namespace {

// Reads little-endian bytes one by one, so alignment does not matter; the top byte is made
// unsigned before the shift to keep it out of a sign bit.
uint32_t U32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct File {
  HANDLE h;
  explicit File(const std::u16string& path)
      : h(CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~File() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // A short read counts as a failure, so a truncated file is caught here.
  bool Read(void* buffer, DWORD size) {
    DWORD read = 0;
    return ReadFile(h, buffer, size, &read, nullptr) && read == size;
  }
};

}  // namespace

CBitmap::CBitmap(std::u16string path) : path_(std::move(path)) {}

CBitmap::~CBitmap() {
  if (bitmap_) DeleteObject(bitmap_);
}

bool CBitmap::ReadFileHeader() {
  File file(path_);
  if (file.h == INVALID_HANDLE_VALUE) return false;
  BYTE header[14];
  if (!file.Read(header, 14) || header[0] != 'B' || header[1] != 'M') return false;
  BYTE info[40];
  if (!file.Read(info, 40)) return false;
  const uint32_t size = U32(info);
  const int32_t width = static_cast<int32_t>(U32(info + 4)), stored = static_cast<int32_t>(U32(info + 8));
  // A top-down file (negative height) loads the right way up like any
  // other; the rows taken from it are bottom-up.
  if (stored == INT32_MIN) return false;
  const int32_t height = stored < 0 ? -stored : stored;
  const uint16_t bits = U16(info + 14);
  const int32_t ppmX = static_cast<int32_t>(U32(info + 24)), ppmY = static_cast<int32_t>(U32(info + 28));
  const uint32_t used = U32(info + 32);
  // Sizes from the file are refused when no image of them could be held.
  if (width <= 0 || height <= 0) return false;
  // Dividing the limit avoids an overflow in stride times height. With width 10000 the stride is
  // 30000, so 8947 rows pass and 8948 are refused.
  if (Stride(width) > kMaxImageBytes / static_cast<size_t>(height)) return false;
  // The longer headers must be read to their end, 68 or 84 more bytes, so that the palette read
  // starts at the right place.
  if (size == 108 || size == 124) {
    BYTE rest[124 - 40];
    if (!file.Read(rest, size - 40)) return false;
  }
  if (bits == 0) return false;
  palette_.clear();
  if (bits == 1 || bits == 4 || bits == 8) {
    const uint32_t max = 1u << bits;
    if (used > max) return false;
    // A count of zero means a full palette, for example 16 entries at 4 bits; the check above
    // bounds the allocation.
    const uint32_t count = used ? used : max;
    palette_.resize(count);
    if (!file.Read(palette_.data(), count * sizeof(RGBQUAD))) {
      palette_.clear();
      return false;
    }
  }
  width_ = width;
  height_ = height;
  // A file that gives no density gets 3780 pixels per metre, about 96 per inch.
  ppmX_ = ppmX ? ppmX : 3780;
  ppmY_ = ppmY ? ppmY : 3780;
  return true;
}

// Fills image_ from bitmap_ through dc. It needs the dimensions and palette from ReadFileHeader,
// and on failure leaves no rows behind.
bool CBitmap::GetDIB24(HDC dc) {
  HPALETTE created = nullptr, old = nullptr;
  if (!palette_.empty()) {
    std::vector<BYTE> block(sizeof(LOGPALETTE) + palette_.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(palette_.size());
    for (size_t i = 0; i < palette_.size(); ++i)
      lp->palPalEntry[i] = {palette_[i].rgbRed, palette_[i].rgbGreen, palette_[i].rgbBlue, 0};
    created = CreatePalette(lp);
    if (created) {
      old = SelectPalette(dc, created, FALSE);
      RealizePalette(dc);
    }
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width_;
  header.biHeight = height_;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  BITMAPINFO query{};
  query.bmiHeader = header;
  size_t size = 0;
  // With no buffer the call just reports the image size; if it gives none, the size is worked out
  // from the stride.
  if (GetDIBits(dc, bitmap_, 0, static_cast<UINT>(height_), nullptr, &query, DIB_RGB_COLORS))
    size = query.bmiHeader.biSizeImage;
  if (size == 0) size = Stride(width_) * static_cast<size_t>(height_);
  bool ok = size <= kMaxImageBytes;
  if (ok) {
    header.biSizeImage = static_cast<DWORD>(size);
    // The 44 bytes hold the 40-byte header and one colour entry, so the front of the block can be
    // passed as a BITMAPINFO.
    image_.assign(size + kHeader, 0);
    std::memcpy(image_.data(), &header, sizeof(header));
    ok = GetDIBits(dc, bitmap_, 0, static_cast<UINT>(height_), image_.data() + kHeader,
                   reinterpret_cast<BITMAPINFO*>(image_.data()), DIB_RGB_COLORS) == height_;
    // The call may rewrite the header; the block keeps the one made here.
    std::memcpy(image_.data(), &header, sizeof(header));
    if (!ok) image_.clear();
  }
  if (created) {
    // The old palette goes back first, because a palette still selected in the context must not be
    // deleted.
    SelectPalette(dc, old, FALSE);
    DeleteObject(created);
  }
  return ok;
}

bool CBitmap::Load() {
  if (!ReadFileHeader()) return false;
  bitmap_ = static_cast<HBITMAP>(LoadImageW(nullptr, reinterpret_cast<LPCWSTR>(path_.c_str()), IMAGE_BITMAP, 0, 0,
                                            LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bitmap_) return false;
  CDC* current = CGSToken::Instance().current;
  HDC dc = current ? current->GetHDC() : nullptr;
  bool own = false;
  // Without a current context the screen's is borrowed, and only that one is released below.
  if (!dc) {
    dc = GetDC(nullptr);
    own = true;
  }
  if (dc && GetDIB24(dc)) loaded_ = 1;
  if (own && dc) ReleaseDC(nullptr, dc);
  return true;
}

// Blends each byte towards white: density 100 changes nothing and 0 gives 255. At density 30 a
// byte of 55 becomes 55 + 200 * 70 / 100 = 195. Callers must keep density within 0 to 100, and
// repeated calls add up.
bool CBitmap::ApplyDensity(int density) {
  if (!loaded_) return false;
  const size_t stride = Stride(width_), rowBytes = 3 * static_cast<size_t>(width_);
  for (int r = 0; r < height_; ++r) {
    BYTE* row = GetRows() + r * stride;
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<BYTE>(row[i] + (255 - row[i]) * (100 - density) / 100);
  }
  return true;
}

bool CBitmap::ToGrey() {
  if (!loaded_) return false;
  const size_t stride = Stride(width_);
  for (int r = 0; r < height_; ++r) {
    // Starts from the stride again for each row, so padding is skipped: at width 5 a row has 15
    // colour bytes and one of padding.
    BYTE* p = GetRows() + r * stride;
    for (int c = 0; c < width_; ++c, p += 3) {
      BYTE grey = static_cast<BYTE>(0.3 * p[0] + 0.6 * p[1] + 0.1 * p[2]);
      p[0] = p[1] = p[2] = grey;
    }
  }
  return true;
}

// Scales by picking the nearest source pixel, without averaging. A factor outside 0 to 1 counts as
// 1, and an object without rows is left alone and reported as success.
bool CBitmap::Shrink(double g) {
  if (!loaded_) return true;
  if (g > 1 || g <= 0) g = 1;
  int h2 = static_cast<int>(height_ * g + 0.5), w2 = static_cast<int>(width_ * g + 0.5);
  if (h2 < 1) h2 = 1;
  if (w2 < 1) w2 = 1;
  const size_t stride2 = Stride(w2), stride = Stride(width_);
  std::vector<BYTE> block(static_cast<size_t>(h2) * stride2 + kHeader, 0);
  std::memcpy(block.data(), image_.data(), kHeader);
  for (int i = 0; i < h2; ++i) {
    // At factor 0.5, ten rows become five, taken from source rows 0, 2, 4, 6 and 8.
    int si = static_cast<int>(i / g + 0.5);
    if (si >= height_) break;
    for (int j = 0; j < w2; ++j) {
      int sj = static_cast<int>(j / g + 0.5);
      if (sj >= width_) break;
      std::memcpy(block.data() + kHeader + i * stride2 + 3 * j, GetRows() + si * stride + 3 * sj, 3);
    }
  }
  // Block, dimensions and header change together, since row addresses are computed from width_;
  // the header pointer is taken after the move so that it points into the new block.
  image_ = std::move(block);
  width_ = w2;
  height_ = h2;
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(image_.data());
  header->biWidth = w2;
  header->biHeight = h2;
  header->biSizeImage = static_cast<DWORD>(h2 * stride2);
  return true;
}

}  // namespace Qvpf
