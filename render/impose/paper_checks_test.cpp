/*
 * Runs the duplex and the rotation question through tables of cases, one table per test. Each row
 * gets a core double of its own, filled with just the description records, options and settings
 * that row names, so nothing carries over from one row to the next. The expected value is compared
 * with the answer, and the failure message identifies the row.
 */
#include "paper_checks.h"

#include <gtest/gtest.h>

#include <map>

#include "core_double.h"

namespace Qvpf {
namespace {

DddItemRecord Rec(uint16_t kind, uint8_t duplex) {
  DddItemRecord r;
  r.kind = kind;
  r.duplex = duplex;
  return r;
}

// A record counts from description format 512 on: the same forbidding record gives 0 at 512 and 1
// at 511. Kinds 5 and 6 are both heeded, kind 4 is not.
TEST(DuplexForSource, AttributesTrayFlagBypassAndPaperType) {
  struct Case {
    const char* name;
    int32_t source;
    int32_t trayFlag;
    int32_t format;
    // Keyed by attribute id and then by the number asked about: the source under 0x8002, the paper
    // type under 0x8003.
    std::map<std::pair<uint16_t, int32_t>, DddItemRecord> records;
    const char* bypass;  // "BypassPaperType", null unset
    bool bypassDuplexable;
    int32_t paperType;  // -1 unset
    int32_t expected;
  };
  // Answers combine so that one refusal is enough. In "paper type decides last", source 2 has
  // Rec(5, 1) and allows, then paper type 9 has Rec(5, 0), so the result is 0. Sources 0 and 7
  // carry a forbidding 0x8002 record and still expect 1, which pins that their source record is
  // not consulted.
  const Case cases[] = {
      {"source forbids", 2, 1, 512, {{{0x8002, 2}, Rec(5, 0)}}, nullptr, false, -1, 0},
      {"source allows", 2, 1, 512, {{{0x8002, 2}, Rec(6, 1)}}, nullptr, false, -1, 1},
      {"old format", 2, 1, 511, {{{0x8002, 2}, Rec(5, 0)}}, nullptr, false, -1, 1},
      {"unreadable item", 2, 1, 512, {}, nullptr, false, -1, 1},
      {"other kind", 2, 1, 512, {{{0x8002, 2}, Rec(4, 0)}}, nullptr, false, -1, 1},
      {"source 0 not asked", 0, 1, 512, {{{0x8002, 0}, Rec(5, 0)}}, nullptr, false, -1, 1},
      {"source 7 tray flag 0", 7, 0, 512, {}, nullptr, false, -1, 0},
      {"source 7 tray flag 1", 7, 1, 512, {{{0x8002, 7}, Rec(5, 0)}}, nullptr, false, -1, 1},
      {"bypass tray flag 0", 4, 0, 512, {}, nullptr, false, -1, 0},
      {"bypass paper not duplexable", 4, 1, 512, {}, "Thick", false, -1, 0},
      {"bypass paper duplexable", 4, 1, 512, {}, "Thick", true, -1, 1},
      {"bypass paper named empty", 4, 1, 512, {}, "", false, -1, 1},
      {"paper type decides last", 2, 1, 512, {{{0x8002, 2}, Rec(5, 1)}, {{0x8003, 9}, Rec(5, 0)}}, nullptr, false, 9, 0},
      {"paper type allows", 2, 1, 512, {{{0x8003, 9}, Rec(6, 1)}}, nullptr, false, 9, 1},
      {"paper type on tray 7", 7, 1, 512, {{{0x8003, 9}, Rec(6, 0)}}, nullptr, false, 9, 0},
  };
  for (const Case& c : cases) {
    Testing::CoreDouble core;
    core.dddItems = c.records;
    core.descriptionFormat = c.format;
    // A null bypass leaves both the option and the duplexable table without an entry; any other
    // value goes into both.
    if (c.bypass) {
      core.options[kBypassPaperTypeSetting] = c.bypass;
      core.duplexablePaperTypes[c.bypass] = c.bypassDuplexable;
    }
    // With -1 the setting stays absent from the core, which is different from storing a paper type
    // of -1.
    if (c.paperType >= 0) core.settings[kSettingPaperType] = c.paperType;
    TrayInformation tray;
    tray.flag = c.trayFlag;
    EXPECT_EQ(IsDuplexAllowedForSource(core, tray, c.source), c.expected) << c.name;
  }
}

TEST(RotationForPaper, FeedClassAgainstPageClass) {
  struct Case {
    uint16_t feed1, feed2, size;
    int32_t source, second, orientation, mode, nup, classValue;
    int32_t descriptionValue;  // -1: no entry
    int32_t expected;
  };
  // In the row comments e is the feed class and h the page class. Equal classes give 0, e 2 with h
  // 1 gives 90, e 1 with h 2 gives 270. In mode 0 orientation 2 means h 1 and orientation 1 means
  // h 2. The mode 1 row keeps its class value 2 although it is 2-up.
  const Case cases[] = {
      {0x0606, 0, 9, 1, 0, 2, 0, 1, 0, -1, 90},     // e 2, h 1
      {0x0606, 0, 9, 1, 0, 1, 0, 1, 0, -1, 0},      // e 2, h 2
      {0x0606, 0, 3, 1, 0, 1, 0, 1, 0, -1, 270},    // e 1, h 2
      {0x0303, 0, 0, 1, 0, 2, 0, 1, 0, -1, 90},
      {0x0404, 0, 0, 1, 0, 1, 0, 1, 0, -1, 0},
      {0x0101, 0, 0, 1, 0, 2, 0, 1, 0, -1, 0},
      {0x0202, 0, 0, 1, 0, 1, 0, 1, 0, -1, 270},
      {0x0101, 0, 0, 1, 0, 2, 0, 2, 0, -1, 270},    // 2-up exchanges the page class
      {0x0101, 0, 0, 1, 0, 2, 0, 8, 0, -1, 270},
      {0x0101, 0, 0, 1, 0, 2, 0, 4, 0, -1, 0},
      {0x0101, 0, 0, 1, 0, 2, 1, 2, 2, -1, 270},    // mode 1: the class value
      {0x0606, 0x0303, 5, 1, 0, 2, 0, 1, 0, -1, 90},  // size 5 falls to the second code
      {0x0505, 0x0101, 5, 1, 0, 1, 0, 1, 0, -1, 270},
      {0x0505, 0x0606, 13, 1, 0, 2, 0, 1, 0, -1, 90},
      {0, 0, 7, 1, 0, 2, 0, 1, 0, 1, 0},            // description: d 1
      {0, 0, 7, 1, 0, 2, 0, 1, 0, 2, 90},           // d 2
      {0, 0, 7, 1, 0, 2, 0, 1, 0, 3, 90},           // d 3, not bypass
      {0, 0, 7, 4, 1, 2, 0, 1, 0, 3, 90},           // d 3, bypass, second 1
      {0, 0, 7, 4, 0, 2, 0, 1, 0, 3, 0},            // d 3, bypass, second 0
      {0, 0, 7, 1, 0, 2, 0, 1, 0, 4, 0},            // other d
      {0, 0, 7, 1, 0, 2, 0, 1, 0, -1, 0},           // no entry
  };
  for (const Case& c : cases) {
    Testing::CoreDouble core;
    DddItemRecord rec = Rec(5, 1);
    // The entry for size 1 comes first as a decoy, so the lookup has to match the paper size and
    // not take the first pair.
    rec.paperCodes = {{1, 9}, {c.size, static_cast<uint16_t>(c.descriptionValue)}};
    if (c.descriptionValue >= 0) core.dddItems[{0x8002, c.source}] = rec;
    PagePaperInformation info;
    info.feedCode1 = c.feed1;
    info.feedCode2 = c.feed2;
    info.paperSize = c.size;
    info.source = c.source;
    info.second = c.second;
    info.orientation = c.orientation;
    info.mode = c.mode;
    info.nupCount = c.nup;
    info.classValue = c.classValue;
    EXPECT_EQ(GetPageRotationForPaper(core, info), c.expected)
        << std::hex << c.feed1 << "/" << c.feed2 << std::dec << " size " << c.size << " d " << c.descriptionValue;
  }
}

}  // namespace
}  // namespace Qvpf
