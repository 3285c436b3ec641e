#include "storage/AttributeCache.h"

#include <cstring>
#include <memory>

#include "description/DxdAccess.h"
#include "stand/machine.h"

namespace Qvpf {

namespace {

std::unique_ptr<CAttributeCache_Singleton>& Slot() {
  static std::unique_ptr<CAttributeCache_Singleton> cache;
  return cache;
}

class Lock {
 public:
  Lock() { GetAttributeCacheLock().Enter(); }
  ~Lock() { GetAttributeCacheLock().Leave(); }
};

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
  static const char* const kKeywords[] = {"*OEMDataType:", "*Featuretype:", "*GPDKeywordMap:", "*PPDKeywordMap:",
                                          "*InputType:",   "*Security:",    "*DataType:",      "*FeatureProperty:"};
  static const int kMap[] = {0, 1, 2, 2, 3, 4, 5, 6};
  if (!keyword) return -1;
  for (int i = 0; i < 8; ++i)
    if (std::strcmp(keyword, kKeywords[i]) == 0) return kMap[i];
  return -1;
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
  maps_[i].emplace(Key{description, description->GetHash(), entry}, text);
}

const char* CAttributeCache_Singleton::Get(CDeviceDescription_PlugIn* description, DWORD entry, const char* keyword) {
  const int i = MapIndex(keyword);
  if (i < 0 || !description) return nullptr;
  Lock lock;
  const auto it = maps_[i].find(Key{description, description->GetHash(), entry});
  return it == maps_[i].end() ? nullptr : it->second.c_str();
}

}  // namespace Qvpf
