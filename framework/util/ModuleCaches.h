// What a module keeps for the process's life: state made on first use and
// never destroyed, so that a thread still ending with the process may use
// it. When the module itself is unloaded (its last FreeLibrary), the
// pointers to that state go with it, so the state is released first.
#pragma once

namespace Qvpf {

// `release` frees one such state (and clears the pointer to it); it runs at
// the module's unload, the latest registered first.
void ReleaseAtUnload(void (*release)());

// From the module's DllMain at a detach by FreeLibrary (never at the
// process's end, where a thread may still use the state).
void ReleaseModuleCaches();

}  // namespace Qvpf
