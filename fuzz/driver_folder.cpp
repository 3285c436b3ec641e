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
// The folder is written to tmpfs (/dev/shm) when there is one, once per
// input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// The input's folder in g_folder (emptied first); false when the archive
// holds no file.
bool WriteFolder(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
  fs::create_directories(g_folder, ignored);
  Reader r{data, size};
  int written = 0;
  for (int n = 0; n < 64; ++n) {
    uint8_t kind, length;
    const uint8_t* name;
    if (!r.Byte(&kind) || !r.Byte(&length) || !r.Take(length, &name)) break;
    std::string content;
    if (kind % 4 == 0) {
      uint32_t size = 0;
      const uint8_t* bytes;
      if (!r.Word(&size)) break;
      if (size > r.left) size = uint32_t(r.left);
      r.Take(size, &bytes);
      content.assign(reinterpret_cast<const char*>(bytes), size);
    } else {
      uint8_t index;
      if (!r.Byte(&index)) break;
      content = g_sample[index % kSampleCount];
      if (kind % 4 == 2) {
        uint32_t keep;
        if (!r.Dword(&keep)) break;
        if (keep < content.size()) content.resize(keep);
      } else if (kind % 4 == 3) {
        uint32_t offset;
        uint8_t count;
        const uint8_t* bytes;
        if (!r.Dword(&offset) || !r.Byte(&count)) break;
        if (count > r.left) count = uint8_t(r.left);
        r.Take(count, &bytes);
        offset %= uint32_t(content.size() + 1);
        if (offset + count > content.size()) content.resize(offset + count);
        std::memcpy(content.data() + offset, bytes, count);
      }
    }
    const std::string file(reinterpret_cast<const char*>(name), length);
    if (!SafeName(file)) continue;
    std::ofstream(g_folder + "/" + file, std::ios::binary | std::ios::trunc).write(content.data(),
                                                                                   std::streamsize(content.size()));
    ++written;
  }
  return written > 0;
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
  if (!WriteFolder(data, size)) return 0;
  Stand::PrinterInstall p;
  p.name = kPrinter;
  p.driverFolder = g_folder;
  p.checkWhole = true;
  const DWORD e = Stand::InstallPrinter(p);
  // qvhost tells a refusal by the file at fault and what is wrong with it.
  if (e) {
    const Stand::InstallProblem problem = Stand::LastInstallProblem();
    if (problem.what.empty() && !problem.file.empty()) std::abort();
  } else {
    Uninstall();
  }
  return 0;
}
