// A second process for the registry tests: on the machine folder named by
// QV_MACHINE, "set <key> <name> <number>" writes a DWORD below HKCU and
// "get <key> <name>" prints it; "crash <key> <name> <number>" writes and then
// dies without closing the database; "delete <key> -" deletes the key and
// what is below it. Exit code: the registry error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stand/machine.h"
#include "win/registry.h"

int main(int argc, char** argv) {
  if (argc < 4) return 87;
  std::u16string key = Stand::ToUtf16(argv[2]);
  std::u16string name = Stand::ToUtf16(argv[3]);
  HKEY h = nullptr;
  bool crash = !strcmp(argv[1], "crash");
  if ((crash || !strcmp(argv[1], "set")) && argc == 5) {
    if (LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr))
      return static_cast<int>(e);
    DWORD v = static_cast<DWORD>(strtoul(argv[4], nullptr, 10));
    LONG e = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(h);
    if (crash) _exit(static_cast<int>(e));
    return static_cast<int>(e);
  }
  if (!strcmp(argv[1], "delete")) return static_cast<int>(RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()));
  if (!strcmp(argv[1], "get")) {
    if (LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h)) return static_cast<int>(e);
    DWORD v = 0, size = sizeof v, type = 0;
    LONG e = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(h);
    if (e) return static_cast<int>(e);
    printf("%u\n", v);
    return 0;
  }
  return 87;
}
