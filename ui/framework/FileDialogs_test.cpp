// The file dialogs against the platform's scripted common dialogs: the
// structure they pass, the filter text, the folders made or replaced, and
// the split of the choice.
#include "FileDialogs.h"

#include <gtest/gtest.h>

#include "Module.h"
#include "paper/PaperInfo.h"
#include "stand/comdlg.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"
#include "win/files.h"

namespace Qvpf {
namespace {

namespace Cd = Stand::CommonDialogs;

// C:\a\b.txt serves twice: as the file picked in the open dialog and as a file standing where a
// folder is wanted. The plug-in's module path is set here because the dialogs run through
// RunInPluginContext.
class FileDialogsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::WriteFile(Stand::MachinePath("drive_c/a/b.txt"), "b");
    Stand::WriteFile(Stand::MachinePath("drive_c/Drv/PLUGIN.DLL"), Stand::ReadFile(QV_PLUGIN_MANIFEST));
    SetPluginModulePathForTest(u"C:\\Drv\\PLUGIN.DLL");
  }
  void TearDown() override {
    // The path is set through a free function and not held by the fixture, so it is reset for the
    // next test.
    SetPluginModulePathForTest(u"");
    MachineTest::TearDown();
  }
};

TEST_F(FileDialogsTest, TheFilterTextHoldsWholePairsAndTheFinalNull) {
  struct Case {
    std::vector<WStringPair> filters;
    std::u16string text;
  };
  // This pair needs 2 + 1 + 250 + 1 = 254 characters. After the 6 of the first pair and with the
  // final null that makes 261, one more than the buffer has.
  const std::u16string longPattern(250, u'p');
  // The expected texts hold nulls inside, so their lengths are given; built from the bare literal
  // they would end at the first null.
  const Case cases[] = {
      {{}, std::u16string(1, u'\0')},
      {{{u"D", u"P"}}, std::u16string(u"D\0P\0\0", 5)},
      {{{u"D1", u"P1"}, {u"D2", u"P2"}}, std::u16string(u"D1\0P1\0D2\0P2\0\0", 13)},
      // The second pair does not fit: it is left out whole.
      {{{u"D1", u"P1"}, {u"D2", longPattern}}, std::u16string(u"D1\0P1\0\0", 7)},
  };
  for (const Case& c : cases) {
    WCHAR buffer[MAX_PATH];
    // The junk shows that the nulls found afterwards were written by the function.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    WriteFilterText(c.filters, buffer, MAX_PATH);
    EXPECT_EQ(std::u16string(buffer, c.text.size()), c.text);
    EXPECT_EQ(buffer[MAX_PATH - 1], u'\0');
  }
  // A pair exactly filling the buffer with its final null.
  WCHAR buffer[MAX_PATH];
  // 1 + 1 + 256 + 1 = 259 characters plus the final null make exactly 260. The pattern ends at
  // index 257, and 258 and 259 are nulls.
  WriteFilterText({{u"D", std::u16string(MAX_PATH - 4, u'q')}}, buffer, MAX_PATH);
  EXPECT_EQ(buffer[0], u'D');
  EXPECT_EQ(buffer[MAX_PATH - 2], u'\0');
  EXPECT_EQ(buffer[MAX_PATH - 3], u'q');
}

TEST_F(FileDialogsTest, TheOpenDialogPassesItsSettingsAndSplitsTheChoice) {
  CCommOpenFileDlg open(nullptr, nullptr);
  EXPECT_EQ(open.GetFlags(), 0x1804u);
  open.SetTitle(u"Pick");
  open.SetInitialDir(u"C:\\a");
  open.AddFilter(u"Text", u"*.txt");
  open.AddFilter(u"All", u"*.*");
  Cd::Script({Cd::FileAnswer(u"C:\\a\\b.txt")});
  std::u16string folder, name;
  ASSERT_TRUE(open.DoModal(folder, name));
  EXPECT_EQ(folder, u"C:\\a\\");
  EXPECT_EQ(name, u"b.txt");
  auto records = Cd::TakeFileDialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].save);
  // The size of the whole structure, which differs with the pointer size.
  EXPECT_EQ(records[0].ofn.lStructSize, sizeof(void*) == 8 ? 152u : 88u);
  EXPECT_EQ(records[0].ofn.Flags, 0x1804u);
  EXPECT_EQ(records[0].ofn.nFilterIndex, 1u);
  EXPECT_EQ(records[0].ofn.nMaxFile, 260u);
  // The record shows the nulls between the texts as bars.
  EXPECT_EQ(records[0].filter, u"Text|*.txt|All|*.*");
  EXPECT_EQ(records[0].title, u"Pick");
  EXPECT_EQ(records[0].initialDir, u"C:\\a");

  // Cancelled: the out texts stay.
  Cd::Script({Cd::CancelAnswer()});
  EXPECT_FALSE(open.DoModal(folder, name));
  EXPECT_EQ(name, u"b.txt");
}

TEST_F(FileDialogsTest, MissingFoldersAreMadeLevelByLevelOrReplaced) {
  // Open, allowed to create: two levels below C:\a.
  CCommOpenFileDlg open(nullptr, nullptr);
  open.createMissingDir = true;
  std::u16string folder = u"C:\\a\\x\\y";
  // False although the folder is made: the result tells whether it was there before. The same call
  // four lines on finds it and returns true.
  EXPECT_FALSE(open.PrepareDirectory(folder));
  EXPECT_EQ(folder, u"C:\\a\\x\\y");
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\a\\x"));
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\a\\x\\y"));
  EXPECT_TRUE(open.PrepareDirectory(folder));

  // Open without creation: the current folder.
  CCommOpenFileDlg plain(nullptr, nullptr);
  WCHAR current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  folder = u"C:\\nowhere\\deep";
  EXPECT_FALSE(plain.PrepareDirectory(folder));
  EXPECT_EQ(folder, std::u16string(current));
  EXPECT_FALSE(PathIsDirectoryW(u"C:\\nowhere"));

  // Save: a level that cannot be made (a file stands there) sends it to the
  // documents folder.
  CCommSaveFileDlg save(nullptr, nullptr);
  // C:\a exists, but b.txt is a file: it is no directory, and making one of that name fails, so
  // the walk stops before "sub".
  folder = u"C:\\a\\b.txt\\sub";
  save.PrepareDirectory(folder);
  EXPECT_EQ(folder, GetMyDocumentsFolder());
  EXPECT_FALSE(folder.empty());
}

TEST_F(FileDialogsTest, TheSaveDialogStartsWithItsNameAndAsksWhyItFailed) {
  CCommSaveFileDlg save(nullptr, nullptr);
  EXPECT_EQ(save.GetFlags(), 0x1804u);
  save.SetFlags(0x6);  // hide read-only, ask before overwriting
  save.SetFileName(u"fav.ini");
  save.SetDefaultExt(u"ini");
  // Neither level exists yet; showing the dialog has to make both, which is checked at the end of
  // this showing.
  save.SetInitialDir(u"C:\\out\\favs");
  save.AddFilter(u"Favourites", u"*.ini");
  Cd::Script({Cd::FileAnswer(u"C:\\out\\favs\\mine.ini")});
  std::u16string folder, name;
  ASSERT_TRUE(save.DoModal(folder, name));
  EXPECT_EQ(folder, u"C:\\out\\favs\\");
  EXPECT_EQ(name, u"mine.ini");
  auto records = Cd::TakeFileDialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].save);
  EXPECT_EQ(records[0].defExt, u"ini");
  EXPECT_EQ(records[0].file, u"fav.ini");
  EXPECT_EQ(records[0].filter, u"Favourites|*.ini");
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\out\\favs"));

  // Takes the branch that looks up CommDlgExtendedError. The caller still sees a plain false and
  // its texts unchanged.
  Cd::Script({Cd::FailAnswer(FNERR_INVALIDFILENAME)});
  EXPECT_FALSE(save.DoModal(folder, name));
  EXPECT_EQ(name, u"mine.ini");
}

TEST_F(FileDialogsTest, ADialogRunsOnlyInsideThePluginContext) {
  // With activation failing, RunInPluginContext gives back its fallback FALSE without calling the
  // dialog, so no record may appear.
  Stand::SetActCtxActivationFails(ERROR_ACCESS_DENIED);
  CCommOpenFileDlg open(nullptr, nullptr);
  std::u16string folder, name;
  EXPECT_FALSE(open.DoModal(folder, name));
  Stand::SetActCtxActivationFails(0);
  EXPECT_TRUE(Cd::TakeFileDialogs().empty());
}

TEST_F(FileDialogsTest, LongTitlesAndFoldersAreCutToTheBuffer) {
  CCommOpenFileDlg open(nullptr, nullptr);
  open.SetTitle(std::u16string(400, u't'));
  // Cleared here because PrepareOpenFileName does not clear the block itself; ShowDialog does that
  // before its call.
  CCommOpenFileDlg::Block block{};
  open.PrepareOpenFileName(block);
  // 260 places less one for the null.
  EXPECT_EQ(std::u16string(block.title).size(), 259u);
}

}  // namespace
}  // namespace Qvpf
