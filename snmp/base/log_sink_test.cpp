/*
 * Exercises the file and stdout sinks and the configuration section through their factories. The
 * fixture gives each test a named file sink on an emulated C: path and reads the resulting files
 * back through their host paths, so the checks see the bytes on disk rather than the sink's own
 * count. The tests cover the rotation limit, files that exist beforehand, missing or bad paths,
 * and which sink a factory returns.
 */
#include <string>

#include "base/log.h"
#include "stand/paths.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

// The sink belongs to the fixture: SetUp creates it and TearDown releases it before the machine
// goes away.
class NqcFileSinkTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // The downcast relies on the factory making a real file sink, which it does for a name without
    // a section, memory permitting.
    sink = static_cast<CNqcFileSink*>(factory.create("file1", nullptr));
    ASSERT_STREQ(sink->get_type(), "file");
    // Sets the path without opening the file, so a test can still place its own file there first.
    ASSERT_EQ(sink->set_path("C:\\app.log"), 0);
  }
  void TearDown() override {
    sink->release();
    Stand::MachineTest::TearDown();
  }
  // Translates a path of the emulated machine into one the test can open directly.
  std::string Host(const char16_t* path) {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(Stand::ToHostPath(path, &host, &error)) << error;
    return host;
  }
  std::string Read(const char16_t* path) { return Stand::ReadFile(Host(path)); }
  static std::string Crlf(const std::string& line) { return line + "\r\n"; }

  CNqcFileSinkFactory factory;
  CNqcFileSink* sink = nullptr;
};

// Each line costs its length + 2 (CR LF on disk): 42 + 42 = 84 fits in 100,
// the third 42 would make 126 and rotates first.
TEST_F(NqcFileSinkTest, RotatesToOneBackupWhenTheNextLineWouldNotFit) {
  EXPECT_TRUE(sink->set_max_size(100));
  std::string l1(40, '1'), l2(40, '2'), l3(40, '3');
  EXPECT_EQ(sink->write(l1.c_str()), 0);
  EXPECT_EQ(sink->write(l2.c_str()), 0);
  // Readable while the sink still has the file open, because each write is flushed.
  EXPECT_EQ(Read(u"C:\\app.log"), Crlf(l1) + Crlf(l2));  // counted size = bytes on disk
  EXPECT_EQ(sink->write(l3.c_str()), 0);
  EXPECT_EQ(Read(u"C:\\app.log.bak"), Crlf(l1) + Crlf(l2));
  EXPECT_EQ(Read(u"C:\\app.log"), Crlf(l3));
}

TEST_F(NqcFileSinkTest, LimitCountsTheCarriageReturn) {
  EXPECT_TRUE(sink->set_max_size(100));
  std::string fits(98, 'a');   // 98 + CR LF = exactly 100 bytes
  std::string never(99, 'b');  // 101 bytes: can never fit
  // The refusal writes nothing and leaves the count at 0, so the next line can still use all 100
  // bytes.
  EXPECT_EQ(sink->write(never.c_str()), -7);
  EXPECT_EQ(sink->write(fits.c_str()), 0);
  EXPECT_EQ(Read(u"C:\\app.log").size(), 100u);
  // 100 + 2 = 102 exceeds the limit, so even an empty line rotates.
  EXPECT_EQ(sink->write(""), 0);  // 2 more bytes: rotates
  EXPECT_EQ(Read(u"C:\\app.log.bak"), Crlf(fits));
  EXPECT_EQ(Read(u"C:\\app.log"), "\r\n");
}

TEST_F(NqcFileSinkTest, ExistingFileCountsWithItsSizeOnDisk) {
  // The 70 bytes have no line end; they count as they are, and 70 + 30 + 2 = 102 forces the
  // rotation on the very first write.
  Stand::WriteFile(Host(u"C:\\app.log"), std::string(70, 'x'));
  Stand::WriteFile(Host(u"C:\\app.log.bak"), "older backup");
  EXPECT_TRUE(sink->set_max_size(100));
  std::string line(30, 'n');  // 70 + 32 > 100
  EXPECT_EQ(sink->write(line.c_str()), 0);
  EXPECT_EQ(Read(u"C:\\app.log.bak"), std::string(70, 'x'));  // the older backup is gone
  EXPECT_EQ(Read(u"C:\\app.log"), Crlf(line));
}

TEST_F(NqcFileSinkTest, WithoutAPathEveryLineFails) {
  // No section means a real sink without a path, not the null sink.
  INqcLogSink* bare = factory.create("bare", nullptr);
  EXPECT_EQ(bare->write("a"), -10);
  // The second failure shows that each write tries again and gets the same error.
  EXPECT_EQ(bare->write("b"), -10);
  void* face = nullptr;
  ASSERT_EQ(bare->query(kNqcIdFileSink, &face), 0);
  EXPECT_EQ(static_cast<INqcFileSink*>(face)->set_path(nullptr), -2);
  // Accepted, because the path is not tried until the next write, which then fails: opening for
  // append creates a file but not its folders.
  EXPECT_EQ(static_cast<INqcFileSink*>(face)->set_path("C:\\no\\such\\folder\\x.log"), 0);
  EXPECT_EQ(bare->write("c"), -10);
  bare->release();
}

TEST_F(NqcFileSinkTest, FactoryReadsThePathFromTheSection) {
  CNqcConfigSection* section = new CNqcConfigSection("log");
  EXPECT_EQ(section->add("Other", "v"), 0);
  // The section has entries but not the key the factory looks for, so the shared null sink comes
  // back. It accepts lines without effect and is not released here.
  INqcLogSink* none = factory.create("s", section);
  EXPECT_STREQ(none->get_name(), "null_file");
  EXPECT_EQ(none->write("ignored"), 0);

  EXPECT_EQ(section->add("ExtentionName", "C:\\from_section.log"), 0);
  // A second value under the same key; the factory must take the first.
  EXPECT_EQ(section->add("ExtentionName", "C:\\second.log"), 0);
  INqcLogSink* made = factory.create("s", section);
  EXPECT_STREQ(made->get_name(), "s");
  EXPECT_EQ(made->write("hello"), 0);
  EXPECT_EQ(Read(u"C:\\from_section.log"), "hello\r\n");
  made->release();
  EXPECT_STREQ(factory.create(nullptr, nullptr)->get_name(), "null_file");

  EXPECT_STREQ(section->first_key(), "Other");
  EXPECT_STREQ(section->next_key(), "ExtentionName");
  // Three add() calls gave two keys, since the repeated one was merged.
  EXPECT_EQ(section->next_key(), nullptr);
  ASSERT_TRUE(section->find_key("ExtentionName"));
  EXPECT_STREQ(section->first_value(), "C:\\from_section.log");
  EXPECT_STREQ(section->next_value(), "C:\\second.log");
  EXPECT_EQ(section->next_value(), nullptr);
  // Key lookup is case-sensitive.
  EXPECT_FALSE(section->find_key("extentionname"));
  section->release();
}

TEST_F(NqcFileSinkTest, StdoutSinkWritesEachLineOnItsOwn) {
  CNqcStdoutSinkFactory out;
  INqcLogSink* s = out.create("console", nullptr);
  EXPECT_STREQ(s->get_type(), "stdout");
  testing::internal::CaptureStdout();
  EXPECT_EQ(s->write("one"), 0);
  EXPECT_EQ(s->write("two"), 0);
  // The sink adds the line end itself, one per write.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");
  s->release();
  // The null sink is a shared object, so it is not released.
  EXPECT_STREQ(out.create(nullptr, nullptr)->get_name(), "null_standard");
}

}  // namespace
}  // namespace Qvpf
