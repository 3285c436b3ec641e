/*
 * Appends the header lines for jobs that the device stores or delays. Each Generate picks its
 * lines from the job type, and in places from the header mode, and adds nothing when a needed
 * value is missing or refused. The first item covers holding, passcode, mailbox and print time;
 * the other two add the owner and the listed name, so they can run independently on the same job.
 * A delayed time goes from the packed model value through SplitDelayedTime and NextLocalTime
 * before it is formatted.
 */
#include "pjl/PjlAttr_StoredJob.h"

#include <cstdio>
#include <cstdlib>

#include "checks/StringCodeCheck.h"
#include "model/IDeviceModelMgr.h"
#include "storage/Scrambler.h"
#include "util/StringUtil.h"
#include "win/crttime.h"

namespace Qvpf {

bool SplitDelayedTime(LONG value, int& hour, int& minute) {
  // 14:30 arrives as 14 * 256 + 30 = 3614 and splits back into 14 and 30. Bits above the low 16
  // are ignored, and both outputs are set even when the result is false.
  hour = int((DWORD(value) >> 8) & 0xFF);
  minute = int(DWORD(value) & 0xFF);
  return hour <= 23 && minute <= 59;
}

bool NextLocalTime(long long now, int hour, int minute, std::tm& when) {
  __time64_t t = now;
  if (_localtime64_s(&when, &t) != 0) return false;
  // Compared in minutes since midnight, and strictly, so a request for the current minute stays
  // today. At 15:00 a request for 14:30 gives 900 > 870 and moves on a day; converting again lets
  // the runtime carry month, year and leap day.
  if (when.tm_hour * 60 + when.tm_min > hour * 60 + minute) {
    t += 86400;
    if (_localtime64_s(&when, &t) != 0) return false;
  }
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = 0;
  return true;
}

// ---- hold, passcode, time ----

std::string CPjlAttr_StoredJob::Scrambled(const std::string& text) {
  return ScramblePassword(text, GetPrinterScrambleKey(manager_ ? manager_->GetPrinter() : nullptr));
}

void CPjlAttr_StoredJob::WriteDelayedTime(std::string& out) {
  LONG value = 0;
  if (!manager_ || FAILED(manager_->GetValue(std::string("DelayedPrintTime"), value))) return;
  int hour = 0, minute = 0;
  // An impossible time would be held for ever or printed at a wrong hour.
  if (!SplitDelayedTime(value, hour, minute)) return;
  std::tm when = {};
  if (!NextLocalTime(_time64(nullptr), hour, minute, when)) return;
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets: 127 and 0 print as 2027:01.
  std::snprintf(text, sizeof text, "%4d:%02d:%02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min);
  WriteKjclAttr(out, "PRTM", text);
}

void CPjlAttr_StoredJob::Generate(std::string& out) {
  const bool encrypt = IsModelFlagTrue("CapSupport_ENCRYPTPIN");
  const std::string passcode = JobInfoString(kJiSecurePasscode);
  // A key the scrambler refuses is left out: never sent in the clear.
  auto writeKey = [&](const char* encrypted, const char* plain, const std::string& secret) {
    const std::string scrambled = Scrambled(secret);
    // The capability picks only the name of the key; the value is scrambled under either name.
    if (!scrambled.empty()) WritePjlSet(out, encrypt ? encrypted : plain, scrambled, true);
  };

  switch (GetJobType()) {
    case kJobSecure:
      if (mode_ == kHeaderQjcl) {
        WriteKjclAttr(out, "ACPR", "CONFIDENTIAL");
        // The device reads the passcode of a bare QJCL job as the block holds it.
        if (!passcode.empty()) WriteKjclAttr(out, encrypt ? "EPWD" : "ACPW", passcode);
        return;
      }
      WritePjlSet(out, "HOLD", "STORE", false);
      if (passcode.empty()) return;
      WritePjlSet(out, "HOLDTYPE", "PRIVATE", false);
      writeKey("HOLDENCRYPTKEY", "HOLDKEY", passcode);
      return;
    case kJobSample:
      if (mode_ == kHeaderQjcl)
        WriteKjclAttr(out, "ACPR", "PROOF");
      else
        WritePjlSet(out, "HOLD", "PROOF", false);
      return;
    case kJobDelayed:
      WriteDelayedTime(out);
      return;
    case kJobMailBox: {
      WritePjlSet(out, "HOLD", "BOXSTORE", false);
      std::string password, number;
      ReadSetting("MailboxPassword", password);
      // Without the capability the password is dropped, but the mailbox number below still goes
      // out.
      if (!password.empty() && encrypt) {
        WritePjlSet(out, "HOLDTYPE", "PRIVATE", false);
        writeKey("BOXENCRYPTKEY", "BOXENCRYPTKEY", password);
      }
      ReadSetting("MailboxNumber", number);
      if (!number.empty()) WritePjlSet(out, "BOXNUMBER", number, false);
      return;
    }
    case kJobPrivateMailBox:
      WritePjlSet(out, "HOLD", "STORE", false);
      WritePjlSet(out, "HOLDTYPE", "PRIVATE", false);
      // Unlike a secure job, a private mailbox is marked PRIVATE even when there is no passcode to
      // write.
      if (!passcode.empty()) writeKey("HOLDENCRYPTKEY", "HOLDKEY", passcode);
      return;
    case kJobPublicMailBox:
      WritePjlSet(out, "HOLD", "STORE", false);
      WritePjlSet(out, "HOLDTYPE", "PUBLIC", false);
      return;
    default:
      return;
  }
}

// ---- owner ----

void CPjlAttr_StoredJobUser::Generate(std::string& out) {
  switch (GetJobType()) {
    case kJobSecure:
    case kJobSample:
    case kJobPrivateMailBox:
    case kJobPublicMailBox:
      break;
    default:
      return;
  }
  const std::string user = JobInfoString(kJiSecureUserId);
  if (user.empty()) return;
  if (mode_ == kHeaderQjcl)
    WriteKjclAttr(out, "ACID", user);
  else
    WritePjlSet(out, "USERNAME", user, true);
}

// ---- listed name ----

void CPjlAttr_StoredJobName::Generate(std::string& out) {
  const int type = GetJobType();
  if (type == kJobNormal || type == kJobFax || type == kJobForm) return;

  std::vector<std::string> values;
  // Success codes other than S_OK count as no maximum too, and without a maximum no name is
  // written, not even a manual one.
  if (!manager_ || manager_->GetOptionAttribute("PJLInfo", "JOBNAME", "*MaxLength:", values) != S_OK ||
      values.empty())
    return;
  const long parsed = std::strtol(values.front().c_str(), nullptr, 10);
  // Clamped before the cast, since 65537 would otherwise wrap to 1.
  const WORD maximum = parsed <= 0 ? 0 : parsed > 0xFFFF ? 0xFFFF : WORD(parsed);
  if (!SetMaxLength(kLimitJobName, maximum)) return;

  std::string docType;
  ReadSetting("RetrieveDocType", docType);
  std::u16string name;
  if (docType != "Manual") {
    WCHAR buffer[261] = {};
    if (JobInfo_GetStringW(jobInfo_, kJiDocumentName, buffer, sizeof buffer)) name = buffer;
    std::string deviceType;
    ReadSetting("pfsst_DeviceType", deviceType);
    const UINT codePage = GetDeviceCodePage(*manager_);
    // Counts bytes in the device code page, not characters, because the maximum is compared in
    // bytes. An empty name is handled apart, as the call fails for a length of 0.
    const int length =
        name.empty() ? 0
                     : WideCharToMultiByte(codePage, 0, name.data(), int(name.size()), nullptr, 0, nullptr, nullptr);
    const bool printer = deviceType == "Printer";
    // A printer gets no name rather than a cut one; for other devices ValidateString shortens it.
    if (printer && length > int(maximum)) {
      name.clear();
    } else {
      WORD error = 0;
      if (!ValidateString(kLimitJobName, name, error)) name.clear();
    }
  } else {
    // A manual name is not measured against the maximum; the string checker alone decides whether
    // it is written.
    if (FAILED(manager_->GetValue(std::string("RetrieveDocName"), name))) name.clear();
    CCheckStringCode checker(manager_, "PJLInfo", "JOBNAME");
    if (!checker.CheckString(name, false)) return;
  }
  if (name.empty()) return;
  if (mode_ == kHeaderQjcl)
    WriteKjclAttrW(out, "ACNA", name);
  else
    WritePjlJobName(out, name);
}

}  // namespace Qvpf
