/*
 * Creates and feeds tool-tip windows, routes the messages of a window to a C++ object, and opens
 * HTML Help without blocking the caller for good. A tool tip needs Create first: it sets the
 * owner, the window and the structure size that MakeInfo and Send use for the later tool messages.
 * Subclassing keeps the object in a window property, where SubClassWindowProc looks it up for each
 * message. The help call shares one reference-counted request with its worker thread, so either
 * side may finish first.
 */
#include "ToolTip.h"

#include <memory>

#include "Module.h"
#include "shared/OemPlugin.h"
#include "util/HostInfo.h"
#include "win/htmlhelp.h"

namespace Qvpf {

// ---- tool tip ----

bool CToolTip::Create(HWND owner, int maxWidth) {
  owner_ = owner;
  // The oldest supported system's control refuses the description with the
  // reserved member at its end.
  infoSize_ = GetWindowsVersionKind() == 1 ? static_cast<UINT>(sizeof(TOOLINFOW) - sizeof(void*))
                                           : static_cast<UINT>(sizeof(TOOLINFOW));
  // The plug-in's manifest chooses the common controls the window is made of.
  window_ = RunInPluginContext(static_cast<HWND>(nullptr), [&]() -> HWND {
    // The class registration and the window creation stay in the same context, so that both use
    // the same version of the common controls.
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&init);
    return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                           GetPluginInstance(), nullptr);
  });
  if (!window_) return false;
  // Setting a maximum width also lets the control break long texts into several lines.
  if (maxWidth != 0) SendMessageW(window_, TTM_SETMAXTIPWIDTH, 0, maxWidth);
  return true;
}

TOOLINFOW CToolTip::MakeInfo(UINT flags, UINT_PTR id, const RECT* rect, HINSTANCE instance, LPCWSTR text) const {
  TOOLINFOW info{};
  info.cbSize = infoSize_;
  info.uFlags = flags;
  info.hwnd = owner_;
  info.uId = id;
  if (rect) info.rect = *rect;
  info.hinst = instance;
  // The structure wants a writable pointer, but the messages sent with it here only read the text.
  info.lpszText = const_cast<LPWSTR>(text);
  return info;
}

// Without a window the answer is 0, which the Add methods return as false, so they may be called
// before Create or after it failed.
LRESULT CToolTip::Send(UINT message, TOOLINFOW& info) const {
  if (!window_) return 0;
  return SendMessageW(window_, message, 0, reinterpret_cast<LPARAM>(&info));
}

// TTF_SUBCLASS lets the control watch the owner's mouse messages itself; the dialog does not have
// to relay them.
bool CToolTip::AddToolRect(UINT_PTR id, const RECT& rect, LPCWSTR text) {
  TOOLINFOW info = MakeInfo(TTF_SUBCLASS, id, &rect, nullptr, text);
  return Send(TTM_ADDTOOLW, info) != 0;
}

bool CToolTip::AddToolText(HWND window, LPCWSTR text) {
  TOOLINFOW info = MakeInfo(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(window), nullptr, nullptr, text);
  return Send(TTM_ADDTOOLW, info) != 0;
}

bool CToolTip::AddToolCallback(HWND window) {
  TOOLINFOW info = MakeInfo(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(window), nullptr,
                            GetPluginInstance(), LPSTR_TEXTCALLBACKW);
  return Send(TTM_ADDTOOLW, info) != 0;
}

// The control finds a tool by owner and id, so the window must be the one given to AddToolText or
// AddToolCallback. A callback tool has a fixed text afterwards. TTM_UPDATE redraws a tip that is
// showing at the moment.
LRESULT CToolTip::UpdateToolText(HWND window, LPCWSTR text) {
  TOOLINFOW info = MakeInfo(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(window), nullptr,
                            GetPluginInstance(), text);
  Send(TTM_UPDATETIPTEXTW, info);
  return window_ ? SendMessageW(window_, TTM_UPDATE, 0, 0) : 0;
}

LRESULT CToolTip::UpdateRectToolText(UINT_PTR id, LPCWSTR text) {
  TOOLINFOW info = MakeInfo(TTF_SUBCLASS, id, nullptr, nullptr, text);
  return Send(TTM_UPDATETIPTEXTW, info);
}

LRESULT CToolTip::SetToolRect(UINT_PTR id, const RECT& rect) {
  TOOLINFOW info = MakeInfo(TTF_SUBCLASS, id, &rect, nullptr, nullptr);
  return Send(TTM_NEWTOOLRECTW, info);
}

// ---- subclassing ----

const char16_t kSubClassProperty[] = u"QvpfSubClassInfo";

bool CSubClassBase::Attach(HWND window) {
  if (!window) return false;
  window_ = window;
  // The property is set before the procedure is exchanged, because SubClassWindowProc needs it
  // from its first message on.
  SetPropW(window, kSubClassProperty, static_cast<HANDLE>(this));
  auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  // On a window that is subclassed already only the property changes hands. Storing
  // SubClassWindowProc as the previous procedure would make WindowProc call itself without end.
  if (current != &SubClassWindowProc) {
    previous_ = current;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubClassWindowProc));
  }
  return true;
}

LRESULT CSubClassBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (previous_) return CallWindowProcW(previous_, window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SubClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* object = static_cast<CSubClassBase*>(GetPropW(window, kSubClassProperty));
  if (!object) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = object->WindowProc(window, message, wParam, lParam);
  // The procedure goes back only after the object has handled WM_DESTROY, so the object and its
  // previous procedure both still see that message.
  if (message == WM_DESTROY && object->window_) {
    if (object->previous_) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(object->previous_));
    RemovePropW(window, kSubClassProperty);
  }
  return result;
}

// ---- help viewer ----

namespace {

// Shared by caller and worker: the caller may stop waiting before the
// worker writes its result.
struct HelpRequest {
  std::u16string path;
  UINT command = HH_DISPLAY_TOPIC;
  DWORD_PTR data = 0;
  HWND result = nullptr;
};

DWORD WINAPI HelpWorker(LPVOID parameter) {
  {
    // Takes over the heap-allocated share made by the caller. The enclosing block releases it
    // before OemWorkerEnded is reported.
    std::unique_ptr<std::shared_ptr<HelpRequest>> holder(static_cast<std::shared_ptr<HelpRequest>*>(parameter));
    HelpRequest& request = **holder;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    request.result = HtmlHelpW(GetDesktopWindow(), request.path.c_str(), request.command, request.data);
    if (SUCCEEDED(com)) CoUninitialize();
  }
  // Last: the viewer may answer after the sheet and its plug-in object are
  // gone, and the module must stay loaded until this thread has left it.
  OemWorkerEnded();
  return 0;
}

}  // namespace

HWND ShowHtmlHelp(const std::u16string& path) {
  auto request = std::make_shared<HelpRequest>();
  request->path = path;
  auto* forWorker = new std::shared_ptr<HelpRequest>(request);
  // Counted before the thread exists, so the worker's end can never be reported ahead of its
  // start; a failed CreateThread takes the count back.
  OemWorkerStarted();
  HANDLE thread = CreateThread(nullptr, 0, &HelpWorker, forWorker, 0, nullptr);
  if (!thread) {
    OemWorkerEnded();
    delete forWorker;
    return nullptr;
  }
  DWORD waited = WaitForSingleObject(thread, kHelpWaitMs);
  // Closing the handle does not stop the thread; a worker that is still waiting for the viewer
  // runs on.
  CloseHandle(thread);
  // Read only after the worker ended; a late result is the worker's alone.
  return waited == WAIT_OBJECT_0 ? request->result : nullptr;
}

}  // namespace Qvpf
