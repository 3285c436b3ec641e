// A device-data pair as the render plug-in opens it from the driver folder:
// the ".ddd" named among the driver's files and its ".cdd" companion beside
// it, then read through every record and item call the render side makes
// (records by kind, number and id, settings' members, defaults, paper
// pairs, list entries, command bytes, section texts and numbers).
//
// The pair is opened from the input's bytes (the file name check and the
// file reads of the path routine are the same for every input).
//
// Input: a 4-byte little-endian length, the main file's bytes, then the
// companion's bytes.
#include <cstdint>
#include <cstring>

#include "DddFile.h"
#include "DddItems.h"
#include "DddRecords.h"
#include "fuzz_support.h"
#include "stand/modules.h"

using namespace Rk;

namespace {

void Exercise(DddFile* m, DddFile* c) {
  for (WORD kind = 3; kind <= 25; ++kind) {
    for (WORD n = 1; n <= 3; ++n) {
      for (int mode : {DDD_MODE_LIGHT, DDD_MODE_FULL}) {
        DddRecord* r = nullptr;
        FindDddRecord(mode, m, c, kind, n, &r);
        FreeDddRecord(&r, -1);
      }
    }
    for (WORD id : {1, 2, 8, 262}) {
      DddRecord* r = nullptr;
      FindDddRecordById(DDD_MODE_FULL, m, c, kind, id, 0, &r);
      FreeDddRecord(&r, -1);
    }
  }
  for (WORD p = 1; p <= 3; ++p) {
    DddRecord* r = nullptr;
    FindDddRecordById(DDD_MODE_LIGHT, m, c, 4, 8, p, &r);
    FreeDddRecord(&r, -1);
  }
  const WORD ids[] = {1, 5, 9, 262};
  for (WORD item : {1, 8, 16, 259, 270, 274, 282, 4099, 4363, 0x8001, 0x8002, 0x8003, 0x800B}) {
    for (int v = -1; v < 4; ++v) {
      const void* value = v < 0 ? nullptr : &ids[v];
      WORD kind = 0;
      void* answer = nullptr;
      if (GetDddItemValue(DDD_MODE_FULL, m, c, item, value, value ? sizeof ids[0] : 0, &kind, &answer) != DDD_OK)
        continue;
      if (item == 1 || item == 259) {
        GlobalFree(answer);
        continue;
      }
      auto* r = static_cast<DddRecord*>(answer);
      DddRecord* referred = nullptr;
      if (GetDddReferencedRecord(m, c, r, &kind, &referred) == DDD_OK) {
        const DddPair* first = nullptr;
        const DddPair* second = nullptr;
        GetDddPaperPairs(referred, &first, &second);
      }
      FreeDddRecord(&referred, -1);
      DddRecord* member = nullptr;
      FindDddMember(DDD_MODE_FULL, m, c, r, &ids[1], sizeof ids[1], &kind, &member);
      FreeDddRecord(&member, -1);
      DddCommandData* command = nullptr;
      if (GetDddCommandData(m, c, r, &command) == DDD_OK) {
        DddRecord* cr = command;
        FreeDddRecord(&cr, -1);
      }
      FreeDddRecord(&r, -1);
    }
    void* value = nullptr;
    WORD type = 0;
    if (GetDddItemDefault(m, c, item, &value, &type) == DDD_OK) GlobalFree(value);
    value = nullptr;
    if (GetDddDefaultValue(m, c, item, &value, &type) == DDD_OK) GlobalFree(value);
    for (WORD position = 0; position <= 3; ++position) {
      DddItemWithCommand* w = nullptr;
      GetDddItemWithCommand(m, c, item, position, &w);
      DddRecord* r = w;
      FreeDddRecord(&r, -1);
      DddRecord* member = nullptr;
      WORD memberKind = 0;
      GetDddMemberAt(m, c, item, position, &memberKind, &member);
      FreeDddRecord(&member, -1);
    }
  }
  for (WORD n = 1; n <= 3; ++n) {
    DddRecord* list = nullptr;
    for (WORD kind : {11, 20, 21, 22}) {
      if (FindDddRecord(DDD_MODE_FULL, m, c, kind, n, &list) != DDD_OK) continue;
      WORD size = 0, type = 0;
      const void* v = nullptr;
      for (WORD e = 0; e <= 4; ++e) GetDddListEntry(list, e, &size, &type, &v);
      FreeDddRecord(&list, -1);
    }
  }
  for (int section = 0; section < DDD_SECTION_COUNT; ++section) {
    for (int index = 0; index < 2; ++index) {
      GlobalFree(GetDddSectionString(m, section, index));
      GlobalFree(GetDddSectionString(c, section, index));
      for (int itemSize : {1, 2, 4}) GetDddItemNumber(m, section, itemSize, index);
    }
  }
  DddHeaderRecord* h = nullptr;
  if (ReadDddHeaderRecord(m, &h) == DDD_OK) {
    DddRecord* r = h;
    FreeDddRecord(&r, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  // Module texts are looked for in the plug-in's folder.
  Stand::SetModuleFileName(nullptr, u"C:\\drv\\rendkit.dll");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return -1;
  uint32_t mainSize = 0;
  std::memcpy(&mainSize, data, 4);
  data += 4;
  size -= 4;
  if (mainSize > size) mainSize = static_cast<uint32_t>(size);
  // The pair from the input's bytes, as the reader takes it from memory:
  // writing the two files and opening them again cost a quarter of an
  // input, the same for every input.
  DddFile main{}, companion{};
  if (OpenDddPairFromBytes(data, mainSize, data + mainSize, static_cast<DWORD>(size - mainSize), u"fuzz.cdd", &main,
                           &companion) != DDD_OK)
    return 0;
  Exercise(&main, &companion);
  CloseDddFile(&companion);
  CloseDddFile(&main);
  return 0;
}
