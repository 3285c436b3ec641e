// The device-data tests' model, compiled once for their program.
#include "DdmTestModel.h"

namespace Qvpf::DdmTest {

// The defaults look at the description and the maps when they are called, not now, so a test may
// call Describe or edit settings after construction.
FakeModel::FakeModel() {
  ON_CALL(*this, GetDeviceDescription()).WillByDefault(Invoke([this]() -> CDeviceDescription_PlugIn* {
    return description.get();
  }));
  ON_CALL(*this, GetValue(An<const std::string&>(), An<std::string&>()))
      .WillByDefault(Invoke([this](const std::string& f, std::string& v) -> HRESULT {
        // An unknown feature empties v as well as failing, unlike the pointer overload below,
        // which leaves its output alone.
        auto it = settings.find(f);
        v = it == settings.end() ? std::string() : it->second;
        return it == settings.end() ? E_FAIL : S_OK;
      }));
  ON_CALL(*this, GetValue(An<PCSTR>(), An<PCSTR*>()))
      .WillByDefault(Invoke([this](PCSTR f, PCSTR* o) -> HRESULT {
        // The pointer handed out belongs to the string inside settings, so it holds only until
        // that entry is next written or erased.
        auto it = settings.find(f);
        if (it == settings.end()) return E_FAIL;
        *o = it->second.c_str();
        return S_OK;
      }));
  // The devmode arguments are ignored: devmode reads and writes share the settings map with
  // GetValue.
  ON_CALL(*this, GetValueFromDevmode(_, _, _, _))
      .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, PCSTR f, PCSTR* o) -> HRESULT {
        auto it = settings.find(f);
        if (it == settings.end()) return E_FAIL;
        *o = it->second.c_str();
        return S_OK;
      }));
  ON_CALL(*this, SetValueInDevmode(_, _, _, _))
      .WillByDefault(Invoke([this](DEVMODEW*, DWORD, PCSTR f, PCSTR o) -> HRESULT {
        std::vector<std::string> options;
        // A value is refused only when the feature has options and this is not among them. With
        // "*Option: PCL" alone, "PS" fails; a feature without options, or absent from the
        // description, takes any text.
        if (SUCCEEDED(Options(f, options)) && std::find(options.begin(), options.end(), o) == options.end())
          return E_FAIL;
        settings[f] = o;
        // Refused writes never get this far, so the list holds accepted ones only, including those
        // that repeat the current option.
        writes.push_back(std::string(f) + "=" + o);
        return S_OK;
      }));
  ON_CALL(*this, GetOptionList(An<const std::string&>(), An<std::vector<std::string>&>(), _))
      .WillByDefault(
          Invoke([this](const std::string& f, std::vector<std::string>& v, DWORD) { return Options(f, v); }));
  ON_CALL(*this,
          GetFeatureAttribute(An<const std::string&>(), An<const std::string&>(), An<std::vector<std::string>&>()))
      .WillByDefault(Invoke([this](const std::string& f, const std::string& k, std::vector<std::string>& v) {
        DxdNode feature;
        // FindFeature also answers false before Describe has run, which keeps Values from using a
        // null description.
        if (!FindFeature(f, feature)) return E_FAIL;
        return Values(&feature, k, v);
      }));
  ON_CALL(*this, GetOptionAttribute(An<const std::string&>(), An<const std::string&>(), An<const std::string&>(),
                                    An<std::vector<std::string>&>()))
      .WillByDefault(Invoke(
          [this](const std::string& f, const std::string& o, const std::string& k, std::vector<std::string>& v) {
            DxdNode feature, option;
            // The order matters: the option is searched beneath the feature node, which is filled
            // only when the first lookup succeeds.
            if (!FindFeature(f, feature) ||
                description->FindChildByValue(&feature, &option, "*Option:", o.c_str()) != S_OK)
              return E_FAIL;
            // Attributes the core answers ("FormID") are written as "*FormID:" here.
            return Values(&option, k[0] == '*' ? k : "*" + k + ":", v);
          }));
  ON_CALL(*this, SetValue(An<const std::string&>(), An<const void*>(), An<DWORD>()))
      .WillByDefault(Invoke([this](const std::string& f, const void* bytes, DWORD n) -> HRESULT {
        data[f] = BytesToHexString(static_cast<const BYTE*>(bytes), n);
        return S_OK;
      }));
  ON_CALL(*this, GetValue(An<const std::string&>(), An<void*>(), An<DWORD*>()))
      .WillByDefault(Invoke([this](const std::string& f, void* buffer, DWORD* n) -> HRESULT {
        auto it = data.find(f);
        if (it == data.end()) return E_FAIL;
        return HexToBytes(it->second.c_str(), static_cast<BYTE*>(buffer), *n);
      }));
}

FakeModel::~FakeModel() = default;

}  // namespace Qvpf::DdmTest

// Pairs with the extern template declaration in the header. Including files do not instantiate the
// members themselves, so without this line the test program would not link.
template class Qvpf::CDeviceModelMgrDdmOn<Qvpf::DdmTest::FakeModel>;
