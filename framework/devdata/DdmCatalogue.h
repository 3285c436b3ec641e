// The registration of a manager's adapters; its order decides which adapter
// keeps an id that two of them list.
#pragma once

namespace Qvpf {

class CDdmItemDispatcher;

// Registers every adapter on the dispatcher's owner, once per manager. The
// owner must be initialised: the choice reads "*ModelID:" and "PDLKind".
void CreateDdmAdapters(CDdmItemDispatcher& items);

}  // namespace Qvpf
