// Layout lookups of the dialog code. The layout handler raises
// std::invalid_argument for a name it does not know; here that is a failed
// lookup (false, id 0, empty text, code 0), so no exception reaches a window
// procedure.
#pragma once

#include <list>
#include <string>

#include "model/IDataMgr.h"

namespace Qvpf {

bool LayoutResource(IDataMgr* data, const std::string& element, const std::string& attribute,
                    std::u16string& libraries, LONG& id);
// The id alone; 0 when the element has none.
LONG LayoutResourceId(IDataMgr* data, const std::string& element, const std::string& attribute);
bool LayoutFeature(IDataMgr* data, const std::string& element, std::string& feature);
LONG LayoutType(IDataMgr* data, const std::string& element);
std::string LayoutAttr(IDataMgr* data, const std::string& keyword, const std::string& element);
// The element's children, grouped by keyword in the layout table's order
// (the order in which dialogs make and ask their controls).
bool LayoutChildren(IDataMgr* data, const std::string& element, std::list<std::string>& names);
// The first value of a feature attribute; false when there is none.
bool FeatureAttribute(IDataMgr* data, const std::string& feature, const std::string& keyword, std::string& value);
bool OptionAttribute(IDataMgr* data, const std::string& feature, const std::string& option,
                     const std::string& keyword, std::string& value);
// The "String" libraries of the layout (where message texts live).
std::u16string StringLibraries(IDataMgr* data);

}  // namespace Qvpf
