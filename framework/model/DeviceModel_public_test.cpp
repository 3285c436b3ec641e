/*
 * Checks the model against the raw bytes of a DEVMODEW, so that a wrong offset, width or stray
 * write shows up. The fixture binds one model to one record filled with a marker byte; tests set
 * values through the model and inspect the struct, or change the struct and read through the
 * model. The favourites test also installs a printer on the test machine and reads the stored
 * strings back. A separate test at the end compares the field table row by row with a second copy
 * written out in full.
 */
#include "model/DeviceModel_public.h"

#include <cstring>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "storage/CurrentUserRegAccess.h"

namespace {

using namespace Qvpf;

class PublicModelTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The marker shows bytes that a set should not have touched. It also makes dmSize 0xABAB, or
    // 43947, which lies beyond the end of each field, so the length check lets them all through.
    std::memset(&dm_, 0xAB, sizeof dm_);
  }
  std::string Get(const char* feature) {
    PCSTR option = nullptr;
    EXPECT_EQ(model_.GetOption(feature, &option), S_OK) << feature;
    // A std::string must not be built from a null pointer, so a missing answer becomes a visible
    // text instead.
    return option ? option : "<null>";
  }
  HRESULT Set(const char* feature, const char* option) {
    // Starts at a value other than 0, so the check below proves that a successful set really wrote
    // its result.
    DWORD result = 7;
    HRESULT hr = model_.SetOption({feature, option}, &result);
    if (hr == S_OK) {
      EXPECT_EQ(result, 0u);
    }
    return hr;
  }
  const BYTE* Bytes() const { return reinterpret_cast<const BYTE*>(&dm_); }

  DEVMODEW dm_;
  // Holds a pointer to dm_, not a copy: tests may change the struct between calls and the model
  // sees it at once.
  CDeviceModel_public model_{&dm_};
};

struct FieldCase {
  const char* feature;
  size_t offset;
  size_t width;  // bytes
  const char* option;
  // May be shorter than width; the remaining bytes of the field are then expected to be 0.
  std::vector<BYTE> bytes;  // little-endian field content after the set
  const char* readBack;
};

TEST_F(PublicModelTest, EveryFieldRoundTripsAtItsOffsetAndWidth) {
  // Some options also pin down number parsing: "  +15" gives 15, "12x" stops at the letter and
  // gives 12, and "abc" gives 0. Multi-byte values are low byte first, so 2970, which is 0x0B9A,
  // is stored as 9A 0B.
  const FieldCase cases[] = {
      {"DMFields", 72, 4, "-2", {0xFE, 0xFF, 0xFF, 0xFF}, "-2"},
      {"dmPaperSize", 78, 2, "9", {9, 0}, "9"},
      {"PaperLength", 80, 2, "2970", {0x9A, 0x0B}, "2970"},
      {"PaperWidth", 82, 2, "2100", {0x34, 0x08}, "2100"},
      {"dmFormName", 102, 64, "A4", {'A', 0, '4', 0}, "A4"},
      {"InputBin", 88, 2, "  +15", {15, 0}, "15"},
      {"AppZoomValue", 84, 2, "-5", {0xFB, 0xFF}, "-5"},
      {"Copies", 86, 2, "12x", {12, 0}, "12"},
      {"ColorMode", 92, 2, "Mono", {1, 0}, "Mono"},
      {"TTOption", 98, 2, "DownloadOutline", {4, 0}, "DownloadOutline"},
      {"ICMMethod", 188, 4, "Device", {4, 0, 0, 0}, "Device"},
      {"ICMIntent", 192, 4, "AbsColorIMetric", {4, 0, 0, 0}, "AbsColorIMetric"},
      {"Orientation", 76, 2, "Landscape", {2, 0}, "Landscape"},
      {"Duplex", 94, 2, "DuplexShortEdge", {3, 0}, "DuplexShortEdge"},
      {"Collate", 100, 2, "Off", {0, 0}, "Off"},
      {"PaperType", 196, 2, "258", {2, 1}, "258"},
      {"PrintQuality", 90, 2, "1200", {0xB0, 0x04}, "1200"},
      {"YResolution", 96, 2, "abc", {0, 0}, "0"},
  };
  PCSTR* names = nullptr;
  DWORD count = 0;
  ASSERT_EQ(model_.EnumFeatures(&names, &count), S_OK);
  // Must stop the test on a mismatch, because the loop uses the same index for names and cases.
  ASSERT_EQ(count, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const FieldCase& c = cases[i];
    SCOPED_TRACE(c.feature);
    EXPECT_STREQ(names[i], c.feature);
    // Refilled for each row, so bytes written for one field cannot hide a stray write by the next.
    std::memset(&dm_, 0xAB, sizeof dm_);
    ASSERT_EQ(Set(c.feature, c.option), S_OK);
    // Compares the whole record, not just the field. For PaperType that means bytes 196 and 197
    // change while 198 and 199, the upper half of dmMediaType, keep the marker. For "A4" it means
    // four name bytes followed by 60 zeros.
    for (size_t b = 0; b < sizeof dm_; ++b) {
      BYTE expected = 0xAB;
      if (b >= c.offset && b < c.offset + c.width)
        expected = b - c.offset < c.bytes.size() ? c.bytes[b - c.offset] : 0;
      ASSERT_EQ(Bytes()[b], expected) << "byte " << b;
    }
    EXPECT_EQ(Get(c.feature), c.readBack);
  }
}

TEST_F(PublicModelTest, EnumerationReadsAndUnnamedValues) {
  dm_.dmCollate = 0;
  EXPECT_EQ(Get("Collate"), "Off");
  dm_.dmColor = 3;
  // No name for the value: success with an empty text, never a stale pointer.
  EXPECT_EQ(Get("ColorMode"), "");
  // The model reads only the low 16 bits of this four-byte member, as a signed number: 0x10001
  // gives 1, and 0xFFFF below gives -1.
  dm_.dmMediaType = 0x10001;
  EXPECT_EQ(Get("PaperType"), "1");
  dm_.dmMediaType = 0xFFFF;
  EXPECT_EQ(Get("PaperType"), "-1");

  dm_.dmTTOption = 0;
  ASSERT_EQ(Set("TTOption", "Download"), S_OK);
  EXPECT_EQ(dm_.dmTTOption, 2);
  // Not one of the option names: the call reports success and the 2 set before must remain.
  ASSERT_EQ(Set("TTOption", "Outline"), S_OK);
  EXPECT_EQ(dm_.dmTTOption, 2);
}

TEST_F(PublicModelTest, FormNameNeedsRoomForItsTerminator) {
  // The longest name that fits: 31 units and the terminator fill all 32.
  std::string fits(31, 'x');
  ASSERT_EQ(Set("dmFormName", fits.c_str()), S_OK);
  EXPECT_EQ(Get("dmFormName"), fits);
  // One length just over the limit and one well past it.
  for (size_t length : {32, 40}) {
    std::string tooLong(length, 'y');
    EXPECT_EQ(Set("dmFormName", tooLong.c_str()), E_FAIL);
    // Bytes 102 to 165 are the whole field. They are zero because the setter clears it before it
    // refuses the name, so the name stored by the earlier set is gone as well.
    for (size_t b = 102; b < 166; ++b) ASSERT_EQ(Bytes()[b], 0) << b;
    EXPECT_EQ(Get("dmFormName"), "");
  }
  // A full field without a NUL is read as its 32 units, not beyond.
  for (int i = 0; i < CCHFORMNAME; ++i) dm_.dmFormName[i] = u'z';
  // This member directly follows the form name, at offset 166, so a read that ran past the field
  // would add a 'q' to the result.
  dm_.dmLogPixels = 'q';
  EXPECT_EQ(Get("dmFormName"), std::string(32, 'z'));
}

TEST_F(PublicModelTest, FieldsBeyondAShortDevmodeAreNotThere) {
  // A record of 156 bytes ends before the colour-management and media fields.
  std::vector<BYTE> shortRecord(156, 0);
  DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(shortRecord.data());
  dm->dmSize = 156;
  dm->dmCopies = 2;
  PCSTR option = nullptr;
  // Copies ends at 86 + 2 = 88, well inside the record, whereas ICMMethod ends at 192 and
  // PaperType at 198.
  ASSERT_EQ(model_.GetOptionFromDevmode(dm, 156, "Copies", &option), S_OK);
  EXPECT_STREQ(option, "2");
  EXPECT_EQ(model_.GetOptionFromDevmode(dm, 156, "ICMMethod", &option), E_FAIL);
  EXPECT_EQ(model_.GetOptionFromDevmode(dm, 156, "PaperType", &option), E_FAIL);
  PRINT_FEATURE_OPTION pair{"PaperType", "5"};
  EXPECT_EQ(model_.SetOptionInDevmode(dm, 156, pair, nullptr), E_FAIL);
  // The size given with the device mode bounds it too.
  dm->dmSize = 0;
  // With dmSize at 0 only the argument sets the limit: the form name ends at 166, beyond 100, but
  // Copies ends at 88.
  EXPECT_EQ(model_.GetOptionFromDevmode(dm, 100, "dmFormName", &option), E_FAIL);
  EXPECT_EQ(model_.GetOptionFromDevmode(dm, 100, "Copies", &option), S_OK);
}

TEST_F(PublicModelTest, SetOptionsTakesOnePair) {
  PRINT_FEATURE_OPTION pairs[] = {{"Copies", "3"}, {"Duplex", "DuplexLongEdge"}};
  dm_.dmCopies = 1;
  dm_.dmDuplex = 1;
  // Neither value is one the call would write, so the checks can tell an untouched output from a
  // written one.
  DWORD written = 9, result = 9;
  EXPECT_EQ(model_.SetOptions(nullptr, 0, TRUE, pairs, 2, &written, &result), E_FAIL);
  EXPECT_EQ(dm_.dmCopies, 1);
  EXPECT_EQ(written, 9u);
  // Without conflict resolution two pairs are accepted but only the first is applied, so Duplex
  // keeps its 1.
  EXPECT_EQ(model_.SetOptions(nullptr, 0, FALSE, pairs, 2, &written, &result), S_OK);
  EXPECT_EQ(dm_.dmCopies, 3);
  EXPECT_EQ(dm_.dmDuplex, 1);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(model_.SetOptions(nullptr, 0, FALSE, pairs, 0, &written, &result), E_INVALIDARG);

  // A device mode given to the call wins over the bound one.
  DEVMODEW other{};
  // This record is all zeros, so its dmSize sets no limit and the size argument alone bounds it.
  ASSERT_EQ(model_.SetOptions(&other, sizeof other, TRUE, pairs, 1, &written, &result), S_OK);
  EXPECT_EQ(other.dmCopies, 3);
}

// The error codes differ by cause: no device mode at all gives E_INVALIDARG from the option calls,
// an unknown feature gives E_FAIL there, and the attribute calls answer an unknown feature with
// E_INVALIDARG.
TEST_F(PublicModelTest, RefusalsWithoutDevmodeOrName) {
  CDeviceModel_public unbound(nullptr);
  PCSTR option = nullptr;
  EXPECT_EQ(unbound.GetOption("Copies", &option), E_INVALIDARG);
  EXPECT_EQ(unbound.SetOption({"Copies", "2"}, nullptr), E_INVALIDARG);
  EXPECT_EQ(model_.GetOption("copies", &option), E_FAIL);
  EXPECT_EQ(model_.SetOption({"Nothing", "2"}, nullptr), E_FAIL);
  EXPECT_EQ(model_.SetOption({nullptr, "2"}, nullptr), E_FAIL);
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  EXPECT_EQ(model_.GetGlobalAttribute("ColorDevice", &type, &value, &size), E_FAIL);
  EXPECT_EQ(model_.GetFeatureAttribute("Nothing", "DisplayName", &type, &value, &size), E_INVALIDARG);
  EXPECT_EQ(model_.GetFeatureAttribute("Copies", "DisplayName", &type, nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(model_.GetFeatureAttribute("Copies", "*Name:", &type, &value, &size), E_FAIL);
  // Copies is a plain number without an option list, so even a plausible value such as "1" is not
  // a known option.
  EXPECT_EQ(model_.GetOptionAttribute("Copies", "1", "DisplayName", &type, &value, &size), E_INVALIDARG);
  EXPECT_EQ(model_.GetOptionAttribute("Duplex", "Simplex", "DisplayName", &type, &value, &size), E_INVALIDARG);
  EXPECT_EQ(model_.GetOptionAttribute("Duplex", "None", "*Name:", &type, &value, &size), E_INVALIDARG);
  PCSTR* list = nullptr;
  // Set to 5 to show that the refused call resets the count to 0 rather than leaving it alone.
  DWORD count = 5;
  EXPECT_EQ(model_.EnumOptions("Copies", &list, &count), E_FAIL);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(model_.EnumOptions("ICMIntent", &list, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_STREQ(list[0], "Saturate");
  EXPECT_STREQ(list[3], "AbsColorIMetric");
}

TEST_F(PublicModelTest, Attributes) {
  DWORD type = 0, size = 0;
  PBYTE value = nullptr;
  ASSERT_EQ(model_.GetFeatureAttribute("Copies", "DisplayName", &type, &value, &size), S_OK);
  EXPECT_EQ(type, 6u);
  // Sizes are in bytes and include the terminator: "Copies" is 7 units of two bytes, "210" below
  // is 4 single bytes, and "DuplexLongEdge" is 15 units, so 30.
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"Copies");
  // Held across the later calls, one of which adds another wide text to the model, and compared
  // again at the end.
  const BYTE* first = value;
  ASSERT_EQ(model_.GetFeatureAttribute("PaperLength", "DefaultOption", &type, &value, &size), S_OK);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "210");
  ASSERT_EQ(model_.GetFeatureAttribute("Duplex", "OpenGroupType", &type, &value, &size), S_OK);
  // An empty text would need one byte; the reported size is fixed at 2.
  EXPECT_EQ(size, 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "");
  ASSERT_EQ(model_.GetOptionAttribute("Duplex", "DuplexLongEdge", "DisplayName", &type, &value, &size), S_OK);
  EXPECT_EQ(type, 6u);
  EXPECT_EQ(size, 30u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(value)), u"DuplexLongEdge");
  // Display names handed out earlier stay valid for the model's life.
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(first)), u"Copies");
}

// Saves with one model and loads with another, so the values can reach the second record only
// through the printer's stored strings.
TEST_F(PublicModelTest, FavoriteKeepsTheFieldsPerUser) {
  std::string src = Machine() + "/driver-source";
  Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Pub Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
  for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
  Stand::PrinterInstall p;
  p.name = u"QV Pub";
  p.driverFolder = src;
  p.attributes = 0x40;
  ASSERT_EQ(Stand::InstallPrinter(p), DWORD(ERROR_SUCCESS));
  HANDLE printer = nullptr;
  // OpenPrinterW takes a non-const name, so it gets a writable copy.
  std::u16string name = p.name;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &d));

  // With zeros the fields left unset read as "0", "Off" or an empty text, and a dmSize of 0 still
  // counts as a full record.
  std::memset(&dm_, 0, sizeof dm_);
  ASSERT_EQ(Set("Copies", "4"), S_OK);
  ASSERT_EQ(Set("Duplex", "DuplexLongEdge"), S_OK);
  ASSERT_EQ(Set("dmFormName", "Letter"), S_OK);
  // An empty name must be refused before anything is stored, which the lookup under that name's
  // subkey confirms.
  model_.SaveToFavorite(printer, u"");
  std::u16string subkey, text;
  MakeFavoriteSubKeyName(subkey, u"");
  EXPECT_FALSE(GetPrinterUserString(printer, subkey, u"Copies", text));

  model_.SaveToFavorite(printer, u"Mine");
  MakeFavoriteSubKeyName(subkey, u"Mine");
  // The stored text is the option name; the number 2 appears again only once the load has looked
  // the name up in the table.
  ASSERT_TRUE(GetPrinterUserString(printer, subkey, u"Duplex", text));
  EXPECT_EQ(text, u"DuplexLongEdge");

  DEVMODEW fresh{};
  CDeviceModel_public other(&fresh);
  other.LoadFromFavorite(printer, u"Mine");
  EXPECT_EQ(fresh.dmCopies, 4);
  EXPECT_EQ(fresh.dmDuplex, 2);
  EXPECT_EQ(std::u16string(fresh.dmFormName), u"Letter");
  ClosePrinter(printer);
}

}  // namespace

namespace {

// A second copy of the field table, spelled out with plain numbers. A deliberate change to a row
// in kFields has to be made here too, or the test below fails.
struct TableRow {
  const char* name;
  const char* defaultOption;
  LONG kind;
  DWORD offset, width;
  std::vector<std::pair<std::string, LONG>> map;
};

TEST(PublicFieldTable, HoldsTheEighteenRowsInOrder) {
  const TableRow rows[] = {
      {"DMFields", "0", 1, 72, 4, {}},
      {"dmPaperSize", "A4", 0, 78, 2, {}},
      {"PaperLength", "210", 0, 80, 2, {}},
      {"PaperWidth", "297", 0, 82, 2, {}},
      {"dmFormName", "A4", 2, 102, 32, {}},
      {"InputBin", "Auto", 0, 88, 2, {}},
      {"AppZoomValue", "100", 0, 84, 2, {}},
      {"Copies", "1", 0, 86, 2, {}},
      {"ColorMode", "Color", 3, 92, 2, {{"Mono", 1}, {"Color", 2}}},
      {"TTOption", "SubDev", 3, 98, 2, {{"Bitmap", 1}, {"SubDev", 3}, {"Download", 2}, {"DownloadOutline", 4}}},
      {"ICMMethod", "None", 3, 188, 4, {{"None", 1}, {"System", 2}, {"Driver", 3}, {"Device", 4}}},
      {"ICMIntent", "Contrast", 3, 192, 4,
       {{"Saturate", 1}, {"Contrast", 2}, {"ColorIMetric", 3}, {"AbsColorIMetric", 4}}},
      {"Orientation", "Portrait", 3, 76, 2, {{"Portrait", 1}, {"Landscape", 2}}},
      {"Duplex", "None", 3, 94, 2, {{"None", 1}, {"DuplexLongEdge", 2}, {"DuplexShortEdge", 3}}},
      {"Collate", "On", 3, 100, 2, {{"On", 1}, {"Off", 0}}},
      {"PaperType", "None", 0, 196, 2, {}},
      {"PrintQuality", "600", 0, 90, 2, {}},
      {"YResolution", "600", 0, 96, 2, {}},
  };
  // Ties the copy to the declared count at compile time, so the loop cannot run past the end of
  // the table.
  static_assert(std::size(rows) == kPublicFieldCount);
  const PublicField* table = GetPublicFields();
  int textFields = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TableRow& r = rows[i];
    const PublicField& f = table[i];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(f.name, r.name);
    EXPECT_STREQ(f.defaultOption, r.defaultOption);
    EXPECT_EQ(f.kind, r.kind);
    EXPECT_EQ(f.offset, r.offset);
    EXPECT_EQ(f.width, r.width);
    // Stops the test on a mismatch, since the inner loop indexes the field's options by the length
    // of the expected list; fields without options have a null pointer there.
    ASSERT_EQ(f.optionCount, r.map.size());
    for (size_t j = 0; j < r.map.size(); ++j) {
      EXPECT_STREQ(f.options[j].name, r.map[j].first.c_str());
      EXPECT_EQ(f.options[j].value, r.map[j].second);
    }
    if (f.kind == kPublicText) ++textFields;
    // Compares addresses, so the lookup must return the table's own entry. As it takes the first
    // match, this also shows that no earlier row has the same name.
    EXPECT_EQ(FindPublicField(r.name), &f);
  }
  // The model's text branches copy CCHFORMNAME units whatever the row's width says, so they suit
  // the form name alone. A second text field would need that code changed first.
  EXPECT_EQ(textFields, 1);
  // Names compare exactly, letter case included.
  EXPECT_EQ(FindPublicField("collate"), nullptr);
  // The std::string on the right makes this a comparison of characters; two plain pointers would
  // compare addresses.
  EXPECT_EQ(FindPublicField("Collate")->defaultOption, std::string("On"));
}

}  // namespace
