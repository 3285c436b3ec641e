// The jobs of a Standard TCP/IP port followed through the device's job table
// by SNMP, and the device's console language.
#pragma once

#include "statmon.h"

namespace Statmon {

inline constexpr char kJobTableColumn[] = "1.3.6.1.4.1.32473.8.59.6.1.1.3";
// The printer-MIB general table's console localization, in the row of the
// printer's device index (1: a device is one printer).
inline constexpr char kConsoleLanguageColumn[] = "1.3.6.1.2.1.43.5.1.1.10";
inline constexpr char kConsoleLanguageOid[] = "1.3.6.1.2.1.43.5.1.1.10.1";

// One pass over the job table; the result of the last SNMP operation.
int TrackDeviceJobs(PortRecord* port);
JobEntry* FindJobByClientId(const char* id, PortRecord* port);
// 1 when the GET answered.
int ReadConsoleLanguage(PortRecord* port);
// Puts the tracking into the polling cycle's seam.
void InstallNetworkJobParts();

}  // namespace Statmon
