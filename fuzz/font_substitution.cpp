// The printer's font-substitution table as the render side loads it from
// printer data ("FontSubTableSize", then "FontSubTable" of that size),
// closed and looked up for the faces it names and for others.
//
// Input: the 4-byte "FontSubTableSize" value, then the table's bytes.
#include <cstdint>
#include <cstring>

#include "Customization.h"
#include "fuzz_printer.h"
#include "stand/machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the registry (printer data and the
  // per-user key are rows of its database) and the files an input makes
  // the driver write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  QvFuzz::SamplePrinter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 65536 + 4) return -1;
  HANDLE printer = QvFuzz::SamplePrinter();
  DWORD claimed = 0;
  std::memcpy(&claimed, data, 4);
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"FontSubTableSize"), REG_DWORD, reinterpret_cast<BYTE*>(&claimed), 4);
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"FontSubTable"), REG_BINARY, const_cast<BYTE*>(data + 4),
                  DWORD(size - 4));
  WCHAR* table = Rk::LoadFontSubstitutionTable(printer);
  if (!table) return 0;
  // Each face of the table, then faces it does not hold.
  for (const WCHAR* p = table; *p; p += Stand::WLen(p) + 1) Rk::LookupFontSubstitute(table, p);
  Rk::LookupFontSubstitute(table, u"Arial");
  Rk::LookupFontSubstitute(table, u"");
  GlobalFree(table);
  return 0;
}
