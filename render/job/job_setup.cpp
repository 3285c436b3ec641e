/*
 * Turns device properties, model keywords and the received job information into the state a job is
 * rendered by, and releases that state at the end. SetUpJob is the centre: it brings in the
 * application's and the receiver's data, has ReadJobSettings fill the snapshot in
 * pdev->jobSettings, and then computes the papers, media source and layout record, which read that
 * snapshot. It takes the protocol version from the snapshot, so a valid one must be stored there
 * beforehand. StartJobInformation prepares the receiver at StartDoc that SetUpJob later relies on.
 * Results are 0 or -1 unless a function says otherwise.
 */
#include "job_setup.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CoreServices.h"
#include "DddItems.h"
#include "DddRecords.h"
#include "DeviceDescription.h"
#include "Escapes.h"
#include "FaxSendList.h"
#include "JobInfo.h"
#include "OemUni.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "RenderUtil.h"
#include "SettingsReaders.h"
#include "TempFile.h"
#include "color_setup.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "image_blocks.h"
#include "job_end_info.h"
#include "marks.h"
#include "model/IDeviceModelMgr.h"
#include "paper_checks.h"
#include "pjl/PjlAttribute.h"
#include "session.h"

namespace Rk {
namespace {

// Device properties by width: 1, 2 or 4 bytes; signed where a value can be
// negative.
BYTE P8(RenderPdev* pdev, WORD id) { return BYTE(GetDevicePropertyTyped(&pdev->properties, id, 8)); }
WORD P16(RenderPdev* pdev, WORD id) { return WORD(GetDevicePropertyTyped(&pdev->properties, id, 3)); }
SHORT P16s(RenderPdev* pdev, WORD id) { return SHORT(GetDevicePropertyTyped(&pdev->properties, id, 2)); }
// The cast to DWORD drops the upper half of a pointer-sized value before the sign is applied.
LONG P32(RenderPdev* pdev, WORD id) { return LONG(DWORD(GetDevicePropertyTyped(&pdev->properties, id, 5))); }

// The orientation of property 7 or 294: 1 portrait, 2 landscape; a model
// or device mode that gives none (0) prints portrait.
WORD Orientation(RenderPdev* pdev, WORD id) {
  const WORD v = P16(pdev, id);
  return v == 0 ? 1 : v;
}

// Settings: a setting that is not available reads 0.
DWORD Setting(RenderPdev* pdev, WORD id, WORD type, DWORD size) {
  // The full-width value is compared before it is cut to 32 bits, since the marker could not be
  // told from a setting afterwards.
  const ULONG_PTR v = GetSettingById(&pdev->properties, id, type, size);
  return v == kSettingUnavailable ? 0 : DWORD(v);
}
DWORD S8(RenderPdev* pdev, WORD id) { return Setting(pdev, id, 8, 1) & 0xFF; }
DWORD S16(RenderPdev* pdev, WORD id) { return Setting(pdev, id, 3, 2) & 0xFFFF; }
DWORD S32(RenderPdev* pdev, WORD id) { return Setting(pdev, id, 5, 4); }

Qvpf::IDeviceModelMgr* Manager(RenderPdev* pdev) { return pdev->properties.manager; }

// "*<name>:" reading exactly "True".
bool KeywordFlag(RenderPdev* pdev, const char* keyword) {
  char value[32];
  return ReadGpdKeywordValue(Manager(pdev), keyword, sizeof value, value) && std::strcmp(value, "True") == 0;
}

// A setting that cannot be read counts as different from the expected value.
bool ModelValueIs(RenderPdev* pdev, const char* feature, const char* expected) {
  char value[64];
  return ReadSettingString(Manager(pdev), feature, sizeof value, value) && std::strcmp(value, expected) == 0;
}

// Null without an owner or a receiver. A receiver may still have no block, so callers test both.
CJobInfoReceiver* Receiver(RenderPdev* pdev) { return pdev->owner ? pdev->owner->GetJobInfoReceiver() : nullptr; }

bool TextNotEmpty(RenderPdev* pdev, WORD id) {
  const WCHAR* text = nullptr;
  WORD type = 6;
  // The property is asked for as a pointer to its text, so the size is that of the pointer and not
  // of the characters.
  DWORD size = sizeof text;
  // The outcome is in the low word of the result, hence the mask here and at the other direct
  // property calls.
  if ((GetDeviceProperty(id, &pdev->properties, &type, &size, &text) & 0xFFFF) != kPropertyFound) return false;
  return text && text[0] != 0;
}

// The overlay name's first characters decide whether one is named.
bool OverlayNamed(RenderPdev* pdev) {
  const WCHAR* text = nullptr;
  WORD type = 6;
  DWORD size = sizeof text;
  if ((GetDeviceProperty(340, &pdev->properties, &type, &size, &text) & 0xFFFF) != kPropertyFound || !text)
    return false;
  // Nine characters are looked at: three blanks and a letter name an overlay, while nine blanks
  // followed by a letter do not.
  for (int i = 0; i < 9 && text[i]; ++i)
    if (text[i] != u' ') return true;
  return false;
}

// A paper length in 1/18432 inch as tenths of a millimetre.
SHORT PaperToTenthMm(LONG value) { return SHORT((LONGLONG(value) * 254 + 9216) / 18432); }

// A form's size and printable area in tenths of a millimetre, the area
// centred; edge to edge the whole form is printable.
Qvpf::PaperGeometry FormGeometry(const PaperRecord& form, SHORT id, bool edgeToEdge) {
  Qvpf::PaperGeometry g;
  g.id = id;
  // The added 9216, half of 18432, rounds to the nearest tenth. A width of 156672 units, 8.5
  // inches, gives 2159.
  g.width = PaperToTenthMm(form.width);
  g.height = PaperToTenthMm(form.length);
  g.imageableWidth = PaperToTenthMm(form.right - form.left);
  g.imageableHeight = PaperToTenthMm(form.bottom - form.top);
  // An odd remainder goes to the left and top: a width of 2159 with an area of 2074 leaves 85, so
  // the left margin is 43.
  g.imageableLeft = SHORT((g.width - g.imageableWidth + 1) / 2);
  g.imageableTop = SHORT((g.height - g.imageableHeight + 1) / 2);
  if (edgeToEdge) {
    g.imageableLeft = g.imageableTop = 0;
    g.imageableWidth = g.width;
    g.imageableHeight = g.height;
  }
  return g;
}

const DddPaperRecord* PaperEntryOf(const PaperRecord& paper) {
  // The kind is tested before the cast, because an entry is a paper record only when its kind is
  // 10.
  if (!paper.entry || paper.entry->kind != 10) return nullptr;
  return static_cast<const DddPaperRecord*>(paper.entry);
}

// The entry of the paper that is fed: its own when it has one, else the
// selected paper's.
const DddPaperRecord* OutputPaperEntry(RenderPdev* pdev) {
  if (const DddPaperRecord* r = PaperEntryOf(pdev->physicalPaper)) return r;
  return PaperEntryOf(pdev->selectedPaper);
}

DWORD DescriptionFormat(const DddPaperRecord* record) {
  // The 0 for a missing record or file is below the 0x200 that ComputeOutputPaper asks for.
  return record && record->file ? record->file->formatVersion : 0;
}

bool SamePair(const DddPair& a, const DddPair& b) { return a.first == b.first && a.second == b.second; }

// Takes the pointer by reference and clears it, so releasing the same block twice does nothing.
void FreeGlobal(BYTE*& block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

// A global copy of a side buffer; false when memory is short.
bool CopySideBuffer(const Qvpf::JobInfoSideBuffer& side, BYTE*& block, DWORD& length) {
  // An empty side buffer is no failure and leaves the block from an earlier copy in place.
  if (!side.data || side.size == 0) return true;
  BYTE* copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, side.size));
  if (!copy) return false;
  std::memcpy(copy, side.data, side.size);
  // The old block goes only after the new copy exists, so a failed allocation leaves the earlier
  // data and its length intact.
  FreeGlobal(block);
  block = copy;
  length = side.size;
  return true;
}

// The account block's texts into fields 26-33 of the job information.
bool EnterAccountData(Qvpf::JobInfoBlock* block, const BYTE* account) {
  // The presence word is stored low byte first; bit 0 stands for the first part and bit 6 for the
  // seventh.
  const WORD presence = WORD(account[0] | account[1] << 8);
  if (!Qvpf::JobInfo_SetField(block, Qvpf::kJiUserDetailFlags, account, 2)) return false;
  struct Part {
    DWORD offset, size;
  };
  // The parts follow one another without gaps after the two flag bytes, the last ending at 588 +
  // 261 = 849. The account block has to be at least that long.
  constexpr Part parts[] = {{2, 65}, {67, 65}, {132, 65}, {197, 65}, {262, 65}, {327, 261}, {588, 261}};
  bool ok = true;
  for (int i = 0; i < 7; ++i) {
    if (!(presence & (1u << i))) continue;
    const BYTE* text = account + parts[i].offset;
    const BYTE* end = static_cast<const BYTE*>(std::memchr(text, 0, parts[i].size));
    if (!end) {  // a text that does not end in its part is not entered
      ok = false;
      continue;
    }
    // The length includes the terminating zero. The call stands before `&& ok` so that later parts
    // are still entered after one has failed.
    ok = Qvpf::JobInfo_SetField(block, Qvpf::kJiUserDetailFirst + i, text, DWORD(end - text) + 1) && ok;
  }
  return ok;
}

// The description queries of the record, for the paper checks that need
// nothing of the page.
class DescriptionQueries final : public CRenderCoreServices {
 public:
  using CRenderCoreServices::CRenderCoreServices;
  // No page exists when these queries run, so starting or spooling one fails and the questions
  // about drawing are answered with no.
  int32_t EnsurePageStarted() override { return -1; }
  bool IsOverlayDrawing() override { return false; }
  int32_t GetWatermarkPassMode() override { return 0; }
  int32_t SpoolPageTransform(const Qvpf::Matrix2x3&) override { return -1; }
  bool IsWatermarkDrawing() override { return false; }
  bool IsHeaderFooterDrawing() override { return false; }
  bool WatermarkLayerMode() override { return false; }
  bool OtherWatermarkMode() override { return false; }
  bool BookletHeaderFooter() override { return false; }
};

}  // namespace

LONG ReadFlagProperty(RenderPdev* pdev, WORD id) {
  if (!pdev) return 0;
  return GetDevicePropertyInt(&pdev->properties, id);
}

// ---- Job types -------------------------------------------------------------------

DWORD JobTypeFromText(const char* text) {
  if (!text) return kSnapJobNormal;
  struct Name {
    const char* text;
    DWORD type;
  };
  // Names must match exactly, including case; an unknown one makes a normal job, as a missing one
  // does.
  static constexpr Name kNames[] = {{"SecurePrint", kSnapJobSecure},       {"SamplePrint", kSnapJobSample},
                                    {"SaveToMailBox", kSnapJobMailBox},    {"PrivateMailBox", kSnapJobPrivateMailBox},
                                    {"PublicMailBox", kSnapJobPublicMailBox}, {"Fax", kSnapJobFax},
                                    {"DelayedPrint", kSnapJobDelayed}};
  for (const Name& n : kNames)
    if (std::strcmp(text, n.text) == 0) return n.type;
  return kSnapJobNormal;
}

// Decides both whether SetUpJob insists on job information and whether TakeHeldJobSettings fills
// it. A fax job does not count as held.
bool IsHeldJobType(DWORD type) {
  switch (type) {
    case kSnapJobSecure:
    case kSnapJobSample:
    case kSnapJobDelayed:
    case kSnapJobMailBox:
    case kSnapJobPrivateMailBox:
    case kSnapJobPublicMailBox:
      return true;
    default:
      return false;
  }
}

// ---- The snapshot ----------------------------------------------------------------

int ReadJobSettings(RenderPdev* pdev, DWORD version) {
  if (!pdev) return -1;
  // Tested before anything is written, so a bad version leaves the snapshot as it was. The later
  // failures return with the snapshot partly filled.
  if (version < kXlVersionLowest || version > kXlVersionHighest) return -1;
  JobSettingsSnapshot& s = pdev->jobSettings;
  CJobInfoReceiver* receiver = Receiver(pdev);
  s.protocolVersion = version;
  OSVERSIONINFOW os{};
  os.dwOSVersionInfoSize = sizeof os;
  if (GetVersionExW(&os)) {
    s.osMajor = WORD(os.dwMajorVersion);
    s.osMinor = WORD(os.dwMinorVersion);
  } else {
    s.osMajor = 5;
    s.osMinor = 0;
  }

  // Colour.
  s.autoColourDetection = P32(pdev, 1289) != 0;
  switch (P16(pdev, 270)) {
    case 0: s.colourMode = 0; break;
    case 1: s.colourMode = 1; break;
    case 2: s.colourMode = 2; break;
    case 3: s.colourMode = s.autoColourDetection ? 0 : 2; break;
    default: return -1;
  }
  std::memset(s.zero1, 0, sizeof s.zero1);

  // Sides and pages per sheet.
  switch (P16(pdev, 16)) {
    case 1: s.sidesPerSheet = 1; break;
    // Both two-sided values count alike here; ReadLayoutSettings tells their binding edges apart.
    case 2: case 3: s.sidesPerSheet = 2; break;
    default: return -1;
  }
  // A model without an N-up setting answers 0: it prints one page a side.
  WORD pages = P16(pdev, 295);
  if (pages == 0) pages = 1;
  switch (pages) {
    // These are the counts ReadLayoutSettings has a grid for; another count fails the job instead
    // of printing in a different arrangement.
    case 1: case 2: case 4: case 8: case 9: case 16: case 32: s.pagesPerSheet = pages; break;
    default: return -1;
  }
  s.skipBlankPages = P32(pdev, 1334) != 0;
  s.zero2 = 0;

  // Poster and booklet.
  const WORD layoutKind = P16(pdev, 321);
  if (layoutKind > 2) return -1;
  // Poster and booklet come from one value, so they cannot both be on.
  s.posterMode = layoutKind == 1;
  s.posterColumns = s.posterRows = 1;
  if (s.posterMode) {
    switch (P16(pdev, 296)) {
      // A strip of sheets is printed as sheets side by side: the page lies
      // along them (turned when it is portrait), which enlarges it; down a
      // column of upright sheets it could only keep its size or shrink.
      case 258: s.posterColumns = 2, s.posterRows = 1; break;
      case 259: s.posterColumns = 3, s.posterRows = 1; break;
      case 260: s.posterColumns = 4, s.posterRows = 1; break;
      case 514: s.posterColumns = s.posterRows = 2; break;
      case 771: s.posterColumns = s.posterRows = 3; break;
      case 1028: s.posterColumns = s.posterRows = 4; break;
      default: return -1;
    }
  }
  // A poster enlarges one page onto several sheets: a device mode that also
  // asks for pages per sheet (one made before the constraint ruled that out,
  // or an application's) prints the poster one page a sheet.
  if (s.posterMode) s.pagesPerSheet = 1;
  // Its tiles are laid side by side, each on a sheet of its own: a poster
  // asked for two-sided prints one-sided, as its header asks the device.
  if (s.posterMode) s.sidesPerSheet = 1;
  s.posterCropMarks = P32(pdev, 1285) != 0;
  s.bookletMode = layoutKind == 2;
  s.bookletSubsetKind = 0;
  s.bookletSubsetSize = 0;
  s.combinedBookletFinishing = 0;
  if (s.bookletMode) {
    const BYTE kind = P8(pdev, 446);
    if (kind > 2) return -1;
    s.bookletSubsetKind = kind;
    // The two subset kinds keep their size in different properties; kind 0 leaves it at 0.
    if (kind == 1) s.bookletSubsetSize = P16(pdev, 4364);
    if (kind == 2) s.bookletSubsetSize = P16(pdev, 323);
    if (kind == 1 && KeywordFlag(pdev, "*CapSupport_QJCL_BKTP:")) {
      // The model keyword decides which property answers: setting 465 must be 2, or else flag 1328
      // must be on.
      s.combinedBookletFinishing = KeywordFlag(pdev, "*CapSupport_COMBO_BKLT_FINISHING:") ? S8(pdev, 465) == 2
                                                                                          : P32(pdev, 1328) != 0;
    }
  }

  // Watermark: only with its text and a layer to draw it on.
  s.frontWatermark = s.backWatermark = s.watermarkFirstPageOnly = s.watermarkPassMode = 0;
  if (TextNotEmpty(pdev, 297) && (TextNotEmpty(pdev, 299) || TextNotEmpty(pdev, 1857))) {
    s.frontWatermark = P32(pdev, 1288) != 0;
    // With a watermark present exactly one of front and back is set; without one both stay 0 from
    // the line above.
    s.backWatermark = !s.frontWatermark;
    s.watermarkFirstPageOnly = P32(pdev, 1286) != 0;
    s.watermarkPassMode = DWORD(P32(pdev, 1287));
  }

  // Worked out after a poster has forced one page per sheet, so a poster is not taken for an N-up
  // job.
  const bool nupOrBooklet = s.pagesPerSheet > 1 || s.bookletMode;
  s.customPaperMode = P16(pdev, 262) == 267 && !nupOrBooklet;
  s.autoTraySelection = nupOrBooklet ? 0 : 1;
  s.zero3 = 0;
  s.pageFlag1293 = P32(pdev, 1293) == 1;
  s.pageFlag1294 = P32(pdev, 1294) == 1;
  s.formRegistration = P16(pdev, 336) == 1;
  s.formOverlay = P16(pdev, 339) == 1 && OverlayNamed(pdev);

  // Inserted sheets.
  const bool interposerByPdl = KeywordFlag(pdev, "*CapSupport_INTERPOSER_BY_PDL:");
  if (interposerByPdl && P16(pdev, 404) == 1) {
    // ChooseMediaSource feeds the inserted sheet for mode 1, not for mode 2.
    s.insertMode = S32(pdev, 1340) == 0 ? 2 : 1;
    s.insertSource = WORD(S16(pdev, 407));
  } else {
    const DWORD mode = S16(pdev, 332);
    if (mode > 2) return -1;
    s.insertMode = mode;
    s.insertSource = WORD(S16(pdev, 333));
  }

  // Headers and footers.
  s.headerFooter = 0;
  for (int i = 0; i < 6; ++i) {
    // The -1 marks a slot without a value. Flags and values run in parallel: slot 2 has flag 1298
    // and value 353.
    s.headerFooterValues[i] = -1;
    if (P32(pdev, WORD(1296 + i)) != 0) {
      s.headerFooter = 1;
      s.headerFooterValues[i] = P16s(pdev, WORD(351 + i));
    }
  }
  s.bookletHeaderFooter = s.headerFooter && s.bookletMode && s.pagesPerSheet == 1 &&
                          KeywordFlag(pdev, "*CapSupport_SWITCH_BOOKLET_HEADERFOOTER:");

  s.setting326 = WORD(S16(pdev, 326));
  s.setting344 = WORD(S16(pdev, 344));
  s.edgeToEdge = P16(pdev, 383) == 1;
  s.customMargins = S16(pdev, 387) == 1;

  // Copies and the spooling they need.
  const ULONG_PTR copies = GetSettingById(&pdev->properties, 12, 3, 2);
  s.copyCount = copies == kSettingUnavailable ? 1 : WORD(copies);
  const bool collate = S16(pdev, 18) == 1;
  s.driverCollation = s.copyCount != 1 && collate && TestPropertyPair(&pdev->properties) != 1;
  s.reverseOrder = S32(pdev, 1312) != 0;
  // Uses the sides after the poster rule, so a poster asked for two-sided does not become a manual
  // duplex job.
  s.manualDuplex = s.sidesPerSheet == 2 && ModelValueIs(pdev, "pfsst_ManualDuplex", "True") && P32(pdev, 1365) != 0;
  // SetUpJob holds property 1339 at 1 during its own read when the receiver brought data in side
  // buffer 3; a non-zero first receiver value is needed as well.
  s.fileCopy = S16(pdev, 1339) != 0 && receiver && receiver->values[0] != 0;
  s.deferredSessionStart = s.combinedBookletFinishing || s.fileCopy;
  s.spoolAll = s.driverCollation || s.reverseOrder || s.fileCopy || s.manualDuplex;
  s.informOrientation = P32(pdev, 5149) != 0 && !s.formRegistration;

  s.jobInfoOn = 1;
  s.collate = collate;
  s.tonerSave = S16(pdev, 1320) == 1;
  // Comes from the job information and not from the "JobType" setting. Without a block the type is
  // normal, which is why SetUpJob turns away a held job whose information did not arrive.
  s.jobType = receiver && receiver->Block() ? JobTypeFromText(Qvpf::JobInfo_GetString(receiver->Block(), Qvpf::kJiJobType))
                                            : kSnapJobNormal;
  s.slipSheetMode = S16(pdev, 1313) != 0 ? (S8(pdev, 441) != 0 ? 2 : 1) : 0;
  if (receiver) {
    s.receiverValues[0] = receiver->values[0];
    s.receiverValues[1] = receiver->values[1];
  }

  // Interposer trays and insert positions.
  s.closingInterposer = P32(pdev, 405) != 0 && interposerByPdl;
  s.insertedSheets = P32(pdev, 406) != 0;
  s.closingTray = WORD(S16(pdev, 408));
  s.insertTray = WORD(S16(pdev, 409));
  // Twenty settings in a row, 1834 to 1853, one for each position.
  for (int i = 0; i < 20; ++i) s.insertPositions[i] = WORD(S16(pdev, WORD(1834 + i)));
  s.newSectionCommand = KeywordFlag(pdev, "*CapSupport_PCL_NEWSECTION_COMMAND:");
  s.setting29253 = S32(pdev, 29253) != 0;
  char method[32];
  s.transparencyMethod = 0;
  if (ReadSettingString(Manager(pdev), "TransparentProcessMethod", sizeof method, method)) {
    // The value is a pair of bits read below: bit 0 for alpha blending and bit 1 for transparent
    // copies. Type1 gives 1, Type3 gives 2 and Type2 gives both as 3; a missing or other name
    // gives neither.
    if (std::strcmp(method, "Type1") == 0) s.transparencyMethod = 1;
    else if (std::strcmp(method, "Type2") == 0) s.transparencyMethod = 3;
    else if (std::strcmp(method, "Type3") == 0) s.transparencyMethod = 2;
  }
  // What the drawing calls read of it.
  pdev->pdl.job.alphaBlend = (s.transparencyMethod & 1) != 0;
  pdev->pdl.job.transparentBlt = (s.transparencyMethod & 2) != 0;
  pdev->pdl.job.cropImages = s.setting29253 != 0;
  s.perPageRotation = 1;
  return 0;
}

// ---- Papers ---------------------------------------------------------------------

int ComputeSheetPaper(RenderPdev* pdev, Qvpf::PageLayoutRecord* layout, bool* userDefined) {
  if (userDefined) *userDefined = false;
  if (!pdev || !layout) return -1;
  const PaperRecord& form = pdev->selectedPaper;  // already turned for a landscape form
  const SHORT id = SHORT(P16(pdev, 8));
  // A sheet with id 256 keeps its margins even when edge to edge is on.
  Qvpf::PaperGeometry g = FormGeometry(form, id, pdev->jobSettings.edgeToEdge && id != 256);
  // The layout keeps the paper as the form stands; the imposition turns a
  // landscape page itself, so the record's turn is taken back here.
  if (form.landscape) {
    // FormGeometry centres the printable area, so exchanging left and top is enough for the turn;
    // an area off the centre would need its far margins instead.
    std::swap(g.width, g.height);
    std::swap(g.imageableWidth, g.imageableHeight);
    std::swap(g.imageableLeft, g.imageableTop);
  }
  switch (Orientation(pdev, 7)) {
    case 1: layout->logicalLandscape = 0; break;
    case 2: layout->logicalLandscape = 1; break;
    default: return -1;
  }
  g.marginLeft = g.imageableLeft;
  // The right margin is what remains: 2159 - 43 - 2074 = 42, one less than the left when the
  // remainder is odd.
  g.marginRight = SHORT(g.width - g.imageableLeft - g.imageableWidth);
  g.marginTop = g.imageableTop;
  g.marginBottom = SHORT(g.height - g.imageableTop - g.imageableHeight);
  if (pdev->jobSettings.customMargins && pdev->userMarginsFilled) {
    const MarginsRecord& m = pdev->userMargins;
    // The user's margins count when they leave some of the page in both directions; otherwise the
    // form's own stay. The sums are made in LONG, so large margins cannot wrap past the test.
    if (LONG(m.left) + m.right < g.width && LONG(m.top) + m.bottom < g.height) {
      g.marginLeft = SHORT(m.left);
      g.marginRight = SHORT(m.right);
      g.marginTop = SHORT(m.top);
      g.marginBottom = SHORT(m.bottom);
    }
  }
  g.valid = 1;
  layout->logical = g;
  // Another layout record can be computed without moving the frame the drawing calls use.
  if (layout == &pdev->pageLayout) {
    // The drawing calls' own frame of the logical page: the printable area
    // of the form as the surface lies (across for landscape), in device
    // units from the area's corner, the surface's origin.
    const int32_t rx = layout->resolutionX > 0 ? layout->resolutionX : 600;
    const int32_t ry = layout->resolutionY > 0 ? layout->resolutionY : 600;
    const bool across = form.landscape != 0;
    pdev->pdl.job.logicalFrame =
        RECTL{0, 0, Qvpf::TenthMmToDevice(across ? g.imageableHeight : g.imageableWidth, rx),
              Qvpf::TenthMmToDevice(across ? g.imageableWidth : g.imageableHeight, ry)};
  }
  const DddPaperRecord* entry = PaperEntryOf(form);
  const bool user = entry && entry->attribute == 0xFF;
  // Unlike the frame above, this is written for whichever layout record was passed.
  pdev->pageState.userSheetPaper = user ? 1 : 0;
  if (userDefined) *userDefined = user;
  return 0;
}

int ComputeOutputPaper(RenderPdev* pdev, Qvpf::PageLayoutRecord* layout) {
  if (!pdev || !layout) return -1;
  // With 267 here the paper's id is taken from property 8, the one the sheet paper uses.
  const WORD id = P16(pdev, 262);
  Qvpf::PaperGeometry g =
      FormGeometry(pdev->physicalPaper, SHORT(id == 267 ? P16(pdev, 8) : id), pdev->jobSettings.edgeToEdge != 0);
  g.marginLeft = g.marginRight = g.imageableLeft;
  g.marginTop = g.marginBottom = g.imageableTop;
  // Whether the paper fits the device's custom-size range.
  g.valid = 0;
  const DddPaperRecord* entry = OutputPaperEntry(pdev);
  // Descriptions older than format 0x200, and papers without an entry, leave the paper marked as
  // not valid.
  if (entry && DescriptionFormat(entry) >= 0x200) {
    switch (entry->attribute2) {
      case 1:
        g.valid = 1;
        break;
      case 2: {
        const DddPair& low = entry->sets[DDD_SET_D].first;
        const DddPair& high = entry->sets[DDD_SET_D].second;
        // Both ends of the range are included, and width and height must each lie inside their
        // own.
        g.valid = g.width >= low.first && g.width <= high.first && g.height >= low.second && g.height <= high.second;
        break;
      }
      default:
        break;
    }
  }
  layout->sheet = g;
  return 0;
}

int GetPaperSizeCode(RenderPdev* pdev, const Qvpf::PaperGeometry* paper, DWORD* code, float size[2]) {
  if (!pdev || !paper || !code) return -1;
  if (size) size[0] = size[1] = 0.0f;
  const DddPaperRecord* entry = OutputPaperEntry(pdev);
  if (!entry) return -1;
  DWORD c = entry->attribute;
  // Different ends of the range mean a paper of variable size, whose code needs the measures
  // checked as well.
  const bool variable = !SamePair(entry->sets[DDD_SET_D].first, entry->sets[DDD_SET_D].second);
  if (variable) {
    // 210 by 297 mm has the fixed code 2 even when its entry is a variable one, and then no size
    // is returned.
    if (paper->width == 2100 && paper->height == 2970) {
      *code = 2;
      return 0;
    }
    // Of the variable papers only those with code 'Q' can be told by their measures; the rest fail
    // with `code` left untouched.
    if (c != 'Q') return -1;
  }
  *code = c;
  if (c == 'Q' && size) {
    // Tenths become millimetres, 2159 giving 215.9. For other codes the size stays 0 by 0.
    size[0] = float(paper->width) / 10.0f;
    size[1] = float(paper->height) / 10.0f;
  }
  return 0;
}

int GetSourceAttribute(RenderPdev* pdev, WORD source, BYTE* attribute) {
  if (!pdev || !attribute) return -1;
  DeviceDescription* d = pdev->description;
  if (!d || !d->main || !d->companion) return -1;
  WORD kind = 0;
  void* answer = nullptr;
  if (GetDddItemValue(DDD_MODE_LIGHT, d->main, d->companion, Qvpf::kDddSourceAttributes, &source, sizeof source,
                      &kind, &answer) != 0 ||
      !answer)
    return -1;
  auto* record = static_cast<DddRecord*>(answer);
  int result = -1;
  // The answer can be a record of another kind, so the kind is tested before the cast. The record
  // belongs to this function and is freed whether or not it fits.
  if (record->kind == 5) {
    *attribute = static_cast<DddDimensionRecord*>(record)->attribute;
    // The source is noted in the page state on success only; a failed query keeps the earlier one.
    pdev->pageState.mediaSourceValue = source;
    result = 0;
  }
  FreeDddRecord(&record, -1);
  return result;
}

// Stands in when the settings name no source; MapInputTray gives it tray number 0.
constexpr DWORD kAutoSource = 7;

int ChooseMediaSource(RenderPdev* pdev, SHORT* out) {
  if (!pdev || !out) return -1;
  JobSettingsSnapshot& s = pdev->jobSettings;
  DWORD source;
  bool fallback = false;
  // Setting 457 says which of two sources leads. Source 13 hands over to 265 when it reads 15, and
  // 265 hands over to 13 when it reads 258.
  if (S8(pdev, 457) != 2) {
    source = S16(pdev, 13);
    if (source == 15) {
      source = S16(pdev, 265);
      fallback = true;
    }
  } else {
    source = S16(pdev, 265);
    if (source == 258) {
      source = S16(pdev, 13);
      fallback = true;
    }
  }
  // A source reached by the handover cancels the inserted sheet for the rest of the job, as the
  // mode is changed in the snapshot itself.
  if (fallback && (s.insertMode == 1 || s.insertMode == 3)) s.insertMode = 0;
  // Settings that name no source (0) leave the choice to the device, as a
  // failed choice does.
  if (source == 0) source = kAutoSource;
  const WORD side = pdev->pageState.sideCounter;
  // The first side fixes the job's source and whether its first sheet is one-sided; calls for
  // later sides read both.
  if (side == 0) {
    s.rememberedSource = WORD(source);
    s.sourceRemembered = 1;
    s.insertSidesDone = 0;
    if (s.insertMode == 1) {
      // The page's core may not exist yet, so a local object answers the description queries.
      DescriptionQueries local(&pdev->properties, pdev->description);
      Qvpf::IRenderCore& core = pdev->pdl.core ? *pdev->pdl.core : local;
      s.firstSheetSimplex = !Qvpf::IsDuplexAllowedForSource(core, Qvpf::TrayInformation{}, s.insertSource);
    } else if (s.insertMode == 3) {
      s.firstSheetSimplex = 1;
    } else {
      s.firstSheetSimplex = 0;
    }
  }
  // A sheet holding several pages keeps the source of the first side, so a change between its
  // pages cannot split it over two trays.
  if ((s.bookletMode || s.pagesPerSheet > 1) && s.sourceRemembered) source = s.rememberedSource;
  if (s.insertMode == 1 || s.insertMode == 3) {
    // With two-sided printing and an insert source that allows it, sides 0 and 1 come from the
    // insert source. Side 2 switches the mode off and takes the normal source.
    const WORD insertSides = (s.sidesPerSheet == 2 && !s.firstSheetSimplex) ? 2 : 1;
    if (side < insertSides)
      source = s.insertSource;
    else
      s.insertMode = 0;
  }
  *out = SHORT(source);
  return 0;
}

// ---- The layout record ------------------------------------------------------------

int ReadLayoutSettings(Qvpf::PageLayoutRecord* layout, RenderPdev* pdev, const JobSettingsSnapshot* snapshot) {
  if (!layout || !pdev || !snapshot) return -1;
  const JobSettingsSnapshot& s = *snapshot;
  Qvpf::PageLayoutRecord& l = *layout;
  const bool posterOrBooklet = s.posterMode || s.bookletMode;

  const BYTE order = S8(pdev, 437);
  if (order > 3) return -1;
  l.rotationMode = order;

  // The codes cross over: property value 3 is stored as 1, the short edge, and value 2 stays 2,
  // the long edge.
  switch (P16(pdev, 16)) {
    case 1: l.duplexBinding = 0; break;
    case 2: l.duplexBinding = 2; break;
    case 3: l.duplexBinding = 1; break;
    default: return -1;
  }
  // A booklet is printed on two sides and still has no duplex binding here; its own binding is set
  // further down.
  if (posterOrBooklet || s.jobType == kSnapJobMailBox) l.duplexBinding = 0;

  switch (P16(pdev, 267)) {
    case 0: l.bindingEdge = 0; break;
    case 1: case 3: l.bindingEdge = 1; break;
    case 2: case 7: l.bindingEdge = 2; break;
    case 4: case 8: l.bindingEdge = 4; break;
    case 5: case 6: l.bindingEdge = 3; break;
    default: return -1;
  }
  if (posterOrBooklet || (s.jobType == kSnapJobMailBox && KeywordFlag(pdev, "*CapSupport_CONST_BOXPRINT:")))
    l.bindingEdge = 0;
  // Read after the edge is final, so a layout without a binding edge gets no margin from a value
  // left in the properties.
  l.frontMargin = l.bindingEdge ? P16s(pdev, 268) : 0;
  l.backMargin = l.bindingEdge ? P16s(pdev, 269) : 0;

  l.zoomOn = P32(pdev, 1281) != 0;
  l.zoomPercent = l.zoomOn ? P32(pdev, 263) : 100;
  l.independentZoom = 0;
  // With zoom off the percentage is 100, so only a requested zoom can fail here.
  if (l.zoomPercent < 25 || l.zoomPercent > 400) return -1;
  // Held in hundredths of a percent. The largest, 400, becomes 40000, which fits an unsigned
  // 16-bit value but not a signed one.
  l.zoomX = l.zoomY = uint16_t(l.zoomPercent * 100);
  // A zoom that is on switches fitting to the paper off.
  l.fit = l.zoomOn ? 0 : P32(pdev, 1283) != 0;

  const WORD ordering = P16(pdev, 264);
  if (ordering > 6) return -1;
  l.nupOrder = ordering;
  l.nupCount = int16_t(s.pagesPerSheet);
  switch (l.nupCount) {
    case 2: l.columns = 1, l.rows = 2; break;
    case 4: l.columns = 2, l.rows = 2; break;
    case 8: l.columns = 2, l.rows = 4; break;
    case 9: l.columns = 3, l.rows = 3; break;
    case 16: l.columns = 4, l.rows = 4; break;
    case 32: l.columns = 4, l.rows = 8; break;
    default: l.columns = 1, l.rows = 1; break;
  }
  // These counts have twice as many rows as columns, so their cells lie across the sheet.
  l.oddCount = l.nupCount == 2 || l.nupCount == 8 || l.nupCount == 32;
  WORD request = P16(pdev, 294);
  if (request == 0) request = Orientation(pdev, 7);
  switch (request) {
    case 1: l.documentLandscape = 0; break;
    case 2: l.documentLandscape = 1; break;
    default: return -1;
  }
  // One turn cancels the other: 2-up turns the cells for portrait pages and not for landscape
  // ones, while 4-up does the reverse.
  l.rotateCells = l.oddCount ^ l.documentLandscape;
  // Comes after the grid has been filled and overwrites it, because a poster spreads one page
  // instead of gathering several.
  if (s.posterMode) {
    l.nupOrder = 0;
    l.nupCount = 1;
    l.columns = l.rows = 1;
    l.oddCount = 0;
    l.rotateCells = 0;
  }
  // Several pages on a side are scaled by their cells, so a zoom percentage is dropped.
  if (l.nupCount != 1) {
    l.zoomOn = 0;
    l.zoomPercent = 100;
    l.zoomX = l.zoomY = 10000;
  }

  const SHORT dpi = P16s(pdev, 20);
  l.resolutionX = l.resolutionY = dpi > 0 ? dpi : 600;

  // Cleared before the booklet test, so a job without a booklet keeps nothing from an earlier
  // layout.
  l.creepOn = l.bookletWithNup = l.bindingShiftOn = l.creepMarginOn = 0;
  l.bindingShift = 0;
  l.bookletBinding = 0;
  l.creepAmount = l.creepMargin = 0;
  if (s.bookletMode) {
    l.creepOn = P32(pdev, 1363) != 0;
    l.bookletWithNup = s.pagesPerSheet > 1;
    l.bindingShiftOn = P32(pdev, 1291) != 0;
    if (l.bindingShiftOn) {
      l.creepMarginOn = P32(pdev, 1292) != 0;
      l.bindingShift = P16s(pdev, 324);
    }
    // The shared margin flag can be turned on by the binding shift or by creep, whichever is in
    // use.
    if (l.creepOn) l.creepMarginOn = P32(pdev, 1292) != 0;
    switch (P16(pdev, 322)) {
      case 0: l.bookletBinding = 1; break;
      case 1: l.bookletBinding = 2; break;
      default: return -1;
    }
    if (l.creepOn) {
      WORD sizeId;
      const char* range;
      switch (P8(pdev, 480)) {
        // The paper kind picks the amount and the model's range for it together, so one is not
        // checked against the other's limits.
        case 0: sizeId = 4370, range = "NormalPaperCreepSize"; break;
        case 1: sizeId = 4371, range = "ThickPaperCreepSize"; break;
        case 2: sizeId = 481, range = "CreepSize"; break;
        default: return -1;
      }
      LONG creep = P16s(pdev, sizeId);
      LONG low = 0, high = 0;
      // A creep outside the range is pulled to its nearer end: with a range of 0 to 50, a value of
      // 60 becomes 50. A range that is missing or reversed leaves the value alone.
      if (ReadMinMaxValues(Manager(pdev), range, &low, &high) && low <= high) creep = std::clamp(creep, low, high);
      l.creepAmount = int16_t(creep);
      if (P32(pdev, 1292) != 0) {
        const LONG margin = P16s(pdev, 482);
        // The margin is not pulled into its range as the creep is; a value outside it fails the
        // layout.
        if (ReadMinMaxValues(Manager(pdev), "CreepMarginSize", &low, &high) && (margin < low || margin > high))
          return -1;
        l.creepMargin = int16_t(margin);
      }
    }
  }

  l.posterColumns = int16_t(s.posterMode ? s.posterColumns : 1);
  l.posterRows = int16_t(s.posterMode ? s.posterRows : 1);
  const DWORD corner = S16(pdev, 382);
  // A setting outside 1 to 4 counts as no alignment and does not fail the job.
  l.alignment = corner >= 1 && corner <= 4 ? int32_t(corner) : 0;
  l.useMargins = s.customMargins ? 1 : 0;
  l.zero3 = 0;
  const BYTE shift = S8(pdev, 459);
  l.shiftMode = shift == 1 || shift == 2 ? shift : 0;
  // The distances apply to mode 1 alone, so mode 2 starts with both at 0.
  l.shiftX = l.shiftMode == 1 ? P16s(pdev, 460) : 0;
  l.shiftY = l.shiftMode == 1 ? P16s(pdev, 461) : 0;
  l.booklet = s.bookletMode ? 1 : 0;
  return 0;
}

int ComputeOrientationDirective(const JobSettingsSnapshot* snapshot, const Qvpf::PageLayoutRecord* layout, DWORD* out,
                                bool recompute) {
  if (!out) return -1;
  *out = 0;
  if (!snapshot || !layout) return -1;
  if (snapshot->bookletMode) {
    // Without `recompute` a booklet leaves the directive at 0, and so does an N-up job below.
    if (!recompute) return 0;
    // Several pages on a booklet side lie as their cells do; a single page lies as the logical
    // page does.
    const int32_t a = layout->bookletWithNup ? layout->rotateCells : layout->logicalLandscape;
    // Binding 1 gives 3 for an upright page and 2 for a turned one; binding 2 gives 4 and 1.
    if (layout->bookletBinding == 1) *out = a == 0 ? 3 : 2;
    else if (layout->bookletBinding == 2) *out = a == 0 ? 4 : 1;
    return 0;
  }
  if (layout->nupCount == 1) {
    // A poster's tiles lie as its page lies on them.
    if (snapshot->posterMode)
      *out = Qvpf::PosterTurnsPage(*layout) ? 3 : 1;
    else
      *out = layout->logicalLandscape ? 3 : 1;
    return 0;
  }
  if (recompute) *out = layout->rotateCells ? 3 : 1;
  return 0;
}

// ---- The job set-up ----------------------------------------------------------------

int SetUpJob(RenderPdev* pdev) {
  if (!pdev) return -1;
  CJobInfoReceiver* receiver = Receiver(pdev);
  // Most failed steps are noted here and the work goes on, so the later state is filled in as
  // well. A missing device, or a held job without its information, returns at once.
  int result = 0;

  // A job the device holds needs the job information that names its owner:
  // without it the job would print at once as a normal one.
  char held[64];
  const bool heldJob = ReadSettingString(Manager(pdev), "JobType", sizeof held, held) && IsHeldJobType(JobTypeFromText(held));
  if (heldJob && !(receiver && receiver->blockReceived)) return -1;

  // 1. The application's overrides.
  if (ApplyExtendedApiSettings(pdev) != 0) result = -1;

  // 2. The application's account data into the job information.
  const BYTE* account = pdev->optionsAndAccount.account;
  // Both flag bytes at 0 mean the application sent no account data; data that cannot be entered
  // makes the result -1.
  if (account[0] | account[1]) {
    if (!receiver || !receiver->Block() || !EnterAccountData(receiver->Block(), account)) result = -1;
  }

  // 3. The receiver's blocks and values.
  bool restore1339 = false;
  DWORD saved1339 = 0;
  if (receiver && receiver->Block()) {
    if (!CopySideBuffer(receiver->Side(2), pdev->dataBlockA, pdev->dataBlockALength)) result = -1;
    const Qvpf::JobInfoSideBuffer& b = receiver->Side(3);
    if (!CopySideBuffer(b, pdev->dataBlockB, pdev->dataBlockBLength)) result = -1;
    if (receiver->valuesSet) std::memcpy(pdev->value8, receiver->values, sizeof pdev->value8);
    if (b.data && b.size) {
      // The property is raised to 1 just for the settings read in step 4 and put back afterwards,
      // so the change does not outlive the set-up.
      saved1339 = DWORD(P32(pdev, 1339));
      const DWORD one = 1;
      restore1339 = (SetDeviceProperty(1339, &pdev->properties, &one) & 0xFFFF) == kPropertyFound;
    }
  }

  // 4. The settings again, with the receiver's data.
  if (ReadJobSettings(pdev, pdev->jobSettings.protocolVersion) != 0) result = -1;
  if (restore1339) SetDeviceProperty(1339, &pdev->properties, &saved1339);

  // 5. A data block an escape stored is sent whole at the end.
  if (pdev->dataBlockC) pdev->jobSettings.spoolAll = 1;

  // 6, 7. Resolution, papers, source and layout.
  Qvpf::PageLayoutRecord& layout = pdev->pageLayout;
  // The resolution goes in before the papers, since ComputeSheetPaper converts the drawing frame
  // with it.
  const SHORT dpi = P16s(pdev, 20);
  layout.resolutionX = layout.resolutionY = dpi > 0 ? dpi : 600;
  if (ComputeSheetPaper(pdev, &layout) != 0) result = -1;
  if (ComputeOutputPaper(pdev, &layout) != 0) result = -1;
  SHORT source = 0;
  if (ChooseMediaSource(pdev, &source) != 0) result = -1;
  layout.mediaSource = source;
  pdev->pageState.currentSource = WORD(source);
  if (ReadLayoutSettings(&layout, pdev, &pdev->jobSettings) != 0) result = -1;

  // 8. The counters of the job.
  PageState& page = pdev->pageState;
  page.sheetCounter = 0;
  page.sideCounter = 0;
  page.logicalCounter = 0;
  page.cellsUsed = 0;
  page.sidesUsed = 0;
  page.setupField = 0;
  // The sheet index counts from 1, the counters above from 0.
  page.sheetIndex = 1;
  page.logicalCountValid = 1;

  // 9. The orientation directive.
  ComputeOrientationDirective(&pdev->jobSettings, &layout, &page.orientationDirective, true);

  // 10. The job's colour conversion.
  pdev->pdl.job.settingsBlock = pdev->settingsBlock;
  // A context that already exists is kept, so a repeated set-up does not make a second one;
  // ReleaseJobState frees it.
  if (!pdev->pdl.colorContext &&
      Qvpf::SetupColorConversion(&pdev->pdl.colorContext, &pdev->pdl, pdev->settingsBlock, nullptr, pdev->printer) != 0)
    result = -1;
  return result;
}

int ComputeJobCounters(const JobSettingsSnapshot* s, DWORD spooledPages, DWORD countedPages, DWORD copies,
                       Qvpf::PjlJobCounters* counters) {
  if (!s || !counters) return -1;
  counters->bookletCount = 0;
  if (s->combinedBookletFinishing) {
    // Widened before the subtraction, so 0 pages give -1 and do not wrap. For 9 spooled pages n is
    // 8: a two-sided first sheet gives (12 / 4) x 2 = 6, a one-sided one (14 / 4) x 2 - 1 = 5.
    const LONGLONG n = LONGLONG(spooledPages) - 1;
    counters->bookletCount = int32_t(s->firstSheetSimplex ? ((n + 6) / 4) * 2 - 1 : ((n + 4) / 4) * 2);
  }
  // The value 65535 stays when there is no manual duplex, so a real restart page may reach 65534
  // at most.
  counters->side2Start = 65535;
  if (s->manualDuplex) {
    // Computed in full: a restart page past the 16-bit range cannot be told
    // to the device.
    const ULONGLONG restart = ULONGLONG(copies) * (countedPages / 2) + 1;
    if (restart > 65534) return -1;
    counters->side2Start = uint16_t(restart);
  }
  return 0;
}

// ---- Job output and its release ------------------------------------------------------

int QueryCapability(RenderPdev* pdev, DWORD bit, DWORD* out) {
  // The answer is set to 0 before the device is tested, so a failed call still leaves a defined
  // value. Bit 16 is answered with 1 without asking the model.
  if (!out) return -1;
  *out = 0;
  if (!pdev) return -1;
  *out = bit == 16 || QueryCapSupportFlags(Manager(pdev), bit) ? 1 : 0;
  return 0;
}

int OpenJobOutput(RenderPdev* pdev, HANDLE printer) {
  if (!pdev || !printer || !pdev->output) return -1;
  pdev->jobState2 = 0;
  PageColorInfo& colour = pdev->pageState.colorInfo;
  std::memset(&colour, 0, sizeof colour);
  // Has to follow the memset, which would otherwise wipe the empty marks.
  for (DWORD& c : colour.colors) c = kEmptyColor;
  OutputChannel* channel = pdev->output;
  // The spool file comes first: if it cannot be set up, the channel does not receive the printer
  // handle.
  if (InitTempFile(&channel->spool, true, channel->module) != 0) return -1;
  channel->printer = printer;
  return OutputChannelSetMode(channel, kOutputPrinter) == 0 ? 0 : -1;
}

int WriteRawBytes(RenderPdev* pdev, DWORD length, const BYTE* bytes) {
  // The begun flag is required even for a length of 0, and OpenJobOutput does not set it.
  if (!pdev || !pdev->output || !(pdev->jobState & kJobOutputBegun)) return -1;
  // Tested before the pointer, so an empty write may come with null bytes.
  if (length == 0) return 0;
  if (!bytes) return -1;
  return OutputChannelWrite(pdev->output, length, bytes) < 0 ? -1 : 0;
}

int ReleaseJobState(RenderPdev* pdev) {
  if (!pdev) return -1;
  // A failed step is noted and the release goes on, so one file that cannot be deleted does not
  // keep the remaining memory.
  int result = 0;
  if (Qvpf::FreeColorConversion(&pdev->pdl.colorContext) != 0) result = -1;
  if (pdev->output) {
    TempFileContext& spool = pdev->output->spool;
    if (spool.file != INVALID_HANDLE_VALUE || spool.name[0]) {
      if (DeleteTempFile(&spool) != 0) result = -1;
    }
  }
  Qvpf::FreePageSpool(&pdev->pdl.imageWorkFile, &pdev->pdl.pendingImages);
  FreeJobInfoCollector(pdev->jobInfo);
  // Pointers and lengths are cleared as their blocks go, so a second call finds nothing left to
  // free.
  pdev->jobInfo = nullptr;
  FreeGlobal(pdev->dataBlockA);
  pdev->dataBlockALength = 0;
  FreeGlobal(pdev->dataBlockB);
  pdev->dataBlockBLength = 0;
  FreeFaxSendList(pdev);
  if (pdev->jobCopyFile[0]) {
    // A copy that cannot go now is swept by a later job.
    if (!DeleteFileW(pdev->jobCopyFile) && GetFileAttributesW(pdev->jobCopyFile) != INVALID_FILE_ATTRIBUTES) {
      // Reached when the delete failed and the file is still there; a copy that is already gone is
      // no failure.
      RegisterTempFile(pdev->jobCopyFile);
      result = -1;
    }
    // The name is cleared after a failed delete too, so the file is left to the registration and
    // not tried here again.
    pdev->jobCopyFile[0] = 0;
  }
  return result;
}

// ---- The job information at StartDoc ------------------------------------------------

int TakeHeldJobSettings(Qvpf::IDeviceModelMgr* manager, CJobInfoReceiver* receiver) {
  // A block that was received takes precedence over the settings, so nothing is filled in and the
  // result is success.
  if (!manager || !receiver || !receiver->Block() || receiver->blockReceived) return 0;
  char type[64] = {};
  if (!ReadSettingString(manager, "JobType", sizeof type, type) || !IsHeldJobType(JobTypeFromText(type))) return 0;
  Qvpf::JobInfoBlock* block = receiver->Block();
  // The passcode by the name the job information copies it from, else the
  // sample family's PIN.
  char passcode[64] = {};
  if (!ReadSettingString(manager, "SecurePrintPasscode", sizeof passcode, passcode) || !passcode[0])
    ReadSettingString(manager, "SecurePassword", sizeof passcode, passcode);
  // A secure job is the one held type that needs a passcode; the others go on with an empty one.
  if (JobTypeFromText(type) == kSnapJobSecure && !passcode[0]) return -1;
  char user[64] = {};
  if (!ReadSettingString(manager, "SecurePrintUserID", sizeof user, user) || !user[0]) {
    const char* name = Qvpf::JobInfo_GetString(block, Qvpf::kJiUserName);
    // A long name is cut to 63 bytes to leave room for the zero behind it.
    const size_t n = std::min<size_t>(std::strlen(name), sizeof user - 1);
    std::memcpy(user, name, n);
    user[n] = 0;
  }
  if (!Qvpf::JobInfo_SetString(block, Qvpf::kJiJobType, type) ||
      !Qvpf::JobInfo_SetString(block, Qvpf::kJiSecureUserId, user) ||
      !Qvpf::JobInfo_SetString(block, Qvpf::kJiSecurePasscode, passcode))
    return -1;
  // Set after all three fields are in, because SetUpJob takes this flag as proof that a held job's
  // information is there.
  receiver->blockReceived = true;
  return 0;
}

// The pages-per-sheet count the job header's NLPP reads (field 8), as the
// document events fill it: from "MultipleUp", doubled for a booklet.
void TakePagesPerSheet(Qvpf::IDeviceModelMgr* manager, CJobInfoReceiver* receiver) {
  if (!manager || !receiver || !receiver->Block() || receiver->blockReceived) return;
  const Qvpf::JobInfoFieldSpec* field = Qvpf::JobInfo_FieldSpec(Qvpf::kJiPagesPerSheet);
  // The count is written as a two-byte value, so a field of another type is left alone.
  if (!field || field->type != Qvpf::kJobInfoInt16) return;
  static const struct {
    const char* option;
    WORD count;
  } kCounts[] = {{"None", 1}, {"2Up", 2}, {"4Up", 4}, {"6Up", 6}, {"8Up", 8}, {"9Up", 9}, {"16Up", 16}, {"32Up", 32}};
  // An unreadable or unknown option counts as one page.
  WORD count = 1;
  char up[32] = {}, layout[32] = {};
  if (ReadSettingString(manager, "MultipleUp", sizeof up, up))
    for (const auto& c : kCounts)
      if (std::strcmp(up, c.option) == 0) count = c.count;
  // A booklet with 2Up on a side gives 4, and one without N-up gives 2.
  if (ReadSettingString(manager, "PageLayout", sizeof layout, layout) && std::strcmp(layout, "Booklet") == 0) count *= 2;
  Qvpf::JobInfo_SetField(receiver->Block(), Qvpf::kJiPagesPerSheet, &count, sizeof count);
}

int StartJobInformation(COemPdev* object, DWORD jobId, SURFOBJ* surface, CJobInfoFileLoader* loader) {
  if (!object) return -1;
  // Without a job id the receiver from before is left in place and nothing is loaded.
  if (jobId == 0) return 0;
  // Replaces the earlier receiver, so one document's information cannot reach the next.
  object->SetReceiver(std::make_unique<CJobInfoReceiverUni>());
  CJobInfoReceiver* receiver = object->GetJobInfoReceiver();
  // The device's own manager is preferred; the object's serves when the device or its manager is
  // not there.
  Qvpf::IDeviceModelMgr* manager = object->pdev && object->pdev->properties.manager
                                        ? object->pdev->properties.manager
                                        : static_cast<Qvpf::IDeviceModelMgr*>(object->GetModelMgr());
  LONG creation = 0;
  if (manager && SUCCEEDED(manager->GetValue(std::string("DocEventCreateJobType"), creation)) && creation == 1)
    object->jobCreation = 1;
  const Qvpf::JobInfoFieldSpec* field = Qvpf::JobInfo_FieldSpec(Qvpf::kJiJobId);
  // The id is copied as four raw bytes, so the field has to be a 32-bit one.
  if (receiver && receiver->Block() && field && field->type == Qvpf::kJobInfoInt32 && field->size == 4)
    Qvpf::JobInfo_SetField(receiver->Block(), Qvpf::kJiJobId, &jobId, sizeof jobId);
  if (object->sessionState == 1) {
    // Returning here skips the loader and the settings below, so they do not fill the block before
    // the escape delivers its data.
    object->sessionState = 2;  // the handler sends the data by escape
    return 0;
  }
  // From here on the information comes from the loader, or from the settings when job creation is
  // on or the loader brings none.
  object->sessionState = 3;
  if (!object->jobCreation) {
    CJobInfoFileLoader fallback;
    (loader ? loader : &fallback)->Run(object, jobId, surface);
  }
  // No job information came: the header's page count and a held job's
  // settings are taken from the settings; a job that cannot be held (a
  // secure job without its passcode) is refused here, before anything is
  // written.
  TakePagesPerSheet(manager, receiver);
  // Has to come after TakePagesPerSheet: filling a held job sets blockReceived, and the page count
  // would then be skipped.
  if (TakeHeldJobSettings(manager, receiver) != 0) {
    // The error is set before the return so that the caller can learn why the job was refused.
    EngSetLastError(ERROR_INVALID_PASSWORD);
    return -1;
  }
  return 0;
}

}  // namespace Rk
