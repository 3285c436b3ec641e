// The user's brightness, saturation and contrast as a colour-balance matrix
// for colour pixels and a factor with an offset for grey pixels; applied in
// integers. Pixels are blue, green, red.
#pragma once

#include <cstdint>

namespace Qvpf {

// 16.16 fixed point; rows give red, green, blue from red, green, blue.
struct ColorMatrix {
  int32_t m[3][3];
  int32_t offset[3];
};

struct GreyAdjust {
  int32_t factor;  // 16.16
  int32_t offset;  // 16.16
};

int32_t BuildColorMatrix(ColorMatrix* store, int32_t brightness, int32_t saturation, int32_t contrast);
int32_t BuildGreyAdjust(GreyAdjust* store, int32_t brightness, int32_t contrast);
// Without a matrix the pixels are copied.
void ApplyColorMatrix(const ColorMatrix* matrix, const uint8_t* in, uint8_t* out, uint32_t pixels);
uint8_t ApplyGreyAdjust(const GreyAdjust& adjust, uint8_t value);
void ApplyGreyAdjust(const GreyAdjust* adjust, const uint8_t* in, uint8_t* out, uint32_t count);

}  // namespace Qvpf
