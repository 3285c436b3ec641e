// What the fuzz targets share: a machine folder of their own and the files
// through which outside bytes reach a parser that reads a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"

namespace QvFuzz {

// Keeps a value made from what a reader returned, so that the compiler
// cannot drop the reads (each of which the sanitizers check).
template <typename T>
inline void Use(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

// Points the stand-in at a fresh machine folder of this process's own, below
// QV_MACHINE when that names one (scripts/fuzz.sh gives each target its own),
// else below /tmp. Every worker of a target is a process of its own, so no
// worker reads what another wrote for its input. The folder is removed when
// the program ends.
// `inMemory`: the folder is made in tmpfs (/dev/shm) when there is one
// instead, for targets that write their input to a file and have the driver
// open it (or keep registry and printer data, which are files too): on disk
// such a target spent most of its time in the file system, several times
// its parse. A worker that crashes leaves it behind.
inline void UseMachineFolder(bool inMemory = false) {
  static std::string made;
  if (!made.empty()) return;
  std::string pattern = "/tmp/qvfuzz.XXXXXX";
  if (const char* set = std::getenv("QV_MACHINE"); set && *set) {
    std::error_code ignored;
    std::filesystem::create_directories(set, ignored);
    pattern = std::string(set) + "/worker.XXXXXX";
  }
  if (std::error_code e; inMemory && std::filesystem::is_directory("/dev/shm", e)) pattern = "/dev/shm/qvfuzz.XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  made = pattern;
  setenv("QV_MACHINE", made.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
}

// Alive for one input, this runs the named reset hooks (stand/machine.h) at
// its end: a memo of the process keyed by a file's path (a profile file's
// parsed sections, "files.profiles") kept the last input's file, so an
// input larger than the one before ended holding more than it freed, and
// libFuzzer ran it again to look for a leak; and an input of the same bytes
// as the one before skipped the parse a fresh replay makes.
struct ForgetMemos {
  explicit ForgetMemos(const char* first, const char* second = nullptr) : names{first, second} {}
  ForgetMemos(const ForgetMemos&) = delete;
  ForgetMemos& operator=(const ForgetMemos&) = delete;
  ~ForgetMemos() {
    for (const char* n : names)
      if (n) Stand::RunReset(n);
  }
  const char* names[2];
};

// FNV-1a over the parts of an outcome, each followed by its length, so that
// parts cannot run into each other.
struct OutcomeHash {
  void Add(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) value = (value ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3ull;
    AddNumber(n);
  }
  void AddNumber(uint64_t v) {
    for (int i = 0; i < 8; ++i) value = (value ^ uint8_t(v >> (8 * i))) * 0x100000001b3ull;
  }
  template <class S>
  void AddText(const S& text) {
    Add(text.data(), text.size() * sizeof(text[0]));
  }
  uint64_t value = 0xcbf29ce484222325ull;
};

// With QV_FUZZ_DIGEST naming a file, a target that keeps one of these for an
// input appends a line at the input's end: a digest of what the parser gave
// back. The same input gives the same line alone and after others, or its
// outcome is not its own (tools/check_escape_replay.py --digest-env QV_FUZZ_DIGEST compares them).
class Digest {
 public:
  Digest() = default;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  ~Digest() {
    if (FILE* f = File()) std::fprintf(f, "%016llx\n", static_cast<unsigned long long>(hash_.value));
  }
  static bool On() { return File() != nullptr; }
  void Add(const void* p, size_t n) { hash_.Add(p, n); }
  template <class T>
  void AddValue(const T& v) {
    Add(&v, sizeof v);
  }
  template <class S>
  void AddText(const S& text) {
    hash_.AddText(text);
  }

 private:
  static FILE* File() {
    static FILE* f = [] {
      const char* name = std::getenv("QV_FUZZ_DIGEST");
      FILE* opened = name && *name ? std::fopen(name, "a") : nullptr;
      if (opened) std::setvbuf(opened, nullptr, _IOLBF, 0);
      return opened;
    }();
    return f;
  }
  OutcomeHash hash_;
};

// Writes the bytes into the machine folder (`relative` below it, folders
// made) and gives the file's Windows path.
inline std::u16string PutFile(const std::string& relative, const uint8_t* data, size_t size) {
  const std::string host = Stand::MachinePath(relative);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ignored);
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return Stand::ToWindowsPath(host);
}

// Copies a file of the sample printer into the machine folder.
inline void PutSampleFile(const std::string& name, const std::string& relative) {
  const std::string host = Stand::MachinePath(relative);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ignored);
  std::filesystem::copy_file(std::string(QV_FUZZ_SAMPLE_DIR) + "/" + name, host,
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

// A resource blob (stand/modules.h) whose one entry, of `type` and id
// `name`, is the bytes; the payload ends the blob, so a read past it leaves
// the blob.
inline std::string ResourceBlob(DWORD type, WORD name, const uint8_t* data, size_t size) {
  const size_t payload = (sizeof(Stand::QVRS_HEADER) + sizeof(Stand::QVRS_ENTRY) + 7) & ~size_t(7);
  std::string blob(payload + size, '\0');
  Stand::QVRS_HEADER header{QVRS_MAGIC, QVRS_VERSION, 1, DWORD(blob.size())};
  Stand::QVRS_ENTRY entry{type, name, 0x0409, DWORD(payload), DWORD(size)};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, &entry, sizeof entry);
  if (size) std::memcpy(blob.data() + payload, data, size);
  return blob;
}

}  // namespace QvFuzz
