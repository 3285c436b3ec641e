/*
 * Keeps the process's named log sessions and sinks and makes them on first request. A session
 * lookup walks the list under guard_; on a miss the new session joins the embedded group first and
 * is listed afterwards. The free functions fetch the manager under g_manager_lock, creating it if
 * needed, and then use the session with neither lock held. Reset and destruction drop the sessions
 * and raise the generation, so a kept session pointer must be looked up again when that number
 * changes.
 */
#include <cstdlib>
#include <new>

#include "base/log.h"

namespace Qvpf {

namespace {

// Bumped whenever the manager's sessions go away (reset, destruction), so
// that holders of session pointers look them up again.
std::atomic<uint32_t> g_generation{0};

}  // namespace

CNqcLogManager::CNqcLogManager() {
  factories_.add_tail(&stdout_factory_);
  factories_.add_tail(&file_factory_);
  // Listing the group like a session is what lets get_group find it under the name "All".
  sessions_.add_tail(&all_);
}

CNqcLogManager::~CNqcLogManager() {
  CNqcScopedLock lock(&guard_);
  clear_lists();
  sessions_.remove_all();  // the group is embedded: its release does nothing
}

void CNqcLogManager::clear_lists() {
  // The group is reset while sinks and sessions still exist, because the next two calls release
  // them and its borrowed pointers would then be dead.
  all_.reset();
  sinks_.remove_all();
  sessions_.remove_all();
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

void CNqcLogManager::reset() {
  CNqcScopedLock lock(&guard_);
  clear_lists();
  // clear_lists took the group out as well; without putting it back, get_group("All") would answer
  // NQC_E_NOSESSION after a reset.
  sessions_.add_head(&all_);
}

INqcLogSession* CNqcLogManager::get_or_create_session(const char* name, INqcLogSink* sink, int32_t* error) {
  int32_t ignored = 0;
  if (!error) error = &ignored;
  CNqcScopedLock lock(&guard_);
  if (!name) {
    *error = NQC_E_INVALIDARG;
    return &null_session_;
  }
  int32_t status = 0;
  INqcPtrListPosition* position = sessions_.create_position(&status);
  INqcLogSession* found = nullptr;
  for (INqcLogSession* s; !found && (s = sessions_.get_at(position)) != nullptr; sessions_.move_next(position)) {
    // Once found is set the loop condition stops before the next get_at, so the first session of
    // that name wins.
    if (nqc_text_compare(s->get_name(), name) == 0) found = s;
  }
  sessions_.release_position(position);
  if (found) {
    *error = NQC_OK;
    return found;
  }
  CNqcLogSession* session = new (std::nothrow) CNqcLogSession(name);
  if (!session) {
    *error = NQC_E_OUTOFMEMORY;
    return &null_session_;
  }
  // Joining the group first gives the session the group's settings and sinks before any lookup can
  // return it.
  int32_t result = all_.add_child(session);
  // The sink counts for a new session only; when the name already exists, the function has
  // returned above and the argument is ignored.
  if (result == NQC_OK && sink) result = session->add_sink(sink);
  if (result == NQC_OK) {
    result = sessions_.add_tail(session);
    if (result != NQC_OK) all_.remove_child(session);
  }
  if (result != NQC_OK) {
    *error = result;
    session->release();
    return &null_session_;
  }
  *error = NQC_OK;
  return session;
}

INqcLogSession* CNqcLogManager::get_session(const char* name, int32_t* error) {
  return get_or_create_session(name, nullptr, error);
}

INqcLogGroup* CNqcLogManager::get_group(const char* name, int32_t* error) {
  int32_t ignored = 0;
  if (!error) error = &ignored;
  if (!name) {
    *error = NQC_E_INVALIDARG;
    return &null_session_;
  }
  CNqcScopedLock lock(&guard_);
  int32_t status = 0;
  INqcPtrListPosition* position = sessions_.create_position(&status);
  INqcLogSession* found = nullptr;
  for (INqcLogSession* s; !found && (s = sessions_.get_at(position)) != nullptr; sessions_.move_next(position)) {
    if (nqc_text_compare(s->get_name(), name) == 0) found = s;
  }
  sessions_.release_position(position);
  if (!found) {
    *error = NQC_E_NOSESSION;
    return nullptr;
  }
  // A plain session can carry the wanted name too; its query then refuses the group identifier,
  // and the caller gets null with NQC_E_FAIL.
  void* face = nullptr;
  *error = found->query(kNqcIdLogGroup, &face) == NQC_OK ? NQC_OK : NQC_E_FAIL;
  return static_cast<INqcLogGroup*>(face);
}

INqcLogSink* CNqcLogManager::create_sink(const char* type, const char* name) {
  int32_t status = 0;
  INqcPtrListPosition* position = factories_.create_position(&status);
  INqcLogSink* sink = nullptr;
  for (INqcLogSinkFactory* f; (f = factories_.get_at(position)) != nullptr; factories_.move_next(position)) {
    if (nqc_text_compare(f->get_type(), type) == 0) {
      sink = f->create(name, nullptr);
      // The first factory of a type wins, so one registered later under "stdout" or "file" is not
      // reached. Without a match the result is null.
      break;
    }
  }
  factories_.release_position(position);
  return sink;
}

INqcLogSink* CNqcLogManager::get_or_create_sink(const char* type, const char* name) {
  CNqcScopedLock lock(&guard_);
  // If either argument is null, an unnamed sink is made and not listed: a null type with the name
  // "a" gives an unnamed stdout sink, and the name is dropped.
  if (!type || !name) return create_sink(type ? type : "stdout", nullptr);
  int32_t status = 0;
  INqcPtrListPosition* position = sinks_.create_position(&status);
  INqcLogSink* found = nullptr;
  for (INqcLogSink* s; !found && (s = sinks_.get_at(position)) != nullptr; sinks_.move_next(position)) {
    if (nqc_text_compare(s->get_name(), name) == 0) found = s;
  }
  sinks_.release_position(position);
  // A name belongs to one sink whatever its type. If "a" is a listed stdout sink, asking for a
  // file sink "a" leaves it alone and returns an unnamed file sink.
  if (found) return nqc_text_compare(found->get_type(), type) == 0 ? found : create_sink(type, nullptr);
  INqcLogSink* sink = create_sink(type, name);
  // The null sinks are shared objects that the manager does not own, so they must stay out of the
  // list that releases its items.
  if (!sink || sink == nqc_null_stdout_sink() || sink == nqc_null_file_sink()) return sink;
  if (sinks_.add_tail(sink) != NQC_OK) {
    sink->release();
    return create_sink(type, nullptr);
  }
  return sink;
}

INqcLogSink* CNqcLogManager::find_sink(const char* name, int32_t* error) {
  int32_t ignored = 0;
  if (!error) error = &ignored;
  if (!name) {
    *error = NQC_E_INVALIDARG;
    return nqc_null_stdout_sink();
  }
  CNqcScopedLock lock(&guard_);
  *error = NQC_OK;
  int32_t status = 0;
  INqcPtrListPosition* position = sinks_.create_position(&status);
  INqcLogSink* found = nullptr;
  for (INqcLogSink* s; !found && (s = sinks_.get_at(position)) != nullptr; sinks_.move_next(position)) {
    if (nqc_text_compare(s->get_name(), name) == 0) found = s;
  }
  sinks_.release_position(position);
  return found ? found : nqc_null_stdout_sink();
}

int32_t CNqcLogManager::register_factory(INqcLogSinkFactory* factory) {
  if (!factory) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  return factories_.add_tail(factory);
}

// ---- Singleton and entry points ----------------------------------------------------

namespace {

CNqcCriticalSection g_manager_lock;  // made at load, before any caller runs
std::atomic<CNqcLogManager*> g_manager{nullptr};
// Guarded by g_manager_lock. It stays true when the manager is destroyed, so a later manager does
// not repeat the step.
bool g_exit_registered = false;

// Destroys the manager when the object holding this code goes: at the
// library's unload or the process's end. std::atexit would not do: a
// sanitizer's interposed atexit binds the call to the process's end, after
// the library (and the function) are gone.
struct DestroyAtUnload {
  ~DestroyAtUnload() { nqc_log_destroy_manager(); }
};

}  // namespace

void nqc_log_destroy_manager() {
  CNqcScopedLock lock(&g_manager_lock);
  // The pointer is cleared before the destructor runs, and the lock makes nqc_log_get_manager wait
  // until it is done. With no manager, deleting null does nothing.
  delete g_manager.exchange(nullptr);
}

INqcLogManager* nqc_log_get_manager() {
  CNqcScopedLock lock(&g_manager_lock);
  CNqcLogManager* manager = g_manager.load();
  if (!manager) {
    manager = new (std::nothrow) CNqcLogManager();
    // A failed allocation stores null again, so the next call simply tries once more.
    g_manager.store(manager);
    if (manager && !g_exit_registered) {
      g_exit_registered = true;
      // Made here so that it goes before what the manager's making made.
      static DestroyAtUnload destroyer;
    }
  }
  return manager;
}

uint32_t nqc_log_generation() { return g_generation.load(std::memory_order_acquire); }

INqcLogSession* nqc_log_get_session(const char* name) {
  INqcLogManager* manager = nqc_log_get_manager();
  return manager ? manager->get_session(name, nullptr) : nullptr;
}

void nqc_log_set_mask(const char* name, int32_t mask) {
  if (INqcLogSession* session = nqc_log_get_session(name)) session->set_mask(mask);
}

int32_t nqc_log_set_flags(const char* name, int32_t flags) {
  INqcLogSession* session = nqc_log_get_session(name);
  return session ? session->set_flags(flags) : NQC_E_OUTOFMEMORY;
}

int32_t nqc_log_print(const char* name, int32_t level, const char* format, ...) {
  INqcLogManager* manager = nqc_log_get_manager();
  if (!manager) return NQC_E_OUTOFMEMORY;
  int32_t error = NQC_OK;
  INqcLogSession* session = manager->get_session(name, &error);
  // Needed because the null session would answer NQC_OK: a null name has to come back as
  // NQC_E_INVALIDARG, not as a successful print.
  if (error != NQC_OK) return error;
  va_list args;
  va_start(args, format);
  // Variable arguments cannot be passed on to print, so the va_list form is called.
  int32_t result = session->vprint(level, format, args);
  va_end(args);
  return result;
}

int32_t nqc_log_print_text(const char* name, int32_t level, const char* text) {
  INqcLogSession* session = nqc_log_get_session(name);
  return session ? session->print_text(level, text) : NQC_E_OUTOFMEMORY;
}

}  // namespace Qvpf
