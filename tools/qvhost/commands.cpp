#include <algorithm>
#include <cstring>
#include <map>
#include <set>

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
    "  demo [--name N] [--driver DIR]     install if needed, show, change two settings,\n"
    "                                     show again\n"
    "\n"
    "Options:\n"
    "  --name N, --printer N  the printer (default \"QV Sample Printer\")\n"
    "  --driver DIR           the driver folder to install from (default: this build's\n"
    "                         sample printer)\n"
    "  --help                 this text\n"
    "\n"
    "The stand-in machine is the folder QV_MACHINE names, else\n"
    "~/.local/share/qvpf/machine.\n"
    "Exit codes: 0 done, 1 bad usage, 2 the command failed.\n";

struct Args {
  std::string command;
  std::vector<std::string> words;  // after the command
  std::map<std::string, std::string> options;
  bool help = false;
};

// Options each command takes; "name" and "printer" both name the printer.
const std::map<std::string, std::set<std::string>> kCommands = {
    {"install", {"name", "driver"}}, {"printers", {}},           {"show", {"printer", "name"}},
    {"set", {"printer", "name"}},    {"reset", {"printer", "name"}}, {"demo", {"name", "printer", "driver"}},
};

Args Parse(const std::vector<std::string>& in) {
  Args a;
  std::vector<std::string> positional;
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& w = in[i];
    if (w == "--help" || w == "-h") {
      a.help = true;
    } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      std::string key = w.substr(2), value;
      size_t eq = key.find('=');
      if (eq != std::string::npos) {
        value = key.substr(eq + 1);
        key.resize(eq);
      } else {
        if (i + 1 >= in.size()) throw UsageError("--" + key + " needs a value");
        value = in[++i];
      }
      if (key != "name" && key != "printer" && key != "driver") throw UsageError("unknown option --" + key);
      if (value.empty()) throw UsageError("--" + key + " needs a value");
      if (key == "printer") key = "name";
      a.options[key] = value;
    } else if (w.size() > 1 && w[0] == '-') {
      throw UsageError("unknown option " + w);
    } else {
      positional.push_back(w);
    }
  }
  if (a.help) return a;
  if (positional.empty()) throw UsageError("no command given");
  a.command = positional[0];
  a.words.assign(positional.begin() + 1, positional.end());
  auto c = kCommands.find(a.command);
  if (c == kCommands.end()) throw UsageError("unknown command \"" + a.command + "\"");
  for (const auto& [key, value] : a.options)
    if (!c->second.count(key)) throw UsageError(a.command + " does not take --" + key);
  if (a.command != "set" && !a.words.empty())
    throw UsageError(a.command + " takes no argument \"" + a.words[0] + "\"");
  if (a.command == "set" && a.words.empty()) throw UsageError("set needs at least one Feature=Option");
  return a;
}

std::string PrinterOf(const Args& a) {
  auto it = a.options.find("name");
  return it == a.options.end() ? kDefaultPrinter : it->second;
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
    case ERROR_INVALID_PRINTER_NAME: throw Failure("\"" + name + "\" is not a valid printer name");
    default: throw Failure("cannot install \"" + name + "\" (error " + std::to_string(e) + ")");
  }
  PrinterSession session(name);
  std::vector<BYTE> dm;
  Settings settings(session, dm);
  out << "Installed printer \"" << name << "\" (driver \"" << session.DriverName() << "\", "
      << settings.Features().size() << " settings) from " << folder << "\n"
      << "Machine folder: " << Stand::MachineRoot() << "\n";
  return kOk;
}

int Printers(std::ostream& out) {
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf;
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      throw Failure("cannot list the printers (error " + std::to_string(GetLastError()) + ")");
    buf.assign(needed, 0);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count))
      throw Failure("cannot list the printers (error " + std::to_string(GetLastError()) + ")");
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

int Show(const Args& a, std::ostream& out) {
  PrinterSession session(PrinterOf(a));
  DevmodeSource source;
  std::vector<BYTE> dm = session.LoadDevmode(&source);
  Settings settings(session, dm);
  out << "Printer \"" << session.Name() << "\" (driver \"" << session.DriverName() << "\"), showing "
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

int Set(const Args& a, std::ostream& out) {
  std::vector<std::pair<std::string, std::string>> typed;
  for (const auto& w : a.words) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == w.size())
      throw UsageError("\"" + w + "\" is not Feature=Option");
    typed.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  PrinterSession session(PrinterOf(a));
  DevmodeSource source;
  std::vector<BYTE> dm = session.LoadDevmode(&source);
  Settings settings(session, dm);

  std::vector<std::string> features = settings.Features();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [tf, to] : typed) {
    std::string f, o;
    if (!Match(features, tf, &f))
      throw Failure("unknown feature \"" + tf + "\" (features: " + Join(features, ", ") + ")");
    std::vector<std::string> options = settings.Options(f);
    // A numeric feature has no option list; the core checks the number.
    if (options.empty())
      o = to;
    else if (!Match(options, to, &o))
      throw Failure("\"" + to + "\" is not an option of " + f + " (options: " + Join(options, ", ") + ")");
    pairs.emplace_back(f, o);
  }

  std::map<std::string, std::string> before = settings.All();
  DWORD result = settings.Set(pairs);
  if (result == SETOPTIONS_RESULT_CONFLICT_REMAINED)
    throw Failure("the settings conflict and the core cannot resolve it; nothing stored");
  std::map<std::string, std::string> after = settings.All(), asked;
  for (const auto& [f, o] : pairs) asked[f] = o;

  for (const auto& [f, o] : asked) {
    const std::string& now = after[f];
    if (now == o) {
      out << "Set " << f << " = " << o << "\n";
    } else {
      std::string why = settings.WhyNot(f, o);
      out << "Not set " << f << " = " << o << (why.empty() ? "" : " (not allowed with " + why + ")") << "; it is "
          << now << "\n";
    }
  }
  bool header = false;
  for (const auto& f : features) {
    if (asked.count(f) || before[f] == after[f]) continue;
    if (!header) out << "The core changed besides:\n";
    header = true;
    std::string why = settings.WhyNot(f, before[f]);
    out << "  " << f << ": " << before[f] << " -> " << after[f]
        << (why.empty() ? "" : " (" + before[f] + " is not allowed with " + why + ")") << "\n";
  }
  session.StoreUserDevmode(dm);
  out << "Stored as the per-user settings of \"" << session.Name() << "\".\n";
  return kOk;
}

int Reset(const Args& a, std::ostream& out) {
  PrinterSession session(PrinterOf(a));
  if (session.DropUserDevmode())
    out << "Dropped the per-user settings of \"" << session.Name() << "\".\n";
  else
    out << "\"" << session.Name() << "\" has no per-user settings.\n";
  return kOk;
}

int Dispatch(const Args& a, std::ostream& out);

int Demo(const Args& a, std::ostream& out) {
  std::string name = PrinterOf(a);
  std::vector<std::vector<std::string>> steps;
  if (PrinterExists(name))
    out << "Printer \"" << name << "\" is installed.\n";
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
    int rc = Dispatch(Parse(step), out);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int Dispatch(const Args& a, std::ostream& out) {
  if (a.command == "install") return Install(a, out);
  if (a.command == "printers") return Printers(out);
  if (a.command == "show") return Show(a, out);
  if (a.command == "set") return Set(a, out);
  if (a.command == "reset") return Reset(a, out);
  return Demo(a, out);
}

}  // namespace

std::string DefaultDriverFolder() { return QV_SAMPLE_PRINTER_DIR; }

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    Args a = Parse(args);
    if (a.help) {
      out << kHelp;
      return kOk;
    }
    return Dispatch(a, out);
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
