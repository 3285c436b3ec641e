// Settings, keywords and capability flags of the render side read through
// the device-model manager; the job-header glue; the escape-capability table
// and the checks on JPEG data handed in by escape. Every reader fails softly.
#pragma once

#include <functional>
#include <string>

#include "DeviceProperties.h"
#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
struct JobInfoBlock;
struct PjlJobCounters;
}  // namespace Qvpf

namespace Rk {

// Narrow buffers are cut to their size: a value that does not fit leaves the
// buffer empty and the answer false.
bool ReadSettingString(Qvpf::IDeviceModelMgr* manager, const char* feature, DWORD size, char* buffer);
bool ReadFeatureAttribute(Qvpf::IDeviceModelMgr* manager, const char* feature, const char* keyword, DWORD size,
                          char* buffer);
bool ReadPjlInfoMaxLength(Qvpf::IDeviceModelMgr* manager, const char* option, DWORD* number);
bool IsPaperTypeDuplexable(Qvpf::IDeviceModelMgr* manager, const char* paperType);
bool IsOutputColorPreconfigured(HANDLE printer);
bool IsQvPostScriptFeatureSet(Qvpf::IDeviceModelMgr* manager);
// 1..4 for the device modes 0..3; 0 when it cannot be read.
int GetDeviceModeCode(Qvpf::IDeviceModelMgr* manager);

// ---- Device fonts ------------------------------------------------------
struct DeviceFontName {
  WCHAR displayName[32];
  WCHAR familyName[32];
  WCHAR xfmName[32];
};
// One entry per font and an empty one; free with GlobalFree.
bool GetDeviceFontNames(Qvpf::IDeviceModelMgr* manager, DeviceFontName** table);
const DeviceFontName* FindDeviceFontByName(const DeviceFontName* table, const char* name);

// ---- Job information and the header ------------------------------------
bool CopyJobInfoText(const Qvpf::JobInfoBlock* block, char buffer[256]);
struct DocumentNames {
  WCHAR name5[261];
  WCHAR name6[16];
  WCHAR name2[261];
  WCHAR name3[257];
  WCHAR name4[261];
};
bool CopyJobInfoNames(const Qvpf::JobInfoBlock* block, DocumentNames* names);
// Empty when the stored form would pass 16 characters.
void ScramblePasswordToText(const char* clear, char buffer[17]);
bool PrepareJobSettings(Qvpf::IDeviceModelMgr* manager, const Qvpf::JobInfoBlock* block);
using SpecialPagesTicketBuilder = std::function<bool(const BYTE* record, DWORD size, std::string& out)>;
// `received` is the block that came with the job, or null. The header goes
// into a new global block the caller frees. Without `ticket` the special
// pages get the print-instruction ticket of the job's settings.
bool BuildJobHeaderText(Qvpf::IDeviceModelMgr* manager, const Qvpf::JobInfoBlock* received, char** buffer,
                        DWORD* length, bool jobStart, const Qvpf::PjlJobCounters* counters,
                        const SpecialPagesTicketBuilder& ticket = {});

// String 26102 of the resource library ("Custom") followed by n + 1.
void GetCustomPaperName(int n, WCHAR buffer[32]);

// ---- Capabilities and escapes -------------------------------------------
bool QueryCapSupportFlags(Qvpf::IDeviceModelMgr* manager, DWORD code);
// The part of the device state the escape table reads.
struct EscapeDevice {
  PropertyState* properties;  // device kind, protocol version, extension flag
  HANDLE printer;
};
// 0 supported, -1 not; `description` receives the 20 bytes of the row.
int IsEscapeFunctionSupported(const EscapeDevice* device, WORD function, BYTE* description);

// Bits 1 start of image and 2 end of image, or 0 with the component count
// of the frame header, or -1.
int ScanJpegMarkers(const BYTE* data, DWORD* components, DWORD length);
// `header` is the escape's 24-byte record. 1 drawable, else 0.
int IsDrawableJpegBlock(const BYTE* block, const BYTE* header, DWORD blockSize);

}  // namespace Rk
