// Minimal clock: real time, or manual time moved by AdvanceClock. Timed
// waits hook in from the kernel area.
#include "stand/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "stand/machine.h"

namespace Stand {
namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

struct ClockState {
  std::mutex lock;
  ClockMode mode = ClockMode::Real;
  uint64_t manualTicks = 0;
  uint64_t manualWall = 0;
  int64_t wallOffset = 0;   // added to the real wall time
  int64_t tickOffset = 0;   // added to the real ticks
  int32_t bias = 0;
};

ClockState& State() {
  static ClockState* s = [] {
    auto* st = new ClockState;
    RegisterReset("clock", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->mode = ClockMode::Real;
      st->manualTicks = st->manualWall = 0;
      st->wallOffset = st->tickOffset = 0;
      st->bias = 0;
    });
    return st;
  }();
  return *s;
}

uint64_t RealFileTime() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime + std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

uint64_t RealTicks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

}  // namespace

void SetClockMode(ClockMode mode) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Real && mode != ClockMode::Real) {
    s.manualTicks = RealTicks() + s.tickOffset;
    s.manualWall = RealFileTime() + s.wallOffset;
  }
  s.mode = mode;
}

ClockMode GetClockMode() {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mode;
}

void AdvanceClock(uint32_t ms) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Real) return;
  s.manualTicks += ms;
  s.manualWall += uint64_t(ms) * 10000;
}

uint64_t NowFileTime() {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mode == ClockMode::Real ? RealFileTime() + s.wallOffset : s.manualWall;
}

void SetWallTime(uint64_t ft) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Real)
    s.wallOffset = int64_t(ft) - int64_t(RealFileTime());
  else
    s.manualWall = ft;
}

void SetTimeZoneBias(int32_t minutes) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.bias = minutes;
}

int32_t GetTimeZoneBias() {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.bias;
}

uint64_t NowTicks() {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mode == ClockMode::Real ? RealTicks() + s.tickOffset : s.manualTicks;
}

void SetTickOrigin(uint64_t ticks) {
  ClockState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.mode == ClockMode::Real)
    s.tickOffset = int64_t(ticks) - int64_t(RealTicks());
  else
    s.manualTicks = ticks;
}

}  // namespace Stand
