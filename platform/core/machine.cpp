#include "stand/machine.h"

#include <dlfcn.h>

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
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x80) {
      // A run of ASCII (nearly every text) in one step, not a byte at a time.
      size_t end = i + 1;
      while (end < text.size() && text[end] < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (char* d = out.data() + at; i < end; ++i) *d++ = static_cast<char>(text[i]);
      --i;
      continue;
    }
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return false;
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  EncodeUtf8(text, false, out);
  return out;
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  auto bad = [&] {
    out += u'\xFFFD';
    ++i;
  };
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int n = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (n < 0) {
      bad();
      continue;
    }
    uint32_t c = b & (0x3F >> n);
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      bad();
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n + 1;
  }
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
