// The ICC profile page over the sample's settings, with real profiles
// whose class, colour space and connection space LittleCMS confirms: what
// the check takes, what the page drops when shown, and the browse loop.
#include "ProfileControls.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>

#include "NamedDialogs.h"
#include "checks/IccProfileCheck.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "session.h"
#include "stand/comdlg.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Qvpf {
namespace ProfileControls_test {

const char* const kProfiles = "/usr/share/color/icc";

// Sets up a sample printer with its settings open, a folder of real profiles at C:\Colour and a
// bare window to act as the page. Every test gets these afresh, so settings changed in one do not
// reach the next.
class ProfileTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    // The session below opens the printer by name, so the installation has to come first and a
    // failure stops the set-up.
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    // The settings belong to the session; data_ only points at them and must not be used once
    // session_ is reset.
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
    CreateDirectoryW(u"C:\\Colour", nullptr);
    // Three files for three outcomes: sRGB.icc passes, while the grey and Lab profiles are refused
    // for their class or colour space.
    for (const char* name : {"sRGB.icc", "Gray.icc", "ghostscript/lab.icc"}) Copy(name);
    window_ = CreateWindowExW(0, u"#32770", u"page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    session_.reset();
    // Takes away whatever boxes a test left unread, so they are not counted in a later one.
    Stand::TakeMessageBoxes();
    MachineTest::TearDown();
  }
  // Turns a path as the code under test sees it into one the standard library can open. It returns
  // a value, so it can use EXPECT but not ASSERT, which needs a void function.
  static std::string Host(const std::u16string& path) {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(Stand::ToHostPath(path, &host, &error));
    return host;
  }
  static void Copy(const std::string& name) {
    const std::filesystem::path from = std::filesystem::path(kProfiles) / name;
    // A missing package is reported by name here; otherwise the tests would fail later with
    // misleading statuses.
    ASSERT_TRUE(std::filesystem::exists(from)) << from << ": the icc-profiles-free package is missing";
    // Only the last part of the name is kept, so ghostscript/lab.icc lands as C:\Colour\lab.icc.
    std::filesystem::copy_file(from, Host(u"C:\\Colour\\" + Stand::ToUtf16(from.filename().string())),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The header fields as LittleCMS reads them.
  static void Confirm(const std::string& name, cmsProfileClassSignature cls, cmsColorSpaceSignature space,
                      cmsColorSpaceSignature pcs) {
    // Reads the source file and not the copy, with a library independent of the check under test,
    // so a changed package shows up as a failed precondition and not as a fault in the check.
    cmsHPROFILE profile = cmsOpenProfileFromFile((std::string(kProfiles) + "/" + name).c_str(), "r");
    ASSERT_NE(profile, nullptr) << name;
    EXPECT_EQ(cmsGetDeviceClass(profile), cls) << name;
    EXPECT_EQ(cmsGetColorSpace(profile), space) << name;
    EXPECT_EQ(cmsGetPCS(profile), pcs) << name;
    cmsCloseProfile(profile);
  }
  // A setting that cannot be read comes back empty, which the tests cannot tell from an emptied
  // one.
  std::u16string Text(const char* setting) {
    std::u16string value;
    data_->GetSettingW(setting, value);
    return value;
  }
  std::string Value(const char* setting) {
    std::string value;
    data_->GetValue(setting, value);
    return value;
  }

  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(ProfileTest, OnlyAnRgbDisplayProfileIsTaken) {
  // The three profiles differ in just the fields that matter: Gray.icc is a display profile like
  // sRGB.icc but not RGB, and lab.icc is neither a display profile nor RGB.
  Confirm("sRGB.icc", cmsSigDisplayClass, cmsSigRgbData, cmsSigXYZData);
  Confirm("Gray.icc", cmsSigDisplayClass, cmsSigGrayData, cmsSigXYZData);
  Confirm("ghostscript/lab.icc", cmsSigColorSpaceClass, cmsSigLabData, cmsSigLabData);
  {
    HANDLE f = CreateFileW(u"C:\\Colour\\short.icc", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // 131 bytes are more than the 128-byte ICC header alone, yet the check must still call the
    // file too short.
    std::string bytes(131, 'x');
    DWORD put = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
  }
  // The folder part has 10 characters and the extension 4, so 187 letters make 10 + 187 + 4 = 201,
  // one more than 200. The file does not exist, but the expected status is the bad path's, so the
  // length is judged before the file is opened.
  const std::u16string tooLong = u"C:\\Colour\\" + std::u16string(200 - 10 + 1 - 4, u'l') + u".icc";
  ASSERT_EQ(tooLong.size(), 201u);
  const struct Row {
    std::u16string path;
    bool accepted;
    LONG status;
  } rows[] = {
      {u"C:\\Colour\\sRGB.icc", true, kIccAccepted},       {u"C:\\Colour\\Gray.icc", false, kIccBadClassOrSpace},
      {u"C:\\Colour\\lab.icc", false, kIccBadClassOrSpace}, {u"C:\\Colour\\short.icc", false, kIccTooShort},
      {u"C:\\Colour\\none.icc", false, kIccCannotOpen},     {tooLong, false, kIccBadPath},
      {u"", false, kIccBadPath},
  };
  // The status is compared for the accepted file as well, since CheckProfileFile fills it either
  // way.
  for (const Row& row : rows) {
    SCOPED_TRACE(Stand::ToUtf8(row.path));
    LONG status = 0;
    EXPECT_EQ(CheckProfileFile(data_, "MonitorICCSetting", row.path, &status), row.accepted);
    EXPECT_EQ(status, row.status);
  }
}

TEST_F(ProfileTest, ShowingThePageDropsARefusedStoredProfile) {
  std::u16string caption4093, caption4091;
  data_->LoadString(4093, caption4093);
  data_->LoadString(4091, caption4091);
  // If the two captions were equal, the row with the long path could not show that it gets a
  // message of its own.
  ASSERT_NE(caption4091, caption4093);
  const std::u16string tooLong = u"C:\\Colour\\" + std::u16string(200 - 10 + 1 - 4, u'l') + u".icc";
  // Each row stores two paths under one matching mode and gives the choices expected afterwards.
  // The "Driver" row holds two files that would be refused, and both must survive because the mode
  // does not use them.
  const struct Row {
    const char* mode;
    std::u16string monitor, input;
    const char* monitorAfter;
    const char* inputAfter;
    size_t messages;
    const std::u16string* caption = nullptr;  // null: that of 4093
  } rows[] = {
      {"ICCFile", u"C:\\Colour\\Gray.icc", u"C:\\Colour\\sRGB.icc", "None", "FileName", 1},
      {"ICCFile", u"C:\\Colour\\sRGB.icc", u"C:\\Colour\\lab.icc", "FileName", "Monitor", 1},
      {"Driver", u"C:\\Colour\\Gray.icc", u"C:\\Colour\\lab.icc", "FileName", "FileName", 0},
      // A path longer than the setting takes has a message of its own.
      {"ICCFile", tooLong, u"C:\\Colour\\sRGB.icc", "None", "FileName", 1, &caption4091},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + row.monitorAfter);
    data_->SetValue("ProFileSettings", row.mode);
    // Both choices are put back to "FileName" in every round, as an earlier row may have made them
    // fall back.
    data_->SetValue("ProfileMonitor", "FileName");
    data_->SetValue("ProfileInputImage", "FileName");
    data_->SetSettingW("MonitorICCSetting", row.monitor);
    data_->SetSettingW("InputImageICCSetting", row.input);
    // The boxes open inside the call below, so their answers have to be queued before it.
    for (size_t i = 0; i < row.messages; ++i) Stand::ScriptMessageBoxAnswer(IDOK);
    CheckStoredProfiles(data_, window_);
    EXPECT_EQ(Value("ProfileMonitor"), row.monitorAfter);
    EXPECT_EQ(Value("ProfileInputImage"), row.inputAfter);
    // Path and choice must change together: the monitor's path is empty exactly when its choice
    // fell back to "None", the input image's when its choice fell back to "Monitor".
    EXPECT_EQ(Text("MonitorICCSetting").empty(), std::string(row.monitorAfter) == "None");
    EXPECT_EQ(Text("InputImageICCSetting").empty(), std::string(row.inputAfter) == "Monitor");
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), row.messages);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.caption, row.caption ? *row.caption : caption4093);
      // Masked to the icon bits, so the box's buttons play no part in the comparison.
      EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONWARNING));
    }
  }
}

TEST_F(ProfileTest, TheBrowseLoopStartsInTheColourFolderAndAsksAgainAfterARefusal) {
  CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 8, 8, 90, 20, window_,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(7520)), nullptr, nullptr);
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  CButton_BrowseProFile button(&host, data_, window_, "BTN_C002_Pro_BrowseMonitor", "CTAB_C002_ProFileSettings", 0);
  // Starts away from "FileName", so that finding it at the end proves that Browse set it.
  data_->SetValue("ProfileMonitor", "None");
  // The first answer is refused and the second accepted, so the loop must show two dialogs with
  // one message between them.
  Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(u"C:\\Colour\\Gray.icc"),
                                Stand::CommonDialogs::FileAnswer(u"C:\\Colour\\sRGB.icc")});
  Stand::ScriptMessageBoxAnswer(IDOK);
  button.Browse();
  const auto dialogs = Stand::CommonDialogs::TakeFileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  for (const auto& d : dialogs) {
    // OFN_FILEMUSTEXIST 0x1000, OFN_PATHMUSTEXIST 0x800 and OFN_HIDEREADONLY 0x4 add up to 0x1804.
    // It is checked on both dialogs, as the second round must open with the same set-up as the
    // first.
    EXPECT_EQ(d.ofn.Flags, 0x1804u);
    EXPECT_EQ(d.initialDir, ColourFolder());
    EXPECT_EQ(d.filter, u"ICC Profiles (*.icc)|*.icc|ICM Profiles (*.icm)|*.icm");
    EXPECT_EQ(d.title, u"Choose a Colour Profile");
  }
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(ColourFolder(), std::u16string(system) + u"\\Spool\\Drivers\\Color");
  // One box for the grey profile; the accepted file must not raise another.
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(Text("MonitorICCSetting"), u"C:\\Colour\\sRGB.icc");
  EXPECT_EQ(Value("ProfileMonitor"), "FileName");
}

// A change that brings a stored file into use, through the radio group's
// and the combo boxes' handlers: a refused file makes the change silent,
// and the change empties its path, says why and falls back to the choice's
// default; an accepted file, or a change that brings none into use, is left.
TEST_F(ProfileTest, AChangeThatBringsARefusedStoredFileIntoUseEmptiesItAndFallsBack) {
  // The handlers under test wrap this one and pass each request to it first, so without it no row
  // could run.
  ASSERT_NE(data_->GetCstHandler(), nullptr);
  std::u16string caption4093;
  data_->LoadString(4093, caption4093);
  // `feature` and `option` are the change asked for; the choices and paths are what is stored
  // before it. In the row with "ICCFile" over choices "None" and "Monitor" both files are bad, yet
  // nothing is dropped, because neither choice is at "FileName".
  const struct Row {
    bool radio;
    const char* feature;
    const char* option;
    const char* monitorChoice;
    std::u16string monitor;
    const char* inputChoice;
    std::u16string input;
    bool silent, monitorDropped, inputDropped;
  } rows[] = {
      {false, "ProfileMonitor", "FileName", "None", u"C:\\Colour\\Gray.icc", "Monitor", u"", true, true, false},
      {false, "ProfileMonitor", "FileName", "None", u"C:\\Colour\\sRGB.icc", "Monitor", u"", false, false, false},
      {false, "ProfileInputImage", "FileName", "None", u"", "Monitor", u"C:\\Colour\\lab.icc", true, false, true},
      {false, "ProfileMonitor", "None", "FileName", u"C:\\Colour\\Gray.icc", "Monitor", u"", false, false, false},
      {true, "ProFileSettings", "ICCFile", "FileName", u"C:\\Colour\\Gray.icc", "FileName", u"C:\\Colour\\lab.icc",
       true, true, true},
      {true, "ProFileSettings", "ICCFile", "FileName", u"C:\\Colour\\sRGB.icc", "FileName", u"C:\\Colour\\lab.icc",
       true, false, true},
      {true, "ProFileSettings", "ICCFile", "None", u"C:\\Colour\\Gray.icc", "Monitor", u"C:\\Colour\\lab.icc", false,
       false, false},
      {true, "ProFileSettings", "Driver", "FileName", u"C:\\Colour\\Gray.icc", "FileName", u"C:\\Colour\\lab.icc",
       false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.radio ? "radio " : "combo ") + row.feature + "=" + row.option + " " +
                 Stand::ToUtf8(row.monitor) + " " + Stand::ToUtf8(row.input));
    // Matching starts at "Driver", so that the "ICCFile" rows are real changes.
    data_->SetValue("ProFileSettings", "Driver");
    data_->SetValue("ProfileMonitor", row.monitorChoice);
    data_->SetValue("ProfileInputImage", row.inputChoice);
    data_->SetSettingW("MonitorICCSetting", row.monitor);
    data_->SetSettingW("InputImageICCSetting", row.input);
    // A new handler for each row, of the class that the row's control would own.
    std::unique_ptr<CCstHandler_Override> handler;
    if (row.radio)
      handler = std::make_unique<CCstHandler_ProFile_RadioButtons>(data_->GetCstHandler(), data_, window_);
    else
      handler = std::make_unique<CCstHandler_ProFile_ComboBox>(data_->GetCstHandler(), data_, window_);
    CWhyCstInfo why;
    ASSERT_TRUE(handler->Evaluate(nullptr, 0, row.feature, row.option, why, true));
    EXPECT_EQ(why.GetAction() == kActionSilentChange, row.silent);
    // Evaluate may only mark the change; the message has to wait for ChangeSetting, or the user
    // would be told of a change that has not been made.
    EXPECT_EQ(Stand::TakeMessageBoxes().size(), 0u) << "the evaluation says nothing";
    // One message for each dropped file, so the row that drops both needs two answers.
    const size_t messages = (row.monitorDropped ? 1 : 0) + (row.inputDropped ? 1 : 0);
    for (size_t i = 0; i < messages; ++i) Stand::ScriptMessageBoxAnswer(IDOK);
    CFinalSolutionsInfo solutions;
    ASSERT_TRUE(handler->ChangeSetting(nullptr, 0, row.feature, row.option, solutions));
    // A path also counts as empty when the row stored none, as the combo rows do for the kind they
    // leave alone.
    EXPECT_EQ(Text("MonitorICCSetting").empty(), row.monitorDropped || row.monitor.empty());
    EXPECT_EQ(Text("InputImageICCSetting").empty(), row.inputDropped || row.input.empty());
    const CstEntryList& made = solutions.GetSolutions();
    // A fallback the handler added, not the change itself.
    auto has = [&](const char* feature, const char* option) {
      // In the row that sets "ProfileMonitor" to "None", the requested change looks just like the
      // monitor's fallback. Leaving it out keeps that row from passing for a dropped file.
      if (std::string(row.feature) == feature && std::string(row.option) == option) return false;
      for (const CstEntry& e : made)
        if (e.feature == feature && e.option == option) return true;
      return false;
    };
    EXPECT_EQ(has("ProfileMonitor", "None"), row.monitorDropped);
    EXPECT_EQ(has("ProfileInputImage", "Monitor"), row.inputDropped);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), messages);
    for (const auto& box : boxes) EXPECT_EQ(box.caption, caption4093);
  }
}

// The profile choice lists its named options and then the chosen file's
// name, last; it is selected while "FileName" is current, and it is the
// choice's current text.
TEST_F(ProfileTest, TheChoiceListsTheChosenFilesNameLastAndSelectsIt) {
  // The box is given the page and a control name, not this handle. The list and selection are read
  // back from this window, so the test sees what the user would.
  HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 8, 8, 160, 100, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(7525)), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  CSystemUIInfo host(nullptr, nullptr, nullptr, 1);
  // Reads the texts in list order, since the place of the file's name is part of what is tested.
  auto items = [&] {
    std::vector<std::u16string> out;
    for (LRESULT i = 0, n = SendMessageW(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
      WCHAR text[MAX_PATH] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  };
  std::u16string none;
  data_->GetOptionDisplayName("ProfileMonitor", "None", none);
  ASSERT_FALSE(none.empty());
  // The second row has a stored file that is not in use: its name is listed all the same, but
  // "None" stays selected. In the last row the path has no folder, so no name is listed.
  const struct Row {
    const char* choice;
    std::u16string path;
    std::vector<std::u16string> listed;
    LRESULT selected;
    std::u16string current;
  } rows[] = {
      {"FileName", u"C:\\Colour\\sRGB.icc", {none, u"sRGB.icc"}, 1, u"sRGB.icc"},
      {"None", u"C:\\Colour\\sRGB.icc", {none, u"sRGB.icc"}, 0, none},
      {"None", u"", {none}, 0, none},
      {"None", u"sRGB.icc", {none}, 0, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.choice) + " " + Stand::ToUtf8(row.path));
    data_->SetValue("ProfileMonitor", row.choice);
    data_->SetSettingW("MonitorICCSetting", row.path);
    // Each round puts a new box on the same window, so the items of the round before must be
    // cleared. The third row expects one item after the second left two.
    CComboBox_ProFile box(&host, data_, window_, "CMB_C002_PRO_MONITOR");
    ASSERT_TRUE(box.Init(nullptr));
    // Init has to supply the handler for the combo's rules, as the test passes none in.
    EXPECT_NE(dynamic_cast<CCstHandler_ProFile_ComboBox*>(box.GetHandler()), nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, window_);
    box.OnInit(init);
    EXPECT_EQ(items(), row.listed);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), row.selected);
    std::u16string current;
    box.GetCurrentOptionText(current);
    EXPECT_EQ(current, row.current);
  }
  // A file chosen while the box is shown: the next redraw lists and
  // selects it.
  data_->SetValue("ProfileMonitor", "None");
  // With no path stored the list starts with the one named option, so the name that appears later
  // can only come from the update.
  data_->SetSettingW("MonitorICCSetting", u"");
  CComboBox_ProFile box(&host, data_, window_, "CMB_C002_PRO_MONITOR");
  ASSERT_TRUE(box.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, window_);
  box.OnInit(init);
  EXPECT_EQ(items(), (std::vector<std::u16string>{none}));
  data_->SetSettingW("MonitorICCSetting", u"C:\\Colour\\sRGB.icc");
  data_->SetValue("ProfileMonitor", "FileName");
  CMsgInfo update(WM_COMMAND, 0, 0, window_);
  // The list held "None" alone and selected it; the changed choice must lead to a refill that puts
  // the file's name at position 1 and selects it.
  box.Update(update);
  EXPECT_EQ(items(), (std::vector<std::u16string>{none, u"sRGB.icc"}));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  DestroyWindow(combo);
}

}  // namespace ProfileControls_test
}  // namespace Qvpf
