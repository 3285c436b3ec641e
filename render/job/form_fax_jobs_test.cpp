#include "form_fax_jobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FaxSendList.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "job_setup.h"
#include "page_spool.h"
#include "replay_orders.h"
#include "sheets.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stream_test_support.h"
#include "xl_encoder.h"
#include "xl_operators.h"
#include "xl_reader.h"

namespace Rk {
namespace {

using Qvpf::Testing::ReadXlFragment;
using Qvpf::Testing::XlStream;

class FormFaxTest : public JobTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    pdev_->pageState.orientationDirective = 1;
    pdev_->jobSettings.spoolAll = 1;
  }
  // Spools page n of the set: a rectangle of width 10 + n.
  void SpoolPage(WORD n) {
    if (n == 0) ASSERT_EQ(OpenSpoolSet(pdev_, pdev_->pageState.sideCounter, 1), 0);
    ASSERT_EQ(BeginSpooledPage(pdev_, pdev_->pageState.sideCounter, 0, 0x000C), 0);
    pdev_->jobState |= kJobSheetOpen | kJobLogicalPageOpen;
    const float none[2] = {0, 0};
    ASSERT_EQ(BeginPageSide(pdev_, 1, 1, 2, none), 0);
    Qvpf::PdlState& s = pdev_->pdl;
    ASSERT_EQ(Qvpf::XlNewPath(s) | Qvpf::XlRectangle(s, 10, 10, 20 + n, 20) | Qvpf::XlPaintPath(s), 0);
    pdev_->jobState &= ~kJobLogicalPageOpen;
    ASSERT_EQ(EndPhysicalPage(pdev_), 0);
  }
  // The right edges of the rectangles in a fragment.
  static std::vector<int> Rectangles(const std::string& bytes) {
    std::vector<int> rights;
    const XlStream s = ReadXlFragment(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(s.ok) << s.error;
    for (const auto& op : s.operators)
      if (op.code == Qvpf::kOpRectangle)
        if (const auto* box = op.Find(Qvpf::kAttrBoundingBox)) rights.push_back(int(box->values[2]));
    return rights;
  }
  std::string HostFile(const std::u16string& path) {
    std::string host;
    DWORD error = 0;
    if (!Stand::ToHostPath(path, &host, &error)) return {};
    return Stand::ReadFile(host);
  }
};

// ---- Form files ------------------------------------------------------------

TEST_F(FormFaxTest, FormPathsAreMadeAbsoluteWithTheExtension) {
  WCHAR out[260];
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"C:\\Forms\\Head", out), 0);
  EXPECT_EQ(std::u16string(out), u"C:\\Forms\\Head.frm");
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"\\\\server\\share\\Head", out), 0);
  EXPECT_EQ(std::u16string(out), u"\\\\server\\share\\Head.frm");
  // A relative path goes under the model's default folder.
  WCHAR folder[260] = {};
  ASSERT_GT(GetModuleFolder(folder, 260), 0u);
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"Forms\\Head", out), 0);
  std::u16string expected(folder);
  if (expected.back() != u'\\') expected += u'\\';
  EXPECT_EQ(std::u16string(out), expected + u"Forms\\Head.frm");
  // A colon after the first backslash is no drive.
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"x\\C:Head", out), 0);
  EXPECT_EQ(std::u16string(out), expected + u"x\\C:Head.frm");
  // Paths that leave the named folders, and device paths, are refused.
  for (const char16_t* bad : {u"C:\\Forms\\..\\Windows\\x", u"..\\x", u"Forms\\..", u"\\\\.\\PhysicalDrive0",
                              u"\\\\?\\C:\\x", u""})
    EXPECT_EQ(BuildOutputFilePath(pdev_, bad, out), -1) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  const std::u16string tooLong = u"C:\\" + std::u16string(260, u'a');
  EXPECT_EQ(BuildOutputFilePath(pdev_, tooLong.c_str(), out), -1);
}

TEST_F(FormFaxTest, FormRegistrationWritesOnlyTheFirstPage) {
  texts_[1829] = u"C:\\Forms";
  texts_[338] = u"Letterhead";
  pdev_->jobSettings.formRegistration = 1;
  for (WORD n = 0; n < 3; ++n) SpoolPage(n);
  Mark();
  ASSERT_EQ(FinishFormRegistration(pdev_), 0);
  EXPECT_EQ(Received(), "") << "nothing goes to the printer";
  EXPECT_EQ(channel_->mode, kOutputPrinter) << "the channel is back on the printer";
  EXPECT_EQ(channel_->messageId, 4122u);
  const std::string form = HostFile(u"C:\\Forms\\Letterhead.frm");
  ASSERT_FALSE(form.empty());
  const size_t line = form.find('\n');
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(form.rfind(") HP-PCL XL", 0), 0u) << "one stream header line first";
  EXPECT_EQ(form.find(") HP-PCL XL", 1), std::string::npos) << "and only one";
  EXPECT_EQ(Rectangles(form.substr(line + 1)), (std::vector<int>{20})) << "page 1 alone";
}

TEST_F(FormFaxTest, FormRegistrationWithoutItsFolderFails) {
  texts_[1829] = u"C:\\Forms";
  pdev_->jobSettings.formRegistration = 1;
  SpoolPage(0);
  Mark();
  EXPECT_EQ(FinishFormRegistration(pdev_), -1) << "no form name";
  EXPECT_EQ(Received(), "") << "the form page never goes to the printer";
  texts_[338] = u"..\\Escape";
  EXPECT_EQ(FinishFormRegistration(pdev_), -1);
  EXPECT_EQ(Received(), "");
  // A folder that cannot be made: the user confirms the warning, and the
  // job fails rather than print the form page.
  texts_[338] = u"Letterhead";
  texts_[1829] = u"C:\\Blocked\\Forms";
  HANDLE file = CreateFileW(u"C:\\Blocked", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(FinishFormRegistration(pdev_), -1);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u) << "the warning was shown";
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(channel_->mode, kOutputPrinter);
}

// ---- Fax destinations ------------------------------------------------------

std::vector<BYTE> SendList(WORD count) {
  std::vector<BYTE> b(kFaxListHeaderSize + kFaxListEntrySize * count);
  const std::u16string sig = u"DFAX001";
  std::memcpy(b.data(), sig.c_str(), (sig.size() + 1) * 2);
  std::memcpy(&b[16], &count, 2);
  for (WORD i = 0; i < count; ++i) b[kFaxListHeaderSize + kFaxListEntrySize * i] = BYTE('0' + i);
  return b;
}

TEST_F(FormFaxTest, FaxJobGoesToEveryDestinationInItsOwnRawJob) {
  items_[376] = 1;  // cover sheet on
  items_[377] = 0;
  items_[379] = 0;  // one job per destination
  items_[380] = 3;
  items_[381] = 0;
  const std::vector<BYTE> list = SendList(3);
  ASSERT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), 0);
  EXPECT_TRUE(IsFaxSentPerDestination(pdev_));
  const std::u16string name = u"document";
  std::copy(name.begin(), name.end(), pdev_->jobSettings.documentName);
  for (WORD n = 0; n < 2; ++n) SpoolPage(n);
  All();
  Stand::TakeSpoolJobs();
  ASSERT_EQ(SendExtraRawJobs(pdev_), 0);
  OutputChannelFlush(channel_);
  const auto jobs = Stand::TakeSpoolJobs();
  // The job's own spooler job and two more RAW jobs on the same printer.
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t j = 0; j < jobs.size(); ++j) {
    std::string bytes;
    for (const auto& w : jobs[j].writes) bytes += w;
    EXPECT_NE(bytes.find("StartPage"), std::string::npos) << "a cover side in job " << j;
    const size_t header = bytes.find(") HP-PCL XL");
    ASSERT_NE(header, std::string::npos) << "job " << j;
    EXPECT_NE(bytes.find("@PJL"), std::string::npos) << "its own job header in job " << j;
    const size_t body = bytes.find('\n', header) + 1, trailer = bytes.find('\x1B', body);
    EXPECT_EQ(Rectangles(bytes.substr(body, trailer - body)), (std::vector<int>{20, 21}))
        << "a full copy in job " << j;
    if (j > 0) {
      EXPECT_EQ(jobs[j].datatype, u"RAW");
      EXPECT_EQ(jobs[j].printer, jobs[0].printer);
      EXPECT_EQ(jobs[j].document, u"document");
      EXPECT_EQ(jobs[j].pages, 1u);
      EXPECT_TRUE(jobs[j].ended);
    }
  }
}

TEST_F(FormFaxTest, SendListWithoutItsSignatureIsRefused) {
  std::vector<BYTE> list = SendList(1);
  list[0] = 'E';
  EXPECT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), -1);
  BYTE destination[kFaxDestinationSize];
  EXPECT_EQ(GetFaxDestination(pdev_, 0, destination), -1) << "no destinations";
  list = SendList(2);
  list.resize(list.size() - 1);
  EXPECT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), -1) << "an entry cut short";
}

TEST_F(FormFaxTest, JobMonitorFindsNoClient) { EXPECT_EQ(FinishJobMonitor(pdev_), 0); }

}  // namespace
}  // namespace Rk
