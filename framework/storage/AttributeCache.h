// The process-wide cache of feature attributes that the stores ask for again
// and again while they build their layouts, and the lock that guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>

#include "windows.h"

namespace Qvpf {

class CDeviceDescription_PlugIn;
struct DxdNode;

class CCriticalSection2 {
 public:
  CCriticalSection2() { InitializeCriticalSection(&section_); }
  CCriticalSection2(const CCriticalSection2&) = delete;
  CCriticalSection2& operator=(const CCriticalSection2&) = delete;
  virtual ~CCriticalSection2() { DeleteCriticalSection(&section_); }
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Texts are kept as copies, keyed by the description (its serial and its
// identity hash) as well as the node, so that one process holding several
// descriptions never gets another description's text or a dangling pointer.
// Not by its address: a description freed and another made there, with the
// same hash as an edit in place keeps, would take the first one's texts for
// the same node entries, and its stores would file features by the first
// one's kinds (and keep that layout in the printer data). Only the keywords
// the stores read while building layouts are cached.
class CAttributeCache_Singleton {
 public:
  virtual ~CAttributeCache_Singleton() = default;
  // Created on first use; lives until the process ends (tests reset it).
  static CAttributeCache_Singleton& Instance();

  void SetDescription(CDeviceDescription_PlugIn* description);
  // Keeps the first text entered for a node and keyword.
  virtual void Put(CDeviceDescription_PlugIn* description, DWORD entry, const char* keyword, const char* text);
  // The cached text, valid until the cache is reset; null when not cached.
  virtual const char* Get(CDeviceDescription_PlugIn* description, DWORD entry, const char* keyword);

  static bool IsCachedKeyword(const char* keyword);

  // The value text of the node's first child of that keyword, answered from
  // the cache or looked up in the description (and kept when the keyword is
  // one the cache holds); null when the node has no such child. Creating the
  // cache, telling it the description and the look-up take the lock once:
  // the stores ask this for every feature of the description.
  static const char* Read(CDeviceDescription_PlugIn* description, const DxdNode& node, const char* keyword);

 private:
  // *GPDKeywordMap: and *PPDKeywordMap: share one map.
  static int MapIndex(const char* keyword);
  using Key = std::tuple<uint64_t, DWORD, DWORD>;  // description's serial, its hash, node entry
  static Key KeyOf(const CDeviceDescription_PlugIn& description, DWORD entry);
  struct KeyHash {
    size_t operator()(const Key& k) const {
      const size_t a = std::hash<uint64_t>()(std::get<0>(k));
      return a ^ (size_t(std::get<1>(k)) * 0x9E3779B97F4A7C15ull) ^ (size_t(std::get<2>(k)) << 1);
    }
  };
  CDeviceDescription_PlugIn* description_ = nullptr;
  std::unordered_map<Key, std::string, KeyHash> maps_[7];
};

// The process-wide lock of the attribute cache.
CCriticalSection2& GetAttributeCacheLock();

}  // namespace Qvpf
