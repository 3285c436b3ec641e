/*
 * Tests the loader against a scripted product library and a test machine whose registry, files and
 * kernel32 exports each test sets up. The fixture resets the loader before each test, and its
 * helpers write the registry values and copy the library into place. Tests steer the product's
 * answers and exports through Sgl, call the loader, then compare results with the product's call
 * log and its load and free counts. Counts of open registry keys show whether the lookups close
 * what they open.
 */
#include "loader/SglDllLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sigilane/stand.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/testing.h"
#include "windows.h"

namespace Qvpf {
namespace {

namespace Sgl = Stand::Sigilane;

constexpr const char* kInstallPath = "C:\\Program Files\\Kestrova\\Sigilane\\Sigilane.dll";

// kernel32's LoadLibraryExA as the loader binds it, with the flags of each
// call kept.
std::vector<DWORD>& LoadFlags() {
  static std::vector<DWORD> flags;
  return flags;
}
// Notes the flags and passes the call on, so the library is really loaded and the handle works as
// usual.
HMODULE RecordingLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  LoadFlags().push_back(flags);
  return LoadLibraryExA(name, file, flags);
}

class SglLoaderTest : public Stand::MachineTest {
 protected:
  // The loader's state lives as long as the process; without the reset a test would start with the
  // handles and kernel32 pointers an earlier one left.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    SglDllLoader::Reset();
  }

  // Turns a Windows path into the host's path for it. The text is widened character by character,
  // so it must be ASCII.
  static std::string Host(const std::string& windowsPath) {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(Stand::ToHostPath(std::u16string(windowsPath.begin(), windowsPath.end()), &host, &error)) << error;
    return host;
  }
  static void InstallFile() {
    const std::string host = Host(kInstallPath);
    // copy_file does not create directories, so they have to exist first.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(SIGILANE_FILE, host, std::filesystem::copy_options::overwrite_existing);
  }
  // Creates the key if needed and sets one string value. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  static void SetValue(const char* subKey, const char* name, const std::string& data, DWORD type = REG_SZ) {
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminator, so a text of n characters is stored as n + 1 bytes.
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()), DWORD(data.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetPath(const std::string& path) { SetValue(Sigilane::kProductKey, Sigilane::kPathValue, path); }
  // Adds to the values already there; a test that wants only its own value deletes the key first.
  static void List(const char* valueName, const std::string& data) {
    SetValue("SOFTWARE\\Kestrova\\Sigilane Basic\\PRINTERS", valueName, data);
  }
  static void Install() {
    InstallFile();
    SetPath(kInstallPath);
  }
};

TEST_F(SglLoaderTest, PrinterListTakesQuotedNamesWhole) {
  // Each row is one value in the list and one driver name looked up in it. The rows cover names
  // that begin alike, text outside quotes, a lone quote at either end, and value names with and
  // without the digit at index 5.
  struct Case {
    const char* valueName;
    const char* data;
    const char* driver;
    bool listed;
  } cases[] = {
      {"TYPE_1", "\"Drv A\",\"Drv B\"", "Drv A", true},
      {"TYPE_1", "\"Drv A\",\"Drv B\"", "Drv B", true},
      {"TYPE_X", "\"Drv A\",\"Drv B\"", "Drv A", false},
      {"TYPE_X", "\"Drv A\",\"Drv B\"", "Drv B", false},
      {"TYPE_1", "Drv A", "Drv A", false},
      {"TYPE_1", "Drv A,\"Drv A\"", "Drv A", true},  // only the quoted occurrence counts, and it does
      {"TYPE_1", "Drv A\"", "Drv A", false},
      {"TYPE_1", "\"X 10\",\"X 1\"", "X 1", true},
      {"TYPE_1", "\"X 10\"", "X 1", false},
      {"TYPE_1", "\"Drv A", "Drv A", false},
      {"OTHER_1", "\"Drv A\"", "Drv A", false},
      {"TYPE_", "\"Drv A\"", "Drv A", false},
      {"MY_TYPE_1", "\"Drv A\"", "Drv A", false},  // sixth character '_' is no digit
  };
  for (const Case& c : cases) {
    {
      // Values from the row before must go: a TYPE_1 left from the second row would still list Drv
      // A and make the third row, which expects false, fail. The scope ends before List opens its
      // own.
      Stand::RegistrySystemScope system;
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Sigilane Basic\\PRINTERS");
    }
    List(c.valueName, c.data);
    // Taken after List, so the comparison covers the lookup alone, whether it leaves at a match or
    // after the last value.
    size_t keysBefore = Stand::OpenRegistryKeyCount();
    EXPECT_EQ(SglDllLoader::IsPrinterListed(c.driver), c.listed) << c.valueName << " " << c.data << " / " << c.driver;
    EXPECT_EQ(Stand::OpenRegistryKeyCount(), keysBefore) << c.data;
  }
}

TEST_F(SglLoaderTest, PrinterListWithoutKeyOrNameListsNothing) {
  // Neither key exists yet, so the printers key is opened from a null parent.
  EXPECT_FALSE(SglDllLoader::IsPrinterListed("Drv A"));
  SetPath(kInstallPath);  // product key without "PRINTERS"
  size_t keysBefore = Stand::OpenRegistryKeyCount();
  EXPECT_FALSE(SglDllLoader::IsPrinterListed("Drv A"));
  List("TYPE_1", "\"Drv A\"");
  // A null name is refused even though a list now exists.
  EXPECT_FALSE(SglDllLoader::IsPrinterListed(nullptr));
  // With two values present, one that does not name the driver must not end the search.
  List("TYPE_2", "\"Drv B\"");
  EXPECT_TRUE(SglDllLoader::IsPrinterListed("Drv B"));
  EXPECT_EQ(Stand::OpenRegistryKeyCount(), keysBefore);
}

TEST_F(SglLoaderTest, InstalledNeedsKeyPathAndReadableFile) {
  EXPECT_FALSE(SglDllLoader::IsProductInstalled());  // no key
  // Creates the product key without the path value, so the next check fails at the query and not
  // at the key.
  SetValue(Sigilane::kProductKey, "Other", "x");
  EXPECT_FALSE(SglDllLoader::IsProductInstalled());  // no path value
  SetPath(kInstallPath);
  EXPECT_FALSE(SglDllLoader::IsProductInstalled());  // no file
  InstallFile();
  EXPECT_TRUE(SglDllLoader::IsProductInstalled());
  // 300 characters and the terminator make 301 bytes, so the query itself fails.
  SetPath(std::string(300, 'C'));  // does not fit the 256-byte buffer
  EXPECT_FALSE(SglDllLoader::IsProductInstalled());
  // SetValue adds the terminator, so 257 bytes meet a 256-byte buffer: the shortest text that no
  // longer fits.
  SetPath(std::string(256, 'C'));  // fills it without the terminator
  EXPECT_FALSE(SglDllLoader::IsProductInstalled());
  // Also covers the calls that failed halfway, after the product key had been opened.
  EXPECT_EQ(Stand::OpenRegistryKeyCount(), 0u);
}

TEST_F(SglLoaderTest, CreateAndReleaseLoadAndFreeOnce) {
  Install();
  auto handle = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1033);
  EXPECT_EQ(handle, 0x5151u);
  EXPECT_EQ(Sgl::Loads(), 1);
  EXPECT_EQ(Sgl::Frees(), 0);
  // An answer from the product shows that the handle leads to the loaded library.
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(handle), 2);
  EXPECT_EQ(SglDllLoader::ReleaseHandle(handle), 1);
  EXPECT_EQ(Sgl::Loads(), 1);
  EXPECT_EQ(Sgl::Frees(), 1);
  // The log proves that the arguments arrive unchanged and that each export is called once, in
  // this order. 20817 is 0x5151 in decimal.
  EXPECT_EQ(Sgl::Calls(), (std::vector<std::string>{"CreateHandle(PRN,DRV,PCLXL,1033)", "GetNumOfIDs",
                                                     "ReleaseHandle(20817)"}));
}

// The product's own libraries are found next to it, not next to the
// printing application.
TEST_F(SglLoaderTest, TheLibraryIsLoadedWithTheAlteredSearchPath) {
  Install();
  // The list is static and would otherwise keep flags from earlier loads.
  LoadFlags().clear();
  // The loader takes the function from kernel32's exports, so replacing the export is enough to
  // see its calls.
  Stand::RegisterPseudoModule(u"kernel32", {{"LoadLibraryExA", Stand::ExportOf(&RecordingLoadLibraryExA), 0}});
  SglDllLoader::Reset();  // binds the kernel's entry points again
  auto handle = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  // Only the export is put back here; the loader keeps the recording function until its reset
  // below. That reset has to follow the release, because it forgets the handle.
  Stand::RegisterPseudoModule(u"kernel32", {{"LoadLibraryExA", Stand::ExportOf(&LoadLibraryExA), 0}});
  SglDllLoader::ReleaseHandle(handle);
  SglDllLoader::Reset();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(LoadFlags(), std::vector<DWORD>({DWORD(LOAD_WITH_ALTERED_SEARCH_PATH)}));
  // Ties the loader's own constant, 8, to the platform's name for it.
  EXPECT_EQ(LOAD_WITH_ALTERED_SEARCH_PATH, 8);
}

// Handles made and released inside one another each keep their load: a
// failed or released inner one leaves the outer one working, and the
// library goes when the last one is released.
TEST_F(SglLoaderTest, NestedHandlesKeepTheirOwnLoads) {
  Install();
  // Answers for the three creations in turn; the last one, 0, makes the third fail.
  Sgl::SetAnswerSequence(Sigilane::kCreateHandle, {0x11, 0x22, 0});
  const auto outer = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  const auto inner = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  ASSERT_EQ(outer, 0x11u);
  ASSERT_EQ(inner, 0x22u);
  EXPECT_EQ(SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1), 0u);  // a failed third
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(outer), 2);
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(inner), 2);
  // Released while the outer handle is live: only the inner entry may go, and the library has to
  // stay.
  EXPECT_EQ(SglDllLoader::ReleaseHandle(inner), 1);
  EXPECT_EQ(Sgl::Frees(), 0) << "the outer handle still holds the library";
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(inner), -1) << "a released handle reaches no export";
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(outer), 2);
  EXPECT_EQ(SglDllLoader::ReleaseHandle(outer), 1);
  // The loader asked for three loads, but the library came in once. Its references went 1, 2, 3,
  // back to 2 after the failed third, to 1 after the inner release and to 0 after the outer one.
  EXPECT_EQ(Sgl::Loads(), 1);
  EXPECT_EQ(Sgl::Frees(), 1);
  // The entry is gone, so no export is found, the answer stays 0 and the product is not called
  // again.
  EXPECT_EQ(SglDllLoader::ReleaseHandle(outer), 0) << "released twice: nothing left to free";
  EXPECT_EQ(Sgl::Frees(), 1);
  const auto calls = Sgl::Calls();
  // 17 and 34 are 0x11 and 0x22: each handle reached the product's release once, in spite of the
  // second attempt on the outer one.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleaseHandle(17)"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleaseHandle(34)"), 1);

  // The same value twice (the stand-in's default): two loads, two frees.
  const auto a = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  const auto b = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  ASSERT_EQ(a, b);
  // Both entries carry the same value. This takes out the later one, and the earlier one still
  // leads to the library.
  EXPECT_EQ(SglDllLoader::ReleaseHandle(b), 1);
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(a), 2);
  EXPECT_EQ(SglDllLoader::ReleaseHandle(a), 1);
  // Equal counts mean the library is out again, however many times it came and went.
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
}

// The dialog's thread holds a handle while jobs print on others.
TEST_F(SglLoaderTest, HandlesOnSeveralThreadsStayApart) {
  Install();
  // Held through the whole run, so the library stays loaded while the threads make and release 4 ×
  // 25 = 100 handles.
  const auto held = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  ASSERT_NE(held, 0u);
  // The threads only count their failures; the check is made once, after they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // The product gives the same value each time, so a thread may take out an entry another
        // one added. That does no harm, because the entries share one module and there is one
        // entry for each load.
        const auto h = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
        if (h == 0 || SglDllLoader::GetNumOfOutputs(h) != 1) ++wrong;
        SglDllLoader::ReleaseHandle(h);
      }
    });
  // Has to come before the checks and before the variables the threads refer to go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(SglDllLoader::GetNumOfOutputs(held), 1);
  EXPECT_EQ(Sgl::Frees(), 0);
  SglDllLoader::ReleaseHandle(held);
  EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
}

TEST_F(SglLoaderTest, FailedOrMissingCreateFreesTheLibrary) {
  Install();
  // First way to fail: the export is there but answers 0. The load must be given back, so one load
  // meets one free.
  Sgl::SetAnswer(Sigilane::kCreateHandle, 0);
  EXPECT_EQ(SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1), 0u);
  EXPECT_EQ(Sgl::Loads(), 1);
  EXPECT_EQ(Sgl::Frees(), 1);
  // The answer is no longer 0, so the second failure can only come from the hidden export.
  Sgl::SetAnswer(Sigilane::kCreateHandle, 7);
  Sgl::HideExport(Sigilane::kCreateHandle, true);
  EXPECT_EQ(SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1), 0u);
  EXPECT_EQ(Sgl::Loads(), 2);
  EXPECT_EQ(Sgl::Frees(), 2);
}

TEST_F(SglLoaderTest, CreateWithoutProductOrKernelGivesNoHandle) {
  // Fails at the registry, before kernel32 is bound; the next step needs the functions still
  // unbound.
  EXPECT_EQ(SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1), 0u);  // not installed
  SetPath(kInstallPath);
  // One missing function out of three is enough: nothing is bound and nothing is loaded.
  Stand::SetExportHidden(u"kernel32", "FreeLibrary", true);
  EXPECT_EQ(SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1), 0u);  // loader functions missing
  Stand::SetExportHidden(u"kernel32", "FreeLibrary", false);
  // This call binds the whole set and fails only when it loads the file. The steps below rely on
  // that binding.
  EXPECT_EQ(SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1), 0u);  // file missing
  InstallFile();
  Stand::SetExportHidden(u"kernel32", "FreeLibrary", true);  // bound already: kept for the process
  // None of the failed creations got as far as bringing the library in.
  EXPECT_EQ(Sgl::Loads(), 0);
  auto handle = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  EXPECT_NE(handle, 0u);
  SglDllLoader::ReleaseHandle(handle);
  // The free went through the pointer bound earlier, although the export is hidden now.
  EXPECT_EQ(Sgl::Frees(), 1);
}

TEST_F(SglLoaderTest, MissingExportsGiveTheirDefaults) {
  Install();
  auto handle = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  ASSERT_NE(handle, 0u);
  // Hidden after the handle was made: it stays live, and each call below has to cope with a lookup
  // that finds nothing.
  for (const char* name : {Sigilane::kReleaseHandle, Sigilane::kGetNumOfIDs, Sigilane::kGetIDList,
                           Sigilane::kSetDriverSettings, Sigilane::kSetSGLSettings, Sigilane::kGetNumOfOutputs,
                           Sigilane::kGetSizeOfSettings, Sigilane::kDisplayUI, Sigilane::kCheckConflict,
                           Sigilane::kSetJobInfo, Sigilane::kAddSLM})
    Sgl::HideExport(name, true);
  SglIdRecord records[2] = {};
  BYTE buffer[4] = {};
  int flag = 0;
  EXPECT_EQ(SglDllLoader::GetNumOfIDs(handle), -1);
  EXPECT_EQ(SglDllLoader::GetIDList(handle, records), 0);
  EXPECT_EQ(SglDllLoader::SetDriverSettings(handle, records), 0);
  EXPECT_EQ(SglDllLoader::SetSglSettings(handle, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(SglDllLoader::GetNumOfOutputs(handle), -1);
  EXPECT_EQ(SglDllLoader::GetSizeOfSettings(handle), -1);
  EXPECT_EQ(SglDllLoader::DisplayUI(handle, nullptr, buffer, 4, &flag), -1);
  EXPECT_EQ(SglDllLoader::CheckConflict(handle, records, nullptr, 0, nullptr), -1);
  EXPECT_EQ(SglDllLoader::SetJobInfo(handle, buffer), 0);
  EXPECT_EQ(SglDllLoader::AddSlm(handle, "a", "b", nullptr, 1), 0);
  EXPECT_EQ(SglDllLoader::ReleaseHandle(handle), 0);
  EXPECT_EQ(Sgl::Frees(), 1);  // freed even without the export
  // Only the creation reached the product; the later answers are the loader's own.
  EXPECT_EQ(Sgl::Calls(), (std::vector<std::string>{"CreateHandle(PRN,DRV,PCLXL,1)"}));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());  // no window, no box
}

TEST_F(SglLoaderTest, EveryCallLooksTheExportUpAgain) {
  Install();
  auto handle = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  Sgl::SetOutputs(3);
  EXPECT_EQ(SglDllLoader::GetNumOfOutputs(handle), 3);
  // A pointer remembered from the call above would still answer 3; the -1 shows a new lookup on a
  // live handle.
  Sgl::HideExport(Sigilane::kGetNumOfOutputs, true);
  EXPECT_EQ(SglDllLoader::GetNumOfOutputs(handle), -1);
  Sgl::HideExport(Sigilane::kGetNumOfOutputs, false);
  EXPECT_EQ(SglDllLoader::GetNumOfOutputs(handle), 3);
  SglDllLoader::ReleaseHandle(handle);
}

TEST_F(SglLoaderTest, FailedCheckOrDialogWarnsOnTheGivenWindowOnly) {
  Install();
  HWND owner = GetDesktopWindow();
  auto handle = SglDllLoader::CreateHandle("PRN", "DRV", "PCLXL", 1);
  SglIdRecord records[2] = {{12, 0, 0, 0}, {12, 0, 0, 0}};
  BYTE buffer[8] = {};
  int flag = 0;
  // The expected bytes are written out again because the loader's constants are private to its
  // file; a change to either copy makes the test fail.
  const std::string caption = "\x8C\x78\x8D\x90";
  // iconv -f UTF-8 -t CP932 of the warning text: 71 bytes.
  const std::string text =
      "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82"
      "\xB5\x82\xBD\x81\x42\x0A\x5B\x89\x42\x82\xB5\x88\xF3\x8D\xFC\x82\xCC\x90\xDD\x92\xE8\x5D\x82\xCC\x95\xCF\x8D"
      "\x58\x82\xCD\x94\x6A\x8A\xFC\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81\x42";
  ASSERT_EQ(text.size(), 71u);
  // MessageBoxA converts its texts from the ANSI code page, so it has to be 932 before the first
  // warning.
  ASSERT_TRUE(Stand::SetAnsiCodePage(932));
  auto fromAcp = [](const std::string& bytes) {
    // The first call, without a buffer, only returns the length. The byte count is given, so no
    // terminator is counted or converted.
    int n = MultiByteToWideChar(932, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    MultiByteToWideChar(932, 0, bytes.data(), int(bytes.size()), out.data(), n);
    return out;
  };
  // Checks the converted caption against fixed characters, so that a faulty conversion cannot
  // agree with itself.
  EXPECT_EQ(fromAcp(caption), u"\u8B66\u544A");

  Sgl::SetAnswer(Sigilane::kCheckConflict, -1);
  Sgl::SetAnswer(Sigilane::kDisplayUI, -1);
  // One answer is queued for each box expected; the calls without a window queue none.
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(SglDllLoader::CheckConflict(handle, records, nullptr, 0, owner), -1);
  EXPECT_EQ(SglDllLoader::DisplayUI(handle, owner, buffer, 8, &flag), -1);
  // The other cause of the warning: the export is missing instead of answering -1.
  Sgl::HideExport(Sigilane::kCheckConflict, true);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(SglDllLoader::CheckConflict(handle, records, nullptr, 0, owner), -1);
  EXPECT_EQ(SglDllLoader::CheckConflict(handle, records, nullptr, 0, nullptr), -1);
  EXPECT_EQ(SglDllLoader::DisplayUI(handle, nullptr, buffer, 8, &flag), -1);
  auto boxes = Stand::TakeMessageBoxes();
  // Two boxes for the product's own -1 and one for the missing export; the two calls without a
  // window add none.
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.owner, owner);
    EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(box.type, 0x30u);
    EXPECT_EQ(box.caption, fromAcp(caption));
    EXPECT_EQ(box.text, fromAcp(text));
  }
  // Other answers pass through without a box.
  Sgl::HideExport(Sigilane::kCheckConflict, false);
  // 0 and 2 stand for any answer but -1, the only one that warns.
  Sgl::SetAnswer(Sigilane::kCheckConflict, 0);
  Sgl::SetAnswer(Sigilane::kDisplayUI, 2);
  EXPECT_EQ(SglDllLoader::CheckConflict(handle, records, nullptr, 0, owner), 0);
  EXPECT_EQ(SglDllLoader::DisplayUI(handle, owner, buffer, 8, &flag), 2);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  SglDllLoader::ReleaseHandle(handle);
}

}  // namespace
}  // namespace Qvpf
