// The device's PJL replies: framing and dispatch by head line, the keyword
// loops, and the handlers that turn replies into status variables.
#pragma once

#include "statmon.h"

namespace Statmon {

struct ReplyState;
struct ReplyHead;

// A reply handler: text after the head line; 5 at the reply's form feed,
// 6 when the reply is not complete yet; *next is the stopping place.
using ReplyHandler = int (*)(const char* text, const char** next, ReplyState* state, PortRecord* port,
                             DWORD* replyFlags);
// A keyword handler: text after the keyword; 1 when its line was consumed
// (*next after the line), 0 when the line is not complete yet.
using KeywordHandler = int (*)(const char* text, const char** next, ReplyState* state, PortRecord* port);

struct ReplyHead {
  const char* head;
  ReplyHandler handler;
};

struct ReplyState {
  LONG remainderKept;
  char* remainder;
  const ReplyHead* currentHead;
  LONG lastResult;  // 5 complete, 6 incomplete
  LONG skipping;
  DWORD modeBits;   // 0x1 inquire mode
  DWORD maskCount;
  BYTE* partial;    // a job record or a tray mask under construction
  DWORD partialSize;
  DWORD jobFlags;
  LONG repeated;
};

enum : int { kReplyEnded = 5, kReplyOpen = 6 };
enum : DWORD { kInquireMode = 0x1 };
enum : DWORD { kVariablesReplied = 0x80000000u };

// A kept reply that grows to this size is given up: the next read joined to
// it then still fits what one read call takes.
inline constexpr size_t kReplyKeepLimit = 63 * 1024;

ReplyState* ReplyStateOf(PortRecord* port);
int ReplyStep(char* text, char** cursor, PortRecord* port, DWORD* replyFlags, BOOL publish);
int DispatchReply(const char* text, const char** cursor, ReplyState* state, PortRecord* port, DWORD* replyFlags);
void ResetReplyState(PortRecord* port, ReplyState* state, BOOL releasePartial);
int SkipLine(const char* text, const char** next);
// The end of the line at `text`: after its "\n", or at a form feed that comes
// first (a reply cut inside a line ends there); none when neither follows.
const char* LineEnd(const char* text);
// The end of the line group at `text` (the line and the tab lines after it);
// none when the group is not complete yet.
const char* GroupEnd(const char* text);

int ParseStatusLines(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int ParseEojLines(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int ParseJobLines(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int ParseVariableLines(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int ParseConfigLines(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int ParseInquire(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);

// ---- Status, page and identity -------------------------------------------------
int SetDisplayText(const char* text, const char** next, ReplyState* state, PortRecord* port);
int SetCancelResult(const char* text, const char** next, ReplyState* state, PortRecord* port);
int SetJobPages(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int SetPageCount(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int SetServiceTag(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);
int SetDisplayLanguage(const char* text, const char** next, ReplyState* state, PortRecord* port, DWORD* flags);

// ---- Job replies ---------------------------------------------------------------
int StartJobRecord(const char* text, const char** next, ReplyState* state, PortRecord* port);
int EndJobRecord(const char* text, const char** next, ReplyState* state, PortRecord* port);
int SetJobName(const char* text, const char** next, ReplyState* state, PortRecord* port);
// Whether the record is the value of "PrintingJobInfo2" or of the first
// queued job report (then it is not the parser's to free).
bool RecordHandedOver(PortRecord* port, const BYTE* record);

// Stages a started or an ended job record in the parser's state, and turns
// the staged record into the value of "PrintingJobInfo2" or queues it with
// the job's spooler id (1, or 0 without a staged record or the variable).
void StageJobStart(PortRecord* port, ReplyState* state);
void StageJobEnd(PortRecord* port, ReplyState* state);
int CommitJobInfo(PortRecord* port, ReplyState* state, DWORD jobId);
// ---- Configuration and operator panel -------------------------------------------
struct ValueEntry {
  const char* text;
  DWORD value;
};
int SetFromTable(const char* valueText, const char* variableName, const ValueEntry* table, size_t entries,
                 PortRecord* port);
int ConfigTrayKind(const char* text, const char** next, ReplyState* state, PortRecord* port);
int ConfigDuplex(const char* text, const char** next, ReplyState* state, PortRecord* port);
int ConfigOutputTrays(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelCopies(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelOrientation(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelRet(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelEconoMode(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelIntray(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelPowerSaveTime(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelPowerSave(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelPaper(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelTimeout(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelDuplex(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelBindPosition(const char* text, const char** next, ReplyState* state, PortRecord* port);
int PanelOutbin(const char* text, const char** next, ReplyState* state, PortRecord* port);

// Whether `text` begins with `word`.
inline bool StartsWith(const char* text, const char* word) {
  while (*word)
    if (*text++ != *word++) return false;
  return true;
}

// Reads decimal digits; stops at the first other character, and at a value
// that no longer fits 32 bits (the rest of the digits are passed over).
DWORD ReadNumber(const char* text, const char** end = nullptr);
// The same without the clamp: false when the number does not fit 32 bits.
bool ReadCount(const char* text, DWORD* value);

// Puts the reply parser into the monitor's seams.
void InstallReplyParts();

}  // namespace Statmon
