/*
 * Checks the render side's readers against a fake device model and small JPEG fixtures. A test
 * fills the maps of the shared `model_` (settings, keywords, option attributes, raw data) or
 * replaces a mock call, then calls a reader and compares its answer. Header texts are compared
 * with what CPjlJobHeader builds directly from the same model, so the expected text is not spelled
 * out. The escape tests add a PropertyState that they change between questions. The JPEG tests
 * need no model: they cut or patch fixture bytes and copy them to exact-size buffers before the
 * call.
 */
#include "SettingsReaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "jobinfo/JobInfo.h"
#include "pjl/PjlJobHeader.h"
#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"
#include "storage/Scrambler.h"

namespace Rk {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::An;
using ::testing::Return;

// Google Test makes a new fixture object for each test, so entries put into `model_` do not carry
// over to the next one.
class SettingsReadersTest : public Stand::MachineTest {
 protected:
  Qvpf::PjlTest::FakeModel model_;
};

// WillOnce also fails on a second SetValue call, so the setting must be written exactly once. The
// false answer does not mean that this write failed.
TEST_F(SettingsReadersTest, MailBinOutputTurnsOffsetStackingOff) {
  model_.settings["PDLKind"] = "PCL";
  model_.settings["OutputMethod"] = "MailBin3";
  EXPECT_CALL(model_.mock, SetValue(std::string("OffsetStacking"), std::string("None"))).WillOnce(Return(S_OK));
  EXPECT_FALSE(PrepareJobSettings(model_.get(), nullptr));  // the customisation changes nothing
}

// The output method is the same as in the test before; only PDLKind differs, so the missing write
// is due to the language. An<> names the argument types and so selects the string overload of
// SetValue.
TEST_F(SettingsReadersTest, PostScriptSkipsThePreparation) {
  model_.settings["PDLKind"] = "PS";
  model_.settings["OutputMethod"] = "MailBin3";
  EXPECT_CALL(model_.mock, SetValue(An<const std::string&>(), An<const std::string&>())).Times(0);
  EXPECT_FALSE(PrepareJobSettings(model_.get(), nullptr));
}

TEST_F(SettingsReadersTest, HeaderTextIsTheJobHeadersWithTheCounters) {
  ASSERT_TRUE(Qvpf::PjlTest::StopClockAt(2026, 2, 3, 9, 5, 7));  // one time stamp for every header
  model_.settings["PDLKind"] = "PCL";
  model_.settings["OutputMethod"] = "Normal";
  model_.settings["Collate"] = "On";
  Qvpf::PjlJobCounters counters;
  counters.bookletCount = 3;
  counters.side2Start = 4;

  // No block came with the job: one is made for the printer.
  char* text = nullptr;
  // The text is taken with its returned length, not up to a terminator. The buffer belongs to the
  // caller and goes back through GlobalFree once it is copied.
  DWORD length = 0;
  ASSERT_TRUE(BuildJobHeaderText(model_.get(), nullptr, &text, &length, true, &counters));
  ASSERT_NE(text, nullptr);
  const std::string built(text, length);
  GlobalFree(text);

  // A fresh CJobInfo stands for the block BuildJobHeaderText makes when it receives null. The two
  // texts match only if both blocks lead to the same header and the counters are passed on.
  Qvpf::CJobInfo block;
  std::string expected;
  Qvpf::CPjlJobHeader header(model_.get(), block.get(), &counters);
  header.Build(expected);
  EXPECT_EQ(built, expected);
  EXPECT_EQ(Qvpf::PjlTest::CheckHeaderLines(built, "\n"), "");

  // A received block is used as it came.
  Qvpf::CJobInfo received;
  // String 3 makes this block differ from a fresh one. Both texts below are built from this same
  // block, so the received block has to reach the header builder unchanged.
  Qvpf::JobInfo_SetString(received.get(), 3, "alice");
  ASSERT_TRUE(BuildJobHeaderText(model_.get(), received.get(), &text, &length, true, &counters));
  std::string withUser(text, length);
  GlobalFree(text);
  std::string direct;
  Qvpf::CPjlJobHeader again(model_.get(), received.get(), &counters);
  again.Build(direct);
  EXPECT_EQ(withUser, direct);
}

// A job whose settings hold the special-pages record: its print-instruction
// ticket goes in front of the job header.
TEST_F(SettingsReadersTest, HeaderTextCarriesTheSpecialPagesTicket) {
  ASSERT_TRUE(Qvpf::PjlTest::StopClockAt(2026, 2, 3, 9, 5, 7));  // one time stamp for both headers
  model_.settings["PDLKind"] = "PCL";
  model_.settings["OutputMethod"] = "Normal";
  model_.settings["pfsst_ZOVA_SpecialPages"] = "ON";
  const std::map<std::string, std::vector<std::string>> lists = {
      {"CoverPrintingOptions", {"PrintOnFront"}}, {"SPPaperSize", {"A4"}}, {"SPTray8Inserter", {"Off"}}};
  // Features outside `lists` answer E_FAIL, as if the model did not know them. The map is captured
  // by reference, so this action may only run while the test body is active.
  ON_CALL(model_.mock, GetOptionList(An<const std::string&>(), An<std::vector<std::string>&>(), _))
      .WillByDefault(Invoke([&lists](const std::string& feature, std::vector<std::string>& out, DWORD) {
        auto it = lists.find(feature);
        if (it == lists.end()) return E_FAIL;
        out.insert(out.end(), it->second.begin(), it->second.end());
        return S_OK;
      }));
  // The *Value: numbers link bytes of the record to options: size 9 selects A4 and printing option
  // 1 selects PrintOnFront. The *ZOVASyntax: and *ZOVAValue: texts then supply the ticket's syntax
  // attribute and content. The pair (21000,29700) becomes x-dimension and y-dimension, in that
  // order.
  model_.optionAttributes[{"CoverPrintingOptions", "PrintOnFront", "*Value:"}] = "1";
  model_.optionAttributes[{"CoverPrintingOptions", "PrintOnFront", "*ZOVASyntax:"}] = "keyword";
  model_.optionAttributes[{"CoverPrintingOptions", "PrintOnFront", "*ZOVAValue:"}] = "print-front";
  model_.optionAttributes[{"SPPaperSize", "A4", "*Value:"}] = "9";
  model_.optionAttributes[{"SPPaperSize", "A4", "*ZOVASyntax:"}] = "integer";
  model_.optionAttributes[{"SPPaperSize", "A4", "*ZOVAValue:"}] = "(21000,29700)";
  model_.optionAttributes[{"SPTray8Inserter", "Off", "*Value:"}] = "0";
  // One front cover on A4: kind, length, cover option, size, colour, type,
  // printing option, tray-8 inserter, 0, custom length and width; the end.
  std::string record(4, '\0');
  // The length byte 0x0E is 14 and counts the whole entry, kind and length included. Size takes
  // two bytes, low byte first (09 00), as do custom length and width, which gives
  // 1+1+1+2+1+1+1+1+1+2+2 = 14. The explicit 14 for the string is needed because the text holds
  // zero bytes; without it the string would end after 09.
  record += std::string("\x01\x0E\x01\x09\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 14);
  record += std::string(21, '\0');
  model_.data["SpecialPagesSummary"] = record;

  Qvpf::PjlJobCounters counters;
  char* text = nullptr;
  DWORD length = 0;
  ASSERT_TRUE(BuildJobHeaderText(model_.get(), nullptr, &text, &length, true, &counters));
  const std::string built(text, length);
  GlobalFree(text);

  // Lines end in CR LF, but nothing follows the closing tag: the job header starts directly behind
  // it. The record's zero colour and type and the tray-8 inserter set to Off leave no element in
  // the ticket.
  const std::string ticket =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<zova version=\"1.0\" cpss-version=\"2.06\" xml:lang=\"en-US\">\r\n"
      "\t<job-template-attributes>\r\n"
      "\t\t<cover-front syntax=\"collection\">\r\n"
      "\t\t\t<cover-type syntax=\"keyword\">print-front</cover-type>\r\n"
      "\t\t\t<media-col syntax=\"collection\">\r\n"
      "\t\t\t\t<media-size syntax=\"collection\">\r\n"
      "\t\t\t\t\t<x-dimension syntax=\"integer\">21000</x-dimension>\r\n"
      "\t\t\t\t\t<y-dimension syntax=\"integer\">29700</y-dimension>\r\n"
      "\t\t\t\t</media-size>\r\n"
      "\t\t\t</media-col>\r\n"
      "\t\t</cover-front>\r\n"
      "\t</job-template-attributes>\r\n"
      "</zova>";
  Qvpf::CJobInfo block;
  std::string header;
  Qvpf::CPjlJobHeader pjl(model_.get(), block.get(), &counters);
  pjl.Build(header);
  EXPECT_EQ(built, ticket + header);

  // A record the ticket cannot take leaves the header as it was.
  model_.data["SpecialPagesSummary"] = std::string(3, '\x01');
  // Three bytes are fewer than the four that come before the first entry above. The call still
  // succeeds, so a bad record costs the ticket but not the job header.
  ASSERT_TRUE(BuildJobHeaderText(model_.get(), nullptr, &text, &length, true, &counters));
  EXPECT_EQ(std::string(text, length), header);
  GlobalFree(text);
}

TEST_F(SettingsReadersTest, CapabilityFlagsNeedExactlyTrue) {
  model_.keywords["*CapSupport_JBA:"] = "True";
  model_.keywords["*CapSupport_RYOBI_FONT:"] = "true";
  model_.keywords["*CapSupport_PCL_NEWSECTION_COMMAND:"] = "True";
  // Codes are matched as whole values, not bit by bit: 0x10000 is answered true, yet 0x12345,
  // which contains that bit, is false.
  const struct {
    DWORD code;
    bool answer;
  } cases[] = {{0x2000000, true}, {0x800, false}, {0xFFFF003C, true}, {0x2000, false}, {0x10000, true},
               {0x40000, true},   {0x400, false}, {0x12345, false}};
  for (const auto& c : cases) EXPECT_EQ(QueryCapSupportFlags(model_.get(), c.code), c.answer) << std::hex << c.code;
  // This code is answered without asking the manager, so a null one does not turn it into false.
  EXPECT_TRUE(QueryCapSupportFlags(nullptr, 0x20000));
}

// Fixture for the escape questions. `device_` points at `state_`, so a test can change a field of
// the state and the next Ask sees it without a reload.
class EscapeTest : public SettingsReadersTest {
 protected:
  void SetUp() override {
    SettingsReadersTest::SetUp();
    // Items missing from `items_` fail to read. The map is looked up at each call, so tests can
    // add or erase items after SetUp.
    ON_CALL(model_.mock, GetItemInteger(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, LONG* value) {
          auto it = items_.find(item);
          if (it == items_.end()) return E_FAIL;
          *value = it->second;
          return S_OK;
        }));
    items_[1333] = 0;  // a flag id: the table alone would refuse 4354
    state_.manager = model_.get();
    state_.deviceKind = 2;
    state_.escapeVersion = 0x02010000;
    state_.extensionFlag = 1;
    LoadPropertyCache(&state_, false);
    device_ = {&state_, nullptr};
  }
  int Ask(WORD function, BYTE* description = nullptr) {
    return IsEscapeFunctionSupported(&device_, function, description);
  }
  std::map<WORD, LONG> items_;
  PropertyState state_;
  EscapeDevice device_{};
};

// Byte 8 tells which row answered: 2 under version 0x02000000 and 16 under 0x02010000. Version
// 0x02020000 refuses even 4353, which the fixture's default version supports. At the end the
// version is back at a value that accepts 4354, so the refusal comes from item 1333 alone.
TEST_F(EscapeTest, Version2Answers4354ByItsSecondRowAndRefuses4355) {
  state_.escapeVersion = 0x02000000;
  BYTE row[20] = {};
  EXPECT_EQ(Ask(4354, row), 0);
  const BYTE expected[20] = {0x02, 0x11, 0x72, 0x10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(row, expected, 20), 0);
  EXPECT_EQ(Ask(4355), -1);
  state_.escapeVersion = 0x02010000;
  EXPECT_EQ(Ask(4354, row), 0);
  EXPECT_EQ(row[8], 16);
  EXPECT_EQ(Ask(4355), 0);
  state_.escapeVersion = 0x02020000;  // beyond the versions known
  EXPECT_EQ(Ask(4353), -1);
  items_[1333] = 0x100000;
  state_.escapeVersion = 0x02010000;
  EXPECT_EQ(Ask(4354), -1);
}

// Bytes 8 and 9 form a value with the low byte first. 0x31F without 0x0C is 0x313, so bits 2 and 3
// go when the extension flag is 0 while the rest of the mask stays.
TEST_F(EscapeTest, PaperSettingLosesTwoBitsWithoutTheExtension) {
  BYTE row[20] = {};
  ASSERT_EQ(Ask(4356, row), 0);
  EXPECT_EQ(row[8] | row[9] << 8, 0x31F);
  state_.extensionFlag = 0;
  ASSERT_EQ(Ask(4356, row), 0);
  EXPECT_EQ(row[8] | row[9] << 8, 0x313);
  EXPECT_EQ(row[12], 0x8B);
}

// One condition is spoiled at a time and restored before the next, so each refusal has a single
// cause. An item 5202 that cannot be read does not refuse: 4355 is supported both before it is set
// and at the end, after it is erased.
TEST_F(EscapeTest, ColourEscapeRefusals) {
  EXPECT_EQ(Ask(4355), 0);
  state_.deviceKind = 1;
  EXPECT_EQ(Ask(4355), -1);
  state_.deviceKind = 2;
  items_[5202] = 1;
  EXPECT_EQ(Ask(4355), -1);
  items_.erase(5202);
  model_.featureAttributes[{"OutputColor", "*CustomizeFlag:"}] = "NotChange";
  EXPECT_EQ(Ask(4355), -1);
  model_.featureAttributes[{"OutputColor", "*CustomizeFlag:"}] = "Change";
  EXPECT_EQ(Ask(4355), 0);
  EXPECT_EQ(Ask(4353), 0);
  EXPECT_EQ(Ask(4361), -1);  // no row
  EXPECT_EQ(IsEscapeFunctionSupported(nullptr, 4353, nullptr), -1);
}

// Both settings are needed: the loop is refused with neither, accepted with QV and PS, and 4370 is
// refused again once only the language changes.
TEST_F(EscapeTest, PostScriptFeatureSetEscapes) {
  for (WORD f = 4368; f <= 4374; ++f) EXPECT_EQ(Ask(f), -1) << f;
  model_.settings["pfsst_FeatureSet"] = "QV";
  model_.settings["PDLKind"] = "PS";
  for (WORD f = 4368; f <= 4374; ++f) EXPECT_EQ(Ask(f), 0) << f;
  model_.settings["PDLKind"] = "PCL";
  EXPECT_EQ(Ask(4370), -1);
}

TEST_F(SettingsReadersTest, DeviceFontsAreFoundByTheirFileNameOnly) {
  ON_CALL(model_.mock, GetDeviceFontList(_)).WillByDefault(Invoke([](std::vector<std::string>& fonts) {
    fonts = {"Mincho", "Gothic"};
    return S_OK;
  }));
  ON_CALL(model_.mock, GetDeviceFontAttribute(An<const std::string&>(), An<const std::string&>(),
                                              An<std::vector<std::string>&>()))
      .WillByDefault(Invoke([](const std::string& font, const std::string& keyword, std::vector<std::string>& v) {
        // The first two keywords get names derived from the font; every other keyword gets the
        // file name, which is the one the lookup compares.
        if (keyword == "DisplayName") v.push_back(font + " Display");
        else if (keyword == "*FamilyName:") v.push_back(font + "Family");
        else v.push_back(font == "Mincho" ? "MINCHO.XFM" : "GOTHIC.XFM");
        return S_OK;
      }));
  DeviceFontName* table = nullptr;
  ASSERT_TRUE(GetDeviceFontNames(model_.get(), &table));
  // Entries keep the order of the font list, so Gothic is entry 1. With two fonts, entry 2 is the
  // empty one that ends the table.
  EXPECT_EQ(std::u16string(table[1].displayName), u"Gothic Display");
  EXPECT_EQ(table[2].xfmName[0], 0);
  // The result points into the table rather than to a copy, so it must not be used after
  // GlobalFree. The comparison is exact, including case.
  const DeviceFontName* found = FindDeviceFontByName(table, "GOTHIC.XFM");
  EXPECT_EQ(found, &table[1]);
  EXPECT_EQ(FindDeviceFontByName(table, "Gothic Display"), nullptr);
  EXPECT_EQ(FindDeviceFontByName(table, "gothic.xfm"), nullptr);
  GlobalFree(table);
}

TEST_F(SettingsReadersTest, ReadersCutNothingAndFailSoftly) {
  model_.settings["Staple"] = "TopLeft";
  // "TopLeft" needs 8 bytes with its terminator. With 4 the buffer is emptied rather than left
  // holding "Top", which a caller could take for a real value.
  char small[4];
  EXPECT_FALSE(ReadSettingString(model_.get(), "Staple", sizeof small, small));
  EXPECT_EQ(small[0], 0);
  char buffer[16];
  EXPECT_TRUE(ReadSettingString(model_.get(), "Staple", sizeof buffer, buffer));
  EXPECT_STREQ(buffer, "TopLeft");
  EXPECT_FALSE(ReadSettingString(nullptr, "Staple", sizeof buffer, buffer));
  // The limit is looked up as an attribute of the option under the PJLInfo feature. JobName has no
  // such entry, so its read answers false.
  model_.optionAttributes[{"PJLInfo", "UserName", "*MaxLength:"}] = "31";
  DWORD n = 0;
  EXPECT_TRUE(ReadPjlInfoMaxLength(model_.get(), "UserName", &n));
  EXPECT_EQ(n, 31u);
  EXPECT_FALSE(ReadPjlInfoMaxLength(model_.get(), "JobName", &n));
  model_.keywords["*RMDeviceMode:"] = "PRINTER_MN";
  EXPECT_EQ(GetDeviceModeCode(model_.get()), 3);
  EXPECT_EQ(GetDeviceModeCode(nullptr), 0);
  // 17 bytes hold the longest accepted form, 16 characters, and the terminator. The 20 characters
  // of the second password exceed that, so the buffer is emptied instead of holding a cut
  // password.
  char scrambled[17];
  ScramblePasswordToText("1234", scrambled);
  EXPECT_EQ(std::string(scrambled), Qvpf::ScramblePassword("1234"));
  ScramblePasswordToText("1234567890123", scrambled);  // 13 characters: 20 after encoding
  EXPECT_EQ(scrambled[0], 0);
}

TEST_F(SettingsReadersTest, JobInformationTexts) {
  Qvpf::CJobInfo block;
  Qvpf::JobInfo_SetString(block.get(), 17, "comment");
  Qvpf::JobInfo_SetString(block.get(), 2, "Report.doc");
  // The 19 characters come back as 15, since name6 has 16 places and the last one is for the
  // terminator.
  Qvpf::JobInfo_SetString(block.get(), 6, "0123456789abcdefXYZ");  // beyond its 16 characters
  char text[256];
  ASSERT_TRUE(CopyJobInfoText(block.get(), text));
  EXPECT_STREQ(text, "comment");
  DocumentNames names{};
  ASSERT_TRUE(CopyJobInfoNames(block.get(), &names));
  EXPECT_EQ(std::u16string(names.name2), u"Report.doc");
  EXPECT_EQ(std::u16string(names.name6).size(), 15u);
  EXPECT_EQ(std::u16string(names.name4), u"");  // not set
  EXPECT_FALSE(CopyJobInfoNames(nullptr, &names));
}

// ---- JPEG ------------------------------------------------------------------

std::string Fixture(const char* name) {
  // The directory and name are joined without a separator, so QVRK_JPEG_DIR has to end in one. An
  // EXPECT is used because Google Test's fatal ASSERT macros work only in functions returning
  // void.
  const std::string bytes = Stand::ReadFile(std::string(QVRK_JPEG_DIR) + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The bytes in a block of their exact size, so a read past them is caught.
int Scan(const std::string& bytes, DWORD* components) {
  // Empty input still gets a one-byte buffer, while the length passed on stays 0. An overrun shows
  // reliably only under a memory checker.
  std::unique_ptr<BYTE[]> exact(new BYTE[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  return ScanJpegMarkers(exact.get(), components, DWORD(bytes.size()));
}

TEST(JpegScanTest, ComponentsOfBaselineAndProgressiveFrames) {
  // The starting value 9 fits no fixture, so a count that is not written would show.
  DWORD components = 9;
  EXPECT_EQ(Scan(Fixture("grey.jpg"), &components), 0);
  EXPECT_EQ(components, 1u);
  EXPECT_EQ(Scan(Fixture("colour.jpg"), &components), 0);
  EXPECT_EQ(components, 3u);
  const std::string progressive = Fixture("progressive.jpg");
  // FF C2 starts a progressive frame. The check keeps the test meaningful if the fixture is ever
  // replaced by a baseline file.
  ASSERT_NE(progressive.find("\xFF\xC2", 0, 2), std::string::npos);
  EXPECT_EQ(Scan(progressive, &components), 0);
  EXPECT_EQ(components, 3u);
}

// The restart fixture without its frame header: the scan walks the whole
// entropy-coded data to the end of the image.
TEST(JpegScanTest, RestartMarkersAndStuffedBytesAreSkipped) {
  std::string bytes = Fixture("restart.jpg");
  const size_t sof = bytes.find("\xFF\xC0", 0, 2);
  ASSERT_NE(sof, std::string::npos);
  // A segment's length is stored high byte first and counts its own two bytes but not the marker,
  // hence the 2 added when erasing. A length of 17, for example, removes 19 bytes.
  const size_t length = size_t(BYTE(bytes[sof + 2])) << 8 | BYTE(bytes[sof + 3]);
  bytes.erase(sof, 2 + length);
  const size_t sos = bytes.find("\xFF\xDA", 0, 2);
  ASSERT_NE(sos, std::string::npos);
  const std::string data = bytes.substr(sos);
  ASSERT_NE(data.find("\xFF\xD0", 0, 2), std::string::npos) << "the fixture has restart markers";
  ASSERT_NE(data.find(std::string("\xFF\x00", 2)), std::string::npos) << "and stuffed bytes";
  DWORD components = 9;
  // With no frame header to stop at, the scan reports both image markers and sets the component
  // count to 0. Stopping early at a restart marker or a stuffed FF 00 would lose bit 2.
  EXPECT_EQ(Scan(bytes, &components), 1 | 2);
  EXPECT_EQ(components, 0u);
}

// An answer of 0 alone does not say that a frame was found; the component count tells the cases
// apart. In the second call the count must go from 3 back to 0.
TEST(JpegScanTest, StartOfImageOnlyAtTheStart) {
  const std::string colour = Fixture("colour.jpg");
  DWORD components = 0;
  EXPECT_EQ(Scan(colour.substr(2), &components), 0);  // no SOI: the frame is still found
  EXPECT_EQ(components, 3u);
  EXPECT_EQ(Scan(std::string("\x12\x34", 2) + colour, &components), 0);  // a later SOI stops
  EXPECT_EQ(components, 0u);
  EXPECT_EQ(Scan(std::string("\xFF\xD8\xFF\xD9", 4), &components), 3);
}

TEST(JpegScanTest, EveryTruncationFails) {
  const std::string colour = Fixture("colour.jpg");
  const size_t sof = colour.find("\xFF\xC0", 0, 2);
  ASSERT_NE(sof, std::string::npos);
  // The count is the tenth byte of the frame segment: marker 2, length 2, precision 1, height 2,
  // width 2, count 1. A cut at sof + 9 just misses it, and sof + 10 is enough even though the
  // component entries are gone.
  for (size_t n = 0; n <= sof + 9; ++n) {
    DWORD components = 0;
    EXPECT_EQ(Scan(colour.substr(0, n), &components), -1) << n;
  }
  DWORD components = 0;
  EXPECT_EQ(Scan(colour.substr(0, sof + 10), &components), 0);
  EXPECT_EQ(ScanJpegMarkers(nullptr, &components, 10), -1);
}

// A block as the escape hands it in: the image record at 16, the data
// header at 48, the JPEG data at 72.
struct JpegBlock {
  std::string bytes;
  BYTE header[24] = {};
  // Writes low byte first, byte by byte, so offsets need no alignment. The string must already
  // reach at + 4, because nothing is extended here.
  void Put32(std::string& s, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
  }
  void Put16(std::string& s, size_t at, WORD v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
  }
  // Builds a block that passes every check, with sizes that agree: 32 by 24 in both the image
  // record and the data header. In the record, offset 20 leads to the JPEG data and offset 24 to
  // the data header. In the escape header, offset 4 leads to the record and offset 16 holds the
  // JPEG length.
  explicit JpegBlock(const std::string& jpeg) {
    bytes.assign(72, '\0');
    bytes += jpeg;
    Put32(bytes, 16 + 12, 32);  // width
    Put32(bytes, 16 + 16, 24);  // height
    Put32(bytes, 16 + 20, 72);
    Put32(bytes, 16 + 24, 48);
    Put32(bytes, 48 + 4, 32);
    Put32(bytes, 48 + 8, 24);
    Put32(bytes, 48 + 16, 4);
    std::string h(24, '\0');
    Put32(h, 4, 16);
    Put32(h, 16, DWORD(jpeg.size()));
    std::memcpy(header, h.data(), 24);
  }
  // The stated size is separate from the real one, so a test can claim a smaller block than the
  // buffer holds.
  int Drawable(DWORD size) {
    std::unique_ptr<BYTE[]> exact(new BYTE[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    return IsDrawableJpegBlock(exact.get(), header, size);
  }
  int Drawable() { return Drawable(DWORD(bytes.size())); }
};

TEST(JpegBlockTest, DrawableOnlyWhenEveryConditionHolds) {
  const std::string colour = Fixture("colour.jpg");
  EXPECT_EQ(JpegBlock(colour).Drawable(), 1);
  EXPECT_EQ(JpegBlock(Fixture("grey.jpg")).Drawable(), 0);
  EXPECT_EQ(JpegBlock(Fixture("progressive.jpg")).Drawable(), 1);

  struct Case {
    const char* what;
    void (*change)(JpegBlock&);
  };
  // Each entry breaks one thing in a block that is otherwise drawable. "data header beyond" leaves
  // only 8 bytes for the header, although its compression field starts at 16. "JPEG length wraps"
  // is for 32-bit sums: 72 + 0xFFFFFFFF becomes 71, which a plain comparison with the block size
  // would let through.
  const Case cases[] = {
      {"crop", [](JpegBlock& b) { b.Put16(b.bytes, 16 + 8, 1); }},
      {"second crop", [](JpegBlock& b) { b.Put16(b.bytes, 16 + 10, 1); }},
      {"width", [](JpegBlock& b) { b.Put32(b.bytes, 48 + 4, 33); }},
      {"height", [](JpegBlock& b) { b.Put32(b.bytes, 16 + 16, 25); }},
      {"compression", [](JpegBlock& b) { b.Put32(b.bytes, 48 + 16, 3); }},
      {"flag", [](JpegBlock& b) { b.header[12] = 1; }},
      {"rotation", [](JpegBlock& b) { b.header[22] = 45; }},
      {"record offset 0", [](JpegBlock& b) { std::memset(b.header + 4, 0, 4); }},
      {"record beyond", [](JpegBlock& b) { b.header[5] = 0x7F; }},
      {"data header beyond", [](JpegBlock& b) { b.Put32(b.bytes, 16 + 24, DWORD(b.bytes.size()) - 8); }},
      {"JPEG offset 0", [](JpegBlock& b) { b.Put32(b.bytes, 16 + 20, 0); }},
      {"JPEG length beyond", [](JpegBlock& b) { b.header[16] = BYTE(b.header[16] + 1); }},
      {"JPEG length wraps", [](JpegBlock& b) { std::memset(b.header + 16, 0xFF, 4); }},
  };
  for (const Case& c : cases) {
    // A fresh block for each case keeps the changes from adding up.
    JpegBlock b(colour);
    c.change(b);
    EXPECT_EQ(b.Drawable(), 0) << c.what;
  }
  for (WORD rotation : {90, 180, 270}) {
    JpegBlock b(colour);
    // 270 is 0x010E and needs both bytes, 0E and then 01; 90 and 180 fit in the first.
    b.header[22] = BYTE(rotation);
    b.header[23] = BYTE(rotation >> 8);
    EXPECT_EQ(b.Drawable(), 1) << rotation;
  }
  JpegBlock b(colour);
  EXPECT_EQ(b.Drawable(0), 0);  // a block of size 0
  // The JPEG data ends exactly at the end of the block, so a stated size one byte smaller already
  // puts it outside.
  EXPECT_EQ(b.Drawable(DWORD(b.bytes.size()) - 1), 0);
}

}  // namespace
}  // namespace Rk
