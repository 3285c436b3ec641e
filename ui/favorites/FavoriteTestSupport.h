// What the favourites tests share: an installed printer whose per-user key
// holds the favourites, and a data manager answered from tables with the
// default favourites and a handful of settings.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FavoriteStore.h"
#include "FrameworkTestSupport.h"
#include "stand/spooler.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf::Testing {

// Tests derive from this fixture and find printer_ open and the tables in world_ filled. The
// helpers below read the registry directly instead of asking the store, so a test can check what
// was really written.
class FavoriteTest : public Stand::MachineTest {
 protected:
  // The base class prepares the machine first, since the driver files are written under its
  // folder. A failing ASSERT leaves this method at once; the test body is then skipped, but
  // TearDown still runs.
  void SetUp() override {
    MachineTest::SetUp();
    const std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Favorite Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Fav";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), static_cast<DWORD>(ERROR_SUCCESS));
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = p.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    // This id becomes a path level in FavoritesKey(), so the two strings must change together.
    ASSERT_TRUE(SetPrinterId(printer_, u"QV Favorite Driver:t"));
    ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(::testing::Return(printer_));

    // DuplexA5 carries A5 and LongEdge, which differ from the defaults A4 and None given to
    // PaperSize and Duplex below. Standard and Previous carry no setting values of their own.
    Feature list;
    list.attributes["DefaultOption"] = {"Standard"};
    list.options = {{"Standard", u"Standard", {{"*Comment:", {"Factory settings"}}, {"*Bitmap:", {"20643"}}}},
                    {"Previous", u"Last used", {{"*Comment:", {"As last printed"}}, {"*Bitmap:", {"20644"}}}},
                    {"DuplexA5",
                     u"Duplex A5",
                     {{"*Comment:", {"Both sides of A5"}}, {"*Bitmap:", {"20645"}}, {"*PaperSize:", {"A5"}},
                      {"*Duplex:", {"LongEdge"}}}}};
    world_.features["FavoriteDefaultList"] = list;
    // The settings differ in their data type and flags, so a test can see which kinds a favourite
    // takes in and which it leaves out.
    AddSetting("PaperSize", "A4", {{"*GPDKeywordMap:", {"PaperSize"}}});
    AddSetting("Duplex", "None", {{"*GPDKeywordMap:", {"Duplex"}}});
    AddSetting("Copies", "1", {{"*OEMDataType:", {"DEVMODE"}}});
    AddSetting("UserPassword", "", {{"*OEMDataType:", {"DEVMODE"}}, {"*Security:", {"Encrypt"}}});
    AddSetting("HFDateToPrint", "Off", {{"*OEMDataType:", {"DEVMODE"}}});
    AddSetting("HFDatePosition", "TopLeft", {{"*OEMDataType:", {"DEVMODE"}}});
    AddSetting("DocProp", "", {{"*OEMDataType:", {"TEMPORARY"}}});
    AddSetting("Scratch", "", {{"*OEMDataType:", {"TEMPORARY"}}});
    AddSetting("PrinterOnly", "x", {{"*OEMDataType:", {"REGISTRY"}}, {"*Featuretype:", {"PRINTER_PROPERTY"}}});
    AddSetting("Portal", "", {{"*OEMDataType:", {"EXTERNAL"}}});
    AddSetting("Invoked", "", {{"*OEMDataType:", {"DEVMODE"}}, {"*InvocationFeature:", {"True"}}});
    AddSetting("Sigilane", "", {{"*OEMDataType:", {"DEVMODE"}}});
    Feature nameBox;
    nameBox.attributes = {{"*MinLength:", {"1"}}, {"*MaxLength:", {"10"}}, {"*OEMDataType:", {"TEMPORARY"}}};
    world_.features["FavoriteNameEdit"] = nameBox;
    // Six options, F0 to F5, with empty display names.
    Feature capacity;
    capacity.attributes["*OEMDataType:"] = {"TEMPORARY"};
    for (int i = 0; i < 6; ++i) capacity.options.push_back({"F" + std::to_string(i), u"", {}});
    world_.features["SelectFavoriteName"] = capacity;
  }
  void TearDown() override {
    // The handle is still null if SetUp stopped before the printer was opened. It is closed before
    // the base class takes the machine down.
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }

  // A stored setting with its default; its live value starts there.
  void AddSetting(const std::string& name, const std::string& fallback,
                  std::map<std::string, std::vector<std::string>> attributes) {
    // An existing feature of that name is reused: its attributes are replaced, its options stay.
    // DefaultOption is set after the move, because the move would otherwise overwrite it.
    Feature& f = world_.features[name];
    f.attributes = std::move(attributes);
    f.attributes["DefaultOption"] = {fallback};
    world_.values[name] = fallback;
    world_.wide[name] = Utf8ToWide(fallback);
  }

  std::u16string FavoritesKey() const { return u"Software\\Undefined\\Print Driver Data\\QV Favorite Driver:t\\Favorite"; }
  // The name goes into the path in hex form, so a backslash in a favourite's name cannot add a key
  // level.
  std::u16string SubKeyOf(const std::u16string& name) const { return FavoritesKey() + u"\\" + WideToHexString(name); }
  // "-" for a value that is not there.
  std::u16string Stored(const std::u16string& favorite, const std::u16string& value) const {
    std::u16string text;
    return CCurrentUserRegAccess(SubKeyOf(favorite)).GetString(value, text) ? text : u"-";
  }
  std::map<std::u16string, std::u16string> Values(const std::u16string& favorite) const {
    std::map<std::u16string, std::u16string> v;
    CCurrentUserRegAccess(SubKeyOf(favorite)).EnumValues(v);
    return v;
  }
  std::vector<std::u16string> SubKeys() const {
    std::vector<std::u16string> names;
    CCurrentUserRegAccess(FavoritesKey()).EnumSubKeys(names);
    return names;
  }
  // A user favourite as the save dialog leaves it.
  void SaveUserFavorite(CUICmd_Favorite& store, const std::u16string& name,
                        std::map<std::string, std::u16string> values = {}, const std::u16string& comment = u"c") {
    // The favourite is added before its comment and values, which are stored under its name. An
    // ASSERT that fails here ends this helper but not the calling test.
    ASSERT_TRUE(store.AddFavorite(name));
    ASSERT_TRUE(store.SetComment(name, comment));
    for (const auto& [f, v] : values) ASSERT_TRUE(store.SetValue(name, f, v));
  }

  FakeWorld world_;
  HANDLE printer_ = nullptr;
};

}  // namespace Qvpf::Testing
