// The fake world's default actions, compiled once for every test that uses it.
#include "FakeWorld.h"

#include <stdexcept>

namespace Qvpf::Testing {

using ::testing::_;
using ::testing::Return;

// Gives both mocks default answers read from the tables that a test fills. Except for a few fixed
// answers, the defaults look the tables up at the moment of the call, so a test may fill or change
// them after construction. Text, wide and numeric settings live in three separate maps (values,
// wide, numbers), and a write to one is not seen through the getters of the others. Writes and
// change requests also go into the writes and changes logs as "feature=value", in call order.
// These are defaults only: an expectation with its own action on the same call takes precedence.
FakeWorld::FakeWorld() {
  using namespace ::testing;
  ON_CALL(data, GetResource(_, _, _, _))
      .WillByDefault([this](const std::string& e, const std::string& attr, std::u16string& libs, LONG& id) {
        const Element& el = At(e);
        // An id of 0 means the element has no such resource. With resource 0 and title 5, "Title"
        // gives 5 and true, while "Resource" gives 0 and false; an attribute name other than these
        // three also gives false.
        id = attr == "Resource" ? el.resource : attr == "Title" ? el.title : attr == "SubResource" ? el.subResource : 0;
        libs = u"QVSRES.DLL";
        return id != 0;
      });
  ON_CALL(data, GetFeature(_, _)).WillByDefault([this](const std::string& e, std::string& f) {
    f = At(e).feature;
    return !f.empty();
  });
  ON_CALL(data, GetLayoutTypeID(_)).WillByDefault([this](const std::string& e) { return At(e).type; });
  // The element is looked up for this one key only, so another key gives an empty string even for
  // an unknown element.
  ON_CALL(data, GetLayoutAttrID(_, _)).WillByDefault([this](const std::string& k, const std::string& e) {
    return k == "*HelpTopic:" ? At(e).helpTopic : std::string();
  });
  // Gives direct children only, whatever the flag, and appends them without clearing the caller's
  // list.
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
    // A name in failOptions makes a feature that does exist fail here, while its display name and
    // attributes can still be read.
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
  // A key stored with an empty list succeeds with an empty result; only a missing feature or key
  // fails, and then the caller's vector is left as it was.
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
    // Cleared before the lookup, so a failed read leaves an empty string; the wide and numeric
    // getters leave the caller's variable untouched instead.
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
        // Logged before the refusal test, so changes holds attempts, not successes. With
        // "Duplex=On" in refused, the request is logged, false is returned and values keeps the
        // old option.
        changes.push_back(f + "=" + o);
        if (refused.count(f + "=" + o)) return false;
        values[f] = o;
        return true;
      });
  // Does not consult refused, so a numeric change is always accepted, and it goes to numbers
  // rather than values.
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
    // A feature without an entry has action 0.
    return it == actions.end() ? 0 : it->second;
  });
  ON_CALL(cst, GetConstrainedOptions(_, _, _, _))
      .WillByDefault([this](const void*, DWORD, const std::string& f, CCstOptionsInfo& out) {
        // The map is keyed by feature and option, so the scan picks out one feature's entries in
        // keyword order. The result is true even if none match.
        for (const auto& [key, action] : optionActions)
          if (key.first == f) out.AddOption(key.second, action, "");
        return true;
      });
}


FakeWorld::~FakeWorld() = default;

const Element& FakeWorld::At(const std::string& e) const {
  auto it = elements.find(e);
  // Throwing makes a misspelt element name show up at once instead of passing as an element with
  // blank fields.
  if (it == elements.end()) throw std::invalid_argument("unknown element " + e);
  return it->second;
}

// Null stands for an unknown feature as well as an unknown option; of duplicate keywords the first
// wins. The pointer leads into the feature's options vector, so adding options may invalidate it.
const Option* FakeWorld::FindOption(const std::string& f, const std::string& o) const {
  auto it = features.find(f);
  if (it == features.end()) return nullptr;
  for (const auto& opt : it->second.options)
    if (opt.keyword == o) return &opt;
  return nullptr;
}

}  // namespace Qvpf::Testing
