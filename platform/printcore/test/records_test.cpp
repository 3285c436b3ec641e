// Layouts shared with plug-ins, pinned for both builds.
#include <cstring>

#include "stand/printcore.h"
#include "stand/testing.h"
#include "win/printoem.h"

namespace {

// Offsets written as multiples of the pointer size let one assertion hold for both 32-bit and
// 64-bit builds.
constexpr size_t P = sizeof(void*);

static_assert(sizeof(PRINT_FEATURE_OPTION) == 2 * P);
static_assert(offsetof(PRINT_FEATURE_OPTION, pszOption) == P);
// Three DWORDs and no pointer, hence 12 bytes in either build.
static_assert(sizeof(OEM_DMEXTRAHEADER) == 12);
static_assert(offsetof(OEM_DMEXTRAHEADER, dwSignature) == 4 && offsetof(OEM_DMEXTRAHEADER, dwVersion) == 8);
// Eight pointer-sized slots come first, then cbBufSize at 8 * P. In 32-bit that is 32 + 4 = 36; in
// 64-bit 64 + 4 is padded to 72, a multiple of the pointer's alignment.
static_assert(sizeof(OEMDMPARAM) == (P == 8 ? 72 : 36));
static_assert(offsetof(OEMDMPARAM, hPrinter) == 2 * P && offsetof(OEMDMPARAM, hModule) == 3 * P);
static_assert(offsetof(OEMDMPARAM, pPublicDMIn) == 4 * P && offsetof(OEMDMPARAM, pPublicDMOut) == 5 * P);
static_assert(offsetof(OEMDMPARAM, pOEMDMIn) == 6 * P && offsetof(OEMDMPARAM, pOEMDMOut) == 7 * P);
static_assert(offsetof(OEMDMPARAM, cbBufSize) == 8 * P);
static_assert(sizeof(OEMUIOBJ) == 2 * P && offsetof(OEMUIOBJ, pOemUIProcs) == P);
static_assert(sizeof(OEMUIPROCS) == 2 * P);
// OEMCUIPCallback at 14 * P is the last of 15 slots: 15 * 8 = 120 and 15 * 4 = 60.
static_assert(sizeof(OEMCUIPPARAM) == (P == 8 ? 120 : 60));
static_assert(offsetof(OEMCUIPPARAM, pPublicDM) == 6 * P && offsetof(OEMCUIPPARAM, pOEMDM) == 7 * P);
static_assert(offsetof(OEMCUIPPARAM, pDrvOptItems) == 9 * P && offsetof(OEMCUIPPARAM, OEMCUIPCallback) == 14 * P);
static_assert(sizeof(OEMUIPSPARAM) == (P == 8 ? 88 : 44));
static_assert(offsetof(OEMUIPSPARAM, pOEMUserData) == 8 * P && offsetof(OEMUIPSPARAM, pOemEntry) == 10 * P);
static_assert(sizeof(DEVOBJ) == 8 * P && offsetof(DEVOBJ, pPublicDM) == 5 * P && offsetof(DEVOBJ, pOEMDM) == 6 * P);
// The readers test relies on both values when it reads the attribute as five groups of three
// LONGs.
static_assert(sizeof(CUSTOMSIZEPARAM) == 12 && CUSTOMPARAM_MAX == 5);
static_assert(sizeof(OEMPTOPTS) == 8);
static_assert(sizeof(DEVMODEW) == 220);
// These numbers cross the binary boundary as plain DWORDs, so renumbering one would compile and
// still break a plug-in built earlier.
static_assert(OEMDM_SIZE == 1 && OEMDM_DEFAULT == 2 && OEMDM_CONVERT == 3 && OEMDM_MERGE == 4);
static_assert(OEMGI_GETSIGNATURE == 1 && OEMGI_GETVERSION == 3 && OEMGI_GETPUBLISHERINFO == 4 &&
              OEMGI_GETREQUESTEDHELPERINTERFACES == 5);
static_assert(kADT_BOOL == 1 && kADT_INT == 2 && kADT_LONG == 3 && kADT_DWORD == 4 && kADT_ASCII == 5 &&
              kADT_UNICODE == 6 && kADT_BINARY == 7 && kADT_SIZE == 8 && kADT_RECT == 9 && kADT_CUSTOMSIZEPARAMS == 10);
// Even with 0 as the second argument, the core's private part must have room for the two-byte size
// word at its offset.
static_assert(Stand::CorePrivateSize(Stand::CoreKind::HostBased, 0) >= Stand::kHostCoreSizeOffset + 2);
static_assert(Stand::CorePrivateSize(Stand::CoreKind::PostScript, 0) >= Stand::kPsCoreSizeOffset + 2);

// Each GUID as Windows writes it to memory.
TEST(PrintOemRecords, InterfaceIdsInMemoryOrder) {
  // The first three GUID fields are stored little-endian and the last eight bytes as written. The
  // id that starts A89EC53E therefore begins 3E C5 9E A8 in memory.
  struct Row {
    const GUID* id;
    BYTE bytes[16];
  } rows[] = {
      {&IID_IPrintCoreHelperUni,
       {0xD6, 0x51, 0x8E, 0x7E, 0xEE, 0xE5, 0x26, 0x44, 0x81, 0x7B, 0x95, 0x8B, 0x94, 0x44, 0xEB, 0x79}},
      {&IID_IPrintCoreHelper,
       {0x3E, 0xC5, 0x9E, 0xA8, 0x05, 0x39, 0xC6, 0x49, 0x9C, 0x1A, 0xC0, 0xA8, 0x81, 0x17, 0xFD, 0xB6}},
      {&IID_IPrintCoreHelperPS,
       {0x6F, 0x4F, 0xC1, 0xC2, 0xD3, 0x95, 0x63, 0x4D, 0x96, 0xCF, 0x6B, 0xD9, 0xE6, 0xC9, 0x07, 0xC2}},
      {&IID_IPrintCoreUI2,
       {0xCA, 0xCF, 0x5C, 0x08, 0xDF, 0x3A, 0x9E, 0x4C, 0xB4, 0x91, 0xD8, 0x51, 0xA6, 0xED, 0xC9, 0x97}},
      {&IID_IPrintOemUI,
       {0xD0, 0xA9, 0xA7, 0xC6, 0x4C, 0x77, 0xD1, 0x11, 0x94, 0x7F, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}},
      {&IID_IPrintOemUI2,
       {0xF9, 0x15, 0x25, 0x29, 0x4B, 0xB5, 0x9B, 0x48, 0x92, 0x75, 0xBA, 0xB5, 0x68, 0x21, 0x39, 0x5E}},
      {&IID_IPrintOemUni3,
       {0x47, 0x77, 0x4A, 0x4E, 0x76, 0xBC, 0xED, 0x4A, 0xAC, 0xC8, 0xC7, 0x6A, 0xF2, 0x2A, 0xAD, 0x43}},
      {&IID_IPrintOemDriverUni,
       {0xF1, 0xBB, 0x7E, 0xD6, 0xBF, 0x78, 0xD1, 0x11, 0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}},
      {&IID_IPrintOemPrintTicketProvider,
       {0x11, 0xE0, 0xF5, 0xBC, 0x0A, 0xF6, 0xFF, 0x49, 0xAB, 0x2F, 0xE0, 0x6F, 0x4A, 0xBD, 0xF2, 0x81}},
  };
  // A mismatch prints the first field in hex, which tells which row failed.
  for (const Row& r : rows) EXPECT_EQ(std::memcmp(r.id, r.bytes, 16), 0) << std::hex << r.id->Data1;
}

}  // namespace
