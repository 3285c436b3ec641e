// An answer object reading a list from the per-user capability cache, over
// a cache whose entry a test writes: what the stored "Data" holds decides
// whether a buffer for the list is made at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DevCaps.h"
#include "DevCapsCache.h"

namespace Qvpf {
namespace {

// A fresh entry of `count` items whose stored "Data" is `stored` bytes.
class StoredEntry : public CDevCapsCache {
 public:
  StoredEntry(DWORD count, DWORD stored) : CDevCapsCache(nullptr), count_(count), stored_(stored) {}
  bool readStamp(const std::u16string&, SYSTEMTIME* stamp) override {
    GetLocalTime(stamp);
    return true;
  }
  bool readDataSize(const std::u16string&, DWORD* size) override {
    *size = stored_;
    return true;
  }
  bool readEntry(const std::u16string&, void* output, DWORD expected, DWORD* size, DWORD* result) override {
    if (output) {
      largestBuffer = std::max(largestBuffer, expected);
      if (expected != stored_) return false;
      std::fill_n(static_cast<BYTE*>(output), expected, BYTE(0x21));
      if (size) *size = expected;
    }
    *result = count_;
    return true;
  }
  DWORD largestBuffer = 0;

 private:
  DWORD count_, stored_;
};

TEST(DevCapsCacheRead, AListIsReadOnlyIntoABufferItsStoredDataFills) {
  struct Case {
    const char* what;
    DWORD count, stored;
    DWORD buffer;  // the largest buffer the cache is asked to fill
    bool listed;
  };
  const Case cases[] = {
      {"the list as stored", 3, 6, 6, true},
      // A damaged count: no buffer of its size is made for two bytes.
      {"a count far beyond its data", 0x40000000u, 2, 0, false},
      {"a count one beyond its data", 4, 6, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredEntry cache(c.count, c.stored);
    CDevCap_PaperCaps_Uni papers(nullptr, &cache, nullptr);
    std::vector<BYTE> out(8, 0xEE);
    DWORD result = 0;
    EXPECT_EQ(papers.deviceCapabilities(DC_PAPERS, 0, out.data(), 0, &result), c.listed);
    EXPECT_EQ(cache.largestBuffer, c.buffer);
    if (c.listed) {
      EXPECT_EQ(result, c.count);
      EXPECT_EQ(out, (std::vector<BYTE>{0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0xEE, 0xEE}));
    }
  }
}

}  // namespace
}  // namespace Qvpf
