// The pictures of the mixed-paper-size preview: one bitmap and its position
// per key of side, paper code and orientation letters ("lA4p", "rB4lr").
// The preview control reads the table into its map when it is made.
#pragma once

#include <cstddef>

#include "windows.h"

namespace Qvpf {

struct PreviewBitmapEntry {
  const char* key;
  LONG bitmap;  // bitmap resource number in the resource libraries
  LONG x, y;
  LONG fourth;  // 3 in every entry
};

inline constexpr size_t kPreviewBitmapCount = 105;
// The table in its fixed order.
const PreviewBitmapEntry* GetPreviewBitmapTable();
// The entry of a key (compared exactly), or null.
const PreviewBitmapEntry* FindPreviewBitmap(const char* key);

}  // namespace Qvpf
