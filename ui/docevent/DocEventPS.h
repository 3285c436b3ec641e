// The handler of a PostScript-core device context.
#pragma once

#include <string>
#include <vector>

#include "DocEvent.h"

namespace Qvpf {

class CDocEventPS : public CDocEvent {
 public:
  explicit CDocEventPS(HANDLE printer) : CDocEvent(printer, kDocCorePostScript) {}
  int OnStartDoc(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  int OnStartPage(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  void LocatePrivateSection() override;
  DWORD GetPrivateSectionOffset(const DEVMODEW* devmode) override;
  DWORD GetDevmodeQueryCode() override { return 4; }

  // The page's three texts, for the core's injection points.
  void SendPageOverlay();
  // One text in oTVL chunks of at most 65,535 bytes.
  void SendOverlayText(WORD point, const std::string& text);
  WORD PageIndex() const { return pageIndex_; }

 protected:
  WORD pageIndex_ = 0;
  std::vector<BYTE> chunk_;
};

}  // namespace Qvpf
