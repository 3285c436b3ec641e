/*
 * Translates device-data item numbers between their external and internal values through a fixed
 * table that is built at compile time. The table is a list of groups, each an external range
 * pointing to its runs, and a run maps consecutive external numbers to consecutive internal ids.
 * The forward lookup picks the group by its range and then searches that group's runs; the reverse
 * lookup has no range to go by and searches the runs of all groups. Both add the offset within the
 * run to the other side's start, and 0 stands for "no number" in both directions.
 */
#include "devdata/DdmItemNumbers.h"

#include <array>

namespace Qvpf {
namespace {

// a..b -> c, c+1, ...
struct Run {
  WORD first;
  WORD last;
  WORD internal;
};

// The range may be wider than its runs: a number inside it that no run covers has no id. The runs
// are only pointed to, so their array must have static storage, as the constants below do.
struct Group {
  WORD first;
  WORD last;
  const Run* runs;
  size_t count;
};

// Takes the run count from the array's type, so a group's count cannot drift from its array. The
// range is given by hand and has to enclose every run, or the forward lookup never reaches the
// runs outside it.
template <size_t N>
constexpr Group MakeGroup(WORD first, WORD last, const std::array<Run, N>& runs) {
  return Group{first, last, runs.data(), N};
}

constexpr std::array<Run, 1> kG1{{{1, 25, 1}}};
// Mostly the number itself, with 289 and 290 sent elsewhere: 290 gives 1832 + 1 = 1833.
constexpr std::array<Run, 3> kG2{{{257, 288, 257}, {289, 290, 1832}, {291, 303, 291}}};
constexpr std::array<Run, 5> kG3{{{304, 336, 304}, {337, 337, 1829}, {338, 346, 338}, {347, 347, 1831}, {348, 351, 348}}};
constexpr std::array<Run, 3> kG4{{{352, 377, 352}, {378, 378, 1830}, {379, 399, 379}}};
constexpr std::array<Run, 3> kG5{{{400, 414, 400}, {415, 434, 1834}, {435, 447, 435}}};
// Ids 456 and 457 are left out between the two runs because group 13 uses them, for 1037 and 1055.
// Closing the gap would give two external numbers the same id.
constexpr std::array<Run, 2> kG6{{{4097, 4104, 448}, {4105, 4129, 458}}};
constexpr std::array<Run, 4> kG7{{{449, 462, 1281}, {463, 463, 4129}, {464, 499, 1296}, {500, 512, 1335}}};
// 981 to 983 lie within the group but have no id.
constexpr std::array<Run, 2> kG8{{{961, 980, 1348}, {984, 984, 1371}}};
constexpr std::array<Run, 5> kG9{
    {{513, 548, 1793}, {549, 552, 1855}, {553, 568, 1861}, {569, 569, 1878}, {571, 578, 1880}}};
constexpr std::array<Run, 1> kG10{{{2305, 2560, 2305}}};
constexpr std::array<Run, 9> kG11{{{769, 800, 4097},
                                   {801, 810, 4353},
                                   {811, 812, 4366},
                                   {813, 822, 4130},
                                   {823, 823, 4368},
                                   {824, 825, 4140},
                                   {826, 826, 4369},
                                   {827, 829, 4142},
                                   {830, 831, 4370}}};
constexpr std::array<Run, 1> kG12{{{897, 928, 4609}}};
// Most ids are the external number plus 4096. The single exceptions fill holes that other groups
// leave, such as 1332 to 1334 between the runs of group 7.
constexpr std::array<Run, 20> kG13{{{1025, 1025, 5121}, {1026, 1026, 1333}, {1027, 1027, 5123}, {1028, 1028, 1332},
                                    {1029, 1029, 4365}, {1030, 1031, 5126}, {1032, 1032, 1334}, {1033, 1036, 5129},
                                    {1037, 1037, 456},  {1038, 1042, 5134}, {1043, 1044, 1859}, {1045, 1054, 5141},
                                    {1055, 1055, 457},  {1056, 1057, 5152}, {1058, 1058, 4363}, {1059, 1061, 5155},
                                    {1062, 1062, 4364}, {1063, 1113, 5159}}};
constexpr std::array<Run, 18> kG14{{{1281, 1281, 8201}, {1297, 1298, 8202}, {1307, 1310, 8204}, {1311, 1320, 5889},
                                    {1321, 1330, 5909}, {1331, 1340, 5929}, {1341, 1415, 6145}, {1416, 1425, 6401},
                                    {1426, 1429, 8208}, {1430, 1439, 5899}, {1536, 1545, 5919}, {1546, 1555, 5939},
                                    {1556, 1556, 8212}, {1557, 1661, 6220}, {1662, 1671, 6411}, {1672, 1674, 8213},
                                    {1676, 1676, 8217}, {1678, 1679, 8219}}};
constexpr std::array<Run, 3> kG15{{{36865, 36868, 29186}, {36869, 36869, 29185}, {36870, 36874, 29190}}};
// Runs need not be sorted, as with 8242 before 8240, because they do not overlap and each search
// tries them one by one.
constexpr std::array<Run, 15> kG16{{{8193, 8198, 29195},
                                    {8199, 8215, 29202},
                                    {8216, 8216, 29221},
                                    {8217, 8231, 29231},
                                    {8232, 8233, 29247},
                                    {8234, 8239, 29252},
                                    {8242, 8242, 29262},
                                    {8240, 8241, 29259},
                                    {8245, 8245, 29275},
                                    {9473, 9473, 29201},
                                    {9474, 9475, 29219},
                                    {9476, 9484, 29222},
                                    {9485, 9485, 29246},
                                    {9486, 9488, 29249},
                                    {9489, 9489, 29258}}};

constexpr std::array<Group, 16> kGroups{{
    MakeGroup(1, 25, kG1),          MakeGroup(257, 303, kG2),     MakeGroup(304, 351, kG3),
    MakeGroup(352, 399, kG4),       MakeGroup(400, 447, kG5),     MakeGroup(4097, 4129, kG6),
    MakeGroup(449, 512, kG7),       MakeGroup(961, 984, kG8),     MakeGroup(513, 578, kG9),
    MakeGroup(2305, 2560, kG10),    MakeGroup(769, 831, kG11),    MakeGroup(897, 928, kG12),
    MakeGroup(1025, 1113, kG13),    MakeGroup(1281, 1679, kG14),  MakeGroup(36865, 36874, kG15),
    MakeGroup(8193, 9489, kG16),
}};

}  // namespace

// Takes a DWORD so that a number above 16 bits fails every range check instead of being cut to a
// valid one: 0x10001 gives 0, not the id of 1. Example: 803 falls in the run 801..810 that starts
// at 4353, so the result is 4353 + 2 = 4355.
WORD MapDdmItemNumber(DWORD external) {
  for (const Group& g : kGroups) {
    if (external < g.first || external > g.last) continue;
    // The first group whose range holds the number decides.
    for (size_t i = 0; i < g.count; ++i) {
      const Run& r = g.runs[i];
      if (external >= r.first && external <= r.last) return static_cast<WORD>(r.internal + (external - r.first));
    }
    // A gap ends the search at once; since the group ranges do not overlap, no later group could
    // hold the number.
    return 0;
  }
  return 0;
}

WORD MapDdmItemNumberToExternal(WORD internal) {
  if (internal == 0) return 0;
  for (const Group& g : kGroups) {
    for (size_t i = 0; i < g.count; ++i) {
      const Run& r = g.runs[i];
      // The subtraction is made only after the start is known to be no greater than the id, so it
      // cannot wrap. For 1833 and the run 289..290 from 1832, the offset 1 is within the span 1,
      // and the answer is 290.
      const DWORD span = DWORD{r.last} - r.first;
      if (internal >= r.internal && DWORD{internal} - r.internal <= span)
        return static_cast<WORD>(r.first + (internal - r.internal));
    }
  }
  return 0;
}

size_t DdmItemNumberGroupCount() { return kGroups.size(); }

// An index past the end gives the range 0..0, and 0 itself maps to no id.
DdmItemNumberGroup GetDdmItemNumberGroup(size_t index) {
  if (index >= kGroups.size()) return {0, 0};
  return {kGroups[index].first, kGroups[index].last};
}

}  // namespace Qvpf
