// The registration of a manager's adapters; its order decides which adapter
// keeps an id that two of them list.
#pragma once

namespace Qvpf {

class CDdmItemDispatcher;

// Which adapters a set holds: the manager's own, or the set through which
// the document-marking product reads the settings, which answers the output
// paper size with an adapter of its own and has no slot-guide size.
enum class DdmAdapterSet { Device, DocumentMarking };

// Registers every adapter on the dispatcher's owner, once per manager. The
// owner must be initialised: the choice reads "*ModelID:" and "PDLKind".
void CreateDdmAdapters(CDdmItemDispatcher& items, DdmAdapterSet set = DdmAdapterSet::Device);

}  // namespace Qvpf
