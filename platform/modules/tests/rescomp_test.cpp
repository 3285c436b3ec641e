/*
 * Checks the resource compiler by giving it short source texts and comparing the blob it makes
 * byte by byte or field by field. Expected bytes come from little-endian helpers, and the
 * directory is read by copying the header and entry structs out of the blob, so no module has to
 * be loaded. Failing sources are matched against a part of their error message. The last test
 * looks at the C++ text that carries a blob into a program.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rescomp.h"
#include "stand/modules.h"

namespace {

// Built by shifting, so the expected bytes don't depend on the host's byte order: Le16(0x0409)
// gives 09 04.
std::string Le16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

bool Compile(const std::string& src, std::string* blob, std::string* error = nullptr) {
  std::string err;
  // The sources name their files as data/..., so the directory passed is the parent of QVMOD_DATA.
  bool ok = Rescomp::Compile(src, QVMOD_DATA "/..", blob, nullptr, &err);
  if (error) *error = err;
  return ok;
}

TEST(Rescomp, OneStringIsByteExact) {
  std::string blob;
  ASSERT_TRUE(Compile("string 1 \"A\"", &blob));
  // A block has 16 slots, each a length word and its characters. Id 1 is the second slot: 2 bytes
  // for the empty slot 0, 4 for the length and 'A', 28 for the fourteen empty slots after it, 34
  // in all.
  std::string payload = Le16(0) + Le16(1) + Le16('A');
  for (int i = 2; i < 16; ++i) payload += Le16(0);
  // The header takes 16 bytes and the entry 20; four zeros bring 36 to 40, a multiple of 8, where
  // the payload starts. Six more after it bring 74 to 80.
  std::string want = Le32(QVRS_MAGIC) + Le32(1) + Le32(1) + Le32(80)  // header
                     + Le32(6) + Le32(1) + Le32(0x0409) + Le32(40) + Le32(34)  // entry
                     + std::string(4, '\0') + payload + std::string(6, '\0');
  EXPECT_EQ(blob, want);
}

TEST(Rescomp, DirectoryIsSortedIdsBeforeUpperCaseNames) {
  std::string blob;
  ASSERT_TRUE(Compile("raw foo 1 \"data/glyphs.bin\"\n"
                      "raw 5 b \"data/glyphs.bin\"\n"
                      "raw Bar 1 \"data/glyphs.bin\"\n"
                      "raw 5 1 \"data/glyphs.bin\"\n"
                      "language 0x0407 raw 5 1 \"data/glyphs.bin\"",
                      &blob));
  Stand::QVRS_HEADER h;
  std::memcpy(&h, blob.data(), sizeof h);
  ASSERT_EQ(h.count, 5u);
  EXPECT_EQ(h.totalSize, blob.size());
  // With the flag set, the rest of the field is the blob offset of a counted UTF-16 name. Only the
  // low byte of the count and of each character is read, which is enough for these short ASCII
  // names.
  auto name = [&](DWORD field) -> std::string {
    if (!(field & QVRS_NAME_FLAG)) return std::to_string(field);
    size_t at = field & ~QVRS_NAME_FLAG;
    std::string s;
    for (int i = 0; i < blob[at]; ++i) s += blob[at + 2 + 2 * i];
    return s;
  };
  std::vector<std::string> got;
  for (DWORD i = 0; i < h.count; ++i) {
    Stand::QVRS_ENTRY e;
    std::memcpy(&e, blob.data() + sizeof h + i * sizeof e, sizeof e);
    EXPECT_EQ(e.offset % 8, 0u);
    EXPECT_EQ(e.size, 32u);
    got.push_back(name(e.type) + "/" + name(e.name) + "/" + std::to_string(e.language));
  }
  // The languages of one resource ascend too: 0x0407 is 1031, and 0x0409, which a source without a
  // language gets, is 1033.
  EXPECT_EQ(got, (std::vector<std::string>{"5/1/1031", "5/1/1033", "5/B/1033", "BAR/1/1033", "FOO/1/1033"}));
}

TEST(Rescomp, VersionNodesFollowTheWindowsLayout) {
  std::string blob;
  ASSERT_TRUE(Compile("version { fileversion 1.2.3.4 strings 040904b0 { \"A\" \"xy\" } translation 0x0409 1200 }",
                      &blob));
  Stand::QVRS_ENTRY e;
  std::memcpy(&e, blob.data() + sizeof(Stand::QVRS_HEADER), sizeof e);
  EXPECT_EQ(e.type, 16u);
  EXPECT_EQ(e.name, 1u);
  std::string v = blob.substr(e.offset, e.size);
  // VS_VERSION_INFO: 6-byte header, key with NUL (32 bytes), pad to 40.
  EXPECT_EQ(v.substr(0, 6), Le16(static_cast<uint32_t>(v.size())) + Le16(52) + Le16(0));
  EXPECT_EQ(v.substr(40, 4), Le32(VS_FFI_SIGNATURE));
  EXPECT_EQ(v.substr(48, 8), Le32(0x00010002) + Le32(0x00030004));
  // StringFileInfo right after the 52-byte value (40 + 52 = 92).
  std::string sfi = Le16(0) + Le16(0) + Le16(1);
  for (char c : std::string("StringFileInfo")) sfi += Le16(static_cast<uint8_t>(c));
  // The word at 92 is the node's own length and is skipped; the value length (0) and the type (1,
  // text) follow it.
  EXPECT_EQ(v.substr(92 + 2, 4), Le16(0) + Le16(1));
  EXPECT_EQ(v.substr(92 + 6, 28), sfi.substr(6));
  // The String node: wValueLength counts characters with the NUL.
  std::string key = Le16('A') + Le16(0);
  // After 6 bytes of header and 4 of key, two zeros align the value to 12. Searching for key,
  // padding and 'x' together finds this node and not some other 'A'.
  size_t at = v.find(key + std::string(2, '\0') + Le16('x'));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(v.substr(at - 6, 6), Le16(6 + 4 + 2 + 6) + Le16(3) + Le16(1));
}

TEST(Rescomp, ErrorsNameTheLine) {
  // The expected text need only occur in the message, so "cannot read" fixes neither the line nor
  // the path.
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"string 1 \"A\"\nstring 1 \"B\"", "line 2: duplicate string 1"},
      {"string 70000 \"x\"", "line 1: bad string id \"70000\""},
      {"\n\nfrob 1", "line 3: unknown statement \"frob\""},
      {"string 1 \"open", "line 1: unterminated text"},
      {"string 1 \"\\q\"", "line 1: unknown escape \\q"},
      {"string 1 \"\\x4\"", "line 1: \\x needs two hex digits"},
      {"bitmap 1 \"data/none.bmp\"", "cannot read"},
      {"bitmap 1 \"data/app.manifest\"", "line 1: not a .bmp file"},
      {"icon 1 \"data/tiny.bmp\"", "line 1: not an .ico file"},
      {"version { fileversion 1.2.3.4.5 }", "line 1: bad file version"},
      {"version { strings 0409 { } }", "line 1: expected llllcccc in hex"},
      {"raw 1 1 \"data/glyphs.bin\" raw 1 1 \"data/glyphs.bin\"", "line 1: duplicate resource"},
      {"dialog 1 { control \"B\" 1 \"t\" 0 0 0 0 }", "line 1: expected coordinate"},
      {"string 1 \"\xff\"", "line 1: malformed UTF-8"},
      {"string", "line 1: missing string id"},
  };
  for (const auto& c : cases) {
    std::string blob, error;
    EXPECT_FALSE(Compile(c.source, &blob, &error)) << c.source;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.source << " -> " << error;
  }
}

TEST(Rescomp, EmbeddedSourceCarriesTheSameBytes) {
  // The 0xff byte would come out as 0xffffffff if bytes were widened as signed chars.
  std::string cpp = Rescomp::EmbedAsCpp(std::string("QV\x01\xff", 4));
  EXPECT_NE(cpp.find("section(\".qvrsrc\")"), std::string::npos);
  EXPECT_NE(cpp.find("qv_resources[4]"), std::string::npos);
  EXPECT_NE(cpp.find("0x51, 0x56, 0x01, 0xff,"), std::string::npos);
}

}  // namespace
