// The header/footer record (768 bytes: the items' positions and texts) as
// the host-based core's document events read it back from the render side
// at the end of a page (escape 0x5006) and print it: the items composed by
// position (the page number through the driver's format), the font and
// colour of the settings, each text drawn at its anchor on a small page.
// The manager is the user-interface plug-in's, bound to the sample printer,
// with the header/footer switched on.
//
// Input: the record as the escape answers it, then one optional byte of
// the page's settings (bit 0: the booklet layout, bit 1: two pages a
// sheet, bit 2: a bold font; put back after the input); without a whole
// record the escape fails and the record the job started with is drawn. Seeds: the records the driver sends the render side for a
// job (BuildHeaderFooterForJob; QV_FUZZ_MAKE_SEEDS=<folder> writes them at
// start-up), which it hands back, and edge ones.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DocEvent.h"
#include "HeaderFooter.h"
#include "OverlayGdi.h"
#include "fuzz_page.h"
#include "fuzz_device.h"
#include "user_key.h"

using namespace Qvpf;

namespace {

constexpr int kPage = 16;
constexpr int kEscReadRecord = 0x5006;

QvFuzz::SampleDevice* g_device = nullptr;
HDC g_dc = nullptr;
std::vector<BYTE> g_pageRecord;
DEVMODEW g_devmode{};
HeaderFooterRecord g_jobRecord{};

const uint8_t* g_input = nullptr;
size_t g_inputSize = 0;

int AnswerEscape(HDC, int code, int, const void*, int outSize, void* out) {
  if (code != kEscReadRecord) return 1;
  // The render side answers only a buffer of the record's size.
  if (!out || outSize != int(sizeof(HeaderFooterRecord)) || g_inputSize < sizeof(HeaderFooterRecord)) return -1;
  std::memcpy(out, g_input, sizeof(HeaderFooterRecord));
  return 1;
}

// The record of a job with every item, and with items sharing a position.
void MakeSeeds() {
  if (!std::getenv("QV_FUZZ_MAKE_SEEDS")) return;
  IDeviceModelMgr& m = g_device->manager;
  for (const char* s : {"HFUserIDToPrint", "HFTimeToPrint"}) m.SetValue(std::string(s), std::string("On"));
  for (int round = 0; round < 2; ++round) {
    HeaderFooterRecord r{};
    HeaderFooterContext c;
    c.manager = &m;
    c.devmode = &g_devmode;
    c.printer = QvFuzz::SamplePrinter();
    c.documentName = round ? u"Quarterly report \u00e9t\u00e9.docx" : u"Fuzz";
    c.record = &r;
    BuildHeaderFooterForJob(c);
    r.pageNumber = int16_t(round ? 12 : 1);
    QvFuzz::WriteSeed(round ? "job-shared-positions" : "job-all-items",
                      std::string(reinterpret_cast<const char*>(&r), sizeof r));
    for (const char* s : {"HFDatePosition", "HFTimePosition", "HFUserNamePosition"})
      m.SetValue(std::string(s), std::string("LeftTop"));
  }
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  for (const char* s : {"HFUserNameToPrint", "HFDocNameToPrint", "HFPageNumberToPrint", "HFDateToPrint"})
    g_device->manager.SetValue(std::string(s), std::string("On"));
  SetDocEventEscape(&AnswerEscape);
  g_dc = QvFuzz::MakePageDC(kPage);
  g_pageRecord = QvFuzz::PageRecord(kPage);
  g_devmode = g_device->publicDefault;
  g_devmode.dmPrintQuality = 96;
  MakeSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::DropCoreRecords drop;
  if (size > sizeof(HeaderFooterRecord) + 1) return -1;
  const BYTE layout = size > sizeof(HeaderFooterRecord) ? data[sizeof(HeaderFooterRecord)] : 0;
  IDeviceModelMgr& m = g_device->manager;
  if (layout & 1) m.SetValue(std::string("PageLayout"), std::string("Booklet"));
  if (layout & 2) m.SetValue(std::string("MultipleUp"), std::string("2Up"));
  if (layout & 4) m.SetValue(std::string("HFFontBold"), std::string("On"));
  // A buffer of exactly the input's size, so an overread of it is seen.
  std::vector<uint8_t> input(data, data + size);
  input.shrink_to_fit();
  g_input = input.data();
  g_inputSize = size;
  HeaderFooterContext c;
  c.manager = &g_device->manager;
  c.devmode = &g_devmode;
  c.printer = QvFuzz::SamplePrinter();
  c.documentName = u"Fuzz";
  g_jobRecord = HeaderFooterRecord{};
  c.record = &g_jobRecord;
  std::vector<BYTE> page(g_pageRecord);
  DrawHeaderFooter(c, g_dc, page.data(), 1);
  if (layout & 1) m.SetValue(std::string("PageLayout"), std::string("None"));
  if (layout & 2) m.SetValue(std::string("MultipleUp"), std::string("None"));
  if (layout & 4) m.SetValue(std::string("HFFontBold"), std::string("Off"));
  if (size >= sizeof(HeaderFooterRecord)) {
    HeaderFooterRecord r;
    std::memcpy(&r, input.data(), sizeof r);
    ComposeHeaderFooter(c, r);
  }
  g_input = nullptr;
  g_inputSize = 0;
  return 0;
}
