// What follows from a loaded description alone, kept for the process so that
// every device context or merge over the same description need not walk it
// again. Keyed by the description's serial and hash (a description edited on
// disk loads as another, with another serial) and an extra key of the
// caller's; bounded, as a process meets few descriptions; dropped by
// Stand::ResetAll.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <variant>

#include "description/DxdAccess.h"
#include "stand/machine.h"

namespace Qvpf {

template <class T, class Extra = std::monostate>
class CDescriptionMemo {
 public:
  explicit CDescriptionMemo(const char* name) {
    Stand::RegisterReset(name, [this] {
      std::lock_guard<std::mutex> g(lock_);
      kept_.clear();
    });
  }

  std::shared_ptr<const T> Find(const CDeviceDescription_PlugIn& d, const Extra& extra = Extra()) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = kept_.find(KeyOf(d, extra));
    return it == kept_.end() ? nullptr : it->second;
  }

  void Keep(const CDeviceDescription_PlugIn& d, std::shared_ptr<const T> value, const Extra& extra = Extra()) {
    std::lock_guard<std::mutex> g(lock_);
    if (kept_.size() >= kMax) kept_.clear();
    kept_.emplace(KeyOf(d, extra), std::move(value));
  }

 private:
  using Key = std::tuple<uint64_t, DWORD, Extra>;
  static Key KeyOf(const CDeviceDescription_PlugIn& d, const Extra& extra) {
    return Key{d.GetSerial(), d.GetHash(), extra};
  }
  static constexpr size_t kMax = 64;
  std::mutex lock_;
  std::map<Key, std::shared_ptr<const T>> kept_;
};

}  // namespace Qvpf
