// The paper tests' manager doubles, compiled once for each test program.
#include "PaperTestManager.h"

namespace Qvpf {

// Every handler looks its table up when the call comes, not here, so a test may fill or change the
// maps after construction. These are ON_CALL defaults, which a test can still override with its
// own expectations.
PaperTestManager::PaperTestManager() {
  using ::testing::_;
  using ::testing::Invoke;
  using ::testing::Matcher;
  // The typed matchers pick the overload: GetValue takes a name in each form and differs only in
  // the type it fills.
  ON_CALL(*this, GetValue(Matcher<const std::string&>(_), Matcher<std::string&>(_)))
      .WillByDefault(Invoke([this](const std::string& f, std::string& v) -> HRESULT {
        auto it = settings.find(f);
        // An absent name fails with the caller's value left as it was.
        if (it == settings.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      }));
  ON_CALL(*this, GetValue(Matcher<const std::string&>(_), Matcher<LONG&>(_)))
      .WillByDefault(Invoke([this](const std::string& f, LONG& v) -> HRESULT {
        auto it = integers.find(f);
        if (it == integers.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      }));
  ON_CALL(*this, GetOptionAttribute(Matcher<const std::string&>(_), Matcher<const std::string&>(_),
                                    Matcher<const std::string&>(_), Matcher<std::vector<std::string>&>(_)))
      .WillByDefault(Invoke([this](const std::string& f, const std::string& o, const std::string& k,
                                   std::vector<std::string>& v) -> HRESULT {
        auto it = lists.find({o, k});
        if (f != "PaperSize" || it == lists.end()) return E_FAIL;
        // Appends, so whatever the caller's vector already holds stays in front of the entries
        // from the table.
        v.insert(v.end(), it->second.begin(), it->second.end());
        return S_OK;
      }));
  // Hands out a pointer into the map's own string, not a copy, so it holds only while that entry
  // stays unchanged. The size counts the terminating NUL: "A4" gives 3.
  ON_CALL(*this, GetOptionAttribute(Matcher<PCSTR>(_), Matcher<PCSTR>(_), Matcher<PCSTR>(_), _, _, _))
      .WillByDefault(Invoke([this](PCSTR f, PCSTR o, PCSTR k, DWORD* type, PBYTE* value, DWORD* size) -> HRESULT {
        auto it = texts.find({o, k});
        if (std::string(f) != "PaperSize" || it == texts.end()) return E_FAIL;
        *type = 5;
        *value = reinterpret_cast<PBYTE>(it->second.data());
        *size = static_cast<DWORD>(it->second.size() + 1);
        return S_OK;
      }));
}

PaperTestManager::~PaperTestManager() = default;

FormsManager::FormsManager() {
  using ::testing::_;
  using ::testing::Invoke;
  using ::testing::Matcher;
  ON_CALL(*this, GetPrinter()).WillByDefault(Invoke([this] { return printer; }));
  // Matches this one name only; the comma is not given for other wide settings.
  ON_CALL(*this, GetValue(Matcher<const std::string&>("DecimalComma"), Matcher<std::u16string&>(_)))
      .WillByDefault(Invoke([](const std::string&, std::u16string& v) {
        v = u",";
        return S_OK;
      }));
  ON_CALL(*this, GetGlobalAttribute(Matcher<const std::string&>(_), Matcher<std::string&>(_)))
      .WillByDefault(Invoke([this](const std::string& k, std::string& v) -> HRESULT {
        auto it = keywords.find(k);
        if (it == keywords.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      }));
}

FormsManager::~FormsManager() = default;

}  // namespace Qvpf
