// The job-information data that the document-event handler of the
// user-interface plug-in sends the render plug-in: read from the job's
// ".fif" file at StartDoc or taken from the four-letter escapes, parsed by
// the receiver, which keeps its blocks for the job.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jobinfo/JobInfo.h"
#include "win/printoem.h"
#include "win/winddi.h"
#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
}

namespace Rk {

class COemPdev;

// Escape codes in memory order (their bytes read j, T, V, L ...).
inline constexpr DWORD kEscapeSendData = 'j' | 'T' << 8 | 'V' << 16 | 'L' << 24;     // 'jTVL'
inline constexpr DWORD kEscapeBeginSession = 'l' | 'T' << 8 | 'V' << 16 | 'L' << 24;  // 'lTVL'
inline constexpr DWORD kEscapeQuery = 'm' | 'T' << 8 | 'V' << 16 | 'L' << 24;         // 'mTVL'
inline constexpr DWORD kEscapeOpenDataFile = 'n' | 'T' << 8 | 'V' << 16 | 'L' << 24;  // 'nTVL'
inline constexpr DWORD kEscapeUnsupported = 'o' | 'T' << 8 | 'V' << 16 | 'L' << 24;   // 'oTVL'
// Multi-character constants, most significant byte first.
inline constexpr DWORD kEscapeJobInfoBlock = 0x51565056;  // 'QVPV'
inline constexpr DWORD kJobInfoBlockSignature = 0x51565053;  // 'QVPS'
inline constexpr DWORD kQueryEscSupport = 8;

inline constexpr DWORD kJobInfoDataMagic = 0xFFFFFFFE;
inline constexpr DWORD kJobInfoEndRecord = 0xFFFFFFFF;

// The escape body behind the numbered private escapes; 0 for a code it
// does not answer.
using RenderEscapeFn = LONG (*)(SURFOBJ* surface, ULONG code, ULONG inSize, const void* in, ULONG outSize,
                                void* out);
LONG RenderEscape(SURFOBJ* surface, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);

class CJobInfoReceiver {
 public:
  CJobInfoReceiver();
  virtual ~CJobInfoReceiver();
  CJobInfoReceiver(const CJobInfoReceiver&) = delete;
  CJobInfoReceiver& operator=(const CJobInfoReceiver&) = delete;

  // `size` when every record was taken, -1 for a bad header or when any
  // record failed (the walk goes on after it).
  virtual LONG Parse(Qvpf::IDeviceModelMgr* manager, DWORD size, const BYTE* data, SURFOBJ* surface);
  virtual bool ApplySettings(Qvpf::IDeviceModelMgr* manager, DWORD size, const BYTE* data);
  virtual bool HandleAccounting(SURFOBJ* surface, DWORD size, const BYTE* data);

  // Stores a serialised block (magic "IJvQ", version 2); false when refused.
  bool StoreBlock(const BYTE* data, DWORD size);
  // Puts the sealed secrets of record 0x200A back into the stored block.
  bool RestoreSecrets(const BYTE* data, DWORD size);

  bool pageStarted = false;
  bool blockReceived = false;
  bool delayedPending = false;
  std::vector<BYTE> delayedData;
  DWORD delayedCode = 0x5029;
  DWORD values[2] = {};
  bool valuesSet = false;
  Qvpf::JobInfoBlock* Block() { return block_.get(); }
  // Side buffer `index`: 0 record 0x2003, 1 the settings block, 2 record
  // 0x2005, 3 record 0x2006.
  const Qvpf::JobInfoSideBuffer& Side(int index) { return block_.get()->side[index]; }

 protected:
  Qvpf::CJobInfo block_;
};

// The receiver made for the host-based core: accounting data runs the
// escape 0x5007 of the render side.
class CJobInfoReceiverUni : public CJobInfoReceiver {
 public:
  explicit CJobInfoReceiverUni(RenderEscapeFn escape = &RenderEscape) : escape_(escape) {}
  bool HandleAccounting(SURFOBJ* surface, DWORD size, const BYTE* data) override;

 private:
  RenderEscapeFn escape_;
};

class CJobInfoFileLoader {
 public:
  virtual ~CJobInfoFileLoader() = default;
  // True when the file was read or there was none.
  virtual bool Run(COemPdev* object, DWORD jobId, SURFOBJ* surface);
  // The full path of the job's ".fif" file in the user's temporary folder.
  virtual bool GetFileName(HANDLE printer, DWORD jobId, std::u16string& path);
  // 0 when the path is not readable, -1 when it could not be opened, read
  // whole or held in memory, else the file's size. The file is deleted once
  // it was opened and read.
  virtual LONG ReadAndDelete(Qvpf::IDeviceModelMgr* manager, CJobInfoReceiver* receiver, const WCHAR* path,
                             SURFOBJ* surface);
};

// The four-letter escapes; 0 when not handled (the hook then asks the
// render side's escape body), 1 done, -1 refused, or the query's size.
class CPrivateEscapeHandler {
 public:
  explicit CPrivateEscapeHandler(RenderEscapeFn escape = &RenderEscape) : escape_(escape) {}
  virtual ~CPrivateEscapeHandler() = default;
  // The surface's dhpdev is the core's device object.
  virtual LONG Escape(SURFOBJ* surface, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);
  virtual LONG QuerySupport(ULONG inSize, const void* in);
  virtual LONG SetJobInfoBlock(COemPdev* object, ULONG inSize, const void* in);
  virtual LONG SendData(SURFOBJ* surface, COemPdev* object, ULONG inSize, const void* in, ULONG outSize,
                        void* out);
  virtual LONG Query(PDEVOBJ devobj, ULONG inSize, const void* in, ULONG outSize, void* out);
  virtual LONG BeginSession(COemPdev* object, ULONG inSize, const void* in);
  virtual LONG OpenDataFile(COemPdev* object, ULONG inSize, const void* in);
  virtual LONG Unsupported() { return 0; }
  virtual bool IsCodeInList(DWORD code, const DWORD* list);

 private:
  RenderEscapeFn escape_;
};

}  // namespace Rk
