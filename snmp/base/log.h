// Log sessions, sinks, their factories and the process-wide log manager.
// Sessions start muted and without sinks; nothing in the library switches
// them on, so it writes no line unless a host configures a session.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "base/identified.h"
#include "base/sync.h"
#include "base/text.h"
#include "message/ptr_list.h"

namespace Qvpf {

// Each level is one bit, so a mask is a sum of levels: errors and warnings together are 1 + 2 = 3,
// and NQC_LOG_ALL is 1 + 2 + 4 + 8 + 16 = 31.
enum : int32_t {
  NQC_LOG_ERROR = 1,
  NQC_LOG_WARN = 2,
  NQC_LOG_INFO = 4,
  NQC_LOG_DEBUG = 8,
  NQC_LOG_TRACE = 16,
  NQC_LOG_ALL = 31,
};

// Header flags of a session.
enum : int32_t {
  NQC_LOG_TIME = 1,
  NQC_LOG_PROCESS = 2,
  NQC_LOG_THREAD = 4,
};

// A line is at most this many characters.
constexpr int kNqcLogLineMax = 1024;

// The slots continue after the four of INqcLogObject, hence the start at 4. The declaration order
// fixes the slot numbers, so a method put in the middle would shift those behind it, here and in
// INqcFileSink.
struct INqcLogSink : INqcLogObject {
  virtual const char* get_type() = 0;            // 4
  virtual const char* get_name() = 0;            // 5
  virtual int32_t write(const char* line) = 0;   // 6
 protected:
  // Protected and not virtual: a sink cannot be deleted through this interface, so its holder has
  // to end it with release.
  ~INqcLogSink() = default;
};

struct INqcFileSink : INqcLogSink {
  virtual bool set_max_size(uint64_t bytes) = 0;     // 7
  virtual int32_t set_path(const char* path) = 0;    // 8
 protected:
  ~INqcFileSink() = default;
};

// The methods take no position argument, so the reading place lives in the section itself. Two
// readers of the same section would disturb each other.
struct INqcConfigSection {
  virtual const char* get_name() = 0;             // 0
  virtual const char* first_key() = 0;            // 1
  virtual const char* next_key() = 0;             // 2
  virtual bool find_key(const char* key) = 0;     // 3
  virtual const char* first_value() = 0;          // 4
  virtual const char* next_value() = 0;           // 5
  virtual void release() = 0;                     // 6
 protected:
  ~INqcConfigSection() = default;
};

// The manager picks a factory by comparing get_type with the wanted type. It calls create with a
// null section, and with a null name when it wants an unnamed sink, so an implementation must cope
// with both. There is no release here: whoever registers a factory keeps owning it and must keep
// it alive as long as the manager can use it.
struct INqcLogSinkFactory {
  virtual INqcLogSink* create(const char* name, INqcConfigSection* section) = 0;  // 0
  virtual const char* get_type() = 0;                                             // 1
 protected:
  ~INqcLogSinkFactory() = default;
};

struct INqcLogSession : INqcLogObject {
  virtual const char* get_name() = 0;                                          // 4
  virtual int32_t add_sink(INqcLogSink* sink) = 0;                             // 5
  virtual void set_mask(int32_t mask) = 0;                                     // 6
  virtual int32_t get_mask() = 0;                                              // 7
  virtual void set_indent(int32_t steps) = 0;                                  // 8
  virtual int32_t get_indent() = 0;                                            // 9
  virtual int32_t set_flags(int32_t flags) = 0;                                // 10
  virtual int32_t get_flags() = 0;                                             // 11
  virtual int32_t set_radix(int32_t radix) = 0;                                // 12
  virtual int32_t get_radix() = 0;                                             // 13
  virtual int32_t print_text(int32_t level, const char* text) = 0;             // 14
  virtual int32_t print(int32_t level, const char* format, ...) = 0;           // 15
  virtual int32_t vprint(int32_t level, const char* format, va_list args) = 0; // 16
 protected:
  ~INqcLogSession() = default;
};

// The control face of a plain session or group.
struct INqcLogSessionControl {
  virtual void destroy(unsigned flags) = 0;  // 0
  virtual void reset() = 0;                  // 1
 protected:
  ~INqcLogSessionControl() = default;
};

// Not derived from INqcLogObject, so a holder of this face has neither query nor release and
// cannot end the group through it.
struct INqcLogGroup {
  virtual int32_t add_child(INqcLogSession* session) = 0;            // 0
  virtual INqcLogSession* remove_child(INqcLogSession* session) = 0; // 1
 protected:
  ~INqcLogGroup() = default;
};

struct INqcLogManager {
  // In CNqcLogManager a failure gives the null session and a code in error, not a null pointer;
  // error itself may be null.
  virtual INqcLogSession* get_or_create_session(const char* name, INqcLogSink* sink, int32_t* error) = 0;  // 0
  // Unlike the session lookup, CNqcLogManager creates nothing here: an unknown name gives a null
  // pointer and NQC_E_NOSESSION.
  virtual INqcLogGroup* get_group(const char* name, int32_t* error) = 0;                                  // 1
  virtual INqcLogSession* get_session(const char* name, int32_t* error) = 0;                              // 2
  virtual INqcLogGroup* get_group_alt(const char* name, int32_t* error) = 0;                              // 3
  virtual INqcLogSink* get_or_create_sink(const char* type, const char* name) = 0;                        // 4
  virtual INqcLogSink* find_sink(const char* name, int32_t* error) = 0;                                   // 5
  virtual int32_t register_factory(INqcLogSinkFactory* factory) = 0;                                      // 6
  virtual void reset() = 0;                                                                               // 7
 protected:
  ~INqcLogManager() = default;
};

// ---- Sessions ------------------------------------------------------------------

typedef CNqcPtrList<INqcLogSink, CNqcKeepPolicy<INqcLogSink>> CNqcSinkList;
// Holds session pointers without owning them; CNqcSessionList is the owning counterpart.
typedef CNqcPtrList<INqcLogSession, CNqcKeepPolicy<INqcLogSession>> CNqcSessionRefList;

// A session has two faces, the printing one and the control one, on a single object. Copying is
// deleted, and the destructor is protected, so a plain session is made with new and ended through
// release or destroy.
class CNqcLogSession : public INqcLogSession, public INqcLogSessionControl {
 public:
  explicit CNqcLogSession(const char* name);
  CNqcLogSession(const CNqcLogSession&) = delete;
  CNqcLogSession& operator=(const CNqcLogSession&) = delete;

  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return NQC_E_NOTSUPPORTED; }
  // Goes through the virtual destroy, so a derived class that changes destroy changes what release
  // does too.
  void release() override { destroy(NQC_DESTROY_FREE); }
  const char* get_name() override;
  int32_t add_sink(INqcLogSink* sink) override;
  void set_mask(int32_t mask) override;
  int32_t get_mask() override;
  void set_indent(int32_t steps) override;
  int32_t get_indent() override;
  int32_t set_flags(int32_t flags) override;
  int32_t get_flags() override;
  int32_t set_radix(int32_t radix) override;
  int32_t get_radix() override;
  int32_t print_text(int32_t level, const char* text) override;
  int32_t print(int32_t level, const char* format, ...) override;
  int32_t vprint(int32_t level, const char* format, va_list args) override;

  void destroy(unsigned flags) override;
  void reset() override;

  // Outside the interface: print under another name (which replaces the
  // session's name for later lines too).
  int32_t print_as(const char* name, int32_t level, int32_t flags, const char* format, ...);
  // The type of the third argument picks the overload: a number is taken as flags with the format
  // after it, a text is taken as the format itself.
  int32_t print_as(const char* name, int32_t level, const char* format, ...);
  int32_t vprint_as(const char* name, int32_t level, const char* format, va_list args);
  int32_t print_text_as(const char* name, int32_t level, const char* text);
  // A new list over the sinks that does not own them; null without memory.
  INqcPtrList<INqcLogSink>* list_sinks();

 protected:
  // CNqcLogGroup makes its own destructor public again, which is what lets the manager hold a
  // group as a plain member.
  virtual ~CNqcLogSession() = default;
  bool has_sink_named(const char* name);

  // Sinks are borrowed: whoever owns one must keep it alive for as long as this session may write
  // to it.
  CNqcSinkList sinks_;
  CNqcText name_;
  CNqcText indentation_;
  CNqcCriticalSection guard_;
  // No level bit is set at the start, which is what keeps a new session muted until set_mask is
  // called.
  int32_t mask_ = 0;
  int32_t indent_steps_ = 0;
  // All three header parts are on at the start: 1 + 2 + 4 = 7.
  int32_t flags_ = NQC_LOG_TIME | NQC_LOG_PROCESS | NQC_LOG_THREAD;
  int32_t radix_ = 10;
};

// The parent of every session made by name: settings and sinks given to it
// are forwarded to its children and copied into each new child. It prints
// nothing.
class CNqcLogGroup final : public CNqcLogSession, public INqcLogGroup {
 public:
  explicit CNqcLogGroup(const char* name) : CNqcLogSession(name) {}
  ~CNqcLogGroup() override = default;

  // Needed on top of the session's own query because the group has one more face; the manager's
  // get_group asks for it with kNqcIdLogGroup.
  int32_t query(const char* id, void** out) override;
  void release() override {}  // embedded in the manager
  int32_t add_sink(INqcLogSink* sink) override;
  void set_mask(int32_t mask) override;
  void set_indent(int32_t steps) override;
  int32_t set_flags(int32_t flags) override;
  int32_t set_radix(int32_t radix) override;
  int32_t print(int32_t level, const char* format, ...) override;
  int32_t vprint(int32_t level, const char* format, va_list args) override;
  // Empty for the same reason as release: the storage belongs to the manager, and freeing it
  // through the control face would break the manager that contains it.
  void destroy(unsigned flags) override {}
  void reset() override;

  int32_t add_child(INqcLogSession* session) override;
  // Must not release the session it takes out: the manager still calls release on it afterwards
  // when a new session could not be listed.
  INqcLogSession* remove_child(INqcLogSession* session) override;

 private:
  // Borrowed pointers: the manager's session list holds the same sessions and releases them, so
  // releasing them here as well would free them twice.
  CNqcSessionRefList children_;
};

// Handed out instead of a null pointer; accepts everything, does nothing.
class CNqcNullLogSession final : public INqcLogSession, public INqcLogGroup {
 public:
  // Has to be a real answer, since callers get this object where they expect an ordinary session
  // or group and may ask it for another face.
  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return NQC_E_NOTSUPPORTED; }
  // Callers may release it like an ordinary session, yet it is a member of the manager and shared
  // between them, so nothing may happen.
  void release() override {}
  // The object is not in the manager's session list, so asking for a session of this name makes a
  // real one.
  const char* get_name() override { return "null_session"; }
  int32_t add_sink(INqcLogSink*) override { return NQC_OK; }
  void set_mask(int32_t) override {}
  int32_t get_mask() override { return 0; }
  void set_indent(int32_t) override {}
  int32_t get_indent() override { return 0; }
  int32_t set_flags(int32_t) override { return NQC_OK; }
  int32_t get_flags() override { return 0; }
  int32_t set_radix(int32_t) override { return NQC_OK; }
  // Matches the starting radix of a real session, so a caller that reads it still gets a usable
  // number base.
  int32_t get_radix() override { return 10; }
  int32_t print_text(int32_t, const char*) override { return NQC_OK; }
  int32_t print(int32_t, const char*, ...) override { return NQC_OK; }
  int32_t vprint(int32_t, const char*, va_list) override { return NQC_OK; }
  int32_t add_child(INqcLogSession*) override { return NQC_OK; }
  INqcLogSession* remove_child(INqcLogSession*) override { return nullptr; }
};

// ---- Sinks ---------------------------------------------------------------------

class CNqcStdoutSink final : public INqcLogSink {
 public:
  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return NQC_E_NOTSUPPORTED; }
  // Demands an object made with new; the pointer is dead once this returns.
  void release() override { delete this; }
  const char* get_type() override { return "stdout"; }
  const char* get_name() override { return name_.c_str(); }
  int32_t write(const char* line) override;
  // Not part of INqcLogSink, so the name has to be given while the concrete type is still known,
  // before the sink is handed out as an interface.
  int32_t set_name(const char* name);

 private:
  CNqcText name_;
};

// A size-limited text file rotated to one backup ("<path>.bak").
class CNqcFileSink final : public INqcFileSink {
 public:
  CNqcFileSink() = default;
  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return NQC_E_NOTSUPPORTED; }
  void release() override { delete this; }
  const char* get_type() override { return "file"; }
  const char* get_name() override { return name_.c_str(); }
  // 0; -7 for a line that can never fit; -10 when the file cannot be opened.
  int32_t write(const char* line) override;
  bool set_max_size(uint64_t bytes) override;
  int32_t set_path(const char* path) override;
  int32_t set_name(const char* name);

 private:
  // Private, so the compiler rejects a file sink on the stack or as a member, where the delete in
  // release would be wrong.
  ~CNqcFileSink();
  void close();
  void rotate();

  CNqcText name_;
  CNqcText path_;
  CNqcCriticalSection guard_;
  // Kept as void* so that this header needs no <cstdio>; it must be cast back to FILE* for use.
  // Null means no file is open.
  void* file_ = nullptr;  // FILE*
  // 0x400000 is 4 * 1024 * 1024 = 4194304 bytes, so 4 MiB unless set_max_size changes it.
  uint64_t max_size_ = 0x400000;
  // Signed, while max_size_ is unsigned: in a direct comparison -1 would turn into the largest
  // uint64_t value, so a negative size must be ruled out first.
  int64_t size_ = 0;
};

class CNqcNullFileSink final : public INqcFileSink {
 public:
  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return NQC_E_NOTSUPPORTED; }
  // The object is shared by its callers, so a release from one of them must leave it usable for
  // the others.
  void release() override {}
  const char* get_type() override { return "null_file"; }
  const char* get_name() override { return "null_file"; }
  // Reports success for a dropped line, so a session writing here sees no error.
  int32_t write(const char*) override { return NQC_OK; }
  bool set_max_size(uint64_t) override { return true; }
  int32_t set_path(const char*) override { return NQC_OK; }
};

class CNqcNullStdoutSink final : public INqcLogSink {
 public:
  int32_t query(const char* id, void** out) override;
  int32_t query_alt(const char* id, void** out) override { return query(id, out); }
  int32_t unsupported() override { return NQC_E_NOTSUPPORTED; }
  void release() override {}
  const char* get_type() override { return "null_standard"; }
  const char* get_name() override { return "null_standard"; }
  int32_t write(const char*) override { return NQC_OK; }
};

// Has to return the same pointer on each call: the manager recognises the null sinks by address to
// keep them out of its owned list. The same holds for nqc_null_file_sink.
INqcLogSink* nqc_null_stdout_sink();
INqcFileSink* nqc_null_file_sink();

class CNqcStdoutSinkFactory final : public INqcLogSinkFactory {
 public:
  INqcLogSink* create(const char* name, INqcConfigSection* section) override;
  const char* get_type() override { return "stdout"; }
};

// With a configuration section, the path is the first value of the key
// "ExtentionName".
class CNqcFileSinkFactory final : public INqcLogSinkFactory {
 public:
  INqcLogSink* create(const char* name, INqcConfigSection* section) override;
  const char* get_type() override { return "file"; }
};

// A named list of keys, each with a list of text values, in insertion order.
class CNqcConfigSection final : public INqcConfigSection {
 public:
  explicit CNqcConfigSection(const char* name) : name_(name) {}
  ~CNqcConfigSection();
  const char* get_name() override { return name_.c_str(); }
  const char* first_key() override;
  const char* next_key() override;
  bool find_key(const char* key) override;
  const char* first_value() override;
  const char* next_value() override;
  void release() override { delete this; }
  // Appends the value to the key's entry, or a new entry; -3 without memory.
  int32_t add(const char* key, const char* value);

 private:
  struct Value {
    CNqcText text;
    Value* next = nullptr;
  };
  struct Entry {
    CNqcText key;
    Value* values = nullptr;
    // Reading place among this key's values, separate from the section's place among its keys.
    Value* current = nullptr;
    Entry* next = nullptr;
  };
  CNqcText name_;
  Entry* entries_ = nullptr;
  Entry* current_ = nullptr;
};

// ---- Manager -------------------------------------------------------------------

typedef CNqcPtrList<INqcLogSession, CNqcReleasePolicy<INqcLogSession>> CNqcSessionList;
// Owns its sinks: removing them releases them, so pointers handed out earlier by the manager are
// dead after its reset.
typedef CNqcPtrList<INqcLogSink, CNqcReleasePolicy<INqcLogSink>> CNqcOwnedSinkList;
// Does not own its items, which matters because the two built-in factories are members of the
// manager.
typedef CNqcPtrList<INqcLogSinkFactory, CNqcKeepPolicy<INqcLogSinkFactory>> CNqcFactoryList;

class CNqcLogManager final : public INqcLogManager {
 public:
  CNqcLogManager();
  ~CNqcLogManager();

  INqcLogSession* get_or_create_session(const char* name, INqcLogSink* sink, int32_t* error) override;
  INqcLogGroup* get_group(const char* name, int32_t* error) override;
  INqcLogSession* get_session(const char* name, int32_t* error) override;
  INqcLogGroup* get_group_alt(const char* name, int32_t* error) override { return get_group(name, error); }
  INqcLogSink* get_or_create_sink(const char* type, const char* name) override;
  INqcLogSink* find_sink(const char* name, int32_t* error) override;
  int32_t register_factory(INqcLogSinkFactory* factory) override;
  void reset() override;

 private:
  // Takes no lock of its own; the caller must hold guard_. The same goes for clear_lists.
  INqcLogSink* create_sink(const char* type, const char* name);
  void clear_lists();

  CNqcCriticalSection guard_;
  // Members are destroyed in reverse order, so all_ and the factories go before these lists do.
  // The manager's destructor therefore empties this list itself, while the group listed in it
  // still exists.
  CNqcSessionList sessions_;
  CNqcOwnedSinkList sinks_;
  CNqcFactoryList factories_;
  CNqcStdoutSinkFactory stdout_factory_;
  CNqcFileSinkFactory file_factory_;
  CNqcLogGroup all_{"All"};
  // A member, so a null session handed out lives no longer than the manager, unlike a pointer that
  // could be kept for good.
  CNqcNullLogSession null_session_;
};

// ---- Entry points ----------------------------------------------------------------

INqcLogManager* nqc_log_get_manager();
// Changes whenever the manager's sessions go away (its reset, its
// destruction), so that holders of session pointers look them up again.
uint32_t nqc_log_generation();
// Destroys the manager (at process exit; tests between cases). The next
// nqc_log_get_manager makes a fresh one.
void nqc_log_destroy_manager();
// Null when there is no manager for lack of memory. Other failures, such as a null name, give the
// null session, and their error code is dropped.
INqcLogSession* nqc_log_get_session(const char* name);
void nqc_log_set_mask(const char* name, int32_t mask);
int32_t nqc_log_set_flags(const char* name, int32_t flags);
int32_t nqc_log_print(const char* name, int32_t level, const char* format, ...);
int32_t nqc_log_print_text(const char* name, int32_t level, const char* text);

}  // namespace Qvpf
