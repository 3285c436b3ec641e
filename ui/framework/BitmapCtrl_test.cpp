// Pictures: which bitmap a picture shows and from which library, the
// scaled single picture and the unscaled layers, magenta transparency pixel
// by pixel, the background copy, invalidation, the clickable kinds and the
// factory's choice among them.
#include "BitmapCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "stand/gdi.h"
#include "stand/ui.h"
#include "win/gdi.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// The test elements and the window from MakeWindow share this id, so one window can stand for
// whichever element a test makes a control of.
constexpr int kPictureId = 970;
// The window's class brush: the highlight colour.
constexpr uint32_t kBackgroundPixel = 0x0078D7;

// A COLORREF holds red in its lowest byte, while the snapshots hold it in the highest. RGB(200, 0,
// 0) is 0x0000C8 as a COLORREF and becomes 0xC80000 here.
uint32_t Pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The test pictures, by id: size and the colour of each pixel.
struct Picture {
  int width, height;
  std::function<COLORREF(int, int)> colour;
};
const std::map<LONG, Picture>& Pictures() {
  static const std::map<LONG, Picture> pictures = {
      // A 100 x 50 picture with a magenta chequer of 10 x 10 squares.
      {101, {100, 50, [](int x, int y) {
               // The square numbers are added, so pixel (0, 0) is magenta (0 % 3 == 0) and (15, 5)
               // is not (1 + 0 = 1), giving RGB(30, 25, 100). The products stay within a byte (at
               // most 198 and 245), and the fixed blue of 100 keeps an opaque pixel from turning
               // magenta by chance.
               return (x / 10 + y / 10) % 3 == 0 ? kTransparentColor : RGB(x * 2, y * 5, 100);
             }}},
      {102, {120, 60, [](int x, int y) { return RGB(x, y, 7); }}},
      // Layers: the bottom one red but its left 20 columns, the top one
      // blue but its upper 10 rows.
      {11, {60, 30, [](int x, int) { return x < 20 ? kTransparentColor : RGB(200, 0, 0); }}},
      {13, {30, 20, [](int, int y) { return y < 10 ? kTransparentColor : RGB(0, 0, 200); }}},
  };
  return pictures;
}

// Paints a table entry pixel by pixel into a new bitmap that the caller owns. An id that is not in
// the table gives null, like a resource that cannot be loaded.
HBITMAP MakePicture(LONG id) {
  auto it = Pictures().find(id);
  if (it == Pictures().end()) return nullptr;
  const Picture& p = it->second;
  HDC screen = GetDC(nullptr);
  // Made from the screen's DC: a fresh memory DC holds a 1 x 1 monochrome bitmap, and a bitmap
  // compatible with that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, p.width, p.height);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) SetPixel(dc, x, y, p.colour(x, y));
  // The bitmap has to leave this DC before it is handed out, because a bitmap can be selected into
  // one DC at a time and the control selects it into its own.
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// The pictures come from the table above instead of a library.
template <typename Base>
class Fake : public Base {
 public:
  using Base::Base;
  // Ignores the module, so a picture appears whatever the mocked module lookup returns. Which
  // library is asked for is tested apart, through FindBitmapModule.
  HBITMAP LoadBitmapResource(HMODULE, LONG id) override {
    ++loads;
    return MakePicture(id);
  }
  int loads = 0;
};

// A procedure with a known address, so that a test can tell whether a freed control has put the
// window's former procedure back.
LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class BitmapCtrlTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A child window gets no WM_PAINT while its parent is hidden, even with WS_VISIBLE set.
    ShowWindow(page_, SW_SHOW);
    WNDCLASSW wc{};
    // The class starts with double clicks enabled so that a test can see a clickable picture take
    // the bit away. Class styles belong to the class and not to one window, so TearDown
    // unregisters it and the next test starts with the bit set again.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &PlainProc;
    // A class brush may be given as a system colour index plus one. The result is a background
    // that none of the test pictures contains, so transparent parts are easy to tell from drawn
    // ones.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_HIGHLIGHT + 1));
    wc.lpszClassName = u"QvPictureTest";
    RegisterClassW(&wc);
    world_.elements["BMP_Orientation"] = Element{20, kPictureId, 0, "Orientation"};
    world_.elements["BMP_Layers"] = Element{20, kPictureId, 0, "Finisher"};
    world_.elements["BMP_Single"] = Element{20, kPictureId, 0, "Logo"};
    Feature& orientation = world_.features["Orientation"];
    // The last two options carry three values and one value. They exist to show that a "*Bitmap:"
    // entry counts only with exactly two, library and id.
    orientation.options = {{"Portrait", u"Portrait", {{"*Bitmap:", {"QVSRES.DLL", "101"}}}},
                           {"Landscape", u"Landscape", {{"*Bitmap:", {"QVSRES.DLL", "102"}}}},
                           {"Three", u"Three", {{"*Bitmap:", {"QVSRES.DLL", "101", "x"}}}},
                           {"One", u"One", {{"*Bitmap:", {"101"}}}}};
    world_.values["Orientation"] = "Portrait";
    Feature& finisher = world_.features["Finisher"];
    // This attribute puts the feature into layered mode, where the pictures of hidden options are
    // stacked instead of the current option's being shown.
    finisher.attributes = {{"*ImageMixed:", {"True"}}};
    finisher.options = {
        {"A", u"A", {{"*Bitmap:", {"QVSRES.DLL", "11"}}}},
        {"B", u"B", {{"*Bitmap:", {"QVSRES.DLL", "101"}}}},
        {"C", u"C", {{"*Bitmap:", {"QVSRES.DLL", "13"}}, {"*XOffset:", {"10"}}, {"*YOffset:", {"5"}}}}};
    // B is current and has a picture of its own, 101. That picture must not turn up in the layered
    // tests, since B is not hidden in them.
    world_.values["Finisher"] = "B";
    world_.features["Logo"].attributes = {{"*Bitmap:", {"LOGO.DLL", "102"}}};
  }
  // Controls made in a test body are already destroyed here, so they have to let go of a window
  // that still exists. The DPI is reset because it would otherwise carry over to the next test.
  void TearDown() override {
    Stand::Gdi::SetScreenDpi(96);
    // UnregisterClassW fails while a window of the class exists, so the windows go first.
    if (top_) DestroyWindow(top_);
    top_ = nullptr;
    UnregisterClassW(u"QvPictureTest", nullptr);
    PageTest::TearDown();
  }
  // Creates the window that a control takes over, at a position in the page's client coordinates.
  // Call it before Make, which finds a window by its id; for a child window that id travels in the
  // menu parameter.
  HWND MakeWindow(int x, int y, int w, int h) {
    window_ = CreateWindowExW(0, u"QvPictureTest", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, page_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPictureId)), nullptr, nullptr);
    return window_;
  }
  // Runs a control through the dialog's start: construction, Init, then OnInit with WM_INITDIALOG,
  // after which the window is subclassed. A test that needs the state before that has to build the
  // control itself.
  template <typename Control = Fake<CBitmapCtrl>>
  std::unique_ptr<Control> Make(const std::string& name) {
    auto control = std::make_unique<Control>(&host_, &world_.data, page_, name);
    EXPECT_TRUE(control->Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    control->OnInit(init);
    return control;
  }
  // The control's pixels as the screen shows them, after every paint.
  Stand::Ui::Picture Shown() {
    // Painting ends: a paint never asks for the next.
    EXPECT_TRUE(Stand::Ui::PumpUntilIdle(2000));
    // The whole top window is captured and the control's rectangle cut out of it row by row, so
    // At(x, y) on the result counts from the control's own corner.
    Stand::Ui::Picture all = Stand::Ui::Snapshot(top_);
    const RECT r = Stand::Ui::SurfaceRect(window_);
    Stand::Ui::Picture out;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.pixels.push_back(all.At(x, y));
    return out;
  }
  // Counts update messages still waiting in the queue for the page. Pumping between a click and
  // this call would deliver them and spoil the count.
  int Posted() {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      if (q.message == kMsgUpdateAll && q.hwnd == page_) ++n;
    return n;
  }

  HWND window_ = nullptr;
};

TEST_F(BitmapCtrlTest, TheCurrentOptionsBitmapWithTwoValuesNamesThePicture) {
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  const std::pair<const char*, LONG> cases[] = {{"Portrait", 101}, {"Landscape", 102}, {"Three", 0}, {"One", 0}};
  for (const auto& [option, id] : cases) {
    // The value changes after the control was made, so the id has to be worked out from the
    // current option at each call and not remembered.
    world_.values["Orientation"] = option;
    EXPECT_EQ(control->GetBitmapId(), id) << option;
  }
  // Without options the feature's own attribute counts.
  auto logo = Make("BMP_Single");
  EXPECT_EQ(logo->GetBitmapId(), 102);
  world_.features["Logo"].attributes["*Bitmap:"] = {"102"};
  EXPECT_EQ(logo->GetBitmapId(), 0);
}

TEST_F(BitmapCtrlTest, TheLibraryComesFromTheAttributeElseFromTheLayout) {
  MakeWindow(10, 10, 100, 50);
  auto logo = Make("BMP_Single");
  // Made-up handles that are compared but not used as libraries.
  HMODULE own = reinterpret_cast<HMODULE>(0x1000), layout = reinterpret_cast<HMODULE>(0x2000);
  // Set after Make and with no messages pumped afterwards, so a paint's own lookup cannot use up
  // the single answer.
  EXPECT_CALL(world_.data, GetModule(std::u16string(u"LOGO.DLL"), 102, RT_BITMAP, 0)).WillOnce(Return(own));
  EXPECT_EQ(logo->FindBitmapModule(102), own);
  // Not in the attribute's libraries: the layout's are asked the same way.
  EXPECT_CALL(world_.data, GetModule(std::u16string(u"LOGO.DLL"), 102, RT_BITMAP, 0)).WillOnce(Return(nullptr));
  EXPECT_CALL(world_.data, GetModule(std::u16string(u"QVSRES.DLL"), 102, RT_BITMAP, 0)).WillOnce(Return(layout));
  EXPECT_EQ(logo->FindBitmapModule(102), layout);
  world_.features["Logo"].attributes.clear();
  // Newer expectations are matched first, so this one answers although the earlier one for the
  // same library is used up. Asking LOGO.DLL again would fail the test, as its expectations are
  // already spent.
  EXPECT_CALL(world_.data, GetModule(std::u16string(u"QVSRES.DLL"), 102, RT_BITMAP, 0)).WillOnce(Return(layout));
  EXPECT_EQ(logo->FindBitmapModule(102), layout);
}

TEST_F(BitmapCtrlTest, At144DpiTheSinglePictureIsStretchedAndTheControlGrows) {
  Stand::Gdi::SetScreenDpi(144);
  // 144 DPI is 1.5 times 96, so the 100 x 50 picture becomes 150 x 75. The window is a little
  // larger, which leaves a strip of 10 columns and one of 5 rows that must stay background.
  MakeWindow(10, 10, 160, 80);
  auto control = Make("BMP_Orientation");
  EXPECT_EQ(control->ScaleX(100), 150);
  EXPECT_EQ(control->ScaleY(50), 75);
  EXPECT_EQ(control->ScaleX(3), 5);  // 4.5 rounds up
  Stand::Ui::Picture shown = Shown();
  Stand::Gdi::SavePng(window_, QV_FRAMEWORK_PICTURES "/picture_single_144.png");
  EXPECT_EQ(control->GetPictureSize().cx, 150);
  EXPECT_EQ(control->GetPictureSize().cy, 75);
  const Picture& p = Pictures().at(101);
  int wrong = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 160; ++x) {
      uint32_t expected = kBackgroundPixel;
      if (x < 150 && y < 75) {
        // Maps the centre of a screen pixel back to its source pixel in whole numbers: (2x + 1) *
        // 100 / (2 * 150). Columns 0, 1, 2 and 3 take source columns 0, 1, 1 and 2, and column 149
        // takes 299 * 100 / 300 = 99, the last one. Stretching without blending also keeps magenta
        // exact, so no pink fringe appears.
        const COLORREF c = p.colour((2 * x + 1) * 100 / 300, (2 * y + 1) * 50 / 150);
        if (c != kTransparentColor) expected = Pixel(c);
      }
      // Counts all wrong pixels but prints only the first four, so a shifted picture does not
      // flood the output.
      if (shown.At(x, y) != expected && ++wrong < 5) ADD_FAILURE() << x << "," << y << " " << std::hex << shown.At(x, y);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BitmapCtrlTest, AControlSmallerThanThePictureGrowsToIt) {
  Stand::Gdi::SetScreenDpi(144);
  MakeWindow(10, 10, 40, 20);
  auto control = Make("BMP_Orientation");
  Stand::Ui::PumpUntilIdle();
  RECT r{};
  GetWindowRect(window_, &r);
  EXPECT_GE(r.right - r.left, 150);
  EXPECT_GE(r.bottom - r.top, 75);
  // GetRect answers in the dialog's client coordinates, so left is the 10 given to MakeWindow,
  // while GetWindowRect above speaks of the screen. The corner must stay put when the control
  // grows.
  const RECT inDialog = control->GetRect();
  EXPECT_EQ(inDialog.left, 10);
  EXPECT_EQ(inDialog.right - inDialog.left, r.right - r.left);
}

TEST_F(BitmapCtrlTest, At96DpiThePictureIsDrawnOneToOne) {
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  Stand::Ui::Picture shown = Shown();
  const Picture& p = Pictures().at(101);
  int wrong = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const COLORREF c = p.colour(x, y);
      const uint32_t expected = c == kTransparentColor ? kBackgroundPixel : Pixel(c);
      if (shown.At(x, y) != expected) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BitmapCtrlTest, LayersOfHiddenOptionsStackWithMagentaShowingWhatLiesBelow) {
  // The action 9 on A and C is what makes them the hidden options here. Without these entries the
  // layer list stays empty, as the next test shows.
  world_.optionActions[{"Finisher", "A"}] = 9;
  world_.optionActions[{"Finisher", "C"}] = 9;
  Stand::Gdi::SetScreenDpi(144);  // layers are never scaled
  MakeWindow(10, 10, 60, 30);
  auto control = Make("BMP_Layers");
  Stand::Ui::Picture shown = Shown();
  Stand::Gdi::SavePng(window_, QV_FRAMEWORK_PICTURES "/picture_layers.png");
  // Stops the test on a wrong count, because the lines below index the second layer. That layer is
  // C, since layers follow the order of the options.
  ASSERT_EQ(control->GetLayers().size(), 2u);
  EXPECT_EQ(control->GetLayers()[1]->x, 10);
  EXPECT_EQ(control->GetLayers()[1]->y, 5);
  const Picture& a = Pictures().at(11);
  const Picture& c = Pictures().at(13);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      // Builds the expected pixel in drawing order: background, then A, then C at its offset (10,
      // 5). At (30, 20) C's own pixel is (20, 15), blue. At (30, 10) it is (20, 5), magenta, so
      // A's red remains. At (12, 8) both are magenta and the background shows.
      uint32_t expected = kBackgroundPixel;
      if (a.colour(x, y) != kTransparentColor) expected = Pixel(a.colour(x, y));
      if (x >= 10 && x < 40 && y >= 5 && y < 25 && c.colour(x - 10, y - 5) != kTransparentColor)
        expected = Pixel(c.colour(x - 10, y - 5));
      if (shown.At(x, y) != expected && ++wrong < 5) ADD_FAILURE() << x << "," << y << " " << std::hex << shown.At(x, y);
    }
  EXPECT_EQ(wrong, 0);
  // The control keeps its size in layered mode.
  RECT r{};
  GetWindowRect(window_, &r);
  // Scaling at 144 DPI would have made this 90.
  EXPECT_EQ(r.right - r.left, 60);
}

TEST_F(BitmapCtrlTest, WithNoHiddenOptionTheLayersShowOnlyTheBackground) {
  MakeWindow(10, 10, 60, 30);
  auto control = Make("BMP_Layers");
  Stand::Ui::Picture shown = Shown();
  EXPECT_TRUE(control->GetLayers().empty());
  // ASSERT ends the test at the first wrong pixel instead of reporting up to 1800 of them.
  for (uint32_t pixel : shown.pixels) ASSERT_EQ(pixel, kBackgroundPixel);
}

TEST_F(BitmapCtrlTest, APictureWithIdZeroDrawsOnlyTheBackground) {
  // This option's entry has three values, so its bitmap id comes out as 0.
  world_.values["Orientation"] = "Three";
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  Stand::Ui::Picture shown = Shown();
  for (uint32_t pixel : shown.pixels) ASSERT_EQ(pixel, kBackgroundPixel);
  EXPECT_EQ(control->GetPictureSize().cx, 0);
}

TEST_F(BitmapCtrlTest, TheBackgroundIsTakenOnceAndRemadeOnlyWhenThePictureOutgrowsIt) {
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  Stand::Ui::PumpUntilIdle();
  HBITMAP first = control->GetBackgroundCache();
  ASSERT_NE(first, nullptr);
  BITMAP size{};
  GetObjectW(first, sizeof(size), &size);
  EXPECT_EQ(size.bmWidth, 100);
  // Another paint of the same picture reuses the copy: what the window
  // shows now (the picture) never becomes background.
  control->Invalidate();
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(control->GetBackgroundCache(), first);
  // A bigger picture (120 x 60) makes a new copy of that size.
  world_.values["Orientation"] = "Landscape";
  // Update notices the changed value and asks for a redraw; the new copy is made by the paint that
  // the pump below delivers. 120 x 60 does not fit the old copy of 100 x 50.
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  EXPECT_EQ(control->Update(update), 1);
  Stand::Ui::PumpUntilIdle();
  // The size is checked and not the handle, since the system may hand out the value of a deleted
  // bitmap again.
  ASSERT_NE(control->GetBackgroundCache(), nullptr);
  GetObjectW(control->GetBackgroundCache(), sizeof(size), &size);
  EXPECT_EQ(size.bmWidth, 120);
  EXPECT_EQ(size.bmHeight, 60);
}

TEST_F(BitmapCtrlTest, AFailedContextOrBitmapEndsThePaintWithoutDrawingOrLeaking) {
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  Stand::Ui::PumpUntilIdle();
  control->Invalidate();
  Stand::Ui::PumpUntilIdle();  // the cache exists; counts from here
  using Stand::Gdi::Kind;
  // The cache lives on between paints and is part of these counts, so a difference after a failed
  // paint means that paint left an object behind.
  const int bitmaps = Stand::Gdi::LiveObjects(Kind::Bitmap), dcs = Stand::Gdi::LiveObjects(Kind::Dc);
  for (int failure = 0; failure < 3; ++failure) {
    // Wipe the window so that a drawn picture would show.
    HDC dc = GetDC(window_);
    RECT all{0, 0, 100, 50};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(window_, dc);
    // Failures are armed only after the wipe above has released its DC, so that they hit the paint
    // and not the test's own GetDC.
    if (failure == 0) Stand::Gdi::FailCreateCompatibleBitmap(1);  // the memory bitmap
    if (failure == 1) Stand::Gdi::FailCreateCompatibleBitmap(2);  // and the mask
    if (failure == 2) Stand::Gdi::FailGetDC(1);
    // Handed straight to the control instead of going through the queue, so that exactly this
    // paint meets the failure.
    CMsgInfo paint(WM_PAINT, 0, 0, page_);
    control->WindowProc(paint);
    EXPECT_EQ(Stand::Gdi::LiveObjects(Kind::Bitmap), bitmaps) << failure;
    EXPECT_EQ(Stand::Gdi::LiveObjects(Kind::Dc), dcs) << failure;
  }
  // The next paint draws again.
  control->Invalidate();
  Stand::Ui::Picture shown = Shown();
  // Pixel (15, 5) lies in an opaque square, RGB(30, 25, 100), and so differs from both the black
  // wipe and the background.
  EXPECT_EQ(shown.At(15, 5), Pixel(Pictures().at(101).colour(15, 5)));
}

TEST_F(BitmapCtrlTest, InvalidateRedrawsTheDialogOverTheControl) {
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  Stand::Ui::PumpUntilIdle();
  RECT none{};
  // Nothing may be waiting to be painted yet, or the rectangles below would prove nothing about
  // Invalidate. No messages are pumped after it either, since a paint would empty the update
  // region.
  EXPECT_FALSE(GetUpdateRect(window_, &none, FALSE));
  control->Invalidate();
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(window_, &update, FALSE));
  EXPECT_EQ(update.right - update.left, 100);
  EXPECT_EQ(update.bottom - update.top, 50);
  RECT dialogUpdate{};
  // The dialog needs an update region too: transparent parts show what lies beneath the control,
  // so that has to be redrawn as well.
  EXPECT_TRUE(GetUpdateRect(page_, &dialogUpdate, FALSE));
  EXPECT_EQ(dialogUpdate.left, 10);
  EXPECT_EQ(dialogUpdate.top, 10);
}

TEST_F(BitmapCtrlTest, ANeverSubclassedWindowAnswersTheFailure) {
  MakeWindow(10, 10, 100, 50);
  // Built without Make, whose OnInit would already take the window over.
  Fake<CBitmapCtrl> control(&host_, &world_.data, page_, "BMP_Orientation");
  ASSERT_TRUE(control.Init(nullptr));
  CMsgInfo other(WM_MOUSEMOVE, 0, 0, page_);
  EXPECT_EQ(control.WindowProc(other), static_cast<LRESULT>(0x80004005L));
  EXPECT_FALSE(control.IsSubclassed());
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  // An update takes over a window that OnInit has not, so a control that missed its start still
  // gets to paint.
  control.Update(update);
  EXPECT_TRUE(control.IsSubclassed());
  EXPECT_EQ(GetWindowLongPtrW(window_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&BitmapCtrlWindowProc));
}

TEST_F(BitmapCtrlTest, FreedBeforeItsWindowThePictureGivesTheWindowBack) {
  MakeWindow(10, 10, 100, 50);
  auto control = Make("BMP_Orientation");
  // The window outlives the control here. Without the old procedure put back and the user data
  // cleared, its next message would reach BitmapCtrlWindowProc with a pointer to a freed object.
  control.reset();
  EXPECT_EQ(GetWindowLongPtrW(window_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&PlainProc));
  EXPECT_EQ(GetWindowLongPtrW(window_, GWLP_USERDATA), 0);
  Stand::Ui::PumpUntilIdle();
}

// ---- clickable pictures ----

class ClickBitmapTest : public BitmapCtrlTest {
 protected:
  void SetUp() override {
    BitmapCtrlTest::SetUp();
    // These elements carry 21 where the plain pictures carry 20, and that makes the factory choose
    // a clickable kind.
    world_.elements["BMP_Click"] = Element{21, kPictureId, 0, "Pick"};
    world_.elements["BMP_Action"] = Element{21, kPictureId, 0, "Opener"};
    world_.elements["BMP_Plain"] = Element{21, kPictureId, 0, "Plain"};
    Feature& pick = world_.features["Pick"];
    pick.options = {{"A", u"A", {{"*Bitmap:", {"QVSRES.DLL", "101"}}}},
                    {"B", u"B", {{"*Bitmap:", {"QVSRES.DLL", "101"}}}},
                    {"C", u"C", {{"*Bitmap:", {"QVSRES.DLL", "102"}}}}};
    world_.values["Pick"] = "A";
    // The action 8 keeps B from being chosen, so a click on A has to pass over it to C.
    world_.optionActions[{"Pick", "B"}] = 8;
    world_.features["Opener"].attributes = {{"*Action:", {"OpenDialog", "DLG_NotThere"}}};
    // With a single value this is not a complete action, so the factory falls back to a clickable
    // picture that runs nothing.
    world_.features["Plain"].attributes = {{"*Action:", {"OpenDialog"}}};
    MakeWindow(10, 10, 100, 50);
  }
};

TEST_F(ClickBitmapTest, TheFactoryMakesEachKindByItsRule) {
  CCtrCreator creator(&host_, &world_.data);
  struct Case {
    const char* name;
    // The kinds are nested: selecting and action pictures are also click pictures, and those are
    // bitmap pictures. A row therefore sets the flags of its base classes as well.
    bool bitmap, click, select, action;
  } cases[] = {{"BMP_Orientation", true, false, false, false},
               {"BMP_Click", true, true, true, false},
               {"BMP_Action", true, true, false, true},
               {"BMP_Plain", true, true, false, false}};
  for (const Case& c : cases) {
    // The test owns the returned control and frees it at the end of each round, before the next
    // one is made for the same window.
    std::unique_ptr<CCtrlBase> control(creator.CreateControl(c.name, page_, "TAB_Test", nullptr));
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(dynamic_cast<CBitmapCtrl*>(control.get()) != nullptr, c.bitmap) << c.name;
    EXPECT_EQ(dynamic_cast<CClickBitmap*>(control.get()) != nullptr, c.click) << c.name;
    EXPECT_EQ(dynamic_cast<CSelectOptionBitmap*>(control.get()) != nullptr, c.select) << c.name;
    EXPECT_EQ(dynamic_cast<CActionBitmap*>(control.get()) != nullptr, c.action) << c.name;
    EXPECT_EQ(control->GetLabelSuffixId(), kSuffixLabel);
  }
}

TEST_F(ClickBitmapTest, TheHandCursorOnlyWhileEnabledAndVisible) {
  auto control = Make<Fake<CSelectOptionBitmap>>("BMP_Click");
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND), arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(hand, arrow);
  // The arrow is set before each message, so a hand afterwards can only come from the control. The
  // answer is 1 in all three cases: a disabled or hidden picture still counts the message as
  // handled but leaves the cursor alone.
  SetCursor(arrow);
  EXPECT_EQ(SendMessageW(window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), HTCLIENT), 1);
  EXPECT_EQ(GetCursor(), hand);
  SetCursor(arrow);
  EnableWindow(window_, FALSE);
  EXPECT_EQ(SendMessageW(window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), HTCLIENT), 1);
  EXPECT_EQ(GetCursor(), arrow);
  EnableWindow(window_, TRUE);
  ShowWindow(window_, SW_HIDE);
  EXPECT_EQ(SendMessageW(window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), HTCLIENT), 1);
  EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(ClickBitmapTest, AClickSelectsTheNextSelectableOptionAndPostsOneUpdate) {
  auto control = Make<Fake<CSelectOptionBitmap>>("BMP_Click");
  // The control removed the bit that SetUp registered the class with, so quick clicks arrive as
  // separate presses.
  EXPECT_EQ(GetClassLongPtrW(window_, GCL_STYLE) & CS_DBLCLKS, 0u);
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  Stand::Ui::MouseDown(Stand::Ui::CentreOf(window_));
  Stand::Ui::MouseUp(Stand::Ui::CentreOf(window_));
  // Delivered by hand so that the posted update stays in the queue.
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Pick=C"}));
  EXPECT_EQ(Posted(), 1);
}

TEST_F(ClickBitmapTest, ARefusedChoicePostsNothing) {
  world_.refused.insert("Pick=C");
  auto control = Make<Fake<CSelectOptionBitmap>>("BMP_Click");
  Stand::Ui::PumpUntilIdle();
  CMsgInfo click(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), page_);
  EXPECT_EQ(control->WindowProc(click), 1);
  // The world records the attempt even though it refuses it. This shows that the option was tried
  // and that the missing update follows from the refusal; the click still counts as handled.
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Pick=C"}));
  EXPECT_EQ(Posted(), 0);
}

TEST_F(ClickBitmapTest, ADoubleClickArrivesAsTwoClicks) {
  auto control = Make<Fake<CClickBitmap>>("BMP_Plain");
  Stand::Ui::PumpUntilIdle();
  Stand::Ui::Record(true);
  // With CS_DBLCLKS on the class the second press would arrive as WM_LBUTTONDBLCLK, which would
  // make quick stepping miss every other click.
  Stand::Ui::DoubleClick(window_);
  Stand::Ui::PumpUntilIdle();
  int downs = 0, doubles = 0;
  for (const auto& d : Stand::Ui::TakeLog()) {
    if (d.hwnd != window_) continue;
    if (d.message == WM_LBUTTONDOWN) ++downs;
    if (d.message == WM_LBUTTONDBLCLK) ++doubles;
  }
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(doubles, 0);
}

TEST_F(ClickBitmapTest, AnActionPictureRunsItsActionAndPostsWhateverTheAction) {
  auto control = Make<Fake<CActionBitmap>>("BMP_Action");
  CMsgInfo click(WM_LBUTTONDOWN, MK_LBUTTON, 0, page_);
  EXPECT_EQ(control->WindowProc(click), 1);
  // The queue is not pumped in this test, so the counts add up: one after the first click, two
  // after the second, and still two after the third.
  EXPECT_EQ(Posted(), 1);
  world_.features["Opener"].attributes["*Action:"] = {"Other", "x"};
  CMsgInfo again(WM_LBUTTONDOWN, MK_LBUTTON, 0, page_);
  EXPECT_EQ(control->WindowProc(again), 1);
  EXPECT_EQ(Posted(), 2);
  // Without the attribute nothing is run and nothing posted.
  world_.features["Opener"].attributes.clear();
  CMsgInfo third(WM_LBUTTONDOWN, MK_LBUTTON, 0, page_);
  EXPECT_EQ(control->WindowProc(third), 1);
  EXPECT_EQ(Posted(), 2);
}

}  // namespace
}  // namespace Qvpf
