/*
 * Answers questions about features, options, device fonts and their attributes from a device
 * description, and reads and writes option values through a settings object. Names are first
 * turned into description nodes; attribute reads then end in GetNodeAttribute or
 * GetNodeWideAttribute, which also replace string references by text loaded from resource
 * libraries. Results go out as pointers and not as copies: into the description, into static
 * constants, or into texts and blocks that the model keeps. The caller therefore frees nothing,
 * and must not use a result after the model is gone.
 */
#include "model/DeviceModel_PlugIn.h"

#include <cstring>
#include <stdexcept>

#include "storage/PrinterDriverSettings.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// A node without an entry stands for the root of the description. It becomes a null parent here,
// so the same lookup code serves global keywords as well as those of a feature or option.
const DxdNode* Parent(const DxdNode& node) { return node.entry ? &node : nullptr; }

// A value containing this marker is not text itself but names a string in a resource library;
// ResolveResourceText takes it apart.
constexpr char kStringRef[] = "RESDLL.StringRes.";
const char16_t kUnknown[] = u"unknown";

// Hands out the address it is given without copying, so the data must outlive the call: a static,
// a cached block or description text. Type and size may be null, value may not. The const is cast
// away only to fit the signature; receivers must not write through the pointer.
void Put(DWORD* type, PBYTE* value, DWORD* size, DWORD t, const void* v, DWORD s) {
  if (type) *type = t;
  *value = reinterpret_cast<PBYTE>(const_cast<void*>(v));
  if (size) *size = s;
}

}  // namespace

CDeviceModel_PlugIn::CDeviceModel_PlugIn(CDeviceDescription_PlugIn* description, void* privateDevmode,
                                         HANDLE printer)
    : description_(description) {
  // The settings and the resource handler below are both built from the description, so a null one
  // has to stop construction first.
  if (!description) throw std::runtime_error("CDeviceModel_PlugIn");
  settings_ = std::make_unique<CPrinterDriverSettings>(description, printer, privateDevmode);
  resources_ = std::make_unique<CResourceHandler>(description->GetFolder());
}

CDeviceModel_PlugIn::~CDeviceModel_PlugIn() = default;

// ---- lookups ----

bool CDeviceModel_PlugIn::FindFeatureNode(PCSTR feature, DxdNode& node) {
  // Features are searched at the root. A null name counts as not found, so callers need no check
  // of their own.
  return feature && description_->FindChildByValue(nullptr, &node, "*Feature:", feature) == S_OK;
}

// The search stays under the given feature, so options of the same name in different features do
// not get mixed up.
bool CDeviceModel_PlugIn::FindOptionNode(const DxdNode& featureNode, PCSTR option, DxdNode& node) {
  return option && description_->FindChildByValue(Parent(featureNode), &node, "*Option:", option) == S_OK;
}

// Null for the root node. MakeCacheKey accepts that, but code that builds a string from the result
// has to replace it first.
PCSTR CDeviceModel_PlugIn::NodeName(const DxdNode& node) {
  if (!node.entry) return nullptr;
  return description_->GetValue(&node);
}

// On a hit the caller gets a pointer to the cached block itself; on a miss the outputs stay
// untouched.
bool CDeviceModel_PlugIn::FromCache(const std::string& key, DWORD* type, PBYTE* value, DWORD* size) {
  DWORD t = 0, s = 0;
  const BYTE* block = nullptr;
  if (!cache_.Lookup(key, t, block, s)) return false;
  Put(type, value, size, t, block, s);
  return true;
}

// Copies the data and then answers by looking the key up again, so the caller receives the cached
// block and not the temporary that was passed in.
void CDeviceModel_PlugIn::ToCache(const std::string& key, DWORD type, const void* data, DWORD size, DWORD* outType,
                                  PBYTE* value, DWORD* outSize) {
  // An empty value still gets a block of one byte, while the stored size stays 0.
  auto block = std::make_unique<BYTE[]>(size ? size : 1);
  if (size) std::memcpy(block.get(), data, size);
  cache_.Store(key, type, std::move(block), size);
  FromCache(key, outType, value, outSize);
}

// The size is in bytes and includes the terminator: the text A4 gives (2 + 1) * 2 = 6.
void CDeviceModel_PlugIn::CacheWide(const std::string& key, const std::u16string& text, DWORD* type, PBYTE* value,
                                    DWORD* size) {
  ToCache(key, kAttrWideText, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)), type, value,
          size);
}

// Unlike CacheWide this makes no copy, so the text must already be in a container of the model;
// passing a local string would leave the caller with a dangling pointer.
void CDeviceModel_PlugIn::PutWide(const std::u16string& text, DWORD* type, PBYTE* value, DWORD* size) {
  Put(type, value, size, kAttrWideText, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// Reports success with a fixed text, so a missing name shows up as the word unknown and not as an
// error. The text is static and is not cached, so the next request searches the description again.
HRESULT CDeviceModel_PlugIn::Unknown(DWORD* type, PBYTE* value, DWORD* size) {
  Put(type, value, size, kAttrWideText, kUnknown, sizeof kUnknown);
  return S_OK;
}

// Turns DefaultOption into *DefaultOption: as the description spells it. A null name gives an
// empty keyword, which GetNodeAttribute rejects with E_INVALIDARG.
void CDeviceModel_PlugIn::MakeKeyword(std::string& out, PCSTR name) {
  out = name ? std::string("*") + name + ":" : std::string();
}

// A null part still adds its separator, so a key for a feature cannot equal one for an option.
// PageSize, null and DisplayName give *%*PageSize*%**%*DisplayName*%*.
void CDeviceModel_PlugIn::MakeCacheKey(std::string& out, PCSTR part1, PCSTR part2, PCSTR part3) {
  out = "*%*";
  for (PCSTR part : {part1, part2, part3}) {
    if (part) out += part;
    out += "*%*";
  }
}

// The set stores each text once and does not move it when others are added, so the returned
// pointer stays good while the entry exists. Null is kept as an empty text.
const WCHAR* CDeviceModel_PlugIn::KeepWideString(PCSTR text) {
  return keptTexts_.insert(Utf8ToWide(text ? text : "")).first->c_str();
}

// ---- features and options ----

HRESULT CDeviceModel_PlugIn::EnumFeatureNodes(std::vector<DxdNode>& nodes) {
  return description_->FindAll(nullptr, "*Feature:", nodes);
}

HRESULT CDeviceModel_PlugIn::EnumFeatures(PCSTR** names, DWORD* count) {
  if (!names || !count) return E_INVALIDARG;
  const char* const* array = nullptr;
  // Any result but S_OK becomes E_FAIL here, while EnumOptionsOfNode passes the original code on.
  if (description_->GetValueArrayCached(nullptr, &array, count, "*Feature:", false) != S_OK) return E_FAIL;
  *names = const_cast<PCSTR*>(array);
  return S_OK;
}

// An empty node would list options at the root, because Parent makes it a null parent; callers
// pass the node of a feature.
HRESULT CDeviceModel_PlugIn::EnumOptionsOfNode(const DxdNode& node, PCSTR** options, DWORD* count) {
  if (!options || !count) return E_FAIL;
  const char* const* array = nullptr;
  HRESULT hr = description_->GetValueArrayCached(Parent(node), &array, count, "*Option:", false);
  if (hr != S_OK) return hr;
  *options = const_cast<PCSTR*>(array);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) {
  DxdNode node;
  if (!FindFeatureNode(feature, node)) return E_FAIL;
  return EnumOptionsOfNode(node, options, count);
}

HRESULT CDeviceModel_PlugIn::GetOptionData(PCSTR feature, void* buffer, DWORD* size) {
  if (!feature) return E_FAIL;
  return settings_->GetBinaryValue(feature, static_cast<BYTE*>(buffer), size);
}

HRESULT CDeviceModel_PlugIn::GetOption(PCSTR feature, PCSTR* option) {
  // Null and 0 say that the caller supplies no devmode; where the value then comes from is up to
  // the settings object.
  return GetOptionFromDevmode(nullptr, 0, feature, option);
}

// The returned text belongs to the entry of this feature. Reads of other features leave it alone,
// but the next successful read of the same feature may change or move it, so a caller that needs
// the old value must copy it. On failure the option pointer is not written.
HRESULT CDeviceModel_PlugIn::GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature,
                                                  PCSTR* option) {
  if (!feature || !option) return E_FAIL;
  // The kept text's own key names the feature to the stores: the name is
  // copied once per feature, not once per read.
  const std::string_view name(feature);
  // One search serves two purposes: it finds an existing entry, or else the position used as the
  // hint for inserting a new one.
  auto it = valueTexts_.lower_bound(name);
  const bool known = it != valueTexts_.end() && it->first == name;
  if (!known) it = valueTexts_.emplace_hint(it, name, ValueText{});
  // Read aside so that a failed read leaves the text handed out before.
  std::string& text = readText_;
  HRESULT hr = settings_->GetValue(devmode, size, it->first, text, it->second.store, it->second.tables);
  // Only failure codes count as errors; other success codes go back to the caller unchanged,
  // together with the text.
  if (FAILED(hr)) {
    if (!known) valueTexts_.erase(it);  // names no store holds are not kept
    return hr;
  }
  // Copied into the kept text's own buffer, not swapped with it: the text
  // stays where it was handed out (a read of another feature never writes
  // there), and once each has grown to its longest value a read allocates
  // nothing. Swapped, the buffers went round among the features, and a
  // fresh model's reads kept allocating for a few documents.
  it->second.text.assign(text);
  *option = it->second.text.c_str();
  return hr;
}

HRESULT CDeviceModel_PlugIn::SetOptionData(PCSTR feature, const void* data, DWORD size) {
  // Null data is accepted only with size 0, which passes an empty value on to the settings.
  if (!feature || (!data && size)) return E_FAIL;
  return settings_->SetBinaryValue(feature, static_cast<const BYTE*>(data), size);
}

HRESULT CDeviceModel_PlugIn::SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) {
  return SetOptionInDevmode(nullptr, 0, pair, result);
}

HRESULT CDeviceModel_PlugIn::SetOptionInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION& pair,
                                                DWORD* result) {
  if (!pair.pszFeature || !pair.pszOption) return E_FAIL;
  HRESULT hr = settings_->SetValue(devmode, size, pair.pszFeature, pair.pszOption);
  // The result is cleared only after a successful write; on failure it keeps what the caller had
  // in it.
  if (SUCCEEDED(hr) && result) *result = 0;
  return hr;
}

// Only the first pair goes to the settings, and pairsWritten then says 1 whatever pairCount was,
// so a caller must go by that number. With conflict resolution, exactly one pair is accepted.
HRESULT CDeviceModel_PlugIn::SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                        const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                        DWORD* result) {
  if (resolveConflicts && pairCount != 1) return E_FAIL;
  if (!pairs || pairCount == 0) return E_FAIL;
  HRESULT hr = SetOptionInDevmode(devmode, size, pairs[0], nullptr);
  if (FAILED(hr)) return hr;
  if (pairsWritten) *pairsWritten = 1;
  if (result) *result = 0;
  return hr;
}

// ---- plain attribute reading ----

bool CDeviceModel_PlugIn::ResolveResourceText(const std::string& reference, std::u16string& library, UINT& id) {
  // Splits a reference into an option of the RESDLL feature and a string number. In
  // RESDLL.StringRes.12 the prefix starts at 0, the option name at 7 and the next dot is at 16, so
  // the option is StringRes, its *Name: value gives the library, and the id is 12.
  size_t at = reference.find("RESDLL.");
  if (at == std::string::npos) return false;
  size_t start = at + 7;
  size_t dot = reference.find('.', start);
  if (dot == std::string::npos) return false;
  std::string option = reference.substr(start, dot - start);
  DxdNode feature, node;
  if (!FindFeatureNode("RESDLL", feature) || !FindOptionNode(feature, option.c_str(), node)) return false;
  std::u16string name;
  // GetNodeWideAttribute is also the method that calls this one for references, so the library
  // name in the description has to be plain text and not a reference in turn.
  if (GetNodeWideAttribute(node, "*Name:", name) != S_OK) return false;
  library = name;
  // Digits only, as far as they go.
  id = 0;
  // Reading stops at the first character that is not a digit, so 12ab gives 12; with no digit at
  // all the id stays 0 and the call still succeeds.
  for (size_t i = dot + 1; i < reference.size() && reference[i] >= '0' && reference[i] <= '9'; ++i)
    id = id * 10 + static_cast<UINT>(reference[i] - '0');
  return true;
}

// Plain text is returned as a pointer straight into the description. A string reference is loaded
// from its library, converted to UTF-8 and cached. Type may be null, value and size may not. Codes
// other than S_OK from the description go back unchanged, so a caller can tell them from a failed
// resource lookup, which gives E_FAIL.
HRESULT CDeviceModel_PlugIn::GetNodeAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                              DWORD* size) {
  if (!keyword || !value || !size) return E_FAIL;
  if (!*keyword) return E_INVALIDARG;
  DxdNode child;
  // Index 0 takes the first child with this keyword when there are several.
  HRESULT hr = description_->FindChild(Parent(node), &child, keyword, 0);
  if (hr != S_OK) return hr;
  const char* text = nullptr;
  DWORD length = 0;
  hr = description_->GetValueAndLength(&child, &text, &length);
  if (hr != S_OK) return hr;
  if (!text) return E_FAIL;
  if (std::strstr(text, kStringRef)) {
    std::string key = text;
    // The reference text itself is the key, so all nodes that name the same string share one
    // block. Keys from MakeCacheKey begin with *%* and so stay apart from a key that begins with
    // RESDLL.
    if (FromCache(key, type, value, size)) return S_OK;
    std::u16string library, resolved;
    UINT id = 0;
    if (!ResolveResourceText(key, library, id) || !resources_->LoadStringFromDlls(library, id, resolved))
      return E_FAIL;
    std::string utf8 = WideToUtf8(resolved);
    ToCache(key, kAttrText, utf8.c_str(), static_cast<DWORD>(utf8.size() + 1), type, value, size);
    return S_OK;
  }
  Put(type, value, size, kAttrText, text, length);
  return S_OK;
}

// The wide counterpart of GetNodeAttribute: it fills the caller's string instead of handing out a
// pointer, so the result does not depend on any cache. It keeps its resolved references in
// resolvedTexts_, apart from the UTF-8 blocks in cache_.
HRESULT CDeviceModel_PlugIn::GetNodeWideAttribute(const DxdNode& node, PCSTR keyword, std::u16string& out) {
  if (!keyword) return E_FAIL;
  if (!*keyword) return E_INVALIDARG;
  DxdNode child;
  HRESULT hr = description_->FindChild(Parent(node), &child, keyword, 0);
  if (hr != S_OK) return hr;
  const char* text = nullptr;
  DWORD length = 0;
  hr = description_->GetValueAndLength(&child, &text, &length);
  if (hr != S_OK) return hr;
  if (!text) return E_FAIL;
  if (std::strstr(text, kStringRef)) {
    // Searching by view avoids building a std::string for each read of a reference that is already
    // resolved.
    if (auto found = resolvedTexts_.find(std::string_view(text)); found != resolvedTexts_.end()) {
      out = found->second;
      return S_OK;
    }
    std::u16string library;
    UINT id = 0;
    // A failed load is not remembered, so the next request for the same reference tries the
    // library again.
    if (!ResolveResourceText(text, library, id) || !resources_->LoadStringFromDlls(library, id, out)) return E_FAIL;
    resolvedTexts_.emplace(text, out);
    return S_OK;
  }
  out = Utf8ToWide(text);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetGlobalText(PCSTR keyword, PBYTE* value, DWORD* size) {
  // The empty node stands for the root, so the keyword is looked up among the global entries.
  return GetNodeAttribute(DxdNode{}, keyword, nullptr, value, size);
}

HRESULT CDeviceModel_PlugIn::GetNodeText(const DxdNode& node, PCSTR keyword, PBYTE* value, DWORD* size) {
  return GetNodeAttribute(node, keyword, nullptr, value, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionNodeText(const DxdNode& featureNode, PCSTR option, PCSTR keyword, PBYTE* value,
                                               DWORD* size) {
  DxdNode node;
  if (!FindOptionNode(featureNode, option, node)) return E_FAIL;
  return GetNodeAttribute(node, keyword, nullptr, value, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionText(PCSTR feature, PCSTR option, PCSTR keyword, PBYTE* value, DWORD* size) {
  DxdNode node;
  if (!FindFeatureNode(feature, node)) return E_FAIL;
  return GetOptionNodeText(node, option, keyword, value, size);
}

// Only FALSE and False count as false; any other text that is present, lower-case false included,
// reads as true. A missing keyword is an error and not false.
HRESULT CDeviceModel_PlugIn::GetNodeBooleanAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                                     DWORD* size) {
  PBYTE text = nullptr;
  DWORD length = 0;
  HRESULT hr = GetNodeAttribute(node, keyword, nullptr, &text, &length);
  if (hr != S_OK) return hr;
  const char* t = reinterpret_cast<const char*>(text);
  // Static bytes, because the caller receives their address and reads it after this call has
  // returned.
  static const BYTE kFalse = 0, kTrue = 1;
  bool isFalse = std::strcmp(t, "FALSE") == 0 || std::strcmp(t, "False") == 0;
  Put(type, value, size, kAttrBool, isFalse ? &kFalse : &kTrue, 1);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetNodeBinaryAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                                    DWORD* size) {
  DWORD length = 0;
  HRESULT hr = GetNodeAttribute(node, keyword, nullptr, value, &length);
  if (hr != S_OK) return hr;
  if (type) *type = kAttrBinary;
  // The text length counts the terminator, which is not part of binary data: 5 becomes 4. A length
  // of 0 is kept as 0, since subtracting from it would wrap to a huge unsigned value.
  if (size) *size = length ? length - 1 : 0;
  return S_OK;
}

// ---- display names, defaults, bitmaps ----

HRESULT CDeviceModel_PlugIn::GetNodeWideText(const DxdNode& node, PCSTR keyword, std::u16string& value) {
  return GetNodeWideAttribute(node, keyword, value);
}

HRESULT CDeviceModel_PlugIn::GetOptionNodeWideText(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                                   std::u16string& value) {
  DxdNode node;
  if (!FindOptionNode(featureNode, option, node)) return E_FAIL;
  return GetNodeWideAttribute(node, keyword, value);
}

// The resource name has priority over the plain one. If its library or string cannot be loaded,
// the plain name still serves.
HRESULT CDeviceModel_PlugIn::ReadFeatureDisplayName(const DxdNode& node, std::u16string& value) {
  if (GetNodeWideText(node, "*rcNameID:", value) == S_OK) return S_OK;
  if (GetNodeWideText(node, "*Name:", value) == S_OK) return S_OK;
  return E_FAIL;
}

HRESULT CDeviceModel_PlugIn::ReadOptionDisplayName(const DxdNode& featureNode, PCSTR option, std::u16string& value) {
  // The option is found once for both keywords.
  DxdNode node;
  if (!FindOptionNode(featureNode, option, node)) return E_FAIL;
  if (GetNodeWideText(node, "*rcNameID:", value) == S_OK) return S_OK;
  if (GetNodeWideText(node, "*Name:", value) == S_OK) return S_OK;
  return E_FAIL;
}

// There is no plain-text fallback for a register name: without its keyword the read fails, and
// GetOptionRegisterName turns that into the word unknown.
HRESULT CDeviceModel_PlugIn::ReadOptionRegisterName(const DxdNode& featureNode, PCSTR option,
                                                    std::u16string& value) {
  return GetOptionNodeWideText(featureNode, option, "*rcRegisterNameID:", value);
}

HRESULT CDeviceModel_PlugIn::GetFeatureDisplayName(const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size) {
  if (!value) return E_FAIL;
  std::string key;
  // The middle part is null because no option is involved; GetFeatureBitmap builds its key in the
  // same way with another last part.
  MakeCacheKey(key, NodeName(node), nullptr, "DisplayName");
  if (FromCache(key, type, value, size)) return S_OK;
  std::u16string name;
  if (ReadFeatureDisplayName(node, name) != S_OK) return Unknown(type, value, size);
  CacheWide(key, name, type, value, size);
  return S_OK;
}

// Tries the names already read, then the description, then the option's own text for features with
// integer input, and last the word unknown. Only names found in the description enter
// optionNames_, which is grouped by feature so that a repeated request builds no key string.
HRESULT CDeviceModel_PlugIn::GetOptionDisplayName(const DxdNode& featureNode, PCSTR option, DWORD* type,
                                                  PBYTE* value, DWORD* size) {
  if (!option || !value) return E_FAIL;
  const PCSTR featureName = NodeName(featureNode);
  const std::string_view feature = featureName ? featureName : "";
  auto names = optionNames_.find(feature);
  if (names != optionNames_.end()) {
    if (auto found = names->second.find(std::string_view(option)); found != names->second.end()) {
      PutWide(found->second, type, value, size);
      return S_OK;
    }
  }
  std::u16string name;
  if (ReadOptionDisplayName(featureNode, option, name) == S_OK) {
    // The iterator from the first search is still good, because reading the name in between adds
    // nothing to optionNames_.
    if (names == optionNames_.end()) names = optionNames_.emplace(std::string(feature), OptionNames{}).first;
    // The name is moved into the map before its address is handed out; a pointer to the local
    // string would end with this call.
    PutWide(names->second.emplace(option, std::move(name)).first->second, type, value, size);
    return S_OK;
  }
  DWORD t = 0, s = 0;
  PBYTE input = nullptr;
  // A feature with integer input can have values that are not listed as options, so the value
  // serves as its own name: option 4 gives the wide text 4, with a size of (1 + 1) * 2 = 4 bytes.
  if (GetFeatureNodeAttribute(featureNode, "*InputType:", &t, &input, &s) == S_OK &&
      std::strcmp(reinterpret_cast<const char*>(input), "Integer") == 0) {
    const WCHAR* own = KeepWideString(option);
    Put(type, value, size, kAttrWideText, own,
        static_cast<DWORD>((std::char_traits<char16_t>::length(own) + 1) * sizeof(WCHAR)));
    return S_OK;
  }
  return Unknown(type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionRegisterName(const DxdNode& featureNode, PCSTR option, DWORD* type,
                                                   PBYTE* value, DWORD* size) {
  if (!option || !value) return E_FAIL;
  std::string key;
  MakeCacheKey(key, NodeName(featureNode), option, "*rcRegisterNameID:");
  if (FromCache(key, type, value, size)) return S_OK;
  std::u16string name;
  // The fallback skips the cache, so only a name that was really read is stored under the key.
  if (ReadOptionRegisterName(featureNode, option, name) != S_OK) return Unknown(type, value, size);
  CacheWide(key, name, type, value, size);
  return S_OK;
}

// Uses the stated default if there is one; otherwise the first option listed under the feature
// counts as the default, so the order in the description matters.
HRESULT CDeviceModel_PlugIn::GetFeatureDefaultOption(const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size) {
  std::string keyword;
  MakeKeyword(keyword, "DefaultOption");
  if (GetNodeAttribute(node, keyword.c_str(), type, value, size) == S_OK) return S_OK;
  return GetNodeAttribute(node, "*Option:", type, value, size);
}

// The data is used only on the first request for a key; later ones get the cached block. A key
// must therefore stand for one constant, which holds because the keyword is part of each key that
// GetOptionNodeAttribute makes.
HRESULT CDeviceModel_PlugIn::Constant(const std::string& key, DWORD type, const void* data, DWORD bytes,
                                      DWORD* outType, PBYTE* value, DWORD* size) {
  if (!value) return E_FAIL;
  if (!FromCache(key, outType, value, size)) ToCache(key, type, data, bytes, outType, value, size);
  return S_OK;
}

namespace {
// A4 measures 210 by 297 mm, so these lengths are in thousandths of a millimetre. The rectangle
// starts at 0, 0 and ends at the full sheet size.
const LONG kA4Rect[4] = {0, 0, 210000, 297000};
const LONG kA4Size[2] = {210000, 297000};
const DWORD kMaxMediaHeight = 1116000;
const DWORD kMaxMediaWidth = 840000;
}  // namespace

// The getters from here to GetPageSizeMaxMediaWidth share one signature so that the table in
// GetOptionNodeAttribute can point to them. They answer from constants and do not consult the
// description.
HRESULT CDeviceModel_PlugIn::GetCustomSizeImageableArea(const std::string& key, DWORD* type, PBYTE* value,
                                                        DWORD* size) {
  return Constant(key, kAttrRect, kA4Rect, sizeof kA4Rect, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetCustomSizePaperDimension(const std::string& key, DWORD* type, PBYTE* value,
                                                         DWORD* size) {
  return Constant(key, kAttrSize, kA4Size, sizeof kA4Size, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetPageSizeHWMargins(const std::string& key, DWORD* type, PBYTE* value, DWORD* size) {
  return Constant(key, kAttrRect, kA4Rect, sizeof kA4Rect, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetPageSizeMaxMediaHeight(const std::string& key, DWORD* type, PBYTE* value,
                                                       DWORD* size) {
  return Constant(key, kAttrDword, &kMaxMediaHeight, sizeof kMaxMediaHeight, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetPageSizeMaxMediaWidth(const std::string& key, DWORD* type, PBYTE* value,
                                                      DWORD* size) {
  return Constant(key, kAttrDword, &kMaxMediaWidth, sizeof kMaxMediaWidth, type, value, size);
}

// Replaces the first two parts of a dotted reference by the *Name: value they lead to. If option
// Bitmaps of feature RESDLL is named x.dll, RESDLL.Bitmaps.101 has its dots at 6 and 14 and
// becomes x.dll=101. With fewer than two dots, or no such option, it fails.
HRESULT CDeviceModel_PlugIn::RewriteBitmap(const std::string& reference, std::string& out) {
  size_t first = reference.find('.');
  size_t second = first == std::string::npos ? first : reference.find('.', first + 1);
  if (second == std::string::npos) return E_FAIL;
  std::string feature = reference.substr(0, first);
  std::string option = reference.substr(first + 1, second - first - 1);
  PBYTE name = nullptr;
  DWORD length = 0;
  if (GetOptionText(feature.c_str(), option.c_str(), "*Name:", &name, &length) != S_OK) return E_FAIL;
  // Everything after the second dot is kept as it stands, further dots included.
  out = std::string(reinterpret_cast<const char*>(name)) + "=" + reference.substr(second + 1);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::ReadFeatureBitmap(const DxdNode& node, std::string& value) {
  PBYTE text = nullptr;
  DWORD length = 0;
  HRESULT hr = GetNodeText(node, "*Bitmap:", &text, &length);
  if (hr != S_OK) return hr;
  return RewriteBitmap(reinterpret_cast<const char*>(text), value);
}

// The keyword is a parameter because *Bitmap: and *Icon: values have the same form and need the
// same rewriting.
HRESULT CDeviceModel_PlugIn::ReadOptionBitmap(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                              std::string& value) {
  PBYTE text = nullptr;
  DWORD length = 0;
  HRESULT hr = GetOptionNodeText(featureNode, option, keyword, &text, &length);
  if (hr != S_OK) return hr;
  return RewriteBitmap(reinterpret_cast<const char*>(text), value);
}

// A missing bitmap goes back as an error; unlike a display name it has no replacement text. Only a
// rewritten reference is cached, so a failure is looked up again next time.
HRESULT CDeviceModel_PlugIn::GetFeatureBitmap(const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size) {
  if (!value) return E_FAIL;
  std::string key;
  MakeCacheKey(key, NodeName(node), nullptr, "*Bitmap:");
  if (FromCache(key, type, value, size)) return S_OK;
  std::string text;
  HRESULT hr = ReadFeatureBitmap(node, text);
  if (hr != S_OK) return hr;
  ToCache(key, kAttrText, text.c_str(), static_cast<DWORD>(text.size() + 1), type, value, size);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetOptionBitmap(const DxdNode& featureNode, PCSTR option, PCSTR keyword, DWORD* type,
                                             PBYTE* value, DWORD* size) {
  if (!value) return E_FAIL;
  std::string key;
  // The keyword is part of the key so that the icon and the bitmap of one option do not overwrite
  // each other.
  MakeCacheKey(key, NodeName(featureNode), option, keyword);
  if (FromCache(key, type, value, size)) return S_OK;
  std::string text;
  HRESULT hr = ReadOptionBitmap(featureNode, option, keyword, text);
  if (hr != S_OK) return hr;
  ToCache(key, kAttrText, text.c_str(), static_cast<DWORD>(text.size() + 1), type, value, size);
  return S_OK;
}

// ---- the public attribute operations ----

HRESULT CDeviceModel_PlugIn::GetFeatureNodeAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                                     DWORD* size) {
  // Stricter than the getters below it, which accept a null type: a caller from outside must
  // supply every output.
  if (!keyword || !type || !value || !size) return E_FAIL;
  if (std::strcmp(keyword, "DisplayName") == 0) return GetFeatureDisplayName(node, type, value, size);
  // DefaultOption comes without star and colon and has a fallback of its own, so it must be caught
  // before the plain read, which would search for the keyword as spelled.
  if (std::strcmp(keyword, "DefaultOption") == 0) return GetFeatureDefaultOption(node, type, value, size);
  if (std::strcmp(keyword, "*Bitmap:") == 0) return GetFeatureBitmap(node, type, value, size);
  return GetNodeAttribute(node, keyword, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value,
                                                 DWORD* size) {
  DxdNode node;
  if (!FindFeatureNode(feature, node)) return E_FAIL;
  return GetFeatureNodeAttribute(node, keyword, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!keyword || !type || !value || !size) return E_FAIL;
  std::string made;
  // ColorDevice and Product arrive as bare names and are put into the description's spelling here.
  // Other keywords are searched exactly as given, so a caller has to pass the star and colon
  // itself.
  if (std::strcmp(keyword, "ColorDevice") == 0) {
    MakeKeyword(made, keyword);
    return GetNodeBooleanAttribute(DxdNode{}, made.c_str(), type, value, size);
  }
  if (std::strcmp(keyword, "Product") == 0) {
    MakeKeyword(made, keyword);
    return GetNodeBinaryAttribute(DxdNode{}, made.c_str(), type, value, size);
  }
  return GetNodeAttribute(DxdNode{}, keyword, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetWatermarkOptionAttribute(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                                         DWORD* type, PBYTE* value, DWORD* size) {
  DxdNode node;
  // The option is looked up before the cache is asked, so an unknown watermark fails at once and
  // its name never gets into a key.
  if (!FindOptionNode(featureNode, option, node)) return E_FAIL;
  // These keywords are answered as wide text, all others as plain text, so a caller has to look at
  // the returned type before reading the value.
  for (const char* wide : {"*Name:", "*Text:", "*Bitmap:", "*FontFaceName:"}) {
    if (std::strcmp(keyword, wide) != 0) continue;
    std::string key;
    MakeCacheKey(key, NodeName(featureNode), option, keyword);
    if (FromCache(key, type, value, size)) return S_OK;
    std::u16string text;
    HRESULT hr = GetNodeWideAttribute(node, keyword, text);
    if (hr != S_OK) return hr;
    CacheWide(key, text, type, value, size);
    return S_OK;
  }
  return GetNodeAttribute(node, keyword, type, value, size);
}

// The order of the tests matters. Watermark options leave first, so their DisplayName gets no
// special treatment; DisplayName comes next, so it works for page sizes too. Whatever no special
// case claims ends in the plain read at the bottom.
HRESULT CDeviceModel_PlugIn::GetOptionNodeAttribute(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                                    DWORD* type, PBYTE* value, DWORD* size) {
  if (!option || !keyword || !type || !value || !size) return E_FAIL;
  PCSTR featureName = NodeName(featureNode);
  const std::string_view feature = featureName ? featureName : "";
  if (feature == "WaterMarkDefaultList")
    return GetWatermarkOptionAttribute(featureNode, option, keyword, type, value, size);
  if (std::strcmp(keyword, "DisplayName") == 0) return GetOptionDisplayName(featureNode, option, type, value, size);
  if (feature == "PageSize") {
    using Getter = HRESULT (CDeviceModel_PlugIn::*)(const std::string&, DWORD*, PBYTE*, DWORD*);
    // A row applies only if both its keyword and its custom flag match. ImageableArea of
    // CustomPageSize is answered by a constant, while ImageableArea of A4 matches no row and is
    // read from the description.
    struct Row {
      bool custom;
      const char* keyword;
      Getter get;
    };
    static const Row rows[] = {
        {true, "ImageableArea", &CDeviceModel_PlugIn::GetCustomSizeImageableArea},
        {true, "PaperDimension", &CDeviceModel_PlugIn::GetCustomSizePaperDimension},
        {false, "HWMargins", &CDeviceModel_PlugIn::GetPageSizeHWMargins},
        {false, "MaxMediaHeight", &CDeviceModel_PlugIn::GetPageSizeMaxMediaHeight},
        {false, "MaxMediaWidth", &CDeviceModel_PlugIn::GetPageSizeMaxMediaWidth},
    };
    bool custom = std::strcmp(option, "CustomPageSize") == 0;
    for (const Row& r : rows) {
      if (r.custom != custom || std::strcmp(keyword, r.keyword) != 0) continue;
      std::string key;
      // The option is part of the key, so each page size gets a cached block of its own even
      // though the constant is the same.
      MakeCacheKey(key, featureName, option, keyword);
      return (this->*r.get)(key, type, value, size);
    }
  } else {
    // Reached only for features other than PageSize. For a page size the same keywords go to the
    // plain read, so a bitmap reference is not rewritten there.
    if (std::strcmp(keyword, "*Bitmap:") == 0 || std::strcmp(keyword, "*Icon:") == 0)
      return GetOptionBitmap(featureNode, option, keyword, type, value, size);
    if (std::strcmp(keyword, "*rcRegisterNameID:") == 0)
      return GetOptionRegisterName(featureNode, option, type, value, size);
  }
  DxdNode node;
  if (!FindOptionNode(featureNode, option, node)) return E_FAIL;
  return GetNodeAttribute(node, keyword, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type,
                                                PBYTE* value, DWORD* size) {
  DxdNode node;
  if (!FindFeatureNode(feature, node)) return E_FAIL;
  return GetOptionNodeAttribute(node, option, keyword, type, value, size);
}

// ---- attribute objects ----

HRESULT CDeviceModel_PlugIn::GetAttributeObject(const DxdNode& node, PCSTR keyword, CDDAttribute& attribute) {
  // Binds the caller's object to the node that was found instead of returning its value, so no
  // string reference is resolved here. On failure the object is left as it was.
  if (!keyword) return E_FAIL;
  if (!*keyword) return E_INVALIDARG;
  DxdNode child;
  HRESULT hr = description_->FindChild(Parent(node), &child, keyword, 0);
  if (hr != S_OK) return hr;
  attribute.Attach(description_, child);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetGlobalAttributeObject(PCSTR keyword, CDDAttribute& attribute) {
  return GetAttributeObject(DxdNode{}, keyword, attribute);
}

HRESULT CDeviceModel_PlugIn::GetFeatureNodeAttributeObject(const DxdNode& node, PCSTR keyword,
                                                           CDDAttribute& attribute) {
  return GetAttributeObject(node, keyword, attribute);
}

HRESULT CDeviceModel_PlugIn::GetFeatureAttributeObject(PCSTR feature, PCSTR keyword, CDDAttribute& attribute) {
  DxdNode node;
  if (!FindFeatureNode(feature, node)) return E_FAIL;
  return GetAttributeObject(node, keyword, attribute);
}

// An unknown option gives E_FAIL, whereas a keyword missing under a known option gives the
// description's own code.
HRESULT CDeviceModel_PlugIn::GetOptionNodeAttributeObject(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                                          CDDAttribute& attribute) {
  DxdNode node;
  if (!FindOptionNode(featureNode, option, node)) return E_FAIL;
  return GetAttributeObject(node, keyword, attribute);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeObject(PCSTR feature, PCSTR option, PCSTR keyword,
                                                      CDDAttribute& attribute) {
  DxdNode node;
  if (!FindFeatureNode(feature, node)) return E_FAIL;
  return GetOptionNodeAttributeObject(node, option, keyword, attribute);
}

// ---- stores ----

void CDeviceModel_PlugIn::SaveSettings(HANDLE printer, LONG kind) { settings_->SaveSettings(printer, kind); }

void CDeviceModel_PlugIn::LoadSettings(HANDLE printer, LONG kind) { settings_->LoadSettings(printer, kind); }

void CDeviceModel_PlugIn::AttachPrivateDevmode(void* privateDevmode) {
  settings_->AttachPrivateDevmode(privateDevmode);
}

LONG CDeviceModel_PlugIn::GetStoredValueState(LONG storeIndex, PCSTR feature) {
  // A null feature is passed on as an empty name.
  return settings_->GetStoredValueState(storeIndex, feature ? feature : "");
}

// ---- device fonts ----

HRESULT CDeviceModel_PlugIn::EnumDeviceFonts(PCSTR** fonts, DWORD* count) {
  // Missing output pointers give E_INVALIDARG and a failed listing gives E_FAIL, the same as in
  // EnumFeatures.
  if (!fonts || !count) return E_INVALIDARG;
  const char* const* array = nullptr;
  if (description_->GetValueArrayCached(nullptr, &array, count, "*DeviceFont:", false) != S_OK) return E_FAIL;
  *fonts = const_cast<PCSTR*>(array);
  return S_OK;
}

// Device fonts sit at the root beside the features, so their lookup does not go through
// FindFeatureNode.
HRESULT CDeviceModel_PlugIn::GetDeviceFontWideText(PCSTR font, PCSTR keyword, std::u16string& value) {
  if (!font || !keyword) return E_FAIL;
  DxdNode node;
  HRESULT hr = description_->FindChildByValue(nullptr, &node, "*DeviceFont:", font);
  if (hr != S_OK) return hr;
  return GetNodeWideAttribute(node, keyword, value);
}

// Same order as for features: the resource name first, then the plain name. The font node is
// searched again for the second keyword.
HRESULT CDeviceModel_PlugIn::ReadDeviceFontDisplayName(PCSTR font, std::u16string& value) {
  if (GetDeviceFontWideText(font, "*rcNameID:", value) == S_OK) return S_OK;
  if (GetDeviceFontWideText(font, "*Name:", value) == S_OK) return S_OK;
  return E_FAIL;
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontDisplayName(PCSTR font, DWORD* type, PBYTE* value, DWORD* size) {
  if (!font || !value) return E_FAIL;
  std::string key;
  MakeCacheKey(key, font, nullptr, "DisplayName");
  if (FromCache(key, type, value, size)) return S_OK;
  std::u16string name;
  // A font that does not exist also ends here, so asking for the display name of an unknown font
  // succeeds with the word unknown.
  if (ReadDeviceFontDisplayName(font, name) != S_OK) return Unknown(type, value, size);
  CacheWide(key, name, type, value, size);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontAttribute(PCSTR font, PCSTR keyword, DWORD* type, PBYTE* value,
                                                    DWORD* size) {
  if (!font || !keyword || !type || !value || !size) return E_FAIL;
  // Handled before the node lookup, because this path finds the font itself and can answer from
  // the cache without any search.
  if (std::strcmp(keyword, "DisplayName") == 0) return GetDeviceFontDisplayName(font, type, value, size);
  DxdNode node;
  HRESULT hr = description_->FindChildByValue(nullptr, &node, "*DeviceFont:", font);
  if (hr != S_OK) return hr;
  return GetNodeAttribute(node, keyword, type, value, size);
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontAttributeObject(PCSTR font, PCSTR keyword, CDDAttribute& attribute) {
  DxdNode node;
  // Every failure to find the font becomes E_FAIL here, while GetDeviceFontAttribute returns the
  // description's own code.
  if (!font || description_->FindChildByValue(nullptr, &node, "*DeviceFont:", font) != S_OK) return E_FAIL;
  return GetAttributeObject(node, keyword, attribute);
}

}  // namespace Qvpf
