// The tool-tip control ("tooltips_class32"): keeps its tools and what it was
// told, so tests can read both, and asks a callback tool's window for its
// text when a test shows the tip. It paints nothing: a tip is never on
// screen here.
#include <cstring>

#include "internal.h"
#include "stand/tooltips.h"
#include "win/commctrl.h"

namespace qvui {

namespace {

// Kept in the window's control slot and made by TipState on first use.
struct ToolTipState : ControlState {
  std::vector<Stand::Ui::ToolRecord> tools;
  std::vector<Stand::Ui::ToolMessage> messages;
  // -1 stands for no width set; it is also what the width queries answer for a window that is not
  // a tool-tip.
  int maxWidth = -1;
};

// The class test has to come before the cast: a window of another class may hold another kind of
// state in the same slot. A null result means the handle is unknown or not a tool-tip.
ToolTipState* TipState(HWND h) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w || !w->cls || Upper(w->cls->name) != u"TOOLTIPS_CLASS32") return nullptr;
  if (!w->control) w->control = std::make_unique<ToolTipState>();
  return static_cast<ToolTipState*>(w->control.get());
}

// The descriptions a tool-tip accepts: the whole record, or the one of
// older systems without its reserved member; any other size is refused.
bool ReadToolInfo(LPARAM lp, TOOLINFOW* out) {
  auto* in = reinterpret_cast<const TOOLINFOW*>(lp);
  *out = TOOLINFOW{};
  if (!in || (in->cbSize != sizeof(TOOLINFOW) && in->cbSize != TTTOOLINFOW_V2_SIZE)) return false;
  // The size was checked above, so it bounds the copy; the shorter record leaves the last member
  // at the zero just written.
  std::memcpy(out, in, in->cbSize);
  return true;
}

// The marker is a special pointer value, so it is compared and must not be read as a string.
bool IsTextCallback(LPCWSTR text) { return text == LPSTR_TEXTCALLBACKW; }

// Null, the callback marker and a resource id all give an empty string; a resource id is not
// loaded here.
std::u16string ToolTextOf(LPCWSTR text) {
  if (!text || IsTextCallback(text) || IS_INTRESOURCE(text)) return {};
  return std::u16string(text);
}

// A tool is known by its window and id together. The pointer leads into the vector, so the next
// push_back or erase ends its use.
Stand::Ui::ToolRecord* FindToolOf(ToolTipState* st, HWND hwnd, UINT_PTR id) {
  for (auto& t : st->tools)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TTM_ADDTOOLW:
    case TTM_DELTOOLW:
    case TTM_NEWTOOLRECTW:
    case TTM_UPDATETIPTEXTW: {
      ToolTipState* st = TipState(h);
      TOOLINFOW info;
      if (!st || !ReadToolInfo(lp, &info)) return FALSE;
      // Logged before anything is decided, so refused adds and messages about unknown tools show
      // up too. The text is copied because the record holds just the caller's pointer.
      st->messages.push_back({msg, info, ToolTextOf(info.lpszText)});
      Stand::Ui::ToolRecord* tool = FindToolOf(st, info.hwnd, info.uId);
      if (msg == TTM_ADDTOOLW) {
        if (!info.hwnd && !(info.uFlags & TTF_IDISHWND)) return FALSE;
        Stand::Ui::ToolRecord rec;
        rec.flags = info.uFlags;
        rec.hwnd = info.hwnd;
        rec.id = info.uId;
        rec.rect = info.rect;
        rec.instance = info.hinst;
        rec.callback = IsTextCallback(info.lpszText);
        rec.text = ToolTextOf(info.lpszText);
        // Adding the same window and id again replaces the record, which keeps one tool per pair.
        if (tool) *tool = rec;
        else st->tools.push_back(rec);
        return TRUE;
      }
      if (!tool) return 0;
      if (msg == TTM_DELTOOLW) {
        // The distance from data() is the tool's index; tool must not be used after this.
        st->tools.erase(st->tools.begin() + (tool - st->tools.data()));
      } else if (msg == TTM_NEWTOOLRECTW) {
        tool->rect = info.rect;
      } else {
        tool->callback = IsTextCallback(info.lpszText);
        tool->text = ToolTextOf(info.lpszText);
        // A null instance keeps the earlier one, while a null text clears the stored text.
        if (info.hinst) tool->instance = info.hinst;
      }
      return 0;
    }
    case TTM_UPDATE: {
      // The message brings no tool, so an empty record is logged.
      if (ToolTipState* st = TipState(h)) st->messages.push_back({msg, TOOLINFOW{}, {}});
      return 0;
    }
    case TTM_GETTOOLCOUNT: {
      ToolTipState* st = TipState(h);
      return st ? static_cast<LRESULT>(st->tools.size()) : 0;
    }
    case TTM_SETMAXTIPWIDTH: {
      ToolTipState* st = TipState(h);
      if (!st) return -1;
      int previous = st->maxWidth;
      st->maxWidth = static_cast<int>(lp);
      return previous;
    }
    case TTM_GETMAXTIPWIDTH: {
      ToolTipState* st = TipState(h);
      return st ? st->maxWidth : -1;
    }
    case TTM_ACTIVATE:
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

}  // namespace qvui

using namespace qvui;

namespace Stand::Ui {

void RegisterToolTipsClass() {
  Lock g(S().lock);
  // Makes repeated calls harmless and keeps the class that existing windows point to.
  if (S().classes.count(u"TOOLTIPS_CLASS32")) return;
  auto c = std::make_shared<Class>();
  c->name = TOOLTIPS_CLASSW;
  c->atom = S().nextAtom++;
  c->style = CS_DBLCLKS | CS_SAVEBITS;
  c->proc = ToolTipProc;
  // As a system class it cannot be unregistered, but a program may register its own class under
  // the name.
  c->system = true;
  S().classes[u"TOOLTIPS_CLASS32"] = c;
}

std::vector<ToolRecord> ToolsOf(HWND toolTip) {
  ToolTipState* st = TipState(toolTip);
  return st ? st->tools : std::vector<ToolRecord>{};
}

std::vector<ToolMessage> ToolMessagesOf(HWND toolTip) {
  ToolTipState* st = TipState(toolTip);
  return st ? st->messages : std::vector<ToolMessage>{};
}

int MaxTipWidthOf(HWND toolTip) {
  ToolTipState* st = TipState(toolTip);
  return st ? st->maxWidth : -1;
}

// False means no such tool-tip or tool; an empty text still counts as shown. The text pointer may
// be null.
bool ShowTip(HWND toolTip, HWND toolWindow, UINT_PTR id, std::u16string* text) {
  ToolTipState* st = TipState(toolTip);
  if (!st) return false;
  ToolRecord* tool = FindToolOf(st, toolWindow, id);
  if (!tool) return false;
  if (!tool->callback) {
    if (text) *text = tool->text;
    return true;
  }
  // Zeroed, so a window that ignores the notification yields an empty text.
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = toolTip;
  info.hdr.idFrom = tool->id;
  info.hdr.code = TTN_GETDISPINFOW;
  info.hinst = tool->instance;
  info.uFlags = tool->flags;
  HWND to = tool->hwnd;
  // The handler may add or delete tools and so move the vector; tool is not touched after this
  // call.
  SendMessageW(to, WM_NOTIFY, static_cast<WPARAM>(tool->id), reinterpret_cast<LPARAM>(&info));
  std::u16string got;
  // A pointer to the handler's own string wins; in all other cases the text is taken from the
  // record's buffer.
  if (info.lpszText && info.lpszText != info.szText && !IS_INTRESOURCE(info.lpszText) &&
      !IsTextCallback(info.lpszText)) {
    got = info.lpszText;
  } else {
    // The handler may fill all 80 characters without a terminator.
    info.szText[79] = 0;
    got = info.szText;
  }
  if (text) *text = got;
  return true;
}

}  // namespace Stand::Ui
