// The state of the stand-in document-marking product, kept apart from it.
#include "sigilane/stand.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/script.h"

namespace Stand::Sigilane {
namespace {

struct State {
  std::vector<std::string> calls;
  int loads = 0, frees = 0;
  std::map<std::string, int, std::less<>> answers;
  std::map<std::string, std::vector<int>, std::less<>> sequences;
  std::vector<uint16_t> items{8, 0x0106};
  std::string dialogSettings = "SGLBLOB";
  int dialogMarking = 1;
  int outputs = 1;
  std::vector<BYTE> settings, appData, jobInfo;
  std::vector<SglIdRecord> records;
  std::map<int, std::string> outputFiles;
  std::map<int, std::vector<BYTE>> jobRecords;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// Does not lock by itself, so callers hold Lock() while they use the reference. The object is
// never freed, and a reset assigns a fresh State into it, so its address stays the same for the
// life of the process.
State& S() {
  static State* s = [] {
    auto* st = new State;
    Stand::RegisterReset("document-marking product", [st] {
      std::lock_guard<std::mutex> g(Lock());
      *st = State{};
    });
    return st;
  }();
  return *s;
}

}  // namespace

// The guard lives until the end of the enclosing function. The mutex is not recursive, so a
// function that uses LOCKED must not call another one that does.
#define LOCKED std::lock_guard<std::mutex> g(Lock())

std::vector<std::string> Calls() { LOCKED; return S().calls; }
void ClearCalls() { LOCKED; S().calls.clear(); }
int Loads() { LOCKED; return S().loads; }
int Frees() { LOCKED; return S().frees; }
void SetAnswer(std::string_view exportName, int answer) { LOCKED; S().answers[std::string(exportName)] = answer; }
void SetAnswerSequence(std::string_view exportName, std::vector<int> answers) {
  LOCKED;
  S().sequences[std::string(exportName)] = std::move(answers);
}
void HideExport(std::string_view exportName, bool hidden) {
  Stand::SetExportHidden(::Sigilane::kFileName, exportName, hidden);
}
void SetItemNumbers(std::vector<uint16_t> numbers) { LOCKED; S().items = std::move(numbers); }
void SetDialogResult(std::string settings, int markingOn) {
  LOCKED;
  S().dialogSettings = std::move(settings);
  S().dialogMarking = markingOn;
}
void SetOutputs(int count) { LOCKED; S().outputs = count; }
std::vector<BYTE> LastSettings() { LOCKED; return S().settings; }
std::vector<BYTE> LastAppData() { LOCKED; return S().appData; }
std::vector<BYTE> LastJobInfo() { LOCKED; return S().jobInfo; }
std::vector<SglIdRecord> LastRecords() { LOCKED; return S().records; }
std::string Output(int n) {
  LOCKED;
  auto it = S().outputFiles.find(n);
  return it == S().outputFiles.end() ? std::string() : it->second;
}

// A queued sequence goes before the fixed answer and is used up from the front. With the sequence
// {0, 5} and a fixed answer of 3, four calls give 0, 5, 3, 3. With neither set, the answer is 1
// and the flag is false.
Script AnswerOf(std::string_view exportName) {
  LOCKED;
  auto next = S().sequences.find(exportName);
  if (next != S().sequences.end() && !next->second.empty()) {
    const int answer = next->second.front();
    next->second.erase(next->second.begin());
    return Script{answer, true};
  }
  auto it = S().answers.find(exportName);
  return it == S().answers.end() ? Script{1, false} : Script{it->second, true};
}
void Record(std::string call) { LOCKED; S().calls.push_back(std::move(call)); }
void CountLoad(bool attach) { LOCKED; ++(attach ? S().loads : S().frees); }
std::vector<uint16_t> ItemNumbers() { LOCKED; return S().items; }
std::string DialogSettings() { LOCKED; return S().dialogSettings; }
int DialogMarking() { LOCKED; return S().dialogMarking; }
int Outputs() { LOCKED; return S().outputs; }
void KeepSettings(const BYTE* blob, DWORD size, const BYTE* app, DWORD appSize) {
  LOCKED;
  // A null pointer makes an empty range, whatever size says, and so clears what an earlier call
  // stored.
  S().settings.assign(blob, blob ? blob + size : blob);
  S().appData.assign(app, app ? app + appSize : app);
}
// The length is fixed: a non-null info must have 800 readable bytes.
void KeepJobInfo(const void* info) {
  LOCKED;
  const BYTE* b = static_cast<const BYTE*>(info);
  S().jobInfo.assign(b, b ? b + 800 : b);
}
void KeepRecords(const SglIdRecord* records, size_t count) {
  LOCKED;
  S().records.assign(records, records ? records + count : records);
}
bool SetMachineValue(const char* subKey, const char* name, const std::string& data) {
  Stand::RegistrySystemScope system;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size includes the terminating null, so a text of 3 characters is written as 4 bytes.
  const bool set = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  DWORD(data.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

bool Install(const std::string& libraryFile, const std::string& printers) {
  std::u16string path;
  // Each char becomes one UTF-16 unit, which is right only for ASCII text.
  for (const char* c = kInstallPath; *c; ++c) path += char16_t(*c);
  std::string host;
  DWORD error = 0;
  if (!Stand::ToHostPath(path, &host, &error)) return false;
  std::error_code failed;
  // The error code is tested, not the return value, because create_directories also returns false
  // when the folders already exist.
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), failed);
  if (failed || !std::filesystem::copy_file(libraryFile, host, std::filesystem::copy_options::overwrite_existing,
                                            failed))
    return false;
  // The registry is written only after the copy has succeeded. A failure here leaves the copied
  // file in place.
  return SetMachineValue(::Sigilane::kProductKey, ::Sigilane::kPathValue, kInstallPath) &&
         SetMachineValue("SOFTWARE\\Kestrova\\Sigilane Basic\\PRINTERS", "TYPE_1", printers);
}

void KeepOutput(int n, std::string bytes) { LOCKED; S().outputFiles[n] = std::move(bytes); }
void KeepJobRecord(int n, const void* record) {
  LOCKED;
  const BYTE* b = static_cast<const BYTE*>(record);
  S().jobRecords[n].assign(b, b ? b + 64 : b);
}
// An unknown n and a record kept from a null pointer both give an empty vector.
std::vector<BYTE> JobRecord(int n) {
  LOCKED;
  auto it = S().jobRecords.find(n);
  return it == S().jobRecords.end() ? std::vector<BYTE>() : it->second;
}

}  // namespace Stand::Sigilane
