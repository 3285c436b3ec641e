// Where every byte of a job goes: the printer job, the internal page spool,
// a file, or a printer job and a file at once. Small writes gather in the
// 64 KB buffer of the page-description output's sink; longer runs go
// straight through after it. The page spool keeps a position table per page
// and typed records inside each page, in a gathering temporary file. Beside
// it: the file and printer write wrappers, an extra RAW job on the same
// printer and the fax send list.
#pragma once

#include "TempFile.h"
#include "output_sink.h"
#include "windows.h"

namespace Rk {

enum OutputMode : WORD {
  kOutputClosed = 0,
  kOutputPrinter = 1,
  kOutputSpool = 2,
  kOutputFile = 3,
  kOutputPrinterAndFile = 4,
  kOutputFileOnly = 5,
};

struct EntryTable {
  WORD capacity;
  WORD entrySize;
  WORD step;
  BYTE* entries;  // GlobalAlloc'ed, cleared
};

int InitEntryTable(EntryTable* table, WORD entrySize, WORD count);
int GrowEntryTable(EntryTable* table);
int FreeEntryTable(EntryTable* table);

struct SpoolPagePosition {
  DWORD start;
  DWORD end;
  LONG firstRecord;  // -1 none
};

struct SpoolCursor {
  WORD state;  // 0 idle, 1 reading, 2 writing
  LONG firstRecord;
  LONG lastRecord;
  LONG nextRecord;
  DWORD endOffset;
  DWORD readPosition;
};

enum SpoolCursorState : WORD { kCursorIdle = 0, kCursorReading = 1, kCursorWriting = 2 };

#pragma pack(push, 1)
struct SpoolRecordHeader {
  WORD type;
  WORD length;
  DWORD distance;  // to the next record of the page; 0 for the last
};
#pragma pack(pop)
static_assert(sizeof(SpoolRecordHeader) == 8, "page-spool record header");

class OutputChannel : public Qvpf::OutputSink {
 public:
  OutputChannel();
  bool IsOpen() const override { return mode != kOutputClosed; }
  // With the buffer empty: while spooling, the next buffer ends where the
  // spool file's piece does, so the buffers after it go to the file whole
  // and uncopied; otherwise buffers are whole.
  void FitFillToSpool();

  WORD mode = kOutputClosed;
  HANDLE printer = nullptr;  // never closed by the channel
  WORD firstPage = 0;
  WORD pageCount = 0;
  EntryTable pageInfo{};
  TempFileContext spool{};
  HMODULE module = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD messageId = 0;
  EntryTable positions{};
  SpoolCursor cursor{};
  // While a job of the channel's own takes the output: the document's job,
  // given back when that job ends.
  HANDLE documentPrinter = nullptr;
  // The spool file's last piece: the sink's buffers and the records land at
  // any offset, and the file takes them as whole aligned pieces from here.
  // Not cleared, as the sink's buffer is not.
  BYTE spoolGather[kTempFileGather];

 protected:
  bool WriteThrough(const uint8_t* bytes, uint32_t length) override;
};

// Operations: 0 (or a count) on success, -1 on failure.
OutputChannel* CreateOutputChannel(HMODULE module);
void FreeOutputChannel(OutputChannel* channel);
int OutputChannelInit(OutputChannel* channel);
int OutputChannelWrite(OutputChannel* channel, DWORD length, const void* data);
int OutputChannelFlush(OutputChannel* channel);
int OutputChannelSetMode(OutputChannel* channel, WORD mode);
int OutputChannelOpenFile(OutputChannel* channel, const WCHAR* path);
int OutputChannelCloseFile(OutputChannel* channel);
int OutputChannelClose(OutputChannel* channel);
int OutputChannelSpoolWrite(OutputChannel* channel, DWORD length, const void* data);

int SpoolReset(OutputChannel* channel, WORD firstPage, WORD step, WORD pageInfoSize);
int SpoolBeginPage(OutputChannel* channel, WORD page);
int SpoolEndPage(OutputChannel* channel);
int SpoolSetPageInfo(OutputChannel* channel, WORD page, const void* info, WORD size);
int SpoolGetPageInfo(OutputChannel* channel, WORD page, void* info, WORD size);
int SpoolWriteRecord(OutputChannel* channel, WORD type, WORD length, const void* data);
int SpoolOpenPage(OutputChannel* channel, WORD page);
// 0 with the header, 3 at the page's end, -1 on failure.
int SpoolReadRecordHeader(OutputChannel* channel, SpoolRecordHeader* header);
int SpoolReadBytes(OutputChannel* channel, DWORD length, void* buffer);
// The page's position entry; false for a page not spooled.
bool SpoolGetPagePosition(OutputChannel* channel, WORD page, SpoolPagePosition* position);

// Wrappers.
HANDLE CreateOrOpenFile(const WCHAR* path, DWORD flags);  // 1 create always, 2 read only
bool ReadFileChecked(HANDLE file, void* buffer, DWORD count, DWORD* read);
bool WriteFileChecked(HANDLE file, const void* data, DWORD count, DWORD* written);
LONG SeekFileToEnd(HANDLE file);
bool WritePrinterChunked(HANDLE printer, const void* data, DWORD count, DWORD* written);
HANDLE OpenExtraRawJob(HANDLE printer, const WCHAR* documentName);
// A RAW job of the channel's own on the printer (opened again by its name,
// its document and a page started): the writes go into it until
// OutputChannelEndOutput. 0, or -1 when it cannot be opened.
int OutputChannelOpenRawJob(OutputChannel* channel, HANDLE printer, const WCHAR* documentName);
// Flushes; a job of the channel's own is ended (or, when `endedWell` is
// false, aborted) and closed and the document's job takes the output again;
// otherwise the channel is closed. 0, or -1.
int OutputChannelEndOutput(OutputChannel* channel, bool endedWell);
bool ReadFaxSendList(HANDLE printer, BYTE** block, DWORD* size);

inline constexpr DWORD kPrinterWritePiece = 1000000;
inline constexpr DWORD kFaxSendListPiece = 768;
inline constexpr UINT kFileWriteCaption = 4121;

}  // namespace Rk
