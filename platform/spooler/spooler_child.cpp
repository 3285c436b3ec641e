// A second process for the spooler tests, running until killed:
// "install-loop <driver folder>" installs the printers "Loop 0", "Loop 1", ...
// over and over; "store-loop <printer>" stores per-user device modes of two
// sizes in turn; "set-data <printer> <number>" stores the number as the
// printer's "Cached" data once and ends; "add-form <name> <width>" adds a
// user form that wide (micrometres, as tall) and ends; "delete <printer>"
// deletes the printer and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/spooler.h"
#include "win/devmode.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

std::vector<BYTE> Devmode(WORD extra) {
  std::vector<BYTE> dm(sizeof(DEVMODEW) + extra, 0x5A);
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  d->dmSize = sizeof(DEVMODEW);
  d->dmDriverExtra = extra;
  return dm;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "store-loop") == 0) {
    std::u16string name = Stand::ToUtf16(argv[2]);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return 2;
    std::vector<BYTE> small = Devmode(16), large = Devmode(4000);
    for (unsigned i = 0;; ++i) {
      PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(i % 2 ? large.data() : small.data())};
      if (!SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&info), 0)) return 3;
      if (i == 0) {
        printf("ready\n");
        fflush(stdout);
      }
    }
  }
  if (argc == 4 && strcmp(argv[1], "set-data") == 0) {
    std::u16string name = Stand::ToUtf16(argv[2]);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &h, &all)) return 2;
    DWORD v = static_cast<DWORD>(strtoul(argv[3], nullptr, 10));
    if (SetPrinterDataExW(h, u"PrinterDriverData", u"Cached", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4)) return 3;
    ClosePrinter(h);
    printf("ready\n");
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "add-form") == 0) {
    std::u16string name = Stand::ToUtf16(argv[2]);
    const LONG size = LONG(strtol(argv[3], nullptr, 10));
    HANDLE server = nullptr;
    if (!OpenPrinterW(nullptr, &server, nullptr)) return 2;
    FORM_INFO_1W form{FORM_USER, name.data(), SIZEL{size, size}, RECTL{0, 0, size, size}};
    if (!AddFormW(server, 1, reinterpret_cast<BYTE*>(&form))) return 3;
    ClosePrinter(server);
    printf("ready\n");
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "delete") == 0) {
    std::u16string name = Stand::ToUtf16(argv[2]);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &h, &all)) return 2;
    if (!DeletePrinter(h)) return 3;
    ClosePrinter(h);
    printf("ready\n");
    return 0;
  }
  if (argc != 3 || strcmp(argv[1], "install-loop") != 0) return 87;
  for (unsigned i = 0;; ++i) {
    Stand::PrinterInstall p;
    p.name = Stand::ToUtf16("Loop " + std::to_string(i % 4));
    p.driverFolder = argv[2];
    if (DWORD e = Stand::InstallPrinter(p)) return static_cast<int>(e & 0xFF);
    if (i == 0) {
      printf("ready\n");
      fflush(stdout);
    }
  }
}
