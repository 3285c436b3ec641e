// The bytes of the large job of jobs_test.cpp, made again for each
// comparison instead of kept. Compiled optimised: the loop runs over every
// byte of the job three times, and unoptimised under the emulator it took
// most of its case's time.
#include <cstdint>
#include <string>

// Sizes and contents that differ write by write.
std::string LargeJobWrite(size_t i) {
  const size_t size = i % 7 == 0 ? 1 : 65536 - (i * 4099) % 3000;
  std::string w(size, '\0');
  uint32_t x = uint32_t(i) * 2654435761u + 1;
  for (char& c : w) c = char((x = x * 1103515245u + 12345u) >> 24);
  return w;
}
