/*
 * Reads printer settings out of the device model and turns them into answers for the render side:
 * plain texts, yes/no checks, a device font table, the job header and the support test for escape
 * functions. The string readers empty the caller's buffer first and copy only a value that fits
 * whole, so a failed read leaves an empty text; several checks further down build on them. The job
 * header is put together from a job block, the model and a ticket builder in a fixed order. The
 * last part judges JPEG blocks by their bytes alone, without the model.
 */
#include "SettingsReaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PlatformServices.h"
#include "RenderModule.h"
#include "constraints/CstTarget.h"
#include "description/PreConfig.h"
#include "jobinfo/JobInfo.h"
#include "model/IDeviceModelMgr.h"
#include "pjl/PjlJobHeader.h"
#include "storage/Scrambler.h"
#include "zova_ticket.h"

namespace Rk {

namespace {

// The size must cover the terminator: "True" needs 5. A value that does not fit leaves the buffer
// untouched, so the callers write an empty string first.
bool CopyOut(const std::string& value, DWORD size, char* buffer) {
  if (value.size() + 1 > size) return false;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

// Digits only: a sign, a blank or an empty text is refused, and `out` is written only after the
// whole text has passed.
bool ParseDecimal(const std::string& text, DWORD* out) {
  if (text.empty()) return false;
  DWORD v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + DWORD(c - '0');
  }
  *out = v;
  return true;
}

// Narrow to wide into a field of 32 characters, at most 31 used.
void ToWideField(const std::string& text, WCHAR field[32]) {
  std::memset(field, 0, 32 * sizeof(WCHAR));
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), field, 31);
  field[n > 0 ? std::min(n, 31) : 0] = 0;
}

DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD Le16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

// 0xC4, 0xC8 and 0xCC lie in the same range but do not start a frame in JPEG; ScanJpegMarkers
// skips them by their length like other segments.
bool IsStartOfFrame(BYTE code) {
  return (code >= 0xC0 && code <= 0xC3) || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB) ||
         (code >= 0xCD && code <= 0xCF);
}

struct EscapeRow {
  WORD function, escape;
  DWORD minimumVersion;
  DWORD values[3];
};
// Rows of one function stand with the higher minimum version first, because the lookup takes the
// first that fits. For 4354, version 0x02010000 finds the value 16 and 0x02000000 passes on to the
// row with 0.
constexpr EscapeRow kEscapeRows[] = {
    {4353, 4209, 0x02000000, {0x7F8F, 0xFF00, 0xFF00}}, {4354, 4210, 0x02010000, {16, 0, 0}},
    {4354, 4210, 0x02000000, {0, 0, 0}},                {4355, 4211, 0x02010000, {31, 0, 0}},
    {4356, 4212, 0x02000000, {0x31F, 0x8B, 0}},         {4360, 4216, 0x02000000, {1, 0, 0}},
    {4357, 4213, 0x02000000, {0, 0, 0}},                {4358, 4215, 0x02000000, {0, 0, 0}},
    {4359, 4215, 0x02000000, {0, 0, 0}},                {4368, 4224, 0x02000000, {1, 0, 0}},
    {4369, 4225, 0x02000000, {1, 0, 0}},                {4370, 4226, 0x02000000, {1, 0, 0}},
    {4371, 4227, 0x02000000, {1, 0, 0}},                {4372, 4228, 0x02000000, {1, 0, 0}},
    {4373, 4229, 0x02000000, {1, 0, 0}},                {4374, 4230, 0x02000000, {1, 0, 0}},
};

// Writes 20 bytes, low byte first whatever the machine: 4353 is 0x1101 and goes out as 01 11. The
// first value comes separately because the caller may have cleared bits in it.
void WriteRow(const EscapeRow& row, DWORD firstValue, BYTE* out) {
  auto put16 = [&](int at, WORD v) {
    out[at] = BYTE(v);
    out[at + 1] = BYTE(v >> 8);
  };
  auto put32 = [&](int at, DWORD v) {
    for (int i = 0; i < 4; ++i) out[at + i] = BYTE(v >> (8 * i));
  };
  put16(0, row.function);
  put16(2, row.escape);
  put32(4, row.minimumVersion);
  put32(8, firstValue);
  put32(12, row.values[1]);
  put32(16, row.values[2]);
}

}  // namespace

bool ReadSettingString(Qvpf::IDeviceModelMgr* manager, const char* feature, DWORD size, char* buffer) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  std::string value;
  if (!manager || !feature || manager->GetValue(std::string(feature), value) != S_OK) return false;
  return CopyOut(value, size, buffer);
}

bool ReadFeatureAttribute(Qvpf::IDeviceModelMgr* manager, const char* feature, const char* keyword, DWORD size,
                          char* buffer) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  std::vector<std::string> values;
  if (!manager || !feature || !keyword ||
      manager->GetFeatureAttribute(std::string(feature), std::string(keyword), values) != S_OK || values.empty())
    return false;
  return CopyOut(values[0], size, buffer);
}

bool ReadPjlInfoMaxLength(Qvpf::IDeviceModelMgr* manager, const char* option, DWORD* number) {
  if (!manager || !option || !number) return false;
  std::vector<std::string> values;
  if (manager->GetOptionAttribute(std::string("PJLInfo"), std::string(option), std::string("*MaxLength:"), values) !=
          S_OK ||
      values.empty())
    return false;
  return ParseDecimal(values[0], number);
}

bool IsPaperTypeDuplexable(Qvpf::IDeviceModelMgr* manager, const char* paperType) {
  if (!manager || !paperType) return false;
  Qvpf::OptionSet options;
  if (!Qvpf::EvaluateMacroConstraint(manager->GetDeviceDescription(), manager,
                                     "@CM_PaperType_CanSelectWhen_Duplex", "BypassPaperType", options))
    return false;
  return std::find(options.begin(), options.end(), std::string(paperType)) != options.end();
}

bool IsOutputColorPreconfigured(HANDLE printer) {
  if (!printer) return false;
  Qvpf::CPreConfigInfo info(printer);
  std::string option;
  return info.GetDefaultOption("OutputColor", option);
}

bool IsQvPostScriptFeatureSet(Qvpf::IDeviceModelMgr* manager) {
  char set[32], kind[32];
  return ReadSettingString(manager, "pfsst_FeatureSet", sizeof set, set) && std::strcmp(set, "QV") == 0 &&
         ReadSettingString(manager, "PDLKind", sizeof kind, kind) && std::strcmp(kind, "PS") == 0;
}

// Shifts the kinds 0 to 3 to 1 to 4, which leaves 0 free for a failed read or a kind above 3.
int GetDeviceModeCode(Qvpf::IDeviceModelMgr* manager) {
  DWORD kind = 0;
  if (GetDeviceModeKind(manager, &kind) != 0 || kind > 3) return 0;
  return int(kind) + 1;
}

bool GetDeviceFontNames(Qvpf::IDeviceModelMgr* manager, DeviceFontName** table) {
  if (!table) return false;
  *table = nullptr;
  std::vector<std::string> fonts;
  if (!manager || manager->GetDeviceFontList(fonts) != S_OK) return false;
  // One entry more than there are fonts, zeroed by GPTR: its empty xfmName is the end mark at
  // which FindDeviceFontByName stops. The finished table passes to the caller.
  auto* out = static_cast<DeviceFontName*>(GlobalAlloc(GPTR, (fonts.size() + 1) * sizeof(DeviceFontName)));
  if (!out) return false;
  for (size_t i = 0; i < fonts.size(); ++i) {
    std::vector<std::string> display, family, xfm;
    if (manager->GetDeviceFontAttribute(fonts[i], "DisplayName", display) != S_OK || display.empty() ||
        manager->GetDeviceFontAttribute(fonts[i], "*FamilyName:", family) != S_OK || family.empty() ||
        manager->GetDeviceFontAttribute(fonts[i], "*XFMName:", xfm) != S_OK || xfm.empty()) {
      // One font without all three names discards the whole table, and the caller is left with
      // null.
      GlobalFree(out);
      return false;
    }
    ToWideField(display[0], out[i].displayName);
    ToWideField(family[0], out[i].familyName);
    ToWideField(xfm[0], out[i].xfmName);
  }
  *table = out;
  return true;
}

const DeviceFontName* FindDeviceFontByName(const DeviceFontName* table, const char* name) {
  if (!table || !name) return nullptr;
  WCHAR wide[64] = {};
  // Code page 932 is tried first and strictly, so bytes invalid there fail and are read as UTF-8
  // instead. With 63 places including the terminator, a name of more than 62 characters finds
  // nothing.
  int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, name, -1, wide, 63);
  if (n <= 0) n = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 63);
  if (n <= 0) return nullptr;
  for (const DeviceFontName* e = table; e->xfmName[0]; ++e) {
    if (std::u16string_view(e->xfmName) == std::u16string_view(wide)) return e;
  }
  return nullptr;
}

bool CopyJobInfoText(const Qvpf::JobInfoBlock* block, char buffer[256]) {
  if (!buffer) return false;
  buffer[0] = 0;
  if (!block || !block->buffer) return false;
  const char* text = Qvpf::JobInfo_GetString(block, 17);
  const size_t n = std::min<size_t>(std::strlen(text), 255);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return true;
}

bool CopyJobInfoNames(const Qvpf::JobInfoBlock* block, DocumentNames* names) {
  if (!block || !block->buffer || !names) return false;
  struct Slot {
    int field;
    WCHAR* out;
    DWORD capacity;
  } slots[] = {{5, names->name5, 261}, {6, names->name6, 16}, {2, names->name2, 261},
               {3, names->name3, 257}, {4, names->name4, 261}};
  for (const Slot& s : slots) {
    // An empty field leaves its slot as it was, so the caller must have initialised `names`.
    if (Qvpf::JobInfo_GetFieldSize(block, s.field) == 0) continue;
    const char* text = Qvpf::JobInfo_GetString(block, s.field);
    CodePageToWideString(0, s.out, text, int(s.capacity));  // cut to the field, terminated
  }
  return true;
}

void ScramblePasswordToText(const char* clear, char buffer[17]) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!clear) return;
  const std::string stored = Qvpf::ScramblePassword(clear);
  // A scrambled text over 16 characters is not cut but dropped, and the buffer stays empty.
  if (stored.size() > 16) return;
  std::memcpy(buffer, stored.c_str(), stored.size() + 1);
}

// Acts on models whose PDLKind can be read and is not "PS". The result speaks for field 25 alone
// and stays false even when OffsetStacking has been set to "None".
bool PrepareJobSettings(Qvpf::IDeviceModelMgr* manager, const Qvpf::JobInfoBlock* block) {
  char kind[32];
  if (!ReadSettingString(manager, "PDLKind", sizeof kind, kind) || std::strcmp(kind, "PS") == 0) return false;
  // The driver customisation of field 25 changes nothing (no rule for it
  // exists), so nothing needs committing here.
  (void)block;
  const bool changed = false;
  std::string method;
  if (manager->GetValue(std::string("OutputMethod"), method) == S_OK && method.find("MailBin") != std::string::npos)
    manager->SetValue(std::string("OffsetStacking"), std::string("None"));
  return changed;
}

// Appends the special pages part and then the job header to one text, and returns a copy that the
// caller owns. The length leaves out the terminator. Without a job start, or when both parts add
// nothing, the answer is false with a null buffer and length 0.
bool BuildJobHeaderText(Qvpf::IDeviceModelMgr* manager, const Qvpf::JobInfoBlock* received, char** buffer,
                        DWORD* length, bool jobStart, const Qvpf::PjlJobCounters* counters,
                        const SpecialPagesTicketBuilder& ticket) {
  if (!buffer || !length) return false;
  *buffer = nullptr;
  *length = 0;
  if (!manager || !jobStart) return false;
  // A job without a block of its own gets one made for the printer: the
  // defaults with the user and computer names.
  Qvpf::JobInfoBlock own;
  const Qvpf::JobInfoBlock* block = received;
  if (!block || !block->buffer) {
    if (!Qvpf::JobInfo_Create(&own)) return false;
    own.owner = manager;
    block = &own;
  }
  // Runs before the headers are built, so that they work on the model with OffsetStacking already
  // changed.
  PrepareJobSettings(manager, block);
  std::string text;
  auto* mutableBlock = const_cast<Qvpf::JobInfoBlock*>(block);
  // Without a builder of the caller's, the job's own print-instruction ticket.
  Qvpf::ZovaTicketHolder holder{manager, nullptr};
  SpecialPagesTicketBuilder builder = ticket;
  if (!builder)
    builder = [&holder](const BYTE* record, DWORD size, std::string& out) {
      return Qvpf::BuildSpecialPagesTicket(holder, out, size, record);
    };
  Qvpf::CSpecialPagesHeader special(manager, mutableBlock, builder);
  special.Build(text);
  // `builder` may refer to `holder`, so this must follow special.Build.
  Qvpf::DestroyZovaTicketBuilder(holder);
  Qvpf::CPjlJobHeader header(manager, mutableBlock, counters);
  header.Build(text);
  // Only the block made here is destroyed, and only after the header has used it; a received one
  // stays with the caller.
  if (block == &own) Qvpf::JobInfo_Destroy(&own);
  if (text.empty()) return false;
  char* out = static_cast<char*>(GlobalAlloc(GMEM_FIXED, text.size() + 1));
  if (!out) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *buffer = out;
  *length = DWORD(text.size());
  return true;
}

// `n` counts from 0, so 0 gives "Custom1" with the fallback text. The library is used only when it
// is already loaded; nothing is loaded here.
void GetCustomPaperName(int n, WCHAR buffer[32]) {
  if (!buffer) return;
  WCHAR base[32] = {};
  HMODULE library = GetResourceLibraryHandle();
  if (!library || LoadStringW(library, 26102, base, 32) <= 0) std::memcpy(base, u"Custom", sizeof u"Custom");
  base[31] = 0;
  wsprintfW(buffer, u"%s%d", base, n + 1);
}

// Three codes are answered without the model; for the other known ones the keyword's value must be
// exactly "True", so a missing keyword means false.
bool QueryCapSupportFlags(Qvpf::IDeviceModelMgr* manager, DWORD code) {
  const char* keyword = nullptr;
  switch (code) {
    case 0x400: keyword = "*CapSupport_BOOKLET_ORDER_FACEUP:"; break;
    case 0x800: keyword = "*CapSupport_RYOBI_FONT:"; break;
    case 0x1000: keyword = "*CapSupport_HEISEI_FONT:"; break;
    case 0x10000: case 0x20000: case 0x40000: return true;
    case 0x2000000: keyword = "*CapSupport_JBA:"; break;
    case 0x4000000: keyword = "*CapSupport_QJCL_BKTP:"; break;
    case 0x20000000: keyword = "*CapSupport_FONTHDR_WO_METRICS:"; break;
    case 0xFFFF0024: keyword = "*CapSupport_ENABLE_SGL_INTERACTION:"; break;
    case 0xFFFF0026: keyword = "*CapSupport_INTERPOSER_BY_PDL:"; break;
    case 0xFFFF002A: keyword = "*CapSupport_CONST_BOXPRINT:"; break;
    case 0xFFFF002D: keyword = "*CapSupport_COMBO_BKLT_FINISHING:"; break;
    case 0xFFFF0035: keyword = "*CapSupport_SWITCH_BOOKLET_HEADERFOOTER:"; break;
    case 0xFFFF003C: keyword = "*CapSupport_PCL_NEWSECTION_COMMAND:"; break;
    default: return false;  // 0x2000 and every unknown code
  }
  char value[32];
  return ReadGpdKeywordValue(manager, keyword, sizeof value, value) && std::strcmp(value, "True") == 0;
}

// Walks the table for a row that fits function and version and passes its extra conditions: 0 when
// one does, -1 otherwise. `description` takes 20 bytes and is filled before the last conditions
// are checked, so its content counts only together with 0.
int IsEscapeFunctionSupported(const EscapeDevice* device, WORD function, BYTE* description) {
  if (!device || !device->properties) return -1;
  PropertyState* state = device->properties;
  if (function == 4354 && GetDevicePropertyInt(state, 1333) != 0) return -1;
  const DWORD version = state->escapeVersion;
  for (const EscapeRow& row : kEscapeRows) {
    if (row.function != function) continue;
    if (version < 0x02000000 || version > 0x02010000 || version < row.minimumVersion) continue;
    DWORD first = row.values[0];
    // 0x31F without the bits 0x4 and 0x8 is 0x313.
    if (function == 4356 && state->extensionFlag == 0) first &= ~DWORD(0x4 | 0x8);
    if (description) WriteRow(row, first, description);
    if (function == 4355) {
      BYTE monoPrint = 0;
      WORD type = 8;
      DWORD size = 1;
      GetDeviceProperty(5202, state, &type, &size, &monoPrint);
      char flag[64];
      const bool notChange = ReadFeatureAttribute(state->manager, "OutputColor", "*CustomizeFlag:", sizeof flag,
                                                  flag) &&
                             std::strcmp(flag, "NotChange") == 0;
      // 4355 needs all four: device kind 2, property 5202 not 1, no "NotChange" flag and no
      // preconfigured output colour.
      if (state->deviceKind != 2 || monoPrint == 1 || notChange || IsOutputColorPreconfigured(device->printer))
        continue;
    }
    if (function >= 4368 && function <= 4374 && !IsQvPostScriptFeatureSet(state->manager)) continue;
    return 0;
  }
  return -1;
}

// Walks the markers up to the first start of frame and returns 0 with the component count from it.
// Data that ends too early gives -1. An end-of-image marker before a frame adds 2 to the bit set
// by a start marker at offset 0, so FF D8 FF D9 gives 3. `components` stays 0 unless a frame was
// reached.
int ScanJpegMarkers(const BYTE* data, DWORD* components, DWORD length) {
  if (components) *components = 0;
  if (!data) return -1;
  int bits = 0;
  DWORD at = 0;
  while (at < length) {
    if (data[at] != 0xFF) {
      // Entropy-coded data: on to the next marker, past stuffed 0xFF 0x00.
      ++at;
      while (at < length && !(data[at] == 0xFF && at + 1 < length && data[at + 1] != 0x00)) ++at;
      if (at >= length) return -1;
      continue;
    }
    if (at + 1 >= length) return -1;
    const BYTE code = data[at + 1];
    if (code == 0xD8) {
      if (at != 0) return bits;
      bits |= 1;
      at += 2;
    } else if (code >= 0xD0 && code <= 0xD7) {
      at += 2;
    } else if (code == 0xFF) {
      ++at;  // a fill byte before a marker
    } else if (code == 0x00) {
      at += 2;  // a stuffed 0xFF is data
    } else if (IsStartOfFrame(code)) {
      if (DWORD(at) + 9 >= length) return -1;
      // Marker 2, length 2, precision 1, height 2 and width 2 bytes come first, so the count is at
      // 9.
      if (components) *components = data[at + 9];
      return 0;
    } else if (code == 0xD9) {
      return bits | 2;
    } else {
      if (DWORD(at) + 3 >= length) return -1;
      const DWORD segment = DWORD(data[at + 2]) << 8 | data[at + 3];
      // The length includes its own two bytes but not the marker: FF E0 00 10 at 2 leads to 2 + 2
      // + 16 = 20.
      at += 2 + segment;
    }
  }
  return -1;
}

// Tests each offset from the header and record before reading through it. `header` itself must
// have at least 24 bytes, as its size is not checked here.
int IsDrawableJpegBlock(const BYTE* block, const BYTE* header, DWORD blockSize) {
  if (!block || !header || blockSize == 0) return 0;
  auto within = [&](DWORD offset, DWORD size) {
    // The offset is tested first so that the subtraction cannot wrap. With a block of 100, offset
    // 80 and size 28 fail because only 20 bytes remain.
    return offset != 0 && offset <= blockSize && size <= blockSize - offset;
  };
  const DWORD recordOffset = Le32(header + 4);
  if (!within(recordOffset, 28)) return 0;
  const BYTE* record = block + recordOffset;
  const DWORD jpegOffset = Le32(record + 20);
  const DWORD dataHeaderOffset = Le32(record + 24);
  const DWORD jpegLength = Le32(header + 16);
  if (!within(dataHeaderOffset, 20) || !within(jpegOffset, jpegLength) || jpegLength == 0) return 0;
  const BYTE* dataHeader = block + dataHeaderOffset;
  if (Le16(record + 8) != 0 || Le16(record + 10) != 0) return 0;
  // Two values of the record must repeat those of the data header; a difference in either refuses
  // the block.
  if (Le32(record + 12) != Le32(dataHeader + 4) || Le32(record + 16) != Le32(dataHeader + 8)) return 0;
  if (Le32(dataHeader + 16) != 4) return 0;
  if (Le32(header + 12) != 0) return 0;
  const WORD rotation = Le16(header + 22);
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 0;
  DWORD components = 0;
  // One component is refused, and so is a scan that ended without a frame.
  if (ScanJpegMarkers(block + jpegOffset, &components, jpegLength) != 0 || components <= 1) return 0;
  return 1;
}

}  // namespace Rk
