// What the dialog-framework tests share: a data manager answered from
// tables (layout elements, features with options and attributes, values,
// strings) over a constraint handler answered from tables, a host record,
// and the sample's page template 3001 made as a modeless dialog.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "stand/files.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "util/HostInfo.h"
#include "windows.h"

namespace Qvpf::Testing {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

struct Element {
  LONG type = 0;
  LONG resource = 0;  // 0: none
  LONG title = 0;
  std::string feature;  // "": none
  std::string helpTopic;
  std::vector<std::string> children;
  LONG subResource = 0;  // "SubResource": the up-down item of a spin box
};

struct Option {
  std::string keyword;
  std::u16string displayName;
  std::map<std::string, std::vector<std::string>> attributes;
};

struct Feature {
  std::u16string displayName;
  std::vector<Option> options;
  std::map<std::string, std::vector<std::string>> attributes;
};

class FakeWorld {
 public:
  FakeWorld() {
    using namespace ::testing;
    ON_CALL(data, GetResource(_, _, _, _))
        .WillByDefault([this](const std::string& e, const std::string& attr, std::u16string& libs, LONG& id) {
          const Element& el = At(e);
          id = attr == "Resource" ? el.resource : attr == "Title" ? el.title : attr == "SubResource" ? el.subResource : 0;
          libs = u"QVSRES.DLL";
          return id != 0;
        });
    ON_CALL(data, GetFeature(_, _)).WillByDefault([this](const std::string& e, std::string& f) {
      f = At(e).feature;
      return !f.empty();
    });
    ON_CALL(data, GetLayoutTypeID(_)).WillByDefault([this](const std::string& e) { return At(e).type; });
    ON_CALL(data, GetLayoutAttrID(_, _)).WillByDefault([this](const std::string& k, const std::string& e) {
      return k == "*HelpTopic:" ? At(e).helpTopic : std::string();
    });
    ON_CALL(data, EnumLayout(_, _, _)).WillByDefault([this](const std::string& e, std::list<std::string>& out, bool) {
      for (const auto& c : At(e).children) out.push_back(c);
      return true;
    });
    ON_CALL(data, EnumFeatures(_)).WillByDefault([this](std::vector<std::string>& out) {
      for (const auto& [name, f] : features) out.push_back(name);
      return S_OK;
    });
    ON_CALL(data, EnumOptions(_, _, _)).WillByDefault([this](const std::string& f, std::vector<std::string>& out, DWORD) {
      auto it = features.find(f);
      if (it == features.end() || failOptions.count(f)) return E_FAIL;
      for (const auto& o : it->second.options) out.push_back(o.keyword);
      return S_OK;
    });
    ON_CALL(data, GetFeatureDisplayName(_, _)).WillByDefault([this](const std::string& f, std::u16string& out) {
      auto it = features.find(f);
      if (it == features.end() || it->second.displayName.empty()) return false;
      out = it->second.displayName;
      return true;
    });
    ON_CALL(data, GetOptionDisplayName(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, std::u16string& out) {
          const Option* opt = FindOption(f, o);
          if (!opt || opt->displayName.empty()) return false;
          out = opt->displayName;
          return true;
        });
    ON_CALL(data, GetFeatureAttributeList(_, _, _))
        .WillByDefault([this](const std::string& f, const std::string& k, std::vector<std::string>& out) {
          auto it = features.find(f);
          if (it == features.end()) return E_FAIL;
          auto a = it->second.attributes.find(k);
          if (a == it->second.attributes.end()) return E_FAIL;
          out = a->second;
          return S_OK;
        });
    ON_CALL(data, GetOptionAttributeList(_, _, _, _))
        .WillByDefault(
            [this](const std::string& f, const std::string& o, const std::string& k, std::vector<std::string>& out) {
              const Option* opt = FindOption(f, o);
              if (!opt) return E_FAIL;
              auto a = opt->attributes.find(k);
              if (a == opt->attributes.end()) return E_FAIL;
              out = a->second;
              return S_OK;
            });
    ON_CALL(data, GetFeatureAttribute(_, _, _, _, _)).WillByDefault(Return(E_FAIL));
    ON_CALL(data, GetGlobalAttributeText(_, _)).WillByDefault([this](const std::string& k, std::string& out) {
      auto it = globals.find(k);
      if (it == globals.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    ON_CALL(data, GetValue(_, _)).WillByDefault([this](const std::string& f, std::string& out) {
      out.clear();
      auto it = values.find(f);
      if (it == values.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    ON_CALL(data, SetValue(_, _)).WillByDefault([this](const std::string& f, const std::string& v) {
      values[f] = v;
      writes.push_back(f + "=" + v);
      return S_OK;
    });
    ON_CALL(data, GetSettingW(_, _)).WillByDefault([this](const std::string& f, std::u16string& out) {
      auto it = wide.find(f);
      if (it == wide.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    ON_CALL(data, SetSettingW(_, _)).WillByDefault([this](const std::string& f, const std::u16string& v) {
      wide[f] = v;
      return S_OK;
    });
    ON_CALL(data, GetSettingInt(_, _)).WillByDefault([this](const std::string& f, LONG& out) {
      auto it = numbers.find(f);
      if (it == numbers.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
    ON_CALL(data, SetSettingInt(_, _)).WillByDefault([this](const std::string& f, LONG v) {
      numbers[f] = v;
      return S_OK;
    });
    ON_CALL(data, ChangeSetting(_, _, _, _))
        .WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*, CCstMessageCreator*) {
          changes.push_back(f + "=" + o);
          if (refused.count(f + "=" + o)) return false;
          values[f] = o;
          return true;
        });
    ON_CALL(data, ChangeSettingInt(_, _, _, _))
        .WillByDefault([this](const std::string& f, LONG v, ICstHandler*, CCstMessageCreator*) {
          changes.push_back(f + "=" + std::to_string(v));
          numbers[f] = v;
          return true;
        });
    ON_CALL(data, LoadString(_, _)).WillByDefault([this](UINT id, std::u16string& out) {
      auto it = strings.find(id);
      if (it == strings.end()) return false;
      out = it->second;
      return true;
    });
    ON_CALL(data, GetLayoutAttribute(_, _)).WillByDefault([](const std::string&, std::u16string& out) {
      out = u"QVSRES.DLL";
      return true;
    });
    ON_CALL(data, GetCstHandler()).WillByDefault(Return(&cst));
    ON_CALL(data, GetDeviceModelMgr()).WillByDefault(Return(nullptr));
    ON_CALL(cst, GetFeatureAction(_)).WillByDefault([this](const std::string& f) {
      auto it = actions.find(f);
      return it == actions.end() ? 0 : it->second;
    });
    ON_CALL(cst, GetConstrainedOptions(_, _, _, _))
        .WillByDefault([this](const void*, DWORD, const std::string& f, CCstOptionsInfo& out) {
          for (const auto& [key, action] : optionActions)
            if (key.first == f) out.AddOption(key.second, action, "");
          return true;
        });
  }

  const Element& At(const std::string& e) const {
    auto it = elements.find(e);
    if (it == elements.end()) throw std::invalid_argument("unknown element " + e);
    return it->second;
  }
  const Option* FindOption(const std::string& f, const std::string& o) const {
    auto it = features.find(f);
    if (it == features.end()) return nullptr;
    for (const auto& opt : it->second.options)
      if (opt.keyword == o) return &opt;
    return nullptr;
  }

  NiceMock<MockDataMgr> data;
  NiceMock<MockCstHandler> cst;
  std::map<std::string, Element> elements;
  std::map<std::string, Feature> features;
  std::set<std::string> failOptions;
  std::map<std::string, std::string> globals;
  std::map<std::string, std::string> values;
  std::map<std::string, std::u16string> wide;
  std::map<std::string, LONG> numbers;
  std::map<UINT, std::u16string> strings;
  std::map<std::string, LONG> actions;
  std::map<std::pair<std::string, std::string>, LONG> optionActions;
  std::set<std::string> refused;
  std::vector<std::string> changes, writes;
};

// A host record; permission and sheet kind as a test needs them.
class TestHost : public CSystemUIInfo {
 public:
  explicit TestHost(LONG sheetKind = 1, bool mayChange = true) : CSystemUIInfo(nullptr, nullptr, nullptr, sheetKind) {
    mayChange_ = mayChange;
  }
  void SetMayChange(bool v) { mayChange_ = v; }
  void SetSheetKind(LONG k) { sheetKind_ = k; }
  bool GetHelpFilePath(std::u16string& out) override {
    out = helpFile;
    return !helpFile.empty();
  }
  std::u16string helpFile = u"C:\\Drv\\QVSAMPLE.CHM";
};

// The sample's resource library copied to the machine and loaded as data.
inline HMODULE LoadSampleResources() {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  return LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// White pixels in memory with a context drawing into them.
struct Canvas {
  explicit Canvas(int w, int h) : pixels(static_cast<size_t>(w) * h, 0x00FFFFFF), width(w), height(h) {
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(pixels.data()), w, h, 4 * w};
    dc = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, w, h});
  }
  ~Canvas() { DeleteDC(dc); }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
  // Pixels of a rectangle differing from the colour.
  int Differing(RECT r, uint32_t colour) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (At(x, y) != colour) ++n;
    return n;
  }
  std::vector<uint32_t> pixels;
  int width, height;
  HDC dc = nullptr;
};

inline INT_PTR CALLBACK PlainPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Template 3001 of the sample (statics 101/103, combos 102/104/108/109,
// group 105, radio buttons 106/107, check box 110) as a page inside a
// top-level window, without a dialog object.
class PageTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
    page_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &PlainPageProc, 0);
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  HWND Item(int id) { return GetDlgItem(page_, id); }
  bool Shown(int id) { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
  bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
  std::u16string TextOf(int id) {
    WCHAR buffer[256] = {};
    GetWindowTextW(Item(id), buffer, 256);
    return buffer;
  }

  FakeWorld world_;
  TestHost host_;
  HMODULE module_ = nullptr;
  HWND top_ = nullptr;
  HWND page_ = nullptr;
};

}  // namespace Qvpf::Testing
