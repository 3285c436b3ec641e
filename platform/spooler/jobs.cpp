// Raw print jobs: the queue of each printer and the record of what each job
// was given. Jobs live for the process (cleared by ResetAll()).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "spool_internal.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/monitor.h"
#include "stand/spooler.h"
#include "win/kernel.h"

#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif

namespace Stand::Spool {
namespace {

// Job ids are unique per machine folder, as the spooler's are per machine:
// the last one given lives in "<machine>/spool/last-job-id", read and
// replaced under its flock, so processes printing at once never share one.
// Without a writable machine folder the process counts on its own.
DWORD MachineJobId(DWORD* processCounter) {
  // An empty file, or one just created, reads as 0, so the first id given is 1. Id 0 is kept to
  // mean "no id from the file": a failed lock or a failed write leaves it at 0, and the last line
  // then takes the number from the process counter.
  const std::string dir = MachineRootLocation() + "/spool";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const int fd = ::open((dir + "/last-job-id").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return (*processCounter)++;
  DWORD id = 0;
  if (::flock(fd, LOCK_EX) == 0) {
    // The read stops one byte short of the zeroed array, so the text stays terminated for strtoul.
    // Parsing ends at the first padding space.
    char text[16] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    unsigned long last = n > 0 ? std::strtoul(text, nullptr, 10) : 0;
    // Restarts the count before it passes 31 bits: a stored 2147483647, or a number too long for
    // strtoul, becomes 0 and the next id is 1. Ids can therefore recur after a wrap.
    if (last >= 0x7FFFFFFF) last = 0;
    id = DWORD(last + 1);
    // Written over the old number, padded with spaces to its length rather
    // than truncated first: freeing and allocating the file's block on
    // every job costs a journal commit on some filesystems.
    std::string next = std::to_string(id);
    // Without the padding, old digits would survive a shorter number: after the wrap, "1" written
    // over "2147483647" would read back as 1147483647. With it the file holds "1" and nine spaces.
    if (n > 0 && next.size() < size_t(n)) next.append(size_t(n) - next.size(), ' ');
    if (::pwrite(fd, next.data(), next.size(), 0) != ssize_t(next.size())) id = 0;
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return id ? id : (*processCounter)++;
}


// A job's bytes on their way to the device: written through to a spool file
// as they arrive, so that a job of any size costs the printing process no
// more memory than the count of each write. The file is unlinked as soon as
// it is made: it lives as long as its descriptor, which its record holds, so
// nothing is left in the machine folder, whatever ends the process. Without
// a file (no writable machine folder, no descriptor to spare) the bytes stay
// in the record's writes.
struct JobBytes {
  // -1 means there is no file, and readers and writers then turn to the record's writes instead.
  int fd = -1;
  uint64_t size = 0;            // bytes in the file
  // The file has no marks between writes, so these counts are the sole way to split it again.
  // Their sum equals size, as both grow together after a successful write.
  std::vector<DWORD> counts;    // each write's count, to give the writes back
  JobBytes() = default;
  // A copy would close the same descriptor a second time, perhaps after the number had been
  // reused, so the struct is shared by pointer.
  JobBytes(const JobBytes&) = delete;
  JobBytes& operator=(const JobBytes&) = delete;
  ~JobBytes() {
    if (fd >= 0) ::close(fd);
  }
};

// The result is never null: when no file can be made it comes back with fd -1, so callers can
// dereference it and test the descriptor alone.
std::shared_ptr<JobBytes> MakeSpoolFile() {
  auto bytes = std::make_shared<JobBytes>();
  const std::string dir = MachineRootLocation() + "/spool";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string name = dir + "/job-XXXXXX.spl";
  // The 4 is the length of the ".spl" suffix that follows the Xs. The call rewrites the Xs in
  // place, so name holds the real path for the unlink.
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return bytes;
  ::unlink(name.c_str());
  bytes->fd = fd;
  return bytes;
}

// Loops because pwrite may store less than it was given. On false errno tells the cause, and part
// of the data may already be in the file, which the caller has to cut off again.
bool WriteAll(int fd, const char* data, size_t size, uint64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that stores nothing sets no errno, so it is given the full-disk code, which
      // WritePrinter turns into ERROR_DISK_FULL.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// The file's bytes from `at`, `size` of them, to the sink in pieces.
bool ReadBack(int fd, uint64_t at, uint64_t size, const std::function<bool(const char*, size_t)>& sink) {
  constexpr size_t kPiece = 64 * 1024;
  // No larger than the data, so reading back a write of 10 bytes allocates 10 bytes rather than 64
  // KB.
  std::vector<char> piece(size_t(std::min<uint64_t>(size, kPiece)));
  while (size) {
    const size_t want = size_t(std::min<uint64_t>(size, kPiece));
    const ssize_t n = ::pread(fd, piece.data(), want, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    // Reaching the end of the file before `size` bytes is a failure too. The sink may already have
    // had earlier pieces by then.
    if (n <= 0) return false;
    if (!sink(piece.data(), size_t(n))) return false;
    at += uint64_t(n);
    size -= uint64_t(n);
  }
  return true;
}

// One job is shared by its printer's queue and, while its document is open, by openDocs. Changes
// made through the handle are therefore seen at once by GetJobW and EnumJobsW.
struct Job {
  DWORD id = 0;
  std::u16string printer;
  std::u16string document;
  std::u16string datatype;
  std::u16string user;
  std::u16string machine;
  DWORD status = JOB_STATUS_SPOOLING;
  DWORD priority = DEF_PRIORITY;
  DWORD size = 0;
  SYSTEMTIME submitted{};
  // True from StartDocPrinterW until Close(). It decides whether a delete takes the job out of the
  // queue at once or only marks it.
  bool open = true;
  std::shared_ptr<SpoolJobRecord> record;
  std::shared_ptr<JobBytes> bytes;  // null for a job queued by a test
};

// Holds its own references to what the job holds, so a record and its bytes outlive the job's
// place in the queue, for instance after an abort.
struct Recorded {
  std::shared_ptr<SpoolJobRecord> record;
  std::shared_ptr<JobBytes> bytes;
};

struct JobsState {
  std::map<std::u16string, std::vector<std::shared_ptr<Job>>> queues;  // by printer, in position order
  std::map<HANDLE, std::shared_ptr<Job>> openDocs;                     // the document each handle writes
  std::vector<Recorded> records;
  // An entry of 0 counts as no failure.
  std::map<SpoolCall, DWORD> failures;
  std::vector<Stand::SetJobCall> setJobs;  // every SetJobW, in order
  DWORD nextId = 1;
  DWORD shortWriteIn = 0;  // the WritePrinter call (1 the next) that writes short
  DWORD shortWriteCount = 0;
  bool discardWrites = false;
  std::vector<DWORD> writeSizes;
};

// Call with Lock() held. The state is never freed. A reset assigns a fresh one in place, which
// empties the queues and records, sets the process counter back to 1 and lifts all failures,
// shortened writes and discarding set by tests.
JobsState& J() {
  static JobsState* s = [] {
    auto* st = new JobsState;
    Stand::RegisterReset("spooler jobs", [st] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      *st = JobsState{};
    });
    return st;
  }();
  return *s;
}

// The failure is not used up: the call keeps failing until FailSpoolCall() sets 0 for it or the
// state is reset.
bool Injected(SpoolCall call) {
  auto it = J().failures.find(call);
  if (it == J().failures.end() || !it->second) return false;
  SetLastError(it->second);
  return true;
}

// The printer behind a handle (not the server's), or nullopt with 6.
std::optional<std::u16string> PrinterName(HANDLE h) {
  auto ph = FindHandle(h);
  if (!ph) return std::nullopt;
  if (ph->server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return ph->name;
}

// Makes an empty queue for a printer not seen before. It does not check that the printer exists;
// the callers do that first. The reference stays valid when queues of other printers are added.
std::vector<std::shared_ptr<Job>>& Queue(const std::u16string& printer) { return J().queues[printer]; }

std::shared_ptr<Job> FindJob(const std::u16string& printer, DWORD id) {
  for (auto& j : Queue(printer))
    if (j->id == id) return j;
  return nullptr;
}

// Counts from 1, and gives 0 for a job that is no longer queued. The position is not stored
// anywhere: the order of the vector is what defines it.
DWORD PositionOf(const Job& job) {
  auto& q = Queue(job.printer);
  for (size_t i = 0; i < q.size(); ++i)
    if (q[i].get() == &job) return static_cast<DWORD>(i + 1);
  return 0;
}

// Compares addresses, not ids. The caller must hold its own shared_ptr to the job, since the
// queue's may be the last other one.
void RemoveFromQueue(const Job& job) {
  auto& q = Queue(job.printer);
  q.erase(std::remove_if(q.begin(), q.end(), [&](const auto& j) { return j.get() == &job; }), q.end());
}

std::u16string DriverOf(const std::u16string& printer) {
  Value v;
  if (ReadValue(std::u16string(kPrintersKey) + u"\\" + printer, u"Printer Driver", &v) != ERROR_SUCCESS) return {};
  // The value is raw UTF-16 bytes, usually with its terminator: 6 bytes for "AB" make 3 units, cut
  // at the NUL to 2. An odd last byte is dropped, and a value without a NUL is taken whole.
  std::u16string s(v.bytes.size() / 2, u'\0');
  std::memcpy(s.data(), v.bytes.data(), s.size() * 2);
  return s.substr(0, s.find(u'\0'));
}

// The caller gets its own reference, so the job stays alive even when Close() erases the map
// entry.
std::shared_ptr<Job> OpenDoc(HANDLE h) {
  auto it = J().openDocs.find(h);
  if (it == J().openDocs.end()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return nullptr;
  }
  return it->second;
}

void Pack1(Packer& p, size_t index, const Job& j) {
  JOB_INFO_1W r{};
  r.JobId = j.id;
  r.pPrinterName = p.Str(j.printer);
  r.pMachineName = p.Str(j.machine);
  r.pUserName = p.Str(j.user);
  r.pDocument = p.Str(j.document);
  r.pDatatype = p.Str(j.datatype);
  r.Status = j.status;
  r.Priority = j.priority;
  r.Position = PositionOf(j);
  // Counts the successful StartPagePrinter calls so far, so it grows while the document is still
  // open.
  r.TotalPages = j.record->pages;
  r.Submitted = j.submitted;
  p.Put(index, r);
}

// The driver name is passed in so that a list of jobs needs one registry read, not one for each
// job.
void Pack2(Packer& p, size_t index, const Job& j, const std::u16string& driver) {
  JOB_INFO_2W r{};
  r.JobId = j.id;
  r.pPrinterName = p.Str(j.printer);
  r.pMachineName = p.Str(j.machine);
  r.pUserName = p.Str(j.user);
  r.pDocument = p.Str(j.document);
  r.pNotifyName = p.Str(j.user);
  r.pDatatype = p.Str(j.datatype);
  r.pPrintProcessor = p.Str(u"winprint");
  r.pParameters = p.Str(u"");
  r.pDriverName = p.Str(driver);
  r.Status = j.status;
  r.Priority = j.priority;
  r.Position = PositionOf(j);
  r.TotalPages = j.record->pages;
  r.Size = j.size;
  r.Submitted = j.submitted;
  p.Put(index, r);
}

// The 0 for an unsupported level doubles as the level check in GetJobW, EnumJobsW and PackJobs.
size_t JobRecordSize(DWORD level) {
  return level == 1 ? sizeof(JOB_INFO_1W) : level == 2 ? sizeof(JOB_INFO_2W) : 0;
}

BOOL PackJobs(const std::vector<std::shared_ptr<Job>>& jobs, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
  size_t recordSize = JobRecordSize(level);
  if (!recordSize) return Fail(ERROR_INVALID_LEVEL);
  // Looks at the first job only, so the jobs passed must all belong to one printer. GetJobW passes
  // a single job and EnumJobsW those of one queue.
  std::u16string driver = jobs.empty() ? std::u16string() : DriverOf(jobs.front()->printer);
  return PackInto(buf, cb, needed, recordSize * jobs.size(), [&](Packer& p) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (level == 1)
        Pack1(p, i, *jobs[i]);
      else
        Pack2(p, i, *jobs[i], driver);
    }
  });
}

// Ends a job's document: the job goes on to the device, or leaves the queue
// when it was deleted meanwhile.
void Close(HANDLE h, std::shared_ptr<Job> job, bool aborted) {  // by value: the map entry goes first
  J().openDocs.erase(h);
  job->open = false;
  // Exactly one of ended and aborted becomes true here, and either one lets TakeSpoolJobs() drop
  // the record.
  job->record->ended = !aborted;
  job->record->aborted = aborted;
  // A job that stays has its whole status replaced, so JOB_STATUS_SPOOLING and any other bit set
  // meanwhile go. It then remains queued until SetJobW deletes it. A job deleted while open still
  // has its record marked ended, not aborted.
  if (aborted || (job->status & JOB_STATUS_DELETING))
    RemoveFromQueue(*job);
  else
    job->status = JOB_STATUS_PRINTING;
}

}  // namespace

// A document left open when its handle closes is ended, as the spooler does.
void EndDocOfClosingHandle(HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = J().openDocs.find(h);
  // Ends the document normally, not as an abort, and does not consult the failures injected for
  // EndDoc.
  if (it != J().openDocs.end()) Close(h, it->second, false);
}

}  // namespace Stand::Spool

namespace Stand {

// Hands out copies of the records. A document still open is included but stays recorded, so a
// later call returns it again with whatever was added.
std::vector<SpoolJobRecord> TakeSpoolJobs(SpoolBytes bytes) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  std::vector<SpoolJobRecord> out;
  auto& records = Spool::J().records;
  for (const auto& r : records) {
    out.push_back(*r.record);
    SpoolJobRecord& taken = out.back();
    // Never null: records are added in StartDocPrinterW alone, with the result of MakeSpoolFile().
    // Jobs from QueueSpoolJob() have no bytes and are not in this list.
    const Spool::JobBytes& file = *r.bytes;
    if (bytes == SpoolBytes::Skip) {
      // Clears the copy only; the record's size still tells how much was written.
      taken.writes.clear();
      taken.writes.shrink_to_fit();
    } else if (file.fd >= 0) {
      // Cuts the file at the recorded counts: with counts 3 and 5, the first write is bytes 0 to 2
      // and the second bytes 3 to 7. The offset moves on even after a failed read, so later writes
      // keep their place.
      uint64_t at = 0;
      taken.writes.reserve(file.counts.size());
      for (DWORD count : file.counts) {
        std::string w;
        w.reserve(count);
        if (!Spool::ReadBack(file.fd, at, count, [&](const char* p, size_t n) { return w.append(p, n), true; }))
          w.resize(count, '\0');  // an unreadable spool file: the count stays true
        taken.writes.push_back(std::move(w));
        at += count;
      }
    }
  }
  // Done after the copying, since dropping a record may release the last reference to its spool
  // file. While the job is still queued, the job keeps that file open.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const auto& r) { return r.record->ended || r.record->aborted; }),
                records.end());
  return out;
}

bool ReadSpoolJob(DWORD jobId, const std::function<bool(const char* data, size_t size)>& sink) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  const auto& records = Spool::J().records;
  // Searches from the newest, because an id can recur and the latest job is the one meant. A job
  // whose record was already taken after it ended is not found.
  auto it = std::find_if(records.rbegin(), records.rend(), [&](const auto& r) { return r.record->jobId == jobId; });
  if (it == records.rend()) return false;
  // The sink runs with the lock held, so spooler calls of other threads wait until it returns. It
  // is not called for a job without bytes.
  if (it->bytes->fd >= 0) return Spool::ReadBack(it->bytes->fd, 0, it->bytes->size, sink);
  for (const std::string& w : it->record->writes)
    if (!w.empty() && !sink(w.data(), w.size())) return false;
  return true;
}

// Jobs with a spool file add nothing here; the sum comes from those that fell back to keeping
// their writes in the record.
uint64_t SpoolBytesInMemory() {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  uint64_t held = 0;
  for (const auto& r : Spool::J().records)
    for (const std::string& w : r.record->writes) held += w.size();
  return held;
}

void ShortenSpoolWrite(DWORD nth, DWORD written) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  // With nth 2 and written 10, the next write goes through whole (2 to 1) and the one after it
  // takes at most 10 bytes (1 to 0), after which writes are whole again. An nth of 0 turns this
  // off.
  Spool::J().shortWriteIn = nth;
  Spool::J().shortWriteCount = written;
}

void DiscardSpoolWrites(bool discard) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  // Stays in force until changed or reset. Sizes are still counted, so a record can show a size
  // with no writes behind it.
  Spool::J().discardWrites = discard;
}

std::vector<DWORD> TakeSpoolWriteSizes() {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  std::vector<DWORD> out;
  // The swap leaves the state's list empty, so the next call returns only what was added since.
  // These are the sizes asked for, not those a shortened write took.
  out.swap(Spool::J().writeSizes);
  return out;
}

void FailSpoolCall(SpoolCall call, DWORD error) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  Spool::J().failures[call] = error;
}

std::vector<SetJobCall> TakeSetJobCalls() {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  std::vector<SetJobCall> out;
  out.swap(Spool::J().setJobs);
  return out;
}

DWORD QueueSpoolJob(std::u16string_view printer, std::u16string_view document, std::u16string_view user,
                    DWORD status) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  std::u16string key = std::u16string(Spool::kPrintersKey) + u"\\" + std::u16string(printer);
  Spool::Value v;
  // A printer counts as existing when its key has a Name value. The 0 returned otherwise is never
  // a real job id.
  if (Spool::ReadValue(key, u"Name", &v) != ERROR_SUCCESS) return 0;
  auto job = std::make_shared<Spool::Job>();
  job->id = MachineJobId(&Spool::J().nextId);
  job->printer = printer;
  job->document = document;
  job->datatype = u"RAW";
  job->user = user;
  job->machine = u"\\\\" + MachineComputerName();
  job->status = status;
  // No handle writes this job, so it must count as closed: SetJobW then removes it at once instead
  // of waiting for a Close() that would not come.
  job->open = false;
  GetSystemTime(&job->submitted);
  // Needed although the job is not added to the records: packing a job reads its page count from
  // here.
  job->record = std::make_shared<SpoolJobRecord>();
  job->record->printer = job->printer;
  job->record->jobId = job->id;
  job->record->document = job->document;
  job->record->ended = true;
  Spool::Queue(job->printer).push_back(job);
  return job->id;
}

bool ChangeSpoolJobStatus(std::u16string_view printer, DWORD jobId, DWORD set, DWORD clear) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  auto job = Spool::FindJob(std::u16string(printer), jobId);
  if (!job) return false;
  // Clears before it sets, so a bit in both masks ends up set. Setting JOB_STATUS_DELETING on an
  // open job makes its next WritePrinter fail as cancelled.
  job->status = (job->status & ~clear) | set;
  return true;
}

}  // namespace Stand

using namespace Stand::Spool;
using Stand::SpoolCall;

extern "C" {

DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto printer = PrinterName(hPrinter);
  if (!printer) return 0;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!pDocInfo) return Fail(ERROR_INVALID_PARAMETER);
  // One document per handle. Another handle to the same printer can have its own open at the same
  // time.
  if (J().openDocs.count(hPrinter)) return Fail(ERROR_INVALID_PRINTER_STATE);
  // Comes after the argument checks and before the job is made, so an injected failure uses up no
  // id and leaves no trace in the queue or the records.
  if (Injected(SpoolCall::StartDoc)) return 0;
  const auto* info = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
  auto job = std::make_shared<Job>();
  job->id = MachineJobId(&J().nextId);
  job->printer = *printer;
  job->document = info->pDocName ? info->pDocName : u"";
  job->datatype = info->pDatatype ? info->pDatatype : u"RAW";
  job->user = Stand::MachineUserName();
  job->machine = u"\\\\" + Stand::MachineComputerName();
  GetSystemTime(&job->submitted);
  job->record = std::make_shared<Stand::SpoolJobRecord>();
  job->record->printer = job->printer;
  job->record->jobId = job->id;
  job->record->document = job->document;
  job->record->datatype = job->datatype;
  job->record->outputFile = info->pOutputFile ? info->pOutputFile : u"";
  job->bytes = MakeSpoolFile();
  // The job, the record list and later the handle's map entry share these objects, so pages and
  // writes added through the handle reach the record without copying.
  J().records.push_back({job->record, job->bytes});
  Queue(*printer).push_back(job);
  J().openDocs[hPrinter] = job;
  return job->id;
}

BOOL StartPagePrinter(HANDLE hPrinter) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Checked before the document, so a bad handle is reported as such and not as a missing
  // StartDoc.
  if (!PrinterName(hPrinter)) return FALSE;
  auto job = OpenDoc(hPrinter);
  if (!job || Injected(SpoolCall::StartPage)) return FALSE;
  ++job->record->pages;
  return TRUE;
}

BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!PrinterName(hPrinter)) return FALSE;
  // A null buffer is accepted for a write of 0 bytes.
  if (!pcWritten || (!pBuf && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
  *pcWritten = 0;
  auto job = OpenDoc(hPrinter);
  if (!job) return FALSE;
  // This is how a program that is still printing learns that its job was deleted; the document
  // stays open until it is ended or aborted.
  if (job->status & JOB_STATUS_DELETING) return Fail(ERROR_PRINT_CANCELLED);
  if (Injected(SpoolCall::Write)) return FALSE;
  DWORD count = cbBuf;
  JobsState& st = J();
  // Counted only for calls that passed the checks above, so a refused write does not use up the
  // countdown. The minimum keeps a 5-byte write at 5 when the limit is 10.
  if (st.shortWriteIn && --st.shortWriteIn == 0) count = std::min(cbBuf, st.shortWriteCount);
  st.writeSizes.push_back(cbBuf);
  if (!st.discardWrites) {
    JobBytes& file = *job->bytes;
    if (file.fd < 0) {
      job->record->writes.emplace_back(static_cast<const char*>(pBuf), count);
    } else {
      // Written through as it comes: the spool file, not memory, holds it.
      if (!WriteAll(file.fd, static_cast<const char*>(pBuf), count, file.size)) {
        // Saved first, because ftruncate may overwrite errno before the error is chosen.
        const int e = errno;
        // A write cut short leaves none of its bytes behind.
        [[maybe_unused]] const int cut = ::ftruncate(file.fd, off_t(file.size));
        return Fail(e == ENOSPC || e == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      }
      file.size += count;
      file.counts.push_back(count);
    }
  }
  job->record->size += count;
  job->size += count;
  *pcWritten = count;
  return TRUE;
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!PrinterName(hPrinter)) return FALSE;
  // Changes no state; pages are counted when they start.
  if (!OpenDoc(hPrinter) || Injected(SpoolCall::EndPage)) return FALSE;
  return TRUE;
}

BOOL EndDocPrinter(HANDLE hPrinter) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!PrinterName(hPrinter)) return FALSE;
  auto job = OpenDoc(hPrinter);
  // An injected failure leaves the document open, so the caller can still end or abort it.
  if (!job || Injected(SpoolCall::EndDoc)) return FALSE;
  Close(hPrinter, job, false);
  return TRUE;
}

BOOL AbortPrinter(HANDLE hPrinter) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!PrinterName(hPrinter)) return FALSE;
  auto job = OpenDoc(hPrinter);
  if (!job || Injected(SpoolCall::Abort)) return FALSE;
  // Takes the job out of the queue at once; its record stays, marked aborted, for TakeSpoolJobs().
  Close(hPrinter, job, true);
  return TRUE;
}

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto printer = PrinterName(hPrinter);
  if (!printer) return FALSE;
  if (!JobRecordSize(Level)) return Fail(ERROR_INVALID_LEVEL);
  if (Injected(SpoolCall::GetJob)) return FALSE;
  auto job = FindJob(*printer, JobId);
  if (!job) return Fail(ERROR_INVALID_PARAMETER);
  return PackJobs({job}, Level, pJob, cbBuf, pcbNeeded);
}

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto printer = PrinterName(hPrinter);
  if (!printer) return FALSE;
  if (!pcReturned || !pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!JobRecordSize(Level)) return Fail(ERROR_INVALID_LEVEL);
  if (Injected(SpoolCall::EnumJobs)) return FALSE;
  const auto& q = Queue(*printer);
  std::vector<std::shared_ptr<Job>> jobs;
  // FirstJob counts from 0, unlike a job's position. With 5 jobs queued, FirstJob 3 and NoJobs 10
  // give the last two; a start past the end gives an empty list, not an error.
  for (size_t i = FirstJob; i < q.size() && jobs.size() < NoJobs; ++i) jobs.push_back(q[i]);
  if (!PackJobs(jobs, Level, pJob, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = static_cast<DWORD>(jobs.size());
  return TRUE;
}

static BOOL SetJobUnrecorded(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Stand::SetJobCall call;
  // A handle that is not found leaves the printer name empty, yet the call is still recorded.
  if (auto ph = FindHandle(hPrinter)) call.printer = ph->name;
  call.jobId = JobId;
  call.level = Level;
  call.command = Command;
  // Read before the call is validated, so a refused request is recorded with the priority and
  // position it asked for.
  if (Level == 1 && pJob) {
    call.priority = reinterpret_cast<const JOB_INFO_1W*>(pJob)->Priority;
    call.position = reinterpret_cast<const JOB_INFO_1W*>(pJob)->Position;
  }
  DWORD error = 0;
  call.result = SetJobUnrecorded(hPrinter, JobId, Level, pJob, Command);
  if (!call.result) error = GetLastError();
  J().setJobs.push_back(call);
  // Set last, because recording the call may itself change the last error. A successful call
  // leaves it at 0.
  SetLastError(error);
  return call.result;
}

static BOOL SetJobUnrecorded(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  auto printer = PrinterName(hPrinter);
  if (!printer) return FALSE;
  // Level 0 carries no job data and serves for a command alone; level 1 can change the priority
  // and position and run a command in the same call.
  if (Level > 1) return Fail(ERROR_INVALID_LEVEL);
  if (Level == 1 && !pJob) return Fail(ERROR_INVALID_PARAMETER);
  if (Command && Command != JOB_CONTROL_DELETE && Command != JOB_CONTROL_LAST_PAGE_EJECTED)
    return Fail(ERROR_INVALID_PARAMETER);
  if (Injected(SpoolCall::SetJob)) return FALSE;
  auto job = FindJob(*printer, JobId);
  if (!job) return Fail(ERROR_INVALID_PARAMETER);
  if (Level == 1) {
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(pJob);
    auto& q = Queue(*printer);
    // Checked before anything changes, so a refused request leaves the job as it was. The highest
    // position allowed is the queue's length, the job itself included.
    if (info->Priority < MIN_PRIORITY || info->Priority > MAX_PRIORITY || info->Position > q.size())
      return Fail(ERROR_INVALID_PARAMETER);
    job->priority = info->Priority;
    if (info->Position != JOB_POSITION_UNSPECIFIED) {
      // Positions refer to the queue after the move, so the job is taken out first. In a queue of
      // 3, position 3 then inserts at index 2 of the remaining 2, the end.
      RemoveFromQueue(*job);
      q.insert(q.begin() + (info->Position - 1), job);
    }
  }
  if (Command == JOB_CONTROL_DELETE) {
    // An open document still has a writer, so its job is only marked: WritePrinter refuses further
    // data and Close() removes it from the queue.
    if (job->open)
      job->status |= JOB_STATUS_DELETING;
    else
      RemoveFromQueue(*job);
  } else if (Command == JOB_CONTROL_LAST_PAGE_EJECTED) {
    // The job is marked printed but stays queued until a delete removes it.
    job->status = (job->status & ~static_cast<DWORD>(JOB_STATUS_PRINTING)) | JOB_STATUS_PRINTED;
  }
  return TRUE;
}

}  // extern "C"
