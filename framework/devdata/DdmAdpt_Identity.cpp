/*
 * Answers items that identify the device mode, driver and printer model, plus a few that simply
 * rename other items. Adapters for public DEVMODEW fields first call FieldsUpTo, which hands out a
 * structure only if it reaches the end of the field, and then read or write the field directly.
 * Version, model and stamp items get their answer from a version text, the print spooler or the
 * manager. Several identity items are fixed: their setters report success and change nothing.
 */
#include "devdata/DdmAdpt_Identity.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devmode/PrivateDevmode.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr WORD kDriverVersionItem = 258;
constexpr WORD kStampName = 297;
constexpr WORD kStampColorSource = 1855;
// Counted in UTF-16 units without the terminator. A longer driver name makes the read fail instead
// of being cut.
constexpr size_t kMaxDriverNameLength = 42;

// Bytes of the device mode up to the end of a field.
#define QV_FIELD_END(field) (offsetof(DEVMODEW, field) + sizeof(DEVMODEW::field))

// Device-mode strings sit in fixed arrays that may be filled to the last unit without a
// terminator, so the scan stops at the capacity as well as at a zero.
std::u16string FieldText(const WCHAR* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::u16string(field, n);
}

}  // namespace

// ---- device-mode fields ----

const DEVMODEW* CDdmAdpt_DevmodeField::FieldsUpTo(const DEVMODEW* devmode, DWORD size, size_t end) const {
  // The structure may be shorter than the DEVMODEW known here, so a field may be touched only
  // after its end has been compared with the sizes. `end` is a byte count from the start of the
  // structure.
  const DEVMODEW* dm = DevmodeOrPublic(devmode);
  if (!dm) return nullptr;
  // `size` counts only for the caller's own device mode.
  if (devmode && size != 0 && size < end) return nullptr;
  // The structure's own dmSize has to cover the field too, even when `size` is 0 and the check
  // above is skipped. For dmFields, which ends at byte 76, a dmSize of 72 is refused and 76 is
  // enough.
  if (dm->dmSize < end) return nullptr;
  return dm;
}

DEVMODEW* CDdmAdpt_DevmodeField::FieldsUpTo(DEVMODEW* devmode, DWORD size, size_t end) const {
  // The static_cast selects the const overload, which holds the checks. Without it the call would
  // resolve to this same function and never end.
  return const_cast<DEVMODEW*>(FieldsUpTo(static_cast<const DEVMODEW*>(devmode), size, end));
}

void CDdmAdpt_DeviceName::GetIDs(std::vector<WORD>& ids) { ids.push_back(1); }

HRESULT CDdmAdpt_DeviceName::GetWString(const DEVMODEW* devmode, DWORD size, WORD, std::u16string& text) {
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmDeviceName));
  if (!dm) return E_FAIL;
  text = FieldText(dm->dmDeviceName, CCHDEVICENAME);
  return S_OK;
}

// The name is fixed: the write is accepted and dropped.
HRESULT CDdmAdpt_DeviceName::SetWString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return S_OK; }

HRESULT CDdmAdpt_SpecVersion::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmSpecVersion));
  if (!dm || !value) return E_FAIL;
  *value = dm->dmSpecVersion;
  return S_OK;
}

HRESULT CDdmAdpt_SpecVersion::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }
void CDdmAdpt_SpecVersion::GetIDs(std::vector<WORD>& ids) { ids.push_back(2); }

HRESULT CDdmAdpt_DMDriverVersion::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmDriverVersion));
  if (!dm || !value) return E_FAIL;
  *value = dm->dmDriverVersion;
  return S_OK;
}

HRESULT CDdmAdpt_DMDriverVersion::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }
void CDdmAdpt_DMDriverVersion::GetIDs(std::vector<WORD>& ids) { ids.push_back(3); }

HRESULT CDdmAdpt_DMFields::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmFields));
  if (!dm || !value) return E_FAIL;
  *value = static_cast<LONG>(dm->dmFields);
  return S_OK;
}

HRESULT CDdmAdpt_DMFields::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmFields));
  if (!dm) return E_FAIL;
  // Replaces the whole mask and merges nothing, so a caller that wants to add a flag has to read
  // the item first and write the combined value.
  dm->dmFields = static_cast<DWORD>(value);
  return S_OK;
}

void CDdmAdpt_DMFields::GetIDs(std::vector<WORD>& ids) { ids.push_back(6); }

HRESULT CDdmAdpt_PaperWidthLength::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  // dmPaperWidth lies after dmPaperLength in the structure, so checking its end covers both
  // fields.
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmPaperWidth));
  if (!dm || !value) return E_FAIL;
  // The fields are signed shorts but are read as unsigned, so a size above 32767 survives: 40000
  // is stored as -25536 and reads as 40000 again.
  if (id == 10) *value = static_cast<WORD>(dm->dmPaperWidth);
  else if (id == 9) *value = static_cast<WORD>(dm->dmPaperLength);
  else return E_FAIL;
  return S_OK;
}

HRESULT CDdmAdpt_PaperWidthLength::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmPaperWidth));
  if (!dm) return E_FAIL;
  const short low = static_cast<short>(value & 0xFFFF);
  if (id == 10) dm->dmPaperWidth = low;
  else if (id == 9) dm->dmPaperLength = low;
  else return E_FAIL;
  return S_OK;
}

void CDdmAdpt_PaperWidthLength::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(10);
  ids.push_back(9);
}

HRESULT CDdmAdpt_PrintQuality::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  // dmYResolution is the later of the two fields, so this one check covers dmPrintQuality as well.
  // The quality goes into the upper 16 bits and the resolution is added below it: quality -4 with
  // resolution 600 gives -4 * 65536 + 600 = -261544.
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmYResolution));
  if (!dm || !value || id != 14) return E_FAIL;
  // A negative resolution code borrows from the upper half.
  const DWORD packed = static_cast<DWORD>(static_cast<LONG>(dm->dmPrintQuality)) * 65536u +
                       static_cast<DWORD>(static_cast<LONG>(dm->dmYResolution));
  *value = static_cast<LONG>(packed);
  return S_OK;
}

HRESULT CDdmAdpt_PrintQuality::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmYResolution));
  if (!dm || id != 14) return E_FAIL;
  // The quality is taken from the upper 16 bits with its sign: 0x02580000 stores 600, and
  // 0xFFFC0000 stores -4.
  dm->dmPrintQuality = static_cast<short>(value >> 16);
  return S_OK;
}

void CDdmAdpt_PrintQuality::GetIDs(std::vector<WORD>& ids) { ids.push_back(14); }

void CDdmAdpt_FormName::GetIDs(std::vector<WORD>& ids) { ids.push_back(19); }

HRESULT CDdmAdpt_FormName::GetWString(const DEVMODEW* devmode, DWORD size, WORD, std::u16string& text) {
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmFormName));
  if (!dm) return E_FAIL;
  text = FieldText(dm->dmFormName, CCHFORMNAME);
  return S_OK;
}

HRESULT CDdmAdpt_FormName::SetWString(DEVMODEW* devmode, DWORD size, WORD, const std::u16string& text) {
  DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmFormName));
  // The terminator must fit too.
  if (!dm || text.size() >= CCHFORMNAME) return E_FAIL;
  // Clearing the whole array first supplies the terminator and removes the tail of a longer
  // earlier name. At most CCHFORMNAME - 1 units are copied, so the last one stays zero.
  std::fill(std::begin(dm->dmFormName), std::end(dm->dmFormName), u'\0');
  std::copy(text.begin(), text.end(), dm->dmFormName);
  return S_OK;
}

HRESULT CDdmAdpt_ResolutionPQYR::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  const DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmYResolution));
  if (!dm || !value) return E_FAIL;
  // Sign-extended, unlike the paper sizes: a stored quality of -4 reads as -4, which keeps the
  // negative quality codes recognisable.
  if (id == 20) *value = dm->dmPrintQuality;
  else if (id == 21) *value = dm->dmYResolution;
  else return E_FAIL;
  return S_OK;
}

HRESULT CDdmAdpt_ResolutionPQYR::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  DEVMODEW* dm = FieldsUpTo(devmode, size, QV_FIELD_END(dmYResolution));
  if (!dm) return E_FAIL;
  // Keeps just the low 16 bits, so 0xFFFC and -4 store the same quality.
  const short low = static_cast<short>(value & 0xFFFF);
  if (id == 20) dm->dmPrintQuality = low;
  else if (id == 21) dm->dmYResolution = low;
  else return E_FAIL;
  return S_OK;
}

void CDdmAdpt_ResolutionPQYR::GetIDs(std::vector<WORD>& ids) {
  ids.push_back(20);
  ids.push_back(21);
}

// ---- versions and identity ----

WORD PackDriverVersion(const char* text) {
  // Packs a dotted version into 16 bits: 4 for the first part and 6 each for the second and third.
  // Missing parts stay 0 and text after a third dot is ignored. "3.12.5" becomes 3 * 4096 + 12 *
  // 64 + 5 = 13061, and a null or empty text gives 0.
  DWORD parts[3] = {0, 0, 0};
  const char* p = text ? text : "";
  for (DWORD& part : parts) {
    if (!*p) break;
    const char* dot = std::strchr(p, '.');
    // Cut out before conversion so that each number is parsed without the dot and the parts behind
    // it.
    const std::string piece = dot ? std::string(p, dot) : std::string(p);
    part = StringToUInt(piece);
    if (!dot) break;
    p = dot + 1;
  }
  // The remainders keep a large part from spilling into its neighbour, at the price of wrapping:
  // "1.64.0" packs to the same 4096 as "1.0.0". The highest result, from "15.63.63", is 65535,
  // which just fits a WORD.
  return static_cast<WORD>((parts[0] % 16) * 4096 + (parts[1] % 64) * 64 + parts[2] % 64);
}

HRESULT CDdmAdpt_DriverVersion::GetInt(const DEVMODEW*, DWORD, WORD, LONG* value) {
  // The version comes from the driver's own text, so the device mode plays no part and may be
  // null.
  if (!value) return E_FAIL;
  *value = PackDriverVersion(kDriverVersionText);
  return S_OK;
}

HRESULT CDdmAdpt_DriverVersion::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }
void CDdmAdpt_DriverVersion::GetIDs(std::vector<WORD>& ids) { ids.push_back(kDriverVersionItem); }

HRESULT CDdmAdpt_DMStructVersion::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  LONG version = 0;
  // Taken from item 258 through the manager, so the structure version follows the driver version
  // and isn't worked out a second time.
  if (!value || FAILED(Manager().GetItemInteger(devmode, size, kDriverVersionItem, &version))) return E_FAIL;
  *value = version & 0xFFFF;
  return S_OK;
}

HRESULT CDdmAdpt_DMStructVersion::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }

// All three ids give the same answer, since GetInt doesn't look at the id.
void CDdmAdpt_DMStructVersion::GetIDs(std::vector<WORD>& ids) { ids.insert(ids.end(), {257, 8204, 1793}); }

void CDdmAdpt_ModelName::GetIDs(std::vector<WORD>& ids) { ids.push_back(259); }

HRESULT CDdmAdpt_ModelName::GetWString(const DEVMODEW*, DWORD, WORD, std::u16string& text) {
  HANDLE printer = Manager().GetPrinter();
  if (!printer) return E_FAIL;
  DWORD needed = 0;
  // The first call passes no buffer and is expected to fail; it serves to learn the size. Its
  // result isn't tested, because `needed` starts at 0 and the size check below catches a call that
  // reported nothing.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return E_FAIL;
  // Kept aligned for the structure at its start.
  std::vector<ULONGLONG> buffer((needed + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  // The buffer is counted in 8-byte units, rounded up, so 13 bytes would take two units. It holds
  // the structure followed by the strings it points to.
  if (!GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) return E_FAIL;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  if (!info->pDriverName) return E_FAIL;
  // Copied because pDriverName points into the local buffer, which is gone after the return.
  // `text` is assigned only after the length check, so a failed read leaves the caller's string
  // alone.
  std::u16string name(info->pDriverName);
  if (name.size() > kMaxDriverNameLength) return E_FAIL;
  text = std::move(name);
  return S_OK;
}

HRESULT CDdmAdpt_ModelName::SetWString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return S_OK; }

HRESULT CDdmAdpt_ModelID::GetInt(const DEVMODEW*, DWORD, WORD id, LONG* value) {
  std::string model;
  // The id is tested first, so a wrong id or a null pointer fails before the model's attribute is
  // looked up.
  if (id != 5137 || !value || FAILED(Manager().GetGlobalAttribute("*ModelID:", model))) return E_FAIL;
  *value = static_cast<LONG>(StringToUInt(model));
  return S_OK;
}

HRESULT CDdmAdpt_ModelID::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }
void CDdmAdpt_ModelID::GetIDs(std::vector<WORD>& ids) { ids.push_back(5137); }

// ---- stamp aliases ----

void CDdmAdpt_StampNameList::GetIDs(std::vector<WORD>& ids) { ids.push_back(298); }

// Item 298 is a second name for item 297: reads and writes both go to that item, and nothing is
// kept here.
HRESULT CDdmAdpt_StampNameList::GetWString(const DEVMODEW* devmode, DWORD size, WORD, std::u16string& text) {
  PCWSTR name = nullptr;
  const HRESULT hr = Manager().GetItemTextPointer(devmode, size, kStampName, &name);
  if (FAILED(hr)) return hr;
  // A successful call may still leave the pointer null, and building a string from null is
  // undefined, so this counts as a failure.
  if (!name) return E_FAIL;
  text = name;
  return S_OK;
}

HRESULT CDdmAdpt_StampNameList::SetWString(DEVMODEW* devmode, DWORD size, WORD, const std::u16string& text) {
  // Item 297 is written as narrow text although it is read as wide text, hence the conversion. The
  // length passed on leaves out the terminator.
  const std::string ansi = WideToAnsi(text);
  return Manager().SetItemText(devmode, size, kStampName, ansi.c_str(), static_cast<DWORD>(ansi.size()));
}

HRESULT CDdmAdpt_StampColor::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  // Item 301 is an alias of item 1855, and the manager's result code is returned unchanged in both
  // directions.
  return Manager().GetItemInteger(devmode, size, kStampColorSource, value);
}

HRESULT CDdmAdpt_StampColor::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  return Manager().SetItemInteger(devmode, size, kStampColorSource, value);
}

void CDdmAdpt_StampColor::GetIDs(std::vector<WORD>& ids) { ids.push_back(301); }

}  // namespace Qvpf
