// Everything the monitor sends to the device or reads from it, through the
// underlying port monitor.
#include <algorithm>
#include <cstring>

#include "portio.h"

namespace Statmon {
namespace {

// The name is a static array because the returned structure carries only a pointer to it, and a
// writable one because pDocName is not a pointer to const. A local array would be gone before the
// port monitor reads the name.
DOC_INFO_3W StatusDocument() {
  static char16_t name[] = u"VODUVE Doc";
  DOC_INFO_3W d{};
  d.pDocName = name;
  d.pOutputFile = nullptr;
  d.pDatatype = nullptr;
  d.dwFlags = 0;
  return d;
}

// Reads return what is already there or wait at most 10 ms for a first byte: that is what MAXDWORD
// in the first two fields with a small constant in the third means. A write gets 10000 ms in all,
// whatever its length.
constexpr COMMTIMEOUTS kUsbTimeouts = {MAXDWORD, MAXDWORD, 10, 0, 10000};
// Reads end after a gap of 10 ms between bytes or 100 ms in total; the two zeros at the end leave
// writes without a time-out.
constexpr COMMTIMEOUTS kReadTimeouts = {10, 0, 100, 0, 0};

bool IsUsbPort(const PortRecord* p) { return p->portKind & kUsbPort; }
bool IsSerial(const PortRecord* p) { return p->portKind & kSerialPort; }

// The last error is saved before the pause for serial ports and put back after it, so the caller
// sees the error of the end call itself.
BOOL EndUnderlyingDocument(PortRecord* p) {
  BOOL ok = p->portFunctions.pfnEndDocPort ? p->portFunctions.pfnEndDocPort(p->portHandle) : FALSE;
  DWORD e = GetLastError();
  if (IsSerial(p)) Sleep(100);
  SetLastError(e);
  return ok;
}

bool PrinterLinkBound(const PortRecord* p) { return p->currentLink && LinkBound(p->currentLink); }

// The underlying read, once more when it gave nothing, with the USB rule of
// a general failure without bytes.
BOOL ReadWithRules(PortRecord* p, BYTE* buffer, DWORD size, DWORD* got, bool usbRule) {
  *got = 0;
  if (!p->portFunctions.pfnReadPort) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  BOOL ok = p->portFunctions.pfnReadPort(p->portHandle, buffer, size, got);
  // The second call is made whether the first one failed or just found nothing, and its result and
  // last error replace those of the first. The test below therefore judges the last call alone.
  if (*got == 0) ok = p->portFunctions.pfnReadPort(p->portHandle, buffer, size, got);
  // The failure is turned into a successful read of as many whole 64-byte blocks as fit: a size of
  // 1000 gives 960, a size below 64 gives 0. Nothing is stored in the buffer here, so a caller
  // that looks at the bytes must have cleared it first, as ReadReplies does.
  if (!ok && *got == 0 && usbRule && GetLastError() == ERROR_GEN_FAILURE && SystemVersion().atLeast51()) {
    *got = size & ~63u;
    SetLastError(0);
    return TRUE;
  }
  if (*got > size) *got = size;  // never trust a count beyond the buffer
  return ok;
}

}  // namespace

// Decides by the port's name, not by portKind. After "USB" at most five digits are read, which
// keeps the number from overflowing, and they must be followed by the end of the name or a colon:
// "USB001" and "USB128:" pass, "USB000", "USB129" and "USB001x" do not.
BOOL IsUsbReadPort(const PortRecord* p) {
  if (!p || !p->portName) return FALSE;
  LPCWSTR n = p->portName;
  if (CompareWideNoCase(n, u"QVUSB", 5) == 0) return TRUE;
  if (CompareWideNoCase(n, u"USB", 3) != 0) return FALSE;
  DWORD number = 0;
  size_t i = 3;
  for (; n[i] >= u'0' && n[i] <= u'9' && i < 8; ++i) number = number * 10 + (n[i] - u'0');
  return i > 3 && (n[i] == 0 || n[i] == u':') && number >= 1 && number <= 128;
}

// An abandoned mutex counts as held, since the wait has made this thread its owner and it must be
// released like any other. Only a time-out or a failed wait gives FALSE.
BOOL TakePortMutex(PortRecord* p, DWORD ms) {
  if (!p || (p->portKind & kSharePort) || !p->portMutex) return TRUE;
  DWORD r = WaitForSingleObject(p->portMutex, ms);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// Takes the result of TakePortMutex as `held`. The share port and missing mutex tests are repeated
// here because that result is TRUE in those cases too, with nothing to release.
void GivePortMutex(PortRecord* p, BOOL held) {
  if (!p || !held || (p->portKind & kSharePort) || !p->portMutex) return;
  ReleaseMutex(p->portMutex);
}

// Starts a document on the underlying port and, on USB, sets the time-outs right after it, even
// when the start failed. The last error of the start is put back at the end so that the time-out
// call cannot hide it.
BOOL StartPortDocument(PortRecord* p, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo) {
  if (!p || !p->portFunctions.pfnStartDocPort) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
  if (IsSerial(p)) Sleep(100);
  BOOL ok = p->portFunctions.pfnStartDocPort(p->portHandle, printer, jobId, level, docInfo);
  DWORD e = GetLastError();
  if (IsUsbPort(p) && p->portFunctions.pfnSetPortTimeOuts) {
    COMMTIMEOUTS t = kUsbTimeouts;
    p->portFunctions.pfnSetPortTimeOuts(p->portHandle, &t, 0);
  }
  SetLastError(e);
  return ok;
}

// Lets calls nest: only the call that really started the document gets *opened set, and callers
// close the channel only then. A function that runs inside an open channel thus leaves it open for
// the one that opened it.
BOOL OpenStatusChannel(PortRecord* p, BOOL* opened) {
  if (opened) *opened = FALSE;
  if (!p) return FALSE;
  if (p->state & kChannelOpen) return TRUE;
  DOC_INFO_3W doc = StatusDocument();
  if (!StartPortDocument(p, p->printerName, 0xFFFFFFFF, 3, reinterpret_cast<LPBYTE>(&doc))) return FALSE;
  p->state |= kChannelOpen;
  if (opened) *opened = TRUE;
  return TRUE;
}

BOOL CloseStatusChannel(PortRecord* p) {
  if (!p) return FALSE;
  BOOL ok = EndUnderlyingDocument(p);
  // The bit is cleared only when the end succeeded. While it stays set, OpenStatusChannel takes
  // the channel as open and starts no new document.
  if (ok) p->state &= ~kChannelOpen;
  return ok;
}

void SetReadTimeouts(PortRecord* p) {
  if (!p || !p->portFunctions.pfnSetPortTimeOuts) return;
  COMMTIMEOUTS t = kReadTimeouts;
  p->portFunctions.pfnSetPortTimeOuts(p->portHandle, &t, 0);
}

// Makes one attempt. TRUE does not mean that bytes went out: a write held back for lack of device
// buffer returns TRUE with *written 0 and writeFailed 1, so callers must look at the count.
BOOL WriteToPort(PortRecord* p, const BYTE* data, DWORD length, DWORD* written) {
  DWORD dummy = 0;
  if (!written) written = &dummy;
  *written = 0;
  p->lastWriteError = 0;
  p->writeFailed = 0;
  if (p->portMode & 0x2) {
    DWORD unit = static_cast<DWORD>(p->bufferUnitKb) * 1024;
    // The budget is kept in bytes and compared in units. With 1 KB units a budget of 4096 is 4
    // units, below the threshold of 5, and leads to the query; a unit of 0 counts as no budget and
    // does so too.
    DWORD units = unit ? p->bufferBudget / unit : 0;
    DWORD threshold = PrinterLinkBound(p) ? 2 : 5;
    if (units < threshold || p->freeBufferKb < threshold) {
      p->deviceReady = 0;
      Sleep(300);
      GetSeams().queryDevice(p);
      // Only the free buffer is tested again after the query. A low budget alone costs the pause
      // and the query but does not hold the write back.
      if (p->freeBufferKb < threshold) {
        p->writeFailed = 1;
        p->deviceReady = 0;
        SetLastError(0);
        return TRUE;
      }
      p->deviceReady = 1;
    }
  }
  if (!p->portFunctions.pfnWritePort) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
  BOOL ok = p->portFunctions.pfnWritePort(p->portHandle, const_cast<LPBYTE>(data), length, written);
  DWORD e = GetLastError();
  // Callers work with `data + taken` and `length - taken`; a count above the length would point
  // past the data and wrap the unsigned difference.
  if (*written > length) *written = length;
  if (IsUsbPort(p) && !ok) {
    p->writeFailed = 1;
    p->lastWriteError = static_cast<LONG>(e);
    if (SystemVersion().atLeast51() && e == ERROR_CANCELLED && (p->state & kInJob) && !(p->state & kDeviceSilent))
      GetSeams().finishJob(p, FALSE);
  }
  // A time-out counts as ready even when no byte was taken. The budget is unsigned, so it stops at
  // 0 instead of wrapping when more was written than it had left.
  if ((p->portMode & 0x2) && (p->state & kInJob)) {
    if (*written || e == ERROR_TIMEOUT) p->deviceReady = 1;
    if (!PrinterLinkBound(p)) p->bufferBudget = *written > p->bufferBudget ? 0 : p->bufferBudget - *written;
  }
  SetLastError(e);
  return ok;
}

void DropPending(PortRecord* p) {
  // Block and length are reset together, because PauseBetweenAttempts looks at the length alone
  // and would take a stale one for another party's partial write.
  Free(p->pendingData);
  p->pendingData = nullptr;
  p->pendingLength = 0;
}

namespace {

// The retries of one write end within the USB write time-out: a device
// whose data path died (it still answers the device ID) fails the write
// there, and the spooler calls again.
constexpr DWORD kRetryWindow = 10000;

// Between two attempts that took nothing the device's stream is at a
// boundary: with `yield` the port's mutex goes to whoever waits for it (a
// second job's StartDocPort, a printer-data request, a poll) and is taken
// back. False when it cannot be taken back, or when the other party left a
// partial write of its own, which must go out first.
bool PauseBetweenAttempts(PortRecord* p, bool yield) {
  // ReleaseMutex fails for a thread that does not own the mutex, so `released` is true only if
  // there was something to give up, and only then is it taken back below.
  const bool released = yield && !(p->portKind & kSharePort) && p->portMutex && ReleaseMutex(p->portMutex);
  Sleep(1000);
  if (!released) return true;
  return TakePortMutex(p, 30000) && !p->pendingLength;
}

// Attempts until one takes a byte: at most 50, 1000 ms apart, within the
// retry window.
BOOL WriteAttempts(PortRecord* p, const BYTE* data, DWORD length, DWORD* taken, DWORD* error, bool yield) {
  BOOL ok = FALSE;
  const DWORD start = GetTickCount();
  for (int attempt = 0; attempt < 50; ++attempt) {
    // The first attempt is made without any check. With writes that fail at once the attempts fall
    // at 0, 1, ... 10 s, eleven in all, and the check at 10000 ms ends the loop. The unsigned
    // difference stays right when the tick count wraps.
    if (attempt && (GetTickCount() - start >= kRetryWindow || !PauseBetweenAttempts(p, yield))) break;
    *taken = 0;
    ok = WriteToPort(p, data, length, taken);
    *error = ok ? 0 : GetLastError();
    // A partial write ends the loop even if the call failed, so `ok` can be FALSE with *taken
    // above 0; WriteWithRetry sorts out that case.
    if (*taken) break;
  }
  return ok;
}

}  // namespace

// Sends pending data first and the new data only once all of that is gone, which keeps the byte
// order. TRUE with *written below `length` means the rest was stored as pending. `retainRest`
// decides only whether new data that could not be sent is kept; the rest of an accepted partial
// write is kept in either case.
BOOL WriteWithRetry(PortRecord* p, const BYTE* data, DWORD length, DWORD* written, BOOL retainRest) {
  DWORD dummy = 0;
  if (!written) written = &dummy;
  *written = 0;
  BOOL opened = FALSE;
  if (!OpenStatusChannel(p, &opened)) return FALSE;
  DWORD error = 0;
  BOOL result = TRUE;
  DWORD lastTaken = 0;
  bool haveNew = data && length;

  if (p->pendingData && p->pendingLength) {
    DWORD taken = 0;
    // The rest of an earlier write: nobody else may write before it.
    BOOL ok = WriteAttempts(p, p->pendingData, p->pendingLength, &taken, &error, false);
    lastTaken = taken;
    if (taken >= p->pendingLength && ok) {
      DropPending(p);
    } else {
      // After a failed USB write the count is not relied on and the whole block stays pending.
      // Elsewhere the taken bytes are cut off: "456789" with 4 taken leaves "89".
      if (taken && (!IsUsbPort(p) || ok)) p->pendingData = DropFront(p->pendingData, &p->pendingLength, taken);
      if (haveNew && retainRest) p->pendingData = AppendBytes(p->pendingData, &p->pendingLength, data, length);
      // A write held back by the buffer check returns TRUE without an error; this gives the caller
      // of a failed call a reason to see.
      if (!error) error = ERROR_TIMEOUT;
      result = FALSE;
      haveNew = false;
    }
  }

  if (result && haveNew) {
    DWORD taken = 0;
    BOOL ok = WriteAttempts(p, data, length, &taken, &error, true);
    lastTaken = taken;
    *written = taken;
    if (taken && (!IsUsbPort(p) || ok)) {
      if (taken < length) p->pendingData = AppendBytes(p->pendingData, &p->pendingLength, data + taken, length - taken);
      error = 0;
    } else if (taken < length || !ok) {
      if (!error) error = ERROR_TIMEOUT;
      result = FALSE;
      if (retainRest) p->pendingData = AppendBytes(p->pendingData, &p->pendingLength, data, length);
    }
  }

  if (lastTaken == 1) p->lastOneByteWrite = static_cast<LONG>(GetTickCount());
  if (opened) CloseStatusChannel(p);
  if (result && (p->portMode & 0x2))
    p->bufferBudget = *written > p->bufferBudget ? 0 : p->bufferBudget - *written;
  SetLastError(result ? 0 : error);
  return result;
}

BOOL ReadFromPort(PortRecord* p, BYTE* buffer, DWORD size, DWORD* read) {
  DWORD dummy = 0;
  if (!read) read = &dummy;
  // Here the USB rule follows portKind, while ReadReplies and ReadAllReplies go by the port's
  // name.
  return ReadWithRules(p, buffer, size, read, IsUsbPort(p));
}

// Starts its own document for each call without looking at kChannelOpen, and keeps the port's
// mutex from before the start until after the end. A failed start is reported as ERROR_BUSY
// whatever its cause; otherwise the error of the read survives the closing calls.
BOOL ReadPort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD read) {
  auto* p = static_cast<PortRecord*>(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  DWORD dummy = 0;
  if (!read) read = &dummy;
  *read = 0;
  BOOL held = TakePortMutex(p, 30000);
  DOC_INFO_3W doc = StatusDocument();
  if (!StartPortDocument(p, p->printerName, 0xFFFFFFFF, 3, reinterpret_cast<LPBYTE>(&doc))) {
    GivePortMutex(p, held);
    return SetLastError(ERROR_BUSY), FALSE;
  }
  p->state |= kChannelOpen;
  BOOL ok = ReadFromPort(p, buffer, size, read);
  DWORD e = GetLastError();
  CloseStatusChannel(p);
  GivePortMutex(p, held);
  SetLastError(e);
  return ok;
}

BOOL ReadReplies(PortRecord* p, BOOL request) {
  if (!p) return FALSE;
  if (!(p->portKind & kBidirectional)) return TRUE;
  BOOL opened = FALSE;
  if (!OpenStatusChannel(p, &opened)) {
    if (IsUsbPort(p)) {
      // With portMode 0 WriteToPort skips its buffer check, and the silent bit keeps it from
      // finishing the job on a cancelled write.
      p->state |= kDeviceSilent;
      p->portMode = 0;
    }
    return FALSE;
  }
  bool usb = IsUsbReadPort(p);
  // One byte less than the buffer has, so that the NUL set behind a full read still fits: 1024 in
  // 1025, 1023 in 1024.
  DWORD chunk = usb ? 1024 : 1023;
  BYTE* buffer = static_cast<BYTE*>(Alloc(usb ? 1025 : 1024));
  if (!buffer) {
    if (opened) CloseStatusChannel(p);
    return FALSE;
  }
  // A device that never stops sending would hold the port for ever.
  DWORD total = 0;
  while (total < kReplyReadLimit) {
    DWORD got = 0;
    // A USB general failure can count as a read without filling the buffer. Cleared bytes are then
    // dropped as NULs below instead of old text being handled twice.
    memset(buffer, 0, chunk + 1 > 1024 ? 1025 : 1024);
    if (!ReadWithRules(p, buffer, chunk, &got, usb) || got == 0) break;
    // Counted before the NULs are dropped, so a device that sends nothing but padding reaches the
    // limit as well.
    total += got;
    // Replies are framed by their line ends and form feeds; a NUL in a read
    // (padding of some devices) is none of them and is dropped, so that the
    // text after it is neither cut off nor kept apart.
    got = static_cast<DWORD>(std::remove(buffer, buffer + got, BYTE{0}) - buffer);
    if (got == 0) continue;
    buffer[got] = 0;
    char* text = reinterpret_cast<char*>(buffer);
    DWORD textLength = got;
    char* joined = nullptr;
    // An unfinished reply that outgrows what one call reads is dropped.
    if (p->partialReply && strlen(p->partialReply) + got > kReplyReadLimit) {
      FreeNarrow(p->partialReply);
      p->partialReply = nullptr;
    }
    if (p->partialReply) {
      size_t before = strlen(p->partialReply);
      joined = static_cast<char*>(Alloc(before + got + 1));
      // If the joined block cannot be had, the kept part is given up and the step gets the new
      // read alone.
      if (joined) {
        memcpy(joined, p->partialReply, before);
        memcpy(joined + before, buffer, got);
        text = joined;
        textLength = static_cast<DWORD>(before + got);
      }
      FreeNarrow(p->partialReply);
      p->partialReply = nullptr;
    }
    // Preset to the full length, so a step that returns 1 without setting it leaves nothing to
    // keep. Result 1 keeps the text from `unfinished` on for the next read, 2 ends the reading,
    // and other values just go on.
    DWORD unfinished = textLength;
    int step = GetSeams().replyStep(p, text, textLength, request, &unfinished);
    if (step == 1 && unfinished < textLength) {
      char* rest = static_cast<char*>(Alloc(textLength - unfinished + 1));
      if (rest) memcpy(rest, text + unfinished, textLength - unfinished);
      p->partialReply = rest;
    }
    // Freed only after the rest was copied, since `text` may point into this block.
    Free(joined);
    if (step == 2) break;
  }
  Free(buffer);
  if (opened) CloseStatusChannel(p);
  return TRUE;
}

// The caller owns *buffer and frees it, also after FALSE: what was read before a failed allocation
// is still there with its length.
BOOL ReadAllReplies(PortRecord* p, BYTE** buffer, DWORD* capacity, DWORD* length, DWORD limit) {
  if (!p || !buffer || !capacity || !length) return FALSE;
  BOOL opened = FALSE;
  if (!OpenStatusChannel(p, &opened)) return FALSE;
  bool usb = IsUsbReadPort(p);
  DWORD chunk = usb ? 1024 : 1023;
  BYTE scratch[1024];
  BOOL result = TRUE;
  while (*length < limit) {
    DWORD got = 0;
    if (!ReadWithRules(p, scratch, chunk, &got, usb) || got == 0) break;
    // Bytes beyond the limit are read from the device and discarded. With a limit of 5000 and
    // reads of 1024, the fifth read is cut to 904.
    if (got > limit - *length) got = limit - *length;
    if (*length + got > *capacity) {
      DWORD grown = *capacity + 4096;
      while (grown < *length + got) grown += 4096;
      BYTE* bigger = static_cast<BYTE*>(Alloc(grown));
      if (!bigger) {
        result = FALSE;
        break;
      }
      if (*buffer && *length) memcpy(bigger, *buffer, *length);
      Free(*buffer);
      *buffer = bigger;
      *capacity = grown;
    }
    memcpy(*buffer + *length, scratch, got);
    *length += got;
  }
  if (opened) CloseStatusChannel(p);
  return result;
}

}  // namespace Statmon
