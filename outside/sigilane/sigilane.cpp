// Our stand-in of the outside document-marking product: it answers from and
// records into the state of sigilane/stand.h. Its marking: output n is the
// input job with one "@PJL COMMENT" line naming n after the first PJL line.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sigilane/sigilane.h"
#include "sigilane/stand.h"
#include "stand/paths.h"

namespace {

using Sigilane::Handle;
using Sigilane::SglIdRecord;
namespace S = Stand::Sigilane;

// Plays the marking product by script: an export records its call with its arguments, keeps the
// data a test may want to inspect, and answers the scripted value or a default. The item numbers
// in the shared state set how many records the list and settings calls read or write, so a caller
// must provide an array of at least that many. Only AddSLM does real work on files, copying a job
// with a marking line added. The handle is not checked by the exports that receive it.
constexpr Handle kHandle = 0x5151;

// The separate flag tells a scripted 0, which is a real answer, from no script at all.
int Answer(const char* name, int fallback = 1) {
  auto s = S::AnswerOf(name);
  return s.set ? s.answer : fallback;
}

std::string Text(const char* s) { return s ? s : "null"; }

// Gives "8=4,262=0" for the default items 8 and 0x0106 with the values 4 and 0. A null array gives
// an empty text.
std::string Values(const SglIdRecord* records) {
  std::string out;
  size_t n = records ? S::ItemNumbers().size() : 0;
  for (size_t i = 0; i < n; ++i)
    out += (i ? "," : "") + std::to_string(records[i].itemNumber) + "=" + std::to_string(records[i].value);
  return out;
}

bool HostOf(const char* windowsPath, std::string* host) {
  if (!windowsPath) return false;
  std::u16string wide;
  // Each byte becomes the character of the same number. Without the unsigned cast a byte such as
  // 0xE9 could be sign-extended to 0xFFE9 instead of 0x00E9.
  for (const char* p = windowsPath; *p; ++p) wide += char16_t(static_cast<unsigned char>(*p));
  DWORD error = 0;
  return Stand::ToHostPath(wide, host, &error);
}

}  // namespace

#define QVSGL_EXPORT extern "C" __attribute__((visibility("default")))

QVSGL_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) S::CountLoad(true);
  if (reason == DLL_PROCESS_DETACH) S::CountLoad(false);
  return TRUE;
}

QVSGL_EXPORT Handle WINAPI QVSGL_CreateHandle(const char* printer, const char* driver, const char* pdl,
                                              uint16_t number) {
  S::Record("CreateHandle(" + Text(printer) + "," + Text(driver) + "," + Text(pdl) + "," + std::to_string(number) +
            ")");
  return static_cast<Handle>(Answer(Sigilane::kCreateHandle, kHandle));
}

QVSGL_EXPORT int WINAPI QVSGL_ReleaseHandle(Handle handle) {
  // Logged in decimal, so the default handle 0x5151 shows as 20817.
  S::Record("ReleaseHandle(" + std::to_string(handle) + ")");
  return Answer(Sigilane::kReleaseHandle);
}

QVSGL_EXPORT int WINAPI QVSGL_GetNumOfIDs(Handle) {
  S::Record("GetNumOfIDs");
  // With no script the count matches what GetIDList writes; a scripted count changes this answer
  // alone.
  return Answer(Sigilane::kGetNumOfIDs, int(S::ItemNumbers().size()));
}

QVSGL_EXPORT int WINAPI QVSGL_GetIDList(Handle, SglIdRecord* records) {
  S::Record("GetIDList");
  int rc = Answer(Sigilane::kGetIDList);
  if (rc && records) {
    auto items = S::ItemNumbers();
    // Only the item number is written; size and value stay as the caller set them.
    for (size_t i = 0; i < items.size(); ++i) records[i].itemNumber = items[i];
  }
  return rc;
}

QVSGL_EXPORT int WINAPI QVSGL_SetDriverSettings(Handle, SglIdRecord* records) {
  S::Record("SetDriverSettings(" + Values(records) + ")");
  // The count comes from the item list, as the call itself passes none, and is 0 for a null array.
  S::KeepRecords(records, records ? S::ItemNumbers().size() : 0);
  return Answer(Sigilane::kSetDriverSettings);
}

QVSGL_EXPORT int WINAPI QVSGL_SetSGLSettings(Handle, const BYTE* blob, DWORD size, const BYTE* app, DWORD appSize) {
  // Shows whether each pointer was given next to its size, as in "SetSGLSettings(blob:3,null:0)",
  // so a null pointer with a non-zero size can be told apart.
  S::Record("SetSGLSettings(" + std::string(blob ? "blob" : "null") + ":" + std::to_string(size) + "," +
            (app ? "app" : "null") + ":" + std::to_string(appSize) + ")");
  S::KeepSettings(blob, size, app, appSize);
  return Answer(Sigilane::kSetSGLSettings);
}

QVSGL_EXPORT int WINAPI QVSGL_GetNumOfOutputs(Handle) {
  S::Record("GetNumOfOutputs");
  return Answer(Sigilane::kGetNumOfOutputs, S::Outputs());
}

QVSGL_EXPORT int WINAPI QVSGL_GetSizeOfSettings(Handle) {
  S::Record("GetSizeOfSettings");
  return Answer(Sigilane::kGetSizeOfSettings, int(S::DialogSettings().size()));
}

QVSGL_EXPORT int WINAPI QVSGL_DisplayUI(Handle, HWND owner, BYTE* buffer, DWORD size, int* markingOn) {
  bool cleared = true;
  // Looks at the buffer before anything is written, to record whether the caller zeroed it. A null
  // buffer counts as cleared.
  for (DWORD i = 0; buffer && i < size; ++i) cleared = cleared && buffer[i] == 0;
  S::Record("DisplayUI(" + std::string(owner ? "window" : "null") + "," + std::to_string(size) +
            (cleared ? ",cleared" : ",dirty") + ")");
  int rc = Answer(Sigilane::kDisplayUI);
  // Only the answer 1 writes results; with any other answer, or without a buffer, the settings and
  // the marking flag stay untouched.
  if (rc == 1 && buffer) {
    std::string settings = S::DialogSettings();
    // Cut to the buffer's size and not terminated: "SGLBLOB" into 4 bytes leaves "SGLB".
    settings.copy(reinterpret_cast<char*>(buffer), std::min<size_t>(settings.size(), size));
    if (markingOn) *markingOn = S::DialogMarking();
  }
  return rc;
}

QVSGL_EXPORT int WINAPI QVSGL_CheckConflict(Handle, SglIdRecord* records, const BYTE* blob, DWORD size, HWND owner) {
  S::Record("CheckConflict(" + Values(records) + ";" + std::to_string(size) + ";" + (owner ? "window" : "null") +
            ")");
  S::KeepRecords(records, records ? S::ItemNumbers().size() : 0);
  return Answer(Sigilane::kCheckConflict);
}

QVSGL_EXPORT int WINAPI QVSGL_SetJobInfo(Handle, const void* info) {
  S::Record("SetJobInfo");
  S::KeepJobInfo(info);
  return Answer(Sigilane::kSetJobInfo);
}

QVSGL_EXPORT int WINAPI QVSGL_AddSLM(Handle, const char* input, const char* output, const void* record, int n) {
  S::Record("AddSLM(" + std::string(record ? "record" : "null") + "," + std::to_string(n) + ")");
  // Kept before the answer is looked up, so the job record can be inspected even when the call is
  // scripted to fail.
  if (record) S::KeepJobRecord(n, record);
  int rc = Answer(Sigilane::kAddSLM);
  // A scripted 0 ends here, with no output file written and no output kept.
  if (!rc) return rc;
  std::string in, out;
  if (!HostOf(input, &in) || !HostOf(output, &out)) return 0;
  std::ifstream source(in, std::ios::binary);
  if (!source) return 0;
  std::ostringstream all;
  // The whole input is in memory before the output is opened and truncated, so both names may mean
  // the same file.
  all << source.rdbuf();
  std::string job = all.str();
  // After the first line that starts with "@PJL"; at the start when none.
  size_t at = 0;
  // Finds the first "@PJL" anywhere in the job, so a line with an escape sequence in front of it
  // counts too.
  size_t pjl = job.find("@PJL");
  if (pjl != std::string::npos) {
    size_t eol = job.find('\n', pjl);
    // A PJL line without a line end puts the marking at the very end of the job.
    at = eol == std::string::npos ? job.size() : eol + 1;
  }
  job.insert(at, "@PJL COMMENT SIGILANE OUTPUT " + std::to_string(n) + "\r\n");
  // The temporary stream is closed at the end of this statement, so the file is flushed before the
  // call returns.
  std::ofstream(out, std::ios::binary | std::ios::trunc) << job;
  S::KeepOutput(n, job);
  return rc;
}
