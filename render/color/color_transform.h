// RGB-to-sRGB colour transforms: from an RGB input profile (monitor class
// with matrix and curves, input class with an 8- or 16-bit lookup table), or
// from a monitor white point and gamma. Applied with integer arithmetic and
// fixed tables. Pixels are blue, green, red.
#pragma once

#include <cstdint>

namespace Qvpf {

constexpr int kGridPoints = 17;

enum TransformMode : int32_t { kTransformUnusable = -1, kTransformMatrix = 0, kTransformTable = 1 };

struct ColorTransform {
  uint16_t curves[3][256];  // red, green, blue: byte -> linear 0..65535
  int32_t matrix[3][3];     // 16.16, linear device RGB -> linear sRGB
  uint16_t* table;          // 17^3 x (r, g, b) linear sRGB, index r*289 + g*17 + b; table mode only
  int32_t mode;
  int32_t keepWhite;        // matrix mode: the top cell interpolates between the corners
  int32_t corners[8][3];    // corner (bit 2 red, bit 1 green, bit 0 blue) of [0xEFFF, 0xFFFF]^3
};

// 0, or -1 (no store or path, an empty path, a named pipe), -2 cannot open,
// -3 short read or seek, -4 cannot close, -5 bad signature, -6 not RGB or
// class and connection space do not fit, -7 connection space or tags
// unusable, -8 no memory. `path` is in the ANSI code page.
int32_t ReadIccProfile(ColorTransform* store, const char* path);
// 0, or -1 (mode -1) for an unknown white (5000, 6500, 9300 K) or gamma (10,
// 14, 18, 22, 26 tenths), or without a store.
int32_t BuildTemperatureGammaTransform(ColorTransform* store, int32_t kelvin, int32_t gammaTenths);
// Without a transform, or unusable, the pixels are copied.
void ApplyColorTransform(const ColorTransform* transform, const uint8_t* in, uint8_t* out, uint32_t pixels);
int32_t FreeColorTransform(ColorTransform* transform);

// Resamples a profile curve of `count` 16-bit entries to 256 (0: identity,
// 1: a gamma in 8.8).
void CurveTo256(const uint16_t* entries, uint32_t count, uint16_t out[256]);

}  // namespace Qvpf
