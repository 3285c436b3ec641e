// The tool tip of a dialog, the common subclass procedure and the help
// viewer started on a worker thread.
#include "ToolTip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Module.h"
#include "stand/clock.h"
#include "stand/htmlhelp.h"
#include "stand/kernel.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "stand/tooltips.h"
#include "stand/ui.h"
#include "win/htmlhelp.h"

namespace Qvpf {
namespace {

// Gives each test a visible dialog-class window as the owner of the tips and a button in it as the
// tool window.
class ToolTipTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    owner_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                             nullptr);
    child_ = CreateWindowExW(0, u"Button", u"b", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, owner_,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
  }
  void TearDown() override {
    // Destroying the owner also destroys its child and the tool-tip popups it owns, so the tests
    // do not clean those up.
    DestroyWindow(owner_);
    MachineTest::TearDown();
  }
  HWND owner_ = nullptr, child_ = nullptr;
};

TEST_F(ToolTipTest, CreateMakesTheTopmostNoPrefixPopupOfTheOwner) {
  // Recording starts before Create, because the width message is sent from inside it.
  Stand::Ui::Record(true);
  CToolTip tip;
  ASSERT_TRUE(tip.Create(owner_, 256));
  HWND w = tip.GetWindow();
  WCHAR cls[64] = {};
  GetClassNameW(w, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"tooltips_class32");
  // 0x8 is WS_EX_TOPMOST; the 0x3 checked in the style below is TTS_ALWAYSTIP together with
  // TTS_NOPREFIX.
  EXPECT_EQ(GetWindowLongW(w, GWL_EXSTYLE) & 0xFF, 0x8);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & (WS_POPUP | 0x3), static_cast<DWORD>(WS_POPUP | 0x3));
  EXPECT_EQ(GetWindow(w, GW_OWNER), owner_);
  EXPECT_EQ(Stand::Ui::MaxTipWidthOf(w), 256);
  int widthMessages = 0;
  for (const auto& d : Stand::Ui::TakeLog())
    if (d.hwnd == w && d.message == 0x0418) {
      ++widthMessages;
      EXPECT_EQ(d.lParam, 256);
    }
  EXPECT_EQ(widthMessages, 1);

  CToolTip narrow;
  ASSERT_TRUE(narrow.Create(owner_, 0));
  EXPECT_EQ(Stand::Ui::MaxTipWidthOf(narrow.GetWindow()), -1);
  // 0x0418 is TTM_SETMAXTIPWIDTH. With width 0 it must not be sent at all, which leaves the
  // control's own value of -1.
  for (const auto& d : Stand::Ui::TakeLog()) EXPECT_NE(d.message, 0x0418u);
}

TEST_F(ToolTipTest, WithoutAWindowTheToolsFail) {
  CToolTip tip;
  EXPECT_FALSE(tip.AddToolCallback(child_));
  EXPECT_FALSE(tip.AddToolText(child_, u"x"));
  // The made-up owner handle makes the window creation fail, and Create has to pass that on.
  EXPECT_FALSE(tip.Create(reinterpret_cast<HWND>(0x1234), 0));
}

// Compares the raw messages with literal numbers, so a wrong constant in the code cannot hide
// behind the same constant here. 0x0432 adds a tool, 0x0439 changes its text, 0x0434 its
// rectangle, and 0x041D redraws. Six calls give seven messages, because UpdateToolText sends the
// redraw as well.
TEST_F(ToolTipTest, TheSixToolOperations) {
  CToolTip tip;
  ASSERT_TRUE(tip.Create(owner_, 0));
  const HINSTANCE module = GetPluginInstance();
  const RECT r{1, 2, 30, 40};
  const UINT_PTR asId = reinterpret_cast<UINT_PTR>(child_);
  EXPECT_TRUE(tip.AddToolRect(9, r, u"rect"));
  EXPECT_TRUE(tip.AddToolText(child_, u"fixed"));
  EXPECT_TRUE(tip.AddToolCallback(child_));
  tip.UpdateToolText(child_, u"new");
  tip.UpdateRectToolText(9, u"rect2");
  const RECT r2{5, 6, 7, 8};
  tip.SetToolRect(9, r2);

  struct Expected {
    UINT message;
    UINT flags;
    UINT_PTR id;
    RECT rect;
    HINSTANCE hinst;
    bool callback;
    const char16_t* text;
  } expected[] = {
      {0x0432, 0x10, 9, r, nullptr, false, u"rect"},
      {0x0432, 0x11, asId, {}, nullptr, false, u"fixed"},
      {0x0432, 0x11, asId, {}, module, true, u""},
      {0x0439, 0x11, asId, {}, module, false, u"new"},
      {0x041D, 0, 0, {}, nullptr, false, u""},
      {0x0439, 0x10, 9, {}, nullptr, false, u"rect2"},
      {0x0434, 0x10, 9, r2, nullptr, false, u""},
  };
  auto got = Stand::Ui::ToolMessagesOf(tip.GetWindow());
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    const auto& e = expected[i];
    const auto& g = got[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(g.message, e.message);
    // The redraw message carries no tool description, so there are no members to compare.
    if (e.message == 0x041D) continue;
    EXPECT_EQ(g.info.cbSize, sizeof(TOOLINFOW));
    EXPECT_EQ(g.info.uFlags, e.flags);
    EXPECT_EQ(g.info.hwnd, owner_);
    EXPECT_EQ(g.info.uId, e.id);
    EXPECT_EQ(std::memcmp(&g.info.rect, &e.rect, sizeof(RECT)), 0);
    EXPECT_EQ(g.info.hinst, e.hinst);
    EXPECT_EQ(g.info.lpszText == LPSTR_TEXTCALLBACKW, e.callback);
    // The callback marker is a special pointer value and not a text, so only real texts are
    // compared.
    if (!e.callback) EXPECT_EQ(g.text, e.text);
    EXPECT_EQ(g.info.lParam, 0);
  }
  // The tools as the control keeps them.
  auto tools = Stand::Ui::ToolsOf(tip.GetWindow());
  // The child was added twice under the same id and counts as one tool; the later text update
  // replaced its callback.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].text, u"rect2");
  EXPECT_EQ(tools[0].rect.left, 5);
  EXPECT_EQ(tools[1].text, u"new");
  EXPECT_FALSE(tools[1].callback);
}

TEST_F(ToolTipTest, TheOldestSystemGetsTheDescriptionWithoutItsReservedMember) {
  Stand::OsVersion v = Stand::GetOsVersionSetting();
  v.major = 5;
  v.minor = 0;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  CToolTip tip;
  ASSERT_TRUE(tip.Create(owner_, 0));
  // The reserved member is one pointer wide: 72 - 8 = 64 bytes in a 64-bit build, 48 - 4 = 44 in a
  // 32-bit one.
  EXPECT_EQ(tip.GetInfoSize(), sizeof(void*) == 8 ? 64u : 44u);
  EXPECT_TRUE(tip.AddToolCallback(child_));
  EXPECT_EQ(Stand::Ui::ToolMessagesOf(tip.GetWindow()).at(0).info.cbSize, sizeof(void*) == 8 ? 64u : 44u);
  v.major = 10;
  ASSERT_TRUE(Stand::SetOsVersion(v));
  // A new object is needed, because the size is chosen in Create and kept from then on.
  CToolTip later;
  ASSERT_TRUE(later.Create(owner_, 0));
  EXPECT_EQ(later.GetInfoSize(), sizeof(void*) == 8 ? 72u : 48u);
}

// ---- subclassing ----

std::vector<UINT> g_seen;

// Stands for the window's original procedure. It notes each message it gets and answers one
// private message with 41, a value the default procedure would not give.
LRESULT CALLBACK Previous(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_seen.push_back(m);
  if (m == WM_USER + 1) return 41;
  return DefWindowProcW(h, m, w, l);
}

class Counting : public CSubClassBase {
 public:
  // Adds 1 to the answer of the base class, so 42 proves that both this override and the original
  // procedure ran, and in that order.
  LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) override {
    ++calls;
    if (m == WM_USER + 1) return CSubClassBase::WindowProc(h, m, w, l) + 1;
    return CSubClassBase::WindowProc(h, m, w, l);
  }
  int calls = 0;
};

// Follows one window through two objects and back, then checks the restoring on a second window
// that stays alive.
TEST_F(ToolTipTest, SubclassingFindsTheObjectByPropertyAndLetsGoAtDestroy) {
  g_seen.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Previous;
  wc.lpszClassName = u"QvSubTest";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND w = CreateWindowExW(0, u"QvSubTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Counting first, second;
  EXPECT_FALSE(first.Attach(nullptr));
  EXPECT_TRUE(first.Attach(w));
  EXPECT_EQ(GetPropW(w, u"QvpfSubClassInfo"), static_cast<HANDLE>(&first));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)), &SubClassWindowProc);
  EXPECT_EQ(first.GetPreviousProc(), &Previous);
  EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 42);
  EXPECT_EQ(first.calls, 1);
  // A second object on the same window only takes the property.
  EXPECT_TRUE(second.Attach(w));
  // The window already ran SubClassWindowProc when the second object came, so that object found no
  // earlier procedure to store.
  EXPECT_EQ(second.GetPreviousProc(), nullptr);
  EXPECT_EQ(GetPropW(w, u"QvpfSubClassInfo"), static_cast<HANDLE>(&second));
  // Without a previous procedure the default one answers.
  EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(first.calls, 1);
  // Back to the first for the destroy: it restores the procedure.
  EXPECT_TRUE(first.Attach(w));
  // The first object still has the procedure it stored at its first Attach; attaching again does
  // not overwrite it.
  EXPECT_EQ(first.GetPreviousProc(), &Previous);
  g_seen.clear();
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
  // The original procedure must see WM_DESTROY too, or its own cleanup would be skipped.
  EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), static_cast<UINT>(WM_DESTROY)), g_seen.end());

  // Restored on a live window: the previous procedure runs alone again.
  HWND v = CreateWindowExW(0, u"QvSubTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Counting third;
  ASSERT_TRUE(third.Attach(v));
  // WM_DESTROY is passed in by hand, because after a real destroy there would be no window left to
  // examine.
  SubClassWindowProc(v, WM_DESTROY, 0, 0);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(v, GWLP_WNDPROC)), &Previous);
  EXPECT_EQ(GetPropW(v, u"QvpfSubClassInfo"), nullptr);
  // 41 and not 42: the override is out of the chain. Its single counted call is the WM_DESTROY
  // from above.
  EXPECT_EQ(SendMessageW(v, WM_USER + 1, 0, 0), 41);
  EXPECT_EQ(third.calls, 1);
  // Without the property the default procedure answers.
  EXPECT_EQ(SubClassWindowProc(v, WM_USER + 1, 0, 0), 0);
  DestroyWindow(v);
}

// ---- help ----

TEST_F(ToolTipTest, HelpOpensOnItsOwnThreadWithTheDesktopAsCaller) {
  HWND viewer = ShowHtmlHelp(u"C:\\Drv\\QV.CHM::setup");
  EXPECT_EQ(viewer, Stand::Help::ViewerWindow());
  auto calls = Stand::Help::TakeHtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caller, GetDesktopWindow());
  EXPECT_EQ(calls[0].file, u"C:\\Drv\\QV.CHM::setup");
  // Command 0 is HH_DISPLAY_TOPIC, the default of the request.
  EXPECT_EQ(calls[0].command, 0u);
  EXPECT_EQ(calls[0].data, 0u);
  EXPECT_NE(calls[0].thread, GetCurrentThreadId());
  // Here the worker ends in time but without a viewer window, so null comes from the result and
  // not from the wait.
  Stand::Help::ScriptViewer(Stand::Help::Viewer::Fails);
  EXPECT_EQ(ShowHtmlHelp(u"x.chm::t"), nullptr);
  // The library a caller would load it from by name.
  HMODULE hh = LoadLibraryW(u"hhctrl.ocx");
  ASSERT_NE(hh, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(hh, "HtmlHelpW")), reinterpret_cast<void*>(&HtmlHelpW));
  FreeLibrary(hh);
}

TEST_F(ToolTipTest, ABlockedViewerGivesNullAfterTheWaitAndTheLateResultIsHarmless) {
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
  // Taken before the call, so that the help worker is among the threads waited for at the end.
  auto mark = Stand::ThreadsMark();
  Stand::Help::ScriptViewer(Stand::Help::Viewer::Blocks);
  const uint64_t start = Stand::NowTicks();
  EXPECT_EQ(ShowHtmlHelp(u"x.chm::t"), nullptr);
  // At least the full kHelpWaitMs must have passed; an early failure would return null as well,
  // but sooner.
  EXPECT_GE(Stand::NowTicks() - start, 10000u);
  EXPECT_EQ(Stand::Help::BlockedViewers(), 1u);
  // The worker ends after the caller gave up and writes its result into
  // the block it still shares.
  Stand::Help::ReleaseViewers();
  // Waiting for the worker keeps its late write inside this test, where a wrong access would be
  // noticed.
  EXPECT_TRUE(Stand::WaitThreadsEndedSince(mark, 10000));
}

}  // namespace
}  // namespace Qvpf
