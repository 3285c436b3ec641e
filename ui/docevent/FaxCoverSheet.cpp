#include "FaxCoverSheet.h"

#include <cstdlib>
#include <vector>

#include "OverlayPs.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

bool Append(JobDataBuffer** buffer, const std::string& text) {
  return text.empty() || JobDataBuffer_Append(buffer, text.data(), text.size());
}

LONG Points(LONG microns) {
  return LONG(double(float(microns) / 1000.0f / 25.4f) * 72.0 + 0.5);
}

bool ReadNumbers(IDeviceModelMgr* manager, const std::string& option, const char* attribute, size_t count,
                 std::vector<LONG>& out) {
  std::vector<std::string> list;
  if (!manager || manager->GetOptionAttribute(std::string("PaperSize"), option, std::string(attribute), list) != S_OK ||
      list.size() < count)
    return false;
  out.clear();
  for (size_t i = 0; i < count; ++i) out.push_back(LONG(std::atoi(list[i].c_str())));
  return true;
}

}  // namespace

bool CDFaxCoverSheetInjection_PS::WritePrologue(const std::string&, const LONG size[2], const LONG resolution[2],
                                                 JobDataBuffer** buffer) {
  if (resolution[0] <= 0 || resolution[1] <= 0) return false;
  const LONG width = Points(size[0]), height = Points(size[1]);
  std::string t = "%%DFax Cover Sheet\r\nsave\r\n";
  t += "<</PageSize [" + std::to_string(width) + " " + std::to_string(height) + "]>>setpagedevice\r\n";
  t += "0 " + std::to_string(height) + " translate\r\n";
  // Numbers with a decimal point whatever the locale.
  t += FormatFixed2(1) + " " + FormatFixed2(-1) + " scale\r\n";
  t += FormatFixed2(72.0 / resolution[0]) + " " + FormatFixed2(72.0 / resolution[1]) + " scale\r\n";
  return Append(buffer, t);
}

bool CDFaxCoverSheetInjection_PS::WriteEpilogue(JobDataBuffer** buffer) { return Append(buffer, "showpage\r\nrestore\r\n"); }

bool CDFaxCoverSheetInjection_PCL::WritePrologue(const std::string& paper, const LONG*, const LONG*,
                                                  JobDataBuffer** buffer) {
  static const unsigned char kPortrait[] = {0xC0, 0x00, 0xF8, 0x28};
  if (!JobDataBuffer_Append(buffer, kPortrait, sizeof kPortrait)) return false;
  unsigned char media;
  if (paper == "A4")
    media = 2;
  else if (paper == "Letter")
    media = 0;
  else
    return true;  // no page is begun for a paper without a media code
  const unsigned char rest[] = {0xC0, media, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61};
  return JobDataBuffer_Append(buffer, rest, sizeof rest);
}

bool CDFaxCoverSheetInjection_PCL::WriteEpilogue(JobDataBuffer** buffer) {
  static const unsigned char kEnd[] = {0x60, 0x44};
  return JobDataBuffer_Append(buffer, kEnd, sizeof kEnd);
}

std::string GetCoverPaperName(const BYTE* coverData) {
  if (!coverData) return {};
  if (coverData[4] == 0) return "A4";
  if (coverData[4] == 1) return "Letter";
  return {};
}

bool GetCoverPaperGeometry(IDeviceModelMgr* manager, const BYTE* coverData, LONG dimension[2], LONG area[4]) {
  const std::string name = GetCoverPaperName(coverData);
  std::vector<LONG> a, d;
  // Lists shorter than the values taken give no geometry: never read past one.
  if (!ReadNumbers(manager, name, "ImageableArea", 4, a) || !ReadNumbers(manager, name, "PaperDimension", 2, d))
    return false;
  area[0] = a[3], area[1] = a[1], area[2] = a[2], area[3] = a[0];
  dimension[0] = d[0], dimension[1] = d[1];
  return true;
}

LONG CoverMicronsToPixels(LONG microns, LONG dpi) {
  const int32_t product = int32_t(uint32_t(microns) * uint32_t(dpi));
  return LONG(double(float(product) / 1000.0f / 25.4f) + 0.5);
}

}  // namespace Qvpf
