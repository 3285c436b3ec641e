// "PrinterStatus" and "IconState" from the status block, the idle handling
// after a job, the port's "LM_" answer table and the job-status bits kept by
// the status manager.
#include <cstring>

#include "statusblock.h"

namespace Statmon {
namespace {

// Translates the status code of a status block into the port variables "PrinterStatus" and
// "IconState". SetPrinterStatus runs the sequence: it rebinds the "LM_" answers, settles ended or
// stalled jobs on idle codes, sets or clears the cancelled bit through the current link's status
// manager, and finally stores the table row. The "LM_" values and the table pointing at them live
// in one LmState per port, created by LmBlockOf on first use; LmAnswers returns null until
// BindLmTable has filled it.
struct StatusRow {
  DWORD code;
  DWORD icon;
  DWORD words[3];
};
// Each code has one row, and their order does not matter. A code without a row, such as 28 or 400,
// yields three zero words and icon 0.
constexpr StatusRow kStatusRows[] = {
    {4, 0, {0, 0, 0x1}},          {7, 1, {0, 0x80, 0}},          {9, 1, {0, 0, 0x8000000}},
    {10, 1, {0, 0, 0x8000}},      {11, 1, {0, 0, 0x8000}},       {12, 1, {0x200, 0, 0}},
    {13, 1, {0, 0, 0x2000}},      {14, 1, {0x8000, 0, 0}},       {15, 1, {0, 0x80000000, 0}},
    {16, 1, {0x4000, 0, 0}},      {17, 1, {0, 0x4, 0}},          {18, 1, {0, 0x8, 0}},
    {19, 1, {0, 0, 0x10000}},     {20, 1, {0, 0, 0x10000}},      {21, 1, {0, 0, 0x4000}},
    {22, 1, {0, 0, 0x4000}},      {23, 1, {0, 0x200000, 0}},     {24, 1, {0, 0, 0x4000000}},
    {25, 1, {0, 0, 0x40000}},     {26, 2, {0, 0x1000000, 0}},    {27, 1, {0x20, 0, 0}},
    {29, 1, {0, 0, 0x200000}},    {30, 1, {0x1000, 0, 0}},       {31, 1, {0x2000, 0, 0}},
    {32, 1, {0x40, 0, 0}},        {34, 1, {0, 0, 0x1000000}},    {35, 1, {0, 0, 0x40000000}},
    {36, 1, {0, 0, 0x800000}},    {37, 1, {0, 0, 0x1000}},       {39, 2, {0, 0, 0x201}},
    {40, 0, {0, 0, 0x11}},        {41, 0, {0, 0, 0x11}},         {42, 0, {0, 0, 0x9}},
    {44, 2, {0, 0, 0x801}},       {45, 2, {0, 0, 0x3}},          {46, 2, {0, 0, 0x3}},
    {47, 2, {0, 0, 0x20001}},     {48, 2, {0, 0, 0x20001}},      {49, 2, {0, 0x800000, 0x1}},
    {50, 2, {0, 0x20000, 0x1}},   {51, 0, {0, 0, 0x1}},          {52, 0, {0, 0, 0x41}},
    {54, 0, {0, 0, 0x1}},         {56, 2, {0x100, 0, 0x1}},      {57, 1, {0, 0, 0x20000000}},
    {58, 0, {0, 0, 0x80}},        {0xFFFF, 2, {0x80000, 0x200, 0}},
};

bool IdleCode(DWORD c) { return c == 45 || c == 46 || c == 48 || c == 51 || c == 52 || c == 54; }

// The "LM_" block with the answer table that points into it. The table is
// kept per port, so an answer never reads another port's (or a closed
// port's) values.
struct LmState {
  // Must stay the first member: LmBlockOf and BindLmTable convert between the block and the whole
  // state by pointer cast.
  LmBlock block;
  // Kept here because the "GetTime" answer is a pointer and needs storage that outlives
  // BindLmTable.
  DWORD bindTick;
  // Nine answers and a closing row with a null name.
  LmAnswer table[10];
};

}  // namespace

LmBlock* LmBlockOf(PortRecord* port) {
  if (!port) return nullptr;
  if (!port->lmBlock) port->lmBlock = Alloc(sizeof(LmState));
  return static_cast<LmBlock*>(port->lmBlock);  // the block is the state's first member
}

// Never allocates. A state created by LmBlockOf but not yet bound has no name in its first row and
// is reported as null.
const LmAnswer* LmAnswers(PortRecord* port) {
  if (!port || !port->lmBlock) return nullptr;
  LmState* s = static_cast<LmState*>(port->lmBlock);
  return s->table[0].name ? s->table : nullptr;
}

void BindLmTable(PortRecord* port) {
  LmBlock* lm = LmBlockOf(port);
  if (!lm) return;
  LmState* s = reinterpret_cast<LmState*>(lm);
  // "GetTime" therefore answers with the tick of the latest bind, not of the query.
  s->bindTick = GetTickCount();
  // Limits only the size of the answer; trayCount keeps its value. The answer is the count plus 32
  // bytes per tray: 4 bytes for none, 68 for two, at most 164 for five.
  DWORD trays = lm->trayCount > 5 ? 5 : lm->trayCount;
  const LmAnswer table[] = {
      {"GetTime", &s->bindTick, 4},
      {"LM_SysName", lm->model, 64},
      {"LM_MemorySizeInKByte", &lm->memoryKb, 4},
      {"LM_MemorySizeInMByte", &lm->memoryMb, 4},
      {"LM_HardDisk", &lm->hardDisk, 2},
      {"LM_RamDisk", &lm->ramDisk, 2},
      {"LM_DuplexModule", &lm->duplexModule, 2},
      {"LM_Finisher", &lm->finisher, 2},
      {"LM_InputTray", &lm->trayCount, 4 + trays * 32},
      {nullptr, nullptr, 0},
  };
  // Adding an answer means enlarging LmState::table as well; otherwise the copy would overrun it.
  static_assert(sizeof table == sizeof s->table);
  memcpy(s->table, table, sizeof table);
}

// Returns TRUE only when a changed value was written. An unusable link, a failed read, an
// unchanged value and a link barred from writes all give FALSE.
BOOL UpdateJobStatus(PortRecord* port, DWORD bits, BOOL set) {
  PrinterLink* link = port ? port->currentLink : nullptr;
  if (!link || !link->manager || !link->fn.GetPrinterStatusA || !link->fn.UpdatePrinterStatusA) return FALSE;
  DWORD value = 0, needed = 0;
  if (link->fn.GetPrinterStatusA(link->manager, "JobStatus", reinterpret_cast<BYTE*>(&value), 4, &needed) != 0)
    return FALSE;
  // Other bits survive: setting 0x4 on 0x1 gives 0x5, and clearing it gives 0x1 again.
  DWORD next = set ? (value | bits) : (value & ~bits);
  if (next == value) return FALSE;
  if (link->linkFlags & kLinkNoWrites) return FALSE;
  return link->fn.UpdatePrinterStatusA(link->manager, "JobStatus", reinterpret_cast<BYTE*>(&next), 4) == 0;
}

// Returns 1 if either variable was stored. "PrinterStatus" is replaced and marked even when its
// words are the same, so a repeated block still returns 1, whereas "IconState" is marked only when
// it differs.
int SetPrinterStatus(const BYTE* block, PortRecord* port) {
  if (!block || !port) return 0;
  BindLmTable(port);
  DWORD c = BlockWord32(block, kSbStatus);
  // An idle code during a job is ignored unless kDeletedAtEnd is set too.
  if (IdleCode(c) && !((port->state & kInJob) && !(port->state & kDeletedAtEnd))) {
    port->deletedSeen = 1;
    if (port->jobEnded) {
      if (!port->pollEvent) {
        GetSeams().completeTrackedJobs(port);
        port->jobEnded = 0;
        port->lastJobEndTick = 0;
        port->jobEndedOnce = 1;
      } else {
        DWORD now = GetTickCount();
        DWORD since = static_cast<DWORD>(port->lastJobEndTick);
        // Three seconds since the job end: from tick 10000, 12999 is too early and 13000 is
        // enough. A smaller tick than the stored one means the counter wrapped, which counts as
        // elapsed.
        bool elapsed = now < since || now - since >= 3000;
        // While jobEndedOnce is set, an idle block only clears it, however late it comes;
        // completion then needs a further idle block after the three seconds.
        if (elapsed && !port->jobEndedOnce) {
          port->lastJobEndTick = 0;
          GetSeams().completeTrackedJobs(port);
          port->jobEnded = 0;
          port->jobEndedOnce = 1;
        } else {
          port->jobEndedOnce = 0;
        }
      }
    }
    // With jobs queued and none printing, two idle blocks raise the count to 2 and the third calls
    // finishJob. Blocks with other codes leave the count alone.
    if (!port->jobHead || (port->state & kInJob)) {
      port->idleCount = 0;
    } else if (port->idleCount == 2) {
      GetSeams().finishJob(port, TRUE);
      port->idleCount = 0;
    } else {
      ++port->idleCount;
    }
  }
  if (c == 7) port->deletedSeen = 1;
  if (block[kSbJobState] == 2 && c != 42 && !port->jobHead) port->deletedSeen = 1;
  // The cancelled bit (0x4) of the job status.
  if (c == 4) UpdateJobStatus(port, 0x4, TRUE);
  else if (!(port->state & kDeletedAtEnd)) UpdateJobStatus(port, 0x4, FALSE);

  const StatusRow* row = nullptr;
  for (const StatusRow& r : kStatusRows)
    if (r.code == c) row = &r;
  static constexpr DWORD kNoWords[3] = {0, 0, 0};
  const DWORD* words = row ? row->words : kNoWords;
  DWORD icon = row ? row->icon : 0;
  int result = 0;
  if (StatusVariable* v = FindStatusVariable("PrinterStatus", port->variables, port, TRUE); v && v->value) {
    // Allocated before the old value is freed, so a failure keeps the old words; the icon then
    // falls back to 0.
    if (BYTE* fresh = static_cast<BYTE*>(Alloc(12))) {
      memcpy(fresh, words, 12);
      Free(v->value);
      v->value = fresh;
      v->changed = 1;
      result = 1;
    } else {
      icon = 0;
    }
  }
  if (StatusVariable* v = FindStatusVariable("IconState", port->variables, port, TRUE); v && v->value) {
    if (memcmp(v->value, &icon, 4) != 0) {
      memcpy(v->value, &icon, 4);
      v->changed = 1;
      result = 1;
    }
  }
  return result;
}

}  // namespace Statmon
