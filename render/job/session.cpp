/*
 * Writes the outer frame of a job's PCL XL stream into the output channel held by the render
 * record. BeginXlSession sends the job header, the stream header line, the session start and the
 * identifying comments in that order; EndXlSession closes the session and then the job. A form
 * registration job gets just the stream header line and the closing comment. Encoded PCL XL goes
 * through the writer that JobPdl hands out, plain text through WriteText, both to the same
 * channel. The job header may leave a prepared page block in the page state, which the session
 * start sends and forgets, so the header must come first.
 */
#include "session.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "DeviceDescription.h"
#include "DeviceState.h"
#include "JobInfo.h"
#include "OutputChannel.h"
#include "SettingsReaders.h"
#include "job_end_info.h"
#include "job_setup.h"
#include "page_spool.h"
#include "replay_orders.h"
#include "pjl/PjlAttribute.h"
#include "win/codepage.h"
#include "win/spool.h"
#include "win/sysinfo.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Rk {

namespace {

constexpr DWORD kDriverVersion[4] = {6, 4, 3, 1};
constexpr char kPlatformTag[] =
#if defined(__x86_64__) || defined(_M_X64)
    "[DRV-x64]";
#else
    "[DRV-x86]";
#endif
constexpr size_t kTracePartLimit = 261;


// A short count from the channel is a failure too: the result is 0 only when the channel reports
// the full length written.
int WriteText(RenderPdev* pdev, const char* text, size_t length) {
  if (!pdev->output) return -1;
  return OutputChannelWrite(pdev->output, DWORD(length), text) == int(length) ? 0 : -1;
}

int WriteText(RenderPdev* pdev, const std::string& text) { return WriteText(pdev, text.data(), text.size()); }

bool FormRegistration(const RenderPdev* pdev) { return pdev->jobSettings.formRegistration != 0; }

DWORD ProtocolVersionOf(RenderPdev* pdev) {
  // The kept version counts only inside the protocol range, so a snapshot value of 0 means "not
  // kept" and setting 8205 is read instead.
  const DWORD kept = pdev->jobSettings.protocolVersion;
  if (kept >= kXlVersionLowest && kept <= kXlVersionHighest) return kept;
  return GetXlProtocolVersion(pdev);
}

// Narrow text in the ANSI code page of at most `limit` bytes.
std::string ToAnsi(const WCHAR* text, int characters, size_t limit) {
  if (!text || characters == 0) return {};
  char buffer[1024] = {};
  // The explicit character count carries embedded terminators along, so the result is cut at the
  // first one below, and only then to the byte limit.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, characters, buffer, int(sizeof buffer) - 1, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(buffer, size_t(n));
  const size_t end = out.find('\0');
  if (end != std::string::npos) out.resize(end);
  if (out.size() > limit) out.resize(limit);
  return out;
}

int WideLength(const WCHAR* text, int limit) {
  // The limit is tested before the character is read, so an array filled to its last element needs
  // no terminator.
  int n = 0;
  while (text && n < limit && text[n]) ++n;
  return n;
}

std::string PortName(HANDLE printer) {
  if (!printer) return {};
  DWORD needed = 0;
  // The first call has no buffer and serves to learn the size; the second one fills a buffer of
  // that size.
  GetPrinterW(printer, 5, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::string buffer(needed, '\0');
  auto* bytes = reinterpret_cast<BYTE*>(buffer.data());
  if (!GetPrinterW(printer, 5, bytes, needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_5W*>(bytes);
  // The name pointer refers into the buffer, so the name is converted while the buffer still
  // lives.
  return ToAnsi(info->pPortName, WideLength(info->pPortName, 260), kTracePartLimit);
}

bool OsVersion(OSVERSIONINFOW* info) {
  *info = OSVERSIONINFOW{};
  // GetVersionExW refuses a structure whose size field is not set.
  info->dwOSVersionInfoSize = sizeof *info;
  return GetVersionExW(info) != FALSE;
}

// The job header text from the job-attribute builder; -1 when it gives none.
int WriteJobHeader(RenderPdev* pdev) {
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  PageState& ps = pdev->pageState;
  DWORD spooled = 0;
  // The spooled page count matters to the counters only for combined booklet finishing; other jobs
  // pass 0.
  if (snap.combinedBookletFinishing && pdev->output) spooled = pdev->output->pageCount;
  DWORD counted = 0, copies = 1;
  // Manual duplex must know its page count before the header is written, so the spooled job is
  // replayed once with the counting flag set. The flag is cleared before the result is looked at,
  // so a failed replay does not leave the record counting.
  if (snap.manualDuplex) {
    copies = snap.driverCollation ? snap.copyCount : 1;
    ps.countedPages = 0;
    ps.passFlags |= kPassCounting;
    const int counting = ReplaySpooledJob(pdev);
    ps.passFlags &= ~kPassCounting;
    if (counting != 0) return -1;
    counted = ps.countedPages;
    // The output pass must take its own first sheet as the reference paper in CheckSheetChanges,
    // so whatever the counting pass kept is dropped.
    ps.firstManualDuplexPaper = Qvpf::PaperGeometry{};
    ps.firstManualDuplexPaperKept = 0;
  }
  Qvpf::PjlJobCounters counters;
  if (ComputeJobCounters(&snap, spooled, counted, copies, &counters) != 0) return -1;
  ps.bookletCount = counters.bookletCount;
  ps.side2Start = counters.side2Start;

  CJobInfoReceiver* receiver = pdev->owner ? pdev->owner->GetJobInfoReceiver() : nullptr;
  Qvpf::JobInfoBlock* received = receiver ? receiver->Block() : nullptr;
  char* text = nullptr;
  DWORD length = 0;
  int result = -1;
  // The builder hands over a global memory block that is freed here; without a text the result
  // stays -1.
  if (BuildJobHeaderText(pdev->properties.manager, received, &text, &length, true, &counters) && text) {
    result = WriteText(pdev, text, length);
    GlobalFree(text);
  }
  if (received && received->side[0].data && received->side[0].size) {
    // Only the page data belongs in the stream; a block whose length runs
    // past it puts nothing there.
    const Qvpf::JobInfoSideBuffer& side = received->side[0];
    const BYTE* payload = nullptr;
    DWORD length = 0;
    if (PreparedPagePayload(side.data, side.size, &payload, &length)) {
      // Only the pointer is kept. XlBeginSession sends the bytes later, so the receiver's block
      // has to live until then.
      ps.preparedBlock = payload;
      ps.preparedBlockLength = length;
    }
    if (RecordPreparedPage(pdev) != 0) result = -1;
  }
  return result;
}

// Sends the UEL to leave the PCL XL stream, then the job-information lines one buffer filling at a
// time, then the EOJ line. A failure among the lines leaves the EOJ unwritten.
int WriteJobEnd(RenderPdev* pdev) {
  static const WCHAR kUel[] = u"\x1B%-12345X";
  static const WCHAR kEoj[] = u"@PJL EOJ\n";
  // Nine is the exact length of both constants: the escape character and eight more here, "@PJL
  // EOJ" with its line feed below.
  if (WriteText(pdev, ToAnsi(kUel, 9, 9)) != 0) return -1;
  if (!pdev->jobInfo) return -1;
  char* buffer = static_cast<char*>(GlobalAlloc(GPTR, kJobInfoBufferBytes));
  if (!buffer) return -1;
  int result = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    BOOL more = FALSE;
    const DWORD n = WriteJobInfoComments(pdev->jobInfo, buffer, kJobInfoBufferBytes, &more);
    // A count larger than the buffer is refused before the write, which would otherwise read past
    // the block.
    if (n > kJobInfoBufferBytes || (n > 0 && WriteText(pdev, buffer, n) != 0)) {
      result = -1;
      break;
    }
    if (!more) break;
    // A line that never fits a filling would be lost: the job end fails.
    if (n == 0) {
      result = -1;
      break;
    }
  }
  GlobalFree(buffer);
  if (result != 0) return -1;
  return WriteText(pdev, ToAnsi(kEoj, 9, 9));
}

}  // namespace

Qvpf::PdlState& JobPdl(RenderPdev* pdev) {
  // The channel is attached on first use, so code that drives the encoder through pdev->pdl calls
  // this first.
  if (!pdev->pdl.sink) pdev->pdl.sink = pdev->output;
  return pdev->pdl;
}

DWORD GetXlProtocolVersion(RenderPdev* pdev) {
  if (!pdev) return kXlVersionLowest;
  // An unavailable setting becomes 0 and so ends at the lowest version. 0x02000105 lies in the
  // range and passes unchanged, while 0x03000000 becomes 0x02010000.
  ULONG_PTR value = GetSettingById(&pdev->properties, 8205, 5, 4);
  if (value == kSettingUnavailable) value = 0;
  const DWORD v = DWORD(value);
  if (v < kXlVersionLowest) return kXlVersionLowest;
  if (v > kXlVersionHighest) return kXlVersionHighest;
  return v;
}

int WriteJobBoundary(RenderPdev* pdev, DWORD boundary) {
  if (!IsTaggedPdev(pdev)) return -1;
  // Every value other than the start writes the job end.
  return boundary == kJobBoundaryStart ? WriteJobHeader(pdev) : WriteJobEnd(pdev);
}

int WriteStreamHeader(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev) || !pdev->output) return -1;
  const DWORD v = ProtocolVersionOf(pdev);
  char first[64];
  // The top byte of the version is left out: 0x02010000 prints as 1.0.0 and 0x02000105 as 0.1.5.
  // The trailing comma joins this part to the second one.
  std::snprintf(first, sizeof first, ") HP-PCL XL;2;1;QVVQL2-%u.%u.%u,", unsigned(v >> 16 & 0xFF),
                unsigned(v >> 8 & 0xFF), unsigned(v & 0xFF));
  OSVERSIONINFOW os;
  DWORD major = 5, minor = 0;
  if (OsVersion(&os)) {
    major = os.dwMajorVersion;
    minor = os.dwMinorVersion;
  }
  char second[96];
  // The system numbers print in hexadecimal, the driver's in decimal. The last argument, 10, is
  // the line feed that ends the header line; binary PCL XL starts right after it.
  std::snprintf(second, sizeof second, "%s%x.%x,%s%u.%u.%u.%u%c", "WINNT-", unsigned(major), unsigned(minor),
                "VQL2DRV-", unsigned(kDriverVersion[0]), unsigned(kDriverVersion[1]), unsigned(kDriverVersion[2]),
                unsigned(kDriverVersion[3]), 10);
  const int a = WriteText(pdev, first, std::strlen(first));
  const int b = WriteText(pdev, second, std::strlen(second));
  return a == 0 && b == 0 ? 0 : -1;
}

// In PCL XL the attributes precede the operator that takes them, so three go in front of
// BeginSession (0x41) and two in front of OpenDataSource (0x48).
int XlBeginSession(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev) || !pdev->output) return -1;
  Qvpf::PdlState& s = JobPdl(pdev);
  PropertyState* props = &pdev->properties;
  int result = 0;
  const auto x = uint16_t(GetDevicePropertyInt(props, 20));
  auto y = uint16_t(GetDevicePropertyInt(props, 21));
  if (y == 0) y = x;  // a device mode without a vertical resolution prints square
  const uint8_t report = ReadFlagProperty(pdev, 1336) != 0 ? 3 : 0;
  // After the first failed write the remaining session attributes and their operator are skipped,
  // and the result stays -1.
  if (Qvpf::XlWriteUInt16XY(s, x, y) || Qvpf::XlWriteAttrId(s, 0x89)) result = -1;
  if (result == 0 && (Qvpf::XlWriteUByte(s, 0) || Qvpf::XlWriteAttrId(s, 0x86))) result = -1;
  if (result == 0 && (Qvpf::XlWriteUByte(s, report) || Qvpf::XlWriteAttrId(s, 0x8F))) result = -1;
  if (result == 0 && Qvpf::XlPutByte(s, 0x41)) result = -1;
  if (Qvpf::XlWriteUByte(s, 0) || Qvpf::XlWriteAttrId(s, 0x88) || Qvpf::XlWriteUByte(s, 1) ||
      Qvpf::XlWriteAttrId(s, 0x82) || Qvpf::XlPutByte(s, 0x48))
    return -1;
  PageState& ps = pdev->pageState;
  if (ps.preparedBlock) {
    // A failed write of the block leaves the device a stream it cannot read.
    if (OutputChannelWrite(pdev->output, ps.preparedBlockLength, ps.preparedBlock) !=
        int(ps.preparedBlockLength))
      result = -1;
    // The block is forgotten even after a failed write, so a second session start does not send it
    // again.
    ps.preparedBlock = nullptr;
    ps.preparedBlockLength = 0;
  }
  return result;
}

int WriteTraceComment(RenderPdev* pdev, const WCHAR* text, DWORD flags) {
  if (!IsTaggedPdev(pdev)) return -1;
  PageState& ps = pdev->pageState;
  const DWORD now = GetTickCount();
  // Null text returns before the flags are looked at, whereas an empty string still writes a
  // comment.
  if (!text) {
    ps.traceClock = now;
    return 0;
  }
  std::string parts;
  if (flags & kTraceTimeAndNames) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char time[64];
    std::snprintf(time, sizeof time, "[%04d,%02d/%02d,%02d:%02d:%02d]", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    std::string names = "[" + ToAnsi(pdev->documentName, WideLength(pdev->documentName, 64), kTracePartLimit) +
                        "][" + PortName(pdev->printer) + "]";
    // Both names share one limit: a 64-character document name and a 260-character port make 328
    // bytes with the brackets, of which 261 stay.
    if (names.size() > kTracePartLimit) names.resize(kTracePartLimit);
    parts = std::string(time) + names;
  }
  if (flags & kTraceElapsed) {
    char elapsed[32];
    // Unsigned subtraction stays right when the tick count wraps round to 0 between the two
    // readings.
    std::snprintf(elapsed, sizeof elapsed, "[%ldms]", long(now - ps.traceClock));
    parts += elapsed;
  }
  // The clock restarts after the elapsed time was formed, so this comment still shows the time up
  // to itself.
  if (flags & kTraceRestartClock) ps.traceClock = now;
  parts += ToAnsi(text, WideLength(text, 1024), kTracePartLimit);
  const std::string comment = "\"" + parts + "\"";
  return Qvpf::XlComment(JobPdl(pdev), comment.c_str()) == 0 ? 0 : -1;
}

int WriteDriverInfoComments(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev)) return -1;
  // The text must be empty, not null: null would restart the clock and write no names.
  int result = WriteTraceComment(pdev, u"", kTraceTimeAndNames);
  // The file the device's description was opened from, else as the spooler
  // names it now.
  const WCHAR* opened = pdev->description ? pdev->description->mainPath : nullptr;
  // This string is allocated for the caller and freed at the end; the description's own path is
  // only borrowed and must not be freed.
  WCHAR* dddName = opened || !pdev->printer ? nullptr : FindDddFileName(pdev->printer);
  const WCHAR* named = opened ? opened : dddName;
  const WCHAR* base = nullptr;
  if (named)
    for (const WCHAR* p = named; *p; ++p)
      if (*p == u'\\') base = p + 1;
  OSVERSIONINFOW os;
  // A path without a backslash leaves no base name, and then both version comments are left out
  // without an error.
  if (base && OsVersion(&os)) {
    DWORD dddVersion = 0, cddVersion = 0;
    if (pdev->description) {
      if (pdev->description->main) dddVersion = pdev->description->main->fileVersion;
      if (pdev->description->companion) cddVersion = pdev->description->companion->fileVersion;
    }
    const std::string name = ToAnsi(base, WideLength(base, 260), 260);
    const std::string pack = ToAnsi(os.szCSDVersion, WideLength(os.szCSDVersion, 128), 128);
    char line[600];
    // The numbers print in hexadecimal without leading zeros, so protocol version 0x02010000 reads
    // 2010000.
    std::snprintf(line, sizeof line, "[%s:%lx:%lx][%lx:%lx:%lx:%lx:%s][%lx]", name.c_str(), (unsigned long)dddVersion,
                  (unsigned long)cddVersion, (unsigned long)os.dwMajorVersion, (unsigned long)os.dwMinorVersion,
                  (unsigned long)os.dwBuildNumber, (unsigned long)os.dwPlatformId, pack.c_str(),
                  (unsigned long)ProtocolVersionOf(pdev));
    std::u16string wide(line, line + std::strlen(line));
    if (WriteTraceComment(pdev, wide.c_str(), kTraceElapsed) != 0) result = -1;
    char tag[64];
    std::snprintf(tag, sizeof tag, "[PF%s]%s", "06040301", kPlatformTag);
    std::u16string wideTag(tag, tag + std::strlen(tag));
    if (WriteTraceComment(pdev, wideTag.c_str(), kTraceElapsed) != 0) result = -1;
  }
  if (dddName) GlobalFree(dddName);
  return result;
}

int BeginXlSession(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev) || !pdev->output) return -1;
  const bool form = FormRegistration(pdev);
  // The job header has to precede the stream header line and also sets up the block that
  // XlBeginSession sends. A form file has no job around it.
  if (!form && WriteJobBoundary(pdev, kJobBoundaryStart) != 0) return -1;
  if (WriteStreamHeader(pdev) != 0) return -1;
  if (form) return 0;
  if (XlBeginSession(pdev) != 0) return -1;
  if (WriteDriverInfoComments(pdev) != 0) return -1;
  if (ReadFlagProperty(pdev, 1358) != 0 && Qvpf::XlComment(JobPdl(pdev), "QVPT=01") != 0) return -1;
  return 0;
}

int EndXlSession(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev) || !pdev->output) return -1;
  // The closing comment is PCL XL and must be written before the session ends. Its failure is
  // remembered, but the closing goes on.
  int result = WriteTraceComment(pdev, u"EndJob", kTraceElapsed) == 0 ? 0 : -1;
  const bool form = FormRegistration(pdev);
  bool closeFailed = false;
  if (!form) {
    Qvpf::PdlState& s = JobPdl(pdev);
    // CloseDataSource, then EndSession: the reverse of the order in which XlBeginSession opened
    // them.
    if (Qvpf::XlPutByte(s, 0x49) != 0) closeFailed = true;
    if (Qvpf::XlPutByte(s, 0x42) != 0) closeFailed = true;
  }
  // The job information is completed before the job end, which prints its lines from it. The end
  // is written even when an earlier step failed.
  if (FinishJobInfo(pdev) != 0) result = -1;
  if (form) return closeFailed ? -1 : result;
  const int end = WriteJobBoundary(pdev, kJobBoundaryEnd);
  if (closeFailed) return -1;
  return end != 0 || result != 0 ? -1 : 0;
}

int WritePageStart(RenderPdev* pdev, DWORD colorKind, BYTE mediaSource, BYTE sizeCode, const float customSize[2]) {
  if (!IsTaggedPdev(pdev) || !pdev->output) return -1;
  Qvpf::PdlState& s = JobPdl(pdev);
  int result = 0;
  // Only the low four bits name the kind: 0x52 gives 2 and so "QVPC=03".
  const DWORD low = colorKind & 0xF;
  if (low == kColorKindMono || low == kColorKindColor) {
    char line[16];
    std::snprintf(line, sizeof line, "QVPC=%02d", low == kColorKindMono ? 1 : 3);
    if (Qvpf::XlComment(s, line) != 0) result = -1;
  }
  const DWORD o = pdev->pageState.orientationDirective;
  char dd[16];
  std::snprintf(dd, sizeof dd, "QVDD=%02d", o >= 1 && o <= 4 ? int(o) : 0);
  Qvpf::XlComment(s, dd);
  const bool custom = sizeCode == 'Q';
  // Size code 'Q' goes to the encoder as 0x8000 with the width and height; other codes pass zeros,
  // whatever customSize holds.
  const float w = custom && customSize ? customSize[0] : 0.0f;
  const float h = custom && customSize ? customSize[1] : 0.0f;
  if (Qvpf::XlBeginPage(s, mediaSource, custom ? uint16_t(0x8000) : sizeCode, w, h) != 0) result = -1;
  if (RecordPageInfo(pdev, custom ? TRUE : FALSE) != 0) result = -1;
  return result;
}

int WritePageFlagsDirective(RenderPdev* pdev) {
  if (!IsTaggedPdev(pdev)) return -1;
  const JobSettingsSnapshot& snap = pdev->jobSettings;
  if (snap.formRegistration) return 0;  // a form file carries no page directives
  char line[16];
  // Flag 1293 adds 1 and flag 1294 adds 4, so both together print "QVSR=05".
  std::snprintf(line, sizeof line, "QVSR=%02d", 4 * (snap.pageFlag1294 ? 1 : 0) + (snap.pageFlag1293 ? 1 : 0));
  return Qvpf::XlComment(JobPdl(pdev), line) == 0 ? 0 : -1;
}

}  // namespace Rk
