// The XML document object model and the namespace manager as the print
// subsystem hands them to plug-ins. The tables hold the Windows methods a
// driver uses, in Windows order within each interface; strings are BSTR,
// values VARIANT. Not included by windows.h.
#pragma once

#include "win/com.h"

// Defines the COM interfaces through which a plug-in reads, queries and changes an XML tree, and
// tracks the namespace prefixes in scope. A document gives access to its root element and creates
// new nodes, which join the tree when they are appended or set as attributes; lists and maps hand
// nodes back out. Methods report status as an HRESULT and results through out parameters, where
// the caller releases returned interfaces and frees returned strings. Calls go through virtual
// tables, so the order of the declarations is binary contract.
typedef enum tagDOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  // Jumps from 4 to 7 because the values are those of the DOM node types, where 5 and 6 stand for
  // entity references and entities.
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
} DOMNodeType;

// Declared ahead because the node interface refers to lists, maps and documents, which in turn
// refer to nodes.
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;

// Base of the attribute, element and document interfaces. A method added, removed or moved here
// shifts the slots of those three and of IXMLDOMDocument2, so both sides of the interface would
// have to be rebuilt together.
struct IXMLDOMNode : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // The removed node stays usable through oldChild, which holds a reference for the caller.
  virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) = 0;
  // Joins the text of the node and its descendants, whereas get_xml returns the markup as well.
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  // Replaces the children of an element with a single text node, so any child elements are lost.
  virtual HRESULT STDMETHODCALLTYPE put_text(BSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) = 0;
  // Prefixes in the query are resolved through the SelectionNamespaces property of the document,
  // not through the prefixes used in the XML text.
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** nodes) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) = 0;
  // The name without its prefix: for p:page, get_prefix gives p, get_baseName gives page and
  // get_nodeName gives the whole.
  virtual HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) = 0;
};

struct IXMLDOMNodeList : public IDispatch {
  // The index starts at 0, so the last item is at length - 1.
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  // Advances a position kept in the list itself, so two loops over the same list object disturb
  // each other; reset puts it back before the first node.
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
};

struct IXMLDOMNamedNodeMap : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
  // Matches on namespace URI and base name, so it finds an attribute whatever prefix the document
  // chose for it.
  virtual HRESULT STDMETHODCALLTYPE getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** item) = 0;
};

struct IXMLDOMAttribute : public IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) = 0;
  // The VARIANT is passed by value, but the caller still owns its contents and clears it
  // afterwards.
  virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT value) = 0;
};

struct IXMLDOMElement : public IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) = 0;
  // old receives the attribute that was replaced, if there was one.
  virtual HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** old) = 0;
  virtual HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0;
};

struct IXMLDOMDocument : public IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  // Use this form for a node in a namespace, as createElement and createAttribute take no URI. The
  // type is a VARIANT and can hold a DOMNodeType number.
  virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  // Check success as well as the HRESULT: malformed XML gives VARIANT_FALSE with S_FALSE, which
  // the SUCCEEDED macro accepts.
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
};

struct IXMLDOMDocument2 : public IXMLDOMDocument {
  // "SelectionNamespaces": "xmlns:p='uri' ..." for the prefixes of selectNodes.
  virtual HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) = 0;
};

// Namespace declarations in scope, by context. Buffers are sized in
// characters with the terminator; a null buffer asks the size.
struct IMXNamespaceManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE putAllowOverride(VARIANT_BOOL allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAllowOverride(VARIANT_BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE pushContext() = 0;
  virtual HRESULT STDMETHODCALLTYPE pushNodeContext(IXMLDOMNode* node, VARIANT_BOOL deep) = 0;
  // Drops the declarations made since the matching push, so pushes and pops must balance.
  virtual HRESULT STDMETHODCALLTYPE popContext() = 0;
  virtual HRESULT STDMETHODCALLTYPE declarePrefix(const WCHAR* prefix, const WCHAR* namespaceURI) = 0;
  // cchPrefix goes in as the buffer's capacity and comes back as a length, so set it again before
  // reusing it in a loop.
  virtual HRESULT STDMETHODCALLTYPE getDeclaredPrefix(LONG index, WCHAR* prefix, int* cchPrefix) = 0;
  // Takes an index because several prefixes may be bound to one URI; count up from 0 to list them.
  virtual HRESULT STDMETHODCALLTYPE getPrefix(const WCHAR* namespaceURI, LONG index, WCHAR* prefix,
                                              int* cchPrefix) = 0;
  virtual HRESULT STDMETHODCALLTYPE getURI(const WCHAR* prefix, IXMLDOMNode* contextNode, WCHAR* uri,
                                           int* cchUri) = 0;
};

// {2933BF80-7B36-11D2-B20E-00C04F983E60} and its sisters.
inline constexpr IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// These ids differ from the node's in the first field alone, so a mistyped digit there can select
// a sister interface.
inline constexpr IID IID_IXMLDOMDocument = {
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {
    0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {
    0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {
    0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {
    0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// The namespace manager {C90352F6-643C-4FBC-BB23-E996EB2D51FD}, class
// {88D96A11-F192-11D4-A65F-0040963251E5}.
inline constexpr IID IID_IMXNamespaceManager = {
    0xC90352F6, 0x643C, 0x4FBC, {0xBB, 0x23, 0xE9, 0x96, 0xEB, 0x2D, 0x51, 0xFD}};
// Names the class to create, while IID_IMXNamespaceManager names the interface to ask it for; the
// two are not interchangeable.
inline constexpr CLSID CLSID_MXNamespaceManager60 = {
    0x88D96A11, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
