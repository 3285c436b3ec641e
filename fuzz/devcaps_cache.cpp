// The per-user cache of device-capability answers ("<printer's per-user
// key>\Capabilities\<name>": "Data", "Result", "UpdateTime") as the user
// interface answers an application's DeviceCapabilities from it: a fresh
// handler per input over the user-interface plug-in's manager bound to the
// sample printer, each capability asked as an application asks it (the
// count, then the list into a buffer of that count) from the cache only
// (phase 0; a miss is the model's to answer, which reads no input). The
// cache serves ten seconds: the target stamps every entry the input makes
// with the time now, as the writer does, unless the input gives its own.
//
// Input: the printer key's values (fuzz/user_key.h). Seeds: the cache as
// the product writes it (QV_FUZZ_MAKE_SEEDS=<folder> writes them at
// start-up) and edge ones.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <string>
#include <vector>

#include "DevCaps.h"
#include "DevCapsCache.h"
#include "description/DxdLoader.h"
#include "fuzz_device.h"
#include "storage/CurrentUserRegAccess.h"
#include "user_key.h"

using namespace Qvpf;

namespace {

QvFuzz::SampleDevice* g_device = nullptr;
HANDLE g_printer = nullptr;
std::u16string g_key;

constexpr WORD kCapabilities[] = {DC_PAPERS, DC_PAPERSIZE, DC_PAPERNAMES, DC_MINEXTENT,       DC_MAXEXTENT, DC_BINS,
                                  DC_BINNAMES, DC_DUPLEX, DC_ENUMRESOLUTIONS, DC_STAPLE, DC_COLORDEVICE};

// As an application asks: the count, then the list into a buffer of it.
void Ask(CDevCaps_Handler& handler, DWORD phase, QvFuzz::InputDigest* digest = nullptr) {
  for (WORD index : kCapabilities) {
    DWORD count = 0;
    const bool answered = handler.deviceCapabilities(phase, index, nullptr, 0, &count);
    if (digest) digest->AddNumber(uint64_t(answered) << 32 | count);
    if (!answered) continue;
    CDevCaps* object = handler.getCapsObject(index);
    const uint64_t item = object ? object->getCacheDataSize(index, 1) : 0;
    // A list of that count would not fit in the sizes the answer is made
    // of: no answer may claim it.
    if (item * count > 0xFFFFFFFFu) std::abort();
    // An application cannot make a buffer for more.
    if (item == 0 || item * count > (1u << 20)) continue;
    std::vector<BYTE> list(size_t(item * count) + 1);
    DWORD again = 0;
    const bool listed = handler.deviceCapabilities(phase, index, list.data(), 0, &again);
    if (digest) {
      digest->AddNumber(uint64_t(listed) << 32 | again);
      digest->Add(list.data(), list.size());
    }
  }
}

void MakeSeeds() {
  if (!std::getenv("QV_FUZZ_MAKE_SEEDS")) return;
  QvFuzz::ClearUserKey(g_key);
  {
    CDevCaps_Handler handler(&g_device->manager, false, g_printer);
    Ask(handler, 1);
  }
  // The stamps are the run's: the target stamps what an input stores.
  std::vector<std::u16string> entries;
  CCurrentUserRegAccess(g_key + u"\\Capabilities").EnumSubKeys(entries);
  for (const std::u16string& e : entries) CCurrentUserRegAccess(g_key + u"\\Capabilities\\" + e).DeleteValue(u"UpdateTime");
  std::string bytes;
  QvFuzz::DumpUserKey(g_key, u"", bytes);
  QvFuzz::WriteSeed("computed", bytes);
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The input's rows are written in the machine folder's registry.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_printer = QvFuzz::SamplePrinter();
  if (!GetPrinterUserKeyPath(g_printer, g_key) || !EnsurePrinterUserKey(g_printer, g_key)) std::abort();
  MakeSeeds();
  QvFuzz::ClearUserKey(g_key);
  QvFuzz::InputDigest::SetUp(g_key);
  // No input touches the description's files nor the printer's identity
  // (its per-user key path), so checking them before each input found the
  // same every time: the process keeps one scope open, and the check made
  // here holds for every input.
  static Qvpf::CDescriptionCheckScope checkedOnce;
  if (!CDXDSingleton::GetInstance()->GetDescription(g_printer)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QvFuzz::DropCoreRecords drop;
  if (size > (1u << 16)) return -1;
  QvFuzz::InputDigest digest;
  {
    QvFuzz::InputScope scope;
    std::unordered_set<std::string> named;
    QvFuzz::PutUserKeyInput(g_key, data, size, &named);
    if (!named.count("UpdateTime")) {
      std::vector<std::u16string> entries;
      CCurrentUserRegAccess(g_key + u"\\Capabilities").EnumSubKeys(entries);
      CDevCapsCache cache(g_printer);
      CDevCapsCache::Hold hold(&cache);
      for (const std::u16string& e : entries) cache.touchUpdateTime(e);
    }
    CDevCaps_Handler handler(&g_device->manager, false, g_printer);
    Ask(handler, 0, &digest);
  }
  digest.Finish(g_key);
  return 0;
}
