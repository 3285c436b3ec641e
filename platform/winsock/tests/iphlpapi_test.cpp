// The IP helper's tables and sizing rules, and the MIB-II agent's walks,
// over the network fixture.
#include <cstring>
#include <string>
#include <vector>

#include "stand/testing.h"
#include "stand/winsock.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace {

using IpHelperTest = Stand::MachineTest;

// The tables keep addresses with their bytes already in network order, so the value goes into
// IN_ADDR without htonl. Returning std::string copies the text out of inet_ntoa's per-thread
// buffer, which the next call on that thread reuses.
std::string V4(DWORD networkOrder) {
  IN_ADDR a;
  a.s_addr = networkOrder;
  return inet_ntoa(a);
}

// Exactly the size asked for, so that ASan sees any write beyond it.
std::vector<BYTE> Sized(ULONG size) { return std::vector<BYTE>(size); }

// Interface 2 gets its higher address first, so that sorted order and interface order give
// different tables and the bOrder argument can be checked both ways.
TEST_F(IpHelperTest, AddressTableSizingAndOrder) {
  auto itfs = Stand::DefaultNetworkInterfaces();
  itfs[1].addresses = {{"192.168.1.20", 24}, {"10.0.0.5", 8}};
  Stand::SetNetworkInterfaces(itfs);

  ULONG size = 0;
  // A null table with size 0 is the sizing call. It fails on purpose and leaves the needed byte
  // count in size for the call that follows.
  EXPECT_EQ(GetIpAddrTable(nullptr, &size, TRUE), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // The 4 bytes are dwNumEntries; the rows are one loopback address and two Ethernet ones. At 24
  // bytes a row that makes 4 + 72 = 76.
  EXPECT_EQ(size, 4u + 3 * sizeof(MIB_IPADDRROW));
  auto small = Sized(size - 1);
  // One byte short must fail like no buffer at all, and must raise smallSize back to the full need
  // so that the caller can retry with it.
  ULONG smallSize = size - 1;
  EXPECT_EQ(GetIpAddrTable((PMIB_IPADDRTABLE)small.data(), &smallSize, TRUE), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(smallSize, size);
  EXPECT_EQ(GetIpAddrTable(nullptr, nullptr, TRUE), (DWORD)ERROR_INVALID_PARAMETER);

  auto buf = Sized(size);
  auto* t = (PMIB_IPADDRTABLE)buf.data();
  ASSERT_EQ(GetIpAddrTable(t, &size, TRUE), (DWORD)NO_ERROR);
  ASSERT_EQ(t->dwNumEntries, 3u);
  // Sorting goes by the address as read from its first byte, 10 before 127 before 192, and not by
  // the little-endian DWORD.
  EXPECT_EQ(V4(t->table[0].dwAddr), "10.0.0.5");
  EXPECT_EQ(V4(t->table[0].dwMask), "255.0.0.0");
  EXPECT_EQ(t->table[0].dwIndex, 2u);
  EXPECT_EQ(V4(t->table[1].dwAddr), "127.0.0.1");
  EXPECT_EQ(V4(t->table[2].dwAddr), "192.168.1.20");
  EXPECT_EQ(V4(t->table[2].dwMask), "255.255.255.0");
  // This field holds the plain number 1, not a dotted broadcast address such as 192.168.1.255.
  EXPECT_EQ(t->table[2].dwBCastAddr, 1u);
  // The row count does not depend on the order flag, so the same buffer and size serve again. Row
  // 1 tells the orders apart: sorted it was 127.0.0.1.
  ASSERT_EQ(GetIpAddrTable(t, &size, FALSE), (DWORD)NO_ERROR);
  EXPECT_EQ(V4(t->table[1].dwAddr), "192.168.1.20");  // interface order
}

TEST_F(IpHelperTest, RouteAndInterfaceTables) {
  ULONG size = 0;
  ASSERT_EQ(GetIpForwardTable(nullptr, &size, TRUE), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // A route row is 14 DWORDs, 56 bytes, so three rows and the count come to 4 + 168 = 172.
  EXPECT_EQ(size, 4u + 3 * sizeof(MIB_IPFORWARDROW));
  auto buf = Sized(size);
  auto* routes = (PMIB_IPFORWARDTABLE)buf.data();
  ASSERT_EQ(GetIpForwardTable(routes, &size, TRUE), (DWORD)NO_ERROR);
  ASSERT_EQ(routes->dwNumEntries, 3u);
  const MIB_IPFORWARDROW& def = routes->table[0];
  EXPECT_EQ(def.dwForwardDest, 0u);
  EXPECT_EQ(V4(def.dwForwardNextHop), "10.0.0.1");
  EXPECT_EQ(def.dwForwardIfIndex, 2u);
  EXPECT_EQ(def.dwForwardType, (DWORD)MIB_IPROUTE_TYPE_INDIRECT);
  EXPECT_EQ(V4(routes->table[1].dwForwardDest), "10.0.0.0");
  EXPECT_EQ(V4(routes->table[1].dwForwardMask), "255.0.0.0");
  EXPECT_EQ(V4(routes->table[2].dwForwardDest), "127.0.0.0");
  Stand::SetRoutes({});
  // With no routes the answer is ERROR_NO_DATA even for a sizing call, so callers must not take
  // every failure as a request for a larger buffer.
  EXPECT_EQ(GetIpForwardTable(nullptr, &size, TRUE), (DWORD)ERROR_NO_DATA);

  DWORD count = 0;
  ASSERT_EQ(GetNumberOfInterfaces(&count), (DWORD)NO_ERROR);
  EXPECT_EQ(count, 2u);
  // size still carries the route table's number; zero makes the next call a sizing call again.
  size = 0;
  ASSERT_EQ(GetIfTable(nullptr, &size, TRUE), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 4u + 2 * sizeof(MIB_IFROW));
  auto ifbuf = Sized(size);
  auto* ifs = (PMIB_IFTABLE)ifbuf.data();
  ASSERT_EQ(GetIfTable(ifs, &size, TRUE), (DWORD)NO_ERROR);
  ASSERT_EQ(ifs->dwNumEntries, 2u);
  // Rows are ordered by interface index, so loopback (1) is row 0 and Ethernet (2) is row 1.
  const MIB_IFROW& eth = ifs->table[1];
  EXPECT_EQ(eth.dwIndex, 2u);
  EXPECT_EQ(eth.dwType, (DWORD)IF_TYPE_ETHERNET_CSMACD);
  // "Ethernet Adapter" has 16 characters. The length 17 takes in the terminating NUL, which
  // dwDescrLen counts as well.
  EXPECT_EQ(std::string((const char*)eth.bDescr, eth.dwDescrLen), std::string("Ethernet Adapter", 17));
  EXPECT_EQ(eth.dwPhysAddrLen, 6u);
  EXPECT_EQ(eth.bPhysAddr[2], 0x5D);
  EXPECT_EQ(ifs->table[0].dwType, (DWORD)IF_TYPE_SOFTWARE_LOOPBACK);
}

TEST_F(IpHelperTest, BestInterface) {
  auto itfs = Stand::DefaultNetworkInterfaces();
  Stand::NetworkInterface third = itfs[1];
  third.index = 3;
  third.addresses = {{"10.1.0.9", 16}, {"2001:db8::9", 64}};
  itfs.push_back(third);
  Stand::SetNetworkInterfaces(itfs);
  auto routes = Stand::DefaultRoutes();
  routes.push_back({"10.1.0.0", "255.255.0.0", "10.1.0.9", 3, 3, 1});
  Stand::SetRoutes(routes);

  struct {
    const char* dest;
    DWORD index;
  } table[] = {{"10.1.2.3", 3}, {"10.2.0.1", 2}, {"127.0.0.1", 1}, {"8.8.8.8", 2}};
  for (const auto& row : table) {
    DWORD index = 0;
    ASSERT_EQ(GetBestInterface(inet_addr(row.dest), &index), (DWORD)NO_ERROR) << row.dest;
    EXPECT_EQ(index, row.index) << row.dest;
    // The Ex form takes a sockaddr instead of a bare address and has to agree with the IPv4 call
    // on the same target. index is cleared first so that the earlier answer cannot pass for a new
    // one.
    SOCKADDR_IN sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = inet_addr(row.dest);
    index = 0;
    ASSERT_EQ(GetBestInterfaceEx((sockaddr*)&sa, &index), (DWORD)NO_ERROR);
    EXPECT_EQ(index, row.index) << row.dest;
  }
  // A link-local target names its interface by scope id, hence 2 for fe80::77. 2001:db8::1 falls
  // in interface 3's /64; 2001:db9::1 lies outside that prefix and is still expected on 3.
  struct {
    const char* dest;
    ULONG scope;
    DWORD index;
  } six[] = {{"::1", 0, 1}, {"fe80::77", 2, 2}, {"2001:db8::1", 0, 3}, {"2001:db9::1", 0, 3}};
  for (const auto& row : six) {
    SOCKADDR_IN6 sa{};
    sa.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, row.dest, &sa.sin6_addr), 1);
    sa.sin6_scope_id = row.scope;
    DWORD index = 0;
    ASSERT_EQ(GetBestInterfaceEx((sockaddr*)&sa, &index), (DWORD)NO_ERROR) << row.dest;
    EXPECT_EQ(index, row.index) << row.dest;
  }
  Stand::SetRoutes({{"10.0.0.0", "255.0.0.0", "10.0.0.5", 2, 3, 1}});
  DWORD index = 0;
  EXPECT_EQ(GetBestInterface(inet_addr("8.8.8.8"), &index), (DWORD)ERROR_NETWORK_UNREACHABLE);
}

TEST_F(IpHelperTest, AdaptersAddressesWalk) {
  // 0x1E is 0x02 + 0x04 + 0x08 + 0x10: skip anycast, multicast and DNS servers, include prefixes.
  // Bit 0x01, which would skip unicast addresses, is clear, so the walk below can rely on
  // FirstUnicastAddress.
  const ULONG flags = 0x1E;  // as the route choice for IPv6 targets asks
  ULONG size = 0;
  // This function and GetAdaptersInfo ask for a larger buffer with ERROR_BUFFER_OVERFLOW, where
  // the MIB tables above use ERROR_INSUFFICIENT_BUFFER.
  ASSERT_EQ(GetAdaptersAddresses(AF_INET6, flags, nullptr, nullptr, &size), (ULONG)ERROR_BUFFER_OVERFLOW);
  // The names, addresses and prefixes that the records point to live in the same buffer, so two
  // bare records are not enough.
  ASSERT_GT(size, 2 * sizeof(IP_ADAPTER_ADDRESSES));
  ULONG smaller = size - 1;
  auto small = Sized(smaller);
  EXPECT_EQ(GetAdaptersAddresses(AF_INET6, flags, nullptr, (PIP_ADAPTER_ADDRESSES)small.data(), &smaller),
            (ULONG)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(smaller, size);
  auto buf = Sized(size);
  auto* list = (PIP_ADAPTER_ADDRESSES)buf.data();
  ASSERT_EQ(GetAdaptersAddresses(AF_INET6, flags, nullptr, list, &size), (ULONG)NO_ERROR);

  std::vector<std::string> seen;
  for (auto* a = list; a; a = a->Next) {
    ASSERT_NE(a->FirstUnicastAddress, nullptr);
    const SOCKET_ADDRESS& sa = a->FirstUnicastAddress->Address;
    ASSERT_EQ(sa.lpSockaddr->sa_family, AF_INET6);
    ASSERT_EQ(sa.iSockaddrLength, 28);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &((SOCKADDR_IN6*)sa.lpSockaddr)->sin6_addr, text, sizeof(text));
    // One text per adapter, as type, IPv6 index and address/prefix length: "6 2 fe80::5/64" is an
    // Ethernet adapter with index 2.
    seen.push_back(std::to_string(a->IfType) + " " + std::to_string(a->Ipv6IfIndex) + " " + text + "/" +
                   std::to_string(a->FirstUnicastAddress->OnLinkPrefixLength));
    ASSERT_NE(a->FirstPrefix, nullptr);  // 0x10 includes the prefixes
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"24 1 ::1/128", "6 2 fe80::5/64"}));
  EXPECT_EQ(std::u16string(list->Next->FriendlyName), u"Ethernet");
  EXPECT_EQ(std::string(list->Next->AdapterName), Stand::DefaultNetworkInterfaces()[1].adapterName);

  // IPv4 with gateways; without IPv6 anywhere the IPv6 list is empty.
  size = 0;
  // The needed size depends on family and flags, so the IPv6 figure cannot be reused and the pair
  // of calls starts over.
  ASSERT_EQ(GetAdaptersAddresses(AF_INET, GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr,
                                 &size),
            (ULONG)ERROR_BUFFER_OVERFLOW);
  auto buf4 = Sized(size);
  list = (PIP_ADAPTER_ADDRESSES)buf4.data();
  ASSERT_EQ(GetAdaptersAddresses(AF_INET, GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_PREFIX, nullptr, list, &size),
            (ULONG)NO_ERROR);
  ASSERT_NE(list->Next, nullptr);
  auto* eth = list->Next;
  EXPECT_EQ(V4(((SOCKADDR_IN*)eth->FirstUnicastAddress->Address.lpSockaddr)->sin_addr.s_addr), "10.0.0.5");
  EXPECT_EQ(V4(((SOCKADDR_IN*)eth->FirstPrefix->Address.lpSockaddr)->sin_addr.s_addr), "10.0.0.0");
  EXPECT_EQ(eth->FirstPrefix->PrefixLength, 8u);
  ASSERT_NE(eth->FirstGatewayAddress, nullptr);
  EXPECT_EQ(V4(((SOCKADDR_IN*)eth->FirstGatewayAddress->Address.lpSockaddr)->sin_addr.s_addr), "10.0.0.1");

  auto itfs = Stand::DefaultNetworkInterfaces();
  itfs[0].addresses = {{"127.0.0.1", 8}};
  itfs[1].addresses = {{"10.0.0.5", 8}};
  Stand::SetNetworkInterfaces(itfs);
  EXPECT_EQ(GetAdaptersAddresses(AF_INET6, flags, nullptr, nullptr, &size), (ULONG)ERROR_NO_DATA);
  // The reserved pointer must be null. It is checked ahead of the data, since this fixture would
  // otherwise answer ERROR_NO_DATA as on the call before.
  EXPECT_EQ(GetAdaptersAddresses(AF_INET6, flags, (PVOID)1, nullptr, &size), (ULONG)ERROR_INVALID_PARAMETER);
}

TEST_F(IpHelperTest, AdaptersInfo) {
  auto itfs = Stand::DefaultNetworkInterfaces();
  itfs[1].addresses = {{"10.0.0.5", 8}, {"10.0.0.6", 8}};
  Stand::SetNetworkInterfaces(itfs);
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), (ULONG)ERROR_BUFFER_OVERFLOW);
  // The first address sits in the IpAddressList embedded in the adapter record; the second needs
  // one IP_ADDR_STRING more.
  EXPECT_EQ(size, sizeof(IP_ADAPTER_INFO) + sizeof(IP_ADDR_STRING));  // loopback is not listed
  auto buf = Sized(size);
  auto* info = (PIP_ADAPTER_INFO)buf.data();
  ASSERT_EQ(GetAdaptersInfo(info, &size), (ULONG)NO_ERROR);
  EXPECT_EQ(info->Next, nullptr);
  EXPECT_EQ(info->Type, (UINT)MIB_IF_TYPE_ETHERNET);
  EXPECT_STREQ(info->IpAddressList.IpAddress.String, "10.0.0.5");
  EXPECT_STREQ(info->IpAddressList.IpMask.String, "255.0.0.0");
  ASSERT_NE(info->IpAddressList.Next, nullptr);
  EXPECT_STREQ(info->IpAddressList.Next->IpAddress.String, "10.0.0.6");
  EXPECT_STREQ(info->GatewayList.IpAddress.String, "10.0.0.1");
  EXPECT_STREQ(info->Description, "Ethernet Adapter");

  // Only loopback remains, and as it is not listed the result is empty.
  Stand::SetNetworkInterfaces({Stand::DefaultNetworkInterfaces()[0]});
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), (ULONG)ERROR_NO_DATA);
}

// One GETNEXT walk over the given columns, as the route choice does it:
// names and values in global memory, stopped when the first name leaves
// its column.
std::vector<std::vector<AsnAny>> Walk(decltype(&SnmpExtensionQuery) query, const std::vector<std::vector<UINT>>& cols) {
  std::vector<SnmpVarBind> binds(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    binds[i].name.idLength = (UINT)cols[i].size();
    // The agent moves each name on in place, so the ids must come from the global heap that the
    // GlobalFree at the end expects.
    binds[i].name.ids = (UINT*)GlobalAlloc(GPTR, cols[i].size() * sizeof(UINT));
    std::memcpy(binds[i].name.ids, cols[i].data(), cols[i].size() * sizeof(UINT));
    binds[i].value.asnType = ASN_NULL;
  }
  SnmpVarBindList list{binds.data(), (UINT)binds.size()};
  std::vector<std::vector<AsnAny>> rows;
  for (int guard = 0; guard < 100; ++guard) {
    // Starting at -1 makes the later check for status 0 prove that the query wrote it.
    AsnInteger32 status = -1, index = -1;
    // The binds carry the walk's state: the names this query returns are the starting points of
    // the next one.
    EXPECT_TRUE(query(SNMP_PDU_GETNEXT, &list, &status, &index));
    const auto& first = binds[0].name;
    // Just the first column decides the end, which relies on the columns advancing row by row
    // together. A row that has left the column is dropped before it is stored.
    if (first.idLength < cols[0].size() || std::memcmp(first.ids, cols[0].data(), cols[0].size() * 4) != 0) break;
    EXPECT_EQ(status, 0);
    std::vector<AsnAny> row;
    for (auto& b : binds) {
      AsnAny copy = b.value;
      if (copy.asnType == ASN_IPADDRESS || copy.asnType == ASN_OCTETSTRING) {
        EXPECT_TRUE(copy.asnValue.string.dynamic);
        copy.asnValue.number = 0;
        std::memcpy(&copy.asnValue.number, b.value.asnValue.string.stream,
                    std::min<UINT>(4, b.value.asnValue.string.length));
      }
      row.push_back(copy);
    }
    rows.push_back(row);
  }
  // What remains belongs to the caller: the last names, and the strings marked dynamic.
  for (auto& b : binds) {
    GlobalFree(b.name.ids);
    if ((b.value.asnType == ASN_IPADDRESS || b.value.asnType == ASN_OCTETSTRING) && b.value.asnValue.string.dynamic)
      GlobalFree(b.value.asnValue.string.stream);
  }
  return rows;
}

TEST_F(IpHelperTest, Mib2AgentWalksTheFixture) {
  HMODULE agent = LoadLibraryA("inetmib1.dll");
  ASSERT_NE(agent, nullptr);
  auto init = (decltype(&SnmpExtensionInit))GetProcAddress(agent, "SnmpExtensionInit");
  auto query = (decltype(&SnmpExtensionQuery))GetProcAddress(agent, "SnmpExtensionQuery");
  ASSERT_NE(init, nullptr);
  ASSERT_NE(query, nullptr);
  for (const char* name : {"SnmpExtensionInitEx", "SnmpExtensionTrap"}) EXPECT_NE(GetProcAddress(agent, name), nullptr);
  // A value other than null shows that init itself cleared the handle; the agent offers no trap
  // event.
  HANDLE trap = INVALID_HANDLE_VALUE;
  AsnObjectIdentifier view{};
  ASSERT_TRUE(init(0, &trap, &view));
  EXPECT_EQ(trap, nullptr);
  ASSERT_EQ(view.idLength, 6u);
  EXPECT_EQ(view.ids[5], 1u);

  auto routes = Stand::DefaultRoutes();
  // The highest destination is put first, so the order expected below must come from the agent and
  // not from the route list.
  routes.insert(routes.begin(), {"192.168.5.0", "255.255.255.0", "10.0.0.1", 2, 4, 1});
  Stand::SetRoutes(routes);
  const std::vector<UINT> base = {1, 3, 6, 1, 2, 1, 4, 21, 1};
  auto col = [&](UINT c) {
    auto o = base;
    o.push_back(c);
    return o;
  };
  // Columns 1, 2, 7, 8 and 11 are destination, interface index, next hop, type and mask, so
  // rows[1][4] is the mask of the second route.
  auto rows = Walk(query, {col(1), col(2), col(7), col(8), col(11)});
  ASSERT_EQ(rows.size(), 4u);  // in destination order
  EXPECT_EQ(V4((DWORD)rows[0][0].asnValue.number), "0.0.0.0");
  EXPECT_EQ(V4((DWORD)rows[1][0].asnValue.number), "10.0.0.0");
  EXPECT_EQ(V4((DWORD)rows[1][4].asnValue.number), "255.0.0.0");
  EXPECT_EQ(rows[1][1].asnValue.number, 2);
  EXPECT_EQ(rows[1][3].asnValue.number, MIB_IPROUTE_TYPE_DIRECT);
  EXPECT_EQ(V4((DWORD)rows[3][0].asnValue.number), "192.168.5.0");
  EXPECT_EQ(V4((DWORD)rows[3][2].asnValue.number), "10.0.0.1");
  EXPECT_EQ(rows[0][0].asnType, ASN_IPADDRESS);

  rows = Walk(query, {{1, 3, 6, 1, 2, 1, 4, 20, 1, 1}, {1, 3, 6, 1, 2, 1, 4, 20, 1, 2}, {1, 3, 6, 1, 2, 1, 4, 20, 1, 3}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(V4((DWORD)rows[0][0].asnValue.number), "10.0.0.5");
  EXPECT_EQ(rows[0][1].asnValue.number, 2);
  EXPECT_EQ(V4((DWORD)rows[1][2].asnValue.number), "255.0.0.0");

  // A single value, not a table: the first GETNEXT finds the interface count, the second leaves
  // the prefix, so one row results.
  rows = Walk(query, {{1, 3, 6, 1, 2, 1, 2, 1}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].asnValue.number, 2);

  // An empty table ends the walk at once; past the view is "no such name".
  Stand::SetRoutes({});
  EXPECT_TRUE(Walk(query, {col(1), col(2)}).empty());
  SnmpVarBind past{};
  // This is the last object of the view. GETNEXT finds no successor and reports the bind at fault
  // with an index counted from 1, while GET on the same name succeeds.
  UINT beyond[] = {1, 3, 6, 1, 2, 1, 4, 23, 0};
  past.name = {9, (UINT*)GlobalAlloc(GPTR, sizeof(beyond))};
  std::memcpy(past.name.ids, beyond, sizeof(beyond));
  SnmpVarBindList one{&past, 1};
  AsnInteger32 status = 0, index = 0;
  EXPECT_TRUE(query(SNMP_PDU_GETNEXT, &one, &status, &index));
  EXPECT_EQ(status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(query(SNMP_PDU_GET, &one, &status, &index));
  EXPECT_EQ(status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(past.value.asnType, ASN_COUNTER32);
  GlobalFree(past.name.ids);
  // query points into the agent, so the module is released after the last call through it.
  FreeLibrary(agent);
}

}  // namespace
