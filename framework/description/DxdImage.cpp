#include "description/DxdImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <string_view>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "description/DxdTree.h"
#include "description/TextHash.h"

namespace Qvpf {

namespace {

// The hash is h = h * 137 + c over the signed characters, kept to 16 bits.
// Arithmetic modulo 2^32 keeps the low 16 bits of modulo 2^16, so the mask
// goes once at the end, and four characters fold in per step with
// independent multiplies instead of a chain of four.
inline uint32_t Char(const char* p) { return static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(*p))); }

WORD HashRun(const char* s, size_t n) {
  constexpr uint32_t k1 = 137u, k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
  uint32_t h = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    h = h * k4 + Char(s + i) * k3 + Char(s + i + 1) * k2 + Char(s + i + 2) * k1 + Char(s + i + 3);
  for (; i < n; ++i) h = h * k1 + Char(s + i);
  return static_cast<WORD>(h);
}

// A string's hash cell holds its hash with this bit set; a cell of a number
// that names no string holds 0, which no hash with the bit matches.
constexpr DWORD kString = 0x10000u;
// Zero bytes past the end of a read image, so that the string pass may read
// thirty-two bytes from any offset within the pool.
constexpr DWORD kPadding = 32;

inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The string pass reads a string's first thirty-two bytes as two blocks. A
// string of n < 32 characters ends within them, and its hash is
// sum(c[j] * 137^(n - 1 - j)) over j < n: the weights depend only on n,
// with 0 for the bytes from its terminator on, so one table row per length
// gives the hash as one weighted sum, with no clearing and no scaling. The
// rows hold the even bytes' weights, then the odd bytes', for each block:
// each half of a block sign-extends with one shift pair.
constexpr uint32_t Power137(int n) {
  uint32_t p = 1;
  for (int i = 0; i < n; ++i) p *= 137u;
  return p;
}

struct ShortWeights {
  constexpr ShortWeights() {
    for (int n = 0; n <= 32; ++n) {
      for (int j = 0; j < n; ++j)
        rows[n][(j / 16) * 16 + (j % 2) * 8 + (j % 16) / 2] = int16_t(uint16_t(Power137(n - 1 - j)));
      scale[n] = Power137(n);
    }
  }
  alignas(16) int16_t rows[33][32] = {};  // row 32: a whole head, for the steps of a longer string
  uint32_t scale[33] = {};                // 137^n
};
constexpr ShortWeights kShort{};

inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

struct Head {
  __m128i low, high;  // bytes 0-15, 16-31
};

inline Head LoadHead(const char* s) { return {Load128(s), Load128(s + 16)}; }

inline uint32_t Mask32(__m128i low, __m128i high) {
  return uint32_t(_mm_movemask_epi8(low)) | uint32_t(_mm_movemask_epi8(high)) << 16;
}

inline uint32_t ZeroBits(const Head& h) {
  const __m128i zero = _mm_setzero_si128();
  return Mask32(_mm_cmpeq_epi8(h.low, zero), _mm_cmpeq_epi8(h.high, zero));
}

inline uint32_t SameBits(const Head& a, const Head& b) {
  return Mask32(_mm_cmpeq_epi8(a.low, b.low), _mm_cmpeq_epi8(a.high, b.high));
}

// The hash of the first n <= 32 characters of a head, in its low 16 bits;
// bytes count as signed, the sums wrap as the hash's own arithmetic does.
inline uint32_t HeadSum(const Head& h, uint32_t n) {
  const __m128i* w = reinterpret_cast<const __m128i*>(kShort.rows[n]);
  const __m128i even0 = _mm_srai_epi16(_mm_slli_epi16(h.low, 8), 8), odd0 = _mm_srai_epi16(h.low, 8);
  const __m128i even1 = _mm_srai_epi16(_mm_slli_epi16(h.high, 8), 8), odd1 = _mm_srai_epi16(h.high, 8);
  __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(even0, _mm_load_si128(w)),
                                            _mm_madd_epi16(odd0, _mm_load_si128(w + 1))),
                              _mm_add_epi32(_mm_madd_epi16(even1, _mm_load_si128(w + 2)),
                                            _mm_madd_epi16(odd1, _mm_load_si128(w + 3))));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(sum));
}

// A string of 32 characters or more, from its head on, 32 bytes a step
// (each starts within the string, so it ends within the padding): its
// length above its hash in one word, 0 when it does not sort above
// `before`. Kept out of line, so that the loop's registers stay the short
// strings'.
__attribute__((noinline)) uint64_t LongString(const char* before, const char* s, Head head) {
  if (std::strcmp(before, s) >= 0) return 0;  // compares as unsigned char
  uint32_t hash = HeadSum(head, 32);
  for (DWORD at = 32;; at += 32) {
    const Head block = LoadHead(s + at);
    if (const uint32_t zeros = ZeroBits(block); zeros != 0) {
      const DWORD n = DWORD(__builtin_ctz(zeros));
      return uint64_t(at + n) << 16 | WORD(hash * kShort.scale[n] + HeadSum(block, n));
    }
    hash = hash * kShort.scale[32] + HeadSum(block, 32);
  }
}

// The strings, one pass: offsets end to end from 0, each string terminated
// within the pool (whose last byte is 0) and above the one before; fills
// hashes[1 .. stringCount - 1], each with kString. The pool must be followed
// by kPadding readable bytes.
//
// A string shorter than 32 characters (nearly all) takes no branch of its
// own: its length and hash come from its head, and its order from the first
// byte where its head and the one before differ, or from its terminator when
// they do not differ before it. Up to there both heads hold their strings'
// own bytes: the one before cannot end earlier, or its terminator would
// have matched a zero of this string's before this one's. Longer strings
// are compared byte by byte and hashed on out of line.
__attribute__((noinline)) bool CheckStrings(const DWORD* table, const char* pool, DWORD poolSize, DWORD stringCount,
                                            DWORD* hashes) {
  if (stringCount <= 1) return poolSize == 0;
  if (poolSize == 0 || pool[poolSize - 1] != 0 || table[1] != 0) return false;
  const char* before = pool;
  Head previous = LoadHead(before);
  DWORD expected;
  {
    const uint32_t zeros = ZeroBits(previous);
    const DWORD length = zeros != 0 ? DWORD(__builtin_ctz(zeros)) : DWORD(std::strlen(before));
    hashes[1] = (zeros != 0 ? WORD(HeadSum(previous, length)) : HashRun(before, length)) | kString;
    expected = length + 1;
  }
  DWORD bad = 0;
  for (DWORD i = 2; i < stringCount; ++i) {
    // Each string is found through its own offset, checked against the end
    // of the one before only afterwards, so that finding a string's end
    // need not wait for the one before it.
    const DWORD offset = table[i];
    if (offset >= poolSize) return false;
    bad |= offset ^ expected;
    const char* s = pool + offset;
    const Head head = LoadHead(s);
    const uint32_t zeros = ZeroBits(head);
    DWORD length;
    WORD hash;
    if (__builtin_expect(zeros != 0, 1)) {
      length = DWORD(__builtin_ctz(zeros));
      hash = WORD(HeadSum(head, length));
      const int d = __builtin_ctz(~SameBits(head, previous) | (zeros & (0u - zeros)));
      bad |= DWORD(static_cast<unsigned char>(before[d]) >= static_cast<unsigned char>(s[d]));
    } else {
      const uint64_t measured = LongString(before, s, head);
      if (measured == 0) return false;
      length = DWORD(measured >> 16);
      hash = WORD(measured);
    }
    hashes[i] = hash | kString;
    expected = offset + length + 1;
    previous = head;
    before = s;
  }
  return bad == 0 && expected == poolSize;
}

// The same pass with the processor's 256-bit instructions, where it has
// them: a head is one register, its bytes sign-extend in one step, and no
// operand has to be copied first: a short string costs some 55 instructions
// instead of 78.
#define QV_WIDE __attribute__((target("avx2,bmi")))

struct WideWeights {
  constexpr WideWeights() {
    for (int n = 0; n <= 32; ++n)
      for (int j = 0; j < n; ++j) rows[n][j] = int16_t(uint16_t(Power137(n - 1 - j)));
  }
  alignas(32) int16_t rows[33][32] = {};  // the weight of byte j among the first n
};
constexpr WideWeights kWide{};

QV_WIDE inline uint32_t WideZeros(__m256i head) {
  return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(head, _mm256_setzero_si256())));
}

QV_WIDE inline uint32_t WideSum(__m256i head, uint32_t n) {
  const __m256i* w = reinterpret_cast<const __m256i*>(kWide.rows[n]);
  const __m256i low = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(head));
  const __m256i high = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(head, 1));
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(low, _mm256_load_si256(w)),
                                       _mm256_madd_epi16(high, _mm256_load_si256(w + 1)));
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(s));
}

QV_WIDE __attribute__((noinline)) uint64_t LongStringWide(const char* before, const char* s, __m256i head) {
  if (std::strcmp(before, s) >= 0) return 0;
  uint32_t hash = WideSum(head, 32);
  for (DWORD at = 32;; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
    if (const uint32_t zeros = WideZeros(block); zeros != 0) {
      const DWORD n = DWORD(__builtin_ctz(zeros));
      return uint64_t(at + n) << 16 | WORD(hash * kShort.scale[n] + WideSum(block, n));
    }
    hash = hash * kShort.scale[32] + WideSum(block, 32);
  }
}

QV_WIDE __attribute__((noinline)) bool CheckStringsWide(const DWORD* table, const char* pool, DWORD poolSize,
                                                        DWORD stringCount, DWORD* hashes) {
  if (stringCount <= 1) return poolSize == 0;
  if (poolSize == 0 || pool[poolSize - 1] != 0 || table[1] != 0) return false;
  const char* before = pool;
  __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before));
  DWORD expected;
  {
    const uint32_t zeros = WideZeros(previous);
    const DWORD length = zeros != 0 ? DWORD(__builtin_ctz(zeros)) : DWORD(std::strlen(before));
    hashes[1] = (zeros != 0 ? WORD(WideSum(previous, length)) : HashRun(before, length)) | kString;
    expected = length + 1;
  }
  DWORD bad = 0;
  for (DWORD i = 2; i < stringCount; ++i) {
    const DWORD offset = table[i];
    if (offset >= poolSize) return false;
    bad |= offset ^ expected;
    const char* s = pool + offset;
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const uint32_t zeros = WideZeros(head);
    DWORD length;
    WORD hash;
    if (__builtin_expect(zeros != 0, 1)) {
      length = DWORD(__builtin_ctz(zeros));
      hash = WORD(WideSum(head, length));
      const uint32_t same = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(head, previous)));
      const int d = __builtin_ctz(~same | (zeros & (0u - zeros)));
      bad |= DWORD(static_cast<unsigned char>(before[d]) >= static_cast<unsigned char>(s[d]));
    } else {
      const uint64_t measured = LongStringWide(before, s, head);
      if (measured == 0) return false;
      length = DWORD(measured >> 16);
      hash = WORD(measured);
    }
    hashes[i] = hash | kString;
    expected = offset + length + 1;
    previous = head;
    before = s;
  }
  return bad == 0 && expected == poolSize;
}
#undef QV_WIDE

using StringPass = bool (*)(const DWORD*, const char*, DWORD, DWORD, DWORD*);

StringPass BestStringPass() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") ? CheckStringsWide : CheckStrings;
}

StringPass g_stringPass = BestStringPass();

// One scratch block for the check, never cleared as a whole: a hash cell for
// every 16-bit string number, so that an entry's numbers need no range check
// of their own (numbers that name no string, 0 and those from the string
// count up, hold 0), then the queue of blocks claimed and not yet reached,
// with room for a claim from every entry.
//
// A fresh block comes zeroed from the system (calloc), so that a process's
// first check touches only the cells of the image's own strings and claims:
// filling the 256 KB of hash cells, and faulting their pages in, cost a
// first check more than the check itself. The last block is kept for the
// next check (a cache is read again by every process that opens the
// printer), with the count of hash cells a check may have written: only
// those past the next string count need clearing.
struct Scratch {
  static constexpr DWORD kHashCells = 0x10000;
  // Larger blocks (images of millions of entries) are not kept.
  static constexpr DWORD kMostKeptClaims = 1u << 20;

  Scratch(DWORD stringCount, DWORD entryCount) : strings(stringCount) {
    {
      std::unique_lock<std::mutex> hold(Kept().lock, std::try_to_lock);
      if (hold && Kept().block && Kept().claims >= entryCount) {
        block = std::move(Kept().block);
        claims = Kept().claims;
        written = Kept().written;
      }
    }
    if (!block) {
      claims = entryCount;
      written = 0;
      block.reset(static_cast<DWORD*>(std::calloc(kHashCells + size_t(entryCount), sizeof(DWORD))));
      if (!block) return;
    }
    if (written > stringCount) std::fill(block.get() + stringCount, block.get() + written, 0u);
  }
  ~Scratch() {
    if (!block || claims > kMostKeptClaims) return;
    std::unique_lock<std::mutex> hold(Kept().lock, std::try_to_lock);
    if (!hold || (Kept().block && Kept().claims >= claims)) return;
    Kept().block = std::move(block);
    Kept().claims = claims;
    Kept().written = strings;  // cells 1 .. strings - 1 may hold this check's hashes
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  DWORD* Hashes() const { return block.get(); }
  DWORD* Claims() const { return block.get() + kHashCells; }

  struct Free {
    void operator()(DWORD* p) const { std::free(p); }
  };
  using Block = std::unique_ptr<DWORD[], Free>;

  Block block;
  DWORD claims = 0;   // claim cells of the block
  DWORD written = 0;  // hash cells from 1 up to this may hold a hash
  DWORD strings;

 private:
  struct Store {
    std::mutex lock;
    Block block;
    DWORD claims = 0;
    DWORD written = 0;
  };
  static Store& Kept() {
    static Store store;
    return store;
  }
};

// The entries, one pass in table order. Each terminator is zero throughout;
// every other entry names strings, with their hashes. The blocks must lie as
// the compiler lays them out, breadth first: the chain after each terminator
// is the block of the earliest owner not yet matched, and every owner is
// matched. So each chain but the top-level one has exactly one owner, which
// comes before it, and the nesting levels are runs of consecutive entries: a
// level begins at the block of the first owner of the level before, so an
// owner's depth is the count of level starts up to it. The last entry is a
// terminator (checked before), so every chain ends within the table.
// Kept out of line: inlined beside the string pass, it lost registers to it.
__attribute__((noinline)) bool CheckEntries(const DxdImageEntry* entries, DWORD entryCount, const Scratch& scratch) {
  const DWORD* const hashes = scratch.Hashes();
  DWORD* const claims = scratch.Claims();
  size_t written = 0, read = 0;
  DWORD bad = 0;
  DWORD depth = 0;
  const DxdImageEntry* nextLevel = entries + 1;
  const DxdImageEntry* const last = entries + entryCount - 1;
  const DxdImageEntry* e = entries + 1;
  for (;; ++e) {  // a chain a round
    // The chain's entries up to its terminator, which is within the table.
    for (;; ++e) {
      const DWORD keyword = e->keyword;
      if (keyword == 0) break;  // keyword 0 only in a terminator
      bad |= (hashes[keyword] ^ e->keywordHash ^ kString) | (hashes[e->value] ^ e->valueHash ^ kString);
      // Written ahead of the test, which then only decides whether the
      // claim stays.
      const DWORD child = e->child;
      claims[written] = child;
      if (child == 0) continue;
      ++written;
      if (e >= nextLevel) {  // the first owner of a deeper level
        if (++depth > DWORD(CDxdTree::kMaxDepth)) return false;
        nextLevel = entries + std::min(child, entryCount);
      }
    }
    bad |= Load32(&e->keyword) | Load32(&e->keywordHash) | e->child;
    if (e == last) break;
    if (read == written) return false;  // a chain nobody owns
    bad |= claims[read++] ^ DWORD(e + 1 - entries);
  }
  return bad == 0 && read == written;
}

// The compiler's numbers for the strings of a tree, 1 up in the order first
// met: one open-addressed table of (number, hash tag) cells, eight bytes a
// string, beside the strings themselves. A node-based map spread its cells
// over the heap, so that at a large description's tens of thousands of
// strings most lookups (two an entry) missed the cache.
class StringNumbers {
 public:
  StringNumbers() : cells_(kFirstCells), mask_(kFirstCells - 1) {}

  DWORD Number(std::string_view text) {
    const uint64_t hash = Hash(text);
    const uint32_t tag = uint32_t(hash >> 32);
    for (size_t i = size_t(hash) & mask_;; i = (i + 1) & mask_) {
      Cell& cell = cells_[i];
      if (cell.number == 0) {
        met_.push_back(text);
        cell = Cell{DWORD(met_.size()), tag};
        if (met_.size() * 2 > cells_.size()) Grow();
        return DWORD(met_.size());
      }
      if (cell.tag == tag && met_[cell.number - 1] == text) return cell.number;
    }
  }

  const std::vector<std::string_view>& Met() const { return met_; }

 private:
  static constexpr size_t kFirstCells = 1024;
  struct Cell {
    DWORD number;  // 0 in an empty cell
    uint32_t tag;  // the hash's high half
  };

  static uint64_t Hash(std::string_view text) { return TextHash(text); }

  void Grow() {
    std::vector<Cell> old(cells_.size() * 2);
    old.swap(cells_);
    mask_ = cells_.size() - 1;
    for (const Cell& cell : old) {
      if (cell.number == 0) continue;
      size_t i = size_t(Hash(met_[cell.number - 1])) & mask_;
      while (cells_[i].number != 0) i = (i + 1) & mask_;
      cells_[i] = cell;
    }
  }

  std::vector<Cell> cells_;
  size_t mask_;
  std::vector<std::string_view> met_;
};

}  // namespace

WORD DxdHash16(const char* text) { return HashRun(text, std::strlen(text)); }

bool CDxdImage::UseWideInstructions(bool use) {
  const StringPass best = BestStringPass();
  g_stringPass = use ? best : CheckStrings;
  return best != CheckStrings;
}

CDxdImage::CDxdImage(const CDxdTree& tree) {
  CParseNode* root = nullptr;
  tree.GetRoot(root);

  // One walk of the tree, breadth first, so that every chain is one run of
  // entries: each entry with its strings numbered as first met (0 in a
  // terminator), each string once. The strings are renumbered in byte order
  // afterwards; a tree's strings are few beside its entries, so the sort
  // costs less than a lookup by comparison for every entry.
  struct Pending {
    DWORD keyword;  // first-met number + 1, 0 in a terminator
    DWORD value;
    DWORD child;
  };
  std::vector<Pending> pending;
  // Every node of the tree is at most one entry or terminator: the table is
  // made once, not regrown and copied as it fills.
  pending.reserve(tree.GetNodeCount() + 1);
  pending.push_back(Pending{0, 0, 0});
  StringNumbers numbers;
  std::vector<std::pair<DWORD, const CParseNode*>> queue;
  queue.emplace_back(0, root->GetNext());
  for (size_t head = 0; head < queue.size(); ++head) {
    const auto [owner, node] = queue[head];
    pending[owner].child = DWORD(pending.size());
    for (const CParseNode* p = node; p; p = p->GetNext()) {
      if (p->GetChild()) queue.emplace_back(DWORD(pending.size()), p->GetChild()->GetNext());
      const DWORD keyword = numbers.Number(p->GetKeyword());
      pending.push_back(Pending{keyword, numbers.Number(p->GetValue()), 0});
    }
    pending.push_back(Pending{0, 0, 0});  // the terminator
  }
  const std::vector<std::string_view>& met = numbers.Met();
  if (met.size() > kMaxStrings) throw std::invalid_argument("too many distinct strings in the description");
  if (pending.size() > 0xFFFFFFFFull / 12) throw std::invalid_argument("the description is too large");
  const DWORD n = static_cast<DWORD>(pending.size());
  const DWORD m = static_cast<DWORD>(met.size()) + 1;

  // Strings numbered from 1 in ascending byte order.
  std::vector<DWORD> sorted(met.size());
  for (DWORD i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](DWORD a, DWORD b) { return met[a] < met[b]; });
  std::vector<WORD> final(met.size() + 1, 0), hashes(met.size() + 1, 0);
  uint64_t poolSize = 0;
  for (DWORD i = 0; i < sorted.size(); ++i) {
    final[sorted[i] + 1] = static_cast<WORD>(i + 1);
    const std::string_view text = met[sorted[i]];
    hashes[sorted[i] + 1] = HashRun(text.data(), text.size());
    poolSize += text.size() + 1;
  }

  const uint64_t stringTableOffset = kHeaderSize + 12ull * n;
  const uint64_t poolOffset = stringTableOffset + 4ull * m;
  const uint64_t total = poolOffset + poolSize;
  if (total > 0xFFFFFFFFull) throw std::invalid_argument("the description is too large");

  buffer_.reset(new DWORD[(total + 3) / 4]());
  auto* bytes = reinterpret_cast<char*>(buffer_.get());
  header_ = reinterpret_cast<DxdImageHeader*>(bytes);
  entries_ = reinterpret_cast<DxdImageEntry*>(bytes + kHeaderSize);
  stringTable_ = reinterpret_cast<DWORD*>(bytes + stringTableOffset);
  pool_ = bytes + poolOffset;

  std::memcpy(header_->kind, "BDXD", 4);
  header_->version = 1;
  header_->headerSize = kHeaderSize;
  header_->totalSize = static_cast<DWORD>(total);
  header_->entryCount = n;
  header_->stringCells = static_cast<WORD>(m);
  header_->poolSize = static_cast<DWORD>(poolSize);
  header_->entryOffset = kHeaderSize;
  header_->stringTableOffset = static_cast<DWORD>(stringTableOffset);
  header_->poolOffset = static_cast<DWORD>(poolOffset);

  stringTable_[0] = m;
  DWORD offset = 0;
  for (DWORD i = 0; i < sorted.size(); ++i) {
    const std::string_view text = met[sorted[i]];
    stringTable_[i + 1] = offset;
    std::memcpy(pool_ + offset, text.data(), text.size());  // the terminator is already zero
    offset += static_cast<DWORD>(text.size() + 1);
  }

  for (DWORD i = 1; i < n; ++i) {
    const Pending& p = pending[i];
    if (p.keyword == 0) continue;  // a terminator, already zero
    DxdImageEntry& e = entries_[i];
    e.keyword = final[p.keyword];
    e.value = final[p.value];
    e.keywordHash = hashes[p.keyword];
    e.valueHash = hashes[p.value];
    e.child = p.child;
  }
  entries_[0].child = n;
}

CDxdImage::CDxdImage(const std::u16string& path) {
  MakeEmpty();
  // One open, one size query and one read into the image's own buffer.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return;
  LARGE_INTEGER size{};
  std::unique_ptr<DWORD[]> buffer;
  DWORD got = 0;
  // An image records its size in 32 bits.
  bool read = GetFileSizeEx(file, &size) && size.QuadPart > kHeaderSize && size.QuadPart < 0xFFFFFFFFll;
  if (read) {
    buffer.reset(new (std::nothrow) DWORD[(uint64_t(size.QuadPart) + kPadding + 3) / 4]);
    read = buffer && ReadFile(file, buffer.get(), DWORD(size.QuadPart), &got, nullptr) && got == size.QuadPart;
  }
  CloseHandle(file);
  if (!read) return;
  const DWORD fileSize = got;
  auto* bytes = reinterpret_cast<char*>(buffer.get());
  std::memset(bytes + fileSize, 0, (uint64_t(fileSize) + kPadding + 3) / 4 * 4 - fileSize);
  buffer_ = std::move(buffer);
  if (!Validate(fileSize)) MakeEmpty();
}

CDxdImage::~CDxdImage() = default;

void CDxdImage::MakeEmpty() {
  buffer_.reset(new DWORD[kHeaderSize / 4]());
  header_ = reinterpret_cast<DxdImageHeader*>(buffer_.get());
  header_->hash = 0xFFFFFFFFu;
  header_->totalSize = kHeaderSize;
  entries_ = nullptr;
  stringTable_ = nullptr;
  pool_ = nullptr;
}

// Everything a reader will touch is checked here, so lookups and replay need
// no bounds checks of their own: the layout of the header, every string
// (contiguous, terminated, ascending, within the pool), every entry (string
// numbers, hashes), and the chains (each ends with a terminator before the
// end of the table, each is the block of exactly one earlier entry, they lie
// in the compiler's breadth-first order, and the nesting is bounded). One
// pass over the strings, then one over the entries; the only memory besides
// the image is one scratch block, never cleared as a whole.
bool CDxdImage::Validate(DWORD fileSize) {
  auto* bytes = reinterpret_cast<char*>(buffer_.get());
  header_ = reinterpret_cast<DxdImageHeader*>(bytes);
  const DxdImageHeader& h = *header_;
  if (h.headerSize != kHeaderSize || h.entryOffset != h.headerSize) return false;
  const uint64_t n = h.entryCount;
  const uint64_t m = h.stringCells;
  if (n < 2 || m < 1) return false;
  const uint64_t stringTableOffset = uint64_t(h.entryOffset) + 12 * n;
  if (h.stringTableOffset != stringTableOffset || stringTableOffset > fileSize) return false;
  const uint64_t poolOffset = stringTableOffset + 4 * m;
  if (h.poolOffset != poolOffset || poolOffset > fileSize) return false;
  if (poolOffset + h.poolSize != h.totalSize || h.totalSize != fileSize) return false;

  const auto* entries = reinterpret_cast<const DxdImageEntry*>(bytes + h.entryOffset);
  const auto* table = reinterpret_cast<const DWORD*>(bytes + stringTableOffset);
  const char* pool = bytes + poolOffset;
  const DxdImageEntry& e0 = entries[0];
  if (e0.keyword || e0.value || e0.keywordHash || e0.valueHash || e0.child != n) return false;
  if ((table[0] & 0xFFFFu) != m) return false;
  if (!IsTerminator(entries[n - 1])) return false;

  // The loops compare in the counts' own widths (64-bit compares cost
  // twice on 32-bit machines).
  const DWORD entryCount = h.entryCount;
  const DWORD stringCount = h.stringCells;

  Scratch scratch(stringCount, entryCount);
  if (!scratch.block) return false;
  if (!g_stringPass(table, pool, h.poolSize, stringCount, scratch.Hashes())) return false;
  if (!CheckEntries(entries, entryCount, scratch)) return false;

  entries_ = const_cast<DxdImageEntry*>(entries);
  stringTable_ = const_cast<DWORD*>(table);
  pool_ = const_cast<char*>(pool);
  return true;
}

const char* CDxdImage::GetString(WORD n) const {
  if (!entries_ || n == 0 || n >= header_->stringCells) return "";
  return pool_ + stringTable_[n];
}

WORD CDxdImage::FindString(const char* text) const {
  if (!entries_ || !text) return 0;
  DWORD low = 1, high = header_->stringCells;
  while (low < high) {
    const DWORD mid = low + (high - low) / 2;
    const int order = std::strcmp(pool_ + stringTable_[mid], text);
    if (order == 0) return static_cast<WORD>(mid);
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return 0;
}

std::string CDxdImage::Bytes() const {
  return std::string(reinterpret_cast<const char*>(buffer_.get()), header_->totalSize);
}

bool WriteImageFile(CDxdImage& image, const std::u16string& path, DWORD hash) {
  DxdImageHeader& h = *image.header_;
  h.hash = hash;
  std::memcpy(h.kind, "CDXD", 4);

  WIN32_FILE_ATTRIBUTE_DATA before{};
  const bool existed = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before) &&
                       !(before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return false;

  uint64_t written = 0;
  auto put = [&](const void* data, uint64_t count) {
    if (!data || count == 0) return;
    DWORD done = 0;
    if (WriteFile(file, data, static_cast<DWORD>(count), &done, nullptr)) written += done;
  };
  put(image.header_, CDxdImage::kHeaderSize);
  if (image.entries_) {
    put(image.entries_, 12ull * h.entryCount);
    put(image.stringTable_, 4ull * h.stringCells);
    put(image.pool_, h.poolSize);
  }
  if (existed) SetFileTime(file, nullptr, nullptr, &before.ftLastWriteTime);
  CloseHandle(file);
  return written == h.totalSize;
}

void DeleteCompiledDxd(CDxdImage*& image) {
  delete image;
  image = nullptr;
}

}  // namespace Qvpf
