/*
 * Checks the mini-GDI through its public classes: when drawing objects may be built, how
 * transforms combine, what paths hold and which back end a context picks. The fixture supplies the
 * desktop context and a mocked device model manager. Tests declare the CDC first, then the
 * CGraphics that keeps a reference to it, then the pens, brushes and paths that need a living
 * CGraphics. The last test plugs in a back end that stores what it receives, so the values handed
 * over can be read back.
 */
#include "MiniGdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Drivers.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::Matcher;
using ::testing::NiceMock;

class MiniGdiTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    screen = GetDC(nullptr);
  }
  void TearDown() override {
    ReleaseDC(nullptr, screen);
    Stand::MachineTest::TearDown();
  }
  // May be called again for each case, because the newest ON_CALL wins. The lambda keeps only the
  // pointer, so the text must outlive the mock's use of it, as string literals do.
  void Pdl(const char* pdl) {
    ON_CALL(manager, GetValue(Matcher<const std::string&>(std::string("PDLKind")), Matcher<std::string&>(_)))
        .WillByDefault([pdl](const std::string&, std::string& v) {
          v = pdl;
          return S_OK;
        });
  }
  static POINT Map(CGraphics& g, POINT p) {
    g.LogicalToDevice(&p, 1);
    return p;
  }
  LOGFONTW Font(int height) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWeight = 400;
    // The copy includes the terminating null: 11 characters and the null take 12 of the 32 units
    // in lfFaceName.
    const char16_t face[] = u"DejaVu Sans";
    std::memcpy(f.lfFaceName, face, sizeof(face));
    return f;
  }

  HDC screen = nullptr;
  NiceMock<MockDeviceModelMgr> manager;
};

TEST_F(MiniGdiTest, DrawingObjectsLiveOnlyWithAGraphicsObject) {
  LOGFONTW f = Font(-20);
  try {
    CFont font(f);
    FAIL() << "built without a graphics object";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Mini-GDI module is not started!");
  }
  {
    CPaintDC dc(screen, &manager);
    CGraphics g(dc);
    EXPECT_NO_THROW(CFont font(f));
    EXPECT_NO_THROW(CSolidBrush brush(RGB(1, 2, 3)));
  }
  // The inner scope has ended and g with it, so building is refused again.
  EXPECT_THROW(CPath path, std::runtime_error);
}

TEST_F(MiniGdiTest, TransformsApplyInTheOrderTheyAreAdded) {
  CPaintDC dc(screen, &manager);
  CGraphics g(dc);
  // A zero factor is refused and leaves the identity in place, which the sums below rely on.
  EXPECT_FALSE(g.Scale(0, 1));
  EXPECT_EQ(g.GetTransform().eM11, 1.0f);
  ASSERT_TRUE(g.Translate(10, 0));
  ASSERT_TRUE(g.Scale(2, 2));
  // Translate, then scale: (1 + 10) * 2 = 22. In the other order below, 1 * 2 + 10 = 12.
  POINT p = Map(g, {1, 0});
  EXPECT_EQ(p.x, 22);
  EXPECT_EQ(p.y, 0);
  g.ResetTransform();
  ASSERT_TRUE(g.Scale(2, 2));
  ASSERT_TRUE(g.Translate(10, 0));
  p = Map(g, {1, 0});
  EXPECT_EQ(p.x, 12);
  // The context keeps its own transform and mode.
  XFORM x{};
  SetGraphicsMode(screen, GM_ADVANCED);
  GetWorldTransform(screen, &x);
  SetGraphicsMode(screen, GM_COMPATIBLE);
  EXPECT_EQ(x.eM11, 1.0f);
  EXPECT_EQ(x.eDx, 0.0f);
}

TEST_F(MiniGdiTest, TextBecomesGlyphOutlines) {
  CPaintDC dc(screen, &manager);
  CGraphics g(dc);
  CFont font(Font(-100));
  CPath path;
  ASSERT_TRUE(path.AddText(u"A", font, {0, 0}));
  bool move = false, line = false, bezier = false;
  for (const PathPoint& p : path.Points()) {
    // The last point of a closed figure also carries PT_CLOSEFIGURE, so that bit is masked off
    // before the kinds are compared.
    move |= (p.type & ~PT_CLOSEFIGURE) == PT_MOVETO;
    line |= (p.type & ~PT_CLOSEFIGURE) == PT_LINETO;
  }
  CPath round;
  ASSERT_TRUE(round.AddText(u"O", font, {0, 0}));
  for (const PathPoint& p : round.Points()) bezier |= (p.type & ~PT_CLOSEFIGURE) == PT_BEZIERTO;
  EXPECT_TRUE(move);
  EXPECT_TRUE(line);
  EXPECT_TRUE(bezier);
  CPath empty;
  EXPECT_FALSE(empty.AddText(u"", font, {0, 0}));
  EXPECT_TRUE(empty.Points().empty());
}

TEST_F(MiniGdiTest, ReversingAClosedRectangle) {
  CPaintDC dc(screen, &manager);
  CGraphics g(dc);
  CPath path;
  ASSERT_TRUE(path.AddRectangle({10, 10, 50, 30}));
  ASSERT_EQ(path.Points().size(), 4u);
  EXPECT_EQ(path.Points().back().type, PT_LINETO | PT_CLOSEFIGURE);
  const PathPoint last = path.Points().back();
  path.Reverse();
  const auto& p = path.Points();
  ASSERT_EQ(p.size(), 4u);
  // The old last point, of type 2 | 1 = 3, now opens the figure as a move, and no point keeps the
  // close bit.
  EXPECT_EQ(p[0].type, PT_MOVETO);
  EXPECT_EQ(p[3].type, PT_LINETO);
  for (const auto& q : p) EXPECT_EQ(q.type & PT_CLOSEFIGURE, 0);
  EXPECT_EQ(p[0].x, last.x);
  EXPECT_EQ(p[0].y, last.y);
}

TEST_F(MiniGdiTest, ContextsChooseTheirBackEnd) {
  CXSpooler spooler;
  // Leftover bytes, so that the size of 0 below shows the spooler was emptied and did not merely
  // start empty.
  JobDataBuffer_Append(spooler.Buffer(), "old", 3);
  DEVMODEW devmode{};
  devmode.dmPrintQuality = 600;
  struct Case {
    const char* pdl;
    bool ps, pcl;
  };
  for (Case c : {Case{"PS", true, false}, Case{"PCL", false, true}, Case{"KTW", false, false}}) {
    SCOPED_TRACE(c.pdl);
    Pdl(c.pdl);
    CPrintDC dc(screen, &manager, &devmode);
    dc.SetSpooler(&spooler);
    CGraphics g(dc);
    EXPECT_EQ(dynamic_cast<CTDriverPS*>(g.GetDriver()) != nullptr, c.ps);
    EXPECT_EQ(dynamic_cast<CTDriverPCL*>(g.GetDriver()) != nullptr, c.pcl);
    if (g.GetDriver()) {
      EXPECT_EQ(spooler.Size(), 0u);  // attached and emptied
      EXPECT_EQ(g.GetResolutionX(), 600);
    } else {
      // Paths and brushes need a living CGraphics but no back end, so they can be built here; only
      // the drawing fails.
      CPath path;
      path.AddRectangle({0, 0, 5, 5});
      EXPECT_FALSE(g.FillPath(CSolidBrush(0), path));
    }
  }
  Pdl("PS");
  CPaintDC paint(screen, &manager);
  CGraphics g(paint);
  EXPECT_NE(dynamic_cast<CTDriverDisp*>(g.GetDriver()), nullptr);
}

// Records what reaches the back end.
class RecordingDriver : public CTDriver {
 public:
  bool GetResolution(const DrawContext*, int*, int*) override { return false; }
  bool StrokePath(const DrawContext*, const std::vector<PathPoint>* points, const BrushInfo* colour,
                  const PenInfo* pen) override {
    brush = *colour;
    penInfo = *pen;
    this->points = *points;
    return true;
  }
  bool StrokeAndFillPath(const DrawContext*, const std::vector<PathPoint>*, const BrushInfo*, const PenInfo*,
                         const BrushInfo*) override {
    return false;
  }
  bool FillPath(const DrawContext*, const std::vector<PathPoint>* points, const BrushInfo* fill) override {
    brush = *fill;
    this->points = *points;
    return true;
  }
  bool DrawImage(const DrawContext*, const RECT*, const BITMAPINFO*, const void*, DWORD) override { return false; }
  // Stroke and fill both write here, so a test must check the stroke's values before it fills.
  BrushInfo brush{};
  PenInfo penInfo{};
  std::vector<PathPoint> points;
};

class RecordingDC : public CDC {
 public:
  RecordingDC(HDC dc, RecordingDriver** out) : CDC(dc, 0, nullptr, nullptr), out_(out) {}
  // CGraphics owns the new driver through its unique_ptr; the pointer left in *out_ is valid only
  // while that CGraphics lives.
  ITDriver* CreateDriver() override { return *out_ = new RecordingDriver; }
  RecordingDriver** out_;
};

TEST_F(MiniGdiTest, PensAndBrushesReachTheBackEndAsRecords) {
  RecordingDriver* driver = nullptr;
  RecordingDC dc(screen, &driver);
  CGraphics g(dc);
  CPath path;
  ASSERT_TRUE(path.AddRectangle({0, 0, 10, 10}));
  ASSERT_TRUE(g.Translate(100, 50));
  CHatchBrush hatch(RGB(255, 0, 0), 1);
  CPen pen(hatch, 4);
  ASSERT_TRUE(g.StrokePath(pen, path));
  EXPECT_EQ(driver->brush.kind, 1);
  EXPECT_EQ(driver->brush.hatch, 1);
  EXPECT_EQ(driver->brush.color, RGB(255, 0, 0));
  EXPECT_EQ(driver->penInfo.width, 4);
  EXPECT_EQ(driver->points[0].x, 100);  // placed by the transform
  EXPECT_EQ(driver->points[0].y, 50);
  ASSERT_TRUE(g.FillPath(CSolidBrush(RGB(0, 0, 255)), path));
  EXPECT_EQ(driver->brush.kind, 0);
  EXPECT_EQ(driver->brush.hatch, -1);
  // The recorded path itself stays untransformed.
  EXPECT_EQ(path.Points()[0].x, 0);
}

}  // namespace
