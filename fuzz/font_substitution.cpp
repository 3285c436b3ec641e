// The printer's font-substitution table as the render side loads it from
// printer data ("FontSubTableSize", then "FontSubTable" of that size),
// closed and looked up for the faces it names and for others.
//
// Input: the 4-byte "FontSubTableSize" value, then the table's bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Customization.h"
#include "fuzz_printer.h"
#include "fuzz_support.h"
#include "stand/machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the registry (printer data and the
  // per-user key are rows of its database) and the files an input makes
  // the driver write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  QvFuzz::SamplePrinter();
  return 0;
}

namespace {

// What printer data holds of the last input, as it wrote it: a value the
// next input holds byte for byte is not written again (most inputs change
// one of the two), and each write is a commit of the registry's database.
// What was not written whole is written again.
std::optional<std::string> g_written[2];

void Put(HANDLE printer, int slot, const char16_t* name, DWORD type, const uint8_t* bytes, size_t size) {
  std::optional<std::string>& written = g_written[slot];
  if (written && written->size() == size && std::memcmp(written->data(), bytes, size) == 0) return;
  written.reset();
  if (SetPrinterDataW(printer, const_cast<LPWSTR>(name), type, const_cast<BYTE*>(bytes), DWORD(size)) ==
      ERROR_SUCCESS)
    written.emplace(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QvFuzz::Digest digest;
  if (size < 4 || size > 65536 + 4) return -1;
  HANDLE printer = QvFuzz::SamplePrinter();
  Put(printer, 0, u"FontSubTableSize", REG_DWORD, data, 4);
  Put(printer, 1, u"FontSubTable", REG_BINARY, data + 4, size - 4);
  WCHAR* table = Rk::LoadFontSubstitutionTable(printer);
  digest.AddValue(table != nullptr);
  if (!table) return 0;
  // Each face of the table, then faces it does not hold; with the digest on,
  // what each found.
  auto lookup = [&](const WCHAR* face) {
    const WCHAR* device = Rk::LookupFontSubstitute(table, face);
    if (QvFuzz::Digest::On()) {
      digest.AddText(std::u16string_view(face));
      digest.AddText(device ? std::u16string_view(device) : std::u16string_view(u"-"));
    }
  };
  for (const WCHAR* p = table; *p; p += Stand::WLen(p) + 1) lookup(p);
  lookup(u"Arial");
  lookup(u"");
  GlobalFree(table);
  return 0;
}
