// The fax cover page's pieces that wrap the drawn page: the prologue and
// epilogue of the device's page-description language, and the cover
// paper's name and geometry. The drawn page between them comes from the
// mini-GDI.
#pragma once

#include <cstdint>
#include <string>

#include "JobDataBuffer.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

class IDFaxCoverSheetInjection {
 public:
  virtual ~IDFaxCoverSheetInjection() = default;
  // size: width and height in micrometres; resolution: dots per inch.
  virtual bool WritePrologue(const std::string& paper, const LONG size[2], const LONG resolution[2],
                             JobDataBuffer** buffer) = 0;
  virtual bool WriteEpilogue(JobDataBuffer** buffer) = 0;
};

class CDFaxCoverSheetInjection_PS : public IDFaxCoverSheetInjection {
 public:
  bool WritePrologue(const std::string& paper, const LONG size[2], const LONG resolution[2],
                     JobDataBuffer** buffer) override;
  bool WriteEpilogue(JobDataBuffer** buffer) override;
};

class CDFaxCoverSheetInjection_PCL : public IDFaxCoverSheetInjection {
 public:
  bool WritePrologue(const std::string& paper, const LONG size[2], const LONG resolution[2],
                     JobDataBuffer** buffer) override;
  bool WriteEpilogue(JobDataBuffer** buffer) override;
};

// "A4" for paper kind 0 (byte 4 of the cover data), "Letter" for 1, else "".
std::string GetCoverPaperName(const BYTE* coverData);
// The "PaperSize" option's dimension (width, height) and imageable area
// (left, top, right, bottom) in micrometres; false, nothing set, when the
// option or a list falls short.
bool GetCoverPaperGeometry(IDeviceModelMgr* manager, const BYTE* coverData, LONG dimension[2], LONG area[4]);
// A length in micrometres as pixels at `dpi`.
LONG CoverMicronsToPixels(LONG microns, LONG dpi);

}  // namespace Qvpf
