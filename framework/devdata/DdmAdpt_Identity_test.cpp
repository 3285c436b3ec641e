/*
 * Exercises the identity items by number through the fixture's mocked manager, comparing what an
 * item returns with the device mode field, option or spooler data behind it. Each test loads the
 * same small description first, then reads and writes with either the fixture's own device mode or
 * null. The helpers turn a failed read into a marker value, so one comparison checks both status
 * and result. Writes to read-only items are expected to return S_OK, which is why those tests read
 * the value again afterwards.
 */
#include "devdata/DdmAdpt_Identity.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "devdata/DdmAdpt_SettingsTest.h"
#include "stand/machine.h"
#include "stand/spooler.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_Identity_test {
namespace {

// Stands for a failed read; none of the values expected from a successful read equals it.
constexpr LONG kFailed = -12345;

// Supplies the targets of the alias items: item 297 starts as "Draft" and holds at most 32
// characters, and item 1855 starts at 3.
std::string Description() {
  return Pick("PDLKind", {"PCL", "PS"}, "*DefaultOption: PCL\n") +
         Feature("StampName", "*DdmMap: 297\n*InputType: Text\n*DataType: STR(32)\n*DefaultOption: Draft\n") +
         IntegerItem("StampColorIndex", 1855, 3);
}

class IdentityTest : public DdmSettingsTest {
 protected:
  IdentityTest() {
    std::memset(&dm, 0, sizeof dm);
    // The field items compare the end of their field with dmSize, so leaving it at 0 would make
    // all of them fail.
    dm.dmSize = sizeof dm;
  }
  HRESULT SetIn(DEVMODEW* devmode, WORD id, LONG value) { return manager.SetItemInteger(devmode, 0, id, value); }
  LONG ReadIn(const DEVMODEW* devmode, WORD id) {
    LONG value = 0;
    return SUCCEEDED(manager.GetItemInteger(devmode, 0, id, &value)) ? value : kFailed;
  }
  HRESULT SetTextIn(DEVMODEW* devmode, WORD id, const std::string& text) {
    return manager.SetItemText(devmode, 0, id, text.c_str(), static_cast<DWORD>(text.size()));
  }
  // The length goes in as the buffer's capacity.
  std::string TextIn(const DEVMODEW* devmode, WORD id) {
    char buffer[64] = "?";
    DWORD length = sizeof buffer;
    if (FAILED(manager.GetItemText(devmode, 0, id, buffer, &length))) return "<failed>";
    return buffer;
  }
  DEVMODEW dm;
};

TEST_F(IdentityTest, DevmodeFieldItems) {
  Load(Description());
  dm.dmSpecVersion = 0x0401;
  dm.dmDriverVersion = 0xFFFE;
  // The top bit is set, so the item returns this as a negative LONG with the same 32 bits.
  dm.dmFields = 0x80000003;
  dm.dmPaperWidth = 210;
  dm.dmPaperLength = -2;  // 65534 as an unsigned field
  dm.dmPrintQuality = 600;
  dm.dmYResolution = -1;
  // Item 14 adds the signed dmYResolution instead of joining bit halves: 600 * 65536 - 1 is
  // 0x0257FFFF, not 0x0258FFFF.
  const struct {
    WORD id;
    LONG value;
  } reads[] = {{2, 0x0401},     {3, 0xFFFE},  {6, LONG(0x80000003)}, {10, 210}, {9, 65534},
               {20, 600},       {21, -1},     {14, 600 * 65536 - 1}};
  for (const auto& r : reads) EXPECT_EQ(ReadIn(&dm, r.id), r.value) << r.id;

  dm.dmYResolution = 600;
  EXPECT_EQ(ReadIn(&dm, 14), 600 * 65536 + 600);
  // Writing item 14 stores only the upper half: dmPrintQuality becomes 300, while the 150 is
  // dropped and dmYResolution stays 600.
  ASSERT_EQ(SetIn(&dm, 14, 300 * 65536 + 150), S_OK);
  EXPECT_EQ(dm.dmPrintQuality, 300);
  EXPECT_EQ(dm.dmYResolution, 600);
  ASSERT_EQ(SetIn(&dm, 14, -2 * 65536), S_OK);
  EXPECT_EQ(dm.dmPrintQuality, -2);

  // Only the low 16 bits reach the field, so 0x12345 is stored as 0x2345; below, 0x1FFFF becomes
  // 0xFFFF, which is -1 in a signed field.
  ASSERT_EQ(SetIn(&dm, 10, 0x12345), S_OK);
  EXPECT_EQ(dm.dmPaperWidth, 0x2345);
  ASSERT_EQ(SetIn(&dm, 9, 297), S_OK);
  EXPECT_EQ(dm.dmPaperLength, 297);
  ASSERT_EQ(SetIn(&dm, 21, 0x1FFFF), S_OK);
  EXPECT_EQ(dm.dmYResolution, -1);
  ASSERT_EQ(SetIn(&dm, 20, -3), S_OK);
  EXPECT_EQ(dm.dmPrintQuality, -3);
  ASSERT_EQ(SetIn(&dm, 6, 0x1234), S_OK);
  EXPECT_EQ(dm.dmFields, 0x1234u);

  // Read-only fields accept writes and keep their values.
  EXPECT_EQ(SetIn(&dm, 2, 7), S_OK);
  EXPECT_EQ(SetIn(&dm, 3, 7), S_OK);
  EXPECT_EQ(dm.dmSpecVersion, 0x0401);
  EXPECT_EQ(dm.dmDriverVersion, 0xFFFE);
}

TEST_F(IdentityTest, WithoutDevmodeThePublicOneIsUsed) {
  Load(Description());
  dm.dmPaperWidth = 148;
  EXPECT_EQ(ReadIn(nullptr, 10), kFailed);
  EXPECT_EQ(SetIn(nullptr, 6, 1), E_FAIL);
  EXPECT_EQ(TextIn(nullptr, 19), "<failed>");
  // From here a null device mode resolves to dm, so the write below must show up in dm.dmFields.
  ON_CALL(manager, GetPublicDevmode()).WillByDefault(Return(&dm));
  EXPECT_EQ(ReadIn(nullptr, 10), 148);
  EXPECT_EQ(SetIn(nullptr, 6, 5), S_OK);
  EXPECT_EQ(dm.dmFields, 5u);
}

TEST_F(IdentityTest, FieldsBeyondTheDevmodeSizeAreNotThere) {
  Load(Description());
  dm.dmFields = 9;
  // A device mode of 64 bytes has its name but no version or fields.
  dm.dmSize = 64;
  EXPECT_EQ(TextIn(&dm, 1), "");
  EXPECT_EQ(ReadIn(&dm, 2), kFailed);
  EXPECT_EQ(ReadIn(&dm, 6), kFailed);
  // dmFields occupies bytes 72 to 75, so 76 is the smallest size that holds it; dmYResolution and
  // dmFormName lie further on.
  dm.dmSize = 76;
  EXPECT_EQ(ReadIn(&dm, 6), 9);
  EXPECT_EQ(ReadIn(&dm, 14), kFailed);
  EXPECT_EQ(SetTextIn(&dm, 19, "A4"), E_FAIL);
  // The size passed with the caller's device mode counts as well.
  dm.dmSize = sizeof dm;
  LONG value = 0;
  // dmSize is full again, yet a passed size of 70 ends before dmFields and must refuse it by
  // itself.
  EXPECT_EQ(manager.GetItemInteger(&dm, 70, 6, &value), E_FAIL);
  EXPECT_EQ(manager.GetItemInteger(&dm, 76, 6, &value), S_OK);
}

TEST_F(IdentityTest, FormNameKeepsRoomForItsTerminator) {
  Load(Description());
  // Non-zero filler proves that the terminator and the cleared tail come from the item's write.
  std::memset(dm.dmFormName, 0xAB, sizeof dm.dmFormName);
  const std::string name31(31, 'F');
  ASSERT_EQ(SetTextIn(&dm, 19, name31), S_OK);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(dm.dmFormName[i], u'F') << i;
  EXPECT_EQ(dm.dmFormName[31], u'\0');
  EXPECT_EQ(TextIn(&dm, 19), name31);

  ASSERT_EQ(SetTextIn(&dm, 19, "A4"), S_OK);
  EXPECT_EQ(std::u16string(dm.dmFormName, 3), std::u16string(u"A4\0", 3));
  // The rest of the field is zeroed too, so nothing of the earlier 31-character name remains.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(dm.dmFormName[i], u'\0') << i;

  // 32 characters leave no room: refused, field unchanged.
  EXPECT_EQ(SetTextIn(&dm, 19, std::string(32, 'G')), E_FAIL);
  EXPECT_EQ(TextIn(&dm, 19), "A4");
  std::u16string wide(32, u'H');
  // Calling the adapter directly shows that it refuses 32 characters itself, without relying on a
  // check in the manager.
  EXPECT_EQ(manager.GetItemDispatcher().FindAdapter(19)->SetWString(&dm, 0, 19, wide), E_FAIL);
  // A field filled to the end without a terminator reads as 32 characters.
  std::fill(std::begin(dm.dmFormName), std::end(dm.dmFormName), u'Z');
  PCWSTR text = nullptr;
  ASSERT_EQ(manager.GetItemTextPointer(&dm, 0, 19, &text), S_OK);
  // Building the string needs a terminator that the field lacks, so the returned pointer must lead
  // to terminated text.
  EXPECT_EQ(std::u16string(text), std::u16string(32, u'Z'));

  // Eleven units are the ten characters and the terminator.
  std::copy_n(u"QV Printer", 11, dm.dmDeviceName);
  EXPECT_EQ(TextIn(&dm, 1), "QV Printer");
  EXPECT_EQ(SetTextIn(&dm, 1, "Other"), S_OK);
  EXPECT_EQ(TextIn(&dm, 1), "QV Printer");
}

TEST_F(IdentityTest, VersionItemsShowThePackedDriverVersion) {
  Load(Description());
  for (WORD id : {258, 257, 8204, 1793}) {
    // 24835 is 0x6103, that is 6 << 12 | 4 << 6 | 3.
    EXPECT_EQ(ReadIn(nullptr, id), 24835) << id;
    EXPECT_EQ(SetIn(nullptr, id, 1), S_OK) << id;
    EXPECT_EQ(ReadIn(nullptr, id), 0x6103) << id;
  }
  const struct {
    const char* text;
    WORD packed;
  } cases[] = {{"6.4.3.1", 0x6103}, {"17.65.66", 0x1042}, {"2", 0x2000}, {"", 0}, {"1.2", 0x1080}};
  for (const auto& c : cases) EXPECT_EQ(PackDriverVersion(c.text), c.packed) << c.text;
}

TEST_F(IdentityTest, ModelIdFromTheDescription) {
  Load(Description());
  EXPECT_EQ(ReadIn(nullptr, 5137), kFailed);
  // The entry is accepted in hexadecimal with a 0x prefix as well as in decimal; without an entry
  // the read fails.
  model["*ModelID:"] = "0x7B5";
  EXPECT_EQ(ReadIn(nullptr, 5137), 0x7B5);
  model["*ModelID:"] = "2048";
  EXPECT_EQ(ReadIn(nullptr, 5137), 2048);
  EXPECT_EQ(SetIn(nullptr, 5137, 1), S_OK);
  EXPECT_EQ(ReadIn(nullptr, 5137), 2048);
}

TEST_F(IdentityTest, StampItemsAreAliases) {
  Load(Description());
  EXPECT_EQ(TextIn(nullptr, 298), "Draft");
  EXPECT_EQ(SetTextIn(nullptr, 298, "Copy"), S_OK);
  EXPECT_EQ(Option("StampName"), "Copy");
  EXPECT_EQ(TextIn(nullptr, 297), TextIn(nullptr, 298));
  EXPECT_EQ(ReadIn(nullptr, 301), 3);
  EXPECT_EQ(SetIn(nullptr, 301, 6), S_OK);
  EXPECT_EQ(Option("StampColorIndex"), "6");
  // One character more than item 297 allows: the alias passes the refusal on and the option keeps
  // "Copy".
  EXPECT_EQ(SetTextIn(nullptr, 298, std::string(33, 'x')), E_FAIL);
  EXPECT_EQ(Option("StampName"), "Copy");
}

TEST_F(IdentityTest, ModelNameIsThePrintersDriver) {
  Load(Description());
  EXPECT_EQ(TextIn(nullptr, 259), "<failed>");
  // The longest name that reads back has 42 characters; 43 fail although the 64-byte buffer in
  // TextIn would hold them.
  const struct {
    const char* driver;
    const char* text;
  } cases[] = {{"QV Model Driver", "QV Model Driver"},
               {"QV Driver Name Of Exactly Forty-Two Chars.", "QV Driver Name Of Exactly Forty-Two Chars."},
               {"QV Driver Name Of Forty-Three Characters...", "<failed>"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string src = Machine() + "/drv" + std::to_string(n);
    Stand::WriteFile(src + "/driver.ini",
                     std::string("[Driver]\nName=") + c.driver + "\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    // The counter gives each case its own folder and printer name; it advances here, after the
    // folder name was built from it. A single digit is enough for up to ten cases.
    p.name = u"QV Item Printer " + std::u16string(1, char16_t(u'0' + n++));
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), DWORD(ERROR_SUCCESS));
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(p.name.data(), &printer, nullptr));
    ON_CALL(manager, GetPrinter()).WillByDefault(Return(printer));
    EXPECT_EQ(TextIn(nullptr, 259), c.text) << c.driver;
    EXPECT_EQ(SetTextIn(nullptr, 259, "x"), S_OK);
    // Take the handle back from the mock before closing it, so that no later call receives a
    // closed printer.
    ON_CALL(manager, GetPrinter()).WillByDefault(Return(nullptr));
    ClosePrinter(printer);
  }
}

}  // namespace

}  // namespace DdmAdpt_Identity_test
}  // namespace Qvpf::DdmTest
