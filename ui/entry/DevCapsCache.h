// The per-user cache of device-capability answers: one key per capability
// under the printer's per-user key, "Capabilities\<name>", holding "Data"
// (the list as the caller's buffer received it), "Result" and "UpdateTime"
// (the local time of the last refresh). An entry serves ten seconds.
#pragma once

#include <string>

#include "windows.h"

namespace Qvpf {

class CDevCapsCache {
 public:
  explicit CDevCapsCache(HANDLE printer) : printer_(printer) {}
  virtual ~CDevCapsCache() = default;

  // `data` may be null (then no "Data" is written); `refresh` also stamps
  // the time (into *stamped when given). True when "Result" was written.
  virtual bool writeEntry(const std::u16string& name, const void* data, DWORD size, DWORD result, bool refresh,
                          SYSTEMTIME* stamped = nullptr);
  // `output` may be null (then only "Result" is read). With an output, the
  // stored "Data" must be REG_BINARY of exactly `expected` bytes; anything
  // else is a miss, so an entry caught between two writes is never served.
  // `expected` comes from the count stored now, which another process may
  // have raised since the caller sized its buffer: keeping the copy within
  // the caller's count is the answer object's part.
  virtual bool readEntry(const std::u16string& name, void* output, DWORD expected, DWORD* size, DWORD* result);
  // The size of the entry's "Data" as stored (REG_BINARY only), read
  // without the data, so a caller can check it before making a buffer.
  virtual bool readDataSize(const std::u16string& name, DWORD* size);
  virtual bool isFresh(const std::u16string& name);
  // The entry's "UpdateTime"; false when it is missing or not 16 bytes.
  virtual bool readStamp(const std::u16string& name, SYSTEMTIME* stamp);
  // The freshness rule of an entry stamped at `stored`: the same date and
  // hour as now, and at most ten seconds old.
  static bool IsFreshStamp(const SYSTEMTIME& stored);
  virtual std::u16string& makeKeyPath(std::u16string& path, const std::u16string& printerKey,
                                      const std::u16string& name);
  virtual void touchUpdateTime(const std::u16string& name, SYSTEMTIME* stamped = nullptr);
  virtual bool getPrinterKey(std::u16string& path);

  // While one lives, the printer's per-user key path is looked up once: an
  // answer reads several values of several entries, and each lookup asks
  // the printer's description whether it changed. The entries' parent,
  // "Capabilities", is opened once too, and an entry read by its name below
  // it: opening each entry by its whole path walked the per-user key's
  // every part again, four times an answer. The next answer looks again.
  class Hold {
   public:
    explicit Hold(CDevCapsCache* cache) : cache_(cache) {
      if (cache_) ++cache_->holds_;
    }
    ~Hold() {
      if (cache_ && --cache_->holds_ == 0) cache_->release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CDevCapsCache* cache_;
  };

 private:
  // The path alone, not opened: a reader's entry below it does not open when
  // the printer's key is missing, so only a writer (which would make it)
  // checks the key first.
  bool printerKeyPath(std::u16string& path);
  // Opens an entry's key for reading, below the held parent when there is
  // one; false when it is missing.
  bool openEntry(const std::u16string& printerKey, const std::u16string& name, HKEY* key);
  void release();

  HANDLE printer_;
  // The held "Capabilities" key (null when it was missing: entries are then
  // opened by their whole path, so one a writer makes meanwhile is found).
  HKEY heldEntries_ = nullptr;
  bool entriesTried_ = false;
  int holds_ = 0;
  enum class Held { None, Found, Missing } held_ = Held::None;
  std::u16string heldPath_;
};

}  // namespace Qvpf
