// The paper a job uses as the render side reads it from the settings and
// the description's attributes: its device number, name, size, printable
// area and spooler form, the output paper, and the user's print margins.
#pragma once

#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
}

namespace Rk {

constexpr WORD kUserDefinedPaper = 256;  // "SpecifySize"
constexpr WORD kSameAsInputPaper = 267;  // "INITIAL"

struct MarginsRecord {
  WORD publicNumber;  // the device mode's paper code
  WORD sizeNumber;    // 256 for the margins of all other papers
  WORD left, right, top, bottom;
};

bool IsSpecifyMarginsOn(Qvpf::IDeviceModelMgr* manager);
WORD GetPaperSizeNumber(Qvpf::IDeviceModelMgr* manager);
WORD GetOutputPaperSizeNumber(Qvpf::IDeviceModelMgr* manager);
bool GetDefaultPaperOption(Qvpf::IDeviceModelMgr* manager, WORD* number, char* name, DWORD size);
// 9 and "A4" without a manager or the attribute; the name only when it fits.
void GetDefaultPaper(Qvpf::IDeviceModelMgr* manager, WORD* number, char* name, DWORD size);
bool GetFormNameOfPaper(Qvpf::IDeviceModelMgr* manager, const char* option, WCHAR name[32]);
bool GetPaperDimension(Qvpf::IDeviceModelMgr* manager, const char* option, LONG* width, LONG* height);
bool GetPaperDimensionOf(Qvpf::IDeviceModelMgr* manager, LONG* width, LONG* height);
// a = the fourth value, b = the first, c = the third, d = the second.
bool GetImageableArea(Qvpf::IDeviceModelMgr* manager, const char* option, LONG* a, LONG* b, LONG* c, LONG* d);
bool GetImageableAreaOf(Qvpf::IDeviceModelMgr* manager, LONG* a, LONG* b, LONG* c, LONG* d);
bool GetOutputPaperDimension(Qvpf::IDeviceModelMgr* manager, const char* option, LONG* width, LONG* height);
bool GetOutputPaperDimensionOf(Qvpf::IDeviceModelMgr* manager, LONG* width, LONG* height);
bool GetPaperSizeName(Qvpf::IDeviceModelMgr* manager, char name[32]);
bool GetOutputPaperSizeName(Qvpf::IDeviceModelMgr* manager, char name[32]);
bool GetMarginsForPaper(Qvpf::IDeviceModelMgr* manager, WORD publicNumber, WORD sizeNumber, const char* paper,
                        MarginsRecord* record);
bool GetCurrentMargins(Qvpf::IDeviceModelMgr* manager, MarginsRecord* record);
bool GetSpecifiedMargins(Qvpf::IDeviceModelMgr* manager, MarginsRecord* record);

}  // namespace Rk
