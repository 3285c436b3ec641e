/*
 * Turns print calls into one-line text records and hands each record to a list of sinks. A session
 * filters by level mask, builds a header of time, ids, name and tag in a fixed buffer, appends the
 * message and calls its sinks in turn. A group is a session that prints nothing itself; it copies
 * its mask, flags, radix, indentation and sinks to its children. One lock per object, guard_,
 * covers this state. Methods that hold it call others that take it again, so it must be re-entrant
 * for the same thread.
 */
#include <cstdio>
#include <cstring>
#include <new>

#include "base/log.h"
#include "win/kernel.h"
#include "win/text.h"

namespace Qvpf {

namespace {

// Matches the whole level value, not its bits, so a combined level such as 3 has no case and gets
// an empty tag. Each listed tag is 7 characters long, which keeps the message column fixed.
const char* level_tag(int32_t level) {
  switch (level) {
    case NQC_LOG_ERROR: return "Error, ";
    case NQC_LOG_WARN: return "Warn , ";
    case NQC_LOG_INFO: return "Info , ";
    case NQC_LOG_DEBUG: return "Debug, ";
    case NQC_LOG_TRACE: return "Trace, ";
    case NQC_LOG_ALL: return "All  , ";
    default: return "";
  }
}

// Appends at most the room left of the line's kNqcLogLineMax characters.
void put(char* line, size_t& used, const char* text, size_t n) {
  // Needs used <= kNqcLogLineMax, since the subtraction is unsigned. The cut to room keeps that
  // true afterwards, and the terminator lands at index kNqcLogLineMax at the latest.
  size_t room = kNqcLogLineMax - used;
  if (n > room) n = room;
  std::memcpy(line + used, text, n);
  used += n;
  line[used] = 0;
}

// Writes an id column at least 8 characters wide plus a separator. A hidden id becomes 8 blanks,
// so the columns after it do not move.
void put_id(char* line, size_t& used, bool shown, int32_t radix, DWORD id) {
  char field[16];
  if (!shown) {
    // Copies 9 bytes: the 8 blanks and their terminator, which strlen below relies on.
    std::memcpy(field, "        ", 9);
  } else if (radix == 16) {
    std::snprintf(field, sizeof(field), "%08X", static_cast<unsigned>(id));
  } else {
    // 8 is a minimum width: an id with more digits widens the column, and field still has room for
    // the longest 32-bit value with its sign.
    std::snprintf(field, sizeof(field), "%8d", static_cast<int>(id));
  }
  put(line, used, field, std::strlen(field));
  put(line, used, ", ", 2);
}

}  // namespace

CNqcLogSession::CNqcLogSession(const char* name) : name_(name) {}

// A null argument returns before *out is touched, while an unknown identifier sets *out to null.
// Callers can therefore test the pointer after NQC_E_NOINTERFACE but not after NQC_E_INVALIDARG.
int32_t CNqcLogSession::query(const char* id, void** out) {
  if (!id || !out) return NQC_E_INVALIDARG;
  if (nqc_same_id(id, kNqcIdLogObject)) {
    *out = static_cast<INqcLogObject*>(static_cast<INqcLogSession*>(this));
  } else if (nqc_same_id(id, kNqcIdLogSession)) {
    *out = static_cast<INqcLogSession*>(this);
  } else if (nqc_same_id(id, kNqcIdSessionControl)) {
    *out = static_cast<INqcLogSessionControl*>(this);
  } else {
    *out = nullptr;
    return NQC_E_NOINTERFACE;
  }
  return NQC_OK;
}

// The pointer refers to name_ itself, which the print_as family reassigns; it is not a copy for
// the caller to keep or free.
const char* CNqcLogSession::get_name() {
  CNqcScopedLock lock(&guard_);
  return name_.c_str();
}

// Takes no lock: the caller must hold guard_ through both this search and the insertion that
// depends on it.
bool CNqcLogSession::has_sink_named(const char* name) {
  int32_t result = 0;
  INqcPtrListPosition* position = sinks_.create_position(&result);
  bool found = false;
  for (INqcLogSink* sink; !found && (sink = sinks_.get_at(position)) != nullptr; sinks_.move_next(position)) {
    found = nqc_text_compare(sink->get_name(), name) == 0;
  }
  sinks_.release_position(position);
  return found;
}

int32_t CNqcLogSession::add_sink(INqcLogSink* sink) {
  if (!sink) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  // Sinks are told apart by name, not by address. A second sink with a known name is left out and
  // the call still reports success, so the caller cannot tell from the result whether its sink was
  // taken.
  if (has_sink_named(sink->get_name())) return NQC_OK;
  return sinks_.add_tail(sink);
}

void CNqcLogSession::set_mask(int32_t mask) {
  CNqcScopedLock lock(&guard_);
  mask_ = mask;
}
int32_t CNqcLogSession::get_mask() {
  CNqcScopedLock lock(&guard_);
  return mask_;
}

// Builds the prefix once here so that vprint only has to copy it: 2 steps give 8 blanks. Zero or a
// negative count gives no prefix.
void CNqcLogSession::set_indent(int32_t steps) {
  CNqcScopedLock lock(&guard_);
  indent_steps_ = steps;
  indentation_.clear();
  for (int32_t i = 0; i < steps; ++i) indentation_ += "    ";
}
int32_t CNqcLogSession::get_indent() {
  CNqcScopedLock lock(&guard_);
  return indent_steps_;
}

int32_t CNqcLogSession::set_flags(int32_t flags) {
  CNqcScopedLock lock(&guard_);
  flags_ = flags;
  return NQC_OK;
}
int32_t CNqcLogSession::get_flags() {
  CNqcScopedLock lock(&guard_);
  return flags_;
}

int32_t CNqcLogSession::set_radix(int32_t radix) {
  // Rejects other values before taking the lock, leaving the old radix in force; put_id treats
  // whatever is not 16 as decimal.
  if (radix != 10 && radix != 16) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  radix_ = radix;
  return NQC_OK;
}
int32_t CNqcLogSession::get_radix() {
  CNqcScopedLock lock(&guard_);
  return radix_;
}

// Plain text output is refused whatever the level or text, and no sink is called.
int32_t CNqcLogSession::print_text(int32_t, const char*) { return NQC_E_NOSESSION; }

int32_t CNqcLogSession::print(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = vprint(level, format, args);
  va_end(args);
  return result;
}

// Builds and delivers the line under guard_, so lines of one session reach its sinks one at a time
// and a sink's own lock is taken after the session's.
int32_t CNqcLogSession::vprint(int32_t level, const char* format, va_list args) {
  CNqcScopedLock lock(&guard_);
  // One shared bit is enough: level 3 passes mask 2 because 3 & 2 = 2. With mask 0 nothing passes.
  // A filtered line counts as success and costs no formatting.
  if ((level & mask_) == 0) return NQC_OK;

  char line[kNqcLogLineMax + 1];
  line[kNqcLogLineMax] = 0;  // never overwritten
  line[0] = 0;
  size_t used = 0;
  char field[64];
  if (flags_ & NQC_LOG_TIME) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::snprintf(field, sizeof(field), "%04d/%02d/%02d %02d:%02d:%02d:%03d", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  } else {
    // 23 blanks match the length of a printed time such as "2024/03/05 06:07:08:009".
    std::snprintf(field, sizeof(field), "%23s", "");
  }
  put(line, used, field, std::strlen(field));
  put(line, used, ", ", 2);
  put_id(line, used, flags_ & NQC_LOG_PROCESS, radix_, GetCurrentProcessId());
  put_id(line, used, flags_ & NQC_LOG_THREAD, radix_, GetCurrentThreadId());
  // Pads a short name and cuts a long one to exactly 16 characters. Up to the tag the header thus
  // takes 23+2 + 8+2 + 8+2 + 16+2 = 63 characters when both ids fit their columns.
  std::snprintf(field, sizeof(field), "%-16.16s", name_.c_str());
  put(line, used, field, std::strlen(field));
  put(line, used, ", ", 2);
  const char* tag = level_tag(level);
  put(line, used, tag, std::strlen(tag));
  put(line, used, indentation_.c_str(), indentation_.length());

  // A deep indentation can fill the line by itself; then the message is dropped and the header
  // still goes out.
  if (used < static_cast<size_t>(kNqcLogLineMax)) {
    if (!format) {
      static const char kNull[] = "(client was about to output null message...)";
      put(line, used, kNull, sizeof(kNull) - 1);
    } else {
      // Fills at most the room left; a longer message is cut there and the
      // terminator at kNqcLogLineMax ends it.
      size_t room = kNqcLogLineMax - used;
      // _vsnprintf writes no terminator when the text fills or exceeds room, and its result is not
      // needed: the zero stored at the end of the buffer closes the line.
      _vsnprintf(line + used, room, format, args);
    }
  }

  int32_t result = NQC_OK;
  int32_t status = 0;
  INqcPtrListPosition* position = sinks_.create_position(&status);
  for (INqcLogSink* sink; (sink = sinks_.get_at(position)) != nullptr; sinks_.move_next(position)) {
    int32_t r = sink->write(line);
    // Keeps going after a failure so one bad sink does not silence the rest. A later failure
    // replaces an earlier one, but a later success does not clear it: -7, -10, 0 returns -10.
    if (r != NQC_OK) result = r;
  }
  sinks_.release_position(position);
  return result;
}

// Without NQC_DESTROY_FREE just the destructor runs and the storage stays with the caller. Either
// way the object must not be used afterwards.
void CNqcLogSession::destroy(unsigned flags) {
  if (flags & NQC_DESTROY_FREE) {
    delete this;
  } else {
    this->~CNqcLogSession();
  }
}

// Leaves the session muted, since mask 0 lets no level through, with the three header fields on
// and decimal ids. The name is kept.
void CNqcLogSession::reset() {
  CNqcScopedLock lock(&guard_);
  sinks_.remove_all();
  mask_ = 0;
  indent_steps_ = 0;
  indentation_.clear();
  flags_ = NQC_LOG_TIME | NQC_LOG_PROCESS | NQC_LOG_THREAD;
  radix_ = 10;
}

// The new name and flags stay in force after the call. Holding the lock from the assignments
// through vprint stops another thread from printing under them or changing them in between. A
// literal 0 as third argument selects this overload, because it is an int before it is a null
// pointer.
int32_t CNqcLogSession::print_as(const char* name, int32_t level, int32_t flags, const char* format, ...) {
  CNqcScopedLock lock(&guard_);
  if (name) name_ = name;
  flags_ = flags;
  va_list args;
  va_start(args, format);
  int32_t result = vprint(level, format, args);
  va_end(args);
  return result;
}

int32_t CNqcLogSession::print_as(const char* name, int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = vprint_as(name, level, format, args);
  va_end(args);
  return result;
}

int32_t CNqcLogSession::vprint_as(const char* name, int32_t level, const char* format, va_list args) {
  CNqcScopedLock lock(&guard_);
  // A null name means "keep the current one".
  if (name) name_ = name;
  return vprint(level, format, args);
}

int32_t CNqcLogSession::print_text_as(const char* name, int32_t level, const char* text) {
  CNqcScopedLock lock(&guard_);
  if (name) name_ = name;
  // The rename has already happened when print_text refuses the text, so it persists despite the
  // error.
  return print_text(level, text);
}

// Returns a separate list the caller must release, or null if it could not be filled completely.
// The sinks in it are the session's own objects, not copies.
INqcPtrList<INqcLogSink>* CNqcLogSession::list_sinks() {
  CNqcSinkList* list = CNqcSinkList::create(nullptr);
  if (!list) return nullptr;
  CNqcScopedLock lock(&guard_);
  int32_t status = 0;
  INqcPtrListPosition* position = sinks_.create_position(&status);
  if (!position) {
    list->release();
    return nullptr;
  }
  for (INqcLogSink* sink; (sink = sinks_.get_at(position)) != nullptr; sinks_.move_next(position)) {
    if (list->add_tail(sink) != NQC_OK) {
      list->release();
      list = nullptr;
      // Leaves at once because list is now null; the position is still released below.
      break;
    }
  }
  sinks_.release_position(position);
  return list;
}

// ---- Group -----------------------------------------------------------------------

int32_t CNqcLogGroup::query(const char* id, void** out) {
  // Both group identifiers yield the same pointer. Everything else, null arguments included, is
  // left to the base class.
  if (id && out && (nqc_same_id(id, kNqcIdLogGroup) || nqc_same_id(id, kNqcIdLogGroup2))) {
    *out = static_cast<INqcLogGroup*>(this);
    return NQC_OK;
  }
  return CNqcLogSession::query(id, out);
}

namespace {

template <class Fn>
void for_each(CNqcSessionRefList& list, Fn fn) {
  // The caller holds the lock of the group that owns the list, and fn must not add or remove
  // entries while the position is walking it.
  int32_t status = 0;
  INqcPtrListPosition* position = list.create_position(&status);
  for (INqcLogSession* s; (s = list.get_at(position)) != nullptr; list.move_next(position)) fn(s);
  list.release_position(position);
}

}  // namespace

void CNqcLogGroup::set_mask(int32_t mask) {
  // Held across both steps, so a session joining through add_child gets either the old mask and
  // then this update, or the new mask directly. The other setters here follow the same pattern.
  CNqcScopedLock lock(&guard_);
  CNqcLogSession::set_mask(mask);
  for_each(children_, [mask](INqcLogSession* s) { s->set_mask(mask); });
}

void CNqcLogGroup::set_indent(int32_t steps) {
  CNqcScopedLock lock(&guard_);
  CNqcLogSession::set_indent(steps);
  for_each(children_, [steps](INqcLogSession* s) { s->set_indent(steps); });
}

int32_t CNqcLogGroup::set_flags(int32_t flags) {
  CNqcScopedLock lock(&guard_);
  CNqcLogSession::set_flags(flags);
  for_each(children_, [flags](INqcLogSession* s) { s->set_flags(flags); });
  return NQC_OK;
}

int32_t CNqcLogGroup::set_radix(int32_t radix) {
  // Checked before anything changes, so a bad radix reaches neither the group nor a child.
  if (radix != 10 && radix != 16) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  CNqcLogSession::set_radix(radix);
  for_each(children_, [radix](INqcLogSession* s) { s->set_radix(radix); });
  return NQC_OK;
}

int32_t CNqcLogGroup::add_sink(INqcLogSink* sink) {
  if (!sink) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  // A sink the group already has by name is not forwarded to the children again.
  if (has_sink_named(sink->get_name())) return NQC_OK;
  int32_t result = sinks_.add_tail(sink);
  // If the group itself cannot store the sink, no child gets it. Once it is stored, a child's
  // failure is reported but does not undo the others.
  if (result != NQC_OK) return result;
  for_each(children_, [&result, sink](INqcLogSession* s) {
    int32_t r = s->add_sink(sink);
    if (r != NQC_OK) result = r;
  });
  return result;
}

int32_t CNqcLogGroup::print(int32_t, const char*, ...) { return NQC_E_NOSESSION; }
int32_t CNqcLogGroup::vprint(int32_t, const char*, va_list) { return NQC_E_NOSESSION; }

void CNqcLogGroup::reset() {
  CNqcScopedLock lock(&guard_);
  children_.remove_all();
  // The base version sets the fields directly instead of going through the setters, so no setting
  // is pushed to sessions.
  CNqcLogSession::reset();
}

// Brings the session in line with the group before listing it. Adding the same pointer twice
// succeeds and changes nothing. If a sink is refused, the session keeps the settings and sinks
// received so far.
int32_t CNqcLogGroup::add_child(INqcLogSession* session) {
  if (!session) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  bool present = false;
  for_each(children_, [&present, session](INqcLogSession* s) { present = present || s == session; });
  if (present) return NQC_OK;
  session->set_mask(mask_);
  session->set_flags(flags_);
  session->set_radix(radix_);
  session->set_indent(indent_steps_);
  int32_t status = 0;
  INqcPtrListPosition* position = sinks_.create_position(&status);
  int32_t result = NQC_OK;
  for (INqcLogSink* sink; result == NQC_OK && (sink = sinks_.get_at(position)) != nullptr;
       sinks_.move_next(position)) {
    result = session->add_sink(sink);
  }
  sinks_.release_position(position);
  // A child that could not take the sinks is not kept: its owner releases it.
  if (result == NQC_OK) result = children_.add_tail(session);
  return result;
}

// Hands the session back to the caller with the settings and sinks it has, or returns null if it
// is not a child.
INqcLogSession* CNqcLogGroup::remove_child(INqcLogSession* session) {
  CNqcScopedLock lock(&guard_);
  int32_t status = 0;
  INqcPtrListPosition* position = children_.create_position(&status);
  INqcLogSession* found = nullptr;
  for (INqcLogSession* s; (s = children_.get_at(position)) != nullptr; children_.move_next(position)) {
    if (s == session) {
      children_.remove_at(position);
      found = s;
      // Stops here so the position is not advanced after its entry was removed.
      break;
    }
  }
  children_.release_position(position);
  return found;
}

// ---- Null session ----------------------------------------------------------------

int32_t CNqcNullLogSession::query(const char* id, void** out) {
  // Answers as object, session and group alike, so one null object can stand in wherever a session
  // or a group is asked for.
  if (!id || !out) return NQC_E_INVALIDARG;
  if (nqc_same_id(id, kNqcIdLogObject)) {
    *out = static_cast<INqcLogObject*>(static_cast<INqcLogSession*>(this));
  } else if (nqc_same_id(id, kNqcIdLogSession)) {
    *out = static_cast<INqcLogSession*>(this);
  } else if (nqc_same_id(id, kNqcIdLogGroup)) {
    *out = static_cast<INqcLogGroup*>(this);
  } else {
    *out = nullptr;
    return NQC_E_NOINTERFACE;
  }
  return NQC_OK;
}

}  // namespace Qvpf
