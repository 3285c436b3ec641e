/*
 * Carries a client's requests on a printer's default device mode from document-event escapes to
 * the model manager. DdmIf_Open makes the session, and DdmIf_Dispatch passes later escapes to
 * Dispatch, which checks the header, calls Begin, Commit or Run and writes the result into the
 * client's block. Begin copies the device mode into devmode_ and sets manager_ to work on that
 * buffer; Commit hands the buffer to the spooler and then saves the other stores. Size, read and
 * write requests fail until a Begin has succeeded. DdmIf_Close comes before DdmIf_Free, since only
 * Close deletes the document-property file.
 */
#include "DdmIfSession.h"

#include <cstring>
#include <new>

#include "DataMgr.h"
#include "devmode/PrivateDevmode.h"
#include "model/IDeviceModelMgr.h"
#include "storage/DocPropFile.h"
#include "util/PrinterUtil.h"

namespace Qvpf {
namespace {

constexpr DWORD kHeaderSize = sizeof(DdmRequestHeader);

// Must list the same codes as the switch in Run. A code missing here never reaches Run, and one
// listed only here is reported as not handled.
bool IsKnownRequest(WORD requestClass, WORD code) {
  switch (requestClass) {
    case kDdmClassSize:
      return code == 1 || code == 2 || code == 3 || code == 4 || code == 5 || code == 9 || code == 14;
    case kDdmClassRead:
      return code == 1 || code == 2 || code == 3 || code == 4 || code == 5 || code == 9 || code == 11 ||
             code == 13 || code == 14;
    case kDdmClassWrite:
      return code == 1 || code == 2 || code == 3 || code == 4 || code == 6 || code == 10 || code == 11 || code == 12;
    default:
      return false;
  }
}

// The block of an escape that may carry a request: escape 0x1200 with at
// least a whole header.
bool ReadHeader(const DOCEVENT_ESCAPE* escape, DdmRequestHeader& header) {
  if (!escape || escape->iEscape != kDdmIfEscape || !escape->pvInData) return false;
  // cjInput is signed, so the header size is cast to int: compared as unsigned, a negative length
  // would pass as a huge one.
  if (escape->cjInput < static_cast<int>(kHeaderSize)) return false;
  std::memcpy(&header, escape->pvInData, kHeaderSize);
  return true;
}

// The result is the first field of the header, so it overwrites the start of the client's block.
void WriteResult(const DOCEVENT_ESCAPE& escape, LONG result) {
  std::memcpy(escape.pvInData, &result, sizeof result);
}

}  // namespace

// Ends the text at the first zero or at the payload's end: "A4" followed by a zero and two more
// bytes gives "A4", and four bytes "ABCD" without a zero give "ABCD".
std::string PayloadText(const BYTE* payload, DWORD size) {
  if (!payload) return {};
  const void* end = std::memchr(payload, 0, size);
  const DWORD length = end ? static_cast<DWORD>(static_cast<const BYTE*>(end) - payload) : size;
  return std::string(reinterpret_cast<const char*>(payload), length);
}

// With a dmSize of 220 and an extra of 1000, a size of 1220 passes either way and 1300 only with
// allowSlack. The public part must itself reach past dmDriverExtra, or the extra size would be
// read from outside it.
bool IsWholeDevmode(const BYTE* bytes, DWORD size, bool allowSlack) {
  constexpr DWORD kSizeFields = offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD);
  if (!bytes || size < kSizeFields) return false;
  WORD publicSize = 0, extra = 0;
  std::memcpy(&publicSize, bytes + offsetof(DEVMODEW, dmSize), sizeof publicSize);
  std::memcpy(&extra, bytes + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  const DWORD announced = DWORD{publicSize} + extra;
  return publicSize >= kSizeFields && (allowSlack ? announced <= size : announced == size);
}

// `found` tells two failures apart: false when the printer's name could not be had, true with a
// null handle when the open was refused. Commit goes on with its own handle in the first case and
// fails in the second. The caller closes the handle returned.
HANDLE OpenWithFullAccess(HANDLE printer, bool& found) {
  found = false;
  PrinterInfoHolder info;
  info.printer = printer;
  info.level = 4;
  if (!RefreshPrinterInfo(info)) return nullptr;
  const auto* i4 = reinterpret_cast<const PRINTER_INFO_4W*>(info.info);
  if (!i4->pPrinterName) return nullptr;
  found = true;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE opened = nullptr;
  if (!OpenPrinterW(i4->pPrinterName, &opened, &defaults)) return nullptr;
  return opened;
}

CDdmIfSession::CDdmIfSession(HANDLE printer, IPrintCoreHelper* helper, LONG mode)
    : helper_(helper), printer_(printer), mode_(mode) {}

CDdmIfSession::~CDdmIfSession() = default;

// False means the request is not one for the session and its block is left untouched. True means
// the block holds a result, which may be a failure.
bool CDdmIfSession::Dispatch(IPrintCoreHelper* helper, const DOCEVENT_ESCAPE& escape, bool postScript) {
  DdmRequestHeader header{};
  if (!ReadHeader(&escape, header)) return false;
  // The core may pass another helper with a later event. The manager is then given the new one and
  // initialised again before the request runs.
  if (helper != helper_) {
    helper_ = helper;
    if (manager_) {
      if (postScript)
        manager_->SetPostScriptCore(static_cast<IPrintCoreHelperPS*>(helper));
      else
        manager_->SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(helper));
      manager_->Init(0);
    }
  }
  Request r{header.requestClass, header.code, header.param, header.size,
            static_cast<BYTE*>(escape.pvInData) + kHeaderSize, postScript};
  bool handled = false;
  LONG result = kDdmFailed;
  if (r.requestClass == kDdmClassSession) {
    // A device context has one session, opened by its first escape.
    if (r.code == kDdmBegin) {
      result = Begin(postScript);
      handled = true;
    } else if (r.code == kDdmCommit) {
      result = Commit(r.param);
      handled = true;
    }
  } else if (IsKnownRequest(r.requestClass, r.code)) {
    handled = true;
    // Size requests carry no payload, and their size field is only an answer, so it is not
    // checked. The sum is made in 64 bits because a size of 0xFFFFFFFF plus the header would wrap
    // to a small number in 32.
    const bool hasPayload = r.requestClass == kDdmClassRead || r.requestClass == kDdmClassWrite;
    if (!manager_ || devmode_.empty())
      result = kDdmFailed;  // before begin: nothing to work on
    else if (hasPayload && uint64_t{kHeaderSize} + r.size > static_cast<uint64_t>(escape.cjInput))
      result = kDdmFailed;  // the payload would run past the client's block
    else
      result = Run(r, handled);
    // When a size request fails before it runs, r.size is still the client's own value and the
    // field comes back unchanged.
    if (handled && r.requestClass == kDdmClassSize)
      std::memcpy(static_cast<BYTE*>(escape.pvInData) + offsetof(DdmRequestHeader, size), &r.size, sizeof r.size);
  }
  if (!handled) return false;
  WriteResult(escape, result);
  return true;
}

LONG CDdmIfSession::Run(Request& r, bool& handled) {
  switch (r.requestClass) {
    case kDdmClassSize:
      switch (r.code) {
        case 1: return AllItemsSize(r);
        case 2: r.size = DevmodeSize(); return kDdmOk;
        case 3: r.size = FontListSize(); return kDdmOk;
        case 4: r.size = static_cast<DWORD>(markingData_.size()); return kDdmOk;
        case 5: r.size = WatermarkListSize(); return kDdmOk;
        case 9: return MarginsListSize(r);
        case 14: return ItemListSize(r);
      }
      break;
    case kDdmClassRead:
      switch (r.code) {
        case 1: return ReadAllItems(r);
        case 2: return ReadDevmode(r);
        case 3: return ReadFontList(r);
        case 4: return ReadMarkingData(r);
        case 5: return ReadWatermarkList(r);
        case 9: return ReadMarginsList(r);
        case 11: return ReadCurrentMargins(r);
        case 13: return SupportQuery(r);
        case 14: return ReadItemList(r);
      }
      break;
    case kDdmClassWrite:
      switch (r.code) {
        case 1: return WriteItems(r);
        case 2: return WriteDevmode(r);
        case 3: return AddFontSubstitutions(r);
        case 4: return WriteMarkingData(r);
        case 6: return WatermarkOperation(r);
        case 10: return MarginsOperation(r);
        case 11: return WriteCurrentMargins(r);
        case 12: return QueryDevice(r);
      }
      break;
  }
  handled = false;
  return kDdmFailed;
}

// The manager goes first because it points into devmode_. An empty devmode_ is also what allows
// another Begin.
void CDdmIfSession::Release() {
  manager_.reset();
  devmode_.clear();
}

LONG CDdmIfSession::Begin(bool postScript) {
  if (!devmode_.empty()) return kDdmFailed;
  // A user session commits to the user's own defaults (level 9), so it
  // starts from them when the user has some: starting from the printer's
  // would write them over and lose what the user stored (the special-pages
  // list among it). Without them, or with unusable ones, the printer's.
  const DWORD levels[] = {mode_ == 0 ? 9u : 8u, mode_ == 0 ? 2u : 0u};
  for (DWORD level : levels) {
    if (level == 0 || !devmode_.empty()) break;
    PrinterInfoHolder info;
    info.printer = printer_;
    info.level = level;
    const DEVMODEW* source = nullptr;
    // Levels 8 and 9 share one layout, a single device-mode pointer, so the same cast serves both.
    if (RefreshPrinterInfo(info))
      source = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(info.info)->pDevMode
                          : reinterpret_cast<const PRINTER_INFO_8W*>(info.info)->pDevMode;
    if (!source) continue;
    const DWORD size = DWORD{source->dmSize} + source->dmDriverExtra;
    // The private part is found through the size fields: they must be there.
    if (!IsWholeDevmode(reinterpret_cast<const BYTE*>(source), size, false)) continue;
    // The bytes are copied because the spooler's buffer ends with this pass of the loop. Clearing
    // them when no private part is found lets the next level be tried.
    devmode_.assign(reinterpret_cast<const BYTE*>(source), reinterpret_cast<const BYTE*>(source) + size);
    if (!LocatePrivateDevmode(Devmode(), postScript ? 1 : 0)) devmode_.clear();
  }
  if (devmode_.empty()) return kDdmFailed;

  const DdmIfServices& services = GetDdmIfServices();
  CDeviceDescription_PlugIn* description = services.getDescription(printer_);
  // This points into devmode_, as the manager soon will, so the buffer must not be reallocated
  // unless the manager is given new pointers.
  void* privatePart = LocatePrivateDevmode(Devmode(), postScript ? 1 : 0);
  if (!description || !privatePart) {
    Release();
    return kDdmFailed;
  }
  services.updatePublicDevmode(printer_, Devmode(), privatePart, helper_);

  manager_ = services.makeManager();
  if (!manager_) {
    Release();
    return kDdmFailed;
  }
  // The description, core, both device-mode parts and the printer are all set before Init, which
  // builds the model on them.
  manager_->SetDeviceDescription(description);
  if (postScript)
    manager_->SetPostScriptCore(static_cast<IPrintCoreHelperPS*>(helper_));
  else
    manager_->SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(helper_));
  manager_->SetPublicDevmode(Devmode());
  manager_->SetPrivateDevmode(privatePart);
  manager_->SetPrinter(printer_);
  if (manager_->Init(0) != S_OK) {
    // An uninitialised model must never reach the printer: a new begin may
    // try again.
    Release();
    return kDdmFailed;
  }
  // Commit passes the same 2 or 1 to SaveSettings, so the settings go back to where they were
  // loaded from.
  manager_->LoadSettings(printer_, mode_ == 0 ? 2 : 1, false);
  LoadFontTable();
  LoadWatermarks();
  LoadMarginsEntries();
  LoadMarkingData();
  return kDdmOk;
}

// Bit 0 of param asks for a new handle with full access. Without it a session on the printer's
// defaults is refused, while a user session writes through the handle it was opened with.
LONG CDdmIfSession::Commit(DWORD param) {
  if (!manager_ || devmode_.empty()) return kDdmFailed;
  HANDLE handle = printer_;
  HANDLE opened = nullptr;
  if (param & 1) {
    bool found = false;
    opened = OpenWithFullAccess(printer_, found);
    if (found && !opened) return kDdmFailed;
    if (opened) handle = opened;
  } else if (mode_ == 1) {
    return kDdmFailed;
  }
  bool ok = true;
  bool written = false;
  if (mode_ == 0) {
    // Set before SetPrinterW so that the mark is stored with the user's device mode. A failure
    // here does not stop the write but makes the commit report failure.
    ok = SUCCEEDED(manager_->SetValueInDevmode(Devmode(), DevmodeSize(), "PrinterPreference", "True")) && ok;
    PRINTER_INFO_9W info{Devmode()};
    written = SetPrinterW(handle, 9, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
  } else {
    PRINTER_INFO_8W info{Devmode()};
    written = SetPrinterW(handle, 8, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
  }
  // The other stores follow only a successful write, so a refused device mode leaves them as they
  // were.
  if (written) {
    // Every store is written even when one fails; the answer tells of any.
    ok = manager_->SaveSettings(handle, 0) && ok;
    // The call stands to the left of &&, so it runs even when ok is already false.
    ok = manager_->SaveSettings(handle, 4) && ok;
    ok = manager_->SaveSettings(handle, mode_ == 0 ? 2 : 1) && ok;
    ok = StoreFontTable(handle) && ok;
    ok = StoreWatermarks() && ok;
    ok = StoreMarkingData() && ok;
  }
  // Only the handle opened here is closed; printer_ belongs to the caller.
  if (opened) ClosePrinter(opened);
  return written && ok ? kDdmOk : kDdmFailed;
}

// Emptying the file name makes a second Close harmless. The manager is dropped before the buffer
// it points into.
void CDdmIfSession::Close() {
  if (!docPropFile_.empty()) {
    DeleteFileW(docPropFile_.c_str());
    CDocPropFile(printer_).UnregisterTempFile(docPropFile_);
    docPropFile_.clear();
  }
  manager_.reset();
  devmode_.clear();
  markingData_.clear();
  marginsEntries_.clear();
  predefined_.clear();
  user_.clear();
  fonts_.clear();
}

// ---- entries ----

CDdmIfSession* DdmIf_Open(HANDLE printer, IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape) {
  DdmRequestHeader header{};
  if (!ReadHeader(escape, header)) return nullptr;
  // A session starts only with an open request; any other first request gives null and leaves its
  // block unchanged.
  if (header.requestClass != kDdmClassSession || header.code != kDdmOpen) return nullptr;
  // Bit 0 of the open's param is the mode: 0 for the user's defaults, 1 for the printer's.
  auto* session = new (std::nothrow) CDdmIfSession(printer, coreHelper, static_cast<LONG>(header.param & 1));
  if (!session) return nullptr;
  WriteResult(*escape, kDdmOk);
  return session;
}

bool DdmIf_Dispatch(CDdmIfSession* session, IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape,
                    bool postScript) {
  if (!session || !escape) return false;
  return session->Dispatch(coreHelper, *escape, postScript);
}

void DdmIf_Close(CDdmIfSession* session) {
  if (session) session->Close();
}

// Deleting null does nothing, so a caller without a session may call this too.
void DdmIf_Free(CDdmIfSession* session) { delete session; }

// Only the existence of the mutex counts; it is never waited on. An open that fails for whatever
// reason is taken as no client.
bool IsDdmClientPresent(bool postScript) {
  const char16_t* name = postScript ? u"Local\\Mutex for DDM IF" : u"Local\\Mutex for UniDrv DDM IF";
  // Opened, not made: a probe that made the mutex for a moment wrote the
  // machine's table of names twice each document and could itself be seen
  // as a client by another process probing meanwhile.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

}  // namespace Qvpf
