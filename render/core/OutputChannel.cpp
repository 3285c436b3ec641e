/*
 * Carries output bytes to a printer, a file, both, or a temporary spool, as the channel's mode
 * says. Buffered bytes leave through WriteThrough, which picks the destination, and
 * OutputChannelSetMode flushes them to the old one before switching. For spooled pages SpoolReset
 * comes first, then SpoolBeginPage, the writes and SpoolEndPage for each page; SpoolOpenPage and
 * the read functions walk a finished page later. Both sides share one cursor, which must be idle
 * before a page is begun or opened. Wrappers for files, a separate raw print job and a list kept
 * in printer data complete it.
 */
#include "OutputChannel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win/ui.h"

namespace Rk {

namespace {

// The box is modal, so the write that failed waits here until the user answers. Without a module
// both texts stay empty.
void ShowFileWriteMessage(const OutputChannel* channel, bool flushing) {
  WCHAR text[256] = {};
  WCHAR caption[256] = {};
  if (channel->module) {
    LoadStringW(channel->module, channel->messageId, text, 256);
    // Outside a flush the caption is cut to 31 characters and a terminator.
    LoadStringW(channel->module, kFileWriteCaption, caption, flushing ? 256 : 32);
  }
  MessageBoxW(GetActiveWindow(), text, caption, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

// Checks against the capacity, not the page count, so that the page being written can reach its
// entry before it is counted. The pointer goes stale when GrowEntryTable moves the block.
SpoolPagePosition* PositionAt(OutputChannel* channel, WORD index) {
  if (!channel->positions.entries || index >= channel->positions.capacity) return nullptr;
  return reinterpret_cast<SpoolPagePosition*>(channel->positions.entries) + index;
}

// The spool's size, the gathered bytes counted: they need not reach the
// file for the records' offsets.
LONG SpoolSize(OutputChannel* channel) { return GetTempFileSize(&channel->spool); }

// Has no retry limit: it ends with a full write, a failed seek, or a spool that is no longer open.
bool WriteSpoolDword(OutputChannel* channel, LONG at, DWORD value) {
  for (;;) {
    if (SeekTempFile(&channel->spool, at) < 0) return false;
    if (WriteTempFile(&channel->spool, &value, 4) == 4) return true;
    // A failed write that the user wants retried goes to the same place.
    if (!channel->spool.open) return false;
  }
}

// Links records by distance. A header goes out with distance 0, and the next append fills it in:
// with records starting at 100 and 120, the value 20 is written at 104. Raw bytes between two
// records count into the distance. The last record of a page keeps 0, which SpoolReadRecordHeader
// takes as "up to the page's end".
int SpoolAppendRecord(OutputChannel* channel, WORD type, WORD length, const void* data) {
  SpoolCursor& c = channel->cursor;
  if (c.state != kCursorWriting || (length > 0 && !data)) return -1;
  const LONG here = SpoolSize(channel);
  if (here < 0) return -1;
  c.endOffset = DWORD(here);
  if (c.firstRecord < 0) {
    c.firstRecord = here;
  } else if (!WriteSpoolDword(channel, c.lastRecord + 4, DWORD(here - c.lastRecord))) {
    // The previous record could not be linked to this one, so the spool is closed to further
    // writes instead of growing behind a broken chain.
    channel->spool.open = 0;
    return -1;
  }
  c.lastRecord = here;
  // Patching the previous header moved the file position, so go back to the end before the new
  // header is written.
  if (SeekTempFile(&channel->spool, LONG(c.endOffset)) < 0) return -1;
  const SpoolRecordHeader header{type, length, 0};
  if (WriteTempFile(&channel->spool, &header, sizeof header) != int(sizeof header)) return -1;
  c.endOffset += sizeof header;
  if (length > 0 && WriteTempFile(&channel->spool, data, length) != int(length)) return -1;
  c.endOffset += length;
  // These writes bypass the channel's buffer, so its fill level has to be worked out again from
  // the new spool size.
  channel->FitFillToSpool();
  return SpoolSize(channel) == LONG(c.endOffset) ? 0 : -1;
}

}  // namespace

// ---- Entry tables ----

int InitEntryTable(EntryTable* table, WORD entrySize, WORD count) {
  // The count serves as capacity and as the step of later growth. A block already in the table is
  // not freed, so callers empty it first. Entries start zeroed; on failure the table is left
  // empty.
  if (!table) return -1;
  table->entries = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(entrySize) * count));
  if (!table->entries) {
    *table = EntryTable{};
    return -1;
  }
  table->capacity = count;
  table->entrySize = entrySize;
  table->step = count;
  return 0;
}

// Moves the entries to a larger zeroed block, which invalidates pointers into the old one.
// Capacity is a WORD, so a step of 40000 cannot grow even once: 80000 exceeds 65535. On failure
// the old table stays as it was.
int GrowEntryTable(EntryTable* table) {
  if (!table || !table->entries || table->step == 0 || DWORD(table->capacity) + table->step > 0xFFFF) return -1;
  const WORD capacity = WORD(table->capacity + table->step);
  auto* entries = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(table->entrySize) * capacity));
  if (!entries) return -1;
  std::memcpy(entries, table->entries, SIZE_T(table->entrySize) * table->capacity);
  GlobalFree(table->entries);
  table->entries = entries;
  table->capacity = capacity;
  return 0;
}

// Resetting the table lets a repeated call find no block to free.
int FreeEntryTable(EntryTable* table) {
  if (!table) return -1;
  if (table->entries) GlobalFree(table->entries);
  *table = EntryTable{};
  return 0;
}

// ---- The channel ----

OutputChannel::OutputChannel() { spool.file = INVALID_HANDLE_VALUE; }

// Makes the buffer end on a gather boundary of the spool. With gather size G and a spool of 3G +
// 10 bytes the fill is G - 10; on an exact boundary it is G. It has to run again whenever the mode
// or the spool's size changes.
void OutputChannel::FitFillToSpool() {
  const bool spooling = mode == kOutputSpool && spool.open && spool.gather;
  SetFill(spooling ? kTempFileGather - spool.size % kTempFileGather : kBufferSize);
}

// A short write counts as failure only during a flush. In the closed mode no destination matches,
// and the bytes are dropped with a result of true.
bool OutputChannel::WriteThrough(const uint8_t* bytes, uint32_t length) {
  const bool flushing = InFlush();
  bool ok = true;
  switch (mode) {
    case kOutputSpool:
      ok = OutputChannelSpoolWrite(this, length, bytes) >= 0;
      FitFillToSpool();
      return ok;
    case kOutputPrinter:
    case kOutputPrinterAndFile: {
      DWORD written = 0;
      // With printer and file together, a printer failure does not keep the bytes from the file;
      // it only makes the result false.
      if (!printer || !WritePrinterChunked(printer, bytes, length, &written) || (flushing && written < length))
        ok = false;
      if (mode == kOutputPrinter) return ok;
      break;
    }
    default:
      break;
  }
  if (mode == kOutputFile || mode == kOutputPrinterAndFile || mode == kOutputFileOnly) {
    DWORD written = 0;
    // A missing file handle takes the same path as a failed write, message included.
    if (file == INVALID_HANDLE_VALUE || !WriteFileChecked(file, bytes, length, &written) ||
        (flushing && written < length)) {
      ShowFileWriteMessage(this, flushing);
      return false;
    }
  }
  return ok;
}

OutputChannel* CreateOutputChannel(HMODULE module) {
  auto* channel = new (std::nothrow) OutputChannel;
  if (!channel) return nullptr;
  channel->module = module;
  OutputChannelInit(channel);
  return channel;
}

// Does not flush and does not close the printer handle. OutputChannelClose has to come before it
// if buffered bytes are still to go out.
void FreeOutputChannel(OutputChannel* channel) {
  if (!channel) return;
  if (channel->file != INVALID_HANDLE_VALUE) CloseHandle(channel->file);
  DeleteTempFile(&channel->spool);
  FreeEntryTable(&channel->pageInfo);
  FreeEntryTable(&channel->positions);
  delete channel;
}

int OutputChannelInit(OutputChannel* channel) {
  if (!channel) return -1;
  channel->firstPage = 0;
  channel->pageCount = 0;
  FreeEntryTable(&channel->pageInfo);
  FreeEntryTable(&channel->positions);
  return InitTempFile(&channel->spool, false, channel->module);
}

int OutputChannelWrite(OutputChannel* channel, DWORD length, const void* data) {
  if (!channel) return -1;
  return channel->Write(length, data);
}

int OutputChannelFlush(OutputChannel* channel) { return channel ? channel->Flush() : -1; }

// The flush runs while the old mode is still set, so gathered bytes reach the destination they
// were written for. The mode changes even when that flush fails; the result only reports it.
int OutputChannelSetMode(OutputChannel* channel, WORD mode) {
  if (!channel || channel->mode > kOutputFileOnly || mode > kOutputFileOnly) return -1;
  const int result = channel->mode == kOutputClosed ? 0 : channel->Flush();
  channel->mode = mode;
  channel->FitFillToSpool();
  return result;
}

int OutputChannelOpenFile(OutputChannel* channel, const WCHAR* path) {
  if (!channel) return -1;
  // Flag 1 empties an existing file, so output starts from nothing.
  HANDLE file = CreateOrOpenFile(path, 1);
  if (file == INVALID_HANDLE_VALUE) return -1;
  if (SeekFileToEnd(file) < 0) {
    CloseHandle(file);
    return -1;
  }
  channel->file = file;
  OutputChannelSetMode(channel, kOutputFile);
  return 0;
}

// Flushes while the handle is still valid, then leaves the channel in printer mode whatever its
// mode was. A second call finds no handle and returns -1.
int OutputChannelCloseFile(OutputChannel* channel) {
  if (!channel || channel->file == INVALID_HANDLE_VALUE) return -1;
  channel->Flush();
  SeekFileToEnd(channel->file);
  OutputChannelSetMode(channel, kOutputPrinter);
  const BOOL closed = CloseHandle(channel->file);
  channel->file = INVALID_HANDLE_VALUE;
  return closed ? 0 : -1;
}

// The file modes are first turned back into printer mode, so the last flush goes to the printer.
// The printer handle is only forgotten, not closed, and stays with whoever opened it. Without a
// printer the result is -1, even though the flush has been made.
int OutputChannelClose(OutputChannel* channel) {
  if (!channel) return -1;
  if (channel->mode == kOutputFile) {
    OutputChannelCloseFile(channel);
  } else if (channel->mode == kOutputPrinterAndFile) {
    channel->Flush();
    OutputChannelSetMode(channel, kOutputPrinter);
    if (channel->file != INVALID_HANDLE_VALUE) CloseHandle(channel->file);
    channel->file = INVALID_HANDLE_VALUE;
  }
  const int result = channel->Flush();
  if (!channel->printer) return -1;
  channel->printer = nullptr;
  channel->mode = kOutputClosed;
  channel->FitFillToSpool();
  return result;
}

// Seeks to the end each time, since reading or patching a record may have left the position
// elsewhere. A partial write is reported as -1, not as a shorter length.
int OutputChannelSpoolWrite(OutputChannel* channel, DWORD length, const void* data) {
  if (!channel || !channel->spool.open) return -1;
  if (SeekTempFileEnd(&channel->spool) < 0) return -1;
  return WriteTempFile(&channel->spool, data, length) == int(length) ? int(length) : -1;
}

// ---- Page spool ----

int SpoolReset(OutputChannel* channel, WORD firstPage, WORD step, WORD pageInfoSize) {
  // The step is the tables' first size and their growth, so it cannot be 0.
  if (!channel || step == 0) return -1;
  channel->firstPage = firstPage;
  channel->pageCount = 0;
  FreeEntryTable(&channel->pageInfo);
  FreeEntryTable(&channel->positions);
  // Size 0 becomes 1, so that the table still gets a real block when no page information is kept.
  int result = InitEntryTable(&channel->pageInfo, pageInfoSize ? pageInfoSize : 1, step);
  if (result == 0) result = InitEntryTable(&channel->positions, sizeof(SpoolPagePosition), step);
  channel->cursor = SpoolCursor{kCursorIdle, -1, -1, -1, 0, 0};
  // Created last, so a failed table allocation leaves no new temporary file behind.
  if (result == 0) result = CreateTempFile(&channel->spool, channel->spoolGather);
  if (result != 0) {
    FreeEntryTable(&channel->pageInfo);
    FreeEntryTable(&channel->positions);
    return -1;
  }
  return 0;
}

// Pages must come in sequence: with first page 3 and two pages finished, only 5 is accepted. The
// count rises in SpoolEndPage, not here.
int SpoolBeginPage(OutputChannel* channel, WORD page) {
  if (!channel || page != WORD(channel->firstPage + channel->pageCount)) return -1;
  // Empties the buffer into the old destination before the page's start is measured. In the closed
  // mode a failure does not matter.
  if (channel->Flush() < 0 && channel->mode != kOutputClosed) return -1;
  const WORD index = channel->pageCount;
  while (index >= channel->pageInfo.capacity)
    if (GrowEntryTable(&channel->pageInfo) != 0) return -1;
  while (index >= channel->positions.capacity)
    if (GrowEntryTable(&channel->positions) != 0) return -1;
  // Wipes the page's information, so SpoolSetPageInfo has to be called after the page is begun,
  // not before.
  std::memset(channel->pageInfo.entries + SIZE_T(index) * channel->pageInfo.entrySize, 0,
              channel->pageInfo.entrySize);
  const LONG size = SpoolSize(channel);
  if (size < 0) return -1;
  *PositionAt(channel, index) = SpoolPagePosition{DWORD(size), DWORD(size), -1};
  SpoolCursor& c = channel->cursor;
  if (c.state != kCursorIdle) return -1;
  c.firstRecord = c.lastRecord = -1;
  c.state = kCursorWriting;
  c.endOffset = DWORD(size);
  // Switched last, once the start offset is recorded, so that buffered writes from here on belong
  // to the page.
  return OutputChannelSetMode(channel, kOutputSpool);
}

// The flush comes before the size is taken, so the page's end covers bytes still in the buffer. A
// page without records gets -1 as its first record.
int SpoolEndPage(OutputChannel* channel) {
  if (!channel) return -1;
  channel->Flush();
  if (channel->mode != kOutputSpool) return -1;
  SpoolCursor& c = channel->cursor;
  LONG first = -1;
  const LONG size = SpoolSize(channel);
  if (size < 0) return -1;
  if (c.state == kCursorWriting) {
    first = c.firstRecord;
    c.endOffset = DWORD(size);
    c.state = kCursorIdle;
  }
  SpoolPagePosition* position = PositionAt(channel, channel->pageCount);
  if (!position) return -1;
  // The end is exclusive: the next page can start at this same offset.
  position->end = DWORD(size);
  position->firstRecord = first;
  OutputChannelSetMode(channel, kOutputPrinter);
  // Only now can SpoolGetPagePosition find the page, with its entry complete.
  ++channel->pageCount;
  return 0;
}

// The limit is the table's capacity, not the page count, so information can be stored for the page
// still being written. With first page 3 and capacity 10, pages 3 to 12 are accepted.
int SpoolSetPageInfo(OutputChannel* channel, WORD page, const void* info, WORD size) {
  if (!channel || !info || page < channel->firstPage ||
      DWORD(page) >= DWORD(channel->firstPage) + channel->pageInfo.capacity || size != channel->pageInfo.entrySize)
    return -1;
  std::memcpy(channel->pageInfo.entries + SIZE_T(page - channel->firstPage) * size, info, size);
  return 0;
}

// A page whose information was not set reads as zeros, because entries start cleared.
int SpoolGetPageInfo(OutputChannel* channel, WORD page, void* info, WORD size) {
  if (!channel || !info || page < channel->firstPage ||
      DWORD(page) >= DWORD(channel->firstPage) + channel->pageInfo.capacity || size != channel->pageInfo.entrySize)
    return -1;
  std::memcpy(info, channel->pageInfo.entries + SIZE_T(page - channel->firstPage) * size, size);
  return 0;
}

int SpoolWriteRecord(OutputChannel* channel, WORD type, WORD length, const void* data) {
  if (!channel || !channel->spool.open || SeekTempFileEnd(&channel->spool) < 0) return -1;
  // Buffered raw bytes go into the spool ahead of the record, which keeps the order in which the
  // caller wrote them.
  channel->Flush();
  return SpoolAppendRecord(channel, type, length, data);
}

// Answers for finished pages only; the one being written is not counted yet.
bool SpoolGetPagePosition(OutputChannel* channel, WORD page, SpoolPagePosition* position) {
  if (!channel || !position || page < channel->firstPage || page >= channel->firstPage + channel->pageCount)
    return false;
  *position = *PositionAt(channel, WORD(page - channel->firstPage));
  return true;
}

// Reading starts at the page's start, not at its first record. If the page begins at 0 and the
// first record lies at 40, those 40 raw bytes must be read before a header can be.
int SpoolOpenPage(OutputChannel* channel, WORD page) {
  SpoolPagePosition p{};
  if (!SpoolGetPagePosition(channel, page, &p) || channel->cursor.state != kCursorIdle) return -1;
  SpoolCursor& c = channel->cursor;
  c.state = kCursorReading;
  c.readPosition = p.start;
  c.endOffset = p.end;
  c.firstRecord = p.firstRecord;
  // Without records the page's end stands in, so a header read there reports the end instead of
  // failing.
  c.nextRecord = p.firstRecord >= 0 ? p.firstRecord : LONG(p.end);
  return 0;
}

// The length is not cut at the page's end, so callers must take it from a record header or the
// page's offsets.
int SpoolReadBytes(OutputChannel* channel, DWORD length, void* buffer) {
  if (!channel) return -1;
  if (length == 0) return 0;
  SpoolCursor& c = channel->cursor;
  if (SeekTempFile(&channel->spool, LONG(c.readPosition)) < 0) return -1;
  const int read = ReadTempFile(&channel->spool, buffer, length);
  if (read < 0) return -1;
  c.readPosition += DWORD(read);
  return read;
}

// Returns 0 with a header and 3 at the page's end. The position must stand exactly on the next
// record, so the payload has to be read in full first: after a record at 100 with distance 20, the
// next call works only at 120.
int SpoolReadRecordHeader(OutputChannel* channel, SpoolRecordHeader* header) {
  if (!channel || !header) return -1;
  SpoolCursor& c = channel->cursor;
  if (c.readPosition > c.endOffset || LONG(c.readPosition) != c.nextRecord) return -1;
  if (c.readPosition == c.endOffset) {
    if (c.state != kCursorReading) return -1;
    // Reaching the end frees the cursor; until then no other page can be opened or begun.
    c.state = kCursorIdle;
    return 3;
  }
  if (SeekTempFile(&channel->spool, LONG(c.readPosition)) < 0 ||
      ReadTempFile(&channel->spool, header, sizeof *header) != int(sizeof *header))
    return -1;
  c.readPosition += sizeof *header;
  const DWORD at = c.readPosition - sizeof *header;
  c.nextRecord = header->distance ? LONG(at + header->distance) : LONG(c.endOffset);
  return 0;
}

// ---- Wrappers ----

HANDLE CreateOrOpenFile(const WCHAR* path, DWORD flags) {
  if (!path) return INVALID_HANDLE_VALUE;
  const DWORD access = (flags & 2) ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  return CreateFileW(path, access, 0, nullptr, (flags & 1) ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// End of file is a success with 0 bytes read, so callers have to look at the count as well.
bool ReadFileChecked(HANDLE file, void* buffer, DWORD count, DWORD* read) {
  if (read) *read = 0;
  if (file == INVALID_HANDLE_VALUE) return false;
  if (count == 0) return true;
  if (!buffer) return false;
  DWORD got = 0;
  const BOOL ok = ReadFile(file, buffer, count, &got, nullptr);
  if (read) *read = ok ? got : 0;
  return ok != FALSE;
}

// Writing nothing succeeds even on an invalid handle, since the count is tested first;
// ReadFileChecked tests the handle first.
bool WriteFileChecked(HANDLE file, const void* data, DWORD count, DWORD* written) {
  if (written) *written = 0;
  if (count == 0) return true;
  if (!data || file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const BOOL ok = WriteFile(file, data, count, &put, nullptr);
  if (written) *written = ok ? put : 0;
  return ok != FALSE;
}

// The offset is returned as a signed 32-bit value, so an end at 2 GB or beyond comes back negative
// and callers take it as a failure.
LONG SeekFileToEnd(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return -1;
  const DWORD at = SetFilePointer(file, 0, nullptr, FILE_END);
  return at == INVALID_SET_FILE_POINTER ? -1 : LONG(at);
}

// A full piece cut short fails the call and sets the written count to 0, although earlier pieces
// have already gone out. A shortfall in the last piece shows only in that count.
bool WritePrinterChunked(HANDLE printer, const void* data, DWORD count, DWORD* written) {
  if (written) *written = 0;
  if (count == 0) return true;
  if (!data) return false;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  DWORD total = 0;
  // Strictly greater leaves 1 to kPrinterWritePiece bytes for the final call: data of exactly two
  // pieces sends one here and one after the loop.
  while (count - total > kPrinterWritePiece) {
    DWORD put = 0;
    if (!WritePrinter(printer, const_cast<BYTE*>(bytes + total), kPrinterWritePiece, &put) ||
        put != kPrinterWritePiece) {
      if (written) *written = 0;
      return false;
    }
    total += put;
  }
  DWORD put = 0;
  const BOOL ok = WritePrinter(printer, const_cast<BYTE*>(bytes + total), count - total, &put);
  if (written) *written = total + put;
  return ok != FALSE;
}

// Has three outcomes: a new job's handle, null on failure, or the handle passed in when the
// printer's information cannot be sized or allocated. Callers must compare before closing the
// result.
HANDLE OpenExtraRawJob(HANDLE printer, const WCHAR* documentName) {
  DWORD needed = 0;
  // Called without a buffer just to learn the size needed.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  BYTE* info = needed ? static_cast<BYTE*>(GlobalAlloc(GPTR, needed)) : nullptr;
  if (!info) return printer;
  WCHAR name[256] = {};
  const bool read = GetPrinterW(printer, 1, info, needed, &needed) != FALSE;
  if (read) {
    const WCHAR* pName = reinterpret_cast<const PRINTER_INFO_1W*>(info)->pName;
    // Copied out because the block is freed before the printer is opened by this name.
    for (int i = 0; pName && i < 255 && pName[i]; ++i) name[i] = pName[i];
  }
  GlobalFree(info);
  if (!read) return nullptr;
  HANDLE job = nullptr;
  if (!OpenPrinterW(name, &job, nullptr) || !job) return nullptr;
  WCHAR document[264] = {};
  for (int i = 0; documentName && i < 263 && documentName[i]; ++i) document[i] = documentName[i];
  // The RAW data type makes the spooler pass the bytes on as they are.
  WCHAR raw[] = u"RAW";
  DOC_INFO_1W doc{document, nullptr, raw};
  StartDocPrinterW(job, 1, reinterpret_cast<LPBYTE>(&doc));
  StartPagePrinter(job);
  return job;
}

// Sets the channel's own printer aside in documentPrinter and puts the job in its place. A value
// already there means a job is running, so a second one is refused. OutputChannelEndOutput undoes
// the swap.
int OutputChannelOpenRawJob(OutputChannel* channel, HANDLE printer, const WCHAR* documentName) {
  if (!channel || !printer || channel->documentPrinter) return -1;
  if (channel->mode != kOutputClosed && channel->Flush() < 0) return -1;
  HANDLE job = OpenExtraRawJob(printer, documentName);
  // Getting the same handle back means no separate job exists, and ending it later would close the
  // caller's printer.
  if (!job || job == printer) return -1;
  channel->documentPrinter = channel->printer;
  channel->printer = job;
  channel->mode = kOutputPrinter;
  channel->FitFillToSpool();
  return 0;
}

int OutputChannelEndOutput(OutputChannel* channel, bool endedWell) {
  if (!channel) return -1;
  if (!channel->documentPrinter) return OutputChannelClose(channel);
  HANDLE job = channel->printer;
  // The last bytes must reach the job before its page ends. If they do not, the job is aborted
  // even when the caller reports success.
  int result = channel->Flush() < 0 ? -1 : 0;
  if (result != 0) endedWell = false;
  // A copy that did not go through whole is not passed off as printed.
  if (endedWell) {
    if (!EndPagePrinter(job) || !EndDocPrinter(job)) result = -1;
  } else {
    AbortPrinter(job);
    // An aborted copy gives -1 also when the caller asked for it.
    result = -1;
  }
  if (!ClosePrinter(job)) result = -1;
  channel->printer = channel->documentPrinter;
  channel->documentPrinter = nullptr;
  channel->mode = channel->printer ? kOutputPrinter : kOutputClosed;
  channel->FitFillToSpool();
  return result;
}

// The list is stored as a total size and numbered pieces starting at 1. On success the caller owns
// the block and frees it with GlobalFree; on failure the outputs stay null and 0.
bool ReadFaxSendList(HANDLE printer, BYTE** block, DWORD* size) {
  if (!block || !size) return false;
  *block = nullptr;
  *size = 0;
  DWORD total = 0, type = 0, needed = 0;
  WCHAR sizeName[] = u"FaxSendListSize";
  if (GetPrinterDataW(printer, sizeName, &type, reinterpret_cast<LPBYTE>(&total), sizeof total, &needed) !=
      ERROR_SUCCESS)
    return false;
  // Rounds up: a total of two pieces and one byte gives 3, and the last read asks for a single
  // byte.
  const DWORD pieces = (total + kFaxSendListPiece - 1) / kFaxSendListPiece;
  if (pieces >= 100) return false;
  // An empty list still yields a block, so success always comes with a pointer to free.
  BYTE* out = static_cast<BYTE*>(GlobalAlloc(GPTR, total ? total : 1));
  if (!out) return false;
  for (DWORD i = 0; i < pieces; ++i) {
    WCHAR name[32] = {};
    wsprintfW(name, u"%s%d", u"FaxSendList", int(i + 1));
    const DWORD want = std::min<DWORD>(kFaxSendListPiece, total - i * kFaxSendListPiece);
    if (GetPrinterDataW(printer, name, &type, out + i * kFaxSendListPiece, want, &needed) != ERROR_SUCCESS) {
      GlobalFree(out);
      return false;
    }
  }
  *block = out;
  *size = total;
  return true;
}

}  // namespace Rk
