// The "wm" settings of the device-model manager as one WatermarkRecord, and
// back.
#pragma once

#include <string>

#include "WatermarkRecord.h"

namespace Qvpf {
class IDeviceModelMgr;
}

namespace Qvpf::Watermarks {

class CWatermarkInfo {
 public:
  // Leaves the record as it finds it: callers that Save a record they made
  // themselves fill it first.
  explicit CWatermarkInfo(IDeviceModelMgr* manager) : manager_(manager) {}
  virtual ~CWatermarkInfo();

  // False at the first setting that can't be read or converted; the fields
  // read before it stay filled.
  bool Load();
  // Load, then the whole record into `out`; `out` untouched on failure.
  bool GetInfo(WatermarkRecord* out);
  // True when at least one value was accepted.
  bool Save();
  // The current time in the "wmTimeFormat" form of the user's locale, into
  // 65 units; false only for a keyword outside the table.
  bool MakeTimeStampText(WCHAR* out);

  WatermarkRecord& Record() { return record_; }
  const WatermarkRecord& Record() const { return record_; }

 protected:
  bool ReadText(const char* setting, WCHAR* out, size_t units);
  bool ReadTimeFormat();
  bool ReadPosition();
  bool ReadBorder();
  bool ReadRepeat();
  bool WriteText(const char* setting, const WCHAR* text, size_t units);
  bool WriteTimeFormat();
  bool WritePosition();

 private:
  bool ReadKeyword(const char* setting, std::string& keyword);
  bool ReadInt(const char* setting, LONG& value);
  bool WriteKeyword(const char* setting, const char* keyword);
  bool WriteInt(const char* setting, LONG value);

  IDeviceModelMgr* manager_;
  // Zero until loaded: what a load leaves alone (a text watermark's time
  // format) reaches the render side with the record.
  WatermarkRecord record_{};
};

}  // namespace Qvpf::Watermarks
