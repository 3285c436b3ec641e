// Decoding the device's coded status block and applying it to the port's
// status variables.
#include "statusblock.h"

#include <cstring>

namespace Statmon {
namespace {

// Device status code ranges and the monitor code each maps to.
struct CodeRange {
  // Inclusive upper end of the range. The lower end is one past the previous entry's `last`, so
  // the entry for 196 after the one for 191 covers 192 to 196.
  WORD last;
  BYTE code;
};
// Must stay in ascending order of `last`, because the lookup takes the first entry that reaches
// the code.
constexpr CodeRange kTranslation[] = {
    {71, 7},   {72, 12},  {76, 7},   {77, 13},  {78, 22},  {88, 7},   {89, 4},   {103, 9},  {112, 37},
    {160, 19}, {178, 14}, {189, 13}, {191, 57}, {196, 21}, {201, 22}, {206, 23}, {208, 22}, {218, 14},
    {219, 16}, {223, 21}, {224, 27}, {228, 16}, {232, 10}, {233, 35}, {234, 25}, {235, 24}, {236, 35},
    {239, 42}, {241, 19}, {242, 34}, {243, 54}, {244, 29}, {245, 30}, {251, 31}, {254, 32}, {255, 30},
    {263, 32}, {265, 7},  {269, 50}, {272, 54}, {274, 37}, {276, 40}, {277, 4},  {282, 42}, {283, 40},
    {285, 52}, {289, 45}, {293, 46}, {294, 23}, {301, 46}, {302, 54}, {303, 58}, {306, 54}, {308, 46},
    {311, 54}, {312, 37}, {313, 40}, {324, 54}, {325, 0},
};

// Gives the six-bit value of a coded character, or -1. '=' counts as 0 wherever it stands, so
// padding completes a group like any other digit.
int Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

// Reads four bytes with the highest first and writes the value back in place in host order.
void Swap32(BYTE* b, size_t at) {
  DWORD v = (DWORD{b[at]} << 24) | (DWORD{b[at + 1]} << 16) | (DWORD{b[at + 2]} << 8) | b[at + 3];
  memcpy(b + at, &v, 4);
}
void Swap16(BYTE* b, size_t at) {
  WORD v = static_cast<WORD>((b[at] << 8) | b[at + 1]);
  memcpy(b + at, &v, 2);
}

// Stores a 4-byte value when it differs; `changed` takes the block's mark.
int StoreWhenDifferent(PortRecord* port, const char* name, const void* value, LONG mark) {
  StatusVariable* v = FindStatusVariable(name, port->variables, port, TRUE);
  // A variable that is missing or does not hold exactly four bytes is passed over, which keeps the
  // compare and copy below in bounds.
  if (!v || !v->value || v->size != 4) return 0;
  if (memcmp(v->value, value, 4) == 0) return 0;
  memcpy(v->value, value, 4);
  // An equal value has already returned, so it keeps the mark it had. A mark of 0 stores the new
  // value unannounced but still returns 1.
  v->changed = mark;
  return 1;
}
int StoreWord(PortRecord* port, const char* name, DWORD value, LONG mark) {
  return StoreWhenDifferent(port, name, &value, mark);
}

}  // namespace

DWORD TranslateStatusCode(DWORD deviceCode) {
  for (const CodeRange& r : kTranslation)
    if (deviceCode <= r.last) return r.code;
  // Codes above the last entry, 325, come back unchanged: 400 stays 400.
  return deviceCode;
}

// Copies the bytes instead of casting the pointer, since offsets such as 25 are not aligned for a
// DWORD.
DWORD BlockWord32(const BYTE* block, size_t at) {
  DWORD v;
  memcpy(&v, block + at, 4);
  return v;
}
WORD BlockWord16(const BYTE* block, size_t at) {
  WORD v;
  memcpy(&v, block + at, 2);
  return v;
}

// Decodes the text up to ';' or its end. `*blockOut` is written on success alone, so after a
// failure the caller's pointer is as it was.
int DecodeStatusBlock(const char* text, BYTE** blockOut) {
  if (!text || !blockOut) return 0;
  size_t n = 0;
  while (text[n] && text[n] != ';') ++n;
  BYTE* block = static_cast<BYTE*>(Alloc(kStatusBlockSize));
  if (!block) return 0;
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    if (Digit(text[i]) < 0) {  // stray character between groups
      ++i;
      continue;
    }
    if (n - i < 4) {  // a group cut short by the end of the field
      Free(block);
      return 0;
    }
    DWORD bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = Digit(text[i + k]);
      if (d < 0) {
        Free(block);
        return 0;
      }
      // Four digits make 24 bits, stored below as three bytes from the top: "AAAB" gives 0, 0, 1
      // and "/=//" gives FC, 0F, FF.
      bits = (bits << 6) | static_cast<DWORD>(d);
    }
    i += 4;
    // Groups beyond the block's 89 bytes are cut off.
    for (int k = 2; k >= 0 && out < kStatusBlockSize; --k) block[out++] = static_cast<BYTE>(bits >> (8 * k));
  }
  // None of these offsets overlap, and each is swapped once, as a second swap would undo the
  // first. Single-byte fields such as kSbCodeSet and kSbMemory are left alone.
  for (size_t at : {0, 8, 25, 32, 38, 44, 50, 56, 64}) Swap32(block, at);
  for (size_t at : {4, 6, 15, 17, 19, 21, 23, 30, 36, 42, 48, 54, 60, 62, 68}) Swap16(block, at);
  *blockOut = block;
  return 1;
}

// The level is bits 8 to 14 of the supplies word. 0x77 and 0x7F become 0xFE and 0xFF, while
// others, such as 0x32, pass unchanged into the last byte.
int SetTonerRemain(const BYTE* block, PortRecord* port) {
  BYTE level = static_cast<BYTE>((BlockWord16(block, kSbSupplies) >> 8) & 0x7F);
  if (level == 0x77) level = 0xFE;
  else if (level == 0x7F) level = 0xFF;
  BYTE value[4] = {0, 0, 0, level};
  return StoreWhenDifferent(port, "TonerRemain", value, static_cast<LONG>(BlockWord32(block, kSbValid)));
}

int SetDrumRemain(const BYTE* block, PortRecord* port) {
  BYTE value[4] = {static_cast<BYTE>((BlockWord16(block, kSbDrum) >> 8) & 0x7F), 0xFF, 0, 0};
  return StoreWhenDifferent(port, "CRURemain", value, static_cast<LONG>(BlockWord32(block, kSbValid)));
}

int SetHardwareErrors(const BYTE* block, PortRecord* port) {
  // The mark is read from the block, so ApplyStatusBlock has to write kSbValid before it calls
  // this or the two remain setters.
  LONG mark = static_cast<LONG>(BlockWord32(block, kSbValid));
  // The hardware error arrives as two 16-bit halves, high half first; joined
  // here so the variable holds the device's 32-bit value on any host.
  DWORD hw = (DWORD{BlockWord16(block, kSbHwError)} << 16) | BlockWord16(block, kSbHwError + 2);
  int changed = StoreWord(port, "ErrHWError", hw, mark);
  changed |= StoreWord(port, "ErrHWErrorDetail", BlockWord32(block, kSbHwDetail), mark);

  WORD w = BlockWord16(block, kSbSupplies);
  BYTE b = static_cast<BYTE>(w);
  BYTE drum = static_cast<BYTE>(BlockWord16(block, kSbDrum));
  WORD maintenance = BlockWord16(block, kSbMaintenance);
  static constexpr BYTE t[4] = {1, 2, 0xFF, 0};
  BYTE s = t[b & 3];
  // The first matching bit decides, in this order. A low byte of 0x04 starts as 1 and becomes 3,
  // but 0x05 starts as 2 and keeps it.
  if ((b & 0x4) && s != 2) s = 3;
  else if (b & 0x8) s = 11;
  else if (b & 0x10) s = 12;
  else if (b & 0x80) s = 7;
  else if ((drum & 7) == 5) s = 8;
  // Level 0x77 together with low bits 3 or 1 overrides whatever the chain above chose.
  if ((w & 0x7F03) == 0x7703) s = 6;
  else if ((w & 0x7F03) == 0x7701) s = 17;
  BYTE supplies[4] = {0xFF, 0xFF, 0xFF, s};
  changed |= StoreWhenDifferent(port, "ErrSupplies", supplies, mark);

  static constexpr BYTE u[8] = {1, 2, 0xFF, 0, 16, 0, 0, 0};
  BYTE a = u[drum & 7];
  // The detail bits count just when the low three bits are 2. A drum byte of 0x0A gives 3, and
  // 0x02 alone stays 0xFF.
  if (a == 0xFF) {
    if (drum & 0x8) a = 3;
    else if (drum & 0x10) a = 11;
    else if (drum & 0x20) a = 12;
    else if (drum & 0x40) a = 7;
    else if (drum & 0x80) a = 5;
  }
  BYTE c = u[maintenance & 7];
  if (c == 0xFF && (maintenance & 0x8)) c = 3;
  BYTE periodic[4] = {a, 0, c, 0};
  changed |= StoreWhenDifferent(port, "ErrPeriodicChange", periodic, mark);

  // Set whatever the mark is, and not reflected in the return value.
  port->bufferUnitKb = block[kSbBufferUnit];
  port->freeBufferKb = block[kSbFreeBuffers];
  // The free count is signed; a negative budget wraps like the device's own.
  port->bufferBudget = static_cast<DWORD>(static_cast<LONG>(block[kSbBufferUnit]) *
                                          static_cast<int8_t>(block[kSbFreeBuffers]) * 1024);
  return changed;
}

int ApplyStatusBlock(BYTE* block, PortRecord* port) {
  if (!block || !port) return 0;
  int result = 0;
  // Taken before translation, so "FWStatus" holds the device's own code. It is marked even when
  // equal, which makes the result 1 for a repeated block.
  DWORD code = BlockWord32(block, kSbStatus);
  if (StatusVariable* fw = FindStatusVariable("FWStatus", port->variables, port, TRUE); fw && fw->value) {
    memcpy(fw->value, &code, 4);
    fw->changed = 1;
    result = 1;
  }
  DWORD mark = 0;
  if (block[kSbCodeSet] == 5) {
    if (code < 326) code = TranslateStatusCode(code);
    mark = 1;
  } else {
    code = 0xFFFF;
  }
  // Both go back into the block before the setters run, because those receive just the block and
  // the port.
  memcpy(block + kSbStatus, &code, 4);
  memcpy(block + kSbValid, &mark, 4);
  LONG m = static_cast<LONG>(mark);
  WORD zone = BlockWord16(block, kSbJamZone);
  // Added to the local copy alone; the block keeps the zone as the device sent it.
  if (mark && code == 34) zone |= 0x4000;

  LockPort(port);
  port->supplyStateShown = (code == 21 || code == 45 || code == 47) ? 1 : 0;
  // Counted in units of 32 MB, with 0 standing for 16 MB: 4 gives 128 MB, published as 131072 KB.
  DWORD mb = block[kSbMemory] ? DWORD{block[kSbMemory]} * 32 : 16;
  if (LmBlock* lm = LmBlockOf(port)) {
    lm->memoryMb = mb;
    lm->memoryKb = mb * 1024;
  }
  result |= StoreWord(port, "PrinterMemory", mb * 1024, m);
  // Inverts the two low bits, so 3 becomes 0 and 1 becomes 2.
  result |= StoreWord(port, "ErrCoverOpen", BlockWord16(block, kSbCover) ^ 3u, m);
  result |= SetTonerRemain(block, port);
  result |= SetDrumRemain(block, port);
  result |= StoreWord(port, "ErrPaperJam", BlockWord32(block, kSbPaperJam), m);
  DWORD zoneValue = zone;
  // Moves bit 14 up to bit 30 and keeps the rest: 0x4001 becomes 0x40000001.
  if (zoneValue & 0x4000) zoneValue = (zoneValue & ~0x4000u) | 0x40000000u;
  result |= StoreWord(port, "ErrJamZone", zoneValue, m);
  // May change the status code in the block, so it has to come before SetPrinterStatus, which gets
  // the same block.
  result |= SetTrays(block, port);
  result |= SetOptions(block, port);
  result |= SetHardwareErrors(block, port);
  result |= SetPrinterStatus(block, port);
  UnlockPort(port);
  return result;
}

}  // namespace Statmon
