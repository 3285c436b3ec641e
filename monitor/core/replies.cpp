// Framing of the device's PJL replies: a reply runs from its head line to a
// form feed, may arrive in pieces, and is handed to the line loop of its kind.
#include "replies.h"

#include <cstring>

#include "portio.h"
#include "statusblock.h"

namespace Statmon {
namespace {

// Cuts the text read from a port into replies and runs each through the handler of its head line.
// StepReplies walks one read and calls ReplyStep, which has DispatchReply pick a handler and then,
// under the port lock, publishes, resets or keeps the unfinished rest. The handlers here go
// through LineLoop or GroupLoop, or wait for the whole reply as ParseInquire does. ReplyState
// carries the current head, the last result and the partly built record from one read to the next,
// so a port's text has to come in order, with the unfinished rest put before the next read.
const ReplyHead kNoHead = {"", nullptr};

const ReplyHead kHeads[] = {
    {"@PJL INFO STATUS", ParseStatusLines},     {"@PJL USTATUS EOJ", ParseEojLines},
    {"@PJL USTATUS DEVICE", ParseStatusLines},  {"@PJL USTATUS JOB", ParseJobLines},
    {"@PJL USTATUS PAGE", SetJobPages},         {"@PJL INFO PAGECOUNT", SetPageCount},
    {"@PJL INFO VARIABLES", ParseVariableLines}, {"@PJL INQUIRE", ParseInquire},
    {"@PJL INFO CONFIG", ParseConfigLines},     {"@PJL INFO SERVICETAG", SetServiceTag},
    {"@PJL DINQUIRE LANG", SetDisplayLanguage},
};
constexpr char kInquireHead[] = "@PJL INQUIRE";

struct Keyword {
  const char* word;
  KeywordHandler handler;
};

int Skip(const char* text, const char** next, ReplyState*, PortRecord*) { return SkipLine(text, next); }

const Keyword kStatusWords[] = {{"CODE", Skip}, {"DISPLAY", SetDisplayText}, {"ONLINE", Skip}};
const Keyword kEojWords[] = {{"END", Skip}, {"NAME", SetJobName}, {"PAGE", Skip}};
const Keyword kJobWords[] = {{"START", StartJobRecord}, {"END", EndJobRecord},       {"NAME", SetJobName},
                             {"PAGE", Skip},            {"DISPLAY", SetDisplayText}, {"CANCELED", SetCancelResult},
                             {"RESULT", SetCancelResult}};
// The first prefix match wins, so POWERSAVETIME has to stand before POWERSAVE, and INTRAY or PAPER
// also takes longer words: for PAPERTYPE3=RECYCLE the handler gets TYPE3=RECYCLE.
const Keyword kVariableWords[] = {
    {"COPIES", PanelCopies},     {"ORIENTATION", PanelOrientation},     {"RET", PanelRet},
    {"ECONOMODE", PanelEconoMode}, {"INTRAY", PanelIntray},             {"POWERSAVETIME", PanelPowerSaveTime},
    {"POWERSAVE", PanelPowerSave}, {"PAPER", PanelPaper},               {"TIMEOUT", PanelTimeout},
    {"DUPLEX", PanelDuplex},     {"BINDPOSITION", PanelBindPosition},   {"OUTBIN", PanelOutbin}};
const Keyword kConfigWords[] = {{"INTRAY", ConfigTrayKind}, {"DUPLEX", ConfigDuplex}, {"OUT TRAYS", ConfigOutputTrays},
                                {"PAPER", Skip},            {"LANGUAGES", Skip},      {"USTATUS", Skip},
                                {"MEMORY", Skip}};


template <size_t N>
const Keyword* FindKeyword(const Keyword (&table)[N], const char* line) {
  for (const Keyword& k : table)
    if (StartsWith(line, k.word)) return &k;
  return nullptr;
}

// A handler that returns 0 leaves `at` on the start of its line, so the keyword is seen again with
// the next read. Only a form feed ends the reply; running out of text gives kReplyOpen.
template <size_t N>
int LineLoop(const Keyword (&table)[N], const char* text, const char** next, ReplyState* state, PortRecord* port) {
  const char* at = text;
  while (*at && *at != '\f') {
    const Keyword* k = FindKeyword(table, at);
    if (!k) {
      const char* end = LineEnd(at);
      if (!end) break;
      at = end;
      continue;
    }
    const char* after = at;
    if (!k->handler(at + strlen(k->word), &after, state, port)) break;
    at = after;
  }
  *next = at;
  return *at == '\f' ? kReplyEnded : kReplyOpen;
}

template <size_t N>
int GroupLoop(const Keyword (&table)[N], const char* text, const char** next, ReplyState* state, PortRecord* port) {
  const char* at = text;
  while (*at && *at != '\f') {
    if (const Keyword* k = FindKeyword(table, at)) {
      const char* after = at;
      // The handler's `after` is not used: GroupEnd does the moving, so a handler may run again
      // for a group whose end has not arrived. Clearing remainderKept keeps such a rerun from
      // counting as no progress.
      if (!k->handler(at + strlen(k->word), &after, state, port) && !state->skipping) break;
      state->remainderKept = 0;
    }
    const char* end = GroupEnd(at);
    if (!end) break;
    if (end != at) state->remainderKept = 0;
    at = end;
  }
  *next = at;
  return *at == '\f' ? kReplyEnded : kReplyOpen;
}

// Where skipping stops: the next form feed, or a known reply head that a
// device sent after garbage without ending it.
const char* SkipTarget(const char* text) {
  const char* ff = strchr(text, '\f');
  const char* stop = ff;
  if (*text) {
    for (const ReplyHead& h : kHeads) {
      // Searching from text + 1 makes a head found here lie beyond the current position; for
      // "@@@@PJL USTATUS DEVICE" the stop is offset 3.
      const char* at = strstr(text + 1, h.head);
      if (at && (!stop || at < stop)) stop = at;
    }
  }
  return stop;
}

int SkipToReplyEnd(const char* text, const char** cursor, ReplyState* state) {
  if (!*text) {
    *cursor = text;
    return kReplyEnded;
  }
  const char* stop = SkipTarget(text);
  if (!stop) {
    *cursor = text + strlen(text);
    return kReplyOpen;
  }
  state->skipping = 0;
  *cursor = stop;
  return kReplyEnded;
}

char* Advance(char* text, const char* to) { return text + (to - text); }

}  // namespace

ReplyState* ReplyStateOf(PortRecord* port) { return port ? static_cast<ReplyState*>(port->replyState) : nullptr; }

const char* LineEnd(const char* text) {
  for (const char* at = text; *at; ++at) {
    if (*at == '\n') return at + 1;
    if (*at == '\f') return at;
  }
  return nullptr;
}

const char* GroupEnd(const char* text) {
  const char* end = LineEnd(text);
  // Text that stops right after a newline is still open, since a tab line may follow in the next
  // read: "COPIES=1\r\n" gives null, the same with a form feed behind it gives the form feed.
  if (!end || !*end) return nullptr;
  while (*end == '\t') {
    const char* more = LineEnd(end);
    if (!more || !*more) return nullptr;
    end = more;
  }
  return end;
}

int SkipLine(const char* text, const char** next) {
  const char* end = LineEnd(text);
  if (!end) return 0;
  *next = end;
  return 1;
}

DWORD ReadNumber(const char* text, const char** end) {
  uint64_t n = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9'; ++at) {
    n = n * 10 + static_cast<uint64_t>(*at - '0');
    // Clamping at every digit keeps n * 10 + 9 far inside 64 bits, however many digits follow.
    // Text without a digit gives 0 with *end at `text`.
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
  }
  if (end) *end = at;
  return static_cast<DWORD>(n);
}

bool ReadCount(const char* text, DWORD* value) {
  uint64_t n = 0;
  for (const char* at = text; *at >= '0' && *at <= '9'; ++at) {
    n = n * 10 + static_cast<uint64_t>(*at - '0');
    // *value stays untouched on this path, so the caller keeps its old count; text without digits
    // is a success with 0.
    if (n > 0xFFFFFFFFu) return false;
  }
  *value = static_cast<DWORD>(n);
  return true;
}

bool RecordHandedOver(PortRecord* port, const BYTE* record) {
  if (!record) return false;
  StatusVariable* v = FindStatusVariable("PrintingJobInfo2", port->variables, port, FALSE);
  if (v && v->value == record) return true;
  return port->replyEvents && port->replyEvents->first && port->replyEvents->first->record == record;
}

void ResetReplyState(PortRecord* port, ReplyState* s, BOOL releasePartial) {
  if (!s) return;
  s->remainderKept = 0;
  FreeNarrow(s->remainder);
  s->remainder = nullptr;
  s->lastResult = kReplyEnded;
  s->skipping = 0;
  s->modeBits = 0;
  // kNoHead has no handler, so DispatchReply matches the next text against kHeads instead of
  // continuing a reply.
  s->currentHead = &kNoHead;
  if (releasePartial) {
    s->maskCount = 0;
    // Ownership of the record is told by its address: once the variable or the first queue entry
    // holds it, freeing it here would leave them a dangling pointer.
    if (!port || !RecordHandedOver(port, s->partial)) Free(s->partial);
    s->partial = nullptr;
    s->partialSize = 0;
  }
  s->repeated = 0;
  s->jobFlags = 0;
}

int DispatchReply(const char* text, const char** cursor, ReplyState* s, PortRecord* port, DWORD* flags) {
  if (s->skipping) return SkipToReplyEnd(text, cursor, s);
  // A continued reply goes straight to its handler without a look at the heads, so a head line
  // inside it is just another line to that handler.
  if (s->lastResult == kReplyOpen && s->currentHead && s->currentHead->handler)
    return s->currentHead->handler(text, cursor, s, port, flags);
  const char* nl = strchr(text, '\n');
  for (const ReplyHead& h : kHeads) {
    if (!StartsWith(text, h.head) || !nl) continue;
    s->currentHead = &h;
    // INQUIRE carries its variable on the head line: sizeof counts the closing NUL, so 12 + 1 = 13
    // steps over the head and the space to the name.
    const char* body = h.handler == ParseInquire ? text + sizeof kInquireHead : nl + 1;
    return h.handler(body, cursor, s, port, flags);
  }
  // An @ without a newline may be a head cut short, such as "@PJL USTA", and is kept whole; other
  // unmatched text is skipped.
  if (text[0] == '@' && !nl) {
    *cursor = text;
    return kReplyOpen;
  }
  s->skipping = 1;
  return SkipToReplyEnd(text, cursor, s);
}

int ReplyStep(char* text, char** cursor, PortRecord* port, DWORD* flags, BOOL publish) {
  DWORD ignored = 0;
  if (!flags) flags = &ignored;
  ReplyState* s = ReplyStateOf(port);
  if (!s || !text) {
    if (cursor) *cursor = text ? text + strlen(text) : text;
    return kReplyOpen;
  }
  const char* at = text;
  int r = DispatchReply(text, &at, s, port, flags);
  LockPort(port);
  s->lastResult = r;
  int result;
  if (r == kReplyEnded) {
    if (publish) {
      DispatchChanges(port);
      ResetErrorVariables(port, TRUE);
      PublishPortStatus(port);
    }
    ResetReplyState(port, s, publish);
    if (*at == '\f') ++at;
    result = 0;
  } else if (s->skipping) {
    result = kReplyOpen;
  } else {
    size_t length = strlen(at);
    bool same = s->remainderKept && s->remainder && strcmp(s->remainder, at) == 0;
    // A rest without progress is given up on its third arrival: the first sets remainderKept, the
    // second sets repeated, the third finds both and an equal text.
    if ((same && s->repeated) || length >= kReplyKeepLimit) {
      // No progress, or a reply that never ends: give it up.
      ResetReplyState(port, s, TRUE);
      s->skipping = 1;
      const char* ff = strchr(at, '\f');
      if (!ff) {
        s->lastResult = kReplyOpen;
        // Moving to the end leaves the caller nothing to keep, although the result is 1; skipping
        // discards the following reads up to a form feed or a known head.
        at += length;
        result = 1;
      } else {
        s->skipping = 0;
        s->lastResult = kReplyEnded;
        ResetReplyState(port, s, TRUE);
        at = ff + 1;
        result = 0;
      }
    } else {
      s->repeated = s->remainderKept ? 1 : 0;
      s->remainderKept = 1;
      FreeNarrow(s->remainder);
      s->remainder = CopyNarrow(at);
      result = 1;
    }
  }
  UnlockPort(port);
  if (cursor) *cursor = Advance(text, at);
  return result;
}

int ParseStatusLines(const char* text, const char** next, ReplyState* s, PortRecord* port, DWORD*) {
  return LineLoop(kStatusWords, text, next, s, port);
}

int ParseEojLines(const char* text, const char** next, ReplyState* s, PortRecord* port, DWORD*) {
  return LineLoop(kEojWords, text, next, s, port);
}

int ParseJobLines(const char* text, const char** next, ReplyState* s, PortRecord* port, DWORD*) {
  return LineLoop(kJobWords, text, next, s, port);
}

int ParseConfigLines(const char* text, const char** next, ReplyState* s, PortRecord* port, DWORD*) {
  // lastResult still holds the previous step's result; with kReplyOpen the options stay, so those
  // added by earlier lines of a continued reply are not lost.
  if (s->lastResult == kReplyEnded) {
    RemoveOption(1001, 1001, port);
    RemoveOption(1, 1, port);
  }
  return GroupLoop(kConfigWords, text, next, s, port);
}

int ParseVariableLines(const char* text, const char** next, ReplyState* s, PortRecord* port, DWORD* flags) {
  int r = GroupLoop(kVariableWords, text, next, s, port);
  if (r == kReplyEnded && flags) *flags |= kVariablesReplied;
  return r;
}

int ParseInquire(const char* text, const char** next, ReplyState* s, PortRecord* port, DWORD*) {
  s->skipping = 1;
  const char* ff = strchr(text, '\f');
  if (!ff) {
    *next = text;
    // ReplyStep discards the rest while skipping is set, so it has to be cleared for the text to
    // be kept and joined to the next read.
    s->skipping = 0;
    return kReplyOpen;
  }
  *next = ff;
  s->modeBits |= kInquireMode;
  s->skipping = 0;
  const char* at = text;
  for (const Keyword& k : kVariableWords) {
    if (!StartsWith(at, k.word)) continue;
    at += strlen(k.word);
    const char* ignored = at;
    k.handler(at, &ignored, s, port);
  }
  s->modeBits &= ~kInquireMode;
  return kReplyEnded;
}

namespace {

// The reply step of the port readers: the text of one read, reply by reply.
int StepReplies(PortRecord* port, char* text, DWORD length, BOOL request, DWORD* unfinished) {
  char* end = text + length;
  char* at = text;
  DWORD flags = 0;
  while (at < end) {
    if (!*at) {  // a NUL inside a read: what follows it is still read
      ++at;
      continue;
    }
    char* next = at;
    int r = ReplyStep(at, &next, port, &flags, request);
    // *unfinished is the offset from which the caller has to keep the text; on a return of 0 it is
    // left as it was.
    if (r == 1) {
      if (unfinished) *unfinished = static_cast<DWORD>(next - text);
      return 1;
    }
    if (r == 0 && next > at) {
      at = next;
      continue;
    }
    at += strlen(at);  // discarded while skipping, or nothing consumed
  }
  return 0;
}

void* NewState() { return Alloc(sizeof(ReplyState)); }

void FreeState(void* state) {
  auto* s = static_cast<ReplyState*>(state);
  if (!s) return;
  // A record is handed over only by moving it out of `partial`: what is
  // left there is the parser's own.
  FreeNarrow(s->remainder);
  Free(s->partial);
  Free(s);
}

// The port's reset: the text its reader kept for the reply in progress goes
// with the reply state, so that it is never joined to what comes next.
void ResetState(void* state) {
  auto* s = static_cast<ReplyState*>(state);
  for (PortRecord* p = PortList(); p; p = p->next) {
    if (p->replyState == state) {
      ResetReplyState(p, s, TRUE);
      FreeNarrow(p->partialReply);
      p->partialReply = nullptr;
      return;
    }
  }
  // Without a port RecordHandedOver cannot be asked, so the partial record is left alone.
  ResetReplyState(nullptr, s, FALSE);
}

}  // namespace

void InstallReplyParts() {
  Seams& s = GetSeams();
  s.newReplyState = NewState;
  s.resetReplyState = ResetState;
  s.freeReplyState = FreeState;
  s.replyStep = StepReplies;
}

}  // namespace Statmon
