// A print file that holds a form to register on the device: where its page
// data starts (after its own header line) and ends (at its last universal
// exit, or at the end when job-information comments follow that exit).
#pragma once

#include <string>

#include "util/QvFile.h"

namespace Qvpf {

class CQvFormFile : public CQvFile {
 public:
  enum Kind : WORD { kNotScanned = 0, kPlLine = 1, kPjlLanguage = 2, kWithJobInfo = 3 };

  // Mode 0 reads. The extension text (such as ".prn") is cut from the
  // document name.
  virtual bool Open(const WCHAR* path, int mode, const std::u16string& extension);
  using CQvFile::Open;

  // The file name without its folder, and without the extension text when
  // that is the name's last four characters.
  std::u16string GetDocumentName() const;

  // Moves to an absolute position; false when the file is closed or the
  // move fails.
  bool Seek(DWORD position);
  DWORD Tell();

  WORD kind = kNotScanned;
  DWORD size = 0;
  DWORD bodyStart = 0;
  DWORD bodyEnd = 0;

 private:
  std::u16string path_;
  std::u16string extension_;
};

// Finds the header line and the last universal exit; false (kind and
// positions then mean nothing) when the file lacks either, has a 0 byte in
// its last 1,024 bytes, a line longer than 1,024 bytes, or an empty body.
bool ScanFormFile(CQvFormFile& file);

// The number of bytes the body holds (to the end of the file for kind 3).
DWORD FormBodyLength(const CQvFormFile& file);

}  // namespace Qvpf
