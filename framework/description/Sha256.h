// SHA-256 (FIPS 180-4), for the content digest of the description cache.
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
  // portable rounds; both give the same digest. True when the processor has
  // them. Process-wide, for the tests that compare the two.
  static bool UseProcessorInstructions(bool use);

 private:
  void Block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t buffer_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace Qvpf
