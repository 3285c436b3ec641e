// A colour profile as the job's colour set-up reads it from the path the
// settings name (monitor or input profile): read into a transform, which is
// then applied to pixels as the drawing calls do, and freed.
#include <cstdint>
#include <cstring>

#include "color_transform.h"
#include "fuzz_support.h"

using namespace Qvpf;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QvFuzz::PutFile("drive_c/profiles/fuzz.icc", data, size);
  ColorTransform store;
  std::memset(&store, 0, sizeof store);
  if (ReadIccProfile(&store, "C:\\profiles\\fuzz.icc") == 0) {
    // Corners, the middle and near-white, where interpolation cells meet.
    const uint8_t in[] = {0, 0, 0, 255, 255, 255, 128, 64, 32, 254, 255, 239, 1, 2, 3, 255, 0, 0};
    uint8_t out[sizeof in];
    ApplyColorTransform(&store, in, out, sizeof in / 3);
  }
  FreeColorTransform(&store);
  return 0;
}
