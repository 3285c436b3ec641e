// The document events a printer context sends to its printer's user-interface
// plug-in, seen by a recording plug-in on a copy of the sample printer: the
// order, the inputs, the filter, and the calls an answer of -1 fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docevent_recorder.h"
#include "interpreter.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/gdi.h"
#include "xl_reader.h"

// The weak attribute lets the test link without the leak sanitizer. The two names then resolve to
// null, so each call is guarded by a test of its address.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace {

namespace rec = qvtest::docevents;
constexpr const char16_t* kPrinter = u"QV Recording";

// Each test gets a fresh machine with the recording printer installed. The recorder is shared
// state outside the fixture: a test sets a handler, makes GDI calls through Open, and then
// collects with rec::Take what arrived since the last collection.
class DocEventsTest : public Stand::MachineTest {
 protected:
  // The order matters. The recorder is reset before the printer is installed, and the spool
  // records are fetched once at the end, so that what the installation leaves behind does not mix
  // with the jobs of the test.
  void SetUp() override {
    // The render plug-in stays loaded for the process, as on Windows.
    if (__lsan_disable) __lsan_disable();
    MachineTest::SetUp();
    rec::Reset();
    ASSERT_EQ(rec::InstallRecordingPrinter(kPrinter, QV_SAMPLE_PRINTER_DIR, QV_DOCREC_MODULE), 0u);
    Stand::TakeSpoolJobs();
  }
  // Handlers capture locals of the test body by reference, and those are gone once the body has
  // returned, so the recorder is reset first, before the machine is taken down. Leak tracking
  // comes back last, paired with the disabling call in SetUp.
  void TearDown() override {
    rec::Reset();
    MachineTest::TearDown();
    if (__lsan_enable) __lsan_enable();
  }
  static HDC Open(const DEVMODEW* dm = nullptr) { return CreateDCW(u"WINSPOOL", kPrinter, nullptr, dm); }
  // Jobs the printer's queue holds.
  static DWORD QueuedJobs() {
    WCHAR name[] = u"QV Recording";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name, &printer, nullptr)) return ~0u;
    DWORD needed = 0, count = 0;
    // The first call has no buffer and only asks for the size. With an empty queue needed stays 0,
    // the second call is skipped and the count returned is 0.
    EnumJobsW(printer, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    count = 0;
    if (needed) EnumJobsW(printer, 0, 100, 1, buffer.data(), needed, &needed, &count);
    ClosePrinter(printer);
    return count;
  }
  // Joins the writes of one job in the order they were made, because a job may reach the spooler
  // in several pieces. An unknown id is recorded as a test failure and gives an empty vector,
  // which XlPages then answers with -1.
  static std::vector<uint8_t> JobBytes(DWORD id) {
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == id) {
        std::vector<uint8_t> bytes;
        for (const std::string& w : r.writes) bytes.insert(bytes.end(), w.begin(), w.end());
        return bytes;
      }
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  // Cuts the PCL XL stream out of the job and counts its pages; -1 means that no complete,
  // readable stream was found. The job goes into a std::string because its find also works across
  // zero bytes.
  static int XlPages(const std::vector<uint8_t>& job) {
    const std::string text(job.begin(), job.end());
    const size_t header = text.find(") HP-PCL XL;");
    // The search for the exit sequence starts at the stream header, so one that stands in front of
    // the stream is not taken for its end. A header that was not found passes npos on, and one
    // check below covers both cases.
    const size_t end = header == std::string::npos ? header : text.find("\x1B%-12345X", header);
    if (end == std::string::npos) return -1;
    const Qvpf::Testing::XlStream read =
        Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + header, job.begin() + end));
    if (!read.ok) return -1;
    int pages = 0;
    // The comparison yields 0 or 1, so the sum is the number of operators with code 0x44.
    for (const auto& op : read.operators) pages += op.code == 0x44;
    return pages;
  }
};

// Takes one context through its whole life and empties the recorder after each step, so each
// comparison sees the events of that step alone. An extra event in one step therefore fails there
// and does not shift the later ones.
TEST_F(DocEventsTest, EveryCallSendsItsEventsInTheWindowsOrderWithTheWindowsInputs) {
  // The application's device mode: public fields only.
  DEVMODEW app{};
  app.dmSize = sizeof(DEVMODEW);
  app.dmSpecVersion = 0x401;
  // The pointer is kept so that CREATEDCPRE can be checked for carrying this very record and not a
  // copy with equal contents.
  DEVMODEW* given = &app;
  rec::Take();
  // Both flags start with the wrong answer. If the handler is never called for STARTDOCPRE or
  // STARTDOCPOST, the expectations below fail instead of passing by default.
  bool jobBeforePre = true, jobAtPost = false;
  rec::SetHandler([&](const rec::Call& c) -> INT {
    if (c.event == DOCUMENTEVENT_STARTDOCPRE) jobBeforePre = QueuedJobs() != 0;
    if (c.event == DOCUMENTEVENT_STARTDOCPOST) jobAtPost = QueuedJobs() == 1;
    // Answer 0 to the filter query leaves the full set of events switched on, as the filter test
    // below shows with its "answer 0" case.
    return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
  });

  HDC dc = Open(given);
  ASSERT_NE(dc, nullptr) << GetLastError();
  std::vector<rec::Call> calls = rec::Take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].event, DOCUMENTEVENT_QUERYFILTER);
  // The size follows from the room offered: 14 entries of 4 bytes are 56, and the four 4-byte
  // fields in front of the list add 16, which makes 72.
  EXPECT_EQ(calls[0].filterSize, 72u);
  EXPECT_EQ(calls[0].filterAllocated, 14u);
  EXPECT_EQ(calls[0].cbOut, 72u);
  EXPECT_EQ(calls[1].event, DOCUMENTEVENT_CREATEDCPRE);
  EXPECT_EQ(calls[1].cbIn, sizeof(DOCEVENT_CREATEDCPRE));
  EXPECT_EQ(calls[1].informationContext, FALSE);
  EXPECT_EQ(calls[1].devmode, given) << "the caller's device mode";
  EXPECT_EQ(calls[1].driver, u"WINSPOOL");
  EXPECT_EQ(calls[1].device, kPrinter);
  EXPECT_EQ(calls[2].event, DOCUMENTEVENT_CREATEDCPOST);
  EXPECT_EQ(calls[2].dc, dc);
  const HANDLE printer = calls[0].printer;
  ASSERT_NE(printer, nullptr);

  ASSERT_EQ(ResetDCW(dc, given), dc);
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{DOCUMENTEVENT_RESETDCPRE, DOCUMENTEVENT_RESETDCPOST}));

  DOCINFOW doc{sizeof(DOCINFOW), u"Events", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  calls = rec::Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].event, DOCUMENTEVENT_STARTDOCPRE);
  EXPECT_EQ(calls[0].docName, u"Events");
  EXPECT_FALSE(jobBeforePre) << "before the spooler's job";
  EXPECT_EQ(calls[1].event, DOCUMENTEVENT_STARTDOCPOST);
  // The input is the job id itself, 4 bytes, and not the DOCINFOW record that STARTDOCPRE was
  // given.
  EXPECT_EQ(calls[1].cbIn, 4u);
  EXPECT_EQ(calls[1].jobId, id) << "the job id as input";
  EXPECT_TRUE(jobAtPost) << "after the spooler's job";

  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{DOCUMENTEVENT_STARTPAGE}));
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{DOCUMENTEVENT_ENDPAGE}));

  // Five bytes hold "PCL6" and its terminating zero; the memcmp below compares all five, so an
  // answer without the zero would fail.
  char technology[5] = {};
  EXPECT_EQ(ExtEscape(dc, 20, 1, "x", sizeof technology, technology), 1) << "the render plug-in still answers";
  EXPECT_EQ(std::memcmp(technology, "PCL6", 5), 0);
  calls = rec::Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].event, DOCUMENTEVENT_ESCAPE);
  EXPECT_EQ(calls[0].escape, 20);
  EXPECT_EQ(calls[0].escapeSize, 1);
  EXPECT_EQ(calls[0].escapeInput, "x");
  EXPECT_EQ(calls[0].out, technology) << "the caller's output buffer";
  EXPECT_EQ(calls[0].cbOut, sizeof technology);

  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{DOCUMENTEVENT_ENDDOCPRE, DOCUMENTEVENT_ENDDOCPOST}));
  // A second document on the same context reaches the abort path. Its start events are dropped by
  // the Take that follows, since they were checked above.
  ASSERT_GT(StartDocW(dc, &doc), 0);
  rec::Take();
  ASSERT_GT(AbortDoc(dc), 0);
  EXPECT_EQ(rec::TakeEvents(), (std::vector<INT>{DOCUMENTEVENT_ABORTDOC}));
  ASSERT_TRUE(DeleteDC(dc));
  calls = rec::Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].event, DOCUMENTEVENT_DELETEDC);

  // Every event of the context carried its own printer handle.
  HDC again = Open();
  ASSERT_NE(again, nullptr);
  DeleteDC(again);
  for (const rec::Call& c : rec::Take()) EXPECT_NE(c.printer, nullptr);
}

// A device mode the plug-in hands back at CREATEDCPRE is the one the
// context is made with; when that fails the plug-in hears it in
// CREATEDCPOST, without a context.
TEST_F(DocEventsTest, TheDeviceModeOfCreateDcPreIsUsedAndAFailedCreationIsAnnounced) {
  DEVMODEW bad{};
  bad.dmSize = 8;  // too short for any field
  // Starts as a non-null pointer, so the final check for null passes only if the handler really
  // received CREATEDCPOST with a null device mode.
  PDEVMODEW announced = &bad;
  rec::SetHandler([&](const rec::Call& c) -> INT {
    // The output of CREATEDCPRE is a place for a pointer to a device mode. The handler checks both
    // that it exists and that it has the size of a pointer before it writes there.
    if (c.event == DOCUMENTEVENT_CREATEDCPRE && c.out && c.cbOut == sizeof(PDEVMODEW))
      *static_cast<PDEVMODEW*>(c.out) = &bad;
    if (c.event == DOCUMENTEVENT_CREATEDCPOST && c.in && c.cbIn == sizeof(PDEVMODEW))
      announced = *static_cast<PDEVMODEW*>(c.in);
    return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
  });
  // Clears any earlier error, so the code checked below must come from this creation.
  SetLastError(0);
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  const std::vector<rec::Call> calls = rec::Take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].event, DOCUMENTEVENT_CREATEDCPOST);
  EXPECT_EQ(calls[2].dc, nullptr);
  // This has to hold for the handler to have taken its CREATEDCPOST branch; the null check on the
  // next line relies on it.
  ASSERT_EQ(calls[2].cbIn, sizeof(PDEVMODEW));
  EXPECT_EQ(announced, nullptr) << "no device mode: the context was not made";
}

// The two contexts are open at the same time and their documents overlap, so a handle kept per
// printer or per process instead of per context would show up here.
TEST_F(DocEventsTest, EachContextsEventsCarryItsOwnPrinterHandle) {
  HDC a = Open();
  HDC b = Open();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Two", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(a, &doc), 0);
  ASSERT_GT(StartDocW(b, &doc), 0);
  AbortDoc(a);
  AbortDoc(b);
  DeleteDC(a);
  DeleteDC(b);
  const std::vector<rec::Call> calls = rec::Take();
  // Creating a context sends three events, the filter query and the pair around the creation, so
  // two contexts give at least six.
  ASSERT_GE(calls.size(), 6u);
  // Context a was opened first, so the first recorded call belongs to it. Calls sent before a
  // context exists carry neither handle and are passed over by both comparisons in the loop.
  const HANDLE first = calls[0].printer;
  HANDLE second = nullptr;
  for (const rec::Call& c : calls) {
    if (c.dc == a) EXPECT_EQ(c.printer, first) << c.event;
    if (c.dc == b) {
      EXPECT_NE(c.printer, first) << c.event;
      // The first handle seen for b becomes the reference for its later events. If no event of b
      // was recorded, second stays null and the last check fails.
      if (!second) second = c.printer;
      EXPECT_EQ(c.printer, second) << c.event;
    }
  }
  EXPECT_NE(second, nullptr);
}

// The information context goes through the same three creation events, with the flag set in
// CREATEDCPRE. StartDocW must then fail before a job reaches the queue.
TEST_F(DocEventsTest, AnInformationContextCarriesItsFlagAndStartsNoDocument) {
  HDC ic = CreateICW(u"WINSPOOL", kPrinter, nullptr, nullptr);
  ASSERT_NE(ic, nullptr) << GetLastError();
  const std::vector<rec::Call> calls = rec::Take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].event, DOCUMENTEVENT_QUERYFILTER);
  EXPECT_EQ(calls[1].event, DOCUMENTEVENT_CREATEDCPRE);
  EXPECT_EQ(calls[1].informationContext, TRUE);
  EXPECT_EQ(calls[2].event, DOCUMENTEVENT_CREATEDCPOST);
  DOCINFOW doc{sizeof(DOCINFOW), u"Never", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(ic, &doc), SP_ERROR);
  EXPECT_EQ(QueuedJobs(), 0u);
  EXPECT_TRUE(DeleteDC(ic));
}

// The handler draws at the end of a page and inserts a page at the end of
// the document; those calls send their own events and reach the job.
TEST_F(DocEventsTest, AHandlerPrintsOnTheContextInsideEndPageAndEndDoc) {
  // The two flags stop the handler from calling itself without end. The page it inserts sends
  // ENDPAGE back into the handler while ENDDOCPRE is still being handled, and drawn is already
  // true by then, so that nested call just answers 1.
  bool inserted = false, drawn = false;
  rec::SetHandler([&](const rec::Call& c) -> INT {
    if (c.event == DOCUMENTEVENT_ENDPAGE && !drawn) {
      drawn = true;
      SetDCBrushColor(c.dc, RGB(0, 0, 0));
      // Answering -1 makes EndPage fail, so a drawing call refused here surfaces at the ASSERT on
      // EndPage in the test body.
      if (!Rectangle(c.dc, 600, 600, 1200, 1200)) return -1;
      char in[2] = {20, 0};
      // This call is what puts DOCUMENTEVENT_ESCAPE between the first ENDPAGE and ENDDOCPRE in the
      // expected list.
      if (ExtEscape(c.dc, 8, 2, in, 0, nullptr) <= 0) return -1;
    }
    if (c.event == DOCUMENTEVENT_ENDDOCPRE && !inserted) {
      inserted = true;
      // An answer of -1 to ENDDOCPRE does not make EndDoc fail. A page that could not be inserted
      // is therefore noticed through the event list and the page count below.
      if (StartPage(c.dc) <= 0 || !Rectangle(c.dc, 0, 0, 100, 100) || EndPage(c.dc) <= 0) return -1;
    }
    return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
  });
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Overlay", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  rec::Take();
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  // An event is recorded before the handler acts on it, so the nested calls follow the event they
  // were made in: ENDPAGE then ESCAPE, and ENDDOCPRE then the STARTPAGE and ENDPAGE of the
  // inserted page.
  EXPECT_EQ(rec::TakeEvents(),
            (std::vector<INT>{DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_ENDPAGE, DOCUMENTEVENT_ESCAPE,
                              DOCUMENTEVENT_ENDDOCPRE, DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_ENDPAGE,
                              DOCUMENTEVENT_ENDDOCPOST}));
  DeleteDC(dc);
  const std::vector<uint8_t> job = JobBytes(DWORD(id));
  EXPECT_EQ(XlPages(job), 2) << "the inserted page is the document's second";
  // The first page carries the handler's square: drawn before the page went.
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(job, 75);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // At 75 dpi one pixel covers 8 units of 600 dpi, so the square runs from pixel 75 to 150. Pixel
  // 112 is near its middle, and pixel 40, at unit 320, lies outside.
  EXPECT_LT(page.Gray(112, 112), 64) << "inside the square (600..1200 at 600 dpi)";
  EXPECT_GT(page.Gray(40, 40), 200) << "outside it";
}

TEST_F(DocEventsTest, TheFilterLimitsTheEventsToThoseListed) {
  struct Case {
    const char* what;
    INT answer;
    std::vector<DWORD> list;
    UINT claimed;  // cElementsReturned written
    std::vector<INT> expected;
  };
  // The events one run of the loop body sends without a filter, in the order they arrive: from the
  // filter query, 14, through creation, document and page to DELETEDC, 10.
  const std::vector<INT> all{14, 1, 2, 5, 13, 6, 7, 8, 12, 10};
  // In the case with too large a count, thirteen entries are 6 and the fourteenth is 13. Getting
  // both events shows that the list is read up to its last slot, while the claimed 1000 must not
  // lead the reader beyond it. The entries 0 and 99 name no event, so only 8 of that list takes
  // effect.
  const Case cases[] = {
      {"listed only, CREATEDCPRE and DELETEDC always", 1, {5, 7}, 2, {14, 1, 5, 7, 10}},
      {"an empty list", 1, {}, 0, {14, 1, 10}},
      {"answer 0", 0, {5}, 1, all},
      {"answer -1", -1, {5}, 1, all},
      {"a count beyond the room is read as far as the room", 1,
       {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 13}, 1000, {14, 1, 13, 6, 10}},
      {"numbers outside the events are ignored", 1, {0, 99, 8}, 3, {14, 1, 8, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rec::SetHandler([&](const rec::Call& c) -> INT {
      if (c.event != DOCUMENTEVENT_QUERYFILTER) return 1;
      auto* f = static_cast<DOCEVENT_FILTER*>(c.out);
      DWORD* list = f->aDocEventCall;
      // The handler itself stops at the room it was offered, so it does not write beyond the
      // buffer.
      for (size_t i = 0; i < k.list.size() && i < f->cElementsAllocated; ++i) list[i] = k.list[i];
      // The claimed count is written as the case gives it, independent of how many entries were
      // stored. This is how a case can overstate its list.
      f->cElementsReturned = k.claimed;
      return k.answer;
    });
    // The filter is asked for when a context is created, so each case needs a context of its own.
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), u"Filtered", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_EQ(rec::TakeEvents(), k.expected);
  }
  // A plug-in without DocumentEvent: nothing recorded, everything works.
  rec::SetImplemented(false);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Plain", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(dc, &doc), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(DocEventsTest, MinusOneFailsTheCallsThatTakeAnAnswerWithTheHandlersError) {
  struct Case {
    INT event;
    const char* call;  // the call that fails
  };
  // A null call marks an event whose answer of -1 must change nothing; with those events the whole
  // sequence below has to succeed.
  const Case cases[] = {
      {DOCUMENTEVENT_CREATEDCPRE, "CreateDCW"}, {DOCUMENTEVENT_STARTDOCPRE, "StartDocW"},
      {DOCUMENTEVENT_STARTDOCPOST, "StartDocW"}, {DOCUMENTEVENT_STARTPAGE, "StartPage"},
      {DOCUMENTEVENT_ENDPAGE, "EndPage"},        {DOCUMENTEVENT_CREATEDCPOST, nullptr},
      {DOCUMENTEVENT_RESETDCPRE, nullptr},       {DOCUMENTEVENT_RESETDCPOST, nullptr},
      {DOCUMENTEVENT_ENDDOCPRE, nullptr},        {DOCUMENTEVENT_ENDDOCPOST, nullptr},
      {DOCUMENTEVENT_ESCAPE, nullptr},           {DOCUMENTEVENT_DELETEDC, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.event);
    rec::SetHandler([&](const rec::Call& c) -> INT {
      if (c.event == DOCUMENTEVENT_QUERYFILTER) return 0;
      if (c.event != k.event) return 1;
      // The error is set right before the refusal, and the failing call has to pass exactly this
      // code to the application.
      SetLastError(ERROR_PRINT_CANCELLED);
      return -1;
    });
    // Tells whether the given call is the one this case expects to fail. The null test comes first
    // because strcmp needs two real strings.
    auto fails = [&](const char* call) { return k.call && std::strcmp(k.call, call) == 0; };
    SetLastError(0);
    HDC dc = Open();
    if (fails("CreateDCW")) {
      EXPECT_EQ(dc, nullptr);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
      // No context was made, so none of the later steps can run and there is nothing to delete.
      continue;
    }
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ResetDCW(dc, nullptr), dc);
    char technology[5] = {};
    EXPECT_EQ(ExtEscape(dc, 20, 1, "x", sizeof technology, technology), 1) << "the escape runs whatever";
    DOCINFOW doc{sizeof(DOCINFOW), u"Refused", nullptr, nullptr, 0};
    SetLastError(0);
    const int id = StartDocW(dc, &doc);
    if (fails("StartDocW")) {
      EXPECT_EQ(id, SP_ERROR);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
      EXPECT_EQ(QueuedJobs(), 0u) << "nothing stays in the spooler";
      // After a refused STARTDOCPOST the spooler job already existed and must be marked as
      // aborted. After a refused STARTDOCPRE there may be no record at all, and the loop then has
      // nothing to check.
      for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs()) EXPECT_TRUE(r.aborted);
      EXPECT_TRUE(DeleteDC(dc));
      continue;
    }
    ASSERT_GT(id, 0);
    SetLastError(0);
    const int started = StartPage(dc);
    if (fails("StartPage")) {
      EXPECT_EQ(started, SP_ERROR);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
    } else {
      EXPECT_GT(started, 0);
      SetLastError(0);
      // EndPage is tried only after a page was really started; otherwise its failure would say
      // nothing about ENDPAGE.
      const int ended = EndPage(dc);
      if (fails("EndPage")) {
        EXPECT_EQ(ended, SP_ERROR);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
      } else {
        EXPECT_GT(ended, 0);
      }
    }
    EXPECT_GT(EndDoc(dc), 0) << "the end of the document takes no answer";
    EXPECT_TRUE(DeleteDC(dc));
  }
}

TEST_F(DocEventsTest, StartDocHonoursTheDataTypeAsFarAsTheRecordReaches) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  WCHAR name[] = u"QV Recording";
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name, &printer, nullptr));
  // Asks the spooler for the data type while the job is still open. A job that cannot be read
  // gives "?", which equals none of the expected types, so the comparison fails.
  auto datatype = [&](int id) {
    DWORD needed = 0;
    GetJobW(printer, DWORD(id), 1, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (!GetJobW(printer, DWORD(id), 1, buffer.data(), needed, &needed)) return std::u16string(u"?");
    return std::u16string(reinterpret_cast<JOB_INFO_1W*>(buffer.data())->pDatatype);
  };
  // The third case does set the type, but its cbSize ends just before lpszDatatype. StartDocW must
  // then ignore the field and use RAW, although "emf" stands in memory.
  const struct {
    int cbSize;
    const char16_t* type;
    const char16_t* expected;
  } cases[] = {
      {sizeof(DOCINFOW), nullptr, u"RAW"},
      {sizeof(DOCINFOW), u"emf", u"emf"},
      {int(offsetof(DOCINFOW, lpszDatatype)), u"emf", u"RAW"},  // a record without the field
  };
  for (const auto& c : cases) {
    rec::Take();
    DOCINFOW doc{c.cbSize, u"Typed", nullptr, c.type, 0};
    const int id = StartDocW(dc, &doc);
    ASSERT_GT(id, 0);
    EXPECT_EQ(datatype(id), c.expected) << "at once";
    const std::vector<rec::Call> calls = rec::Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().event, DOCUMENTEVENT_STARTDOCPRE);
    // In the third case too the recorder sees "emf", because the event is given the field as the
    // caller filled it, while the job gets RAW.
    EXPECT_EQ(calls.front().datatype, c.type ? c.type : u"") << "the event carries the caller's record";
    // Ends the document so that the next case can start one on the same context.
    ASSERT_GT(AbortDoc(dc), 0);
  }
  // The separate job of the job data: data type "emf", priority 99, first.
  DOCINFOW doc{sizeof(DOCINFOW), u"QV Recording", nullptr, u"emf", 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  DWORD needed = 0;
  GetJobW(printer, DWORD(id), 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetJobW(printer, DWORD(id), 1, buffer.data(), needed, &needed));
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
  info->Priority = 99;
  info->Position = 0;
  ASSERT_TRUE(SetJobW(printer, DWORD(id), 1, buffer.data(), 0));
  // The record is read again at its current size into a zeroed buffer, so the checks below see
  // what the spooler holds and not the values edited above.
  GetJobW(printer, DWORD(id), 1, nullptr, 0, &needed);
  buffer.assign(needed, 0);
  ASSERT_TRUE(GetJobW(printer, DWORD(id), 1, buffer.data(), needed, &needed));
  info = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
  EXPECT_EQ(info->Priority, 99u);
  EXPECT_EQ(std::u16string(info->pDatatype), u"emf");
  EXPECT_EQ(std::u16string(info->pDocument), u"QV Recording");
  // The document still has to take a page and end normally after its job was changed from outside.
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ClosePrinter(printer);
  DeleteDC(dc);
}

}  // namespace
