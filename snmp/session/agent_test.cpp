// The facade against a real agent: Debian's snmpd, started for each test
// on 127.0.0.1 with a generated configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "session/get_data.h"
#include "session/test_support.h"

namespace Qvpf {
namespace {

const char* const kConfig =
    "rocommunity public 127.0.0.1\n"
    "rwcommunity private 127.0.0.1\n"
    "sysDescr Scripted office printer\n"
    "sysContact ops@example.test\n"
    "sysName probe-agent\n"
    "sysLocation Lab 3\n"
    "sysServices 72\n";

class AgentTest : public SessionTestBase {
 protected:
  void SetUp() override {
    SessionTestBase::SetUp();
    if (!SnmpdAgent::Installed()) GTEST_SKIP() << "/usr/sbin/snmpd is not installed";
    folder_ = Machine() + "/snmpd";
    std::filesystem::create_directories(folder_);
    std::string why;
    ASSERT_TRUE(agent_.Start(folder_, kConfig, &why)) << why;
  }

  CNqcGetData* Open(int32_t timeout = 3000) {
    auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
    EXPECT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), 0, nullptr, timeout, 1, 0), 0);
    return data;
  }

  std::string folder_;
  SnmpdAgent agent_;
};

TEST_F(AgentTest, GetIntAndGetStringOverVersion1) {
  CNqcGetData* data = Open();
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.7", 1), 0);
  int32_t services = 0;
  EXPECT_EQ(data->get_int(&services), 0);
  EXPECT_EQ(services, 72);
  data->release();

  struct Case {
    const char* oid;
    const char* text;
  };
  for (const Case& c : {Case{"1.3.6.1.2.1.1.1", "Scripted office printer"}, Case{"1.3.6.1.2.1.1.5", "probe-agent"},
                        Case{"1.3.6.1.2.1.1.6", "Lab 3"}}) {
    data = Open();
    ASSERT_EQ(data->add_oid(c.oid, 1), 0);
    char buffer[256] = {};
    EXPECT_EQ(data->get_string(buffer), 0);
    EXPECT_STREQ(buffer, c.text);
    data->release();
  }

  // A v1 agent answers an unknown name with noSuchName.
  data = Open();
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.99", 1), 0);
  EXPECT_EQ(data->get_int(&services), NQC_E_NOVALUE);
  data->release();
  // A community the agent does not know gets no answer at all.
  data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  ASSERT_EQ(data->set_community("nobody"), 0);
  ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), 0, nullptr, 200, 0, 0), 0);
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.7", 1), 0);
  EXPECT_EQ(data->get_int(&services), NQC_E_TIMEOUT);
  data->release();
}

TEST_F(AgentTest, WalkGivesWhatSnmpwalkGives) {
  const char* root = "1.3.6.1.2.1.1";
  int exit_code = -1;
  std::string listing = RunSnmpTool(folder_,
                                    {"/usr/bin/snmpwalk", "-v1", "-c", "public", "-On", "-OQ", "-Ot", "-Oe", "-t", "3",
                                     "127.0.0.1:" + std::to_string(agent_.port()), root},
                                    &exit_code);
  ASSERT_EQ(exit_code, 0) << listing;
  std::vector<std::pair<std::string, std::string>> expected;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    size_t sep = line.find(" = ");
    ASSERT_NE(sep, std::string::npos) << line;
    std::string oid = line.substr(1, sep - 1);  // without the leading dot
    std::string value = line.substr(sep + 3);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty() && value[0] == '.') value = value.substr(1);
    expected.push_back({oid, value});
  }
  ASSERT_GT(expected.size(), 8u);

  CNqcGetData* data = Open();
  ASSERT_EQ(data->add_oid(root, 0), 0);
  INqcPtrList<INqsPdu>* list = CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(nullptr);
  ASSERT_EQ(data->walk(list, root), 0);
  std::vector<std::pair<std::string, std::string>> walked;
  INqcPtrListPosition* position = list->create_position(nullptr);
  while (INqsPdu* pdu = list->get_at(position)) {
    INqsVarBind* first = pdu->get_bindings()->get_index(0);
    walked.push_back({OidText(first->get_object_id()), TextOf(first->get_value())});
    list->move_next(position);
  }
  list->release_position(position);
  list->release();
  data->release();

  ASSERT_EQ(walked.size(), expected.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(walked[i].first, expected[i].first);
    if (expected[i].first != "1.3.6.1.2.1.1.3.0") {  // sysUpTime moves
      EXPECT_EQ(walked[i].second, expected[i].second);
    }
  }
}

class AgentIpv6Test : public SessionTestBase {};

// The same query over IPv6, as statmon sends it for an IPv6 host text: the
// answer from ::1 is the destination's.
TEST_F(AgentIpv6Test, GetOverTheIpv6Loopback) {
  if (!SnmpdAgent::Installed()) GTEST_SKIP() << "/usr/sbin/snmpd is not installed";
  if (!HostHasIpv6Loopback()) GTEST_SKIP() << "the host has no IPv6 loopback";
  std::string folder = Machine() + "/snmpd6";
  std::filesystem::create_directories(folder);
  SnmpdAgent agent;
  std::string why;
  ASSERT_TRUE(agent.Start(folder, std::string(kConfig) + "rocommunity6 public ::1\n", &why, true)) << why;
  auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  int32_t type = 0;
  ASSERT_EQ(data->get_address_type("::1", &type), 0);
  ASSERT_EQ(data->open("::1", type, agent.port(), 0, nullptr, 3000, 1, 0), 0);
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.5", 1), 0);
  char buffer[256] = {};
  EXPECT_EQ(data->get_string(buffer), 0);
  EXPECT_STREQ(buffer, "probe-agent");
  data->release();
}

TEST_F(AgentTest, RefusedSetIsNoValue) {
  // sysContact comes from the configuration: not writable, with either
  // community (a version-1 agent says noSuchName or noAccess).
  for (const char* community : {"public", "private"}) {
    SCOPED_TRACE(community);
    auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
    ASSERT_EQ(data->set_community(community), 0);
    ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), 0, nullptr, 3000, 1, 0), 0);
    ASSERT_EQ(data->add_oid_value("1.3.6.1.2.1.1.4", "0", 5), 0);
    EXPECT_EQ(data->set(), NQC_E_NOVALUE);
    data->release();
  }
}

}  // namespace
}  // namespace Qvpf
