// The XML object model stand-in: namespace-aware reading, making and
// removing of nodes, serialising with the prefixes as written, and the
// namespace manager made as a COM class.
#include <gtest/gtest.h>

#include "stand/com.h"
#include "stand/msxml.h"
#include "stand/testing.h"

namespace {

using Stand::ComPtr;

// The root declares both prefixes and holds two psf:Feature elements, the first with an option and
// the second empty. The counts, the removal and the expected output of the tests that parse it
// depend on that shape.
const char* const kTicket =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">"
    "<psf:Feature name=\"psk:JobCopiesAllDocuments\"><psf:Option name=\"psk:One\"/></psf:Feature>"
    "<psf:Feature name=\"psk:PageMediaSize\"/></psf:PrintTicket>\n";
const char16_t* const kPsf = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";

// Made as a temporary inside a call, it lives until the full expression ends, so the string is
// freed after the call has returned. It must not be copied: both copies would free the same BSTR.
struct Bstr {
  BSTR b;
  explicit Bstr(const char16_t* s) : b(SysAllocString(s)) {}
  ~Bstr() { SysFreeString(b); }
};

// Takes over the BSTR: the text is copied by its stored length, then the original is freed, so b
// must not be used again until another getter has filled it. Null gives an empty string.
std::u16string Take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

class DomTest : public Stand::MachineTest {};

TEST_F(DomTest, ReadsNamesAndNamespaces) {
  IXMLDOMDocument2* doc = Stand::ParseXmlDocument(kTicket);
  ASSERT_NE(doc, nullptr);
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  BSTR b = nullptr;
  // Each getter hands over a new string that the caller must free, so b goes through Take before
  // the next getter overwrites it.
  root->get_nodeName(&b);
  EXPECT_EQ(Take(b), u"psf:PrintTicket");
  root->get_baseName(&b);
  EXPECT_EQ(Take(b), u"PrintTicket");
  root->get_namespaceURI(&b);
  EXPECT_EQ(Take(b), kPsf);

  VARIANT ns;
  VariantInit(&ns);
  ns.vt = VT_BSTR;
  // The query prefix f is bound to the URI the document knows as psf, so a match proves that
  // selection compares namespaces and not prefixes.
  ns.bstrVal = SysAllocString(u"xmlns:f='http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework'");
  EXPECT_EQ(doc->setProperty(Bstr(u"SelectionNamespaces").b, ns), S_OK);
  // The variant's string is freed before the query runs, so the document has to keep whatever it
  // needs from the property.
  VariantClear(&ns);
  IXMLDOMNodeList* list = nullptr;
  ASSERT_EQ(root->selectNodes(Bstr(u".//f:Feature").b, &list), S_OK);
  LONG n = 0;
  list->get_length(&n);
  EXPECT_EQ(n, 2);
  IXMLDOMNode* first = nullptr;
  ASSERT_EQ(list->get_item(0, &first), S_OK);
  IXMLDOMElement* feature = nullptr;
  // QueryInterface adds a reference of its own, so feature and first are released separately at
  // the end.
  ASSERT_EQ(first->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&feature)), S_OK);
  VARIANT v;
  ASSERT_EQ(feature->getAttribute(Bstr(u"name").b, &v), S_OK);
  EXPECT_EQ(std::u16string(v.bstrVal), u"psk:JobCopiesAllDocuments");
  VariantClear(&v);
  // S_FALSE is a success code: a caller testing with SUCCEEDED would take the missing attribute
  // for one that was found.
  EXPECT_EQ(feature->getAttribute(Bstr(u"missing").b, &v), S_FALSE);

  // Removing the first feature leaves the rest of the text as it was.
  IXMLDOMNode* removed = nullptr;
  EXPECT_EQ(root->removeChild(first, &removed), S_OK);
  // The very same interface pointer has to come back, not a second object for the same node.
  EXPECT_EQ(removed, first);
  // The out parameter carried its own reference. The one in first still keeps the node alive, so
  // it can be offered for removal again below.
  removed->Release();
  EXPECT_EQ(root->removeChild(first, nullptr), E_INVALIDARG);  // no longer a child
  std::string text = Stand::SerializeXmlDocument(doc);
  EXPECT_EQ(text.find("JobCopiesAllDocuments"), std::string::npos);
  EXPECT_NE(text.find("<psf:Feature name=\"psk:PageMediaSize\"/></psf:PrintTicket>"), std::string::npos) << text;
  feature->Release();
  first->Release();
  list->Release();
  root->Release();
  doc->Release();
}

TEST_F(DomTest, MadeNodesTakeTheirNamespaceWhereTheyArePlaced) {
  IXMLDOMDocument2* doc = Stand::ParseXmlDocument(kTicket);
  ASSERT_NE(doc, nullptr);
  IXMLDOMElement* root = nullptr;
  doc->get_documentElement(&root);
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  // The node kind travels as an integer in a variant. Later only lVal changes, to make an
  // attribute with the same variant.
  type.lVal = NODE_ELEMENT;
  IXMLDOMNode* node = nullptr;
  // A prefix declared at the root is used, not declared again.
  ASSERT_EQ(doc->createNode(type, Bstr(u"psf:Feature").b, Bstr(kPsf).b, &node), S_OK);
  ASSERT_EQ(root->appendChild(node, nullptr), S_OK);
  IXMLDOMElement* element = nullptr;
  node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
  type.lVal = NODE_ATTRIBUTE;
  IXMLDOMNode* attrNode = nullptr;
  // The ticket declares no xsi prefix, so the declaration has to appear in the output with the
  // element that receives this attribute.
  ASSERT_EQ(doc->createNode(type, Bstr(u"xsi:type").b, Bstr(u"http://www.w3.org/2001/XMLSchema-instance").b,
                            &attrNode),
            S_OK);
  IXMLDOMAttribute* attr = nullptr;
  attrNode->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(&attr));
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  // The xsd prefix is plain text inside a value here, so no declaration is expected for it.
  value.bstrVal = SysAllocString(u"xsd:integer");
  EXPECT_EQ(attr->put_value(value), S_OK);
  VariantClear(&value);
  EXPECT_EQ(element->setAttributeNode(attr, nullptr), S_OK);
  // A prefix without a namespace is refused.
  IXMLDOMNode* bad = nullptr;
  // The variant still says NODE_ATTRIBUTE, so this checks a prefixed attribute name; the out
  // pointer must stay null on failure.
  EXPECT_EQ(doc->createNode(type, Bstr(u"p:x").b, nullptr, &bad), E_INVALIDARG);
  EXPECT_EQ(bad, nullptr);
  const std::string text = Stand::SerializeXmlDocument(doc);
  // The new element comes last, just before the closing root tag. It carries the xsi declaration
  // but none for psf, which is already in scope from the root.
  EXPECT_NE(text.find("<psf:Feature xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"xsd:integer\"/>"
                      "</psf:PrintTicket>"),
            std::string::npos)
      << text;
  attr->Release();
  attrNode->Release();
  element->Release();
  node->Release();
  root->Release();
  doc->Release();
}

TEST_F(DomTest, NodesMovedInAndOutOfTheTreeAreFreedOnce) {
  IXMLDOMDocument2* doc = Stand::ParseXmlDocument("<r><a><b/></a></r>");
  ASSERT_NE(doc, nullptr);
  IXMLDOMElement* root = nullptr;
  doc->get_documentElement(&root);
  IXMLDOMNode* a = nullptr;
  ASSERT_EQ(root->get_firstChild(&a), S_OK);
  IXMLDOMNode* b = nullptr;
  ASSERT_EQ(a->get_firstChild(&b), S_OK);
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  IXMLDOMNode* made = nullptr;
  // A null namespace is accepted here because the name has no prefix, unlike p:x in the test
  // above.
  ASSERT_EQ(doc->createNode(type, Bstr(u"c").b, nullptr, &made), S_OK);
  // b leaves a, goes under the new c, c goes under a, and a leaves the tree.
  EXPECT_EQ(a->removeChild(b, nullptr), S_OK);
  EXPECT_EQ(made->appendChild(b, nullptr), S_OK);
  EXPECT_EQ(a->appendChild(made, nullptr), S_OK);
  // By now a holds c and c holds b, so the whole branch leaves with a. The next two steps take c
  // out of a and put it under r, which ends as r, c, b while a stays outside.
  EXPECT_EQ(root->removeChild(a, nullptr), S_OK);
  EXPECT_EQ(a->removeChild(made, nullptr), S_OK);
  EXPECT_EQ(root->appendChild(made, nullptr), S_OK);
  // A node cannot go under itself, and the document keeps one root.
  EXPECT_EQ(b->appendChild(made, nullptr), E_INVALIDARG);
  EXPECT_EQ(doc->appendChild(a, nullptr), E_FAIL);
  EXPECT_EQ(Stand::SerializeXmlDocument(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><c><b/></c></r>\n");
  made->Release();
  b->Release();
  // a is outside the tree here while made and b are inside it, so the releases cover both a
  // detached node and attached ones, with the document let go last.
  a->Release();
  root->Release();
  doc->Release();
}

TEST_F(DomTest, MalformedTextAndEntitiesAreRefused) {
  std::string error;
  EXPECT_EQ(Stand::ParseXmlDocument("<a><b></a>", &error), nullptr);
  EXPECT_FALSE(error.empty());
  // An external entity is neither fetched nor expanded.
  IXMLDOMDocument2* doc = Stand::ParseXmlDocument(
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>");
  // Refusing the document outright is also accepted. If it is read, the element's text must hold
  // nothing of the file that the entity names.
  if (doc) {
    IXMLDOMElement* root = nullptr;
    doc->get_documentElement(&root);
    BSTR text = nullptr;
    root->get_text(&text);
    EXPECT_EQ(Take(text).find(u"root:"), std::u16string::npos);
    root->Release();
    doc->Release();
  }
}

TEST_F(DomTest, TheNamespaceManagerAnswersFromANodesScope) {
  IMXNamespaceManager* m = nullptr;
  // COM has to be initialised before CoCreateInstance, and the manager is released before the
  // matching CoUninitialize at the end.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_MXNamespaceManager60, nullptr, CLSCTX_INPROC_SERVER, IID_IMXNamespaceManager,
                             reinterpret_cast<void**>(&m)),
            S_OK);
  IXMLDOMDocument2* doc = Stand::ParseXmlDocument(
      "<r xmlns=\"urn:default\" xmlns:a=\"urn:a\"><c xmlns:b=\"urn:a\"/></r>");
  ASSERT_NE(doc, nullptr);
  IXMLDOMElement* root = nullptr;
  doc->get_documentElement(&root);
  // The context comes from r, so the prefix b that the child c binds to the same URI is not part
  // of it.
  ASSERT_EQ(m->pushNodeContext(root, VARIANT_TRUE), S_OK);
  WCHAR buf[16];
  int cch = 16;
  ASSERT_EQ(m->getPrefix(u"urn:a", 0, buf, &cch), S_OK);
  EXPECT_EQ(std::u16string(buf), u"a");
  // The count goes in as the buffer's capacity and comes back as the size used, 2 after the answer
  // "a", so it is set again before each call.
  cch = 16;
  ASSERT_EQ(m->getPrefix(u"urn:default", 0, buf, &cch), S_OK);
  // The default namespace is a successful answer with an empty prefix, which differs from the
  // failure for an unknown URI.
  EXPECT_EQ(std::u16string(buf), u"");
  cch = 16;
  EXPECT_EQ(m->getPrefix(u"urn:none", 0, buf, &cch), E_FAIL);
  // "a" needs two characters with its terminator. One is too few, and the needed size comes back
  // in cch.
  cch = 1;
  EXPECT_EQ(m->getPrefix(u"urn:a", 0, buf, &cch), E_INVALIDARG);
  EXPECT_EQ(cch, 2);
  cch = 16;
  ASSERT_EQ(m->getURI(u"a", root, buf, &cch), S_OK);
  EXPECT_EQ(std::u16string(buf), u"urn:a");
  cch = 16;
  EXPECT_EQ(m->getURI(u"zz", root, buf, &cch), S_FALSE);
  EXPECT_EQ(m->popContext(), S_OK);
  // The first pop dropped the root's context; the base context cannot be popped.
  EXPECT_EQ(m->popContext(), E_FAIL);
  root->Release();
  doc->Release();
  m->Release();
  CoUninitialize();
}

}  // namespace
