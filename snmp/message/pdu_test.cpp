/*
 * Exercises PDU objects through their interface: who owns bindings, time stamp and enterprise,
 * what clone, assign and equals cover, and what happens when memory runs out. The PDUs come from
 * MakePdu, directly or through MakeResponse, except in the slot test, which calls the factory
 * itself. A pointer handed to a successful setter or add call belongs to the PDU from then on,
 * while a refused one stays with the test. What a take call returns goes back into an Owned. The
 * last test repeats these steps through numbered table slots, so reordering the interface breaks
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "message/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class PduTest : public Stand::MachineTest {};

// `error` starts at 1, so the check shows that the factory itself stored the 0.
Owned<INqsPdu> MakePdu() {
  int32_t error = 1;
  Owned<INqsPdu> pdu(nqs_create_pdu(&error));
  EXPECT_EQ(error, 0);
  return pdu;
}

// Hands out a raw pointer, meant for a setter that takes the value over. A value that no PDU
// accepts has to be released by the test.
INqsSnmpValue* NewTicks(uint32_t ticks) {
  return nqs_create_value_from_uint(ticks, NQS_TAG_TIME_TICKS, nullptr);
}

TEST_F(PduTest, NewPdu) {
  Owned<INqsPdu> pdu = MakePdu();
  EXPECT_EQ(pdu->get_command(), -1);
  EXPECT_EQ(pdu->get_bindings(), nullptr);
  EXPECT_EQ(pdu->get_error_status(), 0);
  EXPECT_EQ(pdu->get_error_index(), 0);
  EXPECT_EQ(pdu->get_time_stamp(), nullptr);
  EXPECT_EQ(pdu->get_enterprise(), nullptr);
  Owned<INqsPdu> other = MakePdu();
  // Every field of the two PDUs matches, yet they are unequal as long as the command is -1. Tests
  // that compare PDUs therefore set a command first.
  EXPECT_FALSE(pdu->equals(other.get()));  // command -1
  // Taking from a PDU without bindings is no error: it yields null, and so do both outputs of
  // take_first_parts.
  EXPECT_EQ(pdu->take_first(), nullptr);
  INqsObjectId* id = nullptr;
  INqsSnmpValue* value = nullptr;
  pdu->take_first_parts(&id, &value);
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(value, nullptr);
}

TEST_F(PduTest, BindingsCreatedOnDemand) {
  Owned<INqsPdu> pdu = MakePdu();
  EXPECT_EQ(pdu->add_binding(NewOid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
  // Goes in front of the binding added before it, so the list reads 1.3.6.1.2.1.1.0 = 1, then
  // 1.3.6.1.2.1.1.1.0 with no value given.
  EXPECT_EQ(pdu->add_binding_first(NewOid("1.3.6.1.2.1.1.0"), NewInt(1)), 0);
  EXPECT_EQ(pdu->append(nullptr), -2);
  INqsVarBindList* list = pdu->get_bindings();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->get_count(), 2u);
  // The binding at index 1 was added with a null value pointer; it holds a value object of the
  // null type, so readers need not expect a missing value here.
  EXPECT_EQ(list->get_index(1)->get_value()->get_type(), NQS_TAG_NULL);

  INqsObjectId* id = nullptr;
  INqsSnmpValue* value = nullptr;
  // Either output may be null. The whole binding leaves the list all the same, which is why
  // take_first below gets 1.3.6.1.2.1.1.1.0.
  pdu->take_first_parts(nullptr, &value);
  Owned<INqsSnmpValue> owned(value);
  EXPECT_EQ(value->get_int32(nullptr), 1);
  Owned<INqsVarBind> rest(pdu->take_first());
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(OidText(rest->get_object_id()), "1.3.6.1.2.1.1.1.0");
  // Both bindings are gone by now, so there is no identifier to hand out.
  pdu->take_first_parts(&id, nullptr);
  EXPECT_EQ(id, nullptr);

  // The emptied list object still exists and is the one seen before. Taking it leaves the PDU with
  // none, and `taken` has to give it back through release() before the PDU may own it again.
  Owned<INqsVarBindList> taken(pdu->take_bindings());
  EXPECT_EQ(taken.get(), list);
  EXPECT_EQ(pdu->get_bindings(), nullptr);
  pdu->set_bindings(taken.release());
  pdu->set_bindings(list);  // the same list again: kept, not released
  EXPECT_EQ(pdu->get_bindings(), list);
  pdu->set_bindings(nullptr);
  EXPECT_EQ(pdu->get_bindings(), nullptr);
}

TEST_F(PduTest, BindingWithoutMemory) {
  Owned<INqsPdu> pdu = MakePdu();
  // Made before allocations start to fail, so that only add_binding meets the shortage.
  Owned<INqsObjectId> id = MakeOid("1.3.6");
  {
    FailAllocations fail(0);
    // `id` is passed without giving it up, because a failed call must not take it over; otherwise
    // it would be released twice. The list that would have been created on demand must not stay
    // behind either.
    EXPECT_EQ(pdu->add_binding(id.get(), nullptr), -3);
  }
  EXPECT_EQ(pdu->get_bindings(), nullptr);
}

TEST_F(PduTest, TimeStampAndEnterpriseAreTyped) {
  Owned<INqsPdu> pdu = MakePdu();
  INqsSnmpValue* ticks = NewTicks(42);
  EXPECT_EQ(pdu->set_time_stamp(ticks), 0);
  Owned<INqsSnmpValue> integer(NewInt(1));
  // A value of the wrong type is refused with -2 and remains the test's. Null is refused as well,
  // unlike in set_bindings, where it removes the list; only take_time_stamp and clear are seen to
  // empty the stamp here.
  EXPECT_EQ(pdu->set_time_stamp(integer.get()), -2);
  EXPECT_EQ(pdu->set_time_stamp(nullptr), -2);
  EXPECT_EQ(pdu->get_time_stamp(), ticks);

  INqsObjectId* enterprise = NewOid("1.3.6.1.4.1.99.0.3");
  EXPECT_EQ(pdu->set_enterprise(enterprise), 0);
  EXPECT_EQ(pdu->set_enterprise(integer.get()), -2);
  // `ticks` already belongs to the PDU as its time stamp. The refusal must leave it alone, which
  // the take_time_stamp check below confirms.
  EXPECT_EQ(pdu->set_enterprise(ticks), -2);
  EXPECT_EQ(pdu->get_enterprise(), enterprise);
  EXPECT_EQ(pdu->set_enterprise(enterprise), 0);  // the held one again
  // Reading the text after setting the same pointer again shows that the identifier was not
  // released on the way.
  EXPECT_EQ(OidText(pdu->get_enterprise()), "1.3.6.1.4.1.99.0.3");

  Owned<INqsSnmpValue> stamp(pdu->take_time_stamp());
  Owned<INqsObjectId> id(pdu->take_enterprise());
  EXPECT_EQ(stamp.get(), ticks);
  EXPECT_EQ(id.get(), enterprise);
  EXPECT_EQ(pdu->get_time_stamp(), nullptr);
  EXPECT_EQ(pdu->get_enterprise(), nullptr);
}

// clear does not restore the state of a new PDU: the request id survives and the error status
// becomes -1, where a new PDU has 0.
TEST_F(PduTest, ClearKeepsRequestId) {
  Owned<INqsPdu> pdu = MakePdu();
  pdu->set_command(NQS_CMD_TRAP);
  pdu->set_request_id(77);
  pdu->set_error_status(2);
  pdu->set_error_index(3);
  ASSERT_EQ(pdu->set_time_stamp(NewTicks(1)), 0);
  ASSERT_EQ(pdu->set_enterprise(NewOid("1.3.6.1")), 0);
  ASSERT_EQ(pdu->add_binding(NewOid("1.3"), nullptr), 0);
  pdu->clear();
  EXPECT_EQ(pdu->get_request_id(), 77);
  EXPECT_EQ(pdu->get_command(), -1);
  EXPECT_EQ(pdu->get_error_status(), -1);
  EXPECT_EQ(pdu->get_error_index(), 0);
  EXPECT_EQ(pdu->get_bindings(), nullptr);
  EXPECT_EQ(pdu->get_time_stamp(), nullptr);
  EXPECT_EQ(pdu->get_enterprise(), nullptr);
}

// Carries no time stamp and no enterprise. The header test relies on the missing stamp; a test
// that needs either one adds it.
Owned<INqsPdu> MakeResponse() {
  Owned<INqsPdu> pdu = MakePdu();
  pdu->set_command(NQS_CMD_RESPONSE);
  pdu->set_request_id(5);
  pdu->set_error_status(2);
  pdu->set_error_index(2);
  EXPECT_EQ(pdu->add_binding(NewOid("1.3.6.1.2.1.1.1.0"), NewInt(1)), 0);
  EXPECT_EQ(pdu->add_binding(NewOid("1.3.6.1.2.1.1.2.0"), NewInt(2)), 0);
  return pdu;
}

TEST_F(PduTest, CloneIsEqualAndDeep) {
  Owned<INqsPdu> pdu = MakeResponse();
  int32_t error = 1;
  Owned<INqsPdu> copy(pdu->clone(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(pdu->equals(copy.get()));
  // Equal content in a different list object: changing the clone's bindings below must not reach
  // `pdu`.
  EXPECT_NE(copy->get_bindings(), pdu->get_bindings());
  EXPECT_EQ(copy->get_error_index(), 2);

  // Each header field and the bindings take part.
  struct Change {
    // Printed when a check fails, to tell which change went unnoticed.
    const char* what;
    void (*apply)(INqsPdu*);
  } changes[] = {
      {"command", [](INqsPdu* p) { p->set_command(NQS_CMD_GET); }},
      {"request id", [](INqsPdu* p) { p->set_request_id(6); }},
      {"error status", [](INqsPdu* p) { p->set_error_status(0); }},
      {"error index", [](INqsPdu* p) { p->set_error_index(1); }},
      {"binding", [](INqsPdu* p) { p->get_bindings()->get_index(1)->set_value(NewInt(9)); }},
      {"binding count", [](INqsPdu* p) { p->get_bindings()->remove_index(0, nullptr); }},
      {"no bindings", [](INqsPdu* p) { p->set_bindings(nullptr); }},
  };
  // Each change gets a clone of its own, so exactly one difference is tested at a time. Both
  // directions are compared because equals must be symmetric, for example when only one side has
  // bindings.
  for (const Change& change : changes) {
    Owned<INqsPdu> other(pdu->clone(nullptr));
    change.apply(other.get());
    EXPECT_FALSE(pdu->equals(other.get())) << change.what;
    EXPECT_FALSE(other->equals(pdu.get())) << change.what;
  }
  EXPECT_FALSE(pdu->equals(nullptr));

  // A fresh PDU and one whose bindings were all taken both have none.
  Owned<INqsPdu> a = MakePdu();
  Owned<INqsPdu> b = MakePdu();
  a->set_command(NQS_CMD_GET);
  b->set_command(NQS_CMD_GET);
  ASSERT_EQ(b->add_binding(NewOid("1.3"), nullptr), 0);
  // Leaves `b` with an emptied list while `a` never had one. equals has to treat the two alike.
  b->take_first_parts(nullptr, nullptr);
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_TRUE(b->equals(a.get()));
}

TEST_F(PduTest, TrapsCompareStampAndIdentifier) {
  Owned<INqsPdu> trap = MakePdu();
  trap->set_command(NQS_CMD_TRAP);
  ASSERT_EQ(trap->set_time_stamp(NewTicks(100)), 0);
  ASSERT_EQ(trap->set_enterprise(NewOid("1.3.6.1.6.3.1.1.5.0.2")), 0);
  Owned<INqsPdu> other(trap->clone(nullptr));
  ASSERT_NE(other, nullptr);
  other->set_request_id(99);  // not compared for traps
  EXPECT_TRUE(trap->equals(other.get()));
  ASSERT_EQ(other->set_time_stamp(NewTicks(101)), 0);
  EXPECT_FALSE(trap->equals(other.get()));
  // Puts the stamp back to 100, so that the identifier set next is the only difference that
  // counts.
  ASSERT_EQ(other->set_time_stamp(NewTicks(100)), 0);
  ASSERT_EQ(other->set_enterprise(NewOid("1.3.6.1.6.3.1.1.5.0.3")), 0);
  EXPECT_FALSE(trap->equals(other.get()));
  Owned<INqsObjectId> gone(other->take_enterprise());
  // An identifier present on one side only is a difference too.
  EXPECT_FALSE(trap->equals(other.get()));
}

TEST_F(PduTest, AssignHeaderKeepsOwnStampWhenOtherHasNone) {
  Owned<INqsPdu> pdu = MakePdu();
  INqsSnmpValue* ticks = NewTicks(7);
  ASSERT_EQ(pdu->set_time_stamp(ticks), 0);
  Owned<INqsPdu> source = MakeResponse();
  EXPECT_EQ(pdu->assign_header(source.get()), 0);
  // The source has no time stamp, so the PDU keeps its own object; the four plain header fields
  // are overwritten.
  EXPECT_EQ(pdu->get_time_stamp(), ticks);
  EXPECT_EQ(pdu->get_command(), NQS_CMD_RESPONSE);
  EXPECT_EQ(pdu->get_request_id(), 5);
  EXPECT_EQ(pdu->get_error_status(), 2);
  EXPECT_EQ(pdu->get_error_index(), 2);
  EXPECT_EQ(pdu->get_bindings(), nullptr);  // the header only
  EXPECT_EQ(pdu->assign_header(nullptr), -2);
  EXPECT_EQ(pdu->assign(nullptr), -2);

  // assign replaces the bindings, also by none.
  EXPECT_EQ(pdu->assign(source.get()), 0);
  ASSERT_NE(pdu->get_bindings(), nullptr);
  EXPECT_EQ(pdu->get_bindings()->get_count(), 2u);
  Owned<INqsPdu> bare = MakePdu();
  EXPECT_EQ(pdu->assign(bare.get()), 0);
  EXPECT_EQ(pdu->get_bindings(), nullptr);
  EXPECT_EQ(pdu->assign(pdu.get()), 0);
}

// Lets one more allocation succeed in each round, so every step of clone gets its turn to fail,
// until a round has enough memory and returns a copy. Each failed round must return null and
// report -3.
TEST_F(PduTest, CloneWithoutMemoryLeaksNothing) {
  Owned<INqsPdu> pdu = MakeResponse();
  // With a stamp and an identifier added to the two bindings, clone has each kind of owned part to
  // copy, and so more places to fail.
  ASSERT_EQ(pdu->set_time_stamp(NewTicks(1)), 0);
  ASSERT_EQ(pdu->set_enterprise(NewOid("1.3.6.1.4.1.1")), 0);
  for (int64_t after = 0;; ++after) {
    int32_t error = 1;
    INqsPdu* copy;
    {
      // The inner block ends the shortage before the checks run, since those may allocate
      // themselves.
      FailAllocations fail(after);
      copy = pdu->clone(&error);
    }
    if (copy) {
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(pdu->equals(copy));
      copy->release();
      break;
    }
    EXPECT_EQ(error, -3) << after;
    // Bounds the loop in case clone never succeeds.
    ASSERT_LT(after, 100);
  }
}

// statmon calls the PDU by position: the order of the table is fixed.
TEST_F(PduTest, SlotsCalledByPosition) {
  INqsPdu* pdu = nqs_create_pdu(nullptr);
  ASSERT_NE(pdu, nullptr);
  CallSlot<void, int32_t>(pdu, 7, NQS_CMD_GETNEXT);
  EXPECT_EQ(CallSlot<int32_t>(pdu, 6), NQS_CMD_GETNEXT);
  CallSlot<void, int32_t>(pdu, 20, 11);
  CallSlot<void, int32_t>(pdu, 21, 2);
  // The value needs more than 32 bits, so a slot that cuts the request id short is noticed.
  CallSlot<void, int64_t>(pdu, 22, int64_t{1} << 40);
  EXPECT_EQ(CallSlot<int32_t>(pdu, 17), 11);
  EXPECT_EQ(CallSlot<int32_t>(pdu, 18), 2);
  EXPECT_EQ(CallSlot<int64_t>(pdu, 19), int64_t{1} << 40);
  // Slot 11 adds at the end and slot 13 at the front. With the prepend and append below the list
  // becomes 1.3.6.1.0, .1, .2, .3. Were 11 and 13 swapped, .2 would come before .1 and the value
  // taken later would be 2 instead of 1. The extra parentheses keep the commas of the template
  // arguments from splitting the macro's arguments.
  EXPECT_EQ((CallSlot<int32_t, INqsObjectId*, INqsSnmpValue*>(pdu, 11, NewOid("1.3.6.1.2"), NewInt(2))), 0);
  EXPECT_EQ((CallSlot<int32_t, INqsObjectId*, INqsSnmpValue*>(pdu, 13, NewOid("1.3.6.1.1"), NewInt(1))), 0);
  INqsVarBind* binding = nqs_create_varbind(nullptr);
  ASSERT_EQ(binding->set(NewOid("1.3.6.1.0"), nullptr), 0);
  EXPECT_EQ((CallSlot<int32_t, INqsVarBind*>(pdu, 14, binding)), 0);  // prepend
  binding = nqs_create_varbind(nullptr);
  ASSERT_EQ(binding->set(NewOid("1.3.6.1.3"), nullptr), 0);
  EXPECT_EQ((CallSlot<int32_t, INqsVarBind*>(pdu, 12, binding)), 0);  // append

  // The reader's way through a walk result: bindings, index 0, identifier.
  auto* list = CallSlot<INqsVarBindList*>(pdu, 8);
  ASSERT_EQ(list, pdu->get_bindings());
  auto* first = CallSlot<INqsVarBind*, uint64_t>(list, 11, 0);
  EXPECT_EQ(OidText(CallSlot<INqsObjectId*>(first, 8)), "1.3.6.1.0");
  Owned<INqsVarBind> taken(CallSlot<INqsVarBind*>(pdu, 16));  // take_first
  INqsSnmpValue* value = nullptr;
  // With 1.3.6.1.0 taken off, the front is 1.3.6.1.1, whose value is 1.
  CallSlot<void, INqsObjectId**, INqsSnmpValue**>(pdu, 15, nullptr, &value);  // take_first_parts
  Owned<INqsSnmpValue> owned(value);
  EXPECT_EQ(value->get_int32(nullptr), 1);

  EXPECT_EQ((CallSlot<int32_t, INqsSnmpValue*>(pdu, 27, NewTicks(5))), 0);  // set_time_stamp
  EXPECT_EQ(CallSlot<INqsSnmpValue*>(pdu, 23), pdu->get_time_stamp());
  INqsSnmpValue* oid_value = NewOid("1.3.6.1.4.1.5.0.1");
  EXPECT_EQ((CallSlot<int32_t, INqsSnmpValue*>(pdu, 28, oid_value)), 0);     // set_enterprise
  EXPECT_EQ(CallSlot<INqsObjectId*>(pdu, 24), pdu->get_enterprise());
  // Slots 25 and 26 move both parts out, so the PDU cloned below has bindings but neither stamp
  // nor identifier.
  Owned<INqsSnmpValue> stamp(CallSlot<INqsSnmpValue*>(pdu, 25));
  Owned<INqsObjectId> enterprise(CallSlot<INqsObjectId*>(pdu, 26));
  EXPECT_NE(stamp, nullptr);
  EXPECT_NE(enterprise, nullptr);

  int32_t error = 1;
  INqsPdu* copy = CallSlot<INqsPdu*, int32_t*>(pdu, 2, &error);  // clone
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE((CallSlot<bool, INqsPdu*>(pdu, 5, copy)));          // equals
  CallSlot<void>(copy, 1);                                        // clear
  EXPECT_EQ(copy->get_error_status(), -1);
  EXPECT_EQ((CallSlot<int32_t, INqsPdu*>(copy, 4, pdu)), 0);      // assign_header
  EXPECT_EQ(copy->get_bindings(), nullptr);
  EXPECT_EQ((CallSlot<int32_t, INqsPdu*>(copy, 3, pdu)), 0);      // assign
  EXPECT_NE(copy->get_bindings(), nullptr);
  Owned<INqsVarBindList> bindings(CallSlot<INqsVarBindList*>(copy, 10));  // take_bindings
  // Returns the list just taken; release() gives up the Owned's claim so that it has one owner.
  CallSlot<void, INqsVarBindList*>(copy, 9, bindings.release());          // set_bindings
  EXPECT_NE(copy->get_bindings(), nullptr);
  // With no flag set the object's memory stays, which is why get_bindings can still be called on
  // it. The second call, with NQC_DESTROY_FREE, gives the memory back.
  CallSlot<void, unsigned>(copy, 29, 0u);  // destructor slot: parts only
  EXPECT_EQ(copy->get_bindings(), nullptr);
  CallSlot<void, unsigned>(copy, 29, NQC_DESTROY_FREE);
  CallSlot<void>(pdu, 0);  // release
}

}  // namespace
}  // namespace Qvpf
