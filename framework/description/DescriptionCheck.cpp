#include "DescriptionCheck.h"

#include <memory>
#include <set>
#include <stdexcept>

#include "DxdTree.h"
#include "windows.h"

namespace Qvpf {

namespace {

std::string DescriptionExtension(std::string f) {
  const size_t dot = f.rfind('.');
  f = dot == std::string::npos ? "" : f.substr(dot);
  for (auto& c : f) c = char(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

std::u16string DescriptionFileName(const std::string& s) {
  // Manifest names are plain ASCII file names; anything else is kept byte-wise.
  return std::u16string(s.begin(), s.end());
}

// The features the files define (top-level "*Feature:" blocks) and, in a
// layout file, those its elements show.
void CollectShownFeatures(const CParseNode* node, int depth, const std::string& layoutFile, std::set<std::string>& defined,
                     std::vector<std::pair<std::string, std::string>>& shown) {
  for (; node; node = node->GetNext()) {
    if (node->GetKeyword() == "*Feature:" || node->GetKeyword() == "*Feature") {
      if (depth == 0)
        defined.insert(node->GetValue());
      else if (!layoutFile.empty())
        shown.emplace_back(node->GetValue(), layoutFile);
    }
    if (depth < CDxdTree::kMaxDepth) CollectShownFeatures(node->GetChild(), depth + 1, layoutFile, defined, shown);
  }
}

// The plug-in's files are text: a file that is empty, holds bytes no text
// holds, or stops inside a line (the sample's all end with one) was damaged
// or cut, though the tolerant parser would read it. Empty when it is sound.
std::string TextFileProblem(const std::u16string& path, const std::string& name, const char* kind) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string("its ") + kind + " " + name + " cannot be read";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(h);
  const std::string its = std::string("its ") + kind + " " + name;
  if (bytes.empty()) return its + " is empty";
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B)
      return its + " is not text (damaged)";
  if (bytes.back() != '\n') return its + " stops inside a line (is it cut short?)";
  return {};
}

}  // namespace

std::string DescriptionSetProblem(const std::u16string& folder, const std::vector<std::string>& files,
                                  std::string* file) {
  std::vector<std::string> order;
  for (const char* kind : {".dxd", ".dxdt", ".dxds"})
    for (const auto& f : files)
      if (DescriptionExtension(f) == kind) order.push_back(f);
  for (const auto& f : files) {
    const std::string e = DescriptionExtension(f);
    const char* kind = e == ".cfg" ? "settings file" : e == ".dxi" ? "description include" : nullptr;
    if (!kind && (e == ".dxd" || e == ".dxdt" || e == ".dxds")) kind = "description";
    if (!kind) continue;
    std::string what = TextFileProblem(folder + u"\\" + DescriptionFileName(f), f, kind);
    if (!what.empty()) {
      *file = f;
      return what;
    }
  }
  // A file cut right after a block still parses: what the layout shows and
  // no file defines is the sign of it.
  std::set<std::string> defined;
  std::vector<std::pair<std::string, std::string>> shown;  // feature, layout file
  for (const auto& name : order) {
    try {
      CDxdTree tree(folder + u"\\" + DescriptionFileName(name));
      CParseNode* root = nullptr;
      tree.GetRoot(root);
      if (!root) {
        *file = name;
        return "its description " + name + " does not read (it holds no description)";
      }
      // The plug-in closes blocks left open at the end of its set; a file
      // that leaves one open ends before its text does.
      if (tree.LeaveBlock()) {
        *file = name;
        return "its description " + name + " ends inside a block (is it cut short?)";
      }
      CollectShownFeatures(root, 0, DescriptionExtension(name) == ".dxdt" ? name : std::string(), defined, shown);
    } catch (const std::exception& x) {
      *file = name;
      return "its description " + name + " does not read (" + x.what() + ")";
    }
  }
  for (const auto& [feature, layout] : shown)
    if (!defined.count(feature)) {
      *file = order.front();
      return "its description " + order.front() + " ends before the feature " + feature + " that " + layout +
             " shows (is it cut short?)";
    }
  return {};
}

}  // namespace Qvpf
