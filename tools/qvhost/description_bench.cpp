// The plug-in description on two installed printers, the sample and one
// whose description has 1,000 generated features of 20 options with a
// constraint pair on every two of them, all measured in this run:
//   - the compiled cache read and validated (CDxdImage over the file)
//     against parsing and compiling the same description text, and the same
//     load with the string check's 128-bit instructions (processors without
//     AVX2);
//   - reading the cache file into memory, the floor of any cache load: with
//     a plain read of the host file, and through the platform's file calls
//     (which map the path and check it on every open), both into a buffer
//     left uncleared as the loader's is; and reading it as the loader does,
//     so that the image's check shows on its own; and the cache load and the
//     two reads as a process pays them on its first use, each once in a
//     process of its own (the medians of fifteen);
//   - what the loader checks before it trusts a cache: the files' stamps
//     while they are as the cache recorded them, else the digest (and the
//     same digest through the portable rounds);
//   - the user-registry root, which asks for the loaded description again;
//   - one option change evaluated by the constraint handler, through the
//     loaded plug-in's data manager as qvhost reaches it;
//   - the heap an image holds, per feature, to show it grows linearly;
//   - parse and compile of generated texts alike but for their size, from
//     200 features (some 264 KB) to 10,000 (some 13 MB), a MB and an entry
//     at a time, to show the cost grows linearly with the text (the sample
//     and the 1,000-feature description beside them: their texts differ in
//     kind, the sample's holding more comment and fewer entries a MB).
// Each figure is a best of many rounds (see Time); the cache load and the
// reads it is set against take their rounds in turn (see TimeInTurn).
// Reports figures and ratios; asserts no time.
//
//   description_bench [repeats]      (default 20)
//   description_bench driver DIR     writes a driver folder like the sample's
//                                    whose description has the 1,000 features
//   description_bench images DIR     writes the compiled images of the
//                                    sample's description, the 1,000-feature
//                                    one and the 10,000-feature text to DIR,
//                                    to compare two builds byte for byte
//   description_bench linear [repeats] [features]
//                                    the generated texts' parse and compile
//                                    alone (200 features, and `features`,
//                                    default 10,000), `repeats` rounds of
//                                    each (default 5), for paired runs of two
//                                    builds; `features` 0 for the small one
//                                    only, a negative count for the large
//                                    one only (under a profiler)
//   description_bench loads ROUNDS   the sample's cache loaded ROUNDS times
//                                    and nothing else, under a profiler
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "constraints/CstResults.h"
#include "description/DxdImage.h"
#include "description/DxdLoader.h"
#include "description/DxdTree.h"
#include "description/Sha256.h"
#include "qvhost.h"
#include "session.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "util/PrinterUtil.h"
#include "util/QvFile.h"
#include "windows.h"

// The module keeps process-lifetime caches that become unreachable when it
// is unloaded, as on Windows.
extern "C" __attribute__((weak)) void __lsan_disable();
// The sanitised build's allocator keeps its own count.
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFeatures = 1000;
constexpr int kSmallFeatures = 200;
constexpr int kHugeFeatures = 10000;
constexpr int kOptions = 20;

// Microseconds per call, the best of at least `repeats` rounds of one call,
// and of as many more as fit in a quarter of a second (at most 20,000): a
// call of some microseconds on a busy machine needs thousands of rounds for
// its best to be its cost, where one of milliseconds needs few. Every figure
// is taken by this one rule, so that a ratio compares like with like.
double Time(int repeats, const std::function<bool()>& call, bool* ok) {
  constexpr double kSpanUs = 250000;
  constexpr int kMostRounds = 20000;
  double best = 1e300, spent = 0;
  for (int i = 0; i < repeats || (spent < kSpanUs && i < kMostRounds); ++i) {
    auto start = Clock::now();
    if (!call()) *ok = false;
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (us < best) best = us;
    spent += us;
  }
  return best;
}

// The same rule for calls whose figures are compared: one call of each a
// round, in turn, so that a change in the machine's load falls on all of
// them alike instead of on whichever ran while it lasted. Each gets its own
// quarter of a second.
std::vector<double> TimeInTurn(int repeats, const std::vector<std::function<bool()>>& calls, bool* ok) {
  constexpr double kSpanUs = 250000;
  constexpr int kMostRounds = 20000;
  std::vector<double> best(calls.size(), 1e300);
  double spent = 0;
  for (int i = 0; i < repeats || (spent < kSpanUs * double(calls.size()) && i < kMostRounds); ++i) {
    for (size_t c = 0; c < calls.size(); ++c) {
      auto start = Clock::now();
      if (!calls[c]()) *ok = false;
      double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      if (us < best[c]) best[c] = us;
      spent += us;
    }
  }
  return best;
}

// The host file read whole the simplest way.
bool PlainRead(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  bool whole = ::fstat(fd, &st) == 0;
  // Into a buffer left uncleared, as the loader reads: clearing it first
  // would add a pass over the bytes that the load does not make.
  const size_t size = whole ? size_t(st.st_size) : 0;
  std::unique_ptr<char[]> bytes(new char[size]);
  size_t at = 0;
  while (whole && at < size) {
    const ssize_t n = ::read(fd, bytes.get() + at, size - at);
    if (n <= 0) whole = false;
    else at += size_t(n);
  }
  ::close(fd);
  return whole;
}

// The cache file read whole through the platform's file calls.
bool PlatformRead(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(h, nullptr), read = 0;
  std::unique_ptr<char[]> bytes(new char[size]);
  bool whole = ReadFile(h, bytes.get(), size, &read, nullptr) && read == size;
  CloseHandle(h);
  return whole;
}

// `description_bench once load|floor|plain PATH`: one cache load or one read
// through the platform (PATH a machine path), or one plain read (PATH a host
// path), in a process of its own after the platform's own start-up; prints
// the microseconds it took.
int Once(const std::string& what, const std::string& path) {
  GetFileAttributesW(u"C:\\Windows");
  const auto start = Clock::now();
  const bool ok = what == "load"    ? !Qvpf::CDxdImage(Stand::ToUtf16(path)).IsEmpty()
                  : what == "floor" ? PlatformRead(Stand::ToUtf16(path))
                                    : PlainRead(path);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (!ok) return 1;
  std::printf("%.1f\n", us);
  return 0;
}

// This program run as `once` with the arguments; its figure, or -1.
double RunOnce(const std::string& what, const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe", once = "once", whatArg = what, pathArg = path;
  char* argv[] = {self.data(), once.data(), whatArg.data(), pathArg.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char chunk[64];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(text.c_str());
}

// What a process pays on its first use: the cache load, the platform's read
// and the plain read each in fresh processes, in turn, `rounds` of each; the
// medians.
bool FirstUse(int rounds, const std::string& machinePath, const std::string& host, double* load, double* floor,
              double* plain) {
  std::vector<double> loads, floors, plains;
  for (int i = 0; i < rounds; ++i) {
    loads.push_back(RunOnce("load", machinePath));
    floors.push_back(RunOnce("floor", machinePath));
    plains.push_back(RunOnce("plain", host));
    if (loads.back() < 0 || floors.back() < 0 || plains.back() < 0) return false;
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  *load = median(loads);
  *floor = median(floors);
  *plain = median(plains);
  return true;
}

std::string Generated(int features) {
  std::ostringstream s;
  s << "\n*% Generated for the benchmark.\n";
  for (int f = 0; f < features; ++f) {
    s << "*Feature: GF" << f << "\n{\n    *Name: QVS_STR.1000\n    *OEMDataType: TEMPORARY\n"
      << "    *InputType: PickOne\n    *DefaultOption: O0\n";
    for (int o = 0; o < kOptions; ++o) s << "    *Option: O" << o << "\n    {\n        *Name: QVS_STR.1100\n    }\n";
    s << "}\n";
  }
  for (int f = 0; f + 1 < features; f += 2)
    s << "*ConstraintsArray: GC" << f << "\n{\n    *Constraint: LIST(GF" << f << ".O1, CHANGE, GF" << f + 1
      << ".O0)\n    *Constraint: LIST(GF" << f + 1 << ".!O0, NOTALLOW, NONE)\n}\n";
  return s.str();
}

// A driver folder of its own: the sample's, its description under a file
// name of its own (drivers share the driver directory) with `features`
// generated features appended.
void MakeDriver(const std::string& folder, const std::string& driver, const std::string& file, int features) {
  fs::copy(QV_SAMPLE_PRINTER_DIR, folder);
  fs::rename(folder + "/qvsample.dxd", folder + "/" + file);
  std::ofstream(folder + "/" + file, std::ios::app) << Generated(features);
  std::string manifest;
  {
    std::ifstream in(folder + "/driver.ini");
    std::ostringstream all;
    all << in.rdbuf();
    manifest = all.str();
  }
  manifest.replace(manifest.find("Name=QV Sample Driver"), 21, "Name=" + driver);
  manifest.replace(manifest.find("qvsample.dxd,"), 13, file + ",");
  std::ofstream(folder + "/driver.ini", std::ios::trunc) << manifest;
}

size_t HeapInUse() {
  return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : mallinfo2().uordblks;
}

struct Figures {
  double parse = 0, cache = 0, narrow = 0, plain = 0, floor = 0, read = 0, digest = 0, portable = 0, stamp = 0,
         change = 0,
         shared = 0, firstLoad = 0, firstFloor = 0, firstPlain = 0;
  size_t text = 0, image = 0, heap = 0, entries = 0;
};

// What the loader does without a cache: every description file parsed into
// one tree, then compiled.
bool ParseAndCompile(const Qvpf::CDxdFileInfo& files) {
  Qvpf::CDxdTree tree(files.GetFile(0));
  for (DWORD i = 1; i < files.GetCount(); ++i) tree.Load(files.GetFile(i));
  while (tree.LeaveBlock()) {
  }
  Qvpf::CDxdImage image(tree);
  return !image.IsEmpty();
}

size_t TextBytes(const Qvpf::CDxdFileInfo& files) {
  size_t bytes = 0;
  for (DWORD i = 0; i < files.GetCount(); ++i) {
    std::string host;
    DWORD e = 0;
    if (Stand::ToHostPath(files.GetFile(i), &host, &e)) bytes += fs::file_size(host);
  }
  return bytes;
}

// Parse and compile alone, of one generated text.
bool MeasureText(const std::string& name, int features, int repeats, Figures* f) {
  const std::string text = Generated(features);
  fs::create_directories(Stand::MachinePath("drive_c"));
  std::ofstream(Stand::MachinePath("drive_c/" + name), std::ios::binary) << text;
  const std::u16string path = u"C:\\" + Stand::ToUtf16(name);
  bool ok = true;
  f->parse = Time(repeats, [&] {
    Qvpf::CDxdTree tree(path);
    Qvpf::CDxdImage image(tree);
    f->entries = image.GetEntryCount();
    return !image.IsEmpty();
  }, &ok);
  f->text = text.size();
  return ok;
}

// `before` is set first, so that the change has something to resolve.
bool Measure(const std::string& printer, std::pair<const char*, const char*> before, const std::string& feature,
             const std::string& option, int repeats, Figures* f) {
  bool ok = true;
  QvHost::PrinterSession session(printer);
  QvHost::DevmodeSource source;
  // The first open parses, compiles and writes the cache.
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  if (FAILED(data.SetValue(before.first, before.second))) {
    std::fprintf(stderr, "%s: cannot set %s\n", printer.c_str(), before.first);
    return false;
  }
  Qvpf::CDxdFileInfo files(session.Printer());
  const std::u16string cfg = Qvpf::GetDependentFileByExtension(session.Printer(), u".cfg");
  std::u16string cachePath;
  for (DWORD c = 0; c < files.GetCacheCandidateCount() && cachePath.empty(); ++c)
    if (!Qvpf::CDxdImage(files.GetCacheFilePath(c)).IsEmpty()) cachePath = files.GetCacheFilePath(c);
  if (cachePath.empty()) {
    std::fprintf(stderr, "%s: no compiled cache was written\n", printer.c_str());
    return false;
  }

  f->parse = Time(repeats, [&] { return ParseAndCompile(files); }, &ok);
  std::string cacheHost;
  DWORD mapError = 0;
  if (!Stand::ToHostPath(cachePath, &cacheHost, &mapError)) {
    std::fprintf(stderr, "%s: the cache has no host path\n", printer.c_str());
    return false;
  }
  const auto load = [&] { return !Qvpf::CDxdImage(cachePath).IsEmpty(); };
  const auto plain = [&] { return PlainRead(cacheHost); };
  const auto floor = [&] { return PlatformRead(cachePath); };
  const auto read = [&] {
    Qvpf::CQvFile file;
    if (!file.Open(cachePath.c_str(), 0)) return false;
    const DWORD size = file.GetSize();
    std::unique_ptr<DWORD[]> buffer(new DWORD[(size + 3) / 4]);
    return file.Read(buffer.get(), size) == size;
  };
  // The load and the reads it is set against, in turn.
  {
    const std::vector<double> best = TimeInTurn(repeats, {load, plain, floor, read}, &ok);
    f->cache = best[0];
    f->plain = best[1];
    f->floor = best[2];
    f->read = best[3];
  }
  if (!FirstUse(15, Stand::ToUtf8(cachePath), cacheHost, &f->firstLoad, &f->firstFloor, &f->firstPlain)) {
    std::fprintf(stderr, "%s: a first use in a process of its own failed\n", printer.c_str());
    ok = false;
  }
  // The same load with the string check's 128-bit instructions.
  Qvpf::CDxdImage::UseWideInstructions(false);
  f->narrow = Time(repeats, load, &ok);
  Qvpf::CDxdImage::UseWideInstructions(true);
  f->digest = Time(repeats, [&] { return Qvpf::CDXDSingleton::ComputeDigest(files, cfg).size() == 64; }, &ok);
  // The same digest without the processor's SHA instructions.
  Qvpf::CSha256::UseProcessorInstructions(false);
  f->portable = Time(repeats, [&] { return Qvpf::CDXDSingleton::ComputeDigest(files, cfg).size() == 64; }, &ok);
  Qvpf::CSha256::UseProcessorInstructions(true);
  // The stamps of the files the cache covers, its includes too, compared
  // with the ones it recorded: what a first use reads while nothing changed.
  {
    Qvpf::CDeviceDescription_PlugIn_bin* d = Qvpf::CDXDSingleton::GetInstance()->GetDescription(session.Printer());
    const char* list = nullptr;
    const char* recorded = nullptr;
    DWORD length = 0;
    std::vector<std::u16string> includes;
    if (SUCCEEDED(d->GetNthValue(nullptr, &list, &length, Qvpf::CDXDSingleton::kIncludesKeyword, 0)) && list)
      includes = Qvpf::CDXDSingleton::SplitIncludes(files.GetFolder(), list);
    if (FAILED(d->GetNthValue(nullptr, &recorded, &length, Qvpf::CDXDSingleton::kStampKeyword, 0)) || !recorded) {
      std::fprintf(stderr, "%s: the cache records no stamps\n", printer.c_str());
      return false;
    }
    const std::string stamp = recorded;
    f->stamp = Time(repeats, [&] { return Qvpf::CDXDSingleton::ComputeStamp(files, cfg, includes) == stamp; }, &ok);
  }
  // The shared description once loaded, as every per-user setting reaches
  // it through the user-registry root; a hundred calls a round.
  f->shared = Time(repeats, [&] {
    bool named = true;
    for (int i = 0; i < 100; ++i) named &= !Qvpf::GetUserRegistryRoot(session.Printer()).empty();
    return named;
  }, &ok) / 100;
  f->change = Time(repeats, [&] {
    Qvpf::CFinalSolutionsInfo solutions;
    data.EvaluateSettingChange(nullptr, 0, feature, option, solutions);
    return !solutions.GetSolutions().empty();
  }, &ok);

  f->text = TextBytes(files);
  size_t heapBefore = HeapInUse();
  {
    Qvpf::CDxdImage image(cachePath);
    f->heap = HeapInUse() - heapBefore;
    f->image = image.Bytes().size();
    f->entries = image.GetEntryCount();
  }
  return ok;
}

// The image of every description file of `files` parsed into one tree.
std::string CompiledBytes(const Qvpf::CDxdFileInfo& files) {
  Qvpf::CDxdTree tree(files.GetFile(0));
  for (DWORD i = 1; i < files.GetCount(); ++i) tree.Load(files.GetFile(i));
  while (tree.LeaveBlock()) {
  }
  return Qvpf::CDxdImage(tree).Bytes();
}

// Runs `body` in a machine folder of its own, made for it and removed after:
// its answer, 1 when the folder cannot be made or `body` throws.
int InOwnMachine(const std::function<int(const std::string& machine)>& body) {
  std::string machine = (fs::temp_directory_path() / "qv-description-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  int rc = 0;
  try {
    rc = body(machine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "description_bench: %s\n", e.what());
    rc = 1;
  }
  Stand::ResetAll();
  std::error_code ec;
  fs::remove_all(machine, ec);
  return rc;
}

// Installs the sample printer and one of the generated big driver (made in
// `machine`); the big driver's folder.
std::string InstallSampleAndBig(const std::string& machine) {
  const std::string big = machine + "/big-driver";
  MakeDriver(big, "QV Big Driver", "qvbig.dxd", kFeatures);
  for (auto [name, folder] : {std::pair<const char*, std::string>{"QV Sample", QV_SAMPLE_PRINTER_DIR},
                              {"QV Big", big}}) {
    Stand::PrinterInstall p;
    p.name = Stand::ToUtf16(name);
    p.driverFolder = folder;
    if (Stand::InstallPrinter(p) != 0) throw QvHost::Failure(std::string("cannot install ") + name);
  }
  return big;
}

int Images(const std::string& dir) {
  return InOwnMachine([&](const std::string& machine) {
    fs::create_directories(dir);
    InstallSampleAndBig(machine);
    for (auto [name, file] : {std::pair<const char*, const char*>{"QV Sample", "sample.img"}, {"QV Big", "big.img"}}) {
      QvHost::PrinterSession session(name);
      std::ofstream(dir + "/" + file, std::ios::binary) << CompiledBytes(Qvpf::CDxdFileInfo(session.Printer()));
    }
    fs::create_directories(Stand::MachinePath("drive_c"));
    std::ofstream(Stand::MachinePath("drive_c/huge.dxd"), std::ios::binary) << Generated(kHugeFeatures);
    Qvpf::CDxdTree tree(u"C:\\huge.dxd");
    std::ofstream(dir + "/huge.img", std::ios::binary) << Qvpf::CDxdImage(tree).Bytes();
    return 0;
  });
}

// The generated texts' rows of the full run, alone.
int Linear(int repeats, int hugeFeatures) {
  return InOwnMachine([&](const std::string&) {
    Figures small, largest;
    bool ok = true;
    const auto perMb = [](const Figures& x) { return x.parse / 1000.0 / (double(x.text) / 1e6); };
    const auto perEntry = [](const Figures& x) { return x.parse * 1000.0 / double(x.entries); };
    try {
      if (hugeFeatures >= 0) ok = MeasureText("small.dxd", kSmallFeatures, repeats, &small);
      // As many rounds of the large text as of the small one: on a shared
      // machine its best needs them as much.
      if (hugeFeatures != 0) ok = MeasureText("huge.dxd", std::abs(hugeFeatures), repeats, &largest) && ok;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "description_bench: %s\n", e.what());
      ok = false;
    }
    for (const Figures* x : {&small, &largest})
      if (x->entries)
        std::printf("%-26s %9zu bytes %8zu entries %9.2f ms a MB %8.1f ns an entry\n",
                    x == &small ? "200 gen." : "large gen.", x->text, x->entries, perMb(*x), perEntry(*x));
    if (small.entries && largest.entries)
      std::printf("%-26s %11.2fx\n", "a MB, generated, large/small", perMb(largest) / perMb(small));
    if (!ok) std::fprintf(stderr, "a measured operation failed\n");
    return ok ? 0 : 1;
  });
}

// The sample's cache written, then loaded `rounds` times: a loop for a
// profiler, with the best load's time printed.
int Loads(int rounds) {
  return InOwnMachine([&](const std::string& machine) {
    InstallSampleAndBig(machine);
    QvHost::PrinterSession session("QV Sample");
    QvHost::DevmodeSource source;
    session.OpenSettings(session.LoadDevmode(&source), 2);
    Qvpf::CDxdFileInfo files(session.Printer());
    std::u16string cachePath;
    for (DWORD c = 0; c < files.GetCacheCandidateCount() && cachePath.empty(); ++c)
      if (!Qvpf::CDxdImage(files.GetCacheFilePath(c)).IsEmpty()) cachePath = files.GetCacheFilePath(c);
    if (cachePath.empty()) return 1;
    bool ok = true;
    const double best = Time(rounds, [&] { return !Qvpf::CDxdImage(cachePath).IsEmpty(); }, &ok);
    std::printf("cache load %.1f us\n", best);
    return ok ? 0 : 1;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (__lsan_disable) __lsan_disable();
  if (argc == 4 && std::string(argv[1]) == "once") return Once(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "driver") {
    try {
      MakeDriver(argv[2], "QV Big Driver", "qvbig.dxd", kFeatures);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "description_bench: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "loads") return Loads(std::max(1, std::atoi(argv[2])));
  if (argc == 3 && std::string(argv[1]) == "images") return Images(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "linear") return Linear(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5,
                                                                   argc > 3 ? std::atoi(argv[3]) : kHugeFeatures);
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // The largest text takes seconds a round: fewer of them, and a smaller
  // text for a short run.
  const int hugeFeatures = argc > 2 ? std::max(2, std::atoi(argv[2])) : kHugeFeatures;
  const int hugeRepeats = std::min(repeats, 5);
  return InOwnMachine([&](const std::string& machine) {
    InstallSampleAndBig(machine);
    Figures sample, large, small, largest;
    bool ok = Measure("QV Sample", {"Duplex", "DuplexLongEdge"}, "PaperSize", "ENV_10", repeats, &sample) &&
              Measure("QV Big", {"GF1", "O5"}, "GF0", "O1", repeats, &large) &&
              MeasureText("small.dxd", kSmallFeatures, repeats, &small) &&
              MeasureText("huge.dxd", hugeFeatures, hugeRepeats, &largest);
    std::printf("%-26s %12s %12s\n", "", "sample", "1,000 x 20");
    auto row = [](const char* what, double a, double b) { std::printf("%-26s %10.1f us %10.1f us\n", what, a, b); };
    auto ratio = [](const char* what, double a, double b) { std::printf("%-26s %11.1fx %11.1fx\n", what, a, b); };
    row("parse and compile", sample.parse, large.parse);
    row("cache load (read, check)", sample.cache, large.cache);
    row("cache load, 128-bit check", sample.narrow, large.narrow);
    row("floor (plain read)", sample.plain, large.plain);
    row("floor (platform's read)", sample.floor, large.floor);
    row("read as the loader does", sample.read, large.read);
    row("the image's check", sample.cache - sample.read, large.cache - large.read);
    row("first use: cache load", sample.firstLoad, large.firstLoad);
    row("first use: platform's read", sample.firstFloor, large.firstFloor);
    row("first use: plain read", sample.firstPlain, large.firstPlain);
    row("digest of the text", sample.digest, large.digest);
    row("digest, portable rounds", sample.portable, large.portable);
    row("stamps of the files", sample.stamp, large.stamp);
    row("one option change", sample.change, large.change);
    row("loaded description, a call", sample.shared, large.shared);
    ratio("parse / cache load", sample.parse / sample.cache, large.parse / large.cache);
    ratio("cache load / plain read", sample.cache / sample.plain, large.cache / large.plain);
    ratio("cache load / floor", sample.cache / sample.floor, large.cache / large.floor);
    ratio("first use: load / read", sample.firstLoad / sample.firstPlain, large.firstLoad / large.firstPlain);
    ratio("check / loader's read", (sample.cache - sample.read) / sample.read, (large.cache - large.read) / large.read);
    ratio("(digest + load) / floor", (sample.digest + sample.cache) / sample.floor,
          (large.digest + large.cache) / large.floor);
    ratio("(stamps + load) / floor", (sample.stamp + sample.cache) / sample.floor,
          (large.stamp + large.cache) / large.floor);
    // What the loader does on a process's first use: check, then load; the
    // digest only when the files' stamps differ from the cache's (a copied
    // driver folder).
    ratio("parse / (digest + load)", sample.parse / (sample.digest + sample.cache),
          large.parse / (large.digest + large.cache));
    ratio("parse / (stamps + load)", sample.parse / (sample.stamp + sample.cache),
          large.parse / (large.stamp + large.cache));
    std::printf("%-26s %12zu %12zu\n", "description text, bytes", sample.text, large.text);
    std::printf("%-26s %12zu %12zu\n", "compiled image, bytes", sample.image, large.image);
    std::printf("%-26s %12zu %12zu\n", "heap of a loaded image", sample.heap, large.heap);
    std::printf("%-26s %12.2f\n", "heap per text byte (big)", double(large.heap) / double(large.text));
    std::printf("%-26s %12.2f\n", "heap per text byte (sample)", double(sample.heap) / double(sample.text));
    // Linear in the text when a MB of text, and an entry, cost the same at
    // every size.
    const auto perMb = [](const Figures& x) { return x.parse / 1000.0 / (double(x.text) / 1e6); };
    const auto perEntry = [](const Figures& x) { return x.parse * 1000.0 / double(x.entries); };
    const std::string hugeName = std::to_string(hugeFeatures) + " gen.";
    std::printf("\n%-26s %12s %12s %12s %12s\n", "parse and compile", "sample", "1,000 x 20", "200 gen.",
                hugeName.c_str());
    std::printf("%-26s %12zu %12zu %12zu %12zu\n", "text, bytes", sample.text, large.text, small.text, largest.text);
    std::printf("%-26s %12zu %12zu %12zu %12zu\n", "entries", sample.entries, large.entries, small.entries,
                largest.entries);
    std::printf("%-26s %9.1f ms %9.1f ms %9.1f ms %9.1f ms\n", "a text", sample.parse / 1000, large.parse / 1000,
                small.parse / 1000, largest.parse / 1000);
    std::printf("%-26s %9.2f ms %9.2f ms %9.2f ms %9.2f ms\n", "a MB", perMb(sample), perMb(large), perMb(small),
                perMb(largest));
    std::printf("%-26s %9.1f ns %9.1f ns %9.1f ns %9.1f ns\n", "an entry", perEntry(sample), perEntry(large),
                perEntry(small), perEntry(largest));
    std::printf("%-26s %11.2fx\n", "a MB, generated, large/small", perMb(largest) / perMb(small));
    std::printf("%-26s %11.2fx\n", "a MB, generated / sample", perMb(largest) / perMb(sample));
    std::printf("%-26s %11.2fx\n", "an entry, generated/sample", perEntry(largest) / perEntry(sample));
    if (!ok) {
      std::fprintf(stderr, "a measured operation failed\n");
      return 1;
    }
    return 0;
  });
}
