/*
 * Writes a flag-controlled debug log of printer device modes to a text file in a folder on the
 * Windows drive. Settings, flags and the file handle live in one process-wide state, which CLog
 * streams share through its buffer. Constructing a CLog triggers the read of the settings file
 * and, when the flags are nonzero, the opening of the log. SetLogSettingsFile therefore has to
 * come first, or the flags stay 0 and nothing is written. LogDevmodeEvent ties this together: it
 * checks the event's flag, then calls the public, field-bit and private dumps that the other flags
 * select.
 */
#include "log/Log.h"

#include <cstddef>
#include <cstdio>
#include <streambuf>

#include "model/IDeviceModelMgr.h"
#include "stand/machine.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The one file of the process; writes without a file are dropped.
class LogFileBuffer : public std::streambuf {
 public:
  ~LogFileBuffer() override { Close(); }
  bool HasFile() const { return file_ != nullptr; }
  // Takes ownership of the handle but does not close one already held, so check HasFile first, as
  // OpenLogFile does.
  void Attach(FILE* file) { file_ = file; }
  void Close() {
    if (file_) fclose(file_);
    file_ = nullptr;
  }

 protected:
  // No put area is ever set up, so single characters arrive here one by one. An eof argument
  // writes nothing and still reports success, as streambuf expects.
  int_type overflow(int_type c) override {
    if (!file_) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return fputc(traits_type::to_char_type(c), file_) == EOF ? traits_type::eof() : c;
  }
  // A return value below n tells the stream that the insertion failed; with no file that is 0.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (!file_) return 0;
    return static_cast<std::streamsize>(fwrite(s, 1, static_cast<size_t>(n), file_));
  }
  int sync() override { return file_ && fflush(file_) == 0 ? 0 : -1; }

 private:
  FILE* file_ = nullptr;
};

struct LogState {
  DWORD flags = 0;
  // Means the settings have been read, not that a file is open: it is also set when the flags are
  // 0 or the file could not be opened.
  bool opened = false;
  std::u16string settingsFile;
  std::u16string driveRoot;
  std::u16string folder;
  LogFileBuffer buffer;

  LogState() {
    // The callback captures this, which works because the only instance is the static in State.
    // After a reset the next CLog starts over, and needs a settings file to be named again.
    Stand::RegisterReset("qvfw debug log", [this] {
      buffer.Close();
      flags = 0;
      opened = false;
      settingsFile.clear();
      driveRoot.clear();
      folder.clear();
    });
  }
};

LogState& State() {
  static LogState state;
  return state;
}

// The text ends at the first NUL or after units characters, since a fixed-size array that is
// completely full has no terminator.
std::string WideField(const WCHAR* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return WideToUtf8(std::u16string_view(text, n));
}

}  // namespace

void SetLogSettingsFile(const std::u16string& path) {
  // The first non-empty path wins; later calls are ignored until a reset clears it.
  if (State().settingsFile.empty()) State().settingsFile = path;
}

std::u16string GetLogSettingsFile() { return State().settingsFile; }

DWORD GetLogFlags() { return State().flags; }

std::u16string GetWindowsDriveRoot() {
  LogState& s = State();
  if (s.driveRoot.empty()) {
    WCHAR buffer[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // A result above MAX_PATH is the size needed rather than a length, so the buffer holds no
    // usable path. Failures are not cached, and the next call asks again.
    if (n == 0 || n > MAX_PATH) return {};
    const std::u16string windows(buffer, n);
    const size_t slash = windows.find(u'\\');
    if (slash == std::u16string::npos) return {};
    // Keeps the backslash: for "C:\Windows" the slash is at index 2, so the first 3 characters,
    // "C:\", are stored.
    s.driveRoot = windows.substr(0, slash + 1);
  }
  return s.driveRoot;
}

std::u16string GetLogFolder() {
  LogState& s = State();
  if (!s.folder.empty()) return s.folder;
  const std::u16string root = GetWindowsDriveRoot();
  if (root.empty()) return {};
  const std::u16string path = root + u"DEBUG_LOG";
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The cached folder ends in a backslash so that callers can append a file name directly. If the
  // folder neither exists nor can be created, the result stays empty.
  if (isFolder || CreateDirectoryW(path.c_str(), nullptr)) s.folder = path + u"\\";
  return s.folder;
}

void OpenLogFile() {
  LogState& s = State();
  if (s.opened) return;
  // Until a device-mode handler has named the settings file there is nothing
  // to read; a later stream tries again.
  if (s.settingsFile.empty()) return;
  // The current flags serve as the default, so a missing entry leaves them unchanged.
  const std::u16string fallback = Utf8ToWide(std::to_string(s.flags));
  WCHAR text[261] = {};
  const DWORD n = GetPrivateProfileStringW(u"Log", u"Log", fallback.c_str(), text, 261, s.settingsFile.c_str());
  if (n > 0) s.flags = StringToUInt(WideToUtf8(std::u16string_view(text, n)));
  if (s.flags != 0 && !s.buffer.HasFile()) {
    const std::u16string folder = GetLogFolder();
    if (!folder.empty()) {
      const std::u16string path = folder + u"DEBUG_LOG.txt";
      // Append mode keeps earlier entries, and _SH_DENYNO lets others open the file while it is
      // held here.
      if (FILE* file = _wfsopen(path.c_str(), u"a", _SH_DENYNO)) s.buffer.Attach(file);
    }
  }
  s.opened = true;
}

CLog::CLog() : std::ostream(nullptr) {
  // Runs before the buffer is installed so that the flags and file are ready for the first write.
  OpenLogFile();
  previous_ = rdbuf(&State().buffer);
  // The base was built with a null buffer, which sets badbit; inserts would be ignored while it
  // remained set.
  clear();
  setf(std::ios::left, std::ios::adjustfield);
}

CLog::~CLog() {
  // Must precede the buffer swap, because afterwards the stream no longer reaches the file.
  flush();
  rdbuf(previous_);
  unsetf(std::ios::left);
}

void LogField(std::ostream& out, const char* name, const std::string& value) {
  std::string line = name;
  // Pads names to 25 columns so the equals signs line up: "dmCopies" has 8 characters and gets 17
  // spaces. Longer names are kept whole.
  if (line.size() < 25) line.append(25 - line.size(), ' ');
  line += "=  ";
  line += value;
  line += '\n';
  out << line;
  out.flush();
}

namespace {

void Line(std::ostream& out, const char* text) {
  out << text << '\n';
  out.flush();
}

}  // namespace

void LogPublicDevmode(std::ostream& out, const DEVMODEW* dm) {
  if (!dm) {
    Line(out, "lpDevmode = NULL");
    return;
  }
  Line(out, "<PublicDevmode>");
  // A field beyond the device mode's own size is not there to be read.
  auto has = [dm](size_t offset, size_t width) { return offset + width <= dm->dmSize; };
// Uses the member name both as the label and to find its offset and width. With a dmSize of 76,
// dmFields (offset 72, 4 bytes) is logged, but dmOrientation (offset 76, 2 bytes) is skipped.
#define QV_FIELD(f, conv) \
  if (has(offsetof(DEVMODEW, f), sizeof(dm->f))) LogField(out, #f, conv(dm->f));
  auto u = [](DWORD v) { return std::to_string(v); };
  // Signed conversion matters for values such as a dmPrintQuality of -4, which would otherwise
  // print as a large positive number.
  auto s = [](SHORT v) { return std::to_string(v); };
  LogField(out, "dmDeviceName", WideField(dm->dmDeviceName, CCHDEVICENAME));
  QV_FIELD(dmSpecVersion, u)
  QV_FIELD(dmDriverVersion, u)
  QV_FIELD(dmSize, u)
  QV_FIELD(dmDriverExtra, u)
  QV_FIELD(dmFields, u)
  QV_FIELD(dmOrientation, s)
  QV_FIELD(dmPaperSize, s)
  QV_FIELD(dmPaperLength, s)
  QV_FIELD(dmPaperWidth, s)
  QV_FIELD(dmScale, s)
  QV_FIELD(dmCopies, s)
  QV_FIELD(dmDefaultSource, s)
  QV_FIELD(dmPrintQuality, s)
  QV_FIELD(dmColor, s)
  QV_FIELD(dmDuplex, s)
  QV_FIELD(dmYResolution, s)
  QV_FIELD(dmTTOption, s)
  QV_FIELD(dmCollate, s)
  if (has(offsetof(DEVMODEW, dmFormName), sizeof(dm->dmFormName)))
    LogField(out, "dmFormName", WideField(dm->dmFormName, CCHFORMNAME));
  QV_FIELD(dmLogPixels, u)
  QV_FIELD(dmBitsPerPel, u)
  QV_FIELD(dmPelsWidth, u)
  QV_FIELD(dmPelsHeight, u)
  QV_FIELD(dmDisplayFlags, u)
  QV_FIELD(dmDisplayFrequency, u)
  QV_FIELD(dmICMMethod, u)
  QV_FIELD(dmICMIntent, u)
  QV_FIELD(dmMediaType, u)
  QV_FIELD(dmDitherType, u)
  QV_FIELD(dmReserved1, u)
  QV_FIELD(dmReserved2, u)
  QV_FIELD(dmPanningWidth, u)
  QV_FIELD(dmPanningHeight, u)
#undef QV_FIELD
}

void LogDevmodeFields(std::ostream& out, const DEVMODEW* dm) {
  if (!dm) {
    Line(out, "lpDevmode = NULL");
    return;
  }
  // The index is the bit number in dmFields, so order matters and no entry may be dropped. For
  // example, 0x100 is bit 8 and turns "dmCopies" ON.
  static const char* const kNames[] = {
      "dmOrientation",
      "dmPaperSize",
      "dmPaperLength",
      "dmPaperWidth",
      "dmScale",
      "dmPosition",
      "dmNup",
      "dmDisplayOrientation",
      "dmCopies",
      "dmDefaultSource",
      "dmPrintQuality",
      "dmColor",
      "dmDuplex",
      "dmYResolution",
      "dmTTOption",
      "dmCollate",
      "dmFormName",
      "dmLogPixels",
      "dmBitsPerPel",
      "dmPelsWidth",
      "dmPelsheight",
      "dmDisplayFlags",
      "dmDisplayFrequen",
      "dmICMMetHod",
      "dmICMintent",
      "dmMediaType",
      "dmDitherType",
      "dmPanningWidth",
      "dmPanningHeight",
      "dmDisplayFixedOutPut",
  };
  Line(out, "<dmFields>");
  for (size_t bit = 0; bit < sizeof kNames / sizeof kNames[0]; ++bit)
    LogField(out, kNames[bit], (dm->dmFields >> bit) & 1 ? "ON" : "OFF");
}

void LogPrivateDevmode(std::ostream& out, IPrivateSettingsSource& source) {
  Line(out, "<PrivateDevmode>");
  for (const char* feature : {"OutputBin", "OutputMethod", "OutputColor", "BypassPaperType"}) {
    std::string pdl;
    // BypassPaperType is left out only when the default PDLKind is read successfully and equals
    // "PS"; if that lookup fails, the feature is still logged.
    if (std::string(feature) == "BypassPaperType" && source.GetDefaultOption("PDLKind", pdl) && pdl == "PS") continue;
    std::string option;
    if (source.GetOption(feature, option))
      LogField(out, feature, option);
    else
      Line(out, (std::string("Failed to get the setting of ") + feature).c_str());
  }
}

namespace {

// Adapts the device model manager to the settings interface. It keeps only a reference, so the
// manager must outlive it, including when it comes from MakeManagerSettingsSource. On failure,
// both getters return false and leave option untouched.
class ManagerSource : public IPrivateSettingsSource {
 public:
  explicit ManagerSource(IDeviceModelMgr& manager) : manager_(manager) {}
  bool GetDefaultOption(const std::string& feature, std::string& option) override {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (FAILED(manager_.GetFeatureAttribute(feature.c_str(), "DefaultOption", &type, &value, &size)) || !value ||
        type != 5 || size == 0)
      return false;
    // The size counts the NUL; never read beyond it.
    size_t n = 0;
    while (n < size && value[n]) ++n;
    option.assign(reinterpret_cast<const char*>(value), n);
    return true;
  }
  bool GetOption(const std::string& feature, std::string& option) override {
    PCSTR text = nullptr;
    if (FAILED(manager_.GetValue(feature.c_str(), &text)) || !text) return false;
    option = text;
    return true;
  }

 private:
  IDeviceModelMgr& manager_;
};

}  // namespace

void LogPrivateDevmodeUI(std::ostream& out, IDeviceModelMgr& manager) {
  ManagerSource source(manager);
  LogPrivateDevmode(out, source);
}

std::unique_ptr<IPrivateSettingsSource> MakeManagerSettingsSource(IDeviceModelMgr& manager) {
  return std::make_unique<ManagerSource>(manager);
}

}  // namespace Qvpf

namespace Qvpf {

void LogDevmodeEvent(DWORD eventBit, const char* traceLine, const DEVMODEW* devmode,
                     IPrivateSettingsSource* privateSource) {
  // Has to come before GetLogFlags, since the constructor may be what loads the flags.
  CLog log;
  const DWORD flags = GetLogFlags();
  // The event's own bit gates everything; the dump flags have no effect without it.
  if (!(flags & eventBit)) return;
  log << traceLine << '\n';
  log.flush();
  if (flags & kLogPublicDevmode) LogPublicDevmode(log, devmode);
  if (flags & kLogDevmodeFields) LogDevmodeFields(log, devmode);
  if ((flags & kLogPrivateDevmode) && privateSource) LogPrivateDevmode(log, *privateSource);
}

}  // namespace Qvpf
