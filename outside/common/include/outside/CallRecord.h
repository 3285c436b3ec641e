// What the scripted stand-ins of outside libraries share: their own file
// name (two copies under different names answer for themselves), their
// folder in the machine folder, and the line-by-line record of their calls.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "stand/machine.h"

namespace Outside {

// The file name of the module that holds `anchor`.
inline std::string ModuleFileName(const void* anchor, const char* fallback) {
  Dl_info info{};
  if (!dladdr(anchor, &info) || !info.dli_fname) return fallback;
  std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

// "<machine>/<name>", made when missing.
inline std::string StandInFolder(const char* name) {
  std::string folder = Stand::MachinePath(name);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

inline void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace Outside
