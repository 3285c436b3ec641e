// Fixed-size lists of narrow strings (each ended by NUL, the list by an empty
// string), and the key/value form that reads the credential component's
// answer ("UserID=...", "AccountID=...").
#pragma once

#include <cstdint>

namespace Qvps {

class CMultiSzA {
 public:
  static constexpr int kBufferSize = 3072;

  CMultiSzA();
  virtual ~CMultiSzA() = default;
  CMultiSzA(const CMultiSzA&) = delete;
  CMultiSzA& operator=(const CMultiSzA&) = delete;

  // The string after the cursor, which moves there; null at the end.
  virtual const char* Next();
  // Writes one string at the end; false when empty or it does not fit.
  virtual bool Add(const char* text);
  virtual bool Contains(const char* text);
  // Copies a whole multi-string at the end; false when it does not fit.
  virtual bool Append(const char* multi);
  // The string at a position; null outside 0 .. count - 1.
  virtual const char* GetAt(int index);

  // Replaces the list; a text that does not fit leaves it empty.
  void Assign(const char* multi);

  int Count() const { return count_; }
  const char* Buffer() const { return buffer_; }

 protected:
  // Items one string of Assign counts.
  int stringWeight_ = 1;

  // The string after `at` within the used part, or null.
  const char* After(const char* at) const;
  bool InUse(const char* at) const { return at >= buffer_ && at < end_; }

  char buffer_[kBufferSize];
  int32_t count_ = 0;
  char* cursor_;
  char* end_;
};

// Separator 0: keys and values alternate as separate strings. Any other
// character: each string is key + separator + value.
class CMultiSzPairA : public CMultiSzA {
 public:
  explicit CMultiSzPairA(char separator);

  const char* Next() override;
  bool Add(const char*) override { return false; }
  bool Contains(const char* key) override { return Find(key) != nullptr; }
  bool Append(const char*) override { return false; }
  // The key of a pair (index 0 and below: the first).
  const char* GetAt(int index) override;
  // Where the key stands, or null.
  virtual const char* Find(const char* key);

  const char* GetValue(const char* key);

 private:
  char separator_;
};

}  // namespace Qvps
