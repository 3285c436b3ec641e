// Events the test modules report to the test (DllMain calls and what they
// saw); a shared library so that both sides see one log.
#pragma once

#include <cstdint>

extern "C" {
void qvprobe_record(const char* name, uintptr_t value, const char16_t* text);
int qvprobe_count();
const char* qvprobe_name(int i);
uintptr_t qvprobe_value(int i);
const char16_t* qvprobe_text(int i);
void qvprobe_clear();
}
