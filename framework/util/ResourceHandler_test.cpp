/*
 * Checks library search, module keeping and default lists against two resource libraries, A and B,
 * copied into a driver folder on the test machine. The two share some string numbers with
 * different texts, so the text that comes back tells which library answered. FakeDescription
 * stands in for the description and counts its lookups, which shows when an answer came from the
 * process-wide state instead. Several tests depend on the order of their steps, since both loaded
 * modules and failed loads are remembered.
 */
#include "util/ResourceHandler.h"

#include <map>
#include <string>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

const std::u16string kFolder = u"C:\\Drv\\";

class FakeDescription : public IDescriptionQuery {
 public:
  std::map<std::string, std::string> topLevel;
  std::map<std::string, std::string> attributes;  // "feature/option/keyword"
  // Mutable because the query methods that count here are const.
  mutable int lookups = 0;

  bool GetTopLevelValue(const std::string& keyword, std::string& value) const override {
    ++lookups;
    auto it = topLevel.find(keyword);
    if (it == topLevel.end()) return false;
    value = it->second;
    return true;
  }
  bool GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                          std::string& value) const override {
    ++lookups;
    auto it = attributes.find(feature + "/" + option + "/" + keyword);
    if (it == attributes.end()) return false;
    value = it->second;
    return true;
  }
};

class ResourceHandlerTest : public Stand::MachineTest {
 protected:
  // Copies a prepared library into the driver folder under a chosen name, so the same content can
  // serve as "a.dll" in one test and "late.dll" in another.
  static void Install(const char* blob, const std::string& name) {
    Stand::WriteFile(Stand::MachinePath("drive_c/Drv/" + name), Stand::ReadFile(blob));
  }
};

TEST_F(ResourceHandlerTest, ListIsSearchedInOrderWithBlanksDropped) {
  Install(QVFW_RES_A, "a.dll");
  Install(QVFW_RES_B, "b.dll");
  CResourceHandler handler(kFolder);
  std::u16string out;
  ASSERT_TRUE(handler.LoadStringFromDlls(u" a.dll , b.dll ", 100, out));
  EXPECT_EQ(out, u"From A");
  ASSERT_TRUE(handler.LoadStringFromDlls(u" b.dll , a.dll ", 100, out));
  EXPECT_EQ(out, u"From B");
  // A has no string 102, so the search goes on to the second library.
  ASSERT_TRUE(handler.LoadStringFromDlls(u" a.dll , b.dll ", 102, out));
  EXPECT_EQ(out, u"Only in B");
  ASSERT_TRUE(handler.LoadStringFromDlls(u"a.dll,,b.dll", 103, out));  // an empty string does not win
  EXPECT_EQ(out, u"B fills an empty A");
  out = u"untouched";
  EXPECT_FALSE(handler.LoadStringFromDlls(u"a.dll, b.dll", 999, out));
  EXPECT_EQ(out, u"untouched");
  EXPECT_FALSE(handler.LoadStringFromDlls(u"", 100, out));
}

TEST_F(ResourceHandlerTest, MissingLibraryIsTriedOncePerProcess) {
  Install(QVFW_RES_B, "b.dll");
  CResourceHandler handler(kFolder);
  std::u16string out;
  ASSERT_TRUE(handler.LoadStringFromDlls(u"late.dll, b.dll", 100, out));
  EXPECT_EQ(out, u"From B");
  Install(QVFW_RES_A, "late.dll");  // appears after the first attempt
  ASSERT_TRUE(handler.LoadStringFromDlls(u"late.dll, b.dll", 100, out));
  EXPECT_EQ(out, u"From B");
  CResourceHandler another(kFolder);  // the map is the process's
  // Library A does hold string 101, as the folder test below shows, so only the remembered failure
  // can make this false.
  ASSERT_TRUE(another.LoadStringFromDlls(u"late.dll", 101, out) == false);
}

TEST_F(ResourceHandlerTest, LibrariesLoadInThePluginsManifestContext) {
  Install(QVFW_RES_A, "a.dll");
  Install(QVFW_RES_B, "plugin.dll");  // carries the manifest
  // Presents plugin.dll as the plug-in's own file, where LoadInPluginContext looks for the
  // manifest. Without a manifest the load would skip activation, and the failure set next would
  // have no effect.
  Stand::SetModuleFileName(nullptr, u"C:\\Drv\\plugin.dll");
  Stand::SetActCtxActivationFails(ERROR_SXS_EARLY_DEACTIVATION);
  CResourceHandler handler(kFolder);
  std::u16string out;
  EXPECT_FALSE(handler.LoadStringFromDlls(u"a.dll", 100, out));  // no context, no load
  Stand::SetActCtxActivationFails(0);
  EXPECT_FALSE(handler.LoadStringFromDlls(u"a.dll", 100, out));  // and the failure is kept
  // This name was not asked for before, so no failure is kept for it and the load is really
  // attempted.
  ASSERT_TRUE(handler.LoadStringFromDlls(u"plugin.dll", 100, out));
  EXPECT_EQ(out, u"From B");
}

TEST_F(ResourceHandlerTest, ModulesAreFoundInTheFolderOfTheLastHandler) {
  Install(QVFW_RES_A, "a.dll");
  Stand::WriteFile(Stand::MachinePath("drive_c/Other/b.dll"), Stand::ReadFile(QVFW_RES_B));
  CResourceHandler first(u"C:\\Nowhere");
  // Replaces the shared folder before anything is loaded, so the first handler finds a.dll here
  // and not in its own folder.
  CResourceHandler second(kFolder);
  std::u16string out;
  ASSERT_TRUE(first.LoadStringFromDlls(u"a.dll", 101, out));
  first.SetResourceFolder(u"C:\\Other");
  // The folder change made through the first handler reaches the second. The name b.dll is new to
  // the module map, so it is loaded from the new folder.
  ASSERT_TRUE(second.LoadStringFromDlls(u"b.dll", 102, out));
}

TEST_F(ResourceHandlerTest, GetModuleChecksTheResourceUnlessNumberIsZero) {
  Install(QVFW_RES_A, "a.dll");
  Install(QVFW_RES_B, "b.dll");
  CResourceHandler handler(kFolder);
  // The missing library is passed over, and number 0 then accepts a.dll without looking for a
  // bitmap.
  HMODULE a = handler.GetModule(u"missing.dll, a.dll, b.dll", 0, RT_BITMAP, 0);
  ASSERT_NE(a, nullptr);
  // With a real number a.dll also loads but lacks bitmap 300, so b.dll is returned.
  HMODULE b = handler.GetModule(u"missing.dll, a.dll, b.dll", 300, RT_BITMAP, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(FindResourceW(b, MAKEINTRESOURCEW(300), RT_BITMAP), nullptr);
  // Both libraries load, yet neither holds bitmap 301, so the result is null.
  EXPECT_EQ(handler.GetModule(u"a.dll, b.dll", 301, RT_BITMAP, 0), nullptr);
}

// Fills both steps of the lookup: each top-level keyword names an option, and the RESDLL attribute
// of that option gives the library list.
FakeDescription DefaultLibraries() {
  FakeDescription d;
  d.topLevel["*DefaultStringDLL:"] = "Strings";
  d.topLevel["*DefaultLayoutDLL:"] = "Layouts";
  d.attributes["RESDLL/Strings/*Name:"] = " a.dll , b.dll ";
  // The bytes C3 A9 are UTF-8 for U+00E9, so this name shows whether the list is converted to wide
  // characters properly.
  d.attributes["RESDLL/Layouts/*Name:"] = "lay\xC3\xA9.dll";
  return d;
}

TEST_F(ResourceHandlerTest, DefaultLibrariesComeThroughTheResdllOption) {
  FakeDescription d = DefaultLibraries();
  std::u16string list;
  ASSERT_TRUE(GetDefaultResourceDllName(d, "String", list));
  // The blanks are still there because names are trimmed only when the list is split for a search.
  EXPECT_EQ(list, u" a.dll , b.dll ");
  ASSERT_TRUE(GetDefaultResourceDllName(d, "Layout", list));
  EXPECT_EQ(list, u"lay\u00e9.dll");

  // Kept for the process, whatever description asks later.
  FakeDescription other;
  // This description is empty, so a lookup would fail; success with an unchanged count shows the
  // kept list was used.
  int before = other.lookups;
  ASSERT_TRUE(GetDefaultResourceDllName(other, "String", list));
  EXPECT_EQ(list, u" a.dll , b.dll ");
  EXPECT_EQ(other.lookups, before);
  EXPECT_FALSE(GetDefaultResourceDllName(d, "Bitmap", list));
}

// Each step supplies one more part of the chain. Failures keep nothing and leave the output alone,
// so the same call succeeds once the last part is there.
TEST_F(ResourceHandlerTest, DefaultLibraryFailuresAreRetried) {
  std::u16string list = u"untouched";
  FakeDescription d;
  EXPECT_FALSE(GetDefaultResourceDllName(d, "String", list));
  d.topLevel["*DefaultStringDLL:"] = "Strings";
  EXPECT_FALSE(GetDefaultResourceDllName(d, "String", list));  // no RESDLL option
  d.attributes["RESDLL/Strings/*Name:"] = "";
  EXPECT_FALSE(GetDefaultResourceDllName(d, "String", list));  // empty name
  EXPECT_EQ(list, u"untouched");
  d.attributes["RESDLL/Strings/*Name:"] = "b.dll";
  ASSERT_TRUE(GetDefaultResourceDllName(d, "String", list));
  EXPECT_EQ(list, u"b.dll");

  FakeDescription wrongKind;
  int before = wrongKind.lookups;
  // Kinds are compared exactly, case included, and an unknown one is refused before the
  // description is asked or a kept list is used.
  EXPECT_FALSE(GetDefaultResourceDllName(wrongKind, "string", list));
  EXPECT_EQ(wrongKind.lookups, before);
}

TEST_F(ResourceHandlerTest, LoadStringUsesTheDefaultStringLibraries) {
  Install(QVFW_RES_A, "a.dll");
  Install(QVFW_RES_B, "b.dll");
  CResourceHandler handler(kFolder);
  std::u16string out;
  FakeDescription none;
  // The failure leaves the handler's own list empty, which is why the next call still consults the
  // new description.
  EXPECT_FALSE(handler.LoadString(none, 100, out));
  FakeDescription d = DefaultLibraries();
  ASSERT_TRUE(handler.LoadString(d, 100, out));
  EXPECT_EQ(out, u"From A");
  ASSERT_TRUE(handler.LoadString(d, 102, out));
  EXPECT_EQ(out, u"Only in B");
  // Neither default library holds string 555, so the search runs through both and fails.
  EXPECT_FALSE(handler.LoadString(d, 555, out));
}

}  // namespace
