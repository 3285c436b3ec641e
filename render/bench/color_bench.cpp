// Applies a matrix-mode and a table-mode profile transform and a colour
// balance matrix to 24-bit pixels, and reports each time as a ratio against
// LittleCMS's cmsDoTransform of the same profile on the same pixels and
// against a plain copy, measured in the same run.
//
//   color_bench [megapixels]      (default 16)
#include <lcms2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "color_balance.h"
#include "color_transform.h"
#include "stand/machine.h"

using namespace Qvpf;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of a single call of f, with no warm-up or repeat, so any setup a caller wants left out
// has to happen before the call.
template <class F>
double Seconds(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int SampleTable(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  // A smooth mapping of RGB into XYZ (1.0 is 0x8000).
  const double r = in[0] / 65535.0, g = in[1] / 65535.0, b = in[2] / 65535.0;
  // Squaring stands in for a gamma of 2, which gives the table a curve to interpolate rather than
  // a plain matrix.
  const double lr = r * r, lg = g * g, lb = b * b;
  const double xyz[3] = {0.4361 * lr + 0.3851 * lg + 0.1431 * lb, 0.2225 * lr + 0.7169 * lg + 0.0606 * lb,
                         0.0139 * lr + 0.0971 * lg + 0.7141 * lb};
  // Each row's weights sum to at most 1, so the result fits 16 bits: white gives X = 0.9643 *
  // 32768, cut to 31598.
  for (int i = 0; i < 3; ++i) out[i] = cmsUInt16Number(xyz[i] * 32768.0);
  // A zero here would make LittleCMS stop sampling the table.
  return 1;
}

bool SaveProfiles(const std::string& matrixPath, const std::string& tablePath) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(srgb, 2.1);
  bool ok = srgb && cmsSaveProfileToFile(srgb, matrixPath.c_str());
  if (srgb) cmsCloseProfile(srgb);
  cmsHPROFILE scanner = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(scanner, cmsSigInputClass);
  cmsSetColorSpace(scanner, cmsSigRgbData);
  cmsSetPCS(scanner, cmsSigXYZData);
  // Set before the tags are written, because LittleCMS picks the tag's on-disk type by profile
  // version; a version 2 profile gets the older table type for AToB0.
  cmsSetProfileVersion(scanner, 2.1);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  // 17 grid points on each of three inputs make 4913 nodes, which the next call fills by running
  // SampleTable once per node.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(clut, SampleTable, nullptr, 0);
  // The pipeline owns the stage from here on, so freeing the pipeline below also frees the table.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(scanner, cmsSigAToB0Tag, lut);
  cmsWriteTag(scanner, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  ok = ok && cmsSaveProfileToFile(scanner, tablePath.c_str());
  cmsCloseProfile(scanner);
  return ok;
}

// Opening the profiles and building the transform stay outside the timed call. Gives -1 when no
// transform can be built, which shows up as a negative ratio in the report.
double LcmsSeconds(const std::string& path, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  double s = -1;
  if (t) s = Seconds([&] { cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size() / 3)); });
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  if (p) cmsCloseProfile(p);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and so ends in the usage message.
  const long mega = argc > 1 ? std::atol(argv[1]) : 16;
  if (mega <= 0) {
    std::fprintf(stderr, "usage: color_bench [megapixels]\n");
    return 2;
  }
  const size_t pixels = size_t(mega) * 1000000;
  // Both buffers are filled before any timing, so the first measurement does not pay for the first
  // touch of out's memory. The default 16 takes 48 million bytes for each.
  std::vector<uint8_t> in(pixels * 3), out(pixels * 3);
  // The fixed seed gives the same pixels on every run, and noise keeps neighbouring pixels from
  // repeating, so remembering the last colour gains little.
  std::mt19937 rng(7);
  for (auto& b : in) b = uint8_t(rng());

  // The profiles live on drive C: of a machine folder of the run's own.
  char folder[] = "/tmp/color_bench.XXXXXX";
  // mkdtemp writes the final name into the array, which is why it is not a pointer to a literal.
  if (!mkdtemp(folder)) return 1;
  setenv("QV_MACHINE", folder, 1);
  std::filesystem::create_directories(Stand::MachinePath("drive_c"));
  const std::string matrixPath = Stand::MachinePath("drive_c/matrix.icc"), tablePath = Stand::MachinePath("drive_c/table.icc");
  if (!SaveProfiles(matrixPath, tablePath)) {
    std::fprintf(stderr, "color_bench: cannot write the profiles\n");
    return 1;
  }
  ColorTransform matrix{}, table{};
  // The same two files just saved under drive_c, now named by their Windows paths.
  if (ReadIccProfile(&matrix, "C:\\matrix.icc") != 0 || ReadIccProfile(&table, "C:\\table.icc") != 0) {
    std::fprintf(stderr, "color_bench: cannot read the profiles\n");
    return 1;
  }
  ColorMatrix balance;
  BuildColorMatrix(&balance, 10, 20, 30);

  const double copy = Seconds([&] { std::memcpy(out.data(), in.data(), in.size()); });
  const double ownMatrix = Seconds([&] { ApplyColorTransform(&matrix, in.data(), out.data(), uint32_t(pixels)); });
  const double lcmsMatrix = LcmsSeconds(matrixPath, in, out);
  const double ownTable = Seconds([&] { ApplyColorTransform(&table, in.data(), out.data(), uint32_t(pixels)); });
  const double lcmsTable = LcmsSeconds(tablePath, in, out);
  // There is no LittleCMS run of its own for the balance matrix, so its ratio below uses the
  // matrix profile's time.
  const double ownBalance = Seconds([&] { ApplyColorMatrix(&balance, in.data(), out.data(), uint32_t(pixels)); });

  std::printf("%ld million pixels; copy %.3f s\n", mega, copy);
  std::printf("matrix transform  %.3f s: %.2f x lcms2, %.1f x copy\n", ownMatrix, ownMatrix / lcmsMatrix, ownMatrix / copy);
  std::printf("table transform   %.3f s: %.2f x lcms2, %.1f x copy\n", ownTable, ownTable / lcmsTable, ownTable / copy);
  std::printf("balance matrix    %.3f s: %.2f x lcms2 matrix, %.1f x copy\n", ownBalance, ownBalance / lcmsMatrix,
              ownBalance / copy);
  FreeColorTransform(&matrix);
  FreeColorTransform(&table);
  std::filesystem::remove_all(folder);
  return 0;
}
