// The fax cover page's wrapping, byte for byte, and its paper.
#include "FaxCoverSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MiniGdi.h"
#include "WatermarkTestSupport.h"
#include "ghostscript.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Watermarks::Testing::FakeData;
using Watermarks::Testing::FakeManager;
using Watermarks::Testing::Model;

// A null buffer reads as no bytes, and only the first `used` bytes are compared, not whatever
// capacity lies behind them.
std::vector<unsigned char> Bytes(JobDataBuffer* b) {
  return b ? std::vector<unsigned char>(b->bytes, b->bytes + b->used) : std::vector<unsigned char>();
}

class FaxCoverSheetTest : public Stand::MachineTest {
 protected:
  void TearDown() override {
    // Not each test creates a buffer, so this may be handed a null pointer. It runs before the
    // base class takes the machine down.
    JobDataBuffer_Free(&buffer_);
    Stand::MachineTest::TearDown();
  }
  JobDataBuffer* buffer_ = nullptr;
};

TEST_F(FaxCoverSheetTest, ThePostScriptPageIsA4AtSixHundredDotsPerInch) {
  CDFaxCoverSheetInjection_PS ps;
  // In points, 210000 / 25400 * 72 is 595.3 and 297000 / 25400 * 72 is 841.9, hence the expected
  // PageSize of 595 by 842. The scale of 0.12 is 72 / 600, so one unit of the drawing is one
  // device pixel.
  const LONG size[2] = {210000, 297000}, dpi[2] = {600, 600};
  ASSERT_TRUE(JobDataBuffer_Create(&buffer_));
  ASSERT_TRUE(ps.WritePrologue("A4", size, dpi, &buffer_));
  ASSERT_TRUE(ps.WriteEpilogue(&buffer_));
  const std::vector<unsigned char> b = Bytes(buffer_);
  // The translate by 842 and the negative y scale put the origin at the top left with y running
  // down, as GDI coordinates do.
  EXPECT_EQ(std::string(b.begin(), b.end()),
            "%%DFax Cover Sheet\r\nsave\r\n<</PageSize [595 842]>>setpagedevice\r\n0 842 translate\r\n"
            "1.00 -1.00 scale\r\n0.12 0.12 scale\r\nshowpage\r\nrestore\r\n");
}

TEST_F(FaxCoverSheetTest, ThePclXlPageBeginsOnItsMediaAndEnds) {
  CDFaxCoverSheetInjection_PCL pcl;
  const LONG size[2] = {215900, 279400}, dpi[2] = {600, 600};
  // All three rows pass the same Letter size, so the name alone decides the bytes. Letter and A4
  // differ just in the sixth byte, and a name without media stops after the first four.
  const struct {
    const char* paper;
    std::vector<unsigned char> prologue;
  } cases[] = {
      {"Letter", {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x00, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61}},
      {"A4", {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43, 0x61}},
      {"", {0xC0, 0x00, 0xF8, 0x28}},  // no media: no page begun
  };
  for (const auto& c : cases) {
    // Each row needs a fresh buffer, since the writers append and the bytes of the row before
    // would otherwise stay in front. On the first pass the pointer is still null.
    JobDataBuffer_Free(&buffer_);
    ASSERT_TRUE(JobDataBuffer_Create(&buffer_));
    ASSERT_TRUE(pcl.WritePrologue(c.paper, size, dpi, &buffer_));
    EXPECT_EQ(Bytes(buffer_), c.prologue) << c.paper;
  }
  JobDataBuffer_Free(&buffer_);
  // The epilogue is checked in a buffer of its own, without a prologue before it.
  ASSERT_TRUE(JobDataBuffer_Create(&buffer_));
  ASSERT_TRUE(pcl.WriteEpilogue(&buffer_));
  EXPECT_EQ(Bytes(buffer_), (std::vector<unsigned char>{0x60, 0x44}));
}

TEST_F(FaxCoverSheetTest, TheCoverPapersGeometryNeverReadsPastItsLists) {
  BYTE cover[80] = {};
  cover[4] = 1;
  EXPECT_EQ(GetCoverPaperName(cover), "Letter");
  cover[4] = 0;
  EXPECT_EQ(GetCoverPaperName(cover), "A4");
  // A paper kind outside the two known ones gives the empty name rather than a default paper.
  cover[4] = 7;
  EXPECT_EQ(GetCoverPaperName(cover), "");
  cover[4] = 1;
  Model model;
  FakeManager manager(model);
  using ::testing::_;
  // The margins come to 4233 micrometres, a sixth of an inch: 215900 - 211667 on the right and
  // 279400 - 275167 at the top. The vertical values therefore count from the bottom edge, which
  // makes the top value the larger one.
  std::vector<std::string> area = {"4233", "275167", "211667", "4233"}, dimension = {"215900", "279400"};
  ON_CALL(manager, GetOptionAttribute(::testing::Matcher<const std::string&>(_), ::testing::Matcher<const std::string&>(_),
                                      ::testing::Matcher<const std::string&>(_),
                                      ::testing::Matcher<std::vector<std::string>&>(_)))
      .WillByDefault([&](const std::string& f, const std::string& o, const std::string& a, std::vector<std::string>& v) {
        // Just the option "Letter" of "PaperSize" answers, so the lookup has to turn paper kind 1
        // into that name first.
        if (f != "PaperSize" || o != "Letter") return E_FAIL;
        v = a == "ImageableArea" ? area : dimension;
        return S_OK;
      });
  LONG d[2] = {}, r[4] = {};
  ASSERT_TRUE(GetCoverPaperGeometry(&manager, cover, d, r));
  EXPECT_EQ(d[0], 215900);
  EXPECT_EQ(d[1], 279400);
  EXPECT_EQ(r[0], 4233);  // left = the fourth
  EXPECT_EQ(r[1], 275167);  // top = the second
  EXPECT_EQ(r[2], 211667);
  EXPECT_EQ(r[3], 4233);
  // 215900 micrometres are 8.5 inches, times 96 is 816; 279400 are 11 inches, which gives 1056.
  EXPECT_EQ(CoverMicronsToPixels(d[0], 96), 816);
  EXPECT_EQ(CoverMicronsToPixels(d[1], 96), 1056);
  // A description that spells the paper its own way: its option is taken.
  std::string spelled = "Letter";
  // A later ON_CALL takes precedence over the earlier one. The lambda holds `spelled` by
  // reference, so each assignment below changes what the description answers without a new
  // ON_CALL.
  ON_CALL(manager, GetOptionAttribute(::testing::Matcher<const std::string&>(_), ::testing::Matcher<const std::string&>(_),
                                      ::testing::Matcher<const std::string&>(_),
                                      ::testing::Matcher<std::vector<std::string>&>(_)))
      .WillByDefault([&](const std::string& f, const std::string& o, const std::string& a, std::vector<std::string>& v) {
        if (f != "PaperSize" || o != spelled) return E_FAIL;
        v = a == "ImageableArea" ? area : dimension;
        return S_OK;
      });
  ON_CALL(manager, GetOptionList(::testing::Matcher<const std::string&>(_),
                                 ::testing::Matcher<std::vector<std::string>&>(_), ::testing::Matcher<DWORD>(_)))
      .WillByDefault([&](const std::string&, std::vector<std::string>& v, DWORD) {
        // The list offers the paper under its current spelling between two others, so the match
        // has to be found by name and not by place.
        v = {"A4", spelled, "LEGAL"};
        return S_OK;
      });
  for (const char* name : {"Letter", "LETTER", "letter"}) {
    spelled = name;
    // Fresh arrays for each spelling, so a value left by the pass before cannot satisfy the check.
    LONG e[2] = {}, s[4] = {};
    EXPECT_TRUE(GetCoverPaperGeometry(&manager, cover, e, s)) << name;
    EXPECT_EQ(e[1], 279400) << name;
  }
  // A name that merely begins with "Letter" must not match: the comparison ignores case but takes
  // the whole name.
  spelled = "Letter-Wide";
  EXPECT_FALSE(GetCoverPaperGeometry(&manager, cover, d, r)) << "no paper of the name";
  spelled = "Letter";

  dimension = {"215900"};
  // Nonzero start values show that a failed call has written nothing, not even the one dimension
  // that was there.
  LONG untouched[2] = {1, 2};
  EXPECT_FALSE(GetCoverPaperGeometry(&manager, cover, untouched, r)) << "a list of one value";
  EXPECT_EQ(untouched[0], 1);
}

// The cover page drawn in PostScript at 600 dpi from screen pixels: one fill
// per text drawn.
class CoverPageTest : public FaxCoverSheetTest {
 protected:
  void SetUp() override {
    FaxCoverSheetTest::SetUp();
    // The back end is chosen by this setting; Draw counts PostScript operators, so the tests need
    // "PS".
    model.narrow["PDLKind"] = "PS";
    using ::testing::_;
    ON_CALL(data, GetDeviceModelMgr()).WillByDefault(::testing::Return(&manager));
    ON_CALL(data, LoadString(::testing::Matcher<UINT>(_), ::testing::Matcher<std::u16string&>(_)))
        .WillByDefault([](UINT id, std::u16string& text) {
          text = id == 22547 ? u"Sender" : id == 22548 ? u"Recipients" : id == 22549 ? u"Comment"
                 : id == 22550 ? u"Telephone: " : u"Fax: ";
          return true;
        });
    devmode.dmSize = sizeof devmode;
    // The output resolution, against the 96 dpi that Draw gives the context, so the drawing is
    // scaled by 600 / 96 = 6.25.
    devmode.dmPrintQuality = 600;
  }
  struct Drawn {
    bool ok = false;
    std::string text;
    int fills = 0;
  };
  Drawn Draw(const FaxCoverInfo& info) {
    FaxCoverHolder holder;
    FlattenFaxCover(info, holder);
    HDC memory = CreateCompatibleDC(nullptr);
    Drawn d;
    {
      // The inner scope ends the graphics objects before DeleteDC takes away the device context
      // they were built on. The spooler is declared first so that it outlives the print DC that
      // points to it.
      CXSpooler spooler;
      CPrintDC dc(memory, &manager, &devmode);
      dc.SetSpooler(&spooler);
      CGraphics graphics(dc);
      CoverDrawContext c;
      c.graphics = &graphics;
      c.dc = memory;
      c.info = std::make_unique<GDIInfo>();
      c.info->dpiX = c.info->dpiY = 96;
      c.cover = &holder;
      c.data = &data;
      d.ok = DrawCoverPage(c);
      // The text is copied while the spooler still exists.
      d.text.assign(reinterpret_cast<const char*>(spooler.Data()), spooler.Size());
    }
    DeleteDC(memory);
    // One match of the fill operator at a line's end stands for one drawn text; the search resumes
    // one character past the last hit.
    for (size_t at = d.text.find("fill\r\n"); at != std::string::npos; at = d.text.find("fill\r\n", at + 1)) ++d.fills;
    return d;
  }
  // The page whole, as the generator wraps it, for gs.
  std::string Page(const std::string& drawing, const char* paper) {
    CDFaxCoverSheetInjection_PS ps;
    const LONG a4[2] = {210000, 297000}, dpi[2] = {600, 600};
    JobDataBuffer_Free(&buffer_);
    EXPECT_TRUE(JobDataBuffer_Create(&buffer_));
    EXPECT_TRUE(ps.WritePrologue(paper, a4, dpi, &buffer_));
    // The drawing has to go between the two calls: the prologue sets the scale it is drawn in, and
    // the epilogue ends the page.
    EXPECT_TRUE(JobDataBuffer_Append(&buffer_, drawing.data(), drawing.size()));
    EXPECT_TRUE(ps.WriteEpilogue(&buffer_));
    return std::string(reinterpret_cast<const char*>(buffer_->bytes), buffer_->used);
  }

  // The model must stay declared before the two fakes, which are constructed from it.
  Model model;
  FakeManager manager{model};
  FakeData data{model};
  DEVMODEW devmode{};
  // These are members because FaxCoverInfo is given plain pointers into them, which have to stay
  // valid through each Draw.
  std::u16string s1 = u"Jo Sender", s2 = u"Sales", s3 = u"Building 4", phone = u"0301", fax = u"0302",
                 recipient = u"Kestrova Office", comment = u"See the report.", empty = u"";
  // The explicit lengths keep the embedded zeros, 5 + 1 + 3 + 1 = 10 for the two names. The
  // string's own terminator then supplies the second zero that ends the list.
  std::u16string list = std::u16string(u"Alice\0Bob\0", 10), noList = std::u16string(u"\0", 1);
};

// No copy is made: the pointer is good until the string is changed or destroyed.
WCHAR* W(std::u16string& s) { return reinterpret_cast<WCHAR*>(s.data()); }

TEST_F(CoverPageTest, EachBlockIsDrawnOnlyWithSomethingInIt) {
  FaxCoverInfo info{};
  info.value = sizeof info;
  info.byte6 = 1;  // the sender switch, with five empty texts: no heading
  EXPECT_TRUE(Draw(info).ok);
  EXPECT_EQ(Draw(info).fills, 0);
  info.byte5 = 1;  // a recipient list without entries
  info.multi = W(noList);
  EXPECT_EQ(Draw(info).fills, 0);
  // Form 1 takes the list, form 2 the text, form 3 gives one fill with neither, and form 0 draws
  // nothing even with both present. The list of two names makes as many fills as the single text.
  const struct {
    BYTE form;
    bool withList, withText;
    int fills;
  } recipients[] = {{1, true, false, 2}, {2, false, true, 2}, {2, false, false, 0}, {3, false, false, 1}, {0, true, true, 0}};
  for (const auto& r : recipients) {
    info.byte5 = r.form;
    info.multi = r.withList ? W(list) : W(noList);
    info.strings[0] = r.withText ? W(recipient) : nullptr;
    EXPECT_EQ(Draw(info).fills, r.fills) << int(r.form);
  }
  // Heading, three lines, the two labelled items; then the comment's heading and text.
  info.byte5 = 0;
  // One heading, three lines, two items and two for the comment make the 8 expected. The recipient
  // text left over from the last row above is not drawn, because byte5 is 0.
  info.strings[2] = W(s1), info.strings[3] = W(s2), info.strings[6] = W(s3);
  info.strings[5] = W(phone), info.strings[4] = W(fax);
  info.strings[1] = W(comment);
  const Drawn all = Draw(info);
  EXPECT_TRUE(all.ok);
  EXPECT_EQ(all.fills, 8);
  info.byte6 = 0;
  EXPECT_EQ(Draw(info).fills, 2) << "the sender switch off";
}

TEST_F(CoverPageTest, OnA4TheCommentNeverReachesPastElevenPointTwoInches) {
  FaxCoverInfo info{};
  info.value = sizeof info;
  info.byte4 = 0;  // A4
  // A recipient text of some 40 lines (not clipped) puts the comment low on
  // the page, where its 15 lines would run past the limit.
  std::u16string recipients, longComment;
  for (int i = 0; i < 200; ++i) recipients += u"recipient name ";
  for (int i = 0; i < 400; ++i) longComment += u"comment words ";
  info.byte5 = 2;
  info.strings[0] = W(recipients);
  info.strings[1] = W(longComment);
  const Drawn d = Draw(info);
  EXPECT_TRUE(d.ok);
  // At 72 dpi one pixel is one point, so the limit of 11.2 inches, 806.4 points, becomes row 806.
  const qvtest::RenderedPs r = qvtest::RenderPostScript(Page(d.text, "A4"), 72, QV_DOCEVENT_PAGES, "fax-cover-comment");
  EXPECT_EQ(r.status, 0) << "gs failed (127: gs is missing)";
  EXPECT_EQ(r.diagnostics, "");
  ASSERT_EQ(r.rendered.size(), 1u);
  const qvtest::RenderedPs::Page& p = r.rendered[0];
  const int limit = int(11.2 * 72);
  // Counts pixels whose first channel is below half brightness, in the rows from y0 up to but not
  // including y1.
  auto ink = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < p.width; ++x) n += p.At(x, y)[0] < 128;
    return n;
  };
  // The inch above the limit must hold real text; otherwise a comment that was never drawn would
  // pass the next check too.
  EXPECT_GT(ink(limit - 72, limit), 1000) << "the comment comes down to the limit";
  // Row 806 itself is left out, since the limit falls inside it.
  EXPECT_EQ(ink(limit + 1, p.height), 0) << "and not past it";
}

}  // namespace
}  // namespace Qvpf
