// The About box's texts from the module's version, the description and the
// strings; the web button that opens nothing but a web page; the logo that
// widens the box.
#include "AboutBox.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "stand/modules.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/shell.h"
#include "stand/gdi.h"
#include "stand/ui.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace AboutBox_test {

using namespace Qvpf::Testing;

// Seeds the strings the text builders ask for, so each test changes only the ones it is about.
// String 8311 is absent here and is set by the web address test.
class AboutTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    world_.strings = {{8307, u"QV Sample Driver"}, {8303, u"Version %d.%d.%d.%d (%s, %d)"}, {8305, u"(x64)"},
                      {8308, u"1033"},             {26305, u"Custom"},                       {26306, u"Note: "},
                      {8309, u"Core "}};
  }
  static HMODULE Program() { return GetModuleHandleW(nullptr); }
};

TEST_F(AboutTest, TheVersionTextFillsOnlyTheGivenInserts) {
  DWORD ms = 0, ls = 0;
  std::u16string copyright;
  ASSERT_TRUE(ReadVersionResource(Program(), ms, ls, copyright));
  // The high word is the first number of each pair, so 6.4 arrives as 0x00060004 and 3.1 as
  // 0x00030001.
  EXPECT_EQ(ms, (6u << 16) | 4u);
  EXPECT_EQ(ls, (3u << 16) | 1u);
  EXPECT_EQ(copyright, u"Copyright (C) 2026 QV Sample");
  LONG detail = 0;
  host_.GetHostKind(page_, &detail);
  // The host detail depends on where the test runs, so the expected texts are built from the same
  // call instead of a fixed number.
  const std::u16string d = Utf8ToWide(std::to_string(detail));
  const struct Row {
    const char* name;
    std::u16string format;
    bool customised;
    std::u16string text;
  } rows[] = {
      {"the version and the host", u"Version %d.%d.%d.%d (%s, %d)", false,
       u"QV Sample Driver\nVersion 6.4.3.1 (1033, " + d + u") (x64)"},
      {"a customised driver", u"%d.%d", true, u"QV Sample Driver\n6.4 (x64) Custom"},
      // A text from outside that asks for more than it is given, or writes.
      {"too many conversions", u"%d.%d.%d.%d %s %d %s %s", false,
       u"QV Sample Driver\n6.4.3.1 1033 " + d + u" %s %s (x64)"},
      // "%n" writes nothing; it only uses up its argument.
      {"a %n", u"%n%d", false, u"QV Sample Driver\n4 (x64)"},
      {"a string where a number is", u"%s", false, u"QV Sample Driver\n%s (x64)"},
      {"longer than 127 characters", std::u16string(200, u'v'), false,
       u"QV Sample Driver\n" + std::u16string(127, u'v') + u" (x64)"},
  };
  // The inserts are used up in order: "%d.%d" takes 6 and 4 and leaves the rest, and "%n%d" spends
  // the 6 and prints the 4. The long row is cut from 200 to 127 characters before " (x64)" is
  // added, so the suffix survives.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    world_.strings[8303] = row.format;
    // The keyword is erased as well as set, so a row does not inherit it from the row before.
    if (row.customised)
      world_.globals["*PDCTID:"] = "C-17";
    else
      world_.globals.erase("*PDCTID:");
    std::u16string text;
    EXPECT_TRUE(BuildVersionText(&world_.data, &host_, text, page_, Program()));
    EXPECT_EQ(text, row.text);
  }
}

TEST_F(AboutTest, ModelNameCommentAndCopyright) {
  // The name contains " PCL" but no " PS", so only the PCL row is shortened. The third kind has no
  // suffix to look for and keeps the whole name.
  world_.globals["*ModelName:"] = "QV Sample PCL Pro";
  const struct Row {
    const char* pdl;
    std::u16string model;
  } rows[] = {{"PCL", u"QV Sample"}, {"PS", u"QV Sample PCL Pro"}, {"KTW", u"QV Sample PCL Pro"}};
  for (const Row& row : rows) {
    world_.values["PDLKind"] = row.pdl;
    std::u16string text;
    EXPECT_TRUE(BuildModelNameText(text, &world_.data));
    EXPECT_EQ(text, row.model) << row.pdl;
  }
  world_.globals.erase("*ModelName:");
  // The starting text shows that a missing model name leaves the caller's string alone instead of
  // emptying it.
  std::u16string kept = u"kept";
  EXPECT_FALSE(BuildModelNameText(kept, &world_.data));
  EXPECT_EQ(kept, u"kept");

  std::u16string comment;
  // The comment is present before the driver counts as customised, which proves that "*PDCTID:"
  // decides and not the comment itself.
  world_.globals["*AdditionalVersionComment:"] = "A&B";
  EXPECT_TRUE(GetAboutCommentText(&world_.data, comment));
  EXPECT_EQ(comment, u"") << "no customised driver, no comment";
  world_.globals["*PDCTID:"] = "C-17";
  EXPECT_TRUE(GetAboutCommentText(&world_.data, comment));
  EXPECT_EQ(comment, u"Note: A&&B");
  // Three ampersands become six wherever they stand, including doubled ones and one at the end.
  EXPECT_EQ(EscapeAmpersands("&&x&"), "&&&&x&&");

  std::u16string copyright;
  world_.values["PDLKind"] = "PCL";
  EXPECT_TRUE(BuildCopyrightText(&world_.data, copyright, Program()));
  EXPECT_EQ(copyright, u"\n\nCopyright (C) 2026 QV Sample");
}

// A version block whose copyright is its last value, given without the
// terminator (its length says 6 characters): the texts carry those six and
// read nothing past the block.
namespace {

// The low byte comes first, as the resource format stores it. This overwrites two bytes that must
// already exist; it does not lengthen the string.
void Put16(std::string& bytes, size_t at, size_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& bytes, size_t at, uint32_t value) {
  // The low half goes first, so 0x00060004 is stored as the bytes 04 00 06 00.
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}
void Align(std::string& bytes) {
  while (bytes.size() % 4) bytes += '\0';
}
// One node: its key, type (1 text), value bytes with their stated length and
// the children, each child but the last padded to the next four bytes.
std::string VersionNode(const std::u16string& key, int type, const std::string& value, size_t valueLength,
                        const std::vector<std::string>& children = {}) {
  // Six bytes are held back for the length, the value length and the type, which are written last
  // because the length is known only when the children are in.
  std::string node(6, '\0');
  // Adding the terminator to the key puts it into the node as part of the name, two bytes per
  // character.
  for (char16_t c : key + u'\0') {
    node += static_cast<char>(c & 0xFF);
    node += static_cast<char>(c >> 8);
  }
  if (!value.empty() || !children.empty()) Align(node);
  node += value;
  for (size_t i = 0; i < children.size(); ++i) {
    Align(node);
    node += children[i];
  }
  Put16(node, 0, node.size());
  Put16(node, 2, valueLength);
  Put16(node, 4, type);
  return node;
}

}  // namespace

TEST_F(AboutTest, ACopyrightWithoutItsTerminatorAtTheBlocksEndIsReadToItsLength) {
  // VS_FIXEDFILEINFO is thirteen 32-bit fields, 52 bytes in all; the two halves of the product
  // version sit at offsets 16 and 20.
  std::string fixed(52, '\0');
  Put32(fixed, 0, 0xFEEF04BD);
  Put32(fixed, 4, 0x00010000);
  Put32(fixed, 16, 0x00060004);  // product version 6.4.3.1
  Put32(fixed, 20, 0x00030001);
  // The explicit size of 12 is needed because the zero bytes inside would otherwise end the
  // literal after its first character. It spells "(C) QV" with no terminator.
  const std::string text("(\0C\0)\0 \0Q\0V\0", 12);
  const std::string block = VersionNode(
      u"VS_VERSION_INFO", 0, fixed, fixed.size(),
      {VersionNode(u"VarFileInfo", 1, "", 0, {VersionNode(u"Translation", 0, std::string("\x09\x04\xb0\x04", 4), 4)}),
       VersionNode(u"StringFileInfo", 1, "", 0,
                   {VersionNode(u"040904b0", 1, "", 0, {VersionNode(u"LegalCopyRight", 1, text, 6)})})});
  // A resource-only module holding just that block.
  std::string blob(40, '\0');
  Put32(blob, 0, QVRS_MAGIC);
  Put32(blob, 4, QVRS_VERSION);
  Put32(blob, 8, 1);
  // The header takes 40 bytes, so the block starts at offset 40 and the file is 40 bytes longer
  // than the block.
  Put32(blob, 12, static_cast<uint32_t>(40 + block.size()));
  Put32(blob, 16, 16);  // RT_VERSION
  Put32(blob, 20, 1);
  Put32(blob, 24, 0);
  Put32(blob, 28, 40);
  Put32(blob, 32, static_cast<uint32_t>(block.size()));
  blob += block;
  // The path under drive_c in the machine's directory is the one opened as C:\Drv in the next
  // step.
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/UNTERMINATED.DLL"), blob);
  // Loaded as a data file, the module runs no code, yet its resources can be read through the
  // handle.
  HMODULE module = LoadLibraryExW(u"C:\\Drv\\UNTERMINATED.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);

  DWORD ms = 0, ls = 0;
  std::u16string copyright;
  EXPECT_TRUE(ReadVersionResource(module, ms, ls, copyright));
  // Exactly six characters are expected: one fewer would mean a lost character, one more a read
  // beyond the block.
  EXPECT_EQ(copyright, u"(C) QV");
  EXPECT_EQ(ms, 0x00060004u);
  std::u16string shown;
  world_.values["PDLKind"] = "PCL";
  EXPECT_TRUE(BuildCopyrightText(&world_.data, shown, module));
  EXPECT_EQ(shown, u"\n\n(C) QV");
  std::u16string version;
  EXPECT_TRUE(BuildVersionText(&world_.data, &host_, version, page_, module));
  // A search is enough here because the rest of the line contains the host detail, which varies.
  EXPECT_NE(version.find(u"Version 6.4.3.1"), std::u16string::npos) << Stand::ToUtf8(version);
  FreeLibrary(module);
}

// The address comes from an outside library: only a web page is opened.
TEST_F(AboutTest, TheWebButtonOpensOnlyAWebAddress) {
  const struct Row {
    std::u16string address;
    bool opened;
  } rows[] = {
      {u"https://www.example.com/drivers", true},
      {u"http://example.com", true},
      {u"C:\\Windows\\System32\\cmd.exe", false},
      {u"file:///C:/Windows/notepad.exe", false},
      {u"https://", false},
      {u"https://user@evil.example", false},
      {u"https://exa mple.com", false},
      {u"javascript:alert(1)", false},
      {u"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Stand::ToUtf8(row.address));
    world_.strings[8311] = row.address;
    // The result is 1 for refused addresses too, so the recorded shell calls are the only sign of
    // what was opened.
    EXPECT_EQ(OpenWebSite(&world_.data), 1);
    const auto calls = Stand::TakeShellExecutes();
    // A refused address must leave no call at all. The row with a user name before the host is
    // refused although it begins with https.
    ASSERT_EQ(calls.size(), row.opened ? 1u : 0u);
    // Refused rows have no call to look at, so the checks on the first one are left out.
    if (!row.opened) continue;
    EXPECT_EQ(calls[0].operation, u"open");
    EXPECT_EQ(calls[0].file, row.address);
    EXPECT_EQ(calls[0].show, SW_SHOW);
  }
}

// A logo whose right edge lies 40 pixels past the client width widens the
// box by 40 and moves the OK button and item 3803 right by as much.
TEST_F(AboutTest, TheLogoWidensTheBoxAndMovesItsButtons) {
  HWND box = CreateWindowExW(0, u"#32770", u"About", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
  RECT client{};
  GetClientRect(box, &client);
  auto child = [box](int id, int x, int y, int w, int h) {
    return CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, box,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  // Item 30081 runs from 10 to 110 downwards, and so does the logo. Their bottoms agree, the
  // height difference is zero and only the width changes.
  child(30081, 10, 10, 50, 100);
  // Starting 60 pixels before the client edge and 100 wide, the logo ends 40 pixels beyond it.
  HWND logo = child(3806, client.right - 60, 10, 100, 100);
  child(3803, 20, 150, 60, 20);
  child(IDOK, 100, 150, 60, 20);
  // Items 3802, 3805 and 3807 are not created, so this also shows that the layout goes on when
  // items are absent.
  child(3801, 10, 120, 100, 10);
  world_.elements["BMP_D029_CORPORATELOGO"] = Element{20, 3806};
  CBitmapCtrl_CorporationLogo control(&host_, &world_.data, box, "BMP_D029_CORPORATELOGO");
  ASSERT_EQ(control.GetWindow(), logo);
  RECT before{};
  GetWindowRect(box, &before);
  control.FitDialogToLogo();
  RECT after{};
  GetWindowRect(box, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left + 40);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  auto left = [&control, box](int id) {
    RECT r{};
    control.GetChildRect(GetDlgItem(box, id), r);
    return r.left;
  };
  // Items that move keep their size and shift by the full 40: 20 becomes 60, and the OK button's
  // 100 becomes 140.
  EXPECT_EQ(left(3803), 60);
  EXPECT_EQ(left(IDOK), 140);
  // Item 3801 is scaled instead of moved: 10 times 340/300 is 11.33, cut to 11.
  EXPECT_EQ(left(3801), int(10.0f * float(before.right - before.left + 40) / float(before.right - before.left)));
  DestroyWindow(box);
}

// The logo paints its picture, then a customised driver's comment in black
// in the place and font of item 3807, that place taken as it is in the
// logo's own area; without "*PDCTID:" there is no comment on the logo.
TEST_F(AboutTest, TheLogoPaintsItsPictureAndTheCommentInTheCommentItemsPlace) {
  using ::testing::_;
  ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(::testing::Return(module_));
  world_.features["Corporation"].attributes = {{"*Bitmap:", {"QVSRES.DLL", "58014"}}};
  world_.elements["BMP_D029_CORPORATELOGO"] = Element{20, 3806, 0, "Corporation"};
  world_.globals["*AdditionalVersionComment:"] = "Built for the lab";
  // The picture is loaded here separately to learn its size and one of its colours, which the
  // painted logo is compared with later.
  HBITMAP expected = static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(58014), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(expected, nullptr);
  BITMAP size{};
  ASSERT_NE(GetObjectW(expected, sizeof size, &size), 0);
  HDC probe = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(probe, expected);
  const COLORREF corner = GetPixel(probe, 1, 1);
  // The earlier bitmap goes back before the clean-up, since a bitmap that is still selected cannot
  // be deleted.
  SelectObject(probe, old);
  DeleteDC(probe);
  DeleteObject(expected);
  HFONT font = CreateFontW(-14, 0, 0, 0, 700, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
  // Dark pixels inside `place` of the logo's own area, and in the rest of it.
  struct Ink {
    int inside = 0, outside = 0;
    uint32_t corner = 0;
  };
  // Every run builds its own dialog and control. The keyword has to be set first, because the
  // control reads its comment in the constructor.
  auto paint = [&](bool customised) {
    if (customised)
      world_.globals["*PDCTID:"] = "C-17";
    else
      world_.globals.erase("*PDCTID:");
    HWND box = CreateWindowExW(0, u"#32770", u"About", WS_POPUP | WS_VISIBLE, 0, 0, 400, 240, nullptr, nullptr,
                               nullptr, nullptr);
    auto child = [box](int id, int x, int y, int w, int h) {
      return CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, box,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    HWND comment = child(3807, 10, 20, 150, 60);
    // The comment's font is taken from this item while painting, so it must be set before the logo
    // is drawn.
    SendMessageW(comment, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HWND logo = child(3806, 200, 10, 180, 120);
    CBitmapCtrl_CorporationLogo control(&host_, &world_.data, box, "BMP_D029_CORPORATELOGO");
    EXPECT_EQ(control.GetComment().empty(), !customised);
    control.Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, box);
    control.OnInit(init);
    InvalidateRect(logo, nullptr, TRUE);
    // Painting happens when the messages are handled, so the queue is emptied before the picture
    // is saved and read.
    Stand::Ui::PumpUntilIdle();
    const std::string name = std::string("about_logo_") + (customised ? "comment" : "plain") + ".png";
    EXPECT_TRUE(Stand::Gdi::SavePng(logo, std::string(QV_CONTROLS_BUILD_DIR) + "/" + name));
    const Stand::Ui::Picture shot = Stand::Ui::Snapshot(box);
    const RECT area = Stand::Ui::SurfaceRect(logo);
    Ink ink;
    ink.corner = shot.At(area.left + 1, area.top + 1);
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        const uint32_t p = shot.At(x, y);
        // A pixel counts as dark when red, green and blue are all below 0x40. Paler pixels at the
        // edges of smoothed letters are not counted.
        const bool dark = ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
        if (!dark) continue;
        const int cx = x - area.left, cy = y - area.top;
        // The picture may hold dark pixels itself, so the part it covers is left out of both
        // counts.
        if (cx < size.bmWidth && cy < size.bmHeight) continue;  // the picture's own
        // Item 3807 stands at 10, 20 in the dialog and measures 150 by 60. The same numbers, 10 to
        // 160 and 20 to 80, are used here from the logo's own corner.
        if (cx >= 10 && cx < 160 && cy >= 20 && cy < 80)
          ++ink.inside;
        else
          ++ink.outside;
      }
    DestroyWindow(box);
    return ink;
  };
  const Ink plain = paint(false), customised = paint(true);
  // Both dialogs used this font, so it is freed only after the second run.
  DeleteObject(font);
  // COLORREF keeps red in the lowest byte, while the snapshot's pixels keep it in bits 16 to 23,
  // so the colour is repacked before comparing.
  const uint32_t pictureCorner = (GetRValue(corner) << 16) | (GetGValue(corner) << 8) | GetBValue(corner);
  EXPECT_EQ(plain.corner, pictureCorner);
  EXPECT_EQ(customised.corner, pictureCorner);
  EXPECT_EQ(plain.inside, 0);
  // The threshold asks for a clear amount of text without tying the test to the exact shape of the
  // letters.
  EXPECT_GT(customised.inside, 30);
  EXPECT_EQ(customised.outside, plain.outside) << "the comment stays in its place";
}

TEST_F(AboutTest, TheNewLookHidesTheOldLooksItemAndSizesFontsAt96Dpi) {
  CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, page_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(30081)), nullptr, nullptr);
  // The item has to stay visible for "Off", so the check after "On" shows that the value made the
  // difference.
  world_.values["pfsst_NewCI"] = "Off";
  PrepareAboutDialog(&world_.data, page_);
  EXPECT_TRUE(Shown(30081));
  world_.values["pfsst_NewCI"] = "On";
  PrepareAboutDialog(&world_.data, page_);
  EXPECT_FALSE(Shown(30081));

  CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, page_,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(3802)), nullptr, nullptr);
  world_.globals["*ModelName:"] = "QV Sample PCL Pro";
  world_.values["PDLKind"] = "PCL";
  world_.elements["TXT_D029_AboutModelName"] = Element{5, 3802, 0, "AboutModelName"};
  world_.features["AboutModelName"].displayName = u"Model";
  // A screen at 144 dpi tells the two cases apart: 18 points would give -36 there, and the newer
  // look must still give -24.
  Stand::Ui::SetDpi(144);
  CStaticText_VersionInfo text(&host_, &world_.data, page_, "TXT_D029_AboutModelName", "DLG_D029_About");
  EXPECT_EQ(text.GetText(), u"QV Sample");
  // The description keeps its height in points; the conversion to pixels shows only in the font
  // that Update creates.
  EXPECT_EQ(text.GetFontDescription().lfHeight, 18);
  EXPECT_EQ(text.GetFontDescription().lfWeight, 700);
  ASSERT_TRUE(text.Init(nullptr));
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  text.Update(update);
  ASSERT_NE(text.GetFont(), nullptr);
  // The height is read back from the finished font, so the check covers what the window was really
  // given.
  LOGFONTW made{};
  GetObjectW(text.GetFont(), sizeof made, &made);
  EXPECT_EQ(made.lfHeight, -MulDiv(18, 96, 72));
  WCHAR shown[64] = {};
  GetDlgItemTextW(page_, 3802, shown, 64);
  EXPECT_EQ(std::u16string(shown), u"QV Sample");
  // The resolution is set back to 96 so that tests run later do not start with 144.
  Stand::Ui::SetDpi(96);
}

}  // namespace AboutBox_test
}  // namespace Qvpf
