// The form file's scan as one table of small files: the kind, where the
// page data starts and ends, and the files that are refused.
#include "FormFile.h"

#include <gtest/gtest.h>

#include <string>

#include "stand/machine.h"

namespace Qvpf {
namespace {

// Nine bytes: the escape character and eight more. The row offsets below count on that length.
const std::string kUel = "\x1B%-12345X";

class FormFileTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    CreateDirectoryW(u"C:\\Forms", nullptr);
  }
  static void Write(const std::u16string& path, const std::string& bytes) {
    // CREATE_ALWAYS empties an existing file, so the table can reuse one path for its rows. Empty
    // input skips the write and leaves a file of 0 bytes.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
  }
};

TEST_F(FormFileTest, TheScanFindsTheKindAndTheBodyOrRefusesTheFile) {
  const std::string pjl = kUel + "@PJL JOB\r\n@PJL ENTER LANGUAGE=PCLXL\r\n";
  // The length is given because the text holds a 0 byte, at which a plain literal would end. The
  // scan accepts that byte: it walks backwards and stops at the last exit, before it reaches the
  // body.
  const std::string body = std::string(") HP-PCL XL;2;0\r\n\x00\x01\x02", 20);
  // Two exits with a 10-byte line between them. The last one counts, so the first exit and that
  // line belong to the body: hence the 9 + 10 in the first row.
  const std::string tail = kUel + "@PJL EOJ\r\n" + kUel;
  const std::string comments = "\n@PJL COMMENT QVJOBINFO BEGIN\n@PJL COMMENT QVJOBINFO END\n";
  const std::string longLine = std::string(1024, 'a');
  std::string lines;
  // Five lines of 1,001 bytes make 5,005, which puts the header line in the scan's second
  // 4,096-byte block.
  for (int i = 0; i < 5; ++i) lines += std::string(1000, 'b') + "\n";
  struct Row {
    const char* name;
    std::string bytes;
    bool ok;
    WORD kind;
    DWORD start, end;  // the body's first byte and the exit's position
  };
  // The starts count everything up to and including the header line's end: 1,024 + 1 + 5 = 1,030
  // with "\n" after the long line, 1,031 with "\r\n". The rows padded with 'z' put the exit's
  // first byte exactly 1,024 or 1,025 bytes before the end, on either side of the tail that the
  // scan reads.
  const Row rows[] = {
      {"the language line and a closing exit", pjl + body + tail, true, 2, DWORD(pjl.size()),
       DWORD(pjl.size() + body.size() + 9 + 10)},
      {"a first line @PL>", "@PL>XL\n" + body + kUel, true, 1, 7, DWORD(7 + body.size())},
      {"comments after the last exit", pjl + body + kUel + comments, true, 3, DWORD(pjl.size()),
       DWORD(pjl.size() + body.size())},
      {"a line of 1,024 bytes then \\n", longLine + "\n@PL>\n" + body + kUel, true, 1, 1030, DWORD(1030 + body.size())},
      {"a line of 1,024 bytes then \\r\\n", longLine + "\r\n@PL>\n" + body + kUel, true, 1, 1031,
       DWORD(1031 + body.size())},
      {"a line of 1,024 bytes then another byte", longLine + "a\n@PL>\n" + body + kUel, false, 0, 0, 0},
      {"a line of 1,024 bytes then \\r and another", longLine + "\ra\n@PL>\n" + body + kUel, false, 0, 0, 0},
      {"the header line past the first 4 KiB", lines + "@PL>\n" + body + kUel, true, 1, DWORD(lines.size() + 5),
       DWORD(lines.size() + 5 + body.size())},
      {"no header line", "@PJL JOB\n" + body + kUel, false, 0, 0, 0},
      {"no line end at all", "@PL>", false, 0, 0, 0},
      {"the exit 1,024 bytes before the end", pjl + body + kUel + std::string(1024 - 9, 'z'), true, 2,
       DWORD(pjl.size()), DWORD(pjl.size() + body.size())},
      {"the exit 1,025 bytes before the end", pjl + body + kUel + std::string(1025 - 9, 'z'), false, 0, 0, 0},
      {"a 0 byte in the tail", pjl + body + kUel + std::string("x\0y", 3), false, 0, 0, 0},
      {"an empty body", pjl + kUel, false, 0, 0, 0},
      {"only an exit before the header line", kUel + "\n@PL>\n", false, 0, 0, 0},
      {"an empty file", "", false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(u"C:\\Forms\\f.prn", row.bytes);
    CQvFormFile file;
    ASSERT_TRUE(file.Open(u"C:\\Forms\\f.prn", 0, u".prn"));
    EXPECT_EQ(ScanFormFile(file), row.ok);
    // A refused file's kind and positions carry no meaning, so they are not compared.
    if (!row.ok) continue;
    EXPECT_EQ(file.kind, row.kind);
    EXPECT_EQ(file.bodyStart, row.start);
    EXPECT_EQ(file.bodyEnd, row.end);
    EXPECT_EQ(file.size, DWORD(row.bytes.size()));
    const DWORD length = FormBodyLength(file);
    // For kind 3 the body runs to the end of the file, so that the comments after the exit are
    // included; otherwise it stops at the exit.
    EXPECT_EQ(length, (row.kind == 3 ? DWORD(row.bytes.size()) : row.end) - row.start);
  }
  CQvFormFile missing;
  EXPECT_FALSE(missing.Open(u"C:\\Forms\\none.prn", 0, u".prn"));
  // A scan after a failed open has to fail too, since Execute in RegisterForm.cpp ignores the
  // result of Open and relies on it.
  EXPECT_FALSE(ScanFormFile(missing));
}

// The extension is cut only where it starts four characters before the end. In "x.form" it starts
// at 1 while 6 - 4 is 2, so the name stays whole; in "A.B.prn" both are 3 and it goes.
TEST_F(FormFileTest, TheDocumentNameDropsOnlyAFourCharacterExtension) {
  Write(u"C:\\Forms\\Invoice.prn", "x");
  Write(u"C:\\Forms\\x.form", "x");
  Write(u"C:\\Forms\\A.B.prn", "x");
  struct Row {
    const char16_t* path;
    const char16_t* extension;
    const char16_t* name;
  };
  for (const Row& row : {Row{u"C:\\Forms\\Invoice.prn", u".prn", u"Invoice"},
                         Row{u"C:\\Forms\\x.form", u".form", u"x.form"}, Row{u"C:\\Forms\\A.B.prn", u".prn", u"A.B"},
                         Row{u"C:\\Forms\\Invoice.prn", u".txt", u"Invoice.prn"}}) {
    CQvFormFile file;
    ASSERT_TRUE(file.Open(row.path, 0, row.extension));
    EXPECT_EQ(file.GetDocumentName(), row.name);
  }
  // An object that was never opened has no path and gives an empty name.
  EXPECT_EQ(CQvFormFile().GetDocumentName(), u"");
}

}  // namespace
}  // namespace Qvpf
