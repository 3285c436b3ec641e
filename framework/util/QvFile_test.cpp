/*
 * Runs the wrapper on small files placed on the test machine's C: drive and checks byte values,
 * the end state, the kept position and the values returned on failure. Tests place their input
 * with the fixture's Put, then open it by its Windows path.
 */
#include "util/QvFile.h"

#include <string>

#include "stand/files.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using Qvpf::CQvFile;

class QvFileTest : public Stand::MachineTest {
 protected:
  static void Put(const std::string& underC, const std::string& bytes) {
    Stand::WriteFile(Stand::MachinePath("drive_c/" + underC), bytes);
  }
};

TEST_F(QvFileTest, ReadByteGivesUnsignedBytesThenMinusOne) {
  // The explicit length 3 keeps the zero byte in the middle, where a plain C string would end.
  Put("data.bin", std::string("\xFF\x00\x7F", 3));
  CQvFile f;
  ASSERT_TRUE(f.Open(u"C:\\data.bin", 0));
  EXPECT_EQ(f.GetSize(), 3u);
  EXPECT_EQ(f.ReadByte(), 255);
  EXPECT_EQ(f.ReadByte(), 0);
  EXPECT_FALSE(f.IsEnd());
  EXPECT_EQ(f.ReadByte(), 127);
  EXPECT_TRUE(f.IsEnd());
  EXPECT_EQ(f.ReadByte(), -1);
}

TEST_F(QvFileTest, SizeAndEndKeepThePosition) {
  Put("data.bin", "abcdef");
  CQvFile f;
  ASSERT_TRUE(f.Open(u"C:\\data.bin", 2));  // any mode but 1 reads
  char two[2];
  ASSERT_EQ(f.Read(two, 2), 2u);
  EXPECT_EQ(f.GetSize(), 6u);
  EXPECT_FALSE(f.IsEnd());
  // Two bytes were read, so offset 2 is next, although GetSize and IsEnd both went to the end in
  // between.
  EXPECT_EQ(f.ReadByte(), 'c');
  EXPECT_EQ(f.Write("x", 1), 0u);  // opened for reading
}

TEST_F(QvFileTest, WriteModeTruncatesAndSecondOpenClosesTheFirst) {
  Put("out.bin", "old contents");
  Put("other.bin", "Z");
  CQvFile f;
  ASSERT_TRUE(f.Open(u"C:\\out.bin", 1));
  EXPECT_EQ(f.Write("new", 3), 3u);
  EXPECT_EQ(f.ReadByte(), -1);  // write-only
  ASSERT_TRUE(f.Open(u"C:\\other.bin", 0));
  EXPECT_EQ(f.ReadByte(), 'Z');
  f.Close();
  EXPECT_EQ(Stand::ReadFile(Stand::MachinePath("drive_c/out.bin")), "new");
}

TEST_F(QvFileTest, ReadErrorIsMinusOne) {
  Put("data.bin", "ab");
  CQvFile f;
  ASSERT_TRUE(f.Open(u"C:\\data.bin", 0));
  Stand::FileFault fault;
  fault.onRead = true;
  ASSERT_TRUE(Stand::InjectFileFault(u"C:\\data.bin", fault));
  EXPECT_EQ(f.ReadByte(), -1);
  // The failed read did not move the position, so the first byte is still next.
  EXPECT_EQ(f.ReadByte(), 'a');
}

TEST_F(QvFileTest, ClosedOrFailedObjectDoesNothing) {
  CQvFile f;
  // The failed open leaves the handle null, which sends the calls below down their closed paths.
  EXPECT_FALSE(f.Open(u"C:\\missing.bin", 0));
  char b[4];
  EXPECT_EQ(f.Read(b, 4), 0u);
  EXPECT_EQ(f.Write("abcd", 4), 0u);
  EXPECT_EQ(f.ReadByte(), -1);
  EXPECT_EQ(f.GetSize(), 0u);
  EXPECT_TRUE(f.IsEnd());
  f.Close();
}

}  // namespace
