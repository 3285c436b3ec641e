/*
 * Exercises the pointer array with a Tracked element whose destructor writes its id to a vector,
 * so each test can read there which elements were disposed of and in what order. The vector must
 * outlive the array, because elements still held are deleted in release at the end of the test.
 */
#include "net/ptr_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace Qvpf {
namespace {

struct Tracked {
  Tracked(int id, std::vector<int>* gone) : id(id), gone(gone) {}
  ~Tracked() { gone->push_back(id); }
  int id;
  std::vector<int>* gone;
};

using Array = CNqcPtrArray<Tracked>;

TEST(PtrArray, IndexesBelowTheCountOnly) {
  std::vector<int> gone;
  Array* array = Array::create();
  ASSERT_NE(array, nullptr);
  INqcPtrArray<Tracked>* face = array;
  EXPECT_TRUE(face->is_empty());
  EXPECT_EQ(face->get_first(), nullptr);
  EXPECT_EQ(face->get_at(0), nullptr);
  face->remove_last();  // nothing to remove
  face->append(nullptr);
  EXPECT_EQ(face->get_count(), 0u);

  Tracked* a = new Tracked(1, &gone);
  Tracked* b = new Tracked(2, &gone);
  face->append(a);
  face->append(b);
  EXPECT_FALSE(face->is_empty());
  EXPECT_EQ(face->get_count(), 2u);
  EXPECT_EQ(face->get_first(), a);
  EXPECT_EQ(face->get_at(1), b);
  EXPECT_EQ(face->get_at(2), nullptr);
  // The largest uint64_t: the index is compared with the count directly, with no addition that
  // could wrap.
  EXPECT_EQ(face->get_at(~0ull), nullptr);
  EXPECT_TRUE(gone.empty());
  face->release();
  EXPECT_EQ(gone, (std::vector<int>{2, 1}));  // last first
}

TEST(PtrArray, RemoveLastAndRemoveAllDispose) {
  std::vector<int> gone;
  Array* array = Array::create();
  for (int i = 1; i <= 4; ++i) array->append(new Tracked(i, &gone));
  array->remove_last();
  EXPECT_EQ(gone, (std::vector<int>{4}));
  EXPECT_EQ(array->get_count(), 3u);
  array->remove_all();
  EXPECT_EQ(gone, (std::vector<int>{4, 3, 2, 1}));
  EXPECT_TRUE(array->is_empty());
  array->append(new Tracked(5, &gone));
  // Ids recorded earlier stay in gone, so 5 at the back shows that release disposed of the element
  // appended after remove_all.
  array->release();
  EXPECT_EQ(gone.back(), 5);
}

}  // namespace
}  // namespace Qvpf
