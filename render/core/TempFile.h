// Temporary files of the render side (page spools, image data, a job's file
// copy) with the disk-full retry, their bookkeeping in the registry while
// they exist, the sweep of those a crashed job left behind, and the creation
// of output folders level by level.
#pragma once

#include "windows.h"

namespace Rk {

// The piece a gathering file hands to the file system: whole pieces at
// multiples of it cost the file system least.
inline constexpr DWORD kTempFileGather = 64 * 1024;

struct TempFileContext {
  HMODULE module;  // holds the prompt texts; may be null
  HANDLE file;     // INVALID_HANDLE_VALUE when none is open
  WCHAR name[MAX_PATH];
  DWORD size;      // the highest position written
  DWORD position;  // as the context knows it
  DWORD open;      // 1 while usable
  // A gathering file's last piece, the file's bytes from gatherStart (a
  // multiple of kTempFileGather) to its size; the first gatherWritten of
  // them are in the file already. Null for a file written at once.
  BYTE* gather;
  DWORD gatherStart;
  DWORD gatherFilled;
  DWORD gatherWritten;
};

// Results: 0 or a count on success, -1 on failure.
int InitTempFile(TempFileContext* context, bool cleanUp, HMODULE module);
// With `gather` (kTempFileGather bytes of the caller's, kept until the file
// is deleted), the bytes written at the file's end gather there and reach
// the file a whole piece at a time, at multiples of the piece, or at a read
// or FlushTempFile; a full disk is asked about when they go. For a file
// written mostly at its end in small and unaligned runs (the page spool).
int CreateTempFile(TempFileContext* context, BYTE* gather = nullptr);
int DeleteTempFile(TempFileContext* context);
int WriteTempFile(TempFileContext* context, const void* data, DWORD length);
int ReadTempFile(TempFileContext* context, void* buffer, DWORD length);
int SeekTempFile(TempFileContext* context, LONG offset);
int SeekTempFileEnd(TempFileContext* context);
int GetTempFileSize(TempFileContext* context);
// Hands a gathering file's held bytes to the file.
int FlushTempFile(TempFileContext* context);
// IDOK or IDCANCEL; IDCANCEL for a null context.
int PromptDiskFull(TempFileContext* context);
// 1 with a new unique name ("QVP....tmp" in the temp, Windows, system or
// current folder); 0 when no folder gives one, or for a null buffer.
int MakeTempFileName(WCHAR buffer[MAX_PATH]);
// True for a name MakeTempFileName makes.
bool IsOwnTempFileName(const WCHAR* path);

// ---- Registry bookkeeping ----------------------------------------------
// The bookkeeping lives under HKLM, "<driver path>TempFile\<path with />".
// The driver path is the fixed product path until the first document of
// the process names the printer's per-user root.
void SetTempRegistryPrinter(HANDLE printer);
int RegisterTempFile(const WCHAR* path);
int UnregisterTempFile(const WCHAR* path);
int DeleteStaleTempFiles();
void PathToKeyName(WCHAR* path);

// -1 when a folder could not be made and the warning was confirmed, -2 when
// the warning could not be shown; 0 when every folder exists.
int CreateFolderPath(HMODULE module, const WCHAR* path);

}  // namespace Rk
