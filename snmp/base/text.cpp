/*
 * Implements the string's storage, searches and comparison. The constructors, assignments and
 * appends all end in assign() or append(), which reuse the buffer when text and terminator fit and
 * otherwise allocate a new one sized by bucket(). free_buffer() returns the object to the shared
 * empty form. The searches ask the current ANSI code page which bytes lead a pair, so the same
 * bytes can give other matches after the page changes.
 */
#include "base/text.h"

#include <cstdlib>
#include <cstring>

#include "win/codepage.h"

namespace Qvpf {

// Shared by all empty strings and const, so nothing may write through data_ while capacity_ is 0.
const char CNqcText::kEmpty[1] = {0};

namespace {

bool lead_value(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

}  // namespace

CNqcText::CNqcText(const char* text) { assign(text, std::strlen(text)); }
CNqcText::CNqcText(const char* text, uint64_t count) { assign(text, count); }
CNqcText::CNqcText(const CNqcText& other) { assign(other.data_, other.length_); }
CNqcText::~CNqcText() { free_buffer(); }

// Gives the longest text a bucket holds; callers add 1 for the terminator. Length 64 gives 127, so
// 128 bytes. From 1024 on the fit is exact, and each further append allocates again.
uint64_t CNqcText::bucket(uint64_t n) {
  if (n < 64) return 63;
  if (n < 128) return 127;
  if (n < 256) return 255;
  if (n < 512) return 511;
  if (n < 1024) return 1023;
  return n;
}

void CNqcText::free_buffer() {
  if (capacity_ != 0) std::free(data_);
  data_ = const_cast<char*>(kEmpty);
  length_ = 0;
  capacity_ = 0;
}

void CNqcText::clear() { free_buffer(); }

CNqcText& CNqcText::assign(const char* text, uint64_t count) {
  if (count == 0) {
    free_buffer();
    return *this;
  }
  // Strictly greater, because the terminator needs a byte too: capacity 64 takes at most 63
  // characters.
  if (capacity_ > count) {
    std::memmove(data_, text, count);  // the text may lie in this buffer
    data_[count] = 0;
    length_ = count;
    return *this;
  }
  // Freeing first is fine for a source inside this buffer: such a range is shorter than the
  // capacity and was handled in place above.
  free_buffer();
  uint64_t size = bucket(count) + 1;
  if (size > SIZE_MAX) return *this;
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (!buffer) return *this;
  std::memcpy(buffer, text, count);
  buffer[count] = 0;
  data_ = buffer;
  length_ = count;
  capacity_ = size;
  return *this;
}

CNqcText& CNqcText::append(const char* text, uint64_t count) {
  if (count == 0) return *this;
  if (length_ + count < capacity_) {
    std::memmove(data_ + length_, text, count);
    length_ += count;
    data_[length_] = 0;
    return *this;
  }
  uint64_t total = length_ + count;
  uint64_t size = bucket(total) + 1;
  char* buffer = size <= SIZE_MAX ? static_cast<char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
  // The old text is given up as well, so a failed append leaves an empty string, not the former
  // one.
  if (!buffer) {
    free_buffer();
    return *this;
  }
  std::memcpy(buffer, data_, length_);
  std::memcpy(buffer + length_, text, count);  // read before the old buffer goes
  buffer[total] = 0;
  free_buffer();
  data_ = buffer;
  length_ = total;
  capacity_ = size;
  return *this;
}

CNqcText& CNqcText::operator=(const CNqcText& other) {
  if (&other != this) assign(other.data_, other.length_);
  return *this;
}

CNqcText& CNqcText::operator=(const char* text) {
  if (text != data_) assign(text, std::strlen(text));
  return *this;
}

CNqcText& CNqcText::operator+=(const CNqcText& other) { return append(other.data_, other.length_); }
CNqcText& CNqcText::operator+=(const char* text) { return append(text, std::strlen(text)); }
// Keeps the low 8 bits: 0x161 appends 'a'. A value of 0 adds a zero byte and still raises the
// length by 1.
CNqcText& CNqcText::operator+=(int character) {
  char c = static_cast<char>(character & 0xFF);
  return append(&c, 1);
}

bool CNqcText::is_lead_byte(uint64_t position) const {
  if (position >= length_ || !lead_value(data_[position])) return false;
  // Lead and trail values overlap, so the run of lead-valued bytes just before decides: pairs use
  // up an even run, and this byte starts a character. In 83 83 83 5C, positions 0 and 2 lead while
  // 1 is a trail.
  uint64_t before = 0;
  while (before < position && lead_value(data_[position - 1 - before])) ++before;
  return before % 2 == 0;
}

bool CNqcText::trail_at(uint64_t position) const { return position > 0 && is_lead_byte(position - 1); }

uint64_t CNqcText::find(const char* text, uint64_t start) const {
  if (start >= length_) return npos;
  uint64_t n = std::strlen(text);
  for (uint64_t i = start; i < length_;) {
    if (n <= length_ - i && std::memcmp(data_ + i, text, n) == 0) return i;
    // Steps over a whole pair, so a match can't begin on a trail byte. This takes start itself to
    // be a character boundary. A lead byte at the very end counts as one.
    i += (lead_value(data_[i]) && i + 1 < length_) ? 2 : 1;
  }
  return npos;
}

uint64_t CNqcText::find(char character, uint64_t start) const {
  if (start >= length_ || character == 0) return npos;
  for (uint64_t i = start; i < length_;) {
    if (data_[i] == character) return i;
    i += (lead_value(data_[i]) && i + 1 < length_) ? 2 : 1;
  }
  return npos;
}

uint64_t CNqcText::rfind(const char* text, uint64_t start) const {
  uint64_t n = std::strlen(text);
  if (n > length_) return npos;
  uint64_t last = length_ - n;
  if (start != npos) {
    if (start > length_) return npos;
    // start limits where a match may begin, not where it ends.
    if (start < last) last = start;
  }
  // Testing before the decrement lets index 0 be tried without the unsigned counter wrapping.
  for (uint64_t i = last + 1; i-- > 0;) {
    if (trail_at(i)) continue;
    if (std::memcmp(data_ + i, text, n) == 0) return i;
  }
  return npos;
}

uint64_t CNqcText::rfind(char character) const {
  if (length_ == 0 || character == 0) return npos;
  for (uint64_t i = length_; i-- > 0;) {
    if (data_[i] == character && !trail_at(i)) return i;
  }
  return npos;
}

void CNqcText::erase(uint64_t position, uint64_t count) {
  if (length_ == 0 || position >= length_) return;
  if (count == npos) count = length_;
  if (position == 0 && count >= length_) {
    free_buffer();
    return;
  }
  if (count < length_ - position) {
    // The extra 1 carries the terminator along. Erasing 4 at position 1 of "1.3.6.1.2" moves 9 - 1
    // - 4 + 1 = 5 bytes and leaves "1.1.2".
    std::memmove(data_ + position, data_ + position + count, length_ - position - count + 1);
    length_ -= count;
  } else {
    data_[position] = 0;
    length_ = position;
  }
}

void CNqcText::substr(uint64_t position, uint64_t count, CNqcText& target) const {
  if (length_ == 0 || position >= length_) {
    target.clear();
    return;
  }
  uint64_t available = length_ - position;
  if (count > available) count = available;
  // True when target is this string and the range is all of it.
  if (target.data_ == data_ + position && target.length_ == count) return;
  target.assign(data_ + position, count);
}

int nqc_text_compare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  // Stops at the first zero byte, so anything after an embedded one has no effect on the order.
  while (*x == *y && *x != 0) {
    ++x;
    ++y;
  }
  return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

int CNqcText::compare(const CNqcText& other) const { return nqc_text_compare(data_, other.data_); }
int CNqcText::compare(const char* text) const { return nqc_text_compare(data_, text); }

}  // namespace Qvpf
