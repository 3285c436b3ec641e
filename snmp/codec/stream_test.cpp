/*
 * Checks the message buffer and the stream registry through their interfaces. The buffer tests
 * take blocks of both heap kinds, and of neither, through allocate, attach, detach and release.
 * The registry tests register a fake factory whose codec answers with fixed values, so that a
 * return code, a count or a pointer seen by the caller can be traced back to the codec. The
 * registry is shared by the whole process, so the registry tests count on finding the library's
 * stream registered when they start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "codec/stream.h"
#include "message/test_support.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

class StreamTest : public Stand::MachineTest {};

TEST_F(StreamTest, BufferKeepsTheValidBytesAtTheEndOfItsBlock) {
  int32_t error = 1;
  INqsByteBuffer* buffer = nqs_create_buffer(&error);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(buffer->get_base(), nullptr);
  EXPECT_EQ(buffer->get_remaining(), 0u);
  ASSERT_TRUE(buffer->allocate(16));
  EXPECT_EQ(buffer->get_size(), 16u);
  EXPECT_EQ(buffer->get_data(), buffer->get_base());
  EXPECT_EQ(static_cast<const INqsByteBuffer*>(buffer)->get_base(), buffer->get_base());
  buffer->set_data_offset(10);
  EXPECT_EQ(buffer->get_data(), buffer->get_base() + 10);
  // 16 bytes less the offset 10 leaves 6 valid ones.
  EXPECT_EQ(buffer->get_remaining(), 6u);
  buffer->set_data_offset(99);  // kept inside the block
  EXPECT_EQ(buffer->get_remaining(), 0u);
  {
    // The inner scope confines the forced failure to this one allocate.
    FailAllocations fail(0);
    EXPECT_FALSE(buffer->allocate(32));
  }
  EXPECT_EQ(buffer->get_size(), 16u);  // unchanged
  buffer->release();
}

// The sanitizer's leak and double-free checks tell whether each kind of
// block is freed exactly when it should be.
TEST_F(StreamTest, BlocksAreFreedByTheirKind) {
  INqsByteBuffer* buffer = nqs_create_buffer(nullptr);
  ASSERT_NE(buffer, nullptr);
  // A received datagram: malloc'ed, cut with realloc, freed with free by
  // the next allocate.
  auto* datagram = static_cast<uint8_t*>(std::malloc(2048));
  datagram = static_cast<uint8_t*>(std::realloc(datagram, 40));
  buffer->attach(datagram, 40, NQS_BLOCK_CRT);
  EXPECT_EQ(buffer->get_remaining(), 40u);
  ASSERT_TRUE(buffer->allocate(8));

  // Detached blocks belong to the caller.
  uint64_t size = 0;
  // The block now comes from allocate(8), so its new owner must return it with nqs_free, not with
  // free as for the datagram.
  uint8_t* block = buffer->detach(&size);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(buffer->get_base(), nullptr);
  EXPECT_EQ(buffer->get_size(), 0u);
  nqs_free(block);

  // Any other kind is never freed.
  uint8_t local[4] = {1, 2, 3, 4};
  buffer->attach(local, sizeof local, 0);
  // The second attach gives up the first block. With kind 0 it must not try to free it, since this
  // is an array on the stack.
  buffer->attach(local, sizeof local, 0);
  buffer->free_block();
  EXPECT_EQ(buffer->get_base(), nullptr);

  auto* held = static_cast<uint8_t*>(std::malloc(4));
  buffer->attach(held, 4, NQS_BLOCK_CRT);
  // Attach normally frees the held block first. Here that would leave the buffer holding freed
  // memory, and the write below would touch it.
  buffer->attach(held, 4, NQS_BLOCK_CRT);  // the same block again stays valid
  held[0] = 1;
  buffer->release();
}

// A stream that only records what the registry gives it.
struct FakeCodec final : INqsStreamEncoder {
  int32_t visit_community_target(INqsCommunityTarget*) override { return 0; }
  int32_t visit_usm_target(INqsUsmTarget*) override { return 0; }
  // The codec is a member of FakeFactory, so neither destroy nor release may free it; release only
  // counts its calls.
  void destroy(unsigned) override {}
  void release() override { ++released; }
  int32_t process_message(INqsSnmpPacket* p) override {
    packet = p;
    return result;
  }
  int32_t process_pdu(INqsPdu*) override { return 0; }
  int32_t process_bindings(INqsVarBindList*) override { return 0; }
  int32_t process_binding(INqsVarBind*) override { return 0; }
  int32_t process_request_header(INqsPdu*) override { return 0; }
  int32_t process_v1_trap_header(INqsPdu*) override { return 0; }
  int32_t process_v2_trap_header(INqsPdu*) override { return 0; }
  void set_buffer(INqsByteBuffer* b) override { buffer = b; }
  uint64_t get_bindings_written() override { return 7; }

  INqsSnmpPacket* packet = nullptr;
  INqsByteBuffer* buffer = nullptr;
  // A code that the registry does not produce itself, so seeing it outside proves that the codec's
  // result was passed on.
  int32_t result = -211;
  int released = 0;
};

struct FakeFactory final : INqsStreamFactory {
  const char* get_name() override { return "Fake"; }
  INqsStreamEncoder* create_encoder(int32_t* error) override {
    *error = fail;
    // Hands out the same embedded codec every time, so what it recorded can still be read after
    // the registry has released it.
    return fail ? nullptr : &codec;
  }
  // Decoding with this stream stops at the factory, whose -3 the registry has to return.
  INqsStreamDecoder* create_decoder(int32_t* error) override {
    *error = -3;
    return nullptr;
  }
  FakeCodec codec;
  int32_t fail = 0;
};

TEST_F(StreamTest, RegistrySelectsByExactNameAndRunsTheSelectedStream) {
  CNqsStreamRegistry* registry = nqs_get_stream_registry();
  EXPECT_STREQ(registry->get_stream_name(), "TransStream");
  // Only the case differs from the registered name, which is enough for -2, and the selection
  // stays as it was.
  EXPECT_EQ(registry->select_stream("transstream"), NQC_E_INVALIDARG);
  EXPECT_STREQ(registry->get_stream_name(), "TransStream");

  FakeFactory fake;
  // The registry keeps a pointer to this local object, so nothing may use the fake stream after
  // the test returns.
  ASSERT_EQ(registry->register_stream(&fake), 0);
  EXPECT_STREQ(registry->get_stream_name(), "Fake");
  Owned<INqsSnmpPacket> packet(nqs_create_packet(nullptr));
  Owned<INqsByteBuffer> buffer(nqs_create_buffer(nullptr));
  uint64_t count = 0;
  EXPECT_EQ(registry->encode_packet(packet.get(), buffer.get(), &count), -211);
  // The count arrives although encoding returned -211, so it is read on failure too.
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(fake.codec.packet, packet.get());
  EXPECT_EQ(fake.codec.buffer, buffer.get());
  EXPECT_EQ(fake.codec.released, 1);
  EXPECT_EQ(registry->encode_packet(nullptr, buffer.get(), &count), NQC_E_INVALIDARG);
  EXPECT_EQ(registry->encode_packet(packet.get(), nullptr, &count), NQC_E_INVALIDARG);
  fake.fail = -3;
  // The encoder cannot be created, so the factory's -3 comes back; a null count is accepted.
  EXPECT_EQ(registry->encode_packet(packet.get(), buffer.get(), nullptr), -3);
  EXPECT_EQ(registry->decode_packet(buffer.get(), packet.get(), 0), -3);

  // encode_pdu lends the caller's objects and gives them back.
  fake.fail = 0;
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  Owned<INqsSnmpTarget> target(nqs_create_target(0, nullptr));
  EXPECT_EQ(registry->encode_pdu(pdu.get(), target.get(), buffer.get(), nullptr), -211);
  ASSERT_NE(fake.codec.packet, nullptr);

  EXPECT_EQ(registry->select_stream("TransStream"), 0);
  EXPECT_STREQ(registry->get_stream_name(), "TransStream");
}

TEST_F(StreamTest, WithoutASelectedStreamEveryCallGivesMinus8) {
  CNqsStreamRegistry* registry = nqs_get_stream_registry();
  EXPECT_EQ(registry->select_stream(nullptr), 0);
  EXPECT_EQ(registry->get_stream_name(), nullptr);
  Owned<INqsSnmpPacket> packet(nqs_create_packet(nullptr));
  Owned<INqsPdu> pdu(nqs_create_pdu(nullptr));
  Owned<INqsSnmpTarget> target(nqs_create_target(0, nullptr));
  Owned<INqsByteBuffer> buffer(nqs_create_buffer(nullptr));
  int32_t status = 0, id = 0;
  // Here -8 means that no stream is selected, although abi.h gives the same number to
  // NQC_E_EMPTYOID.
  EXPECT_EQ(registry->encode_packet(packet.get(), buffer.get(), nullptr), -8);
  EXPECT_EQ(registry->encode_pdu(pdu.get(), target.get(), buffer.get(), nullptr), -8);
  EXPECT_EQ(registry->decode_packet(buffer.get(), packet.get(), 0), -8);
  EXPECT_EQ(registry->decode_pdu(buffer.get(), pdu.get(), target.get(), 0), -8);
  EXPECT_EQ(registry->peek_reply(buffer.get(), &status, &id, 0), -8);
  // Selecting a stream again rules out -8, so the -2 results below come from the null arguments.
  EXPECT_EQ(registry->select_stream("TransStream"), 0);
  EXPECT_EQ(registry->peek_reply(buffer.get(), nullptr, &id, 0), NQC_E_INVALIDARG);
  EXPECT_EQ(registry->peek_reply(nullptr, &status, &id, 0), NQC_E_INVALIDARG);
}

}  // namespace
}  // namespace Qvpf
