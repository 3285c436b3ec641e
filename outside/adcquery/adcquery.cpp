// Stand-in of the outside device-query library. Script and record live in
// "<machine>/qvzadc/" under the module's own file name, so two copies under
// different names answer for themselves:
//   <NAME>.script, one rule a line:
//     open null                     OpenDevice gives no session
//     code <Call>[:<attr>] <n>      result of SetAttribute (per attribute),
//                                   SelectDevice, CloseDevice
//     bool <attr> <value> [<code>]  GetValueBoolean
//     int <attr> <value> [<code>]   GetValueInteger / GetValueUInteger
//     str <attr> <code> <text...>   GetValueString (text to the line's end)
//     trays <count> [<code>]        GetNumberOfInputTrayInfo
//     tray <kind> <width> <length> <type|-> <colour|->   next tray record
//     traycode <index> <code>       GetInputTrayInfo result of that index
//   <NAME>.calls, one line per call with its arguments, and per load and
//   unload.
// Unscripted questions answer 1.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "outside/CallRecord.h"
#include "windows.h"

namespace {

struct Tray {
  int32_t kind = 0, width = 0, length = 0;
  std::string type, colour;
};

struct Script {
  bool openNull = false;
  std::map<std::string, long> codes;
  std::map<std::string, std::pair<long, long>> numbers;  // value, code
  std::map<std::string, std::pair<long, std::string>> strings;
  bool hasTrays = false;
  long trayCount = 0, trayCountCode = 0;
  std::vector<Tray> trays;
  std::map<long, long> trayCodes;
};

const int anchor = 0;

std::string OwnName() { return Outside::ModuleFileName(&anchor, "QVZADC.DLL"); }

std::string Folder() { return Outside::StandInFolder("qvzadc"); }

Script Load() {
  Script s;
  std::ifstream in(Folder() + "/" + OwnName() + ".script");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind;
    if (kind == "open") {
      s.openNull = true;
    } else if (kind == "code") {
      long code = 1;
      words >> name >> code;
      s.codes[name] = code;
    } else if (kind == "bool" || kind == "int") {
      long value = 0, code = 0;
      words >> name >> value;
      if (!(words >> code)) code = 0;
      s.numbers[name] = {value, code};
    } else if (kind == "str") {
      long code = 0;
      words >> name >> code;
      std::string text;
      std::getline(words, text);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      s.strings[name] = {code, text};
    } else if (kind == "trays") {
      s.hasTrays = true;
      words >> s.trayCount;
      if (!(words >> s.trayCountCode)) s.trayCountCode = 0;
    } else if (kind == "tray") {
      Tray t;
      words >> t.kind >> t.width >> t.length >> t.type >> t.colour;
      if (t.type == "-") t.type.clear();
      if (t.colour == "-") t.colour.clear();
      s.trays.push_back(t);
    } else if (kind == "traycode") {
      long index = 0, code = 0;
      words >> index >> code;
      s.trayCodes[index] = code;
    }
  }
  return s;
}

void Record(const std::string& line) { Outside::AppendLine(Folder() + "/" + OwnName() + ".calls", line); }

std::string Text(const char* s) { return s ? s : "(null)"; }

long Code(const Script& s, const std::string& key, long otherwise) {
  auto it = s.codes.find(key);
  return it == s.codes.end() ? otherwise : it->second;
}

long Number(const char* attribute, long& value) {
  Script s = Load();
  auto it = s.numbers.find(Text(attribute));
  if (it == s.numbers.end()) return 1;
  value = it->second.first;
  return it->second.second;
}

int sessionToken;

}  // namespace

#define QVZADC_EXPORT extern "C" __attribute__((visibility("default")))

// Loads and unloads show in the record, so a test sees how long the caller
// keeps the library.
QVZADC_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("DllMain attach");
  if (reason == DLL_PROCESS_DETACH) Record("DllMain detach");
  return TRUE;
}

QVZADC_EXPORT void* QVZADC_OpenDevice(const char* addReso, const char* device, long third) {
  Record("OpenDevice " + Text(addReso) + " " + Text(device) + " " + std::to_string(third));
  return Load().openNull ? nullptr : &sessionToken;
}

QVZADC_EXPORT long QVZADC_CloseDevice(void* session) {
  Record(std::string("CloseDevice") + (session == &sessionToken ? "" : " bad-session"));
  return Code(Load(), "CloseDevice", 0);
}

QVZADC_EXPORT long QVZADC_SelectDevice(void* session, void* owner, const char* port, const char* driver,
                                       const char* sysObjectId) {
  (void)session;
  (void)owner;
  Record("SelectDevice " + Text(port) + " " + Text(driver) + " " + Text(sysObjectId));
  return Code(Load(), "SelectDevice", 0);
}

QVZADC_EXPORT long QVZADC_SetAttribute(void* session, const char* name, const void* value) {
  (void)session;
  std::string n = Text(name), shown;
  if (!value)
    shown = "(null)";
  else if (n == "_QVZADC_LangId" || n == "_QVZADC_Mode")
    shown = std::to_string(*static_cast<const uint16_t*>(value));
  else
    shown = static_cast<const char*>(value);
  Record("SetAttribute " + n + " " + shown);
  return Code(Load(), "SetAttribute:" + n, 0);
}

// One numeric question: recorded, answered from the script.
template <class T>
long Answer(const char* call, const char* name, uint16_t index, T* out) {
  Record(std::string(call) + " " + Text(name) + " " + std::to_string(index));
  long value = 0, code = Number(name, value);
  if (code == 0 || code == 8) *out = static_cast<T>(value);
  return code;
}

QVZADC_EXPORT long QVZADC_GetValueBoolean(void*, const char* name, uint16_t index, uint16_t* out) {
  return Answer("GetValueBoolean", name, index, out);
}

QVZADC_EXPORT long QVZADC_GetValueInteger(void*, const char* name, uint16_t index, int32_t* out) {
  return Answer("GetValueInteger", name, index, out);
}

QVZADC_EXPORT long QVZADC_GetValueUInteger(void*, const char* name, uint16_t index, uint32_t* out) {
  return Answer("GetValueUInteger", name, index, out);
}

// Writes the whole scripted text, as the contract lets a library assume the
// caller's buffer fits it; the caller must cope with a long one.
QVZADC_EXPORT long QVZADC_GetValueString(void* session, const char* name, uint16_t index, char* buffer) {
  (void)session;
  Record("GetValueString " + Text(name) + " " + std::to_string(index));
  Script s = Load();
  auto it = s.strings.find(Text(name));
  if (it == s.strings.end()) return 1;
  if (it->second.first == 0 || it->second.first == 8)
    std::memcpy(buffer, it->second.second.c_str(), it->second.second.size() + 1);
  return it->second.first;
}

#ifndef QVZADC_NO_TRAYS
QVZADC_EXPORT long QVZADC_GetNumberOfInputTrayInfo(void* session, int32_t* count) {
  (void)session;
  Record("GetNumberOfInputTrayInfo");
  Script s = Load();
  if (!s.hasTrays) return 1;
  if (s.trayCountCode == 0 || s.trayCountCode == 8) *count = static_cast<int32_t>(s.trayCount);
  return s.trayCountCode;
}

QVZADC_EXPORT long QVZADC_GetInputTrayInfo(void* session, uint16_t index, unsigned char* record) {
  (void)session;
  Record("GetInputTrayInfo " + std::to_string(index));
  Script s = Load();
  auto code = s.trayCodes.find(index);
  if (code != s.trayCodes.end() && code->second != 0 && code->second != 8) return code->second;
  if (index >= s.trays.size()) return 1;
  const Tray& t = s.trays[index];
  std::memset(record, 0, 552);
  std::memcpy(record + 0, &t.kind, 4);
  std::memcpy(record + 8, &t.width, 4);
  std::memcpy(record + 12, &t.length, 4);
  std::strncpy(reinterpret_cast<char*>(record + 424), t.type.c_str(), 63);
  std::strncpy(reinterpret_cast<char*>(record + 488), t.colour.c_str(), 63);
  return code != s.trayCodes.end() ? code->second : 0;
}
#endif
