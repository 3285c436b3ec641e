// The maintenance tool's requests: a request placed in the status manager is
// sent to the device (over the raw channel on network ports, through the
// port otherwise) and the reply and result are handed back there.
#include <cstring>

#include "netjobs.h"
#include "polling.h"
#include "portio.h"
#include "printerdata.h"
#include "rawchannel.h"
#include "snmpclient.h"

namespace Statmon {
namespace {

// Results for the caller and, once a link is found, for "RWResult". 0 is success, and the plain 1
// used below stands for a failed transfer or item write.
constexpr LONG kToolboxRefused = -19;
constexpr LONG kBusy = -38;
constexpr LONG kOffline = -37;
constexpr LONG kOtherModel = -80;
constexpr DWORD kReplyBuffer = 8192;
// The PJL exit sequence, ESC and eight characters, 9 bytes in all. The hex escape stops at '%',
// which is no hex digit.
constexpr char kUel[] = "\x1b%-12345X";

bool Network(const PortRecord* p) { return p->portKind & kNetworkPort; }
bool JobActive(const PortRecord* p) { return (p->state & kInJob) || p->jobHead; }

// Compares with case; a null name matches nothing, not even another null. "P1" and "P10" part at
// the NUL against '0', so they differ.
bool SameName(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// The common opening; the link of the named printer, or none (*result set).
PrinterLink* OpenRequest(LPCWSTR printer, PortRecord* p, bool refreshLinks, LONG* result) {
  *result = kToolboxRefused;
  if (!p) return nullptr;
  // Cleared on every request, including one refused right below; sending sets it again.
  p->clientRequest = 0;
  if (!printer || !*printer || !p->variables) return nullptr;
  // Done before the search, because updating may add or remove links. StatusEnd passes false and
  // works with the links as they stand.
  if (refreshLinks) {
    GetSeams().updateLinks(p);
    BindPrinterLinks(p);
  }
  if (!(p->portKind & kBidirectional)) return nullptr;
  for (PrinterLink* l = p->links; l; l = l->next)
    if (SameName(l->printerName, printer)) {
      // *result still holds kToolboxRefused here; it becomes 0 only together with a usable link.
      if (!l->fn.GetPrinterStatusA) return nullptr;
      *result = 0;
      return l;
    }
  return nullptr;
}

// An item of the status manager: FALSE when missing or unreadable.
BOOL ReadItem(PrinterLink* link, const char* item, BYTE** bytes, DWORD* size) {
  *bytes = nullptr;
  *size = 0;
  if (!link->manager) return FALSE;
  DWORD needed = 0;
  // The first call passes no buffer and only learns the size; a size of 0 counts as no item.
  LONG r = link->fn.GetPrinterStatusA(link->manager, item, nullptr, 0, &needed);
  if (!(r == -33 || r == -36 || needed > 0) || needed == 0) return FALSE;
  // The spare byte lets Refresh put a NUL behind the list. On success the buffer belongs to the
  // caller, who frees it.
  BYTE* buffer = static_cast<BYTE*>(Alloc(needed + 1));
  if (!buffer) return FALSE;
  // The count of the second call is used if it lies between 1 and `needed`, otherwise `needed` is.
  // With 12 needed, 8 gives 8 and 0 gives 12.
  DWORD got = 0;
  if (link->fn.GetPrinterStatusA(link->manager, item, buffer, needed, &got) != 0) {
    Free(buffer);
    return FALSE;
  }
  *bytes = buffer;
  *size = got && got <= needed ? got : needed;
  return TRUE;
}

LONG WriteItem(PrinterLink* link, const char* item, const void* bytes, DWORD size) {
  // Tested before the manager: a link that takes no writes, or has no entry for them, answers 0,
  // so callers go on as if the item had been written.
  if ((link->linkFlags & kLinkNoWrites) || !link->fn.UpdatePrinterStatusA) return 0;
  if (!link->manager) return kToolboxRefused;
  return link->fn.UpdatePrinterStatusA(link->manager, item, static_cast<const BYTE*>(bytes), size) == 0 ? 0 : 1;
}

void WriteResult(PrinterLink* link, LONG result) { WriteItem(link, "RWResult", &result, 4); }

// The reply with its NUL; what it answers when the result so far is 0.
LONG WriteReply(PrinterLink* link, const char* reply, DWORD length) {
  BYTE* bytes = static_cast<BYTE*>(Alloc(length + 1));
  if (!bytes) return kToolboxRefused;
  // Callers without a reply buffer pass null with length 0, so nothing is copied then; the item is
  // still written, one byte long.
  if (length) memcpy(bytes, reply, length);
  LONG r = WriteItem(link, "TBValue", bytes, length + 1);
  Free(bytes);
  return r;
}

// Judges the "PrinterStatus" value, which callers refresh through queryDevice just before. The
// value must hold at least three DWORDs. The first match wins: a device with both the 0x100 and
// the 0x8 bit set answers kOffline, not kBusy.
LONG StatusChecks(PortRecord* p, PrinterLink* link) {
  StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, FALSE);
  if (!v || !v->value) return kToolboxRefused;
  DWORD words[3];
  memcpy(words, v->value, 12);
  if (words[1] & 0x100) return kOffline;
  if (!MasksShareBit(link->modelMask, p->modelMask)) return kOtherModel;
  if (words[2] & 0x8) return kBusy;
  return 0;
}

// Writes a request through a local bidirectional port; 0, or 1 on failure.
LONG PortSend(PortRecord* p, const BYTE* data, DWORD length, BOOL* opened) {
  // `opened` tells the caller whether the channel was opened here; only then does the caller close
  // it, and a channel found open stays open.
  if (!(p->state & kChannelOpen) && !OpenStatusChannel(p, opened)) return 1;
  // Old replies are removed first, so they cannot be taken for the answer to this request.
  DrainReplies(FALSE, p);
  p->clientRequest = 1;
  DWORD written = 0;
  if (!WriteWithRetry(p, data, length, &written, TRUE)) return 1;
  // A write may leave a rest behind, which calls without new data push on. A round that moves
  // nothing drops the rest and fails, so the loop cannot run forever.
  while (p->pendingLength) {
    DWORD before = p->pendingLength;
    if (!WriteWithRetry(p, nullptr, 0, &written, TRUE)) return 1;
    if (p->pendingLength == before) {
      DropPending(p);
      return 1;
    }
  }
  return 0;
}

// At most `limit` reply bytes read from the port, five reads 300 ms apart.
BOOL CollectPortReplies(PortRecord* p, char* out, DWORD limit, DWORD* length, int reads) {
  *length = 0;
  for (int i = 0; i < reads; ++i) {
    // Pauses lie between the reads, so five reads wait 1200 ms in all and a single read does not
    // wait.
    if (i) Sleep(300);
    BYTE* buffer = nullptr;
    DWORD capacity = 0, got = 0;
    // Asks only for the room that is left, which keeps the copy below inside `out`.
    if (!ReadAllReplies(p, &buffer, &capacity, &got, limit - *length)) {
      // A failed read also discards what earlier reads brought, unlike the raw channel in
      // Exchange, where any bytes that arrived count.
      Free(buffer);
      *length = 0;
      return FALSE;
    }
    if (got) memcpy(out + *length, buffer, got);
    *length += got;
    Free(buffer);
  }
  return TRUE;
}

// Each step runs only while `result` is 0, and the clean-up and write-back at the end run in any
// case. A nonzero `preset` therefore sends nothing: -38 leaves an empty reply, if one is wanted,
// and -38 in "RWResult".
LONG Exchange(LPCWSTR printer, PortRecord* p, BOOL withReply, LONG preset) {
  LONG result = 0;
  PrinterLink* link = OpenRequest(printer, p, true, &result);
  if (!link) return result;
  result = preset;
  char* reply = static_cast<char*>(Alloc(kReplyBuffer));
  DWORD length = 0;
  BYTE* request = nullptr;
  DWORD requestSize = 0;
  BOOL held = FALSE, opened = FALSE;
  if (!result) {
    // With a reply, "TBValue" serves both ways: the request is read from it and the answer later
    // replaces it.
    if (!reply || !ReadItem(link, withReply ? "TBValue" : "TBValue2", &request, &requestSize) || JobActive(p) ||
        p->busy)
      result = kToolboxRefused;
  }
  if (!result) {
    // The port may have become busy during a wait of up to 30 seconds, so the same test is
    // repeated once the mutex is held. Busy before the wait gives kToolboxRefused, busy after it
    // kBusy.
    held = TakePortMutex(p, 30000);
    if (!held) result = kBusy;
    else if (JobActive(p) || p->busy) result = kBusy;
  }
  if (!result) {
    GetSeams().queryDevice(p);
    result = StatusChecks(p, link);
  }
  if (!result) {
    if (Network(p)) {
      char* host = GetDeviceAddress(p->portName);
      if (withReply) {
        // What arrived counts, also before a failed read; a device that sent
        // nothing has not answered, whether it closed or failed.
        RawRequest(host, request, requestSize, reply, kReplyBuffer - 1, &length);
        result = length ? 0 : 1;
      } else {
        RawChannel* channel = nullptr;
        // Nothing is sent when the open fails, yet the channel is closed on both paths.
        BOOL ok = RawOpen(&channel, host, TRUE) && RawSendOn(channel, request, requestSize);
        RawClose(channel);
        result = ok ? 0 : 1;
      }
      FreeNarrow(host);
    } else {
      result = PortSend(p, request, requestSize, &opened);
      if (!result && withReply && !CollectPortReplies(p, reply, kReplyBuffer - 1, &length, 5)) result = 1;
    }
  }
  // The port is free again as soon as the device answered or the request
  // timed out; handing the answer back does not hold up its jobs.
  if (opened) CloseStatusChannel(p);
  // Given back after the channel is closed, so the next holder does not find one that is about to
  // close.
  if (held) GivePortMutex(p, held);
  LONG written = 0;
  if (withReply) written = WriteReply(link, reply, reply ? length : 0);
  Free(reply);
  Free(request);
  // Comes after the reply, so the answer is in place when the result appears. A reply that could
  // not be written shows only in the return value.
  WriteResult(link, result);
  return result ? result : written;
}

LONG StatusStart(LPCWSTR printer, PortRecord* p, LONG preset, BOOL keepAlive) {
  LONG result = 0;
  PrinterLink* link = OpenRequest(printer, p, true, &result);
  if (!link) return result;
  result = preset;
  if (!result && (JobActive(p) || p->busy)) result = kBusy;
  if (!result) {
    GetSeams().queryDevice(p);
    result = StatusChecks(p, link);
  }
  if (!result) {
    if (Network(p)) {
      char* host = GetDeviceAddress(p->portName);
      RawChannel* channel = nullptr;
      if (RawOpen(&channel, host, keepAlive)) {
        // Stays open beyond this call: StatusRead uses it for each step and StatusEnd closes it.
        p->rawChannel = channel;
      } else {
        RawClose(channel);
        result = 1;
      }
      FreeNarrow(host);
    } else {
      // A local port keeps no session. This only proves that the channel opens and empties it of
      // old replies; each StatusRead opens it again if needed.
      BOOL opened = FALSE;
      if (!(p->state & kChannelOpen) && !OpenStatusChannel(p, &opened)) {
        result = 1;
      } else {
        DrainReplies(FALSE, p);
        if (opened) CloseStatusChannel(p);
      }
    }
  }
  WriteResult(link, result);
  return result;
}

LONG StatusRead(LPCWSTR printer, PortRecord* p, LONG preset) {
  LONG result = 0;
  PrinterLink* link = OpenRequest(printer, p, true, &result);
  if (!link) return result;
  result = preset;
  BYTE* request = nullptr;
  DWORD requestSize = 0;
  char* reply = static_cast<char*>(Alloc(kReplyBuffer));
  DWORD length = 0;
  BOOL opened = FALSE;
  if (!result && (!reply || !ReadItem(link, "ToolBoxUstatusRead", &request, &requestSize))) result = kToolboxRefused;
  if (!result && JobActive(p)) result = kBusy;
  if (!result) {
    GetSeams().queryDevice(p);
    result = StatusChecks(p, link);
  }
  if (!result) {
    // A request that begins with "GetResponse" fetches what the device has sent, and anything else
    // is sent to it. The size is compared first, so memcmp never reads past a shorter request.
    bool collect = requestSize >= 11 && memcmp(request, "GetResponse", 11) == 0;
    auto* channel = static_cast<RawChannel*>(p->rawChannel);
    if (Network(p)) {
      if (collect) {
        RawCollect(channel, reply, kReplyBuffer - 1, &length);
        result = length ? 0 : 1;
      } else {
        result = RawSendOn(channel, request, requestSize) ? 0 : 1;
      }
    } else if (collect) {
      // The read is tried only with an open channel, and just once, without a pause.
      if ((!(p->state & kChannelOpen) && !OpenStatusChannel(p, &opened)) ||
          !CollectPortReplies(p, reply, kReplyBuffer - 1, &length, 1))
        result = 1;
    } else {
      result = PortSend(p, request, requestSize, &opened);
    }
  }
  // Written after a plain send too, where the length is 0, so no earlier reply is left in
  // "TBValue".
  LONG written = WriteReply(link, reply, reply ? length : 0);
  if (opened) CloseStatusChannel(p);
  Free(reply);
  Free(request);
  WriteResult(link, result);
  return result ? result : written;
}

LONG StatusEnd(LPCWSTR printer, PortRecord* p) {
  LONG result = 0;
  PrinterLink* link = OpenRequest(printer, p, false, &result);
  if (!link) return result;
  if (Network(p)) {
    RawClose(static_cast<RawChannel*>(p->rawChannel));
    // Cleared so that no later request picks up the closed channel.
    p->rawChannel = nullptr;
  }
  WriteResult(link, 0);
  return 0;
}

// Combines the refresh groups of the names in a list separated by ';'. Each separator is turned
// into a NUL for the lookup and put back afterwards, so the text must be writable and
// NUL-terminated. Empty and unknown names add nothing; a result of 0 makes Refresh refuse.
DWORD ParseRefreshList(char* text, PrinterLink* link, PortRecord* p) {
  DWORD kinds = 0;
  for (char* name = text; name;) {
    char* end = strchr(name, ';');
    if (end) *end = 0;
    if (*name) {
      if (p->jobEnded) {
        // Regrouped before the lookup below, so the new group already counts for the name being
        // handled.
        for (const char* n : {"PrinterQueue", "PrintingJobInfo2"})
          if (StatusVariable* v = FindStatusVariable(n, p->variables, p, FALSE)) v->refreshGroup = 0x2;
      }
      if (StatusVariable* v = FindVariableForLink(name, p->variables, link, p)) kinds |= v->refreshGroup;
    }
    if (end) *end = ';';
    name = end ? end + 1 : nullptr;
  }
  return kinds;
}

LONG Refresh(LPCWSTR printer, PortRecord* p) {
  LONG result = 0;
  PrinterLink* link = OpenRequest(printer, p, true, &result);
  if (!link) return result;
  BYTE* list = nullptr;
  DWORD size = 0;
  if (!ReadItem(link, "RefreshStatus", &list, &size)) {
    WriteResult(link, kToolboxRefused);
    return kToolboxRefused;
  }
  list[size] = 0;
  DWORD kinds = ParseRefreshList(reinterpret_cast<char*>(list), link, p);
  Free(list);
  bool polling = p->state & kPollRunning;
  // While polling runs, groups 0x1 and 0x2 are refused unless 0x4 is asked for as well: 0x2 is
  // refused, 0x6 goes on.
  if (!kinds || ((kinds & 0x3) && !(kinds & 0x4) && polling) || JobActive(p) || p->busy) {
    WriteResult(link, kToolboxRefused);
    return kToolboxRefused;
  }
  BOOL held = TakePortMutex(p, 30000);
  if (!held) {
    WriteResult(link, kBusy);
    return kBusy;
  }
  if (JobActive(p) || p->busy) result = kToolboxRefused;
  if (!result) GetSeams().queryDevice(p);
  // Network ports are done after the query and the console language. This path returns early, so
  // it gives the mutex back itself.
  if (!result && Network(p)) {
    ReadConsoleLanguage(p);
    GivePortMutex(p, held);
    WriteResult(link, 0);
    return 0;
  }
  // 0x38 covers the three groups 0x8, 0x10 and 0x20, each of which adds one PJL query to the
  // message.
  if (!result && (kinds & 0x38)) {
    result = StatusChecks(p, link);
    if (!result) {
      // With all three queries the text takes 9 + 20 + 18 + 22 + 9 = 78 characters and a NUL,
      // which fits; a further query has to be counted in.
      char message[128];
      strcpy(message, kUel);
      if (kinds & 0x20) strcat(message, "@PJL DINQUIRE LANG\r\n");
      if (kinds & 0x8) strcat(message, "@PJL INFO STATUS\r\n");
      if (kinds & 0x10) strcat(message, "@PJL INFO SERVICETAG\r\n");
      strcat(message, kUel);
      BOOL opened = FALSE;
      if (!(p->state & kChannelOpen) && !OpenStatusChannel(p, &opened)) {
        result = kToolboxRefused;
      } else {
        DrainReplies(FALSE, p);
        p->clientRequest = 1;
        DWORD length = static_cast<DWORD>(strlen(message)), written = 0;
        // A partial write counts as failure, and then no replies are awaited.
        if (WriteWithRetry(p, reinterpret_cast<BYTE*>(message), length, &written, FALSE) && written == length) {
          for (int i = 0; i < 5; ++i) {
            if (i) Sleep(300);
            ReadReplies(p, TRUE);
          }
        } else {
          result = kBusy;
        }
        if (opened) CloseStatusChannel(p);
      }
    }
  } else if (!result) {
    StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, FALSE);
    // Zeroed, so a missing status value does not count as offline.
    DWORD words[3] = {};
    if (v && v->value) memcpy(words, v->value, 12);
    if ((kinds & 0x2) && (words[1] & 0x100)) result = kOffline;
  }
  // Uses the polling state seen before the wait for the mutex. An offline or busy result still
  // resets the port status; only a refusal skips it.
  if (!polling && !(result == kToolboxRefused)) {
    if (kinds & 0x1) p->clientRequest = 1;
    ResetPortStatus(p);
  }
  GivePortMutex(p, held);
  WriteResult(link, result);
  return result;
}

}  // namespace

// The request functions are local to this file and are reached from outside through these
// pointers, so this has to run before the first request.
void InstallToolBoxParts() {
  ToolBoxParts& t = GetToolBoxParts();
  t.refresh = Refresh;
  t.statusStart = StatusStart;
  t.statusRead = StatusRead;
  t.statusEnd = StatusEnd;
  t.exchange = Exchange;
}

}  // namespace Statmon
