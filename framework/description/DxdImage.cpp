#include "description/DxdImage.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "description/DxdTree.h"
#include "util/QvFile.h"

namespace Qvpf {

namespace {

DWORD CountEntries(const CParseNode* first) {
  DWORD count = 1;  // the terminator
  for (const CParseNode* n = first->GetNext(); n; n = n->GetNext()) {
    ++count;
    if (n->GetChild()) count += CountEntries(n->GetChild());
  }
  return count;
}

void CollectStrings(const CParseNode* first, std::map<std::string, WORD>& strings) {
  for (const CParseNode* n = first->GetNext(); n; n = n->GetNext()) {
    strings.emplace(n->GetKeyword(), 0);
    strings.emplace(n->GetValue(), 0);
    if (n->GetChild()) CollectStrings(n->GetChild(), strings);
  }
}

}  // namespace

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

}  // namespace

WORD DxdHash16(const char* text) { return HashRun(text, std::strlen(text)); }

CDxdImage::CDxdImage(const CDxdTree& tree) {
  CParseNode* root = nullptr;
  tree.GetRoot(root);

  const DWORD n = CountEntries(root) + 1;
  std::map<std::string, WORD> strings;
  CollectStrings(root, strings);
  if (strings.size() > kMaxStrings) throw std::invalid_argument("too many distinct strings in the description");
  const DWORD m = static_cast<DWORD>(strings.size()) + 1;
  uint64_t poolSize = 0;
  for (const auto& s : strings) poolSize += s.first.size() + 1;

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

  // Strings numbered from 1 in ascending byte order.
  stringTable_[0] = m;
  WORD number = 1;
  DWORD offset = 0;
  for (auto& s : strings) {
    s.second = number;
    stringTable_[number] = offset;
    std::memcpy(pool_ + offset, s.first.c_str(), s.first.size() + 1);
    offset += static_cast<DWORD>(s.first.size() + 1);
    ++number;
  }

  // Breadth first, so that every chain is one run of entries.
  std::deque<std::pair<DWORD, const CParseNode*>> queue;
  queue.emplace_back(0, root->GetNext());
  DWORD next = 1;
  while (!queue.empty()) {
    auto [owner, node] = queue.front();
    queue.pop_front();
    entries_[owner].child = next;
    for (const CParseNode* p = node; p; p = p->GetNext()) {
      DxdImageEntry& e = entries_[next];
      e.keyword = strings[p->GetKeyword()];
      e.value = strings[p->GetValue()];
      e.keywordHash = DxdHash16(p->GetKeyword());
      e.valueHash = DxdHash16(p->GetValue());
      if (p->GetChild()) queue.emplace_back(next, p->GetChild()->GetNext());
      ++next;
    }
    ++next;  // the terminator, already zero
  }
  entries_[0].child = n;
}

CDxdImage::CDxdImage(const std::u16string& path) {
  MakeEmpty();
  CQvFile file;
  if (!file.Open(path.c_str(), 0)) return;
  const DWORD size = file.GetSize();
  if (size <= kHeaderSize) return;
  std::unique_ptr<DWORD[]> buffer(new (std::nothrow) DWORD[(uint64_t(size) + 3) / 4]);
  if (!buffer || file.Read(buffer.get(), size) != size) return;
  buffer_ = std::move(buffer);
  if (!Validate(size)) MakeEmpty();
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
// end of the table, each is the block of exactly one earlier entry, and the
// nesting is bounded).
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

  // The loops compare in the counts' own widths (64-bit compares cost
  // twice on 32-bit machines).
  const DWORD entryCount = h.entryCount;
  const DWORD stringCount = h.stringCells;
  std::vector<WORD> hashes(stringCount, 0);
  DWORD expected = 0;
  const char* previous = nullptr;
  size_t previousLength = 0;
  for (DWORD i = 1; i < stringCount; ++i) {
    const DWORD offset = table[i];
    if (offset != expected || offset >= h.poolSize) return false;
    const char* s = pool + offset;
    const void* end = std::memchr(s, 0, h.poolSize - offset);
    if (!end) return false;
    const size_t length = static_cast<const char*>(end) - s;
    // Both strings end with their terminator, so the compare stops at the
    // shorter one's as strcmp would.
    if (previous && std::memcmp(previous, s, std::min(previousLength, length) + 1) >= 0) return false;
    hashes[i] = HashRun(s, length);
    expected = offset + static_cast<DWORD>(length) + 1;
    previous = s;
    previousLength = length;
  }
  if (expected != h.poolSize) return false;

  if (!IsTerminator(entries[entryCount - 1])) return false;
  // The nesting depth of each chain, at the chain's first entry; -1 where no
  // entry owns a chain (yet). One pass, each entry read once.
  static_assert(CDxdTree::kMaxDepth < 0x7FFF, "depths fit 16 bits");
  std::vector<int16_t> chainDepth(entryCount, -1);
  chainDepth[1] = 0;
  int depth = 0;
  bool chainStart = true;  // entry 1 starts the top chain
  for (DWORD i = 1; i < entryCount; ++i) {
    const DxdImageEntry& e = entries[i];
    if (chainStart) {
      if (chainDepth[i] < 0) return false;  // a chain no entry owns
      depth = chainDepth[i];
    }
    // IsTerminator, spelt out: this loop runs once an entry.
    chainStart = (e.keyword | e.value | e.keywordHash | e.valueHash) == 0 && e.child == 0;
    if (chainStart) continue;
    // String numbers 1 to stringCount - 1: one unsigned compare each.
    if (WORD(e.keyword - 1) >= stringCount - 1 || WORD(e.value - 1) >= stringCount - 1) return false;
    if (e.keywordHash != hashes[e.keyword] || e.valueHash != hashes[e.value]) return false;
    const DWORD c = e.child;
    if (c == 0) continue;
    if (c <= i || c >= entryCount || chainDepth[c] >= 0) return false;
    const DxdImageEntry& before = entries[c - 1];
    if ((before.keyword | before.value | before.keywordHash | before.valueHash) != 0 || before.child != 0) return false;
    if (depth + 1 > CDxdTree::kMaxDepth) return false;
    chainDepth[c] = int16_t(depth + 1);
  }

  entries_ = const_cast<DxdImageEntry*>(entries);
  stringTable_ = const_cast<DWORD*>(table);
  pool_ = const_cast<char*>(pool);
  return true;
}

const char* CDxdImage::GetString(WORD n) const {
  if (!entries_ || n == 0 || n >= header_->stringCells) return "";
  return pool_ + stringTable_[n];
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
