// The input trays of the status block: "PrinterBinConfig", the tray answers
// of the "LM_" block, "CurrentFeeder" and "ErrNoPaper2".
#include <cstring>

#include "statusblock.h"

namespace Statmon {
namespace {

// Ties a 6-bit size code of the status block to what is reported for it: "paper" goes into the
// variables, "answer", "length" and "width" go only into the tray answers, and "flags" goes into
// both.
struct SizeRow {
  BYTE code;
  WORD paper;
  DWORD answer;
  LONG length, width;
  DWORD flags;
};
// Codes 28 to 33 repeat the paper of an earlier row with length and width swapped and flags 2:
// code 2 is paper 9 at 2970 x 2100, code 28 is paper 9 at 2100 x 2970.
constexpr SizeRow kSizes[] = {
    {1, 8, 24, 4200, 2970, 3},          {2, 9, 25, 2970, 2100, 3},          {3, 11, 26, 2100, 1480, 3},
    {4, 12, 85, 3640, 2570, 3},         {5, 13, 86, 2570, 1820, 3},         {6, 1, 1, 2794, 2159, 3},
    {7, 4, 10001, 4318, 2794, 3},       {8, 41, 10002, 3302, 2159, 3},      {9, 5, 2, 3556, 2159, 3},
    {10, 1234, 10012, 4530, 3280, 3},   {11, 58, 10009, 4572, 3048, 3},     {12, 1236, 10011, 4572, 3200, 3},
    {13, 7, 10014, 2667, 1842, 3},      {14, 34, 46, 2500, 1760, 3},        {15, 43, 10003, 1480, 1000, 3},
    {16, 69, 10015, 2000, 1480, 3},     {17, 20, 5, 2413, 1048, 3},         {18, 37, 12, 1905, 984, 3},
    {19, 28, 66, 2290, 1620, 3},        {20, 27, 70, 2200, 1100, 3},        {21, 31, 10015, 1620, 1140, 3},
    {22, 1237, 10015, 1480, 980, 3},    {23, 91, 10015, 2350, 1050, 3},     {24, 1239, 10015, 2350, 1200, 3},
    {25, 256, 10004, -1, -1, 1},        {26, 1238, 10015, -1, -1, 1},       {27, 73, 10015, 2350, 1200, 3},
    {28, 9, 25, 2100, 2970, 2},         {29, 1, 1, 2159, 2794, 2},          {30, 37, 12, 984, 1905, 2},
    {31, 27, 70, 1100, 2200, 2},        {32, 31, 10015, 1140, 1620, 2},     {33, 1237, 10015, 980, 1480, 2},
};
constexpr SizeRow kOtherSize = {0, 65535, 10000, -1, -1, 3};

// Media code 1..31: {media type, tray-answer media code}.
constexpr BYTE kMedia[32][2] = {
    {15, 0}, {0, 1},   {42, 32}, {6, 3},   {1, 4},   {39, 5},  {4, 6},   {5, 7},
    {23, 8}, {10, 9},  {13, 10}, {12, 11}, {24, 12}, {19, 13}, {3, 14},  {7, 15},
    {27, 16}, {29, 17}, {25, 18}, {26, 19}, {33, 20}, {2, 2},  {31, 22}, {35, 23},
    {32, 24}, {41, 25}, {34, 26}, {36, 27}, {37, 28}, {51, 29}, {38, 30}, {40, 31},
};  // row 0 stands for any code not listed

// Never fails: callers mask the code to 0..63, and 0 or 34..63 end at kOtherSize. The result
// refers to a static table, so it may be kept.
const SizeRow& SizeOf(unsigned code) {
  for (const SizeRow& r : kSizes)
    if (r.code == code) return r;
  return kOtherSize;
}

constexpr WORD kSlotTray[3] = {2001, 1, 2};
constexpr size_t kEntry = 12;

}  // namespace

// Rebuilds the tray table from the block's three slot words, stores it if it differs, then derives
// the tray in use from the feeder word. Returns 1 only when "PrinterBinConfig" received new bytes;
// changes to the other variables do not show in the result.
int SetTrays(BYTE* block, PortRecord* port) {
  if (!block || !port) return 0;
  LONG mark = static_cast<LONG>(BlockWord32(block, kSbValid));
  StatusVariable* v = FindStatusVariable("PrinterBinConfig", port->variables, port, FALSE);
  // Four bytes of count plus three entries of kEntry bytes make 40. A failed allocation returns
  // before the port or the block has been touched.
  BYTE* buffer = static_cast<BYTE*>(Alloc(40));
  if (!buffer) return 0;
  LmBlock* lm = LmBlockOf(port);
  DWORD count = 0;
  for (int slot = 0; slot < 3; ++slot) {
    WORD w = BlockWord16(block, kSbTray1 + 6 * static_cast<size_t>(slot));
    unsigned kindCode = w >> 14;
    // A slot without a kind takes no entry, so entries are packed: with slots 0 and 2 present they
    // start at bytes 4 and 16. The tray answers stay indexed by slot instead.
    if (!kindCode) continue;
    WORD kind = kindCode == 1 ? 2001 : kindCode == 2 ? 1 : 3;
    unsigned level = (w >> 12) & 3;
    // Level 2 gives 0 for both kinds, while level 0 gives 0 for kind 2001 and 0xFD for the others.
    // A 0 here is what the empty-feeder test further down looks for.
    static constexpr BYTE kLevel2001[4] = {0, 0xFE, 0, 0xFE}, kLevelOther[4] = {0xFD, 0xFD, 0, 0xFE};
    const SizeRow& size = SizeOf(w & 0x3F);
    const BYTE* media = kMedia[(w >> 7) & 0x1F];
    BYTE* e = buffer + 4 + count * kEntry;
    memcpy(e, &kSlotTray[slot], 2);
    memcpy(e + 2, &kind, 2);
    memcpy(e + 4, &size.paper, 2);
    e[6] = kind == 2001 ? kLevel2001[level] : kLevelOther[level];
    e[7] = media[0];
    memcpy(e + 8, &size.flags, 4);
    ++count;
    if (lm) {
      DWORD n = static_cast<DWORD>(slot + 1);
      lm->trays[slot] = {n, 3, n, media[1], size.answer, size.length, size.width, size.flags};
    }
  }
  memcpy(buffer, &count, 4);
  if (lm) {
    // Must follow the loop, whose assignment to trays[0] would replace both fields.
    lm->trays[0].slot = 1;
    lm->trays[0].three = 5;
    lm->trayCount = count;
  }
  int result = 0;
  // The size test comes before memcmp so that a shorter stored value is not read past its end. On
  // replacement the variable takes ownership of the buffer; otherwise it is freed on the way out.
  if (v && !(v->value && BlockSize(v->value) >= 40 && memcmp(v->value, buffer, 40) == 0)) {
    Free(v->value);
    v->value = buffer;
    v->changed = mark;
    result = 1;
  }

  // The tray in use; indexes past the three slots fall back to position 0.
  WORD feeder = BlockWord16(block, kSbFeeder);
  // The top three bits give 0 to 7, of which 0 to 2 name a slot.
  unsigned index = feeder >> 13;
  const BYTE* entries = (result ? buffer : (v && v->value && BlockSize(v->value) >= 40) ? v->value : buffer) + 4;
  size_t position = 0;
  if (index < 3)
    for (size_t i = 0; i < 3; ++i)
      if (memcmp(entries + i * kEntry, &kSlotTray[index], 2) == 0) {
        // Position differs from index when an earlier slot is absent: with slot 0 missing, slot 1
        // is entry 0.
        position = i;
        break;
      }
  WORD tray;
  memcpy(&tray, entries + position * kEntry, 2);
  // For a valid index the slot's own number is used even when no entry matched it.
  if (index < 3) tray = kSlotTray[index];
  if (port->jobHead) {
    if (StatusVariable* cf = FindStatusVariable("CurrentFeeder", port->variables, port, TRUE); cf && cf->value) {
      DWORD id;
      memcpy(&id, entries + position * kEntry, 2);
      // Only the low two bytes were copied, so the mask clears the upper two before all four are
      // stored.
      id &= 0xFFFF;
      memcpy(cf->value, &id, 4);
      cf->changed = mark;
    }
  }
  const SizeRow& size = SizeOf(feeder & 0x3F);
  BYTE empty[8] = {};
  memcpy(empty, &tray, 2);
  memcpy(empty + 2, &size.paper, 2);
  // The media code starts at bit 8 in the feeder word but at bit 7 in the slot words, so the two
  // shifts are not interchangeable.
  empty[4] = kMedia[(feeder >> 8) & 0x1F][0];
  WORD flags = static_cast<WORD>(size.flags);
  memcpy(empty + 6, &flags, 2);
  port->feederEmpty = 0;
  // A level of 0 together with status 24 rewrites the status in the caller's block to 36, which is
  // what later readers of the block see.
  if (entries[position * kEntry + 6] == 0 && BlockWord32(block, kSbStatus) == 24) {
    DWORD c = 36;
    memcpy(block + kSbStatus, &c, 4);
    if (!port->jobHead) port->feederEmpty = 1;
  }
  if (StatusVariable* np = FindStatusVariable("ErrNoPaper2", port->variables, port, TRUE);
      np && np->value && memcmp(np->value, empty, 8) != 0) {
    memcpy(np->value, empty, 8);
    np->changed = mark;
  }
  // Has to stay last, since "entries" may still point into this buffer.
  if (!result) Free(buffer);
  return result;
}

}  // namespace Statmon
