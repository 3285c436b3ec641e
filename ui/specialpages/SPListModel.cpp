/*
 * Keeps the ordered list of special pages behind a list view, with one level of undo, and converts
 * it from and to the stored record. Parse fills elements_ from the record's bytes, the cover, add,
 * edit, move and delete operations change it, and BuildRecord turns it back into bytes. New
 * settings arrive as current values of the data manager, not as arguments. Operations that Undo
 * reverses leave the former list in undoCopy_. Covers stand at the ends, with inserts and
 * exceptions between them by page; an added exception takes its pages from exceptions with other
 * settings.
 */
#include "SPListModel.h"

#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "PageList.h"
#include "SPConstraintMgr.h"
#include "util/StringUtil.h"
#include <algorithm>

namespace Qvpf {
namespace {

constexpr LONG kActionDimmed = 8;

bool IsCover(const CSPElement& e) { return e.GetType() == kSPKindFrontCover || e.GetType() == kSPKindBackCover; }
bool IsSelected(const CSPElement& e) { return e.GetState() == kSPSelected; }
// Page 0 marks an insert that lies before the first page.
bool IsBeforeInsert(const CSPElement& e) { return e.GetType() == kSPKindInsert && e.GetPage() == 0; }

// Needs a non-null data manager. A failed read gives an empty string, so callers cannot tell it
// from an empty value.
std::string Value(IDataMgr* data, const char* feature) {
  std::string value;
  if (FAILED(data->GetValue(feature, value))) value.clear();
  return value;
}

LONG IntValue(IDataMgr* data, const char* feature) {
  LONG value = 0;
  if (FAILED(data->GetSettingInt(feature, value))) value = 0;
  return value;
}

}  // namespace

// Takes deep copies, since the edit methods change elements in place and shared elements would
// change in the undo copy too. Has to run before the change it is meant to reverse, and drops the
// copy kept until then.
void CSP_ListViewDisplayInfo::SaveUndoCopy() {
  undoCopy_.clear();
  for (const auto& e : elements_) undoCopy_.emplace_back(e->Clone());
}

uint32_t CSP_ListViewDisplayInfo::Count(int32_t kind) const {
  uint32_t n = 0;
  for (const auto& e : elements_) n += e->GetType() == kind;
  return n;
}

bool CSP_ListViewDisplayInfo::HasSelection() const {
  for (const auto& e : elements_)
    if (IsSelected(*e)) return true;
  return false;
}

// Returns the kind shared by the selected elements, or 5 when they are mixed or nothing is
// selected; count tells these two apart. Front and back covers count as one kind, and the first
// one found is reported: both covers selected give kind 1 and count 2, an insert with an exception
// gives 5 and count 2.
int CSP_ListViewDisplayInfo::GetSelectionKind(int& count) const {
  count = 0;
  int kind = 5;
  for (const auto& e : elements_) {
    if (!IsSelected(*e)) continue;
    if (count++ == 0) {
      kind = e->GetType();
    } else if (kind == kSPKindFrontCover || kind == kSPKindBackCover) {
      if (!IsCover(*e)) kind = 5;
    } else if (kind != 5 && e->GetType() != kind) {
      // Once mixed, the result stays 5, but the loop goes on so that count covers the whole
      // selection.
      kind = 5;
    }
  }
  return kind;
}

bool CSP_ListViewDisplayInfo::IsSelectionOneKind() const {
  int count = 0;
  return GetSelectionKind(count) != 5 && count != 0;
}

// Leaves one element selected as long as the list is not empty: the first survivor after the first
// deleted run, otherwise the front. From A, [B], C, D it selects C; from A, B, [C] it selects A.
bool CSP_ListViewDisplayInfo::RemoveSelected() {
  if (elements_.empty() || !HasSelection()) return false;
  SaveUndoCopy();
  bool selectedOne = false, deletedLast = false;
  for (auto it = elements_.begin(); it != elements_.end();) {
    if (IsSelected(**it)) {
      it = elements_.erase(it);
      deletedLast = true;
      continue;
    }
    // Just one survivor is selected: [A], B, [C], D leaves B selected and D not.
    if (deletedLast && !selectedOne) {
      (*it)->SetState(kSPSelected);
      selectedOne = true;
    }
    deletedLast = false;
    ++it;
  }
  if (!selectedOne && !elements_.empty()) elements_.front()->SetState(kSPSelected);
  SetChanged(true);
  return true;
}

bool CSP_ListViewDisplayInfo::DeleteSelected(IDataMgr* data) {
  bool removed = RemoveSelected();
  SyncCoverOptionsValue(data);
  return removed;
}

bool CSP_ListViewDisplayInfo::RemoveAll() {
  if (elements_.empty()) return false;
  // The list is moved, not cloned, because it is to be emptied anyway; the undo copy keeps the
  // selection as it was.
  undoCopy_ = std::move(elements_);
  elements_.clear();
  SetChanged(true);
  return true;
}

bool CSP_ListViewDisplayInfo::DeleteAll(IDataMgr* data) {
  // Without a record read so far the list would be empty and the deletion would find nothing, so
  // the stored one is loaded first.
  if (!hasImage_) Load(data);
  bool removed = RemoveAll();
  SyncCoverOptionsValue(data);
  return removed;
}

// Puts the former list back. undoCopy_ is empty afterwards, so there is no second step back and no
// redo.
bool CSP_ListViewDisplayInfo::Undo(IDataMgr* data) {
  if (lastOperation_ == 0 || lastOperation_ == 7) return false;
  if (lastOperation_ >= 1 && lastOperation_ <= 3) {
    // The states saved in the copy are dropped, because the selection is worked out anew below.
    // Matching still works, since DiffersFrom ignores the state.
    for (auto& u : undoCopy_) u->SetState(kSPNotSelected);
    CSPElement* previous = nullptr;
    CSPElement* toSelect = nullptr;
    bool allFound = true;
    for (const auto& e : elements_) {
      CSPElement* match = nullptr;
      for (auto& u : undoCopy_)
        if (!u->DiffersFrom(e.get())) {
          match = u.get();
          break;
        }
      if (match == nullptr) {
        // The first current element that the old list lacks marks the place of the change. Its
        // predecessor's match is selected, or the front when the change was at the start. With old
        // A, B and current A, X, B, that is A.
        toSelect = previous != nullptr ? previous : (undoCopy_.empty() ? nullptr : undoCopy_.front().get());
        allFound = false;
        break;
      }
      previous = match;
    }
    // When each current element is also in the old list, as after a pure deletion, the old front
    // is selected.
    if (allFound && !undoCopy_.empty()) toSelect = undoCopy_.front().get();
    if (toSelect != nullptr) toSelect->SetState(kSPSelected);
  }
  elements_ = std::move(undoCopy_);
  undoCopy_.clear();
  // Runs on the restored list, since the step above selects a single element and may pick just one
  // of two covers.
  SyncCoverSelection();
  SetChanged(true);
  SyncCoverOptionsValue(data);
  return true;
}

// Walks from front to back, so neighbouring selected elements move one place together: A, [B], [C]
// becomes [B], [C], A. CanMoveSelectedUp has to be true beforehand; it is not tested here.
bool CSP_ListViewDisplayInfo::MoveSelectedUp() {
  SaveUndoCopy();
  for (auto it = std::next(elements_.begin()); !elements_.empty() && it != elements_.end(); ++it)
    if (IsSelected(**it)) std::swap(*it, *std::prev(it));
  SetChanged(true);
  return true;
}

// Walks from back to front for the same reason: [A], [B], C becomes C, [A], [B]. In the other
// direction A would be carried along with each swap.
bool CSP_ListViewDisplayInfo::MoveSelectedDown() {
  SaveUndoCopy();
  // std::prev by 2 needs at least two elements.
  if (elements_.size() >= 2)
    for (auto it = std::prev(elements_.end(), 2);; --it) {
      if (IsSelected(**it)) std::swap(*it, *std::next(it));
      if (it == elements_.begin()) break;
    }
  SetChanged(true);
  return true;
}

// Moving is allowed only among inserts at one place. Everything from the element before the first
// selected one to the last selected one must be an insert with the same page text, so the page
// order of the list is kept. Gaps in the selection are fine within such a group.
bool CSP_ListViewDisplayInfo::CanMoveSelectedUp(IDataMgr* data) const {
  if (elements_.empty() || !HasSelection() || IsSelected(*elements_.front())) return false;
  auto first = elements_.begin();
  while (!IsSelected(**first)) ++first;
  auto last = std::prev(elements_.end());
  while (!IsSelected(**last)) --last;
  std::u16string page = (*first)->GetPageText(data);
  // The predecessor exists, because the test above rules out a selected front element.
  for (auto it = std::prev(first);; ++it) {
    if ((*it)->GetType() != kSPKindInsert || (*it)->GetPageText(data) != page) return false;
    if (it == last) return true;
  }
}

bool CSP_ListViewDisplayInfo::CanMoveSelectedDown(IDataMgr* data) const {
  if (elements_.empty() || !HasSelection() || IsSelected(*elements_.back())) return false;
  auto first = elements_.begin();
  while (!IsSelected(**first)) ++first;
  auto last = std::prev(elements_.end());
  while (!IsSelected(**last)) --last;
  std::u16string page = (*first)->GetPageText(data);
  // Includes the element after the last selected one, as it would trade places with the selection.
  // It exists because the back element is not selected.
  for (auto it = first;; ++it) {
    if ((*it)->GetType() != kSPKindInsert || (*it)->GetPageText(data) != page) return false;
    if (it == std::next(last)) return true;
  }
}

// Looks at what an undo would bring back: it is blocked when the dialog that adds such an element
// is dimmed, or when the element's page is constrained.
bool CSP_ListViewDisplayInfo::UndoCopyHasBlockedElement(IDataMgr* data) const {
  for (const auto& u : undoCopy_) {
    const char* feature = IsCover(*u)                          ? "OpenAddCovers"
                          : u->GetType() == kSPKindInsert      ? "OpenAddInserts"
                          : u->GetType() == kSPKindException   ? "OpenAddExceptions"
                                                               : nullptr;
    if (feature != nullptr && data->GetFeatureAction(feature) == kActionDimmed) return true;
    if (CSPConstraintMgr::GetInstance()->IsPageConstrained(data, u.get())) return true;
  }
  return false;
}

// An empty undo copy does not prevent undoing; this is how the first element added to an empty
// list is taken back.
bool CSP_ListViewDisplayInfo::CanUndo(IDataMgr* data) const {
  return lastOperation_ != 0 && lastOperation_ != 7 && !UndoCopyHasBlockedElement(data);
}

// Reads the cover from the current values. Both covers store the same "CoverOptions" keyword,
// which RemoveFrontOnlyCover and SyncCoverOptionsValue read later.
std::unique_ptr<CSPElement> CSP_ListViewDisplayInfo::MakeCover(IDataMgr* data, bool back) const {
  // The back cover takes the second paper set.
  auto name = [back](const char* base) { return std::string(base) + (back ? "2nd" : ""); };
  return std::make_unique<CSP_CoverElement>(
      Value(data, "CoverOptions"), Value(data, name("SPPaperSize").c_str()), Value(data, name("SPPaperColor").c_str()),
      Value(data, name("SPPaperType").c_str()), Value(data, back ? "BackCoverPrintingOptions" : "CoverPrintingOptions"),
      Value(data, name("SPTray8Inserter").c_str()), Value(data, "Units"),
      IntValue(data, name("SPCustomPageLength").c_str()), IntValue(data, name("SPCustomPageWidth").c_str()),
      back ? kSPKindBackCover : kSPKindFrontCover, kSPNotSelected);
}

// Used when a front cover is put in, since no insert may stand before it.
void CSP_ListViewDisplayInfo::RemoveLeadingBeforeInserts() {
  while (!elements_.empty() && IsBeforeInsert(*elements_.front())) elements_.pop_front();
}

// Brings the covers in line with "CoverOptions". Each branch first tests whether the list already
// has the wanted covers and returns without touching the undo copy or the changed flag, so
// applying the same values twice keeps the earlier undo.
int CSP_ListViewDisplayInfo::ApplyCoverOptions(IDataMgr* data) {
  std::string option = Value(data, "CoverOptions");
  bool hasFront = !elements_.empty() && elements_.front()->GetType() == kSPKindFrontCover;
  bool hasBack = !elements_.empty() && elements_.back()->GetType() == kSPKindBackCover;
  // Uses the flags taken before the change. A lone element has one type, so it is never counted as
  // both front and back cover.
  auto dropCovers = [&] {
    if (hasFront) elements_.pop_front();
    if (hasBack && !elements_.empty()) elements_.pop_back();
  };
  if (option == "None") {
    if (!hasFront && !hasBack) return 0;
    SaveUndoCopy();
    dropCovers();
  } else if (option == "FrontOnly") {
    auto front = MakeCover(data, false);
    if (hasFront && !hasBack && !front->DiffersFrom(elements_.front().get())) return 0;
    SaveUndoCopy();
    if (!hasFront && !hasBack) RemoveLeadingBeforeInserts();
    dropCovers();
    elements_.push_front(std::move(front));
  } else if (option == "BackOnly") {
    auto back = MakeCover(data, true);
    if (hasBack && !hasFront && !back->DiffersFrom(elements_.back().get())) return 0;
    SaveUndoCopy();
    dropCovers();
    elements_.push_back(std::move(back));
  } else {
    // Reached for a keyword other than the three above, including an empty one after a failed
    // read; it asks for both covers.
    auto front = MakeCover(data, false), back = MakeCover(data, true);
    if (hasFront && hasBack && !front->DiffersFrom(elements_.front().get()) &&
        !back->DiffersFrom(elements_.back().get()))
      return 0;
    SaveUndoCopy();
    dropCovers();
    if (!hasFront) RemoveLeadingBeforeInserts();
    elements_.push_front(std::move(front));
    elements_.push_back(std::move(back));
  }
  SetChanged(true);
  return 0;
}

// Takes no undo copy and does not set the changed flag; both are left to the caller.
bool CSP_ListViewDisplayInfo::RemoveFrontOnlyCover() {
  if (elements_.empty() || elements_.front()->GetType() != kSPKindFrontCover ||
      elements_.front()->GetCoverOption() != "FrontOnly")
    return false;
  elements_.pop_front();
  return true;
}

void CSP_ListViewDisplayInfo::SyncCoverOptionsValue(IDataMgr* data) {
  bool cover = !elements_.empty() && IsCover(*elements_.front());
  data->SetValue("CoverOptions", cover ? elements_.front()->GetCoverOption() : std::string("None"));
}

// Two covers are selected together: when either one is, the other becomes so too. A back cover
// without a front cover is left alone.
void CSP_ListViewDisplayInfo::SyncCoverSelection() {
  if (elements_.empty() || elements_.back()->GetType() != kSPKindBackCover) return;
  CSPElement& back = *elements_.back();
  CSPElement& front = *elements_.front();
  if (front.GetType() != kSPKindFrontCover) return;
  if (IsSelected(back))
    front.SetState(kSPSelected);
  else if (IsSelected(front))
    back.SetState(kSPSelected);
}

// Compares with the number last read here or by Load, and tells the caller whether texts with a
// tab number have gone out of date.
bool CSP_ListViewDisplayInfo::RefreshNumberInSequence(IDataMgr* data) {
  int before = numberInSequence_;
  numberInSequence_ = IntValue(data, "NumberInSequence");
  return numberInSequence_ != before;
}

// The returned pointer leads into image_ and holds until the next BuildRecord, Parse or Clear.
// codes_ comes from Parse, which fills it from the data manager.
const uint8_t* CSP_ListViewDisplayInfo::BuildRecord(int& size) {
  std::vector<const CSPElement*> view;
  for (const auto& e : elements_) view.push_back(e.get());
  image_ = BuildSpecialPagesSummary(view, codes_);
  hasImage_ = true;
  size = static_cast<int>(image_.size());
  return image_.data();
}

bool CSP_ListViewDisplayInfo::Load(IDataMgr* data) {
  std::vector<uint8_t> bytes(kSPRecordBufferSize, 0);
  DWORD size = kSPRecordBufferSize;
  // The buffer is zeroed again on failure, so that a partly written record is not parsed.
  if (FAILED(data->GetStoredSetting("SpecialPagesSummary", bytes.data(), &size))) bytes.assign(kSPRecordBufferSize, 0);
  // An unchanged record keeps the list, its selection and the undo copy as they are.
  if (!Parse(data, std::move(bytes))) return true;
  if (parsedCount_ != 0) {
    if (!elements_.empty()) elements_.front()->SetState(kSPSelected);
    SyncCoverOptionsValue(data);
    SyncCoverSelection();
    numberInSequence_ = IntValue(data, "NumberInSequence");
  }
  SetChanged(true);
  return true;
}

// Returns false when the bytes equal the current image, length included, and true after rebuilding
// the list. An undo copy belongs to the replaced list and is therefore dropped.
bool CSP_ListViewDisplayInfo::Parse(IDataMgr* data, std::vector<uint8_t> bytes) {
  if (hasImage_ && bytes == image_) return false;
  image_ = std::move(bytes);
  hasImage_ = true;
  // Must come before the elements are made, because MakeElementFromEntry translates entries
  // through these codes.
  codes_.Fill(data);
  undoCopy_.clear();
  elements_.clear();
  // A record no longer than its head holds no entries, so the parser is not called and the entry
  // list is reset instead.
  if (image_.size() > sprec::kHeadSize) {
    parsedCount_ = static_cast<int>(ParseSpecialPagesSummary(entries_, image_.data(), image_.size()));
  } else {
    InitSPDisplayEntryList(entries_);
    parsedCount_ = 0;
  }
  if (parsedCount_ != 0)
    for (; entries_.cursor < entries_.entries.size(); ++entries_.cursor) {
      std::unique_ptr<CSPElement> element = MakeElementFromEntry(entries_.entries[entries_.cursor], codes_);
      if (element == nullptr) break;  // the terminator
      elements_.push_back(std::move(element));
    }
  return true;
}

// Writes both ends whenever they differ, so 9 to 7 gives "9-7" here, while the element's own page
// text shows "9".
std::string CSP_ListViewDisplayInfo::GetExceptionPageRange(const CSPElement& element) const {
  if (element.GetType() != kSPKindException) return {};
  std::string text = std::to_string(element.GetFromPage());
  if (element.GetFromPage() != element.GetToPage()) text += "-" + std::to_string(element.GetToPage());
  return text;
}

void CSP_ListViewDisplayInfo::Clear() {
  image_.clear();
  // Lets Parse accept the next record even when it equals the last one, and makes DeleteAll load
  // again.
  hasImage_ = false;
  undoCopy_.clear();
  elements_.clear();
  lastOperation_ = dialogMode_ = 0;
  changed_ = false;
}

bool CSP_ListViewDisplayInfo::InsertPagesChanged(IDataMgr* data, const CSPElement& element) const {
  std::vector<PageRange> ranges;
  ParsePageList(Value(data, "InsertPages"), ranges);
  return !(ranges.size() == 1 && ranges.front().first == element.GetPage());
}

namespace {

constexpr int32_t kLargestStoredPage = 0xFFFF;

// The page lists of "InsertPages" and "ExceptionPages" with open ends made
// concrete: 1 and the feature's "*MaxValue:". False when that is missing
// or negative, or a page would not survive the record's 16 bits.
bool ReadPageRanges(IDataMgr* data, const char* feature, std::vector<PageRange>& ranges) {
  std::vector<std::string> max;
  // Tests for S_OK itself, so a success code such as S_FALSE also counts as a missing limit.
  if (data->GetFeatureAttributeList(feature, "*MaxValue:", max) != S_OK || max.empty()) return false;
  LONG lastPage = AtoiValue(max.front());
  if (lastPage < 0) return false;
  ParsePageList(Value(data, feature), ranges);
  NormalizePageRanges(ranges, lastPage);
  // Has to follow NormalizePageRanges, which replaces the open ends. AddInserts relies on this
  // bound: its page counts cannot overflow.
  for (const PageRange& r : ranges)
    if (r.first > kLargestStoredPage || r.second > kLargestStoredPage || r.first < 0 || r.second < 0) return false;
  return true;
}

// Sets both printing options to their defaults. Only the text before the first blank of the
// attribute is used; without a blank, find gives npos and the whole text is taken. A feature
// without a default keeps its value.
void ResetPrintingOptions(IDataMgr* data) {
  for (const char* feature : {"CoverPrintingOptions", "BackCoverPrintingOptions"}) {
    std::vector<std::string> values;
    if (data->GetFeatureAttributeList(feature, "DefaultOption", values) != S_OK || values.empty()) continue;
    std::string first = values.front().substr(0, values.front().find(' '));
    data->SetValue(feature, first);
  }
}

// A snapshot of the dialog values, so that one edit treats each selected element alike. The keep
// flags tell which paper values a multiple edit leaves as they are.
struct PaperValues {
  std::string size, color, type, tray8, units, duplex;
  LONG length, width, quantity;
  bool keepSize, keepColor, keepType, keepDuplex;
};

PaperValues ReadPaper(IDataMgr* data) {
  PaperValues v;
  v.size = Value(data, "SPPaperSize"), v.color = Value(data, "SPPaperColor"), v.type = Value(data, "SPPaperType");
  v.tray8 = Value(data, "SPTray8Inserter"), v.units = Value(data, "Units"), v.duplex = Value(data, "ExceptionDuplex");
  v.length = IntValue(data, "SPCustomPageLength"), v.width = IntValue(data, "SPCustomPageWidth");
  v.quantity = IntValue(data, "InsertQuantity");
  // Only "Off" applies the value.
  v.keepSize = Value(data, "SPPaperSizeNoChange") != "Off";
  v.keepColor = Value(data, "SPPaperColorNoChange") != "Off";
  v.keepType = Value(data, "SPPaperTypeNoChange") != "Off";
  v.keepDuplex = Value(data, "ExceptionDuplexNoChange") != "Off";
  return v;
}

std::unique_ptr<CSPElement> NewInsert(const PaperValues& v, const char* option, int32_t page) {
  return std::make_unique<CSP_InsertElement>(option, v.size, v.color, v.type, v.tray8, v.units, v.quantity, page,
                                             v.length, v.width, kSPNotSelected);
}

std::unique_ptr<CSPElement> NewException(const PaperValues& v, int32_t from, int32_t to) {
  auto e = std::make_unique<CSP_ExceptionElement>(v.size, v.color, v.type, v.units, v.length, v.width,
                                                  kSPNotSelected);
  e->SetDuplex(v.duplex);
  e->SetFromPage(from);
  e->SetToPage(to);
  return e;
}

}  // namespace

CSP_ListViewDisplayInfo::ElementList CSP_ListViewDisplayInfo::CloneList(const ElementList& list) {
  ElementList copy;
  for (const auto& e : list) copy.emplace_back(e->Clone());
  return copy;
}

// Puts the insert before the first "After" insert of a later page, exception starting on a later
// page, or back cover. An insert for page 5 thus lands behind existing inserts for page 5 and
// behind an exception starting at 5.
void CSP_ListViewDisplayInfo::PlaceAfterInsert(std::unique_ptr<CSPElement> insert) {
  int32_t page = insert->GetPage();
  auto it = elements_.begin();
  for (; it != elements_.end(); ++it) {
    const CSPElement& e = **it;
    if ((e.GetType() == kSPKindInsert && e.GetInsertOption() == "After" && e.GetPage() > page) ||
        (e.GetType() == kSPKindException && e.GetFromPage() > page) || e.GetType() == kSPKindBackCover)
      break;
  }
  elements_.insert(it, std::move(insert));
}

void CSP_ListViewDisplayInfo::PlaceBeforeInsert(std::unique_ptr<CSPElement> insert) {
  if (elements_.empty()) {
    elements_.push_back(std::move(insert));
    return;
  }
  const CSPElement& first = *elements_.front();
  if (first.GetType() == kSPKindFrontCover) return;  // nothing goes before a front cover
  // The new sheet goes behind the "Before" inserts already there, so they keep the order in which
  // they were added.
  auto it = elements_.begin();
  if (first.GetType() == kSPKindInsert)
    while (it != elements_.end() && IsBeforeInsert(**it)) ++it;
  elements_.insert(it, std::move(insert));
}

// Adds one insert per listed page, or a single one for "Before". Returns 0, or 1 when the pages
// cannot be read or the record's limit would be passed; both tests come before the undo copy and
// the list are touched.
int CSP_ListViewDisplayInfo::AddInserts(IDataMgr* data) {
  ResetPrintingOptions(data);
  PaperValues v = ReadPaper(data);
  uint32_t inserts = Count(kSPKindInsert);
  if (Value(data, "InsertOptions") == "Before") {
    if (inserts >= sprec::kMaxInserts) return 1;
    SaveUndoCopy();
    PlaceBeforeInsert(NewInsert(v, "Before", 0));
    SetChanged(true);
    return 0;
  }
  std::vector<PageRange> ranges;
  if (!ReadPageRanges(data, "InsertPages", ranges)) return 1;
  uint64_t total = inserts;
  // A range is counted in 64 bits, one insert per page. "0-2" counts 3: a "Before" insert and
  // pages 1 and 2. A reversed range counts nothing.
  for (const PageRange& r : ranges)
    if (r.second >= r.first) total += static_cast<uint64_t>(r.second - r.first) + 1;  // page 0: one "Before"
  if (total > sprec::kMaxInserts) return 1;
  SaveUndoCopy();
  for (const PageRange& r : ranges)
    for (int32_t page = std::max(r.first, 1); page <= r.second; ++page) PlaceAfterInsert(NewInsert(v, "After", page));
  for (const PageRange& r : ranges)
    if (r.first == 0) PlaceBeforeInsert(NewInsert(v, "Before", 0));
  SetChanged(true);
  return 0;
}

// Returns 4 when nothing is selected, 5 for a selection that is not made up of inserts, otherwise
// 0 or the error of AddInserts.
int CSP_ListViewDisplayInfo::EditInserts(IDataMgr* data) {
  PaperValues v = ReadPaper(data);
  int count = 0;
  if (GetSelectionKind(count) != kSPKindInsert) return count == 0 ? 4 : 5;
  if (count == 1) {
    auto selected = elements_.begin();
    while (!IsSelected(**selected)) ++selected;
    if (InsertPagesChanged(data, **selected)) {
      // Taken while the selected insert is still in the list. AddInserts overwrites undoCopy_ with
      // a list that lacks it, so both lists are kept here.
      ElementList kept = CloneList(elements_);
      ElementList undo = std::move(undoCopy_);
      // Erased before adding, so the edited insert does not count towards the limit.
      elements_.erase(selected);
      int result = AddInserts(data);
      if (result != 0) {
        elements_ = std::move(kept);
        undoCopy_ = std::move(undo);
        return result;
      }
      // One undo step then brings back the insert as it was before the edit, not the state between
      // erasing and adding.
      undoCopy_ = std::move(kept);
      SetChanged(true);
      return 0;
    }
  }
  SaveUndoCopy();
  for (auto& e : elements_) {
    if (!IsSelected(*e)) continue;
    // Size, colour and type obey their keep flags; quantity, inserter and custom dimensions are
    // written regardless. The pages stay, so the order needs no repair.
    if (!v.keepSize) e->SetPaperSize(v.size);
    if (!v.keepColor) e->SetPaperColor(v.color);
    if (!v.keepType) e->SetPaperType(v.type);
    e->SetQuantity(v.quantity);
    e->SetTray8Inserter(v.tray8);
    e->SetCustomLength(v.length);
    e->SetCustomWidth(v.width);
  }
  SetChanged(true);
  return 0;
}

// Joins overlapping and adjoining ranges of exceptions that share one settings text. Returns 2
// without a change when the list holds another kind or another text. Afterwards the list is sorted
// by first page and its ranges neither touch nor overlap, which SubtractRanges builds on.
int MergeSameSettings(CSP_ListViewDisplayInfo::ElementList& same, IDataMgr* data) {
  if (same.empty()) return 0;
  std::u16string settings = same.front()->GetSettingsText(data);
  for (const auto& e : same)
    if (e->GetType() != kSPKindException || e->GetSettingsText(data) != settings) return 2;
  same.sort([](const auto& a, const auto& b) { return a->GetFromPage() < b->GetFromPage(); });  // stable
  auto kept = same.begin();
  for (auto it = std::next(kept); it != same.end();) {
    // Lies wholly within the kept range, so it adds no page.
    if ((*it)->GetToPage() <= (*kept)->GetToPage()) {
      it = same.erase(it);
    } else if (static_cast<int64_t>((*it)->GetFromPage()) <= static_cast<int64_t>((*kept)->GetToPage()) + 1) {
      (*kept)->SetToPage((*it)->GetToPage());
      it = same.erase(it);
    } else {
      kept = it++;
    }
  }
  return 0;
}

// Takes the pages in ranges away from the exceptions in other, then moves what is left into
// ranges, sorted by first page; other ends up empty. ranges must be sorted and free of overlap.
// With 1-10 in other and 3-4 and 8-12 in ranges, the pieces are 1-2 and 5-7.
void SubtractRanges(CSP_ListViewDisplayInfo::ElementList& other, CSP_ListViewDisplayInfo::ElementList& ranges) {
  CSP_ListViewDisplayInfo::ElementList pieces;
  for (auto& o : other) {
    int64_t from = o->GetFromPage(), to = o->GetToPage();
    // The parts of o outside every range, in page order; the first keeps o itself.
    for (const auto& n : ranges) {
      if (from > to) break;
      if (n->GetToPage() < from || n->GetFromPage() > to) continue;
      if (n->GetFromPage() > from) {
        std::unique_ptr<CSPElement> piece(o->Clone());
        piece->SetFromPage(static_cast<int32_t>(from));
        piece->SetToPage(n->GetFromPage() - 1);
        pieces.push_back(std::move(piece));
      }
      // Continues behind the range just cut out. In 64 bits, so a range ending at the largest
      // int32 page still moves from past to.
      from = static_cast<int64_t>(n->GetToPage()) + 1;
    }
    // What remains behind the last cut reuses o itself; the earlier pieces are clones.
    if (from <= to) {
      o->SetFromPage(static_cast<int32_t>(from));
      o->SetToPage(static_cast<int32_t>(to));
      pieces.push_back(std::move(o));
    }
  }
  other.clear();
  ranges.splice(ranges.end(), pieces);
  ranges.sort([](const auto& a, const auto& b) { return a->GetFromPage() < b->GetFromPage(); });
}

// Merges sorted exceptions into a list that no longer holds exceptions. An exception goes behind
// inserts of smaller pages and before an insert of its first page: 5-7 lands between the inserts
// for pages 4 and 5. A back cover stops the walk, so it stays last.
void CSP_ListViewDisplayInfo::PlaceExceptions(ElementList exceptions) {
  auto it = elements_.begin();
  while (!exceptions.empty()) {
    if (it == elements_.end()) {
      elements_.splice(elements_.end(), exceptions);
      return;
    }
    const CSPElement& e = **it;
    if (e.GetType() == kSPKindFrontCover || (e.GetType() == kSPKindInsert && e.GetPage() < exceptions.front()->GetFromPage())) {
      ++it;
      continue;
    }
    elements_.splice(it, exceptions, exceptions.begin());
  }
}

// Adds the pages of "ExceptionPages" with the current settings. Existing exceptions with the same
// settings text merge with them, and others give up the pages now covered. Returns 0, 1 for
// unreadable pages, or 3 when the result has too many exceptions; failures restore the list and
// the former undo copy.
int CSP_ListViewDisplayInfo::AddExceptions(IDataMgr* data) {
  ResetPrintingOptions(data);
  // Cloned first because SaveUndoCopy discards the former copy, which a failure has to bring back.
  ElementList keptUndo = CloneList(undoCopy_);
  SaveUndoCopy();
  PaperValues v = ReadPaper(data);
  // Serves as a pattern for the new ranges. The settings text does not contain the pages, so 0 to
  // 0 does not disturb the comparison.
  std::unique_ptr<CSPElement> added = NewException(v, 0, 0);
  std::u16string settings = added->GetSettingsText(data);
  ElementList same, other;
  for (auto it = elements_.begin(); it != elements_.end();) {
    if ((*it)->GetType() != kSPKindException) {
      ++it;
      continue;
    }
    // Taken before the splice, which moves the node into another list; stepping on from it
    // afterwards would walk that list.
    auto next = std::next(it);
    ElementList& to = (*it)->GetSettingsText(data) == settings ? same : other;
    to.splice(to.end(), elements_, it);
    it = next;
  }
  auto restore = [&] {
    // The exceptions have already left elements_, so the whole list is replaced by its copy.
    // Pointers to the former elements are no longer valid after that.
    elements_ = std::move(undoCopy_);
    undoCopy_ = std::move(keptUndo);
  };
  std::vector<PageRange> ranges;
  if (!ReadPageRanges(data, "ExceptionPages", ranges)) {
    restore();
    return 1;
  }
  for (const PageRange& r : ranges) {
    if (r.second < r.first) continue;  // "5-3" names no page, as for inserts
    std::unique_ptr<CSPElement> e(added->Clone());
    e->SetFromPage(r.first);
    e->SetToPage(r.second);
    same.push_back(std::move(e));
  }
  MergeSameSettings(same, data);
  SubtractRanges(other, same);
  // Tested after merging and cutting, since both change the number: cutting 3-4 out of 1-10 alone
  // turns one exception into three.
  if (same.size() > sprec::kMaxExceptions) {
    restore();
    return 3;
  }
  PlaceExceptions(std::move(same));
  SetChanged(true);
  return 0;
}

// Returns 4 when nothing is selected and 5 when the selection is not made up of exceptions. A
// single exception is removed and added again, which lets its pages change; several keep their
// pages and take just the new settings.
int CSP_ListViewDisplayInfo::EditExceptions(IDataMgr* data) {
  PaperValues v = ReadPaper(data);
  int count = 0;
  if (GetSelectionKind(count) != kSPKindException) return count == 0 ? 4 : 5;
  if (count == 1) {
    SaveUndoCopy();
    auto selected = elements_.begin();
    while (selected != elements_.end() && !IsSelected(**selected)) ++selected;
    if (selected == elements_.end()) return 6;
    ElementList kept = CloneList(elements_);
    // The edited exception's pages come back through "ExceptionPages".
    elements_.erase(selected);
    int result = AddExceptions(data);
    if (result != 0) {
      elements_ = std::move(kept);
      return result;
    }
    // Replaces the copy made by AddExceptions, which lacks the erased exception, so that undo
    // returns to the list before the edit.
    undoCopy_ = std::move(kept);
    SetChanged(true);
    return 0;
  }
  // The elements are changed in place below, so they have to be copied before that.
  SaveUndoCopy();
  ElementList edited;
  for (auto it = elements_.begin(); it != elements_.end();) {
    auto next = std::next(it);
    if ((*it)->GetType() == kSPKindException && IsSelected(**it)) {
      CSPElement& e = **it;
      if (!v.keepSize) e.SetPaperSize(v.size);
      if (!v.keepColor) e.SetPaperColor(v.color);
      if (!v.keepType) e.SetPaperType(v.type);
      if (!v.keepDuplex) e.SetDuplex(v.duplex);
      e.SetCustomLength(v.length);
      e.SetCustomWidth(v.width);
      edited.splice(edited.end(), elements_, it);
    }
    it = next;
  }
  if (edited.empty()) return 4;
  // Unselected exceptions that already have the first edited one's new settings start in same,
  // ready to merge with it; the rest wait in other.
  std::u16string firstSettings = edited.front()->GetSettingsText(data);
  ElementList same, other;
  for (auto it = elements_.begin(); it != elements_.end();) {
    auto next = std::next(it);
    if ((*it)->GetType() == kSPKindException) {
      ElementList& to = (*it)->GetSettingsText(data) == firstSettings ? same : other;
      to.splice(to.end(), elements_, it);
    }
    it = next;
  }
  // Adds the edited exceptions back one at a time. Each pass collects those with equal settings,
  // merges them and cuts the result out of the rest, so on an overlap the later edited one wins.
  // Edited 2-3 and 4-5 with equal new settings end as 2-5, because the second pass pulls 2-3 back
  // out of other.
  while (!edited.empty()) {
    std::u16string settings = edited.front()->GetSettingsText(data);
    for (auto it = other.begin(); it != other.end();) {
      auto next = std::next(it);
      if ((*it)->GetSettingsText(data) == settings) same.splice(same.end(), other, it);
      it = next;
    }
    same.splice(same.end(), edited, edited.begin());
    MergeSameSettings(same, data);
    SubtractRanges(other, same);
    // same is empty again for the next pass, and other holds the complete set sorted by first
    // page, as PlaceExceptions needs it.
    other.splice(other.end(), same);
  }
  PlaceExceptions(std::move(other));
  SetChanged(true);
  return 0;
}

// Returns one model per printer handle and key, made on first use; a null data manager shares the
// entry of the null handle. The registry owns the models and does not drop them here, so callers
// must not delete the pointer. The lock covers the lookup, not later use of the model.
CSP_ListViewDisplayInfo* GetSPDisplayInfo(IDataMgr* data, const int& key) {
  static std::mutex lock;
  static std::map<std::pair<HANDLE, int>, std::unique_ptr<CSP_ListViewDisplayInfo>> registry;
  HANDLE printer = data != nullptr ? data->GetPrinterHandle() : nullptr;
  std::lock_guard<std::mutex> guard(lock);
  auto& model = registry[{printer, key}];
  if (!model) model = std::make_unique<CSP_ListViewDisplayInfo>();
  return model.get();
}

// Two selected covers do not count, although GetSelectionKind reports one kind for them with a
// count of 2.
bool IsMultiEditOfPages(const CSP_ListViewDisplayInfo& model) {
  int count = 0;
  int kind = model.GetSelectionKind(count);
  return model.GetDialogMode() == 4 && (kind == kSPKindInsert || kind == kSPKindException) && count > 1;
}

}  // namespace Qvpf
