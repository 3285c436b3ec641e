// Device-font substitution by table and by score, over entries the test
// makes and a TrueType font object with its metrics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_double.h"
#include "font_substitution.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "win/kernel.h"

namespace Qvpf::Testing {
namespace {

// Checks how a TrueType font finds its replacement among device fonts, by a table of name pairs
// and by scores. The fixture is both the test and the font source: Entries points the state at the
// entries, the core double and the fixture itself, and FindSubstituteDeviceFont works from that
// state. Other tests pass the same entries straight to the scoring functions. The entries hold
// pointers into the fixture's copy of the specs, so Entries has to run before a lookup.
struct EntrySpec {
  std::u16string name;
  uint8_t charset = 0;
  uint8_t pitchFamily = 0x22;
  uint16_t weight = 400;
  uint32_t italic = 0;
};

// A TrueType font object whose metrics carry the family name.
struct TrueTypeFont {
  // The 80 extra zero bytes hold the face name behind the metrics: 39 UTF-16 characters and the
  // terminator that the zero fill provides.
  std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(IFIMETRICS) + 80, 0);
  FONTOBJ* fo = nullptr;
  explicit TrueTypeFont(const std::u16string& face, uint8_t charset = 0, uint8_t pitchFamily = 0x22,
                        uint16_t weight = 400, bool italic = false) {
    auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
    ifi->cjThis = static_cast<ULONG>(block.size());
    // Name offsets count in bytes from the start of the metrics, so both names resolve to the one
    // string copied behind them.
    ifi->dpwszFamilyName = ifi->dpwszFaceName = sizeof(IFIMETRICS);
    std::memcpy(block.data() + sizeof(IFIMETRICS), face.data(), face.size() * 2);
    ifi->jWinCharSet = charset;
    ifi->jWinPitchAndFamily = pitchFamily;
    ifi->usWinWeight = weight;
    ifi->fsSelection = italic ? 1 : 0;
    fo = Stand::Engine::CreateFontObj(0, nullptr, FO_TYPE_TRUETYPE);
    Stand::Engine::SetFontObjMetrics(fo, ifi);
  }
  // The destructor body runs before the members go, so the font object is destroyed while its
  // metrics block still exists.
  ~TrueTypeFont() { Stand::Engine::DestroyFontObj(fo); }
  const WCHAR* face() const { return reinterpret_cast<const WCHAR*>(block.data() + sizeof(IFIMETRICS)); }
};

// Each pair becomes name, null, replacement, null, and one more null ends the list. The nulls are
// added as characters because a literal with embedded nulls would be cut at the first one.
std::u16string Table(std::initializer_list<std::pair<std::u16string, std::u16string>> pairs) {
  std::u16string t;
  for (auto& p : pairs) t += p.first + u'\0' + p.second + u'\0';
  return t + u'\0';
}

class SubstitutionTest : public ::testing::Test, public IDeviceFontSource {
 protected:
  void Entries(const std::vector<EntrySpec>& specs) {
    // The copy comes first because displayName below points into these strings; those pointers
    // hold until the next call of Entries.
    names = specs;
    entries.assign(specs.size(), DeviceFontEntry{});
    for (size_t i = 0; i < specs.size(); ++i) {
      entries[i].displayName = const_cast<WCHAR*>(names[i].name.c_str());
      entries[i].charset = specs[i].charset;
      entries[i].pitchFamily = specs[i].pitchFamily;
      entries[i].weight = specs[i].weight;
      entries[i].italic = specs[i].italic;
    }
    // Set again on each call, since assign may have moved the array.
    state.entries = entries.data();
    state.entryCount = static_cast<uint32_t>(entries.size());
    state.core = &core;
    state.source = this;
  }
  uint16_t Score(const TrueTypeFont& f, const std::u16string& table = u"") {
    uint16_t index = 0;
    // An empty table is passed as null, which leaves the choice to the scores alone.
    EXPECT_EQ(ScoreDeviceFonts(table.empty() ? nullptr : table.c_str(), f.fo, f.face(), state.entryCount,
                               entries.data(), &index),
              kSubstMatch);
    return index;
  }

  bool ReadDeviceFontRecord(uint16_t, DeviceFontRecordData&) override { return false; }
  const Rk::DeviceFontName* DeviceFontNames() override { return nullptr; }
  const void* GlyphSetResource(uint32_t*) override { return nullptr; }
  FD_GLYPHSET* DefaultGlyphSet() override { return nullptr; }
  const WCHAR* FontSubstitutionTable() override {
    // Counted so that a test can tell a kept table from one fetched again.
    ++tableLoads;
    return table.empty() ? nullptr : table.c_str();
  }

  std::vector<EntrySpec> names;
  std::vector<DeviceFontEntry> entries;
  DeviceFontState state;
  CoreDouble core;
  std::u16string table;
  int tableLoads = 0;
};

TEST_F(SubstitutionTest, TablePairWithoutSuchEntryDownloadsTheRun) {
  Entries({{u"Helvetica"}, {u"Courier"}});
  table = Table({{u"Arial", u"Univers"}, {u"Courier New", u"Courier"}});
  // With 2 in property 292 the lookup goes by the table; the last test covers other values.
  core.properties[292] = 2;
  TrueTypeFont arial(u"Arial");
  uint16_t index = 0;
  // The result is 0 whether or not an entry is found, so the index alone tells them apart. Arial
  // maps to Univers, which is no entry; Courier New maps to Courier, entry 1.
  EXPECT_EQ(FindSubstituteDeviceFont(state, arial.fo, &index), 0);
  EXPECT_EQ(index, kNoDeviceFont);
  TrueTypeFont courier(u"Courier New", 0, 0x31);
  EXPECT_EQ(FindSubstituteDeviceFont(state, courier.fo, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(tableLoads, 1) << "the table is kept";

  // Not TrueType, or no entries: no substitute and no failure.
  FONTOBJ* device = Stand::Engine::CreateFontObj(1, nullptr, FO_TYPE_DEVICE);
  // The index still holds 1 from the Courier lookup, so this also shows that it is overwritten.
  EXPECT_EQ(FindSubstituteDeviceFont(state, device, &index), 0);
  EXPECT_EQ(index, kNoDeviceFont);
  Stand::Engine::DestroyFontObj(device);
}

TEST_F(SubstitutionTest, GroupNineMemberAndSameNameEntryBothGainTwo) {
  Entries({{u"Helvetica"}, {u"Arial"}, {u"Courier"}, {u"@Arial"}, {u""}});
  TrueTypeFont arial(u"Arial");
  uint8_t scores[5] = {};
  NameFamilyScores(arial.face(), 5, entries.data(), scores);
  EXPECT_EQ(scores[0], 2);
  EXPECT_EQ(scores[1], 2);
  EXPECT_EQ(scores[2], 1);
  EXPECT_EQ(scores[3], 0) << "an @ entry against a face without @";
  EXPECT_EQ(scores[4], 0);

  TrueTypeFont vertical(u"@ＭＳ 明朝");
  Entries({{u"ＭＳ 明朝"}, {u"@平成明朝"}, {u"@ＭＳ 明朝"}});
  // Slot 0 still holds 2 from the first call, so the expected 0 shows that scores are written
  // afresh and not added up.
  NameFamilyScores(vertical.face(), 3, entries.data(), scores);
  EXPECT_EQ(scores[0], 0) << "an @ face never scores against an entry without @";
  EXPECT_EQ(scores[1], 2);
  EXPECT_EQ(scores[2], 2);

  uint32_t groups = 0;
  WCHAR* name = nullptr;
  ASSERT_EQ(GetFontNameGroup(1, 0, 0, &groups, nullptr), 1);
  EXPECT_EQ(groups, 15u);
  ASSERT_EQ(GetFontNameGroup(2, 8, 3, nullptr, &name), 1);
  EXPECT_EQ(std::u16string(name), u"Helvetica");
  // The caller owns the returned name and frees it with GlobalFree.
  GlobalFree(name);
  EXPECT_EQ(GetFontNameGroup(2, 8, 5, nullptr, &name), 0);
  // The variable still held the freed pointer, so a failed call has to clear it.
  EXPECT_EQ(name, nullptr);
}

TEST_F(SubstitutionTest, WeightTiesAndManyFonts) {
  Entries({{u"Helvetica", 0, 0x21, 400}, {u"Helvetica", 0, 0x21, 700}});
  EXPECT_EQ(Score(TrueTypeFont(u"Arial", 0, 0x22, 700)), 1) << "bold 700 takes the 700 entry";
  EXPECT_EQ(Score(TrueTypeFont(u"Arial", 0, 0x22, 400)), 0);

  Entries({{u"Helvetica"}, {u"Helvetica"}});
  EXPECT_EQ(Score(TrueTypeFont(u"Arial")), 0) << "equal scores: the first record";

  // Charset first, then the name family, then slant.
  Entries({{u"Times", 0}, {u"Helvetica", 128}, {u"Helvetica", 0, 0x21, 400, 1}, {u"Helvetica", 0}});
  // Times loses on the name family, entry 1 on charset 128 and entry 2 on its slant, which leaves
  // entry 3. For the italic font below, the slant decides for entry 2.
  EXPECT_EQ(Score(TrueTypeFont(u"Arial")), 3);
  EXPECT_EQ(Score(TrueTypeFont(u"Arial", 0, 0x22, 400, true)), 2);

  std::vector<EntrySpec> many(90, EntrySpec{u"Courier", 0, 0x31});
  // The best entry sits at index 85, so a search that stopped after 80 entries would return a
  // Courier.
  many[85] = {u"Helvetica", 0, 0x21, 700};
  Entries(many);
  EXPECT_EQ(Score(TrueTypeFont(u"Arial", 0, 0x22, 700)), 85) << "scores beyond 80 fonts";
}

TEST_F(SubstitutionTest, TableMatchScoresCharsetClassAndWeight) {
  // All three entries carry the name the table gives, so charset and weight decide: 128 takes
  // entry 0, and charset 0 at weight 700 takes entry 2 over the 400 of entry 1.
  Entries({{u"Mincho", 128}, {u"Mincho", 0}, {u"Mincho", 0, 0x21, 700}});
  const std::u16string t = Table({{u"Foo", u"Mincho"}});
  uint16_t index = 0;
  TrueTypeFont western(u"Foo", 0, 0x22, 700);
  EXPECT_EQ(MatchDeviceFont(t.c_str(), western.fo, western.face(), 3, entries.data(), &index), kSubstMatch);
  EXPECT_EQ(index, 2);
  TrueTypeFont chinese(u"Foo", 134);
  EXPECT_EQ(MatchDeviceFont(t.c_str(), chinese.fo, chinese.face(), 3, entries.data(), &index), kSubstNoMatch)
      << "no entry of the font's class and charset";
  TrueTypeFont japanese(u"Foo", 128);
  EXPECT_EQ(MatchDeviceFont(t.c_str(), japanese.fo, japanese.face(), 3, entries.data(), &index), kSubstMatch);
  EXPECT_EQ(index, 0);
  // No metrics are attached to this font, which has to give a result of its own and not a plain
  // mismatch.
  FONTOBJ* bare = Stand::Engine::CreateFontObj(0, nullptr, FO_TYPE_TRUETYPE);
  EXPECT_EQ(MatchDeviceFont(t.c_str(), bare, u"Foo", 3, entries.data(), &index), kSubstNoMetrics);
  Stand::Engine::DestroyFontObj(bare);
}

TEST_F(SubstitutionTest, OtherSubstitutionModesDownloadTheRun) {
  Entries({{u"Helvetica"}});
  TrueTypeFont arial(u"Arial");
  uint16_t index = 0;
  for (int32_t mode : {1, 3, 7}) {
    core.properties[292] = mode;
    // Reset because 0 is a valid entry: kNoDeviceFont must come from this call and not from the
    // previous mode.
    index = 0;
    EXPECT_EQ(FindSubstituteDeviceFont(state, arial.fo, &index), 0) << mode;
    EXPECT_EQ(index, kNoDeviceFont) << mode;
  }
  // At 0 the same font and entry do match, so the refusals above come from the mode alone.
  core.properties[292] = 0;
  EXPECT_EQ(FindSubstituteDeviceFont(state, arial.fo, &index), 0);
  EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace Qvpf::Testing
