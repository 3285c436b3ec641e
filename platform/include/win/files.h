// Files, folders and paths: kernel32 file calls, the shlwapi path helpers,
// the shell's known folders and the CRT wide file calls. Paths are Windows
// paths, mapped into the machine folder by the path layer (stand/paths.h).
// Implemented in platform/files.
#pragma once

#include <cstdio>

#include "win/kernel.h"
#include "win/types.h"

// ---- Access, sharing, creation --------------------------------------------

#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef GENERIC_READ
// The guard tests GENERIC_READ alone, so a header that defines it earlier must define the other
// three as well.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#endif
// The same bit has a file and a folder meaning: reading data from a file is listing entries in a
// folder, and 0x0002 likewise is writing data or adding a file.
#define FILE_READ_DATA 0x0001
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_ADD_FILE 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100

// Sharing says what other opens may do while this handle lives; 0 shares nothing. A later open has
// to fit the earlier handles' sharing, and its own sharing has to allow the access they hold.
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// Choices, not bits. CREATE_ALWAYS empties an existing file while OPEN_ALWAYS keeps its contents,
// so mixing them up loses data.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_DEVICE 0x00000040
// Means "no other attribute" and is meaningful just on its own.
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000
// Has every bit set, so compare with it before testing a bit: for a missing file, value &
// FILE_ATTRIBUTE_DIRECTORY is 0x10 and looks like a folder.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Flags travel in the same CreateFileW argument as the attributes; they use the high bits, from
// 0x02000000 up, so the two sets can be ORed.
#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
// Windows requires this flag to open a handle on a folder.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Also a legal low half of a size: a file of 4,294,967,295 bytes gives it too. GetLastError tells
// the cases apart; GetFileSizeEx avoids the question.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

#ifndef PAGE_READONLY
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#endif
#define SEC_COMMIT 0x08000000
// The view's access must be permitted by the PAGE_* protection the mapping was created with: a
// writable view needs PAGE_READWRITE.
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif
#ifndef ERROR_BAD_NET_NAME
#define ERROR_BAD_NET_NAME 67L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif

// ---- Structures --------------------------------------------------------------

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      // The union and struct are named here, so the position is reached as u.s.Offset. It is split
      // into halves: 5 GiB, 0x140000000, is OffsetHigh 1 and Offset 0x40000000.
      DWORD Offset;
      DWORD OffsetHigh;
    } s;
    PVOID Pointer;
  } u;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes first, so the pair cannot be read in place as a little-endian 64-bit
  // number. Combine it as ((ULONGLONG)high << 32) | low.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // The bare name without its folder; join it to the searched folder before opening it.
  WCHAR cFileName[MAX_PATH];
  // An 8.3 name needs 8 + 1 + 3 units and a terminator, 13 in total, so it fits.
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// GetFileExMaxInfoLevel is the bound of the enumeration, not a level to ask for.
typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The volume serial number with both halves of the file index identifies a file, so two handles
  // can be compared even when their paths differ.
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// Only FileBasicInfo is answered; every other class fails with 87.
typedef enum _FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0, FileStandardInfo = 1 } FILE_INFO_BY_HANDLE_CLASS;

// ChangeTime is the file system's own: it moves with every change of the
// file's bytes or metadata, and no call sets it.
typedef struct _FILE_BASIC_INFO {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  // Four 8-byte times and this DWORD make 36 bytes; alignment rounds the record up to the 40
  // asserted below.
  DWORD FileAttributes;
} FILE_BASIC_INFO, *PFILE_BASIC_INFO;

static_assert(sizeof(WIN32_FIND_DATAW) == 592, "WIN32_FIND_DATAW layout");
// The narrow record holds 44 + 260 + 14 = 318 bytes and is padded to 320; the wide one is 44 + 520
// + 28 = 592 with no padding.
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "WIN32_FIND_DATAA layout");
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36, "WIN32_FILE_ATTRIBUTE_DATA layout");
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52, "BY_HANDLE_FILE_INFORMATION layout");
static_assert(sizeof(FILE_BASIC_INFO) == 40, "FILE_BASIC_INFO layout");
// The union stays 8 bytes in both builds because of its two DWORDs; the pointer-sized members
// around it make the difference: 3 * 8 + 8 = 32 against 3 * 4 + 8 = 20.
static_assert(sizeof(OVERLAPPED) == (sizeof(void*) == 8 ? 32 : 20), "OVERLAPPED layout");

// ---- Known folders -------------------------------------------------------------

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_COMMON_DOCUMENTS 0x002E
// Flags are ORed into the folder number and removed with the mask: 0x801A & ~0xFF00 leaves 0x1A,
// CSIDL_APPDATA.
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// CRT sharing flags of _wfsopen.
#define _SH_DENYRW 0x10
// Names say what is denied, the reverse of FILE_SHARE_*: this one still lets others read. They are
// choices, not bits, although 0x30 equals 0x10 | 0x20.
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

typedef int errno_t;  // as in win/text.h

extern "C" {

// ---- Files -----------------------------------------------------------------------

BOOL CloseHandle(HANDLE hObject);  // core (stand/handles.h); closes files, finds, mappings

// Failure is INVALID_HANDLE_VALUE, not NULL, so a plain null test misses it.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// At the end of a file a synchronous read succeeds with 0 bytes read, so a loop has to check the
// count as well as the result.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// Without the high pointer the distance is a signed 32-bit value. With it the two form one signed
// 64-bit number, so moving back by 1 needs -1 in both halves.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Cuts or extends the file at the current position, so set the file pointer first.
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
// A null pointer leaves that time as it is.
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize);

BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL DeleteFileA(LPCSTR lpFileName);
// TRUE refuses to overwrite, the opposite sense to MOVEFILE_REPLACE_EXISTING.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

DWORD GetFileAttributesW(LPCWSTR lpFileName);
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// The first entry is already in the record on return, so handle it before calling FindNextFileW,
// as in a do-while loop. Failure is INVALID_HANDLE_VALUE.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// With uUnique 0 a free number is chosen and the empty file created, which reserves the name;
// another value just builds the name. The output buffer needs MAX_PATH units.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
// On success the length excludes the terminator; when the buffer is too small the result is the
// size needed including it. A result at or above nBufferLength therefore means nothing usable was
// written.
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// Failure is NULL here, unlike CreateFileW. A maximum size of 0 takes the file's current size, so
// an empty file cannot be mapped that way.
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
// The offset must be a multiple of the system's allocation granularity; map from the lower
// boundary and add the remainder to the pointer. A byte count of 0 maps to the end.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// ---- Paths and folders ---------------------------------------------------------

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
// Changes the folder for the whole process, so relative paths used by other threads move with it.
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
// lpFilePart receives a pointer into lpBuffer, valid as long as that buffer is. The path is worked
// out from its text, so success does not mean the file exists.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);

// Success is S_OK, which is 0, so test it with SUCCEEDED. The BOOL form below has the opposite
// sense and a different argument order.
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);
// Creates missing parent folders too and returns a Win32 error code, 0 for success.
int SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);

// shlwapi (buffers of MAX_PATH characters where the call writes).
BOOL PathFileExistsW(LPCWSTR pszPath);
BOOL PathFileExistsA(LPCSTR pszPath);
BOOL PathIsDirectoryW(LPCWSTR pszPath);
BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore);
// A fully qualified pszFile replaces pszDir instead of being appended, so the result can lie
// outside pszDir. NULL reports failure.
LPWSTR PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile);
BOOL PathRemoveFileSpecW(LPWSTR pszPath);
LPWSTR PathFindFileNameW(LPCWSTR pszPath);
// Without an extension the result points at the terminating null, not NULL, so test the character
// it points to. It points into the caller's string.
LPWSTR PathFindExtensionW(LPCWSTR pszPath);
BOOL PathRenameExtensionW(LPWSTR pszPath, LPCWSTR pszExt);
void PathRemoveExtensionW(LPWSTR pszPath);
LPWSTR PathAddBackslashW(LPWSTR pszPath);
LPWSTR PathRemoveBackslashW(LPWSTR pszPath);
BOOL PathIsRelativeW(LPCWSTR pszPath);
BOOL PathIsUNCW(LPCWSTR pszPath);
void PathStripPathW(LPWSTR pszPath);

// shell32: Windows' splitting of a command line. The result is one block
// (pointers, a NULL after the last, then the texts) freed with LocalFree.
// An empty line gives the program's own path (GetModuleFileNameW) as the
// only element. Implemented with the loader (platform/modules).
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// ---- CRT wide file calls ------------------------------------------------------------
// Text mode (the default, or "t") writes "\n" as CR LF and reads CR LF as "\n";
// "b" is binary. The streams are ordinary FILE* for fread/fwrite/fprintf/fclose.

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
FILE* _wfsopen(const WCHAR* filename, const WCHAR* mode, int shflag);
errno_t _wfopen_s(FILE** pFile, const WCHAR* filename, const WCHAR* mode);
// These calls follow the C convention of 0 for success and -1 for failure, the reverse of
// DeleteFileW and its kin.
int _wremove(const WCHAR* path);
int _wunlink(const WCHAR* path);
int _wrename(const WCHAR* oldname, const WCHAR* newname);
int _waccess(const WCHAR* path, int mode);
int _wmkdir(const WCHAR* dirname);
int _wrmdir(const WCHAR* dirname);

}  // extern "C"
