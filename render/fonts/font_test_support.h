// Shared by the font tests: device-font records built byte by byte and a
// source that hands them out.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "device_fonts.h"

namespace Qvpf::Testing {

// A device-font record: fixed fields at their block offsets, tables appended
// after them, offsets counted from the body (6 bytes in).
struct RecordBuilder {
  // The fixed part is 100 zero bytes, so a field that is not set reads as zero. The setters index
  // without growing the vector: an offset must lie inside it.
  std::vector<uint8_t> b = std::vector<uint8_t>(100, 0);
  void u8(size_t off, uint8_t v) { b[off] = v; }
  void u16(size_t off, uint16_t v) {
    b[off] = v & 0xFF;
    b[off + 1] = v >> 8;
  }
  void u32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
  }
  // Appends bytes; their body offset.
  uint32_t add(const std::vector<uint8_t>& bytes) {
    // Taken before the insert, so it names the first new byte. The first table starts at block
    // offset 100 and gets body offset 94.
    uint32_t at = static_cast<uint32_t>(b.size()) - 6;
    b.insert(b.end(), bytes.begin(), bytes.end());
    return at;
  }
  uint32_t addWords(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.push_back(w & 0xFF), bytes.push_back(w >> 8);
    return add(bytes);
  }
  // Adds the 6 bytes back that add() took off, so an offset from add() can be passed here to patch
  // a table.
  void setWordAt(uint32_t bodyOffset, uint16_t v) { u16(bodyOffset + 6, v); }
  void setDwordAt(uint32_t bodyOffset, uint32_t v) { u32(bodyOffset + 6, v); }
};

struct Spec {
  std::string face = "DevSans", key = "DevSans", id = "1A";
  uint8_t charset = 0, pitchFamily = 0x22;
  uint16_t weight = 400, asc = 800, descBasis = 0, gapBasis = 100;
  uint16_t avg = 500, max = 1000;
  uint8_t first = 32, last = 126;
  bool direct = true;
  uint16_t strikeBasis = 600;
  std::vector<std::array<uint8_t, 4>> kerning;
};

// Tables are appended in a fixed order and their offsets stored in the fixed part. Without direct
// widths or kerning the matching offset stays zero.
inline std::vector<uint8_t> MakeRecord(const Spec& s) {
  RecordBuilder r;
  r.u16(10, 300);
  r.u16(12, 300);
  r.u16(14, s.asc);
  r.u16(16, s.descBasis);
  r.u16(18, s.gapBasis);
  r.u16(23, s.weight);
  r.u8(25, s.charset);
  r.u8(30, s.pitchFamily);
  r.u16(31, s.avg);
  r.u16(33, s.max);
  r.u8(35, s.first);
  r.u8(36, s.last);
  r.u8(37, 0);
  r.u8(38, 0);
  std::vector<uint8_t> names(s.face.begin(), s.face.end());
  names.push_back(0);
  names.insert(names.end(), s.key.begin(), s.key.end());
  names.push_back(0);
  // The argument is evaluated first, so the vector has finished growing when the offset is
  // written. The default names take 16 bytes, which puts the next table at body offset 110.
  r.u32(45, r.add(names));
  // Word i lies at byte 2 * i of the table, which is the number the notes below give.
  std::vector<uint16_t> m(26, 0);
  m[4] = 6;                 // 8 lowest size
  m[7] = 700;               // 14 cap height
  m[8] = 500;               // 16 x-height
  m[9] = s.strikeBasis;     // 18
  m[17] = 50;               // 34 underscore size
  m[23] = 60;               // 46 strike-out size
  r.u32(59, r.addWords(m));
  if (s.direct) {
    std::vector<uint16_t> w;
    // The counter is an int so that a last character of 255 still ends the loop. By default there
    // are 95 widths, from 432 to 526.
    for (int c = s.first; c <= s.last; ++c) w.push_back(static_cast<uint16_t>(400 + c));
    r.u32(63, r.addWords(w));
  }
  if (!s.kerning.empty()) {
    // The pair count is a 16-bit word, low byte first; with the high byte fixed at 0 it can
    // express up to 255 pairs.
    std::vector<uint8_t> k = {static_cast<uint8_t>(s.kerning.size()), 0};
    for (auto& p : s.kerning) k.insert(k.end(), p.begin(), p.end());
    r.u32(71, r.add(k));
  }
  std::vector<uint8_t> id(s.id.begin(), s.id.end());
  id.push_back(0);
  r.u32(79, r.add(id));
  return r.b;
}

class FakeSource : public IDeviceFontSource {
 public:
  std::vector<DeviceFontRecordData> records;
  std::vector<Rk::DeviceFontName> names;
  std::vector<uint8_t> resource;
  FD_GLYPHSET defaultSet = {};
  int resourceReads = 0;

  void Add(const Spec& s, std::u16string nodeName = u"", std::u16string xl = u"", uint32_t symbolSet = 0) {
    DeviceFontRecordData d;
    d.block = MakeRecord(s);
    d.nodeName = nodeName.empty() ? std::u16string(s.face.begin(), s.face.end()) : nodeName;
    if (!xl.empty()) {
      DeviceFontRecordData::ListEntry e1{6, {}}, e2{3, {}};
      // Characters are stored as UTF-16, low byte first and without a terminator.
      for (char16_t c : xl) e1.value.push_back(c & 0xFF), e1.value.push_back(c >> 8);
      for (int i = 0; i < 4; ++i) e2.value.push_back((symbolSet >> (8 * i)) & 0xFF);
      d.list = {e1, e2};
    }
    records.push_back(d);
  }
  bool ReadDeviceFontRecord(uint16_t number, DeviceFontRecordData& out) override {
    // Records are numbered from 1, so 0 and numbers past the end fail and leave the output
    // untouched.
    if (number == 0 || number > records.size()) return false;
    out = records[number - 1];
    return true;
  }
  const Rk::DeviceFontName* DeviceFontNames() override { return names.empty() ? nullptr : names.data(); }
  const void* GlyphSetResource(uint32_t* size) override {
    // Counted even when the resource is empty, so a test sees each request.
    ++resourceReads;
    *size = static_cast<uint32_t>(resource.size());
    return resource.empty() ? nullptr : resource.data();
  }
  FD_GLYPHSET* DefaultGlyphSet() override { return &defaultSet; }
  const WCHAR* FontSubstitutionTable() override { return nullptr; }
};

}  // namespace Qvpf::Testing
