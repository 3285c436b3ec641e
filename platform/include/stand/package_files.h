// Files of installed Debian packages (the fonts the setup installs), found
// through the package's own file list, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Stand {

// The first file of `package` whose path ends in `suffix`; empty when the
// package is not installed or has none.
inline std::string PackageFilePath(const char* package, const char* suffix) {
  std::ifstream list(std::string("/var/lib/dpkg/info/") + package + ".list");
  const size_t n = std::strlen(suffix);
  for (std::string line; std::getline(list, line);)
    if (line.size() >= n && line.compare(line.size() - n, n, suffix) == 0) return line;
  return {};
}

// Every file of `package` whose path ends in `suffix`, in the list's order.
inline std::vector<std::string> PackageFilePaths(const char* package, const char* suffix) {
  std::ifstream list(std::string("/var/lib/dpkg/info/") + package + ".list");
  const size_t n = std::strlen(suffix);
  std::vector<std::string> paths;
  for (std::string line; std::getline(list, line);)
    if (line.size() >= n && line.compare(line.size() - n, n, suffix) == 0) paths.push_back(line);
  return paths;
}

// The bytes of that file; empty when there is none.
inline std::vector<uint8_t> PackageFileBytes(const char* package, const char* suffix) {
  const std::string path = PackageFilePath(package, suffix);
  if (path.empty()) return {};
  // Read whole, not byte by byte: a test compiled unoptimised and run under
  // an emulator took seconds a megabyte through a stream iterator.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) return {};
  return bytes;
}

}  // namespace Stand
