/*
 * Asks the user for a user ID, password and account through an in-process COM component and copies
 * the answers into the caller's fixed wide arrays. RunCredentialPromptThread starts a thread and
 * blocks until it ends; the thread sets up COM, creates the component and keeps it in the shared
 * CredentialPromptState just for the call of PromptCredentials. That call defines the fields with
 * rules from CredentialFieldRules, shows the prompt and splits the answer into pairs.
 */
#include "CredentialPrompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MultiSz.h"
#include "PrinterLibrary.h"
#include "storage/Scrambler.h"
#include "win/com.h"

namespace Qvpf {

namespace {

const CLSID kCredentialClass = {0x1F31593B, 0xADAB, 0x461A, {0xBE, 0x77, 0x99, 0xB2, 0xA7, 0xB0, 0x68, 0x6F}};
const IID kCredentialInterface = {0x1970A916, 0xF7FB, 0x4C33, {0xB1, 0x91, 0x35, 0x1C, 0x5A, 0xCE, 0x45, 0xB6}};

constexpr UINT kNumberString = 8308;
constexpr DWORD kAnswerSize = 1024;

// Secrets do not outlive their use on the stack.
void Wipe(void* bytes, size_t size) {
  // Writing through a volatile pointer keeps the compiler from dropping these stores to memory
  // that is not read again.
  volatile BYTE* p = static_cast<volatile BYTE*>(bytes);
  while (size--) *p++ = 0;
}

// Lives on the stack of RunCredentialPromptThread, which must therefore wait for the thread
// without a time limit.
struct ThreadWork {
  CredentialPromptState* state;
  BYTE cancel;
  BYTE result;
};

DWORD WINAPI PromptThread(LPVOID parameter) {
  auto* work = static_cast<ThreadWork*>(parameter);
  work->result = 0;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  void* made = nullptr;
  if (SUCCEEDED(CoCreateInstance(kCredentialClass, nullptr, CLSCTX_INPROC_SERVER, kCredentialInterface, &made)) &&
      made) {
    work->state->component = static_cast<IUnknown*>(made);
    work->result = PromptCredentials(work->state, GetDesktopWindow(), &work->cancel) ? 1 : 0;
    // Released before CoUninitialize ends the apartment it was made in.
    work->state->component->Release();
    work->state->component = nullptr;
  }
  // S_FALSE, COM already set up on this thread, needs its CoUninitialize too; a failed init must
  // not be balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  return 0;
}

// A narrow answer into a fixed wide array, only when it fits whole with its
// terminator; false leaves the array as it was.
bool CopyWhenFits(const char* value, WCHAR* out, size_t units) {
  // The count includes the terminator: 32 single-unit characters need 33 units and fit texts.user,
  // 33 need 34 and do not.
  const int needed = MultiByteToWideChar(CP_ACP, 0, value, -1, nullptr, 0);
  if (needed <= 0 || size_t(needed) * 2 > units * 2) return false;
  return MultiByteToWideChar(CP_ACP, 0, value, -1, out, int(units)) > 0;
}

DWORD NumberFromPrinterLibrary() {
  if (!Qvps::LoadPrinterDll()) return 0;
  WCHAR text[1025] = {};
  if (LoadStringW(Qvps::PrinterDllModule(), kNumberString, text, 1024) <= 0) return 0;
  std::string narrow;
  for (const WCHAR* p = text; *p; ++p) narrow.push_back(*p < 0x80 ? char(*p) : '?');
  return DWORD(std::strtoul(narrow.c_str(), nullptr, 10));
}

}  // namespace

void CredentialFieldRules(DWORD flags, DWORD minLength, DWORD maxLength, char* out, size_t capacity) {
  Qvps::CMultiSzA rules;
  const char* range = "CodeRange=";
  // The first match in the order 1, 4, 2, 8 sets the range. UserID's 0x31 holds bits 1 and 0x20,
  // so it gets the three-part range and NullValid=False; Password's 0x02 gets 0x20-0x7e and
  // NullValid=True.
  if (flags & 1)
    range = "CodeRange=0x20-0x7e,0xa1-0xdf,0x8140-0xfcfc";
  else if (flags & 4)
    range = "CodeRange=0xa0-0xff";
  else if (flags & 2)
    range = "CodeRange=0x20-0x7e";
  else if (flags & 8)
    range = "CodeRange=0x30-0x39";
  rules.Add(range);
  char length[64];
  std::snprintf(length, sizeof length, "ValidLength=%lu-%lu", static_cast<unsigned long>(minLength),
                static_cast<unsigned long>(maxLength));
  rules.Add(length);
  rules.Add(flags & 0x20 ? "NullValid=False" : "NullValid=True");
  // The used part and the closing empty entry.
  size_t used = 0;
  const char* buffer = rules.Buffer();
  while (used < size_t(Qvps::CMultiSzA::kBufferSize) && buffer[used]) used += std::strlen(buffer + used) + 1;
  // The closing empty entry needs one more byte; a buffer too small gets an empty multi-string,
  // not a cut one.
  if (capacity < used + 1) {
    if (capacity >= 2) out[0] = out[1] = 0;
    return;
  }
  std::memcpy(out, buffer, used);
  out[used] = 0;
}

bool PromptCredentials(CredentialPromptState* state, HWND owner, BYTE* cancel) {
  if (!state || !state->component || !state->texts) return false;
  void* component = state->component;
  const auto* slots = *static_cast<const CredentialInputSlots* const*>(component);
  slots->SetNumber(component, NumberFromPrinterLibrary());
  const struct {
    const char* name;
    DWORD flags, minLength, maxLength;
  } fields[] = {{"UserID", 0x31, 1, 32}, {"Password", 0x02, 4, 12}, {"AccountID", 0x12, 0, 32}};
  for (const auto& field : fields) {
    char rules[Qvps::CMultiSzA::kBufferSize] = {};
    CredentialFieldRules(field.flags, field.minLength, field.maxLength, rules, sizeof rules);
    if (slots->DefineField(component, field.name, rules) != S_OK) return false;
  }
  char answer[kAnswerSize + 2] = {};
  DWORD size = kAnswerSize;
  const HRESULT shown = slots->Prompt(component, owner, "UserID", answer, &size);
  // S_FALSE counts as a cancel; other results leave the flag as it was.
  if (shown == 1 && cancel) *cancel = 1;
  if (shown != S_OK) return false;
  // The answer's multi-string, ended even when the component filled it all.
  answer[kAnswerSize] = answer[kAnswerSize + 1] = 0;
  Qvps::CMultiSzPairA pairs('=');
  pairs.Assign(answer);
  CredentialTexts& texts = *state->texts;
  if (const char* user = pairs.GetValue("UserID")) CopyWhenFits(user, texts.user, 33);
  if (const char* account = pairs.GetValue("AccountID")) CopyWhenFits(account, texts.account, 33);
  if (const char* password = pairs.GetValue("Password")) {
    if (!state->scramble) {
      CopyWhenFits(password, texts.password, 17);
    } else {
      // The password must fit 17 units twice, as typed and in its stored form. An empty one, or
      // one the scrambler refuses, is stored as empty text.
      WCHAR wide[17] = {};
      if (CopyWhenFits(password, wide, 17)) {
        char narrow[64] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
        char stored[128] = {};
        if (narrow[0] && !ScramblePasswordBase64(narrow, stored)) stored[0] = 0;
        CopyWhenFits(stored, texts.password, 17);
        Wipe(narrow, sizeof narrow);
        Wipe(stored, sizeof stored);
      }
      Wipe(wide, sizeof wide);
    }
  }
  Wipe(answer, sizeof answer);
  return true;
}

BYTE RunCredentialPromptThread(CredentialPromptState* state, BYTE* cancel) {
  ThreadWork work{state, cancel ? *cancel : BYTE(0), 0};
  HANDLE thread = CreateThread(nullptr, 0, &PromptThread, &work, 0, nullptr);
  if (!thread) return 0;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Read after the wait, when the thread no longer writes it; if no thread starts, the caller's
  // flag stays unchanged.
  if (cancel) *cancel = work.cancel;
  return work.result;
}

}  // namespace Qvpf
