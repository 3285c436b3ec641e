// The device's set-up from its configuration reply (trays, duplex unit,
// second output tray) and its operator-panel settings from the variables and
// inquire replies.
#include <cstring>

#include "replies.h"
#include "statusblock.h"

namespace Statmon {
namespace {

// Takes the entry count from the array's type, so passing a plain pointer does not compile.
template <size_t N>
constexpr size_t Count(const ValueEntry (&)[N]) {
  return N;
}

const ValueEntry kOnOff[] = {{"ON", 1}, {"OFF", 0}};
const ValueEntry kOffOn[] = {{"OFF", 0}, {"ON", 1}};
// Two spellings of the first word are accepted and give the same number.
const ValueEntry kOrientation[] = {{"PORTRAIT", 0}, {"PORTLAIT", 0}, {"LANDSCAPE", 1}};
const ValueEntry kRet[] = {{"MEDIUM", 1}, {"OFF", 0}};
const ValueEntry kBind[] = {{"LONGEDGE1", 0}, {"SHORTEDGE1", 1}, {"LONGEDGE2", 2}, {"SHORTEDGE2", 3}};
const ValueEntry kOutbin[] = {{"OUTTRAY1", 1}, {"OUTTRAY2", 2}};
const ValueEntry kDirection[] = {{"SHORT", 0}, {"LONG", 1}};
// SetFromTable takes the first entry the text starts with, so a longer word has to stand before
// its own beginning: with A3 ahead of A3W, "A3W" would be stored as 8 instead of 1234. The same
// holds for JPOSTD and JPOST.
const ValueEntry kSizes[] = {{"LETTER", 1}, {"A3W", 1234}, {"A3", 8},       {"A4", 9},     {"A5", 11},
                             {"B4", 12},    {"B5", 13},    {"JPOSTD", 69},  {"JPOST", 43}, {"ENV4", 91},
                             {"LEGAL", 5},  {"LEDGER", 4}, {"USER", 256}};
// Several words share a number. "COATED2" already matches the COATED entry, which does no harm
// while both give 17; if the numbers ever differ, the longer word has to come first.
const ValueEntry kPaperTypes[] = {{"NORMAL", 16}, {"HEAVY", 18},   {"OHP", 2},      {"CARD", 3},     {"RECYCLE", 16},
                                  {"COATED", 17}, {"LABEL", 6},    {"ENVELOPE", 7}, {"MLIGHT", 11},  {"COATED2", 17},
                                  {"SHEAVY", 18}, {"NOSEL", 14},   {"USER", 19}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes the handler's line group; none when it is not complete yet.
const char* Consume(const char* text, const char** next) {
  // While the group is incomplete, *next stays untouched and the handler returns 0. Once the group
  // is complete it is consumed and the handler returns 1, even if its content turns out to be
  // unusable.
  const char* end = GroupEnd(text);
  if (end) *next = end;
  return end;
}

// Where the value of a line starts: after the first "=" of the group, or in
// inquire mode on the line after the keyword's; none without a separator.
const char* ValueStart(const char* text, const char* groupEnd, const ReplyState* s) {
  // "MTSIZE=A4" gives "A4" in normal mode; in inquire mode the same value is found in "MTSIZE",
  // line end, "A4".
  if (s->modeBits & kInquireMode) {
    const char* nl = strchr(text, '\n');
    return nl ? nl + 1 : nullptr;
  }
  for (const char* at = text; at < groupEnd; ++at)
    if (*at == '=') return at + 1;
  return nullptr;
}

// Returns 1 when the variable exists, even if its value did not change; the changed mark is set
// just when SetStatusValue reports a store. Lookup and store happen under one hold of the port
// lock.
int StoreNumber(PortRecord* port, const char* name, DWORD value) {
  LockPort(port);
  int stored = 0;
  if (StatusVariable* v = FindStatusVariable(name, port->variables, port, FALSE)) {
    if (SetStatusValue(v, &value, (v->publishFlags & kFlagForceStore) ? TRUE : FALSE)) v->changed = 1;
    stored = 1;
  }
  UnlockPort(port);
  return stored;
}

template <size_t N>
int TableHandler(const char* text, const char** next, ReplyState* s, PortRecord* port, const char* name,
                 const ValueEntry (&table)[N]) {
  const char* end = Consume(text, next);
  if (!end) return 0;
  // An unknown word or a missing separator leaves the variable as it was, yet the line still
  // counts as handled.
  if (const char* value = ValueStart(text, end, s)) SetFromTable(value, name, table, N, port);
  return 1;
}

int NumberHandler(const char* text, const char** next, ReplyState* s, PortRecord* port, const char* name,
                  DWORD low, DWORD high) {
  const char* end = Consume(text, next);
  if (!end) return 0;
  const char* value = ValueStart(text, end, s);
  if (!value || !IsDigit(*value)) return 1;
  DWORD n = ReadNumber(value);
  // A number outside the range is dropped, not clamped: with 1 to 999, a reply of 1000 keeps the
  // previous value.
  if (n >= low && n <= high) StoreNumber(port, name, n);
  return 1;
}

// The block is freed here unless RecordHandedOver reports that it has been passed on. In both
// cases the reply state forgets it, and a count of 0 makes later lines of the broken run fail the
// order check.
void DropMask(PortRecord* port, ReplyState* s) {
  if (!RecordHandedOver(port, s->partial)) Free(s->partial);
  s->partial = nullptr;
  s->partialSize = 0;
  s->maskCount = 0;
}

// One line of a tray mask built over several lines: `first` starts it,
// `inOrder` says whether a later line is the expected one.
void MaskLine(PortRecord* port, ReplyState* s, const char* name, bool first, bool inOrder, DWORD bit, bool set,
              DWORD lines) {
  LockPort(port);
  StatusVariable* v = FindStatusVariable(name, port->variables, port, FALSE);
  // The mask is read and written as 4 bytes, so a smaller variable cannot hold it.
  if (!v || v->size < 4) {
    UnlockPort(port);
    return;
  }
  if (first) {
    // A first line ends whatever run was unfinished. Both masks built here share s->partial and
    // s->maskCount, so the lines of one must not be mixed with those of the other.
    DropMask(port, s);
    s->partial = static_cast<BYTE*>(Alloc(static_cast<size_t>(v->size)));
    s->partialSize = s->partial ? static_cast<DWORD>(v->size) : 0;
  } else if (!inOrder || !s->partial || s->partialSize != static_cast<DWORD>(v->size) || !s->maskCount) {
    // A line out of order, or one whose block is missing or sized for another variable, discards
    // the whole run. What follows is ignored until the next first line, so a mask with gaps is not
    // stored.
    DropMask(port, s);
    UnlockPort(port);
    return;
  }
  if (!s->partial) {
    UnlockPort(port);
    return;
  }
  DWORD mask = 0;
  memcpy(&mask, s->partial, 4);
  // A line that sets no bit still counts. With three lines set, clear, set, the mask goes 1, 1, 5
  // and the count reaches 3.
  if (set) mask |= bit;
  memcpy(s->partial, &mask, 4);
  ++s->maskCount;
  // The variable changes once, after the last expected line, so readers do not see a half-built
  // mask. An equal mask is skipped unless the variable asks to be stored regardless.
  if (s->maskCount >= lines) {
    bool store = (v->publishFlags & kFlagForceStore) || !v->value || memcmp(v->value, s->partial, 4) != 0;
    if (store && SetStatusValue(v, s->partial, TRUE)) v->changed = 1;
    DropMask(port, s);
  }
  UnlockPort(port);
}

}  // namespace

// The first entry that the text begins with wins, so what follows the word does not matter. A null
// text returns 0, which lets callers pass on ValueStart's result unchecked.
int SetFromTable(const char* valueText, const char* name, const ValueEntry* table, size_t entries, PortRecord* port) {
  if (!valueText) return 0;
  for (size_t i = 0; i < entries; ++i)
    if (StartsWith(valueText, table[i].text)) return StoreNumber(port, name, table[i].value);
  return 0;
}

// ---- Configuration reply --------------------------------------------------------
int ConfigTrayKind(const char* text, const char** next, ReplyState*, PortRecord* port) {
  const char* end = Consume(text, next);
  if (!end) return 0;
  // Accepts one digit from 1 to 9 directly before TYPE: "2TYPE=LARGE" sets the kind of tray 2 to
  // 3. Other lines are consumed without effect.
  if (!IsDigit(text[0]) || text[0] == '0' || !StartsWith(text + 1, "TYPE")) return 1;
  WORD tray = static_cast<WORD>(text[0] - '0');
  const char* eq = nullptr;
  for (const char* at = text; at < end && !eq; ++at)
    if (*at == '=') eq = at + 1;
  if (!eq) return 1;
  WORD kind = StartsWith(eq, "LARGE") ? 3 : StartsWith(eq, "NORMAL") ? 2 : 0;
  if (!kind) return 1;
  StatusVariable* v = FindStatusVariable("PrinterBinConfig", port->variables, port, FALSE);
  DWORD length = ValueLength(v);
  if (!v || !v->value || length < 4) return 1;
  DWORD count = 0;
  memcpy(&count, v->value, 4);
  // Entries are 12 bytes after a 4-byte count and begin with the tray and its kind. The length
  // check guards against a count larger than the value: 28 bytes hold two entries even if the
  // count says 5.
  for (DWORD i = 0; i < count && 4 + (i + 1) * 12 <= length; ++i) {
    BYTE* e = v->value + 4 + i * 12;
    WORD id = 0, old = 0;
    memcpy(&id, e, 2);
    if (id != tray) continue;
    memcpy(&old, e + 2, 2);
    if (old != kind) {
      // The kind is patched inside the existing value, so the changed mark has to be set by hand.
      memcpy(e + 2, &kind, 2);
      v->changed = 1;
    }
    break;
  }
  return 1;
}

int ConfigDuplex(const char* text, const char** next, ReplyState*, PortRecord* port) {
  if (!Consume(text, next)) return 0;
  // The line's presence is enough; its value is not read. This is the same option pair that
  // SetOptions adds and removes from the status block.
  AddOption(1, 1, 0, port);
  return 1;
}

int ConfigOutputTrays(const char* text, const char** next, ReplyState*, PortRecord* port) {
  if (!Consume(text, next)) return 0;
  if (StartsWith(text, "OUTTRAY2")) AddOption(6001, 6001, 0, port);
  return 1;
}

// ---- Operator panel ------------------------------------------------------------
int PanelCopies(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return NumberHandler(text, next, s, port, "OppCopies", 1, 999);
}
int PanelOrientation(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, "OppOrientation", kOrientation);
}
int PanelRet(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, "OppRet", kRet);
}
int PanelEconoMode(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, "OppEconoMode", kOnOff);
}
int PanelPowerSaveTime(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  // A leading 2 selects the second variable. The limits admit any DWORD, so just a value that does
  // not start with a digit is ignored.
  return NumberHandler(text, next, s, port, text[0] == '2' ? "OppPowerSaveTime2" : "OppPowerSaveTime", 0,
                       0xFFFFFFFFu);
}
int PanelPowerSave(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, text[0] == '2' ? "OppPowerSave2" : "OppPowerSave", kOnOff);
}
int PanelTimeout(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return NumberHandler(text, next, s, port, "OppTimeout", 0, 0xFFFFFFFFu);
}
int PanelDuplex(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, "OppDuplex", kOffOn);
}
int PanelBindPosition(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, "OppBindPosition", kBind);
}
int PanelOutbin(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  return TableHandler(text, next, s, port, "OppOuttray", kOutbin);
}

int PanelIntray(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  const char* end = Consume(text, next);
  if (!end) return 0;
  const char* value = ValueStart(text, end, s);
  const char* after = nullptr;
  if (IsDigit(text[0])) {
    DWORD n = ReadNumber(text, &after);
    // The tray number becomes a bit position in a 32-bit mask, so it has to lie between 1 and 32
    // before the shift.
    if (!StartsWith(after, "FIXED") || n < 1 || n > 32 || !value) return 1;
    bool letter = StartsWith(value, "LETTER");
    if (!letter && !StartsWith(value, "AUTO")) return 1;
    // LETTER sets the tray's bit and AUTO leaves it clear. With two trays, "1FIXED=LETTER" and
    // "2FIXED=AUTO" give mask 1, stored at the second line.
    MaskLine(port, s, "OppIntrayFixed", n == 1, n == s->maskCount + 1, 1u << (n - 1), letter,
             CountInputTrays(port, port->currentLink));
  } else if (StartsWith(text, "MTSIZE")) {
    SetFromTable(value, "OppIntrayMTSize", kSizes, Count(kSizes), port);
  } else if (StartsWith(text, "MTDIR")) {
    SetFromTable(value, "OppIntrayMTDir", kDirection, Count(kDirection), port);
  } else {
    const char* sep = (s->modeBits & kInquireMode) ? "\r\n" : "=";
    // Here the separator comes at once, with no sub-keyword before it: in "=INTRAY2" the number
    // starts at 1 + 6 = 7, in inquire mode at 2 + 6 = 8. A result of 0 is not stored.
    if (StartsWith(text, sep) && StartsWith(text + strlen(sep), "INTRAY")) {
      DWORD n = ReadNumber(text + strlen(sep) + 6);
      if (n) StoreNumber(port, "OppIntray", n);
    }
  }
  return 1;
}

int PanelPaper(const char* text, const char** next, ReplyState* s, PortRecord* port) {
  const char* end = Consume(text, next);
  if (!end) return 0;
  const char* value = ValueStart(text, end, s);
  if (StartsWith(text, "FEED")) {
    const char* at = text + 4;
    DWORD trays = CountInputTrays(port, port->currentLink);
    // The manual line has one non-digit character and then M after FEED. It carries no tray
    // number, so n stays 0 and the range check is skipped for it.
    bool manual = !IsDigit(at[0]) && at[0] && at[1] == 'M';
    DWORD n = manual ? 0 : ReadNumber(at);
    if ((!manual && (n < 1 || n > 32)) || !value) return 1;
    bool on = StartsWith(value, "ON");
    if (!on && !StartsWith(value, "OFF")) return 1;
    // The manual line is expected last, once all numbered trays have been counted.
    bool inOrder = manual ? s->maskCount == trays : n == s->maskCount + 1;
    // The manual line takes the top bit and adds one to the number of lines. With two trays, on,
    // off and manual on give 1, 1 and 0x80000001, stored at the third line.
    MaskLine(port, s, "OppPaperFeed", !manual && n == 1, inOrder, manual ? 0x80000000u : 1u << (n - 1), on,
             trays + 1);
  } else if (StartsWith(text, "SORT")) {
    SetFromTable(value, "OppPaperSort", kOnOff, Count(kOnOff), port);
  } else if (StartsWith(text, "TYPE")) {
    DWORD n = ReadNumber(text + 4);
    char name[16] = "OppPaperType";
    // "OppPaperType" has 12 characters, so the digit replaces the terminator and the zeros behind
    // it still end the string. TYPE3 gives "OppPaperType3"; a number outside 1 to 5 uses the plain
    // name.
    if (n >= 1 && n <= 5) name[12] = static_cast<char>('0' + n);
    SetFromTable(value, name, kPaperTypes, Count(kPaperTypes), port);
  }
  return 1;
}

}  // namespace Statmon
