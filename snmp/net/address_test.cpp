/*
 * Checks the network address together with the resolver: which calls examine a host text and which
 * store it as given, what a refused call leaves unchanged, and when two addresses count as equal.
 * Addresses live in `Held`, which releases them, except where `clone` gives out a raw pointer that
 * the test releases or wraps itself. The last tests cover the plain conversions of families, IPX
 * texts and IPv6 texts, which work without an address object.
 */
#include "net/address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/test_support.h"

namespace Qvpf {
namespace {

class NetworkAddress : public Stand::MachineTest {};

TEST_F(NetworkAddress, SetHostDetectsTheTypeAndRefusesAnotherKind) {
  Held<CNqcNetworkAddress> a(nqc_new_address(nullptr));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->get_type(), 0);
  EXPECT_EQ(a->get_port(), 0);
  EXPECT_EQ(a->get_host(), nullptr);
  EXPECT_EQ(a->set_host("10.0.0.5"), 0);
  EXPECT_EQ(a->get_type(), NQC_ADDR_IPV4);
  // The first accepted text fixed the type as IPv4, so an IPv6 text is refused although it is
  // valid in itself. Host and type must both survive that.
  EXPECT_EQ(a->set_host("fe80::1"), NQC_E_INVALIDARG);
  EXPECT_STREQ(a->get_host_text(), "10.0.0.5");
  EXPECT_EQ(a->get_type(), NQC_ADDR_IPV4);
  EXPECT_EQ(a->set_host(nullptr), NQC_E_INVALIDARG);
  // A name is not a numeric address: the resolver's error, nothing changed.
  EXPECT_EQ(a->set_host("printer"), NQC_E_FAIL);
  EXPECT_STREQ(a->get_host_text(), "10.0.0.5");
}

TEST_F(NetworkAddress, AnyTextsHaveTheirTypes) {
  // Ties two functions together: the text given for a type must be detected as that same type.
  for (int32_t type : {NQC_ADDR_IPV4, NQC_ADDR_IPX, NQC_ADDR_IPV6}) {
    Held<CNqcNetworkAddress> a(nqc_new_address(nullptr));
    EXPECT_EQ(a->set_host(nqc_any_text_of_type(type)), 0);
    EXPECT_EQ(a->get_type(), type);
  }
  EXPECT_EQ(nqc_any_text_of_type(0), nullptr);
}

TEST_F(NetworkAddress, HexadecimalCapitalsAreFolded) {
  Held<CNqcNetworkAddress> a(nqc_new_address(nullptr));
  EXPECT_EQ(a->set_host("FE80::ABCD"), 0);
  EXPECT_STREQ(a->get_host_text(), "fe80::abcd");
  EXPECT_EQ(a->get_type(), NQC_ADDR_IPV6);
  // `set` doesn't ask the resolver, so a name that `set_host` would refuse gets in.
  EXPECT_EQ(a->set("PRINTER-XYZ", 0, 0), 0);
  EXPECT_STREQ(a->get_host_text(), "PRINTeR-XYZ");
}

TEST_F(NetworkAddress, SetReplacesOnlyWhatIsGiven) {
  Held<CNqcNetworkAddress> a = Address("1.2.3.4", NQC_ADDR_IPV4, 161);
  // The zeros for type and port keep IPv4 and 161; only the host is replaced.
  EXPECT_EQ(a->set("5.6.7.8", 0, 0), 0);
  EXPECT_STREQ(a->get_host_text(), "5.6.7.8");
  EXPECT_EQ(a->get_type(), NQC_ADDR_IPV4);
  EXPECT_EQ(a->get_port(), 161);
  EXPECT_EQ(a->set("x", NQC_ADDR_IPX, 9), 0);  // not examined
  EXPECT_EQ(a->get_type(), NQC_ADDR_IPX);
  EXPECT_EQ(a->get_port(), 9);
  EXPECT_EQ(a->set(nullptr, 0, 0), NQC_E_INVALIDARG);
}

TEST_F(NetworkAddress, PortEqualityIsOneSided) {
  Held<CNqcNetworkAddress> with_port = Address("1.2.3.4", NQC_ADDR_IPV4, 161);
  Held<CNqcNetworkAddress> any_port = Address("1.2.3.4", NQC_ADDR_IPV4, 0);
  Held<CNqcNetworkAddress> other_port = Address("1.2.3.4", NQC_ADDR_IPV4, 162);
  // The same pair is asked both ways. Port 0 stands for any port in the argument, but not in the
  // object whose method is called.
  EXPECT_TRUE(with_port->equals(any_port.get()));
  EXPECT_FALSE(any_port->equals(with_port.get()));
  EXPECT_FALSE(with_port->equals(other_port.get()));
  EXPECT_TRUE(with_port->equals(with_port.get()));
  EXPECT_FALSE(with_port->equals(nullptr));
  Held<CNqcNetworkAddress> other_host = Address("1.2.3.5", NQC_ADDR_IPV4, 161);
  EXPECT_FALSE(with_port->equals(other_host.get()));
  // The same host in another written form, but typed differently.
  Held<CNqcNetworkAddress> v6 = Address("0:0:0:0:0:0:0:1", NQC_ADDR_IPV6, 0);
  Held<CNqcNetworkAddress> v6_short = Address("::1", NQC_ADDR_IPV6, 0);
  Held<CNqcNetworkAddress> v6_mistyped = Address("::1", NQC_ADDR_IPV4, 0);
  // The texts differ, so the resolver has to find them to be one host. The mistyped address is
  // that host too and fails on its type alone.
  EXPECT_TRUE(v6->equals(v6_short.get()));
  EXPECT_FALSE(v6->equals(v6_mistyped.get()));
}

TEST_F(NetworkAddress, ARepeatedComparisonAnswersAsTheFirst) {
  // Each pair compared again and again, as a session compares every answer
  // with its destination: equal texts are equal only while they normalise.
  struct Case {
    const char *a, *b;
    int32_t type_b;
    uint16_t port_b;
    bool same;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", NQC_ADDR_IPV4, 161, true},
      {"127.0.0.1", "127.0.0.1", NQC_ADDR_IPV4, 162, false},
      {"127.0.0.1", "127.0.0.1", NQC_ADDR_IPV6, 161, false},
      {"127.0.0.1", "127.0.0.2", NQC_ADDR_IPV4, 161, false},
      {"::1", "0:0:0:0:0:0:0:1", NQC_ADDR_IPV4, 161, true},
      {"printer", "printer", NQC_ADDR_IPV4, 161, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // `a` lives through all three rounds, because it carries the remembered text, while `b` is new
    // each time. With equal numeric texts round one asks the resolver and the later ones use the
    // memory, yet type and port still decide: port 162 stays unequal. "printer" never normalises,
    // so it is never remembered.
    Held<CNqcNetworkAddress> a = Address(c.a, NQC_ADDR_IPV4, 161);
    for (int round = 0; round < 3; ++round) {
      Held<CNqcNetworkAddress> b = Address(c.b, c.type_b, c.port_b);
      EXPECT_EQ(a->equals(b.get()), c.same);
    }
  }
  // A host changed behind the address's back (through its string) is looked
  // up again.
  Held<CNqcNetworkAddress> a = Address("127.0.0.1", NQC_ADDR_IPV4, 161);
  Held<CNqcNetworkAddress> b = Address("127.0.0.1", NQC_ADDR_IPV4, 161);
  EXPECT_TRUE(a->equals(b.get()));
  ASSERT_EQ(a->get_host()->assign("printer", 7), 0);
  ASSERT_EQ(b->get_host()->assign("printer", 7), 0);
  // The texts are equal again, but they are no longer the remembered one, so the resolver is asked
  // and refuses the name. The second call shows that this failure was not remembered as a success.
  EXPECT_FALSE(a->equals(b.get()));
  EXPECT_FALSE(a->equals(b.get()));
}

TEST_F(NetworkAddress, GetCloneAndAnEmptyAddress) {
  Held<CNqcNetworkAddress> a = Address("10.0.0.5", NQC_ADDR_IPV4, 161);
  INqcString* host = nullptr;
  int32_t type = 0;
  uint16_t port = 0;
  EXPECT_EQ(a->get(nullptr, &type, &port), NQC_E_INVALIDARG);
  ASSERT_EQ(a->get(&host, &type, &port), 0);
  // `get` hands out a copy of the host string, which the caller must release; `get_host` returns
  // the address's own.
  EXPECT_NE(host, a->get_host());
  EXPECT_STREQ(host->get_data(), "10.0.0.5");
  host->release();
  EXPECT_EQ(type, NQC_ADDR_IPV4);
  EXPECT_EQ(port, 161);

  CNqcNetworkAddress* copy = nullptr;
  EXPECT_EQ(a->clone(nullptr), NQC_E_INVALIDARG);
  ASSERT_EQ(a->clone(&copy), 0);
  Held<CNqcNetworkAddress> held(copy);
  EXPECT_STREQ(copy->get_host_text(), "10.0.0.5");
  EXPECT_EQ(copy->get_type(), NQC_ADDR_IPV4);
  EXPECT_EQ(copy->get_port(), 161);
  EXPECT_TRUE(copy->equals(a.get()));

  Held<CNqcNetworkAddress> empty(nqc_new_address(nullptr));
  // `host` still points to the string released above. The call has to fail before it writes any
  // output, and the pointer is not used again until then.
  EXPECT_EQ(empty->get(&host, &type, &port), NQC_E_NOVALUE);
  EXPECT_FALSE(empty->equals(a.get()));
  EXPECT_FALSE(a->equals(empty.get()));
  EXPECT_FALSE(empty->is_valid());
  EXPECT_EQ(empty->normalize(), NQC_E_NOVALUE);
  EXPECT_STREQ(empty->get_host_text(), "");
  // Cloning an address without a host succeeds, and the copy has no host either, rather than an
  // empty string.
  ASSERT_EQ(empty->clone(&copy), 0);
  EXPECT_EQ(copy->get_host(), nullptr);
  copy->release();
}

TEST_F(NetworkAddress, ValidAndNormalized) {
  // Type 0 does no harm here, as `is_valid` and `normalize` look only at the text.
  Held<CNqcNetworkAddress> a = Address("0:0:0:0:0:0:0:1", 0, 0);
  EXPECT_TRUE(a->is_valid());
  EXPECT_EQ(a->normalize(), 0);
  EXPECT_STREQ(a->get_host_text(), "::1");
  Held<CNqcNetworkAddress> name = Address("printer", 0, 0);
  EXPECT_FALSE(name->is_valid());
  // A refused normalisation must leave the old text in place.
  EXPECT_EQ(name->normalize(), NQC_E_FAIL);
  EXPECT_STREQ(name->get_host_text(), "printer");
}

TEST_F(NetworkAddress, Constructors) {
  int32_t code = 1;
  Held<CNqcNetworkAddress> a(nqc_make_address("fe80::1", 161, &code));
  ASSERT_TRUE(a);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(a->get_type(), NQC_ADDR_IPV6);
  EXPECT_EQ(a->get_port(), 161);
  // Null comes back for a text whose type can't be detected, so there is nothing to release.
  EXPECT_EQ(nqc_make_address("printer", 161, &code), nullptr);
  EXPECT_EQ(code, NQC_E_FAIL);
  EXPECT_EQ(nqc_make_address(nullptr, 161, &code), nullptr);
  EXPECT_EQ(code, NQC_E_INVALIDARG);
  // The typed constructor hands the address out even when `set` refused.
  Held<CNqcNetworkAddress> b(nqc_make_typed_address(nullptr, 1, 2, &code));
  EXPECT_TRUE(b);
  EXPECT_EQ(code, NQC_E_INVALIDARG);
  // The code pointer may be null in the typed constructor too.
  Held<CNqcNetworkAddress> c(nqc_make_typed_address("10.0.0.1", 1, 2, nullptr));
  EXPECT_TRUE(c);
}

TEST(AddressTypes, FamiliesMapBothWays) {
  const int32_t pairs[][2] = {{0, 0}, {1, 2}, {2, 6}, {4, 23}};
  for (const auto& p : pairs) {
    EXPECT_EQ(nqc_family_of_type(p[0]), p[1]);
    EXPECT_EQ(nqc_type_of_family(p[1]), p[0]);
  }
  // The types are 1, 2 and 4, so 3 is none of them and maps to 0, as do unknown families.
  EXPECT_EQ(nqc_family_of_type(3), 0);
  EXPECT_EQ(nqc_type_of_family(1), 0);
  EXPECT_EQ(nqc_type_of_family(24), 0);
}

TEST(AddressTypes, IpxTexts) {
  uint8_t bytes[10];
  EXPECT_TRUE(nqc_read_ipx_text("0a0b0c0d:010203040506", bytes));
  const uint8_t expected[10] = {0x0a, 0x0b, 0x0c, 0x0d, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
  EXPECT_TRUE(nqc_is_ipx_text("00000000:000000000000"));
  // The first 21 characters alone would read as ten good fields, so only the length check refuses
  // this text.
  EXPECT_FALSE(nqc_is_ipx_text("00000000:0000000000000"));  // 22 characters
  // The length is right here, but reading stops at "g" after four fields.
  EXPECT_FALSE(nqc_is_ipx_text("0000000g:000000000000"));
  EXPECT_FALSE(nqc_is_ipx_text(nullptr));
}

struct Ipv6Case {
  const char* text;
  int32_t result;
  // Compared only when `result` is 0, which is why the refused texts leave it empty.
  uint16_t groups[8];
};

TEST(ParseIpv6Text, GroupsInNetworkOrder) {
  // In "1:2:3::5:6:7:8" there are seven colons, so 8 - 7 = 1 zero group fills the gap and the 5
  // stays in the fifth place.
  const Ipv6Case cases[] = {
      {"ff02::1", 0, {0xff02, 0, 0, 0, 0, 0, 0, 1}},
      {"FF02::1", 0, {0xff02, 0, 0, 0, 0, 0, 0, 1}},
      {"::1", 0, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"fe80::1:2", 0, {0xfe80, 0, 0, 0, 0, 0, 1, 2}},
      {"1:2:3:4:5:6:7:8", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"1:2:3::5:6:7:8", 0, {1, 2, 3, 0, 5, 6, 7, 8}},
      {"1:2:3:4:5:6:7::8", 0, {1, 2, 3, 4, 5, 6, 7, 8}},  // eight colons: "::" becomes ":"
      {"12345::1", 0, {0x2345, 0, 0, 0, 0, 0, 0, 1}},     // low 16 bits of a group
      {"1::", NQC_E_INVALIDARG, {}},
      {"::", NQC_E_INVALIDARG, {}},
      {"1:2:3", NQC_E_INVALIDARG, {}},
      {"", NQC_E_INVALIDARG, {}},
      {"x::1", NQC_E_INVALIDARG, {}},
  };
  for (const Ipv6Case& c : cases) {
    uint8_t out[16];
    // The filler makes a byte that the parser failed to write stand out, above all where a zero is
    // expected.
    std::memset(out, 0xAA, sizeof(out));
    ASSERT_EQ(nqc_parse_ipv6_text(c.text, out), c.result) << c.text;
    if (c.result != 0) continue;
    for (int i = 0; i < 8; ++i) {
      // The high byte of a group comes first: 0xff02 must be stored as ff, then 02.
      EXPECT_EQ(out[2 * i], c.groups[i] >> 8) << c.text << " group " << i;
      EXPECT_EQ(out[2 * i + 1], c.groups[i] & 0xFF) << c.text << " group " << i;
    }
  }
  uint8_t out[16];
  EXPECT_EQ(nqc_parse_ipv6_text(nullptr, out), NQC_E_INVALIDARG);
  // A text longer than the working buffer is cut, not overread.
  std::string long_text = "1:2:3:4:5:6:7:8" + std::string(100, '0');
  // Of the 115 characters the first 43 are kept. They still hold the start of all eight groups, so
  // parsing succeeds; the bytes are not checked.
  EXPECT_EQ(nqc_parse_ipv6_text(long_text.c_str(), out), 0);
}

}  // namespace
}  // namespace Qvpf
