// Escapes as an application sends them with ExtEscape on a printer context
// of the sample printer, inside a document with a page started, to the
// render plug-in's DrvEscape (a document's set-up costs far more than the
// escapes, so one document serves 256 inputs before it is started anew): the four-letter job-information codes, the
// public escapes, the application interface 4209-4230 (JPEG transfers, job
// control, overrides, account texts) and the private codes 0x5001-0x5044
// and 0x5100 of the document-event handler.
//
// Input: up to eight escapes, each a code index byte (into the table), a
// 16-bit output size (at most 4096), a 16-bit input size and the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "stand/spooler.h"
#include "win/gdi.h"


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
};

HDC g_dc = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder();
  Stand::PrinterInstall install;
  install.name = u"QV Sample";
  install.driverFolder = QV_SAMPLE_PRINTER_DIR;
  if (Stand::InstallPrinter(install) != 0) std::abort();
  g_dc = CreateDCW(u"WINSPOOL", u"QV Sample", nullptr, nullptr);
  if (!g_dc) std::abort();
  // A first document loads what the plug-in keeps for the process.
  DOCINFOW doc{sizeof(DOCINFOW), u"fuzz", nullptr, nullptr, 0};
  if (StartDocW(g_dc, &doc) > 0) {
    StartPage(g_dc);
    AbortDoc(g_dc);
  }
  return 0;
}

namespace {

bool g_open = false;
unsigned g_inputs = 0;

void EnsureDocument() {
  if (g_open && ++g_inputs % 256 != 0) return;
  if (g_open) {
    EndPage(g_dc);
    AbortDoc(g_dc);
    // The spooler stand-in records every job for tests to read.
    Stand::TakeSpoolJobs();
    Stand::TakeSpoolWriteSizes();
  }
  DOCINFOW doc{sizeof(DOCINFOW), u"fuzz", nullptr, nullptr, 0};
  g_open = StartDocW(g_dc, &doc) > 0;
  if (g_open) StartPage(g_dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureDocument();
  if (!g_open) return 0;
  std::vector<char> out;
  for (int n = 0; n < 8 && size >= 5; ++n) {
    const DWORD code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const size_t outSize = (data[1] | data[2] << 8) % 4097;
    size_t inSize = data[3] | data[4] << 8;
    data += 5;
    size -= 5;
    if (inSize > size) inSize = size;
    // Exactly the declared sizes, so that a read or write past them is seen.
    std::vector<char> in(data, data + inSize);
    out.assign(outSize, 0);
    ExtEscape(g_dc, int(code), int(inSize), inSize ? in.data() : nullptr, int(outSize),
              outSize ? out.data() : nullptr);
    data += inSize;
    size -= inSize;
  }
  return 0;
}
