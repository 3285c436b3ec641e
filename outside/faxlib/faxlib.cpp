// Stand-in of the outside fax library. Script and record live in
// "<machine>/qvfax/" under the module's own file name:
//   <NAME>.script, one rule a line:
//     result <export> <n>     what the export answers (default 1)
//     text <export> <text>    the result text written on 1 (to the line's end;
//                             "\n" in it stands for a line feed)
//     cover full [P F S]      "StartDocFaxEx" fills every pointer of the
//                             cover record (default: all null); bytes 4,
//                             5 and 6 (paper, recipient form, sender
//                             switch) are P, F and S, else 4, 5 and 6
//   <NAME>.calls, one line per call with its arguments, per load and unload.
// "uiPhonebook" calls the registered address callback and records its answer.
// Missing exports are shown with the loader's export switch.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "outside/CallRecord.h"
#include "windows.h"

namespace {

struct Cover {
  uint32_t value;
  uint8_t b4, b5, b6, unused;
  char16_t* multi;
  char16_t* strings[7];
};

using AddressCallback = BOOL (*)(uint16_t*, char16_t*);
AddressCallback g_callback = nullptr;

std::string OwnName() { return Outside::ModuleFileName(reinterpret_cast<const void*>(&OwnName), "QVFAX.DLL"); }

std::string Folder() { return Outside::StandInFolder("qvfax"); }

void Record(const std::string& line) { Outside::AppendLine(Folder() + "/" + OwnName() + ".calls", line); }

struct Rule {
  long result = 1;
  std::string text;
  bool fullCover = false;
  int coverBytes[3] = {4, 5, 6};
};

Rule RuleOf(const std::string& name) {
  Rule r;
  r.text = "FAX-" + name;
  std::ifstream in(Folder() + "/" + OwnName() + ".script");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, which;
    words >> kind >> which;
    if (kind == "cover") {
      r.fullCover = which == "full";
      for (int& b : r.coverBytes)
        if (int n; words >> n) b = n;
    }
    if (which != name) continue;
    if (kind == "result") words >> r.result;
    if (kind == "text") {
      std::getline(words, r.text);
      if (!r.text.empty() && r.text[0] == ' ') r.text.erase(0, 1);
      for (size_t at = r.text.find("\\n"); at != std::string::npos; at = r.text.find("\\n", at + 1))
        r.text.replace(at, 2, "\n");
    }
  }
  return r;
}

std::string Narrow(const char16_t* s) {
  if (!s) return "(null)";
  std::string out;
  for (; *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

char16_t* Copy(const std::u16string& s) {
  auto* p = new char16_t[s.size() + 1];
  std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return p;
}

long Start(const std::string& name, const std::string& arguments, uint8_t* buffer) {
  Record(name + " " + arguments);
  Rule r = RuleOf(name);
  if (r.result == 1 && buffer) std::memcpy(buffer, r.text.c_str(), r.text.size() + 1);
  return r.result;
}

std::string Pointer(const void* p) { return p ? "ptr" : "null"; }

}  // namespace

#define QVFAX_EXPORT extern "C" __attribute__((visibility("default")))

QVFAX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("DllMain attach");
  if (reason == DLL_PROCESS_DETACH) Record("DllMain detach");
  return TRUE;
}

QVFAX_EXPORT long SetHelpFax(const char16_t* help) {
  Record("SetHelpFax " + Narrow(help));
  return RuleOf("SetHelpFax").result;
}

QVFAX_EXPORT long StartDocFax(void* reserved, HWND owner, uint8_t* buffer, uint32_t flags) {
  return Start("StartDocFax", Pointer(reserved) + " " + Narrow(reinterpret_cast<char16_t*>(buffer)) + " " +
                                  std::to_string(flags),
               buffer);
}

QVFAX_EXPORT long StartDocFaxEx(void* reserved, HWND owner, uint8_t* buffer, uint32_t flags, HANDLE printer,
                                Cover* cover) {
  bool zero = true;
  for (size_t i = 0; cover && i < sizeof *cover; ++i) zero = zero && reinterpret_cast<uint8_t*>(cover)[i] == 0;
  long rc = Start("StartDocFaxEx", Pointer(reserved) + " " + Narrow(reinterpret_cast<char16_t*>(buffer)) + " " +
                                       std::to_string(flags) + " " + Pointer(printer) + " " +
                                       (cover ? (zero ? "zeroed" : "dirty") : "null"),
                  buffer);
  const Rule rule = RuleOf("StartDocFaxEx");
  if (rc == 1 && cover && rule.fullCover) {
    cover->value = 7;
    cover->b4 = uint8_t(rule.coverBytes[0]), cover->b5 = uint8_t(rule.coverBytes[1]);
    cover->b6 = uint8_t(rule.coverBytes[2]);
    cover->multi = Copy(std::u16string(u"Alice\0Bob\0", 10));
    for (int i = 0; i < 7; ++i) cover->strings[i] = Copy(u"S" + std::u16string(i + 1, u'0' + i));
  }
  return rc;
}

QVFAX_EXPORT long StartDocFaxAio(void* reserved, HWND owner, uint8_t* buffer) {
  return Start("StartDocFaxAio", Pointer(reserved) + " " + Narrow(reinterpret_cast<char16_t*>(buffer)), buffer);
}

QVFAX_EXPORT long FreeAllocatedMemory_Fax(Cover* cover) {
  Record("FreeAllocatedMemory_Fax");
  if (!cover) return 0;
  delete[] cover->multi;
  cover->multi = nullptr;
  for (auto*& s : cover->strings) {
    delete[] s;
    s = nullptr;
  }
  return 1;
}

QVFAX_EXPORT long SetupGDPCallbackAio(AddressCallback callback) {
  Record("SetupGDPCallbackAio " + Pointer(reinterpret_cast<void*>(callback)));
  long rc = RuleOf("SetupGDPCallbackAio").result;
  if (rc) g_callback = callback;
  return rc;
}

QVFAX_EXPORT void uiPhonebook(HWND owner, const char16_t* folder) {
  Record("uiPhonebook " + Narrow(folder));
  if (!g_callback) return;
  uint16_t flag = 9;
  char16_t address[256] = u"unset";
  BOOL ok = g_callback(&flag, address);
  Record("callback " + std::to_string(ok) + " " + std::to_string(flag) + " " + Narrow(address));
}
