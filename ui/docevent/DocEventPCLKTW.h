// The handler of a host-based-core device context: state the render side
// keeps for a replay travels in the container, and the page overlays are
// drawn on the context itself.
#pragma once

#include <array>

#include "DocEvent.h"
#include "HeaderFooter.h"

namespace Qvpf {

inline constexpr DWORD kHeaderFooterRecordSize = 768;
inline constexpr DWORD kOverlayPageRecordSize = 44;

class CDocEventPCLKTW : public CDocEvent {
 public:
  explicit CDocEventPCLKTW(HANDLE printer);
  ~CDocEventPCLKTW() override;
  int OnResetDCPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  int OnStartDoc(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  int OnStartDocPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  int OnEndPage(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  int OnEndDoc(ULONG inSize, PVOID in, ULONG outSize, PVOID out) override;
  void LocatePrivateSection() override;
  DWORD GetPrivateSectionOffset(const DEVMODEW* devmode) override;
  int SendJobData() override;
  DWORD GetDevmodeQueryCode() override { return 3; }

  // The overlay step at a page end (0) or the document's end (1).
  int RunOverlayStep(int when);
  // The watermark of the page between the render side's brackets.
  int DrawPageWatermark(const BYTE* page);

  const std::vector<BYTE>& MarkingData() const { return markingData_; }
  const std::vector<BYTE>& ReplayRecord() const { return replay_; }

 protected:
  struct Holder {
    HeaderFooterRecord record{};
    std::u16string documentName;
  };
  Holder& EnsureHolder();
  // The header and footer context over the holder, its links brought up to
  // date; the driver's strings come from the resource libraries, which
  // `strings` false leaves out (the job's record takes none of them: no
  // layout is made for it).
  HeaderFooterContext HeaderFooterLinks(bool strings = true);
  // Size, then data, of a 0x502E or 0x5034 query.
  std::vector<BYTE> QueryBlock(int code);

  std::unique_ptr<Holder> holder_;
  std::unique_ptr<Facade> strings_;
  BYTE jobState_[12] = {};
  std::vector<BYTE> markingData_;
  std::vector<BYTE> replay_;
};

}  // namespace Qvpf
