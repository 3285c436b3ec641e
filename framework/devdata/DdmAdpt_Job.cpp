/*
 * Translates numbered device-data items into the text options of a DEVMODE and back. Reads fetch
 * an option with ReadDevmodeOption and convert it; writes convert the value and hand it to
 * WriteDevmodeOption, whose result goes back to the caller. Several items can be views of one
 * option: "Form" and the job types share "JobType", hour and minute share one number, and two
 * address items share "NetworkAddress". The two password classes use the same features under
 * different ids, one exchanging a scrambled text, the other accepting plain text.
 */
#include "devdata/DdmAdpt_Job.h"

#include <iterator>
#include <string>

#include "devdata/DdmAdpt_Support.h"
#include "storage/Scrambler.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr WORD kJobType = 334;
constexpr WORD kIsForm = 336;
constexpr WORD kMailboxNumber = 435;
constexpr WORD kHour = 451;
constexpr WORD kMinute = 452;
constexpr WORD kAddressWithoutColon = 8209;
constexpr WORD kAddressWithColon = 8213;

struct JobTypeRow {
  LONG value;
  const char* keyword;
};

// Value 6 has no row, so writing it is refused. "Form" is missing on purpose of the lookup: it is
// reported through item 336, while item 334 reads 0 for it.
const JobTypeRow kJobTypes[] = {
    {0, "NormalPrint"},   {1, "SecurePrint"}, {2, "SamplePrint"},    {3, "SaveToMailBox"},
    {4, "DelayedPrint"},  {5, "Fax"},         {7, "PrivateMailBox"}, {8, "PublicMailBox"},
};

// Password features, in the order of both classes' ids.
const char* const kPasswordFeatures[] = {
    "MailboxPassword",           "SecurePrintPasscode",     "JobOwnerNamePassword_Admin",
    "JobOwnerNamePassword_User", "JobOwnerNamePassword_Popup", "BillingIDPassword_Admin",
    "BillingIDPassword_User",    "BillingIDPassword_Popup",
};
// Sizes both id tables below. An id too many does not compile, but one too few would silently
// leave a trailing id of 0.
constexpr size_t kPasswordCount = std::size(kPasswordFeatures);

// Position links an id to its feature: 5159 is second here, as 29186 is below, and both mean
// "SecurePrintPasscode". Insert or reorder in all three tables together.
const WORD kStoredFormIds[kPasswordCount] = {1858, 5159, 5160, 5161, 5175, 5181, 5182, 5185};
const WORD kPlainTextIds[kPasswordCount] = {29185, 29186, 29187, 29188, 29189, 29190, 29191, 29192};

// Passwords of more than this many bytes are not sized: their item size
// would not fit the 32-bit byte count.
constexpr DWORD kMaxPasswordLength = 0x10000000;

}  // namespace

// ---- PrintType ----

HRESULT CDdmAdpt_PrintType::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  std::string job;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "JobType", job)) || job.empty()) return E_FAIL;
  // "Form" has no row in the table, so it is recognised separately. A keyword that is neither
  // fails for both items, even though 336 could be answered with 0.
  const bool form = job == "Form";
  const JobTypeRow* row = nullptr;
  for (const JobTypeRow& r : kJobTypes)
    if (job == r.keyword) row = &r;
  if (!form && !row) return E_FAIL;
  if (id == kJobType) *value = form ? 0 : row->value;
  else if (id == kIsForm) *value = form ? 1 : 0;
  else return E_FAIL;
  return S_OK;
}

HRESULT CDdmAdpt_PrintType::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  if (id == kJobType) {
    // A value without a row leaves the option alone. For a known one the write result is passed
    // on, so a keyword the description refuses, such as "Fax" on a device without it, reaches the
    // caller as a failure.
    for (const JobTypeRow& r : kJobTypes)
      if (value == r.value) return WriteDevmodeOption(Manager(), devmode, size, "JobType", r.keyword);
    return E_FAIL;
  }
  if (id == kIsForm) {
    // Writing 0 does not leave "Form"; the option stays until item 334 selects another type.
    // Values other than 0 and 1 drop through to the failure below.
    if (value == 0) return S_OK;
    if (value == 1) return WriteDevmodeOption(Manager(), devmode, size, "JobType", "Form");
  }
  return E_FAIL;
}

void CDdmAdpt_PrintType::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(kJobType);
  ids.push_back(kIsForm);
}

bool CDdmAdpt_PrintType::GetValueList(WORD id, std::vector<LONG>& values) {
  if (id == kJobType) {
    // The private and public mailbox types, 7 and 8, can be read and written but are not offered
    // here. Fax is added only if the description has that option.
    values.insert(values.end(), {0, 1, 2, 3, 4});
    if (HasOption("JobType", "Fax")) values.push_back(5);
  } else if (id == kIsForm) {
    values.insert(values.end(), {0, 1});
  }
  return true;
}

// ---- passwords ----

const char* CDdmAdpt_PasswordBase::FeatureOf(WORD id) const {
  // Relies on ids_ pointing to kPasswordCount entries. The result is an empty string rather than
  // null when nothing matches, so callers test its first character.
  for (size_t i = 0; i < kPasswordCount; ++i)
    if (ids_[i] == id) return kPasswordFeatures[i];
  return "";
}

// Reports success in all cases; a size of 0 bytes is the sign that the id is no password item, or
// that its "*MaxLength:" is absent, unreadable or too large.
bool CDdmAdpt_PasswordBase::GetItemInfo(WORD id, std::string& feature, LONG& kind, DWORD& bytes) {
  feature.clear();
  kind = kText;
  bytes = 0;
  std::vector<std::string> values;
  DWORD maxLength = 0;
  const char* name = FeatureOf(id);
  // The order of the tests matters: front() may be used only once the list is known to have an
  // entry.
  if (*name && SUCCEEDED(Manager().GetFeatureAttribute(name, "*MaxLength:", values)) && !values.empty() &&
      ParseUInt(values.front().c_str(), maxLength) && maxLength <= kMaxPasswordLength)
    bytes = TextBytes(maxLength);
  return true;
}

// The size is returned in UTF-16 units, hence the halving. For a maximum of 12 bytes the stored
// form takes (14 / 3 * 4 + 1) * 2 = 34 bytes, which is 17 units.
DWORD CDdmAdpt_PasswordBase::GetDataType(WORD id, DWORD* type) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  GetItemInfo(id, feature, kind, bytes);
  if (type) *type = kTypeText;
  return bytes / 2;
}

// The base class keeps only the pointer, so the id table has to outlive the adapter; a
// namespace-level constant does.
CDdmAdpt_Password::CDdmAdpt_Password(IDeviceModelMgr& manager) : CDdmAdpt_PasswordBase(manager, kStoredFormIds) {}

void CDdmAdpt_Password::GetIDs(std::vector<WORD>& ids) {
  ids.insert(ids.end(), std::begin(kStoredFormIds), std::end(kStoredFormIds));
}

// The Base64 text of the scrambled bytes and a terminator, in UTF-16.
DWORD CDdmAdpt_Password::TextBytes(DWORD maxLength) const { return ((maxLength + 2) / 3 * 4 + 1) * 2; }

// The option yields the password itself; scrambling happens only on the way out, with the key that
// belongs to the manager's printer.
HRESULT CDdmAdpt_Password::GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) {
  const char* feature = FeatureOf(id);
  if (!*feature) return E_FAIL;
  std::string password;
  const HRESULT hr = ReadDevmodeOption(Manager(), devmode, size, feature, password);
  if (FAILED(hr)) return hr;
  text = Utf8ToWide(ScramblePassword(password, GetPrinterScrambleKey(Manager().GetPrinter())));
  return S_OK;
}

HRESULT CDdmAdpt_Password::SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) {
  const char* feature = FeatureOf(id);
  if (!*feature) return E_FAIL;
  const std::string stored = WideToUtf8(text);
  // Must use the same key as GetWString, or a text read from this item could not be written back.
  // An empty text passes the check below and clears the password.
  const std::string password = UnscramblePassword(stored, GetPrinterScrambleKey(Manager().GetPrinter()));
  // A stored form that does not turn back must not wipe the password.
  if (password.empty() && !stored.empty()) return E_INVALIDARG;
  return WriteDevmodeOption(Manager(), devmode, size, feature, password.c_str());
}

CDdmAdpt_PasswordWithEncrypting::CDdmAdpt_PasswordWithEncrypting(IDeviceModelMgr& manager)
    : CDdmAdpt_PasswordBase(manager, kPlainTextIds) {}

void CDdmAdpt_PasswordWithEncrypting::GetIDs(std::vector<WORD>& ids) {
  ids.insert(ids.end(), std::begin(kPlainTextIds), std::end(kPlainTextIds));
}

// UTF-16 needs at most one unit for each UTF-8 byte, so 12 bytes fit in 13 units with the
// terminator, or 26 bytes.
DWORD CDdmAdpt_PasswordWithEncrypting::TextBytes(DWORD maxLength) const { return (maxLength + 1) * 2; }

// Succeeds with an empty text whatever the id, so a caller copying all items is not stopped by
// this one.
HRESULT CDdmAdpt_PasswordWithEncrypting::GetWString(const DEVMODEW*, DWORD, WORD, std::u16string& text) {
  text.clear();
  return S_OK;
}

HRESULT CDdmAdpt_PasswordWithEncrypting::SetWString(DEVMODEW* devmode, DWORD size, WORD id,
                                                    const std::u16string& text) {
  // Reading gives an empty text, so a caller that writes back what it read must not erase the
  // password this way.
  if (text.empty()) return S_OK;
  const char* feature = FeatureOf(id);
  if (!*feature) return E_FAIL;
  return WriteDevmodeOption(Manager(), devmode, size, feature, WideToUtf8(text).c_str());
}

// ---- KnowledgeBoxNo ----

void CDdmAdpt_KnowledgeBoxNo::GetIDs(std::vector<WORD>& ids) { ids.push_back(kMailboxNumber); }

HRESULT CDdmAdpt_KnowledgeBoxNo::GetWString(const DEVMODEW* devmode, DWORD size, WORD, std::u16string& text) {
  std::string number;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "MailboxNumber", number))) return E_FAIL;
  text = Utf8ToWide(number);
  return S_OK;
}

HRESULT CDdmAdpt_KnowledgeBoxNo::SetWString(DEVMODEW* devmode, DWORD size, WORD, const std::u16string& text) {
  return WriteDevmodeOption(Manager(), devmode, size, "MailboxNumber", WideToUtf8(text).c_str());
}

// ---- DelayedPrintTime ----

HRESULT CDdmAdpt_DelayedPrintTime::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  if (!value) return E_FAIL;
  std::string text;
  const HRESULT hr = ReadDevmodeOption(Manager(), devmode, size, "DelayedPrintTime", text);
  if (FAILED(hr)) return hr;
  // The hour is in bits 8 to 15 and the minute in bits 0 to 7: 261 is 0x105, so hour 1 and minute
  // 5.
  const DWORD time = StringToUInt(text);
  if (id == kHour) *value = static_cast<LONG>((time >> 8) & 0xFF);
  else if (id == kMinute) *value = static_cast<LONG>(time & 0xFF);
  return S_OK;
}

HRESULT CDdmAdpt_DelayedPrintTime::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  std::string text;
  // Both halves live in one number, so the old one is needed before either half can be replaced.
  // If it cannot be read, nothing is written.
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "DelayedPrintTime", text))) return E_FAIL;
  DWORD time = StringToUInt(text);
  // Cut to eight bits so that a large value cannot spill into the other half: 0x1FF becomes 0xFF.
  const DWORD part = static_cast<DWORD>(value) & 0xFF;
  // Each branch keeps the other half and drops bits above 15. Setting minute 45 in 261 gives 256 +
  // 45 = 301.
  if (id == kHour) time = part << 8 | (time & 0xFF);
  else if (id == kMinute) time = (time & 0xFF00) | part;
  return WriteDevmodeOption(Manager(), devmode, size, "DelayedPrintTime",
                            IntToString(static_cast<LONG>(time)).c_str());
}

void CDdmAdpt_DelayedPrintTime::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(kHour);
  ids.push_back(kMinute);
}

// ---- NetworkAddress ----

void CDdmAdpt_NetworkAddress::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(kAddressWithoutColon);
  ids.push_back(kAddressWithColon);
}

HRESULT CDdmAdpt_NetworkAddress::GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) {
  std::string address;
  const HRESULT hr = ReadDevmodeOption(Manager(), devmode, size, "NetworkAddress", address);
  if (FAILED(hr)) return hr;
  // A ':' marks an IPv6 address.
  const bool colon = address.find(':') != std::string::npos;
  // The view that does not fit the stored address succeeds with an empty text. With "fe80::1",
  // item 8213 shows the address and 8209 shows nothing.
  if ((id == kAddressWithColon && !colon) || (id == kAddressWithoutColon && colon)) address.clear();
  text = Utf8ToWide(address);
  return S_OK;
}

// The id is not looked at: either item stores either kind of address, and the ':' decides on
// reading where it appears.
HRESULT CDdmAdpt_NetworkAddress::SetWString(DEVMODEW* devmode, DWORD size, WORD, const std::u16string& text) {
  // One of the two views reads as empty when an address is set, so writing both back must not wipe
  // it.
  if (text.empty()) return S_OK;
  return WriteDevmodeOption(Manager(), devmode, size, "NetworkAddress", WideToUtf8(text).c_str());
}

}  // namespace Qvpf
