// HtmlHelpW ("hhctrl.ocx"): recorded, opens no viewer, answered from the
// script. A blocking answer waits on the injectable clock, so a caller's
// timed wait runs out without real waiting.
#include <algorithm>
#include <deque>
#include <mutex>

#include "stand/htmlhelp.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "win/htmlhelp.h"
#include "win/kernel.h"

namespace {

// The lock guards all three lists. Answers are used up in the order they were scripted.
struct HelpState {
  std::mutex lock;
  std::vector<Stand::Help::HtmlHelpCall> calls;
  std::deque<Stand::Help::Viewer> answers;
  std::vector<HANDLE> blocked;  // one event per waiting call
};

// The caller must hold the lock. The events are only signalled here; each waiting call closes its
// own.
void ReleaseBlockedLocked(HelpState& s) {
  for (HANDLE h : s.blocked) SetEvent(h);
  s.blocked.clear();
}

HelpState& HelpRequests() {
  // Created on first use and not destroyed, so the pointer held by the reset hook stays valid.
  static HelpState* s = [] {
    auto* st = new HelpState;
    Stand::RegisterReset("ui.htmlhelp", [st] {
      // Waiting calls are let go first, so that none stays blocked after the reset.
      std::lock_guard<std::mutex> g(st->lock);
      ReleaseBlockedLocked(*st);
      st->calls.clear();
      st->answers.clear();
    });
    return st;
  }();
  return *s;
}

// The constant exists for its initialiser, which registers the export during static
// initialisation.
const bool kExport = [] {
  Stand::RegisterPseudoModule(u"hhctrl.ocx", {{"HtmlHelpW", Stand::ExportOf(&HtmlHelpW), 0}});
  return true;
}();

}  // namespace

namespace Stand::Help {

std::vector<HtmlHelpCall> TakeHtmlHelpCalls() {
  HelpState& s = HelpRequests();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<HtmlHelpCall> out;
  // Swapping empties the record, so a second call returns only what came in between.
  out.swap(s.calls);
  return out;
}

void ScriptViewer(Viewer answer) {
  HelpState& s = HelpRequests();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers.push_back(answer);
}

// A made-up value that callers can compare with; no window stands behind it.
HWND ViewerWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4C48)); }

void ReleaseViewers() {
  HelpState& s = HelpRequests();
  std::lock_guard<std::mutex> g(s.lock);
  ReleaseBlockedLocked(s);
}

size_t BlockedViewers() {
  HelpState& s = HelpRequests();
  std::lock_guard<std::mutex> g(s.lock);
  return s.blocked.size();
}

}  // namespace Stand::Help

extern "C" HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  HelpState& s = HelpRequests();
  // The answer when nothing has been scripted.
  Stand::Help::Viewer answer = Stand::Help::Viewer::Opens;
  HANDLE gate = nullptr;
  {
    // The lock is given up before the wait below; otherwise ReleaseViewers could not get it to end
    // that wait.
    std::lock_guard<std::mutex> g(s.lock);
    Stand::Help::HtmlHelpCall call;
    call.caller = hwndCaller;
    call.file = pszFile ? std::u16string(pszFile) : std::u16string();
    call.command = uCommand;
    call.data = dwData;
    call.thread = GetCurrentThreadId();
    s.calls.push_back(std::move(call));
    if (!s.answers.empty()) {
      answer = s.answers.front();
      s.answers.pop_front();
    }
    if (answer == Stand::Help::Viewer::Blocks) {
      // A manual-reset event stays signalled, so a release that comes before the wait begins is
      // not lost.
      gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (gate) s.blocked.push_back(gate);
    }
  }
  if (answer == Stand::Help::Viewer::Fails) return nullptr;
  if (gate) {
    WaitForSingleObject(gate, INFINITE);
    {
      std::lock_guard<std::mutex> g(s.lock);
      // Must come before CloseHandle, or a later release could signal a closed handle. After a
      // release the list is already empty of it and nothing is removed.
      s.blocked.erase(std::remove(s.blocked.begin(), s.blocked.end(), gate), s.blocked.end());
    }
    CloseHandle(gate);
  }
  return Stand::Help::ViewerWindow();
}
