// qvhost: see qvhost.h.
#include <iostream>

#include "qvhost.h"
#include "stand/script.h"

int main(int argc, char** argv) {
  // Headless: any prompt takes its default answer and goes to stderr.
  Stand::SetPromptMode(Stand::PromptMode::Tool);
  QvHost::KeepPluginLoaded(true);
  std::vector<std::string> args(argv + 1, argv + argc);
  return QvHost::Run(args, std::cout, std::cerr);
}
