// A print file chosen to be registered as a form, as the register button
// reads it: scanned for its header line and last universal exit, then its
// body read from the start the scan found, in the sender's 512-byte pieces.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FormFile.h"
#include "fuzz_support.h"
#include "windows.h"

using namespace Qvpf;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = QvFuzz::PutFile("drive_c/Forms/fuzz.prn", data, size);
  CQvFormFile file;
  if (!file.Open(path.c_str(), 0, u".prn")) return 0;
  if (!ScanFormFile(file)) return 0;
  const DWORD length = FormBodyLength(file);
  // The body lies inside the file, after its header line.
  if (file.bodyStart > size || length > size - file.bodyStart) std::abort();
  if (!file.Seek(file.bodyStart)) return 0;
  char piece[512];
  for (DWORD left = length; left > 0;) {
    const DWORD want = left < sizeof piece ? left : static_cast<DWORD>(sizeof piece);
    if (file.Read(piece, want) != want) std::abort();
    left -= want;
  }
  return 0;
}
