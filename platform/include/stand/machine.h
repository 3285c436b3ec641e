// The stand-in machine: one folder that holds everything a Windows machine
// would keep (registry database, spooler state, drive C:, temp and user
// folders). Chosen by QV_MACHINE, else ~/.local/share/qvpf/machine.
#pragma once

#include <functional>
#include <string>
#include <cstdint>
#include <string_view>

namespace Stand {

// Absolute POSIX path of the machine folder, created on first use. Read
// lazily and again after ResetAll(), so a test can point it elsewhere.
const std::string& MachineRoot();
// The same path without creating it (for tools that only read the machine).
std::string MachineRootLocation();
// Grows each time MachineRoot() is to be read again (ResetAll()): while it
// stands still, MachineRoot() answers the same path.
uint64_t MachineRootGeneration();

// Joins a relative POSIX path below the machine folder.
std::string MachinePath(std::string_view relative);

// Process-wide state registers a reset hook here; ResetAll() runs every hook
// (in registration order) and forgets the cached machine folder. Tests call
// it between cases; product code never does.
void RegisterReset(const char* name, std::function<void()> hook);
void ResetAll();
// Runs only the hooks registered under `name` (the machine folder stays): a
// fuzz target forgets what the last input left in one memo of the process.
void RunReset(std::string_view name);
// Forgets the hooks registered from the code of the loaded object that holds
// `address`: the module loader calls it before that object is unloaded.
void DropResetHooksOf(const void* address);

// UTF-8 <-> UTF-16, replacing malformed input with U+FFFD. For internal use
// (paths, SQLite text); code-page conversions with Windows rules live in
// MultiByteToWideChar / WideCharToMultiByte.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view utf8);

// Appends the UTF-8 form of `text` to `out`. A lone surrogate becomes U+FFFD,
// or, when `strict`, stops the conversion with false.
bool EncodeUtf8(std::u16string_view text, bool strict, std::string& out);

// Length of a NUL-terminated UTF-16 string (0 for NULL).
size_t WLen(const char16_t* s);

}  // namespace Stand
