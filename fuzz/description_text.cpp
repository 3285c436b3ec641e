// A description file as the description loader reads it from the driver
// folder when its cache does not match: parsed into the tree (a file that
// starts like a compiled image is taken as one), the blocks closed, the
// loader's own entries added, compiled into the image and queried.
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
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  // The sample's description includes this file.
  QvFuzz::PutSampleFile("qvsample.dxi", "drive_c/driver/qvsample.dxi");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Includes resolve beside the file: the sample's own files are there too.
  const std::u16string path = QvFuzz::PutFile("drive_c/driver/fuzz.dxd", data, size);
  std::unique_ptr<CDxdImage> image;
  try {
    CDxdTree tree(path);
    while (tree.LeaveBlock()) {
    }
    tree.AddEntry("*DxdDigest:", "0");
    image = std::make_unique<CDxdImage>(tree);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  CDeviceDescription_PlugIn_bin description(std::move(image));
  QvFuzz::WalkDescription(description);
  return 0;
}
