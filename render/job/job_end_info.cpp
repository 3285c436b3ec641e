/*
 * Gathers facts about a print job and turns them into PJL comment lines. The collector hangs on
 * the job's pdev: CreateJobInfoCollector must run first, then RecordPageInfo or RecordPreparedPage
 * adds page records, and FinishJobInfo derives the job-level items from settings and counters.
 * WriteJobInfoComments walks the numbered items and formats those marked present into the caller's
 * buffer, pausing between lines when it is full. An item without a usable value is left out and
 * raises no error. FreeJobInfoCollector releases the collector with its records.
 */
#include "job_end_info.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FaxSendList.h"
#include "JobInfo.h"
#include "OemUni.h"
#include "job_setup.h"
#include "windows.h"

namespace Rk {
namespace {

constexpr char kLinePrefix[] = "@PJL COMMENT QVJOBINFO ";
constexpr DWORD kLinePrefixLength = sizeof kLinePrefix - 1;  // 23

// The name tables are indexed by the values stored in the collector, so their order is part of the
// contract: pdlKind 3 gives PCLXL. A value outside a table gives null from Lookup, and the item or
// field is dropped.
constexpr const char* kPdlNames[] = {"UNKNOWN", "LUMBRA", "POSTSCRIPT", "PCLXL", "TZGL"};
constexpr const char* kJobTypeNames[] = {"PRINT", "DIRECTFAX", "INTERNETFAX", "FORMREGISTRATION"};
constexpr const char* kStoredJobNames[] = {"IMMEDIATE", "SECURITY",     "PROOF",        "DELAY",
                                           "QUICKCOPY", "PERSONALBOX", "PRIVATEMAILBOX", "PUBLICMAILBOX"};
constexpr const char* kDuplexNames[] = {"SIMPLEX", "DUPLEX", "TUMBLE"};
constexpr const char* kBookletNames[] = {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"};
constexpr const char* kPageOrderNames[] = {"1TON", "NTO1"};
constexpr const char* kSlipSheetNames[] = {"NOSLIPSHEET", "EMPTY", "COPY"};
constexpr const char* kTonerSaveNames[] = {"OFF", "ON"};
constexpr const char* kModeNames[] = {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"};

template <size_t N>
const char* Lookup(const char* const (&table)[N], DWORD index) {
  return index < N ? table[index] : nullptr;
}

// printf into `out`; false when it does not fit. The compiler checks each
// format against its arguments.
__attribute__((format(printf, 3, 4))) bool Print(char* out, DWORD size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  // vsnprintf returns the length it needed, without the terminator, so n equal to size means a cut
  // text. Size 64 holds at most 63 characters.
  return n >= 0 && DWORD(n) < size;
}

void SetSizeName(JobInfoPageRecord* record, const char* text) {
  std::strncpy(record->size, text, sizeof record->size - 1);
  record->size[sizeof record->size - 1] = 0;
}

JobInfoCollector* CollectorOf(RenderPdev* pdev) { return pdev ? pdev->jobInfo : nullptr; }

JobInfoJobFacts JobFactsOf(RenderPdev* pdev) {
  JobInfoJobFacts f;
  f.snapshot = &pdev->jobSettings;
  f.layout = &pdev->pageLayout;
  const PageState& page = pdev->pageState;
  // A zero or negative counter becomes 0; cast directly, -1 would turn into 4294967295 sheets.
  f.sheets = page.sheetCounter > 0 ? DWORD(page.sheetCounter) : 0;
  f.sides = page.sideCounter;
  f.logicalPages = page.logicalCounter;
  f.logicalCountValid = page.logicalCountValid != 0;
  f.directFaxJob = pdev->directFax != 0;
  if (f.directFaxJob) {
    ReadFaxJobSettings(pdev);
    const FaxJobSettings& fax = pdev->fax.settings;
    f.coverSheetOnly = fax.coverOnly != 0;
    f.faxCoverSheet = fax.coverKind != 0;
    f.delayedSend = fax.delayedSending != 0;
  }
  f.passThrough = ReadFlagProperty(pdev, 1358) != 0;
  return f;
}

// The page fields of item 24, without the "PAGEINFO=" prefix.
bool FormatPageFields(const JobInfoCollector* c, const JobInfoPageRecord* r, char* out, DWORD size) {
  // Fields are joined by colons, as in
  // SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[DUPLEX]. A mode or duplex value
  // without a name is skipped, but a field that does not fit fails the whole line.
  out[0] = 0;
  DWORD used = 0;
  bool first = true;
  auto add = [&](const char* field) {
    const DWORD length = DWORD(std::strlen(field));
    const DWORD extra = first ? 0 : 1;
    // Equality fails too, because the terminator needs a byte. Each field is copied with its
    // terminator, which the next colon overwrites.
    if (used + extra + length >= size) return false;
    if (!first) out[used++] = ':';
    std::memcpy(out + used, field, length + 1);
    used += length;
    first = false;
    return true;
  };
  char field[64];
  // pagePresent belongs to the collector, not to a page: once one page sets the flag it holds for
  // all. The record's own text must be tested too, or a page of unknown size would give SIZE[].
  if (c->pagePresent[kPageFieldSize] && r->size[0]) {
    char name[sizeof r->size];
    std::memcpy(name, r->size, sizeof name);
    name[sizeof name - 1] = 0;
    if (!Print(field, sizeof field, "SIZE[%s]", name) || !add(field)) return false;
  }
  if (c->pagePresent[kPageFieldMode]) {
    if (const char* mode = Lookup(kModeNames, r->mode)) {
      if (!Print(field, sizeof field, "MODE[%s]", mode) || !add(field)) return false;
      if (c->pagePresent[kPageFieldColours] && r->mode == kInfoModeColour && r->colours >= 0) {
        if (!Print(field, sizeof field, "COLORS[%d]", int(r->colours)) || !add(field)) return false;
      }
    }
  }
  if (c->pagePresent[kPageFieldTray]) {
    if (!Print(field, sizeof field, "INTRAY[%u]", unsigned(r->inputTray)) || !add(field)) return false;
  }
  if (c->pagePresent[kPageFieldDuplex]) {
    if (const char* duplex = Lookup(kDuplexNames, r->duplex)) {
      if (!Print(field, sizeof field, "DUPLEX[%s]", duplex) || !add(field)) return false;
    }
  }
  return true;
}

// The item's text without the terminator; false when it has nothing to say.
bool FormatItemText(const JobInfoCollector* c, int item, DWORD page, char* out, DWORD size) {
  out[0] = 0;
  const char* name = nullptr;
  switch (item) {
    case 1:
      return Print(out, size, "VERSION=%s", "1.2.0");
    case 2:
      return Print(out, size, "BEGIN");
    case 3:
      if (!(name = Lookup(kPdlNames, c->pdlKind))) return false;
      {
        char version[sizeof c->pdlVersion];
        std::memcpy(version, c->pdlVersion, sizeof version);
        version[sizeof version - 1] = 0;
        return Print(out, size, "PDLTYPE=PDL[%s]:VERSION[%s]", name, version);
      }
    case 4:
      return (name = Lookup(kJobTypeNames, c->jobType)) && Print(out, size, "JOBTYPE=%s", name);
    case 5:
      return (name = Lookup(kStoredJobNames, c->storedJobType)) && Print(out, size, "STOREDJOBTYPE=%s", name);
    case 6:
      // Read as signed, so a count of 0 or one above 2147483647 drops the line.
      return LONG(c->jobCopies) > 0 && Print(out, size, "JOBCOPIES=%d", int(c->jobCopies));
    case 7:
      return LONG(c->pageCopies) > 0 && Print(out, size, "PAGECOPIES=%d", int(c->pageCopies));
    case 8:
      return (name = Lookup(kDuplexNames, c->duplexType)) && Print(out, size, "DUPLEXTYPE=%s", name);
    case 9:
      return LONG(c->nup) > 0 && Print(out, size, "NUP=%d", int(c->nup));
    case 10:
      return LONG(c->posterTiles) > 0 && Print(out, size, "POSTER=%d", int(c->posterTiles));
    case 11:
      if (!(name = Lookup(kBookletNames, c->bookletType))) return false;
      // NOBOOKLET and NONEDIVIDE have no threshold. The two dividing types need one above 0, or
      // the item is left out.
      if (c->bookletType <= 1) return Print(out, size, "BOOKLETTYPE=TYPE[%s]", name);
      return LONG(c->bookletThreshold) > 0 &&
             Print(out, size, "BOOKLETTYPE=TYPE[%s]:THRESHOLD[%d]", name, int(c->bookletThreshold));
    case 13:
      return (name = Lookup(kPageOrderNames, c->pageOrder)) && Print(out, size, "PAGEORDER=%s", name);
    case 17:
      return (name = Lookup(kSlipSheetNames, c->slipSheet)) && Print(out, size, "SLIPSHEET=%s", name);
    case 18:
      return (name = Lookup(kTonerSaveNames, c->tonerSave)) && Print(out, size, "TONERSAVE=%s", name);
    case 19:
      return Print(out, size, "PHYSICALPAGES=%lu", static_cast<unsigned long>(c->physicalPages));
    case 20:
      return Print(out, size, "LOGICALPAGES=%lu", static_cast<unsigned long>(c->logicalPages));
    case 21:
      return Print(out, size, "ESTIMATEDSHEETS=%lu", static_cast<unsigned long>(c->estimatedSheets));
    case 22:
      return Print(out, size, "PASSTHROUGH=%s", c->passThrough ? "ON" : "OFF");
    case 23:
      return Print(out, size, "PAGEINFOBEGIN");
    case 24: {
      const JobInfoPageRecord* r = PageRecordAt(c, page);
      if (!r) return false;
      char fields[192];
      return FormatPageFields(c, r, fields, sizeof fields) && Print(out, size, "PAGEINFO=%s", fields);
    }
    case 25:
      return Print(out, size, "PAGEINFOEND");
    case 26:
      return Print(out, size, "END");
    default:
      return false;
  }
}

}  // namespace

// ---- The page records ----------------------------------------------------

int AppendPageRecord(JobInfoCollector* c, JobInfoPageRecord** record) {
  // Hands out a zeroed record at the end of the last block. The first block grows in steps until
  // it holds kPageBlockFull records; after that, full-sized blocks are added and the old ones stay
  // put. A record pointer from an earlier call may dangle after the next one, because growing the
  // first block can move it.
  if (record) *record = nullptr;
  if (!c) return -1;
  if (!c->blocks || c->blockCount == 0) return -1;
  JobInfoPageBlock* last = &c->blocks[c->blockCount - 1];
  if (last->count == last->capacity) {
    if (last->capacity < kPageBlockFull && c->blockCount == 1) {
      const DWORD grown = last->capacity + kPageBlockStep;
      auto* records = static_cast<JobInfoPageRecord*>(std::realloc(last->records, grown * sizeof(JobInfoPageRecord)));
      if (!records) return -1;
      last->records = records;
      last->capacity = grown;
    } else {
      // The records are allocated before the block table grows, so a failure at either step leaves
      // the collector unchanged.
      auto* records = static_cast<JobInfoPageRecord*>(std::malloc(kPageBlockFull * sizeof(JobInfoPageRecord)));
      if (!records) return -1;
      auto* blocks =
          static_cast<JobInfoPageBlock*>(std::realloc(c->blocks, (c->blockCount + 1) * sizeof(JobInfoPageBlock)));
      if (!blocks) {
        std::free(records);
        return -1;
      }
      c->blocks = blocks;
      c->blocks[c->blockCount] = {records, kPageBlockFull, 0};
      ++c->blockCount;
      last = &c->blocks[c->blockCount - 1];
    }
  }
  JobInfoPageRecord* r = &last->records[last->count];
  std::memset(r, 0, sizeof *r);
  c->currentBlock = c->blockCount - 1;
  c->currentPosition = last->count;
  ++last->count;
  ++c->recordCount;
  if (record) *record = r;
  return 0;
}

DWORD PageRecordCount(const JobInfoCollector* c) { return c ? c->recordCount : 0; }

const JobInfoPageRecord* PageRecordAt(const JobInfoCollector* c, DWORD number) {
  if (!c || number == 0 || number > c->recordCount) return nullptr;
  // Page numbers start at 1, and the index is reduced by the count of each block passed. With
  // counts 5 and 3, number 7 starts as index 6 and becomes 1 in the second block, its second
  // record.
  DWORD index = number - 1;
  for (DWORD b = 0; b < c->blockCount; ++b) {
    if (index < c->blocks[b].count) return &c->blocks[b].records[index];
    index -= c->blocks[b].count;
  }
  return nullptr;
}

DWORD MapInputTray(LONG source) {
  // Several sources share one tray number: 1 and 272 both give 1. A source not listed gives 32768
  // instead of failing, so the page still gets an INTRAY field.
  switch (source) {
    case 7:
      return 0;
    case 1: case 272:
      return 1;
    case 3: case 271:
      return 2;
    case 2: case 261:
      return 3;
    case 257: case 262:
      return 4;
    case 4: case 260: case 277:
      return 5;
    case 273: case 274: case 275: case 283:
      return 6;
    case 268: case 276:
      return 7;
    case 264:
      return 8;
    case 265:
      return 201;
    case 266:
      return 202;
    case 267:
      return 203;
    default:
      return 32768;
  }
}

int FillPageRecord(JobInfoCollector* c, JobInfoPageRecord* r, const JobInfoPageFacts& f) {
  if (!c || !r) return -1;
  // Size: smaller side first, in millimetres with one decimal.
  LONG small = f.width, large = f.height;
  if (small > large) std::swap(small, large);
  if (small < 0) small = 0;
  if (large < 0) large = 0;
  char size[32];
  std::snprintf(size, sizeof size, f.customSize ? "*%d.%dX%d.%d" : "%d.%dX%d.%d", int(small / 10), int(small % 10),
                int(large / 10), int(large % 10));
  SetSizeName(r, size);
  c->pagePresent[kPageFieldSize] = 1;
  // Mode.
  const DWORD kind = f.pageColourKind & 0xF;
  if (f.contentKind == 0)
    r->mode = kInfoModeEmpty;
  else if (f.colourMode == 2)
    r->mode = kInfoModeColour;
  else if (f.colourMode == 1)
    r->mode = kInfoModeMonochrome;
  else
    r->mode = (f.contentKind == 1 || kind != 2) ? kInfoModeMonochrome : kInfoModeColour;
  c->pagePresent[kPageFieldMode] = 1;
  r->colours = 0;
  c->pagePresent[kPageFieldColours] = 1;
  r->inputTray = MapInputTray(f.mediaSource);
  c->pagePresent[kPageFieldTray] = 1;
  // The numbers swap here: binding 1 becomes 2, TUMBLE, and binding 2 becomes 1, DUPLEX. A booklet
  // is TUMBLE whatever the binding.
  if (f.booklet)
    r->duplex = 2;
  else
    r->duplex = f.duplexBinding == 1 ? 2 : f.duplexBinding == 2 ? 1 : 0;
  c->pagePresent[kPageFieldDuplex] = 1;
  return 0;
}

// ---- The collector ---------------------------------------------------------

int CreateJobInfoCollector(RenderPdev* pdev) {
  if (!pdev) return -1;
  // A second call keeps the collector and its records and only sets the line terminator again.
  JobInfoCollector* c = pdev->jobInfo;
  if (!c) {
    c = new (std::nothrow) JobInfoCollector;
    if (!c) return -1;
    c->blocks = static_cast<JobInfoPageBlock*>(std::malloc(sizeof(JobInfoPageBlock)));
    JobInfoPageRecord* records =
        static_cast<JobInfoPageRecord*>(std::malloc(kPageBlockFirst * sizeof(JobInfoPageRecord)));
    if (!c->blocks || !records) {
      std::free(records);
      std::free(c->blocks);
      delete c;
      return -1;
    }
    c->blocks[0] = {records, kPageBlockFirst, 0};
    c->blockCount = 1;
    c->present[1] = c->present[2] = c->present[26] = 1;
    pdev->jobInfo = c;
  }
  c->terminator[0] = '\n';
  c->terminator[1] = 0;
  c->terminatorLength = 1;
  return 0;
}

void FreeJobInfoCollector(JobInfoCollector* c) {
  if (!c) return;
  // The blocks came from malloc and the collector from new, so each goes back its own way. The
  // caller's pointer, such as pdev->jobInfo, is not cleared here.
  for (DWORD b = 0; b < c->blockCount; ++b) std::free(c->blocks[b].records);
  std::free(c->blocks);
  delete c;
}

int RecordPageInfo(RenderPdev* pdev, BOOL customSize) {
  JobInfoCollector* c = CollectorOf(pdev);
  if (!c) return -1;
  // A form registration keeps one page, so its later pages add no record and still return success.
  if (pdev->jobSettings.formRegistration && c->recordCount >= 1) return 0;
  JobInfoPageRecord* r = nullptr;
  if (AppendPageRecord(c, &r) != 0) return -1;
  JobInfoPageFacts f;
  const Qvpf::PageLayoutRecord& layout = pdev->pageLayout;
  f.width = layout.sheet.width;
  f.height = layout.sheet.height;
  f.customSize = customSize != FALSE;
  f.contentKind = pdev->pageState.contentKind;
  f.colourMode = pdev->jobSettings.colourMode;
  f.pageColourKind = pdev->pageState.pageColorKind;
  f.mediaSource = pdev->pageState.mediaSourceValue;
  f.booklet = pdev->jobSettings.bookletMode != 0;
  f.duplexBinding = layout.duplexBinding;
  return FillPageRecord(c, r, f);
}

bool PreparedPagePayload(const BYTE* block, DWORD size, const BYTE** payload, DWORD* length) {
  if (!block || size < 8) return false;
  // The block starts with an 8-byte header whose first four bytes give the payload length. Size is
  // at least 8 by now, so size - 8 cannot wrap: a 20-byte block allows 1 to 12 bytes. The payload
  // is a pointer into the block, not a copy.
  DWORD used = 0;
  std::memcpy(&used, block, 4);
  if (used == 0 || used > size - 8) return false;
  *payload = block + 8;
  *length = used;
  return true;
}

int RecordPreparedPage(RenderPdev* pdev) {
  JobInfoCollector* c = CollectorOf(pdev);
  if (!c) return -1;
  CJobInfoReceiver* receiver = pdev->owner ? pdev->owner->GetJobInfoReceiver() : nullptr;
  if (!receiver || !receiver->Block()) return -1;
  const Qvpf::JobInfoSideBuffer& block = receiver->Side(0);
  if (!block.data || block.size == 0) return -1;
  JobInfoPageRecord* r = nullptr;
  if (AppendPageRecord(c, &r) != 0) return -1;
  // Byte 13 is read as a size code, hence the length check first. A value other than 2 or 0 leaves
  // the size empty, and the page line then has no SIZE field.
  if (block.size > 13 && block.data[13] == 2)
    SetSizeName(r, "210.0X297.0");
  else if (block.size > 13 && block.data[13] == 0)
    SetSizeName(r, "215.9X279.4");
  c->pagePresent[kPageFieldSize] = 1;
  r->mode = kInfoModeMonochrome;
  c->pagePresent[kPageFieldMode] = 1;
  r->colours = 0;
  c->pagePresent[kPageFieldColours] = 1;
  r->inputTray = 0;
  c->pagePresent[kPageFieldTray] = 1;
  r->duplex = 0;
  c->pagePresent[kPageFieldDuplex] = 1;
  // Counted only once the record exists; JobFactsOf later takes the sheet count from here.
  ++pdev->pageState.sheetCounter;
  return 0;
}

void FillJobLevelItems(JobInfoCollector* c, const JobInfoJobFacts& f) {
  const JobSettingsSnapshot& s = *f.snapshot;
  const Qvpf::PageLayoutRecord& layout = *f.layout;
  c->pdlKind = 3;
  // One byte per part: 0x020100 gives 2.1.0.
  std::snprintf(c->pdlVersion, sizeof c->pdlVersion, "%d.%d.%d", int((s.protocolVersion >> 16) & 0xFF),
                int((s.protocolVersion >> 8) & 0xFF), int(s.protocolVersion & 0xFF));
  c->present[3] = 1;

  // Form registration outranks fax. A direct fax that sends only its cover sheet counts as PRINT,
  // unless the job type itself is fax.
  if (s.formRegistration)
    c->jobType = 3;
  else if ((f.directFaxJob && !f.coverSheetOnly) || s.jobType == kSnapJobFax)
    c->jobType = 1;
  else
    c->jobType = 0;
  c->present[4] = 1;

  if (f.directFaxJob && f.delayedSend) {
    c->storedJobType = 3;
  } else {
    switch (s.jobType) {
      case kSnapJobSecure: c->storedJobType = 1; break;
      case kSnapJobSample: c->storedJobType = 2; break;
      case kSnapJobMailBox: c->storedJobType = 5; break;
      case kSnapJobPrivateMailBox: c->storedJobType = 6; break;
      case kSnapJobPublicMailBox: c->storedJobType = 7; break;
      case kSnapJobDelayed: c->storedJobType = 3; break;
      default: c->storedJobType = 0; break;
    }
  }
  c->present[5] = 1;

  const DWORD copies = s.copyCount;
  // With copyCount 3, a collated or sample job reports 3 job copies and 1 page copy, and an
  // uncollated one the reverse. Under driver collation both are 1, whatever copyCount says.
  if (s.driverCollation) {
    c->jobCopies = 1;
    c->pageCopies = 1;
  } else if (s.collate || s.jobType == kSnapJobSample) {
    c->jobCopies = copies;
    c->pageCopies = 1;
  } else {
    c->jobCopies = 1;
    c->pageCopies = copies;
  }
  c->present[6] = c->present[7] = 1;

  if (s.bookletMode || layout.duplexBinding == 1)
    c->duplexType = 2;
  else if (layout.duplexBinding == 2)
    c->duplexType = 1;
  else
    c->duplexType = 0;
  c->present[8] = 1;

  c->nup = DWORD(layout.nupCount);
  c->present[9] = 1;
  c->posterTiles = s.posterMode ? DWORD(s.posterColumns) * s.posterRows : 1;
  c->present[10] = 1;

  if (!s.bookletMode) {
    c->bookletType = 0;
    c->bookletThreshold = 1;
  } else if (s.bookletSubsetKind == 0) {
    // The threshold is left as it was, because FormatItemText prints none for this type.
    c->bookletType = 1;
  } else if (s.bookletSubsetKind == 1 || s.bookletSubsetKind == 2) {
    // Subset kinds 1 and 2 become types 2 and 3, AUTODIVIDE and MANUALDIVIDE.
    c->bookletType = s.bookletSubsetKind + 1;
    c->bookletThreshold = s.bookletSubsetSize;
  } else {
    c->bookletType = 0;
  }
  c->present[11] = 1;

  c->pageOrder = s.reverseOrder ? 1 : 0;
  c->present[13] = 1;
  c->slipSheet = (s.slipSheetMode == 1 || s.slipSheetMode == 2) ? s.slipSheetMode : 0;
  c->present[17] = 1;
  c->tonerSave = s.tonerSave ? 1 : 0;
  c->present[18] = 1;

  c->logicalPages = f.logicalPages;
  c->present[20] = f.logicalCountValid ? 1 : 0;

  const DWORD sheets = f.sheets;
  // A booklet sheet carries four sides, rounded up: 5 sides give (5 + 3) / 4 = 2 sheets, or 6 for
  // 3 copies. The first test that matches decides, so their order matters. A fax with a cover adds
  // one sheet and ignores the copies.
  if (s.bookletMode)
    c->estimatedSheets = ((f.sides + 3) / 4) * copies;
  else if (s.posterMode)
    c->estimatedSheets = copies * s.posterColumns * s.posterRows * sheets;
  else if (s.formRegistration)
    c->estimatedSheets = 0;
  else if (f.directFaxJob && f.faxCoverSheet && !f.coverSheetOnly)
    c->estimatedSheets = sheets + 1;
  else
    c->estimatedSheets = copies * sheets;
  c->present[21] = 1;

  c->passThrough = f.passThrough ? 1 : 0;
  c->present[22] = 1;
}

int FinishJobInfo(RenderPdev* pdev) {
  JobInfoCollector* c = CollectorOf(pdev);
  if (!c) return -1;
  // Reads the counters as they stand, so it has to run after the last page is recorded.
  JobInfoJobFacts f = JobFactsOf(pdev);
  FillJobLevelItems(c, f);
  return 0;
}

// ---- Writing -----------------------------------------------------------------

DWORD FormatJobInfoItem(JobInfoCollector* c, int item, DWORD page, char* out, DWORD outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  if (!c) return 0;
  char text[256];
  if (!FormatItemText(c, item, page, text, sizeof text) || text[0] == 0) return 0;
  const DWORD length = DWORD(std::strlen(text));
  // Equality fails because the closing zero needs a byte too: BEGIN with its newline returns 6 and
  // needs an outSize of at least 7.
  if (length + c->terminatorLength >= outSize) return 0;
  std::memcpy(out, text, length);
  std::memcpy(out + length, c->terminator, c->terminatorLength);
  out[length + c->terminatorLength] = 0;
  return length + c->terminatorLength;
}

// Fills the buffer with whole lines and returns their length, without a closing zero. If *more
// comes back TRUE, the caller uses up the buffer and calls again; the cursors in the collector
// keep the place.
DWORD WriteJobInfoComments(JobInfoCollector* c, char* buffer, DWORD size, BOOL* more) {
  if (more) *more = FALSE;
  if (!c || !buffer) return 0;
  // A cursor of 0 marks the first pass, when the page totals are taken. Empty pages do not count
  // as physical: 5 records with 2 empty give 3. With no records the page items stay unmarked, so
  // no PAGEINFO lines appear.
  if (c->itemCursor == 0) {
    const DWORD n = c->recordCount;
    DWORD empty = 0;
    for (DWORD p = 1; p <= n; ++p)
      if (PageRecordAt(c, p)->mode == kInfoModeEmpty) ++empty;
    c->physicalPages = n - empty;
    if (n != 0) c->present[19] = c->present[23] = c->present[24] = c->present[25] = 1;
    c->itemCursor = 1;
    c->pageCursor = 1;
  }
  DWORD used = 0;
  char text[300];
  while (c->itemCursor <= DWORD(kJobInfoItemCount)) {
    const int item = int(c->itemCursor);
    const bool perPage = item == 24;
    if (perPage && c->pageCursor > c->recordCount) {
      ++c->itemCursor;
      c->pageCursor = 1;
      continue;
    }
    DWORD length = 0;
    if (c->present[item]) length = FormatJobInfoItem(c, item, perPage ? c->pageCursor : 0, text, sizeof text);
    if (length != 0) {
      const DWORD line = kLinePrefixLength + length;
      if (used + line > size) {
        if (used != 0) {
          // The cursors are not advanced, so the next call starts with this very line. For scale,
          // BEGIN takes 23 + 6 = 29 bytes.
          if (more) *more = TRUE;
          return used;
        }
        // A line longer than a whole buffer cannot be written whole; it is
        // left out rather than split.
      } else {
        std::memcpy(buffer + used, kLinePrefix, kLinePrefixLength);
        std::memcpy(buffer + used + kLinePrefixLength, text, length);
        used += line;
      }
    }
    if (perPage)
      ++c->pageCursor;
    else
      ++c->itemCursor;
  }
  // Back to 1, not 0: a further pass writes the lines again from the same page totals.
  c->itemCursor = 1;
  c->pageCursor = 1;
  return used;
}

// ---- Text copies -------------------------------------------------------------

int CopyWideToAnsi(char* target, int length, const WCHAR* text) {
  if (!target) return -310;
  if (length < 0) return -320;
  if (length == 0) return 0;
  if (!text) return -340;
  // The -1 converts the terminator too, so n counts it: abc gives 4 and the method returns 3. A
  // target that is too small gives 0, and the text is then emptied, not cut.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, target, length, nullptr, nullptr);
  if (n <= 0) {
    target[0] = 0;
    return -340;
  }
  return n - 1;
}

}  // namespace Rk
