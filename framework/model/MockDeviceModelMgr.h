// Test double of the device-model manager.
#pragma once

#include <gmock/gmock.h>

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

// Replaces the device-model manager in tests, recording calls and answering from the actions a
// test configures. Overloads keep the interface's shared names, and each has a mocker of its own:
// the std::string form does not convert and call the PCSTR form, so both need configuring if the
// code under test uses both. Nothing is stored between calls, so setters, snapshots and loads
// leave the getters' answers unchanged. Unconfigured calls return zero values, which makes every
// HRESULT method report S_OK without filling its outputs.
class MockDeviceModelMgr : public IDeviceModelMgr {
 public:
  // Defined out of line, so the vtable and every mocked method are compiled
  // once (testdoubles/) instead of in each test that includes this header.
  MockDeviceModelMgr();
  ~MockDeviceModelMgr() override;

  MOCK_METHOD(void, SetPostScriptCore, (IPrintCoreHelperPS * helper), (override));
  MOCK_METHOD(void, SetHostBasedCore, (IPrintCoreHelperUni * helper), (override));
  MOCK_METHOD(void, SetDeviceDescription, (CDeviceDescription_PlugIn * description), (override));
  MOCK_METHOD(void, SetPublicDevmode, (DEVMODEW * devmode), (override));
  MOCK_METHOD(void, SetPrivateDevmode, (void* privateDevmode), (override));
  // The interface lets the bindings above take effect at the next Init or Rebind, but the double
  // accepts any order. A test that depends on setters coming first has to state it with InSequence
  // or After.
  MOCK_METHOD(HRESULT, Init, (BYTE flag), (override));

  // The three arguments set this overload apart. The four two-argument forms below are ambiguous
  // with plain wildcards, so their matchers must name a type, for example An with LONG& for the
  // integer form.
  MOCK_METHOD(HRESULT, GetValue, (const std::string& feature, void* buffer, DWORD* size), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string& feature, std::u16string& value), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string& feature, LONG& value), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string& feature, std::string& value), (override));
  // In a real call a string literal prefers this PCSTR form, since the std::string one needs a
  // conversion, although the second argument must also fit. An expectation should wrap StrEq in a
  // Matcher of PCSTR, because a bare literal compares addresses.
  MOCK_METHOD(HRESULT, GetValue, (PCSTR feature, PCSTR* option), (override));
  MOCK_METHOD(HRESULT, GetValueFromDevmode, (const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option),
              (override));

  MOCK_METHOD(HRESULT, SetOptionsInDevmode,
              (DEVMODEW * devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
               DWORD pairCount, DWORD* pairsWritten, DWORD* result),
              (override));
  // Shares its argument count with the PCSTR form that ends in DWORD*, so three wildcards are
  // ambiguous; typing the last argument as DWORD or DWORD* decides.
  MOCK_METHOD(HRESULT, SetValue, (const std::string& feature, const void* data, DWORD size), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string& feature, const std::u16string& value), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string& feature, LONG value), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string& feature, const std::string& option), (override));
  MOCK_METHOD(HRESULT, SetValue, (const PRINT_FEATURE_OPTION& pair, DWORD* result), (override));
  MOCK_METHOD(HRESULT, SetValue, (PCSTR feature, PCSTR option, DWORD* result), (override));
  MOCK_METHOD(HRESULT, SetValueInDevmode, (DEVMODEW * devmode, DWORD size, PCSTR feature, PCSTR option),
              (override));

  // Vector and list forms differ only in the container type, so the matcher must name it. The
  // interface says they append, so an action imitating the manager adds to the container instead
  // of replacing it as SetArgReferee does.
  MOCK_METHOD(HRESULT, GetFeatureList, (std::vector<std::string> & names), (override));
  MOCK_METHOD(HRESULT, GetFeatureList, (std::list<std::string> & names), (override));
  MOCK_METHOD(HRESULT, GetFeatureList, (PCSTR * *names, DWORD* count), (override));
  MOCK_METHOD(HRESULT, GetOptionList,
              (const std::string& feature, std::vector<std::string>& options, DWORD flags), (override));
  MOCK_METHOD(HRESULT, GetOptionList, (const std::string& feature, std::list<std::string>& options, DWORD flags),
              (override));
  MOCK_METHOD(HRESULT, GetOptionList, (PCSTR feature, PCSTR** options, DWORD* count, DWORD flags), (override));

  MOCK_METHOD(HRESULT, GetGlobalAttribute, (const std::string& keyword, std::string& value), (override));
  // The three outputs have to agree with the type codes of the interface: for the narrow text "A4"
  // that is type 5, a pointer to three bytes and size 3, because the NUL counts. The pointed-to
  // bytes must outlive their use.
  MOCK_METHOD(HRESULT, GetGlobalAttribute, (PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size), (override));
  // The interface header only forward-declares CDDAttribute, so a test whose action assigns to the
  // reference must include the class definition.
  MOCK_METHOD(HRESULT, GetGlobalAttributeObject, (PCSTR keyword, CDDAttribute& attribute), (override));
  MOCK_METHOD(HRESULT, GetFeatureAttribute,
              (const std::string& feature, const std::string& keyword, std::vector<std::string>& values),
              (override));
  MOCK_METHOD(HRESULT, GetFeatureAttribute, (PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size),
              (override));
  MOCK_METHOD(HRESULT, GetOptionAttribute,
              (const std::string& feature, const std::string& option, const std::string& keyword,
               std::vector<std::string>& values),
              (override));
  MOCK_METHOD(HRESULT, GetOptionAttribute,
              (PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size), (override));

  // With a single argument, neither a wildcard nor a literal can choose between the two overloads
  // in an expectation; give the matcher the type const std::string& or PCSTR.
  MOCK_METHOD(LONG, GetFeatureType, (const std::string& feature), (override));
  MOCK_METHOD(LONG, GetFeatureType, (PCSTR feature), (override));
  MOCK_METHOD(BYTE, GetInputType, (const std::string& feature), (override));
  MOCK_METHOD(BYTE, GetInputType, (PCSTR feature), (override));
  MOCK_METHOD(LONG, GetOptionIndex, (const std::string& feature, const std::string& option), (override));
  MOCK_METHOD(LONG, GetOptionIndex, (PCSTR feature, PCSTR option), (override));
  MOCK_METHOD(bool, GetFeatureDisplayName, (const std::string& feature, std::u16string& name), (override));
  MOCK_METHOD(HRESULT, GetFeatureDisplayName, (PCSTR feature, PCWSTR* name), (override));
  MOCK_METHOD(bool, GetOptionDisplayName,
              (const std::string& feature, const std::string& option, std::u16string& name), (override));
  MOCK_METHOD(HRESULT, GetOptionDisplayName, (PCSTR feature, PCSTR option, PCWSTR* name), (override));

  MOCK_METHOD(SettingsSnapshot, SaveSnapshot, (), (override));
  MOCK_METHOD(void, RestoreSnapshot, (const SettingsSnapshot& snapshot), (override));
  MOCK_METHOD(bool, SaveSettings, (HANDLE printer, LONG kind), (override));
  // Returns nothing and has no effect on IsSettingsLoaded or GetLastLoadKind, which keep answering
  // false and 0 until a test configures them.
  MOCK_METHOD(void, LoadSettings, (HANDLE printer, LONG kind, bool mark), (override));

  MOCK_METHOD(void, SetPrinter, (HANDLE printer), (override));
  MOCK_METHOD(HANDLE, GetPrinter, (), (override));
  MOCK_METHOD(CDeviceDescription_PlugIn*, GetDeviceDescription, (), (override));
  MOCK_METHOD(bool, IsSettingsLoaded, (), (override));

  MOCK_METHOD(HRESULT, GetFontSubstitution, (PCWSTR trueTypeFont, PCWSTR* deviceFont), (override));
  MOCK_METHOD(HRESULT, SetFontSubstitution, (PCWSTR trueTypeFont, PCWSTR deviceFont), (override));
  MOCK_METHOD(DEVMODEW*, GetPublicDevmode, (), (override));
  MOCK_METHOD(HRESULT, GetDeviceFontList, (std::vector<std::string> & fonts), (override));
  MOCK_METHOD(HRESULT, GetSubstituteFontNames,
              (const std::string& deviceFont, std::vector<std::u16string>& names), (override));
  MOCK_METHOD(HRESULT, GetDeviceFontAttribute,
              (const std::string& deviceFont, const std::string& keyword, std::vector<std::string>& values),
              (override));
  MOCK_METHOD(HRESULT, GetDeviceFontAttribute,
              (PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size), (override));

  MOCK_METHOD(LONG, GetLastLoadKind, (), (override));
  MOCK_METHOD(BYTE, GetInitFlag, (), (override));
  MOCK_METHOD(bool, IsDevmodeEmulationOn, (), (override));
  MOCK_METHOD(CSglInfo*, GetDocumentMarkingInfo, (), (override));
  MOCK_METHOD(bool, IsCustomizedDriver, (), (override));
  MOCK_METHOD(HRESULT, Rebind, (BYTE flag), (override));

  // A plain manager answers E_FAIL for numbered items, but the unconfigured double answers S_OK.
  // To imitate a plain manager, return E_FAIL from the item calls explicitly.
  MOCK_METHOD(HRESULT, SetItemInteger, (DEVMODEW * devmode, DWORD size, WORD item, LONG value), (override));
  MOCK_METHOD(HRESULT, GetItemInteger, (const DEVMODEW* devmode, DWORD size, WORD item, LONG* value), (override));
  MOCK_METHOD(HRESULT, SetItemText, (DEVMODEW * devmode, DWORD size, WORD item, PCSTR text, DWORD length),
              (override));
  MOCK_METHOD(HRESULT, GetItemTextPointer, (const DEVMODEW* devmode, DWORD size, WORD item, PCWSTR* text),
              (override));
  MOCK_METHOD(HRESULT, GetItemText,
              (const DEVMODEW* devmode, DWORD size, WORD item, char* buffer, DWORD* length), (override));
  // The font arrives as a copy and LOGFONTW has no operator==, so match single members with Field
  // or Truly.
  MOCK_METHOD(HRESULT, SetItemFontW, (WORD item, LOGFONTW font), (override));
  MOCK_METHOD(HRESULT, SetItemFontA, (WORD item, LOGFONTA font), (override));
  MOCK_METHOD(HRESULT, GetItemFontW, (WORD item, LOGFONTW* font), (override));
  MOCK_METHOD(HRESULT, GetItemFontA, (WORD item, LOGFONTA* font), (override));
  MOCK_METHOD(void, EnumItemNumbers, (std::vector<WORD> & items), (override));
  // The result is the size in bytes and the kind goes through the pointer: an integer item would
  // return 4 and set kind 0. The caller may pass null for kind, so an action must check before
  // writing.
  MOCK_METHOD(DWORD, GetItemKind, (WORD item, DWORD* kind), (override));
  MOCK_METHOD(bool, GetItemValueList, (WORD item, std::vector<LONG>& values), (override));

  MOCK_METHOD(bool, PrepareForPrinting, (), (override));
  MOCK_METHOD(bool, RefreshConstraints, (), (override));
  MOCK_METHOD(bool, IsFeatureEnabled, (PCSTR feature), (override));
  MOCK_METHOD(void, SetMergedPaperSize, (LONG paperSize, DWORD flag), (override));
  // Reads back as SHORT what SetMergedPaperSize takes as LONG. A fake joining the two has to
  // narrow: 256 survives, while 40000 becomes -25536.
  MOCK_METHOD(void, GetMergedPaperSize, (SHORT & paperSize, DWORD& flag), (override));
  MOCK_METHOD(LONG, IsPrintStartBlocked, (), (override));
  MOCK_METHOD(bool, EvaluatePrintStart, (CFinalSolutionsInfo & solutions), (override));
  MOCK_METHOD(bool, ApplySolutions, (const CFinalSolutionsInfo& solutions), (override));
  MOCK_METHOD(void, SetLastLoadKind, (LONG kind), (override));
  // The text is both input and output. Matchers see it before the action runs, so a test can match
  // the leading "@" with StartsWith and then replace the text with SetArgReferee.
  MOCK_METHOD(bool, ResolveMacroText, (std::string & text), (override));

  MOCK_METHOD(void, CreatePublicFeatures, (), (override));
  MOCK_METHOD(void, ApplySpecialDefaults, (LONG kind), (override));
  MOCK_METHOD(void, ApplyDefaults, (LONG kind), (override));
  MOCK_METHOD(void, ApplyAllDefaults, (), (override));
  MOCK_METHOD(bool, NeedsDefault, (const std::string& feature), (override));
  MOCK_METHOD(bool, IsDefaultCheckedFeature, (const std::string& feature), (override));
  MOCK_METHOD(void, ApplyDefault, (const std::string& feature), (override));
  // The output comes first here, so SetArgReferee takes index 0. The default false leaves kind as
  // the caller set it, not at 9, the value for none.
  MOCK_METHOD(bool, GetStorageKind, (LONG & kind, const std::string& feature), (override));
};

}  // namespace Qvpf

// Made once, beside the constructor, for the same reason.
extern template class ::testing::NiceMock<Qvpf::MockDeviceModelMgr>;
// The declaration suppresses implicit instantiation of the wrapper's ordinary members, so a test
// using it must link the one explicit instantiation.
extern template class ::testing::StrictMock<Qvpf::MockDeviceModelMgr>;

// gmock's machinery for each mocked function type is made once as well: a
// manager derived from the double then compiles only thin forwarding calls.
#define QV_MOCKED_SIGNATURE(...) extern template class ::testing::internal::FunctionMocker<__VA_ARGS__>;
#include "model/MockDeviceModelMgr.inc"
#undef QV_MOCKED_SIGNATURE
