/*
 * Checks the creation functions from the outside: which class a tag gives, which views each class
 * answers, how numbers and text are taken, and what is left when memory runs out. Values are made
 * through the factory and probed through their interface, with tags, identifiers and error codes
 * written as plain numbers, so a changed constant shows up. The out-of-memory tests drive the
 * allocation countdown, which is shared by the whole process. The last test calls through the raw
 * operation table and so pins the declaration order.
 */
#include <map>
#include <set>
#include <vector>

#include "stand/testing.h"
#include "values/numeric.h"
#include "values/object_id.h"
#include "values/octets.h"
#include "values/test_support.h"

namespace Qvpf {
namespace {

class NqsFactoryTest : public Stand::MachineTest {};

// The sixteen tags the factory knows. A new one needs an entry in both expectation maps too, since
// at() throws for a missing key.
const int32_t kTags[] = {0x02, 0x04, 0x05, 0x06, 0x40, 0x41, 0x42, 0x43, 0x44,
                         0x46, 0x48, 0x80, 0x81, 0x82, 0xFF02, 0xFF03};

// Answers with its slot number.
class SlotVisitor final : public INqsValueVisitor {
 public:
  int32_t visit_object_id(INqsSnmpValue*) override { return 100; }
  int32_t visit_octet_string(INqsSnmpValue*) override { return 101; }
  int32_t visit_integer(INqsSnmpValue*) override { return 102; }
  int32_t visit_null(INqsSnmpValue*) override { return 103; }
  int32_t visit_counter32(INqsSnmpValue*) override { return 104; }
  int32_t visit_gauge32(INqsSnmpValue*) override { return 105; }
  int32_t visit_time_ticks(INqsSnmpValue*) override { return 106; }
  int32_t visit_counter64(INqsSnmpValue*) override { return 107; }
  int32_t visit_ip_address(INqsSnmpValue*) override { return 108; }
  int32_t visit_ipv6_address(INqsSnmpValue*) override { return 109; }
  int32_t visit_udp_address(INqsSnmpValue*) override { return 110; }
  int32_t visit_ipx_address(INqsSnmpValue*) override { return 111; }
  int32_t visit_exception(INqsSnmpValue*) override { return 112; }
};

TEST_F(NqsFactoryTest, TagTableAndVisitorDispatch) {
  // Sixteen tags reach thirteen operations: 0x04 and 0x44 both land on the octet string one, and
  // the three exception tags share 112.
  const std::map<int32_t, int32_t> visit = {
      {0x02, 102}, {0x04, 101}, {0x05, 103}, {0x06, 100}, {0x40, 108},   {0x41, 104},   {0x42, 105}, {0x43, 106},
      {0x44, 101}, {0x46, 107}, {0x48, 109}, {0x80, 112}, {0x81, 112}, {0x82, 112}, {0xFF02, 110}, {0xFF03, 111}};
  SlotVisitor visitor;
  for (int32_t tag : kTags) {
    Owned<INqsSnmpValue> v = MakeValue(tag);
    ASSERT_NE(v, nullptr) << tag;
    EXPECT_EQ(v->get_type(), tag);
    EXPECT_EQ(v->accept(&visitor), visit.at(tag)) << tag;
    EXPECT_EQ(v->accept(nullptr), -2) << tag;
    EXPECT_EQ(v->as_object_id() != nullptr, tag == 0x06) << tag;
    EXPECT_TRUE(v->is_valid());
    // Starting from 1 proves that a successful clone writes 0 itself.
    int32_t error = 1;
    Owned<INqsSnmpValue> copy(v->clone(&error));
    ASSERT_NE(copy, nullptr) << tag;
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(copy->equals(v.get())) << tag;
  }
  // These lie beside or between the known tags; the factory must refuse them with -2, not with the
  // -3 of a memory shortage.
  for (int32_t tag : {0x00, 0x01, 0x03, 0x07, 0x45, 0x47, 0x83, 0xFF00, 0xFF01, 0xFF04, -1}) {
    int32_t error = 0;
    EXPECT_EQ(nqs_create_value(tag, &error), nullptr) << tag;
    EXPECT_EQ(error, -2) << tag;
  }
  EXPECT_EQ(nqs_create_value(0x47, nullptr), nullptr);
}

TEST_F(NqsFactoryTest, QueryAnswersPerClass) {
  // The first two are answered by every class; 0xF0000080, 0xF0000081, 0xF000FF04, 0 and
  // 0xF0000003 by none, so exceptions are not reachable under their tags.
  const uint32_t ids[] = {0x0000FF00, 0xF000FF00, 0xF0000002, 0xF0000004, 0xF0000005, 0xF0000006,
                          0xF0000040, 0xF0000041, 0xF0000042, 0xF0000043, 0xF0000044, 0xF0000046,
                          0xF0000048, 0xF000FF01, 0xF000FF02, 0xF000FF03, 6,          0xF0000080,
                          0xF0000081, 0xF000FF04, 0,          0xF0000003};
  // Holds only the answers beyond the two common identifiers. A derived class also answers for its
  // base: 0x41 and 0x43 give the 0xF0000042 view because their query falls through to
  // CNqsUnsigned32.
  const std::map<int32_t, std::set<uint32_t>> answered = {
      {0x02, {0xF0000002}},
      {0x04, {0xF0000004}},
      {0x05, {0xF0000005}},
      {0x06, {0xF0000006, 6}},
      {0x40, {0xF0000040, 0xF0000004}},
      {0x41, {0xF0000041, 0xF0000042}},
      {0x42, {0xF0000042}},
      {0x43, {0xF0000043, 0xF0000042}},
      {0x44, {0xF0000044, 0xF0000004}},
      {0x46, {0xF0000046}},
      {0x48, {0xF0000048, 0xF0000004}},
      {0x80, {0xF000FF01}},
      {0x81, {0xF000FF01}},
      {0x82, {0xF000FF01}},
      {0xFF02, {0xF000FF02, 0xF0000004}},  // not 0xF0000040
      {0xFF03, {0xF000FF03, 0xF0000004}},
  };
  for (int32_t tag : kTags) {
    Owned<INqsSnmpValue> v = MakeValue(tag);
    for (uint32_t id : ids) {
      // A non-null start value catches a query that leaves `view` alone: an unknown identifier
      // must write null.
      void* view = reinterpret_cast<void*>(1);
      v->query(id, &view);
      bool expected = id == 0x0000FF00 || id == 0xF000FF00 || answered.at(tag).count(id) != 0;
      EXPECT_EQ(view != nullptr, expected) << std::hex << "tag " << tag << " id " << id;
    }
    v->query(0x0000FF00, nullptr);  // ignored
    void* view = nullptr;
    v->query(0x0000FF00, &view);
    EXPECT_EQ(view, v.get());
  }
}

TEST_F(NqsFactoryTest, QueryGivesTheViewOfTheNamedClass) {
  Owned<INqsSnmpValue> counter = MakeValue(0x41);
  void* view = nullptr;
  counter->query(0xF0000042, &view);
  // The cast from void* holds only if query stored a CNqsUnsigned32 pointer. The type is still
  // 0x41, as get_type is virtual and the object remains a counter.
  EXPECT_EQ(static_cast<CNqsUnsigned32*>(view)->get_type(), 0x41);
  counter->query(0xF000FF00, &view);
  EXPECT_EQ(static_cast<CNqsSnmpValueBase*>(view)->get_type(), 0x41);

  Owned<INqsSnmpValue> oid = MakeValue(0x06);
  oid->query(6, &view);
  EXPECT_EQ(view, oid->as_object_id());
  oid->query(0xF0000006, &view);
  EXPECT_EQ(view, oid->as_object_id());
  oid->query(0xF000FF00, &view);
  EXPECT_EQ(static_cast<CNqsSnmpValueBase*>(view)->get_type(), 0x06);

  Owned<INqsSnmpValue> udp = MakeValue(0xFF02);
  udp->query(0xF0000004, &view);
  // Six octets, four of address and two of port, are there before anything is set.
  EXPECT_EQ(static_cast<CNqsOctetString*>(view)->get_length(), 6u);
  udp->query(0xF000FF02, &view);
  EXPECT_EQ(static_cast<CNqsUdpAddress*>(view)->get_type(), 0xFF02);
}

TEST_F(NqsFactoryTest, FillingFunctions) {
  int32_t error = 0;
  // An unsigned type has no set_int32 of its own, so even a number that would fit is refused with
  // -5 and no value comes out.
  EXPECT_EQ(nqs_create_value_from_int(5, 0x42, &error), nullptr);
  EXPECT_EQ(error, -5);
  Owned<INqsSnmpValue> five(nqs_create_value_from_int(5, 0x02, &error));
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(five->get_int32(nullptr), 5);

  // The number 7 goes to each tag. As an IP address it fills the last octet; the UDP address keeps
  // port 0; the identifier becomes one sub-identifier. Code -5 marks types that do not take an
  // unsigned number, INTEGER among them, and -2 the unknown tag.
  struct {
    int32_t tag;
    int32_t code;
    const char* text;
  } from_uint[] = {{0x41, 0, "7"},        {0x42, 0, "7"},         {0x43, 0, "7"},    {0x46, 0, "7"},
                   {0x40, 0, "0.0.0.7"},  {0xFF02, 0, "0.0.0.7/0"}, {0x06, 0, "7"},  {0x02, -5, ""},
                   {0x04, -5, ""},        {0x05, -5, ""},         {0x48, -5, ""},    {0xFF03, -5, ""},
                   {0x81, -5, ""},        {0x47, -2, ""}};
  for (auto& c : from_uint) {
    Owned<INqsSnmpValue> v(nqs_create_value_from_uint(7, c.tag, &error));
    EXPECT_EQ(error, c.code) << c.tag;
    EXPECT_EQ(v != nullptr, c.code == 0) << c.tag;
    if (v) {
      EXPECT_EQ(TextOf(v.get()), c.text) << c.tag;
    }
  }

  Owned<INqsSnmpValue> ip(nqs_create_value_from_text("192.168.0.1", 0x40, &error));
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(TextOf(ip.get()), "192.168.0.1");
  EXPECT_EQ(nqs_create_value_from_text("300.1.1.1", 0x40, &error), nullptr);
  EXPECT_EQ(error, -2);
  EXPECT_EQ(nqs_create_value_from_text(nullptr, 0x02, &error), nullptr);
  EXPECT_EQ(error, -2);
  // NULL takes no text, which is -5, unlike text that a type accepts in principle but cannot read,
  // which is -2.
  EXPECT_EQ(nqs_create_value_from_text("1", 0x05, &error), nullptr);
  EXPECT_EQ(error, -5);
  EXPECT_EQ(nqs_create_value_from_text("1.3.06", 0x06, &error), nullptr);  // invalid text
  EXPECT_EQ(error, -2);
  // The counter's set_text stops at the letter with -2; the 12 it has stored goes away with the
  // released value.
  EXPECT_EQ(nqs_create_value_from_text("12a", 0x46, &error), nullptr);
  EXPECT_EQ(error, -2);

  Owned<INqsSnmpValue> c64(nqs_create_counter64(1, 2, &error));
  ASSERT_NE(c64, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(c64->get_high32(nullptr), 1u);
  EXPECT_EQ(c64->get_low32(nullptr), 2u);
}

TEST_F(NqsFactoryTest, ObjectIdentifiersFromText) {
  int32_t error = 1;
  Owned<INqsObjectId> id(nqs_create_object_id_from_text("1.3.6.1.2.1.1.1.0", &error));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(id->get_length(), 9u);
  for (const char* bad : {".1.3.6", "1.3.6.", "1.3.06", "1 .3"}) {
    EXPECT_EQ(nqs_create_object_id_from_text(bad, &error), nullptr) << bad;
    EXPECT_EQ(error, -2) << bad;
  }
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    Owned<INqsObjectId> e(nqs_create_object_id_from_text(empty, &error));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(e->get_length(), 0u);
  }
  Owned<INqsObjectId> plain(nqs_create_object_id(nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->get_length(), 0u);
}

// Every allocation in turn fails: each call either succeeds or reports -3
// and hands out nothing; the leak checker finds any partial object left.
TEST_F(NqsFactoryTest, NoMemoryAtEveryStepLeavesNothingBehind) {
  struct Case {
    int32_t tag;
    const char* text;
  } cases[] = {{0x02, "5"},        {0x04, "abc"},     {0x05, nullptr},   {0x06, "1.3.6"}, {0x40, "1.2.3.4"},
               {0x41, "1"},        {0x42, "1"},       {0x43, "1"},       {0x44, "x"},     {0x46, "1"},
               {0x48, "1:2:3:4:5:6:7:8"}, {0x81, nullptr}, {0xFF02, "1.2.3.4/5"}, {0xFF03, "00000001:000000000002/3"}};
  for (const Case& c : cases) {
    bool made = false;
    // The shortage moves one allocation later per round until creation succeeds; with `after` 0
    // the object itself gets no memory. The limit of 16 ends the loop if creation never succeeds,
    // and the check behind it then fails.
    for (int64_t after = 0; !made && after < 16; ++after) {
      int32_t error = 0;
      FailAllocations fail(after);
      INqsSnmpValue* v = c.text ? nqs_create_value_from_text(c.text, c.tag, &error) : nqs_create_value(c.tag, &error);
      made = v != nullptr;
      if (!made) {
        EXPECT_EQ(error, -3) << c.tag << " after " << after;
        continue;
      }
      EXPECT_EQ(error, 0);
      // The clone and the text of the made value under the same shortage.
      for (int64_t more = 0; more < 4; ++more) {
        // Each operation gets a fresh count, as the one before may have used up part of it.
        nqs_fail_allocations_after(more);
        INqsSnmpValue* copy = v->clone(&error);
        EXPECT_TRUE(copy ? error == 0 : error == -3) << c.tag;
        if (copy) copy->release();
        nqs_fail_allocations_after(more);
        INqcString* text = v->to_text(&error);
        if (text) text->release();
        nqs_fail_allocations_after(more);
        // The target identifier may itself get no memory, so the append runs only when it exists;
        // its result is ignored because only leftovers matter.
        Owned<INqsObjectId> target(nqs_create_object_id(nullptr));
        if (target) target->append_value(v, 0);
      }
      // The inner loop left its own count in force; failures are switched off before the value is
      // released.
      nqs_fail_allocations_after(-1);
      v->release();
    }
    EXPECT_TRUE(made) << c.tag;
  }
}

TEST_F(NqsFactoryTest, NoMemoryForTheFixedOctetsReleasesTheAddress) {
  for (int32_t tag : {0x40, 0x48, 0xFF02, 0xFF03}) {
    FailAllocations fail(1);  // the object is made, its octets are not
    int32_t error = 0;
    // init fails after nqs_new succeeded, so keep_if has to release an address without octets.
    EXPECT_EQ(nqs_create_value(tag, &error), nullptr);
    EXPECT_EQ(error, -3);
  }
}

// statmon calls the operations by position: slot n of the value table is
// the n-th operation declared.
TEST_F(NqsFactoryTest, SlotOrderOfTheValueInterface) {
  Owned<INqsSnmpValue> v(nqs_create_value_from_int(-7, 0x02, nullptr));
  // The call relies on the platform's C++ ABI: the object begins with a pointer to its table of
  // virtual functions, and each takes the object as its first argument. Inserting or reordering
  // operations in the interface shifts the positions used below.
  void** table = *reinterpret_cast<void***>(v.get());
  typedef int32_t (*GetType)(INqsSnmpValue*);
  typedef INqcString* (*ToText)(INqsSnmpValue*, int32_t*);
  typedef uint64_t (*GetLength)(INqsSnmpValue*);
  typedef int32_t (*GetInt32)(INqsSnmpValue*, int32_t*);
  EXPECT_EQ(reinterpret_cast<GetType>(table[5])(v.get()), 0x02);
  EXPECT_EQ(reinterpret_cast<GetInt32>(table[10])(v.get(), nullptr), -7);
  EXPECT_EQ(reinterpret_cast<GetLength>(table[29])(v.get()), 1u);
  int32_t error = 1;
  INqcString* text = reinterpret_cast<ToText>(table[12])(v.get(), &error);
  ASSERT_NE(text, nullptr);
  void** string_table = *reinterpret_cast<void***>(text);
  typedef uint64_t (*StringLength)(INqcString*);
  typedef const char* (*StringData)(INqcString*);
  EXPECT_EQ(reinterpret_cast<StringLength>(string_table[1])(text), 2u);
  EXPECT_STREQ(reinterpret_cast<StringData>(string_table[2])(text), "-7");
  typedef void (*Release)(INqcString*);
  reinterpret_cast<Release>(string_table[0])(text);
}

}  // namespace
}  // namespace Qvpf
