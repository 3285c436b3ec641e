// A second process for the spooler tests: "install-loop <driver folder>"
// installs the printers "Loop 0", "Loop 1", ... over and over until killed.
#include <cstdio>
#include <cstring>
#include <string>

#include "stand/machine.h"
#include "stand/spooler.h"

int main(int argc, char** argv) {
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
