#include "docevent_recorder.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "stand/machine.h"
#include "stand/spooler.h"

namespace qvtest::docevents {

namespace {

struct State {
  std::mutex lock;
  Handler handler;
  bool implemented = true;
  std::vector<Call> calls;
};

State& S() {
  static State* s = new State;
  return *s;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

void SetHandler(Handler handler) {
  std::lock_guard<std::mutex> g(S().lock);
  S().handler = std::move(handler);
}

void SetImplemented(bool implemented) {
  std::lock_guard<std::mutex> g(S().lock);
  S().implemented = implemented;
}

std::vector<Call> Take() {
  std::lock_guard<std::mutex> g(S().lock);
  std::vector<Call> out;
  out.swap(S().calls);
  return out;
}

std::vector<INT> TakeEvents() {
  std::vector<INT> events;
  for (const Call& c : Take()) events.push_back(c.event);
  return events;
}

void Reset() {
  std::lock_guard<std::mutex> g(S().lock);
  S().handler = nullptr;
  S().implemented = true;
  S().calls.clear();
}

// The plug-in's side: records the call and asks the handler, outside the
// lock (the handler may print on the context, which sends more events).
extern "C" __attribute__((visibility("default"))) HRESULT QvDocRecEvent(const Call* call, INT* result) {
  Handler handler;
  {
    std::lock_guard<std::mutex> g(S().lock);
    if (!S().implemented) return E_NOTIMPL;
    S().calls.push_back(*call);
    handler = S().handler;
  }
  *result = handler ? handler(*call) : (call->event == DOCUMENTEVENT_QUERYFILTER ? 0 : 1);
  return S_OK;
}

DWORD InstallRecordingPrinter(const std::u16string& name, const std::string& sampleFolder, const std::string& module) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(Stand::MachinePath("recording-driver"));
  std::error_code e;
  fs::remove_all(folder, e);
  fs::create_directories(folder, e);
  for (const auto& entry : fs::directory_iterator(sampleFolder, e)) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing, e);
  }
  fs::copy_file(module, folder / "QVDOCREC.DLL", fs::copy_options::overwrite_existing, e);
  for (const char* file : {"driver.ini", "qvsample.ini"}) {
    std::string text = ReadFile(folder / file);
    ReplaceAll(text, "QVUIKIT.DLL", "QVDOCREC.DLL");
    ReplaceAll(text, "Name=QV Sample Driver", "Name=QV Recording Driver");
    std::ofstream(folder / file, std::ios::binary | std::ios::trunc) << text;
  }
  Stand::PrinterInstall install;
  install.name = name;
  install.driverFolder = folder.string();
  return Stand::InstallPrinter(install);
}

}  // namespace qvtest::docevents
