// Message boxes: shown as a dialog window, answered from the script by
// pressing one of its buttons, and recorded.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "win/codepage.h"
#include "win/registry.h"
#include "internal.h"
#include "msgbox_window.h"
#include "win/ui.h"

namespace {

// All fields are read and written under `lock`. It is not recursive, so code that holds it must
// not call back into the functions below that take it.
struct PromptState {
  std::mutex lock;
  struct Answer {
    int id;
    bool tick;
  };
  // Scripted answers, used in the order they were queued. A box answered by a loop step or in tool
  // mode takes none.
  std::deque<Answer> answers;
  std::vector<Stand::MessageBoxRecord> boxes;
  // Boxes that found no scripted answer, or were given one they have no button for.
  std::vector<std::string> unscripted;
  Stand::PromptMode mode = Stand::PromptMode::Scripted;
  std::function<void(const std::string&)> toolSink;
};

// Built on the first call, so the registration below can rely on it during static initialisation.
PromptState& Prompts() {
  static PromptState s;
  return s;
}

// Registered before main runs. The reset leaves `mode` and `toolSink` as they are; whoever changes
// them has to put them back.
const bool g_registered = [] {
  Stand::RegisterReset("prompts", [] {
    std::lock_guard<std::mutex> lock(Prompts().lock);
    Prompts().answers.clear();
    Prompts().boxes.clear();
    Prompts().unscripted.clear();
  });
  return true;
}();

// The buttons of a box type, left to right.
std::vector<int> Buttons(UINT type) {
  // The mask drops the icon, default button and window flags. A type not listed gives an empty
  // list, which Show treats as refused.
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {};
  }
}

// The first call measures and the second converts. With a length of -1 the count includes the
// terminating null, so the string is cut to n - 1. Null text or a failed conversion gives an empty
// string.
std::u16string FromAcp(LPCSTR text) {
  if (!text) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// `checkValue` is the remembered value's name of a box with a check box, or
// null; `ticked` receives whether the user ticked it.
int Show(HWND owner, std::u16string text, std::u16string caption, UINT type, LPCWSTR checkValue = nullptr,
         bool* ticked = nullptr) {
  std::vector<int> buttons = Buttons(type);
  Stand::MessageBoxRecord record{owner, std::move(caption), std::move(text), type, 0};
  if (checkValue) record.checkValueName = checkValue;
  // Built from the record, since caption and text have been moved out of the parameters.
  std::string description = "MessageBox '" + Stand::ToUtf8(record.caption) + "': " + Stand::ToUtf8(record.text);
  if (buttons.empty()) {
    // Windows refuses such a type: no box, last error 87.
    SetLastError(ERROR_INVALID_PARAMETER);
    // The refused box is still recorded, with answer 0, but it uses up no scripted answer and is
    // not listed as unscripted.
    std::lock_guard<std::mutex> lock(Prompts().lock);
    Prompts().boxes.push_back(std::move(record));
    return 0;
  }
  // The window is there while the answer is asked for, so whoever answers
  // can look at it (Stand::Ui::ShownMessageBox).
  HWND box = qvui::CreateMessageBoxWindow(owner, record.text, record.caption, type, buttons);
  // Inside a scripted modal loop the box takes the loop's next step.
  int stepAnswer = 0;
  bool fromStep = qvui::TakeBoxAnswer(record.caption, record.text, type, &stepAnswer);
  // Taken only now, so the window was created and the step asked without it. Code run by those
  // calls can therefore queue answers without a deadlock.
  std::unique_lock<std::mutex> lock(Prompts().lock);
  if (fromStep) {
    // A tool's own step answers too: the step reports the box itself.
    record.answer = stepAnswer;
  } else if (Prompts().mode == Stand::PromptMode::Tool) {
    // The default button's index sits in bits 8 to 11. MB_DEFBUTTON2 is 0x100 and gives 1;
    // MB_DEFBUTTON4 gives 3, which a Yes/No box lacks, so its first button is used.
    size_t def = (type & MB_DEFMASK) >> 8;
    record.answer = buttons[def < buttons.size() ? def : 0];
    // The sink runs with the lock held, so it must not call the prompt functions of this file.
    if (Prompts().toolSink)
      Prompts().toolSink(description);
    else
      std::fprintf(stderr, "%s\n", description.c_str());
  } else if (!Prompts().answers.empty()) {
    record.answer = Prompts().answers.front().id;
    // A tick counts only for a box that has a check box.
    record.checked = checkValue && Prompts().answers.front().tick;
    Prompts().answers.pop_front();
    // 0 stands for closing the box without a button and is accepted for each type. An answer that
    // fits no button is reported but still returned.
    bool possible = record.answer == 0;
    for (int b : buttons) possible = possible || b == record.answer;
    if (!possible)
      Prompts().unscripted.push_back(description + " (scripted answer " + std::to_string(record.answer) +
                               " is not one of its buttons)");
  } else {
    // The answer stays 0, so the caller goes on instead of waiting.
    std::fprintf(stderr, "unscripted %s\n", description.c_str());
    Prompts().unscripted.push_back(description);
  }
  // The answer and the tick are read before the record is moved away.
  int answer = record.answer;
  if (ticked) *ticked = record.checked;
  Prompts().boxes.push_back(std::move(record));
  // Pressing the button happens without the lock, like creating the window.
  lock.unlock();
  // The answer presses its button; one the box lacks (or 0) just closes it.
  if (box) qvui::AnswerMessageBoxWindow(box, answer);
  return answer;
}

constexpr const char16_t* kDontShowKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";

// Only the presence of the value counts; its data is not read. A key that cannot be opened means
// nothing is remembered.
bool IsRemembered(LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kDontShowKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool found = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

// A failure is not reported; the box is then simply shown again next time.
void Remember(LPCWSTR name) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kDontShowKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  static const char16_t kNo[] = u"NO";
  // The size includes the terminating null: three characters, 6 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof(kNo));
  RegCloseKey(key);
}

// Registered during static initialisation, so the function can be found through the module by name
// or by ordinal 191.
const bool kShlwapi = [] {
  Stand::RegisterPseudoModule(u"shlwapi.dll", {{"SHMessageBoxCheckW", Stand::ExportOf(&SHMessageBoxCheckW), 191}});
  return true;
}();

}  // namespace

namespace Stand {

void SetPromptMode(PromptMode mode) {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  Prompts().mode = mode;
}

PromptMode GetPromptMode() {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  return Prompts().mode;
}

// An empty sink sends the lines back to stderr.
void SetToolPromptSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  Prompts().toolSink = std::move(sink);
}

// Shares the lock with Show, so lines from several threads do not mix; the sink is again called
// with the lock held.
void WriteToolPromptLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  if (Prompts().toolSink)
    Prompts().toolSink(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void ReportUnscriptedPrompt(const std::string& description) {
  std::fprintf(stderr, "unscripted %s\n", description.c_str());
  std::lock_guard<std::mutex> lock(Prompts().lock);
  Prompts().unscripted.push_back(description);
}

// Hands over the list and leaves it empty, so each entry is reported once. TakeMessageBoxes does
// the same for the records.
std::vector<std::string> TakeUnscriptedPrompts() {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  return std::exchange(Prompts().unscripted, {});
}

void ScriptMessageBoxAnswer(int id) {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  Prompts().answers.push_back({id, false});
}

void ScriptMessageBoxCheckAnswer(int id, bool dontShowAgain) {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  Prompts().answers.push_back({id, dontShowAgain});
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
  std::lock_guard<std::mutex> lock(Prompts().lock);
  return std::exchange(Prompts().boxes, {});
}

}  // namespace Stand

// Null text becomes an empty string and a null caption becomes "Error".
extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return Show(owner, text ? std::u16string(text) : std::u16string(), caption ? std::u16string(caption) : u"Error",
              type);
}

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return Show(owner, FromAcp(text), caption ? FromAcp(caption) : u"Error", type);
}

extern "C" int SHMessageBoxCheckW(HWND hwnd, LPCWSTR text, LPCWSTR caption, UINT type, int defaultAnswer,
                                  LPCWSTR valueName) {
  if (!valueName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A remembered box gives the default at once: no window, no record, and no scripted answer used.
  if (IsRemembered(valueName)) return defaultAnswer;
  bool ticked = false;
  int answer = Show(hwnd, text ? std::u16string(text) : std::u16string(), caption ? std::u16string(caption) : u"",
                    type, valueName, &ticked);
  // Cancelling or closing the box is not a choice to keep, so the tick is ignored then.
  if (ticked && answer != 0 && answer != IDCANCEL) Remember(valueName);
  return answer;
}
