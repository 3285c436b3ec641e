// A render record for the job tests: the sample printer with a spooler job
// open, the output channel writing into it, and a model whose device
// properties, settings and keywords come from tables.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DddTestSupport.h"
#include "DeviceDescription.h"
#include "DeviceState.h"
#include "OutputChannel.h"
#include "SamplePrinterSupport.h"
#include "job_end_info.h"
#include "pjl/PjlTestSupport.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "xl_reader.h"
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
    ON_CALL(model_.mock, GetItemTextPointer(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, WORD item, PCWSTR* text) {
          auto it = texts_.find(item);
          if (it == texts_.end()) return E_FAIL;
          *text = it->second.c_str();
          return S_OK;
        }));
    model_.settings["PDLKind"] = "PCL";
    items_[20] = 600;
    items_[21] = 600;
    items_[8205] = 0x02010000;
    items_[1337] = 0;  // no N-up borders
    items_[1358] = 0;  // no pass-through printing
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
    // A description with paper sources 1-3, Letter (entry 262, size code 0)
    // and A4 (263, size code 2), A4 the output paper's entry.
    Rk::Test::W::Pair pair;
    pair.Add(17, 4, Rk::Test::W::PairsBody(2100, 2970, 42, 42));
    Rk::Test::W::Paper paper;
    paper.name = Rk::Test::W::Text("A4");
    paper.attribute = 2;
    paper.idA = paper.idB = paper.idC = 4;
    pair.Add(10, 263, Rk::Test::W::Body(paper, pair.formatVersion));
    pair.Add(17, 5, Rk::Test::W::PairsBody(2159, 2794, 42, 42));
    paper.name = Rk::Test::W::Text("Letter");
    paper.attribute = 0;  // the PCL XL code of Letter
    paper.idA = paper.idB = paper.idC = 5;
    pair.Add(10, 262, Rk::Test::W::Body(paper, pair.formatVersion));
    for (uint16_t source = 1; source <= 3; ++source) {
      Rk::Test::W::Dimension tray;
      tray.name = Rk::Test::W::Text("Tray");
      tray.pairsId = 4;
      tray.attribute = uint8_t(source + 3);  // the PCL XL media-source code
      pair.Add(5, source, Rk::Test::W::Body(tray, pair.formatVersion));
    }
    AddToDescription(pair);
    ASSERT_EQ(descriptionFiles_.Open(pair), 0);
    description_.main = &descriptionFiles_.main;
    description_.companion = &descriptionFiles_.companion;
    pdev_->description = &description_;
    pdev_->physicalPaper.entry = FindDescriptionPaper(pdev_->description, 263);
    ASSERT_NE(pdev_->physicalPaper.entry, nullptr);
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
  // Records and sections a fixture adds to the description.
  virtual void AddToDescription(Rk::Test::W::Pair&) {}
  void TearDown() override {
    if (pdev_) {
      FreeJobInfoCollector(pdev_->jobInfo);
      pdev_->jobInfo = nullptr;
      pdev_->output = nullptr;
      if (pdev_->physicalPaper.entry) FreeDddRecord(&pdev_->physicalPaper.entry, 10);
      pdev_->description = nullptr;  // the fixture's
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
  // The system the stream header names: 6.2.
  static void System62() {
    Stand::OsVersion os;
    os.major = 6;
    os.minor = 2;
    os.build = 9200;
    ASSERT_TRUE(Stand::SetOsVersion(os));
  }
  // Layout items that place a page plainly: simplex, no binding margin, no
  // half turn, a portrait document, no zoom, no fit.
  void PlainLayoutItems() {
    items_[16] = 1;
    items_[267] = 0;
    items_[437] = 0;
    items_[264] = 0;  // N-up order
    items_[294] = 1;
    items_[1281] = 0;
    items_[263] = 100;
    items_[1283] = 0;
  }
  // The text of a Comment operator; empty for any other.
  static std::string CommentOf(const Qvpf::Testing::XlOperator& op) {
    const auto* data = op.Find(0x81);
    return op.code == 0x47 && data ? data->Text() : std::string();
  }
  static std::vector<std::string> Comments(const Qvpf::Testing::XlStream& s) {
    std::vector<std::string> out;
    for (const auto& op : s.operators)
      if (op.code == 0x47) out.push_back(CommentOf(op));
    return out;
  }

  Qvpf::PjlTest::FakeModel model_;
  std::map<WORD, LONG> items_;
  std::map<WORD, std::u16string> texts_;  // text properties
  HANDLE printer_ = nullptr;
  OutputChannel* channel_ = nullptr;
  RenderPdev* pdev_ = nullptr;
  size_t mark_ = 0;
  Rk::Test::OpenedPair descriptionFiles_;
  DeviceDescription description_{};
};

}  // namespace Rk::JobTest
