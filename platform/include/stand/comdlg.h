// Test side of the common dialogs ("Comdlg32.dll", platform/ui/comdlg.cpp):
// each dialog takes the next scripted answer, and every structure received
// is recorded as it came in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/commdlg.h"

namespace Stand::CommonDialogs {

struct Answer {
  enum class Kind { Accept, Cancel, Fail } kind = Kind::Cancel;
  std::u16string path;  // a file dialog's choice, a Windows path
  COLORREF colour = 0;  // ChooseColorW
  LOGFONTW font{};      // ChooseFontW
  INT pointSize = 0;    // ChooseFontW, in points
  DWORD error = 0;      // Fail: CommDlgExtendedError's answer
  // Runs while a file dialog with a hook is up, after CDN_INITDONE.
  std::function<void(HWND fileDialog)> during;
};
Answer FileAnswer(std::u16string windowsPath, std::function<void(HWND)> during = nullptr);
Answer ColourAnswer(COLORREF colour);
Answer FontAnswer(const LOGFONTW& font, INT pointSize);
Answer CancelAnswer();
Answer FailAnswer(DWORD error);
// Appended in order; a dialog without an answer left cancels and fails the
// test (an unscripted prompt).
void Script(std::vector<Answer> answers);
size_t AnswersLeft();

struct FileRecord {
  bool save = false;
  OPENFILENAMEW ofn{};  // as received (lStructSize bytes at most)
  std::u16string filter;  // the double-NUL list with each NUL as '|'
  std::u16string initialDir, title, defExt, file;
  std::u16string okText;  // the text of the dialog's IDOK when it closed
  bool refused = false;   // the scripted path failed OFN_FILEMUSTEXIST / OFN_PATHMUSTEXIST
};
struct ColourRecord {
  CHOOSECOLORW cc{};
  std::vector<COLORREF> custom;  // the 16 custom colours
};
struct FontRecord {
  CHOOSEFONTW cf{};
  LOGFONTW font{};  // *lpLogFont as received
};
std::vector<FileRecord> TakeFileDialogs();
std::vector<ColourRecord> TakeColourDialogs();
std::vector<FontRecord> TakeFontDialogs();

}  // namespace Stand::CommonDialogs
