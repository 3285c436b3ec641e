// The watermarks a user keeps in the registry ("<printer's per-user key>\
// WaterMark": one subkey a watermark named by its name in hex, "Order" and
// the fourteen "wm" values) as the user-interface side reads them back: the
// list by "Order", each watermark loaded into the live settings and compared
// with them, then the watermark record made from those settings
// (CWatermarkInfo) and drawn as the host-based core's document events print
// it on a small page. The live settings are put back after each input. The
// manager is the user-interface plug-in's, bound to the sample printer.
//
// Input: the printer key's values (fuzz/user_key.h). Seeds: the key as the
// product writes it (QV_FUZZ_MAKE_SEEDS=<folder> writes them at start-up)
// and a few damaged ones.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DataMgr.h"
#include "DocEvent.h"
#include "OverlayGdi.h"
#include "description/DxdLoader.h"
#include "fuzz_page.h"
#include "WaterMarkUserDef.h"
#include "WatermarkInfo.h"
#include "fuzz_device.h"
#include "stand/clock.h"
#include "storage/CurrentUserRegAccess.h"
#include "user_key.h"

using namespace Qvpf;
using namespace Qvpf::Watermarks;

namespace {

constexpr int kPage = 16;

QvFuzz::SampleDevice* g_device = nullptr;
CDataMgr* g_data = nullptr;
std::u16string g_key;
HDC g_dc = nullptr;
std::vector<BYTE> g_pageRecord;
DEVMODEW g_devmode{};

// What a loaded watermark changes, and the values the settings had before
// any input.
const char* const kSettings[] = {"wmName",      "wmType",      "wmText",       "wmBitmap",
                                 "wmTimeFormat", "wmColor",    "wmAngle",      "wmDensity",
                                 "wmScale",     "wmPosition",  "wmHorizontal", "wmVertical",
                                 "wmRepeatOnWholePage", "wmBorder", "WatermarkOptions"};
std::vector<std::u16string> g_live;
BYTE g_liveFont[kLogFontSize] = {};
DWORD g_liveFontSize = 0;

int AnswerEscape(HDC, int, int, const void*, int, void*) { return 1; }

void PutLiveBack() {
  for (size_t i = 0; i < std::size(kSettings); ++i) g_data->SetSettingW(kSettings[i], g_live[i]);
  if (g_liveFontSize) g_data->SetStoredSetting("wmLogfont", g_liveFont, g_liveFontSize);
}

void MakeSeeds() {
  if (!std::getenv("QV_FUZZ_MAKE_SEEDS")) return;
  QvFuzz::ClearUserKey(g_key);
  CWaterMarkUserDef& user = CWaterMarkUserDef::GetInstance(g_data);
  // A text watermark, a time stamp and a bitmap, as the editor stores them.
  g_data->SetValue("wmType", "Text");
  g_data->SetSettingW("wmText", u"Confidential \u00e9");
  g_data->SetSettingInt("wmAngle", 45);
  g_data->SetSettingInt("wmDensity", 30);
  g_data->SetValue("wmBorder", "Circle");
  user.Store(g_data, u"Confidential");
  g_data->SetValue("wmType", "TimeStamp");
  g_data->SetValue("wmTimeFormat", "WeekdayAndDate");
  g_data->SetValue("wmRepeatOnWholePage", "On");
  user.Store(g_data, u"Stamp");
  g_data->SetValue("wmType", "Bitmap");
  g_data->SetSettingW("wmBitmap", u"C:\\wm\\logo.bmp");
  g_data->SetValue("wmPosition", "RightBottom");
  user.Store(g_data, u"Logo");
  std::string bytes;
  QvFuzz::DumpUserKey(g_key, u"", bytes);
  QvFuzz::WriteSeed("stored-three", bytes);
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The input's rows are written in the machine folder's registry.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_data = new CDataMgr;
  g_data->SetDeviceModelMgr(&g_device->manager);
  HANDLE printer = QvFuzz::SamplePrinter();
  if (!GetPrinterUserKeyPath(printer, g_key) || !EnsurePrinterUserKey(printer, g_key)) std::abort();
  for (const char* s : kSettings) {
    std::u16string v;
    g_data->GetSettingW(s, v);
    g_live.push_back(v);
  }
  g_liveFontSize = kLogFontSize;
  if (g_data->GetStoredSetting("wmLogfont", g_liveFont, &g_liveFontSize) != S_OK) g_liveFontSize = 0;
  // The page the document events draw on, and their escapes answered.
  SetDocEventEscape(&AnswerEscape);
  g_dc = QvFuzz::MakePageDC(kPage);
  g_pageRecord = QvFuzz::PageRecord(kPage);
  g_devmode = g_device->publicDefault;
  g_devmode.dmPrintQuality = 96;
  MakeSeeds();
  QvFuzz::ClearUserKey(g_key);
  QvFuzz::InputDigest::SetUp(g_key);
  // No input touches the description's files nor the printer's identity
  // (its per-user key path), so checking them before each input found the
  // same every time: the process keeps one scope open, and the check made
  // here holds for every input.
  static Qvpf::CDescriptionCheckScope checkedOnce;
  if (!CDXDSingleton::GetInstance()->GetDescription(QvFuzz::SamplePrinter())) std::abort();
  // A time-stamp watermark's text is the time it is drawn at: a clock that
  // stands still gives every run of an input the same record.
  Stand::SetClockMode(Stand::ClockMode::Manual);
  Stand::SetWallTime(134410395090000000ull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  g_device->Reset();
  QvFuzz::InputDigest digest;
  {
    QvFuzz::InputScope scope;
    QvFuzz::PutUserKeyInput(g_key, data, size);
    CWaterMarkUserDef& user = CWaterMarkUserDef::GetInstance(g_data);
    std::vector<std::u16string> names;
    user.GetNames(names);
    // More would only repeat the work: each is loaded the same way.
    if (names.size() > 4) names.resize(4);
    for (const std::u16string& name : names) {
      digest.AddText(name);
      if (FAILED(user.Load(g_data, name))) continue;
      digest.AddNumber(user.IsModified(g_data));
      // The drawing below makes the same record from the same settings: it
      // is made a second time only to be digested (a tenth of an input).
      if (QvFuzz::InputDigest::On()) {
        WatermarkRecord record{};
        CWatermarkInfo(&g_device->manager).GetInfo(&record);
        // Field by field, texts to their end: what lies after a text's end
        // is not part of the record.
        auto text = [&](const WCHAR* t, size_t units) { digest.AddText(std::u16string(t, std::find(t, t + units, 0))); };
        text(record.text, std::size(record.text));
        text(record.bitmapPath, std::size(record.bitmapPath));
        text(record.font.lfFaceName, std::size(record.font.lfFaceName));
        for (int64_t v : {int64_t(record.type), int64_t(record.timeFormat), int64_t(record.font.lfHeight),
                          int64_t(record.font.lfWeight), int64_t(record.font.lfItalic), int64_t(record.font.lfCharSet),
                          int64_t(record.color), int64_t(record.angle), int64_t(record.scale), int64_t(record.density),
                          int64_t(record.position), int64_t(record.horizontal), int64_t(record.vertical),
                          int64_t(record.border), int64_t(record.repeatOnWholePage)})
          digest.AddNumber(uint64_t(v));
      }
      DrawWatermarkGdi(&g_device->manager, &g_devmode, g_dc, g_pageRecord.data());
    }
    // Only a load sets them: without a watermark listed none was tried.
    if (!names.empty()) PutLiveBack();
    // The stand-in core keeps every SetOptions call for tests to take: taken
    // here, the process does not grow with each input (nor does libFuzzer
    // then check it for a leak after every one).
    Stand::TakeSetOptionsCalls();
  }
  digest.Finish(g_key);
  return 0;
}
