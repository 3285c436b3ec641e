// Jobs sent to a network device are recognised in its job table by the
// client identifier the monitor put into them: listed means started, a final
// state means ended.
#include "netjobs.h"

#include <cstring>

#include "replies.h"
#include "snmpclient.h"

namespace Statmon {
namespace {

// The row identifiers are "<table>.<column>.<row...>"; the column is the arc
// right after the table's entry.
constexpr char kEntry[] = "1.3.6.1.4.1.32473.8.59.6.1.1.";
constexpr size_t kEntryLength = sizeof kEntry - 1;

// Where the column arc of a row identifier sits, or none.
char* ColumnArc(char* row) {
  if (row[0] == '.') ++row;
  if (strncmp(row, kEntry, kEntryLength) != 0) return nullptr;
  char* arc = row + kEntryLength;
  return arc[0] && arc[1] == '.' && arc[2] ? arc : nullptr;
}

bool Ended(int32_t state) { return state == 17 || state == 14; }

void ReportStart(PortRecord* p, ReplyState* s, JobEntry* job) {
  StageJobStart(p, s);
  memset(job->jobName, 0, sizeof job->jobName);
  CommitJobInfo(p, s, job->jobId);
}

void TrackingPass(PortRecord* port) { TrackDeviceJobs(port); }

BOOL ConsoleLanguage(PortRecord* port, LONG* code) {
  if (!ReadConsoleLanguage(port)) return FALSE;
  if (code) *code = port->displayLang;
  return TRUE;
}

}  // namespace

JobEntry* FindJobByClientId(const char* id, PortRecord* p) {
  if (!id || strlen(id) < 10 || !p) return nullptr;
  JobEntry* before = nullptr;
  for (JobEntry* j = p->jobHead; j; before = j, j = j->next) {
    if (strcmp(j->jobName, id) != 0 && strcmp(j->endName, id) != 0) continue;
    return (!before || !before->jobName[0]) ? j : nullptr;
  }
  return nullptr;
}

int TrackDeviceJobs(PortRecord* p) {
  if (!p) return 0;
  ReplyState* s = ReplyStateOf(p);
  if (!s) return 0;
  char value[256], row[256], stateOid[256];
  int result = 0;
  LockPort(p);
  char* address = GetDeviceAddress(p->portName);
  SnmpClientDestroy(static_cast<SnmpClient*>(p->snmpQuery));
  p->snmpQuery = address && *address ? SnmpClientCreate(address, nullptr, kNetprobeFile) : nullptr;
  FreeNarrow(address);
  auto* client = static_cast<SnmpClient*>(p->snmpQuery);
  if (client) {
    result = SnmpWalk(client, kJobTableColumn);
    for (;;) {
      memset(value, 0, sizeof value);
      memset(row, 0, sizeof row);
      int taken = SnmpNextResult(client, value, nullptr, row);
      if (!taken || !row[0]) break;
      result = taken;
      char* arc = ColumnArc(row);
      // Past the identifier column (or a row of another shape): the walk is over.
      if (!arc || arc[0] != '3') break;
      if (!value[0]) continue;
      JobEntry* job = FindJobByClientId(value, p);
      if (!job) continue;
      memcpy(stateOid, row, sizeof stateOid);
      stateOid[arc - row] = '9';
      int32_t state = 0;
      result = SnmpGet(client, nullptr, &state, stateOid);
      bool ended = result && Ended(state);
      if (strcmp(value, job->jobName) == 0) {
        ReportStart(p, s, job);
        if (!ended) break;
        DispatchChanges(p);
      }
      if (ended) job->flags |= kJobEndedOnDevice;
    }
    DispatchChanges(p);
    SnmpClearResults(client);
  }
  UnlockPort(p);

  // Every job up to the last ended one is reported as ended, in queue order.
  DWORD ids[64];
  size_t n = 0, last = 0;
  LockPort(p);
  for (JobEntry* j = p->jobHead; j && n < 64; j = j->next) {
    ids[n++] = j->jobId;
    if (j->flags & kJobEndedOnDevice) last = n;
  }
  UnlockPort(p);
  for (size_t i = 0; i < last; ++i) {
    LockPort(p);
    JobEntry* job = p->jobHead;
    while (job && job->jobId != ids[i]) job = job->next;
    if (!job) {
      UnlockPort(p);
      continue;
    }
    if (job->jobName[0]) {
      ReportStart(p, s, job);
      UnlockPort(p);
      DispatchChanges(p);
      LockPort(p);
    }
    StageJobEnd(p, s);
    CommitJobInfo(p, s, ids[i]);
    UnlockPort(p);
    DispatchChanges(p);
  }
  return result;
}

int ReadConsoleLanguage(PortRecord* p) {
  if (!p) return 0;
  if (!p->snmpQuery) GetSeams().networkPortOpened(p);
  auto* client = static_cast<SnmpClient*>(p->snmpQuery);
  int32_t code = 0;
  int ok = client ? SnmpGet(client, nullptr, &code, kConsoleLanguageOid) : 0;
  if (ok) p->displayLang = code;
  p->displayLangStatus = ok ? 0 : 1906;
  if (p->clientRequest) {
    LockPort(p);
    StatusVariable* v = FindStatusVariable("DisplayLang", p->variables, p, TRUE);
    LONG current = 0;
    if (v && v->value) memcpy(&current, v->value, 4);
    if (v && (!v->value || current != p->displayLang) && SetStatusValue(v, &p->displayLang, TRUE)) v->changed = 1;
    UnlockPort(p);
  }
  return ok;
}

void InstallNetworkJobParts() {
  GetSeams().trackNetworkJobs = TrackingPass;
  GetSeams().networkDisplayLanguage = ConsoleLanguage;
}

}  // namespace Statmon
