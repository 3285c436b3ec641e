// The window table, classes, procedure chains and window data, the tree and
// its geometry, focus, capture and the keyboard state.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "internal.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/surface.h"
#include "win/modules.h"

namespace qvui {

namespace {

// The two fixed handles lie below kFirst, so the desktop and the front window come before all
// created windows in the handle-ordered table.
constexpr uintptr_t kDesktop = 0x00010010;
constexpr uintptr_t kActive = 0x00020020;
constexpr uintptr_t kFirst = 0x00030030;

// Declared early because S() hands it to the surface code, while its body needs the geometry
// helpers further down.
bool LocateSurface(HWND hwnd, Stand::Surface::Target* out);

// Drops the windows without sending them any message. The active window is not touched here; Setup
// sets it once the front window exists.
void ResetState(State& s) {
  s.windows.clear();
  s.classes.clear();
  // The counters go back as well, so handles and atoms repeat from one reset to the next.
  s.next = kFirst;
  s.nextAtom = 0xC000;
  s.focus = s.capture = nullptr;
  s.queues.clear();
  s.timers.clear();
  s.nextTimerId = 0x7F00;
  s.cursor = POINT{};
  std::memset(s.keys, 0, sizeof s.keys);
  std::memset(s.scriptedKeys, 0, sizeof s.scriptedKeys);
  s.dpi = 96;
  s.record = false;
  s.log.clear();
  s.recordDestroyed = false;
  s.destroyed.clear();
  s.steps.clear();
  s.modal.clear();
  s.lastDownWindow = nullptr;
  s.lastDownTime = 0;
  s.lastDownButton = -1;
  s.current = MSG{};
  s.sendDepth = 0;
  s.cursorShape = nullptr;
  s.redraws.clear();
}

}  // namespace

// The order matters: the reset empties the class table, the system classes fill it again, and only
// then can the two windows look up their classes. The caller holds the lock.
void Setup(State* s) {
  ResetState(*s);
  RegisterSystemClasses();
  auto desktop = std::make_unique<Window>();
  desktop->self = reinterpret_cast<HWND>(kDesktop);
  // Indexing the map with a missing name would insert a null class, and the front window below
  // reads its procedure through such a pointer.
  desktop->cls = s->classes[u"#32769"];
  desktop->style = WS_POPUP | WS_VISIBLE;
  desktop->rect = RECT{0, 0, 1920, 1080};
  // The desktop has no frame, so its client area is the whole screen.
  desktop->client = desktop->rect;
  s->windows[desktop->self] = std::move(desktop);
  // The window the host program has in front: a visible top-level dialog.
  auto front = std::make_unique<Window>();
  front->self = reinterpret_cast<HWND>(kActive);
  front->cls = s->classes[u"#32770"];
  front->proc = front->cls->proc;
  front->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  front->parent = reinterpret_cast<HWND>(kDesktop);
  front->rect = RECT{100, 100, 740, 580};
  // Zeroed dialog bytes, so the window-data calls can read the dialog offsets of this window as
  // they do for a created one.
  front->extra.assign(DLGWINDOWEXTRA, 0);
  front->dialog = true;
  front->thread = GetCurrentThreadId();
  // Needs rect and style in place. It reaches S() again through Scale, which works because S()
  // lets nested calls pass during set-up.
  RecalcClient(*front);
  // Read before front is moved into the table, which leaves the local pointer empty.
  s->active = front->self;
  s->windows[front->self] = std::move(front);
}

// Gives the one shared state, made on first use. It is never freed, so code that runs while the
// program shuts down can still reach it.
State& S() {
  static State* state = new State;
  // Set up on first use; the set-up itself calls back here.
  static std::atomic<int> phase{0};
  int expected = 0;
  // Only the caller that turns 0 into 1 does the set-up. The calls Setup makes back into S() find
  // 1 and go straight to the return; without that they would recurse forever.
  if (phase.compare_exchange_strong(expected, 1)) {
    {
      Lock g(state->lock);
      Setup(state);
    }
    // A later reset runs the same Setup on the same State object, so references to the state stay
    // good, but Window pointers do not.
    Stand::RegisterReset("windows", [] {
      Lock g(state->lock);
      Setup(state);
    });
    Stand::Surface::SetLocator(&LocateSurface);
    // DrawIcon(Ex) draws this system's icons from their pixels.
    Stand::Gdi::SetIconResolver([](HICON icon, Stand::Gdi::IconImage* out) {
      IconImage img;
      // An icon that is not known here returns false and leaves out untouched.
      if (!IconPixels(icon, &img)) return false;
      out->width = img.width;
      out->height = img.height;
      out->argb = std::move(img.argb);
      return true;
    });
    phase = 2;
  }
  return *state;
}

// Null for an unknown handle, with no error set. The pointer belongs to the table and dies when
// DestroyWindow erases the entry, so code that sent a message or let go of the lock must look the
// handle up again.
Window* Peek(HWND h) {
  auto it = S().windows.find(h);
  return it == S().windows.end() ? nullptr : it->second.get();
}

// For API calls that have to report a bad handle. Code for which a missing window is normal uses
// Peek, so that the caller's last error stays as it was.
Window* Find(HWND h) {
  Window* w = Peek(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

HWND Desktop() { return reinterpret_cast<HWND>(kDesktop); }

bool IsChildStyle(const Window& w) { return (w.style & WS_CHILD) != 0; }

// Climbs while windows carry WS_CHILD: for a button in a panel in a dialog it gives the dialog. If
// a link is missing it returns that missing handle, so callers that need the window still have to
// Peek the result.
HWND RootOf(HWND h) {
  while (true) {
    Window* w = Peek(h);
    if (!w || !IsChildStyle(*w)) return h;
    h = w->parent;
  }
}

// Direct children only. The table is ordered by handle and handles grow with each window made, so
// the result is in creation order. It is a copy and stays usable while windows come and go.
std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> out;
  for (const auto& [h, w] : S().windows)
    if (IsChildStyle(*w) && w->parent == parent) out.push_back(h);
  return out;
}

// Compares parents on the way up, so a window is not its own descendant. The walk ends at the
// first window without WS_CHILD: being owned does not count.
bool IsDescendant(HWND ancestor, HWND h) {
  for (Window* w = Peek(h); w && IsChildStyle(*w); w = Peek(w->parent))
    if (w->parent == ancestor) return true;
  return false;
}

// Changes a to z only, 'a' (97) becoming 'A' (65); accented and other letters stay, so names that
// differ in the case of those are different names.
std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

// Just the class's own name is raised to upper case; the caller must pass its name in upper case
// already or nothing matches.
bool ClassIs(HWND h, std::u16string_view upperName) {
  Window* w = Peek(h);
  return w && w->cls && Upper(w->cls->name) == upperName;
}

// ---- geometry ----

namespace {

// Frame widths: left, top, right, bottom.
RECT FrameOf(const Window& w) {
  // Works from the styles and the class alone. With WS_CAPTION at 96 dpi the result is left 3, top
  // 23, right 3, bottom 3.
  RECT f{};
  auto add = [&f](int n) {
    f.left += n;
    f.top += n;
    f.right += n;
    f.bottom += n;
  };
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so it is compared as a whole; a plain
  // border would pass a simple bit test. One branch gives the basic frame, and the edges below are
  // added to it.
  if ((w.style & WS_CAPTION) == WS_CAPTION || (w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME))
    add(w.style & WS_THICKFRAME ? Scale(4) : Scale(3));
  else if (w.style & WS_THICKFRAME)
    add(Scale(4));
  else if (w.style & WS_BORDER)
    add(1);
  if (w.exStyle & WS_EX_CLIENTEDGE) add(2);
  if (w.exStyle & WS_EX_STATICEDGE) add(1);
  // The title bar's share on top of the frame: 23 - 3 = 20 at 96 dpi.
  if ((w.style & WS_CAPTION) == WS_CAPTION) f.top += Scale(23) - Scale(3) + 0;
  // On a combo box the scroll style belongs to the drop-down list, so it takes no room from the
  // window. The class may be null, as in the bare window AdjustWindowRectEx makes.
  bool combo = w.cls && Upper(w.cls->name) == u"COMBOBOX";
  if ((w.style & WS_VSCROLL) && !combo) f.right += GetSystemMetrics(SM_CXVSCROLL);
  if ((w.style & WS_HSCROLL) && !combo) f.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return f;
}

}  // namespace

// Must follow each change of size or frame style. The client rectangle is measured from the
// window's own corner: the 640 by 480 front dialog at 96 dpi gets 3, 23, 637, 477. The two max
// calls keep a window smaller than its frame from getting a negative client size.
void RecalcClient(Window& w) {
  RECT f = FrameOf(w);
  LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  w.client = RECT{f.left, f.top, std::max<LONG>(f.left, width - f.right), std::max<LONG>(f.top, height - f.bottom)};
}

// A top-level rect is in screen coordinates, a child's is relative to its parent's client area, so
// the offsets add up on the way to the root. In the front dialog at 100, 100 with its client at 3,
// 23, a frameless child at 10, 20 starts at 113, 143.
POINT ClientOrigin(HWND h) {
  Window* w = Peek(h);
  if (!w || h == Desktop()) return POINT{0, 0};
  POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
  if (IsChildStyle(*w)) {
    POINT o = ClientOrigin(w->parent);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

// Moved to start at 0, 0, unlike Window::client, which keeps the frame offset. Empty for an
// unknown handle.
RECT ClientRectOf(HWND h) {
  Window* w = Peek(h);
  if (!w) return RECT{};
  return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

// The window and each ancestor up to its top-level window must have WS_VISIBLE. The owner is not
// asked, and a child whose parent is gone counts as hidden.
bool Visible(HWND h) {
  for (Window* w = Peek(h); w; w = Peek(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!IsChildStyle(*w)) return true;
  }
  return false;
}

// Turns a size for 96 dpi into the current one, rounded to the nearest: 23 at 144 dpi is 34.5 and
// gives 35.
int Scale(int value) { return MulDiv(value, static_cast<int>(S().dpi), 96); }

// ---- surfaces ----

// A surface holds at most what the largest screen could show of a window:
// a window may be far larger (its size read from a dialog template, say),
// and drawing is cut to the surface.
constexpr LONG kLargestSurface = 4096;

// Gives a top-level window a surface of its present size, at most 4096 each way. A new one is
// filled with the window colour; nothing of the old picture is carried over.
void EnsureSurface(Window& top) {
  const int w = std::clamp<LONG>(top.rect.right - top.rect.left, 0, kLargestSurface);
  const int h = std::clamp<LONG>(top.rect.bottom - top.rect.top, 0, kLargestSurface);
  // The pixel count is tested too because DropResizedSurface frees the pixels but leaves the
  // recorded size. A window sized from 300 to 400 and back to 300 before drawing matches its
  // recorded size and yet has no pixels.
  if (w == top.surfaceWidth && h == top.surfaceHeight && top.pixels.size() == static_cast<size_t>(w) * h) return;
  top.surfaceWidth = w;
  top.surfaceHeight = h;
  top.pixels.assign(static_cast<size_t>(w) * h, Stand::Surface::PixelOf(Stand::Surface::SysColor(COLOR_WINDOW)));
}

// A window made or sized gives up a surface of another size; the new one is
// made when something draws (EnsureSurface), as filling up to 64 MiB for a
// window that is never drawn cost most of a dialog's creation.
void DropResizedSurface(Window& top) {
  const int w = std::clamp<LONG>(top.rect.right - top.rect.left, 0, kLargestSurface);
  const int h = std::clamp<LONG>(top.rect.bottom - top.rect.top, 0, kLargestSurface);
  if (w == top.surfaceWidth && h == top.surfaceHeight) return;
  // The swap gives the memory back at once; clear() would keep it allocated.
  std::vector<uint32_t>().swap(top.pixels);
}

namespace {

// The window's rectangle in its top-level surface.
RECT SurfaceWindowRect(HWND h) {
  // The surface starts at the root's outer corner, frame included. A child at 10, 20 of 50 by 20
  // in a dialog with its client at 3, 23 therefore covers 13, 43, 63, 63.
  Window* w = Peek(h);
  if (!w) return RECT{};
  if (!IsChildStyle(*w)) return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RECT p = SurfaceWindowRect(w->parent);
  Window* pw = Peek(w->parent);
  LONG ox = p.left + (pw ? pw->client.left : 0), oy = p.top + (pw ? pw->client.top : 0);
  return RECT{ox + w->rect.left, oy + w->rect.top, ox + w->rect.right, oy + w->rect.bottom};
}

// Rectangles that miss or merely touch give an all-zero one, so callers never see an inside-out
// result.
RECT Cut(RECT a, RECT b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

// A child draws into the surface of its root, so all rectangles given here count from the root's
// corner. The pixel pointer holds until that surface is remade or dropped. Fails for the desktop
// and for unknown handles.
bool LocateSurface(HWND hwnd, Stand::Surface::Target* out) {
  Lock g(S().lock);
  Window* w = Peek(hwnd);
  if (!w || hwnd == Desktop()) return false;
  HWND root = RootOf(hwnd);
  Window* top = Peek(root);
  if (!top) return false;
  EnsureSurface(*top);
  out->window = hwnd;
  out->root = root;
  out->pixels = top->pixels.data();
  out->width = top->surfaceWidth;
  out->height = top->surfaceHeight;
  out->windowRect = SurfaceWindowRect(hwnd);
  out->clientRect = RECT{out->windowRect.left + w->client.left, out->windowRect.top + w->client.top,
                         out->windowRect.left + w->client.right, out->windowRect.top + w->client.bottom};
  // The surface may be smaller than the window, so the client area is first cut to what has
  // pixels.
  RECT vis = Cut(out->clientRect, RECT{0, 0, top->surfaceWidth, top->surfaceHeight});
  // Steps to the parent before cutting, since the window's own client area is already in. Each
  // ancestor's client area up to the root narrows the result, so a grandparent can hide what the
  // parent would show.
  for (Window* a = w; a && IsChildStyle(*a);) {
    a = Peek(a->parent);
    if (!a) break;
    RECT wr = SurfaceWindowRect(a->self);
    vis = Cut(vis, RECT{wr.left + a->client.left, wr.top + a->client.top, wr.left + a->client.right,
                        wr.top + a->client.bottom});
  }
  // A hidden window, or one inside a hidden ancestor, gets an empty area and so draws nothing.
  out->visible = Visible(hwnd) ? vis : RECT{};
  // Emptied first because the caller may pass a used target. Just direct children with their own
  // visible bit are listed.
  out->children.clear();
  for (HWND c : ChildrenOf(hwnd))
    if (Peek(c)->style & WS_VISIBLE) out->children.push_back(SurfaceWindowRect(c));
  return true;
}

}  // namespace

// With wholeWindow the origin is the outer corner, so the frame can be drawn; otherwise it is the
// client corner. If the window has no surface, the default canvas comes back.
Canvas CanvasOf(HWND h, bool wholeWindow) {
  Canvas c;
  Stand::Surface::Target t;
  if (!LocateSurface(h, &t)) return c;
  c.pixels = t.pixels;
  c.width = t.width;
  c.height = t.height;
  if (wholeWindow) {
    c.ox = t.windowRect.left;
    c.oy = t.windowRect.top;
    RECT vis = Cut(t.windowRect, RECT{0, 0, t.width, t.height});
    Lock g(S().lock);
    Window* w = Peek(h);
    if (w && IsChildStyle(*w)) {
      // a child's frame is still cut by its parent's client area
      Stand::Surface::Target pt;
      // One step up is enough, as the parent's visible area is already cut by all of its own
      // ancestors.
      if (LocateSurface(w->parent, &pt)) vis = Cut(vis, pt.visible);
    }
    c.clip = Visible(h) ? vis : RECT{};
  } else {
    c.ox = t.clientRect.left;
    c.oy = t.clientRect.top;
    c.clip = t.visible;
  }
  return c;
}

}  // namespace qvui

using namespace qvui;

namespace {

// The initialiser runs for its effect while statics are set up: code that looks these functions up
// by name in user32.dll gets the ones defined in this program. The bool itself carries nothing.
const bool kUser32 = [] {
  Stand::RegisterPseudoModule(u"user32.dll", {
                                                 {"LoadStringW", Stand::ExportOf(&LoadStringW), 0},
                                                 {"LoadStringA", Stand::ExportOf(&LoadStringA), 0},
                                                 {"MessageBoxW", Stand::ExportOf(&MessageBoxW), 0},
                                                 {"MessageBoxA", Stand::ExportOf(&MessageBoxA), 0},
                                                 {"GetParent", Stand::ExportOf(&GetParent), 0},
                                                 {"GetWindowTextW", Stand::ExportOf(&GetWindowTextW), 0},
                                                 {"SendMessageW", Stand::ExportOf(&SendMessageW), 0},
                                                 {"PostMessageW", Stand::ExportOf(&PostMessageW), 0},
                                                 {"GetSystemMetrics", Stand::ExportOf(&GetSystemMetrics), 0},
                                                 {"GetDpiForWindow", Stand::ExportOf(&GetDpiForWindow), 0},
                                                 {"LoadIconW", Stand::ExportOf(&LoadIconW), 0},
                                                 {"LoadImageW", Stand::ExportOf(&LoadImageW), 0},
                                             });
  return true;
}();

// Takes a name or an atom. The table is keyed by upper-case name, so an atom needs a walk through
// it. The caller holds the lock; the shared pointer keeps the class alive after it has left the
// table.
std::shared_ptr<Class> ClassByName(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& [k, c] : S().classes)
      if (c->atom == atom) return c;
    return nullptr;
  }
  auto it = S().classes.find(Upper(name));
  return it == S().classes.end() ? nullptr : it->second;
}

// Pointer-sized window data; false with 1413 for an index we do not keep.
bool ReadLong(const Window& w, int index, LONG_PTR* out) {
  if (index >= 0) {
    // The whole value has to fit, not just its first byte: with 16 extra bytes and 8-byte
    // pointers, index 8 is the last that passes.
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return false;
    }
    // Copied bytewise since the offset need not be aligned for a pointer.
    std::memcpy(out, w.extra.data() + index, sizeof(LONG_PTR));
    return true;
  }
  switch (index) {
    case GWLP_WNDPROC: *out = reinterpret_cast<LONG_PTR>(w.proc); return true;
    case GWLP_HINSTANCE: *out = reinterpret_cast<LONG_PTR>(w.instance); return true;
    case GWLP_HWNDPARENT:
      *out = reinterpret_cast<LONG_PTR>(IsChildStyle(w) ? w.parent : w.owner);
      return true;
    case GWLP_ID: *out = w.id; return true;
    // Going through LONG extends the sign, so a style with WS_POPUP, the top bit, reads as a
    // negative number.
    case GWL_STYLE: *out = static_cast<LONG>(w.style); return true;
    case GWL_EXSTYLE: *out = static_cast<LONG>(w.exStyle); return true;
    case GWLP_USERDATA: *out = w.userData; return true;
    default: SetLastError(ERROR_INVALID_INDEX); return false;
  }
}

// Stores and nothing more: no message, no repaint, no new client area. After a change of frame
// style the caller needs SetWindowPos with SWP_FRAMECHANGED, as ShowScrollBar does.
bool WriteLong(Window& w, int index, LONG_PTR value) {
  if (index >= 0) {
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return false;
    }
    std::memcpy(w.extra.data() + index, &value, sizeof(LONG_PTR));
    return true;
  }
  switch (index) {
    case GWLP_WNDPROC: w.proc = reinterpret_cast<WNDPROC>(value); return true;
    case GWLP_HINSTANCE: w.instance = reinterpret_cast<HINSTANCE>(value); return true;
    case GWLP_HWNDPARENT:
      if (IsChildStyle(w)) break;  // only the owner of a top-level window can change this way
      w.owner = reinterpret_cast<HWND>(value);
      return true;
    case GWLP_ID: w.id = value; return true;
    case GWL_STYLE: w.style = static_cast<DWORD>(value); return true;
    case GWL_EXSTYLE: w.exStyle = static_cast<DWORD>(value); return true;
    case GWLP_USERDATA: w.userData = value; return true;
    default: break;
  }
  // Reached by an unknown index and by an attempt to set the owner of a child window.
  SetLastError(ERROR_INVALID_INDEX);
  return false;
}

// The 32-bit calls reach pointer data only where a pointer is 32 bits wide.
bool LongIndexFits(int index) {
  // With 64-bit pointers the procedure, instance and parent are refused, while the id and user
  // data pass and are cut to 32 bits.
  if (sizeof(void*) == 4) return true;
  return index != GWLP_WNDPROC && index != GWLP_HINSTANCE && index != GWLP_HWNDPARENT;
}

// max must be at least 1, to leave room for the terminator. "Button" into a buffer of 5 gives
// "Butt" and returns 4.
int CopyOut(const std::u16string& s, LPWSTR buffer, int max) {
  size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  s.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Makes the top-level window over h the active one. The state changes under the lock and the
// messages go out after it, the old window hearing first, so a handler that asks for the active
// window already gets the new one.
void ActivateRoot(HWND h) {
  HWND root = RootOf(h);
  HWND old;
  {
    Lock g(S().lock);
    old = S().active;
    // Nothing is sent if the root is active already, no longer exists or is the desktop.
    if (old == root || !Peek(root) || root == Desktop()) return;
    S().active = root;
  }
  if (old) Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
  Send(root, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

}  // namespace

// ---- classes ----

extern "C" ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock g(S().lock);
  // An atom is not accepted as the name of a new class; it becomes an empty name and is refused
  // just below.
  std::u16string name = IS_INTRESOURCE(wc->lpszClassName) ? u"" : std::u16string(wc->lpszClassName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto existing = ClassByName(name.c_str());
  // A program may put its own class over a system one, and later windows then use that. Windows
  // made before keep the old class through their shared pointer. A second class of the program's
  // own under one name is refused.
  if (existing && !existing->system) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->name = name;
  c->atom = S().nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // Keyed in upper case for lookups, while the class keeps the spelling GetClassNameW reports.
  S().classes[Upper(name)] = c;
  return c->atom;
}

extern "C" BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  Lock g(S().lock);
  auto c = lpClassName ? ClassByName(lpClassName) : nullptr;
  // System classes are reported as missing, so a program cannot take them away.
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Compares the class object, not the name, so windows of a replaced system class of the same
  // name do not block the removal.
  for (auto& [h, w] : S().windows)
    if (w->cls == c) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  S().classes.erase(Upper(c->name));
  return TRUE;
}

extern "C" BOOL GetClassInfoW(HINSTANCE, LPCWSTR lpClassName, LPWNDCLASSW out) {
  Lock g(S().lock);
  auto c = lpClassName ? ClassByName(lpClassName) : nullptr;
  if (!c || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *out = WNDCLASSW{};
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  // Hands back the caller's own pointer, so it lasts as long as the caller's string and may be an
  // atom.
  out->lpszClassName = lpClassName;
  return TRUE;
}

// Zero is both a failure and a possible value; for a bad handle or index the last error is set as
// well.
extern "C" ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w || !w->cls) return 0;
  const Class& c = *w->cls;
  switch (nIndex) {
    case GCL_STYLE: return c.style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCW_ATOM: return c.atom;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

// Class data is shared: a change through one window holds for every window
// of the class.
extern "C" ULONG_PTR SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR v) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w || !w->cls) return 0;
  Class& c = *w->cls;
  // The getter takes the lock a second time on this thread, so the lock must be one that can be
  // nested; much of the code here relies on that.
  ULONG_PTR old = GetClassLongPtrW(hWnd, nIndex);
  switch (nIndex) {
    case GCL_STYLE: c.style = static_cast<UINT>(v); break;
    // Reaches windows made from now on. Existing ones copied the procedure at creation and go on
    // using their copy.
    case GCLP_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(v); break;
    case GCLP_HICON: c.icon = reinterpret_cast<HICON>(v); break;
    case GCLP_HICONSM: c.iconSmall = reinterpret_cast<HICON>(v); break;
    case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(v); break;
    case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(v); break;
    // The extra sizes, the instance and the atom can be read but not changed.
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
  return old;
}

// The 32-bit forms cut the value, so a pointer survives them only where it fits in 32 bits.
extern "C" DWORD GetClassLongW(HWND hWnd, int nIndex) { return static_cast<DWORD>(GetClassLongPtrW(hWnd, nIndex)); }
extern "C" DWORD SetClassLongW(HWND hWnd, int nIndex, LONG v) {
  return static_cast<DWORD>(SetClassLongPtrW(hWnd, nIndex, v));
}

// ---- the tree ----

extern "C" HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID lpParam) {
  if (!lpClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool known;
  {
    Lock g(S().lock);
    known = ClassByName(lpClassName) != nullptr;
  }
  // Called without the lock. The class is looked up afresh afterwards, since this call may or may
  // not have added it.
  if (!known) RegisterRedirectedClass(lpClassName);
  HWND h;
  {
    Lock g(S().lock);
    auto cls = ClassByName(lpClassName);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A message-only window is kept as an ordinary top-level window without an owner.
    if (hWndParent == HWND_MESSAGE) hWndParent = nullptr;
    if (hWndParent && !Find(hWndParent)) return nullptr;
    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    // The size is fixed here; the bytes start at zero and are reached through the non-negative
    // indexes of the window-data calls.
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    w->style = dwStyle;
    w->exStyle = dwExStyle;
    w->instance = hInstance;
    w->thread = GetCurrentThreadId();
    if (w->style & WS_CHILD) {
      // A child must have a parent, or the walks up the tree would have nothing to climb to.
      if (!hWndParent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
      }
      w->parent = hWndParent;
      // For a child the menu argument is its control id. A top-level window's menu is just passed
      // on in the creation record.
      w->id = reinterpret_cast<LONG_PTR>(hMenu);
    } else {
      // An owner is always a top-level window.
      w->parent = Desktop();
      // Naming a button as the parent makes its dialog the owner.
      w->owner = hWndParent && hWndParent != Desktop() ? RootOf(hWndParent) : nullptr;
      if (!(w->style & WS_POPUP)) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;  // overlapped windows have a caption
      if ((dwStyle & (WS_POPUP | WS_CHILD)) == 0 && dwStyle == WS_OVERLAPPED) w->style &= ~WS_CAPTION;
    }
    // CW_USEDEFAULT in X settles Y as well, and in nWidth settles nHeight; all of them become 0.
    // Negative sizes are raised to 0.
    int x = X == CW_USEDEFAULT ? 0 : X, y = X == CW_USEDEFAULT ? 0 : Y;
    int cx = nWidth == CW_USEDEFAULT ? 0 : std::max(nWidth, 0);
    int cy = nWidth == CW_USEDEFAULT ? 0 : std::max(nHeight, 0);
    w->rect = RECT{x, y, x + cx, y + cy};
    RecalcClient(*w);
    h = reinterpret_cast<HWND>(S().next);
    // The first window made gets 0x30030, the next 0x30040. A handle is not handed out again
    // before a reset, and the rising order is what gives siblings their creation order.
    S().next += 0x10;
    w->self = h;
    if (!IsChildStyle(*w)) DropResizedSurface(*w);
    // From here the window can be found by its handle, which the creation messages below depend
    // on; w is empty afterwards.
    S().windows[h] = std::move(w);
  }
  // Carries the caller's own numbers: CW_USEDEFAULT and negative sizes arrive as given, and the
  // style comes without the bits added above.
  CREATESTRUCTW cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
                   lpWindowName, lpClassName, dwExStyle};
  // Sent without the lock, as handlers run program code. WM_CREATE goes out only if WM_NCCREATE
  // returned non-zero; a refusal by either destroys the window again.
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A creation handler may have destroyed its own window, and then the caller must not get the
  // dead handle.
  if (!IsWindow(h)) return nullptr;
  {
    Lock g(S().lock);
    Window* w = Peek(h);
    if (w && (w->style & WS_VISIBLE)) {
      w->frame = true;
      Invalidate(h, nullptr, true, true);
    }
  }
  return h;
}

// Runs in steps: owned windows, marking of the whole tree, messages without the lock, and finally
// removal from the table. Until that last step the handles still work, so handlers can query the
// windows being destroyed.
extern "C" BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> doomed;
  {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    if (hWnd == Desktop()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that destroys the same window again, or a child already marked, ends here instead
    // of starting over.
    if (w->destroying) return TRUE;
    // Owned windows go first, then the window and its children.
    for (const auto& [h, o] : S().windows)
      if (!IsChildStyle(*o) && o->owner == hWnd && h != hWnd) doomed.push_back(h);
  }
  // Outside the lock, from a collected list, because each call changes the table that was being
  // walked.
  for (HWND h : doomed) DestroyWindow(h);
  std::vector<HWND> tree{hWnd};
  {
    Lock g(S().lock);
    // The list grows while it is walked, giving parents before children: D with children A and B,
    // and C inside A, yields D, A, B, C. ChildrenOf returns a copy, so the growth does not disturb
    // the inner loop.
    for (size_t i = 0; i < tree.size(); ++i)
      for (HWND c : ChildrenOf(tree[i])) tree.push_back(c);
    for (HWND h : tree)
      if (Window* w = Peek(h)) w->destroying = true;
    // Capture and focus are simply cleared; the windows hear no WM_CAPTURECHANGED or WM_KILLFOCUS
    // for it.
    if (std::find(tree.begin(), tree.end(), S().capture) != tree.end()) S().capture = nullptr;
    if (std::find(tree.begin(), tree.end(), S().focus) != tree.end()) S().focus = nullptr;
  }
  HWND parentToRepaint = nullptr;
  {
    Lock g(S().lock);
    Window* w = Peek(hWnd);
    // Noted before the messages, while the style still tells whether the child was showing and
    // leaves a gap in its parent.
    if (w && IsChildStyle(*w) && (w->style & WS_VISIBLE)) parentToRepaint = w->parent;
  }
  // WM_DESTROY goes from the parent down, WM_NCDESTROY from the innermost child up, so a parent's
  // last message comes after those of its children.
  for (HWND h : tree) Send(h, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) Send(*it, WM_NCDESTROY, 0, 0);
  Lock g(S().lock);
  RECT was{};
  if (parentToRepaint) {
    Window* w = Peek(hWnd);
    if (w) was = w->rect;
  }
  std::vector<HFONT> fonts;
  // Fonts the windows own are collected while the windows exist and deleted at the end, when none
  // of these windows can refer to them any more.
  for (HWND h : tree)
    if (Window* w = Peek(h); w && w->ownsFont && w->font) fonts.push_back(w->font);
  // Must come before the erase. It keeps both procedures and the names of properties still set, so
  // a test can see what was left behind.
  if (S().recordDestroyed)
    for (HWND h : tree)
      if (Window* w = Peek(h)) {
        Stand::Ui::DestroyedWindow d;
        d.hwnd = h;
        d.proc = reinterpret_cast<LONG_PTR>(w->proc);
        d.classProc = w->cls ? reinterpret_cast<LONG_PTR>(w->cls->proc) : 0;
        for (const auto& [name, value] : w->props) d.properties.push_back(name);
        S().destroyed.push_back(std::move(d));
      }
  for (HWND h : tree) {
    S().windows.erase(h);
    if (S().active == h) S().active = nullptr;
    // Posted messages and timers for the handle go too, or a later message loop would deliver to a
    // window that is gone.
    for (auto& [t, q] : S().queues)
      q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [h](const MSG& m) { return m.hwnd == h; }),
                     q.posted.end());
    S().timers.erase(std::remove_if(S().timers.begin(), S().timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                     S().timers.end());
  }
  // The rectangle is already in the parent's client coordinates. The parent is looked up again as
  // a handler may have destroyed it.
  if (parentToRepaint && Peek(parentToRepaint)) Invalidate(parentToRepaint, &was, true, true);
  for (HFONT f : fonts) DeleteObject(f);
  return TRUE;
}

extern "C" BOOL IsWindow(HWND hWnd) {
  Lock g(S().lock);
  return Peek(hWnd) ? TRUE : FALSE;
}

extern "C" BOOL IsChild(HWND hWndParent, HWND hWnd) {
  Lock g(S().lock);
  return IsDescendant(hWndParent, hWnd) ? TRUE : FALSE;
}

// A child gives its parent and a popup its owner. Any other window gives null, even if it has an
// owner.
extern "C" HWND GetParent(HWND hWnd) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  if (IsChildStyle(*w)) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Changes the parent link alone. The style stays, so RootOf and the geometry treat the window as a
// child only if it has WS_CHILD, and its rect keeps its numbers, now counted from the new parent.
extern "C" HWND SetParent(HWND child, HWND parent) {
  Lock g(S().lock);
  Window* w = Find(child);
  if (!w || (parent && !Find(parent))) return nullptr;
  HWND old = IsChildStyle(*w) ? w->parent : Desktop();
  if (!parent || parent == Desktop()) {
    w->parent = Desktop();
  } else {
    w->parent = parent;
  }
  return old;
}

extern "C" HWND GetAncestor(HWND hwnd, UINT gaFlags) {
  Lock g(S().lock);
  Window* w = Find(hwnd);
  if (!w || hwnd == Desktop()) return nullptr;
  switch (gaFlags) {
    // For a top-level window this is the desktop, unlike GetParent, which gives the owner or null.
    case GA_PARENT: return w->parent;
    case GA_ROOT: return RootOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = RootOf(hwnd);
      // Climbs from owner to owner: a message box owned by a dialog that the main window owns
      // leads to the main window.
      for (Window* top = Peek(h); top && top->owner; top = Peek(h)) h = top->owner;
      return h;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

extern "C" HWND GetWindow(HWND hWnd, UINT uCmd) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  if (uCmd == GW_CHILD) {
    auto c = ChildrenOf(hWnd);
    return c.empty() ? nullptr : c.front();
  }
  if (uCmd == GW_OWNER) return IsChildStyle(*w) ? nullptr : w->owner;
  std::vector<HWND> siblings;
  if (IsChildStyle(*w)) {
    siblings = ChildrenOf(w->parent);
  } else {
    // Top-level windows count as siblings of each other, whatever their owners; the desktop is
    // left out.
    for (const auto& [h, o] : S().windows)
      if (!IsChildStyle(*o) && h != Desktop()) siblings.push_back(h);
  }
  auto it = std::find(siblings.begin(), siblings.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    // Next means made later, not lower on the screen; past either end the answer is null.
    case GW_HWNDNEXT: return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it > siblings.begin() ? *(it - 1) : nullptr;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

extern "C" HWND GetDesktopWindow(void) { return Desktop(); }

extern "C" HWND GetActiveWindow(void) {
  Lock g(S().lock);
  return S().active;
}

// Accepts a child as well and activates its root. The result is the window active before, which
// may be null even when the call worked.
extern "C" HWND SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  {
    Lock g(S().lock);
    if (!Find(hWnd)) return nullptr;
  }
  ActivateRoot(hWnd);
  return old;
}

extern "C" HWND GetForegroundWindow(void) { return GetActiveWindow(); }
// Null from SetActiveWindow may just mean that no window was active before, so the active window
// is compared as well.
extern "C" BOOL SetForegroundWindow(HWND hWnd) { return SetActiveWindow(hWnd) || GetActiveWindow() == hWnd; }

extern "C" BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  {
    Lock g(S().lock);
    if (parent && !Find(parent)) return FALSE;
    if (!parent) parent = Desktop();
    // Children in creation order, each followed by its own descendants.
    std::function<void(HWND)> walk = [&](HWND p) {
      for (HWND c : ChildrenOf(p)) {
        all.push_back(c);
        walk(c);
      }
    };
    walk(parent);
  }
  // A callback may have destroyed a window further down the list, so each is checked just before
  // its turn. Stopping early still returns TRUE.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) break;
  return TRUE;
}

// The point is in hwnd's client coordinates, the space its children's rects use. Looks at one
// level; where children overlap, the one made first wins. A point over no child gives hwnd itself,
// one outside the client area null.
extern "C" HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags) {
  Lock g(S().lock);
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  RECT client = ClientRectOf(hwnd);
  if (!PtInRect(&client, pt)) return nullptr;
  for (HWND c : ChildrenOf(hwnd)) {
    Window* cw = Peek(c);
    if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
    if (PtInRect(&cw->rect, pt)) return c;
  }
  return hwnd;
}

extern "C" HWND ChildWindowFromPoint(HWND hwnd, POINT pt) { return ChildWindowFromPointEx(hwnd, pt, CWP_ALL); }

extern "C" HWND WindowFromPoint(POINT pt) {
  Lock g(S().lock);
  // Top-level windows, the last made on top; then down through visible,
  // enabled children that do not let the mouse through.
  HWND top = nullptr;
  for (auto it = S().windows.rbegin(); it != S().windows.rend(); ++it) {
    const Window& w = *it->second;
    if (IsChildStyle(w) || w.self == Desktop() || !(w.style & WS_VISIBLE)) continue;
    if (PtInRect(&w.rect, pt)) {
      top = w.self;
      break;
    }
  }
  if (!top) return Desktop();
  HWND h = top;
  while (true) {
    POINT o = ClientOrigin(h);
    // Children are placed in the client area, so the point is moved there: 113, 143 on a window
    // whose client starts at 103, 123 becomes 10, 20.
    POINT local{pt.x - o.x, pt.y - o.y};
    HWND next = nullptr;
    for (HWND c : ChildrenOf(h)) {
      Window* cw = Peek(c);
      if (!(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED) || !PtInRect(&cw->rect, local)) continue;
      // A child that paints nothing at its place is passed over, and the point goes on to a later
      // sibling or stays with the parent.
      if (!ControlPaintsAt(c)) continue;
      next = c;
      break;
    }
    if (!next) return h;
    h = next;
  }
}

extern "C" HWND FindWindowExW(HWND parent, HWND after, LPCWSTR cls, LPCWSTR title) {
  Lock g(S().lock);
  std::vector<HWND> list;
  if (parent && parent != Desktop()) {
    list = ChildrenOf(parent);
  } else {
    for (const auto& [h, o] : S().windows)
      if (!IsChildStyle(*o) && h != Desktop()) list.push_back(h);
  }
  // Without a starting window the search begins at once. Otherwise everything up to and including
  // that window is skipped, so one that is not in the list finds nothing.
  bool started = after == nullptr;
  for (HWND h : list) {
    if (!started) {
      started = h == after;
      continue;
    }
    Window* w = Peek(h);
    if (cls && !IS_INTRESOURCE(cls) && Upper(w->cls->name) != Upper(cls)) continue;
    // The stored text must match exactly, case included; no WM_GETTEXT is sent, so a handler's own
    // answer is not seen.
    if (title && w->text != title) continue;
    return h;
  }
  return nullptr;
}

extern "C" DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD pid) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w) return 0;
  if (pid) *pid = GetCurrentProcessId();
  // A window with no thread on record counts as the caller's.
  return w->thread ? w->thread : GetCurrentThreadId();
}

// ---- data ----

extern "C" int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // Emptied first, so the caller has a terminated string even if the handle is bad or the window
  // does not answer.
  lpString[0] = 0;
  {
    Lock g(S().lock);
    if (!Find(hWnd)) return 0;
  }
  // Goes through the window procedure, so a control or a subclass can supply its own text. Sent
  // after the lock is released.
  return static_cast<int>(Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

extern "C" int GetWindowTextLengthW(HWND hWnd) {
  {
    Lock g(S().lock);
    if (!Find(hWnd)) return 0;
  }
  return static_cast<int>(Send(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

extern "C" BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  {
    Lock g(S().lock);
    if (!Find(hWnd)) return FALSE;
  }
  // Null is sent as an empty string, so handlers get a real pointer.
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u"")) ? TRUE : FALSE;
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  LONG_PTR value = 0;
  return w && ReadLong(*w, nIndex, &value) ? value : 0;
}

extern "C" LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  LONG_PTR old = 0;
  DWORD oldStyle = 0;
  {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    // Reading first gives the return value and also proves the index before anything is written.
    if (!w || !ReadLong(*w, nIndex, &old)) return 0;
    oldStyle = static_cast<DWORD>(old);
    if (!WriteLong(*w, nIndex, dwNewLong)) return 0;
  }
  // Sent once the new style is stored and the lock released, so a handler sees the new value. The
  // two fields are laid out like Windows' STYLESTRUCT.
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) {
    struct {
      DWORD oldStyle, newStyle;
    } ss{oldStyle, static_cast<DWORD>(dwNewLong)};
    Send(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&ss));
  }
  return old;
}

extern "C" LONG GetWindowLongW(HWND hWnd, int nIndex) {
  if (!LongIndexFits(nIndex)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // Extra bytes are read four at a time here. Passing the index on would ask for a whole pointer:
  // with 4 extra bytes, index 0 works here but fails in the pointer call on 64-bit.
  if (nIndex >= 0) {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return 0;
    if (static_cast<size_t>(nIndex) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + nIndex, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

extern "C" LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (!LongIndexFits(nIndex)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (nIndex >= 0) {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return 0;
    if (static_cast<size_t>(nIndex) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + nIndex, sizeof v);
    // Writes four bytes only; the pointer call would overwrite the next four as well on 64-bit.
    std::memcpy(w->extra.data() + nIndex, &dwNewLong, sizeof v);
    return v;
  }
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

extern "C" int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpClassName[0] = 0;
  Lock g(S().lock);
  Window* w = Find(hWnd);
  // The spelling given at registration, cut to the buffer; the result is the number of characters
  // without the terminator.
  return w ? CopyOut(w->cls->name, lpClassName, nMaxCount) : 0;
}

namespace {
// Atoms and names share one key space: atom 5 becomes "#5", the same key as the string "#5". Names
// are compared without regard to the case of a to z.
std::u16string PropKey(LPCWSTR s) {
  if (IS_INTRESOURCE(s)) return u"#" + Stand::ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(s)));
  return Upper(s);
}
}  // namespace

extern "C" BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w || !lpString) return FALSE;
  std::u16string key = PropKey(lpString);
  // A property set again keeps its place and gets the new value, so each key occurs once and
  // RemovePropW can stop at the first match.
  for (auto& p : w->props)
    if (p.first == key) {
      p.second = hData;
      return TRUE;
    }
  w->props.emplace_back(key, hData);
  return TRUE;
}

// Null means either that the property is missing or that null was stored.
extern "C" HANDLE GetPropW(HWND hWnd, LPCWSTR lpString) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w || !lpString) return nullptr;
  std::u16string key = PropKey(lpString);
  for (auto& p : w->props)
    if (p.first == key) return p.second;
  return nullptr;
}

extern "C" HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w || !lpString) return nullptr;
  std::u16string key = PropKey(lpString);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == key) {
      // The value goes back to the caller; whatever it refers to is not freed here.
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  return nullptr;
}

extern "C" HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Lock g(S().lock);
  if (!Find(hDlg)) return nullptr;
  // The first child in creation order, as Windows walks the child list.
  for (HWND c : ChildrenOf(hDlg))
    if (static_cast<int>(Peek(c)->id) == nIDDlgItem) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

extern "C" int GetDlgCtrlID(HWND hWnd) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  return w ? static_cast<int>(w->id) : 0;
}

// ---- state ----

extern "C" BOOL IsWindowVisible(HWND hWnd) {
  Lock g(S().lock);
  return Visible(hWnd) ? TRUE : FALSE;
}

// Looks at the window's own bit; a disabled parent does not make its children count as disabled.
extern "C" BOOL IsWindowEnabled(HWND hWnd) {
  Lock g(S().lock);
  Window* w = Find(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

extern "C" BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  BOOL wasDisabled;
  {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // The negation turns any non-zero bEnable into 0, so the two compare as plain flags. When
    // nothing changes, no message is sent.
    if (wasDisabled == !bEnable) return wasDisabled;
    if (bEnable)
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      w->style |= WS_DISABLED;
  }
  // The disabled bit is set already, so a handler that tries to take the focus back is refused by
  // SetFocus. The focus is also taken from a child of the window.
  if (!bEnable) {
    HWND focus = GetFocus();
    if (focus == hWnd || IsChild(hWnd, focus)) SetFocus(nullptr);
    if (GetCapture() == hWnd) ReleaseCapture();
  }
  Send(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  InvalidateRect(hWnd, nullptr, TRUE);
  return wasDisabled;
}

extern "C" BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  BOOL wasVisible;
  // Minimizing is treated as hiding; all other commands show the window.
  bool show = nCmdShow != SW_HIDE && nCmdShow != SW_MINIMIZE;
  HWND parent = nullptr;
  RECT was{};
  {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    // Without a change there is no message, no repaint and no activation.
    if (wasVisible == (show ? TRUE : FALSE)) return wasVisible;
    if (IsChildStyle(*w)) parent = w->parent;
    was = w->rect;
  }
  // Comes before the bit changes, so a handler still sees the old state. It may destroy the
  // window, hence the new lookup below.
  Send(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  {
    Lock g(S().lock);
    Window* w = Peek(hWnd);
    if (!w) return wasVisible;
    if (show) {
      w->style |= WS_VISIBLE;
      w->frame = true;
      Invalidate(hWnd, nullptr, true, true);
    } else {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      // A hidden window has nothing to paint, so its pending paint is dropped and the parent
      // repaints the area it covered.
      w->dirty = w->internalPaint = false;
      if (parent) Invalidate(parent, &was, true, true);
    }
  }
  if (!show) {
    HWND focus = GetFocus();
    // The focus must not stay in a hidden window. It goes to the parent, or to nobody for a
    // top-level window.
    if (focus == hWnd || IsChild(hWnd, focus)) SetFocus(parent);
    if (GetCapture() == hWnd) ReleaseCapture();
  } else if (nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE) {
    Lock g(S().lock);
    Window* w = Peek(hWnd);
    if (w && !IsChildStyle(*w)) {
      // fall through below without the lock
    }
  }
  {
    bool top;
    {
      Lock g(S().lock);
      Window* w = Peek(hWnd);
      top = w && !IsChildStyle(*w);
    }
    // Called without the lock because it sends messages. Children and the two no-activate commands
    // leave the active window alone.
    if (show && top && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE) ActivateRoot(hWnd);
  }
  return wasVisible;
}

extern "C" HWND GetFocus(void) {
  Lock g(S().lock);
  return S().focus;
}

// The focus moves first, then the old window hears WM_KILLFOCUS and the new
// one WM_SETFOCUS: a kill-focus handler asking GetFocus sees where it went.
extern "C" HWND SetFocus(HWND hWnd) {
  HWND old;
  {
    Lock g(S().lock);
    old = S().focus;
    if (hWnd && !Find(hWnd)) return nullptr;
    // Only the window's own disabled bit counts. As on a bad handle, the focus stays where it is.
    if (hWnd && (Peek(hWnd)->style & WS_DISABLED)) return nullptr;
    if (old == hWnd) return old;
  }
  // Activation comes first, so its messages arrive before those about the focus.
  if (hWnd) ActivateRoot(hWnd);
  {
    Lock g(S().lock);
    S().focus = hWnd;
    // The dialog remembers its control with the focus.
    if (hWnd) {
      // Climbs from the parent and stops at the nearest dialog, so with nested dialogs only the
      // inner one remembers the control.
      for (Window* p = Peek(Peek(hWnd)->parent); p; p = IsChildStyle(*p) ? Peek(p->parent) : nullptr)
        if (p->dialog) {
          p->lastFocus = hWnd;
          break;
        }
    }
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  // The kill-focus handler may have moved the focus elsewhere; the window is then not told that it
  // has it.
  if (hWnd && GetFocus() == hWnd) Send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

extern "C" HWND SetCapture(HWND hWnd) {
  HWND old;
  {
    Lock g(S().lock);
    if (!Find(hWnd)) return nullptr;
    old = S().capture;
    S().capture = hWnd;
  }
  // The new window is stored before the old one hears of it. Setting the same window again sends
  // nothing.
  if (old && old != hWnd) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

extern "C" BOOL ReleaseCapture(void) {
  HWND old;
  {
    Lock g(S().lock);
    old = S().capture;
    S().capture = nullptr;
  }
  // The capture is cleared already, so a handler that calls ReleaseCapture again causes no second
  // message.
  if (old) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

extern "C" HWND GetCapture(void) {
  Lock g(S().lock);
  return S().capture;
}

extern "C" BOOL GetCursorPos(LPPOINT p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  *p = S().cursor;
  return TRUE;
}

extern "C" BOOL SetCursorPos(int X, int Y) {
  Lock g(S().lock);
  // Only stores the position; no mouse message comes from it.
  S().cursor = POINT{X, Y};
  return TRUE;
}

// Negative while down, as the high bit of the SHORT says.
extern "C" SHORT GetKeyState(int vk) {
  Lock g(S().lock);
  if (vk < 0 || vk > 255) return 0;
  // A key is down if either table says so. The result is 0x8000 or 0, without the low toggle bit.
  return (S().keys[vk] || S().scriptedKeys[vk]) ? static_cast<SHORT>(0x8000) : 0;
}

extern "C" SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

// ---- geometry ----

extern "C" BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  if (IsChildStyle(*w)) {
    // The stored rect of a child is relative to its parent: 10, 20, 60, 40 in the front dialog,
    // whose client starts at 103, 123, comes out as 113, 143, 163, 163.
    POINT o = ClientOrigin(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  *lpRect = r;
  return TRUE;
}

extern "C" BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock g(S().lock);
  if (!Find(hWnd)) return FALSE;
  *lpRect = ClientRectOf(hWnd);
  return TRUE;
}

extern "C" BOOL ScreenToClient(HWND hWnd, LPPOINT p) {
  Lock g(S().lock);
  if (!Find(hWnd) || !p) return FALSE;
  POINT o = ClientOrigin(hWnd);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

extern "C" BOOL ClientToScreen(HWND hWnd, LPPOINT p) {
  Lock g(S().lock);
  if (!Find(hWnd) || !p) return FALSE;
  POINT o = ClientOrigin(hWnd);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

extern "C" int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
  Lock g(S().lock);
  if ((from && !Find(from)) || (to && !Find(to))) return 0;
  POINT a = from ? ClientOrigin(from) : POINT{0, 0};
  POINT b = to ? ClientOrigin(to) : POINT{0, 0};
  // Null on either side means the screen. From a client area at 103, 123 to the screen each point
  // moves by 103, 123.
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // Packs the shift, x in the low word and y in the high one. Zero is also the answer for a bad
  // handle, so it does not prove failure.
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// The window to insert after is ignored: order among windows stays that of creation. The messages
// go out without the lock, so the window is looked up again after them.
extern "C" BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hWnd, nullptr, X, Y, cx, cy, flags};
  RECT old{};
  HWND parent = nullptr;
  {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    old = w->rect;
    // Parts the caller left out are filled with the current values, so handlers get a complete
    // record and the code below can use it whatever the flags.
    if (flags & SWP_NOMOVE) {
      wp.x = old.left;
      wp.y = old.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = old.right - old.left;
      wp.cy = old.bottom - old.top;
    }
    if (IsChildStyle(*w)) parent = w->parent;
  }
  // The handler may change wp, and those numbers are then used, not the caller's.
  if (!(flags & SWP_NOSENDCHANGING)) Send(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool sized, moved;
  {
    Lock g(S().lock);
    Window* w = Peek(hWnd);
    if (!w) return FALSE;
    w->rect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    sized = (w->rect.right - w->rect.left) != (old.right - old.left) ||
            (w->rect.bottom - w->rect.top) != (old.bottom - old.top);
    moved = w->rect.left != old.left || w->rect.top != old.top;
    // The client rectangle counts from the window's corner, so a mere move leaves it right.
    if (sized || (flags & SWP_FRAMECHANGED)) RecalcClient(*w);
    if (!IsChildStyle(*w)) DropResizedSurface(*w);
    if (flags & SWP_FRAMECHANGED) w->frame = true;
  }
  // Shown without being activated, and before WM_WINDOWPOSCHANGED, so that handler sees the final
  // visibility.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  Send(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (sized || (flags & SWP_FRAMECHANGED)) {
    RECT c = ClientRectOf(hWnd);
    // Carries the client size, not the outer one, and measures it now, as the handlers before may
    // have sized the window again.
    Send(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
  }
  if (moved) Send(hWnd, WM_MOVE, 0, 0);
  if (!(flags & SWP_NOREDRAW) && (sized || moved || (flags & SWP_FRAMECHANGED))) {
    Lock g(S().lock);
    // The place a child left belongs to the parent, which has to repaint it; the window then
    // repaints itself, frame included.
    if (parent && (sized || moved)) Invalidate(parent, &old, true, false);
    if (Window* w = Peek(hWnd)) w->frame = true;
    Invalidate(hWnd, nullptr, true, true);
  }
  return TRUE;
}

extern "C" BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

extern "C" BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL, DWORD exStyle) {
  if (!r) return FALSE;
  // A bare window with just the styles lets FrameOf serve here too. At 96 dpi WS_CAPTION turns 0,
  // 0, 200, 100 into -3, -23, 203, 103. The menu argument adds no height.
  Window w;
  w.style = style;
  w.exStyle = exStyle;
  RECT f = FrameOf(w);
  r->left -= f.left;
  r->top -= f.top;
  r->right += f.right;
  r->bottom += f.bottom;
  return TRUE;
}

extern "C" BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  DWORD bits = wBar == SB_VERT ? WS_VSCROLL : wBar == SB_HORZ ? WS_HSCROLL : wBar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : 0;
  {
    Lock g(S().lock);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    // Here the handle is a scroll bar control itself, so its own visible bit is switched and no
    // frame changes.
    if (wBar == SB_CTL) {
      w->style = bShow ? (w->style | WS_VISIBLE) : (w->style & ~static_cast<DWORD>(WS_VISIBLE));
      return TRUE;
    }
    if (!bits) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD style = bShow ? (w->style | bits) : (w->style & ~bits);
    if (style == w->style) return TRUE;
    w->style = style;
  }
  // The bar takes room from the client area, so the frame is worked out again; this also sends
  // WM_SIZE with the new client size.
  return SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// ---- rectangles ----

extern "C" BOOL SetRect(LPRECT r, int l, int t, int rr, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rr, b};
  return TRUE;
}
extern "C" BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
extern "C" BOOL CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Moves each side by the amount, so the width changes by twice dx; negative values shrink.
extern "C" BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
extern "C" BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
// Null counts as empty, as does a rectangle whose sides are equal or crossed.
extern "C" BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
extern "C" BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Worked out in a local first, so d may be one of the inputs. Rectangles that only touch do not
  // intersect, and d is then zeroed.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = RECT{};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
extern "C" BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle does not stretch the result: an empty one at 500, 500 joined with 0, 0, 10,
  // 10 gives the latter.
  if (IsRectEmpty(a)) {
    *d = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *d = *a;
  } else {
    *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(d);
}
extern "C" BOOL PtInRect(const RECT* r, POINT p) {
  // Right and bottom lie outside: 0, 0, 10, 10 holds 9, 9 but not 10, 10. Neighbouring windows
  // therefore never both hold a point on their shared edge.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
extern "C" BOOL EqualRect(const RECT* a, const RECT* b) {
  // Null equals nothing, not even another null.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

extern "C" BOOL MessageBeep(UINT) { return TRUE; }
