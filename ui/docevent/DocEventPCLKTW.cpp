/*
 * Follows a document on a host-based core's context: it asks the render side for state by escapes,
 * draws the watermark and the header or footer on the context, and packs the job's data into one
 * container. OnStartDoc fills the document name and jobState_, OnStartDocPost fills markingData_
 * and replay_, and SendJobData puts what they left into the container. The overlays are drawn at
 * each page end and, once the devmode has been refreshed, at the document's end, where they may
 * need a page of their own. The holder's header and footer record is shared by the job data, the
 * drawing and the re-send after a reset.
 */
#include "DocEventPCLKTW.h"
#include "DocEventFacade.h"

#include <cstring>

#include "DataMgr.h"
#include "OverlayGdi.h"
#include "constraints/CstMessages.h"
#include "devmode/PrivateDevmode.h"
#include "marking/SglHandler.h"
#include "model/CoreKind.h"
#include "model/SettingTests.h"
#include "shared/RenderSendData.h"
#include "storage/SglInfo.h"

namespace Qvpf {

namespace {
constexpr DWORD kUniOffsetAt = 8;
}  // namespace

CDocEventPCLKTW::CDocEventPCLKTW(HANDLE printer) : CDocEvent(printer, kDocCoreHostBased) {}
CDocEventPCLKTW::~CDocEventPCLKTW() = default;

HeaderFooterContext CDocEventPCLKTW::HeaderFooterLinks(bool strings) {
  Holder& holder = EnsureHolder();
  HeaderFooterContext c;
  if (strings) {
    // Made once and kept in strings_, because the context's resources pointer reaches into the
    // facade and must outlive this call.
    if (!strings_) strings_ = MakeFacade();
    c.resources = strings_->resources.get();
    c.stringLibraries = StringLibraries(strings_->data);
  }
  c.manager = &manager_;
  c.devmode = HeldDevmode();
  c.record = &holder.record;
  c.printer = printer_;
  c.documentName = holder.documentName;
  return c;
}

CDocEventPCLKTW::Holder& CDocEventPCLKTW::EnsureHolder() {
  if (!holder_) holder_ = std::make_unique<Holder>();
  return *holder_;
}

void CDocEventPCLKTW::LocatePrivateSection() {
  private_ = devmode_ ? LocatePrivateDevmode(reinterpret_cast<DEVMODEW*>(devmode_.get()), kCoreKindHostBased)
                      : nullptr;
}

DWORD CDocEventPCLKTW::GetPrivateSectionOffset(const DEVMODEW* devmode) {
  // The offset is the WORD at bytes 8 and 9 of the driver's extra data, which begins dmSize bytes
  // into the devmode. A null devmode or fewer than 11 extra bytes answers 0.
  if (!devmode || devmode->dmDriverExtra < kUniOffsetAt + 3) return 0;
  WORD offset = 0;
  std::memcpy(&offset, reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize + kUniOffsetAt, 2);
  return offset;
}

int CDocEventPCLKTW::OnResetDCPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  const int result = CDocEvent::OnResetDCPost(inSize, in, outSize, out);
  // A reset inside a running document sends the record again. A failed escape replaces the base's
  // result with -1; without a holder there is nothing to send.
  if (documentStarted_ && holder_) {
    if (Escape(0x5007, int(kHeaderFooterRecordSize), &holder_->record, 0, nullptr) <= 0) return -1;
  }
  return result;
}

int CDocEventPCLKTW::OnStartDoc(ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  const int result = CDocEvent::OnStartDoc(inSize, in, outSize, out);
  Holder& holder = EnsureHolder();
  // Cleared first, so a start without a usable name does not keep the previous document's.
  holder.documentName.clear();
  if (in && inSize >= sizeof(const DOCINFOW*)) {
    const DOCINFOW* doc = nullptr;
    // The input holds a pointer to the DOCINFOW, not the structure itself, so only the pointer's
    // bytes are copied out.
    std::memcpy(&doc, in, sizeof doc);
    if (doc && doc->lpszDocName) {
      const WCHAR* name = doc->lpszDocName;
      for (size_t i = 0; i < 260 && name[i]; ++i) holder.documentName += name[i];
    }
  }
  // Zeroed before the query: an escape that writes nothing then leaves zeros instead of the last
  // document's state.
  std::memset(jobState_, 0, sizeof jobState_);
  Escape(0x5028, 0, nullptr, sizeof jobState_, jobState_);
  return result;
}

std::vector<BYTE> CDocEventPCLKTW::QueryBlock(int code) {
  // Selector 0 asks for the size and selector 1 for the data. The size starts at 0, so a first
  // call that writes nothing ends as an empty block, as does a size above 16 MiB.
  WORD selector = 0;
  DWORD size = 0;
  Escape(code, sizeof selector, &selector, sizeof size, &size);
  if (size == 0 || size > 0x1000000) return {};
  std::vector<BYTE> data(size);
  selector = 1;
  if (Escape(code, sizeof selector, &selector, int(size), data.data()) <= 0) return {};
  return data;
}

int CDocEventPCLKTW::OnStartDocPost(ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  std::vector<BYTE> marking = QueryBlock(0x502E);
  markingData_.insert(markingData_.begin(), marking.begin(), marking.end());
  replay_ = QueryBlock(0x5034);
  const int result = CDocEvent::OnStartDocPost(inSize, in, outSize, out);
  // A job uikit made itself (the separate job) draws no page: it has no
  // overlays to lose.
  if (result != -1 && InPrintHostProcess() && linkState_ != 3 && ReadInt("DocEventCreateJobType") == 0 &&
      (IsHeaderFooterEnabled(&manager_) || IsWatermarkSelected(&manager_))) {
    // The overlays cannot be drawn for this job here.
    auto facade = MakeFacade();
    CCstMessage_111(&facade->data, StringLibraries(facade->data), GetActiveWindow()).Show();
    return -1;
  }
  return result;
}

int CDocEventPCLKTW::OnEndPage(ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  CDocEvent::OnEndPage(inSize, in, outSize, out);
  ImportRenderSettings();
  return RunOverlayStep(0);
}

// Does not call the base. Without a refreshed devmode nothing is drawn and the answer is 1.
int CDocEventPCLKTW::OnEndDoc(ULONG, PVOID, ULONG, PVOID) {
  return devmodeRefreshed_ ? RunOverlayStep(1) : 1;
}

int CDocEventPCLKTW::DrawPageWatermark(const BYTE* page) {
  DWORD inside = 0;
  LONG v = 1;
  if (Escape(0x5003, sizeof v, &v, sizeof inside, &inside) <= 0) {
    // The closing 0 is sent even when the opening 1 was refused, so the bracket is not left half
    // open.
    v = 0;
    Escape(0x5003, sizeof v, &v, sizeof inside, &inside);
    return -1;
  }
  const bool drawn = DrawWatermarkGdi(&manager_, HeldDevmode(), dc_, page);
  v = 0;
  const int closed = Escape(0x5003, sizeof v, &v, sizeof inside, &inside);
  return drawn && closed > 0 ? 1 : -1;
}

int CDocEventPCLKTW::RunOverlayStep(int when) {
  if (!dc_) return -1;
  BYTE page[kOverlayPageRecordSize] = {};
  const LONG v = when;
  // The step number goes in and the page record comes back. A refusal means there is nothing to
  // draw, which counts as success.
  if (Escape(0x5001, sizeof v, &v, sizeof page, page) <= 0) return 1;
  DWORD words[3];
  std::memcpy(words, page, sizeof words);
  int result = 1;
  bool inserted = false;
  // Opens the extra page at the document's end. If the render side refuses it, the page is closed
  // and the mode switched off here, since the code at the end only does so when inserted is set.
  auto insertPage = [&]() {
    StartPage(dc_);
    LONG on = 1;
    if (Escape(0x5044, sizeof on, &on, 0, nullptr) <= 0) {
      EndPage(dc_);
      on = 0;
      Escape(0x5044, sizeof on, &on, 0, nullptr);
      return false;
    }
    inserted = true;
    return true;
  };
  if (IsWatermarkSelected(&manager_)) {
    if (words[1]) result = DrawPageWatermark(page);
    if (words[0]) {
      if (when == 1 && !insertPage()) return result;
      result = DrawPageWatermark(page);
    }
  }
  if (words[2] && IsHeaderFooterEnabled(&manager_)) {
    // One inserted page serves both overlays: at step 1 with words {1, 0, 1} the watermark opens
    // the page and the header and footer are drawn on that same page.
    if (when == 1 && !inserted && !insertPage()) return result;
    HeaderFooterContext links = HeaderFooterLinks();
    result = DrawHeaderFooter(links, dc_, page, v);
  }
  if (inserted) {
    EndPage(dc_);
    LONG off = 0;
    Escape(0x5044, sizeof off, &off, 0, nullptr);
  }
  return result;
}

int CDocEventPCLKTW::SendJobData() {
  CRenderSendData container;
  const int info = AddJobInformation(container);
  AddDeviceOptions(container);
  AddFaxCoverSheet(container);
  Holder& holder = EnsureHolder();
  HeaderFooterContext links = HeaderFooterLinks(false);
  BuildHeaderFooterForJob(links);
  container.AddBlock(kBlockHeaderFooter, kHeaderFooterRecordSize, &holder.record);
  bool markingFailed = false;
  {
    CSglHandler marking(printer_, &manager_);
    std::string sigilane;
    manager_.GetValue(std::string("Sigilane"), sigilane);
    std::vector<BYTE> list;
    CSglInfo* store = manager_.GetDocumentMarkingInfo();
    if (!markingData_.empty() || sigilane == "On") {
      if (store) list = store->GetData();
      // The document's stored marking list comes first; the data fetched at the start stands in
      // only when that list is empty.
      if (list.empty() && !markingData_.empty()) list = markingData_;
    }
    DWORD flag = 0, count = 0;
    // Only a job to be marked asks the product: one that needs no marking
    // prints whatever state the product is in.
    const bool requested = sigilane == "On" || !list.empty();
    if (requested && marking.IsEnabled()) {
      int outputs = 0;
      if (!marking.GetOutputCount(list, markingData_, outputs)) {
        SetLastError(ERROR_PRINT_CANCELLED);
        markingFailed = true;
      } else {
        flag = 1;
        count = DWORD(outputs);
      }
    }
    // The marking blocks go together or not at all. With 3 outputs the pair is {1, 3}; with
    // Sigilane on but an empty list none is added.
    if (!list.empty() && flag) {
      container.AddBlock(kBlockMarkingList, DWORD(list.size()), list.data());
      if (!markingData_.empty()) container.AddBlock(kBlockMarkingData, DWORD(markingData_.size()), markingData_.data());
      const DWORD pair[2] = {flag, count};
      container.AddBlock(kBlockMarkingCount, sizeof pair, pair);
    }
  }
  container.AddBlock(kBlockJobState, sizeof jobState_, jobState_);
  if (!replay_.empty()) container.AddBlock(kBlockReplay, DWORD(replay_.size()), replay_.data());
  if (info != 1) return -1;
  const int delivered = DeliverJobData(container);
  // The container is delivered even when the marking failed, but the answer is still -1.
  return markingFailed || delivered != 1 ? -1 : 1;
}

}  // namespace Qvpf
