// Device-font substitution. Scores are one byte per entry; the largest sum
// the passes can give stays below 160.
#include "font_substitution.h"

#include <cstring>
#include <string_view>

#include "Customization.h"
#include "win/kernel.h"
#include "win/text.h"

namespace Qvpf {
namespace {

// Picks the resident device font that replaces a TrueType font. FindSubstituteDeviceFont reads a
// mode and goes either to MatchDeviceFont, which accepts just fonts named by the substitution
// table, or to ScoreDeviceFonts, which tries that table first and then ranks the entries. Ranking
// is a series of passes over one Scores array. Most passes take a level and touch just the entries
// standing exactly at it, so they split ties among the leaders instead of lifting a lower entry
// past them. The order of passes is therefore the order of priority, and the first of the highest
// entries wins.
constexpr size_t kStackScores = 80;

using Names = std::initializer_list<const char16_t*>;
// Order matters: ScoreNameFamily takes the first group with a prefix match, so "Century Gothic"
// lands in the "Century" group. Group and position numbers are also what callers pass to
// GetFontNameGroup.
const Names kGroups[] = {
    {u"QV リョービ 本明朝-L", u"平成明朝", u"ＭＳ 明朝"},
    {u"QV リョービ P本明朝-L", u"ＭＳ Ｐ明朝"},
    {u"@QV リョービ 本明朝-L", u"@平成明朝", u"@ＭＳ 明朝"},
    {u"@QV リョービ P本明朝-L", u"@ＭＳ Ｐ明朝"},
    {u"QV リョービ ゴシック-B", u"平成角ゴシック", u"ＭＳ ゴシック"},
    {u"QV リョービ Pゴシック-B", u"ＭＳ Ｐゴシック"},
    {u"@QV リョービ ゴシック-B", u"@平成角ゴシック", u"@ＭＳ ゴシック"},
    {u"@QV リョービ Pゴシック-B", u"@ＭＳ Ｐゴシック"},
    {u"Arial", u"CS Triumvirate", u"Helv", u"Helvetica", u"Swiss"},
    {u"Courier New", u"CS Courier", u"Courier"},
    {u"Times New Roman", u"CS Times Roman", u"Tms Rmn", u"Times Roman", u"TimesRoman", u"Times", u"TmsRmn",
     u"Varitimes", u"Dutch", u"TimesNewRomanPS"},
    {u"Bookman Old Style", u"ITC Bookman", u"Bookman"},
    {u"Century", u"Classic"},
    {u"Century Schoolbook", u"NewCenturySchlbk", u"NewCenturySchoolBook", u"New Century SchoolBook",
     u"CenturySchoolBook"},
    {u"Book Antiqua", u"Modern", u"Bookman Antiqua", u"Zapf Calligraphic", u"ZapfCalligraphic", u"Paratino"},
};
constexpr uint32_t kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);
// These lists count when the TrueType font says it is swiss (0x20) but the entry is roman (0x10)
// or modern (0x30); a listed face then still earns part of the family score.
const Names kRomanLookAlikes = {u"Century", u"Century Gothic", u"Colonna MT", u"Footlight MT Light", u"Garamond"};
const Names kModernLookAlikes = {u"Arial", u"Arial Black", u"Arial Narrow", u"Arial Rounded MT Bold", u"Kino MT"};

// CharUpperW changes a terminated string in place, hence the two-element buffer. One UTF-16 unit
// is folded at a time, so lengths stay the same.
char16_t Fold(char16_t c) {
  WCHAR buf[2] = {c, 0};
  CharUpperW(buf);
  return buf[0];
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Either name may be the shorter one: "Helv" matches "Helvetica" and the other way round. An empty
// name matches everything, so callers have to exclude it.
bool PrefixMatch(std::u16string_view a, std::u16string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  return SameName(a, b.substr(0, a.size()));
}

bool InList(const Names& list, std::u16string_view face) {
  for (const char16_t* n : list)
    if (SameName(n, face)) return true;
  return false;
}

std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// The scores of all entries, on the stack up to 80 and in global memory
// beyond.
class Scores {
 public:
  // Both storages start at zero, which the passes rely on because they add to what is there. Only
  // the allocation can leave a null pointer, so ok() must be tested before any element is used.
  explicit Scores(uint32_t n) : n_(n) {
    p_ = n <= kStackScores ? stack_ : static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, n));
  }
  ~Scores() {
    if (p_ && p_ != stack_) GlobalFree(p_);
  }
  // A copy would point into the other object's stack array, or free the same global block twice.
  Scores(const Scores&) = delete;
  Scores& operator=(const Scores&) = delete;
  bool ok() const { return p_ != nullptr; }
  uint8_t& operator[](uint32_t i) { return p_[i]; }
  uint8_t Highest() const {
    uint8_t h = 0;
    for (uint32_t i = 0; i < n_; ++i) h = p_[i] > h ? p_[i] : h;
    return h;
  }
  // Ties go to the lowest index. With no entries the loop finds nothing and the result is
  // kNoDeviceFont.
  uint16_t FirstHighest() const {
    const uint8_t h = Highest();
    for (uint32_t i = 0; i < n_; ++i)
      if (p_[i] == h) return static_cast<uint16_t>(i);
    return kNoDeviceFont;
  }
  uint32_t size() const { return n_; }

 private:
  uint32_t n_;
  uint8_t stack_[kStackScores] = {};
  uint8_t* p_;
};

// Values 0, 1, 2 and 255 are the ANSI, default, symbol and OEM charsets, which count as
// interchangeable here.
bool IsWestern(uint8_t cs) { return cs < 3 || cs == 255; }

// Adds to the entries at `level`; true when a score was raised.
bool ScoreCharsetClass(Scores& sc, uint8_t level, const IFIMETRICS& ifi, const DeviceFontEntry* e) {
  bool raised = false;
  const uint8_t fcs = ifi.jWinCharSet;
  for (uint32_t i = 0; i < sc.size(); ++i) {
    if (sc[i] != level) continue;
    // A western entry accepts any western font; any other entry needs the very same charset, such
    // as 128 with 128.
    bool gain = IsWestern(e[i].charset) ? IsWestern(fcs) : (!IsWestern(fcs) && e[i].charset == fcs);
    if (gain) sc[i] += 16, raised = true;
  }
  return raised;
}

// Has no level and adds to all entries with a name. With face "Arial", "Helvetica" gets 2 through
// the group and "Mincho" gets 1. An equal name gets 4 only outside the group, since the group is
// tested first.
void ScoreNameFamily(Scores& sc, std::u16string_view face, const DeviceFontEntry* e) {
  const Names* group = nullptr;
  for (const auto& g : kGroups) {
    for (const char16_t* n : g)
      if (PrefixMatch(n, face)) {
        group = &g;
        break;
      }
    if (group) break;
  }
  for (uint32_t i = 0; i < sc.size(); ++i) {
    std::u16string_view name = View(e[i].displayName);
    if (name.empty() || face.empty()) continue;
    // A leading "@" marks a vertical font on Windows, so an entry that differs in it gets nothing,
    // not even the 1.
    if ((name[0] == u'@') != (face[0] == u'@')) continue;
    bool inGroup = false;
    if (group)
      for (const char16_t* n : *group) inGroup = inGroup || PrefixMatch(name, n);
    sc[i] += inGroup ? 2 : SameName(name, face) ? 4 : 1;
  }
}

void ScorePitchFamily(Scores& sc, uint8_t level, const IFIMETRICS& ifi, std::u16string_view face,
                      const DeviceFontEntry* e) {
  const uint8_t fontPitch = ifi.jWinPitchAndFamily & 0x03;
  const uint8_t fontFamily = ifi.jWinPitchAndFamily & 0xF0;
  for (uint32_t i = 0; i < sc.size(); ++i) {
    if (sc[i] != level) continue;
    // The two sides code pitch differently: in the entry a set bit 0 means variable, while in the
    // font's metrics 1 is fixed and 2 is variable. A font with pitch 0 earns nothing here.
    const bool variable = (e[i].pitchFamily & 0x01) != 0;
    if ((variable && fontPitch == 2) || (!variable && fontPitch == 1)) sc[i] += 16;
    const uint8_t family = e[i].pitchFamily & 0xF0;
    if (family == fontFamily) sc[i] += 8;
    if (fontFamily == 0x20 && ((family == 0x10 && InList(kRomanLookAlikes, face)) ||
                               (family == 0x30 && InList(kModernLookAlikes, face))))
      sc[i] += 4;
  }
}

void ScoreSlantAndWeight(Scores& sc, uint8_t level, FONTOBJ* font, const IFIMETRICS& ifi,
                         const DeviceFontEntry* e) {
  // A slant simulated by the engine counts like one in the font itself.
  const bool italic = (font->flFontType & FO_SIM_ITALIC) || (ifi.fsSelection & 0x0001);
  const int w = ifi.usWinWeight;
  for (uint32_t i = 0; i < sc.size(); ++i) {
    if (sc[i] != level) continue;
    const bool entryItalic = e[i].italic != 0;
    int s = italic == entryItalic ? 57 : italic ? 45 : 0;
    const int ew = e[i].weight;
    // A lighter or equal entry is preferred by 30. With equal slant, weight 400 for 400 gives 57 +
    // 30 + 10 = 97, 400 for 700 gives 94, and 700 for 400 gives 64. The sum can fall below zero
    // for distant weights, so it is clamped before it goes into a byte.
    int gain = (ew <= w ? s + 30 : s) - (w > ew ? w - ew : ew - w) / 100 + 10;
    if (gain < 0) gain = 0;
    sc[i] = static_cast<uint8_t>(sc[i] + gain);
  }
}

}  // namespace

// The caller's array must hold count bytes; it is left untouched when the scores cannot be
// allocated.
void NameFamilyScores(const WCHAR* face, uint32_t count, const DeviceFontEntry* entries, uint8_t* scores) {
  Scores sc(count);
  if (!sc.ok() || !scores) return;
  ScoreNameFamily(sc, View(face), entries);
  for (uint32_t i = 0; i < count; ++i) scores[i] = sc[i];
}

// The name is set to null before the range check, so a caller can step through positions until it
// gets null. The caller owns the returned copy and frees it with GlobalFree.
int GetFontNameGroup(int mode, uint32_t group, uint32_t position, uint32_t* count, WCHAR** name) {
  if (mode == 1) {
    if (!count) return 0;
    *count = kGroupCount;
    return 1;
  }
  if (mode != 2 || !name) return 0;
  *name = nullptr;
  if (group >= kGroupCount || position >= kGroups[group].size()) return 0;
  std::u16string_view n = kGroups[group].begin()[position];
  auto* copy = static_cast<WCHAR*>(GlobalAlloc(GMEM_FIXED, (n.size() + 1) * sizeof(WCHAR)));
  if (!copy) return 0;
  std::memcpy(copy, n.data(), n.size() * sizeof(WCHAR));
  copy[n.size()] = 0;
  *name = copy;
  return 1;
}

int MatchDeviceFont(const WCHAR* table, FONTOBJ* font, const WCHAR* face, uint32_t count,
                    const DeviceFontEntry* entries, uint16_t* index) {
  if (!font || !index || (count && !entries)) return kSubstBadInput;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (!ifi) return kSubstNoMetrics;
  // Tested ahead of the table, so an empty face or an empty list counts as no match even when the
  // table is null.
  if (View(face).empty() || count == 0) return kSubstNoMatch;
  if (!table) return kSubstBadInput;
  const WCHAR* device = Rk::LookupFontSubstitute(table, face);
  if (!device) return kSubstNoMatch;
  Scores sc(count);
  if (!sc.ok()) return kSubstNoMemory;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!entries[i].displayName) return kSubstBadInput;
    // This comparison is exact, including case, unlike SameName. More than one entry may carry the
    // name; they all start at 2 and the next passes choose among them.
    if (View(entries[i].displayName) == View(device)) sc[i] = 2, any = true;
  }
  if (!any) return kSubstNoMatch;
  // A name match alone is not enough: without a fitting charset the table's answer is dropped.
  // Entries that fit now stand at 18.
  if (!ScoreCharsetClass(sc, 2, *ifi, entries)) return kSubstNoMatch;
  ScoreSlantAndWeight(sc, sc.Highest(), font, *ifi, entries);
  *index = sc.FirstHighest();
  return kSubstMatch;
}

int ScoreDeviceFonts(const WCHAR* table, FONTOBJ* font, const WCHAR* face, uint32_t count,
                     const DeviceFontEntry* entries, uint16_t* index) {
  int r = MatchDeviceFont(table, font, face, count, entries, index);
  // No match and bad input both fall through to scoring, because a null table is reported as bad
  // input. The arguments are therefore checked again below, while the metrics are already known to
  // be present.
  if (r == kSubstMatch || r == kSubstNoMemory || r == kSubstNoMetrics) return r;
  if (!font || !index || count == 0 || !entries) return kSubstBadInput;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  Scores sc(count);
  if (!sc.ok()) return kSubstNoMemory;
  // Charset must be equal here, without the western grouping, and it outweighs the 4 points a name
  // can add.
  for (uint32_t i = 0; i < count; ++i) sc[i] = entries[i].charset == ifi->jWinCharSet ? 16 : 0;
  uint8_t m = sc.Highest();
  bool skipPitch = false;
  if (!View(face).empty()) {
    ScoreNameFamily(sc, View(face), entries);
    // An unrelated name also gets 1, so just more than m + 1 shows a real name match. With m = 16,
    // a group member at 18 skips the pitch pass; if the best is 17, that becomes the level for it.
    if (sc.Highest() > m + 1) skipPitch = true;
    else m = sc.Highest();
  }
  if (!skipPitch) ScorePitchFamily(sc, m, *ifi, View(face), entries);
  // The highest total is 16 + 1 + 24 + 97 = 138, which fits a byte.
  ScoreSlantAndWeight(sc, sc.Highest(), font, *ifi, entries);
  *index = sc.FirstHighest();
  return kSubstMatch;
}

int FindSubstituteDeviceFont(DeviceFontState& s, FONTOBJ* font, uint16_t* index) {
  if (!index) return kSubstBadInput;
  *index = kNoDeviceFont;
  if (!font || !s.entries || s.entryCount == 0 || !(font->flFontType & FO_TYPE_TRUETYPE)) return 0;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (!ifi) return kSubstNoMetrics;
  // The flag is tested, not the pointer, so a source that has no table is asked once and not again
  // for every font.
  if (!s.substitutionLoaded && s.source) {
    s.substitutionTable = s.source->FontSubstitutionTable();
    s.substitutionLoaded = true;
  }
  // The name offset counts bytes from the start of the metrics, and 0 stands for no name.
  const WCHAR* face = ifi->dpwszFamilyName
                          ? reinterpret_cast<const WCHAR*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFamilyName)
                          : nullptr;
  const int32_t mode = s.core ? s.core->GetDevicePropertyInt(292) : 0;
  uint16_t found = kNoDeviceFont;
  if (mode == 2) {
    const int r = MatchDeviceFont(s.substitutionTable, font, face, s.entryCount, s.entries, &found);
    // No match is an ordinary result in this mode and becomes 0 with kNoDeviceFont still in place;
    // the other codes are passed on as failures.
    if (r == kSubstNoMatch) return 0;
    if (r != kSubstMatch) return r;
    *index = found;
    return 0;
  }
  if (mode == 0) {
    // Scoring has no result for no match, so barring a failure some entry is chosen, however poor
    // the fit.
    const int r = ScoreDeviceFonts(s.substitutionTable, font, face, s.entryCount, s.entries, &found);
    if (r != kSubstMatch) return r;
    *index = found;
    return 0;
  }
  // No substitution is defined for other modes: the run is downloaded.
  return 0;
}

}  // namespace Qvpf
