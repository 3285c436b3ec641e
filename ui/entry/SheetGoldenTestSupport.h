// Golden pictures of every tab and dialog a sample printer's sheets open.
// testdata/golden/sheets/<printer>.tsv names, for each window the walk meets
// (by the templates it was made from), the picture it must draw:
//   <template ids>\t<arch>\t<file>\t<caption>
// arch "*" holds for both builds; "x86" overrides it where the 32-bit
// build draws otherwise (the About box names its architecture). Pictures
// are named by caption and content, so a dialog that looks the same under
// two printers is one file.
// QV_UPDATE_GOLDEN=1 writes the pictures and the index instead: the x86-64
// run first (it drops the x86 lines), then the x86 run adds what differs.
// Look at every new picture before committing it, and delete the pictures
// no index names any longer (the test below lists them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stand/gdi.h"
#include "stand/ui.h"
#include "win/gdi.h"

class SheetGoldens {
 public:
  // The pictures of the folder that no index names (left by an update).
  static std::vector<std::string> Unnamed() {
    std::set<std::string> named;
    std::vector<std::string> pictures, out;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".png") pictures.push_back(name);
      if (entry.path().extension() != ".tsv") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        for (int i = 0; i < 3 && std::getline(row, cell, '\t'); ++i)
          if (i == 2) named.insert(cell);
      }
    }
    for (const std::string& p : pictures)
      if (!named.count(p)) out.push_back(p);
    return out;
  }

  explicit SheetGoldens(std::string printer) : printer_(std::move(printer)) {
    const char* update = std::getenv("QV_UPDATE_GOLDEN");
    updating_ = update && std::string(update) == "1";
    std::ifstream in(IndexPath());
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::stringstream row(line);
      std::string cell;
      while (std::getline(row, cell, '\t')) cells.push_back(cell);
      if (cells.size() == 3) cells.emplace_back();  // no caption
      if (cells.size() < 4 || line[0] == '#') continue;
      (cells[1] == "*" ? common_ : x86_)[cells[0]] = Entry{cells[2], cells[3]};
    }
    // Updating rebuilds the index: the x86 run only what differs from the
    // common pictures.
    if (updating_) {
      if (!kX86) common_.clear();
      x86_.clear();
    }
  }

  // One window met by the walk: `picture` is what it drew.
  void Check(const std::string& caption, const std::vector<int>& templates, const Stand::Ui::Picture& picture) {
    std::string key;
    for (int id : templates) key += (key.empty() ? "" : " ") + std::to_string(id);
    if (!met_.insert(key).second) return;
    if (updating_) return Update(key, caption, picture);
    const auto& own = kX86 ? x86_ : common_;
    auto it = own.find(key);
    if (it == own.end()) it = common_.find(key);
    if (it == common_.end()) {
      ADD_FAILURE() << printer_ << ", \"" << caption << "\" (templates " << key
                    << "): no golden picture; run with QV_UPDATE_GOLDEN=1 and look at "
                    << std::string(QV_SOURCE_DIR) << "/testdata/golden/sheets/";
      return;
    }
    Stand::Gdi::Picture want;
    if (!Stand::Gdi::LoadPng(Folder() + it->second.file, &want)) {
      ADD_FAILURE() << printer_ << ": cannot read " << Folder() + it->second.file;
      return;
    }
    int differing = 0, firstX = -1, firstY = -1;
    if (want.width == picture.width && want.height == picture.height) {
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
          if (picture.At(x, y) != want.At(x, y) && differing++ == 0) firstX = x, firstY = y;
    }
    if (want.width != picture.width || want.height != picture.height || differing) {
      const std::string out = std::string(QV_BUILD_DIR) + "/sheet_" + printer_ + "_" + it->second.file;
      Save(picture, out);
      ADD_FAILURE() << printer_ << ", \"" << caption << "\" (templates " << key << ") differs from "
                    << it->second.file << ": " << picture.width << "x" << picture.height << " against " << want.width
                    << "x" << want.height << ", " << differing << " pixels, the first at " << firstX << "," << firstY
                    << "; see " << out;
    }
  }

  // After the walk: every window of the index was met; updating, the index
  // is written.
  void Finish() {
    if (updating_) {
      std::ofstream out(IndexPath());
      out << "# template ids\tarch\tpicture\tcaption (written by QV_UPDATE_GOLDEN=1)\n";
      for (const auto& [key, e] : common_) out << key << "\t*\t" << e.file << "\t" << e.caption << "\n";
      for (const auto& [key, e] : x86_) out << key << "\tx86\t" << e.file << "\t" << e.caption << "\n";
      return;
    }
    for (const auto& [key, e] : common_)
      EXPECT_EQ(met_.count(key), 1u) << printer_ << ": \"" << e.caption << "\" (templates " << key
                                     << ") has a golden picture but the walk no longer opens it";
  }

 private:
  struct Entry {
    std::string file, caption;
  };
  static constexpr bool kX86 = sizeof(void*) == 4;

  static std::string Folder() { return std::string(QV_SOURCE_DIR) + "/testdata/golden/sheets/"; }
  std::string IndexPath() const { return Folder() + printer_ + ".tsv"; }

  static void Save(const Stand::Ui::Picture& picture, const std::string& path) {
    std::vector<uint32_t> pixels = picture.pixels;
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(pixels.data()), picture.width, picture.height, 4 * picture.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, picture.width, picture.height});
    EXPECT_TRUE(Stand::Gdi::SavePng(view, path)) << path;
    DeleteDC(view);
  }

  // The caption's letters and digits, then the content's hash.
  static std::string FileName(const std::string& caption, const Stand::Ui::Picture& picture) {
    std::string name;
    for (char c : caption) {
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (word) name += c;
      else if (!name.empty() && name.back() != '_') name += '_';
      if (name.size() >= 40) break;
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t v) {
      for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    };
    mix(static_cast<uint32_t>(picture.width));
    mix(static_cast<uint32_t>(picture.height));
    for (uint32_t p : picture.pixels) mix(p);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return (name.empty() ? "window" : name) + "_" + std::string(hex, 8) + ".png";
  }

  void Update(const std::string& key, const std::string& caption, const Stand::Ui::Picture& picture) {
    const std::string file = FileName(caption, picture);
    if (kX86) {
      auto it = common_.find(key);
      if (it != common_.end() && it->second.file == file) return;
      x86_[key] = Entry{file, caption};
    } else {
      common_[key] = Entry{file, caption};
    }
    std::filesystem::create_directories(Folder());
    if (!std::filesystem::exists(Folder() + file)) Save(picture, Folder() + file);
  }

  std::string printer_;
  bool updating_ = false;
  std::map<std::string, Entry> common_, x86_;
  std::set<std::string> met_;
};
