/*
 * Adjusts what the base plug-in feature answers, mostly by calling it and then correcting the
 * result, or by swapping the input before the call. The input bin reconciles two values, so even
 * its reads can write to the store or device mode. The font feature treats all-zero data as a
 * request for a default record that it builds once. The other kinds replace only the
 * "DefaultOption" attribute and hand out pointers to their own members, which stay valid no longer
 * than the feature. The accounting default may first wait for a COM probe on a worker thread.
 */
#include "model/Feature_Special.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "constraints/CstTarget.h"
#include "model/DeviceModelContainer.h"
#include "model/IDeviceModelMgr.h"
#include "paper/PaperInfo.h"
#include "stand/machine.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

const char kInputSlot[] = "InputSlot";
const char kHcfMacro[] = "@CM_InputBin_CannotSelectWhen_HCFTray";

// A null keyword is simply not the default keyword, so such a query goes on to the base class.
bool IsDefaultOption(PCSTR keyword) { return keyword && std::strcmp(keyword, "DefaultOption") == 0; }

// Answers a value and its size; the caller's type stays as it was.
void PutValue(PBYTE* value, DWORD* size, const void* v, DWORD s) {
  // Either output may be null. The pointer leads into memory the feature owns, so the caller must
  // neither free nor change it; the const_cast only satisfies the PBYTE signature.
  if (value) *value = reinterpret_cast<PBYTE>(const_cast<void*>(v));
  if (size) *size = s;
}

// Null and empty text count as zero too: "" and "000" give true, "0x0" gives false.
bool AllZeroText(PCSTR text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != '0') return false;
  return true;
}

// A size of 0 gives true, so callers check for the exact record size first.
bool AllZeroBytes(const void* data, DWORD size) {
  const BYTE* b = static_cast<const BYTE*>(data);
  return std::all_of(b, b + size, [](BYTE c) { return c == 0; });
}

// Leading blanks and a sign, then digits up to the first other character.
LONG LeadingNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t n = 0;
  // The cap is applied after each digit, so the next multiplication by ten stays well inside 64
  // bits: "99999999999" ends as 2147483647. " -12ab" gives -12, and text without leading digits
  // gives 0.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = std::min<int64_t>(n * 10 + (text[i] - u'0'), INT32_MAX);
  return static_cast<LONG>(negative ? -n : n);
}

// Without a manager or description the list is empty, which excludes no option.
std::vector<std::string> MacroOptions(IDeviceModelMgr* manager, const char* macro, const char* context) {
  std::vector<std::string> options;
  CDeviceDescription_PlugIn* description = manager ? manager->GetDeviceDescription() : nullptr;
  if (description) EvaluateMacroConstraint(description, manager, macro, context, options);
  return options;
}

// Sizes above this are no record of ours: they fall back to the default.
constexpr uint64_t kMaxRecordSize = 16u << 20;

}  // namespace

// ---- CFeature_InputBin ----

CFeature_InputBin::CFeature_InputBin(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                                     const DxdNode& node)
    : CFeature_PlugIn(manager, container, name, node, false) {
  // The translation is needed even when "InputBin" mirrors no core feature.
  LoadCoreOptionMap(container_);
}

// Several plug-in options can share one core option. The first one in map order that the macro
// does not exclude wins, so the order of the map's keys decides between equals.
std::string CFeature_InputBin::FindAgreeingOption(const std::string& coreValue) {
  const std::vector<std::string> excluded = MacroOptions(manager_, kHcfMacro, "InputBin");
  for (const auto& [plugInOption, coreOption] : coreOptions_) {
    if (coreOption != coreValue) continue;
    if (std::find(excluded.begin(), excluded.end(), plugInOption) != excluded.end()) continue;
    return plugInOption;
  }
  return {};
}

// The plug-in value goes first, and the core slot follows only after exactly S_OK. An option
// without a translation leaves the slot as it was.
HRESULT CFeature_InputBin::DoSetCurrentOption(PCSTR option, DWORD* result) {
  HRESULT hr = CFeature_PlugIn::DoSetCurrentOption(option, result);
  if (!IsPostScript() || hr != S_OK) return hr;
  std::string core;
  if (TranslateToCoreOption(option, core) && manager_) manager_->SetValue(kInputSlot, core);
  return S_OK;
}

HRESULT CFeature_InputBin::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                                 const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                                 DWORD* pairsWritten, DWORD* result) {
  HRESULT hr =
      CFeature_PlugIn::DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
  if (!IsPostScript() || hr != S_OK || !pairs || pairCount == 0) return hr;
  std::string core;
  // Only the first pair is mirrored to the core slot; further pairs are handled by the base call
  // alone.
  if (TranslateToCoreOption(pairs[0].pszOption, core) && manager_)
    manager_->SetValueInDevmode(devmode, size, kInputSlot, core.c_str());
  return S_OK;
}

// A read that also repairs. If the stored option translates to A while the core holds B, the core
// wins when some permitted plug-in option maps to B: that option is answered and stored. Otherwise
// the stored option stands and A is written to the core. A core value that cannot be read, or an
// option without a translation, leaves the base answer alone.
HRESULT CFeature_InputBin::DoGetCurrentOption(PCSTR* option) {
  HRESULT hr = CFeature_PlugIn::DoGetCurrentOption(option);
  if (!IsPostScript() || hr != S_OK || !option || !manager_) return hr;
  std::string coreValue, translated;
  if (manager_->GetValue(std::string(kInputSlot), coreValue) != S_OK) return S_OK;
  if (!TranslateToCoreOption(*option, translated) || translated == coreValue) return S_OK;
  if (manager_->GetValue(std::string(kInputSlot), coreValue) != S_OK) return S_OK;
  const std::string agreeing = FindAgreeingOption(coreValue);
  if (agreeing.empty()) {
    manager_->SetValue(kInputSlot, translated);
    return S_OK;
  }
  // The map's key outlives this call; the stored text may not.
  *option = coreOptions_.find(agreeing)->first.c_str();
  DWORD result = 0;
  // The set runs through the override above, so the plug-in store and then the core slot are
  // handled as for a set from outside. Its result does not alter the answer.
  DoSetCurrentOption(*option, &result);
  return S_OK;
}

// Follows the same reconciliation as DoGetCurrentOption, but reads and repairs the given device
// mode instead of the current values.
HRESULT CFeature_InputBin::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  HRESULT hr = CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option);
  if (!IsPostScript() || hr != S_OK || !option || !manager_) return hr;
  PCSTR core = nullptr;
  std::string translated;
  if (manager_->GetValueFromDevmode(devmode, size, kInputSlot, &core) != S_OK || !core) return S_OK;
  if (!TranslateToCoreOption(*option, translated) || translated == core) return S_OK;
  // Cleared so that a second read which succeeds without giving text counts as no value and does
  // not reuse the earlier pointer.
  core = nullptr;
  if (manager_->GetValueFromDevmode(devmode, size, kInputSlot, &core) != S_OK || !core) return S_OK;
  const std::string agreeing = FindAgreeingOption(core);
  // The device mode is the caller's to change: the read answers about it.
  DEVMODEW* target = const_cast<DEVMODEW*>(devmode);
  // No permitted option matches the core, so the device mode's slot is changed to fit the plug-in
  // option. The caller's buffer must therefore be writable despite the const parameter.
  if (agreeing.empty()) {
    manager_->SetValueInDevmode(target, size, kInputSlot, translated.c_str());
    return S_OK;
  }
  *option = coreOptions_.find(agreeing)->first.c_str();
  // The pair only borrows its texts, from name_ and from a map key, and both outlast the call.
  // FALSE asks for no conflict resolution while a read is under way.
  PRINT_FEATURE_OPTION pair{name_.c_str(), *option};
  DWORD written = 0, result = 0;
  DoSetOptionsInDevmode(target, size, FALSE, &pair, 1, &written, &result);
  return S_OK;
}

// ---- CFeature_LogFont ----

CFeature_LogFont::CFeature_LogFont(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                                   const DxdNode& node)
    : CFeature_PlugIn(manager, container, name, node, false) {}

CFeature_LogFont::~CFeature_LogFont() = default;

void CFeature_LogFont::Build() {
  // The record is built once per object; later changes to the resource strings are not picked up.
  if (built_) return;
  // Five 4-byte numbers, eight single bytes and 32 two-byte characters make 20 + 8 + 64 = 92.
  // Another layout stops the build here.
  static_assert(sizeof(LOGFONTW) == kRecordSize);
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  std::u16string charset, face;
  if (description) {
    if (!resources_) resources_ = std::make_unique<CResourceHandler>(description->GetFolder());
    CDXDQuery query(description);
    // A string that fails to load counts as empty, which leads to character set 0 or an empty face
    // name, not to an error.
    if (!resources_->LoadString(query, 21090, charset)) charset.clear();
    if (!resources_->LoadString(query, 50109, face)) face.clear();
  }
  // Zeroing first gives the unset fields and the tail of the face name fixed contents, so the
  // record and its text come out the same each time.
  LOGFONTW font{};
  // The non-zero height and weight also keep the default from being all zero itself, so it is not
  // mistaken for the marker it replaces.
  font.lfHeight = 72;
  font.lfWeight = 400;
  // Only the low eight bits remain: "134" gives 134, while "300" would give 44.
  font.lfCharSet = static_cast<BYTE>(LeadingNumber(charset));
  font.lfQuality = 2;
  // The face field holds 32 characters, so a longer name is cut to 31 to leave room for the
  // terminator.
  const size_t n = std::min<size_t>(face.size(), 31);
  std::copy(face.begin(), face.begin() + n, font.lfFaceName);
  font.lfFaceName[n] = 0;
  std::memcpy(record_, &font, kRecordSize);
  recordText_ = BytesToHexString(record_, recordSize_);
  built_ = true;
}

const BYTE* CFeature_LogFont::GetDefaultRecord() {
  Build();
  return record_;
}

const std::string& CFeature_LogFont::GetDefaultRecordText() {
  Build();
  return recordText_;
}

HRESULT CFeature_LogFont::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  Build();
  PutValue(value, size, record_, recordSize_);
  return S_OK;
}

HRESULT CFeature_LogFont::DoGetCurrentOptionData(void* buffer, DWORD* size) {
  HRESULT hr = CFeature_PlugIn::DoGetCurrentOptionData(buffer, size);
  // The base call has filled the buffer and size by now. Only a full 92-byte record of zeros is
  // replaced; a null buffer or another size passes through as the base left it.
  if (hr == S_OK && buffer && size && *size == kRecordSize && AllZeroBytes(buffer, kRecordSize)) {
    Build();
    std::memcpy(buffer, record_, kRecordSize);
  }
  return hr;
}

HRESULT CFeature_LogFont::DoSetCurrentOptionData(const void* data, DWORD size) {
  // The replacement happens before the base call, so the real default is what gets passed on for
  // storing.
  if (data && size == kRecordSize && AllZeroBytes(data, size)) {
    Build();
    data = record_;
  }
  return CFeature_PlugIn::DoSetCurrentOptionData(data, size);
}

HRESULT CFeature_LogFont::DoGetCurrentOption(PCSTR* option) {
  HRESULT hr = CFeature_PlugIn::DoGetCurrentOption(option);
  // A null answer counts as zero text as well. The replacement points into recordText_, so it
  // lasts as long as the feature.
  if (hr == S_OK && option && AllZeroText(*option)) *option = GetDefaultRecordText().c_str();
  return hr;
}

HRESULT CFeature_LogFont::DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) {
  HRESULT hr = CFeature_PlugIn::DoGetCurrentOptionFromDevmode(devmode, size, option);
  if (hr == S_OK && option && AllZeroText(*option)) *option = GetDefaultRecordText().c_str();
  return hr;
}

HRESULT CFeature_LogFont::DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                                DWORD* pairsWritten, DWORD* result) {
  if (!pairs || pairCount == 0 || !AllZeroText(pairs[0].pszOption))
    return CFeature_PlugIn::DoSetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten,
                                                  result);
  // The caller's pairs are const, so the list is copied and only the first option changed. The
  // copy has to live until the base call returns.
  std::vector<PRINT_FEATURE_OPTION> copy(pairs, pairs + pairCount);
  copy[0].pszOption = GetDefaultRecordText().c_str();
  return CFeature_PlugIn::DoSetOptionsInDevmode(devmode, size, resolveConflicts, copy.data(), pairCount,
                                                pairsWritten, result);
}

HRESULT CFeature_LogFont::DoSetCurrentOption(PCSTR option, DWORD* result) {
  // A null option is accepted here and means the default font.
  if (AllZeroText(option)) option = GetDefaultRecordText().c_str();
  return CFeature_PlugIn::DoSetCurrentOption(option, result);
}

// ---- CFeature_FormFolder ----

FormFolderContext::FormFolderContext(CDeviceDescription_PlugIn* description, UINT stringId)
    : resources(description ? description->GetFolder() : std::u16string()),
      description(description),
      query(description),
      stringId(stringId) {}

CFeature_FormFolder::CFeature_FormFolder(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                         const char* name, const DxdNode& node)
    : CFeature_PlugIn(manager, container, name, node, false) {}

HRESULT CFeature_FormFolder::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  // The folder is worked out on the first query and then kept, so every later query returns a
  // pointer to the same text.
  if (!built_) {
    FormFolderContext context(manager_ ? manager_->GetDeviceDescription() : nullptr, kFormFolderString);
    folder_ = WideToUtf8(GetSharedFolderPath(context.resources, context.query, context.stringId));
    built_ = true;
  }
  // The size includes the terminating zero: a folder text of 10 bytes is reported as 11.
  PutValue(value, size, folder_.c_str(), static_cast<DWORD>(folder_.size() + 1));
  return S_OK;
}

// ---- CFeature_SpecialPageSummary ----

CFeature_SpecialPageSummary::CFeature_SpecialPageSummary(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                                         const char* name, const DxdNode& node)
    : CFeature_PlugIn(manager, container, name, node, false) {
  std::string dataType;
  std::vector<std::string> tokens;
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  if (description && GetFeatureAttributeText("*DataType:", dataType) == S_OK)
    description->SplitList(dataType.c_str(), tokens);
  DWORD n = 0;
  // The second list item is the size: "4096" gives 4096 bytes. A missing or unreadable item, 0, or
  // anything above 16777216 keeps the 8283 default.
  if (tokens.size() >= 2 && ParseUInt(tokens[1].c_str(), n) && n != 0 && n <= kMaxRecordSize) recordSize_ = n;
  // Allocated only after the size is settled, so recordSize_ always matches the buffer that the
  // query below hands out.
  record_.assign(recordSize_, 0);
}

HRESULT CFeature_SpecialPageSummary::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!IsDefaultOption(keyword)) return CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  PutValue(value, size, record_.data(), recordSize_);
  return S_OK;
}

// ---- CFeature_AccountingSystem ----

CFeature_AccountingSystem::CFeature_AccountingSystem(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                                     const char* name, const DxdNode& node)
    : CFeature_PlugIn(manager, container, name, node, false) {}

HRESULT CFeature_AccountingSystem::QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  // The base call runs first, so type and the returned status are its own even when the text is
  // replaced below.
  HRESULT hr = CFeature_PlugIn::QueryFeatureAttribute(keyword, type, value, size);
  if (!IsDefaultOption(keyword) || !manager_) return hr;
  PCSTR featureSet = nullptr;
  // If the feature set cannot be read, the base answer stands; "Standard" is not forced.
  if (manager_->GetValue("pfsst_FeatureSet", &featureSet) != S_OK || !featureSet) return hr;
  // The name is compared first because the probe starts a thread and can block for the whole wait.
  // Other devices skip that cost.
  if (std::strcmp(featureSet, "QV") == 0 && ProbeCredentialComponent()) return hr;
  // "Standard" is reported as 9 bytes, counting the terminator.
  PutValue(value, size, defaultText_.c_str(), static_cast<DWORD>(defaultText_.size() + 1));
  return hr;
}

// ---- ProbeCredentialComponent ----

namespace {

// {1F31593B-ADAB-461A-BE77-99B2A7B0686F}
const CLSID kCredentialClass = {0x1F31593B, 0xADAB, 0x461A, {0xBE, 0x77, 0x99, 0xB2, 0xA7, 0xB0, 0x68, 0x6F}};
// {1970A916-F7FB-4C33-B191-351C5ACE45B6}
const IID kCredentialInterface = {0x1970A916, 0xF7FB, 0x4C33, {0xB1, 0x91, 0x35, 0x1C, 0x5A, 0xCE, 0x45, 0xB6}};

constexpr DWORD kDefaultProbeWait = 60000;

// Returns a reference so that the setter and the reset can assign through it. The static
// initialiser registers the reset once, on first use, however often the wait is read.
DWORD& ProbeWait() {
  static DWORD wait = kDefaultProbeWait;
  static const bool registered = [] {
    Stand::RegisterReset("qvfw credential probe wait", [] { ProbeWait() = kDefaultProbeWait; });
    return true;
  }();
  (void)registered;
  return wait;
}

// Shared by the caller and the worker, so the worker can finish writing
// after the caller has stopped waiting.
struct ProbeState {
  // A plain bool is enough because the caller reads it only after the wait has shown that the
  // worker ended.
  bool created = false;
};

DWORD WINAPI ProbeThread(LPVOID parameter) {
  // Takes over the heap holder, which is freed when the thread function returns. The copy below
  // keeps the state alive even if the caller has timed out and dropped its own reference.
  std::unique_ptr<std::shared_ptr<ProbeState>> holder(static_cast<std::shared_ptr<ProbeState>*>(parameter));
  std::shared_ptr<ProbeState> state = *holder;
  // COM is initialised per thread, so using a worker leaves the caller's apartment untouched.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IUnknown* object = nullptr;
  if (SUCCEEDED(CoCreateInstance(kCredentialClass, nullptr, CLSCTX_INPROC_SERVER, kCredentialInterface,
                                 reinterpret_cast<void**>(&object))) &&
      object) {
    state->created = true;
    // The object must be released before CoUninitialize, while its in-process server is still
    // loaded.
    object->Release();
  }
  // Only a successful initialisation, S_FALSE included, may be balanced by CoUninitialize.
  if (SUCCEEDED(init)) CoUninitialize();
  return 0;
}

}  // namespace

// Takes effect for probes that begin waiting afterwards.
void SetCredentialProbeWait(DWORD milliseconds) { ProbeWait() = milliseconds; }

// Nothing is cached: each call starts a new thread and may block for the full wait.
bool ProbeCredentialComponent() {
  auto state = std::make_shared<ProbeState>();
  // CreateThread passes a single raw pointer, so the worker's share of the state travels in a
  // heap-allocated shared_ptr that the worker deletes.
  auto* holder = new std::shared_ptr<ProbeState>(state);
  HANDLE thread = CreateThread(nullptr, 0, ProbeThread, holder, 0, nullptr);
  if (!thread) {
    // No thread started, so the holder is still ours to free.
    delete holder;
    return false;
  }
  const bool finished = WaitForSingleObject(thread, ProbeWait()) == WAIT_OBJECT_0;
  // Closing the handle does not stop the thread. After a timeout it runs on and cleans up its own
  // share.
  CloseHandle(thread);
  // The thread has ended when the wait succeeded, so the flag is settled.
  return finished && state->created;
}

}  // namespace Qvpf
