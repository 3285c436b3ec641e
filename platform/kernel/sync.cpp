// Events, mutexes, semaphores, the named-object namespace and the waits.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "internal.h"
#include "stand/kernel.h"
#include "stand/machine.h"

namespace Stand::Kernel {
namespace {

// Owner id of a mutex held by a process outside this one.
constexpr DWORD kOtherProcessOwner = 0xFFFFFFF0u;

// Brackets a change of an object's state (wait lock held).
struct Access {
  Waitable& object;
  // Declare an Access after the lock_guard on WaitMutex(). Locals are destroyed in reverse order,
  // so the changed fields are then written back while the wait lock is still held. The other way
  // round, another thread could get in between the change and its saving.
  explicit Access(Waitable& o) : object(o) { object.BeginAccess(); }
  ~Access() { object.EndAccess(); }
  // A copy would run EndAccess a second time for one BeginAccess and unbalance Shareable::depth.
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
};

// The letter is what the table stores as the kind of a record. Share and OpenShared compare it, so
// a name that belongs to an event is refused to a caller asking for a mutex.
char KindLetter(NamedKind kind) {
  switch (kind) {
    case NamedKind::Event: return 'E';
    case NamedKind::Mutex: return 'M';
    case NamedKind::Semaphore: return 'S';
  }
  return 0;
}

// An event, mutex or semaphore whose state, once it is named and the machine
// folder can keep it, lives in the machine's table: each access loads it into
// the fields and writes changes back, so the code below works on fields alone.
struct Shareable : Waitable {
  std::shared_ptr<SharedStore> store;  // null: this process's own object
  // Key of the record in the table. It is set together with `store`, and only once this process is
  // counted among the record's openers.
  std::u16string name;
  char kind = 0;
  // Nesting of accesses, guarded by the wait lock. Going 0 to 1 locks the store and loads, 1 to 2
  // does nothing, and the return to 0 saves and unlocks. A second load inside an open access would
  // overwrite fields that are not saved yet.
  int depth = 0;

  // Record -> fields, and fields -> record (telling the store of changes).
  virtual void Load(SharedStore& s, SharedRecord& r) = 0;
  virtual void Save(SharedStore& s, SharedRecord& r) = 0;

  // A shared object can be changed by another process through the table, without a WakeWaiters
  // call in this one.
  bool Polled() override { return store != nullptr; }
  // Needs the store locked. The reference is used at once, within the same locked stretch.
  SharedRecord& Record() {
    SharedRecord* r = store->Find(name);
    if (r && r->kind == kind) return *r;
    // Gone from the table (a removed or damaged file): ours again, as we left it.
    SharedRecord fresh;
    fresh.kind = kind;
    // The process counts itself again as an opener; without that the new record would have no
    // holder, and FindLiving could drop it.
    fresh.openers[store->Self()] = 1;
    SharedRecord& made = store->Put(name, std::move(fresh));
    Save(*store, made);
    return made;
  }
  void BeginAccess() override {
    if (store && depth++ == 0) {
      store->Lock();
      Load(*store, Record());
    }
  }
  void EndAccess() override {
    if (store && --depth == 0) {
      Save(*store, Record());
      store->Unlock();
    }
  }
  // The process lets go of the name; the last one ends the object.
  ~Shareable() override {
    // `store` is null for an unnamed object and also for one whose Share or OpenShared failed, so
    // neither takes away an opener that it never added.
    if (!store) return;
    // The wait mutex is a plain std::mutex, so the last reference to a shared object must not be
    // dropped by a thread that already holds it: the thread would block on itself. Callers
    // therefore keep their shared_ptr in a variable that outlives their lock_guard.
    std::lock_guard<std::mutex> g(WaitMutex());
    store->Lock();
    if (SharedRecord* r = store->Find(name); r && r->kind == kind) {
      auto it = r->openers.find(store->Self());
      // Openers are counted, not just flagged, because a dying object and its successor of the
      // same name can overlap. The successor raises the count from 1 to 2, this line brings it
      // back to 1, and the successor's claim stays. Nothing is saved here: the derived fields are
      // already gone, and the last EndAccess wrote them.
      if (it != r->openers.end() && --it->second <= 0) r->openers.erase(it);
      store->Changed();
      if (!store->Prune(*r)) store->Erase(name);
    }
    store->Unlock();
  }
};

// Reports a change only when the value differs, so an access that merely looks at an object leaves
// the table unmarked. Callers name T explicitly where the field's type differs from the value's,
// as with a bool kept in an int64_t.
template <class T>
void Update(SharedStore& s, T& field, T value) {
  if (field != value) {
    field = value;
    s.Changed();
  }
}

struct EventObject : Shareable {
  bool manual = false;
  bool signalled = false;
  bool IsSignalled(DWORD) override { return signalled; }
  // An auto-reset event is used up by the wait it satisfies, while a manual-reset one stays
  // signalled until ResetEvent. The result tells whether the object had been abandoned, which
  // applies to mutexes alone.
  bool Acquire(DWORD) override {
    if (!manual) signalled = false;
    return false;
  }
  void Load(SharedStore&, SharedRecord& r) override {
    manual = r.a != 0;
    signalled = r.b != 0;
  }
  void Save(SharedStore& s, SharedRecord& r) override {
    Update<int64_t>(s, r.a, manual);
    Update<int64_t>(s, r.b, signalled);
  }
};

struct MutexObject;

// Mutexes the current thread owns, left abandoned when it ends.
struct OwnedMutexes {
  std::vector<std::weak_ptr<MutexObject>> list;
  ~OwnedMutexes() { AbandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

struct MutexObject : Shareable, std::enable_shared_from_this<MutexObject> {
  DWORD owner = 0;
  DWORD count = 0;
  // Set when an owner ended without releasing. The next Acquire reports it once and clears it.
  bool abandoned = false;
  // The owner finds its own mutex signalled, so a repeated wait by the same thread nests instead
  // of blocking on itself.
  bool IsSignalled(DWORD tid) override { return owner == 0 || owner == tid; }
  // Thread 8 taking a free mutex twice gets count 1, then 2, and two ReleaseMutex calls bring it
  // back to 0. Call it only after IsSignalled said yes for the same thread, as the owner is
  // overwritten without a check.
  bool Acquire(DWORD tid) override {
    if (owner == tid) {
      ++count;
      return false;
    }
    owner = tid;
    count = 1;
    // Runs for the first acquisition and not for nested ones, so one stretch of ownership adds one
    // entry. The entry is weak and does not keep the mutex alive. An outside owner has no thread
    // here whose end could abandon the mutex.
    if (tid != kOtherProcessOwner) t_owned.list.push_back(weak_from_this());
    bool was = abandoned;
    abandoned = false;
    return was;
  }
  // Turns the owner's process and thread into one id: 0 for free, the thread's id if the owner is
  // in this process, or kOtherProcessOwner. Thread ids are thus compared only within the process
  // they belong to.
  void Load(SharedStore& s, SharedRecord& r) override {
    count = DWORD(r.a);
    abandoned = r.b != 0;
    if (r.owner.empty()) {
      owner = 0;
    } else if (r.owner == s.Self()) {
      owner = r.ownerThread;
    } else if (s.Alive(r.owner)) {
      owner = kOtherProcessOwner;
    } else {  // its process died holding it
      // The EndAccess that closes this access saves the result, so the record becomes ownerless
      // with the abandoned mark set, and the first process to look settles it for the others.
      owner = 0;
      count = 0;
      abandoned = true;
    }
  }
  void Save(SharedStore& s, SharedRecord& r) override {
    // kOtherProcessOwner is a local substitute and not a real thread id. Writing it back would
    // replace the true owner with this process, so both owner fields stay as they were loaded.
    if (owner != kOtherProcessOwner) {
      Update(s, r.owner, owner ? s.Self() : std::string());
      Update<DWORD>(s, r.ownerThread, owner);
    }
    Update<int64_t>(s, r.a, count);
    Update<int64_t>(s, r.b, abandoned);
  }
};

struct SemaphoreObject : Shareable {
  LONG count = 0;
  LONG maximum = 1;
  bool IsSignalled(DWORD) override { return count > 0; }
  // Takes one unit. IsSignalled must have returned true under the same wait lock, or the count
  // would drop below 0.
  bool Acquire(DWORD) override {
    --count;
    return false;
  }
  void Load(SharedStore&, SharedRecord& r) override {
    count = LONG(r.a);
    maximum = LONG(r.b);
  }
  void Save(SharedStore& s, SharedRecord& r) override {
    Update<int64_t>(s, r.a, count);
    Update<int64_t>(s, r.b, maximum);
  }
};

// ---- named objects ---------------------------------------------------------

struct NamedEntry {
  NamedKind kind;
  // Weak, so the name alone does not keep the object: it goes with its last strong reference, and
  // FindLocked then removes the stale entry.
  std::weak_ptr<Waitable> object;
};

struct Namespace {
  std::mutex lock;
  std::map<std::u16string, NamedEntry> names;
  // Strong references standing for handles in another process. They keep a name alive with no
  // handle open here, until ReleaseNameInOtherProcess or a reset.
  std::map<std::u16string, std::shared_ptr<Waitable>> heldElsewhere;
};

Namespace& Names() {
  // Made on first use and not deleted, so it remains usable while static objects are being
  // destroyed at exit.
  static Namespace* ns = [] {
    auto* n = new Namespace;
    RegisterReset("kernel.names", [n] {
      // Declared before the guard and so destroyed after it. The destructors of the held objects
      // may take the wait lock and the store's lock, and need not do so under the namespace lock.
      std::map<std::u16string, std::shared_ptr<Waitable>> held;
      std::lock_guard<std::mutex> g(n->lock);
      n->names.clear();
      held.swap(n->heldElsewhere);  // dropped after the lock is released
    });
    return n;
  }();
  return *ns;
}

// Checks a name as the object manager would. Empty name = unnamed.
bool CheckName(std::u16string_view name) {
  // The limit counts the prefix too: with MAX_PATH at 260, a name of 260 characters passes and one
  // of 261 fails.
  if (name.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::u16string_view rest = name;
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
    if (rest.substr(0, prefix.size()) == prefix) {
      // One prefix at most is skipped, and only for the check. "Global\a" leaves "a" and passes;
      // "Global\a\b" leaves "a\b" and is refused below.
      rest.remove_prefix(prefix.size());
      break;
    }
  // Below the session's namespace there are no folders of our own.
  if (rest.find(u'\\') != std::u16string_view::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Goes by the real type of the object and not by the kind noted in the entry.
bool Matches(const std::shared_ptr<Waitable>& obj, NamedKind kind) {
  switch (kind) {
    case NamedKind::Event: return dynamic_cast<EventObject*>(obj.get()) != nullptr;
    case NamedKind::Mutex: return dynamic_cast<MutexObject*>(obj.get()) != nullptr;
    case NamedKind::Semaphore: return dynamic_cast<SemaphoreObject*>(obj.get()) != nullptr;
  }
  return false;
}

// The living object of the name, or null. Namespace lock held.
std::shared_ptr<Waitable> FindLocked(Namespace& ns, const std::u16string& name) {
  auto it = ns.names.find(name);
  if (it == ns.names.end()) return nullptr;
  auto obj = it->second.object.lock();
  if (!obj) ns.names.erase(it);
  return obj;
}

// The machine's object of the name while a living process holds it.
SharedRecord* FindLiving(SharedStore& store, const std::u16string& name) {
  SharedRecord* r = store.Find(name);
  // A record can outlast its processes if they ended without running destructors. Prune returning
  // false means that no opener is left, so the old state is erased and the name counts as free.
  if (r && !store.Prune(*r)) {
    store.Erase(name);
    r = nullptr;
  }
  return r;
}

// Joins a newly made `object` to the machine's object of its name, or makes
// that from it. Namespace lock held. 0 or the error.
DWORD Share(Shareable& object, const std::shared_ptr<SharedStore>& store, const std::u16string& name, NamedKind kind,
            bool* existed) {
  // Locks are taken in the order namespace, wait, store. Accesses also take the store's lock under
  // the wait lock; a path that reversed the order could deadlock.
  std::lock_guard<std::mutex> g(WaitMutex());
  store->Lock();
  DWORD error = 0;
  SharedRecord* r = FindLiving(*store, name);
  object.kind = KindLetter(kind);
  // On this error `object` keeps a null store, so its destructor leaves the other object's record
  // alone.
  if (r && r->kind != object.kind) {
    error = ERROR_INVALID_HANDLE;
  } else if (r) {
    ++r->openers[store->Self()];
    store->Changed();
    *existed = true;
    object.Load(*store, *r);  // an existing one keeps its state (an existing mutex is not taken)
  } else {
    SharedRecord fresh;
    fresh.kind = object.kind;
    fresh.openers[store->Self()] = 1;
    // The initial state asked for by the creator goes into the table only here, when the name was
    // free.
    object.Save(*store, store->Put(name, std::move(fresh)));
  }
  if (!error) {
    object.store = store;
    object.name = name;
  }
  store->Unlock();
  return error;
}

std::shared_ptr<EventObject> MakeEvent(bool manual, bool initial);
std::shared_ptr<MutexObject> MakeMutex(DWORD owner);

// Open* of a name no handle of this process holds. Namespace lock held.
DWORD OpenShared(const std::shared_ptr<SharedStore>& store, const std::u16string& name, NamedKind kind,
                 std::shared_ptr<Waitable>* out) {
  // The values given to the new object are placeholders: Load replaces them with the record's
  // state before anyone else can see the object. The mutex is made unowned, so opening does not
  // take it.
  std::shared_ptr<Shareable> object;
  switch (kind) {
    case NamedKind::Event: object = MakeEvent(false, false); break;
    case NamedKind::Mutex: object = MakeMutex(0); break;
    case NamedKind::Semaphore: object = std::make_shared<SemaphoreObject>(); break;
  }
  std::lock_guard<std::mutex> g(WaitMutex());
  store->Lock();
  DWORD error = 0;
  SharedRecord* r = FindLiving(*store, name);
  if (!r) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (r->kind != KindLetter(kind)) {
    error = ERROR_INVALID_HANDLE;
  } else {
    // Must happen before the store is unlocked; otherwise the last other process could leave in
    // between and erase the record.
    ++r->openers[store->Self()];
    store->Changed();
    object->kind = r->kind;
    object->Load(*store, *r);
    object->store = store;
    object->name = name;
  }
  store->Unlock();
  if (!error) *out = object;
  return error;
}

// Create* of a named or unnamed object: `make` builds a new one.
template <class Make>
HANDLE CreateNamed(LPCWSTR lpName, NamedKind kind, Make make) {
  std::u16string name = lpName ? std::u16string(lpName) : std::u16string();
  // A null and an empty name both mean an unnamed object, which enters neither the namespace nor
  // the machine's table.
  if (name.empty()) {
    HANDLE h = InsertHandle(make());
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  if (!CheckName(name)) return nullptr;
  Namespace& ns = Names();
  std::shared_ptr<Waitable> obj;
  bool existed = false;
  {
    // Held from the lookup to the entry below, so two threads creating the same name get one
    // object: the second finds what the first made.
    std::lock_guard<std::mutex> g(ns.lock);
    obj = FindLocked(ns, name);
    if (obj) {
      if (!Matches(obj, kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      existed = true;
    } else {
      // Not reached if this process already has the object, so a mutex found above is never
      // acquired. If the name exists only in the table, Share overwrites the fresh fields with the
      // recorded state.
      auto made = make();
      if (auto store = SharedStore::Current()) {
        if (DWORD error = Share(*made, store, name, kind, &existed)) {
          SetLastError(error);
          return nullptr;
        }
      }
      obj = made;
      ns.names[name] = {kind, obj};
    }
  }
  // `obj` keeps the object alive between leaving the namespace lock and having a handle, when the
  // map's reference is only weak.
  HANDLE h = InsertHandle(obj);
  // Set last, so that the call's success still tells the caller whether the object is new.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Looks in this process first, then in the machine's table. Unlike creation, a null name and an
// empty one are errors here, with different codes.
HANDLE OpenNamed(LPCWSTR lpName, NamedKind kind) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name(lpName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (!CheckName(name)) return nullptr;
  Namespace& ns = Names();
  std::shared_ptr<Waitable> obj;
  {
    std::lock_guard<std::mutex> g(ns.lock);
    obj = FindLocked(ns, name);
    if (!obj)
      if (auto store = SharedStore::Current()) {
        if (DWORD error = OpenShared(store, name, kind, &obj)) {
          SetLastError(error);
          return nullptr;
        }
        // Later opens in this process find this same object, so its threads share one set of
        // fields and one opener count.
        ns.names[name] = {kind, obj};
      }
  }
  if (!obj) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!Matches(obj, kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(obj);
}

std::shared_ptr<EventObject> MakeEvent(bool manual, bool initial) {
  auto e = std::make_shared<EventObject>();
  e->manual = manual;
  e->signalled = initial;
  return e;
}

std::shared_ptr<MutexObject> MakeMutex(DWORD owner) {
  auto m = std::make_shared<MutexObject>();
  if (owner) {
    // Acquire must run under the wait lock, so no caller may hold it already. An owner of 0 skips
    // both.
    std::lock_guard<std::mutex> g(WaitMutex());
    m->Acquire(owner);
  }
  return m;
}

template <class T>
std::shared_ptr<T> Lookup(HANDLE h) {
  auto obj = LookupHandleAs<T>(h);
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

DWORD WaitHandles(DWORD n, const HANDLE* handles, bool all, DWORD ms) {
  if (n == 0 || n > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Strong references keep the objects alive for the whole wait, even if another thread closes the
  // handles meanwhile.
  std::vector<std::shared_ptr<Waitable>> objs;
  objs.reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    auto obj = ResolveWaitable(handles[i]);
    if (!obj) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Objects are compared, not handles, so two different handles to one object are refused as
    // well. A wait for any one object accepts duplicates.
    if (all)
      for (auto& o : objs)
        if (o == obj) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
    objs.push_back(std::move(obj));
  }
  return WaitForObjects(objs, all, ms);
}

}  // namespace

// Runs from RunThread's guard, from ExitThread, and from the thread-local list's destructor. The
// list is emptied by the swap, so a repeated call finds nothing to do.
void AbandonOwnedMutexes() {
  // Outlives the lock_guard below, so a last reference held here is dropped after the wait lock is
  // released, as ~Shareable needs.
  std::vector<std::shared_ptr<MutexObject>> held;
  std::vector<std::weak_ptr<MutexObject>> list;
  list.swap(t_owned.list);
  for (auto& w : list)
    if (auto m = w.lock()) held.push_back(std::move(m));
  if (held.empty()) return;
  DWORD tid = CurrentThreadId();
  {
    std::lock_guard<std::mutex> g(WaitMutex());
    for (auto& m : held) {
      Access a(*m);
      // An entry does not prove ownership. A mutex made as owned gets one in Acquire, but if the
      // name already existed in the table, Share then loads a different owner.
      if (m->owner == tid) {
        m->owner = 0;
        m->count = 0;
        m->abandoned = true;
      }
    }
    WakeWaiters();
  }
}

}  // namespace Stand::Kernel

namespace Stand {

void HoldNameInOtherProcess(std::u16string_view name, NamedKind kind, bool mutexOwned) {
  using namespace Kernel;
  std::shared_ptr<Waitable> obj;
  switch (kind) {
    case NamedKind::Event: obj = MakeEvent(true, false); break;
    case NamedKind::Mutex: obj = MakeMutex(mutexOwned ? kOtherProcessOwner : 0); break;
    case NamedKind::Semaphore: {
      auto s = std::make_shared<SemaphoreObject>();
      // A large maximum with the count left at 0: waits block until ReleaseSemaphore is called on
      // the name here.
      s->maximum = 0x7FFFFFFF;
      obj = s;
      break;
    }
  }
  Namespace& ns = Names();
  std::u16string key(name);
  std::lock_guard<std::mutex> g(ns.lock);
  // The state of an object found here is kept, so `mutexOwned` has an effect only when the name is
  // new.
  if (auto existing = FindLocked(ns, key)) obj = existing;  // the other side opened ours
  else ns.names[key] = {kind, obj};
  ns.heldElsewhere[key] = obj;
}

void ReleaseNameInOtherProcess(std::u16string_view name) {
  using namespace Kernel;
  Namespace& ns = Names();
  std::shared_ptr<Waitable> obj;
  {
    std::lock_guard<std::mutex> g(ns.lock);
    auto it = ns.heldElsewhere.find(std::u16string(name));
    if (it == ns.heldElsewhere.end()) return;
    // Moved out so that the object, if this was its last reference, is destroyed after the
    // namespace lock is gone.
    obj = std::move(it->second);
    ns.heldElsewhere.erase(it);
  }
  if (auto* m = dynamic_cast<MutexObject*>(obj.get())) {
    std::lock_guard<std::mutex> g(WaitMutex());
    // A mutex that a thread of this process has taken, or that is free, is left as it is.
    if (m->owner == kOtherProcessOwner) {
      m->owner = 0;
      m->count = 0;
      m->abandoned = true;
      WakeWaiters();
    }
  }
}

}  // namespace Stand

using namespace Stand;
using namespace Stand::Kernel;

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateNamed(lpName, NamedKind::Event, [&] { return MakeEvent(bManualReset, bInitialState); });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::u16string name = FromAnsi(lpName);
  // Null is passed on as null and not as an empty string. Creation treats the two alike, but the
  // Open functions report different errors for them.
  return CreateEventW(sa, bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR lpName, DWORD dwFlags, DWORD) {
  return CreateEventW(sa, (dwFlags & CREATE_EVENT_MANUAL_RESET) != 0, (dwFlags & CREATE_EVENT_INITIAL_SET) != 0,
                      lpName);
}

// The access mask and the inherit flag are ignored.
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed(lpName, NamedKind::Event); }

HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR lpName) {
  std::u16string name = FromAnsi(lpName);
  return OpenEventW(access, inherit, lpName ? name.c_str() : nullptr);
}

// `e` is declared before the guard, so the reference goes after the wait lock. WakeWaiters is
// called with the lock still held, and the new state is saved before another thread can take it.
BOOL SetEvent(HANDLE hEvent) {
  auto e = Lookup<EventObject>(hEvent);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> g(WaitMutex());
  Access a(*e);
  e->signalled = true;
  WakeWaiters();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto e = Lookup<EventObject>(hEvent);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> g(WaitMutex());
  Access a(*e);
  e->signalled = false;
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  // An existing named mutex is not taken, as on Windows.
  return CreateNamed(lpName, NamedKind::Mutex, [&] { return MakeMutex(bInitialOwner ? CurrentThreadId() : 0); });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
  std::u16string name = FromAnsi(lpName);
  return CreateMutexW(sa, bInitialOwner, lpName ? name.c_str() : nullptr);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed(lpName, NamedKind::Mutex); }

HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR lpName) {
  std::u16string name = FromAnsi(lpName);
  return OpenMutexW(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto m = Lookup<MutexObject>(hMutex);
  if (!m) return FALSE;
  std::lock_guard<std::mutex> g(WaitMutex());
  Access a(*m);
  // Ownership belongs to a thread, not to the handle: another thread of the same process, or a
  // mutex held by another process, gets ERROR_NOT_OWNER.
  if (m->owner != CurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Nested acquisitions need as many releases; until the last one the mutex stays owned and no
  // waiter is woken.
  if (--m->count == 0) {
    m->owner = 0;
    // No longer this thread's to abandon. Its entry goes (with any of a
    // mutex gone meanwhile): kept, each acquisition would keep the mutex's
    // memory for the thread's life.
    auto& list = t_owned.list;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<MutexObject>& w) {
                                // Compared without taking a reference: the
                                // last one going here would end the object
                                // under the wait lock.
                                return w.expired() || (!w.owner_before(m) && !m.owner_before(w));
                              }),
               list.end());
    WakeWaiters();
  }
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  // Checked before the name is looked up, so bad counts fail even if the semaphore exists. For an
  // existing one, valid counts are ignored.
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamed(lpName, NamedKind::Semaphore, [&] {
    auto s = std::make_shared<SemaphoreObject>();
    s->count = lInitialCount;
    s->maximum = lMaximumCount;
    return s;
  });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  std::u16string name = FromAnsi(lpName);
  return CreateSemaphoreW(sa, lInitialCount, lMaximumCount, lpName ? name.c_str() : nullptr);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed(lpName, NamedKind::Semaphore); }

HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR lpName) {
  std::u16string name = FromAnsi(lpName);
  return OpenSemaphoreW(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto s = Lookup<SemaphoreObject>(hSemaphore);
  if (!s) return FALSE;
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(WaitMutex());
  Access a(*s);
  // Written as a subtraction because count plus release could overflow a LONG. With count 2 and
  // maximum 5, releasing 4 fails since 4 > 3; nothing is added and the previous count is not
  // written.
  if (lReleaseCount > s->maximum - s->count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (lpPreviousCount) *lpPreviousCount = s->count;
  s->count += lReleaseCount;
  WakeWaiters();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitHandles(1, &hHandle, false, dwMilliseconds);
}

// The alertable flag is ignored, so this waits just as WaitForSingleObject does.
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
  return WaitHandles(1, &hHandle, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitHandles(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds, BOOL) {
  return WaitHandles(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

}  // extern "C"
