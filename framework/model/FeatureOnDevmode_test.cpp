/*
 * Checks how feature values travel as text into a raw device-mode block and back.
 * CFeatureOnDevmode_any converts by the entry's data type, element size and count, while
 * CFeatureOnDevmode_pickOne maps option names to numbers taken from a description. The pick-one
 * tests write a small description to disk, load it, look up the feature node and put its entry
 * number into the field's data entry. The block is a plain byte array owned by each test, so the
 * tests can also check the bytes around a field and what a refused write leaves behind.
 */
#include "model/FeatureOnDevmode.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

// Each call overwrites the same file, so a second description replaces the first on disk while the
// first object lives on. The tree is gone on return, so the description has to work from the image
// alone.
std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/a.dxd"), text);
  CDxdTree tree(u"C:\\drv\\a.dxd");
  return std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
}

// Value-initialised, so the flags and node entries a test does not set are zero. The offset is in
// bytes from the start of the block.
FeatureDataEntry Entry(LONG type, LONG size, LONG count, LONG offset = 0) {
  FeatureDataEntry e{};
  e.dataType = type;
  e.elementSize = size;
  e.count = count;
  e.offset = offset;
  return e;
}

class FeatureOnDevmodeTest : public Stand::MachineTest {};

TEST_F(FeatureOnDevmodeTest, PickOneNumbering) {
  // An option without "*Value:" takes the number before it plus one. This gives A 5, B 6, C 5
  // again, D 6 again and E 2, so C and D collide with earlier options.
  auto d = Describe(
      "*Feature: F\n{\n  *DefaultOption: B\n  *Option: A\n  {\n    *Value: 5\n  }\n  *Option: B\n"
      "  *Option: C\n  {\n    *Value: 5\n  }\n  *Option: D\n  *Option: E\n  {\n    *Value: 2\n  }\n}\n");
  DxdNode f, def;
  ASSERT_EQ(d->FindChildByValue(nullptr, &f, "*Feature:", "F"), S_OK);
  ASSERT_EQ(d->FindChild(&f, &def, "*DefaultOption:", 0), S_OK);
  // Offset 2 puts the low byte of the number in block[2].
  FeatureDataEntry e = Entry(kDataDword, 4, 1, 2);
  e.featureEntry = f.entry;
  e.defaultEntry = def.entry;
  e.pickOne = 1;
  CFeatureOnDevmode_pickOne o(e, d.get());
  EXPECT_TRUE(o.IsPickOne());

  BYTE block[8] = {};
  ASSERT_TRUE(o.SetValueText(block, "B"));
  EXPECT_EQ(block[2], 6);
  // C's number 5 already belongs to A. The write is refused and B's 6 stays in the block.
  EXPECT_FALSE(o.SetValueText(block, "C"));
  EXPECT_EQ(block[2], 6);
  EXPECT_FALSE(o.SetValueText(block, "D"));  // counts on from C's 5 to 6, which is B's
  ASSERT_TRUE(o.SetValueText(block, "A"));
  EXPECT_EQ(block[2], 5);

  const char* text = nullptr;
  ASSERT_TRUE(o.GetValueText(block, &text));
  EXPECT_STREQ(text, "A");
  // No option has the number 7, so the read fails instead of picking a near one.
  block[2] = 7;
  EXPECT_FALSE(o.GetValueText(block, &text));
  // A number below those before it.
  ASSERT_TRUE(o.SetValueText(block, "E"));
  EXPECT_EQ(block[2], 2);
  ASSERT_TRUE(o.GetValueText(block, &text));
  EXPECT_STREQ(text, "E");
  // E's lower number must not disturb the lookup of the options listed before it.
  for (const auto& [number, name] : std::vector<std::pair<BYTE, const char*>>{{5, "A"}, {6, "B"}}) {
    block[2] = number;
    ASSERT_TRUE(o.GetValueText(block, &text));
    EXPECT_STREQ(text, name);
  }

  // The default first comes from the "*DefaultOption:" node given in the entry. Setting a text
  // then replaces it for this field object.
  std::string dflt;
  o.GetDefaultOptionText(dflt);
  EXPECT_EQ(dflt, "B");
  o.SetDefaultOptionText("A");
  o.GetDefaultOptionText(dflt);
  EXPECT_EQ(dflt, "A");
}

// The option numbers are kept per description: a description edited on disk
// and loaded again numbers its fields afresh while the old one still lives
// (a manager made before the edit).
TEST_F(FeatureOnDevmodeTest, PickOneNumberingFollowsAnEditedDescription) {
  // The field gets the address of the description, so the description must outlive the field
  // returned here.
  const auto field = [](CDeviceDescription_PlugIn_bin& d) {
    DxdNode f;
    EXPECT_EQ(d.FindChildByValue(nullptr, &f, "*Feature:", "F"), S_OK);
    FeatureDataEntry e = Entry(kDataDword, 4, 1, 0);
    e.featureEntry = f.entry;
    e.pickOne = 1;
    return std::make_unique<CFeatureOnDevmode_pickOne>(e, &d);
  };
  auto before = Describe("*Feature: F\n{\n  *Option: A\n  {\n    *Value: 5\n  }\n  *Option: B\n}\n");
  auto old = field(*before);
  BYTE block[4] = {};
  ASSERT_TRUE(old->SetValueText(block, "B"));
  EXPECT_EQ(block[0], 6);
  auto twin = field(*before);  // another store's field over the same description
  const char* text = nullptr;
  ASSERT_TRUE(twin->GetValueText(block, &text));
  EXPECT_STREQ(text, "B");

  // The same path now holds A at 9, which makes B 10. The description in `before` was loaded
  // earlier and must keep its 5 and 6.
  auto after = Describe("*Feature: F\n{\n  *Option: A\n  {\n    *Value: 9\n  }\n  *Option: B\n}\n");
  auto edited = field(*after);
  ASSERT_TRUE(edited->SetValueText(block, "B"));
  EXPECT_EQ(block[0], 10);
  block[0] = 9;
  ASSERT_TRUE(edited->GetValueText(block, &text));
  EXPECT_STREQ(text, "A");
  // 6 is B only in the old description. The edited field has to refuse it, and the old field must
  // still read B from the same block.
  block[0] = 6;
  EXPECT_FALSE(edited->GetValueText(block, &text));
  ASSERT_TRUE(old->GetValueText(block, &text));
  EXPECT_STREQ(text, "B");
}

TEST_F(FeatureOnDevmodeTest, PickOneRefusesRealAndTextTypes) {
  auto d = Describe("*Feature: F\n{\n  *Option: A\n}\n");
  DxdNode f;
  ASSERT_EQ(d->FindChildByValue(nullptr, &f, "*Feature:", "F"), S_OK);
  for (LONG type : {LONG{kDataFloat}, LONG{kDataStr}}) {
    FeatureDataEntry e = Entry(type, type == kDataStr ? 2 : 4, 1);
    e.featureEntry = f.entry;
    CFeatureOnDevmode_pickOne o(e, d.get());
    // The block holds 1, the number A has in an integer field, so the failed read below is due to
    // the type and not to an unknown number.
    BYTE block[4] = {1, 0, 0, 0};
    const char* text = nullptr;
    EXPECT_FALSE(o.SetValueText(block, "A"));
    EXPECT_FALSE(o.GetValueText(block, &text));
  }
  FeatureDataEntry e = Entry(kDataChar, 1, 1);
  e.featureEntry = f.entry;
  CFeatureOnDevmode_pickOne o(e, d.get());  // the first option without "*Value:" is 1
  BYTE block[1] = {};
  ASSERT_TRUE(o.SetValueText(block, "A"));
  EXPECT_EQ(block[0], 1);
}

// `out` is what reading returns after `in` was written. The two differ where the write cuts, wraps
// or normalises the text.
struct TextCase {
  LONG type, size, count;
  const char* in;
  const char* out;
};

TEST_F(FeatureOnDevmodeTest, TextRoundTrips) {
  // Text fields keep room for a NUL, so four elements hold "abc" of "abcdef". For a bool only the
  // exact text "False" is false; "false" and an empty text are true. A byte field with a count
  // above one is hex, read back in lower case, and a short text is filled up with zero bytes: "0a"
  // becomes "0a0000".
  const TextCase cases[] = {
      {kDataDword, 4, 1, "4294967295", "4294967295"},
      {kDataLong, 4, 1, "-1", "-1"},
      {kDataShort, 2, 1, "-2", "-2"},
      {kDataChar, 1, 8, "abc", "abc"},
      {kDataChar, 1, 4, "abcdef", "abc"},
      {kDataWord, 2, 1, "65535", "65535"},
      {kDataWord, 2, 1, "65536", "0"},  // the low bytes stay
      {kDataByte, 1, 1, "200", "200"},
      {kDataBool, 1, 1, "False", "False"},
      {kDataBool, 1, 1, "false", "True"},
      {kDataBool, 1, 1, "", "True"},
      {kDataDouble, 8, 1, "1.5", "1.500000"},
      {kDataFloat, 4, 1, "0.25", "0.250000"},
      {kDataFloat, 4, 1, "x", "0.000000"},
      {kDataStr, 2, 4, "abcdef", "abc"},
      {kDataStr, 2, 8, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {kDataByte, 1, 3, "0aFF10", "0aff10"},
      {kDataByte, 1, 3, "0a", "0a0000"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " type " + std::to_string(c.type));
    // Offset 3 places the wider types at an odd address. These conversions need no description,
    // hence the null.
    CFeatureOnDevmode_any o(Entry(c.type, c.size, c.count, 3), nullptr);
    // Three guard bytes of 0xEE stand on each side of the field; a DWORD case has 3 + 4 + 3 = 10
    // bytes. A write outside the field would change one of them.
    std::vector<BYTE> block(3 + c.size * c.count + 3, 0xEE);
    ASSERT_TRUE(o.SetValueText(block.data(), c.in));
    const char* text = nullptr;
    ASSERT_TRUE(o.GetValueText(block.data(), &text));
    EXPECT_STREQ(text, c.out);
    for (int i : {0, 1, 2}) EXPECT_EQ(block[i], 0xEE);
    for (size_t i = block.size() - 3; i < block.size(); ++i) EXPECT_EQ(block[i], 0xEE);
  }
}

// Looks at the raw bytes, because a round trip would hide a wrong layout that the reader undoes.
TEST_F(FeatureOnDevmodeTest, StoredBytes) {
  BYTE block[8] = {};
  CFeatureOnDevmode_any b(Entry(kDataBool, 1, 1), nullptr);
  ASSERT_TRUE(b.SetValueText(block, "False"));
  EXPECT_EQ(block[0], 0);
  ASSERT_TRUE(b.SetValueText(block, "false"));
  EXPECT_EQ(block[0], 1);

  CFeatureOnDevmode_any s(Entry(kDataStr, 2, 4), nullptr);
  // The fill shows that the terminating NUL is written and not just left over from a zeroed block.
  std::memset(block, 0xEE, sizeof block);
  ASSERT_TRUE(s.SetValueText(block, "abcdef"));
  const BYTE wide[8] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  EXPECT_EQ(std::memcmp(block, wide, 8), 0);

  CFeatureOnDevmode_any l(Entry(kDataLong, 4, 1), nullptr);
  ASSERT_TRUE(l.SetValueText(block, "-2"));
  const BYTE le[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(block, le, 4), 0);
  // One stray letter rejects the whole integer and the stored -2 remains, whereas a float field
  // takes "x" as 0.
  EXPECT_FALSE(l.SetValueText(block, "12x"));
  EXPECT_EQ(std::memcmp(block, le, 4), 0);
  LONG v = 0;
  CFeatureOnDevmode_any c(Entry(kDataChar, 1, 1), nullptr);
  // A char field is sign-extended: 0x80 reads as -128, not 128.
  block[0] = 0x80;
  ASSERT_TRUE(c.GetSigned(block, v));
  EXPECT_EQ(v, -128);
}

TEST_F(FeatureOnDevmodeTest, CharFieldOfLettersDropsItsLastByte) {
  CFeatureOnDevmode_any o(Entry(kDataChar, 1, 8), nullptr);
  BYTE block[8];
  std::memcpy(block, "ABCDEFGH", 8);
  const char* text = nullptr;
  ASSERT_TRUE(o.GetValueText(block, &text));
  EXPECT_STREQ(text, "ABCDEFG");
}

// The text is cut at 1023 letters, which with the NUL makes 1024 bytes.
TEST_F(FeatureOnDevmodeTest, LongCharFieldStaysInsideItsBuffer) {
  CFeatureOnDevmode_any o(Entry(kDataChar, 1, 2000), nullptr);
  std::vector<BYTE> block(2000, 'x');
  const char* text = nullptr;
  ASSERT_TRUE(o.GetValueText(block.data(), &text));
  EXPECT_EQ(std::strlen(text), 1023u);
}

TEST_F(FeatureOnDevmodeTest, HexBinaryField) {
  CFeatureOnDevmode_any o(Entry(kDataByte, 1, 92), nullptr);
  EXPECT_TRUE(o.IsHexBinary());
  std::vector<BYTE> block(92);
  // The sum wraps at 256 and gives varied bytes starting a0, a7, with enough letters among the
  // digits to check for lower case.
  for (int i = 0; i < 92; ++i) block[i] = static_cast<BYTE>(i * 7 + 0xA0);
  const char* text = nullptr;
  ASSERT_TRUE(o.GetValueText(block.data(), &text));
  const std::string hex = text;
  ASSERT_EQ(hex.size(), 184u);
  EXPECT_EQ(hex.substr(0, 4), "a0a7");
  EXPECT_EQ(hex.find_first_of("ABCDEF"), std::string::npos);

  const std::vector<BYTE> before = block;
  // An odd digit count, a letter that is not hex, and 186 digits for 92 bytes. The block must be
  // unchanged after each, so the text has to be checked before anything is stored.
  const std::string bad[] = {hex.substr(0, 183), hex.substr(0, 10) + "zz" + hex.substr(12), hex + "00"};
  for (const std::string& b : bad) {
    EXPECT_FALSE(o.SetValueText(block.data(), b.c_str()));
    EXPECT_EQ(block, before);
  }
  std::string flipped = hex;
  flipped[0] = '1';
  ASSERT_TRUE(o.SetValueText(block.data(), flipped.c_str()));
  EXPECT_EQ(block[0], 0x10);
}

TEST_F(FeatureOnDevmodeTest, AccessorChecks) {
  BYTE block[8] = {};
  DWORD u = 0;
  LONG s = 0;
  double r = 0;
  const char* text = nullptr;
  // A bit field has element size 0 here and refuses both text and numbers.
  CFeatureOnDevmode_any bit(Entry(kDataBit, 0, 1), nullptr);
  EXPECT_FALSE(bit.SetValueText(block, "1"));
  EXPECT_FALSE(bit.GetValueText(block, &text));
  EXPECT_FALSE(bit.SetUnsigned(block, 1));
  EXPECT_FALSE(bit.GetSigned(block, s));

  CFeatureOnDevmode_any dw(Entry(kDataDword, 4, 2), nullptr);  // count 2: not a scalar
  EXPECT_FALSE(dw.SetUnsigned(block, 1));
  EXPECT_FALSE(dw.GetUnsigned(block, u));
  // Access must match the type: a signed long is refused as unsigned and as real. An empty byte
  // range and a null block are refused too.
  CFeatureOnDevmode_any lng(Entry(kDataLong, 4, 1), nullptr);
  EXPECT_FALSE(lng.SetUnsigned(block, 1));
  EXPECT_FALSE(lng.GetReal(block, r));
  EXPECT_FALSE(lng.SetBytes(block, "x", 0));
  EXPECT_FALSE(lng.SetBytes(nullptr, "x", 1));
  EXPECT_FALSE(lng.GetValueText(nullptr, &text));

  BYTE out[6];
  std::memset(out, 0xEE, sizeof out);
  // The 9 lies just behind the four-byte field and must be neither read nor overwritten.
  block[0] = 1, block[1] = 2, block[2] = 3, block[3] = 4, block[4] = 9;
  ASSERT_TRUE(lng.GetBytes(block, out, sizeof out));
  const BYTE want[6] = {1, 2, 3, 4, 0, 0};
  EXPECT_EQ(std::memcmp(out, want, 6), 0);
  // A shorter write clears the rest of the field, so 1, 2, 3, 4 becomes 7, 0, 0, 0.
  ASSERT_TRUE(lng.SetBytes(block, "\x07", 1));
  const BYTE field[5] = {7, 0, 0, 0, 9};
  EXPECT_EQ(std::memcmp(block, field, 5), 0);

  // A negative count gives a field of size 0, not a negative size.
  CFeatureOnDevmode_any bad(Entry(kDataByte, 1, -5), nullptr);
  EXPECT_EQ(bad.GetFieldSize(), 0);
}

TEST_F(FeatureOnDevmodeTest, ValueStateAndFlags) {
  FeatureDataEntry e = Entry(kDataByte, 1, 1, 12);
  e.scrambled = 1;
  CFeatureOnDevmode_any o(e, nullptr);
  EXPECT_EQ(o.GetValueState(), kValueNotLoaded);
  EXPECT_FALSE(o.IsLoaded());
  o.SetValueState(kValueRead);
  EXPECT_TRUE(o.IsLoaded());
  o.ResetValueState();
  EXPECT_FALSE(o.IsLoaded());
  EXPECT_TRUE(o.IsScrambled());
  EXPECT_FALSE(o.IsHexBinary());
  EXPECT_EQ(o.GetFieldOffset(), 12);
  // The same entry with the same flag: a pick-one field does not report itself as scrambled.
  CFeatureOnDevmode_pickOne p(e, nullptr);
  EXPECT_FALSE(p.IsScrambled());
}

}  // namespace
