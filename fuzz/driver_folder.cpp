// A driver folder as `qvhost install --driver <folder>` reads it: the
// spooler's reading of its "driver.ini" manifest and the files it names,
// each module loaded as a data file, then the driver's own checks of the
// copy (the core's description and plug-in lists, the plug-ins'
// descriptions with their includes, the device data and its companion), and
// on success the install itself, undone after the input so the next one
// meets the same machine.
//
// Input: a small archive of the folder, entries one after another, each
//   kind (1 byte), name length (1 byte), name, then by kind:
//   0  the bytes inline: a 16-bit length and the bytes;
//   1  a file of the built sample's folder: its index (1 byte, see kSample);
//   2  a sample file cut short: index, 32-bit length kept;
//   3  a sample file with bytes replaced: index, 32-bit offset, 1-byte
//      count and the bytes (those past the file's end are appended).
// Names that would leave the folder (a '/' or NUL, "." or "..") are skipped:
// the manifest can still name such a file, and the spooler refuses it. The
// big modules (plug-ins, resource libraries) are given inline as small
// resource blobs; what the checks read of them is their resources.
// The folder lies in tmpfs (/dev/shm) when there is one; each input
// writes the files in which it differs from the folder the last one left,
// known from what this process wrote there.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver_checks.h"
#include "fuzz_support.h"
#include "stand/spooler.h"
#include "windows.h"

namespace {

// The sample's files an entry can take by index; new ones go last, so
// that seeds keep their meaning.
const char* const kSample[] = {
    "driver.ini",   "qvsample.gpd", "qvsample.dxd", "qvsample.dxdt", "qvsample.dxds", "qvsample.dxi",
    "qvsample.cfg", "qvsample.ini", "qvsample.ddd", "qvsample.cdd",  "QVCORE.DLL",    "QVSDDD.DLL",
};
constexpr size_t kSampleCount = sizeof kSample / sizeof kSample[0];

std::vector<std::string> g_sample;
std::string g_folder;
constexpr char16_t kPrinter[] = u"QV Fuzz Folder";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "driver_folder: cannot read %s\n", path.c_str());
    std::abort();
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Reader {
  const uint8_t* at;
  size_t left;
  bool Take(size_t n, const uint8_t** out) {
    if (n > left) return false;
    *out = at;
    at += n;
    left -= n;
    return true;
  }
  bool Byte(uint8_t* v) {
    const uint8_t* p;
    if (!Take(1, &p)) return false;
    *v = *p;
    return true;
  }
  bool Word(uint32_t* v) {
    const uint8_t* p;
    if (!Take(2, &p)) return false;
    *v = p[0] | p[1] << 8;
    return true;
  }
  bool Dword(uint32_t* v) {
    const uint8_t* p;
    if (!Take(4, &p)) return false;
    *v = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    return true;
  }
};

bool SafeName(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What the folder holds: this process alone writes it (the install only
// reads it), so the files need not be read back to learn which differ. An
// input names at most 64 files; the slots are reused, so that an input
// after one with other files allocates no more than it frees (else
// libFuzzer ran it again to look for a leak).
struct Held {
  bool used = false;
  std::string name, bytes;
};
Held g_held[64];

Held* HeldFile(const std::string& name) {
  for (Held& h : g_held)
    if (h.used && h.name == name) return &h;
  return nullptr;
}

// The input's folder in g_folder; false when the archive holds no file.
// Only the files whose bytes differ from what the folder holds are written
// and those the input lacks removed, so an input keeps nothing of the one
// before: writing every file afresh (the sample's descriptions are some
// 300 KiB) was a third of an input's time, and reading each back to compare
// a tenth. The folder is made afresh, in the input's order, when two of its
// names differ only in case: the spooler then finds a file by a walk of the
// folder, which meets them in the order they were made.
bool WriteFolder(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  Reader r{data, size};
  std::vector<std::pair<std::string, std::string_view>> entries;
  std::deque<std::string> patched;
  for (int n = 0; n < 64; ++n) {
    uint8_t kind, length;
    const uint8_t* name;
    if (!r.Byte(&kind) || !r.Byte(&length) || !r.Take(length, &name)) break;
    std::string_view content;
    if (kind % 4 == 0) {
      uint32_t size = 0;
      const uint8_t* bytes;
      if (!r.Word(&size)) break;
      if (size > r.left) size = uint32_t(r.left);
      r.Take(size, &bytes);
      content = std::string_view(reinterpret_cast<const char*>(bytes), size);
    } else {
      uint8_t index;
      if (!r.Byte(&index)) break;
      content = g_sample[index % kSampleCount];
      if (kind % 4 == 2) {
        uint32_t keep;
        if (!r.Dword(&keep)) break;
        if (keep < content.size()) content = content.substr(0, keep);
      } else if (kind % 4 == 3) {
        uint32_t offset;
        uint8_t count;
        const uint8_t* bytes;
        if (!r.Dword(&offset) || !r.Byte(&count)) break;
        if (count > r.left) count = uint8_t(r.left);
        r.Take(count, &bytes);
        std::string& copy = patched.emplace_back(content);
        offset %= uint32_t(copy.size() + 1);
        if (offset + count > copy.size()) copy.resize(offset + count);
        std::memcpy(copy.data() + offset, bytes, count);
        content = copy;
      }
    }
    std::string file(reinterpret_cast<const char*>(name), length);
    if (!SafeName(file)) continue;
    entries.emplace_back(std::move(file), content);
  }
  // A later entry of the same name replaces the earlier one.
  std::map<std::string, std::string_view> want;
  for (const auto& [file, content] : entries) want[file] = content;
  std::set<std::string> lower;
  bool afresh = false;
  for (const auto& [file, content] : want) afresh |= !lower.insert(Lower(file)).second;
  // A file that could not be written whole is not held.
  auto put = [](const std::string& file, std::string_view content) {
    const std::string path = g_folder + "/" + file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    out.close();
    Held* held = HeldFile(file);
    if (!out) {
      if (held) held->used = false;
      std::error_code e;
      std::filesystem::remove(path, e);
      return;
    }
    for (Held& h : g_held)
      if (!held && !h.used) held = &h;
    if (!held) std::abort();
    held->used = true;
    held->name = file;
    held->bytes.assign(content);
  };
  if (afresh) {
    fs::remove_all(g_folder, ignored);
    fs::create_directories(g_folder, ignored);
    for (Held& h : g_held) h.used = false;
    for (const auto& [file, content] : entries) put(file, content);
  } else {
    for (Held& h : g_held)
      if (h.used && !want.count(h.name)) {
        fs::remove(g_folder + "/" + h.name, ignored);
        h.used = false;
      }
    for (const auto& [file, content] : want) {
      const Held* held = HeldFile(file);
      if (!held || held->bytes != content) put(file, content);
    }
  }
  return !entries.empty();
}

// Removes the printer and its driver an input installed.
void Uninstall() {
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, &all)) return;
  std::vector<BYTE> info(4096);
  DWORD needed = 0;
  std::u16string driver;
  if (GetPrinterDriverW(h, nullptr, 1, info.data(), DWORD(info.size()), &needed))
    driver = reinterpret_cast<DRIVER_INFO_1W*>(info.data())->pName;
  DeletePrinter(h);
  ClosePrinter(h);
  if (!driver.empty()) DeletePrinterDriverExW(nullptr, nullptr, driver.data(), DPD_DELETE_UNUSED_FILES, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory too: the install copies the folder aside
  // there and checks the copy, and the registry it writes is a file of it;
  // on disk the file system took more of an input's time than the checks.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  for (const char* f : kSample) g_sample.push_back(ReadWhole(std::string(QV_SAMPLE_PRINTER_DIR) + "/" + f));
  // Room in every slot for a sample file with a patch past its end or an
  // inline file, so that the first inputs do not grow them.
  size_t largest = 1 << 16;
  for (const std::string& f : g_sample) largest = std::max(largest, f.size() + 256);
  for (Held& h : g_held) {
    h.name.reserve(256);
    h.bytes.reserve(largest);
  }
  // The input's folder lies in memory where the host has a tmpfs.
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/qvfuzz-folder.XXXXXX"
                                                                  : Stand::MachinePath("folder.XXXXXX");
  if (!mkdtemp(pattern.data())) std::abort();
  g_folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
  });
  QvHost::RegisterDriverChecks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return -1;
  // The core's check reads the plug-in list through the profile reader,
  // which keeps the last file it parsed for the process, and the spooler
  // keeps the values it read since the registry's last write (an uninstall's
  // last reads): kept, an input after one that differed ended holding more
  // than it freed, and libFuzzer ran it again to look for a leak.
  QvFuzz::ForgetMemos forget("files.profiles", "spooler read cache");
  // With QV_FUZZ_DIGEST: the install's answer, and a refusal's file and
  // sentence.
  QvFuzz::Digest digest;
  if (!WriteFolder(data, size)) return 0;
  Stand::PrinterInstall p;
  p.name = kPrinter;
  p.driverFolder = g_folder;
  p.checkWhole = true;
  const DWORD e = Stand::InstallPrinter(p);
  digest.AddValue(e);
  // qvhost tells a refusal by the file at fault and what is wrong with it.
  if (e) {
    const Stand::InstallProblem problem = Stand::LastInstallProblem();
    if (problem.what.empty() && !problem.file.empty()) std::abort();
    if (QvFuzz::Digest::On()) {
      // A parse error names the copy's path, which holds the process's id.
      std::string what = problem.what;
      for (size_t at = what.find(".install-"); at != std::string::npos; at = what.find(".install-", at + 1)) {
        size_t end = at + 9;
        while (end < what.size() && std::isdigit(static_cast<unsigned char>(what[end]))) ++end;
        what.erase(at + 9, end - at - 9);
      }
      digest.AddText(problem.file);
      digest.AddText(what);
    }
  } else {
    Uninstall();
  }
  return 0;
}
