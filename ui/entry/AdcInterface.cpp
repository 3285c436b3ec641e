/*
 * Answers device-configuration queries from one of two sources behind a common interface. The
 * network source resolves an export of an outside DLL by name for each call; the local source
 * reads printer data through the spooler. In the network source, a successful OpenDevice pins the
 * DLL in session_ and later calls reuse it until CloseDevice; without a session, each call loads
 * the DLL and lets it go afterwards. The path must be set before any network call can succeed. The
 * local source keeps nothing between calls but the printer handle, so it reads the data again each
 * time.
 */
#include "AdcInterface.h"

#include <cstdint>
#include <cstring>

namespace Qvpf {

namespace {

// Returned when a call cannot be made or its data is refused; it must stay distinct from 0 and 8,
// which count as success.
constexpr LONG kFail = 1;

// Beyond any answer the contract allows, so a library that writes a little
// past it still lands in our memory; the copy out is bounded separately.
constexpr size_t kScratch = 4096;

using OpenFn = void* (*)(const char*, const char*, LONG);
using CloseFn = LONG (*)(void*);
using SelectFn = LONG (*)(void*, HWND, const char*, const char*, const char*);
using SetAttrFn = LONG (*)(void*, const char*, const void*);
using BoolFn = LONG (*)(void*, const char*, WORD, WORD*);
using IntFn = LONG (*)(void*, const char*, WORD, LONG*);
using UIntFn = LONG (*)(void*, const char*, WORD, DWORD*);
using StringFn = LONG (*)(void*, const char*, WORD, char*);
using CountFn = LONG (*)(void*, LONG*);
using TrayFn = LONG (*)(void*, WORD, InputTrayInfo*);

// Casts through a plain function type first, since compilers may warn about a direct cast between
// unlike signatures. A null pointer stays null, so callers test the typed result.
template <class F>
F As(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

}  // namespace

// Gives back the load that an unclosed session still holds. CloseDevice clears session_, so the
// same load is not freed twice.
CADCIFNet::~CADCIFNet() {
  if (session_ && loader_.free) loader_.free(session_);
}

// The first non-empty path sticks: repeating it succeeds, a different one is refused and changes
// nothing. An empty path is accepted but can still be replaced. The length test uses >= because
// MAX_PATH counts the NUL, so 259 characters is the longest that fits.
bool CADCIFNet::SetQueryDllPath(const char* path) {
  if (!path) return false;
  if (std::strlen(path) >= MAX_PATH) return false;
  if (!hasPath_ || path_.empty()) {
    path_ = path;
    hasPath_ = true;
    return true;
  }
  return path_ == path;
}

// Looks up the loader functions at run time, once. They are gathered in a local and stored only
// when complete, so a non-null loader_.loadEx proves that free and proc are set too.
bool CADCIFNet::Bind() {
  if (loader_.loadEx) return true;
  HMODULE kernel = GetModuleHandleA("KERNEL32");
  if (!kernel) return false;
  Loader l;
  l.loadEx = As<decltype(l.loadEx)>(GetProcAddress(kernel, "LoadLibraryExA"));
  l.free = As<decltype(l.free)>(GetProcAddress(kernel, "FreeLibrary"));
  l.proc = As<decltype(l.proc)>(GetProcAddress(kernel, "GetProcAddress"));
  if (!l.loadEx || !l.free || !l.proc) return false;
  loader_ = l;
  return true;
}

HMODULE CADCIFNet::Acquire() {
  if (session_) return session_;
  if (!Bind() || path_.empty()) return nullptr;
  // With an absolute path, this flag starts the search for the DLL's own dependencies in its
  // folder rather than the program's.
  return loader_.loadEx(path_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void CADCIFNet::Release(HMODULE module) {
  if (module && module != session_) loader_.free(module);
}

FARPROC CADCIFNet::Export(HMODULE module, const char* name) { return module ? loader_.proc(module, name) : nullptr; }

// The load made here becomes the session's only if the export returns a handle. On failure
// session_ is still null, so Release frees the module.
void* CADCIFNet::OpenDevice(const char* addResoDll, const char* deviceDll, LONG third) {
  if (session_) return nullptr;  // one session per source
  HMODULE module = Acquire();
  auto open = As<OpenFn>(Export(module, "QVZADC_OpenDevice"));
  void* handle = open ? open(addResoDll, deviceDll, third) : nullptr;
  if (handle)
    session_ = module;
  else
    Release(module);
  return handle;
}

LONG CADCIFNet::CloseDevice(void* session) {
  HMODULE module = Acquire();
  auto close = As<CloseFn>(Export(module, "QVZADC_CloseDevice"));
  LONG result = close ? close(session) : kFail;
  // The session ends here even if the export is absent or reports failure. Release would skip this
  // module, so it is freed directly, and only after the close call has returned, because that code
  // lives in it.
  if (module && module == session_) {
    session_ = nullptr;
    loader_.free(module);
  } else {
    Release(module);
  }
  return result;
}

// Forms a whole method body: it declares locals and returns. The result is saved before Release,
// since the DLL may be unloaded there. A missing library or export yields kFail.
#define QV_ADC_CALL(type, name, ...)                        \
  HMODULE module = Acquire();                               \
  auto fn = As<type>(Export(module, name));                 \
  LONG result = fn ? fn(__VA_ARGS__) : kFail;               \
  Release(module);                                          \
  return result

LONG CADCIFNet::SelectDevice(void* session, HWND owner, const char* port, const char* driver,
                             const char* sysObjectId) {
  QV_ADC_CALL(SelectFn, "QVZADC_SelectDevice", session, owner, port, driver, sysObjectId);
}
LONG CADCIFNet::SetAttribute(void* session, const char* name, const void* value) {
  QV_ADC_CALL(SetAttrFn, "QVZADC_SetAttribute", session, name, value);
}
LONG CADCIFNet::GetValueBoolean(void* session, const char* name, WORD index, WORD* value) {
  QV_ADC_CALL(BoolFn, "QVZADC_GetValueBoolean", session, name, index, value);
}
LONG CADCIFNet::GetValueInteger(void* session, const char* name, WORD index, LONG* value) {
  QV_ADC_CALL(IntFn, "QVZADC_GetValueInteger", session, name, index, value);
}
LONG CADCIFNet::GetValueUInteger(void* session, const char* name, WORD index, DWORD* value) {
  QV_ADC_CALL(UIntFn, "QVZADC_GetValueUInteger", session, name, index, value);
}
LONG CADCIFNet::GetNumberOfInputTrayInfo(void* session, LONG* count) {
  QV_ADC_CALL(CountFn, "QVZADC_GetNumberOfInputTrayInfo", session, count);
}
LONG CADCIFNet::GetInputTrayInfo(void* session, WORD index, InputTrayInfo* tray) {
  QV_ADC_CALL(TrayFn, "QVZADC_GetInputTrayInfo", session, index, tray);
}
#undef QV_ADC_CALL

// The export takes no size: it writes into a zeroed scratch buffer, whose
// last byte is forced to NUL, and at most size - 1 bytes are copied out.
LONG CADCIFNet::GetValueString(void* session, const char* name, WORD index, char* buffer, DWORD size) {
  if (!buffer || size == 0) return kFail;
  std::vector<char> scratch(kScratch, 0);
  HMODULE module = Acquire();
  auto fn = As<StringFn>(Export(module, "QVZADC_GetValueString"));
  LONG result = fn ? fn(session, name, index, scratch.data()) : kFail;
  Release(module);
  scratch.back() = '\0';
  // The buffer is written only on these two results. With size 4 and the text "abcdef", n is 3 and
  // the caller gets "abc" plus a NUL.
  if (result == 0 || result == 8) {
    size_t n = std::min<size_t>(std::strlen(scratch.data()), size - 1);
    std::memcpy(buffer, scratch.data(), n);
    buffer[n] = '\0';
  }
  return result;
}

// ---- local source ----

namespace {

struct Media {
  LONG code;
  const char* name;
};
// Holds each code from 0 to 32 once. Many reverse entries are the plain code plus 16, as 1 and 17,
// but not reliably: 9 is pre-punched while 25 is stationery(color), so names must be looked up,
// not computed.
constexpr Media kMedia[] = {
    {0, "Anything"},
    {1, "stationery"},
    {17, "stationery(reverse)"},
    {8, "fineQuality"},
    {24, "fineQuality(reverse)"},
    {6, "recycled"},
    {22, "recycled(reverse)"},
    {4, "heavyWeight"},
    {20, "heavyWeight(reverse)"},
    {10, "heavyWeight2"},
    {26, "heavyWeight2(reverse)"},
    {7, "coated"},
    {23, "coated(reverse)"},
    {11, "coated2"},
    {27, "coated2(reverse)"},
    {12, "coated3"},
    {28, "coated3(reverse)"},
    {2, "transparency"},
    {3, "labels"},
    {15, "envelope"},
    {14, "postcard"},
    {30, "postcard(reverse)"},
    {5, "stationery(letterhead)"},
    {25, "stationery(color)"},
    {29, "special"},
    {9, "pre-punched"},
    {31, "preprinted"},
    {32, "stationery(color reverse)"},
    {13, "customPaper1"},
    {18, "customPaper2"},
    {19, "customPaper3"},
    {16, "customPaper4"},
    {21, "customPaper5"},
};

// The monitor's block: count at 0; per tray i kind at 8 + 32i, media code at
// 16 + 32i, length at 24 + 32i, width at 28 + 32i (the writer's layout).
constexpr size_t kTrayStride = 32;

// Copies bytes because a BYTE block promises no LONG alignment to a cast. There is no bounds
// check: the caller must ensure that offset + 4 lies within the block.
LONG ReadLong(const std::vector<BYTE>& block, size_t offset) {
  LONG v = 0;
  std::memcpy(&v, block.data() + offset, 4);
  return v;
}

}  // namespace

const char* CADCIFLocal::MediaName(LONG code) {
  for (const Media& m : kMedia)
    if (m.code == code) return m.name;
  return "Anything";
}

// Succeeds only when the stored value is exactly size bytes; a 4-byte value read as a WORD fails.
// The registry type is not compared.
LONG CADCIFLocal::ReadExact(const char* name, void* buffer, DWORD size) {
  std::string value = std::string("LM_") + (name ? name : "");
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataA(printer_, value.data(), &type, static_cast<LPBYTE>(buffer), size, &needed);
  return rc == ERROR_SUCCESS && needed == size ? 0 : kFail;
}

// The first call only asks for the size, so its error is expected and ignored. A block under 4
// bytes cannot hold the count. If the size differs on the second read, the data changed in between
// and is refused.
bool CADCIFLocal::ReadTrays(std::vector<BYTE>& block) {
  char name[] = "LM_InputTray";
  DWORD type = 0, needed = 0;
  GetPrinterDataA(printer_, name, &type, nullptr, 0, &needed);
  if (needed < 4) return false;
  block.assign(needed, 0);
  DWORD again = 0;
  if (GetPrinterDataA(printer_, name, &type, block.data(), needed, &again) != ERROR_SUCCESS || again != needed)
    return false;
  return true;
}

// There is nothing to select locally, so success means that the tray block is readable and lists
// at least one tray.
LONG CADCIFLocal::SelectDevice(void* session, HWND, const char*, const char*, const char*) {
  LONG count = 0;
  return GetNumberOfInputTrayInfo(session, &count) == 0 && count > 0 ? 0 : kFail;
}

LONG CADCIFLocal::GetValueBoolean(void*, const char* name, WORD, WORD* value) {
  return value ? ReadExact(name, value, sizeof(*value)) : kFail;
}
LONG CADCIFLocal::GetValueInteger(void*, const char* name, WORD, LONG* value) {
  return value ? ReadExact(name, value, sizeof(*value)) : kFail;
}
LONG CADCIFLocal::GetValueUInteger(void*, const char* name, WORD, DWORD* value) {
  return value ? ReadExact(name, value, sizeof(*value)) : kFail;
}
LONG CADCIFLocal::GetValueString(void*, const char* name, WORD, char* buffer, DWORD size) {
  if (!buffer || size == 0) return kFail;
  LONG rc = ReadExact(name, buffer, size);
  buffer[size - 1] = '\0';  // a stored text need not end in NUL
  return rc;
}

LONG CADCIFLocal::GetNumberOfInputTrayInfo(void*, LONG* count) {
  std::vector<BYTE> block;
  if (!count || !ReadTrays(block)) return kFail;
  *count = ReadLong(block, 0);
  return 0;
}

LONG CADCIFLocal::GetInputTrayInfo(void*, WORD index, InputTrayInfo* tray) {
  std::vector<BYTE> block;
  if (!tray || !ReadTrays(block)) return kFail;
  LONG count = ReadLong(block, 0);
  size_t base = 8 + kTrayStride * index;
  // Both the stated count and the real block size must cover the tray. Index 1 gives base 40 and
  // needs 64 bytes.
  if (count <= 0 || index >= count || base + 24 > block.size()) return kFail;
  // A size that does not survive the scaling is a bad record, not a wrap.
  int64_t length = int64_t{ReadLong(block, base + 16)} * 100;
  // Widened before multiplying: 21474837 * 100 is 2147483700, just over INT32_MAX, and is refused
  // below.
  int64_t width = int64_t{ReadLong(block, base + 20)} * 100;
  if (length > INT32_MAX || length < INT32_MIN || width > INT32_MAX || width < INT32_MIN) return kFail;
  std::memset(tray, 0, sizeof(*tray));
  tray->kind = ReadLong(block, base);
  LONG media = ReadLong(block, base + 8);
  tray->length = static_cast<int32_t>(length);
  tray->width = static_cast<int32_t>(width);
  // Copying one byte less than the field keeps the NUL left by the memset.
  std::strncpy(tray->paperType, MediaName(media), sizeof(tray->paperType) - 1);
  return 0;
}

}  // namespace Qvpf
