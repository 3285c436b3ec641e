/*
 * Builds colour profiles for tests in two ways. IccFile::Build and the tag functions put the bytes
 * together by hand, big-endian, so a test can give false offsets, sizes or counts; the Save
 * functions let LittleCMS create a valid profile and write it to disk. ReferenceToSrgb reads such
 * a file back and converts pixels with LittleCMS, which gives the values to compare with.
 */
#include "icc_writer.h"

#include <lcms2.h>

#include <cmath>

namespace Qvpf::Testing {
namespace {

void Put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}
// Short signatures are filled with spaces and long ones cut, so the field takes exactly four bytes
// and later offsets hold.
void PutSig(std::string& s, const std::string& sig) { s += (sig + "    ").substr(0, 4); }
// Signed 16.16 fixed point: 1.0 becomes 65536 and 0.9505 becomes 62292. The step through int32_t
// keeps negative values in two's complement.
void Put15(std::string& s, double v) { Put32(s, uint32_t(int32_t(std::lround(v * 65536.0)))); }

// A smooth non-linear RGB -> (0..1)^3 mapping the scanner tables carry.
void Scanner(double r, double g, double b, double out[3]) {
  // The exponents differ by channel, so swapped channels give different results. Full white yields
  // the row sums 0.9643, 1.0 and 0.8251, close to the D50 white.
  const double lr = std::pow(r, 2.0), lg = std::pow(g, 1.8), lb = std::pow(b, 2.2);
  out[0] = 0.4361 * lr + 0.3851 * lg + 0.1431 * lb;
  out[1] = 0.2225 * lr + 0.7169 * lg + 0.0606 * lb;
  out[2] = 0.0139 * lr + 0.0971 * lg + 0.7141 * lb;
}

int SamplerXyz(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  double xyz[3];
  Scanner(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, xyz);
  // 16-bit XYZ as profiles store it: 1.0 is 0x8000.
  for (int i = 0; i < 3; ++i) out[i] = cmsUInt16Number(std::lround(std::min(xyz[i] * 32768.0, 65535.0)));
  return 1;
}

int SamplerLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  double xyz[3];
  Scanner(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, xyz);
  cmsCIEXYZ x{xyz[0], xyz[1], xyz[2]};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &x);
  // The version 2 encoding, where L* 100 is 0xFF00, goes with the profile version that Save sets.
  cmsFloat2LabEncodedV2(out, &lab);
  return 1;
}

// Takes over the profile handle and closes it whether or not saving worked, so callers must not
// use it afterwards. A null handle just gives false.
bool Save(cmsHPROFILE p, const std::string& path) {
  if (!p) return false;
  cmsSetProfileVersion(p, 2.1);
  const bool ok = cmsSaveProfileToFile(p, path.c_str());
  cmsCloseProfile(p);
  return ok;
}

}  // namespace

std::string IccFile::Build() const {
  const uint32_t count = uint32_t(tags.size());
  // Tag data starts after the 128-byte header, the 4-byte count and 12 bytes for each table entry:
  // with seven tags at 132 + 84 = 216.
  uint32_t offset = 132 + 12 * count;
  std::string table, data;
  for (const IccTag& t : tags) {
    PutSig(table, t.signature);
    // An override changes just the written entry. The running offset still follows the real data,
    // so the other tags stay readable.
    Put32(table, t.offsetOverride >= 0 ? uint32_t(t.offsetOverride) : offset);
    Put32(table, t.sizeOverride >= 0 ? uint32_t(t.sizeOverride) : uint32_t(t.bytes.size()));
    // Padding keeps the next tag on a 4-byte boundary, while the table states the unpadded size: a
    // one-entry curve has 14 bytes but takes up 16.
    std::string padded = t.bytes;
    while (padded.size() % 4) padded += '\0';
    data += padded;
    offset += uint32_t(padded.size());
  }
  std::string h;
  Put32(h, 132 + 12 * count + uint32_t(data.size()));
  PutSig(h, "none");
  Put32(h, 0x02100000);
  PutSig(h, deviceClass);
  PutSig(h, colorSpace);
  PutSig(h, pcs);
  // Six 4-byte fields come before this, so the 12 zeros bring the signature to offset 36, where
  // the format expects it.
  h.append(12, '\0');  // date
  PutSig(h, signature);
  h.append(128 - h.size(), '\0');
  Put32(h, countOverride >= 0 ? uint32_t(countOverride) : count);
  return h + table + data;
}

std::string XyzTag(double x, double y, double z) {
  std::string s;
  PutSig(s, "XYZ ");
  Put32(s, 0);
  Put15(s, x);
  Put15(s, y);
  Put15(s, z);
  return s;
}

// The format reads a single entry as a gamma in 1/256 steps and an empty list as the identity
// curve.
std::string CurveTag(const std::vector<uint16_t>& entries) {
  std::string s;
  PutSig(s, "curv");
  Put32(s, 0);
  Put32(s, uint32_t(entries.size()));
  for (uint16_t e : entries) Put16(s, e);
  return s;
}

static std::string LutHeader(const char* type, int gridPoints) {
  std::string s;
  PutSig(s, type);
  Put32(s, 0);
  s += char(3);
  s += char(3);
  s += char(gridPoints);
  s += char(0);
  // Elements 0, 4 and 8 are the diagonal of the 3 x 3 matrix.
  for (int i = 0; i < 9; ++i) Put15(s, i % 4 == 0 ? 1.0 : 0.0);  // identity matrix
  return s;
}

// This type has no entry counts, since the format fixes 256 entries per channel table. The lengths
// aren't checked here, so the caller must pass 768 values each for input and output and 3 *
// gridPoints^3 for the grid.
std::string Mft1Tag(int gridPoints, const std::vector<uint8_t>& input, const std::vector<uint8_t>& grid,
                    const std::vector<uint8_t>& output) {
  std::string s = LutHeader("mft1", gridPoints);
  for (uint8_t v : input) s += char(v);
  for (uint8_t v : grid) s += char(v);
  for (uint8_t v : output) s += char(v);
  return s;
}

std::string Mft2Tag(int gridPoints, int inEntries, int outEntries, const std::vector<uint16_t>& input,
                    const std::vector<uint16_t>& grid, const std::vector<uint16_t>& output) {
  std::string s = LutHeader("mft2", gridPoints);
  Put16(s, uint16_t(inEntries));
  Put16(s, uint16_t(outEntries));
  for (uint16_t v : input) Put16(s, v);
  for (uint16_t v : grid) Put16(s, v);
  for (uint16_t v : output) Put16(s, v);
  return s;
}

IccFile MatrixProfile(double gamma) {
  IccFile f;
  // 2.2 * 256 rounds to 563, so the stored gamma is about 2.199.
  std::vector<uint16_t> g{uint16_t(std::lround(gamma * 256))};
  f.tags = {{"rXYZ", XyzTag(0.4361, 0.2225, 0.0139)}, {"gXYZ", XyzTag(0.3851, 0.7169, 0.0971)},
            {"bXYZ", XyzTag(0.1431, 0.0606, 0.7141)}, {"wtpt", XyzTag(0.9505, 1.0, 1.089)},
            {"rTRC", CurveTag(g)},                    {"gTRC", CurveTag(g)},
            {"bTRC", CurveTag(g)}};
  return f;
}

bool SaveSrgbProfile(const std::string& hostPath) { return Save(cmsCreate_sRGBProfile(), hostPath); }

bool SaveMonitorProfile(const std::string& hostPath, double whiteX, double whiteY, double gamma) {
  cmsCIExyY white{whiteX, whiteY, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  // The three channels share one curve, so it is freed once; the profile holds its own copies.
  cmsFreeToneCurve(curve);
  return Save(p, hostPath);
}

bool SaveScannerProfile(const std::string& hostPath, bool lab, int gridPoints) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  if (!p) return false;
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, lab ? cmsSigLabData : cmsSigXYZData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(gridPoints), 3, 3, nullptr);
  cmsStageSampleCLut16bit(clut, lab ? SamplerLab : SamplerXyz, nullptr, 0);
  // The pipeline now owns the stage, so freeing the pipeline below releases both. The tag written
  // in between is a copy.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  return Save(p, hostPath);
}

std::vector<uint8_t> ReferenceToSrgb(const std::string& hostPath, const std::vector<uint8_t>& bgr) {
  std::vector<uint8_t> out(bgr.size());
  cmsHPROFILE in = cmsOpenProfileFromFile(hostPath.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t =
      in && srgb ? cmsCreateTransform(in, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0) : nullptr;
  if (t) cmsDoTransform(t, bgr.data(), out.data(), cmsUInt32Number(bgr.size() / 3));
  if (t) cmsDeleteTransform(t);
  if (srgb) cmsCloseProfile(srgb);
  if (in) cmsCloseProfile(in);
  // An empty result marks failure; the zero-filled buffer would look like black pixels.
  if (!t) out.clear();
  return out;
}

}  // namespace Qvpf::Testing
