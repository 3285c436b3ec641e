/*
 * Delivers finished log lines to standard output or to a size-limited file, and holds the
 * key/value section that configures them. The factories return a working sink or, when one cannot
 * be built, a shared null sink, so their callers get no null pointer. A file sink opens its file
 * at the first write, counts the bytes it adds, and moves a full file to a single backup before
 * starting afresh. Closing the file is how a new path or a write error takes effect: the next
 * write reopens it and measures it again.
 */
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/log.h"
#include "win/codepage.h"
#include "win/files.h"

namespace Qvpf {

namespace {

// Single static instances shared by all callers that receive a null sink.
CNqcNullStdoutSink g_null_stdout;
CNqcNullFileSink g_null_file;

// Results of a file sink's write.
constexpr int32_t kLineTooLong = -7;
// Covers a missing path as well as a failed open, including the reopen after a rotation.
constexpr int32_t kCannotOpen = -10;

// The faces every sink shows.
int32_t sink_query(INqcLogSink* self, const char* id, void** out) {
  // Null arguments leave *out as it was; an unknown identifier clears it.
  if (!id || !out) return NQC_E_INVALIDARG;
  if (nqc_same_id(id, kNqcIdLogObject)) {
    *out = static_cast<INqcLogObject*>(self);
  } else if (nqc_same_id(id, kNqcIdLogSink)) {
    *out = self;
  } else {
    *out = nullptr;
    return NQC_E_NOINTERFACE;
  }
  return NQC_OK;
}

// The path is narrow text in the ANSI code page, as the CRT takes it.
std::u16string wide(const char* text) {
  // With length -1 the count includes the terminator: 4 single-byte characters give n = 5, and the
  // resize below brings the string back to 4. A failed conversion gives an empty string, which
  // write() reports as kCannotOpen.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Returns false and leaves *size alone for a missing path or a directory. The length comes as two
// 32-bit halves that are joined into one value.
bool file_size(const std::u16string& path, int64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return true;
}

}  // namespace

INqcLogSink* nqc_null_stdout_sink() { return &g_null_stdout; }
INqcFileSink* nqc_null_file_sink() { return &g_null_file; }

int32_t CNqcNullStdoutSink::query(const char* id, void** out) { return sink_query(this, id, out); }
int32_t CNqcNullFileSink::query(const char* id, void** out) {
  // A file sink has one more face than the others. Null arguments fall through to sink_query,
  // which rejects them.
  if (id && out && nqc_same_id(id, kNqcIdFileSink)) {
    *out = static_cast<INqcFileSink*>(this);
    return NQC_OK;
  }
  return sink_query(this, id, out);
}
int32_t CNqcStdoutSink::query(const char* id, void** out) { return sink_query(this, id, out); }
int32_t CNqcFileSink::query(const char* id, void** out) {
  if (id && out && nqc_same_id(id, kNqcIdFileSink)) {
    *out = static_cast<INqcFileSink*>(this);
    return NQC_OK;
  }
  return sink_query(this, id, out);
}

int32_t CNqcStdoutSink::set_name(const char* name) {
  if (!name) return NQC_E_INVALIDARG;
  name_ = name;
  // A stored length that differs from the source is taken as a failed copy.
  return name_.length() == std::strlen(name) ? NQC_OK : NQC_E_OUTOFMEMORY;
}

int32_t CNqcStdoutSink::write(const char* line) {
  // The line is passed as an argument, not as the format, so percent signs in a message print as
  // they are.
  std::printf("%s\n", line);
  // Flushed per line so that output does not wait in the buffer.
  std::fflush(stdout);
  return NQC_OK;
}

// ---- File sink -------------------------------------------------------------------

CNqcFileSink::~CNqcFileSink() { close(); }

int32_t CNqcFileSink::set_name(const char* name) {
  if (!name) return NQC_E_INVALIDARG;
  name_ = name;
  return name_.length() == std::strlen(name) ? NQC_OK : NQC_E_OUTOFMEMORY;
}

// Takes effect at the next write; nothing is rotated here. Zero does not mean unlimited: even an
// empty line costs 2 bytes and would be refused.
bool CNqcFileSink::set_max_size(uint64_t bytes) {
  CNqcScopedLock lock(&guard_);
  max_size_ = bytes;
  return true;
}

// Does not try the path, so a bad one shows up as an error of the next write. size_ need not be
// reset, because write() sets it whenever it opens the file here.
int32_t CNqcFileSink::set_path(const char* path) {
  if (!path) return NQC_E_INVALIDARG;
  CNqcScopedLock lock(&guard_);
  close();  // the next line goes to the new path
  path_ = path;
  return NQC_OK;
}

// May be called repeatedly. Outside the destructor the caller holds guard_; a null file_ is the
// sign for write() to open again.
void CNqcFileSink::close() {
  if (file_) {
    std::fclose(static_cast<FILE*>(file_));
    file_ = nullptr;
  }
}

// The file must be closed before this call, since Windows does not rename a file the CRT holds
// open.
void CNqcFileSink::rotate() {
  std::u16string path = wide(path_.c_str());
  // With no file to move, returns early so that the existing backup survives.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  std::u16string backup = path + u".bak";
  // _wrename fails if the target exists, so the older backup has to go first.
  _wremove(backup.c_str());
  _wrename(path.c_str(), backup.c_str());
}

// Size accounting: the file is written in text mode, so the "\n" after each
// line reaches the disk as CR LF. A line counts its length + 2, and the size
// taken over from an existing file is its length on disk, so the counted
// size is exactly the file's size in bytes and the maximum is a limit on
// the bytes of the file, CRs included.
int32_t CNqcFileSink::write(const char* line) {
  CNqcScopedLock lock(&guard_);
  std::u16string path = path_.empty() ? std::u16string() : wide(path_.c_str());
  if (!file_) {
    if (path.empty()) return kCannotOpen;
    // Append mode keeps what an earlier run wrote; the size of that content counts towards the
    // limit.
    file_ = _wfopen(path.c_str(), u"a");
    if (!file_) return kCannotOpen;
    if (!file_size(path, &size_)) size_ = 0;
  }
  uint64_t n = std::strlen(line) + 2;
  // Tested before the rotation, so a line that fits in no file does not push out the backup.
  if (n > max_size_) return kLineTooLong;
  // Reaching the limit exactly is allowed: with a maximum of 100, an empty file takes a line of 98
  // characters (98 + 2 = 100), and the next line rotates.
  if (static_cast<uint64_t>(size_) + n > max_size_) {
    close();
    rotate();
    file_ = _wfopen(path.c_str(), u"w");
    if (!file_) return kCannotOpen;
    size_ = 0;
  }
  FILE* file = static_cast<FILE*>(file_);
  // The flush belongs to the success test: a line is counted after it has left the CRT buffer,
  // which keeps size_ in step with the disk.
  if (std::fputs(line, file) < 0 || std::fputc('\n', file) == EOF || std::fflush(file) != 0) {
    // Nothing tells how much reached the file: reopen and take its length
    // again with the next line.
    close();
    return NQC_E_FAIL;
  }
  size_ += static_cast<int64_t>(n);
  return NQC_OK;
}

// ---- Factories -------------------------------------------------------------------

INqcLogSink* CNqcStdoutSinkFactory::create(const char* name, INqcConfigSection*) {
  // No name, no memory and a failed name copy all end in the shared null sink; a partly built sink
  // is released first.
  if (!name) return &g_null_stdout;
  CNqcStdoutSink* sink = new (std::nothrow) CNqcStdoutSink();
  if (!sink) return &g_null_stdout;
  if (sink->set_name(name) != NQC_OK) {
    sink->release();
    return &g_null_stdout;
  }
  return sink;
}

INqcLogSink* CNqcFileSinkFactory::create(const char* name, INqcConfigSection* section) {
  if (!name) return &g_null_file;
  CNqcFileSink* sink = new (std::nothrow) CNqcFileSink();
  if (!sink) return &g_null_file;
  if (sink->set_name(name) != NQC_OK) {
    sink->release();
    return &g_null_file;
  }
  // Without a section the sink is returned with no path, and its writes fail until set_path() is
  // called.
  if (!section) return sink;
  // find_key() must run first because it selects the entry first_value() reads. Further values
  // under the key are ignored. A section without this key gives the null sink.
  const char* path = section->find_key("ExtentionName") ? section->first_value() : nullptr;
  if (!path || sink->set_path(path) != NQC_OK) {
    sink->release();
    return &g_null_file;
  }
  return sink;
}

// ---- Configuration section -------------------------------------------------------

CNqcConfigSection::~CNqcConfigSection() {
  // The section owns its entries and their values; each next pointer is read before its node is
  // deleted.
  for (Entry* e = entries_; e;) {
    for (Value* v = e->values; v;) {
      Value* next = v->next;
      delete v;
      v = next;
    }
    Entry* next = e->next;
    delete e;
    e = next;
  }
}

const char* CNqcConfigSection::first_key() {
  current_ = entries_;
  return current_ ? current_->key.c_str() : nullptr;
}

// Once past the end it keeps returning null until first_key() or find_key() sets the cursor again.
const char* CNqcConfigSection::next_key() {
  if (current_) current_ = current_->next;
  return current_ ? current_->key.c_str() : nullptr;
}

// Moves the shared key cursor: on a hit the value calls work on that entry, on a miss the cursor
// is null and they return null.
bool CNqcConfigSection::find_key(const char* key) {
  for (current_ = entries_; current_; current_ = current_->next) {
    if (key && current_->key == key) return true;
  }
  return false;
}

const char* CNqcConfigSection::first_value() {
  if (!current_) return nullptr;
  current_->current = current_->values;
  return current_->current ? current_->current->text.c_str() : nullptr;
}

// Each entry has its own value cursor, started by first_value().
const char* CNqcConfigSection::next_value() {
  if (!current_ || !current_->current) return nullptr;
  current_->current = current_->current->next;
  return current_->current ? current_->current->text.c_str() : nullptr;
}

int32_t CNqcConfigSection::add(const char* key, const char* value) {
  if (!key || !value) return NQC_E_INVALIDARG;
  // link points at the pointer to change: either the one leading to the matching entry or the null
  // one at the end, so new keys are appended in order.
  Entry** link = &entries_;
  while (*link && (*link)->key != key) link = &(*link)->next;
  // Allocated before the entry, so running out of memory cannot leave a key without a value in the
  // list.
  Value* v = new (std::nothrow) Value();
  if (!v) return NQC_E_OUTOFMEMORY;
  v->text = value;
  Entry* entry = *link;
  if (!entry) {
    entry = new (std::nothrow) Entry();
    if (!entry) {
      delete v;
      return NQC_E_OUTOFMEMORY;
    }
    entry->key = key;
    *link = entry;
  }
  // A repeated key gains another value at the end of its chain; earlier ones are not replaced.
  Value** tail = &entry->values;
  while (*tail) tail = &(*tail)->next;
  *tail = v;
  return NQC_OK;
}

}  // namespace Qvpf
