// The monitor's client of netprobe: one device address with its
// credentials, single-value reads, table walks, and the choice between a
// community request and an SNMPv3 request.
#pragma once

#include <cstdint>

#include "statmon.h"

namespace Statmon {

struct SnmpResult {
  char text[256];
  int32_t value;
  char oid[256];
  SnmpResult* next;
};

struct SnmpClient;

// The file netprobe is loaded from, in this build's driver folder.
inline constexpr char kNetprobeFile[] = "netprobe.dll";
// The object of the device ID.
inline constexpr char kDeviceIdOid[] = "1.3.6.1.4.1.32473.8.64.4.2.1.7.2.28110202";

SnmpClient* SnmpClientCreate(const char* host, const char* community, const char* libraryFileName);
void SnmpClientDestroy(SnmpClient* client);
int SnmpGet(SnmpClient* client, char* textOut, int32_t* intOut, const char* oid);
int SnmpWalk(SnmpClient* client, const char* oid);
int SnmpNextResult(SnmpClient* client, char* textOut, int32_t* intOut, char* oidOut);
int SnmpClearResults(SnmpClient* client);
// The client's host after normalisation (numeric) and its address type.
const char* SnmpClientHost(const SnmpClient* client);
int32_t SnmpAddressType(SnmpClient* client);

// The address of a Standard TCP/IP port, a heap text (Free), or none.
char* GetDeviceAddress(LPCWSTR portName);

// -1 not known yet, 0 community request, 2 SNMPv3: shared by every client.
int32_t SnmpRequestMethod();
void SetSnmpRequestMethod(int32_t method);

// Test hook: the UDP port requests go to (161 unless a test moves it).
void SetSnmpPort(uint16_t port);
// Test hook: the wait for each of a request's two tries (3000 ms; 0
// restores it), so that a silent agent is not waited out in full.
void SetSnmpTimeout(uint32_t milliseconds);
uint32_t SnmpTimeout();

// The seams of network ports: the client made when the port opens, the
// device ID read through it, and its release.
void SnmpPortOpened(PortRecord* port);
BOOL SnmpDeviceId(PortRecord* port, char** text);
void SnmpReleasePort(PortRecord* port);
void InstallSnmpParts();

}  // namespace Statmon
