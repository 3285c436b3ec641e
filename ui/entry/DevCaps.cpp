/*
 * Answers a printer driver's DeviceCapabilities queries from the device model, keeping the answers
 * in a cache. The handler finds or makes one object per group of related indexes, and that object
 * either looks in its memory and the stored cache or computes the answer with getCapsFromModel.
 * Callers usually ask twice, first with no buffer for a count and then with a buffer for the list,
 * so the count last given is remembered and bounds what is copied later. Each answer class
 * supplies its cache name, its item size and its loader; the item size must agree with what the
 * copy routines write.
 */
#include "DevCaps.h"

#include <algorithm>
#include <cstring>

#include "DevCapsCache.h"
#include "constraints/CstHandler.h"
#include "constraints/CstResults.h"
#include "devmode/DmEmulation.h"
#include "model/DeviceModel.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Counts characters, so one name in a DC_PAPERNAMES list takes 128 bytes.
constexpr size_t kPaperNameChars = 64;
// One name in a DC_BINNAMES list takes 24 characters, or 48 bytes.
constexpr size_t kBinNameChars = 24;
// The one action value for which removeConstrainedBins drops a bin; bins under other actions stay
// in the list.
constexpr LONG kHideAction = 9;
constexpr LONG kUserPaperNumberCaps = 256;  // a user-defined size

// Copies a name into a fixed slot, cut so that its terminator fits.
void CopyName(WCHAR* slot, size_t chars, const std::u16string& name) {
  // One place is kept for the terminator: a name of 70 characters in a slot of 64 is cut to 63.
  const size_t n = std::min(name.size(), chars - 1);
  // The whole slot is cleared, not just the end. Callers reuse one slot for many names and copy it
  // out in full, so the tail of a longer name would otherwise show up behind a shorter one.
  std::fill(slot, slot + chars, u'\0');
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), slot);
}

// A text attribute of an option, wide or narrow.
bool OptionText(IDeviceModelMgr* manager, PCSTR feature, PCSTR option, PCSTR keyword, std::u16string& text) {
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  if (manager->GetOptionAttribute(feature, option, keyword, &type, &data, &size) != S_OK || !data) return false;
  if (type == kAttrWideText) {
    const WCHAR* w = reinterpret_cast<const WCHAR*>(data);
    // The size bounds the scan, so a value without a terminator ends at its last full character; 7
    // bytes give at most 3.
    size_t n = 0, limit = size / sizeof(WCHAR);
    while (n < limit && w[n]) ++n;
    text.assign(w, n);
    return true;
  }
  if (type == kAttrText) {
    const char* a = reinterpret_cast<const char*>(data);
    size_t n = 0;
    while (n < size && a[n]) ++n;
    text = Utf8ToWide(std::string_view(a, n));
    return true;
  }
  return false;
}

// "PaperDimension" of a "PaperSize" option: a width and height pair in
// thousandths of a millimetre.
bool PaperDimension(IDeviceModelMgr* manager, const std::string& option, LONG& width, LONG& height) {
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  // A stated size must cover the 8 bytes of the pair. A size of 0 passes, and then the manager's
  // pointer alone vouches for them.
  if (manager->GetOptionAttribute("PaperSize", option.c_str(), "PaperDimension", &type, &data, &size) != S_OK ||
      !data || type != kAttrSize || (size != 0 && size < 2 * sizeof(LONG)))
    return false;
  LONG pair[2];
  // Copied bytewise, since a byte pointer promises no alignment for LONG.
  std::memcpy(pair, data, sizeof pair);
  width = pair[0];
  height = pair[1];
  return true;
}

// Clears the option first, so a call that fails without writing leaves an empty string and not an
// earlier value. Some callers ignore the return value and depend on that.
bool CurrentOption(IDeviceModelMgr* manager, const char* feature, std::string& option) {
  option.clear();
  return manager->GetValue(feature, option) == S_OK;
}

}  // namespace

// ---- base ----

bool CDevCaps::deviceCapabilities(WORD index, DWORD phase, PVOID output, DWORD old, DWORD* result) {
  // Gives the code below a place to write when the caller wants no result, so the later steps need
  // no null test.
  DWORD local = 0;
  if (!result) result = &local;
  bool answered = false;
  // In a phase that uses the cache, a miss is answered with false and the model is not asked.
  if (useCache(phase)) {
    std::u16string name;
    if (!getCacheName(index, name)) return false;
    const auto held = memory_.find(index);
    // The stamp is tested again at each call, since an answer that was fresh when it was
    // remembered ages with the object.
    if (held != memory_.end() && CDevCapsCache::IsFreshStamp(held->second.stamp)) {
      answered = answerRemembered(index, held->second, output, result);
    } else {
      if (held != memory_.end()) memory_.erase(held);
      // Only a fresh entry (readCache reads its stamp once).
      answered = readCache(index, output, old, result);
    }
  } else {
    answered = computeAnswer(index, output, old, result);
  }
  // Recorded for counts and lists alike: it is taken as the number of items the caller's next
  // buffer can hold.
  if (answered) given_[index] = *result;
  return answered;
}

// A count can be answered from an entry without items, but a request with a buffer needs hasData.
// An entry made by a count query therefore returns false here and leaves the caller to compute the
// list.
bool CDevCaps::answerRemembered(WORD index, const Remembered& entry, PVOID output, DWORD* result) {
  if (output) {
    // Another process may have stored a longer list since this caller
    // learnt its count: then it is computed for this caller.
    if (!entry.hasData || outgrowsGiven(index, entry.result)) return false;
    // An empty vector may have a null data pointer, which memcpy must not get even for 0 bytes.
    if (!entry.data.empty()) std::memcpy(output, entry.data.data(), entry.data.size());
  }
  *result = entry.result;
  return true;
}

// A list needs both the list result code and a nonzero size for one item. Single-value answers
// have no items to keep, so the checks on item data pass them by.
bool CDevCaps::isList(WORD index) { return resultCode_ == kDevCapsListResult && getCacheDataSize(index, 1) > 0; }

// With no count on record there is nothing to compare, and the buffer is taken to be large enough.
// After a given count of 10, a list of 12 outgrows it and one of 9 does not.
bool CDevCaps::outgrowsGiven(WORD index, DWORD count) {
  if (!isList(index)) return false;
  const auto it = given_.find(index);
  return it != given_.end() && count > it->second;
}

// Asks the model for the count before it lets the model write into the buffer, because the copy
// routines do not know the buffer's length. Without a recorded count, or without a buffer, the
// model is asked directly.
bool CDevCaps::computeAnswer(WORD index, PVOID output, DWORD old, DWORD* result) {
  if (output && isList(index) && given_.count(index)) {
    DWORD count = 0;
    if (!getCapsFromModel(index, nullptr, old, &count)) return false;
    if (outgrowsGiven(index, count)) {
      // The caller's buffer holds the count it was given: the whole list is
      // kept in the cache, the caller gets what fits.
      const DWORD given = given_[index];
      // Sized for the full list. With 10 paper names given and 12 found, this makes 12 * 128 =
      // 1536 bytes, of which the first 1280 go to the caller.
      std::vector<BYTE> whole(getCacheDataSize(index, count));
      DWORD again = 0;
      // The list must have the length just counted, or the buffer and the cached count would not
      // describe the same list.
      if (!getCapsFromModel(index, whole.data(), old, &again) || again != count) return false;
      // Stores the full list under the full count, though this caller gets a shorter one, so that
      // the next count query learns the larger number.
      if (cache_) updateCache(index, whole.data(), count);
      std::memcpy(output, whole.data(), getCacheDataSize(index, given));
      *result = given;
      return true;
    }
  }
  if (!getCapsFromModel(index, output, old, result)) return false;
  if (cache_) updateCache(index, output, *result);
  return true;
}

// A fresh entry is read whole once and then answers from memory while its
// stamp is fresh; a stale or missing one is no answer.
bool CDevCaps::readCache(WORD index, PVOID output, DWORD, DWORD* result) {
  std::u16string name;
  if (!cache_ || !getCacheName(index, name)) return false;
  Remembered entry;
  // The cheap stamp comes first, so a stale entry is dropped before its content is read. The null
  // buffer asks readEntry for the count alone.
  if (!cache_->readStamp(name, &entry.stamp) || !CDevCapsCache::IsFreshStamp(entry.stamp) ||
      !cache_->readEntry(name, nullptr, 0, nullptr, &entry.result))
    return false;
  if (isList(index)) {
    // A count whose list could not be held (a damaged entry) is no hit: the
    // model answers instead of a count no buffer can take.
    if (uint64_t{getCacheDataSize(index, 1)} * entry.result > 0xFFFFFFFFu) return false;
    // The list counts only when it holds exactly as many items as its
    // count says.
    const DWORD size = getCacheDataSize(index, entry.result);
    // Checked before the buffer is made: a damaged count must not make this
    // process take gigabytes for a list that is not there.
    DWORD stored = 0;
    if (cache_->readDataSize(name, &stored) && stored == size) {
      entry.data.resize(size);
      // For an empty list the vector may have no storage, and a null buffer would mean a count
      // query. This byte supplies a pointer that is not null while the size stays 0.
      BYTE none = 0;
      DWORD got = 0, again = 0;
      // The count is read once more with the items and must match the first, since the entry could
      // have been rewritten between the two reads.
      entry.hasData = cache_->readEntry(name, size ? entry.data.data() : &none, size, &got, &again) &&
                      again == entry.result;
    }
    // Drops the bytes of a read that failed halfway or no longer matches.
    if (!entry.hasData) entry.data.clear();
  }
  // A list without its items may still answer a count, but is not kept.
  if (entry.hasData || !isList(index)) memory_[index] = entry;
  return answerRemembered(index, entry, output, result);
}

void CDevCaps::updateCache(WORD index, PVOID output, DWORD count) {
  std::u16string name;
  if (!getCacheName(index, name)) return;
  const DWORD size = getCacheDataSize(index, count);
  // A buffer with no item bytes, such as DC_PAPERS with a count of 0, has nothing to store and
  // goes to the debug message. A plain count has no buffer and is stored.
  if (!output || size > 0) {
    // A count alone leaves the time stamp: the list must be stored first.
    const bool refresh = !(resultCode_ == kDevCapsListResult && !output);
    SYSTEMTIME stamped{};
    // Forgotten before the write, so that a failed write cannot leave an older answer in memory
    // beside it.
    memory_.erase(index);
    // The stamp starts zeroed, so a year of 0 means that none was reported. Such an answer is not
    // remembered, because its freshness could not be judged later.
    if (!cache_ || !cache_->writeEntry(name, output, size, count, refresh, &stamped) || stamped.wYear == 0) return;
    Remembered entry;
    entry.stamp = stamped;
    entry.result = count;
    entry.hasData = output != nullptr;
    // Takes a copy, since the buffer belongs to the caller and may be gone by the next query.
    if (output) entry.data.assign(static_cast<const BYTE*>(output), static_cast<const BYTE*>(output) + size);
    memory_[index] = std::move(entry);
  } else {
    OutputDebugStringA("CDevCaps::updateCache() warning!!");
  }
}

// ---- handler ----

CDevCaps_Handler::CDevCaps_Handler(IDeviceModelMgr* manager, bool postScript, HANDLE printer)
    : manager_(manager), postScript_(postScript), printer_(printer), cache_(new CDevCapsCache(printer)) {}

CDevCaps_Handler::~CDevCaps_Handler() {
  // The objects hold raw pointers to the cache, so they go first.
  objects_.clear();
  cache_.reset();
}

// Takes phase and index in the opposite order from the objects' method. Both are integers, so a
// swapped pair would compile without complaint.
bool CDevCaps_Handler::deviceCapabilities(DWORD phase, WORD index, PVOID output, DWORD old, DWORD* result) {
  // Lives until the return and so spans the several reads and the write that one query may make.
  CDevCapsCache::Hold hold(cache_.get());
  CDevCaps* object = getCapsObject(index);
  return object && object->deviceCapabilities(index, phase, output, old, result);
}

// Objects are kept for the handler's life, which is what carries loaded lists, remembered answers
// and given counts from the count query over to the list query.
CDevCaps* CDevCaps_Handler::getCapsObject(WORD index) {
  for (auto& o : objects_)
    if (o->isTarget(index)) return o.get();
  return createCapsObject(index);
}

// Returns null for an index it does not know, which the handler turns into false. Objects made
// with a null cache cannot read a stored entry, and computeAnswer stores nothing for them.
CDevCaps* CDevCaps_Handler::createCapsObject(WORD index) {
  CDevCapsCache* cache = cache_.get();
  std::unique_ptr<CDevCaps> made;
  switch (index) {
    // The three paper indexes share one object and thus one loaded list, so item i of the numbers,
    // the sizes and the names describes the same paper. The two bin indexes below do the same.
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES:
      if (postScript_)
        made = std::make_unique<CDevCap_PaperCaps_PS>(manager_, cache, printer_);
      else
        made = std::make_unique<CDevCap_PaperCaps_Uni>(manager_, cache, printer_);
      break;
    case DC_MINEXTENT:
    case DC_MAXEXTENT:
      made = std::make_unique<CDevCap_xxxExtentCaps>(manager_, cache, 0);
      break;
    case DC_BINS:
    case DC_BINNAMES:
      made = std::make_unique<CDevCap_InputBinCaps>(manager_, cache, printer_);
      break;
    case DC_DUPLEX:
      made = std::make_unique<CDevCap_Duplex>(manager_, cache, 0);
      break;
    case DC_ENUMRESOLUTIONS:
      made = std::make_unique<CDevCap_EnumResolutions>(manager_, cache);
      break;
    case DC_TRUETYPE:
      made = std::make_unique<CDevCap_TrueType>(manager_, nullptr, 0);
      break;
    case DC_ORIENTATION:
      made = std::make_unique<CDevCap_OrientationCaps>(manager_, nullptr, 0);
      break;
    case DC_COLLATE:
      if (postScript_)
        made = std::make_unique<CDevCap_CollateCaps_PS>(manager_, nullptr, 0);
      else
        made = std::make_unique<CDevCap_CollateCaps>(manager_, nullptr, 0);
      break;
    case DC_STAPLE:
      made = std::make_unique<CDevCap_Staple>(manager_, cache, 0);
      break;
    case DC_COLORDEVICE:
      // No object is made under the PostScript core, so this query answers false there.
      if (postScript_) return nullptr;
      made = std::make_unique<CDevCap_ColorDevice>(manager_, cache, 0);
      break;
    case DC_NUP:
      made = std::make_unique<CDevCap_NupCaps>(manager_);
      break;
    default:
      return nullptr;
  }
  // Reached just by the cases that made an object; the others return before it, so the list holds
  // no null entries.
  objects_.push_back(std::move(made));
  return objects_.back().get();
}

// The caller owns the returned handler and has to delete it. The manager stays the caller's too
// and must outlive the handler.
IDevCapsHandler* CreateDevCapsHandler(IDeviceModelMgr* manager, bool postScript, HANDLE printer) {
  return new CDevCaps_Handler(manager, postScript, printer);
}

// ---- papers ----

bool EnumSpoolerForms(HANDLE printer, std::vector<CapsSpoolerForm>& forms) {
  DWORD needed = 0, count = 0;
  // Called without a buffer to learn the size; its failure is expected, so the return value is not
  // tested.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count)) return false;
  const auto* info = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  // The names point into the buffer, so they are copied before it is freed. The spooler's sequence
  // must be kept, because form number n is later looked up at position n - 1.
  for (DWORD i = 0; i < count; ++i)
    forms.push_back({info[i].pName ? info[i].pName : u"", info[i].Size.cx, info[i].Size.cy});
  return true;
}

// The list result code is what lets isList treat the paper answers as counted items.
CDevCap_PaperCaps::CDevCap_PaperCaps(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer,
                                     bool noSpoolerForms)
    : CDevCaps(manager, cache, kDevCapsListResult), noSpoolerForms_(noSpoolerForms), printer_(printer) {}

bool CDevCap_PaperCaps::isTarget(WORD index) {
  return index == DC_PAPERS || index == DC_PAPERSIZE || index == DC_PAPERNAMES;
}

bool CDevCap_PaperCaps::getCacheName(WORD index, std::u16string& name) {
  switch (index) {
    case DC_PAPERS: name = u"DC_PAPERS"; return true;
    case DC_PAPERSIZE: name = u"DC_PAPERSIZE"; return true;
    case DC_PAPERNAMES: name = u"DC_PAPERNAMES"; return true;
    default: return false;
  }
}

// Bytes for a whole list, matching what the copy routines write: 3 papers take 6 bytes of numbers,
// 24 of sizes and 384 of names.
DWORD CDevCap_PaperCaps::getCacheDataSize(WORD index, DWORD count) {
  switch (index) {
    case DC_PAPERS: return 2 * count;
    case DC_PAPERSIZE: return 8 * count;
    case DC_PAPERNAMES: return 2 * kPaperNameChars * count;
    default: return 0;
  }
}

bool CDevCap_PaperCaps::loadPapers() {
  // An empty list does not count as loaded, so the model is asked again next time.
  if (!papers_.empty()) return true;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList("PaperSize", options, 23))) return false;
  return addPapers(options);
}

bool CDevCap_PaperCaps::addPapers(const std::vector<std::string>& options) {
  // The result of addPaper is ignored on purpose: an option that lacks a needed attribute is left
  // out and the rest still go in.
  for (const auto& option : options) addPaper(option, papers_);
  return true;
}

// Number, display name, form name and size are all required; the form type is not and falls back
// to 0. The entry is appended after the checks, so a refused option leaves the list as it was.
bool CDevCap_PaperCaps::addPaper(const std::string& option, std::vector<CapsPaper>& papers) {
  CapsPaper p;
  if (!getFormId(option, p.number) || !getDisplayName(option, p.displayName) || !getFormName(option, p.formName) ||
      !getPaperDimension(option, p.width, p.height))
    return false;
  p.formType = getFormType(option);
  p.optionName = option;
  papers.push_back(std::move(p));
  return true;
}

// With no buffer this just counts. With one, it writes the full list, so the caller must already
// have made sure that it fits.
bool CDevCap_PaperCaps::getCapsFromModel(WORD index, PVOID output, DWORD, DWORD* result) {
  if (!loadPapers()) return false;
  if (output) copyOutput(index, output);
  *result = static_cast<DWORD>(papers_.size());
  return true;
}

void CDevCap_PaperCaps::copyOutput(WORD index, PVOID output) {
  if (index == DC_PAPERS) copyPaperNumbers(output);
  if (index == DC_PAPERSIZE) copyPaperSizes(output);
  if (index == DC_PAPERNAMES) copyPaperNames(output);
}

void CDevCap_PaperCaps::copyPaperNumbers(PVOID output) {
  auto* out = static_cast<BYTE*>(output);
  for (const auto& p : papers_) {
    // DC_PAPERS items are 16 bits wide, so the number is narrowed before it is copied.
    const WORD n = static_cast<WORD>(p.number);
    std::memcpy(out, &n, sizeof n);
    out += sizeof n;
  }
}

void CDevCap_PaperCaps::copyPaperSizes(PVOID output) {
  auto* out = static_cast<BYTE*>(output);
  for (const auto& p : papers_) {
    // Width then height, 8 bytes per paper, which is the layout of a POINT.
    const LONG pair[2] = {p.width, p.height};
    std::memcpy(out, pair, sizeof pair);
    out += sizeof pair;
  }
}

void CDevCap_PaperCaps::copyPaperNames(PVOID output) {
  auto* out = static_cast<BYTE*>(output);
  WCHAR slot[kPaperNameChars];
  for (const auto& p : papers_) {
    // CopyName clears the slot for each paper, which is what allows one slot to serve the whole
    // loop.
    CopyName(slot, kPaperNameChars, getPaperName(p));
    std::memcpy(out, slot, sizeof slot);
    out += sizeof slot;
  }
}

// Thousandths of a millimetre become tenths, the unit DC_PAPERSIZE reports: 210000 becomes 2100.
// The division truncates, so 215950 becomes 2159. Sizes from the model and from spooler forms both
// pass through here.
void CDevCap_PaperCaps::toTenthsOfMillimetre(LONG& width, LONG& height) {
  width /= 100;
  height /= 100;
}

bool CDevCap_PaperCaps::getFormName(const std::string& option, std::u16string& name) {
  return OptionText(manager_, "PaperSize", option.c_str(), "FormName", name);
}

bool CDevCap_PaperCaps::getDisplayName(const std::string& option, std::u16string& name) {
  return manager_->GetOptionDisplayName("PaperSize", option, name);
}

bool CDevCap_PaperCaps::getPaperDimension(const std::string& option, LONG& width, LONG& height) {
  if (!PaperDimension(manager_, option, width, height)) return false;
  toTenthsOfMillimetre(width, height);
  return true;
}

// The first value counts and must parse as a number; otherwise addPaper leaves the option out.
bool CDevCap_PaperCaps::getFormId(const std::string& option, LONG& id) {
  std::vector<std::string> values;
  if (manager_->GetOptionAttribute("PaperSize", option, "FormID", values) != S_OK || values.empty()) return false;
  DWORD v = 0;
  if (!ParseUInt(values[0].c_str(), v)) return false;
  id = static_cast<LONG>(v);
  return true;
}

// A missing or too short attribute reads as 0, the very type for which the PostScript variant may
// add a second entry.
LONG CDevCap_PaperCaps::getFormType(const std::string& option) {
  DWORD type = 0, size = 0;
  PBYTE data = nullptr;
  if (manager_->GetOptionAttribute("PaperSize", option.c_str(), "FormType", &type, &data, &size) != S_OK || !data ||
      (size != 0 && size < sizeof(LONG)))
    return 0;
  LONG v = 0;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// The host-based core: the spooler forms are fetched with the list, and
// the caller's paper, when it is a spooler form that no option has, is
// added last.
bool CDevCap_PaperCaps_Uni::loadPapers() {
  if (!papers_.empty()) return true;
  // Set on success alone, so a failed enumeration can be tried again while no papers are loaded.
  if (!formsHeld_) formsHeld_ = EnumSpoolerForms(printer_, forms_);
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList("PaperSize", options, 23))) return false;
  addPapers(options);
  // Comes after the options, because it first looks for an option that already has the number.
  addDevmodeForm(papers_);
  return true;
}

void CDevCap_PaperCaps_Uni::addDevmodeForm(std::vector<CapsPaper>& papers) {
  const DEVMODEW* dm = manager_->GetPublicDevmode();
  // A device mode may be shorter than the current structure, so dmSize must reach past dmPaperSize
  // before the field is read.
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmPaperSize) + sizeof dm->dmPaperSize) return;
  const LONG n = static_cast<SHORT>(dm->dmPaperSize);
  // 0 names no paper and 256 is a user-defined size; neither is the number of a spooler form.
  if (n == 0 || n == kUserPaperNumberCaps) return;
  if (std::any_of(papers.begin(), papers.end(), [n](const CapsPaper& p) { return p.number == n; })) return;
  // Form numbers start at 1: with 120 forms, number 119 is found at position 118, while 121 and
  // negative numbers are refused.
  if (!formsHeld_ || n < 1 || static_cast<size_t>(n) > forms_.size()) return;
  CapsPaper p;
  // The entry has no option of its own, so it carries the currently selected one.
  if (!CurrentOption(manager_, "PaperSize", p.optionName)) return;
  const CapsSpoolerForm& form = forms_[static_cast<size_t>(n - 1)];
  p.number = n;
  p.width = form.cx;
  p.height = form.cy;
  toTenthsOfMillimetre(p.width, p.height);
  p.formName = p.displayName = form.name;
  papers.push_back(std::move(p));
}

// The PostScript core: the spooler forms are read when the object is made.
CDevCap_PaperCaps_PS::CDevCap_PaperCaps_PS(IDeviceModelMgr* manager, CDevCapsCache* cache, HANDLE printer)
    : CDevCap_PaperCaps(manager, cache, printer, true) {
  // A failure leaves the forms empty. The range check in addPaper then fails for each number, and
  // no second entries are made.
  EnumSpoolerForms(printer, forms_);
}

// May add two entries for one option: one under its own form number, and one under the number in
// "*dmPaperSize:" with that spooler form's size and name. With FormID 300 and "*dmPaperSize:" 9,
// the list gets 300 and then 9, the latter sized from form 9. A missing or unusable second number
// still counts as success, since the first entry is in.
bool CDevCap_PaperCaps_PS::addPaper(const std::string& option, std::vector<CapsPaper>& papers) {
  if (!CDevCap_PaperCaps::addPaper(option, papers)) return false;
  const CapsPaper first = papers.back();
  if (first.formType != 0) return true;
  std::vector<std::string> values;
  if (manager_->GetOptionAttribute("PaperSize", option, "*dmPaperSize:", values) != S_OK || values.empty())
    return true;
  DWORD n = 0;
  if (!ParseUInt(values[0].c_str(), n) || static_cast<LONG>(n) == first.number || n < 1 || n > forms_.size())
    return true;
  // Starting from a copy keeps the option name and the display name; the number, the size and the
  // form name are replaced below.
  CapsPaper second = first;
  const CapsSpoolerForm& form = forms_[n - 1];
  second.number = static_cast<LONG>(n);
  second.width = form.cx;
  second.height = form.cy;
  toTenthsOfMillimetre(second.width, second.height);
  second.formName = form.name;
  papers.push_back(std::move(second));
  return true;
}

bool CDevCap_PaperCaps_PS::loadPapers() {
  if (!papers_.empty()) return true;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList("PaperSize", options, 23))) return false;
  addPapers(options);
  std::vector<std::string> defaults;
  LONG width = 0, height = 0;
  std::u16string custom;
  if (manager_->GetFeatureAttribute("PaperSize", "DefaultOption", defaults) != S_OK || defaults.empty() ||
      !getPaperDimension(defaults[0], width, height) ||
      !manager_->GetOptionDisplayName("PaperSize", "SpecifySize", custom))
    return false;
  // The custom paper is added last, under number 256. It takes the size of the default option and
  // uses its display name as the form name too.
  CapsPaper p;
  p.number = kUserPaperNumberCaps;
  p.width = width;
  p.height = height;
  p.optionName = "SpecifySize";
  p.formName = p.displayName = custom;
  papers_.push_back(std::move(p));
  return true;
}

// ---- extents ----

bool CDevCap_xxxExtentCaps::getCacheName(WORD index, std::u16string& name) {
  if (index == DC_MINEXTENT) name = u"DC_MINEXTENT";
  else if (index == DC_MAXEXTENT) name = u"DC_MAXEXTENT";
  else return false;
  return true;
}

bool CDevCap_xxxExtentCaps::loadSizes() {
  if (loaded_) return true;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList("PaperSize", options, 1))) return false;
  // A flag, not the list's length, marks the load, so a model without usable sizes is not asked
  // again.
  loaded_ = addSizes(options);
  return loaded_;
}

bool CDevCap_xxxExtentCaps::addSizes(const std::vector<std::string>& options) {
  for (const auto& option : options) {
    LONG w = 0, h = 0;
    // Options without a readable dimension are skipped and do not fail the load.
    if (getPaperDimension(option, w, h)) sizes_.emplace_back(w, h);
  }
  return true;
}

bool CDevCap_xxxExtentCaps::getPaperDimension(const std::string& option, LONG& width, LONG& height) {
  if (!PaperDimension(manager_, option, width, height)) return false;
  width /= 100;
  height /= 100;
  return true;
}

// Width and height are maximised separately, so the result need not be a real paper: 2100 x 2970
// and 1050 x 4000 give 2100 x 4000. The width goes into the low word, the height into the high
// word.
DWORD CDevCap_xxxExtentCaps::getMaxExtent() {
  WORD w = 0, h = 0;
  for (auto [cx, cy] : sizes_) {
    if (static_cast<LONG>(w) < cx) w = static_cast<WORD>(cx);
    if (static_cast<LONG>(h) < cy) h = static_cast<WORD>(cy);
  }
  return static_cast<DWORD>(MAKELONG(w, h));
}

// The smallest width and the smallest height are also found separately. Both start at 0xFFFF, so
// the first smaller value replaces them.
DWORD CDevCap_xxxExtentCaps::getMinExtent() {
  WORD w = 0xFFFF, h = 0xFFFF;
  for (auto [cx, cy] : sizes_) {
    if (cx < static_cast<LONG>(w)) w = static_cast<WORD>(cx);
    if (cy < static_cast<LONG>(h)) h = static_cast<WORD>(cy);
  }
  return static_cast<DWORD>(MAKELONG(w, h));
}

// The answer is the packed return value itself, so the output buffer is ignored. An index other
// than DC_MAXEXTENT gets the minimum; getCacheName is what limits the names to two.
bool CDevCap_xxxExtentCaps::getCapsFromModel(WORD index, PVOID, DWORD, DWORD* result) {
  if (!loadSizes()) return false;
  *result = index == DC_MAXEXTENT ? getMaxExtent() : getMinExtent();
  return true;
}

// ---- bins ----

bool CDevCap_InputBinCaps::getCacheName(WORD index, std::u16string& name) {
  if (index == DC_BINS) name = u"DC_BINS";
  else if (index == DC_BINNAMES) name = u"DC_BINNAMES";
  else return false;
  return true;
}

bool CDevCap_InputBinCaps::getCapsFromModel(WORD index, PVOID output, DWORD, DWORD* result) {
  if (!loadBins()) return false;
  if (output) copyOutput(index, output);
  *result = static_cast<DWORD>(bins_.size());
  return true;
}

bool CDevCap_InputBinCaps::loadBins() {
  if (loaded_) return true;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList("InputBin", options, 0))) return false;
  // Built aside and moved in when complete, so a failure halfway leaves no partial list to be
  // answered from later.
  std::vector<CapsBin> bins;
  if (!buildBins(options, bins)) return false;
  removeConstrainedBins(bins);
  bins_ = std::move(bins);
  loaded_ = true;
  return true;
}

// Fills the map with pairs of driver bin number and Windows bin number. No file, no section, or a
// "DevmodeEmulation" other than "On" leaves it empty, which buildBins takes as no renumbering.
void CDevCap_InputBinCaps::readEmulatedBinMap(std::vector<std::pair<DWORD, DWORD>>& map) {
  const std::u16string cfg = GetDependentFileByExtension(printer_, u".cfg");
  if (cfg.empty()) return;
  DmeHandle* handle = DmeOpen(cfg.c_str());
  if (!handle) return;
  std::string emulation;
  if (handle->sectionFound && CurrentOption(manager_, "DevmodeEmulation", emulation) && emulation == "On") {
    DWORD count = 0;
    DmeBinPair* pairs = nullptr;
    if (DmeGetBinMappings(&handle, 3, &count, &pairs) == 1 && pairs)
      for (DWORD i = 0; i < count; ++i) map.emplace_back(pairs[i].driverValue, pairs[i].windowsValue);
    delete[] pairs;
  }
  // Reached whether or not mappings were read, so the opened handle is closed on each path.
  DmeClose(&handle);
}

bool CDevCap_InputBinCaps::buildBins(const std::vector<std::string>& options, std::vector<CapsBin>& bins) {
  std::string method;
  // The extra entry needs a readable selection method other than "Application". It goes in first,
  // and the mapping below does not touch it.
  if (CurrentOption(manager_, "PaperTraySelectionMethod", method) && method != "Application") {
    CapsBin formSource;
    // 15 is the number Windows defines as DMBIN_FORMSOURCE.
    formSource.number = 15;
    std::u16string name;
    if (manager_->GetOptionDisplayName("DefaultSource", "FormSource", name))
      CopyName(formSource.name, kBinNameChars, name);
    bins.push_back(formSource);
  }
  std::vector<std::pair<DWORD, DWORD>> map;
  readEmulatedBinMap(map);

  std::vector<CapsBin> working;
  for (const auto& option : options) {
    std::vector<std::string> values;
    // An option without a bin number or without a display name cannot be offered and is skipped.
    if (manager_->GetOptionAttribute("InputBin", option, "*DdmMap:", values) != S_OK || values.empty()) continue;
    std::u16string name;
    if (!manager_->GetOptionDisplayName("InputBin", option, name)) continue;
    CapsBin bin;
    bin.number = static_cast<WORD>(StringToUInt(values[0]));
    CopyName(bin.name, kBinNameChars, name);
    working.push_back(bin);
  }
  if (map.empty()) {
    bins.insert(bins.end(), working.begin(), working.end());
    return true;
  }
  // A mapped bin appears once, under the number applications see; a bin
  // that already had that number gives way to it.
  for (const auto& bin : working)
    if (std::none_of(map.begin(), map.end(),
                     [&](const auto& m) { return m.second == bin.number || m.first == bin.number; }))
      bins.push_back(bin);
  // Renumbered bins follow in map order. With bins 1, 2 and 3 and the pair 2 to 7, the list
  // becomes 1, 3 and then 7 with the name of bin 2. A pair whose driver number matches no bin adds
  // nothing.
  for (const auto& m : map) {
    auto it = std::find_if(working.begin(), working.end(), [&](const CapsBin& b) { return b.number == m.first; });
    if (it == working.end()) continue;
    CapsBin renumbered = *it;
    renumbered.number = static_cast<WORD>(m.second);
    bins.push_back(renumbered);
  }
  return true;
}

// Drops bins whose option the constraint handler marks with the hide action. If no handler can be
// made or the evaluation fails, the list is left as it is.
void CDevCap_InputBinCaps::removeConstrainedBins(std::vector<CapsBin>& bins) {
  std::unique_ptr<CCstHandler> handler(CCstHandler::Create(manager_->GetDeviceDescription(), manager_));
  if (!handler) return;
  CCstOptionsInfo info;
  if (!handler->GetConstrainedOptions(nullptr, 0, "InputBin", info)) return;
  for (const auto& entry : info.GetEntries()) {
    if (entry.action != kHideAction) continue;
    std::vector<std::string> values;
    if (manager_->GetOptionAttribute("InputBin", entry.option, "*DdmMap:", values) != S_OK || values.empty())
      continue;
    const WORD number = static_cast<WORD>(StringToUInt(values[0]));
    // The match is by number, so several bins that share it are removed together.
    bins.erase(std::remove_if(bins.begin(), bins.end(), [number](const CapsBin& b) { return b.number == number; }),
               bins.end());
  }
}

void CDevCap_InputBinCaps::copyOutput(WORD index, PVOID output) {
  if (index == DC_BINS) copyBinNumbers(output);
  if (index == DC_BINNAMES) copyBinNames(output);
}

void CDevCap_InputBinCaps::copyBinNumbers(PVOID output) {
  auto* out = static_cast<BYTE*>(output);
  for (const auto& b : bins_) {
    std::memcpy(out, &b.number, sizeof b.number);
    out += sizeof b.number;
  }
}

void CDevCap_InputBinCaps::copyBinNames(PVOID output) {
  auto* out = static_cast<BYTE*>(output);
  for (const auto& b : bins_) {
    // Copies the full fixed-width slot, so names stay at equal distances in the caller's buffer.
    std::memcpy(out, b.name, sizeof b.name);
    out += sizeof b.name;
  }
}

// ---- resolutions ----

bool CDevCap_EnumResolutions::getCacheName(WORD index, std::u16string& name) {
  if (index != DC_ENUMRESOLUTIONS) return false;
  name = u"DC_ENUMRESOLUTIONS";
  return true;
}

bool CDevCap_EnumResolutions::loadResolutions() {
  if (loaded_) return true;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList("Resolution", options, 0))) return false;
  // The table just translates names; the options decide the order of the answer. "DPI1200", "Fine"
  // and "DPI600" give 1200 and 600, with "Fine" left out.
  static const struct {
    const char* name;
    LONG dpi;
  } kKnown[] = {{"DPI600", 600}, {"DPI1200", 1200}, {"DPI300", 300}, {"DPI400", 400}, {"DPI200", 200}};
  // Other names are no resolution the application can ask for.
  for (const auto& option : options)
    for (const auto& k : kKnown)
      if (option == k.name) pairs_.emplace_back(k.dpi, k.dpi);
  loaded_ = true;
  return true;
}

bool CDevCap_EnumResolutions::getCapsFromModel(WORD, PVOID output, DWORD, DWORD* result) {
  if (!loadResolutions()) return false;
  if (output) copyResolutions(output);
  *result = static_cast<DWORD>(pairs_.size());
  return true;
}

void CDevCap_EnumResolutions::copyResolutions(PVOID output) {
  auto* out = static_cast<BYTE*>(output);
  for (auto [x, y] : pairs_) {
    // Horizontal and vertical resolution as two LONGs, 8 bytes per entry.
    const LONG pair[2] = {x, y};
    std::memcpy(out, pair, sizeof pair);
    out += sizeof pair;
  }
}

// ---- one setting ----

bool CDevCap_Duplex::getCacheName(WORD index, std::u16string& name) {
  if (index != DC_DUPLEX) return false;
  name = u"DC_DUPLEX";
  return true;
}

bool CDevCap_Duplex::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  std::string option;
  // A setting that cannot be read gives no answer, so "not known" is kept apart from the 0 for "no
  // duplex".
  if (!CurrentOption(manager_, "DuplexOption", option)) return false;
  *result = option == "True" ? 1 : 0;
  return true;
}

bool CDevCap_Staple::getCacheName(WORD index, std::u16string& name) {
  if (index != DC_STAPLE) return false;
  name = u"DC_STAPLE";
  return true;
}

bool CDevCap_Staple::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  std::string option;
  // Whatever finisher is selected counts as able to staple, except "None".
  if (CurrentOption(manager_, "Finisher", option)) *result = option != "None" ? 1 : 0;
  return true;
}

bool CDevCap_ColorDevice::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  std::string option;
  // "Mono" is the one imager type reported as no colour.
  if (CurrentOption(manager_, "pfsst_ImagerType", option)) *result = option != "Mono" ? 1 : 0;
  return true;
}

// ---- constants ----

bool CDevCap_TrueType::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  *result = DCTT_BITMAP | DCTT_DOWNLOAD | DCTT_SUBDEV;
  return true;
}

// The answer is the angle in degrees between portrait and landscape.
bool CDevCap_OrientationCaps::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  *result = 90;
  return true;
}

bool CDevCap_CollateCaps::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  *result = 1;
  return true;
}

// The list has the single entry 1, one page per sheet, so the result is a count of 1 that happens
// to equal the entry.
bool CDevCap_NupCaps::getCapsFromModel(WORD, PVOID output, DWORD, DWORD* result) {
  if (output) {
    const LONG one = 1;
    std::memcpy(output, &one, sizeof one);
  }
  *result = 1;
  return true;
}

// ---- collation under the PostScript core ----

bool CDevCap_CollateCaps_PS::deviceCapabilities(WORD index, DWORD phase, PVOID output, DWORD old, DWORD* result) {
  // Always after the caller's device modes are loaded.
  if (phase == 0) return false;
  return CDevCaps::deviceCapabilities(index, phase, output, old, result);
}

bool CDevCap_CollateCaps_PS::getCapsFromModel(WORD, PVOID, DWORD, DWORD* result) {
  std::string spooling, hardDisk, ramDisk, memory, jobType, sort;
  // Settings that cannot be read get a default here and for "ElectronicSort"; the other four stay
  // empty and match none of the names compared below.
  if (!CurrentOption(manager_, "%MetafileSpooling", spooling)) spooling = "False";
  CurrentOption(manager_, "HardDisk", hardDisk);
  CurrentOption(manager_, "RamDisk", ramDisk);
  CurrentOption(manager_, "InstalledMemory", memory);
  CurrentOption(manager_, "JobType", jobType);
  if (!CurrentOption(manager_, "ElectronicSort", sort)) sort = "Off";

  std::string verdict = "True";
  std::unique_ptr<CCstHandler> handler(CCstHandler::Create(manager_->GetDeviceDescription(), manager_));
  std::vector<std::string> short_;
  // The macro lists the memory sizes too small for collation. The disk checks apply just when the
  // installed size is among them; otherwise the verdict stays "True".
  if (handler && handler->EvaluateMacro("@CM_InstalledMemory_NotEnough_forCollate", "", short_) &&
      std::find(short_.begin(), short_.end(), memory) != short_.end()) {
    // A hard disk keeps the verdict "True" despite short memory. Without one, a RAM disk reported
    // as "False" turns it to "False".
    if (hardDisk == "False") verdict = ramDisk != "False" ? "True" : "False";
    // Runs after the line above and can overturn it: with a RAM disk but no hard disk, collation
    // remains for "SecurePrint" and "SamplePrint" jobs and is denied to others.
    if (hardDisk == "False" && ramDisk == "True" && jobType != "SecurePrint" && jobType != "SamplePrint")
      verdict = "False";
  }
  // Metafile spooling outranks the memory verdict and the sort setting. Without it both must
  // agree: a verdict of "True" with "ElectronicSort" at "Off" still gives 0.
  if (spooling != "False")
    *result = 1;
  else
    *result = verdict != "False" && sort != "Off" ? 1 : 0;
  return true;
}

}  // namespace Qvpf
