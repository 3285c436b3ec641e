// The binary conventions between netprobe and the modules that load it
// (statmon). Both sides are built by g++ (Itanium C++ ABI) for x86-64 and
// 32-bit x86 from this one header, so the rules below hold in both builds.
//
// Interfaces
//  - An interface is a struct of pure virtual operations and nothing else,
//    in the documented slot order: the n-th virtual declared is slot n.
//    No data members, no base other than the interface it continues.
//  - No virtual destructor: g++ would emit two slots for it (complete and
//    deleting destructor) and shift every later slot. Where a table has a
//    destructor slot it is declared as an explicit operation
//    `virtual void destroy(unsigned flags)`; flag bit 0 (NQC_DESTROY_FREE)
//    frees the memory, without it only the object's parts are released.
//    Interfaces declare a protected non-virtual destructor so that a caller
//    cannot `delete` through them; objects go through their own `release`.
//  - Operations are ordinary member functions: on both targets `this` is
//    the first argument (x86-64 in rdi; x86 cdecl, on the stack), so slot n
//    can be called as a free function taking the object pointer first.
//  - Results are plain integers (int32_t codes, uint64_t counts) and
//    pointers; no class is passed or returned by value.
//
// Exported factories
//  - Exported from the shared library with default visibility, everything
//    else is hidden.
//  - Each factory is `extern "C"` (plain, unmangled name, cdecl) and is also
//    exported under the name g++ gives the same function with C++ linkage
//    in the global namespace (the "decorated" name, e.g.
//    "_Z19nqc_create_get_dataPi" for `INqcGetData* nqc_create_get_data(
//    int32_t*)`; the return type is not part of it). A loader that resolves
//    the decorated name and one that resolves the plain name get the same
//    function. `int32_t` is `int` on both targets, hence the "Pi".
#pragma once

#include <cstdint>
#include <type_traits>

static_assert(std::is_same_v<int32_t, int>, "decorated export names assume int32_t is int");

#define NQC_DESTROY_FREE 1u

#define NQC_EXPORT __attribute__((visibility("default")))

// Defines the exported decorated alias `decorated` of the extern "C"
// function `plain`, which must be defined in the same translation unit.
// `alias_id` is any identifier unused elsewhere (the alias's C++ name).
#define NQC_EXPORT_DECORATED(ret, params, plain, decorated, alias_id) \
  extern "C" NQC_EXPORT ret alias_id params __asm__(decorated) __attribute__((alias(#plain)))

namespace Qvpf {

// Result codes of every netprobe operation.
enum : int32_t {
  NQC_OK = 0,
  NQC_E_FAIL = -1,
  NQC_E_INVALIDARG = -2,
  NQC_E_OUTOFMEMORY = -3,
  NQC_E_NOINTERFACE = -4,
  NQC_E_NOTSUPPORTED = -5,
  NQC_E_NOSESSION = -6,
  NQC_E_NOVALUE = -7,
  NQC_E_EMPTYOID = -8,
  NQC_E_LOADFAILED = -10,
  NQC_E_SNMPV3 = -200,
  NQC_E_SOCKET = -201,
  NQC_E_BIND = -202,
  NQC_E_TIMEOUT = -203,
  NQC_E_RECEIVE = -204,
  NQC_E_SEND = -205,
  NQC_E_TOOBIG = -210,
  NQC_E_TOOLARGE = -211,
  NQC_E_NOSPLIT = -212,
  NQC_E_SECURITY = -214,
  NQC_E_MALFORMED = -250,
  NQC_E_OTHERRESPONSE = -251,
  NQC_E_OIDVALUE = -401,
};

}  // namespace Qvpf
