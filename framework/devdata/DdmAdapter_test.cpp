/*
 * Tests the base class through a small adapter that overrides only GetIDs and the wide text pair,
 * so the checks and conversions seen are the base's own. The adapter keeps its value in a member,
 * counts writes and can be told to fail reads, which shows whether a refused call stopped early
 * and whether an error is passed on. The last test covers the two font conversions, which need no
 * adapter.
 */
#include "devdata/DdmAdapter.h"

#include <cstring>
#include <string>
#include <vector>

#include "devdata/DdmTestModel.h"

namespace Qvpf::DdmTest {
namespace {

// A text item 7 of 32 characters kept in `text`; id 8 is a font item of the
// same adapter shape, to show the text operations refuse other kinds.
class TextAdapter : public CDdmAdapter {
 public:
  // The defaults give a text item with a capacity of 32 characters; some tests pass another kind
  // to see how the base treats it.
  TextAdapter(IDeviceModelMgr& manager, LONG kind = kText, DWORD bytes = 64) : CDdmAdapter(manager, kind, bytes) {}
  void GetIDs(std::vector<WORD>& ids) override { ids.push_back(7); }
  HRESULT GetWString(const DEVMODEW*, DWORD, WORD, std::u16string& out) override {
    // Differs from the E_FAIL the base itself returns, so a test can tell a passed-on error from a
    // refusal.
    if (failRead) return E_OUTOFMEMORY;
    out = text;
    return S_OK;
  }
  HRESULT SetWString(DEVMODEW*, DWORD, WORD, const std::u16string& in) override {
    text = in;
    ++writes;
    return S_OK;
  }
  std::u16string text = u"Accounting";
  int writes = 0;
  bool failRead = false;
};

// The model belongs to the fixture because adapters keep a pointer to it; they are locals of the
// tests and go first.
class DdmAdapterTest : public Stand::MachineTest {
 protected:
  FakeModel model;
};

// Text is the one kind whose two sizes differ: 10 bytes are 5 characters for GetDataType and 10
// bytes again for GetItemInfo. The 64 bytes passed with the mapped integer must have no effect.
TEST_F(DdmAdapterTest, KindsGiveTypeAndSize) {
  struct Case {
    LONG kind;
    DWORD bytes;
    DWORD type;
    DWORD size;
    DWORD infoBytes;
  } cases[] = {
      {CDdmAdapter::kMappedInteger, 64, 0, 4, 4},
      {CDdmAdapter::kDecimalInteger, 0, 0, 4, 4},
      {CDdmAdapter::kText, 10, 1, 5, 10},
      {CDdmAdapter::kFont, 0, 2, 60, 60},
  };
  for (const Case& c : cases) {
    TextAdapter adapter(model, c.kind, c.bytes);
    DWORD type = 99;
    EXPECT_EQ(adapter.GetDataType(7, &type), c.size) << c.kind;
    EXPECT_EQ(type, c.type) << c.kind;
    EXPECT_EQ(adapter.GetDataType(7, nullptr), c.size) << c.kind;
    // Feature and kind start with wrong values to show that they are overwritten. Id 1234 is not
    // served by the adapter, yet it is answered, since the base does not look at the id here.
    std::string feature = "x";
    LONG kind = -1;
    DWORD bytes = 0;
    EXPECT_TRUE(adapter.GetItemInfo(1234, feature, kind, bytes));
    EXPECT_EQ(feature, "");
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(bytes, c.infoBytes);
  }
}

// length goes in as the room and comes back as the capacity when it is too small. Each refusal
// leaves 32 in it, so the next call can use it as it stands.
TEST_F(DdmAdapterTest, GetStringAReportsCapacityThenCopies) {
  TextAdapter adapter(model);
  adapter.text = u"0123456789012345678901234567890123456789";  // longer than the buffer
  char buffer[40];
  std::memset(buffer, 'x', sizeof(buffer));
  DWORD length = 0;
  EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, buffer, &length), E_FAIL);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(buffer[0], 'x');
  // One below the capacity is refused too; there is no partial copy.
  length = 31;
  EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, buffer, &length), E_FAIL);
  EXPECT_EQ(length, 32u);

  EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, buffer, &length), S_OK);
  EXPECT_EQ(std::string(buffer), "0123456789012345678901234567890");  // cut to length - 1
  // The terminator went to index 31, so the byte after it must still be the fill.
  EXPECT_EQ(buffer[32], 'x');

  adapter.text = u"Caf\u00e9";
  EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, buffer, &length), S_OK);
  EXPECT_EQ(std::string(buffer), "Caf\xe9");

  // With enough room given, a missing buffer is an error, not a size query.
  EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, nullptr, &length), E_FAIL);
  adapter.failRead = true;
  EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, buffer, &length), E_OUTOFMEMORY);
}

TEST_F(DdmAdapterTest, SetStringAChecksCapacityBeforeWriting) {
  TextAdapter adapter(model);
  // As many characters as the default item holds.
  const std::string longest(32, 'a');
  EXPECT_EQ(adapter.SetStringA(nullptr, 0, 7, (longest + "a").c_str(), 33), E_FAIL);
  // The length is checked before SetWString is reached.
  EXPECT_EQ(adapter.writes, 0);
  EXPECT_EQ(adapter.SetStringA(nullptr, 0, 7, nullptr, 3), E_FAIL);
  EXPECT_EQ(adapter.writes, 0);

  // A text of the full capacity passes, because the check does not add a terminator to the length.
  EXPECT_EQ(adapter.SetStringA(nullptr, 0, 7, longest.c_str(), 32), S_OK);
  EXPECT_EQ(adapter.text, std::u16string(32, u'a'));
  EXPECT_EQ(adapter.SetStringA(nullptr, 0, 7, "Caf\xe9", 4), S_OK);
  EXPECT_EQ(adapter.text, u"Caf\u00e9");

  // A field without terminator is read only as far as the given length.
  const char field[4] = {'A', 'B', 'C', 'D'};
  // The D must not show up, although it follows directly in the array.
  EXPECT_EQ(adapter.SetStringA(nullptr, 0, 7, field, 3), S_OK);
  EXPECT_EQ(adapter.text, u"ABC");
}

TEST_F(DdmAdapterTest, PooledStringsStayValid) {
  TextAdapter adapter(model);
  PCWSTR first = nullptr, again = nullptr, other = nullptr;
  ASSERT_EQ(adapter.GetPooledString(nullptr, 0, 7, &first), S_OK);
  ASSERT_EQ(adapter.GetPooledString(nullptr, 0, 7, &again), S_OK);
  // Compares addresses, not texts: an equal text comes from the same pool entry.
  EXPECT_EQ(first, again);
  adapter.text = u"Other";
  ASSERT_EQ(adapter.GetPooledString(nullptr, 0, 7, &other), S_OK);
  EXPECT_NE(other, first);
  // The first pointer must still show the old text after the value has changed and a second one
  // has been pooled.
  EXPECT_EQ(std::u16string(first), u"Accounting");
  EXPECT_EQ(std::u16string(other), u"Other");

  adapter.failRead = true;
  // Starts as a good pointer to show that a failed read does not write to it.
  PCWSTR kept = first;
  EXPECT_EQ(adapter.GetPooledString(nullptr, 0, 7, &kept), E_OUTOFMEMORY);
  EXPECT_EQ(kept, first);
}

// The kind is checked before the capacity is reported, so length must stay at 64 instead of
// changing to a size that means nothing for these kinds.
TEST_F(DdmAdapterTest, TextOperationsRefuseOtherKinds) {
  for (LONG kind : {CDdmAdapter::kMappedInteger, CDdmAdapter::kDecimalInteger, CDdmAdapter::kFont}) {
    TextAdapter adapter(model, kind);
    char buffer[64] = {};
    DWORD length = sizeof(buffer);
    PCWSTR text = nullptr;
    EXPECT_EQ(adapter.GetStringA(nullptr, 0, 7, buffer, &length), E_FAIL) << kind;
    EXPECT_EQ(length, sizeof(buffer)) << kind;
    EXPECT_EQ(adapter.GetPooledString(nullptr, 0, 7, &text), E_FAIL) << kind;
    EXPECT_EQ(adapter.SetStringA(nullptr, 0, 7, "a", 1), E_FAIL) << kind;
    EXPECT_EQ(adapter.writes, 0) << kind;
  }
}

// The values set beforehand are markers: the integer and the list must come back untouched from
// calls that are not supported. IsSupported does work in the base, as it relies on GetIDs, which
// lists 7 alone.
TEST_F(DdmAdapterTest, DefaultsAnswerUnsupported) {
  TextAdapter adapter(model);
  LONG value = 5;
  LOGFONTW w{};
  LOGFONTA a{};
  std::vector<LONG> values = {1};
  EXPECT_EQ(adapter.SetInt(nullptr, 0, 7, 1), E_FAIL);
  EXPECT_EQ(adapter.GetInt(nullptr, 0, 7, &value), E_FAIL);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(adapter.SetFontW(7, &w), E_FAIL);
  EXPECT_EQ(adapter.SetFontA(7, &a), E_FAIL);
  EXPECT_EQ(adapter.GetFontW(7, &w), E_FAIL);
  EXPECT_EQ(adapter.GetFontA(7, &a), E_FAIL);
  EXPECT_FALSE(adapter.GetValueList(7, values));
  EXPECT_EQ(values, std::vector<LONG>{1});
  EXPECT_TRUE(adapter.IsSupported(7));
  EXPECT_FALSE(adapter.IsSupported(8));
}

TEST_F(DdmAdapterTest, HasOptionIsExact) {
  model.Describe(Feature("WatermarkOptions", "*Option: Foreground\n*Option: Background\n"));
  TextAdapter adapter(model);
  EXPECT_TRUE(adapter.HasOption("WatermarkOptions", "Background"));
  EXPECT_FALSE(adapter.HasOption("WatermarkOptions", "background"));
  // An unknown feature answers false, like an option that is not listed.
  EXPECT_FALSE(adapter.HasOption("Missing", "Background"));
}

// The byte-sized fields all get different values, so that two fields swapped in the copy would
// show.
TEST(DdmFontTest, ConversionKeepsFieldsAndCutsFaceNames) {
  LOGFONTA a{};
  a.lfHeight = -12;
  a.lfWidth = 3;
  a.lfEscapement = 900;
  a.lfOrientation = 450;
  a.lfWeight = 700;
  a.lfItalic = 1;
  a.lfUnderline = 2;
  a.lfStrikeOut = 3;
  a.lfCharSet = 4;
  a.lfOutPrecision = 5;
  a.lfClipPrecision = 6;
  a.lfQuality = 7;
  a.lfPitchAndFamily = 8;
  std::memset(a.lfFaceName, 'F', sizeof(a.lfFaceName));  // no terminator
  const LOGFONTW w = ToLogFontW(a);
  // Both structures lay out the 28 bytes ahead of the face name alike, so one compare covers all
  // these fields.
  EXPECT_EQ(std::memcmp(&w, &a, offsetof(LOGFONTW, lfFaceName)), 0);
  // All 32 places were filled; the last one is given up for the terminator.
  EXPECT_EQ(std::u16string(w.lfFaceName), std::u16string(31, u'F'));

  const LOGFONTA back = ToLogFontA(w);
  EXPECT_EQ(std::memcmp(&back, &a, offsetof(LOGFONTA, lfFaceName)), 0);
  EXPECT_EQ(std::string(back.lfFaceName), std::string(31, 'F'));

  LOGFONTW full{};
  for (WCHAR& c : full.lfFaceName) c = u'\u00e9';  // no terminator either
  // The character takes a single byte, e9, in the code page the tests run with, so 31 characters
  // fit the 31 bytes allowed.
  EXPECT_EQ(std::string(ToLogFontA(full).lfFaceName), std::string(31, '\xe9'));
}

}  // namespace
}  // namespace Qvpf::DdmTest
