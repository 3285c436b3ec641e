// The device mode with its document-property file, the font substitution
// table, the document-marking data and the device-configuration query.
#include <cstring>
#include <memory>

#include "DataMgr.h"
#include "DdmIfSession.h"
#include "devmode/PrivateDevmode.h"
#include "fonts/FontSubstitute.h"
#include "model/IDeviceModelMgr.h"
#include "storage/DocPropFile.h"
#include "storage/SglInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// The query payload is split at this byte: bytes 0 to 511 hold the address and the rest the
// community. A payload of 600 bytes leaves 88 for the community, one of 512 or fewer leaves none.
constexpr DWORD kAddressField = 512;
constexpr LONG kDocPropSettings = 6;
constexpr LONG kDeviceOptionSettings = 7;

// A successful read that yields a null value gives an empty text with ok true, so callers can tell
// "no name" from a failed read. The result is a copy of its own, which lets ReadDevmode keep the
// old name while it overwrites the feature.
std::string DevmodeText(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, PCSTR feature, bool& ok) {
  PCSTR value = nullptr;
  ok = SUCCEEDED(manager.GetValueFromDevmode(devmode, size, feature, &value));
  return ok && value ? std::string(value) : std::string();
}

}  // namespace

// ---- device mode and document-property file ----

const std::u16string& CDdmIfSession::EnsureDocPropFile() {
  // One file serves the whole session. An empty return means that making it failed, and the next
  // call tries again from the start.
  if (!docPropFile_.empty()) return docPropFile_;
  WCHAR folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH - 1) return docPropFile_;
  WCHAR name[MAX_PATH] = {};
  // With a unique number of 0 the call picks a free name and also creates the file, so a failure
  // further down has to delete it.
  if (GetTempFileNameW(folder, u"ddm", 0, name) == 0) return docPropFile_;
  WCHAR full[MAX_PATH] = {};
  // A buffer that is too small makes the call return the needed size, so a value of MAX_PATH or
  // more means that full was not filled.
  const DWORD fullLength = GetFullPathNameW(name, MAX_PATH, full, nullptr);
  // The stores take a document-property file only when it is registered.
  if (fullLength == 0 || fullLength >= MAX_PATH || !CDocPropFile(printer_).RegisterTempFile(full, nullptr)) {
    DeleteFileW(name);
    return docPropFile_;
  }
  docPropFile_ = full;
  return docPropFile_;
}

// The size check comes before anything is changed or saved. Bit 0 saves the settings under the
// name the copy already holds; bit 1 does so under the session's own file. With param 3 the bit-1
// branch wins.
LONG CDdmIfSession::ReadDevmode(Request& r) {
  if (r.size < DevmodeSize()) return kDdmTooSmall;
  const bool refresh = (r.param & 1) != 0;
  const bool makeFile = (r.param & 2) != 0;
  std::string previous;
  if (refresh || makeFile) {
    bool ok = false;
    previous = DevmodeText(*manager_, Devmode(), DevmodeSize(), "DocPropFileName", ok);
    if (!ok) return kDdmFailed;
    if (makeFile) {
      const std::u16string& path = EnsureDocPropFile();
      if (path.empty()) return kDdmFailed;
      if (FAILED(manager_->SetValueInDevmode(Devmode(), DevmodeSize(), "DocPropFileName", WideToUtf8(path).c_str())))
        return kDdmFailed;
      // The save has to run between setting the session's file name and putting the previous one
      // back below.
      manager_->SaveSettings(printer_, kDocPropSettings);
    } else if (!previous.empty()) {
      manager_->SaveSettings(printer_, kDocPropSettings);
    }
  }
  // Copied while the name still points at the session's file. A larger client buffer keeps its
  // bytes beyond DevmodeSize().
  std::memcpy(r.payload, devmode_.data(), DevmodeSize());
  LONG result = kDdmOk;
  // The client's copy names the session's file; the session's copy goes on
  // naming the one it named before.
  if (makeFile && FAILED(manager_->SetValueInDevmode(Devmode(), DevmodeSize(), "DocPropFileName", previous.c_str())))
    result = kDdmFailed;
  return result;
}

// The size must match exactly, unlike in a read, because the bytes replace the session's buffer in
// place and that buffer is not resized.
LONG CDdmIfSession::WriteDevmode(Request& r) {
  if (r.size != DevmodeSize()) return kDdmWrongSize;
  // Checked on a copy first: a device mode without a valid private part
  // leaves the session's copy as it was.
  std::vector<BYTE> incoming(r.payload, r.payload + r.size);
  if (!IsWholeDevmode(incoming.data(), r.size, true)) return kDdmFailed;
  const LONG coreKind = r.postScript ? 1 : 0;
  if (!LocatePrivateDevmode(reinterpret_cast<DEVMODEW*>(incoming.data()), coreKind)) return kDdmFailed;
  std::memcpy(devmode_.data(), incoming.data(), r.size);
  manager_->SetPublicDevmode(Devmode());
  // Located a second time because the first result points into incoming, which is gone when this
  // method returns.
  manager_->SetPrivateDevmode(LocatePrivateDevmode(Devmode(), coreKind));
  const LONG result = manager_->Init(0) == S_OK ? kDdmOk : kDdmFailed;
  if (r.param & 1) {
    bool ok = false;
    const std::string file = DevmodeText(*manager_, Devmode(), DevmodeSize(), "DocPropFileName", ok);
    if (!ok) return kDdmFailed;
    // Runs after Init and leaves result alone, so a failed Init is still what the client hears.
    if (!file.empty()) manager_->LoadSettings(printer_, kDocPropSettings, false);
  }
  return result;
}

// ---- font substitution ----

void CDdmIfSession::LoadFontTable() {
  CDataMgr facade;
  facade.SetDeviceModelMgr(manager_.get());
  std::unique_ptr<CFontSubstitute> table(GetDdmIfServices().makeFontSubstitute(&facade, printer_));
  if (!table) return;
  table->SetDefaults();
  table->Load();
  CFontSubstitute::Table pairs;
  table->GetTable(pairs);
  fonts_.clear();
  for (const auto& [name, substitute] : pairs) fonts_[WideToAnsi(name)] = WideToAnsi(substitute);
}

bool CDdmIfSession::StoreFontTable(HANDLE printer) {
  CFontSubstitute::Table pairs;
  for (const auto& [name, substitute] : fonts_) pairs[AnsiToWide(name)] = AnsiToWide(substitute);
  CDataMgr facade;
  facade.SetDeviceModelMgr(manager_.get());
  std::unique_ptr<CFontSubstitute> table(GetDdmIfServices().makeFontSubstitute(&facade, printer));
  // Having no table object counts as done, not as a failure.
  if (!table) return true;
  table->SetTable(pairs);
  table->Save();
  return true;
}

// Each text takes its length plus a terminator, and one 0 byte closes the list. Arial/Helv and
// Times/Roman need 11 + 12 + 1 = 24 bytes; an empty table needs 1.
DWORD CDdmIfSession::FontListSize() const {
  size_t size = 1;
  for (const auto& [name, substitute] : fonts_) size += name.size() + substitute.size() + 2;
  return static_cast<DWORD>(size);
}

LONG CDdmIfSession::ReadFontList(Request& r) {
  const DWORD size = FontListSize();
  // This one check covers the unchecked copies below, which write exactly the bytes FontListSize
  // counted.
  if (r.size < size) return kDdmTooSmall;
  BYTE* out = r.payload;
  for (const auto& [name, substitute] : fonts_) {
    std::memcpy(out, name.c_str(), name.size() + 1);
    out += name.size() + 1;
    std::memcpy(out, substitute.c_str(), substitute.size() + 1);
    out += substitute.size() + 1;
  }
  *out = 0;
  return kDdmOk;
}

// Merges pairs into the table: a known name gets the new substitute, and nothing is removed. Pairs
// are entered as they are read, so a failure keeps the earlier ones. From "A\0B\0C\0D" the pair
// A/B stays, then D has no terminator and the answer is kDdmFailed.
LONG CDdmIfSession::AddFontSubstitutions(Request& r) {
  const BYTE* at = r.payload;
  DWORD left = r.size;
  // A text and its terminator must lie inside the bytes left.
  auto take = [&](std::string& text) {
    const void* end = std::memchr(at, 0, left);
    if (!end) return false;
    const DWORD length = static_cast<DWORD>(static_cast<const BYTE*>(end) - at);
    text.assign(reinterpret_cast<const char*>(at), length);
    at += length + 1;
    left -= length + 1;
    return true;
  };
  while (left > 0) {
    // A 0 byte where a name would start closes the list; bytes after it are ignored.
    if (*at == 0) return kDdmOk;
    std::string name, substitute;
    if (!take(name) || left == 0 || !take(substitute)) return kDdmFailed;
    fonts_[name] = substitute;
  }
  // Reached when the bytes run out without the closing 0, which includes a payload of size 0.
  return kDdmFailed;
}

// ---- document-marking data ----

void CDdmIfSession::LoadMarkingData() {
  CSglInfo info(manager_.get());
  // Mode 0 works on the user's data, other modes on the printer's; StoreMarkingData makes the same
  // choice. A failed load leaves markingData_ as it was.
  if (info.Load(printer_, mode_ == 0 ? kSglUser : kSglPrinterData)) markingData_ = info.GetData();
}

bool CDdmIfSession::StoreMarkingData() {
  if (markingData_.empty()) return true;
  CSglInfo info(manager_.get());
  info.SetData(markingData_);
  return info.Save(printer_, mode_ == 0 ? kSglUser : kSglPrinterData);
}

LONG CDdmIfSession::ReadMarkingData(Request& r) {
  // Having no data is a success that leaves the payload untouched, whatever its size.
  if (markingData_.empty()) return kDdmOk;
  if (r.size < markingData_.size()) return kDdmTooSmall;
  std::memcpy(r.payload, markingData_.data(), markingData_.size());
  return kDdmOk;
}

LONG CDdmIfSession::WriteMarkingData(Request& r) {
  // An empty vector means "no data" here and StoreMarkingData skips it, so an empty write is
  // refused.
  if (r.size == 0) return kDdmFailed;
  markingData_.assign(r.payload, r.payload + r.size);
  return kDdmOk;
}

// ---- device-configuration query ----

LONG CDdmIfSession::QueryDevice(Request& r) {
  const std::string address = PayloadText(r.payload, std::min<DWORD>(r.size, kAddressField));
  const std::string community =
      r.size > kAddressField ? PayloadText(r.payload + kAddressField, r.size - kAddressField) : std::string();
  CDataMgr facade;
  facade.SetDeviceModelMgr(manager_.get());
  manager_->SetPrinter(printer_);
  const LONG answer = GetDdmIfServices().queryDevice(facade, address, community);
  // Answers 1 to 8 become results of their own: 1 gives -27, 3 gives -29, 8 gives -34. Any other
  // nonzero answer is a plain failure, and in both cases nothing is stored.
  if (answer >= 1 && answer <= 8) return -(26 + answer);
  if (answer != 0) return kDdmFailed;
  bool found = false;
  // The settings are stored through a separate handle with full access, as the session's own may
  // have been opened with less. This method owns that handle and closes it whether or not storing
  // succeeds.
  HANDLE opened = OpenWithFullAccess(printer_, found);
  if (!found) return kDdmFailed;
  if (!opened) return kDdmNoFullAccess;
  const HRESULT stored = facade.StoreSettings(opened, kDeviceOptionSettings);
  ClosePrinter(opened);
  return SUCCEEDED(stored) ? kDdmOk : kDdmFailed;
}

}  // namespace Qvpf
