// "Comdlg32.dll" by name: file dialogs, colour and font choosers answered
// from the script, the structures recorded, the hook's dialog.
#include <cstring>
#include <string>
#include <vector>

#include "stand/comdlg.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/commdlg.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

namespace Cd = Stand::CommonDialogs;

// Exercises the common dialogs as a program would, through function pointers looked up in the
// loaded library. Each test fills a structure, scripts the answers, makes the call, then compares
// the return value, the caller's structure and the taken record. The fixture owns the path and
// title buffers that the structures point to, so they outlive each call but are shared within a
// test. Records are taken after the calls they describe, because taking them also clears the list.
class ComDlgTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadLibraryW(u"Comdlg32.dll");
    ASSERT_NE(module_, nullptr);
    open_ = reinterpret_cast<decltype(open_)>(GetProcAddress(module_, "GetOpenFileNameW"));
    save_ = reinterpret_cast<decltype(save_)>(GetProcAddress(module_, "GetSaveFileNameW"));
    error_ = reinterpret_cast<decltype(error_)>(GetProcAddress(module_, "CommDlgExtendedError"));
    ASSERT_TRUE(open_ && save_ && error_);
    // This is C:\Forms\overlay.qvf as the dialogs see it. The cases that demand an existing file
    // need it on disk, while missing.qvf is left out on purpose.
    Stand::WriteFile(Stand::MachinePath("drive_c/Forms/overlay.qvf"), "form");
  }
  void TearDown() override {
    FreeLibrary(module_);
    MachineTest::TearDown();
  }
  // The returned structure points into the fixture's buffers, so two structures built in one test
  // write to the same memory.
  OPENFILENAMEW Ofn(DWORD flags) {
    OPENFILENAMEW o{};
    o.lStructSize = sizeof(OPENFILENAMEW);
    o.lpstrFile = file_;
    o.nMaxFile = 260;
    o.lpstrFileTitle = title_;
    o.nMaxFileTitle = 260;
    // The literal's own terminator follows the written \0 and makes the double null that ends the
    // list.
    o.lpstrFilter = u"Forms\0*.qvf\0All\0*.*\0";
    o.lpstrInitialDir = u"C:\\Forms";
    o.Flags = flags;
    return o;
  }
  HMODULE module_ = nullptr;
  BOOL(*open_)(LPOPENFILENAMEW) = nullptr;
  BOOL(*save_)(LPOPENFILENAMEW) = nullptr;
  DWORD(*error_)() = nullptr;
  WCHAR file_[260] = {};
  WCHAR title_[260] = {};
};

TEST_F(ComDlgTest, FileDialogsFillTheStructureFromTheScript) {
  // The offsets follow from the path: in C:\Forms\new.qvf the last backslash is at 8 and the dot
  // at 12, giving 9 for the name and 13 for the extension.
  struct Case {
    const char* name;
    bool save;
    DWORD flags;
    Cd::Answer answer;
    DWORD size, maxFile;
    BOOL result;
    DWORD error;
    std::u16string file, fileTitle;
    WORD offset, extension;
  } cases[] = {
      {"open", false, 0x1804, Cd::FileAnswer(u"C:\\Forms\\overlay.qvf"), sizeof(OPENFILENAMEW), 260, TRUE, 0,
       u"C:\\Forms\\overlay.qvf", u"overlay.qvf", 9, 17},
      {"open flags 0x229804", false, 0x229804, Cd::FileAnswer(u"C:\\Forms\\overlay.qvf"), sizeof(OPENFILENAMEW), 260,
       TRUE, 0, u"C:\\Forms\\overlay.qvf", u"overlay.qvf", 9, 17},
      {"must exist", false, 0x1804, Cd::FileAnswer(u"C:\\Forms\\missing.qvf"), sizeof(OPENFILENAMEW), 260, FALSE, 0,
       u"", u"", 0, 0},
      {"save", true, 0x802, Cd::FileAnswer(u"C:\\Forms\\new.qvf"), sizeof(OPENFILENAMEW), 260, TRUE, 0,
       u"C:\\Forms\\new.qvf", u"new.qvf", 9, 13},
      {"buffer too short", false, 0x1804, Cd::FileAnswer(u"C:\\Forms\\overlay.qvf"), sizeof(OPENFILENAMEW), 10, FALSE,
       FNERR_BUFFERTOOSMALL, u"", u"", 0, 0},
      {"cancel", false, 0x1804, Cd::CancelAnswer(), sizeof(OPENFILENAMEW), 260, FALSE, 0, u"", u"", 0, 0},
      {"wrong size", false, 0x1804, Cd::CancelAnswer(), 60, 260, FALSE, CDERR_STRUCTSIZE, u"", u"", 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share these buffers, and file_ is also input that gets recorded, so text left by
    // one case must not reach the next.
    std::memset(file_, 0, sizeof file_);
    std::memset(title_, 0, sizeof title_);
    OPENFILENAMEW o = Ofn(c.flags);
    o.lStructSize = c.size;
    o.nMaxFile = c.maxFile;
    // The wrong-size call returns before it takes an answer; scripting one would leave it queued
    // and break the final count.
    if (c.size == sizeof(OPENFILENAMEW)) Cd::Script({c.answer});
    EXPECT_EQ((c.save ? save_ : open_)(&o), c.result);
    EXPECT_EQ(error_(), c.error);
    auto records = Cd::TakeFileDialogs();
    // Refused, cancelled and wrongly sized calls are each expected to leave a record too.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].save, c.save);
    // A wrong-size record holds no filter or folder, since the call stops before reading them.
    if (c.size != sizeof(OPENFILENAMEW)) continue;
    EXPECT_EQ(records[0].ofn.Flags, c.flags);
    EXPECT_EQ(records[0].filter, u"Forms|*.qvf|All|*.*");
    EXPECT_EQ(records[0].initialDir, u"C:\\Forms");
    // Failed calls skip the output checks. The short buffer, for one, does not stay empty: its
    // first unit receives the needed size, 21.
    if (!c.result) continue;
    EXPECT_EQ(std::u16string(file_), c.file);
    EXPECT_EQ(std::u16string(title_), c.fileTitle);
    EXPECT_EQ(o.nFileOffset, c.offset);
    EXPECT_EQ(o.nFileExtension, c.extension);
  }
  EXPECT_EQ(Cd::AnswersLeft(), 0u);
}

// The hook is a plain function pointer and can capture nothing, so it reports through globals.
LPARAM g_custom = 0;
std::vector<UINT> g_hookSaw;
// Notes the two messages of interest in order of arrival. lCustData is read from the structure
// that WM_INITDIALOG passes in its LPARAM.
UINT_PTR CALLBACK Hook(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    g_hookSaw.push_back(m);
    g_custom = reinterpret_cast<OPENFILENAMEW*>(l)->lCustData;
    SetWindowLongPtrW(h, DWLP_USER, g_custom);
  }
  // The notification header is the first member of OFNOTIFYW, so the LPARAM can be read as an
  // NMHDR.
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == CDN_INITDONE) {
    g_hookSaw.push_back(CDN_INITDONE);
    // The hook is a child of the file dialog, whose OK button it renames.
    SetDlgItemTextW(GetParent(h), IDOK, u"Register");
  }
  return 0;
}

TEST_F(ComDlgTest, TheHookSeesInitDialogThenInitDone) {
  g_hookSaw.clear();
  OPENFILENAMEW o = Ofn(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLEHOOK);
  o.lpfnHook = Hook;
  o.lCustData = 0x1234;
  std::u16string seen;
  // The callback runs inside open_, after CDN_INITDONE, so it already sees the renamed button, and
  // the captured local is still alive.
  Cd::Script({Cd::FileAnswer(u"C:\\Forms\\overlay.qvf", [&](HWND dlg) {
    WCHAR text[32] = {};
    GetDlgItemTextW(dlg, IDOK, text, 32);
    seen = text;
  })});
  EXPECT_TRUE(open_(&o));
  // Comparing the whole list checks the order and also that neither message came twice.
  EXPECT_EQ(g_hookSaw, (std::vector<UINT>{WM_INITDIALOG, CDN_INITDONE}));
  EXPECT_EQ(g_custom, 0x1234);
  EXPECT_EQ(seen, u"Register");
  auto records = Cd::TakeFileDialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].okText, u"Register");
  // A hook flag without a hook.
  o.lpfnHook = nullptr;
  // The call takes its answer before it notices the missing hook, so one has to be queued or the
  // prompt would count as unscripted.
  Cd::Script({Cd::CancelAnswer()});
  EXPECT_FALSE(open_(&o));
  EXPECT_EQ(error_(), static_cast<DWORD>(CDERR_NOHOOK));
}

TEST_F(ComDlgTest, ColourAndFontChoosersAnswerTheScript) {
  auto color = reinterpret_cast<BOOL (*)(LPCHOOSECOLORW)>(GetProcAddress(module_, "ChooseColorW"));
  auto font = reinterpret_cast<BOOL (*)(LPCHOOSEFONTW)>(GetProcAddress(module_, "ChooseFontW"));
  ASSERT_TRUE(color && font);
  COLORREF custom[16] = {0x10};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof(CHOOSECOLORW);
  cc.rgbResult = 0x00FF0000;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT;
  // Two answers for two calls on the same structure: the first sets the colour, and the cancel
  // must then leave that colour in place.
  Cd::Script({Cd::ColourAnswer(0x00336699), Cd::CancelAnswer()});
  EXPECT_TRUE(color(&cc));
  EXPECT_EQ(cc.rgbResult, 0x00336699u);
  EXPECT_FALSE(color(&cc));
  EXPECT_EQ(cc.rgbResult, 0x00336699u);
  auto colours = Cd::TakeColourDialogs();
  ASSERT_EQ(colours.size(), 2u);
  // The record shows the colour as it was on entry, not the 0x00336699 written afterwards.
  EXPECT_EQ(colours[0].cc.rgbResult, 0x00FF0000u);
  EXPECT_EQ(colours[0].cc.Flags, static_cast<DWORD>(CC_RGBINIT));
  EXPECT_EQ(colours[0].custom[0], 0x10u);

  LOGFONTW lf{};
  lf.lfHeight = -16;
  // The count is in bytes: five letters and the terminator at two bytes each make 12. Tahoma below
  // needs 14 for the same reason.
  std::memcpy(lf.lfFaceName, u"Arial", 12);
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof(CHOOSEFONTW);
  cf.lpLogFont = &lf;
  cf.Flags = 0x42043;
  cf.nSizeMin = 6;
  cf.nSizeMax = 72;
  LOGFONTW chosen{};
  chosen.lfHeight = -24;
  chosen.lfWeight = 700;
  std::memcpy(chosen.lfFaceName, u"Tahoma", 14);
  // The size is given in whole points and comes back in tenths, hence the 180 expected below.
  Cd::Script({Cd::FontAnswer(chosen, 18)});
  EXPECT_TRUE(font(&cf));
  EXPECT_EQ(lf.lfHeight, -24);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
  EXPECT_EQ(cf.iPointSize, 180);
  auto fonts = Cd::TakeFontDialogs();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].cf.Flags, 0x42043u);
  // The record keeps the caller's original height, although lf itself now holds the chosen font.
  EXPECT_EQ(fonts[0].font.lfHeight, -16);
  // The size check comes first, so this call needs no scripted answer.
  cf.lStructSize = 56;  // neither build's size
  EXPECT_FALSE(font(&cf));
}

}  // namespace
