/*
 * Finishes form-registration jobs by replaying the first spooled page into a file, and writes fax
 * cover pages and the per-destination copies of a fax job. The functions share the RenderPdev: its
 * output channel decides where the bytes go, and its fax settings decide which covers and copies
 * are made. SendExtraRawJobs and the cover writers use those settings as they stand, so
 * ReadFaxJobSettings must have run before them. For several destinations the spooled job is
 * replayed in a session of its own for each one, with the channel's printer handle switched
 * between the runs.
 */
#include "form_fax_jobs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DddFile.h"
#include "DddRecords.h"
#include "DeviceDescription.h"
#include "DeviceState.h"
#include "DocumentFlow.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "TempFile.h"
#include "banner.h"
#include "job_setup.h"
#include "page_spool.h"
#include "replay_orders.h"
#include "session.h"
#include "sheets.h"
#include "util/StringUtil.h"
#include "win/spool.h"
#include "xl_encoder.h"

namespace Rk {

namespace {

constexpr DWORD kFormWriteMessage = 4122;
constexpr size_t kMaxPath = 260;

const WCHAR* StringProperty(RenderPdev* pdev, WORD id) {
  return reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(GetDevicePropertyTyped(&pdev->properties, id, 6)));
}

// The form extension: string 26103 of the resource library, at most three
// characters.
std::u16string FormExtension() {
  WCHAR text[8] = {};
  HMODULE library = GetResourceLibraryHandle();
  // A missing library, a missing string and an empty string all fall back to "frm".
  if (!library || LoadStringW(library, 26103, text, 4) <= 0) return u"frm";
  text[3] = 0;
  return text;
}

// Tells a full path by a leading double backslash or by a colon right before the first backslash.
// In "C:\forms" that backslash is at index 2 and index 1 holds the colon; "\forms" has it at index
// 0 and counts as relative.
bool IsAbsolute(const std::u16string& path) {
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') return true;
  const size_t slash = path.find(u'\\');
  return slash != std::u16string::npos && slash > 0 && path[slash - 1] == u':';
}

// A ".." part or a device path would put the file outside the folders the
// settings name.
bool IsSafeFormPath(const std::u16string& path) {
  // IsAbsolute would accept both prefixes because they begin with two backslashes, so they have to
  // be refused here.
  if (path.rfind(u"\\\\.\\", 0) == 0 || path.rfind(u"\\\\?\\", 0) == 0) return false;
  return !Qvpf::HasParentFolderPart(path);
}

// The terminator needs a place too, so 259 units is the longest text accepted. On failure the
// buffer is left as it was.
bool Fits(const std::u16string& text, WCHAR out[kMaxPath]) {
  if (text.size() >= kMaxPath) return false;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

// Folds a new result into the running one: once it is -1 it stays -1. The new call is an argument
// and so still runs after an earlier failure, which the closing steps below depend on.
int FaxOr(int a, int b) { return (a != 0 || b != 0) ? -1 : 0; }

}  // namespace

// ---- Form files ------------------------------------------------------------

int BuildOutputFilePath(RenderPdev* pdev, const WCHAR* path, WCHAR out[260]) {
  if (!pdev || !path || !out || !path[0]) return -1;
  const std::u16string given(path);
  if (!IsSafeFormPath(given)) return -1;
  std::u16string full;
  // A relative path is placed below the module folder, so "forms\a" with the fallback extension
  // becomes that folder plus "forms\a.frm". The extension is appended whatever the name ends in.
  if (!IsAbsolute(given)) {
    WCHAR folder[kMaxPath] = {};
    if (GetModuleFolder(folder, kMaxPath) == 0) return -1;
    full = folder;
    if (!full.empty() && full.back() != u'\\') full += u'\\';
  }
  full += given + u"." + FormExtension();
  return Fits(full, out) ? 0 : -1;
}

int OpenFormFile(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  const WCHAR* folderSetting = StringProperty(pdev, 1829);
  const WCHAR* name = StringProperty(pdev, 338);
  // A form without a name, or one that names no file of the form folder,
  // fails the job for that reason and not for whatever an earlier call left.
  if (!name || !name[0]) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  // Without a folder setting the name alone is passed on, and BuildOutputFilePath then puts the
  // file directly in the module folder.
  std::u16string relative = folderSetting ? folderSetting : u"";
  if (!relative.empty() && relative.back() != u'\\') relative += u'\\';
  relative += name;
  WCHAR path[kMaxPath];
  if (BuildOutputFilePath(pdev, relative.c_str(), path) != 0) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  std::u16string full(path);
  const size_t slash = full.rfind(u'\\');
  if (slash == std::u16string::npos) return -1;
  // The folder part keeps its closing backslash, so folder and file joined again give the full
  // path.
  const std::u16string folder = full.substr(0, slash + 1), file = full.substr(slash + 1);
  // A folder that could not be made fails the job also when the user
  // confirmed the warning: the form page must not go to the printer.
  if (CreateFolderPath(pdev->output->module, folder.c_str()) != 0) return -1;
  WCHAR shortFolder[kMaxPath] = {};
  // Only the folder is shortened: it exists by now, while the file may not, and a short name can
  // be had only for something that exists. A result of 0 means failure and one of 260 or more
  // means the buffer was too small, so both keep the long folder.
  const DWORD n = GetShortPathNameW(folder.c_str(), shortFolder, kMaxPath);
  std::u16string target = (n > 0 && n < kMaxPath) ? std::u16string(shortFolder) : folder;
  if (!target.empty() && target.back() != u'\\') target += u'\\';
  target += file;
  if (target.size() >= kMaxPath) return -1;
  pdev->output->messageId = kFormWriteMessage;
  if (pdev->output->mode == kOutputPrinter) return OutputChannelOpenFile(pdev->output, target.c_str());
  return 0;
}

// Needs an active spool set, since the form is taken from the spool and not from the live stream.
int FinishFormRegistration(RenderPdev* pdev) {
  if (!pdev || !(pdev->jobState2 & kSpoolSetActive)) return -1;
  // The page still being spooled has to be ended before it can be replayed.
  int result = EndSpooledPageIfOpen(pdev);
  // The handler takes over the file when it set its page mode (0x502B).
  const bool handler = pdev->value32 != 0;
  // The file is opened before the session begins, because the session's own opening bytes belong
  // in the form file as well.
  if (!handler && OpenFormFile(pdev) != 0) return -1;  // nothing goes to the printer
  BeginXlSession(pdev);
  result = FaxOr(result, ReplaySpooledPage(pdev, pdev->pageState.spoolFirstPage, kReplayPageStart, nullptr, kNoPage, 0,
                                        -1));
  result = FaxOr(result, EndXlSession(pdev));
  // Only a file opened here is closed here; with a handler the channel is left to it.
  if (!handler) {
    OutputChannelFlush(pdev->output);
    if (OutputChannelCloseFile(pdev->output) != 0) result = -1;
  }
  return result;
}

// ---- Fax destinations ------------------------------------------------------

bool IsFaxSentPerDestination(RenderPdev* pdev) {
  // Reads the settings afresh on every call, so asking this question also refreshes
  // pdev->fax.settings for later steps.
  if (!pdev) return false;
  ReadFaxJobSettings(pdev);
  return pdev->fax.settings.separateJobs != 0;
}

namespace {

constexpr WORD kCoverPaperEntry = 9;
constexpr int kCoverFileItem = 28;
constexpr int kBannerFontItem = 27;
constexpr DWORD kFileWindow = 16 * 1024;
constexpr DWORD kFileRead = 512;

// An unavailable setting reads as 0, so callers cannot tell it from one that is really 0.
LONG Setting(RenderPdev* pdev, WORD id) {
  const ULONG_PTR v = GetSettingById(&pdev->properties, id, 0, 0);
  return v == kSettingUnavailable ? 0 : LONG(v);
}

SHORT TenthMm(LONG value) { return SHORT(PaperUnitsToTenthMm(value)); }

// A text setting into its field of `units` UTF-16 units, terminated within it.
void CopyTextSetting(RenderPdev* pdev, WORD id, WCHAR* field, size_t units) {
  WORD type = 6;
  DWORD size = DWORD(units * sizeof(WCHAR));
  const WCHAR* text = nullptr;
  // The type is passed by address and checked again afterwards; a property found with another type
  // is treated as absent, so its pointer is never read as text.
  if ((GetDeviceProperty(id, &pdev->properties, &type, &size, &text) & 0xFFFF) != kPropertyFound || type != 6)
    text = nullptr;
  // Copies at most units - 1 characters and writes no terminator itself, so the field must be
  // zeroed beforehand, as both callers do. A field of 6 units takes five characters and keeps its
  // last zero.
  for (size_t i = 0; text && i + 1 < units && text[i]; ++i) field[i] = text[i];
}

// A UTF-16 text of the destination block, at most `units` long.
std::u16string BlockText(const BYTE* block, size_t at, size_t units) {
  std::u16string text;
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    // The block is a plain byte array with no promise of alignment, so the unit is copied out and
    // not read through a cast pointer.
    std::memcpy(&c, block + at + 2 * i, 2);
    if (c == 0) break;
    text += c;
  }
  return text;
}

// A plain file name: the description names a file of the driver's folder.
bool IsPlainFileName(const std::u16string& name) {
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string::npos && name != u"." && name != u"..";
}

// Label callback for the banner layout. The text lives in the vector behind `context` and the
// returned pointer leads into it. The vector must not grow past its reserved capacity: a short
// string keeps its characters inside the object, so a reallocation would move them and leave
// earlier pointers dangling.
const WCHAR* ResourceLabel(void* context, uint16_t id) {
  auto* texts = static_cast<std::vector<std::u16string>*>(context);
  WCHAR text[256] = {};
  HMODULE library = GetResourceLibraryHandle();
  if (!library || LoadStringW(library, id, text, 256) <= 0) return nullptr;
  texts->emplace_back(text);
  return texts->back().c_str();
}

}  // namespace

// Writes the two outputs only on success, so a caller's values survive a failure.
int GetFaxCoverPaper(RenderPdev* pdev, Qvpf::PaperGeometry* paper, DWORD* sizeCode) {
  if (!pdev || !paper || !sizeCode) return -1;
  PaperRecord cover{};
  if (!SetPaperFromDescription(pdev, &cover, kCoverPaperEntry, nullptr)) return -1;
  Qvpf::PaperGeometry g;
  g.id = SHORT(kCoverPaperEntry);
  g.width = TenthMm(cover.width);
  g.height = TenthMm(cover.length);
  g.imageableLeft = TenthMm(cover.left);
  g.imageableTop = TenthMm(cover.top);
  // Width and margins are taken from the converted edges, so left edge, imageable width and right
  // margin add up exactly to the sheet width. With width 2100, left 42 and right 2058 the
  // imageable width is 2016 and the right margin 42.
  g.imageableWidth = SHORT(TenthMm(cover.right) - g.imageableLeft);
  g.imageableHeight = SHORT(TenthMm(cover.bottom) - g.imageableTop);
  g.marginLeft = g.imageableLeft;
  g.marginTop = g.imageableTop;
  g.marginRight = SHORT(g.width - TenthMm(cover.right));
  g.marginBottom = SHORT(g.height - TenthMm(cover.bottom));
  const auto* entry = static_cast<const DddPaperRecord*>(cover.entry);
  *sizeCode = entry->attribute;
  // The size code is read from the entry above, so the record may be released only now.
  FreeDddRecord(&cover.entry, 10);
  *paper = g;
  return 0;
}

int SendDescriptionFile(RenderPdev* pdev, int item) {
  if (!pdev) return -1;
  if (!pdev->description || !pdev->description->main) return 0;
  WCHAR* named = GetDddSectionString(pdev->description->main, item, 0);
  if (!named) return 0;
  const std::u16string name(named);
  // The name has been copied, so the block is released before the checks that can return early.
  GlobalFree(named);
  if (!IsPlainFileName(name)) return -1;
  WCHAR folder[kMaxPath] = {};
  if (GetModuleFolder(folder, kMaxPath) == 0) return -1;
  const std::u16string path = std::u16string(folder) + name;
  if (path.size() >= kMaxPath) return -1;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::vector<BYTE> window(kFileWindow);
  int result = 0;
  for (bool end = false; !end;) {
    DWORD filled = 0;
    // Fills the window by reads of up to 512 bytes and then writes it in one go. A file of 40000
    // bytes goes out as 16384, 16384 and 7232 bytes. When the length is an exact multiple of the
    // window, the last pass reads nothing and writes nothing.
    while (filled < kFileWindow) {
      DWORD got = 0;
      if (!ReadFile(file, window.data() + filled, std::min(kFileRead, kFileWindow - filled), &got, nullptr)) {
        result = -1;
        end = true;
        break;
      }
      if (got == 0) {
        end = true;
        break;
      }
      filled += got;
    }
    // Nothing more is written once a write has failed.
    if (result == 0 && filled > 0 && Qvpf::XlPutBytes(pdev->pdl, filled, window.data()) != 0) result = -1;
    if (result != 0) end = true;
  }
  CloseHandle(file);
  return result;
}

void ReadFaxSenderInfo(RenderPdev* pdev, WCHAR data[Qvpf::kBannerDataUnits]) {
  // Clearing the whole block supplies the terminators CopyTextSetting relies on and leaves unset
  // texts empty.
  std::memset(data, 0, Qvpf::kBannerDataUnits * sizeof(WCHAR));
  if (!pdev) return;
  data[Qvpf::kBannerVariant] = WCHAR(Setting(pdev, 1804));
  // The length of a text field is the distance to the next field's offset, so the order of the
  // offsets must match the order of the fields.
  CopyTextSetting(pdev, 1805, data + Qvpf::kBannerTitle, Qvpf::kBannerOwnName - Qvpf::kBannerTitle);
  // Filled only when the job has at least two destinations.
  data[Qvpf::kBannerOwnName] = pdev->fax.settings.destinations >= 2 ? WCHAR(Setting(pdev, 379)) : 0;
  CopyTextSetting(pdev, 1806, data + Qvpf::kBannerName, Qvpf::kBannerChoice1 - Qvpf::kBannerName);
  data[Qvpf::kBannerChoice1] = WCHAR(Setting(pdev, 1807));
  data[Qvpf::kBannerChoice2] = WCHAR(Setting(pdev, 1808));
  data[Qvpf::kBannerPrefix] = WCHAR(Setting(pdev, 1809));
  CopyTextSetting(pdev, 1820, data + Qvpf::kBannerText1, Qvpf::kBannerText2 - Qvpf::kBannerText1);
  CopyTextSetting(pdev, 1821, data + Qvpf::kBannerText2, Qvpf::kBannerText3 - Qvpf::kBannerText2);
  CopyTextSetting(pdev, 1822, data + Qvpf::kBannerText3, Qvpf::kBannerText4 - Qvpf::kBannerText3);
  CopyTextSetting(pdev, 1823, data + Qvpf::kBannerText4, Qvpf::kBannerDataUnits - Qvpf::kBannerText4);
}

// Works in four steps: collect the sources, lay them out as text runs, measure the runs, then
// build the record in a buffer of the measured size and write it.
int WriteFaxCoverRecord(RenderPdev* pdev, const BYTE destination[kFaxDestinationSize]) {
  if (!pdev || !destination) return -1;
  WCHAR data[Qvpf::kBannerDataUnits];
  ReadFaxSenderInfo(pdev, data);
  // The destination's name heads its entry; the two texts the send list
  // gives every destination are the cover's notes.
  const std::u16string name = BlockText(destination, 0, kFaxListEntrySize / 2);
  // Offsets into the destination block are in bytes, while BlockText takes its length in UTF-16
  // units, hence the halving.
  const std::u16string note1 = BlockText(destination, kFaxListEntrySize, (824 - kFaxListEntrySize) / 2);
  const std::u16string note2 = BlockText(destination, 824, (kFaxDestinationSize - 824) / 2);
  WCHAR prefix5141[6] = {}, prefix5143[6] = {};
  CopyTextSetting(pdev, 5141, prefix5141, 6);
  CopyTextSetting(pdev, 5143, prefix5143, 6);
  WCHAR* document = pdev->coreSeam ? Qvpf::GetDocumentBaseName(*pdev->coreSeam) : nullptr;
  std::vector<std::u16string> labels;
  labels.reserve(64);  // the label pointers stay valid
  Qvpf::BannerSources src;
  src.userName = name.c_str();
  src.document = document;
  src.jobKind = Setting(pdev, 4111);
  src.prefixSelector = Setting(pdev, 5142);
  src.note1 = note1.c_str();
  src.note2 = note2.c_str();
  src.prefix5141 = prefix5141;
  src.prefix5143 = prefix5143;
  src.label = ResourceLabel;
  src.context = &labels;
  Qvpf::BannerTextRun runs[Qvpf::kMaxBannerRuns];
  uint32_t count = 0;
  // Here 0 means failure, unlike the functions around it.
  const int laid = Qvpf::BuildBannerRuns(src, data, runs, &count);
  // Released before the layout result is looked at, so the failing path frees it too.
  if (document) GlobalFree(document);
  if (!laid) return -1;
  const int32_t size = Qvpf::MeasureBannerRuns(runs, count);
  if (size < 0) return -1;
  Qvpf::BannerFonts fonts;
  fonts.fonts = &pdev->fonts;
  DeviceDescription* d = pdev->description;
  for (int i = 0; i < 2; ++i)
    fonts.record[i] = d && d->main ? uint16_t(GetDddItemNumber(d->main, kBannerFontItem, 2, i)) : 0;
  fonts.xres = Setting(pdev, 20);
  fonts.yres = Setting(pdev, 21);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  const int32_t n = Qvpf::BuildBannerRecord(fonts, runs, count, record.data(), uint32_t(record.size()));
  if (n < 0) return -1;
  // The builder returns the length it really used, and just that many bytes are sent, even if the
  // measured size was larger.
  return Qvpf::XlPutBytes(pdev->pdl, uint32_t(n), record.data()) == 0 ? 0 : -1;
}

// Puts the cover's paper into pageLayout while the page is written and restores the document's
// layout afterwards. Once a step fails, the remaining output steps are skipped, but the restoring
// at the end still runs.
int WriteFaxCoverPage(RenderPdev* pdev, const BYTE destination[kFaxDestinationSize]) {
  if (!pdev || !destination) return -1;
  const FaxJobSettings& fax = pdev->fax.settings;
  const Qvpf::PageLayoutRecord saved = pdev->pageLayout;
  Qvpf::PageLayoutRecord cover = saved;
  DWORD coverCode = 0;
  int result = GetFaxCoverPaper(pdev, &cover.sheet, &coverCode);
  // The cover is laid out one to one: its logical page is the sheet itself.
  cover.logical = cover.sheet;
  pdev->jobState |= kJobSheetOpen;
  DWORD sizeCode = 0;
  float size[2] = {};
  if (result == 0) {
    // Chooses the size the page is announced with. A cover-only send or cover kind 2 uses the
    // cover paper's own code and leaves the dimensions at 0; separate jobs use the output size
    // kept in pdev->fax; otherwise it is computed from the document's layout.
    if (fax.coverOnly || fax.coverKind == 2) {
      sizeCode = coverCode;
    } else if (fax.separateJobs) {
      sizeCode = pdev->fax.outputSizeCode;
      size[0] = pdev->fax.outputSize[0];
      size[1] = pdev->fax.outputSize[1];
    } else {
      // Computed on a copy, so working out the output paper does not alter the saved layout.
      Qvpf::PageLayoutRecord output = saved;
      result = ComputeOutputPaper(pdev, &output);
      if (result == 0) result = GetPaperSizeCode(pdev, &output.sheet, &sizeCode, size);
    }
  }
  PageState& ps = pdev->pageState;
  ps.contentKind = 2;
  ps.mediaSourceValue = 7;
  if (result == 0) result = BeginPageSide(pdev, kColorKindMono, 0, BYTE(sizeCode), size);
  if (result == 0) result = WritePageFlagsDirective(pdev);
  pdev->jobState |= kJobLogicalPageOpen;
  if (result == 0) result = WriteTraceComment(pdev, u"StartPage", kTraceElapsed);
  if (result == 0 && fax.coverKind == 2 && pdev->coreSeam) {
    BYTE annotation[600];
    const int32_t n = Qvpf::BuildDocNameAnnotation(*pdev->coreSeam, annotation, sizeof annotation);
    // A length of 0 means there is no annotation to write and is no error; a negative one is.
    if (n < 0 || (n > 0 && Qvpf::XlPutBytes(pdev->pdl, uint32_t(n), annotation) != 0)) result = -1;
  }
  if (result == 0) {
    pdev->pageLayout = cover;
    result = SetLogicalPageTransform(pdev);
  }
  if (result == 0 && fax.coverKind == 1) result = SendDescriptionFile(pdev, kCoverFileItem);
  if (result == 0) {
    // The transform is set a second time, after the raw cover file has gone into the stream, so
    // that the record is placed by the cover's layout at the document's resolution.
    pdev->pageLayout.resolutionX = saved.resolutionX;
    pdev->pageLayout.resolutionY = saved.resolutionY;
    result = SetLogicalPageTransform(pdev);
  }
  if (result == 0) result = WriteFaxCoverRecord(pdev, destination);
  if (result == 0) result = WriteTraceComment(pdev, u"EndPage of Logical", kTraceElapsed);
  if (result == 0 && Qvpf::XlPutByte(pdev->pdl, 0x44) != 0) result = -1;  // EndPage
  if (result == 0) result = WriteTraceComment(pdev, u"EndPage of Physical", kTraceElapsed);
  pdev->pageLayout = saved;
  // Cleared on success and failure alike, and before the abort, so no sheet or logical page is
  // still marked open when AbortDocument runs.
  pdev->jobState &= ~(kJobSheetOpen | kJobLogicalPageOpen);
  if (result != 0) AbortDocument(pdev);
  return result;
}

int WriteRequestedFaxCoverPage(RenderPdev* pdev) {
  if (!pdev) return -1;
  ReadFaxJobSettings(pdev);
  // With separate jobs the covers are written by SendExtraRawJobs, one in front of each copy, so
  // none is written here.
  if (pdev->fax.settings.coverKind == 0 || pdev->fax.settings.separateJobs) return 0;
  BYTE destination[kFaxDestinationSize];
  if (GetFaxDestination(pdev, 0, destination) != 0) return 0;  // no list: no cover data
  const int result = WriteFaxCoverPage(pdev, destination);
  // A cover-only send ends none of the document's pages, so the cover is the
  // page the job counts as output.
  WORD& output = pdev->pageState.logicalCounter;
  // The upper bound keeps the 16-bit counter from wrapping round to 0.
  if (result == 0 && IsDirectFaxSinglePage(pdev) && output < 0xFFFF) ++output;
  return result;
}

int OpenNextRawJob(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  HANDLE job = OpenExtraRawJob(pdev->printer, pdev->jobSettings.documentName);
  // The extra job must have a handle of its own: CloseRawJob recognises the document's own job by
  // comparing handles.
  if (!job || job == pdev->printer) return -1;
  pdev->output->printer = job;
  // CloseRawJob leaves the channel closed after an extra job, so it has to be put back into
  // printer mode before the next one can be written.
  if (pdev->output->mode == kOutputClosed) OutputChannelSetMode(pdev->output, kOutputPrinter);
  return 0;
}

int CloseRawJob(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  HANDLE job = pdev->output->printer;
  // The document's own handle is not ended or closed by hand here; just the channel is closed.
  if (job == pdev->printer) return OutputChannelClose(pdev->output);
  // The buffered bytes must leave before the job ends. Page, document and handle are then closed
  // in that order, each even if the one before failed, so that the handle is not leaked.
  int result = OutputChannelFlush(pdev->output) < 0 ? -1 : 0;
  if (!EndPagePrinter(job)) result = -1;
  if (!EndDocPrinter(job)) result = -1;
  if (!ClosePrinter(job)) result = -1;
  pdev->output->printer = nullptr;
  pdev->output->mode = kOutputClosed;
  return result;
}

int FinishJobMonitor(RenderPdev*) { return 0; }

int SendExtraRawJobs(RenderPdev* pdev) {
  if (!pdev || !pdev->output) return -1;
  const FaxJobSettings& fax = pdev->fax.settings;
  const bool cover = fax.coverKind != 0;
  const bool compare = pdev->pdl.transform.compare;
  // Switched off for all the copies and put back after the loop. A failure inside the loop
  // therefore must not return early.
  pdev->pdl.transform.compare = false;
  int result = EndSpooledPageIfOpen(pdev);
  for (WORD i = 0; i < fax.destinations; ++i) {
    BYTE destination[kFaxDestinationSize] = {};
    // A destination whose entry cannot be read still gets the job, just without a cover.
    const bool haveDestination = cover && GetFaxDestination(pdev, i, destination) == 0;
    // The first destination uses the job that is already open, so three destinations open two
    // more. If one cannot be opened, the result is -1 but the remaining destinations are still
    // tried.
    if (i > 0 && OpenNextRawJob(pdev) != 0) {
      result = -1;
      continue;
    }
    result = FaxOr(result, BeginXlSession(pdev));
    if (haveDestination) result = FaxOr(result, WriteFaxCoverPage(pdev, destination));
    // Replays the same spooled pages for every destination, so the spool must not be discarded
    // before the loop has ended.
    result = FaxOr(result, ReplaySpooledJob(pdev));
    result = FaxOr(result, EndXlSession(pdev));
    result = FaxOr(result, CloseRawJob(pdev));
    result = FaxOr(result, FinishJobMonitor(pdev));
  }
  pdev->pdl.transform.compare = compare;
  return result;
}

}  // namespace Rk
