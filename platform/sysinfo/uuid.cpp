// UuidCreate and the string forms of UUIDs.
#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>

#include "stand/machine.h"
#include "stand/sysinfo.h"

namespace Stand {

// The fields are printed as numbers, highest digit first, so the byte order in memory does not
// matter for Data1 to Data3. The result has groups of 8-4-4-4-12 digits, 36 characters in all or
// 38 with braces.
std::u16string GuidToString(const GUID& g, bool braces, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string out;
  auto hex = [&](uint32_t value, int count) {
    // For 0x1A2B and a count of 4 the shifts are 12, 8, 4 and 0, giving 1, A, 2, B with leading
    // zeros kept.
    for (int i = count - 1; i >= 0; --i) out += static_cast<char16_t>(digits[(value >> (4 * i)) & 0xF]);
  };
  if (braces) out += u'{';
  hex(g.Data1, 8);
  out += u'-';
  hex(g.Data2, 4);
  out += u'-';
  hex(g.Data3, 4);
  out += u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) out += u'-';
    hex(g.Data4[i], 2);
  }
  if (braces) out += u'}';
  return out;
}

// Accepts exactly 36 characters, or 38 with both braces, in either letter case. *guid is written
// only after the whole text has passed, so a failed parse leaves it as it was.
bool ParseGuid(std::u16string_view text, GUID* guid) {
  if (text.size() == 38) {
    if (text.front() != u'{' || text.back() != u'}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  uint8_t nibbles[32];
  int n = 0;
  for (size_t i = 0; i < 36; ++i) {
    char16_t c = text[i];
    // The four hyphen positions store nothing, so the other 32 positions fill nibbles exactly.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-') return false;
      continue;
    }
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                            : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (d < 0) return false;
    nibbles[n++] = static_cast<uint8_t>(d);
  }
  // Joins digits with the highest first: the nibbles 1 and 10 give (1 << 4) | 10 = 0x1A.
  auto take = [&](int from, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[from + i];
    return v;
  };
  GUID g;
  g.Data1 = take(0, 8);
  g.Data2 = static_cast<uint16_t>(take(8, 4));
  g.Data3 = static_cast<uint16_t>(take(12, 4));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
  *guid = g;
  return true;
}

}  // namespace Stand

namespace {

// Guards g_scripted, which ScriptGuids, UuidCreate and the reset all change.
std::mutex g_scriptLock;
std::deque<GUID> g_scripted;

const bool g_uuidRegistered = [] {
  Stand::RegisterReset("scripted guids", [] {
    std::lock_guard<std::mutex> lock(g_scriptLock);
    g_scripted.clear();
  });
  return true;
}();

void RandomBytes(void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(p + done, size - done, 0);
    // getrandom may deliver fewer bytes than asked, so the loop continues after the part already
    // filled. An error ends it, and the fallback below fills only the remaining bytes.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < size) {
    // Each thread has its own generator, seeded on first use, so no lock is needed.
    static thread_local std::mt19937_64 fallback{std::random_device{}()};
    for (; done < size; ++done) p[done] = static_cast<uint8_t>(fallback());
  }
}

}  // namespace

namespace Stand {
void ScriptGuids(const std::vector<GUID>& guids) {
  std::lock_guard<std::mutex> lock(g_scriptLock);
  // A new script replaces what was left of the previous one and does not add to it.
  g_scripted.assign(guids.begin(), guids.end());
}
}  // namespace Stand

extern "C" RPC_STATUS UuidCreate(UUID* uuid) {
  if (!uuid) return RPC_S_INVALID_ARG;
  {
    std::lock_guard<std::mutex> lock(g_scriptLock);
    // Scripted values are handed out in order and unchanged, without the version and variant bits
    // being forced. Once the queue is empty, calls go on to random values.
    if (!g_scripted.empty()) {
      *uuid = g_scripted.front();
      g_scripted.pop_front();
      return RPC_S_OK;
    }
  }
  RandomBytes(uuid, sizeof *uuid);
  // The top four bits hold the version, so 0xABCD becomes 0x4BCD. In Data4[0] the top two bits
  // become binary 10, so 0xFF becomes 0xBF.
  uuid->Data3 = static_cast<uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);  // version 4
  uuid->Data4[0] = static_cast<uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return RPC_S_OK;
}

// The string comes from malloc because RpcStringFreeW releases it with free. The caller owns it,
// and *out is set only on success.
extern "C" RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* out) {
  if (!uuid || !out) return RPC_S_INVALID_ARG;
  std::u16string text = Stand::GuidToString(*uuid, false, false);
  auto* p = static_cast<WCHAR*>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
  if (!p) return RPC_S_OUT_OF_MEMORY;
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *out = p;
  return RPC_S_OK;
}

extern "C" RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* out) {
  if (!uuid || !out) return RPC_S_INVALID_ARG;
  std::u16string text = Stand::GuidToString(*uuid, false, false);
  auto* p = static_cast<unsigned char*>(std::malloc(text.size() + 1));
  if (!p) return RPC_S_OUT_OF_MEMORY;
  // The text holds only hexadecimal digits and hyphens, so dropping the upper byte loses nothing.
  for (size_t i = 0; i < text.size(); ++i) p[i] = static_cast<unsigned char>(text[i]);
  p[text.size()] = 0;
  *out = p;
  return RPC_S_OK;
}

extern "C" RPC_STATUS UuidFromStringW(RPC_WSTR text, UUID* uuid) {
  if (!uuid) return RPC_S_INVALID_ARG;
  if (!text) {  // NULL stands for the nil UUID
    std::memset(uuid, 0, sizeof *uuid);
    return RPC_S_OK;
  }
  size_t n = 0;
  while (n < 37 && text[n]) ++n;  // never past what a UUID can be
  std::u16string_view view(text, n);
  // ParseGuid would also take the braced form of 38 characters, which the length test excludes
  // here. Longer text stops counting at 37 and fails the same test.
  if (view.size() != 36 || !Stand::ParseGuid(view, uuid)) return RPC_S_INVALID_STRING_UUID;
  return RPC_S_OK;
}

extern "C" RPC_STATUS UuidFromStringA(RPC_CSTR text, UUID* uuid) {
  if (!uuid) return RPC_S_INVALID_ARG;
  if (!text) {
    std::memset(uuid, 0, sizeof *uuid);
    return RPC_S_OK;
  }
  std::u16string wide;
  // Each byte is widened unchanged; one outside the hexadecimal digits and the hyphen is then
  // refused by ParseGuid.
  for (size_t i = 0; i < 37 && text[i]; ++i) wide += static_cast<char16_t>(text[i]);
  if (wide.size() != 36 || !Stand::ParseGuid(wide, uuid)) return RPC_S_INVALID_STRING_UUID;
  return RPC_S_OK;
}

extern "C" RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
  if (!text) return RPC_S_INVALID_ARG;
  // free accepts null, and the pointer is cleared afterwards, so a second call on the same
  // variable does nothing.
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}

extern "C" RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
  if (!text) return RPC_S_INVALID_ARG;
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}
