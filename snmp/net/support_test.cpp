/*
 * Tests the session holder, the trace scope, the hex dump and the owning guards. The log tests use
 * the real log manager, with a recording sink where the written lines matter. The dump is compared
 * through captured standard output, and the release guard is checked with objects that count their
 * releases.
 */
#include "net/support.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "base/log_test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class NqcSupportTest : public Stand::MachineTest {};

TEST_F(NqcSupportTest, HolderLooksUpOnceAndAgainAfterAReset) {
  CNqcLazyLogSession holder("snmp");
  INqcLogSession* first = holder.get();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->get_name(), "snmp");
  EXPECT_EQ(holder.get(), first);
  EXPECT_EQ(nqc_log_get_manager()->get_session("snmp", nullptr), first);

  // A reset destroys the sessions; the holder must not keep the old one.
  nqc_log_get_manager()->reset();
  INqcLogSession* second = holder.get();
  // Compared with the manager's answer and not with the first pointer, since a new session may get
  // the old address.
  EXPECT_EQ(nqc_log_get_manager()->get_session("snmp", nullptr), second);
  EXPECT_STREQ(nqc_socket_log().get()->get_name(), "socket");
}

TEST_F(NqcSupportTest, TraceScopeWritesExitAlsoOnAnException) {
  CNqcLazyLogSession holder("socket");
  RecordingSink sink("rec");
  INqcLogSession* s = holder.get();
  s->add_sink(&sink);
  s->set_mask(16);
  s->set_flags(0);
  try {
    CNqcTraceScope scope("NNqcSocketAPI::set_api", holder);
    // Unwinding destroys the scope before the handler runs, so the exit line is already recorded
    // there.
    throw std::runtime_error("early");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(sink.lines.size(), 2u);
  // The message starts at column 70, after the prefix that is written even with flags 0.
  EXPECT_EQ(sink.lines[0].substr(70), "[NNqcSocketAPI::set_api] enter.");
  EXPECT_EQ(sink.lines[1].substr(70), "[NNqcSocketAPI::set_api] exit.");
}

// Covers the edges: 0x7B lies just above the printable range and becomes a dot, 0x0A is padded to
// " a", 16 bytes give no empty second row, and a 17th starts a row of its own.
TEST_F(NqcSupportTest, HexDump) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{'A', 0x7B, ' ', 0x80, 0x0A}, "41 7b 20 80  a A. ..\n"},
      {std::vector<uint8_t>(16, 'z'), std::string() + [] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "7a ";
         return s + "zzzzzzzzzzzzzzzz\n";
       }()},
      {std::vector<uint8_t>(17, 0xFF), [] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "ff ";
         return s + "................\nff .\n";
       }()},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    nqc_dump_hex(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

TEST_F(NqcSupportTest, Guards) {
  struct Counted {
    void release() { ++releases; }
    int releases = 0;
  } a, b;
  {
    CNqcReleaseGuard<Counted> guard(&a);
    guard.reset(&a);  // the same object: kept
    EXPECT_EQ(a.releases, 0);
    guard.reset(&b);
    EXPECT_EQ(a.releases, 1);
    // Taking empties the guard, so its destructor leaves b unreleased.
    EXPECT_EQ(guard.take(), &b);
  }
  EXPECT_EQ(b.releases, 0);
  {
    CNqcReleaseGuard<Counted> guard(&b);
  }
  EXPECT_EQ(b.releases, 1);

  CNqcBufferGuard none;
  EXPECT_EQ(none.get(), nullptr);
  CNqcBufferGuard buffer(16);
  EXPECT_NE(buffer.get(), nullptr);
  EXPECT_NE(buffer.reset(32), nullptr);
  EXPECT_EQ(buffer.reset(0), nullptr);

  HMODULE kernel = nqc_load_library("kernel32.dll", 0);
  ASSERT_NE(kernel, nullptr);
  // The guard now owns the module and frees it when the test ends.
  CNqcLibraryGuard library(kernel);
  EXPECT_EQ(library.get(), kernel);
}

}  // namespace
}  // namespace Qvpf
