// What feeds the render side beside the settings: the model's section of
// the customisation file (defaults, enforced values and display flags of
// device properties, and a few switches), the spooler's forms, and the
// font-substitution table; with the two spooler-information readers.
#pragma once

#include "windows.h"

namespace Rk {

// Entry flags: 1 default, 2 enforced (never both); 4, 8 or 16 for the
// display values 0, 1 and 2.
struct CustomizationEntry {
  WORD id;
  DWORD value;
  WORD flags;
};
struct CustomizationSwitch {
  WORD id;
  DWORD value;
};
struct CustomizationOverlay {
  WORD entryCount;
  WORD switchCount;
  CustomizationEntry* entries;
  CustomizationSwitch* switches;
};

// Null when the file is missing or empty, its section cannot be read, or
// memory runs out. Free with FreeCustomizationOverlay.
CustomizationOverlay* LoadCustomizationOverlay(const WCHAR* modelName, const WCHAR* path);
void FreeCustomizationOverlay(CustomizationOverlay* overlay);

// The section a model reads: the name with blanks, "/" and "-" as "_"
// when the file has such a section (compared without case), else
// "default". A new block.
WCHAR* FindCustomizationSection(const WCHAR* path, DWORD fileSize, const WCHAR* modelName);
// The whole section as a double-null list in a new block of 2 * size + 2
// bytes; null when the file is empty or the section cannot be read.
WCHAR* ReadIniSection(const WCHAR* path, const WCHAR* sectionName);
// The rest of the first entry that begins with `key` (without case) and is
// longer than it, at most 32 characters (a longer rest is cut to 31).
bool FindSectionValue(const WCHAR* section, const WCHAR* key, WCHAR out[33]);
// A keyword of the customisation list (without case) or leading decimal
// digits.
bool ParseCustomizationValue(const WCHAR* text, DWORD* value);
// "<name>.enforced=" sets flag 2, else "<name>.default=" flag 1; false
// when neither is there.
bool ReadDefaultOrEnforced(const WCHAR* section, const char* name, DWORD* value, WORD* flags);
// "<name>.display=" 0, 1 or 2 adds flag 4, 8 or 16.
bool ReadDisplayFlag(const WCHAR* section, const char* name, WORD* flags);

// ---- Spooler forms ----------------------------------------------------
// Results: 1 found, 2 index beyond the forms (or a spooler error for a
// name), 3 not found or the spooler failed, 10 bad argument or no memory.
struct SpoolerFormMetrics {
  WORD width, height;  // tenths of a millimetre
  WORD left, top, right, bottom;
  WCHAR name[32];
};
int EnumSpoolerForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* count);
int GetSpoolerFormByName(HANDLE printer, const WCHAR* name, FORM_INFO_1W** form);
int GetSpoolerFormByIndex(HANDLE printer, DWORD index, FORM_INFO_1W** form);
int GetSpoolerFormNameByIndex(HANDLE printer, DWORD index, WCHAR name[32]);
bool IsBuiltinSpoolerForm(HANDLE printer, DWORD index);
int GetFormMetrics(HANDLE printer, const WCHAR* name, DWORD index, SpoolerFormMetrics* metrics);

// ---- Font substitution ------------------------------------------------
// Pairs of terminated UTF-16 strings (face name, device font) ended by an
// empty string, always closed; free with GlobalFree.
WCHAR* LoadFontSubstitutionTable(HANDLE printer);
// A table of `bytes` as stored, closed whatever it holds; a new block.
WCHAR* CloseFontSubstitutionTable(const BYTE* bytes, DWORD size);
// The device font of the first face equal to `face` (exact), or null.
const WCHAR* LookupFontSubstitute(const WCHAR* table, const WCHAR* face);

// ---- Spooler information (new blocks the caller frees with GlobalFree) ---
PRINTER_INFO_5W* GetPrinterInfo5(HANDLE printer);
BYTE* GetPrinterDriverInfo(HANDLE printer, DWORD level);

}  // namespace Rk
