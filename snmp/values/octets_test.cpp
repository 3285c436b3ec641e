/*
 * Checks the values that hold their content as octets: octet strings, Opaque and the IP, IPv6, UDP
 * and IPX addresses. Values are made by tag through the factory, filled from text, numbers, raw
 * octets or index components, and read back through the same interface. The fixed-length addresses
 * are covered first, then the growing buffer of octet strings. Object identifiers carry the index
 * forms between the writing and the reading side. Failure cases check the content left behind as
 * well as the code, because some refusals keep a partial result.
 */
#include <vector>

#include "stand/testing.h"
#include "values/octets.h"
#include "values/test_support.h"

namespace Qvpf {
namespace {

class NqsOctetsTest : public Stand::MachineTest {
 protected:
  // Widens the octets to int, so that they compare with plain number lists and a failed check
  // prints numbers instead of characters.
  static std::vector<int> Octets(INqsSnmpValue* value) {
    uint64_t length = 0;
    const uint8_t* data = value->get_octets(&length, nullptr);
    return std::vector<int>(data, data + length);
  }
  // The id is NQS_ID_CLASS plus tag 0x04, which answers with the class pointer itself. The cast
  // from void* does no checking, so pass only values made with tag 0x04.
  static uint64_t Capacity(INqsSnmpValue* value) {
    void* view = nullptr;
    value->query(0xF0000004, &view);
    return static_cast<CNqsOctetString*>(view)->capacity();
  }
};

TEST_F(NqsOctetsTest, IpAddressText) {
  Owned<INqsSnmpValue> ip = MakeValue(0x40);
  EXPECT_EQ(TextOf(ip.get()), "0.0.0.0");
  ASSERT_EQ(ip->set_text("192.168.1.2"), 0);
  EXPECT_EQ(TextOf(ip.get()), "192.168.1.2");
  // The first octet is the most significant one, so the number is in host order whatever the
  // platform.
  EXPECT_EQ(ip->get_uint32(nullptr), 192u << 24 | 168u << 16 | 1u << 8 | 2u);
  // Parsing stops after the fourth number, so what follows it is ignored.
  EXPECT_EQ(ip->set_text("192.168.1.2 extra"), 0);
  EXPECT_EQ(ip->set_text(" 10. 1.2.3"), 0);  // blanks before a number
  EXPECT_EQ(Octets(ip.get()), (std::vector<int>{10, 1, 2, 3}));

  EXPECT_EQ(ip->set_text("10.0.0.256"), -2);
  EXPECT_EQ(Octets(ip.get()), (std::vector<int>{10, 0, 0, 0}));  // those before it stay
  // 4294967306 is 2^32 + 10 and would pass as 10 if the number wrapped at 32 bits. A blank is
  // refused after a number although it is accepted before one.
  struct {
    const char* text;
  } refused[] = {{"1.2.3"}, {"-1.0.0.0"}, {"4294967306.0.0.1"}, {"1 .2.3.4"}, {""}, {"a.b.c.d"}};
  for (auto& r : refused) EXPECT_EQ(ip->set_text(r.text), -2) << r.text;
  EXPECT_EQ(ip->set_text(nullptr), -2);

  EXPECT_EQ(ip->set_uint32(0x0A000001), 0);
  EXPECT_EQ(TextOf(ip.get()), "10.0.0.1");
  EXPECT_EQ(ip->set_uint16(1), -5);
  EXPECT_EQ(ip->get_length(), 4u);
  // Clearing zeroes the octets but keeps the length at 4, since an address has no empty state.
  ip->clear();
  EXPECT_EQ(Octets(ip.get()), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(NqsOctetsTest, FixedLengthsRefuseOtherSizes) {
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct {
    int32_t tag;
    uint64_t octets;
  } cases[] = {{0x40, 4}, {0x48, 16}, {0xFF02, 6}, {0xFF03, 12}};
  // Each tag accepts exactly its own octet count. One octet fewer, or null data with the right
  // count, gives -2.
  for (auto& c : cases) {
    Owned<INqsSnmpValue> v = MakeValue(c.tag);
    EXPECT_EQ(v->get_length(), c.octets);
    EXPECT_EQ(v->set_octets(bytes, c.octets - 1), -2);
    EXPECT_EQ(v->set_octets(nullptr, c.octets), -2);
    EXPECT_EQ(v->set_octets(bytes, c.octets), 0);
    EXPECT_EQ(Octets(v.get()), std::vector<int>(bytes, bytes + c.octets));
    // The two pseudo tags above 0xFF put a marker component before the octets. UDP therefore takes
    // 6 + 1 = 7 components when implied and 8 with the length, while an IP address takes 4 and 5.
    EXPECT_EQ(v->get_index_length(1), c.octets + (c.tag > 0xFF ? 1 : 0));
    EXPECT_EQ(v->get_index_length(0), c.octets + (c.tag > 0xFF ? 2 : 1));
  }
}

TEST_F(NqsOctetsTest, Ipv6Text) {
  Owned<INqsSnmpValue> v6 = MakeValue(0x48);
  EXPECT_EQ(TextOf(v6.get()), "0:0:0:0:0:0:0:0");
  ASSERT_EQ(v6->set_text("2001:db8:0:0:0:0:0:1"), 0);
  EXPECT_EQ(TextOf(v6.get()), "2001:db8:0:0:0:0:0:1");
  // The text needs eight groups written out; the shortened "::" form is refused, and so are seven
  // groups.
  EXPECT_EQ(v6->set_text("::1"), -2);
  EXPECT_EQ(v6->set_text("1:2:3:4:5:6:7"), -2);
  // A group may have more than four digits, and only its low 16 bits are kept: 1abcd becomes AB
  // CD.
  ASSERT_EQ(v6->set_text("1abcd:0:0:0:0:0:0:FFFF"), 0);
  std::vector<int> octets = Octets(v6.get());
  EXPECT_EQ(octets[0], 0xAB);
  EXPECT_EQ(octets[1], 0xCD);
  EXPECT_EQ(octets[15], 0xFF);
  int32_t error = 0;
  // 0xFFFFFFFF is also a possible number, so only the error code tells a refusal from a result.
  EXPECT_EQ(v6->get_uint32(&error), 0xFFFFFFFFu);
  EXPECT_EQ(error, -5);
  EXPECT_EQ(v6->set_uint32(1), -5);
}

TEST_F(NqsOctetsTest, UdpAddress) {
  Owned<INqsSnmpValue> udp = MakeValue(0xFF02);
  EXPECT_EQ(TextOf(udp.get()), "0.0.0.0/0");
  ASSERT_EQ(udp->set_text("10.1.2.3/161"), 0);
  // The port follows the address with its high octet first: 161 is 0, 161.
  EXPECT_EQ(Octets(udp.get()), (std::vector<int>{10, 1, 2, 3, 0, 161}));
  // The 16-bit getter reads the port and the 32-bit getter the address, so neither disturbs the
  // other's part.
  EXPECT_EQ(udp->get_uint16(nullptr), 161);
  EXPECT_EQ(udp->get_uint32(nullptr), 0x0A010203u);
  EXPECT_EQ(TextOf(udp.get()), "10.1.2.3/161");
  EXPECT_EQ(udp->set_text("10.1.2.3/70000"), -2);
  EXPECT_EQ(udp->set_text("10.1.2.3"), -2);
  EXPECT_EQ(udp->set_text("10.1.2.256/1"), -2);
  ASSERT_EQ(udp->set_text("1.2.3.4/65535"), 0);
  EXPECT_EQ(udp->set_uint16(162), 0);
  EXPECT_EQ(TextOf(udp.get()), "1.2.3.4/162");

  Owned<INqsObjectId> id = MakeOid("");
  udp->set_text("10.1.2.3/161");
  // Marker 1, length 6, then the octets. The implied form below drops the length but keeps the
  // marker, and it replaces what the target held instead of adding to it.
  ASSERT_EQ(udp->write_index_to(id.get(), 0), 0);
  EXPECT_EQ(TextOf(id.get()), "1.6.10.1.2.3.0.161");
  ASSERT_EQ(udp->write_index_to(id.get(), 1), 0);
  EXPECT_EQ(TextOf(id.get()), "1.10.1.2.3.0.161");
}

TEST_F(NqsOctetsTest, IpxAddressTextCountsTheTerminator) {
  Owned<INqsSnmpValue> ipx = MakeValue(0xFF03);
  // All three parts are hexadecimal: eight digits, twelve digits, then a number of up to 16 bits.
  // 451 is stored as 0x04, 0x51.
  ASSERT_EQ(ipx->set_text("0000000a:00000c123456/451"), 0);
  EXPECT_EQ(Octets(ipx.get()), (std::vector<int>{0, 0, 0, 10, 0, 0, 0x0c, 0x12, 0x34, 0x56, 0x04, 0x51}));
  EXPECT_EQ(ipx->get_uint16(nullptr), 0x451);
  std::string text = TextOf(ipx.get());
  // The visible text has 8 + 1 + 12 + 1 + 3 = 25 characters, so the reported length is 26.
  EXPECT_EQ(text, std::string("0000000a:00000c123456/451", 26));  // the 0 byte is counted
  EXPECT_EQ(text.size(), 26u);
  // Hexadecimal 10000 is 65536, one more than 16 bits can hold.
  EXPECT_EQ(ipx->set_text("0000000a:00000c123456/10000"), -2);
  EXPECT_EQ(ipx->set_text("0000000a-00000c123456/1"), -2);
  EXPECT_EQ(ipx->set_text("-1000000a:00000c123456/1"), -2);
  EXPECT_EQ(ipx->set_uint32(1), -5);

  Owned<INqsObjectId> id = MakeOid("");
  ipx->set_text("01020304:05060708090a/b0c");
  ASSERT_EQ(ipx->write_index_to(id.get(), 0), 0);
  EXPECT_EQ(TextOf(id.get()), "5.12.1.2.3.4.5.6.7.8.9.10.11.12");
  Owned<INqsSnmpValue> back = MakeValue(0xFF03);
  // Reading back with the same implied flag must restore an equal value, which checks marker,
  // length and octet order together.
  ASSERT_EQ(back->read_index_from(id.get(), 0, 0xFFFFFFFF), 0);
  EXPECT_TRUE(back->equals(ipx.get()));
}

TEST_F(NqsOctetsTest, FixedIndexReadRefusals) {
  // A wrong marker, a wrong length or a component above 255 gives -401, an identifier that ends
  // too early -7, and an empty one -8. In the last row, marker 1 belongs to UDP, while IPX expects
  // 5.
  struct Case {
    int32_t tag;
    const char* source;
    int32_t implied;
    int32_t code;
  } cases[] = {
      {0xFF02, "1.6.10.1.2.3.0.161", 0, 0},
      {0xFF02, "1.10.1.2.3.0.161", 1, 0},
      {0xFF02, "2.6.10.1.2.3.0.161", 0, -401},  // marker
      {0xFF02, "1.4.10.1.2.3.0.161", 0, -401},  // length
      {0xFF02, "1", 0, -401},                   // no length to read
      {0xFF02, "1.6.10.1.256.3.0.161", 0, -401},
      {0xFF02, "1.6.10.1.2", 0, -7},
      {0xFF02, "", 0, -8},
      {0x40, "4.192.168.1.2", 0, 0},
      {0x40, "192.168.1.2", 1, 0},
      {0x40, "5.192.168.1.2.7", 0, -401},
      {0x40, "4.1.2.3", 0, -7},
      {0xFF03, "5.1.2.3.4.5.6.7.8.9.10.11.12", 1, 0},
      {0xFF03, "1.1.2.3.4.5.6.7.8.9.10.11.12", 1, -401},
  };
  for (const Case& c : cases) {
    Owned<INqsSnmpValue> v = MakeValue(c.tag);
    // Starts from non-zero octets where the type allows it. The result is not checked, because IPX
    // answers -5.
    v->set_uint32(0xFFFFFFFF);
    // The limit of 2 is below the number of octets in the rows that succeed, so it has no effect
    // on fixed-length types.
    EXPECT_EQ(v->read_index_from(MakeOid(c.source).get(), c.implied, 2), c.code) << c.source;
    if (c.code != 0) {
      uint64_t length = 0;
      v->get_octets(&length, nullptr);
      EXPECT_EQ(length, v->get_length()) << c.source;
    }
  }
  Owned<INqsSnmpValue> ip = MakeValue(0x40);
  EXPECT_EQ(ip->read_index_from(MakeOid("4.10.20.300.40").get(), 0, 0xFFFFFFFF), -401);
  // The octets before the refused 300 are stored and the rest are 0.
  EXPECT_EQ(Octets(ip.get()), (std::vector<int>{10, 20, 0, 0}));
  EXPECT_EQ(ip->read_index_from(nullptr, 0, 0), -2);
}

TEST_F(NqsOctetsTest, OctetStringBufferGrowth) {
  Owned<INqsSnmpValue> s = MakeValue(0x04);
  EXPECT_EQ(Capacity(s.get()), 0u);
  std::vector<uint8_t> bytes(300, 'x');
  ASSERT_EQ(s->set_octets(bytes.data(), 100), 0);
  EXPECT_EQ(Capacity(s.get()), 128u);
  ASSERT_EQ(s->set_octets(bytes.data(), 128), 0);
  EXPECT_EQ(Capacity(s.get()), 128u);  // fits
  ASSERT_EQ(s->set_octets(bytes.data(), 129), 0);
  EXPECT_EQ(Capacity(s.get()), 256u);
  Owned<INqsSnmpValue> fresh = MakeValue(0x04);
  ASSERT_EQ(fresh->set_octets(bytes.data(), 128), 0);
  // A new buffer must be larger than the request, so 128 octets lead to 256 here, although an
  // existing buffer of 128 was kept above.
  EXPECT_EQ(Capacity(fresh.get()), 256u);  // strictly above what is asked
  s->clear();
  EXPECT_EQ(s->get_length(), 0u);
  EXPECT_EQ(Capacity(s.get()), 256u);  // never shrinks

  // Appending octet by octet from an index grows in the same steps.
  Owned<INqsObjectId> id = MakeOid("");
  for (int i = 0; i < 130; ++i) id->append_number(65);
  Owned<INqsSnmpValue> t = MakeValue(0x04);
  // With the implied flag there is no length component, so all 130 components are content.
  ASSERT_EQ(t->read_index_from(id.get(), 1, 0xFFFFFFFF), 0);
  EXPECT_EQ(t->get_length(), 130u);
  EXPECT_EQ(Capacity(t.get()), 256u);
}

TEST_F(NqsOctetsTest, OctetStringTextAndOctets) {
  Owned<INqsSnmpValue> s = MakeValue(0x04);
  const uint8_t raw[] = {'a', 0, 'b'};
  ASSERT_EQ(s->set_octets(raw, 3), 0);
  EXPECT_EQ(TextOf(s.get()), std::string("a\0b", 3));  // raw octets, zero included
  ASSERT_EQ(s->set_text("hello"), 0);
  EXPECT_EQ(OctetsOf(s.get()), "hello");
  // Null text empties an octet string, whereas an IP address refuses it with -2.
  EXPECT_EQ(s->set_text(nullptr), 0);
  EXPECT_EQ(s->get_length(), 0u);
  s->set_text("abc");
  EXPECT_EQ(s->set_octets(nullptr, 4), 0);
  EXPECT_EQ(s->get_length(), 0u);

  // Own octets as the source.
  s->set_text("abcdef");
  uint64_t length = 0;
  const uint8_t* own = s->get_octets(&length, nullptr);
  // The source lies inside the buffer being written and overlaps the target, so the copy has to
  // cope with moving octets 2 to 4 to the front.
  ASSERT_EQ(s->set_octets(own + 2, 3), 0);
  EXPECT_EQ(OctetsOf(s.get()), "cde");

  int32_t error = 0;
  // The length pointer is required; without it the call fails even though the value has octets.
  EXPECT_EQ(s->get_octets(nullptr, &error), nullptr);
  EXPECT_EQ(error, -2);
  EXPECT_EQ(s->write_octets(nullptr), -2);
  EXPECT_EQ(s->set_text_from(nullptr), -2);
  EXPECT_EQ(s->set_octets_from(nullptr), -2);
  INqcString* octets = s->to_octets(&error);
  ASSERT_NE(octets, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(octets->equals_text("cde"));
  EXPECT_EQ(s->set_text_from(octets), 0);
  octets->assign(nullptr, 0);
  EXPECT_EQ(s->set_text_from(octets), 0);  // an empty string is the empty text
  EXPECT_EQ(s->get_length(), 0u);
  octets->release();
}

TEST_F(NqsOctetsTest, OctetStringEqualityAndCopy) {
  Owned<INqsSnmpValue> s = MakeValue(0x04), o = MakeValue(0x44), s2 = MakeValue(0x04);
  s->set_text("ab");
  o->set_text("ab");
  // Equality includes the type: the same octets under 0x04 and 0x44 differ, and assigning across
  // the two is refused.
  EXPECT_FALSE(s->equals(o.get()));
  EXPECT_EQ(s2->assign(o.get()), -2);
  EXPECT_EQ(s2->assign(s.get()), 0);
  EXPECT_TRUE(s2->equals(s.get()));
  s2->set_text("abc");
  EXPECT_FALSE(s2->equals(s.get()));
  EXPECT_EQ(s->assign(s.get()), 0);
  EXPECT_EQ(OctetsOf(s.get()), "ab");
  int32_t error = 1;
  Owned<INqsSnmpValue> copy(o->clone(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_type(), 0x44);
  EXPECT_TRUE(copy->equals(o.get()));
}

TEST_F(NqsOctetsTest, OctetStringIndexForms) {
  Owned<INqsSnmpValue> s = MakeValue(0x04);
  s->set_text("ab");
  Owned<INqsObjectId> id = MakeOid("9");
  EXPECT_EQ(s->append_index_to(id.get(), 0), 0);
  EXPECT_EQ(TextOf(id.get()), "9.2.97.98");
  EXPECT_EQ(s->write_index_to(id.get(), 1), 0);
  EXPECT_EQ(TextOf(id.get()), "97.98");
  EXPECT_EQ(s->get_index_length(0), 3u);
  EXPECT_EQ(s->get_index_length(1), 2u);
  int32_t error = 0;
  // Positions start at 0 and count the octets without the length component, so 1 is the 'b'.
  EXPECT_EQ(s->get_index_element(1, &error), 98u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(s->get_index_element(2, &error), 0xFFFFFFFFu);
  EXPECT_EQ(error, -2);

  // The limit caps how many components become octets: 3 out of five gives "ABC". A declared length
  // of 3 with two octets left gives -7 and keeps "AB".
  struct Case {
    const char* source;
    int32_t implied;
    uint32_t max;
    int32_t code;
    const char* octets;
  } cases[] = {
      {"65.66.67.68.69", 1, 3, 0, "ABC"},
      {"65.66.67.68.69", 1, 9, 0, "ABCDE"},
      {"65.66.67.68.69", 1, 0xFFFFFFFF, 0, "ABCDE"},
      {"65.66", 1, 0, 0, ""},
      {"", 1, 0xFFFFFFFF, 0, ""},
      {"0", 0, 0xFFFFFFFF, 0, ""},
      {"3.65.66", 0, 0xFFFFFFFF, -7, "AB"},
      {"5.65", 0, 0xFFFFFFFF, -401, ""},
      {"2.65.256", 0, 0xFFFFFFFF, -401, "A"},
      {"", 0, 0xFFFFFFFF, -8, ""},
  };
  for (const Case& c : cases) {
    Owned<INqsSnmpValue> v = MakeValue(0x04);
    // Old content must be gone after each read, including the failed ones.
    v->set_text("old");
    EXPECT_EQ(v->read_index_from(MakeOid(c.source).get(), c.implied, c.max), c.code) << c.source;
    EXPECT_EQ(OctetsOf(v.get()), c.octets) << c.source;
  }
}

TEST_F(NqsOctetsTest, NoMemoryKeepsTheOctets) {
  Owned<INqsSnmpValue> s = MakeValue(0x04);
  s->set_text("keep");
  std::vector<uint8_t> bytes(200, 'y');
  // Set only after the value is filled. The 200 octets do not fit the present buffer, so storing
  // them needs an allocation.
  FailAllocations fail(0);
  EXPECT_EQ(s->set_octets(bytes.data(), bytes.size()), -3);
  EXPECT_EQ(OctetsOf(s.get()), "keep");
  int32_t error = 0;
  EXPECT_EQ(s->clone(&error), nullptr);
  EXPECT_EQ(error, -3);
  EXPECT_EQ(s->to_text(&error), nullptr);
  EXPECT_EQ(error, -3);
}

}  // namespace
}  // namespace Qvpf
