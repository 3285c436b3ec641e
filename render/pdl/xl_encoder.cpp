/*
 * Encodes numbers, points, boxes, arrays, attribute ids and data lengths as PCL XL bytes and
 * passes them to the sink of the state. The typed writers put a tag before the value and end in
 * Put, the one place that calls the sink's Write. No position or pending value is kept here, so
 * the order of calls is the order of the stream, and a caller must stop at the first -1.
 */
#include "xl_encoder.h"

#include <cstring>
#include <vector>

namespace Qvpf {
namespace {

constexpr uint32_t kMaxArray = 65535;

// A short write counts as a failure: the sink must report exactly n bytes accepted.
int Put(PdlState& s, const uint8_t* bytes, uint32_t n) {
  if (!s.sink) return -1;
  return s.sink->Write(n, bytes) == static_cast<int32_t>(n) ? 0 : -1;
}

// Tag and value are separate writes, so a failure of the second leaves a lone tag in the stream.
int Tagged(PdlState& s, uint8_t tag, const uint8_t* bytes, uint32_t n) {
  if (XlPutByte(s, tag) != 0) return -1;
  return Put(s, bytes, n);
}

void Le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Shifting fixes the order whatever the host's own: 0x12345678 becomes 78 56 34 12.
void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The length is itself a tagged value: a ubyte array of 3 starts C8 C0 03, one of 300 starts C8 C1
// 2C 01. Callers check the count against kMaxArray first, as the cast would cut a larger one.
int ArrayLength(PdlState& s, uint8_t tag, uint32_t count) {
  if (XlPutByte(s, tag) != 0) return -1;
  return count < 256 ? XlWriteUByte(s, static_cast<uint8_t>(count)) : XlWriteUInt16(s, static_cast<uint16_t>(count));
}

template <typename T>
int Array16(PdlState& s, uint8_t tag, uint32_t count, const T* values) {
  // Checked, like the conversion below, before the tag goes out, so a refused array leaves no
  // bytes behind. Signed elements keep their two's complement bits: -2 becomes FE FF.
  if (count > kMaxArray || (count && !values) || !s.sink || !s.sink->IsOpen()) return -1;
  std::vector<uint8_t> bytes(size_t(count) * 2);
  for (uint32_t i = 0; i < count; ++i) Le16(&bytes[size_t(i) * 2], static_cast<uint16_t>(values[i]));
  if (ArrayLength(s, tag, count) != 0) return -1;
  return Put(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

int XlPutByte(PdlState& s, uint8_t v) { return Put(s, &v, 1); }

int XlPutUInt16(PdlState& s, uint16_t v) {
  uint8_t b[2];
  Le16(b, v);
  return Put(s, b, 2);
}

int XlPutUInt32(PdlState& s, uint32_t v) {
  uint8_t b[4];
  Le32(b, v);
  return Put(s, b, 4);
}

int XlPutReal32(PdlState& s, float v) {
  uint32_t bits;
  // Copies the bit pattern rather than converting the number; 1.0 goes out as 00 00 80 3F.
  std::memcpy(&bits, &v, 4);
  return XlPutUInt32(s, bits);
}

int XlPutBytes(PdlState& s, uint32_t length, const void* bytes) {
  return Put(s, static_cast<const uint8_t*>(bytes), length);
}

int XlWriteUByte(PdlState& s, uint8_t v) { return Tagged(s, kXlUByte, &v, 1); }

int XlWriteUInt16(PdlState& s, uint16_t v) {
  uint8_t b[2];
  Le16(b, v);
  return Tagged(s, kXlUInt16, b, 2);
}

int XlWriteUInt32(PdlState& s, uint32_t v) {
  uint8_t b[4];
  Le32(b, v);
  return Tagged(s, kXlUInt32, b, 4);
}

int XlWriteSInt16(PdlState& s, int16_t v) {
  uint8_t b[2];
  Le16(b, static_cast<uint16_t>(v));
  return Tagged(s, kXlSInt16, b, 2);
}

int XlWriteReal32(PdlState& s, float v) {
  if (XlPutByte(s, kXlReal32) != 0) return -1;
  return XlPutReal32(s, v);
}

int XlWriteUByteXY(PdlState& s, uint8_t x, uint8_t y) {
  uint8_t b[2] = {x, y};
  return Tagged(s, kXlUByteXY, b, 2);
}

int XlWriteUInt16XY(PdlState& s, uint16_t x, uint16_t y) {
  uint8_t b[4];
  Le16(b, x);
  Le16(b + 2, y);
  return Tagged(s, kXlUInt16XY, b, 4);
}

int XlWriteSInt16XY(PdlState& s, int16_t x, int16_t y) {
  uint8_t b[4];
  Le16(b, static_cast<uint16_t>(x));
  Le16(b + 2, static_cast<uint16_t>(y));
  return Tagged(s, kXlSInt16XY, b, 4);
}

int XlWriteReal32XY(PdlState& s, float x, float y) {
  if (XlPutByte(s, kXlReal32XY) != 0 || XlPutReal32(s, x) != 0) return -1;
  return XlPutReal32(s, y);
}

int XlWriteUByteBox(PdlState& s, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  uint8_t b[4] = {left, top, right, bottom};
  return Tagged(s, kXlUByteBox, b, 4);
}

int XlWriteSInt16Box(PdlState& s, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  // A negative edge becomes 32768 or more here and so rules out the short form. (0, 0, 255, 255)
  // takes 5 bytes with its tag, (-1, 0, 255, 255) takes 9.
  uint16_t v[4] = {uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom)};
  if (v[0] < 256 && v[1] < 256 && v[2] < 256 && v[3] < 256)
    return XlWriteUByteBox(s, uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]));
  uint8_t b[8];
  for (int i = 0; i < 4; ++i) Le16(b + 2 * i, v[i]);
  return Tagged(s, kXlSInt16Box, b, 8);
}

int XlWriteUByteArray(PdlState& s, uint32_t count, const uint8_t* bytes) {
  if (count > kMaxArray || (count && !bytes) || !s.sink || !s.sink->IsOpen()) return -1;
  if (ArrayLength(s, kXlUByteArray, count) != 0) return -1;
  return Put(s, bytes, count);
}

int XlWriteUInt16Array(PdlState& s, uint32_t count, const uint16_t* values) {
  return Array16(s, kXlUInt16Array, count, values);
}

int XlWriteSInt16Array(PdlState& s, uint32_t count, const int16_t* values) {
  return Array16(s, kXlSInt16Array, count, values);
}

// Id and tag go out in one write; an id of 300 would be F9 2C 01.
int XlWriteAttrId(PdlState& s, uint16_t id) {
  if (id < 256) {
    uint8_t b[2] = {kXlAttrUByte, static_cast<uint8_t>(id)};
    return Put(s, b, 2);
  }
  uint8_t b[3] = {kXlAttrUInt16};
  Le16(b + 1, id);
  return Put(s, b, 3);
}

int XlWriteStreamName(PdlState& s) {
  // The 5, 0 is the length, low byte first. ArrayLength would choose the ubyte form for it, so the
  // bytes are spelled out.
  static const uint8_t kName[] = {kXlUByteArray, kXlUInt16, 5, 0, 'M', 'A', 'C', 'R', 'O'};
  return Put(s, kName, sizeof kName);
}

// 200 becomes FB C8, while 300 takes the four-byte form FA 2C 01 00 00.
int XlWriteDataLength(PdlState& s, uint32_t n) {
  if (n < 256) {
    uint8_t b[2] = {kXlDataLengthByte, static_cast<uint8_t>(n)};
    return Put(s, b, 2);
  }
  uint8_t b[5] = {kXlDataLength};
  Le32(b + 1, n);
  return Put(s, b, 5);
}

int XlWriteEmbeddedData(PdlState& s, uint32_t n, const void* bytes) {
  // Refused before the length is written, since a length without its data would make the reader
  // take the following operators as data.
  if (n && !bytes) return -1;
  if (XlWriteDataLength(s, n) != 0) return -1;
  return Put(s, static_cast<const uint8_t*>(bytes), n);
}

}  // namespace Qvpf
