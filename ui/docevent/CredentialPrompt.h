// The print-time credential prompt: uikit drives an outside in-process
// component (user ID, password, account) on a thread of its own with COM
// set up there, and copies the answers into the caller's texts.
#pragma once

#include "windows.h"

namespace Qvpf {

// The caller's texts, in this order and without gaps.
struct CredentialTexts {
  WCHAR user[33];
  WCHAR password[17];
  WCHAR account[33];
};
static_assert(sizeof(CredentialTexts) == (33 + 17 + 33) * 2);

// The outside component's operations by their slot in its table (COM's
// binary layout): IUnknown's three, then 3, an unused 4, 5 and 6.
struct CredentialInputSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(void* self, REFIID riid, void** out);
  ULONG(STDMETHODCALLTYPE* AddRef)(void* self);
  ULONG(STDMETHODCALLTYPE* Release)(void* self);
  HRESULT(STDMETHODCALLTYPE* SetNumber)(void* self, DWORD number);
  HRESULT(STDMETHODCALLTYPE* Unused4)(void* self);
  HRESULT(STDMETHODCALLTYPE* DefineField)(void* self, LPCSTR field, LPCSTR rules);
  HRESULT(STDMETHODCALLTYPE* Prompt)(void* self, HWND owner, LPCSTR first, LPSTR answer, DWORD* size);
};

struct CredentialPromptState {
  BYTE scramble = 0;  // the password is kept in its stored form
  CredentialTexts* texts = nullptr;
  IUnknown* component = nullptr;
};

// Runs the prompt on a thread and waits for it; 1 answered and copied, else
// 0. `cancel` gets the thread's cancel flag.
BYTE RunCredentialPromptThread(CredentialPromptState* state, BYTE* cancel);
// The prompt over `owner` with the state's component.
bool PromptCredentials(CredentialPromptState* state, HWND owner, BYTE* cancel);

// The rules entries of one field (a multi-string, for tests as well).
void CredentialFieldRules(DWORD flags, DWORD minLength, DWORD maxLength, char* out, size_t capacity);

}  // namespace Qvpf
