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
    "sysServices 72\n"
    "createUser shauser SHA \"sha auth phrase\" AES \"sha priv phrase\"\n"
    "rouser shauser priv\n";

NqcSnmpV3Params ShaAes() {
  return {"shauser", 2, 2, 2, "sha auth phrase", "sha priv phrase", ""};  // authPriv, HMAC-SHA-1, AES-128
}

using Listing = std::vector<std::pair<std::string, std::string>>;

// What snmpwalk prints with numeric names and bare values, as pairs.
Listing SnmpwalkListing(const std::string& folder, std::vector<std::string> arguments) {
  int exit_code = -1;
  std::string listing = RunSnmpTool(folder, arguments, &exit_code);
  EXPECT_EQ(exit_code, 0) << listing;
  Listing expected;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    size_t sep = line.find(" = ");
    EXPECT_NE(sep, std::string::npos) << line;
    if (sep == std::string::npos) continue;
    std::string oid = line.substr(1, sep - 1);  // without the leading dot
    std::string value = line.substr(sep + 3);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty() && value[0] == '.') value = value.substr(1);
    expected.push_back({oid, value});
  }
  return expected;
}

// The facade's walk of the root, as pairs.
Listing FacadeWalk(CNqcGetData* data, const char* root, int32_t* result) {
  Listing walked;
  *result = data->add_oid(root, 0);
  if (*result != 0) return walked;
  INqcPtrList<INqsPdu>* list = CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(nullptr);
  *result = data->walk(list, root);
  INqcPtrListPosition* position = list->create_position(nullptr);
  while (INqsPdu* pdu = list->get_at(position)) {
    INqsVarBind* first = pdu->get_bindings()->get_index(0);
    walked.push_back({OidText(first->get_object_id()), TextOf(first->get_value())});
    list->move_next(position);
  }
  list->release_position(position);
  list->release();
  return walked;
}

void ExpectSameListing(const Listing& walked, const Listing& expected) {
  ASSERT_GT(expected.size(), 8u);
  ASSERT_EQ(walked.size(), expected.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(walked[i].first, expected[i].first);
    if (expected[i].first != "1.3.6.1.2.1.1.3.0") {  // sysUpTime moves
      EXPECT_EQ(walked[i].second, expected[i].second);
    }
  }
}

class AgentTest : public SessionTestBase {
 protected:
  void SetUp() override {
    SessionTestBase::SetUp();
    ASSERT_TRUE(SnmpdAgent::Installed()) << "/usr/sbin/snmpd is not installed (scripts/setup.sh installs it)";
    folder_ = Machine() + "/snmpd";
    std::filesystem::create_directories(folder_);
    std::string why;
    ASSERT_TRUE(agent_.Start(folder_, kConfig, &why)) << why;
  }
  void TearDown() override {
    agent_.Stop();
    SessionTestBase::TearDown();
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
  Listing expected = SnmpwalkListing(folder_, {"/usr/bin/snmpwalk", "-v1", "-c", "public", "-On", "-OQ", "-Ot", "-Oe",
                                               "-t", "3", "127.0.0.1:" + std::to_string(agent_.port()), root});
  CNqcGetData* data = Open();
  int32_t result = -1;
  Listing walked = FacadeWalk(data, root, &result);
  data->release();
  EXPECT_EQ(result, 0);
  ExpectSameListing(walked, expected);
}

// SNMPv3 through the facade on the agent's own (non-standard) port: the
// same values snmpwalk finds with the same user, and every step of the walk
// goes to that port.
TEST_F(AgentTest, Version3GetsAndWalksAsSnmpwalkDoes) {
  NqcSnmpV3Params security = ShaAes();
  auto open_v3 = [&] {
    auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
    EXPECT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), NQS_VERSION_3, &security, 3000, 1, 0), 0);
    return data;
  };
  CNqcGetData* data = open_v3();
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.7", 1), 0);
  int32_t services = 0;
  EXPECT_EQ(data->get_int(&services), 0);
  EXPECT_EQ(services, 72);
  data->release();
  data = open_v3();
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.1", 1), 0);
  char buffer[256] = {};
  EXPECT_EQ(data->get_string(buffer), 0);
  EXPECT_STREQ(buffer, "Scripted office printer");
  data->release();

  const char* root = "1.3.6.1.2.1.1";
  Listing expected = SnmpwalkListing(
      folder_, {"/usr/bin/snmpwalk", "-v3", "-l", "authPriv", "-u", "shauser", "-a", "SHA", "-A", "sha auth phrase",
                "-x", "AES", "-X", "sha priv phrase", "-On", "-OQ", "-Ot", "-Oe", "-t", "3",
                "127.0.0.1:" + std::to_string(agent_.port()), root});
  data = open_v3();
  int32_t result = -1;
  Listing walked = FacadeWalk(data, root, &result);
  data->release();
  EXPECT_EQ(result, 0);
  ExpectSameListing(walked, expected);
}

// One object's SNMPv3 requests share the session opened for its target and
// credentials; a pass phrase changed between two requests gives the next
// request a session with keys of its own: the agent refuses it, and once
// the phrase is right again a walk gives what snmpwalk gives.
TEST_F(AgentTest, Version3RequestsOfOneObjectFollowAChangedPassPhrase) {
  NqcSnmpV3Params security = ShaAes();
  auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), NQS_VERSION_3, &security, 1000, 0, 0), 0);
  void* view = nullptr;
  data->target()->query(NQS_VIEW_USM, &view);
  auto* usm = static_cast<INqsUsmTarget*>(view);
  ASSERT_NE(usm, nullptr);
  auto services = [&] {
    EXPECT_EQ(data->add_oid("1.3.6.1.2.1.1.7", 1), 0);
    int32_t value = 0;
    const int32_t result = data->get_int(&value);
    // A refused request leaves its binding: the next one starts afresh.
    while (INqsVarBind* left = data->request()->get_bindings()->take_first()) left->release();
    return result == 0 ? value : -1;
  };
  EXPECT_EQ(services(), 72);
  EXPECT_EQ(services(), 72);
  for (const char* wrong : {"not the auth phrase", "sha auth phrase"}) {
    SCOPED_TRACE(wrong);
    ASSERT_EQ(usm->set_auth_pass(wrong), 0);
    ASSERT_EQ(usm->set_priv_pass(std::string(wrong) == "sha auth phrase" ? "not the priv phrase" : "sha priv phrase"),
              0);
    EXPECT_EQ(services(), -1);
  }
  ASSERT_EQ(usm->set_auth_pass("sha auth phrase"), 0);
  ASSERT_EQ(usm->set_priv_pass("sha priv phrase"), 0);
  EXPECT_EQ(services(), 72);

  const char* root = "1.3.6.1.2.1.1";
  Listing expected = SnmpwalkListing(
      folder_, {"/usr/bin/snmpwalk", "-v3", "-l", "authPriv", "-u", "shauser", "-a", "SHA", "-A", "sha auth phrase",
                "-x", "AES", "-X", "sha priv phrase", "-On", "-OQ", "-Ot", "-Oe", "-t", "3",
                "127.0.0.1:" + std::to_string(agent_.port()), root});
  int32_t result = -1;
  Listing walked = FacadeWalk(data, root, &result);
  data->release();
  EXPECT_EQ(result, 0);
  ExpectSameListing(walked, expected);
}

// An agent answers a name it does not have with an exception value
// (noSuchObject, noSuchInstance): the caller's buffer stays as it was and the
// answer is the failure code, over v3 as over v1 (whose agent says
// noSuchName instead). Every read asks afresh: a read takes the answered
// binding out of the object.
TEST_F(AgentTest, MissingNamesAreNoValueOverVersion1AndVersion3) {
  NqcSnmpV3Params security = ShaAes();
  for (int32_t version : {NQS_VERSION_1, NQS_VERSION_3}) {
    for (const char* oid : {"1.3.6.1.2.1.1.99", "1.3.6.1.2.1.1.7.5", "1.3.6.1.2.1.1"}) {
      SCOPED_TRACE(std::string(oid) + (version == NQS_VERSION_3 ? " v3" : " v1"));
      auto open = [&] {
        auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
        EXPECT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), version,
                             version == NQS_VERSION_3 ? &security : nullptr, 3000, 1, 0),
                  0);
        EXPECT_EQ(data->add_oid(oid, 0), 0);
        return data;
      };
      CNqcGetData* data = open();
      int32_t value = 12345;
      EXPECT_EQ(data->get_int(&value), NQC_E_NOVALUE);
      EXPECT_EQ(value, 12345);
      data->release();
      data = open();
      char buffer[256] = "untouched";
      EXPECT_EQ(data->get_string(buffer), NQC_E_NOVALUE);
      EXPECT_STREQ(buffer, "untouched");
      data->release();
    }
  }
}

// Process-wide state of both paths, in one process: v1, v3, v1 again.
TEST_F(AgentTest, Version1AndVersion3TakeTurnsInOneProcess) {
  NqcSnmpV3Params security = ShaAes();
  struct Step {
    int32_t version;
    const char* oid;
    const char* text;
  };
  const Step steps[] = {{NQS_VERSION_1, "1.3.6.1.2.1.1.5", "probe-agent"},
                        {NQS_VERSION_3, "1.3.6.1.2.1.1.6", "Lab 3"},
                        {NQS_VERSION_1, "1.3.6.1.2.1.1.1", "Scripted office printer"},
                        {NQS_VERSION_3, "1.3.6.1.2.1.1.5", "probe-agent"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.oid);
    auto* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
    ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent_.port(), step.version,
                         step.version == NQS_VERSION_3 ? &security : nullptr, 3000, 1, 0),
              0);
    ASSERT_EQ(data->add_oid(step.oid, 1), 0);
    char buffer[256] = {};
    EXPECT_EQ(data->get_string(buffer), 0);
    EXPECT_STREQ(buffer, step.text);
    data->release();
  }
}

class AgentIpv6Test : public SessionTestBase {};

// The same query over IPv6, as statmon sends it for an IPv6 host text: the
// answer from ::1 is the destination's.
TEST_F(AgentIpv6Test, GetOverTheIpv6Loopback) {
  ASSERT_TRUE(SnmpdAgent::Installed()) << "/usr/sbin/snmpd is not installed (scripts/setup.sh installs it)";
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
