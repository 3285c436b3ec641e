// What the qvhost tests share: reading "show"'s feature lines.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace QvHostTesting {

// Feature -> value (an option, a quoted text or "(hidden)"), from the lines
// "  Feature = value ..." of "show".
inline std::map<std::string, std::string> FeatureValues(const std::string& shown) {
  std::map<std::string, std::string> m;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string feature, eq, value;
    if (line.rfind("  ", 0) == 0 && words >> feature >> eq >> value && eq == "=") m[feature] = value;
  }
  return m;
}

}  // namespace QvHostTesting
