/*
 * Fills the job information block of a document from the spooler, the system and the device
 * model's settings. JobInfo_FillForDocument sets the order: spooler names first, then the user and
 * host that replace the spooler's, then address, pages per sheet, job settings and owner strings.
 * Settings are read through the manager the block points to, and a setting that can't be read
 * counts as empty. Account settings exist in a user and an administrator set, and the account mode
 * picks which one goes into the record. CheckAccountPopup stands apart and decides from the same
 * settings whether the account popup applies.
 */
#include "JobInfoFill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "shared/JobOwnerHelper.h"
#include "storage/Scrambler.h"
#include "util/HostInfo.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A null block gives a null manager, which the readers below treat as a setting that can't be
// read.
IDeviceModelMgr* OwnerOf(JobInfoBlock* block) { return block ? block->owner : nullptr; }

// The value is emptied again after a failure, so nothing a failed GetValue may have left in it
// reaches the caller. Many callers reuse one string and ignore the result; they rely on this to
// write an empty text instead of the previous setting.
bool Read(IDeviceModelMgr* m, const std::string& name, std::string& value) {
  value.clear();
  if (!m || m->GetValue(name, value) != S_OK) {
    value.clear();
    return false;
  }
  return true;
}

bool ReadW(IDeviceModelMgr* m, const std::string& name, std::u16string& value) {
  value.clear();
  if (!m || m->GetValue(name, value) != S_OK) {
    value.clear();
    return false;
  }
  return true;
}

// The comparison is exact in case, and a setting that can't be read matches nothing.
bool Is(IDeviceModelMgr* m, const std::string& name, const char* expected) {
  std::string value;
  return Read(m, name, value) && value == expected;
}

// Clear text -> the stored form, as UTF-16.
std::u16string StoredW(const std::u16string& clear) {
  // No password stays an empty text and is not turned into the stored form of one.
  if (clear.empty()) return {};
  const std::string stored = ScramblePassword(WideToUtf8(clear));
  // Base64 is plain ASCII, so widening byte by byte gives the right UTF-16 text.
  return std::u16string(stored.begin(), stored.end());
}

// The offset is in bytes but the length in UTF-16 units. The whole entry is zeroed first, so a
// shorter text leaves no tail of the one that was there; a longer text is cut to the entry.
void PutText(BYTE* record, DWORD offset, DWORD units, const std::u16string& text) {
  std::memset(record + offset, 0, units * 2);
  const size_t n = std::min<size_t>(text.size(), units);
  std::memcpy(record + offset, text.data(), n * 2);
}

// A password entry holds the whole stored form and its NUL, or nothing: a
// cut Base64 text does not decode at the device. The sheets limit passwords
// to what fits (12 characters make 16).
void PutStoredPassword(BYTE* record, DWORD offset, const std::u16string& clear) {
  constexpr DWORD kUnits = 17;
  const std::u16string stored = StoredW(clear);
  // Strictly less keeps the last unit for the NUL: 16 units go in whole, 17 or more leave the
  // entry empty.
  PutText(record, offset, kUnits, stored.size() < kUnits ? stored : std::u16string());
}

// An unknown field has no spec and gives false. Callers ask before storing a raw integer, so its
// bytes never go into a field of another type.
bool FieldIsType(int field, DWORD type) {
  const JobInfoFieldSpec* spec = JobInfo_FieldSpec(field);
  return spec && spec->type == type;
}

// Folds only the letters a to z, so the result does not depend on the locale: "System" equals
// "SYSTEM".
bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

const char* const kSetSuffix[2] = {"_User", "_Admin"};

// Any set other than 0 means the administrator's: Named("BillingID", 1) gives "BillingID_Admin".
std::string Named(const char* base, int set) { return std::string(base) + kSetSuffix[set ? 1 : 0]; }

}  // namespace

// Without a manager or a readable mode the user's set, 0, is taken.
int JobInfo_AccountSet(IDeviceModelMgr* manager) { return Is(manager, "AccountMode", "Administrator") ? 1 : 0; }

// The printer and the job are queried independently: if one fails, the other's names are still
// stored and the result is false. Each holder lives in its own scope, and the strings are used
// there because they point into its buffer.
bool JobInfo_SetSpoolerNames(JobInfoBlock* block, HANDLE printer, DWORD jobId) {
  bool ok = true;
  {
    PrinterInfoHolder info;
    info.printer = printer;
    // The level must match the structure the buffer is cast to, PRINTER_INFO_5W here and
    // JOB_INFO_2W for level 2 below.
    info.level = 5;
    if (RefreshPrinterInfo(info) && info.info) {
      const auto* p = reinterpret_cast<const PRINTER_INFO_5W*>(info.info);
      if (p->pPortName) JobInfo_SetStringW(block, kJiPortName, p->pPortName);
      if (p->pPrinterName) JobInfo_SetStringW(block, kJiPrinterName, p->pPrinterName);
    } else {
      ok = false;
    }
  }
  {
    JobInfoHolder job;
    job.printer = printer;
    job.jobId = jobId;
    job.level = 2;
    if (RefreshJobInfo(job) && job.info) {
      const auto* j = reinterpret_cast<const JOB_INFO_2W*>(job.info);
      if (j->pDocument) {
        std::u16string name = j->pDocument;
        // A length of -1 makes the count include the terminator, so 261 stands for 260 bytes of
        // text. A plain ASCII name of 300 characters counts 301 and is cut to 260.
        const int ansi = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
        if (ansi > 261) name.resize(std::min<size_t>(name.size(), 260));
        JobInfo_SetStringW(block, kJiDocumentName, name.c_str());
      }
      if (j->pUserName) JobInfo_SetStringW(block, kJiUserName, j->pUserName);
      if (j->pMachineName) {
        std::u16string machine = j->pMachineName;
        // The spooler may give the machine as \\PC01; the field takes PC01.
        if (machine.size() >= 2 && machine[0] == u'\\' && machine[1] == u'\\') machine.erase(0, 2);
        JobInfo_SetStringW(block, kJiHostName, machine.c_str());
      }
    } else {
      ok = false;
    }
  }
  if (FieldIsType(kJiJobId, kJobInfoInt32)) {
    const LONG id = LONG(jobId);
    JobInfo_SetField(block, kJiJobId, &id, sizeof id);
  }
  return ok;
}

// A missing block or buffer is not an error, and the result is true in every case: a failed
// spooler query or owner lookup does not stop the job. The job identifier must already be in the
// block, since the spooler query needs it.
bool JobInfo_FillForDocument(JobInfoBlock* block, HANDLE printer) {
  if (!block || !block->buffer) return true;
  IDeviceModelMgr* m = OwnerOf(block);
  // 1. the job identifier the start of the document stored
  DWORD jobId = 0;
  JobInfo_GetInt32(block, kJiJobId, &jobId);
  // 2.
  JobInfo_SetSpoolerNames(block, printer, jobId);
  // 3. the user: never the service account, never a blank name
  std::u16string user;
  bool have = GetCurrentUserName(user) && !user.empty();
  if (!have || SameNoCase(user, u"SYSTEM")) {
    user.clear();
    have = GetWinlogonDefaultUserName(user);
  }
  // The search also finds nothing in an empty name. U+3000 is the ideographic space, so a name
  // made only of full-width blanks counts as blank too.
  if (!have || user.find_first_not_of(u" \u3000") == std::u16string::npos) user = u"UnknownUser";
  JobInfo_SetStringW(block, kJiUserName, user.c_str());
  // 4. the host
  WCHAR computer[16] = {};
  // Fifteen characters of a NetBIOS name and the terminator.
  DWORD length = 16;
  if (GetComputerNameW(computer, &length) && computer[0])
    JobInfo_SetStringW(block, kJiHostName, computer);
  else
    JobInfo_SetString(block, kJiHostName, "UnknownHost");
  // 5. the local address for document marking
  if (Is(m, "Sigilane", "On")) {
    std::string address;
    WORD status = 0;
    // The second form is tried only when no IPv4 address was found; when both fail the field keeps
    // what it had.
    if (GetLocalIPv4Address(address, status) || GetLocalAddressHex(address, status)) {
      address.resize(std::min<size_t>(address.size(), 40));
      JobInfo_SetString(block, kJiLocalAddress, address.c_str());
    }
  }
  // 6. pages per sheet
  if (FieldIsType(kJiPagesPerSheet, kJobInfoInt16)) {
    static const struct {
      const char* name;
      WORD count;
    } kNup[] = {{"None", 1}, {"2Up", 2}, {"4Up", 4}, {"6Up", 6}, {"8Up", 8}, {"9Up", 9}, {"16Up", 16}, {"32Up", 32}};
    std::string nup;
    // One page per sheet stands when the setting is missing or its name is not in the table.
    WORD count = 1;
    if (Read(m, "MultipleUp", nup))
      for (const auto& row : kNup)
        if (nup == row.name) count = row.count;
    // A booklet sheet side carries two of the laid-out pages, so the count doubles: "2Up" gives 4,
    // and no multiple-up gives 2.
    if (Is(m, "PageLayout", "Booklet")) count = WORD(count * 2);
    JobInfo_SetField(block, kJiPagesPerSheet, &count, sizeof count);
  }
  // 7.
  JobInfo_SetJobSettings(block);
  // The result tells only about the host address and is left unused here.
  JobInfo_SetJobOwnerStrings(block);
  return true;
}

void JobInfo_SetJobSettings(JobInfoBlock* block) {
  IDeviceModelMgr* m = OwnerOf(block);
  const int set = JobInfo_AccountSet(m);
  JobInfo_SetAccountRecord(block, set);
  JobInfo_SetOwnerNames(block, set);
  // A job type stored earlier is kept; only an empty field takes the setting, or "NormalPrint"
  // when that can't be read.
  if (JobInfo_GetFieldSize(block, kJiJobType) == 0) {
    std::string jobType;
    if (!Read(m, "JobType", jobType)) jobType = "NormalPrint";
    JobInfo_SetString(block, kJiJobType, jobType.c_str());
  }
  std::u16string text;
  ReadW(m, "SecurePrintUserID", text);
  JobInfo_SetStringW(block, kJiSecureUserId, text.c_str());
  // The sample family keeps its PIN as "SecurePassword" where a model has
  // no "SecurePrintPasscode".
  if (!ReadW(m, "SecurePrintPasscode", text) || text.empty()) ReadW(m, "SecurePassword", text);
  JobInfo_SetStringW(block, kJiSecurePasscode, text.c_str());
  // With notification off the address field is not written at all, unlike the fields above, which
  // are emptied when their setting is missing.
  if (Is(m, "MailNotify", "On")) {
    ReadW(m, "EMailAddress", text);
    JobInfo_SetStringW(block, kJiNotifyAddress, text.c_str());
  }
}

void JobInfo_SetOwnerNames(JobInfoBlock* block, int set) {
  IDeviceModelMgr* m = OwnerOf(block);
  std::u16string text;
  ReadW(m, Named("JobOwnerName", set), text);
  JobInfo_SetStringW(block, kJiOwnerName, text.c_str());
  ReadW(m, Named("JobOwnerNamePassword", set), text);
  // Stored whole in its scrambled form, without the limit of 17 units that the account record puts
  // on the same password.
  JobInfo_SetStringW(block, kJiOwnerPassword, StoredW(text).c_str());
}

void JobInfo_SetAccountRecord(JobInfoBlock* block, int set) {
  IDeviceModelMgr* m = OwnerOf(block);
  BYTE record[kJobAccountRecordSize] = {};
  // The record is read, changed and written back as a whole, so entries not set here, such as the
  // popup ones in some cases, keep their content.
  JobInfo_GetAccountRecord(block, record);
  std::u16string text;
  ReadW(m, Named("JobOwnerName", set), text);
  PutText(record, kAcctOwnerName, 33, text);
  ReadW(m, Named("AccountID", set), text);
  PutText(record, kAcctAccountId, 33, text);
  ReadW(m, Named("JobOwnerNamePassword", set), text);
  PutStoredPassword(record, kAcctOwnerPassword, text);
  ReadW(m, Named("BillingID", set), text);
  PutText(record, kAcctBillingId, 33, text);
  ReadW(m, Named("BillingIDPassword", set), text);
  PutStoredPassword(record, kAcctBillingPassword, text);
  DWORD flags = 0;
  // The flags are the first four bytes of the record. Bits are only added, so those already there
  // stay.
  std::memcpy(&flags, record, 4);
  if (Is(m, Named("AccountPopup", set), "On")) flags |= kAcctFlagPopup;
  if (Is(m, Named("SpecifyJobOwnerName", set), "EnterName")) flags |= 0x1;
  std::memcpy(record, &flags, 4);
  std::string specify;
  // AccountSpecify decides which popup entries are filled. Only when it can't be read does the
  // presence of a popup setting decide, the job owner before the billing identifier, and an empty
  // value counts as present. A readable value that names neither fills none.
  const bool specifyRead = Read(m, "AccountSpecify", specify);
  std::u16string probe;
  if (specify == "JobOwner" || (!specifyRead && ReadW(m, "JobOwnerName_Popup", probe))) {
    ReadW(m, "AccountID_Popup", text);
    PutText(record, kAcctPopupAccountId, 33, text);
    ReadW(m, "JobOwnerNamePassword_Popup", text);
    PutStoredPassword(record, kAcctPopupOwnerPassword, text);
    ReadW(m, "JobOwnerName_Popup", text);
    PutText(record, kAcctPopupOwnerName, 33, text);
  } else if (specify == "BillingID" || (!specifyRead && ReadW(m, "BillingID_Popup", probe))) {
    ReadW(m, "BillingID_Popup", text);
    PutText(record, kAcctPopupBillingId, 33, text);
    ReadW(m, "BillingIDPassword_Popup", text);
    PutStoredPassword(record, kAcctPopupBillingPassword, text);
  }
  JobInfo_SetField(block, kJiAccountRecord, record, kJobAccountRecordSize);
}

bool JobInfo_SetJobOwnerStrings(JobInfoBlock* block) {
  JobOwnerHelperBinding binding;
  binding.manager = OwnerOf(block);
  char buffer[kJobOwnerBufferSize] = {};
  // The field takes the owner only when it fits (64 bytes with its NUL).
  if (GetJobOwnerName(binding, buffer, 64)) JobInfo_SetString(block, kJiOwnerString, buffer);
  bool result = false;
  if (LoadJobOwnerHelper(binding)) {
    char address[kJobOwnerBufferSize] = {};
    // The address lookup works in its buffer, which starts out with the owner name; the copy keeps
    // the original apart.
    std::memcpy(address, buffer, sizeof address);
    result = GetJobHostAddress(binding, address, 64);
    if (result) JobInfo_SetString(block, kJiOwnerQjclText, address);
  }
  // Runs whether or not the helper was loaded, so both paths end the same way.
  FreeJobOwnerHelper(binding);
  return result;
}

// Needs a readable account mode and the popup switched on in that mode's set. A user and account
// selection with accounting "None" then refuses it for any job. Fax is stricter: "BillingID" or
// "None" alone is enough to refuse, so with "BillingID" a fax gives false where a normal print
// gives true.
bool CheckAccountPopup(IDeviceModelMgr* manager, const std::string& jobType) {
  std::string mode;
  if (!Read(manager, "AccountMode", mode)) return false;
  std::string popup;
  if (!Read(manager, mode == "Administrator" ? "AccountPopup_Admin" : "AccountPopup_User", popup) || popup != "On")
    return false;
  std::string selection, select;
  // Either may be missing; it is then empty and matches none of the names below, so it refuses
  // nothing.
  Read(manager, "AccountIDSelection", selection);
  Read(manager, "SelectAccountingID", select);
  if (selection == "UserID_AccountID" && select == "None") return false;
  if (jobType == "Fax") return selection != "BillingID" && select != "None";
  return true;
}

}  // namespace Qvpf
