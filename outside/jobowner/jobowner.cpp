// Stand-in of the outside job-owner library. Script and record live in
// "<machine>/qvdh/" under the module's own file name:
//   <NAME>.script, one rule a line:
//     result <export> <n>     what the export answers (default 1)
//     text <export> <text>    what it writes into the caller's buffer (to the
//                             line's end; "long" writes 300 characters),
//                             whole, as a library that trusts the buffer
//   <NAME>.calls, one line per call with its arguments, and per load and
//   unload.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "outside/CallRecord.h"
#include "windows.h"

namespace {

std::string OwnName() { return Outside::ModuleFileName(reinterpret_cast<const void*>(&OwnName), "QVDH.DLL"); }

std::string Folder() { return Outside::StandInFolder("qvdh"); }

void Record(const std::string& line) { Outside::AppendLine(Folder() + "/" + OwnName() + ".calls", line); }

// The rule of an export: its result, and the text it writes.
std::pair<long, std::string> Rule(const std::string& name) {
  std::ifstream in(Folder() + "/" + OwnName() + ".script");
  long result = 1;
  std::string text = "QJCL-" + name;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, which;
    words >> kind >> which;
    if (which != name) continue;
    if (kind == "result") words >> result;
    if (kind == "text") {
      std::getline(words, text);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      if (text == "long") text = std::string(300, 'L');
    }
  }
  return {result, text};
}

long Answer(const std::string& name, char* buffer) {
  auto [result, text] = Rule(name);
  if (result != 0 && buffer) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return result;
}

std::string Pointer(const void* p) { return p ? "ptr" : "null"; }

std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

}  // namespace

#define QVDH_EXPORT extern "C" __attribute__((visibility("default")))

QVDH_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("DllMain attach");
  if (reason == DLL_PROCESS_DETACH) Record("DllMain detach");
  return TRUE;
}

QVDH_EXPORT long DHIsValidJobOwnerStringCodeAndLengthW(const char16_t*) {
  Record("DHIsValidJobOwnerStringCodeAndLengthW");
  return 1;
}

QVDH_EXPORT long DHGetQJCLStringOfJobOwnerStringFromUserHostName(uint16_t a, uint16_t b, void* reserved, char* out,
                                                                  uint16_t* value, uint32_t* extra) {
  Record("FromUserHostName " + std::to_string(a) + " " + std::to_string(b) + " " + Pointer(reserved) + " " +
         Pointer(out) + " " + (value ? std::to_string(*value) : "null") + " " + Pointer(extra));
  if (extra) *extra = 0;
  return Answer("FromUserHostName", out);
}

QVDH_EXPORT long DHGetQJCLStringOfJobOwnerFromInputW(uint16_t a, const char16_t* owner, uint16_t b, void* reserved,
                                                      char* out, uint16_t* value, uint32_t* extra) {
  Record("FromInputW " + std::to_string(a) + " " + Narrow(owner) + " " + std::to_string(b) + " " +
         Pointer(reserved) + " " + Pointer(out) + " " + (value ? std::to_string(*value) : "null") + " " +
         Pointer(extra));
  if (extra) *extra = 0;
  return Answer("FromInputW", out);
}

QVDH_EXPORT long DHGetQJCLStringOfHostAddress(char* out, uint16_t* in, uint16_t* outValue) {
  Record("HostAddress " + (in ? std::to_string(*in) : "null") + " " +
         (outValue ? std::to_string(*outValue) : "null"));
  if (outValue) *outValue = 4;
  return Answer("HostAddress", out);
}

QVDH_EXPORT long DHGetQJCLStringOfNup(char*, uint16_t) {
  Record("Nup");
  return 1;
}
