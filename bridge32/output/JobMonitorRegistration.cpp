/*
 * Holds a monitor job between Begin and either Commit or Abandon. Begin fills the id record and
 * gives the job to the registration; Commit sends it, and both ends reset and delete it.
 */
#include "output/JobMonitorRegistration.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "DeviceState.h"
#include "JobInfo.h"
#include "monitor/OrlibLoader.h"
#include "util/StringUtil.h"

namespace Rk {

bool BeginJobMonitorRegistration(RenderPdev* pdev, JobMonitorRegistration* registration) {
  if (!registration) return false;
  // A job still held from an earlier Begin is released first, so the pointer can be overwritten
  // without a leak.
  AbandonJobMonitorRegistration(registration);
  CJobInfoReceiver* receiver = pdev && pdev->owner ? pdev->owner->GetJobInfoReceiver() : nullptr;
  if (!receiver || !receiver->Block()) return false;
  auto* job = new (std::nothrow) Qvpf::OrlibJob;
  if (!job) return false;
  Qvpf::OrlibJob_Init(job);
  if (!Qvpf::OrlibJob_Begin(job, receiver->Block(), pdev->properties.manager) || !job->loader) {
    Qvpf::OrlibJob_Reset(job);
    delete job;
    return false;
  }
  const std::string id = std::string(job->clientId) + "." + Qvpf::WideToAnsi(job->extension.jobId);
  std::memset(registration->record, 0, sizeof registration->record);
  // At most 63 bytes are copied into the zeroed record, so a longer id is cut and still ends in a
  // zero.
  std::memcpy(registration->record, id.data(), std::min(id.size(), sizeof registration->record - 1));
  registration->job = job;
  return true;
}

void CommitJobMonitorRegistration(JobMonitorRegistration* registration) {
  if (!registration || !registration->job) return;
  Qvpf::OrlibJob* job = registration->job;
  Qvpf::OrlibJob_Commit(job);
  // Sending comes before the release, which resets the job that holds the loader.
  if (job->committed) Qvpf::OrlibLoader_Send(job->loader);
  AbandonJobMonitorRegistration(registration);
}

void AbandonJobMonitorRegistration(JobMonitorRegistration* registration) {
  if (!registration || !registration->job) return;
  Qvpf::OrlibJob_Reset(registration->job);
  delete registration->job;
  registration->job = nullptr;
}

}  // namespace Rk
