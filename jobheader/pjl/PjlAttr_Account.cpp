/*
 * Builds the account attributes of a print job's header. A Generate method first tests what its
 * item depends on, such as accounting, the model's capabilities or the job type, and writes
 * nothing when a test fails. Where an item has a user-detail field, that field wins; otherwise the
 * value comes from the job's strings, the driver settings or the account record. One flag in the
 * record chooses between ordinary and pop-up entries, and the methods that read the record test it
 * alike, so that name, password and id belong together.
 */
#include "pjl/PjlAttr_Account.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "checks/StringCodeCheck.h"
#include "jobinfo/JobString.h"
#include "model/IDeviceModelMgr.h"
#include "storage/Scrambler.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Both sizes count bytes: 130 bytes are 65 UTF-16 units, so 64 and the NUL, and 522 bytes are 261
// units, so 260 and the NUL.
constexpr DWORD kUserDetailShortBytes = 130;  // fields 27 to 31
constexpr DWORD kUserDetailLongBytes = 522;   // field 32

// Puts the flags together low byte first without needing an aligned record: bytes 00 00 00 80 give
// 0x80000000, the top bit that CPjlAttr_JobOwner tests as a negative LONG.
DWORD RecordFlags(const BYTE* record) {
  return DWORD(record[0]) | DWORD(record[1]) << 8 | DWORD(record[2]) << 16 | DWORD(record[3]) << 24;
}

// The leading decimal of "*MaxLength:" of an item of "PJLInfo", within the
// limits a table entry holds; false when the description has none.
bool ReadPjlInfoMaxLength(IDeviceModelMgr* manager, const char* item, WORD& length) {
  std::vector<std::string> values;
  // `length` keeps its old value when this fails, so callers must look at the result first.
  if (!manager || manager->GetOptionAttribute("PJLInfo", item, "*MaxLength:", values) != S_OK || values.empty())
    return false;
  const long value = std::strtol(values.front().c_str(), nullptr, 10);
  // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535, not 4464. A negative
  // number or a text without a leading number gives 0.
  length = value <= 0 ? 0 : value > 0xFFFF ? 0xFFFF : WORD(value);
  return true;
}

}  // namespace

std::u16string AccountRecordText(const BYTE* record, DWORD offset, DWORD bytes) {
  std::u16string text;
  // Both bytes of a unit must lie inside the slot and inside the record, so an odd last byte is
  // left out. A 66-byte slot gives at most 33 units.
  for (DWORD at = offset; at + 1 < offset + bytes && at + 1 < kJobAccountRecordSize; at += 2) {
    const char16_t c = char16_t(record[at] | record[at + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::u16string AccountRecordPassword(const BYTE* record, DWORD offset) {
  // The 34 bytes hold 17 units: a text of 16 (32 bytes) passes, one of 17 (34 bytes) is dropped.
  // Callers cannot tell a dropped text from an empty entry.
  std::u16string text = AccountRecordText(record, offset, kAcctPasswordBytes);
  // A stored form fits its entry with its NUL; one filling the entry was cut
  // and would not decode at the device.
  if (text.size() * 2 >= kAcctPasswordBytes) text.clear();
  return text;
}

// Leaves `text` untouched on failure, so a caller can go on to its next source. An empty text
// still counts as success, and the callers then write it as it is.
bool CPjlAccountItem::ReadUserDetail(int field, DWORD capacityBytes, std::u16string& text) {
  std::u16string buffer(capacityBytes / sizeof(WCHAR), u'\0');
  if (!JobInfo_GetUserDetailW(jobInfo_, field, buffer.data(), capacityBytes)) return false;
  // Present, but it must also fit the buffer.
  if (!JobInfo_GetStringW(jobInfo_, field, buffer.data(), capacityBytes)) return false;
  // Ends at the first NUL, which keeps the unused rest of the buffer out of the text.
  text.assign(buffer.c_str());
  return true;
}

void CPjlAccountItem::ReadAccountRecord(BYTE (&record)[kJobAccountRecordSize]) {
  // Zeros spare the callers an error path: no flag is set, so no pop-up entry is chosen, and the
  // texts read as empty.
  if (!JobInfo_GetAccountRecord(jobInfo_, record)) std::memset(record, 0, sizeof record);
}

// ---- LUNA ----

void CPjlAttr_UserName::Generate(std::string& out) {
  if (GetJobType() == kJobForm) return;
  std::u16string detail;
  if (ReadUserDetail(kJiUserDetailUserName, kUserDetailLongBytes, detail)) {
    WriteKjclAttrW(out, "LUNA", detail);
    return;
  }
  const char* user = JobInfoString(kJiUserName);
  // An empty name writes no LUNA at all, while a name of blanks goes out as UnknownUser.
  if (!*user) return;
  WriteKjclAttr(out, "LUNA", IsBlankString(user, 0) ? "UnknownUser" : user);
}

// ---- job owner's QJCL text ----

void CPjlAttr_JobOwnerText::Generate(std::string& out) { WriteJobAttr(out, JobInfoString(kJiOwnerQjclText)); }

// ---- ACID, ACEP ----

void CPjlAttr_AccountCharge::Generate(std::string& out) {
  if (!IsAccountingOn() || !IsModelFlagTrue("CapSupport_JBA") || !UsesPerJobAccountId()) return;
  const int type = GetJobType();
  if (type == kJobFax || type == kJobForm || !IsModelFlagTrue("CapSupport_JBA_CHARGE")) return;

  BYTE record[kJobAccountRecordSize];
  ReadAccountRecord(record);
  // One flag picks both the ID entry and the password entry, so the two come from the same pair.
  const bool second = (RecordFlags(record) & kAcctFlagPopup) != 0;
  const std::u16string id = AccountRecordText(record, second ? kAcctPopupBillingId : kAcctBillingId, kAcctNameBytes);
  const std::u16string password =
      AccountRecordPassword(record, second ? kAcctPopupBillingPassword : kAcctBillingPassword);

  std::u16string detail;
  if (ReadUserDetail(kJiUserDetailFirst + 2, kUserDetailShortBytes, detail))  // field 29
    WriteKjclAttrW(out, "ACID", detail);
  else if (!id.empty())
    WriteKjclAttrW(out, "ACID", id);
  // The password stands in the record scrambled; it goes with its own ID only.
  if (ReadUserDetail(kJiUserDetailFirst + 3, kUserDetailShortBytes, detail))  // field 30
    WriteKjclAttrW(out, "ACEP", detail);
  else if (!id.empty())
    WriteKjclAttrW(out, "ACEP", password);
}

// ---- CNAM ----

void CPjlAttr_HostName::Generate(std::string& out) {
  WORD maximum = 0;
  if (!ReadPjlInfoMaxLength(manager_, "CNAM", maximum)) return;
  // Must come before FindLimit, whose entry supplies the maximum for the buffer size and the check
  // below.
  SetMaxLength(kLimitHostName, maximum);
  const StringLimit* limit = FindLimit(kLimitHostName);
  if (!limit) return;

  const std::string host = JobInfoString(kJiHostName);
  // Validation gets a writable copy with room for the longer of name and maximum, plus a NUL: 7
  // characters under a maximum of 16 take 17 bytes. What gets written is the untouched `host`.
  std::string buffer = host;
  buffer.resize(std::max(host.size(), size_t(limit->maximum)) + 1, '\0');
  WORD status = 0;
  if (!ValidateJobString(buffer.data(), limit->flags, limit->minimum, limit->maximum, &status)) {
    WriteKjclAttr(out, "CNAM", "UnknownHost");
    return;
  }
  // A name of valid length can still hold characters the device refuses for CNAM, so this second
  // check leads to the same substitute.
  CCheckStringCode checker(manager_, "PJLInfo", "CNAM");
  WriteKjclAttr(out, "CNAM", checker.CheckString(AnsiToWide(host), false) ? host : std::string("UnknownHost"));
}

// ---- JOAU ----

void CPjlAttr_JobOwner::Generate(std::string& out) {
  // The job type is not tested here, so a form job gets its JOAU too, unlike LUNA and DAID.
  if (!IsAccountingOn()) return;
  std::u16string detail;
  if (ReadUserDetail(kJiUserDetailFirst, kUserDetailShortBytes, detail)) {  // field 27
    WriteKjclAttrW(out, "JOAU", detail);
    return;
  }

  // Without the JBA capability the owner comes from the settings of the active account mode. An
  // unknown mode or kind leaves `value` empty, and JOAU is still written with it.
  if (!IsModelFlagTrue("CapSupport_JBA")) {
    std::string mode, kind, name;
    ReadSetting("AccountMode", mode);
    if (mode == "User") {
      ReadSetting("SpecifyJobOwnerName_User", kind);
      ReadSetting("JobOwnerName_User", name);
    } else if (mode == "Administrator" || mode == "Admin") {
      ReadSetting("SpecifyJobOwnerName_Admin", kind);
      ReadSetting("JobOwnerName_Admin", name);
    }
    std::string value;
    if (kind == "LoginName")
      value = std::string("@") + JobInfoString(kJiUserName) + "\\" + JobInfoString(kJiHostName);
    else if (kind == "EnterName")
      value = "@" + name;
    WriteKjclAttr(out, "JOAU", value);
    return;
  }

  BYTE record[kJobAccountRecordSize];
  ReadAccountRecord(record);
  const DWORD flags = RecordFlags(record);
  std::u16string name;
  bool fromRecord = true;
  // The pop-up flag is tested first and wins over the other two bits. The top bit or bit 0 selects
  // the ordinary entry; with none of the three set, the login name serves, cut to 256 units.
  if (flags & kAcctFlagPopup) {
    name = AccountRecordText(record, kAcctPopupOwnerName, kAcctNameBytes);
  } else if (LONG(flags) < 0 || (flags & 1)) {
    name = AccountRecordText(record, kAcctOwnerName, kAcctNameBytes);
  } else {
    name = AnsiToWide(JobInfoString(kJiUserName)).substr(0, 256);
    fromRecord = false;
  }

  WORD maximum = 0;
  // Without a usable maximum no JOAU is written, not even the substitute.
  if (!ReadPjlInfoMaxLength(manager_, "JOAU", maximum) || !SetMaxLength(kLimitJobOwner, maximum)) return;
  std::string selection;
  ReadSetting("AccountIDSelection", selection);
  const bool billing = selection == "BillingID";
  // The check gets a copy, so `name` goes out as it was read.
  std::u16string tested = name;
  WORD error = 0;
  const bool valid = ValidateString(kLimitJobOwner, tested, error);

  // The sources fail differently: an invalid login name writes nothing, an invalid record name
  // becomes UnknownUser. Under BillingID a valid name from either source is replaced by
  // UnknownUser.
  if (!fromRecord) {
    if (!valid || name == u"UnknownUser") return;
    WriteKjclAttrW(out, "JOAU", billing ? u"UnknownUser" : name);
    return;
  }
  if (valid && !billing) {
    CCheckStringCode checker(manager_, "PJLInfo", "JOAU");
    WriteKjclAttrW(out, "JOAU", checker.CheckString(name, false) ? name : u"UnknownUser");
    return;
  }
  WriteKjclAttrW(out, "JOAU", u"UnknownUser");
}

// ---- JOEP, JOAP ----

void CPjlAttr_JobOwnerPassword::Generate(std::string& out) {
  if (!IsAccountingOn()) return;
  std::u16string detail;
  if (ReadUserDetail(kJiUserDetailFirst + 1, kUserDetailShortBytes, detail)) {  // field 28
    WriteKjclAttrW(out, "JOEP", detail);
    return;
  }

  if (!IsModelFlagTrue("CapSupport_JBA")) {
    std::string mode, password;
    ReadSetting("AccountMode", mode);
    if (mode == "User")
      ReadSetting("JobOwnerNamePassword_User", password);
    else if (mode == "Administrator" || mode == "Admin")
      ReadSetting("JobOwnerNamePassword_Admin", password);
    // No password in the settings means no attribute, whereas the JBA path below writes an empty
    // JOEP.
    if (password.empty()) return;
    // Never in the clear: a password the scrambler refuses writes nothing.
    const std::string scrambled =
        ScramblePassword(password, GetPrinterScrambleKey(manager_ ? manager_->GetPrinter() : nullptr));
    if (scrambled.empty()) return;
    // The capability decides only the attribute's name; the scrambled value is the same for both.
    WriteKjclAttr(out, IsModelFlagTrue("CapSupport_ENCRIPTPIN") ? "JOEP" : "JOAP", scrambled);
    return;
  }

  std::string selection;
  ReadSetting("AccountIDSelection", selection);
  if (selection == "BillingID") {
    WriteKjclAttrW(out, "JOEP", u"");
    return;
  }
  BYTE record[kJobAccountRecordSize];
  ReadAccountRecord(record);
  const bool popup = (RecordFlags(record) & kAcctFlagPopup) != 0;
  WriteKjclAttrW(out, "JOEP",
                 AccountRecordPassword(record, popup ? kAcctPopupOwnerPassword : kAcctOwnerPassword));
}

// ---- DAID ----

void CPjlAttr_AccountIdJba::Generate(std::string& out) {
  // These tests precede the user detail, so field 31 is ignored for form jobs and without JBA,
  // while fields 27 and 28 need only accounting.
  if (GetJobType() == kJobForm || !IsAccountingOn() || !IsModelFlagTrue("CapSupport_JBA")) return;
  std::u16string detail;
  if (ReadUserDetail(kJiUserDetailFirst + 4, kUserDetailShortBytes, detail)) {  // field 31
    WriteKjclAttrW(out, "DAID", detail);
    return;
  }
  std::string selection;
  ReadSetting("AccountIDSelection", selection);
  if (selection == "BillingID") {
    WriteKjclAttrW(out, "DAID", u"");
    return;
  }
  BYTE record[kJobAccountRecordSize];
  ReadAccountRecord(record);
  const bool popup = (RecordFlags(record) & kAcctFlagPopup) != 0;
  WriteKjclAttrW(out, "DAID", AccountRecordText(record, popup ? kAcctPopupAccountId : kAcctAccountId, kAcctNameBytes));
}

}  // namespace Qvpf
