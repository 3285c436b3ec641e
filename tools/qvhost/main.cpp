// qvhost: see qvhost.h.
#include <iostream>

#include "qvhost.h"
#include "stand/script.h"

// Leak checks of the sanitised build: the plug-in's module keeps a
// thread-local counter, and the leak checker misreads the dynamic TLS block
// of such a module loaded at run time (it faults while scanning it). The
// heap is still checked; a thread-local here holds no allocation.
extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

int main(int argc, char** argv) {
  // Headless: any prompt takes its default answer and goes to stderr.
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  QvHost::KeepPluginLoaded(true);
  std::vector<std::string> args(argv + 1, argv + argc);
  return QvHost::Run(args, std::cout, std::cerr);
}
