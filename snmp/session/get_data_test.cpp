// The device-query facade against a scripted agent.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "session/get_data.h"
#include "session/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using Binding = std::pair<std::string, INqsSnmpValue*>;

// A response to `request` with the given bindings (values handed over).
Bytes Reply(const Request& request, const std::vector<Binding>& bindings, int32_t status = 0, int64_t index = 0) {
  // The guard owns the PDU, which is released when Reply() returns; by then EncodeMessage() has
  // turned it into the bytes.
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  pdu->set_command(NQS_CMD_RESPONSE);
  // The request's id is echoed because RequestSession drops an answer that carries any other id
  // and goes on waiting.
  pdu->set_request_id(request.request_id);
  pdu->set_error_status(status);
  pdu->set_error_index(index);
  // EXPECT and not ASSERT, since gtest's ASSERT macros can only be used in functions that return
  // void.
  for (const Binding& b : bindings) EXPECT_EQ(pdu->add_binding(NewOid(b.first.c_str()), b.second), 0);
  return EncodeMessage(pdu.get(), request.community.c_str());
}

INqsSnmpValue* Text(const std::string& text) {
  return nqs_create_value_from_text(text.c_str(), NQS_TAG_OCTET_STRING, nullptr);
}
INqsSnmpValue* Tagged(int32_t tag) { return nqs_create_value(tag, nullptr); }

// Answers every request with one binding made by `make` (a fresh value
// per answer) and the given status.
ScriptedAgent::Script AnswerWith(std::function<INqsSnmpValue*()> make, int32_t status = 0) {
  // Captured by value: the script is called long after AnswerWith() has returned.
  return [make, status](ScriptedAgent::Exchange& e) {
    std::vector<Binding> bindings;
    // An empty `make` is allowed and gives each binding a null value.
    for (const std::string& oid : e.request.oids) bindings.push_back({oid, make ? make() : nullptr});
    // SNMP error indexes count from 1, so a failure blames the first binding; status 0 goes with
    // index 0.
    e.reply(Reply(e.request, bindings, status, status ? 1 : 0));
  };
}

// Fixture for tests that use one facade object at a time. The object sits in data_, so TearDown()
// releases it even when an ASSERT leaves the test early. A test that releases the object itself
// must also set data_ to null, or it would be released twice.
class GetDataTest : public SessionTestBase {
 protected:
  void TearDown() override {
    if (data_) data_->release();
    Stand::MachineTest::TearDown();
  }

  // Opens a new object for the scripted agent on the loopback address. Retries are 0, so each
  // exchange sends its request once and the tests can count requests exactly; a maximum size of 0
  // selects the default. The pointer in data_ is overwritten unseen, so a loop has to release the
  // previous object first.
  CNqcGetData* Open(uint16_t port, int32_t version = 0, int32_t timeout = 2000) {
    // Starts at 1 so that the check below proves the factory wrote its 0.
    int32_t result = 1;
    data_ = static_cast<CNqcGetData*>(nqc_new_get_data(&result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data_->open("127.0.0.1", NQC_ADDR_IPV4, port, version, nullptr, timeout, 0, 0), 0);
    return data_;
  }

  CNqcGetData* data_ = nullptr;
};

// The size argument is an upper wish, not a demand: 0 selects the limit of the address type, a
// larger value is cut to it and a smaller one is kept. With IPv4 that gives 0 to 1400, 1401 to
// 1400 and 484 to 484; with IPX 547 becomes 546 and 300 stays. The row 0xFFFFFFFF would show a
// comparison made in signed arithmetic, where it is -1 and passes as small.
TEST_F(GetDataTest, OpenClampsTheMessageSize) {
  struct Case {
    uint32_t size;
    int32_t type;
    const char* host;
    uint64_t expected;
  };
  const Case cases[] = {
      {0, NQC_ADDR_IPV4, "127.0.0.1", 1400},         {5000, NQC_ADDR_IPV6, "::1", 1400},
      {1400, NQC_ADDR_IPV4, "127.0.0.1", 1400},      {1401, NQC_ADDR_IPV4, "127.0.0.1", 1400},
      {484, NQC_ADDR_IPV4, "127.0.0.1", 484},        {0, NQC_ADDR_IPX, "00000001:0a0b0c0d0e0f", 546},
      {300, NQC_ADDR_IPX, "00000001:0a0b0c0d0e0f", 300}, {547, NQC_ADDR_IPX, "00000001:0a0b0c0d0e0f", 546},
      {0xFFFFFFFFu, NQC_ADDR_IPV4, "127.0.0.1", 1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " type " + std::to_string(c.type));
    CNqcGetData* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
    // No agent is needed: the test only reads the target that open() built and exchanges nothing.
    ASSERT_EQ(data->open(c.host, c.type, 161, 0, nullptr, 3000, 1, c.size), 0);
    ASSERT_NE(data->target(), nullptr);
    EXPECT_EQ(data->target()->get_max_size(), c.expected);
    data->release();
  }
}

TEST_F(GetDataTest, VersionChoosesTheTarget) {
  // Every version but 2 is an SNMPv1 community target.
  for (int32_t version : {0, 1, 3, -1}) {
    SCOPED_TRACE(version);
    CNqcGetData* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
    // The community is set before open(), and the target is then expected to carry it.
    ASSERT_EQ(data->set_community("private"), 0);
    ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, 161, version, nullptr, 3000, 1, 0), 0);
    INqsSnmpTarget* target = data->target();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->is_usm(), 0);
    EXPECT_EQ(target->get_version(), NQS_VERSION_1);
    EXPECT_EQ(target->get_timeout(), 3000);
    EXPECT_EQ(target->get_retries(), 1);
    EXPECT_STREQ(target->get_address()->get_host_text(), "127.0.0.1");
    EXPECT_EQ(target->get_address()->get_port(), 161);
    INqsCommunityTarget* community = nullptr;
    // query() gives another view of the same target. The test does not release it, and it must not
    // be used once the object is released.
    target->query(NQS_VIEW_COMMUNITY, reinterpret_cast<void**>(&community));
    ASSERT_NE(community, nullptr);
    EXPECT_STREQ(community->get_community(), "private");
    data->release();
  }

  // The order of the fields can be read from the checks below: name, level, authentication and
  // privacy protocol, then the two passphrases.
  NqcSnmpV3Params security{"operator", 2, 1, 1, "authpass1", "privpass1", ""};
  CNqcGetData* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  // The argument 2 yields a target that reports NQS_VERSION_3, so the facade's version numbers
  // must not be mixed up with the NQS_VERSION constants.
  ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, 161, 2, &security, 3000, 1, 0), 0);
  INqsUsmTarget* usm = nullptr;
  data->target()->query(NQS_VIEW_USM, reinterpret_cast<void**>(&usm));
  ASSERT_NE(usm, nullptr);
  EXPECT_EQ(usm->get_version(), NQS_VERSION_3);
  EXPECT_STREQ(usm->get_security_name(), "operator");
  EXPECT_EQ(usm->get_security_level(), 2);
  EXPECT_EQ(usm->get_auth_protocol(), 1);
  EXPECT_EQ(usm->get_priv_protocol(), 1);
  EXPECT_STREQ(usm->get_auth_pass(), "authpass1");
  EXPECT_STREQ(usm->get_priv_pass(), "privpass1");
  EXPECT_EQ(usm->get_max_size(), 1400u);
  // A second open starts over (ASan would report what the first left).
  EXPECT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, 161, 2, nullptr, 3000, 1, 0), NQC_E_INVALIDARG);
  EXPECT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, 161, 0, nullptr, 3000, 1, 0), 0);
  EXPECT_EQ(data->target()->is_usm(), 0);
  data->release();
}

// Of 300 characters 255 are kept, and the long text is cut with success instead of being refused.
// The cut is checked twice, in the stored field and in the request that the agent received.
TEST_F(GetDataTest, CommunityIsCutToItsField) {
  ScriptedAgent agent(AnswerWith([] { return NewInt(1); }));
  CNqcGetData* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  // Set by hand because the test needs the object before it is opened, which Open() does not allow
  // for.
  data_ = data;
  EXPECT_STREQ(data->community(), NQC_DEFAULT_COMMUNITY);
  EXPECT_EQ(data->set_community(nullptr), NQC_E_INVALIDARG);
  std::string long_text(300, 'c');
  EXPECT_EQ(data->set_community(long_text.c_str()), 0);
  EXPECT_EQ(std::strlen(data->community()), 255u);
  ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, agent.port(), 0, nullptr, 2000, 0, 0), 0);
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.7", 1), 0);
  int32_t value = 0;
  ASSERT_EQ(data->get_int(&value), 0);
  ASSERT_EQ(agent.seen().size(), 1u);
  EXPECT_EQ(agent.seen()[0].community, std::string(255, 'c'));
}

// A flag of 1 appends ".0", the instance of a scalar, and 0 leaves the identifier as given.
// add_oid_value() appends its second argument after a dot, so "1.3.6.1.2.1.1.3" with "4.5" becomes
// "1.3.6.1.2.1.1.3.4.5"; a null there appends nothing.
TEST_F(GetDataTest, AddOidFlagAppendsZero) {
  ScriptedAgent agent(AnswerWith([] { return NewInt(7); }));
  CNqcGetData* data = Open(agent.port());
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.1", 1), 0);
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.2", 0), 0);
  ASSERT_EQ(data->add_oid_value("1.3.6.1.2.1.1.3", "4.5", 9), 0);
  ASSERT_EQ(data->add_oid_value("1.3.6.1.2.1.1.4", nullptr, 9), 0);
  // The refused identifier must leave no binding behind: the request seen below has four
  // identifiers, not five.
  EXPECT_NE(data->add_oid("not an oid", 0), 0);
  int32_t values[4] = {};
  // All identifiers travel in one GET, and the values come back in the order in which they were
  // added.
  ASSERT_EQ(data->get_int_array(values, 4), 0);
  std::vector<Request> seen = agent.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, NQS_CMD_GET);
  EXPECT_EQ(seen[0].oids, (std::vector<std::string>{"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2", "1.3.6.1.2.1.1.3.4.5",
                                                     "1.3.6.1.2.1.1.4"}));
  EXPECT_EQ(values[3], 7);
}

// An answered value of another type is still a success and reads as -1, so a caller cannot tell it
// from an INTEGER -1. NULL, the exception tags and an error status give NQC_E_NOVALUE instead.
TEST_F(GetDataTest, GetIntReadsOnlyAnsweredValues) {
  struct Case {
    const char* name;
    std::function<INqsSnmpValue*()> make;
    int32_t status;
    int32_t result;
    int32_t value;  // when result is 0
  };
  const Case cases[] = {
      {"INTEGER -5", [] { return NewInt(-5); }, 0, 0, -5},
      {"Gauge32 is not an INTEGER", [] { return nqs_create_value_from_uint(7, NQS_TAG_GAUGE32, nullptr); }, 0, 0, -1},
      {"Counter32 is not an INTEGER", [] { return nqs_create_value_from_uint(7, NQS_TAG_COUNTER32, nullptr); }, 0, 0, -1},
      {"NULL", [] { return Tagged(NQS_TAG_NULL); }, 0, NQC_E_NOVALUE, 0},
      {"noSuchObject", [] { return Tagged(NQS_TAG_NO_SUCH_OBJECT); }, 0, NQC_E_NOVALUE, 0},
      {"noSuchInstance", [] { return Tagged(NQS_TAG_NO_SUCH_INSTANCE); }, 0, NQC_E_NOVALUE, 0},
      {"error status noSuchName", [] { return NewInt(3); }, 2, NQC_E_NOVALUE, 0},
      {"error status genErr", [] { return NewInt(3); }, 5, NQC_E_NOVALUE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent(AnswerWith(c.make, c.status));
    CNqcGetData* data = Open(agent.port());
    ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.7", 1), 0);
    // A marker that no answer contains. On failure it must survive, even where the agent sent a 3
    // along with its error status.
    int32_t value = 12345;
    EXPECT_EQ(data->get_int(&value), c.result);
    EXPECT_EQ(value, c.result == 0 ? c.value : 12345);
    data->release();
    // Keeps TearDown() from releasing the object of the last case again.
    data_ = nullptr;
  }
}

// Unlike get_int(), a failing get_int_array() may already have written: the slots that were
// answered are filled, the rest keep what the caller put there. A caller must therefore not read
// success from the first slots.
TEST_F(GetDataTest, GetIntArrayShortAnswer) {
  // Three asked, two answered.
  ScriptedAgent agent([](ScriptedAgent::Exchange& e) {
    e.reply(Reply(e.request, {{e.request.oids[0], NewInt(10)}, {e.request.oids[1], NewInt(20)}}));
  });
  CNqcGetData* data = Open(agent.port());
  for (const char* oid : {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.1.2", "1.3.6.1.2.1.1.3"}) ASSERT_EQ(data->add_oid(oid, 1), 0);
  // The marker -9 shows which slots were written.
  int32_t values[3] = {-9, -9, -9};
  EXPECT_EQ(data->get_int_array(values, 3), NQC_E_NOVALUE);
  EXPECT_EQ(values[0], 10);
  EXPECT_EQ(values[1], 20);
  EXPECT_EQ(values[2], -9);
  EXPECT_EQ(data->get_int_array(nullptr, 1), NQC_E_INVALIDARG);
}

// The caller's buffer must hold 256 bytes: up to 255 characters and the terminator. An empty text
// counts as success but writes nothing, so a caller that reuses a buffer would see the old text
// unless it clears it first. Numbers are turned into text, 42 into "42".
TEST_F(GetDataTest, GetStringFillsAtMost255Characters) {
  struct Case {
    const char* name;
    std::function<INqsSnmpValue*()> make;
    int32_t result;
    std::string expected;  // the buffer's text afterwards
  };
  const std::string long_text(300, 'a');
  const Case cases[] = {
      {"a text", [] { return Text("Office printer"); }, 0, "Office printer"},
      {"empty leaves the buffer", [] { return Text(""); }, 0, "untouched"},
      {"longer than the buffer", [long_text] { return Text(long_text); }, 0, std::string(255, 'a')},
      {"an INTEGER as text", [] { return NewInt(42); }, 0, "42"},
      {"NULL", [] { return Tagged(NQS_TAG_NULL); }, NQC_E_NOVALUE, "untouched"},
      {"noSuchObject", [] { return Tagged(NQS_TAG_NO_SUCH_OBJECT); }, NQC_E_NOVALUE, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent(AnswerWith(c.make));
    CNqcGetData* data = Open(agent.port());
    ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.1", 1), 0);
    // Larger than the 256 bytes of the contract, so that a write one byte too far lands inside the
    // array and can be checked at index 256.
    char buffer[300];
    std::memset(buffer, 'X', sizeof buffer);
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(data->get_string(buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[256], 'X');  // nothing written past the caller's 256 bytes
    data->release();
    data_ = nullptr;
  }
}

// Status 1, tooBig, is not in the list because RequestSession handles it differently: it tries to
// split the request instead of handing the answer over.
TEST_F(GetDataTest, SetIsRefusedByAnyErrorStatus) {
  for (int32_t status : {0, 2, 6, 17, 4}) {
    SCOPED_TRACE(status);
    ScriptedAgent agent([status](ScriptedAgent::Exchange& e) {
      e.reply(Reply(e.request, {{e.request.oids[0], NewInt(5)}}, status, status ? 1 : 0));
    });
    CNqcGetData* data = Open(agent.port());
    // The second argument makes the identifier end in ".3.1".
    ASSERT_EQ(data->add_oid_value("1.3.6.1.2.1.43.5.1.1.3", "1", 5), 0);
    EXPECT_EQ(data->set(), status == 0 ? 0 : NQC_E_NOVALUE);
    ASSERT_EQ(agent.seen().size(), 1u);
    EXPECT_EQ(agent.seen()[0].command, NQS_CMD_SET);
    data->release();
    data_ = nullptr;
  }
}

// Even add_oid() is refused before open(), which is why the other tests open first and add
// identifiers afterwards. get_address_type() works without it, and the refused calls do not spoil
// the object for the later open().
TEST_F(GetDataTest, ExchangesNeedAnOpenObject) {
  CNqcGetData* data = static_cast<CNqcGetData*>(nqc_new_get_data(nullptr));
  data_ = data;
  int32_t value = 0;
  char buffer[256] = {};
  EXPECT_EQ(data->add_oid("1.3.6.1.2.1.1.1", 1), NQC_E_INVALIDARG);
  EXPECT_EQ(data->get_int(&value), NQC_E_INVALIDARG);
  EXPECT_EQ(data->get_string(buffer), NQC_E_INVALIDARG);
  EXPECT_EQ(data->set(), NQC_E_INVALIDARG);
  int32_t type = 0;
  EXPECT_EQ(data->get_address_type("::1", &type), 0);
  EXPECT_EQ(type, NQC_ADDR_IPV6);
  EXPECT_EQ(data->get_address_type("10.0.0.7", &type), 0);
  EXPECT_EQ(type, NQC_ADDR_IPV4);
  EXPECT_EQ(data->get_address_type(nullptr, &type), NQC_E_INVALIDARG);
  // Nothing answers: the session's time-out.
  ScriptedAgent silent([](ScriptedAgent::Exchange&) {});
  // 100 ms and no retry keep the wait for the silent agent short.
  ASSERT_EQ(data->open("127.0.0.1", NQC_ADDR_IPV4, silent.port(), 0, nullptr, 100, 0, 0), 0);
  ASSERT_EQ(data->add_oid("1.3.6.1.2.1.1.1", 1), 0);
  // Silence has its own result, distinct from the NQC_E_NOVALUE of an agent that answered without
  // a value.
  EXPECT_EQ(data->get_int(&value), NQC_E_TIMEOUT);
}

// ---- Walk ----------------------------------------------------------------------

// A v1 agent over a sorted table: GETNEXT answers the next entry in
// numeric order, or noSuchName with the identifier asked at the end.
struct Table {
  // Identifiers are kept as numbers because vectors compare part by part, which is SNMP's order.
  // Compared as text, ".10" would come before ".9".
  std::vector<std::pair<std::vector<uint32_t>, std::string>> rows;

  // "1.3.6" becomes {1, 3, 6}. A trailing dot is ignored, as the loop ends there, but a part that
  // does not start with a number makes std::stoul throw.
  static std::vector<uint32_t> Parse(const std::string& text) {
    std::vector<uint32_t> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t dot = text.find('.', start);
      // For the last part `dot` is npos; the huge length this gives is cut by substr() to what is
      // left.
      out.push_back(static_cast<uint32_t>(std::stoul(text.substr(start, dot - start))));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  }
  // Sorting after each insertion lets tests add rows in any order, and answer() relies on the
  // order to take the first greater row.
  void add(const std::string& oid, const std::string& value) {
    rows.push_back({Parse(oid), value});
    std::sort(rows.begin(), rows.end());
  }
  void answer(ScriptedAgent::Exchange& e) const {
    std::vector<uint32_t> asked = Parse(e.request.oids.at(0));
    for (const auto& row : rows) {
      // Strictly greater, so asking for a row's own identifier gives the row after it. A prefix
      // compares less than its extensions, so asking for a column gives its first entry.
      if (asked < row.first) {
        std::string text;
        for (uint32_t n : row.first) text += (text.empty() ? "" : ".") + std::to_string(n);
        e.reply(Reply(e.request, {{text, Text(row.second)}}));
        return;
      }
    }
    e.reply(Reply(e.request, {{e.request.oids[0], nullptr}}, 2, 1));
  }
};

// Reads the first binding of each PDU, which is enough here as the table answers with one.
std::vector<std::pair<std::string, std::string>> Contents(INqcPtrList<INqsPdu>* list) {
  std::vector<std::pair<std::string, std::string>> out;
  INqcPtrListPosition* position = list->create_position(nullptr);
  // get_at() gives null after the last entry, which ends the loop.
  while (INqsPdu* pdu = list->get_at(position)) {
    INqsVarBind* first = pdu->get_bindings()->get_index(0);
    out.push_back({OidText(first->get_object_id()), TextOf(first->get_value())});
    list->move_next(position);
  }
  list->release_position(position);
  return out;
}

// Adds the list that walk() fills. It is made anew for each test and released before the facade
// object.
class WalkTest : public GetDataTest {
 protected:
  void SetUp() override {
    GetDataTest::SetUp();
    list_ = CNqcPtrList<INqsPdu, CNqcReleasePolicy<INqsPdu>>::create(nullptr);
  }
  void TearDown() override {
    list_->release();
    GetDataTest::TearDown();
  }
  INqcPtrList<INqsPdu>* list_ = nullptr;
};

// The rows just before and just after the column must stay out, and .10 must follow .9.
TEST_F(WalkTest, WalksTheSubtreeInNumericOrder) {
  Table table;
  const char* column = "1.3.6.1.2.1.43.5.1.1.10";
  table.add("1.3.6.1.2.1.43.5.1.1.9.1", "before");
  table.add("1.3.6.1.2.1.43.5.1.1.10.1", "one");
  table.add("1.3.6.1.2.1.43.5.1.1.10.2", "two");
  table.add("1.3.6.1.2.1.43.5.1.1.10.9", "nine");
  table.add("1.3.6.1.2.1.43.5.1.1.10.10", "ten");  // after .9 by number, before it by text
  table.add("1.3.6.1.2.1.43.5.1.1.11.1", "next column");
  ScriptedAgent agent([&table](ScriptedAgent::Exchange& e) { table.answer(e); });
  CNqcGetData* data = Open(agent.port());
  // Added with flag 0: the walk has to start at the column itself, not at an instance 0 below it.
  ASSERT_EQ(data->add_oid(column, 0), 0);
  EXPECT_EQ(data->walk(list_, column), 0);
  using Row = std::pair<std::string, std::string>;
  EXPECT_EQ(Contents(list_), (std::vector<Row>{{"1.3.6.1.2.1.43.5.1.1.10.1", "one"},
                                               {"1.3.6.1.2.1.43.5.1.1.10.2", "two"},
                                               {"1.3.6.1.2.1.43.5.1.1.10.9", "nine"},
                                               {"1.3.6.1.2.1.43.5.1.1.10.10", "ten"}}));
  std::vector<Request> seen = agent.seen();
  // Four requests bring the four rows. The fifth asks for what follows .10.10 and gets .11.1,
  // which is outside the column and ends the walk.
  ASSERT_EQ(seen.size(), 5u);
  for (const Request& r : seen) EXPECT_EQ(r.command, NQS_CMD_GETNEXT);
  EXPECT_EQ(seen[0].oids, (std::vector<std::string>{column}));
  EXPECT_EQ(seen[1].oids, (std::vector<std::string>{"1.3.6.1.2.1.43.5.1.1.10.1"}));
}

// A walk that trusted the agent's order could go on for ever. Here the first unusable answer ends
// it with success and keeps the rows already taken; only a first answer without a binding is an
// error. In "goes backwards", .5.0 is taken, .3.0 is lower than that, and one row remains.
TEST_F(WalkTest, BadAgentsEndTheWalk) {
  const std::string root = "1.3.6.1.2.1.1";
  struct Case {
    const char* name;
    std::function<void(ScriptedAgent::Exchange&, int)> script;  // with the request's number
    int32_t result;
    size_t rows;
  };
  const Case cases[] = {
      {"repeats the identifier asked",
       [&](ScriptedAgent::Exchange& e, int n) {
         // The first answer is a proper row; from then on the agent returns the identifier it was
         // asked for, which makes no progress.
         e.reply(Reply(e.request, {{n == 0 ? root + ".1.0" : e.request.oids[0], Text("x")}}));
       },
       0, 1},
      {"goes backwards",
       [&](ScriptedAgent::Exchange& e, int n) { e.reply(Reply(e.request, {{root + (n == 0 ? ".5.0" : ".3.0"), Text("x")}})); },
       0, 1},
      {"answers the root itself", [&](ScriptedAgent::Exchange& e, int) { e.reply(Reply(e.request, {{root, Text("x")}})); },
       0, 0},
      {"leaves the subtree",
       [&](ScriptedAgent::Exchange& e, int n) { e.reply(Reply(e.request, {{n == 0 ? root + ".1.0" : "1.3.6.1.2.1.2.1.0", Text("x")}})); },
       0, 1},
      {"endOfMibView",
       [&](ScriptedAgent::Exchange& e, int n) {
         // The identifiers do move forward, from .1.0 to .1.1, so it is the tag and not the order
         // that must end the walk.
         e.reply(Reply(e.request, {{root + ".1." + std::to_string(n), n == 0 ? Text("x") : Tagged(NQS_TAG_END_OF_MIB_VIEW)}}));
       },
       0, 1},
      {"error status", [&](ScriptedAgent::Exchange& e, int) { e.reply(Reply(e.request, {{root + ".2.0", Text("x")}}, 5, 1)); },
       0, 0},
      {"no binding in the first answer", [&](ScriptedAgent::Exchange& e, int) { e.reply(Reply(e.request, {})); },
       NQC_E_NOVALUE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the agent, whose script holds a reference to it.
    int count = 0;
    auto script = c.script;
    ScriptedAgent agent([&count, script](ScriptedAgent::Exchange& e) { script(e, count++); });
    CNqcGetData* data = Open(agent.port());
    ASSERT_EQ(data->add_oid(root.c_str(), 0), 0);
    EXPECT_EQ(data->walk(list_, root.c_str()), c.result);
    EXPECT_EQ(list_->get_count(), c.rows);
    // The bad answer is at most the second one, so a third request would mean that the walk went
    // on after it.
    EXPECT_LE(agent.requests(), 2);
    // The cases share the fixture's list, and rows left in it would spoil the next count.
    list_->remove_all();
    data->release();
    data_ = nullptr;
  }
}

// With no add_oid() the root alone gives the starting point. The second request finds nothing
// after the only row, and the agent's noSuchName is the normal end of a walk, not an error.
TEST_F(WalkTest, WalkWithoutBindingsStartsAtTheRoot) {
  Table table;
  table.add("1.3.6.1.2.1.1.1.0", "descr");
  ScriptedAgent agent([&table](ScriptedAgent::Exchange& e) { table.answer(e); });
  CNqcGetData* data = Open(agent.port());
  EXPECT_EQ(data->walk(list_, "1.3.6.1.2.1.1"), 0);
  EXPECT_EQ(list_->get_count(), 1u);
  EXPECT_EQ(data->walk(nullptr, "1.3.6.1.2.1.1"), NQC_E_INVALIDARG);
  EXPECT_EQ(data->walk(list_, nullptr), NQC_E_INVALIDARG);
  // Only the failure is fixed here, not its code.
  EXPECT_NE(data->walk(list_, "x.y"), 0);
}

}  // namespace
}  // namespace Qvpf
