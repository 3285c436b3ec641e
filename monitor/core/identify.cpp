// Who the device is (its device ID over USB or SNMP), whether this driver
// serves it, and the request-reply queries of the printer-data answers.
#include <cstring>

#include "portio.h"
#include "statusblock.h"

namespace Statmon {
namespace {

// Asks a printer for its device ID, decides from it whether the driver serves the model, and keeps
// the port's state flags and published condition in step. QueryDevice takes the USB or network
// path; an answer goes to ProcessIdentifier, while silence drops pending data and resets the error
// and supply variables. The service-tag, display-language and raw PJL requests are refused while
// jobs are queued. They take the port mutex where one applies, repeat the device query, send a
// command, collect replies and release everything through EndQuery.
constexpr DWORD kIdSize = 2048;

// A length of 0 counts as blank, which is how MatchDeviceModel rejects an identifier with "MDL:;".
bool Blank(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] != ' ' && s[i] != '\t') return false;
  return true;
}

// index must be 0 to 2. A missing value or one under 12 bytes reads as 0, so callers see no bits
// set.
DWORD StatusWord(PortRecord* p, int index) {
  StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, FALSE);
  if (!v || !v->value || ValueLength(v) < 12) return 0;
  DWORD w = 0;
  memcpy(&w, v->value + 4 * index, 4);
  return w;
}

// Stores the condition words in "PrinterStatus" (marked); TRUE when they
// were not so already.
bool SetCondition(PortRecord* p, const DWORD words[3]) {
  StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, TRUE);
  if (!v || !v->value) return false;
  // The comparison has to come before SetStatusValue overwrites the old words.
  bool same = ValueLength(v) >= 12 && memcmp(v->value, words, 12) == 0;
  SetStatusValue(v, words, TRUE);
  v->changed = 1;
  return !same;
}

// Dispatching after the resets lets one pass send the condition just stored together with whatever
// the resets marked.
void ResetAndPublish(PortRecord* p) {
  ResetErrorVariables(p, TRUE);
  ResetSupplyVariables(p, TRUE);
  DispatchChanges(p);
  PublishPortStatus(p);
}

// The device did not answer: condition `code` (256 USB, 0x10000 network).
void MarkSilent(PortRecord* p, bool wasSilent, bool cancelJobs) {
  DropPending(p);
  // Only the change to silent publishes and cancels; later failed queries just drop pending data.
  // Callers therefore read wasSilent before they set kDeviceSilent.
  if (!wasSilent) {
    // Only the job-in-progress bit of word 2 survives: 0x28 becomes 0x8.
    DWORD words[3] = {0, 256, StatusWord(p, 2) & 0x8};
    SetCondition(p, words);
    ResetAndPublish(p);
    if (cancelJobs) CancelQueuedJobs(p);
  }
}

// A device that went silent in the middle of a reply starts afresh when it
// answers again: the half reply must not be joined to what it sends now.
void ForgetHalfReply(PortRecord* p) {
  if (p->replyState) GetSeams().resetReplyState(p->replyState);
  FreeNarrow(p->partialReply);
  // Cleared after the free, so that the next read starts a new reply instead of extending released
  // memory.
  p->partialReply = nullptr;
}

// Hands a usable identifier on; the same for USB and network answers.
BOOL ProcessIdentifier(PortRecord* p, char* text) {
  if (p->state & kDeviceSilent) {
    p->state |= kStatusStale;
    ForgetHalfReply(p);
  }
  p->state &= ~kDeviceSilent;
  size_t n = strlen(text);
  char* copy = static_cast<char*>(Alloc(n + 1));
  if (!copy) return FALSE;
  memcpy(copy, text, n);
  BOOL supported = MatchDeviceModel(p, copy);
  Free(copy);
  if (supported) {
    // The first recognised answer marks the variables that have values, so the next dispatch sends
    // them again under the known model.
    if (!(p->state & kDeviceKnown)) {
      p->state |= kDeviceKnown | kStatusStale;
      MarkAllChanged(p->variables);
    }
    LONG code = 0;
    ParseDeviceId(text, p, &code);
    if (code == 0xFFFF) {
      ResetErrorVariables(p, TRUE);
      ResetSupplyVariables(p, TRUE);
      PublishPortStatus(p);
      // Dropping the flag makes the next good answer count as a first recognition.
      p->state &= ~kDeviceKnown;
      return FALSE;
    }
    return TRUE;
  }
  DWORD words[3] = {0, 512, StatusWord(p, 2) & 0x8};
  // Resetting only when the words differ keeps repeated queries of the same unsupported device
  // from resetting the variables every time.
  if (SetCondition(p, words)) ResetAndPublish(p);
  ParseForeignDeviceId(text, p);
  p->state &= ~kDeviceKnown;
  return FALSE;
}

// Asks the underlying monitor for the identifier; the text (terminated) in
// out, or 0 bytes.
DWORD AskUsbIdentifier(PortRecord* p, char* out) {
  // Without this function in the underlying monitor there is no way to ask, which callers treat as
  // no answer.
  if (!p->portFunctions.pfnGetPrinterDataFromPort) return 0;
  bool prefixed = CompareWideNoCase(p->portName, u"QVUSB", 5) == 0;
  BYTE answer[kIdSize + 1] = {};
  DWORD returned = 0;
  LockPort(p);
  BOOL ok = prefixed ? p->portFunctions.pfnGetPrinterDataFromPort(p->portHandle, 0x220414, nullptr, nullptr, 0,
                                                                 reinterpret_cast<LPWSTR>(answer), kIdSize + 1,
                                                                 &returned)
                     : p->portFunctions.pfnGetPrinterDataFromPort(p->portHandle, 0x16000C, nullptr, nullptr, 0,
                                                                 reinterpret_cast<LPWSTR>(answer), kIdSize - 1,
                                                                 &returned);
  UnlockPort(p);
  if (!ok) return 0;
  DWORD limit = prefixed ? kIdSize + 1 : kIdSize - 1;
  // The reported length is capped at the size offered, so the copy below cannot run past answer.
  if (returned > limit) returned = limit;
  DWORD from = 0;
  if (prefixed) {
    if (returned < 3) return 0;
    // The text starts after two leading bytes. A full answer of 2049 bytes then leaves 2047, which
    // with the terminator exactly fills the 2048 bytes out must have.
    from = 2;
  }
  DWORD n = returned - from;
  if (n > kIdSize - 1) n = kIdSize - 1;
  memcpy(out, answer + from, n);
  out[n] = 0;
  // The length ends at the first NUL, so an answer starting with NUL counts as none.
  return static_cast<DWORD>(strnlen(out, n));
}

BOOL QueryUsbDevice(PortRecord* p) {
  // Read before any flag changes, because MarkSilent needs the state from before this query.
  bool wasSilent = p->state & kDeviceSilent;
  BOOL opened = FALSE;
  // opened tells whether this call opened the channel; one that was already open is left open at
  // the end.
  if (!OpenStatusChannel(p, &opened)) {
    MarkSilent(p, wasSilent, true);
    p->portMode = 0;
    p->state &= ~(kDeviceKnown | kReplyMarkB);
    p->state |= kDeviceSilent;
    return FALSE;
  }
  char* id = static_cast<char*>(Alloc(kIdSize));
  if (!id) {
    if (opened) CloseStatusChannel(p);
    return FALSE;
  }
  int attempts = 1;
  // A requested reset or a running job earns three tries, with up to two one-second pauses between
  // them; otherwise one try must do.
  if (p->resetRequested || (p->state & kInJob)) attempts = 3;
  p->resetRequested = 0;
  DWORD got = 0;
  bool skipped = false;
  for (int a = 0; a < attempts; ++a) {
    memset(id, 0, kIdSize);
    // A ready device in this port mode is not asked at all. The query returns FALSE, but the
    // device is not marked silent and its known state stays.
    if ((p->portMode & 0x2) && p->deviceReady) {
      p->readSkipped = 1;
      skipped = true;
      break;
    }
    p->readSkipped = 0;
    if ((p->portMode & 0x2)) Sleep(200);
    got = AskUsbIdentifier(p, id);
    if (got) break;
    if (a + 1 < attempts) Sleep(1000);
  }
  BOOL result = FALSE;
  if (skipped) {
    result = FALSE;
  } else if (!got) {
    // Silence does not cancel jobs while a header is still due, or when a job runs in mode 0x2 and
    // the device is not ready.
    bool keepJobs = ((p->portMode & 0x2) && (p->state & kInJob) && !p->deviceReady) || (p->state & kHeaderDue);
    MarkSilent(p, wasSilent, !keepJobs);
    // During a job the port mode is kept, since the job still depends on it.
    if (!(p->state & kInJob)) p->portMode = 0;
    p->state &= ~(kDeviceKnown | kReplyMarkB);
    p->state |= kDeviceSilent;
  } else if (UsableIdentifier(id, got)) {
    result = ProcessIdentifier(p, id);
  }
  Free(id);
  if (opened) CloseStatusChannel(p);
  return result;
}

BOOL QueryNetworkDevice(PortRecord* p) {
  char* text = nullptr;
  LockPort(p);
  BOOL answered = GetSeams().networkDeviceId(p, &text);
  UnlockPort(p);
  if (answered && text && *text) {
    // Must happen before the flag is cleared, as ProcessIdentifier's own check no longer sees the
    // silence.
    if (p->state & kDeviceSilent) ForgetHalfReply(p);
    p->state &= ~kDeviceSilent;
    BOOL r = ProcessIdentifier(p, text);
    Free(text);
    return r;
  }
  Free(text);
  DropPending(p);
  // Unlike USB, this path publishes on each unanswered query, clears word 2 completely and leaves
  // queued jobs alone.
  DWORD words[3] = {0, 0x10000, 0};
  SetCondition(p, words);
  DispatchChanges(p);
  ResetErrorVariables(p, TRUE);
  ResetSupplyVariables(p, TRUE);
  PublishPortStatus(p);
  if (!(p->state & kInJob)) p->portMode = 0;
  p->state &= ~(kDeviceKnown | kReplyMarkB);
  p->state |= kDeviceSilent;
  return FALSE;
}

// The steps shared by the service-tag and display-language queries: TRUE
// with the mutex held and the command sent; *status otherwise.
struct QueryScope {
  // These record what the query itself took, so EndQuery gives back exactly that. Both start
  // FALSE, which makes EndQuery harmless after an early failure.
  BOOL held = FALSE;
  BOOL opened = FALSE;
};

// Status 1 is the general failure, 1906 means jobs are queued and 1167 a silent device. In the
// silent case the mutex is still held, so callers must run EndQuery even after FALSE.
BOOL BeginQuery(PortRecord* p, LONG* status, QueryScope* scope) {
  *status = 1;
  if (!p->variables || !(p->portKind & kBidirectional)) return FALSE;
  if (p->jobHead) {
    *status = 1906;
    return FALSE;
  }
  if (!(p->portKind & kSharePort) && p->portMutex) {
    DWORD r = WaitForSingleObject(p->portMutex, 30000);
    // An abandoned mutex also belongs to the waiter now, so it counts as acquired and must be
    // released.
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return FALSE;
    scope->held = TRUE;
  }
  // This refreshes kDeviceSilent, which the next test reads.
  GetSeams().queryDevice(p);
  if (p->state & kDeviceSilent) {
    *status = 1167;
    return FALSE;
  }
  return TRUE;
}

void EndQuery(PortRecord* p, QueryScope* scope) {
  // The channel is closed while the mutex is still held, so no other holder finds it half closed.
  if (scope->opened) CloseStatusChannel(p);
  GivePortMutex(p, scope->held);
  scope->held = scope->opened = FALSE;
}

// Opens the channel, drops old replies and sends the command; TRUE when it
// all went out.
BOOL SendCommand(PortRecord* p, const char* command, QueryScope* scope) {
  if (!OpenStatusChannel(p, &scope->opened)) return FALSE;
  if (!(p->portKind & kUsbPort)) SetReadTimeouts(p);
  // Leftover replies would otherwise be taken for the answer to this command.
  GetSeams().discardReplies(p);
  DWORD length = static_cast<DWORD>(strlen(command)), written = 0;
  if (WriteWithRetry(p, reinterpret_cast<const BYTE*>(command), length, &written, FALSE)) {
    // A write can succeed and still leave bytes pending. After three seconds an empty write tries
    // to flush them, and the command counts as sent only when none remain.
    if (!p->pendingLength) return TRUE;
    Sleep(3000);
    return WriteWithRetry(p, nullptr, 0, &written, FALSE) && !p->pendingLength;
  }
  return FALSE;
}

BOOL RunTagQuery(PortRecord* p, const char* command, bool language, char* out, DWORD size) {
  // Both queries share this code and differ in the port field they clear, watch and report
  // through.
  LONG* status = language ? &p->displayLangStatus : &p->serviceTagStatus;
  if (language)
    p->displayLang = 0;
  else
    memset(p->serviceTag, 0, sizeof p->serviceTag);
  if (out && size) out[0] = 0;
  QueryScope scope;
  if (!BeginQuery(p, status, &scope)) {
    EndQuery(p, &scope);
    return FALSE;
  }
  // Over the network the language comes from a separate call, so no PJL command is sent and no
  // replies are read.
  if (language && (p->portKind & kNetworkPort)) {
    LONG code = 0;
    BOOL ok = GetSeams().networkDisplayLanguage(p, &code);
    EndQuery(p, &scope);
    if (!ok || !code) {
      *status = 1906;
      return FALSE;
    }
    p->displayLang = code;
    *status = 0;
    // The language is handed over as a two-byte WORD, not text. With a smaller buffer nothing is
    // copied, but the code is still kept in the port.
    if (out && size >= 2) {
      WORD w = static_cast<WORD>(code);
      memcpy(out, &w, 2);
    }
    return TRUE;
  }
  if (!SendCommand(p, command, &scope)) {
    *status = scope.opened || (p->state & kChannelOpen) ? 1906 : 1;
    EndQuery(p, &scope);
    return FALSE;
  }
  *status = 1906;
  BOOL found = FALSE;
  // ReadReplies puts what it parses into the port, so the loop watches the field cleared earlier.
  // Ten rounds with 300 ms pauses give a slow device about three seconds; a failed read ends the
  // wait at once.
  for (int i = 0; i < 10 && !found; ++i) {
    if (!ReadReplies(p, TRUE)) break;
    bool stored = language ? p->displayLang != 0 : p->serviceTag[0] != 0;
    if (stored && out) {
      if (language) {
        if (size >= 2) {
          WORD w = static_cast<WORD>(p->displayLang);
          memcpy(out, &w, 2);
        }
      } else {
        DWORD n = static_cast<DWORD>(strnlen(p->serviceTag, sizeof p->serviceTag));
        // A tag that does not fit is cut to leave room for the terminator: seven characters into
        // size 4 give three and a NUL.
        if (n >= size) n = size ? size - 1 : 0;
        memcpy(out, p->serviceTag, n);
        if (size) out[n] = 0;
      }
      *status = 0;
      found = TRUE;
    } else {
      Sleep(300);
    }
  }
  EndQuery(p, &scope);
  if (!found && out && size) out[0] = 0;
  return found;
}

}  // namespace

// A complete identifier ends in a semicolon, trailing spaces aside: "MDL:R900n; " passes, while a
// cut "MDL:R90" does not. length bounds the scan, so text need not be terminated.
BOOL UsableIdentifier(const char* text, size_t length) {
  if (!text) return FALSE;
  length = strnlen(text, length);
  while (length && (text[length - 1] == ' ')) --length;
  return length && text[length - 1] == ';';
}

// Takes the first MODEL: or MDL: field and looks for it inside the table's model names. Acceptance
// sets the port's mask; anything else clears it, so a former match does not linger.
BOOL MatchDeviceModel(PortRecord* p, const char* identifier) {
  if (!p || !identifier) return FALSE;
  // Looked up only while still 0, then kept for later calls.
  if (p->supportedModels == 0) DriverModelMask(p->printerName, &p->supportedModels);
  const char* value = nullptr;
  size_t length = 0;
  for (const char* field = identifier; *field;) {
    const char* end = FindChar(field, ';');
    size_t n = end ? static_cast<size_t>(end - field) : strlen(field);
    while (n && (*field == ' ')) ++field, --n;
    if (n >= 6 && strncmp(field, "MODEL:", 6) == 0) {
      value = field + 6, length = n - 6;
      break;
    }
    if (n >= 4 && strncmp(field, "MDL:", 4) == 0) {
      value = field + 4, length = n - 4;
      break;
    }
    if (!end) break;
    field = end + 1;
  }
  if (!value) return FALSE;
  uint64_t before = p->modelMask;
  BOOL accepted = FALSE;
  // An empty or blank model is part of every text and names no model.
  if (!Blank(value, length)) {
    for (const ModelRow* row = ModelTable(); row->model; ++row) {
      size_t rowLength = strlen(row->model);
      bool contains = false;
      // The table name must contain the reported one, not the reverse: "R900" fits a row "R900n".
      // Adding length to i avoids an unsigned underflow when the reported name is longer.
      for (size_t i = 0; i + length <= rowLength && !contains; ++i)
        contains = memcmp(row->model + i, value, length) == 0;
      if (!contains) continue;
      // A matching name is not enough: the row's mask must equal the driver's, or the search goes
      // on to later rows.
      if (row->mask == p->supportedModels) {
        p->modelSupported = 1;
        p->modelMask = row->mask;
        accepted = TRUE;
        break;
      }
      p->modelSupported = 0;
    }
  }
  if (!accepted) {
    p->modelSupported = 0;
    p->modelMask = 0;
  }
  // What a link may receive depends on the port's mask, so a new mask means a new push. During a
  // job or with jobs queued it is left out.
  if (!(p->state & kInJob) && !p->jobHead && p->modelMask != before)
    for (PrinterLink* link = p->links; link; link = link->next) PushValuesToLink(p, link);
  return accepted;
}

void CancelQueuedJobs(PortRecord* p) {
  if (!p->jobHead) return;
  UpdateJobStatus(p, 0x4, TRUE);
  Sleep(100);
  // The cancel bit is shown for 100 ms and then withdrawn, except when the running job's header
  // has already been sent.
  if (!((p->state & kInJob) && (p->state & kHeaderSent))) UpdateJobStatus(p, 0x4, FALSE);
  GetSeams().finishJob(p, TRUE);
}

BOOL QueryDevice(PortRecord* p) {
  if (!p) return FALSE;
  // A port without a back channel cannot be asked, so it passes as usable.
  if (!(p->portKind & kBidirectional)) return TRUE;
  if (p->portKind & kNetworkPort) return QueryNetworkDevice(p);
  return QueryUsbDevice(p);
}

BOOL QueryServiceTag(PortRecord* p, char* out, DWORD size) {
  if (!p) return FALSE;
  static const char kCommand[] = "\x1b%-12345X@PJL INFO SERVICETAG\r\n\x1b%-12345X";
  return RunTagQuery(p, kCommand, false, out, size);
}

BOOL QueryDisplayLanguage(PortRecord* p, char* out, DWORD size) {
  if (!p) return FALSE;
  static const char kCommand[] = "\x1b%-12345X@PJL DINQUIRE LANG\r\n\x1b%-12345X";
  return RunTagQuery(p, kCommand, true, out, size);
}

BOOL PjlRequest(PortRecord* p, const char* command, char* out, DWORD size) {
  if (!p || !command || !p->variables || !(p->portKind & kBidirectional) || p->jobHead) return FALSE;
  if (out && size) out[0] = 0;
  QueryScope scope;
  if (!(p->portKind & kSharePort) && p->portMutex) {
    DWORD r = WaitForSingleObject(p->portMutex, 30000);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return FALSE;
    scope.held = TRUE;
  }
  GetSeams().queryDevice(p);
  BOOL result = FALSE;
  if (p->state & kDeviceSilent) {
    result = FALSE;
  } else if (p->portKind & kNetworkPort) {
    result = GetSeams().rawPjlRequest(p, command, out, size);
  } else if (SendCommand(p, command, &scope)) {
    // The replies are collected by a single call, so the device gets a second to answer first.
    Sleep(1000);
    BYTE* buffer = nullptr;
    DWORD capacity = 0, length = 0;
    if (ReadAllReplies(p, &buffer, &capacity, &length, size) && out && size) {
      DWORD n = length < size ? length : size;
      if (n) memcpy(out, buffer, n);
      // The terminator is added only when there is room. A reply that fills all size bytes has
      // none, so callers must not rely on one.
      if (n < size) out[n] = 0;
      result = TRUE;
    }
    Free(buffer);
  }
  // Each path after the mutex was taken ends here, including silence and a failed send.
  EndQuery(p, &scope);
  return result;
}

}  // namespace Statmon
