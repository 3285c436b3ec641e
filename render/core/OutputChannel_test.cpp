#include "OutputChannel.h"

#include "SamplePrinterSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stand/files.h"
#include "stand/machine.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/ui.h"

namespace Rk {
namespace {

class OutputChannelTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    printer_ = Rk::Test::OpenSamplePrinter();
    ASSERT_NE(printer_, nullptr);
    WCHAR document[] = u"doc";
    WCHAR raw[] = u"RAW";
    DOC_INFO_1W doc{document, nullptr, raw};
    // WritePrinter accepts data only after a document is started on the handle, so the job has to
    // exist before the channel sends anything.
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    channel_ = CreateOutputChannel(nullptr);
    ASSERT_NE(channel_, nullptr);
    channel_->printer = printer_;
    ASSERT_EQ(OutputChannelSetMode(channel_, kOutputPrinter), 0);
    // Drops sizes recorded during setup, so a test's first take holds its own writes only.
    Stand::TakeSpoolWriteSizes();
  }
  void TearDown() override {
    FreeOutputChannel(channel_);
    // The channel does not close the printer, so the fixture ends the job and closes the handle.
    // gtest runs TearDown even when an assertion in SetUp failed, hence the test for null.
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    Stand::MachineTest::TearDown();
  }
  // Every byte the job received so far.
  std::string Received() {
    std::string all;
    for (const auto& job : Stand::TakeSpoolJobs())
      for (const auto& w : job.writes) all += w;
    return all;
  }
  HANDLE printer_ = nullptr;
  OutputChannel* channel_ = nullptr;
};

TEST_F(OutputChannelTest, SmallWritesReachTheSpoolerInWholeBuffers) {
  constexpr DWORD kFull = Qvpf::OutputSink::kBufferSize;
  std::vector<BYTE> bytes(kFull, 'a');
  // A buffer filled exactly to the end is held back; it goes out only when a further byte needs
  // room. The "b" below sends the 64 KB and stays behind alone, which the flush then shows as a
  // write of 1.
  EXPECT_EQ(OutputChannelWrite(channel_, kFull, bytes.data()), int(kFull));
  EXPECT_TRUE(Stand::TakeSpoolWriteSizes().empty());
  EXPECT_EQ(OutputChannelWrite(channel_, 1, "b"), 1);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{kFull}));
  EXPECT_EQ(OutputChannelFlush(channel_), 0);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{1}));
  // The encoder's single values gather into 64 KB pieces.
  for (DWORD i = 0; i < 3 * kFull; ++i) ASSERT_EQ(OutputChannelWrite(channel_, 1, "c"), 1);
  // Byte kFull + 1 pushes out the first buffer and byte 2 * kFull + 1 the second. The third is
  // full but nothing follows it, so it waits for the flush.
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{kFull, kFull}));
  EXPECT_EQ(OutputChannelFlush(channel_), 0);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{kFull}));
  EXPECT_TRUE(Received() == std::string(kFull, 'a') + "b" + std::string(3 * kFull, 'c'));
  // An empty buffer flushes without a call.
  EXPECT_EQ(OutputChannelFlush(channel_), 0);
  EXPECT_TRUE(Stand::TakeSpoolWriteSizes().empty());
}

// A spooled page ends its buffers where the spool file's pieces end; the
// printer's buffers after it are whole again, and the page reads back as
// written.
TEST_F(OutputChannelTest, AfterASpooledPageThePrinterGetsWholeBuffersAgain) {
  constexpr DWORD kFull = Qvpf::OutputSink::kBufferSize;
  ASSERT_EQ(SpoolReset(channel_, 0, 1, 16), 0);
  ASSERT_EQ(SpoolBeginPage(channel_, 0), 0);
  std::string page;
  // The pattern repeats every 23 bytes, which does not divide 64 KB, so a buffer that was lost,
  // doubled or swapped would not match on reading back.
  for (DWORD i = 0; i < 3 * kFull + 999; ++i) page += char('a' + i % 23);
  ASSERT_EQ(OutputChannelWrite(channel_, 999, page.data()), 999);
  // A record without data still takes its 8-byte header. With the 999 bytes before it, the stream
  // goes on at offset 1007, off any 64 KB boundary.
  ASSERT_EQ(SpoolWriteRecord(channel_, 1, 0, nullptr), 0);
  // 196608 bytes remain, which is 28086 writes of 7 and a last one of 6. The odd length makes
  // writes straddle the ends of buffers.
  for (DWORD at = 999; at < page.size(); at += 7)
    ASSERT_EQ(OutputChannelWrite(channel_, std::min<DWORD>(7, DWORD(page.size()) - at), page.data() + at),
              int(std::min<DWORD>(7, DWORD(page.size()) - at)));
  ASSERT_EQ(SpoolEndPage(channel_), 0);
  EXPECT_TRUE(Stand::TakeSpoolWriteSizes().empty());
  for (DWORD i = 0; i < 3 * kFull; ++i) ASSERT_EQ(OutputChannelWrite(channel_, 1, "c"), 1);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{kFull, kFull}));
  EXPECT_EQ(OutputChannelFlush(channel_), 0);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{kFull}));
  ASSERT_EQ(SpoolOpenPage(channel_, 0), 0);
  std::string back(999, '\0');
  // Stream bytes and records are read in the order they were written: the header can be fetched
  // only after exactly the 999 bytes in front of it.
  ASSERT_EQ(SpoolReadBytes(channel_, 999, back.data()), 999);
  SpoolRecordHeader h{};
  ASSERT_EQ(SpoolReadRecordHeader(channel_, &h), 0);
  std::string rest(page.size() - 999, '\0');
  ASSERT_EQ(SpoolReadBytes(channel_, DWORD(rest.size()), rest.data()), int(rest.size()));
  EXPECT_TRUE(back + rest == page);
  EXPECT_EQ(SpoolReadRecordHeader(channel_, &h), 3);
}

TEST_F(OutputChannelTest, LengthZeroAndClosedChannels) {
  // A null pointer is accepted only with length zero, and only while the channel is open: the same
  // call after the close returns -1.
  EXPECT_EQ(OutputChannelWrite(channel_, 0, nullptr), 0);
  EXPECT_EQ(OutputChannelWrite(channel_, 3, nullptr), -1);
  EXPECT_EQ(OutputChannelWrite(nullptr, 3, "abc"), -1);
  EXPECT_EQ(OutputChannelWrite(channel_, 3, "abc"), 3);
  // Closing sends what is still buffered, so the three bytes arrive without a flush of their own.
  EXPECT_EQ(OutputChannelClose(channel_), 0);
  EXPECT_EQ(Received(), "abc");
  EXPECT_EQ(channel_->mode, kOutputClosed);
  EXPECT_EQ(OutputChannelWrite(channel_, 0, nullptr), -1);
  EXPECT_EQ(OutputChannelWrite(channel_, 1, "x"), -1);
  EXPECT_EQ(OutputChannelFlush(channel_), -1);
  EXPECT_EQ(OutputChannelClose(channel_), -1);  // no printer any more
}

TEST_F(OutputChannelTest, LongPrinterWritesGoInMillionBytePieces) {
  std::vector<BYTE> bytes(2500000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 7);
  DWORD written = 0;
  EXPECT_TRUE(WritePrinterChunked(printer_, bytes.data(), DWORD(bytes.size()), &written));
  EXPECT_EQ(written, 2500000u);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{1000000, 1000000, 500000}));
  EXPECT_EQ(Received(), std::string(bytes.begin(), bytes.end()));

  // The second write from here takes 999999 of its 1000000 bytes. The wrapper stops there, never
  // sends the last 500000 and reports 0 written, although the first piece did arrive; a caller
  // cannot resume from that count. The recorded sizes are those asked for, not those accepted.
  Stand::ShortenSpoolWrite(2, 999999);
  EXPECT_FALSE(WritePrinterChunked(printer_, bytes.data(), DWORD(bytes.size()), &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Stand::TakeSpoolWriteSizes(), (std::vector<DWORD>{1000000, 1000000}));

  EXPECT_TRUE(WritePrinterChunked(printer_, nullptr, 0, &written));
  EXPECT_TRUE(Stand::TakeSpoolWriteSizes().empty());
  EXPECT_FALSE(WritePrinterChunked(printer_, nullptr, 5, &written));
}

TEST_F(OutputChannelTest, AShortFlushFailsButTheBufferEmpties) {
  EXPECT_EQ(OutputChannelWrite(channel_, 10, "0123456789"), 10);
  // The spooler takes 4 of the 10 bytes. The other 6 are dropped rather than kept, so the next
  // flush has nothing to send and succeeds instead of repeating "0123".
  Stand::ShortenSpoolWrite(1, 4);
  EXPECT_EQ(OutputChannelFlush(channel_), -1);
  EXPECT_EQ(channel_->Buffered(), 0u);
  EXPECT_EQ(OutputChannelFlush(channel_), 0);
}

TEST_F(OutputChannelTest, SpooledPagesReadBackWithTheirRecords) {
  ASSERT_EQ(SpoolReset(channel_, 1, 2, 16), 0);
  // Pages must begin in sequence from the first page given to SpoolReset, here 1.
  EXPECT_EQ(SpoolBeginPage(channel_, 2), -1);  // not the next page
  EXPECT_EQ(SpoolEndPage(channel_), -1);        // not spooling
  ASSERT_EQ(SpoolBeginPage(channel_, 1), 0);
  EXPECT_EQ(channel_->mode, kOutputSpool);
  BYTE transform[76];
  // Values 1 to 76 contain no zero, so a byte that was never read back stands out in the cleared
  // array below.
  for (int i = 0; i < 76; ++i) transform[i] = BYTE(i + 1);
  EXPECT_EQ(OutputChannelWrite(channel_, 5, "AAAAA"), 5);
  EXPECT_EQ(SpoolWriteRecord(channel_, 1, 0, nullptr), 0);
  EXPECT_EQ(OutputChannelWrite(channel_, 3, "BBB"), 3);
  EXPECT_EQ(SpoolWriteRecord(channel_, 3, 76, transform), 0);
  EXPECT_EQ(OutputChannelWrite(channel_, 2, "CC"), 2);
  ASSERT_EQ(SpoolEndPage(channel_), 0);
  EXPECT_EQ(channel_->mode, kOutputPrinter);
  // A page without records, then more pages than the first table held.
  for (WORD page = 2; page <= 4; ++page) {
    ASSERT_EQ(SpoolBeginPage(channel_, page), 0) << page;
    EXPECT_EQ(OutputChannelWrite(channel_, 4, "page"), 4);
    ASSERT_EQ(SpoolEndPage(channel_), 0);
  }
  EXPECT_TRUE(Received().empty());  // nothing reached the printer

  SpoolPagePosition first{};
  ASSERT_TRUE(SpoolGetPagePosition(channel_, 1, &first));
  EXPECT_EQ(first.start, 0u);
  EXPECT_EQ(first.firstRecord, 5);
  // The page lies in the file as AAAAA at 0, a header at 5, BBB at 13, the second header at 16,
  // its 76 bytes at 24 and CC at 100. The end is therefore 102, one past the last byte.
  EXPECT_EQ(first.end, 5u + 8 + 3 + 8 + 76 + 2);

  ASSERT_EQ(SpoolOpenPage(channel_, 1), 0);
  char text[8] = {};
  SpoolRecordHeader h{};
  // The refused call does not move the read position: the next read still gets AAAAA.
  EXPECT_EQ(SpoolReadRecordHeader(channel_, &h), -1);  // stream bytes come first
  EXPECT_EQ(SpoolReadBytes(channel_, 5, text), 5);
  EXPECT_EQ(std::string(text, 5), "AAAAA");
  ASSERT_EQ(SpoolReadRecordHeader(channel_, &h), 0);
  EXPECT_EQ(h.type, 1);
  EXPECT_EQ(h.length, 0);
  // Distance runs from the start of one header to the start of the next, 16 - 5 = 11, so it covers
  // the header, the record's data and the stream bytes between.
  EXPECT_EQ(h.distance, 8u + 3);  // reaches the type-3 header
  EXPECT_EQ(SpoolReadBytes(channel_, 3, text), 3);
  EXPECT_EQ(std::string(text, 3), "BBB");
  ASSERT_EQ(SpoolReadRecordHeader(channel_, &h), 0);
  EXPECT_EQ(h.type, 3);
  EXPECT_EQ(h.length, 76);
  EXPECT_EQ(h.distance, 0u);
  BYTE data[76] = {};
  EXPECT_EQ(SpoolReadBytes(channel_, 76, data), 76);
  EXPECT_EQ(std::memcmp(data, transform, 76), 0);
  // The last record does not end the page. Stream bytes may follow it, and the result 3 comes only
  // once they are read.
  EXPECT_EQ(SpoolReadBytes(channel_, 2, text), 2);
  EXPECT_EQ(std::string(text, 2), "CC");
  EXPECT_EQ(SpoolReadRecordHeader(channel_, &h), 3);

  SpoolPagePosition plain{};
  ASSERT_TRUE(SpoolGetPagePosition(channel_, 4, &plain));
  EXPECT_EQ(plain.firstRecord, -1);
  ASSERT_EQ(SpoolOpenPage(channel_, 4), 0);
  EXPECT_EQ(SpoolReadBytes(channel_, 4, text), 4);
  EXPECT_EQ(std::string(text, 4), "page");
  EXPECT_EQ(SpoolReadRecordHeader(channel_, &h), 3);
  EXPECT_EQ(SpoolOpenPage(channel_, 5), -1);
}

TEST_F(OutputChannelTest, FaxSendListsOfUpTo99Pieces) {
  const struct {
    DWORD size;
    // 99 pieces of 768 bytes make 76032. Sizes 76799 and 76800 both need a 100th piece and are
    // refused, though every piece is stored below.
    bool read;
  } cases[] = {{76032, true}, {76799, false}, {76800, false}, {1, true}};
  for (const auto& c : cases) {
    std::vector<BYTE> list(c.size);
    // 768 is no multiple of 251, so neighbouring pieces differ and a wrong order would show.
    for (size_t i = 0; i < list.size(); ++i) list[i] = BYTE(i % 251);
    DWORD size = c.size;
    WCHAR sizeName[] = u"FaxSendListSize";
    ASSERT_EQ(SetPrinterDataW(printer_, sizeName, REG_DWORD, reinterpret_cast<LPBYTE>(&size), 4), 0u);
    for (DWORD i = 0; i * 768 < c.size; ++i) {
      std::u16string name = u"FaxSendList";
      // Pieces are numbered from 1 in plain decimal without padding: FaxSendList1 up to
      // FaxSendList100.
      for (char ch : std::to_string(i + 1)) name += char16_t(ch);
      const DWORD piece = std::min<DWORD>(768, c.size - i * 768);
      ASSERT_EQ(SetPrinterDataW(printer_, name.data(), REG_BINARY, list.data() + i * 768, piece), 0u);
    }
    BYTE* block = nullptr;
    DWORD got = 0;
    // The one-byte case runs last, with pieces 2 to 100 of the earlier cases still stored; the
    // size value alone must limit what is read.
    EXPECT_EQ(ReadFaxSendList(printer_, &block, &got), c.read) << c.size;
    if (c.read) {
      ASSERT_EQ(got, c.size);
      EXPECT_EQ(std::memcmp(block, list.data(), c.size), 0);
      // On success the block belongs to the caller, who releases it with GlobalFree.
      GlobalFree(block);
    }
  }
}

TEST_F(OutputChannelTest, AnExtraRawJobOnTheSamePrinter) {
  HANDLE job = OpenExtraRawJob(printer_, u"Fax destination");
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job, printer_);
  DWORD written = 0;
  EXPECT_TRUE(WritePrinterChunked(job, "fax", 3, &written));
  // The extra job comes back with its document and page already started, so the caller ends the
  // page, then the document, then closes the handle.
  EndPagePrinter(job);
  EndDocPrinter(job);
  ClosePrinter(job);
  auto jobs = Stand::TakeSpoolJobs();
  // The first entry is the fixture's own job, the second the extra one.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].document, u"Fax destination");
  EXPECT_EQ(jobs[1].datatype, u"RAW");
  EXPECT_EQ(jobs[1].pages, 1u);
  EXPECT_EQ(jobs[1].writes, (std::vector<std::string>{"fax"}));
  EXPECT_TRUE(jobs[1].ended);
}

TEST_F(OutputChannelTest, AFailedFileWriteShowsTheMessage) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/STRINGS.DLL"), Stand::ReadFile(QVRK_RENDER_STRINGS));
  // Loaded as a data file, the library only supplies its string resources; none of its code runs.
  HMODULE strings = LoadLibraryExW(u"C:\\drv\\STRINGS.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(strings, nullptr);
  channel_->module = strings;
  channel_->messageId = 4122;
  ASSERT_EQ(OutputChannelOpenFile(channel_, u"C:\\out.prn"), 0);
  EXPECT_EQ(channel_->mode, kOutputFile);
  EXPECT_EQ(OutputChannelWrite(channel_, 3, "abc"), 3);
  // The three bytes may still be in the buffer, so closing has to write them out before the handle
  // goes and the mode returns to the printer.
  EXPECT_EQ(OutputChannelCloseFile(channel_), 0);
  EXPECT_EQ(channel_->mode, kOutputPrinter);
  EXPECT_EQ(Stand::ReadFile(Stand::MachinePath("drive_c/out.prn")), "abc");
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());

  // A file mode without a file: the direct write fails with the message.
  ASSERT_EQ(OutputChannelSetMode(channel_, kOutputFileOnly), 0);
  // The answer is queued first because the box opens inside the write call.
  Stand::ScriptMessageBoxAnswer(IDOK);
  // At 1000 bytes more than the buffer holds, the run cannot simply be gathered, so the failure
  // appears in the write itself rather than at a later flush.
  std::vector<BYTE> run(Qvpf::OutputSink::kBufferSize + 1000, 'x');
  EXPECT_EQ(OutputChannelWrite(channel_, DWORD(run.size()), run.data()), -1);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Print to file");
  EXPECT_EQ(boxes[0].text, u"The output file cannot be written.");
  EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND));
  FreeLibrary(strings);
}

}  // namespace
}  // namespace Rk
