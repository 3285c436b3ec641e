// "Comdlg32.dll": the open and save file dialogs, the colour and font
// choosers. Each answers the test's script; a file dialog with a hook shows
// a real dialog window for the hook's child dialog.
#include <algorithm>
#include <cstring>
#include <deque>

#include "internal.h"
#include "stand/comdlg.h"
#include "stand/files.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "win/commdlg.h"
#include "win/files.h"

namespace qvui {

namespace {

using Stand::CommonDialogs::Answer;

// Stands in for the Windows common dialogs by replaying scripted answers. A test queues Answers
// through Script, code under test calls an exported dialog function, and that call takes the front
// Answer and writes its result into the caller's structure. Calls that pass the early null and
// size checks leave a record of what the caller asked for, which the Take functions hand back and
// clear. One queue serves file, colour and font dialogs alike, so answers must be scripted in the
// order the dialogs will open. The last error is shared too, and the mutex, which is not
// recursive, guards all of it.
struct Dialogs {
  std::mutex lock;
  std::deque<Answer> answers;
  std::vector<Stand::CommonDialogs::FileRecord> files;
  std::vector<Stand::CommonDialogs::ColourRecord> colours;
  std::vector<Stand::CommonDialogs::FontRecord> fonts;
  DWORD error = 0;
};

// Built on first use, which also registers the reset that empties the queue, records and error.
// The object is never deleted, so the reference stays valid even while static objects are being
// destroyed.
Dialogs& D() {
  static Dialogs* d = [] {
    auto* p = new Dialogs;
    Stand::RegisterReset("comdlg", [p] {
      std::lock_guard<std::mutex> g(p->lock);
      p->answers.clear();
      p->files.clear();
      p->colours.clear();
      p->fonts.clear();
      p->error = 0;
    });
    return p;
  }();
  return *d;
}

// Takes the lock itself, so a caller that already holds it would deadlock; the callers below close
// their lock scope first.
void SetError(DWORD e) {
  std::lock_guard<std::mutex> g(D().lock);
  D().error = e;
}

// Moves the oldest scripted answer into out. With an empty queue it hands out a default Answer,
// the same value CancelAnswer returns, and outside Tool mode also reports the unscripted prompt.
// The report is made after the lock is released.
bool NextAnswer(const char* what, Answer* out) {
  {
    std::lock_guard<std::mutex> g(D().lock);
    if (!D().answers.empty()) {
      *out = std::move(D().answers.front());
      D().answers.pop_front();
      return true;
    }
  }
  if (Stand::GetPromptMode() != Stand::PromptMode::Tool)
    Stand::ReportUnscriptedPrompt(std::string(what) + ": no scripted answer");
  *out = Answer{};
  return true;
}

// A pointer value below 0x10000 is a resource ordinal, not text, and reading through it would
// fault; it becomes an empty string, as null does.
std::u16string Str(LPCWSTR s) { return s && !IS_INTRESOURCE(s) ? s : u""; }

// Turns the double-null-terminated filter into one readable string. A single null becomes a bar
// and a null followed by another null ends the walk, so Forms\0*.qvf\0All\0*.*\0\0 gives
// Forms|*.qvf|All|*.*.
std::u16string FilterList(LPCWSTR f) {
  std::u16string out;
  if (!f) return out;
  // Pairs end with an empty string; a bounded walk guards a list without it.
  for (size_t i = 0; i < 0x10000; ++i) {
    if (!f[i]) {
      if (!f[i + 1]) break;
      out += u'|';
    } else {
      out += f[i];
    }
  }
  return out;
}

// The hook's child dialog inside a file dialog window, as the explorer
// style dialog makes it: the hook sees WM_INITDIALOG with the structure,
// then CDN_INITDONE.
void RunHook(OPENFILENAMEW* ofn, bool save, const Answer& answer, std::u16string* okText) {
  HFONT font = DefaultGuiFont();
  std::u16string title = Str(ofn->lpstrTitle);
  if (title.empty()) title = save ? u"Save As" : u"Open";
  // The caller may pass a child control as owner; a popup has to be owned by a top-level window,
  // so its root is used.
  HWND owner = ofn->hwndOwner ? GetAncestor(ofn->hwndOwner, GA_ROOT) : nullptr;
  HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, u"#32770", title.c_str(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 60, 60, Scale(560), Scale(360), owner,
                             nullptr, nullptr, nullptr);
  // Without a window neither the hook nor the answer's callback runs, and okText stays as it was.
  if (!dlg) return;
  MakeDialogWindow(dlg, nullptr);
  // For a WS_CHILD window the menu parameter carries the control ID, which is what lets GetDlgItem
  // find these controls.
  auto child = [&](const char16_t* cls, const char16_t* text, DWORD style, int id, int x, int y, int w, int h) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, Scale(x), Scale(y), Scale(w), Scale(h), dlg,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    return c;
  };
  // lst1, edt1, cmb1 and the rest are the standard control IDs of the Windows file dialog, so a
  // hook can reach the controls by the numbers it already uses.
  child(u"ListBox", u"", WS_BORDER | WS_VSCROLL, lst1, 10, 10, 530, 200);
  child(u"Static", u"File &name:", SS_LEFT, stc3, 10, 224, 90, 20);
  child(u"Edit", Str(ofn->lpstrFile).c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, edt1, 110, 220, 330, 22);
  child(u"Static", u"Files of &type:", SS_LEFT, stc2, 10, 254, 90, 20);
  child(u"ComboBox", u"", CBS_DROPDOWNLIST | WS_TABSTOP, cmb1, 110, 250, 330, 120);
  child(u"Button", save ? u"&Save" : u"&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 450, 220, 90, 24);
  child(u"Button", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 450, 250, 90, 24);
  auto hook = reinterpret_cast<DLGPROC>(ofn->lpfnHook);
  HWND inner = nullptr;
  // With a template the inner dialog is built from the caller's resource. Otherwise a small empty
  // child is made, so that the hook still has a window whose parent is the file dialog.
  if ((ofn->Flags & OFN_ENABLETEMPLATE) && ofn->lpTemplateName) {
    inner = CreatePageDialog(ofn->hInstance, ofn->lpTemplateName, dlg, hook, reinterpret_cast<LPARAM>(ofn),
                             POINT{0, Scale(290)});
    if (inner) ShowWindow(inner, SW_SHOW);
  } else {
    inner = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", u"", WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, Scale(290),
                            Scale(10), Scale(10), dlg, nullptr, nullptr, nullptr);
    if (inner) {
      // The hook has to be attached before WM_INITDIALOG is sent, or it would miss the message
      // that carries the structure.
      MakeDialogWindow(inner, hook);
      SendMessageW(inner, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
    }
  }
  ShowWindow(dlg, SW_SHOW);
  // CDN_INITDONE belongs to the explorer style, so a hook without OFN_EXPLORER gets no such
  // notification.
  if (inner && (ofn->Flags & OFN_EXPLORER)) {
    OFNOTIFYW n{};
    n.hdr.hwndFrom = dlg;
    n.hdr.code = CDN_INITDONE;
    n.lpOFN = ofn;
    SendMessageW(inner, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  // Pending messages are handled first, so the callback sees the dialog after the hook's start-up
  // work has settled.
  Stand::Ui::PumpUntilIdle();
  if (answer.during) answer.during(dlg);
  WCHAR text[260] = {};
  // Read after the hook and the callback have run but before the window is destroyed, so the
  // record holds any new caption they gave the OK button.
  GetDlgItemTextW(dlg, IDOK, text, 260);
  *okText = text;
  DestroyWindow(dlg);
}

// A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set, so testing the directory
// bit alone would take it for a folder.
bool IsFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Shared body of the open and save calls. It checks the structure, takes an answer, runs the hook
// if asked, then applies the caller's flags to the scripted path before writing it back. A null
// structure fails without a record; every later exit files exactly one.
BOOL FileDialog(LPOPENFILENAMEW ofn, bool save) {
  SetError(0);
  if (!ofn) {
    SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  Stand::CommonDialogs::FileRecord rec;
  rec.save = save;
  DWORD size = ofn->lStructSize;
  // Copies no more than the caller says it owns and no more than the record can hold, since the
  // size has not been checked yet.
  std::memcpy(&rec.ofn, ofn, std::min<size_t>(size, sizeof(OPENFILENAMEW)));
  // The shorter layout that stops just before pvReserved is accepted as well as the full one.
  constexpr DWORD kOld = offsetof(OPENFILENAMEW, pvReserved);
  // A wrong size is recorded but returns before an answer is taken, so the script is not advanced.
  // The other fields are not read, as their layout cannot be relied on.
  if (size != sizeof(OPENFILENAMEW) && size != kOld) {
    {
      std::lock_guard<std::mutex> g(D().lock);
      D().files.push_back(rec);
    }
    SetError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  rec.filter = FilterList(ofn->lpstrFilter);
  rec.initialDir = Str(ofn->lpstrInitialDir);
  rec.title = Str(ofn->lpstrTitle);
  rec.defExt = Str(ofn->lpstrDefExt);
  rec.file = ofn->lpstrFile && ofn->nMaxFile ? std::u16string(ofn->lpstrFile, std::char_traits<char16_t>::length(ofn->lpstrFile)) : u"";
  Answer answer;
  NextAnswer(save ? "GetSaveFileNameW" : "GetOpenFileNameW", &answer);
  // The record is filed on the way out because okText and refused are filled in during the call.
  // The inner scope frees the lock before SetError takes it again.
  auto finish = [&](BOOL result, DWORD error) {
    {
      std::lock_guard<std::mutex> g(D().lock);
      D().files.push_back(rec);
    }
    SetError(error);
    return result;
  };
  // The answer has already been taken here, so a call with the hook flag but no hook still uses
  // one up.
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) return finish(FALSE, CDERR_NOHOOK);
  // Runs before the answer's kind is looked at, so the hook and callback also see dialogs that end
  // in cancel or failure. No lock is held, which lets them call back into these functions.
  if (ofn->Flags & OFN_ENABLEHOOK) RunHook(ofn, save, answer, &rec.okText);
  // Cancel leaves the extended error at 0, which is how callers tell it from a failure.
  if (answer.kind == Answer::Kind::Cancel) return finish(FALSE, 0);
  if (answer.kind == Answer::Kind::Fail) return finish(FALSE, answer.error);
  std::u16string path = answer.path;
  size_t slash = path.find_last_of(u"\\/");
  size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of(u'.');
  // A dot counts only inside the file name. In C:\a.b\file the dot is at 4 and the name starts at
  // 7, so there is no extension.
  bool hasExt = dot != std::u16string::npos && dot >= nameAt;
  // Done before the existence checks, so they test the name the caller will really receive. The
  // dot is then looked up again because nFileExtension is computed from it.
  if (save && !hasExt && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    path += u"." + Str(ofn->lpstrDefExt);
    dot = path.find_last_of(u'.');
    hasExt = true;
  }
  std::u16string folder = nameAt ? path.substr(0, nameAt) : u"";
  // A refusal looks like a cancel to the caller, FALSE with error 0; only the record's refused
  // flag tells them apart. A bare name has no folder part and skips this check.
  if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !folder.empty() && !IsFolder(folder)) {
    rec.refused = true;
    return finish(FALSE, 0);
  }
  if (ofn->Flags & OFN_FILEMUSTEXIST) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
      rec.refused = true;
      return finish(FALSE, 0);
    }
  }
  // The terminator counts too: C:\Forms\overlay.qvf has 20 units and needs nMaxFile of at least
  // 21.
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
    // The size needed goes into the buffer's first unit, as callers expect.
    if (ofn->lpstrFile && ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(path.size() + 1, 0xFFFF));
    return finish(FALSE, FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  // Both offsets are zero-based positions in the full path: for C:\Forms\overlay.qvf the name
  // starts at 9 and the extension, after its dot, at 17. Without an extension the second points at
  // the terminator.
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  ofn->nFileExtension = static_cast<WORD>(hasExt ? dot + 1 : path.size());
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::u16string name = path.substr(nameAt);
    // The title is cut rather than refused, with one unit kept for the terminator: room for 8
    // turns overlay.qvf into overlay.
    size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, name.data(), n * sizeof(WCHAR));
    ofn->lpstrFileTitle[n] = 0;
  }
  return finish(TRUE, 0);
}

}  // namespace

}  // namespace qvui

using namespace qvui;

extern "C" BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return FileDialog(ofn, false); }
extern "C" BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return FileDialog(ofn, true); }

extern "C" DWORD CommDlgExtendedError(void) {
  std::lock_guard<std::mutex> g(D().lock);
  return D().error;
}

// The request is recorded before the answer is applied, so the record keeps the incoming
// rgbResult. Cancel and failure leave the caller's colour untouched.
extern "C" BOOL ChooseColorW(LPCHOOSECOLORW cc) {
  SetError(0);
  if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW)) {
    SetError(cc ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION);
    return FALSE;
  }
  Stand::CommonDialogs::ColourRecord rec;
  rec.cc = *cc;
  // The custom colour array has a fixed length of 16 by the API's contract, so the caller must
  // supply all of them.
  if (cc->lpCustColors) rec.custom.assign(cc->lpCustColors, cc->lpCustColors + 16);
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().colours.push_back(rec);
  }
  Answer answer;
  NextAnswer("ChooseColorW", &answer);
  if (answer.kind == Answer::Kind::Fail) SetError(answer.error);
  if (answer.kind != Answer::Kind::Accept) return FALSE;
  cc->rgbResult = answer.colour;
  return TRUE;
}

extern "C" BOOL ChooseFontW(LPCHOOSEFONTW cf) {
  SetError(0);
  if (!cf || cf->lStructSize != sizeof(CHOOSEFONTW)) {
    SetError(cf ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION);
    return FALSE;
  }
  Stand::CommonDialogs::FontRecord rec;
  rec.cf = *cf;
  if (cf->lpLogFont) rec.font = *cf->lpLogFont;
  {
    std::lock_guard<std::mutex> g(D().lock);
    D().fonts.push_back(rec);
  }
  // This check and the size-limit check come after recording but before NextAnswer, so a rejected
  // request is still recorded and uses no answer.
  if (!cf->lpLogFont) {
    SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) {
    SetError(CFERR_MAXLESSTHANMIN);
    return FALSE;
  }
  Answer answer;
  NextAnswer("ChooseFontW", &answer);
  if (answer.kind == Answer::Kind::Fail) SetError(answer.error);
  if (answer.kind != Answer::Kind::Accept) return FALSE;
  *cf->lpLogFont = answer.font;
  // iPointSize is in tenths of a point, so a scripted 18 is returned as 180.
  cf->iPointSize = answer.pointSize * 10;
  return TRUE;
}

namespace {

// The initialiser runs during static initialisation and registers the exports, which is what lets
// LoadLibraryW and GetProcAddress find them by name.
[[maybe_unused]] const bool kComdlg32 = [] {
  Stand::RegisterPseudoModule(u"comdlg32.dll", {
                                                   {"GetOpenFileNameW", Stand::ExportOf(&GetOpenFileNameW), 0},
                                                   {"GetSaveFileNameW", Stand::ExportOf(&GetSaveFileNameW), 0},
                                                   {"CommDlgExtendedError", Stand::ExportOf(&CommDlgExtendedError), 0},
                                                   {"ChooseColorW", Stand::ExportOf(&ChooseColorW), 0},
                                                   {"ChooseFontW", Stand::ExportOf(&ChooseFontW), 0},
                                               });
  return true;
}();

}  // namespace

namespace Stand::CommonDialogs {

// The callback receives the dialog window, but only when the caller set OFN_ENABLEHOOK; otherwise
// no window is made and it is never called.
Answer FileAnswer(std::u16string windowsPath, std::function<void(HWND)> during) {
  Answer a;
  a.kind = Answer::Kind::Accept;
  a.path = std::move(windowsPath);
  a.during = std::move(during);
  return a;
}
Answer ColourAnswer(COLORREF colour) {
  Answer a;
  a.kind = Answer::Kind::Accept;
  a.colour = colour;
  return a;
}
Answer FontAnswer(const LOGFONTW& font, INT pointSize) {
  Answer a;
  a.kind = Answer::Kind::Accept;
  a.font = font;
  a.pointSize = pointSize;
  return a;
}
Answer CancelAnswer() { return Answer{}; }
Answer FailAnswer(DWORD error) {
  Answer a;
  a.kind = Answer::Kind::Fail;
  a.error = error;
  return a;
}

// Appends to the queue, so answers left over from an earlier call are used first.
void Script(std::vector<Answer> answers) {
  std::lock_guard<std::mutex> g(D().lock);
  for (Answer& a : answers) D().answers.push_back(std::move(a));
}

size_t AnswersLeft() {
  std::lock_guard<std::mutex> g(D().lock);
  return D().answers.size();
}

// Swapping under the lock empties the shared list in the same step, so each record is handed out
// once and a second take returns only newer ones.
template <class T>
std::vector<T> TakeAll(std::vector<T>& from) {
  std::lock_guard<std::mutex> g(D().lock);
  std::vector<T> out;
  out.swap(from);
  return out;
}

std::vector<FileRecord> TakeFileDialogs() { return TakeAll(D().files); }
std::vector<ColourRecord> TakeColourDialogs() { return TakeAll(D().colours); }
std::vector<FontRecord> TakeFontDialogs() { return TakeAll(D().fonts); }

}  // namespace Stand::CommonDialogs
