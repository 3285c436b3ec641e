#include "FormFile.h"

#include <cstring>

namespace Qvpf {

namespace {

constexpr DWORD kLineMax = 1024;
constexpr DWORD kTailMax = 1024;
constexpr char kUel[] = "%-12345X";
constexpr char kJobInfoEnd[] = "@PJL COMMENT QVJOBINFO END";

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The file's bytes from its start, read in blocks: a read a byte would cost
// a system call each. `position` is where the next byte lies.
struct HeadReader {
  CQvFormFile& file;
  char block[4096];
  DWORD have = 0;
  DWORD at = 0;
  DWORD position = 0;
  int Next() {
    if (at == have) {
      at = 0;
      have = file.Read(block, sizeof block);
      if (have == 0 || have > sizeof block) {
        have = 0;
        return -1;
      }
    }
    ++position;
    return static_cast<unsigned char>(block[at++]);
  }
};

// One line without its "\n"; false at the end of the file or for a line
// longer than the buffer.
bool ReadLine(HeadReader& file, char (&line)[kLineMax + 1]) {
  DWORD length = 0;
  for (;;) {
    const int c = file.Next();
    if (c < 0) return false;
    if (c == '\n') break;
    if (length == kLineMax) {
      if (c != '\r' || file.Next() != '\n') return false;
      break;
    }
    line[length++] = static_cast<char>(c);
  }
  line[length] = '\0';
  return true;
}

}  // namespace

bool CQvFormFile::Open(const WCHAR* path, int mode, const std::u16string& extension) {
  path_ = path ? path : u"";
  if (!CQvFile::Open(path, mode)) return false;
  extension_ = extension;
  return true;
}

std::u16string CQvFormFile::GetDocumentName() const {
  if (path_.empty()) return {};
  const size_t slash = path_.rfind(u'\\');
  std::u16string name = slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
  if (!extension_.empty() && name.size() >= 4) {
    const size_t at = name.rfind(extension_);
    if (at != std::u16string::npos && at == name.size() - 4) name.erase(at);
  }
  return name;
}

bool CQvFormFile::Seek(DWORD position) {
  if (!file_) return false;
  LARGE_INTEGER to{};
  to.QuadPart = position;
  return SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) != FALSE;
}

DWORD CQvFormFile::Tell() {
  LARGE_INTEGER zero{}, here{};
  if (!file_ || !SetFilePointerEx(file_, zero, &here, FILE_CURRENT)) return 0;
  return static_cast<DWORD>(here.QuadPart & 0xFFFFFFFFu);
}

bool ScanFormFile(CQvFormFile& file) {
  file.kind = CQvFormFile::kNotScanned;
  if (!file.Seek(0)) return false;
  char line[kLineMax + 1];
  {
    HeadReader head{file};
    while (file.kind == CQvFormFile::kNotScanned) {
      if (!ReadLine(head, line)) return false;
      if (StartsWith(line, "@PL>"))
        file.kind = CQvFormFile::kPlLine;
      else if (StartsWith(line, "@PJL ENTER LANGUAGE="))
        file.kind = CQvFormFile::kPjlLanguage;
    }
    file.bodyStart = head.position;
  }

  const DWORD size = file.GetSize();
  // The tail in one read, into the end of a terminated buffer, then looked
  // through backwards.
  char tail[kTailMax + 1];
  tail[kTailMax] = '\0';
  const DWORD taken = size < kTailMax ? size : kTailMax;
  if (taken && (!file.Seek(size - taken) || file.Read(tail + (kTailMax - taken), taken) != taken)) return false;
  bool found = false;
  for (DWORD back = 1; back <= taken && !found; ++back) {
    const DWORD position = size - back;
    const char* at = tail + (kTailMax - back);
    if (*at == '\0') return false;
    if (*at == '\n' && StartsWith(at + 1, kJobInfoEnd)) file.kind = CQvFormFile::kWithJobInfo;
    if (*at == '\x1B' && StartsWith(at + 1, kUel)) {
      file.bodyEnd = position;
      found = true;
    }
  }
  file.size = size;
  // An exit at or before the header line leaves no body.
  return found && file.bodyEnd > file.bodyStart;
}

DWORD FormBodyLength(const CQvFormFile& file) {
  const DWORD end = file.kind == CQvFormFile::kWithJobInfo ? file.size : file.bodyEnd;
  return end > file.bodyStart ? end - file.bodyStart : 0;
}

}  // namespace Qvpf
