// Device mode and its document-property file, font substitutions, the
// document-marking data and the device-configuration query.
#include "DdmIfTestSupport.h"
#include "stand/spooler.h"
#include "storage/SglInfo.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf::DdmIfTest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Each test drives one session through request blocks and checks the answers, the log of calls
// that reached the manager double, and the stores behind it.
class DdmIfSettingsTest : public DdmIfFixture {
 protected:
  void Start(DWORD mode = 0) {
    ASSERT_EQ(Open(mode), kDdmOk);
    ASSERT_EQ(Begin(), kDdmOk);
    // Opening and beginning may log calls too; clearing them lets tests compare the log with the
    // calls of their own requests.
    model_.log.clear();
  }
  // The file the copy was pointed at by a bit-1 read.
  std::string NamedFile() const {
    const std::string prefix = "devmode DocPropFileName=";
    // A bit-1 read logs the name twice, first the session's file and last the restored one, so the
    // first match is wanted. Lines that set an empty name are passed over.
    for (const std::string& line : model_.log)
      if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) return line.substr(prefix.size());
    return {};
  }
  Block ReadDevmode(DWORD param) {
    Block b(2, 2, param, kHostDevmodeSize);
    EXPECT_TRUE(Send(b));
    return b;
  }
  // The default size stands for "as many as there are bytes"; another value makes the block
  // announce a size that differs from the bytes it carries.
  LONG AddFonts(const std::string& bytes, DWORD size = 0xFFFFFFFF) {
    Block b(3, 3, 0, size == 0xFFFFFFFF ? static_cast<DWORD>(bytes.size()) : size, bytes.size());
    std::memcpy(b.Payload(), bytes.data(), bytes.size());
    EXPECT_TRUE(Send(b));
    return b.Result();
  }
  std::string FontList() {
    // Asks for the size first and then reads with exactly that many bytes, so a size answered too
    // small would show up as a failed read.
    Block size(1, 3);
    EXPECT_TRUE(Send(size));
    Block read(2, 3, 0, size.Size());
    EXPECT_TRUE(Send(read));
    EXPECT_EQ(read.Result(), kDdmOk);
    return read.PayloadText(size.Size());
  }
};

TEST_F(DdmIfSettingsTest, ReadingWithTheFileFlagMakesOneFileAndKeepsThePreviousName) {
  model_.devmode["DocPropFileName"] = "C:\\old.ini";
  Start();
  // One byte short is refused before the file is made or the name touched, hence the empty log.
  Block small(2, 2, 2, kHostDevmodeSize - 1);
  ASSERT_TRUE(Send(small));
  EXPECT_EQ(small.Result(), kDdmTooSmall);
  EXPECT_TRUE(model_.log.empty());

  ReadDevmode(2);
  const std::string first = NamedFile();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first.find("ddm"), std::string::npos);
  // The order matters: the save falls between pointing the copy at the new file and restoring the
  // old name.
  EXPECT_THAT(model_.log, ElementsAre("devmode DocPropFileName=" + first, "save 6", "devmode DocPropFileName=C:\\old.ini"));
  EXPECT_EQ(model_.devmode["DocPropFileName"], "C:\\old.ini");
  model_.log.clear();
  ReadDevmode(2);
  EXPECT_EQ(NamedFile(), first);
  // Bit 0 alone refreshes the file the copy names.
  model_.log.clear();
  ReadDevmode(1);
  EXPECT_THAT(model_.log, ElementsAre("save 6"));
  model_.log.clear();
  Block plain = ReadDevmode(0);
  EXPECT_EQ(plain.Result(), kDdmOk);
  EXPECT_TRUE(model_.log.empty());
  // With an empty name there is no file to refresh, so bit 0 saves nothing.
  model_.devmode["DocPropFileName"] = "";
  ReadDevmode(1);
  EXPECT_TRUE(model_.log.empty());
}

TEST_F(DdmIfSettingsTest, WritingTheDevmodeChecksSizeAndPrivatePart) {
  Start();
  std::vector<BYTE> client = MakeDevmode(false, u'C');
  auto write = [&](const std::vector<BYTE>& bytes, DWORD size, DWORD param) {
    Block b(3, 2, param, size, bytes.size());
    std::memcpy(b.Payload(), bytes.data(), bytes.size());
    EXPECT_TRUE(Send(b));
    return b.Result();
  };
  EXPECT_EQ(write(client, kHostDevmodeSize - 1, 0), kDdmWrongSize);
  std::vector<BYTE> broken = client;
  // The offset passes the public part, the 16 core bytes that MakeDevmode lays out and the first 4
  // bytes of the private header.
  broken[sizeof(DEVMODEW) + 16 + 4] ^= 0xFF;  // the private signature
  EXPECT_EQ(write(broken, kHostDevmodeSize, 0), kDdmFailed);
  std::vector<BYTE> overlong = client;
  // Announces 28672 bytes after the public part where only 16 + 40 = 56 exist.
  const WORD extra = 0x7000;
  std::memcpy(overlong.data() + offsetof(DEVMODEW, dmDriverExtra), &extra, 2);
  EXPECT_EQ(write(overlong, kHostDevmodeSize, 0), kDdmFailed);
  EXPECT_TRUE(model_.log.empty());
  // G marks the device mode that SetUp gave the printer, so the three refused writes left the
  // session's copy alone.
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(ReadDevmode(0).Payload())->dmDeviceName[0], u'G');

  // Bit 0 with an empty name reads no stored settings.
  EXPECT_EQ(write(client, kHostDevmodeSize, 1), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("Init 0"));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(ReadDevmode(0).Payload())->dmDeviceName[0], u'C');
  model_.log.clear();
  model_.devmode["DocPropFileName"] = "C:\\x.ini";
  EXPECT_EQ(write(client, kHostDevmodeSize, 1), kDdmOk);
  EXPECT_THAT(model_.log, ElementsAre("Init 0", "load 6"));
  // A failed Init keeps the client's bytes and answers -10.
  model_.init = E_FAIL;
  EXPECT_EQ(write(MakeDevmode(false, u'D'), kHostDevmodeSize, 0), kDdmFailed);
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(ReadDevmode(0).Payload())->dmDeviceName[0], u'D');
}

TEST_F(DdmIfSettingsTest, FontSubstitutionList) {
  storedFonts_ = {{u"Times", u"Roman"}, {u"Arial", u"Helv"}};
  Start();
  // The pairs come out sorted by name, not in the order given above.
  EXPECT_EQ(FontList(), std::string("Arial\0Helv\0Times\0Roman\0\0", 24));
  // A lone closing byte is a valid list without pairs.
  EXPECT_EQ(AddFonts(std::string(1, '\0')), kDdmOk);
  EXPECT_EQ(AddFonts(std::string("Times\0Courier\0Zapf\0Dings\0\0", 26)), kDdmOk);
  // Courier replaces Roman and adds 2 bytes, Zapf/Dings adds 11: 24 + 13 = 37.
  EXPECT_EQ(FontList(), std::string("Arial\0Helv\0Times\0Courier\0Zapf\0Dings\0\0", 37));
  // A payload that runs out: the pairs before it stay.
  EXPECT_EQ(AddFonts(std::string("A\0B\0C\0D", 7)), kDdmFailed);
  // Here the payload ends right after the name G, so there is no substitute to read, and G must
  // not appear in the list.
  EXPECT_EQ(AddFonts(std::string("E\0F\0G\0", 6)), kDdmFailed);
  EXPECT_EQ(AddFonts(std::string("H\0I\0", 4)), kDdmFailed);  // no closing 0 byte
  const std::string list = FontList();
  EXPECT_NE(list.find(std::string("A\0B\0", 4)), std::string::npos);
  EXPECT_NE(list.find(std::string("E\0F\0", 4)), std::string::npos);
  EXPECT_EQ(list.find(std::string("G\0", 2)), std::string::npos);
  // Short buffer.
  Block small(2, 3, 0, 3);
  ASSERT_TRUE(Send(small));
  EXPECT_EQ(small.Result(), kDdmTooSmall);
  // Commit stores the table.
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmOk);
  EXPECT_EQ(storedFonts_.at(u"Times"), u"Courier");
  EXPECT_EQ(storedFonts_.at(u"A"), u"B");
}

TEST_F(DdmIfSettingsTest, OnThePostScriptCoreTheTableStaysEmpty) {
  storedFonts_ = {{u"Arial", u"Helv"}};
  // Makes the fake table keep nothing. The session still accepts new pairs, but the commit leaves
  // the stored table with its single entry.
  fontTableKept_ = false;
  Start();
  EXPECT_EQ(FontList(), std::string(1, '\0'));
  EXPECT_EQ(AddFonts(std::string("X\0Y\0\0", 5)), kDdmOk);
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmOk);
  EXPECT_EQ(storedFonts_.size(), 1u);
}

TEST_F(DdmIfSettingsTest, MarkingDataTravelsAsBytesAndIsStoredAtCommit) {
  // The printer's per-user key is named by its identity, made by the driver
  // at installation.
  std::u16string id;
  ASSERT_TRUE(GetOrCreatePrinterId(admin_, &id));
  Start();
  Block empty(2, 4, 0, 4);
  // A fill pattern shows whether the read wrote anything; with no data the four bytes must
  // survive.
  std::memset(empty.Payload(), 0xCC, 4);
  ASSERT_TRUE(Send(empty));
  EXPECT_EQ(empty.Result(), kDdmOk);
  EXPECT_EQ(empty.PayloadText(4), std::string(4, '\xCC'));
  EXPECT_EQ(Request(3, 4, 0, 0), kDdmFailed);
  Block write(3, 4, 0, 3);
  std::memcpy(write.Payload(), "\x01\x02\x03", 3);
  ASSERT_TRUE(Send(write));
  EXPECT_EQ(write.Result(), kDdmOk);
  Block size(1, 4);
  ASSERT_TRUE(Send(size));
  EXPECT_EQ(size.Size(), 3u);
  // Two bytes cannot take the three that are held, and the data is not cut to fit.
  EXPECT_EQ(Request(2, 4, 0, 2), kDdmTooSmall);
  Block read(2, 4, 0, 3);
  ASSERT_TRUE(Send(read));
  EXPECT_EQ(read.PayloadText(3), "\x01\x02\x03");
  EXPECT_EQ(Request(0, kDdmCommit, 0), kDdmOk);
  // Mode 0 keeps it for the user; a new session reads it back.
  CSglInfo stored(nullptr);
  ASSERT_TRUE(stored.Load(printer_, kSglUser));
  EXPECT_EQ(stored.GetData(), (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(DdmIfSettingsTest, DeviceQueryStoresTheAnswersThroughAFullAccessHandle) {
  Start();
  // Lays out the payload as the query expects it, with the address at byte 0 and the community at
  // byte 512, and cuts both to the given size.
  auto query = [&](const std::string& address, const std::string& community, DWORD size) {
    Block b(3, 12, 0, size);
    std::memcpy(b.Payload(), address.data(), std::min<size_t>(address.size(), size));
    if (size > 512) std::memcpy(b.Payload() + 512, community.data(), std::min<size_t>(community.size(), size - 512));
    EXPECT_TRUE(Send(b));
    return b.Result();
  };
  EXPECT_EQ(query(std::string("10.0.0.9\0", 9), std::string("public\0", 7), 600), kDdmOk);
  EXPECT_THAT(model_.log, Contains("save 7"));
  // A handle of its own, opened with full access and closed again.
  ASSERT_NE(model_.lastSaveHandle, nullptr);
  EXPECT_NE(model_.lastSaveHandle, printer_);
  // Closing fails because the session has already closed this handle; a success would mean that it
  // had been left open.
  EXPECT_FALSE(ClosePrinter(model_.lastSaveHandle));
  // Texts end within the payload even without a terminator.
  EXPECT_EQ(query(std::string(512, 'a'), std::string(8, 'c'), 520), kDdmOk);
  EXPECT_EQ(queries_.back(), std::string(512, 'a') + "|" + std::string(8, 'c'));
  // Seven bytes end inside the address field, which leaves the community empty.
  EXPECT_EQ(query("1.2.3.4", "", 7), kDdmOk);
  EXPECT_EQ(queries_.back(), "1.2.3.4|");
  // Answers 1 to 8 map to -(26 + answer); 9 and -1 lie outside that range and give the general
  // failure. None of them may lead to a save.
  for (auto [answer, result] : {std::pair<LONG, LONG>{1, -27}, {3, -29}, {8, -34}, {9, -10}, {-1, -10}}) {
    queryAnswer_ = answer;
    model_.log.clear();
    EXPECT_EQ(query("x", "y", 600), result) << answer;
    EXPECT_THAT(model_.log, Not(Contains("save 7")));
  }
  // The loop left -1 behind. The query itself has to succeed here so that the request gets as far
  // as opening the full-access handle.
  queryAnswer_ = 0;
  Stand::SetPrinterAdminDenied(true);
  EXPECT_EQ(query("x", "y", 600), kDdmNoFullAccess);
}

}  // namespace
}  // namespace Qvpf::DdmIfTest
