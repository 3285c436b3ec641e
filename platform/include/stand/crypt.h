// Test hooks of the CryptoAPI stand-in: provider faults and the record of
// acquisitions. Process-wide state (containers, handles, faults, record) is
// reset by ResetAll().
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace Stand {

// Makes CryptAcquireContext fail for this provider type and name exactly as
// the caller passes them (null: the default provider of the type), so that
// one row of a caller's provider table can be failed on its own.
void SetCryptProviderFault(DWORD type, const char* name, bool fail);

struct CryptAcquisition {
  DWORD type;
  std::string name;  // as passed; empty for the default provider
  DWORD flags;
  bool ok;
};
// Every CryptAcquireContext call since the last reset, in order.
std::vector<CryptAcquisition> GetCryptAcquisitions();

// The per-machine key of CryptProtectData: a file in the machine folder,
// made on first use. A value protected under one machine folder does not
// open under another.
std::string ProtectKeyPath();

}  // namespace Stand
