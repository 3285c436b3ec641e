// Modules of the stand-in: the load rule, pseudo-modules, test hooks and the
// resource blob format shared by the loader and tools/rescomp.
//
// Load rule of LoadLibraryExW(name, 0, flags) (reference-counted; every
// successful load needs one FreeLibrary):
//  0. A name matching a SetModuleLoadFails() hook fails with 126.
//  1. A pseudo-module registered under the name (case-insensitive, ".dll"
//     optional), given bare or with the system folder as its folder
//     ("C:\Windows\System32\kernel32.dll"), is returned. Pseudo-modules
//     keep one handle for the whole process; "kernel32" is always loaded.
//  2. Otherwise the name is a Windows file name: without an extension ".dll"
//     is appended (a trailing "." means "no extension"). A name with a path
//     goes through the path layer; a bare name is tried, first match wins, in
//     the application folder (SetApplicationDirectory, default
//     "C:\Windows\System32"), "C:\Windows\System32", the current directory.
//     Nothing found: 126.
//  3. The file, identified by its host path, is loaded once; further loads
//     only count. An ELF shared object is dlopen()ed and its exported
//     `DllMain(h, DLL_PROCESS_ATTACH, 0)` called if present (FALSE fails the
//     load with 1114 after a DLL_PROCESS_DETACH); the last FreeLibrary calls
//     `DllMain(h, DLL_PROCESS_DETACH, 0)` before dlclose(). A resource blob
//     file becomes a data module. Anything else fails with 193.
//  4. Data-only loads (DONT_RESOLVE_DLL_REFERENCES, LOAD_LIBRARY_AS_DATAFILE,
//     _AS_DATAFILE_EXCLUSIVE, _AS_IMAGE_RESOURCE) never dlopen nor run
//     DllMain: the resources of an ELF file are read from its ".qvrsrc"
//     section, GetProcAddress on the handle fails with 127 and
//     GetModuleHandle does not see it. A data load of a file already loaded
//     as code counts on that code module instead.
// Handles are keys of the module table, never addresses. NULL is the main
// program, whose resources come from the ".qvrsrc" section of its own ELF
// file. Process-wide state is dropped by ResetAll(): every loaded module is
// detached and closed; pseudo-module registrations stay.
//
// ELF carriers: qv_target_resources() (cmake/QvResources.cmake) compiles a
// text source into a C++ file defining
//   extern "C" const unsigned char qv_resources[]   in section ".qvrsrc",
// which is the blob below byte for byte. One resource source per ELF file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/modules.h"

namespace Stand {

struct PseudoExport {
  const char* name;  // NULL for an export by ordinal only
  FARPROC proc;
  WORD ordinal;  // 0 for an export by name only
};

// Any function as an export: ExportOf(&LoadLibraryExA).
template <class F>
FARPROC ExportOf(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Registers a built-in module, or adds exports to one already registered
// (same name rule as LoadLibrary). Registrations survive ResetAll().
void RegisterPseudoModule(std::u16string_view name, const std::vector<PseudoExport>& exports);

// Resources answered by a pseudo-module (a blob as made by rescomp).
void SetPseudoModuleResources(std::u16string_view name, std::string blob);

// Fault hooks, cleared by ResetAll(). The module name follows the rule
// above (base name, ".dll" optional). An export is named as GetProcAddress
// takes it, an ordinal as "#191".
void SetModuleLoadFails(std::u16string_view moduleName, bool fail);
void SetExportHidden(std::u16string_view moduleName, std::string_view exportName, bool hidden);

// The Windows path GetModuleFileName answers for a module (NULL: the main
// program; its default is "C:\Windows\System32\<program>.exe").
void SetModuleFileName(HMODULE module, std::u16string_view windowsPath);

// Makes ActivateActCtx fail with `error` (0: succeed again). Cleared by
// ResetAll().
void SetActCtxActivationFails(DWORD error);

// The folder searched first for bare names.
void SetApplicationDirectory(std::u16string_view windowsPath);

// While on, a code module stays loaded after its last FreeLibrary, as in a
// host process that keeps its own reference (a spooler keeps a driver's
// plug-ins between calls); ResetAll() unloads it and turns this off.
void KeepModulesLoaded(bool keep);

// Resource names and types are compared upper-case (ASCII and Latin-1).
inline char16_t ResourceNameUpper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  return c;
}

// ---- Resource blob -------------------------------------------------------
// Little-endian, offsets from the start of the blob:
//   QVRS_HEADER
//   QVRS_ENTRY[count]   sorted by type, then name, then language; ids sort
//                       before names, names by UTF-16 code units
//   names               each WORD length + upper-case UTF-16, no NUL
//   payloads            each at an 8-byte aligned offset
// A type or name field below 0x10000 is an id; a field with bit 31 set holds
// (0x80000000 | offset of the name). Payloads are the Windows resource bytes:
//   RT_STRING     bundles of 16: block (id >> 4) + 1, each string a WORD
//                 length + UTF-16 (no NUL), missing strings length 0
//   RT_BITMAP     the .bmp without its 14-byte file header (packed DIB)
//   RT_ICON/RT_GROUP_ICON  the images and the GRPICONDIR of an .ico
//   RT_VERSION    VS_VERSIONINFO, the bytes GetFileVersionInfoW returns
//   RT_DIALOG     QV_DIALOG_TEMPLATE below
//   RT_MANIFEST, raw  the file as it is
#define QVRS_MAGIC 0x53525651u  // "QVRS"
#define QVRS_VERSION 1u
#define QVRS_NAME_FLAG 0x80000000u

struct QVRS_HEADER {
  DWORD magic;      // QVRS_MAGIC
  DWORD version;    // QVRS_VERSION
  DWORD count;      // directory entries
  DWORD totalSize;  // bytes of the whole blob
};
static_assert(sizeof(QVRS_HEADER) == 16, "QVRS_HEADER layout");

struct QVRS_ENTRY {
  DWORD type;
  DWORD name;
  DWORD language;
  DWORD offset;
  DWORD size;
};
static_assert(sizeof(QVRS_ENTRY) == 20, "QVRS_ENTRY layout");

// Dialog template (our own): the header, then caption and font face (each
// WORD length + UTF-16, no NUL), then, each at a 4-byte aligned offset from
// the start of the template, `itemCount` times: QV_DIALOG_ITEM followed by
// class name and text (WORD length + UTF-16 each). Coordinates in dialog
// units; pointSize 0 with an empty face means the system font.
#define QV_DIALOG_SIGNATURE 0x47445651u  // "QVDG"

struct QV_DIALOG_TEMPLATE {
  DWORD signature;  // QV_DIALOG_SIGNATURE
  DWORD style;
  DWORD exStyle;
  SHORT x, y, cx, cy;
  WORD pointSize;
  WORD itemCount;
};
static_assert(sizeof(QV_DIALOG_TEMPLATE) == 24, "QV_DIALOG_TEMPLATE layout");

struct QV_DIALOG_ITEM {
  DWORD style;
  SHORT x, y, cx, cy;
  DWORD id;
};
static_assert(sizeof(QV_DIALOG_ITEM) == 16, "QV_DIALOG_ITEM layout");

}  // namespace Stand
