// Doubles for the paper-size feature tests: a plug-in model and a core
// model served from tables, a container whose core kind is chosen, a manager
// with recorded writes, and feature wrappers whose macros, forms, strings and
// country come from the test.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/DeviceModelContainer.h"
#include "model/DeviceModel_public.h"
#include "paper/PaperSizeFeature.h"
#include "paper/PaperTestManager.h"

namespace Qvpf::PaperKit {

using Macros = std::map<std::string, std::vector<std::string>>;

// An attribute answer kept as bytes.
struct Blob {
  // The reported size is kept apart from the bytes so that an answer can state a smaller size than
  // it stores. Left empty, the size is the number of bytes.
  DWORD type = kAttrBinary;
  std::vector<BYTE> bytes;
  std::optional<DWORD> reported;  // the size answered, when not all bytes
};

// Packs the values in the machine's own byte order, as a caller that copies them back into LONGs
// expects. Two values, such as a width and a length, give 2 * sizeof(LONG) bytes.
inline Blob Longs(DWORD type, std::initializer_list<LONG> values) {
  Blob b{type, {}};
  for (LONG v : values) {
    BYTE raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    b.bytes.insert(b.bytes.end(), raw, raw + sizeof v);
  }
  return b;
}

// Stores the terminator but leaves it out of the reported size: u"A4" keeps 6 bytes and reports 4.
// A reader that takes its length from the size must therefore not subtract one.
inline Blob Wide(const std::u16string& text) {
  Blob b{kAttrWideText, {}};
  const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
  b.bytes.assign(p, p + (text.size() + 1) * sizeof(WCHAR));
  b.reported = static_cast<DWORD>(text.size() * sizeof(WCHAR));  // no terminator counted
  return b;
}

// Any of the three outputs may be null. The value points into the blob itself with const cast
// away, so it must be treated as read-only and lasts as long as the blob's bytes are left
// unchanged.
inline HRESULT Answer(const Blob& b, DWORD* type, PBYTE* value, DWORD* size) {
  if (type) *type = b.type;
  if (value) *value = const_cast<PBYTE>(b.bytes.data());
  if (size) *size = b.reported ? *b.reported : static_cast<DWORD>(b.bytes.size());
  return S_OK;
}

// The plug-in's own model: one feature node per entry number.
class FakePlugInModel : public CDeviceModel {
 public:
  // The tables are keyed by the node's entry number, and the lookups by feature name for lists and
  // attributes fail. A feature therefore gets these answers by passing its node.
  std::map<DWORD, std::vector<std::string>> options;                      // by node entry
  std::map<std::tuple<DWORD, std::string, std::string>, std::string> optionTexts;  // entry, option, keyword
  std::map<std::pair<DWORD, std::string>, std::string> featureTexts;      // entry, keyword
  std::map<std::string, std::string> values;                             // feature -> stored option
  std::vector<std::pair<std::string, std::string>> sets;

  // Each node has its own pointer array in kept_, so lists of two nodes can be held at once.
  // Asking again for the same node rebuilds its array and ends the use of the earlier one.
  HRESULT EnumOptionsOfNode(const DxdNode& node, PCSTR** list, DWORD* count) override {
    auto it = options.find(node.entry);
    if (it == options.end()) return E_FAIL;
    std::vector<PCSTR>& kept = kept_[node.entry];
    kept.clear();
    for (const std::string& o : it->second) kept.push_back(o.c_str());
    *list = kept.data();
    *count = static_cast<DWORD>(kept.size());
    return S_OK;
  }
  HRESULT EnumOptions(PCSTR, PCSTR**, DWORD*) override { return E_FAIL; }
  // The answer points into the stored string, so a later set of the same feature can invalidate
  // it. Copy it before writing.
  HRESULT GetOption(PCSTR feature, PCSTR* option) override {
    auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    *option = it->second.c_str();
    return S_OK;
  }
  // Device-mode reads and writes share the one values table with the plain calls; the device mode
  // itself is neither read nor changed.
  HRESULT GetOptionFromDevmode(const DEVMODEW*, DWORD, PCSTR feature, PCSTR* option) override {
    return GetOption(feature, option);
  }
  // Overwrites the stored option and also logs the pair, so a test can tell "never set" from "set
  // to the same value".
  HRESULT SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) override {
    values[pair.pszFeature] = pair.pszOption;
    sets.emplace_back(pair.pszFeature, pair.pszOption);
    if (result) *result = 0;
    return S_OK;
  }
  HRESULT SetOptionInDevmode(DEVMODEW*, DWORD, const PRINT_FEATURE_OPTION& pair, DWORD* result) override {
    return SetOption(pair, result);
  }
  HRESULT SetOptions(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written,
                     DWORD* result) override {
    // Every pair goes through SetOption and gets its own entry in sets, so the grouping of the
    // call is lost here, unlike in FakeCoreModel.
    for (DWORD i = 0; i < count; ++i) SetOption(pairs[i], nullptr);
    if (written) *written = count;
    if (result) *result = 0;
    return S_OK;
  }
  HRESULT GetFeatureNodeAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                  DWORD* size) override {
    auto it = featureTexts.find({node.entry, keyword});
    if (it == featureTexts.end()) return E_FAIL;
    return Text(it->second, type, value, size);
  }
  HRESULT GetFeatureAttribute(PCSTR, PCSTR, DWORD*, PBYTE*, DWORD*) override { return E_FAIL; }
  HRESULT GetGlobalAttribute(PCSTR, DWORD*, PBYTE*, DWORD*) override { return E_FAIL; }
  HRESULT GetOptionNodeAttribute(const DxdNode& node, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                 DWORD* size) override {
    auto it = optionTexts.find({node.entry, option, keyword});
    if (it == optionTexts.end()) return E_FAIL;
    return Text(it->second, type, value, size);
  }
  HRESULT GetOptionAttribute(PCSTR, PCSTR, PCSTR, DWORD*, PBYTE*, DWORD*) override { return E_FAIL; }

 private:
  // The size includes the terminator, unlike that of a blob made by Wide.
  static HRESULT Text(const std::string& text, DWORD* type, PBYTE* value, DWORD* size) {
    if (type) *type = kAttrText;
    if (value) *value = reinterpret_cast<PBYTE>(const_cast<char*>(text.c_str()));
    if (size) *size = static_cast<DWORD>(text.size() + 1);
    return S_OK;
  }
  std::map<DWORD, std::vector<PCSTR>> kept_;
};

// The print core's model: attributes as blobs, sets recorded.
class FakeCoreModel : public CDeviceModel {
 public:
  std::map<std::tuple<std::string, std::string, std::string>, Blob> attributes;  // feature, option, keyword
  std::map<std::string, std::vector<std::string>> options;
  std::map<std::string, std::string> values;
  // One inner vector per call, holding its pairs in order, so a test can check that options which
  // belong together were sent together.
  std::vector<std::vector<std::pair<std::string, std::string>>> setCalls;

  HRESULT EnumOptions(PCSTR feature, PCSTR** list, DWORD* count) override {
    auto it = options.find(feature);
    if (it == options.end()) return E_FAIL;
    // One array serves all features of this model, so a list must be used or copied before the
    // next feature is enumerated.
    kept_.clear();
    for (const std::string& o : it->second) kept_.push_back(o.c_str());
    *list = kept_.data();
    *count = static_cast<DWORD>(kept_.size());
    return S_OK;
  }
  HRESULT GetOption(PCSTR feature, PCSTR* option) override {
    auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    *option = it->second.c_str();
    return S_OK;
  }
  HRESULT GetOptionFromDevmode(const DEVMODEW*, DWORD, PCSTR feature, PCSTR* option) override {
    return GetOption(feature, option);
  }
  // A single set is passed on as a call with one pair, so setCalls records both kinds of set in
  // the same form.
  HRESULT SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) override {
    return SetOptions(nullptr, 0, TRUE, &pair, 1, nullptr, result);
  }
  HRESULT SetOptions(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written,
                     DWORD* result) override {
    std::vector<std::pair<std::string, std::string>> call;
    for (DWORD i = 0; i < count; ++i) {
      call.emplace_back(pairs[i].pszFeature, pairs[i].pszOption);
      values[pairs[i].pszFeature] = pairs[i].pszOption;
    }
    setCalls.push_back(std::move(call));
    if (written) *written = count;
    if (result) *result = 0;
    return S_OK;
  }
  HRESULT GetFeatureAttribute(PCSTR, PCSTR, DWORD*, PBYTE*, DWORD*) override { return E_FAIL; }
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override {
    auto it = attributes.find({feature, option, keyword});
    if (it == attributes.end()) return E_FAIL;
    return Answer(it->second, type, value, size);
  }

 private:
  std::vector<PCSTR> kept_;
};

// The core kind is a plain field read on each query. The PostScript tests clear it before they
// make their feature.
class TestContainer : public CDeviceModelContainer {
 public:
  bool hostBased = true;
  bool IsHostBasedCore() const override { return hostBased; }
};

// The manager: tables for what the features read, records for what they
// write. Option lists and typed attributes of "PaperSize" are scripted for
// the companion features.
class FeatureManager : public PaperTestManager {
 public:
  HANDLE printer = nullptr;
  // With 8 the current option is the stored one; a test of merging with the public paper fields
  // has to choose another kind, such as 3.
  LONG loadKind = 8;
  BYTE initFlag = 0;
  bool emulation = false;
  // Not owned. While it is null, SetValueInDevmode fails.
  CDeviceModel_public* publicModel = nullptr;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> featureLists;  // feature, keyword
  std::map<std::string, std::string> globals;
  std::map<std::string, std::u16string> wide;
  std::map<std::string, std::string> devmodeValues;  // GetValueFromDevmode
  std::vector<std::pair<std::string, std::string>> textSets;
  std::map<std::pair<std::string, std::string>, Blob> blobs;  // "PaperSize" option, keyword
  std::map<DWORD, std::vector<std::string>> paperLists;      // by flags
  std::map<std::string, std::u16string> displayNames;        // "PaperSize" option

  // Out of line (PaperSizeFeatureTestKit.cpp), compiled once for the test program.
  FeatureManager();
  ~FeatureManager() override;

 private:
  std::vector<PCSTR> kept_;
};

// Macros, strings and the country of a feature from the test.
template <class Base>
class Scripted : public Base {
 public:
  using Base::Base;
  // A pointer to the test's table, not a copy: macros added after the feature was made count at
  // the next evaluation. Null makes each evaluation fail.
  const Macros* macros = nullptr;
  std::vector<std::string> macroTargets;  // "macro|target" as asked
  // Read just when realCountry is false; otherwise the base class does its real query and this
  // value has no effect.
  std::optional<DWORD> country;           // none: the query fails
  bool realCountry = true;
  std::map<UINT, std::u16string> strings;

 protected:
  bool EvaluateMacro(const std::string& macro, const std::string& target, std::vector<std::string>& out) override {
    // The output is cleared and the request logged before anything can fail, so a failed
    // evaluation leaves no old values behind and still shows in macroTargets.
    out.clear();
    macroTargets.push_back(macro + "|" + target);
    if (!macros) return false;
    auto it = macros->find(macro);
    if (it == macros->end()) return false;
    out = it->second;
    return true;
  }
  bool QueryUserCountry(DWORD& code) override {
    if (realCountry) return Base::QueryUserCountry(code);
    if (!country) return false;
    code = *country;
    return true;
  }
  bool LoadDescriptionString(UINT id, std::u16string& text) override {
    auto it = strings.find(id);
    if (it == strings.end()) return false;
    text = it->second;
    return true;
  }
};

// A paper-size feature whose forms database is a table.
template <class Base>
class WithForms : public Scripted<Base> {
 public:
  using Scripted<Base>::Scripted;
  std::vector<PaperFormInfo> common, local, others;  // others: spooler forms not of the driver

  using Base::FindRecordForDevmode;

 protected:
  // Bit 2 of `which` gives the common forms, or the others in their place when othersFlag is set;
  // bit 1 gives the local forms whatever the flag says. Common forms come before local ones, and
  // everything is appended, so forms already in the output stay.
  bool ReadForms(std::vector<PaperFormInfo>& out, DWORD which, bool othersFlag) override {
    if (which & 2) {
      const auto& from = othersFlag ? others : common;
      out.insert(out.end(), from.begin(), from.end());
    }
    if (which & 1) out.insert(out.end(), local.begin(), local.end());
    return true;
  }
};

// Sizes are in micrometres. The imageable area is the whole sheet with the origin at the bottom
// left, so top is the length and bottom is 0: 210000 x 297000 gives {0, 297000, 210000, 0}.
inline PaperFormInfo Form(LONG kind, const std::string& keyword, const std::u16string& name, LONG number, LONG width,
                          LONG length, const std::u16string& display = {}) {
  PaperFormInfo r;
  r.Kind = kind;
  r.Keyword = keyword;
  r.Name = name;
  r.PaperNumber = number;
  r.Width = width;
  r.Length = length;
  r.ImageableArea = RECTL{0, length, width, 0};
  r.DisplayText = display;
  return r;
}

}  // namespace Qvpf::PaperKit
