// Test side of the print core's sheet host (platform/ui/sheet_host.cpp):
// the sheet calls it made to the plug-in, and the tree page of the common
// UI's option items with its in-place controls.
#pragma once

#include <string>
#include <vector>

#include "stand/printcore_plugin.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/types.h"

namespace Stand {
struct SheetHostRun;
}

namespace Stand::Sheets {

// Runs a sheet call as the core's sheet calls do (stand/printcore_plugin.h),
// for tests that stand in for the plug-in themselves.
HRESULT Run(SheetHostRun& run);

// One call of the plug-in's sheet procedure the host made, in order.
struct ReasonRecord {
  WORD reason = 0;
  HRESULT answer = 0;
  SETRESULT_INFO setResult{};  // for PROPSHEETUI_REASON_SET_RESULT
  std::u16string title;        // for PROPSHEETUI_REASON_GET_INFO_HEADER: pTitle
};
std::vector<ReasonRecord> TakeReasons();

// Control ids of the tree page: the tree, then the in-place controls of
// the selected item (made again at each selection).
constexpr int kTreeId = 0x0F00;
constexpr int kComboId = 0x0F01;      // TVOT_COMBOBOX
constexpr int kEditId = 0x0F02;       // TVOT_UDARROW's edit, TVOT_EDITBOX (the caller's pSel buffer)
constexpr int kUpDownId = 0x0F03;     // TVOT_UDARROW's arrows
constexpr int kPushId = 0x0F04;       // TVOT_PUSHBUTTON
constexpr int kExtCheckId = 0x0F05;   // EXTCHKBOX
constexpr int kExtPushId = 0x0F06;    // EXTPUSH
constexpr int kTrackId = 0x0F07;      // TVOT_TRACKBAR, TVOT_SCROLLBAR
constexpr int kCheckId = 0x0F08;      // TVOT_CHKBOX
constexpr int kLabelId = 0x0F09;      // the selected item's name
constexpr int kListId = 0x0F0A;       // TVOT_LISTBOX
constexpr int kUnitsId = 0x0F0B;      // TVOT_UDARROW's units (its first parameter's text)
constexpr int kRadioId = 0x0F10;      // TVOT_2STATES, _3STATES, _NSTATES_EX: + the state's index
constexpr int kMaxRadios = 16;
// A hidden control that the page holds from the start, as the system's page
// template holds all of its controls: a caller's own windows, given ids
// above the page's highest, never share an id with the host's controls.
constexpr int kLastHostId = kRadioId + kMaxRadios;

// The tab titles of a property sheet window, in page order; empty for any
// other window.
std::vector<std::u16string> TabTitles(HWND sheet);

// Selects the tree row of the item at `index` of the caller's array on a
// tree page (a page window the host made); false when the item has no row.
bool SelectItem(HWND page, int index);
// The item index the tree page's row shows, -1 for none.
int ItemOfRow(HWND page, HTREEITEM row);

}  // namespace Stand::Sheets
