// The dialog manager: dialogs from QV_DIALOG_TEMPLATE resources, the default
// dialog procedure, keyboard navigation, the dialog item helpers and the
// scripted modal loop.
#include <algorithm>
#include <cstring>
#include <string>

#include "internal.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/script.h"
#include "win/modules.h"

namespace qvui {

namespace {

// One control as read from the resource. Place and size are dialog units, not pixels;
// CreateFromTemplate converts them once the font is known. The strings are copies, so nothing
// points back into the resource.
struct TemplateItem {
  DWORD style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::u16string cls, text;
};

// The parsed dialog, also in dialog units. A `points` of 0 means that the template names no font
// and the default GUI font is used.
struct Template {
  DWORD style = 0, exStyle = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  WORD points = 0;
  std::u16string caption, face;
  std::vector<TemplateItem> items;
};

// A WORD length and that many UTF-16 units at `pos`; false past the end.
bool ReadString(const BYTE* data, size_t size, size_t* pos, std::u16string* out) {
  // The length word itself must fit before it is read. A string of 3 units at offset 40 takes 2 +
  // 6 bytes and leaves `pos` at 48.
  if (*pos + 2 > size) return false;
  WORD n;
  std::memcpy(&n, data + *pos, 2);
  *pos += 2;
  // Widened to size_t before doubling. On failure `pos` has already passed the length word, so a
  // caller must give up and not read on.
  if (*pos + size_t(n) * 2 > size) return false;
  out->resize(n);
  std::memcpy(out->data(), data + *pos, size_t(n) * 2);
  *pos += size_t(n) * 2;
  return true;
}

// The template is outside input: every count and length is checked
// against the resource's size.
bool ParseTemplate(const BYTE* data, size_t size, Template* t) {
  if (!data || size < sizeof(Stand::QV_DIALOG_TEMPLATE)) return false;
  Stand::QV_DIALOG_TEMPLATE h;
  // Copied out instead of cast, since the resource bytes need not be aligned for the structure.
  std::memcpy(&h, data, sizeof h);
  if (h.signature != QV_DIALOG_SIGNATURE) return false;
  t->style = h.style;
  t->exStyle = h.exStyle;
  t->x = h.x;
  t->y = h.y;
  t->cx = h.cx;
  t->cy = h.cy;
  t->points = h.pointSize;
  size_t pos = sizeof h;
  // The two strings follow the header directly, caption first, and are read before the first
  // item's alignment step.
  if (!ReadString(data, size, &pos, &t->caption) || !ReadString(data, size, &pos, &t->face)) return false;
  for (WORD i = 0; i < h.itemCount; ++i) {
    // Items start on a multiple of 4 counted from the start of the data: offset 50 moves to 52,
    // and 52 stays. Without this step an item after an odd number of units would be read two bytes
    // early.
    pos = (pos + 3) & ~size_t(3);
    // Also what stops a wrong itemCount: the loop fails as soon as the data runs out, however
    // large the count.
    if (pos + sizeof(Stand::QV_DIALOG_ITEM) > size) return false;
    Stand::QV_DIALOG_ITEM it;
    std::memcpy(&it, data + pos, sizeof it);
    pos += sizeof it;
    TemplateItem item{it.style, it.x, it.y, it.cx, it.cy, it.id, {}, {}};
    if (!ReadString(data, size, &pos, &item.cls) || !ReadString(data, size, &pos, &item.text)) return false;
    t->items.push_back(std::move(item));
  }
  return true;
}

bool LoadTemplate(HINSTANCE inst, LPCWSTR name, Template* t) {
  HRSRC res = FindResourceW(inst, name, RT_DIALOG);
  if (!res) return false;
  HGLOBAL g = LoadResource(inst, res);
  // A null from LockResource isn't tested here, because ParseTemplate refuses null data.
  const BYTE* data = static_cast<const BYTE*>(LockResource(g));
  DWORD size = SizeofResource(inst, res);
  if (!ParseTemplate(data, size, t)) {
    // Tells a malformed template from a missing one, for which the error is left as the lookup set
    // it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Reads the procedure from the window's extra bytes. It returns a copy, so the caller runs the
// procedure without holding the lock; null means there is none and the default handling applies.
DLGPROC DlgProcOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w || w->extra.size() < DWLP_DLGPROC + sizeof(DLGPROC)) return nullptr;
  DLGPROC p;
  std::memcpy(&p, w->extra.data() + DWLP_DLGPROC, sizeof p);
  return p;
}

// The answer a dialog procedure left in DWLP_MSGRESULT before returning TRUE; 0 if the window is
// gone or has no room for one.
LRESULT MsgResultOf(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w || w->extra.size() < sizeof(LRESULT)) return 0;
  LRESULT r;
  std::memcpy(&r, w->extra.data() + DWLP_MSGRESULT, sizeof r);
  return r;
}

// The controls of a dialog in tab order: children in creation order, and
// the controls inside child dialogs that act as controls' parents.
void Controls(HWND dlg, std::vector<HWND>* out) {
  // Peek is used on the handles, so the callers hold the lock around this walk.
  for (HWND c : ChildrenOf(dlg)) {
    Window* w = Peek(c);
    // A control parent isn't listed itself; its controls take its place in the order. Children A,
    // page P with B and C, then D give A, B, C, D. A hidden or disabled page is left out with its
    // contents.
    if (w->exStyle & WS_EX_CONTROLPARENT) {
      if ((w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) Controls(c, out);
    } else {
      // Hidden and disabled controls are listed as well, since callers need them to find a
      // starting place and the group borders; they apply Reachable afterwards.
      out->push_back(c);
    }
  }
}

bool Reachable(HWND h) {
  Window* w = Peek(h);
  // The control's own state: during WM_INITDIALOG the dialog is still hidden.
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

bool IsPushButton(HWND h) {
  if (!ClassIs(h, u"BUTTON")) return false;
  // The type is a value in the low style bits, not a set of flags, so it is masked and compared;
  // check boxes and radio buttons fail the test.
  DWORD t = Peek(h)->style & BS_TYPEMASK;
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

void FocusControl(HWND dlg, HWND ctl) {
  if (!ctl) return;
  SetFocus(ctl);
  // A control that reports DLGC_HASSETSEL, such as an edit, gets its whole text selected, so
  // typing replaces it.
  if (Send(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) Send(ctl, EM_SETSEL, 0, -1);
  (void)dlg;
}

}  // namespace

// A message box takes an End (or Click) step when a modal script runs.
bool TakeBoxAnswer(const std::u16string& caption, const std::u16string& text, UINT type, int* answer) {
  std::function<bool(const std::u16string&, const std::u16string&, UINT, int*)> box;
  {
    Lock g(S().lock);
    // False means that no script can answer, and the caller has to deal with the box itself.
    if (S().modal.empty() || S().steps.empty()) return false;
    Stand::Ui::Step& s = S().steps.front();
    if (s.kind == Stand::Ui::Step::Kind::End) {
      *answer = static_cast<int>(s.result);
    } else if (s.kind == Stand::Ui::Step::Kind::Click) {
      *answer = s.id;
    } else if (s.kind == Stand::Ui::Step::Kind::Call && s.box) {
      // Copied, because the step stays in the queue until its function has accepted the box, and
      // the reference is valid only under the lock.
      box = s.box;
    } else {
      return false;
    }
    if (!box) {
      // End and Click steps are used up at once; a Call step is removed further down, after its
      // function has answered.
      S().steps.pop_front();
      return true;
    }
  }
  // The step's own answer, asked without the lock: it may look at windows.
  if (!box(caption, text, type, answer)) return false;
  Lock g(S().lock);
  // Reached only after acceptance. A refused box leaves the step in place for RunStep. The queue
  // is tested again because the lock was released during the call.
  if (!S().steps.empty()) S().steps.pop_front();
  return true;
}

// The menu counterpart of TakeBoxAnswer. Just a Call step with a `menu` function can answer; in
// other cases the step stays queued and false is returned.
bool TakeMenuAnswer(const std::vector<Stand::Ui::MenuItemRecord>& items, UINT* chosen) {
  std::function<bool(const std::vector<Stand::Ui::MenuItemRecord>&, UINT*)> menu;
  {
    Lock g(S().lock);
    if (S().modal.empty() || S().steps.empty()) return false;
    Stand::Ui::Step& s = S().steps.front();
    if (s.kind != Stand::Ui::Step::Kind::Call || !s.menu) return false;
    menu = s.menu;
  }
  // Asked without the lock: the step may look at windows.
  if (!menu(items, chosen)) return false;
  Lock g(S().lock);
  if (!S().steps.empty()) S().steps.pop_front();
  return true;
}

// Takes one step and carries it out against the modal dialog. False means the queue was empty; a
// step whose control isn't found is reported but still counts as run.
bool RunStep(HWND modal) {
  Stand::Ui::Step s;
  {
    Lock g(S().lock);
    if (S().steps.empty()) return false;
    // Removed before it runs, because the step may open another dialog whose own loop then takes
    // the steps that follow.
    s = std::move(S().steps.front());
    S().steps.pop_front();
  }
  using K = Stand::Ui::Step::Kind;
  // End, Call and Key act on the dialog or the focus, so for them no control is looked up.
  HWND target = s.kind == K::End || s.kind == K::Call || s.kind == K::Key ? nullptr : Stand::Ui::FindControl(modal, s.id);
  switch (s.kind) {
    case K::Click:
      if (target) Stand::Ui::Click(target);
      else Stand::ReportUnscriptedPrompt("dialog step: no control " + std::to_string(s.id));
      break;
    case K::Type:
      if (target) Stand::Ui::TypeInto(target, s.text);
      else Stand::ReportUnscriptedPrompt("dialog step: no control " + std::to_string(s.id));
      break;
    case K::Pick:
      if (target) Stand::Ui::Pick(target, s.index);
      else Stand::ReportUnscriptedPrompt("dialog step: no control " + std::to_string(s.id));
      break;
    case K::Key: Stand::Ui::PressKey(s.vk, s.shift); break;
    case K::End: EndDialog(modal, s.result); break;
    case K::Call:
      // A Call step without a `call` function, such as one meant for a box that didn't appear, is
      // used up without effect.
      if (s.call) s.call(modal);
      break;
  }
  return true;
}

}  // namespace qvui

using namespace qvui;

namespace {

// Decides how far CreateFromTemplate overrides the template's styles, where the window is placed
// and whether it is shown.
enum class Made { Modeless, Modal, Page };

// Shared by all three ways to make a dialog. The order matters: styles, font, window, dialog
// state, controls, WM_INITDIALOG, and showing last. Returns null if a window can't be made or the
// dialog is destroyed during initialisation.
HWND CreateFromTemplate(HINSTANCE inst, const Template& t, HWND parent, DLGPROC proc, LPARAM param, Made made,
                        POINT at = POINT{}) {
  bool modal = made == Made::Modal;
  DWORD style = t.style;
  if (modal) {
    // A modal dialog is a top-level window, whatever the template says.
    style = (style & ~static_cast<DWORD>(WS_CHILD)) | WS_POPUP;
  }
  DWORD ex = t.exStyle;
  if (made == Made::Page) {
    // A sheet's page is a frameless child whatever the template says.
    style = (style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | DS_MODALFRAME |
                                         WS_VISIBLE | WS_BORDER)) |
            WS_CHILD | DS_CONTROL;
    ex = (ex & ~static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE)) | WS_EX_CONTROLPARENT;
  }
  // A dialog that acts as a control lets tab navigation of its parent enter it; Controls looks for
  // this very bit.
  if (style & DS_CONTROL) ex |= WS_EX_CONTROLPARENT;
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  HFONT font = t.points ? DialogFont(t.face.empty() ? u"MS Shell Dlg" : t.face, t.points) : DefaultGuiFont();
  FontMetrics m = MetricsOf(font);
  // At least 1, so an odd font can't shrink every size to nothing.
  int bx = std::max(m.avgWidth, 1), by = std::max(m.height, 1);
  // Four horizontal units are one average character width, eight vertical units one character
  // height. With a font 6 wide and 13 high, 50 units across give 75 pixels and 14 down give 22.75,
  // rounded to 23.
  auto X = [bx](int v) { return MulDiv(v, bx, 4); };
  auto Y = [by](int v) { return MulDiv(v, by, 8); };
  RECT r{0, 0, X(t.cx), Y(t.cy)};
  // The template's size is the client area, so the rectangle is grown by the frame and caption
  // that the final styles bring.
  AdjustWindowRectEx(&r, style, FALSE, ex);
  // A page's position arrives in pixels from the caller; the others use the template's units.
  int x = made == Made::Page ? at.x : X(t.x), y = made == Made::Page ? at.y : Y(t.y);
  // A top-level window is placed in screen coordinates, while the template counts from the
  // parent's client corner.
  if (!(style & WS_CHILD) && parent) {
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    x += o.x;
    y += o.y;
  }
  // Made hidden; shown after WM_INITDIALOG when the template asks.
  HWND dlg = CreateWindowExW(ex, u"#32770", t.caption.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), x, y,
                             r.right - r.left, r.bottom - r.top, parent, nullptr, inst, nullptr);
  if (!dlg) return nullptr;
  {
    Lock g(S().lock);
    Window* w = Peek(dlg);
    w->dialog = true;
    w->modal = modal;
    w->font = font;
    // Only a font made for this dialog is marked as owned; the default GUI font isn't the dialog's
    // to delete.
    w->ownsFont = t.points != 0;
    if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA, 0);
    // Stored before WM_SETFONT and WM_INITDIALOG are sent, so that DefDlgProcW finds the procedure
    // for both.
    std::memcpy(w->extra.data() + DWLP_DLGPROC, &proc, sizeof proc);
  }
  Send(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  for (const TemplateItem& it : t.items) {
    // WS_CHILD is forced on, and the id travels in the menu argument, as usual for child windows.
    HWND c = CreateWindowExW(0, it.cls.c_str(), it.text.c_str(), it.style | WS_CHILD, X(it.x), Y(it.y), X(it.cx),
                             Y(it.cy), dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), inst, nullptr);
    // One control that can't be made, for example for an unknown class, fails the whole dialog;
    // destroying it takes the earlier controls along.
    if (!c) {
      DestroyWindow(dlg);
      return nullptr;
    }
    Send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // The low style bits have other meanings in other classes, so the class is tested too. If
    // several default buttons exist, the last one becomes the default.
    if ((it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && ClassIs(c, u"BUTTON")) {
      Lock g(S().lock);
      Peek(dlg)->defId = it.id;
    }
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  // GetNextDlgTabItem falls back to a control without WS_TABSTOP when there are no stops; such a
  // control must not get the initial focus.
  if (first && !(GetWindowLongW(first, GWL_STYLE) & WS_TABSTOP)) first = nullptr;
  // TRUE from the procedure asks for the default focus, FALSE means it has set its own. It may
  // also have destroyed the dialog, hence the IsWindow tests here and below.
  if (Send(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(dlg)) FocusControl(dlg, first);
  if (!IsWindow(dlg)) return nullptr;
  // A modal dialog is shown in any case and a modeless one if its template says so; a page stays
  // hidden until its sheet shows it.
  if (modal || (made == Made::Modeless && (t.style & WS_VISIBLE))) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

}  // namespace

namespace qvui {

HWND CreatePageDialog(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, POINT at) {
  Template t;
  if (!LoadTemplate(inst, name, &t)) return nullptr;
  HWND page = CreateFromTemplate(inst, t, parent, proc, param, Made::Page, at);
  if (page) NoteTemplateShown(name);
  return page;
}

// Works out the client size in pixels with the same font and rounding as CreateFromTemplate, but
// without making a window. The frame isn't included.
bool DialogTemplateSize(HINSTANCE inst, LPCWSTR name, SIZE* size, std::u16string* caption) {
  Template t;
  if (!LoadTemplate(inst, name, &t)) return false;
  HFONT font = t.points ? DialogFont(t.face.empty() ? u"MS Shell Dlg" : t.face, t.points) : DefaultGuiFont();
  FontMetrics m = MetricsOf(font);
  // No window takes over this font, so it is deleted after measuring; the default GUI font is left
  // alone.
  if (t.points) DeleteObject(font);
  size->cx = MulDiv(t.cx, std::max(m.avgWidth, 1), 4);
  size->cy = MulDiv(t.cy, std::max(m.height, 1), 8);
  if (caption) *caption = t.caption;
  return true;
}

}  // namespace qvui

extern "C" HWND CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  Template t;
  if (!LoadTemplate(inst, name, &t)) return nullptr;
  HWND dlg = CreateFromTemplate(inst, t, parent, proc, param, Made::Modeless);
  // Noted after success, so a template that failed to become a window isn't counted as shown.
  if (dlg) NoteTemplateShown(name);
  return dlg;
}

// Runs until EndDialog: between the steps the test scripted, the queue is
// pumped; steps running out end the loop with -1 and a noted failure.
extern "C" INT_PTR DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  Template t;
  if (!LoadTemplate(inst, name, &t)) return -1;
  // The owner is the top-level window around the parent, because RunModal has to disable the whole
  // window and not one child.
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dlg = CreateFromTemplate(inst, t, owner, proc, param, Made::Modal);
  if (!dlg) return -1;
  NoteTemplateShown(name);
  // For the messages RunModal writes. An integer resource name is no pointer to text and must not
  // be read as a string.
  std::string label = IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : Stand::ToUtf8(name);
  return RunModal(dlg, owner, "Dialog " + label);
}

namespace qvui {

INT_PTR RunModal(HWND dlg, HWND owner, const std::string& label, const std::function<void()>& cancel) {
  // Remembered so that an owner which was already disabled, say by an outer dialog, isn't enabled
  // when this one ends.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  {
    Lock g(S().lock);
    // While this list isn't empty, message boxes and menus may take their answers from the script.
    S().modal.push_back(dlg);
  }
  // Stays -1 if the window disappears before a result could be read.
  INT_PTR result = -1;
  int guard = 0;
  while (true) {
    // Runs before the check for the end, so the effects of the last step, including an EndDialog
    // reached through posted messages, are in place.
    Stand::Ui::PumpUntilIdle();
    bool ended;
    {
      Lock g(S().lock);
      Window* w = Peek(dlg);
      // A destroyed window counts as ended as well; `result` then keeps the value read on the
      // previous pass.
      ended = !w || w->ended;
      if (w) result = w->result;
    }
    if (ended) break;
    // In tool mode, no steps left means cancel and not a failure. The loop goes round again so
    // that the end is noticed in the usual way.
    if (Stand::GetPromptMode() == Stand::PromptMode::Tool && Stand::Ui::StepsLeft() == 0) {
      Stand::WriteToolPromptLine(label + ": cancelled");
      if (cancel) cancel();
      else EndDialog(dlg, IDCANCEL);
      continue;
    }
    // The guard bounds a dialog that goes on taking steps without ending.
    if (!RunStep(dlg) || ++guard > 100000) {
      Stand::ReportUnscriptedPrompt(label + ": the script ran out of steps before EndDialog");
      Lock g(S().lock);
      if (Window* w = Peek(dlg)) {
        // Marked as ended instead of leaving the loop here; the next pass reads -1 and exits
        // through the same clean-up as a normal end.
        w->ended = true;
        w->result = -1;
      }
    }
  }
  // The owner is enabled before the dialog is destroyed, because a disabled window can't take the
  // activation back.
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  {
    Lock g(S().lock);
    auto& m = S().modal;
    // Removed by value, so the list stays right even if this dialog isn't the last entry.
    m.erase(std::remove(m.begin(), m.end(), dlg), m.end());
  }
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

}  // namespace qvui

// Marks the dialog and stores the result, nothing more: RunModal sees the mark after its next pump
// and destroys the window. A modeless dialog has no such loop, so it is hidden here and stays in
// existence.
extern "C" BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  bool modal;
  {
    Lock g(S().lock);
    Window* w = Find(hDlg);
    if (!w) return FALSE;
    w->ended = true;
    w->result = nResult;
    modal = w->modal;
  }
  if (!modal) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

// The dialog procedure first; TRUE ends the matter with DWLP_MSGRESULT as
// the answer, except for the messages whose answer is the procedure's own.
extern "C" LRESULT DefDlgProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DLGPROC proc = DlgProcOf(h);
  if (proc) {
    INT_PTR r = proc(h, msg, wp, lp);
    // The procedure may have destroyed the window, in which case there is no DWLP_MSGRESULT left
    // to read.
    if (!IsWindow(h)) return r;
    switch (msg) {
      case WM_INITDIALOG:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
      case WM_QUERYDRAGICON:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
        // For these messages the return value is the answer itself, such as a brush. Zero goes on
        // to the default, except for WM_INITDIALOG, where FALSE is an answer too.
        if (r || msg == WM_INITDIALOG) return r;
        break;
      default:
        if (r) return MsgResultOf(h);
        break;
    }
  }
  switch (msg) {
    case WM_INITDIALOG: return 0;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      // A disabled Cancel button blocks closing. Without such a button the command is posted all
      // the same, with a null handle.
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ERASEBKGND: {
      Canvas c = CanvasOf(h);
      HDC dc = reinterpret_cast<HDC>(wp);
      // The erase keeps to the paint context's clip (the update rectangle):
      // a part of the dialog redrawn alone leaves the other children's pixels.
      RECT area = ClientRectOf(h), clip{};
      // If the clip and the client area don't meet there is nothing to paint, and 1 still reports
      // the erase as done.
      if (dc && GetClipBox(dc, &clip) != ERROR && !IntersectRect(&area, &area, &clip)) return 1;
      c.Fill(area, ControlBackground(h, dc, WM_CTLCOLORDLG, COLOR_BTNFACE));
      return 1;
    }
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_NEXTDLGCTL: {
      HWND target;
      // A non-zero low word means wParam is the control to focus; otherwise wParam is the
      // direction, non-zero for the previous tab stop.
      if (LOWORD(lp))
        target = reinterpret_cast<HWND>(wp);
      else
        target = GetNextDlgTabItem(h, GetFocus(), wp != 0);
      if (target) FocusControl(h, target);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND last;
      {
        Lock g(S().lock);
        Window* w = Peek(h);
        last = w ? w->lastFocus : nullptr;
      }
      // Focus returns to the control that had it last, or to the first tab stop if that one is
      // unknown or gone.
      if (!last || !IsWindow(last)) last = GetNextDlgTabItem(h, nullptr, FALSE);
      if (last) SetFocus(last);
      return 0;
    }
    case DM_GETDEFID: {
      Lock g(S().lock);
      Window* w = Peek(h);
      // The high word DC_HASDEFID tells a real id from no default at all; IsDialogMessageW tests
      // it before using the low word.
      return w && w->defId ? MAKELRESULT(w->defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      Lock g(S().lock);
      if (Window* w = Peek(h)) w->defId = static_cast<UINT>(wp);
      return TRUE;
    }
    case WM_GETDLGCODE: return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// Finds the neighbouring tab stop in the flat order that Controls builds. The lock is held
// throughout, as Controls and Reachable need it.
extern "C" HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  Lock g(S().lock);
  if (!Find(dlg)) return nullptr;
  std::vector<HWND> all;
  Controls(dlg, &all);
  std::vector<HWND> stops;
  for (HWND c : all)
    if (Reachable(c) && (Peek(c)->style & WS_TABSTOP)) stops.push_back(c);
  if (stops.empty()) {
    // Without tab stops the first reachable control.
    for (HWND c : all)
      if (Reachable(c)) return c;
    return nullptr;
  }
  auto it = ctl ? std::find(all.begin(), all.end(), ctl) : all.end();
  // A null or unknown control starts from the outside: the first stop going forward, the last
  // going back.
  if (it == all.end()) return previous ? stops.back() : stops.front();
  // Walk from the control's place, wrapping round.
  size_t n = all.size(), i = static_cast<size_t>(it - all.begin());
  // Walks the full list and not the stops, because the starting control may itself be no tab stop.
  // Going up to k == n comes back to the start, so a lone stop finds itself.
  for (size_t k = 1; k <= n; ++k) {
    // Adding n before subtracting keeps the unsigned value from wrapping below zero: in a list of
    // 5, the one before index 0 is (0 + 5 - 1) % 5 = 4.
    size_t j = previous ? (i + n - k) % n : (i + k) % n;
    if (Reachable(all[j]) && (Peek(all[j])->style & WS_TABSTOP)) return all[j];
  }
  return ctl;
}

extern "C" HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  Lock g(S().lock);
  if (!Find(dlg)) return nullptr;
  std::vector<HWND> all;
  Controls(dlg, &all);
  auto it = std::find(all.begin(), all.end(), ctl);
  if (it == all.end()) return nullptr;
  // The group: from the last WS_GROUP at or before the control to the next one.
  size_t i = static_cast<size_t>(it - all.begin()), start = i, end = i + 1;
  while (start > 0 && !(Peek(all[start])->style & WS_GROUP)) --start;
  while (end < all.size() && !(Peek(all[end])->style & WS_GROUP)) ++end;
  size_t n = end - start;
  for (size_t k = 1; k <= n; ++k) {
    // Wraps inside the group. In a group at 3, 4 and 5, the next after 5 is 3 + (2 + 1) % 3 = 3,
    // and the one before 3 is 3 + (0 + 3 - 1) % 3 = 5.
    size_t j = start + (previous ? (i - start + n - k) % n : (i - start + k) % n);
    if (Reachable(all[j])) return all[j];
  }
  return ctl;
}

extern "C" BOOL IsDialogMessageW(HWND dlg, LPMSG m) {
  if (!m || !IsWindow(dlg)) return FALSE;
  // Messages for other windows are refused, so the caller's loop has to dispatch them itself.
  if (m->hwnd != dlg && !IsChild(dlg, m->hwnd)) return FALSE;
  if (m->message == WM_KEYDOWN) {
    // The control is asked first, as it may want the key for itself; in that case the message goes
    // on to the ordinary dispatch at the end.
    LRESULT code = Send(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      switch (m->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          Send(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
          return TRUE;
        case VK_RETURN: {
          HWND focus = GetFocus();
          int id = IDOK;
          // Enter presses the focused push button if there is one, else the dialog's default
          // button, else IDOK.
          if (focus && IsPushButton(focus) && IsWindowEnabled(focus)) {
            id = GetDlgCtrlID(focus);
          } else {
            LRESULT def = Send(dlg, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          }
          HWND button = GetDlgItem(dlg, id);
          // A disabled button swallows the key. If no control has the id, the command is still
          // sent with a null handle.
          if (button && !IsWindowEnabled(button)) return TRUE;
          Send(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dlg, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) return TRUE;
          Send(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND next = GetNextDlgGroupItem(dlg, m->hwnd, m->wParam == VK_LEFT || m->wParam == VK_UP);
          if (next && next != m->hwnd) {
            FocusControl(dlg, next);
            // Moving to a radio button with an arrow key also chooses it, so the click is sent
            // after the focus has moved.
            if (Send(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) Send(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        default: break;
      }
    }
  }
  if (m->message == WM_CHAR) {
    LRESULT code = Send(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
    // The character of a dialog key is dropped unless the control asked for characters, so it
    // isn't dispatched as ordinary input.
    if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) && (m->wParam == VK_TAB || m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
      return TRUE;
  }
  TranslateMessage(m);
  DispatchMessageW(m);
  return TRUE;
}

extern "C" BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

extern "C" UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int max) {
  // Emptied first, so that a missing control leaves an empty string and not old contents.
  if (text && max > 0) text[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(GetWindowTextW(c, text, max)) : 0;
}

extern "C" BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // The same bits give different text: 0xFFFFFFFF is "-1" when signed and "4294967295" when not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextW(dlg, id, Stand::ToUtf16(s).c_str());
}

// Accepts spaces, a minus sign if signed, digits and trailing spaces. Zero is returned for
// failures too, so `ok` is what tells a real 0 from unusable text.
extern "C" UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL isSigned) {
  if (ok) *ok = FALSE;
  WCHAR buf[64];
  if (!GetDlgItemTextW(dlg, id, buf, 64)) return 0;
  std::u16string s(buf);
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (isSigned && i < s.size() && s[i] == u'-') {
    neg = true;
    ++i;
  }
  if (i >= s.size()) return 0;
  uint64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    // Tested after each digit, so v can't overflow 64 bits however long the text is.
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (i < s.size() && s[i] == u' ') ++i;
  // Left-over characters such as the "a" in "12a" are refused. 2147483648 passes the digit check
  // when signed, but is valid only with a minus sign.
  if (i != s.size() || (isSigned && !neg && v > 0x7FFFFFFF)) return 0;
  if (ok) *ok = TRUE;
  // Negated in 64 bits, which is well defined for 2147483648 too; "-5" comes back as 0xFFFFFFFB.
  return neg ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

extern "C" BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  Send(c, BM_SETCHECK, check, 0);
  return TRUE;
}

extern "C" UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(Send(c, BM_GETCHECK, 0, 0)) : 0;
}

extern "C" BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  if (!IsWindow(dlg)) return FALSE;
  bool found = false;
  for (int id = first; id <= last; ++id) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) continue;
    found = true;
    // Sets each button found in the range, so a `check` outside it leaves them unchecked. Gaps in
    // the ids are skipped, and FALSE means that none was found.
    Send(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return found ? TRUE : FALSE;
}

extern "C" LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? Send(c, msg, wp, lp) : 0;
}

extern "C" BOOL MapDialogRect(HWND dlg, LPRECT r) {
  HFONT font;
  {
    Lock g(S().lock);
    Window* w = Find(dlg);
    if (!w || !r) return FALSE;
    // Only windows made by CreateFromTemplate carry this mark and have a font that defines their
    // units.
    if (!w->dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    font = w->font;
  }
  FontMetrics m = MetricsOf(font);
  // The same unit conversion as when the dialog was made, so mapped rectangles line up with the
  // template's controls.
  r->left = MulDiv(r->left, m.avgWidth, 4);
  r->right = MulDiv(r->right, m.avgWidth, 4);
  r->top = MulDiv(r->top, m.height, 8);
  r->bottom = MulDiv(r->bottom, m.height, 8);
  return TRUE;
}

extern "C" LONG GetDialogBaseUnits(void) {
  FontMetrics m = MetricsOf(DefaultGuiFont());
  // Width in the low word, height in the high word, for the default GUI font; a dialog with its
  // own font needs MapDialogRect instead.
  return MAKELONG(m.avgWidth, m.height);
}
