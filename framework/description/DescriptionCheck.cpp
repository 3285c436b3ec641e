#include "DescriptionCheck.h"

#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "DxdTree.h"
#include "stand/machine.h"
#include "util/StringUtil.h"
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

// What the check takes from one description file that parsed whole: the
// features it defines (top-level "*Feature:" blocks) and, in a layout file,
// those its elements show, in the file's order.
struct DescriptionFacts {
  std::vector<std::string> defined;
  std::vector<std::string> shown;
};

void CollectShownFeatures(const CParseNode* node, int depth, bool layout, DescriptionFacts& facts) {
  for (; node; node = node->GetNext()) {
    if (node->GetKeyword() == "*Feature:" || node->GetKeyword() == "*Feature") {
      if (depth == 0)
        facts.defined.emplace_back(node->GetValue());
      else if (layout)
        facts.shown.emplace_back(node->GetValue());
    }
    if (depth < CDxdTree::kMaxDepth) CollectShownFeatures(node->GetChild(), depth + 1, layout, facts);
  }
}

// The file's bytes, or nothing when it cannot be opened.
std::optional<std::string> ReadBytes(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

// The facts of the description files that parsed, each kept with its path
// and bytes and those of every file it included: the parse depends on
// nothing else, so a file met again with the same bytes at the same path,
// and its includes too (the same driver installed again, or a folder of
// which only some files changed), gives what it gave, without the parse
// that is most of the check's time. Bounded.
class ParsedDescriptions {
 public:
  // A file is kept with its includes when they hold no more than this.
  static constexpr size_t kMaxBytes = 4 << 20;

  struct Parsed {
    std::u16string path;
    std::string bytes;
    std::vector<std::pair<std::u16string, std::string>> includes;
    DescriptionFacts facts;
  };

  ParsedDescriptions() {
    Stand::RegisterReset("description check parses", [this] {
      std::lock_guard<std::mutex> g(lock_);
      kept_.clear();
    });
  }

  std::shared_ptr<const Parsed> Find(const std::u16string& path, const std::string& bytes) {
    std::vector<std::shared_ptr<const Parsed>> candidates;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (const auto& k : kept_)
        if (k.parsed->path == path && k.parsed->bytes == bytes) candidates.push_back(k.parsed);
    }
    for (const auto& p : candidates) {
      bool same = true;
      for (const auto& [included, was] : p->includes) {
        const std::optional<std::string> now = ReadBytes(included);
        if (!now || *now != was) {
          same = false;
          break;
        }
      }
      if (!same) continue;
      std::lock_guard<std::mutex> g(lock_);
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->parsed == p) {
          it->metAgain = true;
          kept_.splice(kept_.begin(), kept_, it);
          break;
        }
      return p;
    }
    return nullptr;
  }

  // A file met once goes before one met again: a run of folders that differ
  // each in its own way does not push out the files they share.
  void Keep(std::shared_ptr<const Parsed> parsed) {
    std::lock_guard<std::mutex> g(lock_);
    if (kept_.size() >= kMax) {
      auto out = std::prev(kept_.end());
      for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
        if (!it->metAgain) {
          out = std::prev(it.base());
          break;
        }
      kept_.erase(out);
    }
    kept_.push_front({std::move(parsed), false});
  }

 private:
  struct Slot {
    std::shared_ptr<const Parsed> parsed;
    bool metAgain;
  };
  // A driver's set is three files; room for a few sets.
  static constexpr size_t kMax = 16;
  std::mutex lock_;
  std::list<Slot> kept_;
};

ParsedDescriptions& KeptParses() {
  static ParsedDescriptions kept;
  return kept;
}

// The plug-in's files are text: a file that is empty, holds bytes no text
// holds, or stops inside a line (the sample's all end with one) was damaged
// or cut, though the tolerant parser would read it. Empty when it is sound;
// the bytes read in *read.
std::string TextFileProblem(const std::u16string& path, const std::string& name, const char* kind, std::string* read) {
  std::optional<std::string> got = ReadBytes(path);
  if (!got) return std::string("its ") + kind + " " + name + " cannot be read";
  const std::string& bytes = *got;
  const std::string its = std::string("its ") + kind + " " + name;
  if (bytes.empty()) return its + " is empty";
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B)
      return its + " is not text (damaged)";
  if (bytes.back() != '\n') return its + " stops inside a line (is it cut short?)";
  *read = std::move(*got);
  return {};
}

// The parser names files by their paths in the folder it reads, which is the
// installer's copy of the driver folder: the user knows them by their names
// in the folder given, so the copy's part of each path goes.
std::string InFolderTerms(std::string message, const std::u16string& folder) {
  const std::string prefix = WideToUtf8(folder) + "\\";
  for (size_t at = message.find(prefix); at != std::string::npos; at = message.find(prefix, at))
    message.erase(at, prefix.size());
  return message;
}

}  // namespace

std::string DescriptionSetProblem(const std::u16string& folder, const std::vector<std::string>& files,
                                  std::string* file) {
  std::vector<std::string> order;
  for (const char* kind : {".dxd", ".dxdt", ".dxds"})
    for (const auto& f : files)
      if (DescriptionExtension(f) == kind) order.push_back(f);
  std::map<std::string, std::string> read;  // name -> bytes, of the text files
  for (const auto& f : files) {
    const std::string e = DescriptionExtension(f);
    const char* kind = e == ".cfg" ? "settings file" : e == ".dxi" ? "description include" : nullptr;
    if (!kind && (e == ".dxd" || e == ".dxdt" || e == ".dxds")) kind = "description";
    if (!kind) continue;
    std::string what = TextFileProblem(folder + u"\\" + DescriptionFileName(f), f, kind, &read[f]);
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
    const std::u16string path = folder + u"\\" + DescriptionFileName(name);
    std::shared_ptr<const ParsedDescriptions::Parsed> parsed = KeptParses().Find(path, read[name]);
    if (!parsed) {
      auto made = std::make_shared<ParsedDescriptions::Parsed>();
      try {
        CDxdTree tree(path);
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
        CollectShownFeatures(root, 0, DescriptionExtension(name) == ".dxdt", made->facts);
        made->path = path;
        made->bytes = read[name];
        size_t held = made->bytes.size();
        bool keep = true;
        for (const std::u16string& included : tree.GetIncludes()) {
          std::optional<std::string> bytes = ReadBytes(included);
          if (!bytes) {
            keep = false;
            break;
          }
          held += bytes->size();
          made->includes.emplace_back(included, std::move(*bytes));
        }
        if (keep && held <= ParsedDescriptions::kMaxBytes) KeptParses().Keep(made);
      } catch (const std::exception& x) {
        *file = name;
        return "its description " + name + " does not read (" + InFolderTerms(x.what(), folder) + ")";
      }
      parsed = std::move(made);
    }
    defined.insert(parsed->facts.defined.begin(), parsed->facts.defined.end());
    for (const std::string& feature : parsed->facts.shown) shown.emplace_back(feature, name);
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
