/*
 * Asks a printer for its configuration and stores the replies as driver settings. Execute drives a
 * query: it picks a local or network source, gathers the driver strings, opens a session, reads
 * back the address, turns device attributes into option names and closes the session. The answer
 * rules fill answers_, which is checked as a whole before it is written to data_. Tray paper is
 * collected after that because tray numbering depends on the composition just answered. The rules
 * need session_ open, so the session is closed last. A separate routine starts the status monitor
 * program registered for the driver.
 */
#include "AdcControl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "constraints/CstMessages.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "devmode/Customize.h"
#include "model/SettingTests.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr LONG kFailed = 1;
// Counts as success in Ok, but Execute applies answers only on an exact 0, so the two codes are
// not interchangeable.
constexpr LONG kSecondSuccess = 8;
bool Ok(LONG rc) { return rc == 0 || rc == kSecondSuccess; }

// Holds its own copies of the strings, because the pointers in PRINTER_INFO_2W refer to a buffer
// that is freed when ReadPrinterInfo2 returns.
struct PrinterInfo2 {
  std::u16string printer, port, driver;
  DWORD attributes = 0;
};

bool ReadPrinterInfo2(HANDLE printer, PrinterInfo2& out) {
  if (!printer) return false;
  DWORD needed = 0;
  // The first call only asks for the size. It is expected to fail, so its result is ignored and
  // needed is checked instead; it stays 0 when the handle is unusable.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  // The spooler may leave any of these pointers null; they become empty strings here.
  auto text = [](LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); };
  out.printer = text(info->pPrinterName);
  out.port = text(info->pPortName);
  out.driver = text(info->pDriverName);
  out.attributes = info->Attributes;
  return true;
}

// Drive and directory of the driver's first dependent file.
bool DriverFileFolder(HANDLE printer, std::u16string& folder) {
  // Same two-step size query as in ReadPrinterInfo2.
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_3W)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) return false;
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buffer.data());
  // pDependentFiles is a list of strings ended by an empty one, so a first character of zero means
  // an empty list. The assignment below stops at the first terminator and takes just the first
  // file.
  if (!info->pDependentFiles || !*info->pDependentFiles) return false;
  std::u16string first = info->pDependentFiles;
  size_t slash = first.find_last_of(u"\\/:");
  if (slash == std::u16string::npos) return false;
  // Keeps the separator, so a file name can be appended directly: C:\drv\a.dll gives C:\drv\.
  folder = first.substr(0, slash + 1);
  return true;
}

// Accepts a decimal number that runs to the end of the text; "12x" and "" are refused. On failure
// value is left as it was, so callers set it beforehand.
bool ParseLong(const std::string& text, LONG& value) {
  if (text.empty()) return false;
  // strtol reports overflow only through errno and never clears it, so an old error would
  // otherwise be mistaken for a new one.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<LONG>(v);
  return true;
}

// "a.b.c" packed as (a * 256 + b) * 256 + c; 0 when it cannot be read.
DWORD PackVersion(const std::string& text) {
  if (text.empty() || text.size() > 31) return 0;
  // Parts that are not given stay 0, so "1.2" packs to (1 * 256 + 2) * 256 + 0 = 66048.
  DWORD parts[3] = {0, 0, 0};
  size_t start = 0;
  // The <= lets a trailing dot reach the empty-part check: "1." fails instead of reading as 1.
  // Text after a third dot is ignored.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Nine digits at most keep the value within a DWORD.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9) return 0;
    parts[i] = static_cast<DWORD>(std::strtoul(part.c_str(), nullptr, 10));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return (parts[0] * 256 + parts[1]) * 256 + parts[2];
}

// Pairs a name used by the device with the driver's option name. The HCFTray rule reuses it with
// an attribute name in the device field.
struct NameRow {
  const char* device;
  const char* option;
};

// Searched from the top by LookupNamed with an exact, case-sensitive comparison. Several device
// names may share an option, as both letterhead rows do, but a repeated device name would never
// get past its first row.
constexpr NameRow kPaperTypes[] = {
    {"", "None"},
    {"fineQuality", "Bond"},
    {"fineQuality(reverse)", "BondBackside"},
    {"fineQuality(heavyWeight2)", "FineThick2"},
    {"stationery", "Plain"},
    {"stationeryS1", "PlainS1"},
    {"reverse", "PlainBackside"},
    {"stationeryS1(reverse)", "PlainBacksideS1"},
    {"recycled", "Recycled"},
    {"recycledS1", "RecycledS1"},
    {"recycled(reverse)", "RecycledBackside"},
    {"lightWeight", "Thin"},
    {"heavyWeight", "Thick1"},
    {"heavyWeight(reverse)", "Thick1Backside"},
    {"heavyWeightS1", "Thick1S1"},
    {"heavyWeightA", "Thick1A"},
    {"heavyWeightA(reverse)", "Thick1ABackside"},
    {"heavyWeightB", "Thick1B"},
    {"heavyWeightB(reverse)", "Thick1BBackside"},
    {"heavyWeightC", "Thick1C"},
    {"heavyWeightC(reverse)", "Thick1CBackside"},
    {"heavyWeightS", "Thick1S"},
    {"heavyWeightS(reverse)", "Thick1SBackside"},
    {"heavyWeight2", "Thick2"},
    {"heavyWeight2(reverse)", "Thick2Backside"},
    {"heavyWeight2S1", "Thick2S1"},
    {"heavyWeight2A", "Thick2A"},
    {"heavyWeight2A(reverse)", "Thick2ABackside"},
    {"heavyWeight2B", "Thick2B"},
    {"heavyWeight2B(reverse)", "Thick2BBackside"},
    {"heavyWeight2C", "Thick2C"},
    {"heavyWeight2C(reverse)", "Thick2CBackside"},
    {"heavyWeight2D", "Thick2D"},
    {"heavyWeight2D(reverse)", "Thick2DBackside"},
    {"heavyWeight2S", "Thick2S"},
    {"heavyWeight2S(reverse)", "Thick2SBackside"},
    {"heavyWeight3", "Thick3"},
    {"heavyWeight3(reverse)", "Thick3Backside"},
    {"heavyWeight1F", "Thick_F"},
    {"heavyWeightFA", "Thick_FA"},
    {"heavyWeightFB", "Thick_FB"},
    {"heavyWeightFC", "Thick_FC"},
    {"heavyWeightFS", "Thick_FS"},
    {"transparency", "OHP"},
    {"pre-punched", "Punched"},
    {"letterhead", "LetterHead"},
    {"stationery(letterhead)", "LetterHead"},
    {"preprinted", "PrePrinted"},
    {"labels", "Label"},
    {"labels1", "Label1"},
    {"labels2", "Label2"},
    {"labels3", "Label3"},
    {"tabHeavyWeight1", "Tab1"},
    {"tabHeavyWeight2", "Tab2"},
    {"coated", "Coated1"},
    {"coated(reverse)", "Coated1Backside"},
    {"coatedA", "Coated1A"},
    {"coatedB", "Coated1B"},
    {"coated2", "Coated2"},
    {"coated2(reverse)", "Coated2Backside"},
    {"coated3", "Coated3"},
    {"coated3(reverse)", "Coated3Backside"},
    {"coated1F", "Coated_F"},
    {"tackFilm", "TackFilm"},
    {"envelope", "Envelope"},
    {"postCard", "Hagaki"},
    {"postCard(reverse)", "HagakiBackside"},
    {"xxxxx", "Glossy"},
    {"stationery(color)", "Colored"},
    {"stationery(color reverse)", "ColoredBackside"},
    {"special", "Special"},
    {"customPaper", "Custom_PaperType01"},
    {"customPaper2", "Custom_PaperType02"},
    {"customPaper3", "Custom_PaperType03"},
    {"customPaper4", "Custom_PaperType04"},
    {"customPaper5", "Custom_PaperType05"},
    {"preprintedS1", "PlainS1_PrePrinted"},
    {"preprintedLightWeight", "Thin_PrePrinted"},
    {"preprintedHeavyWeight1", "Thick1_PrePrinted"},
    {"preprintedHeavyWeight2", "Thick2_PrePrinted"},
    {"preprintedHeavyWeight1S1", "Thick1S1_PrePrinted"},
    {"preprintedHeavyWeight2S1", "Thick2S1_PrePrinted"},
    {"other", "Other"},
};
// Stops the build when a row is added or lost without the count being changed too.
static_assert(std::size(kPaperTypes) == 83);

constexpr NameRow kPaperColors[] = {
    {"white", "White"},     {"blue", "Blue"},     {"yellow", "Yellow"},       {"green", "Green"},
    {"pink", "Pink"},       {"transparent", "Clear"}, {"ivory", "Ivory"},     {"gray", "Gray"},
    {"buff", "Buff"},       {"goldenrod", "Goldenrod"}, {"red", "Red"},       {"orange", "Orange"},
    {"custom1", "Custom01"}, {"custom2", "Custom02"}, {"custom3", "Custom03"}, {"custom4", "Custom04"},
    {"custom5", "Custom05"}, {"other", "Other"},   {"xxxxx", "Auto"},
};
static_assert(std::size(kPaperColors) == 19);

// The option comes first here, the reverse of NameRow, so rows cannot be copied between the tables
// unchanged.
struct BoolRow {
  const char* option;
  const char* attribute;
};
// Options answered directly with "True" or "False" from a boolean attribute. A name listed here
// never reaches the special rules further down in ApplyRow.
constexpr BoolRow kBoolRows[] = {
    {"HardDisk", "HardDisk"},
    {"RamDisk", "RamDisk"},
    {"DuplexOption", "DuplexModule"},
    {"SeparatorsCoversTray", "FinisherInterposer"},
    {"SideOutputTray", "OutTraySide"},
    {"BookletTray", "FinisherBooklet"},
    {"TriFoldOutputTray", "FinisherFolder"},
    {"TrimmerSquareFold", "TrimmerSquareFold"},
    {"CoilPunch", "CoilPuncher"},
    {"InnerOutputTray", "OutTrayCenter2"},
    {"MailboxTray", "OutTrayMailBox"},
    {"FaxModule", "FAXUnit"},
    {"Stacker", "OutTrayHCS"},
};

// Integer answers written "True" when the test holds.
enum class IntTest { kIsOne, kIsTwo, kNotZero, kAtLeast999 };
// The attribute is read as an integer and test decides between "True" and "False".
struct IntRow {
  const char* option;
  const char* attribute;
  IntTest test;
};
constexpr IntRow kIntRows[] = {
    {"EnvelopeTraySetting", "EnvelopeTraySetting", IntTest::kIsOne},
    {"EnvelopeFuser", "UseEnvelopeAsPaperType", IntTest::kIsOne},
    {"SmallSizeFeederSetting", "SmallTraySetting", IntTest::kIsOne},
    {"FaxKit2", "FAXType", IntTest::kIsTwo},
    {"PhonebookExpansion", "FAXMaxSpeedDial", IntTest::kAtLeast999},
    {"CancelGlossLimitation", "PrintLimitedOffCoating1", IntTest::kNotZero},
    {"SpeedModeSetting", "SpeedModeSetting", IntTest::kNotZero},
};

bool Holds(IntTest test, LONG v) {
  switch (test) {
    case IntTest::kIsOne: return v == 1;
    case IntTest::kIsTwo: return v == 2;
    case IntTest::kNotZero: return v != 0;
    case IntTest::kAtLeast999: return v >= 999;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

}  // namespace

CADCInfomationControl::~CADCInfomationControl() { CloseSession(); }

// The handle must go back to the source that opened it, so this has to run before source_ is
// replaced. Clearing session_ makes a repeated call do nothing, which Execute relies on after
// ReadBackAddress has already closed the session.
void CADCInfomationControl::CloseSession() {
  if (session_ && source_) source_->CloseDevice(session_);
  session_ = nullptr;
}

// ---- choice of source ----

bool CADCInfomationControl::IsLocalPort() {
  // Once a source exists the choice is not worked out again. Before that, a failed capability or
  // printer check returns false without being cached, so the next call tries again.
  if (source_ || localKnown_) return local_;
  std::string capable;
  if (FAILED(data_->GetGlobalAttributeText("*CapSupport_LOCAL_ADC:", capable)) || capable != "True") return false;
  PrinterInfo2 info;
  // The port name is considered only when the printer's attributes contain bit 0x800.
  if (!ReadPrinterInfo2(data_->GetPrinterHandle(), info) || !(info.attributes & 0x800)) return false;
  const std::u16string& port = info.port;
  // The parallel ports must match in full, colon included, while any name starting with USB is
  // accepted, such as USB001.
  local_ = port == u"LPT1:" || port == u"LPT2:" || port == u"LPT3:" || port.rfind(u"USB", 0) == 0;
  localKnown_ = true;
  return local_;
}

// ---- the query ----

LONG CADCInfomationControl::Execute(WORD mode, std::string& address) {
  // IsLocalPort has to be asked before source_ is assigned, since it returns the cached answer
  // once a source is set. Each query gets a new source object.
  if (IsLocalPort())
    source_ = std::make_unique<CADCIFLocal>(data_->GetPrinterHandle());
  else
    source_ = std::make_unique<CADCIFNet>();
  mode_ = mode;

  // Stays at failure when PrepareQuery gives up before any session is opened.
  LONG result = kFailed;
  if (PrepareQuery()) result = OpenQuerySession();

  // An automatic query skips the read-back and reports the stored address, unless QueryAtAddress
  // supplied the address, in which case the device's own reply is wanted.
  bool readBack = !(mode_ == kAutomatic && !externalAddress_);
  bool go = true;
  if (readBack && !ReadBackAddress(result)) {
    // A session that answered but whose address could not be read is a
    // failed query, not a success with nothing applied.
    if (addressReadFailed_) result = kFailed;
    // The caller's address stays untouched on this path, and nothing is applied.
    go = false;
  }
  if (go) {
    // Without a read-back this is the address PrepareQuery loaded, and it is handed out even when
    // the query failed.
    address = networkAddress_;
    if (result == 0 && mode_ != kAddressLookup && !ApplyAnswers()) result = kFailed;
  }
  // Must come after ApplyAnswers, whose rules still read attributes through the session.
  CloseSession();
  return result;
}

// Loads what OpenQuerySession needs into members. The string libraries, printer information,
// driver folder and query library name are required; the language, address, community and
// remaining keywords may be missing.
bool CADCInfomationControl::PrepareQuery() {
  if (!data_->GetLayoutAttribute("String", stringLibraries_)) return false;
  data_->GetValue("NetworkAddress", networkAddress_);
  std::u16string lang;
  // Zero means no language, and OpenQuerySession then leaves that attribute unset. The reset keeps
  // an earlier query's value from being reused.
  languageId_ = 0;
  if (data_->LoadStringFromDlls(stringLibraries_, 8308, lang)) {
    LONG id = 0;
    // The id is passed on as a WORD, so anything outside 1 to 65535 is dropped rather than cut
    // short.
    if (ParseLong(WideToUtf8(lang), id) && id > 0 && id <= 0xFFFF) languageId_ = static_cast<WORD>(id);
  }
  HANDLE printer = data_->GetPrinterHandle();
  PrinterInfo2 info;
  if (!ReadPrinterInfo2(printer, info)) return false;
  driverName_ = WideToAnsi(info.driver);
  portName_ = WideToAnsi(info.port);
  std::u16string folder;
  if (!DriverFileFolder(printer, folder)) return false;
  std::string library;
  data_->GetGlobalAttributeText("*DriverADCDLL:", library);
  if (library.empty()) return false;
  // folder already ends in a separator, so the library name follows directly.
  queryDllPath_ = WideToAnsi(folder) + library;
  // Clears the member when the keyword is missing, so a value from an earlier query cannot
  // survive.
  auto keyword = [this](const char* name, std::string& value) {
    if (FAILED(data_->GetGlobalAttributeText(name, value))) value.clear();
  };
  keyword("*AddResoDLL:", addResoDll_);
  keyword("*DeviceDLL:", deviceDll_);
  keyword("*SysObjectID:", sysObjectId_);
  if (FAILED(data_->GetValue("CommunityName", communityName_))) communityName_.clear();
  return true;
}

// Opens the device, sets the query attributes and then selects the printer. session_ is set only
// when all of it succeeds; otherwise the handle is closed here and the failing step's code is
// returned.
LONG CADCInfomationControl::OpenQuerySession() {
  if (!source_->SetQueryDllPath(queryDllPath_.c_str())) return kFailed;
  void* handle = source_->OpenDevice(addResoDll_.c_str(), deviceDll_.c_str(), 0);
  if (!handle) return kFailed;
  LONG rc = 0;
  // Records the latest code while reporting success or failure, so after the chain rc belongs to
  // the last step that ran. On success that is SelectDevice, whose second success code therefore
  // reaches the caller.
  auto step = [&](LONG code) {
    rc = code;
    return Ok(code);
  };
  // The && chain stops at the first failure, and the attributes are set before SelectDevice. The
  // try address is sent only for the address lookup and automatic modes, and only when one is
  // stored.
  bool ok = (languageId_ == 0 || step(source_->SetAttribute(handle, "_QVZADC_LangId", &languageId_))) &&
            step(source_->SetAttribute(handle, "_QVZADC_Mode", &mode_)) &&
            ((mode_ != kAddressLookup && mode_ != kAutomatic) || networkAddress_.empty() ||
             step(source_->SetAttribute(handle, "_QVZADC_EWSTryAddress", networkAddress_.c_str()))) &&
            step(source_->SetAttribute(handle, "_QVZADC_CommunityName", communityName_.c_str())) &&
            step(source_->SelectDevice(handle, owner_, portName_.c_str(), driverName_.c_str(), sysObjectId_.c_str()));
  if (!ok) {
    source_->CloseDevice(handle);
    return rc;
  }
  // From here CloseSession is responsible for the handle.
  session_ = handle;
  return rc;
}

bool CADCInfomationControl::ReadBackAddress(LONG result) {
  // Lets Execute tell an unreadable address, which turns the result into a failure, from a query
  // that got no answer and already carries its own code.
  addressReadFailed_ = false;
  // A lookup insists on an exact 0; the second success code yields no address in this mode.
  if (mode_ == kAddressLookup && result != 0) return false;
  // Nothing answered: the stored address stays as the user set it.
  if (!Ok(result) || !session_) return false;
  char address[256] = {};
  if (!Ok(source_->GetValueString(session_, "_QVZADC_NetworkAddress", 0, address, sizeof(address)))) {
    CloseSession();
    addressReadFailed_ = true;
    return false;
  }
  // These modes keep the address in the member only and leave data_ alone. Whether to store it is
  // up to the caller, as in QueryAtAddress.
  if (mode_ == kAddressLookup || mode_ == kAutomatic) {
    networkAddress_ = address;
    return true;
  }
  char community[32] = {};
  if (!Ok(source_->GetValueString(session_, "_QVZADC_CommunityName", 0, community, sizeof(community)))) {
    CloseSession();
    addressReadFailed_ = true;
    return false;
  }
  // The community is written only when the device reports a different one; the address below is
  // written every time.
  if (communityName_ != community) {
    communityName_ = community;
    data_->SetValue("CommunityName", communityName_);
  }
  data_->SetValue("NetworkAddress", address);
  networkAddress_ = address;
  return true;
}

// Collects the answers, checks them all, then writes them. False means a customised setting
// refused an answer, and Execute then reports a failed query.
bool CADCInfomationControl::ApplyAnswers() {
  std::list<std::string> names;
  data_->EnumOptionsList("InstallableOptionList", names, 0);
  // Drops answers from an earlier query, which GetEffectiveValue would otherwise prefer to the
  // stored settings.
  answers_.clear();
  ApplyInstallableOptionAnswers(names);

  CDriverCustomizeInfo customize(data_->GetDeviceModelMgr(), nullptr, data_->GetPrinterHandle());
  // The check runs over all answers before the first SetValue, so a refusal leaves none of them
  // half applied. An answer is refused when its feature is marked as not changeable and the answer
  // is not its fixed default.
  for (const auto& [feature, option] : answers_) {
    if (customize.IsNotChange(feature) && !customize.IsFixedDefault(feature, option)) {
      std::u16string libraries;
      if (data_->GetLayoutAttribute("String", libraries)) {
        CCstMessage_116 message(data_, libraries, owner_);
        message.Show();
      }
      answers_.clear();
      return false;
    }
  }
  for (const auto& [feature, option] : answers_) data_->SetValue(feature, option);

  // Uses answers_ through GetEffectiveValue, so the map must still be filled. A failure here only
  // skips the tray values; the query still counts as successful.
  std::map<std::string, std::string> trays;
  if (CollectTrayPaper(trays) == S_OK)
    for (const auto& [name, value] : trays) data_->SetValue(name, value);

  // Only an interactive query has the new settings evaluated as a whole. The solutions are written
  // last and may replace values set just above.
  if (mode_ == kInteractive) {
    CFinalSolutionsInfo solutions;
    if (data_->EvaluateSettingChange(nullptr, 0, "AllProp", "OPEN", solutions))
      for (const auto& entry : solutions.GetSolutions()) data_->SetValue(entry.feature, entry.option);
  }
  return true;
}

void CADCInfomationControl::QueryAndReport(std::string& address) {
  LONG result = Execute(kInteractive, address);
  std::string bidi;
  // Either success code turns this feature on, whereas the result text below uses its first string
  // only for an exact 0.
  if (SUCCEEDED(GetBidiFeatureName(data_, bidi))) data_->SetValue(bidi, Ok(result) ? "On" : "Off");
  std::u16string text;
  if (data_->LoadString(result == 0 ? 30107 : 30108, text)) data_->SetSettingW("ADCResult", text);
}

LONG CADCInfomationControl::QueryAtAddress(const std::string& address, const std::string& community) {
  // Makes Execute read the address back although the mode is automatic.
  externalAddress_ = true;
  std::string keptAddress, keptCommunity;
  data_->GetValue("NetworkAddress", keptAddress);
  data_->GetValue("CommunityName", keptCommunity);
  // PrepareQuery takes both values from data_, so the given ones have to be stored for the
  // duration of the query. The previous ones are kept for restoring.
  data_->SetValue("NetworkAddress", address);
  data_->SetValue("CommunityName", AnsiToUtf8(community));
  // Execute leaves this unchanged when the read-back fails.
  std::string out = address;
  LONG result = Execute(kAutomatic, out);
  // The address found is kept only on an exact 0; any other result brings back the old one. The
  // community is restored either way.
  data_->SetValue("NetworkAddress", result == 0 ? out : keptAddress);
  data_->SetValue("CommunityName", keptCommunity);
  externalAddress_ = false;
  return result;
}

// ---- local status monitor ----

std::u16string QuoteArgument(const std::u16string& argument) {
  // Quotes one command-line argument so that the usual Windows argument parsing returns it
  // unchanged. Backslashes are special there only in front of a quote, so a run of them is counted
  // and written once the next character is known.
  std::u16string out = u"\"";
  size_t slashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    if (c == u'"') {
      // Doubles the run and adds one more backslash to escape the quote itself: one backslash
      // before a quote becomes three.
      out.append(slashes * 2 + 1, u'\\');
    } else {
      out.append(slashes, u'\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, u'\\');
  out += u'"';
  return out;
}

bool CADCInfomationControl::LaunchLocalStatusMonitor() {
  std::string regKey, regPrn, regVal;
  if (FAILED(data_->GetGlobalAttributeText("*LEWSMonitorRegKey:", regKey)) ||
      FAILED(data_->GetGlobalAttributeText("*LEWSMonitorRegPrn:", regPrn)) ||
      FAILED(data_->GetGlobalAttributeText("*LEWSMonitorRegVal:", regVal)))
    return false;
  PrinterInfo2 info;
  if (!ReadPrinterInfo2(data_->GetPrinterHandle(), info)) return false;
  std::u16string key = Utf8ToWide(regKey), value = Utf8ToWide(regVal);
  // This key is opened just to see that it exists for the driver. The program path is then read
  // from the parent key.
  std::u16string driverKey = key + Utf8ToWide(regPrn) + info.driver;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, driverKey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  std::u16string path;
  bool read = false;
  if (RegQueryValueExW(k, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    // Registry strings need not be terminated, so the buffer is zeroed and larger than the
    // reported size, and the scan below is also bounded by limit.
    std::vector<BYTE> buffer(size_t{size} * 2, 0);
    DWORD got = size;
    if (RegQueryValueExW(k, value.c_str(), nullptr, &type, buffer.data(), &got) == ERROR_SUCCESS) {
      const auto* chars = reinterpret_cast<const char16_t*>(buffer.data());
      // Converts bytes to characters. The smaller size is used in case the value changed between
      // the two calls.
      size_t limit = std::min(got, size) / sizeof(char16_t);
      size_t n = 0;
      while (n < limit && chars[n]) ++n;
      path.assign(chars, n);
      read = true;
    }
  }
  RegCloseKey(k);
  if (!read || path.empty()) return false;

  // The path is quoted because it may contain spaces. The printer name can hold quotes or trailing
  // backslashes too, so it goes through QuoteArgument.
  std::u16string command = u"\"" + path + u"\" /L:" + QuoteArgument(info.printer);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, so it needs the string's own writable buffer. With
  // no separate program name, the program is taken from the quoted first part.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // Closing the handles does not end the program; it runs on and nothing waits for it.
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

// ---- answers ----

std::optional<std::string> CADCInfomationControl::Bool(const char* attribute) {
  // An empty result means no session or no usable reply, which callers can tell from a real
  // "False". Comparing an empty result with "True" or "False" yields false in both cases.
  WORD v = 0;
  if (!session_ || !Ok(source_->GetValueBoolean(session_, attribute, 0, &v))) return std::nullopt;
  return std::string(v ? "True" : "False");
}

std::optional<LONG> CADCInfomationControl::Int(const char* attribute) {
  // Empty on the same conditions as Bool, so a reported 0 stays distinct from no reply.
  LONG v = 0;
  if (!session_ || !Ok(source_->GetValueInteger(session_, attribute, 0, &v))) return std::nullopt;
  return v;
}

// Gives the first listed default, or an empty string when the feature has none.
std::string CADCInfomationControl::FirstDefault(const std::string& feature) {
  std::vector<std::string> values;
  if (FAILED(data_->GetFeatureAttributeList(feature, "DefaultOption", values)) || values.empty()) return {};
  return values.front();
}

HRESULT CADCInfomationControl::GetEffectiveValue(const std::string& name, std::string& value) {
  // Prefers an answer from the running query, which is not in data_ while the rules are at work.
  // An empty answer counts as missing and falls back to the stored setting.
  auto it = answers_.find(name);
  if (it != answers_.end() && !it->second.empty()) {
    value = it->second;
    return S_OK;
  }
  return data_->GetValue(name, value);
}

bool CADCInfomationControl::IsOptionHidden(const std::string& feature, const std::string& option) {
  CCstOptionsInfo constrained;
  if (!data_->GetConstrainedOptions(nullptr, 0, feature, constrained)) return false;
  // Only the hide action counts; an option constrained in some other way is still treated as
  // visible. If the constraints cannot be obtained, nothing is considered hidden.
  for (const auto& entry : constrained.GetEntries())
    if (entry.option == option && entry.action == kActionHide) return true;
  return false;
}

bool CADCInfomationControl::FindOptionByCodeName(const std::string& feature, const std::string& deviceName,
                                                 std::string& option) {
  // Searches the options for one whose first *TalvorName: value equals the device's name. option
  // is written only on a match.
  std::vector<std::string> options;
  if (FAILED(data_->EnumOptions(feature, options, 0))) return false;
  for (const auto& candidate : options) {
    std::vector<std::string> values;
    if (SUCCEEDED(data_->GetOptionAttributeList(feature, candidate, "*TalvorName:", values)) && !values.empty() &&
        values.front() == deviceName) {
      option = candidate;
      return true;
    }
  }
  return false;
}

void CADCInfomationControl::ApplyInstallableOptionAnswers(const std::list<std::string>& names) {
  // The list order matters: PunchRule looks at the Finisher answer, and sees the stored setting
  // instead if Finisher comes later in the list.
  for (const auto& name : names) ApplyRow(name);
}

void CADCInfomationControl::ApplyRow(const std::string& name) {
  // Tries the two tables first, then the rules for single names. A name without an entry in
  // answers_ afterwards keeps its present setting, which is what happens to unknown names and, in
  // the tables, to attributes the device did not answer.
  for (const BoolRow& row : kBoolRows)
    if (name == row.option) {
      if (auto b = Bool(row.attribute)) answers_[name] = *b;
      return;
    }
  for (const IntRow& row : kIntRows)
    if (name == row.option) {
      if (auto v = Int(row.attribute)) answers_[name] = Holds(row.test, *v) ? "True" : "False";
      return;
    }
  if (name == "ROMVersion") return RomVersionRule();
  if (name == "TrayComposition") return TrayCompositionRule();
  if (name == "Finisher") return FinisherRule();
  if (name == "HolePunchingSettings") return PunchRule();
  if (name == "NormalPaperCreepSize") return CreepRule(name, "TrimmingShiftValueStationaryPaper");
  if (name == "ThickPaperCreepSize") return CreepRule(name, "TrimmingShiftValueThickPaper");
  if (name == "InstalledMemory") {
    auto size = Int("MemorySizeInMByte");
    if (!size) return;
    std::vector<std::string> options;
    if (FAILED(data_->EnumOptions(name, options, 0))) return;
    // Takes the option whose first *DdmMap: number equals the reported size exactly. There is no
    // rounding to a near size; without a match the setting stays as it is.
    for (const auto& option : options) {
      std::vector<std::string> map;
      LONG value = 0;
      if (SUCCEEDED(data_->GetOptionAttributeList(name, option, "*DdmMap:", map)) && !map.empty() &&
          ParseLong(map.front(), value) && value == *size) {
        answers_[name] = option;
        return;
      }
    }
    return;
  }
  if (name == "OffsetCatchTray") {
    // Needs an offset catch tray and an explicit "False" for the finisher. A missing reply to
    // either gives "False", so this option is always answered.
    auto offset = Bool("OffsetCatch");
    auto finisher = Bool("Finisher");
    answers_[name] = offset == "True" && finisher == "False" ? "True" : "False";
    return;
  }
  if (name == "HCFTray") {
    // Checked in order, and the first attribute that is "True" decides. If none is, the answer is
    // "None", even when the device did not reply.
    static constexpr NameRow kHcf[] = {{"InTrayHCF", "HCF1"},
                                       {"InTrayHCF2", "HCF2"},
                                       {"InTrayHCFA3", "HCF1A3"},
                                       {"InTrayHCFA3_2", "HCF2A3"},
                                       {"InTrayHCF3_1", "HCF1A3_31"}};
    std::string answer = "None";
    for (const NameRow& row : kHcf)
      if (Bool(row.device) == "True") {
        answer = row.option;
        break;
      }
    answers_[name] = answer;
    return;
  }
  if (name == "MaxBookletNumber") {
    // The option names hold at most three digits.
    if (auto v = Int("FinisherBookletImpression"); v && *v >= 0 && *v <= 999)
      answers_[name] = "MaxBookletNum_" + std::to_string(*v);
    return;
  }
  if (name == "MinDigitPasscode") {
    // Written as a plain number, so 4 becomes "4". Outside 0 to 99 the setting is left alone.
    if (auto v = Int("MinPasswordLength"); v && *v >= 0 && *v <= 99) answers_[name] = std::to_string(*v);
    return;
  }
  if (name == "RegionalPaperSetting") {
    // Indexed by the device's value, which starts at 1; the null entry only fills position 0 and
    // is kept out of reach by the range check.
    static constexpr const char* kGroups[] = {nullptr, "Mm", "Inch", "Legal13", "Kai", "Legal"};
    if (auto v = Int("PaperSizeGroupSetting"); v && *v >= 1 && *v <= 5) answers_[name] = kGroups[*v];
    return;
  }
  if (name == "SwitchPaperSize") {
    if (auto v = Int("PaperSize8KSetting")) answers_[name] = *v == 1 ? "Taiwan" : "GCO";
    return;
  }
  if (name == "SelectAccountingID") {
    static constexpr const char* kPrompts[] = {"None", "UserID", "AccountID"};
    // Any number outside 0 to 2, negative ones included, means "Both".
    if (auto v = Int("UserPromptSetting")) answers_[name] = *v >= 0 && *v <= 2 ? kPrompts[*v] : "Both";
    return;
  }
  static const std::string kMailbox = "PermissionMailbox";
  // The size test guarantees at least one character after the prefix, so digits[0] below is valid.
  if (name.size() > kMailbox.size() && name.compare(0, kMailbox.size(), kMailbox) == 0) {
    LONG k = 0;
    std::string digits = name.substr(kMailbox.size());
    // Accepts 1 to 10 written plainly; a sign or a leading zero, as in 01, is refused.
    if (digits.find_first_not_of("0123456789") != std::string::npos || !ParseLong(digits, k) || k < 1 || k > 10 ||
        digits[0] == '0')
      return;
    // Bit k - 1 belongs to mailbox k, and a set bit means no permission. A value of 5 has bits 0
    // and 2 set, so mailboxes 1 and 3 get "False" and mailbox 2 gets "True". The cast makes the
    // shift work on an unsigned value.
    if (auto v = Int("MonopolyMailboxBin"))
      answers_[name] = (static_cast<DWORD>(*v) >> (k - 1)) & 1 ? "False" : "True";
  }
}

void CADCInfomationControl::RomVersionRule() {
  // All three parts are required; without one of them the setting is not touched.
  auto major = Int("PrinterRomVersionMajor");
  if (!major) return;
  auto minor = Int("PrinterRomVersionMinor");
  if (!minor) return;
  auto revision = Int("PrinterRomVersionRevision");
  if (!revision) return;
  // Packed with the same formula as PackVersion, so the two numbers compare directly.
  DWORD device = (static_cast<DWORD>(*major) * 256 + static_cast<DWORD>(*minor)) * 256 + static_cast<DWORD>(*revision);
  if (device == 0) return;
  std::vector<std::string> options;
  if (FAILED(data_->EnumOptions("ROMVersion", options, 0)) || options.empty()) return;
  // Each option but the last carries an exclusive upper limit, and the options must be listed with
  // rising limits because the first fit wins. With a limit of 1.2.0 (66048), device 1.1.9 (65801)
  // takes that option, while 1.2.0 itself moves on to the next.
  for (size_t i = 0; i + 1 < options.size(); ++i) {
    std::vector<std::string> limits;
    if (FAILED(data_->GetOptionAttributeList("ROMVersion", options[i], "*Talvor_ROMLimit:", limits)) ||
        limits.empty())
      return;
    DWORD limit = PackVersion(limits.front());
    // An unreadable limit ends the rule without an answer instead of skipping to a later option.
    if (limit == 0) return;
    if (device < limit) {
      answers_["ROMVersion"] = options[i];
      return;
    }
  }
  // The last option has no upper limit and takes whatever is left.
  answers_["ROMVersion"] = options.back();
}

void CADCInfomationControl::TrayCompositionRule() {
  const std::string feature = "TrayComposition";
  std::string platform;
  data_->GetValue("pfsst_DevicePF", platform);
  if (platform == "Pelquin") {
    LONG count = 0;
    if (!session_ || !Ok(source_->GetNumberOfInputTrayInfo(session_, &count))) return;
    static constexpr const char* kByCount[] = {"1Tray", "2Tray", "3Tray", "4Tray"};
    // The count is one more than the number in the option name: 3 gives index 1, "2Tray". Other
    // counts use the feature's default, if it has one.
    if (count >= 2 && count <= 5) {
      answers_[feature] = kByCount[count - 2];
    } else {
      std::vector<std::string> values;
      if (SUCCEEDED(data_->GetFeatureAttributeList(feature, "DefaultOption", values)) && !values.empty())
        answers_[feature] = values.front();
    }
    return;
  }
  auto ex1 = Bool("InTrayEx1"), ex2 = Bool("InTrayEx2"), ex2hcf = Bool("InTrayEx2HCF"), ex3 = Bool("InTrayEx3"),
       ex3hcf = Bool("InTrayEx3HCF");
  // True when the option exists for this model and no constraint currently hides it.
  auto offered = [&](const std::string& option) {
    std::vector<std::string> options;
    if (FAILED(data_->EnumOptions(feature, options, 0))) return false;
    return std::find(options.begin(), options.end(), option) != options.end() && !IsOptionHidden(feature, option);
  };
  // Tested from the largest configuration down, because a bigger one may report the smaller units
  // as well. "3Tray" is replaced by "4Tray" where the model does not offer it.
  std::string answer;
  if (ex2hcf == "True" || ex3hcf == "True")
    answer = "4TrayHC";
  else if (ex3 == "True")
    answer = "4Tray";
  else if (ex2 == "True")
    answer = offered("3Tray") ? "3Tray" : "4Tray";
  else if (ex1 == "True")
    answer = "2Tray";
  else
    answer = FirstDefault(feature);
  answers_[feature] = answer;
}

void CADCInfomationControl::FinisherRule() {
  auto type = Int("FinisherType");
  if (!type) return;
  // The folder is asked about only on models that list DFinisherFold. Otherwise it stays empty,
  // type 5 becomes "DFinisher" and the tri-fold tray is not answered here.
  std::optional<std::string> folder;
  std::vector<std::string> options;
  if (SUCCEEDED(data_->EnumOptions("Finisher", options, 0)) &&
      std::find(options.begin(), options.end(), "DFinisherFold") != options.end())
    folder = Bool("FinisherFolder");
  std::string answer;
  switch (*type) {
    case 2: answer = "BFinisher"; break;
    case 4: answer = "CFinisher"; break;
    case 5: answer = folder == "True" ? "DFinisherFold" : "DFinisher"; break;
    case 6:
    case 8: answer = "AFinisher"; break;
    case 7: answer = "SBFinisher"; break;
    default: answer = "None"; break;
  }
  answers_["Finisher"] = answer;
  // Same attribute as the TriFoldOutputTray row in kBoolRows, so both routes to this answer agree.
  if (folder) answers_["TriFoldOutputTray"] = *folder;
}

void CADCInfomationControl::PunchRule() {
  bool p2 = Bool("FinisherPunchHole2") == "True", p3 = Bool("FinisherPunchHole3") == "True",
       p4 = Bool("FinisherPunchHole4") == "True", p24 = Bool("FinisherPunchHole2_4") == "True",
       p23 = Bool("FinisherPunchHole2_3") == "True";
  // Combined punch units take precedence over single ones. Separate units are then merged: 2 with
  // 3 gives "2_3_Holes", and 2 with 4 gives "2_4_Holes". If 2, 3 and 4 are all present, the 2 and
  // 3 pair wins.
  std::string answer;
  if (p24)
    answer = "2_4_Holes";
  else if (p23)
    answer = "2_3_Holes";
  else if (p2)
    answer = p3 ? "2_3_Holes" : p4 ? "2_4_Holes" : "2_Holes";
  else if (p3)
    answer = p4 ? "3_4Holes" : "3_Holes";
  else
    answer = p4 ? "4_Holes" : "None";
  // With "CFinisher" the 2 and 3 hole combination is reduced to "3_Holes". The finisher comes from
  // this query's answers if already there, otherwise from the stored settings.
  std::string finisher;
  if (answer == "2_3_Holes" && SUCCEEDED(GetEffectiveValue("Finisher", finisher)) && finisher == "CFinisher")
    answer = "3_Holes";
  answers_["HolePunchingSettings"] = answer;
}

void CADCInfomationControl::CreepRule(const std::string& feature, const char* attribute) {
  // The device is asked only when the stored trimmer setting is "True"; this reads data_ directly,
  // not the pending answers. Without a shift value the feature's default is used.
  std::string trimmer;
  std::optional<LONG> shift;
  if (SUCCEEDED(data_->GetValue("TrimmerSquareFold", trimmer)) && trimmer == "True") shift = Int(attribute);
  answers_[feature] = shift ? std::to_string(*shift) : FirstDefault(feature);
}

// ---- trays ----

HRESULT CADCInfomationControl::CollectTrayPaper(std::map<std::string, std::string>& trays) {
  // Blanks the ten custom names before the trays are read, since LookupNamed writes the ones still
  // in use during the loop. Doing it afterwards would erase them. It happens even if the tray
  // query then fails.
  for (int i = 1; i <= 5; ++i) {
    char name[40];
    std::snprintf(name, sizeof(name), "Custom%02d_CustomName", i);
    data_->SetValue(name, "");
    std::snprintf(name, sizeof(name), "Custom_PaperType%02d_CustomName", i);
    data_->SetValue(name, "");
  }
  std::string composition;
  // Decides the tray numbering below. It takes the composition from this query's answers when
  // there is one.
  bool hc = SUCCEEDED(GetEffectiveValue("TrayComposition", composition)) && composition == "4TrayHC";
  LONG count = 0;
  if (!session_ || !Ok(source_->GetNumberOfInputTrayInfo(session_, &count))) {
    trays.clear();
    return E_FAIL;
  }
  LONG counter = 1;
  // The upper bound keeps the index within the WORD that GetInputTrayInfo is given.
  for (LONG i = 0; i < count && i <= 0xFFFF; ++i) {
    std::string platform;
    data_->GetValue("pfsst_DevicePF", platform);
    bool pelquin = platform == "Pelquin";
    // Index 4 is passed over here, yet later trays keep their own index, so index 5 still becomes
    // tray 6.
    if (!pelquin && i == 4) continue;
    InputTrayInfo tray{};
    if (!Ok(source_->GetInputTrayInfo(session_, static_cast<WORD>(i), &tray))) {
      // Discards the trays read so far, so the caller gets a complete set or none.
      trays.clear();
      return E_FAIL;
    }
    // Forces a terminator, in case a name fills its whole array.
    tray.paperType[sizeof(tray.paperType) - 1] = '\0';
    tray.paperColor[sizeof(tray.paperColor) - 1] = '\0';
    std::string size = PaperSizeFromTray(tray);
    bool customSize = size.rfind("*Size:", 0) == 0;
    // Widened before subtracting, so extreme sizes cannot overflow. A custom size whose sides
    // differ by at most 1000 counts as square and is always "SEF"; otherwise a width below the
    // length gives "LEF".
    int64_t difference = int64_t{tray.width} - tray.length;
    std::string direction;
    if (customSize && difference <= 1000 && difference >= -1000)
      direction = "SEF";
    else
      direction = tray.width < tray.length ? "LEF" : "SEF";
    std::string type = PaperTypeFromTray(tray);
    std::string colour = PaperColorFromTray(tray);
    LONG t = 0;
    if (pelquin) {
      // Kind 5 has the fixed number 5. The others are counted in order of arrival, and the counter
      // jumps from 4 to 6 to keep that number free.
      if (tray.kind == 5) {
        t = 5;
      } else {
        t = counter++;
        if (counter == 5) counter = 6;
      }
    } else {
      t = i + 1;
    }
    // Maps the tray to the number used in the setting names. Normally 1 to 4 stay and later ones
    // move up by one, so 6 becomes 7 and 5 is never used. With "4TrayHC", 3 and 4 become 5 and 6,
    // leaving 3 and 4 unused.
    LONG n = 0;
    if (t <= 0)
      n = 1;
    else if (hc)
      n = t <= 2 ? t : t <= 4 ? t + 2 : t + 1;
    else
      n = t <= 4 ? t : t + 1;
    std::string key = std::to_string(n);
    trays["PaperSize_Tray" + key] = size;
    trays["PaperDirection_Tray" + key] = direction;
    trays["PaperType_Tray" + key] = type;
    trays["PaperColor_Tray" + key] = colour;
    trays["PaperWidth_Tray" + key] = std::to_string(tray.width);
    trays["PaperLength_Tray" + key] = std::to_string(tray.length);
  }
  return S_OK;
}

std::string CADCInfomationControl::PaperSizeFromTray(const InputTrayInfo& tray) {
  // A missing or unusable dimension cannot be matched, so the size is reported as undefined.
  if (tray.width <= 0 || tray.length <= 0) return "*Undefined";
  std::vector<std::string> options;
  if (FAILED(data_->EnumOptions("PaperSize", options, 0))) return "*Undefined";
  // Removed so that this entry can never be picked by its dimensions; unmatched sizes get the
  // "*Size:" form at the end.
  auto specify = std::find(options.begin(), options.end(), "SpecifySize");
  if (specify != options.end()) options.erase(specify);
  // Sorting the sides makes the match independent of how the paper lies. PaperDimension is
  // therefore expected to list the short side first.
  int64_t s = std::min(tray.width, tray.length), m = std::max(tray.width, tray.length);
  for (const auto& option : options) {
    std::vector<std::string> dimension;
    LONG a = 0, b = 0;
    if (FAILED(data_->GetOptionAttributeList("PaperSize", option, "PaperDimension", dimension)) ||
        dimension.size() < 2 || !ParseLong(dimension[0], a) || !ParseLong(dimension[1], b))
      continue;
    // Both sides may be off by up to 1000: 210400 by 297000 fits an option of 210000 by 297000.
    // Hidden options are passed over, and the first fit in list order wins.
    if (std::llabs(s - a) <= 1000 && std::llabs(m - b) <= 1000 && !IsOptionHidden("PaperSize", option)) return option;
  }
  char text[48];
  // CollectTrayPaper recognises a custom size by this prefix, so the two must change together.
  std::snprintf(text, sizeof(text), "*Size:%ld,%ld", static_cast<long>(s), static_cast<long>(m));
  return text;
}

std::string CADCInfomationControl::LookupNamed(const char* raw, const char* prefix, bool paperType) {
  // Reads at most 63 characters, even from an array without a terminator.
  std::string name(raw, strnlen(raw, 63));
  std::optional<std::string> custom;
  size_t open = name.find('(');
  // Splits a user-defined name off the code: "customPaper2(Gold)" becomes "customPaper2" with the
  // name "Gold". Codes without the prefix, such as "stationery(letterhead)", keep their
  // parentheses because the table lists them that way.
  if (name.rfind(prefix, 0) == 0 && open != std::string::npos) {
    size_t close = name.rfind(')');
    // Without a closing parenthesis, the rest of the text is the name. Searching from the end
    // keeps inner ones, so "customPaper(A(1))" gives "A(1)".
    if (close == std::string::npos || close < open) close = name.size();
    custom = name.substr(open + 1, close - open - 1);
    name.erase(open);
  }
  const NameRow* rows = paperType ? kPaperTypes : kPaperColors;
  size_t count = paperType ? std::size(kPaperTypes) : std::size(kPaperColors);
  for (size_t i = 0; i < count; ++i)
    if (name == rows[i].device) {
      std::string option = rows[i].option;
      if (custom) {
        IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
        // The name arrives in the device's code page and is converted to wide text; the system's
        // ANSI code page serves when there is no model manager.
        UINT codePage = manager ? GetDeviceCodePage(*manager) : CP_ACP;
        // Written to data_ at once, not through the tray map, under the same keys that
        // CollectTrayPaper blanked beforehand.
        data_->SetSettingW(option + "_CustomName", MultiByteToWide(*custom, codePage));
      }
      return option;
    }
  // Codes the table lacks are looked up in the model's own option data. A name in parentheses is
  // not stored on this route.
  std::string option;
  if (FindOptionByCodeName(paperType ? "PaperType" : "PaperColor", name, option)) return option;
  return "*Undefined";
}

std::string CADCInfomationControl::PaperTypeFromTray(const InputTrayInfo& tray) {
  return LookupNamed(tray.paperType, "customPaper", true);
}

std::string CADCInfomationControl::PaperColorFromTray(const InputTrayInfo& tray) {
  // The shorter prefix fits the colour codes custom1 to custom5.
  return LookupNamed(tray.paperColor, "custom", false);
}

}  // namespace Qvpf
