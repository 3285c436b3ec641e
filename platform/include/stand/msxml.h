// The XML document object model over libxml2: documents made from text (as
// the print-ticket service parses tickets) and their serialised form. The
// namespace manager is a built-in COM class (CLSID_MXNamespaceManager60).
#pragma once

#include <string>
#include <string_view>

#include "win/msxml.h"

namespace Stand {

// A document parsed from UTF-8 text (no network, no entity expansion); null
// with a message on malformed text.
IXMLDOMDocument2* ParseXmlDocument(std::string_view utf8, std::string* error = nullptr);
// The document as UTF-8 text, prefixes and declarations as they stand.
std::string SerializeXmlDocument(IXMLDOMDocument2* document);
// Makes the namespace manager when `clsid` names it (else E_NOTIMPL).
HRESULT CreateMsxmlObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace Stand
