/*
 * Checks the resolver through its flat functions, both with the extended socket functions present
 * and with them hidden, which selects the older implementation. HideExtendedApi has to come before
 * the resolver is first used, because the implementation is chosen then and kept. The two helpers
 * copy results into standard strings and release the library's objects, so the tests compare plain
 * values.
 */
#include "net/resolver.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net/test_support.h"

namespace Qvpf {
namespace {

class Resolver : public Stand::MachineTest {};

// Returns an empty string on failure and also for a string without data, so callers look at error
// to tell the two apart.
std::string Normal(const char* text, int32_t* error) {
  INqcString* normal = nullptr;
  *error = nqc_normalize_host(text, &normal);
  if (!normal) return {};
  std::string result = normal->get_data() ? normal->get_data() : "";
  normal->release();
  return result;
}

std::set<std::string> Resolved(const char* name) {
  INqcPtrList<CNqcNetworkAddress>* list = nullptr;
  std::set<std::string> texts;
  if (nqc_resolve_all(name, &list) != 0) return texts;
  INqcPtrListPosition* position = list->create_position(nullptr);
  for (CNqcNetworkAddress* a; (a = list->get_at(position)); list->move_next(position))
    texts.insert(std::string(a->get_host_text()) + "/" + std::to_string(a->get_type()));
  list->release_position(position);
  list->release();
  return texts;
}

TEST_F(Resolver, ProtocolIndependentTypes) {
  const struct {
    const char* text;
    int32_t result, type;
  } cases[] = {
      {"0.0.0.0", 0, NQC_ADDR_IPV4},
      {"0000:0000:0000:0000:0000:0000:0000:0000", 0, NQC_ADDR_IPV6},
      {"00000000:000000000000", 0, NQC_ADDR_IPX},
      {"fe80::1", 0, NQC_ADDR_IPV6},
      {"printer", NQC_E_FAIL, 0},
      {"10.1.0.5x", NQC_E_FAIL, 0},
  };
  for (const auto& c : cases) {
    // 99 is not an expected type, so the check on type below shows that it is written on failure
    // too.
    int32_t type = 99;
    EXPECT_EQ(nqc_get_address_type(c.text, &type), c.result) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
  }
  EXPECT_EQ(nqc_resolver_kind(), 2);
  int32_t error = 1;
  EXPECT_EQ(Normal("0000:0000:0000:0000:0000:0000:0000:0001", &error), "::1");
  EXPECT_EQ(error, 0);
  Normal("printer", &error);
  EXPECT_EQ(error, NQC_E_FAIL);
}

TEST_F(Resolver, LegacyResolverReadsDottedDecimalOnly) {
  HideExtendedApi();
  const struct {
    const char* text;
    int32_t result, type;
    const char* normal;
  } cases[] = {
      {"010.001.000.005", 0, NQC_ADDR_IPV4, "10.1.0.5"},
      {"10.1.0.5", 0, NQC_ADDR_IPV4, "10.1.0.5"},
      {"10.1.0.5x", NQC_E_NOVALUE, 0, nullptr},
      {"10.1.0.256", NQC_E_NOVALUE, 0, nullptr},
      {"10.1.0", NQC_E_NOVALUE, 0, nullptr},
      {"::1", NQC_E_NOVALUE, 0, nullptr},
      {"0A0B0C0D:010203040506", 0, NQC_ADDR_IPX, "0A0B0C0D:010203040506"},
  };
  for (const auto& c : cases) {
    int32_t type = 99;
    EXPECT_EQ(nqc_get_address_type(c.text, &type), c.result) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
    int32_t error = 1;
    std::string normal = Normal(c.text, &error);
    EXPECT_EQ(error, c.result) << c.text;
    if (c.normal) {
      EXPECT_EQ(normal, c.normal);
    }
  }
  EXPECT_EQ(nqc_resolver_kind(), 1);
  // In the older implementation both calls only parse text, so neither has a reason to start
  // Winsock.
  EXPECT_EQ(Stand::GetWinsockCounts().startups, 0);  // no socket call
}

TEST_F(Resolver, SameHostComparesNormalForms) {
  bool same = false;
  EXPECT_EQ(nqc_same_host("::1", "0:0:0:0:0:0:0:1", &same), 0);
  EXPECT_TRUE(same);
  EXPECT_EQ(nqc_same_host("10.1.0.5", "10.1.0.6", &same), 0);
  EXPECT_FALSE(same);
  // Equal texts do not help: "printer" has no normal form, so the error comes back and same is not
  // written.
  EXPECT_EQ(nqc_same_host("printer", "printer", &same), NQC_E_FAIL);
  EXPECT_EQ(nqc_same_host("10.1.0.5", "10.1.0.5", nullptr), NQC_E_INVALIDARG);
}

TEST_F(Resolver, LegacySameHost) {
  HideExtendedApi();
  bool same = false;
  EXPECT_EQ(nqc_same_host("10.1.0.5", "010.1.0.5", &same), 0);
  EXPECT_TRUE(same);
  EXPECT_EQ(nqc_same_host("10.1.0.5", "10.1.0.50", &same), 0);
  EXPECT_FALSE(same);
  // The first text normalises and the second does not, the path on which same_host has one string
  // to release before it returns the error.
  EXPECT_EQ(nqc_same_host("10.1.0.5", "::1", &same), NQC_E_NOVALUE);
  bool valid = true;
  EXPECT_EQ(nqc_is_valid_host("printer", &valid), NQC_E_NOVALUE);
  EXPECT_EQ(nqc_is_valid_host("10.0.0.1", &valid), 0);
  EXPECT_TRUE(valid);
}

TEST_F(Resolver, ResolveAllInBothImplementations) {
  Stand::AddHost("printer1", {"10.0.0.7", "10.0.0.8"});
  EXPECT_EQ(Resolved("printer1"), (std::set<std::string>{"10.0.0.7/1", "10.0.0.8/1"}));
  EXPECT_EQ(Resolved("localhost"), (std::set<std::string>{"::1/4", "127.0.0.1/1"}));
  EXPECT_TRUE(Resolved("nohost").empty());
  // The resolver made above would otherwise be kept; the kind checked at the end shows that a new
  // one was chosen.
  Stand::ResetAll();
  HideExtendedApi();
  Stand::AddHost("printer2", {"10.0.0.9"});
  EXPECT_EQ(Resolved("printer2"), (std::set<std::string>{"10.0.0.9/1"}));
  EXPECT_EQ(nqc_resolver_kind(), 1);
}

TEST_F(Resolver, ReverseLookupAndLocalHost) {
  for (bool legacy : {false, true}) {
    Stand::ResetAll();
    if (legacy) HideExtendedApi();
    Stand::AddHost("printer1", {"10.0.0.7"});
    INqcString* name = nullptr;
    ASSERT_EQ(nqc_reverse_lookup("10.0.0.7", &name), 0) << legacy;
    EXPECT_STREQ(name->get_data(), "printer1");
    name->release();
    CNqcNetworkAddress* local = nullptr;
    // IPX is refused before a startup scope is opened, in both implementations.
    EXPECT_EQ(nqc_get_local_host_address(NQC_ADDR_IPX, &local), NQC_E_NOTSUPPORTED);
    ASSERT_EQ(nqc_get_local_host_address(NQC_ADDR_IPV4, &local), 0) << legacy;
    EXPECT_STREQ(local->get_host_text(), "10.0.0.5");  // the fixture's Ethernet adapter
    EXPECT_EQ(local->get_type(), NQC_ADDR_IPV4);
    local->release();
  }
  // By now each startup should have been matched by a cleanup.
  EXPECT_EQ(Stand::GetWinsockCounts().active, 0);
}

}  // namespace
}  // namespace Qvpf
