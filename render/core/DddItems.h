// Device-data items by 16-bit id: the header text, a setting's members by
// value or position, the record a member refers to, a setting's default
// value with its fixed answers, paper pairs, list entries and items with
// their command bytes. Results are those of the device-data files.
#pragma once

#include "DddRecords.h"

namespace Rk {

// The record kind and id an item is kept under; `value` points at a 16-bit
// record id for the items that name a record by value (0x8001 papers ...).
void MapDddItemId(WORD item, const void* value, WORD* kind, WORD* id);

// `value` is the key of `valueSize` bytes (a member's value, or a 16-bit
// record id); nothing past it is read.
int GetDddItemValue(int mode, DddFile* main, DddFile* companion, WORD item, const void* value, size_t valueSize,
                    WORD* kind, void** answer);
int FindDddMember(int mode, DddFile* main, DddFile* companion, const DddRecord* setting, const void* value,
                  size_t valueSize, WORD* kind, DddRecord** member);
int GetDddMemberAt(DddFile* main, DddFile* companion, WORD item, WORD position, WORD* kind, DddRecord** record);
int GetDddMemberByPosition(DddFile* main, DddFile* companion, const DddRecord* setting, WORD position, WORD* kind,
                           DddRecord** member);
int GetDddReferencedRecord(DddFile* main, DddFile* companion, const DddRecord* member, WORD* kind,
                           DddRecord** record);
int GetDddDefaultValue(DddFile* main, DddFile* companion, WORD item, void** value, WORD* type);
int GetDddItemDefault(DddFile* main, DddFile* companion, WORD item, void** value, WORD* type);
int GetDddPaperPairs(const DddRecord* paper, const DddPair** first, const DddPair** second);
int GetDddListEntry(const DddRecord* record, WORD position, WORD* size, WORD* type, const void** value);
int GetDddCommandData(DddFile* main, DddFile* companion, const DddRecord* record, DddCommandData** data);
int GetDddItemWithCommand(DddFile* main, DddFile* companion, WORD item, WORD position, DddItemWithCommand** out);

}  // namespace Rk
