// The print-schema helpers over documents parsed from text, with the
// namespace manager the host-based core's helper makes.
#include "PrintSchema.h"

#include <gtest/gtest.h>

#include "stand/msxml.h"
#include "stand/printcore.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

// The smallest printer description that yields a host-based core. The tests use that core just for
// its Helper(), which Init needs to get its namespace manager.
const char* const kGpd = "*Feature: Duplex\n{\n    *Option: NONE\n    {\n        *Name: \"Off\"\n    }\n}\n";

// Only the psf prefix is fixed on the root. Each test passes its other declarations, and so
// decides which namespaces MakeQName can express. The body goes in as raw XML and must already be
// escaped.
std::string Ticket(const std::string& declarations, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket "
         "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" " +
         declarations + " version=\"1\">" + body + "</psf:PrintTicket>\n";
}
const char* const kPskPrefix = "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\"";
const char* const kPskDefault = "xmlns=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\"";

// Takes ownership: the BSTR is copied by its stored length and then freed. A null and an empty
// BSTR both come back as an empty string.
std::u16string Take(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

class PrintSchemaTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string error;
    core_ = Stand::PrintCore::FromText(Stand::CoreKind::HostBased, kGpd, &error);
    ASSERT_TRUE(core_) << error;
  }
  // The document goes before the core, and the base class is torn down last, mirroring SetUp.
  void TearDown() override {
    if (doc_) doc_->Release();
    core_.reset();
    MachineTest::TearDown();
  }
  // A schema document over the text.
  std::unique_ptr<CPrintSchemaDoc> Open(const std::string& text) {
    // Opening a second document in one test drops the fixture's reference to the first. doc_
    // always names the latest one, which is what the tests serialize.
    if (doc_) doc_->Release();
    doc_ = Stand::ParseXmlDocument(text);
    EXPECT_NE(doc_, nullptr);
    auto d = std::make_unique<CPrintSchemaDoc>();
    // EXPECT is used here because a gtest ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(d->Init(doc_, core_->Helper()), S_OK);
    return d;
  }
  std::unique_ptr<Stand::PrintCore> core_;
  IXMLDOMDocument2* doc_ = nullptr;
};

TEST_F(PrintSchemaTest, QualifiedNamesFollowTheDocumentsDeclarations) {
  struct Case {
    const char* declarations;
    const char16_t* expected;  // null: a failure
  };
  // One case for each outcome: a declared prefix, the default namespace, which gives the bare
  // name, and a root that declares only an unrelated URI, so no name can be formed.
  const Case cases[] = {
      {kPskPrefix, u"psk:JobNUpAllDocumentsContiguously"},
      {kPskDefault, u"JobNUpAllDocumentsContiguously"},
      {"xmlns:other=\"urn:other\"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declarations);
    auto d = Open(Ticket(c.declarations, ""));
    BSTR q = nullptr;
    const HRESULT hr = d->MakeQName(kPskNamespace, u"JobNUpAllDocumentsContiguously", &q);
    if (c.expected) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(Take(q), c.expected);
    } else {
      EXPECT_TRUE(FAILED(hr));
      // A failure must leave the output null, so the caller has nothing to free.
      EXPECT_EQ(q, nullptr);
    }
  }
  auto d = Open(Ticket(kPskPrefix, ""));
  BSTR q = nullptr;
  // Without a URI no declaration is looked up, and the local name comes back alone.
  ASSERT_EQ(d->MakeQName(nullptr, u"Bare", &q), S_OK);
  EXPECT_EQ(Take(q), u"Bare");
  EXPECT_EQ(d->MakeQName(kPskNamespace, nullptr, &q), E_INVALIDARG);
  EXPECT_EQ(d->MakeQName(kPskNamespace, u"x", nullptr), E_INVALIDARG);
  // At 10001 characters the name is refused as a bad argument, not cut short.
  std::u16string huge(10001, u'a');
  EXPECT_EQ(d->MakeQName(kPskNamespace, huge.c_str(), &q), E_INVALIDARG);
  // The parts of a qualified name.
  ASSERT_EQ(d->LocalPart(u"psk:One", &q), S_OK);
  EXPECT_EQ(Take(q), u"One");
  // A name without a colon is still a success, with an empty prefix.
  ASSERT_EQ(d->PrefixPart(u"One", &q), S_OK);
  EXPECT_EQ(Take(q), u"");
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->GetRoot(&root), S_OK);
  // The prefix is resolved against the declarations in scope at the context node, here the psk
  // declaration on the root.
  ASSERT_EQ(d->NamespaceOfQName(root, u"psk:One", &q), S_OK);
  EXPECT_EQ(Take(q), kPskNamespace);
  root->Release();
}

TEST_F(PrintSchemaTest, AMissingFeatureLeavesTheDocumentAsItWas) {
  const std::string text = Ticket(kPskPrefix, "<psf:Feature name=\"psk:JobCopiesAllDocuments\"/>");
  IXMLDOMDocument2* parsed = Stand::ParseXmlDocument(text);
  CPSTicketRoot root(parsed, core_->Helper());
  parsed->Release();  // the root holds its own reference
  ASSERT_TRUE(root.IsValid());
  // The pointer starts as a non-null marker, so the null check below proves that a miss clears it.
  // S_FALSE passes SUCCEEDED, so callers must also test the pointer.
  IXMLDOMElement* found = reinterpret_cast<IXMLDOMElement*>(1);
  EXPECT_EQ(root.GetDocument()->FindFeature(nullptr, kPskNamespace, u"JobNUpAllDocumentsContiguously", &found),
            S_FALSE);
  EXPECT_EQ(found, nullptr);
  // The test has given up its own document reference, so it gets back to the document through the
  // root node in order to serialize it.
  IXMLDOMDocument* owner = nullptr;
  root.GetNode()->get_ownerDocument(&owner);
  IXMLDOMDocument2* doc = nullptr;
  owner->QueryInterface(IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc));
  const std::string before = Stand::SerializeXmlDocument(doc);
  // A missing feature gives false and the serialized text stays identical, while removing the one
  // that exists gives true.
  EXPECT_FALSE(root.RemoveFeature(kPskNamespace, u"JobNUpAllDocumentsContiguously"));
  EXPECT_EQ(Stand::SerializeXmlDocument(doc), before);
  EXPECT_TRUE(root.RemoveFeature(kPskNamespace, u"JobCopiesAllDocuments"));
  EXPECT_EQ(Stand::SerializeXmlDocument(doc).find("JobCopiesAllDocuments"), std::string::npos);
  doc->Release();
  owner->Release();
}

TEST_F(PrintSchemaTest, AShortBufferReportsTheSizeNeeded) {
  auto d = Open(Ticket(kPskPrefix, ""));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->GetRoot(&root), S_OK);
  // The wrapper takes its own reference to the element, so the test can release its reference
  // straight away.
  CPSElement element(d.get(), root);
  root->Release();
  WCHAR buffer[32];
  // Five characters cannot hold the name, so the call fails and overwrites size with the need: 4
  // for "psk:", 13 for "PageMediaSize" and 1 for the terminator, 18 in all.
  DWORD size = 5;
  EXPECT_FALSE(element.GetQualifiedName(kPskNamespace, u"PageMediaSize", buffer, &size));
  EXPECT_EQ(size, 18u);  // "psk:PageMediaSize" and its terminator
  // size still holds the 18 just reported, so this also proves that the reported size is exactly
  // enough.
  EXPECT_TRUE(element.GetQualifiedName(kPskNamespace, u"PageMediaSize", buffer, &size));
  EXPECT_EQ(std::u16string(buffer), u"psk:PageMediaSize");
}

TEST_F(PrintSchemaTest, AnOptionNamedByItsScoredProperty) {
  auto d = Open(Ticket(kPskPrefix,
                       "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option>"
                       "<psf:ScoredProperty name=\"psk:OptionName\"><psf:Value>ISOA4</psf:Value></psf:ScoredProperty>"
                       "</psf:Option></psf:Feature>"));
  IXMLDOMElement* e = nullptr;
  // A null parent still finds a feature directly under the root.
  ASSERT_EQ(d->FindFeature(nullptr, kPskNamespace, u"PageMediaSize", &e), S_OK);
  CPSFeature feature(d.get(), e);
  e->Release();
  std::unique_ptr<CPSOption> option(feature.GetSelectedOption());
  ASSERT_TRUE(option);
  WCHAR name[32];
  DWORD size = 32;
  // The option has no "name" attribute, so the text comes from the OptionName scored property and
  // carries no prefix.
  ASSERT_TRUE(option->GetName(name, &size));
  EXPECT_EQ(std::u16string(name), u"ISOA4");
  // Naming an unnamed option adds the attribute and takes the OptionName property out. The
  // expected element is therefore empty, and the option never has two names.
  ASSERT_TRUE(option->SetName(kPskNamespace, u"ISOA4"));
  const std::string text = Stand::SerializeXmlDocument(doc_);
  EXPECT_NE(text.find("<psf:Option name=\"psk:ISOA4\"/>"), std::string::npos) << text;
  // size is both input and output, so it is set again before each reuse.
  size = 32;
  ASSERT_TRUE(option->GetName(name, &size));
  EXPECT_EQ(std::u16string(name), u"psk:ISOA4");
  BSTR uri = nullptr, local = nullptr;
  // The prefix stored in the attribute is turned back into its namespace URI. The caller frees
  // both strings.
  ASSERT_TRUE(option->GetNameParts(&uri, &local));
  EXPECT_EQ(Take(uri), kPskNamespace);
  EXPECT_EQ(Take(local), u"ISOA4");
  // With "name" present a new name rewrites it.
  ASSERT_TRUE(option->SetName(kPskNamespace, u"ISOA3"));
  EXPECT_NE(Stand::SerializeXmlDocument(doc_).find("<psf:Option name=\"psk:ISOA3\"/>"), std::string::npos);
}

TEST_F(PrintSchemaTest, BuildingAFeatureWithTypedValues) {
  // Typed values need both extra prefixes: xsi for the "type" attribute and xsd for the type name
  // inside it.
  auto d = Open(Ticket(std::string(kPskPrefix) + " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"" +
                           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
                       ""));
  IXMLDOMElement* root = nullptr;
  ASSERT_EQ(d->GetRoot(&root), S_OK);
  CPSFeatureParent top(d.get(), root);
  root->Release();
  // Each wrapper is a new object owned by the test. They all keep a plain pointer to the schema
  // document d, which is declared first and so is destroyed after them.
  std::unique_ptr<CPSFeature> feature(top.AddFeature(kPskNamespace, u"JobCopiesAllDocuments"));
  ASSERT_TRUE(feature);
  std::unique_ptr<CPSOption> option(feature->AddOption(kPskNamespace, u"One", nullptr, nullptr));
  ASSERT_TRUE(option);
  std::unique_ptr<CPSProperty> scored(option->AddScoredProperty(kPskNamespace, u"Copies"));
  ASSERT_TRUE(scored);
  std::unique_ptr<CPSValue> value(scored->AddIntegerValue(-5));
  ASSERT_TRUE(value);
  WCHAR text[16];
  DWORD size = 16;
  ASSERT_TRUE(value->GetText(text, &size));
  EXPECT_EQ(std::u16string(text), u"-5");
  std::unique_ptr<CPSProperty> property(feature->AddProperty(kPskNamespace, u"DisplayName"));
  ASSERT_TRUE(property);
  // The text is passed unescaped. The serializer writes the ampersand as an entity, as checked
  // below.
  std::unique_ptr<CPSValue> label(property->AddStringValue(u"A & B"));
  ASSERT_TRUE(label);
  // A value without a type has no "type".
  IXMLDOMElement* bare = nullptr;
  ASSERT_EQ(d->CreateValue(property->GetNode(), nullptr, nullptr, u"plain", &bare), S_OK);
  bare->Release();

  const std::string xml = Stand::SerializeXmlDocument(doc_);
  // One unbroken string is matched, so an extra attribute, a stray node or a different nesting
  // would fail as well.
  EXPECT_NE(xml.find("<psf:Feature name=\"psk:JobCopiesAllDocuments\"><psf:Option name=\"psk:One\">"
                     "<psf:ScoredProperty name=\"psk:Copies\"><psf:Value xsi:type=\"xsd:integer\">-5</psf:Value>"
                     "</psf:ScoredProperty></psf:Option>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("xsi:type=\"xsd:string\">A &amp; B</psf:Value>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<psf:Value>plain</psf:Value>"), std::string::npos) << xml;

  // The same elements are looked up again by name, then removed from the inside out.
  std::unique_ptr<CPSFeature> again(top.GetFeature(kPskNamespace, u"JobCopiesAllDocuments"));
  ASSERT_TRUE(again);
  std::unique_ptr<CPSOption> one(again->GetOption(kPskNamespace, u"One"));
  ASSERT_TRUE(one);
  std::unique_ptr<CPSProperty> copies(one->GetScoredProperty(kPskNamespace, u"Copies"));
  ASSERT_TRUE(copies);
  std::unique_ptr<CPSValue> first(copies->GetValue());
  ASSERT_TRUE(first);
  EXPECT_TRUE(copies->RemoveValue());
  // The only value is already gone, so a second removal reports false. RemoveSelectedOption does
  // the same once the only option has been removed.
  EXPECT_FALSE(copies->RemoveValue());
  EXPECT_TRUE(one->RemoveScoredProperty(kPskNamespace, u"Copies"));
  EXPECT_TRUE(again->RemoveOption(kPskNamespace, u"One"));
  EXPECT_FALSE(again->RemoveSelectedOption());
  EXPECT_TRUE(top.RemoveFeature(kPskNamespace, u"JobCopiesAllDocuments"));
  // The search text is also part of "JobCopiesAllDocuments", so one check covers both the feature
  // and its scored property.
  EXPECT_EQ(Stand::SerializeXmlDocument(doc_).find("Copies"), std::string::npos);
}

TEST_F(PrintSchemaTest, AValueWhoseTypeCannotBeNamedIsNotLeftBehind) {
  // No prefix for the XML Schema instance namespace.
  auto d = Open(Ticket(kPskPrefix, "<psf:Property name=\"psk:Copies\"/>"));
  IXMLDOMElement* e = nullptr;
  ASSERT_EQ(d->FindProperty(nullptr, kPskNamespace, u"Copies", &e), S_OK);
  CPSProperty property(d.get(), e);
  e->Release();
  const std::string before = Stand::SerializeXmlDocument(doc_);
  // The "type" attribute cannot be named here, so no wrapper is returned. The unchanged text
  // proves that no untyped Value element stays in the property.
  EXPECT_EQ(property.AddIntegerValue(7), nullptr);
  EXPECT_EQ(Stand::SerializeXmlDocument(doc_), before);
}

TEST_F(PrintSchemaTest, WithoutTheNamespaceManagerNothingIsHeld) {
  // Makes the helper fail to create the XML object, so Init has a document but no namespace
  // manager.
  Stand::SetHelperFault(Stand::HelperCall::CreateInstanceOfMSXMLObject, true);
  doc_ = Stand::ParseXmlDocument(Ticket(kPskPrefix, ""));
  CPrintSchemaDoc d;
  EXPECT_EQ(d.Init(doc_, core_->Helper()), E_FAIL);
  // A non-null marker again: GetRoot must fail and clear it, which shows that Init kept no root.
  IXMLDOMElement* root = reinterpret_cast<IXMLDOMElement*>(1);
  EXPECT_EQ(d.GetRoot(&root), E_FAIL);
  EXPECT_EQ(root, nullptr);
  CPSTicketRoot ticket(doc_, core_->Helper());
  EXPECT_FALSE(ticket.IsValid());
  // A root wrapper without an element answers false, so callers may use it without a crash even
  // when IsValid is false.
  EXPECT_FALSE(ticket.RemoveFeature(kPskNamespace, u"JobNUpAllDocumentsContiguously"));
}

}  // namespace
}  // namespace Qvpf
