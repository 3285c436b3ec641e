/*
 * Checks the preview picture table in itself, with unique keys, a fixed order at both ends and
 * sampled entries, and then against a sample resource library that must hold each bitmap it names.
 */
#include "PreviewBitmaps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "stand/machine.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

TEST(PreviewBitmaps, EveryKeyOnceAndTheStatedPositions) {
  const PreviewBitmapEntry* table = GetPreviewBitmapTable();
  std::set<std::string> keys;
  for (size_t i = 0; i < kPreviewBitmapCount; ++i) {
    // `second` is false when the key was already in the set, which names the duplicate in the
    // failure message.
    EXPECT_TRUE(keys.insert(table[i].key).second) << table[i].key;
    EXPECT_EQ(table[i].fourth, 3) << table[i].key;
  }
  EXPECT_EQ(keys.size(), 105u);
  EXPECT_STREQ(table[0].key, "lbp");
  EXPECT_STREQ(table[kPreviewBitmapCount - 1].key, "rl");

  // The samples include a negative position (-1 for "lA3lpr") and one bitmap shared by two keys at
  // different places: 24144 for "lLTp" and "lLTlr".
  struct Case {
    const char* key;
    LONG bitmap, x, y;
  } cases[] = {
      {"l8Kpr", 24154, 41, 51},   {"lB5l", 24143, 55, 80},   {"rl", 26180, 104, 41},
      {"lA3lpr", 26114, 96, -1},  {"lLTpp", 26129, 101, 11}, {"rLTll", 26177, 31, 85},
      {"rLTllr", 26145, 31, 87},  {"lLTp", 24144, 93, 53},   {"lLTlr", 24144, 56, 80},
      {"rB4lr", 24151, 70, 41},   {"lsp", 26178, 63, 31},    {"rll", 24036, 75, 31},
  };
  for (const auto& c : cases) {
    const PreviewBitmapEntry* e = FindPreviewBitmap(c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(e->bitmap, c.bitmap) << c.key;
    EXPECT_EQ(e->x, c.x) << c.key;
    EXPECT_EQ(e->y, c.y) << c.key;
  }
  // Case matters: the table's keys start with a small letter.
  EXPECT_EQ(FindPreviewBitmap("LA4p"), nullptr);
  EXPECT_EQ(FindPreviewBitmap(nullptr), nullptr);
}

class PreviewBitmapLibraryTest : public Stand::MachineTest {};

TEST_F(PreviewBitmapLibraryTest, TheSampleLibraryHoldsEveryBitmap) {
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/QVSRES.DLL"),
                   Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
  // Loaded as a data file, the library serves its resources without its code being run.
  HMODULE library = LoadLibraryExW(u"C:\\Drv\\QVSRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(library, nullptr);
  const PreviewBitmapEntry* table = GetPreviewBitmapTable();
  for (size_t i = 0; i < kPreviewBitmapCount; ++i) {
    HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(table[i].bitmap), RT_BITMAP);
    EXPECT_NE(found, nullptr) << table[i].key << " " << table[i].bitmap;
  }
  FreeLibrary(library);
}

}  // namespace
}  // namespace Qvpf
