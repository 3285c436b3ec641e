/*
 * Tests the pages of the edited special pages list against a fixed table of rules and sets a named
 * flag setting to "True" for each conflict found. SPConstraintCheck_Init has to run first: it
 * stores the data manager and caches the value list of each paper macro, which the later tests
 * look up. SPConstraintCheck_Run then sets the flags to "False", applies the table to each page in
 * turn and finishes with two flags about the list as a whole. The flags are shared by all pages,
 * so one conflicting page is enough to raise a flag and later pages do not lower it. Custom paper
 * sizes take a separate path in the staple and invert rules, where limits parsed from the device
 * description replace the cached lists.
 */
#include "SPConstraintCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "description/DxdAccess.h"
#include "model/IDeviceModelMgr.h"
#include "SPListModel.h"

namespace Qvpf {
namespace {

constexpr LONG kHide = 9;
const char kTrue[] = "True";
const char kFalse[] = "False";
// Read from the device description by ReadConstraintMacro, not from the cached table, so these two
// have no row in Macros.
const char kStapleCustom[] = "@CM_PaperSize_Custom_CanSelectWhen_Staple";
const char kInvertCustom[] = "@CM_PaperSize_Custom_CanInvert";

// Page sets by kind bit; kAny also takes kinds outside 1 to 4.
enum : unsigned { kFront = 1u << 1, kBack = 1u << 2, kCovers = kFront | kBack, kInserts = 1u << 3,
                  kCoversInserts = kCovers | kInserts, kExceptions = 1u << 4, kAny = ~0u };

// Extra demands a page must meet before a rule's test is run; CondHolds gives their exact meaning.
enum Cond { kNoCond, kNoInserter, kBlank, kBlankNoInserter, kPrinted, kFrontOrBack, kInserterOn, kNotBoth, kThin,
            kPrePrintedPages };

// Selects the branch in ApplyRules. A new value needs a case there, or its rules would be walked
// without raising anything.
enum Test {
  kTypeOut,      // type outside m1
  kSizeOut,      // FlagSizeOutside with m1
  kSizePairOut,  // FlagSizeOutsidePair with m1, m2
  kStaple,       // FlagStapleSize with m1
  kStaplePair,   // FlagStapleSizePair with m1, m2
  kTypeIn,       // type in m1
  kInserterShown,
  kGroup,        // every flag of the rule
  kCoverSetup,   // the three "SP_CNST_6618_" parts
  kPairBoth,     // size in neither m1 nor m2: every flag
  kZFold,        // type outside the half-sheet macro or outside m1
  kAlways,       // the condition alone
  kInvertSize,
};

// One row of the table. BuildRules fills the members from test to m2 by position, so their order
// here must stay in line with the braces there; the members after m2 start from their defaults and
// are changed afterwards where needed.
struct Rule {
  Test test;
  unsigned pages;
  Cond cond;
  // Must not be empty: the first flag is the one read for the precheck and copied to the mirror.
  // Tests that know a single flag raise just that one.
  std::vector<std::string> flags;
  int m1 = 0, m2 = 0;  // rows of the macro table, 1-based; 0 none
  // Skips the rule unless its first flag still reads "False", so a flag raised by an earlier page
  // is not tested again.
  bool precheck = true;
  // Read by the kTypeIn test. The flag is then set through the constraint handler instead of being
  // written directly.
  bool throughConstraints = false;
  // Name of a second flag that receives a copy of the first flag's value once the rule has been
  // handled; empty for none.
  std::string mirror;
  bool mirrorEveryPage = false;  // copied for every page, not only a tested one
};

// Turns a 1-based row into a macro name, so M(1) is "@CM_PaperType_CanSelectWhen_Punch". Row 0
// means no macro and must not be passed, because it would index before the start of the table.
const std::string& M(int row) { return SPConstraintCheck::Macros()[row - 1].first; }

// The order matches macro rows 2 to 5 (LEF) and 6 to 9 (SEF). Rules use 2 + i and 6 + i, so COIL
// at index 3 takes rows 5 and 9.
const char* const kHoles[] = {"2HOLES", "3HOLES", "4HOLES", "COIL"};
const char* const kFolds[] = {"Z_FOLD", "THREE_FOLD", "TWO_FOLD", "TWO_FOLD_MULTI"};
const char* const kOutputs[] = {"FACEUP", "TOP", "LARGESTACK", "HCSTACK", "FACEDOWN", "MAILBIN"};
// Parallel to kOutputs, index by index: FACEUP at 0 takes size row 23 here and type row 29 below.
// Reordering one array alone would pair flags with the wrong macros.
const int kOutputSizeMacros[] = {23, 20, 21, 22, 24, 25};
const int kOutputTypeMacros[] = {29, 30, 31, 32, 33, 34};
const char* const kZFoldOutputs[] = {"NONE", "TOP", "LARGESTACK", "FACEUP", "FACEDOWN", "HCSTACK", "MAILBIN"};
// Parallel to kZFoldOutputs, whose order differs from kOutputs, so the two sets of rows cannot be
// exchanged.
const int kZFoldMacros[] = {36, 30, 31, 29, 33, 32, 34};
// Parallel to kFolds. Z_FOLD and THREE_FOLD share size row 15, and both two-fold entries share row
// 16; the type rows below also part TWO_FOLD from TWO_FOLD_MULTI.
const int kFoldSizeMacros[] = {15, 15, 16, 16};
const int kFoldTypeMacros[] = {17, 17, 18, 19};

// Lists the rules in the order in which they are tried for each page. The numbers at the line ends
// count rules, not macro rows; the last two arguments are the macro rows.
std::vector<Rule> BuildRules() {
  std::vector<Rule> r;
  // The returned reference points into the vector and is good only until the next rule is added,
  // since growing may move the elements. Callers therefore set mirror, precheck and the like
  // before adding another rule.
  auto one = [&](Test t, unsigned pages, Cond c, const std::string& flag, int m1 = 0, int m2 = 0) -> Rule& {
    r.push_back(Rule{t, pages, c, {flag}, m1, m2});
    return r.back();
  };
  auto group = [&](Test t, unsigned pages, Cond c, std::vector<std::string> flags, int m1 = 0, int m2 = 0) -> Rule& {
    r.push_back(Rule{t, pages, c, std::move(flags), m1, m2});
    return r.back();
  };
  const std::string p = "SP_CNST_";
  one(kTypeOut, kCovers, kNoInserter, p + "6624", 1);                                        // 1
  // Makes four rules, one per hole pattern. For i = 0 the flag is "SP_CNST_6700_2HOLES", raised
  // when the size is in neither row 2 nor row 6.
  for (int i = 0; i < 4; ++i) one(kSizePairOut, kCovers, kBlankNoInserter, p + "6700_" + kHoles[i], 2 + i, 6 + i);  // 2
  one(kTypeOut, kInserts, kNoCond, p + "6623", 12);                                          // 3
  one(kStaplePair, kInserts, kNoCond, p + "6621", 11, 10);                                   // 4
  one(kStaplePair, kInserts, kNoCond, p + "6629", 13, 14);                                   // 5
  one(kStaplePair, kInserts, kNoCond, p + "6634", 11, 10);                                   // 6
  one(kStaple, kInserts, kNoCond, p + "6627", 11);                                           // 7
  one(kStaple, kInserts, kNoCond, p + "6628", 10);                                           // 8
  one(kSizeOut, kInserts, kNoCond, p + "6630", 37);                                          // 9
  one(kSizeOut, kInserts, kNoCond, p + "6631", 38);                                          // 10
  one(kStaple, kInserts, kNoCond, p + "6632", 11);                                           // 11
  one(kStaple, kInserts, kNoCond, p + "6633", 10);                                           // 12
  one(kTypeOut, kInserts, kNoInserter, p + "6644", 1);                                       // 13
  // These mirrors are refreshed for each page, even one of another kind. An exception leaves
  // "SP_CNST_6646_2HOLES" alone, yet the flag's current value is still copied to
  // "SP_CNST_7110_2HOLES".
  for (int i = 0; i < 4; ++i) {                                                              // 14-17
    Rule& x = one(kSizeOut, kInserts, kNoInserter, p + "6646_" + kHoles[i], 2 + i);
    x.mirror = p + "7110_" + kHoles[i];
    x.mirrorEveryPage = true;
  }
  for (int i = 0; i < 4; ++i) {                                                              // 18-21
    Rule& x = one(kSizeOut, kInserts, kNoInserter, p + "6648_" + kHoles[i], 6 + i);
    x.mirror = p + "7111_" + kHoles[i];
    x.mirrorEveryPage = true;
  }
  for (int i = 0; i < 4; ++i) one(kSizePairOut, kInserts, kNoCond, p + "6651_" + kHoles[i], 2 + i, 6 + i);  // 22
  one(kInserterShown, kCoversInserts, kInserterOn, p + "6868");                              // 23
  // No macro is involved: the presence of one exception raises the whole set. The groups for
  // covers and inserts below work the same way.
  group(kGroup, kExceptions, kNoCond,
        {p + "6589", p + "6586", p + "6595", p + "6598", p + "6601", p + "6604", p + "7019"});  // 24
  group(kGroup, kCovers, kNoCond, {p + "6551", p + "6548", p + "6553", p + "7017"});         // 25
  group(kGroup, kCovers, kNotBoth, {p + "6614", p + "6615", p + "6616"});                    // 26
  // The common precheck looks at the first flag alone and would skip the other two parts once that
  // one is raised. It is off here because the kCoverSetup branch reads each of its three flags
  // itself.
  group(kCoverSetup, kCovers, kNoCond, {p + "6618_OPTION", p + "6618_COVER", p + "6618_PAPERTYPE"}, 28).precheck =
      false;                                                                                 // 27
  group(kGroup, kInserts, kNoCond,
        {p + "6558", p + "6566", p + "6569", p + "6574", p + "6577", p + "6580", p + "6972"});  // 28
  // For i = 2 this gives "SP_CNST_6657_TWO_FOLD" with size row 16.
  for (int i = 0; i < 4; ++i) one(kSizeOut, kInserts, kNoCond, p + "6657_" + kFolds[i], kFoldSizeMacros[i]);  // 29-32
  for (int i = 0; i < 4; ++i) one(kTypeOut, kInserts, kNoCond, p + "6659_" + kFolds[i], kFoldTypeMacros[i]);  // 33-36
  for (int i = 0; i < 4; ++i) one(kSizeOut, kExceptions, kNoCond, p + "6693_" + kFolds[i], kFoldSizeMacros[i]);
  for (int i = 0; i < 4; ++i) one(kTypeOut, kExceptions, kNoCond, p + "6695_" + kFolds[i], kFoldTypeMacros[i]);
  for (int i = 0; i < 4; ++i) one(kSizeOut, kCovers, kBlank, p + "6729_" + kFolds[i], kFoldSizeMacros[i]);  // 45-48
  for (int i = 0; i < 4; ++i) one(kTypeOut, kCovers, kNoCond, p + "6731_" + kFolds[i], kFoldTypeMacros[i]);  // 49-52
  one(kTypeOut, kExceptions, kNoCond, p + "6664", 12);                                       // 53
  one(kTypeOut, kExceptions, kNoCond, p + "6681", 1);                                        // 54
  one(kTypeOut, kCovers, kNoCond, p + "6704", 12);                                           // 55
  one(kSizeOut, kExceptions, kNoCond, p + "6661", 38);                                       // 56
  one(kStaple, kExceptions, kNoCond, p + "6662", 10);                                        // 57
  // Tested for every page whatever its kind and whatever the flag already holds. A later page that
  // passes cannot undo an earlier conflict, because SPConstraintCheck_CheckCustomSize keeps a flag
  // that reads "True" and the list tests do nothing on a match.
  one(kStaplePair, kAny, kNoCond, p + "6663", 13, 14).precheck = false;                      // 58
  one(kSizeOut, kExceptions, kNoCond, p + "6665", 37);                                       // 59
  one(kStaplePair, kAny, kNoCond, p + "6666", 11, 10).precheck = false;                      // 60
  one(kStaple, kExceptions, kNoCond, p + "6667", 11);                                        // 61
  one(kStaplePair, kAny, kNoCond, p + "6668", 11, 10).precheck = false;                      // 62
  one(kStaple, kExceptions, kNoCond, p + "6669", 11);                                        // 63
  one(kStaple, kExceptions, kNoCond, p + "6670", 10);                                        // 64
  // Without mirrorEveryPage the copy is made just after a page was really tested. Once the flag is
  // "True" the precheck ends further tests, and the mirror keeps the "True" it received with the
  // raising page.
  for (int i = 0; i < 4; ++i) one(kSizeOut, kExceptions, kNoCond, p + "6683_" + kHoles[i], 2 + i).mirror =
                                  p + "7112_" + kHoles[i];                                   // 65-68
  for (int i = 0; i < 4; ++i) one(kSizeOut, kExceptions, kNoCond, p + "6685_" + kHoles[i], 6 + i).mirror =
                                  p + "7113_" + kHoles[i];                                   // 69-72
  for (int i = 0; i < 4; ++i) one(kSizePairOut, kExceptions, kNoCond, p + "6688_" + kHoles[i], 2 + i, 6 + i);  // 73
  one(kSizeOut, kCovers, kBlankNoInserter, p + "6701", 40);                                  // 74
  one(kStaple, kCovers, kBlankNoInserter, p + "6702", 10);                                   // 75
  one(kStaplePair, kCovers, kNoCond, p + "6703", 13, 14);                                    // 76
  one(kSizeOut, kCovers, kBlankNoInserter, p + "6705", 39);                                  // 77
  one(kStaplePair, kCovers, kNoCond, p + "6706", 11, 10);                                    // 78
  one(kStaple, kCovers, kBlankNoInserter, p + "6707", 11);                                   // 79
  one(kStaplePair, kCovers, kNoCond, p + "6708", 11, 10);                                    // 80
  one(kStaple, kCovers, kBlankNoInserter, p + "6709", 11);                                   // 81
  one(kStaple, kCovers, kBlankNoInserter, p + "6710", 10);                                   // 82
  one(kSizeOut, kCovers, kBlankNoInserter, p + "6721", 16);                                  // 83
  for (int i = 0; i < 6; ++i) one(kSizeOut, kInserts, kNoCond, p + "6652_" + kOutputs[i], kOutputSizeMacros[i]);
  for (int i = 0; i < 6; ++i) one(kTypeOut, kInserts, kNoCond, p + "6654_" + kOutputs[i], kOutputTypeMacros[i]);
  for (int i = 0; i < 6; ++i) one(kSizeOut, kExceptions, kNoCond, p + "6689_" + kOutputs[i], kOutputSizeMacros[i]);
  for (int i = 0; i < 6; ++i) one(kTypeOut, kExceptions, kNoCond, p + "6691_" + kOutputs[i], kOutputTypeMacros[i]);
  for (int i = 0; i < 6; ++i)
    one(kSizeOut, kCovers, kBlankNoInserter, p + "6724_" + kOutputs[i], kOutputSizeMacros[i]);  // 88
  for (int i = 0; i < 6; ++i) one(kTypeOut, kCovers, kNoCond, p + "6726_" + kOutputs[i], kOutputTypeMacros[i]);
  // Raises both flags together when the size is in neither the small nor the big list.
  group(kPairBoth, kAny, kNoCond, {p + "6851", p + "6852"}, 26, 27);                        // 90
  for (int i = 0; i < 4; ++i) {                                                              // 91-94
    Rule& x = one(kSizeOut, kCovers, kBlankNoInserter, p + "6626_" + kHoles[i], 2 + i);
    x.mirror = p + "7108_" + kHoles[i];
    x.mirrorEveryPage = true;
  }
  for (int i = 0; i < 4; ++i) {                                                              // 95-98
    Rule& x = one(kSizeOut, kCovers, kBlankNoInserter, p + "6697_" + kHoles[i], 6 + i);
    x.mirror = p + "7109_" + kHoles[i];
    x.mirrorEveryPage = true;
  }
  one(kTypeOut, kExceptions, kNoCond, p + "7085", 19);                                       // 99
  one(kSizeOut, kExceptions, kNoCond, p + "7087", 35);                                       // 100
  // The same six staple tests serve exceptions, covers and inserts, each with its own run of flag
  // numbers. For exceptions, i = 2 gives "SP_CNST_7104" with a plain size test on row 37. Entries
  // marked kStaple handle custom sizes by their measurements, while those marked kSizeOut look
  // them up by name.
  const std::pair<Test, int> staples[] = {{kStaple, 11}, {kStaple, 10}, {kSizeOut, 37},
                                          {kSizeOut, 38}, {kStaple, 11}, {kStaple, 10}};
  for (int i = 0; i < 6; ++i)
    one(staples[i].first, kExceptions, kNoCond, p + std::to_string(7102 + i), staples[i].second);  // 101-106
  one(kTypeOut, kCovers, kNoCond, p + "7079", 19);                                           // 107
  for (int i = 0; i < 6; ++i)
    one(staples[i].first, kCovers, kBlankNoInserter, p + std::to_string(7090 + i), staples[i].second);  // 108-113
  one(kTypeOut, kInserts, kNoCond, p + "7070", 19);                                          // 114
  one(kSizeOut, kInserts, kNoCond, p + "7074", 35);                                          // 115
  for (int i = 0; i < 6; ++i)
    one(staples[i].first, kInserts, kNoCond, p + std::to_string(7096 + i), staples[i].second);  // 116-121
  one(kSizeOut, kExceptions, kNoCond, p + "7081", 16);                                       // 122
  one(kTypeOut, kExceptions, kNoCond, p + "7083", 18);                                       // 123
  one(kSizeOut, kCovers, kBlankNoInserter, p + "7076", 16);                                  // 124
  one(kTypeOut, kCovers, kNoCond, p + "7078", 18);                                           // 125
  one(kSizeOut, kInserts, kNoCond, p + "7068", 16);                                          // 126
  one(kTypeOut, kInserts, kNoCond, p + "7072", 18);                                          // 127
  // Three page sets times seven outputs make 21 rules. The first prefix with i = 1 gives
  // "SP_CNST_7181_TOP" with type row 30.
  const std::pair<const char*, unsigned> zfold[] = {{"7181_", kCovers}, {"7183_", kExceptions}, {"7185_", kInserts}};
  for (const auto& [prefix, pages] : zfold)                                                  // 128-148
    for (int i = 0; i < 7; ++i) one(kZFold, pages, kNoCond, p + prefix + kZFoldOutputs[i], kZFoldMacros[i]);
  // Raised when the type is found in the list, the reverse of the kTypeOut rules. Rows 42 to 44
  // are compared with the paper type although their names begin with SPPaperSize.
  one(kTypeIn, kCovers, kPrinted, p + "7965_7966_7967_7968_INDEX1_2", 42);                   // 149
  one(kTypeIn, kCovers, kPrinted, p + "7965_7966_7967_7968_OHPSHEET", 43);                   // 150
  one(kTypeIn, kCovers, kPrinted, p + "7965_7966_7967_7968_EXCEPTTHICKTYPE", 44);            // 151
  one(kAlways, kCovers, kFrontOrBack, p + "7915");                                           // 152
  one(kAlways, kBack, kPrinted, p + "SC16251");                                              // 153
  one(kAlways, kAny, kThin, p + "6624_6644_6681_THIN_PAPER");                                // 154
  // Used at once, before the next call to one() can move the vector's elements.
  Rule& invert = one(kInvertSize, kAny, kNoCond, p + "PaperSize_CannotInvert", 45);          // 155
  invert.precheck = false;  // the rule checks by itself: custom sizes go without
  invert.throughConstraints = true;
  one(kTypeIn, kAny, kNoCond, p + "PaperType_CannotInvert", 46).throughConstraints = true;   // 156
  one(kTypeIn, kAny, kNoCond, p + "PaperType_Tab", 47).throughConstraints = true;            // 157
  one(kTypeIn, kCovers | kExceptions, kPrePrintedPages, p + "PaperType_PrePrinted", 48).throughConstraints =
      true;                                                                                  // 158
  return r;
}

// Built on the first call and kept for the life of the program, so the references ApplyRules takes
// into it stay valid.
const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = BuildRules();
  return rules;
}

bool Listed(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsCover(int32_t kind) { return kind == kSPKindFrontCover || kind == kSPKindBackCover; }

// The range check comes before the shift, since shifting by a negative or too large kind is
// undefined. For an exception, kind 4, kCoversInserts gives 14 & 16 = 0 and the rule is passed
// over.
bool InSet(unsigned pages, int32_t kind) {
  if (pages == kAny) return true;
  return kind >= 1 && kind <= 4 && (pages & (1u << kind)) != 0;
}

// Decides from the page's own settings alone. The strings are compared exactly, so a printing
// option that is empty or unknown counts as printed, not as blank.
bool CondHolds(Cond c, const CSPElement& page) {
  const std::string printing = page.GetPrintingOption();
  const bool fromInserter = page.GetTray8Inserter() == "On";
  switch (c) {
    case kNoCond: return true;
    case kNoInserter: return !fromInserter;
    case kBlank: return printing == "Blank";
    case kBlankNoInserter: return printing == "Blank" && !fromInserter;
    case kPrinted: return printing != "Blank";
    case kFrontOrBack: return printing == "Front" || printing == "Back";
    case kInserterOn: return fromInserter;
    case kNotBoth: return page.GetCoverOption() != "Both";
    case kThin: return page.GetPaperType() == "Thin";
    // Covers need printing on both sides; other pages need a duplex setting other than "None".
    case kPrePrintedPages:
      return IsCover(page.GetType()) ? printing == "Both" : page.GetDuplex() != "None";
  }
  // Reached only by a value outside the enumeration, for which no rule should apply.
  return false;
}

// Leading blanks, an optional sign and the digits that follow; 0 without.
LONG LeadingNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    // Digits are still skipped but no longer added once the value has reached the limit, so the
    // 64-bit sum cannot overflow. "99999999999" ends as 2147483647 and its negative as
    // -2147483647.
    if (v < INT32_MAX) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<LONG>(negative ? -v : v);
}

}  // namespace

// Names the flags that SPConstraintCheck_ResetFlags puts back to "False". A rule with a precheck
// depends on that: a flag missing here would keep its old value, and after one conflict the rule
// would be skipped in later runs.
const std::vector<std::string>& SPConstraintCheck::FlagNames() {
  static const std::vector<std::string> names = [] {
    const std::string p = "SP_CNST_";
    std::vector<std::string> n;
    auto add = [&](std::initializer_list<const char*> list) {
      for (const char* s : list) n.push_back(p + s);
    };
    // Joins one prefix to each ending, so "6626_" with the hole endings gives
    // "SP_CNST_6626_2HOLES" to "SP_CNST_6626_COIL".
    auto family = [&](const char* prefix, const char* const* endings, size_t count) {
      for (size_t i = 0; i < count; ++i) n.push_back(p + prefix + endings[i]);
    };
    // Punching of covers, with the mirrors.
    add({"6624"});
    for (const char* f : {"6626_", "7108_", "6697_", "7109_", "6700_"}) family(f, kHoles, 4);
    add({"6623", "6621", "6629", "6634", "6627", "6628", "6630", "6631", "6632", "6633", "7096", "7097", "7098",
         "7099", "7100", "7101"});
    add({"6644"});
    for (const char* f : {"6646_", "7110_", "6648_", "7111_", "6651_"}) family(f, kHoles, 4);
    add({"6868"});
    add({"6589", "6586", "6595", "6598", "6601", "6604", "7019", "6551", "6548", "6553", "7017", "6558", "6566",
         "6569", "6574", "6577", "6580", "6972"});
    add({"6614", "6615", "6616", "6618_OPTION", "6618_COVER", "6618_PAPERTYPE"});
    for (const char* f : {"6657_", "6659_", "6693_", "6695_", "6729_", "6731_"}) family(f, kFolds, 4);
    add({"6664", "6681", "6704", "6661", "6662", "6663", "6665", "6666", "6667", "6668", "6669", "6670"});
    for (const char* f : {"6683_", "7112_", "6685_", "7113_", "6688_"}) family(f, kHoles, 4);
    add({"6701", "6702", "6703", "6705", "6706", "6707", "6708", "6709", "6710", "6721", "7102", "7103", "7104",
         "7105", "7106", "7107", "7090", "7091", "7092", "7093", "7094", "7095"});
    for (const char* f : {"6652_", "6654_", "6689_", "6691_", "6724_", "6726_"}) family(f, kOutputs, 6);
    static const char* const kZFoldListing[] = {"NONE", "TOP", "LARGESTACK", "FACEUP", "FACEDOWN", "HCSTACK", "MAILBIN"};
    for (const char* f : {"7181_", "7183_", "7185_"}) family(f, kZFoldListing, 7);
    add({"6851", "6852", "7085", "7087", "7079", "7070", "7074", "7081", "7083", "7076", "7078", "7068", "7072"});
    add({"7965_7966_7967_7968_INDEX1_2", "7965_7966_7967_7968_OHPSHEET", "7965_7966_7967_7968_EXCEPTTHICKTYPE", "7915",
         "SC16251", "6624_6644_6681_THIN_PAPER", "PaperSize_CannotInvert", "PaperType_CannotInvert", "PaperType_Tab",
         "PaperType_PrePrinted"});
    // These two have no rule in the table; SPConstraintCheck_FlagInserterUse sets the first and
    // SPConstraintCheck_Run the second.
    add({"7645", "7031"});
    return n;
  }();
  return names;
}

// A row's position is its identity, because the rules refer to rows by number. New rows belong at
// the end; one put in the middle would shift the macros of the rules that use later rows. The
// second string is the feature handed to EvaluateMacro.
const std::vector<std::pair<std::string, std::string>>& SPConstraintCheck::Macros() {
  static const std::vector<std::pair<std::string, std::string>> macros = [] {
    const char* const size = "PaperSize";
    const char* const type = "PaperType";
    const std::pair<const char*, const char*> rows[] = {
        {"PaperType_CanSelectWhen_Punch", type},
        {"PaperSize_CanSelectWhen_LEF_PunchHole2", size},
        {"PaperSize_CanSelectWhen_LEF_PunchHole3", size},
        {"PaperSize_CanSelectWhen_LEF_PunchHole4", size},
        {"PaperSize_CanSelectWhen_LEF_PunchHole_Coil", size},
        {"PaperSize_CanSelectWhen_SEF_PunchHole2", size},
        {"PaperSize_CanSelectWhen_SEF_PunchHole3", size},
        {"PaperSize_CanSelectWhen_SEF_PunchHole4", size},
        {"PaperSize_CanSelectWhen_SEF_PunchHole_Coil", size},
        {"PaperSize_Fixed_CanSelectWhen_SEF_Staple2", size},
        {"PaperSize_Fixed_CanSelectWhen_LEF_Staple2", size},
        {"PaperType_CanSelectWhen_Staple", type},
        {"PaperSize_Fixed_CanSelectWhen_LEF_Staple1", size},
        {"PaperSize_Fixed_CanSelectWhen_SEF_Staple1", size},
        {"PaperSize_CanSelectWhen_FoldingType_CTriFold", size},
        {"PaperSize_CanSelectWhen_FoldingType_BiFold", size},
        {"PaperType_CanSelectWhen_FoldingType_CTriFold", type},
        {"PaperType_CanSelectWhen_FoldingType_BiFold", type},
        {"PaperType_CanSelectWhen_FoldingType_FoldAndStaple", type},
        {"PaperSize_CanOutput_OutputMethod_Top", size},
        {"PaperSize_CanOutput_OutputMethod_LargeStack", size},
        {"PaperSize_CanOutput_OutputMethod_HCStack", size},
        {"PaperSize_CanOutput_OutputMethod_FaceUp", size},
        {"PaperSize_CanOutput_OutputMethod_FaceDown", size},
        {"PaperSize_CanOutput_OutputMethod_MailBin", size},
        {"PaperSize_Small", size},
        {"PaperSize_Big", size},
        {"PaperType_CanSelectWhen_Duplex", type},
        {"PaperType_CanOutput_OutputMethod_FaceUp", type},
        {"PaperType_CanOutput_OutputMethod_Top", type},
        {"PaperType_CanOutput_OutputMethod_LargeStack", type},
        {"PaperType_CanOutput_OutputMethod_HCStack", type},
        {"PaperType_CanOutput_OutputMethod_FaceDown", type},
        {"PaperType_CanOutput_OutputMethod_MailBin", type},
        {"PaperSize_CanSelectWhen_BookletFinishing", size},
        {"PaperType_CanOutput_OutputMethod_None", type},
        {"PaperSize_Can_LEF_Rear_Staple", size},
        {"PaperSize_Can_SEF_Rear_Staple", size},
        {"PaperSize_Can_LEF_Rear_Staple_And_Only_SEF", size},
        {"PaperSize_Can_SEF_Rear_Staple_And_Only_LEF", size},
        {"PaperType_CanSelectWhen_ZFoldHalfSheet", type},
        {"SPPaperSize_CanSelectBy_SPPaperType_Tab", type},
        {"SPPaperSize_CanSelectBy_SPPaperType_OHP", type},
        {"SPPaperSize_CanSelectBy_SPPaperType_ExceptThickType", type},
        {"PaperSize_Cannot_Invert", size},
        {"PaperType_Cannot_Invert", type},
        {"PaperType_Tab", type},
        {"PaperType_PrePrinted", type},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, feature] : rows) out.emplace_back(std::string("@CM_") + name, feature);
    return out;
  }();
  return macros;
}

// Takes a snapshot of the macro results. SPConstraintCheck_Run does not evaluate them again, so
// this must be called once more if they are to change. A null manager leaves the cache empty and
// turns the other entry points into no-ops.
void SPConstraintCheck::SPConstraintCheck_Init(IDataMgr* data) {
  data_ = data;
  cache_.clear();
  if (!data_) return;
  std::vector<std::string> scratch;
  for (const auto& [macro, feature] : Macros()) {
    // One buffer serves all macros and is emptied each time, so values of the previous macro
    // cannot end up under the next name.
    scratch.clear();
    data_->EvaluateMacro(macro, feature, scratch);  // an undefined macro is cached empty
    cache_[macro] = scratch;
  }
}

void SPConstraintCheck::SPConstraintCheck_ResetFlags() {
  if (!data_) return;
  for (const std::string& flag : FlagNames()) data_->SetValue(flag, kFalse);
}

// The order matters: the reset comes first, the page rules build on it, and the flags about the
// whole list follow. Without a data manager nothing is read or written.
void SPConstraintCheck::SPConstraintCheck_Run() {
  if (!data_) return;
  // Raising only ever writes "True", so a conflict that has since been resolved would stay flagged
  // without this.
  SPConstraintCheck_ResetFlags();
  if (CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data_, kSPEditedSettings))
    for (const auto& page : model->Elements()) ApplyRules(page.get());
  SPConstraintCheck_FlagInserterUse();
  CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data_, kSPEditedSettings);
  // Depends only on the list holding something, whatever the kind of its pages.
  if (model && model->HasElements()) data_->SetValue("SP_CNST_7031", kTrue);
}

// A macro that was never cached counts as no limit and gives false, while one cached with an empty
// list puts every value outside. This is therefore not simply the opposite of
// SPConstraintCheck_IsInMacro: for an unknown macro both return false.
bool SPConstraintCheck::SPConstraintCheck_IsOutsideMacro(const std::string& macro, const std::string& value) const {
  auto it = cache_.find(macro);
  return it != cache_.end() && !Listed(it->second, value);
}

bool SPConstraintCheck::SPConstraintCheck_IsInMacro(const std::string& macro, const std::string& value) const {
  auto it = cache_.find(macro);
  return it != cache_.end() && Listed(it->second, value);
}

// A failed read counts as not "False", so a rule with a precheck is skipped when its flag cannot
// be read.
bool SPConstraintCheck::ReadsFalse(const std::string& flag) const {
  std::string value;
  if (FAILED(data_->GetValue(flag, value))) return false;
  return value == kFalse;
}

// The direct write is used by the plain list tests; custom sizes and the invert, tab and
// pre-printed rules go through the constraint handler. The outcome is not reported to the caller
// in either case.
void SPConstraintCheck::Raise(const std::string& flag, bool throughConstraints) {
  // A write the constraint handler refuses leaves the flag as it was.
  if (throughConstraints)
    data_->ApplySetting(flag, kTrue, data_->GetCstHandler());
  else
    data_->SetValue(flag, kTrue);
}

// True when the size is in neither list; being in one of them is enough to pass. If either macro
// is not cached the answer is false, so a missing list never causes a conflict.
bool SPConstraintCheck::PairHolds(const std::string& size, const std::string& lef, const std::string& sef) const {
  auto l = cache_.find(lef), s = cache_.find(sef);
  if (l == cache_.end() || s == cache_.end()) return false;
  return !Listed(l->second, size) && !Listed(s->second, size);
}

void SPConstraintCheck::SPConstraintCheck_FlagSizeOutside(const CSPElement* page, const std::string& flag,
                                                          const std::string& macro) {
  if (page && SPConstraintCheck_IsOutsideMacro(macro, page->GetPaperSize())) Raise(flag);
}

void SPConstraintCheck::SPConstraintCheck_FlagTypeOutside(const CSPElement* page, const std::string& flag,
                                                          const std::string& macro) {
  if (page && SPConstraintCheck_IsOutsideMacro(macro, page->GetPaperType())) Raise(flag);
}

// A custom size has no useful entry in a list of names, so "SpecifySize" is judged by its
// measurements. The macro passed in is then ignored in favour of the custom staple macro.
void SPConstraintCheck::SPConstraintCheck_FlagStapleSize(const CSPElement* page, const std::string& flag,
                                                         const std::string& macro) {
  if (!page) return;
  if (page->GetPaperSize() == "SpecifySize")
    SPConstraintCheck_CheckCustomSize(page, flag, kStapleCustom);
  else if (SPConstraintCheck_IsOutsideMacro(macro, page->GetPaperSize()))
    Raise(flag);
}

// Treats custom sizes as the single-list version does; other sizes conflict only when both lists
// lack them.
void SPConstraintCheck::SPConstraintCheck_FlagStapleSizePair(const CSPElement* page, const std::string& flag,
                                                             const std::string& lef, const std::string& sef) {
  if (!page) return;
  if (page->GetPaperSize() == "SpecifySize")
    SPConstraintCheck_CheckCustomSize(page, flag, kStapleCustom);
  else if (PairHolds(page->GetPaperSize(), lef, sef))
    Raise(flag);
}

// Unlike the staple variant, this one looks up "SpecifySize" by name in both lists like any other
// size.
void SPConstraintCheck::SPConstraintCheck_FlagSizeOutsidePair(const CSPElement* page, const std::string& flag,
                                                              const std::string& lef, const std::string& sef) {
  if (page && PairHolds(page->GetPaperSize(), lef, sef)) Raise(flag);
}

// Raises the flag if a side lies outside the window, or if the length condition and the width
// condition both hold. Limits that could not be read keep the defaults of SPCustomSizeWindow.
void SPConstraintCheck::SPConstraintCheck_CheckCustomSize(const CSPElement* page, const std::string& flag,
                                                          const std::string& macro) {
  SPCustomSizeWindow w;
  ReadConstraintMacro(macro, w);
  if (!page) return;
  // Micrometres from tenths of a millimetre, in 64 bits: no length wraps.
  const int64_t length = int64_t{100} * page->GetCustomLength();
  const int64_t width = int64_t{100} * page->GetCustomWidth();
  // The bounds themselves are allowed. With a maximum length of 297000, a custom length of 2970
  // becomes 297000 and passes, while 2971 becomes 297100 and raises the flag.
  if (length > w.maxLength || length < w.minLength || width > w.maxWidth || width < w.minWidth) {
    Raise(flag, true);
    return;
  }
  // A limit of zero or less means that no condition was given, so it never holds. With a positive
  // limit, an operator other than the four counts as holding.
  auto holds = [](LONG limit, const std::string& op, int64_t v) {
    if (limit <= 0) return false;
    if (op == "<=") return v <= limit;
    if (op == ">=") return v >= limit;
    if (op == "<") return v < limit;
    if (op == ">") return v > limit;
    return true;
  };
  // One condition alone is not enough. If only a width limit was given, the length part is false
  // and this step raises nothing.
  if (holds(w.lengthLimit, w.lengthOp, length) && holds(w.widthLimit, w.widthOp, width)) {
    Raise(flag, true);
    return;
  }
  // A flag an earlier page raised in this run stays raised: the outcome
  // must not depend on the order of the pages.
  std::string value;
  if (SUCCEEDED(data_->GetValue(flag, value)) && value == kTrue) return;
  data_->SetValue(flag, kFalse);
}

bool SPConstraintCheck::SPConstraintCheck_CompareSize(const std::string& op, LONG limit, LONG value) {
  if (op == ">=") return value >= limit;
  if (op == "<") return value < limit;
  if (op == ">") return value > limit;
  return true;
}

// Takes the number from the first pair of parentheses: "WIDTH(210000)" gives 210000. Without "("
// the old value stays, without ")" the text is read to its end, and empty parentheses give 0.
void SPConstraintCheck::SPConstraintCheck_ParseParenNumber(const std::string& piece, LONG& value) const {
  const size_t open = piece.find('(');
  if (open == std::string::npos) return;
  const size_t close = piece.find(')', open + 1);
  value = LeadingNumber(piece.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
}

// Expects the operator as the first character, as in ">=WIDTH(210000)", which sets widthOp to ">="
// and widthLimit to 210000. Pieces that start otherwise or name neither side are ignored. WIDTH is
// looked for first, so a piece with both words sets the width alone.
void SPConstraintCheck::SPConstraintCheck_ParseSizeCondition(const std::string& piece,
                                                             SPCustomSizeWindow& window) const {
  if (piece.empty() || (piece[0] != '>' && piece[0] != '<')) return;
  std::string op(1, piece[0]);
  if (piece.size() > 1 && piece[1] == '=') op += '=';
  if (piece.find("WIDTH") != std::string::npos) {
    SPConstraintCheck_ParseParenNumber(piece, window.widthLimit);
    window.widthOp = op;
  } else if (piece.find("LENGTH") != std::string::npos) {
    SPConstraintCheck_ParseParenNumber(piece, window.lengthLimit);
    window.lengthOp = op;
  }
}

// Uses the text between the first "^" and the last "-". From
// "a^(90000,140000,320000,450000)^>=WIDTH(210000)-b" it reads minimum width 90000, minimum length
// 140000, maximum width 320000 and maximum length 450000, then the width condition. Text without
// these marks in this order changes nothing.
void SPConstraintCheck::ParseCustomSizeText(const std::string& text, SPCustomSizeWindow& window) const {
  const size_t caret = text.find('^');
  const size_t dash = text.rfind('-');
  if (caret == std::string::npos || dash == std::string::npos || dash < caret) return;
  const std::string part = text.substr(caret + 1, dash - caret - 1);
  // The window: "(" and four numbers parted by "," and closed by ")".
  size_t at[5];
  const char delimiters[] = {'(', ',', ',', ',', ')'};
  size_t from = 0;
  // Each search starts behind the previous hit, so the four numbers must appear in this order. One
  // missing delimiter ends the parse with the window as it came in.
  for (int i = 0; i < 5; ++i) {
    at[i] = part.find(delimiters[i], from);
    if (at[i] == std::string::npos) return;
    from = at[i] + 1;
  }
  // Values go into a copy that replaces the caller's window at the end, so an early return cannot
  // leave it half filled.
  SPCustomSizeWindow read = window;
  // Width comes before length in the text, for the minimum pair and for the maximum pair.
  LONG* fields[] = {&read.minWidth, &read.minLength, &read.maxWidth, &read.maxLength};
  for (int i = 0; i < 4; ++i) *fields[i] = LeadingNumber(part.substr(at[i] + 1, at[i + 1] - at[i] - 1));
  std::string rest = part;
  // Each round cuts out one piece from behind "^" up to and including the next ")", then goes on
  // with the rest. A second condition for the same side replaces the first. A piece without ")"
  // ends the loop, but what was read before it is kept.
  for (size_t c = rest.find('^'); c != std::string::npos; c = rest.find('^')) {
    const size_t close = rest.find(')', c + 1);
    if (close == std::string::npos) break;
    SPConstraintCheck_ParseSizeCondition(rest.substr(c + 1, close - c), read);
    rest = rest.substr(close + 1);
  }
  window = read;
}

// Finds the macro in the device description and parses its return text. The leading "@" is dropped
// for the search, so "@CM_PaperSize_Custom_CanInvert" is looked up as
// "CM_PaperSize_Custom_CanInvert"; the length check makes sure a name remains. On failure the
// window keeps the values the caller gave it.
void SPConstraintCheck::ReadConstraintMacro(const std::string& macro, SPCustomSizeWindow& window) {
  IDeviceModelMgr* manager = data_ ? data_->GetDeviceModelMgr() : nullptr;
  CDeviceDescription_PlugIn* description = manager ? manager->GetDeviceDescription() : nullptr;
  if (!description || macro.size() < 2) return;
  CDXDAccess access(description);
  DxdNode node, result;
  std::string text;
  // The steps depend on one another: the macro's node is needed to find its "*Return:" child, and
  // that child to get the text. The first failure skips the rest.
  if (!access.FindChildByValue(nullptr, "*ConstraintMacro:", macro.substr(1), node) ||
      !access.FindChild(&node, "*Return:", 0, result) || !access.GetValue(result, text))
    return;
  ParseCustomSizeText(text, window);
}

// Clears its own flag first, so the result is right even when it is called without a full reset.
// One cover or insert fed from the inserter settles the answer.
void SPConstraintCheck::SPConstraintCheck_FlagInserterUse() {
  if (!data_) return;
  data_->SetValue("SP_CNST_7645", kFalse);
  CSP_ListViewDisplayInfo* model = GetSPDisplayInfo(data_, kSPEditedSettings);
  if (!model) return;
  for (const auto& page : model->Elements()) {
    // Exceptions do not count here, whatever their inserter setting says.
    if (!page || page->GetType() == kSPKindException) continue;
    if (page->GetTray8Inserter() == "On") {
      data_->SetValue("SP_CNST_7645", kTrue);
      return;
    }
  }
}

// Takes one page through the whole table. A rule is tested when the page's kind, the precheck and
// the condition all agree; the branch then raises the flag, and a mirror, if there is one, is
// brought up to date last.
void SPConstraintCheck::ApplyRules(const CSPElement* page) {
  if (!page || !data_) return;
  const int32_t kind = page->GetType();
  for (const Rule& rule : Rules()) {
    const std::string& flag = rule.flags.front();
    bool tested = false;
    // The kind is checked first because it is cheap, so flags are read from the data manager only
    // for rules that can apply to this page.
    if (InSet(rule.pages, kind) && (!rule.precheck || ReadsFalse(flag)) && CondHolds(rule.cond, *page)) {
      tested = true;
      switch (rule.test) {
        case kTypeOut: SPConstraintCheck_FlagTypeOutside(page, flag, M(rule.m1)); break;
        case kSizeOut: SPConstraintCheck_FlagSizeOutside(page, flag, M(rule.m1)); break;
        case kSizePairOut: SPConstraintCheck_FlagSizeOutsidePair(page, flag, M(rule.m1), M(rule.m2)); break;
        case kStaple: SPConstraintCheck_FlagStapleSize(page, flag, M(rule.m1)); break;
        case kStaplePair: SPConstraintCheck_FlagStapleSizePair(page, flag, M(rule.m1), M(rule.m2)); break;
        case kTypeIn:
          if (SPConstraintCheck_IsInMacro(M(rule.m1), page->GetPaperType())) Raise(flag, rule.throughConstraints);
          break;
        case kInserterShown:
          // Depends on the feature's state in the data manager at this moment: an inserter page
          // raises the flag unless the feature is hidden.
          if (data_->GetFeatureAction("SPTray8Inserter") != kHide) Raise(flag);
          break;
        case kGroup:
          // The precheck covered the first flag only; the others are raised along with it without
          // being read.
          for (const std::string& f : rule.flags) Raise(f);
          break;
        case kCoverSetup: {
          // The three flags are read before any is raised, so raising one cannot change whether
          // the others are tested. Each part then has its own condition, and the paper type part
          // uses row 28.
          const bool option = ReadsFalse(rule.flags[0]), cover = ReadsFalse(rule.flags[1]),
                     paperType = ReadsFalse(rule.flags[2]);
          if (option && page->GetPrintingOption() == "Printed") Raise(rule.flags[0]);
          if (cover && page->GetCoverOption() != "None") Raise(rule.flags[1]);
          if (paperType && SPConstraintCheck_IsOutsideMacro(M(rule.m1), page->GetPaperType())) Raise(rule.flags[2]);
          break;
        }
        case kPairBoth:
          if (PairHolds(page->GetPaperSize(), M(rule.m1), M(rule.m2)))
            for (const std::string& f : rule.flags) Raise(f);
          break;
        case kZFold:
          // Missing from either list is enough. Row 41 is common to the seven outputs, so a type
          // outside it raises the flags of all seven for this kind of page.
          if (SPConstraintCheck_IsOutsideMacro(M(41), page->GetPaperType()) ||
              SPConstraintCheck_IsOutsideMacro(M(rule.m1), page->GetPaperType()))
            Raise(flag);
          break;
        case kAlways: Raise(flag); break;
        // Custom sizes go to the measurement check, which reads and keeps the flag itself. Named
        // sizes do the "False" check here, in place of the precheck that this rule has switched
        // off.
        case kInvertSize:
          if (page->GetPaperSize() == "SpecifySize")
            SPConstraintCheck_CheckCustomSize(page, flag, kInvertCustom);
          else if (ReadsFalse(flag) && SPConstraintCheck_IsInMacro(M(rule.m1), page->GetPaperSize()))
            Raise(flag, true);
          break;
      }
    }
    // Runs after the test so that the copy includes a flag raised just now. For a cover of a size
    // outside row 2 with blank printing and no inserter, "SP_CNST_6626_2HOLES" becomes "True" and
    // "SP_CNST_7108_2HOLES" receives the same value.
    if (!rule.mirror.empty() && (tested || rule.mirrorEveryPage)) {
      std::string value;
      // If the flag cannot be read, the mirror is set to an empty string and not to whatever a
      // failed read may have left behind.
      if (FAILED(data_->GetValue(flag, value))) value.clear();
      data_->SetValue(rule.mirror, value);
    }
  }
}

}  // namespace Qvpf
