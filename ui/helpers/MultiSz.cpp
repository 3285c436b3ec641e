/*
 * Keeps a list of NUL-ended strings in a fixed buffer inside the object. `end_` stands on the
 * empty string that closes the list, and Assign, Add and Append each leave room for that last NUL.
 * Next moves a cursor that Assign puts back to the start, while the other lookups scan from the
 * front and leave it alone. The pair class reads the same storage as keys and values, in one of
 * two layouts. Returned pointers lead into the buffer, so a later Assign changes what they show.
 */
#include "MultiSz.h"

#include <cstring>

namespace Qvps {

CMultiSzA::CMultiSzA() : cursor_(buffer_), end_(buffer_) { std::memset(buffer_, 0, sizeof buffer_); }

const char* CMultiSzA::After(const char* at) const {
  if (!InUse(at)) return nullptr;
  const char* next = at + std::strlen(at) + 1;
  // Reaching `end_` means the closing empty string, which is not an item.
  return next < end_ ? next : nullptr;
}

void CMultiSzA::Assign(const char* multi) {
  count_ = 0;
  cursor_ = end_ = buffer_;
  // The copy below leaves out the closing NUL and relies on these zeros for it.
  std::memset(buffer_, 0, sizeof buffer_);
  if (!multi || !*multi) return;
  size_t sum = 0;
  int items = 0;
  // Counting stops once the text cannot fit, so a text with no end is not
  // read past what could be copied.
  for (const char* s = multi; *s && sum + 1 <= kBufferSize;) {
    size_t n = std::strlen(s) + 1;
    sum += n;
    // With a separator, "UserID=abc" counts 2, as a key and a value stored apart would, so `count_
    // / 2` is the number of pairs in both layouts.
    items += stringWeight_;
    s += n;
  }
  if (sum + 1 > kBufferSize) return;
  std::memcpy(buffer_, multi, sum);
  count_ = items;
  end_ = buffer_ + sum;
}

const char* CMultiSzA::Next() {
  if (!*cursor_) return nullptr;
  const char* next = After(cursor_);
  if (!next) return nullptr;
  cursor_ = const_cast<char*>(next);
  return *next ? next : nullptr;
}

bool CMultiSzA::Add(const char* text) {
  if (!text || !*text) return false;
  size_t used = static_cast<size_t>(end_ - buffer_), length = std::strlen(text);
  // The 2 covers the string's own NUL and the closing one: with 2 bytes used, 3068 characters
  // still fit.
  if (used + length + 2 > kBufferSize) return false;
  std::memcpy(end_, text, length + 1);
  end_[length + 1] = 0;
  ++count_;
  end_ += length + 1;
  return true;
}

bool CMultiSzA::Contains(const char* text) {
  if (!text) return false;
  for (const char* s = buffer_; InUse(s); s += std::strlen(s) + 1)
    if (std::strcmp(s, text) == 0) return true;
  return false;
}

bool CMultiSzA::Append(const char* multi) {
  if (!multi) return false;
  size_t room = static_cast<size_t>(buffer_ + kBufferSize - end_), sum = 0;
  int strings = 0;
  for (const char* s = multi; *s && sum + 1 <= room;) {
    size_t n = std::strlen(s) + 1;
    sum += n;
    ++strings;
    s += n;
  }
  // An empty multi-string passes and adds nothing, as one byte is always left for the closing NUL.
  if (room < sum + 1) return false;
  std::memcpy(end_, multi, sum + 1);
  count_ += strings;
  end_ += sum;
  return true;
}

const char* CMultiSzA::GetAt(int index) {
  if (index < 0 || index >= count_) return nullptr;
  const char* s = buffer_;
  for (int i = 0; i < index && s; ++i) s = After(s);
  return s;
}

CMultiSzPairA::CMultiSzPairA(char separator) : separator_(separator) {
  if (separator_) stringWeight_ = 2;
}

const char* CMultiSzPairA::Next() {
  if (!*cursor_) return nullptr;
  const char* next = After(cursor_);
  // Keys and values alternate: step over the current key's value too.
  if (next && separator_ == 0) next = After(next);
  if (!next) return nullptr;
  cursor_ = const_cast<char*>(next);
  return *next ? next : nullptr;
}

const char* CMultiSzPairA::GetAt(int index) {
  if (index >= count_ / 2) return nullptr;
  const char* s = buffer_;
  for (int i = 0; i < index && s; ++i) {
    s = After(s);
    if (s && separator_ == 0) s = After(s);
  }
  // The range test matters for a negative index on an empty list, which gets past the count check.
  return s && InUse(s) ? s : nullptr;
}

const char* CMultiSzPairA::Find(const char* key) {
  if (!key || !*key) return nullptr;
  size_t length = std::strlen(key);
  for (const char* s = buffer_; InUse(s); s += std::strlen(s) + 1) {
    if (separator_ == 0) {
      if (std::strcmp(s, key) == 0) return s;
      continue;
    }
    for (const char* segment = s; segment;) {
      // The match must end at a separator or at the string's end, so "User" does not find
      // "UserID=abc". Text after each separator is tried as well.
      if (std::strncmp(segment, key, length) == 0 && (segment[length] == separator_ || segment[length] == 0))
        return segment;
      segment = std::strchr(segment, separator_);
      if (segment) ++segment;
    }
  }
  return nullptr;
}

const char* CMultiSzPairA::GetValue(const char* key) {
  const char* p = Find(key);
  if (!p) return nullptr;
  size_t length = std::strlen(key);
  if (separator_) return p[length] == separator_ ? p + length + 1 : nullptr;
  if (p[length] != 0) return nullptr;
  // The value is the string after the key, which must stand at an odd
  // position (keys at 0, 2, ...).
  int position = 0;
  // In "A", "1", "B", "2" the key "B" is at position 2 and yields "2"; "1" is at position 1 and
  // yields null.
  for (const char* s = buffer_; s && s != p; s = After(s)) ++position;
  const char* value = After(p);
  return value && position % 2 == 0 ? value : nullptr;
}

}  // namespace Qvps
