/*
 * Binds the Winsock functions at run time into the shared table api, through which the callers
 * reach them. load does this once and remembers either success or a failed binding. startup calls
 * load first, so a successful startup_v11 or startup_v22 means the table is usable. unload returns
 * everything to the initial state, after which load can bind again.
 */
#include "net/socket_api.h"

#include <atomic>
#include <cstring>

#include "base/sync.h"
#include "net/support.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace Qvpf::NNqcSocketAPI {

Table api{};

namespace {

// slot is the address of a member of api; a null name ends each list.
struct Entry {
  void* slot;
  const char* name;
};

#define NQC_ENTRY(f) {reinterpret_cast<void*>(&api.f), #f}
const Entry kRequired[] = {
    NQC_ENTRY(WSAStartup), NQC_ENTRY(WSACleanup), NQC_ENTRY(WSAGetLastError), NQC_ENTRY(socket),
    NQC_ENTRY(bind), NQC_ENTRY(htons), NQC_ENTRY(ntohs), NQC_ENTRY(getsockname),
    {reinterpret_cast<void*>(&api.gethostname), "gethostname"}, NQC_ENTRY(gethostbyname),
    NQC_ENTRY(getsockopt), NQC_ENTRY(setsockopt), NQC_ENTRY(inet_addr), NQC_ENTRY(inet_ntoa),
    NQC_ENTRY(sendto), NQC_ENTRY(recvfrom), {reinterpret_cast<void*>(&api.select), "select"},
    NQC_ENTRY(closesocket), NQC_ENTRY(gethostbyaddr), NQC_ENTRY(getservbyname), {nullptr, nullptr},
};
const Entry kExtended[] = {
    NQC_ENTRY(getaddrinfo), NQC_ENTRY(getnameinfo), NQC_ENTRY(freeaddrinfo), {nullptr, nullptr},
};
#undef NQC_ENTRY

HMODULE g_module = nullptr;
// Set once the table is complete enough to use; read without the lock.
std::atomic<bool> g_bound{false};
// A binding that failed: the library was freed and every later load answers
// this instead of reaching an incomplete table.
std::atomic<int32_t> g_bind_error{0};
bool g_extended = false;

CNqcCriticalSection& load_lock() {
  static CNqcCriticalSection lock;  // goes with the library
  return lock;
}

// The table members have different function types, so the pointer is copied as bytes through the
// untyped slot.
void store(const Entry& e, FARPROC proc) { std::memcpy(e.slot, &proc, sizeof(proc)); }

void write_error(const char* name, DWORD error) {
  if (INqcLogSession* log = nqc_socket_log().get())
    log->print(NQC_LOG_ERROR, "[NNqcSocketAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d", name,
               static_cast<int>(error));
}

int32_t set_api(HMODULE module) {
  CNqcTraceScope trace("NNqcSocketAPI::set_api", nqc_socket_log());
  for (const Entry* e = kRequired; e->name; ++e) {
    FARPROC proc = GetProcAddress(module, e->name);
    if (!proc) {
      write_error(e->name, GetLastError());
      return -1;
    }
    store(*e, proc);
  }
  for (const Entry* e = kExtended; e->name; ++e) {
    FARPROC proc = GetProcAddress(module, e->name);
    if (!proc) {
      DWORD error = GetLastError();
      // A library without one of these functions is still usable: the result is 0 and g_extended
      // stays false. Slots filled before the gap keep their pointers, so callers must go by
      // has_extended_api and not by a non-null slot.
      if (error == ERROR_MOD_NOT_FOUND || error == ERROR_PROC_NOT_FOUND) {
        g_extended = false;
        return 0;
      }
      write_error(e->name, error);
      return -1;
    }
    store(*e, proc);
  }
  g_extended = true;
  return 0;
}

void clear_table() {
  api = Table{};
  g_extended = false;
}

}  // namespace

int32_t load() {
  if (g_bound.load(std::memory_order_acquire)) return 0;
  if (int32_t error = g_bind_error.load(std::memory_order_acquire)) return error;
  CNqcScopedLock lock(&load_lock());
  // Another thread may have finished the binding while this one waited for the lock.
  if (g_bound.load(std::memory_order_relaxed)) return 0;
  if (int32_t error = g_bind_error.load(std::memory_order_relaxed)) return error;
  HMODULE module = nqc_load_library("ws2_32.dll", 0);
  if (!module) module = nqc_load_library("wsock32.dll", 0);
  // Unlike a failed set_api, this is not remembered, so the next call tries both libraries again.
  if (!module) return -10;
  g_module = module;
  int32_t result = set_api(module);
  if (result != 0) {
    // The table is emptied before the library is freed, so no slot is left pointing into it.
    clear_table();
    nqc_free_library(module, 0);
    g_module = nullptr;
    g_bind_error.store(result, std::memory_order_release);
    return result;
  }
  // Must stay last: the release store pairs with the acquire load at the top, so a thread that
  // sees true also sees the filled table and g_extended.
  g_bound.store(true, std::memory_order_release);
  return 0;
}

bool has_extended_api() { return load() == 0 && g_extended; }

bool is_loaded() { return g_bound.load(std::memory_order_acquire); }

namespace {
int32_t startup(WORD version, const char* failure) {
  if (int32_t error = load()) return error;
  WSADATA data;
  if (api.WSAStartup(version, &data) == 0) return 0;
  if (INqcLogSession* log = nqc_socket_log().get()) log->print(NQC_LOG_ERROR, failure, api.WSAGetLastError());
  return -1;
}
}  // namespace

int32_t startup_v11() { return startup(0x0101, "fail WSAStartup(1.1). WSAGetLastError()=%d"); }
int32_t startup_v22() { return startup(0x0202, "fail WSAStartup(2.2). WSAGetLastError()=%d"); }

void cleanup() {
  if (is_loaded()) api.WSACleanup();
}

void unload() {
  CNqcScopedLock lock(&load_lock());
  // Cleared before the table, so that a new load waits for the lock instead of taking the fast
  // path. Calls through api must have ended before unload runs.
  g_bound.store(false, std::memory_order_release);
  g_bind_error.store(0, std::memory_order_release);
  clear_table();
  if (g_module) nqc_free_library(g_module, 0);
  g_module = nullptr;
}

}  // namespace Qvpf::NNqcSocketAPI
