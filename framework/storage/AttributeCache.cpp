/*
 * Answers requests for a node's attribute text from one shared cache and falls back to the device
 * description when the text is not there yet. A keyword first selects one of seven maps, in which
 * the description's serial and hash together with the node entry form the key. Read does the whole
 * job under one lock, while Put and Get store and look up separately. The same lock covers
 * creating the cache and dropping it.
 */
#include "storage/AttributeCache.h"

#include <cstring>
#include <memory>

#include "description/DxdAccess.h"
#include "stand/machine.h"

namespace Qvpf {

namespace {

// Holds the one cache; empty before the first use and again after a reset.
std::unique_ptr<CAttributeCache_Singleton>& Slot() {
  static std::unique_ptr<CAttributeCache_Singleton> cache;
  return cache;
}

class Lock {
 public:
  Lock() { GetAttributeCacheLock().Enter(); }
  ~Lock() { GetAttributeCacheLock().Leave(); }
};

// Registers a reset that drops the cache under the lock. References from Instance and texts taken
// from the cache end with it.
const bool kResetRegistered = [] {
  Stand::RegisterReset("qvfw.attribute-cache", [] {
    Lock lock;
    Slot().reset();
  });
  return true;
}();

}  // namespace

CCriticalSection2& GetAttributeCacheLock() {
  static CCriticalSection2 lock;
  return lock;
}

CAttributeCache_Singleton& CAttributeCache_Singleton::Instance() {
  (void)kResetRegistered;
  Lock lock;
  if (!Slot()) Slot() = std::make_unique<CAttributeCache_Singleton>();
  return *Slot();
}

int CAttributeCache_Singleton::MapIndex(const char* keyword) {
  // Only exact keywords count, with the star in front and the colon at the end; anything else
  // gives -1, which callers treat as not cached.
  if (!keyword || keyword[0] != '*') return -1;
  // One comparison, chosen by the letter after the star.
  auto is = [keyword](const char* k, int i) { return std::strcmp(keyword, k) == 0 ? i : -1; };
  switch (keyword[1]) {
    case 'O': return is("*OEMDataType:", 0);
    case 'F': return is("*Featuretype:", 1) >= 0 ? 1 : is("*FeatureProperty:", 6);
    case 'G': return is("*GPDKeywordMap:", 2);
    case 'P': return is("*PPDKeywordMap:", 2);
    case 'I': return is("*InputType:", 3);
    case 'S': return is("*Security:", 4);
    case 'D': return is("*DataType:", 5);
    default: return -1;
  }
}

CAttributeCache_Singleton::Key CAttributeCache_Singleton::KeyOf(const CDeviceDescription_PlugIn& description,
                                                                DWORD entry) {
  return Key{description.GetSerial(), description.GetHash(), entry};
}

bool CAttributeCache_Singleton::IsCachedKeyword(const char* keyword) { return MapIndex(keyword) >= 0; }

void CAttributeCache_Singleton::SetDescription(CDeviceDescription_PlugIn* description) {
  Lock lock;
  description_ = description;
}

void CAttributeCache_Singleton::Put(CDeviceDescription_PlugIn* description, DWORD entry, const char* keyword,
                                    const char* text) {
  const int i = MapIndex(keyword);
  if (i < 0 || !description || !text) return;
  Lock lock;
  // emplace leaves an existing text in place. Pointers handed out earlier therefore stay valid,
  // and they also survive growth, as the map does not move its elements.
  maps_[i].emplace(KeyOf(*description, entry), text);
}

const char* CAttributeCache_Singleton::Read(CDeviceDescription_PlugIn* description, const DxdNode& node,
                                            const char* keyword) {
  (void)kResetRegistered;
  if (!description || !keyword) return nullptr;
  const int i = MapIndex(keyword);
  Lock lock;
  // The slot is filled here rather than through Instance, which would take the lock a second time.
  if (!Slot()) Slot() = std::make_unique<CAttributeCache_Singleton>();
  CAttributeCache_Singleton& cache = *Slot();
  cache.description_ = description;
  const Key key = KeyOf(*description, node.entry);
  if (i >= 0)
    if (const auto it = cache.maps_[i].find(key); it != cache.maps_[i].end()) return it->second.c_str();
  DxdNode child;
  // A keyword without a map still gets its answer here; it is just not kept. A missing child is
  // not remembered either, so asking again repeats the search.
  if (FAILED(description->FindChild(&node, &child, keyword, 0))) return nullptr;
  const char* text = description->GetValue(&child);
  // This first answer is the description's own pointer; later ones point to the copy stored here.
  if (text && i >= 0) cache.maps_[i].emplace(key, text);
  return text;
}

const char* CAttributeCache_Singleton::Get(CDeviceDescription_PlugIn* description, DWORD entry, const char* keyword) {
  const int i = MapIndex(keyword);
  if (i < 0 || !description) return nullptr;
  Lock lock;
  const auto it = maps_[i].find(KeyOf(*description, entry));
  return it == maps_[i].end() ? nullptr : it->second.c_str();
}

}  // namespace Qvpf
