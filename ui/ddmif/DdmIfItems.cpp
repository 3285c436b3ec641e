// The all-items record, the item-number lists and the support query.
#include <algorithm>
#include <cstring>

#include "DdmIfSession.h"
#include "devdata/DdmItemNumbers.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {
namespace {

// Moves the device items between the manager and one flat client record, and answers the
// item-number lists and the support query. The record is an 8-byte header (count in the first
// WORD, data size at byte 4), then one 12-byte entry per item, then a data area that the entries'
// offsets point into. A reader asks for the size first and then sends a block of exactly that
// size; both steps count through CollectItems, so they agree while the item set stays the same.
// Writing walks the same layout the other way and applies the entries in turn.
constexpr DWORD kRecordHeader = 8;
constexpr DWORD kEntrySize = 12;
constexpr DWORD kFontSize = sizeof(LOGFONTA);
static_assert(sizeof(LOGFONTA) == 60, "fonts travel as 60-byte records");

constexpr WORD kCategoryTwo[] = {297, 299, 300, 301, 302, 303, 304, 455, 456};
constexpr WORD kCategoryFour[] = {545, 546, 547, 548};

template <class T>
T Get(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Put(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

// The sum is kept in 64 bits, so a total beyond a DWORD is refused instead of wrapping. The count
// must also fit the WORD it travels in.
bool CDdmIfSession::CollectItems(std::vector<WORD>& ids, DWORD& dataSize) {
  ids.clear();
  manager_->EnumItemNumbers(ids);
  uint64_t total = 0;
  for (WORD id : ids) total += manager_->GetItemKind(id, nullptr);
  if (kRecordHeader + uint64_t{kEntrySize} * ids.size() + total > 0xFFFFFFFFu || ids.size() > 0xFFFF) return false;
  dataSize = static_cast<DWORD>(total);
  return true;
}

LONG CDdmIfSession::AllItemsSize(Request& r) {
  std::vector<WORD> ids;
  DWORD data = 0;
  if (!CollectItems(ids, data)) return kDdmFailed;
  // Four items of 4, 16, 60 and 4 bytes give 8 + 48 + 84 = 140.
  r.size = kRecordHeader + kEntrySize * static_cast<DWORD>(ids.size()) + data;
  return kDdmOk;
}

LONG CDdmIfSession::ReadAllItems(Request& r) {
  std::vector<WORD> ids;
  DWORD data = 0;
  if (!CollectItems(ids, data)) return kDdmFailed;
  const DWORD count = static_cast<DWORD>(ids.size());
  const DWORD total = kRecordHeader + kEntrySize * count + data;
  // A larger block is refused as well: the size has to match exactly.
  if (r.size != total) return kDdmFailed;
  // Built aside, so that a failure leaves the client's buffer as it was.
  std::vector<BYTE> record(total, 0);
  Put<WORD>(record.data(), static_cast<WORD>(count));
  Put<DWORD>(record.data() + 4, data);
  BYTE* area = record.data() + kRecordHeader + kEntrySize * count;
  DWORD offset = 0;
  for (DWORD i = 0; i < count; ++i) {
    const WORD id = ids[i];
    DWORD kind = 0xFFFFFFFF;
    const DWORD size = manager_->GetItemKind(id, &kind);
    // A kind the manager left unset is still 0xFFFFFFFF and fails here. The sizes are asked for
    // anew, so each is held against the room left; offset never passes data, and the subtraction
    // cannot wrap.
    if (kind > 2 || size > data - offset) return kDdmFailed;
    BYTE* entry = record.data() + kRecordHeader + kEntrySize * i;
    Put<WORD>(entry, MapDdmItemNumberToExternal(id));
    // Kinds 0, 1 and 2 travel as types 1, 2 and 3.
    Put<WORD>(entry + 2, static_cast<WORD>(kind + 1));
    Put<DWORD>(entry + 4, size);
    Put<DWORD>(entry + 8, offset);
    // The area is zero-filled; a value shorter than its field leaves zeros
    // behind it, and a failed read travels as zeros.
    if (kind == 0) {
      LONG value = 0;
      manager_->GetItemInteger(Devmode(), DevmodeSize(), id, &value);
      std::memcpy(area + offset, &value, std::min<DWORD>(size, sizeof value));
    } else if (kind == 1) {
      std::vector<char> text(size + 1, 0);
      DWORD length = size;
      manager_->GetItemText(Devmode(), DevmodeSize(), id, text.data(), &length);
      std::memcpy(area + offset, text.data(), size);
    } else {
      LOGFONTA font{};
      manager_->GetItemFontA(id, &font);
      std::memcpy(area + offset, &font, std::min<DWORD>(size, kFontSize));
    }
    offset += size;
  }
  std::memcpy(r.payload, record.data(), total);
  return kDdmOk;
}

LONG CDdmIfSession::WriteItems(Request& r) {
  if (r.size < kRecordHeader) return kDdmFailed;
  const DWORD count = Get<WORD>(r.payload);
  const DWORD data = Get<DWORD>(r.payload + 4);
  // Added in 64 bits, so a huge data size cannot wrap into a match. Two entries with 8 data bytes
  // need exactly 8 + 24 + 8 = 40.
  if (uint64_t{kRecordHeader} + uint64_t{kEntrySize} * count + data != r.size) return kDdmFailed;
  const BYTE* area = r.payload + kRecordHeader + kEntrySize * count;
  LONG held4355 = 0, held8210 = 0;
  // Read once, before any entry is applied: the comparison in the loop is with the values from
  // before this write.
  if (!r.postScript) {
    manager_->GetItemInteger(Devmode(), DevmodeSize(), 4355, &held4355);
    manager_->GetItemInteger(Devmode(), DevmodeSize(), 8210, &held8210);
  }
  bool sawItem8 = false;
  LONG item8 = 0;
  // A value must lie inside the data area; an entry that points elsewhere is
  // not read.
  auto inside = [data](DWORD offset, DWORD length) { return offset <= data && length <= data - offset; };
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* entry = r.payload + kRecordHeader + kEntrySize * i;
    const WORD external = Get<WORD>(entry);
    const WORD type = Get<WORD>(entry + 2);
    const DWORD size = Get<DWORD>(entry + 4);
    const DWORD offset = Get<DWORD>(entry + 8);
    const WORD id = MapDdmItemNumber(external);
    if (type == 1) {
      if (!inside(offset, sizeof(LONG))) continue;
      const LONG value = Get<LONG>(area + offset);
      if (!r.postScript && ((external == 803 && value == held4355) || (external == 1428 && value == held8210)))
        continue;
      manager_->SetItemInteger(Devmode(), DevmodeSize(), id, value);
      // When item 8 occurs more than once, its last value is the one set again after the loop.
      if (external == 8) {
        sawItem8 = true;
        item8 = value;
      }
    } else if (type == 2) {
      if (!inside(offset, size)) continue;
      // The size goes along because the text in the area need not end in a zero.
      manager_->SetItemText(Devmode(), DevmodeSize(), id, reinterpret_cast<PCSTR>(area + offset), size);
    } else if (type == 3) {
      if (!inside(offset, kFontSize)) continue;
      LOGFONTA font;
      std::memcpy(&font, area + offset, kFontSize);
      manager_->SetItemFontA(id, font);
    }
  }
  // Item 8 decides over what the others set.
  if (sawItem8) manager_->SetItemInteger(Devmode(), DevmodeSize(), 8, item8);
  return kDdmOk;
}

// Category 4 is a fixed list; category 2 keeps only the numbers whose items the manager lists.
bool CDdmIfSession::ItemList(DWORD category, std::vector<WORD>& numbers) {
  numbers.clear();
  if (category == 4) {
    numbers.assign(std::begin(kCategoryFour), std::end(kCategoryFour));
    return true;
  }
  if (category != 2) return false;
  std::vector<WORD> ids;
  manager_->EnumItemNumbers(ids);
  // The answer follows the table's order, not the manager's: 303 and 297 come out as 297, 303.
  for (WORD external : kCategoryTwo)
    if (std::find(ids.begin(), ids.end(), MapDdmItemNumber(external)) != ids.end()) numbers.push_back(external);
  return true;
}

LONG CDdmIfSession::ItemListSize(Request& r) {
  std::vector<WORD> numbers;
  // An unknown category leaves r.size as the client sent it.
  if (!ItemList(r.param, numbers)) return kDdmFailed;
  r.size = static_cast<DWORD>(numbers.size() * sizeof(WORD));
  return kDdmOk;
}

LONG CDdmIfSession::ReadItemList(Request& r) {
  std::vector<WORD> numbers;
  if (!ItemList(r.param, numbers)) return kDdmBadCategory;
  // The client's buffer bounds the answer.
  if (r.size < numbers.size() * sizeof(WORD)) return kDdmTooSmall;
  for (size_t i = 0; i < numbers.size(); ++i) Put<WORD>(r.payload + 2 * i, numbers[i]);
  return kDdmOk;
}

LONG CDdmIfSession::SupportQuery(Request& r) {
  // Only the low 16 bits form the question, so 0x10001 asks the same as 1.
  if ((r.param & 0xFFFF) != 1) return kDdmBadQuestion;
  std::string value;
  if (FAILED(manager_->GetValue(std::string("SWSupportInfo_PUFC"), value))) return kDdmFailed;
  return value == "True" ? kDdmOk : kDdmNotSupported;
}

}  // namespace Qvpf
