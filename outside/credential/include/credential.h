// Our stand-in of the outside credential component: an in-process COM class
// that asks the user for an identifier, a password and an account. The
// system does not ship it; a test switches it present (or slow), scripts
// the user's answer and reads every call back. ResetAll() makes it absent
// again and forgets script and record.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Outside::Credential {

// {1F31593B-ADAB-461A-BE77-99B2A7B0686F}
inline constexpr CLSID kClass = {0x1F31593B, 0xADAB, 0x461A, {0xBE, 0x77, 0x99, 0xB2, 0xA7, 0xB0, 0x68, 0x6F}};
// {1970A916-F7FB-4C33-B191-351C5ACE45B6}
inline constexpr IID kInterface = {0x1970A916, 0xF7FB, 0x4C33, {0xB1, 0x91, 0x35, 0x1C, 0x5A, 0xCE, 0x45, 0xB6}};

// The component's interface in its slot order after IUnknown's three.
struct ICredentialPrompt : public IUnknown {
  // 3: the number the printer library's string 8308 holds.
  virtual HRESULT STDMETHODCALLTYPE SetNumber(DWORD number) = 0;
  // 4: not used by the driver; answers E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
  // 5: one input field and its rules (a narrow multi-string); 0 accepted.
  virtual HRESULT STDMETHODCALLTYPE DefineField(LPCSTR field, LPCSTR rules) = 0;
  // 6: the prompt over `owner`, starting at `firstField`. 0 answered, with
  // the narrow multi-string "UserID=…", "Password=…", "AccountID=…" in
  // `answer` cut to *size bytes (*size then the bytes written); 1 cancelled.
  virtual HRESULT STDMETHODCALLTYPE Prompt(HWND owner, LPCSTR firstField, LPSTR answer, DWORD* size) = 0;
};

enum class Presence {
  Absent,   // CoCreateInstance: REGDB_E_CLASSNOTREG
  Present,  // made at once
  Slow,     // made after the set delay on the clock
};
void SetPresence(Presence presence, DWORD slowMilliseconds = 0);

enum class Outcome { Answered, Cancelled, Failed };
struct Answer {
  Outcome outcome = Outcome::Answered;
  HRESULT failure = E_FAIL;  // the result of a failed prompt
  std::string userId, password, accountId;
};
void SetAnswer(const Answer& answer);
// DefineField answers `hr` for `field` (S_OK lifts it).
void RefuseField(const std::string& field, HRESULT hr);

struct Field {
  std::string name;
  std::vector<std::string> rules;  // the multi-string's entries, in order
};
struct PromptCall {
  HWND owner = nullptr;
  std::string firstField;
  DWORD size = 0;  // the buffer's size as given
};
struct Record {
  int created = 0;
  std::vector<DWORD> numbers;
  std::vector<Field> fields;
  std::vector<PromptCall> prompts;
  int live = 0;  // instances not yet released
};
Record Calls();

}  // namespace Outside::Credential
