/*
 * Answers queries about numbered items of a device description. A table built at compile time maps
 * ids to optional bindings; QueryItemValue answers from the binding's constant or callback, or
 * reads the default from the description files when no binding covers a get. The customisation
 * overlay may then replace a successful answer. Callbacks report through an ItemAnswer, in which
 * status 0 means answered. Texts and font blocks from QueryItemValue belong to the caller, who
 * hands them to ReleaseItemValue with the same id and type. The later functions look up settings,
 * paper records and form entries in the description.
 */
#include "ItemTable.h"

#include <array>
#include <cstring>
#include <mutex>

#include "DddItems.h"
#include "DddRecords.h"
#include "DeviceDescription.h"
#include "PlatformServices.h"
#include "RenderModule.h"
#include "SettingsReaders.h"

namespace Rk {

namespace {

// ---- Callbacks of the computed items ---------------------------------------

bool GivenNumber(const ItemAnswer* a, LONG* out) {
  // A null input leaves out untouched, so callers must test the result before using the number.
  // The given pointer must lead to at least four readable bytes, whatever the item's own type is.
  if (!a || !a->given) return false;
  std::memcpy(out, a->given, sizeof(LONG));
  return true;
}

// Sets status 0 together with the value, because QueryItemValue accepts an answer by its status.
// The size follows from the type: 2 bytes for types 2 and 3, 4 bytes for 1, 4, 5 and 10.
int AnswerNumber(ItemAnswer* a, WORD type, DWORD value) {
  a->type = type;
  a->value = value;
  a->size = ValueSizeByType(&value, type, -1);
  a->status = 0;
  return 1;
}

// The return value 1 says that the check was answered; whether the number passed is in a->value.
// Type and size keep what the caller had in them.
int AnswerCheck(ItemAnswer* a, bool valid) {
  a->value = valid ? 1 : 0;
  a->status = 0;
  return 1;
}

// The parameter bytes is the size of the whole block, terminator included, and must be at least 2.
// It also becomes the answered size, however short the text is. The block comes from GlobalAlloc,
// so ReleaseItemValue returns it with GlobalFree.
int AnswerNewText(ItemAnswer* a, const WCHAR* text, DWORD bytes) {
  auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes));
  if (!block) {
    a->status = 3;
    return 0;
  }
  // One character is kept back for the terminator: 64 bytes hold at most 31 characters, and longer
  // text is cut there. A null text gives an empty string.
  const DWORD limit = bytes / 2 - 1;
  DWORD n = 0;
  for (; text && text[n] && n < limit; ++n) block[n] = text[n];
  block[n] = 0;
  a->type = 6;
  a->value = reinterpret_cast<ULONG_PTR>(block);
  a->size = bytes;
  a->status = 0;
  return 1;
}

// Fixed numbers: the first is answered, any of them passes a check.
struct FixedItem {
  WORD id;
  DWORD answers[3];
  int count;
};
// Item 4, for example, answers a get with 220, while a check accepts 220, 1604 and 212.
constexpr FixedItem kFixedItems[] = {
    {2, {1025}, 1},    {3, {21040}, 1},   {257, {21040}, 1},  {1793, {21040}, 1},       {8204, {21040}, 1},
    {258, {24835}, 1}, {8203, {24835}, 1}, {4, {220, 1604, 212}, 3}, {5, {1384, 5684}, 2},
};

int FixedCallback(DeviceDescription*, int kind, WORD id, ItemAnswer* a) {
  for (const FixedItem& f : kFixedItems) {
    if (f.id != id) continue;
    if (kind == kItemGet) return AnswerNumber(a, 3, f.answers[0]);
    if (kind == kItemCheck) {
      LONG v = 0;
      if (!GivenNumber(a, &v)) return 0;
      bool hit = false;
      // The loop stops at count because the unused slots of answers are zero; running over all
      // three would let 0 pass for item 2. Only the low 16 bits of the given number are compared.
      for (int i = 0; i < f.count; ++i) hit = hit || WORD(v) == f.answers[i];
      return AnswerCheck(a, hit);
    }
  }
  return 0;
}

int ModelNameCallback(DeviceDescription*, int kind, WORD, ItemAnswer* a) {
  // The name is not looked up here but handed in through given. QueryItemValue passes an empty
  // ItemAnswer, so a get of this item through it ends with -1.
  if (kind != kItemGet || !a->given) return 0;
  return AnswerNewText(a, static_cast<const WCHAR*>(a->given), 64);
}

int CapabilityCallback(DeviceDescription* d, int kind, WORD, ItemAnswer* a) {
  if (kind != kItemGet) return 0;
  DWORD mask = 0;
  // The mask depends on the system code, so an unknown code leaves the item unanswered instead of
  // answering 0.
  if (!GetCapabilityFieldMask(d, &mask)) return 0;
  return AnswerNumber(a, 5, mask);
}

// Check and member rules over a given number.
int RangeCallback(DeviceDescription*, int kind, WORD id, ItemAnswer* a) {
  LONG v = 0;
  if (kind == kItemGet) {
    if (id == 12) return AnswerNumber(a, 2, 1);
    if (id == 22) return AnswerNumber(a, 5, 1);
    return 0;
  }
  // Item 12 describes its range as a list of three elements, which the element branch below
  // answers one at a time as 1, 9999 and 1.
  if (id == 12 && kind == kItemListInfo) {
    a->type = 4;
    a->count = 3;
    a->status = 0;
    return 1;
  }
  if (id == 12 && kind == kItemListElement) {
    static constexpr DWORD kElements[] = {1, 9999, 1};  // minimum, maximum, step
    if (a->element > 2) return 0;
    return AnswerNumber(a, 4, kElements[a->element]);
  }
  if (kind != kItemCheck && kind != kItemMember) return 0;
  // From here on only checks and membership tests remain, and both need a given number. Without
  // one the callback returns 0, which is different from answering that the number is invalid.
  if (!GivenNumber(a, &v)) return 0;
  switch (id) {
    case 7: case 15: return AnswerCheck(a, v == 1 || v == 2);
    case 11: case 13: return AnswerCheck(a, v > 0);
    // A check holds the number to the range 1 to 9999, while membership asks only for a positive
    // one: 10000 fails the first and passes the second.
    case 12: return AnswerCheck(a, kind == kItemCheck ? v >= 1 && v <= 9999 : v > 0);
    case 16: return kind == kItemMember ? AnswerCheck(a, v >= 1 && v <= 3) : 0;
    case 17: return AnswerCheck(a, v >= 1 && v <= 4);
    case 18: return AnswerCheck(a, v == 0 || v == 1);
    case 22: case 23: {
      WORD code = 0;
      // With system codes 257 and 513 items 22 and 23 accept any number; otherwise, also when the
      // code cannot be read, only 1 to 4 pass.
      const bool older = GetSystemCode(&code) == 1 && (code == 257 || code == 513);
      return AnswerCheck(a, older || (v >= 1 && v <= 4));
    }
    case 24: case 25: return AnswerCheck(a, true);
    default: return 0;
  }
}

int ColourCallback(DeviceDescription* d, int kind, WORD id, ItemAnswer* a) {
  // Only the get is special for this item; checks and membership share the rule of item 15 in
  // RangeCallback, which accepts 1 and 2.
  if (kind != kItemGet) return RangeCallback(d, kind, id, a);
  WORD ta = 0, tb = 0;
  DWORD sa = 0, sb = 0;
  ULONG_PTR va = 0, vb = 0;
  // Both values come through QueryItemValue, so overlay overrides already count in them. The
  // answer is 1 only if both reads succeed and both values equal 1; with 345 at 1 and 270 at 2 it
  // stays 2.
  const int ra = QueryItemValue(d, 345, &ta, &sa, &va);
  const int rb = QueryItemValue(d, 270, &tb, &sb, &vb);
  int choice = 2;
  if (ra == 1 && rb == 1) BothEqualOne(ta, tb, &va, &vb, &choice);
  // Each value is released only if its own query succeeded, under the id it was asked with,
  // because the id decides which free function applies.
  if (ra == 1) ReleaseItemValue(345, &va, ta);
  if (rb == 1) ReleaseItemValue(270, &vb, tb);
  return AnswerNumber(a, 2, DWORD(choice));
}

int CustomPaperCallback(DeviceDescription*, int kind, WORD id, ItemAnswer* a) {
  if (kind != kItemGet) return 0;
  WCHAR name[32] = {};
  // Ids 5929 to 5948 become the indexes 0 to 19. The name starts zeroed, so it is a valid empty
  // text if nothing is written to it. The 30 bytes answered hold 14 characters and the terminator.
  GetCustomPaperName(int(id) - 5929, name);
  return AnswerNewText(a, name, 30);
}

// Reads a decimal number kept as a string resource. Parsing stops at the first character that is
// not a digit, so "-12pt" gives -12. A missing library, a missing string and text without leading
// digits all give 0.
LONG ResourceNumber(HMODULE library, UINT id) {
  WCHAR text[32] = {};
  if (!library || LoadStringW(library, id, text, 32) <= 0) return 0;
  LONG v = 0;
  bool negative = text[0] == u'-';
  for (const WCHAR* p = text + (negative ? 1 : 0); *p >= u'0' && *p <= u'9'; ++p) v = v * 10 + (*p - u'0');
  return negative ? -v : v;
}

// The list answers of the font-name items: 305 (and 358) an array of names
// handed in, 298 string 426 of the library and then a double-null list.
int FontListCallback(DeviceDescription*, int kind, WORD id, ItemAnswer* a) {
  if (kind == kItemGet) {
    static const WCHAR kEmpty[] = u"";
    return AnswerNewText(a, kEmpty, id == 298 ? 66 : 64);
  }
  if (kind == kItemListInfo) {
    // On entry count holds the number of names the caller has. Item 298 adds one for the library
    // string placed in front, so its list is never empty, whereas the other ids have no list
    // without names.
    if (id != 298 && a->count == 0) return 0;
    a->type = 2;
    if (id == 298) a->count += 1;
    a->status = 0;
    return 1;
  }
  if (kind != kItemListElement || !a->given) return 0;
  const WCHAR* text = nullptr;
  static WCHAR resource[256];  // one answer at a time, as the library's texts are
  // Element values point into the caller's names or the static buffer. Unlike the block answered
  // to a get, they are not the receiver's to free.
  if (id == 298) {
    if (a->element == 0) {
      HMODULE library = GetResourceLibraryHandle();
      resource[0] = 0;
      if (!library || LoadStringW(library, 426, resource, 256) <= 0) return 0;
      text = resource;
    } else {
      text = static_cast<const WCHAR*>(a->given);
      // Element 0 is the library string, so element 1 is the first name of the list and needs no
      // step. For a list of A and B, element 2 steps once and lands on B; element 3 reaches the
      // closing empty string and is refused. The test of *text keeps the walk from passing that
      // end.
      for (DWORD n = 1; n < a->element && *text; ++n) text += std::char_traits<char16_t>::length(text) + 1;
      if (!*text) return 0;
    }
  } else {
    if (a->count && a->element >= a->count) return 0;
    text = static_cast<const WCHAR* const*>(a->given)[a->element];
    if (!text) return 0;
  }
  a->type = 6;
  a->value = reinterpret_cast<ULONG_PTR>(text);
  a->size = ValueSizeByType(text, 6, -1);
  a->status = 0;
  return 1;
}

int DefaultFontCallback(DeviceDescription* d, int kind, WORD id, ItemAnswer* a) {
  // Item 358 shares the list handling of item 305 and differs only in its get, which names the
  // default face. Item 357 answers nothing but a get.
  if (kind != kItemGet) return id == 358 ? FontListCallback(d, kind, id, a) : 0;
  LOGFONTW font;
  GetResourceDefaultFont(&font);
  if (id == 358) return AnswerNewText(a, font.lfFaceName, 64);
  // The size 92 is written out as a number here and in ValueSizeByType, so a LOGFONTW of another
  // size has to stop the build.
  static_assert(sizeof(LOGFONTW) == 92, "the font block of item 357");
  auto* block = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
  if (!block) {
    a->status = 3;
    return 0;
  }
  *block = font;
  // Type 9 marks a whole font block. ReleaseItemValue frees it as it does a computed text, so it
  // must stay a GlobalAlloc block.
  a->type = 9;
  a->value = reinterpret_cast<ULONG_PTR>(block);
  a->size = 92;
  a->status = 0;
  return 1;
}

// Items whose answers come from description records this build does not
// read yet: they answer nothing.
int NotAnsweredCallback(DeviceDescription*, int, WORD, ItemAnswer*) { return 0; }

constexpr ItemConstant kConstant8202 = {1, 3, 2, 6148};
constexpr ItemBinding kBind8202 = {&kConstant8202, nullptr, 255};
constexpr ItemBinding kBindFixed = {nullptr, &FixedCallback, 255};
constexpr ItemBinding kBindModelName = {nullptr, &ModelNameCallback, kItemGet};
constexpr ItemBinding kBindCapability = {nullptr, &CapabilityCallback, kItemGet};
constexpr ItemBinding kBindRange = {nullptr, &RangeCallback, 255};
// Without kItemGet in the flags QueryItemValue passes over the callback and reads the value from
// the files, while checks and membership can still use the callback. ReleaseItemValue tests the
// same flag to find out who allocated a text.
constexpr ItemBinding kBindCheckOnly = {nullptr, &RangeCallback, kItemCheck | kItemMember};
constexpr ItemBinding kBindColour = {nullptr, &ColourCallback, 255};
constexpr ItemBinding kBindCustomPaper = {nullptr, &CustomPaperCallback, 255};
constexpr ItemBinding kBindGetOnlyRecord = {nullptr, &NotAnsweredCallback, kItemGet};
constexpr ItemBinding kBindRecord = {nullptr, &NotAnsweredCallback, 255};
constexpr ItemBinding kBindFontList = {nullptr, &FontListCallback, 255};
constexpr ItemBinding kBindDefaultFont = {nullptr, &DefaultFontCallback, kItemGet};
constexpr ItemBinding kBindDefaultFace = {nullptr, &DefaultFontCallback, 255};

// Runs at compile time while the table is built. A null result means a plain item, whose value
// QueryItemValue reads from the files. Adding an id here has an effect only if the table also
// holds an entry for it.
constexpr const ItemBinding* BindingFor(WORD id) {
  if (id == 8202) return &kBind8202;
  for (const FixedItem& f : kFixedItems)
    if (f.id == id) return &kBindFixed;
  if (id == 1) return &kBindModelName;
  if (id == 6) return &kBindCapability;
  // Items answering only checks and membership read their values from the files.
  if (id == 7 || id == 11 || id == 13 || (id >= 16 && id <= 18) || (id >= 23 && id <= 25)) return &kBindCheckOnly;
  if (id == 12 || id == 22) return &kBindRange;
  if (id == 15) return &kBindColour;
  if (id >= 5929 && id <= 5948) return &kBindCustomPaper;
  if (id == 298 || id == 305) return &kBindFontList;
  if (id == 357) return &kBindDefaultFont;
  if (id == 358) return &kBindDefaultFace;
  if (id == 9 || id == 10 || id == 19) return &kBindGetOnlyRecord;
  if (id == 8 || id == 259 || (id >= 5889 && id <= 5928)) return &kBindRecord;
  return nullptr;
}

// ---- The entries -------------------------------------------------------------
struct IdRange {
  WORD first, last;
};
// Ids every group lists first: the computed items, the ids the render side
// reads by number, and the ids the customisation overlay sets.
constexpr IdRange kListed[] = {
    {1, 13},     {15, 20},    {22, 25},    {257, 259},  {262, 271},  {273, 298},  {305, 305},  {320, 324},
    {326, 326},  {330, 330},  {332, 332},  {334, 334},  {336, 336},  {338, 341},  {344, 346},  {348, 348},
    {350, 358},  {375, 377},  {379, 383},  {386, 388},  {408, 409},  {438, 438},  {441, 441},  {446, 446},
    {448, 483},  {1281, 1375}, {1793, 1793}, {1800, 1800}, {1805, 1809}, {1820, 1823}, {1829, 1833}, {2305, 2560},
    {4098, 4099}, {4103, 4103}, {4108, 4108}, {4110, 4111}, {4113, 4113}, {4121, 4122}, {4125, 4127}, {4129, 4129},
    {4142, 4144}, {4355, 4371}, {4609, 4640}, {5141, 5141}, {5143, 5143}, {5145, 5145}, {5153, 5153}, {5163, 5165},
    {5202, 5202}, {5889, 5948}, {8202, 8206},
};

// Both ends of a range belong to it, so {305, 305} lists exactly one id.
constexpr bool IsListed(WORD id) {
  for (const IdRange& r : kListed)
    if (id >= r.first && id <= r.last) return true;
  return false;
}

// The ids from first to last, both included, may outnumber count; BuildItemTable then decides
// which of them get an entry. The ranges do not overlap, so an id can belong to one group at most.
struct GroupDef {
  DWORD key;
  WORD first, last, count;
};
// In lookup order.
constexpr GroupDef kItemGroups[] = {{5, 257, 303, 45},   {6, 304, 351, 34},    {7, 352, 399, 36},    {8, 400, 447, 27},
                                    {9, 448, 483, 36},   {10, 1281, 1376, 95}, {11, 1793, 1887, 88}, {12, 2305, 2560, 256},
                                    {0, 4097, 4371, 83}, {1, 4609, 4640, 32},  {2, 5121, 5209, 79},  {3, 5633, 8220, 215},
                                    {4, 1, 25, 23}};
// This is the sum of the 13 group counts and must change with them; otherwise BuildItemTable
// clears ok and the build stops.
constexpr size_t kEntryCount = 1049;

// All groups lie one after another in entries, and start holds the index of the first entry of
// each. The flag ok carries a failed count out of the compile-time build to the static_assert.
struct Table {
  std::array<ItemEntry, kEntryCount> entries{};
  std::array<size_t, 13> start{};
  bool ok = true;
};

// Gives every listed id an entry and fills the remaining places of a group with its lowest
// unlisted ids. Group 5 spans 257 to 303 with 45 places: 39 ids are listed, so 260, 261, 272, 299,
// 300 and 301 fill up, and 302 and 303 get none. Group 4 has 23 listed ids for 23 places, which
// leaves out 14 and 21.
constexpr Table BuildItemTable() {
  Table t;
  size_t n = 0;
  for (size_t g = 0; g < 13; ++g) {
    const GroupDef& def = kItemGroups[g];
    t.start[g] = n;
    size_t listed = 0;
    for (DWORD id = def.first; id <= def.last; ++id) listed += IsListed(WORD(id)) ? 1 : 0;
    if (listed > def.count) t.ok = false;
    // The listed count is capped first because the subtraction is unsigned and would wrap to a
    // huge number of filler places.
    size_t extra = def.count - (listed > def.count ? def.count : listed);
    for (DWORD id = def.first; id <= def.last && n - t.start[g] < def.count; ++id) {
      // The short circuit matters: a listed id is taken without using up a filler place, and extra
      // drops only for an unlisted one.
      const bool take = IsListed(WORD(id)) || (extra > 0 && (--extra, true));
      if (take) t.entries[n++] = {WORD(id), BindingFor(WORD(id))};
    }
    if (n - t.start[g] != def.count) t.ok = false;
  }
  if (n != kEntryCount) t.ok = false;
  return t;
}
constexpr Table kItemTable = BuildItemTable();
static_assert(kItemTable.ok, "every group holds its count of entries, the listed ids among them");

// ---- Overlay tables ------------------------------------------------------------
struct SwitchItem {
  WORD key, item;
  DWORD value;
  WORD flags;
};
// One switch may set several items, so a key can appear in more than one row: key 5 sets item 16
// to 2 and item 4103 to 1. The values are stored values, which still pass through kTranslations.
constexpr SwitchItem kSwitchItems[] = {
    {0, 5153, 1, 18}, {1, 270, 1, 10}, {1, 4129, 0, 2}, {2, 334, 1, 2}, {2, 4099, 1, 2},
    {3, 458, 1, 10},  {4, 16, 1, 10},  {4, 4103, 1, 1}, {5, 16, 2, 10}, {5, 4103, 1, 1},
};

// Maps an overlay's stored value to the number answered for the item. The first pair with a
// matching stored value is used, and a value without a pair changes nothing.
struct Translation {
  WORD item;
  // Pairs stored -> answered, in order; kind 0 identity range from..to.
  const DWORD (*pairs)[2];
  int count;
};
constexpr DWORD kBool[][2] = {{1, 1}, {0, 0}};
constexpr DWORD kColour[][2] = {{0, 0}, {2, 2}, {1, 1}};
constexpr DWORD k0to4[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
// The stored value is one less than the answer, so 1 becomes 2.
constexpr DWORD kDuplex[][2] = {{0, 1}, {1, 2}, {2, 3}};
constexpr DWORD k0to2[][2] = {{0, 0}, {1, 1}, {2, 2}};
// The mapping is the identity except that 9 and 10 change places.
constexpr DWORD kStaple[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},   {4, 4},   {5, 5},   {6, 6},  {7, 7},
                                {8, 8}, {9, 10}, {10, 9}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}};
constexpr DWORD k0to5[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
constexpr DWORD kFontSubst[][2] = {{0, 2}, {1, 1}, {2, 0}};
constexpr DWORD k01[][2] = {{0, 0}, {1, 1}};
constexpr DWORD k01then0to5[][2] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
constexpr DWORD k01then0to3[][2] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr DWORD k0to9[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
constexpr DWORD kFinisher[][2] = {{0, 0}, {1, 1}, {10, 10}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};

#define QV_PAIRS(a) a, int(sizeof a / sizeof a[0])
constexpr Translation kTranslations[] = {
    {5153, QV_PAIRS(kBool)}, {4129, QV_PAIRS(kBool)}, {1335, QV_PAIRS(kBool)}, {4108, QV_PAIRS(kBool)},
    {4121, QV_PAIRS(kBool)}, {4122, QV_PAIRS(kBool)}, {4110, QV_PAIRS(kBool)}, {4103, QV_PAIRS(kBool)},
    {4099, QV_PAIRS(kBool)}, {4125, QV_PAIRS(kBool)}, {4098, QV_PAIRS(kBool)}, {4127, QV_PAIRS(kBool)},
    {4126, QV_PAIRS(kBool)}, {4113, QV_PAIRS(kBool)}, {4144, QV_PAIRS(kBool)}, {4143, QV_PAIRS(kBool)},
    {4142, QV_PAIRS(kBool)}, {270, QV_PAIRS(kColour)}, {334, QV_PAIRS(k0to4)},  {16, QV_PAIRS(kDuplex)},
    {332, QV_PAIRS(k0to2)},  {458, QV_PAIRS(k0to2)},  {4369, QV_PAIRS(k0to2)}, {320, QV_PAIRS(kStaple)},
    {341, QV_PAIRS(k0to5)},  {4357, QV_PAIRS(k0to5)}, {292, QV_PAIRS(kFontSubst)}, {5163, QV_PAIRS(k01)},
    {5164, QV_PAIRS(k01)},   {5165, QV_PAIRS(k01)},   {4358, QV_PAIRS(k01)},   {4362, QV_PAIRS(k01then0to5)},
    {4368, QV_PAIRS(k01then0to5)}, {4363, QV_PAIRS(k01then0to3)}, {4356, QV_PAIRS(k0to4)},
    {4355, QV_PAIRS(k0to9)}, {4359, QV_PAIRS(kFinisher)},
};
#undef QV_PAIRS

// The four marks stand for the system codes 257, 258, 513 and 514, in that order. Bit 1 admits the
// flag, and bit 4 makes it depend on the description as well: 3 always sets it, 7 only with that
// extra condition, 0 never.
struct Column {
  DWORD flag;
  WORD item;
  BYTE marks[4];
};
constexpr Column kCapabilityRows[] = {
    {0x1, 7, {3, 3, 3, 3}},        {0x2, 8, {3, 3, 3, 3}},        {0x10, 11, {3, 3, 3, 3}},
    {0x100, 12, {3, 3, 3, 3}},     {0x200, 13, {3, 3, 3, 3}},     {0x400, 20, {3, 3, 3, 3}},
    {0x800, 15, {3, 3, 3, 3}},     {0x1000, 16, {3, 3, 3, 3}},    {0x2000, 21, {3, 3, 3, 3}},
    {0x4000, 17, {3, 3, 3, 3}},    {0x8000, 18, {3, 3, 3, 3}},    {0x10000, 19, {0, 0, 3, 3}},
    {0x800000, 22, {7, 7, 7, 7}},  {0x1000000, 23, {7, 7, 7, 7}}, {0x2000000, 24, {7, 7, 7, 7}},
    {0x4000000, 25, {7, 7, 7, 7}},
};

// Reads an item's default from the files. A text keeps its block, which then belongs to the answer
// and is later released with DddFree; a number is copied out and its block freed at once. The size
// is left for QueryItemValue to fill in.
bool ReadFileItemValue(DeviceDescription* d, WORD id, ItemAnswer* a) {
  void* block = nullptr;
  WORD type = 0;
  const int rc = GetDddItemDefault(d->main, d->companion, id, &block, &type);
  if (rc != DDD_OK || !block) {
    if (block) DddFree(block);
    // The status keeps a result of 2 apart from other failures because QueryItemValue passes it on
    // to its caller as 2.
    a->status = rc == 2 ? 2 : rc == 4 ? 3 : 1;
    a->value = 0;
    return false;
  }
  a->type = type;
  if (type == 6) {
    a->value = reinterpret_cast<ULONG_PTR>(block);
  } else {
    DWORD v = 0;
    // A block may be shorter than four bytes. Copying only what it holds into a zeroed number
    // extends one- and two-byte values with zeros and keeps the read inside the block.
    const SIZE_T have = GlobalSize(block);
    std::memcpy(&v, block, have < 4 ? have : 4);
    a->value = v;
    DddFree(block);
  }
  a->status = 0;
  return true;
}

}  // namespace

// The returned pointer is the first of *count consecutive entries in the constant table, so the
// caller must not free it. An unknown key gives null and a count of 0.
const ItemEntry* FindItemGroup(DWORD key, DWORD* count) {
  for (size_t g = 0; g < 13; ++g) {
    if (kItemGroups[g].key != key) continue;
    if (count) *count = kItemGroups[g].count;
    return &kItemTable.entries[kItemTable.start[g]];
  }
  if (count) *count = 0;
  return nullptr;
}

// The id range only selects the group; the entry must still be found in it. Id 14 lies inside 1 to
// 25 but has no entry, so the result is null.
const ItemEntry* FindItemDescriptor(WORD id) {
  for (const GroupDef& g : kItemGroups) {
    if (id < g.first || id > g.last) continue;
    DWORD count = 0;
    const ItemEntry* entries = FindItemGroup(g.key, &count);
    for (DWORD i = 0; i < count; ++i)
      if (entries[i].id == id) return &entries[i];
  }
  return nullptr;
}

// The destination needs room for four bytes even for a one-byte type, because they are cleared
// first; type 6 needs room for a pointer. For text the pointer itself is stored, not the
// characters. A null value or an unknown type returns 0 and leaves those four bytes zero.
int StoreValueByType(WORD type, void* destination, const void* value) {
  if (!destination) return 0;
  std::memset(destination, 0, 4);
  if (!value) return 0;
  switch (type) {
    case 1: case 4: case 5: case 10: std::memcpy(destination, value, 4); return 1;
    case 2: case 3: std::memcpy(destination, value, 2); return 1;
    case 6: std::memcpy(destination, &value, sizeof value); return 1;
    case 8: std::memcpy(destination, value, 1); return 1;
    default: return 0;
  }
}

// Returns 0 for equal, 1 or -1 for order, and 2 when the values cannot be compared, so a caller
// must test for the exact result. Signedness follows the type: the bytes FFFF against 1 give -1 as
// type 2 and 1 as type 3. For type 6 both arguments are the texts themselves.
int CompareValuesByType(WORD type, const void* given, const void* candidate) {
  if (!given || !candidate) return 2;
  auto cmp = [](auto a, auto b) { return a == b ? 0 : a > b ? 1 : -1; };
  switch (type) {
    case 1: case 4: case 10: {
      LONG a, b;
      std::memcpy(&a, given, 4);
      std::memcpy(&b, candidate, 4);
      return cmp(a, b);
    }
    case 2: {
      SHORT a, b;
      std::memcpy(&a, given, 2);
      std::memcpy(&b, candidate, 2);
      return cmp(a, b);
    }
    case 3: {
      WORD a, b;
      std::memcpy(&a, given, 2);
      std::memcpy(&b, candidate, 2);
      return cmp(a, b);
    }
    case 5: {
      DWORD a, b;
      std::memcpy(&a, given, 4);
      std::memcpy(&b, candidate, 4);
      return cmp(a, b);
    }
    case 6: {
      const auto* a = static_cast<const WCHAR*>(given);
      const auto* b = static_cast<const WCHAR*>(candidate);
      for (;; ++a, ++b) {
        if (*a != *b) return *a > *b ? 1 : -1;
        if (!*a) return 0;
      }
    }
    case 8: return cmp(*static_cast<const BYTE*>(given), *static_cast<const BYTE*>(candidate));
    default: return 2;
  }
}

DWORD ValueSizeByType(const void* value, WORD type, LONG hint) {
  switch (type) {
    case 1: case 4: case 5: case 10: return 4;
    case 2: case 3: return 2;
    case 6:
      // A hint other than -1 is taken as the size in bytes without looking at the text. Otherwise
      // the text is measured with its terminator, so two characters give 6.
      if (hint != -1) return DWORD(hint);
      return value ? DWORD(std::char_traits<char16_t>::length(static_cast<const WCHAR*>(value)) * 2 + 2) : 0;
    case 8: return 1;
    case 9: return 92;
    default: return 0;
  }
}

int GetCapabilityFieldMask(DeviceDescription* description, DWORD* mask) {
  if (!mask) return 0;
  *mask = 0;
  WORD code = 0;
  if (GetSystemCode(&code) != 1) return 0;
  return GetCapabilityFieldMaskFor(description, code, mask);
}

// Builds the mask for one system code. Without the extra condition code 257 gives 0xFF13 and code
// 513 gives 0x1FF13; the condition adds 0x7800000 to either. An unlisted code returns 0 with an
// empty mask.
int GetCapabilityFieldMaskFor(DeviceDescription* description, WORD code, DWORD* mask) {
  if (!mask) return 0;
  *mask = 0;
  int column = code == 257 ? 0 : code == 258 ? 1 : code == 513 ? 2 : code == 514 ? 3 : -1;
  if (column < 0) return 0;
  const int newer = IsNewerSystemCode(code);
  bool extra = false;
  // The file is consulted only for a newer system code. Without a description the mask still comes
  // out, just without the flags marked 7.
  if (description && description->main && newer == 1) {
    DddFile copy = *description->main;  // the read position stays
    extra = GetDddItemNumber(&copy, 7, 1, 0) != 0;
  }
  for (const Column& row : kCapabilityRows) {
    const BYTE m = row.marks[column];
    if ((m & 1) && (!(m & 4) || extra)) *mask |= row.flag;
  }
  return 1;
}

// The return value is 1 in every case; the result is in choice, 1 when both values equal 1 and 2
// otherwise. Values that cannot be compared count as unequal, because only a comparison result of
// 0 passes.
int BothEqualOne(WORD typeA, WORD typeB, const void* a, const void* b, int* choice) {
  const DWORD one = 1;
  const bool ok = CompareValuesByType(typeB, b, &one) == 0 && CompareValuesByType(typeA, a, &one) == 0;
  if (choice) *choice = ok ? 1 : 2;
  return 1;
}

// Replaces an answer with the overlay's value. Switches come before entries, and the first match
// ends the search. With switch 4 on, item 16 gets stored value 1 and flags 10; 10 & 3 is 2, so it
// applies, and kDuplex turns 1 into the answer 2.
void ApplyOverlayOverride(DeviceDescription* description, WORD id, ItemAnswer* answer) {
  if (!description || !description->overlay || !answer) return;
  const CustomizationOverlay* o = description->overlay;
  bool hit = false;
  DWORD value = 0;
  WORD flags = 0;
  for (WORD i = 0; i < o->switchCount && !hit; ++i) {
    const CustomizationSwitch& s = o->switches[i];
    if (s.value != 1 || s.id == 999) continue;
    for (const SwitchItem& item : kSwitchItems)
      if (item.key == s.id && item.item == id) {
        hit = true;
        value = item.value;
        flags = item.flags;
        break;
      }
  }
  for (WORD i = 0; i < o->entryCount && !hit; ++i)
    if (o->entries[i].id == id) {
      hit = true;
      value = o->entries[i].value;
      flags = o->entries[i].flags;
    }
  if (!hit || !(flags & 3)) return;
  // An item without a translation keeps its former answer, so a new overlay item needs a row in
  // kTranslations as well.
  for (const Translation& t : kTranslations) {
    if (t.item != id) continue;
    for (int i = 0; i < t.count; ++i)
      if (t.pairs[i][0] == value) {
        const DWORD answered = t.pairs[i][1];
        // The number is stored in the type the answer already has, which keeps the type and size
        // set earlier valid.
        StoreValueByType(answer->type, &answer->value, &answered);
        answer->status = 0;
        return;
      }
    return;
  }
}

// Returns 1 with the answer, 2 when the file read reported 2, and -1 for other failures, unknown
// ids among them. On failure *value is 0, while type and size are not written.
int QueryItemValue(DeviceDescription* description, WORD id, WORD* type, DWORD* size, ULONG_PTR* value) {
  if (value) *value = 0;
  const ItemEntry* entry = FindItemDescriptor(id);
  if (!entry) return -1;
  ItemAnswer a = {};
  // Status starts as failed, so a callback that returns without touching the answer is not taken
  // for a success.
  a.status = 1;
  const ItemBinding* b = entry->binding;
  if (b && (b->flags & kItemGet)) {
    if (b->constant && (b->constant->flags & 1)) {
      const ItemConstant& c = *b->constant;
      if (c.type == 6) {
        // The constant's size counts characters without the terminator. The text is copied so that
        // ReleaseItemValue can free it like any other computed text.
        AnswerNewText(&a, reinterpret_cast<const WCHAR*>(c.value), c.size * 2 + 2);
      } else {
        const DWORD v = DWORD(c.value);
        AnswerNumber(&a, c.type, v);
      }
    } else if (b->callback) {
      if (!b->callback(description, kItemGet, id, &a) && a.status == 0) a.status = 1;
    }
  } else {
    if (!description || !description->main) return -1;
    if (ReadFileItemValue(description, id, &a)) {
      // A text's value is the address of its characters and must be measured there; for a number
      // the size depends on the type alone.
      a.size = ValueSizeByType(a.type == 6 ? reinterpret_cast<const void*>(a.value) : &a.value, a.type, -1);
    }
  }
  // The override runs for computed and file values alike, but it never turns a failed read into an
  // answer.
  if (a.status == 0) ApplyOverlayOverride(description, id, &a);
  if (a.status == 0) {
    if (type) *type = a.type;
    if (size) *size = a.size;
    if (value) *value = a.value;
    return 1;
  }
  return a.status == 2 ? 2 : -1;
}

void ReleaseItemValue(WORD id, ULONG_PTR* value, WORD type) {
  if (!value || !*value) return;
  const ItemEntry* entry = FindItemDescriptor(id);
  if (!entry) return;
  // This repeats the choice QueryItemValue made: computed blocks came from GlobalAlloc, file texts
  // go back through DddFree. The id must therefore be the one queried. Numbers own nothing and are
  // left alone, and a released value is zeroed so that a second call does nothing.
  const bool computed = entry->binding && (entry->binding->flags & kItemGet);
  if (computed && (type == 6 || type == 9)) {
    GlobalFree(reinterpret_cast<void*>(*value));
    *value = 0;
  } else if (!computed && type == 6) {
    DddFree(reinterpret_cast<void*>(*value));
    *value = 0;
  }
}

namespace {

int StatusOf(int rc) { return rc == DDD_OK ? 0 : rc == 2 ? 2 : rc == 4 ? 3 : 1; }

// The setting and paper functions need both files, whereas QueryItemValue asks only for the main
// one before it reads.
bool HasFiles(const DeviceDescription* d) { return d && d->main && d->companion; }

}  // namespace

int GetSettingListInfo(DeviceDescription* description, WORD setting, BYTE* elementType, WORD* count,
                       WCHAR** name, int* status) {
  if (status) *status = 1;
  if (name) *name = nullptr;
  if (!HasFiles(description) || !elementType || !count) return 0;
  WORD kind = 0;
  void* answer = nullptr;
  const int rc = GetDddItemValue(DDD_MODE_FULL, description->main, description->companion, setting, nullptr, 0, &kind,
                                 &answer);
  if (status) *status = StatusOf(rc);
  if (rc != DDD_OK) return 0;
  DddRecord* record = static_cast<DddRecord*>(answer);
  // Only record kinds 3 and 4 have the setting layout, so the kind must be tested before the cast.
  // The status was already set to success by the lookup and has to go back to 1.
  if (record->kind != 3 && record->kind != 4) {
    ReleaseDescriptionRecord(record);
    if (status) *status = 1;
    return 0;
  }
  auto* s = static_cast<DddSettingRecord*>(record);
  *elementType = s->valueType;
  *count = s->members.count;
  if (name && s->name.text) {
    // The name belongs to the record, which is released below, so the caller gets its own
    // GlobalAlloc copy. If that allocation fails the call still returns 1 with a null name.
    const size_t n = std::char_traits<char16_t>::length(s->name.text);
    *name = static_cast<WCHAR*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (*name) std::memcpy(*name, s->name.text, n * sizeof(WCHAR));
  }
  ReleaseDescriptionRecord(record);
  return 1;
}

int IsSettingValue(DeviceDescription* description, WORD setting, const void* value, size_t size) {
  if (!HasFiles(description) || !value) return 0;
  WORD kind = 0;
  void* member = nullptr;
  if (GetDddItemValue(DDD_MODE_LIGHT, description->main, description->companion, setting, value, size, &kind,
                      &member) != DDD_OK)
    return 0;
  // A successful lookup is not enough: only kinds 13 and 14 are members. The record is released in
  // either case.
  const bool isMember = kind == 13 || kind == 14;
  ReleaseDescriptionRecord(static_cast<DddRecord*>(member));
  return isMember ? 1 : 0;
}

// Finds the member of item 8 that matches the value, then follows its reference to the paper
// record. The caller owns the result and gives it back with ReleaseDescriptionRecord.
DddRecord* GetPaperRecordForValue(DeviceDescription* description, const void* value, size_t size, WORD* kind,
                                  int* status) {
  if (status) *status = 1;
  if (!HasFiles(description) || !value) return nullptr;
  WORD memberKind = 0;
  void* member = nullptr;
  int rc = GetDddItemValue(DDD_MODE_LIGHT, description->main, description->companion, 8, value, size, &memberKind,
                           &member);
  if (rc != DDD_OK || (memberKind != 13 && memberKind != 14)) {
    if (rc == DDD_OK) ReleaseDescriptionRecord(static_cast<DddRecord*>(member));
    if (status) *status = rc == DDD_OK ? 1 : StatusOf(rc);
    return nullptr;
  }
  DddRecord* record = nullptr;
  // The member is the input of this lookup, so it can be released only afterwards.
  rc = GetDddReferencedRecord(description->main, description->companion, static_cast<DddRecord*>(member), kind,
                              &record);
  ReleaseDescriptionRecord(static_cast<DddRecord*>(member));
  if (status) *status = StatusOf(rc);
  return rc == DDD_OK ? record : nullptr;
}

// On success the caller owns the block and frees it with DddFree. On failure *value is null, so
// there is nothing to free.
int GetDefaultPaperValue(DeviceDescription* description, void** value, int* status) {
  if (status) *status = 1;
  if (!value) return 0;
  *value = nullptr;
  if (!HasFiles(description)) return 0;
  WORD type = 0;
  const int rc = GetDddItemDefault(description->main, description->companion, 8, value, &type);
  if (status) *status = StatusOf(rc);
  if (rc != DDD_OK || !*value) {
    if (*value) DddFree(*value);
    *value = nullptr;
    return 0;
  }
  return 1;
}

int GetPaperSizePairs(DeviceDescription* description, const void* value, size_t size, WORD numbers[4], int* status) {
  if (!numbers) return 0;
  WORD kind = 0;
  DddRecord* record = GetPaperRecordForValue(description, value, size, &kind, status);
  if (!record) return 0;
  // The reference may lead to another kind of record; only kind 10 can be read as a paper record.
  // The numbers are written only after this test, so a failure leaves the caller's array as it
  // was.
  if (record->kind != 10) {
    ReleaseDescriptionRecord(record);
    if (status) *status = 1;
    return 0;
  }
  const DddPairSet& a = static_cast<DddPaperRecord*>(record)->sets[DDD_SET_A];
  numbers[0] = a.first.first;
  numbers[1] = a.first.second;
  numbers[2] = a.second.first;
  numbers[3] = a.second.second;
  ReleaseDescriptionRecord(record);
  return 1;
}

int GetDefaultPaperSize(DeviceDescription* description, WORD* first, WORD* second, int* status) {
  void* value = nullptr;
  if (!first || !second || !GetDefaultPaperValue(description, &value, status)) return 0;
  WORD numbers[4] = {};
  // The default as the file gave it: its block's size is the key's.
  const int ok = GetPaperSizePairs(description, value, GlobalSize(value), numbers, status);
  // The key block is freed before the result is tested, so that both outcomes release it.
  DddFree(value);
  if (!ok) return 0;
  *first = numbers[0];
  *second = numbers[1];
  return 1;
}

// Returns a GlobalAlloc copy that the caller frees, since the record holding the name is released
// here. Status 3 means that the copy could not be allocated, and 1 that the record has no name or
// is not of kind 10.
WCHAR* GetDefaultPaperName(DeviceDescription* description, int* status) {
  void* value = nullptr;
  if (!GetDefaultPaperValue(description, &value, status)) return nullptr;
  WORD kind = 0;
  DddRecord* record = GetPaperRecordForValue(description, value, GlobalSize(value), &kind, status);
  DddFree(value);
  if (!record) return nullptr;
  WCHAR* out = nullptr;
  const WCHAR* name = record->kind == 10 ? static_cast<DddPaperRecord*>(record)->name.text : nullptr;
  if (name) {
    const size_t n = std::char_traits<char16_t>::length(name);
    out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (out) std::memcpy(out, name, n * sizeof(WCHAR));
    else if (status) *status = 3;
  } else if (status) {
    *status = 1;
  }
  ReleaseDescriptionRecord(record);
  return out;
}

int ReleaseDescriptionRecord(DddRecord* record) {
  if (!record) return 0;
  // FreeDddRecord gets the address of this local copy, so the caller's own pointer is not cleared
  // and must not be used again.
  DddRecord* r = record;
  return FreeDddRecord(&r, record->kind) == DDD_OK ? 1 : 0;
}

int GetItemWithCommand(WORD item, WORD position, DddItemWithCommand** record, int* status,
                       DeviceDescription* description) {
  if (status) *status = 1;
  if (!record) return 0;
  *record = nullptr;
  if (!HasFiles(description)) return 0;
  const int rc = GetDddItemWithCommand(description->main, description->companion, item, position, record);
  if (status) *status = StatusOf(rc);
  return rc == DDD_OK ? 1 : 0;
}

// Hands out the record's own pointers without copying, so they are good only as long as the record
// is. Any output may be null, and a record without a command gives a null command of length 0.
int ReadItemWithCommand(const DddItemWithCommand* record, const void** value, const WCHAR** name, WORD* type,
                        const BYTE** command, WORD* commandLength) {
  if (!record || record->kind != 523) return 0;
  if (value) *value = record->value;
  if (name) *name = record->name;
  if (type) *type = record->valueType;
  if (command) *command = record->command ? record->command->bytes : nullptr;
  if (commandLength) *commandLength = record->command ? record->command->length : 0;
  return 1;
}

int GetDescriptionFormEntry(DeviceDescription* description, DWORD index, int kind, ULONG_PTR* out) {
  if (!out || kind < 1 || kind > 4) return -100;
  if (!description || !description->formList) return -2;
  // Both counts cover one continuous list, so an index past the first count goes on into the
  // second part.
  const DWORD count = DWORD(description->formCount[0]) + description->formCount[1];
  if (index >= count) return -3;
  const DescriptionFormEntry& e = description->formList[index];
  switch (kind) {
    case 1: *out = e.number; break;
    case 2: *out = e.id; break;
    case 3: *out = reinterpret_cast<ULONG_PTR>(e.name); break;
    // Width and height share one number, the width in the low 16 bits: 21000 by 29700 gives 210
    // and 297, packed as 297 * 65536 + 210 = 19464402. Remainders of the division are dropped.
    default: *out = ULONG_PTR(e.width / 100) | ULONG_PTR(e.height / 100) << 16; break;
  }
  return 0;
}

// Offset 0 answers with the text handed in; any other offset loads a string from the answer's
// module, counted from its stringBase. Neither result is a new block, so it must not be freed, and
// a loaded text lasts only until the next call that loads one.
int AnswerResourceText(UINT offset, const WCHAR* text, const void*, ItemAnswer* answer) {
  if (!answer) return 0;
  static std::mutex lock;
  static WCHAR buffer[256];
  std::lock_guard<std::mutex> g(lock);
  const WCHAR* out = text;
  if (offset != 0) {
    buffer[0] = 0;
    if (!answer->module || LoadStringW(answer->module, offset + answer->stringBase, buffer, 256) <= 0) return 0;
    out = buffer;
  }
  if (!out) return 0;
  answer->type = 6;
  answer->value = reinterpret_cast<ULONG_PTR>(out);
  answer->size = ValueSizeByType(out, 6, -1);
  answer->status = 0;
  return 1;
}

// Fills the font from string resources. Without the library the numbers are 0 and the face is
// "Undefined", so the caller always gets a complete structure. Weight 400 is FW_NORMAL.
void GetResourceDefaultFont(LOGFONTW* font) {
  if (!font) return;
  std::memset(font, 0, sizeof *font);
  HMODULE library = GetResourceLibraryHandle();
  font->lfHeight = ResourceNumber(library, 5156);
  font->lfEscapement = ResourceNumber(library, 5172);
  font->lfOrientation = ResourceNumber(library, 5173);
  font->lfWeight = 400;
  font->lfCharSet = BYTE(ResourceNumber(library, 21090));
  font->lfQuality = 2;
  WCHAR face[32] = {};
  if (library) LoadStringW(library, 1812, face, 32);
  face[31] = 0;
  if (!face[0]) std::memcpy(face, u"Undefined", sizeof u"Undefined");
  // The face buffer has the 32 characters of lfFaceName, so the whole array is copied, terminator
  // and trailing zeros included.
  std::memcpy(font->lfFaceName, face, sizeof face);
}

}  // namespace Rk
