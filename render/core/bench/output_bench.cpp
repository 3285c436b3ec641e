// Writes a 64 MB job through OutputChannelWrite as the PCL XL encoder does
// (single bytes and short runs, with a 100 KB run now and then) to the
// spooler, then the same writes by the simplest means: appended to one
// growing block that goes out in 1,000,000-byte WritePrinter calls. The
// spooler keeps the job's bytes on both sides, and both jobs are checked to
// be the same bytes. Prints both times and their ratio. A program, not a
// test: it asserts nothing about time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "OutputChannel.h"
#include "SamplePrinterSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace {

constexpr size_t kJobBytes = 64u << 20;

// The job as the encoder's writes: (offset, length) pieces over one buffer.
std::vector<std::pair<size_t, DWORD>> Pieces() {
  std::vector<std::pair<size_t, DWORD>> out;
  size_t at = 0;
  unsigned seed = 12345;
  while (at < kJobBytes) {
    seed = seed * 1103515245u + 12345u;
    // About a third of the bytes come in 100 KB runs, the rest as the
    // encoder's single bytes and short values.
    const unsigned pick = (seed >> 8) % 100000;
    DWORD length = pick < 60000 ? 1 : pick < 99998 ? 2 + pick % 15 : 100 * 1024;
    if (at + length > kJobBytes) length = DWORD(kJobBytes - at);
    out.emplace_back(at, length);
    at += length;
  }
  return out;
}

class OutputBench : public Stand::MachineTest {};

// The bytes of the jobs written since the last call, in order.
std::string Received() {
  std::string all;
  for (const auto& record : Stand::TakeSpoolJobs())
    for (const auto& w : record.writes) all += w;
  return all;
}

TEST_F(OutputBench, ChannelAgainstMillionByteWrites) {
  HANDLE printer = Rk::Test::OpenSamplePrinter(false);
  ASSERT_NE(printer, nullptr);
  WCHAR document[] = u"bench";
  WCHAR raw[] = u"RAW";
  DOC_INFO_1W doc{document, nullptr, raw};
  ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  std::vector<BYTE> job(kJobBytes);
  for (size_t i = 0; i < job.size(); ++i) job[i] = BYTE(i * 31);
  const auto pieces = Pieces();

  using Clock = std::chrono::steady_clock;
  Rk::OutputChannel* channel = Rk::CreateOutputChannel(nullptr);
  channel->printer = printer;
  Rk::OutputChannelSetMode(channel, Rk::kOutputPrinter);
  auto start = Clock::now();
  for (const auto& [at, length] : pieces) Rk::OutputChannelWrite(channel, length, job.data() + at);
  Rk::OutputChannelFlush(channel);
  const double through = std::chrono::duration<double>(Clock::now() - start).count();
  const size_t channelCalls = Stand::TakeSpoolWriteSizes().size();
  Rk::FreeOutputChannel(channel);
  EndDocPrinter(printer);
  const std::string channelBytes = Received();
  ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);

  start = Clock::now();
  std::vector<BYTE> gathered;
  for (const auto& [at, length] : pieces) gathered.insert(gathered.end(), job.data() + at, job.data() + at + length);
  for (size_t at = 0; at < gathered.size(); at += Rk::kPrinterWritePiece) {
    DWORD written = 0;
    const DWORD n = DWORD(std::min<size_t>(Rk::kPrinterWritePiece, gathered.size() - at));
    WritePrinter(printer, gathered.data() + at, n, &written);
  }
  const double baseline = std::chrono::duration<double>(Clock::now() - start).count();
  const size_t baselineCalls = Stand::TakeSpoolWriteSizes().size();
  EndDocPrinter(printer);
  const bool same = Received() == channelBytes && channelBytes.size() == kJobBytes;

  std::printf("%zu MB in %zu encoder writes%s\n", kJobBytes >> 20, pieces.size(),
              same ? "" : " (THE JOBS DIFFER)");
  std::printf("OutputChannelWrite:            %.3f s (%zu WritePrinter calls)\n", through, channelCalls);
  std::printf("gathered, 1,000,000-byte calls: %.3f s (%zu calls, baseline)\n", baseline, baselineCalls);
  std::printf("ratio channel / baseline:      %.2f\n", baseline > 0 ? through / baseline : 0.0);
  ClosePrinter(printer);
}

}  // namespace
