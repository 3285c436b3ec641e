/*
 * Builds, searches and edits print schema XML through MSXML. CPrintSchemaDom does the
 * namespace-aware DOM work, CPrintSchemaDoc adds the Feature, Option, Property, ScoredProperty and
 * Value shapes on top, and the CPS wrappers pair one element with a document pointer for callers.
 * A call on a wrapper usually becomes a Create or Find on the document, and the resulting element
 * comes back inside a new wrapper that the caller deletes. CPSRoot owns the document object the
 * other wrappers merely point to, so it has to outlive them. Init must succeed before the DOM
 * layer can create or select anything.
 */
#include "PrintSchema.h"

#include <cstring>
#include <new>
#include <string>

#include "win/printoem.h"

namespace Qvpf {

// Namespace URIs are identifiers matched character by character, so these strings have to stay
// exactly as the schemas spell them.
const WCHAR* const kPsfNamespace = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
const WCHAR* const kPskNamespace = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
const WCHAR* const kXsdNamespace = u"http://www.w3.org/2001/XMLSchema";
const WCHAR* const kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

namespace {

// Counts characters without the terminator, and bounds both the local names and the prefixes
// handled by MakeQName.
constexpr size_t kMaxNamePart = 10000;

// Measures a text up to the limit; false when it is longer.
bool Measure(const WCHAR* text, size_t* length) {
  size_t n = 0;
  while (text[n]) {
    // A text of exactly 10000 characters passes; the 10001st makes n exceed the limit and stops
    // the scan, so an overlong string is never read to its end. The length is left unset in that
    // case.
    if (++n > kMaxNamePart) return false;
  }
  *length = n;
  return true;
}

// The caller owns the BSTR and frees it with SysFreeString. An empty text still yields a real,
// zero-length BSTR, so a null result means that allocation failed.
HRESULT NewBstr(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Takes the length from the BSTR header rather than from a terminator, and treats a null BSTR as
// empty, as the BSTR convention does.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Frees its BSTR at the end of the scope, which keeps the early returns short. Instances must not
// be copied, since two copies would free the same string.
struct ScopedBstr {
  BSTR b = nullptr;
  ScopedBstr() = default;
  explicit ScopedBstr(const WCHAR* s) : b(s ? SysAllocString(s) : nullptr) {}
  ~ScopedBstr() { SysFreeString(b); }
};

// Clears the pointer after releasing it, so a second call on the same member does nothing. Init
// and ~CPSRoot depend on this.
template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

HRESULT AsElement(IXMLDOMNode* node, IXMLDOMElement** out) {
  return node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(out));
}

// The text of an element's attribute; false when it has none.
bool AttributeText(IXMLDOMElement* element, const WCHAR* name, std::u16string& text) {
  ScopedBstr n(name);
  VARIANT v;
  VariantInit(&v);
  // MSXML answers S_FALSE for a missing attribute, which SUCCEEDED would accept, hence the exact
  // test. An attribute that is present but empty still counts as found.
  if (element->getAttribute(n.b, &v) != S_OK || v.vt != VT_BSTR) {
    VariantClear(&v);
    return false;
  }
  text = Str(v.bstrVal);
  VariantClear(&v);
  return true;
}

// Sizes are in characters and include the terminator. For "A4" needed is 3: a null buffer or a
// *size of 2 sets *size to 3 and returns false, so the caller can allocate and call again. On
// success *size also becomes 3.
bool CopyOut(const std::u16string& text, WCHAR* buffer, DWORD* size) {
  if (!size) return false;
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    return false;
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
  *size = needed;
  return true;
}

}  // namespace

// ---- CPrintSchemaDom ----

CPrintSchemaDom::~CPrintSchemaDom() {
  Release(document_);
  Release(root_);
  Release(nsManager_);
}

// Takes its own reference to the document and may be called again. Null arguments leave the
// earlier state alone, while any later failure leaves all three members null.
HRESULT CPrintSchemaDom::Init(IXMLDOMDocument2* document, IUnknown* coreHelper) {
  if (!document || !coreHelper) return E_INVALIDARG;
  Release(document_);
  Release(root_);
  Release(nsManager_);
  IPrintCoreHelper* helper = nullptr;
  HRESULT hr = coreHelper->QueryInterface(IID_IPrintCoreHelper, reinterpret_cast<void**>(&helper));
  if (FAILED(hr) || !helper) return FAILED(hr) ? hr : E_NOINTERFACE;
  // A faulting core leaves the document without its helpers.
  QV_TRY {
    hr = helper->CreateInstanceOfMSXMLObject(CLSID_MXNamespaceManager60, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IMXNamespaceManager, reinterpret_cast<void**>(&nsManager_));
  }
  QV_EXCEPT { hr = E_FAIL; }
  // Runs after the guarded block, so the helper is released whether the creation succeeded, failed
  // or faulted.
  helper->Release();
  if (SUCCEEDED(hr) && !nsManager_) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    hr = document->get_documentElement(&root_);
    // A document without a root element gives S_FALSE, which counts as success, so it is turned
    // into a real failure here.
    if (hr == S_FALSE || !root_) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    Release(root_);
    Release(nsManager_);
    return hr;
  }
  // Set last, so a non-null document_ implies that root_ and nsManager_ are set too. Other methods
  // test document_ alone on the strength of this.
  document_ = document;
  document_->AddRef();
  return S_OK;
}

// Builds "prefix:local" with the prefix that the document's root has in scope for the URI. A null
// URI, or one bound to an empty prefix, gives the bare local name. The caller frees the result.
HRESULT CPrintSchemaDom::MakeQName(const WCHAR* uri, const WCHAR* local, BSTR* out) {
  if (!local || !out) return E_INVALIDARG;
  *out = nullptr;
  size_t localLength = 0;
  if (!Measure(local, &localLength)) return E_INVALIDARG;
  if (!uri) return NewBstr(local, out);
  if (!nsManager_ || !root_) return E_FAIL;
  // Loads the namespace declarations in scope at the root, so getPrefix answers for this document.
  // Each successful push needs the popContext below, which is why the failures in between set hr
  // instead of returning.
  HRESULT hr = nsManager_->pushNodeContext(root_, VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  int cch = 0;
  // The first call only asks for the size, which counts the terminator. For the prefix "psk" cch
  // is 4, the second call fills four characters, and the resize to cch - 1 leaves three.
  hr = nsManager_->getPrefix(uri, 0, nullptr, &cch);
  std::u16string prefix;
  if (SUCCEEDED(hr)) {
    // A size below 1 has no room even for the terminator. The upper bound allows one more than
    // kMaxNamePart because cch includes it.
    if (cch < 1 || static_cast<size_t>(cch) > kMaxNamePart + 1) {
      hr = E_INVALIDARG;
    } else {
      prefix.resize(static_cast<size_t>(cch));
      hr = nsManager_->getPrefix(uri, 0, prefix.data(), &cch);
      prefix.resize(SUCCEEDED(hr) && cch > 0 ? static_cast<size_t>(cch - 1) : 0);
    }
  }
  nsManager_->popContext();
  if (FAILED(hr)) return hr;
  if (prefix.empty()) return NewBstr(local, out);
  return NewBstr(prefix + u":" + std::u16string(local, localLength), out);
}

// Finds matching elements at any depth below the parent, not just its direct children. A null
// parent searches from the root. The caller releases the list.
HRESULT CPrintSchemaDom::SelectElements(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                                        IXMLDOMNodeList** out) {
  if (!local || !out) return E_INVALIDARG;
  *out = nullptr;
  if (!document_) return E_FAIL;
  IXMLDOMNode* from = parent ? parent : root_;
  // Our own prefix for the query, whatever the document calls the namespace.
  std::u16string query;
  // SelectionNamespaces belongs to the whole document and each call replaces it, so it is set
  // immediately before the query that uses the qvns prefix.
  if (uri) {
    VARIANT ns;
    VariantInit(&ns);
    ns.vt = VT_BSTR;
    ns.bstrVal = SysAllocString((u"xmlns:qvns='" + std::u16string(uri) + u"'").c_str());
    ScopedBstr property(u"SelectionNamespaces");
    HRESULT hr = document_->setProperty(property.b, ns);
    // Frees the BSTR held by the variant, before the result is checked so that both paths release
    // it.
    VariantClear(&ns);
    if (FAILED(hr)) return hr;
    query = u".//qvns:" + std::u16string(local);
  } else {
    // An unprefixed name test would depend on namespace settings, so elements in no namespace are
    // matched by local name plus an empty namespace URI.
    query = u".//*[local-name()='" + std::u16string(local) + u"' and namespace-uri()='']";
  }
  ScopedBstr q(query.c_str());
  return from->selectNodes(q.b, out);
}

HRESULT CPrintSchemaDom::CountElements(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local, LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  IXMLDOMNodeList* list = nullptr;
  HRESULT hr = SelectElements(parent, uri, local, &list);
  if (FAILED(hr)) return hr;
  hr = list->get_length(count);
  list->Release();
  return hr;
}

// The index is zero-based and follows document order. The caller releases the element.
HRESULT CPrintSchemaDom::GetChildElement(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local, LONG index,
                                         IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  IXMLDOMNodeList* list = nullptr;
  HRESULT hr = SelectElements(parent, uri, local, &list);
  if (FAILED(hr)) return hr;
  IXMLDOMNode* node = nullptr;
  hr = list->get_item(index, &node);
  list->Release();
  // An index past the end makes get_item return S_FALSE, which is passed on unchanged. Callers
  // therefore compare with S_OK instead of using SUCCEEDED.
  if (hr != S_OK || !node) return hr == S_OK ? E_FAIL : hr;
  hr = AsElement(node, out);
  node->Release();
  return hr;
}

// Appends the new element as the last child of the parent, or of the root when parent is null.
// Passing a null out is allowed when the caller doesn't need the element.
HRESULT CPrintSchemaDom::CreateElement(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                                       IXMLDOMElement** out) {
  if (!local) return E_INVALIDARG;
  if (out) *out = nullptr;
  if (!document_) return E_FAIL;
  BSTR qname = nullptr;
  HRESULT hr = MakeQName(uri, local, &qname);
  if (FAILED(hr)) return hr;
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  ScopedBstr ns(uri);
  IXMLDOMNode* node = nullptr;
  // The qualified name supplies the prefix and ns binds it to the URI. The node belongs to no
  // parent until appendChild.
  hr = document_->createNode(type, qname, ns.b, &node);
  SysFreeString(qname);
  if (FAILED(hr)) return hr;
  IXMLDOMNode* target = parent ? parent : static_cast<IXMLDOMNode*>(root_);
  hr = target->appendChild(node, nullptr);
  if (SUCCEEDED(hr) && out) hr = AsElement(node, out);
  node->Release();
  return hr;
}

// Both the attribute's name and its value may be qualified names. With a null valueUri the value
// is plain text, though MakeQName still holds it to the length limit.
HRESULT CPrintSchemaDom::CreateAttribute(IXMLDOMElement* element, const WCHAR* attrUri, const WCHAR* attrLocal,
                                         const WCHAR* valueUri, const WCHAR* valueName, IXMLDOMAttribute** out) {
  if (!element || !attrLocal || !valueName) return E_INVALIDARG;
  if (out) *out = nullptr;
  if (!document_) return E_FAIL;
  BSTR name = nullptr, value = nullptr;
  // Without attrUri the name stays unprefixed, as the schema's own "name" and "constrained"
  // attributes need.
  HRESULT hr = attrUri ? MakeQName(attrUri, attrLocal, &name) : NewBstr(attrLocal, &name);
  if (SUCCEEDED(hr)) hr = MakeQName(valueUri, valueName, &value);
  if (FAILED(hr)) {
    SysFreeString(name);
    return hr;
  }
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ATTRIBUTE;
  ScopedBstr ns(attrUri);
  IXMLDOMNode* node = nullptr;
  hr = document_->createNode(type, name, ns.b, &node);
  SysFreeString(name);
  IXMLDOMAttribute* attribute = nullptr;
  if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(&attribute));
  if (SUCCEEDED(hr)) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = value;
    // The variant now owns the string and VariantClear frees it. Clearing the local keeps the
    // SysFreeString below from freeing it twice; on earlier failures that call frees the value
    // instead.
    value = nullptr;
    hr = attribute->put_value(v);
    VariantClear(&v);
  }
  // Replaces an attribute of the same name if the element already has one.
  if (SUCCEEDED(hr)) hr = element->setAttributeNode(attribute, nullptr);
  SysFreeString(value);
  if (node) node->Release();
  // The reference from QueryInterface goes to the caller when one is wanted, and is released
  // otherwise.
  if (SUCCEEDED(hr) && out)
    *out = attribute;
  else if (attribute)
    attribute->Release();
  return hr;
}

// The caller gets its own reference and must release it. Before a successful Init, *out is null
// and the result is E_FAIL.
HRESULT CPrintSchemaDom::GetRoot(IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = root_;
  if (!root_) return E_FAIL;
  root_->AddRef();
  return S_OK;
}

HRESULT CPrintSchemaDom::GetAttributeNode(IXMLDOMElement* element, const WCHAR* name, IXMLDOMAttribute** out) {
  if (!element || !name || !out) return E_INVALIDARG;
  ScopedBstr n(name);
  return element->getAttributeNode(n.b, out);
}

// Returns the first element whose attribute equals the text exactly, prefix included: "psk:A"
// doesn't match "ns1:A". S_FALSE with a null *out means no match, so SUCCEEDED alone doesn't prove
// a find.
HRESULT CPrintSchemaDom::FindByAttribute(IXMLDOMNodeList* list, const WCHAR* name, const WCHAR* text,
                                         IXMLDOMElement** out) {
  if (!list || !name || !text || !out) return E_INVALIDARG;
  *out = nullptr;
  LONG length = 0;
  HRESULT hr = list->get_length(&length);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < length; ++i) {
    IXMLDOMNode* node = nullptr;
    if (list->get_item(i, &node) != S_OK || !node) continue;
    IXMLDOMElement* element = nullptr;
    if (SUCCEEDED(AsElement(node, &element))) {
      std::u16string value;
      if (AttributeText(element, name, value) && value == text) {
        // Only the node reference is dropped; the element reference passes to the caller.
        node->Release();
        *out = element;
        return S_OK;
      }
      element->Release();
    }
    node->Release();
  }
  return S_FALSE;
}

// A null parent means the root, matching CreateElement, so the rollbacks in the Create methods can
// pass on the parent they were given.
HRESULT CPrintSchemaDom::RemoveChild(IXMLDOMNode* parent, IXMLDOMNode* child) {
  if (!child) return E_INVALIDARG;
  IXMLDOMNode* from = parent ? parent : static_cast<IXMLDOMNode*>(root_);
  if (!from) return E_FAIL;
  IXMLDOMNode* removed = nullptr;
  HRESULT hr = from->removeChild(child, &removed);
  // removeChild hands back a reference to the detached node. The caller's own reference to the
  // child stays valid.
  if (removed) removed->Release();
  return hr;
}

// Resolves the prefix against the declarations in scope at the context node, unlike MakeQName,
// which starts from the root. The caller frees the URI.
HRESULT CPrintSchemaDom::NamespaceOfQName(IXMLDOMNode* context, const WCHAR* qname, BSTR* uri) {
  if (!context || !qname || !uri) return E_INVALIDARG;
  *uri = nullptr;
  if (!nsManager_) return E_FAIL;
  BSTR prefix = nullptr;
  HRESULT hr = PrefixPart(qname, &prefix);
  if (FAILED(hr)) return hr;
  int cch = 0;
  // Asks for the size first and then for the text, as MakeQName does with prefixes; the terminator
  // is again cut off with cch - 1.
  hr = nsManager_->getURI(prefix, context, nullptr, &cch);
  std::u16string text;
  if (hr == S_OK && cch > 0) {
    text.resize(static_cast<size_t>(cch));
    hr = nsManager_->getURI(prefix, context, text.data(), &cch);
    text.resize(hr == S_OK && cch > 0 ? static_cast<size_t>(cch - 1) : 0);
  }
  SysFreeString(prefix);
  // An unknown prefix may come back as a success code such as S_FALSE. Turning it into E_FAIL lets
  // callers rely on FAILED.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  return NewBstr(text, uri);
}

// Splits at the first colon: "psk:A4" gives "A4", and a name without a colon is returned whole.
// PrefixPart splits at the same place.
HRESULT CPrintSchemaDom::LocalPart(const WCHAR* qname, BSTR* out) {
  if (!qname || !out) return E_INVALIDARG;
  const std::u16string q = qname;
  const size_t colon = q.find(u':');
  return NewBstr(colon == std::u16string::npos ? q : q.substr(colon + 1), out);
}

// Gives "psk" for "psk:A4" and an empty string, not an error, when there is no colon.
HRESULT CPrintSchemaDom::PrefixPart(const WCHAR* qname, BSTR* out) {
  if (!qname || !out) return E_INVALIDARG;
  const std::u16string q = qname;
  const size_t colon = q.find(u':');
  return NewBstr(colon == std::u16string::npos ? std::u16string() : q.substr(0, colon), out);
}

// ---- CPrintSchemaDoc ----

HRESULT CPrintSchemaDoc::CreateNamed(IXMLDOMNode* parent, const WCHAR* kind, const WCHAR* uri, const WCHAR* name,
                                     IXMLDOMElement** out) {
  if (!name || !out) return E_INVALIDARG;
  *out = nullptr;
  IXMLDOMElement* element = nullptr;
  HRESULT hr = CreateElement(parent, kPsfNamespace, kind, &element);
  if (FAILED(hr)) return hr;
  hr = CreateAttribute(element, nullptr, u"name", uri, name, nullptr);
  if (FAILED(hr)) {
    // The element is already in the tree by now, so it is taken out again rather than left behind
    // without a name.
    RemoveChild(parent, element);
    element->Release();
    return hr;
  }
  *out = element;
  return S_OK;
}

// Qualifies the name first and then compares it as text with each "name" attribute. No match gives
// S_FALSE and a null *out.
HRESULT CPrintSchemaDoc::FindNamed(IXMLDOMNode* parent, const WCHAR* kind, const WCHAR* uri, const WCHAR* name,
                                   IXMLDOMElement** out) {
  if (!name || !out) return E_INVALIDARG;
  *out = nullptr;
  BSTR qname = nullptr;
  HRESULT hr = MakeQName(uri, name, &qname);
  if (FAILED(hr)) return hr;
  IXMLDOMNodeList* list = nullptr;
  hr = SelectElements(parent, kPsfNamespace, kind, &list);
  if (SUCCEEDED(hr)) {
    hr = FindByAttribute(list, u"name", qname, out);
    list->Release();
  }
  SysFreeString(qname);
  return hr;
}

HRESULT CPrintSchemaDoc::CreateFeature(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                       IXMLDOMElement** out) {
  return CreateNamed(parent, u"Feature", uri, name, out);
}

// Both attributes are optional: a null name or a null constrained leaves that attribute out. If
// either fails, the whole option is removed again.
HRESULT CPrintSchemaDoc::CreateOption(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                      const WCHAR* constrainedUri, const WCHAR* constrained, IXMLDOMElement** out) {
  if (!parent || !out) return E_INVALIDARG;
  *out = nullptr;
  IXMLDOMElement* element = nullptr;
  HRESULT hr = CreateElement(parent, kPsfNamespace, u"Option", &element);
  if (FAILED(hr)) return hr;
  if (name) hr = CreateAttribute(element, nullptr, u"name", uri, name, nullptr);
  if (SUCCEEDED(hr) && constrained)
    hr = CreateAttribute(element, nullptr, u"constrained", constrainedUri, constrained, nullptr);
  if (FAILED(hr)) {
    RemoveChild(parent, element);
    element->Release();
    return hr;
  }
  *out = element;
  return S_OK;
}

HRESULT CPrintSchemaDoc::CreateProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                        IXMLDOMElement** out) {
  return CreateNamed(parent, u"Property", uri, name, out);
}

HRESULT CPrintSchemaDoc::CreateScoredProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                              IXMLDOMElement** out) {
  if (!parent) return E_INVALIDARG;
  return CreateNamed(parent, u"ScoredProperty", uri, name, out);
}

HRESULT CPrintSchemaDoc::CreateIntegerValue(IXMLDOMNode* parent, const WCHAR* typeUri, const WCHAR* typeName,
                                            LONG value, IXMLDOMElement** out) {
  // Decimal digits whatever the locale.
  const std::string digits = std::to_string(value);
  // The characters are plain ASCII digits and perhaps a minus sign, so widening each one gives
  // correct UTF-16: -12 becomes "-12".
  const std::u16string text(digits.begin(), digits.end());
  return CreateValue(parent, typeUri, typeName, text.c_str(), out);
}

// The text is stored as given, so a qualified name must already carry its prefix. The type
// attribute is written only when both typeUri and typeName are present.
HRESULT CPrintSchemaDoc::CreateValue(IXMLDOMNode* parent, const WCHAR* typeUri, const WCHAR* typeName,
                                     const WCHAR* text, IXMLDOMElement** out) {
  if (!parent || !text || !out) return E_INVALIDARG;
  *out = nullptr;
  IXMLDOMElement* element = nullptr;
  HRESULT hr = CreateElement(parent, kPsfNamespace, u"Value", &element);
  if (FAILED(hr)) return hr;
  ScopedBstr t(text);
  hr = element->put_text(t.b);
  if (SUCCEEDED(hr) && typeUri && typeName)
    hr = CreateAttribute(element, kXsiNamespace, u"type", typeUri, typeName, nullptr);
  if (FAILED(hr)) {
    RemoveChild(parent, element);
    element->Release();
    return hr;
  }
  *out = element;
  return S_OK;
}

HRESULT CPrintSchemaDoc::FindFeature(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                     IXMLDOMElement** out) {
  return FindNamed(parent, u"Feature", uri, name, out);
}

HRESULT CPrintSchemaDoc::FindOption(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, IXMLDOMElement** out) {
  if (!parent) return E_INVALIDARG;
  return FindNamed(parent, u"Option", uri, name, out);
}

HRESULT CPrintSchemaDoc::GetFirstOption(IXMLDOMNode* parent, IXMLDOMElement** out) {
  if (!parent) return E_INVALIDARG;
  return GetChildElement(parent, kPsfNamespace, u"Option", 0, out);
}

HRESULT CPrintSchemaDoc::FindProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                      IXMLDOMElement** out) {
  return FindNamed(parent, u"Property", uri, name, out);
}

HRESULT CPrintSchemaDoc::FindScoredProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                            IXMLDOMElement** out) {
  if (!parent) return E_INVALIDARG;
  return FindNamed(parent, u"ScoredProperty", uri, name, out);
}

HRESULT CPrintSchemaDoc::GetFirstValue(IXMLDOMNode* parent, IXMLDOMElement** out) {
  if (!parent) return E_INVALIDARG;
  return GetChildElement(parent, kPsfNamespace, u"Value", 0, out);
}

// ---- wrappers ----

CPSElement::CPSElement(CPrintSchemaDoc* document, IXMLDOMElement* element) : document_(document), element_(element) {
  if (element_) element_->AddRef();
}

CPSElement::~CPSElement() { Release(element_); }

bool CPSElement::GetQualifiedName(const WCHAR* uri, const WCHAR* local, WCHAR* buffer, DWORD* size) {
  if (!document_ || !size) return false;
  BSTR q = nullptr;
  if (FAILED(document_->MakeQName(uri, local, &q))) return false;
  const bool ok = CopyOut(Str(q), buffer, size);
  SysFreeString(q);
  return ok;
}

namespace {
// Removes what a find gave from `parent`; true only when both worked.
bool RemoveFound(CPrintSchemaDoc* document, IXMLDOMElement* parent, HRESULT found, IXMLDOMElement* element) {
  if (found != S_OK || !element) {
    if (element) element->Release();
    return false;
  }
  const bool ok = document->RemoveChild(parent, element) == S_OK;
  element->Release();
  return ok;
}

// Rewrites an existing "name" attribute with the qualified name.
bool RewriteName(CPrintSchemaDoc* document, IXMLDOMElement* element, const WCHAR* uri, const WCHAR* name) {
  BSTR q = nullptr;
  if (FAILED(document->MakeQName(uri, name, &q))) return false;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The variant takes over q, so VariantClear frees it and no separate SysFreeString is needed.
  v.bstrVal = q;
  ScopedBstr n(u"name");
  const bool ok = SUCCEEDED(element->setAttribute(n.b, v));
  VariantClear(&v);
  return ok;
}

// A new wrapper of kind W over an element the caller holds a reference to.
template <class W>
W* Adopt(CPrintSchemaDoc* document, HRESULT hr, IXMLDOMElement* element) {
  if (hr != S_OK || !element) {
    if (element) element->Release();
    return nullptr;
  }
  W* w = new W(document, element);
  element->Release();
  return w;
}
}  // namespace

CPSFeature* CPSFeatureParent::AddFeature(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateFeature(element_, uri, name, &e);
  return Adopt<CPSFeature>(document_, hr, e);
}

CPSFeature* CPSFeatureParent::GetFeature(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->FindFeature(element_, uri, name, &e);
  return Adopt<CPSFeature>(document_, hr, e);
}

bool CPSFeatureParent::RemoveFeature(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return false;
  IXMLDOMElement* e = nullptr;
  const HRESULT hr = document_->FindFeature(element_, uri, name, &e);
  return RemoveFound(document_, element_, hr, e);
}

// The DOM moves a node that already has a parent, so an element placed elsewhere in the tree
// leaves its old position.
bool CPSFeatureParent::AppendElement(CPSElement* element) {
  if (!element_ || !element || !element->GetNode()) return false;
  return SUCCEEDED(element_->appendChild(element->GetNode(), nullptr));
}

// Returns an initialised document together with a root reference the caller must release, or null
// with *root null.
CPrintSchemaDoc* CPSRoot::MakeDocument(IXMLDOMDocument2* document, IUnknown* coreHelper, IXMLDOMElement** root) {
  *root = nullptr;
  auto* doc = new (std::nothrow) CPrintSchemaDoc;
  if (!doc) return nullptr;
  if (FAILED(doc->Init(document, coreHelper)) || FAILED(doc->GetRoot(root))) {
    if (*root) (*root)->Release();
    *root = nullptr;
    delete doc;
    return nullptr;
  }
  return doc;
}

// Takes over both the document and the caller's root reference.
CPSRoot::CPSRoot(CPrintSchemaDoc* owned, IXMLDOMElement* root) : CPSFeatureParent(owned, root) {
  if (root) root->Release();  // the base took its own reference
}

// A constructor can't return an error, so a failed setup shows as null members, and the null
// checks in the inherited methods then report failure.
CPSRoot::CPSRoot(IXMLDOMDocument2* document, IUnknown* coreHelper)
    : CPSRoot(static_cast<CPrintSchemaDoc*>(nullptr), static_cast<IXMLDOMElement*>(nullptr)) {
  IXMLDOMElement* root = nullptr;
  document_ = MakeDocument(document, coreHelper, &root);
  element_ = root;  // the reference GetRoot gave
}

CPSRoot::~CPSRoot() {
  // The root element goes first, while the document object still exists. Release leaves the member
  // null, so the base destructor has nothing left to release.
  Release(element_);
  delete document_;
  document_ = nullptr;
}

// Only renames: a feature without a "name" attribute is left as it is and the result is false.
// CPSOption::SetName adds the attribute instead.
bool CPSFeature::SetName(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_ || !name) return false;
  std::u16string existing;
  if (!AttributeText(element_, u"name", existing)) return false;
  return RewriteName(document_, element_, uri, name);
}

CPSProperty* CPSFeature::AddProperty(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateProperty(element_, uri, name, &e);
  return Adopt<CPSProperty>(document_, hr, e);
}

CPSOption* CPSFeature::AddOption(const WCHAR* uri, const WCHAR* name, const WCHAR* constrainedUri,
                                 const WCHAR* constrained) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateOption(element_, uri, name, constrainedUri, constrained, &e);
  return Adopt<CPSOption>(document_, hr, e);
}

CPSOption* CPSFeature::GetOption(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->FindOption(element_, uri, name, &e);
  return Adopt<CPSOption>(document_, hr, e);
}

// Takes the first Option in document order as the selected one, with no other mark of selection
// being checked.
CPSOption* CPSFeature::GetSelectedOption() {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->GetFirstOption(element_, &e);
  return Adopt<CPSOption>(document_, hr, e);
}

bool CPSFeature::RemoveOption(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return false;
  IXMLDOMElement* e = nullptr;
  const HRESULT hr = document_->FindOption(element_, uri, name, &e);
  return RemoveFound(document_, element_, hr, e);
}

// If further options exist, the next one in document order becomes the one GetSelectedOption
// returns.
bool CPSFeature::RemoveSelectedOption() {
  if (!document_ || !element_) return false;
  IXMLDOMElement* e = nullptr;
  const HRESULT hr = document_->GetFirstOption(element_, &e);
  return RemoveFound(document_, element_, hr, e);
}

CPSProperty* CPSOption::AddScoredProperty(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateScoredProperty(element_, uri, name, &e);
  return Adopt<CPSProperty>(document_, hr, e);
}

CPSProperty* CPSOption::GetScoredProperty(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->FindScoredProperty(element_, uri, name, &e);
  return Adopt<CPSProperty>(document_, hr, e);
}

bool CPSOption::RemoveScoredProperty(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_) return false;
  IXMLDOMElement* e = nullptr;
  const HRESULT hr = document_->FindScoredProperty(element_, uri, name, &e);
  return RemoveFound(document_, element_, hr, e);
}

// Prefers the "name" attribute, returned with its prefix, and falls back to the value text of the
// OptionName scored property. The buffer and size follow the rules of CopyOut in both cases.
bool CPSOption::GetName(WCHAR* buffer, DWORD* size) {
  if (!element_ || !size) return false;
  std::u16string text;
  if (AttributeText(element_, u"name", text)) return CopyOut(text, buffer, size);
  CPSProperty* name = GetScoredProperty(kPskNamespace, u"OptionName");
  if (!name) return false;
  CPSValue* value = name->GetValue();
  // The value wrapper has its own element reference, so the property wrapper can go before the
  // text is read.
  delete name;
  if (!value) return false;
  const bool ok = value->GetText(buffer, size);
  delete value;
  return ok;
}

// Gives both parts or neither, and the caller frees both with SysFreeString. An option without a
// "name" attribute returns false, even if it has an OptionName property.
bool CPSOption::GetNameParts(BSTR* uri, BSTR* local) {
  if (!document_ || !element_ || !uri || !local) return false;
  *uri = *local = nullptr;
  std::u16string text;
  if (!AttributeText(element_, u"name", text)) return false;
  if (FAILED(document_->NamespaceOfQName(element_, text.c_str(), uri))) return false;
  if (FAILED(document_->LocalPart(text.c_str(), local))) {
    SysFreeString(*uri);
    *uri = nullptr;
    return false;
  }
  return true;
}

bool CPSOption::SetName(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_ || !name) return false;
  std::u16string existing;
  if (!AttributeText(element_, u"name", existing)) {
    if (FAILED(document_->CreateAttribute(element_, nullptr, u"name", uri, name, nullptr))) return false;
    // The new attribute takes over as the option's name, so the property form is dropped. Its
    // result is ignored because there may be no such property.
    RemoveScoredProperty(kPskNamespace, u"OptionName");
    return true;
  }
  return RewriteName(document_, element_, uri, name);
}

// Appends a value and keeps the earlier ones. Since GetValue reads the first, adding 5 and then 7
// still reads 5 unless RemoveValue is called in between.
CPSValue* CPSProperty::AddStringValue(const WCHAR* text) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateValue(element_, kXsdNamespace, u"string", text, &e);
  return Adopt<CPSValue>(document_, hr, e);
}

// The text is qualified before it is stored, so its prefix is one the document's root declares.
CPSValue* CPSProperty::AddQNameValue(const WCHAR* uri, const WCHAR* name) {
  if (!document_ || !element_ || !name) return nullptr;
  BSTR q = nullptr;
  if (FAILED(document_->MakeQName(uri, name, &q))) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateValue(element_, kXsdNamespace, u"QName", q, &e);
  SysFreeString(q);
  return Adopt<CPSValue>(document_, hr, e);
}

CPSValue* CPSProperty::AddIntegerValue(LONG value) {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->CreateIntegerValue(element_, kXsdNamespace, u"integer", value, &e);
  return Adopt<CPSValue>(document_, hr, e);
}

CPSValue* CPSProperty::GetValue() {
  if (!document_ || !element_) return nullptr;
  IXMLDOMElement* e = nullptr;
  HRESULT hr = document_->GetFirstValue(element_, &e);
  return Adopt<CPSValue>(document_, hr, e);
}

bool CPSProperty::RemoveValue() {
  if (!document_ || !element_) return false;
  IXMLDOMElement* e = nullptr;
  const HRESULT hr = document_->GetFirstValue(element_, &e);
  return RemoveFound(document_, element_, hr, e);
}

// Returns the element's text content as characters, whatever type the value was written with; an
// integer comes back as its digits.
bool CPSValue::GetText(WCHAR* buffer, DWORD* size) {
  if (!element_ || !size) return false;
  BSTR text = nullptr;
  if (FAILED(element_->get_text(&text))) return false;
  const bool ok = CopyOut(Str(text), buffer, size);
  SysFreeString(text);
  return ok;
}

}  // namespace Qvpf
