// The list of installed options ("PrinterOptConfig") and what the status
// block says of them.
#include <cstring>
#include <vector>

#include "statusblock.h"

namespace Statmon {
namespace {

// One stored entry, copied byte for byte between the variable's value and the list. The value is a
// 4-byte count followed by these entries.
struct Option {
  WORD id;
  WORD value;
  DWORD qualifier;
};
// The offsets and sizes below are written as 4 + n * 8, so a change of this layout would break the
// stored format.
static_assert(sizeof(Option) == 8);

// The number of entries comes from the value's length, not from its leading count: 20 bytes give
// (20 - 4) / 8 = 2 entries, and a value under 4 bytes gives none.
std::vector<Option> Stored(const StatusVariable* v) {
  std::vector<Option> list;
  DWORD length = ValueLength(v);
  if (length < 4) return list;
  list.resize((length - 4) / 8);
  if (!list.empty()) memcpy(list.data(), v->value + 4, list.size() * 8);
  return list;
}

// Inserts right after the first entry whose identifier is not below the new
// one and whose successor's is; else at the end.
void Insert(std::vector<Option>& list, const Option& o) {
  // Inserting 8008 into 8012, 1 gives 8012, 8008, 1, but inserting 8012 into 8008, 1 appends it.
  // Writing i + 1 < size keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i].id >= o.id && list[i + 1].id < o.id) {
      list.insert(list.begin() + static_cast<ptrdiff_t>(i + 1), o);
      return;
    }
  }
  list.push_back(o);
}

// Returns 1 when a new value was put in place, 0 when the bytes are the same or memory ran out. A
// variable without a value takes a new one even for an empty list: 4 bytes holding a count of 0.
int Store(StatusVariable* v, const std::vector<Option>& list) {
  DWORD count = static_cast<DWORD>(list.size());
  size_t bytes = 4 + list.size() * 8;
  if (v->value && ValueLength(v) == bytes && memcmp(v->value, &count, 4) == 0 &&
      (list.empty() || memcmp(v->value + 4, list.data(), list.size() * 8) == 0))
    return 0;
  BYTE* fresh = static_cast<BYTE*>(Alloc(bytes));
  if (!fresh) return 0;
  memcpy(fresh, &count, 4);
  if (!list.empty()) memcpy(fresh + 4, list.data(), list.size() * 8);
  // The old value is freed once its replacement is filled, so a failed allocation leaves it in
  // place.
  Free(v->value);
  v->value = fresh;
  v->changed = 1;
  return 1;
}

}  // namespace

int AddOption(WORD id, WORD value, DWORD qualifier, PortRecord* port) {
  StatusVariable* v = FindStatusVariable("PrinterOptConfig", port ? port->variables : nullptr, port, FALSE);
  if (!v) return 0;
  std::vector<Option> old = Stored(v), list;
  // Identifier and value together make the key. A pair already listed keeps its old qualifier,
  // whatever the caller passes.
  for (const Option& o : old)
    if (o.id == id && o.value == value) return 0;
  for (const Option& o : old) Insert(list, o);
  Insert(list, {id, value, qualifier});
  return Store(v, list);
}

int RemoveOption(WORD id, WORD value, PortRecord* port) {
  StatusVariable* v = FindStatusVariable("PrinterOptConfig", port ? port->variables : nullptr, port, FALSE);
  if (!v) return 0;
  std::vector<Option> list;
  // The list is rebuilt without the pair. When the pair was not there and the order stays the
  // same, Store sees equal bytes and reports no change.
  for (const Option& o : Stored(v))
    if (!(o.id == id && o.value == value)) Insert(list, o);
  return Store(v, list);
}

BOOL HasOption(WORD id, WORD value, PortRecord* port) {
  StatusVariable* v = FindStatusVariable("PrinterOptConfig", port ? port->variables : nullptr, port, FALSE);
  if (!v) return FALSE;
  for (const Option& o : Stored(v))
    if (o.id == id && o.value == value) return TRUE;
  return FALSE;
}

int SetOptions(const BYTE* block, PortRecord* port) {
  WORD options = BlockWord16(block, kSbOptions);
  LmBlock* lm = LmBlockOf(port);
  int changed = 0;
  if (options & 1) {
    changed |= AddOption(1, 1, 0, port);
  } else {
    changed |= RemoveOption(1, 1, port);
  }
  if (lm) {
    lm->duplexModule = options & 1;
    lm->ramDisk = (options >> 14) & 1;
  }
  // Bits 5 and 6 choose between two options that exclude each other: 0x20 gives 1 and leaves 8008,
  // 0x40 gives 2 and leaves 8012, while 0 and 3 remove both.
  switch ((BlockWord16(block, kSbSupplies) >> 5) & 3) {
    case 1:
      changed |= AddOption(8008, 8008, 1, port);
      changed |= RemoveOption(8012, 8012, port);
      break;
    case 2:
      changed |= RemoveOption(8008, 8008, port);
      changed |= AddOption(8012, 8012, 1, port);
      break;
    default:
      changed |= RemoveOption(8008, 8008, port);
      changed |= RemoveOption(8012, 8012, port);
  }
  return changed;
}

}  // namespace Statmon
