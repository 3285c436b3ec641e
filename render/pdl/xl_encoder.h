// PCL XL values in the binary low-byte-first binding. Every writer returns 0,
// or -1 at the first failed write (bytes already accepted stay in the sink).
#pragma once

#include <cstdint>

#include "pdl_state.h"

namespace Qvpf {

// Data-type, attribute and embedded-data tags.
enum XlTag : uint8_t {
  kXlUByte = 0xC0, kXlUInt16 = 0xC1, kXlUInt32 = 0xC2, kXlSInt16 = 0xC3, kXlReal32 = 0xC5,
  kXlUByteArray = 0xC8, kXlUInt16Array = 0xC9, kXlSInt16Array = 0xCB,
  kXlUByteXY = 0xD0, kXlUInt16XY = 0xD1, kXlSInt16XY = 0xD3, kXlReal32XY = 0xD5,
  kXlUByteBox = 0xE0, kXlSInt16Box = 0xE3,
  kXlAttrUByte = 0xF8, kXlAttrUInt16 = 0xF9,
  kXlDataLength = 0xFA, kXlDataLengthByte = 0xFB,
};

int XlPutByte(PdlState& s, uint8_t v);
int XlPutUInt16(PdlState& s, uint16_t v);
int XlPutUInt32(PdlState& s, uint32_t v);
int XlPutReal32(PdlState& s, float v);
// A run of bytes in one write.
int XlPutBytes(PdlState& s, uint32_t length, const void* bytes);

int XlWriteUByte(PdlState& s, uint8_t v);
int XlWriteUInt16(PdlState& s, uint16_t v);
int XlWriteUInt32(PdlState& s, uint32_t v);
int XlWriteSInt16(PdlState& s, int16_t v);
int XlWriteReal32(PdlState& s, float v);
int XlWriteUByteXY(PdlState& s, uint8_t x, uint8_t y);
int XlWriteUInt16XY(PdlState& s, uint16_t x, uint16_t y);
int XlWriteSInt16XY(PdlState& s, int16_t x, int16_t y);
int XlWriteReal32XY(PdlState& s, float x, float y);
int XlWriteUByteBox(PdlState& s, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// The ubyte form when all four, as unsigned 16-bit numbers, are below 256.
int XlWriteSInt16Box(PdlState& s, int16_t left, int16_t top, int16_t right, int16_t bottom);
// Arrays of at most 65535 elements; a longer one writes nothing and fails.
int XlWriteUByteArray(PdlState& s, uint32_t count, const uint8_t* bytes);
int XlWriteUInt16Array(PdlState& s, uint32_t count, const uint16_t* values);
int XlWriteSInt16Array(PdlState& s, uint32_t count, const int16_t* values);

int XlWriteAttrId(PdlState& s, uint16_t id);
// The stream-name array "MACRO", always with the uint16 length form.
int XlWriteStreamName(PdlState& s);
int XlWriteDataLength(PdlState& s, uint32_t n);
int XlWriteEmbeddedData(PdlState& s, uint32_t n, const void* bytes);

}  // namespace Qvpf
