// Finding and storing status variables, dispatching changes to their
// publishers, the job-information publisher and the port status reset.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {

// A variable takes part on a port when its mask is kAllModels or has at least one bit in common
// with the port's mask.
bool Applies(const StatusVariable* v, uint64_t portMask) {
  return v->modelMask == kAllModels || MasksShareBit(v->modelMask, portMask);
}

// Offsets in a "PrintingJobInfo2" record.
constexpr size_t kJobIdAt = 288;
constexpr size_t kPagesAt = 292;

DWORD JobIdOf(const BYTE* record) {
  DWORD id = 0;
  memcpy(&id, record + kJobIdAt, 4);
  return id;
}

// Frees the record along with the event, so a caller that wants to keep the record must take it
// and null e->record first.
void FreeReplyEvent(ReplyEvent* e) {
  if (!e) return;
  Free(e->record);
  Free(e);
}

// Writes a job-information value to a job's link; 0 when it went out (or
// writes are switched off), else the failure.
LONG WriteJobInfo(PrinterLink* link, StatusVariable* v, DWORD size, bool waited) {
  if (!link) return -1;
  if (!link->manager || !link->fn.UpdatePrinterStatusA) return -19;
  // A record that both starts and ends a job is held back 150 ms, unless the caller has just slept
  // that long between two reports.
  if (!waited && (v->publishFlags & kFlagJobStarted) && (v->publishFlags & kFlagJobEnded)) Sleep(150);
  // Switched-off writes count as success, because PublishJobInfoStep goes on to the next queued
  // report only after a 0.
  if (link->linkFlags & kLinkNoWrites) return 0;
  return link->fn.UpdatePrinterStatusA(link->manager, v->name, v->value, size);
}

}  // namespace

// The table ends at the entry with a null name. With allocate set, a variable without a value gets
// a block of its fixed size, and the result is null if that cannot be had.
StatusVariable* FindStatusVariable(const char* name, StatusVariable* table, PortRecord* port, BOOL allocate) {
  if (!name || !table || !port) return nullptr;
  // Found by a walk of the whole table, many times a reply: the first
  // letter turns most entries away before the whole name is compared.
  for (StatusVariable* v = table; v->name; ++v) {
    if (v->name[0] != name[0] || strcmp(v->name, name) != 0) continue;
    // The first entry with the right name settles the search: if its model mask does not fit the
    // port, later entries of the same name are not tried.
    if (!Applies(v, port->modelMask)) return nullptr;
    if (!allocate || v->value) return v;
    if (v->size <= 0) return nullptr;
    v->value = static_cast<BYTE*>(Alloc(static_cast<size_t>(v->size)));
    return v->value ? v : nullptr;
  }
  return nullptr;
}

// A size of zero or more is the length itself. A negative size marks a counted value, a 4-byte
// count followed by that many elements: a count of 3 with 4-byte elements gives 16.
DWORD ValueLength(const StatusVariable* v) {
  if (!v) return 0;
  if (v->size >= 0) return static_cast<DWORD>(v->size);
  if (!v->value || v->elementSize <= 0) return 0;
  DWORD count = 0;
  memcpy(&count, v->value, 4);
  // Worked out in 64 bits, since a count of 0x40000000 with 4-byte elements would wrap to a length
  // of 4 in 32 bits and pass the check below.
  uint64_t length = 4 + static_cast<uint64_t>(count) * static_cast<uint64_t>(v->elementSize);
  // A count that claims more than the value holds is not followed.
  return length > BlockSize(v->value) ? 0 : static_cast<DWORD>(length);
}

// Returns 1 when the bytes were stored and 0 when nothing was done, which covers an equal value as
// well as a failure. With force an equal value is stored again and also gives 1. The changed mark
// is left to the caller.
int SetStatusValue(StatusVariable* v, const void* source, BOOL force) {
  if (!v || !source) return 0;
  DWORD length;
  // A counted value is measured by the count it already holds, so source must supply that many
  // bytes and a variable without a value is refused.
  if (v->size < 0) {
    if (!v->value) return 0;
    length = ValueLength(v);
  } else {
    length = static_cast<DWORD>(v->size);
  }
  if (!length) return 0;
  if (!force) {
    if (!v->value) {
      v->value = static_cast<BYTE*>(Alloc(length));
      if (!v->value) return 0;
      memcpy(v->value, source, length);
      return 1;
    }
    if (memcmp(v->value, source, length) == 0) return 0;
  }
  if (!v->value) {
    v->value = static_cast<BYTE*>(Alloc(length));
    if (!v->value) return 0;
  }
  memcpy(v->value, source, length);
  return 1;
}

// Walks the table under the port lock and hands each marked variable to the publisher of its kind.
// The result is the number of variables whose mark was cleared.
int DispatchChanges(PortRecord* port) {
  if (!port || !port->variables) return 0;
  LockPort(port);
  int published = 0;
  for (StatusVariable* v = port->variables; v->name; ++v) {
    if (!v->changed || !v->value) continue;
    DWORD length = ValueLength(v);
    if (!length) continue;
    int ok;
    switch (v->kind) {
      case kPublishLinks: ok = PublishToLinks(port, v, length); break;
      case kPublishJobInfo: ok = PublishJobInfo(port, v, length); break;
      case kPublishNone: ok = 1; break;
      case kPublishQueuedLinks: ok = PublishToQueuedLinks(port, v, length); break;
      case kPublishCurrentLink: ok = PublishToCurrentLink(port, v, length); break;
      case kPublishStatus: ok = PublishStatusToLinks(port, v, length); break;
      case kPublishModelLinks: ok = PublishToModelLinks(port, v, length); break;
      default: ok = 0; break;
    }
    // A variable that could not be published keeps its mark and value, so the next dispatch tries
    // it again.
    if (!ok) continue;
    v->changed = 0;
    ++published;
    // The flags are read only now because PublishJobInfoStep may have replaced both the flags and
    // the value with those of the next queued report.
    if (!(v->publishFlags & kFlagKeep)) {
      Free(v->value);
      v->value = nullptr;
    }
  }
  UnlockPort(port);
  return published;
}

namespace {

// `waited`: the caller has just paused 150 ms after the previous report.
int PublishJobInfoStep(PortRecord* port, StatusVariable* v, DWORD size, bool waited) {
  // The record must reach past the job identifier, 288 + 4 = 292 bytes, before JobIdOf may read
  // it.
  if (!port || !v || !v->value || size < kJobIdAt + 4) return 0;
  DWORD j = JobIdOf(v->value);
  JobEntry* job = port->jobHead;
  while (job && job->jobId != j) job = job->next;
  if (!job) return 0;
  if ((v->publishFlags & kFlagJobStarted) && job != port->jobHead) RetireJobsBefore(job, v, port);
  DWORD zero = 0;
  // The identifier goes out as zero in an end report. It was copied to j beforehand, so the job
  // can still be matched and retired below.
  if (v->publishFlags & kFlagJobEnded) {
    memcpy(v->value + kJobIdAt, &zero, 4);
    if ((v->publishFlags & kFlagJobStarted) && size >= kPagesAt + 4) memcpy(v->value + kPagesAt, &zero, 4);
  }
  LONG written = WriteJobInfo(job->link, v, size, waited);
  if (v->publishFlags & kFlagJobStarted) job->flags |= kJobReported;
  if (!(v->publishFlags & kFlagJobEnded)) return 1;
  v->publishFlags &= ~kFlagJobEnded;
  // An end report without the start flag stops here and leaves both the job and the reply events
  // queued.
  if (!(v->publishFlags & kFlagJobStarted)) return 1;
  v->publishFlags &= ~kFlagJobStarted;

  // One step of the queue of job reports; the next report goes out once this
  // job is retired, so that reports and retirements keep their order.
  bool next = false;
  ReplyEventList* list = port->replyEvents;
  if (list && list->first && list->first->next) {
    ReplyEvent* first = list->first;
    if (first->record == v->value) first->record = nullptr;  // detached, the variable frees it below
    list->first = first->next;
    if (list->count) --list->count;
    FreeReplyEvent(first);
    ReplyEvent* now = list->first;
    // The next event's record moves into the variable, which owns it from here on. The emptied
    // event stays at the head of the list and is the one dropped by the following step.
    Free(v->value);
    v->value = now->record;
    now->record = nullptr;
    v->publishFlags = v->value ? now->publishFlags : 0;
    next = written == 0 && v->value;
  } else if (list && list->first) {
    if (list->first->record == v->value) list->first->record = nullptr;
    FreeReplyEvent(list->first);
    list->first = nullptr;
    list->count = 0;
    Free(v->value);
    v->value = nullptr;
    v->publishFlags = 0;
    v->changed = 0;
  }

  // Only a job at the head is retired. On a USB port its direct followers with the same identifier
  // go too: of 7, 7, 8 only 8 remains, while another port would keep 7, 8.
  if (port->jobHead && port->jobHead->jobId == j) {
    DequeueJob(port);
    if (port->portKind & kUsbPort)
      while (port->jobHead && port->jobHead->jobId == j) DequeueJob(port);
  }
  if (next) {
    Sleep(150);
    // The size of the first record is passed on for the next one, so queued records must be at
    // least that long.
    PublishJobInfoStep(port, v, size, true);
  }
  if (!port->jobHead) SetJobInProgress(port, FALSE);
  return 1;
}

}  // namespace

int PublishJobInfo(PortRecord* port, StatusVariable* v, DWORD size) { return PublishJobInfoStep(port, v, size, false); }

void ResetPortStatus(PortRecord* port) {
  if (!port) return;
  port->state &= 0xF4401D4E;
  port->listRefreshCount = 0;
  ResetErrorVariables(port, TRUE);
  ClearJobStatus(port);
  ResetSupplyVariables(port, TRUE);
  port->state &= ~(kReplyMarkA | kReplyMarkB);
  Free(port->pendingData);
  port->pendingData = nullptr;
  port->pendingLength = 0;
  if (port->replyState) GetSeams().resetReplyState(port->replyState);
  FreeTrackedJobs(port);
  ClearReplyEvents(port);
  // Published after the variables, tracked jobs and reply events are cleared, so that the report
  // shows the reset state. A port with clientRequest set skips it.
  if (!port->clientRequest) PublishPortStatus(port);
  port->busy = 0;
}

// Frees the events and their records but keeps the list itself, so the port can go on queuing into
// it.
void ClearReplyEvents(PortRecord* port) {
  if (!port || !port->replyEvents) return;
  for (ReplyEvent* e = port->replyEvents->first; e;) {
    ReplyEvent* next = e->next;
    FreeReplyEvent(e);
    e = next;
  }
  port->replyEvents->first = nullptr;
  port->replyEvents->count = 0;
}

}  // namespace Statmon
