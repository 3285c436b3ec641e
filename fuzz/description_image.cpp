// A compiled description cache (".dxdc") as the description loader reads it
// from the driver or temporary folder before it trusts it: read and
// validated, its digest and include list looked up, then queried, and
// replayed into a tree as a compiled file named among the driver's files is.
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "description_walk.h"
#include "fuzz_support.h"

using namespace Qvpf;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = QvFuzz::PutFile("drive_c/driver/fuzz.dxdc", data, size);
  auto image = std::make_unique<CDxdImage>(path);
  if (image->IsEmpty()) return 0;
  CDeviceDescription_PlugIn_bin description(std::move(image));
  const char* value = nullptr;
  DWORD length = 0;
  description.GetNthValue(nullptr, &value, &length, "*DxdDigest:", 0);
  description.GetNthValue(nullptr, &value, &length, "*DxdIncludes:", 0);
  QvFuzz::WalkDescription(description);
  try {
    CDxdTree tree(path);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
