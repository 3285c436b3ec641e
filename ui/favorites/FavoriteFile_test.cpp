// The export file: written through the profile functions, read back, and
// left for an independent reader (check_export.py, run by CTest).
#include "FavoriteFile.h"

#include <gtest/gtest.h>

#include "FavoriteTestSupport.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/files.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// path_ and Host() name the same file, as the Windows path the code under test opens and as the
// host's own path, so change them together.
class FileTest : public FavoriteTest {
 protected:
  std::string Host() const { return Stand::MachinePath("drive_c/fav/one.zqr"); }
  std::string Raw() const { return Stand::ReadFile(Host()); }
  // The file's text as UTF-8: UTF-16LE after the byte-order mark that every
  // export starts with.
  std::string Text() const {
    const std::string raw = Raw();
    EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
    std::u16string text;
    // Joins each pair low byte first, so 41 00 becomes U+0041. Without the uint8_t casts a byte of
    // 0x80 or more could be negative and set all the high bits.
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      text += static_cast<char16_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8);
    return WideToUtf8(text);
  }
  void Customise(const char* id) {
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager_));
    ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(Return(true));
    if (id) world_.globals["*PDCTID:"] = id;
  }
  // The manager gives this page for every option attribute. The lambda keeps only the pointer, so
  // pass a string literal.
  void UseCodePage(const char* page) {
    ON_CALL(world_.data, GetDeviceModelMgr()).WillByDefault(Return(&manager_));
    ON_CALL(manager_, GetValue(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
        .WillByDefault([](const std::string&, std::string& v) {
          v = "Set";
          return S_OK;
        });
    ON_CALL(manager_, GetOptionAttribute(::testing::An<const std::string&>(), ::testing::An<const std::string&>(),
                                         ::testing::An<const std::string&>(), ::testing::An<std::vector<std::string>&>()))
        .WillByDefault([page](const std::string&, const std::string&, const std::string&, std::vector<std::string>& v) {
          v = {page};
          return S_OK;
        });
  }

  std::u16string path_ = u"C:\\fav\\one.zqr";
  NiceMock<MockDeviceModelMgr> manager_;
};

FavoriteEntry Entry(std::u16string name, std::u16string comment, std::map<std::string, std::u16string> settings) {
  FavoriteEntry e;
  // The assignment runs from the right: currentName takes the moved text and name copies it, so
  // the entry looks like one that was never renamed.
  e.name = e.currentName = std::move(name);
  e.comment = std::move(comment);
  e.settings = std::move(settings);
  return e;
}

TEST_F(FileTest, WrittenBytesAndReadBack) {
  CreateDirectoryW(u"C:\\fav", nullptr);
  CFavoriteINIFileInfo file(path_, &world_.data);
  ASSERT_TRUE(file.WriteFavoriteFile(Entry(u"Duplex A5", u"a\r\nb", {{"PaperSize", u"A5"}, {"Duplex", u"LongEdge"}})));
  // Asked at run time, so the expected Lang line fits whatever user language the test machine has.
  const std::string lang = std::to_string(GetUserDefaultLangID());
  // The settings map orders the sections byte-wise; no BOM, CR LF lines.
  EXPECT_EQ(Text(), "[Header]\r\nModel Name=QV Favorite Driver\r\nDRVVersion=" + std::string("0") + "\r\nLang=" + lang +
                         "\r\nSel Name=Duplex A5\r\n[Sel Comment]\r\nString1=a\r\nString2=b\r\n[Duplex]\r\n"
                         "Keyword=LongEdge\r\n[PaperSize]\r\nKeyword=A5\r\n");
  ASSERT_TRUE(file.CheckFavoriteFileModel());
  FavoriteEntry back;
  ASSERT_TRUE(file.ReadFavoriteFile(back));
  EXPECT_EQ(back.name, u"Duplex A5");
  EXPECT_EQ(back.currentName, u"Duplex A5");
  EXPECT_EQ(back.comment, u"a\r\nb");
  EXPECT_EQ(back.settings, (std::map<std::string, std::u16string>{{"PaperSize", u"A5"}, {"Duplex", u"LongEdge"}}));
  EXPECT_FALSE(back.stored);
}

// A comment is split at CR LF into numbered strings. An x with a line break after it gives
// String1=x and an empty String2, which is how the last break survives; an empty comment still
// writes one String1.
TEST_F(FileTest, CommentLinesAndEmptySettings) {
  CreateDirectoryW(u"C:\\fav", nullptr);
  CFavoriteINIFileInfo file(path_, &world_.data);
  ASSERT_TRUE(file.WriteFavoriteFile(Entry(u"N", u"x\r\n", {})));
  const std::string bytes = Text();
  EXPECT_NE(bytes.find("[Sel Comment]\r\nString1=x\r\nString2=\r\n"), std::string::npos);
  // Only the two sections.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '['), 2);
  FavoriteEntry back;
  ASSERT_TRUE(file.ReadFavoriteFile(back));
  EXPECT_EQ(back.comment, u"x\r\n");
  EXPECT_TRUE(back.settings.empty());
  ASSERT_TRUE(file.WriteFavoriteFile(Entry(u"N", u"", {})));
  EXPECT_NE(Text().find("[Sel Comment]\r\nString1=\r\n"), std::string::npos);
}

// The write succeeds and drops the secret setting whole, its name as well as its value. Copies
// shows that the settings beside it are still written.
TEST_F(FileTest, SecretsNeverReachTheFile) {
  CreateDirectoryW(u"C:\\fav", nullptr);
  CFavoriteINIFileInfo file(path_, &world_.data);
  ASSERT_TRUE(file.WriteFavoriteFile(Entry(u"N", u"", {{"UserPassword", u"s3cr3"}, {"Copies", u"2"}})));
  EXPECT_EQ(Text().find("s3cr3"), std::string::npos);
  EXPECT_EQ(Text().find("UserPassword"), std::string::npos);
  EXPECT_NE(Text().find("[Copies]\r\nKeyword=2\r\n"), std::string::npos);
}

struct ModelCase {
  const char* name;
  std::string text;
  bool customised;
  bool accepted;
};

TEST_F(FileTest, ModelAndCustomisationChecks) {
  const std::string longName(60, 'L');
  const std::vector<ModelCase> cases = {
      {"same model", "[Header]\r\nModel Name=QV Favorite Driver\r\nSel Name=x\r\n", false, true},
      {"case differs", "[Header]\r\nModel Name=QV FAVORITE Driver\r\nSel Name=x\r\n", false, false},
      {"no model", "[Header]\r\nSel Name=x\r\n", false, false},
      {"customised file", "[Header]\r\nModel Name=QV Favorite Driver\r\nCustomizeID=C1\r\n", false, false},
      {"customised driver, file without", "[Header]\r\nModel Name=QV Favorite Driver\r\n", true, false},
      {"customised both", "[Header]\r\nModel Name=QV Favorite Driver\r\nCustomizeID=C1\r\n", true, true},
      {"other customisation", "[Header]\r\nModel Name=QV Favorite Driver\r\nCustomizeID=C2\r\n", true, false},
      {"prefix of a long name", "[Header]\r\nModel Name=QV Favorite Driver" + longName + "\r\n", false, false},
  };
  for (const auto& c : cases) {
    if (c.customised) Customise("C1");
    // These files are plain bytes with no byte-order mark, so the check has to read more than the
    // UTF-16 text that the export itself writes.
    Stand::WriteFile(Host(), c.text);
    CFavoriteINIFileInfo file(path_, &world_.data);
    EXPECT_EQ(file.CheckFavoriteFileModel(), c.accepted) << c.name;
  }
}

// The header gains a CustomizeID line directly before Sel Name, and the same driver then accepts
// its own file.
TEST_F(FileTest, ACustomisedDriverWritesItsIdentifier) {
  CreateDirectoryW(u"C:\\fav", nullptr);
  Customise("C1");
  CFavoriteINIFileInfo file(path_, &world_.data);
  ASSERT_TRUE(file.WriteFavoriteFile(Entry(u"N", u"", {})));
  EXPECT_NE(Text().find("\r\nCustomizeID=C1\r\nSel Name=N\r\n"), std::string::npos);
  EXPECT_TRUE(file.CheckFavoriteFileModel());
}

// Only the first line of [PaperSize] counts, so Other=A3 is ignored. [Handmade] has no equals sign
// and yields no setting, yet the file is accepted. Comment lines are not tied to their keys, so
// S9=z still gives the comment.
TEST_F(FileTest, ReadingTakesTheFirstLineAndCutsTheName) {
  Stand::WriteFile(Host(),
                   "[Header]\r\nModel Name=QV Favorite Driver\r\nSel Name=0123456789ABC\r\n"
                   "[PaperSize]\r\nKeyword=A5\r\nOther=A3\r\n[Handmade]\r\njust text\r\n[Sel Comment]\r\nS9=z\r\n");
  CFavoriteINIFileInfo file(path_, &world_.data);
  FavoriteEntry back;
  ASSERT_TRUE(file.ReadFavoriteFile(back));
  EXPECT_EQ(back.name, u"0123456789");  // "*MaxLength:" 10
  EXPECT_EQ(back.settings, (std::map<std::string, std::u16string>{{"PaperSize", u"A5"}}));
  EXPECT_EQ(back.comment, u"z");

  // In a double-byte page the limit counts bytes: five characters of two.
  UseCodePage("932");
  // Seven characters take 14 bytes in page 932, and the limit of 10 leaves five. Cutting by
  // characters would keep all seven, and cutting by the file's three-byte UTF-8 forms would keep
  // three.
  Stand::WriteFile(Host(), std::string("\xEF\xBB\xBF") + "[Header]\r\nSel Name=" +
                               "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B\xE3\x81\x8D" +
                               "\r\n[Sel Comment]\r\nString1=\r\n");
  FavoriteEntry cut;
  ASSERT_TRUE(file.ReadFavoriteFile(cut));
  EXPECT_EQ(cut.name, u"\u3042\u3044\u3046\u3048\u304A");
}

TEST_F(FileTest, DamagedFilesAreRefused) {
  CFavoriteINIFileInfo file(path_, &world_.data);
  FavoriteEntry e;
  EXPECT_FALSE(file.ReadFavoriteFile(e));  // no file
  for (const char* text : {"", "[Header]\r\nModel Name=QV Favorite Driver\r\n", "\x01\x02garbage\xff\xfe",
                           "[Header]\r\nSel Name=x\r\n[PaperSize]\r\n"}) {
    Stand::WriteFile(Host(), text);
    FavoriteEntry entry;
    EXPECT_FALSE(file.ReadFavoriteFile(entry)) << text;
  }
  // The last text has the Model Name key but no equals sign, so it gives no model to compare.
  for (const char* text : {"", "\x01\x02garbage\xff\xfe", "[Header]\r\nModel Name\r\n"}) {
    Stand::WriteFile(Host(), text);
    EXPECT_FALSE(file.CheckFavoriteFileModel()) << text;
  }
  // Without a length limit a name cannot be checked.
  Stand::WriteFile(Host(), "[Header]\r\nSel Name=x\r\n[Sel Comment]\r\nString1=\r\n");
  // The file itself is good and only the missing limit causes the refusal. The erased attribute is
  // not put back, so this step has to come last.
  world_.features["FavoriteNameEdit"].attributes.erase("*MaxLength:");
  FavoriteEntry none;
  EXPECT_FALSE(file.ReadFavoriteFile(none));
}

TEST(ProfileSection, PairsUntilTheFirstLineWithoutEquals) {
  std::vector<std::pair<std::string, std::u16string>> pairs;
  // The length of 17 counts the literal's own final zero; without a length the string would end
  // after a=1. Only the first equals sign splits, so b==2 gives the value =2, and c has none, so
  // parsing stops and d=4 is never reached.
  ParseProfileSection(std::u16string(u"a=1\0b==2\0c\0d=4\0\0", 17), pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::u16string>>{{"a", u"1"}, {"b", u"=2"}}));
}

// The file the independent reader checks.
TEST_F(FileTest, ExportForTheIndependentReader) {
  CreateDirectoryW(u"C:\\fav", nullptr);
  CFavoriteINIFileInfo file(path_, &world_.data);
  ASSERT_TRUE(
      file.WriteFavoriteFile(Entry(u"Duplex A5", u"two\r\nlines", {{"PaperSize", u"A5"}, {"Duplex", u"LongEdge"}})));
  // Raw() is copied, not Text(), so that the reader gets the exact bytes of the export, mark
  // included.
  Stand::WriteFile(QV_FAVORITE_EXPORT_FILE, Raw());
}

}  // namespace
}  // namespace Qvpf
