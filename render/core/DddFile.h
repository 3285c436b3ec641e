// The device-data files: a main ".ddd" and its companion ".cdd", one
// container layout for both (header, 42 sections, a directory of record
// kinds, one table per kind, the records). Every read goes through the one
// read position of a file and is checked against the end of its content:
// a malformed file gives result 1, never a read past the content.
//
// Result codes of every read: 0 success; 1 bad argument, file not open,
// malformed content or unsupported kind; 2 not found; 4 out of memory.
#pragma once

#include "windows.h"

namespace Rk {

constexpr int DDD_OK = 0;
constexpr int DDD_BAD = 1;
constexpr int DDD_NOT_FOUND = 2;
constexpr int DDD_NO_MEMORY = 4;

constexpr WORD DDD_CODE_MAIN = 2;
constexpr WORD DDD_CODE_COMPANION = 3;
constexpr int DDD_SECTION_COUNT = 42;
constexpr DWORD DDD_SECTIONS_START = 224;
constexpr int DDD_KIND_COUNT = 23;

// The scratch buffers of one pair; a string read takes one for the stored
// bytes and one more while it loads a module string.
struct DddScratchSlot {
  DWORD capacity;
  BYTE* buffer;
  BOOL inUse;
};

struct DddBufferPool {
  DddScratchSlot slots[4];
  BOOL referencesEnabled;
  HMODULE primaryModule;
};

struct DddKindTables;

struct DddFile {
  BOOL open;
  BYTE* content;
  DWORD size;
  DWORD pos;  // the only cursor: every read starts here and moves it
  DWORD fileVersion;    // (major * 256 + minor) * 65536 + build
  DWORD formatVersion;  // as stored, big-endian in the file
  DddFile* main;        // set in the companion
  DddBufferPool* pool;  // owned by the main file
  WCHAR* shortName;     // the companion's file name, in both objects
  WORD code;            // DDD_CODE_MAIN or DDD_CODE_COMPANION
  // Where each section starts, found once as the sections are first walked
  // (the content does not change while the file is open): the first
  // `sectionsKnown` entries are set; with `sectionsCut` the walk failed in
  // the last of them, and no later section can be reached.
  DWORD sectionAt[DDD_SECTION_COUNT];
  int sectionsKnown;
  BOOL sectionsCut;
  // The kinds' tables of the directory and the ids of their entries, read
  // the first time a kind is looked up (owned; freed by CloseDddFile).
  DddKindTables* kindTables;
};

// A typed value in memory; plain types point into the file content.
struct DddValue {
  WORD type;
  WORD size;
  void* value;
  BOOL owned;
};

// A string field: byte size including the terminator, and the text.
struct DddString {
  WORD size;
  WCHAR* text;
};

// The main file's format version of the last pair opened.
DWORD GetPublishedDddFormatVersion();

int OpenDddPair(const WCHAR* path, DddFile* main, DddFile* companion);
int OpenDddFile(const WCHAR* path, DddFile* file, DddFile* mainFile);
int CloseDddFile(DddFile* file);
int ReadDddBytes(DddFile* file, void* destination, DWORD count);
DWORD GetDddItemNumber(DddFile* file, int section, int itemSize, int index);
WCHAR* GetDddSectionString(DddFile* file, int section, int index);

// Opens a file object on bytes already in memory (copied); the pair routine
// uses files, tests and tools may use this.
int OpenDddFileFromBytes(const BYTE* bytes, DWORD size, DddFile* file, DddFile* mainFile);
// The pair from bytes in memory, with the checks of OpenDddPair after the
// files are read (headers, short names, published format version).
int OpenDddPairFromBytes(const BYTE* mainBytes, DWORD mainSize, const BYTE* companionBytes, DWORD companionSize,
                         const WCHAR* companionName, DddFile* main, DddFile* companion);

// ---- Low-level reads shared by the record and item readers ---------------
int DddReadU8(DddFile* file, BYTE* out);
int DddReadU16(DddFile* file, WORD* out);
int DddReadU32(DddFile* file, DWORD* out);
int DddSkip(DddFile* file, DWORD count);
// A string field (16-bit length, then the bytes); a length of 0 leaves the
// string absent (size 0, no text).
int DddReadString(DddFile* file, DddString* out);
// A string body of n bytes: encoded text or a module-string reference.
int DddReadStringBody(DddFile* file, DWORD n, WCHAR** text, WORD* byteSize);
int DddReadValue(DddFile* file, DddValue* out);
void DddFreeValue(DddValue* value);
void DddFreeString(DddString* value);

// Locates a record by kind and number (byNumber) or id through the directory
// of the file named by `directoryCode`, leaving the file that holds it
// positioned at the record's first byte.
int DddLocateRecord(DddFile* main, DddFile* companion, WORD directoryCode, WORD kind, bool byNumber, WORD key,
                    WORD* holderCode);
DddFile* DddFileForCode(DddFile* main, DddFile* companion, WORD code);

// Scratch pool.
BYTE* DddTakeScratch(DddBufferPool* pool, DWORD size);
void DddGiveScratch(DddBufferPool* pool, BYTE* buffer);

// Blocks handed out: zero-filled global memory.
void* DddAlloc(SIZE_T size);
void DddFree(void* block);

}  // namespace Rk
