/*
 * Checks message boxes from call to record: a test queues its answers, makes the calls, then
 * compares the return values with the recorded boxes and the list of unscripted prompts. Answers
 * are used in queue order, and taking either list empties it, so a second take shows only what
 * came later. The remaining tests cover tool mode, which needs no queue, the conversion of narrow
 * text, the remembered check box in the registry, and the lookup of its function by ordinal.
 */
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "stand/testing.h"
#include "win/codepage.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/ui.h"

namespace {

using MessageBoxTest = Stand::MachineTest;

TEST_F(MessageBoxTest, ScriptedAnswersAndRecords) {
  Stand::ScriptMessageBoxAnswer(IDNO);
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(0);
  HWND owner = GetActiveWindow();
  EXPECT_EQ(MessageBoxW(owner, u"Replace the file?", u"Setup", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Done.", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);
  // 0 is no button of this box but stands for closing it, so the unscripted list is still empty at
  // the end.
  EXPECT_EQ(MessageBoxW(owner, u"Not shown", u"X", MB_OKCANCEL), 0);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].caption, u"Setup");
  EXPECT_EQ(boxes[0].text, u"Replace the file?");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[1].caption, u"Error");  // Windows' caption for NULL
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// With nothing queued the call returns 0 at once. The box appears both in the unscripted list,
// with its caption and text, and among the records.
TEST_F(MessageBoxTest, UnscriptedBoxFailsWithoutBlocking) {
  EXPECT_EQ(MessageBoxW(GetActiveWindow(), u"Printer offline", u"Status", MB_OK | MB_ICONEXCLAMATION), 0);
  auto unscripted = Stand::TakeUnscriptedPrompts();
  ASSERT_EQ(unscripted.size(), 1u);
  EXPECT_NE(unscripted[0].find("Printer offline"), std::string::npos);
  EXPECT_NE(unscripted[0].find("Status"), std::string::npos);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);  // still recorded
}

// An OK/Cancel box has no Yes button. The scripted answer is returned all the same, and the
// mismatch shows up only in the unscripted list.
TEST_F(MessageBoxTest, ImpossibleScriptedAnswerIsReported) {
  Stand::ScriptMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OKCANCEL), IDYES);
  EXPECT_EQ(Stand::TakeUnscriptedPrompts().size(), 1u);
}

TEST_F(MessageBoxTest, ToolModeAnswersTheDefaultButton) {
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  // Each type is paired with the button its default flag selects: MB_DEFBUTTON3 is index 2, Cancel
  // in a Yes/No/Cancel box. The foreground and topmost flags must not disturb that.
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_SETFOREGROUND | MB_TOPMOST, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON4, IDYES},  // no fourth button
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"tool text", u"tool", c.type), c.answer) << c.type;
  // The prompts reset does not touch the mode, so it is put back here for the tests that follow.
  Stand::SetPromptMode(Stand::PromptMode::Scripted);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(MessageBoxTest, NarrowTextGoesThroughTheAnsiCodePage) {
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "Caf\xE9", "T\xFCr", MB_OK), IDOK);
  // Under 932 the six bytes below are three two-byte characters; under the code page used before,
  // 0xE9 and 0xFC were one character each.
  Stand::SetAnsiCodePage(932);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "\x83\x65\x83\x58\x83\x67", nullptr, MB_OK), IDOK);  // katakana "test"
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Caf\u00e9");
  EXPECT_EQ(boxes[0].caption, u"T\u00fcr");
  EXPECT_EQ(boxes[1].text, u"\u30c6\u30b9\u30c8");
  // The caption for null is already wide, so the code page plays no part in it.
  EXPECT_EQ(boxes[1].caption, u"Error");
}

TEST_F(MessageBoxTest, ScriptIsClearedByReset) {
  Stand::ScriptMessageBoxAnswer(IDOK);
  // Drops the queued OK, so the next box counts as unscripted.
  Stand::ResetAll();
  EXPECT_EQ(MessageBoxW(nullptr, u"a", u"b", MB_OK), 0);
  EXPECT_EQ(Stand::TakeUnscriptedPrompts().size(), 1u);
}

TEST(Windows, FixedStandIns) {
  EXPECT_NE(GetDesktopWindow(), nullptr);
  EXPECT_NE(GetActiveWindow(), nullptr);
  EXPECT_NE(GetActiveWindow(), GetDesktopWindow());
  // Repeated calls have to give the same window, as other tests compare the owner by handle.
  EXPECT_EQ(GetActiveWindow(), GetActiveWindow());
}

}  // namespace

namespace {

using MessageBoxCheckTest = Stand::MachineTest;

TEST_F(MessageBoxCheckTest, TickedBoxIsRememberedPerValueName) {
  // Shown, not ticked; shown and ticked; then remembered: the default at once.
  Stand::ScriptMessageBoxCheckAnswer(IDNO, false);
  Stand::ScriptMessageBoxCheckAnswer(IDOK, true);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Change?\n", u"Q", MB_YESNO, IDOK, u"printer-1"), IDNO);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Change?\n", u"Q", MB_OKCANCEL, IDOK, u"printer-1"), IDOK);
  // The queue is empty by now, so a box shown here would return 0. IDYES can only be the default
  // passed in, which proves that no box came up.
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"Change?\n", u"Q", MB_YESNO, IDYES, u"printer-1"), IDYES);
  auto boxes = Stand::TakeMessageBoxes();
  // The third call left no record.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Change?\n");
  EXPECT_EQ(boxes[0].checkValueName, u"printer-1");
  EXPECT_FALSE(boxes[0].checked);
  EXPECT_TRUE(boxes[1].checked);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                          u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  // Filled with zeros, so the text compared below ends even if the stored value had no null of its
  // own.
  char16_t data[8] = {};
  DWORD type = 0, size = sizeof(data);
  EXPECT_EQ(RegQueryValueExW(key, u"printer-1", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(data), u"NO");

  // Another value name is asked again.
  Stand::ScriptMessageBoxCheckAnswer(IDNO, false);
  // The tick for printer-1 does not cover this name, so the scripted No is used rather than the
  // default Yes.
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"x", u"Q", MB_YESNO, IDYES, u"printer-2"), IDNO);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The first two answers carry a tick but cancel or close the box, so nothing is stored and the
// same value name brings up the box three times.
TEST_F(MessageBoxCheckTest, CancelledOrUnshownTickIsNotRemembered) {
  Stand::ScriptMessageBoxCheckAnswer(IDCANCEL, true);
  Stand::ScriptMessageBoxCheckAnswer(0, true);
  Stand::ScriptMessageBoxCheckAnswer(IDOK, false);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OKCANCEL, IDOK, u"v"), IDCANCEL);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OKCANCEL, IDOK, u"v"), 0);
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OKCANCEL, IDOK, u"v"), IDOK);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 3u);
  // Without a value name the call fails before any box is made, so no record follows.
  EXPECT_EQ(SHMessageBoxCheckW(nullptr, u"t", u"c", MB_OK, IDOK, nullptr), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(MessageBoxCheckTest, ExportedByOrdinal191) {
  HMODULE shlwapi = LoadLibraryW(u"shlwapi.dll");
  ASSERT_NE(shlwapi, nullptr);
  // An ordinal is passed in place of the name pointer, as a small number with the upper bits zero.
  EXPECT_EQ(GetProcAddress(shlwapi, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(191))),
            Stand::ExportOf(&SHMessageBoxCheckW));
  FreeLibrary(shlwapi);
}

}  // namespace
