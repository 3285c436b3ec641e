// Spools a job of 200 sheet sides of 256 KB each into the page spool and
// replays it whole, then writes the same sides straight through the output
// channel, and prints both times and their ratio. The spooler keeps each
// job's bytes on both sides, and the two jobs are checked to be the same
// bytes. Beside them, the floor of any spool kept in a file: the same
// sides written straight through the channel into a new file, read back a
// buffer at a time and sent to the spooler. A program, not a test: it
// asserts nothing about time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "OutputChannel.h"
#include "SamplePrinterSupport.h"
#include "TempFile.h"
#include "job_end_info.h"
#include "page_spool.h"
#include "session.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "xl_encoder.h"

namespace {

constexpr int kPages = 200;
constexpr DWORD kPageBytes = 256u * 1024;
// The encoder hands the channel short runs; the page content comes in
// pieces of this size.
constexpr DWORD kPiece = 512;
constexpr int kRounds = 3;

class JobBench : public Stand::MachineTest {};

// The bytes of the jobs written since the last call, in order.
std::string Received() {
  std::string all;
  for (const auto& record : Stand::TakeSpoolJobs())
    for (const auto& w : record.writes) all += w;
  return all;
}

TEST_F(JobBench, SpoolAndReplayAgainstStraightThrough) {
  HANDLE printer = Rk::Test::OpenSamplePrinter(false);
  ASSERT_NE(printer, nullptr);
  WCHAR document[] = u"bench";
  WCHAR raw[] = u"RAW";
  DOC_INFO_1W doc{document, nullptr, raw};

  Rk::RenderPdev* pdev = Rk::NewRenderPdev();
  ASSERT_NE(pdev, nullptr);
  Rk::OutputChannel* channel = Rk::CreateOutputChannel(nullptr);
  channel->printer = printer;
  Rk::OutputChannelSetMode(channel, Rk::kOutputPrinter);
  pdev->output = channel;
  pdev->pdl.sink = channel;
  pdev->jobState = Rk::kJobStreamStarted | Rk::kJobOutputBegun | Rk::kJobSheetOpen;
  pdev->jobSettings.colourMode = 2;
  pdev->pageState.orientationDirective = 1;
  ASSERT_EQ(Rk::CreateJobInfoCollector(pdev), 0);

  std::vector<BYTE> content(kPageBytes);
  for (size_t i = 0; i < content.size(); ++i) content[i] = BYTE(i * 31);
  auto writeContent = [&] {
    for (DWORD at = 0; at < kPageBytes; at += kPiece) Rk::OutputChannelWrite(channel, kPiece, content.data() + at);
    Qvpf::XlPutByte(pdev->pdl, 0x44);
  };
  const float none[2] = {0, 0};

  // The thread's processor time, user and system: the work is all on this
  // thread, and a machine shared with other work disturbs it far less than
  // the wall clock.
  struct Clock {
    using duration = std::chrono::duration<double>;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return time_point(duration(double(t.tv_sec) + double(t.tv_nsec) * 1e-9));
    }
  };
  double spooled = 0, replayed = 0;
  auto spoolAndReplay = [&] {
    auto start = Clock::now();
    ASSERT_EQ(Rk::OpenSpoolSet(pdev, 0, 80), 0);
    for (WORD page = 0; page < kPages; ++page) {
      ASSERT_EQ(Rk::BeginSpooledPage(pdev, page, Rk::kColorKindColor, 0x0006), 0);
      Rk::SpoolPageStartBody body{};
      body.colorKind = 2;
      body.sourceCode = 1;
      body.sizeCode = 2;
      ASSERT_EQ(Rk::WritePageStartRecord(pdev, body), 0);
      writeContent();
      ASSERT_EQ(Rk::EndSpooledPage(pdev, page), 0);
    }
    spooled = std::chrono::duration<double>(Clock::now() - start).count();
    for (WORD page = 0; page < kPages; ++page)
      ASSERT_EQ(Rk::ReplaySpooledPage(pdev, page, Rk::kReplayPageStart, nullptr, Rk::kNoPage, 0, -1), 0);
    Rk::OutputChannelFlush(channel);
    replayed = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(Rk::DiscardSpool(pdev), 0);
  };
  double throughFile = 0;
  std::vector<BYTE> piece(Qvpf::OutputSink::kBufferSize);
  auto throughAFile = [&] {
    WCHAR path[MAX_PATH];
    ASSERT_EQ(Rk::MakeTempFileName(path), 1);
    auto start = Clock::now();
    ASSERT_EQ(Rk::OutputChannelOpenFile(channel, path), 0);
    for (int page = 0; page < kPages; ++page) {
      Rk::WritePageStart(pdev, Rk::kColorKindColor, 1, 2, none);
      writeContent();
    }
    Rk::OutputChannelFlush(channel);
    ASSERT_EQ(SetFilePointer(channel->file, 0, nullptr, FILE_BEGIN), 0u);
    for (;;) {
      DWORD got = 0, written = 0;
      ASSERT_TRUE(ReadFile(channel->file, piece.data(), DWORD(piece.size()), &got, nullptr));
      if (got == 0) break;
      ASSERT_TRUE(WritePrinter(printer, piece.data(), got, &written));
    }
    throughFile = std::chrono::duration<double>(Clock::now() - start).count();
    Rk::OutputChannelCloseFile(channel);
    DeleteFileW(path);
  };
  double straight = 0;
  auto straightThrough = [&] {
    auto start = Clock::now();
    for (int page = 0; page < kPages; ++page) {
      Rk::WritePageStart(pdev, Rk::kColorKindColor, 1, 2, none);
      writeContent();
    }
    Rk::OutputChannelFlush(channel);
    straight = std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Paired rounds, the best of each side: both see the same warm heap,
  // file cache and spooler.
  double bestReplayed = 1e300, bestSpooled = 1e300, bestStraight = 1e300, bestFile = 1e300;
  bool same = true;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    spoolAndReplay();
    EndDocPrinter(printer);
    const std::string spooledBytes = Received();
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    straightThrough();
    EndDocPrinter(printer);
    const std::string straightBytes = Received();
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    throughAFile();
    EndDocPrinter(printer);
    same = same && spooledBytes == straightBytes && straightBytes.size() > size_t(kPages) * kPageBytes &&
           Received() == straightBytes;
    bestFile = std::min(bestFile, throughFile);
    bestReplayed = std::min(bestReplayed, replayed);
    bestSpooled = std::min(bestSpooled, spooled);
    bestStraight = std::min(bestStraight, straight);
  }
  replayed = bestReplayed;
  spooled = bestSpooled;
  straight = bestStraight;

  std::printf("%d sides of %u KB%s\n", kPages, unsigned(kPageBytes / 1024), same ? "" : " (THE JOBS DIFFER)");
  std::printf("spooled and replayed:   %.3f s (spooling %.3f s)\n", replayed, spooled);
  std::printf("straight through:       %.3f s (baseline; processor time, best of %d rounds each)\n", straight,
              kRounds);
  std::printf("ratio spool / baseline: %.2f\n", straight > 0 ? replayed / straight : 0.0);
  std::printf("floor, through a file:  %.3f s (ratio %.2f)\n", bestFile, straight > 0 ? bestFile / straight : 0.0);

  Rk::FreeJobInfoCollector(pdev->jobInfo);
  pdev->jobInfo = nullptr;
  pdev->output = nullptr;
  Rk::FreeRenderPdev(pdev);
  Rk::FreeOutputChannel(channel);
  ClosePrinter(printer);
}

}  // namespace
