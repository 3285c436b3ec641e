// Test fixtures of colour profiles: written by LittleCMS where it can, and
// by a small writer that follows the published profile layout where a test
// needs what LittleCMS does not write (8-bit tables, damaged tags).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qvpf::Testing {

struct IccTag {
  std::string signature;  // four characters
  std::string bytes;
  // Written into the table instead of the real place and size when set.
  int64_t offsetOverride = -1, sizeOverride = -1;
};

struct IccFile {
  std::string deviceClass = "mntr", colorSpace = "RGB ", pcs = "XYZ ", signature = "acsp";
  std::vector<IccTag> tags;
  // Tag count written into the header instead of tags.size() when set.
  int64_t countOverride = -1;
  std::string Build() const;
};

std::string XyzTag(double x, double y, double z);
std::string CurveTag(const std::vector<uint16_t>& entries);
// An 8-bit table: input tables, grid (red slowest) and output tables.
std::string Mft1Tag(int gridPoints, const std::vector<uint8_t>& input, const std::vector<uint8_t>& grid,
                    const std::vector<uint8_t>& output);
std::string Mft2Tag(int gridPoints, int inEntries, int outEntries, const std::vector<uint16_t>& input,
                    const std::vector<uint16_t>& grid, const std::vector<uint16_t>& output);
// A complete monitor profile with the sRGB colorants (D50-adapted), a D65
// white and gamma curves.
IccFile MatrixProfile(double gamma = 2.2);

// LittleCMS fixtures, saved as version 2 profiles; false when it fails.
bool SaveSrgbProfile(const std::string& hostPath);
// A monitor profile with the sRGB primaries and the white (x, y).
bool SaveMonitorProfile(const std::string& hostPath, double whiteX, double whiteY, double gamma);
// An input profile whose A2B0 (16-bit) maps RGB through a smooth non-linear
// function into XYZ or Lab; the white point D50.
bool SaveScannerProfile(const std::string& hostPath, bool lab, int gridPoints);

// The reference: LittleCMS's transform of BGR pixels from the profile file
// to sRGB (relative colorimetric).
std::vector<uint8_t> ReferenceToSrgb(const std::string& hostPath, const std::vector<uint8_t>& bgr);

}  // namespace Qvpf::Testing
