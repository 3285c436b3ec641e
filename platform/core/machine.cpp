#include "stand/machine.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace Stand {
namespace {

struct ResetHook {
  const char* name;
  std::function<void()> hook;  // emptied when its module unloads
  const void* owner;           // base of the loaded object that registered it
};

const void* ObjectBase(const void* address) {
  Dl_info info{};
  return address && dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// Never destroyed: a thread still ending while the process exits may take
// its first clock or handle state then, and registers a reset hook.
std::mutex& StateLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<std::shared_ptr<ResetHook>>& Hooks() {
  static auto* hooks = new std::vector<std::shared_ptr<ResetHook>>;
  return *hooks;
}

std::string& CachedRoot() {
  static auto* root = new std::string;
  return *root;
}

std::atomic<uint64_t> g_rootGeneration{0};

std::string DefaultRoot() {
  if (const char* env = std::getenv("QV_MACHINE"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/qvpf/machine";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/qvpf/machine";
  return "/tmp/qvpf-machine";
}

}  // namespace

const std::string& MachineRoot() {
  std::lock_guard<std::mutex> lock(StateLock());
  std::string& root = CachedRoot();
  if (root.empty()) {
    std::filesystem::path p = std::filesystem::absolute(DefaultRoot()).lexically_normal();
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    root = p.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  }
  return root;
}

uint64_t MachineRootGeneration() { return g_rootGeneration.load(std::memory_order_acquire); }

std::string MachineRootLocation() {
  {
    std::lock_guard<std::mutex> lock(StateLock());
    if (!CachedRoot().empty()) return CachedRoot();
  }
  std::string root = std::filesystem::absolute(DefaultRoot()).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string MachinePath(std::string_view relative) {
  std::string out = MachineRoot();
  if (!relative.empty() && relative.front() != '/') out += '/';
  out += relative;
  return out;
}

void RegisterReset(const char* name, std::function<void()> hook) {
  const void* owner = ObjectBase(__builtin_return_address(0));
  std::lock_guard<std::mutex> lock(StateLock());
  Hooks().push_back(std::make_shared<ResetHook>(ResetHook{name, std::move(hook), owner}));
}

void DropResetHooksOf(const void* address) {
  const void* owner = ObjectBase(address);
  if (!owner) return;
  std::vector<std::function<void()>> gone;
  {
    std::lock_guard<std::mutex> lock(StateLock());
    auto& hooks = Hooks();
    std::erase_if(hooks, [&](const std::shared_ptr<ResetHook>& h) {
      if (h->owner != owner) return false;
      gone.push_back(std::move(h->hook));
      h->hook = nullptr;
      return true;
    });
  }
  // Destroyed here, while their code is still mapped (a reset running
  // holds the records, not the functions), and outside the lock, as a
  // hook's captures may take it.
}

void ResetAll() {
  // The records are shared: a hook may unload a module, whose records are
  // then emptied and skipped here, their functions destroyed while the
  // module was still mapped.
  std::vector<std::shared_ptr<ResetHook>> hooks;
  {
    std::lock_guard<std::mutex> lock(StateLock());
    hooks = Hooks();
    CachedRoot().clear();
    g_rootGeneration.fetch_add(1, std::memory_order_release);
  }
  for (const auto& h : hooks) {
    {
      std::lock_guard<std::mutex> lock(StateLock());
      if (!h->hook) continue;
    }
    h->hook();
  }
}

void RunReset(std::string_view name) {
  std::vector<std::shared_ptr<ResetHook>> hooks;
  {
    std::lock_guard<std::mutex> lock(StateLock());
    for (const auto& h : Hooks())
      if (h->name && name == h->name) hooks.push_back(h);
  }
  for (const auto& h : hooks) {
    {
      std::lock_guard<std::mutex> lock(StateLock());
      if (!h->hook) continue;
    }
    h->hook();
  }
}

bool EncodeUtf8(std::u16string_view text, bool strict, std::string& out) {
  // Sized once for the longest result (three bytes a unit; a pair of
  // surrogates takes four for two) and written through a pointer, then cut
  // to what was written: a character at a time cost a check of the size and
  // the storage for each byte.
  const size_t at = out.size();
  out.resize(at + text.size() * 3);
  char* const start = out.data();
  char* d = start + at;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  bool ok = true;
  while (p < end) {
    uint32_t c = *p++;
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) {
        ok = false;
        break;
      }
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *d++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *d++ = static_cast<char>(0xE0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *d++ = static_cast<char>(0xF0 | (c >> 18));
      *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *d++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(size_t(d - start));
  return ok;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  EncodeUtf8(text, false, out);
  return out;
}

std::u16string ToUtf16(std::string_view s) {
  // No more units than bytes: sized once and written through a pointer,
  // then cut to what was written (a unit at a time cost a check of the size
  // and the storage for each).
  std::u16string out(s.size(), u'\0');
  char16_t* const start = out.data();
  char16_t* d = start;
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      *d++ = static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // F5 to FF lead nothing: each is one bad byte.
    const int n = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    uint32_t c = n < 0 ? 0 : b & (0x3F >> n);
    bool ok = n >= 0;
    for (int k = 1; ok && k <= n; ++k) {
      if (i + k >= size || (bytes[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *d++ = u'\xFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *d++ = static_cast<char16_t>(c);
    }
    i += size_t(n) + 1;
  }
  out.resize(size_t(d - start));
  return out;
}

size_t WLen(const char16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace Stand

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" DWORD GetLastError(void) { return t_lastError; }
extern "C" void SetLastError(DWORD code) { t_lastError = code; }
