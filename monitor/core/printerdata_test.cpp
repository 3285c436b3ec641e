// GetPrinterDataFromPort: the "LM_" answers and their refresh rule, the
// polling requests, the control codes passed on to the port monitor and the
// PJL queries a client may pass through.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pjl_device.h"
#include "polling.h"
#include "portio.h"
#include "printerdata.h"
#include "replies.h"
#include "stand/clock.h"
#include "stand/monitor.h"
#include "statusblock.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::TakePortCalls;
using Stand::TakeSetJobCalls;

// The file-level state through which CountingQuery, a plain function that can capture nothing,
// talks to the tests: they read the count and set the other two. PrinterDataTest::SetUp puts all
// three back before each test, so no count or silence carries over.
int g_queries = 0;
std::string g_trays;  // what a query puts into the tray answers
BOOL g_silent = FALSE;

// Stands in for the device query behind the "LM_" values. A silent call still counts, sets
// kDeviceSilent and leaves the block as it was; an answering call clears the flag again, so one
// test can go from silence to answers on the same record.
BOOL CountingQuery(Statmon::PortRecord* p) {
  ++g_queries;
  if (g_silent) {
    p->state |= Statmon::kDeviceSilent;
    return FALSE;
  }
  p->state &= ~Statmon::kDeviceSilent;
  Statmon::LmBlock* lm = Statmon::LmBlockOf(p);
  // The copy begins at trayCount and runs on over the entries behind it, as many bytes as the
  // fixture holds. The tests read it back the same way: a 4-byte count, then 32 bytes per tray.
  memcpy(&lm->trayCount, g_trays.data(), g_trays.size());
  strcpy(lm->model, "R900n");
  Statmon::BindLmTable(p);
  return TRUE;
}

// Gives an empty string when the file can't be opened, otherwise just the bytes read, with 200 as
// the upper limit. InputTraysAskedForTheirSizeThenRead asserts 164 bytes, so a missing or
// shortened fixture shows there first.
std::string Fixture() {
  FILE* f = fopen(STATMON_FIXTURES "/lm_input_tray.bin", "rb");
  std::string bytes(200, '\0');
  if (!f) return {};
  bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
  fclose(f);
  return bytes;
}

// Common ground for the requests: a test opens a port with OpenUsb, scripts `device_`, sends
// requests through the monitor's own function table with Ask or AskLong, then compares the output,
// the last error and the recorded port traffic.
class PrinterDataTest : public MonitorTest {
 protected:
  // The parts go in before the test body runs, so a test that puts its own function into
  // queryDevice does so afterwards and none of these installs can replace it.
  void SetUp() override {
    MonitorTest::SetUp();
    Statmon::InstallPortParts();
    Statmon::InstallReplyParts();
    Statmon::InstallPollingParts();
    Statmon::InstallPrinterDataParts();
    Statmon::InstallToolBoxParts();
    Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
    g_queries = 0;
    g_silent = FALSE;
    g_trays = Fixture();
    InstallPrinter(u"P1", u"USB001");
    // Four zero bytes let the cancel tests read "JobStatus" as a DWORD from the start, with the
    // 0x4 mark clear.
    Stand::StatusMgr::SetItem(u"P1", "JobStatus", std::string(4, '\0'));
  }
  // Needs P1 installed on the given port beforehand; SetUp does that for USB001 only. The calls
  // made while opening are dropped, so a later Take returns only what the test itself caused.
  Statmon::PortRecord* OpenUsb(const std::u16string& port = u"USB001") {
    device_ = AddPjlPort(port);
    Statmon::PortRecord* p = OpenAdded(port, u"P1");
    TakePortCalls();
    TakeSetJobCalls();
    return p;
  }
  // A value request: result, last error, reported size.
  struct Reply {
    BOOL result;
    DWORD error;
    DWORD size;
  };
  // A non-zero control sends a null value name, so `name` counts only when control is 0. The size
  // starts at 0xABCD and the last error at 0, which makes a size the monitor never wrote, or an
  // error it never set, visible to the test.
  Reply Ask(Statmon::PortRecord* p, const std::u16string& name, void* out, DWORD outSize, DWORD control = 0,
            const void* in = nullptr, DWORD inSize = 0) {
    DWORD size = 0xABCD;
    SetLastError(0);
    BOOL r = host_.Table()->pfnGetPrinterDataFromPort(
        p, control, control ? nullptr : const_cast<LPWSTR>(name.c_str()),
        static_cast<LPWSTR>(const_cast<void*>(in)), inSize, static_cast<LPWSTR>(out), outSize, &size);
    return {r, GetLastError(), size};
  }
  // Returns the output rather than the BOOL, because value requests put their result code there
  // while the call itself answers FALSE with error 87. A return of 0x5555 means that nothing was
  // written.
  LONG AskLong(Statmon::PortRecord* p, const std::u16string& name, DWORD* error = nullptr) {
    LONG v = 0x5555;
    Reply r = Ask(p, name, &v, 4);
    if (error) *error = r.error;
    return v;
  }
  BOOL Start(Statmon::PortRecord* p, DWORD job) {
    std::u16string name = u"Report", type = u"RAW";
    DOC_INFO_1W info{name.data(), nullptr, type.data()};
    return host_.Table()->pfnStartDocPort(p, const_cast<LPWSTR>(u"P1"), job, 1, reinterpret_cast<LPBYTE>(&info));
  }
  std::shared_ptr<PjlDevice> device_;
};

// The caller's two steps: a null output yields 122 and the size, the second call fills the buffer.
// Even the filled answer comes as FALSE with 87, so callers can't take the BOOL for success. With
// 5 trays the size would be 4 + 32 * 5 = 164. One query serves both calls, as they fall within the
// refresh time.
TEST_F(PrinterDataTest, InputTraysAskedForTheirSizeThenRead) {
  Statmon::PortRecord* p = OpenUsb();
  Statmon::GetSeams().queryDevice = CountingQuery;
  ASSERT_EQ(g_trays.size(), 164u);
  DWORD count = 0;
  memcpy(&count, g_trays.data(), 4);
  DWORD expected = 4 + 32 * count;
  Reply first = Ask(p, u"LM_InputTray", nullptr, 0);
  EXPECT_FALSE(first.result);
  EXPECT_EQ(first.error, 122u);
  EXPECT_EQ(first.size, expected);
  std::string out(first.size, '\x77');
  Reply second = Ask(p, u"LM_InputTray", out.data(), first.size);
  EXPECT_FALSE(second.result);
  EXPECT_EQ(second.error, 87u);
  EXPECT_EQ(second.size, expected);
  EXPECT_EQ(out, g_trays.substr(0, expected));
  EXPECT_EQ(g_queries, 1);
}

TEST_F(PrinterDataTest, AnswersAreRefreshedAfterASecondOrAWrappedTickCount) {
  Statmon::PortRecord* p = OpenUsb();
  Statmon::GetSeams().queryDevice = CountingQuery;
  char name[64];
  EXPECT_EQ(Ask(p, u"LM_SysName", name, sizeof name).error, 87u);
  EXPECT_STREQ(name, "R900n");
  // At an age of 999 ms the held answer is used again; one more millisecond makes 1000 and the
  // device is asked anew.
  Stand::AdvanceClock(999);
  Ask(p, u"LM_SysName", name, sizeof name);
  EXPECT_EQ(g_queries, 1);
  Stand::AdvanceClock(1);
  Ask(p, u"LM_SysName", name, sizeof name);
  EXPECT_EQ(g_queries, 2);
  // The stamp near the top of the 32-bit range, then the count wraps.
  Stand::SetTickOrigin(0xFFFFFF00ull);
  Ask(p, u"LM_SysName", name, sizeof name);
  EXPECT_EQ(g_queries, 3);
  // The low 32 bits are now 0x10, below the earlier stamp. The two origins lie only 0x110 = 272 ms
  // apart, less than the refresh age, so this fourth query is owed to the wrap and not to elapsed
  // time.
  Stand::SetTickOrigin(0x100000010ull);
  Ask(p, u"LM_SysName", name, sizeof name);
  EXPECT_EQ(g_queries, 4);
}

TEST_F(PrinterDataTest, SilentDevicePrefixesAndUnknownNames) {
  Statmon::PortRecord* p = OpenUsb();
  Statmon::GetSeams().queryDevice = CountingQuery;
  g_silent = TRUE;
  LONG v = 0;
  Reply r = Ask(p, u"LM_MemorySizeInMByte", &v, 4);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.error, 87u);
  // Silence shows only in the value: the error is 87, as it is for a good answer, and -1 takes the
  // number's place.
  EXPECT_EQ(v, -1);

  g_silent = FALSE;
  // The prefix matches, the exact lookup does not.
  char out[8] = "abcdefg";
  r = Ask(p, u"LM_FinisherType", out, sizeof out);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.error, 122u);
  EXPECT_STREQ(out, "abcdefg");
  // Names match in full and by case, and a bare "LM_" counts as unknown. The error 87 equals that
  // of an answered value; what differs is the untouched size and output.
  for (const char16_t* unknown : {u"Nothing", u"IsWakeupX", u"lm_SysName", u"LM_"}) {
    r = Ask(p, unknown, out, sizeof out);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.error, 87u);
    EXPECT_EQ(r.size, 0xABCDu);
    EXPECT_STREQ(out, "abcdefg");
  }
  DWORD e = 0;
  EXPECT_EQ(AskLong(p, u"IsWakeup", &e), 330);
  EXPECT_EQ(e, 87u);
}

// Wake Up and Stop Polling answer 0 when they change something and -19 when the state asked for
// already holds. Suspend answers -19 while a job runs.
TEST_F(PrinterDataTest, WakeUpStopPollingAndSuspend) {
  Statmon::PortRecord* p = OpenUsb();
  Link(p, u"P1");
  EXPECT_EQ(AskLong(p, u"Wake Up"), 0);
  EXPECT_EQ(AskLong(p, u"Wake Up"), -19);
  EXPECT_EQ(AskLong(p, u"Stop Polling"), 0);
  EXPECT_EQ(AskLong(p, u"Stop Polling"), -19);
  // Without a usable output only the size.
  LONG small = 0;
  // Three bytes can't hold the 32-bit result, so the request reports the 4 it needs, as it would
  // for a null output.
  Reply r = Ask(p, u"Suspend", &small, 3);
  EXPECT_EQ(r.error, 122u);
  EXPECT_EQ(r.size, 4u);
  EXPECT_EQ(Ask(p, u"Wake Up", nullptr, 0).error, 122u);

  p->state |= Statmon::kInJob;
  EXPECT_EQ(AskLong(p, u"Suspend"), -19);
  p->state &= ~Statmon::kInJob;
  // A running polling thread stops within the wait.
  EXPECT_EQ(AskLong(p, u"Wake Up"), 0);
  // Without this event the last wait would have nothing to wait on; its being signalled is what
  // shows that the polling has ended after Suspend.
  ASSERT_TRUE(p->pollStopped);
  uint64_t before = Stand::NowTicks();
  EXPECT_EQ(AskLong(p, u"Suspend"), 0);
  EXPECT_LE(Stand::NowTicks() - before, 4000u);
  EXPECT_EQ(WaitForSingleObject(p->pollStopped, 5000), WAIT_OBJECT_0);
}

// On a USB port a second Wake Up answers -19. Here both answer 0, because pollActive has dropped
// back to 0 by the time the request returns.
TEST_F(PrinterDataTest, WakeUpOnAPlainPortClearsItsRequestAgain) {
  InstallPrinter(u"P2", u"LPT1:");
  Statmon::PortRecord* p = Open(u"LPT1:", u"P2");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->portKind & Statmon::kPlainPort);
  EXPECT_EQ(AskLong(p, u"Wake Up"), 0);
  EXPECT_EQ(AskLong(p, u"Wake Up"), 0);
  EXPECT_EQ(p->pollActive, 0);
}

TEST_F(PrinterDataTest, DisplayLanguageFillsAClearedOutput) {
  Statmon::PortRecord* p = OpenUsb();
  device_->speaksPjl = true;
  device_->answers["@PJL DINQUIRE LANG"] = "@PJL DINQUIRE LANG\r\nGERMAN\r\n\f";
  // Every byte of the fill is non-zero. If only the short code's own bytes were written, the upper
  // ones would still hold 0x7F and the comparison with displayLang would fail.
  LONG v = 0x7F7F7F7F;
  Reply r = Ask(p, u"LM_DisplayLang", &v, 4);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.error, 87u);
  EXPECT_EQ(r.size, 4u);
  EXPECT_NE(v, 0);
  EXPECT_EQ(v, p->displayLang);  // the short code reads as a 32-bit number
  EXPECT_EQ(AskLong(p, u"LM_DisplayLangStatus"), p->displayLangStatus);
}

TEST_F(PrinterDataTest, CancelOfAPostScriptJobSendsTheTrailerAndDeletesTheJob) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  // The "%!PS" opening, 15 bytes with its line feed, marks the job as PostScript. That is why the
  // expected trailer begins with the byte 0x04, ahead of the PJL end-of-job line.
  std::string data = "%!PS-Adobe-3.0\n";
  DWORD written = 0;
  ASSERT_TRUE(host_.Table()->pfnWritePort(p, reinterpret_cast<LPBYTE>(data.data()), 15, &written));
  TakePortCalls();
  TakeSetJobCalls();
  Stand::StatusMgr::TakeUpdates();
  Reply r = Ask(p, u"", nullptr, 0, 7);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(Written(TakePortCalls()), "\x04" + kUel + "@PJL EOJ NAME=\"" + p->jobClientId + "\"\r\n" + kUel);
  size_t deletes = 0;
  for (const auto& c : TakeSetJobCalls()) deletes += c.command == JOB_CONTROL_DELETE && c.jobId == job;
  EXPECT_EQ(deletes, 1u);
  bool shown = false;
  // Looks through every update and not just the final value, since it is enough that the 0x4 mark
  // was shown at some point during the cancel.
  for (const auto& u : Stand::StatusMgr::TakeUpdates()) {
    DWORD w = 0;
    if (u.item == "JobStatus" && u.bytes.size() == 4) memcpy(&w, u.bytes.data(), 4);
    shown |= (w & 0x4) != 0;
  }
  EXPECT_TRUE(shown);
}

// A device that stopped taking data mid-job: the held tail goes out again
// every 4000 ms until the device is silent; after 60000 ms the cancel mark of
// "JobStatus" is cleared once.
TEST_F(PrinterDataTest, CancelAfterAFailedWriteResendsTheTailUntilTheDeviceIsSilent) {
  // Declared ahead of the device because the write callback captures it by reference; it gets its
  // value from OpenAdded further down, before the callback's twentieth call uses it.
  Statmon::PortRecord* p = nullptr;
  std::vector<uint64_t> times;
  std::vector<std::string> tails;
  std::vector<DWORD> marked;  // the cancel mark as each write began
  Stand::FakeDevice failing;
  failing.write = [&](const std::string& bytes) {
    times.push_back(Stand::NowTicks());
    tails.push_back(bytes);
    auto status = Stand::StatusMgr::GetItem(u"P1", "JobStatus");
    DWORD w = 0;
    if (status && status->size() == 4) memcpy(&w, status->data(), 4);
    marked.push_back(w & 0x4);
    // Ends the resending from inside the device: the loop runs for as long as the device isn't
    // silent, and each write here fails with 0 bytes taken.
    if (times.size() == 20) p->state |= Statmon::kDeviceSilent;
    return Stand::DeviceWrite{0, ERROR_GEN_FAILURE};
  };
  Stand::AddFakePort(u"USB001", failing);
  p = OpenAdded(u"USB001", u"P1");
  ASSERT_NE(p, nullptr);
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  const std::string tail(80, 'T');
  // Sets up by hand what a failed write leaves behind, a held tail of 80 bytes and the error. No
  // real write is needed, so the recorded times belong to the resends alone.
  memcpy(p->dataTail, tail.data(), 80);
  p->writeFailed = 1;
  p->lastWriteError = ERROR_GEN_FAILURE;
  p->state &= ~Statmon::kDeviceSilent;  // it gives no device ID; it was answering
  Stand::StatusMgr::TakeUpdates();
  uint64_t start = Stand::NowTicks();
  Ask(p, u"", nullptr, 0, 7);
  // The twentieth write made the device silent; the loop stops there.
  ASSERT_EQ(times.size(), 20u);
  uint64_t last = start;
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(tails[i], tail) << i;
    // The first resend, too, comes a full interval after the request, so `last` starts at the
    // request's own time. The upper bound of 4500 rules out a skipped interval.
    EXPECT_GE(times[i] - last, 4000u) << i;
    EXPECT_LT(times[i] - last, 4500u) << i;
    last = times[i];
  }
  std::vector<DWORD> marks;
  for (const auto& u : Stand::StatusMgr::TakeUpdates()) {
    DWORD w = 0;
    if (u.item == "JobStatus" && u.bytes.size() == 4) memcpy(&w, u.bytes.data(), 4), marks.push_back(w & 0x4);
  }
  // Set by the cancel, cleared once, at the write after 60000 ms.
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks.front(), 0x4u);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 0u), 1);
  EXPECT_EQ(marks.back(), 0u);
  // The write at 60000 ms is the fifteenth; the mark is gone by the next.
  for (size_t i = 0; i < marked.size(); ++i) EXPECT_EQ(marked[i], i < 15 ? 0x4u : 0u) << i;
}

// The input byte decides: 0 leaves resetRequested alone, 1 sets it. The device is then made silent
// so that no answer cuts the tries short, and its list is emptied so that the 3 control calls all
// belong to this one query.
TEST_F(PrinterDataTest, ResetWithByteOneMakesTheNextQueryTryThreeTimes) {
  Statmon::PortRecord* p = OpenUsb();
  BYTE in = 0;
  Ask(p, u"", nullptr, 0, 0x160008, &in, 1);
  EXPECT_EQ(p->resetRequested, 0);
  in = 1;
  Ask(p, u"", nullptr, 0, 0x160008, &in, 1);
  EXPECT_EQ(p->resetRequested, 1);
  device_->silent = true;
  device_->controls.clear();
  Statmon::QueryDevice(p);
  EXPECT_EQ(device_->controls.size(), 3u);
}

TEST_F(PrinterDataTest, DeviceIdOfAPrefixedPortComesWithoutThePrefix) {
  // Moves P1 to the prefixed port before OpenUsb opens it, as SetUp had installed it on USB001.
  InstallPrinter(u"P1", u"QVUSB1");
  Statmon::PortRecord* p = OpenUsb(u"QVUSB1");
  char out[256] = {};
  Reply r = Ask(p, u"", out, sizeof out, 0x16000C);
  EXPECT_TRUE(r.result);
  ASSERT_EQ(device_->controls.back(), 0x220414u);
  // The reported size is used as the string's length, so it must cover exactly the device ID, with
  // neither the prefix nor a terminator counted.
  EXPECT_EQ(std::string(out, r.size), device_->deviceId);
  // In port mode 2 with the device ready the request is not passed on.
  p->portMode = 2;
  p->deviceReady = 1;
  // The skipped request still succeeds, with a size of 1. The unchanged number of control calls
  // and readSkipped are what prove that the device wasn't asked.
  size_t asked = device_->controls.size();
  r = Ask(p, u"", out, sizeof out, 0x16000C);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.size, 1u);
  EXPECT_EQ(device_->controls.size(), asked);
  EXPECT_EQ(p->readSkipped, 1);
}

// A command passes only as a whole: framed by kUel on both sides and with nothing but queries
// inside. In the fourth case the permitted INFO line doesn't carry the FSDELETE behind it, and
// neither is sent.
TEST_F(PrinterDataTest, OnlyQueryCommandsPassThrough) {
  Statmon::PortRecord* p = OpenUsb();
  Link(p, u"P1");
  device_->speaksPjl = true;
  struct Case {
    std::string command;
    bool sent;
  } cases[] = {
      {kUel + "@PJL INFO ID\r\n" + kUel, true},
      {kUel + "@PJL ECHO hello\r\n" + kUel, true},
      {kUel + "@PJL SET COPIES=9\r\n" + kUel, false},
      {kUel + "@PJL INFO ID\r\n@PJL FSDELETE NAME=\"0:\\a\"\r\n" + kUel, false},
      {"@PJL INFO ID\r\n", false},
  };
  for (const Case& c : cases) {
    // The client packs the command's 8-bit characters into the name.
    std::string packed = c.command + std::string(2, '\0');
    std::u16string name = u"GetPJL:";
    // "GetPJL:" takes 7 units, then each unit holds two 8-bit characters. The two zero bytes keep
    // an odd length whole: 5 characters become 7 bytes, 7 / 2 = 3 units, and the 6 bytes copied
    // are the 5 characters and one zero.
    name.resize(7 + packed.size() / 2);
    memcpy(name.data() + 7, packed.data(), packed.size() / 2 * 2);
    TakePortCalls();
    char out[512] = {};
    Reply r = Ask(p, name, out, sizeof out);
    EXPECT_EQ(r.error, 87u);
    EXPECT_EQ(r.size, 4u);
    std::string written = Written(TakePortCalls());
    // Error and size are the same for sent and refused commands, so the port traffic is the only
    // evidence. A refused command must leave it empty, not merely lack the command's text.
    EXPECT_EQ(written.find(c.command) != std::string::npos, c.sent) << c.command;
    if (!c.sent) {
      EXPECT_EQ(written, "") << c.command;
    }
  }
}

// The same two-step request, but from a client's side through the spooler. GetPrinterDataA returns
// the error code itself, so a filled answer shows up as 87 here and not as ERROR_SUCCESS.
TEST_F(PrinterDataTest, SpoolerPassesMissingValuesToThePortsMonitor) {
  Statmon::PortRecord* p = OpenUsb();
  ASSERT_NE(p, nullptr);
  Statmon::GetSeams().queryDevice = CountingQuery;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P1"), &printer, nullptr));
  DWORD type = 0, needed = 0;
  char name[] = "LM_InputTray";
  EXPECT_EQ(GetPrinterDataA(printer, name, &type, nullptr, 0, &needed), 122u);
  DWORD count = 0;
  memcpy(&count, g_trays.data(), 4);
  ASSERT_EQ(needed, 4 + 32 * count);
  std::string out(needed, '\0');
  EXPECT_EQ(GetPrinterDataA(printer, name, &type, reinterpret_cast<LPBYTE>(out.data()), needed, &needed), 87u);
  EXPECT_EQ(out, g_trays.substr(0, out.size()));
  // Booleans in 2 bytes, integers in 4.
  char hardDisk[] = "LM_HardDisk", memory[] = "LM_MemorySizeInKByte";
  BYTE buffer[8];
  EXPECT_EQ(GetPrinterDataA(printer, hardDisk, &type, buffer, sizeof buffer, &needed), 87u);
  // The size is that of the answer, not of the 8-byte buffer offered.
  EXPECT_EQ(needed, 2u);
  EXPECT_EQ(GetPrinterDataA(printer, memory, &type, buffer, sizeof buffer, &needed), 87u);
  EXPECT_EQ(needed, 4u);
  ClosePrinter(printer);
}

// Succeeds without touching the record, so the status and flags a ToolBox test sets by hand are
// still there when the request looks at them.
BOOL QuietQuery(Statmon::PortRecord*) { return TRUE; }

// The maintenance requests exchange their data through P1's status items: the test puts the
// request into "RefreshStatus", "ToolBoxUstatusRead" or "TBValue", sends the matching value name,
// and finds the result code in "RWResult" and any reply in "TBValue".
class ToolBoxTest : public PrinterDataTest {
 protected:
  void SetUp() override {
    PrinterDataTest::SetUp();
    port_ = OpenUsb();
    // Port and link get matching model masks and the three status words are zero, because a
    // mismatch or certain status bits make a refresh refuse, as RefreshRefusals shows.
    port_->modelMask = kModelMask;
    link_ = Link(port_, u"P1");
    Statmon::GetSeams().queryDevice = QuietQuery;
    Put(port_, "PrinterStatus", Bytes({0, 0, 0}));
    TakePortCalls();
  }
  std::string Item(const char* name) {
    auto v = Stand::StatusMgr::GetItem(u"P1", name);
    return v ? std::string(v->begin(), v->end()) : "<none>";
  }
  // 0x5555 stands for an item that is absent or not 4 bytes long, which keeps it apart from the
  // result 0.
  LONG Result() {
    std::string r = Item("RWResult");
    LONG v = 0x5555;
    if (r.size() == 4) memcpy(&v, r.data(), 4);
    return v;
  }
  // The list of names is always stored under P1, while `printer` only changes the name in the
  // request. That lets a test ask for a printer that doesn't exist.
  LONG Refresh(const std::string& names, const std::u16string& printer = u"P1") {
    Stand::StatusMgr::SetItem(u"P1", "RefreshStatus", names);
    return AskLong(port_, u"Refresh:" + printer);
  }
  Statmon::PortRecord* port_ = nullptr;
  Statmon::PrinterLink* link_ = nullptr;
};

TEST_F(ToolBoxTest, RefreshSendsOneMessageForTheNamedKinds) {
  device_->speaksPjl = true;
  EXPECT_EQ(Refresh("PrinterDisplay;DisplayLang"), 0);
  std::string written = Written(TakePortCalls());
  // Both queries share one pair of kUel marks, and their order is the monitor's own: DisplayLang
  // was named second but goes out first.
  EXPECT_EQ(written, kUel + "@PJL DINQUIRE LANG\r\n@PJL INFO STATUS\r\n" + kUel);
  EXPECT_EQ(Result(), 0);
}

TEST_F(ToolBoxTest, RefreshRefusals) {
  // Kind 0x1 alone while polling runs: the polling refreshes it anyway.
  port_->state |= Statmon::kPollRunning;
  EXPECT_EQ(Refresh("PrinterStatus"), -19);
  EXPECT_EQ(Written(TakePortCalls()), "");
  port_->state &= ~Statmon::kPollRunning;
  EXPECT_EQ(Refresh("NoSuchVariable"), -19);
  EXPECT_EQ(Refresh("PrinterDisplay", u"Nobody"), -19);
  struct Case {
    std::vector<DWORD> status;
    uint64_t linkMask;
    LONG expected;
  } cases[] = {
      {{0, 0x100, 0}, kModelMask, -37},
      {{0, 0, 0x8}, kModelMask, -38},
      {{0, 0, 0}, 1, -80},
  };
  // Each refusal must appear both in the output and in "RWResult". The second status word leads to
  // -37 and the third to -38; the last case has a clear status and fails on the masks alone.
  for (const Case& c : cases) {
    Put(port_, "PrinterStatus", Bytes(c.status));
    link_->modelMask = c.linkMask;
    EXPECT_EQ(Refresh("PrinterDisplay"), c.expected);
    EXPECT_EQ(Result(), c.expected);
  }
  EXPECT_EQ(Written(TakePortCalls()), "");
  // The link's mask is still 1 from the last case, which by itself gives -80. The -38 therefore
  // shows that `busy` is judged before the model masks.
  port_->busy = 1;
  EXPECT_EQ(Refresh("PrinterDisplay"), -38);
}

TEST_F(ToolBoxTest, ConversationStartReadAndEnd) {
  // A read before any start.
  EXPECT_FALSE(Ask(port_, u"ToolBoxUstatusRead:P1", nullptr, 0).result);
  // A refused read replaces "TBValue" with a single zero byte, so an older reply can't be mistaken
  // for this one's.
  EXPECT_EQ(Item("TBValue"), std::string(1, '\0'));
  EXPECT_EQ(Result(), 87);

  // A start during a job refuses and leaves busy alone.
  port_->state |= Statmon::kInJob;
  Ask(port_, u"ToolBoxUstatusStart:P1", nullptr, 0);
  EXPECT_EQ(Result(), -38);
  EXPECT_EQ(port_->busy, 0);
  port_->state &= ~Statmon::kInJob;

  Ask(port_, u"ToolBoxUstatusStart:P1", nullptr, 0);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(port_->busy, 1);
  // The second start is refused but must not clear `busy`, or it would end the conversation
  // already open.
  Ask(port_, u"ToolBoxUstatusStart:P1", nullptr, 0);
  EXPECT_EQ(Result(), -38);
  EXPECT_EQ(port_->busy, 1);
  // No job while the conversation is open.
  std::u16string name = u"Report", type = u"RAW";
  DOC_INFO_1W info{name.data(), nullptr, type.data()};
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  SetLastError(0);
  EXPECT_FALSE(host_.Table()->pfnStartDocPort(port_, const_cast<LPWSTR>(u"P1"), job, 1,
                                              reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));

  // A request through the port, then the device's reply collected.
  device_->speaksPjl = true;
  const std::string ping = kUel + "@PJL INFO STATUS\r\n" + kUel;
  // The item's content chooses the action: ordinary bytes are sent to the device as they stand,
  // while the word "GetResponse" collects the reply into "TBValue". Sending and collecting thus
  // take two requests.
  Stand::StatusMgr::SetItem(u"P1", "ToolBoxUstatusRead", ping);
  TakePortCalls();
  Ask(port_, u"ToolBoxUstatusRead:P1", nullptr, 0);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Written(TakePortCalls()), ping);
  Stand::StatusMgr::SetItem(u"P1", "ToolBoxUstatusRead", "GetResponse");
  Ask(port_, u"ToolBoxUstatusRead:P1", nullptr, 0);
  EXPECT_EQ(Result(), 0);
  std::string answer = Item("TBValue");
  EXPECT_EQ(answer.find("@PJL INFO STATUS"), 0u) << answer;
  EXPECT_EQ(answer.back(), '\0');

  EXPECT_TRUE(Ask(port_, u"ToolBoxUstatusEnd:P1", nullptr, 0).result);
  EXPECT_EQ(port_->busy, 0);
  EXPECT_EQ(Result(), 0);
}

// Unlike the conversation, one request both sends and collects: "TBValue" holds the command before
// the call and the zero-terminated reply after it, with no start or end around it.
TEST_F(ToolBoxTest, ExchangeThroughTheLocalPort) {
  device_->speaksPjl = true;
  const std::string request = kUel + "@PJL INFO STATUS\r\n" + kUel;
  Stand::StatusMgr::SetItem(u"P1", "TBValue", request);
  EXPECT_EQ(AskLong(port_, u"ToolBox:P1"), 0);
  EXPECT_EQ(Written(TakePortCalls()), request);
  std::string answer = Item("TBValue");
  EXPECT_EQ(answer.find("@PJL INFO STATUS"), 0u) << answer;
  EXPECT_EQ(answer.back(), '\0');
  EXPECT_EQ(Result(), 0);
  // Without an output of 4 bytes the exchange does not run.
  LONG small = 0;
  Stand::StatusMgr::SetItem(u"P1", "TBValue", "REQUEST");
  // Two bytes can't take the result code, so the refusal comes before any device traffic and 122
  // is left in "RWResult".
  Ask(port_, u"ToolBox:P1", &small, 2);
  EXPECT_EQ(Written(TakePortCalls()), "");
  EXPECT_EQ(Result(), 122);
}

}  // namespace
}  // namespace StatmonTest
