// The screen, colour-process and image-quality rule tables and the items
// that condense the settings into a key and write the one admitting rule.
#include <cstdio>

#include "model/IDeviceModelMgr.h"
#include "pjl/PjlAttr_Quality.h"

namespace Qvpf {

namespace {

// Field bits.
enum : uint16_t {
  // Bits have a meaning only within their own field: kRec, kAuto and kStd are all 1. A mask may
  // join several bits, while a key field holds one bit, or 0 for unknown. kAny still rejects 0, so
  // a field that could not be read blocks even rules that do not care about it. kNotOff is
  // 1+2+4+8+16+32 = 63 and leaves out kTOff.
  kAny = kAnyKeyBits,
  // adjustment
  kRec = 1, kIcm = 2, kCms = 4, kCcc = 8, kOtherAdj = kIcm | kCms | kCcc,
  // output colour
  kAuto = 1, kGray = 2,
  // quality
  kStd = 1, kHq = 2, kHr = 4, kHs = 8, kQSet = kStd | kHq | kHs,
  // image type
  kTStd = 1, kPhoto = 2, kPres = 4, kWeb = 8, kCad = 16, kPop = 32, kTOff = 64, kNotOff = 63,
  // screen
  kSAuto = 1, kFine = 2, kSStd = 4, kGrad = 8,
  // guarantee, halftone
  kOn = 1, kOff = 2,
  // intent
  kSat = 1, kCon = 2, kCim = 4, kAbs = 8, kIntentOther = 64,
};

// Values for text, graphics and images, in the order of the first three codes.
struct Triple {
  uint32_t a, b, c;
};
// One value for all three: V(5) is 5, 5, 5.
constexpr Triple V(uint32_t a) { return {a, a, a}; }
// Two values: text and graphics share the first and images take the second, so V(33, 34) is 33,
// 33, 34.
constexpr Triple V(uint32_t a, uint32_t c) { return {a, a, c}; }
constexpr Triple V(uint32_t a, uint32_t b, uint32_t c) { return {a, b, c}; }
// Marks a column in which the rule does not exist; Column drops such rows.
constexpr Triple kNone = {0, 0, 0};

// A rule of several tables at once: one value column per table; a column of
// zeros has no rule there.
template <size_t Fields, size_t Columns>
struct SharedRule {
  // The masks are shared by all columns, so a change to one moves the rule in every table built
  // from this row.
  uint16_t mask[Fields];
  Triple value[Columns];
  // Must agree with the intended output: when it is false the second three values stay 0 and their
  // codes are not written.
  bool repeated;  // the three values go out as the second three codes too
};

// Cuts one imager's rule list out of a shared table. Row order is kept and rows without a value in
// that column are left out, so the result may be shorter than the source. Fields, column count and
// row count are deduced from the array argument.
template <class Rule, size_t Fields, size_t Columns, size_t N>
std::vector<Rule> Column(const SharedRule<Fields, Columns> (&rows)[N], size_t column) {
  std::vector<Rule> out;
  for (const auto& row : rows) {
    const Triple& t = row.value[column];
    // All three values have to be 0 for the row to be skipped; a single value set keeps the rule.
    if (!t.a && !t.b && !t.c) continue;
    // Zeroes the second three values, which the writers later read as "no line" unless the row is
    // marked as repeated.
    Rule r = {};
    for (size_t i = 0; i < Fields; ++i) r.mask[i] = row.mask[i];
    r.value[0] = t.a, r.value[1] = t.b, r.value[2] = t.c;
    // For V(29, 22) with repeated set, the six values become 29, 29, 22, 29, 29, 22.
    if (row.repeated) r.value[3] = t.a, r.value[4] = t.b, r.value[5] = t.c;
    out.push_back(r);
  }
  return out;
}

// ---- screens: adjustment, colour, quality, image type, screen, guarantee, halftone, intent ----

// Columns: Tevra and PRZLED, PRZLaser, Ombil, TevraV2.
const SharedRule<8, 4> kColourScreens[] = {
    {{kRec, kGray, kQSet, kAny, kSAuto | kSStd, kOff, kOn, kAny}, {V(5), V(4), V(5), V(5)}, false},
    {{kRec, kGray, kQSet, kAny, kFine, kOff, kOn, kAny}, {V(3), V(4), V(3), V(3)}, false},
    {{kRec, kGray, kQSet, kAny, kGrad, kOff, kOn, kAny}, {V(6), V(6), V(6), V(6)}, false},
    {{kRec, kGray, kStd, kAny, kAny, kOn, kAny, kAny}, {V(1), V(1), V(1), V(1)}, false},
    {{kRec, kGray, kStd, kAny, kAny, kOff, kOff, kAny}, {kNone, kNone, V(1), kNone}, false},
    {{kRec, kGray, kHr, kAny, kSAuto | kSStd | kGrad, kAny, kAny, kAny}, {V(2), V(2), V(2), V(2)}, false},
    {{kRec, kGray, kHr, kAny, kFine, kAny, kAny, kAny}, {V(11), V(11), V(11), V(11)}, false},
    {{kRec, kAuto, kQSet, kTStd | kPhoto | kWeb | kPop, kSAuto, kOff, kAny, kAny}, {V(5), V(4), V(5), V(5)}, false},
    {{kRec, kAuto, kQSet, kPres, kSAuto, kOff, kAny, kAny}, {V(5), V(4), V(3, 6, 5), V(3, 6, 5)}, false},
    {{kRec, kAuto, kQSet, kCad, kSAuto, kOff, kAny, kAny}, {V(3), V(4), V(3), V(3)}, false},
    {{kRec, kAuto, kQSet, kNotOff, kSStd, kOff, kAny, kAny}, {V(5), V(4), V(5), V(5)}, false},
    {{kRec, kAuto, kQSet, kNotOff, kFine, kOff, kAny, kAny}, {V(3), V(4), V(3), V(3)}, false},
    {{kRec, kAuto, kQSet, kNotOff, kGrad, kOff, kAny, kAny}, {V(6), V(6), V(6), V(6)}, false},
    {{kRec, kAuto, kStd, kNotOff, kAny, kOn, kAny, kAny}, {V(1), V(1), V(1), V(1)}, false},
    {{kRec, kAuto, kHr, kNotOff & ~kCad, kSAuto | kSStd | kGrad, kAny, kAny, kAny}, {V(2), V(2), V(2), V(2)}, false},
    {{kRec, kAuto, kHr, kCad, kSStd | kGrad, kAny, kAny, kAny}, {V(2), V(2), V(2), V(2)}, false},
    {{kRec, kAuto, kHr, kNotOff, kFine, kAny, kAny, kAny}, {V(11), V(11), V(11), V(11)}, false},
    {{kRec, kAuto, kHr, kCad, kSAuto, kAny, kAny, kAny}, {V(11), V(11), V(11), V(11)}, false},
    {{kOtherAdj, kAuto, kQSet, kAny, kSAuto | kSStd, kOff, kAny, kAny}, {V(5), V(4), V(5), V(5)}, false},
    {{kOtherAdj, kAuto, kQSet, kAny, kFine, kOff, kAny, kAny}, {V(3), V(4), V(3), V(3)}, false},
    {{kOtherAdj, kAuto, kQSet, kAny, kGrad, kOff, kAny, kAny}, {V(6), V(6), V(6), V(6)}, false},
    {{kOtherAdj, kAuto, kStd, kAny, kAny, kOn, kAny, kAny}, {V(1), V(1), V(1), V(1)}, false},
    {{kOtherAdj, kAuto, kHr, kAny, kSAuto | kSStd | kGrad, kAny, kAny, kAny}, {V(2), V(2), V(2), V(2)}, false},
    {{kOtherAdj, kAuto, kHr, kAny, kFine, kAny, kAny, kAny}, {V(11), V(11), V(11), V(11)}, false},
};

// Columns: other platforms, Pelquin.
const SharedRule<8, 2> kMonoScreens[] = {
    {{kAny, kAny, kQSet, kAny, kFine, kAny, kAny, kAny}, {V(2), kNone}, false},
    {{kAny, kAny, kQSet, kAny, kGrad, kAny, kAny, kAny}, {V(1), kNone}, false},
    {{kAny, kAny, kHr, kAny, kSAuto | kSStd | kGrad, kAny, kAny, kAny}, {V(2), kNone}, false},
    {{kAny, kAny, kHr, kAny, kFine, kAny, kAny, kAny}, {V(11), kNone}, false},
    {{kAny, kAny, kAny, kAny, kSAuto | kSStd | kGrad, kAny, kAny, kAny}, {kNone, V(66)}, true},
    {{kAny, kAny, kAny, kAny, kFine, kAny, kAny, kAny}, {kNone, V(64)}, true},
};

// With the automatic screen the value depends on image type, adjustment and, for ICM, intent. The
// other three screens need just the colour. Combinations not listed, such as CAD or the absolute
// intent with the automatic screen, match nothing. Gray is covered for the recommended adjustment
// alone.
const SharedRule<8, 1> kPelquinXrcScreens[] = {
    {{kRec, kGray, kAny, kAny, kSAuto, kAny, kAny, kAny}, {V(33, 34)}, true},
    {{kRec, kGray, kAny, kAny, kFine, kAny, kAny, kAny}, {V(64)}, true},
    {{kRec, kGray, kAny, kAny, kSStd, kAny, kAny, kAny}, {V(65)}, true},
    {{kRec, kGray, kAny, kAny, kGrad, kAny, kAny, kAny}, {V(66)}, true},
    {{kRec, kAuto, kAny, kTStd, kSAuto, kAny, kAny, kAny}, {V(11, 12)}, true},
    {{kRec, kAuto, kAny, kPhoto, kSAuto, kAny, kAny, kAny}, {V(13, 14)}, true},
    {{kRec, kAuto, kAny, kPres, kSAuto, kAny, kAny, kAny}, {V(15, 16)}, true},
    {{kRec, kAuto, kAny, kWeb, kSAuto, kAny, kAny, kAny}, {V(17, 18)}, true},
    {{kRec, kAuto, kAny, kPop, kSAuto, kAny, kAny, kAny}, {V(19, 20)}, true},
    {{kIcm, kAuto, kAny, kAny, kSAuto, kAny, kAny, kSat}, {V(29, 30)}, true},
    {{kIcm, kAuto, kAny, kAny, kSAuto, kAny, kAny, kCon}, {V(25, 26)}, true},
    {{kIcm, kAuto, kAny, kAny, kSAuto, kAny, kAny, kCim}, {V(27, 28)}, true},
    {{kCms, kAuto, kAny, kAny, kSAuto, kAny, kAny, kAny}, {V(23, 24)}, true},
    {{kCcc, kAuto, kAny, kAny, kSAuto, kAny, kAny, kAny}, {V(31)}, true},
    {{kRec | kOtherAdj, kAuto, kAny, kAny, kFine, kAny, kAny, kAny}, {V(61)}, true},
    {{kRec | kOtherAdj, kAuto, kAny, kAny, kSStd, kAny, kAny, kAny}, {V(62)}, true},
    {{kRec | kOtherAdj, kAuto, kAny, kAny, kGrad, kAny, kAny, kAny}, {V(63)}, true},
};

// One rule for everything, yet it still asks for a non-zero value in all eight fields. A missing
// halftone choice therefore suppresses the red-title screens too.
const SharedRule<8, 1> kRedTitleScreens[] = {
    {{kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny}, {V(75)}, true},
};

// ---- colour processing: adjustment, colour, quality, image type, guarantee, intent ----

// Columns: Tevra, PRZLED, PRZLaser and TevraV2; Ombil.
const SharedRule<6, 2> kColourProcesses[] = {
    {{kRec, kAuto, kQSet, kTStd, kOff, kAny}, {V(24, 25), V(3, 4)}, true},
    {{kRec, kAuto, kQSet, kPhoto, kOff, kAny}, {V(22), V(1)}, true},
    {{kRec, kAuto, kQSet, kPres, kOff, kAny}, {V(26, 27), V(5, 6)}, true},
    {{kRec, kAuto, kQSet, kWeb, kOff, kAny}, {V(23), V(2)}, true},
    {{kRec, kAuto, kQSet, kPop, kOff, kAny}, {V(32), V(11)}, true},
    {{kRec, kAuto, kQSet, kCad, kOff, kAny}, {V(36), V(13)}, true},
    {{kRec, kAuto, kStd, kTStd, kOn, kAny}, {V(3, 4), V(3, 4)}, false},
    {{kRec, kAuto, kStd, kPhoto, kOn, kAny}, {V(1), V(1)}, false},
    {{kRec, kAuto, kStd, kPres, kOn, kAny}, {V(5, 6), V(5, 6)}, false},
    {{kRec, kAuto, kStd, kWeb, kOn, kAny}, {V(2), V(2)}, false},
    {{kRec, kAuto, kStd, kPop, kOn, kAny}, {V(11), V(11)}, false},
    {{kRec, kAuto, kStd, kCad, kOn, kAny}, {V(13), V(13)}, false},
    {{kRec, kAuto, kHr, kTStd, kAny, kAny}, {V(3, 4), V(3, 4)}, false},
    {{kRec, kAuto, kHr, kPhoto, kAny, kAny}, {V(1), V(1)}, false},
    {{kRec, kAuto, kHr, kPres, kAny, kAny}, {V(5, 6), V(5, 6)}, false},
    {{kRec, kAuto, kHr, kWeb, kAny, kAny}, {V(2), V(2)}, false},
    {{kRec, kAuto, kHr, kPop, kAny, kAny}, {V(11), V(11)}, false},
    {{kRec, kAuto, kHr, kCad, kAny, kAny}, {V(13), V(13)}, false},
    {{kIcm | kCms, kAuto, kStd | kHq, kAny, kOff, kAny}, {V(29, 22), V(8, 1)}, true},
    {{kIcm | kCms, kAuto, kStd, kAny, kOn, kAny}, {V(8, 1), V(8, 1)}, false},
    {{kIcm | kCms, kAuto, kHr, kAny, kAny, kAny}, {V(8, 1), V(8, 1)}, false},
    {{kCcc, kAuto, kStd | kHq, kAny, kOff, kAny}, {V(28), V(7)}, true},
    {{kCcc, kAuto, kStd, kAny, kOn, kAny}, {V(7), V(7)}, false},
    {{kCcc, kAuto, kHr, kAny, kAny, kAny}, {V(7), V(7)}, false},
};

// The key has no screen field, so these values do not change with the chosen screen. The gray row
// accepts any known adjustment, while the rows above it need automatic colour, which keeps them
// from overlapping.
const SharedRule<6, 1> kPelquinXrcProcesses[] = {
    {{kRec, kAuto, kAny, kTStd, kAny, kAny}, {V(11, 12)}, true},
    {{kRec, kAuto, kAny, kPres, kAny, kAny}, {V(15, 16)}, true},
    {{kRec, kAuto, kAny, kPhoto, kAny, kAny}, {V(13, 14)}, true},
    {{kRec, kAuto, kAny, kWeb, kAny, kAny}, {V(17, 18)}, true},
    {{kRec, kAuto, kAny, kPop, kAny, kAny}, {V(19, 20)}, true},
    {{kIcm, kAuto, kAny, kAny, kAny, kSat}, {V(29, 30)}, true},
    {{kIcm, kAuto, kAny, kAny, kAny, kCon}, {V(25, 26)}, true},
    {{kIcm, kAuto, kAny, kAny, kAny, kCim}, {V(27, 28)}, true},
    {{kCms, kAuto, kAny, kAny, kAny, kAny}, {V(23, 24)}, true},
    {{kCcc, kAuto, kAny, kAny, kAny, kAny}, {V(31)}, true},
    {{kAny, kGray, kAny, kAny, kAny, kAny}, {V(33, 34)}, true},
};

// Red-title types RT1 .. RT10 are bits 1 .. 512 of the image type.
const SharedRule<6, 1> kRedTitleProcesses[] = {
    {{kAny, kAny, kAny, 1, kAny, kAny}, {V(70)}, true},   {{kAny, kAny, kAny, 2, kAny, kAny}, {V(71)}, true},
    {{kAny, kAny, kAny, 4, kAny, kAny}, {V(72)}, true},   {{kAny, kAny, kAny, 8, kAny, kAny}, {V(73)}, true},
    {{kAny, kAny, kAny, 16, kAny, kAny}, {V(74)}, true},  {{kAny, kAny, kAny, 32, kAny, kAny}, {V(75)}, true},
    {{kAny, kAny, kAny, 64, kAny, kAny}, {V(76)}, true},  {{kAny, kAny, kAny, 128, kAny, kAny}, {V(77)}, true},
    {{kAny, kAny, kAny, 256, kAny, kAny}, {V(78)}, true}, {{kAny, kAny, kAny, 512, kAny, kAny}, {V(79)}, true},
};

// Stores a pointer into the vector without copying the rules. The vector must outlive the table
// and must not be resized after this call.
template <class Rule>
RuleTable<Rule> Table(const char* name, const std::vector<Rule>& rules) {
  return {name, rules.data(), rules.size()};
}

// Builds the screen rules on the first call and keeps them for the life of the program.
// Initialising function-local statics is thread-safe in C++11 and later, and later calls return
// the same storage.
const std::vector<RuleTable<ScreenRule>>& Screens() {
  // The column numbers follow the comments above the source tables. Swapping two of them would
  // give an imager the values of another without any compile error.
  static const std::vector<ScreenRule> tevra = Column<ScreenRule>(kColourScreens, 0),
                                       przLaser = Column<ScreenRule>(kColourScreens, 1),
                                       ombil = Column<ScreenRule>(kColourScreens, 2),
                                       tevraV2 = Column<ScreenRule>(kColourScreens, 3),
                                       mono = Column<ScreenRule>(kMonoScreens, 0),
                                       monoPelquin = Column<ScreenRule>(kMonoScreens, 1),
                                       xrc = Column<ScreenRule>(kPelquinXrcScreens, 0),
                                       redTitle = Column<ScreenRule>(kRedTitleScreens, 0);
  // Must come after the vectors, since each entry takes their data pointer and size. The names are
  // what the item looks up, so they have to match the strings chosen there.
  static const std::vector<RuleTable<ScreenRule>> tables = {
      Table("Tevra", tevra), Table("PRZLaser", przLaser),      Table("Ombil", ombil),    Table("TevraV2", tevraV2),
      Table("Mono", mono),   Table("MonoPelquin", monoPelquin), Table("PelquinXRC", xrc), Table("RedTitle", redTitle)};
  return tables;
}

// Same construction as Screens. One list named Colour serves four imagers, and there is none for
// Mono.
const std::vector<RuleTable<ColourProcessRule>>& Processes() {
  static const std::vector<ColourProcessRule> colour = Column<ColourProcessRule>(kColourProcesses, 0),
                                              ombil = Column<ColourProcessRule>(kColourProcesses, 1),
                                              xrc = Column<ColourProcessRule>(kPelquinXrcProcesses, 0),
                                              redTitle = Column<ColourProcessRule>(kRedTitleProcesses, 0);
  static const std::vector<RuleTable<ColourProcessRule>> tables = {
      Table("Colour", colour), Table("Ombil", ombil), Table("PelquinXRC", xrc), Table("RedTitle", redTitle)};
  return tables;
}

// Finds a table by the text of its name and hands back its rules, with the length in *count. An
// unknown name gives a null pointer and a count of 0, so callers check the count before they
// search.
template <class Rule>
const Rule* FindRule(const std::vector<RuleTable<Rule>>& tables, const char* name, size_t* count) {
  // Making a string_view of one side compares characters; comparing the two pointers would depend
  // on where the literals are stored.
  for (const auto& t : tables)
    if (std::string_view(t.name) == name) {
      *count = t.count;
      return t.rules;
    }
  *count = 0;
  return nullptr;
}

// A rule admits a key when every field shares at least one bit with its mask. For example colour
// kGray, 2, against the mask kAuto, 1, gives 0 and rejects the rule, while adjustment kCms, 4,
// against kIcm | kCms, 6, passes. The returned pointer refers to the table's own storage, and null
// means no match.
template <class Rule, size_t N>
const Rule* FirstAdmitting(const Rule* rules, size_t count, const uint16_t (&key)[N]) {
  for (size_t r = 0; r < count; ++r) {
    bool admits = true;
    // Stops at the first field that fails, since one rejected field rules out the whole rule.
    for (size_t i = 0; i < N && admits; ++i) admits = (key[i] & rules[r].mask[i]) != 0;
    if (admits) return &rules[r];
  }
  return nullptr;
}

// ---- image quality: quality, colour, halftone, guarantee, smoothing ----

constexpr uint16_t kAnyR = kAnyRequestBits;
// Distinct bits, but a row holds exactly one of them; the writer compares for equality and does
// not mask.
enum : int32_t { kRaster = 1, kPrzFast = 2, kPrzQuality = 4, kXrc = 8 };
// A row with 0 in this place writes no DDQM line, which is how the tables without that code are
// expressed.
enum : int32_t { kQStandard = 1, kQHigh = 2 };

// HalfSpeed has no row, so it yields no lines on this imager. Standard quality drops from 8 bits
// to 1 when the guarantee is on, while the high-quality and high-resolution rows ignore it.
const ImageQualityRow kTevraRows[] = {
    {{kStd, kAuto, kAnyR, kOff, kAnyR}, 600, 8, kRaster, 0},   {{kStd, kAuto, kAnyR, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kStd, kGray, kOn, kOff, kAnyR}, 600, 8, kRaster, 0},     {{kStd, kGray, kOn, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kStd, kGray, kOff, kOff, kAnyR}, 600, 8, kRaster, 0},    {{kStd, kGray, kOff, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kHq, kAnyR, kAnyR, kAnyR, kAnyR}, 600, 8, kRaster, 0},   {{kHr, kAnyR, kAnyR, kAnyR, kAnyR}, 1200, 1, kRaster, 0},
};
// Standard and high quality run at 300 with 8 bits and differ in rendering. The guarantee switches
// standard quality to 600, 1 bit and RASTER.
const ImageQualityRow kPrzRows[] = {
    {{kStd, kAuto, kAnyR, kOff, kAnyR}, 300, 8, kPrzFast, 0},  {{kStd, kAuto, kAnyR, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kStd, kGray, kOn, kOff, kAnyR}, 300, 8, kPrzFast, 0},    {{kStd, kGray, kOn, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kStd, kGray, kOff, kOff, kAnyR}, 300, 8, kPrzFast, 0},   {{kStd, kGray, kOff, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kHq, kAnyR, kAnyR, kAnyR, kAnyR}, 300, 8, kPrzQuality, 0}, {{kHr, kAnyR, kAnyR, kAnyR, kAnyR}, 1200, 1, kRaster, 0},
};
// Adds HalfSpeed, the one row that reports the high DDQM value. With gray, halftone Off and
// guarantee Off the depth is 1 bit, where the TevraV2 table has 8.
const ImageQualityRow kOmbilRows[] = {
    {{kStd, kAuto, kAnyR, kOff, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kStd, kAuto, kAnyR, kOn, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kStd, kGray, kOn, kOff, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kStd, kGray, kOn, kOn, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kStd, kGray, kOff, kOff, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kStd, kGray, kOff, kOn, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kHq, kAnyR, kAnyR, kAnyR, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kHr, kAnyR, kAnyR, kAnyR, kAnyR}, 1200, 1, kRaster, kQStandard},
    {{kHs, kAnyR, kAnyR, kAnyR, kAnyR}, 600, 8, kRaster, kQHigh},
};
// Kept apart from the Ombil rows because of the gray row with halftone and guarantee Off, which
// stays at 8 bits here.
const ImageQualityRow kTevraV2Rows[] = {
    {{kStd, kAuto, kAnyR, kOff, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kStd, kAuto, kAnyR, kOn, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kStd, kGray, kOn, kOff, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kStd, kGray, kOn, kOn, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kStd, kGray, kOff, kOff, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kStd, kGray, kOff, kOn, kAnyR}, 600, 1, kRaster, kQStandard},
    {{kHq, kAnyR, kAnyR, kAnyR, kAnyR}, 600, 8, kRaster, kQStandard},
    {{kHr, kAnyR, kAnyR, kAnyR, kAnyR}, 1200, 1, kRaster, kQStandard},
    {{kHs, kAnyR, kAnyR, kAnyR, kAnyR}, 600, 8, kRaster, kQHigh},
};
// Standard quality needs gray output; the four gray rows give the same result but require halftone
// and guarantee to be known. HighQuality and HalfSpeed have no row.
const ImageQualityRow kMonoRows[] = {
    {{kStd, kGray, kOn, kOff, kAnyR}, 600, 1, kRaster, 0},  {{kStd, kGray, kOn, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kStd, kGray, kOff, kOff, kAnyR}, 600, 1, kRaster, 0}, {{kStd, kGray, kOff, kOn, kAnyR}, 600, 1, kRaster, 0},
    {{kHr, kAnyR, kAnyR, kAnyR, kAnyR}, 1200, 1, kRaster, 0},
};
// Text smoothing takes the role that the guarantee has in the other tables: On gives 1 bit and
// RASTER, Off gives 8 bits and XRC. High quality with gray output has no row and therefore writes
// nothing.
const ImageQualityRow kPelquinXrcRows[] = {
    {{kStd, kAuto, kAnyR, kAnyR, kOff}, 600, 8, kXrc, 0},   {{kStd, kAuto, kAnyR, kAnyR, kOn}, 600, 1, kRaster, 0},
    {{kStd, kGray, kAnyR, kAnyR, kOff}, 600, 8, kXrc, 0},   {{kStd, kGray, kAnyR, kAnyR, kOn}, 600, 1, kRaster, 0},
    {{kHq, kAuto, kAnyR, kAnyR, kOff}, 600, 8, kXrc, 0},    {{kHq, kAuto, kAnyR, kAnyR, kOn}, 600, 1, kRaster, 0},
    {{kHr, kAnyR, kAnyR, kAnyR, kAnyR}, 1200, 1, kRaster, 0},
};

// The row count comes from the array type, so adding a row needs no second edit. The arrays live
// at namespace scope, which keeps the stored pointer valid.
template <size_t N>
RuleTable<ImageQualityRow> Rows(const char* name, const ImageQualityRow (&rows)[N]) {
  return {name, rows, N};
}

// The names are lookup keys for the image-quality item; PRZ stands for both PRZLED and PRZLaser
// there.
const std::vector<RuleTable<ImageQualityRow>>& QualityTables() {
  static const std::vector<RuleTable<ImageQualityRow>> tables = {
      Rows("Tevra", kTevraRows), Rows("PRZ", kPrzRows),   Rows("Ombil", kOmbilRows),
      Rows("TevraV2", kTevraV2Rows), Rows("Mono", kMonoRows), Rows("PelquinXRC", kPelquinXrcRows)};
  return tables;
}

// Pairs an option's text with its field bit. The image-quality item also uses it the other way
// round, from rendering to text.
struct Bit {
  const char* option;
  uint16_t bit;
};

// Exact, case-sensitive lookup. An unknown option gives 0, which no mask admits, so a misspelt
// setting leads to no output and not to a default.
template <size_t N>
uint16_t BitOf(const Bit (&bits)[N], const std::string& option) {
  for (const Bit& b : bits)
    if (option == b.option) return b.bit;
  return 0;
}

// The same option text can mean different bits by field: Standard is 1 for quality and image type
// but 4 for the screen, so a reader must pass the list that belongs to its feature.
const Bit kQualityBits[] = {{"Standard", kStd}, {"HighQuality", kHq}, {"HighResolution", kHr}, {"HalfSpeed", kHs}};
// Off is a real choice with its own bit, 64. It fails masks of kNotOff and passes kAny, unlike an
// unreadable type, which fails both.
const Bit kImageTypeBits[] = {{"Standard", kTStd}, {"Photo", kPhoto}, {"Presentation", kPres}, {"Web", kWeb},
                              {"CAD", kCad},       {"POP", kPop},     {"Off", kTOff}};
const Bit kScreenBits[] = {{"Auto", kSAuto}, {"Fineness", kFine}, {"Standard", kSStd}, {"Gradation", kGrad}};
// kIntentOther is left out because it is no option of the setting; the reader supplies it.
const Bit kIntentBits[] = {{"Saturate", kSat}, {"Contrast", kCon}, {"ColorIMetric", kCim}, {"AbsColorIMetric", kAbs}};
const Bit kOnOffBits[] = {{"On", kOn}, {"Off", kOff}};
// These bits share the image-type field with the normal types, so RT2 and Photo are both 2. The
// red-title tables are the place where the RT meaning applies.
const Bit kRedTitleBits[] = {{"RT1", 1},   {"RT2", 2},   {"RT3", 4},   {"RT4", 8},   {"RT5", 16},
                             {"RT6", 32},  {"RT7", 64},  {"RT8", 128}, {"RT9", 256}, {"RT10", 512}};

// The largest number in the tables is 1200, well within the buffer, and snprintf would cut a
// longer text short before writing past the end.
std::string Decimal(long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

}  // namespace

// The returned vector is a copy, but its entries point at the static rules, so they remain valid
// after the copy is gone. The same holds for the two functions below.
std::vector<RuleTable<ScreenRule>> ScreenTables() { return Screens(); }
std::vector<RuleTable<ColourProcessRule>> ColourProcessTables() { return Processes(); }
std::vector<RuleTable<ImageQualityRow>> ImageQualityTables() { return QualityTables(); }

// ---- the key readers shared by the screen and colour-process items ----

namespace {

// Turns settings into the field bits shared by both keys. The methods return 0 for a value they do
// not know, which blocks a match, and some let the caller choose the result for a setting that
// cannot be read.
class KeyReader {
 public:
  // Keeps the item's pointer without owning it, so the reader must not outlive the Generate call
  // that creates it.
  KeyReader(CPjlAttribute* item, int pdlKind) : item_(item), pdlKind_(pdlKind) {}

  // Goes through the item's default lookup, so a feature without a setting can still supply its
  // default option.
  bool Option(const char* feature, std::string& value) { return item_->GetSettingOrDefault(feature, value); }

  // The source of the adjustment depends on the PDL kind. PCL reads the mode directly, KTW asks
  // GraphicsMode first, and other kinds return 0, which leaves the forced value for Mono as the
  // one way to a rule.
  uint16_t Adjustment() {
    static const Bit kAdjustments[] = {
        {"ICMAdjustment", kIcm}, {"CMSAdjustment", kCms}, {"ComplementaryColorConversion", kCcc}};
    std::string value;
    if (pdlKind_ == kPdlPcl) {
      if (!Option("ImageAdjustmentMode", value)) return 0;
      // Recommended is handled apart from the list because KTW uses the same list and must not
      // accept it there.
      return value == "Recommended" ? uint16_t(kRec) : BitOf(kAdjustments, value);
    }
    if (pdlKind_ == kPdlKtw) {
      if (!Option("GraphicsMode", value)) return 0;
      // General settles the matter without a look at ImageAdjustmentMode.
      if (value == "General") return kRec;
      // Relies on short-circuiting: value holds the graphics mode for the first test and is then
      // overwritten with the adjustment mode, which the next line looks up.
      if (value != "Expert" || !Option("ImageAdjustmentMode", value)) return 0;
      return BitOf(kAdjustments, value);
    }
    return 0;
  }
  // The intent matters to ICM rules alone. In other cases it returns 64 and not 0, because 0 would
  // fail the kAny masks of the remaining rules and suppress their output.
  uint16_t Intent(uint16_t adjustment) {
    std::string value;
    if (adjustment != kIcm || !Option("ICMIntent", value)) return kIntentOther;
    const uint16_t bit = BitOf(kIntentBits, value);
    // An unknown intent also becomes 64. It passes rules that ignore the intent and fails those
    // that name one.
    return bit ? bit : uint16_t(kIntentOther);
  }
  // Separates two cases: a setting that cannot be read gives the caller's fallback, while a
  // readable value other than Auto or Gray gives 0 and so no rule.
  uint16_t Colour(uint16_t unreadable) {
    std::string value;
    if (!Option("OutputColor", value)) return unreadable;
    return value == "Auto" ? uint16_t(kAuto) : value == "Gray" ? uint16_t(kGray) : uint16_t(0);
  }
  // Applies the same distinction to a list of options. The fallback stands in for a missing
  // setting only; unknown text still gives 0.
  uint16_t Field(const char* feature, const Bit* bits, size_t n, uint16_t unreadable = 0) {
    std::string value;
    if (!Option(feature, value)) return unreadable;
    for (size_t i = 0; i < n; ++i)
      if (value == bits[i].option) return bits[i].bit;
    return 0;
  }
  // Supplies the length of the list from its type, so callers cannot pass a wrong count.
  template <size_t N>
  uint16_t Field(const char* feature, const Bit (&bits)[N], uint16_t unreadable = 0) {
    return Field(feature, bits, N, unreadable);
  }
  // The red-title type, or `current` when it names none.
  uint16_t RedTitleType(uint16_t current) {
    // Returns the fallback for an unknown name too. With Photo, 2, and the name RT11 the field
    // stays 2 and is then read as RT2.
    const uint16_t bit = Field("ImageType_RedTitle", kRedTitleBits);
    return bit ? bit : current;
  }

 private:
  CPjlAttribute* item_;
  int pdlKind_;
};

}  // namespace

// ---- TSCR, GSCR, ISCR (TTRC, GTRC, ITRC) ----

void CPjlAttr_ScreenSelect::Generate(std::string& out) {
  // Comes before barcode mode, so a job outside the print path gets no fixed barcode values
  // either.
  if (!IsPrintPath()) return;
  // Barcode mode skips key, platform and imager; its values do not depend on them.
  if (SettingIs("BarcodeMode", "On")) {
    for (const char* code : {"TSCR", "GSCR", "ISCR"}) WriteKjclAttr(out, code, "12");
    return;
  }
  KeyReader read(this, pdlKind_);
  ScreenKey key = {};
  uint16_t* f = key.field;
  // The adjustment has to be read before the intent, which is taken into account for ICM alone.
  f[0] = read.Adjustment();
  f[7] = read.Intent(f[0]);
  // An unreadable colour counts as gray for screens; the colour-process item passes 0 instead and
  // then finds no rule.
  f[1] = read.Colour(kGray);
  f[2] = read.Field("ImageQuality", kQualityBits);
  f[3] = read.Field("ImageType", kImageTypeBits);
  std::string screen;
  // If the screen cannot be read, the field stays 0 and no table can match.
  if (read.Option("Screen", screen)) {
    f[4] = BitOf(kScreenBits, screen);
    std::string eco;
    // Eco printing changes the automatic screen alone; a screen chosen explicitly is kept.
    if (f[4] == kSAuto && read.Option("EcoPrintMode", eco) && eco == "On") f[4] = kFine;
  }
  // High quality and high resolution ignore the guarantee, so it is set to kOff without reading
  // it. Otherwise a guarantee left On would miss the rules that ask for kOff. In other qualities a
  // missing setting also counts as kOff.
  f[5] = (f[2] == kHq || f[2] == kHr) ? uint16_t(kOff) : read.Field("GuaranteePrint", kOnOffBits, kOff);
  // Has no fallback, so without a setting or default the field is 0 and nothing is written, even
  // by rules that accept both halftone values.
  f[6] = read.Field("HalftonePrint", kOnOffBits);

  std::string platform, redTitle, imager;
  // The platform is needed to choose between red title and the imager, and later for the number of
  // codes.
  if (!ReadSetting("pfsst_DevicePF", platform)) return;
  const char* table = nullptr;
  // Red title is tested first and takes precedence over the imager, which is then not read at all.
  if (platform == "Pelquin" && read.Option("pfsst_RedTitle", redTitle) && redTitle == "On") {
    // The type replaces the normal image type in the key; the one screen rule needs it only to be
    // non-zero.
    f[3] = read.RedTitleType(f[3]);
    table = "RedTitle";
  } else {
    if (!ReadSetting("pfsst_ImagerType", imager)) return;
    // PRZLED shares the Tevra screens, although image quality groups it with PRZLaser.
    if (imager == "Tevra" || imager == "PRZLED") table = "Tevra";
    if (imager == "PRZLaser" || imager == "Ombil" || imager == "TevraV2" || imager == "PelquinXRC")
      table = imager.c_str();
    // Overwrites the fields that have no meaning in mono, so an unreadable adjustment or image
    // type cannot block a match. Quality, screen and halftone still come from the settings and
    // must be known.
    if (imager == "Mono") {
      f[0] = kRec, f[1] = kGray, f[3] = kTStd, f[7] = kIntentOther;
      // The platform picks between two columns of one source table with different values and a
      // different number of codes.
      table = platform == "Pelquin" ? "MonoPelquin" : "Mono";
    }
  }
  // Reached with null when the imager is none of the known names.
  if (!table) return;
  size_t count = 0;
  const ScreenRule* rules = FindRule(Screens(), table, &count);
  // The platform is read again as the matcher always has.
  if (count < 1 || !ReadSetting("pfsst_DevicePF", platform)) return;
  // Runs on the completed key: the red-title type and the mono overrides have to be in place by
  // now.
  const ScreenRule* rule = FirstAdmitting(rules, count, key.field);
  if (!rule) return;
  static const char* const kCodes[] = {"TSCR", "GSCR", "ISCR", "TTRC", "GTRC", "ITRC"};
  // The second three codes exist for Pelquin only, so a repeated rule is cut to three codes on
  // other platforms.
  const size_t codes = platform == "Pelquin" ? 6 : 3;
  // A value of 0 means that the rule has nothing for this code, so the line is left out and no 0
  // is written.
  for (size_t i = 0; i < codes; ++i)
    if (rule->value[i]) WriteKjclAttr(out, kCodes[i], Decimal(long(rule->value[i])));
}

// ---- TCPR, GCPR, ICPR, TUCR, GUCR, IUCR ----

void CPjlAttr_ColourProcess::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  if (SettingIs("BarcodeMode", "On")) {
    std::string colour;
    // Gray output needs no colour processing, and an unreadable colour is treated the same way.
    // Either way the return below still ends the item, so no table value follows.
    if (ReadSetting("OutputColor", colour) && colour != "Gray")
      for (const char* code : {"TCPR", "GCPR", "ICPR"}) WriteKjclAttr(out, code, "14");
    return;
  }
  KeyReader read(this, pdlKind_);
  ColourProcessKey key = {};
  uint16_t* f = key.field;
  f[0] = read.Adjustment();
  f[5] = read.Intent(f[0]);
  // The fallback 0 means that an unreadable colour matches no rule, not even the PelquinXRC gray
  // one.
  f[1] = read.Colour(0);
  f[2] = read.Field("ImageQuality", kQualityBits);
  f[3] = read.Field("ImageType", kImageTypeBits);
  // Taken as set, even in high quality. With GuaranteePrint On and HighQuality no rule of the
  // Colour table matches, while the screen item would still write its codes.
  f[4] = read.Field("GuaranteePrint", kOnOffBits, kOff);

  std::string platform, redTitle, imager;
  const char* table = nullptr;
  // An unreadable platform just makes this condition false, and the imager decides. The screen
  // item gives up in that case.
  if (read.Option("pfsst_DevicePF", platform) && platform == "Pelquin" && read.Option("pfsst_RedTitle", redTitle) &&
      redTitle == "On") {
    // Here the type selects the value: RT1 to RT10 give 70 to 79 through the bits 1 to 512.
    f[3] = read.RedTitleType(f[3]);
    table = "RedTitle";
  } else {
    if (!ReadSetting("pfsst_ImagerType", imager)) return;
    // Four imagers share one table. Mono is not listed, so without red title it gets no
    // colour-process lines.
    if (imager == "Tevra" || imager == "PRZLED" || imager == "PRZLaser" || imager == "TevraV2") table = "Colour";
    if (imager == "Ombil") table = "Ombil";
    if (imager == "PelquinXRC") table = "PelquinXRC";
  }
  if (!table) return;
  size_t count = 0;
  const ColourProcessRule* rules = FindRule(Processes(), table, &count);
  // Folds both failures, an empty table and no matching rule, into one null result.
  const ColourProcessRule* rule = count < 1 ? nullptr : FirstAdmitting(rules, count, key.field);
  if (!rule) return;
  static const char* const kCodes[] = {"TCPR", "GCPR", "ICPR", "TUCR", "GUCR", "IUCR"};
  // Loops over six codes whatever the platform. Rules that are not repeated hold 0 in the last
  // three places and so write TCPR, GCPR and ICPR alone.
  for (size_t i = 0; i < 6; ++i)
    if (rule->value[i]) WriteKjclAttr(out, kCodes[i], Decimal(long(rule->value[i])));
}

// ---- RESOLUTION, BITSPERPIXEL, IMAGEADAPT, DRDM, DDQM ----

void CPjlAttr_ImageQuality::Generate(std::string& out) {
  if (!IsPrintPath()) return;
  std::string imager;
  // Read before the barcode branch because that branch needs it for DDQM; a job without an imager
  // gets no lines at all.
  if (!ReadSetting("pfsst_ImagerType", imager)) return;
  if (SettingIs("BarcodeMode", "On")) {
    // Fixed values that leave the tables aside, written in the same order as the regular lines.
    WritePjlSet(out, "RESOLUTION", "600", false);
    WritePjlSet(out, "BITSPERPIXEL", "1", false);
    WritePjlSet(out, "IMAGEADAPT", "ON", false);
    WriteKjclAttr(out, "DRDM", "RASTER");
    if (imager == "Ombil" || imager == "TevraV2") WriteKjclAttr(out, "DDQM", "STANDARD");
    return;
  }
  // Similar to KeyReader's Field, but it reads through ReadSetting where KeyReader uses
  // GetSettingOrDefault, so the two can treat a missing setting differently.
  auto field = [&](const char* feature, const Bit* bits, size_t n, uint16_t unreadable) -> uint16_t {
    std::string value;
    if (!ReadSetting(feature, value)) return unreadable;
    for (size_t i = 0; i < n; ++i)
      if (value == bits[i].option) return bits[i].bit;
    return 0;
  };
  static const Bit kColours[] = {{"Auto", kAuto}, {"Gray", kGray}};
  ImageQualityRequest request = {};
  uint16_t* f = request.field;
  // The fallbacks differ by field. Missing colour counts as gray, and missing guarantee and text
  // smoothing count as Off, so these do not block a row. Missing quality or halftone gives 0,
  // which matches no row.
  f[1] = field("OutputColor", kColours, 2, kGray);
  f[0] = field("ImageQuality", kQualityBits, std::size(kQualityBits), 0);
  f[3] = field("GuaranteePrint", kOnOffBits, 2, kOff);
  f[2] = field("HalftonePrint", kOnOffBits, 2, 0);
  f[4] = field("BitmapTextSmoothing", kOnOffBits, 2, kOff);

  const char* table = nullptr;
  // The table pointer borrows the text of imager, which stays unchanged until the lookup is done.
  if (imager == "Tevra" || imager == "Ombil" || imager == "Mono" || imager == "TevraV2" || imager == "PelquinXRC")
    table = imager.c_str();
  // These two have a common table under a name that is no imager name, so c_str() would not find
  // it.
  if (imager == "PRZLED" || imager == "PRZLaser") table = "PRZ";
  if (!table) return;
  size_t count = 0;
  const ImageQualityRow* rows = FindRule(QualityTables(), table, &count);
  const ImageQualityRow* row = count < 1 ? nullptr : FirstAdmitting(rows, count, request.field);
  // Without a row nothing is written, not even IMAGEADAPT, which depends on settings and not on
  // the row.
  if (!row) return;
  if (row->resolution && GetJobType() != kJobFax) WritePjlSet(out, "RESOLUTION", Decimal(long(row->resolution)), false);
  if (row->bitsPerPixel) WritePjlSet(out, "BITSPERPIXEL", Decimal(long(row->bitsPerPixel)), false);
  std::string platform;
  if (ReadSetting("pfsst_DevicePF", platform)) {
    // Off Pelquin, high quality is tested first and gives ON even with the guarantee On. Otherwise
    // the guarantee decides: On gives OFF and Off gives ON. An unknown guarantee value writes no
    // line.
    if (platform != "Pelquin") {
      if (f[0] == kHq)
        WritePjlSet(out, "IMAGEADAPT", "ON", false);
      else if (f[3] == kOn)
        WritePjlSet(out, "IMAGEADAPT", "OFF", false);
      else if (f[3] == kOff)
        WritePjlSet(out, "IMAGEADAPT", "ON", false);
    } else if (f[4] == kOn) {
      // On Pelquin text smoothing is what counts, and there is an OFF line or none; this branch
      // has no ON.
      WritePjlSet(out, "IMAGEADAPT", "OFF", false);
    }
  }
  static const Bit kRenderings[] = {{"RASTER", kRaster}, {"PRZFAST", kPrzFast}, {"PRZQUALITY", kPrzQuality}, {"XRC", kXrc}};
  // A row holds one rendering, so at most one pass of the loop writes a line.
  for (const Bit& b : kRenderings)
    if (row->rendering == b.bit) WriteKjclAttr(out, "DRDM", b.option);
  // A quality of 0 passes both tests without output, so tables that use 0 write no DDQM.
  if (row->quality == kQStandard) WriteKjclAttr(out, "DDQM", "STANDARD");
  if (row->quality == kQHigh) WriteKjclAttr(out, "DDQM", "HIGHQUALITY");
}

// ---- GREN ----

void CPjlAttr_Gradation::Generate(std::string& out) {
  // Uses its own check in place of IsPrintPath, because a fax must get this line while PostScript
  // and forms must not.
  if (pdlKind_ == kPdlPostScript || GetJobType() == kJobForm) return;
  std::string imager, value;
  // Filters just the imagers it can read; when the setting is missing the item carries on.
  if (ReadSetting("pfsst_ImagerType", imager) && imager != "Tevra" && imager != "TevraV2") return;
  // Both settings override GradationCorrection and force an explicit OFF, even when the correction
  // is missing or On.
  if (SettingIs("GuaranteePrint", "On") || SettingIs("ImageQuality", "HighResolution")) {
    WriteKjclAttr(out, "GREN", "OFF");
    return;
  }
  // A readable value other than On becomes OFF, for example Partly. A missing setting gives no
  // line.
  if (ReadSetting("GradationCorrection", value)) WriteKjclAttr(out, "GREN", value == "On" ? "ON" : "OFF");
}

// ---- EMOD ----

void CPjlAttr_EcoMode::Generate(std::string& out) {
  std::string value;
  // Checks the PDL kind alone and not the job type, so forms get the line too.
  if (pdlKind_ != kPdlKtw || !ReadSetting("EcoPrintMode", value)) return;
  // On and Off are tested separately, so an unknown value writes nothing, unlike gradation, which
  // would turn it into OFF.
  if (value == "On") WriteKjclAttr(out, "EMOD", "ON");
  if (value == "Off") WriteKjclAttr(out, "EMOD", "OFF");
}

}  // namespace Qvpf
