// Settings of a model held in maps, answered through the device-model
// manager (CWatermarkInfo) and the data-manager facade (the stores) alike,
// with description features, lists and their attributes.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "model/MockDeviceModelMgr.h"

namespace Qvpf::Watermarks::Testing {

using ::testing::_;
using ::testing::Matcher;
using ::testing::NiceMock;

// Shared state behind FakeManager and FakeData. Both capture it by reference, so it must outlive
// them, and a value written through one is read back through the other. Each value type has its
// own map: the same name in narrow and in wide makes two independent settings.
struct Model {
  std::map<std::string, std::string> narrow;
  std::map<std::string, std::u16string> wide;
  std::map<std::string, LONG> ints;
  std::map<std::string, std::vector<BYTE>> binary;
  // Option lists (features and description lists) and attributes.
  std::map<std::string, std::vector<std::string>> options;
  std::map<std::string, std::vector<std::string>> featureAttrs;  // "feature/keyword"
  std::map<std::string, std::vector<std::string>> optionAttrs;   // "list/entry/keyword"
  // Settings that refuse every value.
  std::vector<std::string> refused;
  // Names in the order their writes succeeded, repeats included. A refused write is not logged,
  // nor is a value that a test puts straight into a map.
  std::vector<std::string> writes;
  // Read at each GetPrinterHandle call, so a test may set it after FakeData is built.
  HANDLE printer = nullptr;

  bool Refused(const std::string& f) const {
    for (const auto& r : refused)
      if (r == f) return true;
    return false;
  }
};

// GetValue and SetValue are overloaded by argument type, so each default picks its overload
// through Matcher<T>(_); a bare _ would be ambiguous among the overloads of two arguments. ON_CALL
// only sets default behaviour, so a test can still add expectations of its own.
class FakeManager : public NiceMock<MockDeviceModelMgr> {
 public:
  explicit FakeManager(Model& m) {
    using S = const std::string&;
    // An unknown name fails and leaves v as the caller had it; the wide and integer readers do the
    // same.
    ON_CALL(*this, GetValue(Matcher<S>(_), Matcher<std::string&>(_))).WillByDefault([&m](S f, std::string& v) {
      auto it = m.narrow.find(f);
      if (it == m.narrow.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    });
    ON_CALL(*this, GetValue(Matcher<S>(_), Matcher<std::u16string&>(_)))
        .WillByDefault([&m](S f, std::u16string& v) {
          auto it = m.wide.find(f);
          if (it == m.wide.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        });
    ON_CALL(*this, GetValue(Matcher<S>(_), Matcher<LONG&>(_))).WillByDefault([&m](S f, LONG& v) {
      auto it = m.ints.find(f);
      if (it == m.ints.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    });
    ON_CALL(*this, GetValue(Matcher<S>(_), Matcher<void*>(_), Matcher<DWORD*>(_)))
        .WillByDefault([&m](S f, void* buffer, DWORD* size) { return GetBinary(m, f, buffer, size); });
    ON_CALL(*this, SetValue(Matcher<S>(_), Matcher<const std::string&>(_))).WillByDefault([&m](S f, S v) {
      if (m.Refused(f)) return E_FAIL;
      m.narrow[f] = v;
      m.writes.push_back(f);
      return S_OK;
    });
    ON_CALL(*this, SetValue(Matcher<S>(_), Matcher<const std::u16string&>(_)))
        .WillByDefault([&m](S f, const std::u16string& v) {
          if (m.Refused(f)) return E_FAIL;
          m.wide[f] = v;
          m.writes.push_back(f);
          return S_OK;
        });
    ON_CALL(*this, SetValue(Matcher<S>(_), Matcher<LONG>(_))).WillByDefault([&m](S f, LONG v) {
      if (m.Refused(f)) return E_FAIL;
      m.ints[f] = v;
      m.writes.push_back(f);
      return S_OK;
    });
    ON_CALL(*this, SetValue(Matcher<S>(_), Matcher<const void*>(_), Matcher<DWORD>(_)))
        .WillByDefault([&m](S f, const void* data, DWORD size) { return SetBinary(m, f, data, size); });
  }

  // The size is both input and output and must not be null. A null or too small buffer gets no
  // bytes, only the size it would need: reading the 92-byte "wmLogfont" with *size at 60 fails and
  // sets *size to 92. A larger buffer succeeds and *size drops to the bytes copied. An unknown
  // name fails with *size unchanged.
  static HRESULT GetBinary(Model& m, const std::string& f, void* buffer, DWORD* size) {
    auto it = m.binary.find(f);
    if (it == m.binary.end()) return E_FAIL;
    DWORD need = static_cast<DWORD>(it->second.size());
    if (!buffer || *size < need) {
      *size = need;
      return E_FAIL;
    }
    std::memcpy(buffer, it->second.data(), need);
    *size = need;
    return S_OK;
  }
  // Replaces the whole stored value, so a shorter write leaves no tail of the older one. A refused
  // name keeps its old bytes.
  static HRESULT SetBinary(Model& m, const std::string& f, const void* data, DWORD size) {
    if (m.Refused(f)) return E_FAIL;
    auto* p = static_cast<const BYTE*>(data);
    m.binary[f].assign(p, p + size);
    m.writes.push_back(f);
    return S_OK;
  }
};

// The same model seen through the facade. The wide, integer and binary calls have their own method
// names here, so plain wildcards suffice. The binary pair goes through FakeManager's static
// helpers, which gives both fakes the same size protocol.
class FakeData : public NiceMock<MockDataMgr> {
 public:
  explicit FakeData(Model& m) {
    using S = const std::string&;
    ON_CALL(*this, GetValue(_, _)).WillByDefault([&m](S f, std::string& v) {
      auto it = m.narrow.find(f);
      if (it == m.narrow.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    });
    ON_CALL(*this, GetSettingW(_, _)).WillByDefault([&m](S f, std::u16string& v) {
      auto it = m.wide.find(f);
      if (it == m.wide.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    });
    ON_CALL(*this, GetSettingInt(_, _)).WillByDefault([&m](S f, LONG& v) {
      auto it = m.ints.find(f);
      if (it == m.ints.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    });
    ON_CALL(*this, GetStoredSetting(_, _, _)).WillByDefault([&m](S f, void* buffer, DWORD* size) {
      return FakeManager::GetBinary(m, f, buffer, size);
    });
    ON_CALL(*this, SetValue(_, _)).WillByDefault([&m](S f, S v) {
      if (m.Refused(f)) return E_FAIL;
      m.narrow[f] = v;
      m.writes.push_back(f);
      return S_OK;
    });
    ON_CALL(*this, SetSettingW(_, _)).WillByDefault([&m](S f, const std::u16string& v) {
      if (m.Refused(f)) return E_FAIL;
      m.wide[f] = v;
      m.writes.push_back(f);
      return S_OK;
    });
    ON_CALL(*this, SetSettingInt(_, _)).WillByDefault([&m](S f, LONG v) {
      if (m.Refused(f)) return E_FAIL;
      m.ints[f] = v;
      m.writes.push_back(f);
      return S_OK;
    });
    ON_CALL(*this, SetStoredSetting(_, _, _)).WillByDefault([&m](S f, const void* data, DWORD size) {
      return FakeManager::SetBinary(m, f, data, size);
    });
    // The flags argument is ignored and the list comes back whole, entry 0 included. The preview's
    // margin lookup skips that entry, so a test's "MarginsEntryList" needs one more entry than it
    // has margin groups.
    ON_CALL(*this, EnumOptions(_, _, _)).WillByDefault([&m](S f, std::vector<std::string>& out, DWORD) {
      auto it = m.options.find(f);
      if (it == m.options.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    ON_CALL(*this, GetFeatureAttributeList(_, _, _)).WillByDefault([&m](S f, S k, std::vector<std::string>& out) {
      auto it = m.featureAttrs.find(f + "/" + k);
      if (it == m.featureAttrs.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    // The three parts are joined with slashes, so the size of a paper is looked up as
    // "PaperSize/A4/PaperDimension".
    ON_CALL(*this, GetOptionAttributeList(_, _, _, _))
        .WillByDefault([&m](S f, S o, S k, std::vector<std::string>& out) {
          auto it = m.optionAttrs.find(f + "/" + o + "/" + k);
          if (it == m.optionAttrs.end()) return E_FAIL;
          out = it->second;
          return S_OK;
        });
    ON_CALL(*this, GetPrinterHandle()).WillByDefault([&m] { return m.printer; });
  }
};

// The fifteen settings of a text watermark, as a description would default
// them.
inline void FillTextWatermark(Model& m) {
  // Written straight into the maps, so these values pass by the refused list and leave no trace in
  // writes.
  m.wide["wmName"] = u"Draft";
  m.narrow["wmType"] = "Text";
  m.wide["wmText"] = u"Draft";
  m.wide["wmBitmap"] = u"";
  m.narrow["wmTimeFormat"] = "DateAndTime";
  // A raw LOGFONTW of kLogFontSize bytes, little-endian. Byte 0 starts lfHeight, giving 72; bytes
  // 16 and 17 start lfWeight, where 400 splits into 0x90 and 0x01. The other fields stay zero.
  std::vector<BYTE> font(92, 0);
  font[0] = 72;
  font[16] = 400 & 0xFF;
  font[17] = 400 >> 8;
  m.binary["wmLogfont"] = font;
  m.ints["wmColor"] = 0x0000FF;
  m.ints["wmAngle"] = 45;
  m.ints["wmScale"] = 100;
  m.ints["wmDensity"] = 100;
  m.narrow["wmPosition"] = "Center";
  m.ints["wmHorizontal"] = 0;
  m.ints["wmVertical"] = 0;
  m.narrow["wmRepeatOnWholePage"] = "Off";
  m.narrow["wmBorder"] = "Off";
}

}  // namespace Qvpf::Watermarks::Testing
