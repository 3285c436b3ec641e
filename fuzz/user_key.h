// The printer's per-user registry key as an input: what a user's earlier
// session (or anything else running as the user) left there, read back by
// the driver. One input is a list of values, each
//   u8 length, the subkey path below the printer's key (UTF-8, "\" between
//      parts, empty for the key itself);
//   u8 length, the value's name (UTF-8);
//   u8 type (REG_SZ, REG_BINARY, REG_DWORD, ... as stored, any number);
//   u16 little-endian length, the data as stored.
// A record cut short ends the list. Seeds are made by the product: a target
// has the driver save its settings, then Dump() turns what it wrote into
// this form (QV_FUZZ_MAKE_SEEDS names the folder; see user_settings.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "fuzz_support.h"
#include "util/StringUtil.h"
#include "win/registry.h"
#include "windows.h"

namespace QvFuzz {

// Deletes every subkey and value of the key (the key itself and its default
// value, the printer's marker, stay) that `keep` does not name.
inline void ClearUserKey(const std::u16string& key, const std::vector<std::u16string>& keepSubkeys = {}) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
  std::vector<std::u16string> subkeys, values;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[16384];
    DWORD length = 16384;
    if (RegEnumValueW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (length) values.emplace_back(name, length);
  }
  for (const auto& s : subkeys) {
    bool kept = false;
    for (const auto& k : keepSubkeys) kept = kept || k == s;
    if (!kept) SHDeleteKeyW(h, s.c_str());
  }
  for (const auto& v : values) RegDeleteValueW(h, v.c_str());
  RegCloseKey(h);
}

// One input's run: its values, and whatever the driver writes while reading
// them, in a registry scope that is never committed, so its end puts the
// key back as the set-up left it (cleared by ClearUserKey there) without a
// commit or a clearing pass. The reads inside it answer from the scope's
// own rows, and no other worker shares the machine folder it locks. Being
// of the kind that is never committed, what it changes (the keys made and
// deleted, the values written into them or into keys there before) stays
// in memory, with no statement of the file for it. An
// input is one call into the driver, whose entries check the description
// against its files once a call: so does the input.
class InputScope {
 public:
  InputScope() {
    if (txn_.Error() != ERROR_SUCCESS) std::abort();
  }

 private:
  Qvpf::CDescriptionCheckScope checkOnce_;
  Stand::RegistryTransaction txn_{Stand::RegistryTransaction::NeverCommitted{}};
};

// Writes the input's values below `key`; the subkeys are made as needed.
// The names of the values written go to `names` when given (hashed: a
// target looks each name it reads up there, hundreds an input).
inline void PutUserKeyInput(const std::u16string& key, const uint8_t* data, size_t size,
                            std::unordered_set<std::string>* names = nullptr) {
  size_t at = 0;
  auto text = [&](std::string& out) {
    if (at >= size) return false;
    const size_t n = data[at++];
    if (size - at < n) return false;
    out.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return true;
  };
  // Values of one subkey mostly follow each other: its key is made once for
  // them, below the printer's key opened once for the input.
  HKEY base = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &base) != ERROR_SUCCESS) return;
  std::string openPath;
  HKEY h = nullptr;
  for (;;) {
    std::string path, name;
    if (!text(path) || !text(name) || size - at < 3) break;
    const DWORD type = data[at];
    const size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    if (size - at < length) break;
    if (!h || path != openPath) {
      if (h) RegCloseKey(h);
      h = nullptr;
      openPath = path;
      if (RegCreateKeyExW(base, Qvpf::Utf8ToWide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
          ERROR_SUCCESS)
        h = nullptr;
    }
    if (h) {
      // Kept in a buffer of its own, so a reader's overread leaves it.
      std::vector<BYTE> value(data + at, data + at + length);
      if (RegSetValueExW(h, Qvpf::Utf8ToWide(name).c_str(), 0, type, value.data(), DWORD(length)) == ERROR_SUCCESS &&
          names)
        names->insert(name);
    }
    at += length;
  }
  if (h) RegCloseKey(h);
  RegCloseKey(base);
}

// What lies below `key`, in the input's form (paths relative to `top`).
inline void DumpUserKey(const std::u16string& top, const std::u16string& relative, std::string& out) {
  const std::u16string key = relative.empty() ? top : top + u"\\" + relative;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
  const std::string path = Qvpf::WideToUtf8(relative);
  for (DWORD i = 0;; ++i) {
    WCHAR name[16384];
    DWORD length = 16384, type = 0, bytes = 0;
    if (RegEnumValueW(h, i, name, &length, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    std::vector<BYTE> value(bytes);
    length = 16384;
    if (RegEnumValueW(h, i, name, &length, nullptr, &type, value.data(), &bytes) != ERROR_SUCCESS) break;
    const std::string n = Qvpf::WideToUtf8(std::u16string(name, length));
    if (n.empty() || path.size() > 255 || n.size() > 255 || bytes > 0xFFFF) continue;
    out += char(path.size());
    out += path;
    out += char(n.size());
    out += n;
    out += char(type);
    out += char(bytes & 0xFF);
    out += char(bytes >> 8);
    out.append(reinterpret_cast<const char*>(value.data()), bytes);
  }
  std::vector<std::u16string> subkeys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  RegCloseKey(h);
  for (const auto& s : subkeys) DumpUserKey(top, relative.empty() ? s : relative + u"\\" + s, out);
}

// With QV_FUZZ_INPUT_DIGEST naming a file, each input appends a line: a
// hash of what the driver read back from its values, so that
// tools/check_escape_replay.py (--digest-env QV_FUZZ_INPUT_DIGEST) can
// compare an input's run alone with its run after the others. Finish() also
// checks that the key reads after the input (its scope ended) as it read
// after the set-up, which every input meets first: the process aborts when
// it does not.
class InputDigest {
 public:
  static const char* File() {
    static const char* file = [] {
      const char* f = std::getenv("QV_FUZZ_INPUT_DIGEST");
      return f && *f ? f : nullptr;
    }();
    return file;
  }
  static bool On() { return File() != nullptr; }
  // The key as the set-up leaves it (called at its end).
  static void SetUp(const std::u16string& key) {
    if (File()) DumpUserKey(key, u"", SetUpKey());
  }
  void Add(const void* data, size_t size) {
    if (File()) hash_.Add(data, size);
  }
  template <class Text>
  void AddText(const Text& text) {
    if (File()) hash_.AddText(text);
  }
  void AddNumber(uint64_t v) {
    if (File()) hash_.AddNumber(v);
  }
  // After the input's scope ended.
  void Finish(const std::u16string& key) {
    if (!File()) return;
    std::string now;
    DumpUserKey(key, u"", now);
    if (now != SetUpKey()) {
      std::fprintf(stderr, "the per-user key differs after the input from the set-up's\n");
      std::abort();
    }
    FILE* f = std::fopen(File(), "a");
    if (!f) std::abort();
    std::fprintf(f, "%016llx\n", static_cast<unsigned long long>(hash_.value));
    std::fclose(f);
  }

 private:
  static std::string& SetUpKey() {
    static std::string dump;
    return dump;
  }
  OutcomeHash hash_;
};

// A seed into QV_FUZZ_MAKE_SEEDS/<name> when that is set.
inline void WriteSeed(const char* name, const std::string& bytes) {
  const char* folder = std::getenv("QV_FUZZ_MAKE_SEEDS");
  if (!folder || !*folder) return;
  const std::string path = std::string(folder) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace QvFuzz
