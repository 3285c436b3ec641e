/*
 * Wraps one Win32 file handle, with null meaning closed. Open gives up any earlier handle first
 * and stores the new one only on success, so a failed open leaves the object closed. ReadByte goes
 * through Read, while IsEnd and GetSize measure by moving the file pointer to the end and putting
 * it back.
 */
#include "util/QvFile.h"

namespace Qvpf {

CQvFile::~CQvFile() {
  if (file_) CloseHandle(file_);
}

bool CQvFile::Open(const WCHAR* fileName, int mode) {
  Close();
  HANDLE h;
  if (mode == 1)
    h = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  else
    h = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; storing it would slip
  // past the null checks in the other methods.
  if (h == INVALID_HANDLE_VALUE || !h) return false;
  file_ = h;
  return true;
}

void CQvFile::Close() {
  if (!file_) return;
  CloseHandle(file_);
  file_ = nullptr;
}

int CQvFile::ReadByte() {
  BYTE b = 0;
  if (Read(&b, 1) != 1) return -1;
  return b;
}

DWORD CQvFile::Read(void* buffer, DWORD count) {
  if (!file_ || !buffer) return 0;
  DWORD got = 0;
  if (!ReadFile(file_, buffer, count, &got, nullptr)) return 0;
  return got;
}

DWORD CQvFile::Write(const void* buffer, DWORD count) {
  if (!file_ || !buffer) return 0;
  DWORD put = 0;
  if (!WriteFile(file_, buffer, count, &put, nullptr)) return 0;
  return put;
}

bool CQvFile::IsEnd() {
  if (!file_) return true;
  LARGE_INTEGER zero{}, here{}, end{};
  if (!SetFilePointerEx(file_, zero, &here, FILE_CURRENT)) return true;
  if (!SetFilePointerEx(file_, zero, &end, FILE_END)) return true;
  // The pointer now stands at the end; without this step the next read would get nothing.
  if (!SetFilePointerEx(file_, here, nullptr, FILE_BEGIN)) return true;
  return here.QuadPart == end.QuadPart;
}

DWORD CQvFile::GetSize() {
  if (!file_) return 0;
  LARGE_INTEGER zero{}, here{}, end{};
  if (!SetFilePointerEx(file_, zero, &here, FILE_CURRENT)) return 0;
  if (!SetFilePointerEx(file_, zero, &end, FILE_END)) return 0;
  SetFilePointerEx(file_, here, nullptr, FILE_BEGIN);
  return static_cast<DWORD>(end.QuadPart & 0xFFFFFFFFu);
}

}  // namespace Qvpf
