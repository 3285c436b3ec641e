// Damaged dialog templates and icon resources: a clear failure, never an
// overread (the resource bytes are outside input).
#include <cstring>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/modules.h"
#include "win/ui.h"

namespace {

using TemplatesTest = Stand::MachineTest;

void Put16(std::string& s, uint32_t v) { s.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); }
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

struct Res {
  uint32_t type, name;
  std::string bytes;
};

// A resource blob holding `list`, each payload at an 8-aligned offset.
std::string Blob(const std::vector<Res>& list) {
  size_t at = 16 + 20 * list.size();
  std::string dir, payload;
  for (const Res& r : list) {
    at = (at + 7) & ~size_t(7);
    size_t off = at;
    Put32(dir, r.type);
    Put32(dir, r.name);
    Put32(dir, 0);
    Put32(dir, static_cast<uint32_t>(off));
    Put32(dir, static_cast<uint32_t>(r.bytes.size()));
    at += r.bytes.size();
  }
  std::string out;
  Put32(out, QVRS_MAGIC);
  Put32(out, QVRS_VERSION);
  Put32(out, static_cast<uint32_t>(list.size()));
  Put32(out, 0);  // total, below
  out += dir;
  for (const Res& r : list) {
    while (out.size() % 8) out += '\0';
    out += r.bytes;
  }
  uint32_t total = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 12, &total, 4);
  return out;
}

std::string Wide(std::u16string_view s) {
  std::string out;
  Put16(out, static_cast<uint32_t>(s.size()));
  for (char16_t c : s) Put16(out, c);
  return out;
}

// A template with `claimed` items of which `written` are present, each a
// static of `itemStyle` whose text is the next of `texts` ("text" after them).
std::string Template(int claimed, int written, uint32_t signature = QV_DIALOG_SIGNATURE, int cx = 100, int cy = 50,
                     uint32_t itemStyle = 0, const std::vector<std::u16string>& texts = {}) {
  std::string t;
  Put32(t, signature);
  Put32(t, WS_POPUP);
  Put32(t, 0);
  for (int v : {0, 0, cx, cy}) Put16(t, static_cast<uint32_t>(v));
  Put16(t, 8);
  Put16(t, static_cast<uint32_t>(claimed));
  t += Wide(u"Damaged");
  t += Wide(u"MS Shell Dlg");
  for (int i = 0; i < written; ++i) {
    while (t.size() % 4) t += '\0';
    Put32(t, WS_CHILD | WS_VISIBLE | itemStyle);
    for (int v : {4, 4 + 12 * i, 40, 10}) Put16(t, static_cast<uint32_t>(v));
    Put32(t, static_cast<uint32_t>(100 + i));
    t += Wide(u"STATIC");
    t += Wide(size_t(i) < texts.size() ? texts[i] : u"text");
  }
  return t;
}

INT_PTR CALLBACK Quiet(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

TEST_F(TemplatesTest, DamagedTemplatesAndIconsFailCleanly) {
  std::string good = Template(2, 2);
  std::string cut = Template(3, 1);
  std::string longName = Template(0, 0);
  longName.resize(24);
  Put16(longName, 0x7FFF);  // a caption longer than the resource
  longName += "ab";
  std::string wrongSignature = Template(0, 0, 0x12345678);
  // An icon group whose image claims more colours than it holds.
  std::string group;
  Put16(group, 0);
  Put16(group, 1);
  Put16(group, 1);
  group += std::string("\x20\x20\x00\x00", 4);
  Put16(group, 1);
  Put16(group, 8);
  Put32(group, 60);
  Put16(group, 7);
  std::string image;
  Put32(image, 40);
  Put32(image, 32);
  Put32(image, 64);
  Put16(image, 1);
  Put16(image, 8);
  for (int i = 0; i < 5; ++i) Put32(image, 0);
  image.resize(60, '\0');
  std::string blob = Blob({{5, 1, good}, {5, 2, cut}, {5, 3, longName}, {5, 4, wrongSignature}, {14, 9, group}, {3, 7, image}});
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/DAMAGED.DLL"), blob);
  HMODULE m = LoadLibraryExW(u"C:\\Drv\\DAMAGED.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);

  HWND dlg = CreateDialogParamW(m, MAKEINTRESOURCEW(1), nullptr, Quiet, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_NE(GetDlgItem(dlg, 101), nullptr);
  for (int id : {2, 3, 4}) {
    SetLastError(0);
    EXPECT_EQ(CreateDialogParamW(m, MAKEINTRESOURCEW(id), nullptr, Quiet, 0), nullptr) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << id;
    EXPECT_EQ(DialogBoxParamW(m, MAKEINTRESOURCEW(id), nullptr, Quiet, 0), -1) << id;
  }
  EXPECT_EQ(LoadIconW(m, MAKEINTRESOURCEW(9)), nullptr);
  EXPECT_EQ(LoadImageW(m, MAKEINTRESOURCEW(9), IMAGE_ICON, 0, 0, 0), nullptr);
  FreeLibrary(m);
}

// The largest size a template can give: the dialog has it, but what the
// window system keeps of its pixels stays bounded (it once asked for
// gigabytes).
TEST_F(TemplatesTest, AHugeTemplateMakesADialogOfBoundedSurface) {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/HUGE.DLL"),
                   Blob({{5, 1, Template(1, 1, QV_DIALOG_SIGNATURE, 0x7FFF, 0x7FFF)}}));
  HMODULE m = LoadLibraryExW(u"C:\\Drv\\HUGE.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  HWND dlg = CreateDialogParamW(m, MAKEINTRESOURCEW(1), nullptr, Quiet, 0);
  ASSERT_NE(dlg, nullptr);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(dlg, &r));
  EXPECT_GT(r.right - r.left, 8192);
  EXPECT_GT(r.bottom - r.top, 8192);
  EXPECT_NE(GetDlgItem(dlg, 100), nullptr);
  ShowWindow(dlg, SW_SHOW);
  UpdateWindow(dlg);
  const Stand::Ui::Picture picture = Stand::Ui::Snapshot(dlg);
  EXPECT_EQ(picture.width, 4096);
  EXPECT_EQ(picture.height, 4096);
  DestroyWindow(dlg);
  FreeLibrary(m);
}

// An icon static names its icon by the template's text: "#<digits>" is
// the icon of that number, any other text a named icon. Texts that are no
// number once ended the process.
TEST_F(TemplatesTest, AnIconStaticTakesItsIconByNumberOrNameAndSurvivesAnyText) {
  // Icon 8: one 1x1 32-bit image; group 9 lists it.
  std::string group;
  Put16(group, 0);
  Put16(group, 1);
  Put16(group, 1);
  group += std::string("\x01\x01\x00\x00", 4);
  Put16(group, 1);
  Put16(group, 32);
  Put32(group, 48);
  Put16(group, 8);
  std::string image;
  for (uint32_t v : {40u, 1u, 2u}) Put32(image, v);
  Put16(image, 1);
  Put16(image, 32);
  for (int i = 0; i < 6; ++i) Put32(image, 0);
  Put32(image, 0xFF102030);  // the pixel
  Put32(image, 0);           // its mask row
  const std::vector<std::u16string> texts = {u"#9",     u"#abc", u"#99999999999", u"#",   u"#9x",
                                             u"#65545", u"-1",   u"#-9",          u"ICO", u""};
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/ICONS.DLL"),
                   Blob({{5, 1, Template(int(texts.size()), int(texts.size()), QV_DIALOG_SIGNATURE, 100, 200, SS_ICON,
                                         texts)},
                         {14, 9, group},
                         {3, 8, image}}));
  HMODULE m = LoadLibraryExW(u"C:\\Drv\\ICONS.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(LoadIconW(m, MAKEINTRESOURCEW(9)), nullptr);
  HWND dlg = CreateDialogParamW(m, MAKEINTRESOURCEW(1), nullptr, Quiet, 0);
  ASSERT_NE(dlg, nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    HWND item = GetDlgItem(dlg, int(100 + i));
    ASSERT_NE(item, nullptr) << i;
    const bool found = SendMessageW(item, STM_GETICON, 0, 0) != 0;
    EXPECT_EQ(found, i == 0) << Stand::ToUtf8(texts[i]);
  }
  DestroyWindow(dlg);
  FreeLibrary(m);
}

}  // namespace
