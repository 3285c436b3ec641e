// Document, element, attribute and text objects over a libxml2 tree. Every
// object handed out is a new wrapper that keeps the tree alive; nodes taken
// out of the tree are freed with it.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "internal.h"
#include "stand/com.h"
#include "stand/msxml.h"
#include "win/text.h"

namespace Stand::msxml {

// Reads up to the first NUL. A null pointer gives an empty string, so callers may pass an absent
// BSTR.
std::string ToUtf8(const WCHAR* text) {
  if (!text) return {};
  std::string out;
  for (const WCHAR* p = text; *p; ++p) {
    char32_t c = *p;
    // p[1] can be read because *p is not the terminator. Two surrogates join into one code point:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. The
    // extra step past the low half keeps it from being encoded again.
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The way back from libxml2's UTF-8. A null pointer gives an empty string, which lets callers pass
// an unset libxml2 field straight in.
std::u16string ToWide(const xmlChar* text) {
  std::u16string out;
  if (!text) return out;
  const unsigned char* p = text;
  while (*p) {
    char32_t c = *p;
    // The lead byte tells how many continuation bytes follow, and the next line masks off its
    // length bits. E2 82 AC has two: c goes from 0x2 to 0x82 to 0x20AC.
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    c = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    ++p;
    // Stops at the first byte that is not a continuation byte. The terminating NUL is not one, so
    // a sequence cut short does not read beyond the text.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    // Beyond 16 bits a code point takes two units: 0x1F600 less 0x10000 is 0xF600, which gives
    // D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

namespace {

// The string is allocated here and belongs to whoever receives it. Empty text becomes an allocated
// empty string, not a null one.
BSTR Bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }
BSTR Bstr(const xmlChar* s) { return Bstr(ToWide(s)); }

// The tree and the nodes taken out of it.
struct Tree {
  // Freed after the detached nodes, because nodes may hold names from the document's dictionary,
  // which goes with it.
  xmlDocPtr doc = nullptr;
  // Nodes that createNode made or that were unlinked from their place. The document does not reach
  // them, so they must be freed separately. An entry stays when its node is put into the tree
  // again, so being listed does not mean being detached: the parent pointer tells.
  std::set<xmlNodePtr> detached;
  // The declarations as setProperty received them, parsed anew by Select for each query. Kept
  // here, they hold for every object that shares the tree.
  std::string selectionNamespaces;
  ~Tree() {
    // Only the tops of detached subtrees: the rest goes with them or with
    // the document. Found before anything is freed.
    std::vector<xmlNodePtr> tops;
    // If a removed node was later appended below another removed one, both are listed but only the
    // upper has no parent. Freeing the upper takes the lower along, and reading the lower's parent
    // after that would touch freed memory.
    for (xmlNodePtr n : detached)
      if (!n->parent) tops.push_back(n);
    for (xmlNodePtr n : tops) xmlFreeNode(n);
    if (doc) xmlFreeDoc(doc);
  }
};

IXMLDOMNode* Wrap(const std::shared_ptr<Tree>& tree, xmlNodePtr node);

// No automation: the dispatch methods answer E_NOTIMPL.
template <class I>
class Dispatch : public ComObject<I> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// QueryInterface of an object that answers IUnknown, IDispatch and `own`.
template <class I, class Self>
HRESULT QueryOwn(Self* self, REFIID riid, void** ppv, const IID& own) {
  if (!ppv) return E_POINTER;
  // One pointer serves all three ids because the interface derives from the other two. The caller
  // gets a reference of its own to release.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == own) {
    *ppv = static_cast<I*>(self);
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The name as written in the markup, such as "p:item". The namespace is read only for elements and
// attributes, since other libxml2 node kinds need not hold one in that field.
std::string QualifiedName(xmlNodePtr n) {
  std::string name = reinterpret_cast<const char*>(n->name ? n->name : BAD_CAST "");
  if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE)
    if (n->ns && n->ns->prefix) name = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":" + name;
  return name;
}

// An attribute of an element by its qualified name as written.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& qname) {
  // Compares prefix and name, not the namespace URI: "p:id" does not find "q:id" even when both
  // prefixes mean the same namespace. A null element finds nothing.
  for (xmlAttrPtr a = element ? element->properties : nullptr; a; a = a->next)
    if (QualifiedName(reinterpret_cast<xmlNodePtr>(a)) == qname) return a;
  return nullptr;
}

// For an element this joins the text of its descendants: one holding "x" and a child holding "y"
// gives "xy". libxml2 returns a copy, which must go back through xmlFree.
std::u16string TextOf(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::u16string s = ToWide(c);
  xmlFree(c);
  return s;
}

// A snapshot: the nodes are collected before the list is made, so later additions to the tree do
// not show up in it. Wrappers are made only when an item is asked for.
class NodeList final : public Dispatch<IXMLDOMNodeList> {
 public:
  NodeList(std::shared_ptr<Tree> tree, std::vector<xmlNodePtr> nodes) : tree_(std::move(tree)), nodes_(std::move(nodes)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryOwn<IXMLDOMNodeList>(this, riid, ppv, IID_IXMLDOMNodeList);
  }
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    // Outside the range is not an error: the caller gets null and S_FALSE, which is also how
    // nextNode reports the end.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    *item = Wrap(tree_, nodes_[static_cast<size_t>(index)]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
    if (!next) return E_INVALIDARG;
    HRESULT hr = get_item(static_cast<LONG>(cursor_), next);
    // Moves on only after a success, so calling again at the end keeps answering S_FALSE until
    // reset.
    if (hr == S_OK) ++cursor_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    cursor_ = 0;
    return S_OK;
  }

 private:
  std::shared_ptr<Tree> tree_;
  std::vector<xmlNodePtr> nodes_;
  size_t cursor_ = 0;
};

// Holds no list of its own. Its methods walk the element's current attributes, so changes show at
// once and an index is good only until the next change.
class AttributeMap final : public Dispatch<IXMLDOMNamedNodeMap> {
 public:
  AttributeMap(std::shared_ptr<Tree> tree, xmlNodePtr element) : tree_(std::move(tree)), element_(element) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryOwn<IXMLDOMNamedNodeMap>(this, riid, ppv, IID_IXMLDOMNamedNodeMap);
  }
  HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (!name || !item) return E_INVALIDARG;
    xmlAttrPtr a = FindAttribute(element_, ToUtf8(name));
    *item = a ? Wrap(tree_, reinterpret_cast<xmlNodePtr>(a)) : nullptr;
    return a ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    LONG i = 0;
    for (xmlAttrPtr a = element_->properties; a; a = a->next, ++i)
      if (i == index) {
        *item = Wrap(tree_, reinterpret_cast<xmlNodePtr>(a));
        return S_OK;
      }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    *length = 0;
    for (xmlAttrPtr a = element_->properties; a; a = a->next) ++*length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getQualifiedItem(BSTR baseName, BSTR uri, IXMLDOMNode** item) override {
    if (!baseName || !item) return E_INVALIDARG;
    const std::string local = ToUtf8(baseName), ns = ToUtf8(uri);
    *item = nullptr;
    for (xmlAttrPtr a = element_->properties; a; a = a->next) {
      // An attribute without a namespace counts as having an empty URI, so a null uri argument
      // finds it by its name alone.
      const std::string href = a->ns && a->ns->href ? reinterpret_cast<const char*>(a->ns->href) : "";
      if (local == reinterpret_cast<const char*>(a->name) && href == ns) {
        *item = Wrap(tree_, reinterpret_cast<xmlNodePtr>(a));
        return S_OK;
      }
    }
    return S_FALSE;
  }

 private:
  std::shared_ptr<Tree> tree_;
  xmlNodePtr element_;
};

// The namespace a made node asked for, bound when the node gets its place.
struct PendingNs {
  std::string prefix, uri;
};

// A declaration in scope is reused only if its prefix leads to the same URI. If p stands for urn:a
// further up and urn:b is wanted, a new declaration of p goes on the node itself and hides the
// outer one from there down. An empty URI means no namespace.
xmlNsPtr BindNamespace(xmlDocPtr doc, xmlNodePtr where, const PendingNs& ns) {
  if (ns.uri.empty()) return nullptr;
  const xmlChar* prefix = ns.prefix.empty() ? nullptr : BAD_CAST ns.prefix.c_str();
  if (xmlNsPtr found = xmlSearchNs(doc, where, prefix))
    if (found->href && ns.uri == reinterpret_cast<const char*>(found->href)) return found;
  return xmlNewNs(where, BAD_CAST ns.uri.c_str(), prefix);
}

// Every node kind shares these methods.
template <class I>
class Node : public Dispatch<I> {
 public:
  Node(std::shared_ptr<Tree> tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}
  xmlNodePtr Raw() const { return node_; }
  // Points this wrapper at another node, which must belong to the same tree because tree_ stays as
  // it is.
  void Rebind(xmlNodePtr node) { node_ = node; }
  // Set by createNode on the one wrapper it returns, not on the libxml2 node, so another wrapper
  // of the same node does not know it. appendChild and setAttributeNode turn it into a real
  // namespace.
  PendingNs pending;


  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override {
    if (!name) return E_INVALIDARG;
    if (node_->type == XML_DOCUMENT_NODE) *name = Bstr(u"#document");
    else if (node_->type == XML_TEXT_NODE) *name = Bstr(u"#text");
    else *name = Bstr(BAD_CAST QualifiedName(node_).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) override {
    if (!type) return E_INVALIDARG;
    switch (node_->type) {
      case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
      case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
      case XML_TEXT_NODE: *type = NODE_TEXT; break;
      case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
      case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
      case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
      case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
      default: *type = NODE_INVALID; break;
    }
    return S_OK;
  }
  // libxml2 links an attribute to its element as parent, but in the DOM an attribute has no parent
  // node. It therefore answers null with S_FALSE, as do the document and the top of a detached
  // subtree.
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) override {
    if (!parent) return E_INVALIDARG;
    *parent = node_->parent && node_->type != XML_ATTRIBUTE_NODE ? Wrap(tree_, node_->parent) : nullptr;
    return *parent ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_INVALIDARG;
    std::vector<xmlNodePtr> list;
    if (node_->type != XML_ATTRIBUTE_NODE)
      for (xmlNodePtr c = node_->children; c; c = c->next) list.push_back(c);
    *children = new NodeList(tree_, std::move(list));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) override {
    if (!child) return E_INVALIDARG;
    *child = node_->children ? Wrap(tree_, node_->children) : nullptr;
    return *child ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    if (!attributes) return E_INVALIDARG;
    *attributes = node_->type == XML_ELEMENT_NODE ? new AttributeMap(tree_, node_) : nullptr;
    return *attributes ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) override {
    if (oldChild) *oldChild = nullptr;
    xmlNodePtr c = NodeOf(child);
    if (!c || c->parent != node_ || c->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    // Unlinking does not free the node, so the Tree has to take it over here or it would leak.
    // Wrappers of it go on working.
    xmlUnlinkNode(c);
    tree_->detached.insert(c);
    // The caller gets back the wrapper it passed in, not a new one, with one more reference to
    // release.
    if (oldChild) {
      *oldChild = child;
      child->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override {
    if (outNewChild) *outNewChild = nullptr;
    xmlNodePtr c = NodeOf(newChild);
    // A node of another document is refused: its own Tree would free it while this one was still
    // linked to it.
    if (!c || c->type == XML_ATTRIBUTE_NODE || c->doc != tree_->doc || node_->type == XML_ATTRIBUTE_NODE)
      return E_INVALIDARG;
    // Appending a node to itself or to one of its descendants would close a loop, so the way up
    // from here must not meet the new child.
    for (xmlNodePtr up = node_; up; up = up->parent)
      if (up == c) return E_INVALIDARG;
    // A document has one root element. This is checked before the unlinking below, so a refused
    // child keeps its old place.
    if (node_->type == XML_DOCUMENT_NODE && c->type == XML_ELEMENT_NODE && xmlDocGetRootElement(tree_->doc))
      return E_FAIL;
    if (c->parent) xmlUnlinkNode(c);
    if (!xmlAddChild(node_, c)) return E_FAIL;
    // Done only after the child has its parent, so that BindNamespace sees the declarations of the
    // ancestors and can reuse them. A child that already has a namespace keeps it.
    if (c->type == XML_ELEMENT_NODE && !c->ns) {
      auto* made = dynamic_cast<Node<IXMLDOMElement>*>(newChild);
      if (made && !made->pending.uri.empty()) xmlSetNs(c, BindNamespace(tree_->doc, c, made->pending));
    }
    if (outNewChild) {
      *outNewChild = newChild;
      newChild->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) override;
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override {
    if (!text) return E_INVALIDARG;
    *text = Bstr(TextOf(node_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_text(BSTR text) override {
    if (node_->type == XML_DOCUMENT_NODE) return E_FAIL;
    xmlChar* escaped = xmlEncodeSpecialChars(tree_->doc, BAD_CAST ToUtf8(text).c_str());
    xmlNodeSetContent(node_, escaped);
    xmlFree(escaped);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) override {
    if (!xml) return E_INVALIDARG;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (node_->type == XML_DOCUMENT_NODE) {
      xmlChar* mem = nullptr;
      int size = 0;
      // UTF-8 is asked for because Bstr decodes UTF-8. Unlike the dump of a single node below,
      // this one starts with the XML declaration.
      xmlDocDumpMemoryEnc(tree_->doc, &mem, &size, "UTF-8");
      *xml = Bstr(mem);
      xmlFree(mem);
    } else {
      xmlNodeDump(buffer, tree_->doc, node_, 0, 0);
      *xml = Bstr(xmlBufferContent(buffer));
    }
    xmlBufferFree(buffer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** nodes) override {
    if (!query || !nodes) return E_INVALIDARG;
    *nodes = nullptr;
    std::vector<xmlNodePtr> found;
    HRESULT hr = Select(ToUtf8(query), found);
    if (FAILED(hr)) return hr;
    *nodes = new NodeList(tree_, std::move(found));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    if (!query || !node) return E_INVALIDARG;
    *node = nullptr;
    std::vector<xmlNodePtr> found;
    HRESULT hr = Select(ToUtf8(query), found);
    if (FAILED(hr)) return hr;
    // Finding nothing is S_FALSE with a null node here, while selectNodes answers S_OK with an
    // empty list.
    if (found.empty()) return S_FALSE;
    *node = Wrap(tree_, found[0]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) override {
    if (!uri) return E_INVALIDARG;
    // A made node has no libxml2 namespace until it is placed, so the URI given to createNode
    // answers in the meantime.
    const bool named = node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE;
    *uri = Bstr(named && node_->ns ? node_->ns->href : BAD_CAST(pending.uri.c_str()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) override {
    if (!prefix) return E_INVALIDARG;
    *prefix = Bstr(node_->ns && node_->ns->prefix ? node_->ns->prefix : BAD_CAST(pending.prefix.c_str()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) override {
    if (!name) return E_INVALIDARG;
    *name = Bstr(node_->name ? node_->name : BAD_CAST "");
    return S_OK;
  }

 protected:
  // Runs one XPath query for both select methods and appends the matches to found. The context is
  // built for this query alone, so a change of the selection namespaces takes effect with the next
  // one.
  HRESULT Select(const std::string& query, std::vector<xmlNodePtr>& found) {
    xmlXPathContextPtr ctx = xmlXPathNewContext(tree_->doc);
    if (!ctx) return E_OUTOFMEMORY;
    // "xmlns:p='uri' xmlns:q="uri"".
    const std::string& decl = tree_->selectionNamespaces;
    // Cuts each declaration out by position. For xmlns:p='u' at becomes 6, eq is 7, the quote is
    // at 8 and end is 10, which gives p and u. The closing quote must be the same character as the
    // opening one. A declaration cut short ends the loop, and those before it stay registered.
    for (size_t at = decl.find("xmlns:"); at != std::string::npos; at = decl.find("xmlns:", at)) {
      at += 6;
      size_t eq = decl.find('=', at);
      if (eq == std::string::npos || eq + 1 >= decl.size()) break;
      const char quote = decl[eq + 1];
      size_t end = decl.find(quote, eq + 2);
      if (end == std::string::npos) break;
      xmlXPathRegisterNs(ctx, BAD_CAST decl.substr(at, eq - at).c_str(),
                         BAD_CAST decl.substr(eq + 2, end - eq - 2).c_str());
      at = end;
    }
    // Relative paths start from this node.
    ctx->node = node_;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST query.c_str(), ctx);
    HRESULT hr = S_OK;
    // Null means that the query does not parse or cannot run, for example because it uses an
    // unregistered prefix. An expression that yields a number or a string is no error; it just
    // adds no nodes.
    if (!result) {
      hr = E_FAIL;
    } else if (result->type == XPATH_NODESET && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) found.push_back(result->nodesetval->nodeTab[i]);
    }
    if (result) xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return hr;
  }

  std::shared_ptr<Tree> tree_;
  xmlNodePtr node_;
};

// Like QueryOwn, but answers IXMLDOMNode as well. own2 serves the document, which has two ids of
// its own; the default only repeats an id already tested.
template <class I>
HRESULT QueryNode(Node<I>* self, REFIID riid, void** ppv, const IID& own, const IID& own2 = IID_IXMLDOMNode) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == own || riid == own2) {
    *ppv = static_cast<I*>(self);
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

class PlainNode final : public Node<IXMLDOMNode> {
 public:
  using Node::Node;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryNode(this, riid, ppv, IID_IXMLDOMNode);
  }
};

class Attribute final : public Node<IXMLDOMAttribute> {
 public:
  using Node::Node;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryNode(this, riid, ppv, IID_IXMLDOMAttribute);
  }
  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override { return get_nodeName(name); }
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    // VariantInit does not release what the variant held before, so the caller must pass one that
    // owns nothing.
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = Bstr(TextOf(node_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override {
    // Nothing is converted: a VT_I4, for example, is refused and not turned into text.
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    return put_text(value.bstrVal);
  }
};

class Element final : public Node<IXMLDOMElement> {
 public:
  using Node::Node;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryNode(this, riid, ppv, IID_IXMLDOMElement);
  }
  HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) override { return get_nodeName(name); }
  HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override {
    if (!name || !value) return E_INVALIDARG;
    VariantInit(value);
    xmlAttrPtr a = FindAttribute(node_, ToUtf8(name));
    // A missing attribute gives VT_NULL and S_FALSE. One that is there but empty gives VT_BSTR
    // with empty text, so the two can be told apart.
    if (!a) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    value->vt = VT_BSTR;
    value->bstrVal = Bstr(TextOf(reinterpret_cast<xmlNodePtr>(a)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override {
    if (!name || value.vt != VT_BSTR) return E_INVALIDARG;
    const std::string qname = ToUtf8(name), text = ToUtf8(value.bstrVal);
    // An existing attribute keeps its namespace and is changed in place, so wrappers of it stay
    // valid and show the new value.
    if (xmlAttrPtr a = FindAttribute(node_, qname)) {
      xmlSetNsProp(node_, a->ns, a->name, BAD_CAST text.c_str());
      return S_OK;
    }
    // A new prefixed name needs a declaration in scope: for "p:id" the prefix p is looked up from
    // this element upward, and without one the answer is E_FAIL. No declaration is added here.
    const size_t colon = qname.find(':');
    if (colon == std::string::npos) return xmlSetProp(node_, BAD_CAST qname.c_str(), BAD_CAST text.c_str()) ? S_OK : E_FAIL;
    xmlNsPtr ns = xmlSearchNs(tree_->doc, node_, BAD_CAST qname.substr(0, colon).c_str());
    if (!ns) return E_FAIL;
    return xmlSetNsProp(node_, ns, BAD_CAST qname.substr(colon + 1).c_str(), BAD_CAST text.c_str()) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override {
    if (!name) return E_INVALIDARG;
    xmlAttrPtr a = FindAttribute(node_, ToUtf8(name));
    if (!a) return S_FALSE;
    // Moved to the Tree and not freed, because an Attribute wrapper may still point at it.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
    tree_->detached.insert(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override {
    if (!name || !attribute) return E_INVALIDARG;
    xmlAttrPtr a = FindAttribute(node_, ToUtf8(name));
    *attribute = a ? static_cast<IXMLDOMAttribute*>(Wrap(tree_, reinterpret_cast<xmlNodePtr>(a))) : nullptr;
    return a ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** old) override;
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override {
    if (!name || !elements) return E_INVALIDARG;
    const std::string qname = ToUtf8(name);
    std::vector<xmlNodePtr> found;
    // Starts at the children, so the element itself is not among the results.
    Collect(node_->children, qname, found);
    *elements = new NodeList(tree_, std::move(found));
    return S_OK;
  }

 private:
  // A match is added before its descendants, and those before the next sibling, which gives
  // document order. The recursion goes as deep as the elements are nested.
  static void Collect(xmlNodePtr n, const std::string& qname, std::vector<xmlNodePtr>& found) {
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (qname == "*" || QualifiedName(n) == qname) found.push_back(n);
      Collect(n->children, qname, found);
    }
  }
};

// node_ is the xmlDoc seen as an xmlNode. libxml2 gives both the same leading fields, so the
// shared methods can read the type, children and parent through it.
class Document final : public Node<IXMLDOMDocument2> {
 public:
  using Node::Node;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryNode(this, riid, ppv, IID_IXMLDOMDocument, IID_IXMLDOMDocument2);
  }
  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_INVALIDARG;
    xmlNodePtr root = xmlDocGetRootElement(tree_->doc);
    *element = root ? static_cast<IXMLDOMElement*>(Wrap(tree_, root)) : nullptr;
    return root ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) override {
    if (!tagName || !element) return E_INVALIDARG;
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = NODE_ELEMENT;
    IXMLDOMNode* node = nullptr;
    // With no URI, createNode refuses a prefixed name: "p:item" gives E_INVALIDARG and a null
    // element.
    HRESULT hr = createNode(type, tagName, nullptr, &node);
    *element = static_cast<IXMLDOMElement*>(node);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) override {
    if (!name || !attribute) return E_INVALIDARG;
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = NODE_ATTRIBUTE;
    IXMLDOMNode* node = nullptr;
    HRESULT hr = createNode(type, name, nullptr, &node);
    *attribute = static_cast<IXMLDOMAttribute*>(node);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
  HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* success) override {
    if (success) *success = VARIANT_FALSE;
    if (!xml) return E_INVALIDARG;
    const std::string text = ToUtf8(xml);
    // The text is UTF-8 by now, whatever its XML declaration says; naming the encoding here makes
    // the parser go by that. XML_PARSE_NONET forbids network access.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    // Nothing has been replaced yet, so after malformed text the document still has its old
    // content.
    if (!doc) return S_FALSE;
    // Objects of the old tree keep it; this one moves to the new.
    auto fresh = std::make_shared<Tree>();
    fresh->doc = doc;
    // tree_ and node_ must change together: the Tree held here is what keeps node_ alive.
    tree_ = fresh;
    node_ = reinterpret_cast<xmlNodePtr>(doc);
    if (success) *success = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) override {
    if (!name) return E_INVALIDARG;
    if (ToUtf8(name) != "SelectionNamespaces" || value.vt != VT_BSTR) return E_INVALIDARG;
    tree_->selectionNamespaces = ToUtf8(value.bstrVal);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) override {
    if (!name || !value) return E_INVALIDARG;
    if (ToUtf8(name) != "SelectionNamespaces") return E_INVALIDARG;
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = Bstr(BAD_CAST tree_->selectionNamespaces.c_str());
    return S_OK;
  }
  std::shared_ptr<Tree> GetTree() { return tree_; }
};

template <class I>
HRESULT STDMETHODCALLTYPE Node<I>::get_ownerDocument(IXMLDOMDocument** document) {
  if (!document) return E_INVALIDARG;
  *document = new Document(tree_, reinterpret_cast<xmlNodePtr>(tree_->doc));
  return S_OK;
}

// Makes a node that has no place yet. It is owned through detached, and its namespace is only
// noted in pending, until appendChild or setAttributeNode places it.
HRESULT STDMETHODCALLTYPE Document::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  // The kind may come as a 32-bit or a 16-bit integer. Another variant type becomes -1, which
  // matches no kind and is refused below.
  LONG kind = type.vt == VT_I4 || type.vt == VT_INT ? type.lVal : type.vt == VT_I2 ? type.iVal : -1;
  const std::string qname = ToUtf8(name), uri = ToUtf8(namespaceURI);
  // Handled before the name checks because a text node needs no name; name and URI are ignored. It
  // starts out empty.
  if (kind == NODE_TEXT) {
    xmlNodePtr t = xmlNewDocText(tree_->doc, BAD_CAST "");
    if (!t) return E_OUTOFMEMORY;
    tree_->detached.insert(t);
    *node = Wrap(tree_, t);
    return S_OK;
  }
  if (kind != NODE_ELEMENT && kind != NODE_ATTRIBUTE) return E_INVALIDARG;
  if (qname.empty()) return E_INVALIDARG;
  const size_t colon = qname.find(':');
  const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
  const std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
  // "p:item" was split into p and item. "p:" leaves no local name, and a prefix without a URI
  // would have nothing to be bound to later.
  if (local.empty() || (!prefix.empty() && uri.empty())) return E_INVALIDARG;
  xmlNodePtr made = nullptr;
  if (kind == NODE_ELEMENT)
    made = xmlNewDocNode(tree_->doc, nullptr, BAD_CAST local.c_str(), nullptr);
  else
    made = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(tree_->doc, BAD_CAST local.c_str(), BAD_CAST ""));
  if (!made) return E_OUTOFMEMORY;
  // Listed before it is handed out, so the node is freed with the Tree even if it is never placed.
  tree_->detached.insert(made);
  IXMLDOMNode* wrapper = Wrap(tree_, made);
  // The casts hold because Wrap picks the class by node type, and the node was made as this kind
  // just above.
  if (kind == NODE_ELEMENT)
    static_cast<Element*>(static_cast<IXMLDOMElement*>(wrapper))->pending = {prefix, uri};
  else
    static_cast<Attribute*>(static_cast<IXMLDOMAttribute*>(wrapper))->pending = {prefix, uri};
  *node = wrapper;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** old) {
  if (old) *old = nullptr;
  auto* made = dynamic_cast<Attribute*>(attribute);
  if (!made) return E_INVALIDARG;
  xmlNodePtr a = made->Raw();
  if (a->parent) return E_FAIL;  // already an attribute of an element
  if (a->doc != tree_->doc) return E_INVALIDARG;
  // Bound at the receiving element: a fitting declaration in scope there is reused, otherwise one
  // is added to that element.
  xmlNsPtr ns = BindNamespace(tree_->doc, node_, made->pending);
  // One attribute per name: the new one replaces the old.
  for (xmlAttrPtr p = node_->properties; p; p = p->next) {
    // Namespaces are compared by URI, not by prefix, so p:id and q:id count as the same attribute
    // if both prefixes mean one URI.
    const bool sameNs = (p->ns == nullptr && ns == nullptr) ||
                        (p->ns && ns && p->ns->href && ns->href && xmlStrEqual(p->ns->href, ns->href));
    if (sameNs && xmlStrEqual(p->name, a->name)) {
      // Unlinked first so that xmlSetNsProp makes a new attribute instead of changing this one;
      // wrappers of the replaced attribute keep its old value. The loop has to stop here, as
      // unlinking clears p->next.
      xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(p));
      tree_->detached.insert(reinterpret_cast<xmlNodePtr>(p));
      break;
    }
  }
  // The value is copied into a new attribute, so the node that was passed in is not linked itself.
  // It stays in detached and is freed with the Tree.
  xmlChar* value = xmlNodeGetContent(a);
  xmlAttrPtr placed = xmlSetNsProp(node_, ns, a->name, value);
  xmlFree(value);
  if (!placed) return E_FAIL;
  // The wrapper now stands for the placed attribute.
  made->Rebind(reinterpret_cast<xmlNodePtr>(placed));
  return S_OK;
}

// Callers cast the result straight to the matching interface, so an element must come out as
// Element and an attribute as Attribute. Text, CDATA, comments and the other kinds share
// PlainNode.
IXMLDOMNode* Wrap(const std::shared_ptr<Tree>& tree, xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: return new Element(tree, node);
    case XML_ATTRIBUTE_NODE: return new Attribute(tree, node);
    case XML_DOCUMENT_NODE: return new Document(tree, node);
    default: return new PlainNode(tree, node);
  }
}

}  // namespace

// Node instances for different interfaces are unrelated classes, so each is tried in turn, and a
// wrapper built on a further interface would need its own line. Null or an object of another
// implementation gives null, which callers have to check.
xmlNodePtr NodeOf(IXMLDOMNode* node) {
  if (!node) return nullptr;
  if (auto* e = dynamic_cast<Node<IXMLDOMElement>*>(node)) return e->Raw();
  if (auto* a = dynamic_cast<Node<IXMLDOMAttribute>*>(node)) return a->Raw();
  if (auto* d = dynamic_cast<Node<IXMLDOMDocument2>*>(node)) return d->Raw();
  if (auto* p = dynamic_cast<Node<IXMLDOMNode>*>(node)) return p->Raw();
  return nullptr;
}

}  // namespace Stand::msxml

namespace Stand {

// Gives a document that holds its own new Tree, or null if the text does not parse. error may be
// null and is written only on failure; the parser itself prints nothing, so that message is the
// only report.
IXMLDOMDocument2* ParseXmlDocument(std::string_view utf8, std::string* error) {
  xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    if (error) {
      const xmlError* e = xmlGetLastError();
      *error = e && e->message ? e->message : "malformed XML";
    }
    return nullptr;
  }
  auto tree = std::make_shared<msxml::Tree>();
  tree->doc = doc;
  return new msxml::Document(tree, reinterpret_cast<xmlNodePtr>(doc));
}

// Null or an object that is not one of our documents gives an empty string. Otherwise the result
// is UTF-8 and starts with the XML declaration.
std::string SerializeXmlDocument(IXMLDOMDocument2* document) {
  xmlNodePtr n = msxml::NodeOf(document);
  if (!n || n->type != XML_DOCUMENT_NODE) return {};
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(reinterpret_cast<xmlDocPtr>(n), &mem, &size, "UTF-8");
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  // The dump was allocated by libxml2 and has been copied, so it is released here.
  xmlFree(mem);
  return out;
}

}  // namespace Stand
