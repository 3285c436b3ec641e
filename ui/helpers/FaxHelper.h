// The outside fax library named by "*DFaxDLL:": it asks for the recipients,
// keeps the phone book and answers the fax job's attributes. The proxy loads
// it from the plug-in's folder and calls its seven exports.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model/IDataMgr.h"
#include "util/HostInfo.h"
#include "windows.h"

namespace Qvpf {

// Filled by "StartDocFaxEx", released by "FreeAllocatedMemory_Fax"; the
// pointers are 4 bytes on x86, so the record is 72 bytes there only on x86-64.
struct FaxCoverInfo {
  DWORD value;
  BYTE byte4, byte5, byte6;
  BYTE unused7;
  WCHAR* multi;  // strings, ended by an empty one
  WCHAR* strings[7];
};
#if defined(__x86_64__)
static_assert(sizeof(FaxCoverInfo) == 72 && offsetof(FaxCoverInfo, multi) == 8 &&
              offsetof(FaxCoverInfo, strings) == 16);
#elif defined(__i386__)
static_assert(sizeof(FaxCoverInfo) == 40 && offsetof(FaxCoverInfo, multi) == 8 &&
              offsetof(FaxCoverInfo, strings) == 12);
#endif

// The flattened copy of a cover record kept by the document events: the
// record, then its texts, every pointer into the block.
struct FaxCoverHolder {
  std::unique_ptr<BYTE[]> block;
  size_t size = 0;
  const FaxCoverInfo* Info() const { return reinterpret_cast<const FaxCoverInfo*>(block.get()); }
};

// The record's texts copied into one block.
void FlattenFaxCover(const FaxCoverInfo& cover, FaxCoverHolder& holder);

// Result-text buffer of the start exports.
constexpr size_t kFaxResultBufferSize = 25712;

struct FaxHelperBinding {
  HMODULE module = nullptr;
  DWORD loaded = 0;
  FARPROC setHelpFax = nullptr;
  FARPROC uiPhonebook = nullptr;
  FARPROC startDocFax = nullptr;
  FARPROC startDocFaxEx = nullptr;
  FARPROC startDocFaxAio = nullptr;
  FARPROC freeAllocatedMemory = nullptr;
  FARPROC setupCallback = nullptr;
};

class CDFaxHandlerProxy {
 public:
  CDFaxHandlerProxy(CSystemUIInfo* host, IDataMgr* data);
  virtual ~CDFaxHandlerProxy();
  CDFaxHandlerProxy(const CDFaxHandlerProxy&) = delete;
  CDFaxHandlerProxy& operator=(const CDFaxHandlerProxy&) = delete;

  LONG SetHelpFax();
  LONG StartDocFax(HWND owner, std::string& result, bool& cancelled);
  LONG StartDocFaxEx(HWND owner, std::string& result, FaxCoverHolder& cover, bool& cancelled);
  LONG StartDocFaxAio(HWND owner, std::string& result, bool& cancelled);
  std::u16string GetFaxDataFolder();
  std::u16string PrepareFaxDataKey();
  DWORD GetFaxFlags();
  DWORD GetFaxFlagsEx();
  static bool MultiSzToVector(const FaxCoverHolder& cover, std::vector<std::u16string>& out);

  // Registers the address callback (with this proxy's data manager); the
  // export's answer, 0 when it is missing.
  LONG RegisterAddressCallback();
  // The phone-book button: opens the library's phone book over `dialog`
  // when the callback, the help file and the data folder are all there.
  bool OpenPhonebook(HWND dialog);

  const FaxHelperBinding& Binding() const { return *binding_; }

 private:
  enum class Start { Plain, Ex, Aio };
  LONG RunStart(Start kind, HWND owner, std::string& result, FaxCoverHolder* cover, bool& cancelled);

  CSystemUIInfo* host_;
  IDataMgr* data_;
  std::unique_ptr<FaxHelperBinding> binding_;
};

// The callback the library calls for the device's network address: flag 0
// and true for a local port; flag 1, the address (at most 255 characters and
// NUL) and true when the address query answers 0; else false, nothing
// written.
BOOL FaxAddressCallback(WORD* flag, WCHAR* address);
// The data manager the callback works with (set before each registration).
void SetFaxCallbackDataMgr(IDataMgr* data);

}  // namespace Qvpf
