/*
 * Runs the form calls through the public spooler functions against a test machine's registry. The
 * fixture opens a handle to the local print server, and its Enum() does the sizing call and the
 * filling call and returns copies, which the tests compare by position: built-in forms at 0 to
 * 117, user forms after them. One test changes the forms key without the spooler's calls, directly
 * or from a child process, to show that the kept list is dropped in time. The tests count on
 * starting with no user forms, since they expect exact totals.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/registry.h"
#include "win/spool.h"

// Handed to posix_spawnp so that the child runs with this test's environment.
extern char** environ;

namespace {

// The handle is opened after the base class has set up its machine and closed before that is torn
// down, so it never outlives what it refers to.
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
  // Holds the name as a string of its own, because pName in an enumerated record points into a
  // buffer that is gone when Enum() returns.
  struct Form {
    std::u16string name;
    DWORD flags;
    SIZEL size;
    RECTL area;
  };
  // Calls twice, as a program would: first without a buffer, which must fail and give the size,
  // then with exactly that size. Every test that lists forms thereby checks this protocol too.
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
    // The size must be exact, with no slack: the records plus each name with its terminator at two
    // bytes a character. "A4" adds (2 + 1) * 2 = 6 bytes.
    EXPECT_EQ(needed, count * sizeof(FORM_INFO_1W) + strings);
    return out;
  }
  // Takes the name by reference because the structure only points at its characters; the string
  // must outlive the call it is used in. A form of 100000 x 150000 gets the area {1000, 2000,
  // 99000, 148000}, so a test can tell it from a whole sheet.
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
  // A sample that includes the first and the last row, so a row lost or added in between shows up
  // as a shift. Paper 9 is looked up at index 8.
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
  // The first index after the 118 built-in forms; the second form added follows at 119.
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
  // The form is named as "qv custom" here, yet "QV Custom" must be the one that changes, under its
  // old spelling and at its old index.
  ASSERT_TRUE(SetFormW(server_, dup.data(), 1, reinterpret_cast<BYTE*>(&changed)));
  DWORD needed = 0;
  EXPECT_FALSE(GetFormW(server_, a.data(), 1, nullptr, 0, &needed));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetFormW(server_, a.data(), 1, buf.data(), needed, &needed));
  auto* got = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  EXPECT_EQ(got->Size.cx, 120000);
  EXPECT_EQ(std::u16string(got->pName), a);
  EXPECT_EQ(Enum()[118].name, a);  // kept its place

  // Built-in forms are found but can't be changed or deleted, hence ERROR_INVALID_PARAMETER and
  // not the error for an unknown name.
  EXPECT_FALSE(SetFormW(server_, a4.data(), 1, reinterpret_cast<BYTE*>(&changed)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DeleteFormW(server_, a4.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(DeleteFormW(server_, a.data()));
  EXPECT_FALSE(DeleteFormW(server_, a.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  forms = Enum();
  ASSERT_EQ(forms.size(), 119u);
  // The second form has moved up from 119 to 118.
  EXPECT_EQ(forms[118].name, b);
  std::u16string none = u"None";
  EXPECT_FALSE(GetFormW(server_, none.data(), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
  // "None" is still free, so the width of 0 is the only thing left to refuse.
  FORM_INFO_1W zero = Info(none, 0, 1000);
  EXPECT_FALSE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&zero)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_SIZE));
}

constexpr const char16_t* kFormsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";

// A user form's value written straight into the registry, as the spooler keeps it.
void WriteFormValue(const char16_t* name, LONG size) {
  // Creates the key if need be, since no form may have been added yet. Writing under an existing
  // name replaces the value, which the second case below relies on.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFormsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const LONG v[7] = {size, size, 0, 0, size, size, FORM_USER};
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(v), sizeof v), ERROR_SUCCESS);
  RegCloseKey(key);
}

void DeleteFormValue(const char16_t* name) {
  // Opens the key without creating it: a missing key means the earlier case didn't leave its form
  // behind, and that should fail.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFormsKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Another process adds the form and ends.
void AddFormElsewhere(const char* name, LONG size) {
  std::vector<std::string> words;
  // With an emulator set, it becomes the program to start and the child its first argument;
  // otherwise the child is started directly.
  if (*QV_SPOOL_EMULATOR) words.push_back(QV_SPOOL_EMULATOR);
  words.insert(words.end(), {QV_SPOOL_CHILD, "add-form", name, std::to_string(size)});
  // These pointers lead into the strings in words, so words must be complete by now: growing it
  // later could move them.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // Waits for the end, so the form is in place before the caller's next spooler call.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The list is kept between calls while the registry's machine keys stay as
// they were: each way the forms key changes is seen by the next call, after
// calls that read the list as it was.
TEST_F(FormsTest, AFormChangedBehindTheSpoolerIsWhatTheNextCallAnswers) {
  struct Case {
    const char* what;
    void (*change)();
    const char16_t* name;  // the form looked for afterwards (any case)
    LONG size;             // its width then, 0 for none
    size_t forms;          // how many forms there are then
  };
  // The order counts, as each case starts from what the one before left: 119 forms after the first
  // write, still 119 after the overwrite, 118 after the delete, 119 again with the child's form.
  const Case cases[] = {
      {"a form written straight into the registry", [] { WriteFormValue(u"Straight", 31000); }, u"straight", 31000, 119},
      {"its value written over", [] { WriteFormValue(u"Straight", 32000); }, u"Straight", 32000, 119},
      {"its value deleted", [] { DeleteFormValue(u"Straight"); }, u"STRAIGHT", 0, 118},
      {"a form added by another process", [] { AddFormElsewhere("Elsewhere", 33000); }, u"elsewhere", 33000, 119},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string name = c.name;
    std::vector<BYTE> buf(256);
    DWORD needed = 0;
    // Both calls read the list before the change.
    Enum();
    // The result isn't checked, because in some cases the form doesn't exist yet. The call is here
    // to have the old list read and kept.
    GetFormW(server_, name.data(), 1, buf.data(), DWORD(buf.size()), &needed);
    c.change();
    EXPECT_EQ(Enum().size(), c.forms);
    const BOOL found = GetFormW(server_, name.data(), 1, buf.data(), DWORD(buf.size()), &needed);
    ASSERT_EQ(found != FALSE, c.size != 0);
    if (found) EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(buf.data())->Size.cx, c.size);
  }
}

TEST_F(FormsTest, SwitchesMakeAddAndSetFail) {
  std::u16string a = u"QV Custom";
  FORM_INFO_1W f = Info(a, 100000, 150000);
  Stand::SetFormCallsFail(true, false);
  EXPECT_FALSE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Stand::SetFormCallsFail(false, true);
  // The second SetFormCallsFail lifted the add switch, so this add works and gives SetFormW an
  // existing form to fail on.
  ASSERT_TRUE(AddFormW(server_, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_FALSE(SetFormW(server_, a.data(), 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Stand::ResetAll();  // lifts the switches; the form stays
  HANDLE h;
  // A new handle, so the check doesn't depend on server_ still being good after the reset.
  ASSERT_TRUE(OpenPrinterW(nullptr, &h, nullptr));
  EXPECT_TRUE(SetFormW(h, a.data(), 1, reinterpret_cast<BYTE*>(&f)));
  ClosePrinter(h);
}

}  // namespace
