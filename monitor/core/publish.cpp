// Publication of changed variables to the printer links, and of the printer
// status to the spooler as the port status.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {

// Writes the values of a port's status variables to its printer links, and turns the printer
// status into a Windows port status. The publishing functions differ in which links they pick and
// what stops them; their values reach a link through Write. The port status takes its own path:
// PublishPortStatus reads the three status words, PublishLinkPortStatus adjusts them and takes a
// named mutex, and SetPortStatus looks them up in kPortStatus and calls SetPortW.
const DWORD kNeutralStatus[3] = {0, 0x200, 0};

LONG Write(PrinterLink* link, const char* name, const void* value, DWORD length) {
  // The link keeps its own copy of the first four bytes, taken before the update, so the copy
  // changes even when the update fails.
  if (length >= 4 && strcmp(name, "PrinterExtStatus") == 0) {
    memcpy(&link->ownExtStatus, value, 4);
    link->ownExtStatusSet = TRUE;
  }
  return link->fn.UpdatePrinterStatusA(link->manager, name, static_cast<const BYTE*>(value), length);
}

bool ModelsMatch(const PrinterLink* link, const PortRecord* port) {
  return MasksShareBit(link->modelMask, port->modelMask);
}

// Word 1 of a value, 0 when the value is too short to have one.
DWORD Word1(const StatusVariable* v, DWORD length) {
  DWORD w = 0;
  if (v->value && length >= 8) memcpy(&w, v->value + 4, 4);
  return w;
}

// A kind-8 write: the value, or the neutral status for a link of another model.
LONG WriteStatus(PortRecord* port, PrinterLink* link, StatusVariable* v, DWORD length, DWORD word1Mask) {
  // A bit of the mask in word 1 overrides the model check. With word 1 at 0x10000, the mask
  // 0x11F00 of PublishStatusToLinks sends the real value to a link of another model, while the
  // 0xF00 of PushValuesToLink gives that link the neutral record.
  if ((Word1(v, length) & word1Mask) || ModelsMatch(link, port)) return Write(link, v->name, v->value, length);
  BYTE neutral[sizeof(kNeutralStatus)] = {};
  memcpy(neutral, kNeutralStatus, sizeof(neutral));
  // The neutral record stands in for the value with the value's length.
  if (length <= sizeof(neutral)) return Write(link, v->name, neutral, length);
  auto* padded = static_cast<BYTE*>(Alloc(length));
  if (!padded) return -1;
  memcpy(padded, neutral, sizeof(neutral));
  LONG r = Write(link, v->name, padded, length);
  Free(padded);
  return r;
}

// SetPortStatus takes the first row that matches, so the row order is the priority. With word 1 at
// 0x80 and word 2 at 0x20, the third row gives status 8, severity 1, and the fourth is not
// reached.
const PortStatusRow kPortStatus[] = {
    {1, 0x100, 0, 0},        {1, 0x200, 0, 0},         {1, 0x80, 8, 1},        {2, 0x20, 0, 0},
    {0, 0x80, 8, 1},         {2, 0x8000, 7, 1},        {2, 0x2000, 8, 1},      {0, 0x8000, 8, 1},
    {1, 0x80000000, 8, 1},   {1, 0x1000000, 8, 1},     {1, 0x4, 8, 1},         {2, 0x10000, 2, 1},
    {2, 0x1000000, 8, 1},    {0, 0x8, 8, 1},           {1, 0x8, 5, 1},         {1, 0x10, 8, 1},
    {2, 0x4000, 6, 2},       {2, 0x40000, 5, 1},       {2, 0x80000, 8, 2},     {2, 0x100000, 9, 1},
    {0, 0x1000, 8, 1},       {2, 0x200000, 9, 1},      {2, 0x400000, 9, 1},    {0, 0x2000, 8, 1},
    {2, 0x40000000, 3, 1},   {2, 0x800000, 3, 1},      {2, 0x4000000, 5, 1},   {0, 0x10, 8, 1},
    {0, 0x20, 8, 1},         {0, 0x100, 8, 2},         {2, 0x8000000, 8, 1},   {2, 0x20000, 10, 2},
    {1, 0x40000000, 1, 1},   {2, 0x80000, 8, 2},       {1, 0x200000, 8, 2},    {0, 0x200, 8, 2},
    {0, 0x4000, 8, 2},       {2, 0x1000, 1, 1},        {2, 0x100, 0, 0},       {2, 0x8000000, 0, 0},
    {2, 0x10000000, 0, 0},   {2, 0x200, 0, 0},         {2, 0x10, 11, 3},       {1, 0x8000, 11, 3},
    {2, 0x8, 0, 0},          {1, 0x4000, 8, 2},        {2, 0x2, 10, 2},        {1, 0x800000, 8, 2},
    {1, 0x1000000, 0, 2},    {1, 0x20000, 8, 2},       {2, 0x800, 8, 2},       {2, 0x4, 0, 0},
    {2, 0x40, 0, 0},         {2, 0x1, 0, 0},           {1, 0x10000, 0, 0},
};

}  // namespace

const PortStatusRow* PortStatusTable(size_t* rows) {
  if (rows) *rows = sizeof(kPortStatus) / sizeof(kPortStatus[0]);
  return kPortStatus;
}

// A link that cannot be written ends the walk, and the links after it get nothing; a failed write
// also gives 0 but lets the walk go on.
int PublishToLinks(PortRecord* port, StatusVariable* v, DWORD length) {
  int result = 1;
  for (PrinterLink* link = port->links; link; link = link->next) {
    if (!LinkCanWrite(link)) return 0;
    if (link->linkFlags & kLinkNoWrites) continue;
    if (Write(link, v->name, v->value, length) != 0) result = 0;
  }
  return result;
}

// Reaches links through the queued jobs. kLinkQueueServed keeps a link with several jobs from
// being written again after a success; a failed write leaves it clear and is retried at the link's
// next job.
int PublishToQueuedLinks(PortRecord* port, StatusVariable* v, DWORD length) {
  int result = 1;
  for (JobEntry* job = port->jobHead; job; job = job->next) {
    PrinterLink* link = job->link;
    if (!link) {
      result = 0;
      continue;
    }
    if (link->linkFlags & kLinkQueueServed) continue;
    if (!LinkCanWrite(link)) continue;
    if ((link->linkFlags & kLinkNoWrites) || Write(link, v->name, v->value, length) == 0)
      link->linkFlags |= kLinkQueueServed;
  }
  // Left set, the marks would make the next call skip these links.
  for (PrinterLink* link = port->links; link; link = link->next) link->linkFlags &= ~kLinkQueueServed;
  // Links of jobs no longer in the port's list are not touched again.
  return result;
}

int PublishToCurrentLink(PortRecord* port, StatusVariable* v, DWORD length) {
  PrinterLink* link = port->currentLink;
  if (!LinkCanWrite(link)) return 0;
  if (link->linkFlags & kLinkNoWrites) return 1;
  return Write(link, v->name, v->value, length) == 0 ? 1 : 0;
}

int PublishStatusToLinks(PortRecord* port, StatusVariable* v, DWORD length) {
  int result = 1;
  for (PrinterLink* link = port->links; link; link = link->next) {
    if (!LinkCanWrite(link)) return 0;
    if (link->linkFlags & kLinkNoWrites) continue;
    if (WriteStatus(port, link, v, length, 0x11F00) != 0) result = 0;
  }
  return result;
}

int PublishToModelLinks(PortRecord* port, StatusVariable* v, DWORD length) {
  int result = 1;
  for (PrinterLink* link = port->links; link; link = link->next) {
    if (!LinkCanWrite(link)) return 0;
    // A link of another model does not lower the result, but an unwritable one has already ended
    // the walk, whatever its model.
    if (!ModelsMatch(link, port) || (link->linkFlags & kLinkNoWrites)) continue;
    if (Write(link, v->name, v->value, length) != 0) result = 0;
  }
  return result;
}

// Returns -1 for missing arguments, otherwise the number of values the link accepted.
int PushValuesToLink(PortRecord* port, PrinterLink* link) {
  if (!port || !port->variables || !link) return -1;
  if (!LinkCanWrite(link)) return 0;
  int written = 0;
  for (StatusVariable* v = port->variables; v->name; ++v) {
    if (!(v->publishFlags & kFlagFirstPush) || !v->value || strcmp(v->name, "SpooledFileInfo") == 0) continue;
    DWORD length = ValueLength(v);
    if (!length) continue;
    LONG r;
    switch (v->kind) {
      case kPublishLinks:
      case kPublishCurrentLink: r = Write(link, v->name, v->value, length); break;
      case kPublishModelLinks:
        // This continue belongs to the for loop: the variable is skipped and not counted.
        if (!ModelsMatch(link, port)) continue;
        r = Write(link, v->name, v->value, length);
        break;
      case kPublishStatus: r = WriteStatus(port, link, v, length, 0xF00); break;
      default: continue;
    }
    if (r == 0) ++written;
  }
  return written;
}

// Takes the jobs ahead of the given one off the queue and tells their links. With jobs 5, 6 and 7
// queued, job 7 given, kFlagJobEnded clear and the writes succeeding, the link of 5 gets id 5 and
// then 0, the link of 6 gets 6 and then 0. If job 5 already carries kJobReported, its link gets
// only the 0.
void RetireJobsBefore(JobEntry* job, StatusVariable* v, PortRecord* port) {
  if (!job || !port || !v || job == port->jobHead) return;
  bool inQueue = false;
  for (JobEntry* j = port->jobHead; j; j = j->next) inQueue |= j == job;
  if (!inQueue) return;  // the loop below would empty the whole queue
  DWORD length = ValueLength(v);
  // The job id goes to offset 288 and a zero to 292, so the record needs 296 bytes even for a
  // shorter value.
  if (length < 296) length = 296;
  auto* record = static_cast<BYTE*>(Alloc(length));
  if (!record) return;
  bool firstSkip, finalReport;
  // For an ended job, the same queue gives 0 for job 5, 6 and 0 for job 6, and after the loop id 7
  // on the last link.
  if (v->publishFlags & kFlagJobEnded)
    firstSkip = finalReport = true;
  else {
    firstSkip = port->jobHead && (port->jobHead->flags & kJobReported);
    finalReport = false;
  }
  auto put = [&](DWORD id) {
    DWORD zero = 0;
    memcpy(record + 288, &id, 4);
    memcpy(record + 292, &zero, 4);
  };
  PrinterLink* lastLink = nullptr;
  while (port->jobHead && port->jobHead != job) {
    JobEntry* first = port->jobHead;
    PrinterLink* link = first->link;
    if (LinkCanWrite(link)) {
      if (firstSkip) {
        firstSkip = false;
        put(0);
        Write(link, v->name, record, ValueLength(v) ? ValueLength(v) : length);
      } else {
        put(first->jobId);
        LONG r = 0;
        if (!(link->linkFlags & kLinkNoWrites)) r = Write(link, v->name, record, ValueLength(v) ? ValueLength(v) : length);
        if (r == 0) {
          put(0);
          Write(link, v->name, record, ValueLength(v) ? ValueLength(v) : length);
        }
      }
    }
    lastLink = link;
    DequeueJob(port);
  }
  if (finalReport && LinkCanWrite(lastLink)) {
    put(job->jobId);
    Write(lastLink, v->name, record, ValueLength(v) ? ValueLength(v) : length);
  }
  Free(record);
}

int MarkAllChanged(StatusVariable* table) {
  // Variables without a value or of another kind keep their flag; a null table is accepted.
  for (StatusVariable* v = table; v && v->name; ++v)
    if (v->value && (v->kind == 1 || v->kind == 5 || v->kind == 8 || v->kind == 9)) v->changed = 1;
  return 1;
}

int PublishPortStatus(PortRecord* port) {
  if (!port) return 0;
  StatusVariable* v = FindStatusVariable("PrinterStatus", port->variables, port, FALSE);
  if (!v || !v->value) return 0;
  DWORD status[3];
  memcpy(status, v->value, sizeof(status));
  int result = 1;
  for (PrinterLink* link = port->links; link; link = link->next)
    if (!PublishLinkPortStatus(port, link, status)) result = 0;
  return result;
}

BOOL PublishLinkPortStatus(PortRecord* port, PrinterLink* link, const DWORD* status) {
  if (!port || !link || !link->manager || !link->printerHandle) return 0;
  DWORD words[3] = {0, 0, 0};
  if (status) {
    if (status[0] & 0x80000) return 0;
    memcpy(words, status, sizeof(words));
    // Each substitution replaces the whole of word 2 and so leads to another row. If words 0 and 1
    // match nothing, 0x20000 alone would give status 10, but as 0x800 it gives 8.
    if ((words[2] & (0x2 | 0x20000)) && !port->supplyStateShown)
      words[2] = 0x800;
    else if ((words[2] & 0x4000) && !port->supplyStateShown)
      words[2] = 0x80000;
    if ((words[2] & 0x4000000) && port->feederEmpty) words[2] = 0x800000;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"ZEZAVED:OpenPrinterMutex");
  if (!mutex) return 0;
  BOOL result = 0;
  // The zero time-out means no waiting: while another holder has the mutex, the status is not set.
  // An abandoned mutex is owned like a signalled one and must be released too.
  DWORD w = WaitForSingleObject(mutex, 0);
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
    result = SetPortStatus(port, words);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
  return result;
}

BOOL SetPortStatus(PortRecord* port, const DWORD* status) {
  if (!port) return FALSE;
  DWORD code = 0, severity = 0;
  // Only the first link's model is compared with the port's. Without a match, code and severity
  // stay 0 and SetPortW is still called, which clears an earlier status.
  if (port->links && ModelsMatch(port->links, port) && status) {
    for (const PortStatusRow& row : kPortStatus) {
      if (status[row.word] & row.bits) {
        code = row.status;
        severity = row.severity;
        break;
      }
    }
  }
  port->pollOnJobEvent = static_cast<LONG>(severity);
  PORT_INFO_3W info{code, nullptr, severity};
  return SetPortW(nullptr, port->portName, 3, reinterpret_cast<LPBYTE>(&info));
}

StatusVariable* FindVariableForLink(const char* name, StatusVariable* table, PrinterLink* link, PortRecord* port) {
  if (!name || !table || !port) return nullptr;
  uint64_t mask = link ? link->modelMask : port->modelMask.load();
  for (StatusVariable* v = table; v->name; ++v) {
    if (strcmp(v->name, name) != 0) continue;
    // The first entry with the name decides: if its models do not fit, later entries of that name
    // are not tried.
    return (v->modelMask == kAllModels || MasksShareBit(v->modelMask, mask)) ? v : nullptr;
  }
  return nullptr;
}

}  // namespace Statmon
