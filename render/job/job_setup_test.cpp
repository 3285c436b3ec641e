/*
 * Checks how a job's properties become the settings snapshot, the layout record, the paper and
 * source of a side, and the counters and job information that go with them. A case writes property
 * numbers into items_, texts_ or values_, runs one routine on pdev_ and compares
 * pdev_->jobSettings or pdev_->pageLayout. The snapshot must be read before a routine that takes
 * it, which is why many cases begin with Read(). Values stay set from step to step within a case,
 * so the order of the steps is part of the test. The closing fixture follows the sheet paper's
 * frame to a clip rectangle in the output stream.
 */
#include "job_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DddRecords.h"
#include "DeviceDescription.h"
#include "JobInfo.h"
#include "SamplePrinterSupport.h"
#include "TempFile.h"
#include "OutputChannel.h"
#include "job_end_info.h"
#include "job_test_support.h"
#include "pjl/PjlAttribute.h"
#include "image_blocks.h"
#include "session.h"
#include "stream_test_support.h"

namespace Rk {
namespace {

// A model with everything at its plain value: simplex, 1-up, colour.
class JobSetupTest : public Rk::Test::JobRecordTest {
 protected:
  void SetUp() override {
    Rk::Test::JobRecordTest::SetUp();
    // Properties are keyed by number: 16 is duplex, 295 pages per sheet, 270 the colour mode, 7
    // the orientation, 12 the copies, 20 the resolution and 8 the form. Zero is no neutral start
    // for them: duplex 0, for one, makes the settings read fail.
    items_[16] = 1;
    items_[295] = 1;
    items_[270] = 2;
    items_[7] = 1;
    items_[12] = 1;
    items_[20] = 600;
    items_[8] = 9;
    // No overrides, as the options are made at EnablePDEV.
    for (SHORT& v : pdev_->optionsAndAccount.options.overrides) v = -1;
    // A4 as the selected and the fed paper, 4.2 mm printable margins.
    for (PaperRecord* p : {&pdev_->selectedPaper, &pdev_->physicalPaper}) {
      // Right and bottom are positions measured from the sheet's left and top edge, not margin
      // widths. The right one lies at 2100 - 42 = 2058 tenths of a millimetre, so the margin
      // worked out from it is 2100 - 2058 = 42 again.
      p->width = TenthMmToPaperUnits(2100);
      p->length = TenthMmToPaperUnits(2970);
      p->left = TenthMmToPaperUnits(42);
      p->top = TenthMmToPaperUnits(42);
      p->right = TenthMmToPaperUnits(2100 - 42);
      p->bottom = TenthMmToPaperUnits(2970 - 42);
    }
  }
  int Read() { return ReadJobSettings(pdev_, kXlVersionHighest); }
  int Layout() {
    // A failed settings read gives -2, so a table can tell it from the -1 of the layout step.
    // Three pages per sheet end in -2 because the snapshot refuses them; a zoom of 24 percent ends
    // in -1 because only the layout does.
    if (Read() != 0) return -2;
    return ReadLayoutSettings(&pdev_->pageLayout, pdev_, &pdev_->jobSettings);
  }
  CJobInfoReceiver* GiveReceiver() {
    // The object owns the receiver, and the pointer handed back is only borrowed: the next
    // SetReceiver ends its use. A receiver made here has got no job information yet, since
    // blockReceived is not set.
    object_.SetReceiver(std::make_unique<CJobInfoReceiverUni>());
    return object_.GetJobInfoReceiver();
  }
  // The receiver as a ".fif" file with its block fills it.
  CJobInfoReceiver* GiveJobInformation(const char* jobType) {
    CJobInfoReceiver* r = GiveReceiver();
    EXPECT_TRUE(Qvpf::JobInfo_SetString(r->Block(), Qvpf::kJiJobType, jobType));
    // The flag has to be set by hand, because writing a text into the block does not count as
    // having received it. SetUpJob refuses a held job while the flag is false.
    r->blockReceived = true;
    return r;
  }
  const JobSettingsSnapshot& S() const { return pdev_->jobSettings; }
  const Qvpf::PageLayoutRecord& L() const { return pdev_->pageLayout; }
};

TEST_F(JobSetupTest, PagesPerSheetAndTheirGrid) {
  // The grid holds exactly the page count, as 2 x 4 for 8. Counts that are not squares (2, 8, 32)
  // get twice as many rows as columns and turned cells; 1, 4, 9 and 16 stay unturned. 3 and 64
  // fail in the settings read already.
  const struct {
    LONG pages;
    int result;
    int columns, rows, rotated;
  } cases[] = {{1, 0, 1, 1, 0},  {2, 0, 1, 2, 1},  {3, -2, 0, 0, 0}, {4, 0, 2, 2, 0},  {8, 0, 2, 4, 1},
               {9, 0, 3, 3, 0},  {16, 0, 4, 4, 0}, {32, 0, 4, 8, 1}, {64, -2, 0, 0, 0}};
  for (const auto& c : cases) {
    items_[295] = c.pages;
    ASSERT_EQ(Layout(), c.result) << c.pages;
    // After a failure the layout step did not run, so the record still holds the values of the
    // case before and is not compared.
    if (c.result != 0) continue;
    EXPECT_EQ(S().pagesPerSheet, c.pages);
    EXPECT_EQ(L().nupCount, c.pages);
    EXPECT_EQ(L().columns, c.columns) << c.pages;
    EXPECT_EQ(L().rows, c.rows) << c.pages;
    EXPECT_EQ(L().oddCount, c.rotated) << c.pages;
    EXPECT_EQ(L().rotateCells, c.rotated) << c.pages;
  }
}

TEST_F(JobSetupTest, AModelWithoutNupOrOrientationPrintsOneUpPortrait) {
  // Zero is how a model without these features answers. It is taken as 1-up and portrait instead
  // of failing as a value outside the list.
  items_[295] = 0;
  items_[7] = 0;
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(S().pagesPerSheet, 1);
  EXPECT_EQ(L().nupCount, 1);
  EXPECT_EQ(L().documentLandscape, 0);
  // A fresh record shows that ComputeSheetPaper finds the orientation itself and does not lean on
  // what Layout() left in pdev_->pageLayout.
  Qvpf::PageLayoutRecord l;
  ASSERT_EQ(ComputeSheetPaper(pdev_, &l), 0);
  EXPECT_EQ(l.logicalLandscape, 0);
}

TEST_F(JobSetupTest, FlagsTheModelDoesNotDeclareReadTheirTableMask) {
  // A model answers only the items it declares; a flag it leaves out reads
  // the table's bit mask, which is on: a model that means it off says so.
  ON_CALL(manager_, GetItemInteger(::testing::_, ::testing::_, ::testing::_, ::testing::_))
      .WillByDefault(::testing::Invoke([this](const DEVMODEW*, DWORD, WORD item, LONG* value) {
        auto it = items_.find(item);
        // The failure code makes a property undeclared, which is not the same as declared with 0:
        // only the first falls back to the table's mask.
        if (it == items_.end()) return E_FAIL;
        *value = it->second;
        return S_OK;
      }));
  EXPECT_EQ(ReadFlagProperty(pdev_, 1281), 1);
  // This mask is the top bit, so as a LONG it is negative and is cast before the comparison.
  // Callers must test a flag against zero, not against 1; the snapshot below stores the same flag
  // as a plain 1.
  EXPECT_EQ(DWORD(ReadFlagProperty(pdev_, 1312)), 0x80000000u);
  EXPECT_EQ(ReadFlagProperty(pdev_, 1281), GetDevicePropertyInt(&pdev_->properties, 1281));
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().skipBlankPages, 1u);
  EXPECT_EQ(S().reverseOrder, 1u);
  ASSERT_EQ(Layout(), 0);
  EXPECT_NE(L().zoomOn, 0);

  // Once declared, a 0 is a real answer and the mask no longer counts. The same reads as above now
  // give switches that are off.
  for (WORD id : {1281, 1312, 1334}) items_[id] = 0;
  EXPECT_EQ(ReadFlagProperty(pdev_, 1281), 0);
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().skipBlankPages, 0u);
  EXPECT_EQ(S().reverseOrder, 0u);
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(L().zoomOn, 0);
  EXPECT_EQ(ReadFlagProperty(pdev_, 20), 600);  // not a flag: as the property reads
}

TEST_F(JobSetupTest, ZoomMustLieBetween25And400Percent) {
  items_[1281] = 1;
  const struct {
    LONG percent;
    int result;
  } cases[] = {{24, -1}, {25, 0}, {100, 0}, {400, 0}, {401, -1}, {0, -1}};
  for (const auto& c : cases) {
    // The percent is judged in the layout step, so a bad one gives -1 and not -2. Both limits are
    // allowed. The scales are kept in hundredths of a percent: 25 becomes 2500 and 400 becomes
    // 40000.
    items_[263] = c.percent;
    EXPECT_EQ(Layout(), c.result) << c.percent;
    if (c.result == 0) {
      EXPECT_EQ(L().zoomPercent, c.percent);
      EXPECT_EQ(L().zoomX, c.percent * 100);
      EXPECT_EQ(L().zoomY, c.percent * 100);
    }
  }
  // Without zoom the percent is 100 whatever property 263 says; the fit flag
  // stays only then.
  items_[1281] = 0;
  items_[263] = 5;
  items_[1283] = 1;
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(L().zoomPercent, 100);
  EXPECT_EQ(L().fit, 1);
  items_[1281] = 1;
  items_[263] = 50;
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(L().fit, 0);
  // N-up switches zoom off.
  items_[295] = 4;
  // Properties 1281 and 263 still ask for 50 percent here. Four pages per sheet override them, and
  // the percent goes back to 100 rather than keeping the unused 50.
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(L().zoomOn, 0);
  EXPECT_EQ(L().zoomPercent, 100);
  EXPECT_EQ(L().zoomX, 10000);
}

TEST_F(JobSetupTest, ColourModes) {
  // Detection matters for mode 3 only: with it the snapshot gets 0, without it 2. Mode 2 keeps its
  // 2 although detection is on. Mode 4 is outside the list and fails the read.
  const struct {
    LONG mode, detection;
    int result;
    DWORD colourMode;
  } cases[] = {{3, 1, 0, 0}, {3, 0, 0, 2}, {1, 0, 0, 1}, {2, 1, 0, 2}, {0, 0, 0, 0}, {4, 0, -1, 0}};
  for (const auto& c : cases) {
    items_[270] = c.mode;
    items_[1289] = c.detection;
    ASSERT_EQ(Read(), c.result) << c.mode;
    if (c.result == 0) {
      EXPECT_EQ(S().colourMode, c.colourMode) << c.mode << " " << c.detection;
    }
  }
}

TEST_F(JobSetupTest, ProtocolVersionOutsideItsRangeFails) {
  // The two failing values lie just outside the range, the first one below the lowest accepted
  // version 0x02000000. The settings checked afterwards come from the read at that lowest version.
  EXPECT_EQ(ReadJobSettings(pdev_, 0x01FFFFFF), -1);
  EXPECT_EQ(ReadJobSettings(pdev_, 0x02010001), -1);
  EXPECT_EQ(ReadJobSettings(pdev_, 0x02000000), 0);
  EXPECT_EQ(S().protocolVersion, 0x02000000u);
  EXPECT_EQ(S().perPageRotation, 1u);
  EXPECT_EQ(S().jobInfoOn, 1u);
}

TEST_F(JobSetupTest, SidesDuplexBindingAndBorders) {
  // The binding numbers run against the property's: duplex 2 gives binding 2, but duplex 3 gives
  // binding 1, and simplex has none. Values 0 and 4 already fail in the settings read, hence -2.
  const struct {
    LONG duplex;
    int result;
    WORD sides;
    int binding;
  } cases[] = {{1, 0, 1, 0}, {2, 0, 2, 2}, {3, 0, 2, 1}, {0, -2, 0, 0}, {4, -2, 0, 0}};
  for (const auto& c : cases) {
    items_[16] = c.duplex;
    ASSERT_EQ(Layout(), c.result) << c.duplex;
    if (c.result != 0) continue;
    EXPECT_EQ(S().sidesPerSheet, c.sides);
    EXPECT_EQ(L().duplexBinding, c.binding);
  }
  // A mailbox job keeps its sheets simplex.
  items_[16] = 2;
  // The job type comes from the receiver's block, not from a property. Property 16 still asks for
  // duplex here, and the mailbox type alone takes the binding away.
  GiveJobInformation("SaveToMailBox");
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(S().jobType, kSnapJobMailBox);
  EXPECT_EQ(L().duplexBinding, 0);

  // Several kinds share an edge: 1 and 3 give edge 1, 2 and 7 edge 2, 5 and 6 edge 3, 4 and 8 edge
  // 4. Kind 9 passes the settings read and fails in the layout, hence -1.
  const struct {
    LONG kind;
    int result, edge;
  } borders[] = {{0, 0, 0}, {1, 0, 1}, {3, 0, 1}, {2, 0, 2}, {7, 0, 2}, {4, 0, 4}, {8, 0, 4}, {5, 0, 3},
                 {6, 0, 3}, {9, -1, 0}};
  // Without the receiver the mailbox type from the step before no longer applies to the border
  // cases.
  object_.SetReceiver(nullptr);
  items_[268] = 100;
  items_[269] = 50;
  for (const auto& b : borders) {
    items_[267] = b.kind;
    ASSERT_EQ(Layout(), b.result) << b.kind;
    if (b.result != 0) continue;
    EXPECT_EQ(L().bindingEdge, b.edge);
    // The margins count only together with an edge. Kind 0 leaves both at 0 although properties
    // 268 and 269 hold 100 and 50.
    EXPECT_EQ(L().frontMargin, b.edge ? 100 : 0);
    EXPECT_EQ(L().backMargin, b.edge ? 50 : 0);
  }
}

TEST_F(JobSetupTest, PosterAndBooklet) {
  items_[321] = 1;
  // The grid code holds the rows times 256 plus the columns: 771 is 3 x 256 + 3. Pages per sheet
  // and duplex are set as well, to show that a poster overrides both.
  items_[296] = 771;
  items_[295] = 4;
  items_[16] = 2;
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(S().posterMode, 1u);
  EXPECT_EQ(S().posterColumns, 3);
  EXPECT_EQ(S().posterRows, 3);
  EXPECT_EQ(L().posterColumns, 3);
  EXPECT_EQ(L().nupCount, 1);  // a poster is 1-up
  EXPECT_EQ(S().pagesPerSheet, 1);  // its sheet ends with its one page
  EXPECT_EQ(L().duplexBinding, 0);
  // A strip of sheets prints as sheets side by side.
  const struct { int code, columns, rows; } grids[] = {{258, 2, 1}, {259, 3, 1}, {260, 4, 1}, {1028, 4, 4}};
  // These codes split the same way: 258 is 1 x 256 + 2, so two columns and one row, and 1028 is 4
  // x 256 + 4. The code 770 further down would be three rows of two columns, which is not in the
  // list, and the read fails.
  for (const auto& g : grids) {
    items_[296] = g.code;
    ASSERT_EQ(Layout(), 0) << g.code;
    EXPECT_EQ(L().posterColumns, g.columns) << g.code;
    EXPECT_EQ(L().posterRows, g.rows) << g.code;
  }
  items_[296] = 770;
  EXPECT_EQ(Read(), -1);
  items_[321] = 3;
  EXPECT_EQ(Read(), -1);

  // Property 296 still holds the refused 770, yet the read passes: the poster grid is looked at
  // for a poster only, not for a booklet.
  items_[321] = 2;
  items_[295] = 1;
  items_[446] = 2;
  items_[323] = 5;
  items_[322] = 1;
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(S().bookletMode, 1u);
  EXPECT_EQ(S().bookletSubsetKind, 2u);
  EXPECT_EQ(S().bookletSubsetSize, 5);
  EXPECT_EQ(L().bookletBinding, 2);
  EXPECT_EQ(L().booklet, 1);
  EXPECT_EQ(S().autoTraySelection, 0u);
  items_[446] = 3;
  EXPECT_EQ(Read(), -1);
  // The subset kind goes back to an accepted value first, so that 322 is the one value left to
  // fail. The result is -1 and not -2 because the settings read passes and the layout refuses the
  // binding.
  items_[446] = 1;
  items_[322] = 2;
  EXPECT_EQ(Layout(), -1);
}

TEST_F(JobSetupTest, CombinedBookletFinishing) {
  items_[321] = 2;
  items_[446] = 1;
  items_[1328] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().combinedBookletFinishing, 0u);  // the model cannot tell the device
  // Booklet mode, subset kind 1 and property 1328 are not enough; the model must also have this
  // capability. Once finishing is combined, the session start is deferred too.
  Cap("CapSupport_QJCL_BKTP");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().combinedBookletFinishing, 1u);
  EXPECT_EQ(S().deferredSessionStart, 1u);
  // This capability adds a condition instead of granting something: finishing goes back to 0 and
  // returns only when property 465 reads 2.
  Cap("CapSupport_COMBO_BKLT_FINISHING");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().combinedBookletFinishing, 0u);
  items_[465] = 2;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().combinedBookletFinishing, 1u);
}

TEST_F(JobSetupTest, CopiesCollationAndWholeJobSpooling) {
  // Three collated copies on a device that does not collate itself fall to the driver. It then has
  // to hold the whole job, as the second copy can begin only after the last page of the first.
  items_[12] = 3;
  items_[18] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().copyCount, 3);
  EXPECT_EQ(S().driverCollation, 1u);
  EXPECT_EQ(S().collate, 1u);
  EXPECT_EQ(S().spoolAll, 1u);
  // A device that collates itself.
  items_[8206] = 1;
  items_[1344] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().driverCollation, 0u);
  EXPECT_EQ(S().spoolAll, 0u);
  // Reverse order needs the whole job for a reason of its own, because the last page must be known
  // before the first sheet is written. spoolAll therefore comes back although the device collates.
  items_[1312] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().reverseOrder, 1u);
  EXPECT_EQ(S().spoolAll, 1u);
}

TEST_F(JobSetupTest, ManualDuplexNeedsTheModelValue) {
  // Three conditions must hold together: a duplex setting, property 1365 and the model's "True".
  // Taking any one away switches manual duplex off; the first read lacks the model value and the
  // last one the duplex.
  items_[16] = 2;
  items_[1365] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().manualDuplex, 0u);
  values_["pfsst_ManualDuplex"] = "True";
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().manualDuplex, 1u);
  EXPECT_EQ(S().spoolAll, 1u);
  items_[16] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().manualDuplex, 0u);
}

TEST_F(JobSetupTest, InsertModes) {
  items_[332] = 1;
  items_[333] = 7;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().insertMode, 1u);
  EXPECT_EQ(S().insertSource, 7);
  items_[332] = 3;
  // Mode 3 is outside the list of property 332. The property keeps that value, so the read after
  // the next settings passes only because the interposer path does not look at it.
  EXPECT_EQ(Read(), -1);
  Cap("CapSupport_INTERPOSER_BY_PDL");
  items_[404] = 1;
  // On the interposer path the source comes from 407, not from 333, which still holds 7.
  items_[407] = 4;
  ASSERT_EQ(Read(), 0);  // setting 332 is not looked at then
  EXPECT_EQ(S().insertMode, 2u);
  EXPECT_EQ(S().insertSource, 4);
  items_[1340] = 1;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().insertMode, 1u);
  items_[405] = 1;
  // The positions go by property number: 1834 fills entry 0 and 1853 fills entry 19, since 1853 -
  // 1834 = 19. Checking the two ends catches a range that is shifted or too short.
  items_[1834] = 3;
  items_[1853] = 9;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().closingInterposer, 1u);
  EXPECT_EQ(S().insertPositions[0], 3);
  EXPECT_EQ(S().insertPositions[19], 9);
}

TEST_F(JobSetupTest, WatermarkNeedsItsTexts) {
  items_[1288] = 1;
  items_[1287] = 2;
  // The text alone is not enough: both watermarks stay off until text 1857 is there too. After
  // that the front one wins while both switches are on, and the back one appears only once 1288 is
  // 0.
  texts_[297] = u"DRAFT";
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().frontWatermark, 0u);
  EXPECT_EQ(S().backWatermark, 0u);
  texts_[1857] = u"Arial";
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().frontWatermark, 1u);
  EXPECT_EQ(S().backWatermark, 0u);
  EXPECT_EQ(S().watermarkPassMode, 2u);
  items_[1288] = 0;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().frontWatermark, 0u);
  EXPECT_EQ(S().backWatermark, 1u);
}

TEST_F(JobSetupTest, JobTypesAndOtherFlags) {
  const struct {
    const char* text;
    DWORD type;
  } cases[] = {{"SecurePrint", 1}, {"SamplePrint", 2}, {"SaveToMailBox", 3}, {"PrivateMailBox", 4},
               {"PublicMailBox", 5}, {"Fax", 6}, {"DelayedPrint", 7}, {"NormalPrint", 0}, {"", 0}};
  // A text outside the list, the empty one included, counts as a normal job and not as an error.
  for (const auto& c : cases) EXPECT_EQ(JobTypeFromText(c.text), c.type) << c.text;
  items_[1313] = 1;
  items_[441] = 1;
  items_[1320] = 1;
  items_[336] = 1;
  items_[5149] = 1;
  // The number in the text is not the number stored: "Type2" gives method 3 and "Type3" gives 2.
  // The read also writes the drawing flags in pdl.job, outside the snapshot; method 3 turns on
  // both, method 2 only transparentBlt.
  values_["TransparentProcessMethod"] = "Type2";
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().slipSheetMode, 2u);
  EXPECT_EQ(S().tonerSave, 1u);
  EXPECT_EQ(S().formRegistration, 1u);
  EXPECT_EQ(S().informOrientation, 0u);  // not in form registration
  EXPECT_EQ(S().transparencyMethod, 3u);
  EXPECT_TRUE(pdev_->pdl.job.alphaBlend);
  EXPECT_TRUE(pdev_->pdl.job.transparentBlt);
  values_["TransparentProcessMethod"] = "Type3";
  items_[441] = 0;
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(S().transparencyMethod, 2u);
  EXPECT_EQ(S().slipSheetMode, 1u);
  EXPECT_FALSE(pdev_->pdl.job.alphaBlend);
  EXPECT_TRUE(pdev_->pdl.job.transparentBlt);
}

TEST_F(JobSetupTest, OrientationDirectives) {
  JobSettingsSnapshot s{};
  Qvpf::PageLayoutRecord l;
  // 9 is no directive, so a first call that left `out` alone would show. The lambda takes `s` and
  // `l` by reference, and each step builds on the fields set before it.
  DWORD out = 9;
  const auto run = [&](bool recompute) {
    ComputeOrientationDirective(&s, &l, &out, recompute);
    return out;
  };
  EXPECT_EQ(run(false), 1u);  // portrait 1-up
  l.logicalLandscape = 1;
  EXPECT_EQ(run(false), 3u);
  // A poster's tiles say how its page lies on them: turned (3) when that
  // enlarges it, as a landscape page over a grid and a portrait page along
  // a strip of letter sheets.
  {
    Qvpf::PageLayoutRecord p;
    Qvpf::PaperGeometry letter;
    letter.width = 2159, letter.height = 2794;
    letter.imageableLeft = letter.imageableTop = 64;
    letter.imageableWidth = 2031, letter.imageableHeight = 2666;
    p.logical = p.sheet = letter;
    s.posterMode = 1;
    // Worked on the printable area of 2031 x 2666: over two columns and one row (4062 x 2666) a
    // portrait page fits at scale 1 upright, but at 2666 / 2031 = 1.31 when turned, hence 3. Over
    // 2 x 2 it fits at 2 upright and 1.52 turned, hence 1. A landscape page gives the opposite
    // answers.
    const struct { int16_t columns, rows; int32_t landscape; DWORD directive; } posters[] = {
        {2, 1, 0, 3}, {3, 1, 0, 3}, {4, 1, 0, 3}, {2, 1, 1, 1}, {4, 1, 1, 1},
        {2, 2, 0, 1}, {3, 3, 0, 1}, {2, 2, 1, 3}, {4, 4, 1, 3}};
    for (const auto& c : posters) {
      p.posterColumns = c.columns, p.posterRows = c.rows;
      p.logicalLandscape = p.documentLandscape = c.landscape;
      ComputeOrientationDirective(&s, &p, &out, false);
      EXPECT_EQ(out, c.directive) << c.columns << " x " << c.rows << (c.landscape ? " landscape" : " portrait");
    }
    s.posterMode = 0;
  }
  l.logicalLandscape = 0;
  l.nupCount = 4;
  // N-up gives 0 unless the caller asks for a recompute. Then turned cells decide between 1 and 3,
  // as the page's own orientation does for 1-up.
  EXPECT_EQ(run(false), 0u);
  EXPECT_EQ(run(true), 1u);
  l.rotateCells = 1;
  EXPECT_EQ(run(true), 3u);
  s.bookletMode = 1;
  EXPECT_EQ(run(false), 0u);
  // For a booklet the binding and the turn of the cells count together: binding 1 gives 2 with
  // turned cells and 3 without, and binding 2 gives 4 without. With no binding the answer is 0
  // even when recomputed.
  l.bookletBinding = 1;
  l.bookletWithNup = 1;
  EXPECT_EQ(run(true), 2u);
  l.rotateCells = 0;
  EXPECT_EQ(run(true), 3u);
  l.bookletBinding = 2;
  EXPECT_EQ(run(true), 4u);
  l.bookletWithNup = 0;
  l.logicalLandscape = 1;
  EXPECT_EQ(run(true), 1u);
  l.bookletBinding = 0;
  EXPECT_EQ(run(true), 0u);
}

TEST_F(JobSetupTest, SheetPaperFromTheForm) {
  ASSERT_EQ(Read(), 0);
  Qvpf::PageLayoutRecord l;
  ASSERT_EQ(ComputeSheetPaper(pdev_, &l), 0);
  EXPECT_EQ(l.logical.id, 9);
  EXPECT_EQ(l.logical.width, 2100);
  EXPECT_EQ(l.logical.height, 2970);
  // The printable width is what both margins leave: 2100 - 42 - 42 = 2016.
  EXPECT_EQ(l.logical.imageableWidth, 2016);
  EXPECT_EQ(l.logical.imageableLeft, 42);
  EXPECT_EQ(l.logical.marginRight, 42);
  EXPECT_EQ(l.logical.marginBottom, 42);
  EXPECT_EQ(l.logical.valid, 1);
  EXPECT_EQ(l.logicalLandscape, 0);
  // The orientation is read from the property on every call, so it takes effect without a new
  // Read(). The edge-to-edge and custom margin switches below come from the snapshot and need one.
  items_[7] = 2;
  ASSERT_EQ(ComputeSheetPaper(pdev_, &l), 0);
  EXPECT_EQ(l.logicalLandscape, 1);
  items_[7] = 3;
  EXPECT_EQ(ComputeSheetPaper(pdev_, &l), -1);
  items_[7] = 1;
  // Edge to edge: the whole sheet is printable.
  items_[383] = 1;
  ASSERT_EQ(Read(), 0);
  ASSERT_EQ(ComputeSheetPaper(pdev_, &l), 0);
  EXPECT_EQ(l.logical.imageableLeft, 0);
  EXPECT_EQ(l.logical.imageableWidth, 2100);
  EXPECT_EQ(l.logical.marginRight, 0);
  // Custom margins that leave no room are not taken.
  items_[383] = 0;
  items_[387] = 1;
  ASSERT_EQ(Read(), 0);
  pdev_->userMarginsFilled = true;
  // The four margins stand in the order left, right, top, bottom, as the checks show. The leading
  // 9 is the form number selected in property 8.
  pdev_->userMargins = MarginsRecord{9, 256, 100, 200, 150, 250};
  ASSERT_EQ(ComputeSheetPaper(pdev_, &l), 0);
  EXPECT_EQ(l.logical.marginLeft, 100);
  EXPECT_EQ(l.logical.marginRight, 200);
  EXPECT_EQ(l.logical.marginTop, 150);
  EXPECT_EQ(l.logical.marginBottom, 250);
  // 1000 + 1100 uses up the whole width of 2100 and leaves nothing to print on, so the paper's own
  // margins of 42 come back. The pair before, 100 + 200, left 1800.
  pdev_->userMargins = MarginsRecord{9, 256, 1000, 1100, 150, 250};
  ASSERT_EQ(ComputeSheetPaper(pdev_, &l), 0);
  EXPECT_EQ(l.logical.marginLeft, 42);
  EXPECT_EQ(l.logical.marginRight, 42);
}

// The sheet paper of the job gives the drawing calls the logical page's
// frame: its printable area from the area's corner, in device pixels, as
// the surface lies (A4 less 4.2 mm each side: 2016 x 2886 tenths of a
// millimetre).
TEST_F(JobSetupTest, TheJobsSheetPaperGivesTheDrawingCallsTheLogicalFrame) {
  ASSERT_EQ(Read(), 0);
  // 2016 tenths of a millimetre at 600 dpi are 2016 x 600 / 254 = 4762.2 pixels, and 2886 at 300
  // dpi are 3408.7, kept as 3408: the fraction is cut off, not rounded. The landscape case has to
  // stay last, because it turns pdev_->selectedPaper itself and nothing turns it back.
  const struct {
    LONG orientation;
    SHORT dpi;
    RECTL frame;
  } cases[] = {
      {1, 600, {0, 0, 4762, 6817}},
      {1, 300, {0, 0, 2381, 3408}},
      {2, 600, {0, 0, 6817, 4762}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation * 1000 + c.dpi);
    items_[7] = c.orientation;
    ASSERT_EQ(Read(), 0);
    if (c.orientation == 2) TurnPaperForLandscape(&pdev_->selectedPaper);  // as the paper set-up does
    pdev_->pageLayout.resolutionX = pdev_->pageLayout.resolutionY = c.dpi;
    // Cleared so that a frame left by the case before cannot pass for this one's.
    pdev_->pdl.job.logicalFrame = RECTL{};
    ASSERT_EQ(ComputeSheetPaper(pdev_, &pdev_->pageLayout), 0);
    const RECTL& f = pdev_->pdl.job.logicalFrame;
    EXPECT_EQ(f.left, c.frame.left);
    EXPECT_EQ(f.top, c.frame.top);
    EXPECT_EQ(f.right, c.frame.right);
    EXPECT_EQ(f.bottom, c.frame.bottom);
  }
  // A layout of someone else's (a cover sheet's copy) leaves it alone.
  const RECTL kept = pdev_->pdl.job.logicalFrame;
  Qvpf::PageLayoutRecord copy = pdev_->pageLayout;
  // At 1200 dpi the frame would come out twice as large as at 600, so a write from this copy could
  // not go unnoticed. Only the device's own pageLayout may set the frame.
  copy.resolutionX = copy.resolutionY = 1200;
  ASSERT_EQ(ComputeSheetPaper(pdev_, &copy), 0);
  EXPECT_EQ(pdev_->pdl.job.logicalFrame.right, kept.right);
  EXPECT_EQ(pdev_->pdl.job.logicalFrame.bottom, kept.bottom);
}

TEST_F(JobSetupTest, OutputPaperTakesTheFormIdForSameAsSheet) {
  ASSERT_EQ(Read(), 0);
  Qvpf::PageLayoutRecord l;
  // 267 stands for "same as sheet": the id becomes the 9 of the form in property 8. Any other
  // number is kept as it is, as the 11 below shows.
  items_[262] = 267;
  ASSERT_EQ(ComputeOutputPaper(pdev_, &l), 0);
  EXPECT_EQ(l.sheet.id, 9);
  EXPECT_EQ(l.sheet.width, 2100);
  EXPECT_EQ(l.sheet.marginLeft, 42);
  EXPECT_EQ(l.sheet.marginRight, 42);
  items_[262] = 11;
  ASSERT_EQ(ComputeOutputPaper(pdev_, &l), 0);
  EXPECT_EQ(l.sheet.id, 11);
  EXPECT_EQ(l.sheet.valid, 0);  // no description: nothing says it fits
}

TEST_F(JobSetupTest, MediaSourceChoice) {
  ASSERT_EQ(Read(), 0);
  SHORT source = 0;
  items_[13] = 2;
  items_[265] = 5;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 2);
  items_[13] = 15;  // automatic: the second setting
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 5);
  // Property 13 still reads 15, so the second setting goes on deciding. With 457 at 2, a 5 there
  // is taken as before, while 258 gives 15 and is not itself handed out as a source.
  items_[457] = 2;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 5);
  items_[265] = 258;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 15);
  // Settings that name no source leave it to automatic selection.
  items_[457] = 0;
  items_[13] = 0;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 7);
}

TEST_F(JobSetupTest, InsertSourceFeedsTheFirstSideOnly) {
  items_[332] = 1;
  items_[333] = 7;
  items_[16] = 2;
  ASSERT_EQ(Read(), 0);
  // Mode 3 is written straight into the snapshot, because property 332 does not accept it. Side 0
  // then takes the insert source 7 and marks the first sheet as simplex; side 1 goes back to
  // property 13 and ends inserting.
  pdev_->jobSettings.insertMode = 3;
  items_[13] = 1;
  SHORT source = 0;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 7);
  EXPECT_EQ(S().firstSheetSimplex, 1u);
  pdev_->pageState.sideCounter = 1;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 1);
  EXPECT_EQ(S().insertMode, 0u);
  // A fallback to the second setting switches inserting off at once.
  pdev_->pageState.sideCounter = 0;
  pdev_->jobSettings.insertMode = 1;
  items_[13] = 15;
  items_[265] = 2;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 2);
  EXPECT_EQ(S().insertMode, 0u);
}

TEST_F(JobSetupTest, NupKeepsTheFirstSidesSource) {
  items_[295] = 4;
  ASSERT_EQ(Read(), 0);
  items_[13] = 3;
  SHORT source = 0;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  // Sides after the first keep the source chosen at side 0, so the pages of one sheet cannot ask
  // for different trays. The new value 4 in property 13 has no effect here.
  pdev_->pageState.sideCounter = 2;
  items_[13] = 4;
  ASSERT_EQ(ChooseMediaSource(pdev_, &source), 0);
  EXPECT_EQ(source, 3);
}

// ---- The job set-up ----

TEST_F(JobSetupTest, SetUpFillsLayoutCountersAndDirective) {
  ASSERT_EQ(Read(), 0);
  items_[13] = 1;
  items_[7] = 2;
  // Leftovers of an earlier job, to show that the set-up itself resets the counters and does not
  // rely on a fresh device.
  pdev_->pageState.sheetCounter = 5;
  pdev_->pageState.sideCounter = 0;
  pdev_->pageState.logicalCounter = 7;
  ASSERT_EQ(SetUpJob(pdev_), 0);
  EXPECT_EQ(L().logical.width, 2100);
  EXPECT_EQ(L().sheet.height, 2970);
  EXPECT_EQ(L().mediaSource, 1);
  EXPECT_EQ(L().resolutionX, 600);
  EXPECT_EQ(pdev_->pageState.sheetCounter, 0);
  EXPECT_EQ(pdev_->pageState.logicalCounter, 0);
  EXPECT_EQ(pdev_->pageState.sheetIndex, 1);
  EXPECT_EQ(pdev_->pageState.logicalCountValid, 1u);
  EXPECT_EQ(pdev_->pageState.orientationDirective, 3u);  // landscape 1-up
  EXPECT_NE(pdev_->pdl.colorContext, nullptr);
  // The colour context made by the set-up belongs to the job. Release frees it and clears the
  // pointer, so nothing can reach it afterwards.
  EXPECT_EQ(ReleaseJobState(pdev_), 0);
  EXPECT_EQ(pdev_->pdl.colorContext, nullptr);
}

TEST_F(JobSetupTest, SetUpFailsOnAValueOutsideItsList) {
  ASSERT_EQ(Read(), 0);
  items_[264] = 7;
  EXPECT_EQ(SetUpJob(pdev_), -1);
  items_[264] = 6;
  EXPECT_EQ(SetUpJob(pdev_), 0);
  // The snapshot read at the top still says 1-up. The failure shows that SetUpJob reads the
  // settings again and does not trust the earlier read.
  items_[295] = 3;
  EXPECT_EQ(SetUpJob(pdev_), -1);
  ReleaseJobState(pdev_);
}

TEST_F(JobSetupTest, HeldJobWithoutJobInformationFails) {
  ASSERT_EQ(Read(), 0);
  for (const char* type :
       {"SecurePrint", "SamplePrint", "DelayedPrint", "SaveToMailBox", "PrivateMailBox", "PublicMailBox"}) {
    values_["JobType"] = type;
    object_.SetReceiver(nullptr);
    EXPECT_EQ(SetUpJob(pdev_), -1) << type;
    // A receiver alone does not help, as it has no job information yet. The set-up passes only
    // when blockReceived is set.
    CJobInfoReceiver* r = GiveReceiver();  // a receiver that got nothing
    EXPECT_EQ(SetUpJob(pdev_), -1) << type;
    r->blockReceived = true;
    EXPECT_EQ(SetUpJob(pdev_), 0) << type;
    ReleaseJobState(pdev_);
  }
  // Normal jobs print without it.
  values_["JobType"] = "NormalPrint";
  object_.SetReceiver(nullptr);
  EXPECT_EQ(SetUpJob(pdev_), 0);
  ReleaseJobState(pdev_);
}

TEST_F(JobSetupTest, SetUpTakesTheReceiversBlocksAndValues) {
  ASSERT_EQ(Read(), 0);
  CJobInfoReceiver* r = GiveJobInformation("NormalPrint");
  // The two blocks differ in length and content, so a swap would show: side buffer 2 must arrive
  // as block A and 3 as block B.
  const BYTE a[] = {1, 2, 3};
  const BYTE b[] = {9, 8, 7, 6, 5};
  ASSERT_TRUE(Qvpf::JobInfo_SetSideBuffer(r->Block(), 2, a, sizeof a));
  ASSERT_TRUE(Qvpf::JobInfo_SetSideBuffer(r->Block(), 3, b, sizeof b));
  r->values[0] = 1;
  r->values[1] = 0x1234;
  // The values are marked as present separately from the block.
  r->valuesSet = true;
  ASSERT_EQ(SetUpJob(pdev_), 0);
  ASSERT_EQ(pdev_->dataBlockALength, sizeof a);
  EXPECT_EQ(std::memcmp(pdev_->dataBlockA, a, sizeof a), 0);
  ASSERT_EQ(pdev_->dataBlockBLength, sizeof b);
  EXPECT_EQ(std::memcmp(pdev_->dataBlockB, b, sizeof b), 0);
  DWORD v[2];
  // Copied out byte by byte, so the comparison does not depend on how value8 is aligned.
  std::memcpy(v, pdev_->value8, sizeof v);
  EXPECT_EQ(v[1], 0x1234u);
  // While block B is there the settings are read with property 1339 on: the
  // job is a file copy, and the property is put back afterwards.
  EXPECT_EQ(S().fileCopy, 1u);
  EXPECT_EQ(S().deferredSessionStart, 1u);
  EXPECT_EQ(S().spoolAll, 1u);
  EXPECT_EQ(items_[1339], 0);
  EXPECT_EQ(ReleaseJobState(pdev_), 0);
  EXPECT_EQ(pdev_->dataBlockA, nullptr);
  EXPECT_EQ(pdev_->dataBlockB, nullptr);
}

TEST_F(JobSetupTest, SetUpEntersTheApplicationsAccountData) {
  ASSERT_EQ(Read(), 0);
  BYTE* account = pdev_->optionsAndAccount.account;
  // The first byte marks which entries are filled: 0x1 for the first and 0x4 for the third, whose
  // texts start at 2 and 132. The second entry is not marked and must stay empty in the block.
  account[0] = 0x1 | 0x4;
  std::strcpy(reinterpret_cast<char*>(account + 2), "alice");
  std::strcpy(reinterpret_cast<char*>(account + 132), "4711");
  // Without a receiver the data has nowhere to go.
  EXPECT_EQ(SetUpJob(pdev_), -1);
  CJobInfoReceiver* r = GiveReceiver();
  ASSERT_EQ(SetUpJob(pdev_), 0);
  EXPECT_STREQ(Qvpf::JobInfo_GetString(r->Block(), Qvpf::kJiUserDetailFirst), "alice");
  EXPECT_STREQ(Qvpf::JobInfo_GetString(r->Block(), Qvpf::kJiUserDetailFirst + 2), "4711");
  EXPECT_STREQ(Qvpf::JobInfo_GetString(r->Block(), Qvpf::kJiUserDetailFirst + 1), "");
  ReleaseJobState(pdev_);
}

TEST_F(JobSetupTest, SetUpAppliesTheApplicationsOverrides) {
  ASSERT_EQ(Read(), 0);
  JobOptions& o = pdev_->optionsAndAccount.options;
  for (SHORT& v : o.overrides) v = -1;
  // An entry of -1 means no override. Entry 0 goes into property 295 and entry 5 into duplex. They
  // are written to the properties before the settings are read again, so the snapshot and the
  // layout follow them: duplex 3 gives binding 1.
  o.overrides[0] = 4;  // N-up
  o.overrides[5] = 3;  // duplex, short edge
  ASSERT_EQ(SetUpJob(pdev_), 0);
  // The copy is needed because EXPECT_EQ takes its arguments by reference, and a reference cannot
  // be bound to a packed field.
  const DWORD applied = o.applied;  // a packed field
  EXPECT_EQ(applied, 1u);
  EXPECT_EQ(items_[295], 4);
  EXPECT_EQ(S().pagesPerSheet, 4);
  EXPECT_EQ(L().duplexBinding, 1);
  ReleaseJobState(pdev_);
}

TEST_F(JobSetupTest, EscapeDataBlockSpoolsTheWholeJob) {
  ASSERT_EQ(Read(), 0);
  // That the block exists is enough; its four bytes are left unset. The test frees it and clears
  // the pointer before the release, which therefore finds nothing of it.
  pdev_->dataBlockC = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 4));
  ASSERT_EQ(SetUpJob(pdev_), 0);
  EXPECT_EQ(S().spoolAll, 1u);
  GlobalFree(pdev_->dataBlockC);
  pdev_->dataBlockC = nullptr;
  ReleaseJobState(pdev_);
}

// ---- The counters handed to the job header ----

TEST(JobCounters, BookletSheetSidesAndRestartPage) {
  JobSettingsSnapshot s{};
  Qvpf::PjlJobCounters c;
  ASSERT_EQ(ComputeJobCounters(&s, 10, 10, 1, &c), 0);
  EXPECT_EQ(c.bookletCount, 0);
  EXPECT_EQ(c.side2Start, 65535);
  s.combinedBookletFinishing = 1;
  // A booklet sheet carries four pages on two sides, so 9 pages need three sheets and count 6.
  // With a simplex first sheet that sheet adds one side and each later one two, so the counts are
  // odd: 7 pages give 1 + 2 + 2 = 5.
  const struct {
    DWORD spooled;
    bool simplexFirst;
    int32_t count;
  } cases[] = {{1, false, 2}, {4, false, 2}, {5, false, 4}, {8, false, 4}, {9, false, 6},
               {1, true, 1},  {3, true, 3},  {4, true, 3},  {7, true, 5},  {8, true, 5}};
  for (const auto& k : cases) {
    s.firstSheetSimplex = k.simplexFirst;
    ASSERT_EQ(ComputeJobCounters(&s, k.spooled, 0, 1, &c), 0);
    EXPECT_EQ(c.bookletCount, k.count) << k.spooled << " " << k.simplexFirst;
  }
  s.combinedBookletFinishing = 0;
  s.manualDuplex = 1;
  ASSERT_EQ(ComputeJobCounters(&s, 0, 9, 3, &c), 0);
  EXPECT_EQ(c.side2Start, 13);  // 3 x (9 div 2) + 1
  // 65532 / 2 + 1 = 32767.
  ASSERT_EQ(ComputeJobCounters(&s, 0, 65532, 1, &c), 0);
  EXPECT_EQ(c.side2Start, 32767);
  // 132 x 500 + 1 = 66001: past 16 bits the restart page cannot be told,
  // and the job fails instead of restarting at page 465.
  EXPECT_EQ(ComputeJobCounters(&s, 0, 1000, 132, &c), -1);
  // 131 x 500 + 1 = 65501 still lies below the highest page, 65534. In the next call 131068 / 2 +
  // 1 is 65535, which would fit 16 bits but already has a meaning of its own.
  ASSERT_EQ(ComputeJobCounters(&s, 0, 1000, 131, &c), 0);
  EXPECT_EQ(c.side2Start, 65501);
  EXPECT_EQ(ComputeJobCounters(&s, 0, 131068, 1, &c), -1);  // 65535 is "none"
}

// ---- Output ----

TEST_F(JobSetupTest, OpenJobOutputNeedsAPrinter) {
  pdev_->output = CreateOutputChannel(nullptr);
  ASSERT_NE(pdev_->output, nullptr);
  // Flags left from an earlier job. The call without a printer fails, and the successful one must
  // clear them.
  pdev_->jobState2 = 0x8005;
  EXPECT_EQ(OpenJobOutput(pdev_, nullptr), -1);
  HANDLE printer = reinterpret_cast<HANDLE>(0x1234);
  ASSERT_EQ(OpenJobOutput(pdev_, printer), 0);
  EXPECT_EQ(pdev_->jobState2, 0u);
  EXPECT_EQ(pdev_->output->mode, kOutputPrinter);
  EXPECT_EQ(pdev_->output->printer, printer);
  for (DWORD c : pdev_->pageState.colorInfo.colors) EXPECT_EQ(c, kEmptyColor);
  // Raw bytes only once job output has begun.
  const BYTE bytes[] = {1, 2};
  EXPECT_EQ(WriteRawBytes(pdev_, sizeof bytes, bytes), -1);
  // The handle was made up for this test, so the channel is marked closed before it is freed and
  // not left as an open printer output.
  pdev_->output->mode = kOutputClosed;
  FreeOutputChannel(pdev_->output);
  pdev_->output = nullptr;
}

TEST_F(JobSetupTest, CapabilitySixteenIsAlwaysThere) {
  DWORD out = 0;
  ASSERT_EQ(QueryCapability(pdev_, 16, &out), 0);
  EXPECT_EQ(out, 1u);
  // The result is 0 whether or not the capability is there; the answer is in `out` alone. This bit
  // follows the model's CapSupport_QJCL_BKTP.
  ASSERT_EQ(QueryCapability(pdev_, 0x4000000, &out), 0);
  EXPECT_EQ(out, 0u);
  Cap("CapSupport_QJCL_BKTP");
  ASSERT_EQ(QueryCapability(pdev_, 0x4000000, &out), 0);
  EXPECT_EQ(out, 1u);
}

TEST_F(JobSetupTest, ReleaseDeletesTheJobsFileCopy) {
  WCHAR name[MAX_PATH];
  ASSERT_EQ(MakeTempFileName(name), 1);
  HANDLE file = CreateOrOpenFile(name, 1);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Closed before the release, because Windows does not delete a file while a handle without
  // delete sharing is open. The name is cleared together with the file, so a later release has
  // nothing left to delete.
  CloseHandle(file);
  std::memcpy(pdev_->jobCopyFile, name, sizeof name);
  ASSERT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReleaseJobState(pdev_), 0);
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(pdev_->jobCopyFile[0], 0);
}

TEST_F(JobSetupTest, ReleaseFreesTheCollector) {
  ASSERT_EQ(CreateJobInfoCollector(pdev_), 0);
  ASSERT_NE(pdev_->jobInfo, nullptr);
  EXPECT_EQ(ReleaseJobState(pdev_), 0);
  EXPECT_EQ(pdev_->jobInfo, nullptr);
}

// ---- The job information at StartDoc ----

class CountingLoader : public CJobInfoFileLoader {
 public:
  // Reads nothing and only notes the call, so the cases can tell whether StartJobInformation asked
  // for the file and for which job. It reports success, which lets the start go on.
  bool Run(COemPdev*, DWORD jobId, SURFOBJ*) override {
    ++runs;
    lastJob = jobId;
    return true;
  }
  int runs = 0;
  DWORD lastJob = 0;
};

TEST_F(JobSetupTest, JobIdZeroMakesNoReceiverAndReadsNoFile) {
  object_.pdev = pdev_;
  CountingLoader loader;
  // The two calls differ in the job id only. After the second one the session state is 3, the
  // state of a job whose file has been read.
  ASSERT_EQ(StartJobInformation(&object_, 0, nullptr, &loader), 0);
  EXPECT_EQ(object_.GetJobInfoReceiver(), nullptr);
  EXPECT_EQ(loader.runs, 0);
  ASSERT_EQ(StartJobInformation(&object_, 12, nullptr, &loader), 0);
  ASSERT_NE(object_.GetJobInfoReceiver(), nullptr);
  EXPECT_EQ(loader.runs, 1);
  EXPECT_EQ(loader.lastJob, 12u);
  EXPECT_EQ(object_.sessionState, 3u);
  EXPECT_EQ(object_.jobCreation, 0u);
  object_.pdev = nullptr;
}

TEST_F(JobSetupTest, DataCarryingJobReadsNoFile) {
  object_.pdev = pdev_;
  // GetValue is overloaded, and the typed matchers pick the version that fills a LONG. Only this
  // one feature answers, so the flag can have come from nowhere else.
  ON_CALL(manager_, GetValue(::testing::A<const std::string&>(), ::testing::A<LONG&>()))
      .WillByDefault(::testing::Invoke([](const std::string& feature, LONG& value) {
        if (feature != "DocEventCreateJobType") return E_FAIL;
        value = 1;
        return S_OK;
      }));
  CountingLoader loader;
  ASSERT_EQ(StartJobInformation(&object_, 5, nullptr, &loader), 0);
  EXPECT_EQ(object_.jobCreation, 1u);
  // The receiver is made all the same; a job that only carries data skips the file, not the job
  // information.
  EXPECT_NE(object_.GetJobInfoReceiver(), nullptr);
  EXPECT_EQ(loader.runs, 0);
  object_.pdev = nullptr;
}

TEST_F(JobSetupTest, SessionBegunByEscapeWaitsForTheData) {
  object_.pdev = pdev_;
  // State 1 is a session the application began by escape. It moves to 2, not to 3, because the
  // information is still to come and no file may be read in its place.
  object_.sessionState = 1;
  CountingLoader loader;
  ASSERT_EQ(StartJobInformation(&object_, 5, nullptr, &loader), 0);
  EXPECT_EQ(object_.sessionState, 2u);
  EXPECT_EQ(loader.runs, 0);
  object_.pdev = nullptr;
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

TEST_F(JobSetupTest, PaperSizeCodes) {
  DddPaperRecord record{};
  record.kind = 10;
  record.attribute = 2;
  pdev_->physicalPaper.entry = &record;
  Qvpf::PaperGeometry paper;
  paper.width = 2100;
  paper.height = 2970;
  // Neither 99 nor -1 is an expected answer, so values the call did not write would show. For a
  // named code the size is set to 0 and not left alone.
  DWORD code = 99;
  float size[2] = {-1, -1};
  ASSERT_EQ(GetPaperSizeCode(pdev_, &paper, &code, size), 0);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(size[0], 0.0f);
  // A paper of a size range: only a custom code, or A4, may stand for it.
  record.sets[DDD_SET_D].first = DddPair{nullptr, 1000, 1480};
  record.sets[DDD_SET_D].second = DddPair{nullptr, 3300, 4870};
  record.attribute = 5;
  EXPECT_EQ(GetPaperSizeCode(pdev_, &paper, &code, size), 0);
  EXPECT_EQ(code, 2u);
  paper.width = 1821;
  paper.height = 2572;
  EXPECT_EQ(GetPaperSizeCode(pdev_, &paper, &code, size), -1);
  record.attribute = 'Q';
  ASSERT_EQ(GetPaperSizeCode(pdev_, &paper, &code, size), 0);
  EXPECT_EQ(code, DWORD('Q'));
  EXPECT_FLOAT_EQ(size[0], 182.1f);
  EXPECT_FLOAT_EQ(size[1], 257.2f);
  // The record is a local of this test, so the pointer must be gone before the test ends.
  pdev_->physicalPaper.entry = nullptr;
  EXPECT_EQ(GetPaperSizeCode(pdev_, &paper, &code, size), -1);  // nothing names the code
}

TEST_F(JobSetupTest, SourcesOfTheSamplePrintersDescription) {
  HANDLE printer = Rk::Test::OpenSamplePrinter();
  ASSERT_NE(printer, nullptr);
  pdev_->description = LoadDeviceDescription(printer);
  ASSERT_NE(pdev_->description, nullptr);
  const struct {
    WORD source;
    int result;
    // Sources 7 and 15 share attribute 1. Source 3 is not in the sample's description and fails.
    // On success the source is also noted in pageState, which the loop checks.
    BYTE attribute;
  } cases[] = {{1, 0, 4}, {2, 0, 5}, {4, 0, 2}, {5, 0, 6}, {7, 0, 1}, {15, 0, 1}, {3, -1, 0}};
  for (const auto& c : cases) {
    BYTE attribute = 0;
    EXPECT_EQ(GetSourceAttribute(pdev_, c.source, &attribute), c.result) << c.source;
    if (c.result == 0) {
      EXPECT_EQ(attribute, c.attribute) << c.source;
      EXPECT_EQ(pdev_->pageState.mediaSourceValue, c.source);
    }
  }
  // Each of the sample's papers carries its PCL XL size code in the entry
  // of its form number.
  const struct {
    WORD entry;
    DWORD code;
  } papers[] = {{9, 2}, {1, 0}, {5, 1}, {11, 16}, {20, 6}, {8, 5}};
  Qvpf::PaperGeometry a4;
  a4.width = 2100;
  a4.height = 2970;
  for (const auto& p : papers) {
    pdev_->physicalPaper.entry = FindDescriptionPaper(pdev_->description, p.entry);
    ASSERT_NE(pdev_->physicalPaper.entry, nullptr) << p.entry;
    DWORD code = 99;
    float size[2];
    EXPECT_EQ(GetPaperSizeCode(pdev_, &a4, &code, size), 0) << p.entry;
    EXPECT_EQ(code, p.code) << p.entry;
    // Each record found is the caller's to free, and this has to happen before the next round
    // overwrites the pointer.
    FreeDddRecord(&pdev_->physicalPaper.entry, 10);
  }
  // 262 is the user-size entry, which the sample takes for its custom size.
  DddRecord* user = FindDescriptionPaper(pdev_->description, 262);
  EXPECT_NE(user, nullptr);
  if (user) FreeDddRecord(&user, 10);
  FreeDeviceDescription(pdev_->description);
  pdev_->description = nullptr;
  ClosePrinter(printer);
}


// An application's JPEG without a clip of its own that runs over the
// logical page is clipped to the page's frame the job's sheet paper gave:
// A4 less 4.2 mm each side at 600 dpi, from the printable corner.
class LogicalFrameTest : public Rk::JobTest::JobFixture {};

TEST_F(LogicalFrameTest, AJpegWithoutItsOwnClipIsClippedToTheLogicalPage) {
  items_[7] = 1;
  items_[8] = 9;
  PaperRecord& p = pdev_->selectedPaper;
  p.width = TenthMmToPaperUnits(2100);
  p.length = TenthMmToPaperUnits(2970);
  p.left = TenthMmToPaperUnits(42);
  p.top = TenthMmToPaperUnits(42);
  p.right = TenthMmToPaperUnits(2100 - 42);
  p.bottom = TenthMmToPaperUnits(2970 - 42);
  // Loaded only now, after the orientation and the form were set, so that the sheet paper is
  // worked out from these values. The resolution must be there too before that call, as the frame
  // is kept in device pixels.
  LoadPropertyCache(&pdev_->properties, false);
  pdev_->pageLayout.resolutionX = pdev_->pageLayout.resolutionY = 600;
  ASSERT_EQ(ComputeSheetPaper(pdev_, &pdev_->pageLayout), 0);

  // The escape's block: its record at 24, the bitmap header at 64, no clip,
  // 16 bytes of image data at 128.
  auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    // Writes the value with its low byte first, as the block's fields are laid out: 4600 (0x11F8)
    // in two bytes becomes F8 11. Nothing checks the range, so the caller must keep `at` plus
    // `bytes` inside the vector.
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  const uint32_t length = 16;
  std::vector<uint8_t> header(24, 0), data(128 + length, 0x5A);
  std::fill(data.begin(), data.begin() + 128, 0);
  put(header, 0, 24, 4);
  put(header, 4, 24, 4);
  put(header, 16, length, 4);
  put(header, 20, length, 2);
  // 4600 + 300 = 4900 passes the frame's right edge at 4762 by 138 pixels. An image inside the
  // frame would not show whether the page limits it.
  put(data, 24 + 0, 4600, 2);  // x: the image runs over the frame's right edge
  put(data, 24 + 2, 200, 2);   // y
  put(data, 24 + 4, 300, 2);  // destination width
  put(data, 24 + 6, 150, 2);  // and height
  put(data, 24 + 12, 16, 4);
  put(data, 24 + 16, 8, 4);
  put(data, 24 + 20, 128, 4);
  put(data, 24 + 24, 64, 4);
  data[24 + 28] = 0xCC;  // SRCCOPY
  put(data, 64, 40, 4);
  put(data, 64 + 4, 16, 4);
  put(data, 64 + 8, 8, 4);
  put(data, 64 + 16, 4, 4);  // JPEG compression
  Mark();
  ASSERT_EQ(Qvpf::DrawEscapeJpegImage(pdev_->pdl, data.data(), header.data(), uint32_t(data.size())), 0);
  const std::string out = Received();
  const Qvpf::Testing::XlStream st = Qvpf::Testing::ReadXlFragment(Bytes(out));
  ASSERT_TRUE(st.ok) << st.error;
  // Keeps the last clip rectangle with four values, so the one checked is the last one set. The
  // pointer reaches into `st`, which has to outlive it.
  const Qvpf::Testing::XlAttribute* box = nullptr;
  for (const auto& op : st.operators)
    if (op.code == Qvpf::kOpSetClipRectangle)
      for (const auto& a : op.attributes)
        if (a.values.size() == 4) box = &a;
  ASSERT_NE(box, nullptr) << "a clip rectangle";
  // The same frame as worked out for A4 at 600 dpi, not the image's own box. It starts at 0, 0
  // because positions count from the printable corner and not from the paper's edge.
  EXPECT_EQ(box->values, (std::vector<double>{0, 0, 4762, 6817}));
}

}  // namespace
}  // namespace Rk
