/*
 * Checks how the socket library is bound at run time on a simulated machine. Which modules and
 * exports are present decides what load answers, whether the extended API is reported and which
 * resolver is chosen. A test arranges these through Stand, triggers the binding directly or
 * through a network-layer call, then reads the table and the Winsock counters. The binding is
 * process-wide, so anything it should see has to be arranged before the first use; a reset hook
 * registered with Stand unloads it.
 */
#include "net/socket_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/log_test_support.h"
#include "net/datagram.h"
#include "net/resolver.h"
#include "net/test_support.h"

namespace Qvpf {
namespace {

class SocketApi : public Stand::MachineTest {};

TEST_F(SocketApi, AllExportsGiveTheExtendedApiAndTheProtocolIndependentResolver) {
  EXPECT_FALSE(NNqcSocketAPI::is_loaded());
  EXPECT_EQ(NNqcSocketAPI::load(), 0);
  EXPECT_TRUE(NNqcSocketAPI::is_loaded());
  EXPECT_TRUE(NNqcSocketAPI::has_extended_api());
  EXPECT_NE(NNqcSocketAPI::api.getaddrinfo, nullptr);
  EXPECT_NE(NNqcSocketAPI::api.freeaddrinfo, nullptr);
  EXPECT_EQ(NNqcSocketAPI::load(), 0);
  int32_t type = 0;
  EXPECT_EQ(nqc_get_address_type("::1", &type), 0);
  EXPECT_EQ(type, NQC_ADDR_IPV6);
  // Kind 2 goes with a bound getaddrinfo; the next test hides that export and gets 1.
  EXPECT_EQ(nqc_resolver_kind(), 2);
}

TEST_F(SocketApi, WithoutGetaddrinfoTheLegacyResolverAndNoIpv6Socket) {
  // Has to come before load, because the exports are looked up when the library is bound.
  HideExtendedApi();
  EXPECT_EQ(NNqcSocketAPI::load(), 0);
  EXPECT_FALSE(NNqcSocketAPI::has_extended_api());
  // Not looked up after the first missing one.
  EXPECT_EQ(NNqcSocketAPI::api.getnameinfo, nullptr);
  EXPECT_EQ(NNqcSocketAPI::api.freeaddrinfo, nullptr);
  // A junk non-null value, so the null check below proves that the failing call itself clears the
  // output.
  DataGramSocket* socket = reinterpret_cast<DataGramSocket*>(1);
  EXPECT_EQ(nqc_create_socket(NQC_ADDR_IPV6, &socket), NQC_E_NOVALUE);
  EXPECT_EQ(socket, nullptr);
  EXPECT_EQ(nqc_resolver_kind(), 1);
  EXPECT_EQ(Stand::GetWinsockCounts().startups, 0);  // no socket was opened
  // IPv4 still works through the Winsock 1.1 functions.
  ASSERT_EQ(nqc_create_socket(NQC_ADDR_IPV4, &socket), 0);
  socket->release();
}

TEST_F(SocketApi, WithoutAnyLibraryTheLoadFailsAndIsRetried) {
  Stand::SetModuleLoadFails(u"ws2_32.dll", true);
  Stand::SetModuleLoadFails(u"wsock32.dll", true);
  EXPECT_EQ(NNqcSocketAPI::load(), -10);
  EXPECT_EQ(NNqcSocketAPI::startup_v22(), -10);
  EXPECT_FALSE(NNqcSocketAPI::has_extended_api());
  NNqcSocketAPI::cleanup();  // nothing bound: no call
  // Unlike -1, the answer -10 is not remembered: with ws2_32.dll back, the next load binds
  // although wsock32.dll still fails.
  Stand::SetModuleLoadFails(u"ws2_32.dll", false);
  EXPECT_EQ(NNqcSocketAPI::load(), 0);
}

TEST_F(SocketApi, OnlyTheOlderLibraryIsUsedWhenTheNewOneIsMissing) {
  Stand::SetModuleLoadFails(u"ws2_32.dll", true);
  EXPECT_EQ(NNqcSocketAPI::load(), 0);
  EXPECT_FALSE(NNqcSocketAPI::has_extended_api());
}

TEST_F(SocketApi, AMissingRequiredExportFailsEveryLaterUse) {
  // One missing required export is enough to fail the whole binding, even with all the others
  // present.
  Stand::SetExportHidden(u"ws2_32.dll", "sendto", true);
  EXPECT_EQ(NNqcSocketAPI::load(), -1);
  EXPECT_FALSE(NNqcSocketAPI::is_loaded());
  EXPECT_EQ(NNqcSocketAPI::api.sendto, nullptr);
  EXPECT_EQ(NNqcSocketAPI::api.WSAStartup, nullptr);  // the table was cleared
  // The failure stays: no retry, and nothing reaches an unbound entry.
  Stand::SetExportHidden(u"ws2_32.dll", "sendto", false);
  EXPECT_EQ(NNqcSocketAPI::load(), -1);
  EXPECT_EQ(NNqcSocketAPI::startup_v11(), -1);
  EXPECT_EQ(NNqcSocketAPI::startup_v22(), -1);
  NNqcSocketAPI::cleanup();
  DataGramSocket* socket = nullptr;
  // The load's -1 comes through as the socket's result, and the count below shows that no start
  // was attempted.
  EXPECT_EQ(nqc_create_socket(NQC_ADDR_IPV4, &socket), -1);
  EXPECT_EQ(socket, nullptr);
  EXPECT_EQ(Stand::GetWinsockCounts().startups, 0);
}

// Looks for part of a line, because the session writes a prefix before the message.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(SocketApi, TheMissingExportIsLoggedOnTheSocketSession) {
  int32_t error = 0;
  INqcLogSession* session = nqc_log_get_manager()->get_session("socket", &error);
  ASSERT_NE(session, nullptr);
  RecordingSink sink("rec");
  // Admits the trace lines as well as the failure, since enter and exit are expected below.
  session->set_mask(NQC_LOG_ALL);
  session->set_flags(0);
  ASSERT_EQ(session->add_sink(&sink), 0);
  Stand::SetExportHidden(u"ws2_32.dll", "getsockname", true);
  EXPECT_EQ(NNqcSocketAPI::load(), -1);
  EXPECT_TRUE(HasLine(sink.lines, "[NNqcSocketAPI::set_api] enter."));
  // 127 is ERROR_PROC_NOT_FOUND, the GetProcAddress error for a name the module does not export.
  EXPECT_TRUE(HasLine(sink.lines, "[NNqcSocketAPI::set_api] fail GetProcAddress \"getsockname\": GetLastError()=127"));
  EXPECT_TRUE(HasLine(sink.lines, "[NNqcSocketAPI::set_api] exit."));
  nqc_log_destroy_manager();  // before the sink goes
}

TEST_F(SocketApi, StartsAndCleanupsAreBalanced) {
  {
    NNqcSocketAPI::Startup22Scope a;
    NNqcSocketAPI::Startup11Scope b;
    EXPECT_EQ(a.result(), 0);
    EXPECT_EQ(b.result(), 0);
    // Both scopes hold a start of their own, so two are active until the block ends.
    EXPECT_EQ(Stand::GetWinsockCounts().active, 2);
  }
  EXPECT_EQ(Stand::GetWinsockCounts().active, 0);
  int32_t type = 0;
  ASSERT_EQ(nqc_get_address_type("127.0.0.1", &type), 0);
  bool same = false;
  ASSERT_EQ(nqc_same_host("::1", "0::1", &same), 0);
  for (int32_t t : {NQC_ADDR_IPV4, NQC_ADDR_IPV6}) {
    DataGramSocket* socket = nullptr;
    ASSERT_EQ(nqc_create_socket(t, &socket), 0);
    // A live socket keeps a start active; its release below has to give it back.
    EXPECT_GT(Stand::GetWinsockCounts().active, 0);
    socket->release();
  }
  Stand::WinsockCounts counts = Stand::GetWinsockCounts();
  // The two scopes account for two starts, so a higher count shows that the later calls made their
  // own.
  EXPECT_GT(counts.startups, 2);
  EXPECT_EQ(counts.startups, counts.cleanups);
  EXPECT_EQ(counts.active, 0);
}

TEST_F(SocketApi, ConcurrentFirstUsersBindOnce) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Nothing is loaded beforehand, so the eight threads compete for the first binding. They only
  // count failures; the checks run after the join.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      int32_t type = 0;
      if (nqc_get_address_type("::1", &type) != 0 || type != NQC_ADDR_IPV6) ++failures;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(nqc_resolver_kind(), 2);
  EXPECT_EQ(Stand::GetWinsockCounts().active, 0);
}

TEST_F(SocketApi, AFailedStartIsNotCleanedUp) {
  // Binding first makes sure that WSAStartup is what fails below, not the load.
  ASSERT_EQ(NNqcSocketAPI::load(), 0);
  Stand::SetWinsockCallFails("WSAStartup", WSASYSNOTREADY);
  {
    NNqcSocketAPI::Startup22Scope scope;
    EXPECT_EQ(scope.result(), -1);
  }
  DataGramSocket* socket = nullptr;
  EXPECT_EQ(nqc_create_socket(NQC_ADDR_IPV4, &socket), -1);
  Stand::SetWinsockCallFails("WSAStartup", 0);
  // A failed start holds nothing, so a WSACleanup for it could end a start that belongs to someone
  // else.
  EXPECT_EQ(Stand::GetWinsockCounts().cleanups, 0);
}

}  // namespace
}  // namespace Qvpf
