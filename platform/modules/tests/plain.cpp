// A module without DllMain or resources.
#include <cstring>

extern "C" int PlainAnswer() { return 42; }
extern "C" int PlainLength(const char* s) { return static_cast<int>(std::strlen(s)); }
