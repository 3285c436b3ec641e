// Whether an ELF object is whole: its program and section header tables and
// every loaded segment lie inside the file. A module cut short would
// otherwise be mapped past its end and fault when the loader touches it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace Stand {

inline bool ElfImageComplete(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  auto read = [&](uint64_t at, void* out, size_t n) {
    if (at > size || n > size - at) return false;
    in.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(in.read(static_cast<char*>(out), static_cast<std::streamsize>(n)));
  };
  unsigned char h[64] = {};
  if (!read(0, h, 52) || std::memcmp(h, "\x7f" "ELF", 4) != 0 || h[5] != 1) return false;
  const bool wide = h[4] == 2;
  if (!wide && h[4] != 1) return false;
  if (wide && !read(0, h, 64)) return false;
  auto u16 = [&](int at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8; };
  auto u32 = [](const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  auto u64 = [&](const unsigned char* p) { return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32; };
  const uint64_t phoff = wide ? u64(h + 0x20) : u32(h + 0x1C);
  const uint64_t shoff = wide ? u64(h + 0x28) : u32(h + 0x20);
  const uint32_t phentsize = u16(wide ? 0x36 : 0x2A), phnum = u16(wide ? 0x38 : 0x2C);
  const uint32_t shentsize = u16(wide ? 0x3A : 0x2E), shnum = u16(wide ? 0x3C : 0x30);
  const uint32_t minPh = wide ? 56 : 32;
  if (phnum == 0 || phentsize < minPh || phoff > size || uint64_t(phnum) * phentsize > size - phoff) return false;
  if (shnum != 0 && (shoff > size || uint64_t(shnum) * shentsize > size - shoff)) return false;
  for (uint32_t i = 0; i < phnum; ++i) {
    unsigned char p[56] = {};
    if (!read(phoff + uint64_t(i) * phentsize, p, minPh)) return false;
    if (u32(p) != 1) continue;  // PT_LOAD
    const uint64_t offset = wide ? u64(p + 8) : u32(p + 4);
    const uint64_t filesz = wide ? u64(p + 32) : u32(p + 16);
    if (offset > size || filesz > size - offset) return false;
  }
  return true;
}

}  // namespace Stand
