// The description item table: for every item id the render side knows,
// whether its value is computed (a constant or a value callback) or read
// from the device-data files; the query that answers an item through it
// with the model's customisation overlay applied, and the type-driven
// helpers of item values.
#pragma once

#include "windows.h"

namespace Rk {

struct DeviceDescription;

// Query kinds a binding answers.
constexpr BYTE kItemGet = 1, kItemCheck = 2, kItemListInfo = 4, kItemListElement = 8, kItemMember = 16;

struct ItemAnswer {
  ULONG_PTR value;  // a number, or a text or block the answer owns
  WORD type;
  DWORD size;
  int status;  // 0 answered, 1 failed, 2 absent, 3 out of memory
  // Given with the query.
  const void* given;  // the value to check, or a handed-in text or list
  DWORD count;
  DWORD element;
  // Where AnswerResourceText takes its strings from.
  HMODULE module;
  UINT stringBase;
};

using ItemCallback = int (*)(DeviceDescription* description, int kind, WORD id, ItemAnswer* answer);

struct ItemConstant {
  WORD flags;  // bit 0: valid
  WORD type;
  DWORD size;
  ULONG_PTR value;
};

struct ItemBinding {
  const ItemConstant* constant;
  ItemCallback callback;
  BYTE flags;
};

struct ItemEntry {
  WORD id;
  const ItemBinding* binding;  // none: a file item
};

// The entries of the group with a key (0..12), and their count.
const ItemEntry* FindItemGroup(DWORD key, DWORD* count);
const ItemEntry* FindItemDescriptor(WORD id);

// 1 answered, 2 absent, -1 no entry or failed. Release with ReleaseItemValue.
int QueryItemValue(DeviceDescription* description, WORD id, WORD* type, DWORD* size, ULONG_PTR* value);
void ReleaseItemValue(WORD id, ULONG_PTR* value, WORD type);

int StoreValueByType(WORD type, void* destination, const void* value);
// 0 equal, 1 given greater, -1 smaller; 2 for other types or a missing value.
int CompareValuesByType(WORD type, const void* given, const void* candidate);
DWORD ValueSizeByType(const void* value, WORD type, LONG hint);
int GetCapabilityFieldMask(DeviceDescription* description, DWORD* mask);
// The same for a given system code (257, 258, 513, 514).
int GetCapabilityFieldMaskFor(DeviceDescription* description, WORD code, DWORD* mask);
int BothEqualOne(WORD typeA, WORD typeB, const void* a, const void* b, int* choice);

// ---- Description queries (status: 0 answered, 1 failed, 2 absent, 3 out of
// memory; results 1 success, 0 failure) --------------------------------------
struct DddRecord;
int GetSettingListInfo(DeviceDescription* description, WORD setting, BYTE* elementType, WORD* count,
                       WCHAR** name, int* status);
// Values are keys of `size` bytes; a member of another width does not match.
int IsSettingValue(DeviceDescription* description, WORD setting, const void* value, size_t size);
// The record the member of setting 8 with that value refers to; null when none.
DddRecord* GetPaperRecordForValue(DeviceDescription* description, const void* value, size_t size, WORD* kind,
                                  int* status);
// Setting 8's default value in a new block (free with DddFree).
int GetDefaultPaperValue(DeviceDescription* description, void** value, int* status);
// The first and second pair of the paper's pair set A.
int GetPaperSizePairs(DeviceDescription* description, const void* value, size_t size, WORD numbers[4], int* status);
int GetDefaultPaperSize(DeviceDescription* description, WORD* first, WORD* second, int* status);
// A new block (GlobalFree) with the default paper's name, or null.
WCHAR* GetDefaultPaperName(DeviceDescription* description, int* status);
int ReleaseDescriptionRecord(DddRecord* record);
struct DddItemWithCommand;
// The item (position 0) or its member at a 1-based position with its
// command bytes; release with ReleaseDescriptionRecord.
int GetItemWithCommand(WORD item, WORD position, DddItemWithCommand** record, int* status,
                       DeviceDescription* description);
int ReadItemWithCommand(const DddItemWithCommand* record, const void** value, const WCHAR** name, WORD* type,
                        const BYTE** command, WORD* commandLength);
// Entry `index` of the description's form list: kind 1 its number, 2 its
// id, 3 a pointer to its name, 4 its sizes / 100 packed; -2 without a list,
// -3 beyond it, -100 for another kind or no output.
int GetDescriptionFormEntry(DeviceDescription* description, DWORD index, int kind, ULONG_PTR* out);

// Answers a text: string (offset + the answer's string base) of the
// answer's module, or `text` for offset 0. The string lives in one
// process-wide buffer until the next such answer. 0 when it does not load.
int AnswerResourceText(UINT offset, const WCHAR* text, const void* given, ItemAnswer* answer);

// The default font of item 357 from the resource library's strings (face
// "Undefined" without one).
void GetResourceDefaultFont(LOGFONTW* font);

// Applies the model's overlay to an answer of the item.
void ApplyOverlayOverride(DeviceDescription* description, WORD id, ItemAnswer* answer);

}  // namespace Rk
