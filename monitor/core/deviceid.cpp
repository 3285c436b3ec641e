// The device ID: manufacturer, model, command sets and the coded status block.
#include <cstring>

#include "statusblock.h"

namespace Statmon {
namespace {

// ParseForeignDeviceId stores this full name when the reported model is any part of it.
constexpr char kBuiltInModel[] = "R900n for Pellaro T740/748 d";

struct CommandSet {
  const char* name;
  DWORD code;
};
constexpr CommandSet kCommandSets[] = {{"FPDL", 0}, {"FMPS-C", 5}};

// A 64-byte copy of at most 63 characters, and fewer where the variable
// publishes fewer bytes: what readers get of it always ends in a NUL.
char* TextValue(const char* value, const StatusVariable* v) {
  size_t limit = 63;
  // A variable published in 32 bytes takes at most 31 characters. When the text fills the limit
  // strncpy adds no NUL, so the ending relies on Alloc returning zeroed memory.
  if (v && v->size > 0 && static_cast<size_t>(v->size) - 1 < limit) limit = static_cast<size_t>(v->size) - 1;
  char* buffer = static_cast<char*>(Alloc(64));
  if (buffer) strncpy(buffer, value, limit);
  return buffer;
}

// Whether a stored text (bounded by its block) equals a new one.
bool SameText(const BYTE* stored, const char* text) {
  if (!stored) return false;
  size_t length = strnlen(reinterpret_cast<const char*>(stored), BlockSize(stored));
  return length == strlen(text) && memcmp(stored, text, length) == 0;
}

// Returns 1 only when the variable got a new value, and then marks it changed for a later
// DispatchChanges. The text is cut before it is compared, so a long name reported twice is no
// change the second time.
int StoreText(const char* name, const char* value, PortRecord* port) {
  LockPort(port);
  int changed = 0;
  StatusVariable* v = FindStatusVariable(name, port->variables, port, FALSE);
  char* buffer = v ? TextValue(value, v) : nullptr;
  if (buffer && !SameText(v->value, buffer)) {
    Free(v->value);
    v->value = reinterpret_cast<BYTE*>(buffer);
    // The variable owns the block now; clearing the pointer keeps the Free below for a block that
    // was not used.
    buffer = nullptr;
    v->changed = 1;
    changed = 1;
  }
  UnlockPort(port);
  Free(buffer);
  return changed;
}

bool Blank(const char* s) {
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t') return false;
  return true;
}

// The comparison minds case, so "mfg:" is not taken for "MFG:".
bool KeyStartsWith(const char* s, const char* key) { return strncmp(s, key, strlen(key)) == 0; }

// Runs `field` over each field of a device ID; the ";" that ends a field is
// replaced by a NUL meanwhile and put back.
template <typename F>
void ForEachField(char* text, F field) {
  // The text must be writable. A last field without ";" is still handled, and field sees each one
  // as a string of its own.
  char* at = text;
  while (at && *at) {
    char* end = strchr(at, ';');
    if (end) *end = '\0';
    field(at);
    if (!end) break;
    *end = ';';
    at = end + 1;
  }
}

}  // namespace

int SetManufacturer(const char* value, PortRecord* port) {
  if (!value || !port) return 0;
  return StoreText("PrinterManufacturer", value, port);
}

int SetModel(const char* value, PortRecord* port) {
  if (!value || !port) return 0;
  // The copy in the LM block is renewed even when the variable turns out to be unchanged or
  // absent. Clearing it first removes the tail of a longer earlier name.
  if (LmBlock* lm = LmBlockOf(port)) {
    memset(lm->model, 0, sizeof lm->model);
    strncpy(lm->model, value, sizeof lm->model - 1);
  }
  return StoreText("PrinterModel", value, port);
}

// Builds a count followed by the codes in ascending order: "PCL,FPDL,FMPS-C" becomes 2, 0, 5.
// Repeated names are kept, so "FMPS-C,FPDL,FPDL" becomes 3, 0, 0, 5.
int SetCommandSets(const char* value, PortRecord* port) {
  if (!value || !port) return 0;
  size_t n = strcspn(value, ";");
  DWORD codes[64];
  DWORD count = 0;
  for (size_t i = 0; i < n;) {
    if (value[i] == ',') {
      ++i;
      continue;
    }
    const CommandSet* hit = nullptr;
    for (const CommandSet& c : kCommandSets) {
      size_t len = strlen(c.name);
      // The length test comes first so that a name is not matched beyond the ";" that ends the
      // value.
      if (len <= n - i && strncmp(value + i, c.name, len) == 0) {
        hit = &c;
        break;
      }
    }
    // Unknown text is passed one character at a time, so a known name is also found inside a
    // longer word: "XFPDL" gives code 0.
    if (!hit) {
      ++i;
      continue;
    }
    i += strlen(hit->name);
    if (count == sizeof codes / sizeof codes[0]) continue;  // a value that long lists no more
    // Finds the place for an insertion in order. With 5 stored and 0 arriving, at drops from 1 to
    // 0 and the 5 moves up.
    DWORD at = count;
    while (at > 0 && codes[at - 1] > hit->code) --at;
    memmove(codes + at + 1, codes + at, (count - at) * 4);
    codes[at] = hit->code;
    ++count;
  }
  // A value with no known name still yields four bytes, a count of zero, which replaces an earlier
  // list.
  size_t bytes = 4 + count * 4;
  BYTE* built = static_cast<BYTE*>(Alloc(bytes));
  if (!built) return 0;
  memcpy(built, &count, 4);
  memcpy(built + 4, codes, count * 4);
  int changed = 0;
  LockPort(port);
  StatusVariable* v = FindStatusVariable("EmulationInfo", port->variables, port, FALSE);
  if (v && !(v->value && ValueLength(v) == bytes && memcmp(v->value, built, bytes) == 0)) {
    Free(v->value);
    v->value = built;
    built = nullptr;
    v->changed = 1;
    changed = 1;
  }
  UnlockPort(port);
  Free(built);
  return changed;
}

// The text and command-set fields only mark their variables; publishing happens here only when a
// status block changed something. invalidOut is written only for a status word of 0xFFFF, so the
// caller must set it beforehand.
void ParseDeviceId(char* text, PortRecord* port, LONG* invalidOut) {
  if (!text || !*text || !port) return;
  ForEachField(text, [&](char* field) {
    if (KeyStartsWith(field, "MANUFACTURER:")) {
      SetManufacturer(field + 13, port);
    } else if (KeyStartsWith(field, "MFG:")) {
      SetManufacturer(field + 4, port);
    } else if (KeyStartsWith(field, "MDL:")) {
      SetModel(field + 4, port);
    } else if (KeyStartsWith(field, "CMD:")) {
      SetCommandSets(field + 4, port);
    } else if (KeyStartsWith(field, "STS:")) {
      BYTE* block = nullptr;
      // Leaves only this field: a block that cannot be decoded is skipped and the fields after it
      // are still read.
      if (!DecodeStatusBlock(field + 4, &block)) return;
      int changed = ApplyStatusBlock(block, port);
      if (BlockWord32(block, kSbStatus) == 0xFFFF && invalidOut) *invalidOut = 0xFFFF;
      Free(block);
      if (changed) {
        // This also publishes the marks set by earlier fields of the same ID.
        DispatchChanges(port);
        PublishPortStatus(port);
      }
    }
  });
}

// Takes "MODEL:" as well as "MDL:" and passes over command sets and status. All fields are read
// before a single dispatch, which is left out if nothing changed.
void ParseForeignDeviceId(char* text, PortRecord* port) {
  if (!text || !*text || !port) return;
  int changed = 0;
  ForEachField(text, [&](char* field) {
    if (KeyStartsWith(field, "MFG:")) {
      changed |= SetManufacturer(field + 4, port);
    } else if (KeyStartsWith(field, "MANUFACTURER:")) {
      changed |= SetManufacturer(field + 13, port);
    } else if (KeyStartsWith(field, "MDL:") || KeyStartsWith(field, "MODEL:")) {
      // The second letter tells the two keys apart: "MDL:" is 4 characters long and "MODEL:" 6.
      const char* model = field + (field[1] == 'D' ? 4 : 6);
      // An empty or blank model is part of every text; it is kept as reported.
      bool builtIn = !Blank(model) && strstr(kBuiltInModel, model) != nullptr;
      changed |= SetModel(builtIn ? kBuiltInModel : model, port);
    }
  });
  if (changed) DispatchChanges(port);
}

}  // namespace Statmon
