/*
 * Makes, checks, converts and merges the driver's private device-mode record. A stored default,
 * taken from printer data or else from the default file, is kept in cachedDefault_, and GetSize
 * asks it before the layout in store_. Default builds a new record, lets the model manager fill in
 * the options, caches the result and writes it to both places. Merge runs Convert first, stamps
 * the current header over the result and, for a host-based core, settles the paper fields with the
 * help of the lite access. Description, store, emulation and lite access are made on first use.
 */
#include "devmode/DevmodeHandler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "description/DxdLoader.h"
#include "devmode/DMLiteAccess.h"
#include "log/Log.h"
#include "model/CoreKind.h"
#include "model/IDeviceModelMgr.h"
#include "util/PrinterUtil.h"
#include "util/QvFile.h"

namespace Qvpf {

namespace {

// The two names differ in the case of one letter. Printer data is kept in the registry, where
// value names compare without regard to case, so reading and writing reach the same value.
constexpr const WCHAR* kDefaultValueRead = u"Default OEM DevMode";
constexpr const WCHAR* kDefaultValueWrite = u"Default OEM Devmode";
// The smallest dmSize that covers the orientation and paper fields: dmPaperWidth, the last of
// them, takes bytes 82 and 83 of a DEVMODEW.
constexpr DWORD kMinPaperFieldsSize = 84;

QvpfDevmodeHeader* Header(void* record) { return static_cast<QvpfDevmodeHeader*>(record); }
const QvpfDevmodeHeader* Header(const void* record) { return static_cast<const QvpfDevmodeHeader*>(record); }

// Opens the printer by name with full access; null when refused.
HANDLE OpenWithFullAccess(HANDLE printer) {
  std::u16string name = GetPrinterName(printer);
  if (name.empty()) return nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE full = nullptr;
  if (!OpenPrinterW(name.data(), &full, &defaults)) return nullptr;
  // The handle now belongs to the caller, which must close it with ClosePrinter.
  return full;
}

// CQvFile with the handle its file times need.
class CDefaultRecordFile : public CQvFile {
 public:
  HANDLE Handle() const { return file_; }
};

// Copies `length` bytes from `in` at `from` to `out` at 24, when both records
// hold them; otherwise `out` keeps its values.
void CopyValues(const BYTE* in, DWORD inSize, DWORD from, int64_t length, BYTE* out, DWORD outSize) {
  if (length <= 0) return;
  // The sums are made in 64 bits, so a large length cannot wrap round and pass. The copy is all or
  // nothing: 48 bytes from 12 fit an input of 60, but need an output of 24 + 48 = 72, and with a
  // smaller one nothing is copied.
  if (int64_t{from} + length > inSize || 24 + length > outSize) return;
  std::memmove(out + 24, in + from, static_cast<size_t>(length));
}

}  // namespace

// A handler is made for every device-mode call, and most never map a field
// through the emulation nor write a default: the emulation file is read and
// the default's buffer made when first needed. The driver's files do not
// change under a handler (an upgrade installs them anew): its list is read
// once, for the model's ".cfg" and the default record's ".dxdm".
CDevmodeHandler::CDevmodeHandler(HANDLE printer, DWORD moduleKind) : printer_(printer), moduleKind_(moduleKind) {
  if (printer) {
    CDriverInfo3 info(printer);
    const DRIVER_INFO_3W* i = info.GetInfo();
    // pDependentFiles is a run of zero-terminated names closed by an empty one, hence the step of
    // the length plus one. The first name with each extension wins. Without a printer or driver
    // info both paths stay empty.
    for (const WCHAR* p = i ? i->pDependentFiles : nullptr; p && *p;) {
      const std::u16string_view entry(p);
      if (cfgPath_.empty() && HasExtension(entry, u".cfg")) cfgPath_ = entry;
      if (defaultFile_.empty() && HasExtension(entry, u".dxdm")) defaultFile_ = entry;
      p += entry.size() + 1;
    }
  }
  if (!cfgPath_.empty()) SetLogSettingsFile(cfgPath_);
}

CDevmodeHandler::~CDevmodeHandler() {
  // DmeClose takes the address of the handle. The unique_ptr frees just the cell that holds the
  // handle, so the emulation has to be closed before the reset.
  if (emulation_) DmeClose(emulation_.get());
  emulation_.reset();
  lite_.reset();
}

DmeHandle* CDevmodeHandler::GetEmulation() const {
  // The cell is made even when there is no ".cfg" or the open gives null, so a null handle inside
  // it means "already tried" and the file is not opened again.
  if (!emulation_) emulation_ = std::make_unique<DmeHandle*>(cfgPath_.empty() ? nullptr : DmeOpen(cfgPath_.c_str()));
  return *emulation_;
}

CDeviceDescription_PlugIn* CDevmodeHandler::GetDescription() {
  if (!description_ && printer_) {
    try {
      // The description is borrowed from the singleton and is not freed here. A failed load
      // becomes null instead of an exception, and as null is not remembered as a failure, the next
      // call tries again.
      description_ = CDXDSingleton::GetInstance()->GetDescription(printer_);
    } catch (const std::exception&) {
      description_ = nullptr;
    }
  }
  return description_;
}

void CDevmodeHandler::EnsureStore() {
  if (storeReady_) return;
  // Set before the attempt, so the store is initialised at most once. If there is no description
  // at that moment, the store stays empty for the life of the handler.
  storeReady_ = true;
  if (CDeviceDescription_PlugIn* d = GetDescription()) store_.Init(d, printer_, "OEMDM_MUST", "", "", false);
}

// The pointer leads into the cache buffer and holds until a later read or Default replaces that
// buffer, so a caller should not keep it across such calls.
const QvpfDevmodeHeader* CDevmodeHandler::GetCachedDefault() const {
  return cached_ ? Header(cachedDefault_.get()) : nullptr;
}

// ---- stored defaults ----

bool CDevmodeHandler::IsAcceptableStoredDefault(const BYTE* bytes, DWORD count) {
  if (!bytes || count <= kPrivateHeaderSize || count > kMaxPrivateDevmodeSize) return false;
  const QvpfDevmodeHeader* h = Header(bytes);
  // The size in the header must be exactly the number of bytes found. The version needs to be of
  // the same release, which is looser than the exact match IsValidForDriver asks for.
  if (h->dwSignature != kQvpfSignature || h->dwSize != count || !IsSameRelease(h->dwVersion, GetDriverVersionWord()))
    return false;
  // A default made for another layout (the description gained or lost a
  // device-mode feature within the release) would hand out records of the
  // wrong size; only a layout that cannot be read leaves the record's word.
  const DWORD layout = LayoutRecordSize();
  return layout == 0 || h->dwSize == layout;
}

// Answers 0 when there is no layout to go by. It must not use GetSize: GetSize looks for a stored
// default, whose check comes back here, and the two would call each other without end.
DWORD CDevmodeHandler::LayoutRecordSize() {
  EnsureStore();
  if (!store_.GetDescription()) return 0;
  const LONG area = store_.GetSize();
  return PrivateDevmodeSize(area > 0 ? static_cast<DWORD>(area) : 0);
}

bool CDevmodeHandler::ReadPrinterDataDefault() {
  if (!printer_) return false;
  DWORD type = 0, needed = 0;
  // Sized first: a printer without one (the usual case until a default is
  // made) costs no buffer of the largest record.
  const DWORD probe = GetPrinterDataExW(printer_, u"PrinterDriverData", kDefaultValueRead, &type, nullptr, 0, &needed);
  // Asked without a buffer, the call gives the needed size along with success or ERROR_MORE_DATA,
  // so both are let through. The limits keep the allocation below between a bare header and the
  // largest record.
  if ((probe != ERROR_SUCCESS && probe != ERROR_MORE_DATA) || type != REG_BINARY || needed <= kPrivateHeaderSize ||
      needed > kMaxPrivateDevmodeSize)
    return false;
  // A buffer of the size asked, not of the largest record: every device-mode
  // call makes a handler, and each cleared 64 KiB for a record of a few.
  DWORD capacity = needed;
  // Only the bytes read are used (the record's own size must be theirs).
  std::unique_ptr<BYTE[]> buffer = std::make_unique_for_overwrite<BYTE[]>(capacity);
  DWORD read = GetPrinterDataExW(printer_, u"PrinterDriverData", kDefaultValueRead, &type, buffer.get(), capacity,
                                 &needed);
  if (read == ERROR_MORE_DATA) {
    // Grown since it was sized: read as much as a record may be.
    capacity = kMaxPrivateDevmodeSize;
    buffer.reset(new BYTE[capacity]());
    read = GetPrinterDataExW(printer_, u"PrinterDriverData", kDefaultValueRead, &type, buffer.get(), capacity, &needed);
  }
  // By now needed is the number of bytes stored, and the rest of the buffer may be uninitialised,
  // so that count is what gets checked. A rejected record returns before the cache is touched, and
  // a default cached earlier stays.
  if (read != ERROR_SUCCESS || type != REG_BINARY || !IsAcceptableStoredDefault(buffer.get(), needed)) return false;
  cachedDefault_ = std::move(buffer);
  cachedCapacity_ = capacity;
  cached_ = true;
  return true;
}

bool CDevmodeHandler::ReadDefaultFile() {
  if (!printer_) return false;
  const std::u16string& path = defaultFile_;
  if (path.empty()) return false;
  CQvFile file;
  if (!file.Open(path.c_str(), 0)) return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[kMaxPrivateDevmodeSize]());
  const DWORD read = file.Read(buffer.get(), kMaxPrivateDevmodeSize);
  // A file longer than what was read holds more than one record.
  const bool whole = file.GetSize() == read;
  file.Close();
  if (!whole || !IsAcceptableStoredDefault(buffer.get(), read)) return false;
  cachedDefault_ = std::move(buffer);
  cachedCapacity_ = kMaxPrivateDevmodeSize;
  cached_ = true;
  return true;
}

bool CDevmodeHandler::WritePrinterDataDefault(const void* record) {
  if (!record || !printer_) return false;
  HANDLE full = OpenWithFullAccess(printer_);
  if (!full) return false;
  // The record's own dwSize decides how many bytes are stored, so the header must be filled in
  // before the call.
  const DWORD size = Header(record)->dwSize;
  const DWORD rc = SetPrinterDataExW(full, u"PrinterDriverData", kDefaultValueWrite, REG_BINARY,
                                     static_cast<LPBYTE>(const_cast<void*>(record)), size);
  ClosePrinter(full);
  return rc == ERROR_SUCCESS;
}

bool CDevmodeHandler::WriteDefaultFile(const void* record) {
  if (!record || !printer_) return false;
  const std::u16string& path = defaultFile_;
  if (path.empty()) return false;
  WIN32_FIND_DATAW found{};
  // The old write time is read before Open, because writing changes it, and put back after the
  // write while the handle is still open. A file that did not exist keeps its new time.
  const bool existed = FileExists(path.c_str(), &found);
  CDefaultRecordFile file;
  if (!file.Open(path.c_str(), 1)) return false;
  const DWORD size = Header(record)->dwSize;
  const bool written = file.Write(record, size) == size;
  if (existed) SetFileTime(file.Handle(), nullptr, nullptr, &found.ftLastWriteTime);
  file.Close();
  return written;
}

// The first source that has an acceptable record wins, and printer data comes before the file. A
// failure is not remembered, so while there is no default each call looks in both places again.
const QvpfDevmodeHeader* CDevmodeHandler::FindStoredDefault() {
  if (cached_ || ReadPrinterDataDefault() || ReadDefaultFile()) return GetCachedDefault();
  return nullptr;
}

// Reads again even when a default is cached. A record found just in the file is also copied to
// printer data, and the result then tells whether that copy succeeded; the cache holds the record
// either way.
bool CDevmodeHandler::RefreshStoredDefault() {
  if (ReadPrinterDataDefault()) return true;
  if (!ReadDefaultFile()) return false;
  return WritePrinterDataDefault(cachedDefault_.get());
}

// ---- size and validity ----

DWORD CDevmodeHandler::GetSize() {
  if (const QvpfDevmodeHeader* stored = FindStoredDefault()) return stored->dwSize;
  const DWORD layout = LayoutRecordSize();
  // With neither a stored default nor a layout, the size is that of a record without value bytes,
  // so the answer is not 0.
  return layout ? layout : PrivateDevmodeSize(0);
}

bool CDevmodeHandler::IsValidForDriver(const void* record) {
  if (!record) return false;
  const QvpfDevmodeHeader* h = Header(record);
  return h->dwSignature == kQvpfSignature && h->dwVersion == GetDriverVersionWord() && h->dwSize == GetSize();
}

bool CDevmodeHandler::IsLetterLocale() {
  WCHAR text[2] = {};
  // LOCALE_IPAPERSIZE gives "1" for US Letter. Two characters hold one digit and its terminator; a
  // longer answer does not fit, the call returns 0 and the locale counts as not Letter.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IPAPERSIZE, text, 2) == 0) return false;
  return text[0] == u'1' && text[1] == 0;
}

bool CDevmodeHandler::ShouldRebuildDefault(const void* record) {
  // A rebuild makes sense when the paper habit recorded in the default differs from the user's
  // locale and this user may write the replacement. The printer is opened and closed again just to
  // find out the latter; without that right the stored default stays in use.
  if ((Header(record)->bLetterLocale != 0) == IsLetterLocale()) return false;
  HANDLE full = OpenWithFullAccess(printer_);
  if (!full) return false;
  ClosePrinter(full);
  return true;
}

// ---- default ----

HRESULT CDevmodeHandler::CopyStoredDefault(OEMDMPARAM* params, bool checkLocale) {
  if (!params || !params->pOEMDMOut) return E_FAIL;
  const QvpfDevmodeHeader* stored = FindStoredDefault();
  if (!stored) return E_FAIL;
  if (checkLocale && stored->bFirstUse == 1 && ShouldRebuildDefault(stored)) return E_FAIL;
  // E_OUTOFMEMORY tells that a usable default exists but the buffer is too short for it, while
  // E_FAIL above means there is none to copy or that it should be rebuilt.
  if (params->cbBufSize < stored->dwSize) return E_OUTOFMEMORY;
  std::memcpy(params->pOEMDMOut, stored, stored->dwSize);
  return S_OK;
}

HRESULT CDevmodeHandler::Default(OEMDMPARAM* params, IDeviceModelMgr* manager) {
  if (!params || !params->pOEMDMOut) return E_FAIL;
  const DWORD size = GetSize();
  if (params->cbBufSize < size) return E_OUTOFMEMORY;
  // Written before the public input is checked, so a failure below still leaves a fresh header in
  // the output buffer.
  WriteFreshHeader(params->pOEMDMOut, GetSize(), IsLetterLocale());
  const DEVMODEW* in = params->pPublicDMIn;
  if (!in) return E_FAIL;
  const DWORD publicSize = DWORD{in->dmSize} + in->dmDriverExtra;
  // dmSize must reach dmFields, which puts dmSize and dmDriverExtra themselves inside the
  // structure. dmDriverExtra is 16 bits wide: 65000 bytes of extra data and a record of 600 would
  // make 65600, more than 65535, and is refused.
  if (in->dmSize < offsetof(DEVMODEW, dmFields) || DWORD{in->dmDriverExtra} + size > 0xFFFF) return E_FAIL;
  std::vector<BYTE> full;
  try {
    full.resize(publicSize + size);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  std::memcpy(full.data(), in, publicSize);
  // The manager works on one complete device mode, so the new record goes behind the public part
  // and the extra data already there. dmDriverExtra then grows by its size, which makes the record
  // part of the block.
  std::memcpy(full.data() + publicSize, params->pOEMDMOut, size);
  auto* copy = reinterpret_cast<DEVMODEW*>(full.data());
  copy->dmDriverExtra = static_cast<WORD>(copy->dmDriverExtra + size);
  if (FAILED(ApplyDescriptionDefaults(copy, manager))) return E_FAIL;
  std::memcpy(params->pOEMDMOut, full.data() + publicSize, size);
  // The cached buffer may be just as large as the record read from printer data, so its capacity
  // is checked and a buffer of the full size taken when it is too small.
  if (!cachedDefault_ || cachedCapacity_ < size) {
    cachedDefault_.reset(new BYTE[kMaxPrivateDevmodeSize]());
    cachedCapacity_ = kMaxPrivateDevmodeSize;
  }
  std::memcpy(cachedDefault_.get(), params->pOEMDMOut, size);
  cached_ = true;
  // Neither result is checked: the output and the cache are already complete, and a user without
  // write access to the printer still gets the default.
  WritePrinterDataDefault(cachedDefault_.get());
  WriteDefaultFile(cachedDefault_.get());
  return S_OK;
}

// Sets the default option of the manager's features in the device mode. It fails without a
// manager, a device mode or a feature list; a single feature that has no default or is refused
// does not stop the others.
HRESULT CDevmodeHandler::ApplyDescriptionDefaults(DEVMODEW* devmode, IDeviceModelMgr* manager) {
  if (!manager || !devmode) return E_FAIL;
  EnsureStore();
  PCSTR* names = nullptr;
  DWORD count = 0;
  if (FAILED(manager->GetFeatureList(&names, &count))) return E_FAIL;
  CDeviceDescription_PlugIn* description = GetDescription();
  const DWORD size = DWORD{devmode->dmSize} + devmode->dmDriverExtra;
  for (DWORD i = 0; names && i < count; ++i) {
    const char* feature = names[i];
    if (!feature) continue;
    DWORD type = 0, length = 0;
    PBYTE value = nullptr;
    if (SUCCEEDED(manager->GetFeatureAttribute(feature, "*DataType:", &type, &value, &length)) && value &&
        description) {
      // A byte array keeps the value the record already has.
      const std::string text(reinterpret_cast<const char*>(value),
                             strnlen(reinterpret_cast<const char*>(value), length));
      // A type with a count, such as BYTE(8), gives more than one part and is skipped, while a
      // plain BYTE gives one and goes on to its default. strnlen bounds the text above, as the
      // attribute may come without a terminator.
      std::vector<std::string> parts;
      if (description->SplitList(text.c_str(), parts) && parts.size() > 1 && parts[0] == "BYTE") continue;
    }
    type = 0;
    length = 0;
    value = nullptr;
    if (FAILED(manager->GetFeatureAttribute(feature, "DefaultOption", &type, &value, &length)) || type != 5 || !value ||
        length == 0)
      continue;
    const std::string option(reinterpret_cast<const char*>(value),
                             strnlen(reinterpret_cast<const char*>(value), length));
    const PRINT_FEATURE_OPTION pair{feature, option.c_str()};
    DWORD written = 0, result = 0;
    manager->SetOptionsInDevmode(devmode, size, FALSE, &pair, 1, &written, &result);
  }
  return S_OK;
}

// ---- conversion ----

HRESULT CDevmodeHandler::Convert(OEMDMPARAM* params) {
  if (!params || !params->pOEMDMOut || params->cbBufSize < kPrivateHeaderSize) return E_FAIL;
  auto* out = static_cast<BYTE*>(params->pOEMDMOut);
  const auto* in = static_cast<const BYTE*>(params->pOEMDMIn);
  QvpfDevmodeHeader* oh = Header(out);
  // Never past the output buffer, whatever its header claims.
  const DWORD outSize = std::min(oh->dwSize, params->cbBufSize);
  const QvpfDevmodeHeader* ih = in ? Header(in) : nullptr;
  if (ih && ih->dwSize >= 12 && ih->dwSignature == oh->dwSignature) {
    const DWORD inSize = ih->dwSize;
    const bool hasCopy = inSize >= 24 && ih->dwSignatureCopy == ih->dwSignature;
    // A record without the second copy of the header words counts as 0x50000000, which keeps it
    // out of the branch that takes over just the two flags.
    const DWORD version = hasCopy ? ih->dwVersionCopy : 0x50000000;
    if (version < 0x10000000) {
      if (inSize >= 26 && outSize >= 26) {
        oh->bFirstUse = ih->bFirstUse;
        oh->bLetterLocale = ih->bLetterLocale;
      }
    } else if (ih->dwVersion == oh->dwVersion && inSize == oh->dwSize) {
      if (hasCopy) {
        // A dwSizeCopy of 36 moves 12 bytes from 24 to 24. One below 24 gives a negative length
        // and one beyond either record is too long; CopyValues then copies nothing.
        CopyValues(in, inSize, 24, int64_t{ih->dwSizeCopy} - 24, out, outSize);
      } else {
        // The older form: the values end before the last 0xA5 of out.
        int64_t length = int64_t{oh->dwSize} - 24;
        // Searches backwards from the last byte of the output and leaves out byte 0. With 0xA5
        // last found at byte 35 the length is 35 - 24 = 11, taken from bytes 12 to 22 of the
        // input. Without a hit the length stays the output's dwSize less 24.
        for (DWORD i = outSize; i-- > 1;) {
          if (out[i] == 0xA5) {
            length = int64_t{i} - 24;
            break;
          }
        }
        CopyValues(in, inSize, 12, length, out, outSize);
      }
    } else if (ih->dwVersion < 0x60000000) {
      // Here the values start at 12 and move up to 24, so the output must be at least 12 bytes
      // longer than the input, or CopyValues leaves it unchanged.
      CopyValues(in, inSize, 12, int64_t{inSize} - 12, out, outSize);
    } else {
      CopyValues(in, inSize, 24, int64_t{inSize} - 24, out, outSize);
    }
  } else {
    WriteFreshHeader(out, GetSize(), IsLetterLocale());
  }
  DEVMODEW* pub = params->pPublicDMOut;
  // A negative dmPrintQuality is one of the DMRES_ grades and not a number of dots. With a real
  // dmYResolution, say -4 and 600, it becomes 600. dmFormName lies behind both fields, so a dmSize
  // that reaches it covers them.
  if (pub && pub->dmSize >= offsetof(DEVMODEW, dmFormName) && pub->dmPrintQuality < 0 && pub->dmYResolution > 0)
    pub->dmPrintQuality = pub->dmYResolution;
  return S_OK;
}

// ---- merge ----

HRESULT CDevmodeHandler::Merge(OEMDMPARAM* params) {
  if (!params || FAILED(Convert(params))) return E_FAIL;
  // The size written must fit the buffer the record lies in.
  if (params->cbBufSize < GetSize()) return E_FAIL;
  QvpfDevmodeHeader* out = Header(params->pOEMDMOut);
  out->dwSize = out->dwSizeCopy = GetSize();
  out->dwSignature = out->dwSignatureCopy = kQvpfSignature;
  out->dwVersion = out->dwVersionCopy = GetDriverVersionWord();
  if (GetCoreKind() != kCoreKindHostBased) return S_OK;
  ApplyChangePaperInfo(params);
  // Just the DM_NUP bit is cleared; dmNup itself keeps its value but no longer counts as set.
  if (params->pPublicDMOut) params->pPublicDMOut->dmFields &= ~static_cast<DWORD>(DM_NUP);
  return S_OK;
}

// The access is made and initialised once and then pointed at the buffers of the current call. It
// keeps these bare pointers, so it must be bound again before it is used for another call. The
// helper is taken when the access is made.
CDMLiteAccess* CDevmodeHandler::BindLiteAccess(DEVMODEW* publicDevmode, void* record, IPrintCoreHelper* helper) {
  if (!lite_) {
    lite_ = std::make_unique<CDMLiteAccess>(printer_, GetDescription(), publicDevmode, record, helper);
    lite_->Init();
  } else {
    lite_->SetPublicDevmode(publicDevmode);
    lite_->SetPrivateRecord(record);
  }
  return lite_.get();
}

bool CDevmodeHandler::GetFormSize(LONG paper, LONG& smaller, LONG& larger) {
  if (paper <= 0 || !printer_) return false;
  DWORD needed = 0, count = 0;
  // The first call is there to learn the size in bytes, so its result is not looked at; needed
  // stays 0 when there is nothing to list.
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count) || count < static_cast<DWORD>(paper))
    return false;
  // The paper number serves as a 1-based position in the list of forms, which the check against
  // count above keeps inside the buffer.
  const auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data()) + (paper - 1);
  // Forms are measured in thousandths of a millimetre and the device mode in tenths, so A4 with
  // 210000 by 297000 becomes 2100 by 2970. The shorter side is returned first, whichever way the
  // form is stored.
  const LONG w = form->Size.cx / 100, h = form->Size.cy / 100;
  smaller = std::min(w, h);
  larger = std::max(w, h);
  return true;
}

void CDevmodeHandler::ApplyChangePaperInfo(OEMDMPARAM* params) {
  DEVMODEW* in = params->pPublicDMIn;
  DEVMODEW* out = params->pPublicDMOut;
  if (!printer_ || !in || !out || !params->pOEMDMIn || in->dmSize < kMinPaperFieldsSize ||
      out->dmSize < kMinPaperFieldsSize)
    return;
  // Bound to the input side, so the handling option is the one the caller asked for and not the
  // one in the merged output.
  CDMLiteAccess* lite = BindLiteAccess(in, params->pOEMDMIn, nullptr);
  std::string handling;
  if (SUCCEEDED(lite->GetValue("ChangePaperInfoHandling", handling)) && handling == "On" &&
      (in->dmFields & DM_PAPERSIZE) && in->dmPaperSize != 0) {
    out->dmPaperSize = in->dmPaperSize;
    out->dmFields |= DM_PAPERSIZE;
    LONG w = 0, l = 0;
    if (in->dmPaperSize == DMPAPER_USER) {
      if (in->dmPaperWidth != 0 && in->dmPaperLength != 0) {
        out->dmPaperWidth = in->dmPaperWidth;
        out->dmPaperLength = in->dmPaperLength;
        out->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
      }
    } else if (GetFormSize(in->dmPaperSize, w, l)) {
      // When the form is not found, the output still takes the paper number, but its width, length
      // and their bits stay as they were.
      out->dmPaperWidth = static_cast<SHORT>(w);
      out->dmPaperLength = static_cast<SHORT>(l);
      out->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
  } else {
    MatchPaperSizeToForm(in, out);
  }
  // For the render module a user-defined paper is turned upright: 2970 wide and 2100 long in
  // portrait becomes 2100 by 2970 in landscape. An orientation other than portrait, even an unset
  // one, becomes portrait.
  if (moduleKind_ == kModuleRender && out->dmPaperSize == DMPAPER_USER && out->dmPaperWidth > out->dmPaperLength) {
    std::swap(out->dmPaperWidth, out->dmPaperLength);
    out->dmOrientation = out->dmOrientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  }
}

// Names the paper of an output that has a width and a length but no paper number. With one of the
// two sizes missing, or a number already set, the output is left alone.
void CDevmodeHandler::MatchPaperSizeToForm(const DEVMODEW* in, DEVMODEW* out) {
  const DWORD sizeBits = DM_PAPERWIDTH | DM_PAPERLENGTH;
  if ((out->dmFields & sizeBits) != sizeBits || (out->dmFields & DM_PAPERSIZE)) return;
  LONG w = 0, l = 0;
  if ((in->dmFields & DM_PAPERSIZE) && in->dmPaperSize != 0 && GetFormSize(in->dmPaperSize, w, l)) {
    // Ten units are one millimetre. Against A4, 2100 by 2970, a width of 2095 and a length of 2975
    // match, also with the sides swapped, while a width of 2111 does not.
    auto near = [](LONG v, LONG target) { return v >= target - 10 && v <= target + 10; };
    const LONG ow = out->dmPaperWidth, ol = out->dmPaperLength;
    if ((near(ow, w) && near(ol, l)) || (near(ol, w) && near(ow, l))) {
      out->dmFields |= DM_PAPERSIZE;
      out->dmPaperSize = in->dmPaperSize;
      out->dmPaperWidth = static_cast<SHORT>(w);
      out->dmPaperLength = static_cast<SHORT>(l);
      // The paper number now says it all, so the size bits are cleared, although the fields hold
      // the form's exact measures. For DMPAPER_USER the bits must stay, as the number alone gives
      // no size.
      if (in->dmPaperSize != DMPAPER_USER) out->dmFields &= ~sizeBits;
      return;
    }
  }
  // No form fits, so the output becomes a user-defined paper and keeps its own width, length and
  // their bits.
  out->dmFields |= DM_PAPERSIZE;
  out->dmPaperSize = DMPAPER_USER;
}

}  // namespace Qvpf
