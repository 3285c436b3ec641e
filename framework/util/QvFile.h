// The framework's file wrapper for description and data files. Failures show
// as false, 0 or -1; a closed object does nothing.
#pragma once

#include "windows.h"

namespace Qvpf {

class CQvFile {
 public:
  CQvFile() = default;
  CQvFile(const CQvFile&) = delete;
  CQvFile& operator=(const CQvFile&) = delete;
  virtual ~CQvFile();

  // Mode 1 creates or truncates for writing; any other mode opens an
  // existing file for reading. Both share the file for reading only.
  virtual bool Open(const WCHAR* fileName, int mode);
  virtual void Close();
  // 0..255, or -1 at the end of the file, on error or when closed.
  virtual int ReadByte();
  virtual DWORD Read(void* buffer, DWORD count);
  virtual DWORD Write(const void* buffer, DWORD count);
  virtual bool IsEnd();
  // Low 32 bits of the size; the position is kept.
  virtual DWORD GetSize();

 protected:
  HANDLE file_ = nullptr;
};

}  // namespace Qvpf
