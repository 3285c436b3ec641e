/*
 * Answers questions about 16-bit device-data items from a main and a companion file. MapDddItemId
 * turns an item into a record kind and id, the record is then looked up under them, and for
 * settings (kinds 3 and 4) the search can go on to their members (kinds 13 and 14). Found records
 * and copied blocks pass to the caller to free, while GetDddPaperPairs and GetDddListEntry hand
 * out pointers tied to the record they were given. GetDddDefaultValue instead walks the file's
 * bytes from a located record, so its reads and skips must keep their exact order.
 */
#include "DddItems.h"

#include <algorithm>
#include <cstring>

#include "RenderModule.h"
#include "RenderUtil.h"
#include "stand/machine.h"

namespace Rk {

namespace {

// Leaves the enclosing function with the first non-zero code and frees nothing on the way, so use
// it only where no record or block is held.
#define TRY(expr)        \
  do {                   \
    int rc_ = (expr);    \
    if (rc_) return rc_; \
  } while (0)

// Copies the bytes instead of dereferencing, as the key need not be aligned. A null key gives id
// 0.
WORD ValueId(const void* value) {
  if (!value) return 0;
  WORD id;
  std::memcpy(&id, value, 2);
  return id;
}

bool IsSetting(const DddRecord* r) { return r && (r->kind == 3 || r->kind == 4); }
bool IsMember(const DddRecord* r) { return r && (r->kind == 13 || r->kind == 14); }

// Positions count from 1, and the caller must already have checked them against members.count:
// position 0 would read before the array.
WORD MemberId(const DddSettingRecord* s, WORD position) {
  return static_cast<const DddE515*>(s->members.elements)[position - 1].number;
}

// The key is read only within its `size` bytes, the member only within its
// block: a member of a width other than the key's does not match, and a
// text matches when both end at the same place inside both.
bool MemberMatches(const DddMemberRecord* m, const void* value, size_t size) {
  const void* v = m->value.value;
  if (!v || !value) return false;
  // The key's size must equal the width exactly, while the member's block only has to be large
  // enough. Both checks come before memcmp, so neither side is read past its end.
  auto same = [&](size_t width) { return size == width && m->value.size >= width && std::memcmp(v, value, width) == 0; };
  switch (m->value.type) {
    case 1: case 4: case 5: case 10: return same(4);
    case 2: case 3: return same(2);
    case 8: return same(1);
    case 6: {
      const WCHAR* a = static_cast<const WCHAR*>(v);
      const WCHAR* b = static_cast<const WCHAR*>(value);
      // Counts whole characters of the shorter block. A key of one byte gives n = 0 and so never
      // matches.
      const size_t n = std::min<size_t>(m->value.size / 2, size / 2);
      for (size_t i = 0; i < n; ++i) {
        WCHAR x, y;
        std::memcpy(&x, a + i, 2);
        std::memcpy(&y, b + i, 2);
        if (x != y) return false;
        // Both characters are equal here, so a zero means both texts end together. "Long" against
        // "Long Edge" already fails at index 4, zero against a space.
        if (!x) return true;
      }
      // One block ran out before a terminator was met, which is no match even if all characters
      // compared so far were equal.
      return false;
    }
    case 7: {
      if (size != 4 || m->value.size < 4) return false;
      float a, b;
      std::memcpy(&a, v, 4);
      std::memcpy(&b, value, 4);
      // Compares as numbers, not bytes: 0.0 matches -0.0, and a NaN matches nothing.
      return a == b;
    }
    default: return false;
  }
}

WCHAR* CopyWide(const WCHAR* text, WORD* byteSize) {
  size_t n = Stand::WLen(text);
  auto* out = static_cast<WCHAR*>(DddAlloc((n + 1) * 2));
  if (!out) return nullptr;
  // The terminator is not written here, so the code relies on DddAlloc handing out zeroed memory.
  if (n) std::memcpy(out, text, n * 2);
  if (byteSize) *byteSize = static_cast<WORD>((n + 1) * 2);
  return out;
}

// Reads a typed value straight from the file, handing over what the read
// owns and copying what points into the content.
int TakeValue(DddFile* f, void** value, WORD* type) {
  DddValue v;
  TRY(DddReadValue(f, &v));
  *type = v.type;
  // An empty value is a success: the type is already set, and *value keeps what the caller put
  // there.
  if (!v.size) return DDD_OK;
  if (v.owned) {
    *value = v.value;
    return DDD_OK;
  }
  void* block = DddAlloc(v.size);
  if (!block) return DDD_NO_MEMORY;
  std::memcpy(block, v.value, v.size);
  *value = block;
  return DDD_OK;
}

}  // namespace

// An item with no rule of its own keeps its number as id under kind 4. Three groups share one id,
// so 280 becomes 278 and 283 becomes 282. The items from 0x8001 on that are listed here take their
// id from the key.
void MapDddItemId(WORD item, const void* value, WORD* kind, WORD* id) {
  WORD k = 4, i = item;
  // This range lies inside 4097 to 4371, so it must be tested first or 4363 to 4365 would come out
  // as kind 3.
  if (item >= 4363 && item <= 4365) k = 4;
  else if (item >= 4097 && item <= 4371) k = 3;
  else if (item >= 282 && item <= 285) i = 282;
  else if (item == 1 || item == 259) k = 1;
  else if (item >= 274 && item <= 277) i = 274;
  else if (item >= 278 && item <= 281) i = 278;
  else if (item == 0x8001) k = 10, i = ValueId(value);
  else if (item == 0x8002) k = 5, i = ValueId(value);
  else if (item == 0x8003) k = 6, i = ValueId(value);
  else if (item == 0x800B) k = 19, i = ValueId(value);
  *kind = k;
  *id = i;
}

// Loads the setting's members one by one in list order and returns the first whose value equals
// the key. The caller frees the member found.
int FindDddMember(int mode, DddFile* main, DddFile* companion, const DddRecord* setting, const void* value,
                  size_t valueSize, WORD* kind, DddRecord** member) {
  if (!member) return DDD_BAD;
  *member = nullptr;
  if (!IsSetting(setting)) return DDD_BAD;
  auto* s = static_cast<const DddSettingRecord*>(setting);
  WORD memberKind = s->kind == 3 ? 13 : 14;
  for (WORD p = 1; p <= s->members.count; ++p) {
    DddRecord* m = nullptr;
    int rc = FindDddRecord(mode, main, companion, memberKind, MemberId(s, p), &m);
    // A listed member without a record is passed over; any other error ends the search.
    if (rc == DDD_NOT_FOUND) continue;
    if (rc) return rc;
    if (MemberMatches(static_cast<DddMemberRecord*>(m), value, valueSize)) {
      *member = m;
      if (kind) *kind = memberKind;
      return DDD_OK;
    }
    FreeDddRecord(&m, -1);
  }
  return DDD_NOT_FOUND;
}

int GetDddItemValue(int mode, DddFile* main, DddFile* companion, WORD item, const void* value, size_t valueSize,
                    WORD* kind, void** answer) {
  if (!main || !companion || !answer) return DDD_BAD;
  *answer = nullptr;
  WORD k, id;
  // 4129 falls in the range that maps to kind 3, so it is set to kind 4 before the mapping. A key
  // under two bytes is passed on as null, because ValueId reads two.
  if (item == 4129) k = 4, id = 4129;
  else MapDddItemId(item, valueSize >= 2 ? value : nullptr, &k, &id);
  // The answer here is a plain text block, not a record, and *kind is left untouched.
  if (k == 1) {
    DddHeaderRecord* h = nullptr;
    TRY(ReadDddHeaderRecord(main, &h));
    WCHAR* text = CopyWide(h->modelSection, nullptr);
    DddRecord* r = h;
    FreeDddRecord(&r, 1);
    if (!text) return DDD_NO_MEMORY;
    *answer = text;
    return DDD_OK;
  }
  int rc;
  DddRecord* record = nullptr;
  // With a key, the setting is only the way to its members and the matching member is the answer.
  // Without one, the setting itself is returned.
  if ((k == 3 || k == 4) && value) {
    DddRecord* setting = nullptr;
    rc = FindDddRecordById(mode, main, companion, k, id, 0, &setting);
    if (!rc) {
      WORD mk = 0;
      rc = FindDddMember(mode, main, companion, setting, value, valueSize, &mk, &record);
      // The setting is released whether or not a member matched; the member is a record of its
      // own.
      FreeDddRecord(&setting, -1);
      if (!rc) k = mk;
    }
  } else {
    rc = FindDddRecordById(mode, main, companion, k, id, 0, &record);
  }
  if (rc) {
    if (kind) *kind = 0;
    return rc;
  }
  if (kind) *kind = k;
  *answer = record;
  return DDD_OK;
}

// Position 0 is a bad call, while a position past the last member is merely not found. The
// setting's own file code goes into the lookup of the member id.
int GetDddMemberByPosition(DddFile* main, DddFile* companion, const DddRecord* setting, WORD position, WORD* kind,
                           DddRecord** member) {
  if (!member) return DDD_BAD;
  *member = nullptr;
  if (!IsSetting(setting) || position == 0) return DDD_BAD;
  auto* s = static_cast<const DddSettingRecord*>(setting);
  if (position > s->members.count) return DDD_NOT_FOUND;
  WORD mk = s->kind == 3 ? 13 : 14;
  TRY(FindDddRecordByIdIn(DDD_MODE_FULL, main, companion, s->fileCode, mk, MemberId(s, position), 0, member));
  if (kind) *kind = mk;
  return DDD_OK;
}

int GetDddMemberAt(DddFile* main, DddFile* companion, WORD item, WORD position, WORD* kind, DddRecord** record) {
  if (!record) return DDD_BAD;
  *record = nullptr;
  if (!main || !companion || position == 0) return DDD_BAD;
  WORD k, id;
  if (item == 4129) k = 4, id = 4129;
  else MapDddItemId(item, nullptr, &k, &id);
  // Passing the position to the lookup makes it return the member at that place instead of the
  // setting, hence the member kind reported below.
  if (k == 3 || k == 4) {
    TRY(FindDddRecordById(DDD_MODE_FULL, main, companion, k, id, position, record));
    if (kind) *kind = k == 3 ? 13 : 14;
    return DDD_OK;
  }
  // These kinds have no members, so the position is the number of the record within its kind.
  if (k == 5 || k == 6 || k == 10) {
    TRY(FindDddRecord(DDD_MODE_FULL, main, companion, k, position, record));
    if (kind) *kind = k;
    return DDD_OK;
  }
  return DDD_NOT_FOUND;
}

int GetDddReferencedRecord(DddFile* main, DddFile* companion, const DddRecord* member, WORD* kind,
                           DddRecord** record) {
  if (!record) return DDD_BAD;
  *record = nullptr;
  if (!IsMember(member)) return DDD_BAD;
  auto* m = static_cast<const DddMemberRecord*>(member);
  TRY(FindDddRecordById(DDD_MODE_LIGHT, main, companion, m->refKind, m->refId.number, 0, record));
  // The kind is taken from the record found, not from the member's reference.
  if (kind) *kind = (*record)->kind;
  return DDD_OK;
}

int GetDddDefaultValue(DddFile* main, DddFile* companion, WORD item, void** value, WORD* type) {
  if (!main || !companion || !value || !type) return DDD_BAD;
  *value = nullptr;
  *type = 0;
  WORD k, id;
  if (item == 4129) k = 4, id = 4129;
  else MapDddItemId(item, nullptr, &k, &id);
  if (k != 3 && k != 4) return DDD_BAD;
  if (id == 0) return DDD_NOT_FOUND;
  WORD holder = 0;
  // Locating a record sets the read position used below, and `holder` receives the code of the
  // file it is in. The setting's fields must be read before the second DddLocateRecord call moves
  // on to the member.
  TRY(DddLocateRecord(main, companion, DDD_CODE_MAIN, k, false, id, &holder));
  DddFile* f = DddFileForCode(main, companion, holder);
  WORD length = 0, position = 0, count = 0, member = 0;
  TRY(DddSkip(f, 6));
  TRY(DddReadU16(f, &length));
  // The added 1u makes the sum unsigned and wider than a WORD, so a length of 65535 does not wrap
  // to 0.
  TRY(DddSkip(f, length + 1u));
  TRY(DddReadU16(f, &position));
  TRY(DddSkip(f, 6));
  TRY(DddReadU16(f, &count));
  // The default is a position counted from 1. A stored 0, or 3 in a list of two, is refused.
  if (position < 1 || position > count) return DDD_BAD;
  // Skips the ids before the wanted one: position 2 skips one id, two bytes.
  TRY(DddSkip(f, 2u * (position - 1u)));
  TRY(DddReadU16(f, &member));
  TRY(DddLocateRecord(main, companion, DDD_CODE_MAIN, k == 3 ? 13 : 14, false, member, &holder));
  f = DddFileForCode(main, companion, holder);
  DWORD arrayLength = 0;
  TRY(DddSkip(f, 6));
  TRY(DddReadU16(f, &length));
  TRY(DddSkip(f, length + 6u));
  // Two blocks, each led by its 32-bit length, stand between the name and the value.
  for (int i = 0; i < 2; ++i) {
    TRY(DddReadU32(f, &arrayLength));
    TRY(DddSkip(f, arrayLength));
  }
  return TakeValue(f, value, type);
}

int GetDddItemDefault(DddFile* main, DddFile* companion, WORD item, void** value, WORD* type) {
  TRY(GetDddDefaultValue(main, companion, item, value, type));
  BYTE* v = static_cast<BYTE*>(*value);
  // This item answers no value at all: the block read is released and null returned with success,
  // while *type stays as read.
  if (item == 1829) {
    DddFree(*value);
    *value = nullptr;
    return DDD_OK;
  }
  if (!v) return DDD_OK;
  if (item == 8 || item == 327 || item == 1824) {
    // Reads through a copy of the struct, so changes to its own fields do not reach the caller's
    // `main`.
    DddFile copy = *main;
    DWORD flags = GetDddItemNumber(&copy, 26, 4, 0);
    // The stored value is replaced only if the flag is set, the region's paper kind is 1 and the
    // block holds two bytes. Item 8 then turns from 9 into 1, and item 327 from 0 into 3.
    if ((flags & 0x400000) && GetRegionPaperKind(TRUE) == 1 && GlobalSize(*value) >= 2) {
      WORD answer = item == 327 ? 3 : 1;
      std::memcpy(v, &answer, 2);
    }
  } else if (item == 1804) {
    HMODULE library = GetResourceLibraryHandle();
    // Room for four characters and the terminator. "1041" builds up as 1, 10, 104, 1041 and keeps
    // the stored value; any other text sets its first byte to 1. A string that cannot be loaded
    // changes nothing.
    WCHAR text[5] = {};
    if (library && LoadStringW(library, 8308, text, 5) > 0) {
      DWORD n = 0;
      bool digits = true;
      for (const WCHAR* p = text; *p; ++p) {
        if (*p < u'0' || *p > u'9') {
          digits = false;
          break;
        }
        n = n * 10 + static_cast<DWORD>(*p - u'0');
      }
      if (!digits || n != 1041) v[0] = 1;
    }
  }
  // Items 4356 and 4358 take a locale answer only under two model-data
  // flags that no description of ours names: they stay as read.
  return DDD_OK;
}

// Both results point into `paper` and must not be used after it is freed.
int GetDddPaperPairs(const DddRecord* paper, const DddPair** first, const DddPair** second) {
  if (!first || !second || !paper || paper->kind != 10) return DDD_BAD;
  auto* p = static_cast<const DddPaperRecord*>(paper);
  *first = &p->sets[DDD_SET_B].first;
  *second = &p->sets[DDD_SET_B].second;
  return DDD_OK;
}

int GetDddListEntry(const DddRecord* record, WORD position, WORD* size, WORD* type, const void** value) {
  if (!record || (record->kind != 11 && record->kind != 22)) return DDD_BAD;
  const DddListEntry* entries;
  WORD count;
  // The two kinds keep the same entry type in different places, so both are brought down to a
  // pointer and a count before the range check.
  if (record->kind == 11) {
    auto* f = static_cast<const DddFontRecord*>(record);
    entries = f->entries;
    count = f->entryCount;
  } else {
    auto* t = static_cast<const DddTypedListRecord*>(record);
    entries = static_cast<const DddListEntry*>(t->entries.elements);
    count = t->entries.count;
  }
  if (position == 0 || position > count || !entries) return DDD_NOT_FOUND;
  const DddListEntry* e = &entries[position - 1];
  if (size) *size = e->size;
  if (type) *type = e->type;
  if (value) *value = DddListEntryValue(e);
  return DDD_OK;
}

int GetDddCommandData(DddFile* main, DddFile* companion, const DddRecord* record, DddCommandData** data) {
  if (!data) return DDD_BAD;
  *data = nullptr;
  WORD command;
  if (IsSetting(record)) command = static_cast<const DddSettingRecord*>(record)->command.number;
  else if (IsMember(record)) command = static_cast<const DddMemberRecord*>(record)->command.number;
  else return DDD_BAD;
  // Command id 0 means the record has no command, which GetDddItemWithCommand treats as a normal
  // case.
  if (!command) return DDD_NOT_FOUND;
  DddRecord* r = nullptr;
  TRY(FindDddRecordById(DDD_MODE_FULL, main, companion, 18, command, 0, &r));
  const DddCommandData* src = static_cast<DddCommandRecord*>(r)->data;
  auto* copy = static_cast<DddCommandData*>(DddAlloc(sizeof(DddCommandData)));
  BYTE* bytes = copy ? static_cast<BYTE*>(DddAlloc(src->length)) : nullptr;
  if (!copy || !bytes) {
    DddFree(copy);
    FreeDddRecord(&r, 18);
    return DDD_NO_MEMORY;
  }
  *copy = *src;
  copy->kind = 522;
  std::memcpy(bytes, src->bytes, src->length);
  // The struct copy above also took over the pointer to the record's bytes. It has to be replaced
  // before the record is freed, or the result would point into released memory.
  copy->bytes = bytes;
  FreeDddRecord(&r, 18);
  *data = copy;
  return DDD_OK;
}

int GetDddItemWithCommand(DddFile* main, DddFile* companion, WORD item, WORD position, DddItemWithCommand** out) {
  if (!out) return DDD_BAD;
  *out = nullptr;
  DddRecord* r = nullptr;
  WORD kind = 0;
  // Position 0 asks for the item itself, any other for a member or numbered record. A header item
  // is refused first, since its text block would be misread as a record by the cast below.
  if (position == 0) {
    WORD mapped, id;
    MapDddItemId(item, nullptr, &mapped, &id);
    if (mapped == 1) return DDD_BAD;  // a header item answers a text, not a record
    void* answer = nullptr;
    TRY(GetDddItemValue(DDD_MODE_FULL, main, companion, item, nullptr, 0, &kind, &answer));
    r = static_cast<DddRecord*>(answer);
  } else {
    TRY(GetDddMemberAt(main, companion, item, position, &kind, &r));
  }
  auto* w = static_cast<DddItemWithCommand*>(DddAlloc(sizeof(DddItemWithCommand)));
  int rc = w ? DDD_OK : DDD_NO_MEMORY;
  // From here on errors are gathered in `rc` instead of returned, so that `r` and a half-filled
  // `w` are both released at the end.
  if (!rc) {
    w->kind = 523;
    w->id = r->id;
    w->fileCode = r->fileCode;
    w->file = r->file;
    const DddString* name = nullptr;
    switch (r->kind) {
      case 3: case 4: name = &static_cast<DddSettingRecord*>(r)->name; break;
      case 5: case 6: name = &static_cast<DddDimensionRecord*>(r)->name; break;
      case 10: name = &static_cast<DddPaperRecord*>(r)->name; break;
      case 13: case 14: name = &static_cast<DddMemberRecord*>(r)->name; break;
      default: rc = DDD_BAD; break;
    }
    if (!rc && name->text && name->size) {
      w->name = static_cast<WCHAR*>(DddAlloc(name->size));
      if (!w->name) rc = DDD_NO_MEMORY;
      else {
        std::memcpy(w->name, name->text, name->size);
        w->nameSize = name->size;
      }
    }
  }
  if (!rc) {
    // These records carry no value of their own, so their id serves as a two-byte value of type 3.
    // A setting gets no value.
    if (r->kind == 5 || r->kind == 6 || r->kind == 10) {
      w->value = DddAlloc(2);
      if (!w->value) rc = DDD_NO_MEMORY;
      else {
        std::memcpy(w->value, &r->id, 2);
        w->valueSize = 2;
        w->valueType = 3;
      }
    } else if (r->kind == 13 || r->kind == 14) {
      const DddValue& v = static_cast<DddMemberRecord*>(r)->value;
      w->valueType = v.type;
      if (v.size && v.value) {
        w->value = DddAlloc(v.size);
        if (!w->value) rc = DDD_NO_MEMORY;
        else {
          std::memcpy(w->value, v.value, v.size);
          w->valueSize = v.size;
        }
      }
    }
  }
  if (!rc && (IsSetting(r) || IsMember(r))) {
    rc = GetDddCommandData(main, companion, r, &w->command);
    // Having no command is no failure: `command` simply stays null.
    if (rc == DDD_NOT_FOUND) rc = DDD_OK;
  }
  // Name, value and command have been copied by now, so the result does not depend on `r`.
  FreeDddRecord(&r, -1);
  if (rc) {
    DddRecord* partial = w;
    FreeDddRecord(&partial, 523);
    return rc;
  }
  *out = w;
  return DDD_OK;
}

}  // namespace Rk
