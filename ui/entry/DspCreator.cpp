/*
 * Tab creation goes through one maker function shared by all callers; until one is set, every name
 * yields null.
 */
#include "DspCreator.h"

namespace Qvpf {

namespace {
DspTabMaker g_tabMaker = nullptr;
}

void SetDspTabMaker(DspTabMaker maker) { g_tabMaker = maker; }

CDspTab* CDspCreator::CreateTab(CSystemUIInfo& owner, IDataMgr* data, bool permission, const std::string& name) {
  return g_tabMaker ? g_tabMaker(owner, data, permission, name) : nullptr;
}

}  // namespace Qvpf
