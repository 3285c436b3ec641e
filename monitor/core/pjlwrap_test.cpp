// The PJL job header and trailer, byte for byte, and what the scanner learns
// from a job's first data.
#include <cstring>
#include <string>

#include "pjl_device.h"
#include "portio.h"
#include "test_support.h"

namespace StatmonTest {
namespace {

// At 25 characters it stays below the 80-character cut, so the expected lines carry it whole.
const char kId[] = "0351564800000F55E1234ABCD";

Statmon::PortRecord Record(DWORD kind) { return Statmon::PortRecord{.portKind = kind}; }

// BuildJobHeader takes no capacity and may fill 1024 bytes, so the buffer here must not be
// smaller. The length check shows that the result counts the characters before the terminator.
std::string Header(const Statmon::PortRecord& r, Statmon::HeaderRequest q) {
  char out[1024];
  DWORD n = Statmon::BuildJobHeader(out, q, &r);
  EXPECT_EQ(n, strlen(out));
  return std::string(out, n);
}

// The capacity is passed on unchecked; a test must not ask for more than the 1024 bytes of the
// local buffer.
std::string Trailer(const Statmon::PortRecord& r, Statmon::TrailerRequest q, DWORD capacity = 1024) {
  char out[1024];
  DWORD n = Statmon::BuildJobTrailer(out, capacity, q, &r);
  return std::string(out, n);
}

TEST(PjlWrap, UsbHeaderHasStatusLinesAndTheNamedJobLine) {
  auto usb = Record(Statmon::kUsbPort | Statmon::kBidirectional);
  // The request's values are, in order, status lines, job line, name and identifier.
  EXPECT_EQ(Header(usb, {TRUE, TRUE, TRUE, kId}),
            kUel + "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n"
                   "@PJL JOB NAME=\"" + kId + "\"\r\n");
  EXPECT_EQ(Header(usb, {FALSE, TRUE, FALSE, kId}), kUel + "@PJL JOB\r\n");
  // Asking for the name alone yields nothing at all, not even the universal exit.
  EXPECT_EQ(Header(usb, {FALSE, FALSE, TRUE, kId}), "");
  // An identifier longer than the field is cut to 80 characters.
  std::string longId(100, 'A');
  EXPECT_EQ(Header(usb, {FALSE, TRUE, TRUE, longId.c_str()}),
            kUel + "@PJL JOB NAME=\"" + std::string(80, 'A') + "\"\r\n");
}

TEST(PjlWrap, NetworkHeaderIsTheJobAttributeLine) {
  auto net = Record(Statmon::kNetworkPort | Statmon::kBidirectional);
  // On a network port the identifier is written although the name flag is off; that flag matters
  // for the other port kinds.
  EXPECT_EQ(Header(net, {FALSE, TRUE, FALSE, "ABC"}), kUel + "@PJL SET JOBATTR=\"@JCID=ABC\"\r\n");
}

TEST(PjlWrap, TrailerStartsWithTheUniversalExit) {
  auto usb = Record(Statmon::kUsbPort | Statmon::kBidirectional);
  EXPECT_EQ(Trailer(usb, {TRUE, TRUE, kId}), kUel + "@PJL EOJ NAME=\"" + kId + "\"\r\n" + kUel);
  EXPECT_EQ(Trailer(usb, {TRUE, FALSE, kId}), kUel + "@PJL EOJ\r\n" + kUel);
  EXPECT_EQ(Trailer(usb, {FALSE, TRUE, kId}), "");
  usb.ctrlDTrailer = 1;
  // The control character has to come before the first exit sequence, while the page data is still
  // being read.
  EXPECT_EQ(Trailer(usb, {TRUE, TRUE, "X"}), "\x04" + kUel + "@PJL EOJ NAME=\"X\"\r\n" + kUel);
  // Cut to capacity - 1 characters.
  usb.ctrlDTrailer = 0;
  // Of 12 bytes one is kept for the terminator. The nine-byte exit leaves room for "@P", and the
  // later pieces add nothing.
  EXPECT_EQ(Trailer(usb, {TRUE, FALSE, ""}, 12), (kUel + "@PJL EOJ").substr(0, 11));
}

// One input with the port fields expected after the scan. The text in what labels a failed check.
struct ScanCase {
  const char* what;
  std::string data;
  LONG pdlKind;
  LONG postScript;
  LONG pjlSeen;
  LONG idInData;
  std::string jobClientId;
  std::string trailerId;
};

// Kind 1 is PostScript, 2 is PCLXL or TZGL, and -1 means neither was recognised. The short
// PostScript row lacks the last letter of the ten-character mark. The trailer identifier is copied
// at an ENTER line or when the data has no universal exit, so the PJL rows without ENTER expect it
// empty.
TEST(PjlWrap, ScannerTable) {
  const std::string mine = "MINE";
  ScanCase cases[] = {
      {"PostScript alone", "%!PS-Adobe-3.0\n%%Pages: 1\n", 1, 1, 0, 0, mine, mine},
      {"short PostScript", "%!PS-Adob", -1, 0, 0, 0, mine, mine},
      {"raw PCL", "\x1b" "E...", -1, 0, 0, 0, mine, mine},
      {"PJL entering PCL", kUel + "@PJL JOB\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1b" "E", -1, 0, 1, 0, mine, mine},
      {"PJL entering PCL XL", kUel + "@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL", 2, 0, 1, 0, mine, mine},
      {"PJL entering TZGL", kUel + "@PJL ENTER LANGUAGE=TZGL\r\n", 2, 0, 1, 0, mine, mine},
      {"PJL entering PostScript", kUel + "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS", 1, 1, 1, 0, mine, mine},
      {"own identifier", kUel + "@PJL SET JOBATTR=\"@JCID=ABC\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n", 2, 0, 1, 1,
       "ABC", "ABC"},
      {"identifier without language", kUel + "@PJL SET JOBATTR=\"@JCID=ABC\"\r\n", -1, 0, 1, 1, "ABC", ""},
      {"unclosed identifier at the end", kUel + "@PJL SET JOBATTR=\"@JCID=XY", -1, 0, 1, 1, "XY", ""},
      {"PJL without language", kUel + "@PJL JOB\r\n", -1, 0, 1, 0, mine, ""},
      {"empty data", "", -1, 0, 0, 0, mine, mine},
  };
  for (const ScanCase& c : cases) {
    auto r = Record(Statmon::kUsbPort | Statmon::kBidirectional);
    // A known identifier set beforehand shows whether the scan kept it or replaced it with the one
    // in the data.
    strcpy(r.jobClientId, "MINE");
    // The scanner takes a writable buffer, so it works on a copy that can be compared with the
    // original afterwards.
    std::string data = c.data;
    Statmon::ScanJobData(&r, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    EXPECT_EQ(r.pdlKind, c.pdlKind) << c.what;
    EXPECT_EQ(r.postScriptJob, c.postScript) << c.what;
    EXPECT_EQ(r.pjlJobSeen, c.pjlSeen) << c.what;
    EXPECT_EQ(r.clientIdInData, c.idInData) << c.what;
    EXPECT_EQ(std::string(r.jobClientId), c.jobClientId) << c.what;
    EXPECT_EQ(std::string(r.trailerClientId), c.trailerId) << c.what;
    EXPECT_EQ(data, c.data) << c.what;
  }
}

TEST(PjlWrap, EmptyIdentifierIsBlankedInTheData) {
  auto r = Record(Statmon::kNetworkPort | Statmon::kBidirectional);
  strcpy(r.jobClientId, "MINE");
  std::string data = kUel + "@PJL SET JOBATTR=\"@JCID=\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n";
  Statmon::ScanJobData(&r, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  // The six characters of "@JCID=" become six spaces, so the data keeps its length and the quotes
  // stay where they were.
  EXPECT_EQ(data, kUel + "@PJL SET JOBATTR=\"      \"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n");
  // An empty identifier does not overwrite the one the port already had, nor does it count as
  // found in the data.
  EXPECT_STREQ(r.jobClientId, "MINE");
  EXPECT_EQ(r.clientIdInData, 0);
}

TEST(PjlWrap, TicketInFrontOfTheHeaderStillShowsItsIdentifier) {
  auto r = Record(Statmon::kNetworkPort | Statmon::kBidirectional);
  std::string data = "<?xml version=\"1.0\"?><ZOVA/>" + kUel + "@PJL JOB MODE=PRINTER\n" +
                     "@PJL SET JOBATTR=\"@JCID=R4J1ID0001\"\n@PJL ENTER LANGUAGE=PCLXL\n";
  // Kept to show that the scan reads past the ticket without altering it.
  std::string before = data;
  Statmon::ScanJobData(&r, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  EXPECT_EQ(r.pdlKind, 2);
  EXPECT_EQ(r.clientIdInData, 1);
  EXPECT_STREQ(r.jobClientId, "R4J1ID0001");
  // The ticket is data: no byte of it may be skipped as the universal exit.
  EXPECT_EQ(r.pjlJobSeen, 0);
  EXPECT_EQ(data, before);
}

TEST(PjlWrap, ScannerRunsOnlyUntilTheLanguageIsKnown) {
  auto r = Record(Statmon::kUsbPort | Statmon::kBidirectional);
  // With the kind already at 2 the scan returns early, so even data that begins like PostScript
  // changes nothing.
  r.pdlKind = 2;
  std::string data = "%!PS-Adobe-3.0\n";
  Statmon::ScanJobData(&r, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  EXPECT_EQ(r.pdlKind, 2);
  EXPECT_EQ(r.postScriptJob, 0);
}

class PjlScanStatusTest : public MonitorTest {};

TEST_F(PjlScanStatusTest, JobModeSetsJobStatusBits) {
  InstallPrinter(u"P1", u"USB001");
  Statmon::PortRecord* p = Open(u"USB001", u"P1");
  ASSERT_NE(p, nullptr);
  // The status bits are read back from P1, so the port's current link has to lead to that printer.
  p->currentLink = Link(p, u"P1");
  // A missing value or one shorter than 4 bytes reads as 0.
  auto jobStatus = [] {
    auto v = Stand::StatusMgr::GetItem(u"P1", "JobStatus");
    DWORD w = 0;
    if (v && v->size() >= 4) memcpy(&w, v->data(), 4);
    return w;
  };
  Stand::StatusMgr::SetItem(u"P1", "JobStatus", std::string(4, '\0'));
  struct Case {
    std::string line;
    DWORD bits;
  } cases[] = {{"@PJL JOB MODE=PRINTER\r\n", 0x1000000},
               {"@PJL JOB MODE=DIRECTFAX\r\n", 0x10000000},
               {"@PJL JOB MODE=STORE\r\n", 0}};
  for (const Case& c : cases) {
    // Cleared for each case, so that bits set by the one before cannot satisfy the check.
    Stand::StatusMgr::SetItem(u"P1", "JobStatus", std::string(4, '\0'));
    // The previous case ended with kind 2, which would make the next scan return before it reads
    // the JOB line.
    p->pdlKind = 0;
    std::string data = kUel + c.line + "@PJL ENTER LANGUAGE=PCLXL\r\n";
    Statmon::ScanJobData(p, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    EXPECT_EQ(jobStatus(), c.bits) << c.line;
  }
}

}  // namespace
}  // namespace StatmonTest
