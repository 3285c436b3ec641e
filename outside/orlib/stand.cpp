// The state of the stand-in job-monitor library, kept apart from it.
#include "orlib/stand.h"

#include <cstring>
#include <mutex>
#include <set>

#include "orlib/orlib.h"
#include "stand/machine.h"
#include "stand/modules.h"

namespace Stand::Orlib {
namespace {

constexpr size_t kExtensionSize = 1620;

struct State {
  std::vector<std::string> calls;
  std::vector<BYTE> record, extension;
  void* logMethod = nullptr;
  int loaded = 0;
  std::u16string clientId = u"CLIENT01";
  std::u16string jobId = u"JOB0001";
  // The transparent comparison lets find and count take a string_view without building a string.
  std::set<std::string, std::less<>> failing;
};

// Not recursive: a function holding it must not call another one here that locks.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// Call with Lock() held. The first call creates the state and registers its reset; the object is
// never deleted, so it stays usable while other statics are destroyed at exit.
State& S() {
  static State* s = [] {
    auto* st = new State;
    Stand::RegisterReset("job-monitor library", [st] {
      // The reset runs from outside these functions, so it takes the lock itself. Assigning a
      // fresh State brings back the default ids and empties the lists and switches.
      std::lock_guard<std::mutex> g(Lock());
      *st = State{};
    });
    return st;
  }();
  return *s;
}

}  // namespace

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> g(Lock());
  return S().calls;
}

void ClearCalls() {
  std::lock_guard<std::mutex> g(Lock());
  S().calls.clear();
}

std::vector<BYTE> LastRecord() {
  std::lock_guard<std::mutex> g(Lock());
  return S().record;
}

std::vector<BYTE> LastExtension() {
  std::lock_guard<std::mutex> g(Lock());
  return S().extension;
}

void* LogMethod() {
  std::lock_guard<std::mutex> g(Lock());
  return S().logMethod;
}

int Loaded() {
  std::lock_guard<std::mutex> g(Lock());
  return S().loaded;
}

void SetClientId(std::u16string_view id) {
  std::lock_guard<std::mutex> g(Lock());
  S().clientId = id;
}

void SetJobId(std::u16string_view id) {
  std::lock_guard<std::mutex> g(Lock());
  S().jobId = id;
}

void FailCall(std::string_view exportName, bool fail) {
  std::lock_guard<std::mutex> g(Lock());
  if (fail)
    S().failing.insert(std::string(exportName));
  else if (auto it = S().failing.find(exportName); it != S().failing.end())
    S().failing.erase(it);
}

void HideExport(std::string_view exportName, bool hidden) {
  Stand::SetExportHidden(::Orlib::kFileName, exportName, hidden);
}

void Record(std::string call) {
  std::lock_guard<std::mutex> g(Lock());
  S().calls.push_back(std::move(call));
}

bool Fails(std::string_view exportName) {
  std::lock_guard<std::mutex> g(Lock());
  return S().failing.count(exportName) != 0;
}

const WCHAR* ClientId() {
  std::lock_guard<std::mutex> g(Lock());
  return S().clientId.c_str();
}

const std::u16string& JobId() {
  std::lock_guard<std::mutex> g(Lock());
  return S().jobId;
}

void KeepRecord(const void* record) {
  std::lock_guard<std::mutex> g(Lock());
  // Cleared before the checks, so a null or refused record leaves both copies empty instead of
  // showing the previous call's bytes.
  S().record.clear();
  S().extension.clear();
  if (!record) return;
  const BYTE* bytes = static_cast<const BYTE*>(record);
  DWORD size = 0;
  // Copied bytewise, as the record is untyped and may not be aligned.
  std::memcpy(&size, bytes, 4);
  // The extension's address is the last field, at offset 1184, so the size depends on the pointer
  // width: 1192 in a 64-bit build, 1188 in a 32-bit one.
  if (size != sizeof(void*) + 1184) return;  // not the record this build hands over
  S().record.assign(bytes, bytes + size);
  const BYTE* extension = nullptr;
  std::memcpy(&extension, bytes + 1184, sizeof extension);
  // Copied now, since the caller may free or reuse the extension after the call.
  if (extension) S().extension.assign(extension, extension + kExtensionSize);
}

void KeepLogMethod(void* method) {
  std::lock_guard<std::mutex> g(Lock());
  S().logMethod = method;
}

void CountLoad(int delta) {
  std::lock_guard<std::mutex> g(Lock());
  S().loaded += delta;
}

}  // namespace Stand::Orlib
