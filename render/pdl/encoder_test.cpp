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
  static const uint16_t kWords[2] = {0x0102, 0xFFFF};
  static const int16_t kSigned[2] = {-1, 300};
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
  const std::function<int()> writers[] = {
      [&] { return XlPutByte(state, 1); },
      [&] { return XlWriteUInt16(state, 1); },
      [&] { return XlWriteReal32XY(state, 1, 1); },
      [&] { return XlWriteUByteArray(state, 0, nullptr); },
      [&] { return XlWriteEmbeddedData(state, 0, nullptr); },
      [&] { return XlWriteAttrId(state, 300); },
  };
  for (const auto& w : writers) EXPECT_EQ(w(), -1);
  EXPECT_EQ(sink.Buffered(), 0u);
  EXPECT_TRUE(sink.Delivered().empty());
  EXPECT_TRUE(sink.Writes().empty());
  PdlState none;
  EXPECT_EQ(XlWriteUByte(none, 1), -1);
}

TEST_F(EncoderTest, AValueCrossingTheBufferGoesStraightThroughAfterTheBufferedBytes) {
  std::vector<uint8_t> fill(OutputSink::kBufferSize - 1, 0xAA);
  ASSERT_EQ(XlPutBytes(state, uint32_t(fill.size()), fill.data()), 0);
  EXPECT_TRUE(sink.Writes().empty());  // all held in the buffer
  ASSERT_EQ(XlPutUInt16(state, 0x0201), 0);
  // The buffered bytes went first, then the value alone; the buffer is empty.
  EXPECT_EQ(sink.Writes(), (std::vector<uint32_t>{2047, 2}));
  EXPECT_EQ(sink.Buffered(), 0u);
  const auto& d = sink.Delivered();
  ASSERT_EQ(d.size(), 2049u);
  EXPECT_EQ(d[2046], 0xAA);
  EXPECT_EQ(d[2047], 0x01);
  EXPECT_EQ(d[2048], 0x02);
  // A value that fits exactly stays buffered.
  ASSERT_EQ(XlPutBytes(state, 2048, std::vector<uint8_t>(2048, 1).data()), 0);
  EXPECT_EQ(sink.Buffered(), 2048u);
}

TEST_F(EncoderTest, AnArrayGoesToTheSinkInOneWrite) {
  std::vector<uint16_t> v(3000);
  std::iota(v.begin(), v.end(), 0);
  ASSERT_EQ(XlWriteUByte(state, 9), 0);
  ASSERT_EQ(XlWriteUInt16Array(state, uint32_t(v.size()), v.data()), 0);
  // Tag and length are buffered with the ubyte; the 6000 element bytes
  // flush them and go through in a single write.
  EXPECT_EQ(sink.Writes(), (std::vector<uint32_t>{6, 6000}));
  std::vector<uint8_t> b = Bytes();
  EXPECT_EQ(Hex({b.begin(), b.begin() + 6}), "C0 09 C9 C1 B8 0B");
  EXPECT_EQ(b[6 + 2 * 2999], uint8_t(2999 & 0xFF));
  EXPECT_EQ(b[6 + 2 * 2999 + 1], uint8_t(2999 >> 8));
}

TEST_F(EncoderTest, ArraysBeyond65535ElementsWriteNothing) {
  std::vector<uint8_t> big(65536, 1);
  std::vector<uint16_t> words(65536, 1);
  EXPECT_EQ(XlWriteUByteArray(state, 65536, big.data()), -1);
  EXPECT_EQ(XlWriteUInt16Array(state, 65536, words.data()), -1);
  EXPECT_EQ(XlWriteSInt16Array(state, 70000, reinterpret_cast<const int16_t*>(words.data())), -1);
  EXPECT_EQ(sink.Buffered(), 0u);
  EXPECT_TRUE(sink.Delivered().empty());
  EXPECT_EQ(XlWriteUByteArray(state, 65535, big.data()), 0);
  EXPECT_EQ(Bytes().size(), 4u + 65535);
}

TEST_F(EncoderTest, AFailingDestinationFailsTheWriteAndKeepsTheAcceptedBytes) {
  sink.FailAfter(2048);
  std::vector<uint8_t> fill(2040, 0);
  ASSERT_EQ(XlPutBytes(state, uint32_t(fill.size()), fill.data()), 0);
  ASSERT_EQ(XlWriteReal32(state, 2.0f), 0);  // fits the buffer
  EXPECT_EQ(XlWriteReal32XY(state, 1.0f, 1.0f), -1);
  EXPECT_EQ(sink.DeliveredCount(), 2046u);  // the flushed buffer reached it
}

}  // namespace
}  // namespace Qvpf::Testing
