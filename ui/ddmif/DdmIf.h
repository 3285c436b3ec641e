// The device-data interface: an outside program reads and changes a
// printer's default settings through escape 0x1200 on a device context. The
// document-event handler calls these three entries for the escape events of
// one device context; everything else here is the session's own.
#pragma once

#include "windows.h"

namespace Qvpf {

inline constexpr int kDdmIfEscape = 0x1200;

// Request classes and their session-control codes.
inline constexpr WORD kDdmClassSession = 0;
inline constexpr WORD kDdmClassSize = 1;
inline constexpr WORD kDdmClassRead = 2;
inline constexpr WORD kDdmClassWrite = 3;
inline constexpr WORD kDdmOpen = 1000;
inline constexpr WORD kDdmBegin = 1001;
inline constexpr WORD kDdmCommit = 1002;

// Results written into the request block.
inline constexpr LONG kDdmOk = 1;
inline constexpr LONG kDdmBadQuestion = -4;
inline constexpr LONG kDdmTooSmall = -5;
inline constexpr LONG kDdmWrongSize = -8;
inline constexpr LONG kDdmFailed = -10;
inline constexpr LONG kDdmBadCategory = -12;
inline constexpr LONG kDdmNoPaperSize = -21;
inline constexpr LONG kDdmNoWatermark = -22;
inline constexpr LONG kDdmNoFullAccess = -26;
inline constexpr LONG kDdmNotSupported = -35;

// The header every request block starts with (little-endian, client memory,
// possibly unaligned: read and written by copy). The payload follows.
struct DdmRequestHeader {
  LONG result;
  WORD requestClass;
  WORD code;
  DWORD param;
  DWORD size;
};
static_assert(sizeof(DdmRequestHeader) == 16, "request block header");

class CDdmIfSession;

// A session for the device context when the escape is an open request
// (escape 0x1200, class 0, code 1000, a block of at least 16 bytes); null
// and nothing written otherwise.
CDdmIfSession* DdmIf_Open(HANDLE printer, IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape);
// Whether the escape was handled; `postScript` tells the core of the device
// context.
bool DdmIf_Dispatch(CDdmIfSession* session, IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape,
                    bool postScript);
// Ends the session's work (its temporary file is deleted); the caller then
// frees it with DdmIf_Free.
void DdmIf_Close(CDdmIfSession* session);
void DdmIf_Free(CDdmIfSession* session);

// Whether an outside device-data client holds the core's named mutex. The
// test leaves no mutex behind.
bool IsDdmClientPresent(bool postScript);

}  // namespace Qvpf
