/*
 * Checks the variable binding and the binding list through their interfaces: who owns an
 * identifier or value before and after a call, the order of a list, the errors given when memory
 * runs out, and the positions of the methods in their tables. Most list tests build their input
 * with `MakeList` and compare the outcome as plain vectors from `Ids` or `Statuses`. A call that
 * returns 0 takes over the pointers handed to it, while a refused one leaves them with the caller.
 * Objects are therefore kept in `Owned` where a call is expected to fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class VarBindTest : public Stand::MachineTest {};

// Numbers the values from 1 in list order, so a value tells which binding it came from: {"1.1",
// "1.2"} gives 1.1 = 1 and 1.2 = 2. The checks use EXPECT because ASSERT can't be used in a
// function that returns a value.
Owned<INqsVarBindList> MakeList(std::vector<const char*> ids) {
  Owned<INqsVarBindList> list(nqs_create_varbind_list(nullptr));
  int n = 0;
  for (const char* id : ids) EXPECT_EQ(list->add_binding(NewOid(id), NewInt(++n)), 0);
  return list;
}

// Comparing the returned vector checks count, order and identifiers at once. The pointers from
// `get_index` stay the list's and are not released.
std::vector<std::string> Ids(INqsVarBindList* list) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < list->get_count(); ++i) out.push_back(OidText(list->get_index(i)->get_object_id()));
  return out;
}

std::vector<int32_t> Statuses(INqsVarBindList* list) {
  std::vector<int32_t> out;
  for (uint64_t i = 0; i < list->get_count(); ++i) out.push_back(list->get_index(i)->get_status());
  return out;
}

TEST_F(VarBindTest, SetWithoutValueStoresNull) {
  int32_t error = 1;
  Owned<INqsVarBind> binding(nqs_create_varbind(&error));
  ASSERT_EQ(error, 0);
  EXPECT_EQ(binding->get_object_id(), nullptr);
  EXPECT_EQ(binding->get_value(), nullptr);
  // A null value is accepted and becomes a value object of the null type, unlike the fresh binding
  // above, whose value is a null pointer.
  EXPECT_EQ(binding->set(NewOid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
  ASSERT_NE(binding->get_value(), nullptr);
  EXPECT_EQ(binding->get_value()->get_type(), NQS_TAG_NULL);
  EXPECT_EQ(OidText(binding->get_object_id()), "1.3.6.1.2.1.1.1.0");
  // Replacing releases the old parts (ASan would report a leak otherwise).
  EXPECT_EQ(binding->replace(NewOid("1.3.6.1"), NewInt(5)), 0);
  EXPECT_EQ(binding->get_value()->get_int32(nullptr), 5);
  // Setting the held objects again must not release them.
  binding->set_object_id(binding->get_object_id());
  binding->set_value(binding->get_value());
  EXPECT_EQ(OidText(binding->get_object_id()), "1.3.6.1");
}

TEST_F(VarBindTest, SetWithoutMemoryKeepsTheCallersIdentifier) {
  Owned<INqsVarBind> binding(nqs_create_varbind(nullptr));
  Owned<INqsObjectId> id = MakeOid("1.3.6");
  {
    // Storing "no value" needs a new null value object, so the very first allocation failing is
    // enough to make `set` fail. The failure ends with the braces, before the checks below.
    FailAllocations fail(0);
    EXPECT_EQ(binding->set(id.get(), nullptr), -3);
  }
  EXPECT_EQ(binding->get_object_id(), nullptr);
  EXPECT_EQ(OidText(id.get()), "1.3.6");  // still ours
}

TEST_F(VarBindTest, DetachHandsOutOrReleases) {
  Owned<INqsVarBind> binding(nqs_create_varbind(nullptr));
  ASSERT_EQ(binding->set(NewOid("1.3.6.1"), NewInt(7)), 0);
  INqsSnmpValue* value = nullptr;
  binding->detach(nullptr, &value);  // the identifier is released
  // What `detach` hands out belongs to the caller, so it is put under an owner before the first
  // check can leave the test.
  Owned<INqsSnmpValue> owned(value);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->get_int32(nullptr), 7);
  EXPECT_EQ(binding->get_object_id(), nullptr);
  EXPECT_EQ(binding->get_value(), nullptr);
}

TEST_F(VarBindTest, CloneAndEquals) {
  Owned<INqsVarBind> a(nqs_create_varbind(nullptr));
  ASSERT_EQ(a->set(NewOid("1.3.6.1.4"), NewInt(3)), 0);
  // A status other than the initial one shows that `clone` copies it, since `equals` compares it
  // too.
  a->set_status(2);
  int32_t error = 1;
  Owned<INqsVarBind> b(a->clone(&error));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(error, 0);
  // The copy has its own identifier object. Sharing one would release it twice when both bindings
  // go.
  EXPECT_NE(b->get_object_id(), a->get_object_id());
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_FALSE(a->equals(nullptr));
  b->set_status(0);
  EXPECT_FALSE(a->equals(b.get()));
  // Each step undoes the previous change before making the next, so that one difference at a time
  // decides the result: the status returns to 2 before the value becomes 4, and the value returns
  // to 3 before the identifier is dropped.
  b->set_status(2);
  b->set_value(NewInt(4));
  EXPECT_FALSE(a->equals(b.get()));
  b->set_value(nullptr);
  EXPECT_FALSE(a->equals(b.get()));
  b->set_value(NewInt(3));
  b->set_object_id(nullptr);
  EXPECT_FALSE(a->equals(b.get()));
  // Asked both ways, because the missing identifier is then once on the argument's side and once
  // on the object's own.
  EXPECT_FALSE(b->equals(a.get()));

  Owned<INqsVarBind> empty(nqs_create_varbind(nullptr));
  Owned<INqsVarBind> empty_copy(empty->clone(nullptr));
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_TRUE(empty->equals(empty_copy.get()));
}

// Every allocation of a clone failing in turn: an error and no leak.
TEST_F(VarBindTest, CloneWithoutMemory) {
  Owned<INqsVarBind> a(nqs_create_varbind(nullptr));
  ASSERT_EQ(a->set(NewOid("1.3.6.1.4"), NewInt(3)), 0);
  // Round 0 fails the first allocation, round 1 the second, and so on until a clone gets through
  // all of them. That round ends the loop, so the test needs no knowledge of how many allocations
  // a clone makes.
  for (int64_t after = 0;; ++after) {
    // Set to 1 again in each round, so that a code left over from the round before can't pass the
    // check.
    int32_t error = 1;
    INqsVarBind* copy;
    {
      FailAllocations fail(after);
      copy = a->clone(&error);
    }
    if (copy) {
      EXPECT_EQ(error, 0);
      copy->release();
      break;
    }
    EXPECT_EQ(error, -3) << after;
    // Stops the test if `clone` never succeeds, instead of looping for ever.
    ASSERT_LT(after, 50);
  }
}

TEST_F(VarBindTest, ListInsertRemoveKeepOrder) {
  Owned<INqsVarBindList> list = MakeList({"1.1", "1.2"});
  EXPECT_EQ(list->add_binding_first(NewOid("1.0"), nullptr), 0);
  Owned<INqsVarBind> tail(nqs_create_varbind(nullptr));
  ASSERT_EQ(tail->set(NewOid("1.3"), nullptr), 0);
  // `tail.release()` gives up the pointer without freeing it, because the list owns the binding
  // once `append` succeeds.
  EXPECT_EQ(list->append(tail.release()), 0);
  Owned<INqsVarBind> head(nqs_create_varbind(nullptr));
  ASSERT_EQ(head->set(NewOid("0.9"), nullptr), 0);
  EXPECT_EQ(list->prepend(head.release()), 0);
  EXPECT_EQ(Ids(list.get()), (std::vector<std::string>{"0.9", "1.0", "1.1", "1.2", "1.3"}));

  Owned<INqsSnmpValue> spare(NewInt(1));
  EXPECT_EQ(list->add_binding(nullptr, spare.get()), -2);  // the value stays the caller's
  EXPECT_EQ(list->append(nullptr), -2);
  EXPECT_EQ(list->prepend(nullptr), -2);
  // The list holds five bindings at indexes 0 to 4, so 5 is the first one out of range.
  EXPECT_EQ(list->get_index(5), nullptr);
  EXPECT_EQ(list->remove_index(5, nullptr), -2);

  INqsVarBind* out = nullptr;
  // Index 2 is 1.1, leaving 0.9, 1.0, 1.2 and 1.3. Removing index 0 afterwards drops 0.9, this
  // time without handing the binding out.
  EXPECT_EQ(list->remove_index(2, &out), 0);
  Owned<INqsVarBind> removed(out);
  EXPECT_EQ(OidText(out->get_object_id()), "1.1");
  EXPECT_EQ(list->remove_index(0, nullptr), 0);
  EXPECT_EQ(Ids(list.get()), (std::vector<std::string>{"1.0", "1.2", "1.3"}));

  Owned<INqsVarBind> first(list->take_first());
  EXPECT_EQ(OidText(first->get_object_id()), "1.0");
  INqsObjectId* id = nullptr;
  INqsSnmpValue* value = nullptr;
  // Hands out the identifier and value of the first binding separately. It is 1.2 by now, whose
  // value 2 comes from its place in `MakeList`.
  list->take_first_parts(&id, &value);
  Owned<INqsObjectId> id_owned(id);
  Owned<INqsSnmpValue> value_owned(value);
  EXPECT_EQ(OidText(id), "1.2");
  EXPECT_EQ(value->get_int32(nullptr), 2);
  list->take_first_parts(nullptr, nullptr);  // both parts released
  EXPECT_EQ(list->get_count(), 0u);

  // An empty list leaves the outputs alone.
  INqsObjectId* keep_id = reinterpret_cast<INqsObjectId*>(0x10);
  INqsSnmpValue* keep_value = reinterpret_cast<INqsSnmpValue*>(0x20);
  // The two marker addresses are compared but never followed. A call that wrote null to the
  // outputs would show in the checks.
  list->take_first_parts(&keep_id, &keep_value);
  EXPECT_EQ(keep_id, reinterpret_cast<INqsObjectId*>(0x10));
  EXPECT_EQ(keep_value, reinterpret_cast<INqsSnmpValue*>(0x20));
  EXPECT_EQ(list->take_first(), nullptr);
}

TEST_F(VarBindTest, AddBindingWithoutMemoryTakesNothing) {
  Owned<INqsVarBindList> list(nqs_create_varbind_list(nullptr));
  Owned<INqsObjectId> id = MakeOid("1.3.6.1");
  Owned<INqsSnmpValue> value(NewInt(1));
  // Lets zero, one and then two allocations succeed. The count check after the loop thus also
  // demands that adding a binding takes no more than two.
  for (int64_t after = 0; after < 3; ++after) {
    FailAllocations fail(after);
    int32_t code = list->add_binding(id.get(), value.get());
    if (code == 0) {
      // After a success the list owns both objects, so the owners must let go of them or they
      // would be freed twice. After a failure they keep them for the next round.
      id.release();
      value.release();
      break;
    }
    EXPECT_EQ(code, -3);
    EXPECT_EQ(list->get_count(), 0u);
  }
  ASSERT_EQ(list->get_count(), 1u);
}

// The index counts from 1: {2, 2} gives status 2 to the middle binding and 100 to the others. An
// index of 0, below 0 or past the end names no binding, so all three get 100.
TEST_F(VarBindTest, ApplyError) {
  struct Case {
    int32_t status;
    int64_t index;
    std::vector<int32_t> expected;
  } cases[] = {
      {2, 2, {100, 2, 100}},
      {5, 1, {5, 100, 100}},
      {2, 0, {100, 100, 100}},
      {2, 4, {100, 100, 100}},
      {2, -1, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    Owned<INqsVarBindList> list = MakeList({"1.1", "1.2", "1.3"});
    list->apply_error(c.status, c.index);
    EXPECT_EQ(Statuses(list.get()), c.expected) << c.index;
    list->set_all_status(0);
    EXPECT_EQ(Statuses(list.get()), (std::vector<int32_t>{0, 0, 0}));
  }
}

TEST_F(VarBindTest, SplitFirst) {
  Owned<INqsVarBindList> list = MakeList({"1.1", "1.2", "1.3"});
  int32_t error = 1;
  Owned<INqsVarBindList> head(list->split_first(2, &error));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Ids(head.get()), (std::vector<std::string>{"1.1", "1.2"}));
  EXPECT_EQ(Ids(list.get()), (std::vector<std::string>{"1.3"}));
  // Asking for more than the list holds takes what is there: 10 requested, one moved. Splitting
  // the emptied list then gives an empty list, not null.
  Owned<INqsVarBindList> rest(list->split_first(10, &error));
  EXPECT_EQ(Ids(rest.get()), (std::vector<std::string>{"1.3"}));
  EXPECT_EQ(list->get_count(), 0u);
  Owned<INqsVarBindList> none(list->split_first(1, &error));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->get_count(), 0u);
  // New bindings after a split still land in order.
  EXPECT_EQ(list->add_binding(NewOid("2.1"), nullptr), 0);
  EXPECT_EQ(Ids(list.get()), (std::vector<std::string>{"2.1"}));
}

TEST_F(VarBindTest, CopyRangeAndClone) {
  Owned<INqsVarBindList> list = MakeList({"1.1", "1.2", "1.3"});
  int32_t error = 1;
  // The arguments are a start index from 0 and a count. The huge count means "to the end"; a plain
  // sum of the two would wrap round to 1.
  Owned<INqsVarBindList> last(list->copy_range(2, UINT64_MAX, &error));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Ids(last.get()), (std::vector<std::string>{"1.3"}));
  Owned<INqsVarBindList> middle(list->copy_range(1, 1, &error));
  EXPECT_EQ(Ids(middle.get()), (std::vector<std::string>{"1.2"}));
  // A start equal to the number of bindings is already refused.
  EXPECT_EQ(list->copy_range(3, 1, &error), nullptr);
  EXPECT_EQ(error, -2);

  Owned<INqsVarBindList> copy(list->clone(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(list->equals(copy.get()));
  EXPECT_NE(copy->get_index(0), list->get_index(0));
  // Changing the status of one copied binding makes the lists differ and leaves the source
  // untouched.
  copy->get_index(1)->set_status(100);
  EXPECT_FALSE(list->equals(copy.get()));
  EXPECT_FALSE(list->equals(nullptr));
  EXPECT_FALSE(list->equals(middle.get()));

  // An empty list can be cloned, although `copy_range` refuses a start at the end of a list.
  Owned<INqsVarBindList> empty(nqs_create_varbind_list(nullptr));
  Owned<INqsVarBindList> empty_copy(empty->clone(&error));
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(empty->equals(empty_copy.get()));

  for (int64_t after = 0;; ++after) {
    INqsVarBindList* partial;
    {
      FailAllocations fail(after);
      partial = list->clone(&error);
    }
    if (partial) {
      partial->release();
      break;
    }
    EXPECT_EQ(error, -3);
    ASSERT_LT(after, 100);
  }
}

// statmon reaches the bindings by slot: the table order is fixed.
TEST_F(VarBindTest, SlotsCalledByPosition) {
  Owned<INqsVarBindList> list(nqs_create_varbind_list(nullptr));
  // Slot 4 adds at the end and slot 6 at the front, so 1.1 ends up at index 0 though it is added
  // second. The extra parentheses keep the commas between the template arguments from splitting
  // the macro's arguments.
  EXPECT_EQ((CallSlot<int32_t, INqsObjectId*, INqsSnmpValue*>(list.get(), 4, NewOid("1.2"), NewInt(2))), 0);
  EXPECT_EQ((CallSlot<int32_t, INqsObjectId*, INqsSnmpValue*>(list.get(), 6, NewOid("1.1"), NewInt(1))), 0);
  EXPECT_EQ(CallSlot<uint64_t>(list.get(), 3), 2u);
  auto* first = CallSlot<INqsVarBind*, uint64_t>(list.get(), 11, 0);
  ASSERT_EQ(first, list->get_index(0));
  auto* id = CallSlot<INqsObjectId*>(first, 8);
  EXPECT_EQ(OidText(id), "1.1");
  EXPECT_EQ(CallSlot<INqsSnmpValue*>(first, 9), first->get_value());
  CallSlot<void, int32_t>(first, 11, 7);
  EXPECT_EQ(CallSlot<int32_t>(first, 10), 7);
  CallSlot<void, int32_t, int64_t>(list.get(), 14, 2, 1);
  EXPECT_EQ(first->get_status(), 2);
  CallSlot<void, int32_t>(list.get(), 15, 0);
  EXPECT_EQ(first->get_status(), 0);
  INqsSnmpValue* value = nullptr;
  // Takes the first binding off the list, so `first` is not used after this call. Its identifier
  // is not asked for, and its value 1 goes to the caller.
  CallSlot<void, INqsObjectId**, INqsSnmpValue**>(list.get(), 9, nullptr, &value);
  Owned<INqsSnmpValue> owned(value);
  EXPECT_EQ(value->get_int32(nullptr), 1);
  auto* second = CallSlot<INqsVarBind*>(list.get(), 10);  // take_first
  ASSERT_NE(second, nullptr);
  CallSlot<void>(second, 0);                             // release
  // Destructor slot without the free flag releases only the parts.
  INqsVarBind* binding = nqs_create_varbind(nullptr);
  ASSERT_EQ(binding->set(NewOid("1.5"), nullptr), 0);
  CallSlot<void, unsigned>(binding, 12, 0u);
  EXPECT_EQ(binding->get_object_id(), nullptr);
  // With the free flag the same slot also gives back the object's memory, so the binding must not
  // be touched after this.
  CallSlot<void, unsigned>(binding, 12, NQC_DESTROY_FREE);
  INqsVarBindList* other = nqs_create_varbind_list(nullptr);
  CallSlot<void, unsigned>(other, 16, NQC_DESTROY_FREE);
}

}  // namespace
}  // namespace Qvpf
