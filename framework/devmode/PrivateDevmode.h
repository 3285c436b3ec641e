// The driver's private part of the device mode: its 28-byte header, the
// version word, and where the part lies in a full device mode. Kept apart
// from the handler so that the stores can find the part without depending on
// the handler.
#pragma once

#include <cstddef>

#include "windows.h"

namespace Qvpf {

// "QVPF" with 'Q' in the most significant byte: the bytes F, P, V, Q in memory.
inline constexpr DWORD kQvpfSignature = 0x51565046;
inline constexpr DWORD kPrivateHeaderSize = 28;
// No record is larger; stored defaults are read into a buffer of this size.
inline constexpr DWORD kMaxPrivateDevmodeSize = 65536;
inline constexpr const char* kDriverVersionText = "6.4.3.1";

// Little-endian like every number of the record. The first 12 bytes are the
// print subsystem's OEM_DMEXTRAHEADER.
struct QvpfDevmodeHeader {
  DWORD dwSize;
  DWORD dwSignature;
  DWORD dwVersion;
  DWORD dwSizeCopy;
  DWORD dwSignatureCopy;  // its presence marks the current header form
  DWORD dwVersionCopy;
  BYTE bFirstUse;
  BYTE bLetterLocale;
  BYTE reserved[2];
};
static_assert(sizeof(QvpfDevmodeHeader) == kPrivateHeaderSize, "private header layout");
static_assert(offsetof(QvpfDevmodeHeader, dwSignature) == 4 && offsetof(QvpfDevmodeHeader, dwVersion) == 8 &&
                  offsetof(QvpfDevmodeHeader, dwSizeCopy) == 12 && offsetof(QvpfDevmodeHeader, dwSignatureCopy) == 16 &&
                  offsetof(QvpfDevmodeHeader, dwVersionCopy) == 20 && offsetof(QvpfDevmodeHeader, bFirstUse) == 24 &&
                  offsetof(QvpfDevmodeHeader, bLetterLocale) == 25,
              "private header layout");

// "a.b.c.d" as major<<28 | minor<<24 | build<<16 | revision (each part cut to
// its 4, 4, 8 and 16 bits); a missing part counts as 0.
DWORD ParseVersionWord(const char* text);
// The running driver's version word (0x64030001).
DWORD GetDriverVersionWord();
// Major, minor and build agree; the revision may differ.
inline bool IsSameRelease(DWORD a, DWORD b) { return (a >> 16) == (b >> 16); }

// 28 + the value area, raised to a multiple of 4.
DWORD PrivateDevmodeSize(DWORD valueAreaSize);

// The header with the size, the signature, the running version and their
// copies; bFirstUse 1, the reserved bytes untouched.
void WriteFreshHeader(void* record, DWORD size, bool letterLocale);

// The driver's record inside a full device mode of core kind 0 (host-based)
// or 1 (PostScript): behind the public part and the core's private part.
// None when the record is not there or does not lie wholly inside
// dmSize + dmDriverExtra; nothing beyond that is read.
void* LocatePrivateDevmode(DEVMODEW* devmode, LONG coreKind);
const void* LocatePrivateDevmode(const DEVMODEW* devmode, LONG coreKind);

}  // namespace Qvpf
