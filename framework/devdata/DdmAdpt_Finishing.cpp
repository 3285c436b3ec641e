/*
 * Translates numbered finishing items (hole punching, stapling and the binding margin) to and from
 * option keywords and other items held for a device mode. The adapters don't share fields: what
 * links them is the stored options, so punching items 445, 1360, 343 and 344 all look at
 * "PunchHoleInMenu", and punch and staple positions both live in "2Staple". A write to one item
 * can therefore change what another one reads. Item 344 asks item 343 and item 326 asks item 342
 * before looking at positions, because mixed-size printing overrides the position. The margin edge
 * is computed from the orientation and paper group instead of keywords.
 */
#include "devdata/DdmAdpt_Finishing.h"

#include <iterator>
#include <string>

#include "devdata/DdmAdpt_Support.h"

namespace Qvpf {

namespace {

constexpr WORD kPunchHole = 445;
constexpr WORD kTabCoat = 1360;
constexpr WORD kMixStaple = 342;
constexpr WORD kMixPunch = 343;
constexpr WORD kPunchEdge = 344;
constexpr WORD kStapleEdge = 326;
constexpr WORD kMarginEdge = 325;
constexpr WORD kOrientation = 7;
constexpr WORD kMarginPosition = 267;
constexpr WORD kPaperGroup = 295;

// These two codes take the place of an edge position. Item 326 uses both, for item 342 values 1
// and 2, while item 344 uses 1542 alone, for item 343 value 1.
constexpr LONG kMixStaple1 = 1542;
constexpr LONG kMixStaple2 = 1799;

void Append(std::vector<LONG>& values, std::initializer_list<LONG> list) {
  values.insert(values.end(), list.begin(), list.end());
}

struct EdgeKeyword {
  LONG value;
  const char* keyword;
};

// Searched by keyword when reading and by value when writing, so both columns must stay free of
// duplicates.
const EdgeKeyword kPunchPositions[] = {{257, "P_T_L_R"}, {514, "P_B_L_L"}, {771, "P_L_L_T"}, {1028, "P_R_L_B"}};

// One staple code with the two options that express it. The keyword alone is ambiguous: "P_T_L_R"
// belongs to 257 under "Staple2" and to 2313 under "Staple4".
struct StapleRow {
  LONG value;
  const char* count;     // "StapleInMenu"
  const char* position;  // feature holding the position
  const char* keyword;
};

const StapleRow kStapleRows[] = {
    {259, "Staple1", "1Staple", "P_TL_L_TR"},  {260, "Staple1", "1Staple", "P_TR_L_BR"},
    {515, "Staple1", "1Staple", "P_BL_L_TL"},  {516, "Staple1", "1Staple", "P_BR_L_BL"},
    {774, "Staple1", "1Staple", "P_TL_L_TL"},  {257, "Staple2", "2Staple", "P_T_L_R"},
    {514, "Staple2", "2Staple", "P_B_L_L"},    {771, "Staple2", "2Staple", "P_L_L_T"},
    {1028, "Staple2", "2Staple", "P_R_L_B"},   {2313, "Staple4", "2Staple", "P_T_L_R"},
    {2570, "Staple4", "2Staple", "P_B_L_L"},   {2827, "Staple4", "2Staple", "P_L_L_T"},
    {3084, "Staple4", "2Staple", "P_R_L_B"},
};

}  // namespace

// ---- PunchHoleSetting ----

HRESULT CDdmAdpt_PunchHoleSetting::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  // "None" and "2Hole" both read as 0, while writing 0 selects "2Hole". Absence of punching is
  // reported by item 344. An unknown keyword fails and leaves *value untouched.
  std::string punch;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", punch))) return E_FAIL;
  if (punch == "None" || punch == "2Hole") *value = 0;
  else if (punch == "4Hole") *value = 1;
  else if (punch == "3Hole") *value = 2;
  else if (punch == "CoilPunch" || punch == "CoilPunchTab") *value = 3;
  else return E_FAIL;
  return S_OK;
}

HRESULT CDdmAdpt_PunchHoleSetting::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  const char* keyword = nullptr;
  switch (value) {
    case 0: keyword = "2Hole"; break;
    case 1: keyword = "4Hole"; break;
    case 2: keyword = "3Hole"; break;
    case 3: {
      // Both coil keywords share the value 3, so the tab-paper item decides which one is written.
      // With "CoilPunchTab" stored, item 1360 reads 1 and the keyword is kept; with "2Hole" stored
      // it reads 0 and "CoilPunch" is written.
      LONG tab = 0;
      if (FAILED(Manager().GetItemInteger(devmode, size, kTabCoat, &tab))) return E_FAIL;
      keyword = tab == 1 ? "CoilPunchTab" : "CoilPunch";
      break;
    }
    default: return E_FAIL;
  }
  return WriteDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", keyword);
}

void CDdmAdpt_PunchHoleSetting::GetIDs(std::vector<WORD>& ids) { ids.push_back(kPunchHole); }

bool CDdmAdpt_PunchHoleSetting::GetValueList(WORD id, std::vector<LONG>& values) {
  if (id != kPunchHole) return false;
  Append(values, {0, 2, 1});
  return true;
}

// ---- UseTabCoatPaper ----

HRESULT CDdmAdpt_UseTabCoatPaper::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  // The tab paper has no option of its own: it is on exactly when the punch keyword is
  // "CoilPunchTab".
  std::string punch;
  if (!value || FAILED(ReadDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", punch))) return E_FAIL;
  *value = punch == "CoilPunchTab" ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_UseTabCoatPaper::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Turning tab paper on replaces whatever punching was chosen, for example "2Hole" becomes
  // "CoilPunchTab". Values other than 1 are handled as off.
  if (value == 1) return WriteDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", "CoilPunchTab");
  LONG current = 0;
  if (FAILED(Manager().GetItemInteger(devmode, size, kTabCoat, &current))) return E_FAIL;
  // Dropping the tab paper keeps coil punching; any other punching stays.
  if (current != 1) return S_OK;
  return WriteDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", "CoilPunch");
}

void CDdmAdpt_UseTabCoatPaper::GetIDs(std::vector<WORD>& ids) { ids.push_back(kTabCoat); }

bool CDdmAdpt_UseTabCoatPaper::GetValueList(WORD, std::vector<LONG>& values) {
  Append(values, {0, 1});
  return true;
}

// ---- MixStaple ----

HRESULT CDdmAdpt_MixStaple::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  *value = 0;
  // A missing option counts as no mixed-size stapling: 0 is already stored and the call succeeds.
  // MixPunch differs here, since it passes the read failure on.
  std::string mix, staple;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "EnableMixSizePrint", mix)) || mix != "True") return S_OK;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "StapleInMenu", staple))) return S_OK;
  // Any keyword besides "Off" and "Staple1" gives 2, so "Staple4" with mixed sizes on also reads
  // as 2.
  if (staple == "Staple1") *value = 1;
  else if (staple != "Off") *value = 2;
  return S_OK;
}

HRESULT CDdmAdpt_MixStaple::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Values other than 1 and 2 switch stapling off instead of failing. "EnableMixSizePrint" isn't
  // written, so after a write of 1 the item reads 1 only if that switch is already "True".
  const char* keyword = value == 1 ? "Staple1" : value == 2 ? "Staple2" : "Off";
  return WriteDevmodeOption(Manager(), devmode, size, "StapleInMenu", keyword);
}

void CDdmAdpt_MixStaple::GetIDs(std::vector<WORD>& ids) { ids.push_back(kMixStaple); }

bool CDdmAdpt_MixStaple::GetValueList(WORD, std::vector<LONG>& values) {
  Append(values, {0, 1, 2});
  return true;
}

// ---- MixPunch ----

HRESULT CDdmAdpt_MixPunch::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  std::string mix, punch;
  HRESULT hr = ReadDevmodeOption(Manager(), devmode, size, "EnableMixSizePrint", mix);
  if (FAILED(hr)) return hr;
  // With mixed sizes off the answer is 0 whatever the punch option says, so that option isn't read
  // at all.
  if (mix != "True") {
    *value = 0;
    return S_OK;
  }
  // Everything but "None" counts as punched, including keywords that item 445 can't translate.
  hr = ReadDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", punch);
  if (FAILED(hr)) return hr;
  *value = punch == "None" ? 0 : 1;
  return S_OK;
}

// Accepts a value without storing it, so a caller sees success and the punch option stays as it
// was.
HRESULT CDdmAdpt_MixPunch::SetInt(DEVMODEW*, DWORD, WORD, LONG) { return S_OK; }

void CDdmAdpt_MixPunch::GetIDs(std::vector<WORD>& ids) { ids.push_back(kMixPunch); }

bool CDdmAdpt_MixPunch::GetValueList(WORD, std::vector<LONG>& values) {
  Append(values, {0, 1});
  return true;
}

// ---- PunchEdge ----

HRESULT CDdmAdpt_PunchEdge::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  // The order of the checks matters: "None" wins over mixed sizes, and mixed sizes win over the
  // position. If "None" weren't tested first, a leftover position in "2Staple" would be reported
  // as a punch edge.
  std::string punch;
  if (SUCCEEDED(ReadDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", punch)) && punch == "None") {
    *value = 0;
    return S_OK;
  }
  LONG mix = 0;
  if (SUCCEEDED(Manager().GetItemInteger(devmode, size, kMixPunch, &mix)) && mix == 1) {
    *value = kMixStaple1;
    return S_OK;
  }
  std::string position;
  // The punch position shares the feature that holds the two- and four-staple positions. With
  // "2Hole" and "P_B_L_L" stored the result is 514; a keyword outside the table, such as
  // "P_Other", fails.
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "2Staple", position))) return E_FAIL;
  for (const EdgeKeyword& p : kPunchPositions)
    if (position == p.keyword) {
      *value = p.value;
      return S_OK;
    }
  return E_FAIL;
}

HRESULT CDdmAdpt_PunchEdge::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  // Zero removes the punching itself, whereas a position code changes just "2Staple" and leaves
  // the kind of punching alone.
  if (value == 0) return WriteDevmodeOption(Manager(), devmode, size, "PunchHoleInMenu", "None");
  // Handed to item 343, which accepts it without a write, so neither option changes.
  if (value == kMixStaple1) return Manager().SetItemInteger(devmode, size, kMixPunch, 1);
  for (const EdgeKeyword& p : kPunchPositions)
    if (value == p.value) return WriteDevmodeOption(Manager(), devmode, size, "2Staple", p.keyword);
  return E_FAIL;
}

void CDdmAdpt_PunchEdge::GetIDs(std::vector<WORD>& ids) { ids.push_back(kPunchEdge); }

bool CDdmAdpt_PunchEdge::GetValueList(WORD, std::vector<LONG>& values) {
  Append(values, {0, 257, 514, 771, 1028, kMixStaple1});
  return true;
}

// ---- StapleEdge ----

HRESULT CDdmAdpt_StapleEdge::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  if (!value) return E_FAIL;
  *value = 0;
  // Mixed-size stapling must be looked at first. With mixed sizes on and "Staple1" stored the code
  // is 1542, and a position left in "1Staple" must not turn it into a single-staple code.
  LONG mix = 0;
  if (SUCCEEDED(Manager().GetItemInteger(devmode, size, kMixStaple, &mix)) && (mix == 1 || mix == 2)) {
    *value = mix == 1 ? kMixStaple1 : kMixStaple2;
    return S_OK;
  }
  std::string count;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, "StapleInMenu", count))) return S_OK;
  // An unreadable or unknown count means no stapling and succeeds with 0, but once a count is
  // known an unreadable position is a failure.
  if (count != "Staple1" && count != "Staple2" && count != "Staple4") return S_OK;
  const char* positionFeature = count == "Staple1" ? "1Staple" : "2Staple";
  std::string position;
  if (FAILED(ReadDevmodeOption(Manager(), devmode, size, positionFeature, position))) return E_FAIL;
  // A position the table does not know reads as the group's last one.
  *value = count == "Staple1" ? 516 : count == "Staple2" ? 1028 : 3084;
  // Count and position must both match. "Staple4" with "P_B_L_L" gives 2570, while "Staple2" with
  // the same position gives 514.
  for (const StapleRow& row : kStapleRows)
    if (count == row.count && position == row.keyword) {
      *value = row.value;
      break;
    }
  return S_OK;
}

HRESULT CDdmAdpt_StapleEdge::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  if (value == 0) return WriteDevmodeOption(Manager(), devmode, size, "StapleInMenu", "Off");
  if (value == kMixStaple1 || value == kMixStaple2)
    return Manager().SetItemInteger(devmode, size, kMixStaple, value == kMixStaple1 ? 1 : 2);
  for (const StapleRow& row : kStapleRows) {
    if (value != row.value) continue;
    // The table holds plain character pointers, so one side becomes a std::string to compare the
    // text and not the addresses.
    if (std::string(row.count) != "Staple4") {
      WriteDevmodeOption(Manager(), devmode, size, "StapleInMenu", row.count);
      return WriteDevmodeOption(Manager(), devmode, size, row.position, row.keyword);
    }
    // Mixed-size stapling goes off before four-point stapling is chosen.
    const HRESULT mixHr = Manager().SetItemInteger(devmode, size, kMixStaple, 0);
    // The count follows the reset of item 342, because that reset writes "Off" to the same
    // "StapleInMenu"; in the reverse order it would erase "Staple4".
    const HRESULT countHr = WriteDevmodeOption(Manager(), devmode, size, "StapleInMenu", row.count);
    const HRESULT positionHr = WriteDevmodeOption(Manager(), devmode, size, row.position, row.keyword);
    // All three steps have run by now, even if an early one failed. The position's error is
    // reported first, then the count's, then the one from item 342.
    if (FAILED(positionHr)) return positionHr;
    if (FAILED(countHr)) return countHr;
    if (FAILED(mixHr)) return mixHr;
    return S_OK;
  }
  return E_FAIL;
}

void CDdmAdpt_StapleEdge::GetIDs(std::vector<WORD>& ids) { ids.push_back(kStapleEdge); }

bool CDdmAdpt_StapleEdge::GetValueList(WORD, std::vector<LONG>& values) {
  Append(values, {0, 774, 259, 260, 516, 515, 257, 514, 771, 1028});
  // The four-point codes are offered just for models that list "Staple4", and they go before the
  // mixed-size codes, which stay at the end.
  if (HasOption("StapleInMenu", "Staple4")) Append(values, {2313, 2570, 2827, 3084});
  Append(values, {kMixStaple1, kMixStaple2});
  return true;
}

// ---- MarginEdge ----

HRESULT CDdmAdpt_MarginEdge::GetInt(const DEVMODEW* devmode, DWORD size, WORD, LONG* value) {
  LONG position = 0;
  if (!value || FAILED(Manager().GetItemInteger(devmode, size, kMarginPosition, &position))) return E_FAIL;
  // Undoes both position tables of SetInt. Each edge owns two positions, one per table (edge 1 has
  // 6 and 5), and no position serves two edges, so orientation and paper group aren't needed here.
  switch (position) {
    case 0: *value = 0; break;
    case 5: case 6: *value = 1; break;
    case 4: case 8: *value = 2; break;
    case 1: case 3: *value = 3; break;
    case 2: case 7: *value = 4; break;
    default: return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdpt_MarginEdge::SetInt(DEVMODEW* devmode, DWORD size, WORD, LONG value) {
  LONG group = 1, orientation = 1, position = 0;
  Manager().GetItemInteger(devmode, size, kPaperGroup, &group);
  Manager().GetItemInteger(devmode, size, kOrientation, &orientation);
  Manager().GetItemInteger(devmode, size, kMarginPosition, &position);
  // No margin is position 0 under any orientation or paper, so it is stored before the orientation
  // and group are checked.
  if (value == 0) return Manager().SetItemInteger(devmode, size, kMarginPosition, 0);
  if (value < 1 || value > 4) return E_FAIL;

  // Positions of edges 1 to 4; the table for portrait paper of group A is
  // the one for landscape paper of group B.
  static const LONG kFirst[4] = {6, 8, 1, 2};
  static const LONG kSecond[4] = {5, 4, 3, 7};
  // Just the low 16 bits count: a group of 0x10009 is treated as 9.
  const WORD paper = static_cast<WORD>(group);
  const WORD turn = static_cast<WORD>(orientation);
  const bool groupA = paper == 1 || paper == 4 || paper == 9 || paper == 16;
  const bool groupB = paper == 2 || paper == 8 || paper == 32;
  // Beyond this test exactly one group flag is true, which the table choice below depends on.
  if ((turn != 1 && turn != 2) || (!groupA && !groupB)) return E_FAIL;
  // Orientation 1 with group A and orientation 2 with group B both pick kFirst. For example,
  // orientation 2, group 4 and edge 3 give false == true, so kSecond is used and position 3 is
  // stored.
  const LONG* row = (turn == 1) == groupA ? kFirst : kSecond;
  return Manager().SetItemInteger(devmode, size, kMarginPosition, row[value - 1]);
}

void CDdmAdpt_MarginEdge::GetIDs(std::vector<WORD>& ids) { ids.push_back(kMarginEdge); }

bool CDdmAdpt_MarginEdge::GetValueList(WORD, std::vector<LONG>& values) {
  Append(values, {0, 1, 2, 3, 4});
  return true;
}

}  // namespace Qvpf
