// Test double of the data-manager facade.
#pragma once

#include <gmock/gmock.h>

#include "model/IDataMgr.h"
#include "constraints/MockCstHandler.h"

namespace Qvpf {

// Stands in for IDataMgr in tests: each call goes to a gmock mocker, which checks it against the
// test's expectations and runs the configured action. The methods are not linked, so a value given
// to a setter does not come back from a getter. An unconfigured method answers gmock's default and
// leaves outputs untouched: 0 (S_OK) for HRESULT, false for bool, null for pointers. No method
// name repeats, so wildcard matchers pick a method without type hints. The templates are declared
// extern at the end, so a test must link the library that instantiates them.
class MockDataMgr : public IDataMgr {
 public:
  // Out of line for the same reason as MockDeviceModelMgr's.
  MockDataMgr();
  // Unmet expectations are reported when the mockers die with this object, so a double that is
  // leaked or outlives its test reports late. The destructor is virtual, so deleting through an
  // IDataMgr pointer runs the check too.
  ~MockDataMgr() override;

  // The pointer is not kept: GetDeviceModelMgr still answers null after this call unless the test
  // gives it a Return action.
  MOCK_METHOD(void, SetDeviceModelMgr, (IDeviceModelMgr * manager), (override));
  MOCK_METHOD(void, SetLayoutHandler, (CLayoutHandler * layout), (override));
  MOCK_METHOD(void, SetCstHandler, (ICstHandler * handler), (override));
  MOCK_METHOD(void, SetResourceHandler, (IResourceHandler * resources), (override));
  MOCK_METHOD(void, SetCoreHelperPS, (IPrintCoreHelperPS * helper), (override));
  MOCK_METHOD(void, SetCoreUI, (IPrintCoreUI2 * coreUI, POEMUIOBJ coreObject), (override));
  MOCK_METHOD(void, SetCoreHelperUni, (IPrintCoreHelperUni * helper), (override));
  MOCK_METHOD(void, SetDescription, (CDeviceDescription_PlugIn * description), (override));
  MOCK_METHOD(void, SetPublicDevmode, (DEVMODEW * devmode), (override));
  MOCK_METHOD(void, SetPrivateDevmode, (void* privateDevmode), (override));
  // The buffer is untyped, so SetArgPointee cannot fill it; an action has to copy the bytes and
  // set the size itself. Left unconfigured, the call reports S_OK with nothing written.
  MOCK_METHOD(HRESULT, GetStoredSetting, (const std::string& feature, void* buffer, DWORD* size), (override));
  MOCK_METHOD(HRESULT, GetSettingW, (const std::string& feature, std::u16string& value), (override));
  MOCK_METHOD(HRESULT, GetSettingInt, (const std::string& feature, LONG& value), (override));
  MOCK_METHOD(HRESULT, GetValue, (const std::string& feature, std::string& value), (override));
  // A bare literal for a PCSTR argument compares addresses; StrEq compares the text. The option is
  // handed out as a pointer, so the text a test supplies must live as long as the caller uses it.
  MOCK_METHOD(HRESULT, GetOption, (const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option), (override));
  // Positions count from 0, so pairsWritten is argument 5 and result is argument 6 for
  // SetArgPointee. Matching pairs alone compares an address; Args over arguments 3 and 4 presents
  // pointer and count as an array, so a pairCount of 2 gives a matcher two elements.
  MOCK_METHOD(HRESULT, SetOptions,
              (DEVMODEW * devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
               DWORD pairCount, DWORD* pairsWritten, DWORD* result),
              (override));
  MOCK_METHOD(HRESULT, SetStoredSetting, (const std::string& feature, const void* data, DWORD size), (override));
  MOCK_METHOD(HRESULT, SetSettingW, (const std::string& feature, const std::u16string& value), (override));
  MOCK_METHOD(HRESULT, SetSettingInt, (const std::string& feature, LONG value), (override));
  MOCK_METHOD(HRESULT, SetValue, (const std::string& feature, const std::string& option), (override));
  // PRINT_FEATURE_OPTION has no operator==, so an expectation cannot compare it by value; match
  // its members with Field or Truly.
  MOCK_METHOD(HRESULT, SetSettingPair, (const PRINT_FEATURE_OPTION& pair, DWORD* result), (override));
  MOCK_METHOD(HRESULT, SetSetting, (PCSTR feature, PCSTR option, DWORD* result), (override));
  // The four ChangeSetting forms differ in the option (LONG or text) and in the last argument
  // (window or message creator). Each has its own expectations: a call to ChangeSettingWnd does
  // not satisfy one set on ChangeSetting.
  MOCK_METHOD(bool, ChangeSettingIntWnd, (const std::string& feature, LONG option, ICstHandler* handler, HWND owner),
              (override));
  MOCK_METHOD(bool, ChangeSettingInt,
              (const std::string& feature, LONG option, ICstHandler* handler, CCstMessageCreator* messages),
              (override));
  MOCK_METHOD(bool, ChangeSettingWnd,
              (const std::string& feature, const std::string& option, ICstHandler* handler, HWND owner), (override));
  MOCK_METHOD(bool, ChangeSetting,
              (const std::string& feature, const std::string& option, ICstHandler* handler,
               CCstMessageCreator* messages),
              (override));
  MOCK_METHOD(bool, ApplySetting, (const std::string& feature, const std::string& option, ICstHandler* handler),
              (override));
  MOCK_METHOD(HRESULT, EnumFeatures, (std::vector<std::string> & names), (override));
  MOCK_METHOD(HRESULT, EnumFeaturesList, (std::list<std::string> & names), (override));
  // The spacing is formatting only; the type is PCSTR**. An action sets the array through argument
  // 0 and its length through argument 1, and the array must outlive the call.
  MOCK_METHOD(HRESULT, EnumFeaturesRaw, (PCSTR * *names, DWORD* count), (override));
  MOCK_METHOD(HRESULT, EnumOptions, (const std::string& feature, std::vector<std::string>& options, DWORD flags),
              (override));
  MOCK_METHOD(HRESULT, EnumOptionsList, (const std::string& feature, std::list<std::string>& options, DWORD flags),
              (override));
  MOCK_METHOD(HRESULT, GetGlobalAttributeText, (const std::string& keyword, std::string& value), (override));
  MOCK_METHOD(HRESULT, GetGlobalAttribute, (PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size), (override));
  MOCK_METHOD(HRESULT, GetGlobalAttributeList, (PCSTR keyword, std::vector<std::string>& values), (override));
  MOCK_METHOD(HRESULT, GetFeatureAttributeList,
              (const std::string& feature, const std::string& keyword, std::vector<std::string>& values), (override));
  MOCK_METHOD(HRESULT, GetFeatureAttribute, (PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size),
              (override));
  MOCK_METHOD(HRESULT, GetOptionAttributeList,
              (const std::string& feature, const std::string& option, const std::string& keyword,
               std::vector<std::string>& values),
              (override));
  // Output positions shift with the number of names in front: type, value and size are arguments 1
  // to 3 in GetGlobalAttribute, 2 to 4 in GetFeatureAttribute and 3 to 5 here.
  MOCK_METHOD(HRESULT, GetOptionAttribute,
              (PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size), (override));
  MOCK_METHOD(LONG, GetFeatureType, (const std::string& feature), (override));
  MOCK_METHOD(LONG, GetFeatureTypeRaw, (PCSTR feature), (override));
  // Answers LONG, while the device-model manager's GetInputType answers BYTE. A value passed on
  // from there widens without a sign: 255 stays 255.
  MOCK_METHOD(LONG, GetInputType, (const std::string& feature), (override));
  MOCK_METHOD(LONG, GetInputTypeRaw, (PCSTR feature), (override));
  MOCK_METHOD(LONG, GetOptionIndex, (const std::string& feature, const std::string& option), (override));
  MOCK_METHOD(LONG, GetOptionIndexRaw, (PCSTR feature, PCSTR option), (override));
  MOCK_METHOD(bool, GetFeatureDisplayName, (const std::string& feature, std::u16string& name), (override));
  MOCK_METHOD(HRESULT, GetFeatureDisplayNameRaw, (PCSTR feature, PCWSTR* name), (override));
  MOCK_METHOD(bool, GetOptionDisplayName, (const std::string& feature, const std::string& option, std::u16string& name),
              (override));
  MOCK_METHOD(HRESULT, GetOptionDisplayNameRaw, (PCSTR feature, PCSTR option, PCWSTR* name), (override));
  // The alias keeps the comma of the map type out of the macro's argument list; the spelled-out
  // type would need its own parentheses. The default answer is an empty map.
  MOCK_METHOD(SettingsSnapshot, CreateSettingsSnapshot, (), (override));
  MOCK_METHOD(void, RestoreSettingsSnapshot, (const SettingsSnapshot& snapshot), (override));
  // The default here is S_OK, whereas SaveSettings of the device-model double defaults to false. A
  // test of the failure path therefore has to return a failing code explicitly.
  MOCK_METHOD(HRESULT, StoreSettings, (HANDLE printer, LONG kind), (override));
  MOCK_METHOD(HRESULT, LoadSettings, (HANDLE printer, LONG kind, bool mark), (override));
  MOCK_METHOD(void, SetPrinterHandle, (HANDLE printer), (override));
  MOCK_METHOD(HANDLE, GetPrinterHandle, (), (override));
  MOCK_METHOD(bool, IsSettingsLoaded, (), (override));
  MOCK_METHOD(HRESULT, GetFontSubstitution, (PCWSTR trueTypeFont, PCWSTR* deviceFont), (override));
  MOCK_METHOD(HRESULT, SetFontSubstitution, (PCWSTR trueTypeFont, PCWSTR deviceFont), (override));
  MOCK_METHOD(DEVMODEW*, GetPublicDevmode, (), (override));
  MOCK_METHOD(HRESULT, EnumDeviceFonts, (std::vector<std::string> & fonts), (override));
  MOCK_METHOD(HRESULT, GetDeviceFontNameId, (const std::string& deviceFont, std::vector<std::u16string>& names),
              (override));
  MOCK_METHOD(HRESULT, GetDeviceFontAttributeList,
              (const std::string& deviceFont, const std::string& keyword, std::vector<std::string>& values),
              (override));
  MOCK_METHOD(HRESULT, GetDeviceFontAttribute,
              (PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size), (override));
  MOCK_METHOD(bool, EnumResourceDlls, (std::list<std::string> & libraries), (override));
  MOCK_METHOD(bool, GetLayoutAttribute, (const std::string& kind, std::u16string& libraries), (override));
  MOCK_METHOD(bool, EnumTopLevels, (const std::string& sheet, std::list<std::string>& names), (override));
  MOCK_METHOD(bool, EnumLayoutChildren, (const std::string& element, std::list<std::string>& children), (override));
  MOCK_METHOD(bool, EnumLayoutSorted, (const std::string& element, std::list<std::string>& names, bool sorted),
              (override));
  // Same parameter types as EnumLayoutSorted, but the flag is named documentOrder instead of
  // sorted. An expectation moved from one to the other still compiles, so check the flag's value.
  MOCK_METHOD(bool, EnumLayout, (const std::string& element, std::list<std::string>& names, bool documentOrder),
              (override));
  MOCK_METHOD(bool, GetResource,
              (const std::string& element, const std::string& attribute, std::u16string& libraries, LONG& id),
              (override));
  MOCK_METHOD(bool, GetFeature, (const std::string& element, std::string& feature), (override));
  MOCK_METHOD(bool, GetFeatures, (const std::string& element, std::vector<std::string>& features), (override));
  MOCK_METHOD(LONG, GetLayoutTypeID, (const std::string& element), (override));
  MOCK_METHOD(std::string, GetLayoutAttrID, (const std::string& keyword, const std::string& element), (override));
  MOCK_METHOD(LONG, GetLayoutLevel, (const std::string& element), (override));
  // The context is an untyped address, so a plain pointer matcher compares the address. To compare
  // contents, use a custom matcher that reads no more than contextSize bytes.
  MOCK_METHOD(bool, GetConstrainedFeatures, (const void* context, DWORD contextSize, CCstFeaturesInfo& features),
              (override));
  MOCK_METHOD(bool, GetConstrainedOptions,
              (const void* context, DWORD contextSize, const std::string& feature, CCstOptionsInfo& options),
              (override));
  MOCK_METHOD(bool, EvaluateDefault,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CWhyCstInfo& why),
              (override));
  // Takes the same arguments as EvaluateDefault, so the compiler will not notice an expectation
  // placed on the wrong one of the two.
  MOCK_METHOD(bool, EvaluateWithSwitchMap,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CWhyCstInfo& why),
              (override));
  MOCK_METHOD(bool, EvaluateSettingChange,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CFinalSolutionsInfo& solutions),
              (override));
  MOCK_METHOD(void, RefreshFeatureActions, (), (override));
  MOCK_METHOD(LONG, GetFeatureAction, (const std::string& feature, const void* context, DWORD contextSize), (override));
  MOCK_METHOD(bool, EvaluateMacro,
              (const std::string& macro, const std::string& feature, std::vector<std::string>& options), (override));
  MOCK_METHOD(HMODULE, GetModule, (const std::u16string& libraries, WORD id, LPCWSTR type, DWORD flags), (override));
  MOCK_METHOD(void, SetResourceFolder, (const std::u16string& folder), (override));
  // The Windows headers can define LoadString as a macro for its A or W form. Interface, double
  // and tests must see the same definition, or the override and the expectations name different
  // methods.
  MOCK_METHOD(bool, LoadString, (UINT id, std::u16string& text), (override));
  MOCK_METHOD(bool, LoadStringFor, (CDeviceDescription_PlugIn * description, UINT id, std::u16string& text),
              (override));
  MOCK_METHOD(bool, LoadStringFromDlls, (const std::u16string& libraries, UINT id, std::u16string& text), (override));
  // This getter and the three after it answer null by default, so code that calls through the
  // result needs a Return action with a live object first.
  MOCK_METHOD(IDeviceModelMgr*, GetDeviceModelMgr, (), (override));
  MOCK_METHOD(ICstHandler*, GetCstHandler, (), (override));
  MOCK_METHOD(CLayoutHandler*, GetLayoutHandler, (), (override));
  MOCK_METHOD(IResourceHandler*, GetResourceHandler, (), (override));
};

}  // namespace Qvpf

// Made once, beside the constructor, for the same reason.
extern template class ::testing::NiceMock<Qvpf::MockDataMgr>;
// StrictMock fails the test on a call without an expectation, while NiceMock lets it pass
// silently; both still return the defaults.
extern template class ::testing::StrictMock<Qvpf::MockDataMgr>;

// gmock's machinery for each mocked function type is made once as well, in the
// test doubles' library: the types the device-model manager double shares are
// made beside it, the rest beside this double.
#define QV_MOCKED_SIGNATURE(...) extern template class ::testing::internal::FunctionMocker<__VA_ARGS__>;
#include "model/MockDeviceModelMgr.inc"
#include "model/MockDataMgr.inc"
#undef QV_MOCKED_SIGNATURE
