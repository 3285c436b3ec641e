#include "RecordSnapshot.h"

#include <cstring>
#include <optional>
#include <vector>

#include "DeviceState.h"

namespace Rk {

namespace {

// A block of global memory as the record holds it: none, or its bytes.
using Block = std::optional<std::vector<BYTE>>;

Block CopyOf(const BYTE* block, DWORD size) {
  if (!block) return std::nullopt;
  return std::vector<BYTE>(block, block + size);
}

// Frees the record's block and puts a copy of `saved` in its place.
bool PutBack(BYTE** block, const Block& saved) {
  if (*block) GlobalFree(*block);
  *block = nullptr;
  if (!saved) return true;
  // GlobalAlloc refuses 0 bytes; an empty block is still a block.
  *block = static_cast<BYTE*>(GlobalAlloc(GPTR, saved->empty() ? 1 : saved->size()));
  if (!*block) return false;
  if (!saved->empty()) std::memcpy(*block, saved->data(), saved->size());
  return true;
}

// The clip as saved: the record's path copy freed (on the heap the output
// took it from), the saved one copied there with its records pointed at
// their points again; without a copy the clip is left to be reset.
bool PutBackClip(Qvpf::PdlState& pdl, const Qvpf::ClipState& saved, const Block& path) {
  const HANDLE heap = pdl.heap ? pdl.heap : GetProcessHeap();
  if (pdl.clip.pathCopy) HeapFree(heap, 0, pdl.clip.pathCopy);
  pdl.clip = saved;
  pdl.clip.pathCopy = nullptr;
  if (!path) {
    pdl.clip.pathSize = pdl.clip.pathRecords = 0;
    return true;
  }
  void* block = HeapAlloc(heap, 0, path->size());
  if (!block) {
    pdl.clip.kind = Qvpf::kClipResetPending;
    pdl.clip.pathSize = pdl.clip.pathRecords = 0;
    return false;
  }
  std::memcpy(block, path->data(), path->size());
  auto* records = static_cast<Qvpf::StoredPathRecord*>(block);
  auto* points = reinterpret_cast<POINTFIX*>(records + saved.pathRecords);
  for (uint32_t i = 0; i < saved.pathRecords; ++i) {
    records[i].points = points;
    points += records[i].count;
  }
  pdl.clip.pathCopy = records;
  return true;
}

// The object is the module's, whose type information is not linked into
// the programs that hold its records: no check of its dynamic type.
__attribute__((no_sanitize("vptr"))) void TakeOwner(const RenderPdev* pdev, bool* has, DWORD* session,
                                                      DWORD* creation) {
  *has = pdev->owner != nullptr;
  *session = *has ? pdev->owner->sessionState : 0;
  *creation = *has ? pdev->owner->jobCreation : 0;
}

__attribute__((no_sanitize("vptr"))) void PutBackOwner(RenderPdev* pdev, DWORD session, DWORD creation) {
  if (!pdev->owner) return;
  pdev->owner->sessionState = session;
  pdev->owner->jobCreation = creation;
}

// Checked here, not by the entry's own test: this file is linked on its own
// by programs that hold a record made by the plug-in's module.
bool Tagged(const RenderPdev* pdev) { return pdev && pdev->headTag == kRenderTag && pdev->tailTag == kRenderTag; }

}  // namespace

struct RecordSnapshot::State {
  BYTE settingsBlock[kSettingsBlockSize];
  BYTE settingsCopy[kSettingsBlockSize];
  Block jobData;
  SHORT copyCount;
  OptionsAndAccount optionsAndAccount;
  DWORD jobOptionsMarked;
  Block dataBlockA, dataBlockB, dataBlockC;
  DWORD dataBlockALength, dataBlockBLength;
  BYTE afterBlockC[224];
  BYTE value8[8];
  DWORD value32;
  WCHAR documentName[260];
  DWORD pagesFromHandler;
  WORD pageNumber;
  DWORD directFax;
  DWORD overlayLayers;
  // The escape data and the fax state with their blocks cleared; the
  // blocks beside them.
  EscapeState escapes;
  Block annotation[5], pageRanges, furtherBlock, lengthBlock;
  FaxJobState fax;
  Block sendList;
  // What the page-description output keeps of the device's graphics state
  // from one document to the next on the record (the clip above all, which
  // the job's start does not reset): an image drawn leaves its clip, its
  // colour decision and its escape-image state there.
  Qvpf::XlStateCache xl;
  Qvpf::PageTransformCache transform;
  int32_t pageOrientation;
  Qvpf::ColorUsageState colorUsage;
  Qvpf::DrawJobState drawJob;
  Qvpf::ImageGroupState imageGroup;
  Qvpf::ClipState clip;  // its path copy cleared; the path's bytes beside it
  Block clipPath;
  // The plug-in object's job-information session (begun by escape, then
  // taken by the next document's start) and its job-creation mark.
  bool hasOwner;
  DWORD sessionState, jobCreation;
};

RecordSnapshot::RecordSnapshot(std::unique_ptr<State> state) : state_(std::move(state)) {}
RecordSnapshot::~RecordSnapshot() = default;

std::unique_ptr<RecordSnapshot> RecordSnapshot::Take(const RenderPdev* pdev) {
  if (!Tagged(pdev)) return nullptr;
  auto s = std::make_unique<State>();
  std::memcpy(s->settingsBlock, pdev->settingsBlock, sizeof s->settingsBlock);
  std::memcpy(s->settingsCopy, pdev->settingsCopy, sizeof s->settingsCopy);
  s->jobData = CopyOf(pdev->jobData, kJobDataBlockSize);
  s->copyCount = pdev->copyCount;
  s->optionsAndAccount = pdev->optionsAndAccount;
  s->jobOptionsMarked = pdev->jobOptionsMarked;
  s->dataBlockA = CopyOf(pdev->dataBlockA, pdev->dataBlockALength);
  s->dataBlockALength = pdev->dataBlockALength;
  s->dataBlockB = CopyOf(pdev->dataBlockB, pdev->dataBlockBLength);
  s->dataBlockBLength = pdev->dataBlockBLength;
  s->dataBlockC = CopyOf(pdev->dataBlockC, pdev->escapes.dataBlockCLength);
  std::memcpy(s->afterBlockC, pdev->afterBlockC, sizeof s->afterBlockC);
  std::memcpy(s->value8, pdev->value8, sizeof s->value8);
  s->value32 = pdev->value32;
  std::memcpy(s->documentName, pdev->documentName, sizeof s->documentName);
  s->pagesFromHandler = pdev->pagesFromHandler;
  s->pageNumber = pdev->pageNumber;
  s->directFax = pdev->directFax;
  s->overlayLayers = pdev->overlayLayers;
  const EscapeState& e = pdev->escapes;
  s->escapes = e;
  for (int i = 0; i < 5; ++i) {
    s->annotation[i] = CopyOf(e.annotation[i], kAnnotationItemSize[i]);
    s->escapes.annotation[i] = nullptr;
  }
  s->pageRanges = CopyOf(e.pageRanges, e.pageRangesSize);
  s->furtherBlock = CopyOf(e.furtherBlock, e.furtherBlockLength);
  s->lengthBlock = CopyOf(e.lengthBlock, e.lengthBlockLength);
  s->escapes.pageRanges = s->escapes.furtherBlock = s->escapes.lengthBlock = nullptr;
  s->fax = pdev->fax;
  s->sendList = CopyOf(pdev->fax.sendList, pdev->fax.sendListSize);
  s->fax.sendList = nullptr;
  const Qvpf::PdlState& pdl = pdev->pdl;
  s->xl = pdl.xl;
  s->transform = pdl.transform;
  s->pageOrientation = pdl.pageOrientation;
  s->colorUsage = pdl.colorUsage;
  s->drawJob = pdl.job;
  s->imageGroup = pdl.imageGroup;
  s->clip = pdl.clip;
  s->clipPath = pdl.clip.pathCopy ? CopyOf(reinterpret_cast<const BYTE*>(pdl.clip.pathCopy), pdl.clip.pathSize)
                                  : std::nullopt;
  s->clip.pathCopy = nullptr;
  TakeOwner(pdev, &s->hasOwner, &s->sessionState, &s->jobCreation);
  return std::unique_ptr<RecordSnapshot>(new RecordSnapshot(std::move(s)));
}

bool RecordSnapshot::Restore(RenderPdev* pdev) const {
  if (!Tagged(pdev)) return false;
  const State& s = *state_;
  std::memcpy(pdev->settingsBlock, s.settingsBlock, sizeof pdev->settingsBlock);
  std::memcpy(pdev->settingsCopy, s.settingsCopy, sizeof pdev->settingsCopy);
  // The job-data block lives as long as the record: only its bytes go back.
  if (pdev->jobData && s.jobData) std::memcpy(pdev->jobData, s.jobData->data(), kJobDataBlockSize);
  pdev->copyCount = s.copyCount;
  pdev->optionsAndAccount = s.optionsAndAccount;
  pdev->jobOptionsMarked = s.jobOptionsMarked;
  bool ok = PutBack(&pdev->dataBlockA, s.dataBlockA);
  pdev->dataBlockALength = pdev->dataBlockA ? s.dataBlockALength : 0;
  ok = PutBack(&pdev->dataBlockB, s.dataBlockB) && ok;
  pdev->dataBlockBLength = pdev->dataBlockB ? s.dataBlockBLength : 0;
  ok = PutBack(&pdev->dataBlockC, s.dataBlockC) && ok;
  std::memcpy(pdev->afterBlockC, s.afterBlockC, sizeof pdev->afterBlockC);
  std::memcpy(pdev->value8, s.value8, sizeof pdev->value8);
  pdev->value32 = s.value32;
  std::memcpy(pdev->documentName, s.documentName, sizeof pdev->documentName);
  pdev->pagesFromHandler = s.pagesFromHandler;
  pdev->pageNumber = s.pageNumber;
  pdev->directFax = s.directFax;
  pdev->overlayLayers = s.overlayLayers;
  EscapeState& e = pdev->escapes;
  EscapeState blocks = e;  // the record's blocks, freed as the saved ones go back
  e = s.escapes;
  for (int i = 0; i < 5; ++i) {
    e.annotation[i] = blocks.annotation[i];
    ok = PutBack(&e.annotation[i], s.annotation[i]) && ok;
  }
  e.pageRanges = blocks.pageRanges;
  e.furtherBlock = blocks.furtherBlock;
  e.lengthBlock = blocks.lengthBlock;
  ok = PutBack(&e.pageRanges, s.pageRanges) && ok;
  ok = PutBack(&e.furtherBlock, s.furtherBlock) && ok;
  ok = PutBack(&e.lengthBlock, s.lengthBlock) && ok;
  if (!e.pageRanges) e.pageRangesSize = 0;
  if (!e.furtherBlock) e.furtherBlockLength = 0;
  if (!e.lengthBlock) e.lengthBlockLength = 0;
  if (!pdev->dataBlockC) e.dataBlockCLength = 0;
  BYTE* sendList = pdev->fax.sendList;
  pdev->fax = s.fax;
  pdev->fax.sendList = sendList;
  ok = PutBack(&pdev->fax.sendList, s.sendList) && ok;
  if (!pdev->fax.sendList) pdev->fax.sendListSize = 0;
  Qvpf::PdlState& pdl = pdev->pdl;
  pdl.xl = s.xl;
  pdl.transform = s.transform;
  pdl.pageOrientation = s.pageOrientation;
  pdl.colorUsage = s.colorUsage;
  pdl.job = s.drawJob;
  pdl.imageGroup = s.imageGroup;
  ok = PutBackClip(pdl, s.clip, s.clipPath) && ok;
  if (s.hasOwner) PutBackOwner(pdev, s.sessionState, s.jobCreation);
  return ok;
}

}  // namespace Rk
