#include "DeviceState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <map>
#include <memory>

#include "DddTestSupport.h"
#include "DeviceDescription.h"
#include "JobInfo.h"
#include "ItemTableTestSupport.h"
#include "OemUni.h"
#include "SamplePrinterSupport.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "log/Log.h"
#include "util/PrinterUtil.h"
#include "OutputChannel.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/engine.h"
#include "stand/kernel.h"
#include "stand/printcore.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Rk {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// A render record over a manager whose device-data items come from a table.
class GdiInfoTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Rk::Test::ServeItemsFromTable(mock_, items_, false);
    pdev_ = std::make_unique<RenderPdev>();
    pdev_->headTag = pdev_->tailTag = kRenderTag;
    pdev_->properties.manager = &mock_;
    pdev_->properties.deviceKind = 1;
    items_[20] = 600;
    items_[7] = 1;
  }
  void TearDown() override {
    if (pdev_->palette) EngDeletePalette(pdev_->palette);
    if (pdev_->selectedPaper.entry) FreeDddRecord(&pdev_->selectedPaper.entry, 10);
    if (pdev_->physicalPaper.entry) FreeDddRecord(&pdev_->physicalPaper.entry, 10);
    pdev_.reset();
    if (server_) ClosePrinter(server_);
    opened_.reset();
    Stand::MachineTest::TearDown();
  }
  // The record's description is `pair`; its printer the print server, whose
  // forms database the paper set-up reads.
  void UseDescription(const DddWrite::Pair& pair) {
    opened_ = std::make_unique<Rk::Test::OpenedPair>(pair);
    ASSERT_EQ(opened_->rc, 0);
    description_ = DeviceDescription{&opened_->main, &opened_->companion, nullptr, nullptr, {}, nullptr};
    ASSERT_TRUE(OpenPrinterW(nullptr, &server_, nullptr));
    pdev_->printer = server_;
    pdev_->description = &description_;
  }
  // A selected paper of W x L (1/10 mm) with the printable area given.
  void Paper(LONG w, LONG l, LONG left, LONG top, LONG right, LONG bottom) {
    PaperRecord& p = pdev_->selectedPaper;
    p.width = TenthMmToPaperUnits(w);
    p.length = TenthMmToPaperUnits(l);
    p.left = TenthMmToPaperUnits(left);
    p.top = TenthMmToPaperUnits(top);
    p.right = TenthMmToPaperUnits(w - right);
    p.bottom = TenthMmToPaperUnits(l - bottom);
  }
  GDIINFO Fill() {
    LoadPropertyCache(&pdev_->properties, false);
    pdev_->scaledResolution = items_[20];
    GDIINFO g{};
    EXPECT_TRUE(FillGdiInfo(pdev_.get(), sizeof g, &g));
    return g;
  }
  NiceMock<Qvpf::MockDeviceModelMgr> mock_;
  std::map<WORD, LONG> items_;
  std::unique_ptr<RenderPdev> pdev_;
  std::unique_ptr<Rk::Test::OpenedPair> opened_;
  DeviceDescription description_{};
  HANDLE server_ = nullptr;
};

TEST_F(GdiInfoTest, HalftonePatternAndAspectByResolution) {
  Paper(2100, 2970, 42, 42, 42, 42);
  const struct {
    LONG dpi;
    ULONG pattern;
  } cases[] = {{150, 3}, {300, 5}, {600, 7}, {1000, 9}, {1200, 11}, {2000, 13}, {2400, 15}};
  for (const auto& c : cases) {
    items_[20] = c.dpi;
    const GDIINFO g = Fill();
    EXPECT_EQ(g.ulHTPatternSize, c.pattern) << c.dpi;
    EXPECT_EQ(g.ulAspectX, ULONG(c.dpi));
    EXPECT_EQ(g.denStyleStep, c.dpi / 25);
  }
  items_[20] = 600;
  const GDIINFO g = Fill();
  EXPECT_EQ(g.ulAspectXY, 848u);
  EXPECT_EQ(g.flTextCaps, 0x19F7u);
  EXPECT_EQ(g.cBitsPixel, 1u);
  EXPECT_EQ(g.ulNumColors, 2u);
  EXPECT_EQ(g.ulHTOutputFormat, 0u);
  EXPECT_EQ(g.ulLogPixelsX, 600u);
  // A centred printable area: 2016 x 2886 tenths of a millimetre.
  EXPECT_EQ(g.ulHorzRes, ULONG(TenthMmToPixels(2016, 600)));
  EXPECT_EQ(g.ulHorzSize, 202u);  // millimetres
  EXPECT_EQ(g.szlPhysSize.cx, TenthMmToPixels(2100, 600));
  EXPECT_EQ(g.ptlPhysOffset.x, TenthMmToPixels(42, 600));
}

TEST_F(GdiInfoTest, ColourConstants) {
  Paper(2100, 2970, 42, 42, 42, 42);
  pdev_->properties.deviceKind = 2;
  items_[15] = 2;
  GDIINFO g = Fill();
  EXPECT_EQ(g.cBitsPixel, 24u);
  EXPECT_EQ(g.ulNumColors, 16u);
  EXPECT_EQ(g.ulHTOutputFormat, 2u);
  items_[464] = 1;
  items_[270] = 1;
  g = Fill();
  EXPECT_EQ(g.ulNumColors, 0xFFFFFFu);
  EXPECT_EQ(g.ulHTOutputFormat, 0u);
  EXPECT_EQ(g.ciDevice.Green.y, 6075);
  EXPECT_EQ(g.ciDevice.Blue.x, 1410);
  EXPECT_EQ(g.ciDevice.RedGamma, 12500);
  EXPECT_EQ(g.ciDevice.MagentaInCyanDye, 585);
  EXPECT_EQ(g.ciDevice.YellowInCyanDye, 120);
}

TEST_F(GdiInfoTest, FormPaperOffsetsAndUserMargins) {
  pdev_->formFrame = FormPaperFrame{true, 2100, 2970, 42, 51, 42, 51, 0, 2100, 0, 2970};
  GDIINFO g = Fill();
  EXPECT_EQ(g.ptlPhysOffset.x, 99);
  EXPECT_EQ(g.ptlPhysOffset.y, 120);
  EXPECT_EQ(g.ulHorzRes, ULONG(TenthMmToPixels(2016, 600)));

  // Landscape: the pairs exchange, X is the top margin and Y the left.
  pdev_->selectedPaper.landscape = 1;
  g = Fill();
  EXPECT_EQ(g.ptlPhysOffset.x, 120);
  EXPECT_EQ(g.ptlPhysOffset.y, 99);
  EXPECT_EQ(g.szlPhysSize.cx, TenthMmToPixels(2970, 600));

  // User margins in landscape: X the bottom margin, Y the left.
  items_[387] = 1;
  items_[7] = 2;
  pdev_->userMarginsFilled = true;
  pdev_->userMargins = MarginsRecord{9, 9, 10, 20, 30, 40};
  g = Fill();
  EXPECT_EQ(g.ptlPhysOffset.x, TenthMmToPixels(40, 600));
  EXPECT_EQ(g.ptlPhysOffset.y, TenthMmToPixels(10, 600));
  EXPECT_EQ(g.ulHorzRes, ULONG(TenthMmToPixels(2970 - 30 - 40, 600)));

  // Margins off: the whole paper is printable.
  items_[383] = 1;
  items_[387] = 0;
  g = Fill();
  EXPECT_EQ(g.ptlPhysOffset.x, 0);
  EXPECT_EQ(g.ulHorzRes, ULONG(g.szlPhysSize.cx));
}

// A description whose A4 entry (263) gives the margin records (42, 51) and
// (2058, 2919): through the paper set-up the engine sees the entry's
// margins as offsets, not the form's.
TEST_F(GdiInfoTest, DescriptionPaperMarginsReachTheOffsets) {
  namespace W = DddWrite;
  W::Pair pair;
  pair.Add(17, 5, W::PairsBody(42, 51, 2058, 2919));
  pair.Add(17, 6, W::PairsBody(1000, 1000, 2000, 2900));
  W::Paper a4;
  a4.name = W::Text("A4");
  a4.idA = a4.idB = 5;
  a4.idC = 6;
  pair.Add(10, 263, W::Body(a4, pair.formatVersion));
  pair.Add(17, 7, W::PairsBody(30, 40, 1450, 2070));
  W::Paper a5;
  a5.name = W::Text("A5");
  a5.idA = a5.idB = a5.idC = 7;
  pair.Add(10, 264, W::Body(a5, pair.formatVersion));
  UseDescription(pair);
  pdev_->description = nullptr;
  ON_CALL(mock_, GetValue(std::string("PaperSize"), ::testing::An<std::string&>()))
      .WillByDefault(Invoke([](const std::string&, std::string& v) {
        v = "A4";
        return S_OK;
      }));
  ON_CALL(mock_, GetOptionAttribute(std::string("PaperSize"), std::string("A4"), _, _))
      .WillByDefault(Invoke([](const std::string&, const std::string&, const std::string& key,
                               std::vector<std::string>& values) {
        if (key == "*DdmMap:") values = {"263"};
        else if (key == "FormType") values = {"0"};
        else if (key == "FormName") values = {"A4"};
        else return E_FAIL;
        return S_OK;
      }));
  // The paper fed is A5 (entry 264), 148 x 210 mm.
  ON_CALL(mock_, GetValue(std::string("OutputPaperSize"), ::testing::An<std::string&>()))
      .WillByDefault(Invoke([](const std::string&, std::string& v) {
        v = "A5";
        return S_OK;
      }));
  ON_CALL(mock_, GetOptionAttribute(_, std::string("A5"), _, _))
      .WillByDefault(Invoke([](const std::string& feature, const std::string&, const std::string& key,
                               std::vector<std::string>& values) {
        if (feature == "PaperSize" && key == "*DdmMap:") values = {"264"};
        else if (feature == "OutputPaperSize" && key == "PaperDimension") values = {"148000", "210000"};  // thousandths of a millimetre
        else return E_FAIL;
        return S_OK;
      }));
  LoadPropertyCache(&pdev_->properties, false);
  // Without the description's entry the default frame holds.
  ASSERT_TRUE(SetupPaper(pdev_.get()));
  EXPECT_FALSE(pdev_->formFrame.valid);

  pdev_->description = &description_;
  pdev_->selectedPaper = PaperRecord{};
  ASSERT_TRUE(SetupPaper(pdev_.get()));
  EXPECT_NE(pdev_->selectedPaper.entry, nullptr);
  EXPECT_EQ(pdev_->selectedPaper.computed, 0);
  EXPECT_EQ(pdev_->selectedPaper.left, TenthMmToPaperUnits(42));
  EXPECT_EQ(pdev_->selectedPaper.right, TenthMmToPaperUnits(2058));
  GDIINFO g = Fill();
  EXPECT_EQ(g.ptlPhysOffset.x, 99);
  EXPECT_EQ(g.ptlPhysOffset.y, 120);
  EXPECT_EQ(g.szlPhysSize.cx, TenthMmToPixels(2100, 600));
  // The printable size is held within the entry's limits (2016 -> 2000).
  EXPECT_EQ(g.ulHorzRes, ULONG(TenthMmToPixels(2000, 600)));
  EXPECT_EQ(g.ulVertRes, ULONG(TenthMmToPixels(2868, 600)));

  // The physical record: the output paper with its entry's margins.
  const PaperRecord& fed = pdev_->physicalPaper;
  EXPECT_STREQ(fed.paperSizeName, "A5");
  EXPECT_EQ(fed.width, TenthMmToPaperUnits(1480));
  EXPECT_EQ(fed.left, TenthMmToPaperUnits(30));
  EXPECT_EQ(fed.top, TenthMmToPaperUnits(40));
  EXPECT_EQ(fed.bottom, TenthMmToPaperUnits(2070));
  ASSERT_NE(fed.entry, nullptr);
  EXPECT_EQ(fed.entry->id, 264);

}

// A paper entry of the description with its pair sets A (the sizes it
// takes), B (margin records) and C (printable limits), each two corners in
// 1/10 mm, written as the kind-17 records `firstSet` to `firstSet` + 2.
void AddPaperEntry(DddWrite::Pair& pair, WORD id, const char* name, WORD firstSet, const std::array<WORD, 4>& a,
                   const std::array<WORD, 4>& b, const std::array<WORD, 4>& c) {
  namespace W = DddWrite;
  WORD next = firstSet;
  W::Paper paper;
  paper.name = W::Text(name);
  for (auto [set, corners] : {std::pair{&paper.idA, &a}, std::pair{&paper.idB, &b}, std::pair{&paper.idC, &c}}) {
    *set = next;
    pair.Add(17, next++, W::PairsBody((*corners)[0], (*corners)[1], (*corners)[2], (*corners)[3]));
  }
  pair.Add(10, id, W::Body(paper, pair.formatVersion));
}

// The paper fed when the output paper is the selected one: the selected
// paper while its entry takes its size, a user size the device does not
// take on the default paper (A4, entry 9): with the selected frame when A4
// holds it, with A4's own frame when it does not.
TEST_F(GdiInfoTest, PhysicalPaperFollowsTheEntryOfTheSelectedSize) {
  DddWrite::Pair pair;
  // User size: 100 x 148 mm up to 297 x 420 mm, printable at most 289 x 412.
  AddPaperEntry(pair, 262, "User", 10, {1000, 1480, 2970, 4200}, {40, 40, 0, 0}, {0, 0, 2890, 4120});
  AddPaperEntry(pair, 9, "A4", 20, {2100, 2970, 2100, 2970}, {42, 51, 2058, 2919}, {1000, 1000, 2016, 2868});
  // B5 takes only 120 to 150 mm wide papers: its 182 mm form is fed as a
  // user size.
  AddPaperEntry(pair, 13, "B5", 30, {1200, 1700, 1500, 2100}, {30, 40, 1790, 2530}, {0, 0, 0, 0});
  // A5 names its one size only.
  AddPaperEntry(pair, 11, "A5", 40, {1480, 2100, 0, 0}, {30, 40, 1450, 2070}, {0, 0, 0, 0});
  UseDescription(pair);

  std::string paper;
  std::vector<std::string> dimension;
  ON_CALL(mock_, GetValue(_, ::testing::An<std::string&>()))
      .WillByDefault(Invoke([&](const std::string& feature, std::string& v) {
        if (feature == "PaperSize") v = paper;
        else if (feature == "OutputPaperSize") v = "INITIAL";
        else return E_FAIL;
        return S_OK;
      }));
  ON_CALL(mock_, GetOptionAttribute(std::string("PaperSize"), _, _, _))
      .WillByDefault(Invoke([&](const std::string&, const std::string& option, const std::string& key,
                                std::vector<std::string>& values) {
        // Paper number and form of each form-based paper.
        static const std::map<std::string, std::pair<std::string, std::string>> forms = {
            {"A4", {"9", "A4"}}, {"A5", {"11", "A5"}}, {"B5", {"13", "B5 (JIS)"}}};
        const auto form = forms.find(option);
        if (option == "SpecifySize" && key == "PaperDimension") values = dimension;
        else if (form == forms.end()) return E_FAIL;
        else if (key == "*DdmMap:") values = {form->second.first};
        else if (key == "FormType") values = {"0"};
        else if (key == "FormName") values = {form->second.second};
        else return E_FAIL;
        return S_OK;
      }));
  LoadPropertyCache(&pdev_->properties, false);

  const struct {
    const char* paper;
    std::vector<std::string> size;
    LONG width, length, left, top, right, bottom;  // of the fed paper, 1/10 mm
    WORD entry;
    LONG computed;
    const char* sizeName;
    std::u16string formName;
  } cases[] = {
      // Within the user-size range: fed as selected.
      {"SpecifySize", {"250000", "350000"}, 2500, 3500, 40, 40, 2500, 3500, 262, 1, "SpecifySize", u""},
      // Larger than the device takes: A4 with its entry's frame and form.
      {"SpecifySize", {"300000", "430000"}, 2100, 2970, 42, 51, 2058, 2919, 9, 1, "A4", u"A4"},
      // Smaller than the device takes: A4 holds it, the frame stays.
      {"SpecifySize", {"90000", "120000"}, 900, 1200, 40, 40, 900, 1200, 9, 1, "SpecifySize", u""},
      // A paper of one size is fed as selected.
      {"A4", {}, 2100, 2970, 42, 51, 2058, 2919, 9, 0, "A4", u"A4"},
      {"A5", {}, 1480, 2100, 30, 40, 1450, 2070, 11, 0, "A5", u"A5"},
      // An entry that does not take its paper's size: fed as a user size.
      {"B5", {}, 1820, 2570, 30, 40, 1790, 2530, 262, 0, "B5", u"B5 (JIS)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + " " + std::to_string(c.width));
    paper = c.paper;
    dimension = c.size;
    if (pdev_->selectedPaper.entry) FreeDddRecord(&pdev_->selectedPaper.entry, 10);
    pdev_->selectedPaper = PaperRecord{};
    pdev_->formFrame = FormPaperFrame{};
    ASSERT_TRUE(SetupPaper(pdev_.get()));
    const PaperRecord& fed = pdev_->physicalPaper;
    EXPECT_EQ(PaperUnitsToTenthMm(fed.width), c.width);
    EXPECT_EQ(PaperUnitsToTenthMm(fed.length), c.length);
    EXPECT_EQ(PaperUnitsToTenthMm(fed.left), c.left);
    EXPECT_EQ(PaperUnitsToTenthMm(fed.top), c.top);
    EXPECT_EQ(PaperUnitsToTenthMm(fed.right), c.right);
    EXPECT_EQ(PaperUnitsToTenthMm(fed.bottom), c.bottom);
    ASSERT_NE(fed.entry, nullptr);
    EXPECT_EQ(fed.entry->id, c.entry);
    EXPECT_NE(fed.entry, pdev_->selectedPaper.entry);  // each record owns its entry
    EXPECT_EQ(fed.computed, c.computed);
    EXPECT_STREQ(fed.paperSizeName, c.sizeName);
    EXPECT_EQ(std::u16string(fed.formName), c.formName);
  }
}

// A paper option that names no spooler form takes the device mode's form
// name (item 19, a text the property answers by pointer), and with it the
// form's size and its entry's margins.
TEST_F(GdiInfoTest, TheDeviceModesFormNameStandsInForTheOptionsOwn) {
  DddWrite::Pair pair;
  AddPaperEntry(pair, 11, "A5", 10, {1480, 2100, 0, 0}, {30, 40, 1450, 2070}, {0, 0, 0, 0});
  UseDescription(pair);
  items_[6] = 0x10000;  // the device mode's fields: its form name
  ON_CALL(mock_, GetValue(_, ::testing::An<std::string&>()))
      .WillByDefault(Invoke([](const std::string& feature, std::string& v) {
        if (feature != "PaperSize") return E_FAIL;
        v = "A5";
        return S_OK;
      }));
  // No "FormType" and "FormName": the option names no form itself.
  ON_CALL(mock_, GetOptionAttribute(std::string("PaperSize"), std::string("A5"), _, _))
      .WillByDefault(Invoke([](const std::string&, const std::string&, const std::string& key,
                               std::vector<std::string>& values) {
        if (key != "*DdmMap:") return E_FAIL;
        values = {"11"};
        return S_OK;
      }));
  static const WCHAR kForm[] = u"A5";
  ON_CALL(mock_, GetItemTextPointer(_, _, WORD(19), _))
      .WillByDefault(Invoke([](const DEVMODEW*, DWORD, WORD, PCWSTR* text) {
        *text = kForm;
        return S_OK;
      }));
  LoadPropertyCache(&pdev_->properties, false);
  ASSERT_TRUE(SetupPaper(pdev_.get()));
  EXPECT_EQ(std::u16string(pdev_->selectedPaper.formName), u"A5");
  ASSERT_TRUE(pdev_->formFrame.valid) << "the form's size with the entry's margins";
  EXPECT_EQ(pdev_->formFrame.width, 1480);
  EXPECT_EQ(pdev_->formFrame.length, 2100);
  EXPECT_EQ(pdev_->formFrame.left, 30);
  EXPECT_EQ(pdev_->formFrame.top, 40);
}

// Without an entry for the selected paper nor a user-size entry, the fed
// paper is the default paper's entry; a paper number the description lacks
// leaves a record alone.
TEST_F(GdiInfoTest, PaperFromTheDescriptionsEntry) {
  DddWrite::Pair pair;
  AddPaperEntry(pair, 9, "A4", 20, {2100, 2970, 2100, 2970}, {42, 51, 2058, 2919}, {42, 51, 2058, 2919});
  UseDescription(pair);
  LoadPropertyCache(&pdev_->properties, false);
  ASSERT_TRUE(SetupPaper(pdev_.get()));
  const PaperRecord& fed = pdev_->physicalPaper;
  ASSERT_NE(fed.entry, nullptr);
  EXPECT_EQ(fed.entry->id, 9);
  EXPECT_EQ(fed.computed, 1);
  EXPECT_EQ(PaperUnitsToTenthMm(fed.width), 2100);
  EXPECT_EQ(PaperUnitsToTenthMm(fed.top), 51);
  EXPECT_EQ(std::u16string(fed.formName), u"A4");
  EXPECT_STREQ(fed.paperSizeName, "A4");

  // Margins off: the whole paper.
  items_[383] = 1;
  LoadPropertyCache(&pdev_->properties, false);
  PaperRecord paper{};
  ASSERT_TRUE(SetPaperFromDescription(pdev_.get(), &paper, 9, "A4"));
  EXPECT_EQ(paper.left, 0);
  EXPECT_EQ(paper.right, paper.width);
  EXPECT_FALSE(SetPaperFromDescription(pdev_.get(), &paper, 11, "A5"));
  EXPECT_EQ(paper.entry->id, 9);  // untouched
  FreeDddRecord(&paper.entry, 10);
}

TEST_F(GdiInfoTest, EngineBuffersReceiveOnlyTheirSize) {
  Paper(2100, 2970, 42, 42, 42, 42);
  LoadPropertyCache(&pdev_->properties, false);
  std::vector<BYTE> gdi(400, 0xCD);
  ASSERT_TRUE(FillGdiInfo(pdev_.get(), 400, reinterpret_cast<GDIINFO*>(gdi.data())));
  EXPECT_EQ(gdi[319], 0);
  EXPECT_EQ(gdi[320], 0xCD);
  std::vector<BYTE> dev(120, 0xCD);
  ASSERT_TRUE(FillDevInfo(pdev_.get(), 100, reinterpret_cast<DEVINFO*>(dev.data())));
  EXPECT_EQ(dev[99], 0);
  EXPECT_EQ(dev[100], 0xCD);
}

TEST_F(GdiInfoTest, DevInfoCapabilitiesAndPalette) {
  items_[1333] = 0;
  LoadPropertyCache(&pdev_->properties, false);
  DEVINFO d{};
  ASSERT_TRUE(FillDevInfo(pdev_.get(), sizeof d, &d));
  EXPECT_EQ(d.flGraphicsCaps, 0x211Fu);
  EXPECT_EQ(d.iDitherFormat, ULONG(BMF_24BPP));
  EXPECT_EQ(d.cFonts, 0u);
  HPALETTE first = d.hpalDefault;
  ASSERT_NE(first, nullptr);
  items_[1333] = 1;
  ASSERT_TRUE(FillDevInfo(pdev_.get(), sizeof d, &d));
  EXPECT_EQ(d.flGraphicsCaps, 0x11Fu);
  EXPECT_EQ(Stand::Engine::LivePaletteCount(), 1);  // the earlier one was deleted
  Stand::Engine::FailCreatePalette(1);
  EXPECT_FALSE(FillDevInfo(pdev_.get(), sizeof d, &d));
}

TEST(PaperTest, LandscapeTurnsTheRecord) {
  PaperRecord p{};
  p.left = 10;
  p.top = 20;
  p.right = 190;
  p.bottom = 270;
  p.width = 200;
  p.length = 300;
  TurnPaperForLandscape(&p);
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.top, 200 - 190);
  EXPECT_EQ(p.right, 270);
  EXPECT_EQ(p.bottom, 200 - 10);
  EXPECT_EQ(p.width, 300);
  EXPECT_EQ(p.length, 200);
  EXPECT_EQ(p.landscape, 1);
}

TEST(PaperTest, UserPaperMarginsAndTheSizeUnit) {
  LONG m[4] = {42, 42, 42, 42};
  ComputeUserPaperMargins(2103, 2970, 2019, 2886, 8, m);
  EXPECT_EQ(m[0], 42);
  EXPECT_EQ(m[2], 42 + 7);  // 2103 mod 8
  EXPECT_EQ(m[3], 42 + 2);  // 2970 mod 8
  // A paper wider than the printable maximum plus margins centres it.
  LONG n[4] = {0, 0, 0, 0};
  ComputeUserPaperMargins(2101, 3000, 2000, 3000, 0, n);
  EXPECT_EQ(n[0], 51);
  EXPECT_EQ(n[2], 50);
  EXPECT_EQ(n[1], 0);
}

TEST(PaperTest, Conversions) {
  EXPECT_EQ(TenthMmToPaperUnits(254), 18432);
  EXPECT_EQ(PaperUnitsToTenthMm(18432), 254);
  EXPECT_EQ(TenthMmToPixels(42, 600), 99);
  EXPECT_EQ(TenthMmToPixels(51, 600), 120);
  EXPECT_EQ(TenthMmToPixels(2100, 600), 4961);
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

class ResetTest : public Stand::MachineTest {
 protected:
  // A render object with the helpers of a host-based core bound to `printer`.
  COemUni3* RenderOverTheCore(HANDLE printer) {
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    EXPECT_TRUE(core_) << error;
    if (!core_) return nullptr;
    core_->SetPrinter(printer, nullptr, u"QV Sample");
    void* p = nullptr;
    if (CreateRenderInstance(IID_IPrintOemUni3, &p) != S_OK) return nullptr;
    auto* render = static_cast<COemUni3*>(static_cast<IPrintOemUni3*>(p));
    render->PublishDriverInterface(core_->Helper());
    render->PublishDriverInterface(core_->DriverUni());
    return render;
  }
  void TearDown() override {
    core_.reset();
    Stand::MachineTest::TearDown();
  }
  std::unique_ptr<Stand::PrintCore> core_;
};

TEST_F(ResetTest, TheRunningDocumentMovesToTheNewRecord) {
  RenderPdev* old = NewRenderPdev();
  RenderPdev* fresh = NewRenderPdev();
  ASSERT_TRUE(old && fresh);
  old->flags = kPdevDocumentStarted | kPdevHadStartPage | kPdevPageOpen;
  old->jobState = kJobStreamStarted | kJobOutputBegun;
  old->jobId = 42;
  old->output = CreateOutputChannel(nullptr);
  old->optionsAndAccount.account[0] = 'A';
  old->pageLayout.nupCount = 4;
  std::strcpy(reinterpret_cast<char*>(old->settingsBlock + 693), "doc title");
  ASSERT_EQ(RenderResetPDEV(old, fresh), 1);
  EXPECT_EQ(fresh->jobId, 42u);
  EXPECT_EQ(fresh->output, old->output);
  EXPECT_EQ(fresh->optionsAndAccount.account[0], 'A');
  EXPECT_EQ(fresh->pageLayout.nupCount, 4);
  EXPECT_EQ(fresh->flags, kPdevContinued | kPdevDocumentStarted | kPdevHadStartPage);
  EXPECT_EQ(fresh->jobState, kJobStreamStarted | kJobOutputBegun | kJobResetInside);
  EXPECT_TRUE(old->flags & kPdevSuperseded);
  EXPECT_STREQ(reinterpret_cast<char*>(fresh->settingsBlock + 693), "doc title");
  // The superseded record goes without the output it handed over.
  OutputChannel* output = fresh->output;
  EXPECT_TRUE(RenderDisablePDEV(old));
  output->printer = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(OutputChannelSetMode(output, kOutputPrinter), 0);
  EXPECT_TRUE(RenderDisablePDEV(fresh));
}

// A paper entry of its own for a record (freed with the record).
DddRecord* PaperEntry(WORD id) {
  auto* entry = static_cast<DddPaperRecord*>(DddAlloc(sizeof(DddPaperRecord)));
  entry->kind = 10;
  entry->id = id;
  return entry;
}

// Once the job's output has begun the old record's fed paper (with its
// entry) replaces the new one, unless the pages come from the handler or a
// booklet is replayed.
TEST_F(ResetTest, TheFedPaperStaysOnceOutputHasBegun) {
  const struct {
    DWORD jobState;
    DWORD pagesFromHandler;
    int32_t layoutType;
    bool oldPaperMoves;
  } cases[] = {
      {kJobStreamStarted | kJobOutputBegun, 0, 0, true},
      {kJobStreamStarted, 0, 0, false},
      {kJobOutputBegun, 0, 0, false},
      {kJobStreamStarted | kJobOutputBegun, 1, 0, false},
      {kJobStreamStarted | kJobOutputBegun, 0, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.jobState << " " << c.pagesFromHandler << " " << c.layoutType);
    RenderPdev* old = NewRenderPdev();
    RenderPdev* fresh = NewRenderPdev();
    ASSERT_TRUE(old && fresh);
    old->flags = kPdevDocumentStarted;
    old->jobState = c.jobState;
    old->pagesFromHandler = c.pagesFromHandler;
    old->pageLayout.layoutType = c.layoutType;
    old->physicalPaper.width = 111;
    old->physicalPaper.entry = PaperEntry(264);
    DddRecord* oldEntry = old->physicalPaper.entry;
    fresh->physicalPaper.width = 222;
    fresh->physicalPaper.entry = PaperEntry(9);
    DddRecord* freshEntry = fresh->physicalPaper.entry;
    ASSERT_EQ(RenderResetPDEV(old, fresh), 1);
    if (c.oldPaperMoves) {
      EXPECT_EQ(fresh->physicalPaper.width, 111);
      EXPECT_EQ(fresh->physicalPaper.entry, oldEntry);
      EXPECT_EQ(old->physicalPaper.entry, nullptr);  // the new record frees it
    } else {
      EXPECT_EQ(fresh->physicalPaper.width, 222);
      EXPECT_EQ(fresh->physicalPaper.entry, freshEntry);
      EXPECT_EQ(old->physicalPaper.entry, oldEntry);
    }
    // Each entry is freed once, with the record that holds it.
    RenderDisablePDEV(old);
    RenderDisablePDEV(fresh);
  }
}

TEST_F(ResetTest, RefusedWhilePagesAreSpooledOrUntagged) {
  RenderPdev* old = NewRenderPdev();
  RenderPdev* fresh = NewRenderPdev();
  old->flags = kPdevDocumentStarted;
  old->jobState2 = kJobPagesSpooled;
  EXPECT_EQ(RenderResetPDEV(old, fresh), 0);
  fresh->tailTag = 0;
  SetLastError(0);
  EXPECT_EQ(RenderResetPDEV(old, fresh), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  fresh->tailTag = kRenderTag;
  // A record that had no document moves nothing and is not superseded.
  RenderPdev* idle = NewRenderPdev();
  EXPECT_EQ(RenderResetPDEV(idle, fresh), 1);
  EXPECT_FALSE(idle->flags & kPdevSuperseded);
  RenderDisablePDEV(idle);
  RenderDisablePDEV(old);
  RenderDisablePDEV(fresh);
}

TEST_F(ResetTest, TheNewObjectTakesTheReceiver) {
  COemPdev old, fresh;
  old.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
  CJobInfoReceiver* receiver = old.GetJobInfoReceiver();
  fresh.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
  EXPECT_TRUE(fresh.AdoptState(&old));
  EXPECT_EQ(fresh.GetJobInfoReceiver(), receiver);
  EXPECT_EQ(old.GetJobInfoReceiver(), nullptr);
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

class MetafileSpoolTest : public Stand::MachineTest {};

TEST_F(MetafileSpoolTest, OnlyInThePrintHostWithAnOverlayAndNotRawOnly) {
  HANDLE printer = Rk::Test::OpenSamplePrinter();
  ASSERT_NE(printer, nullptr);
  NiceMock<Qvpf::MockDeviceModelMgr> manager;
  std::u16string watermark = u"Confidential";
  ON_CALL(manager, GetValue(::testing::Matcher<const std::string&>(std::string("wmName")),
                            ::testing::Matcher<std::u16string&>(_)))
      .WillByDefault(Invoke([&watermark](const std::string&, std::u16string& value) {
        value = watermark;
        return S_OK;
      }));
  auto setRawOnly = [&](bool on) {
    PRINTER_INFO_2W info{};
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL | (on ? PRINTER_ATTRIBUTE_RAW_ONLY : 0);
    ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
  };
  setRawOnly(false);
  Stand::SetCommandLine(u"C:\\Windows\\splwow64.exe 8192");
  EXPECT_TRUE(WantsMetafileSpool(&manager, printer));
  setRawOnly(true);
  EXPECT_FALSE(WantsMetafileSpool(&manager, printer));
  setRawOnly(false);
  watermark.clear();
  EXPECT_FALSE(WantsMetafileSpool(&manager, printer));
  watermark = u"Draft";
  Stand::SetCommandLine(u"C:\\Office\\WINWORD.EXE");
  EXPECT_FALSE(WantsMetafileSpool(&manager, printer));
  ClosePrinter(printer);
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

// A private device mode of this driver for the printer: its header, then
// `fill` bytes.
std::vector<BYTE> PrivateRecord(HANDLE printer, BYTE fill) {
  const DWORD size = Qvpf::CDevmodeHandler(printer, Qvpf::kModuleUserInterface).GetSize();
  EXPECT_GE(size, sizeof(Qvpf::QvpfDevmodeHeader));
  std::vector<BYTE> record(std::max<size_t>(size, sizeof(Qvpf::QvpfDevmodeHeader)), fill);
  Qvpf::QvpfDevmodeHeader head{};
  head.dwSize = DWORD(record.size());
  head.dwSignature = Qvpf::kQvpfSignature;
  head.dwVersion = Qvpf::GetDriverVersionWord();
  std::memcpy(record.data(), &head, sizeof head);
  return record;
}

TEST_F(MetafileSpoolTest, TheKeptPrivateDevmodeComparesWholeRecords) {
  HANDLE printer = Rk::Test::OpenSamplePrinter(false);
  ASSERT_NE(printer, nullptr);
  COemPdev object;
  object.printer = printer;
  std::vector<BYTE> record = PrivateRecord(printer, 7);
  const size_t size = record.size();
  Qvpf::QvpfDevmodeHeader head{};
  std::memcpy(&head, record.data(), sizeof head);
  EXPECT_FALSE(object.SamePrivateDevmode(record.data()));  // nothing kept yet
  ASSERT_TRUE(object.StorePrivateDevmode(record.data()));
  EXPECT_TRUE(object.SamePrivateDevmode(record.data()));
  std::vector<BYTE> other = record;
  other[size - 1] = 8;
  EXPECT_FALSE(object.SamePrivateDevmode(other.data()));
  other = record;
  head.dwVersion += 1;
  std::memcpy(other.data(), &head, sizeof head);
  EXPECT_FALSE(object.SamePrivateDevmode(other.data()));
  EXPECT_FALSE(object.StorePrivateDevmode(nullptr));
  ClosePrinter(printer);
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

TEST_F(ResetTest, TheCoreSeesEFailWhilePagesAreSpooled) {
  void* p = nullptr;
  ASSERT_EQ(CreateRenderInstance(IID_IPrintOemUni3, &p), S_OK);
  auto* render = static_cast<IPrintOemUni3*>(p);
  auto* old = new COemPdev;
  auto* fresh = new COemPdev;
  old->pdev = NewRenderPdev();
  fresh->pdev = NewRenderPdev();
  old->SetReceiver(std::make_unique<CJobInfoReceiverUni>());
  DEVOBJ oldObj{}, newObj{};
  oldObj.pdevOEM = old;
  newObj.pdevOEM = fresh;
  old->pdev->flags = kPdevDocumentStarted;
  old->pdev->jobState2 = kJobPagesSpooled;
  EXPECT_EQ(render->ResetPDEV(&oldObj, &newObj), E_FAIL);
  old->pdev->jobState2 = 0;
  EXPECT_EQ(render->ResetPDEV(&oldObj, &newObj), S_OK);
  EXPECT_NE(fresh->GetJobInfoReceiver(), nullptr);
  EXPECT_FALSE(fresh->pdev->flags & kPdevPropertyCacheFilled);
  EXPECT_EQ(render->ResetPDEV(nullptr, &newObj), S_OK);  // a missing object
  EXPECT_EQ(render->DisablePDEV(&oldObj), S_OK);
  EXPECT_EQ(render->DisablePDEV(&newObj), S_OK);
  render->Release();
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

// The new object's manager is bound again while the framework lock is held
// by nobody else, and the old object's session state comes along; an object
// without a manager refuses the adoption.
TEST_F(ResetTest, TheManagerIsReboundUnderTheFrameworkLock) {
  HANDLE printer = Rk::Test::OpenSamplePrinter(false);
  ASSERT_NE(printer, nullptr);
  COemPdev old;
  old.printer = printer;
  const std::vector<BYTE> record = PrivateRecord(printer, 0);
  ASSERT_TRUE(old.StorePrivateDevmode(record.data()));
  old.sessionState = 2;
  old.jobCreation = 5;

  COemUni3* render = RenderOverTheCore(printer);
  ASSERT_NE(render, nullptr);
  COemPdev fresh;
  DEVOBJ devobj{};
  devobj.hPrinter = printer;
  ASSERT_TRUE(BindPdevObject(render, &fresh, &devobj));

  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    EnterCriticalSection(Qvpf::FrameworkLock());
    held = true;
    while (!release) std::this_thread::yield();
    LeaveCriticalSection(Qvpf::FrameworkLock());
  });
  while (!held) std::this_thread::yield();
  auto adopted = std::async(std::launch::async, [&] { return fresh.AdoptState(&old); });
  EXPECT_EQ(adopted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(fresh.sessionState, 0u);
  release = true;
  holder.join();
  EXPECT_TRUE(adopted.get());
  EXPECT_EQ(fresh.sessionState, 2u);
  EXPECT_EQ(fresh.jobCreation, 5u);

  COemPdev bare;
  EXPECT_FALSE(bare.AdoptState(&old));
  render->Release();
  ClosePrinter(printer);
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

// At ResetPDEV the new device's settings take the colour kept at its
// EnablePDEV, while the document has a receiver and no page has started on
// it.
TEST_F(ResetTest, TheSavedColourReturnsWhileNoPageHasStarted) {
  HANDLE printer = Rk::Test::OpenSamplePrinter(false);
  ASSERT_NE(printer, nullptr);
  COemUni3* render = RenderOverTheCore(printer);
  ASSERT_NE(render, nullptr);

  const struct {
    bool receiver;
    bool pageStarted;
    const char* saved;
    const char* expected;
  } cases[] = {
      {true, false, "Gray", "Gray"},
      {true, true, "Gray", "Color"},
      {false, false, "Gray", "Color"},
      {true, false, "", "Color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.receiver << c.pageStarted << " '" << c.saved << "'");
    COemPdev old, fresh;
    old.pdev = NewRenderPdev();
    if (c.receiver) {
      old.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
      old.GetJobInfoReceiver()->pageStarted = c.pageStarted;
    }
    DEVOBJ oldObj{}, newObj{};
    oldObj.pdevOEM = &old;
    newObj.pdevOEM = &fresh;
    newObj.hPrinter = printer;
    ASSERT_TRUE(BindPdevObject(render, &fresh, &newObj));
    fresh.pdev = NewRenderPdev();
    fresh.savedColour = c.saved;
    ASSERT_EQ(fresh.GetModelMgr()->SetValue(std::string("OutputColor"), std::string("Color")), S_OK);
    std::string colour;
    EXPECT_EQ(render->ResetPDEV(&oldObj, &newObj), S_OK);
    ASSERT_EQ(fresh.GetModelMgr()->GetValue(std::string("OutputColor"), colour), S_OK);
    EXPECT_EQ(colour, c.expected);
    RenderDisablePDEV(old.pdev);
    RenderDisablePDEV(fresh.pdev);
  }
  render->Release();
  ClosePrinter(printer);
}

class EnableTraceTest : public Stand::MachineTest {
 protected:
  std::string EnableWithLog(const char* flags) {
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/qvtest.cfg"),
                     std::string("[Other]\nLog=1\n[Log]\nLog=") + flags + "\n");
    Qvpf::SetLogSettingsFile(u"C:\\drv\\qvtest.cfg");
    HANDLE printer = Rk::Test::OpenSamplePrinter(false);
    EXPECT_NE(printer, nullptr);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmCopies = 3;
    DEVOBJ devobj{};
    devobj.hPrinter = printer;
    devobj.pPublicDM = &dm;
    WCHAR name[] = u"QV Sample";
    // No engine buffers: the record fails, the object comes back all the same.
    COemPdev* object = EnablePdev(nullptr, &devobj, name, 0, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_NE(object, nullptr);
    if (object) {
      EXPECT_EQ(object->pdev, nullptr);
    }
    delete object;
    ClosePrinter(printer);
    return Stand::ReadFile(Stand::MachinePath("drive_c/DEBUG_LOG/DEBUG_LOG.txt"));
  }
};

TEST_F(EnableTraceTest, InAndOutWithTheDumpsUnderTheirFlag) {
  // The dumps follow their own bit (0x1 the public device mode).
  const std::string text = EnableWithLog("0x40001");
  const size_t in = text.find("<COemUni3::EnablePDEV> in\r\n<PublicDevmode>\r\n");
  const size_t out = text.find("<COemUni3::EnablePDEV> out\r\n<PublicDevmode>\r\n");
  ASSERT_NE(in, std::string::npos) << text;
  ASSERT_NE(out, std::string::npos) << text;
  EXPECT_LT(in, out);
  EXPECT_NE(text.find("dmCopies                 =  3\r\n", in), std::string::npos);
}

TEST_F(EnableTraceTest, NothingWithoutTheFlag) {
  std::string text = EnableWithLog("0x100001");
  EXPECT_EQ(text.find("EnablePDEV"), std::string::npos) << text;
  Stand::ResetAll();
  text = EnableWithLog("0x40000");
  EXPECT_EQ(text, "<COemUni3::EnablePDEV> in\r\n<COemUni3::EnablePDEV> out\r\n");
}

}  // namespace
}  // namespace Rk
