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
#define QV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

// One chain of rounds: the state as the instructions hold it, and the
// ring of four message-word groups of the block in hand.
struct ShaLane {
  __m128i abef, cdgh;
  __m128i abefBefore, cdghBefore;
  __m128i w[4];
};

QV_SHA_TARGET ShaLane LoadLane(const uint32_t* state) {
  ShaLane lane;
  const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  lane.abef = _mm_alignr_epi8(cdab, hgfe, 8);
  lane.cdgh = _mm_blend_epi16(hgfe, cdab, 0xF0);
  return lane;
}

QV_SHA_TARGET void StoreLane(const ShaLane& lane, uint32_t* state) {
  const __m128i feba = _mm_shuffle_epi32(lane.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(lane.cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

QV_SHA_TARGET void BeginBlock(ShaLane& lane, const uint8_t* p) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  lane.abefBefore = lane.abef;
  lane.cdghBefore = lane.cdgh;
  for (int i = 0; i < 4; ++i)
    lane.w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
}

// Rounds 4g to 4g + 3.
QV_SHA_TARGET void FourRounds(ShaLane& lane, int g) {
  __m128i t = _mm_add_epi32(lane.w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
  lane.cdgh = _mm_sha256rnds2_epu32(lane.cdgh, lane.abef, t);
  t = _mm_shuffle_epi32(t, 0x0E);
  lane.abef = _mm_sha256rnds2_epu32(lane.abef, lane.cdgh, t);
  if (g < 12) {
    // The schedule's next four words, in the slot of the four just used.
    __m128i x = _mm_sha256msg1_epu32(lane.w[g & 3], lane.w[(g + 1) & 3]);
    x = _mm_add_epi32(x, _mm_alignr_epi8(lane.w[(g + 3) & 3], lane.w[(g + 2) & 3], 4));
    lane.w[g & 3] = _mm_sha256msg2_epu32(x, lane.w[(g + 3) & 3]);
  }
}

QV_SHA_TARGET void EndBlock(ShaLane& lane) {
  lane.abef = _mm_add_epi32(lane.abef, lane.abefBefore);
  lane.cdgh = _mm_add_epi32(lane.cdgh, lane.cdghBefore);
}

__attribute__((target("sha,sse4.1,ssse3"))) void ShaExtensionBlocks(uint32_t* state, const uint8_t* p,
                                                                      size_t blocks) {
  ShaLane lane = LoadLane(state);
  for (; blocks > 0; --blocks, p += 64) {
    BeginBlock(lane, p);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) FourRounds(lane, g);
    EndBlock(lane);
  }
  StoreLane(lane, state);
}

// Both lanes' rounds in one stream of instructions: neither chain waits on
// the other, so the processor overlaps them.
__attribute__((target("sha,sse4.1,ssse3"))) void ShaExtensionPairs(uint32_t* stateA, uint32_t* stateB,
                                                                     const uint8_t* p, size_t pairs) {
  ShaLane a = LoadLane(stateA), b = LoadLane(stateB);
  for (; pairs > 0; --pairs, p += 128) {
    BeginBlock(a, p);
    BeginBlock(b, p + 64);
    // Unrolled, so that both lanes' message words stay in registers.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      FourRounds(a, g);
      FourRounds(b, g);
    }
    EndBlock(a);
    EndBlock(b);
  }
  StoreLane(a, stateA);
  StoreLane(b, stateB);
}
#undef QV_SHA_TARGET

bool HasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}
#endif

// Blocks 0, 2, 4... of `p` into lane A, 1, 3, 5... into lane B.
void PortablePairs(uint32_t* stateA, uint32_t* stateB, const uint8_t* p, size_t pairs) {
  for (; pairs > 0; --pairs, p += 128) {
    PortableBlocks(stateA, p, 1);
    PortableBlocks(stateB, p + 64, 1);
  }
}

using BlocksFn = void (*)(uint32_t*, const uint8_t*, size_t);
using PairsFn = void (*)(uint32_t*, uint32_t*, const uint8_t*, size_t);

bool ProcessorHasThem() {
#ifdef QV_SHA_EXTENSIONS
  return HasShaExtensions();
#else
  return false;
#endif
}

struct Rounds {
  BlocksFn blocks;
  PairsFn pairs;
};

Rounds RoundsFor(bool processor) {
#ifdef QV_SHA_EXTENSIONS
  if (processor) return {ShaExtensionBlocks, ShaExtensionPairs};
#endif
  (void)processor;
  return {PortableBlocks, PortablePairs};
}

Rounds g_rounds = RoundsFor(ProcessorHasThem());

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Ends a message whose last `size` bytes (whole blocks first, then fewer
// than 64) are at `rest` and which is `total` bytes long: the padding, the
// bit length, then the 32-byte digest into `out`.
void FinishMessage(uint32_t* h, const uint8_t* rest, size_t size, uint64_t total, uint8_t* out) {
  const size_t whole = size / 64;
  if (whole > 0) g_rounds.blocks(h, rest, whole);
  rest += whole * 64;
  size -= whole * 64;
  uint8_t last[128] = {};
  std::memcpy(last, rest, size);
  last[size] = 0x80;
  const size_t blocks = size < 56 ? 1 : 2;
  const uint64_t bits = total * 8;
  for (int i = 0; i < 8; ++i) last[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
  g_rounds.blocks(h, last, blocks);
  for (int i = 0; i < 32; ++i) out[i] = uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
}

std::string Hex(const std::string& raw) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}
}  // namespace

bool CSha256::UseProcessorInstructions(bool use) {
  const bool has = ProcessorHasThem();
  g_rounds = RoundsFor(use && has);
  return has;
}

namespace {

// Takes `size` bytes into units of N: the unit begun in `buffer` (holding
// `used` bytes) completed first, then whole units straight from the
// caller's bytes, the rest kept in `buffer`. Returns how many it keeps.
template <size_t N, class Consume>
size_t Absorb(uint8_t* buffer, size_t used, const uint8_t* p, size_t size, Consume consume) {
  if (used > 0) {
    const size_t take = size < N - used ? size : N - used;
    std::memcpy(buffer + used, p, take);
    used += take;
    p += take;
    size -= take;
    if (used < N) return used;
    consume(buffer, 1);
  }
  const size_t units = size / N;
  if (units > 0) consume(p, units);
  std::memcpy(buffer, p + units * N, size - units * N);
  return size - units * N;
}

}  // namespace

CSha256::CSha256() { std::memcpy(h_, kInitial, sizeof h_); }

void CSha256::Update(const void* data, size_t size) {
  total_ += size;
  used_ = Absorb<64>(buffer_, used_, static_cast<const uint8_t*>(data), size,
                     [this](const uint8_t* p, size_t n) { g_rounds.blocks(h_, p, n); });
}

std::string CSha256::Final() {
  std::string out(32, '\0');
  FinishMessage(h_, buffer_, used_, total_, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string CSha256::FinalHex() { return Hex(Final()); }

CTwoLaneSha256::CTwoLaneSha256() {
  std::memcpy(a_, kInitial, sizeof a_);
  std::memcpy(b_, kInitial, sizeof b_);
}

void CTwoLaneSha256::Update(const void* data, size_t size) {
  total_ += size;
  used_ = Absorb<128>(buffer_, used_, static_cast<const uint8_t*>(data), size,
                      [this](const uint8_t* p, size_t n) { g_rounds.pairs(a_, b_, p, n); });
}

std::string CTwoLaneSha256::Final() {
  // Each lane has had total_ / 128 blocks; the pair in hand is lane A's
  // first 64 bytes, then lane B's.
  const uint64_t before = total_ / 128 * 64;
  const size_t inA = used_ < 64 ? used_ : 64;
  const size_t inB = used_ - inA;
  uint8_t joined[72];
  FinishMessage(a_, buffer_, inA, before + inA, joined);
  FinishMessage(b_, buffer_ + 64, inB, before + inB, joined + 32);
  for (int i = 0; i < 8; ++i) joined[64 + i] = uint8_t(total_ >> (56 - 8 * i));
  CSha256 outer;
  outer.Update(joined, sizeof joined);
  return outer.Final();
}

std::string CTwoLaneSha256::FinalHex() { return Hex(Final()); }

}  // namespace Qvpf
