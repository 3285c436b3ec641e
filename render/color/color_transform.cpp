#include "color_transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "windows.h"

namespace Qvpf {
namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

constexpr Mat3 kXyzToSrgb = {{{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}}};
constexpr Mat3 kWhiteRgbToXyz[3] = {
    {{{0.4333, 0.3961, 0.1349}, {0.2178, 0.7125, 0.0697}, {0.0147, 0.0911, 0.7236}}},  // 5000 K
    {{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}},  // 6500 K
    {{{0.3918, 0.3208, 0.2368}, {0.2074, 0.7177, 0.0749}, {0.0249, 0.1534, 1.2275}}},  // 9300 K
};
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

Mat3 Mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Mat3 Inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  if (det == 0) return r;
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

const uint8_t* SrgbOutputTable() {
  static const auto* table = [] {
    static uint8_t t[4096];
    for (int i = 0; i < 4096; ++i) {
      const double x = i / 4095.0;
      const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
      t[i] = uint8_t(std::lround(std::clamp(255.0 * e, 0.0, 255.0)));
    }
    return t;
  }();
  return table;
}

void GammaCurve(double gamma, uint16_t out[256]) {
  for (int i = 0; i < 256; ++i) out[i] = uint16_t(std::lround(65535.0 * std::pow(i / 255.0, gamma)));
}

// False, storing nothing, when an element does not fit 16.16 (colorants
// and white of a damaged profile can make any number, or none).
bool StoreFixed(const Mat3& m, int32_t out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(m[i][j]) < 32767.0)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = int32_t(m[i][j] * 65536.0);
  return true;
}

// J = S * A, A the von Kries adaptation of white W to D65 in the Bradford
// cone space, the one profiles are adapted with: an sRGB profile then maps
// to sRGB unchanged.
Mat3 AdaptToSrgb(const double w[3]) {
  constexpr Mat3 kCone = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  constexpr double kD65[3] = {0.9504, 1.0, 1.0889};
  Mat3 k{};
  for (int i = 0; i < 3; ++i) {
    const double cd = kCone[i][0] * kD65[0] + kCone[i][1] * kD65[1] + kCone[i][2] * kD65[2];
    const double cw = kCone[i][0] * w[0] + kCone[i][1] * w[1] + kCone[i][2] * w[2];
    k[i][i] = cw != 0 ? cd / cw : 1.0;
  }
  return Mul(kXyzToSrgb, Mul(Inverse(kCone), Mul(k, kCone)));
}

// Tetrahedral interpolation between the corners c[(r<<2)|(g<<1)|b] with
// fractions in 0..1 (any unit): the result in corner units times `one`.
template <class T>
int64_t Tetra(const T c[8], int64_t fr, int64_t fg, int64_t fb, int64_t one) {
  const int64_t c000 = c[0], c001 = c[1], c010 = c[2], c011 = c[3], c100 = c[4], c101 = c[5], c110 = c[6],
                c111 = c[7];
  if (fr >= fg && fg >= fb) return c000 * one + fr * (c100 - c000) + fg * (c110 - c100) + fb * (c111 - c110);
  if (fr >= fb && fb >= fg) return c000 * one + fr * (c100 - c000) + fb * (c101 - c100) + fg * (c111 - c101);
  if (fb >= fr && fr >= fg) return c000 * one + fb * (c001 - c000) + fr * (c101 - c001) + fg * (c111 - c101);
  if (fg >= fr && fr >= fb) return c000 * one + fg * (c010 - c000) + fr * (c110 - c010) + fb * (c111 - c110);
  if (fg >= fb && fb >= fr) return c000 * one + fg * (c010 - c000) + fb * (c011 - c010) + fr * (c111 - c011);
  return c000 * one + fb * (c001 - c000) + fg * (c011 - c001) + fr * (c111 - c011);
}

// ---- the profile file ----

// The table's loops index arrays whose bounds were checked when their tags
// were read (at most 255 grid points an axis): the undefined-behaviour
// checks of each index's pointer arithmetic never fire there, yet cost the
// sanitised builds most of a profile's read; nor do those of the 16-bit
// entries' alignment, all in arrays of uint16_t (the work buffer, the
// store's curves, the table), each of which the fuzzing build also traced as
// a comparison: a sixth of its profile target's time. The address sanitiser
// still checks every access.
#if defined(__clang__)
#define QV_NO_POINTER_CHECKS __attribute__((no_sanitize("pointer-overflow", "alignment")))
#else
#define QV_NO_POINTER_CHECKS
#endif

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
double S15(const uint8_t* p) { return int32_t(Be32(p)) / 65536.0; }
uint32_t Sig(const char* s) { return Be32(reinterpret_cast<const uint8_t*>(s)); }

struct Tag {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

enum TagSlot { kRXYZ, kGXYZ, kBXYZ, kWtpt, kRTRC, kGTRC, kBTRC, kA2B0, kSlots };

int SlotOf(uint32_t sig) {
  static const char* names[kSlots] = {"rXYZ", "gXYZ", "bXYZ", "wtpt", "rTRC", "gTRC", "bTRC", "A2B0"};
  for (int i = 0; i < kSlots; ++i)
    if (sig == Sig(names[i])) return i;
  return -1;
}

class ProfileReader {
 public:
  ~ProfileReader() {
    for (Tag& t : tags_) Free(t);
    if (table_) GlobalFree(table_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  int32_t Read(ColorTransform* store, const char* path) {
    file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return -2;
    DWORD high = 0;
    const DWORD low = GetFileSize(file_, &high);
    fileSize_ = high ? 0xFFFFFFFFull : low;
    int32_t r = ReadAll(store);
    HANDLE f = file_;
    file_ = INVALID_HANDLE_VALUE;
    const bool closed = CloseHandle(f) != FALSE;
    if (r == 0 && !closed) r = -4;
    return r;
  }

  // The finished lookup table, handed to the store.
  uint16_t* TakeTable() {
    uint16_t* t = table_;
    table_ = nullptr;
    return t;
  }

 private:
  static void Free(Tag& t) {
    if (t.data) GlobalFree(t.data);
    t = Tag{};
  }

  bool ReadExact(void* buffer, DWORD count) {
    DWORD got = 0;
    return ReadFile(file_, buffer, count, &got, nullptr) && got == count;
  }

  int32_t ReadAll(ColorTransform* store) {
    uint8_t header[132];
    if (fileSize_ < sizeof header || !ReadExact(header, sizeof header)) return -3;
    const uint32_t deviceClass = Be32(header + 12), space = Be32(header + 16), pcs = Be32(header + 20);
    const uint32_t signature = Be32(header + 36);
    if (signature != Sig("acsp") && signature != Sig("nicc")) return -5;
    if (space != Sig("RGB ")) return -6;
    if (pcs != Sig("XYZ ") && pcs != Sig("Lab ")) return -7;
    const bool scanner = deviceClass == Sig("scnr");
    if (!scanner && !(deviceClass == Sig("mntr") && pcs == Sig("XYZ "))) return -6;
    lab_ = pcs == Sig("Lab ");

    const uint32_t count = Be32(header + 128);
    if ((fileSize_ - 132) / 12 < count) return -3;  // the tag table does not fit the file
    auto* table = static_cast<uint8_t*>(GlobalAlloc(GPTR, size_t(count) * 12 + 1));
    if (!table) return -8;
    const bool tableRead = ReadExact(table, count * 12);
    int32_t r = tableRead ? 0 : -3;
    for (uint32_t i = 0; r == 0 && i < count; ++i) r = ReadTag(Be32(table + i * 12), Be32(table + i * 12 + 4),
                                                               Be32(table + i * 12 + 8));
    GlobalFree(table);
    if (r != 0) return r;
    return Build(store, scanner);
  }

  int32_t ReadTag(uint32_t sig, uint32_t offset, uint32_t size) {
    const int slot = SlotOf(sig);
    if (slot < 0) return 0;
    if (offset > fileSize_ || size > fileSize_ - offset) return -3;
    if (SetFilePointer(file_, LONG(offset), nullptr, FILE_BEGIN) != offset) return -3;
    auto* data = static_cast<uint8_t*>(GlobalAlloc(GPTR, size_t(size) + 1));
    if (!data) return -8;
    Tag t{data, size};
    if (!ReadExact(data, size)) {
      Free(t);
      return -3;
    }
    if (int32_t r = CheckLayout(slot, t); r != 0) {
      Free(t);
      return r;
    }
    Free(tags_[slot]);
    tags_[slot] = t;
    return 0;
  }

  // A tag must hold what its layout says it holds.
  static int32_t CheckLayout(int slot, Tag& t) {
    if (slot <= kWtpt) return t.size >= 20 ? 0 : -3;
    if (slot <= kBTRC) {
      if (t.size < 12) return -3;
      return (t.size - 12) / 2 >= Be32(t.data + 8) ? 0 : -3;
    }
    // A2B0: another type is ignored.
    if (t.size < 8) return -3;
    const uint32_t type = Be32(t.data);
    if (type == Sig("mft1")) {
      if (t.size < 48) return -3;
      const uint64_t g = t.data[10];
      if (g < 2) return -7;
      return t.size >= 48 + 768 + g * g * g * 3 + 768 ? 0 : -3;
    }
    if (type == Sig("mft2")) {
      if (t.size < 52) return -3;
      const uint64_t g = t.data[10], m = Be16(t.data + 48), p = Be16(t.data + 50);
      if (g < 2 || m < 2 || p < 2) return -7;
      return t.size >= 52 + 6 * m + g * g * g * 6 + 6 * p ? 0 : -3;
    }
    Free(t);  // not a table we read: as if absent
    return 0;
  }

  bool Has(int slot) const { return tags_[slot].data != nullptr; }

  void Xyz(int slot, double out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = S15(tags_[slot].data + 8 + 4 * i);
  }

  void Curve(int slot, uint16_t out[256]) const {
    const Tag& t = tags_[slot];
    const uint32_t n = Be32(t.data + 8);
    uint16_t* entries = n ? static_cast<uint16_t*>(GlobalAlloc(GPTR, size_t(n) * 2)) : nullptr;
    if (n && !entries) {
      CurveTo256(nullptr, 0, out);
      return;
    }
    for (uint32_t i = 0; i < n; ++i) entries[i] = Be16(t.data + 12 + 2 * i);
    CurveTo256(entries, n, out);
    if (entries) GlobalFree(entries);
  }

  int32_t Build(ColorTransform* store, bool scanner) {
    if (Has(kA2B0) && Has(kWtpt) && scanner) return BuildTable(store);
    for (int s : {kRXYZ, kGXYZ, kBXYZ, kRTRC, kGTRC, kBTRC, kWtpt})
      if (!Has(s)) return -7;
    return BuildMatrix(store);
  }

  int32_t BuildMatrix(ColorTransform* store) {
    Curve(kRTRC, store->curves[0]);
    Curve(kGTRC, store->curves[1]);
    Curve(kBTRC, store->curves[2]);
    double w[3], col[3][3];
    Xyz(kWtpt, w);
    Xyz(kRXYZ, col[0]);
    Xyz(kGXYZ, col[1]);
    Xyz(kBXYZ, col[2]);
    Mat3 m{};
    for (int i = 0; i < 3; ++i) {
      const double sum = col[0][i] + col[1][i] + col[2][i];
      for (int c = 0; c < 3; ++c) m[i][c] = col[c][i] * (sum != 0 ? w[i] / sum : 1.0);
    }
    if (!StoreFixed(Mul(AdaptToSrgb(w), m), store->matrix)) return -7;
    store->mode = kTransformMatrix;
    return 0;
  }

  int32_t BuildTable(ColorTransform* store) {
    const uint8_t* d = tags_[kA2B0].data;
    const bool wide = Be32(d) == Sig("mft2");
    const uint32_t g = d[10];
    const uint32_t m = wide ? Be16(d + 48) : 256, p = wide ? Be16(d + 50) : 256;
    const uint8_t* in = d + (wide ? 52 : 48);
    const uint8_t* grid = in + 3 * m * (wide ? 2 : 1);
    const uint8_t* outTables = grid + size_t(g) * g * g * 3 * (wide ? 2 : 1);
    auto value = [wide](const uint8_t* base, size_t i) -> uint16_t {
      return wide ? Be16(base + 2 * i) : uint16_t(base[i] * 256);
    };

    // `raw` holds one curve at a time, the input's or the output's: room for
    // the longer of the two, whichever it is.
    const size_t rawCount = std::max(m, p);
    auto* work = static_cast<uint16_t*>(GlobalAlloc(GPTR, sizeof(uint16_t) * (3 * size_t(m) + 3 * 4096 + rawCount)));
    table_ = static_cast<uint16_t*>(GlobalAlloc(GPTR, sizeof(uint16_t) * kGridPoints * kGridPoints * kGridPoints * 3));
    if (!work || !table_) {
      if (work) GlobalFree(work);
      return -8;
    }
    uint16_t* out4096 = work + 3 * m;
    uint16_t* raw = out4096 + 3 * 4096;
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < m; ++i) raw[i] = value(in, c * size_t(m) + i);
      Resample(raw, m, store->curves[c], 256);
    }
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < p; ++i) raw[i] = value(outTables, c * size_t(p) + i);
      Resample(raw, p, out4096 + c * 4096, 4096);
    }
    double w[3];
    Xyz(kWtpt, w);
    const Mat3 j = AdaptToSrgb(w);
    // Where each of the 17 cells of an axis falls in the profile's grid:
    // the points below and above, their offsets, and the fraction between.
    struct Axis {
      size_t below, above;
      double f;
    };
    Axis axes[3][kGridPoints];
    const size_t strides[3] = {size_t(g) * g * 3, size_t(g) * 3, 3};
    for (int i = 0; i < kGridPoints; ++i) {
      const double pos = i / 16.0 * (g - 1);
      const uint32_t base = std::min<uint32_t>(uint32_t(pos), g - 1);
      const uint32_t next = std::min<uint32_t>(base + 1, g - 1);
      for (int a = 0; a < 3; ++a) axes[a][i] = {base * strides[a], next * strides[a], pos - base};
    }
    if (wide)
      FillCells<true>(grid, axes, out4096, w, j);
    else
      FillCells<false>(grid, axes, out4096, w, j);
    GlobalFree(work);
    store->mode = kTransformTable;
    return 0;
  }

  // One cell a table point: the grid interpolated in the tetrahedron the
  // point's fractions pick, through the output curves, into XYZ, adapted to
  // sRGB. The corners and the tetrahedron are found once for the three
  // channels.
  template <bool kWide, class Axis>
  QV_NO_POINTER_CHECKS void FillCells(const uint8_t* grid, const Axis (&axes)[3][kGridPoints],
                                      const uint16_t* out4096, const double w[3], const Mat3& j) {
    auto at = [grid](size_t i) QV_NO_POINTER_CHECKS -> double {
      return kWide ? Be16(grid + 2 * i) : uint16_t(grid[i] * 256);
    };
    double m[3][3];
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[c][k] = j[c][k];
    for (int r = 0; r < kGridPoints; ++r)
      for (int gg = 0; gg < kGridPoints; ++gg)
        for (int b = 0; b < kGridPoints; ++b) {
          const Axis& ar = axes[0][r];
          const Axis& ag = axes[1][gg];
          const Axis& ab = axes[2][b];
          const double fr = ar.f, fg = ag.f, fb = ab.f;
          // The walk goes from the corner below on every axis through two
          // corners to the one above on every axis, one axis up a step.
          const size_t r0 = ar.below, r1 = ar.above, g0 = ag.below, g1 = ag.above, b0 = ab.below, b1 = ab.above;
          const size_t o0 = r0 + g0 + b0, o7 = r1 + g1 + b1;
          size_t op, oq;
          double f1, f2, f3;
          if (fr >= fg && fg >= fb) {
            op = r1 + g0 + b0, oq = r1 + g1 + b0, f1 = fr, f2 = fg, f3 = fb;
          } else if (fr >= fb && fb >= fg) {
            op = r1 + g0 + b0, oq = r1 + g0 + b1, f1 = fr, f2 = fb, f3 = fg;
          } else if (fb >= fr && fr >= fg) {
            op = r0 + g0 + b1, oq = r1 + g0 + b1, f1 = fb, f2 = fr, f3 = fg;
          } else if (fg >= fr && fr >= fb) {
            op = r0 + g1 + b0, oq = r1 + g1 + b0, f1 = fg, f2 = fr, f3 = fb;
          } else if (fg >= fb && fb >= fr) {
            op = r0 + g1 + b0, oq = r0 + g1 + b1, f1 = fg, f2 = fb, f3 = fr;
          } else {
            op = r0 + g0 + b1, oq = r0 + g1 + b1, f1 = fb, f2 = fg, f3 = fr;
          }
          // The channels written out: in the instrumented builds a loop's
          // compare was a call of its own, two a channel.
          const double e[3] = {OutputAt(out4096, at, 0, f1, f2, f3, o0, op, oq, o7),
                               OutputAt(out4096 + 4096, at, 1, f1, f2, f3, o0, op, oq, o7),
                               OutputAt(out4096 + 2 * 4096, at, 2, f1, f2, f3, o0, op, oq, o7)};
          double xyz[3];
          if (lab_) {
            LabToXyz(e[0] / 652.8, e[1] / 256 - 128, e[2] / 256 - 128, xyz);
          } else {
            xyz[0] = e[0] / 32768.0;
            xyz[1] = e[1] / 32768.0;
            xyz[2] = e[2] / 32768.0;
          }
          xyz[0] *= w[0] / kD50[0];
          xyz[1] *= w[1];
          xyz[2] *= w[2] / kD50[2];
          uint16_t* cell = table_ + (r * 289 + gg * 17 + b) * 3;
          cell[0] = ToCell((m[0][0] * xyz[0] + m[0][1] * xyz[1] + m[0][2] * xyz[2]) * 65535.0);
          cell[1] = ToCell((m[1][0] * xyz[0] + m[1][1] * xyz[1] + m[1][2] * xyz[2]) * 65535.0);
          cell[2] = ToCell((m[2][0] * xyz[0] + m[2][1] * xyz[1] + m[2][2] * xyz[2]) * 65535.0);
        }
  }

  // Channel `c` of the grid walked through the tetrahedron, then through its
  // output curve (4096 entries). The walk's weights are those of the corners'
  // convex combination, so the value lies within the corners' range (up to
  // rounding): a sixteenth of it rounded half up is what a clamped lround
  // gave, without the calls.
  template <class At>
  [[gnu::always_inline]] QV_NO_POINTER_CHECKS static double OutputAt(const uint16_t* curve, const At& at, int c,
                                                                     double f1, double f2, double f3, size_t o0,
                                                                     size_t op, size_t oq, size_t o7) {
    const double c0 = at(o0 + c), cp = at(op + c), cq = at(oq + c), c7 = at(o7 + c);
    const double v = c0 + f1 * (cp - c0) + f2 * (cq - cp) + f3 * (c7 - cq);
    return curve[v < 0.5 ? 0 : v >= 65535.0 ? 4095 : uint32_t(v + 0.5) >> 4];
  }

  // std::clamp to 0..65535, as a 16-bit cell.
  [[gnu::always_inline]] static uint16_t ToCell(double v) {
    return uint16_t(v < 0.0 ? 0.0 : 65535.0 < v ? 65535.0 : v);
  }

  static void LabToXyz(double l, double a, double b, double out[3]) {
    const double fy = (l + 16) / 116;
    const double y = l >= 8 ? fy * fy * fy : l / 903.29;
    const double gy = l >= 8 ? fy : 7.787 * (l / 903.29) + 16.0 / 116;
    const double fx = a / 500 + gy, fz = gy - b / 200;
    auto inv = [](double f) { return f > 0.206893 ? f * f * f : (f - 16.0 / 116) / 7.787; };
    out[0] = inv(fx) * kD50[0];
    out[1] = y * kD50[1];
    out[2] = inv(fz) * kD50[2];
  }


 public:
  // Linear interpolation of n >= 2 entries onto `outCount` (entry 0 first,
  // last entry last).
  QV_NO_POINTER_CHECKS static void Resample(const uint16_t* in, uint32_t n, uint16_t* out, uint32_t outCount) {
    // Before the last output, the position falls short of the last entry by
    // at least (n - 1) / (outCount - 1), far more than the division's
    // rounding: the entry below it and the one above both exist. The value
    // lies between two entries, so rounding half up is lround's.
    for (uint32_t i = 0; i + 1 < outCount; ++i) {
      const double pos = double(i) * (n - 1) / (outCount - 1);
      const uint32_t k = uint32_t(pos);
      const double f = pos - k;
      const double v = in[k] + (double(in[k + 1]) - in[k]) * f;
      out[i] = uint16_t(v < 0.5 ? 0 : uint32_t(v + 0.5));
    }
    out[outCount - 1] = in[n - 1];
  }


 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t fileSize_ = 0;
  bool lab_ = false;
  Tag tags_[kSlots];
  uint16_t* table_ = nullptr;
};

bool RefusedPath(const char* path) {
  if (!path || !*path) return true;
  static const char kPipe[] = "\\\\.\\pipe\\";
  for (size_t i = 0; i < sizeof kPipe - 1; ++i) {
    const char c = path[i];
    if (!c) return false;
    const char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    if (lower != kPipe[i]) return false;
  }
  return true;
}

}  // namespace

void CurveTo256(const uint16_t* entries, uint32_t count, uint16_t out[256]) {
  if (count == 0 || !entries) {
    for (int i = 0; i < 256; ++i) out[i] = uint16_t(i * 257);
    return;
  }
  if (count == 1) {
    const double gamma = entries[0] / 256.0;
    for (int i = 0; i < 256; ++i)
      out[i] = uint16_t(std::floor(std::clamp(std::pow(i / 255.0, gamma), 0.0, 1.0) * 65535.0));
    return;
  }
  if (count == 256) {
    std::memcpy(out, entries, 512);
    return;
  }
  ProfileReader::Resample(entries, count, out, 256);
}

int32_t ReadIccProfile(ColorTransform* store, const char* path) {
  if (!store || RefusedPath(path)) return -1;
  if (store->table) GlobalFree(store->table);
  store->table = nullptr;
  store->mode = kTransformUnusable;
  store->keepWhite = 0;
  ProfileReader reader;
  const int32_t r = reader.Read(store, path);
  if (r != 0) {
    store->mode = kTransformUnusable;
    return r;
  }
  if (store->mode == kTransformTable) store->table = reader.TakeTable();
  return 0;
}

int32_t BuildTemperatureGammaTransform(ColorTransform* store, int32_t kelvin, int32_t gammaTenths) {
  if (!store) return -1;
  const int white = kelvin == 5000 ? 0 : kelvin == 6500 ? 1 : kelvin == 9300 ? 2 : -1;
  const int gamma = gammaTenths == 10 ? 0 : gammaTenths == 14 ? 1 : gammaTenths == 18 ? 2 : gammaTenths == 22 ? 3
                  : gammaTenths == 26 ? 4 : -1;
  store->keepWhite = 0;
  if (white < 0 || gamma < 0) {
    store->mode = kTransformUnusable;
    return -1;
  }
  for (auto& curve : store->curves) GammaCurve(gammaTenths / 10.0, curve);
  StoreFixed(Mul(kXyzToSrgb, kWhiteRgbToXyz[white]), store->matrix);
  store->mode = kTransformMatrix;
  if (white != 1) {
    store->keepWhite = 1;
    for (int k = 0; k < 8; ++k) {
      const int64_t v[3] = {(k & 4) ? 0xFFFF : 0xEFFF, (k & 2) ? 0xFFFF : 0xEFFF, (k & 1) ? 0xFFFF : 0xEFFF};
      for (int c = 0; c < 3; ++c)
        store->corners[k][c] =
            k == 7 ? 0xFFFF
                   : int32_t(((store->matrix[c][0] >> 2) * v[0] + (store->matrix[c][1] >> 2) * v[1] +
                              (store->matrix[c][2] >> 2) * v[2]) >> 14);
    }
  }
  return 0;
}

void ApplyColorTransform(const ColorTransform* t, const uint8_t* in, uint8_t* out, uint32_t pixels) {
  if (!t || t->mode == kTransformUnusable || (t->mode == kTransformTable && !t->table)) {
    if (in != out) std::memmove(out, in, size_t(pixels) * 3);
    return;
  }
  const uint8_t* srgb = SrgbOutputTable();
  for (uint32_t i = 0; i < pixels; ++i, in += 3, out += 3) {
    const int64_t rgb[3] = {t->curves[0][in[2]], t->curves[1][in[1]], t->curves[2][in[0]]};
    int64_t v[3];
    if (t->mode == kTransformTable) {
      const int64_t cr = rgb[0] >> 12, cg = rgb[1] >> 12, cb = rgb[2] >> 12;
      for (int c = 0; c < 3; ++c) {
        uint16_t corner[8];
        for (int k = 0; k < 8; ++k)
          corner[k] = t->table[((cr + ((k >> 2) & 1)) * 289 + (cg + ((k >> 1) & 1)) * 17 + cb + (k & 1)) * 3 + c];
        v[c] = Tetra(corner, rgb[0] & 0xFFF, rgb[1] & 0xFFF, rgb[2] & 0xFFF, 4096) >> 16;
      }
    } else if (t->keepWhite && rgb[0] > 0xEFFF && rgb[1] > 0xEFFF && rgb[2] > 0xEFFF) {
      for (int c = 0; c < 3; ++c) {
        int32_t corner[8];
        for (int k = 0; k < 8; ++k) corner[k] = t->corners[k][c];
        v[c] = Tetra(corner, rgb[0] & 0xFFF, rgb[1] & 0xFFF, rgb[2] & 0xFFF, 4096) >> 16;
      }
    } else {
      for (int c = 0; c < 3; ++c)
        v[c] = ((t->matrix[c][0] >> 2) * rgb[0] + (t->matrix[c][1] >> 2) * rgb[1] + (t->matrix[c][2] >> 2) * rgb[2]) >> 18;
    }
    out[2] = srgb[std::clamp<int64_t>(v[0], 0, 4095)];
    out[1] = srgb[std::clamp<int64_t>(v[1], 0, 4095)];
    out[0] = srgb[std::clamp<int64_t>(v[2], 0, 4095)];
  }
}

int32_t FreeColorTransform(ColorTransform* transform) {
  if (!transform) return -1;
  if (transform->table) GlobalFree(transform->table);
  transform->table = nullptr;
  transform->mode = kTransformUnusable;
  transform->keepWhite = 0;
  return 0;
}

}  // namespace Qvpf
