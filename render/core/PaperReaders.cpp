/*
 * Reads the job's papers and margins from the model manager as strings and turns them into numbers
 * and bounded names. ReadSetting fetches the current choice of a feature, while OptionAttribute
 * fetches what the description says about one option; GetPaperDimensionOf and its like chain the
 * two. Numbers go through ParseLong and lists through SplitValues. Nothing is kept between calls,
 * so a changed setting shows in the next call. A null manager gives 0 or false, except in
 * GetDefaultPaper, which then answers A4.
 */
#include "PaperReaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "model/IDeviceModelMgr.h"

namespace Rk {

namespace {

// Only S_OK counts, so another success code such as S_FALSE is treated as a missing value.
bool ReadSetting(Qvpf::IDeviceModelMgr* m, const char* feature, std::string& value) {
  return m && m->GetValue(std::string(feature), value) == S_OK;
}

// Reads the number at the start of the text and ignores what follows it: " 12mm" gives 12. Without
// a digit after the blanks and the optional sign it answers false and leaves *out alone.
bool ParseLong(const std::string& text, LONG* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Either sign moves the index on, but only a minus sets the flag.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Checking after each digit keeps v far below the limit of long long, however long the text
    // is. 2147483648 is refused with a minus sign too, so the lowest result is -2147483647.
    if (v > 0x7FFFFFFFLL) return false;
  }
  *out = LONG(negative ? -v : v);
  return true;
}

// The values of an attribute: as listed, or the blank- or comma-separated
// parts of a single value.
std::vector<std::string> SplitValues(const std::vector<std::string>& values) {
  // A list of several values passes unchanged; only a single string is cut up, so "2100 2970" and
  // the separate values "2100", "2970" look alike to the callers.
  if (values.size() != 1) return values;
  std::vector<std::string> parts;
  std::string part;
  for (char c : values[0]) {
    if (c == ' ' || c == ',' || c == '\t') {
      // Empty parts are dropped, so the comma and blank in "40, 50" still give two parts.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last part has no separator behind it and must be added here.
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// True guarantees at least one value, which is why callers read values[0] without a check of their
// own.
bool OptionAttribute(Qvpf::IDeviceModelMgr* m, const char* feature, const std::string& option, const char* keyword,
                     std::vector<std::string>& values) {
  values.clear();
  return m && m->GetOptionAttribute(std::string(feature), option, std::string(keyword), values) == S_OK &&
         !values.empty();
}

// 0 stands for "no number". The lookup is under "PaperSize" for output papers as well, so an
// output paper gets the number of the input paper with the same name.
WORD DdmMapOf(Qvpf::IDeviceModelMgr* m, const std::string& option) {
  std::vector<std::string> values;
  LONG n = 0;
  if (!OptionAttribute(m, "PaperSize", option, "*DdmMap:", values) || !ParseLong(values[0], &n)) return 0;
  return WORD(n);
}

bool CopyName(const std::string& value, char* name, DWORD size) {
  // The extra byte is the terminator: "A4" needs a size of 3. A name that does not fit leaves the
  // buffer as it was instead of being cut.
  if (!name || value.size() + 1 > size) return false;
  std::memcpy(name, value.c_str(), value.size() + 1);
  return true;
}

// At most 31 characters.
bool CopyCut(const std::string& value, char name[32]) {
  const size_t n = value.size() < 31 ? value.size() : 31;
  std::memcpy(name, value.data(), n);
  name[n] = 0;
  return true;
}

bool DimensionOf(Qvpf::IDeviceModelMgr* m, const char* feature, const std::string& option, LONG* w, LONG* h) {
  std::vector<std::string> values;
  if (!OptionAttribute(m, feature, option, "PaperDimension", values)) return false;
  const auto parts = SplitValues(values);
  // Values after the second are ignored. The width is stored before the height is parsed, so on
  // false the outputs must not be used.
  return parts.size() >= 2 && ParseLong(parts[0], w) && ParseLong(parts[1], h);
}

bool ReadMarginEntry(Qvpf::IDeviceModelMgr* m, WORD publicNumber, WORD sizeNumber, const std::string& prefix,
                     MarginsRecord* record) {
  record->publicNumber = publicNumber;
  record->sizeNumber = sizeNumber;
  // Fields and names are paired by position, so both arrays must keep the same order.
  WORD* fields[] = {&record->left, &record->right, &record->top, &record->bottom};
  const char* names[] = {"Left", "Right", "Top", "Bottom"};
  for (int i = 0; i < 4; ++i) {
    std::string value;
    LONG n = 0;
    // One missing or unreadable margin empties the whole record, the two paper numbers included,
    // so a caller never sees half an entry.
    if (!ReadSetting(m, (prefix + names[i]).c_str(), value) || !ParseLong(value, &n)) {
      *record = MarginsRecord{};
      return false;
    }
    *fields[i] = WORD(n);
  }
  return true;
}

}  // namespace

bool IsSpecifyMarginsOn(Qvpf::IDeviceModelMgr* manager) {
  std::string v;
  return ReadSetting(manager, "SpecifyMargins", v) && v == "On";
}

WORD GetPaperSizeNumber(Qvpf::IDeviceModelMgr* manager) {
  std::string paper;
  if (!ReadSetting(manager, "PaperSize", paper)) return 0;
  // Decided before the attribute lookup, so a *DdmMap: value given for this option has no effect.
  if (paper == "SpecifySize") return kUserDefinedPaper;
  return DdmMapOf(manager, paper);
}

WORD GetOutputPaperSizeNumber(Qvpf::IDeviceModelMgr* manager) {
  std::string paper;
  if (!ReadSetting(manager, "OutputPaperSize", paper)) return 0;
  if (paper == "INITIAL") return kSameAsInputPaper;
  if (paper == "SpecifySize") return kUserDefinedPaper;
  return DdmMapOf(manager, paper);
}

// Goes from the feature's default option to that option's *DdmMap: number. The number is stored
// only when both lookups succeed.
bool GetDefaultPaperOption(Qvpf::IDeviceModelMgr* manager, WORD* number, char* name, DWORD size) {
  if (!manager || !number) return false;
  std::vector<std::string> values;
  if (manager->GetFeatureAttribute(std::string("PaperSize"), std::string("*DefaultOption:"), values) != S_OK ||
      values.empty())
    return false;
  std::vector<std::string> map;
  LONG n = 0;
  if (!OptionAttribute(manager, "PaperSize", values[0], "*DdmMap:", map) || !ParseLong(map[0], &n)) return false;
  *number = WORD(n);
  // A name too long for the buffer is no failure; the number is still valid.
  if (name) CopyName(values[0], name, size);
  return true;
}

void GetDefaultPaper(Qvpf::IDeviceModelMgr* manager, WORD* number, char* name, DWORD size) {
  WORD n = 0;
  char text[64] = {};
  if (!GetDefaultPaperOption(manager, &n, text, sizeof text)) {
    n = 9;
    std::strcpy(text, "A4");
  }
  if (number) *number = n;
  if (name) CopyName(text, name, size);
}

// On false a non-null name is always left empty, because it is cleared first and again when the
// conversion fails.
bool GetFormNameOfPaper(Qvpf::IDeviceModelMgr* manager, const char* option, WCHAR name[32]) {
  if (!name) return false;
  name[0] = 0;
  if (!option) return false;
  std::vector<std::string> type, form;
  if (!OptionAttribute(manager, "PaperSize", option, "FormType", type) || (type[0] != "0" && type[0] != "1"))
    return false;
  if (!OptionAttribute(manager, "PaperSize", option, "FormName", form) || form[0].empty()) return false;
  // The length is passed without the terminator, so none is written and the next line adds it.
  // Room for 31 characters keeps the last slot free; a longer form name makes the conversion
  // return 0 and ends as an empty name, not a cut one.
  const int n = MultiByteToWideChar(CP_ACP, 0, form[0].c_str(), int(form[0].size()), name, 31);
  name[n > 0 && n <= 31 ? n : 0] = 0;
  return name[0] != 0;
}

bool GetPaperDimension(Qvpf::IDeviceModelMgr* manager, const char* option, LONG* width, LONG* height) {
  return option && width && height && DimensionOf(manager, "PaperSize", option, width, height);
}

bool GetPaperDimensionOf(Qvpf::IDeviceModelMgr* manager, LONG* width, LONG* height) {
  std::string paper;
  return ReadSetting(manager, "PaperSize", paper) && GetPaperDimension(manager, paper.c_str(), width, height);
}

// The outputs are written only after all four numbers have been parsed, and each may be null. "40
// 50 2060 2920" gives a = 2920, b = 40, c = 2060 and d = 50.
bool GetImageableArea(Qvpf::IDeviceModelMgr* manager, const char* option, LONG* a, LONG* b, LONG* c, LONG* d) {
  if (!option) return false;
  std::vector<std::string> values;
  if (!OptionAttribute(manager, "PaperSize", option, "ImageableArea", values)) return false;
  const auto parts = SplitValues(values);
  LONG v[4];
  if (parts.size() < 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!ParseLong(parts[size_t(i)], &v[i])) return false;
  if (a) *a = v[3];
  if (b) *b = v[0];
  if (c) *c = v[2];
  if (d) *d = v[1];
  return true;
}

// Unlike GetImageableArea, this needs all four outputs.
bool GetImageableAreaOf(Qvpf::IDeviceModelMgr* manager, LONG* a, LONG* b, LONG* c, LONG* d) {
  std::string paper;
  return a && b && c && d && ReadSetting(manager, "PaperSize", paper) &&
         GetImageableArea(manager, paper.c_str(), a, b, c, d);
}

// The output feature's own dimension comes first; without a usable one, the option of the same
// name under "PaperSize" is tried.
bool GetOutputPaperDimension(Qvpf::IDeviceModelMgr* manager, const char* option, LONG* width, LONG* height) {
  if (!option || !width || !height) return false;
  return DimensionOf(manager, "OutputPaperSize", option, width, height) ||
         DimensionOf(manager, "PaperSize", option, width, height);
}

bool GetOutputPaperDimensionOf(Qvpf::IDeviceModelMgr* manager, LONG* width, LONG* height) {
  std::string paper;
  return ReadSetting(manager, "OutputPaperSize", paper) &&
         GetOutputPaperDimension(manager, paper.c_str(), width, height);
}

bool GetPaperSizeName(Qvpf::IDeviceModelMgr* manager, char name[32]) {
  if (!name) return false;
  name[0] = 0;
  std::string paper;
  return ReadSetting(manager, "PaperSize", paper) && CopyCut(paper, name);
}

bool GetOutputPaperSizeName(Qvpf::IDeviceModelMgr* manager, char name[32]) {
  if (!name) return false;
  name[0] = 0;
  std::string paper;
  if (!ReadSetting(manager, "OutputPaperSize", paper)) return false;
  // This value names no paper itself, so the input paper's name is given.
  if (paper == "INITIAL") return GetPaperSizeName(manager, name);
  return CopyCut(paper, name);
}

// Looks for the paper's name in the six numbered entries and otherwise takes the common margins.
// The first entry with the name decides.
bool GetMarginsForPaper(Qvpf::IDeviceModelMgr* manager, WORD publicNumber, WORD sizeNumber, const char* paper,
                        MarginsRecord* record) {
  if (!record || !paper) return false;
  std::string perSize;
  if (ReadSetting(manager, "SpecifyMarginsPaperSize", perSize) && perSize == "On") {
    for (int i = 1; i <= 6; ++i) {
      const std::string prefix = "MarginsEntry" + std::to_string(i) + "_";
      std::string entry;
      if (!ReadSetting(manager, (prefix + "PaperSize").c_str(), entry) || entry == "NotDefined" || entry != paper)
        continue;
      // A matching entry with a missing margin makes the call fail; it does not fall back to the
      // common margins.
      return ReadMarginEntry(manager, publicNumber, sizeNumber, prefix, record);
    }
  }
  // The caller's sizeNumber is replaced here, which marks the record as holding the common
  // margins.
  return ReadMarginEntry(manager, publicNumber, kUserDefinedPaper, "Margins_", record);
}

bool GetCurrentMargins(Qvpf::IDeviceModelMgr* manager, MarginsRecord* record) {
  if (!record) return false;
  std::string code;
  LONG publicNumber = 0;
  // A missing or unreadable code becomes 0 and does not stop the margins from being read.
  if (!ReadSetting(manager, "dmPaperSize", code) || !ParseLong(code, &publicNumber)) publicNumber = 0;
  const WORD sizeNumber = GetPaperSizeNumber(manager);
  char name[32];
  // Without a "PaperSize" setting the call ends here and the record stays untouched.
  if (!GetPaperSizeName(manager, name)) return false;
  return GetMarginsForPaper(manager, WORD(publicNumber), sizeNumber, name, record);
}

bool GetSpecifiedMargins(Qvpf::IDeviceModelMgr* manager, MarginsRecord* record) {
  // With the switch off the record keeps its contents, whereas a failed margin read clears it.
  if (!record || !IsSpecifyMarginsOn(manager)) return false;
  return GetCurrentMargins(manager, record);
}

}  // namespace Rk
