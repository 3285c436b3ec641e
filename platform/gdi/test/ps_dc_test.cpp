// Printer contexts of a PostScript driver: the sample's PostScript sibling,
// whose core writes the job itself and places the texts a user-interface
// plug-in hands over with "oTVL"; Ghostscript renders what it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docevent_recorder.h"
#include "ghostscript.h"
#include "stand/printcore_ps.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/gdi.h"


namespace {

namespace rec = qvtest::docevents;
// Both printers are installed from the same driver folder. The recording one also gets a module
// that logs document events and can run a test's handler, so the tests about events and injected
// texts use it.
constexpr const char16_t* kSample = u"QV Sample PS";
constexpr const char16_t* kRecording = u"QV Recording PS";

// One chunk of the escape as a plug-in fills it.
std::vector<char> Chunk(DWORD continuation, DWORD version, WORD point, WORD page, const std::string& text) {
  // The chunk carries no length for its text. It is zero-filled, so the first zero byte after a
  // short text marks where the text ends.
  std::vector<char> chunk(Stand::kOverlayChunkSize, 0);
  // The header is two 4-byte fields and two 2-byte fields, 12 bytes in all, and the payload
  // follows at offset 12. With a payload of 65,536 bytes the whole chunk is 65,548.
  std::memcpy(chunk.data(), &continuation, 4);
  std::memcpy(chunk.data() + 4, &version, 4);
  std::memcpy(chunk.data() + 8, &point, 2);
  std::memcpy(chunk.data() + 10, &page, 2);
  std::memcpy(chunk.data() + 12, text.data(), std::min<size_t>(text.size(), Stand::kOverlayPayloadSize));
  return chunk;
}

// A text cut into chunks of at most 65,535 bytes; an empty one is one chunk.
int SendText(HDC dc, WORD point, WORD page, const std::string& text) {
  // One payload byte is kept back, so that even a full piece is followed by a zero.
  constexpr size_t kPiece = Stand::kOverlayPayloadSize - 1;
  int sent = 0;
  size_t at = 0;
  // Tested at the end, so an empty text still sends one chunk. 70,000 bytes go out as 65,535 and
  // then 4,465; exactly 65,535 bytes take one pass.
  do {
    const std::string piece = text.substr(at, kPiece);
    std::vector<char> chunk = Chunk(at == 0 ? 0 : 1, Stand::kOverlayChunkVersion, point, page, piece);
    // A refused chunk is not counted, but the rest are still sent. Callers compare the count with
    // the number of chunks they expect.
    if (ExtEscape(dc, int(Stand::kOverlayEscape), int(chunk.size()), chunk.data(), 0, nullptr) > 0) ++sent;
    at += kPiece;
  } while (at < text.size());
  return sent;
}

// Each test gets a fresh machine with both printers, prints through a context, ends the document,
// fetches the job's bytes with Job and gives them to Render to look at single pixels.
class PsContextTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    rec::Reset();
    Stand::PrinterInstall install;
    install.name = kSample;
    install.driverFolder = QV_SAMPLE_PS_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    ASSERT_EQ(rec::InstallRecordingPrinter(kRecording, QV_SAMPLE_PS_PRINTER_DIR, QV_DOCREC_MODULE), 0u);
    // Called to empty the records, their results dropped: the tests compare exact counts of chunks
    // and placed texts, which leftovers would upset.
    Stand::TakeSpoolJobs();
    Stand::TakeOverlayChunks();
    Stand::TakePlacedTexts();
  }
  void TearDown() override {
    // A handler may hold references to a test's locals, as the overlay test's does to its page
    // counter, so the recorder is reset before the machine goes down.
    rec::Reset();
    MachineTest::TearDown();
  }
  // The writes of one job joined in order. Taking the records hands over those of the other jobs
  // as well, and they are dropped here, so a test calls this once, after EndDoc, and keeps the
  // string.
  static std::string Job(int id) {
    for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
      if (r.jobId == DWORD(id)) {
        std::string job;
        for (const std::string& w : r.writes) job += w;
        return job;
      }
    // Not fatal: the caller goes on with an empty string, and its own checks then fail too.
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  static qvtest::RenderedPs Render(const std::string& job, const std::string& name) {
    // At 72 dpi a pixel is a point, so an A4 page comes back as 595 x 842 pixels and At72 gives
    // pixel positions directly.
    return qvtest::RenderPostScript(job, 72, QV_PS_OUTPUT_DIR, name);
  }
};

// Positions in a 72 dpi rendering of a point of the 600 dpi page system,
// whose origin is the imageable area's corner (12 pt in from left and top).
int At72(int devicePixels) { return 12 + devicePixels * 72 / 600; }

// Each channel may be off by 8, which absorbs rounding such as 127 or 128 for half grey. A point
// outside the page reads as -1 in each channel, which is within 8 of black, so a black probe has
// to lie on the page.
bool Near(const std::vector<int>& rgb, int r, int g, int b) {
  return std::abs(rgb[0] - r) <= 8 && std::abs(rgb[1] - g) <= 8 && std::abs(rgb[2] - b) <= 8;
}

// What the render plug-in of a PostScript core answers: the device mode the
// context prints with, the user-interface plug-in's part included (offset
// of the plug-in parts at byte 114 of the core's part), the link state
// "lTVL" opened, and the job's data taken.
TEST_F(PsContextTest, TheContextAnswersTheRenderQueriesWithItsDeviceMode) {
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  auto query = [&](DWORD kind, int outSize, void* out) {
    // The input is two DWORDs, the kind and a zero. The answer is the number of bytes written, or
    // 0 when the query is refused.
    const DWORD in[2] = {kind, 0};
    return ExtEscape(dc, int(Stand::kRenderQueryEscape), 8, reinterpret_cast<LPCSTR>(in), outSize,
                     static_cast<LPSTR>(out));
  };
  char support[4];
  std::memcpy(support, &Stand::kRenderQueryEscape, 4);
  // Escape 8 asks whether the escape whose 4-byte code is the input is supported.
  EXPECT_EQ(ExtEscape(dc, 8, 4, support, 0, nullptr), 1);
  // With no output buffer the query answers the size needed, which the next calls use.
  const int size = query(Stand::kQueryPsDevmode, 0, nullptr);
  ASSERT_GE(size, int(sizeof(DEVMODEW)));
  // The four spare bytes keep their 0xEE unless the answer runs past its stated size.
  std::vector<BYTE> dm(size_t(size) + 4, 0xEE);
  EXPECT_EQ(query(Stand::kQueryPsDevmode, size - 1, dm.data()), 0) << "too small an output";
  ASSERT_EQ(query(Stand::kQueryPsDevmode, size, dm.data()), size);
  const auto* got = reinterpret_cast<const DEVMODEW*>(dm.data());
  EXPECT_EQ(int(got->dmSize) + int(got->dmDriverExtra), size);
  EXPECT_EQ(dm[size_t(size)], 0xEE) << "nothing written past the answer";
  // The WORD read next takes bytes 114 and 115 of the driver's extra part, so that part must be
  // longer than 116 bytes for anything to follow.
  ASSERT_GT(got->dmDriverExtra, 116);
  WORD corePart = 0;
  std::memcpy(&corePart, dm.data() + got->dmSize + 114, 2);
  EXPECT_LT(corePart, got->dmDriverExtra) << "the plug-in's part follows the core's";
  EXPECT_EQ(query(7, 0, nullptr), 0) << "an unknown kind";

  // Preset to 9, so that the zero expected below must have been written by the query.
  DWORD answer[2] = {9, 9};
  EXPECT_EQ(query(Stand::kQueryLinkOpened, 8, answer), 8);
  EXPECT_EQ(answer[0], 0u) << "not opened yet";
  const DWORD open[2] = {1, 0};
  EXPECT_EQ(ExtEscape(dc, int(Stand::kLinkEscape), 8, reinterpret_cast<LPCSTR>(open), 0, nullptr), 1);
  EXPECT_EQ(query(Stand::kQueryLinkOpened, 8, answer), 8);
  // The answer is a state and not a yes or no: it goes from 0 to 2 once the link is opened.
  EXPECT_EQ(answer[0], 2u);
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(ExtEscape(dc, int(Stand::kJobDataEscape), 4, data, 0, nullptr), 1);
  // Job data of length zero is refused, even with a valid pointer.
  EXPECT_EQ(ExtEscape(dc, int(Stand::kJobDataEscape), 0, data, 0, nullptr), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

// The PostScript core's default device mode for the sample's description:
// its one resolution as the print quality, and the size of its default paper
// (A4, 595 x 842 points) from the paper feature's "PaperDimension".
TEST_F(PsContextTest, TheDefaultDeviceModeCarriesTheResolutionAndThePapersSize) {
  HDC dc = CreateDCW(u"WINSPOOL", kRecording, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  const DWORD in[2] = {Stand::kQueryPsDevmode, 0};
  const int size = ExtEscape(dc, int(Stand::kRenderQueryEscape), 8, reinterpret_cast<LPCSTR>(in), 0, nullptr);
  ASSERT_GE(size, int(sizeof(DEVMODEW)));
  std::vector<BYTE> dm(size_t(size), 0);
  ASSERT_EQ(ExtEscape(dc, int(Stand::kRenderQueryEscape), 8, reinterpret_cast<LPCSTR>(in), size,
                      reinterpret_cast<LPSTR>(dm.data())),
            size);
  const auto* got = reinterpret_cast<const DEVMODEW*>(dm.data());
  EXPECT_EQ(got->dmPrintQuality, 600);
  EXPECT_EQ(got->dmYResolution, 600);
  // Both flags must be set, since they tell a reader of the device mode that the two resolution
  // members count.
  EXPECT_EQ(got->dmFields & (DM_PRINTQUALITY | DM_YRESOLUTION), DWORD(DM_PRINTQUALITY | DM_YRESOLUTION));
  EXPECT_EQ(got->dmPaperSize, DMPAPER_A4);
  // Tenths of a millimetre worked out from the points, not the nominal 2100 x 2970: 595 * 254 / 72
  // is 2099.03, and 842 * 254 / 72 is 2970.4.
  EXPECT_EQ(got->dmPaperWidth, 2099);
  EXPECT_EQ(got->dmPaperLength, 2970);
  EXPECT_TRUE(DeleteDC(dc));
}

// Two contexts in turn: the sample shows that its own plug-in does not prevent a context, and the
// recording printer then runs a one-page document to show which events arrive and in what order.
TEST_F(PsContextTest, ThePostScriptSampleGetsAContextAndItsPlugInTheEventsAndTheCoreHelper) {
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << "uikit's answers change nothing: " << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));

  HDC recorded = CreateDCW(u"WINSPOOL", kRecording, nullptr, nullptr);
  ASSERT_NE(recorded, nullptr) << GetLastError();
  DOCINFOW doc{sizeof(DOCINFOW), u"PS", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(recorded, &doc), 0);
  ASSERT_GT(StartPage(recorded), 0);
  ASSERT_GT(EndPage(recorded), 0);
  ASSERT_GT(EndDoc(recorded), 0);
  ASSERT_TRUE(DeleteDC(recorded));
  // Taken after DeleteDC, because deleting the context raises an event of its own.
  const std::vector<rec::Call> calls = rec::Take();
  std::vector<INT> events;
  for (const rec::Call& c : calls) {
    events.push_back(c.event);
    EXPECT_TRUE(c.postScript) << "the core published IPrintCoreHelperPS: core kind 1";
  }
  // DOCUMENTEVENT codes in order: 14 asks for the filter, 1 and 2 surround the context's creation,
  // 5 and 13 the document's start, 6 and 7 are the page's start and end, 8 and 12 surround the
  // document's end, and 10 is the deletion. A missing, extra or repeated event fails the
  // comparison.
  EXPECT_EQ(events, (std::vector<INT>{14, 1, 2, 5, 13, 6, 7, 8, 12, 10}));
}

// An application's device mode asking for A4 by its paper code.
DEVMODEW A4() {
  // The members not named in dmFields stay zero and are not asked for. A caller that sets another
  // one must add its flag with |=, or the paper size is lost.
  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmSpecVersion = 0x401;
  dm.dmFields = DM_PAPERSIZE;
  dm.dmPaperSize = DMPAPER_A4;
  return dm;
}

// One job checked twice: first as text, for the order of its structuring comments and its escaped
// strings, then as pixels, for the place and colour of what was drawn.
TEST_F(PsContextTest, TheJobIsStructuredPostScriptThatGhostscriptRenders) {
  const DEVMODEW a4 = A4();
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, &a4);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Two (PS) pages", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    SetDCBrushColor(dc, RGB(255, 0, 0));
    SetDCPenColor(dc, RGB(255, 0, 0));
    // The rectangle covers rows 600 to 1800 on the first page and 1800 to 3000 on the second, so
    // the rendering shows whether each page got its own content.
    EXPECT_TRUE(Rectangle(dc, 600, 600 + page * 1200, 1800, 1800 + page * 1200));
    MoveToEx(dc, 0, 3000, nullptr);
    EXPECT_TRUE(LineTo(dc, 4000, 3000));
    // Parentheses and the backslash are the characters a PostScript string must escape, so this
    // text is expected in the job as (\(a\) \\b).
    const std::u16string text = u"(a) \\b";
    EXPECT_TRUE(TextOutW(dc, 600, 4000, text.c_str(), int(text.size())));
    if (page == 0) {
      // 2 x 2 pixels, bottom-up rows: blue, white below red, green.
      BITMAPINFO bmi{};
      bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      // Each row is two pixels of blue, green, red and then two bytes of padding to a multiple of
      // four, 8 bytes a row. The positive height in the header makes the first row the bottom one.
      const BYTE bits[16] = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
      EXPECT_EQ(StretchDIBits(dc, 2400, 600, 1200, 1200, 0, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 2);
      // Source columns 1 and 2 are asked of an image that has columns 0 and 1, so no rows are
      // copied and the answer is 0.
      EXPECT_EQ(StretchDIBits(dc, 2400, 600, 1200, 1200, 1, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 0)
          << "a source beyond the image";
      LOGFONTW lf{};
      lf.lfHeight = -200;
      // Tenths of a degree, counter-clockwise: 90 degrees. The page system's y runs down, so the
      // job is expected to turn by -90.
      lf.lfEscapement = 900;
      HFONT turned = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, turned);
      EXPECT_TRUE(TextOutW(dc, 4200, 6000, u"Up", 2));
      // The former font goes back first, since a font must not be deleted while it is selected.
      SelectObject(dc, old);
      DeleteObject(turned);
    }
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const std::string job = Job(id);
  // Fatal, because the checks below cut the job's last six bytes and need a job that is not empty.
  ASSERT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u);
  size_t at = 0;
  // Each mark is searched from where the one before was found, so the list tests order and not
  // just presence. The search resumes at the start of the found mark, so two equal marks next to
  // each other here would match the same place.
  for (const char* mark : {"%%Title: Two (PS) pages", "%%Pages: (atend)", "%%EndComments", "%%BeginProlog",
                           "%%EndProlog", "%%BeginSetup", "%%BeginFeature: *PageSize A4",
                           "<</PageSize [595 842] /ImagingBBox null>>setpagedevice", "%%EndSetup", "%%Page: 1 1",
                           "%%BeginPageSetup", "%%EndPageSetup", " F\n", "showpage", "%%PageTrailer",
                           "%%Page: 2 2", "showpage", "%%Trailer", "%%Pages: 2", "%%EOF"}) {
    const size_t found = job.find(mark, at);
    ASSERT_NE(found, std::string::npos) << mark << " after " << at;
    at = found;
  }
  EXPECT_NE(job.find("(\\(a\\) \\\\b)"), std::string::npos) << "the string escaped";
  EXPECT_EQ(job.substr(job.size() - 6), "%%EOF\n");

  const qvtest::RenderedPs r = Render(job, "structured");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diagnostics, "");
  ASSERT_EQ(r.pages, 2);
  ASSERT_EQ(r.rendered.size(), 2u);
  EXPECT_EQ(r.rendered[0].width, 595);
  EXPECT_EQ(r.rendered[0].height, 842);
  // 1200 becomes 12 + 144 = 156, inside the rectangle's 84 to 228. Row 2400 becomes 300, below the
  // first page's rectangle and inside the second's 228 to 372.
  EXPECT_TRUE(Near(r.rendered[0].At(At72(1200), At72(1200)), 255, 0, 0)) << "the rectangle's fill";
  EXPECT_TRUE(Near(r.rendered[0].At(At72(1200), At72(2400)), 255, 255, 255)) << "not on the first page";
  EXPECT_TRUE(Near(r.rendered[1].At(At72(1200), At72(2400)), 255, 0, 0)) << "lower on the second";
  // Column 2000 lies to the right of the rectangle, so the red found there can come from the line
  // alone.
  EXPECT_TRUE(Near(r.rendered[0].At(At72(2000), At72(3000)), 255, 0, 0)) << "the line in the pen's colour";
  const qvtest::RenderedPs::Page& first = r.rendered[0];
  // The image spans 2400 to 3600 across and 600 to 1800 down. The four probes are the centres of
  // its enlarged pixels, away from their borders.
  EXPECT_TRUE(Near(first.At(At72(2700), At72(900)), 255, 0, 0)) << "the image's top left pixel";
  EXPECT_TRUE(Near(first.At(At72(3300), At72(900)), 0, 255, 0)) << "top right";
  EXPECT_TRUE(Near(first.At(At72(2700), At72(1500)), 0, 0, 255)) << "bottom left";
  EXPECT_TRUE(Near(first.At(At72(3300), At72(1500)), 255, 255, 255)) << "bottom right";
  EXPECT_NE(job.find(" -90 rotate"), std::string::npos) << "the turned text";
}

// A landscape page lies across the paper, turned a quarter counter-clockwise
// (its top along the paper's left edge): the application is given the page
// wider than high and draws in it as in any page.
TEST_F(PsContextTest, ALandscapePageIsTurnedOnThePaper) {
  DEVMODEW dm = A4();
  // Added to the flags, so the A4 request stays in force.
  dm.dmFields |= DM_ORIENTATION;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, &dm);
  ASSERT_NE(dc, nullptr);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)) << "the page is wider than high";
  DOCINFOW doc{sizeof(DOCINFOW), u"Across", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  ASSERT_GT(StartPage(dc), 0);
  SetDCBrushColor(dc, RGB(255, 0, 0));
  SetDCPenColor(dc, RGB(255, 0, 0));
  EXPECT_TRUE(Rectangle(dc, 600, 600, 1800, 1200));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const std::string job = Job(id);
  EXPECT_NE(job.find("%%Orientation: Landscape\n"), std::string::npos);
  const qvtest::RenderedPs r = Render(job, "landscape");
  EXPECT_EQ(r.diagnostics, "");
  ASSERT_EQ(r.rendered.size(), 1u);
  const qvtest::RenderedPs::Page& page = r.rendered[0];
  ASSERT_EQ(page.width, 595) << "the paper stays as it is fed";
  ASSERT_EQ(page.height, 842);
  // A page point (x, y) lands at (12 + y, 830 - x) points on the paper.
  auto across = [&](int x, int y) { return page.At(12 + y * 72 / 600, 830 - x * 72 / 600); };
  // The page's (1200, 900) lands at (120, 686) on the paper. The rectangle covers 84 to 156 across
  // and 614 to 758 down there, so the next two probes, at (192, 686) and (120, 578), miss it.
  EXPECT_TRUE(Near(across(1200, 900), 255, 0, 0)) << "the rectangle, near the paper's lower left corner";
  EXPECT_TRUE(Near(across(1200, 1500), 255, 255, 255)) << "below it on the page";
  EXPECT_TRUE(Near(across(2100, 900), 255, 255, 255)) << "right of it on the page";
  // This is (156, 120) on the paper, where the rectangle would show if the page had not been
  // turned.
  EXPECT_TRUE(Near(page.At(At72(1200), At72(900)), 255, 255, 255)) << "not where a portrait page has it";
}

// The copies asked for in the device mode go to the device with the job's
// set-up, so two pages in three copies come out as six.
TEST_F(PsContextTest, TheCopiesAskedForAreTheDevices) {
  for (const short copies : {1, 3}) {
    SCOPED_TRACE(copies);
    DEVMODEW dm = A4();
    dm.dmFields |= DM_COPIES;
    dm.dmCopies = copies;
    HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), u"Copies", nullptr, nullptr, 0};
    const int id = StartDocW(dc, &doc);
    ASSERT_GT(id, 0);
    for (int page = 0; page < 2; ++page) {
      ASSERT_GT(StartPage(dc), 0);
      EXPECT_TRUE(Rectangle(dc, 600, 600, 1800, 1800));
      ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const std::string job = Job(id);
    const size_t begin = job.find("%%BeginSetup\n"), end = job.find("%%EndSetup\n");
    // A missing first mark gives npos, the largest value, so this fails before substr can throw.
    ASSERT_LT(begin, end);
    const std::string setup = job.substr(begin, end - begin);
    // Several copies must be asked for inside the set-up section, while a single copy must not be
    // mentioned in the whole job.
    if (copies > 1)
      EXPECT_NE(setup.find("%%BeginNonPPDFeature: NumCopies 3\n<</NumCopies 3>>setpagedevice\n%%EndNonPPDFeature\n"),
                std::string::npos)
          << setup;
    else
      EXPECT_EQ(job.find("NumCopies"), std::string::npos) << "one copy is the device's own";
    // The name carries the number of copies, so the second rendering does not overwrite the first
    // one's files.
    const qvtest::RenderedPs r = Render(job, "copies-" + std::to_string(copies));
    EXPECT_EQ(r.diagnostics, "");
    EXPECT_EQ(r.pages, 2 * copies);
  }
}

// The application's text is the Windows code page's: accented letters and
// the dashes and quotes of 0x80-0x9F print as themselves, not as the
// standard encoding's glyphs of those bytes.
TEST_F(PsContextTest, AccentedLettersAndDashesPrintAsThemselves) {
  const DEVMODEW a4 = A4();
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, &a4);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Letters", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  ASSERT_GT(StartPage(dc), 0);
  LOGFONTW lf{};
  // 600 pixels at 600 dpi is one inch, 72 rows of the rendering, which fits in a band of 800
  // pixels or 96 rows.
  lf.lfHeight = -600;
  HFONT big = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, big);
  // One glyph a band of 800 pixels: each pair must differ.
  const char16_t* glyphs[] = {u"\u00E9", u"\u00D8", u"\u2013", u"?", u"\u201C", u"\""};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(TextOutW(dc, 600, 200 + 800 * i, glyphs[i], 1));
  SelectObject(dc, old);
  DeleteObject(big);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const std::string job = Job(id);
  // The bytes of code page 1252 in octal: e acute is 0xE9 or 351, O slash 0xD8 or 330, the en dash
  // 0x96 or 226, the opening quote 0x93 or 223. The question mark is plain ASCII and stays as it
  // is.
  for (const char* s : {"(\\351)", "(\\330)", "(\\226)", "(?)", "(\\223)"})
    EXPECT_NE(job.find(s), std::string::npos) << s;
  const qvtest::RenderedPs r = Render(job, "letters");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diagnostics, "");
  ASSERT_EQ(r.rendered.size(), 1u);
  const qvtest::RenderedPs::Page& p = r.rendered[0];
  // The dark pixels of band i, and the rows they span.
  auto band = [&](int i, int* rows) {
    // One flag a pixel, row by row. The bands are equally large, so two glyphs can be compared as
    // whole vectors.
    std::vector<bool> ink;
    int first = -1, last = -1;
    for (int y = At72(200 + 800 * i); y < At72(200 + 800 * (i + 1)); ++y)
      for (int x = At72(600); x < At72(1400); ++x) {
        const bool dark = p.At(x, y)[0] < 128;
        ink.push_back(dark);
        if (dark) {
          if (first < 0) first = y;
          last = y;
        }
      }
    *rows = first < 0 ? 0 : last - first + 1;
    return ink;
  };
  int rows[6];
  std::vector<std::vector<bool>> bands;
  for (int i = 0; i < 6; ++i) bands.push_back(band(i, &rows[i]));
  // Checked first, because a glyph that printed nothing would also differ from its partner below.
  for (int i = 0; i < 6; ++i) EXPECT_GT(rows[i], 0) << "band " << i << " has ink";
  EXPECT_NE(bands[0], bands[1]) << "e acute is not O slash";
  EXPECT_NE(bands[2], bands[3]) << "the en dash is not a question mark";
  // Were the dash replaced by a question mark, both heights would be equal. Beside a question mark
  // of 52 rows, for example, the dash may have at most 12.
  EXPECT_LT(rows[2] * 4, rows[3]) << "a dash is a flat stroke";
  EXPECT_NE(bands[4], bands[5]) << "the opening quote is its own";
}

// Follows the escape from its checks to the page: malformed chunks are refused but recorded, good
// ones are joined into texts, and the texts are placed when a page starts. The order matters, as
// the indexes into the recorded chunks below follow the order of sending.
TEST_F(PsContextTest, OverlayChunksAreCheckedRecordedAndJoined) {
  const DEVMODEW a4 = A4();
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, &a4);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Chunks", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  char query[4];
  const DWORD code = Stand::kOverlayEscape;
  std::memcpy(query, &code, 4);
  EXPECT_EQ(ExtEscape(dc, 8, 4, query, 0, nullptr), 1) << "the core supports the escape";
  // In memory the code's bytes are 6F 54 56 4C, the letters of "oTVL".
  EXPECT_EQ(0x4C56546Fu, Stand::kOverlayEscape);
  // The size handed to the escape is kept apart from the buffer, so a full buffer can be announced
  // one byte short.
  struct Bad {
    const char* what;
    std::vector<char> chunk;
    int size;
  };
  std::vector<Bad> bad = {
      {"short", Chunk(0, 0x10000, 102, 0, "x"), 65547},
      {"long", Chunk(0, 0x10000, 102, 0, "x"), 0},
      {"version", Chunk(0, 0x20000, 102, 0, "x"), 65548},
      {"point", Chunk(0, 0x10000, 103, 0, "x"), 65548},
  };
  // The buffer really grows to the announced 65,549 bytes, so the core may read all of it.
  bad[1].chunk.resize(65549);
  bad[1].size = 65549;
  for (Bad& b : bad) EXPECT_EQ(ExtEscape(dc, int(code), b.size, b.chunk.data(), 0, nullptr), 0) << b.what;
  // A text of 70,000 bytes in two chunks arrives whole; continuation 1
  // joins the previous text of its point.
  std::string big(70000, ' ');
  // The text is made of blanks and PostScript comments. It draws nothing and gives Ghostscript
  // nothing to complain of, whatever its length.
  for (size_t i = 0; i < big.size(); i += 100) big[i] = '%';
  big.replace(0, 12, "% big text\n ");
  EXPECT_EQ(SendText(dc, 102, 0, big), 2);
  EXPECT_EQ(SendText(dc, 105, 0, "0 0 1 setrgbcolor\n"), 1);
  // A chunk marked as a continuation and sent by itself: it is added to the text already waiting
  // at point 105.
  std::vector<char> more = Chunk(1, 0x10000, 105, 0, "% joined\n");
  EXPECT_EQ(ExtEscape(dc, int(code), int(more.size()), more.data(), 0, nullptr), 1);
  std::vector<Stand::OverlayChunk> chunks = Stand::TakeOverlayChunks();
  // Four refused chunks, two of the big text, one for point 105 and its continuation.
  ASSERT_EQ(chunks.size(), 8u);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(chunks[i].accepted) << bad[i].what;
  EXPECT_EQ(chunks[0].inSize, 65547u);
  EXPECT_EQ(chunks[2].version, 0x20000u);
  EXPECT_TRUE(chunks[4].accepted);
  EXPECT_EQ(chunks[4].continuation, 0u);
  EXPECT_EQ(chunks[4].textBytes, 65535u);
  EXPECT_EQ(chunks[5].continuation, 1u);
  EXPECT_EQ(chunks[5].textBytes, 4465u);
  EXPECT_EQ(chunks[5].point, 102);
  EXPECT_EQ(chunks[6].point, 105);
  EXPECT_EQ(chunks[7].continuation, 1u);
  EXPECT_TRUE(Stand::TakePlacedTexts().empty()) << "nothing placed before the page starts";

  // Texts received before a page starts belong to that page; a page without
  // texts has none; a procedure text after the first page is not placed.
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  // A reset between pages: the next page's set-up repeats the options.
  EXPECT_EQ(ResetDCW(dc, &a4), dc);
  // The escape accepts this chunk and answers 1. Being accepted does not mean being placed: the
  // text must be absent from the placed texts and from the job.
  EXPECT_EQ(SendText(dc, 17, 1, "% late procedure\n"), 1);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // The sample's own plug-in adds its default "Draft" watermark (its
  // procedure and calls, an empty background text): only this test's texts.
  std::vector<Stand::PlacedText> placed;
  // Each text is moved out of the temporary list, which lives until the loop ends.
  for (Stand::PlacedText& p : Stand::TakePlacedTexts())
    if (!p.text.empty() && p.text.find("DrawWatermark") == std::string::npos) placed.push_back(std::move(p));
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].point, 102);
  EXPECT_EQ(placed[0].page, 0);
  EXPECT_EQ(placed[0].text, big) << "the whole text";
  EXPECT_EQ(placed[1].point, 105);
  EXPECT_EQ(placed[1].page, 0);
  EXPECT_EQ(placed[1].text, "0 0 1 setrgbcolor\n% joined\n");
  const std::string job = Job(id);
  EXPECT_EQ(job.find("late procedure"), std::string::npos);
  const size_t second = job.find("%%Page: 2 2");
  ASSERT_NE(second, std::string::npos);
  const size_t repeated = job.find("%%BeginFeature: *PageSize A4", second);
  // If the feature is not repeated, the search gives npos and this comparison fails.
  EXPECT_LT(repeated, job.find("%%EndPageSetup", second)) << "in the second page's set-up";
  // The options are repeated once for the reset, so the third page must not have them again.
  EXPECT_EQ(job.find("%%BeginFeature: *PageSize A4", job.find("%%Page: 3 3")), std::string::npos);
  const size_t setupEnd = job.find("%%EndPageSetup");
  EXPECT_LT(job.find("% big text"), setupEnd) << "102 ends the page set-up";
  EXPECT_LT(job.find("% joined"), job.find("showpage")) << "105 before showpage";
  EXPECT_GT(job.find("% joined"), setupEnd);
  const qvtest::RenderedPs r = Render(job, "chunks");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diagnostics, "");
  EXPECT_EQ(r.pages, 3);
}

// The overlays as a document-event handler sends them at each page's start:
// a grey box under the content, on the first page a procedure, and its call
// over the content.
TEST_F(PsContextTest, OverlayTextsAtTheInjectionPointsRenderOnEveryPage) {
  // The handler counts the pages itself and holds this by reference; it runs inside StartPage,
  // while the variable is still alive.
  WORD pageIndex = 0;
  rec::SetHandler([&](const rec::Call& c) -> INT {
    if (c.event == DOCUMENTEVENT_STARTPAGE) {
      SendText(c.dc, 102, pageIndex, "gsave 0.5 setgray 600 2400 1200 600 rectfill grestore\n");
      // Sent after the text of point 102, yet expected ahead of it among the placed texts. The
      // procedure goes into globaldict with global allocation on, and a restore does not undo
      // global memory, so sending it once serves the second page too.
      if (pageIndex == 0)
        SendText(c.dc, 17, pageIndex,
                 "currentglobal true setglobal globaldict /QVMark { gsave 0 0 1 setrgbcolor 2400 600 600 600 "
                 "rectfill grestore } put setglobal\n");
      SendText(c.dc, 105, pageIndex, "QVMark\n");
      ++pageIndex;
    }
    // Answering 0, unsupported, to the filter query leaves the events unfiltered, so the page
    // starts still reach this handler. The other events get 1, success.
    return c.event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1;
  });
  HDC dc = CreateDCW(u"WINSPOOL", kRecording, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Overlays", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    SetDCBrushColor(dc, RGB(0, 0, 0));
    SetDCPenColor(dc, RGB(0, 0, 0));
    ASSERT_TRUE(Rectangle(dc, 600, 4800, 1800, 6000));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const std::vector<Stand::PlacedText> placed = Stand::TakePlacedTexts();
  ASSERT_EQ(placed.size(), 5u);
  // Point and page of each text in the order of placing: the first page has the procedure as its
  // third text, the second page has two.
  const int points[][2] = {{17, 0}, {102, 0}, {105, 0}, {102, 1}, {105, 1}};
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].point, points[i][0]) << i;
    EXPECT_EQ(placed[i].page, points[i][1]) << i;
  }
  const qvtest::RenderedPs r = Render(Job(id), "overlays");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diagnostics, "");
  ASSERT_EQ(r.pages, 2);
  ASSERT_EQ(r.rendered.size(), 2u);
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    const qvtest::RenderedPs::Page& p = r.rendered[size_t(page)];
    // The box was given as 600 2400 1200 600 and shows at the same coordinates as the
    // application's drawing, so the overlays use the same 600 dpi system with y running down.
    EXPECT_TRUE(Near(p.At(At72(1200), At72(2700)), 128, 128, 128)) << "the grey box of point 102";
    EXPECT_TRUE(Near(p.At(At72(2700), At72(900)), 0, 0, 255)) << "the procedure's mark at point 105";
    EXPECT_TRUE(Near(p.At(At72(1200), At72(5400)), 0, 0, 0)) << "the application's rectangle";
    EXPECT_TRUE(Near(p.At(At72(3600), At72(5400)), 255, 255, 255)) << "paper elsewhere";
  }
}

// The PostScript core fills and strokes what the overlays draw: polygons
// with the selected pen and brush (a hollow brush fills nothing), ellipses,
// paths of a bracket, and shapes under a world transform, between SaveDC
// and RestoreDC.
TEST_F(PsContextTest, PolygonsEllipsesAndPathsAreFilledAndStroked) {
  const DEVMODEW a4 = A4();
  HDC dc = CreateDCW(u"WINSPOOL", kSample, nullptr, &a4);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"Shapes", nullptr, nullptr, 0};
  const int id = StartDocW(dc, &doc);
  ASSERT_GT(id, 0);
  ASSERT_GT(StartPage(dc), 0);
  const int level = SaveDC(dc);
  ASSERT_EQ(level, 1);
  // 30 pixels are 3.6 pixels in the rendering, wide enough for a probe on an edge to meet full
  // colour.
  HPEN red = CreatePen(PS_SOLID, 30, RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  SelectObject(dc, red);
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  const POINT square[4] = {{600, 600}, {1800, 600}, {1800, 1800}, {600, 1800}};
  EXPECT_TRUE(Polygon(dc, square, 4));
  // The red pen stays selected, so the ellipse is filled blue with a red outline.
  SelectObject(dc, blue);
  EXPECT_TRUE(Ellipse(dc, 2400, 600, 3600, 1800));
  // A path: a filled rectangle, a stroked line.
  SelectObject(dc, green);
  // Inside the bracket shapes are added to the path and nothing is painted. Filling uses the path
  // up, so the stroke below needs a bracket of its own.
  ASSERT_TRUE(BeginPath(dc));
  EXPECT_TRUE(Rectangle(dc, 600, 2400, 1800, 3600));
  ASSERT_TRUE(EndPath(dc));
  EXPECT_TRUE(FillPath(dc));
  ASSERT_TRUE(BeginPath(dc));
  MoveToEx(dc, 2400, 3000, nullptr);
  LineTo(dc, 3600, 3000);
  ASSERT_TRUE(EndPath(dc));
  EXPECT_TRUE(StrokePath(dc));
  // A square turned by 45 degrees about (1200, 4800): a diamond.
  SetGraphicsMode(dc, GM_ADVANCED);
  const double c = std::cos(std::acos(-1.0) / 4);
  // A point (x, y) goes to (1200 + c(x - y), 4800 + c(x + y)). The corner (-400, -400) lands at
  // about (1200, 4234), 566 above the centre.
  const XFORM turn{FLOAT(c), FLOAT(c), FLOAT(-c), FLOAT(c), 1200, 4800};
  ASSERT_TRUE(SetWorldTransform(dc, &turn));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, blue);
  EXPECT_TRUE(Rectangle(dc, -400, -400, 400, 400));
  // Brings back the state saved at the start: the mode, the transform, and the pen and brush
  // selected then.
  ASSERT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE) << "the transform went with the restore";
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // Deleted after the context is gone, when nothing has them selected any more.
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(green);
  const std::string job = Job(id);
  EXPECT_NE(job.find(" curveto\n"), std::string::npos) << "the ellipse's arcs";
  const qvtest::RenderedPs r = Render(job, "shapes");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diagnostics, "");
  ASSERT_EQ(r.rendered.size(), 1u);
  const qvtest::RenderedPs::Page& p = r.rendered[0];
  // The probes use page coordinates. Those 500 from the diamond's centre lie beyond the unturned
  // square's 400 but within the diamond's 566, so they are blue if the square was turned.
  struct Probe {
    int x, y, r, g, b;
    const char* what;
  } probes[] = {
      {1200, 600, 255, 0, 0, "the polygon's top edge"},
      {1800, 1200, 255, 0, 0, "its right edge"},
      {1200, 1200, 255, 255, 255, "nothing inside: the brush is hollow"},
      {3000, 1200, 0, 0, 255, "the ellipse's fill"},
      {2400, 1200, 255, 0, 0, "its left end in the pen"},
      {2450, 650, 255, 255, 255, "the box's corner outside the ellipse"},
      {1200, 3000, 0, 255, 0, "the filled path"},
      {3000, 3000, 255, 0, 0, "the stroked path"},
      {3000, 3300, 255, 255, 255, "beside the stroke"},
      {1200, 4800 - 500, 0, 0, 255, "the diamond's upper point"},
      {1200 - 500, 4800, 0, 0, 255, "its left point"},
      {1200 - 450, 4800 - 450, 255, 255, 255, "the unturned square's corner"},
  };
  for (const Probe& q : probes)
    EXPECT_TRUE(Near(p.At(At72(q.x), At72(q.y)), q.r, q.g, q.b))
        << q.what << " at " << q.x << "," << q.y << ": " << p.At(At72(q.x), At72(q.y))[0] << " "
        << p.At(At72(q.x), At72(q.y))[1] << " " << p.At(At72(q.x), At72(q.y))[2];
}

}  // namespace
