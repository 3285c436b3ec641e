// The fax cover page's pieces that wrap the drawn page: the prologue and
// epilogue of the device's page-description language, and the cover
// paper's name and geometry. The drawn page between them comes from the
// mini-GDI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FaxHelper.h"
#include "JobDataBuffer.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;
class IDataMgr;
class CGraphics;
class GDIInfo;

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

// What the cover page is drawn from: lengths in pixels of `info`'s (the
// screen's) resolution; the graphics object scales them to its back end's.
struct CoverDrawContext {
  CGraphics* graphics = nullptr;
  HDC dc = nullptr;
  LONG paper[2] = {};  // width, height
  LONG area[4] = {};   // left, top, width, height
  std::unique_ptr<GDIInfo> info;
  const FaxCoverHolder* cover = nullptr;
  IDataMgr* data = nullptr;
};

// The sender, recipient and comment blocks as filled text outlines; false
// when a drawing failed (the blocks after it are not drawn).
bool DrawCoverPage(CoverDrawContext& c);
// One text in `box` with `format`; `drawn` is the height DrawTextW gave.
bool DrawCoverText(CoverDrawContext& c, const std::u16string& text, const LOGFONTW& font, RECT box, UINT format,
                   int* drawn);

// The fax cover page as page-description data for the render side to put
// in front of the job (block 0x2003).
class CFaxCoverSheetJobGenerator {
 public:
  CFaxCoverSheetJobGenerator();
  virtual ~CFaxCoverSheetJobGenerator();
  CFaxCoverSheetJobGenerator(const CFaxCoverSheetJobGenerator&) = delete;
  CFaxCoverSheetJobGenerator& operator=(const CFaxCoverSheetJobGenerator&) = delete;
  // Always sets *out to a new buffer: empty when there is no manager, printer
  // or device mode, no injection for "PDLKind", or no cover paper geometry.
  JobDataBuffer* Generate(JobDataBuffer** out, IDataMgr* data, HANDLE printer, const FaxCoverHolder* cover,
                          const DEVMODEW* devmode);

 private:
  std::unique_ptr<GDIInfo> info_;
};

}  // namespace Qvpf
