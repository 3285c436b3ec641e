// A message box as the user sees it: its window while the script answers
// it, drawn to a PNG, with the icon, the wrapped text and the buttons where
// a box puts them, and the default button the type names.
#include <cstdio>
#include <string>
#include <vector>

#include "stand/gdi.h"
#include "sample_resources.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

// The owner: the sample's dialog 3900, run modally so the steps run inside.
class MessageBoxWindowTest : public SampleResourcesTest {
 protected:
  static INT_PTR CALLBACK Owner(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }
  INT_PTR RunOwner(std::vector<Stand::Ui::Step> steps) {
    Stand::Ui::ScriptSteps(std::move(steps));
    return DialogBoxParamW(module_, MAKEINTRESOURCEW(3900), nullptr, Owner, 0);
  }
};

uint32_t Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

bool Dark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 0x70 && ((rgb >> 8) & 0xFF) < 0x70 && (rgb & 0xFF) < 0x70; }

struct Shown {
  std::u16string caption;
  RECT icon{}, text{}, client{};
  bool hasIcon = false;
  std::vector<int> ids;
  std::vector<RECT> buttons;
  std::vector<bool> defStyle;
  LRESULT defId = 0;
  Stand::Ui::Picture picture;
  RECT clientInSurface{};
};

// What the box shows, read off its window while it waits for its answer.
Shown Look(HWND box, const std::string& png) {
  Shown s;
  char16_t caption[128] = {};
  GetWindowTextW(box, caption, 128);
  s.caption = caption;
  GetClientRect(box, &s.client);
  auto rectOf = [box](HWND c) {
    RECT r;
    GetWindowRect(c, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(box, &a);
    ScreenToClient(box, &b);
    return RECT{a.x, a.y, b.x, b.y};
  };
  if (HWND i = GetDlgItem(box, 20)) {
    s.hasIcon = true;
    s.icon = rectOf(i);
  }
  if (HWND t = GetDlgItem(box, 0xFFFF)) s.text = rectOf(t);
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO, IDTRYAGAIN, IDCONTINUE})
    if (HWND b = GetDlgItem(box, id)) {
      s.ids.push_back(id);
      s.buttons.push_back(rectOf(b));
      s.defStyle.push_back((GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    }
  // Left to right.
  for (size_t i = 0; i < s.ids.size(); ++i)
    for (size_t j = i + 1; j < s.ids.size(); ++j)
      if (s.buttons[j].left < s.buttons[i].left) {
        std::swap(s.ids[i], s.ids[j]);
        std::swap(s.buttons[i], s.buttons[j]);
        bool d = s.defStyle[i];
        s.defStyle[i] = s.defStyle[j];
        s.defStyle[j] = d;
      }
  s.defId = SendMessageW(box, DM_GETDEFID, 0, 0);
  s.picture = Stand::Ui::Snapshot(box);
  RECT cr = Stand::Ui::SurfaceRect(box);
  POINT origin{0, 0};
  ClientToScreen(box, &origin);
  RECT wr;
  GetWindowRect(box, &wr);
  s.clientInSurface = RECT{cr.left + origin.x - wr.left, cr.top + origin.y - wr.top, 0, 0};
  EXPECT_TRUE(Stand::Gdi::SavePng(box, png)) << png;
  return s;
}

TEST_F(MessageBoxWindowTest, TheBoxShowsItsIconTextAndButtonsAndTheDefaultOne) {
  const std::u16string longText =
      u"Job Type: Secure Print cannot be selected together with Hard Disk: Not Installed. Change the "
      u"conflicting setting so that the job can be printed?";
  struct Case {
    const char* name;
    UINT type;
    std::u16string text;
    std::vector<int> buttons;
    int def;
    uint32_t iconColour;  // at the icon's middle, bottom row for the triangle
  } cases[] = {
      {"yesno_warning_def2", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, longText, {IDYES, IDNO}, IDNO, 0xF0C000},
      {"ok_error", MB_OK | MB_ICONERROR, u"The file could not be written.", {IDOK}, IDOK, 0xD02020},
      {"yesnocancel_question_def3", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, u"Save the changes?",
       {IDYES, IDNO, IDCANCEL}, IDCANCEL, 0x1060D0},
      {"okcancel_information", MB_OKCANCEL | MB_ICONINFORMATION, u"First line.\nSecond line.", {IDOK, IDCANCEL}, IDOK,
       0x1060D0},
      {"retrycancel_plain", MB_RETRYCANCEL, u"Retry?", {IDRETRY, IDCANCEL}, IDRETRY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s;
    int answer = 0;
    Stand::Ui::Step look = Stand::Ui::CallStep([](HWND) {});
    look.box = [&](const std::u16string& caption, const std::u16string& text, UINT type, int* out) {
      EXPECT_EQ(caption, u"Setting Not Allowed");
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(type, c.type);
      HWND box = Stand::Ui::ShownMessageBox();
      EXPECT_NE(box, nullptr);
      if (box) s = Look(box, std::string(QV_UI_PICTURES) + "/msgbox_" + c.name + ".png");
      *out = c.buttons.back();
      return true;
    };
    RunOwner({Stand::Ui::CallStep([&](HWND owner) { answer = MessageBoxW(owner, c.text.c_str(), u"Setting Not Allowed", c.type); }),
              look, Stand::Ui::EndStep(IDOK)});
    EXPECT_EQ(answer, c.buttons.back());
    EXPECT_EQ(Stand::Ui::ShownMessageBox(), nullptr);  // closed with its answer
    ASSERT_FALSE(s.caption.empty());
    EXPECT_EQ(s.caption, u"Setting Not Allowed");

    // The buttons the type asks for, left to right along one row at the
    // bottom right; the default one framed boldly.
    ASSERT_EQ(s.ids, c.buttons);
    const RECT& last = s.buttons.back();
    EXPECT_EQ(last.right, s.client.right - 12);
    EXPECT_EQ(last.bottom, s.client.bottom - 10);
    for (size_t i = 0; i < s.ids.size(); ++i) {
      EXPECT_EQ(s.buttons[i].top, last.top);
      EXPECT_EQ(s.buttons[i].right - s.buttons[i].left, 75);
      EXPECT_EQ(s.buttons[i].bottom - s.buttons[i].top, 23);
      if (i) {
        EXPECT_EQ(s.buttons[i].left, s.buttons[i - 1].right + 6);
      }
      EXPECT_EQ(s.defStyle[i], s.ids[i] == c.def) << s.ids[i];
      // The frame's second ring is dark only on the default button.
      const int x = s.clientInSurface.left + s.buttons[i].left + 1,
                y = s.clientInSurface.top + (s.buttons[i].top + s.buttons[i].bottom) / 2;
      EXPECT_EQ(Dark(s.picture.At(x, y)), s.ids[i] == c.def) << s.ids[i] << std::hex << " " << s.picture.At(x, y);
    }
    EXPECT_EQ(s.defId, MAKELRESULT(c.def, DC_HASDEFID));

    // The icon at the top left, the text right of it, both above the
    // buttons' grey band and white behind.
    EXPECT_EQ(s.hasIcon, c.iconColour != 0);
    const int textLeft = c.iconColour ? 12 + 32 + 12 : 12;
    if (c.iconColour) {
      EXPECT_EQ(s.icon.left, 12);
      EXPECT_EQ(s.icon.top, 12);
      EXPECT_EQ(s.icon.right - s.icon.left, 32);
      const int ix = s.clientInSurface.left + 16, iy = s.clientInSurface.top + (c.iconColour == 0xF0C000 ? 12 + 30 : 12 + 22);
      EXPECT_EQ(s.picture.At(ix, iy), c.iconColour) << std::hex << s.picture.At(ix, iy);
    }
    EXPECT_EQ(s.text.left, textLeft);
    EXPECT_LE(s.text.right - s.text.left, 321);  // wrapped to the standard width
    EXPECT_LT(s.text.bottom, last.top - 10);
    int dark = 0;
    for (int y = s.text.top; y < s.text.bottom; ++y)
      for (int x = s.text.left; x < s.text.right; ++x)
        dark += Dark(s.picture.At(s.clientInSurface.left + x, s.clientInSurface.top + y));
    EXPECT_GT(dark, 20);
    EXPECT_EQ(s.picture.At(s.clientInSurface.left + 2, s.clientInSurface.top + 2), Rgb(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(s.picture.At(s.clientInSurface.left + 2, s.clientInSurface.top + s.client.bottom - 2),
              Rgb(GetSysColor(COLOR_3DFACE)));
    if (c.text == longText) {
      EXPECT_GT(s.text.bottom - s.text.top, 2 * 14);  // more than one line
    }
  }
  Stand::TakeMessageBoxes();
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// Every way a box is answered presses the answer's button; the box is gone
// afterwards, and no window stays behind.
TEST_F(MessageBoxWindowTest, ScriptedAnswersCloseTheWindow) {
  const int before = Stand::Ui::LiveWindows();
  Stand::ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Q", MB_YESNO | MB_ICONQUESTION), IDNO);
  Stand::ScriptMessageBoxAnswer(0);
  EXPECT_EQ(MessageBoxW(nullptr, u"Not shown", u"Q", MB_OK), 0);
  EXPECT_EQ(Stand::Ui::LiveWindows(), before);
  EXPECT_EQ(Stand::Ui::ShownMessageBox(), nullptr);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 2u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

}  // namespace
