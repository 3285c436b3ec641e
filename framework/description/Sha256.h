// SHA-256 (FIPS 180-4), and the two-lane digest of the description cache
// made of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Qvpf {

class CSha256 {
 public:
  CSha256();
  void Update(const void* data, size_t size);
  // 32 bytes; the object is spent afterwards.
  std::string Final();
  // Lower-case hex of Final().
  std::string FinalHex();
  // The processor's SHA instructions where it has them (the default), or the
  // portable rounds; both give the same digest, for this class and for
  // CTwoLaneSha256. True when the processor has them. Process-wide, for the
  // tests that compare the two.
  static bool UseProcessorInstructions(bool use);

 private:
  uint32_t h_[8];
  uint8_t buffer_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// The content digest of the description files. One SHA-256 is a single
// dependent chain of rounds; two independent lanes let the processor run
// both chains at once, nearly halving the time of a large description.
//   The stream is cut into 64-byte blocks numbered from 0; even blocks go to
//   lane A, odd ones to lane B, in order. The last, partial block (if any)
//   goes to the lane its number names. So byte i is lane A's when (i / 64)
//   is even, lane B's otherwise.
//   Each lane is a plain SHA-256 of its own bytes (its own padding and bit
//   length), A = SHA-256(lane A), B = SHA-256(lane B).
//   The digest is SHA-256(A || B || L), L the stream's length in bytes as
//   8 bytes big-endian.
class CTwoLaneSha256 {
 public:
  CTwoLaneSha256();
  void Update(const void* data, size_t size);
  // 32 bytes; the object is spent afterwards.
  std::string Final();
  // Lower-case hex of Final().
  std::string FinalHex();

 private:
  uint32_t a_[8];
  uint32_t b_[8];
  // A pair of blocks not yet whole: lane A's block, then lane B's.
  uint8_t buffer_[128];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace Qvpf
