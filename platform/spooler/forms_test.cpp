#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/spool.h"

namespace {

class FormsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(OpenPrinterW(nullptr, &server_, nullptr));  // the local print server
  }
  void TearDown() override {
    ClosePrinter(server_);
    MachineTest::TearDown();
  }
  struct Form {
    std::u16string name;
    DWORD flags;
    SIZEL size;
    RECTL area;
  };
  std::vector<Form> Enum() {
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumFormsW(server_, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(EnumFormsW(server_, 1, buf.data(), needed, &needed, &count));
    std::vector<Form> out;
    auto* f = reinterpret_cast<FORM_INFO_1W*>(buf.data());
    size_t strings = 0;
    for (DWORD i = 0; i < count; ++i) {
      out.push_back({f[i].pName, f[i].Flags, f[i].Size, f[i].ImageableArea});
      strings += (out.back().name.size() + 1) * 2;
    }
    EXPECT_EQ(needed, count * sizeof(FORM_INFO_1W) + strings);
    return out;
  }
  static FORM_INFO_1W Info(std::u16string& name, LONG cx, LONG cy) {
    return FORM_INFO_1W{FORM_USER, name.data(), SIZEL{cx, cy}, RECTL{1000, 2000, cx - 1000, cy - 2000}};
  }
  HANDLE server_ = nullptr;
};

TEST_F(FormsTest, BuiltinsComeInPaperOrderWithWindowsNamesAndSizes) {
  auto forms = Enum();
  ASSERT_EQ(forms.size(), 118u);
  struct Row {
    int paper;
    const char16_t* name;
    LONG cx, cy;
  };
  const Row rows[] = {{1, u"Letter", 215900, 279400},
                      {5, u"Legal", 215900, 355600},
                      {7, u"Executive", 184150, 266700},
                      {8, u"A3", 297000, 420000},
                      {9, u"A4", 210000, 297000},
                      {11, u"A5", 148000, 210000},
                      {13, u"B5 (JIS)", 182000, 257000},
                      {20, u"Envelope #10", 104775, 241300},
                      {27, u"Envelope DL", 110000, 220000},
                      {28, u"Envelope C5", 162000, 229000},
                      {37, u"Envelope Monarch", 98425, 190500},
                      {66, u"A2", 420000, 594000},
                      {70, u"A6", 105000, 148000},
                      {77, u"A4 Rotated", 297000, 210000},
                      {118, u"PRC Envelope #10 Rotated", 458000, 324000}};
  for (auto& r : rows) {
    SCOPED_TRACE(r.paper);
    const Form& f = forms[r.paper - 1];
    EXPECT_EQ(f.name, r.name);
    EXPECT_EQ(f.flags, static_cast<DWORD>(FORM_BUILTIN));
    EXPECT_EQ(f.size.cx, r.cx);
    EXPECT_EQ(f.size.cy, r.cy);
    EXPECT_EQ(f.area.left, 0);
    EXPECT_EQ(f.area.top, 0);
    EXPECT_EQ(f.area.right, r.cx);
    EXPECT_EQ(f.area.bottom, r.cy);
  }
  for (auto& f : forms) EXPECT_TRUE(f.size.cx > 0 && f.size.cy > 0) << std::string(f.name.begin(), f.name.end());
}

TEST_F(FormsTest, UserFormsFollowTheBuiltinsAndCanBeChanged) {
  std::u16string a = u"QV Custom", b = u"Another";
  FORM_INFO_1W fa = Info(a, 100000, 150000), fb = Info(b, 50000, 60000);
  ASSERT_TRUE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&fa)));
  ASSERT_TRUE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&fb)));
  auto forms = Enum();
  ASSERT_EQ(forms.size(), 120u);
  EXPECT_EQ(forms[118].name, a);
  EXPECT_EQ(forms[118].flags, static_cast<DWORD>(FORM_USER));
  EXPECT_EQ(forms[118].area.top, 2000);
  EXPECT_EQ(forms[119].name, b);

  // Names are unique ignoring case, built-ins included.
  std::u16string dup = u"qv custom", a4 = u"a4";
  FORM_INFO_1W fd = Info(dup, 1000, 1000), f4 = Info(a4, 1000, 1000);
  EXPECT_FALSE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&fd)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&f4)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  FORM_INFO_1W changed = Info(a, 120000, 170000);
  ASSERT_TRUE(SetFormW(server_, dup.data(), 1, reinterpret_cast<BYTE*>(&changed)));
  DWORD needed = 0;
  EXPECT_FALSE(GetFormW(server_, a.data(), 1, nullptr, 0, &needed));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetFormW(server_, a.data(), 1, buf.data(), needed, &needed));
  auto* got = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  EXPECT_EQ(got->Size.cx, 120000);
  EXPECT_EQ(std::u16string(got->pName), a);
  EXPECT_EQ(Enum()[118].name, a);  // kept its place

  EXPECT_FALSE(SetFormW(server_, a4.data(), 1, reinterpret_cast<BYTE*>(&changed)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DeleteFormW(server_, a4.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(DeleteFormW(server_, a.data()));
  EXPECT_FALSE(DeleteFormW(server_, a.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  forms = Enum();
  ASSERT_EQ(forms.size(), 119u);
  EXPECT_EQ(forms[118].name, b);
  std::u16string none = u"None";
  EXPECT_FALSE(GetFormW(server_, none.data(), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  FORM_INFO_1W zero = Info(none, 0, 1000);
  EXPECT_FALSE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&zero)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_SIZE));
}

TEST_F(FormsTest, SwitchesMakeAddAndSetFail) {
  std::u16string a = u"QV Custom";
  FORM_INFO_1W f = Info(a, 100000, 150000);
  Stand::SetFormCallsFail(true, false);
  EXPECT_FALSE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Stand::SetFormCallsFail(false, true);
  ASSERT_TRUE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_FALSE(SetFormW(server_, a.data(), 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Stand::ResetAll();  // lifts the switches; the form stays
  HANDLE h;
  ASSERT_TRUE(OpenPrinterW(nullptr, &h, nullptr));
  EXPECT_TRUE(SetFormW(h, a.data(), 1, reinterpret_cast<BYTE*>(&f)));
  ClosePrinter(h);
}

}  // namespace
