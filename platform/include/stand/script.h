// Scripted answers for prompts the system shows, and the record of them.
// A test scripts every prompt it causes; a prompt without an answer never
// blocks: it answers "could not be shown" and is noted as an unscripted
// prompt, which the test fixture turns into a test failure. Tools switch to
// PromptMode::Tool, where prompts take their default answer and print their
// text to the tool's prompt output (stderr unless the tool names another).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace Stand {

enum class PromptMode { Scripted, Tool };
void SetPromptMode(PromptMode mode);  // survives ResetAll()
PromptMode GetPromptMode();

// Where PromptMode::Tool writes its prompt lines (each without its newline);
// an empty sink restores stderr. A tool that runs its commands in-process
// points it at the command's error stream, so the command's caller sees
// what a user of the program would. Survives ResetAll().
void SetToolPromptSink(std::function<void(const std::string&)> sink);
void WriteToolPromptLine(const std::string& line);

// Prompts that had no scripted answer, oldest first ("MessageBox 'caption':
// text"); every prompting area reports here. Cleared by ResetAll().
void ReportUnscriptedPrompt(const std::string& description);
std::vector<std::string> TakeUnscriptedPrompts();

// ---- message boxes ----

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string caption;  // "Error" when the caller passed NULL, as on Windows
  std::u16string text;
  UINT type = 0;
  int answer = 0;
  // SHMessageBoxCheckW only: the remembered value's name, and whether the
  // user ticked "don't show again".
  std::u16string checkValueName;
  bool checked = false;
};

// Answers for the next boxes, in order (IDOK, IDYES, ..., or 0 for a box
// that could not be shown).
void ScriptMessageBoxAnswer(int id);
// The same for a box with a check box, which the user ticks or leaves.
// MessageBoxW takes such an answer as a plain one.
void ScriptMessageBoxCheckAnswer(int id, bool dontShowAgain);
// The boxes shown so far, oldest first; clears the record.
std::vector<MessageBoxRecord> TakeMessageBoxes();

// ---- FormatMessage with a known argument count ----

// FormatMessageW with FORMAT_MESSAGE_ARGUMENT_ARRAY implied: `args` holds
// `count` inserts (%1 is args[0]); an insert beyond them fails with
// ERROR_INVALID_PARAMETER instead of reading past the array.
DWORD FormatMessageSafeW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                         const DWORD_PTR* args, size_t count);

}  // namespace Stand
