#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "qvhost.h"
#include "session.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "windows.h"

namespace QvHost {
namespace {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char kHelp[] =
    "Usage: qvhost <command> [options]\n"
    "\n"
    "Installs the sample printer into the stand-in machine and shows and changes\n"
    "its settings through the print core.\n"
    "\n"
    "Commands:\n"
    "  install [--name N] [--driver DIR]  install the sample printer (again)\n"
    "  printers                           list the installed printers\n"
    "  show [--printer N]                 list the printer's settings\n"
    "  set F=O [F=O ...] [--printer N]    change settings (the core resolves conflicts)\n"
    "                                     and keep them as this user's settings\n"
    "  reset [--printer N]                drop this user's settings\n"
    "  remove [--printer N]               remove the printer (and its driver when no\n"
    "                                     other printer uses it)\n"
    "  demo [--name N] [--driver DIR]     install \"QV Demo Printer\" if needed, show,\n"
    "                                     change two settings, show again\n"
    "\n"
    "Options:\n"
    "  --name N, --printer N  the printer (default \"QV Sample Printer\")\n"
    "  --driver DIR           the driver folder to install from (default: this build's\n"
    "                         sample printer)\n"
    "  --verbose              name the machine folder used\n"
    "  --help                 this text (after a command: that command's use)\n"
    "  --version              the program's version\n"
    "\n"
    "The stand-in machine is the folder QV_MACHINE names, else\n"
    "~/.local/share/qvpf/machine.\n"
    "Exit codes: 0 done, 1 bad usage, 2 the command failed.\n";

const char kVersion[] = "qvhost 1.0\n";

// The printer the demo works on: never one the user made.
constexpr const char* kDemoPrinter = "QV Demo Printer";

struct Args {
  std::string command;
  std::vector<std::string> words;  // after the command
  std::map<std::string, std::string> options;
  bool help = false;
  bool version = false;
  bool verbose = false;
};

struct Command {
  std::set<std::string> options;  // "name" and "printer" both name the printer
  const char* use;
  bool writes;  // changes the machine
};
const std::map<std::string, Command> kCommands = {
    {"install", {{"name", "driver"}, "install [--name N] [--driver DIR]", true}},
    {"printers", {{}, "printers", false}},
    {"show", {{"name"}, "show [--printer N]", false}},
    {"set", {{"name"}, "set Feature=Option [Feature=Option ...] [--printer N]", true}},
    {"reset", {{"name"}, "reset [--printer N]", true}},
    {"remove", {{"name"}, "remove [--printer N]", true}},
    {"demo", {{"name", "driver"}, "demo [--name N] [--driver DIR]", true}},
};

// Well-formed UTF-8 without control characters (C0, DEL, C1).
bool CleanText(const std::string& s) {
  std::u16string wide = Stand::ToUtf16(s);
  if (Stand::ToUtf8(wide) != s) return false;  // malformed bytes became U+FFFD
  for (char16_t c : wide)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

Args Parse(const std::vector<std::string>& in) {
  Args a;
  std::vector<std::string> positional;
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& w = in[i];
    if (w == "--help" || w == "-h") {
      a.help = true;
    } else if (w == "--version") {
      a.version = true;
    } else if (w == "--verbose" || w == "-v") {
      a.verbose = true;
    } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      std::string key = w.substr(2), value;
      size_t eq = key.find('=');
      if (eq != std::string::npos) {
        value = key.substr(eq + 1);
        key.resize(eq);
      }
      if (key != "name" && key != "printer" && key != "driver") throw UsageError("unknown option --" + Echo(key));
      if (eq == std::string::npos) {
        if (i + 1 >= in.size()) throw UsageError("--" + key + " needs a value");
        value = in[++i];
      }
      if (value.empty()) throw UsageError("--" + key + " needs a value");
      if (key == "printer") key = "name";
      a.options[key] = value;
    } else if (w.size() > 1 && w[0] == '-') {
      throw UsageError("unknown option " + Echo(w));
    } else {
      positional.push_back(w);
    }
  }
  if (a.version || (a.help && positional.empty())) return a;
  if (positional.empty()) throw UsageError("no command given");
  a.command = positional[0];
  a.words.assign(positional.begin() + 1, positional.end());
  auto c = kCommands.find(a.command);
  if (c == kCommands.end()) throw UsageError("unknown command \"" + Echo(a.command) + "\"");
  if (a.help) return a;
  for (const auto& [key, value] : a.options)
    if (!c->second.options.count(key)) throw UsageError(a.command + " does not take --" + key);
  if (a.command != "set" && !a.words.empty())
    throw UsageError(a.command + " takes no argument \"" + Echo(a.words[0]) + "\"");
  if (a.command == "set" && a.words.empty()) throw UsageError("set needs at least one Feature=Option");
  return a;
}

std::string PrinterOf(const Args& a, const char* fallback = kDefaultPrinter) {
  auto it = a.options.find("name");
  std::string name = it == a.options.end() ? fallback : it->second;
  if (!CleanText(name))
    throw Failure("\"" + Echo(name) + "\" is not a valid printer name (it holds control characters or is not UTF-8)");
  return name;
}

std::string DriverOf(const Args& a) {
  auto it = a.options.find("driver");
  return it == a.options.end() ? DefaultDriverFolder() : it->second;
}

std::string Join(const std::vector<std::string>& items, const char* sep) {
  std::string s;
  for (const auto& i : items) {
    if (!s.empty()) s += sep;
    s += i;
  }
  return s;
}

std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// ---- settings through the core helper ----

class Settings {
 public:
  Settings(PrinterSession& session, std::vector<BYTE>& devmode) : s_(session), dm_(devmode) {}

  std::vector<std::string> Features() {
    PCSTR* list = nullptr;
    DWORD n = 0;
    Check(s_.Helper().EnumFeatures(&list, &n), "list the features");
    return Strings(list, n);
  }

  std::vector<std::string> Options(const std::string& feature) {
    PCSTR* list = nullptr;
    DWORD n = 0;
    Check(s_.Helper().EnumOptions(feature.c_str(), &list, &n), "list the options of " + feature);
    return Strings(list, n);
  }

  std::string Current(const std::string& feature) {
    PCSTR option = nullptr;
    Check(s_.Helper().GetOption(Dm(), Size(), feature.c_str(), &option), "read " + feature);
    return option ? option : "";
  }

  std::set<std::string> Constrained(const std::string& feature) {
    PCSTR* list = nullptr;
    DWORD n = 0;
    Check(s_.Helper().EnumConstrainedOptions(Dm(), Size(), feature.c_str(), &list, &n),
          "read the constraints of " + feature);
    auto v = Strings(list, n);
    return {v.begin(), v.end()};
  }

  // "PaperSize=ENV_10, ..." : the current settings that rule the option out.
  std::string WhyNot(const std::string& feature, const std::string& option) {
    const PRINT_FEATURE_OPTION* pairs = nullptr;
    DWORD n = 0;
    if (FAILED(s_.Helper().WhyConstrained(Dm(), Size(), feature.c_str(), option.c_str(), &pairs, &n)) || !pairs)
      return "";
    std::vector<std::string> out;
    for (DWORD i = 0; i < n; ++i)
      out.push_back(std::string(pairs[i].pszFeature ? pairs[i].pszFeature : "") + "=" +
                    (pairs[i].pszOption ? pairs[i].pszOption : ""));
    return Join(out, ", ");
  }

  std::string DisplayName(const std::string& feature) {
    IPrintCoreUI2* ui = s_.Core().CoreUI();
    DWORD type = 0, needed = 0;
    ui->GetFeatureAttribute(s_.Core().UiObject(), 0, feature.c_str(), "DisplayName", &type, nullptr, 0, &needed);
    if (needed < 2 || needed % 2) return "";
    std::vector<BYTE> buf(needed);
    if (FAILED(ui->GetFeatureAttribute(s_.Core().UiObject(), 0, feature.c_str(), "DisplayName", &type, buf.data(),
                                       needed, &needed)) ||
        type != kADT_UNICODE)
      return "";
    std::u16string text(needed / 2, u'\0');
    std::memcpy(text.data(), buf.data(), needed);
    text.resize(Stand::WLen(text.c_str()));
    return Stand::ToUtf8(text);
  }

  std::map<std::string, std::string> All() {
    std::map<std::string, std::string> m;
    for (const auto& f : Features()) m[f] = Current(f);
    return m;
  }

  DWORD Set(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<PRINT_FEATURE_OPTION> fo;
    for (const auto& [f, o] : pairs) fo.push_back({f.c_str(), o.c_str()});
    DWORD written = 0, result = 0;
    Check(s_.Helper().SetOptions(Dm(), Size(), TRUE, fo.data(), DWORD(fo.size()), &written, &result),
          "change the settings");
    return result;
  }

 private:
  DEVMODEW* Dm() { return reinterpret_cast<DEVMODEW*>(dm_.data()); }
  DWORD Size() const { return DWORD(dm_.size()); }

  static std::vector<std::string> Strings(PCSTR* list, DWORD n) {
    std::vector<std::string> v;
    for (DWORD i = 0; list && i < n; ++i) v.push_back(list[i] ? list[i] : "");
    return v;
  }
  static void Check(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) throw Failure("the print core cannot " + what + " (" + HrText(hr) + ")");
  }

  PrinterSession& s_;
  std::vector<BYTE>& dm_;
};

// A name as the user typed it, matched exactly or else without regard to
// case when that is unambiguous.
bool Match(const std::vector<std::string>& names, const std::string& typed, std::string* out) {
  if (std::find(names.begin(), names.end(), typed) != names.end()) {
    *out = typed;
    return true;
  }
  auto lower = [](std::string s) {
    for (auto& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  };
  int hits = 0;
  for (const auto& n : names)
    if (lower(n) == lower(typed)) {
      *out = n;
      ++hits;
    }
  return hits == 1;
}

// ---- the machine ----

// Checks the machine folder and its registry before a command touches them:
// reading commands never create a folder, writing ones need a writable one.
void CheckMachine(const Args& a, std::ostream& out) {
  const Command& c = kCommands.at(a.command);
  std::string folder = Stand::MachineRootLocation();
  std::error_code ec;
  if (!c.writes && !std::filesystem::is_directory(folder, ec))
    throw Failure("there is no machine folder at " + folder + " (\"qvhost install\" makes one)");
  Stand::RegistryState st = Stand::RegistryStatus();
  if (st.error)
    throw Failure("the registry database at " + st.path + " cannot be read: " + st.reason + " (" +
                  ErrorText(DWORD(st.error)) + ")");
  if (c.writes && st.readOnly)
    throw Failure("the machine at " + folder + " is read-only; nothing was changed");
  if (a.verbose) out << "Machine folder: " << folder << "\n";
}

void WarnDamaged(const PrinterSession& session, const std::string& damaged, const char* then, std::ostream& err) {
  if (!damaged.empty())
    err << "qvhost: warning: the stored " << damaged << " of \"" << Echo(session.Name())
        << "\" could not be read; " << then << "\n";
}

// ---- commands ----

int Install(const Args& a, std::ostream& out) {
  std::string name = PrinterOf(a), folder = DriverOf(a);
  Stand::PrinterInstall p;
  p.name = Stand::ToUtf16(name);
  p.driverFolder = folder;
  DWORD e = Stand::InstallPrinter(p);
  switch (e) {
    case ERROR_SUCCESS: break;
    case ERROR_FILE_NOT_FOUND:
      throw Failure("cannot install from " + folder + ": driver.ini or a file it names is missing");
    case ERROR_INVALID_DATA:
      throw Failure("cannot install from " + folder +
                    ": driver.ini lacks Name, Driver or ConfigFile, or names a bad file");
    case ERROR_INVALID_PRINTER_NAME: throw Failure("\"" + Echo(name) + "\" is not a valid printer name");
    default: throw Failure("cannot install \"" + Echo(name) + "\" (" + ErrorText(e) + ")");
  }
  PrinterSession session(name);
  std::vector<BYTE> dm;
  Settings settings(session, dm);
  out << "Installed printer \"" << Echo(name) << "\" (driver \"" << session.DriverName() << "\", "
      << settings.Features().size() << " settings) from " << folder << "\n"
      << "Machine folder: " << Stand::MachineRoot() << "\n";
  return kOk;
}

int Printers(std::ostream& out) {
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf;
  for (int attempt = 0; !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), DWORD(buf.size()), &needed, &count);
       ++attempt) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || attempt == 8)
      throw Failure("cannot list the printers (" + ErrorText(GetLastError()) + ")");
    buf.assign(needed, 0);
  }
  if (count == 0) {
    out << "No printers installed.\n";
    return kOk;
  }
  auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  auto text = [](LPCWSTR s) { return Stand::ToUtf8(s ? s : u""); };
  for (DWORD i = 0; i < count; ++i)
    out << Pad(text(p[i].pPrinterName), 24) << " driver \"" << text(p[i].pDriverName) << "\", port "
        << text(p[i].pPortName) << "\n";
  return kOk;
}

int Show(const Args& a, std::ostream& out, std::ostream& err) {
  PrinterSession session(PrinterOf(a));
  DevmodeSource source;
  std::string damaged;
  std::vector<BYTE> dm = session.LoadDevmode(&source, &damaged);
  WarnDamaged(session, damaged, "showing the defaults", err);
  Settings settings(session, dm);
  out << "Printer \"" << Echo(session.Name()) << "\" (driver \"" << session.DriverName() << "\"), showing "
      << DescribeSource(source) << ":\n";
  bool anyConstrained = false;
  for (const auto& f : settings.Features()) {
    std::set<std::string> constrained = settings.Constrained(f);
    std::vector<std::string> options;
    for (const auto& o : settings.Options(f)) {
      options.push_back(constrained.count(o) ? o + "!" : o);
      anyConstrained |= constrained.count(o) > 0;
    }
    std::string display = settings.DisplayName(f);
    out << "  " << Pad(f, 12) << " = " << Pad(settings.Current(f), 15) << " " << (display.empty() ? f : display)
        << ": " << Join(options, " ") << "\n";
  }
  if (anyConstrained) out << "  (! not allowed with the current settings)\n";
  return kOk;
}

int Set(const Args& a, std::ostream& out, std::ostream& err) {
  std::vector<std::pair<std::string, std::string>> typed;
  for (const auto& w : a.words) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == w.size())
      throw UsageError("\"" + Echo(w) + "\" is not Feature=Option");
    typed.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  PrinterSession session(PrinterOf(a));
  // Read, change and store as one step: a second "set" at the same time
  // waits and then starts from what this one stored.
  Stand::RegistryTransaction txn;
  if (LONG e = txn.Error())
    throw Failure("cannot lock the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
  DevmodeSource source;
  std::string damaged;
  std::vector<BYTE> dm = session.LoadDevmode(&source, &damaged);
  WarnDamaged(session, damaged, "changing the defaults", err);
  Settings settings(session, dm);

  std::vector<std::string> features = settings.Features();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [tf, to] : typed) {
    std::string f, o;
    if (!Match(features, tf, &f))
      throw Failure("unknown feature \"" + Echo(tf) + "\" (features: " + Join(features, ", ") + ")");
    std::vector<std::string> options = settings.Options(f);
    // A numeric feature has no option list; the core checks the number.
    if (options.empty())
      o = to;
    else if (!Match(options, to, &o))
      throw Failure("\"" + Echo(to) + "\" is not an option of " + f + " (options: " + Join(options, ", ") + ")");
    pairs.emplace_back(f, o);
  }

  std::map<std::string, std::string> before = settings.All();
  DWORD result = settings.Set(pairs);
  if (result == SETOPTIONS_RESULT_CONFLICT_REMAINED)
    throw Failure("the settings conflict and the core cannot resolve it; nothing stored");
  std::map<std::string, std::string> after = settings.All(), asked;
  for (const auto& [f, o] : pairs) asked[f] = o;

  std::ostringstream report;
  std::vector<std::string> notApplied;
  for (const auto& [f, o] : asked) {
    const std::string& now = after[f];
    if (now == o) {
      report << "Set " << f << " = " << Echo(o) << "\n";
    } else {
      notApplied.push_back(f);
      std::string why = settings.WhyNot(f, o);
      report << "Not set " << f << " = " << Echo(o) << (why.empty() ? "" : " (not allowed with " + why + ")")
             << "; it is " << now << "\n";
    }
  }
  bool header = false;
  for (const auto& f : features) {
    if (asked.count(f) || before[f] == after[f]) continue;
    if (!header) report << "The core changed besides:\n";
    header = true;
    std::string why = settings.WhyNot(f, before[f]);
    report << "  " << f << ": " << before[f] << " -> " << after[f]
           << (why.empty() ? "" : " (" + before[f] + " is not allowed with " + why + ")") << "\n";
  }
  session.StoreUserDevmode(dm);
  if (LONG e = txn.Commit())
    throw Failure("cannot store the settings of \"" + Echo(session.Name()) + "\" (" + ErrorText(DWORD(e)) + ")");
  out << report.str() << "Stored as the per-user settings of \"" << Echo(session.Name()) << "\".\n";
  if (!notApplied.empty()) {
    err << "qvhost: not applied as asked: " << Join(notApplied, ", ") << "\n";
    return kFailure;
  }
  return kOk;
}

int Reset(const Args& a, std::ostream& out) {
  PrinterSession session(PrinterOf(a));
  if (session.DropUserDevmode())
    out << "Dropped the per-user settings of \"" << Echo(session.Name()) << "\".\n";
  else
    out << "\"" << Echo(session.Name()) << "\" has no per-user settings.\n";
  return kOk;
}

int Remove(const Args& a, std::ostream& out) {
  std::string name = PrinterOf(a);
  std::u16string wide = Stand::ToUtf16(name);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(wide.data(), &h, &all)) {
    DWORD e = GetLastError();
    if (e == ERROR_INVALID_PRINTER_NAME) throw Failure("printer \"" + Echo(name) + "\" is not installed");
    throw Failure("cannot open printer \"" + Echo(name) + "\" (" + ErrorText(e) + ")");
  }
  std::vector<BYTE> info(4096);
  DWORD needed = 0;
  std::u16string driver;
  if (GetPrinterDriverW(h, nullptr, 1, info.data(), DWORD(info.size()), &needed))
    driver = reinterpret_cast<DRIVER_INFO_1W*>(info.data())->pName;
  BOOL deleted = DeletePrinter(h);
  DWORD e = GetLastError();
  ClosePrinter(h);
  if (!deleted) throw Failure("cannot remove printer \"" + Echo(name) + "\" (" + ErrorText(e) + ")");
  out << "Removed printer \"" << Echo(name) << "\".\n";
  // The driver goes with its last printer; one still in use stays.
  if (!driver.empty() && DeletePrinterDriverExW(nullptr, nullptr, driver.data(), DPD_DELETE_UNUSED_FILES, 0))
    out << "Removed driver \"" << Stand::ToUtf8(driver) << "\", no other printer used it.\n";
  return kOk;
}

int Dispatch(const Args& a, std::ostream& out, std::ostream& err);

int Demo(const Args& a, std::ostream& out, std::ostream& err) {
  std::string name = PrinterOf(a, kDemoPrinter);
  std::vector<std::vector<std::string>> steps;
  if (PrinterExists(name))
    out << "Printer \"" << Echo(name) << "\" is installed.\n";
  else
    steps.push_back({"install", "--name", name, "--driver", DriverOf(a)});
  // From the printer's defaults, so that every run shows the same.
  steps.push_back({"reset", "--printer", name});
  steps.push_back({"show", "--printer", name});
  steps.push_back({"set", "Duplex=VERTICAL", "--printer", name});
  // Envelopes cannot be printed on both sides: the core turns duplex off.
  steps.push_back({"set", "PaperSize=ENV_10", "--printer", name});
  steps.push_back({"show", "--printer", name});
  for (const auto& step : steps) {
    out << "\n$ qvhost";
    for (const auto& w : step) out << " " << (w.find(' ') == std::string::npos ? w : "\"" + w + "\"");
    out << "\n";
    int rc = Dispatch(Parse(step), out, err);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int Dispatch(const Args& a, std::ostream& out, std::ostream& err) {
  CheckMachine(a, out);
  if (a.command == "install") return Install(a, out);
  if (a.command == "printers") return Printers(out);
  if (a.command == "show") return Show(a, out, err);
  if (a.command == "set") return Set(a, out, err);
  if (a.command == "reset") return Reset(a, out);
  if (a.command == "remove") return Remove(a, out);
  return Demo(a, out, err);
}

}  // namespace

std::string DefaultDriverFolder() { return QV_SAMPLE_PRINTER_DIR; }

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    Args a = Parse(args);
    if (a.version) {
      out << kVersion;
      return kOk;
    }
    if (a.help) {
      if (!a.command.empty()) out << "Usage: qvhost " << kCommands.at(a.command).use << "\n\n";
      out << kHelp;
      return kOk;
    }
    return Dispatch(a, out, err);
  } catch (const UsageError& e) {
    err << "qvhost: " << e.what() << "\n" << "Try \"qvhost --help\".\n";
    return kUsage;
  } catch (const Failure& e) {
    err << "qvhost: " << e.what() << "\n";
    return kFailure;
  } catch (const Stand::AccessViolation& e) {
    err << "qvhost: the print core faulted (" << e.what() << ")\n";
    return kFailure;
  }
}

}  // namespace QvHost
