// The library's own narrow string: value semantics, one shared empty form,
// fixed capacity buckets and searches that never split a double-byte
// character of the current ANSI code page.
#pragma once

#include <cstdint>

namespace Qvpf {

// Owning byte string that keeps its text zero-terminated in a malloc buffer, or points at one
// shared empty byte when it has none. A capacity_ of 0 marks that shared form, which is neither
// written nor freed; with a buffer, length_ stays below capacity_ to leave room for the
// terminator. Copies are deep. Pointers from c_str() can go stale after any call that changes the
// string.
class CNqcText {
 public:
  // As a result it means not found; as a count or an rfind start it means no limit.
  static constexpr uint64_t npos = ~uint64_t{0};

  CNqcText() = default;
  CNqcText(const char* text);  // NOLINT: implicit like a string literal
  // Copies exactly count bytes, zero bytes included, where the constructor above stops at the
  // first one.
  CNqcText(const char* text, uint64_t count);
  CNqcText(const CNqcText& other);
  ~CNqcText();

  void clear();

  const char* c_str() const { return data_; }
  uint64_t length() const { return length_; }
  uint64_t size() const { return length_; }
  uint64_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }

  // An allocation failure leaves the string empty and reports nothing;
  // callers that must know compare the length afterwards.
  CNqcText& assign(const char* text, uint64_t count);
  // The text may be part of this string, even when the buffer has to grow.
  CNqcText& append(const char* text, uint64_t count);
  CNqcText& operator=(const CNqcText& other);
  CNqcText& operator=(const char* text);
  CNqcText& operator+=(const CNqcText& other);
  CNqcText& operator+=(const char* text);
  CNqcText& operator+=(int character);

  uint64_t find(const char* text, uint64_t start = 0) const;
  uint64_t find(char character, uint64_t start = 0) const;
  // start is the highest position at which a match may begin.
  uint64_t rfind(const char* text, uint64_t start = npos) const;
  uint64_t rfind(char character) const;
  bool is_lead_byte(uint64_t position) const;

  // Removing everything frees the buffer; a partial erase keeps it and its capacity.
  void erase(uint64_t position, uint64_t count = npos);
  // A position at or past the end clears target; a count that is too large is cut to what remains.
  void substr(uint64_t position, uint64_t count, CNqcText& target) const;

  int compare(const CNqcText& other) const;
  int compare(const char* text) const;

 private:
  static uint64_t bucket(uint64_t n);
  void free_buffer();
  bool trail_at(uint64_t position) const;

  uint64_t length_ = 0;
  // Bytes allocated, terminator included.
  uint64_t capacity_ = 0;
  char* data_ = const_cast<char*>(kEmpty);

  static const char kEmpty[1];
};

int nqc_text_compare(const char* a, const char* b);

inline bool operator==(const CNqcText& a, const CNqcText& b) { return a.compare(b) == 0; }
inline bool operator!=(const CNqcText& a, const CNqcText& b) { return a.compare(b) != 0; }
inline bool operator<(const CNqcText& a, const CNqcText& b) { return a.compare(b) < 0; }
inline bool operator>(const CNqcText& a, const CNqcText& b) { return a.compare(b) > 0; }
inline bool operator<=(const CNqcText& a, const CNqcText& b) { return a.compare(b) <= 0; }
inline bool operator>=(const CNqcText& a, const CNqcText& b) { return a.compare(b) >= 0; }
inline bool operator==(const CNqcText& a, const char* b) { return a.compare(b) == 0; }
inline bool operator!=(const CNqcText& a, const char* b) { return a.compare(b) != 0; }
inline bool operator<(const CNqcText& a, const char* b) { return a.compare(b) < 0; }
inline bool operator>(const CNqcText& a, const char* b) { return a.compare(b) > 0; }
inline bool operator<=(const CNqcText& a, const char* b) { return a.compare(b) <= 0; }
inline bool operator>=(const CNqcText& a, const char* b) { return a.compare(b) >= 0; }
inline bool operator==(const char* a, const CNqcText& b) { return b.compare(a) == 0; }
inline bool operator!=(const char* a, const CNqcText& b) { return b.compare(a) != 0; }
// With the operands swapped the sign flips: "abc" < b holds when b.compare("abc") is positive.
inline bool operator<(const char* a, const CNqcText& b) { return b.compare(a) > 0; }
inline bool operator>(const char* a, const CNqcText& b) { return b.compare(a) < 0; }
inline bool operator<=(const char* a, const CNqcText& b) { return b.compare(a) >= 0; }
inline bool operator>=(const char* a, const CNqcText& b) { return b.compare(a) <= 0; }

}  // namespace Qvpf
