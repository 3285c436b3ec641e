/*
 * Keeps one ordered log of named events: recording appends a copy under a mutex, and the readers
 * look entries up by index until a clear empties the log.
 */
#include "probe.h"

#include <mutex>
#include <string>
#include <vector>

namespace {
struct Event {
  std::string name;
  uintptr_t value;
  std::u16string text;
};
std::mutex g_lock;
std::vector<Event> g_events;
}  // namespace

extern "C" void qvprobe_record(const char* name, uintptr_t value, const char16_t* text) {
  std::lock_guard<std::mutex> l(g_lock);
  // A null text is stored as an empty string, so a reader can't tell the two apart.
  g_events.push_back({name, value, text ? text : u""});
}
extern "C" int qvprobe_count() { return static_cast<int>(g_events.size()); }
extern "C" const char* qvprobe_name(int i) { return g_events.at(i).name.c_str(); }
extern "C" uintptr_t qvprobe_value(int i) { return g_events.at(i).value; }
extern "C" const char16_t* qvprobe_text(int i) { return g_events.at(i).text.c_str(); }
extern "C" void qvprobe_clear() {
  std::lock_guard<std::mutex> l(g_lock);
  g_events.clear();
}
