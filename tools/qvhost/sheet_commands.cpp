/*
 * Plays a command's list of steps on a printer's settings sheet, pressing, picking and typing as a
 * user would, and prints what came up. The words are all parsed before any window opens; a Player
 * then queues one callback per step plus an end step, and the sheet call runs them against
 * whatever is in front: the sheet, a dialog, a message box or a menu. The first failure is kept as
 * one error text, and the callbacks that follow it only cancel what is open. Once the sheet has
 * closed, the queue is emptied and the error, or what was stored, decides the exit code.
 */
#include "sheet_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "qvhost.h"
#include "session.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/printui.h"
#include "stand/sheets.h"
#include "stand/ui.h"
#include "win/prsht.h"
#include "windows.h"

namespace QvHost {

// ParseStep's errors send the user to this list, so a step added there has to be described here as
// well.
const char kSheetStepsHelp[] =
    "Steps, played in order on the sheet or on the dialog or message box a step opened:\n"
    "  tab=TITLE          select the sheet's tab whose title is TITLE\n"
    "  click=LABEL        click the button, check box or radio button captioned LABEL\n"
    "  click=#ID          click the control with dialog item id ID\n"
    "  pick=LABEL:ITEM    choose ITEM in the list or combo box labelled LABEL (or #ID)\n"
    "  type=LABEL:TEXT    replace the text of the edit box labelled LABEL (or #ID) by TEXT\n"
    "                     (a time box takes a time of day as H:MM)\n"
    "  read=LABEL         print the text of the control labelled or captioned LABEL (or\n"
    "                     #ID), a summary box's line by line, and a list's items\n"
    "  ok, cancel, apply  press OK, Cancel or Apply (on a message box: its OK or Cancel;\n"
    "                     click=Yes and the like press its other buttons)\n"
    "On a menu a step opened, click=ITEM chooses the item and cancel closes the menu.\n"
    "Labels and items are matched without \"&\", a trailing \":\" and letter case. After the\n"
    "last step OK is pressed (on every dialog still open, then on the sheet), unless a step\n"
    "closed the sheet; with no step the sheet is drawn and cancelled. The caption of each\n"
    "dialog and the caption and text of each message box are printed. An unknown tab, label\n"
    "or item is an error that lists what the page offers; nothing is stored then.\n"
    "--png DIR writes a picture of each tab and dialog as it is first shown, of each message\n"
    "box and menu, and one after the last step.\n";

namespace {

// One word of the command line, taken apart: "pick=Paper:A4" has the target "Paper" and the value
// "A4". The fields a kind does not use stay empty.
struct CliStep {
  enum class Kind { Tab, Click, Pick, Type, Read, Ok, Cancel, Apply } kind;
  std::string target;  // tab title, label or "#id"
  std::string value;   // item or text
  std::string word;    // as written
};

// Turns a word into a step or throws Failure. It checks the form only; whether the tab, label or
// item exists is found out when the step is played.
CliStep ParseStep(const std::string& w) {
  if (w == "ok") return {CliStep::Kind::Ok, "", "", w};
  if (w == "cancel") return {CliStep::Kind::Cancel, "", "", w};
  if (w == "apply") return {CliStep::Kind::Apply, "", "", w};
  // The first "=" ends the key, so the rest may hold more of them: "click=a=b" looks for the
  // caption "a=b".
  const size_t eq = w.find('=');
  const std::string key = eq == std::string::npos ? w : w.substr(0, eq);
  const std::string rest = eq == std::string::npos ? "" : w.substr(eq + 1);
  auto bad = [&](const std::string& why) { return Failure("step \"" + Echo(w) + "\": " + why); };
  // "tab" and "tab=" both end here. A key that exists gets the more exact message, anything else
  // is called no step at all.
  if (eq == std::string::npos || rest.empty()) {
    if (key == "tab" || key == "click" || key == "pick" || key == "type" || key == "read")
      throw bad(key + "= needs a value");
    throw bad("not a step (\"qvhost preferences --help\" lists them)");
  }
  if (key == "tab") return {CliStep::Kind::Tab, rest, "", w};
  if (key == "click") return {CliStep::Kind::Click, rest, "", w};
  if (key == "read") return {CliStep::Kind::Read, rest, "", w};
  if (key == "pick" || key == "type") {
    // The label ends at the first colon, so the text may contain others: "type=Start:8:30" gives
    // the label "Start" and the text "8:30". A label with a colon inside it has to be named by #ID
    // instead.
    const size_t colon = rest.find(':');
    if (colon == std::string::npos || colon == 0)
      throw bad(key + "= needs LABEL:" + (key == "pick" ? "ITEM" : "TEXT"));
    const std::string value = rest.substr(colon + 1);
    // An empty text is accepted for type=, where it clears the box; an empty item could not be
    // picked.
    if (key == "pick" && value.empty()) throw bad("pick= needs an item after the colon");
    return {key == "pick" ? CliStep::Kind::Pick : CliStep::Kind::Type, rest.substr(0, colon), value, w};
  }
  throw bad("not a step (\"qvhost preferences --help\" lists them)");
}

// Gives at most 511 characters, as the buffer also holds the closing null; a window without text
// gives an empty string.
std::u16string TextOf(HWND h) {
  WCHAR buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return buf;
}

// Window class names ignore letter case, so the name is put in capitals here and compared with
// capital constants everywhere else.
std::u16string ClassOf(HWND h) {
  WCHAR buf[64] = {};
  GetClassNameW(h, buf, 64);
  std::u16string c = buf;
  for (char16_t& ch : c)
    if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
  return c;
}

// A caption as a user names it: without "&" marks, surrounding blanks, a
// trailing ":" or "...", in lower case.
std::string Plain(const std::u16string& text) {
  // Both sides of a comparison go through this function, so a step may be written as on screen or
  // simplified: "Save && &Close..." and "save & close" come out the same.
  std::u16string s;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // A doubled "&" is how a caption writes a real one, so one of the two is kept.
      if (i + 1 < text.size() && text[i + 1] == u'&') s += text[++i];
      continue;
    }
    s += text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n' ? u' ' : text[i];
  }
  auto trim = [&] {
    while (!s.empty() && s.back() == u' ') s.pop_back();
    while (!s.empty() && s.front() == u' ') s.erase(s.begin());
  };
  // Trimmed twice: first so that the suffix tests see the true end of the text, then to drop
  // blanks the suffix leaves behind. "Paper size :" becomes "paper size".
  trim();
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, u"...") == 0) s.resize(s.size() - 3);
  // U+FF1A is the full-width colon that East Asian captions use.
  if (!s.empty() && (s.back() == u':' || s.back() == u'\uFF1A')) s.pop_back();
  trim();
  std::string out = Stand::ToUtf8(s);
  // Only the letters A to Z are lowered. The bytes of other UTF-8 characters pass unchanged, so an
  // accented capital does not match its small form.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The form for output, not for matching: letter case and colons stay, and line breaks become
// blanks so that a caption keeps to one line.
std::string Shown(const std::u16string& text) {
  std::u16string s;
  for (char16_t c : text)
    if (c != u'&') s += c == u'\n' || c == u'\r' ? u' ' : c;
  return Stand::ToUtf8(s);
}

// Push buttons, check boxes, radio buttons and group boxes share one window class; the type bits
// of the style tell the group box, which cannot be pressed, from the rest.
bool IsButtonLike(HWND h) {
  if (ClassOf(h) != u"BUTTON") return false;
  return (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX;
}
bool IsChoice(HWND h) {
  const std::u16string c = ClassOf(h);
  return c == u"COMBOBOX" || c == u"LISTBOX";
}
bool IsTimeBox(HWND h) { return ClassOf(h) == u"SYSDATETIMEPICK32"; }
// The low two style bits hold the combo box's type. Only CBS_DROPDOWN counts, since a drop-down
// list has no text to type into; such a combo box is an edit box here and a choice as well.
bool IsEdit(HWND h) {
  const std::u16string c = ClassOf(h);
  return c == u"EDIT" || IsTimeBox(h) || (c == u"COMBOBOX" && (GetWindowLongW(h, GWL_STYLE) & 3) == CBS_DROPDOWN);
}
bool IsLabel(HWND h) {
  const std::u16string c = ClassOf(h);
  return c == u"STATIC" || (c == u"BUTTON" && (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX);
}

// EnumChildWindows calls this for descendants at every depth, and stops early if it returns FALSE.
// A control on a hidden page is left out, because a window counts as visible only when its parents
// are too.
BOOL CALLBACK Collect(HWND h, LPARAM lp) {
  auto* out = reinterpret_cast<std::vector<HWND>*>(lp);
  if (IsWindowVisible(h)) out->push_back(h);
  return TRUE;
}

// Where the state of one command's steps lives while the sheet runs.
class Player {
 public:
  // The stream is kept by reference and has to outlive the player.
  Player(std::vector<CliStep> steps, std::string pngDir, std::ostream& out)
      : steps_(std::move(steps)), pngDir_(std::move(pngDir)), out_(out) {}

  // Two words queue the steps 0, 1 and -1. Without words only -1 is queued, and Finish then
  // cancels the sheet.
  void Queue() {
    std::vector<Stand::Ui::Step> queued;
    for (size_t i = 0; i < steps_.size(); ++i) queued.push_back(Make(int(i)));
    queued.push_back(Make(-1));
    Stand::Ui::ScriptSteps(std::move(queued));
  }
  // Empty as long as no step has failed.
  const std::string& Error() const { return error_; }
  bool SheetClosedByStep() const { return closedByStep_; }
  int Pictures() const { return pictures_; }

 private:
  // What is in front when a step's turn comes is not known beforehand, so each step carries a
  // handler for a dialog, a message box and a menu, all with the same index: 0 and up for a place
  // in steps_, -1 for the end, -2 for cancelling. The handlers hold `this`, so the player must
  // neither move nor die while steps are queued.
  Stand::Ui::Step Make(int index) {
    Stand::Ui::Step s = Stand::Ui::CallStep([this, index](HWND dialog) { Play(index, dialog); });
    s.box = [this, index](const std::u16string& caption, const std::u16string& text, UINT type, int* answer) {
      return Box(index, caption, text, type, answer);
    };
    s.menu = [this, index](const std::vector<Stand::Ui::MenuItemRecord>& items, UINT* chosen) {
      return Menu(index, items, chosen);
    };
    return s;
  }

  // Holds only once Note has recorded the sheet.
  bool IsSheet(HWND h) const { return h == sheet_; }
  // The printer's sheet, or a sheet of tabs a button opened.
  static bool HasTabs(HWND h) { return !Stand::Sheets::TabTitles(h).empty(); }

  // The windows a step looks at: the sheet's current page and its buttons,
  // or the dialog's controls.
  std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> all;
    EnumChildWindows(dialog, &Collect, reinterpret_cast<LPARAM>(&all));
    if (HasTabs(dialog)) {
      // Only the page in front counts: the others are hidden.
      HWND page = PropSheet_GetCurrentPageHwnd(dialog);
      // Keeps the page itself, what lies on it, and the direct children of the frame, such as its
      // OK and Cancel buttons.
      std::vector<HWND> shown;
      for (HWND h : all)
        if (h == page || GetParent(h) == dialog || IsChild(page, h)) shown.push_back(h);
      all = shown;
    }
    return all;
  }

  // The first window a step meets is taken for the sheet. Any other is announced once per window
  // handle, however many steps are played on it.
  void Note(HWND dialog) {
    if (!sheet_) {
      sheet_ = dialog;
      out_ << "sheet \"" << Shown(TextOf(dialog)) << "\"\n";
    } else if (dialog != sheet_ && !seen_.count(dialog)) {
      seen_.insert(dialog);
      out_ << "dialog \"" << Shown(TextOf(dialog)) << "\"\n";
    }
    Picture(dialog, false);
  }

  // Empty for a dialog without tabs, and also when the page's index cannot be found, which the
  // message reports as a negative number.
  std::string CurrentTab(HWND dialog) {
    if (!HasTabs(dialog)) return "";
    const std::vector<std::u16string> titles = Stand::Sheets::TabTitles(dialog);
    HWND page = PropSheet_GetCurrentPageHwnd(dialog);
    const LRESULT i = SendMessageW(dialog, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0);
    return i >= 0 && size_t(i) < titles.size() ? Shown(titles[size_t(i)]) : "";
  }

  // A message box is drawn already and waits inside a step: no pumping then.
  void Picture(HWND dialog, bool last, bool pump = true) {
    if (pngDir_.empty()) return;
    if (pump) Stand::Ui::PumpUntilIdle();
    const std::string caption = Shown(TextOf(dialog)), tab = CurrentTab(dialog);
    // The handle is part of the key, so two dialogs with the same caption each get a picture,
    // while a tab that is visited again does not. The picture after the last step is taken even if
    // the key is known.
    const std::string key = caption + "\n" + tab + "\n" + std::to_string(reinterpret_cast<uintptr_t>(dialog));
    if (!last && pictured_.count(key)) return;
    pictured_.insert(key);
    std::string name;
    // Characters that could upset a file name, path separators among them, become "_": the tab
    // "Paper" of the sheet "Printer A" gives "Printer_A___Paper".
    for (char c : caption + (tab.empty() ? "" : " - " + tab) + (last ? " (after the last step)" : ""))
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    char number[8];
    // Menu counts with the same number, so the files sort in the order things appeared. A picture
    // that cannot be written uses up its number too.
    std::snprintf(number, sizeof number, "%02d-", ++pictures_);
    const std::string path = pngDir_ + "/" + number + name + ".png";
    if (Stand::Gdi::SavePng(dialog, path))
      out_ << "picture " << path << "\n";
    else
      out_ << "picture " << path << " could not be written\n";
  }

  // Only the first error is kept, as later ones would merely follow from it. Returns nothing, so
  // that Play can write "return Fail(...)" and leave its step at once.
  void Fail(HWND dialog, const std::string& why) {
    if (error_.empty()) error_ = why;
    CancelAll(dialog);
  }

  // Ends what is open without keeping anything: the sheet with Cancel.
  void CancelAll(HWND dialog) {
    // Cancel is pressed first so that the pages hear of it; EndDialog is for a sheet that is still
    // open afterwards. Nothing lies below the sheet, so the remaining steps are dropped.
    if (IsSheet(dialog)) {
      SendMessageW(dialog, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      if (!Stand::Ui::DialogEnded(dialog)) EndDialog(dialog, 0);
      Stand::Ui::ClearSteps();
    } else {
      if (HasTabs(dialog)) SendMessageW(dialog, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      if (!Stand::Ui::DialogEnded(dialog)) EndDialog(dialog, IDCANCEL);
      // The dialog below takes the rest of the cancelling.
      if (Stand::Ui::StepsLeft() == 0) Stand::Ui::ScriptSteps({Make(-2)});
    }
  }

  // Ends the error texts with what could have been named instead. Each group starts on a line of
  // its own, which is why the answer for an empty page brings its own leading blank.
  std::string Offers(HWND dialog) {
    std::string list;
    auto add = [&](const std::string& what, const std::vector<std::string>& items) {
      if (items.empty()) return;
      list += "\n  " + what + ": ";
      for (size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + ("\"" + items[i] + "\"");
    };
    std::vector<std::string> tabs, buttons, choices, edits;
    if (HasTabs(dialog))
      for (const std::u16string& t : Stand::Sheets::TabTitles(dialog)) tabs.push_back(Shown(t));
    for (HWND h : Controls(dialog)) {
      const std::string text = Shown(TextOf(h));
      if (IsButtonLike(h) && !text.empty()) buttons.push_back(text);
      if (IsChoice(h) || IsEdit(h)) {
        HWND label = LabelOf(dialog, h);
        std::string named = label ? Shown(TextOf(label)) : "";
        // The id is given even if a label was found, because #ID works for a control whose label
        // is missing or shared. A combo box that can be typed into appears among the choices only,
        // though type= takes it as well.
        named = (named.empty() ? "" : named + " ") + "#" + std::to_string(GetDlgCtrlID(h));
        (IsChoice(h) ? choices : edits).push_back(named);
      }
    }
    add("tabs", tabs);
    add("buttons", buttons);
    add("lists and combo boxes", choices);
    add("edit boxes", edits);
    return list.empty() ? " nothing" : list;
  }

  // The static text or group box that names a control: the nearest one
  // before it in the window order, else the nearest one to its left or
  // above it.
  HWND LabelOf(HWND dialog, HWND control) {
    // The window order is tried first since dialogs usually place a label right before its
    // control. The neighbour must have the same parent, or a control at the start of a page could
    // take its name from outside.
    std::vector<HWND> all = Controls(dialog);
    auto at = std::find(all.begin(), all.end(), control);
    if (at != all.end() && at != all.begin()) {
      HWND before = *(at - 1);
      if (IsLabel(before) && GetParent(before) == GetParent(control) && !Plain(TextOf(before)).empty()) return before;
    }
    RECT c{};
    GetWindowRect(control, &c);
    HWND best = nullptr;
    long bestDistance = 0;
    for (HWND h : all) {
      // Group boxes are left out of the search by distance: they surround their controls instead
      // of standing beside them.
      if (!IsLabel(h) || Plain(TextOf(h)).empty() || (ClassOf(h) == u"BUTTON")) continue;
      RECT r{};
      GetWindowRect(h, &r);
      // A label to the left must share some height with the control, and one above some width; an
      // overlap of up to 4 pixels is tolerated.
      const bool left = r.right <= c.left + 4 && r.bottom > c.top && r.top < c.bottom;
      const bool above = r.bottom <= c.top + 4 && r.right > c.left && r.left < c.right;
      if (!left && !above) continue;
      // A label above counts double plus 8, so one to the left wins at equal distance: 10 pixels
      // to the left score 10, 10 pixels above score 28. On a tie the earlier window stays.
      const long d = left ? c.left - r.right : 2 * (c.top - r.bottom) + 8;
      if (!best || d < bestDistance) best = h, bestDistance = d;
    }
    return best;
  }

  // Looks among the visible controls that `kind` accepts and returns the first match in window
  // order, or null. The filter applies to #ID too, so a control of another kind with the same id
  // is passed over.
  HWND FindLabelled(HWND dialog, const std::string& label, bool (*kind)(HWND)) {
    std::vector<HWND> all = Controls(dialog);
    if (!label.empty() && label[0] == '#') {
      const int id = std::atoi(label.c_str() + 1);
      for (HWND h : all)
        if (GetDlgCtrlID(h) == id && kind(h)) return h;
      return nullptr;
    }
    const std::string want = Plain(Stand::ToUtf16(label));
    for (HWND h : all) {
      if (!kind(h)) continue;
      HWND l = LabelOf(dialog, h);
      if (l && Plain(TextOf(l)) == want) return h;
    }
    return nullptr;
  }

  // The place in the result is the row number that Pick selects by, so a row whose text cannot be
  // read still gets an empty entry. At most 4096 rows are read, and a count reported as an error
  // gives none.
  std::vector<std::u16string> Items(HWND h) {
    std::vector<std::u16string> items;
    const bool combo = ClassOf(h) == u"COMBOBOX";
    const LRESULT n = SendMessageW(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n && i < 4096; ++i) {
      const LRESULT len = SendMessageW(h, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, WPARAM(i), 0);
      // One character more than the length, for the null the control writes; the second resize
      // takes it off again. A negative length, meaning an error, is treated as 0.
      std::u16string t(size_t(std::max<LRESULT>(len, 0)) + 1, u'\0');
      if (len > 0) SendMessageW(h, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t.data()));
      t.resize(size_t(std::max<LRESULT>(len, 0)));
      items.push_back(t);
    }
    return items;
  }

  // A sheet is told which button to press; any id besides IDOK and IDCANCEL means Apply there. A
  // dialog without a visible button of that id gets the command itself, as Enter or Esc would send
  // it.
  void Press(HWND dialog, int id) {
    if (HasTabs(dialog)) {
      SendMessageW(dialog, PSM_PRESSBUTTON, id == IDOK ? PSBTN_OK : id == IDCANCEL ? PSBTN_CANCEL : PSBTN_APPLYNOW, 0);
    } else if (HWND b = GetDlgItem(dialog, id); b && IsWindowVisible(b)) {
      Stand::Ui::Click(b);
    } else {
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    // The messages must be worked off first, as callers ask right afterwards whether the dialog
    // has ended.
    Stand::Ui::PumpUntilIdle();
  }

  // Runs one queued step on the window in front. Cancelling is tested first, so windows that are
  // only being closed after a failure are neither announced nor pictured.
  void Play(int index, HWND dialog) {
    if (index == -2 || !error_.empty()) {  // cancelling what a failed step left open
      CancelAll(dialog);
      return;
    }
    Note(dialog);
    if (index == -1) {
      Finish(dialog);
      return;
    }
    const CliStep& s = steps_[size_t(index)];
    out_ << "step " << Echo(s.word) << "\n";
    const std::string where = HasTabs(dialog) ? "the tab \"" + CurrentTab(dialog) + "\"" : "the dialog \"" + Shown(TextOf(dialog)) + "\"";
    switch (s.kind) {
      case CliStep::Kind::Tab: {
        if (!HasTabs(dialog)) return Fail(dialog, "step " + Echo(s.word) + ": " + where + " has no tabs; it offers:" + Offers(dialog));
        const std::vector<std::u16string> titles = Stand::Sheets::TabTitles(dialog);
        for (size_t i = 0; i < titles.size(); ++i)
          if (Plain(titles[i]) == Plain(Stand::ToUtf16(s.target))) {
            SendMessageW(dialog, PSM_SETCURSEL, i, 0);
            Stand::Ui::PumpUntilIdle();
            // The page in front may refuse to be left, so the result is judged by the tab that is
            // in front after the change.
            if (CurrentTab(dialog) != Shown(titles[i]))
              return Fail(dialog, "step " + Echo(s.word) + ": the sheet stays on \"" + CurrentTab(dialog) + "\" (the page refused to be left)");
            Picture(dialog, false);
            return;
          }
        return Fail(dialog, "step " + Echo(s.word) + ": the sheet has no tab \"" + Echo(s.target) + "\"; it offers:" + Offers(dialog));
      }
      case CliStep::Kind::Click: {
        // By id any kind of control can be clicked; by caption only buttons, check boxes and radio
        // buttons, of which the first match is taken.
        HWND target = nullptr;
        if (!s.target.empty() && s.target[0] == '#') {
          const int id = std::atoi(s.target.c_str() + 1);
          for (HWND h : Controls(dialog))
            if (GetDlgCtrlID(h) == id) target = h;
        } else {
          for (HWND h : Controls(dialog))
            if (IsButtonLike(h) && Plain(TextOf(h)) == Plain(Stand::ToUtf16(s.target))) {
              target = h;
              break;
            }
        }
        if (!target) return Fail(dialog, "step " + Echo(s.word) + ": " + where + " has no button \"" + Echo(s.target) + "\"; it offers:" + Offers(dialog));
        // A click on a disabled control would do nothing, and the step would seem to have worked.
        if (!IsWindowEnabled(target)) return Fail(dialog, "step " + Echo(s.word) + ": \"" + Echo(s.target) + "\" is disabled on " + where);
        Stand::Ui::Click(target);
        Stand::Ui::PumpUntilIdle();
        // The sheet's own OK or Cancel can also be reached by click=, so a click may end it just
        // as the ok and cancel steps do.
        if (IsSheet(dialog) && Stand::Ui::DialogEnded(dialog)) closedByStep_ = true;
        return;
      }
      case CliStep::Kind::Pick: {
        HWND target = FindLabelled(dialog, s.target, &IsChoice);
        if (!target) return Fail(dialog, "step " + Echo(s.word) + ": " + where + " has no list or combo box \"" + Echo(s.target) + "\"; it offers:" + Offers(dialog));
        const std::vector<std::u16string> items = Items(target);
        // From here on `index` is the row in the list and hides the step's number.
        int index = -1;
        for (size_t i = 0; i < items.size(); ++i)
          if (Plain(items[i]) == Plain(Stand::ToUtf16(s.value))) {
            index = int(i);
            break;
          }
        if (index < 0) {
          std::string list;
          for (size_t i = 0; i < items.size(); ++i) list += (i ? ", \"" : "\"") + Shown(items[i]) + "\"";
          return Fail(dialog, "step " + Echo(s.word) + ": \"" + Echo(s.target) + "\" has no item \"" + Echo(s.value) + "\"; it offers: " + (list.empty() ? "nothing" : list));
        }
        if (!IsWindowEnabled(target)) return Fail(dialog, "step " + Echo(s.word) + ": \"" + Echo(s.target) + "\" is disabled on " + where);
        const bool combo = ClassOf(target) == u"COMBOBOX";
        // Box raises the counter while the choice is being handled, so the same number afterwards
        // means that no message came up.
        const int boxes = boxes_;
        Stand::Ui::Pick(target, index);
        Stand::Ui::PumpUntilIdle();
        // A choice refused with a message stays refused; a row the open list
        // did not show is chosen again as the keyboard does.
        if (boxes_ == boxes && SendMessageW(target, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0) != index) {
          // A row the open list does not show: chosen as the keyboard does.
          SendMessageW(target, combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(index), 0);
          // Selecting a row by message does not notify the parent, so the notification a user's
          // choice would cause is sent by hand. Without it the page would show the new row but not
          // act on it.
          const int id = GetDlgCtrlID(target);
          SendMessageW(GetParent(target), WM_COMMAND, MAKEWPARAM(id, combo ? CBN_SELENDOK : LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(target));
          Stand::Ui::PumpUntilIdle();
        }
        return;
      }
      case CliStep::Kind::Read: {
        // By label first (a box, then a text beside its label), by id, then
        // by caption (a button or a text).
        HWND target = FindLabelled(dialog, s.target, +[](HWND h) { return IsChoice(h) || IsEdit(h); });
        if (!target) target = FindLabelled(dialog, s.target, +[](HWND h) { return ClassOf(h) == u"STATIC"; });
        // The two searches above skip other kinds, such as buttons, even when the id fits; this
        // one takes any control that has it.
        if (!target && !s.target.empty() && s.target[0] == '#')
          target = FindLabelled(dialog, s.target, +[](HWND) { return true; });
        if (!target)
          for (HWND h : Controls(dialog))
            if (Plain(TextOf(h)) == Plain(Stand::ToUtf16(s.target))) {
              target = h;
              break;
            }
        if (!target) return Fail(dialog, "step " + Echo(s.word) + ": " + where + " has no control \"" + Echo(s.target) + "\"; it offers:" + Offers(dialog));
        // Each line of the text, then each item of a list.
        const std::u16string text = TextOf(target);
        // "A\r\nB" prints two lines. An empty line in the middle is printed as \"\", while an
        // empty text or a line break at the very end adds nothing.
        size_t from = 0;
        while (from <= text.size()) {
          size_t end = text.find(u'\n', from);
          if (end == std::u16string::npos) end = text.size();
          std::u16string line = text.substr(from, end - from);
          if (!line.empty() && line.back() == u'\r') line.pop_back();
          if (!line.empty() || end < text.size()) out_ << "  \"" << Shown(line) << "\"\n";
          from = end + 1;
        }
        if (IsChoice(target))
          for (const std::u16string& item : Items(target)) out_ << "  item \"" << Shown(item) << "\"\n";
        return;
      }
      case CliStep::Kind::Type: {
        HWND target = FindLabelled(dialog, s.target, &IsEdit);
        if (!target) return Fail(dialog, "step " + Echo(s.word) + ": " + where + " has no edit box \"" + Echo(s.target) + "\"; it offers:" + Offers(dialog));
        // The read-only bit is tested for plain edit boxes only, because the low style bits mean
        // other things in other window classes.
        if (!IsWindowEnabled(target) || (ClassOf(target) == u"EDIT" && (GetWindowLongW(target, GWL_STYLE) & ES_READONLY)))
          return Fail(dialog, "step " + Echo(s.word) + ": \"" + Echo(s.target) + "\" cannot be changed on " + where);
        if (IsTimeBox(target)) return TypeTime(dialog, target, s, where);
        HWND edit = target;
        if (ClassOf(target) == u"COMBOBOX") {
          // Keys and the selection have to go to the edit box inside the combo box, which is a
          // window of its own.
          COMBOBOXINFO info{sizeof info};
          if (GetComboBoxInfo(target, &info) && info.hwndItem) edit = info.hwndItem;
        }
        Stand::Ui::Click(edit);
        Stand::Ui::PumpUntilIdle();
        // Everything is selected so that the typed text replaces the old one. An empty text types
        // nothing, so the Delete key has to remove the selection.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        if (s.value.empty()) {
          Stand::Ui::PressKey(VK_DELETE);
        } else {
          Stand::Ui::Type(Stand::ToUtf16(s.value));
        }
        Stand::Ui::PumpUntilIdle();
        return;
      }
      case CliStep::Kind::Ok:
      case CliStep::Kind::Cancel:
      case CliStep::Kind::Apply: {
        // Checked before pressing, since a plain dialog would otherwise be sent a command with the
        // id 0.
        if (s.kind == CliStep::Kind::Apply && !HasTabs(dialog))
          return Fail(dialog, "step apply: " + where + " has no Apply button; it offers:" + Offers(dialog));
        Press(dialog, s.kind == CliStep::Kind::Ok ? IDOK : s.kind == CliStep::Kind::Cancel ? IDCANCEL : 0);
        if (IsSheet(dialog) && Stand::Ui::DialogEnded(dialog)) closedByStep_ = true;
        // Staying open is normal after Apply but a refusal after OK. Only the sheet is tested; a
        // dialog that stays open is left to the steps that follow.
        if (IsSheet(dialog) && s.kind != CliStep::Kind::Cancel && !Stand::Ui::DialogEnded(dialog) && s.kind == CliStep::Kind::Ok)
          return Fail(dialog, "step ok: the sheet stays open (a page refused the settings)");
        return;
      }
    }
  }

  // A time box is set as a user sets it from the keyboard: the hour field,
  // then the minute field, each stepped with the arrow keys.
  void TypeTime(HWND dialog, HWND box, const CliStep& s, const std::string& where) {
    // The third conversion catches anything after the minutes: "8:30" reads two values and is
    // accepted, "8:301" and "8:30pm" read three and are refused.
    int hour = -1, minute = -1;
    char extra = 0;
    if (std::sscanf(s.value.c_str(), "%2d:%2d%c", &hour, &minute, &extra) != 2 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59)
      return Fail(dialog, "step " + Echo(s.word) + ": \"" + Echo(s.target) + "\" on " + where +
                              " takes a time of day as H:MM");
    Stand::Ui::Click(box);
    Stand::Ui::PumpUntilIdle();
    SYSTEMTIME shown{};
    SendMessageW(box, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
    // Goes the shorter way round and relies on the field wrapping at its ends. From 22 to 1 in a
    // range of 24, `up` is 3, so Up is pressed three times; from 1 to 22 it is 21, so Down is
    // pressed three times.
    auto step = [](int from, int to, int range) {
      const int up = ((to - from) % range + range) % range;
      const bool down = up > range / 2;
      for (int i = 0; i < (down ? range - up : up); ++i) Stand::Ui::PressKey(down ? VK_DOWN : VK_UP);
      Stand::Ui::PumpUntilIdle();
    };
    // Right once, then left to the first field, wherever the box stood.
    Stand::Ui::PressKey(VK_RIGHT);
    for (int i = 0; i < 3; ++i) Stand::Ui::PressKey(VK_LEFT);
    // The arrow keys move relative to the time that was shown, so both start values come from the
    // one reading made before any key.
    step(shown.wHour, hour, 24);
    Stand::Ui::PressKey(VK_RIGHT);
    step(shown.wMinute, minute, 60);
  }

  // After the last step: OK on whatever is still open, the sheet last; with
  // no steps at all the sheet is cancelled.
  void Finish(HWND dialog) {
    // Taken before anything is pressed, as the window may be gone afterwards.
    Picture(dialog, true);
    if (IsSheet(dialog)) {
      if (steps_.empty()) {
        Press(dialog, IDCANCEL);
        return;
      }
      Press(dialog, IDOK);
      // Fail also cancels the sheet; otherwise it would stay open with no step left to close it.
      if (!Stand::Ui::DialogEnded(dialog)) Fail(dialog, "OK at the end: the sheet stays open (a page refused the settings)");
      return;
    }
    // A dialog that ignores OK would come back here forever. The count runs over the whole
    // command, so the 17th dialog met at the end gives up.
    if (++finishing_ > 16) return Fail(dialog, "OK at the end: the dialog \"" + Shown(TextOf(dialog)) + "\" stays open");
    Press(dialog, IDOK);
    // Queued anew because this step is used up and the sheet, or another dialog, still waits for
    // its OK.
    Stand::Ui::ScriptSteps({Make(-1)});
  }

  // Answers a message box that came up when step `index` was next. A box uses up a step: after a
  // click that raises a question, the next word has to answer it. Each path sets *answer to one of
  // the box's own buttons and returns true.
  bool Box(int index, const std::u16string& caption, const std::u16string& text, UINT type, int* answer) {
    ++boxes_;
    out_ << "message box \"" << Shown(caption) << "\": " << Shown(text) << "\n";
    if (HWND box = Stand::Ui::ShownMessageBox()) Picture(box, false, false);
    struct Named {
      int id;
      const char* name;
    };
    // Steps are matched against these fixed names and not against the captions drawn on the box.
    static const Named kNames[] = {{IDOK, "ok"},           {IDCANCEL, "cancel"},   {IDYES, "yes"},
                                   {IDNO, "no"},           {IDABORT, "abort"},     {IDRETRY, "retry"},
                                   {IDIGNORE, "ignore"},   {IDTRYAGAIN, "try again"}, {IDCONTINUE, "continue"}};
    // The order counts: the default button is given as a position in this list.
    std::vector<int> buttons;
    switch (type & MB_TYPEMASK) {
      case MB_OK: buttons = {IDOK}; break;
      case MB_OKCANCEL: buttons = {IDOK, IDCANCEL}; break;
      case MB_ABORTRETRYIGNORE: buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
      case MB_YESNOCANCEL: buttons = {IDYES, IDNO, IDCANCEL}; break;
      case MB_YESNO: buttons = {IDYES, IDNO}; break;
      case MB_RETRYCANCEL: buttons = {IDRETRY, IDCANCEL}; break;
      default: buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    }
    auto nameOf = [&](int id) {
      for (const Named& n : kNames)
        if (n.id == id) return std::string(n.name);
      return std::to_string(id);
    };
    std::string offered;
    for (size_t i = 0; i < buttons.size(); ++i) offered += (i ? ", \"" : "\"") + nameOf(buttons[i]) + "\"";
    // The default button: what the box answers to a step meant elsewhere
    // and at the end (OK pressed on what is open).
    const size_t def = (type & MB_DEFMASK) >> 8;
    // In a yes/no box whose second button is the default, `def` is 1 and the answer is "no". A
    // position past the last button falls back on the first.
    const int fallback = buttons[def < buttons.size() ? def : 0];
    // A yes/no box or one with OK alone has no Cancel, so cancelling it gives the default answer.
    const int cancel = std::count(buttons.begin(), buttons.end(), IDCANCEL) ? IDCANCEL : fallback;
    // The end step takes the default button, as Enter would; a step that runs after a failure
    // cancels instead.
    if (index < 0 || !error_.empty()) {
      *answer = index == -1 && error_.empty() ? fallback : cancel;
      out_ << "  answered \"" << nameOf(*answer) << "\"\n";
      // The end step stays for the dialog below: taken, and queued again.
      if (index == -1) Stand::Ui::ScriptSteps({Make(-1)});
      return true;
    }
    const CliStep& s = steps_[size_t(index)];
    // Stays empty for the other kinds, such as tab= or type=. No button has an empty name, so
    // these end in the error below.
    std::string wanted;
    if (s.kind == CliStep::Kind::Ok) wanted = "ok";
    if (s.kind == CliStep::Kind::Cancel) wanted = "cancel";
    if (s.kind == CliStep::Kind::Click) wanted = Plain(Stand::ToUtf16(s.target));
    for (int b : buttons)
      if (nameOf(b) == wanted) {
        out_ << "step " << Echo(s.word) << "\n";
        *answer = b;
        return true;
      }
    // Set directly and not through Fail, because there is no dialog at hand to cancel here. No
    // earlier error can be overwritten, as the test above has already returned in that case.
    error_ = "step " + Echo(s.word) + ": the message box \"" + Shown(caption) + "\" offers the buttons " + offered;
    // Answered as cancelled; the steps after it cancel the rest.
    *answer = cancel;
    return true;
  }

  // A popup menu a step opened: pictured and listed; click=ITEM chooses an
  // item, cancel dismisses it; after the last step it is dismissed.
  bool Menu(int index, const std::vector<Stand::Ui::MenuItemRecord>& items, UINT* chosen) {
    // The list is built before the step is looked at, since both the output and the error text use
    // it. Dimmed items are marked, so a refused choice can be understood.
    std::string listed;
    for (const Stand::Ui::MenuItemRecord& it : items) {
      if (it.type & MFT_SEPARATOR) continue;
      std::string text = Shown(it.text);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      listed += (listed.empty() ? "\"" : ", \"") + text + ((it.state & MFS_GRAYED) ? "\" (dimmed)" : "\"");
    }
    out_ << "menu: " << (listed.empty() ? "no items" : listed) << "\n";
    if (!pngDir_.empty())
      if (HWND window = Stand::Ui::ShownMenu()) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d-", ++pictures_);
        const std::string path = pngDir_ + "/" + number + "Menu.png";
        out_ << "picture " << path << (Stand::Gdi::SavePng(window, path) ? "" : " could not be written") << "\n";
      }
    *chosen = 0;
    if (index < 0 || !error_.empty()) {
      // The end step stays for the dialog below: taken, and queued again.
      if (index == -1) Stand::Ui::ScriptSteps({Make(-1)});
      return true;
    }
    const CliStep& s = steps_[size_t(index)];
    // The chosen id is still 0 here, which stands for a menu closed without a choice.
    if (s.kind == CliStep::Kind::Cancel) {
      out_ << "step " << Echo(s.word) << "\n";
      return true;
    }
    if (s.kind == CliStep::Kind::Click) {
      const std::string wanted = Plain(Stand::ToUtf16(s.target));
      for (const Stand::Ui::MenuItemRecord& it : items) {
        if ((it.type & MFT_SEPARATOR) || Plain(it.text) != wanted) continue;
        // A dimmed item is an error of its own and not a missing one; the menu closes without a
        // choice and the steps after it cancel the rest.
        if (it.state & MFS_GRAYED) {
          error_ = "step " + Echo(s.word) + ": the menu item \"" + Shown(it.text) + "\" is dimmed";
          return true;
        }
        out_ << "step " << Echo(s.word) << "\n";
        *chosen = it.id;
        return true;
      }
    }
    // Reached by an item that is not there and by every kind of step other than click= and cancel.
    error_ = "step " + Echo(s.word) + ": the menu offers the items " + (listed.empty() ? "none" : listed) +
             " (click=ITEM chooses one, cancel closes it)";
    return true;
  }

  std::vector<CliStep> steps_;
  std::string pngDir_;
  std::ostream& out_;
  // Null until the first step is played.
  HWND sheet_ = nullptr;
  std::set<HWND> seen_;
  std::set<std::string> pictured_;
  // Once set, it turns the steps still to come into cancelling ones.
  std::string error_;
  int pictures_ = 0;
  int finishing_ = 0;
  // Compared before and after a choice in a list to notice a message.
  int boxes_ = 0;
  bool closedByStep_ = false;
};

}  // namespace

// `device` opens the printer's properties, otherwise this user's printing preferences. What keeps
// the sheet from opening is thrown as Failure; a step that fails is written to `err` after the
// sheet has closed and gives kFailure.
int OpenSheetCommand(bool device, const std::string& printer, const std::string& pngDir,
                     const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  std::vector<CliStep> steps;
  // All words are parsed first, so a slip in the last one is reported before any step has touched
  // the sheet.
  for (const std::string& w : words) steps.push_back(ParseStep(w));
  if (!pngDir.empty()) {
    std::error_code ec;
    // The error code only keeps this call from throwing; the test below decides, and it also
    // accepts a folder that was there before.
    std::filesystem::create_directories(pngDir, ec);
    if (!std::filesystem::is_directory(pngDir)) throw Failure("--png: \"" + Echo(pngDir) + "\" is not a folder that can be made");
  }
  if (!PrinterExists(printer)) throw Failure("printer \"" + Echo(printer) + "\" is not installed (\"qvhost install\" installs it)");
  Player player(std::move(steps), pngDir, out);
  // Steps left from elsewhere would be played before this command's own. The queue has to be full
  // before the sheet opens, as nothing adds the first steps later.
  Stand::Ui::ClearSteps();
  player.Queue();
  Stand::PrinterUi::SheetOutcome outcome;
  const std::u16string name = Stand::ToUtf16(printer);
  const DWORD e = device ? Stand::PrinterUi::PrinterProperties(nullptr, name, &outcome)
                         : Stand::PrinterUi::PrintingPreferences(nullptr, name, &outcome);
  // Words after the one that closed the sheet may still be queued, and their handlers point to the
  // local player.
  Stand::Ui::ClearSteps();
  if (e) throw Failure("the " + std::string(device ? "printer properties" : "printing preferences") + " of \"" + Echo(printer) + "\" do not open (" + ErrorText(e) + ")");
  const std::string what = device ? "the printer's settings" : "this user's settings";
  if (outcome.readOnly)
    out << "You may not change the settings of \"" << Echo(printer) << "\": the sheet was read-only and nothing was stored.\n";
  // A failed step comes before the sheet's own result, because the cancelling it caused would
  // otherwise be reported as an ordinary Cancel with kOk. Settings stored by an earlier apply step
  // are not taken back, so the message tells the two cases apart.
  if (!player.Error().empty()) {
    err << "qvhost: " << player.Error() << "\n";
    if (outcome.stores)
      err << "qvhost: what Apply stored before stays\n";
    else
      err << "qvhost: nothing was stored\n";
    return kFailure;
  }
  if (outcome.refused) {
    err << "qvhost: the driver refused the settings the sheet left; " << (outcome.stores ? "what Apply stored before stays" : "nothing was stored") << "\n";
    return kFailure;
  }
  // 1 means the sheet was closed with OK and 0 that it was cancelled; other values count as a
  // sheet that could not be shown. OK without any store is still a success.
  if (outcome.sheetResult == 1)
    out << (outcome.stores ? "Stored as " + what + "." : std::string("OK pressed; nothing to store.")) << "\n";
  else if (outcome.sheetResult == 0)
    out << (outcome.stores ? "Cancelled; what Apply stored stays as " + what + "." : std::string("Cancelled; nothing was stored.")) << "\n";
  else
    throw Failure("the sheet of \"" + Echo(printer) + "\" could not be shown");
  (void)player.Pictures();
  return kOk;
}

}  // namespace QvHost
