/*
 * Turns brightness, saturation and contrast into fixed-point factors and applies them to pixels in
 * integers. The two Build functions clamp each setting to -100..100 and fill a store, which the
 * Apply functions then only read. Colour and grey use the same contrast factor and offset, so a
 * grey pixel comes out alike, within rounding, on either path.
 */
#include "color_balance.h"

#include <algorithm>
#include <cstring>

namespace Qvpf {
namespace {

int32_t Fixed(double v) { return int32_t(v * 65536.0); }  // truncated toward 0

int32_t Clamp100(int32_t v) { return std::clamp(v, -100, 100); }

uint8_t Clamp255(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

int32_t BuildColorMatrix(ColorMatrix* store, int32_t brightness, int32_t saturation, int32_t contrast) {
  if (!store) return -1;
  const double a = Clamp100(brightness), b = Clamp100(saturation), c = Clamp100(contrast);
  // Contrast 100 gives k = 1.3 and an offset of -76.5, so white stays at 255 while darker values
  // sink. Saturation runs from 0.5 to 2.
  const double k = 1 + 0.003 * c;
  const double s = b >= 0 ? 1 + 0.01 * b : 1 + 0.005 * b;
  const double m = 0.5 * a + 255 * (1 - k);
  const double w[3] = {0.3, 0.59, 0.11};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      store->m[row][col] = Fixed(row == col ? w[col] * k + (1 - w[col]) * s : w[col] * (k - s));
  for (int& o : store->offset) o = Fixed(m);
  return 0;
}

int32_t BuildGreyAdjust(GreyAdjust* store, int32_t brightness, int32_t contrast) {
  if (!store) return -1;
  const double k = 1 + 0.003 * Clamp100(contrast);
  store->factor = Fixed(k);
  store->offset = Fixed(0.5 * Clamp100(brightness) + 255 * (1 - k));
  return 0;
}

void ApplyColorMatrix(const ColorMatrix* matrix, const uint8_t* in, uint8_t* out, uint32_t pixels) {
  if (!matrix) {
    if (in != out) std::memmove(out, in, size_t(pixels) * 3);
    return;
  }
  for (uint32_t i = 0; i < pixels; ++i, in += 3, out += 3) {
    // Scaling by 257 rather than 256 makes up for truncated factors: a factor of 65535 instead of
    // 65536 still maps 1 to 1.
    const int64_t rgb[3] = {int64_t(in[2]) * 257, int64_t(in[1]) * 257, int64_t(in[0]) * 257};
    uint8_t result[3];
    for (int row = 0; row < 3; ++row) {
      const int64_t sum = (matrix->m[row][0] >> 2) * rgb[0] + (matrix->m[row][1] >> 2) * rgb[1] +
                          (matrix->m[row][2] >> 2) * rgb[2];
      result[row] = Clamp255((sum >> 22) + (matrix->offset[row] >> 16));
    }
    // Written only after all three rows are summed, so in and out may be the same buffer.
    out[0] = result[2];
    out[1] = result[1];
    out[2] = result[0];
  }
}

uint8_t ApplyGreyAdjust(const GreyAdjust& adjust, uint8_t value) {
  return Clamp255((adjust.offset >> 16) + ((int64_t(value) * 257 * (adjust.factor >> 2)) >> 22));
}

void ApplyGreyAdjust(const GreyAdjust* adjust, const uint8_t* in, uint8_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = adjust ? ApplyGreyAdjust(*adjust, in[i]) : in[i];
}

}  // namespace Qvpf
