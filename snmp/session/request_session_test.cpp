// The v1/v2c request session and the dispatcher against a scripted agent on
// the loopback interface.
#include <gtest/gtest.h>

#include <thread>

#include "session/dispatcher.h"
#include "session/request_session.h"
#include "session/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

// Base of the identifiers the tests ask for. Echo returns the last component as the value, so a
// different ending per binding shows which answer landed where.
const char* const kBase = "1.3.6.1.4.1.99999.1";

// Long identifiers: a binding takes more room than a message's header, so a
// limit that fits k whole bindings in a message is also the limit at which
// the encoder reports k bindings written.
std::string LongBase() {
  // Each added 7 encodes to one byte, so the base takes 89 bytes. A binding with a one-byte last
  // component and a NULL value then takes 96: 2 for the SEQUENCE header, 2 + 90 for the identifier
  // and 2 for the NULL.
  std::string base = kBase;
  for (int i = 0; i < 80; ++i) base += ".7";
  return base;
}

// Gives each test its own session, plus helpers that flatten a PDU into vectors so that a whole
// answer is compared in one check.
class RequestSessionTest : public SessionTestBase {
 protected:
  void SetUp() override {
    SessionTestBase::SetUp();
    session_ = new RequestSession();
  }
  void TearDown() override {
    session_->release();
    Stand::MachineTest::TearDown();
  }

  // The size of a GET of long.1 .. long.n with the longest request id, so
  // that n bindings fit a target of this maximum size whatever id is drawn.
  static uint64_t SizeOf(int n) {
    Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, Numbered(LongBase(), n));
    // No 32-bit INTEGER takes more than four content bytes and this one takes all four, so an
    // identifier drawn later cannot push n bindings over the limit.
    pdu->set_request_id(0x7FFFFFFF);
    return EncodeMessage(pdu.get()).size();
  }

  // The identifiers in binding order; a PDU without a binding list gives an empty vector.
  static std::vector<std::string> Oids(INqsPdu* pdu) {
    std::vector<std::string> out;
    INqsVarBindList* list = pdu->get_bindings();
    for (uint64_t i = 0; list && i < list->get_count(); ++i)
      out.push_back(OidText(list->get_index(i)->get_object_id()));
    return out;
  }

  // The values in binding order. -999 marks a binding with no value object, which keeps it apart
  // from the -1 read from a request's NULL.
  static std::vector<int32_t> Values(INqsPdu* pdu) {
    std::vector<int32_t> out;
    INqsVarBindList* list = pdu->get_bindings();
    for (uint64_t i = 0; list && i < list->get_count(); ++i) {
      INqsSnmpValue* value = list->get_index(i)->get_value();
      out.push_back(value ? value->get_int32(nullptr) : -999);
    }
    return out;
  }

  RequestSession* session_ = nullptr;
};

// Echoes every request with INTEGER values equal to the last component.
void Echo(ScriptedAgent::Exchange& e) { e.reply(Answer(e.request, 0, 0, LastComponent)); }

TEST_F(RequestSessionTest, GetIsAnsweredIntoTheRequest) {
  ScriptedAgent agent(Echo);
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 2000, 0);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {"1.3.6.1.2.1.1.7.0", "1.3.6.1.2.1.1.3.0"});
  ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
  EXPECT_EQ(pdu->get_command(), NQS_CMD_RESPONSE);
  // Both identifiers end in .0, hence two zeros.
  EXPECT_EQ(Values(pdu.get()), (std::vector<int32_t>{0, 0}));
  std::vector<Request> seen = agent.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, NQS_CMD_GET);
  EXPECT_EQ(seen[0].community, "public");
  // The identifier is drawn while the request is encoded, so the PDU can be compared with what the
  // agent saw only after the call.
  EXPECT_EQ(seen[0].request_id, pdu->get_request_id());
}

TEST_F(RequestSessionTest, AnswerToAnotherRequestIsDroppedAndTheWaitGoesOn) {
  // Garbage and a stale answer first, the real one a little later in the
  // same wait.
  ScriptedAgent agent([](ScriptedAgent::Exchange& e) {
    // A SEQUENCE that announces five content bytes while only two follow, so it cannot be decoded
    // as a message.
    e.reply(Bytes{0x30, 0x05, 0x02, 0x01});
    // The value 666 would show up in the PDU if this answer were taken for the real one.
    e.reply(Answer(e.request, 0, 0, [](const std::string&) { return NewInt(666); }, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    e.reply(Answer(e.request, 0, 0, LastComponent));
  });
  // With no retries there is a single send, so success means that the same wait outlived both
  // unusable datagrams.
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 3000, 0);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".5"});
  ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
  EXPECT_EQ(Values(pdu.get()), (std::vector<int32_t>{5}));
  EXPECT_EQ(agent.requests(), 1);
}

TEST_F(RequestSessionTest, StaleAnswersDoNotRestartTheWait) {
  // Stale answers keep coming for longer than the time-out: the session
  // still ends when its own time is spent, with the code of what it saw.
  std::atomic<int> sent{0};
  // Lets the test end the flood early; otherwise the agent's destructor would wait for all its
  // rounds. Both atomics are declared before the agent because its thread uses them until that
  // destructor has joined it.
  std::atomic<bool> flooding{true};
  ScriptedAgent agent([&](ScriptedAgent::Exchange& e) {
    // 100 rounds of 30 ms last about 3 seconds, ten times the target's time-out of 300 ms. A
    // session that began its wait anew after each stale answer would still be waiting when the
    // flood ended.
    for (int i = 0; i < 100 && flooding; ++i, ++sent) {
      e.reply(Answer(e.request, 0, 0, nullptr, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 300, 0);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".1"});
  // Something did arrive, so the result is not NQC_E_TIMEOUT, which is kept for silence.
  EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), NQC_E_OTHERRESPONSE);
  EXPECT_LT(sent.load(), 100);  // returned while the flood was still going
  flooding = false;
  EXPECT_EQ(agent.requests(), 1);
}

TEST_F(RequestSessionTest, OnlyTheDestinationsAnswerCounts) {
  // The right request id from another port, then from the agent's own.
  ScriptedAgent agent([](ScriptedAgent::Exchange& e) {
    // Sent from the agent's second socket: the request identifier matches and only the source port
    // is wrong.
    e.other(Answer(e.request, 0, 0, [](const std::string&) { return NewInt(666); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e.reply(Answer(e.request, 0, 0, LastComponent));
  });
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 3000, 0);
  CNqcNetworkAddress* destination = target->get_address();
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".8"});
  ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
  // 8 is the agent's own answer; 666 would mean that the identifier alone had been enough.
  EXPECT_EQ(Values(pdu.get()), (std::vector<int32_t>{8}));
  // The target keeps its own address: a reply never rewrites it.
  EXPECT_EQ(target->get_address(), destination);
  EXPECT_EQ(target->get_address()->get_port(), agent.port());

  // With no genuine answer to follow, the call runs to its time-out and reports the foreign
  // datagram, leaving the PDU unanswered.
  ScriptedAgent impostor_only([](ScriptedAgent::Exchange& e) { e.other(Answer(e.request, 0, 0, LastComponent)); });
  Owned<INqsSnmpTarget> second = LoopbackTarget(impostor_only.port(), 300, 0);
  Owned<INqsPdu> again = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".8"});
  EXPECT_EQ(session_->send_sync(again.get(), second.get()), NQC_E_OTHERRESPONSE);
  EXPECT_EQ(Values(again.get()), (std::vector<int32_t>{-1}));  // still the request's NULL
}

TEST_F(RequestSessionTest, SilentAgentGetsRetriesPlusOneSendsThenTimeout) {
  ScriptedAgent agent([](ScriptedAgent::Exchange&) {});
  // Two retries make three sends, each followed by a wait of 150 ms, so the call takes about 450
  // ms.
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 150, 2);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".1"});
  EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), NQC_E_TIMEOUT);
  // The agent records requests on its own thread, so the last datagram may not be counted yet when
  // send_sync returns.
  ASSERT_TRUE(agent.wait_requests(3));
  std::vector<Request> seen = agent.seen();
  ASSERT_EQ(seen.size(), 3u);
  // One request identifier for all attempts.
  EXPECT_EQ(seen[0].request_id, seen[2].request_id);
}

TEST_F(RequestSessionTest, TimeoutOfZeroIsATimeoutAndLeavesTheRequest) {
  ScriptedAgent agent(Echo);
  // One retry makes two sends, and a time-out of zero does not suppress them: line by line the
  // agent still gets both requests.
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 0, 1);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".3"});
  EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), NQC_E_TIMEOUT);
  // The command would read NQS_CMD_RESPONSE had an answer been merged into the PDU.
  EXPECT_EQ(pdu->get_command(), NQS_CMD_GET);
  EXPECT_EQ(Oids(pdu.get()), (std::vector<std::string>{std::string(kBase) + ".3"}));
  EXPECT_TRUE(agent.wait_requests(2));
  EXPECT_STREQ(target->get_address()->get_host_text(), "127.0.0.1");
}

// One way of forcing a split, with the fragment sizes the agent should end up answering.
struct SplitCase {
  const char* name;
  int bindings;
  int fitting;   // bindings that fit the target; 0: all fit but the message does not
  bool too_big;  // the agent answers tooBig above three bindings instead
  // Binding counts of the accepted requests in order of arrival; requests refused with tooBig are
  // left out.
  std::vector<int> fragments;
};

TEST_F(RequestSessionTest, RequestsThatDoNotFitAreSplitAndMergedInOrder) {
  // The fragment count is the number of bindings divided by the number that fit, rounded up, and
  // the earlier fragments take the remainder: 7 bindings with 3 fitting give 3 fragments of 3, 2
  // and 2. Where all bindings fit but the message does not, and after a tooBig, the request is
  // halved. Eight bindings become 4 and 4, which are refused again and end as four fragments of 2.
  const SplitCase cases[] = {
      {"six fitting four", 6, 4, false, {3, 3}},
      {"six fitting two", 6, 2, false, {2, 2, 2}},
      {"seven fitting three", 7, 3, false, {3, 2, 2}},
      {"all bindings fit, the message does not", 6, 0, false, {3, 3}},
      {"agent answers tooBig", 6, 6, true, {3, 3}},
      {"tooBig again for a fragment", 8, 8, true, {2, 2, 2, 2}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool too_big = c.too_big;
    ScriptedAgent agent([too_big](ScriptedAgent::Exchange& e) {
      // Status 1 is tooBig. The limit of three lies in the agent alone, so the session learns of
      // it only from the answer.
      if (too_big && e.request.oids.size() > 3) {
        e.reply(Answer(e.request, 1, 0));
      } else {
        Echo(e);
      }
    });
    // Four bytes below the size of the whole message: the bindings alone still fit, but not
    // together with the message's header.
    uint64_t max_size = c.fitting > 0 ? SizeOf(c.fitting) : SizeOf(c.bindings) - 4;
    // Eight bindings of 96 bytes come to 768, well below 1400, so in these cases only the agent's
    // tooBig can cause a split.
    if (c.too_big) max_size = 1400;
    Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 2000, 0, max_size);
    std::vector<std::string> oids = Numbered(LongBase(), c.bindings);
    Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, oids);
    ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
    EXPECT_EQ(pdu->get_command(), NQS_CMD_RESPONSE);
    EXPECT_EQ(pdu->get_error_status(), 0);
    // Checked against the full list, so a binding that is lost, doubled or merged in the wrong
    // place fails here.
    EXPECT_EQ(Oids(pdu.get()), oids);
    std::vector<int32_t> expected;
    for (int i = 1; i <= c.bindings; ++i) expected.push_back(i);
    EXPECT_EQ(Values(pdu.get()), expected);

    std::vector<int> sizes;
    std::vector<std::string> asked;
    for (const Request& r : agent.seen()) {
      // For eight bindings this skips the first request of 8 and both fragments of 4.
      if (too_big && r.oids.size() > 3) continue;  // the refused ones
      sizes.push_back(static_cast<int>(r.oids.size()));
      asked.insert(asked.end(), r.oids.begin(), r.oids.end());
    }
    EXPECT_EQ(sizes, c.fragments);
    // The accepted fragments laid end to end give the original request, so nothing is asked twice
    // or out of order.
    EXPECT_EQ(asked, oids);
  }
}

TEST_F(RequestSessionTest, MergedErrorIndexCountsInTheOriginalRequest) {
  // Status 2 at index 1 of the second of two fragments of three.
  std::string fourth = LongBase() + ".4";
  ScriptedAgent agent([fourth](ScriptedAgent::Exchange& e) {
    // The agent knows the second fragment by its first identifier, since bindings 4 to 6 travel in
    // it.
    bool second = e.request.oids.front() == fourth;
    e.reply(Answer(e.request, second ? 2 : 0, second ? 1 : 0, LastComponent));
  });
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 2000, 0, SizeOf(3));
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, Numbered(LongBase(), 6));
  // An error status from the agent is part of a delivered answer, so the call itself still
  // succeeds.
  ASSERT_EQ(session_->send_sync(pdu.get(), target.get()), 0);
  EXPECT_EQ(pdu->get_error_status(), 2);
  // Three bindings went out in the first fragment, so index 1 of the second is 3 + 1 = 4 in the
  // request.
  EXPECT_EQ(pdu->get_error_index(), 4);
  EXPECT_EQ(pdu->get_bindings()->get_count(), 6u);
  EXPECT_EQ(agent.requests(), 2);
}

TEST_F(RequestSessionTest, BindingsThatCannotBeSplitEndInNoSplit) {
  // tooBig for a single binding.
  ScriptedAgent agent([](ScriptedAgent::Exchange& e) { e.reply(Answer(e.request, 1, 0)); });
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 2000, 0);
  Owned<INqsPdu> one = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".1"});
  // A single binding cannot be halved, so tooBig ends the exchange instead of starting another
  // round.
  EXPECT_EQ(session_->send_sync(one.get(), target.get()), NQC_E_NOSPLIT);
  EXPECT_EQ(agent.requests(), 1);
  EXPECT_EQ(Oids(one.get()), (std::vector<std::string>{std::string(kBase) + ".1"}));

  // A limit that not even the last binding fits: nothing to split by.
  Owned<INqsSnmpTarget> tiny = LoopbackTarget(agent.port(), 2000, 0, 20);
  Owned<INqsPdu> three = RequestPdu(NQS_CMD_GET, Numbered(kBase, 3));
  // 20 bytes cannot hold a binding and its message, so the encoder has no count of fitting
  // bindings to divide by.
  EXPECT_EQ(session_->send_sync(three.get(), tiny.get()), NQC_E_NOSPLIT);
  EXPECT_EQ(Oids(three.get()), Numbered(kBase, 3));
  // Still the one request from the first half of the test: nothing was sent to the tiny target.
  EXPECT_EQ(agent.requests(), 1);
}

TEST_F(RequestSessionTest, FailedFragmentLeavesTheRequestItsBindings) {
  std::string fourth = LongBase() + ".4";
  ScriptedAgent agent([fourth](ScriptedAgent::Exchange& e) {
    if (e.request.oids.front() != fourth) Echo(e);  // the second fragment gets no answer
  });
  // Three of six bindings fit, which makes two fragments. With no retries the unanswered one fails
  // after 200 ms.
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 200, 0, SizeOf(3));
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, Numbered(LongBase(), 6));
  // One answered fragment is not enough: the failure of the other becomes the result of the whole
  // call.
  EXPECT_EQ(session_->send_sync(pdu.get(), target.get()), NQC_E_TIMEOUT);
  EXPECT_EQ(Oids(pdu.get()), Numbered(LongBase(), 6));
}

TEST_F(RequestSessionTest, BadArgumentsAndPacketForms) {
  ScriptedAgent agent(Echo);
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 2000, 0);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".2"});
  // A target without an address is refused like a null one, as there is nowhere to send to.
  Owned<INqsSnmpTarget> no_address(nqs_create_community_target(nullptr));
  EXPECT_EQ(session_->send_sync(nullptr, target.get()), NQC_E_INVALIDARG);
  EXPECT_EQ(session_->send_sync(pdu.get(), nullptr), NQC_E_INVALIDARG);
  EXPECT_EQ(session_->send_sync(pdu.get(), no_address.get()), NQC_E_INVALIDARG);
  EXPECT_EQ(session_->send_sync(static_cast<INqsSnmpPacket*>(nullptr)), NQC_E_INVALIDARG);
  // Calls through the virtual table, where release is slot 0 and the method that returns
  // NQC_E_NOTSUPPORTED is slot 5. Reordering the virtual methods of the session breaks this check.
  EXPECT_EQ(CallSlot<int32_t>(static_cast<INqsSession*>(session_), 5), NQC_E_NOTSUPPORTED);

  // The packet gets its PDU and target back, answered or not.
  Owned<INqsSnmpPacket> packet(nqs_create_packet(nullptr));
  // The Owned holders let go before the packet takes the objects over, so that each has one owner.
  // The raw pointers stay for the identity checks below.
  INqsPdu* raw_pdu = pdu.release();
  INqsSnmpTarget* raw_target = target.release();
  packet->set_pdu(raw_pdu);
  packet->set_target(raw_target);
  ASSERT_EQ(session_->send_sync(packet.get()), 0);
  EXPECT_EQ(packet->get_pdu(), raw_pdu);
  EXPECT_EQ(packet->get_target(), raw_target);
  EXPECT_EQ(Values(raw_pdu), (std::vector<int32_t>{2}));
  raw_target->set_version(2);  // no codec for that: refused, still put back
  // The refusal must not cost the packet its contents, or the caller could neither correct the
  // target nor send again.
  EXPECT_NE(session_->send_sync(packet.get()), 0);
  EXPECT_EQ(packet->get_pdu(), raw_pdu);
  EXPECT_EQ(packet->get_target(), raw_target);
}

TEST_F(RequestSessionTest, BroadcastCollectsOnePacketPerAnsweringAddress) {
  // The agent answers twice; one packet for its address.
  ScriptedAgent agent([](ScriptedAgent::Exchange& e) {
    e.reply(Answer(e.request, 0, 0, LastComponent));
    e.reply(Answer(e.request, 0, 0, LastComponent));
  });
  Owned<INqsSnmpTarget> target = LoopbackTarget(agent.port(), 300, 0);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".9"});
  INqsSnmpPacketList* list = nullptr;
  // The answers arrive in packets of their own, so the same PDU can serve as the request of the
  // second broadcast below.
  ASSERT_EQ(session_->send_broad_cast_sync(pdu.get(), target.get(), &list), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->get_count(), 1u);
  INqcPtrListPosition* position = list->create_position(nullptr);
  INqsSnmpPacket* answer = list->get_at(position);
  // The position belongs to the list and is handed back to it before the list is released.
  list->release_position(position);
  EXPECT_STREQ(answer->get_target()->get_address()->get_host_text(), "127.0.0.1");
  EXPECT_EQ(answer->get_target()->get_address()->get_port(), agent.port());
  EXPECT_EQ(Values(answer->get_pdu()), (std::vector<int32_t>{9}));
  list->release();

  // Nobody answering is an empty list; retries -1 sends nothing.
  ScriptedAgent silent([](ScriptedAgent::Exchange&) {});
  // Sends are retries plus one, so -1 gives none.
  Owned<INqsSnmpTarget> quiet = LoopbackTarget(silent.port(), 100, -1);
  ASSERT_EQ(session_->send_broad_cast_sync(pdu.get(), quiet.get(), &list), 0);
  // Success hands over a list even when it is empty, and the caller still has to release it.
  EXPECT_EQ(list->get_count(), 0u);
  list->release();
  EXPECT_EQ(silent.requests(), 0);
  EXPECT_EQ(session_->send_broad_cast_sync(pdu.get(), quiet.get(), nullptr), NQC_E_INVALIDARG);
}

// ---- Dispatcher ----------------------------------------------------------------

class DispatcherTest : public RequestSessionTest {};

TEST_F(DispatcherTest, TargetKindAndVersionChooseTheSession) {
  ScriptedAgent agent(Echo);
  struct Case {
    bool usm;
    int32_t version;
    int32_t expected;  // 1: the SNMPv3 session's answer, whatever it is but success
  };
  // Versions 0 and 1 go with a community target and 2 with a USM target; every other pairing is
  // refused before anything is sent.
  const Case cases[] = {
      {false, 0, 0}, {false, 1, 0}, {false, 2, NQC_E_INVALIDARG}, {false, -1, NQC_E_INVALIDARG},
      {true, 0, NQC_E_INVALIDARG}, {true, 1, NQC_E_INVALIDARG}, {true, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.usm ? "usm " : "community ") + std::to_string(c.version));
    // A new dispatcher for each case, so that no session chosen for an earlier one is carried
    // over.
    SessionDispatcher* dispatcher = nqs_create_session_dispatcher(nullptr);
    ASSERT_NE(dispatcher, nullptr);
    Owned<INqsSnmpTarget> target;
    if (c.usm) {
      target.reset(nqs_create_usm_target(nullptr));
      // Serves only as the source of the loopback address for the USM target.
      Owned<INqsSnmpTarget> model = LoopbackTarget(agent.port(), 300, 0);
      target->set_address(model->get_address());
      target->set_timeout(300);
    } else {
      target = LoopbackTarget(agent.port(), 2000, 0);
    }
    target->set_version(c.version);
    // All cases share one agent, so what counts is the increase. The agent records a datagram only
    // once DecodeRequest accepts it.
    int before = agent.requests();
    Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".4"});
    int32_t result = dispatcher->send_sync(pdu.get(), target.get());
    if (c.expected == 1) {
      EXPECT_NE(result, 0);  // the agent speaks no SNMPv3
    } else {
      EXPECT_EQ(result, c.expected);
    }
    // Only the v1/v2c pairings reach the agent's v1/v2c codec.
    EXPECT_EQ(agent.requests(), before + (c.expected == 0 ? 1 : 0));
    dispatcher->release();
  }
}

TEST_F(DispatcherTest, NullArgumentsAreRefusedBeforeChoosing) {
  SessionDispatcher* dispatcher = nqs_create_session_dispatcher(nullptr);
  ASSERT_NE(dispatcher, nullptr);
  // No agent is needed: each call here must be refused before a datagram is sent.
  Owned<INqsSnmpTarget> target = LoopbackTarget(9, 100, 0);
  Owned<INqsPdu> pdu = RequestPdu(NQS_CMD_GET, {std::string(kBase) + ".4"});
  EXPECT_EQ(dispatcher->send_sync(nullptr, target.get()), NQC_E_INVALIDARG);
  EXPECT_EQ(dispatcher->send_sync(pdu.get(), nullptr), NQC_E_INVALIDARG);
  EXPECT_EQ(dispatcher->send_sync(static_cast<INqsSnmpPacket*>(nullptr)), NQC_E_INVALIDARG);
  EXPECT_EQ(dispatcher->send_broad_cast_sync(static_cast<INqsSnmpPacket*>(nullptr), nullptr), NQC_E_INVALIDARG);
  EXPECT_EQ(dispatcher->send_broad_cast_sync(pdu.get(), target.get(), nullptr), NQC_E_INVALIDARG);
  Owned<INqsSnmpPacket> empty(nqs_create_packet(nullptr));
  EXPECT_EQ(dispatcher->send_sync(empty.get()), NQC_E_INVALIDARG);  // no target to choose by
  dispatcher->release();
}

TEST_F(DispatcherTest, ConcurrentFirstUseMakesOneSession) {
  // The race for the first session is a matter of timing, so one round could pass by luck; twenty
  // make a miss less likely.
  for (int round = 0; round < 20; ++round) {
    SessionDispatcher* dispatcher = nqs_create_session_dispatcher(nullptr);
    ASSERT_NE(dispatcher, nullptr);
    Owned<INqsSnmpTarget> target = LoopbackTarget(9, 100, 0);
    // One slot per thread, so the threads share only the dispatcher and the target.
    INqsSession* seen[4] = {};
    std::vector<std::thread> threads;
    for (INqsSession*& out : seen)
      threads.emplace_back([&, p = &out] { EXPECT_EQ(dispatcher->choose(target.get(), p), 0); });
    // All threads must have ended before the slots are compared and the dispatcher is released.
    for (std::thread& t : threads) t.join();
    for (INqsSession* s : seen) EXPECT_EQ(s, seen[0]);
    dispatcher->release();  // ASan reports a second session that leaked
  }
}

}  // namespace
}  // namespace Qvpf
