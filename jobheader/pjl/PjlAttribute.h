// The base of the job-header items and the line writers every item uses.
//
// An item reads settings through the device-model manager and fields of the
// job-information block and appends its lines to the output. Lines are held
// in the ANSI code page and converted to UTF-8 when the description's
// "*CapSupport_UTF8:" is "True"; each ends with the item's terminator
// ("\r\n" for PostScript, "\n" for every other kind).
//
// Values that come from users, documents or outside libraries may carry
// double quotes or control characters that would end a PJL line and start
// another: every writer removes double quotes, bytes below 0x20 and 0x7F
// from the value, and leaves the line out when that removal empties it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jobinfo/JobInfo.h"
#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// The language after the header ("PDLKind").
enum PdlKind : int {
  kPdlPostScript = 0,
  kPdlPcl = 1,  // PCL XL
  kPdlKtw = 2,
  kPdlTzgl = 3,
};

// The form of the lines.
enum JobHeaderMode : int {
  kHeaderNone = 0,    // nothing is written
  kHeaderQjcl = 1,    // bare QJCL lines
  kHeaderPjl = 2,     // PJL lines only
  kHeaderPjlQjcl = 3, // PJL, with the QJCL attributes wrapped in PJL
};

// Job types of job-information field 17.
enum PjlJobType : int {
  kJobNormal = 0,
  kJobSecure = 1,
  kJobSample = 2,
  kJobDelayed = 3,
  kJobFax = 4,
  kJobMailBox = 5,
  kJobForm = 6,
  kJobPrivateMailBox = 7,
  kJobPublicMailBox = 8,
};

// Counters rendkit computes per job for BKTP and IWASIDE2START.
struct PjlJobCounters {
  int32_t bookletCount = 0;
  uint16_t side2Start = 65535;  // 65535: no second pass
};

// Limits of user-entered strings; the table ends with id 0.
struct StringLimit {
  WORD id;
  DWORD flags;
  WORD minimum;
  WORD maximum;
};
// kStringLimitCount entries, then one of id 0.
constexpr size_t kStringLimitCount = 5;
extern const StringLimit StringLimitTable[];

enum : WORD {
  kLimitHostName = 1,      // CNAM
  kLimitJobOwner = 2,      // JOAU
  kLimitAccountName = 7,   // ACNA
  kLimitJobName = 8,       // JOBNAME and ACNA of stored jobs
  kLimitDocumentName = 9,  // DNAME comment
};

// What the items of one header read of the settings and the model's flags,
// each asked of the manager once: nothing changes them while a header is
// built, and the items read many of them again (some a dozen times).
struct PjlHeaderReads {
  std::unordered_map<std::string, std::optional<std::string>> settings;  // none: the read failed
  std::unordered_map<std::string, bool> flags;
};

// The longest line a writer formats, with its NUL.
constexpr size_t kPjlScratchSize = 1024;

class CPjlAttribute {
 public:
  CPjlAttribute(IDeviceModelMgr* manager, JobInfoBlock* jobInfo);
  virtual ~CPjlAttribute() = default;
  CPjlAttribute(const CPjlAttribute&) = delete;
  CPjlAttribute& operator=(const CPjlAttribute&) = delete;

  // Each clears a new string, runs Generate and answers the text.
  std::string Run(int mode);
  std::string Run(int mode, int pdlKind);
  std::string Run(int mode, int pdlKind, const PjlJobCounters* counters);

  // The item's body; the base writes nothing.
  virtual void Generate(std::string& out);

  // ---- support, public for the items' neighbours and the tests ----
  // True only when "*" + name + ":" reads exactly "True".
  bool IsModelFlagTrue(const char* name);
  // Job type number from field 17; 0 for anything else.
  int GetJobType();
  // Checks and possibly cuts `text` against limit `id` of this item's own
  // table; false with `error` 1 when the ANSI code page cannot hold it,
  // else ValidateJobString's status.
  bool ValidateString(WORD id, std::u16string& text, WORD& error);
  // Changes this item's copy only; false for an unknown id.
  bool SetMaxLength(WORD id, WORD length);
  const StringLimit* FindLimit(WORD id) const;
  // The current setting, else the first "DefaultOption" of the feature.
  bool GetSettingOrDefault(const char* feature, std::string& value);
  // Accounting tests shared by the account items.
  bool UsesPerJobAccountId();
  bool IsAccountingOn();
  bool UsesSecondAccountSet();
  // Reads shared with the other items of the header being built (borrowed;
  // null, the default: every read asks the manager).
  void ShareHeaderReads(PjlHeaderReads* reads) { reads_ = reads; }

 protected:
  // A setting in its text form; false (and "") when the read fails.
  bool ReadSetting(const char* feature, std::string& value);
  // True when the setting can be read and is exactly `option`.
  bool SettingIs(const char* feature, const char* option);
  const char* JobInfoString(int field) const { return JobInfo_GetString(jobInfo_, field); }

  // ---- line writers; each answers whether it wrote a line ----
  // "@PJL SET %s=%s" (quoted: "@PJL SET %s=\"%s\""); modes 2 and 3.
  bool WritePjlSet(std::string& out, const char* name, std::string_view value, bool quoted);
  // "@PJL SET JOBNAME=\"<name>\""; modes 2 and 3.
  bool WritePjlJobName(std::string& out, std::u16string_view name);
  // Mode 1 the text alone, mode 3 "@PJL SET JOBATTR=\"%s\""; an empty text
  // writes nothing.
  bool WriteJobAttr(std::string& out, std::string_view text);
  // Mode 1 "@%s=%s", mode 3 "@PJL SET JOBATTR=\"@%s=%s\"".
  bool WriteKjclAttr(std::string& out, const char* code, std::string_view value);
  // As WriteKjclAttr with a wide value, converted to UTF-8 directly when
  // UTF-8 is on, else to the ANSI code page.
  bool WriteKjclAttrW(std::string& out, const char* code, std::u16string_view value);
  // A finished line (ANSI) through the UTF-8 rule, then the terminator; a
  // line that does not fit the scratch buffer is left out whole.
  bool EmitLine(std::string& out, std::string_view line);
  // Appended as it stands, then the terminator: texts of the system's own.
  void AppendDirect(std::string& out, std::string_view line);

  IDeviceModelMgr* manager_;
  JobInfoBlock* jobInfo_;
  int mode_ = kHeaderPjlQjcl;
  int pdlKind_ = kPdlPostScript;
  const PjlJobCounters* counters_ = nullptr;
  std::string terminator_ = "\r\n";
  // This item's copy of StringLimitTable (SetMaxLength changes it).
  std::array<StringLimit, kStringLimitCount> limits_;
  PjlHeaderReads* reads_ = nullptr;
};

// Removes double quotes, bytes below 0x20 and 0x7F.
std::string StripPjlValue(std::string_view value);
std::u16string StripPjlValue(std::u16string_view value);

}  // namespace Qvpf
