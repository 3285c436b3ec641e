// Escapes as an application sends them with ExtEscape on a printer context
// of the sample printer, inside a document with a page started: to the
// render plug-in's DrvEscape the four-letter job-information codes, the
// public escapes, the application interface 4209-4230 (JPEG transfers, job
// control, overrides, account texts) and the private codes 0x5001-0x5044
// and 0x5100 of the document-event handler; to the user-interface plug-in's
// document events the device-data interface 0x1200, through which outside
// programs read and write the printer's defaults. What an input's escapes
// answer does not depend on the inputs before it: each meets a document,
// with its page started, on a render record as fresh as the one a new
// context gets. The document, and its record, live on to the next input
// only when every escape of this one left them as it found them (a reader,
// or a writer that refused its input before touching the record: most
// random inputs have a size the escape does not take; 4209's switch of the
// application interface the target puts back itself when it was the only
// change; 'QVPV' with a block stores it in the context's receiver, a
// change). Else the page and the
// document end (which read what the escapes stored) and the next input's
// document is started within this input. Most changes lie in what escapes
// store on the record (4209's switch, the blocks, texts, flags, margins,
// job options and account), in what a pass-through, an image or an overlay
// placed leave of the output's graphics state (their bytes go with the
// document), in the plug-in object's job-information session ('lTVL') or
// in the context's job-information receiver, which each document makes
// anew: the record is kept and what escapes store on it is put back as it
// was when the record was made (a snapshot of it, Rk::RecordSnapshot,
// taken before its first document). After the others (the copy count,
// overrides and job control, which reach the device mode; job information
// with settings; the paper region) the context is reset for a fresh record
// (a kept record's document takes a few paths of its own: its output
// channel made once, no reset events to the user-interface side).
// An input that opens a device-data session leaves a new printer context to
// the next (the user-interface side keeps its session for the context's life:
// no input meets one open), as does one that left something a reset hands
// on to the next record when the context is reset: a begun job-information session
// ('lTVL'), marked job options (0x5020: from then on every record of the
// context takes the job state of the one before it) and a written settings
// block (0x5005: its text goes on).
// Not put back: what a device-data commit stores for the printer (its
// defaults, the settings stores, the marking data), which the next session
// reads, and the paper region 0x5100 sets for the process.
// A document on the record kept costs about two fifths of one on a fresh
// record, a fresh context about half as much again as a fresh record; and a
// document costs far more than an input's escapes, which is what an input
// that changed nothing pays.
//
// Input: up to eight escapes, each a code index byte (into the table), a
// 16-bit output size (at most 8192, so that the 5,880- and 6,148-byte
// blocks of 0x5002 and 0x500C can be read), a 16-bit input size and the
// input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RecordSnapshot.h"
#include "DeviceState.h"
#include "fuzz_printer.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "stand/gdi.h"
#include "stand/spooler.h"
#include "win/gdi.h"
#include "windows.h"


namespace {

constexpr DWORD FourLetters(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

const DWORD kCodes[] = {
    8, 17, 19, 20,  // QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, GETTECHNOLOGY
    4209, 4210, 4211, 4212, 4213, 4214, 4215, 4216, 4217, 4218, 4219, 4220, 4221, 4222, 4223, 4224, 4225,
    4226, 4227, 4228, 4229, 4230,
    0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x500A, 0x500B, 0x500C, 0x500D,
    0x5010, 0x5020, 0x5021, 0x5022, 0x5023, 0x5024, 0x5025, 0x5028, 0x5029, 0x502A, 0x502B, 0x502C, 0x502D,
    0x502E, 0x502F, 0x5030, 0x5031, 0x5032, 0x5033, 0x5034, 0x5040, 0x5041, 0x5042, 0x5043, 0x5044, 0x5100,
    FourLetters('j', 'T', 'V', 'L'), FourLetters('l', 'T', 'V', 'L'), FourLetters('m', 'T', 'V', 'L'),
    FourLetters('n', 'T', 'V', 'L'), FourLetters('o', 'T', 'V', 'L'), 0x51565056 /* 'QVPV' */,
    0x1200,  // the device-data interface; new codes go last, so seeds keep their meaning
};

constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

HDC g_dc = nullptr;
// A document with its page started on g_dc, as the last input left it.
bool g_documentOpen = false;
// The last input sent an escape whose effect a reset hands on to the next
// record of its context (from the record or from the plug-in's object),
// which the record's snapshot puts back on the record kept.
bool g_recordCarries = false;
// The last input changed the render record (or may have) in what its
// snapshot does not hold.
bool g_recordChanged = false;
// The last input changed what the record's snapshot puts back.
bool g_snapshotChanged = false;
// The render record of g_dc as it was made, before its first document.
std::unique_ptr<Rk::RecordSnapshot> g_fresh;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// What an escape writes that a reset of the context hands on from the old
// record to the new one: the job options marked and the settings block's
// text in the record, a job-information session begun in the plug-in's
// object of the context (all of which the record's snapshot puts back
// before a document on the record kept).
bool CarriedToNextRecord(DWORD code, size_t inSize, const uint8_t* in) {
  switch (code) {
    case 0x5020: return true;
    case 0x5005: return inSize == 5880;
    case FourLetters('l', 'T', 'V', 'L'): return inSize >= 8 && Le32(in) == 1;
    default: return false;
  }
}

// Escape 4209 switching the application interface on (1) or off (2): the
// record's one switch, off in a fresh record.
bool SwitchesInterface(size_t inSize, const uint8_t* in) {
  return inSize >= 8 && Le32(in) == 8 && (Le16(in + 4) == 1 || Le16(in + 4) == 2);
}

// Whether the escape, as sent and answered, left the render record (and
// what the process keeps) as it found it: it only reads, or it refused its
// input before it changed anything. Each case follows the checks the
// render plug-in makes before its first write; when in doubt, changed.
bool LeftRecordAsItWas(DWORD code, size_t inSize, const uint8_t* in, int result) {
  // The application interface: 0 when it is off, the code unsupported, or
  // the call refused first.
  if (code >= 4210 && code <= 4230 && result == 0) return true;
  switch (code) {
    case 4210: {  // the image block's frame, checked before the transfer is
      if (inSize < 28) return true;
      uint32_t block = Le32(in);
      if (block == 0) block = uint32_t(inSize);
      const uint32_t recordAt = Le32(in + 4);
      return block < 28 || block > inSize || recordAt < 28 || recordAt > block || block - recordAt < 29;
    }
    case 4211: case 4224: case 4225: case 4226: case 4227: case 4228: case 4229: case 4230: return result != 1;
    case 4212: return result != 1 || Le16(in + 4) == 4865 || Le16(in + 4) == 4867;  // 1 after 8 bytes: the item
    case 4216: return inSize < 4 || Le32(in) > 0xFFFC || Le32(in) > inSize - 4;
    case 0x1200:  // the user-interface side's; the render side answers 0
    case 8: case 20:
    case 0x5001: case 0x5002: case 0x5006: case 0x5009: case 0x500A: case 0x500C: case 0x500D: case 0x5022:
    case 0x5028: case 0x502A: case 0x502E: case 0x5034: case 0x5042: case 0x5043:
    case FourLetters('m', 'T', 'V', 'L'): case FourLetters('o', 'T', 'V', 'L'):
      return true;
    case 17: return result == -1;
    case 19: return result == 0;
    case 4209: return !SwitchesInterface(inSize, in);
    case 0x5003: case 0x5008: return inSize < 4;
    case 0x5004: return inSize != 8;
    case 0x5005: return inSize != 5880;
    case 0x5007: return inSize != 768;
    case 0x500B: return inSize != 6148;
    case 0x5010: return inSize != 10;
    case 0x5021: return inSize < 2 || Le16(in) > 1;
    case 0x5023: return inSize < 2;
    case 0x5025: {
      if (inSize < 20) return true;
      const uint64_t n = Le32(in), s = Le32(in + 4), data = n * (s + 8);
      return data > inSize - 20 || data + 32 > 0xFFFFFFFFull;
    }
    case 0x5029: case 0x502B: case 0x5030: return inSize != (code == 0x5029 ? 12 : code == 0x502B ? 4 : 8);
    case 0x502C: return inSize != 2112;
    case 0x5033: return inSize != 850;
    case 0x5024: case 0x502D: case 0x502F: case 0x5031: case 0x5032: case 0x5041: return inSize == 0;
    // A flag of the record, off in a fresh one (the user-interface side
    // turns 0x5044's on and off again inside its own page): only 1 turns it on.
    case 0x5040: case 0x5044: return inSize < 4 || Le32(in) != 1;
    case 0x5100: return inSize < 1 || (in[0] != 1 && in[0] != 2);  // 1 and 2 set the process's paper region
    case FourLetters('j', 'T', 'V', 'L'): {
      // The receiver refuses data whose header is not that of job
      // information before it takes a record.
      if (inSize < 16 || Le32(in) != 0xFFFFFFFE) return true;
      const uint32_t header = Le32(in + 4);
      return header < 12 || Le32(in + 8) < 0x10000 || Le32(in + 12) >= 0x80000000u || 8ull + header > inSize;
    }
    case FourLetters('l', 'T', 'V', 'L'): return !CarriedToNextRecord(code, inSize, in);
    // 'QVPV': a block of the right signature goes to the context's receiver,
    // which the document's job-information escapes read.
    case 0x51565056: return inSize < 4 || Le32(in) != 0x51565053;
    default: return false;
  }
}

// Whether job-information data the receiver takes holds a record that
// reaches past the receiver and the render record: the settings it applies
// to the device model (0x2001), or the delayed job control (0x2008), which
// the job's set-up applies to the device mode. The records are walked as
// the receiver walks them; the header was checked.
bool JobInfoReachesSettings(size_t size, const uint8_t* data) {
  uint64_t at = 8ull + Le32(data + 4);
  while (at <= size && size - at >= 8) {
    const uint32_t id = Le32(data + at), length = Le32(data + at + 4);
    if (id == 0xFFFFFFFF || length > size - at - 8) break;
    if (id == 0x2001 || id == 0x2008) return true;
    at += 8ull + ((uint64_t(length) + 3) & ~uint64_t(3));
  }
  return false;
}

// Whether a change the escape made (it did not leave the record as it
// was) lies in what the record's snapshot puts back: the blocks, texts,
// flags, margins, job options and account that escapes store, what the
// context's job-information receiver took (each document makes a new one),
// and what a pass-through, an image or an overlay placed leave of the
// output's graphics state (clip, transform, colour decision, the escape
// image's state; their bytes went to the document's output, which its end
// drops). Not so: the copy count and the page's paper (the device mode, as
// overrides and job control, which the job's set-up applies there), the
// paper region of the process, a data file opened.
bool SnapshotHoldsChange(DWORD code, size_t inSize, const uint8_t* in) {
  switch (code) {
    case 19: case 4210: case 0x5003: case 0x5004: case 0x5008:
    case 4209: case 4211: case 4216: case 4224: case 4225: case 4226: case 4227: case 4228: case 4229: case 4230:
    case 0x5005: case 0x5007: case 0x500B: case 0x5010: case 0x5020: case 0x5021: case 0x5023: case 0x5024:
    case 0x5025: case 0x502B: case 0x502C: case 0x502D: case 0x502F: case 0x5030: case 0x5031: case 0x5032:
    case 0x5033: case 0x5040: case 0x5041: case 0x5044: case 0x51565056:
    case FourLetters('l', 'T', 'V', 'L'):  // the session: carried, see CarriedToNextRecord
      return true;
    case FourLetters('j', 'T', 'V', 'L'): return !JobInfoReachesSettings(inSize, in);
    default: return false;
  }
}

// With QV_FUZZ_ESCAPE_DIGEST naming a file, each input appends a line: a
// digest of what each of its escapes returned and wrote. The same input
// gives the same line alone and after others, or its outcome is not its own
// (fuzz/tools/check_escape_replay.py compares them).
FILE* g_digest = nullptr;

uint64_t Fnv(uint64_t h, const void* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3ull;
  return h;
}

// Whether a device-data escape opens a session: the user-interface side
// opens one for a request block of at least 16 bytes that asks for it
// (class 0, code 1000); any other request without a session it leaves
// unanswered, and the render side answers 0.
bool OpensDeviceDataSession(size_t inSize, const uint8_t* in) {
  return inSize >= 16 && Le16(in + 4) == 0 && Le16(in + 6) == 1000;
}

// What the next input's document is started on.
enum class Record { kKept, kReset, kFreshContext };

// The render plug-in's record of g_dc. The object is the module's, whose
// type information is not linked here: no check of its dynamic type.
__attribute__((no_sanitize("vptr"))) Rk::RenderPdev* RecordOfContext() {
  auto* object = static_cast<Rk::COemPdev*>(Stand::Gdi::PrinterPluginObject(g_dc));
  return object ? object->pdev : nullptr;
}

// Ends the open document (its page first); gives the next input a render
// record as fresh as a new context's: a new context, the context reset, or
// the record kept with what escapes store on it put back as it was made (its
// snapshot, taken before its first document); and starts a document with its
// page on it for the next input: each input leaves one open, so that an
// input allocates about what it frees and libFuzzer does not run it again
// to scan the heap for a leak.
void PrepareDocument(Record record) {
  if (g_documentOpen) {
    EndPage(g_dc);
    AbortDoc(g_dc);
    g_documentOpen = false;
  }
  if (record == Record::kFreshContext) {
    DeleteDC(g_dc);
    g_dc = CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr);
    if (!g_dc) std::abort();
    g_fresh.reset();
  } else if (record == Record::kReset) {
    if (!ResetDCW(g_dc, nullptr)) std::abort();
    g_fresh.reset();
  } else if (g_fresh && !g_fresh->Restore(RecordOfContext())) {
    std::abort();
  }
  if (!g_fresh && !(g_fresh = Rk::RecordSnapshot::Take(RecordOfContext()))) std::abort();
  g_recordCarries = false;
  g_recordChanged = false;
  g_snapshotChanged = false;
  DOCINFOW doc{sizeof(DOCINFOW), u"fuzz", nullptr, nullptr, 0};
  g_documentOpen = StartDocW(g_dc, &doc) > 0;
  if (g_documentOpen) StartPage(g_dc);
  // The spooler stand-in records every job for tests to read: the ended
  // one dropped, or a long run would fill the memory (taking them copies
  // the open job's bytes).
  Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
  Stand::TakeSpoolWriteSizes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::InstallBuiltPrinter(u"QV Sample", QV_SAMPLE_PRINTER_DIR);
  // An outside program of the device-data interface holds this mutex while
  // it talks to the printer; only then does the user-interface side ask for
  // the escape events of a context.
  if (!CreateMutexW(nullptr, FALSE, u"Local\\Mutex for UniDrv DDM IF")) std::abort();
  // A first document loads what the plug-ins keep for the process.
  HDC dc = CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr);
  if (!dc) std::abort();
  DOCINFOW doc{sizeof(DOCINFOW), u"fuzz", nullptr, nullptr, 0};
  if (StartDocW(dc, &doc) > 0) {
    StartPage(dc);
    AbortDoc(dc);
  }
  {
    // The printer's defaults stored, as once a user saved them: every
    // context made or reset merges them instead of asking the user-interface
    // plug-in for its defaults again (most of a fresh record's time). They
    // are the defaults the driver gives. After the first context, which
    // keeps the plug-in loaded: unloaded, its coverage counters would go.
    std::u16string name = u"QV Sample";
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &all)) std::abort();
    auto core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", nullptr);
    if (!core) std::abort();
    core->SetPrinter(printer, nullptr, name);
    HRESULT hr = S_OK;
    DWORD error = 0;
    auto ui = Stand::CorePlugin::LoadUserInterface(*core, printer, &hr, &error);
    // What the spooler tells the driver once a printer is installed: among
    // others it makes the printer's identity, which names the per-user key.
    // Without it every setting read on a user's handle tries to make one
    // again (a named mutex and a refused write) and finds no user values.
    if (ui && FAILED(ui->PrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0))) std::abort();
    std::vector<BYTE> defaults, merged;
    if (!ui || FAILED(core->DefaultDevmode(&defaults)) || FAILED(core->DefaultDevmode(&merged)) ||
        FAILED(core->MergeDevmode(reinterpret_cast<const DEVMODEW*>(defaults.data()), defaults.size(), &merged)))
      std::abort();
    ui->Detach();
    PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(merged.data())};
    if (!SetPrinterW(printer, 8, reinterpret_cast<BYTE*>(&info), 0)) std::abort();
    ClosePrinter(printer);
  }
  g_dc = dc;
  // Its record was made before the defaults were stored: the first input
  // resets it (a reset here, before the first input, would keep what the
  // first reset alone reaches out of the coverage).
  if (const char* digest = std::getenv("QV_FUZZ_ESCAPE_DIGEST"); digest && *digest)
    g_digest = std::fopen(digest, "a");
  Stand::TakeSpoolJobs(Stand::SpoolBytes::Skip);
  Stand::TakeSpoolWriteSizes();
  Stand::TakeSetOptionsCalls();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  if (g_digest)
    std::fprintf(g_digest, "%016llx", static_cast<unsigned long long>(Fnv(0xcbf29ce484222325ull, data, size)));
  // A device-data session lives as long as its context: the input that
  // opened one ends on a new context, which frees what the session took
  // within the input and leaves no session for the next.
  bool deviceData = false;
  if (!g_documentOpen) PrepareDocument(Record::kReset);
  const bool open = g_documentOpen;
  HDC dc = g_dc;
  std::vector<char> out;
  bool interfaceSwitched = false;
  for (int n = 0; open && n < 8 && size >= 5; ++n) {
    const DWORD code = kCodes[data[0] % kCodeCount];
    const size_t outSize = (data[1] | data[2] << 8) % 8193;
    size_t inSize = data[3] | data[4] << 8;
    data += 5;
    size -= 5;
    if (inSize > size) inSize = size;
    // Exactly the declared sizes, so that a read or write past them is seen.
    std::vector<char> in(data, data + inSize);
    if (CarriedToNextRecord(code, inSize, data)) g_recordCarries = true;
    if (code == 0x1200 && OpensDeviceDataSession(inSize, data)) deviceData = true;
    out.assign(outSize, 0);
    const int result = ExtEscape(dc, int(code), int(inSize), inSize ? in.data() : nullptr, int(outSize),
                                 outSize ? out.data() : nullptr);
    if (code == 4209 && result == 1 && SwitchesInterface(inSize, data))
      interfaceSwitched = true;
    else if (!LeftRecordAsItWas(code, inSize, data, result))
      (SnapshotHoldsChange(code, inSize, data) ? g_snapshotChanged : g_recordChanged) = true;
    if (g_digest) {
      // 0x5043 answers the spooler's number of the job, which grows with
      // every document of the process as a real spooler's does.
      uint64_t h = Fnv(0xcbf29ce484222325ull, &result, sizeof result);
      if (code != 0x5043) h = Fnv(h, out.data(), out.size());
      // The device-data interface answers in the request block itself.
      h = Fnv(h, in.data(), in.size());
      std::fprintf(g_digest, " %08x:%d:%016llx", unsigned(code), result, static_cast<unsigned long long>(h));
    }
    data += inSize;
    size -= inSize;
  }
  // What the escapes stored is read as the page and the document end; a
  // document they left as they found it goes on to the next input. What a
  // device-data session committed for the printer is read as a document
  // starts: the next one is started within the input. A change the record's
  // snapshot holds is put back on the record kept; another needs a fresh
  // record, and a fresh context when the reset would hand on what the input
  // stored.
  // An input that only switched the application interface keeps its
  // document: the target switches it off again, as a fresh record has it
  // (a page ended with it on is left to the inputs that changed more).
  const bool changed = g_recordChanged || g_snapshotChanged || g_recordCarries || deviceData;
  if (open && interfaceSwitched && !changed) {
    const uint8_t off[8] = {8, 0, 0, 0, 2, 0, 0, 0};
    if (ExtEscape(dc, 4209, sizeof off, reinterpret_cast<const char*>(off), 0, nullptr) != 1) g_snapshotChanged = true;
  } else if (interfaceSwitched) {
    g_snapshotChanged = true;
  }
  if (open && (changed || g_snapshotChanged)) {
    EndPage(dc);
    AbortDoc(dc);
    g_documentOpen = false;
  }
  if (!g_documentOpen)
    PrepareDocument(deviceData || (g_recordCarries && g_recordChanged) ? Record::kFreshContext
                    : g_recordChanged                                      ? Record::kReset
                                                                           : Record::kKept);
  if (g_digest) {
    std::fputc('\n', g_digest);
    std::fflush(g_digest);
  }
  // The core helper records every SetOptions call for tests to read:
  // dropped, or a long run would fill the memory.
  Stand::TakeSetOptionsCalls();
  return 0;
}
