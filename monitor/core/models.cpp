// The models this driver serves and the mask of a printer's driver.
#include "statmon.h"

namespace Statmon {
namespace {

// Finds the model mask of a printer through its driver name: PrinterDriverName reads the name from
// the registry and DriverModelMask compares it with this table, ignoring case. The row with a null
// model ends the search, so it must stay last. OwnModelMask takes the first row.
const ModelRow kModels[] = {
    {"R900n for Pellaro T740/748 d", u"QV R900n for Pellaro T740/748 d PCL 6", 0x400ull << 32},
    {nullptr, nullptr, 0},
};

}  // namespace

const ModelRow* ModelTable() { return kModels; }
uint64_t OwnModelMask() { return kModels[0].mask; }

BOOL PrinterDriverName(LPCWSTR printer, char16_t* out, DWORD chars) {
  if (!printer || !*printer || !out || chars == 0) return FALSE;
  // Printer names may hold backslashes ("\\server\name"); their key uses commas.
  char16_t key[600] = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
  size_t k = WideLength(key);
  for (size_t i = 0; printer[i]; ++i) {
    // Keeps one place free for the terminator; a name too long for the key fails instead of being
    // cut.
    if (k + 1 >= sizeof(key) / sizeof(key[0])) return FALSE;
    key[k++] = printer[i] == u'\\' ? u',' : printer[i];
  }
  key[k] = 0;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return FALSE;
  char16_t value[257] = {};
  // 512 bytes fill 256 of the 257 characters, so a registry string stored without its terminator
  // still ends.
  DWORD type = 0, size = 512;
  LONG e = RegQueryValueExW(h, u"Printer Driver", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(h);
  if (e != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return FALSE;
  value[256] = 0;
  size_t n = WideLength(value);
  // A short buffer fails with nothing written to it.
  if (n + 1 > chars) return FALSE;
  for (size_t i = 0; i <= n; ++i) out[i] = value[i];
  return TRUE;
}

BOOL DriverModelMask(LPCWSTR printer, uint64_t* mask) {
  char16_t driver[257];
  if (!mask || !PrinterDriverName(printer, driver, 257)) return FALSE;
  for (const ModelRow* row = kModels; row->model; ++row) {
    if (CompareWideNoCase(row->driver, driver) == 0) {
      *mask = row->mask;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace Statmon
