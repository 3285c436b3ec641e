// ShellExecuteW: recorded, starts nothing, answered from the script.
#include <deque>
#include <mutex>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/shell.h"
#include "win/kernel.h"
#include "win/shellapi.h"

namespace {

struct ShellState {
  std::mutex lock;
  std::vector<Stand::ShellExecuteCall> calls;
  std::deque<INT_PTR> answers;
};

// The state is created on first use and never deleted, so it outlives static destruction. A reset
// empties both containers under the lock but keeps the object, because the callback holds its
// pointer.
ShellState& State() {
  static ShellState* s = [] {
    auto* st = new ShellState;
    Stand::RegisterReset("modules.shellexecute", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->calls.clear();
      st->answers.clear();
    });
    return st;
  }();
  return *s;
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

const bool kExport = [] {
  Stand::RegisterPseudoModule(u"shell32.dll", {{"ShellExecuteW", Stand::ExportOf(&ShellExecuteW), 0}});
  return true;
}();

}  // namespace

namespace Stand {

// Swapping with an empty vector hands over the recorded calls and clears the record in one locked
// step, so a second take returns just the calls made in between.
std::vector<ShellExecuteCall> TakeShellExecutes() {
  ShellState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<ShellExecuteCall> out;
  out.swap(s.calls);
  return out;
}

void ScriptShellExecute(INT_PTR result) {
  ShellState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers.push_back(result);
}

}  // namespace Stand

extern "C" HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                   LPCWSTR lpDirectory, INT nShowCmd) {
  ShellState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  Stand::ShellExecuteCall call;
  call.owner = hwnd;
  call.defaultVerb = lpOperation == nullptr;
  call.operation = Text(lpOperation);
  call.file = Text(lpFile);
  call.parameters = Text(lpParameters);
  call.directory = Text(lpDirectory);
  call.show = nShowCmd;
  s.calls.push_back(std::move(call));
  INT_PTR answer = 42;
  // Scripted answers are used oldest first, one per call, and 42 stands when none is queued;
  // ShellExecute results above 32 mean success. A call with an empty file still uses up an answer
  // before 2 replaces it.
  if (!s.answers.empty()) {
    answer = s.answers.front();
    s.answers.pop_front();
  }
  // An empty program cannot be found.
  if (!lpFile || !*lpFile) answer = 2;  // SE_ERR_FNF
  return reinterpret_cast<HINSTANCE>(answer);
}
