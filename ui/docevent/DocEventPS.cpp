#include "DocEventPS.h"

#include <cstring>

#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"

namespace Qvpf {

namespace {
// Where the PostScript core keeps the offset of the plug-in parts.
constexpr DWORD kPsOffsetAt = 114;
}  // namespace

int CDocEventPS::OnStartPage(ULONG, PVOID, ULONG, PVOID) {
  if (refreshPending_) {
    FetchDevmode(0);
    BindDeviceModel();
    refreshPending_ = 0;
  }
  ImportRenderSettings();
  ++pageIndex_;
  return 1;
}

void CDocEventPS::LocatePrivateSection() {
  private_ = devmode_ ? LocatePrivateDevmode(reinterpret_cast<DEVMODEW*>(devmode_.get()), kCoreKindPostScript)
                      : nullptr;
}

DWORD CDocEventPS::GetPrivateSectionOffset(const DEVMODEW* devmode) {
  if (!devmode || devmode->dmDriverExtra < kPsOffsetAt + 3) return 0;
  WORD offset = 0;
  std::memcpy(&offset, reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize + kPsOffsetAt, 2);
  return offset;
}

}  // namespace Qvpf
