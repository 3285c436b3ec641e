// The sample printer's resource libraries against the table of numbers the
// code loads, and long strings through the resource loader.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stand/machine.h"
#include "stand/testing.h"
#include "util/ResourceHandler.h"
#include "win/modules.h"

namespace {

struct Wanted {
  std::string libraries, type;
  unsigned first = 0, last = 0;
  int line = 0;
};

// Lines "<libraries> <type> <first>[-<last>]"; '#' starts a comment.
std::vector<Wanted> ReadTable(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Wanted> out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    Wanted w;
    std::string range, extra;
    if (!(words >> w.libraries)) continue;
    w.line = n;
    if (!(words >> w.type >> range) || (words >> extra)) {
      ADD_FAILURE() << path << ":" << n << ": malformed line";
      continue;
    }
    size_t dash = range.find('-');
    try {
      w.first = static_cast<unsigned>(std::stoul(range.substr(0, dash)));
      w.last = dash == std::string::npos ? w.first : static_cast<unsigned>(std::stoul(range.substr(dash + 1)));
    } catch (const std::exception&) {
      ADD_FAILURE() << path << ":" << n << ": bad number " << range;
      continue;
    }
    if (w.first == 0 || w.last < w.first || w.last > 0xFFFF) {
      ADD_FAILURE() << path << ":" << n << ": bad range " << range;
      continue;
    }
    out.push_back(w);
  }
  return out;
}

LPCWSTR TypeOf(const std::string& type) {
  if (type == "dialog") return RT_DIALOG;
  if (type == "bitmap") return RT_BITMAP;
  if (type == "icon") return RT_GROUP_ICON;
  if (type == "version") return RT_VERSION;
  return nullptr;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ResourceLibrariesTest : public Stand::MachineTest {
 protected:
  // The built libraries, as the driver folder holds them.
  static void Install(const std::string& from, const std::string& name) {
    Stand::WriteFile(Stand::MachinePath("drive_c/Drv/" + name), Stand::ReadFile(from));
  }
};

TEST_F(ResourceLibrariesTest, SampleHoldsEveryNumberTheCodeLoads) {
  std::vector<Wanted> table = ReadTable(QV_RESOURCE_ID_TABLE);
  ASSERT_FALSE(table.empty());
  // Each library once: most lines name the same 11 MB one.
  std::set<std::string> installed;
  for (const Wanted& w : table) {
    std::stringstream names(w.libraries);
    for (std::string name; std::getline(names, name, ',');)
      if (installed.insert(name).second) Install(std::string(QV_SAMPLE_PRINTER_DIR) + "/" + name, name);
  }
  Qvpf::CResourceHandler handler(u"C:\\Drv");
  for (const Wanted& w : table) {
    std::u16string list = Wide(w.libraries);
    for (unsigned id = w.first; id <= w.last; ++id) {
      SCOPED_TRACE("table line " + std::to_string(w.line) + ": " + w.type + " " + std::to_string(id));
      if (w.type == "string") {
        std::u16string text;
        EXPECT_TRUE(handler.LoadStringFromDlls(list, id, text));
        EXPECT_FALSE(text.empty());
        continue;
      }
      LPCWSTR type = TypeOf(w.type);
      if (!type) {
        ADD_FAILURE() << "unknown type";
        break;
      }
      HMODULE module = handler.GetModule(list, static_cast<WORD>(id), type, 0);
      ASSERT_NE(module, nullptr);
      HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
      ASSERT_NE(found, nullptr);
      EXPECT_GT(SizeofResource(module, found), 0u);
    }
  }
}

// The libraries are data only: nothing in them may run.
TEST_F(ResourceLibrariesTest, SampleLibrariesLoadAsDataOnly) {
  Install(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL", "QVSRES.DLL");
  HMODULE module = LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
  WCHAR text[64] = {};
  EXPECT_EQ(LoadStringW(module, 4106, text, 64), 11);
  EXPECT_EQ(std::u16string(text), u"    %1: %2\n");
  EXPECT_TRUE(FreeLibrary(module));
}

// Long-string fixture (made by the build): 16 the longest string the
// handler reads whole, 17 a short one after it in the same block, 18 one
// character more, 19 the longest a string table holds.
std::u16string Pattern(size_t length) {
  std::u16string s;
  for (size_t i = 0; i + 1 < length; ++i) s += static_cast<char16_t>(u'0' + i % 10);
  return s + u'!';
}

TEST_F(ResourceLibrariesTest, LongStringsAreReadWhole) {
  Install(QV_LONG_STRINGS, "LONG.DLL");
  HMODULE module = LoadLibraryExW(u"C:\\Drv\\LONG.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);

  std::vector<WCHAR> buffer(70000, u'x');
  ASSERT_EQ(LoadStringW(module, 16, buffer.data(), 8192), 8191);
  EXPECT_EQ(std::u16string(buffer.data()), Pattern(8191));
  EXPECT_EQ(LoadStringW(module, 17, buffer.data(), 8192), 5);
  EXPECT_EQ(std::u16string(buffer.data()), u"after");
  // One character more than the buffer holds with its terminator: cut.
  ASSERT_EQ(LoadStringW(module, 18, buffer.data(), 8192), 8191);
  EXPECT_EQ(std::u16string(buffer.data()), Pattern(8192).substr(0, 8191));
  EXPECT_EQ(buffer[8191], u'\0');
  EXPECT_EQ(buffer[8192], u'x');  // nothing written past the buffer
  ASSERT_EQ(LoadStringW(module, 19, buffer.data(), 70000), 65535);
  EXPECT_EQ(std::u16string(buffer.data()), Pattern(65535));
  // A zero size answers a read-only pointer into the table.
  const WCHAR* direct = nullptr;
  ASSERT_EQ(LoadStringW(module, 16, reinterpret_cast<LPWSTR>(&direct), 0), 8191);
  EXPECT_EQ(std::u16string(direct, 8191), Pattern(8191));
  EXPECT_TRUE(FreeLibrary(module));

  Qvpf::CResourceHandler handler(u"C:\\Drv");
  std::u16string text;
  ASSERT_TRUE(handler.LoadStringFromDlls(u"LONG.DLL", 16, text));
  EXPECT_EQ(text, Pattern(8191));
  ASSERT_TRUE(handler.LoadStringFromDlls(u"LONG.DLL", 17, text));
  EXPECT_EQ(text, u"after");
  ASSERT_TRUE(handler.LoadStringFromDlls(u"LONG.DLL", 18, text));
  EXPECT_EQ(text, Pattern(8192).substr(0, 8191));
}

}  // namespace
