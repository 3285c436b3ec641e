/*
 * Checks the pointer list with elements that write their name to a log when released, so the tests
 * see which elements were disposed of and in what order. Lists with the release policy and with
 * the keep policy run over the same three items. The fixture owns the items, so a list may
 * "release" them without freeing anything. Positions get the closest look: where they stand after
 * a removal, at the end, and when they belong to another list.
 */
#include "message/ptr_list.h"

#include <string>
#include <vector>

#include "stand/testing.h"

namespace Qvpf {
namespace {

struct Item {
  explicit Item(std::string n, std::vector<std::string>* log) : name(std::move(n)), released(log) {}
  // Records instead of freeing, so an item can be released and still be used afterwards.
  void release() { released->push_back(name); }
  std::string name;
  std::vector<std::string>* released;
};

typedef CNqcPtrList<Item, CNqcReleasePolicy<Item>> OwningList;
typedef CNqcPtrList<Item, CNqcKeepPolicy<Item>> KeepingList;

// Walks with a position of its own, so positions held by the caller do not move. The loop can stop
// at the first null because the list refuses null elements.
std::vector<std::string> names(INqcPtrList<Item>* list) {
  std::vector<std::string> out;
  INqcPtrListPosition* p = list->create_position(nullptr);
  for (Item* item; (item = list->get_at(p)) != nullptr; list->move_next(p)) out.push_back(item->name);
  list->release_position(p);
  return out;
}

class NqcPtrListTest : public Stand::MachineTest {
 protected:
  std::vector<std::string> released;
  Item a{"a", &released}, b{"b", &released}, c{"c", &released};
};

TEST_F(NqcPtrListTest, EmptyList) {
  OwningList list;
  EXPECT_EQ(list.get_count(), 0u);
  list.remove_head();
  list.remove_tail();
  list.remove_all();
  int32_t result = 1;
  // In an empty list a new position already stands at the end, where get_at yields null and
  // neither moving nor removing has an effect.
  INqcPtrListPosition* p = list.create_position(&result);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list.get_at(p), nullptr);
  list.move_next(p);
  list.remove_at(p);
  EXPECT_EQ(list.get_at(p), nullptr);
  list.release_position(p);
  EXPECT_TRUE(released.empty());
}

TEST_F(NqcPtrListTest, HeadAndTailOrder) {
  OwningList list;
  EXPECT_EQ(list.add_head(&a), 0);
  EXPECT_EQ(list.add_head(&b), 0);
  // Two adds at the head give b, a; the tail add makes it b, a, c.
  EXPECT_EQ(list.add_tail(&c), 0);
  EXPECT_EQ(list.add_tail(nullptr), -2);
  EXPECT_EQ(list.add_head(nullptr), -2);
  EXPECT_EQ(list.get_count(), 3u);
  EXPECT_EQ(names(&list), (std::vector<std::string>{"b", "a", "c"}));
  list.remove_tail();
  EXPECT_EQ(released, std::vector<std::string>{"c"});
  list.remove_head();
  EXPECT_EQ(released, (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(names(&list), std::vector<std::string>{"a"});
}

TEST_F(NqcPtrListTest, RemoveAtHandsTheElementOver) {
  OwningList list;
  list.add_tail(&a);
  list.add_tail(&b);
  list.add_tail(&c);
  INqcPtrListPosition* p = list.create_position(nullptr);
  list.move_next(p);
  ASSERT_EQ(list.get_at(p), &b);
  // Removes b without disposing of it: the position steps to c and the log stays empty. The caller
  // now answers for b and passes it to the policy itself below.
  list.remove_at(p);
  EXPECT_EQ(list.get_at(p), &c);
  EXPECT_EQ(list.get_count(), 2u);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(names(&list), (std::vector<std::string>{"a", "c"}));
  list.get_policy()->dispose(&b);
  EXPECT_EQ(released, std::vector<std::string>{"b"});

  list.move_next(p);
  EXPECT_EQ(list.get_at(p), nullptr);
  list.move_next(p);  // stays at the end
  EXPECT_EQ(list.get_at(p), nullptr);
  // Goes back to the present head, a, though the position had reached the end.
  list.reset_position(p);
  EXPECT_EQ(list.get_at(p), &a);
  list.release_position(p);
}

TEST_F(NqcPtrListTest, ReleaseDisposesEachElementOnceFirstToLast) {
  OwningList* list = OwningList::create(nullptr);
  ASSERT_NE(list, nullptr);
  list->add_tail(&a);
  list->add_tail(&b);
  list->add_tail(&c);
  list->release();
  EXPECT_EQ(released, (std::vector<std::string>{"a", "b", "c"}));

  released.clear();
  OwningList* single = OwningList::create(nullptr);
  single->add_tail(&a);
  single->add_tail(&b);
  // Disposes of both elements at once, so the release that follows finds an empty list and must
  // not log them a second time.
  single->remove_all();
  EXPECT_EQ(single->get_count(), 0u);
  single->release();
  EXPECT_EQ(released, (std::vector<std::string>{"a", "b"}));
}

// Neither a single removal nor the end of the list may call release on an item.
TEST_F(NqcPtrListTest, KeepPolicyReleasesNothing) {
  KeepingList* list = KeepingList::create(nullptr);
  list->add_tail(&a);
  list->add_tail(&b);
  list->remove_head();
  list->release();
  EXPECT_TRUE(released.empty());
}

TEST_F(NqcPtrListTest, PositionsOfAnotherListAreIgnored) {
  OwningList one, two;
  one.add_tail(&a);
  two.add_tail(&b);
  INqcPtrListPosition* p = one.create_position(nullptr);
  // The position remembers which list made it. `two` treats it as no position at all, so b stays
  // in place and the position still shows a to `one`.
  EXPECT_EQ(two.get_at(p), nullptr);
  two.remove_at(p);
  EXPECT_EQ(two.get_count(), 1u);
  EXPECT_EQ(one.get_at(p), &a);
  one.release_position(p);
  EXPECT_EQ(one.get_at(nullptr), nullptr);
  one.move_next(nullptr);
  one.remove_at(nullptr);
  one.reset_position(nullptr);
}

}  // namespace
}  // namespace Qvpf
