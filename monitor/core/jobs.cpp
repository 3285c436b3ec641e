// The queue of tracked jobs of a port.
#include <cstring>

#include "statmon.h"

namespace Statmon {

// Keeps a port's jobs in a singly linked list, oldest first, appending at the tail and removing at
// the head. jobTail is a shortcut that may be null while the list is not empty; appending and
// naming then walk from jobHead. Nothing here takes the port lock. DequeueJob reports the job as
// ejected, while FreeTrackedJobs drops entries silently.
JobEntry* QueueJob(DWORD jobId, PortRecord* port) {
  if (!port) return nullptr;
  auto* job = static_cast<JobEntry*>(Alloc(sizeof(JobEntry)));
  if (!job) return nullptr;
  job->jobId = jobId;
  job->link = port->currentLink;
  if (port->jobTail)
    port->jobTail->next = job;
  else {
    JobEntry* last = port->jobHead;
    while (last && last->next) last = last->next;
    if (last)
      last->next = job;
    else
      port->jobHead = job;
  }
  port->jobTail = job;
  return job;
}

BOOL DequeueJob(PortRecord* port) {
  if (!port || !port->jobHead) return FALSE;
  JobEntry* head = port->jobHead;
  // Reported before the entry is unlinked and freed, since the call receives it. A job whose link
  // was removed leaves without a report.
  if (head->link && head->link->printerHandle)
    ReportJobEjected(head->link->printerHandle, head->jobId, 0, nullptr, head);
  port->jobHead = head->next;
  if (port->jobTail == head) port->jobTail = nullptr;
  if (!port->jobHead) port->jobTail = nullptr;
  Free(head);
  return TRUE;
}

namespace {
JobEntry* Tail(PortRecord* port) {
  if (port->jobTail) return port->jobTail;
  JobEntry* last = port->jobHead;
  while (last && last->next) last = last->next;
  return last;
}

void CopyName(char* dst, const char* src) {
  // Takes at most 80 bytes plus a terminator, so dst needs 81. A null source gives an empty name.
  size_t n = src ? strnlen(src, 80) : 0;
  memcpy(dst, src, n);
  dst[n] = 0;
}
}  // namespace

void SetJobNames(const char* name, DWORD which, PortRecord* port) {
  if (!port) return;
  JobEntry* tail = Tail(port);
  if (!tail) return;
  if (which & 0x1) CopyName(tail->jobName, name);
  if (which & 0x2) CopyName(tail->endName, name);
}

JobEntry* FindJobByName(const char* name, DWORD which, PortRecord* port, size_t chars) {
  // A matched entry's name is cleared: an empty name must not find it again.
  if (!port || !name || !*name) return nullptr;
  // The oldest match wins when names repeat.
  for (JobEntry* j = port->jobHead; j; j = j->next) {
    if ((which & 0x1) && strncmp(j->jobName, name, chars) == 0) return j;
    if ((which & 0x2) && strncmp(j->endName, name, chars) == 0) return j;
  }
  return nullptr;
}

void FreeTrackedJobs(PortRecord* port) {
  if (!port) return;
  for (JobEntry* j = port->jobHead; j;) {
    // Read before Free, which invalidates the entry.
    JobEntry* next = j->next;
    Free(j);
    j = next;
  }
  port->jobHead = port->jobTail = nullptr;
}

size_t QueuedJobs(PortRecord* port) {
  size_t n = 0;
  for (JobEntry* j = port ? port->jobHead : nullptr; j; j = j->next) ++n;
  return n;
}

}  // namespace Statmon
