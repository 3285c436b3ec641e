// A colour-profile file the user picks on the profile sheet, as the sheet
// checks it before storing its path (CCommCheckICCProFile: the head's
// signature, colour space, connection space and class); a file it accepts
// goes on as the job's colour set-up reads the stored path: read into a
// transform, applied to a few pixels and freed.
#include <cstdint>
#include <cstring>

#include "checks/IccProfileCheck.h"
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
  if (size > (1u << 20)) return -1;
  const std::u16string path = QvFuzz::PutFile("drive_c/profiles/fuzz.icc", data, size);
  // No settings manager: the path's limit is the default one.
  CCommCheckICCProFile check("MonitorICCSetting", path.c_str(), nullptr);
  if (!check.CheckInputFile()) return 0;
  ColorTransform store;
  std::memset(&store, 0, sizeof store);
  if (ReadIccProfile(&store, "C:\\profiles\\fuzz.icc") == 0) {
    const uint8_t in[] = {0, 0, 0, 255, 255, 255, 128, 64, 32, 1, 2, 3};
    uint8_t out[sizeof in];
    ApplyColorTransform(&store, in, out, sizeof in / 3);
  }
  FreeColorTransform(&store);
  return 0;
}
