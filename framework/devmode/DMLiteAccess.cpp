/*
 * Finds where a feature's value is kept and reads or writes it there. Init has to run before
 * values are asked for: it fills the layouts from the printer's cache or a walk of the description
 * and gives each device-mode entry its offset in the private record. The getters and setters then
 * try the layouts, the public fields and the core helper, each in its own order. Customisation
 * questions go to CDriverCustomizeInfo, which calls back into the same object for the
 * description's keywords, so the two depend on each other.
 */
#include "devmode/DMLiteAccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "description/DescriptionMemo.h"
#include "description/DxdLoader.h"
#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "model/FeatureOnDevmode.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

PublicFieldModelMaker g_publicMaker = nullptr;

std::unique_ptr<IPublicFieldModel> MakePublicModel() { return g_publicMaker ? g_publicMaker() : nullptr; }

// Takes the leading number and ignores what follows, so "12 mm" gives 12. Empty text or text
// without a leading number gives false and leaves the value alone.
bool ParseDecimal(const std::string& text, LONG& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  value = static_cast<LONG>(v);
  return true;
}

}  // namespace

void SetPublicFieldModelMaker(PublicFieldModelMaker maker) { g_publicMaker = maker; }
PublicFieldModelMaker GetPublicFieldModelMaker() { return g_publicMaker; }

// The pointers are borrowed, so the caller must keep what they point to valid. The layouts stay
// empty until Init.
CDMLiteAccess::CDMLiteAccess(HANDLE printer, CDeviceDescription_PlugIn* description, DEVMODEW* publicDevmode,
                             void* privateRecord, IPrintCoreHelper* coreHelper)
    : description_(description),
      printer_(printer),
      public_(publicDevmode),
      private_(static_cast<BYTE*>(privateRecord)),
      helper_(coreHelper) {}

CDMLiteAccess::~CDMLiteAccess() = default;

DWORD CDMLiteAccess::GetValueWidth(const char* dataType) {
  const uint64_t width = GetDataTypeSize(dataType ? dataType : "DWORD");
  // No record can hold a wider value; such a feature takes no room.
  return width > kMaxPrivateDevmodeSize ? 0 : static_cast<DWORD>(width);
}

// ---- layouts ----

bool CDMLiteAccess::ReadCachedLayout(const WCHAR* name, std::vector<LayoutEntry>& layout) {
  if (!description_ || !printer_) return false;
  DWORD size = 0;
  // Asking with the description's hash ties the cache to this description. A returned block is
  // process-heap memory that this method has to free, whether or not its records are usable.
  BYTE* block = IsFeatureDataCacheCurrent(printer_, name, &size, description_->GetHash());
  if (!block) return false;
  bool ok = true;
  for (DWORD at = 0; ok && at + sizeof(FeatureDataEntry) <= size; at += sizeof(FeatureDataEntry)) {
    FeatureDataEntry record;
    std::memcpy(&record, block + at, sizeof record);
    // A record that names no feature of this description makes the whole
    // cache unusable.
    const char* feature = description_->GetValueByEntry(record.featureEntry);
    DxdNode node;
    // Multiplied in 64 bits, as 70000 times 70000 is 4900000000 and would not fit in 32. Both
    // factors are also checked for their sign below, because -2 times -4 would pass as a width of
    // 8.
    const int64_t width = int64_t{record.elementSize} * record.count;
    if (!feature || FAILED(description_->FindChildByValue(nullptr, &node, "*Feature:", feature)) ||
        node.entry != record.featureEntry || record.elementSize < 0 || record.count < 0 ||
        width > kMaxPrivateDevmodeSize) {
      ok = false;
      break;
    }
    // The order text stays empty here, so the stable sort in Init keeps the cache's own sequence.
    // The offsets therefore rely on the records having been written in the store's order.
    LayoutEntry e;
    e.feature = feature;
    e.node = node;
    e.width = static_cast<DWORD>(width);
    layout.push_back(e);
  }
  HeapFree(GetProcessHeap(), 0, block);
  return ok;
}

// The three layouts' entries follow from the description alone, yet every
// device-mode merge made a lite access and walked every feature of the
// description for them. The walk is kept for the process by the
// description's serial and hash (a description edited on disk is loaded as a
// new one with a new serial).
std::shared_ptr<const CDMLiteAccess::DescriptionLayouts> CDMLiteAccess::WalkDescription(
    CDeviceDescription_PlugIn* description) {
  static CDescriptionMemo<DescriptionLayouts> memo("qvfw lite layouts");
  if (auto walked = memo.Find(*description)) return walked;
  auto out = std::make_shared<DescriptionLayouts>();
  std::vector<DxdNode> features;
  description->FindAll(nullptr, "*Feature:", features);
  for (const DxdNode& node : features) {
    DxdNode kindNode;
    if (FAILED(description->FindChild(&node, &kindNode, "*OEMDataType:", 0))) continue;
    const char* kind = description->GetValue(&kindNode);
    const char* name = description->GetValue(&node);
    if (!kind || !name) continue;
    const bool devmode = std::strcmp(kind, "OEMDM_MUST") == 0;
    const bool printerData = std::strcmp(kind, "PRINTERDATA") == 0;
    const bool pub = std::strcmp(kind, "PUBDM") == 0;
    if (!devmode && !printerData && !pub) continue;
    LayoutEntry e;
    e.feature = name;
    e.node = node;
    DxdNode child;
    // The order is kept as text and compared as text in Init, so "10" sorts before "9".
    if (SUCCEEDED(description->FindChild(&node, &child, "*DMOrder:", 0))) {
      const char* order = description->GetValue(&child);
      e.order = order ? order : "";
    }
    const char* type = nullptr;
    if (SUCCEEDED(description->FindChild(&node, &child, "*DataType:", 0))) type = description->GetValue(&child);
    e.width = GetValueWidth(type);
    if (devmode) out->devmode.push_back(e);
    if (printerData) out->printerData.push_back(e);
    if (pub) out->pub.push_back(e);
  }
  memo.Keep(*description, out);
  return out;
}

bool CDMLiteAccess::Init() {
  devmodeLayout_.clear();
  printerDataLayout_.clear();
  publicLayout_.clear();
  if (!description_) return true;

  bool fromCache = ReadCachedLayout(u"FeatureDataCache_Devmode", devmodeLayout_) &&
                   ReadCachedLayout(u"FeatureDataCache_PrinterData", printerDataLayout_);
  // The two caches are taken together or not at all. A read that fails partway may already have
  // added entries, so both lists are emptied before the walk fills them.
  if (!fromCache) {
    devmodeLayout_.clear();
    printerDataLayout_.clear();
  }

  // The walk's entries by kind, as the description gives them.
  const std::shared_ptr<const DescriptionLayouts> walked = WalkDescription(description_);
  if (!fromCache) {
    devmodeLayout_ = walked->devmode;
    printerDataLayout_ = walked->printerData;
  }
  publicLayout_ = walked->pub;

  // The device-mode store's order: by order text, byte-wise, ties in
  // description (or cache) order.
  std::stable_sort(devmodeLayout_.begin(), devmodeLayout_.end(),
                   [](const LayoutEntry& a, const LayoutEntry& b) { return a.order < b.order; });
  // Fields follow each other without padding: widths 4, 2 and 4 give offsets 0, 4 and 6. An entry
  // of width 0 shares the offset of the next one.
  DWORD offset = 0;
  for (LayoutEntry& e : devmodeLayout_) {
    e.offset = offset;
    offset += e.width;
  }
  return true;
}

DWORD CDMLiteAccess::GetValueAreaSize() const {
  DWORD total = 0;
  for (const LayoutEntry& e : devmodeLayout_) total += e.width;
  return total;
}

const CDMLiteAccess::LayoutEntry* CDMLiteAccess::FindEntry(const std::vector<LayoutEntry>& layout,
                                                           const std::string& feature) const {
  for (const LayoutEntry& e : layout)
    if (e.feature == feature) return &e;
  return nullptr;
}

bool CDMLiteAccess::FindFeatureNode(const std::string& feature, DxdNode& node) {
  return description_ && SUCCEEDED(description_->FindChildByValue(nullptr, &node, "*Feature:", feature.c_str()));
}

// ---- values in the record ----

bool CDMLiteAccess::ReadNumber(const LayoutEntry& entry, DWORD& value) const {
  value = 0;
  if (!private_) return false;
  const DWORD size = reinterpret_cast<const QvpfDevmodeHeader*>(private_)->dwSize;
  // A width other than 1, 2 or 4 bytes reads as 0 and still succeeds, whereas WriteNumber refuses
  // it.
  if (entry.width != 1 && entry.width != 2 && entry.width != 4) return true;
  // Never beyond the record's own size.
  if (uint64_t{kPrivateHeaderSize} + entry.offset + entry.width > size) return false;
  const BYTE* p = private_ + kPrivateHeaderSize + entry.offset;
  // Lowest byte first: the bytes 34 12 in a two-byte field give 0x1234, which is 4660. Working by
  // bytes needs no alignment, and the offsets promise none.
  for (DWORD i = 0; i < entry.width; ++i) value |= DWORD{p[i]} << (8 * i);
  return true;
}

// Stores the low bytes that fit the width, so 0x12345 in a two-byte field becomes 0x2345. A
// missing record, another width or a field past the record's end writes nothing and gives false.
bool CDMLiteAccess::WriteNumber(const LayoutEntry& entry, DWORD value) {
  if (!private_ || (entry.width != 1 && entry.width != 2 && entry.width != 4)) return false;
  const DWORD size = reinterpret_cast<const QvpfDevmodeHeader*>(private_)->dwSize;
  if (uint64_t{kPrivateHeaderSize} + entry.offset + entry.width > size) return false;
  BYTE* p = private_ + kPrivateHeaderSize + entry.offset;
  for (DWORD i = 0; i < entry.width; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
  return true;
}

// ---- customisation ----

bool CDMLiteAccess::IsCustomized() {
  // Asked once and then kept, even if the state could not be had. The question comes back to this
  // object as GetGlobalAttribute, which must not ask IsCustomized in turn: customizedKnown_ is not
  // yet set at that point and the two would call each other without end.
  if (!customizedKnown_) {
    CDriverCustomizeInfo info(nullptr, this, printer_);
    customized_ = info.IsCustomizedDriver(nullptr);
    customizedKnown_ = true;
  }
  return customized_;
}

bool CDMLiteAccess::IsLocked(const std::string& feature) {
  return IsCustomized() && CDriverCustomizeInfo(nullptr, this, printer_).IsNotChange(feature);
}

// A locked feature accepts just the text of its default, so writing the default back is let
// through while another text is refused. When no default can be found, the lock does not hold the
// write back.
bool CDMLiteAccess::MaySetValue(const std::string& feature, const std::string& text) {
  if (!IsLocked(feature)) return true;
  std::string def;
  if (!CDriverCustomizeInfo(nullptr, this, printer_).GetDefaultOption(feature, def)) return true;
  // The default is turned into its mapped number before the comparison: a default "Tray1" mapped
  // to "257" lets "257" through and not "Tray1". Without a usable number the option's name is
  // compared.
  if (feature == "InputBin") {
    std::vector<std::string> map;
    LONG number = 0;
    if (SUCCEEDED(GetOptionAttribute(feature, def, "*DdmMap:", map)) && !map.empty() &&
        ParseDecimal(map.front(), number))
      def = IntToString(number);
  }
  return def == text;
}

// ---- getters ----

HRESULT CDMLiteAccess::GetValue(const std::string& feature, std::string& option) {
  if (IsLocked(feature)) {
    return CDriverCustomizeInfo(nullptr, this, printer_).GetDefaultOption(feature, option) ? S_OK : E_FAIL;
  }
  // The record holds a number, and the option whose "*Value:" equals it is the answer: a stored 2
  // finds the option with the value 2. The search ends at the first option without a readable
  // number. A feature of this layout either answers here or fails, without trying the later
  // stores.
  if (const LayoutEntry* e = FindEntry(devmodeLayout_, feature)) {
    DWORD stored = 0;
    if (!ReadNumber(*e, stored)) return E_FAIL;
    std::vector<DxdNode> options;
    description_->FindAll(&e->node, "*Option:", options);
    for (const DxdNode& o : options) {
      DxdNode valueNode;
      if (FAILED(description_->FindChild(&o, &valueNode, "*Value:", 0))) break;
      const char* text = description_->GetValue(&valueNode);
      LONG number = 0;
      if (!text || !ParseDecimal(text, number)) break;
      if (static_cast<DWORD>(number) == stored) {
        const char* name = description_->GetValue(&o);
        if (!name) return E_FAIL;
        option = name;
        return S_OK;
      }
    }
    return E_FAIL;
  }
  // Printer data keeps the option's name itself. With nothing stored or no printer, the
  // description's default answers.
  if (const LayoutEntry* e = FindEntry(printerDataLayout_, feature)) {
    std::u16string stored;
    if (printer_ && GetPrinterDataString(printer_, u"DriverSettings", Utf8ToWide(feature), stored)) {
      option = WideToUtf8(stored);
      return S_OK;
    }
    std::string def;
    if (SUCCEEDED(ReadKeyword(&e->node, "*DefaultOption:", def))) {
      option = def;
      return S_OK;
    }
    return E_FAIL;
  }
  if (public_) {
    if (auto model = MakePublicModel()) {
      std::string text;
      if (SUCCEEDED(model->GetOptionFromDevmode(public_, feature, text))) {
        option = text;
        return S_OK;
      }
    }
  }
  return GetCoreValue(feature, option);
}

HRESULT CDMLiteAccess::GetIntValue(const std::string& feature, LONG& value) {
  if (IsLocked(feature)) {
    std::string def;
    if (!CDriverCustomizeInfo(nullptr, this, printer_).GetDefaultOption(feature, def)) return E_FAIL;
    value = std::strtol(def.c_str(), nullptr, 10);
    return S_OK;
  }
  // An unlocked feature is read from the public fields alone, unlike GetValue, which also knows
  // the private record, printer data and the core.
  auto model = MakePublicModel();
  std::string text;
  if (!model || !public_ || FAILED(model->GetOptionFromDevmode(public_, feature, text))) return E_FAIL;
  value = std::strtol(text.c_str(), nullptr, 10);
  return S_OK;
}

const char* CDMLiteAccess::CoreMapKeyword() const {
  return GetCoreKind() == kCoreKindPostScript ? "*PPDKeywordMap:" : "*GPDKeywordMap:";
}

// The core helper takes the size of the whole block, the public part and the driver's part behind
// it. Callers have to check public_ first.
DWORD CDMLiteAccess::FullDevmodeSize() const { return DWORD{public_->dmSize} + public_->dmDriverExtra; }

// Translates twice: the feature's name to the core's name for the question, then the core's answer
// back by comparing it with the first map value of each option. If two options map to the same
// core name, the first in the list is returned.
HRESULT CDMLiteAccess::GetCoreValue(const std::string& feature, std::string& option) {
  if (!helper_ || !public_) return E_FAIL;
  std::vector<std::string> map;
  if (FAILED(GetFeatureAttribute(feature, CoreMapKeyword(), map)) || map.empty()) return E_FAIL;
  PCSTR current = nullptr;
  HRESULT hr = E_FAIL;
  QV_TRY { hr = helper_->GetOption(public_, FullDevmodeSize(), map.front().c_str(), &current); }
  QV_EXCEPT { return E_FAIL; }
  if (FAILED(hr) || !current) return E_FAIL;
  std::vector<std::string> options;
  if (FAILED(GetOptionList(feature, options))) return E_FAIL;
  for (const std::string& o : options) {
    std::vector<std::string> optionMap;
    if (SUCCEEDED(GetOptionAttribute(feature, o, CoreMapKeyword(), optionMap)) && !optionMap.empty() &&
        optionMap.front() == current) {
      option = o;
      return S_OK;
    }
  }
  return E_FAIL;
}

// ---- setters ----

HRESULT CDMLiteAccess::SetValue(const std::string& feature, const std::string& option) {
  // S_FALSE means refused because of the lock. It passes SUCCEEDED, so a caller that needs to know
  // compares with S_OK.
  if (!MaySetValue(feature, option)) return S_FALSE;
  if (public_) {
    if (auto model = MakePublicModel()) {
      const HRESULT hr = model->SetOptionInDevmode(public_, feature, option);
      if (SUCCEEDED(hr)) return hr;
    }
  }
  return SetCoreValue(feature, option);
}

HRESULT CDMLiteAccess::SetCoreValue(const std::string& feature, const std::string& option) {
  if (!helper_ || !public_) return E_FAIL;
  std::vector<std::string> featureMap, optionMap;
  if (FAILED(GetFeatureAttribute(feature, CoreMapKeyword(), featureMap)) || featureMap.empty() ||
      FAILED(GetOptionAttribute(feature, option, CoreMapKeyword(), optionMap)) || optionMap.empty())
    return E_FAIL;
  // The pair points into featureMap and optionMap, so both have to live until SetOptions returns.
  const PRINT_FEATURE_OPTION pair{featureMap.front().c_str(), optionMap.front().c_str()};
  DWORD written = 0, result = 0;
  QV_TRY { return helper_->SetOptions(public_, FullDevmodeSize(), FALSE, &pair, 1, &written, &result); }
  QV_EXCEPT { return E_FAIL; }
}

HRESULT CDMLiteAccess::SetIntValue(const std::string& feature, LONG value) {
  const std::string text = IntToString(value);
  if (!MaySetValue(feature, text)) return S_FALSE;
  const HRESULT hr = SetValue(feature, text);
  // Any result other than S_OK, S_FALSE included, goes on to the private record. Without a field
  // there the earlier result stands.
  if (hr == S_OK) return hr;
  const LayoutEntry* e = FindEntry(devmodeLayout_, feature);
  if (!e || !private_) return hr;
  // A width the record cannot hold as a number, or a field beyond the
  // record, stores nothing: that is a failure.
  return WriteNumber(*e, static_cast<DWORD>(value)) ? S_OK : E_FAIL;
}

// ---- lists and attributes ----

HRESULT CDMLiteAccess::GetOptionList(const std::string& feature, std::vector<std::string>& options) {
  options.clear();
  // Paper size is found by its core keyword and not by its name, so the feature may be called
  // differently in the description. The first match supplies the list.
  if (feature == "PaperSize") {
    if (!description_) return E_FAIL;
    std::vector<DxdNode> features;
    description_->FindAll(nullptr, "*Feature:", features);
    for (const DxdNode& node : features) {
      std::string map;
      if (FAILED(ReadKeyword(&node, "*GPDKeywordMap:", map)) || map != "PaperSize") continue;
      std::vector<DxdNode> nodes;
      if (FAILED(description_->FindAll(&node, "*Option:", nodes))) return E_FAIL;
      for (const DxdNode& o : nodes)
        if (const char* name = description_->GetValue(&o)) options.push_back(name);
      return S_OK;
    }
    return E_FAIL;
  }
  const LayoutEntry* e = FindEntry(devmodeLayout_, feature);
  if (!e) e = FindEntry(printerDataLayout_, feature);
  if (!e) e = FindEntry(publicLayout_, feature);
  if (e) {
    std::vector<DxdNode> nodes;
    if (FAILED(description_->FindAll(&e->node, "*Option:", nodes))) return E_FAIL;
    for (const DxdNode& o : nodes)
      if (const char* name = description_->GetValue(&o)) options.push_back(name);
    return S_OK;
  }
  // A feature in none of the layouts may still be a public field. If the model fails, whatever it
  // had put in the list is cleared.
  auto model = MakePublicModel();
  if (!model || FAILED(model->EnumOptions(feature, options))) {
    options.clear();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CDMLiteAccess::ReadKeyword(const DxdNode* node, const std::string& keyword, std::string& value) {
  if (keyword.empty()) return E_INVALIDARG;
  if (!description_) return E_FAIL;
  DxdNode child;
  const HRESULT hr = description_->FindChild(node, &child, keyword.c_str(), 0);
  if (FAILED(hr)) return hr;
  const char* text = description_->GetValue(&child);
  // A keyword that is there without a text gives an empty value and S_OK; an absent one gives
  // FindChild's error.
  value = text ? text : "";
  return S_OK;
}

HRESULT CDMLiteAccess::GetGlobalAttribute(const std::string& keyword, std::string& value) {
  return ReadKeyword(nullptr, keyword, value);
}

HRESULT CDMLiteAccess::GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                                           std::vector<std::string>& values) {
  // In a customised driver "*CustomizedDefault:" stands in for the default, so the lock checks,
  // which ask for the default through here, compare with the customer's choice. A feature without
  // that keyword falls through to its ordinary default.
  if (keyword == "*DefaultOption:" && IsCustomized()) {
    if (SUCCEEDED(GetFeatureKeyword(feature, "*CustomizedDefault:", values))) return S_OK;
  }
  return GetFeatureKeyword(feature, keyword, values);
}

HRESULT CDMLiteAccess::GetFeatureKeyword(const std::string& feature, const std::string& keyword,
                                         std::vector<std::string>& values) {
  const bool flag = keyword == "*CustomizeFlag:";
  // Flags have no effect in a driver that is not customised, whatever the description says.
  if (flag && !IsCustomized()) {
    values.push_back("None");
    return S_OK;
  }
  if (!flag && keyword != "*DefaultOption:" && keyword != "*GPDKeywordMap:" && keyword != "*PPDKeywordMap:" &&
      keyword != "*CustomizedDefault:")
    return E_FAIL;
  DxdNode node;
  if (!FindFeatureNode(feature, node)) {
    if (!flag) return E_FAIL;
    values.push_back("None");
    return S_OK;
  }
  std::string value;
  HRESULT hr = ReadKeyword(&node, keyword, value);
  // Without a stated default, the first option listed serves as the default.
  if (FAILED(hr) && keyword == "*DefaultOption:") hr = ReadKeyword(&node, "*Option:", value);
  if (FAILED(hr) && flag) {
    value = "None";
    hr = S_OK;
  }
  if (FAILED(hr)) return hr;
  values.push_back(value);
  return S_OK;
}

HRESULT CDMLiteAccess::GetOptionAttribute(const std::string& feature, const std::string& option,
                                          const std::string& keyword, std::vector<std::string>& values) {
  // Just these three mapping keywords are served for options; others fail even if the description
  // has them.
  if (keyword != "*GPDKeywordMap:" && keyword != "*DdmMap:" && keyword != "*PPDKeywordMap:") return E_FAIL;
  DxdNode featureNode, optionNode;
  if (!FindFeatureNode(feature, featureNode) ||
      FAILED(description_->FindChildByValue(&featureNode, &optionNode, "*Option:", option.c_str())))
    return E_FAIL;
  std::string value;
  const HRESULT hr = ReadKeyword(&optionNode, keyword, value);
  if (FAILED(hr)) return hr;
  values.push_back(value);
  return S_OK;
}

}  // namespace Qvpf
