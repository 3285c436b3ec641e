/*
 * Exercises the device-mode emulation queries on small .cfg files that the tests write themselves.
 * A test writes text at kCfg, opens it into the shared handle h_, and asks through Map, BinPairs
 * or Adjust, which check the result code and hand back the plain answer. Because those helpers
 * read h_, a successful open has to come first, which is why the tests assert on it. Expected
 * values come in two groups: the initial tables that hold without a DME,1 section, and what single
 * lines of the section change in them.
 */
#include "devmode/DmEmulation.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "stand/paths.h"
#include "stand/testing.h"

using namespace Qvpf;
using testing::ElementsAre;
using testing::Pair;

namespace {

constexpr const WCHAR* kCfg = u"C:\\drv\\qv.cfg";

class DmEmulationTest : public Stand::MachineTest {
 protected:
  // Closing works whether or not the test opened a file, since DmeClose accepts a handle pointer
  // that holds null.
  void TearDown() override {
    DmeClose(&h_);
    Stand::MachineTest::TearDown();
  }

  // The text goes to disk byte for byte, so a caller can also pass UTF-16 content. ASSERT_TRUE
  // needs a function returning void, and its failure leaves only this helper, not the calling
  // test.
  static void WriteCfg(const std::string& text, const WCHAR* path = kCfg) {
    std::string host;
    DWORD err = 0;
    ASSERT_TRUE(Stand::ToHostPath(path, &host, &err));
    Stand::WriteFile(host, text);
  }

  // Opens a .cfg whose DME,1 section holds `lines`.
  DmeHandle* Open(const std::string& lines) {
    // The section sits between two others so that reading past its end shows up: bin.TRAY1=99
    // under [Other] would add the pair 1 <- 99 to the bin mappings. Each line passed in must end
    // with a line break, or [Other] would be glued to the last one.
    WriteCfg("[Log]\r\nLog=0\r\n[DME,1]\r\n" + lines + "[Other]\r\nbin.TRAY1=99\r\n");
    // Some tests open several files in a row, so the previous handle is released before h_ is
    // overwritten.
    DmeClose(&h_);
    h_ = DmeOpen(kCfg);
    return h_;
  }

  // Takes a record number such as DME_BIN, not a field identifier. The start value 0xDEAD exposes
  // a query that reports success without storing a result.
  DWORD Map(int record, DWORD windowsValue) {
    DWORD v = 0xDEAD;
    EXPECT_EQ(DmeMapToDriverValue(&h_->fields[record], windowsValue, &v), DME_OK);
    return v;
  }

  // Returns the changed bin mappings as (driver, Windows) pairs in the order the query gives them.
  // The start value 77 makes sure that the count is written even when there are no pairs; in that
  // case the pointer must be null.
  std::vector<std::pair<DWORD, DWORD>> BinPairs() {
    DWORD n = 77;
    DmeBinPair* pairs = nullptr;
    EXPECT_EQ(DmeGetBinMappings(&h_, 3, &n, &pairs), DME_OK);
    std::vector<std::pair<DWORD, DWORD>> out;
    for (DWORD i = 0; i < n; ++i) out.emplace_back(pairs[i].driverValue, pairs[i].windowsValue);
    if (n == 0) {
      EXPECT_EQ(pairs, nullptr);
    }
    // The query hands over ownership of the array; deleting null is harmless when there were no
    // pairs.
    delete[] pairs;
    return out;
  }

  // The collate argument matters where collate.merge is 2, because the mapped collate value then
  // decides bit 0x8000.
  DWORD Adjust(DWORD mask, SHORT collate = 0) {
    DWORD out = 0xDEAD;
    EXPECT_EQ(DmeAdjustFields(&h_, mask, collate, &out), DME_OK);
    return out;
  }

  DmeHandle* h_ = nullptr;
};

TEST_F(DmEmulationTest, NoFileNoHandle) {
  EXPECT_EQ(DmeOpen(nullptr), nullptr);
  EXPECT_EQ(DmeOpen(u""), nullptr);
  EXPECT_EQ(DmeOpen(u"C:\\drv\\missing.cfg"), nullptr);
  // Writing a file below the folder makes the folder exist, so the next open meets a path that is
  // present but is no file.
  WriteCfg("x", u"C:\\drv\\sub\\f.txt");
  EXPECT_EQ(DmeOpen(u"C:\\drv\\sub"), nullptr);  // a folder
}

TEST_F(DmEmulationTest, InitialStateWithoutSection) {
  // The lines under [DME,2] would switch the bin table and the collate merge if the section name
  // were matched only up to the comma.
  WriteCfg("[Log]\r\nLog=1\r\n[DME,2]\r\nbin.WindowsValue=1\r\ncollate.merge=0\r\n");
  h_ = DmeOpen(kCfg);
  ASSERT_NE(h_, nullptr);
  EXPECT_EQ(h_->sectionFound, 0u);
  EXPECT_EQ(h_->formDbMode, 0);
  EXPECT_EQ(h_->fieldCount, 6);
  // These tables are indexed by record number: fields, collate, resolution, bin, media, color. A
  // -1 marks a setting the record does not have.
  const WORD ids[] = {6, 18, 14, 13, 24, 15};
  const SHORT merge[] = {-1, 1, 1, 1, 0, -1}, def[] = {-1, 0, 0, 0, 0, -1}, mode[] = {-1, -1, 0, -1, -1, 0},
              wv[] = {-1, -1, -1, 0, 0, -1};
  const size_t count[] = {18, 2, 0, 20, 9, 0};
  for (int r = 0; r < 6; ++r) {
    const DmeField& f = h_->fields[r];
    EXPECT_EQ(f.id, ids[r]);
    EXPECT_EQ(f.changed, 0u);
    EXPECT_EQ(f.merge, merge[r]) << r;
    EXPECT_EQ(f.defaultValue, def[r]) << r;
    EXPECT_EQ(f.mode, mode[r]) << r;
    EXPECT_EQ(f.windowsValue, wv[r]) << r;
    EXPECT_EQ(f.mappings.size(), count[r]) << r;
  }
  for (const auto& m : h_->fields[DME_BIN].mappings) EXPECT_EQ(m.driverValue, m.windowsValue);
  // In the fields record the driver value is a dmFields bit, here 0x100 for copies, and the
  // Windows value is the action for that bit. Action 0 is the initial one.
  EXPECT_EQ(h_->fields[DME_FIELDS].mappings[5].driverValue, 0x100u);
  EXPECT_EQ(h_->fields[DME_FIELDS].mappings[5].windowsValue, 0u);
  EXPECT_TRUE(BinPairs().empty());
  EXPECT_EQ(Map(DME_BIN, 11), 11u);
}

TEST_F(DmEmulationTest, BinWindowsValueListsSevenChangedPairs) {
  ASSERT_NE(Open("bin.WindowsValue=1\r\n"), nullptr);
  EXPECT_EQ(h_->sectionFound, 1u);
  EXPECT_EQ(h_->fields[DME_BIN].changed, 1u);
  // The table grows from 20 to 26 entries although seven pairs are changed, so the setting does
  // not simply append all seven.
  EXPECT_EQ(h_->fields[DME_BIN].mappings.size(), 26u);
  EXPECT_THAT(BinPairs(), ElementsAre(Pair(1, 14), Pair(1, 8), Pair(1, 9), Pair(4, 5), Pair(4, 6), Pair(4, 11),
                                      Pair(4, 10)));
  EXPECT_EQ(Map(DME_BIN, 14), 1u);
  EXPECT_EQ(Map(DME_BIN, 11), 4u);  // the changed 4 <- 11 wins over 11 <- 11
  EXPECT_EQ(Map(DME_BIN, 7), 7u);
  EXPECT_EQ(Map(DME_BIN, 999), 999u);
  EXPECT_EQ(h_->fields[DME_MEDIA].changed, 0u);
}

TEST_F(DmEmulationTest, MediaWindowsValueAndDevmodeMapping) {
  ASSERT_NE(Open("media.WindowsValue=1\r\nbin.TRAY2=1\r\ncollate.COLLATE_TRUE=5\r\n"), nullptr);
  // The count stays at 9, unlike the bin table, so old entries such as 513 give way to the new
  // ones.
  EXPECT_EQ(h_->fields[DME_MEDIA].mappings.size(), 9u);
  EXPECT_EQ(Map(DME_MEDIA, 2), 515u);  // first of 515 <- 2 and 516 <- 2
  EXPECT_EQ(Map(DME_MEDIA, 17), 530u);
  EXPECT_EQ(Map(DME_MEDIA, 513), 513u);  // no longer mapped: passes through
  DEVMODEW dm{};
  dm.dmCollate = 5;
  dm.dmDefaultSource = 1;
  dm.dmMediaType = 3;
  // The structure is rewritten in place. Collate 5 becomes 1 through COLLATE_TRUE=5, source 1
  // becomes 3 through TRAY2=1, and media 3 becomes 514 through media.WindowsValue.
  ASSERT_EQ(DmeMapDevmode(&h_, &dm), DME_OK);
  EXPECT_EQ(dm.dmCollate, 1);
  EXPECT_EQ(dm.dmDefaultSource, 3);
  EXPECT_EQ(dm.dmMediaType, 514u);
  EXPECT_EQ(DmeMapDevmode(&h_, nullptr), DME_E_ARGUMENT);
  // An absent handle has two forms, a null pointer and a pointer to a null handle, and both must
  // be refused.
  DmeHandle* none = nullptr;
  EXPECT_EQ(DmeMapDevmode(&none, &dm), DME_E_ARGUMENT);
  EXPECT_EQ(DmeMapDevmode(nullptr, &dm), DME_E_ARGUMENT);
}

TEST_F(DmEmulationTest, NamedValueLines) {
  // Repeated bin lines add up: TRAY1=14 and TRAY1=15 both lead to driver value 1. Repeated collate
  // lines do not, as only the last one counts. Keys ignore case, and the values of TRAY3 and TRAY4
  // are no numbers, so those lines have no effect.
  ASSERT_NE(Open("bin.TRAY2=1\r\nbin.TRAY1=14\r\nBIN.tray1=15\r\ncollate.COLLATE_TRUE=5\r\n"
                 "collate.COLLATE_TRUE=6\r\nbin.TRAY3=\r\nbin.TRAY4=x1\r\nbin.TRAY2-1=7\r\n"),
            nullptr);
  EXPECT_EQ(Map(DME_BIN, 1), 3u);  // 1 <- 1 became 3 <- 1
  EXPECT_EQ(Map(DME_BIN, 14), 1u);
  EXPECT_EQ(Map(DME_BIN, 15), 1u);
  EXPECT_EQ(Map(DME_BIN, 7), 265u);  // "TRAY2-1" is not "TRAY2"
  EXPECT_EQ(Map(DME_BIN, 2), 2u);    // the empty line changed nothing
  // The order is not that of the lines: TRAY2-1 comes last in the file and its pair comes first
  // here.
  EXPECT_THAT(BinPairs(), ElementsAre(Pair(265, 7), Pair(3, 1), Pair(1, 14), Pair(1, 15)));
  EXPECT_EQ(Map(DME_COLLATE, 6), 1u);
  EXPECT_EQ(Map(DME_COLLATE, 5), 5u);  // only the last collate line applies
  EXPECT_EQ(Map(DME_COLLATE, 1), 1u);  // nothing maps 1 any more: it passes through
  EXPECT_EQ(h_->fields[DME_COLLATE].changed, 1u);
  EXPECT_EQ(h_->fields[DME_MEDIA].changed, 0u);
}

TEST_F(DmEmulationTest, NumbersAndDefaults) {
  // Decimal and 0x or 0X hexadecimal numbers are taken. "12a", "+1" and a bare "0x" are no numbers
  // and leave the setting at its initial value.
  ASSERT_NE(Open("media.default=0x205\r\nresolution.mode=0X1f\r\ncolor.mode=3\r\nformdb.mode=0x1FF\r\n"
                 "bin.default=12a\r\ncollate.default=+1\r\nfields.merge=1\r\nbin.merge=0x\r\n"),
            nullptr);
  EXPECT_EQ(h_->fields[DME_MEDIA].defaultValue, 517);
  // A value without a mapping yields the record's default when that is not 0, here 0x205 = 517.
  EXPECT_EQ(Map(DME_MEDIA, 4242), 517u);
  EXPECT_EQ(h_->fields[DME_RESOLUTION].mode, 31);
  EXPECT_EQ(h_->fields[DME_COLOR].mode, 3);
  EXPECT_EQ(h_->fields[DME_COLOR].changed, 1u);
  // The mode is kept in one byte, so 0x1FF is cut to 0xFF.
  EXPECT_EQ(h_->formDbMode, 0xFF);
  EXPECT_EQ(h_->fields[DME_BIN].defaultValue, 0);
  EXPECT_EQ(h_->fields[DME_BIN].merge, 1);
  // Both bin lines were rejected, so the record does not count as changed.
  EXPECT_EQ(h_->fields[DME_BIN].changed, 0u);
  EXPECT_EQ(h_->fields[DME_COLLATE].defaultValue, 0);
  EXPECT_EQ(h_->fields[DME_FIELDS].merge, -1);  // the fields record reads no settings

  // A minus sign and a number beyond 32 bits are rejected as well. The default stays 0, and an
  // unmapped value then passes through unchanged.
  ASSERT_NE(Open("media.default=-1\r\nmedia.default=99999999999\r\n"), nullptr);
  EXPECT_EQ(h_->fields[DME_MEDIA].defaultValue, 0);
  EXPECT_EQ(Map(DME_MEDIA, 4242), 4242u);
  // The last line counts even when it is no number: then nothing is stored.
  ASSERT_NE(Open("media.default=7\r\nmedia.default=-1\r\n"), nullptr);
  EXPECT_EQ(h_->fields[DME_MEDIA].defaultValue, 0);
}

TEST_F(DmEmulationTest, AdjustFieldBits) {
  // A named field line holds an action for its bit: 1 clears it, 2 sets it, 3 leaves it as it
  // came. From 0x2000110, copies (0x100) goes, duplex (0x1000) is added and scale (0x10) stays.
  ASSERT_NE(Open("fields.COPIES=1\r\nfields.DUPLEX=2\r\nfields.SCALE=3\r\n"), nullptr);
  // Initial merges: collate 1 sets 0x8000, resolution and bin set theirs, media clears.
  EXPECT_EQ(Adjust(0x2000110), DWORD(0x10 | 0x1000 | 0x8000 | 0x2400 | 0x200));
  EXPECT_EQ(Adjust(0), DWORD(0x1000 | 0x8000 | 0x2400 | 0x200));
  ASSERT_NE(Open("fields.COPIES=2\r\nresolution.merge=0\r\nbin.merge=2\r\nmedia.merge=1\r\ncollate.merge=0\r\n"),
            nullptr);
  // The opposite settings: merge 0 for resolution and collate and merge 2 for bin clear their
  // bits, while media merge 1 and COPIES=2 set theirs.
  EXPECT_EQ(Adjust(0x8000 | 0x2400 | 0x200), DWORD(0x100 | 0x2000000));
  // A collate merge of 9 leaves the bit as the caller passed it, set or clear.
  ASSERT_NE(Open("collate.merge=9\r\n"), nullptr);
  EXPECT_EQ(Adjust(0x8000) & 0x8000, 0x8000u);
  EXPECT_EQ(Adjust(0) & 0x8000, 0u);
  DWORD out = 0;
  EXPECT_EQ(DmeAdjustFields(&h_, 0, 0, nullptr), DME_E_ARGUMENT);
  DmeHandle* none = nullptr;
  EXPECT_EQ(DmeAdjustFields(&none, 0, 0, &out), DME_E_ARGUMENT);
}

TEST_F(DmEmulationTest, CollateMergeTwoFollowsTheMappedValue) {
  ASSERT_NE(Open("collate.merge=2\r\ncollate.COLLATE_FALSE=7\r\n"), nullptr);
  EXPECT_EQ(Adjust(0, 7) & 0x8000, 0x8000u);       // 7 maps to 0: set
  EXPECT_EQ(Adjust(0x8000, 1) & 0x8000, 0u);       // 1 maps to 1: cleared
  EXPECT_EQ(Adjust(0, 0) & 0x8000, 0x8000u);       // 0 is unmapped now and passes through as 0
}

TEST_F(DmEmulationTest, GetMerge) {
  ASSERT_NE(Open("bin.merge=0\r\nmedia.merge=0x2\r\n"), nullptr);
  SHORT m = 99;
  // Indexed by record number, so entry 0 only fills the place of the fields record, which the loop
  // skips.
  const SHORT want[] = {0, 1, 1, 0, 2};
  for (int r = 1; r <= 4; ++r) {
    ASSERT_EQ(DmeGetMerge(h_, r, &m), DME_OK);
    EXPECT_EQ(m, want[r]) << r;
  }
  m = 99;
  EXPECT_EQ(DmeGetMerge(h_, 5, &m), DME_E_UNKNOWN_FIELD);
  EXPECT_EQ(DmeGetMerge(h_, 0, &m), DME_E_UNKNOWN_FIELD);
  EXPECT_EQ(DmeGetMerge(h_, -1, &m), DME_E_UNKNOWN_FIELD);
  // The refused queries must leave the output untouched.
  EXPECT_EQ(m, 99);
  EXPECT_EQ(DmeGetMerge(nullptr, 1, &m), DME_E_ARGUMENT);
}

TEST_F(DmEmulationTest, SectionNameAndFileEncodings) {
  WriteCfg("[dme,1]\r\nBIN.windowsvalue=1\r\nFormDB.Mode=4\r\n");
  h_ = DmeOpen(kCfg);
  ASSERT_NE(h_, nullptr);
  EXPECT_EQ(h_->sectionFound, 1u);
  EXPECT_EQ(h_->formDbMode, 4);
  EXPECT_EQ(Map(DME_BIN, 11), 4u);
  // Closing also clears the caller's pointer, which makes a second close harmless; a null argument
  // is accepted too.
  DmeClose(&h_);
  EXPECT_EQ(h_, nullptr);
  DmeClose(&h_);
  DmeClose(nullptr);

  // UTF-16 with BOM; a section of one short line in a short file.
  std::u16string text = u"[DME,1]\r\nbin.TRAY1=9";
  // FF FE is the little-endian byte order mark, so the loop below writes the low byte of each unit
  // first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
  WriteCfg(bytes);
  h_ = DmeOpen(kCfg);
  ASSERT_NE(h_, nullptr);
  EXPECT_EQ(Map(DME_BIN, 9), 1u);
  // The smallest file with the section still reads its one line whole.
  WriteCfg("[DME,1]\nbin.AUTO=1");
  DmeClose(&h_);
  h_ = DmeOpen(kCfg);
  ASSERT_NE(h_, nullptr);
  EXPECT_EQ(Map(DME_BIN, 1), 7u);
}

TEST_F(DmEmulationTest, BinMappingsArguments) {
  ASSERT_NE(Open(""), nullptr);
  DWORD n = 0;
  DmeBinPair* p = nullptr;
  EXPECT_EQ(DmeGetBinMappings(nullptr, 3, &n, &p), DME_E_ARGUMENT);
  EXPECT_EQ(DmeGetBinMappings(&h_, 3, nullptr, &p), DME_E_ARGUMENT);
  EXPECT_EQ(DmeGetBinMappings(&h_, 3, &n, nullptr), DME_E_ARGUMENT);
  DmeField empty;
  DWORD v = 0;
  // The resolution record has no mappings. Such a record is refused as an argument error instead
  // of passing the value through.
  EXPECT_EQ(DmeMapToDriverValue(&h_->fields[DME_RESOLUTION], 1, &v), DME_E_ARGUMENT);
  EXPECT_EQ(DmeMapToDriverValue(&empty, 1, &v), DME_E_ARGUMENT);
  EXPECT_EQ(DmeMapToDriverValue(nullptr, 1, &v), DME_E_ARGUMENT);
}

TEST_F(DmEmulationTest, FieldNames) {
  EXPECT_EQ(std::u16string(DmeGetFieldName(DME_ID_FIELDS)), u"fields");
  EXPECT_EQ(std::u16string(DmeGetFieldName(DME_ID_COLLATE)), u"collate");
  EXPECT_EQ(std::u16string(DmeGetFieldName(DME_ID_RESOLUTION)), u"resolution");
  EXPECT_EQ(std::u16string(DmeGetFieldName(DME_ID_BIN)), u"bin");
  EXPECT_EQ(std::u16string(DmeGetFieldName(DME_ID_MEDIA)), u"media");
  EXPECT_EQ(std::u16string(DmeGetFieldName(DME_ID_COLOR)), u"color");
  // The lookup goes by field identifier, not by record number; 7 is neither.
  EXPECT_EQ(DmeGetFieldName(7), nullptr);
}

}  // namespace
