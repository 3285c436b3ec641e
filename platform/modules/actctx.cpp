// Activation contexts. A context is made once the module's manifest
// resource is found; activating one only keeps the per-thread stack, as
// there are no side-by-side assemblies to switch between.
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "stand/machine.h"
#include "stand/modules.h"
#include "win/modules.h"

namespace {

// Keeps activation contexts as reference-counted handles that stand for no loaded data.
// CreateActCtxW checks that the manifest can be found and hands out a handle with one reference;
// activating it pushes a frame on the calling thread's stack and takes another reference, which
// deactivating by cookie gives back. A context therefore stays live while it is active, even if
// its creator has released it. One mutex guards the counts, the stacks and the forced activation
// error.
struct Frame {
  ULONG_PTR cookie;
  HANDLE context;
};

struct ActCtxState {
  std::mutex lock;
  std::map<HANDLE, int> refs;  // live contexts and their reference counts
  std::map<std::thread::id, std::vector<Frame>> stacks;
  uintptr_t nextHandle = 0x00AC0010;
  ULONG_PTR nextCookie = 0x1000;
  DWORD activationError = 0;
};

// The state is never deleted, so it outlives static destruction. A reset leaves the handle and
// cookie counters running, so values handed out before it are not issued again after it.
ActCtxState& ActCtx() {
  static ActCtxState* s = [] {
    auto* st = new ActCtxState;
    Stand::RegisterReset("activation contexts", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->refs.clear();
      st->stacks.clear();
      st->activationError = 0;
    });
    return st;
  }();
  return *s;
}

// Call with the lock held.
void Release(HANDLE h) {
  // Unknown handles, including null, are ignored; the entry goes when its count reaches zero.
  auto it = ActCtx().refs.find(h);
  if (it != ActCtx().refs.end() && --it->second == 0) ActCtx().refs.erase(it);
}

}  // namespace

namespace Stand {

// A nonzero error makes later activations fail with it; zero lets them succeed again.
void SetActCtxActivationFails(DWORD error) {
  std::lock_guard<std::mutex> g(ActCtx().lock);
  ActCtx().activationError = error;
}

}  // namespace Stand

extern "C" HANDLE CreateActCtxW(PCACTCTXW pActCtx) {
  if (!pActCtx || pActCtx->cbSize != sizeof(ACTCTXW) ||
      (!(pActCtx->dwFlags & ACTCTX_FLAG_HMODULE_VALID) && !pActCtx->lpSource)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  LPCWSTR name = (pActCtx->dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID)
                     ? pActCtx->lpResourceName
                     : MAKEINTRESOURCEW(CREATEPROCESS_MANIFEST_RESOURCE_ID);
  HMODULE module = nullptr;
  bool loaded = false;
  // The module handle wins when lpSource is given too.
  if (pActCtx->dwFlags & ACTCTX_FLAG_HMODULE_VALID) {
    module = pActCtx->hModule;
  } else {
    // Loaded as data, so no code of the source runs.
    module = LoadLibraryExW(pActCtx->lpSource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
      // A source that is not there reads as a missing file, as on Windows.
      if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    loaded = true;
  }
  HRSRC manifest = FindResourceW(module, name, RT_MANIFEST);
  // Saved at once, because FreeLibrary may change the last error before it is reported.
  DWORD error = GetLastError();
  if (loaded) FreeLibrary(module);
  if (!manifest) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The mutex is taken only now, so it is not held during the loader calls above.
  std::lock_guard<std::mutex> g(ActCtx().lock);
  HANDLE h = reinterpret_cast<HANDLE>(ActCtx().nextHandle);
  ActCtx().nextHandle += 0x10;
  ActCtx().refs[h] = 1;
  return h;
}

extern "C" void AddRefActCtx(HANDLE hActCtx) {
  std::lock_guard<std::mutex> g(ActCtx().lock);
  auto it = ActCtx().refs.find(hActCtx);
  if (it != ActCtx().refs.end()) ++it->second;
}

extern "C" void ReleaseActCtx(HANDLE hActCtx) {
  std::lock_guard<std::mutex> g(ActCtx().lock);
  Release(hActCtx);
}

extern "C" BOOL ActivateActCtx(HANDLE hActCtx, ULONG_PTR* lpCookie) {
  std::lock_guard<std::mutex> g(ActCtx().lock);
  // NULL activates the process default context.
  if (!lpCookie || (hActCtx && !ActCtx().refs.count(hActCtx))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ActCtx().activationError) {
    SetLastError(ActCtx().activationError);
    return FALSE;
  }
  // Counted after the last check, so a failed activation leaves no stray reference.
  if (hActCtx) ++ActCtx().refs[hActCtx];
  *lpCookie = ActCtx().nextCookie++;
  ActCtx().stacks[std::this_thread::get_id()].push_back(Frame{*lpCookie, hActCtx});
  return TRUE;
}

// Leaves the last error alone on success: callers read the error of the call
// they wrapped after deactivating.
extern "C" BOOL DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie) {
  std::lock_guard<std::mutex> g(ActCtx().lock);
  auto& stack = ActCtx().stacks[std::this_thread::get_id()];
  // After the search, at is the frame's position counted from 1, or 0 if this thread has no such
  // cookie. With cookies 0x1000, 0x1001 and 0x1002 stacked, 0x1001 gives 2; as that is not the
  // top, the force flag is needed, and the loop below then pops 0x1002 and 0x1001.
  size_t at = stack.size();
  while (at > 0 && stack[at - 1].cookie != ulCookie) --at;
  if (at == 0) {
    SetLastError(ERROR_SXS_INVALID_DEACTIVATION);
    return FALSE;
  }
  if (at != stack.size() && !(dwFlags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) {
    SetLastError(ERROR_SXS_EARLY_DEACTIVATION);
    return FALSE;
  }
  while (stack.size() >= at) {
    if (stack.back().context) Release(stack.back().context);
    stack.pop_back();
  }
  return TRUE;
}

extern "C" BOOL GetCurrentActCtx(HANDLE* lphActCtx) {
  if (!lphActCtx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(ActCtx().lock);
  auto& stack = ActCtx().stacks[std::this_thread::get_id()];
  *lphActCtx = stack.empty() ? nullptr : stack.back().context;
  // The caller receives its own reference and must release it; null, for no active context, has
  // none.
  if (*lphActCtx) ++ActCtx().refs[*lphActCtx];
  return TRUE;
}
