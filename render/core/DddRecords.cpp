/*
 * Turns the binary records of a device-data file into one structure per kind, and frees them
 * again. The two public lookups ask DddLocateRecord which file holds a record, then
 * ReadDddRecordBody allocates the structure, reads the common id and hands over to the reader for
 * the kind. Readers consume fields strictly in file order from the shared read position of the
 * file, so the order of calls is the format itself. Whatever a reader allocates hangs on the
 * record at once, which lets one failure path, FreeDddRecord, release a half-read record. This
 * relies on blocks starting zero-filled.
 */
#include "DddRecords.h"

#include <cstdint>
#include <cstring>

namespace Rk {

namespace {

constexpr WORD T515 = 515, T517 = 517, T518 = 518, T519 = 519, T520 = 520, T521 = 521, T526 = 526, T527 = 527;

// Gives the in-memory stride of an array's elements, which differs from their size in the file:
// each structure also carries a file pointer and padding. ReadArray and FreeArray must step by the
// same value, so a new tag needs a case here, in ReadElement, in LeastElementBytes and, if it owns
// memory, in FreeElement.
size_t ElementSize(WORD tag) {
  switch (tag) {
    case T515: return sizeof(DddE515);
    case T517: return sizeof(DddE517);
    case T518: return sizeof(DddE518);
    case T519: return sizeof(DddPair);
    case T520: return sizeof(DddE520);
    case T521: return sizeof(DddE521);
    case T526: return sizeof(DddE526);
    case T527: return sizeof(DddListEntry);
    default: return 0;
  }
}

// Leaves the enclosing function with the first non-zero result. The do/while makes it one
// statement, so it can follow an unbraced if or for. Nothing is cleaned up on the way out: use it
// only where every block taken so far already hangs on the record, not while a local variable is
// the sole owner.
#define TRY(expr)                 \
  do {                            \
    int rc_ = (expr);             \
    if (rc_) return rc_;          \
  } while (0)

int Read515(DddFile* f, DddE515* e) {
  e->file = f;
  return DddReadU16(f, &e->number);
}

int Read517(DddFile* f, DddE517* e) {
  e->file = f;
  TRY(DddReadU16(f, &e->key));
  TRY(DddReadU8(f, &e->flag));
  TRY(DddReadU16(f, &e->extra));
  TRY(DddReadValue(f, &e->value));
  // A stored value of size 0 counts as no value, so a reader of the element need not look into the
  // value itself.
  e->hasValue = e->value.size != 0;
  return DDD_OK;
}

int ReadPair(DddFile* f, DddPair* e) {
  e->file = f;
  TRY(DddReadU16(f, &e->first));
  return DddReadU16(f, &e->second);
}

// The union holds either inline bytes or a pointer, and the owned flag alone tells which. Freeing
// without that test would take inline bytes for an address. Clearing the flag makes a second call
// harmless.
void FreeListEntry(DddListEntry* e) {
  if (e->owned) DddFree(e->value.block);
  e->owned = FALSE;
  e->value.block = nullptr;
}

// Reads one value and settles where it lives. Expects a zero-filled entry, since the empty and
// inline paths leave the owned flag as they find it.
int ReadListEntry(DddFile* f, DddListEntry* e) {
  e->file = f;
  DddValue v;
  TRY(DddReadValue(f, &v));
  e->type = v.type;
  e->size = v.size;
  if (!v.size) return DDD_OK;
  if (v.type == 6) {  // the text itself
    // The entry takes over the text block from v, so DddFreeValue must not be called here;
    // FreeListEntry releases it later.
    e->value.block = v.value;
    e->owned = TRUE;
    return DDD_OK;
  }
  // The slot takes 8 bytes: a value of size 8 is copied inline, one of size 9 goes to a block.
  // Either way the data is copied before v is released.
  if (v.size <= sizeof(e->value.bytes)) {
    std::memcpy(e->value.bytes, v.value, v.size);
    DddFreeValue(&v);
    return DDD_OK;
  }
  // Longer than the slot: kept whole in a block of its own.
  void* block = DddAlloc(v.size);
  if (!block) {
    DddFreeValue(&v);
    return DDD_NO_MEMORY;
  }
  std::memcpy(block, v.value, v.size);
  DddFreeValue(&v);
  e->value.block = block;
  e->owned = TRUE;
  return DDD_OK;
}

// Reads one element in the field order of its tag. Besides serving ReadArray, it is called
// directly for the single tag-518 element of a kind-9 record. An unknown tag gives DDD_BAD, as its
// length in the file can't be known.
int ReadElement(DddFile* f, WORD tag, void* p) {
  switch (tag) {
    case T515: return Read515(f, static_cast<DddE515*>(p));
    case T517: return Read517(f, static_cast<DddE517*>(p));
    case T518: {
      auto* e = static_cast<DddE518*>(p);
      e->file = f;
      TRY(DddReadU16(f, &e->first));
      TRY(DddReadU16(f, &e->second));
      return Read515(f, &e->ref);
    }
    case T519: return ReadPair(f, static_cast<DddPair*>(p));
    case T520: {
      auto* e = static_cast<DddE520*>(p);
      e->file = f;
      return DddReadString(f, &e->text);
    }
    case T521: {
      auto* e = static_cast<DddE521*>(p);
      e->file = f;
      TRY(Read517(f, &e->element));
      return DddReadU8(f, &e->attribute);
    }
    case T526: {
      auto* e = static_cast<DddE526*>(p);
      e->file = f;
      for (WORD& v : e->values) TRY(DddReadU16(f, &v));
      return DDD_OK;
    }
    case T527: return ReadListEntry(f, static_cast<DddListEntry*>(p));
    default: return DDD_BAD;
  }
}

// Tags without a case hold just numbers and a file pointer, so they have nothing to release. It
// also gets elements whose read failed midway.
void FreeElement(WORD tag, void* p) {
  switch (tag) {
    case T517: DddFreeValue(&static_cast<DddE517*>(p)->value); break;
    case T520: DddFreeString(&static_cast<DddE520*>(p)->text); break;
    case T521: DddFreeValue(&static_cast<DddE521*>(p)->element.value); break;
    case T527: FreeListEntry(static_cast<DddListEntry*>(p)); break;
    default: break;
  }
}

// Frees what each counted element owns, then the block, and leaves the array empty so that it can
// be called again. The count must cover just elements that lie in the block.
void FreeArray(WORD tag, DddArray* a) {
  if (!a->elements) {
    a->count = 0;
    return;
  }
  size_t size = ElementSize(tag);
  for (WORD i = 0; i < a->count; ++i) FreeElement(tag, static_cast<BYTE*>(a->elements) + i * size);
  DddFree(a->elements);
  a->elements = nullptr;
  a->count = 0;
}

// The fewest bytes an element of the tag takes in the file.
DWORD LeastElementBytes(WORD tag) {
  // The sums follow the reads in ReadElement, with every string and value empty. Tag 517 takes 2 +
  // 1 + 2 for its numbers plus 3 for an empty value, so 8; tag 521 adds one attribute byte and
  // makes 9. A figure set too high would refuse good files.
  switch (tag) {
    case T515: case T520: return 2;
    case T517: return 8;
    case T518: case T526: return 6;
    case T519: return 4;
    case T521: return 9;
    case T527: return 3;
    default: return 1;
  }
}

// Whether what is left of the file can hold `count` elements of at least
// `least` bytes each. A count read from a damaged file (up to 65535) is
// refused as its reads would refuse it, before a block for all of them is
// taken and cleared: a short file made the reader take megabytes for
// elements it never had.
bool Holds(const DddFile* f, DWORD count, DWORD least) {
  // The position is tested first because the unsigned subtraction would wrap if it lay past the
  // end. The product is formed in 64 bits so that it can't wrap either. With 10 bytes left, 5
  // elements of 2 bytes fit and 6 do not.
  return f->pos <= f->size && uint64_t{count} * least <= f->size - f->pos;
}

// Reads an array stored as a 4-byte length, a 2-byte count and the elements. The length serves
// SkipArray and is passed over here; the count decides. An empty array keeps a null element
// pointer and succeeds.
int ReadArray(DddFile* f, WORD tag, DddArray* a) {
  a->count = 0;
  a->elements = nullptr;
  WORD count = 0;
  TRY(DddSkip(f, 4));
  TRY(DddReadU16(f, &count));
  if (!count) return DDD_OK;
  if (!Holds(f, count, LeastElementBytes(tag))) return DDD_BAD;
  size_t size = ElementSize(tag);
  BYTE* block = static_cast<BYTE*>(DddAlloc(size * count));
  if (!block) return DDD_NO_MEMORY;
  a->elements = block;
  for (WORD i = 0; i < count; ++i) {
    int rc = ReadElement(f, tag, block + i * size);
    // Raised before the result is tested, so that on failure FreeArray also reaches what the
    // failing element had already taken. If the third of five elements fails, the count is 3 and
    // the two untouched ones are left out.
    a->count = static_cast<WORD>(i + 1);  // the partial element is freed too
    if (rc) {
      FreeArray(tag, a);
      return rc;
    }
  }
  return DDD_OK;
}

// Passes over an array by its stored byte length.
int SkipArray(DddFile* f) {
  DWORD length = 0;
  TRY(DddReadU32(f, &length));
  return DddSkip(f, length);
}

void FreeTextList(DddTextList* l) {
  if (l->texts) {
    for (WORD i = 0; i < l->count; ++i) DddFree(l->texts[i]);
    DddFree(l->texts);
  }
  l->texts = nullptr;
  l->count = 0;
}

// The file keeps all the lengths first and then all the texts, hence two passes and a temporary
// array of lengths. The result is carried in rc rather than through TRY, because that array
// belongs to no record and must be freed on every path after its allocation.
int ReadTextList(DddFile* f, DddTextList* l) {
  WORD count = 0;
  TRY(DddReadU16(f, &count));
  if (!count) return DDD_OK;
  // Just the 2-byte lengths are counted here; the texts are checked as they are read.
  if (!Holds(f, count, 2)) return DDD_BAD;
  WORD* lengths = static_cast<WORD*>(DddAlloc(sizeof(WORD) * count));
  l->texts = static_cast<WCHAR**>(DddAlloc(sizeof(WCHAR*) * count));
  int rc = lengths && l->texts ? DDD_OK : DDD_NO_MEMORY;
  // Set before any text is read: the pointers not yet filled are null in the zero-filled block, so
  // FreeTextList can walk the whole list after a failure. If an allocation failed, the count stays
  // 0.
  if (!rc) l->count = count;
  for (WORD i = 0; !rc && i < count; ++i) {
    rc = DddReadU16(f, &lengths[i]);
    // A text of length 0 is refused, unlike an empty list, which is accepted above.
    if (!rc && !lengths[i]) rc = DDD_BAD;
  }
  for (WORD i = 0; !rc && i < count; ++i) {
    WORD size = 0;
    rc = DddReadStringBody(f, lengths[i], &l->texts[i], &size);
  }
  DddFree(lengths);
  if (rc) FreeTextList(l);
  return rc;
}

void FreeCommandData(DddCommandData* d) {
  if (!d) return;
  DddFree(d->bytes);
  DddFree(d);
}

// The two pairs of a kind-17 record, read by id through the main directory.
int ReadPairs(DddFile* main, DddFile* companion, WORD id, DddPair* first, DddPair* second) {
  DddRecord* r = nullptr;
  TRY(FindDddRecordByIdIn(DDD_MODE_LIGHT, main, companion, DDD_CODE_MAIN, 17, id, 0, &r));
  auto* p = static_cast<DddPairsRecord*>(r);
  *first = p->first;
  *second = p->second;
  FreeDddRecord(&r, 17);
  return DDD_OK;
}

// What the readers share during one record. The format is that of the file holding the record, f,
// so fields that depend on the version follow that file even where main and companion differ.
struct Ctx {
  int mode;
  DddFile* main;
  DddFile* companion;
  DddFile* f;
  DWORD format;
};

// FindDddRecordByIdIn steps over the start of this layout by fixed byte counts to reach the
// members, so a change to the fields up to that array must be made there too. Below format 0x400
// the second name stays zero.
int ReadSetting(const Ctx& c, DddSettingRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadString(f, &r->name));
  TRY(DddReadU8(f, &r->valueType));
  TRY(DddReadU16(f, &r->defaultPosition));
  TRY(Read515(f, &r->number));
  TRY(ReadArray(f, T515, &r->members));
  TRY(ReadArray(f, T515, &r->list2));
  TRY(ReadArray(f, T515, &r->list3));
  TRY(Read515(f, &r->command));
  if (c.format >= 0x400) TRY(DddReadString(f, &r->name2));
  return DDD_OK;
}

int ReadDimension(const Ctx& c, DddDimensionRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadString(f, &r->name));
  TRY(DddReadU16(f, &r->pairsId));
  TRY(DddReadU16(f, &r->number));
  TRY(ReadArray(f, T515, &r->list1));
  TRY(ReadArray(f, T515, &r->list2));
  if (c.format >= 0x200) TRY(DddReadU8(f, &r->attribute));
  if (c.format >= 0x400) TRY(DddReadString(f, &r->name2));
  // Must come last: the pairs may lie in the same file, and looking them up moves the read
  // position this record is read from.
  return ReadPairs(c.main, c.companion, r->pairsId, &r->first, &r->second);
}

int ReadValuedItem(const Ctx& c, DddValuedItemRecord* r) {
  DddFile* f = c.f;
  TRY(Read517(f, &r->element));
  TRY(DddReadU16(f, &r->number));
  TRY(DddReadString(f, &r->name));
  TRY(ReadArray(f, T521, &r->list521));
  return ReadArray(f, T517, &r->list517);
}

int ReadPaper(const Ctx& c, DddPaperRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadString(f, &r->name));
  TRY(DddReadU8(f, &r->attribute));
  TRY(DddReadU16(f, &r->idA));
  // The file stores C before B. The ids are read in that order, while the sets below are filled by
  // name.
  TRY(DddReadU16(f, &r->idC));
  TRY(DddReadU16(f, &r->idB));
  TRY(DddReadU16(f, &r->number1));
  TRY(DddReadU16(f, &r->number2));
  if (c.format >= 0x200) {
    TRY(DddReadU8(f, &r->attribute2));
    TRY(DddReadU16(f, &r->idD));
  }
  if (c.format >= 0x500) TRY(DddReadU16(f, &r->number3));
  DddPairSet* s = r->sets;
  // All the fields are read by now, which matters because each lookup may move the position of f.
  // Sets A, B and C are required, so a missing one fails the whole record.
  TRY(ReadPairs(c.main, c.companion, r->idA, &s[DDD_SET_A].first, &s[DDD_SET_A].second));
  TRY(ReadPairs(c.main, c.companion, r->idB, &s[DDD_SET_B].first, &s[DDD_SET_B].second));
  TRY(ReadPairs(c.main, c.companion, r->idC, &s[DDD_SET_C].first, &s[DDD_SET_C].second));
  // Below format 0x200 the id was not read and is still 0, so set D stays zero-filled, just as
  // when the file stores 0.
  if (r->idD) TRY(ReadPairs(c.main, c.companion, r->idD, &s[DDD_SET_D].first, &s[DDD_SET_D].second));
  return DDD_OK;
}

int ReadFont(const Ctx& c, DddFontRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadString(f, &r->fontName));
  TRY(DddReadString(f, &r->familyName));
  TRY(ReadTextList(f, &r->list1));
  TRY(ReadTextList(f, &r->list2));
  WORD skipped = 0;
  // A block with a 2-byte length that is passed over in both modes.
  TRY(DddReadU16(f, &skipped));
  TRY(DddSkip(f, skipped));
  DWORD metrics = 0;
  TRY(DddReadU32(f, &metrics));
  // Light mode steps over the metrics and leaves the pointer null, but must still move the
  // position, as further fields follow.
  if (c.mode == DDD_MODE_FULL && metrics) {
    // The size is a 32-bit number from the file, so it is held against the file size before a
    // block of that size is requested.
    if (metrics > f->size) return DDD_BAD;
    r->metrics = static_cast<BYTE*>(DddAlloc(metrics));
    if (!r->metrics) return DDD_NO_MEMORY;
    TRY(ReadDddBytes(f, r->metrics, metrics));
    r->metricsSize = metrics;
  } else {
    TRY(DddSkip(f, metrics));
  }
  TRY(DddReadU16(f, &r->number));
  if (c.format >= 0x400) {
    WORD count = 0;
    TRY(DddReadU16(f, &count));
    if (count && !Holds(f, count, LeastElementBytes(T527))) return DDD_BAD;
    if (count) {
      r->entries = static_cast<DddListEntry*>(DddAlloc(sizeof(DddListEntry) * count));
      if (!r->entries) return DDD_NO_MEMORY;
      for (WORD i = 0; i < count; ++i) {
        // Raised before the read so that FreeContents also releases the entry that fails. Entries
        // past the count were never started.
        r->entryCount = static_cast<WORD>(i + 1);
        TRY(ReadListEntry(f, &r->entries[i]));
      }
    }
  }
  return DDD_OK;
}

int ReadImage(const Ctx& c, DddImageRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadU8(f, &r->form));
  TRY(DddReadU16(f, &r->number1));
  TRY(DddReadU16(f, &r->number2));
  WORD skipped = 0;
  TRY(DddReadU16(f, &skipped));
  TRY(DddSkip(f, skipped));
  // Light mode can stop here without skipping the data, since no field of the record comes after
  // it. The form is therefore checked in full mode only.
  if (c.mode != DDD_MODE_FULL) return DDD_OK;
  DWORD total = 0;
  TRY(DddReadU32(f, &total));
  if (r->form != 1 && r->form != 2) return DDD_BAD;
  // The lower bound keeps the subtraction of 14 below from wrapping. A total of 114 leaves 100
  // bytes of data; a total of exactly 14 leaves none and the record is still accepted.
  if (total < 14 || total > f->size) return DDD_BAD;
  TRY(DddSkip(f, 14));
  DWORD n = total - 14;
  if (!n) return DDD_OK;
  r->data = static_cast<BYTE*>(DddAlloc(n));
  if (!r->data) return DDD_NO_MEMORY;
  TRY(ReadDddBytes(f, r->data, n));
  r->dataSize = n;
  return DDD_OK;
}

int ReadMember(const Ctx& c, DddMemberRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadString(f, &r->name));
  TRY(DddReadU16(f, &r->refKind));
  TRY(Read515(f, &r->refId));
  // Both branches must pass over the same bytes, because the value and command after them are read
  // in either mode. In light mode the number and both lists stay zero.
  if (c.mode == DDD_MODE_FULL) {
    TRY(Read515(f, &r->number));
    TRY(ReadArray(f, T515, &r->list1));
    TRY(ReadArray(f, T515, &r->list2));
  } else {
    TRY(DddSkip(f, 2));
    TRY(SkipArray(f));
    TRY(SkipArray(f));
  }
  TRY(DddReadValue(f, &r->value));
  return Read515(f, &r->command);
}

int ReadNamedList(const Ctx& c, DddNamedListRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadU16(f, &r->number));
  TRY(ReadArray(f, T521, &r->list521));
  TRY(DddReadString(f, &r->name));
  TRY(DddReadString(f, &r->name2));
  if (c.format >= 0x500) TRY(DddReadU16(f, &r->number2));
  return DDD_OK;
}

int ReadDataList(const Ctx& c, DddDataListRecord* r) {
  DddFile* f = c.f;
  TRY(ReadArray(f, T521, &r->list521));
  TRY(DddReadU8(f, &r->attribute1));
  TRY(DddReadU8(f, &r->attribute2));
  WORD n = 0;
  TRY(DddReadU16(f, &n));
  // No data is a valid record: the pointer stays null and the size 0.
  if (!n) return DDD_OK;
  r->data = static_cast<BYTE*>(DddAlloc(n));
  if (!r->data) return DDD_NO_MEMORY;
  TRY(ReadDddBytes(f, r->data, n));
  r->dataSize = n;
  return DDD_OK;
}

// Wraps the bytes in a block that is a record of its own, of kind 522, bearing the id and file
// code of its owner. Both must already be set in r, which ReadDddRecordBody sees to before it
// calls a reader.
int ReadCommand(const Ctx& c, DddCommandRecord* r) {
  DddFile* f = c.f;
  WORD n = 0;
  TRY(DddReadU16(f, &n));
  r->data = static_cast<DddCommandData*>(DddAlloc(sizeof(DddCommandData)));
  if (!r->data) return DDD_NO_MEMORY;
  r->data->kind = 522;
  r->data->id = r->id;
  r->data->fileCode = r->fileCode;
  r->data->file = f;
  // Unlike the data of a kind-16 record, an empty command is an error. The block just taken
  // already hangs on the record and goes with it.
  if (!n) return DDD_BAD;
  r->data->bytes = static_cast<BYTE*>(DddAlloc(n));
  if (!r->data->bytes) return DDD_NO_MEMORY;
  TRY(ReadDddBytes(f, r->data->bytes, n));
  r->data->length = n;
  return DDD_OK;
}

int ReadNamedItem(const Ctx& c, DddNamedItemRecord* r) {
  // This kind is refused in files below format 0x200 rather than read with missing fields.
  if (c.format < 0x200) return DDD_BAD;
  TRY(DddReadString(c.f, &r->name));
  TRY(DddReadU8(c.f, &r->attribute));
  if (c.format >= 0x400) TRY(DddReadString(c.f, &r->name2));
  return DDD_OK;
}

// The table is not copied: it points into the content of the file, so it is valid only while that
// content is. The owned flag stays FALSE, which keeps FreeContents from freeing it.
int ReadByteTable(const Ctx& c, DddByteTableRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadU16(f, &r->number));
  TRY(DddReadU8(f, &r->attribute));
  TRY(DddReadU16(f, &r->rows));
  TRY(DddSkip(f, 4));
  TRY(DddReadU16(f, &r->rowLength));
  // The cast makes the product unsigned; two WORDs would multiply as signed int and could
  // overflow. The largest case, 65535 * 65535, still fits in a DWORD.
  DWORD bytes = static_cast<DWORD>(r->rows) * r->rowLength;
  // Taken before the skip, which moves the position to the end of the table. With 3 rows of 10
  // bytes it marks the first of 30.
  const BYTE* at = f->content + f->pos;
  TRY(DddSkip(f, bytes));
  r->table = bytes ? at : nullptr;
  return DDD_OK;
}

int ReadKeyedList(const Ctx& c, DddKeyedListRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadString(f, &r->name));
  TRY(DddSkip(f, 4));
  WORD count = 0;
  TRY(DddReadU16(f, &count));
  if (!count) return DDD_OK;
  // An entry takes at least 5 bytes: 2 for the key and 3 for an empty list entry.
  if (!Holds(f, count, 2 + LeastElementBytes(T527))) return DDD_BAD;
  r->entries = static_cast<DddKeyedEntry*>(DddAlloc(sizeof(DddKeyedEntry) * count));
  if (!r->entries) return DDD_NO_MEMORY;
  for (WORD i = 0; i < count; ++i) {
    // Counted before its key and value are read, so that a failing entry is released along with
    // the earlier ones.
    r->count = static_cast<WORD>(i + 1);
    TRY(DddReadU16(f, &r->entries[i].key));
    TRY(ReadListEntry(f, &r->entries[i].value));
  }
  return DDD_OK;
}

int ReadTypedList(const Ctx& c, DddTypedListRecord* r) {
  DddFile* f = c.f;
  TRY(DddReadU16(f, &r->number1));
  TRY(DddReadU16(f, &r->number2));
  TRY(DddReadU8(f, &r->valueType));
  TRY(DddReadU16(f, &r->valueSize));
  if (r->valueType == 1) r->valueSize = 4;  // booleans are held in 4 bytes
  TRY(DddReadU8(f, &r->attribute));
  TRY(DddReadU16(f, &r->number3));
  TRY(DddReadU16(f, &r->number4));
  TRY(ReadArray(f, T520, &r->texts));
  return ReadArray(f, T527, &r->entries);
}

int ReadTriples(const Ctx& c, DddTriplesRecord* r) {
  TRY(ReadArray(c.f, T521, &r->list521));
  return ReadArray(c.f, T526, &r->list526);
}

int ReadNamePair(const Ctx& c, DddNamePairRecord* r) {
  // This kind is accepted from format 0x2000 on.
  if (c.format < 0x2000) return DDD_BAD;
  TRY(DddReadString(c.f, &r->name));
  return DddReadString(c.f, &r->name2);
}

// Gives the block size for a kind, and 0 for a kind that is not known, which FreeDddRecord takes
// as a refusal. Kinds 1, 2, 517, 522 and 523 are listed so that they can be freed, though
// ReadDddRecordBody does not read them. Paired kinds such as 3 and 4 share a layout.
size_t RecordSize(int kind) {
  switch (kind) {
    case 1: return sizeof(DddHeaderRecord);
    case 2: return sizeof(DddKind2Record);
    case 3: case 4: return sizeof(DddSettingRecord);
    case 5: case 6: return sizeof(DddDimensionRecord);
    case 7: case 8: return sizeof(DddValuedItemRecord);
    case 9: return sizeof(DddValuedListRecord);
    case 10: return sizeof(DddPaperRecord);
    case 11: return sizeof(DddFontRecord);
    case 12: return sizeof(DddImageRecord);
    case 13: case 14: return sizeof(DddMemberRecord);
    case 15: return sizeof(DddNamedListRecord);
    case 16: return sizeof(DddDataListRecord);
    case 17: return sizeof(DddPairsRecord);
    case 18: return sizeof(DddCommandRecord);
    case 19: return sizeof(DddNamedItemRecord);
    case 20: return sizeof(DddByteTableRecord);
    case 21: case 24: return sizeof(DddKeyedListRecord);
    case 22: return sizeof(DddTypedListRecord);
    case 23: return sizeof(DddTriplesRecord);
    case 25: return sizeof(DddNamePairRecord);
    case 517: return sizeof(DddValueElementRecord);
    case 522: return sizeof(DddCommandData);
    case 523: return sizeof(DddItemWithCommand);
    default: return 0;
  }
}

// Releases what a record of `kind` owns (not the record block itself).
void FreeContents(int kind, DddRecord* rec) {
  // Also runs on records whose read failed partway, so fields not reached are still zero here. A
  // field that comes to own memory must be released in the case of its kind; kind 17 has no case
  // because its pairs own nothing.
  switch (kind) {
    case 1: {
      auto* r = static_cast<DddHeaderRecord*>(rec);
      DddFree(r->firstName);
      DddFree(r->modelSection);
      DddFree(r->shortName);
      break;
    }
    case 2: {
      auto* r = static_cast<DddKind2Record*>(rec);
      for (void* b : r->blocks) DddFree(b);
      if (r->list) {
        for (WORD i = 0; i < r->listCount; ++i) DddFree(r->list[i]);
        DddFree(r->list);
      }
      break;
    }
    case 3: case 4: {
      auto* r = static_cast<DddSettingRecord*>(rec);
      DddFreeString(&r->name);
      FreeArray(T515, &r->members);
      FreeArray(T515, &r->list2);
      FreeArray(T515, &r->list3);
      DddFreeString(&r->name2);
      break;
    }
    case 5: case 6: {
      auto* r = static_cast<DddDimensionRecord*>(rec);
      DddFreeString(&r->name);
      FreeArray(T515, &r->list1);
      FreeArray(T515, &r->list2);
      DddFreeString(&r->name2);
      break;
    }
    case 7: case 8: {
      auto* r = static_cast<DddValuedItemRecord*>(rec);
      DddFreeString(&r->name);
      DddFreeValue(&r->element.value);
      FreeArray(T521, &r->list521);
      FreeArray(T517, &r->list517);
      break;
    }
    case 9: FreeArray(T521, &static_cast<DddValuedListRecord*>(rec)->list521); break;
    case 10: DddFreeString(&static_cast<DddPaperRecord*>(rec)->name); break;
    case 11: {
      auto* r = static_cast<DddFontRecord*>(rec);
      DddFreeString(&r->fontName);
      DddFreeString(&r->familyName);
      FreeTextList(&r->list1);
      FreeTextList(&r->list2);
      DddFree(r->metrics);
      r->metrics = nullptr;
      if (r->entries) {
        for (WORD i = 0; i < r->entryCount; ++i) FreeListEntry(&r->entries[i]);
        DddFree(r->entries);
        r->entries = nullptr;
      }
      break;
    }
    case 12: DddFree(static_cast<DddImageRecord*>(rec)->data); break;
    case 13: case 14: {
      auto* r = static_cast<DddMemberRecord*>(rec);
      DddFreeString(&r->name);
      FreeArray(T515, &r->list1);
      FreeArray(T515, &r->list2);
      DddFreeValue(&r->value);
      break;
    }
    case 15: {
      auto* r = static_cast<DddNamedListRecord*>(rec);
      FreeArray(T521, &r->list521);
      DddFreeString(&r->name);
      DddFreeString(&r->name2);
      break;
    }
    case 16: {
      auto* r = static_cast<DddDataListRecord*>(rec);
      FreeArray(T521, &r->list521);
      DddFree(r->data);
      break;
    }
    case 18: FreeCommandData(static_cast<DddCommandRecord*>(rec)->data); break;
    case 19: {
      auto* r = static_cast<DddNamedItemRecord*>(rec);
      DddFreeString(&r->name);
      DddFreeString(&r->name2);
      break;
    }
    case 20: {
      auto* r = static_cast<DddByteTableRecord*>(rec);
      // A table that points into the file content must not be freed; it goes with the file.
      if (r->owned) DddFree(const_cast<BYTE*>(r->table));
      break;
    }
    case 21: case 24: {
      auto* r = static_cast<DddKeyedListRecord*>(rec);
      DddFreeString(&r->name);
      if (r->entries) {
        for (WORD i = 0; i < r->count; ++i) FreeListEntry(&r->entries[i].value);
        DddFree(r->entries);
      }
      break;
    }
    case 22: {
      auto* r = static_cast<DddTypedListRecord*>(rec);
      FreeArray(T520, &r->texts);
      FreeArray(T527, &r->entries);
      break;
    }
    case 23: {
      auto* r = static_cast<DddTriplesRecord*>(rec);
      FreeArray(T521, &r->list521);
      FreeArray(T526, &r->list526);
      break;
    }
    case 25: {
      auto* r = static_cast<DddNamePairRecord*>(rec);
      DddFreeString(&r->name);
      DddFreeString(&r->name2);
      break;
    }
    case 517: DddFreeValue(&static_cast<DddValueElementRecord*>(rec)->element.value); break;
    case 522: DddFree(static_cast<DddCommandData*>(rec)->bytes); break;
    case 523: {
      auto* r = static_cast<DddItemWithCommand*>(rec);
      DddFree(r->name);
      DddFree(r->value);
      FreeCommandData(r->command);
      break;
    }
    default: break;
  }
}

// The kinds must match exactly: a kind-3 record is not freed as kind 4, although both have the
// same layout.
bool SameFamily(int kind, int recordKind) { return kind == recordKind; }

}  // namespace

const void* DddListEntryValue(const DddListEntry* e) {
  if (!e) return nullptr;
  // An inline value is returned as an address inside the entry, so it is valid only while the
  // entry stays in place. An empty entry gives that address too, not null, so test the size to
  // find out whether there is a value.
  return e->owned ? e->value.block : e->value.bytes;
}

int FreeDddRecord(DddRecord** record, int kind) {
  if (!record || !*record) return DDD_BAD;
  DddRecord* r = *record;
  *record = nullptr;
  // Resolved before the contents go, since the kind is stored in the block that is about to be
  // freed.
  int k = kind == -1 ? r->kind : kind;
  if (!SameFamily(k, r->kind) || !RecordSize(k)) return DDD_BAD;
  FreeContents(k, r);
  DddFree(r);
  return DDD_OK;
}

int ReadDddRecordBody(int mode, DddFile* main, DddFile* companion, DddFile* f, WORD code, WORD kind,
                      DddRecord** out) {
  *out = nullptr;
  // Every kind from 3 to 25 has a size in RecordSize, so the allocation below is never made for an
  // unknown kind. A null file is refused here too.
  if (kind < 3 || kind > 25 || !f) return DDD_BAD;
  auto* r = static_cast<DddRecord*>(DddAlloc(RecordSize(kind)));
  if (!r) return DDD_NO_MEMORY;
  r->kind = kind;
  r->fileCode = code;
  r->file = f;
  Ctx c{mode, main, companion, f, f->formatVersion};
  // Each record starts with 4 bytes that are not kept, then its 2-byte id. FindDddRecordByIdIn
  // counts on the same 6 bytes.
  int rc = DddSkip(f, 4);
  if (!rc) rc = DddReadU16(f, &r->id);
  if (!rc) {
    switch (kind) {
      case 3: case 4: rc = ReadSetting(c, static_cast<DddSettingRecord*>(r)); break;
      case 5: case 6: rc = ReadDimension(c, static_cast<DddDimensionRecord*>(r)); break;
      case 7: case 8: rc = ReadValuedItem(c, static_cast<DddValuedItemRecord*>(r)); break;
      case 9: {
        auto* v = static_cast<DddValuedListRecord*>(r);
        rc = ReadArray(f, T521, &v->list521);
        if (!rc) rc = ReadElement(f, T518, &v->ref);
        break;
      }
      case 10: rc = ReadPaper(c, static_cast<DddPaperRecord*>(r)); break;
      case 11: rc = ReadFont(c, static_cast<DddFontRecord*>(r)); break;
      case 12: rc = ReadImage(c, static_cast<DddImageRecord*>(r)); break;
      case 13: case 14: rc = ReadMember(c, static_cast<DddMemberRecord*>(r)); break;
      case 15: rc = ReadNamedList(c, static_cast<DddNamedListRecord*>(r)); break;
      case 16: rc = ReadDataList(c, static_cast<DddDataListRecord*>(r)); break;
      case 17: {
        auto* p = static_cast<DddPairsRecord*>(r);
        rc = ReadPair(f, &p->first);
        if (!rc) rc = ReadPair(f, &p->second);
        break;
      }
      case 18: rc = ReadCommand(c, static_cast<DddCommandRecord*>(r)); break;
      case 19: rc = ReadNamedItem(c, static_cast<DddNamedItemRecord*>(r)); break;
      case 20: rc = ReadByteTable(c, static_cast<DddByteTableRecord*>(r)); break;
      case 21: case 24: rc = ReadKeyedList(c, static_cast<DddKeyedListRecord*>(r)); break;
      case 22: rc = ReadTypedList(c, static_cast<DddTypedListRecord*>(r)); break;
      case 23: rc = ReadTriples(c, static_cast<DddTriplesRecord*>(r)); break;
      case 25: rc = ReadNamePair(c, static_cast<DddNamePairRecord*>(r)); break;
      default: rc = DDD_BAD; break;
    }
  }
  if (rc) {
    // One exit for all the readers: it frees whatever the failed one had attached to the record,
    // and the caller's pointer stays null.
    FreeDddRecord(&r, kind);
    return rc;
  }
  *out = r;
  return DDD_OK;
}

int FindDddRecord(int mode, DddFile* main, DddFile* companion, WORD kind, WORD number, DddRecord** out) {
  if (!out) return DDD_BAD;
  *out = nullptr;
  if (!main || !companion || number == 0) return DDD_BAD;
  WORD holder = 0;
  // The true flag makes this a lookup by number, where the id lookups pass false. The holder says
  // which of the two files has the record, and the body is read from that file's position.
  TRY(DddLocateRecord(main, companion, DDD_CODE_MAIN, kind, true, number, &holder));
  return ReadDddRecordBody(mode, main, companion, DddFileForCode(main, companion, holder), holder, kind, out);
}

int FindDddRecordByIdIn(int mode, DddFile* main, DddFile* companion, WORD directoryCode, WORD kind, WORD id,
                        WORD memberPosition, DddRecord** out) {
  if (!out) return DDD_BAD;
  *out = nullptr;
  if (!main || !companion) return DDD_BAD;
  WORD holder = 0;
  TRY(DddLocateRecord(main, companion, directoryCode, kind, false, id, &holder));
  DddFile* f = DddFileForCode(main, companion, holder);
  // Position 0 asks for the record itself; from 1 on it asks for that member of a setting, which
  // only kinds 3 and 4 have.
  if (memberPosition == 0) return ReadDddRecordBody(mode, main, companion, f, holder, kind, out);
  if (kind != 3 && kind != 4) return DDD_BAD;
  WORD nameLength = 0, count = 0, member = 0;
  TRY(DddSkip(f, 6));
  TRY(DddReadU16(f, &nameLength));
  TRY(DddSkip(f, nameLength));
  // The 9 bytes are the value type (1), the default position (2), the number (2) and the stored
  // length of the member array (4). The member count comes next, as in ReadSetting.
  TRY(DddSkip(f, 9));
  TRY(DddReadU16(f, &count));
  if (count < memberPosition) return DDD_NOT_FOUND;
  // Member ids take 2 bytes each and positions start at 1: position 3 skips 4 bytes and reads the
  // third id.
  TRY(DddSkip(f, 2u * (memberPosition - 1u)));
  TRY(DddReadU16(f, &member));
  WORD memberKind = kind == 3 ? 13 : 14;
  WORD memberHolder = 0;
  // The member is looked up through the directory of the file that holds the setting, not through
  // the directory the caller named. It may still turn out to lie in the other file, hence a holder
  // of its own.
  TRY(DddLocateRecord(main, companion, holder, memberKind, false, member, &memberHolder));
  return ReadDddRecordBody(mode, main, companion, DddFileForCode(main, companion, memberHolder), memberHolder,
                           memberKind, out);
}

int FindDddRecordById(int mode, DddFile* main, DddFile* companion, WORD kind, WORD id, WORD memberPosition,
                      DddRecord** out) {
  return FindDddRecordByIdIn(mode, main, companion, DDD_CODE_MAIN, kind, id, memberPosition, out);
}

}  // namespace Rk
