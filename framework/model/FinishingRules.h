// Decisions that turn finishing and paper settings into the codes and names
// that the constraint engine, the finishing preview, the device-data items,
// the document events and the dialogs need. Option keywords are compared as
// exact byte strings; a setting that cannot be read reads as empty text.
#pragma once

#include <string>

#include "model/IDeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

class IDataMgr;

// "Portrait" or "Landscape": the orientation in which the sheet leaves the
// device (2-, 6- and 8-up turn the sheet).
std::string GetEffectiveOrientation(IDeviceModelMgr* manager);
// 0 none, 1-8 the places of the sheet clockwise from the left, 9/10 mixed
// sizes, 11 booklet, 12-15 four staples on the left/top/right/bottom side.
WORD GetStaplePositionCode(IDeviceModelMgr* manager);
// 0 none, 1 left, 2 top, 3 right, 4 bottom, 5 mixed sizes.
WORD GetPunchPositionCode(IDeviceModelMgr* manager);
// 0 none, 1 Z-fold half sheet, 2 Z, 3 C, 4 bi-fold single, 5 multiple,
// 6 Z-fold half sheet with mixed sizes.
WORD GetFoldTypeCode(IDeviceModelMgr* manager);
// The paper whose signature size the PostScript booklet uses; always true.
bool CheckSignaturePaperSize(IDeviceModelMgr* manager, const std::string& documentPaper,
                             const std::string& outputPaper, std::string& paper);
bool IsLetterPaperRegion();
// True unless "pfsst_A3Device" reads "False"; a null manager counts as A3.
bool IsA3Device(IDeviceModelMgr* manager);
// The user interface's tray number as the device counts it.
DWORD MapTrayNumber(IDataMgr* dataManager, DWORD tray);
// "0" when unknown.
std::string PaperSizeToDdmNumber(IDeviceModelMgr* manager, const std::string& paper);
// "NotDefined" when unknown.
std::string DdmNumberToPaperSize(IDeviceModelMgr* manager, const std::string& number);
// Applies a mailbox output method to the output tray; true when both
// "OutputMethod" and "OutputBin" were changed. A failed tray change puts the
// previous output method back.
bool ResolveOutputBin(IDeviceModelMgr* manager, const std::string& method);
bool IsCenterTrayDefaultOutputBin(IDeviceModelMgr* manager);

}  // namespace Qvpf
