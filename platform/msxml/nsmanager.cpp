// The namespace manager: a stack of contexts, each the declarations made in
// it, inner ones first. A node's context holds every declaration in scope
// at the node.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "stand/com.h"
#include "stand/msxml.h"

namespace Stand::msxml {
namespace {

using Declarations = std::vector<std::pair<std::u16string, std::u16string>>;  // prefix, uri

// cch holds the capacity on entry and the needed size on return, both counting the terminator:
// "urn:a" needs 6. A null buffer asks for the size alone, and a buffer that is too small is left
// untouched.
HRESULT Deliver(const std::u16string& text, WCHAR* buffer, int* cch) {
  if (!cch) return E_POINTER;
  const int needed = static_cast<int>(text.size() + 1);
  if (!buffer) {
    *cch = needed;
    return S_OK;
  }
  if (*cch < needed) {
    *cch = needed;
    return E_INVALIDARG;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  *cch = needed;
  return S_OK;
}

// contexts_ holds at least one entry at all times, because reset leaves one and popContext refuses
// to remove the last. The methods that call contexts_.back() without a check rely on this.
class NamespaceManager final : public ComObject<IMXNamespaceManager> {
 public:
  // Without this call the stack would start empty, and the first declarePrefix would read a
  // context that does not exist.
  NamespaceManager() { reset(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMXNamespaceManager) {
      *ppv = static_cast<IMXNamespaceManager*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE putAllowOverride(VARIANT_BOOL allow) override {
    allowOverride_ = allow != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getAllowOverride(VARIANT_BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = allowOverride_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    // Drops every pushed context and leaves one that binds xml. The override setting is not
    // changed.
    contexts_.assign(1, Declarations{{u"xml", u"http://www.w3.org/XML/1998/namespace"}});
    return S_OK;
  }
  // An empty context hides nothing, so lookups still reach the outer ones; it gives new
  // declarations a place that popContext can discard.
  HRESULT STDMETHODCALLTYPE pushContext() override {
    contexts_.emplace_back();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE pushNodeContext(IXMLDOMNode* node, VARIANT_BOOL) override {
    xmlNodePtr n = NodeOf(node);
    if (!n) return E_INVALIDARG;
    Declarations d;
    // Innermost first, as xmlGetNsList lists them.
    xmlNsPtr* list = n->type == XML_DOCUMENT_NODE ? nullptr : xmlGetNsList(n->doc, n);
    // The array ends with a null entry. A document node, or a node with nothing in scope, has no
    // array and pushes an empty context, so a later popContext still matches this push.
    for (xmlNsPtr* p = list; p && *p; ++p)
      d.emplace_back(ToWide((*p)->prefix), ToWide((*p)->href));
    // The array is the caller's to free, but the declarations it points to belong to the tree;
    // their text has been copied by now.
    if (list) xmlFree(list);
    contexts_.push_back(std::move(d));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE popContext() override {
    if (contexts_.size() <= 1) return E_FAIL;
    contexts_.pop_back();
    return S_OK;
  }
  // Looks for the prefix in the innermost context alone, so an outer declaration can be hidden
  // without the override setting. A new prefix gives S_OK, a replaced one S_FALSE, and a null
  // prefix stands for the default namespace.
  HRESULT STDMETHODCALLTYPE declarePrefix(const WCHAR* prefix, const WCHAR* uri) override {
    if (!uri) return E_INVALIDARG;
    std::u16string p = prefix ? prefix : u"";
    if (p == u"xml" || p == u"xmlns") return E_INVALIDARG;
    Declarations& top = contexts_.back();
    for (auto& [dp, du] : top)
      if (dp == p) {
        if (!allowOverride_) return E_FAIL;
        du = uri;
        return S_FALSE;
      }
    // Inserting at the front keeps the newest declaration at index 0, and moves the older ones of
    // this context up by one.
    top.insert(top.begin(), {p, uri});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getDeclaredPrefix(LONG index, WCHAR* prefix, int* cch) override {
    const Declarations& top = contexts_.back();
    if (index < 0 || static_cast<size_t>(index) >= top.size()) return E_INVALIDARG;
    return Deliver(top[static_cast<size_t>(index)].first, prefix, cch);
  }
  HRESULT STDMETHODCALLTYPE getPrefix(const WCHAR* uri, LONG index, WCHAR* prefix, int* cch) override {
    if (!uri || !cch) return E_INVALIDARG;
    // With a bound to urn:1 outside and to urn:2 inside, asking for urn:1 fails: the inner a is
    // noted first and the outer one is skipped.
    std::vector<std::u16string> seen;  // a prefix hidden by an inner declaration does not count
    LONG found = 0;
    for (auto c = contexts_.rbegin(); c != contexts_.rend(); ++c)
      for (const auto& [p, u] : *c) {
        if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
        seen.push_back(p);
        // found grows only when the URI matches, so index 1 passes over the first visible prefix
        // for the URI and returns the second. A negative index matches nothing and ends in E_FAIL.
        if (u == uri && found++ == index) return Deliver(p, prefix, cch);
      }
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE getURI(const WCHAR* prefix, IXMLDOMNode* contextNode, WCHAR* uri, int* cch) override {
    if (!cch) return E_POINTER;
    const std::u16string p = prefix ? prefix : u"";
    // With a node given, the answer comes from the tree around it and the stack of contexts is not
    // consulted. An empty prefix becomes null, which is how xmlSearchNs is asked for the default
    // namespace.
    if (contextNode) {
      xmlNodePtr n = NodeOf(contextNode);
      if (!n) return E_INVALIDARG;
      const std::string narrow = ToUtf8(p.c_str());
      xmlNsPtr ns = xmlSearchNs(n->doc, n, p.empty() ? nullptr : BAD_CAST narrow.c_str());
      if (!ns) {
        *cch = 0;
        return S_FALSE;
      }
      return Deliver(ToWide(ns->href), uri, cch);
    }
    // The search runs from the innermost context outwards, so the first hit is the declaration in
    // force.
    for (auto c = contexts_.rbegin(); c != contexts_.rend(); ++c)
      for (const auto& [dp, du] : *c)
        if (dp == p) return Deliver(du, uri, cch);
    *cch = 0;
    return S_FALSE;
  }

 private:
  std::vector<Declarations> contexts_;
  bool allowOverride_ = true;
};

// The class is part of the platform: registered when the area loads.
const bool g_registered = [] {
  RegisterBuiltinComClass(CLSID_MXNamespaceManager60, [](REFIID riid, void** ppv) {
    IClassFactory* f = MakeClassFactory([](IUnknown* outer, REFIID iid, void** out) -> HRESULT {
      if (out) *out = nullptr;
      if (outer) return static_cast<HRESULT>(0x80040110L);  // CLASS_E_NOAGGREGATION
      auto* m = new NamespaceManager;
      // The new object starts with one reference and QueryInterface adds the caller's. The Release
      // then leaves the caller as sole owner, or destroys the object if the interface was refused.
      HRESULT hr = m->QueryInterface(iid, out);
      m->Release();
      return hr;
    });
    HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
  });
  return true;
}();

}  // namespace
}  // namespace Stand::msxml

namespace Stand {

HRESULT CreateMsxmlObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Other classes get E_NOTIMPL with the out pointer already null.
  if (clsid != CLSID_MXNamespaceManager60) return E_NOTIMPL;
  // The core's own class: made without the caller's apartment.
  auto* m = new msxml::NamespaceManager;
  HRESULT hr = m->QueryInterface(riid, ppv);
  m->Release();
  return hr;
}

}  // namespace Stand
