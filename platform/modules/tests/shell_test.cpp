/*
 * Checks how a command line is split, what shell32 exports and how activation contexts live and
 * die. Splitting runs a table of lines through CommandLineToArgvW. The context tests describe a
 * manifest resource in RES.DLL, create a handle from it and take it through activation,
 * deactivation and release; activations stack, and the cookie each one returns is needed to end
 * it.
 */
#include <string>
#include <vector>

#include "helpers.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace {

using ShellTest = ModulesTest;

struct SplitCase {
  const char16_t* line;
  std::vector<std::u16string> args;
};

TEST_F(ShellTest, CommandLineSplitting) {
  // After the program name, 2n backslashes before a quote give n backslashes and the quote opens
  // or closes a quoted part; 2n+1 give n and a literal quote. So four before "x y" leave two, and
  // three before "y leave one and the quote.
  const SplitCase cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\"  a\t\tb  ", {u"C:\\Program Files\\x.exe", u"a", u"b"}},
      {u" a b", {u"", u"a", u"b"}},  // a line starting blank has an empty program name
      {u"C:\\dir\\\"x\" y", {u"C:\\dir\\\"x\"", u"y"}},  // the program name knows no quotes inside
      {u"\"a b\"c d", {u"a b", u"c", u"d"}},
      {u"p \"a b\" \"\" c", {u"p", u"a b", u"", u"c"}},
      {u"p a\\\\b \\\\\\\\\"x y\"", {u"p", u"a\\\\b", u"\\\\x y"}},  // 2n backslashes before a quote
      {u"p \\\"x \\\\\\\"y", {u"p", u"\"x", u"\\\"y"}},               // 2n+1 backslashes
      {u"p \"a\"\"b\" \"c\"\" d\"", {u"p", u"a\"b", u"c\" d"}},      // "" inside quotes
      {u"p \"open to the end", {u"p", u"open to the end"}},
      {u"p ab\"c d\"e", {u"p", u"abc de"}},
  };
  for (const auto& c : cases) {
    int n = -1;
    LPWSTR* argv = CommandLineToArgvW(c.line, &n);
    ASSERT_NE(argv, nullptr);
    std::vector<std::u16string> got;
    for (int i = 0; i < n; ++i) got.emplace_back(argv[i]);
    EXPECT_EQ(got, c.args) << Stand::ToUtf8(c.line);
    // The array has one element more than the count, a closing null.
    EXPECT_EQ(argv[n], nullptr);
    // One LocalFree of the array is the whole clean-up; null means that it worked.
    EXPECT_EQ(LocalFree(argv), nullptr);
  }
}

TEST_F(ShellTest, EmptyLineIsTheProgramPathAndNullCountFails) {
  // An empty line holds no program name, so the answer is the path of the main module, set here to
  // a known one.
  Stand::SetModuleFileName(nullptr, u"C:\\Tools\\host.exe");
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(u"", &n);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(W(argv[0]), u"C:\\Tools\\host.exe");
  LocalFree(argv);
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(u"a b", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ShellTest, Shell32Exports) {
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  ASSERT_NE(shell, nullptr);
  // Asking by name must give the same address as ExportOf gives for the linked function.
  EXPECT_EQ(GetProcAddress(shell, "CommandLineToArgvW"), Stand::ExportOf(&CommandLineToArgvW));
  EXPECT_EQ(GetProcAddress(shell, "SHGetFolderPathW"), Stand::ExportOf(&SHGetFolderPathW));
  FreeLibrary(shell);
}

// ---- activation contexts ----

class ActCtxTest : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    Install(QVMOD_RES, "Drivers/RES.DLL");
  }
  // Describes a context whose manifest is the numbered resource in the source file. The flag tells
  // CreateActCtxW that lpResourceName is filled in.
  static ACTCTXW Desc(LPCWSTR source, WORD resource) {
    ACTCTXW a{};
    a.cbSize = sizeof a;
    a.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    a.lpSource = source;
    a.lpResourceName = MAKEINTRESOURCEW(resource);
    return a;
  }
};

TEST_F(ActCtxTest, CreateNeedsTheManifest) {
  // Number 2 is the manifest in RES.DLL; the table below asks for 3, which isn't there.
  ACTCTXW a = Desc(u"C:\\Drivers\\RES.DLL", 2);
  HANDLE ctx = CreateActCtxW(&a);
  ASSERT_NE(ctx, INVALID_HANDLE_VALUE);
  ReleaseActCtx(ctx);

  struct Bad {
    ACTCTXW desc;
    DWORD error;
  } bad[] = {
      {Desc(u"C:\\Drivers\\RES.DLL", 3), ERROR_RESOURCE_NAME_NOT_FOUND},
      {Desc(u"C:\\Drivers\\NONE.DLL", 2), ERROR_FILE_NOT_FOUND},
      {Desc(nullptr, 2), ERROR_INVALID_PARAMETER},
  };
  bad[2].desc.lpSource = nullptr;
  for (auto& b : bad) {
    SetLastError(0);
    EXPECT_EQ(CreateActCtxW(&b.desc), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), b.error);
  }
  // The struct has 32 bytes with 4-byte pointers and 56 with 8-byte ones, so the sum less this
  // build's size is the other one.
  a.cbSize = 32 + 56 - sizeof(ACTCTXW);  // the other build's size
  EXPECT_EQ(CreateActCtxW(&a), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ActCtxTest, ActivationNestsAndKeepsTheWrappedError) {
  ACTCTXW a = Desc(u"C:\\Drivers\\RES.DLL", 2);
  HANDLE ctx = CreateActCtxW(&a);
  ASSERT_NE(ctx, INVALID_HANDLE_VALUE);
  ULONG_PTR outer = 0, inner = 0;
  ASSERT_TRUE(ActivateActCtx(ctx, &outer));
  ReleaseActCtx(ctx);  // the activation holds its own reference
  ASSERT_TRUE(ActivateActCtx(ctx, &inner));
  HANDLE current = nullptr;
  // The current context comes with a reference of its own, given back by the release below.
  ASSERT_TRUE(GetCurrentActCtx(&current));
  EXPECT_EQ(current, ctx);
  ReleaseActCtx(current);

  // Out of order without the force flag is refused.
  EXPECT_FALSE(DeactivateActCtx(0, outer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_EARLY_DEACTIVATION));

  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // what the wrapped call left
  // A deactivation that succeeds must leave the last error alone, so that a caller can end the
  // context first and read the wrapped call's code afterwards.
  EXPECT_TRUE(DeactivateActCtx(0, inner));
  EXPECT_TRUE(DeactivateActCtx(0, outer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_FALSE(DeactivateActCtx(0, outer));  // already gone

  // Every reference is given back: the handle is dead now.
  ULONG_PTR cookie = 0;
  // The creator's reference went with the early release, and the two activations gave up theirs
  // when they ended.
  EXPECT_FALSE(ActivateActCtx(ctx, &cookie));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ActCtxTest, SwitchFailsActivation) {
  ACTCTXW a = Desc(u"C:\\Drivers\\RES.DLL", 2);
  HANDLE ctx = CreateActCtxW(&a);
  ASSERT_NE(ctx, INVALID_HANDLE_VALUE);
  // Activations fail with this code until it is set back to 0. The context itself is not harmed:
  // the same handle activates afterwards.
  Stand::SetActCtxActivationFails(DWORD{14007});
  ULONG_PTR cookie = 0;
  EXPECT_FALSE(ActivateActCtx(ctx, &cookie));
  EXPECT_EQ(GetLastError(), DWORD{14007});
  Stand::SetActCtxActivationFails(0);
  EXPECT_TRUE(ActivateActCtx(ctx, &cookie));
  EXPECT_TRUE(DeactivateActCtx(0, cookie));
  ReleaseActCtx(ctx);
}

}  // namespace
