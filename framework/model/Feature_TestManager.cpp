// The feature tests' manager double, compiled once for their program.
#include "Feature_TestManager.h"

namespace QvFeatureTest {

// Gives the mocked calls default answers from the tables. ON_CALL puts no demand on how often a
// call comes, so a test can still bar or replace single calls with its own expectations. An names
// the overload meant where several share a name.
TableManager::TableManager() {
  using ::testing::_;
  using ::testing::An;
  ON_CALL(*this, GetValue(An<const std::string&>(), An<std::string&>()))
      .WillByDefault([this](const std::string& f, std::string& v) {
        auto it = settings.find(f);
        // An unknown name also empties the caller's text, so that an older value cannot pass for
        // an answer.
        v = it == settings.end() ? std::string() : it->second;
        return it == settings.end() ? E_FAIL : S_OK;
      });
  ON_CALL(*this, GetValue(An<PCSTR>(), An<PCSTR*>())).WillByDefault([this](PCSTR f, PCSTR* o) {
    // A null name is looked up as the empty one. The pointer handed out leads into the table, so
    // it holds only until that entry is changed or erased.
    auto it = settings.find(f ? f : "");
    if (it == settings.end()) return E_FAIL;
    *o = it->second.c_str();
    return S_OK;
  });
  ON_CALL(*this, GetValue(An<const std::string&>(), An<std::u16string&>()))
      .WillByDefault([this](const std::string& f, std::u16string& v) {
        auto it = wide.find(f);
        if (it == wide.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      });
  ON_CALL(*this, SetValue(An<const std::string&>(), An<const std::string&>()))
      .WillByDefault([this](const std::string& f, const std::string& o) {
        // Refused before table and log are touched, so the log holds no failed write.
        if (refused.count(f)) return E_FAIL;
        settings[f] = o;
        changes.push_back(f + "=" + o);
        return S_OK;
      });
  ON_CALL(*this, GetValueFromDevmode(_, _, _, _))
      .WillByDefault([this](const DEVMODEW*, DWORD, PCSTR f, PCSTR* o) {
        auto it = devmode.find(f ? f : "");
        if (it == devmode.end()) return E_FAIL;
        *o = it->second.c_str();
        return S_OK;
      });
  ON_CALL(*this, SetValueInDevmode(_, _, _, _)).WillByDefault([this](DEVMODEW*, DWORD, PCSTR f, PCSTR o) {
    // One table serves whatever device mode pointer is passed; the prefix tells these writes from
    // settings in the shared log.
    devmode[f] = o;
    changes.push_back(std::string("dm:") + f + "=" + o);
    return S_OK;
  });
  ON_CALL(*this, GetOptionList(An<const std::string&>(), An<std::vector<std::string>&>(), _))
      .WillByDefault([this](const std::string& f, std::vector<std::string>& out, DWORD kind) {
        auto it = paperLists.find(kind);
        if (f != "PaperSize" || it == paperLists.end()) return E_FAIL;
        // Appends, so entries the caller already had in its list remain.
        out.insert(out.end(), it->second.begin(), it->second.end());
        return S_OK;
      });
  ON_CALL(*this, GetOptionAttribute(An<const std::string&>(), An<const std::string&>(), An<const std::string&>(),
                                    An<std::vector<std::string>&>()))
      .WillByDefault([this](const std::string& f, const std::string& o, const std::string& k,
                            std::vector<std::string>& out) {
        auto it = paperAttributes.find({o, k});
        if (f != "PaperSize" || it == paperAttributes.end()) return E_FAIL;
        out.insert(out.end(), it->second.begin(), it->second.end());
        return S_OK;
      });
  ON_CALL(*this, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
      .WillByDefault([this](const std::string& k, std::string& v) {
        auto it = globals.find(k);
        if (it == globals.end()) return E_FAIL;
        v = it->second;
        return S_OK;
      });
}

TableManager::~TableManager() = default;

}  // namespace QvFeatureTest

// Matches the extern declaration in the header, which keeps including files from instantiating the
// mock themselves. Without this line the program may not link.
template class ::testing::NiceMock<QvFeatureTest::TableManager>;
