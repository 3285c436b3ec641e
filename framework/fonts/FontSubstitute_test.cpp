/*
 * Tests both font substitution variants against a simulated machine with its own spooler, printer
 * data and GDI fonts, and a mock data manager. The fixture installs a printer, sets the font
 * families and fills the mock; a test may then change the mock's data before Make builds the
 * object through Create. Host-based tests compare the stored bytes or the loaded table, while
 * PostScript tests check the calls that reach the core. Two tests also destroy the object and
 * compare the number of live device contexts with the count taken in SetUp.
 */
#include "fonts/FontSubstitute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/MockDataMgr.h"
#include "stand/files.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/PrinterUtil.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Matcher;
using ::testing::Return;

// Stands for the display name of "DontSubstiture": offered first in device font lists, and
// removing an entry when it is set as the substitute.
const std::u16string kNone = u"(No substitution)";

// Compares the text, since a plain comparison of two wide pointers would compare addresses. The
// null test comes first because a string cannot be built from a null pointer.
MATCHER_P(WideIs, text, "") { return arg && std::u16string(arg) == std::u16string(text); }

struct DeviceFont {
  std::string name;
  std::u16string display;  // empty: none
  std::string xfm;         // empty: none
  std::vector<std::u16string> substitutes;
};

// The facade as the font substitution reaches it: the description's device
// fonts, "DontSubstiture", "PluginType" and the core's substitution table.
class FontsData : public ::testing::NiceMock<MockDataMgr> {
 public:
  // The handlers below read these members at call time, so a test can change them after the object
  // under test exists.
  std::vector<DeviceFont> fonts;
  std::map<std::string, std::string> values;
  bool fontListFails = false;

  FontsData() {
    // The explicit Matcher type selects the overload that takes a std::string.
    ON_CALL(*this, GetFeatureDisplayName(Matcher<const std::string&>("DontSubstiture"), _))
        .WillByDefault(Invoke([](const std::string&, std::u16string& name) {
          name = kNone;
          return true;
        }));
    ON_CALL(*this, GetValue(_, _)).WillByDefault(Invoke([this](const std::string& f, std::string& v) -> HRESULT {
      auto it = values.find(f);
      // An unset "PluginType" ends here, which is why Create gives the host-based variant unless a
      // test sets that value.
      if (it == values.end()) return E_FAIL;
      v = it->second;
      return S_OK;
    }));
    ON_CALL(*this, EnumDeviceFonts(_)).WillByDefault(Invoke([this](std::vector<std::string>& out) -> HRESULT {
      if (fontListFails) return E_FAIL;
      // Keeps the order of `fonts`, which decides the default when two device fonts name the same
      // TrueType font.
      for (const DeviceFont& f : fonts) out.push_back(f.name);
      return S_OK;
    }));
    ON_CALL(*this, GetDeviceFontNameId(_, _))
        .WillByDefault(Invoke([this](const std::string& font, std::vector<std::u16string>& out) -> HRESULT {
          const DeviceFont* f = Find(font);
          if (!f) return E_FAIL;
          out = f->substitutes;
          return S_OK;
        }));
    // Serves the display name as wide text and the XFM name as narrow text, so both branches of
    // the attribute reader are used. The values point into `fonts` and hold only until that entry
    // changes.
    ON_CALL(*this, GetDeviceFontAttribute(Matcher<PCSTR>(_), Matcher<PCSTR>(_), _, _, _))
        .WillByDefault(Invoke([this](PCSTR font, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) -> HRESULT {
          const DeviceFont* f = Find(font);
          if (!f) return E_FAIL;
          // The size is in bytes and includes the NUL: "Courier Dev" has 11 characters and reports
          // 24.
          if (std::string(keyword) == "DisplayName" && !f->display.empty()) {
            *type = 6;
            *value = reinterpret_cast<PBYTE>(const_cast<char16_t*>(f->display.c_str()));
            *size = static_cast<DWORD>((f->display.size() + 1) * 2);
            return S_OK;
          }
          // Narrow text, also counted with its NUL: "COURIER10" reports 10.
          if (std::string(keyword) == "*XFMName:" && !f->xfm.empty()) {
            *type = 5;
            *value = reinterpret_cast<PBYTE>(const_cast<char*>(f->xfm.c_str()));
            *size = static_cast<DWORD>(f->xfm.size() + 1);
            return S_OK;
          }
          // An attribute left empty in `fonts` is reported as missing, not as an empty value.
          return E_FAIL;
        }));
  }

  // The result points into `fonts`, so it must not be kept across a change of the vector.
  const DeviceFont* Find(const std::string& name) const {
    for (const DeviceFont& f : fonts)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// Low byte first, as in the stored table. NULs inside the text are kept and none is added, so
// expected data must spell out each terminator.
std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
  std::vector<BYTE> out;
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}

class FontSubstituteTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, as the driver files are written below the folder that
    // Machine() returns.
    Stand::MachineTest::SetUp();
    const std::string folder = Machine() + "/src-fonts";
    Stand::WriteFile(folder + "/core.dll", "x");
    Stand::WriteFile(folder + "/ui.dll", "x");
    Stand::WriteFile(folder + "/driver.ini", "[Driver]\nName=QV Fonts Driver\nDriver=core.dll\nConfigFile=ui.dll\n");
    Stand::PrinterInstall p;
    p.name = u"Fonts Printer";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    std::u16string name = p.name;
    // Printer data is written at printer events, with administration rights.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &admin));

    // "Arial" has two styles, to tell full names from family names, and the raster font "Fixedsys"
    // must never show up in a TrueType list.
    Stand::Gdi::SetFontFamilies({
        {u"Times New Roman", TRUETYPE_FONTTYPE, 0, u"Times New Roman"},
        {u"Arial", TRUETYPE_FONTTYPE, 0, u"Arial"},
        {u"Arial", TRUETYPE_FONTTYPE, 0, u"Arial Bold"},
        {u"Fixedsys", RASTER_FONTTYPE, 0, u"Fixedsys"},
    });
    // Counted before any object is made, so an equal count after its destruction shows that its
    // contexts were given back.
    contexts_ = Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Dc);
    // "Arial" is claimed by both Courier and Helvetica, "Courier New" is not installed, and Symbol
    // has neither an XFM name nor substitutes; the tests for defaults and for missing names rest
    // on this.
    data_.fonts = {
        {"Courier", u"Courier Dev", "COURIER10", {u"Courier New", u"Arial"}},
        {"Helvetica", u"Helvetica Dev", "HELV", {u"Arial", u"Arial Bold"}},
        {"Symbol", u"Symbol Dev", "", {}},
    };
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    Stand::MachineTest::TearDown();
  }

  std::unique_ptr<CFontSubstitute> Make() {
    return std::unique_ptr<CFontSubstitute>(CFontSubstitute::Create(&data_, printer_));
  }
  std::vector<BYTE> StoredTable() {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(GetPrinterDataBinary(printer_, u"", u"FontSubTable", bytes));
    DWORD size = 0;
    EXPECT_TRUE(GetPrinterDataDword(printer_, u"", u"FontSubTableSize", size));
    // Checked on every read of the table, so each test using this helper also proves that the two
    // stored values agree.
    EXPECT_EQ(size, bytes.size());
    return bytes;
  }

  HANDLE printer_ = nullptr;
  FontsData data_;
  int contexts_ = 0;
};

TEST_F(FontSubstituteTest, HostBasedByDefaultListingTrueTypeFullNames) {
  auto subst = Make();
  EXPECT_NE(dynamic_cast<CFontSubstituteUni*>(subst.get()), nullptr);
  // A name already in the vector shows that the TrueType fonts are put in front of it, whereas
  // GetDeviceFonts below must drop what the vector held.
  std::vector<std::u16string> names = {u"kept"};
  ASSERT_EQ(subst->GetTrueTypeFonts(names), S_OK);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Arial", u"Arial Bold", u"Times New Roman", u"kept"}));

  std::vector<std::u16string> devices = {u"dropped"};
  ASSERT_EQ(subst->GetDeviceFonts(devices), S_OK);
  EXPECT_EQ(devices, (std::vector<std::u16string>{kNone, u"Courier Dev", u"Helvetica Dev", u"Symbol Dev"}));
  // With the second font's display name gone, listing stops there: the first font stays in the
  // result and Symbol is never reached.
  data_.fonts[1].display.clear();
  EXPECT_EQ(subst->GetDeviceFonts(devices), E_FAIL);
  EXPECT_EQ(devices, (std::vector<std::u16string>{kNone, u"Courier Dev"}));
  // If the fonts cannot be listed at all, only the no-substitution text is left.
  data_.fontListFails = true;
  EXPECT_EQ(subst->GetDeviceFonts(devices), E_FAIL);
  EXPECT_EQ(devices, (std::vector<std::u16string>{kNone}));

  // The object must be gone before counting, since it holds its screen context until destruction.
  subst.reset();
  EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Dc), contexts_);
}

TEST_F(FontSubstituteTest, NoTrueTypeFontsIsAFailure) {
  // Replaces the fixture's fonts before Make, because the TrueType list is read once, in Init.
  Stand::Gdi::SetFontFamilies({{u"Fixedsys", RASTER_FONTTYPE, 0, u"Fixedsys"}});
  auto subst = Make();
  std::vector<std::u16string> names;
  EXPECT_EQ(subst->GetTrueTypeFonts(names), E_FAIL);
  EXPECT_TRUE(names.empty());
}

TEST_F(FontSubstituteTest, OneEntryIsThirtyFourBytes) {
  auto subst = Make();
  ASSERT_EQ(subst->SetSubstitution(u"Arial", u"Courier Dev"), S_OK);
  subst->Save();
  // The length is given because the literal contains NULs: 5 + 1 for "Arial", 9 + 1 for
  // "COURIER10" and 1 to close make 17 units.
  std::vector<BYTE> expected = Utf16Bytes(std::u16string(u"Arial\0COURIER10\0\0", 17));
  ASSERT_EQ(expected.size(), 34u);
  EXPECT_EQ(StoredTable(), expected);
}

// Even without entries the closing NUL is written, so the value exists and holds one UTF-16 unit.
TEST_F(FontSubstituteTest, EmptyTableIsTwoZeroBytes) {
  auto subst = Make();
  subst->Save();
  EXPECT_EQ(StoredTable(), (std::vector<BYTE>{0, 0}));
}

TEST_F(FontSubstituteTest, EntriesAreWrittenInAscendingOrder) {
  auto subst = Make();
  // Set out of order on purpose: the stored order has to come from the names, not from the calls.
  subst->SetSubstitution(u"Times New Roman", u"Helvetica Dev");
  subst->SetSubstitution(u"Arial", u"Courier Dev");
  subst->SetSubstitution(u"Arial Bold", u"Symbol Dev");  // no "*XFMName:": an empty name
  subst->Save();
  // In units, 6 + 10 for "Arial", 11 + 1 for "Arial Bold" with its empty device name, 16 + 5 for
  // "Times New Roman" and 1 to close: 50.
  EXPECT_EQ(StoredTable(),
            Utf16Bytes(std::u16string(u"Arial\0COURIER10\0Arial Bold\0\0Times New Roman\0HELV\0\0", 50)));
}

TEST_F(FontSubstituteTest, NoSubstitutionTextRemovesAnEntry) {
  auto subst = Make();
  subst->SetSubstitution(u"Arial", u"Courier Dev");
  std::u16string device;
  EXPECT_EQ(subst->GetSubstitution(u"Arial", device), S_OK);
  EXPECT_EQ(device, u"Courier Dev");
  // Setting the text shown for no substitution must erase the entry rather than store that text as
  // a font name.
  subst->SetSubstitution(u"Arial", kNone);
  EXPECT_EQ(subst->GetSubstitution(u"Arial", device), S_FALSE);
  EXPECT_EQ(device, kNone);
  CFontSubstitute::Table table;
  subst->GetTable(table);
  EXPECT_TRUE(table.empty());
}

TEST_F(FontSubstituteTest, DefaultsOnlyForInstalledFonts) {
  auto subst = Make();
  // Called with its default argument, so the table is also saved; the stored bytes are checked
  // below.
  subst->SetDefaults();
  // "Courier New" is not installed; Helvetica comes later and wins "Arial".
  CFontSubstitute::Table table;
  subst->GetTable(table);
  EXPECT_EQ(table, (CFontSubstitute::Table{{u"Arial", u"Helvetica Dev"}, {u"Arial Bold", u"Helvetica Dev"}}));
  EXPECT_EQ(StoredTable(), Utf16Bytes(std::u16string(u"Arial\0HELV\0Arial Bold\0HELV\0\0", 28)));
}

TEST_F(FontSubstituteTest, DefaultsWithNothingInstalledWriteNothing) {
  // The only default names a font that is not installed, so the table stays empty and Save is not
  // reached.
  data_.fonts = {{"Courier", u"Courier Dev", "COURIER10", {u"Courier New"}}};
  auto subst = Make();
  subst->SetDefaults();
  std::vector<BYTE> bytes;
  EXPECT_FALSE(GetPrinterDataBinary(printer_, u"", u"FontSubTable", bytes));
}

TEST_F(FontSubstituteTest, LoadReadsUpToTheEndOfTheData) {
  struct Case {
    std::u16string data;
    CFontSubstitute::Table table;
  };
  const Case cases[] = {
      {std::u16string(u"Arial\0HELV\0Times\0COURIER10\0\0Later\0HELV\0", 40),
       {{u"Arial", u"Helvetica Dev"}, {u"Times", u"Courier Dev"}}},
      // No final empty name; the last device name runs to the end.
      {std::u16string(u"Arial\0HELV", 10), {{u"Arial", u"Helvetica Dev"}}},
      // A TrueType name cut off by the end is no entry.
      {std::u16string(u"Arial\0HELV\0Tim", 14), {{u"Arial", u"Helvetica Dev"}}},
      // An unknown device font loads with an empty display name.
      {std::u16string(u"Arial\0GONE\0\0", 12), {{u"Arial", u""}}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = Utf16Bytes(c.data);
    bytes.push_back(0x41);  // an odd last byte is not read
    ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FontSubTable", bytes));
    // A new object for each case, because Load keeps entries already present and would mix the
    // cases.
    auto subst = Make();
    subst->Load();
    CFontSubstitute::Table table;
    subst->GetTable(table);
    EXPECT_EQ(table, c.table) << bytes.size();
  }
}

TEST_F(FontSubstituteTest, LoadKeepsEntriesAlreadyInTheTable) {
  // "Arial" is stored with another device font than the one set below, so the result shows which
  // side wins; "Times" shows that new names are still added.
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FontSubTable",
                                   Utf16Bytes(std::u16string(u"Arial\0HELV\0Times\0HELV\0\0", 23))));
  auto subst = Make();
  CFontSubstitute::Table table = {{u"Arial", u"Courier Dev"}};
  subst->SetTable(table);
  // SetTable takes the entries and leaves the caller's map empty.
  EXPECT_TRUE(table.empty());
  subst->Load();
  subst->GetTable(table);
  EXPECT_EQ(table, (CFontSubstitute::Table{{u"Arial", u"Courier Dev"}, {u"Times", u"Helvetica Dev"}}));

  // A missing value leaves the table alone.
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FontSubTable", {}));
  subst->Load();
  subst->GetTable(table);
  EXPECT_EQ(table.size(), 2u);
}

// The device fonts come from the printer's information context: its
// PostScript core's "*Font" entries and the fonts set for that printer,
// without TrueType and OpenType ones.
TEST_F(FontSubstituteTest, PostScriptVariantGoesToTheCore) {
  // Has to be set before Make, since Create reads it to choose the variant.
  data_.values["PluginType"] = "PScript";
  const std::string folder = Machine() + "/src-fonts-ps";
  Stand::WriteFile(folder + "/core.dll", "x");
  Stand::WriteFile(folder + "/ui.dll", "x");
  Stand::WriteFile(folder + "/fonts.ppd",
                   "*PPD-Adobe: \"4.3\"\n*ModelName: \"Fonts PS\"\n"
                   "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
                   "*PageSize A4/A4: \"<</PageSize [595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                   "*PaperDimension A4/A4: \"595 842\"\n*ImageableArea A4/A4: \"12 12 583 830\"\n"
                   "*Font Courier: Standard \"(002.004S)\" Standard ROM\n"
                   "*Font AvantGarde-Book: Standard \"(001.006S)\" Standard ROM\n");
  Stand::WriteFile(folder + "/driver.ini",
                   "[Driver]\nName=QV Fonts PS Driver\nDriver=core.dll\nConfigFile=ui.dll\nDataFile=fonts.ppd\n");
  Stand::PrinterInstall p;
  p.name = u"Fonts PS Printer";
  p.driverFolder = folder;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  std::u16string name = p.name;
  // The handle of the fixture's printer is exchanged for one to the PostScript printer. It is
  // cleared in between so that TearDown does not close it twice if the open fails.
  ClosePrinter(printer_);
  printer_ = nullptr;
  // No administration rights are asked for here, as this test writes no printer data.
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  // Neither font may be listed: "Open" is dropped for its OpenType flag, "Marked" for its TrueType
  // bit.
  Stand::Gdi::SetPrinterFontFamilies(u"Fonts PS Printer", {{u"Open", DEVICE_FONTTYPE, 0, u"Open", NTM_PS_OPENTYPE},
                                                           {u"Marked", DEVICE_FONTTYPE | TRUETYPE_FONTTYPE}});
  // A font of the other printer, which would appear if the context were opened for the wrong one.
  Stand::Gdi::SetPrinterFontFamilies(u"Fonts Printer", {{u"Elsewhere", DEVICE_FONTTYPE}});
  auto subst = Make();
  ASSERT_NE(dynamic_cast<CFontSubstitutePS*>(subst.get()), nullptr);

  std::vector<std::u16string> names;
  ASSERT_EQ(subst->GetTrueTypeFonts(names), S_OK);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Arial", u"Times New Roman"}));  // family names
  ASSERT_EQ(subst->GetDeviceFonts(names), S_OK);
  // Sorted, although the description names Courier first.
  EXPECT_EQ(names, (std::vector<std::u16string>{kNone, u"AvantGarde-Book", u"Courier"}));

  const char16_t* answer = u"Courier";
  // Three answers in turn: a name, a null pointer and an error.
  EXPECT_CALL(data_, GetFontSubstitution(WideIs(u"Arial"), _))
      .WillOnce(Invoke([answer](PCWSTR, PCWSTR* device) {
        *device = answer;
        return S_OK;
      }))
      .WillOnce(Invoke([](PCWSTR, PCWSTR* device) {
        *device = nullptr;
        return S_OK;
      }))
      .WillOnce(Return(E_INVALIDARG));
  // Starts with a text to show that the call replaces it.
  std::u16string device = u"x";
  EXPECT_EQ(subst->GetSubstitution(u"Arial", device), S_OK);
  EXPECT_EQ(device, u"Courier");
  EXPECT_EQ(subst->GetSubstitution(u"Arial", device), S_OK);
  EXPECT_EQ(device, u"");
  EXPECT_EQ(subst->GetSubstitution(u"Arial", device), E_INVALIDARG);

  // The no-substitution text and the empty name must both arrive as null, hence two calls. E_FAIL
  // shows that the core's result is handed back unchanged.
  EXPECT_CALL(data_, SetFontSubstitution(WideIs(u"Arial"), WideIs(u"Courier"))).WillOnce(Return(S_OK));
  EXPECT_CALL(data_, SetFontSubstitution(WideIs(u"Arial"), ::testing::IsNull())).Times(2).WillRepeatedly(Return(E_FAIL));
  EXPECT_EQ(subst->SetSubstitution(u"Arial", u"Courier"), S_OK);
  EXPECT_EQ(subst->SetSubstitution(u"Arial", kNone), E_FAIL);
  EXPECT_EQ(subst->SetSubstitution(u"Arial", u""), E_FAIL);

  subst.reset();
  EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Dc), contexts_);
}

TEST_F(FontSubstituteTest, PostScriptSaveSetsTheFirstMappedPrinterProperty) {
  // Each feature covers one case: "Duplex" has the wrong type, "Plain" has no mapping, "Memory" is
  // the first that fits, and "Tray" fits too but comes later.
  data_.values = {{"PluginType", "PScript"}, {"Duplex", "Long"}, {"Memory", "64MB"}, {"Tray", "T1"}};
  ON_CALL(data_, EnumFeatures(_)).WillByDefault(Invoke([](std::vector<std::string>& out) {
    out = {"Duplex", "Plain", "Memory", "Tray"};
    return S_OK;
  }));
  ON_CALL(data_, GetFeatureType(Matcher<const std::string&>(_)))
      .WillByDefault(Invoke([](const std::string& f) { return f == "Duplex" ? 1 : 2; }));
  ON_CALL(data_, GetFeatureAttributeList(_, "*PPDKeywordMap:", _))
      .WillByDefault(Invoke([](const std::string& f, const std::string&, std::vector<std::string>& out) -> HRESULT {
        // Success with an empty list must be treated like a missing mapping, so the search goes on
        // to "Memory".
        if (f == "Plain") return S_OK;  // no value
        out.push_back("*" + f);
        return S_OK;
      }));
  auto subst = Make();
  // The value written is the one just read, so the option stays "64MB" and only the act of setting
  // it matters.
  EXPECT_CALL(data_, SetValue("Memory", "64MB")).WillOnce(Return(S_OK));
  EXPECT_CALL(data_, SetValue("Duplex", _)).Times(0);
  EXPECT_CALL(data_, SetValue("Tray", _)).Times(0);
  subst->Save();
}

}  // namespace
