// A second process for the named-object tests, on the machine folder named by
// QV_MACHINE. Each command prints its answers as lines on stdout:
//   hold-mutex NAME     creates NAME owned, prints "ready <last error>", then
//                       waits for stdin to close and ends still owning it
//   hold-event NAME     creates a manual-reset event, the same way
//   wait-mutex NAME MS  prints the result of a wait on it (and releases it)
//   set-event NAME      opens NAME and sets it
//   release-semaphore NAME N   prints the previous count, or "error <n>"
//   count NAME FILE N   N times, under the mutex, adds one to the number in FILE
//   open-event NAME     prints the last error of OpenEventW
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "stand/machine.h"
#include "win/kernel.h"

namespace {

void Line(const std::string& text) {
  printf("%s\n", text.c_str());
  fflush(stdout);
}

void WaitForStdinToClose() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 87;
  std::string command = argv[1];
  std::u16string name = Stand::ToUtf16(argv[2]);
  if (command == "hold-mutex" || command == "hold-event") {
    HANDLE h = command == "hold-mutex" ? CreateMutexW(nullptr, TRUE, name.c_str())
                                       : CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    Line((h ? "ready " : "failed ") + std::to_string(GetLastError()));
    WaitForStdinToClose();
    return 0;  // ends with the handle open and, for a mutex, owned
  }
  if (command == "wait-mutex" && argc == 4) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    DWORD r = WaitForSingleObject(h, DWORD(strtoul(argv[3], nullptr, 10)));
    Line(std::to_string(r));
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(h);
    return 0;
  }
  if (command == "set-event") {
    HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!h || !SetEvent(h)) return int(GetLastError() & 0xFF) | 1;
    return 0;
  }
  if (command == "release-semaphore" && argc == 4) {
    HANDLE h = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name.c_str());
    LONG previous = -1;
    if (!h || !ReleaseSemaphore(h, LONG(strtol(argv[3], nullptr, 10)), &previous))
      Line("error " + std::to_string(GetLastError()));
    else
      Line(std::to_string(previous));
    return 0;
  }
  if (command == "count" && argc == 5) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    long rounds = strtol(argv[4], nullptr, 10);
    for (long i = 0; i < rounds; ++i) {
      DWORD r = WaitForSingleObject(h, 30000);
      if (r != WAIT_OBJECT_0) return 3;
      long n = 0;
      {
        std::ifstream in(argv[3]);
        in >> n;
      }
      {
        std::ofstream out(argv[3], std::ios::trunc);
        out << n + 1;
      }
      if (!ReleaseMutex(h)) return 4;
    }
    return 0;
  }
  if (command == "open-event") {
    HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    Line(std::to_string(h ? 0 : GetLastError()));
    return 0;
  }
  return 87;
}
