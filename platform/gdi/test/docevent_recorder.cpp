/*
 * Stores the document events the plug-in receives and sets up a printer that loads that plug-in.
 * QvDocRecEvent appends calls to one shared State and gets the answer from the test's handler or a
 * default; the test sets the handler and collects the calls through the small functions, which
 * take the same mutex. InstallRecordingPrinter copies a sample driver, points its ".ini" files at
 * the recorder module and hands the folder to the installer.
 */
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
  // Allocated once and never destroyed, so an event that arrives while the process shuts down
  // still finds a valid lock and list.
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
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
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
  // A copy taken under the lock, so the handler being run stays alive even if it calls SetHandler
  // or Reset itself.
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
  std::string folderName = "recording-driver-";
  // Keeps ASCII letters only: "Lab 2" gives "recording-driver-Lab__".
  for (char16_t c : name) folderName += (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ? char(c) : '_';
  const fs::path folder = fs::path(Stand::MachinePath(folderName.c_str()));
  std::error_code e;
  // Clears what an earlier installation under this name left behind.
  fs::remove_all(folder, e);
  fs::create_directories(folder, e);
  for (const auto& entry : fs::directory_iterator(sampleFolder, e)) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing, e);
  }
  fs::copy_file(module, folder / "QVDOCREC.DLL", fs::copy_options::overwrite_existing, e);
  // Every ".ini" names the recorder where it named uikit; the driver gets
  // a name of its own, so that the sample's stays as it is.
  std::string driverName;
  for (char16_t c : name) driverName += char(c);
  // The spooler keeps every driver's files in one folder: the recorder's
  // ".ini" needs a name of its own beside the sample's.
  std::string manifest = ReadFile(folder / "driver.ini");
  // The names are collected first, because renaming files while iterating over the folder could
  // skip or repeat entries.
  std::vector<std::string> plugInFiles;
  for (const auto& entry : fs::directory_iterator(folder, e))
    if (entry.path().extension() == ".ini" && entry.path().filename() != "driver.ini")
      plugInFiles.push_back(entry.path().filename().string());
  for (const std::string& file : plugInFiles) {
    const std::string renamed = "docrec-" + folderName + ".ini";
    fs::rename(folder / file, folder / renamed, e);
    // The manifest refers to the file by name, so it must follow the rename.
    ReplaceAll(manifest, file, renamed);
  }
  std::ofstream(folder / "driver.ini", std::ios::binary | std::ios::trunc) << manifest;
  for (const auto& entry : fs::directory_iterator(folder, e)) {
    if (entry.path().extension() != ".ini") continue;
    std::string text = ReadFile(entry.path());
    ReplaceAll(text, "QVUIKIT.DLL", "QVDOCREC.DLL");
    if (entry.path().filename() == "driver.ini") {
      // The leading line break keeps keys that merely end in "Name=" from matching. The
      // replacement puts that break back and stops before the next one, so only this line changes.
      const size_t at = text.find("\nName=");
      const size_t end = at == std::string::npos ? at : text.find('\n', at + 1);
      if (end != std::string::npos) text.replace(at, end - at, "\nName=" + driverName + " Driver");
    }
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
  }
  Stand::PrinterInstall install;
  install.name = name;
  install.driverFolder = folder.string();
  return Stand::InstallPrinter(install);
}

}  // namespace qvtest::docevents
