// The core's side of a plug-in: start-up calls and the device-mode calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "objects.h"

namespace Stand {

using printcore::CoreState;

namespace {

// One row of the table below: the dmFields bit that says a field is set, and the byte range the
// field occupies in DEVMODEW. Width must match the member's real size, since the copy is a raw
// memcpy.
struct FieldCopy {
  DWORD bit;
  size_t offset, width;
};

// Public fields a conversion or merge takes from an incoming device mode.
const FieldCopy kFields[] = {
    {DM_ORIENTATION, offsetof(DEVMODEW, dmOrientation), 2},
    {DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperSize), 2},
    {DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperLength), 2},
    {DM_PAPERWIDTH, offsetof(DEVMODEW, dmPaperWidth), 2},
    {DM_SCALE, offsetof(DEVMODEW, dmScale), 2},
    {DM_COPIES, offsetof(DEVMODEW, dmCopies), 2},
    {DM_DEFAULTSOURCE, offsetof(DEVMODEW, dmDefaultSource), 2},
    {DM_PRINTQUALITY, offsetof(DEVMODEW, dmPrintQuality), 2},
    {DM_COLOR, offsetof(DEVMODEW, dmColor), 2},
    {DM_DUPLEX, offsetof(DEVMODEW, dmDuplex), 2},
    {DM_YRESOLUTION, offsetof(DEVMODEW, dmYResolution), 2},
    {DM_TTOPTION, offsetof(DEVMODEW, dmTTOption), 2},
    {DM_COLLATE, offsetof(DEVMODEW, dmCollate), 2},
    {DM_FORMNAME, offsetof(DEVMODEW, dmFormName), 2 * CCHFORMNAME},
    {DM_NUP, offsetof(DEVMODEW, dmNup), 4},
    {DM_ICMMETHOD, offsetof(DEVMODEW, dmICMMethod), 4},
    {DM_ICMINTENT, offsetof(DEVMODEW, dmICMIntent), 4},
    {DM_MEDIATYPE, offsetof(DEVMODEW, dmMediaType), 4},
    {DM_DITHERTYPE, offsetof(DEVMODEW, dmDitherType), 4},
};

// Views the buffer's bytes in place, so the pointer dies with any resize, move or reassignment of
// the vector. Callers take it again after such a step.
DEVMODEW* AsDevmode(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }

// An incoming device mode must hold its own public part and driver extra.
bool ValidIncoming(const DEVMODEW* in, size_t cb) {
  // The first test makes dmSize, dmDriverExtra and dmFields readable before the next line looks at
  // them. After that the sizes the structure claims are held against the bytes given: dmSize 220
  // with dmDriverExtra 140 needs cb of at least 360.
  if (!in || cb < offsetof(DEVMODEW, dmFields) + 4) return false;
  return in->dmSize >= offsetof(DEVMODEW, dmFields) + 4 && size_t(in->dmSize) + in->dmDriverExtra <= cb;
}

// Expects out to be a full DEVMODEW, because only the incoming size is checked. Fields that the
// source does not flag keep the value and the flag they already have in out.
void CopyPublicFields(const DEVMODEW* in, DEVMODEW* out) {
  for (const FieldCopy& f : kFields) {
    // A set bit is not enough: an older, shorter structure may end before the field. With a dmSize
    // that stops right after dmFields nothing is copied, even if DM_COPIES is set.
    if (!(in->dmFields & f.bit) || f.offset + f.width > in->dmSize) continue;
    std::memcpy(reinterpret_cast<BYTE*>(out) + f.offset, reinterpret_cast<const BYTE*>(in) + f.offset, f.width);
    out->dmFields |= f.bit;
  }
}

// A printer context makes two cores of one description file, and every
// context of the process reads it again: a text read before gives the model
// it gave then, found by the whole text (an edited file is another text).
// Failures are not kept, so that each tells its own message.
bool ReadDescription(CoreKind kind, std::string_view text, printcore::Description* d, std::string* error) {
  // The kind is part of the key because the same text goes to a different reader for each kind.
  struct Parsed {
    CoreKind kind;
    std::string text;
    printcore::Description description;
  };
  static std::mutex lock;
  static std::deque<Parsed> parsed;  // the last few texts
  {
    // The lock covers the search and the copy out, but not the parsing below, so a long
    // description does not hold up other threads. Two threads that miss on the same text both
    // parse it and both store it; the search then takes the first of the equal entries.
    std::lock_guard<std::mutex> g(lock);
    for (const Parsed& p : parsed)
      if (p.kind == kind && p.text == text) {
        *d = p.description;
        return true;
      }
  }
  const bool ok = kind == CoreKind::HostBased ? printcore::ReadGpd(text, d, error) : printcore::ReadPpd(text, d, error);
  if (ok) {
    std::lock_guard<std::mutex> g(lock);
    // At most four texts are kept, and the fifth pushes out the one stored first. A hit does not
    // move an entry back, so the order is that of storing, not of use.
    if (parsed.size() >= 4) parsed.pop_front();
    parsed.push_back(Parsed{kind, std::string(text), *d});
  }
  return ok;
}

}  // namespace

// The core's own three objects live as long as the PrintCore, whereas the plug-in pointers come
// and go with Attach and Detach. At most one of uiPlugin and renderPlugin is set, and it owns the
// reference that QueryInterface gave.
struct PrintCore::Objects {
  IPrintCoreHelper* helper = nullptr;
  IPrintCoreUI2* ui = nullptr;
  IPrintOemDriverUni* driver = nullptr;
  IPrintOemUI* uiPlugin = nullptr;
  IPrintOemUni3* renderPlugin = nullptr;
  PluginInfo info;
  OEMDMPARAM last{};
  DWORD lastMode = 0;

  // Gives null when no plug-in is attached, since casting the null renderPlugin stays null. The
  // other methods use this as their test for a plug-in.
  IPrintOemCommon* Common() const {
    return uiPlugin ? static_cast<IPrintOemCommon*>(uiPlugin) : static_cast<IPrintOemCommon*>(renderPlugin);
  }
};

PrintCore::PrintCore(std::shared_ptr<CoreState> state) : state_(std::move(state)), objects_(new Objects) {
  objects_->helper = printcore::NewHelper(state_);
  objects_->ui = printcore::NewCoreUI(state_);
  objects_->driver = printcore::NewDriverUni(state_);
}

// The plug-in is released first, while the core still holds its references to the interfaces it
// published to it.
PrintCore::~PrintCore() {
  Detach();
  objects_->helper->Release();
  objects_->ui->Release();
  objects_->driver->Release();
}

std::unique_ptr<PrintCore> PrintCore::FromText(CoreKind kind, std::string_view text, std::string* error) {
  std::string ignored;
  // The readers write their message through the pointer without testing it, so a caller's null is
  // replaced by a local string.
  if (!error) error = &ignored;
  if (text.size() > kMaxDescriptionBytes) {
    *error = "the description is larger than 16 MiB (" + std::to_string(text.size()) + " bytes)";
    return nullptr;
  }
  printcore::Description d;
  if (!ReadDescription(kind, text, &d, error)) return nullptr;
  return std::unique_ptr<PrintCore>(new PrintCore(std::make_shared<CoreState>(kind, std::move(d))));
}

bool PrintCore::ReadFileText(const std::string& hostPath, std::string* text, std::string* error) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Anything but a regular file, such as a directory, is refused here, because st_size is used
  // below to size the buffer.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (error) *error = "cannot read " + hostPath;
    return false;
  }
  // Refused before it is read into memory.
  if (uint64_t(st.st_size) > kMaxDescriptionBytes) {
    ::close(fd);
    if (error) *error = hostPath + ": the description is larger than 16 MiB (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  // One read of the size the file has, and one that finds its end (the
  // buffer is not filled first: only what was read is copied out).
  size_t capacity = size_t(st.st_size) + 1, got = 0;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    // Reached only if the file grew after fstat. The buffer must grow before the read, because a
    // read of zero bytes would return 0 and pass for the end of the file. The size limit is not
    // tested again here; FromText applies it to the text it is given.
    if (got == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), buffer.get(), got);
      buffer = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, buffer.get() + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      if (error) *error = "cannot read " + hostPath;
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  // The caller's string is written only on success, so every failure above leaves it as it was.
  text->assign(buffer.get(), got);
  return true;
}

std::unique_ptr<PrintCore> PrintCore::FromFile(CoreKind kind, const std::string& hostPath, std::string* error) {
  std::string text;
  // The message from ReadFileText already names the path, while those from FromText do not, so
  // only the latter get the prefix below.
  if (!ReadFileText(hostPath, &text, error)) return nullptr;
  auto core = FromText(kind, text, error);
  if (!core && error) *error = hostPath + ": " + *error;
  return core;
}

CoreKind PrintCore::Kind() const { return state_->kind; }
size_t PrintCore::PrivateSize() const { return state_->PrivateSize(); }

std::vector<std::u16string> PrintCore::DeviceFonts() const {
  // The list is copied while the lock is held, so the caller's vector does not depend on the state
  // afterwards.
  std::lock_guard<std::recursive_mutex> l(state_->lock);
  return state_->desc.deviceFonts;
}

void PrintCore::SetPrinter(HANDLE hPrinter, HANDLE hModule, std::u16string_view deviceName) {
  std::lock_guard<std::recursive_mutex> l(state_->lock);
  state_->hPrinter = hPrinter;
  state_->hModule = hModule;
  state_->deviceName = deviceName;
  // Replaces the current device mode as a whole, so changes made through CurrentDevmode() before
  // this call are lost. It is the state's own default, without a plug-in part.
  state_->current = state_->DefaultDevmode();
}

IPrintCoreHelper* PrintCore::Helper() { return objects_->helper; }
IPrintCoreUI2* PrintCore::CoreUI() { return objects_->ui; }
IPrintOemDriverUni* PrintCore::DriverUni() { return objects_->driver; }
POEMUIOBJ PrintCore::UiObject() { return &state_->uiObject; }
const PluginInfo& PrintCore::Plugin() const { return objects_->info; }
const OEMDMPARAM& PrintCore::LastDevModeParam() const { return objects_->last; }
DWORD PrintCore::LastDevModeMode() const { return objects_->lastMode; }
const std::string& PrintCore::SpoolData() const { return state_->spool; }
// Hands out the state's own buffer, not a copy: edits take effect directly, and SetPrinter
// overwrites them.
std::vector<BYTE>& PrintCore::CurrentDevmode() { return state_->current; }

// May be called with nothing attached and more than once, as the pointers are cleared after their
// release. It also resets the plug-in information, which Attach has to save if it wants to keep
// it.
void PrintCore::Detach() {
  if (objects_->uiPlugin) objects_->uiPlugin->Release();
  if (objects_->renderPlugin) objects_->renderPlugin->Release();
  objects_->uiPlugin = nullptr;
  objects_->renderPlugin = nullptr;
  objects_->info = PluginInfo();
}

HRESULT PrintCore::Attach(IUnknown* plugin) {
  // Comes before the null test, so Attach(nullptr) also removes the present plug-in before it
  // returns E_POINTER. When the same object is attached again, the caller's own reference has to
  // keep it alive across this release.
  Detach();
  if (!plugin) return E_POINTER;
  Objects& o = *objects_;
  void* p = nullptr;
  // The UI interface is asked for first, so an object that offers both is attached as a UI plug-in
  // and info.render is not set.
  if (SUCCEEDED(plugin->QueryInterface(IID_IPrintOemUI, &p)) && p) {
    o.uiPlugin = static_cast<IPrintOemUI*>(p);
  } else if (SUCCEEDED(plugin->QueryInterface(IID_IPrintOemUni3, &p)) && p) {
    o.renderPlugin = static_cast<IPrintOemUni3*>(p);
    o.info.render = true;
  } else {
    return E_NOINTERFACE;
  }
  IPrintOemCommon* common = o.Common();
  DWORD needed = 0;
  // Signature and version are required, and failing either undoes the attachment. The request for
  // helper interfaces below is optional: on failure the field keeps its initial value.
  HRESULT hr = common->GetInfo(OEMGI_GETSIGNATURE, &o.info.signature, sizeof(DWORD), &needed);
  if (SUCCEEDED(hr)) hr = common->GetInfo(OEMGI_GETVERSION, &o.info.version, sizeof(DWORD), &needed);
  if (FAILED(hr)) {
    Detach();
    return hr;
  }
  DWORD requested = 0;
  if (SUCCEEDED(common->GetInfo(OEMGI_GETREQUESTEDHELPERINTERFACES, &requested, sizeof(DWORD), &needed)))
    o.info.requestedHelpers = requested;
  bool wantHelper = (o.info.requestedHelpers & OEMPUBLISH_IPRINTCOREHELPER) != 0;
  std::vector<IUnknown*> offers;
  // The order of the offers differs by kind: a UI plug-in gets the helper before the core UI, a
  // rendering one gets the driver before the helper. The helper is offered only on request.
  if (o.uiPlugin) {
    if (wantHelper) offers.push_back(o.helper);
    offers.push_back(o.ui);
  } else {
    offers.push_back(o.driver);
    if (wantHelper) offers.push_back(o.helper);
  }
  // The results are recorded in the order of the offers but not judged, so a plug-in that declines
  // an interface still attaches.
  for (IUnknown* offer : offers)
    o.info.publishResults.push_back(o.uiPlugin ? o.uiPlugin->PublishDriverInterface(offer)
                                               : o.renderPlugin->PublishDriverInterface(offer));
  // No buffers are passed: this call only asks for the size, which the plug-in returns in
  // cbBufSize.
  OEMDMPARAM param{};
  hr = CallDevMode(OEMDM_SIZE, &param);
  // The whole driver extra (core part and plug-in part) is a 16-bit count.
  if (SUCCEEDED(hr) && (param.cbBufSize < sizeof(OEM_DMEXTRAHEADER) || param.cbBufSize + PrivateSize() > 0xFFFF))
    hr = E_FAIL;
  if (FAILED(hr)) {
    // Detach clears the information, so it is saved and put back. Plugin() can then still tell the
    // signature, version and publish results of a plug-in whose size call failed or whose size was
    // refused, though it is no longer attached.
    PluginInfo keep = o.info;
    Detach();
    o.info = keep;
    return hr;
  }
  o.info.privateSize = param.cbBufSize;
  return S_OK;
}

// Callers fill in only the buffers and their size; the size of the structure, the driver object
// and the handles are set here for each call.
HRESULT PrintCore::CallDevMode(DWORD mode, OEMDMPARAM* param) {
  IPrintOemCommon* common = objects_->Common();
  if (!common) return E_FAIL;
  param->cbSize = sizeof(OEMDMPARAM);
  param->pdriverobj = &state_->uiObject;
  param->hPrinter = state_->hPrinter;
  param->hModule = state_->hModule;
  HRESULT hr = common->DevMode(mode, param);
  // Recorded before the result is looked at, so LastDevModeParam and LastDevModeMode also describe
  // a call that failed.
  objects_->last = *param;
  objects_->lastMode = mode;
  return hr;
}

HRESULT PrintCore::DefaultDevmode(std::vector<BYTE>* out) {
  if (!out) return E_POINTER;
  std::vector<BYTE> buf = state_->DefaultDevmode();
  if (!objects_->Common()) {
    *out = std::move(buf);
    return S_OK;
  }
  // The layout is the public part, then the core's private part, then the plug-in's part, so the
  // plug-in's bytes start at this offset. They are zeroed before the plug-in fills them.
  size_t core = sizeof(DEVMODEW) + PrivateSize();
  DWORD size = objects_->info.privateSize;
  buf.resize(core + size, 0);
  // The plug-in sees the device mode as it stands before its part is added.
  OEMDMPARAM param{};
  param.pPublicDMIn = AsDevmode(buf);
  param.pPublicDMOut = AsDevmode(buf);
  param.pOEMDMOut = buf.data() + core;
  param.cbBufSize = size;
  HRESULT hr = CallDevMode(OEMDM_DEFAULT, &param);
  if (FAILED(hr)) return hr;
  // Written only after the call. With a core part of 100 bytes and a plug-in part of 40 it becomes
  // 140; the limit tested in Attach keeps the sum within a WORD.
  AsDevmode(buf)->dmDriverExtra = WORD(PrivateSize() + size);
  *out = std::move(buf);
  return S_OK;
}

namespace {

// The plug-in part of a device mode of this core, or null.
BYTE* PluginPart(CoreState& s, DEVMODEW* dm, size_t cb) {
  if (!s.LocateCore(dm, cb)) return nullptr;
  // With dmSize 220, a core part of 100 and dmDriverExtra 140, the part starts at 320 and must end
  // by 360. Its header has to fit, and the dwSize it declares may be at most 40.
  size_t at = dm->dmSize + s.PrivateSize(), end = size_t(dm->dmSize) + dm->dmDriverExtra;
  if (at + sizeof(OEM_DMEXTRAHEADER) > end) return nullptr;
  BYTE* p = reinterpret_cast<BYTE*>(dm) + at;
  OEM_DMEXTRAHEADER h;
  // The header is copied out because the part may start at an offset that is not aligned for its
  // members.
  std::memcpy(&h, p, sizeof h);
  if (h.dwSize < sizeof(OEM_DMEXTRAHEADER) || at + h.dwSize > end) return nullptr;
  return p;
}

}  // namespace

HRESULT PrintCore::ConvertDevmode(const DEVMODEW* in, size_t cbIn, std::vector<BYTE>* out) {
  if (!out) return E_POINTER;
  if (!ValidIncoming(in, cbIn)) return E_INVALIDARG;
  std::vector<BYTE> result;
  // Conversion starts from a full default device mode, plug-in part included, so whatever the
  // source lacks keeps its default. The caller's vector is replaced only at the end, and a failure
  // leaves it unchanged.
  HRESULT hr = DefaultDevmode(&result);
  if (FAILED(hr)) return hr;
  // The plug-in may read but must not change the caller's device mode.
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(in),
                         reinterpret_cast<const BYTE*>(in) + in->dmSize + in->dmDriverExtra);
  DEVMODEW* src = AsDevmode(copy);
  DEVMODEW* dst = AsDevmode(result);
  CopyPublicFields(src, dst);
  std::vector<DWORD> slots;
  // A source without a readable core part, such as one from another driver, starts from the
  // default slots. Its public fields are then applied over them, so this must come before
  // PublicToSlots.
  if (!state_->ReadSlots(src, copy.size(), &slots)) slots = state_->DefaultSlots();
  state_->PublicToSlots(src, &slots);
  state_->WriteCore(dst, slots);
  state_->SlotsToPublic(dst, slots);
  if (objects_->Common()) {
    BYTE* part = PluginPart(*state_, src, copy.size());
    // Without a usable part in the source the plug-in is not called, and the part it wrote for
    // OEMDM_DEFAULT stays in the result.
    if (part) {
      OEMDMPARAM param{};
      param.pPublicDMIn = src;
      param.pPublicDMOut = dst;
      param.pOEMDMIn = part;
      param.pOEMDMOut = result.data() + sizeof(DEVMODEW) + PrivateSize();
      param.cbBufSize = objects_->info.privateSize;
      hr = CallDevMode(OEMDM_CONVERT, &param);
      if (FAILED(hr)) return hr;
    }
  }
  *out = std::move(result);
  return S_OK;
}

// Works in place on a device mode that must already have a core part; otherwise it returns
// E_INVALIDARG before anything is written. The plug-in is not called.
HRESULT PrintCore::TakePublicFields(DEVMODEW* dm, size_t cb) {
  std::lock_guard<std::recursive_mutex> l(state_->lock);
  std::vector<DWORD> slots;
  if (!dm || !state_->ReadSlots(dm, cb, &slots)) return E_INVALIDARG;
  state_->PublicToSlots(dm, &slots);
  state_->WriteCore(dm, slots);
  state_->SlotsToPublic(dm, slots);
  return S_OK;
}

HRESULT PrintCore::MergeDevmode(const DEVMODEW* in, size_t cbIn, std::vector<BYTE>* inOut) {
  if (!inOut) return E_POINTER;
  if (!ValidIncoming(in, cbIn)) return E_INVALIDARG;
  DEVMODEW* dst = AsDevmode(*inOut);
  size_t want = sizeof(DEVMODEW) + PrivateSize() + (objects_->Common() ? objects_->info.privateSize : 0);
  // The size is compared first, so an empty vector is refused before dst is read. The target must
  // have exactly the layout DefaultDevmode builds for the plug-in attached now; one made before
  // another plug-in was attached can fail here.
  if (inOut->size() != want || !state_->LocateCore(dst, inOut->size()) || dst->dmSize != sizeof(DEVMODEW) ||
      size_t(dst->dmDriverExtra) + dst->dmSize != want)
    return E_INVALIDARG;
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(in),
                         reinterpret_cast<const BYTE*>(in) + in->dmSize + in->dmDriverExtra);
  DEVMODEW* src = AsDevmode(copy);
  // The merge is done on a copy, so a plug-in that fails leaves the caller's device mode as it
  // was.
  std::vector<BYTE> result = *inOut;
  dst = AsDevmode(result);
  CopyPublicFields(src, dst);
  std::vector<DWORD> slots;
  // Unlike in ConvertDevmode, the fallback is the target's own slots and not the defaults, so
  // options already chosen there survive a source that has only public fields.
  if (!state_->ReadSlots(src, copy.size(), &slots)) state_->ReadSlots(dst, result.size(), &slots);
  state_->PublicToSlots(src, &slots);
  state_->WriteCore(dst, slots);
  state_->SlotsToPublic(dst, slots);
  if (objects_->Common()) {
    BYTE* part = PluginPart(*state_, src, copy.size());
    // If the source has no plug-in part, the target's existing plug-in settings are kept as they
    // are.
    if (part) {
      OEMDMPARAM param{};
      param.pPublicDMIn = src;
      param.pPublicDMOut = dst;
      param.pOEMDMIn = part;
      param.pOEMDMOut = result.data() + sizeof(DEVMODEW) + PrivateSize();
      param.cbBufSize = objects_->info.privateSize;
      HRESULT hr = CallDevMode(OEMDM_MERGE, &param);
      if (FAILED(hr)) return hr;
    }
  }
  *inOut = std::move(result);
  return S_OK;
}

}  // namespace Stand
