// The PJL job header and trailer the monitor puts around a managed job, and
// the scanner that learns from the job's first data what it carries.
#include <cstdio>
#include <cstring>

#include "portio.h"
#include "statusblock.h"

namespace Statmon {
namespace {

constexpr DWORD kHeaderCapacity = 1024;

// Appends text to out[0..*at) within capacity - 1 characters.
void Put(char* out, DWORD capacity, DWORD* at, const char* text, size_t length) {
  if (*at + 1 >= capacity) return;
  size_t room = capacity - 1 - *at;
  if (length > room) length = room;
  memcpy(out + *at, text, length);
  *at += static_cast<DWORD>(length);
  out[*at] = 0;
}
void Put(char* out, DWORD capacity, DWORD* at, const char* text) { Put(out, capacity, at, text, strlen(text)); }

// An identifier as the job lines carry it: at most 80 characters.
const char* Identifier(const char* id, char* copy) {
  size_t n = id ? strnlen(id, 80) : 0;
  memcpy(copy, id, n);
  copy[n] = 0;
  return copy;
}

bool Begins(const BYTE* line, size_t length, const char* text) {
  size_t n = strlen(text);
  return length >= n && memcmp(line, text, n) == 0;
}

// Where the line beginning at `at` ends (after its line feed, or at the end).
size_t PjlLineEnd(const BYTE* data, size_t at, size_t length) {
  const void* lf = memchr(data + at, '\n', length - at);
  return lf ? static_cast<size_t>(static_cast<const BYTE*>(lf) - data) + 1 : length;
}

// The first universal exit sequence in data, or length when there is none.
size_t FindUel(const BYTE* data, size_t length) {
  for (size_t i = 0; i + kUelLength <= length; ++i)
    if (data[i] == 0x1B && memcmp(data + i, kUel, kUelLength) == 0) return i;
  return length;
}

void CopyId(char* target, const char* source) {
  size_t n = strnlen(source, 80);
  memcpy(target, source, n);
  target[n] = 0;
}

}  // namespace

DWORD BuildJobHeader(char* out, const HeaderRequest& request, const PortRecord* port) {
  if (!out || !port) return 0;
  out[0] = 0;
  if (!request.statusLines && !request.jobLine) return 0;
  DWORD at = 0;
  Put(out, kHeaderCapacity, &at, kUel, kUelLength);
  if (request.statusLines) {
    Put(out, kHeaderCapacity, &at, "@PJL USTATUS DEVICE=ON\r\n");
    Put(out, kHeaderCapacity, &at, "@PJL USTATUS JOB=ON\r\n");
    Put(out, kHeaderCapacity, &at, "@PJL USTATUS PAGE=ON\r\n");
    Put(out, kHeaderCapacity, &at, "@PJL INFO STATUS\r\n");
  }
  if (request.jobLine) {
    char id[81];
    Identifier(request.identifier, id);
    char line[256];
    if (port->portKind & kNetworkPort) {
      snprintf(line, sizeof line, "@PJL SET JOBATTR=\"@JCID=%s\"\r\n", id);
    } else {
      char name[100] = "";
      if (request.name) snprintf(name, sizeof name, " NAME=\"%s\"", id);
      snprintf(line, sizeof line, "@PJL JOB%s%s\r\n", name, "");
    }
    Put(out, kHeaderCapacity, &at, line);
  }
  return at;
}

DWORD BuildJobTrailer(char* out, DWORD capacity, const TrailerRequest& request, const PortRecord* port) {
  if (!out || !port || capacity == 0) return 0;
  out[0] = 0;
  if (!request.endOfJob) return 0;
  DWORD at = 0;
  // Every trailer leaves the page data first, so that its end-of-job line
  // reaches the job language and not the page interpreter.
  if (port->ctrlDTrailer) Put(out, capacity, &at, "\x04", 1);
  Put(out, capacity, &at, kUel, kUelLength);
  char id[81];
  Identifier(request.identifier, id);
  char name[100] = "";
  if (request.name) snprintf(name, sizeof name, " NAME=\"%s\"", id);
  char line[128];
  snprintf(line, sizeof line, "@PJL EOJ%s\r\n", name);
  Put(out, capacity, &at, line);
  Put(out, capacity, &at, kUel, kUelLength);
  return at;
}

void ClearScannerState(PortRecord* port) {
  port->pdlKind = 0;
  port->postScriptJob = 0;
  port->pjlJobSeen = 0;
  port->languageSeen = 0;
  port->clientIdInData = 0;
  port->jobClientId[0] = 0;
  port->trailerClientId[0] = 0;
}

void ScanJobData(PortRecord* port, BYTE* data, DWORD length) {
  if (!port) return;
  port->clientIdInData = 0;
  if (port->pdlKind == 1 || port->pdlKind == 2) return;
  if (!data) length = 0;
  size_t start = 0;
  if (!Begins(data, length, kUel)) {
    // A ticket may stand in front of the job's own PJL: scan from its
    // universal exit on, but the bytes before it are data to be sent.
    start = FindUel(data, length);
    if (start == length) {
      if (Begins(data, length, "%!PS-Adobe")) {
        port->pdlKind = 1;
        port->postScriptJob = 1;
      } else {
        port->pdlKind = -1;
        port->postScriptJob = 0;
      }
      CopyId(port->trailerClientId, port->jobClientId);
      return;
    }
  } else {
    port->pjlJobSeen = 1;
  }
  port->languageSeen = 0;
  size_t at = start + kUelLength;
  while (at < length && !port->languageSeen) {
    size_t end = PjlLineEnd(data, at, length);
    BYTE* line = data + at;
    size_t n = end - at;
    static constexpr char kJcid[] = "@PJL SET JOBATTR=\"@JCID=";
    if (Begins(line, n, "@PJL JOB")) {
      if (n > 14 && Begins(line + 14, n - 14, "PRINTER"))
        UpdateJobStatus(port, 0x1000000, TRUE);
      else if (n > 14 && Begins(line + 14, n - 14, "DIRECTFAX"))
        UpdateJobStatus(port, 0x10000000, TRUE);
    } else if (Begins(line, n, kJcid)) {
      port->clientIdInData = 0;
      size_t v = 24;
      if (v < n && line[v] == '"') {
        memset(line + 18, ' ', 6);  // an empty identifier names nothing
      } else {
        port->jobClientId[0] = 0;
        size_t k = 0;
        while (v + k < n && line[v + k] != '"' && line[v + k] != '\r' && line[v + k] != '\n' && k < 80) {
          port->jobClientId[k] = static_cast<char>(line[v + k]);
          ++k;
        }
        port->jobClientId[k] = 0;
        port->clientIdInData = 1;
      }
    } else if (Begins(line, n, "@PJL ENTER")) {
      port->languageSeen = 1;
      const BYTE* lang = n > 20 ? line + 20 : nullptr;
      size_t rest = n > 20 ? n - 20 : 0;
      if (lang && Begins(lang, rest, "POSTSCRIPT") && !port->postScriptJob) {
        port->pdlKind = 1;
        port->postScriptJob = 1;
      } else if (lang && (Begins(lang, rest, "PCLXL") || Begins(lang, rest, "TZGL"))) {
        port->pdlKind = 2;
        port->postScriptJob = 0;
      }
      CopyId(port->trailerClientId, port->jobClientId);
    }
    at = end;
  }
  if (port->pdlKind == 0) port->pdlKind = -1;
}

}  // namespace Statmon
