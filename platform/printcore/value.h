// Value syntax shared by the two description readers.
#pragma once

#include <string>
#include <vector>

#include "description.h"
#include "stand/machine.h"

namespace Stand::printcore {

struct Value {
  enum Kind { Word, Strings, Call, Hex } kind = Word;
  std::string text;               // the word, the function name or the hex digits
  std::vector<std::string> args;  // quoted texts, or the function's arguments
  int line = 0;
};

// The attribute a value stands for (see the format comment of gpd_reader.cpp).
bool ToAttr(const Value& v, Attr* out, std::string* error);

// A signed 32-bit decimal, the whole text.
bool ParseLong(const std::string& s, LONG* out);

// The DEVMODEW fields a feature may follow: offset, width (2 or 4) and dmFields bit.
struct PublicField {
  const char* name;
  size_t offset;
  size_t width;
  DWORD bit;
};
const PublicField* FindPublicField(const std::string& name);
inline bool IsPublicField(const std::string& name) { return FindPublicField(name) != nullptr; }

}  // namespace Stand::printcore
