/*
 * Supplies the network layer's logging helpers and a hex dump. A lazy holder looks up its named
 * session on first use and keeps it with the log generation it was found under; a trace scope asks
 * a holder once and writes both its lines to that session, or none if it got null.
 */
#include "net/support.h"

#include <cstdio>

namespace Qvpf {

INqcLogSession* CNqcLazyLogSession::get() {
  // Read before the lookup: if the generation moves on meanwhile, the stored one no longer matches
  // and the next call looks again.
  uint32_t generation = nqc_log_generation();
  INqcLogSession* session = session_.load(std::memory_order_acquire);
  if (session && generation_.load(std::memory_order_acquire) == generation) return session;
  CNqcScopedLock lock(&lock_);
  session = session_.load(std::memory_order_acquire);
  if (!session || generation_.load(std::memory_order_relaxed) != generation) {
    // Without a manager null is stored, so the next call tries again.
    session = nullptr;
    if (INqcLogManager* manager = nqc_log_get_manager()) {
      int32_t error = 0;
      session = manager->get_session(name_.c_str(), &error);
    }
    // The generation is stored first, so a reader that sees the new
    // session also sees the generation it belongs to.
    generation_.store(generation, std::memory_order_release);
    session_.store(session, std::memory_order_release);
  }
  return session;
}

CNqcTraceScope::CNqcTraceScope(const char* name, CNqcLazyLogSession& holder) : name_(name), session_(holder.get()) {
  if (session_) session_->print(NQC_LOG_TRACE, "[%s] enter.", name_);
}

CNqcTraceScope::~CNqcTraceScope() {
  if (session_) session_->print(NQC_LOG_TRACE, "[%s] exit.", name_);
}

namespace {
CNqcLazyLogSession g_socket_log("socket");  // made at load, before any operation runs
}

CNqcLazyLogSession& nqc_socket_log() { return g_socket_log; }

void nqc_dump_hex(const uint8_t* bytes, uint64_t count) {
  // Sixteen characters and the terminating zero.
  char column[17];
  int used = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    std::printf("%2x ", b);
    column[used++] = (b >= 0x20 && b <= 0x7A) ? static_cast<char>(b) : '.';
    if (used == 16) {
      column[used] = 0;
      std::printf("%s\n", column);
      used = 0;
    }
  }
  if (used != 0) {
    column[used] = 0;
    std::printf("%s\n", column);
  }
}

}  // namespace Qvpf
