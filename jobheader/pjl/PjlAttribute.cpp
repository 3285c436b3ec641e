/*
 * Builds single header lines and gathers what is needed to decide them. A derived item overrides
 * Generate; Run stores the mode, the language kind and the matching terminator, then calls
 * Generate with an empty string and returns what it appended. The line writers test the mode
 * first, strip the value, format it into a bounded scratch line and append it with the terminator,
 * so a refused line leaves the output untouched. Settings and model flags come from the manager,
 * through a shared cache when one was attached before the run.
 */
#include "pjl/PjlAttribute.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "jobinfo/JobString.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

const StringLimit StringLimitTable[] = {
    {kLimitHostName, 0x80000 + 0xF, 0, 32},
    {kLimitJobOwner, 0x80000 + 0x40000 + 0xF, 0, 32},
    {kLimitAccountName, 0x80000 + 0x40000 + 0x20000 + 0xF, 0, 64},
    {kLimitJobName, 0x80000 + 0x40000 + 0x20000 + 0xF, 0, 64},
    {kLimitDocumentName, 0x80000 + 0x40000 + 0x20000 + 0xF, 0, 260},
    {0, 0, 0, 0},
};
// The constructor copies kStringLimitCount rows without looking for the end row, so the count and
// the table must change together: five limits plus the row of id 0 make six.
static_assert(std::size(StringLimitTable) == kStringLimitCount + 1);

namespace {

bool IsPjlUnsafe(unsigned c) { return c == '"' || c < 0x20 || c == 0x7F; }

// Formats into a scratch buffer of kPjlScratchSize bytes; false when the
// line does not fit (with its NUL).
template <class... Args>
bool FormatLine(std::string& line, const char* format, Args... args) {
  char scratch[kPjlScratchSize];
  const int n = _snprintf(scratch, sizeof scratch, format, args...);
  // A negative result means the text was cut. A result of exactly 1024 filled the buffer and left
  // no NUL, so it is refused too, and 1023 characters is the longest line.
  if (n < 0 || size_t(n) >= sizeof scratch) return false;
  line.assign(scratch, size_t(n));
  return true;
}

struct JobTypeName {
  const char* name;
  int type;
};
constexpr JobTypeName kJobTypes[] = {
    {"NormalPrint", kJobNormal},   {"SecurePrint", kJobSecure},       {"SamplePrint", kJobSample},
    {"DelayedPrint", kJobDelayed}, {"Fax", kJobFax},                  {"SaveToMailBox", kJobMailBox},
    {"Form", kJobForm},            {"PrivateMailBox", kJobPrivateMailBox}, {"PublicMailBox", kJobPublicMailBox},
};

}  // namespace

std::string StripPjlValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (!IsPjlUnsafe(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Works on UTF-16 units. Surrogate halves lie far above 0x7F, so characters outside the basic
// plane pass through whole.
std::u16string StripPjlValue(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (char16_t c : value)
    if (!IsPjlUnsafe(c)) out += c;
  return out;
}

// Each item gets its own copy of the limits, without the end row, so SetMaxLength cannot reach
// another item. Both pointers are borrowed and must outlive the item.
CPjlAttribute::CPjlAttribute(IDeviceModelMgr* manager, JobInfoBlock* jobInfo) : manager_(manager), jobInfo_(jobInfo) {
  std::copy(StringLimitTable, StringLimitTable + kStringLimitCount, limits_.begin());
}

std::string CPjlAttribute::Run(int mode) {
  // The kind and terminator stay as they were, which on a new item means PostScript and CR LF.
  mode_ = mode;
  std::string out;
  Generate(out);
  return out;
}

std::string CPjlAttribute::Run(int mode, int pdlKind) {
  mode_ = mode;
  pdlKind_ = pdlKind;
  terminator_ = pdlKind == kPdlPostScript ? "\r\n" : "\n";
  std::string out;
  Generate(out);
  return out;
}

std::string CPjlAttribute::Run(int mode, int pdlKind, const PjlJobCounters* counters) {
  // The pointer is kept after the run: a later Run without counters still sees it, so the counters
  // must live as long as the item may read them.
  counters_ = counters;
  return Run(mode, pdlKind);
}

void CPjlAttribute::Generate(std::string&) {}

// The name is given bare: "CapSupport_UTF8" is asked for as "*CapSupport_UTF8:". A failed read
// counts as false, and so does "true" in lower case.
bool CPjlAttribute::IsModelFlagTrue(const char* name) {
  if (!manager_ || !name) return false;
  auto ask = [&] {
    std::string value;
    return manager_->GetGlobalAttribute(std::string("*") + name + ":", value) == S_OK && value == "True";
  };
  if (!reads_) return ask();
  // The entry goes in as false and is filled on first use, so a failed read is remembered as well
  // and the manager is not asked again.
  const auto [at, fresh] = reads_->flags.try_emplace(name, false);
  if (fresh) at->second = ask();
  return at->second;
}

int CPjlAttribute::GetJobType() {
  const char* type = JobInfoString(kJiJobType);
  // The comparison is exact, so "fax" or "Fax " falls through to kJobNormal. strcmp needs a string
  // here, never null.
  for (const auto& t : kJobTypes)
    if (std::strcmp(type, t.name) == 0) return t.type;
  return kJobNormal;
}

const StringLimit* CPjlAttribute::FindLimit(WORD id) const {
  for (const auto& l : limits_)
    if (l.id == id) return &l;
  return nullptr;
}

bool CPjlAttribute::SetMaxLength(WORD id, WORD length) {
  for (auto& l : limits_) {
    if (l.id == id) {
      l.maximum = length;
      return true;
    }
  }
  return false;
}

// Judges the text in its ANSI form, because the limits count bytes of that code page, not UTF-16
// units. `error` is set on every path, and `text` is replaced only when the check passes.
bool CPjlAttribute::ValidateString(WORD id, std::u16string& text, WORD& error) {
  const StringLimit* limit = FindLimit(id);
  if (!limit) {
    error = kJsBlank;
    return false;
  }
  std::string ansi;
  if (!text.empty()) {
    BOOL usedDefault = FALSE;
    // This first call measures the result and reports characters the code page lacks. The length
    // is passed explicitly, so n counts no NUL.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) {
      error = 1;
      return false;
    }
    ansi.assign(size_t(n), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), ansi.data(), n, nullptr, nullptr) != n) {
      error = 1;
      return false;
    }
  }
  // Room for the maximum and its NUL, whatever the text's own length.
  ansi.resize(std::max(ansi.size(), size_t(limit->maximum)) + 1, '\0');
  WORD status = kJsEmpty;
  const bool passed = ValidateJobString(ansi.data(), limit->flags, limit->minimum, limit->maximum, &status) != 0;
  error = status;
  // ValidateJobString may have shortened the buffer in place. Reading up to the first NUL picks up
  // the cut and drops the padding: "Report" with a maximum of 4 comes back as "Repo".
  if (passed) text = AnsiToWide(ansi.c_str());
  return passed;
}

// A setting that reads as an empty string still counts as found; the default is asked for only
// when the read fails.
bool CPjlAttribute::GetSettingOrDefault(const char* feature, std::string& value) {
  if (ReadSetting(feature, value)) return true;
  std::vector<std::string> values;
  if (manager_ && manager_->GetFeatureAttribute(feature, "DefaultOption", values) == S_OK && !values.empty()) {
    value = values.front();
    return true;
  }
  value.clear();
  return false;
}

// "UseTool" overrides the selection. An unreadable AccountingSystem does not, so "UseAll" alone
// still answers true.
bool CPjlAttribute::UsesPerJobAccountId() {
  if (SettingIs("AccountingSystem", "UseTool")) return false;
  return SettingIs("AccountIDSelection", "BillingID") || SettingIs("AccountIDSelection", "UseAll");
}

bool CPjlAttribute::IsAccountingOn() {
  std::string value;
  return ReadSetting("AccountingSystem", value) && value != "None";
}

bool CPjlAttribute::UsesSecondAccountSet() {
  const JobInfoFieldSpec* spec = JobInfo_FieldSpec(kJiAccountRecord);
  // The field must be a record before it is copied into the fixed-size buffer below.
  if (!spec || spec->type != kJobInfoRecord) return false;
  BYTE record[kJobAccountRecordSize];
  if (!JobInfo_GetAccountRecord(jobInfo_, record)) return false;
  return (record[0] & kAcctFlagPopup) != 0;
}

bool CPjlAttribute::ReadSetting(const char* feature, std::string& value) {
  value.clear();
  if (!manager_ || !feature) return false;
  if (reads_) {
    // A new entry holds no value and gets one only if the read succeeds. An entry left without a
    // value therefore means a failed read, which differs from a setting that is "".
    const auto [at, fresh] = reads_->settings.try_emplace(feature);
    if (fresh) {
      std::string read;
      if (SUCCEEDED(manager_->GetValue(std::string(feature), read))) at->second = std::move(read);
    }
    if (!at->second) return false;
    value = *at->second;
    return true;
  }
  if (FAILED(manager_->GetValue(std::string(feature), value))) {
    value.clear();
    return false;
  }
  return true;
}

bool CPjlAttribute::SettingIs(const char* feature, const char* option) {
  std::string value;
  return ReadSetting(feature, value) && value == option;
}

// ---- line writers ----

bool CPjlAttribute::WritePjlSet(std::string& out, const char* name, std::string_view value, bool quoted) {
  if (mode_ == kHeaderQjcl) return false;
  const std::string clean = StripPjlValue(value);
  // An empty value is legitimate and gives "NAME="; only a value that stripping emptied drops the
  // line.
  if (clean.empty() && !value.empty()) return false;
  std::string line;
  if (!FormatLine(line, quoted ? "@PJL SET %s=\"%s\"" : "@PJL SET %s=%s", name, clean.c_str())) return false;
  return EmitLine(out, line);
}

bool CPjlAttribute::WritePjlJobName(std::string& out, std::u16string_view name) {
  if (mode_ == kHeaderQjcl) return false;
  const std::u16string clean = StripPjlValue(name);
  if (clean.empty() && !name.empty()) return false;
  std::string line;
  if (IsModelFlagTrue("CapSupport_UTF8")) {
    if (!FormatLine(line, "@PJL SET %s=", "JOBNAME")) return false;
    // The name goes from UTF-16 straight to UTF-8, which keeps characters the ANSI page lacks. The
    // line must not pass through EmitLine, which would convert it a second time.
    line = AnsiToUtf8(line) + "\"" + WideToUtf8(clean) + "\"";
    // FormatLine measured just the prefix, so the finished line is measured again, in UTF-8 bytes.
    if (line.size() >= kPjlScratchSize) return false;
    out += line;
    out += terminator_;
    return true;
  }
  if (!FormatLine(line, "@PJL SET %s=\"%S\"", "JOBNAME", clean.c_str())) return false;
  out += line;
  out += terminator_;
  return true;
}

bool CPjlAttribute::WriteJobAttr(std::string& out, std::string_view text) {
  if (text.empty() || mode_ == kHeaderPjl) return false;
  const std::string clean = StripPjlValue(text);
  if (clean.empty()) return false;
  std::string line;
  // The bare form still goes through "%s", so percent signs in the text are not taken as format
  // codes.
  if (!FormatLine(line, mode_ == kHeaderQjcl ? "%s" : "@PJL SET JOBATTR=\"%s\"", clean.c_str())) return false;
  return EmitLine(out, line);
}

bool CPjlAttribute::WriteKjclAttr(std::string& out, const char* code, std::string_view value) {
  if (mode_ == kHeaderPjl) return false;
  const std::string clean = StripPjlValue(value);
  if (clean.empty() && !value.empty()) return false;
  std::string line;
  if (!FormatLine(line, mode_ == kHeaderQjcl ? "@%s=%s" : "@PJL SET JOBATTR=\"@%s=%s\"", code, clean.c_str()))
    return false;
  return EmitLine(out, line);
}

bool CPjlAttribute::WriteKjclAttrW(std::string& out, const char* code, std::u16string_view value) {
  if (mode_ == kHeaderPjl) return false;
  const std::u16string clean = StripPjlValue(value);
  if (clean.empty() && !value.empty()) return false;
  const bool wrapped = mode_ != kHeaderQjcl;
  std::string line;
  if (IsModelFlagTrue("CapSupport_UTF8")) {
    // The wrapped prefix opens a quote that is closed after the value has been added.
    if (!FormatLine(line, wrapped ? "@PJL SET JOBATTR=\"@%s=" : "@%s=", code)) return false;
    line = AnsiToUtf8(line) + WideToUtf8(clean);
    if (wrapped) line += '"';
    if (line.size() >= kPjlScratchSize) return false;
  } else if (!FormatLine(line, wrapped ? "@PJL SET JOBATTR=\"@%s=%S\"" : "@%s=%S", code, clean.c_str())) {
    return false;
  }
  out += line;
  out += terminator_;
  return true;
}

bool CPjlAttribute::EmitLine(std::string& out, std::string_view line) {
  // The limit applies to the ANSI bytes; the converted line may grow beyond it.
  if (line.size() >= kPjlScratchSize) return false;
  if (IsModelFlagTrue("CapSupport_UTF8")) {
    const std::string utf8 = AnsiToUtf8(line);
    if (utf8.empty() && !line.empty()) return false;
    out += utf8;
  } else {
    out += line;
  }
  out += terminator_;
  return true;
}

// Nothing is stripped, converted or measured here, so values from users or documents must go
// through the other writers.
void CPjlAttribute::AppendDirect(std::string& out, std::string_view line) {
  out += line;
  out += terminator_;
}

}  // namespace Qvpf
