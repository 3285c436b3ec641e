// Small services of the monitor: locks, heap strings and buffers, masks.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {
// Changed only while the monitor lock is held, so it needs no interlocked access.
LONG g_monitorLockDepth;
}

// A null port selects the monitor-wide lock; a port without its own lock is passed over silently.
// Critical sections can be entered again by the same thread, so each call needs its own UnlockPort
// with the same argument.
void LockPort(PortRecord* port) {
  if (!port) {
    EnterCriticalSection(MonitorLock());
    ++g_monitorLockDepth;
    return;
  }
  if (!port->portLock) return;
  EnterCriticalSection(port->portLock);
  ++port->portLockDepth;
}

// The depth is lowered before leaving, because another thread may enter as soon as the section is
// free.
void UnlockPort(PortRecord* port) {
  if (!port) {
    --g_monitorLockDepth;
    LeaveCriticalSection(MonitorLock());
    return;
  }
  if (!port->portLock) return;
  --port->portLockDepth;
  LeaveCriticalSection(port->portLock);
}

// Testing by halves keeps the high bits: returning a & b as a 32-bit BOOL would turn a match on
// bit 32 alone into 0.
BOOL MasksShareBit(uint64_t a, uint64_t b) {
  uint32_t lowA = static_cast<uint32_t>(a), highA = static_cast<uint32_t>(a >> 32);
  uint32_t lowB = static_cast<uint32_t>(b), highB = static_cast<uint32_t>(b >> 32);
  return (lowA & lowB) || (highA & highB);
}

BOOL MasksDiffer(uint64_t a, uint64_t b) { return a != b; }

// Writes eight bytes, low half first, and needs no alignment of the target.
void StoreMask(void* place, uint64_t mask) {
  uint32_t halves[2] = {static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32)};
  memcpy(place, halves, sizeof(halves));
}

char* CopyNarrow(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char* copy = static_cast<char*>(Alloc(n + 1));
  // The terminator is not copied, so this relies on Alloc returning zeroed memory. CopyWide and
  // AppendNarrow do the same.
  if (copy) memcpy(copy, s, n);
  return copy;
}

size_t WideLength(LPCWSTR s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

LPWSTR CopyWide(LPCWSTR s) {
  if (!s) return nullptr;
  size_t n = WideLength(s);
  auto* copy = static_cast<LPWSTR>(Alloc((n + 1) * sizeof(WCHAR)));
  if (copy) memcpy(copy, s, n * sizeof(WCHAR));
  return copy;
}

void FreeNarrow(char* s) {
  if (s) Free(s);
}
void FreeWide(LPWSTR s) {
  if (s) Free(s);
}

// Null has two meanings that *length tells apart: 0 when everything was dropped and the buffer
// freed, unchanged when the allocation failed. On success the old pointer is dead; dropping 3 of 7
// bytes returns a new block of 4.
BYTE* DropFront(BYTE* buffer, DWORD* length, DWORD count) {
  if (!length) return nullptr;
  if (!buffer && !*length && !count) return nullptr;
  if (count >= *length) {  // nothing is left
    Free(buffer);
    *length = 0;
    return nullptr;
  }
  DWORD rest = *length - count;
  auto* fresh = static_cast<BYTE*>(Alloc(rest));
  if (!fresh) return nullptr;  // the caller keeps its buffer
  memcpy(fresh, buffer + count, rest);
  Free(buffer);
  *length = rest;
  return fresh;
}

// On null the caller still owns the old buffer and *length is unchanged. With a null buffer the
// incoming *length is ignored and counts as 0.
BYTE* AppendBytes(BYTE* buffer, DWORD* length, const BYTE* bytes, DWORD count) {
  if (!length || !bytes || !count) return nullptr;
  DWORD old = buffer ? *length : 0;
  // Without this check 0xFFFFFFF0 + 0x20 would wrap to 0x10 and the copies would overrun the small
  // block.
  if (old > UINT32_MAX - count) return nullptr;
  auto* fresh = static_cast<BYTE*>(Alloc(old + count));
  if (!fresh) return nullptr;
  if (old) memcpy(fresh, buffer, old);
  memcpy(fresh + old, bytes, count);
  // Freed after both copies, so "bytes" may point into the old buffer.
  Free(buffer);
  *length = old + count;
  return fresh;
}

// Takes over s on success and leaves it with the caller on failure. Either argument may be null;
// two nulls give an empty string.
char* AppendNarrow(char* s, const char* text) {
  size_t a = s ? strlen(s) : 0, b = text ? strlen(text) : 0;
  char* fresh = static_cast<char*>(Alloc(a + b + 1));
  if (!fresh) return nullptr;
  if (a) memcpy(fresh, s, a);
  if (b) memcpy(fresh + a, text, b);
  FreeNarrow(s);
  return fresh;
}

char* WideToAnsi(LPCWSTR text) {
  if (!text) return nullptr;
  // The length -1 makes the count include the terminator, so the second call writes a complete
  // string. The caller frees the result.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  char* out = static_cast<char*>(Alloc(static_cast<size_t>(n)));
  if (out && WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr) <= 0) {
    Free(out);
    return nullptr;
  }
  return out;
}

LPWSTR Utf8ToWide(const char* text) {
  if (!text) return nullptr;
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  // The count is in characters here, hence the multiplication.
  auto* out = static_cast<LPWSTR>(Alloc(static_cast<size_t>(n) * sizeof(WCHAR)));
  if (out && MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n) <= 0) {
    Free(out);
    return nullptr;
  }
  return out;
}

namespace {
// Folds a to z only; letters such as U+00FC and U+00DC stay different.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }
}  // namespace

int CompareWideNoCase(LPCWSTR a, LPCWSTR b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char16_t x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
    // Both strings end here. If just one ended, its 0 has already compared as smaller.
    if (!x) return 0;
  }
  return 0;
}

PortRecord* FindPortRecord(PortRecord* first, LPCWSTR portName) {
  if (!portName) return nullptr;
  for (PortRecord* p = first; p; p = p->next)
    if (p->portName && CompareWideNoCase(p->portName, portName) == 0) return p;
  return nullptr;
}

const char* FindChar(const char* s, char c) { return s ? strchr(s, c) : nullptr; }

int CompareBytes(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  // The first difference is cut to a signed byte, so the sign need not agree with memcmp; test the
  // result for zero rather than for order.
  for (size_t i = 0; i < count; ++i)
    if (x[i] != y[i]) return static_cast<int8_t>(static_cast<uint8_t>(x[i] - y[i]));
  return 0;
}

// Returns 1 whatever SetJobW answers. The flag on the tracked entry suppresses repeats, and is set
// only if the entry carries the reported job id.
BOOL ReportJobEjected(HANDLE printer, DWORD jobId, DWORD level, LPBYTE jobRecord, JobEntry* tracked) {
  if (tracked && (tracked->flags & kJobEjected)) return 1;
  SetJobW(printer, jobId, level, jobRecord, JOB_CONTROL_LAST_PAGE_EJECTED);
  if (tracked && tracked->jobId == jobId) tracked->flags |= kJobEjected;
  return 1;
}

}  // namespace Statmon
