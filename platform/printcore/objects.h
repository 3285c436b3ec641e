// The COM objects a core publishes; each starts with one reference.
#pragma once

#include <memory>

#include "core_state.h"

namespace Stand::printcore {

IPrintCoreHelper* NewHelper(std::shared_ptr<CoreState> state);
IPrintCoreUI2* NewCoreUI(std::shared_ptr<CoreState> state);
IPrintOemDriverUni* NewDriverUni(std::shared_ptr<CoreState> state);

}  // namespace Stand::printcore
