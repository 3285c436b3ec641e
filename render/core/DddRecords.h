// The records of the device-data files: one layout per kind, read by kind
// and number or by kind and id, freed by the one routine of their kind.
// Records are zero-filled global-memory blocks; their plain values point
// into the content of the file they came from.
#pragma once

#include "DddFile.h"

namespace Rk {

constexpr int DDD_MODE_LIGHT = 0;
constexpr int DDD_MODE_FULL = 1;

// ---- Elements (tags 515 to 527) ------------------------------------------
struct DddArray {
  WORD count;
  void* elements;
};

struct DddE515 {
  DddFile* file;
  WORD number;
};
struct DddE517 {
  DddFile* file;
  WORD key;
  BYTE flag;
  WORD extra;
  DddValue value;
  BOOL hasValue;
};
struct DddE518 {
  DddFile* file;
  WORD first;
  WORD second;
  DddE515 ref;
};
struct DddPair {  // tag 519
  DddFile* file;
  WORD first;
  WORD second;
};
struct DddE520 {
  DddFile* file;
  DddString text;
};
struct DddE521 {
  DddFile* file;
  DddE517 element;
  BYTE attribute;
};
struct DddE526 {
  DddFile* file;
  WORD values[3];
};
// A list entry (tag 527): values of up to 8 bytes inline, texts (type 6)
// and longer values in an owned block.
struct DddListEntry {
  DddFile* file;
  WORD type;
  WORD size;
  union {
    BYTE bytes[8];
    void* block;
  } value;
  BOOL owned;
};
// The value of a list entry: the text or block when owned, else the bytes.
const void* DddListEntryValue(const DddListEntry* entry);

// ---- Records -----------------------------------------------------------
struct DddRecord {
  WORD id;
  WORD kind;
  WORD fileCode;
  DddFile* file;
};

struct DddHeaderRecord : DddRecord {  // 1
  WCHAR* firstName;
  WCHAR* modelSection;
  WCHAR* shortName;
  WORD major, minor, build;
  DWORD formatVersion;
};

struct DddKind2Record : DddRecord {  // 2: never read
  void* blocks[10];
  WORD listCount;
  void** list;
};

struct DddSettingRecord : DddRecord {  // 3, 4
  DddString name;
  BYTE valueType;
  WORD defaultPosition;
  DddE515 number;
  DddArray members;  // of DddE515: member record ids
  DddArray list2;
  DddArray list3;
  DddE515 command;  // kind-18 id, 0 none
  DddString name2;  // format >= 0x400
};

struct DddDimensionRecord : DddRecord {  // 5, 6
  DddString name;
  WORD pairsId;
  WORD number;
  DddArray list1, list2;
  BYTE attribute;   // format >= 0x200
  DddString name2;  // format >= 0x400
  DddPair first, second;
};

struct DddValuedItemRecord : DddRecord {  // 7, 8
  DddE517 element;
  WORD number;
  DddString name;
  DddArray list521;
  DddArray list517;
};

struct DddValuedListRecord : DddRecord {  // 9
  DddArray list521;
  DddE518 ref;
};

struct DddPairSet {
  DddPair first, second;
};
enum { DDD_SET_A = 0, DDD_SET_B, DDD_SET_C, DDD_SET_D };

struct DddPaperRecord : DddRecord {  // 10
  DddString name;
  BYTE attribute;
  WORD idA, idC, idB;
  WORD number1, number2;
  BYTE attribute2;  // format >= 0x200
  WORD idD;         // format >= 0x200, 0 none
  WORD number3;     // format >= 0x500
  DddPairSet sets[4];
};

struct DddTextList {
  WORD count;
  WCHAR** texts;
};

struct DddFontRecord : DddRecord {  // 11
  DddString fontName;
  DddString familyName;
  DddTextList list1;
  DddTextList list2;
  DWORD metricsSize;
  BYTE* metrics;  // full mode only
  WORD number;
  WORD entryCount;  // format >= 0x400
  DddListEntry* entries;
};

struct DddImageRecord : DddRecord {  // 12
  BYTE form;
  WORD number1, number2;
  DWORD dataSize;
  BYTE* data;  // full mode only
};

struct DddMemberRecord : DddRecord {  // 13, 14
  DddString name;
  WORD refKind;
  DddE515 refId;
  DddE515 number;  // full mode only
  DddArray list1, list2;
  DddValue value;
  DddE515 command;
};

struct DddNamedListRecord : DddRecord {  // 15
  WORD number;
  DddArray list521;
  DddString name, name2;
  WORD number2;  // format >= 0x500
};

struct DddDataListRecord : DddRecord {  // 16
  DddArray list521;
  BYTE attribute1, attribute2;
  WORD dataSize;
  BYTE* data;
};

struct DddPairsRecord : DddRecord {  // 17
  DddPair first, second;
};

struct DddCommandData : DddRecord {  // 522
  WORD length;
  BYTE* bytes;
};

struct DddCommandRecord : DddRecord {  // 18
  DddCommandData* data;
};

struct DddNamedItemRecord : DddRecord {  // 19 (format >= 0x200)
  DddString name;
  BYTE attribute;
  DddString name2;  // format >= 0x400
};

struct DddByteTableRecord : DddRecord {  // 20
  WORD number;
  BYTE attribute;
  WORD rows;
  WORD rowLength;
  const BYTE* table;  // in the file content
  BOOL owned;
};

struct DddKeyedEntry {
  WORD key;
  DddListEntry value;
};
struct DddKeyedListRecord : DddRecord {  // 21, 24
  DddString name;
  WORD count;
  DddKeyedEntry* entries;
};

struct DddTypedListRecord : DddRecord {  // 22
  WORD number1, number2;
  BYTE valueType;
  WORD valueSize;
  BYTE attribute;
  WORD number3, number4;
  DddArray texts;    // of DddE520
  DddArray entries;  // of DddListEntry
};

struct DddTriplesRecord : DddRecord {  // 23
  DddArray list521;
  DddArray list526;
};

struct DddNamePairRecord : DddRecord {  // 25 (format >= 0x2000)
  DddString name, name2;
};

struct DddValueElementRecord : DddRecord {  // 517
  DddE517 element;
};

struct DddItemWithCommand : DddRecord {  // 523
  WORD nameSize;
  WCHAR* name;
  WORD valueSize;
  void* value;
  WORD valueType;
  DddCommandData* command;
};

int FindDddRecord(int mode, DddFile* main, DddFile* companion, WORD kind, WORD number, DddRecord** out);
int FindDddRecordById(int mode, DddFile* main, DddFile* companion, WORD kind, WORD id, WORD memberPosition,
                      DddRecord** out);
// Kind -1 frees by the record's own kind; another kind than the record's
// frees nothing and gives 1. The pointer is cleared in every case.
int FreeDddRecord(DddRecord** record, int kind);

// The header record built from the file header.
int ReadDddHeaderRecord(DddFile* file, DddHeaderRecord** out);
// Reads a record of `kind` at the read position of `file`.
int ReadDddRecordBody(int mode, DddFile* main, DddFile* companion, DddFile* file, WORD code, WORD kind,
                      DddRecord** out);
// Same as FindDddRecordById through the directory named by `directoryCode`.
int FindDddRecordByIdIn(int mode, DddFile* main, DddFile* companion, WORD directoryCode, WORD kind, WORD id,
                        WORD memberPosition, DddRecord** out);

}  // namespace Rk
