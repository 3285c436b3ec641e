/*
 * Sends the PostScript core its overlay texts at the start of each page, as escapes that name an
 * injection point. OnStartDoc sets the page counter to 0, and OnStartPage brings the settings up
 * to date, sends the texts and only then counts the page. The counter decides whether the
 * watermark's procedure goes out and is also written into each chunk's header.
 */
#include "DocEventPS.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Drivers.h"
#include "OverlayPs.h"
#include "model/SettingTests.h"

#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"

namespace Qvpf {

namespace {
// Where the PostScript core keeps the offset of the plug-in parts.
constexpr DWORD kPsOffsetAt = 114;
constexpr int kEscOverlayText = 'o' | 'T' << 8 | 'V' << 16 | 'L' << 24;
// A full chunk is 12 + 65,535 = 65,547 bytes, so the buffer keeps one zero byte behind the
// payload.
constexpr size_t kChunkHeader = 12, kChunkPayload = 65535, kChunkSize = 65548;
}  // namespace

// Each document counts its pages from 0 and defines the watermark's
// procedure again on its first page: the core starts every document
// without it.
int CDocEventPS::OnStartDoc(ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  pageIndex_ = 0;
  return CDocEvent::OnStartDoc(inSize, in, outSize, out);
}

int CDocEventPS::OnStartPage(ULONG, PVOID, ULONG, PVOID) {
  // The pending refresh must come first, because the overlay texts are built from the held devmode
  // and the manager's values.
  if (refreshPending_) {
    FetchDevmode(0);
    BindDeviceModel();
    refreshPending_ = 0;
  }
  ImportRenderSettings();
  SendPageOverlay();
  ++pageIndex_;
  return 1;
}

void CDocEventPS::SendPageOverlay() {
  if (!IsWatermarkSelected(&manager_)) return;
  const DEVMODEW* dm = HeldDevmode();
  const DWORD size = dm ? DWORD(dm->dmSize) + dm->dmDriverExtra : 0;
  PCSTR paper = nullptr;
  std::vector<std::string> area;
  if (manager_.GetValueFromDevmode(dm, size, "PaperSize", &paper) != S_OK || !paper ||
      manager_.GetOptionAttribute(std::string("PaperSize"), std::string(paper), std::string("ImageableArea"), area) !=
          S_OK ||
      area.size() < 4)
    return;
  CWMJobGenerator generator;
  OverlayContext c;
  c.generator = &generator;
  c.manager = &manager_;
  c.n = GetNupCount(c);
  c.resolution = PositiveResolution(dm, Dc());
  c.devmode = dm;
  c.landscape = dm && dm->dmOrientation == DMORIENT_LANDSCAPE;
  c.paperLength = dm ? dm->dmPaperLength : 0;
  c.paperWidth = dm ? dm->dmPaperWidth : 0;
  // The context wants the four values in another order: an area of 10, 20, 30, 40 becomes 40, 20,
  // 30, 10.
  c.area[0] = std::atoi(area[3].c_str()), c.area[1] = std::atoi(area[1].c_str());
  c.area[2] = std::atoi(area[2].c_str()), c.area[3] = std::atoi(area[0].c_str());
  c.printer = printer_;
  c.page = pageIndex_;
  std::string text;
  BuildBackgroundOverlay(c, text);
  SendOverlayText(102, text);
  if (pageIndex_ == 0) {
    text.clear();
    BuildWatermarkProcedure(c, text);
    SendOverlayText(17, text);
  }
  text.clear();
  BuildForegroundOverlay(c, text);
  SendOverlayText(105, text);
}

void CDocEventPS::SendOverlayText(WORD point, const std::string& text) {
  if (chunk_.empty()) chunk_.resize(kChunkSize);
  size_t at = 0;
  DWORD continuation = 0;
  // Runs at least once, so an empty text still sends one chunk. A text of 70,000 bytes goes as
  // 65,535 with continuation 0, then 4,465 with continuation 1.
  do {
    const size_t n = std::min(kChunkPayload, text.size() - at);
    // Every escape sends the whole buffer, so without this the rest of a longer chunk would follow
    // a shorter text.
    std::fill(chunk_.begin(), chunk_.end(), BYTE(0));
    const DWORD version = 0x00010000;
    std::memcpy(chunk_.data(), &continuation, 4);
    std::memcpy(chunk_.data() + 4, &version, 4);
    std::memcpy(chunk_.data() + 8, &point, 2);
    std::memcpy(chunk_.data() + 10, &pageIndex_, 2);
    if (n) std::memcpy(chunk_.data() + kChunkHeader, text.data() + at, n);
    Escape(kEscOverlayText, int(kChunkSize), chunk_.data(), 0, nullptr);
    at += n;
    continuation = 1;
  } while (at < text.size());
}


void CDocEventPS::LocatePrivateSection() {
  private_ = devmode_ ? LocatePrivateDevmode(reinterpret_cast<DEVMODEW*>(devmode_.get()), kCoreKindPostScript)
                      : nullptr;
}

DWORD CDocEventPS::GetPrivateSectionOffset(const DEVMODEW* devmode) {
  // The offset is the WORD at bytes 114 and 115 of the extra data; fewer than 117 extra bytes
  // answer 0.
  if (!devmode || devmode->dmDriverExtra < kPsOffsetAt + 3) return 0;
  WORD offset = 0;
  std::memcpy(&offset, reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize + kPsOffsetAt, 2);
  return offset;
}

}  // namespace Qvpf
