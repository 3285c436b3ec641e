#include "description/Sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QV_SHA_EXTENSIONS 1
#endif

namespace Qvpf {

namespace {
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The rounds written out with the working variables' roles turned instead
// of moved, and each message word made as its round takes it: under an
// emulator (no SHA instructions) this loop is what checking a description's
// files before its cache is trusted costs.
#define QV_SHA_ROUND(a, b, c, d, e, f, g, h, k, w)                                         \
  do {                                                                                    \
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + \
                        (k) + (w);                                                        \
    d += t1;                                                                              \
    h = t1 + (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));           \
  } while (0)
// Word j of the ring of sixteen becomes the next message word.
#define QV_SHA_NEXT(j)                                                                              \
  (w[j] += (Rotr(w[(j + 1) & 15], 7) ^ Rotr(w[(j + 1) & 15], 18) ^ (w[(j + 1) & 15] >> 3)) +          \
           w[(j + 9) & 15] + (Rotr(w[(j + 14) & 15], 17) ^ Rotr(w[(j + 14) & 15], 19) ^ (w[(j + 14) & 15] >> 10)))
#define QV_SHA_EIGHT(j, W)                                \
  QV_SHA_ROUND(a, b, c, d, e, f, g, h, k[j], W(j));       \
  QV_SHA_ROUND(h, a, b, c, d, e, f, g, k[j + 1], W(j + 1)); \
  QV_SHA_ROUND(g, h, a, b, c, d, e, f, k[j + 2], W(j + 2)); \
  QV_SHA_ROUND(f, g, h, a, b, c, d, e, k[j + 3], W(j + 3)); \
  QV_SHA_ROUND(e, f, g, h, a, b, c, d, k[j + 4], W(j + 4)); \
  QV_SHA_ROUND(d, e, f, g, h, a, b, c, k[j + 5], W(j + 5)); \
  QV_SHA_ROUND(c, d, e, f, g, h, a, b, k[j + 6], W(j + 6)); \
  QV_SHA_ROUND(b, c, d, e, f, g, h, a, k[j + 7], W(j + 7))
#define QV_SHA_FIRST(j) w[j]

void PortableBlocks(uint32_t* h_, const uint8_t* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    const uint32_t* k = kK;
    QV_SHA_EIGHT(0, QV_SHA_FIRST);
    QV_SHA_EIGHT(8, QV_SHA_FIRST);
    for (k += 16; k < kK + 64; k += 16) {
      QV_SHA_EIGHT(0, QV_SHA_NEXT);
      QV_SHA_EIGHT(8, QV_SHA_NEXT);
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }
}

#undef QV_SHA_FIRST
#undef QV_SHA_EIGHT
#undef QV_SHA_NEXT
#undef QV_SHA_ROUND

#ifdef QV_SHA_EXTENSIONS
// The processor's SHA-256 instructions: the same rounds, some eight times
// faster than the portable loop, which is what the check of every
// description file before the cache is trusted costs.
__attribute__((target("sha,sse4.1,ssse3"))) void ShaExtensionBlocks(uint32_t* state, const uint8_t* p,
                                                                      size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(cdab, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, cdab, 0xF0);        // CDGH
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abefBefore = state0, cdghBefore = state1;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
    for (int g = 0; g < 16; ++g) {
      __m128i t = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, t);
      t = _mm_shuffle_epi32(t, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, t);
      if (g < 12) {
        // The schedule's next four words, in the slot of the four just used.
        __m128i x = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        x = _mm_add_epi32(x, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
      }
    }
    state0 = _mm_add_epi32(state0, abefBefore);
    state1 = _mm_add_epi32(state1, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);  // DCHG
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, state1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(state1, feba, 8));
}

bool HasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}
#endif

using BlocksFn = void (*)(uint32_t*, const uint8_t*, size_t);

BlocksFn BestBlocks() {
#ifdef QV_SHA_EXTENSIONS
  if (HasShaExtensions()) return ShaExtensionBlocks;
#endif
  return PortableBlocks;
}

BlocksFn g_blocks = BestBlocks();
}  // namespace

bool CSha256::UseProcessorInstructions(bool use) {
  const BlocksFn best = BestBlocks();
  g_blocks = use ? best : PortableBlocks;
  return best != PortableBlocks;
}

CSha256::CSha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void CSha256::Block(const uint8_t* p) { g_blocks(h_, p, 1); }

void CSha256::Update(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  total_ += size;
  if (used_ > 0) {
    const size_t take = size < 64 - used_ ? size : 64 - used_;
    std::memcpy(buffer_ + used_, p, take);
    used_ += take;
    p += take;
    size -= take;
    if (used_ < 64) return;
    Block(buffer_);
    used_ = 0;
  }
  // Whole blocks straight from the caller's bytes.
  const size_t blocks = size / 64;
  if (blocks > 0) g_blocks(h_, p, blocks);
  p += blocks * 64;
  size -= blocks * 64;
  std::memcpy(buffer_, p, size);
  used_ = size;
}

std::string CSha256::Final() {
  const uint64_t bits = total_ * 8;
  const uint8_t pad = 0x80;
  Update(&pad, 1);
  const uint8_t zero = 0;
  while (used_ != 56) Update(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
  Update(length, 8);
  std::string out(32, '\0');
  for (int i = 0; i < 32; ++i) out[i] = char(h_[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::string CSha256::FinalHex() {
  static const char kHex[] = "0123456789abcdef";
  const std::string raw = Final();
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace Qvpf
