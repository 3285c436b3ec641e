/*
 * Drives the module loader through its Win32 calls and checks handles, load counts, last-error
 * codes, file names and DllMain calls. The fixture clears the probe log before each test. Tests
 * that need real modules copy built ones below drive C, load them under various spellings and read
 * from the log what their DllMain recorded; pseudo-modules are registered in code instead. Load
 * counts run through most tests, so adding a successful load shifts the frees and event counts
 * expected after it. The last test plays one long sequence from a table.
 */
#include <cstring>

#include "helpers.h"
#include "stand/machine.h"
#include "win/codepage.h"
#include "win/files.h"

namespace {

// Serves as a pseudo-module export and, in ModuleHandleFromAnAddress, as an address known to lie
// in the test program itself.
int Twice(int x) { return 2 * x; }
int Nothing() { return 0; }

TEST_F(ModulesTest, Kernel32IsAlwaysThereUnderAnySpelling) {
  HMODULE k = GetModuleHandleA("KERNEL32");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), k);
  EXPECT_EQ(GetModuleHandleW(u"C:\\windows\\system32\\Kernel32.DLL"), k);
  EXPECT_EQ(GetProcAddress(k, "LoadLibraryExA"), Stand::ExportOf(&LoadLibraryExA));
  EXPECT_EQ(GetProcAddress(k, "GetProcAddress"), Stand::ExportOf(&GetProcAddress));
  // Loading and freeing it never takes it away.
  EXPECT_EQ(LoadLibraryW(u"kernel32"), k);
  // Two frees follow a single load, so an ordinary count would have reached zero by the second
  // one.
  EXPECT_TRUE(FreeLibrary(k));
  EXPECT_TRUE(FreeLibrary(k));
  EXPECT_EQ(GetModuleHandleA("kernel32"), k);
  WCHAR path[MAX_PATH];
  // The path has one fixed spelling, whatever case the handle was asked for in.
  GetModuleFileNameW(k, path, MAX_PATH);
  EXPECT_EQ(W(path), u"C:\\Windows\\System32\\KERNEL32.DLL");
}

TEST_F(ModulesTest, PseudoModuleExportsOrdinalsAndHooks) {
  // One export has a name and no ordinal, the other an ordinal and no name, so both ways of
  // looking up an export are covered.
  Stand::RegisterPseudoModule(u"qvpseudo", {{"Twice", Stand::ExportOf(&Twice), 0},
                                             {nullptr, Stand::ExportOf(&Nothing), 191}});
  // Registering makes the module loadable but does not load it; a handle exists only after the
  // LoadLibraryW below.
  EXPECT_EQ(GetModuleHandleW(u"qvpseudo"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE h = LoadLibraryW(u"QVPSEUDO.DLL");
  ASSERT_NE(h, nullptr);
  // The full system path names the same pseudo-module, so this is the second counted load.
  // GetModuleHandleW below adds none, which is why two frees at the end suffice.
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\qvpseudo.dll"), h);
  EXPECT_EQ(GetModuleHandleW(u"qvpseudo"), h);
  auto twice = As<int (*)(int)>(GetProcAddress(h, "Twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(191)), Stand::ExportOf(&Nothing));
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(192)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A path elsewhere is a file, not the pseudo-module.
  EXPECT_EQ(LoadLibraryW(u"C:\\Other\\qvpseudo.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  Stand::SetExportHidden(u"QVPSEUDO", "Twice", true);
  // An export without a name is hidden by its ordinal, written as # and the number. The module
  // name is accepted in either case and with or without .dll.
  Stand::SetExportHidden(u"qvpseudo.dll", "#191", true);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(h, "Twice"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(191)), nullptr);

  Stand::SetModuleLoadFails(u"qvpseudo", true);
  // The hook fails even a load of a module that is already present, and the failed load adds
  // nothing to the count.
  EXPECT_EQ(LoadLibraryW(u"qvpseudo"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"qvpseudo"), h);  // one load left
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"qvpseudo"), nullptr);
}

TEST_F(ModulesTest, HooksAreClearedByReset) {
  Stand::RegisterPseudoModule(u"qvpseudo", {{"Twice", Stand::ExportOf(&Twice), 0}});
  Stand::SetModuleLoadFails(u"qvpseudo", true);
  Stand::SetExportHidden(u"qvpseudo", "Twice", true);
  // The hooks are set before the reset and checked after it, so a hook that survived would fail
  // either the load or the lookup.
  Stand::ResetAll();
  HMODULE h = LoadLibraryW(u"qvpseudo");
  ASSERT_NE(h, nullptr);  // the registration survives, the hooks do not
  EXPECT_NE(GetProcAddress(h, "Twice"), nullptr);
}

TEST_F(ModulesTest, ElfModuleAttachesOnceAndDetachesOnLastFree) {
  Install(QVMOD_PLUGIN, "Windows/System32/Plugin.dll");
  HMODULE h = LoadLibraryW(u"plugin");
  ASSERT_NE(h, nullptr);
  // The plug-in records three events in one attach: the attach itself, its string and its path.
  // Later counts in these tests build on that three.
  ASSERT_EQ(Events(), (Strings{"attach", "string", "path"}));
  // The handle DllMain was given must be the one LoadLibraryW returns afterwards, since a module
  // may store it while attaching.
  EXPECT_EQ(qvprobe_value(0), reinterpret_cast<uintptr_t>(h));
  // DllMain could already use its handle for resources and its name.
  EXPECT_EQ(W(qvprobe_text(1)), u"plugin string");
  EXPECT_EQ(W(qvprobe_text(2)), u"C:\\Windows\\System32\\Plugin.dll");

  EXPECT_EQ(LoadLibraryW(u"C:\\WINDOWS\\system32\\PLUGIN.DLL"), h);
  // This is the third counted load, after the bare name and the full path in other case. The
  // GetModuleHandleW below does not count, so the third free is the one that detaches.
  EXPECT_EQ(LoadLibraryExW(u"Plugin.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), h);
  EXPECT_EQ(GetModuleHandleW(u"PLUGIN"), h);
  auto add = As<int (*)(int, int)>(GetProcAddress(h, "PluginAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // Repeated loads must not call DllMain again, so the log still holds only the three events of
  // the first attach.
  EXPECT_EQ(qvprobe_count(), 3);

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(qvprobe_count(), 3);
  EXPECT_TRUE(FreeLibrary(h));
  ASSERT_EQ(Events(), (Strings{"attach", "string", "path", "detach"}));
  EXPECT_EQ(qvprobe_value(3), reinterpret_cast<uintptr_t>(h));
  EXPECT_EQ(GetModuleHandleW(u"plugin"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A handle whose count has reached zero is refused with an error by further calls, not treated
  // as loaded.
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(h, "PluginAdd"), nullptr);

  // A new load attaches again.
  HMODULE again = LoadLibraryW(u"plugin");
  ASSERT_NE(again, nullptr);
  // Four events from the first life of the module plus three from the new attach give seven.
  EXPECT_EQ(qvprobe_count(), 7);
  EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(ModulesTest, ResetDetachesWhatIsStillLoaded) {
  Install(QVMOD_PLUGIN, "Windows/System32/PLUGIN.DLL");
  ASSERT_NE(LoadLibraryW(u"plugin"), nullptr);
  ASSERT_NE(LoadLibraryW(u"plugin"), nullptr);
  // Two loads are outstanding and nothing frees them, yet the reset must detach exactly once, not
  // once per load.
  Stand::ResetAll();
  EXPECT_EQ(Events(), (Strings{"attach", "string", "path", "detach"}));
}

TEST_F(ModulesTest, DllMainFalseFailsTheLoad) {
  Install(QVMOD_REFUSE, "Windows/System32/REFUSE.DLL");
  EXPECT_EQ(LoadLibraryW(u"refuse"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  // A DllMain that returns FALSE on attach is still called for detach, so it can release what it
  // set up before refusing.
  EXPECT_EQ(Events(), (Strings{"attach", "detach"}));
  EXPECT_EQ(GetModuleHandleW(u"refuse"), nullptr);
}

TEST_F(ModulesTest, LoadFailuresGiveWindowsCodes) {
  Stand::WriteFile(Stand::MachinePath("drive_c/Windows/System32/TEXT.DLL"), "not a module");
  // The literal is split after \x7f because the E that follows is a hex digit and would otherwise
  // join the escape. The result is an ELF magic and two more bytes, 6 in all, far too short for a
  // header.
  Stand::WriteFile(Stand::MachinePath("drive_c/Windows/System32/BAD.DLL"), std::string("\x7f" "ELF\x01\x01", 6));
  std::string other = Stand::ReadFile(QVMOD_PLAIN);
  // Byte 4 of an ELF header is the class, 1 for 32-bit and 2 for 64-bit. A 64-bit build writes 1
  // here and a 32-bit build writes 2, so the otherwise intact file never matches the running
  // program.
  other[4] = sizeof(void*) == 8 ? 1 : 2;
  Stand::WriteFile(Stand::MachinePath("drive_c/Windows/System32/OTHER.DLL"), other);
  struct Case {
    const char16_t* name;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"missing", 0, ERROR_MOD_NOT_FOUND},
      {u"C:\\nowhere\\x.dll", 0, ERROR_MOD_NOT_FOUND},
      {u"", 0, ERROR_MOD_NOT_FOUND},
      {u"text", 0, ERROR_BAD_EXE_FORMAT},
      {u"text", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {u"bad", 0, ERROR_BAD_EXE_FORMAT},
      {u"bad", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {u"other", 0, ERROR_BAD_EXE_FORMAT},  // the other build's word size
  };
  for (const auto& c : cases) {
    // Clearing the code first keeps one case from passing on the error left by the case before it.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(c.name, nullptr, c.flags), nullptr) << Stand::ToUtf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << Stand::ToUtf8(c.name);
  }
  // A null name is a parameter error, unlike the empty name in the table, which is merely not
  // found.
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModulesTest, GetProcAddressSeesOnlyTheModulesOwnExports) {
  Install(QVMOD_PLAIN, "Windows/System32/PLAIN.DLL");
  HMODULE h = LoadLibraryA("plain.dll");
  ASSERT_NE(h, nullptr);
  auto answer = As<int (*)()>(GetProcAddress(h, "PlainAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // PlainLength calls strlen, but the C library defines it. A plain dlsym on the module's handle
  // would also search its dependencies and find it, so the lookup has to reject symbols from other
  // objects.
  for (const char* name : {"Nope", "strlen", "LoadStringW", "DllMain"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
  }
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Hiding works on a real module as on a pseudo-module, and it affects one export: PlainLength
  // below is still found.
  Stand::SetExportHidden(u"PLAIN", "PlainAnswer", true);
  EXPECT_EQ(GetProcAddress(h, "PlainAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(h, "PlainLength"), nullptr);
  // The hook is set by full path and must also catch the bare name. The handle already held stays
  // valid, and since the refused load did not count, one free unloads the module.
  Stand::SetModuleLoadFails(u"C:\\Windows\\System32\\plain.dll", true);
  EXPECT_EQ(LoadLibraryW(u"plain"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetProcAddress(h, "PlainLength"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, DataOnlyLoadsNeverRunDllMain) {
  Install(QVMOD_PLUGIN, "Windows/System32/PLUGIN.DLL");
  for (DWORD flags : {DONT_RESOLVE_DLL_REFERENCES, LOAD_LIBRARY_AS_DATAFILE, LOAD_LIBRARY_AS_IMAGE_RESOURCE,
                      LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH}) {
    HMODULE h = LoadLibraryExW(u"C:\\Windows\\System32\\plugin.dll", nullptr, flags);
    ASSERT_NE(h, nullptr) << flags;
    WCHAR text[32];
    // "plugin string" is 6 + 1 + 6 = 13 characters; the terminator is not counted.
    EXPECT_EQ(LoadStringW(h, 1, text, 32), 13) << flags;  // read from the file, not dlopen
    EXPECT_EQ(W(text), u"plugin string");
    // PluginAdd exists in the file, but a data load has no code to call, so the lookup fails as
    // for an unknown name.
    EXPECT_EQ(GetProcAddress(h, "PluginAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // A data load stays out of the list that names are looked up in, although its handle is
    // usable.
    EXPECT_EQ(GetModuleHandleW(u"plugin"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
  }
  // The log stays empty after five loads and five frees, so neither attach nor detach ran.
  EXPECT_EQ(qvprobe_count(), 0);

  // A data load of a module loaded as code counts on that module.
  HMODULE code = LoadLibraryW(u"plugin");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(LoadLibraryExW(u"plugin", nullptr, LOAD_LIBRARY_AS_DATAFILE), code);
  // The code load and the data load share one count of two. The first free leaves the module
  // attached, and the second brings the fourth event.
  EXPECT_TRUE(FreeLibrary(code));
  EXPECT_EQ(Events(), (Strings{"attach", "string", "path"}));
  EXPECT_TRUE(FreeLibrary(code));
  EXPECT_EQ(qvprobe_count(), 4);
}

TEST_F(ModulesTest, BareNamesSearchApplicationFolderThenSystem) {
  Install(QVMOD_PLAIN, "App/X.DLL");
  Install(QVMOD_PLUGIN, "Windows/System32/X.DLL");
  HMODULE sys = LoadLibraryW(u"x");
  ASSERT_NE(sys, nullptr);
  // The two X.DLL files have different exports, so a lookup shows which one the search picked.
  EXPECT_NE(GetProcAddress(sys, "PluginAdd"), nullptr);
  EXPECT_TRUE(FreeLibrary(sys));

  Stand::SetApplicationDirectory(u"C:\\App");
  HMODULE app = LoadLibraryW(u"X.dll");
  ASSERT_NE(app, nullptr);
  EXPECT_NE(GetProcAddress(app, "PlainAnswer"), nullptr);
  // Loaded under that name, a bare name finds it without searching.
  Stand::SetApplicationDirectory(u"C:\\Windows\\System32");
  // A fresh search would now reach the plug-in in System32; getting the plain module back shows
  // that loaded names are tried first. It is also a second load, hence the two frees.
  EXPECT_EQ(LoadLibraryW(u"x"), app);
  EXPECT_TRUE(FreeLibrary(app));
  EXPECT_TRUE(FreeLibrary(app));
}

TEST_F(ModulesTest, BareNamesFallBackToTheCurrentDirectory) {
  Install(QVMOD_PLAIN, "Work/ONLYHERE.DLL");
  // The failure before the folder changes shows that the later success comes from the current
  // directory alone.
  EXPECT_EQ(LoadLibraryW(u"onlyhere"), nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work"));
  HMODULE h = LoadLibraryW(u"onlyhere");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModulesTest, ResourceLibraryIsFoundByItsWindowsNameInAnyCase) {
  Install(QVMOD_RES, "Drivers/RES.DLL");
  HMODULE h = LoadLibraryExW(u"c:\\drivers\\res.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(h, nullptr);
  WCHAR text[16];
  EXPECT_EQ(LoadStringW(h, 1, text, 16), 3);
  EXPECT_EQ(W(text), u"One");
  EXPECT_EQ(GetModuleHandleW(u"res"), nullptr);  // data files are not listed
  EXPECT_TRUE(FreeLibrary(h));

  // Loaded as a library it is a visible data module without exports.
  HMODULE lib = LoadLibraryW(u"C:\\DRIVERS\\Res");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"RES.DLL"), lib);
  EXPECT_EQ(GetProcAddress(lib, "DllMain"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  WCHAR path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(lib, path, MAX_PATH), 18u);
  EXPECT_EQ(W(path), u"C:\\Drivers\\RES.DLL");
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST_F(ModulesTest, MalformedBlobsAreRefused) {
  std::string blob = Stand::ReadFile(QVMOD_RES);
  // The size check keeps the edits below in range: the highest index written is 31, and the half
  // kept in the cut copy is at least 32 bytes.
  ASSERT_GT(blob.size(), 64u);
  std::string cut = blob.substr(0, blob.size() / 2);
  std::string badOffset = blob;
  badOffset[16 + 12] = '\xff';  // first entry's payload offset
  badOffset[16 + 15] = '\x7f';
  std::string badCount = blob;
  badCount[8] = '\xff';
  badCount[9] = '\xff';
  int n = 0;
  for (const std::string& bytes : {cut, badOffset, badCount}) {
    // Each variant gets its own file name, so no case can be answered by what an earlier one left.
    std::string name = "Windows/System32/BROKEN" + std::to_string(n++) + ".DLL";
    Stand::WriteFile(Stand::MachinePath("drive_c/" + name), bytes);
    std::u16string win = u"C:\\" + Stand::ToUtf16(name);
    EXPECT_EQ(LoadLibraryW(win.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << name;
  }
}

TEST_F(ModulesTest, ModuleFileNames) {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string main = W(path);
  // The returned length leaves out the terminator, so it equals the string's size.
  EXPECT_EQ(n, main.size());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(main.rfind(u"C:\\Windows\\System32\\", 0), 0u);
  EXPECT_EQ(main.substr(main.size() - 4), u".exe");
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleA(nullptr));

  Stand::RegisterPseudoModule(u"shell32", {});
  HMODULE shell = LoadLibraryW(u"SHELL32.dll");
  ASSERT_NE(shell, nullptr);
  GetModuleFileNameW(shell, path, MAX_PATH);
  // The answer keeps the lower-case spelling of the registration, not that of the load.
  EXPECT_EQ(W(path), u"C:\\Windows\\System32\\shell32.dll");

  // A module answers the path a test gives it.
  Stand::SetModuleFileName(nullptr, u"C:\\Program Files\\Host\\SHELL32.dll");
  // A stale error is planted so that the next check proves a successful call resets the code to 0.
  SetLastError(5);
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 33u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(W(path), u"C:\\Program Files\\Host\\SHELL32.dll");

  // Truncated: cut, terminated, nSize and 122.
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(W(path), u"C:\\P");
  char narrow[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), 33u);
  EXPECT_STREQ(narrow, "C:\\Program Files\\Host\\SHELL32.dll");
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 3), 3u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "C:");
  // With size 0 there is no room even for a terminator, so the result is 0 but the code is still
  // the one for a short buffer.
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(shell));
}

TEST_F(ModulesTest, NarrowNamesUseTheAnsiCodePage) {
  Stand::SetAnsiCodePage(932);
  // The file name on the host is UTF-8, while the load below passes code page 932 bytes, so the
  // loader must convert before it can match them.
  Install(QVMOD_PLAIN, "Windows/System32/\xe6\x97\xa5\xe6\x9c\xac.dll");  // 日本.dll
  const char sjis[] = "\x93\xfa\x96\x7b";                                 // 日本
  HMODULE h = LoadLibraryA(sjis);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetModuleHandleA(sjis), h);
  // A cut never splits a double-byte character.
  char narrow[32];
  // The folder part takes 20 bytes. Size 22 leaves 21 for text, and the one spare byte cannot hold
  // a two-byte character, so 20 remain. Size 24 leaves 23: one character fits, giving 22, and the
  // last byte stays unused.
  EXPECT_EQ(GetModuleFileNameA(h, narrow, 22), 22u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "C:\\Windows\\System32\\");
  EXPECT_EQ(GetModuleFileNameA(h, narrow, 24), 24u);
  EXPECT_STREQ(narrow, "C:\\Windows\\System32\\\x93\xfa");
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModulesTest, ModuleHandleFromAnAddress) {
  Install(QVMOD_PLUGIN, "Windows/System32/PLUGIN.DLL");
  HMODULE h = LoadLibraryW(u"plugin");
  ASSERT_NE(h, nullptr);
  FARPROC add = GetProcAddress(h, "PluginAdd");
  HMODULE found = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(add), &found));
  EXPECT_EQ(found, h);
  // That counted as a load: two frees before the detach.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(Events().size(), 3u);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(Events().back(), "detach");

  // Twice lies in the program itself, so the answer is the program's handle. The extra flag asks
  // for the handle without counting a load.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&Twice), &found));
  EXPECT_EQ(found, GetModuleHandleW(nullptr));
  WCHAR text[32];
  EXPECT_GT(LoadStringW(found, 5, text, 32), 0);

  // An object the program linked gets a handle of its own.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&qvprobe_clear),
                                 &found));
  EXPECT_NE(found, GetModuleHandleW(nullptr));
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(found, path, MAX_PATH), 0u);
  std::u16string p = W(path);
  // The backslash and libqvmod_probe.so are 1 + 17 = 18 characters; the folder before them depends
  // on the build and is not compared.
  EXPECT_EQ(p.substr(p.size() - 18), u"\\libqvmod_probe.so");
  EXPECT_EQ(LoadStringW(found, 1, text, 32), 0);

  // found still holds a handle from the call above, so the null check proves that a failed lookup
  // overwrites it.
  EXPECT_FALSE(GetModuleHandleExW(0, u"nothing", &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// One step of a load/free sequence on modules of a driver folder. Handles
// are kept in slots 'a'..'z'; `expect` is the slot the answer must equal
// ("=a"), a new handle to keep in a slot ("+a", unlike every kept one), or
// "0" for none; file names are checked as GetModuleFileNameW gives them,
// DllMain by the events it recorded so far.
struct LoadStep {
  char op;  // L load, D as data, F free, H handle, N file name, P export, R replace by plain, C current folder, E events
  const char16_t* name;
  // Used by F, N and P, which act on a kept handle; the other steps leave it 0.
  char slot;
  // F and P expect "1" for success or "0" for failure, N a path and E the events joined by blanks.
  // C and R do not read it.
  const char* expect;
};

}  // namespace

TEST_F(ModulesTest, LoadsOfALoadedModuleByNameKeepCountsAttachAndFiles) {
  // The same file name lies in four folders, two with the plug-in and two with the plain module,
  // so path, exports and events together show which file a step loaded.
  Install(QVMOD_PLUGIN, "drv/Plugin.dll");
  Install(QVMOD_PLAIN, "Windows/System32/Plugin.dll");
  Install(QVMOD_PLUGIN, "drv/sub/Plugin.dll");
  Install(QVMOD_PLAIN, "sub/Plugin.dll");
  WCHAR folder[MAX_PATH] = {};
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, folder), 0u);
  const char16_t* kPath = u"C:\\drv\\Plugin.dll";
  // Frees must balance the L and D steps. Slot a collects six loads, one of them D, so the sixth F
  // detaches and a seventh is refused. Slot c holds two data loads that stay apart from d, whose
  // three loads include a D made once the code module was present. H steps never count.
  const LoadStep steps[] = {
      {'L', kPath, 0, "+a"},
      {'E', nullptr, 0, "attach string path"},
      {'L', kPath, 0, "=a"},
      {'L', u"c:\\DRV\\plugin", 0, "=a"},
      {'L', u"C:/drv/Plugin.dll", 0, "=a"},
      {'D', kPath, 0, "=a"},  // the loaded module, not a data copy
      {'H', u"plugin", 0, "=a"},
      {'H', kPath, 0, "=a"},
      {'N', nullptr, 'a', "C:\\drv\\Plugin.dll"},
      {'L', u"plugin", 0, "=a"},  // a bare name finds the loaded one before the search
      {'E', nullptr, 0, "attach string path"},
      {'F', nullptr, 'a', "1"}, {'F', nullptr, 'a', "1"}, {'F', nullptr, 'a', "1"}, {'F', nullptr, 'a', "1"},
      {'F', nullptr, 'a', "1"},
      {'H', u"plugin", 0, "=a"},
      {'F', nullptr, 'a', "1"},
      {'E', nullptr, 0, "attach string path detach"},
      {'H', u"plugin", 0, "0"},
      {'H', kPath, 0, "0"},
      {'F', nullptr, 'a', "0"},
      // Freed to nothing, loaded again: attached again.
      {'L', kPath, 0, "+b"},
      {'E', nullptr, 0, "attach string path detach attach string path"},
      {'F', nullptr, 'b', "1"},
      // A data copy first, then the module itself beside it.
      {'D', kPath, 0, "+c"},
      {'D', kPath, 0, "=c"},
      {'H', u"plugin", 0, "0"},
      {'L', kPath, 0, "+d"},
      {'D', kPath, 0, "=d"},
      {'L', kPath, 0, "=d"},
      {'F', nullptr, 'd', "1"}, {'F', nullptr, 'd', "1"}, {'F', nullptr, 'd', "1"},
      {'H', kPath, 0, "0"},
      {'F', nullptr, 'c', "1"}, {'F', nullptr, 'c', "1"},
      {'F', nullptr, 'c', "0"},
      {'E', nullptr, 0, "attach string path detach attach string path detach attach string path detach"},
      // A file replaced after the last free is read again from disk.
      {'R', kPath, 0, ""},
      {'L', kPath, 0, "+e"},
      {'N', nullptr, 'e', "C:\\drv\\Plugin.dll"},
      {'P', u"PlainAnswer", 'e', "1"},
      {'P', u"PluginAdd", 'e', "0"},
      {'E', nullptr, 0, "attach string path detach attach string path detach attach string path detach"},
      {'F', nullptr, 'e', "1"},
      {'F', nullptr, 'e', "0"},
      // A bare name searches the system folder: the plain module there.
      {'L', u"plugin", 0, "+f"},
      {'N', nullptr, 'f', "C:\\Windows\\System32\\Plugin.dll"},
      {'L', u"C:\\Windows\\System32\\PLUGIN.dll", 0, "=f"},
      {'L', kPath, 0, "+g"},  // the same name elsewhere is another module
      {'H', u"plugin", 0, "=f"},
      {'F', nullptr, 'f', "1"}, {'F', nullptr, 'f', "1"},
      {'F', nullptr, 'g', "1"},
      {'H', u"plugin", 0, "0"},
      // A relative path names a file by the current folder of each load.
      {'C', u"C:\\drv", 0, ""},
      {'L', u"sub\\Plugin.dll", 0, "+h"},
      {'L', u"sub\\Plugin.dll", 0, "=h"},
      {'N', nullptr, 'h', "C:\\drv\\sub\\Plugin.dll"},
      {'C', u"C:\\", 0, ""},
      {'L', u"sub\\Plugin.dll", 0, "+i"},
      {'N', nullptr, 'i', "C:\\sub\\Plugin.dll"},
      {'F', nullptr, 'h', "1"}, {'F', nullptr, 'h', "1"},
      {'F', nullptr, 'i', "1"},
      {'H', u"plugin", 0, "0"},
  };
  // Slots are not cleared when a handle is freed, which lets later steps check that a stale handle
  // is refused.
  HMODULE slots[26] = {};
  int at = 0;
  for (const LoadStep& s : steps) {
    ++at;
    HMODULE got = nullptr;
    // L, D and H leave the switch with a handle for the shared check below; the other steps check
    // their own result and go on to the next one.
    switch (s.op) {
      case 'L':
      case 'D':
        got = LoadLibraryExW(s.name, nullptr, s.op == 'D' ? LOAD_LIBRARY_AS_DATAFILE : 0);
        break;
      case 'H':
        got = GetModuleHandleW(s.name);
        break;
      case 'F':
        // Wrapping expect in std::string makes the comparison go by content rather than by
        // pointer.
        EXPECT_EQ(FreeLibrary(slots[s.slot - 'a']) ? "1" : "0", std::string(s.expect)) << "step " << at;
        continue;
      case 'N': {
        WCHAR path[MAX_PATH] = {};
        GetModuleFileNameW(slots[s.slot - 'a'], path, MAX_PATH);
        EXPECT_EQ(Stand::ToUtf8(path), s.expect) << "step " << at;
        continue;
      }
      case 'P':
        EXPECT_EQ(GetProcAddress(slots[s.slot - 'a'], Stand::ToUtf8(s.name).c_str()) ? "1" : "0",
                  std::string(s.expect))
            << "step " << at;
        continue;
      case 'C':
        EXPECT_TRUE(SetCurrentDirectoryW(s.name)) << "step " << at;
        continue;
      case 'R':
        // The file is replaced only after the loads from this path have been freed. The P steps
        // that follow then find PlainAnswer and miss PluginAdd, which proves the new bytes were
        // read.
        Install(QVMOD_PLAIN, "drv/Plugin.dll");
        continue;
      case 'E': {
        std::string events;
        // The log is not cleared between steps, so each E step must list everything since the test
        // began, earlier attaches and detaches included.
        for (const auto& e : Events()) events += (events.empty() ? "" : " ") + e;
        EXPECT_EQ(events, s.expect) << "step " << at;
        continue;
      }
    }
    const std::string expect = s.expect;
    if (expect == "0") {
      EXPECT_EQ(got, nullptr) << "step " << at;
    } else if (expect[0] == '=') {
      // The letter after = selects the slot, so "=d" compares with slots[3].
      EXPECT_EQ(got, slots[expect[1] - 'a']) << "step " << at;
    } else {
      // A missing handle ends the test here, because later steps would otherwise run on an empty
      // slot.
      ASSERT_NE(got, nullptr) << "step " << at;
      // The comparison covers freed handles as well, so a new load must not reuse the value of any
      // handle kept before, not even for the same file.
      for (HMODULE kept : slots) EXPECT_NE(got, kept) << "step " << at;
      slots[expect[1] - 'a'] = got;
    }
  }
  // The C steps changed the current folder, so the one saved at the start is put back.
  SetCurrentDirectoryW(folder);
}
