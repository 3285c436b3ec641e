// Test hooks of ShellExecuteW: what was asked, and the answers.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace Stand {

struct ShellExecuteCall {
  HWND owner = nullptr;
  bool defaultVerb = true;  // lpOperation NULL
  std::u16string operation, file, parameters, directory;  // "" for NULL
  INT show = 0;
};
std::vector<ShellExecuteCall> TakeShellExecutes();

// Answers for the next calls, in order; without one a call answers 42.
void ScriptShellExecute(INT_PTR result);

}  // namespace Stand
