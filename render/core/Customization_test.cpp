/*
 * Runs the customisation loader and its parsers, the spooler form readers, the font-substitution
 * table and the two spooler-information readers against real files and an installed printer on the
 * Stand machine. The customisation cases write a text to one fixed path and load it back, so the
 * text and the model name decide the result. The spooler cases share one printer, opened in SetUp,
 * and change its forms or printer data before reading them through the same handle. Blocks the
 * readers hand out belong to the test, which frees overlays with FreeCustomizationOverlay and the
 * others with GlobalFree.
 */
#include "Customization.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "DddTestSupport.h"
#include "stand/spooler.h"

namespace Rk::Test {
namespace {

// No printer is installed here: the loader gets the model name and the path as arguments, so a
// file on the machine is all it needs.
class CustomizationTest : public Stand::MachineTest {
 protected:
  // A customisation file at C:\drv\model.cfg.
  const WCHAR* Write(const std::string& text) {
    // One file under two names: the host path, with drive_c for C:, to write it, and the Windows
    // path for the loader. The returned literal outlives the call, and a second Write replaces the
    // text behind the same path.
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/model.cfg"), text);
    return u"C:\\drv\\model.cfg";
  }
  // The overlay's entry for `id`, or nullptr.
  static const CustomizationEntry* Entry(const CustomizationOverlay* o, WORD id) {
    // A null overlay ends the loop at once and looks like a missing entry, so tests assert the
    // overlay first. Where two entries share an id, as 4359 can, the first in stored order is
    // returned.
    for (WORD i = 0; o && i < o->entryCount; ++i)
      if (o->entries[i].id == id) return &o->entries[i];
    return nullptr;
  }
};

TEST_F(CustomizationTest, SectionOfTheModelOrDefault) {
  // The section is in small letters in the file, yet the expected name keeps the model's capitals:
  // the result is built from the model name, not copied from the file.
  const WCHAR* path = Write("[default]\nx=1\n[qv_test_model_2]\ny=2\n");
  struct Case {
    const char16_t* model;
    const char16_t* section;
  } cases[] = {
      {u"QV Test/Model-2", u"QV_Test_Model_2"},
      {u"QV Test Model 2", u"QV_Test_Model_2"},
      {u"QV Test Model 3", u"default"},
      {u"", u"default"},
  };
  for (const auto& c : cases) {
    // 64 is not the exact size: the text has 36 bytes, and the sections are found all the same.
    WCHAR* section = FindCustomizationSection(path, 64, c.model);
    EXPECT_EQ(Wide(section), c.section) << Stand::ToUtf8(c.model);
    GlobalFree(section);
  }
}

TEST_F(CustomizationTest, EnforcedBeatsDefaultAndDisplayAddsItsFlag) {
  // For duplex the enforced line wins although the default comes first in the file, and it leaves
  // flag 2 alone, not 1 | 2.
  const WCHAR* path = Write(
      "[M1]\n"
      "duplex.default=off\nduplex.enforced=on\n"
      "ColorMode.default=gray\nColorMode.display=dimout\n"
      "staple.display=3\n"
      "punch.DISPLAY=hide\n"
      "JobType.default=12abc\n"
      "banner.default=letters\n"
      "Option_Finisher.enforced=FinisherA\n"
      "MONOCOLOR_PRINT=on\nLOG=1\nSECURE_PRINT=nonsense\n");
  CustomizationOverlay* o = LoadCustomizationOverlay(u"M1", path);
  ASSERT_NE(o, nullptr);
  // ColorMode gets 1 from "gray" and flag 8 because "dimout" is display 1. Punch has just a
  // display line, which still makes an entry, with value 0. "12abc" gives its leading 12, while
  // "letters" is neither keyword nor number and yields an entry of value 0 with flag 1.
  struct Row {
    WORD id;
    DWORD value;
    WORD flags;
  } rows[] = {{16, 1, 2}, {270, 1, 1 | 8}, {341, 0, 4}, {334, 12, 1}, {332, 0, 1}, {4359, 10, 2}};
  for (const auto& r : rows) {
    const CustomizationEntry* e = Entry(o, r.id);
    ASSERT_NE(e, nullptr) << r.id;
    EXPECT_EQ(e->value, r.value) << r.id;
    EXPECT_EQ(e->flags, r.flags) << r.id;
  }
  EXPECT_EQ(Entry(o, 320), nullptr);  // display 3 adds nothing
  // "Option_Finisher" and "Option_Punch" both set 4359: one entry each.
  EXPECT_EQ(o->entryCount, 6);
  // Read in table order, kept in reverse.
  EXPECT_EQ(o->entries[0].id, 4359);
  // ColorMode (270) is last, so it was looked up first, although duplex stands above it in the
  // file: the order comes from the loader's own table.
  EXPECT_EQ(o->entries[o->entryCount - 1].id, 270);
  // Two of the three switches in the file: "nonsense" does not parse, and unlike a default line it
  // then leaves no switch behind.
  ASSERT_EQ(o->switchCount, 2);
  EXPECT_EQ(o->switches[0].id, 999);
  EXPECT_EQ(o->switches[1].id, 1);
  EXPECT_EQ(o->switches[1].value, 1u);
  FreeCustomizationOverlay(o);

  EXPECT_EQ(LoadCustomizationOverlay(u"M1", Write("")), nullptr);
  EXPECT_EQ(LoadCustomizationOverlay(u"M1", u"C:\\drv\\missing.cfg"), nullptr);
}

// Every device context loads the overlay: an edit of the file between two
// loads (of the same size, within the same second) is seen by the next, and
// each model reads its own section of the same file.
TEST_F(CustomizationTest, AnEditedFileIsReadAgain) {
  // The order of the rows matters, as each load follows the one before. Row two repeats the first
  // text, row three turns M1's 0 into 1, row four changes the model alone, and row five changes
  // M2's value. The last swaps "duplex" for "staple", also six letters, so the size stays equal
  // there too.
  struct Case {
    const char* text;
    const char16_t* model;
    // 0xFFFF cannot be mistaken for a stored value here, as the texts hold 0 to 3.
    DWORD duplex;  // 0xFFFF: no entry
  } cases[] = {
      {"[M1]\nduplex.default=0\n[M2]\nduplex.default=2\n", u"M1", 0},
      {"[M1]\nduplex.default=0\n[M2]\nduplex.default=2\n", u"M1", 0},
      {"[M1]\nduplex.default=1\n[M2]\nduplex.default=2\n", u"M1", 1},
      {"[M1]\nduplex.default=1\n[M2]\nduplex.default=2\n", u"M2", 2},
      {"[M1]\nduplex.default=1\n[M2]\nduplex.default=3\n", u"M2", 3},
      {"[M1]\nduplex.default=1\n[M2]\nstaple.default=3\n", u"M2", 0xFFFF},
  };
  for (const Case& c : cases) {
    // Write is an argument of the load, so the file is rewritten before the loader starts.
    CustomizationOverlay* o = LoadCustomizationOverlay(c.model, Write(c.text));
    ASSERT_NE(o, nullptr) << c.text;
    const CustomizationEntry* e = Entry(o, 16);
    EXPECT_EQ(e ? e->value : 0xFFFF, c.duplex) << c.text << " " << Stand::ToUtf8(c.model);
    FreeCustomizationOverlay(o);
  }
}

// How a model's entries are matched in its section: without case, the
// first entry with a value after the key, in whatever lines the profile
// reader hands on. Each row is the overlay as "id:value/flags" entries and
// "s id:value" switches in the order the overlay keeps them.
TEST_F(CustomizationTest, TrickyFilesMatchAsTheSectionReads) {
  // An empty value is passed over: "duplex.default=" followed by "duplex.default=on" gives 1. A
  // bad value is not: "staple.display=x" is taken, adds nothing, and the later "staple.display=1"
  // is not tried. In "duplex.default==on" the rest is "=on", which does not parse, so the entry
  // has value 0 and flag 1.
  struct Case {
    const char* text;
    // An empty string differs from "null": [M1] with comment lines alone loads as an overlay
    // without entries, while [M1] with no lines at all gives no overlay.
    const char* overlay;  // "null": no overlay
  } cases[] = {
      {"[M1]\nduplex.default=on\nduplex.default=off\n", "16:1/1"},
      {"[M1]\nduplex.default=\nduplex.default=on\n", "16:1/1"},
      {"[M1]\nduplex.default\nduplex.default=2\n", "16:2/1"},
      {"[M1]\nDUPLEX.Default=ON\nlog=7\nLOG=8\n", "16:1/1 s999:7"},
      {"[M1]\nduplex.default = on\n  staple.default=on\nbanner.default= 3\n", "320:1/1 332:3/1 16:1/1"},
      {"[M1]\n;duplex.default=on\n#staple.default=on\n", ""},
      {"[M1]\nduplex.default==on\nstaple.display==2\n", "16:0/1"},
      {"[M1]\nduplex.defaultx=on\nduplex.default=3\nduplex.enforced=\n", "16:3/1"},
      {"[M1]\nduplex.enforced=\nduplex.default=on\nduplex.enforced=off\n", "16:0/2"},
      {"[M1]\nJobType.default=123xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", "334:123/1"},
      {"[M1]\nduplex.default=on\n[M1]\nduplex.default=off\nstaple.default=1\n", "16:1/1"},
      {"[m1]\nduplex.default=1\n[default]\nduplex.default=2\n", "16:1/1"},
      {"[M2]\nduplex.default=1\n[default]\nduplex.default=2\n", "16:2/1"},
      {"[M2]\nduplex.default=1\n", "null"},
      {"[M1]\n", "null"},
      {"[M1]\nduplex.display=2\nduplex.display=0\nstaple.display=x\nstaple.display=1\n", "16:0/16"},
      {"[M1]\nOption_Finisher.default=FinisherB\nOption_Punch.enforced=3\nSECURE_PRINT=\nSECURE_PRINT=on\n", "4359:3/2 4359:2/1 s2:1"},
      {"[M1]\r\nduplex.default=on\r\nMONOCOLOR_PRINT=true\r\n", "16:1/1 s1:1"},
  };
  // "banner.default= 3" gives 3 although ParseCustomizationValue refuses a leading blank, so the
  // blank is gone before the value is parsed. With [M1] twice, the second section is not read: its
  // staple line leaves no entry.
  for (const Case& c : cases) {
    CustomizationOverlay* o = LoadCustomizationOverlay(u"M1", Write(c.text));
    std::string got;
    if (!o) got = "null";
    for (WORD i = 0; o && i < o->entryCount; ++i)
      got += (got.empty() ? "" : " ") + std::to_string(o->entries[i].id) + ":" + std::to_string(o->entries[i].value) +
             "/" + std::to_string(o->entries[i].flags);
    // Without entries before it the first switch starts the text with "s", so no leading blank
    // spoils the comparison.
    for (WORD i = 0; o && i < o->switchCount; ++i)
      got += (got.empty() ? "s" : " s") + std::to_string(o->switches[i].id) + ":" +
             std::to_string(o->switches[i].value);
    EXPECT_EQ(got, c.overlay) << c.text;
    FreeCustomizationOverlay(o);
  }
}

TEST_F(CustomizationTest, ValuesAndKeys) {
  struct Case {
    const char16_t* text;
    bool ok;
    DWORD value;
  } cases[] = {{u"12abc", true, 12}, {u"abc", false, 0},      {u"", false, 0},         {u"ON", true, 1},
               {u"dimout", true, 1}, {u"FinisherA", true, 10}, {u"option9", true, 9},  {u"ab8k16k_series", true, 2},
               {u"7", true, 7},      {u" 7", false, 0},       {u"PCC", true, 2}};
  for (const auto& c : cases) {
    // 99 is expected by no row, so a call that reports success without storing a value shows up.
    DWORD v = 99;
    EXPECT_EQ(ParseCustomizationValue(c.text, &v), c.ok) << Stand::ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << Stand::ToUtf8(c.text);
    }
  }
  // The nulls are added as single characters because a plain literal would end at its first one.
  // The list closes with an empty string, the form FindSectionValue walks.
  std::u16string section = u"key=" + std::u16string(40, u'x') + u'\0' + u"Whole=" + std::u16string(32, u'y') +
                           u'\0' + u"short=" + u'\0' + u"long" + std::u16string(43, u'k') + u"=v" + u'\0' + u'\0';
  WCHAR out[33];
  ASSERT_TRUE(FindSectionValue(section.c_str(), u"KEY=", out));
  EXPECT_EQ(std::u16string(out), std::u16string(31, u'x'));
  ASSERT_TRUE(FindSectionValue(section.c_str(), u"whole=", out));
  // 32 characters and the terminator fill all 33 places of `out`, whereas the 40 above came back
  // as 31.
  EXPECT_EQ(std::u16string(out), std::u16string(32, u'y'));
  EXPECT_FALSE(FindSectionValue(section.c_str(), u"short=", out));  // nothing after the key
  // `out` still held the 32 y's of the call before, so this shows that a failed search empties it.
  EXPECT_EQ(out[0], 0);
  // The key has 48 characters (4 + 43 + 1). Its entry is in the list with the value "v", yet the
  // search is expected to find nothing.
  std::u16string longKey = u"long" + std::u16string(43, u'k') + u"=";
  EXPECT_FALSE(FindSectionValue(section.c_str(), longKey.c_str(), out));
}

class SpoolerReadersTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The machine must be up before a printer can be installed on it.
    Stand::MachineTest::SetUp();
    Stand::PrinterInstall install;
    install.name = u"QV Sample";
    install.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    // OpenPrinterW takes a pointer to writable characters, hence the copy.
    std::u16string name = install.name;
    // Full access, because the tests write printer data and add a form through this handle.
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &all));
    ASSERT_FALSE(PlacePlugInInDriverFolder(printer_).empty());
  }
  void TearDown() override {
    // The handle is closed while its machine still exists, so before the base class takes that
    // down.
    ClosePrinter(printer_);
    Stand::MachineTest::TearDown();
  }
  // `bytes` is given apart from the text so that a table can be stored cut short or with an odd
  // size; it must not exceed twice the text's length. A failed assertion leaves this helper alone,
  // and the calling test goes on.
  void SetTable(const std::u16string& table, DWORD bytes) {
    DWORD size = bytes;
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"FontSubTable"), REG_BINARY,
                              reinterpret_cast<BYTE*>(const_cast<char16_t*>(table.data())), bytes),
              0u);
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"FontSubTableSize"), REG_DWORD,
                              reinterpret_cast<BYTE*>(&size), 4),
              0u);
  }
  HANDLE printer_ = nullptr;
};

TEST_F(SpoolerReadersTest, FormsInTenthsOfAMillimetre) {
  FORM_INFO_1W form = {};
  form.pName = const_cast<LPWSTR>(u"QV Custom");
  form.Size = {210000, 297000};
  // Thousandths of a millimetre, rounded to the nearest tenth: 4949 is 49.49 and gives 49, 5050 is
  // 50.5 and goes up to 51, 205049 gives 2050.
  form.ImageableArea = {4949, 5050, 205049, 292000};
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)));
  SpoolerFormMetrics m;
  ASSERT_EQ(GetFormMetrics(printer_, u"QV Custom", 0, &m), 1);
  EXPECT_EQ(m.width, 2100);
  EXPECT_EQ(m.height, 2970);
  EXPECT_EQ(m.left, 49);
  EXPECT_EQ(m.top, 51);
  EXPECT_EQ(m.right, 2050);
  EXPECT_EQ(m.bottom, 2920);
  EXPECT_EQ(std::u16string(m.name), u"QV Custom");
  EXPECT_EQ(GetFormMetrics(printer_, u"No Such Form", 0, &m), 3);

  FORM_INFO_1W* forms = nullptr;
  DWORD count = 0;
  ASSERT_EQ(EnumSpoolerForms(printer_, &forms, &count), 1);
  ASSERT_GT(count, 1u);
  // Form indexes start at 1, so i + 1 is stored and 0 is left to mean that the form was not
  // listed.
  DWORD custom = 0;
  for (DWORD i = 0; i < count; ++i)
    if (std::u16string(forms[i].pName) == u"QV Custom") custom = i + 1;
  GlobalFree(forms);
  ASSERT_NE(custom, 0u);
  WCHAR name[32];
  ASSERT_EQ(GetSpoolerFormNameByIndex(printer_, custom, name), 1);
  EXPECT_EQ(std::u16string(name), u"QV Custom");
  // With a null name the index chooses the form.
  ASSERT_EQ(GetFormMetrics(printer_, nullptr, custom, &m), 1);
  EXPECT_EQ(m.height, 2970);
  EXPECT_FALSE(IsBuiltinSpoolerForm(printer_, 0));
  EXPECT_TRUE(IsBuiltinSpoolerForm(printer_, 1));
  EXPECT_FALSE(IsBuiltinSpoolerForm(printer_, custom));
  EXPECT_FALSE(IsBuiltinSpoolerForm(printer_, count + 1));
  // One past the end is an index beyond the forms (2), while 0 is a bad argument (10).
  EXPECT_EQ(GetSpoolerFormNameByIndex(printer_, count + 1, name), 2);
  EXPECT_EQ(GetSpoolerFormByIndex(printer_, 0, &forms), 10);
}

TEST_F(SpoolerReadersTest, FontTableFromTheDeviceDataWhenPrinterDataHasNone) {
  WCHAR* table = LoadFontSubstitutionTable(printer_);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Wide(LookupFontSubstitute(table, u"Courier New")), u"Courier");
  EXPECT_EQ(Wide(LookupFontSubstitute(table, u"Lucida Console")), u"LetterGothic");
  EXPECT_EQ(Wide(LookupFontSubstitute(table, u"Times New Roman")), u"Dutch");
  // Faces are compared exactly: neither other capitals nor a mere beginning of a name match.
  EXPECT_EQ(LookupFontSubstitute(table, u"courier new"), nullptr);
  EXPECT_EQ(LookupFontSubstitute(table, u"Courier Ne"), nullptr);
  EXPECT_EQ(GlobalSize(table) % 1280, 0u);
  GlobalFree(table);
  SetTable(std::u16string(u"Arial\0Helvetica\0\0", 17), 0);  // size 0: the description again
  table = LoadFontSubstitutionTable(printer_);
  EXPECT_EQ(Wide(LookupFontSubstitute(table, u"Courier New")), u"Courier");
  GlobalFree(table);
}

// The size value is a number in printer data: the buffer follows the
// table's own size, so a size far beyond it neither takes that much memory
// nor loses the table.
TEST_F(SpoolerReadersTest, FontTableSizeBeyondTheTableReadsTheTable) {
  const std::u16string pairs(u"Arial\0Helvetica\0\0", 17);
  SetTable(pairs, 34);
  DWORD claimed = 0xFFFFFFF0u;
  // SetTable stored a matching 34; overwriting the size value alone leaves a good table under a
  // false size.
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"FontSubTableSize"), REG_DWORD,
                            reinterpret_cast<BYTE*>(&claimed), 4),
            0u);
  rusage before{};
  // ru_maxrss is the peak of the process, so a huge block would show even if it were freed before
  // the second reading.
  getrusage(RUSAGE_SELF, &before);
  WCHAR* table = LoadFontSubstitutionTable(printer_);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Wide(LookupFontSubstitute(table, u"Arial")), u"Helvetica");
  EXPECT_LT(GlobalSize(table), 4096u);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
  GlobalFree(table);
}

TEST_F(SpoolerReadersTest, FontTableFromPrinterDataIsClosedBeforeUse) {
  struct Case {
    std::u16string table;
    DWORD bytes;
  } cases[] = {
      {std::u16string(u"Arial\0Helvetica\0\0", 17), 34},
      {std::u16string(u"Arial\0Helvetica", 15), 30},  // no closing strings
      {std::u16string(u"Arial\0Helvetica", 15), 29},  // odd size
      {std::u16string(u"Arial\0Helvetica\0Symbol", 22), 44},  // a face without its pair
  };
  for (const auto& c : cases) {
    SetTable(c.table, c.bytes);
    WCHAR* table = LoadFontSubstitutionTable(printer_);
    ASSERT_NE(table, nullptr) << c.bytes;
    const WCHAR* device = LookupFontSubstitute(table, u"Arial");
    // 29 bytes hold 14 whole characters and half of the final "a", so eight letters of the device
    // font are what all four rows share.
    EXPECT_EQ(Wide(device).substr(0, 8), u"Helvetic") << c.bytes;
    // Courier New is in the device data's table, so finding nothing shows that a table in printer
    // data replaces that one and is not merged with it.
    EXPECT_EQ(LookupFontSubstitute(table, u"Courier New"), nullptr) << c.bytes;
    // "Symbol" ends the last table with no device font after it; such a face must give null, not a
    // pointer past the pairs.
    EXPECT_EQ(LookupFontSubstitute(table, u"Symbol"), nullptr) << c.bytes;
    GlobalFree(table);
  }
}

TEST_F(SpoolerReadersTest, SpoolerInformationBlocks) {
  PRINTER_INFO_5W* p5 = GetPrinterInfo5(printer_);
  ASSERT_NE(p5, nullptr);
  EXPECT_EQ(std::u16string(p5->pPrinterName), u"QV Sample");
  GlobalFree(p5);
  BYTE* d3 = GetPrinterDriverInfo(printer_, 3);
  ASSERT_NE(d3, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_3W*>(d3)->pName), u"QV Sample Driver");
  // The strings lie in the same block as the structure, so one GlobalFree releases both.
  GlobalFree(d3);
  EXPECT_EQ(GetPrinterDriverInfo(printer_, 99), nullptr);
  EXPECT_EQ(GetPrinterInfo5(nullptr), nullptr);
}

}  // namespace
}  // namespace Rk::Test
