// The header and footer record and its page texts: the positional
// formatter, the date of the locale's order, the user names, the texts
// joined by position, the font and colour, and the bracket a page without
// items still closes.
#include "HeaderFooter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DocEvent.h"
#include "WatermarkTestSupport.h"
#include "stand/gdi.h"
#include "util/ResourceHandler.h"
#include "stand/kernel.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Watermarks::Testing::FakeManager;
using Watermarks::Testing::Model;

// Checks the header and footer functions by giving them settings, user names, locale values and
// fonts of a simulated machine and comparing what they write. One fixture ties a fake settings
// model, an output record and a 600 dpi DEVMODEW into a context; a test changes the model or the
// machine, calls a function and reads the record or the returned text. Device escapes go to a
// recorder that logs them in one global list and answers from one global record, so both are reset
// before a test and the hook is taken off after it. Several tests fill the output with a marker
// first, so that a field left unwritten shows.
struct HfSent {
  int code;
  std::vector<BYTE> in;
};
std::vector<HfSent> g_hfSent;
HeaderFooterRecord g_hfAnswer{};

// Replaces the escape call for the fixture. The input bytes are copied because the caller's buffer
// may be gone when the test looks at them; a null input logs as an empty vector. The answer record
// is handed out for 0x5006 alone, and only when the caller's size is exactly that of the record,
// so a wrong size leaves the output untouched. It reports success for any code.
int HfRecord(HDC, int code, int inSize, const void* in, int outSize, void* out) {
  const BYTE* p = static_cast<const BYTE*>(in);
  g_hfSent.push_back({code, std::vector<BYTE>(p, p + (in ? inSize : 0))});
  if (code == 0x5006 && out && outSize == int(sizeof g_hfAnswer)) std::memcpy(out, &g_hfAnswer, sizeof g_hfAnswer);
  return 1;
}

std::u16string Field(const WCHAR* f) { return std::u16string(f); }

class HeaderFooterTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The base sets the machine up before anything here uses it, and TearDown runs in the reverse
    // order, removing the hook while the machine still stands.
    Stand::MachineTest::SetUp();
    g_hfSent.clear();
    g_hfAnswer = HeaderFooterRecord{};
    SetDocEventEscape(&HfRecord);
    c_.manager = &manager_;
    c_.record = &record_;
    dm_.dmSize = sizeof dm_;
    // The resolution the font heights are worked out from; the expected -83 in the font tests
    // depends on it.
    dm_.dmPrintQuality = 600;
    c_.devmode = &dm_;
  }
  void TearDown() override {
    SetDocEventEscape(nullptr);
    Stand::MachineTest::TearDown();
  }
  Model model_;
  // Holds on to model_, so it must stay declared after it: members are built in the order of
  // declaration.
  FakeManager manager_{model_};
  HeaderFooterRecord record_{};
  DEVMODEW dm_{};
  HeaderFooterContext c_;
};

// Year, month and day as arguments 1, 2 and 3. The year is an integer and the other two are texts,
// because their leading zero would be lost in a plain %d; a placeholder of the wrong kind, such as
// %1D%2s in the cases, thus shows whether an argument is skipped correctly.
std::vector<PositionalArg> DateArgs() {
  std::vector<PositionalArg> a(3);
  a[0].number = 2024;
  a[1].isText = true, a[1].text = u"03";
  a[2].isText = true, a[2].text = u"05";
  return a;
}

TEST_F(HeaderFooterTest, ThePositionalFormatterTakesArgumentsByNumberAndLeavesOutWhatDoesNotFit) {
  struct Case {
    const char16_t* format;
    size_t size;
    const char16_t* expected;
  } cases[] = {
      {u"%2s/%3s/%1d", 32, u"03/05/2024"},
      {u"%2s/%3s/%1d", 8, u"03/05/"},       // the year would reach the end
      {u"%1d/%2s/%3s", 32, u"2024/03/05"},
      {u"100%% %1d", 32, u"100% 2024"},
      {u"%d-%s", 32, u"2024-03"},           // numbered in order of appearance
      {u"%4d|%x|%", 32, u"%4d|%x|%"},       // beyond the arguments, or no placeholder: as written
      {u"%1D%2s", 32, u"03"},               // taken, not printed
  };
  for (const Case& k : cases) {
    WCHAR out[64];
    // The size counts the terminator. With 8 units, "03/05/" takes 6 and the four digits of the
    // year would need 10 more than the buffer's start, so the whole year is dropped instead of
    // being cut to one digit.
    const size_t n = FormatPositionalW(out, k.size, k.format, DateArgs());
    EXPECT_EQ(Field(out), k.expected) << std::string(k.format, k.format + std::char_traits<char16_t>::length(k.format));
    // The result is the number of units written without the terminator, 6 for the shortened date.
    EXPECT_EQ(n, std::char_traits<char16_t>::length(k.expected));
  }
}

TEST_F(HeaderFooterTest, TheDateFollowsTheLocalesOrder) {
  SYSTEMTIME t{};
  t.wYear = 2024, t.wMonth = 3, t.wDay = 5;
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"0", u"03/05/2024"}, {u"1", u"05/03/2024"}, {u"2", u"2024/03/05"}, {u"7", u"2024/03/05"}};
  for (const auto& [order, expected] : cases) {
    // The order is a text of the locale: 0 puts the month first, 1 the day, and 2 the year. The
    // value 7 shows that anything else falls to the year-first form.
    Stand::SetLocaleValue(LOCALE_IDATE, order);
    // Ten characters of a full date and the terminator, the same size as the record's date field.
    WCHAR field[11];
    FormatHeaderFooterDate(t, field, 11);
    EXPECT_EQ(Field(field), expected);
  }
}

TEST_F(HeaderFooterTest, TheSystemAccountTakesTheWinlogonNameAndBlanksAreAnUnknownUser) {
  Stand::SetMachineUserName(u"SYSTEM");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Blanks rather than an empty value: the name is found in the registry but has nothing to print,
  // and the call still succeeds with the replacement name.
  const std::u16string blanks = u"  ";
  ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(blanks.c_str()),
                           DWORD((blanks.size() + 1) * 2)),
            ERROR_SUCCESS);
  std::u16string name;
  EXPECT_TRUE(GetLoginUserName(name));
  EXPECT_EQ(name, u"UnknownUser");
  const std::u16string admin = u"admin";
  ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(admin.c_str()),
                           DWORD((admin.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The same call now sees the new value, so the name is read from the registry on each call and
  // not kept from the first one.
  EXPECT_TRUE(GetLoginUserName(name));
  EXPECT_EQ(name, u"admin");
}

TEST_F(HeaderFooterTest, TheJobsRecordCarriesTheUserTheMachineAndTheDocument) {
  Stand::SetMachineUserName(u"user1");
  Stand::SetMachineComputerName(u"PC01");
  model_.narrow = {{"HFUserNameToPrint", "On"}, {"HFUserIDToPrint", "On"}, {"HFDocNameToPrint", "On"}};
  // Longer than the field of 261 units, so 260 characters and the terminator must remain. Unlike
  // the user name, which arrives empty when too long, the document name is cut.
  c_.documentName = std::u16string(300, u'd');
  EXPECT_EQ(BuildHeaderFooterForJob(c_), 1);
  EXPECT_EQ(record_.enabled, 1);
  EXPECT_EQ(Field(record_.userName), u"user1");
  EXPECT_EQ(Field(record_.userId), u"user1\\PC01");
  EXPECT_EQ(Field(record_.documentName), std::u16string(260, u'd'));
  // The date was not switched on in the settings, so its field stays empty although the record is
  // enabled.
  EXPECT_EQ(Field(record_.date), u"");

  // The user name has room for 63 ANSI bytes and its terminator: one more
  // and it arrives empty, as any longer one.
  for (auto [length, arrives] : {std::pair{62, true}, {63, true}, {64, false}, {65, false}}) {
    SCOPED_TRACE(length);
    Stand::SetMachineUserName(std::u16string(size_t(length), u'n'));
    model_.narrow = {{"HFUserNameToPrint", "On"}};
    // A marker in every unit, so that an empty name proves the function wrote a terminator and did
    // not just leave the field alone.
    std::fill(std::begin(record_.userName), std::end(record_.userName), WCHAR(0x2A2A));
    EXPECT_EQ(BuildHeaderFooterForJob(c_), 1);
    EXPECT_EQ(Field(record_.userName), arrives ? std::u16string(size_t(length), u'n') : u"");
  }

  // A name of more than 64 ANSI bytes arrives empty; items off are emptied.
  Stand::SetMachineUserName(std::u16string(70, u'a'));
  model_.narrow = {{"HFUserNameToPrint", "On"}};
  EXPECT_EQ(BuildHeaderFooterForJob(c_), 1);
  EXPECT_EQ(Field(record_.userName), u"");
  EXPECT_EQ(Field(record_.userId), u"");
  EXPECT_EQ(Field(record_.documentName), u"");
  // Enabled follows the settings and not the texts: the one item switched on came out empty, yet
  // the record still counts as enabled.
  EXPECT_EQ(record_.enabled, 1);
  model_.narrow.clear();
  BuildHeaderFooterForJob(c_);
  EXPECT_EQ(record_.enabled, 0);
}

TEST_F(HeaderFooterTest, ItemsAtOnePositionMakeOneText) {
  HeaderFooterRecord r{};
  // Zero is not the mark for an item that is off, so a zeroed record would have all six items
  // placed; -1 takes them out.
  for (int16_t& p : r.positions) p = -1;
  // Sizes are in bytes and include the terminator: three units make 6 here, eleven make 22 for the
  // date.
  std::memcpy(r.userName, u"qv", 6);
  std::memcpy(r.date, u"05/03/2024", 22);
  r.positions[0] = 0x0101, r.positions[4] = 0x0101;
  r.positions[1] = 0x0101;  // an empty user identifier adds nothing
  r.positions[3] = 0x0203, r.pageNumber = 1;
  const auto texts = ComposeHeaderFooter(c_, r);
  // Three items share 0x0101 and one has 0x0203, which gives two texts. The name and the date are
  // joined in item order, and the empty identifier between them leaves no extra separator.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].first, 0x0101);
  EXPECT_EQ(texts[0].second, u"qv : 05/03/2024");
  EXPECT_EQ(texts[1].first, 0x0203);
  EXPECT_EQ(texts[1].second, u"Page 1") << "no driver string";
}

// A driver string is accepted with exactly one %d; an escaped percent sign does not count against
// it, so "%d%%" gives "7%". A text placeholder, a second integer or none at all falls back to the
// built-in English text.
TEST_F(HeaderFooterTest, TheDriversPageTextIsUsedOnlyAsAFormatOfOneInteger) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"Seite %d", u"Seite 7"}, {u"%d%%", u"7%"},     {u"", u"Page 7"},
      {u"%s %d", u"Page 7"},     {u"%d/%d", u"Page 7"}, {u"Page without", u"Page 7"}};
  for (const auto& [format, expected] : cases) EXPECT_EQ(FillPageNumber(format, 7), expected);
}

TEST_F(HeaderFooterTest, FontAndColourFollowTheSettings) {
  model_.narrow = {{"HFFontColor", "Purple"}, {"HFFontBold", "On"}};
  model_.wide = {{"HFFont", u"No Such Face"}, {"HFFontSize", u"10"}};
  // No colour of the table has the value 1, so a match below can only come from the call.
  COLORREF colour = 1;
  ASSERT_TRUE(GetHeaderFooterColour(c_, "HFFontColor", &colour));
  EXPECT_EQ(colour, RGB(141, 81, 147));
  const std::pair<const char*, COLORREF> colours[] = {
      {"Black", RGB(0, 0, 0)},          {"Red", RGB(255, 51, 0)},   {"Orange", RGB(255, 153, 51)},
      {"Yellow", RGB(255, 204, 0)},     {"Green", RGB(99, 137, 101)}, {"Blue", RGB(51, 102, 204)},
      {"Purple", RGB(141, 81, 147)}};
  for (const auto& [name, rgb] : colours) {
    model_.narrow["HFFontColor"] = name;
    colour = 1;
    EXPECT_TRUE(GetHeaderFooterColour(c_, "HFFontColor", &colour)) << name;
    EXPECT_EQ(colour, rgb) << name;
  }
  // Another name, or one in another case, is no colour and leaves the
  // caller's as it was.
  for (const char* other : {"Magenta", "purple", ""}) {
    model_.narrow["HFFontColor"] = other;
    EXPECT_FALSE(GetHeaderFooterColour(c_, "HFFontColor", &colour)) << other;
    // Purple was the last colour of the loop above, so its value is what must survive a refused
    // name.
    EXPECT_EQ(colour, RGB(141, 81, 147)) << other;
  }
  model_.narrow["HFFontColor"] = "Purple";
  LOGFONTW font;
  ASSERT_TRUE(GetHeaderFooterFont(c_, &font));
  // Ten points at 600 dpi: 10 * 600 / 72 is 83.3, cut to 83. The minus sign asks GDI for the
  // character height without the internal leading.
  EXPECT_EQ(font.lfHeight, -83);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"No Such Face");
  EXPECT_EQ(font.lfQuality, 2);
}

// The driver's resource libraries as a table of strings.
class DriverStrings : public IResourceHandler {
 public:
  std::map<UINT, std::u16string> strings;
  HMODULE GetModule(std::u16string_view, WORD, LPCWSTR, LONG_PTR) override { return nullptr; }
  void SetResourceFolder(std::u16string_view) override {}
  bool LoadString(const IDescriptionQuery&, UINT, std::u16string&) override { return false; }
  // Answers only for the exact library list the test put into the context, so a lookup that passed
  // another list would find nothing and fail the expectations. On a miss the caller's text is not
  // touched.
  bool LoadStringFromDlls(std::u16string_view libraries, UINT number, std::u16string& out) override {
    const auto it = strings.find(number);
    if (libraries != u"QVSRES.DLL" || it == strings.end()) return false;
    out = it->second;
    return true;
  }
};

// A face the system has is taken as it enumerates; one it lacks keeps its
// name and takes the character set the driver's string 21090 names.
TEST_F(HeaderFooterTest, AFaceNotInstalledKeepsItsNameAndTakesTheDriversCharacterSet) {
  Stand::Gdi::SetFontFamilies({{u"DejaVu Sans", TRUETYPE_FONTTYPE, 238, u"DejaVu Sans"}});
  DriverStrings strings;
  c_.resources = &strings;
  c_.stringLibraries = u"QVSRES.DLL";
  model_.wide["HFFontSize"] = u"10";
  // A face name field of LOGFONTW holds 32 units, so 31 of these 40 characters and the terminator
  // fit.
  const std::u16string longFace(40, u'f');
  struct Case {
    std::u16string face;
    const char16_t* charsetString;  // null: the libraries have no string 21090
    std::u16string faceName;
    BYTE charset;
    BYTE quality;
  } cases[] = {
      {u"No Such Face", u"128", u"No Such Face", 128, 2},
      {u"No Such Face", nullptr, u"No Such Face", 0, 2},
      {u"No Such Face", u"many", u"No Such Face", 0, 2},
      {longFace, u"161", longFace.substr(0, 31), 161, 2},
      {u"DejaVu Sans", u"128", u"DejaVu Sans", 238, 0},
      {u"dejavu sans", u"128", u"dejavu sans", 128, 2},  // the name must match exactly
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.face.begin(), k.face.end()));
    model_.wide["HFFont"] = k.face;
    strings.strings.clear();
    if (k.charsetString) strings.strings[21090] = k.charsetString;
    LOGFONTW font;
    // Every byte gets a marker, so the zeros expected below must have been written by the call.
    std::memset(&font, 0x5A, sizeof font);
    ASSERT_TRUE(GetHeaderFooterFont(c_, &font));
    EXPECT_EQ(std::u16string(font.lfFaceName), k.faceName);
    EXPECT_EQ(font.lfCharSet, k.charset);
    EXPECT_EQ(font.lfQuality, k.quality);
    EXPECT_EQ(font.lfHeight, -83);
    EXPECT_EQ(font.lfWidth, 0);
    // Only a face that is not installed has the remaining fields checked for zero; an installed
    // one brings them from its enumeration. The weight is 0 here because bold is not set in this
    // test's model.
    if (k.quality == 2) {
      EXPECT_EQ(font.lfOutPrecision, 0);
      EXPECT_EQ(font.lfClipPrecision, 0);
      EXPECT_EQ(font.lfPitchAndFamily, 0);
      EXPECT_EQ(font.lfWeight, 0);
      EXPECT_EQ(font.lfItalic, 0);
    }
  }
  // The page-number text of the same libraries.
  strings.strings[26101] = u"Seite %d";
  EXPECT_EQ(PageNumberText(c_, 3), u"Seite 3");
  // A text placeholder makes the driver's string unusable, and the page number falls back to the
  // built-in text.
  strings.strings[26101] = u"%s";
  EXPECT_EQ(PageNumberText(c_, 3), u"Page 3");
}

TEST_F(HeaderFooterTest, APageWithoutItemsOnlyClosesTheBracket) {
  g_hfAnswer.enabled = 0;
  BYTE page[44] = {};
  // The handle only has to be non-null, since the recorder ignores it. The result is 1 because
  // nothing to draw counts as success.
  EXPECT_EQ(DrawHeaderFooter(c_, reinterpret_cast<HDC>(1), page, 0), 1);
  ASSERT_EQ(g_hfSent.size(), 2u);
  EXPECT_EQ(g_hfSent[0].code, 0x5006);
  EXPECT_EQ(g_hfSent[1].code, 0x5008);
  // The closing escape is sent even though the record came back disabled, and it carries four zero
  // bytes.
  EXPECT_EQ(g_hfSent[1].in, (std::vector<BYTE>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace Qvpf
