/*
 * Exercises the targets, packets and packet lists of target.h through their public interfaces, on
 * both the success and the out-of-memory paths. Small makers build ready objects, and View gets
 * from a plain INqsSnmpTarget to its kind-specific interface by way of query. Ownership runs
 * through the tests: Owned holds what a test must release, while its release() gives up the raw
 * pointer for calls that take ownership, such as set_pdu, set_target and add_tail. FailAllocations
 * takes the number of allocations that still succeed before they start to fail, and lasts until
 * the end of its scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class TargetTest : public Stand::MachineTest {};

// The error starts at 1, which is no documented result, so the check for 0 proves that the factory
// wrote it. A null community skips the setter and so yields an untouched target, which the test of
// the defaults relies on.
Owned<INqsCommunityTarget> MakeCommunity(const char* community) {
  int32_t error = 1;
  Owned<INqsCommunityTarget> target(nqs_create_community_target(&error));
  EXPECT_EQ(error, 0);
  if (target && community) {
    EXPECT_EQ(target->set_community(community), 0);
  }
  return target;
}

// Gives the settings values that differ from those of a new target, except for the engine
// identifier, which stays empty. Level, authentication and privacy protocol come out as 2 here, so
// the equality test can change any of them to 1 and be sure of a difference.
Owned<INqsUsmTarget> MakeUsm() {
  int32_t error = 1;
  Owned<INqsUsmTarget> target(nqs_create_usm_target(&error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(target->set_security_name("operator"), 0);
  target->set_security_level(NQS_SEC_AUTH_PRIV);
  target->set_auth_protocol(NQS_AUTH_HMAC_SHA1);
  target->set_priv_protocol(NQS_PRIV_AES);
  EXPECT_EQ(target->set_auth_pass("authpass1"), 0);
  EXPECT_EQ(target->set_priv_pass("privpass1"), 0);
  EXPECT_EQ(target->set_context_name("ctx"), 0);
  return target;
}

// Hands back a raw pointer that the caller has to release, either by wrapping it in Owned or by
// calling release() on it. The host is printed on failure because the port and code alone would
// not tell which call went wrong.
CNqcNetworkAddress* NewAddress(const char* host, uint16_t port) {
  int32_t code = 1;
  CNqcNetworkAddress* address = nqc_make_address(host, port, &code);
  EXPECT_EQ(code, 0) << host;
  return address;
}

// Stands in for the message codec in the double dispatch of accept. The differing results 11 and
// 12 show both which visit method ran and that accept passes its result back unchanged; the stored
// pointers show which target was handed over.
struct RecordingCodec final : INqsTargetVisitor {
  int32_t visit_community_target(INqsCommunityTarget* target) override {
    community = target;
    return 11;
  }
  int32_t visit_usm_target(INqsUsmTarget* target) override {
    usm = target;
    return 12;
  }
  INqsCommunityTarget* community = nullptr;
  INqsUsmTarget* usm = nullptr;
};

// The output starts as the bogus pointer 1, not null, so a query that forgets to write null for an
// unknown view is caught. The cast goes straight from void*, so T has to be the type that belongs
// to the view number, or void when only the presence of a view is tested.
template <class T>
T* View(INqsSnmpTarget* target, uint32_t view) {
  void* out = reinterpret_cast<void*>(1);
  target->query(view, &out);
  return static_cast<T*>(out);
}

TEST_F(TargetTest, NewTargetsHaveTheirDefaults) {
  Owned<INqsCommunityTarget> community = MakeCommunity(nullptr);
  int32_t error = 1;
  Owned<INqsUsmTarget> usm(nqs_create_usm_target(&error));
  ASSERT_EQ(error, 0);
  // The casts give both pointers the one type that the braced list needs; the shared defaults can
  // then be checked in a single loop.
  for (INqsSnmpTarget* target : {static_cast<INqsSnmpTarget*>(community.get()), static_cast<INqsSnmpTarget*>(usm.get())}) {
    EXPECT_EQ(target->get_version(), -1);
    EXPECT_EQ(target->get_timeout(), -1);
    EXPECT_EQ(target->get_retries(), 0);
    EXPECT_EQ(target->get_max_size(), 0u);
    EXPECT_EQ(target->get_address(), nullptr);
    EXPECT_EQ(target->get_port(), 0);
  }
  EXPECT_EQ(community->get_community(), nullptr);
  EXPECT_EQ(community->is_usm(), 0);
  EXPECT_EQ(usm->is_usm(), 1);
  EXPECT_STREQ(usm->get_security_name(), "");
  EXPECT_EQ(usm->get_security_level(), 0);
  EXPECT_EQ(usm->get_auth_protocol(), 0);
  EXPECT_EQ(usm->get_priv_protocol(), 0);
  EXPECT_STREQ(usm->get_auth_pass(), "");
  EXPECT_STREQ(usm->get_priv_pass(), "");
  EXPECT_STREQ(usm->get_context_name(), "");
  EXPECT_EQ(usm->get_engine_id()->get_length(), 0u);
}

TEST_F(TargetTest, Factories) {
  int32_t error = 1;
  Owned<INqsSnmpTarget> target(nqs_create_target(0, &error));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(target->is_usm(), 0);
  // Kind 1 is refused although is_usm() answers 1 for an SNMPv3 target: this factory makes
  // community targets only, and nqs_create_usm_target makes the others. The next call but one also
  // shows that a null error pointer is accepted on the failure path.
  EXPECT_EQ(nqs_create_target(1, &error), nullptr);
  EXPECT_EQ(error, -2);
  EXPECT_EQ(nqs_create_target(-1, nullptr), nullptr);
  {
    // With 0 allocations allowed, the first one inside each factory fails. The error still holds
    // -2 from above, so the first -3 must have been written by the factory itself.
    FailAllocations fail(0);
    EXPECT_EQ(nqs_create_community_target(&error), nullptr);
    EXPECT_EQ(error, -3);
    EXPECT_EQ(nqs_create_usm_target(&error), nullptr);
    EXPECT_EQ(error, -3);
    EXPECT_EQ(nqs_create_packet(&error), nullptr);
    EXPECT_EQ(error, -3);
  }
  {
    FailAllocations fail(1);  // the engine identifier is made, the target not
    EXPECT_EQ(nqs_create_usm_target(&error), nullptr);
    EXPECT_EQ(error, -3);
  }
}

TEST_F(TargetTest, ViewsAndDispatch) {
  Owned<INqsCommunityTarget> community = MakeCommunity("public");
  Owned<INqsUsmTarget> usm = MakeUsm();
  EXPECT_EQ(View<INqsSnmpTarget>(community.get(), 0), community.get());
  // The base view is checked just for being there, because target.h merely forward-declares its
  // class and gives the test nothing to call on it.
  EXPECT_NE(View<void>(community.get(), 1), nullptr);
  EXPECT_EQ(View<INqsCommunityTarget>(community.get(), 2), community.get());
  EXPECT_EQ(View<INqsCommunityTarget>(community.get(), 3), community.get());
  // The SNMPv3 views 4 and 5 must yield null on a community target, as must views 2 and 3 on an
  // SNMPv3 one below. Callers use this to find out the kind before they treat the pointer as the
  // derived interface.
  EXPECT_EQ(View<void>(community.get(), 4), nullptr);
  EXPECT_EQ(View<void>(community.get(), 5), nullptr);
  EXPECT_EQ(View<void>(community.get(), 6), nullptr);
  EXPECT_EQ(View<INqsSnmpTarget>(usm.get(), 0), usm.get());
  EXPECT_NE(View<void>(usm.get(), 1), nullptr);
  EXPECT_EQ(View<void>(usm.get(), 2), nullptr);
  EXPECT_EQ(View<void>(usm.get(), 3), nullptr);
  EXPECT_EQ(View<INqsUsmTarget>(usm.get(), 4), usm.get());
  EXPECT_EQ(View<INqsUsmTarget>(usm.get(), 5), usm.get());
  EXPECT_EQ(View<void>(usm.get(), 99), nullptr);
  usm->query(0, nullptr);  // no output: nothing happens

  RecordingCodec codec;
  EXPECT_EQ(community->accept(&codec), 11);
  EXPECT_EQ(usm->accept(&codec), 12);
  EXPECT_EQ(codec.community, community.get());
  EXPECT_EQ(codec.usm, usm.get());
  EXPECT_EQ(community->accept(nullptr), -2);
}

TEST_F(TargetTest, CommunityEqualityIgnoresTheCommonSettings) {
  Owned<INqsCommunityTarget> a = MakeCommunity("public");
  Owned<INqsCommunityTarget> b = MakeCommunity("public");
  // The temporary Owned releases the address at the end of the statement, which is fine because
  // set_address stores a copy.
  ASSERT_EQ(a->set_address(Owned<CNqcNetworkAddress>(NewAddress("10.0.0.1", 161)).get()), 0);
  ASSERT_EQ(b->set_address(Owned<CNqcNetworkAddress>(NewAddress("10.0.0.2", 161)).get()), 0);
  b->set_version(1);
  b->set_timeout(500);
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_EQ(b->set_community("private"), 0);
  EXPECT_FALSE(a->equals(b.get()));
  EXPECT_EQ(b->set_community(nullptr), 0);
  // One side has a community and the other none, so the comparison is made in both directions:
  // neither may read the missing text. After clear() both have none, and that counts as equal
  // although address, version and time-out were set differently.
  EXPECT_FALSE(a->equals(b.get()));
  EXPECT_FALSE(b->equals(a.get()));
  a->clear();
  EXPECT_EQ(a->get_community(), nullptr);
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_FALSE(a->equals(nullptr));

  Owned<INqsUsmTarget> usm = MakeUsm();
  EXPECT_FALSE(a->equals(usm.get()));
  EXPECT_FALSE(usm->equals(a.get()));
}

TEST_F(TargetTest, SetCommunityWithoutMemoryLeavesNone) {
  Owned<INqsCommunityTarget> target = MakeCommunity("public");
  // The old text "public" is gone after the failure, too. This differs from the SNMPv3 text
  // setters, which are declared to keep their old value when memory runs out.
  FailAllocations fail(0);
  EXPECT_EQ(target->set_community("private"), -3);
  EXPECT_EQ(target->get_community(), nullptr);
}

TEST_F(TargetTest, UsmSettings) {
  Owned<INqsUsmTarget> a = MakeUsm();
  // Exactly NQS_SECURITY_NAME_MAX characters: 32 are accepted, and the 33 made by adding "x" give
  // -2 with the name still "operator". The order matters, as the refused call must come while a
  // known older name is in place.
  std::string longest(32, 'n');
  EXPECT_EQ(a->set_security_name((longest + "x").c_str()), -2);
  EXPECT_STREQ(a->get_security_name(), "operator");
  EXPECT_EQ(a->set_security_name(longest.c_str()), 0);
  EXPECT_EQ(a->get_security_name(), longest);
  EXPECT_EQ(a->set_security_name(nullptr), 0);
  EXPECT_STREQ(a->get_security_name(), "");
  EXPECT_EQ(a->set_context_name(nullptr), 0);
  EXPECT_STREQ(a->get_context_name(), "");

  // The identifier contains zero bytes, so storing it as a C string would cut it short after the
  // first byte; length and memcmp together catch that.
  const uint8_t engine[] = {0x80, 0x00, 0x1F, 0x88, 0x00, 0x04};
  EXPECT_EQ(a->set_engine_id(engine, sizeof engine), 0);
  ASSERT_EQ(a->get_engine_id()->get_length(), sizeof engine);
  EXPECT_EQ(std::memcmp(a->get_engine_id()->get_data(), engine, sizeof engine), 0);
  EXPECT_EQ(a->set_engine_id(engine, 0), 0);
  EXPECT_EQ(a->get_engine_id()->get_length(), 0u);
  // Filled again so that the next call has something to empty; otherwise a null pointer that was
  // simply ignored would pass as well.
  EXPECT_EQ(a->set_engine_id(engine, sizeof engine), 0);
  EXPECT_EQ(a->set_engine_id(nullptr, 4), 0);
  EXPECT_EQ(a->get_engine_id()->get_length(), 0u);
}

TEST_F(TargetTest, UsmEqualityComparesEverySecuritySetting) {
  Owned<INqsUsmTarget> a = MakeUsm();
  const uint8_t engine[] = {1, 2, 3};
  struct Change {
    const char* what;
    void (*apply)(INqsUsmTarget*);
  } changes[] = {
      {"name", [](INqsUsmTarget* t) { t->set_security_name("other"); }},
      {"level", [](INqsUsmTarget* t) { t->set_security_level(1); }},
      {"auth protocol", [](INqsUsmTarget* t) { t->set_auth_protocol(1); }},
      {"priv protocol", [](INqsUsmTarget* t) { t->set_priv_protocol(1); }},
      {"auth pass", [](INqsUsmTarget* t) { t->set_auth_pass("x"); }},
      {"priv pass", [](INqsUsmTarget* t) { t->set_priv_pass("x"); }},
      {"context", [](INqsUsmTarget* t) { t->set_context_name(nullptr); }},
  };
  // A fresh target per change keeps the differences from adding up, so a setting left out of
  // equals is reported by its own name. The first check confirms that the two were equal before
  // the change.
  for (const Change& change : changes) {
    Owned<INqsUsmTarget> b = MakeUsm();
    EXPECT_TRUE(a->equals(b.get()));
    change.apply(b.get());
    EXPECT_FALSE(a->equals(b.get())) << change.what;
  }
  Owned<INqsUsmTarget> b = MakeUsm();
  EXPECT_EQ(b->set_engine_id(engine, sizeof engine), 0);  // not compared
  EXPECT_TRUE(a->equals(b.get()));
}

TEST_F(TargetTest, AddressIsTheTargetsOwnCopy) {
  Owned<INqsCommunityTarget> target = MakeCommunity("public");
  CNqcNetworkAddress* address = NewAddress("192.168.1.20", 161);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(target->set_address(address), 0);
  ASSERT_NE(target->get_address(), nullptr);
  EXPECT_NE(target->get_address(), address);
  EXPECT_EQ(address->set_host("10.1.1.1"), 0);
  EXPECT_EQ(address->set_port(162), 0);
  EXPECT_STREQ(target->get_address()->get_host_text(), "192.168.1.20");
  EXPECT_EQ(target->get_address()->get_port(), 161);
  address->release();
  // The argument is the very object about to be replaced, so it has to be copied before the old
  // address is released.
  EXPECT_EQ(target->set_address(target->get_address()), 0);  // its own again
  EXPECT_STREQ(target->get_address()->get_host_text(), "192.168.1.20");
  EXPECT_EQ(target->set_address(nullptr), 0);
  EXPECT_EQ(target->get_address(), nullptr);
}

TEST_F(TargetTest, CloneAndAssign) {
  Owned<INqsCommunityTarget> community = MakeCommunity("public");
  ASSERT_EQ(community->set_address(Owned<CNqcNetworkAddress>(NewAddress("10.0.0.9", 161)).get()), 0);
  community->set_version(1);
  community->set_timeout(3000);
  community->set_retries(2);
  community->set_max_size(1400);
  // The target's own port is separate from the port in its address: 5000 here against 161 there,
  // and the clone must keep them apart.
  community->set_port(5000);
  int32_t error = 1;
  Owned<INqsSnmpTarget> copy(community->clone(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(copy->is_usm(), 0);
  EXPECT_TRUE(copy->equals(community.get()));
  EXPECT_STREQ(View<INqsCommunityTarget>(copy.get(), 2)->get_community(), "public");
  // Compares the two pointers, not the text, to show that the clone holds its own copy of the
  // community.
  EXPECT_NE(View<INqsCommunityTarget>(copy.get(), 2)->get_community(), community->get_community());
  EXPECT_EQ(copy->get_version(), 1);
  EXPECT_EQ(copy->get_timeout(), 3000);
  EXPECT_EQ(copy->get_retries(), 2);
  EXPECT_EQ(copy->get_max_size(), 1400u);
  EXPECT_EQ(copy->get_port(), 5000);
  ASSERT_NE(copy->get_address(), nullptr);
  EXPECT_TRUE(copy->get_address()->equals(community->get_address()));
  EXPECT_EQ(community->assign(community.get()), 0);
  EXPECT_STREQ(community->get_community(), "public");
  EXPECT_EQ(community->assign(nullptr), -2);

  Owned<INqsUsmTarget> usm = MakeUsm();
  const uint8_t engine[] = {9, 8, 7};
  ASSERT_EQ(usm->set_engine_id(engine, sizeof engine), 0);
  usm->set_version(2);
  Owned<INqsSnmpTarget> usm_copy(usm->clone(&error));
  ASSERT_NE(usm_copy, nullptr);
  auto* view = View<INqsUsmTarget>(usm_copy.get(), 4);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->equals(usm.get()));
  EXPECT_EQ(view->get_version(), 2);
  // Needs a check of its own, since equals ignores the engine identifier and would not notice a
  // clone without it.
  EXPECT_TRUE(view->get_engine_id()->equals(reinterpret_cast<const char*>(engine), sizeof engine));

  // From the other kind: -2, the common settings already copied.
  Owned<INqsUsmTarget> fresh(nqs_create_usm_target(nullptr));
  EXPECT_EQ(fresh->assign(community.get()), -2);
  EXPECT_EQ(fresh->get_timeout(), 3000);
  EXPECT_STREQ(fresh->get_security_name(), "");
  Owned<INqsCommunityTarget> other = MakeCommunity("x");
  EXPECT_EQ(other->assign(usm.get()), -2);
  EXPECT_EQ(other->get_version(), 2);

  // Lets 0, then 1, then 2 allocations succeed and so on, which makes the clone fail at a later
  // point each round until it goes through. Partial clones must come back as null with -3, and the
  // bound of 50 stops a clone that never succeeds.
  for (int64_t after = 0;; ++after) {
    INqsSnmpTarget* partial;
    {
      FailAllocations fail(after);
      partial = usm->clone(&error);
    }
    if (partial) {
      partial->release();
      break;
    }
    EXPECT_EQ(error, -3) << after;
    ASSERT_LT(after, 50);
  }
}

TEST_F(TargetTest, Packets) {
  int32_t error = 1;
  Owned<INqsSnmpPacket> packet(nqs_create_packet(&error));
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->get_pdu(), nullptr);
  EXPECT_EQ(packet->get_target(), nullptr);
  Owned<INqsSnmpPacket> empty(nqs_create_packet(nullptr));
  EXPECT_TRUE(packet->equals(empty.get()));
  EXPECT_FALSE(packet->equals(nullptr));

  INqsPdu* pdu = nqs_create_pdu(nullptr);
  pdu->set_command(NQS_CMD_GET);
  ASSERT_EQ(pdu->add_binding(NewOid("1.3.6.1.2.1.1.1.0"), nullptr), 0);
  packet->set_pdu(pdu);
  packet->set_pdu(pdu);  // the same PDU again: kept
  // release() takes the target out of its Owned wrapper, since the packet becomes the owner;
  // without it the target would be released twice.
  INqsCommunityTarget* target = MakeCommunity("public").release();
  packet->set_target(target);
  EXPECT_EQ(packet->get_pdu(), pdu);
  EXPECT_EQ(packet->get_target(), target);
  EXPECT_FALSE(packet->equals(empty.get()));

  Owned<INqsSnmpPacket> copy(packet->clone(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_NE(copy->get_pdu(), pdu);
  EXPECT_NE(copy->get_target(), target);
  EXPECT_TRUE(packet->equals(copy.get()));
  // Changes the clone's target alone. The original must stay as it was, and the packets must now
  // differ through their targets although their PDUs are still equal.
  View<INqsCommunityTarget>(copy->get_target(), 2)->set_community("private");
  EXPECT_FALSE(packet->equals(copy.get()));

  // Taking passes ownership back to the test and leaves the packet with null in both places, so
  // the packet's own release cannot touch them.
  Owned<INqsPdu> taken_pdu(packet->take_pdu());
  Owned<INqsSnmpTarget> taken_target(packet->take_target());
  EXPECT_EQ(taken_pdu.get(), pdu);
  EXPECT_EQ(taken_target.get(), target);
  EXPECT_EQ(packet->get_pdu(), nullptr);
  EXPECT_EQ(packet->get_target(), nullptr);

  // Puts both parts back so that the failure sweep below covers cloning a full packet, with its
  // PDU and its target.
  packet->set_pdu(taken_pdu.release());
  packet->set_target(taken_target.release());
  for (int64_t after = 0;; ++after) {
    INqsSnmpPacket* partial;
    {
      FailAllocations fail(after);
      partial = packet->clone(&error);
    }
    if (partial) {
      partial->release();
      break;
    }
    EXPECT_EQ(error, -3) << after;
    ASSERT_LT(after, 50);
  }
}

TEST_F(TargetTest, PacketListReleasesItsPackets) {
  int32_t error = 1;
  INqsSnmpPacketList* list = nqs_create_packet_list(&error);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(error, 0);
  for (int i = 0; i < 3; ++i) {
    INqsSnmpPacket* packet = nqs_create_packet(nullptr);
    packet->set_pdu(nqs_create_pdu(nullptr));
    packet->set_target(MakeCommunity("public").release());
    // The list owns the packet once the call succeeds, so the test keeps no pointer to it.
    EXPECT_EQ(list->add_tail(packet), 0);
  }
  EXPECT_EQ(list->get_count(), 3u);
  list->release();  // ASan reports any packet, PDU or target left behind
}

}  // namespace
}  // namespace Qvpf
