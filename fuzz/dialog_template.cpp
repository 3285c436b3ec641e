// A dialog template as a resource library holds it (RT_DIALOG), made into a
// dialog as the dialogs and property pages of the plug-in make theirs: the
// template read, the dialog and each of its controls created, initialised
// and destroyed; once on its own and once as a child of a window, as a
// page sits in its sheet.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "stand/modules.h"
#include "win/modules.h"
#include "win/winuser.h"
#include "windows.h"

namespace {

constexpr WORD kName = 1;

INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void Make(HMODULE module, HWND parent) {
  HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(kName), parent, Proc, 0);
  if (!dialog) return;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR text[64];
    GetWindowTextW(c, text, 64);
    GetDlgCtrlID(c);
  }
  DestroyWindow(dialog);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A resource is at most what a library file can hold.
  if (size > (size_t(1) << 20)) return -1;
  Stand::SetPseudoModuleResources(u"qvfuzzdlg", QvFuzz::ResourceBlob(5, kName, data, size));
  static HMODULE module = LoadLibraryW(u"qvfuzzdlg");
  static HWND sheet = CreateWindowExW(0, u"#32770", u"Sheet", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                      nullptr);
  Make(module, nullptr);
  Make(module, sheet);
  return 0;
}
