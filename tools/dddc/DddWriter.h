// Writes a pair of device-data files (".ddd" and its companion ".cdd"):
// header, the 42 sections, the directory of record kinds, the kind tables
// and the records, every record body laid out by its kind. It shares no
// code with the plug-in's reader, so that a misreading on either side shows
// up against the other.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace DddWrite {

// ---- Primitive fields ------------------------------------------------------
void U8(std::string& out, uint32_t v);
void U16(std::string& out, uint32_t v);
void U32(std::string& out, uint32_t v);

// String bodies: an encoded text (each byte complemented, ending in the
// complement of NUL), or a reference to string `id` of the string module
// `selector` of section 35.
std::string Text(const std::string& ansi);
std::string Reference(uint16_t selector, uint16_t id);
// A string field: 16-bit length and the body; an empty body is absent.
std::string StringField(const std::string& body);

// A typed value: type, 16-bit size, body.
struct Value {
  uint8_t type = 0;
  std::string body;
};
Value Bool(bool v);
Value I16(int16_t v);
Value U16v(uint16_t v);
Value I32(int32_t v);
Value U32v(uint32_t v);
Value TextValue(const std::string& body);  // type 6, body from Text() or Reference()
Value F32(float v);
Value U8v(uint8_t v);
Value Block92(const std::string& bytes);  // padded or cut to 92 bytes
Value I32Owned(int32_t v);                // type 10
Value Empty(uint8_t type);                // size 0
std::string Encode(const Value& v);

// ---- Elements ---------------------------------------------------------------
std::string E515(uint16_t n);
std::string E517(uint16_t key, uint8_t flag, uint16_t extra, const Value& v);
std::string E518(uint16_t a, uint16_t b, uint16_t ref);
std::string E519(uint16_t a, uint16_t b);
std::string E520(const std::string& body);
std::string E521(uint16_t key, uint8_t flag, uint16_t extra, const Value& v, uint8_t attribute);
std::string E526(uint16_t a, uint16_t b, uint16_t c);
std::string E527(const Value& v);
// 32-bit byte length of what follows, 16-bit count, the elements.
std::string Array(const std::vector<std::string>& elements);
std::string Array515(const std::vector<uint16_t>& numbers);

// ---- Record bodies (what follows the record head) -------------------------
struct Setting {  // kinds 3, 4
  std::string name;
  uint8_t valueType = 3;
  uint16_t defaultPosition = 1;
  uint16_t number = 0;
  std::vector<uint16_t> members, list2, list3;
  uint16_t command = 0;
  std::string name2;  // from format 0x400
};
struct Dimension {  // kinds 5, 6
  std::string name;
  uint16_t pairsId = 0;
  uint16_t number = 0;
  std::vector<uint16_t> list1, list2;
  uint8_t attribute = 0;  // from 0x200
  std::string name2;      // from 0x400
};
struct ValuedItem {  // kinds 7, 8
  std::string element517;  // E517()
  uint16_t number = 0;
  std::string name;
  std::vector<std::string> list521, list517;
};
struct ValuedList {  // kind 9
  std::vector<std::string> list521;
  std::string element518;
};
struct Paper {  // kind 10
  std::string name;
  uint8_t attribute = 0;
  uint16_t idA = 0, idC = 0, idB = 0;
  uint16_t number1 = 0, number2 = 0;
  uint8_t attribute2 = 0;  // from 0x200
  uint16_t idD = 0;        // from 0x200
  uint16_t number3 = 0;    // from 0x500
};
struct Font {  // kind 11
  std::string fontName, familyName;
  std::vector<std::string> list1, list2;  // string bodies
  std::string skipped;
  std::string metrics;
  uint16_t number = 0;
  std::vector<Value> entries;  // from 0x400
};
struct Image {  // kind 12
  uint8_t form = 1;
  uint16_t number1 = 0, number2 = 0;
  std::string skipped;
  std::string fileHeader = std::string(14, 'B');
  std::string data;
};
struct Member {  // kinds 13, 14
  std::string name;
  uint16_t refKind = 0, refId = 0;
  uint16_t number = 0;
  std::vector<uint16_t> list1, list2;
  Value value;
  uint16_t command = 0;
};
struct NamedList {  // kind 15
  uint16_t number = 0;
  std::vector<std::string> list521;
  std::string name, name2;
  uint16_t number2 = 0;  // from 0x500
};
struct DataList {  // kind 16
  std::vector<std::string> list521;
  uint8_t attribute1 = 0, attribute2 = 0;
  std::string data;
};
struct NamedItem {  // kind 19 (from 0x200)
  std::string name;
  uint8_t attribute = 0;
  std::string name2;  // from 0x400
};
struct ByteTable {  // kind 20
  uint16_t number = 0;
  uint8_t attribute = 0;
  uint16_t rows = 0, rowLength = 0;
  std::string table;
};
struct KeyedList {  // kinds 21, 24
  std::string name;
  std::vector<std::pair<uint16_t, Value>> entries;
};
struct TypedList {  // kind 22
  uint16_t number1 = 0, number2 = 0;
  uint8_t valueType = 0;
  uint16_t valueSize = 0;
  uint8_t attribute = 0;
  uint16_t number3 = 0, number4 = 0;
  std::vector<std::string> texts;  // string bodies
  std::vector<Value> entries;
};
struct Triples {  // kind 23
  std::vector<std::string> list521;
  std::vector<std::array<uint16_t, 3>> list526;
};

std::string Body(const Setting& r, uint32_t format);
std::string Body(const Dimension& r, uint32_t format);
std::string Body(const ValuedItem& r);
std::string Body(const ValuedList& r);
std::string Body(const Paper& r, uint32_t format);
std::string Body(const Font& r, uint32_t format);
std::string Body(const Image& r);
std::string Body(const Member& r);
std::string Body(const NamedList& r, uint32_t format);
std::string Body(const DataList& r);
std::string PairsBody(uint16_t a, uint16_t b, uint16_t c, uint16_t d);  // kind 17
std::string CommandBody(const std::string& bytes);                      // kind 18
std::string Body(const NamedItem& r, uint32_t format);
std::string Body(const ByteTable& r);
std::string Body(const KeyedList& r);
std::string Body(const TypedList& r);
std::string Body(const Triples& r);
std::string NamePairBody(const std::string& name, const std::string& name2);  // kind 25

// ---- The pair -------------------------------------------------------------
struct Record {
  uint16_t kind = 0;
  uint16_t id = 0;
  bool inCompanion = false;     // where the record's bytes stand
  bool listedInMain = true;     // entry in the main file's kind table
  bool listedInCompanion = true;
  std::string body;
};

struct Pair {
  std::string firstName = "QV device data";
  std::string versionText = "QVDDD:1.0.0";
  uint32_t formatVersion = 0x400;
  std::string modelSection;
  // Section items as their bytes (the writer adds the 16-bit length of
  // items whose size is kept in the file, and the count where it is).
  std::map<int, std::vector<std::string>> sections;
  std::vector<Record> records;

  void Add(uint16_t kind, uint16_t id, std::string body, bool inCompanion = false);
  // Writes both files; the companion carries the same header and sections.
  void Build(std::string& main, std::string& companion) const;
};

}  // namespace DddWrite
