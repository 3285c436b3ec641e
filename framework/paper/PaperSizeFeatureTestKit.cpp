// The paper-size tests' manager, compiled once for their program.
#include "paper/PaperSizeFeatureTestKit.h"

namespace Qvpf::PaperKit {

// The default actions capture `this` and read the tables when a call arrives, so a test may fill
// or change them after construction and the next call sees it. They are ON_CALL actions, so an
// EXPECT_CALL in a test that gives no action of its own still falls back to them.
FeatureManager::FeatureManager() {
  using ::testing::_;
  using ::testing::Invoke;
  using ::testing::Matcher;
  ON_CALL(*this, GetPrinter()).WillByDefault(Invoke([this] { return printer; }));
  ON_CALL(*this, GetLastLoadKind()).WillByDefault(Invoke([this] { return loadKind; }));
  ON_CALL(*this, GetInitFlag()).WillByDefault(Invoke([this] { return initFlag; }));
  ON_CALL(*this, IsDevmodeEmulationOn()).WillByDefault(Invoke([this] { return emulation; }));
  ON_CALL(*this, GetFeatureAttribute(Matcher<const std::string&>(_), Matcher<const std::string&>(_),
                                     Matcher<std::vector<std::string>&>(_)))
      .WillByDefault(Invoke([this](const std::string& f, const std::string& k, std::vector<std::string>& v) {
        // An unknown pair fails and leaves the vector alone. A known pair with an empty list
        // succeeds and adds nothing, which a reader of limits must treat as missing. Values are
        // appended, not assigned.
        auto it = featureLists.find({f, k});
        if (it == featureLists.end()) return E_FAIL;
        v.insert(v.end(), it->second.begin(), it->second.end());
        return S_OK;
      }));
  ON_CALL(*this, GetGlobalAttribute(Matcher<const std::string&>(_), Matcher<std::string&>(_)))
      .WillByDefault(Invoke([this](const std::string& k, std::string& v) {
        auto it = globals.find(k);
        if (it == globals.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      }));
  ON_CALL(*this, SetValue(Matcher<const std::string&>(_), Matcher<const std::string&>(_)))
      .WillByDefault(Invoke([this](const std::string& f, const std::string& v) {
        // The map holds the latest value and textSets the order of writes, repeats included. The
        // wide and LONG overloads below keep the latest value alone.
        settings[f] = v;
        textSets.emplace_back(f, v);
        return S_OK;
      }));
  ON_CALL(*this, SetValue(Matcher<const std::string&>(_), Matcher<const std::u16string&>(_)))
      .WillByDefault(Invoke([this](const std::string& f, const std::u16string& v) {
        wide[f] = v;
        return S_OK;
      }));
  ON_CALL(*this, SetValue(Matcher<const std::string&>(_), Matcher<LONG>(_)))
      .WillByDefault(Invoke([this](const std::string& f, LONG v) {
        integers[f] = v;
        return S_OK;
      }));
  ON_CALL(*this, GetValueFromDevmode(_, _, _, _))
      .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, PCSTR f, PCSTR* o) {
        // The device mode passed in is ignored; the table decides. The pointer handed out is into
        // the map's string and holds until that entry is changed or erased.
        auto it = devmodeValues.find(f);
        if (it == devmodeValues.end()) return E_FAIL;
        *o = it->second.c_str();
        return S_OK;
      }));
  ON_CALL(*this, SetValueInDevmode(_, _, _, _))
      .WillByDefault(Invoke([this](DEVMODEW* dm, DWORD size, PCSTR f, PCSTR o) {
        // Without a public model the write fails. Otherwise it goes on to the model the test
        // supplied, so a write can reach the real public fields and not just a record.
        if (!publicModel) return E_FAIL;
        return publicModel->SetOptionInDevmode(dm, size, PRINT_FEATURE_OPTION{f, o}, nullptr);
      }));
  ON_CALL(*this, GetOptionList(Matcher<PCSTR>(_), _, _, _))
      .WillByDefault(Invoke([this](PCSTR f, PCSTR** list, DWORD* count, DWORD flags) {
        // The key is the exact flags value, not a mask: a list stored under 1 does not answer a
        // request with 3.
        auto it = paperLists.find(flags);
        if (std::string(f) != "PaperSize" || it == paperLists.end()) return E_FAIL;
        // The returned array lives in kept_, so the next successful call overwrites it. The
        // strings themselves belong to paperLists.
        kept_.clear();
        for (const std::string& o : it->second) kept_.push_back(o.c_str());
        *list = kept_.data();
        *count = static_cast<DWORD>(kept_.size());
        return S_OK;
      }));
  ON_CALL(*this, GetOptionDisplayName(Matcher<PCSTR>(_), Matcher<PCSTR>(_), Matcher<PCWSTR*>(_)))
      .WillByDefault(Invoke([this](PCSTR f, PCSTR o, PCWSTR* name) {
        auto it = displayNames.find(o);
        if (std::string(f) != "PaperSize" || it == displayNames.end()) return E_FAIL;
        *name = it->second.c_str();
        return S_OK;
      }));
  ON_CALL(*this, GetOptionAttribute(Matcher<PCSTR>(_), Matcher<PCSTR>(_), Matcher<PCSTR>(_), _, _, _))
      .WillByDefault(Invoke([this](PCSTR f, PCSTR o, PCSTR k, DWORD* type, PBYTE* value, DWORD* size) -> HRESULT {
        if (std::string(f) != "PaperSize") return E_FAIL;
        // A blob wins over a text for the same option and keyword, which lets a test replace a
        // plain text by a typed answer. The text path counts the terminator in the size, so "9"
        // reports 2.
        if (auto b = blobs.find({o, k}); b != blobs.end()) return Answer(b->second, type, value, size);
        auto it = texts.find({o, k});
        if (it == texts.end()) return E_FAIL;
        *type = kAttrText;
        *value = reinterpret_cast<PBYTE>(it->second.data());
        *size = static_cast<DWORD>(it->second.size() + 1);
        return S_OK;
      }));
}

FeatureManager::~FeatureManager() = default;

}  // namespace Qvpf::PaperKit
