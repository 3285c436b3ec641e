// The status-variable table of a port and the resets the port functions run.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {

constexpr uint64_t kNotOldModels = kAllModels & ~(0xFull << 32);  // all but bits 32 to 35

// Every row starts with a null pointer and a zero after the kind, so the template itself owns no
// memory.
#define VAR(name, size, element, kind, group, flags, mask) {name, mask, nullptr, size, element, kind, 0, group, flags}
// Size -1 marks a value of varying length, with the size of one record in the next column: 12 for
// "PrinterBinConfig", which holds a count and then that many records. The row with a null name
// ends the walk in FreeVariableTable and must stay last. The functions below find variables by
// these exact names and copy fixed byte counts, so a changed name or size has to be followed
// there.
const StatusVariable kTemplate[kVariableCount + 1] = {
    VAR("ErrPeriodicChange", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrConsumables", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("TonerRemain", 4, 0, 1, 0x1, 0x3, kAllModels),
    VAR("DrumRemain", 4, 0, 1, 0x1, 0x3, kAllModels),
    VAR("CRURemain", 4, 0, 1, 0x1, 0x3, kAllModels),
    VAR("ErrBinError", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrHWError", 4, 0, 1, 0x2, 0x3, kAllModels),
    VAR("ErrHWErrorDetail", 4, 0, 1, 0x2, 0x3, kAllModels),
    VAR("ErrSupplies", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrSupplies2", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrPaperJam", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrJamZone", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrPaperSizeError", 4, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrNoPaper2", 8, 0, 1, 0x0, 0x3, kAllModels),
    VAR("ErrCoverOpen", 4, 0, 1, 0x1, 0x3, kAllModels),
    VAR("PowerSaveEnd", 4, 0, 1, 0x2, 0x3, kAllModels),
    VAR("CurrentFeeder", 4, 0, 1, 0x2, 0x3, kAllModels),
    VAR("PrinterBinConfig", -1, 12, 1, 0x2, 0x3, kAllModels),
    VAR("PrinterExtConfig", 4, 0, 1, 0x1, 0x3, kAllModels),
    VAR("PrinterStatus", 12, 0, 8, 0x1, 0x3, kAllModels),
    VAR("FWStatus", 4, 0, 8, 0x1, 0x3, kAllModels),
    VAR("PrinterDisplay2", 260, 0, 1, 0x8, 0x3, kAllModels),
    VAR("PrinterDisplay", 132, 0, 1, 0x8, 0x3, kAllModels),
    VAR("ServiceTag", 32, 0, 9, 0x10, 0x3, kAllModels),
    VAR("DisplayLang", 4, 0, 9, 0x20, 0x3, kAllModels),
    VAR("PrinterExtStatus", 4, 0, 1, 0x1, 0x3, kAllModels),
    VAR("PrinterManufacturer", 32, 0, 1, 0x2, 0x3, kAllModels),
    VAR("PrinterModel", 64, 0, 1, 0x2, 0x3, kAllModels),
    VAR("JobStatus", 4, 0, 6, 0x0, 0x3, kAllModels),
    VAR("SendingJobInfo", 292, 0, 2, 0x0, 0x0, kAllModels),
    VAR("PrintingJobInfo2", 320, 0, 2, 0x0, 0x0, kAllModels),
    VAR("PrinterQueue", 4, 0, 5, 0x0, 0x0, kAllModels),
    VAR("PrinterOptConfig", -1, 8, 9, 0x2, 0x3, kAllModels),
    VAR("PrinterMemory", 4, 0, 9, 0x2, 0x3, kAllModels),
    VAR("EmulationInfo", -1, 4, 9, 0x2, 0x3, kAllModels),
    VAR("PageCount", 4, 0, 9, 0x0, 0x3, kAllModels),
    VAR("PrinterName", 0, 0, 0, 0x0, 0x0, kAllModels),
    VAR("Port", 0, 0, 0, 0x0, 0x0, kAllModels),
    VAR("OppPowerSaveTime", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPowerSaveTime2", 4, 0, 9, 0x4, 0x3, kNotOldModels),
    VAR("OppPaperType", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPaperType1", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPaperType2", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPaperType3", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPaperType4", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPaperType5", 4, 0, 9, 0x4, 0x3, kNotOldModels),
    VAR("OppIntrayMTDir", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppPaperSort", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("OppOuttray", 4, 0, 9, 0x4, 0x3, kAllModels),
    VAR("SpooledFileInfo", 300, 0, 6, 0x0, 0x3, kAllModels),
    VAR("CurrentStatus", 0, 0, 0, 0x1, 0x0, kAllModels),
    VAR("PrinterStatusEx", 0, 0, 0, 0x1, 0x0, kAllModels),
    VAR("PortEx", 0, 0, 0, 0x1, 0x0, kAllModels),
    VAR("IconState", 4, 0, 1, 0x2, 0x3, kAllModels),
    VAR(nullptr, 0, 0, 0, 0, 0, 0),
};
#undef VAR

// Each mask is tested against the "PrinterStatus" word of the same position, and one common bit is
// enough to keep the variable. "ErrPaperJam" is kept by 0x8 in word 1 or by either bit of
// 0x1010000 in word 2.
struct ErrorRow {
  const char* name;
  DWORD masks[3];
};
const ErrorRow kErrorRows[] = {
    {"ErrPaperJam", {0, 0x8, 0x1010000}},       {"ErrJamZone", {0, 0x8, 0x1010000}},
    {"ErrPaperSizeError", {0, 0, 0x40000}},     {"ErrNoPaper2", {0, 0, 0x4840000}},
    {"ErrCoverOpen", {0, 0, 0x8000}},           {"ErrHWError", {0, 0x80, 0}},
    {"ErrHWErrorDetail", {0, 0x80, 0}},         {"ErrSupplies", {0, 0x80000000, 0x26002}},
    {"ErrSupplies2", {0, 0x80000000, 0x26002}}, {"ErrBinError", {0, 0x40004010, 0}},
    {"ErrPeriodicChange", {0, 0, 0x80800}},     {"ErrConsumables", {0, 0, 0x80800}},
};

bool NameIs(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcmp(name, n) == 0) return true;
  return false;
}

// The three words of "PrinterStatus", or zeros.
void PrinterStatusWords(PortRecord* port, DWORD words[3]) {
  // Zeros stand in for a missing variable or value, so callers see no status bit set.
  words[0] = words[1] = words[2] = 0;
  StatusVariable* v = FindStatusVariable("PrinterStatus", port->variables, port, FALSE);
  if (v && v->value) memcpy(words, v->value, 12);
}

// Replaces a value whole (also a counted one); TRUE when the bytes changed.
BOOL ReplaceValue(StatusVariable* v, const void* bytes, DWORD length) {
  if (!v || !length) return FALSE;
  // Lengths are compared first, so memcmp never runs past a shorter old value.
  if (v->value && ValueLength(v) == length && memcmp(v->value, bytes, length) == 0) return FALSE;
  auto* fresh = static_cast<BYTE*>(Alloc(length));
  // The old value is still in place at this point. FALSE therefore covers failure as well as equal
  // bytes.
  if (!fresh) return FALSE;
  memcpy(fresh, bytes, length);
  Free(v->value);
  v->value = fresh;
  return TRUE;
}

struct BinRecord {
  WORD tray, a, b;
  BYTE c;
  BYTE rest[5];
};
// The records are copied as raw bytes and counted by this size, so padding would shift every
// record after the first.
static_assert(sizeof(BinRecord) == 12);

}  // namespace

const StatusVariable* VariableTemplate() { return kTemplate; }

// A byte copy is enough because the template's values are null and its names are literals. A table
// already in use must not be copied this way, since both copies would then free the same values.
StatusVariable* CopyVariableTable() {
  auto* table = static_cast<StatusVariable*>(Alloc(sizeof(kTemplate)));
  if (table) memcpy(table, kTemplate, sizeof(kTemplate));
  return table;
}

// Frees the values and the table but not the names, which belong to the template.
void FreeVariableTable(StatusVariable* table) {
  if (!table) return;
  for (StatusVariable* v = table; v->name; ++v) Free(v->value);
  Free(table);
}

// Marks the variable as changed when SetStatusValue reports success, but dispatches nothing; that
// is left to the caller. A null port is looked up with a null table.
BOOL SetVariable(PortRecord* port, const char* name, const void* value, BOOL force) {
  StatusVariable* v = FindStatusVariable(name, port ? port->variables : nullptr, port, FALSE);
  if (!v) return FALSE;
  if (!SetStatusValue(v, value, force)) return FALSE;
  v->changed = 1;
  return TRUE;
}

// True when the device is not flagged silent, bit 0x100 of status word 1 is clear and the port's
// model mask shares a bit with our own. A status without a value reads as zeros and so passes the
// middle test. The port must not be null.
BOOL DeviceAnswersAsKnownModel(PortRecord* port) {
  DWORD words[3];
  PrinterStatusWords(port, words);
  return !(port->state & kDeviceSilent) && !(words[1] & 0x100) && MasksShareBit(port->modelMask, OwnModelMask());
}

// Sets error variables to -1 when no status bit backs them any more. With status words {0, 0x8, 0}
// "ErrPaperJam" and "ErrJamZone" stay, while "ErrPaperSizeError", which needs 0x40000 in word 2,
// is reset. Without "mark" such a reset changes the bytes but does not flag the variable.
void ResetErrorVariables(PortRecord* port, BOOL mark) {
  if (!port || !port->variables) return;
  DWORD words[3];
  PrinterStatusWords(port, words);
  BOOL known = DeviceAnswersAsKnownModel(port);
  BOOL marked = FALSE;
  for (const ErrorRow& row : kErrorRows) {
    StatusVariable* v = FindStatusVariable(row.name, port->variables, port, TRUE);
    if (!v || !v->value) continue;
    // For a known, answering device these six are left alone whatever the status words say.
    if (known && NameIs(row.name, {"ErrSupplies", "ErrSupplies2", "ErrPeriodicChange", "ErrConsumables",
                                   "ErrHWError", "ErrHWErrorDetail"}))
      continue;
    // Two words, because "ErrNoPaper2" is eight bytes long; the others use the first four.
    LONG reset[2] = {-1, -1};
    DWORD length = ValueLength(v);
    bool meets = (row.masks[0] & words[0]) || (row.masks[1] & words[1]) || (row.masks[2] & words[2]);
    // The length test guards both the comparison and the copy against running past "reset". A
    // value that is already -1 is not marked again.
    if (!meets && length <= sizeof(reset) && memcmp(v->value, reset, length) != 0) {
      // "ErrCoverOpen" keeps its bytes here although it can still be marked; the branch for an
      // unknown device below is what writes -1 to it.
      if (strcmp(row.name, "ErrCoverOpen") != 0) memcpy(v->value, reset, length);
      if (mark) {
        v->changed = 1;
        marked = TRUE;
      }
    }
    // Applies even when a status bit still backs the variable, and marks it without regard to
    // "mark".
    if (!known && NameIs(row.name, {"ErrCoverOpen", "ErrSupplies", "ErrSupplies2"})) {
      memcpy(v->value, reset, 4);
      v->changed = 1;
      marked = TRUE;
    }
  }
  // With "mark" set the dispatch runs even if no variable was reset.
  if (marked || mark) DispatchChanges(port);
}

// Puts supplies, display texts and trays back to their starting values when the device is silent
// or not a known model. For a known device nothing is reset, and "force" merely triggers a
// dispatch.
void ResetSupplyVariables(PortRecord* port, BOOL force) {
  if (!port || !port->variables) return;
  BOOL known = DeviceAnswersAsKnownModel(port);
  BOOL marked = FALSE;
  if (!known) {
    for (const char* name : {"IconState", "TonerRemain", "DrumRemain", "CRURemain"}) {
      StatusVariable* v = FindStatusVariable(name, port->variables, port, TRUE);
      if (!v || !v->value) continue;
      LONG none = -1;
      memcpy(v->value, &none, 4);
      v->changed = 1;
      marked = TRUE;
    }
    // Sized for "PrinterDisplay2"; "PrinterDisplay" uses the first 132 bytes of it.
    BYTE display[260] = {};
    for (const char* name : {"PrinterDisplay2", "PrinterDisplay"}) {
      StatusVariable* v = FindStatusVariable(name, port->variables, port, FALSE);
      if (!v) continue;
      ReplaceValue(v, display, static_cast<DWORD>(v->size));
      // Set even when ReplaceValue returned FALSE, so a display that was already blank is still
      // sent out.
      v->changed = 1;
      marked = TRUE;
    }
    if (StatusVariable* v = FindStatusVariable("PrinterBinConfig", port->variables, port, FALSE)) {
      // 4 + 3 * 12 = 40 bytes, the size SetTrays builds and compares, so a later block can be
      // checked against this start value directly.
      BYTE start[4 + 3 * sizeof(BinRecord)] = {};
      DWORD count = 3;
      // The tray numbers 2001, 1 and 2 are those SetTrays gives its slots. CountInputTrays reports
      // 2 for this table, because 2001 is not below its limit.
      const BinRecord records[3] = {{2001, 2001, 0xFFFF, 0xFF, {}}, {1, 3, 9, 0xF9, {}}, {2, 3, 9, 0xF9, {}}};
      memcpy(start, &count, 4);
      memcpy(start + 4, records, sizeof(records));
      ReplaceValue(v, start, sizeof(start));
      v->changed = 1;
      marked = TRUE;
    }
  }
  if (marked || force) DispatchChanges(port);
}

// Overwrites all three status words, which also clears the job bit that SetJobInProgress keeps in
// word 2. Word 1 becomes 2048 on a bidirectional port and 1024 otherwise. Without "publish" the
// value is stored but neither marked nor dispatched.
void ResetPrinterStatus(PortRecord* port, BOOL publish) {
  if (!port) return;
  DWORD words[3] = {0, (port->portKind & kBidirectional) ? 2048u : 1024u, 0};
  StatusVariable* v = FindStatusVariable("PrinterStatus", port->variables, port, FALSE);
  if (!v) return;
  SetStatusValue(v, words, TRUE);
  if (publish) {
    v->changed = 1;
    DispatchChanges(port);
    PublishPortStatus(port);
  }
}

// Stores zero without marking or dispatching, so this call alone announces nothing.
void ClearJobStatus(PortRecord* port) {
  DWORD zero = 0;
  if (StatusVariable* v = FindStatusVariable("JobStatus", port ? port->variables : nullptr, port, FALSE))
    SetStatusValue(v, &zero, TRUE);
}

// Switches bit 0x8 of status word 2 and leaves the rest: 0x40008 becomes 0x40000 when switched
// off. TRUE means the new value was stored and published; FALSE also covers a bit that already had
// the wanted state.
BOOL SetJobInProgress(PortRecord* port, BOOL on) {
  if (!port) return FALSE;
  StatusVariable* v = FindStatusVariable("PrinterStatus", port->variables, port, FALSE);
  if (!v) return FALSE;
  DWORD words[3] = {};
  if (v->value) memcpy(words, v->value, 12);
  DWORD old = words[2];
  words[2] = on ? (words[2] | 0x8) : (words[2] & ~0x8u);
  // Prevents repeated dispatches for the same state. A variable without a value goes on, so that
  // it receives one even if the bit does not change.
  if (v->value && old == words[2]) return FALSE;
  if (!SetStatusValue(v, words, TRUE)) return FALSE;
  v->changed = 1;
  DispatchChanges(port);
  PublishPortStatus(port);
  return TRUE;
}

// Derives the low three bits from the port kind: an open port gives 1, or 7 when bidirectional. A
// closed port loses those bits but keeps the higher ones, so 0x17 becomes 0x10.
void SetPortExtStatus(PortRecord* port) {
  if (!port) return;
  StatusVariable* v = FindStatusVariable("PrinterExtStatus", port->variables, port, FALSE);
  if (!v) return;
  DWORD value = 0;
  if (v->value) memcpy(&value, v->value, 4);
  if (!(port->portKind & kPortOpened)) {
    // Clears the bidirectional bit too, so a later ResetPrinterStatus picks 1024.
    port->portKind = 0;
    value &= ~0x7u;
  } else {
    value = 1;
    if (port->portKind & kBidirectional) value |= 0x6;
  }
  SetStatusValue(v, &value, TRUE);
  // The value is stored in any case; marking and publishing are skipped while nothing is linked to
  // the port.
  if (port->links) {
    v->changed = 1;
    DispatchChanges(port);
    PublishPortStatus(port);
  }
}

// Builds a 292-byte record: document name at 0, user name at 256, job id at 288. With "fill" false
// the names stay blank but the job id is still written, and the publish flags change from keep to
// job ended.
void FillSendingJobInfo(PortRecord* port, BOOL fill) {
  if (!port || !port->currentLink) return;
  StatusVariable* v = FindStatusVariable("SendingJobInfo", port->variables, port, TRUE);
  if (!v || !v->value) return;
  BYTE record[292] = {};
  PrinterLink* link = port->currentLink;
  if (fill) {
    // Can hold the calling thread for up to 30 seconds. The result is not examined, so after a
    // timeout the code goes on with whatever handle the link has.
    if (link->openedEvent) WaitForSingleObject(link->openedEvent, 30000);
    if (!link->printerHandle && link->printerName) {
      HANDLE h = nullptr;
      // The opened handle stays with the link for later calls and is not closed here.
      if (OpenPrinterW(link->printerName, &h, nullptr)) link->printerHandle = h;
    }
    DWORD needed = 0;
    BYTE* buffer = nullptr;
    JOB_INFO_1W* info = nullptr;
    if (link->printerHandle && port->jobId) {
      // Asks for the size only. The strings lie behind the structure in the same buffer, so
      // "needed" exceeds sizeof(JOB_INFO_1W).
      GetJobW(link->printerHandle, port->jobId, 1, nullptr, 0, &needed);
      if (needed >= sizeof(JOB_INFO_1W) && (buffer = static_cast<BYTE*>(Alloc(needed))) &&
          GetJobW(link->printerHandle, port->jobId, 1, buffer, needed, &needed))
        info = reinterpret_cast<JOB_INFO_1W*>(buffer);
    }
    if (!info)
      port->state |= kNoJobInfo;
    else {
      if (char* doc = WideToAnsi(info->pDocument)) {
        // One byte less than the field is copied, so the zeroed record ends a long name with a
        // terminator; the user name is cut to 31 of 32 in the same way.
        strncpy(reinterpret_cast<char*>(record), doc, 255);
        Free(doc);
      }
      if (char* user = WideToAnsi(info->pUserName)) {
        strncpy(reinterpret_cast<char*>(record) + 256, user, 31);
        Free(user);
      }
    }
    // Not before the names are converted, since pDocument and pUserName point into this buffer. It
    // also covers a second GetJobW that failed after the allocation.
    Free(buffer);
    v->publishFlags = (v->publishFlags | kFlagKeep) & ~kFlagJobEnded;
  } else {
    v->publishFlags = (v->publishFlags & ~kFlagKeep) | kFlagJobEnded;
  }
  memcpy(record + 288, &port->jobId, 4);
  memcpy(v->value, record, sizeof(record));
  v->changed = 1;
  DispatchChanges(port);
}

// Counts the trays in the port's own "PrinterBinConfig", or asks the link's manager when the port
// has no value. Returns 0 if neither source gives at least the four bytes of the count.
DWORD CountInputTrays(PortRecord* port, PrinterLink* link) {
  if (!port) return 0;
  StatusVariable* v = FindStatusVariable("PrinterBinConfig", port->variables, port, FALSE);
  const BYTE* bytes = nullptr;
  DWORD length = 0;
  BYTE* read = nullptr;
  if (v && v->value) {
    bytes = v->value;
    length = ValueLength(v);
  } else if (link && link->manager && link->fn.GetPrinterStatusA) {
    DWORD needed = 0;
    // Called without a buffer to learn the size, so the two "more data" answers are as good as 0
    // here. The second call must return 0 for its bytes to be used.
    LONG r = link->fn.GetPrinterStatusA(link->manager, "PrinterBinConfig", nullptr, 0, &needed);
    if ((r == 0 || r == Wendlsrv::kMoreData || r == Wendlsrv::kTooSmall) && needed >= 4 &&
        (read = static_cast<BYTE*>(Alloc(needed))) &&
        link->fn.GetPrinterStatusA(link->manager, "PrinterBinConfig", read, needed, &needed) == 0) {
      bytes = read;
      length = needed;
    }
  }
  DWORD trays = 0;
  if (bytes && length >= 4) {
    DWORD count = 0;
    memcpy(&count, bytes, 4);
    DWORD fit = (length - 4) / sizeof(BinRecord);  // a count beyond the bytes is not believed
    // With 40 bytes there is room for (40 - 4) / 12 = 3 records, so a stored count of 9 is cut to
    // 3.
    if (count > fit) count = fit;
    for (DWORD i = 0; i < count; ++i) {
      WORD tray = 0;
      memcpy(&tray, bytes + 4 + i * sizeof(BinRecord), 2);
      // Numbers from 1000 up, such as 2001, are left out of the count.
      if (tray < 1000) ++trays;
    }
  }
  // After the loop, because "bytes" may point here. The variable's own value is never released by
  // this function.
  Free(read);
  return trays;
}

}  // namespace Statmon
