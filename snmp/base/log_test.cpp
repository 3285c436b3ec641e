/*
 * Checks the logger from the manager down to the text a sink receives: level filtering, header
 * layout, group propagation, lookup by name, interface queries and reset. Sessions come from the
 * manager, which the fixture fetches after the machine is set up, and a RecordingSink collects the
 * finished lines for comparison. Tests that compare times fix the clock first; others switch the
 * header fields off and use the fixed column offsets. Results are compared as plain numbers, so
 * these tests also pin the error codes.
 */
#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/log_test_support.h"
#include "stand/clock.h"
#include "stand/testing.h"
#include "win/kernel.h"

namespace Qvpf {
namespace {

class NqcLogTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    manager = nqc_log_get_manager();
    ASSERT_NE(manager, nullptr);
  }
  // error starts at 1 so that a call which forgets to set it is noticed.
  INqcLogSession* Session(const char* name) {
    int32_t error = 1;
    INqcLogSession* s = manager->get_session(name, &error);
    EXPECT_EQ(error, 0);
    return s;
  }
  // 2024-03-05 06:07:08.009 local time (bias 0).
  void FixClock() {
    // Manual mode comes first so the time set below stays where it is put.
    Stand::SetClockMode(Stand::ClockMode::Manual);
    Stand::SetTimeZoneBias(0);
    // The third field is the day of the week, so the 5 after it is the day of the month. With a
    // bias of 0, local time equals this value.
    SYSTEMTIME st = {2024, 3, 2, 5, 6, 7, 8, 9};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // A FILETIME holds one 64-bit count in two halves; they are joined here.
    Stand::SetWallTime((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  }
  // Builds the expected id columns from the running process and thread; the format must take the
  // process id first and the thread id second.
  static std::string Ids(const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, GetCurrentProcessId(), GetCurrentThreadId());
    return buffer;
  }
  INqcLogManager* manager = nullptr;
};

TEST_F(NqcLogTest, MutedSessionNeverCallsItsSink) {
  INqcLogSession* s = Session("snmp");
  // The sink would answer -9, so a result of 0 below also proves that it was not called.
  RecordingSink sink("rec", -9);
  EXPECT_EQ(s->add_sink(&sink), 0);
  EXPECT_EQ(s->get_mask(), 0);
  // A new session has mask 0, which shares no bit with any level, combined ones included.
  for (int level : {1, 2, 4, 8, 16, 31, 3}) EXPECT_EQ(s->print(level, "x %d", level), 0);
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(NqcLogTest, GroupSettingsAndSinksReachExistingAndNewSessions) {
  // One session exists before the group is configured and one is made after, to cover both ways
  // the settings travel: pushed to children, and copied on joining.
  INqcLogSession* early = Session("early");
  INqcLogSession* all = Session("All");
  RecordingSink sink("rec");
  all->set_mask(31);
  EXPECT_EQ(all->add_sink(&sink), 0);
  EXPECT_EQ(all->set_flags(0), 0);
  EXPECT_EQ(all->set_radix(16), 0);
  INqcLogSession* late = Session("late");
  EXPECT_EQ(late->get_mask(), 31);
  EXPECT_EQ(late->get_flags(), 0);
  EXPECT_EQ(late->get_radix(), 16);
  EXPECT_EQ(early->get_mask(), 31);
  EXPECT_EQ(early->print(4, "one"), 0);
  EXPECT_EQ(late->print(1, "two"), 0);
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_NE(sink.lines[0].find("early"), std::string::npos);
  EXPECT_NE(sink.lines[1].find("late"), std::string::npos);
  // A group distributes settings but does not print, even with its mask fully open; the line count
  // below stays at 2.
  EXPECT_EQ(all->print(1, "group"), -6);
  EXPECT_EQ(all->print_text(1, "group"), -6);
  EXPECT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(all->add_sink(&sink), 0);  // already there by name: not forwarded again
  EXPECT_EQ(early->print(4, "three"), 0);
  // One more line, not two: the repeated add_sink did not attach the sink to the child twice.
  EXPECT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(Session("early"), early);  // by name, the same session
}

TEST_F(NqcLogTest, HeaderWithAllFieldsInDecimal) {
  FixClock();
  INqcLogSession* s = Session("snmp");
  RecordingSink sink("rec");
  s->add_sink(&sink);
  s->set_mask(16);
  // 7 is time, process and thread together, the default a session starts with.
  EXPECT_EQ(s->get_flags(), 7);
  EXPECT_EQ(s->get_radix(), 10);
  EXPECT_EQ(s->print(16, "[%s] enter.", "op"), 0);
  ASSERT_EQ(sink.lines.size(), 1u);
  // The name is padded to 16 characters before its separator.
  EXPECT_EQ(sink.lines[0], "2024/03/05 06:07:08:009, " + Ids("%8d, %8d, ") + "snmp            , Trace, [op] enter.");
}

TEST_F(NqcLogTest, HeaderInHexadecimalAndWithoutFields) {
  FixClock();
  INqcLogSession* s = Session("socket");
  RecordingSink sink("rec");
  s->add_sink(&sink);
  s->set_mask(31);
  EXPECT_EQ(s->set_radix(16), 0);
  s->print(1, "m");
  // Switches all three optional fields off between the two lines; name and tag stay.
  EXPECT_EQ(s->set_flags(0), 0);
  s->print(31, "m");
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], "2024/03/05 06:07:08:009, " + Ids("%08X, %08X, ") + "socket          , Error, m");
  // The switched-off fields leave blanks of the same width, 23, 8 and 8, so both lines keep the
  // same columns. Level 31 matches the tag for all levels as a whole value.
  EXPECT_EQ(sink.lines[1], std::string(23, ' ') + ", " + std::string(8, ' ') + ", " + std::string(8, ' ') +
                               ", socket          , All  , m");
}

TEST_F(NqcLogTest, UnlistedLevelPrintsWithoutTagAndLongNamesAreCut) {
  INqcLogSession* s = Session("a_session_name_of_20");
  RecordingSink sink("rec");
  s->add_sink(&sink);
  s->set_flags(0);
  s->set_mask(2);
  // 3 & 2 = 2 passes the filter, but 3 has no tag of its own. Level 1 on the next line shares no
  // bit with mask 2 and is dropped, still with result 0.
  EXPECT_EQ(s->print(3, "msg"), 0);
  EXPECT_EQ(s->print(1, "not shown"), 0);
  ASSERT_EQ(sink.lines.size(), 1u);
  // The name starts at 23+2 + 8+2 + 8+2 = 45. It is cut to 16 characters, and the message follows
  // its separator directly.
  EXPECT_EQ(sink.lines[0].substr(45), "a_session_name_o, msg");
}

TEST_F(NqcLogTest, IndentationNullFormatAndCutLines) {
  INqcLogSession* s = Session("snmp");
  RecordingSink sink("rec");
  s->add_sink(&sink);
  s->set_flags(0);
  s->set_mask(4);
  s->set_indent(2);
  EXPECT_EQ(s->get_indent(), 2);
  s->print(4, "x");
  // A null format is replaced by a fixed notice, which is indented like any message.
  s->print(4, nullptr);
  std::string longText(2000, 'y');
  s->print(4, "%s!", longText.c_str());
  ASSERT_EQ(sink.lines.size(), 3u);
  const size_t header = 70;  // 23+2 + 8+2 + 8+2 + 16+2 + 7
  EXPECT_EQ(sink.lines[0].substr(header), "        x");
  EXPECT_EQ(sink.lines[1].substr(header), "        (client was about to output null message...)");
  // The line stops at 1024 characters. Header and indentation take 70 + 8 = 78, so 946 of the 2000
  // letters remain and the closing exclamation mark is lost.
  EXPECT_EQ(sink.lines[2].size(), 1024u);
  EXPECT_EQ(sink.lines[2].substr(header + 8), std::string(1024 - header - 8, 'y'));
}

TEST_F(NqcLogTest, RadixIsTenOrSixteen) {
  INqcLogSession* s = Session("snmp");
  EXPECT_EQ(s->set_radix(8), -2);
  // The refused value left the earlier radix in place.
  EXPECT_EQ(s->get_radix(), 10);
}

TEST_F(NqcLogTest, EverySinkIsCalledAndTheLastErrorReturned) {
  INqcLogSession* s = Session("snmp");
  // The last sink succeeds, to show that a success after failures does not hide them.
  RecordingSink first("first", -7), second("second", -10), third("third", 0);
  s->add_sink(&first);
  s->add_sink(&second);
  s->add_sink(&third);
  RecordingSink again("first");
  EXPECT_EQ(s->add_sink(&again), 0);  // same name: not added
  EXPECT_EQ(s->add_sink(nullptr), -2);
  s->set_mask(1);
  // -10 is the later of the two errors; the three recorded lines below show that no failure
  // stopped the round.
  EXPECT_EQ(s->print(1, "x"), -10);
  EXPECT_EQ(first.lines.size() + second.lines.size() + third.lines.size(), 3u);
  EXPECT_TRUE(again.lines.empty());
}

TEST_F(NqcLogTest, NullNameGivesTheNullSession) {
  int32_t error = 0;
  // The error is reported, yet a usable object comes back, so callers can print without checking
  // the pointer.
  INqcLogSession* s = manager->get_session(nullptr, &error);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(error, -2);
  EXPECT_STREQ(s->get_name(), "null_session");
  EXPECT_EQ(s->print(1, "x"), 0);
  EXPECT_EQ(s->print_text(1, "x"), 0);
  EXPECT_EQ(s->get_radix(), 10);
  // The free function reports the null name, whereas printing on the null session itself returns
  // 0.
  EXPECT_EQ(nqc_log_print(nullptr, 1, "x"), -2);
}

TEST_F(NqcLogTest, QueryTakesOnlyExactIdentifiers) {
  INqcLogSession* s = Session("snmp");
  // Points at itself to have a known non-null value, so that clearing and leaving alone can be
  // told apart.
  void* out = &out;
  // Upper case, braces and a missing last character each make the identifier unknown: the result
  // is -4 and out is cleared.
  EXPECT_EQ(s->query("FE92DAEA-BC5D-4D86-A144-554BC29E6414", &out), -4);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(s->query("{fe92daea-bc5d-4d86-a144-554bc29e6414}", &out), -4);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s->query("fe92daea-bc5d-4d86-a144-554bc29e641", &out), -4);  // one short
  out = &out;
  EXPECT_EQ(s->query(nullptr, &out), -2);
  // With a null identifier the call returns before it touches out.
  EXPECT_EQ(out, &out);
  EXPECT_EQ(s->query(kNqcIdLogSession, nullptr), -2);
  EXPECT_EQ(s->query_alt("fe92daea-bc5d-4d86-a144-554bc29e6414", &out), 0);
  EXPECT_EQ(out, s);
  EXPECT_EQ(s->unsupported(), -5);
  EXPECT_EQ(s->query(kNqcIdLogGroup, &out), -4);  // a plain session is no group

  void* control = nullptr;
  ASSERT_EQ(s->query(kNqcIdSessionControl, &control), 0);
  s->set_mask(3);
  s->set_flags(1);
  // The cast must name the same interface the identifier was asked for, since void* carries no
  // type to adjust from.
  static_cast<INqcLogSessionControl*>(control)->reset();
  EXPECT_EQ(s->get_mask(), 0);
  // reset() replaced flags 1 with the default 7.
  EXPECT_EQ(s->get_flags(), 7);
}

TEST_F(NqcLogTest, GroupsByName) {
  Session("snmp");
  int32_t error = 1;
  INqcLogGroup* group = manager->get_group("All", &error);
  EXPECT_NE(group, nullptr);
  EXPECT_EQ(error, 0);
  // An existing session that is not a group gives -1, while a name nobody has gives -6; both
  // return null.
  EXPECT_EQ(manager->get_group("snmp", &error), nullptr);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(manager->get_group_alt("missing", &error), nullptr);
  EXPECT_EQ(error, -6);
  EXPECT_NE(manager->get_group(nullptr, &error), nullptr);  // the null session's face
  EXPECT_EQ(error, -2);

  // A child added by hand takes the group's settings; removing hands it back.
  INqcLogSession* all = Session("All");
  all->set_mask(8);
  // Created directly, not through the manager, so the test has to release it itself at the end.
  CNqcLogSession* own = new CNqcLogSession("own");
  EXPECT_EQ(group->add_child(own), 0);
  EXPECT_EQ(own->get_mask(), 8);
  // Adding it again succeeds without a second entry, as the two removals below show: the first
  // finds it, the second does not.
  EXPECT_EQ(group->add_child(own), 0);
  EXPECT_EQ(group->remove_child(own), own);
  EXPECT_EQ(group->remove_child(own), nullptr);
  all->set_mask(1);
  // Once removed, the session keeps the mask 8 it had and no longer follows the group.
  EXPECT_EQ(own->get_mask(), 8);
  own->release();
}

TEST_F(NqcLogTest, ResetForgetsSessionsAndSinks) {
  INqcLogSession* all = Session("All");
  all->set_mask(31);
  manager->get_or_create_sink("stdout", "out");
  Session("snmp");
  // Taken before the reset, because it is the change of this number that is checked.
  uint32_t generation = nqc_log_generation();
  manager->reset();
  EXPECT_NE(nqc_log_generation(), generation);
  // The group object survives the reset at the same address, but its mask is back to 0, and so a
  // session fetched afterwards is muted too.
  EXPECT_EQ(Session("All"), all);
  EXPECT_EQ(all->get_mask(), 0);
  EXPECT_EQ(Session("snmp")->get_mask(), 0);
  int32_t error = 1;
  // An unknown sink name gives the null sink with error 0; a null name, tested further down, gives
  // the same sink with -2.
  EXPECT_STREQ(manager->find_sink("out", &error)->get_name(), "null_standard");
  EXPECT_EQ(error, 0);
}

TEST_F(NqcLogTest, SinksByTypeAndName) {
  INqcLogSink* x = manager->get_or_create_sink("stdout", "x");
  EXPECT_STREQ(x->get_type(), "stdout");
  EXPECT_EQ(manager->get_or_create_sink("stdout", "x"), x);
  // The name belongs to a sink of another type, so the null sink of the requested type is returned
  // instead of x.
  EXPECT_STREQ(manager->get_or_create_sink("file", "x")->get_name(), "null_file");
  EXPECT_STREQ(manager->get_or_create_sink(nullptr, "y")->get_name(), "null_standard");
  EXPECT_STREQ(manager->get_or_create_sink("file", nullptr)->get_name(), "null_file");
  // A type without a factory gives a null pointer, not a null sink.
  EXPECT_EQ(manager->get_or_create_sink("syslog", "z"), nullptr);
  int32_t error = 1;
  EXPECT_EQ(manager->find_sink("x", &error), x);
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(manager->find_sink(nullptr, &error)->get_name(), "null_standard");
  EXPECT_EQ(error, -2);

  // Stands in for a sink type added from outside, to show that the manager looks up registered
  // factories by their type text.
  struct RecordingFactory final : INqcLogSinkFactory {
    INqcLogSink* create(const char* name, INqcConfigSection*) override {
      return name ? new RecordingSink(name, 0, true) : nullptr;
    }
    const char* get_type() override { return "recording"; }
  };
  RecordingFactory factory;
  EXPECT_EQ(manager->register_factory(&factory), 0);
  INqcLogSink* made = manager->get_or_create_sink("recording", "r");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->get_type(), "recording");
  // The error pointer may be null here.
  EXPECT_EQ(manager->find_sink("r", nullptr), made);  // the manager owns it now
}

TEST_F(NqcLogTest, EntryPoints) {
  RecordingSink sink("rec");
  int32_t error = 0;
  // Creates the session and attaches the sink in one call.
  manager->get_or_create_session("snmp", &sink, &error);
  EXPECT_EQ(error, 0);
  nqc_log_set_mask("snmp", 4);
  EXPECT_EQ(nqc_log_set_flags("snmp", 0), 0);
  EXPECT_EQ(nqc_log_print("snmp", 4, "n=%d", 5), 0);
  // Plain text is refused even for an open level, so a single line is recorded.
  EXPECT_EQ(nqc_log_print_text("snmp", 4, "t"), -6);
  ASSERT_EQ(sink.lines.size(), 1u);
  // 70 is the full header, tag included; switched-off fields still take their width.
  EXPECT_EQ(sink.lines[0].substr(70), "n=5");
  EXPECT_EQ(nqc_log_get_session("snmp"), Session("snmp"));
}

TEST_F(NqcLogTest, SessionExtras) {
  CNqcLogSession* s = new CNqcLogSession("orig");
  RecordingSink a("a"), b("b");
  s->add_sink(&a);
  s->add_sink(&b);
  s->set_mask(31);
  // Sets name and flags for good, not just for this line, as the two checks below show.
  EXPECT_EQ(s->print_as("other", 1, 0, "x"), 0);
  EXPECT_EQ(s->get_flags(), 0);
  EXPECT_STREQ(s->get_name(), "other");
  // The text is refused, but the new name is stored before that.
  EXPECT_EQ(s->print_text_as("third", 1, "x"), -6);
  EXPECT_STREQ(s->get_name(), "third");
  ASSERT_EQ(a.lines.size(), 1u);
  // Offset 45 is where the name column starts.
  EXPECT_EQ(a.lines[0].substr(45), "other           , Error, x");
  INqcPtrList<INqcLogSink>* sinks = s->list_sinks();
  ASSERT_NE(sinks, nullptr);
  EXPECT_EQ(sinks->get_count(), 2u);
  sinks->release();  // does not own the sinks
  s->release();
}

}  // namespace
}  // namespace Qvpf
