// A small object layer over the XML object model for print tickets and
// capabilities documents: elements and attributes by namespace and local
// name, the print-schema element kinds, and wrappers that let a caller walk
// and edit a ticket. Wrappers an operation returns are new objects the
// caller deletes; null means not found or not made.
#pragma once

#include <string>

#include "win/msxml.h"
#include "windows.h"

struct IPrintCoreHelper;

namespace Qvpf {

extern const WCHAR* const kPsfNamespace;  // the print-schema framework
extern const WCHAR* const kPskNamespace;  // the print-schema keywords
extern const WCHAR* const kXsdNamespace;
extern const WCHAR* const kXsiNamespace;

class CPrintSchemaDom {
 public:
  CPrintSchemaDom() = default;
  CPrintSchemaDom(const CPrintSchemaDom&) = delete;
  CPrintSchemaDom& operator=(const CPrintSchemaDom&) = delete;
  virtual ~CPrintSchemaDom();

  // Takes a reference to the document; the namespace manager comes from the
  // core helper. On failure nothing is held.
  virtual HRESULT Init(IXMLDOMDocument2* document, IUnknown* coreHelper);
  // "prefix:local" by the prefix declared for the URI at the root; the bare
  // name for the default namespace or no URI; a failure when undeclared.
  virtual HRESULT MakeQName(const WCHAR* uri, const WCHAR* local, BSTR* out);
  virtual HRESULT CountElements(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local, LONG* count);
  virtual HRESULT CreateElement(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local, IXMLDOMElement** out);
  // The value is the qualified name of (valueUri, valueName); an attribute
  // without a namespace has the bare local name.
  virtual HRESULT CreateAttribute(IXMLDOMElement* element, const WCHAR* attrUri, const WCHAR* attrLocal,
                                  const WCHAR* valueUri, const WCHAR* valueName, IXMLDOMAttribute** out);
  virtual HRESULT GetRoot(IXMLDOMElement** out);
  virtual HRESULT GetChildElement(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local, LONG index,
                                  IXMLDOMElement** out);
  virtual HRESULT GetAttributeNode(IXMLDOMElement* element, const WCHAR* name, IXMLDOMAttribute** out);
  virtual HRESULT SelectElements(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local, IXMLDOMNodeList** out);
  // S_FALSE when no element of the list has that attribute text.
  virtual HRESULT FindByAttribute(IXMLDOMNodeList* list, const WCHAR* name, const WCHAR* text, IXMLDOMElement** out);
  virtual HRESULT RemoveChild(IXMLDOMNode* parent, IXMLDOMNode* child);
  virtual HRESULT NamespaceOfQName(IXMLDOMNode* context, const WCHAR* qname, BSTR* uri);
  virtual HRESULT LocalPart(const WCHAR* qname, BSTR* out);
  virtual HRESULT PrefixPart(const WCHAR* qname, BSTR* out);

 protected:
  IXMLDOMDocument2* document_ = nullptr;
  IXMLDOMElement* root_ = nullptr;
  IMXNamespaceManager* nsManager_ = nullptr;
};

class CPrintSchemaDoc : public CPrintSchemaDom {
 public:
  virtual HRESULT CreateFeature(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, IXMLDOMElement** out);
  virtual HRESULT CreateOption(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, const WCHAR* constrainedUri,
                               const WCHAR* constrained, IXMLDOMElement** out);
  virtual HRESULT CreateProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, IXMLDOMElement** out);
  virtual HRESULT CreateScoredProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                       IXMLDOMElement** out);
  virtual HRESULT CreateIntegerValue(IXMLDOMNode* parent, const WCHAR* typeUri, const WCHAR* typeName, LONG value,
                                     IXMLDOMElement** out);
  virtual HRESULT CreateValue(IXMLDOMNode* parent, const WCHAR* typeUri, const WCHAR* typeName, const WCHAR* text,
                              IXMLDOMElement** out);
  virtual HRESULT FindFeature(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, IXMLDOMElement** out);
  virtual HRESULT FindOption(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, IXMLDOMElement** out);
  virtual HRESULT GetFirstOption(IXMLDOMNode* parent, IXMLDOMElement** out);
  virtual HRESULT FindProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name, IXMLDOMElement** out);
  virtual HRESULT FindScoredProperty(IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* name,
                                     IXMLDOMElement** out);
  virtual HRESULT GetFirstValue(IXMLDOMNode* parent, IXMLDOMElement** out);

 protected:
  HRESULT CreateNamed(IXMLDOMNode* parent, const WCHAR* kind, const WCHAR* uri, const WCHAR* name,
                      IXMLDOMElement** out);
  HRESULT FindNamed(IXMLDOMNode* parent, const WCHAR* kind, const WCHAR* uri, const WCHAR* name,
                    IXMLDOMElement** out);
};

class CPSFeature;
class CPSOption;
class CPSProperty;
class CPSValue;

class CPSElement {
 public:
  CPSElement(CPrintSchemaDoc* document, IXMLDOMElement* element);  // takes a reference
  CPSElement(const CPSElement&) = delete;
  CPSElement& operator=(const CPSElement&) = delete;
  virtual ~CPSElement();
  // MakeQName of the pair into `buffer`; false with the needed size
  // (terminator included) when it does not fit.
  virtual bool GetQualifiedName(const WCHAR* uri, const WCHAR* local, WCHAR* buffer, DWORD* size);
  virtual IXMLDOMElement* GetNode() { return element_; }
  virtual CPrintSchemaDoc* GetDocument() { return document_; }

 protected:
  CPrintSchemaDoc* document_;
  IXMLDOMElement* element_;
};

// Shared by the root and features: sub-features.
class CPSFeatureParent : public CPSElement {
 public:
  using CPSElement::CPSElement;
  virtual CPSFeature* AddFeature(const WCHAR* uri, const WCHAR* name);
  virtual CPSFeature* GetFeature(const WCHAR* uri, const WCHAR* name);
  virtual bool RemoveFeature(const WCHAR* uri, const WCHAR* name);
  virtual bool AppendElement(CPSElement* element);
};

class CPSRoot : public CPSFeatureParent {
 public:
  // Makes and owns the document object; holds none when it cannot be made.
  CPSRoot(IXMLDOMDocument2* document, IUnknown* coreHelper);
  ~CPSRoot() override;
  bool IsValid() const { return element_ != nullptr; }

 private:
  static CPrintSchemaDoc* MakeDocument(IXMLDOMDocument2* document, IUnknown* coreHelper, IXMLDOMElement** root);
  CPSRoot(CPrintSchemaDoc* owned, IXMLDOMElement* root);
};

class CPSTicketRoot : public CPSRoot {
 public:
  using CPSRoot::CPSRoot;
};

class CPSFeature : public CPSFeatureParent {
 public:
  using CPSFeatureParent::CPSFeatureParent;
  virtual bool SetName(const WCHAR* uri, const WCHAR* name);
  virtual CPSProperty* AddProperty(const WCHAR* uri, const WCHAR* name);
  virtual CPSOption* AddOption(const WCHAR* uri, const WCHAR* name, const WCHAR* constrainedUri,
                               const WCHAR* constrained);
  virtual CPSOption* GetOption(const WCHAR* uri, const WCHAR* name);
  virtual CPSOption* GetSelectedOption();
  virtual bool RemoveOption(const WCHAR* uri, const WCHAR* name);
  virtual bool RemoveSelectedOption();
};

class CPSOption : public CPSElement {
 public:
  using CPSElement::CPSElement;
  virtual CPSProperty* AddScoredProperty(const WCHAR* uri, const WCHAR* name);
  virtual CPSProperty* GetScoredProperty(const WCHAR* uri, const WCHAR* name);
  virtual bool RemoveScoredProperty(const WCHAR* uri, const WCHAR* name);
  // The "name" attribute, else the text of the "OptionName" scored
  // property's value; false with the needed size when it does not fit.
  virtual bool GetName(WCHAR* buffer, DWORD* size);
  virtual bool GetNameParts(BSTR* uri, BSTR* local);
  virtual bool SetName(const WCHAR* uri, const WCHAR* name);
};

class CPSProperty : public CPSElement {
 public:
  using CPSElement::CPSElement;
  virtual CPSValue* AddStringValue(const WCHAR* text);
  virtual CPSValue* AddQNameValue(const WCHAR* uri, const WCHAR* name);
  virtual CPSValue* AddIntegerValue(LONG value);
  virtual CPSValue* GetValue();
  virtual bool RemoveValue();
};

class CPSValue : public CPSElement {
 public:
  using CPSElement::CPSElement;
  virtual bool GetText(WCHAR* buffer, DWORD* size);
};

}  // namespace Qvpf
