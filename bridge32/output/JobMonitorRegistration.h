// The registration of an extra marked output with the job monitor: while
// the job-monitor client is available, each output after the first is
// reported to it as a job of its own, and the product gets the output's
// monitor id ("client.job") as its 64-byte job record.
#pragma once

#include "windows.h"

namespace Qvpf {
struct OrlibJob;
}

namespace Rk {

struct RenderPdev;

struct JobMonitorRegistration {
  Qvpf::OrlibJob* job = nullptr;  // held between Begin and Commit or Abandon
  BYTE record[64] = {};
};

// False (nothing held) when the client is not available or has no job id.
bool BeginJobMonitorRegistration(RenderPdev* pdev, JobMonitorRegistration* registration);
// Reports the held job to the client and releases it.
void CommitJobMonitorRegistration(JobMonitorRegistration* registration);
// Releases a held job without reporting it; nothing for none.
void AbandonJobMonitorRegistration(JobMonitorRegistration* registration);

}  // namespace Rk
