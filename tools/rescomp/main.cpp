// rescomp [-o blob] [--cpp file.cpp] [-d depfile] source [more sources]
// Compiles a resource source into a blob file and/or a C++ file that links
// the same bytes into an ELF module (see rescomp.h). Further sources (made
// at build time) are read after the first as one text; files they name
// relative to a folder are taken from the first source's folder.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rescomp.h"

namespace {

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string DepPath(const std::string& p) {
  std::string out;
  for (char c : p) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int Usage() {
  std::fprintf(stderr, "usage: rescomp [-o blob] [--cpp file.cpp] [-d depfile] source [more sources]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string blobPath, cppPath, depPath, source;
  std::vector<std::string> more;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-o" || a == "--cpp" || a == "-d") && i + 1 < argc) {
      (a == "-o" ? blobPath : a == "--cpp" ? cppPath : depPath) = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      (source.empty() ? source : more.emplace_back()) = a;
    } else {
      return Usage();
    }
  }
  if (source.empty() || (blobPath.empty() && cppPath.empty())) return Usage();

  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", source.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  for (const auto& extra : more) {
    std::ifstream next(extra, std::ios::binary);
    if (!next) {
      std::fprintf(stderr, "%s: cannot read\n", extra.c_str());
      return 1;
    }
    text << "\n" << next.rdbuf();
  }
  size_t slash = source.find_last_of('/');
  std::string baseDir = slash == std::string::npos ? "." : source.substr(0, slash == 0 ? 1 : slash);

  std::string blob, error;
  std::vector<std::string> inputs;
  if (!Rescomp::Compile(text.str(), baseDir, &blob, &inputs, &error)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  if (!blobPath.empty() && !WriteAll(blobPath, blob)) {
    std::fprintf(stderr, "%s: cannot write\n", blobPath.c_str());
    return 1;
  }
  if (!cppPath.empty() && !WriteAll(cppPath, Rescomp::EmbedAsCpp(blob))) {
    std::fprintf(stderr, "%s: cannot write\n", cppPath.c_str());
    return 1;
  }
  if (!depPath.empty()) {
    std::string deps = DepPath(blobPath.empty() ? cppPath : blobPath) + ":";
    deps += " " + DepPath(source);
    for (const auto& extra : more) deps += " " + DepPath(extra);
    for (const auto& p : inputs) deps += " " + DepPath(p);
    deps += "\n";
    if (!WriteAll(depPath, deps)) {
      std::fprintf(stderr, "%s: cannot write\n", depPath.c_str());
      return 1;
    }
  }
  return 0;
}
