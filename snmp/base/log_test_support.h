// A sink that keeps what it is given, for the log tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/log.h"

namespace Qvpf {

// Log sink for tests that stores each written line with its arrival time and answers every write
// with the result chosen at construction.
class RecordingSink final : public INqcLogSink {
 public:
  explicit RecordingSink(std::string name, int32_t result = 0, bool heap = false)
      : name_(std::move(name)), result_(result), heap_(heap) {}
  int32_t query(const char* id, void** out) override {
    if (!id || !out) return -2;
    if (nqc_same_id(id, kNqcIdLogSink) || nqc_same_id(id, kNqcIdLogObject)) {
      *out = static_cast<INqcLogSink*>(this);
      return 0;
    }
    *out = nullptr;
    return -4;
  }
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return -5; }
  // Only a sink built with heap set deletes itself; otherwise release() does nothing, so a sink on
  // the stack stays readable after it.
  void release() override {
    if (heap_) delete this;
  }
  const char* get_type() override { return "recording"; }
  const char* get_name() override { return name_.c_str(); }
  int32_t write(const char* line) override {
    lines.emplace_back(line);
    // Pushed right after the line, so times[i] is the arrival of lines[i].
    times.push_back(std::chrono::steady_clock::now());
    return result_;
  }
  std::vector<std::string> lines;
  std::vector<std::chrono::steady_clock::time_point> times;  // when each line came

 private:
  std::string name_;
  int32_t result_;
  bool heap_;
};

}  // namespace Qvpf
