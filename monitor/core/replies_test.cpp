// The device's PJL replies: framing across reads, and what each reply kind
// sets in the port's variables.
#include <cstring>
#include <string>
#include <vector>

#include "pjl_device.h"
#include "portio.h"
#include "replies.h"
#include "stand/monitor.h"
#include "statusblock.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Statmon::ReplyState;

// Drives the reply parser with PJL text on a port opened over a PjlDevice and checks the cursor,
// the parser's state and the port's variables afterwards. Step makes a single ReplyStep call on a
// private NUL-terminated copy, while Feed goes through the replyStep seam and keeps the unfinished
// rest for its next call. Parser state lives in the port, so the calls of one test build on each
// other, and a value from an earlier step stays until Clear or a new reply replaces it.
// JobReplyTest and PanelTest add a cleared job variable and a tray table to the same setup.
const std::string kDeviceReply = "@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f";

// The "PrinterDisplay" value of a text: 16, then the UTF-16 characters.
std::string DisplayValue(const std::u16string& chars) {
  // 132 bytes are the 4 of the number and room for 64 UTF-16 units, which is the longest text this
  // may be given; the tail stays zero.
  std::string v(132, '\0');
  DWORD sixteen = 16;
  memcpy(v.data(), &sixteen, 4);
  memcpy(v.data() + 4, chars.data(), chars.size() * 2);
  return v;
}

DWORD Word(const std::string& bytes, size_t at) {
  DWORD w = 0;
  // A value too short for the word gives 0, so an expected 0 does not prove that the value exists.
  if (bytes.size() >= at + 4) memcpy(&w, bytes.data() + at, 4);
  return w;
}

class ReplyTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    Statmon::InstallPortParts();
    // Feed calls through the replyStep seam, so the parser has to be installed before a test runs.
    Statmon::InstallReplyParts();
    InstallPrinter(u"P1", u"USB001");
    device_ = AddPjlPort(u"USB001");
    port_ = OpenAdded(u"USB001", u"P1");
    ASSERT_NE(port_, nullptr);
    port_->modelMask = kModelMask;
  }
  ReplyState* State() { return Statmon::ReplyStateOf(port_); }

  // One reply step over `text`; *cursor gets where it stopped.
  int Step(const std::string& text, size_t* cursor = nullptr, BOOL publish = FALSE, DWORD* flags = nullptr) {
    buffer_.assign(text.begin(), text.end());
    // ReplyStep finds its end with strlen and strchr, so the copy needs a closing NUL; NULs inside
    // `text` are copied as well.
    buffer_.push_back('\0');
    char* at = buffer_.data();
    int r = Statmon::ReplyStep(buffer_.data(), &at, port_, flags, publish);
    // An offset is handed out because buffer_ is refilled by the next call and a pointer into it
    // would go stale.
    if (cursor) *cursor = static_cast<size_t>(at - buffer_.data());
    return r;
  }
  // Steps reply by reply as the port readers do; the unfinished rest.
  std::string Feed(const std::string& text) {
    std::string t = kept_ + text;
    kept_.clear();
    // With the full size as the default nothing is kept unless the step reports an earlier offset;
    // a reply given up reports the size itself and so leaves no rest.
    DWORD unfinished = static_cast<DWORD>(t.size());
    if (Statmon::GetSeams().replyStep(port_, t.data(), static_cast<DWORD>(t.size()), FALSE, &unfinished) == 1 &&
        unfinished < t.size())
      kept_ = t.substr(unfinished);
    return kept_;
  }
  void Clear(const char* name) {
    Statmon::StatusVariable* v = Statmon::FindStatusVariable(name, port_->variables, port_, FALSE);
    ASSERT_NE(v, nullptr);
    // Dropping the value and its marks makes a later match proof that the next reply set it, not a
    // leftover.
    Statmon::Free(v->value);
    v->value = nullptr;
    v->changed = 0;
    v->publishFlags = 0;
  }
  Statmon::StatusVariable* Var(const char* name) {
    return Statmon::FindStatusVariable(name, port_->variables, port_, FALSE);
  }
  std::string Display() { return ValueOf(port_, "PrinterDisplay"); }

  std::shared_ptr<PjlDevice> device_;
  Statmon::PortRecord* port_ = nullptr;
  std::vector<char> buffer_;
  std::string kept_;
};

// ---- Framing -------------------------------------------------------------------
TEST_F(ReplyTest, WholeStatusReplyIsOneStep) {
  size_t cursor = 0;
  EXPECT_EQ(Step(kDeviceReply + "rest", &cursor), 0);
  EXPECT_EQ(cursor, kDeviceReply.size());
  EXPECT_EQ(Display(), DisplayValue(u"READY"));
  EXPECT_EQ(State()->lastResult, Statmon::kReplyEnded);
}

TEST_F(ReplyTest, ReplyCutAtEveryByteCompletesWithTheRest) {
  for (size_t cut = 1; cut < kDeviceReply.size(); ++cut) {
    SCOPED_TRACE(cut);
    Clear("PrinterDisplay");
    std::string head = kDeviceReply.substr(0, cut);
    size_t lastLine = head.rfind('\n');
    // Finished lines are consumed and a cut line is handed back from its start: cut at 40, the
    // last newline is at 32, so the cursor is 33 and "DISPLAY" is kept. Up to cut 20 the head line
    // itself is open and the cursor is 0.
    size_t expected = lastLine == std::string::npos ? 0 : lastLine + 1;
    size_t cursor = 99;
    ASSERT_EQ(Step(head, &cursor), 1);
    ASSERT_EQ(cursor, expected);
    size_t done = 0;
    ASSERT_EQ(Step(head.substr(cursor) + kDeviceReply.substr(cut), &done), 0);
    EXPECT_EQ(done, head.size() - cursor + kDeviceReply.size() - cut);
    EXPECT_EQ(Display(), DisplayValue(u"READY"));
    EXPECT_EQ(State()->remainder, nullptr);
  }
}

TEST_F(ReplyTest, HeadLineStillArriving) {
  std::string text = "@PJL USTA";
  const char* at = nullptr;
  EXPECT_EQ(Statmon::DispatchReply(text.c_str(), &at, State(), port_, nullptr), Statmon::kReplyOpen);
  EXPECT_EQ(at, text.c_str());
  size_t cursor = 9;
  EXPECT_EQ(Step(text, &cursor), 1);
  EXPECT_EQ(cursor, 0u);
  EXPECT_STREQ(State()->remainder, "@PJL USTA");
}

TEST_F(ReplyTest, UnknownReplyIsSkippedToItsFormFeedAlsoAcrossReads) {
  size_t cursor = 0;
  std::string echo = "@PJL ECHO 1234\r\nmore\r\n\f";
  EXPECT_EQ(Step(echo + kDeviceReply, &cursor), 0);
  EXPECT_EQ(cursor, echo.size());

  // Through the readers' step: the echo over three reads, then the status.
  EXPECT_EQ(Feed("@PJL ECHO 12"), "@PJL ECHO 12");
  // The joined text now has its newline and matches no head, so all of it is discarded; nothing is
  // kept although no form feed has come yet.
  EXPECT_EQ(Feed("34\r\nstill the echo"), "");
  EXPECT_TRUE(State()->skipping);
  // The DISPLAY line is still part of the echo and is skipped up to the form feed; the status
  // reply behind it is then matched by its head.
  EXPECT_EQ(Feed(" DISPLAY=\"NO\"\r\n\f" + kDeviceReply), "");
  EXPECT_FALSE(State()->skipping);
  EXPECT_EQ(Display(), DisplayValue(u"READY"));
}

TEST_F(ReplyTest, GarbageAndNulsBeforeAReply) {
  // NULs inside a read, lone form feeds, bytes of no reply, "@@@" without
  // a line end straight before a reply's head: the reply is still read.
  std::string garbage("\x01\xFF\0\0\f\f\xFE junk\r\n@@@", 17);
  // The 17 counts bytes past the embedded NULs, which a plain literal would stop at. The junk
  // after the second form feed is skipped only to the head at the fourth @, not to the form feed
  // that ends the status reply.
  EXPECT_EQ(Feed(garbage + kDeviceReply), "");
  EXPECT_EQ(Display(), DisplayValue(u"READY"));
  Clear("PrinterDisplay");
  // An @ without a newline could still become a head, so it is held; joined with the reply it
  // matches none and is skipped for 3 bytes up to the real head.
  EXPECT_EQ(Feed("@@@"), "@@@");
  EXPECT_EQ(Feed(kDeviceReply), "");
  EXPECT_EQ(Display(), DisplayValue(u"READY"));
}

TEST_F(ReplyTest, SameRemainderThreeTimesIsGivenUp) {
  std::string text = "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJ";
  size_t cursor = 0;
  ASSERT_EQ(Step(text, &cursor), 1);
  ASSERT_NE(State()->partial, nullptr);
  std::string rest = text.substr(cursor);
  EXPECT_EQ(rest, "NAME=\"MSJ");
  // Equal text a second time only sets `repeated`; the cursor stays at 0, so the caller still
  // keeps the rest.
  EXPECT_EQ(Step(rest, &cursor), 1);
  EXPECT_TRUE(State()->repeated);
  EXPECT_EQ(cursor, 0u);
  // The third time: given up, the record under construction freed.
  EXPECT_EQ(Step(rest, &cursor), 1);
  EXPECT_EQ(cursor, rest.size());
  EXPECT_EQ(State()->partial, nullptr);
  EXPECT_TRUE(State()->skipping);
  EXPECT_EQ(Step("OB 1\"\r\n\f" + kDeviceReply, &cursor), 0);
  EXPECT_EQ(cursor, 8u);
  EXPECT_EQ(Step(kDeviceReply, &cursor), 0);
  EXPECT_EQ(Display(), DisplayValue(u"READY"));
}

TEST_F(ReplyTest, ContinuedReplyStaysWithItsHandler) {
  size_t cursor = 0;
  ASSERT_EQ(Step("@PJL USTATUS DEVICE\r\nCODE=10001\r\n", &cursor), 1);
  // A job head inside a status reply is only a line the status loop skips.
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\n\f", &cursor), 0);
  // A staged record here would mean that START had reached the job handlers instead of the status
  // table, which has no such word.
  EXPECT_EQ(State()->partial, nullptr);
}

TEST_F(ReplyTest, VariablesReplySetsTheFlagsBitConfigurationDoesNot) {
  DWORD flags = 0;
  EXPECT_EQ(Step("@PJL INFO VARIABLES\r\nCOPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\n\f", nullptr, FALSE, &flags), 0);
  EXPECT_EQ(flags, 0x80000000u);
  flags = 0;
  EXPECT_EQ(Step("@PJL INFO CONFIG\r\nMEMORY=65536\r\n\f", nullptr, FALSE, &flags), 0);
  EXPECT_EQ(flags, 0u);
}

TEST_F(ReplyTest, ConfigurationRemovesItsOptionsOnlyWhenItStarts) {
  Statmon::AddOption(1001, 1001, 0, port_);
  Statmon::AddOption(1, 1, 0, port_);
  size_t cursor = 0;
  // LANG is too short for the LANGUAGES keyword and has no newline, so the step stops before it
  // with the reply open.
  ASSERT_EQ(Step("@PJL INFO CONFIG\r\nMEMORY=65536\r\nLANG", &cursor), 1);
  EXPECT_FALSE(Statmon::HasOption(1001, 1001, port_));
  EXPECT_FALSE(Statmon::HasOption(1, 1, port_));
  // Put back by hand in the middle of the reply: the continuation runs with lastResult open and
  // must not remove it a second time.
  Statmon::AddOption(1, 1, 0, port_);
  EXPECT_EQ(Step("LANGUAGES [1 ENUMERATED]\r\n\tPCLXL\r\n\f", &cursor), 0);
  EXPECT_TRUE(Statmon::HasOption(1, 1, port_));
}

TEST_F(ReplyTest, CompleteReplyPublishesWhenAsked) {
  Stand::StatusMgr::SetItem(u"P1", "PrinterDisplay", std::string(132, '\0'));
  Link(port_, u"P1");
  EXPECT_EQ(Step(kDeviceReply, nullptr, TRUE), 0);
  auto published = Stand::StatusMgr::GetItem(u"P1", "PrinterDisplay");
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(*published, DisplayValue(u"READY"));
}

// ---- Status, page and identity ------------------------------------------------
TEST_F(ReplyTest, DisplayTexts) {
  auto display = [&](const std::string& line) {
    Clear("PrinterDisplay");
    EXPECT_EQ(Step("@PJL USTATUS DEVICE\r\n" + line + "\r\n\f"), 0) << line;
    return Display();
  };
  EXPECT_EQ(display("DISPLAY=\"READY\""), DisplayValue(u"READY"));
  // Only the mark is reset and the value kept, so the next reply is compared with an equal text.
  Var("PrinterDisplay")->changed = 0;
  EXPECT_EQ(Step("@PJL USTATUS DEVICE\r\nDISPLAY=\"READY\"\r\n\f"), 0);
  EXPECT_EQ(Var("PrinterDisplay")->changed, 0);  // the same again changes nothing

  std::string forty(40, 'x');
  // Letters that differ by position show where the cut falls: the 32 taken run A to Z and then A
  // to F.
  for (int i = 0; i < 40; ++i) forty[i] = static_cast<char>('A' + i % 26);
  std::u16string first32;
  for (int i = 0; i < 32; ++i) first32 += static_cast<char16_t>(u'A' + i % 26);
  EXPECT_EQ(display("DISPLAY=\"" + forty + "\""), DisplayValue(first32));
  // E2 9C 93 is the check mark U+2713, which is expected as a plain V.
  EXPECT_EQ(display("DISPLAY=\"OK \xE2\x9C\x93\""), DisplayValue(u"OK V"));

  // The private marks at 23 and 31 blank the characters between them.
  std::string marked = std::string(23, 'a') + "\xEE\x80\x81" + std::string(7, 'b') + "\xEE\x80\x82" + "cc";
  // Both marks are blanked too, so positions 23 to 31 become nine spaces, and the two c at 32 and
  // 33 fall behind the 32-character limit.
  std::u16string blanked = std::u16string(23, u'a') + std::u16string(9, u' ');
  EXPECT_EQ(display("DISPLAY=\"" + marked + "\""), DisplayValue(blanked));

  EXPECT_EQ(display("DISPLAY=READY"), "");  // no quote: ignored
  EXPECT_EQ(display("DISPLAY=\"\xC3\x28\""), "");  // invalid UTF-8: unchanged
  // Without its carriage return the text is cut inside its own line.
  Clear("PrinterDisplay");
  EXPECT_EQ(Step("@PJL USTATUS DEVICE\r\nDISPLAY=\"BUSY\"\nONLINE=TRUE\r\n\f"), 0);
  EXPECT_EQ(Display(), DisplayValue(u"BUSY"));
}

TEST_F(ReplyTest, PagesOfTheJob) {
  Put(port_, "PrintingJobInfo2", std::string(320, '\0'));
  auto page = [&](const std::string& n) { return Step("@PJL USTATUS PAGE\r\n" + n + "\r\n\f"); };
  // Byte 292 of the 320-byte record holds the page number.
  auto pages = [&] { return Word(ValueOf(port_, "PrintingJobInfo2"), 292); };
  EXPECT_EQ(page("1"), 0);
  EXPECT_EQ(page("2"), 0);
  EXPECT_EQ(page("3"), 0);
  EXPECT_EQ(pages(), 3u);
  Var("PrintingJobInfo2")->changed = 0;
  // Page 3 again leaves the number as it is but must still mark the variable.
  EXPECT_EQ(page("3"), 0);
  EXPECT_EQ(pages(), 3u);
  EXPECT_EQ(Var("PrintingJobInfo2")->changed, 1);
  Put(port_, "PrintingJobInfo2", std::string(320, '\0'));  // a new record
  EXPECT_EQ(page("1"), 0);
  EXPECT_EQ(pages(), 1u);
  // Page 0 and a reply of two lines are not taken.
  EXPECT_EQ(page("0"), 0);
  EXPECT_EQ(Step("@PJL USTATUS PAGE\r\n4\r\n5\r\n\f"), 0);
  EXPECT_EQ(pages(), 1u);
  // Twenty digits: no overflow.
  EXPECT_EQ(page("99999999999999999999"), 0);
  EXPECT_EQ(pages(), 0xFFFFFFFFu);
}

TEST_F(ReplyTest, PageCounterIsMarkedEvenWhenEqual) {
  EXPECT_EQ(Step("@PJL INFO PAGECOUNT\r\nPAGECOUNT=12345\r\n\f"), 0);
  EXPECT_EQ(Words(port_, "PageCount"), std::vector<DWORD>{12345});
  // Unlike the display text, an equal page count is marked as changed again.
  Var("PageCount")->changed = 0;
  EXPECT_EQ(Step("@PJL INFO PAGECOUNT\r\nPAGECOUNT=12345\r\n\f"), 0);
  EXPECT_EQ(Var("PageCount")->changed, 1);
  // A line shorter than the number's place is read inside the line.
  EXPECT_EQ(Step("@PJL INFO PAGECOUNT\r\n77\r\n\f"), 0);
  EXPECT_EQ(Words(port_, "PageCount"), std::vector<DWORD>{0});
}

// A count that does not fit 32 bits is refused whole: the last count stays,
// and the reply is still taken so that the next one is read.
TEST_F(ReplyTest, PageCounterThatDoesNotFitKeepsTheLastCount) {
  EXPECT_EQ(Step("@PJL INFO PAGECOUNT\r\nPAGECOUNT=12345\r\n\f"), 0);
  Var("PageCount")->changed = 0;
  // 4294967296 is the first value past 32 bits and 42949672960 is ten times it; cut to 32 bits
  // both would be 0. The 21 digits of the last one do not fit 64 bits either.
  for (const char* number : {"42949672960", "4294967296", "123456789012345678901"}) {
    SCOPED_TRACE(number);
    size_t cursor = 0;
    const std::string reply = std::string("@PJL INFO PAGECOUNT\r\nPAGECOUNT=") + number + "\r\n\f";
    EXPECT_EQ(Step(reply + kDeviceReply, &cursor), 0);
    EXPECT_EQ(cursor, reply.size());
    EXPECT_EQ(Words(port_, "PageCount"), std::vector<DWORD>{12345});
    EXPECT_EQ(Var("PageCount")->changed, 0);
  }
  EXPECT_EQ(Step("@PJL INFO PAGECOUNT\r\nPAGECOUNT=4294967295\r\n\f"), 0);
  EXPECT_EQ(Words(port_, "PageCount"), std::vector<DWORD>{0xFFFFFFFFu});
}

TEST_F(ReplyTest, ServiceTag) {
  EXPECT_EQ(Step("@PJL INFO SERVICETAG\r\n7QXK29ABZZ\r\n\f"), 0);
  // Seven characters and a NUL are stored; the explicit length 8 makes the comparison cover the
  // NUL too.
  EXPECT_EQ(std::string(port_->serviceTag, 8), std::string("7QXK29A\0", 8));
  EXPECT_EQ(ValueOf(port_, "ServiceTag"), "");  // no client request
  port_->clientRequest = 1;
  EXPECT_EQ(Step("@PJL INFO SERVICETAG\r\nABCDEFGHIJ\r\n\f"), 0);
  EXPECT_EQ(ValueOf(port_, "ServiceTag").substr(0, 8), std::string("ABCDEFG\0", 8));
  EXPECT_EQ(Var("ServiceTag")->changed, 1);
  // A short line gives what it has, never what follows it.
  EXPECT_EQ(Step("@PJL INFO SERVICETAG\r\nAB\r\n\f"), 0);
  // The rest of the field has to be zero, or CDEFG of the tag before would show behind AB.
  EXPECT_EQ(std::string(port_->serviceTag, 8), std::string("AB\0\0\0\0\0\0", 8));
}

TEST_F(ReplyTest, DisplayLanguage) {
  EXPECT_EQ(Step("@PJL DINQUIRE LANG\r\nJAPANESE\r\n\f"), 0);
  EXPECT_EQ(port_->displayLang, 14);
  EXPECT_EQ(Step("@PJL DINQUIRE LANG\r\n\"JAPANESE\"\r\n\f"), 0);
  // A quoted name is not recognised and sets 0, which also replaces the 14 from the reply before.
  EXPECT_EQ(port_->displayLang, 0);
  port_->clientRequest = 1;
  EXPECT_EQ(Step("@PJL DINQUIRE LANG\r\nHUNGARIAN\r\n\f"), 0);
  EXPECT_EQ(Words(port_, "DisplayLang"), std::vector<DWORD>{19});
}

TEST_F(ReplyTest, CancelResults) {
  // CANCELED without a value on a PostScript job: the next name is ignored.
  port_->postScriptJob = 1;
  Statmon::JobEntry* job = Statmon::QueueJob(17, port_);
  strcpy(job->jobName, "0350430000001234");
  Put(port_, "PrintingJobInfo2", std::string(320, '\0'));
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nCANCELED\r\nSTART\r\nNAME=\"0350430000001234\"\r\n\f"), 0);
  // NAME used up the skip that CANCELED had asked for, so the flag is back at 0. A matched entry
  // would have lost its name.
  EXPECT_EQ(port_->skipNextName, 0);
  EXPECT_STREQ(job->jobName, "0350430000001234");  // not matched
  port_->postScriptJob = 0;
  Statmon::FreeTrackedJobs(port_);

  // HOST_CANCELED: the job is cancelled, one DELETE.
  Statmon::PrinterLink* link = Link(port_, u"P1");
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P1"), &printer, nullptr));
  link->printerHandle = printer;
  port_->currentLink = link;
  DWORD id = Stand::QueueSpoolJob(u"P1", u"Doc", u"anna", 0);
  Statmon::QueueJob(id, port_);
  port_->state |= Statmon::kInJob | Statmon::kHeaderSent;
  Stand::TakeSetJobCalls();
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nRESULT=HOST_CANCELED\r\n\f"), 0);
  size_t deletes = 0;
  for (const auto& c : Stand::TakeSetJobCalls()) deletes += c.command == JOB_CONTROL_DELETE && c.jobId == id;
  EXPECT_EQ(deletes, 1u);
  EXPECT_EQ(port_->deletedSeen, 1);
}

// ---- Job replies -----------------------------------------------------------------
class JobReplyTest : public ReplyTest {
 protected:
  void SetUp() override {
    ReplyTest::SetUp();
    // With no value in place the first started job becomes the variable's value; a job already
    // there would leave it only queued.
    Clear("PrintingJobInfo2");
  }
  Statmon::StatusVariable* Info() { return Var("PrintingJobInfo2"); }
  DWORD InfoJob() { return Info()->value ? Word(ValueOf(port_, "PrintingJobInfo2"), 288) : 0; }
  Statmon::ReplyEventList* Queue() { return port_->replyEvents; }
  // Walks the list because `count` is something else: after the first start the list has one entry
  // and `count` is 0.
  size_t QueueLength() {
    size_t n = 0;
    for (auto* e = Queue()->first; e; e = e->next) ++n;
    return n;
  }
};

TEST_F(JobReplyTest, StartThenJobNumber) {
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 17\"\r\n\f"), 0);
  EXPECT_EQ(InfoJob(), 17u);
  EXPECT_EQ(Info()->publishFlags, 0x102u);
  EXPECT_EQ(Info()->changed, 1);
  ASSERT_EQ(QueueLength(), 1u);
  EXPECT_EQ(Queue()->count, 0u);
  // Variable and queue hold separate copies of the same job; with a shared one, Clear would free
  // the record under the queue.
  EXPECT_NE(Queue()->first->record, Info()->value);
  EXPECT_EQ(Word(std::string(reinterpret_cast<char*>(Queue()->first->record), 320), 288), 17u);
  EXPECT_EQ(State()->partial, nullptr);

  // The end: a new record for 17 with the end bit.
  BYTE* started = Info()->value;
  // PAGES=1 matches the PAGE keyword by its prefix and is passed over.
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nEND\r\nNAME=\"MSJOB 17\"\r\nPAGES=1\r\n\f"), 0);
  EXPECT_NE(Info()->value, started);
  EXPECT_EQ(InfoJob(), 17u);
  EXPECT_TRUE(Info()->publishFlags & 0x200);
}

TEST_F(JobReplyTest, SecondStartWhileTheFirstRunsIsQueued) {
  ASSERT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 17\"\r\n\f"), 0);
  BYTE* published = Info()->value;
  // Job 17 has not ended, so its record stays in the variable, the same pointer, and job 18 goes
  // behind it in the queue.
  ASSERT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 18\"\r\n\f"), 0);
  EXPECT_EQ(Info()->value, published);
  EXPECT_EQ(InfoJob(), 17u);
  ASSERT_EQ(QueueLength(), 2u);
  EXPECT_EQ(Word(std::string(reinterpret_cast<char*>(Queue()->first->next->record), 320), 288), 18u);
  EXPECT_EQ(Queue()->first->next->publishFlags, 0x102u);

  // With an empty queue the new queue counts 1.
  Statmon::ClearReplyEvents(port_);
  ASSERT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 19\"\r\n\f"), 0);
  ASSERT_EQ(QueueLength(), 1u);
  EXPECT_EQ(Queue()->count, 1u);
}

TEST_F(JobReplyTest, NamesOfQueuedJobs) {
  std::string name24 = "035043000000123456789ABC";
  ASSERT_EQ(name24.size(), 24u);
  Statmon::JobEntry* a = Statmon::QueueJob(31, port_);
  strcpy(a->jobName, name24.c_str());
  Statmon::JobEntry* b = Statmon::QueueJob(32, port_);
  strcpy(b->jobName, "SHORT");
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name24 + "\"\r\n\f"), 0);
  EXPECT_EQ(InfoJob(), 31u);
  EXPECT_STREQ(a->jobName, "");  // matches once
  Clear("PrintingJobInfo2");
  // The entry's name was emptied by the match, so the same name now finds no job and the variable
  // stays without a value.
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name24 + "\"\r\n\f"), 0);
  EXPECT_EQ(Info()->value, nullptr);
  // An empty name no longer finds the entry whose name was cleared.
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"\"\r\n\f"), 0);
  EXPECT_EQ(Info()->value, nullptr);
  // A shorter name is compared without its closing quote.
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"SHORT\"\r\n\f"), 0);
  EXPECT_EQ(InfoJob(), 32u);
  // Neither quoted nor "03": nothing.
  Clear("PrintingJobInfo2");
  strcpy(b->jobName, "ABC");
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=ABC\r\n\f"), 0);
  EXPECT_EQ(Info()->value, nullptr);
  EXPECT_STREQ(b->jobName, "ABC");
  // The end-of-job reply looks up the end name.
  strcpy(b->endName, "03END");
  // Starting by number puts job 32 in the variable first; since the job id is then the same before
  // and after the end reply, the 0x200 bit is what proves that 03END was found.
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 32\"\r\n\f"), 0);
  EXPECT_EQ(Step("@PJL USTATUS JOB\r\nEND\r\nNAME=03END\r\n\f"), 0);
  EXPECT_EQ(InfoJob(), 32u);
  EXPECT_TRUE(Info()->publishFlags & 0x200);
}

TEST_F(JobReplyTest, NameWithoutARecordChangesNothing) {
  // EOJ replies share the NAME handler but stage no record, so the number 4 has nothing to be
  // committed with.
  EXPECT_EQ(Step("@PJL USTATUS EOJ\r\nNAME=\"MSJOB 4\"\r\n\f"), 0);
  EXPECT_EQ(Info()->value, nullptr);
  EXPECT_EQ(QueueLength(), 0u);
}

// ---- Configuration and panel ---------------------------------------------------
class PanelTest : public ReplyTest {
 protected:
  // "PrinterBinConfig" with trays 2001, 1 and 2 of kind 1.
  void SetUp() override {
    ReplyTest::SetUp();
    // 40 bytes are a 4-byte count and three entries of 12, each with the tray id in its first WORD
    // and the kind in its second.
    std::string bins(40, '\0');
    DWORD count = 3;
    memcpy(bins.data(), &count, 4);
    const WORD ids[3] = {2001, 1, 2};
    for (int i = 0; i < 3; ++i) {
      WORD kind = 1;
      memcpy(bins.data() + 4 + 12 * i, &ids[i], 2);
      memcpy(bins.data() + 6 + 12 * i, &kind, 2);
    }
    Put(port_, "PrinterBinConfig", bins);
  }
  // `entry` is the position in the table, not the tray number: 0 is tray 2001, 1 and 2 are trays 1
  // and 2.
  WORD TrayKind(int entry) {
    std::string v = ValueOf(port_, "PrinterBinConfig");
    WORD k = 0;
    memcpy(&k, v.data() + 6 + 12 * entry, 2);
    return k;
  }
  int Config(const std::string& body) { return Step("@PJL INFO CONFIG\r\n" + body + "\f"); }
  int Variables(const std::string& body) { return Step("@PJL INFO VARIABLES\r\n" + body + "\f"); }
  std::vector<DWORD> Value(const char* name) { return Words(port_, name); }
};

TEST_F(PanelTest, TrayKinds) {
  EXPECT_EQ(Config("INTRAY2 TYPE=LARGE\r\n"), 0);
  EXPECT_EQ(TrayKind(2), 1);
  EXPECT_EQ(Config("INTRAY2TYPE=LARGE\r\n"), 0);
  EXPECT_EQ(TrayKind(2), 3);
  EXPECT_EQ(Config("INTRAY1TYPE=NORMAL\r\nINTRAY0TYPE=LARGE\r\nINTRAY1TYPE=HUGE\r\n"), 0);
  EXPECT_EQ(TrayKind(1), 2);
  EXPECT_EQ(TrayKind(0), 1);
  EXPECT_EQ(Config("INTRAY99999999999999999999TYPE=LARGE\r\n"), 0);
}

TEST_F(PanelTest, DuplexAndOutputTrays) {
  EXPECT_EQ(Config("DUPLEX\r\n"), 0);
  EXPECT_TRUE(Statmon::HasOption(1, 1, port_));
  // A reply that starts afresh removes the option first, and this one has no DUPLEX line to add it
  // back.
  EXPECT_EQ(Config("MEMORY=65536\r\n"), 0);
  EXPECT_FALSE(Statmon::HasOption(1, 1, port_));
  EXPECT_EQ(Config("OUT TRAYSOUTTRAY1\r\nDUPLEX\r\n"), 0);
  EXPECT_FALSE(Statmon::HasOption(6001, 6001, port_));
  EXPECT_TRUE(Statmon::HasOption(1, 1, port_));  // the reply went on
  EXPECT_EQ(Config("OUT TRAYSOUTTRAY2\r\n\tmore\r\n"), 0);
  EXPECT_TRUE(Statmon::HasOption(6001, 6001, port_));
}

TEST_F(PanelTest, PowerSaveTimes) {
  EXPECT_EQ(Variables("POWERSAVETIME=30 [5 ENUMERATED]\r\n\t1\r\n\t15\r\n"), 0);
  EXPECT_EQ(Value("OppPowerSaveTime"), std::vector<DWORD>{30});
  EXPECT_EQ(Value("OppPowerSaveTime2"), std::vector<DWORD>{});
  // POWERSAVETIME matches here as a prefix, and the 2 behind it selects the second variable.
  EXPECT_EQ(Variables("POWERSAVETIME2=30\r\n"), 0);
  EXPECT_EQ(Value("OppPowerSaveTime2"), std::vector<DWORD>{30});
  EXPECT_EQ(Variables("POWERSAVETIME=123456789012345678901\r\n"), 0);
  EXPECT_EQ(Value("OppPowerSaveTime"), std::vector<DWORD>{0xFFFFFFFFu});
}

TEST_F(PanelTest, PaperTypes) {
  EXPECT_EQ(Variables("PAPERTYPE3=RECYCLE\r\nPAPERTYPE7=CARD\r\nPAPERTYPE1=GLOSSY\r\n"), 0);
  EXPECT_EQ(Value("OppPaperType3"), std::vector<DWORD>{16});
  // PAPERTYPE7 goes into the variable without a number; GLOSSY is not a known value and stores
  // nothing.
  EXPECT_EQ(Value("OppPaperType"), std::vector<DWORD>{3});
  EXPECT_EQ(Value("OppPaperType1"), std::vector<DWORD>{});
  EXPECT_EQ(Variables("PAPERSORT=ON\r\nINTRAYMTDIR=LONG\r\n"), 0);
  EXPECT_EQ(Value("OppPaperSort"), std::vector<DWORD>{1});
  EXPECT_EQ(Value("OppIntrayMTDir"), std::vector<DWORD>{1});
}

TEST_F(PanelTest, TrayMasksOverTheirLines) {
  // A table that holds the two mask variables: this port's copy is given
  // their names. The port has two input trays.
  Var("OppPaperSort")->name = "OppPaperFeed";
  Var("OppIntrayMTDir")->name = "OppIntrayFixed";
  ASSERT_EQ(Statmon::CountInputTrays(port_, nullptr), 2u);
  EXPECT_EQ(Variables("PAPERFEED1=ON\r\nPAPERFEED2=OFF\r\nPAPERFEED-M=ON\r\n"), 0);
  // Tray 1 is bit 0, tray 2 bit 1 and the manual tray bit 31: on, off, on gives 0x80000001.
  EXPECT_EQ(Value("OppPaperFeed"), std::vector<DWORD>{0x80000001u});
  // Lines 2 then 1: the mask is dropped at the first and started again at 1.
  Clear("OppPaperFeed");
  EXPECT_EQ(Variables("PAPERFEED2=ON\r\nPAPERFEED1=OFF\r\nPAPERFEED2=ON\r\nPAPERFEED-M=OFF\r\n"), 0);
  EXPECT_EQ(Value("OppPaperFeed"), std::vector<DWORD>{0x2u});
  // Without the manual tray's line nothing is stored yet.
  Clear("OppPaperFeed");
  EXPECT_EQ(Variables("PAPERFEED1=ON\r\nPAPERFEED2=ON\r\n"), 0);
  EXPECT_EQ(Value("OppPaperFeed"), std::vector<DWORD>{});

  EXPECT_EQ(Variables("INTRAY1FIXED=LETTER\r\nINTRAY2FIXED=AUTO\r\n"), 0);
  EXPECT_EQ(Value("OppIntrayFixed"), std::vector<DWORD>{0x1u});
  // The 0x1 expected below is the mask of the reply before; a mask built from these lines would
  // have bit 0 clear for AUTO on tray 1.
  EXPECT_EQ(Variables("INTRAY1FIXED=AUTO\r\nINTRAY3FIXED=LETTER\r\nINTRAY2FIXED=LETTER\r\n"), 0);
  EXPECT_EQ(Value("OppIntrayFixed"), std::vector<DWORD>{0x1u});  // out of order: dropped
}

TEST_F(PanelTest, InquireReplyReadsTheNextLine) {
  EXPECT_EQ(Step("@PJL INQUIRE OUTBIN\r\nOUTTRAY2\r\n\f"), 0);
  EXPECT_EQ(Value("OppOuttray"), std::vector<DWORD>{2});
  // Incomplete: waited for whole.
  size_t cursor = 0;
  std::string text = "@PJL INQUIRE OUTBIN\r\nOUTTRAY1\r\n";
  EXPECT_EQ(Step(text, &cursor), 1);
  // 13 is the length of "@PJL INQUIRE ", so the kept rest starts at OUTBIN and goes straight to
  // ParseInquire in the next step.
  EXPECT_EQ(cursor, 13u);
  EXPECT_EQ(Value("OppOuttray"), std::vector<DWORD>{2});
  EXPECT_EQ(Step(text.substr(cursor) + "\f", &cursor), 0);
  EXPECT_EQ(Value("OppOuttray"), std::vector<DWORD>{1});
}

TEST_F(PanelTest, KeywordsWithoutVariablesChangeNothing) {
  std::string before;
  for (const Statmon::StatusVariable* v = port_->variables; v->name; ++v) before += ValueOf(port_, v->name) + "|";
  EXPECT_EQ(Variables("COPIES=5\r\nORIENTATION=PORTLAIT\r\nRET=MEDIUM\r\nECONOMODE=ON\r\nINTRAY=INTRAY2\r\n"
                      "INTRAY1FIXED=LETTER\r\nINTRAYMTSIZE=A4\r\nPOWERSAVE=ON\r\nPOWERSAVE2=OFF\r\n"
                      "PAPERFEED1=ON\r\nTIMEOUT=15\r\nDUPLEX=ON\r\nBINDPOSITION=SHORTEDGE2\r\n"
                      "INTRAY99999999999999999999FIXED=LETTER\r\nPAPERFEED99999999999999999999=ON\r\n"
                      "COPIES=99999999999999999999\r\n"),
            0);
  std::string after;
  for (const Statmon::StatusVariable* v = port_->variables; v->name; ++v) after += ValueOf(port_, v->name) + "|";
  EXPECT_EQ(after, before);
  // PAPERFEED1 and INTRAY1FIXED would begin a mask, but without their variables none may be left
  // under construction.
  EXPECT_EQ(State()->partial, nullptr);
}

}  // namespace
}  // namespace StatmonTest
