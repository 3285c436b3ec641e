/*
 * Lays out device data as little-endian byte strings and assembles them into two files. The Body
 * functions turn each record struct into bytes, using the field, value and element helpers;
 * Pair::Add collects the results and Pair::Build wraps them in header, sections, directory and
 * kind tables. Bodies are finished before Build sees them, so the format given to a Body must
 * equal the pair's formatVersion. Lengths and offsets are computed from the strings built so far,
 * which makes the order of the appends part of the format.
 */
#include "DddWriter.h"

#include <cstring>

namespace DddWrite {

// Keeps the low byte only, so the wider writers can pass shifted values unmasked: U16 of 0x1234
// appends 34 12.
void U8(std::string& out, uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
void U16(std::string& out, uint32_t v) {
  U8(out, v);
  U8(out, v >> 8);
}
void U32(std::string& out, uint32_t v) {
  U16(out, v);
  U16(out, v >> 16);
}

std::string Text(const std::string& ansi) {
  std::string out;
  // The complement is taken on the unsigned byte; 'A' (0x41) becomes 0xBE.
  for (char c : ansi) out.push_back(static_cast<char>(~static_cast<unsigned char>(c)));
  out.push_back(static_cast<char>(0xFF));
  return out;
}

std::string Reference(uint16_t selector, uint16_t id) {
  std::string out = "R";  // a reference needs more than five bytes
  U16(out, selector);
  U16(out, id);
  // This last byte brings the reference to six: the letter, two 16-bit numbers and the zero.
  U8(out, 0);
  return out;
}

std::string StringField(const std::string& body) {
  std::string out;
  // The length field holds 16 bits, so a body has to stay below 65536 bytes.
  U16(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

namespace {
Value Fixed(uint8_t type, uint32_t v, int bytes) {
  Value out{type, {}};
  // Low byte first: I16(-2) arrives as 0xFFFE and gives FE FF.
  for (int i = 0; i < bytes; ++i) U8(out.body, v >> (8 * i));
  return out;
}
}  // namespace

Value Bool(bool v) { return Fixed(1, v ? 1 : 0, 1); }
Value I16(int16_t v) { return Fixed(2, static_cast<uint16_t>(v), 2); }
Value U16v(uint16_t v) { return Fixed(3, v, 2); }
Value I32(int32_t v) { return Fixed(4, static_cast<uint32_t>(v), 4); }
Value U32v(uint32_t v) { return Fixed(5, v, 4); }
Value TextValue(const std::string& body) { return Value{6, body}; }
Value F32(float v) {
  uint32_t bits;
  // Copies the bit pattern instead of converting the number; 1.0f is 0x3F800000 and is stored as
  // 00 00 80 3F.
  std::memcpy(&bits, &v, 4);
  return Fixed(7, bits, 4);
}
Value U8v(uint8_t v) { return Fixed(8, v, 1); }
Value Block92(const std::string& bytes) {
  std::string b = bytes;
  b.resize(92, '\0');
  return Value{9, b};
}
Value I32Owned(int32_t v) { return Fixed(10, static_cast<uint32_t>(v), 4); }
Value Empty(uint8_t type) { return Value{type, {}}; }

std::string Encode(const Value& v) {
  std::string out;
  U8(out, v.type);
  // The size counts the body alone, without type and size field: Bool(true) encodes as 01 01 00
  // 01.
  U16(out, static_cast<uint32_t>(v.body.size()));
  return out + v.body;
}

std::string E515(uint16_t n) {
  std::string out;
  U16(out, n);
  return out;
}
std::string E517(uint16_t key, uint8_t flag, uint16_t extra, const Value& v) {
  std::string out;
  U16(out, key);
  U8(out, flag);
  U16(out, extra);
  return out + Encode(v);
}
std::string E518(uint16_t a, uint16_t b, uint16_t ref) {
  std::string out;
  U16(out, a);
  U16(out, b);
  U16(out, ref);
  return out;
}
std::string E519(uint16_t a, uint16_t b) {
  std::string out;
  U16(out, a);
  U16(out, b);
  return out;
}
std::string E520(const std::string& body) { return StringField(body); }
std::string E521(uint16_t key, uint8_t flag, uint16_t extra, const Value& v, uint8_t attribute) {
  // Same layout as E517, with the attribute behind the value, so its position depends on the size
  // of the value.
  std::string out = E517(key, flag, extra, v);
  U8(out, attribute);
  return out;
}
std::string E526(uint16_t a, uint16_t b, uint16_t c) {
  std::string out;
  U16(out, a);
  U16(out, b);
  U16(out, c);
  return out;
}
std::string E527(const Value& v) { return Encode(v); }

std::string Array(const std::vector<std::string>& elements) {
  std::string inner;
  U16(inner, static_cast<uint32_t>(elements.size()));
  for (const auto& e : elements) inner += e;
  std::string out;
  // The byte length includes the 16-bit count. An empty array is therefore 02 00 00 00 00 00, and
  // Array515 of the single number 7 is 04 00 00 00 01 00 07 00.
  U32(out, static_cast<uint32_t>(inner.size()));
  return out + inner;
}

std::string Array515(const std::vector<uint16_t>& numbers) {
  std::vector<std::string> e;
  for (uint16_t n : numbers) e.push_back(E515(n));
  return Array(e);
}

std::string Body(const Setting& r, uint32_t format) {
  std::string out = StringField(r.name);
  U8(out, r.valueType);
  U16(out, r.defaultPosition);
  out += E515(r.number);
  out += Array515(r.members) + Array515(r.list2) + Array515(r.list3);
  out += E515(r.command);
  // Fields of later formats are left out entirely below their format. From 0x400 on an empty name2
  // still takes two bytes, its zero length.
  if (format >= 0x400) out += StringField(r.name2);
  return out;
}

std::string Body(const Dimension& r, uint32_t format) {
  std::string out = StringField(r.name);
  U16(out, r.pairsId);
  U16(out, r.number);
  out += Array515(r.list1) + Array515(r.list2);
  if (format >= 0x200) U8(out, r.attribute);
  if (format >= 0x400) out += StringField(r.name2);
  return out;
}

std::string Body(const ValuedItem& r) {
  std::string out = r.element517;
  U16(out, r.number);
  out += StringField(r.name);
  return out + Array(r.list521) + Array(r.list517);
}

std::string Body(const ValuedList& r) { return Array(r.list521) + r.element518; }

std::string Body(const Paper& r, uint32_t format) {
  std::string out = StringField(r.name);
  U8(out, r.attribute);
  // The ids go out in the order A, C, B; idD stands apart, behind the second attribute, from
  // format 0x200.
  U16(out, r.idA);
  U16(out, r.idC);
  U16(out, r.idB);
  U16(out, r.number1);
  U16(out, r.number2);
  if (format >= 0x200) {
    U8(out, r.attribute2);
    U16(out, r.idD);
  }
  if (format >= 0x500) U16(out, r.number3);
  return out;
}

std::string Body(const Font& r, uint32_t format) {
  std::string out = StringField(r.fontName) + StringField(r.familyName);
  // For each list come the count, then all lengths, then all bodies joined. Bodies of 2 and 1
  // bytes give the numbers 2, 2, 1 and then three bytes.
  for (const auto* list : {&r.list1, &r.list2}) {
    U16(out, static_cast<uint32_t>(list->size()));
    for (const auto& t : *list) U16(out, static_cast<uint32_t>(t.size()));
    for (const auto& t : *list) out += t;
  }
  U16(out, static_cast<uint32_t>(r.skipped.size()));
  out += r.skipped;
  // The metrics have a 32-bit length, unlike the skipped bytes before them with 16 bits.
  U32(out, static_cast<uint32_t>(r.metrics.size()));
  out += r.metrics;
  U16(out, r.number);
  if (format >= 0x400) {
    U16(out, static_cast<uint32_t>(r.entries.size()));
    for (const auto& v : r.entries) out += Encode(v);
  }
  return out;
}

std::string Body(const Image& r) {
  std::string out;
  U8(out, r.form);
  U16(out, r.number1);
  U16(out, r.number2);
  U16(out, static_cast<uint32_t>(r.skipped.size()));
  out += r.skipped;
  // One length covers file header and data together: the default 14 header bytes and 10 data bytes
  // give 24.
  U32(out, static_cast<uint32_t>(r.fileHeader.size() + r.data.size()));
  return out + r.fileHeader + r.data;
}

std::string Body(const Member& r) {
  std::string out = StringField(r.name);
  U16(out, r.refKind);
  out += E515(r.refId);
  out += E515(r.number);
  out += Array515(r.list1) + Array515(r.list2);
  out += Encode(r.value);
  return out + E515(r.command);
}

std::string Body(const NamedList& r, uint32_t format) {
  std::string out;
  U16(out, r.number);
  out += Array(r.list521) + StringField(r.name) + StringField(r.name2);
  if (format >= 0x500) U16(out, r.number2);
  return out;
}

std::string Body(const DataList& r) {
  std::string out = Array(r.list521);
  U8(out, r.attribute1);
  U8(out, r.attribute2);
  U16(out, static_cast<uint32_t>(r.data.size()));
  return out + r.data;
}

std::string PairsBody(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return E519(a, b) + E519(c, d); }

std::string CommandBody(const std::string& bytes) {
  std::string out;
  U16(out, static_cast<uint32_t>(bytes.size()));
  return out + bytes;
}

std::string Body(const NamedItem& r, uint32_t format) {
  std::string out = StringField(r.name);
  U8(out, r.attribute);
  if (format >= 0x400) out += StringField(r.name2);
  return out;
}

std::string Body(const ByteTable& r) {
  std::string out;
  U16(out, r.number);
  U8(out, r.attribute);
  U16(out, r.rows);
  U32(out, 0);
  // The table follows with no length of its own, so rows and rowLength must describe it exactly;
  // the caller keeps them in step.
  U16(out, r.rowLength);
  return out + r.table;
}

std::string Body(const KeyedList& r) {
  std::string entries;
  U16(entries, static_cast<uint32_t>(r.entries.size()));
  for (const auto& [key, v] : r.entries) {
    U16(entries, key);
    entries += Encode(v);
  }
  std::string out = StringField(r.name);
  // As in Array, the length includes the 16-bit count, but here the name stands in front of it.
  U32(out, static_cast<uint32_t>(entries.size()));
  return out + entries;
}

std::string Body(const TypedList& r) {
  std::string out;
  U16(out, r.number1);
  U16(out, r.number2);
  U8(out, r.valueType);
  U16(out, r.valueSize);
  U8(out, r.attribute);
  U16(out, r.number3);
  U16(out, r.number4);
  std::vector<std::string> texts, entries;
  // Texts carry a 16-bit length each, entries a type and a size, so the elements of both arrays
  // can differ in length.
  for (const auto& t : r.texts) texts.push_back(E520(t));
  for (const auto& v : r.entries) entries.push_back(E527(v));
  return out + Array(texts) + Array(entries);
}

std::string Body(const Triples& r) {
  std::vector<std::string> t;
  for (const auto& v : r.list526) t.push_back(E526(v[0], v[1], v[2]));
  return Array(r.list521) + Array(t);
}

std::string NamePairBody(const std::string& name, const std::string& name2) {
  return StringField(name) + StringField(name2);
}

// ---- The pair -------------------------------------------------------------

namespace {

// Items per section and their size (0: kept in the file).
const uint16_t kCount[42] = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1,
                             1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1};
// Indexed by section id like the counts; Sections starts at 1 and does not use index 0. A size of
// 0 means that each item is preceded by its 16-bit length.
const uint16_t kSize[42] = {4, 2, 4, 2, 2, 1, 4, 1, 4, 4, 2, 4, 4, 0, 1, 4, 2, 0, 0, 0, 0,
                            0, 0, 1, 2, 2, 4, 2, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, 2, 2};
// The order of kinds in the directory and of their tables; 17 stands between 6 and 7. Build's
// directory size counts on these 23 entries, and a record of a kind not listed here would get no
// table entry.
const uint16_t kOrder[23] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};

std::string Fixed64(const std::string& text) {
  // Cutting at 63 characters leaves at least one NUL at the end of the 64 bytes.
  std::string out = text.substr(0, 63);
  out.resize(64, '\0');
  return out;
}

std::string Sections(const std::map<int, std::vector<std::string>>& given) {
  std::string body;  // sections 1 to 41
  for (int id = 1; id < 42; ++id) {
    std::vector<std::string> items;
    auto it = given.find(id);
    if (it != given.end()) items = it->second;
    // Sections that were not given are still written, since items have no ids and are found by
    // position. Section 1 (count 1, size 2) then becomes two zero bytes, and section 3, whose
    // count is in the file, becomes a zero count.
    if (kCount[id]) items.resize(kCount[id]);  // fixed count: fill or cut
    else U16(body, static_cast<uint32_t>(items.size()));
    for (auto item : items) {
      if (kSize[id]) {
        item.resize(kSize[id], '\0');
      } else {
        U16(body, static_cast<uint32_t>(item.size()));
      }
      body += item;
    }
  }
  std::string out;
  U32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

}  // namespace

// The record stays listed in the tables of both files, the default of Record. The order of the
// calls fixes the order of the records in their file and within a kind's table.
void Pair::Add(uint16_t kind, uint16_t id, std::string body, bool inCompanion) {
  Record r;
  r.kind = kind;
  r.id = id;
  r.inCompanion = inCompanion;
  r.body = std::move(body);
  records.push_back(std::move(r));
}

void Pair::Build(std::string& mainOut, std::string& companionOut) const {
  std::string head = Fixed64(firstName);
  std::string version = versionText.substr(0, 23);
  version.resize(24, '\0');
  head += version;
  head += std::string(4, '\0');
  // The version is written high byte first, unlike the other numbers: 0x400 gives 00 00 04 00.
  for (int shift = 24; shift >= 0; shift -= 8) U8(head, formatVersion >> shift);
  head += Fixed64(modelSection);
  head += std::string(64, '\0');
  // The header takes 224 bytes (64 + 24 + 4 + 4 + 64 + 64). Both files begin with the same front,
  // so one size serves the offsets of both.
  std::string front = head + Sections(sections);

  // Records of each file after its directory and tables.
  std::string blobs[2];
  std::vector<uint32_t> offsets(records.size());
  size_t tables[2] = {0, 0};
  for (int f = 0; f < 2; ++f)
    for (uint16_t kind : kOrder) {
      // The tables are measured before anything is placed, because records stand behind them. A
      // table has a 6-byte head (32-bit zero, 16-bit count) and 7 bytes per entry (tag, id,
      // offset); these numbers must match the writing loop below.
      tables[f] += 6;
      for (const auto& r : records)
        if (r.kind == kind && (f == 0 ? r.listedInMain : r.listedInCompanion)) tables[f] += 7;
    }
  // A 6-byte head and, for each of the 23 kinds, a zero byte, the 16-bit kind and a 32-bit table
  // offset: 167 bytes.
  const size_t directory = 6 + 7 * 23;
  for (size_t i = 0; i < records.size(); ++i) {
    int f = records[i].inCompanion ? 1 : 0;
    // Counted from the start of the file that holds the record. With a single record, listed in
    // both files, the tables take 23 * 6 + 7 = 145 bytes, so it stands at front + 167 + 145.
    offsets[i] = static_cast<uint32_t>(front.size() + directory + tables[f] + blobs[f].size());
    // The record head is a 32-bit zero and the id; the offset points at this head, not at the
    // body.
    U32(blobs[f], 0);
    U16(blobs[f], records[i].id);
    blobs[f] += records[i].body;
  }
  for (int f = 0; f < 2; ++f) {
    std::string dir, tableBytes;
    U32(dir, 0);
    U16(dir, 0);
    size_t tableStart = front.size() + directory;
    for (uint16_t kind : kOrder) {
      U8(dir, 0);
      U16(dir, kind);
      // Kinds without records get an offset too, to a table with count 0.
      U32(dir, static_cast<uint32_t>(tableStart + tableBytes.size()));
      std::string entries;
      uint32_t n = 0;
      for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.kind != kind || !(f == 0 ? r.listedInMain : r.listedInCompanion)) continue;
        // The tag tells which file the offset belongs to, 3 for the companion and 2 for the main
        // file, so either file can list a record that stands in the other.
        U8(entries, r.inCompanion ? 3 : 2);
        U16(entries, r.id);
        U32(entries, offsets[i]);
        ++n;
      }
      U32(tableBytes, 0);
      U16(tableBytes, n);
      tableBytes += entries;
    }
    (f == 0 ? mainOut : companionOut) = front + dir + tableBytes + blobs[f];
  }
}

}  // namespace DddWrite
