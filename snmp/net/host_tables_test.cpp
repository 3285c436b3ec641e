/*
 * Checks the choice of a local address towards a target, the tables read from either source and
 * the test for available address families, all against a simulated machine. Each test first sets
 * interfaces, routes or load failures in Stand, then calls the free functions or a CNqcHostTables
 * of its own. The HostTables tests run once with the IP helper and once with that library failing
 * to load, so both sources must meet the same expectations; where results differ, the parameter
 * picks the expected one.
 */
#include "net/host_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/resolver.h"
#include "net/test_support.h"

namespace Qvpf {
namespace {

// The adapter name takes a one-digit index to give eight digits, such as {00000002} for 2.
Stand::NetworkInterface Interface(DWORD index, DWORD type, const char* description,
                                  std::vector<Stand::InterfaceAddress> addresses) {
  Stand::NetworkInterface i;
  i.index = index;
  i.type = type;
  i.adapterName = "{0000000" + std::to_string(index) + "}";
  i.description = description;
  i.addresses = std::move(addresses);
  return i;
}

Stand::Route Route(const char* destination, const char* mask, DWORD interface_index) {
  Stand::Route r;
  r.destination = destination;
  r.mask = mask;
  r.nextHop = "0.0.0.0";
  r.ifIndex = interface_index;
  return r;
}

// Interfaces 2 to 5; routes to interface 5 find no address.
class HostTables : public Stand::MachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::SetNetworkInterfaces({
        Interface(1, 24, "Software Loopback Interface 1", {{"127.0.0.1", 8}, {"::1", 128}}),
        Interface(2, 6, "Ethernet Adapter", {{"10.0.0.5", 8}, {"fe80::5", 64}}),
        Interface(3, 6, "Second Adapter", {{"10.1.0.9", 16}}),
        Interface(4, 6, "Uplink", {{"172.16.0.2", 24}}),
        Interface(5, 6, "No Address", {}),
    });
    // The MIB-II agent when the IP helper is missing.
    if (GetParam()) Stand::SetModuleLoadFails(u"iphlpapi.dll", true);
  }

  // Returns the result code and writes the text only on success; after a failure the text still
  // holds the previous answer.
  int32_t Local(const char* target, std::string* text, uint16_t port = 0) {
    Held<CNqcNetworkAddress> address = Address(target, 0, port);
    address->set_host(target);
    // A non-null start value lets the failure branch prove that the call itself cleared the
    // output.
    CNqcNetworkAddress* local = reinterpret_cast<CNqcNetworkAddress*>(1);
    int32_t result = nqc_get_local_address_for(address.get(), &local);
    if (result == 0) {
      *text = local->get_host_text();
      EXPECT_EQ(local->get_port(), port);
      EXPECT_EQ(local->get_type(), address->get_type());
      local->release();
    } else {
      EXPECT_EQ(local, nullptr);
    }
    return result;
  }
};

TEST_P(HostTables, TheLongestMatchingNetworkWins) {
  Stand::SetRoutes({Route("10.0.0.0", "255.0.0.0", 2), Route("10.1.0.0", "255.255.0.0", 3),
                    Route("0.0.0.0", "0.0.0.0", 4)});
  std::string local;
  EXPECT_EQ(Local("10.1.2.3", &local, 161), 0);
  EXPECT_EQ(local, "10.1.0.9");
  EXPECT_EQ(Local("10.2.0.1", &local), 0);
  EXPECT_EQ(local, "10.0.0.5");
  // No network matches: the default route.
  EXPECT_EQ(Local("192.0.2.1", &local, 9), 0);
  EXPECT_EQ(local, "172.16.0.2");
  // The order of the rows does not matter for the longest match.
  Stand::SetRoutes({Route("10.1.0.0", "255.255.0.0", 3), Route("10.0.0.0", "255.0.0.0", 2)});
  EXPECT_EQ(Local("10.1.2.3", &local), 0);
  EXPECT_EQ(local, "10.1.0.9");
}

TEST_P(HostTables, AHostRouteWins) {
  Stand::SetRoutes({Route("10.0.0.0", "255.0.0.0", 2), Route("10.1.0.0", "255.255.0.0", 3),
                    Route("10.1.2.3", "255.255.255.255", 4), Route("10.1.2.4", "255.255.255.255", 5)});
  std::string local;
  EXPECT_EQ(Local("10.1.2.3", &local), 0);
  EXPECT_EQ(local, "172.16.0.2");
  // Its interface has no address: no other route is tried.
  EXPECT_EQ(Local("10.1.2.4", &local), NQC_E_INVALIDARG);
}

TEST_P(HostTables, WithoutAnyRouteNoAddress) {
  Stand::SetRoutes({Route("10.0.0.0", "255.0.0.0", 2)});
  std::string local;
  EXPECT_EQ(Local("192.0.2.1", &local), NQC_E_FAIL);
  // An empty table: the IP helper answers "no data", which is a failed call.
  Stand::SetRoutes({});
  EXPECT_EQ(Local("10.0.0.1", &local), GetParam() ? NQC_E_FAIL : NQC_E_LOADFAILED);
  // A matching network on an interface without an address ends the search.
  Stand::SetRoutes({Route("10.0.0.0", "255.0.0.0", 5), Route("0.0.0.0", "0.0.0.0", 2)});
  // Interface 2 of the default route has an address, so a fallback to it would show up as 0.
  EXPECT_EQ(Local("10.0.0.1", &local), NQC_E_INVALIDARG);
}

TEST_P(HostTables, OnlyIpv4TargetsAreRouted) {
  Stand::SetRoutes({Route("0.0.0.0", "0.0.0.0", 2)});
  CNqcNetworkAddress* local = nullptr;
  Held<CNqcNetworkAddress> ipx = Address("00000000:000000000001", NQC_ADDR_IPX, 0);
  EXPECT_EQ(nqc_route_local_address(ipx.get(), &local), NQC_E_NOTSUPPORTED);
  EXPECT_EQ(nqc_get_local_address_for(ipx.get(), &local), NQC_E_NOTSUPPORTED);
  Held<CNqcNetworkAddress> v6 = Address("fe80::7", NQC_ADDR_IPV6, 0);
  EXPECT_EQ(nqc_route_local_address(v6.get(), &local), NQC_E_NOTSUPPORTED);
  // The type is accepted, but the host text is a name and not a numeric address, hence a different
  // error from the two above.
  Held<CNqcNetworkAddress> name = Address("printer", NQC_ADDR_IPV4, 0);
  EXPECT_EQ(nqc_route_local_address(name.get(), &local), NQC_E_INVALIDARG);
  EXPECT_EQ(nqc_route_local_address(nullptr, &local), NQC_E_INVALIDARG);
  // The missing output is reported before the unsupported family.
  EXPECT_EQ(nqc_route_local_address(ipx.get(), nullptr), NQC_E_INVALIDARG);
  Held<CNqcNetworkAddress> untyped = Address("10.0.0.1", 7, 0);
  EXPECT_EQ(nqc_get_local_address_for(untyped.get(), &local), NQC_E_INVALIDARG);
}

TEST_P(HostTables, TablesOfTheSource) {
  Stand::SetRoutes({Route("10.0.0.0", "255.0.0.0", 2), Route("0.0.0.0", "0.0.0.0", 4)});
  CNqcHostTables tables;
  int32_t error = 1;
  // No source is selected yet, which gives a null table and -8.
  EXPECT_EQ(tables.get_route_table(&error), nullptr);
  EXPECT_EQ(error, -8);
  EXPECT_EQ(tables.select_source(3), NQC_E_INVALIDARG);
  ASSERT_EQ(tables.select_source(GetParam() ? NQC_SOURCE_MIB2 : NQC_SOURCE_IPHELPER), 0);
  EXPECT_EQ(tables.select_source(NQC_SOURCE_MIB2), 0);  // kept

  // The count includes the loopback and the interface without an address.
  EXPECT_EQ(tables.get_interface_count(&error), 5);
  EXPECT_EQ(error, 0);
  NqcInterfaceTable* interfaces = tables.get_interface_table(&error);
  ASSERT_NE(interfaces, nullptr);
  ASSERT_EQ(interfaces->get_count(), 5u);
  // Positions start at 0 and interface indexes at 1, so position 1 holds interface 2.
  EXPECT_STREQ(interfaces->get_at(1)->description, "Ethernet Adapter");
  EXPECT_EQ(interfaces->get_at(1)->interface_index, 2);
  EXPECT_EQ(interfaces->get_at(0)->interface_type, 24);
  interfaces->release();

  NqcRouteTable* routes = tables.get_route_table(&error);
  ASSERT_NE(routes, nullptr);
  ASSERT_EQ(routes->get_count(), 2u);
  // Sorted by destination.
  EXPECT_EQ(routes->get_at(0)->destination, 0u);
  EXPECT_EQ(routes->get_at(0)->mask, 0u);
  EXPECT_EQ(routes->get_at(0)->interface_index, 4);
  EXPECT_EQ(routes->get_at(1)->destination, 0x0A000000u);
  EXPECT_EQ(routes->get_at(1)->mask, 0xFF000000u);
  EXPECT_EQ(routes->get_at(1)->interface_index, 2);
  routes->release();

  NqcAddressTable* addresses = tables.get_address_table(&error);
  ASSERT_NE(addresses, nullptr);
  bool seen = false;
  for (uint64_t i = 0; i < addresses->get_count(); ++i) {
    const NqcAddressRow* row = addresses->get_at(i);
    if (row->address != 0x0A010009u) continue;
    seen = true;
    EXPECT_EQ(row->interface_index, 3);
    EXPECT_EQ(row->mask, 0xFFFF0000u);
  }
  EXPECT_TRUE(seen);
  addresses->release();
}

// Both libraries fail here, so the two runs of this test are alike.
TEST_P(HostTables, NoSourceAtAll) {
  Stand::SetModuleLoadFails(u"iphlpapi.dll", true);
  Stand::SetModuleLoadFails(u"inetmib1.dll", true);
  CNqcHostTables tables;
  EXPECT_EQ(tables.select_source(NQC_SOURCE_AUTO), NQC_E_LOADFAILED);
  Held<CNqcNetworkAddress> target = Address("10.0.0.1", NQC_ADDR_IPV4, 0);
  CNqcNetworkAddress* local = nullptr;
  EXPECT_EQ(tables.get_local_address(target.get(), &local), -8);
}

INSTANTIATE_TEST_SUITE_P(Sources, HostTables, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Mib2Agent" : "IpHelper"; });

class HostFamilies : public Stand::MachineTest {};

TEST_F(HostFamilies, FamiliesAreAvailableByTheAdapters) {
  bool flag = false;
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV4, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV6, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPX, &flag), 0);
  EXPECT_FALSE(flag);  // no IPX socket opens
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV4, nullptr), NQC_E_INVALIDARG);

  // IPv6 only on the loopback and a tunnel; IPv4 only on the loopback.
  Stand::SetNetworkInterfaces({
      Interface(1, 24, "Software Loopback Interface 1", {{"127.0.0.1", 8}, {"::1", 128}}),
      Interface(2, 131, "Tunnel", {{"2001:db8::5", 64}}),
  });
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV6, &flag), 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV4, &flag), 0);
  EXPECT_FALSE(flag);

  // Without the IP helper IPv4 is asked of a socket, IPv6 is not available.
  Stand::SetModuleLoadFails(u"iphlpapi.dll", true);
  // The interfaces are unchanged, yet the answer turns from false to true, since the socket check
  // does not exclude a loopback-only machine.
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV4, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(nqc_is_family_available(NQC_ADDR_IPV6, &flag), 0);
  EXPECT_FALSE(flag);
  Stand::WinsockCounts counts = Stand::GetWinsockCounts();
  // Every Winsock start-up made by the checks must be paired with a cleanup.
  EXPECT_EQ(counts.startups, counts.cleanups);
}

TEST_F(HostFamilies, Ipv6LocalAddressFromTheBestInterface) {
  Held<CNqcNetworkAddress> target = Address("::1", NQC_ADDR_IPV6, 161);
  CNqcNetworkAddress* local = nullptr;
  ASSERT_EQ(nqc_get_local_address_for(target.get(), &local), 0);
  EXPECT_STREQ(local->get_host_text(), "::1");
  EXPECT_EQ(local->get_type(), NQC_ADDR_IPV6);
  EXPECT_EQ(local->get_port(), 161);
  local->release();
  // The library still loads and only the function is missing, so the result is an unsupported call
  // and not a failed load.
  Stand::SetExportHidden(u"iphlpapi.dll", "GetBestInterfaceEx", true);
  EXPECT_EQ(nqc_get_local_address_for(target.get(), &local), NQC_E_NOTSUPPORTED);
  EXPECT_EQ(Stand::GetWinsockCounts().active, 0);
}

}  // namespace
}  // namespace Qvpf
