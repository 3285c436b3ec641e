// The first bytes of a print job as the language monitor's WritePort scans
// them (ScanJobData): a universal exit or a ticket before one, the PJL lines
// up to the language switch (the job's kind, its client identifier, the
// PostScript or page-language choice), then what reads the result: the
// tracked job's name, and the header and trailer the port wraps the job in,
// as a USB and as a network port writes them.
#include <cstdint>
#include <vector>

#include "monitor_port.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::MonitorPort::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return -1;
  QvFuzz::MonitorPort::Get().Run("MFG:Kestrova;CMD:PJL,PCLXL;MDL:R900n;CLS:PRINTER;", "",
                                 [&](Statmon::PortRecord* port) {
                                   Statmon::ClearScannerState(port);
                                   // The scanner blanks an empty identifier in
                                   // place, as in the spooler's buffer.
                                   std::vector<BYTE> job(data, data + size);
                                   Statmon::ScanJobData(port, job.data(), DWORD(job.size()));
                                   Statmon::SetJobNames(port->jobClientId, 0x1, port);
                                   const DWORD kind = port->portKind;
                                   for (DWORD network : {DWORD(0), DWORD(Statmon::kNetworkPort)}) {
                                     port->portKind = (kind & ~DWORD(Statmon::kNetworkPort)) | network;
                                     char header[1024];
                                     Statmon::HeaderRequest h{FALSE, port->clientIdInData ? FALSE : TRUE, FALSE,
                                                              port->jobClientId};
                                     Statmon::BuildJobHeader(header, h, port);
                                     char trailer[1024];
                                     Statmon::TrailerRequest t{TRUE, TRUE, port->trailerClientId};
                                     Statmon::BuildJobTrailer(trailer, sizeof trailer, t, port);
                                   }
                                   port->portKind = kind;
                                   // The job's kind bits go, so the next input
                                   // starts from the same status.
                                   Statmon::UpdateJobStatus(port, 0x11000000, FALSE);
                                   Statmon::ClearScannerState(port);
                                 });
  return 0;
}
