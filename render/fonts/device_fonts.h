// The device's resident fonts as the graphics engine sees them: the font
// lists of a render device, one metrics block per offered font, the glyph
// set, glyph and extent metrics, character widths and the default device
// font. Records, the name table and the glyph-set resource come from the
// core through IDeviceFontSource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SettingsReaders.h"
#include "soft_fonts.h"
#include "render_core.h"
#include "win/gdi.h"
#include "win/winddi_font.h"

namespace Qvpf {

// A device-font record as the description reader gives it.
struct DeviceFontRecordData {
  std::vector<uint8_t> block;  // the data block; the body starts 6 bytes in
  std::u16string nodeName;     // the reader node's wide name
  struct ListEntry {
    uint16_t type = 0;  // 6 wide string, 3 number
    std::vector<uint8_t> value;
  };
  std::vector<ListEntry> list;
};

class IDeviceFontSource {
 public:
  virtual ~IDeviceFontSource() = default;
  // Device-font record `number` (1-based); false when there is none.
  virtual bool ReadDeviceFontRecord(uint16_t number, DeviceFontRecordData& out) = 0;
  // The device-font name table (ended by an empty entry), or null.
  virtual const Rk::DeviceFontName* DeviceFontNames() = 0;
  // The glyph-set resource (type 260, id 6) of the resource library, or null.
  virtual const void* GlyphSetResource(uint32_t* size) = 0;
  // The process-wide default glyph set.
  virtual FD_GLYPHSET* DefaultGlyphSet() = 0;
  // The font substitution table of the printer, or null.
  virtual const WCHAR* FontSubstitutionTable() = 0;
};

// Reads u16 widths of a record body; every read out of range gives 0 and
// clears `valid`.
struct WidthTableReader {
  const uint8_t* body = nullptr;
  uint32_t length = 0;
  uint32_t cursor = 0;
  uint32_t valid = 0;
  uint16_t first = 0, last = 0;
  uint32_t direct = 0, extended = 0;
  uint32_t range = 0, rangeCount = 0;
  uint32_t indirect = 0, indirectCount = 0;
  uint32_t pair = 0, pairCount = 0;
};

// Offsets inside a DeviceFontInfo block.
constexpr uint32_t kFontInfoVersion = 0x10000;
constexpr uint32_t kFontInfoMetrics = 32;
constexpr uint32_t kFontInfoReaderValid = 84;
constexpr uint32_t kFontInfoReader = 88;
constexpr uint32_t kFontInfoWidths = 184;
constexpr uint32_t kFontInfoIfi = 696;
constexpr uint32_t kFontInfoKerning = 1088;
constexpr uint32_t kIfiSlot = kFontInfoKerning - kFontInfoIfi;  // 392
static_assert(kFontInfoReader + sizeof(WidthTableReader) <= kFontInfoWidths, "width reader fits its slot");
static_assert(kFontInfoWidths + 512 == kFontInfoIfi, "widths end at the metrics");

struct DeviceFontInfoHeader {
  uint32_t version, totalSize, ifiOffset, kerningCount, kerningOffset, recordSize, recordOffset, fontId;
};

struct DeviceFontEntry {
  WCHAR* displayName = nullptr;  // at most 32 characters
  char xlName[17] = {};
  uint16_t symbolSet = 590;
  uint32_t fontId = 0;
  uint8_t pitchFamily = 0;
  uint8_t charset = 0;
  uint16_t weight = 0;
  uint32_t italic = 0;
};

// The device-font state of one render device; the core keeps it in its
// device record and points it at its services.
struct DeviceFontState {
  HANDLE heap = nullptr;
  IRenderCore* core = nullptr;
  IDeviceFontSource* source = nullptr;
  uint32_t offeredCount = 0;
  uint8_t** offered = nullptr;  // DeviceFontInfo blocks, index = engine font index - 1
  uint32_t entryCount = 0;
  DeviceFontEntry* entries = nullptr;
  uint16_t* offeredRecords = nullptr;  // record numbers, ended by 0
  Rk::DeviceFontName* names = nullptr;
  // The substitution table (face, device font pairs), loaded on first use
  // and kept for the state's life; owned by the core.
  const WCHAR* substitutionTable = nullptr;
  bool substitutionLoaded = false;
  // The soft fonts sent on the current page; a job that ends without its
  // page end leaves entries for FreeSoftFonts when the state goes away.
  SoftFontList softFonts;
};

int BuildDeviceFontList(DeviceFontState& s);
void FreeDeviceFontList(DeviceFontState& s);
const IFIMETRICS* DeviceFontMetrics(const DeviceFontState& s, uint32_t index);  // 1-based
FD_GLYPHSET* RenderQueryFontTree(DeviceFontState& s, uint32_t index);
LONG RenderQueryFontData(DeviceFontState* s, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, PVOID out,
                         ULONG size);
int FillDefaultDeviceFont(DeviceFontState& s, LOGFONTW* font);
uint16_t GetDeviceFontCharWidth(WidthTableReader& reader, uint16_t code);
uint32_t IntHypot(int32_t a, int32_t b);
// A global-memory copy of the record's block; fills the PCL XL name and the
// symbol set from the record's list, keeping what they held otherwise.
int FetchDeviceFontRecord(DeviceFontState& s, uint16_t number, uint8_t** copy, uint32_t* size, char xlName[17],
                          uint16_t* symbolSet);
// The info block of record `number` built afresh (for a substituted font),
// on the state's heap; null when it cannot be made.
uint8_t* BuildRecordFontInfo(DeviceFontState& s, uint16_t number);
int CALLBACK CollectTrueTypeFamilies(const LOGFONTW* font, const TEXTMETRICW* metric, DWORD type, LPARAM context);

}  // namespace Qvpf
