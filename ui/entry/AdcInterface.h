// The sources that answer the device-configuration query: the outside
// device-query library for network ports, the language monitor's "LM_"
// printer data for local ports. Results: 0 or 8 success, else failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

// Exchanged with the outside library: layout fixed.
struct InputTrayInfo {
  int32_t kind;
  int32_t unused4;
  int32_t width;
  int32_t length;
  BYTE unused16[408];
  char paperType[64];
  char paperColor[64];
};
static_assert(sizeof(InputTrayInfo) == 552);
static_assert(offsetof(InputTrayInfo, paperType) == 424 && offsetof(InputTrayInfo, paperColor) == 488);

class CADCInterface {
 public:
  virtual ~CADCInterface() = default;
  virtual bool SetQueryDllPath(const char* path) = 0;
  virtual void* OpenDevice(const char* addResoDll, const char* deviceDll, LONG third) = 0;
  virtual LONG CloseDevice(void* session) = 0;
  virtual LONG SelectDevice(void* session, HWND owner, const char* port, const char* driver,
                            const char* sysObjectId) = 0;
  virtual LONG SetAttribute(void* session, const char* name, const void* value) = 0;
  virtual LONG GetValueBoolean(void* session, const char* name, WORD index, WORD* value) = 0;
  virtual LONG GetValueInteger(void* session, const char* name, WORD index, LONG* value) = 0;
  virtual LONG GetValueUInteger(void* session, const char* name, WORD index, DWORD* value) = 0;
  virtual LONG GetValueString(void* session, const char* name, WORD index, char* buffer, DWORD size) = 0;
  virtual LONG GetNumberOfInputTrayInfo(void* session, LONG* count) = 0;
  virtual LONG GetInputTrayInfo(void* session, WORD index, InputTrayInfo* tray) = 0;
};

// Keeps its own library path, so printers naming different libraries each
// reach theirs, and holds the library loaded from a successful OpenDevice to
// CloseDevice, so the session stays valid.
class CADCIFNet : public CADCInterface {
 public:
  CADCIFNet() = default;
  ~CADCIFNet() override;
  CADCIFNet(const CADCIFNet&) = delete;
  CADCIFNet& operator=(const CADCIFNet&) = delete;

  // A path that does not fit MAX_PATH is refused, never cut.
  bool SetQueryDllPath(const char* path) override;
  void* OpenDevice(const char* addResoDll, const char* deviceDll, LONG third) override;
  LONG CloseDevice(void* session) override;
  LONG SelectDevice(void* session, HWND owner, const char* port, const char* driver, const char* sysObjectId) override;
  LONG SetAttribute(void* session, const char* name, const void* value) override;
  LONG GetValueBoolean(void* session, const char* name, WORD index, WORD* value) override;
  LONG GetValueInteger(void* session, const char* name, WORD index, LONG* value) override;
  LONG GetValueUInteger(void* session, const char* name, WORD index, DWORD* value) override;
  LONG GetValueString(void* session, const char* name, WORD index, char* buffer, DWORD size) override;
  LONG GetNumberOfInputTrayInfo(void* session, LONG* count) override;
  LONG GetInputTrayInfo(void* session, WORD index, InputTrayInfo* tray) override;

 private:
  struct Loader {
    HMODULE(WINAPI* loadEx)(LPCSTR, HANDLE, DWORD) = nullptr;
    BOOL(WINAPI* free)(HMODULE) = nullptr;
    FARPROC(WINAPI* proc)(HMODULE, LPCSTR) = nullptr;
  };
  bool Bind();
  // The library for one call: the session's, else a fresh load (freed by
  // Release).
  HMODULE Acquire();
  void Release(HMODULE module);
  FARPROC Export(HMODULE module, const char* name);

  std::string path_;
  bool hasPath_ = false;
  Loader loader_;
  HMODULE session_ = nullptr;
};

// Answers from printer data "LM_<attribute>" and the "LM_InputTray" block.
class CADCIFLocal : public CADCInterface {
 public:
  explicit CADCIFLocal(HANDLE printer) : printer_(printer) {}
  bool SetQueryDllPath(const char*) override { return true; }
  void* OpenDevice(const char*, const char*, LONG) override { return reinterpret_cast<void*>(1); }
  LONG CloseDevice(void*) override { return 0; }
  LONG SelectDevice(void* session, HWND owner, const char* port, const char* driver, const char* sysObjectId) override;
  LONG SetAttribute(void*, const char*, const void*) override { return 0; }
  LONG GetValueBoolean(void* session, const char* name, WORD index, WORD* value) override;
  LONG GetValueInteger(void* session, const char* name, WORD index, LONG* value) override;
  LONG GetValueUInteger(void* session, const char* name, WORD index, DWORD* value) override;
  LONG GetValueString(void* session, const char* name, WORD index, char* buffer, DWORD size) override;
  LONG GetNumberOfInputTrayInfo(void* session, LONG* count) override;
  LONG GetInputTrayInfo(void* session, WORD index, InputTrayInfo* tray) override;

  // The paper-type name of a monitor media code ("Anything" when unknown).
  static const char* MediaName(LONG code);

 private:
  LONG ReadExact(const char* name, void* buffer, DWORD size);
  bool ReadTrays(std::vector<BYTE>& block);

  HANDLE printer_;
};

}  // namespace Qvpf
