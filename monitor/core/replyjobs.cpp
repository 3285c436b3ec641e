// Replies about the device and the job: display text, cancel result, page
// of the job, page counter, service tag, display language, and the job
// records built from START / END and NAME lines.
#include <cstring>

#include "portio.h"
#include "replies.h"

namespace Statmon {
namespace {

// The job id and the page total are neighbouring DWORDs in a job record: 288 + 4 = 292. Both
// offsets are used on raw bytes, so they must follow the record layout.
constexpr size_t kJobIdAt = 288;
constexpr size_t kPagesAt = 292;
constexpr size_t kRecordSize = 320;
constexpr size_t kNameChars = 24;


StatusVariable* Find(PortRecord* port, const char* name, BOOL allocate = FALSE) {
  return FindStatusVariable(name, port->variables, port, allocate);
}

// A single-line reply: its line must end with "\n" and the form feed.
const char* SingleLineEnd(const char* text) {
  const char* nl = strchr(text, '\n');
  const char* ff = strchr(text, '\f');
  // The first newline has to sit directly before the first form feed. "3\n\f" passes, while
  // "3\n4\n\f" gives null. The pointer returned is the form feed itself, not the byte after it.
  if (!nl || !ff || nl + 1 != ff) return nullptr;
  return ff;
}

// A page or page-count reply that is not taken: once its form feed is there
// it is passed over whole, so that it cannot hold back the replies after it.
int NotTaken(const char* text, const char** next) {
  const char* ff = strchr(text, '\f');
  *next = ff ? ff : text;
  return ff ? kReplyEnded : kReplyOpen;
}

// memcpy keeps the access valid at any alignment. Neither helper checks bounds, so the caller must
// know that the record reaches at least 4 bytes past the offset.
void StoreWord(BYTE* record, size_t at, DWORD value) { memcpy(record + at, &value, 4); }
DWORD WordAt(const BYTE* record, size_t at) {
  DWORD v = 0;
  memcpy(&v, record + at, 4);
  return v;
}

}  // namespace

// ---- Display text --------------------------------------------------------------
int SetDisplayText(const char* text, const char** next, ReplyState*, PortRecord* port) {
  const char* end = LineEnd(text);
  // An unfinished line returns 0 with *next untouched. Once the line is complete, *next moves past
  // it even if the text is then rejected.
  if (!end) return 0;
  *next = end;
  if (text[0] != '=' || text[1] != '"') return 1;
  LockPort(port);
  StatusVariable* v = Find(port, "PrinterDisplay");
  if (!v) {
    UnlockPort(port);
    return 1;
  }
  // The text is read inside its own line, so a display line that lacks its
  // carriage return never reaches into the rest of the reply.
  const char* start = text + 2;
  const char* stop = end;
  // The newline is dropped here so that a line without a carriage return still ends at its last
  // real character.
  if (stop > start && stop[-1] == '\n') --stop;
  int bytes = static_cast<int>(stop - start);
  WCHAR chars[512];
  int count = 0;
  bool ok = true;
  if (bytes > 0) {
    if (bytes > 1024) bytes = 1024;  // 32 characters are kept; no display line is longer
    // One WCHAR per input byte is enough, since UTF-8 never decodes to more UTF-16 units than it
    // has bytes.
    WCHAR* wide = static_cast<WCHAR*>(Alloc(static_cast<size_t>(bytes) * sizeof(WCHAR)));
    // Invalid UTF-8 makes the conversion return 0, which clears ok and leaves the earlier display
    // value in place.
    int n = wide ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, start, bytes, wide, bytes) : 0;
    ok = n > 0;
    if (ok) {
      while (count < n && wide[count] != u'\r') ++count;
      if (count > 512) count = 512;
      memcpy(chars, wide, static_cast<size_t>(count) * sizeof(WCHAR));
    }
    Free(wide);
  }
  if (ok) {
    // The last character before the carriage return is the closing quote and is dropped. For
    // ="Ready" the count is 6 and the length 5. An empty line gives length 0 and stores a blank
    // display.
    int length = count ? count - 1 : 0;
    if (length > 32) length = 32;
    // The value is a DWORD followed by room for 64 WCHARs. Zero filling terminates the text, at
    // most 32 characters, and makes the whole-buffer comparison below meaningful.
    BYTE value[132] = {};
    DWORD sixteen = 16;
    memcpy(value, &sixteen, 4);
    WCHAR* out = reinterpret_cast<WCHAR*>(value + 4);
    for (int i = 0; i < length; ++i) out[i] = chars[i] == 0x2713 ? u'V' : chars[i];
    // Two private-use characters at positions 23 and 31 mark a field; when both are present, all
    // nine cells from one to the other become spaces. Shorter text holds zeros there and cannot
    // match.
    if (out[23] == 0xE001 && out[31] == 0xE002)
      for (int i = 23; i <= 31; ++i) out[i] = u' ';
    if (!v->value || memcmp(v->value, value, sizeof value) != 0) {
      if (SetStatusValue(v, value, TRUE)) v->changed = 1;
    }
  }
  UnlockPort(port);
  return 1;
}

// ---- Cancel result -------------------------------------------------------------
int SetCancelResult(const char* text, const char** next, ReplyState*, PortRecord* port) {
  const char* end = LineEnd(text);
  if (!end) return 0;
  *next = end;
  LockPort(port);
  // In a PostScript job, an answer with no value after the "=" arms a one-time skip, which
  // SetJobName uses up on the next name line.
  if ((text[0] != '=' || text[1] == '\n') && port->postScriptJob) port->skipNextName = 1;
  if (text[0] == '=' && StartsWith(text + 1, "HOST_CANCELED")) {
    port->deletedSeen = 1;
    // finishJob is called with the port lock held.
    GetSeams().finishJob(port, TRUE);
  }
  UnlockPort(port);
  return 1;
}

// ---- Single-value replies ------------------------------------------------------
int SetJobPages(const char* text, const char** next, ReplyState*, PortRecord* port, DWORD*) {
  *next = text;
  DWORD n = ReadNumber(text);
  const char* ff = SingleLineEnd(text);
  // A page number of 0 counts as no page, just like a reply that is not a single line.
  if (!n || !ff) return NotTaken(text, next);
  LockPort(port);
  if (StatusVariable* v = Find(port, "PrintingJobInfo2"); v && v->value && ValueLength(v) >= kPagesAt + 4) {
    v->changed = 1;
    // A total of 0 means that nothing has been counted in this record yet, so the last reported
    // page is forgotten and the whole of n is added.
    DWORD pages = WordAt(v->value, kPagesAt);
    if (pages == 0) port->pagesReported = 0;
    if (n != port->pagesReported) {
      // Only the advance since the last report is added. With a total of 10 and page 3 reported,
      // page 5 gives 12; a repeated 5 then adds nothing.
      StoreWord(v->value, kPagesAt, pages + (n - port->pagesReported));  // unsigned: a lower page wraps back
      port->pagesReported = n;
    }
  }
  UnlockPort(port);
  *next = ff;
  return kReplyEnded;
}

int SetPageCount(const char* text, const char** next, ReplyState*, PortRecord* port, DWORD*) {
  *next = text;
  const char* ff = SingleLineEnd(text);
  if (!ff) return NotTaken(text, next);
  // The number sits after "PAGECOUNT="; a shorter line is read inside it.
  const char* at = text;
  // SingleLineEnd has already found a newline, so this walk stops inside the line.
  for (int i = 0; i < 10 && *at != '\n'; ++i) ++at;
  // A count that does not fit is no count: the last one stands.
  DWORD count = 0;
  *next = ff;
  if (!ReadCount(at, &count)) return kReplyEnded;
  LockPort(port);
  if (StatusVariable* v = Find(port, "PageCount", TRUE)) {
    SetStatusValue(v, &count, TRUE);
    v->changed = 1;
  }
  UnlockPort(port);
  *next = ff;
  return kReplyEnded;
}

int SetServiceTag(const char* text, const char** next, ReplyState*, PortRecord* port, DWORD*) {
  *next = text;
  const char* end = LineEnd(text);
  if (!end) return kReplyOpen;
  // The tag is the line's first 7 characters, never more than the line.
  char tag[8] = {};
  size_t n = 0;
  while (n < 7 && text + n < end && text[n] != '\r' && text[n] != '\n' && text[n] != '\f') ++n;
  memcpy(tag, text, n);
  // The port's own copy is updated on every reply; the status variable follows only while
  // clientRequest is set. Zero padding lets all 8 bytes be compared and copied.
  memcpy(port->serviceTag, tag, sizeof tag);
  if (port->clientRequest) {
    LockPort(port);
    if (StatusVariable* v = Find(port, "ServiceTag", TRUE); v && v->value && memcmp(v->value, tag, 8) != 0) {
      memcpy(v->value, tag, 8);
      v->changed = 1;
    }
    UnlockPort(port);
  }
  *next = end;
  return *end == '\f' ? kReplyEnded : kReplyOpen;
}

int SetDisplayLanguage(const char* text, const char** next, ReplyState*, PortRecord* port, DWORD*) {
  // The order is part of the result: the code is the index plus one, so ENGLISH is 1 and HUNGARIAN
  // 19. Adding a name anywhere but at the end renumbers those after it. An unknown language gives
  // 0.
  static const char* const kLanguages[] = {"ENGLISH",   "FRENCH",  "GERMAN",  "ITALIAN",    "SPANISH",
                                           "DANISH",    "DUTCH",   "FINNISH", "NORWEGIAN",  "POLISH",
                                           "PORTUGUESE", "SWEDISH", "CHINESE", "JAPANESE",  "BRAZILIAN",
                                           "RUSSIAN",   "TURKISH", "CZECH",   "HUNGARIAN"};
  *next = text;
  const char* end = LineEnd(text);
  if (!end) return kReplyOpen;
  DWORD code = 0;
  for (DWORD i = 0; i < sizeof kLanguages / sizeof *kLanguages && !code; ++i)
    if (StartsWith(text, kLanguages[i])) code = i + 1;
  port->displayLang = static_cast<LONG>(code);
  if (port->clientRequest) {
    LockPort(port);
    if (StatusVariable* v = Find(port, "DisplayLang", TRUE); v && v->value && WordAt(v->value, 0) != code) {
      StoreWord(v->value, 0, code);
      v->changed = 1;
    }
    UnlockPort(port);
  }
  *next = end;
  return *end == '\f' ? kReplyEnded : kReplyOpen;
}

// ---- Job records ---------------------------------------------------------------
namespace {

BYTE* NewRecord(StatusVariable* v) { return static_cast<BYTE*>(Alloc(v->size > 0 ? static_cast<size_t>(v->size) : kRecordSize)); }

// Swaps in a fresh staging record. The old one is freed only if RecordHandedOver does not report
// it as passed on. If allocation fails, partialSize is 0 and CommitJobInfo refuses the record.
// Both callers hold the port lock.
void ReplacePartial(PortRecord* port, ReplyState* s, StatusVariable* v) {
  if (!RecordHandedOver(port, s->partial)) Free(s->partial);
  s->partial = NewRecord(v);
  s->partialSize = s->partial ? static_cast<DWORD>(v->size) : 0;
}

// Forgets the staged record without freeing it, because by then the published value or an event
// owns it.
void ClearPartial(ReplyState* s) {
  s->partial = nullptr;
  s->partialSize = 0;
  s->jobFlags = 0;
}

// The event takes the record pointer itself, not a copy. On null the caller still owns the record.
ReplyEvent* NewEvent(BYTE* record, DWORD flags) {
  auto* e = static_cast<ReplyEvent*>(Alloc(sizeof(ReplyEvent)));
  if (!e) return nullptr;
  e->record = record;
  e->publishFlags = flags;
  return e;
}

// The job number of the form "MSJOB <n>"; the text starts after the quote.
DWORD JobNumber(const char* text) { return ReadNumber(text); }

}  // namespace

void StageJobStart(PortRecord* port, ReplyState* s) {
  LockPort(port);
  if (StatusVariable* v = Find(port, "PrintingJobInfo2")) {
    ReplacePartial(port, s, v);
    s->jobFlags = (s->jobFlags | kFlagJobStarted | kFlagKeep) & ~kFlagJobEnded;
  }
  UnlockPort(port);
}

// An end is staged only if a record is already published, and it starts from that record's flags.
// The first queued event then decides kFlagKeep: set if it still has a record, cleared if
// CommitJobInfo detached it. With no event the published flag stands.
void StageJobEnd(PortRecord* port, ReplyState* s) {
  port->pagesReported = 0;
  LockPort(port);
  if (StatusVariable* v = Find(port, "PrintingJobInfo2"); v && v->value) {
    ReplacePartial(port, s, v);
    s->jobFlags = v->publishFlags;
    if (ReplyEvent* first = port->replyEvents ? port->replyEvents->first : nullptr) {
      if (first->record)
        s->jobFlags |= kFlagKeep;
      else
        s->jobFlags &= ~kFlagKeep;
    }
    s->jobFlags |= kFlagJobEnded;
  }
  UnlockPort(port);
}

int StartJobRecord(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  if (!SkipLine(text, next)) return 0;
  StageJobStart(port, s);
  return 1;
}

int EndJobRecord(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  if (!SkipLine(text, next)) return 0;
  StageJobEnd(port, s);
  return 1;
}

int SetJobName(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  if (!*text) return 0;
  const char* t = text[0] == '=' ? text + 1 : text;
  DWORD jobId = 0;
  if (StartsWith(t, "\"MSJOB ")) {
    // The 7 characters skipped are the quote, MSJOB and the space, so "MSJOB 12" yields job 12.
    jobId = JobNumber(t + 7);
  } else {
    if (!SkipLine(text, next)) return 0;
    if (port->postScriptJob && port->skipNextName) {
      port->skipNextName = 0;
      return 1;
    }
    if (t[0] != '"' && !StartsWith(t, "03")) return 1;
    const char* from = t[0] == '"' ? t + 1 : t;
    char name[kNameChars + 1] = {};
    size_t n = 0;
    while (n < kNameChars && from[n] && from[n] != '"' && from[n] != '\r' && from[n] != '\n' && from[n] != '\f') {
      name[n] = from[n];
      ++n;
    }
    // The staged flags choose the lookup mode: 0x2 after an END line, otherwise 0x1.
    DWORD mode = (s->jobFlags & kFlagJobEnded) ? 0x2 : 0x1;
    JobEntry* job = FindJobByName(name, mode, port, kNameChars);
    if (!job) return 1;
    jobId = job->jobId;
    if (mode == 0x1) job->jobName[0] = 0;  // it matches only once
  }
  if (!SkipLine(text, next)) return 0;
  CommitJobInfo(port, s, jobId);
  return 1;
}

// Publishes the record staged by StageJobStart or StageJobEnd, or returns 0 if there is none. An
// end replaces the published record, a start that arrives while another job is still open is
// queued, and anything else is published with a fresh queue.
int CommitJobInfo(PortRecord* port, ReplyState* s, DWORD jobId) {
  LockPort(port);
  StatusVariable* j = Find(port, "PrintingJobInfo2");
  if (!j || !s->partialSize || !s->partial) {
    UnlockPort(port);
    return 0;
  }
  ReplyEventList* list = port->replyEvents;
  StoreWord(s->partial, kJobIdAt, jobId);
  if (j->value && (s->jobFlags & kFlagJobEnded)) {
    // The first event may share the buffer about to be freed, so its pointer is cleared first.
    // StageJobEnd later reads that null.
    if (list && list->first && list->first->record == j->value) list->first->record = nullptr;
    Free(j->value);
    j->value = s->partial;
    j->publishFlags = s->jobFlags;
    j->changed = 1;
    ClearPartial(s);
    port->pagesReported = 0;
    // The publisher takes the same lock: it sees the record once complete.
    Sleep(100);
  } else if ((s->jobFlags & (kFlagJobStarted | kFlagJobEnded)) == kFlagJobStarted &&
             (j->publishFlags & (kFlagJobStarted | kFlagJobEnded)) == kFlagJobStarted && list) {
    // If no event can be allocated, the record stays staged in s.
    if (ReplyEvent* e = NewEvent(s->partial, s->jobFlags)) {
      if (list->first) {
        ReplyEvent* last = list->first;
        while (last->next) last = last->next;
        last->next = e;
      } else {
        list->first = e;
        list->count = 1;
      }
      ClearPartial(s);
    }
  } else {
    BYTE* copy = static_cast<BYTE*>(Alloc(kRecordSize));
    // This must be worked out before ClearReplyEvents, which empties the queue; it keeps a value
    // shared with the first event from being freed twice.
    bool freedWithQueue = list && list->first && list->first->record == j->value && j->value;
    ClearReplyEvents(port);
    if (!freedWithQueue) Free(j->value);
    j->value = s->partial;
    j->publishFlags = s->jobFlags;
    j->changed = 1;
    if (copy && list) {
      // The event gets its own copy, so the published value and the queue own separate buffers.
      // Without a copy the record is still published, only with no event.
      memcpy(copy, s->partial, s->partialSize < kRecordSize ? s->partialSize : kRecordSize);
      if (ReplyEvent* e = NewEvent(copy, s->jobFlags))
        list->first = e;
      else
        Free(copy);
    } else {
      Free(copy);
    }
    ClearPartial(s);
    port->pagesReported = 0;
  }
  UnlockPort(port);
  return 1;
}

}  // namespace Statmon
