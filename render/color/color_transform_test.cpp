/*
 * Tests the RGB-to-sRGB transforms against fixed pixel values, error codes, recorded digests and
 * LittleCMS results. Most tests build a profile in memory, write it to the machine's C:\icc
 * folder, read it into the fixture's one transform and inspect that or push pixels through it. The
 * transform is reused within a test, so a later read also shows what becomes of an earlier result.
 * Reference tests save a profile first, then give the same file to the reader and to LittleCMS.
 */
#include "color_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "icc_writer.h"
#include "stand/files.h"
#include "stand/memfault.h"
#include "stand/testing.h"
#include "windows.h"

namespace Qvpf {
namespace {

using Testing::IccFile;
using Testing::IccTag;

// Takes red, green, blue but returns the bytes in pixel order, blue first, so expectations can be
// written in the usual order.
std::vector<uint8_t> Bgr(int r, int g, int b) { return {uint8_t(b), uint8_t(g), uint8_t(r)}; }

// Pixels are counted as size / 3, so px must hold whole pixels.
std::vector<uint8_t> Apply(const ColorTransform& t, std::vector<uint8_t> px) {
  std::vector<uint8_t> out(px.size());
  ApplyColorTransform(&t, px.data(), out.data(), uint32_t(px.size() / 3));
  return out;
}

class IccTest : public Stand::MachineTest {
 protected:
  // The transform is released while the machine is still up, before the base class takes it down.
  void TearDown() override {
    FreeColorTransform(&t);
    Stand::MachineTest::TearDown();
  }
  // Writes the file as C:\icc\<name> and answers its Windows path.
  std::string Place(const std::string& name, const std::string& bytes) {
    Stand::WriteFile(Host(name), bytes);
    return "C:\\icc\\" + name;
  }
  // Must name the same file as the Windows path that Place returns: drive_c/icc here is C:\icc
  // there.
  std::string Host(const std::string& name) const { return Machine() + "/drive_c/icc/" + name; }
  // With the default name each call overwrites p.icc. The temporary path string lives until
  // ReadIccProfile returns.
  int32_t Read(const IccFile& f, const std::string& name = "p.icc") { return ReadIccProfile(&t, Place(name, f.Build()).c_str()); }

  // Zeroed at the start, so TearDown can pass it on with a null table even if a test never filled
  // it.
  ColorTransform t{};
};

TEST_F(IccTest, TemperatureAndGammaKeepWhiteAndBlack) {
  ASSERT_EQ(BuildTemperatureGammaTransform(&t, 6500, 22), 0);
  EXPECT_EQ(t.keepWhite, 0);
  EXPECT_EQ(Apply(t, Bgr(255, 255, 255)), Bgr(255, 255, 255));
  EXPECT_EQ(Apply(t, Bgr(0, 0, 0)), Bgr(0, 0, 0));
  // Gamma 2.2 and the sRGB curve differ slightly: (128/255)^2.2 is about 0.2195, which sRGB
  // encodes as 0.5059, or 129 of 255.
  EXPECT_EQ(Apply(t, Bgr(128, 128, 128)), Bgr(129, 129, 129));

  ASSERT_EQ(BuildTemperatureGammaTransform(&t, 5000, 22), 0);
  EXPECT_EQ(t.keepWhite, 1);
  EXPECT_EQ(Apply(t, Bgr(255, 255, 255)), Bgr(255, 255, 255));
  // A shallow copy that shares the table pointer, so it is not freed. With keepWhite off it shows
  // the bare matrix result: white falls to green 252 and blue 221, which the corner interpolation
  // otherwise prevents.
  ColorTransform matrixOnly = t;
  matrixOnly.keepWhite = 0;
  EXPECT_EQ(Apply(matrixOnly, Bgr(255, 255, 255)), Bgr(255, 252, 221));

  EXPECT_EQ(BuildTemperatureGammaTransform(&t, 7000, 22), -1);
  EXPECT_EQ(t.mode, kTransformUnusable);
  EXPECT_EQ(Apply(t, Bgr(1, 2, 3)), Bgr(1, 2, 3));  // unusable copies
  EXPECT_EQ(BuildTemperatureGammaTransform(&t, 9300, 20), -1);
  EXPECT_EQ(BuildTemperatureGammaTransform(nullptr, 9300, 22), -1);
}

TEST_F(IccTest, CurvesToTwoHundredFiftySix) {
  uint16_t out[256];
  CurveTo256(nullptr, 0, out);
  // Byte to 16 bits is a factor of 257, because 255 * 257 = 65535.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], i * 257);
  // 1.0 in 8.8, so the single-entry case must give the identity too.
  const uint16_t one = 0x0100;
  CurveTo256(&one, 1, out);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], i * 257);
  std::vector<uint16_t> full(256);
  // A falling curve with 256 entries must come back entry for entry, without being sorted or
  // forced to rise.
  for (int i = 0; i < 256; ++i) full[i] = uint16_t(65535 - i * 3);
  CurveTo256(full.data(), 256, out);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], full[i]);
  const uint16_t three[3] = {0, 1000, 65535};
  CurveTo256(three, 3, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[255], 65535);
  EXPECT_EQ(out[51], 400);   // 51 * 2 / 255 = 0.4 of the way to 1000
  // 204 * 2 / 255 = 1.6, so the value lies 0.6 of the way from 1000 to 65535: 1000 + 38721 =
  // 39721.
  EXPECT_EQ(out[204], std::lround(1000 + 0.6 * 64535));
}

TEST_F(IccTest, ReadErrorsAsOneTable) {
  IccFile good = Testing::MatrixProfile();
  struct Case {
    const char* what;
    IccFile file;
    int32_t code;
  };
  std::vector<Case> cases;
  // Each case changes its own copy of the good profile, so faults do not add up from one case to
  // the next.
  auto with = [&](const char* what, int32_t code, auto change) {
    IccFile f = good;
    change(f);
    cases.push_back({what, f, code});
  };
  with("nicc signature", 0, [](IccFile& f) { f.signature = "nicc"; });
  with("bad signature", -5, [](IccFile& f) { f.signature = "abcd"; });
  with("gray space", -6, [](IccFile& f) { f.colorSpace = "GRAY"; });
  with("monitor over Lab", -6, [](IccFile& f) { f.pcs = "Lab "; });
  with("printer class", -6, [](IccFile& f) { f.deviceClass = "prtr"; });
  with("other connection space", -7, [](IccFile& f) { f.pcs = "Luv "; });
  // The changes by index rely on the tag order of MatrixProfile: 2 is the blue primary, 3 the
  // white, 4 a curve.
  with("no white", -7, [](IccFile& f) { f.tags.erase(f.tags.begin() + 3); });
  // A white that one cone hardly sees makes the adaptation, and with it the
  // matrix, larger than 16.16 holds.
  with("matrix beyond 16.16", -7, [](IccFile& f) { f.tags[3].bytes = Testing::XyzTag(0.0, 0.60586, 1.0); });
  with("tag beyond the file", -3, [](IccFile& f) { f.tags[0].offsetOverride = 100000; });
  with("tag running past the end", -3, [](IccFile& f) { f.tags[6].sizeOverride = 4000; });
  with("short XYZ tag", -3, [](IccFile& f) { f.tags[0].bytes.resize(12); });
  // Sixteen bytes hold the 12-byte head and two entries, while the count still promises three.
  with("curve longer than its tag", -3, [](IccFile& f) { f.tags[4].bytes = Testing::CurveTag({1, 2, 3}).substr(0, 16); });
  // At 12 bytes an entry this count needs more than 32 bits can express. The expected answer is a
  // short read, not a failed allocation.
  with("tag table beyond the file", -3, [](IccFile& f) { f.countOverride = 0x7FFFFFFF; });
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Read(cases[i].file, "case" + std::to_string(i) + ".icc"), cases[i].code) << cases[i].what;
    // The first case succeeds and leaves matrix mode behind, so the next failure also proves that
    // a failed read resets the mode.
    EXPECT_EQ(t.mode, cases[i].code == 0 ? kTransformMatrix : kTransformUnusable) << cases[i].what;
  }
  EXPECT_EQ(ReadIccProfile(&t, "C:\\icc\\missing.icc"), -2);
  // An ICC header alone takes 128 bytes, so 100 bytes end inside it.
  EXPECT_EQ(ReadIccProfile(&t, Place("short.icc", good.Build().substr(0, 100)).c_str()), -3);

  // The header alone is found, but no memory is left for the tag table.
  const std::string path = Place("mem.icc", good.Build());
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 1);
  EXPECT_EQ(ReadIccProfile(&t, path.c_str()), -8);
  Stand::FailAllocations(Stand::AllocKind::Global, 0, 0);

  Stand::FileFault close;
  close.onClose = true;
  ASSERT_TRUE(Stand::InjectFileFault(u"C:\\icc\\mem.icc", close));
  // Failing to close makes the whole read fail, though the contents are good. The fault is used up
  // by this one close, so the same file reads normally afterwards.
  EXPECT_EQ(ReadIccProfile(&t, path.c_str()), -4);
  EXPECT_EQ(t.mode, kTransformUnusable);
  EXPECT_EQ(ReadIccProfile(&t, path.c_str()), 0);
}

TEST_F(IccTest, RefusedPathsLeaveTheStoreAndTouchNoFile) {
  // A pipe of that name would answer if opened; the store keeps its mode.
  t.mode = 42;
  EXPECT_EQ(ReadIccProfile(&t, "\\\\.\\PIPE\\x"), -1);
  EXPECT_EQ(ReadIccProfile(&t, "\\\\.\\pipe\\icc"), -1);
  EXPECT_EQ(ReadIccProfile(&t, ""), -1);
  EXPECT_EQ(ReadIccProfile(&t, nullptr), -1);
  EXPECT_EQ(t.mode, 42);
  EXPECT_EQ(ReadIccProfile(nullptr, "C:\\icc\\p.icc"), -1);
  // TearDown hands t to FreeColorTransform, so a real mode replaces the marker first.
  t.mode = kTransformUnusable;
}

TEST_F(IccTest, ScannerWithoutTableIsReadAsMatrixAndSignsAreKept) {
  IccFile f = Testing::MatrixProfile(1.0);
  f.deviceClass = "scnr";
  ASSERT_EQ(Read(f), 0);
  EXPECT_EQ(t.mode, kTransformMatrix);
  const int32_t positive = t.matrix[0][2];

  // Only the sign of X differs between f and g. In signed 16.16, -0.05 is about -3277; read as
  // unsigned it would be nearly 65536.0.
  f.tags[2].bytes = Testing::XyzTag(-0.05, 0.0606, 0.7141);
  IccFile g = f;
  g.tags[2].bytes = Testing::XyzTag(0.05, 0.0606, 0.7141);
  ASSERT_EQ(Read(f, "neg.icc"), 0);
  // Row 0 is red out, column 2 is blue in.
  const int32_t negative = t.matrix[0][2];
  ASSERT_EQ(Read(g, "pos.icc"), 0);
  // Red from blue falls with the blue primary's X; a component read as
  // unsigned would make it tens of thousands times larger.
  EXPECT_LT(negative, t.matrix[0][2]);
  // The bound is 2.0 in 16.16.
  EXPECT_LT(std::abs(negative), 2 * 65536);
  (void)positive;
}

TEST_F(IccTest, UnusableTablesAreRefused) {
  IccFile f;
  f.deviceClass = "scnr";
  // Only the white is given, without matrix tags, so success can come from the table alone.
  f.tags = {{"wtpt", Testing::XyzTag(0.9642, 1.0, 0.8249)}};
  // g is the number of grid points along each axis, m and p the input and output entries per
  // channel. The contents are all zero, since only the sizes matter here.
  auto table = [](int g, int m, int p) {
    std::vector<uint16_t> in(size_t(3) * m), grid(size_t(g) * g * g * 3), out(size_t(3) * p);
    return Testing::Mft2Tag(g, m, p, in, grid, out);
  };
  struct Case {
    const char* what;
    std::string tag;
    int32_t code;
  };
  // Interpolation needs two neighbours, so sizes below 2 are refused with -7, while data cut short
  // gives -3. The cut at 52 + 12 + 27 * 6 = 226 bytes keeps the head, the input tables and all 27
  // grid cells, and drops the 12 bytes of output tables.
  const Case cases[] = {
      {"one grid point", table(1, 2, 2), -7},
      {"no grid point", table(0, 2, 2), -7},
      {"one input entry", table(2, 1, 2), -7},
      {"no output entry", table(2, 2, 0), -7},
      {"grid beyond the tag", table(3, 2, 2).substr(0, 52 + 12 + 27 * 6), -3},
      {"header cut", table(2, 2, 2).substr(0, 40), -3},
      {"8-bit grid beyond the tag", Testing::Mft1Tag(5, std::vector<uint8_t>(768), {}, {}), -3},
      {"8-bit single grid point", Testing::Mft1Tag(1, std::vector<uint8_t>(768), std::vector<uint8_t>(3),
                                                   std::vector<uint8_t>(768)), -7},
      {"a usable one", table(2, 2, 2), 0},
  };
  for (const Case& c : cases) {
    IccFile g = f;
    g.tags.push_back({"A2B0", c.tag});
    EXPECT_EQ(Read(g), c.code) << c.what;
  }
  // Another table type is ignored: without the matrix tags nothing is left.
  IccFile other = f;
  other.tags.push_back({"A2B0", std::string("mAB ") + std::string(60, '\0')});
  EXPECT_EQ(Read(other), -7);
}


// The lookup table a scanner profile makes, cell for cell: digests of the
// curves and the table as they were before the construction was sped up,
// over grids whose points fall between the table's cells and on them, 8- and
// 16-bit, over XYZ and Lab, with a white other than D50.
TEST_F(IccTest, TableTransformsStayTheSameCellForCell) {
  // m and p are 0 in the 8-bit rows because such tables have a fixed 256 entries per channel.
  struct Case {
    const char* pcs;
    bool wide;
    int g, m, p;
    uint64_t digest;
  };
  const Case cases[] = {
      {"XYZ ", true, 2, 2, 2, 0xee43029c774cb0f5ull},
      {"XYZ ", true, 3, 256, 4096, 0xfc67ab1cb8b0ce7cull},
      {"Lab ", true, 4, 17, 300, 0xa4f332379744d016ull},
      {"Lab ", true, 5, 2, 2, 0x64d1e5ab179c4e3ull},
      {"XYZ ", true, 7, 1000, 33, 0x346053d2187799c6ull},
      {"Lab ", true, 9, 256, 256, 0xd73a691bacb2709ull},
      {"XYZ ", true, 16, 5, 9, 0xd922452857739043ull},
      {"Lab ", true, 17, 4096, 2, 0xabfb1fa46e8eec7eull},
      {"XYZ ", true, 33, 64, 64, 0x7ac734ce7ca2599bull},
      {"XYZ ", false, 3, 0, 0, 0xca53fcaa60da1e9aull},
      {"Lab ", false, 6, 0, 0, 0x3e4bfd4d166a0148ull},
      {"XYZ ", false, 17, 0, 0, 0x1eec8da319db54e0ull},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The seed depends on the case's position: 12345 for the first, 20264 for the second.
    // Inserting or reordering cases therefore changes the digests of those that move; new ones
    // belong at the end.
    uint32_t seed = 12345u + uint32_t(n) * 7919u;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      // The middle bits are taken because the low bits of such a generator repeat after short
      // periods.
      return uint16_t(seed >> 8);
    };
    std::vector<uint16_t> in(size_t(3) * (c.wide ? c.m : 256)), grid(size_t(c.g) * c.g * c.g * 3),
        out(size_t(3) * (c.wide ? c.p : 256));
    // One random stream fills input, grid and output in this order, and the digests depend on it.
    for (auto* v : {&in, &grid, &out})
      for (uint16_t& x : *v) x = next();
    IccFile f;
    f.deviceClass = "scnr";
    f.pcs = c.pcs;
    std::string tag;
    if (c.wide) {
      tag = Testing::Mft2Tag(c.g, c.m, c.p, in, grid, out);
    } else {
      // Keeps the low byte of each value, so both widths draw from the same generator.
      auto bytes = [](const std::vector<uint16_t>& v) {
        std::vector<uint8_t> b;
        for (uint16_t x : v) b.push_back(uint8_t(x));
        return b;
      };
      tag = Testing::Mft1Tag(c.g, bytes(in), bytes(grid), bytes(out));
    }
    f.tags = {{"wtpt", Testing::XyzTag(0.9505, 1.0, 1.089)}, {"A2B0", tag}};
    // Must stop the test on failure, because the digest below reads t.table, which exists only
    // after a successful table read.
    ASSERT_EQ(Read(f, "table" + std::to_string(n++) + ".icc"), 0) << c.g;
    ASSERT_EQ(t.mode, kTransformTable);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t size) {
      // Xor, then multiply, byte by byte in memory order, so the digests assume little-endian
      // 16-bit values.
      for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    mix(t.curves, sizeof t.curves);
    // 17^3 cells of three 16-bit values, 29478 bytes.
    mix(t.table, sizeof(uint16_t) * kGridPoints * kGridPoints * kGridPoints * 3);
    EXPECT_EQ(h, c.digest) << c.pcs << " " << (c.wide ? "mft2 " : "mft1 ") << c.g << " 0x" << std::hex << h;
  }
}

// Red, green and blue from 0 to 255 in steps of 51.
std::vector<uint8_t> Grid() {
  std::vector<uint8_t> px;
  // Six levels a channel give 216 pixels, with pure black and white among them as 5 * 51 = 255.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) px.insert(px.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
  return px;
}

// Largest difference in any one byte. The loop runs over a, so b must be at least as long; empty
// input gives 0.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

class IccReference : public IccTest {
 protected:
  // Reads the profile at C:\icc\<name> and compares with LittleCMS.
  void Compare(const std::string& name, int32_t mode, int tolerance) {
    ASSERT_EQ(ReadIccProfile(&t, ("C:\\icc\\" + name).c_str()), 0);
    EXPECT_EQ(t.mode, mode);
    const std::vector<uint8_t> px = Grid();
    const std::vector<uint8_t> want = Testing::ReferenceToSrgb(Host(name), px);
    // MaxDifference indexes want by the length of got, so unequal sizes must stop here. This
    // leaves Compare only, not the calling test.
    ASSERT_EQ(want.size(), px.size());
    const std::vector<uint8_t> got = Apply(t, px);
    EXPECT_LE(MaxDifference(got, want), tolerance) << name;
    // With QV_DUMP set, each pixel beyond the tolerance is printed as red, green, blue, hence the
    // indexes counting down.
    if (getenv("QV_DUMP"))
      for (size_t i = 0; i < px.size(); i += 3)
        if (MaxDifference({got[i], got[i + 1], got[i + 2]}, {want[i], want[i + 1], want[i + 2]}) > tolerance) printf("%3d %3d %3d -> %3d %3d %3d want %3d %3d %3d\n", px[i + 2], px[i + 1], px[i], got[i + 2], got[i + 1], got[i],
               want[i + 2], want[i + 1], want[i]);
  }
  // Call before saving a profile straight to a host path: writing this empty file puts the icc
  // folder in place. Place needs no such step.
  void MakeFolder() { Stand::WriteFile(Host(".keep"), ""); }
};

TEST_F(IccReference, SrgbMatrixProfile) {
  MakeFolder();
  ASSERT_TRUE(Testing::SaveSrgbProfile(Host("srgb.icc")));
  Compare("srgb.icc", kTransformMatrix, 3);
}

TEST_F(IccReference, MonitorProfileOfAnotherWhite) {
  MakeFolder();
  // 0.3457, 0.3585 is the chromaticity of D50, so this profile's white differs from that of sRGB.
  ASSERT_TRUE(Testing::SaveMonitorProfile(Host("d50.icc"), 0.3457, 0.3585, 1.8));
  Compare("d50.icc", kTransformMatrix, 3);
}

TEST_F(IccReference, SixteenBitTableOverXyz) {
  MakeFolder();
  ASSERT_TRUE(Testing::SaveScannerProfile(Host("xyz.icc"), false, 9));
  Compare("xyz.icc", kTransformTable, 3);
}

TEST_F(IccReference, SixteenBitTableOverLab) {
  MakeFolder();
  ASSERT_TRUE(Testing::SaveScannerProfile(Host("lab.icc"), true, 17));
  Compare("lab.icc", kTransformTable, 3);
}

TEST_F(IccReference, EightBitTable) {
  // Identity input and output tables around a grid of XYZ (1.0 is 128).
  const int g = 9;
  std::vector<uint8_t> ramp(768), grid;
  // Three channels of 256 entries, each running from 0 to 255.
  for (int i = 0; i < 768; ++i) ramp[i] = uint8_t(i % 256);
  for (int r = 0; r < g; ++r)
    for (int gg = 0; gg < g; ++gg)
      for (int b = 0; b < g; ++b) {
        // With 9 points r / 8.0 runs from 0 to 1, and squaring makes the device gamma 2. Red is
        // the outermost loop and blue the innermost, the cell order of the table.
        const double lr = std::pow(r / 8.0, 2.0), lg = std::pow(gg / 8.0, 2.0), lb = std::pow(b / 8.0, 2.0);
        // Each row's weights add up to the D50 white, about 0.9643, 1.0 and 0.8251, so the last
        // grid cell matches the wtpt tag.
        const double xyz[3] = {0.4361 * lr + 0.3851 * lg + 0.1431 * lb, 0.2225 * lr + 0.7169 * lg + 0.0606 * lb,
                               0.0139 * lr + 0.0971 * lg + 0.7141 * lb};
        // White's Y of 1.0 becomes 128 and its X of 0.9643 becomes 123.
        for (double v : xyz) grid.push_back(uint8_t(std::lround(std::min(v * 128.0, 255.0))));
      }
  IccFile f;
  f.deviceClass = "scnr";
  f.tags = {{"wtpt", Testing::XyzTag(0.9642, 1.0, 0.8249)}, {"A2B0", Testing::Mft1Tag(g, ramp, grid, ramp)}};
  Place("mft1.icc", f.Build());
  // The tolerance is 5 rather than 3, as cells with only 128 steps up to 1.0 round more coarsely
  // than 16-bit ones.
  Compare("mft1.icc", kTransformTable, 5);
}

}  // namespace
}  // namespace Qvpf
