// Shared by the document objects and the namespace manager.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "win/msxml.h"

namespace Stand::msxml {

std::string ToUtf8(const WCHAR* text);
std::u16string ToWide(const xmlChar* text);
// The libxml2 node behind one of our DOM objects; null for a foreign one.
xmlNodePtr NodeOf(IXMLDOMNode* node);

}  // namespace Stand::msxml
