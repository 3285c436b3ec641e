/*
 * Writes the PJL lines that tell the device who sent a job and what it is called: client id,
 * banner choice, notification address, date, time and document name comments, and the fax
 * attributes. Each Generate decides from the job block, the settings and the model flags whether
 * its line applies, then appends it to the shared output string or leaves that string alone. A
 * value that is missing or not recognised mostly means no line, not a default. The last function
 * is apart from this and resets a printer-information holder for a later level-4 query.
 */
#include "pjl/PjlAttr_Identity.h"

#include <cstdio>

#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

// ---- client id ----

void CPjlAttr_JobClientId::Generate(std::string& out) {
  // The setting is tried only after the job's own id wrote nothing, so at most one id line goes
  // out.
  if (!WriteFromJobInfo(out)) WriteFromSetting(out);
}

// False sends Generate on to the "JobID" setting. "UseJobwarden" must be readable, and every value
// but "Off" counts as on.
bool CPjlAttr_JobClientId::WriteFromJobInfo(std::string& out) {
  if (!IsModelFlagTrue("CapSupport_WARDEX")) return false;
  std::string use;
  if (!ReadSetting("UseJobwarden", use) || use == "Off") return false;
  const std::string id = JobInfoString(kJiMonitorId);
  return !id.empty() && WriteClientId(out, id);
}

bool CPjlAttr_JobClientId::WriteFromSetting(std::string& out) {
  std::string id;
  return ReadSetting("JobID", id) && !id.empty() && WriteClientId(out, id);
}

// Cleaning comes before the empty test: an id of two quotes is not empty but cleans to nothing,
// and the false returned here lets Generate try the next source.
bool CPjlAttr_JobClientId::WriteClientId(std::string& out, const std::string& id) {
  // The device files the job under this id: never send an empty one.
  const std::string clean = StripPjlValue(id);
  if (clean.empty()) return false;
  // Plain PJL mode has a JOBINFO command of its own for the id; the other modes carry it as the
  // JCID attribute.
  if (mode_ != kHeaderPjl) return WriteKjclAttr(out, "JCID", clean);
  AppendDirect(out, "@PJL JOBINFO JOBCLIENTID=" + clean);
  return true;
}

// ---- banner, notification ----

void CPjlAttr_Banner::Generate(std::string& out) {
  if (!IsModelFlagTrue("CapSupport_BANNERPRINT")) return;
  // The job type outranks the "BannerSheet" setting: held and mailbox jobs get OFF whatever the
  // sheet says, fax and form jobs get no line at all.
  switch (GetJobType()) {
    case kJobSecure:
    case kJobDelayed:
    case kJobMailBox:
    case kJobPrivateMailBox:
    case kJobPublicMailBox:
      WriteKjclAttr(out, "BANR", "OFF");
      return;
    case kJobFax:
    case kJobForm:
      return;
    default:
      break;
  }
  std::string sheet;
  if (!ReadSetting("BannerSheet", sheet)) return;
  // A sheet name outside these three gives null, and then no line is written.
  const char* value = sheet == "Printer" ? "DEVICE" : sheet == "StartPage" ? "START" : sheet == "None" ? "OFF" : nullptr;
  if (value) WriteKjclAttr(out, "BANR", value);
}

void CPjlAttr_NotifyAddress::Generate(std::string& out) {
  const std::string address = JobInfoString(kJiNotifyAddress);
  if (!address.empty()) WriteKjclAttr(out, "JCRQ", address);
}

// ---- comments ----

void CPjlAttr_DateTime::Generate(std::string& out) {
  if (pdlKind_ != kPdlPcl && pdlKind_ != kPdlTzgl) return;
  SYSTEMTIME now = {};
  // The clock is read once for both lines, so DATE and TIME cannot fall on different sides of
  // midnight.
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", now.wMonth, now.wDay, now.wYear);
  AppendDirect(out, std::string("@PJL COMMENT DATE=") + text);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  AppendDirect(out, std::string("@PJL COMMENT TIME=") + text);
}

void CPjlAttr_DocNameComment::Generate(std::string& out) {
  if (pdlKind_ != kPdlPcl && pdlKind_ != kPdlTzgl) return;
  WCHAR buffer[522] = {};
  std::u16string name;
  // The size is passed in bytes, not characters. The buffer starts zeroed, and a failed read
  // leaves the name empty.
  if (JobInfo_GetStringW(jobInfo_, kJiDocumentName, buffer, sizeof buffer)) name = buffer;
  // Tested on the raw name, before cleaning: a name with a line break loses its comment, while a
  // tab or a quote is merely taken out.
  if (name.find_first_of(u"\r\n") != std::u16string::npos) return;
  WORD error = 0;
  // The error code is not passed on: a name that fails the limit costs this comment, not the
  // header.
  if (!ValidateString(kLimitDocumentName, name, error)) return;
  const std::u16string clean = StripPjlValue(name);
  if (clean.empty()) return;
  // The flag picks the encoding of the bytes sent; a conversion that yields nothing drops the
  // line.
  const std::string text = IsModelFlagTrue("CapSupport_UTF8") ? WideToUtf8(clean) : WideToAnsi(clean);
  if (text.empty()) return;
  AppendDirect(out, "@PJL COMMENT DNAME=" + text);
}

// ---- fax ----

void CPjlAttr_Fax::Generate(std::string& out) {
  if (GetJobType() != kJobFax) return;

  // Reused by the reads below; each use stands behind its own successful read, so an earlier
  // setting's text is never taken for a later one.
  std::string value;
  if (ReadSetting("FaxResolution", value)) {
    // One setting feeds two lines: "Superfine400dpi" gives RESOLUTION=400 and then FARE=SUPERFINE.
    // An unknown option gives neither.
    struct Row {
      const char* option;
      const char* resolution;
      const char* fare;
    };
    static const Row kRows[] = {{"Standard", "200", "NORMAL"},
                                {"Fine", "200", "FINE"},
                                {"Superfine400dpi", "400", "SUPERFINE"},
                                {"Superfine600dpi", "600", "ULTRAFINE"}};
    for (const Row& r : kRows) {
      if (value == r.option) {
        WritePjlSet(out, "RESOLUTION", r.resolution, false);
        WriteKjclAttr(out, "FARE", r.fare);
        break;
      }
    }
  }
  if (ReadSetting("FaxPrintReport", value)) {
    const char* v = value == "Always" ? "ON" : value == "OnError" ? "ONERROR" : value == "NoReport" ? "OFF" : nullptr;
    if (v) WriteKjclAttr(out, "TRRE", v);
  }
  if (ReadSetting("FaxSendMarker", value)) {
    const char* v = value == "On" ? "ON" : value == "Off" ? "OFF" : nullptr;
    if (v) WriteKjclAttr(out, "TXHE", v);
  }
  std::string cover;
  // Kept apart from the value because the sender block needs both: only a cover page read as
  // "None" suppresses the sender, a failed read does not.
  const bool coverRead = ReadSetting("FaxCoverPage", cover);
  if (coverRead) {
    const char* v = cover == "None"                 ? "OFF"
                    : cover == "Attach"             ? "ON"
                    : cover == "UsePrinterSettings" ? "DEVICE"
                                                    : nullptr;
    if (v) WriteKjclAttr(out, "FCSS", v);
  }
  if (!(coverRead && cover == "None") && ReadSetting("Sender", value)) {
    if (value == "EnterSenderName") {
      WriteKjclAttr(out, "FCSH", "DRIVER");
      std::string name;
      // FCSH=DRIVER has already gone out, so an unreadable name leaves it standing without FCHN.
      if (ReadSetting("SenderName", name)) WriteKjclAttr(out, "FCHN", name);
    } else if (value == "UsePrinterSettings") {
      WriteKjclAttr(out, "FCSH", "DEVICE");
    }
  }

  // The fax job's own lines, one per line feed; text after the last one is
  // not a finished line. A line holding ESC could leave PJL: left out.
  const std::string data = JobInfoString(kJiFaxData);
  size_t start = 0;
  // With "@A\n@B" the first pass finds the feed at 2, writes "@A" and sets start to 3; the next
  // search finds none, so "@B" is not written.
  for (size_t lf = data.find('\n'); lf != std::string::npos; lf = data.find('\n', start)) {
    // A view into data, without the line feed; AppendDirect adds the terminator that fits the
    // job's language.
    const std::string_view line(data.data() + start, lf - start);
    if (line.find('\x1B') == std::string_view::npos) AppendDirect(out, line);
    start = lf + 1;
  }
}

// The holder must come in with info either null or allocated with new[]. Clearing the pointer
// after the delete keeps the old block from being freed twice. The handle is just stored.
void InitPrinterInfo4Query(PrinterInfoHolder& holder, HANDLE printer) {
  delete[] holder.info;  // the holder owns what it held
  holder.info = nullptr;
  holder.printer = printer;
  holder.level = 4;
}

}  // namespace Qvpf
