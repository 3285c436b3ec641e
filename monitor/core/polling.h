// The port's polling threads and the operations around them.
#pragma once

#include "statmon.h"

namespace Statmon {

// Start procedures: only for network, USB and serial ports.
BOOL StartPollingThread(PortRecord* port);
BOOL StartJobWatchThread(PortRecord* port);
DWORD PortPollingThread(PortRecord* port);
LONG JobWatchThread(PortRecord* port);
// One cycle, with portMutex held.
BOOL PollCycle(PortRecord* port);
// 0 while polling must go on, 1 when it may stop.
BOOL KeepPolling(PortRecord* port);
BOOL StopPolling(PortRecord* port);
BOOL SendStatusOff(PortRecord* port);
BOOL DrainReplies(BOOL waitFirst, PortRecord* port);
BOOL CompleteTrackedJobs(PortRecord* port);
DWORD CountWaitingJobs(PortRecord* port);

// Puts the parts above into the monitor's seams.
void InstallPollingParts();

}  // namespace Statmon
