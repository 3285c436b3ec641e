// Fixture of the setting adapter tests: the description-driven test model
// with the current option without a device mode and the model-level
// keywords answered from maps, and short forms of the item operations.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "devdata/DdmTestModel.h"
#include "stand/testing.h"

namespace Qvpf::DdmTest {

// Options of a feature, and further lines of its block.
inline std::string Pick(const std::string& name, const std::vector<std::string>& options,
                        const std::string& extra = "") {
  std::string body = extra;
  for (const std::string& o : options) body += "*Option: " + o + "\n";
  return Feature(name, body);
}

// A feature declaring an integer item of the description.
inline std::string IntegerItem(const std::string& name, WORD id, LONG value = 0) {
  return Feature(name, "*DdmMap: " + std::to_string(id) + "\n*InputType: Integer\n*DefaultOption: " +
                           std::to_string(value) + "\n");
}

class DdmSettingsTest : public Stand::MachineTest {
 protected:
  DdmSettingsTest() {
    ON_CALL(manager, GetValue(An<PCSTR>(), An<PCSTR*>())).WillByDefault(Invoke([this](PCSTR f, PCSTR* o) -> HRESULT {
      auto it = manager.settings.find(f);
      if (it == manager.settings.end()) return E_FAIL;
      *o = it->second.c_str();
      return S_OK;
    }));
    ON_CALL(manager, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& k, std::string& v) -> HRESULT {
          auto it = model.find(k);
          if (it == model.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        }));
  }

  // Describes the model and makes the adapters; current options may be set
  // afterwards in manager.settings.
  void Load(const std::string& description) {
    manager.Describe(description);
    manager.LoadSettings(nullptr, 2, false);
    manager.writes.clear();
  }

  HRESULT Set(WORD id, LONG value) { return manager.SetItemInteger(nullptr, 0, id, value); }
  HRESULT Get(WORD id, LONG& value) { return manager.GetItemInteger(nullptr, 0, id, &value); }
  // The value, or -12345 when the read fails.
  LONG Read(WORD id) {
    LONG value = 0;
    return SUCCEEDED(Get(id, value)) ? value : -12345;
  }
  std::vector<LONG> Values(WORD id) {
    std::vector<LONG> values;
    manager.GetItemValueList(id, values);
    return values;
  }
  std::string Text(WORD id) {
    char buffer[256] = "?";
    DWORD length = sizeof buffer;
    if (FAILED(manager.GetItemText(nullptr, 0, id, buffer, &length))) return "<failed>";
    return buffer;
  }
  HRESULT SetText(WORD id, const std::string& text) {
    return manager.SetItemText(nullptr, 0, id, text.c_str(), static_cast<DWORD>(text.size()));
  }
  std::string& Option(const std::string& feature) { return manager.settings[feature]; }

  TestManager manager;
  std::map<std::string, std::string> model;  // model-level keywords such as "*ModelID:"
};

}  // namespace Qvpf::DdmTest
