// Jobs through the port as the device receives them: wrapped and tracked on
// a bidirectional port of a supported device, straight through otherwise.
#include <cstring>
#include <string>
#include <vector>

#include "pjl_device.h"
#include "portio.h"
#include "stand/clock.h"
#include "stand/kernel.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

using Stand::TakePortCalls;
using Stand::TakeSetJobCalls;

// The full block expected between the opening kUel and the @PJL JOB line. Tests compare whole byte
// strings, so a change in the order of these lines or in their \r\n endings fails them.
const std::string kStatusLines =
    "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n";

// Keeps the order and the duplicates of the recorded calls, because tests check both how often a
// notice was sent and in which order the jobs got theirs.
std::vector<Stand::SetJobCall> Commands(const std::vector<Stand::SetJobCall>& calls, DWORD command) {
  std::vector<Stand::SetJobCall> out;
  for (const auto& c : calls)
    if (c.command == command) out.push_back(c);
  return out;
}

// An item that is absent or shorter than four bytes reads as 0, so a check for a cleared bit also
// passes when there is no item at all.
DWORD JobStatusOf(const std::u16string& printer) {
  auto v = Stand::StatusMgr::GetItem(printer, "JobStatus");
  DWORD w = 0;
  if (v && v->size() >= 4) memcpy(&w, v->data(), 4);
  return w;
}

class JobFlowTest : public MonitorTest {
 protected:
  // The base set-up runs first, since the rest builds on it. JobStatus is seeded with four zero
  // bytes so that JobStatusOf reads a real value from the start. With the clock advancing by
  // itself, tests can measure waits of minutes in NowTicks.
  void SetUp() override {
    MonitorTest::SetUp();
    Statmon::InstallPortParts();
    Stand::SetMachineComputerName(u"PC");
    Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
    InstallPrinter(u"P1", u"USB001");
    Stand::StatusMgr::SetItem(u"P1", "JobStatus", std::string(4, '\0'));
  }
  // Adds the device before opening the port, then drops the port and spooler calls recorded so
  // far, so that a test sees only what its own job causes.
  Statmon::PortRecord* OpenUsb() {
    device_ = AddPjlPort(u"USB001");
    Statmon::PortRecord* p = OpenAdded(u"USB001", u"P1");
    TakePortCalls();
    TakeSetJobCalls();
    return p;
  }
  // Passes a level 1 document. The name and type are local copies because DOC_INFO_1W takes
  // writable pointers; they last only until this call returns.
  BOOL Start(Statmon::PortRecord* p, DWORD job, const std::u16string& doc = u"Report") {
    std::u16string name = doc, type = u"RAW";
    DOC_INFO_1W info{name.data(), nullptr, type.data()};
    return host_.Table()->pfnStartDocPort(p, const_cast<LPWSTR>(u"P1"), job, 1, reinterpret_cast<LPBYTE>(&info));
  }
  // Success and progress are separate results: the call can return TRUE with *written below
  // data.size(), or even 0, so tests check both.
  BOOL Write(Statmon::PortRecord* p, std::string& data, DWORD* written) {
    return host_.Table()->pfnWritePort(p, reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size()),
                                       written);
  }
  BOOL End(Statmon::PortRecord* p) { return host_.Table()->pfnEndDocPort(p); }
  // The job document the device got (the last one the monitor opened with
  // the job's id).
  std::string JobBytes(const std::vector<Stand::PortCall>& calls, DWORD job) {
    // Joins every document carrying this job id, in the order recorded, and skips those of other
    // ids, such as queries the monitor sends on its own.
    std::string bytes;
    for (const auto& d : Documents(calls))
      if (d.jobId == job) bytes += d.bytes;
    return bytes;
  }
  // Shared body for the live and the deleted job. It returns void because the ASSERT_ macros leave
  // a function with a plain return.
  void EndAJobTheDeviceTookNothingOf(bool deleted);
  // Empty until OpenUsb or the test itself fills it. Tests hold on to it to change how the device
  // behaves in the middle of a job.
  std::shared_ptr<PjlDevice> device_;
};

TEST_F(JobFlowTest, UsbJobIsWrappedWithTheStatusLinesAndItsName) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(host_.PrintJob(p, u"P1", job, u"Report", {"page data 1", "page data 2"}));
  auto calls = TakePortCalls();
  std::string id = p->trailerClientId;
  // The length is checked before substr. Only the first 12 of the 24 characters are fixed here;
  // the rest is taken from the port record for the comparison below.
  ASSERT_EQ(id.size(), 24u);
  EXPECT_EQ(id.substr(0, 12), "035043000000");
  // The two chunks must meet with nothing between them: one header before the first, one trailer
  // after the last, and the same id in JOB and EOJ.
  EXPECT_EQ(JobBytes(calls, job), kUel + kStatusLines + "@PJL JOB NAME=\"" + id + "\"\r\n" + "page data 1page data 2" +
                                      kUel + "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUel);
  // The device reports the end under the job's name.
  auto ejected = Commands(TakeSetJobCalls(), JOB_CONTROL_LAST_PAGE_EJECTED);
  ASSERT_EQ(ejected.size(), 1u);
  EXPECT_EQ(ejected[0].jobId, job);
  EXPECT_FALSE(p->state & Statmon::kInJob);
  EXPECT_EQ(p->busy, 0);
}

// A port that keeps the device ready during a job keeps it so at the job's
// end while another job waits in the spooler's queue, and only then.
TEST_F(JobFlowTest, TheDeviceStaysReadyWhileAnotherJobWaits) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Stored before OpenUsb, so the setting is already there when the port is opened.
  const DWORD mode = 2;
  ASSERT_EQ(RegSetValueExW(key, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode),
            ERROR_SUCCESS);
  RegCloseKey(key);
  Statmon::PortRecord* p = OpenUsb();
  // A device that always reports room for every write; no polling thread,
  // which clears the mark on its own time.
  static BOOL (*query)(Statmon::PortRecord*) = nullptr;
  // The seam is a plain function pointer, so the lambda replacing it can't capture anything. The
  // static keeps the earlier query within its reach.
  query = Statmon::GetSeams().queryDevice;
  Statmon::GetSeams().queryDevice = [](Statmon::PortRecord* port) -> BOOL {
    // The real query runs first and the buffer figures are overwritten after it, so whatever it
    // stored there is replaced at each query. The caller still gets the real result.
    const BOOL known = query(port);
    port->bufferUnitKb = 1;
    port->freeBufferKb = 64;
    port->bufferBudget = 1 << 20;
    return known;
  };
  Statmon::GetSeams().startPolling = [](Statmon::PortRecord*) {};
  // The first job is already marked as printing and the second has no status bits, so just the
  // second counts as waiting.
  const DWORD first = Stand::QueueSpoolJob(u"P1", u"First", u"anna", JOB_STATUS_PRINTING);
  const DWORD next = Stand::QueueSpoolJob(u"P1", u"Next", u"anna", 0);
  ASSERT_TRUE(host_.PrintJob(p, u"P1", first, u"First", {"page 1"}));
  EXPECT_EQ(p->deviceReady, 1) << "job " << next << " waits";
  // The third argument sets bits and the fourth clears them. Afterwards the first job is printed
  // and the second is printing, which leaves no job waiting when the second one ends.
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", first, JOB_STATUS_PRINTED, JOB_STATUS_PRINTING));
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", next, JOB_STATUS_PRINTING, 0));
  ASSERT_TRUE(host_.PrintJob(p, u"P1", next, u"Next", {"page 2"}));
  EXPECT_EQ(p->deviceReady, 0) << "nothing waits";
}

TEST_F(JobFlowTest, DataWithItsOwnUniversalExitIsNotSentTwice) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  // The data opens with kUel and brings its own job name in the @JCID attribute, so the monitor
  // has to merge its header with it.
  std::string data = kUel + "@PJL JOB MODE=PRINTER\n@PJL SET JOBATTR=\"@JCID=R4J1ID000123\"\n"
                            "@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL;2;0\n";
  DWORD written = 0;
  ASSERT_TRUE(Write(p, data, &written));
  // Nine is the length of kUel. The header already began with one, so the data's own is reported
  // as written without being sent, and the caller goes on from offset 9.
  EXPECT_EQ(written, 9u);
  auto calls = TakePortCalls();
  std::string header = Written(calls);
  // This call sends the header alone, named after the @JCID value and not after a generated id.
  // The page data waits for the next call.
  EXPECT_EQ(header, kUel + kStatusLines + "@PJL JOB NAME=\"R4J1ID000123\"\r\n");
  EXPECT_EQ(p->pdlKind, 2);
  EXPECT_EQ(p->clientIdInData, 1);
  EXPECT_STREQ(p->jobClientId, "R4J1ID000123");
  EXPECT_EQ(JobStatusOf(u"P1") & 0x1000000u, 0x1000000u);
  std::string rest = data.substr(9);
  ASSERT_TRUE(Write(p, rest, &written));
  EXPECT_EQ(written, rest.size());
  // The render side's job end, then the trailer, unchanged.
  std::string end = kUel + "@PJL COMMENT pages=1\n@PJL EOJ\n";
  ASSERT_TRUE(Write(p, end, &written));
  ASSERT_TRUE(End(p));
  std::string all = Written(TakePortCalls());
  // The data's own EOJ passes through untouched, and the monitor still adds its named trailer
  // after it.
  EXPECT_EQ(all, rest + end + kUel + "@PJL EOJ NAME=\"R4J1ID000123\"\r\n" + kUel);
}

TEST_F(JobFlowTest, TicketBeforeTheHeaderLosesNoByte) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  // Here text stands before the first kUel, so that kUel can't be merged with the header's as it
  // is when the data begins with it.
  std::string data = "<ZOVA ticket/>" + kUel + "@PJL SET JOBATTR=\"@JCID=TICKETJOB01\"\n@PJL ENTER LANGUAGE=PCLXL\n";
  // Write takes the buffer through a writable pointer, so the expected bytes come from a separate
  // copy.
  std::string copy = data;
  DWORD written = 0;
  ASSERT_TRUE(Write(p, data, &written));
  // The whole buffer is taken in one call, and the data's own kUel goes out in its place after the
  // ticket.
  EXPECT_EQ(written, data.size());
  ASSERT_TRUE(End(p));
  std::string all = Written(TakePortCalls());
  EXPECT_EQ(all, kUel + kStatusLines + "@PJL JOB NAME=\"TICKETJOB01\"\r\n" + copy + kUel +
                     "@PJL EOJ NAME=\"TICKETJOB01\"\r\n" + kUel);
}

TEST_F(JobFlowTest, PostScriptAloneGetsATrailerWithoutAHeader) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  // The device stops naming a known status: no header, but not silent.
  Statmon::GetSeams().queryDevice = [](Statmon::PortRecord* port) {
    // Only the known mark is cleared and kDeviceSilent is not set, so the data still goes out,
    // unlike with a silent device, where the write takes nothing.
    port->state &= ~Statmon::kDeviceKnown;
    return FALSE;
  };
  std::string data = "%!PS-Adobe-3.0\n%%EOF\n";
  DWORD written = 0;
  ASSERT_TRUE(Write(p, data, &written));
  // The value is 1 for data starting with %!PS; the PCLXL job above gives 2.
  EXPECT_EQ(p->pdlKind, 1);
  ASSERT_TRUE(End(p));
  std::string all = Written(TakePortCalls());
  // Without a name in the data the trailer uses the generated trailerClientId. It is sent even
  // though no @PJL JOB line came before it.
  EXPECT_EQ(all, "%!PS-Adobe-3.0\n%%EOF\n" + kUel + "@PJL EOJ NAME=\"" + p->trailerClientId + "\"\r\n" + kUel);
}

TEST_F(JobFlowTest, PlainPathsLeaveTheBytesAlone) {
  // Each row breaks one condition for wrapping and leaves the others met, so a failure points to a
  // single cause.
  struct Case {
    const char* what;
    bool ourDriver;
    bool bind;
    DWORD word0;
  } cases[] = {
      {"unsupported model", false, true, 0},
      {"unbound link", true, false, 0},
      {"status word 0 bit 0x80000", true, true, 0x80000},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Gives USB004 with Q0, USB005 with Q1 and USB006 with Q2. Fresh names keep one case from
    // finding the port or printer of the case before.
    std::u16string port = u"USB00" + std::u16string(1, static_cast<char16_t>(u'4' + n));
    std::u16string printer = u"Q" + std::u16string(1, static_cast<char16_t>(u'0' + n));
    ++n;
    InstallPrinter(printer, port, c.ourDriver);
    // Must come before OpenAdded, because the link to the printer has to fail while the port is
    // being opened. It is set back to 0 at the end of the pass.
    if (!c.bind) Stand::StatusMgr::FailOpenManager(-1);
    AddPjlPort(port);
    Statmon::PortRecord* p = OpenAdded(port, printer);
    if (c.word0) {
      // Installed only after the port is open. The status is put after the real query has run, so
      // the bit is in place when that query returns.
      Statmon::GetSeams().queryDevice = [](Statmon::PortRecord* port) {
        BOOL ok = Statmon::QueryDevice(port);
        Put(port, "PrinterStatus", Bytes({0x80000, 0, 0}));
        return ok;
      };
    }
    TakePortCalls();
    TakeSetJobCalls();
    DWORD job = Stand::QueueSpoolJob(printer, u"Doc", u"anna", 0);
    ASSERT_TRUE(host_.PrintJob(p, printer, job, u"Doc", {kUel + "@PJL ENTER LANGUAGE=PCLXL\n", "data"})) << c.what;
    EXPECT_EQ(Written(TakePortCalls()), kUel + "@PJL ENTER LANGUAGE=PCLXL\ndata") << c.what;
    // The notice to the spooler doesn't depend on wrapping: the untouched job still gets exactly
    // one.
    EXPECT_EQ(Commands(TakeSetJobCalls(), JOB_CONTROL_LAST_PAGE_EJECTED).size(), 1u) << c.what;
    // Both overrides are undone here, since the next case expects a working query and a working
    // link.
    Statmon::GetSeams().queryDevice = Statmon::QueryDevice;
    Stand::StatusMgr::FailOpenManager(0);
  }
}

TEST_F(JobFlowTest, PlainPortEjectsAtEndDocPortEvenWithoutData) {
  InstallPrinter(u"L1", u"LPT1:");
  AddPjlPort(u"LPT1:");
  Statmon::PortRecord* p = OpenAdded(u"LPT1:", u"L1");
  TakeSetJobCalls();
  DWORD job = Stand::QueueSpoolJob(u"L1", u"Doc", u"anna", 0);
  // The empty list means no data is written, so the notice can't come from a write and has to come
  // from the end of the document.
  ASSERT_TRUE(host_.PrintJob(p, u"L1", job, u"Doc", {}));
  auto ejected = Commands(TakeSetJobCalls(), JOB_CONTROL_LAST_PAGE_EJECTED);
  ASSERT_EQ(ejected.size(), 1u);
  EXPECT_EQ(ejected[0].jobId, job);
}

TEST_F(JobFlowTest, SecondStartIsBusyAndNotAJobOnlyClearsItsMark) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  // A different job id is refused too: the port holds one job at a time until its EndDocPort.
  EXPECT_FALSE(Start(p, job + 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  ASSERT_TRUE(End(p));

  DOC_INFO_2W info{};
  TakePortCalls();
  TakeSetJobCalls();
  // The level 2 start succeeds but sets kNotAJob in place of kInJob, and End then only clears that
  // mark. The calls were emptied just before, so the checks below cover both the start and the
  // end.
  ASSERT_TRUE(host_.Table()->pfnStartDocPort(p, const_cast<LPWSTR>(u"P1"), 9, 2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_TRUE(p->state & Statmon::kNotAJob);
  EXPECT_FALSE(p->state & Statmon::kInJob);
  ASSERT_TRUE(End(p));
  EXPECT_FALSE(p->state & Statmon::kNotAJob);
  EXPECT_TRUE(TakePortCalls().empty());
  EXPECT_TRUE(TakeSetJobCalls().empty());
  // A null port fails with an error code and is not dereferenced, in the start and in the end
  // alike.
  EXPECT_FALSE(host_.Table()->pfnStartDocPort(nullptr, nullptr, 1, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(End(nullptr));
}

TEST_F(JobFlowTest, QueuedJobsWithoutDataGetTheirNoticesTwice) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD a = Stand::QueueSpoolJob(u"P1", u"A", u"anna", 0);
  DWORD b = Stand::QueueSpoolJob(u"P1", u"B", u"anna", 0);
  DWORD c = Stand::QueueSpoolJob(u"P1", u"C", u"anna", 0);
  // Two earlier jobs still tracked, the device having reported neither.
  p->currentLink = Link(p, u"P1");
  // Puts the jobs in the list directly, without a start or an end of their own, so they count as
  // tracked but never finished.
  Statmon::QueueJob(a, p);
  Statmon::QueueJob(b, p);
  p->jobTail = nullptr;
  ASSERT_TRUE(Start(p, c));
  // Clearing jobTail did not lose the earlier entries: a and b are still there, and the start has
  // added c.
  ASSERT_EQ(Statmon::QueuedJobs(p), 3u);
  TakeSetJobCalls();
  ASSERT_TRUE(End(p));
  auto ejected = Commands(TakeSetJobCalls(), JOB_CONTROL_LAST_PAGE_EJECTED);
  std::vector<DWORD> ids;
  for (const auto& e : ejected) ids.push_back(e.jobId);
  // One EndDocPort empties the whole list, oldest job first, with both notices of a job sent
  // before the next job's turn.
  EXPECT_EQ(ids, (std::vector<DWORD>{a, a, b, b, c, c}));
  EXPECT_EQ(Statmon::QueuedJobs(p), 0u);
}

TEST_F(JobFlowTest, UsbShortWriteThenSmallerCallAsksTheSpooler) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  std::string first(500, 'a');
  DWORD written = 0;
  ASSERT_TRUE(Write(p, first, &written));  // the header went, then the data
  device_->writes = PjlDevice::Writes::PerWrite;
  // From here the device takes 100 bytes a write, so the 500-byte call reports 100 and leaves 400
  // as partialRemaining.
  device_->perWrite = 100;
  ASSERT_TRUE(Write(p, first, &written));
  EXPECT_EQ(written, 100u);
  EXPECT_EQ(p->partialWrite, 1);
  EXPECT_EQ(p->partialRemaining, 400u);
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_DELETING, 0));
  TakePortCalls();
  // The spooler would normally come back with the 400 bytes left over. A call with 200 doesn't fit
  // that, so the monitor looks the job up and finds it being deleted.
  std::string second(200, 'b');
  ASSERT_TRUE(Write(p, second, &written));
  // Discarded data is reported as fully written, so the caller moves on and doesn't offer it
  // again.
  EXPECT_EQ(written, 200u);
  EXPECT_TRUE(p->state & Statmon::kDiscardData);
  std::string third(300, 'c');
  ASSERT_TRUE(Write(p, third, &written));
  EXPECT_EQ(written, 300u);
  // Covers the second and the third write, as the calls were emptied before both: neither 200 nor
  // 300 bytes reached the device.
  EXPECT_EQ(Written(TakePortCalls()), "");
}

TEST_F(JobFlowTest, DeletedAtEndDocPortIsReportedAndDeletedOnce) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  std::string data = "%!PS-Adobe-3.0\n";
  DWORD written = 0;
  ASSERT_TRUE(Write(p, data, &written));
  // Marked only after the last write, so EndDocPort is the first call that can notice the
  // deletion.
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_DELETING, 0));
  TakePortCalls();
  TakeSetJobCalls();
  Stand::StatusMgr::TakeUpdates();
  ASSERT_TRUE(End(p));
  // The 0x4 bit is set and cleared again within EndDocPort. Reading the item afterwards can't show
  // it, so the recorded updates are searched instead.
  bool cancelShown = false;
  for (const auto& u : Stand::StatusMgr::TakeUpdates()) {
    DWORD w = 0;
    if (u.item == "JobStatus" && u.bytes.size() == 4) memcpy(&w, u.bytes.data(), 4);
    cancelShown |= (w & 0x4) != 0;
  }
  EXPECT_TRUE(cancelShown);
  EXPECT_EQ(JobStatusOf(u"P1") & 0x4u, 0u);  // cleared again as the job ends
  auto deletes = Commands(TakeSetJobCalls(), JOB_CONTROL_DELETE);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].jobId, job);
  // A PostScript job is closed with the Ctrl-D trailer and no other.
  std::string all = Written(TakePortCalls());
  EXPECT_EQ(all, "\x04" + kUel + "@PJL EOJ NAME=\"" + p->jobClientId + "\"\r\n" + kUel);
}

TEST_F(JobFlowTest, SilentUsbDeviceHoldsTheDataUntilItAnswers) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  device_->silent = true;
  std::string data = "page";
  // Starts at a value that is neither 0 nor the data size, so a 0 afterwards was really stored by
  // the call.
  DWORD written = 5;
  ASSERT_TRUE(Write(p, data, &written));  // the query finds it silent: no header
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(p->state & Statmon::kDeviceSilent);
  uint64_t start = Stand::NowTicks();
  written = 5;
  ASSERT_TRUE(Write(p, data, &written));
  EXPECT_EQ(written, 0u);
  // 4000 ms, the query (three attempts during a job), 10000 ms.
  EXPECT_EQ(Stand::NowTicks() - start, 4000u + 2000u + 10000u);
  device_->silent = false;
  // Answering again, the device gets a pause, then the header and the data.
  for (int i = 0; i < 4 && written == 0; ++i) ASSERT_TRUE(Write(p, data, &written));
  EXPECT_EQ(written, 4u);
  ASSERT_TRUE(End(p));
  std::string all = Written(TakePortCalls());
  // Searches for parts and doesn't compare everything, since only the header's presence and the
  // page directly followed by the trailer matter here.
  EXPECT_NE(all.find(kStatusLines), std::string::npos);
  EXPECT_NE(all.find("page" + kUel + "@PJL EOJ"), std::string::npos);
}

// A device whose data path died but which still answers the device ID: the
// write fails within the 10 s write time-out, and between its attempts the
// port's mutex is free for the others who wait for it.
TEST_F(JobFlowTest, ADeadDataPathFailsTheWriteInTimeAndFreesThePortBetweenAttempts) {
  device_ = std::make_shared<PjlDevice>();
  device_->writes = PjlDevice::Writes::Silent;
  // Manual reset and initially unset: once the first attempt signals it, it stays set, so the
  // waiter can't miss it however late it starts to wait.
  HANDLE attempted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Stand::FakeDevice fake = PjlDevice::Attach(device_);
  // The device's own handler is kept by value and called from the wrapper, so its silence stays in
  // effect and only the signal is added.
  auto write = fake.write;
  fake.write = [write, attempted](const std::string& bytes) {
    SetEvent(attempted);
    return write(bytes);
  };
  Stand::AddFakePort(u"USB001", fake);
  Statmon::PortRecord* p = OpenAdded(u"USB001", u"P1");
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  TakePortCalls();

  // Another party waits for the port once the first attempt is under way.
  struct Waiter {
    // Lives on the test's stack and is shared with the thread, so the test must not go on to read
    // it before the thread has ended.
    Statmon::PortRecord* port;
    HANDLE attempted;
    uint64_t gotAt = 0;
    DWORD result = WAIT_FAILED;
  } waiter{p, attempted};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID arg) -> DWORD {
        auto* w = static_cast<Waiter*>(arg);
        WaitForSingleObject(w->attempted, INFINITE);
        // Starts to wait while the write is in progress, so it gets the mutex early only if the
        // writer lets go between attempts.
        w->result = WaitForSingleObject(w->port->portMutex, 60000);
        w->gotAt = Stand::NowTicks();
        if (w->result == WAIT_OBJECT_0) ReleaseMutex(w->port->portMutex);
        return 0;
      },
      &waiter, 0, nullptr);
  ASSERT_NE(thread, nullptr);

  const uint64_t start = Stand::NowTicks();
  std::string data = "page";
  DWORD written = 5;
  EXPECT_TRUE(Write(p, data, &written));
  const uint64_t took = Stand::NowTicks() - start;
  // Joining the thread first makes gotAt and result final before they are read, and the event is
  // closed only when nobody can wait on it.
  ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(attempted);
  EXPECT_EQ(written, 0u);
  // The 10000 ms write time-out plus 4000 ms for the work around it.
  EXPECT_LE(took, 14000u);
  EXPECT_EQ(waiter.result, static_cast<DWORD>(WAIT_OBJECT_0));
  // Far below the write time-out, so the mutex was handed over between attempts and not when the
  // write gave up.
  EXPECT_LT(waiter.gotAt - start, 3000u);
  size_t attempts = 0;
  for (const auto& c : TakePortCalls()) attempts += c.function == "WritePort";
  EXPECT_LE(attempts, 12u);
  device_->writes = PjlDevice::Writes::All;
  ASSERT_TRUE(End(p));
}

// A job of which a dead data path took nothing ends at its EndDocPort: the
// device never got it, so it neither reports its end nor confirms its
// deletion nor drains it; the job is not left tracked, the spooler hears
// of its end and the next job starts at once.
void JobFlowTest::EndAJobTheDeviceTookNothingOf(bool deleted) {
  // A reference to the member, not a copy, so device_ owns the new device as it does after
  // OpenUsb.
  std::shared_ptr<PjlDevice>& device = device_;
  JobFlowTest& t = *this;
  device = std::make_shared<PjlDevice>();
  device->writes = PjlDevice::Writes::Silent;
  Stand::AddFakePort(u"USB001", PjlDevice::Attach(device));
  Statmon::PortRecord* p = t.OpenAdded(u"USB001", u"P1");
  ASSERT_NE(p, nullptr);
  const DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(t.Start(p, job));
  std::string data = "page";
  DWORD written = 5;
  t.Write(p, data, &written);
  EXPECT_EQ(written, 0u);
  // The start has put the job in the list although the device took nothing, so EndDocPort really
  // has an entry to remove.
  ASSERT_NE(p->jobHead, nullptr);
  if (deleted) {
    ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_DELETING, 0));
  }
  TakeSetJobCalls();
  const uint64_t start = Stand::NowTicks();
  ASSERT_TRUE(t.End(p));
  // No wait for a report or a confirmation that cannot come (each is a
  // minute); the end's own queries are seconds.
  EXPECT_LT(Stand::NowTicks() - start, 30000u);
  EXPECT_EQ(p->jobHead, nullptr);
  EXPECT_EQ(p->pendingLength, 0u);
  // A job the spooler still holds hears that it has left.
  const auto ejected = Commands(TakeSetJobCalls(), JOB_CONTROL_LAST_PAGE_EJECTED);
  if (!deleted) {
    // Only the first notice is compared, because a job without data may get more than one. For a
    // deleted job nothing is claimed about notices.
    ASSERT_FALSE(ejected.empty());
    EXPECT_EQ(ejected.front().jobId, job);
  }
  const DWORD next = Stand::QueueSpoolJob(u"P1", u"Next", u"anna", 0);
  // The device still swallows writes at this point, so the next job's start doesn't depend on the
  // data path having recovered.
  EXPECT_TRUE(t.Start(p, next));
  device->writes = PjlDevice::Writes::All;
  EXPECT_TRUE(t.End(p));
}

// A job of which a dead data path took nothing ends at its EndDocPort: the
// device never got it, so it neither reports its end nor confirms its
// deletion nor drains it; the job is not left tracked, the spooler hears
// of its end and the next job starts at once.
TEST_F(JobFlowTest, AJobTheDeviceTookNothingOfEndsAtItsEndDocPort) { EndAJobTheDeviceTookNothingOf(false); }
TEST_F(JobFlowTest, ADeletedJobTheDeviceTookNothingOfEndsAtItsEndDocPort) {
  EndAJobTheDeviceTookNothingOf(true);
}

TEST_F(JobFlowTest, EndDocPortStopsWaitingForADeviceThatNeverDrainsOrConfirms) {
  Statmon::PortRecord* p = OpenUsb();
  // The device answers but never reports a free buffer.
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  std::string data = "page";
  DWORD written = 0;
  ASSERT_TRUE(Write(p, data, &written));
  uint64_t start = Stand::NowTicks();
  ASSERT_TRUE(End(p));
  uint64_t drained = Stand::NowTicks() - start;
  // The lower bound shows that the wait for a free buffer takes place, the upper one that it ends
  // after a single minute.
  EXPECT_GE(drained, 60000u);
  EXPECT_LT(drained, 61000u);

  // Deleted in the spooler, and the device never says it dropped the job.
  job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  ASSERT_TRUE(Write(p, data, &written));
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_DELETING, 0));
  // Added by hand with the other state bits kept. Together with the deletion it gives the end two
  // waits in a row, 60000 ms each, hence the 120000 below.
  p->state |= Statmon::kPollWanted;
  start = Stand::NowTicks();
  ASSERT_TRUE(End(p));
  uint64_t both = Stand::NowTicks() - start;
  EXPECT_GE(both, 120000u);
  EXPECT_LT(both, 126000u);
}

TEST_F(JobFlowTest, SendingJobInfoFromTheSpoolersRecord) {
  Statmon::PortRecord* p = OpenUsb();
  // Both are longer than their fields in the record, so the cut is tested along with the layout.
  std::u16string doc(300, u'D'), user(40, u'U');
  DWORD job = Stand::QueueSpoolJob(u"P1", doc, user, 0);
  Stand::StatusMgr::TakeUpdates();
  ASSERT_TRUE(Start(p, job, doc));
  std::string record;
  for (const auto& u : Stand::StatusMgr::TakeUpdates())
    if (u.item == "SendingJobInfo") record = u.bytes;
  // 256 bytes for the document, 32 for the user and 4 for the job id make 292. The text is cut to
  // 255 and 31 characters, which leaves room for a terminating zero.
  ASSERT_EQ(record.size(), 292u);
  EXPECT_EQ(record.substr(0, 255), std::string(255, 'D'));
  EXPECT_EQ(record[255], '\0');
  EXPECT_EQ(record.substr(256, 31), std::string(31, 'U'));
  DWORD id = 0;
  memcpy(&id, record.data() + 288, 4);
  EXPECT_EQ(id, job);
  EXPECT_FALSE(p->state & Statmon::kNoJobInfo);
  ASSERT_TRUE(End(p));

  // No spooler job has the id 0. The start still succeeds and only marks that there is no job
  // information.
  ASSERT_TRUE(Start(p, 0));
  EXPECT_TRUE(p->state & Statmon::kNoJobInfo);
  ASSERT_TRUE(End(p));
}

TEST_F(JobFlowTest, PausedBitFollowsTheSpoolersJob) {
  Statmon::PortRecord* p = OpenUsb();
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  EXPECT_TRUE(Statmon::JobExists(p));
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", job, JOB_STATUS_PAUSED, 0));
  // The bit changes when this is called, not when the spooler's job does, so it is called again
  // after each change.
  Statmon::RefreshPausedBit(p);
  EXPECT_EQ(JobStatusOf(u"P1") & 0x2u, 0x2u);
  ASSERT_TRUE(Stand::ChangeSpoolJobStatus(u"P1", job, 0, JOB_STATUS_PAUSED));
  Statmon::RefreshPausedBit(p);
  EXPECT_EQ(JobStatusOf(u"P1") & 0x2u, 0u);
  ASSERT_TRUE(End(p));
  // An id that was never queued: the lookup goes by p->jobId alone, even after the job has ended.
  p->jobId = 9999;
  EXPECT_FALSE(Statmon::JobExists(p));
}

TEST_F(JobFlowTest, PrintingPriorityIsPutBackAtTheEnd) {
  Statmon::PortRecord* p = OpenUsb();
  HKEY root = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VODUVE Monitor",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
            ERROR_SUCCESS);
  // Stored after the port was opened and still effective below, so the value is not fixed when the
  // port opens.
  DWORD high = THREAD_PRIORITY_HIGHEST;
  ASSERT_EQ(RegSetValueExW(root, u"PrintingPriority", 0, REG_DWORD, reinterpret_cast<BYTE*>(&high), 4), ERROR_SUCCESS);
  RegCloseKey(root);
  int before = GetThreadPriority(GetCurrentThread());
  DWORD job = Stand::QueueSpoolJob(u"P1", u"Report", u"anna", 0);
  ASSERT_TRUE(Start(p, job));
  // The start changes the priority of the calling thread itself, so the end has to run on the same
  // thread to put the earlier value back.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  ASSERT_TRUE(End(p));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), before);
}

}  // namespace
}  // namespace StatmonTest
