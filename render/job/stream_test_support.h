// A render record for the job tests: the sample printer with a spooler job
// open, the output channel writing into it, and a model whose device
// properties, settings and keywords come from tables.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "DeviceState.h"
#include "OutputChannel.h"
#include "SamplePrinterSupport.h"
#include "job_end_info.h"
#include "pjl/PjlTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace Rk::JobTest {

class JobFixture : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    ASSERT_TRUE(Qvpf::PjlTest::StopClockAt(2026, 2, 3, 9, 5, 7));
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(model_.mock, GetItemInteger(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, LONG* value) {
          auto it = items_.find(item);
          if (it == items_.end()) return E_FAIL;
          *value = it->second;
          return S_OK;
        }));
    model_.settings["PDLKind"] = "PCL";
    items_[20] = 600;
    items_[21] = 600;
    items_[8205] = 0x02010000;
    items_[1337] = 0;  // no N-up borders
    printer_ = Rk::Test::OpenSamplePrinter();
    ASSERT_NE(printer_, nullptr);
    WCHAR document[] = u"document";
    WCHAR raw[] = u"RAW";
    DOC_INFO_1W doc{document, nullptr, raw};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    pdev_ = NewRenderPdev();
    ASSERT_NE(pdev_, nullptr);
    channel_ = CreateOutputChannel(nullptr);
    ASSERT_NE(channel_, nullptr);
    channel_->printer = printer_;
    ASSERT_EQ(OutputChannelSetMode(channel_, kOutputPrinter), 0);
    pdev_->printer = printer_;
    pdev_->output = channel_;
    pdev_->pdl.sink = channel_;
    pdev_->properties.manager = model_.get();
    pdev_->jobSettings.protocolVersion = 0x02010000;
    pdev_->jobSettings.sidesPerSheet = 1;
    pdev_->jobSettings.pagesPerSheet = 1;
    pdev_->jobSettings.colourMode = 2;
    pdev_->jobState = kJobStreamStarted | kJobOutputBegun;
    std::u16string name = u"document";
    std::copy(name.begin(), name.end(), pdev_->documentName);
    CreateJobInfoCollector(pdev_);  // tests of the job end check it
    // The sample printer's description with A4 as the output paper.
    pdev_->description = LoadDeviceDescription(printer_);
    ASSERT_NE(pdev_->description, nullptr);
    pdev_->physicalPaper.entry = FindDescriptionPaper(pdev_->description, 9);
    Qvpf::PaperGeometry a4;
    a4.id = 9;
    a4.width = 2100;
    a4.height = 2970;
    a4.imageableWidth = 2016;
    a4.imageableHeight = 2886;
    a4.imageableLeft = a4.imageableTop = 42;
    a4.marginLeft = a4.marginRight = a4.marginTop = a4.marginBottom = 42;
    pdev_->pageLayout.logical = a4;
    pdev_->pageLayout.sheet = a4;
    pdev_->pageLayout.mediaSource = 1;
    pdev_->pageState.sheetIndex = 1;
    pdev_->pageState.side2Start = 65535;
  }
  void TearDown() override {
    if (pdev_) {
      FreeJobInfoCollector(pdev_->jobInfo);
      pdev_->jobInfo = nullptr;
      pdev_->output = nullptr;
      FreeRenderPdev(pdev_);
    }
    FreeOutputChannel(channel_);
    if (printer_) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    Stand::MachineTest::TearDown();
  }
  // Every byte the spooler job received since the last Mark (the channel
  // flushed first).
  std::string Received() { return All().substr(mark_); }
  void Mark() { mark_ = All().size(); }
  std::string All() {
    OutputChannelFlush(channel_);
    std::string all;
    for (const auto& job : Stand::TakeSpoolJobs())
      for (const auto& w : job.writes) all += w;
    return all;
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

  Qvpf::PjlTest::FakeModel model_;
  std::map<WORD, LONG> items_;
  HANDLE printer_ = nullptr;
  OutputChannel* channel_ = nullptr;
  RenderPdev* pdev_ = nullptr;
  size_t mark_ = 0;
};

}  // namespace Rk::JobTest
