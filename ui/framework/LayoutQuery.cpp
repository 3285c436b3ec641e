/*
 * Wraps the data manager's layout and attribute lookups so that callers can pass a null manager or
 * an empty name and get a plain failure. The layout lookups turn std::invalid_argument into the
 * same result as an ordinary miss; other exception types pass through. The attribute lookups test
 * an HRESULT and take the first value of the returned list.
 */
#include "LayoutQuery.h"

#include <stdexcept>
#include <vector>

namespace Qvpf {

// A false return and an exception both reach the clearing at the end, so a half-written result
// never gets out with a failure.
bool LayoutResource(IDataMgr* data, const std::string& element, const std::string& attribute,
                    std::u16string& libraries, LONG& id) {
  id = 0;
  libraries.clear();
  if (!data || element.empty()) return false;
  try {
    if (data->GetResource(element, attribute, libraries, id)) return true;
  } catch (const std::invalid_argument&) {
  }
  id = 0;
  libraries.clear();
  return false;
}

LONG LayoutResourceId(IDataMgr* data, const std::string& element, const std::string& attribute) {
  std::u16string libraries;
  LONG id = 0;
  return LayoutResource(data, element, attribute, libraries, id) ? id : 0;
}

bool LayoutFeature(IDataMgr* data, const std::string& element, std::string& feature) {
  feature.clear();
  if (!data || element.empty()) return false;
  try {
    if (data->GetFeature(element, feature)) return true;
  } catch (const std::invalid_argument&) {
  }
  feature.clear();
  return false;
}

// The result 0 stands for failure, so callers can compare the code directly without a separate
// success flag.
LONG LayoutType(IDataMgr* data, const std::string& element) {
  if (!data || element.empty()) return 0;
  try {
    return data->GetLayoutTypeID(element);
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

std::string LayoutAttr(IDataMgr* data, const std::string& keyword, const std::string& element) {
  if (!data || element.empty()) return {};
  try {
    return data->GetLayoutAttrID(keyword, element);
  } catch (const std::invalid_argument&) {
    return {};
  }
}

// Names from an earlier call are dropped even on failure; the list is replaced, not extended.
bool LayoutChildren(IDataMgr* data, const std::string& element, std::list<std::string>& names) {
  names.clear();
  if (!data || element.empty()) return false;
  try {
    if (data->EnumLayout(element, names, false)) return true;
  } catch (const std::invalid_argument&) {
  }
  names.clear();
  return false;
}

// On failure value keeps what the caller put in it, unlike the outputs of LayoutResource, so test
// the result before using it.
bool FeatureAttribute(IDataMgr* data, const std::string& feature, const std::string& keyword, std::string& value) {
  std::vector<std::string> values;
  if (!data || feature.empty() || FAILED(data->GetFeatureAttributeList(feature, keyword, values)) || values.empty())
    return false;
  value = values.front();
  return true;
}

bool OptionAttribute(IDataMgr* data, const std::string& feature, const std::string& option,
                     const std::string& keyword, std::string& value) {
  std::vector<std::string> values;
  if (!data || feature.empty() || FAILED(data->GetOptionAttributeList(feature, option, keyword, values)) ||
      values.empty())
    return false;
  value = values.front();
  return true;
}

// The call's result is not examined; null data gives an empty text.
std::u16string StringLibraries(IDataMgr* data) {
  std::u16string libraries;
  if (data) data->GetLayoutAttribute("String", libraries);
  return libraries;
}

}  // namespace Qvpf
