// The handler of a PostScript-core device context.
#pragma once

#include "DocEvent.h"

namespace Qvpf {

class CDocEventPS : public CDocEvent {
 public:
  explicit CDocEventPS(HANDLE printer) : CDocEvent(printer, kDocCorePostScript) {}
  int OnStartPage(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  void LocatePrivateSection() override;
  DWORD GetPrivateSectionOffset(const DEVMODEW* devmode) override;
  DWORD GetDevmodeQueryCode() override { return 4; }

 protected:
  WORD pageIndex_ = 0;
};

}  // namespace Qvpf
