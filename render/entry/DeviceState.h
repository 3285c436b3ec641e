// The per-device state of the render plug-in: the object the core keeps for
// one device context (COemPdev) and the render record every hook, escape
// and output routine works on (RenderPdev), with what the plug-in reports
// to the engine (GDIINFO, DEVINFO).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DeviceProperties.h"
#include "Escapes.h"
#include "FaxSendList.h"
#include "PaperReaders.h"
#include "device_fonts.h"
#include "imposition.h"
#include "page_state.h"
#include "pdl_state.h"
#include "win/printoem.h"
#include "win/winddi.h"
#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
class CDeviceModelMgrDdm;
class CDeviceDescription_PlugIn_bin;
class CQvFile;
}  // namespace Qvpf

namespace Rk {

struct DeviceDescription;
struct DddRecord;
struct DddPair;
class OutputChannel;
class CJobInfoReceiver;
class COemUni3;
struct JobInfoCollector;

inline constexpr DWORD kRenderTag = 0x5651'4C44;  // "DLQV" in memory order

// Flags word of the record.
inline constexpr DWORD kPdevDocumentStarted = 0x4;
inline constexpr DWORD kPdevJobAborted = 0x8;
inline constexpr DWORD kPdevPropertyCacheFilled = 0x1000;
inline constexpr DWORD kPdevHadStartPage = 0x4000;
inline constexpr DWORD kPdevPageOpen = 0x8000;
inline constexpr DWORD kPdevContinued = 0x100000;
inline constexpr DWORD kPdevSuperseded = 0x80000000;

// Job state word.
inline constexpr DWORD kJobStreamStarted = 0x1;
inline constexpr DWORD kJobOutputBegun = 0x2;
inline constexpr DWORD kJobSheetOpen = 0x4;
inline constexpr DWORD kJobLogicalPageOpen = 0x8;
inline constexpr DWORD kJobResetInside = 0x40;
inline constexpr DWORD kJobPageDrawn = 0x80;
inline constexpr DWORD kJobEnded = 0x8000;
// Second job word: pages are kept in the internal page spool.
inline constexpr DWORD kJobPagesSpooled = 0x8000;

inline constexpr DWORD kSettingsBlockSize = 5880;
inline constexpr DWORD kJobDataBlockSize = 6148;
inline constexpr DWORD kAccountBlockSize = 850;

// One paper: the selected one or the one fed. Lengths in 1/18432 inch.
struct PaperRecord {
  WCHAR formName[32];
  char paperSizeName[32];
  LONG left, top, right, bottom;  // the printable area from the top-left corner
  LONG width, length;
  LONG landscape;
  LONG computed;
  DddRecord* entry;  // owned; the description's paper entry
};

// The frame of a form-based paper as the description's entry gives it, in
// 1/10 mm: the form's size, the entry's margins and the printable limits.
struct FormPaperFrame {
  bool valid;
  LONG width, length;
  LONG left, top, right, bottom;
  LONG minPrintableWidth, maxPrintableWidth;
  LONG minPrintableLength, maxPrintableLength;
};

// The application job options (66 bytes) and the account block after them:
// both move to a new record at ResetPDEV as one span.
#pragma pack(push, 2)
struct JobOptions {
  DWORD extendedInterface;
  DWORD pdlVersion;
  DWORD property4103;
  DWORD colourDevice;
  WORD transferCounter;
  WORD currentTransfer;
  DWORD transferSize;
  DWORD transferReceived;
  SHORT overrides[7];  // JobOptionOverride: six overrides and the job-control mode; -1 none
  DWORD jobControl;
  DWORD applied;
  SHORT saved[7];  // properties 295, 264, 294, 321, 296, 16 and 270 before the overrides
  BYTE reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(JobOptions) == 66, "application job options");

struct OptionsAndAccount {
  JobOptions options;
  BYTE account[kAccountBlockSize];
};

// Everything the sequencing of a job decides on, read once at StartDoc and
// again when job output begins. Fields in their fixed order; values 0 unless
// a setting turns them on.
struct JobSettingsSnapshot {
  DWORD protocolVersion;  // PCL XL, 0x02000000..0x02010000
  WORD osMajor, osMinor;
  DWORD colourMode;  // 0 auto, 1 monochrome, 2 colour
  DWORD autoColourDetection;
  DWORD zero1[3];
  WORD sidesPerSheet;  // 1 or 2
  WORD pagesPerSheet;  // 1, 2, 4, 8, 9, 16, 32
  DWORD deferredSessionStart;
  DWORD skipBlankPages;
  DWORD zero2;
  DWORD posterMode;
  WORD posterColumns, posterRows;
  DWORD posterCropMarks;
  DWORD bookletMode;
  DWORD bookletSubsetKind;  // 0, 1, 2
  WORD bookletSubsetSize;
  DWORD combinedBookletFinishing;
  DWORD frontWatermark, backWatermark, watermarkFirstPageOnly, watermarkPassMode;
  DWORD customPaperMode;
  DWORD autoTraySelection;
  DWORD zero3;
  DWORD pageSpoolOff;
  DWORD pageFlag1293, pageFlag1294;  // the "QVSR" bits
  DWORD formRegistration;
  DWORD formOverlay;
  DWORD insertMode;  // 0 none, 1, 2, 3
  DWORD headerFooter;
  SHORT headerFooterValues[6];  // -1 not read
  DWORD bookletHeaderFooter;
  DWORD perPageRotation;  // 1 once the settings were read through
  WORD setting326, setting344;
  DWORD edgeToEdge;
  DWORD customMargins;
  WORD copyCount;
  DWORD spoolAll;  // whole-job spooling
  DWORD driverCollation;
  DWORD reverseOrder;
  DWORD manualDuplex;
  DWORD fileCopy;
  WORD insertSource;
  DWORD informOrientation;
  DWORD jobInfoOn, collate, tonerSave, jobType;
  DWORD slipSheetMode;  // 0 none, 1 empty, 2 copy
  WCHAR documentName[260];
  WORD extraJobIndex;
  HANDLE printer;
  DWORD spoolerJobId;
  DWORD receiverValues[2];
  DWORD closingInterposer, insertedSheets;
  WORD closingTray, insertTray;
  WORD insertPositions[20];
  DWORD newSectionCommand;
  DWORD unused2;
  DWORD setting29253;
  DWORD transparencyMethod;  // 0, 1, 2, 3
  // Kept by the media-source choice across sides.
  DWORD sourceRemembered;
  WORD rememberedSource;
  WORD insertSidesDone;
  DWORD firstSheetSimplex;
};

// The render record. Allocated on its own private heap, zero-filled; tagged
// at both ends.
struct RenderPdev {
  DWORD headTag;
  // Identity and resources.
  DWORD jobId;
  HANDLE heap;
  HANDLE printer;
  HANDLE engine;
  class COemPdev* owner;
  DeviceDescription* description;
  HPALETTE palette;
  WCHAR* fontSubstitution;  // GlobalAlloc'ed
  void* deviceFonts;
  DWORD deviceFontCount;
  WCHAR* deviceFontNames;
  PropertyState properties;
  DWORD colourClass;  // 1 "BW", 2 "COLOR", 18 "COLORONLY"
  // Flags and job state.
  DWORD flags;
  DWORD jobState;
  DWORD jobState2;
  DWORD drawnPageCounters[2];
  // Settings exchanged with the document-event handler.
  BYTE settingsBlock[kSettingsBlockSize];
  BYTE settingsCopy[kSettingsBlockSize];
  BYTE* jobData;  // kJobDataBlockSize bytes on the private heap
  // Paper.
  PaperRecord selectedPaper;
  PaperRecord physicalPaper;
  FormPaperFrame formFrame;
  MarginsRecord userMargins;
  bool userMarginsFilled;
  bool outputColourPreconfigured;
  LONG scaledResolution;
  SHORT copyCount;
  // Job settings.
  JobSettingsSnapshot jobSettings;
  Qvpf::PageLayoutRecord pageLayout;
  Qvpf::PageLayoutRecord savedPageLayout;
  PageState pageState;  // the job-state area
  // Data from the document-event handler and from applications.
  OptionsAndAccount optionsAndAccount;
  DWORD jobOptionsMarked;
  BYTE* dataBlockA;
  DWORD dataBlockALength;
  BYTE* dataBlockB;
  DWORD dataBlockBLength;
  BYTE* dataBlockC;
  BYTE afterBlockC[224];
  BYTE value8[8];
  DWORD value32;
  WCHAR documentName[260];
  DWORD pagesFromHandler;  // the document-event handler sends the pages
  WORD pageNumber;
  // Output.
  OutputChannel* output;
  void* pageSpool;
  DWORD spoolCounter;
  JobInfoCollector* jobInfo;  // StartDoc to the release of the job state
  WCHAR jobCopyFile[MAX_PATH];  // the job's file copy, deleted with the job state; empty: none
  DWORD directFax;
  // Page state.
  DWORD pageBytes[3];
  DWORD pageByteLimit;
  Qvpf::PdlState pdl;
  // Document life: the overlay layers entered (1 watermark, 2 header and
  // footer), the documents ended, the seam the drawing bodies read through
  // and the device fonts with the source over the description.
  DWORD overlayLayers;
  DWORD documentCounter;
  Qvpf::IRenderCore* coreSeam;
  Qvpf::IDeviceFontSource* fontSource;
  Qvpf::DeviceFontState fonts;
  // Escape data and the fax job's send list.
  EscapeState escapes;
  FaxJobState fax;
  DWORD tailTag;
};

bool IsTaggedPdev(const RenderPdev* pdev);

// The engine-facing fills, from the record's properties and paper. GDIINFO
// is built whole in a cleared 320-byte area and `size` bytes of it copied
// (at most 320); DEVINFO likewise up to its own size.
bool FillGdiInfo(RenderPdev* pdev, ULONG size, GDIINFO* out);
bool FillDevInfo(RenderPdev* pdev, ULONG size, DEVINFO* out);
// The application job options at EnablePDEV; -1 without "*RMColorDevice:".
int InitJobOptions(RenderPdev* pdev);

// Fills the paper from the description's default paper size
// ("*RMDefaultPaperSize:"); false when that cannot be read.
bool SetPaperFromDefaultSize(RenderPdev* pdev, PaperRecord* paper);

// The description's paper entry of a paper-size number (item 0x8001), or
// null; freed with FreeDddRecord.
DddRecord* FindDescriptionPaper(DeviceDescription* description, WORD number);
// The entry's two margin records: the printable area's corners in 1/10 mm.
int GetPaperMarginRecords(const DddRecord* entry, const DddPair** first, const DddPair** second);
// The selected and the physical paper of the record (InitRenderPdev).
bool SetupPaper(RenderPdev* pdev);
// Fills `paper` from the description's entry `number`: the entry's size and
// margins, the forms database's name of a built-in form of that number, the
// entry kept, computed 1. False (the record untouched) without the entry or
// its size.
bool SetPaperFromDescription(RenderPdev* pdev, PaperRecord* paper, WORD number, const char* paperSizeName);

// Paper set-up steps open to tests.
void TurnPaperForLandscape(PaperRecord* paper);
// Printable margins of a user size W x L (1/10 mm) within entry 262's
// maximum printable size, grown so the printable size is a multiple of
// `unit` (ignored when not above 1); results in 1/10 mm.
void ComputeUserPaperMargins(LONG width, LONG length, LONG maxPrintableWidth, LONG maxPrintableLength,
                             LONG unit, LONG margins[4]);
LONG TenthMmToPaperUnits(LONG value);
LONG PaperUnitsToTenthMm(LONG value);
LONG TenthMmToPixels(LONG value, LONG dpi);

// The per-device object the core keeps.
class COemPdev {
 public:
  COemPdev();
  virtual ~COemPdev();
  COemPdev(const COemPdev&) = delete;
  COemPdev& operator=(const COemPdev&) = delete;

  virtual const BYTE* GetPrivateDevmode() const { return devmode_.empty() ? nullptr : devmode_.data(); }
  virtual CJobInfoReceiver* GetJobInfoReceiver() const { return receiver_.get(); }
  virtual bool StorePrivateDevmode(const void* devmode);
  virtual Qvpf::CDeviceModelMgrDdm* GetModelMgr() const { return manager_.get(); }
  // Both the kept copy and `devmode` are this driver's record (signature,
  // version, size) with equal bytes.
  virtual bool SamePrivateDevmode(const void* devmode) const;
  // After ResetPDEV: takes the old object's receiver and, when the old one
  // kept a private device mode, re-binds the manager; false when that fails.
  virtual bool AdoptState(COemPdev* old);

  HANDLE printer = nullptr;
  Qvpf::CDeviceDescription_PlugIn_bin* description = nullptr;
  RenderPdev* pdev = nullptr;
  std::string savedColour;
  DWORD sessionState = 0;
  DWORD jobCreation = 0;
  std::unique_ptr<Qvpf::CQvFile> dataSink;
  std::u16string dataSinkPath;

  void SetReceiver(std::unique_ptr<CJobInfoReceiver> receiver);
  std::unique_ptr<CJobInfoReceiver> TakeReceiver();
  Qvpf::CDeviceModelMgrDdm* EnsureModelMgr();

 private:
  std::vector<BYTE> devmode_;
  std::unique_ptr<Qvpf::CDeviceModelMgrDdm> manager_;
  std::unique_ptr<CJobInfoReceiver> receiver_;
};

// In the 64-bit print host for 32-bit programs, a watermark or a header
// and footer item on a printer that takes more than raw data spools as a
// metafile.
bool WantsMetafileSpool(Qvpf::IDeviceModelMgr* manager, HANDLE printer);

// The EnablePDEV body behind COemUni3::EnablePDEV: the object, or null.
COemPdev* EnablePdev(COemUni3* render, PDEVOBJ devobj, PWSTR printerName, ULONG patterns, HSURF* patternHandles,
                     ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo);
// Binds the object's manager to the device object's device modes (EnablePDEV
// steps 1 and 2); false when the object cannot be made ready.
bool BindPdevObject(COemUni3* render, COemPdev* object, PDEVOBJ devobj);

RenderPdev* RenderEnablePDEV(const DEVMODEW* devmode, ULONG patterns, HSURF* patternHandles, ULONG gdiInfoSize,
                             GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HANDLE engine,
                             const WCHAR* printerName, HANDLE printer, COemPdev* object);
// A zero-filled, tagged record on a private heap of its own.
RenderPdev* NewRenderPdev();
BOOL RenderDisablePDEV(RenderPdev* pdev);
// Moves the running document of `old` into `fresh`; 1, or 0 when refused.
int RenderResetPDEV(RenderPdev* old, RenderPdev* fresh);
void FreeRenderPdev(RenderPdev* pdev);
// Printable width and length and the paper's size, in pixels; 0 on failure.
int RenderGetPDEVAdjustment(HANDLE engine, HANDLE printer, COemPdev* object, LONG* printableWidth,
                            LONG* printableLength, LONG paperSize[2]);

}  // namespace Rk
