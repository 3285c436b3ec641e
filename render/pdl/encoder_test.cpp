/*
 * Checks the PCL XL value writers byte by byte, then the buffering beneath them. A writer puts a
 * tag and little-endian bytes into the sink, which collects them in a 64 KB buffer and passes them
 * on only when more output arrives than fits. Writers return 0 on success and -1 on failure.
 * Bytes() returns the output since it was last read, including what is still buffered, so each
 * check sees only its own bytes.
 */
#include <cstring>
#include <numeric>

#include "test_support.h"
#include "xl_encoder.h"

namespace Qvpf::Testing {
namespace {

class EncoderTest : public PdlTest {};

struct Case {
  const char* what;
  std::function<int(PdlState&)> write;
  const char* hex;
};

TEST_F(EncoderTest, ValuesAreWrittenByteExact) {
  static const std::vector<uint8_t> k255(255, 7), k256(256, 7);
  // Values whose byte order shows: 0x0102 must come out as 02 01, and 300, which is 0x012C, as 2C
  // 01.
  static const uint16_t kWords[2] = {0x0102, 0xFFFF};
  static const int16_t kSigned[2] = {-1, 300};
  // The rows sit on both sides of each change of form. An attribute id takes one byte up to 255
  // and two from 256. A box uses unsigned bytes only if all four values fit 0 to 255; a single 256
  // or -1 turns all four into signed 16-bit values. An array is a tag, a tagged length and the
  // elements. The stream name differs: its length 5 is written in two bytes although one would
  // hold it.
  const Case cases[] = {
      {"attribute id 255", [](PdlState& s) { return XlWriteAttrId(s, 255); }, "F8 FF"},
      {"attribute id 256", [](PdlState& s) { return XlWriteAttrId(s, 256); }, "F9 00 01"},
      {"real32 1.0", [](PdlState& s) { return XlWriteReal32(s, 1.0f); }, "C5 00 00 80 3F"},
      {"ubyte", [](PdlState& s) { return XlWriteUByte(s, 0xAB); }, "C0 AB"},
      {"uint16", [](PdlState& s) { return XlWriteUInt16(s, 0x1234); }, "C1 34 12"},
      {"uint32", [](PdlState& s) { return XlWriteUInt32(s, 0x01020304); }, "C2 04 03 02 01"},
      {"sint16", [](PdlState& s) { return XlWriteSInt16(s, -2); }, "C3 FE FF"},
      {"ubyte_xy", [](PdlState& s) { return XlWriteUByteXY(s, 1, 2); }, "D0 01 02"},
      {"uint16_xy", [](PdlState& s) { return XlWriteUInt16XY(s, 600, 1); }, "D1 58 02 01 00"},
      {"sint16_xy", [](PdlState& s) { return XlWriteSInt16XY(s, -32768, 32767); }, "D3 00 80 FF 7F"},
      {"real32_xy", [](PdlState& s) { return XlWriteReal32XY(s, 1.0f, -2.0f); }, "D5 00 00 80 3F 00 00 00 C0"},
      {"box (0,0,255,255)", [](PdlState& s) { return XlWriteSInt16Box(s, 0, 0, 255, 255); }, "E0 00 00 FF FF"},
      {"box (0,0,256,10)", [](PdlState& s) { return XlWriteSInt16Box(s, 0, 0, 256, 10); },
       "E3 00 00 00 00 00 01 0A 00"},
      {"box (-1,0,5,5)", [](PdlState& s) { return XlWriteSInt16Box(s, -1, 0, 5, 5); }, "E3 FF FF 00 00 05 00 05 00"},
      {"uint16 array", [](PdlState& s) { return XlWriteUInt16Array(s, 2, kWords); }, "C9 C0 02 02 01 FF FF"},
      {"sint16 array", [](PdlState& s) { return XlWriteSInt16Array(s, 2, kSigned); }, "CB C0 02 FF FF 2C 01"},
      {"empty ubyte array", [](PdlState& s) { return XlWriteUByteArray(s, 0, nullptr); }, "C8 C0 00"},
      {"stream name", [](PdlState& s) { return XlWriteStreamName(s); }, "C8 C1 05 00 4D 41 43 52 4F"},
      {"data length 255", [](PdlState& s) { return XlWriteDataLength(s, 255); }, "FB FF"},
      {"data length 256", [](PdlState& s) { return XlWriteDataLength(s, 256); }, "FA 00 01 00 00"},
      {"embedded data", [](PdlState& s) { return XlWriteEmbeddedData(s, 2, "hi"); }, "FB 02 68 69"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(state), 0) << c.what;
    EXPECT_EQ(Hex(Bytes()), c.hex) << c.what;
  }
}

TEST_F(EncoderTest, ArrayAndDataLengthsSwitchFormAt256) {
  std::vector<uint8_t> a255(255, 0x11), a256(256, 0x22);
  ASSERT_EQ(XlWriteUByteArray(state, 255, a255.data()), 0);
  std::vector<uint8_t> b = Bytes();
  // The head grows from three bytes to four at 256 elements, because the length no longer fits one
  // byte: FF becomes 00 01. Embedded data goes from a one-byte to a four-byte length at the same
  // point.
  ASSERT_EQ(b.size(), 3u + 255);
  EXPECT_EQ(Hex({b.begin(), b.begin() + 3}), "C8 C0 FF");
  ASSERT_EQ(XlWriteUByteArray(state, 256, a256.data()), 0);
  b = Bytes();
  ASSERT_EQ(b.size(), 4u + 256);
  EXPECT_EQ(Hex({b.begin(), b.begin() + 4}), "C8 C1 00 01");
  EXPECT_EQ(b.back(), 0x22);
  ASSERT_EQ(XlWriteEmbeddedData(state, 256, a256.data()), 0);
  b = Bytes();
  EXPECT_EQ(Hex({b.begin(), b.begin() + 5}), "FA 00 01 00 00");
  EXPECT_EQ(b.size(), 5u + 256);
}

TEST_F(EncoderTest, AClosedOrMissingSinkGetsNothing) {
  sink.Close();
  // Includes zero-length arrays and data: with no elements to send, they must still report the
  // closed sink.
  const std::function<int()> writers[] = {
      [&] { return XlPutByte(state, 1); },
      [&] { return XlWriteUInt16(state, 1); },
      [&] { return XlWriteReal32XY(state, 1, 1); },
      [&] { return XlWriteUByteArray(state, 0, nullptr); },
      [&] { return XlWriteEmbeddedData(state, 0, nullptr); },
      [&] { return XlWriteAttrId(state, 300); },
  };
  for (const auto& w : writers) EXPECT_EQ(w(), -1);
  // Nothing may be left in the buffer either, such as the tag of a value that failed.
  EXPECT_EQ(sink.Buffered(), 0u);
  EXPECT_TRUE(sink.Delivered().empty());
  EXPECT_TRUE(sink.Writes().empty());
  // A state with no sink set must fail in the same way.
  PdlState none;
  EXPECT_EQ(XlWriteUByte(none, 1), -1);
}

TEST_F(EncoderTest, AValueCrossingTheBufferTopsItUpAndTheRestStartsTheNextPiece) {
  constexpr uint32_t kFull = OutputSink::kBufferSize;
  // Leaves room for one byte, so the two-byte value below is split across buffers, low byte first.
  std::vector<uint8_t> fill(kFull - 1, 0xAA);
  ASSERT_EQ(XlPutBytes(state, uint32_t(fill.size()), fill.data()), 0);
  EXPECT_TRUE(sink.Writes().empty());  // all held in the buffer
  ASSERT_EQ(XlPutUInt16(state, 0x0201), 0);
  // The value's first byte completes a whole buffer, which goes on; its
  // second byte waits in the emptied buffer.
  EXPECT_EQ(sink.Writes(), (std::vector<uint32_t>{kFull}));
  EXPECT_EQ(sink.Buffered(), 1u);
  const auto& d = sink.Delivered();
  ASSERT_EQ(d.size(), kFull);
  EXPECT_EQ(d[kFull - 2], 0xAA);
  EXPECT_EQ(d[kFull - 1], 0x01);
  std::vector<uint8_t> all = Bytes();
  ASSERT_EQ(all.size(), kFull + 1);
  EXPECT_EQ(all[kFull], 0x02);
  // A run that fills the empty buffer exactly stays buffered.
  sink.Clear();
  ASSERT_EQ(XlPutBytes(state, kFull, std::vector<uint8_t>(kFull, 1).data()), 0);
  // Filling the buffer does not send it; the next byte would.
  EXPECT_EQ(sink.Buffered(), kFull);
  EXPECT_TRUE(sink.Writes().empty());
}

TEST_F(EncoderTest, TheDestinationSeesWholeBuffersAndRunsLargerThanOne) {
  constexpr uint32_t kFull = OutputSink::kBufferSize;
  // (run length, pieces the destination received after it), in order.
  struct Step {
    uint32_t length;
    std::vector<uint32_t> writes;
  };
  // The fourth step starts with one byte waiting. 65535 of its 196608 bytes complete the buffer,
  // and the remaining 131073, being more than a buffer, go on as one piece of 2 * 65536 + 1. That
  // leaves the buffer empty for the fifth step.
  const Step steps[] = {
      {100, {}},
      {kFull - 100, {}},                 // exactly full: held
      {1, {kFull}},                      // the full buffer goes on, the byte waits
      {3 * kFull, {kFull, 2 * kFull + 1}},  // topped up; the rest, over a buffer, goes straight on
      {kFull + 5, {kFull + 5}},          // the empty buffer is not used for a run over its size
      {kFull, {}},                       // held
      {kFull, {kFull}},                  // completes the buffer; the run's rest (all of it) waits
  };
  std::vector<uint8_t> expected;
  // Runs on across the steps and wraps after 255, so bytes out of order show up in the final
  // comparison, which also checks the total length.
  uint8_t value = 0;
  for (const Step& step : steps) {
    std::vector<uint8_t> run(step.length);
    for (uint8_t& b : run) b = value++;
    expected.insert(expected.end(), run.begin(), run.end());
    // Writes() keeps growing, so only the pieces added by this step are compared.
    const size_t before = sink.Writes().size();
    ASSERT_EQ(XlPutBytes(state, step.length, run.data()), 0) << step.length;
    EXPECT_EQ(std::vector<uint32_t>(sink.Writes().begin() + before, sink.Writes().end()), step.writes) << step.length;
  }
  // In stream order, nothing lost or doubled.
  EXPECT_EQ(Bytes(), expected);
  EXPECT_EQ(OutputSink::kBufferSize, 64u * 1024);
}

TEST_F(EncoderTest, AnArrayGoesToTheSinkWhole) {
  std::vector<uint16_t> v(3000);
  std::iota(v.begin(), v.end(), 0);
  ASSERT_EQ(XlWriteUByte(state, 9), 0);
  ASSERT_EQ(XlWriteUInt16Array(state, uint32_t(v.size()), v.data()), 0);
  // Tag, length and the 6000 element bytes wait with the ubyte.
  EXPECT_TRUE(sink.Writes().empty());
  // Two bytes for the ubyte, then a tag and a three-byte length for the array. 3000 is 0x0BB8,
  // hence B8 0B below.
  EXPECT_EQ(sink.Buffered(), 6u + 6000);
  std::vector<uint8_t> b = Bytes();
  EXPECT_EQ(Hex({b.begin(), b.begin() + 6}), "C0 09 C9 C1 B8 0B");
  EXPECT_EQ(b[6 + 2 * 2999], uint8_t(2999 & 0xFF));
  EXPECT_EQ(b[6 + 2 * 2999 + 1], uint8_t(2999 >> 8));
}

TEST_F(EncoderTest, ArraysBeyond65535ElementsWriteNothing) {
  std::vector<uint8_t> big(65536, 1);
  std::vector<uint16_t> words(65536, 1);
  // The length field has 16 bits, so 65535 is the largest count. A larger one must be refused
  // before the tag is written, or the stream would hold half a value.
  EXPECT_EQ(XlWriteUByteArray(state, 65536, big.data()), -1);
  EXPECT_EQ(XlWriteUInt16Array(state, 65536, words.data()), -1);
  EXPECT_EQ(XlWriteSInt16Array(state, 70000, reinterpret_cast<const int16_t*>(words.data())), -1);
  EXPECT_EQ(sink.Buffered(), 0u);
  EXPECT_TRUE(sink.Delivered().empty());
  EXPECT_EQ(XlWriteUByteArray(state, 65535, big.data()), 0);
  EXPECT_EQ(Bytes().size(), 4u + 65535);
}

TEST_F(EncoderTest, AFailingDestinationFailsTheWriteAndKeepsTheAcceptedBytes) {
  constexpr uint32_t kFull = OutputSink::kBufferSize;
  sink.FailAfter(kFull);
  // Byte count: 65528 of fill and 5 for the real32 leave room for 3. The 9-byte pair sends a full
  // buffer and leaves 6 waiting. The second fill brings that to 65534, so the last pair completes
  // a second buffer, which goes past the limit.
  std::vector<uint8_t> fill(kFull - 8, 0);
  ASSERT_EQ(XlPutBytes(state, uint32_t(fill.size()), fill.data()), 0);
  ASSERT_EQ(XlWriteReal32(state, 2.0f), 0);  // fits the buffer
  // Completes a buffer, which the destination still takes; 6 bytes wait.
  ASSERT_EQ(XlWriteReal32XY(state, 1.0f, 1.0f), 0);
  EXPECT_EQ(sink.DeliveredCount(), kFull);
  ASSERT_EQ(XlPutBytes(state, kFull - 8, fill.data()), 0);
  // The next full buffer is refused: the write that completed it fails.
  EXPECT_EQ(XlWriteReal32XY(state, 1.0f, 1.0f), -1);
  EXPECT_EQ(sink.DeliveredCount(), kFull);  // the first buffer stays delivered
}

}  // namespace
}  // namespace Qvpf::Testing
