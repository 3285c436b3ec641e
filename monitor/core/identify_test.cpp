// Device identification over USB, the model check, a silent device, and the
// service-tag, display-language and raw PJL queries.
#include <cstring>
#include <string>

#include "pjl_device.h"
#include "portio.h"
#include "stand/clock.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::TakePortCalls;

// The tests run the query code against a simulated PJL device: open a port, script the device's
// ID, replies or silence, call a query, then check the port record and what the device received. A
// seam replaced in a test body goes on top of what SetUp installed.
class IdentifyTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    Statmon::InstallPortParts();
    InstallPrinter(u"P1", u"USB001");
    InstallPrinter(u"P2", u"QVUSB1");
  }
  // Points device_ at the port opened last, so after a second call the earlier device is no longer
  // reachable through it.
  Statmon::PortRecord* OpenUsb(const std::u16string& port, const std::u16string& printer) {
    device_ = AddPjlPort(port);
    return OpenAdded(port, printer);
  }
  std::shared_ptr<PjlDevice> device_;
};

TEST_F(IdentifyTest, UsbPortsAskWithTheirControlCode) {
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  EXPECT_TRUE(Statmon::QueryDevice(p));
  ASSERT_EQ(device_->controls.size(), 1u);
  EXPECT_EQ(device_->controls[0], 0x16000Cu);
  EXPECT_EQ(device_->offered[0], 2047u);

  Statmon::PortRecord* q = OpenUsb(u"QVUSB1", u"P2");
  EXPECT_TRUE(Statmon::QueryDevice(q));
  // device_ now belongs to QVUSB1, so the count of 1 is this device's first request, not a second
  // one on USB001.
  ASSERT_EQ(device_->controls.size(), 1u);
  EXPECT_EQ(device_->controls[0], 0x220414u);
  EXPECT_EQ(device_->offered[0], 2049u);
  EXPECT_TRUE(q->modelSupported);
  // A prefix without text is no answer.
  device_->deviceId = "";
  EXPECT_FALSE(Statmon::QueryDevice(q));
  EXPECT_TRUE(q->state & Statmon::kDeviceSilent);
}

TEST_F(IdentifyTest, ModelCheckAndTheUsableRule) {
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  struct Case {
    std::string id;
    BOOL result;
    LONG supported;
    uint64_t mask;
    DWORD condition;  // second word of "PrinterStatus" afterwards
  } cases[] = {
      {"MFG:Kestrova;MDL:R900n;", TRUE, 1, 1ull << 42, 2048},
      {"MDL:R900n;   ", TRUE, 1, 1ull << 42, 2048},
      {"MODEL:Pellaro T740;CMD:PJL;", TRUE, 1, 1ull << 42, 2048},
      {"MDL:R900n", FALSE, 0, 0, 2048},  // not usable: nothing is decided
      {"MFG:Other;MDL:Z100;", FALSE, 0, 0, 512},
      {"MDL:;", FALSE, 0, 0, 512},
      {"MDL:   ;", FALSE, 0, 0, 512},
      {"CMD:PJL;", FALSE, 0, 0, 512},
  };
  for (const Case& c : cases) {
    // Clears what the previous row decided, since a row that decides nothing would otherwise show
    // the old verdict.
    p->modelSupported = 0;
    p->modelMask = 0;
    // The second word starts at 2048, so a row that still expects 2048 shows that it has not
    // moved, while 512 shows that an unsupported model was recorded there.
    DWORD fresh[3] = {0, 2048, 0};
    Put(p, "PrinterStatus", Bytes({fresh[0], fresh[1], fresh[2]}));
    device_->deviceId = c.id;
    EXPECT_EQ(Statmon::QueryDevice(p), c.result) << c.id;
    EXPECT_EQ(p->modelSupported, c.supported) << c.id;
    EXPECT_EQ(p->modelMask, c.mask) << c.id;
    auto words = Words(p, "PrinterStatus");
    if (c.id != "CMD:PJL;") {
      ASSERT_EQ(words.size(), 3u) << c.id;
      EXPECT_EQ(words[1], c.condition) << c.id;
    }
  }
}

TEST_F(IdentifyTest, PrinterOfAnotherDriverIsNotServed) {
  // The device is set up like those the other tests accept; the difference is the false given for
  // the printer, so the refusal does not come from the device ID.
  InstallPrinter(u"P3", u"USB003", false);
  Statmon::PortRecord* p = OpenUsb(u"USB003", u"P3");
  EXPECT_FALSE(Statmon::QueryDevice(p));
  EXPECT_EQ(p->modelSupported, 0);
}

int g_identifyCancels;
// Counts cancels and then hands on to the real FinishJob, because the test also checks the emptied
// queue and the ejected jobs that FinishJob leaves behind.
BOOL CountCancels(Statmon::PortRecord* port, BOOL cancel) {
  if (cancel) ++g_identifyCancels;
  return Statmon::FinishJob(port, cancel);
}

TEST_F(IdentifyTest, SilentDeviceIsMarkedAndItsJobsCancelled) {
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  p->currentLink = Link(p, u"P1");
  ASSERT_TRUE(Statmon::QueryDevice(p));
  EXPECT_TRUE(p->state & Statmon::kDeviceKnown);
  // Silence is expected to turn {0x100, 0x20, 0xC} into {0, 256, 0x8}: the first word is cleared,
  // the second replaced, and the third loses 0x4 but keeps 0x8.
  Put(p, "PrinterStatus", Bytes({0x100, 0x20, 0x8 | 0x4}));
  // Drops the updates published so far, so that a PrinterStatus update found below comes from the
  // silent query.
  Stand::StatusMgr::TakeUpdates();
  device_->silent = true;
  EXPECT_FALSE(Statmon::QueryDevice(p));
  EXPECT_TRUE(p->state & Statmon::kDeviceSilent);
  EXPECT_FALSE(p->state & Statmon::kDeviceKnown);
  EXPECT_EQ(Words(p, "PrinterStatus"), (std::vector<DWORD>{0, 256, 0x8}));
  bool statusPublished = false;
  for (const auto& u : Stand::StatusMgr::TakeUpdates()) statusPublished |= u.item == "PrinterStatus";
  EXPECT_TRUE(statusPublished);

  // Falling silent with jobs queued cancels them.
  device_->silent = false;
  ASSERT_TRUE(Statmon::QueryDevice(p));
  g_identifyCancels = 0;
  Statmon::GetSeams().finishJob = CountCancels;
  Statmon::QueueJob(11, p);
  Statmon::QueueJob(12, p);
  Stand::TakeSetJobCalls();
  device_->silent = true;
  EXPECT_FALSE(Statmon::QueryDevice(p));
  // One cancel covers both jobs. Outside a running job FinishJob ejects 11 in its loop and 12 as
  // the tail, one SetJob call for each, which gives the two calls in queue order below.
  EXPECT_EQ(g_identifyCancels, 1);
  EXPECT_EQ(Statmon::QueuedJobs(p), 0u);
  auto ejected = Stand::TakeSetJobCalls();
  ASSERT_EQ(ejected.size(), 2u);
  EXPECT_EQ(ejected[0].jobId, 11u);
  EXPECT_EQ(ejected[1].jobId, 12u);

  // One attempt normally, three after a reset request.
  device_->controls.clear();
  EXPECT_FALSE(Statmon::QueryDevice(p));
  EXPECT_EQ(device_->controls.size(), 1u);
  device_->controls.clear();
  p->resetRequested = 1;
  // Three attempts have two gaps between them, so 2000 ticks come to 1000 a gap. The reset request
  // is used up even though the device stayed silent.
  uint64_t start = Stand::NowTicks();
  EXPECT_FALSE(Statmon::QueryDevice(p));
  EXPECT_EQ(device_->controls.size(), 3u);
  EXPECT_EQ(Stand::NowTicks() - start, 2000u);
  EXPECT_EQ(p->resetRequested, 0);
  // Answering again clears the silence.
  device_->silent = false;
  EXPECT_TRUE(Statmon::QueryDevice(p));
  EXPECT_FALSE(p->state & Statmon::kDeviceSilent);
  EXPECT_TRUE(p->state & Statmon::kStatusStale);
}

TEST_F(IdentifyTest, ChannelThatCannotOpenMakesTheDeviceSilent) {
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  Stand::FailPortCall("StartDocPort", ERROR_ACCESS_DENIED);
  p->portMode = 2;
  EXPECT_FALSE(Statmon::QueryDevice(p));
  EXPECT_TRUE(p->state & Statmon::kDeviceSilent);
  EXPECT_EQ(p->portMode, 0);
  // The device got no request: the failed open alone was enough to mark it silent.
  EXPECT_TRUE(device_->controls.empty());
}

// A reply step that stores the service tag the device reports.
int StoreServiceTag(Statmon::PortRecord* port, char* text, DWORD length, BOOL, DWORD*) {
  std::string s(text, length);
  size_t at = s.find("SERVICETAG=");
  if (at != std::string::npos) strncpy(port->serviceTag, s.c_str() + at + 11, sizeof port->serviceTag);
  return 0;
}

TEST_F(IdentifyTest, ServiceTagQuery) {
  Statmon::GetSeams().replyStep = StoreServiceTag;
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  device_->replies = {"stale reply"};
  // InstallPortParts sets no discardReplies. This one reads waiting replies away, so that the
  // stale one is not taken for the answer.
  Statmon::GetSeams().discardReplies = [](Statmon::PortRecord* port) { Statmon::ReadReplies(port, FALSE); };
  TakePortCalls();
  char tag[16];
  memset(tag, 'x', sizeof tag);
  device_->replies.push_back("");  // the stale reply ends with an empty read
  device_->replies.push_back("");
  device_->replies.push_back("@PJL INFO SERVICETAG\r\nSERVICETAG=7QXK29ABZZ\r\n\f");
  ASSERT_TRUE(Statmon::QueryServiceTag(p, tag, sizeof tag));
  EXPECT_STREQ(tag, "7QXK29AB");  // at most its 8 bytes
  EXPECT_EQ(p->serviceTagStatus, 0);
  std::string sent = Written(TakePortCalls());
  EXPECT_EQ(sent, kUel + "@PJL INFO SERVICETAG\r\n" + kUel);

  // A small buffer gets what fits.
  device_->replies = {"SERVICETAG=ABCDEFGH\f"};
  // Room for four bytes means three characters and the terminator, so ABCDEFGH comes back as ABC.
  char small[4];
  ASSERT_TRUE(Statmon::QueryServiceTag(p, small, sizeof small));
  EXPECT_STREQ(small, "ABC");

  Statmon::QueueJob(5, p);
  memset(tag, 'x', sizeof tag);
  EXPECT_FALSE(Statmon::QueryServiceTag(p, tag, sizeof tag));
  EXPECT_EQ(p->serviceTagStatus, 1906);
  EXPECT_STREQ(tag, "");
  // Without this the tracked job would still block the query and hide the effect of the silent
  // device.
  Statmon::FreeTrackedJobs(p);

  device_->silent = true;
  EXPECT_FALSE(Statmon::QueryServiceTag(p, tag, sizeof tag));
  EXPECT_EQ(p->serviceTagStatus, 1167);
  EXPECT_STREQ(tag, "");
}

int StoreLanguage(Statmon::PortRecord* port, char* text, DWORD length, BOOL, DWORD*) {
  if (std::string(text, length).find("LANG=DE") != std::string::npos) port->displayLang = 0x0407;
  return 0;
}

TEST_F(IdentifyTest, DisplayLanguageQuery) {
  Statmon::GetSeams().replyStep = StoreLanguage;
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  device_->replies = {"@PJL DINQUIRE LANG\r\nLANG=DE\r\n\f"};
  TakePortCalls();
  char out[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(Statmon::QueryDisplayLanguage(p, out, sizeof out));
  WORD code = 0;
  // The language comes back as a WORD in the first two bytes, not as text; memcpy reads it without
  // assuming that the char array is aligned for a WORD.
  memcpy(&code, out, 2);
  EXPECT_EQ(code, 0x0407);
  EXPECT_EQ(p->displayLangStatus, 0);
  EXPECT_EQ(Written(TakePortCalls()), kUel + "@PJL DINQUIRE LANG\r\n" + kUel);
}

TEST_F(IdentifyTest, ServiceTagNotAnsweredInTenReads) {
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  char tag[16] = "x";
  uint64_t start = Stand::NowTicks();
  EXPECT_FALSE(Statmon::QueryServiceTag(p, tag, sizeof tag));
  EXPECT_EQ(p->serviceTagStatus, 1906);
  // With no reply queued, the ten reads take 300 ticks each, 3000 in all.
  EXPECT_EQ(Stand::NowTicks() - start, 10u * 300u);
  EXPECT_STREQ(tag, "");
}

TEST_F(IdentifyTest, PjlRequestReturnsTheReplyCutToTheOutputSize) {
  Statmon::PortRecord* p = OpenUsb(u"USB001", u"P1");
  device_->replies = {"@PJL INFO CONFIG\r\nIN TRAYS [2 ENUMERATED]\r\n", "\tINTRAY1\r\n\f"};
  char out[24];
  memset(out, 'x', sizeof out);
  TakePortCalls();
  ASSERT_TRUE(Statmon::PjlRequest(p, "\x1b%-12345X@PJL INFO CONFIG\r\n\x1b%-12345X", out, sizeof out));
  // The first line with its CR LF fills 18 bytes, which leaves 6 for IN TRA. The output is full at
  // 24 bytes, so it is compared by size and not as a terminated string.
  EXPECT_EQ(std::string(out, sizeof out), std::string("@PJL INFO CONFIG\r\nIN TRAYS [2 ENUMERATED]").substr(0, 24));
  EXPECT_EQ(Written(TakePortCalls()), kUel + "@PJL INFO CONFIG\r\n" + kUel);

  device_->replies = {"short\f"};
  char roomy[32];
  memset(roomy, 'x', sizeof roomy);
  // A reply shorter than the buffer is terminated, and its form feed is kept as part of the text.
  ASSERT_TRUE(Statmon::PjlRequest(p, "@PJL INFO ID\r\n", roomy, sizeof roomy));
  EXPECT_STREQ(roomy, "short\f");

  Statmon::QueueJob(5, p);
  EXPECT_FALSE(Statmon::PjlRequest(p, "@PJL INFO ID\r\n", roomy, sizeof roomy));
  Statmon::FreeTrackedJobs(p);
  device_->silent = true;
  EXPECT_FALSE(Statmon::PjlRequest(p, "@PJL INFO ID\r\n", roomy, sizeof roomy));
}

}  // namespace
}  // namespace StatmonTest
