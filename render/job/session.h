// The frame of a job's PCL XL stream: the job header, the stream header
// line, the session and data source, the identification and trace
// comments, the page directives in front of every BeginPage, the session
// end and the job end with its closing job-information lines. Every byte
// goes through the job's output channel. Results are 0, or -1.
#pragma once

#include "windows.h"

namespace Qvpf {
struct PdlState;
}

namespace Rk {

struct RenderPdev;

// The record's PCL XL writer, writing into the job's output channel.
Qvpf::PdlState& JobPdl(RenderPdev* pdev);

enum JobBoundary : DWORD { kJobBoundaryStart = 0, kJobBoundaryEnd = 1 };

// Trace comment flags.
inline constexpr DWORD kTraceRestartClock = 1;
inline constexpr DWORD kTraceElapsed = 2;
inline constexpr DWORD kTraceTimeAndNames = 4;

inline constexpr DWORD kXlVersionLowest = 0x02000000;
inline constexpr DWORD kXlVersionHighest = 0x02010000;

int BeginXlSession(RenderPdev* pdev);
int EndXlSession(RenderPdev* pdev);
int WriteJobBoundary(RenderPdev* pdev, DWORD boundary);
int WriteStreamHeader(RenderPdev* pdev);
int XlBeginSession(RenderPdev* pdev);
int WriteDriverInfoComments(RenderPdev* pdev);
// `text` may be null: the clock is then restarted and nothing written.
int WriteTraceComment(RenderPdev* pdev, const WCHAR* text, DWORD flags);
// colorKind: low four bits 1 monochrome, 2 colour, others no directive;
// sizeCode 'Q' takes customSize (width, height in millimetres).
int WritePageStart(RenderPdev* pdev, DWORD colorKind, BYTE mediaSource, BYTE sizeCode, const float customSize[2]);
int WritePageFlagsDirective(RenderPdev* pdev);

// Setting 8205 clamped into the protocol range.
DWORD GetXlProtocolVersion(RenderPdev* pdev);

}  // namespace Rk
