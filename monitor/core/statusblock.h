// The device's coded status block ("STS:" of its device ID), the port's "LM_"
// block, and the device-ID parsers that fill them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "statmon.h"

namespace Statmon {

constexpr size_t kStatusBlockSize = 89;

// Field offsets of the decoded block.
enum : size_t {
  kSbStatus = 0,
  kSbHwError = 4,
  kSbHwDetail = 8,
  kSbCodeSet = 12,
  kSbJobState = 13,
  kSbMemory = 14,
  kSbCover = 15,
  kSbSupplies = 17,
  kSbDrum = 19,
  kSbMaintenance = 23,
  kSbTray1 = 30,
  kSbTray2 = 36,
  kSbTray3 = 42,
  kSbFeeder = 60,
  kSbOptions = 62,
  kSbPaperJam = 64,
  kSbJamZone = 68,
  kSbBufferUnit = 72,
  kSbFreeBuffers = 73,
  kSbValid = 75,
};

struct LmTrayEntry {
  DWORD slot, three, slotAgain, media, size;
  LONG length, width;
  DWORD flags;
};
static_assert(sizeof(LmTrayEntry) == 32);

// The port's "LM_" answers, laid out as the printer-data reader expects.
struct LmBlock {
  char model[64];
  DWORD memoryKb;
  DWORD memoryMb;
  WORD hardDisk;
  WORD ramDisk;
  WORD duplexModule;
  WORD finisher;
  DWORD trayCount;
  LmTrayEntry trays[5];
};
static_assert(sizeof(LmBlock) == 244);
static_assert(offsetof(LmBlock, memoryKb) == 64 && offsetof(LmBlock, ramDisk) == 74 &&
              offsetof(LmBlock, trayCount) == 80 && offsetof(LmBlock, trays) == 84);

// The port's "LM_" block, made on first use (none when memory runs out).
LmBlock* LmBlockOf(PortRecord* port);

// One "LM_" answer: name, where its value lies and how many bytes it has.
struct LmAnswer {
  const char* name;
  const void* value;
  DWORD size;
};
// Points the port's answer table at its "LM_" block and stamps "GetTime".
void BindLmTable(PortRecord* port);
// The port's answer table (ends with an entry without name), or none before
// the first status block.
const LmAnswer* LmAnswers(PortRecord* port);

// "PrinterStatus", "IconState" and the idle handling; 1 when either changed.
int SetPrinterStatus(const BYTE* block, PortRecord* port);
// Sets or clears bits of the printer's "JobStatus" in the status manager
// through the current link; TRUE when it changed.
BOOL UpdateJobStatus(PortRecord* port, DWORD bits, BOOL set);

// The option list; each 1 when the list changed.
int AddOption(WORD id, WORD value, DWORD qualifier, PortRecord* port);
int RemoveOption(WORD id, WORD value, PortRecord* port);
BOOL HasOption(WORD id, WORD value, PortRecord* port);
int SetOptions(const BYTE* block, PortRecord* port);
// "PrinterBinConfig" and the tray answers; may turn status 24 into 36.
int SetTrays(BYTE* block, PortRecord* port);

// Field access of a decoded block (host order after decoding).
DWORD BlockWord32(const BYTE* block, size_t at);
WORD BlockWord16(const BYTE* block, size_t at);

// 1 with a new 89-byte block (free it with Free), or 0.
int DecodeStatusBlock(const char* text, BYTE** blockOut);
// 1 when anything to publish changed; the status code of the block is
// translated in place (0xFFFF: the code set was not valid).
int ApplyStatusBlock(BYTE* block, PortRecord* port);
int SetHardwareErrors(const BYTE* block, PortRecord* port);
int SetTonerRemain(const BYTE* block, PortRecord* port);
int SetDrumRemain(const BYTE* block, PortRecord* port);
// The monitor status code for a device status code below 326.
DWORD TranslateStatusCode(DWORD deviceCode);

// Device ID.
void ParseDeviceId(char* text, PortRecord* port, LONG* invalidOut);
void ParseForeignDeviceId(char* text, PortRecord* port);
int SetManufacturer(const char* value, PortRecord* port);
int SetModel(const char* value, PortRecord* port);
int SetCommandSets(const char* value, PortRecord* port);

}  // namespace Statmon
