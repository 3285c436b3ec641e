/*
 * Checks the job information block against literal bytes: the field table and data area inside its
 * buffer, the typed setters and getters, and the serialised form. Most tests construct a CJobInfo,
 * change fields through the JobInfo_ functions and then read them back or compare raw bytes. The
 * user and host names come from the simulated machine and are picked up when a block is
 * constructed, so a test that needs other names sets them first. Layout numbers are written out by
 * hand, so a change to the field table must be repeated here.
 */
#include "jobinfo/JobInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stand/kernel.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

// Reads little-endian, so the bytes 04 01 00 00 give 0x0104. Each byte is widened to DWORD before
// its shift; as a promoted int, a top byte of 0x80 or more would be shifted into the sign bit.
DWORD U32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

void PutU32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}

// Asks for the size first and then fills a buffer of exactly that size; the writer must report the
// same count. The check is EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<BYTE> Serialized(const JobInfoBlock* block) {
  std::vector<BYTE> out(JobInfo_SerializedSize(block));
  EXPECT_EQ(JobInfo_Serialize(block, out.data(), DWORD(out.size())), out.size());
  return out;
}

class JobInfoTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Both names must be in place before a test constructs its CJobInfo, since a fresh block
    // already holds them as fields 3 and 5.
    Stand::SetMachineUserName(u"alice");
    Stand::SetMachineComputerName(u"PC01");
  }
};

TEST_F(JobInfoTest, BufferLayoutFollowsTheFieldTable) {
  CJobInfo info;
  ASSERT_TRUE(info.valid());
  const BYTE* b = info.get()->buffer;
  EXPECT_EQ(info.get()->totalSize, 29885u);
  EXPECT_EQ(U32(b), 29885u);
  // Field numbers start at 1, yet the table keeps a slot for 0, which stays blank so that a number
  // can index the table directly.
  for (DWORD i = 0; i < 20; ++i) EXPECT_EQ(b[4 + i], 0) << "entry 0 byte " << i;

  struct Row {
    DWORD id, type, size, offset;
  };
  // Offsets count from the start of the data area and fields follow each other without padding:
  // field 2 starts at 4 after the four bytes of field 1, and field 3 at 4 + 261 = 265.
  for (const Row& r : {Row{1, 2, 4, 0}, Row{2, 4, 261, 4}, Row{3, 4, 257, 265}, Row{16, 3, 536, 1569},
                       Row{22, 4, 25712, 2490}, Row{26, 1, 2, 28348}, Row{33, 4, 261, 28936}}) {
    // Entries are 20 bytes long and follow the total size; entry 2 therefore starts at 4 + 40 =
    // 44.
    const BYTE* e = b + 4 + 20 * r.id;
    EXPECT_EQ(U32(e), r.id);
    EXPECT_EQ(U32(e + 4), r.type) << r.id;
    EXPECT_EQ(U32(e + 8), r.size) << r.id;
    EXPECT_EQ(U32(e + 12), r.offset) << r.id;
  }
  // Field 33 ends four spare bytes before the end of the buffer.
  EXPECT_EQ(684u + 28936u + 261u + 4u, 29885u);

  // Data of field 33 sits at 684 + its data offset.
  ASSERT_TRUE(JobInfo_SetString(info.get(), 33, "Z"));
  // The data area begins after the size word and 34 entries, 0 to 33: 4 + 34 * 20 = 684.
  EXPECT_EQ(b[684 + 28936], 'Z');
  // The byte after an entry's four DWORDs turns to 1 once the field has been set.
  EXPECT_EQ(b[4 + 20 * 33 + 16], 1);
}

TEST_F(JobInfoTest, FreshBlockSerialisesUserHostAndAccountRecord) {
  CJobInfo info;
  EXPECT_STREQ(JobInfo_GetString(info.get(), 3), "alice");
  EXPECT_STREQ(JobInfo_GetString(info.get(), 5), "PC01");

  std::vector<BYTE> expected = {'I', 'J', 'v', 'Q'};
  PutU32(expected, 2);
  PutU32(expected, 3);
  // The last header word counts the records without the 16-byte header: 18 + 17 + 548 = 583. Each
  // record has a 12-byte head (number, type, length) before its data.
  PutU32(expected, (12 + 6) + (12 + 5) + (12 + 536));
  auto record = [&](DWORD id, DWORD type, const std::string& bytes) {
    PutU32(expected, id);
    PutU32(expected, type);
    PutU32(expected, DWORD(bytes.size()));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  };
  // The explicit length 6 takes in the terminating NUL, which the stored size of a string field
  // counts too.
  record(3, 4, std::string("alice", 6));
  record(5, 4, std::string("PC01", 5));
  // The account record is written although no test code set it: a fresh block holds it as 536 zero
  // bytes.
  record(16, 3, std::string(536, '\0'));
  EXPECT_EQ(JobInfo_SerializedSize(info.get()), 16u + (12 + 6) + (12 + 5) + (12 + 536));
  EXPECT_EQ(Serialized(info.get()), expected);
}

TEST_F(JobInfoTest, HostNameThatDoesNotFitIsNotStored) {
  struct Case {
    UINT codePage;
    std::u16string host;
    const char* stored;
  };
  // 16 characters: the system refuses the 16-character buffer. Under 932 a
  // 15-character name of 16 bytes passes the system but not the field.
  for (const Case& c : {Case{1252, u"ABCDEFGHIJKLMNOP", "UnknownHost"},
                        Case{932, u"ABCDEFGHIJKLMN\u3042", "UnknownHost"},
                        Case{1252, u"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"}}) {
    // The code page matters as much as the name, because the limit applies to the converted bytes.
    // Under 932 the last name has 14 single bytes and one pair, 16 bytes, and its NUL would be the
    // 17th in a 16-byte field. The 15-letter name with its NUL fills the field exactly.
    ASSERT_TRUE(Stand::SetAnsiCodePage(c.codePage));
    Stand::SetMachineComputerName(c.host);
    CJobInfo info;
    EXPECT_STREQ(JobInfo_GetString(info.get(), 5), c.stored);
  }
}

TEST_F(JobInfoTest, StringAccessorsByType) {
  CJobInfo info;
  JobInfoBlock* b = info.get();
  const BYTE four[4] = {1, 2, 3, 4};
  ASSERT_TRUE(JobInfo_SetField(b, 1, four, 4));
  EXPECT_STREQ(JobInfo_GetString(b, 1), "");  // an integer field's bytes are no text
  EXPECT_EQ(JobInfo_GetFieldSize(b, 1), 4u);
  EXPECT_EQ(JobInfo_GetFieldSize(b, 2), 0u);  // unset
  // Text setters look at the field's type as well as its number: field 1 is a 32-bit integer, so
  // even a text that would fit is refused.
  EXPECT_FALSE(JobInfo_SetString(b, 1, "x"));
  EXPECT_FALSE(JobInfo_SetStringW(b, 1, u"x"));

  // 16-bit fields read little-endian, and only when set.
  WORD count = 7;
  EXPECT_FALSE(JobInfo_GetInt16(b, 8, &count));
  // A failed read overwrites the caller's 7 with 0, so the variable does not keep its earlier
  // value.
  EXPECT_EQ(count, 0);
  const BYTE four16[2] = {0x04, 0x01};
  ASSERT_TRUE(JobInfo_SetField(b, 8, four16, 2));
  EXPECT_TRUE(JobInfo_GetInt16(b, 8, &count));
  EXPECT_EQ(count, 0x0104);
  EXPECT_FALSE(JobInfo_GetInt16(b, 1, &count));  // a 32-bit field

  // Unknown numbers are refused and read as unset.
  EXPECT_FALSE(JobInfo_SetString(b, 0, "x"));
  // 34 is one past the last field, and 0 is the blank table entry.
  EXPECT_FALSE(JobInfo_SetString(b, 34, "x"));
  EXPECT_EQ(JobInfo_GetFieldSize(b, 0), 0u);
  EXPECT_STREQ(JobInfo_GetString(b, 34), "");

  // A shorter write keeps the bytes after it; the size follows the text.
  ASSERT_TRUE(JobInfo_SetString(b, 2, "ABCDEF"));
  // Three bytes are the two letters and the NUL.
  ASSERT_TRUE(JobInfo_SetField(b, 2, "XY", 3));
  EXPECT_STREQ(JobInfo_GetString(b, 2), "XY");
  EXPECT_EQ(JobInfo_GetFieldSize(b, 2), 3u);
  // Field 2 starts at 684 + 4, and the new text covers its first three bytes, so D, E and F of the
  // old text still follow.
  EXPECT_EQ(std::memcmp(b->buffer + 684 + 4 + 3, "DEF", 3), 0);

  // Text that does not fit is not cut: the field stays as it was.
  EXPECT_FALSE(JobInfo_SetString(b, 5, "0123456789ABCDEF"));
  // 15 characters and the NUL fill the 16 bytes of field 5; one more character is refused on both
  // the narrow and the wide path.
  EXPECT_TRUE(JobInfo_SetString(b, 5, "0123456789ABCDE"));
  EXPECT_FALSE(JobInfo_SetStringW(b, 5, u"0123456789ABCDEF"));
  EXPECT_STREQ(JobInfo_GetString(b, 5), "0123456789ABCDE");
}

TEST_F(JobInfoTest, StringBytesWithoutTerminatorAreRefused) {
  CJobInfo info;
  JobInfoBlock* b = info.get();
  ASSERT_TRUE(JobInfo_SetString(b, 5, "HOST"));
  // Sixteen bytes filling the whole field with no NUL would make the text run
  // into the next field.
  EXPECT_FALSE(JobInfo_SetField(b, 5, "0123456789ABCDEF", 16));
  // Two bytes would fit easily; the missing NUL alone is the reason for the refusal.
  EXPECT_FALSE(JobInfo_SetField(b, 5, "AB", 2));
  EXPECT_STREQ(JobInfo_GetString(b, 5), "HOST");
  // Record fields take any bytes.
  const BYTE record[536] = {0xFF};
  EXPECT_TRUE(JobInfo_SetField(b, 16, record, 536));
  // The array holds only 536 bytes, so the length has to be refused before any byte past its end
  // is read.
  EXPECT_FALSE(JobInfo_SetField(b, 16, record, 537));
}

TEST_F(JobInfoTest, SetStringWConvertsThroughTheAnsiCodePage) {
  CJobInfo info;
  JobInfoBlock* b = info.get();
  ASSERT_TRUE(JobInfo_SetStringW(b, 2, u"Caf\u00e9"));
  EXPECT_STREQ(JobInfo_GetString(b, 2), "Caf\xE9");
  // Too long once converted: nothing stored, and the answer says so.
  const std::u16string long261(261, u'a');
  // 261 letters need 262 bytes with the NUL, one more than field 2 has. The earlier text must
  // survive the refusal.
  EXPECT_FALSE(JobInfo_SetStringW(b, 2, long261.c_str()));
  EXPECT_STREQ(JobInfo_GetString(b, 2), "Caf\xE9");
  EXPECT_FALSE(JobInfo_SetStringW(b, 2, nullptr));
}

TEST_F(JobInfoTest, GetStringWNeedsTwiceTheFieldSize) {
  CJobInfo info;
  JobInfoBlock* b = info.get();
  ASSERT_TRUE(JobInfo_SetString(b, 2, "Caf\xE9"));  // 4 characters, size 5
  WCHAR out[16];
  // The size is given in bytes: the stored size 5, NUL included, doubled to 10. Two bytes fewer
  // and the call fails.
  EXPECT_TRUE(JobInfo_GetStringW(b, 2, out, 2 * 4 + 2));
  EXPECT_EQ(std::u16string(out), u"Caf\u00e9");
  EXPECT_FALSE(JobInfo_GetStringW(b, 2, out, 2 * 4));
  // An unset field gives an empty text.
  out[0] = u'x';
  // An unset field counts as success, and the output is still terminated, so the caller may read
  // it.
  EXPECT_TRUE(JobInfo_GetStringW(b, 21, out, sizeof out));
  EXPECT_EQ(out[0], 0);
}

TEST_F(JobInfoTest, UserDetailPresence) {
  CJobInfo info;
  JobInfoBlock* b = info.get();
  ASSERT_TRUE(JobInfo_SetString(b, 27, "owner"));
  ASSERT_TRUE(JobInfo_SetString(b, 32, "user"));
  WCHAR out[300];
  EXPECT_FALSE(JobInfo_GetUserDetailW(b, 27, out, sizeof out));  // presence word 0

  // Bit n of the word in field 26 stands for field 27 + n: 0x21 has bits 0 and 5 set, giving 27
  // and 32. Field 28 would need bit 1, and 26 and 34 lie outside the detail fields.
  const BYTE presence[2] = {0x21, 0x00};  // fields 27 and 32
  ASSERT_TRUE(JobInfo_SetField(b, 26, presence, 2));
  EXPECT_TRUE(JobInfo_GetUserDetailW(b, 27, out, sizeof out));
  EXPECT_EQ(std::u16string(out), u"owner");
  EXPECT_FALSE(JobInfo_GetUserDetailW(b, 28, out, sizeof out));
  EXPECT_FALSE(JobInfo_GetUserDetailW(b, 26, out, sizeof out));
  EXPECT_FALSE(JobInfo_GetUserDetailW(b, 34, out, sizeof out));

  BYTE record[536] = {};
  record[3] = 0x80;  // bit 31: credentials came from the prompt
  ASSERT_TRUE(JobInfo_SetField(b, 16, record, 536));
  // With the bit set, field 27 counts as absent although its presence bit is still 1, while field
  // 32 is unaffected.
  EXPECT_FALSE(JobInfo_GetUserDetailW(b, 27, out, sizeof out));
  EXPECT_TRUE(JobInfo_GetUserDetailW(b, 32, out, sizeof out));
  EXPECT_EQ(std::u16string(out), u"user");
  // The answer is the presence, whatever the copy gave.
  EXPECT_TRUE(JobInfo_GetUserDetailW(b, 32, out, 4));
}

TEST_F(JobInfoTest, SerializeIntoAShortBufferWritesNothing) {
  CJobInfo info;
  // One byte too few, prefilled with a pattern so that even a partial write, such as the header
  // alone, would show.
  std::vector<BYTE> out(JobInfo_SerializedSize(info.get()) - 1, 0xAB);
  EXPECT_EQ(JobInfo_Serialize(info.get(), out.data(), DWORD(out.size())), 0u);
  for (BYTE byte : out) ASSERT_EQ(byte, 0xAB);
}

TEST_F(JobInfoTest, SerialisedFormReadsBackIdentically) {
  CJobInfo source;
  JobInfoBlock* s = source.get();
  const BYTE id[4] = {7, 0, 0, 0};
  const BYTE nup[2] = {4, 0};
  BYTE record[536];
  // The values wrap after 255, so index 300 holds 44; a shifted or truncated copy would not
  // compare equal.
  for (int i = 0; i < 536; ++i) record[i] = BYTE(i);
  ASSERT_TRUE(JobInfo_SetField(s, 1, id, 4));
  ASSERT_TRUE(JobInfo_SetString(s, 2, "Report"));
  ASSERT_TRUE(JobInfo_SetField(s, 8, nup, 2));
  ASSERT_TRUE(JobInfo_SetField(s, 16, record, 536));
  ASSERT_TRUE(JobInfo_SetString(s, 17, "Fax"));
  ASSERT_TRUE(JobInfo_SetString(s, 22, "@PJL SET JOBATTR=\"@FXNO=1\"\n"));
  ASSERT_TRUE(JobInfo_SetString(s, 33, "Override"));
  const std::vector<BYTE> bytes = Serialized(s);

  // The target is built under other names, so finding "alice" in it proves that the value came
  // from the bytes and not from construction.
  Stand::SetMachineUserName(u"bob");
  Stand::SetMachineComputerName(u"OTHER");
  CJobInfo target;
  ASSERT_TRUE(JobInfo_ReadSerialized(target.get(), bytes.data(), DWORD(bytes.size())));
  // Equality also needs every field a fresh target already holds (3, 5 and 16) to be present in
  // the source; a field set only in the target would add a record.
  EXPECT_EQ(Serialized(target.get()), bytes);
  EXPECT_STREQ(JobInfo_GetString(target.get(), 3), "alice");
  BYTE copy[536];
  ASSERT_TRUE(JobInfo_GetAccountRecord(target.get(), copy));
  EXPECT_EQ(std::memcmp(copy, record, 536), 0);
}

TEST_F(JobInfoTest, MalformedSerialisedFormsAreRefusedSafely) {
  CJobInfo source;
  ASSERT_TRUE(JobInfo_SetString(source.get(), 2, "Report"));
  const std::vector<BYTE> good = Serialized(source.get());

  auto fresh = [] { return std::make_unique<CJobInfo>(); };
  {  // wrong magic, wrong version, short header: nothing applied
    for (size_t at : {size_t(0), size_t(4)}) {
      std::vector<BYTE> bad = good;
      // Flipping the lowest bit changes the first magic letter, or turns version 2 into 3.
      bad[at] ^= 1;
      auto info = fresh();
      EXPECT_FALSE(JobInfo_ReadSerialized(info->get(), bad.data(), DWORD(bad.size())));
      EXPECT_STREQ(JobInfo_GetString(info->get(), 2), "");
    }
    auto info = fresh();
    // 15 bytes are one short of the 16-byte header.
    EXPECT_FALSE(JobInfo_ReadSerialized(info->get(), good.data(), 15));
  }
  {  // the last record cut short: the earlier ones stay applied
    auto info = fresh();
    // Records are applied as they are read, and the account record, field 16, comes last here. A
    // false result therefore does not mean an unchanged block.
    EXPECT_FALSE(JobInfo_ReadSerialized(info->get(), good.data(), DWORD(good.size() - 1)));
    EXPECT_STREQ(JobInfo_GetString(info->get(), 2), "Report");
  }
  {  // a record length that runs past the end is not followed
    std::vector<BYTE> bad = good;
    // Bytes 8 to 11 of the first record are its length, now 0xFFFFFFFF. Added to the data position
    // 28 in 32 bits it would wrap to 27 and seem to fit.
    bad[16 + 8] = 0xFF;
    bad[16 + 9] = 0xFF;
    bad[16 + 10] = 0xFF;
    bad[16 + 11] = 0xFF;
    auto info = fresh();
    EXPECT_FALSE(JobInfo_ReadSerialized(info->get(), bad.data(), DWORD(bad.size())));
  }
  {  // records the block refuses are skipped: an unknown id, a string without NUL
    std::vector<BYTE> forged = {'I', 'J', 'v', 'Q'};
    PutU32(forged, 2);
    PutU32(forged, 3);
    // The payload length is left at 0 although records follow, and the read is still expected to
    // succeed.
    PutU32(forged, 0);
    auto add = [&](DWORD id, const std::string& data) {
      PutU32(forged, id);
      PutU32(forged, 4);
      PutU32(forged, DWORD(data.size()));
      forged.insert(forged.end(), data.begin(), data.end());
    };
    add(99, std::string("xx", 3));
    // Sixteen bytes fit the field but carry no NUL, so the host name from construction stays. The
    // record after it must still be reached.
    add(5, "0123456789ABCDEF");
    add(17, std::string("Fax", 4));
    auto info = fresh();
    EXPECT_TRUE(JobInfo_ReadSerialized(info->get(), forged.data(), DWORD(forged.size())));
    EXPECT_STREQ(JobInfo_GetString(info->get(), 5), "PC01");
    EXPECT_STREQ(JobInfo_GetString(info->get(), 17), "Fax");
  }
}

TEST_F(JobInfoTest, NullAndDestroyedBlocksReadAsEmpty) {
  EXPECT_STREQ(JobInfo_GetString(nullptr, 2), "");
  EXPECT_EQ(JobInfo_GetFieldSize(nullptr, 2), 0u);
  // A bare block instead of CJobInfo, so that its members can be inspected after JobInfo_Destroy.
  JobInfoBlock block;
  ASSERT_TRUE(JobInfo_Create(&block));
  ASSERT_TRUE(JobInfo_SetSideBuffer(&block, 1, "abc", 3));
  // Side buffer 1 is accepted and 4 is refused, so the index is checked before it is used.
  EXPECT_FALSE(JobInfo_SetSideBuffer(&block, 4, "abc", 3));
  JobInfo_Destroy(&block);
  EXPECT_EQ(block.buffer, nullptr);
  EXPECT_EQ(block.side[1].data, nullptr);
  EXPECT_FALSE(JobInfo_SetString(&block, 2, "x"));
  EXPECT_STREQ(JobInfo_GetString(&block, 2), "");
}

}  // namespace
}  // namespace Qvpf
