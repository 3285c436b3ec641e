/*
 * Plays the property-sheet service against the sheets: each test fills info_, sends reasons
 * through Dispatch and looks at the result. The printer is really installed and opened on the test
 * machine, so the Bidi counter and the document property file can be checked there, while the data
 * manager is a mock whose expectations show what Apply sets and stores. The tabs asked for are
 * gathered in g_tabsAsked, which SetUp empties.
 */
#include "PropSheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BidiExe.h"
#include "model/MockDataMgr.h"
#include "constraints/CstResults.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/DocPropFile.h"
#include "util/StringUtil.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// The tab names the factory looked up.
std::vector<std::string> g_tabsAsked;

// Output-bin rules that propose a fixed list.
class FixedRules : public NiceMock<MockCstHandler> {
 public:
  explicit FixedRules(CstEntryList forced) : forced_(std::move(forced)) {}
  // Ignores the setting it is given and adds its whole list, so the length of that list picks the
  // branch Apply takes.
  bool ChangeSetting(const void*, DWORD, const std::string&, const std::string&,
                     CFinalSolutionsInfo& solutions) override {
    for (auto& e : forced_) solutions.AddSolution(e.feature, e.option);
    return true;
  }

 private:
  CstEntryList forced_;
};

// Replaces only the rules hook; the rest of Apply runs as in the real sheet.
template <class Base>
class TestSheet : public Base {
 public:
  using Base::Base;
  // Read when Apply asks for the rules, so a test may fill it after making the sheet. The rules
  // get a copy, which leaves it whole for a second Apply.
  CstEntryList forced;
  std::unique_ptr<ICstHandler> MakeOutputBinRules(ICstHandler*, IDeviceModelMgr*) override {
    return std::make_unique<FixedRules>(forced);
  }
};

class PropSheetTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The list is global and would carry names over from the test before.
    g_tabsAsked.clear();
    // "TAB_Missing" is no tab element: the factory makes nothing of it.
    ON_CALL(data_, GetLayoutTypeID(_)).WillByDefault([](const std::string& name) {
      // Noted before the answer is chosen, so a name the factory turns down is listed too.
      g_tabsAsked.push_back(name);
      return name == "TAB_Missing" ? 0 : 1;
    });
    const std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Sheet Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Sheet";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // OpenPrinterW takes a writable string, which a literal can't give.
    std::u16string name = u"QV Sheet";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    params_.cbSize = sizeof params_;
    params_.hPrinter = printer_;
    info_.cbSize = sizeof info_;
    info_.Version = PROPSHEETUI_INFO_VERSION;
    // The sheet finds its parameters through lParamInit, so a test that changes params_.dwFlags
    // later changes what the sheet sees there.
    info_.lParamInit = reinterpret_cast<LPARAM>(&params_);
    // The same handle the counter is read with below, so raising and reading meet at one printer.
    ON_CALL(data_, GetPrinterHandle()).WillByDefault(Return(printer_));
    ON_CALL(data_, EnumLayoutChildren(_, _)).WillByDefault([](const std::string& element, std::list<std::string>& out) {
      if (element == "DOCPROP") out = {"TAB_Setup", "TAB_Missing", "TAB_Quality", "TAB_Job"};
      if (element == "DEVPROP") out = {"TAB_Options"};
      return true;
    });
  }
  void TearDown() override {
    // Still null if SetUp stopped at a failed assertion before opening the printer, since TearDown
    // runs even then.
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // Gives -1 when the value can't be read, which keeps a missing counter apart from one lowered to
  // 0.
  LONG Counter() {
    LONG v = -1;
    return GetPrinterUserDword(printer_, kBidiSubKey, u"ReferenceCounter", v) ? v : -1;
  }
  LONG Call(CPropSheet& sheet, WORD reason, LPARAM lParam = 0) {
    info_.Reason = reason;
    // A marker no tested path returns: finding it afterwards proves that Dispatch left Result
    // alone.
    info_.Result = 0xBAD;
    return sheet.Dispatch(&info_, lParam);
  }

  HANDLE printer_ = nullptr;
  OEMUIPSPARAM params_{};
  PROPSHEETUI_INFO info_{};
  NiceMock<MockDataMgr> data_;
};

TEST_F(PropSheetTest, DispatchByReason) {
  CDevicePropSheet sheet(&info_, &data_);
  // A version other than PROPSHEETUI_INFO_VERSION is refused before the reason is looked at, so
  // even the header request answers 0 with the error set.
  info_.Version = 0x0200;
  SetLastError(0);
  EXPECT_EQ(Call(sheet, PROPSHEETUI_REASON_GET_INFO_HEADER), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(info_.Result, 0xBADu);  // untouched
  SetLastError(0);
  EXPECT_EQ(sheet.Dispatch(nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  info_.Version = PROPSHEETUI_INFO_VERSION;
  PROPSHEETUI_INFO_HEADER header{};
  EXPECT_EQ(Call(sheet, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)), 0);
  ASSERT_NE(header.pTitle, nullptr);
  EXPECT_EQ(std::u16string(header.pTitle), u"OEM UI Page");
  EXPECT_EQ(info_.Result, 0u);
  // Reasons without a case of their own still overwrite the marker with 0.
  for (WORD reason : {PROPSHEETUI_REASON_GET_ICON, PROPSHEETUI_REASON_BEFORE_INIT}) {
    EXPECT_EQ(Call(sheet, reason), 0);
    EXPECT_EQ(info_.Result, 0u);
  }
  EXPECT_TRUE(g_tabsAsked.empty());
}

TEST_F(PropSheetTest, TabsInLayoutOrderAndTheMissingOneSkipped) {
  {
    CDocumentPropSheet doc(&info_, &data_);
    EXPECT_EQ(Call(doc, PROPSHEETUI_REASON_INIT), 0);
    EXPECT_EQ(g_tabsAsked, (std::vector<std::string>{"TAB_Setup", "TAB_Missing", "TAB_Quality", "TAB_Job"}));
    // Four names were asked for and TAB_Missing gave no tab, which leaves three.
    EXPECT_EQ(doc.PageCount(), 3u);
    EXPECT_EQ(Call(doc, PROPSHEETUI_REASON_DESTROY), 0);
    EXPECT_EQ(doc.PageCount(), 0u);
  }
  g_tabsAsked.clear();
  {
    CDevicePropSheet dev(&info_, &data_);
    Call(dev, PROPSHEETUI_REASON_INIT);
    EXPECT_EQ(g_tabsAsked, (std::vector<std::string>{"TAB_Options"}));
    // Never destroyed by the sheet service: the pages go with the sheet.
  }
}

TEST_F(PropSheetTest, DocumentSheetRaisesAndLowersTheBidiCounterPerOpening) {
  CDocumentPropSheet doc(&info_, &data_);
  Call(doc, PROPSHEETUI_REASON_INIT);
  EXPECT_EQ(Counter(), 1);
  Call(doc, PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(Counter(), 0);
  // The same sheet object can be opened again: DESTROY emptied its counter, so this INIT raises
  // from 0 to 1 once more.
  Call(doc, PROPSHEETUI_REASON_INIT);
  EXPECT_EQ(Counter(), 1);
  Call(doc, PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(Counter(), 0);
  // Left open on purpose, so the counter stands at 1 and a device sheet that touched it would
  // show.
  Call(doc, PROPSHEETUI_REASON_INIT);
  // A device sheet counts nothing.
  CDevicePropSheet dev(&info_, &data_);
  Call(dev, PROPSHEETUI_REASON_INIT);
  EXPECT_EQ(Counter(), 1);
}

TEST_F(PropSheetTest, ApplyForTheUsersDefaultsSetsThePreferenceAndStoresWithItsHostCode) {
  params_.dwFlags = 0x40;  // the user's defaults, not in the system's window
  TestSheet<CDocumentPropSheet> sheet(&info_, &data_);
  // One proposal only, so Apply sets it and goes on to store.
  sheet.forced = {{"OutputBin", "Tray2"}};
  ::testing::InSequence order;
  EXPECT_CALL(data_, SetValue("PrinterPreference", "True")).WillOnce(Return(S_OK));
  EXPECT_CALL(data_, SetValue("OutputBin", "Tray2")).WillOnce(Return(S_OK));
  // The 2 is the host kind Apply worked out from the flags, passed on unchanged. The sequence also
  // demands that both values are set before this call.
  EXPECT_CALL(data_, StoreSettings(printer_, 2)).WillOnce(Return(S_OK));
  EXPECT_EQ(Call(sheet, PROPSHEETUI_REASON_SET_RESULT), S_OK);
}

TEST_F(PropSheetTest, ApplyWithTwoForcedOutputBinsCommitsNothing) {
  params_.dwFlags = 0x40;
  TestSheet<CDocumentPropSheet> sheet(&info_, &data_);
  sheet.forced = {{"OutputBin", "Tray2"}, {"Staple", "Off"}};
  // Lets the preference through, which is set before the rules run. The mock tries later
  // expectations first, so the two bans below win over this one for their own names.
  EXPECT_CALL(data_, SetValue(_, _)).Times(::testing::AnyNumber());
  EXPECT_CALL(data_, SetValue("OutputBin", _)).Times(0);
  EXPECT_CALL(data_, SetValue("Staple", _)).Times(0);
  EXPECT_CALL(data_, StoreSettings(_, _)).Times(0);
  EXPECT_EQ(Call(sheet, PROPSHEETUI_REASON_SET_RESULT), E_FAIL);
  // Result is pointer-sized, so it is cut to 32 bits before the comparison.
  EXPECT_EQ(static_cast<HRESULT>(info_.Result), E_FAIL);
}

TEST_F(PropSheetTest, ApplyFromAnApplicationKeepsOnlyAFileTheDriverMade) {
  TestSheet<CDocumentPropSheet> sheet(&info_, &data_);  // flags 0: an application's document properties
  // A device mode from outside names a file of its own choosing.
  const std::string outside = "C:\\Windows\\win.ini";
  std::string made;
  // Apply reads a name that AcceptDocPropFile must refuse, which forces exactly one new name to be
  // set.
  EXPECT_CALL(data_, GetValue("DocPropFileName", _)).WillOnce([&](const std::string&, std::string& v) {
    v = outside;
    return S_OK;
  });
  EXPECT_CALL(data_, SetValue("DocPropFileName", _)).WillOnce([&](const std::string&, const std::string& v) {
    made = v;
    return S_OK;
  });
  EXPECT_CALL(data_, StoreSettings(printer_, 3)).WillOnce(Return(S_OK));
  EXPECT_EQ(Call(sheet, PROPSHEETUI_REASON_SET_RESULT), S_OK);
  ASSERT_FALSE(made.empty());
  EXPECT_NE(made, outside);
  std::u16string full;
  // The new name passes the very check that Apply makes, so it can serve as the stored name in the
  // second half.
  EXPECT_TRUE(AcceptDocPropFile(printer_, Utf8ToWide(made), full));

  // The file it made is kept on the next apply.
  EXPECT_CALL(data_, GetValue("DocPropFileName", _)).WillOnce([&](const std::string&, std::string& v) {
    v = made;
    return S_OK;
  });
  // With an accepted name no new file may be made, so a single write of this value fails the test.
  EXPECT_CALL(data_, SetValue("DocPropFileName", _)).Times(0);
  EXPECT_CALL(data_, StoreSettings(printer_, 3)).WillOnce(Return(S_OK));
  EXPECT_EQ(Call(sheet, PROPSHEETUI_REASON_SET_RESULT), S_OK);
}

}  // namespace
