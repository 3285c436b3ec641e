// Our stand-in of the outside job-monitor client library: it answers from
// and records into the state of orlib/stand.h.
#include <string>

#include "orlib/orlib.h"
#include "orlib/stand.h"

namespace {

// The exports record each call before deciding on an answer, so refused calls show up in the list
// too. Init hands out one fixed handle, and the exports that take a handle refuse any other value.
// What they answer beyond that comes from the shared state, which also holds the fail switches,
// looked up by full export name. The handle's low byte is 0x11, so it also counts as success by
// the low-byte rule.
constexpr INT_PTR kHandle = 0x0A11;

bool Valid(INT_PTR handle) { return handle == kHandle; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Stand::Orlib::CountLoad(1);
    Stand::Orlib::Record("attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    Stand::Orlib::CountLoad(-1);
    Stand::Orlib::Record("detach");
  }
  return TRUE;
}

__attribute__((visibility("default"))) void Orlib_SetLogMethodW(Orlib::LogMethod method) {
  Stand::Orlib::Record("SetLogMethodW");
  Stand::Orlib::KeepLogMethod(reinterpret_cast<void*>(method));
}

__attribute__((visibility("default"))) INT_PTR Orlib_Init(int kind) {
  Stand::Orlib::Record("Init(" + std::to_string(kind) + ")");
  return Stand::Orlib::Fails("Orlib_Init") ? 0 : kHandle;
}

__attribute__((visibility("default"))) BOOL Orlib_Uninit(INT_PTR handle) {
  Stand::Orlib::Record("Uninit");
  return Valid(handle) && !Stand::Orlib::Fails("Orlib_Uninit");
}

__attribute__((visibility("default"))) const WCHAR* Orlib_GetClientIdW(INT_PTR handle) {
  Stand::Orlib::Record("GetClientIdW");
  if (!Valid(handle) || Stand::Orlib::Fails("Orlib_GetClientIdW")) return nullptr;
  return Stand::Orlib::ClientId();
}

__attribute__((visibility("default"))) BOOL Orlib_GetJobIdW(INT_PTR handle, WCHAR* buffer, int characters) {
  Stand::Orlib::Record("GetJobIdW(" + std::to_string(characters) + ")");
  // A size below 1 is refused here, which keeps the cast to size_t below from turning a negative
  // size into a huge one.
  if (!Valid(handle) || !buffer || characters < 1 || Stand::Orlib::Fails("Orlib_GetJobIdW")) return FALSE;
  const std::u16string id = Stand::Orlib::JobId();
  // Equal sizes are refused because the closing 0 needs room: "JOB0001" has 7 characters, so a
  // buffer of 7 fails and one of 8 is just enough.
  if (id.size() >= size_t(characters)) return FALSE;
  id.copy(buffer, id.size());
  buffer[id.size()] = 0;
  return TRUE;
}

__attribute__((visibility("default"))) BOOL Orlib_SetW(INT_PTR handle, const void* record) {
  Stand::Orlib::Record("SetW");
  // Kept before the checks, so a test can read the record even when this call answers FALSE.
  Stand::Orlib::KeepRecord(record);
  return Valid(handle) && record && !Stand::Orlib::Fails("Orlib_SetW");
}

__attribute__((visibility("default"))) BOOL Orlib_Send(INT_PTR handle) {
  Stand::Orlib::Record("Send");
  return Valid(handle) && !Stand::Orlib::Fails("Orlib_Send");
}

}  // extern "C"
