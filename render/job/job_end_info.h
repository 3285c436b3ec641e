// What the job was, told to the device after the PCL XL stream: collected
// while the job runs (one record per printed side and the job-level items)
// and written as "@PJL COMMENT QVJOBINFO " lines at the job end, in as many
// buffer fillings as it takes. Results are 0 or -1 unless said.
#pragma once

#include "DeviceState.h"
#include "windows.h"

namespace Rk {

// One printed side.
struct JobInfoPageRecord {
  DWORD mode;     // index into the mode table
  LONG colours;
  DWORD inputTray;
  DWORD duplex;   // index into the duplex table
  DWORD unused[2];
  char size[16];  // at most 15 characters
};
static_assert(sizeof(JobInfoPageRecord) == 40, "page record");

enum JobInfoMode : DWORD { kInfoModeUnknown = 0, kInfoModeColour = 1, kInfoModeMonochrome = 2, kInfoModeEmpty = 3 };

inline constexpr int kJobInfoItemCount = 26;
inline constexpr DWORD kJobInfoBufferBytes = 513;
inline constexpr DWORD kPageBlockFirst = 100;
inline constexpr DWORD kPageBlockStep = 100;
inline constexpr DWORD kPageBlockFull = 1600;

struct JobInfoPageBlock {
  JobInfoPageRecord* records;
  DWORD capacity;
  DWORD count;
};

// The page fields of item 24, each with a presence flag.
enum JobInfoPageField { kPageFieldSize, kPageFieldMode, kPageFieldColours, kPageFieldTray, kPageFieldDuplex };

struct JobInfoCollector {
  // Page records: blocks of up to 1600, the first growing by 100.
  JobInfoPageBlock* blocks = nullptr;
  DWORD blockCount = 0;
  DWORD currentBlock = 0, currentPosition = 0;  // the current record
  DWORD pdlKind = 0;
  char pdlVersion[64] = {};
  DWORD jobType = 0, storedJobType = 0, jobCopies = 0, pageCopies = 0, duplexType = 0, nup = 0, posterTiles = 0,
        bookletType = 0, bookletThreshold = 0, pageOrder = 0, slipSheet = 0, tonerSave = 0;
  DWORD logicalPages = 0, physicalPages = 0, estimatedSheets = 0;
  DWORD passThrough = 0;
  char terminator[8] = {};
  DWORD terminatorLength = 0;
  DWORD present[kJobInfoItemCount + 1] = {};  // by item number, 1-26
  DWORD pagePresent[5] = {};
  DWORD itemCursor = 0, pageCursor = 0, recordCount = 0;
};

// The facts of one side that its record is made from.
struct JobInfoPageFacts {
  LONG width = 0, height = 0;  // output paper, 1/10 mm
  bool customSize = false;
  DWORD contentKind = 2;  // 0 empty side, 2 normal
  DWORD colourMode = 2;   // snapshot: 0 auto, 1 monochrome, 2 colour
  DWORD pageColourKind = 0;
  LONG mediaSource = 0;
  bool booklet = false;
  LONG duplexBinding = 0;  // 0 none, 1 short edge, 2 long edge
};

// The facts of the job its job-level items are made from.
struct JobInfoJobFacts {
  const JobSettingsSnapshot* snapshot = nullptr;
  const Qvpf::PageLayoutRecord* layout = nullptr;
  DWORD sheets = 0, sides = 0;
  DWORD logicalPages = 0;
  bool logicalCountValid = false;
  bool directFaxJob = false, coverSheetOnly = false, faxCoverSheet = false, delayedSend = false;
  bool passThrough = false;
};

int CreateJobInfoCollector(RenderPdev* pdev);
void FreeJobInfoCollector(JobInfoCollector* collector);
int RecordPageInfo(RenderPdev* pdev, BOOL customSize);
int RecordPreparedPage(RenderPdev* pdev);
// The page data inside a prepared page block, which holds the generator's
// whole buffer {payload length, capacity, bytes}; false when the length
// runs past the block or is 0.
bool PreparedPagePayload(const BYTE* block, DWORD size, const BYTE** payload, DWORD* length);
int FinishJobInfo(RenderPdev* pdev);
// Bytes written into `buffer` (whole lines only); `more` is set while lines
// remain, and the next call goes on from there.
DWORD WriteJobInfoComments(JobInfoCollector* collector, char* buffer, DWORD size, BOOL* more);
// The text of one item with the terminator into `out` (`outSize` bytes,
// terminated); its length, 0 when the item has nothing to say.
DWORD FormatJobInfoItem(JobInfoCollector* collector, int item, DWORD page, char* out, DWORD outSize);

// The steps behind RecordPageInfo, open to callers that know the side.
int AppendPageRecord(JobInfoCollector* collector, JobInfoPageRecord** record);
DWORD PageRecordCount(const JobInfoCollector* collector);
const JobInfoPageRecord* PageRecordAt(const JobInfoCollector* collector, DWORD number);  // from 1
int FillPageRecord(JobInfoCollector* collector, JobInfoPageRecord* record, const JobInfoPageFacts& facts);
void FillJobLevelItems(JobInfoCollector* collector, const JobInfoJobFacts& facts);
// The input-tray number of a media-source value.
DWORD MapInputTray(LONG mediaSource);

// UTF-16 to ANSI copies: the length written, -310 for a missing target,
// -320 for a negative length, -340 when the text cannot be converted.
int CopyWideToAnsi(char* target, int length, const WCHAR* text);

}  // namespace Rk
