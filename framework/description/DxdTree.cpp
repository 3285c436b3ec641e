#include "description/DxdTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "description/DxdImage.h"
#include "description/TextHash.h"
#include "util/QvFile.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Views, so that a keyword is compared by length first, not measured again
// for every entry.
constexpr std::string_view kMergedKeywords[] = {"*Feature:",  "*Option:",         "*MinMaxSb:",
                                                "*MinMaxDb:", "*InhibitCharsSb:", "*InhibitCharsDb:"};
constexpr std::string_view kBlockKeywords[] = {"*Tab:",  "*Dialog:",     "*PropSheet:",     "*PropPage:",
                                               "*Menu:", "*Constraint:", "*MenuSeparator:"};

[[noreturn]] void Fail(const std::string& message) { throw std::invalid_argument(message); }

std::string NotFound(const std::u16string& path) { return WideToUtf8(path) + " is not found"; }

}  // namespace

// ---- ChainIndex ----

// The nodes of one chain by keyword and by keyword and value, each list in
// chain order. Only a long chain has one: a short one is walked. Its cells
// and lists are the tree's store's, so it holds nothing to free: a list
// that grows, or a table, leaves its old block to the tree.
struct ChainIndex {
  // Chains of this many nodes (the placeholder counted) or more are indexed.
  // A walk compares keywords as pointers, and a value only where the keyword
  // matched: along a chain of a feature's twenty-odd entries it costs less
  // than keeping the chain's index.
  static constexpr uint32_t kIndexedFrom = 32;

  // One key's nodes, in chain order: one in the cell, more in a list.
  // Sixteen bytes: a table's cells are some for every node of an indexed
  // chain. A cell of size 0 is free while `one` is null, else it held a key
  // whose nodes all went. A list of `size` nodes has room for Room(size).
  struct Cell {
    uint32_t hash = 0;
    uint32_t size = 0;
    union {
      CParseNode* one = nullptr;
      CParseNode** many;
    };
    bool Taken() const { return size != 0 || one != nullptr; }
    static uint32_t Room(uint32_t size) { return size <= 4 ? 4 : std::bit_ceil(size); }
    CParseNode* const* begin() const { return size > 1 ? many : &one; }
    CParseNode* const* end() const { return begin() + size; }
    CParseNode* Front() const { return *begin(); }
  };

  // A table of cells, open-addressed; a key is known by a node of it.
  struct Table {
    Cell* cells = nullptr;
    uint32_t mask = 0;
    uint32_t taken = 0;
  };

  CDxdTree::Store* store;
  Table byKeyword;
  Table byEntry;

  static CParseNode* First(CParseNode* n) { return n->IsFirst() ? n : n->link_; }
  static CParseNode* Last(CParseNode* n) { return First(n)->prev_; }

  // The index of n's chain, made when the chain has grown long, from the
  // chain as it stands; null for a short chain.
  static ChainIndex* Of(CParseNode* n, CDxdTree::Store& store) {
    CParseNode* first = First(n);
    if (!first->index_) {
      if (first->prev_->place_ + 1 < kIndexedFrom) return nullptr;
      first->index_ = new (store.Allocate(sizeof(ChainIndex))) ChainIndex{&store, {}, {}};
      for (CParseNode* m = first; m; m = m->next_) first->index_->Add(m);
    }
    return first->index_;
  }

  static uint64_t KeywordHash(const std::string_view* keyword) { return MixHash(uint64_t(uintptr_t(keyword))); }
  static uint64_t EntryHash(const std::string_view* keyword, std::string_view value) {
    return TextHash(value) ^ KeywordHash(keyword);
  }

  void Add(CParseNode* n) {
    Insert(CellOf(byKeyword, KeywordHash(n->keyword_), [&](const CParseNode* m) { return m->keyword_ == n->keyword_; }),
           n);
    const std::string_view value = n->GetValue();
    Insert(CellOf(byEntry, EntryHash(n->keyword_, value),
                [&](const CParseNode* m) { return m->keyword_ == n->keyword_ && m->GetValue() == value; }),
           n);
  }

  void Remove(CParseNode* n) {
    if (Cell* c = Find(byKeyword, KeywordHash(n->keyword_), [&](const CParseNode* m) { return m->keyword_ == n->keyword_; }))
      Erase(*c, n);
    const std::string_view value = n->GetValue();
    if (Cell* c = Find(byEntry, EntryHash(n->keyword_, value),
                       [&](const CParseNode* m) { return m->keyword_ == n->keyword_ && m->GetValue() == value; }))
      Erase(*c, n);
  }

  CParseNode* NearestByKeyword(const std::string_view* keyword, const CParseNode* at) const {
    return Nearest(Find(byKeyword, KeywordHash(keyword), [&](const CParseNode* m) { return m->keyword_ == keyword; }),
                   at);
  }
  CParseNode* NearestByEntry(const std::string_view* keyword, std::string_view value, const CParseNode* at) const {
    return Nearest(Find(byEntry, EntryHash(keyword, value),
                        [&](const CParseNode* m) { return m->keyword_ == keyword && m->GetValue() == value; }),
                   at);
  }

  // The same, by a walk along a short chain.
  template <class Match>
  static CParseNode* Walk(CParseNode* at, const Match& match) {
    for (CParseNode* n = at;; n = n->prev_) {
      if (match(n)) return n;
      if (n->IsFirst()) break;
    }
    for (CParseNode* n = at->next_; n; n = n->next_)
      if (match(n)) return n;
    return nullptr;
  }

 private:
  // What a walk from `at` finds: the nearest node at or before it, else the
  // first one after it.
  static CParseNode* Nearest(const Cell* c, const CParseNode* at) {
    if (!c || c->size == 0) return nullptr;
    auto after = std::upper_bound(c->begin(), c->end(), at->place_,
                                  [](uint32_t place, const CParseNode* n) { return place < n->place_; });
    return after != c->begin() ? *(after - 1) : c->Front();
  }

  template <class Same>
  static Cell* Find(const Table& t, uint64_t hash, const Same& same) {
    if (!t.cells) return nullptr;
    for (uint32_t i = uint32_t(hash) & t.mask;; i = (i + 1) & t.mask) {
      Cell& c = t.cells[i];
      if (!c.Taken()) return nullptr;
      if (c.size != 0 && c.hash == uint32_t(hash >> 32) && same(c.Front())) return &c;
    }
  }

  // The key's cell, made empty when the key is new.
  template <class Same>
  Cell& CellOf(Table& t, uint64_t hash, const Same& same) {
    if (Cell* c = Find(t, hash, same)) return *c;
    if (!t.cells || (t.taken + 1) * 2 > t.mask + 1) Grow(t);
    uint32_t i = uint32_t(hash) & t.mask;
    while (t.cells[i].Taken()) i = (i + 1) & t.mask;
    Cell& c = t.cells[i];
    c.hash = uint32_t(hash >> 32);
    ++t.taken;
    return c;
  }

  // Twice the cells, keys whose nodes all went left out. A chain is indexed
  // when it has kIndexedFrom nodes, mostly of distinct entries.
  void Grow(Table& t) {
    const uint32_t size = t.cells ? (t.mask + 1) * 2 : &t == &byEntry ? 4 * kIndexedFrom : 16;
    Cell* cells = static_cast<Cell*>(store->Allocate(sizeof(Cell) * size));
    for (uint32_t i = 0; i < size; ++i) new (cells + i) Cell();
    uint32_t taken = 0;
    if (t.cells) {
      for (uint32_t i = 0; i <= t.mask; ++i) {
        const Cell& c = t.cells[i];
        if (c.size == 0) continue;
        // The high half of the hash is kept, the low half is not: the cell
        // is placed again by the hash of its key, made again.
        uint32_t at = Place(t, c.Front()) & (size - 1);
        while (cells[at].Taken()) at = (at + 1) & (size - 1);
        cells[at] = c;
        ++taken;
      }
    }
    t.cells = cells;
    t.mask = size - 1;
    t.taken = taken;
  }

  uint32_t Place(const Table& t, const CParseNode* n) const {
    return uint32_t(&t == &byKeyword ? KeywordHash(n->keyword_) : EntryHash(n->keyword_, n->GetValue()));
  }

  static bool Earlier(const CParseNode* n, uint32_t place) { return n->place_ < place; }

  void Insert(Cell& c, CParseNode* n) {
    if (c.size == 0) {
      c.one = n;
      c.size = 1;
      return;
    }
    if (c.size == 1) {
      CParseNode* only = c.one;
      c.many = static_cast<CParseNode**>(store->Allocate(sizeof(CParseNode*) * Cell::Room(2)));
      c.many[0] = only;
    } else if (c.size == Cell::Room(c.size)) {
      CParseNode** more = static_cast<CParseNode**>(store->Allocate(sizeof(CParseNode*) * Cell::Room(c.size + 1)));
      std::copy(c.many, c.many + c.size, more);
      c.many = more;
    }
    // Mostly at the end: nodes are appended in chain order.
    CParseNode** at = c.many[c.size - 1]->place_ < n->place_ ? c.many + c.size
                                                              : std::lower_bound(c.many, c.many + c.size, n->place_, Earlier);
    std::copy_backward(at, c.many + c.size, c.many + c.size + 1);
    *at = n;
    ++c.size;
  }

  static void Erase(Cell& c, CParseNode* n) {
    if (c.size == 1) {
      if (c.one == n) c.size = 0;
      return;
    }
    CParseNode** at = std::lower_bound(c.many, c.many + c.size, n->place_, Earlier);
    if (at == c.many + c.size || *at != n) return;
    std::copy(at + 1, c.many + c.size, at);
    if (--c.size == 1) c.one = c.many[0];
  }
};

// ---- CParseNode ----

static_assert(sizeof(CParseNode) <= 64, "a node fills at most one cache line");

std::string_view CParseNode::GetValue() const {
  uint32_t length;
  std::memcpy(&length, value_ - sizeof length, sizeof length);
  return std::string_view(value_, length);
}

// ---- CDxdTree ----

void* CDxdTree::Store::Allocate(size_t bytes, size_t align) {
  const size_t skip = size_t(-uintptr_t(bytes_)) & (align - 1);
  if (bytes + skip > bytesLeft_) {
    // Blocks grow with the tree, so that a small one stays small; a large
    // request has a block of its own.
    byteBlock_ = byteBlock_ ? std::min<size_t>(byteBlock_ * 2, size_t(1) << 20) : 4096;
    const size_t size = std::max(byteBlock_, bytes);
    void* block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    blocks_.emplace_back(block);
    bytes_ = static_cast<char*>(block);
    bytesLeft_ = size;
  } else {
    bytes_ += skip;
    bytesLeft_ -= skip;
  }
  void* at = bytes_;
  bytes_ += bytes;
  bytesLeft_ -= bytes;
  return at;
}

const char* CDxdTree::Store::Text(std::string_view text) {
  if (text.size() > 0xFFFFFFF0u) Fail("a value is too long");
  const uint32_t length = uint32_t(text.size());
  char* at = static_cast<char*>(Allocate(sizeof length + text.size() + 1, alignof(uint32_t)));
  std::memcpy(at, &length, sizeof length);
  std::memcpy(at + sizeof length, text.data(), text.size());
  at[sizeof length + text.size()] = 0;
  return at + sizeof length;
}

CParseNode* CDxdTree::Store::NewNode() {
  if (nodesLeft_ == 0) {
    nodeBlock_ = nodeBlock_ ? std::min<size_t>(nodeBlock_ * 2, 8192) : 64;
    // Each node in a cache line of its own where it fills one.
    void* block = std::aligned_alloc(64, sizeof(CParseNode) * nodeBlock_);
    if (!block) throw std::bad_alloc();
    blocks_.emplace_back(block);
    nodes_ = static_cast<CParseNode*>(block);
    nodesLeft_ = nodeBlock_;
  }
  --nodesLeft_;
  ++count_;
  CParseNode* node = new (nodes_++) CParseNode();
  node->prev_ = node;  // a chain of its own until it is appended
  return node;
}

size_t CDxdTree::ViewHash::operator()(std::string_view v) const { return size_t(TextHash(v)); }

const std::string_view* CDxdTree::Keyword(std::string_view keyword) {
  if (keyword.empty()) return &CParseNode::kNone;
  auto it = keywords_.find(keyword);
  if (it == keywords_.end()) it = keywords_.insert(std::string_view(nodes_.Text(keyword), keyword.size())).first;
  return &*it;
}

const std::string_view* CDxdTree::KnownKeyword(std::string_view keyword) const {
  if (keyword.empty()) return &CParseNode::kNone;
  auto it = keywords_.find(keyword);
  return it == keywords_.end() ? nullptr : &*it;
}

CDxdTree::CDxdTree(const std::u16string& path) : root_(nodes_.NewNode()) {
  cursor_ = root_;
  Load(path);
}

CDxdTree::CDxdTree() : root_(nodes_.NewNode()) { cursor_ = root_; }

CDxdTree::~CDxdTree() = default;

void CDxdTree::Load(const std::u16string& path) {
  cursor_ = root_;
  defines_.clear();
  if (IsCompiledFile(path)) {
    CDxdImage image(path);
    BuildFromImage(image, 0);
  } else {
    Parse(path);
  }
}

void CDxdTree::LoadText(const std::string& text, const std::u16string& name) {
  cursor_ = root_;
  defines_.clear();
  if (parsing_.size() >= kMaxIncludeDepth) Fail(WideToUtf8(name) + " is included too deeply");
  reader_ = Reader{};
  if (text.size() >= DWORD(-1)) Fail(WideToUtf8(name) + " cannot be read");
  reader_.inMemory = true;
  reader_.block.assign(text.begin(), text.end());
  reader_.size = reader_.blockEnd = DWORD(text.size());
  ParseOpened(name);
}

void CDxdTree::GetRoot(CParseNode*& node) const { node = root_; }

bool CDxdTree::Walk(const CParseNode* first, int depth) const {
  for (const CParseNode* n = first; n; n = n->next_)
    if (n->child_) Walk(n->child_, depth + 1);
  return true;
}

void CDxdTree::Parse(const std::u16string& path) {
  if (parsing_.count(path)) Fail(WideToUtf8(path) + " includes itself");
  if (parsing_.size() >= kMaxIncludeDepth) Fail(WideToUtf8(path) + " is included too deeply");
  if (!OpenFile(path)) Fail(NotFound(path));
  ParseOpened(path);
}

void CDxdTree::ParseOpened(const std::u16string& path) {
  parsing_.insert(path);
  struct Done {
    CDxdTree* tree;
    const std::u16string& path;
    ~Done() {
      tree->CloseFile();
      tree->parsing_.erase(path);
    }
  } done{this, path};

  while (ReadStatement()) {
    const std::string first = tokens_[0];
    if (IsInclude(first)) {
      std::u16string folder;
      GetFolder(folder, path);
      const std::u16string included = folder + Utf8ToWide(tokens_[1]);
      if (std::find(includes_.begin(), includes_.end(), included) == includes_.end()) includes_.push_back(included);
      Reader saved = std::move(reader_);
      reader_ = Reader{};
      struct Restore {
        CDxdTree* tree;
        Reader& saved;
        ~Restore() {
          tree->CloseFile();
          tree->reader_ = std::move(saved);
        }
      } restore{this, saved};
      Parse(included);
    } else if (IsDefine(first)) {
      if (!tokens_[1].empty()) defines_.emplace(tokens_[1], tokens_[2]);  // the first definition wins
    } else if (IsKeyword(first)) {
      std::string value;
      ExpandDefines(value, tokens_[1]);
      AddEntry(first, value);
    } else if (IsOpenBrace(first)) {
      EnterBlock();
    } else if (IsCloseBrace(first)) {
      if (!LeaveBlock()) Fail("too many close braces");
    }
  }
  // A read error must not pass for the end of the file: the rest would be lost.
  if (reader_.failed) Fail(WideToUtf8(path) + " cannot be read");
  if (GetDepth() > 0) Fail("lack of close brace");
}

void CDxdTree::BuildFromImage(const CDxdImage& image, DWORD entry) {
  if (image.IsEmpty()) return;
  DWORD start = entry == 0 ? 1 : entry;
  if (start >= image.GetEntryCount()) return;
  ReplayChain(image, start);
}

void CDxdTree::ReplayChain(const CDxdImage& image, DWORD entry) {
  const DWORD count = image.GetEntryCount();
  for (DWORD i = entry; i < count; ++i) {
    const DxdImageEntry& e = image.GetEntry(i);
    if (CDxdImage::IsTerminator(e)) break;
    AddEntry(image.GetString(e.keyword), image.GetString(e.value));
    if (e.child != 0) {
      EnterBlock();
      ReplayChain(image, e.child);
      LeaveBlock();
    }
  }
}

void CDxdTree::AddEntry(const std::string& keyword, const std::string& value) {
  const std::string_view* known = Keyword(keyword);
  if (IsMergedKeyword(keyword)) {
    if (FindEntry(known, value)) return;
  } else {
    if (FindKeyword(known) && !cursor_->child_ && !IsBlockKeyword(keyword)) {
      Revalue(nodes_.Text(value));  // the last value wins
      return;
    }
    if (FindEntry(known, value)) {
      cursor_->DropChildren();  // a following block redefines it
      return;
    }
  }
  Append(known, nodes_.Text(value));
}

bool CDxdTree::IsCompiledFile(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size < CDxdImage::kHeaderSize + 1) return false;
  CQvFile file;
  if (!file.Open(path.c_str(), 0)) Fail(NotFound(path));
  BYTE head[CDxdImage::kHeaderSize];
  if (file.Read(head, sizeof head) != sizeof head) return false;
  return head[0] == 0 && head[1] == 0;
}

int CDxdTree::GetDepth() const { return depth_; }

bool CDxdTree::LeaveBlock() {
  if (depth_ == 0) return false;
  CParseNode* first = ChainIndex::First(cursor_);
  if (!first->link_) return false;
  cursor_ = first->link_;
  --depth_;
  return true;
}

void CDxdTree::EnterBlock() {
  if (depth_ >= kMaxDepth) Fail("too many nested blocks");
  if (CParseNode* child = cursor_->child_) {
    cursor_ = ChainIndex::Last(child);
  } else {
    CParseNode* placeholder = nodes_.NewNode();
    placeholder->link_ = cursor_;
    cursor_->child_ = placeholder;
    cursor_ = placeholder;
  }
  ++depth_;
}

void CDxdTree::AppendSibling() { Append(&CParseNode::kNone, CParseNode::kNoText + sizeof(uint32_t)); }

void CDxdTree::Append(const std::string_view* keyword, const char* value) {
  CParseNode* first = ChainIndex::First(cursor_);
  CParseNode* last = first->prev_;
  CParseNode* node = nodes_.NewNode();
  node->prev_ = last;
  node->link_ = first;
  node->place_ = last->place_ + 1;
  node->keyword_ = keyword;
  node->value_ = value;
  last->next_ = node;
  first->prev_ = node;
  cursor_ = node;
  // A chain that has just grown long is indexed with the new node in it.
  if (first->index_) first->index_->Add(node);
  else ChainIndex::Of(first, nodes_);
}

void CDxdTree::SetKeywordValue(const std::string& keyword, const std::string& value) {
  ChainIndex* index = ChainIndex::Of(cursor_, nodes_);
  if (index) index->Remove(cursor_);
  cursor_->keyword_ = Keyword(keyword);
  cursor_->value_ = nodes_.Text(value);
  if (index) index->Add(cursor_);
}

void CDxdTree::SetValue(const std::string& value) { Revalue(nodes_.Text(value)); }

void CDxdTree::Revalue(const char* value) {
  ChainIndex* index = ChainIndex::Of(cursor_, nodes_);
  if (index) index->Remove(cursor_);
  cursor_->value_ = value;
  if (index) index->Add(cursor_);
}

bool CDxdTree::FindSibling(const std::string& keyword, const std::string& value) {
  return FindEntry(KnownKeyword(keyword), value);
}

bool CDxdTree::FindSiblingByKeyword(const std::string& keyword) { return FindKeyword(KnownKeyword(keyword)); }

// Both find what a walk back from the cursor, then on from it, would find
// first: through the chain's index when it has one. A keyword the tree has
// never held names no node.
bool CDxdTree::FindEntry(const std::string_view* keyword, std::string_view value) {
  if (!keyword) return false;
  CParseNode* n = nullptr;
  if (ChainIndex* index = ChainIndex::Of(cursor_, nodes_))
    n = index->NearestByEntry(keyword, value, cursor_);
  else
    n = ChainIndex::Walk(cursor_, [&](const CParseNode* m) { return m->keyword_ == keyword && m->GetValue() == value; });
  return n && (cursor_ = n, true);
}

bool CDxdTree::FindKeyword(const std::string_view* keyword) {
  if (!keyword) return false;
  CParseNode* n = nullptr;
  if (ChainIndex* index = ChainIndex::Of(cursor_, nodes_))
    n = index->NearestByKeyword(keyword, cursor_);
  else
    n = ChainIndex::Walk(cursor_, [&](const CParseNode* m) { return m->keyword_ == keyword; });
  return n && (cursor_ = n, true);
}

bool CDxdTree::IsMergedKeyword(const std::string& keyword) const {
  for (std::string_view k : kMergedKeywords)
    if (keyword == k) return true;
  return false;
}

bool CDxdTree::IsBlockKeyword(const std::string& keyword) const {
  for (std::string_view k : kBlockKeywords)
    if (keyword == k) return true;
  return false;
}

bool CDxdTree::IsOpenBrace(const std::string& token) const { return token == "{"; }
bool CDxdTree::IsCloseBrace(const std::string& token) const { return token == "}"; }
bool CDxdTree::IsKeyword(const std::string& token) const { return !token.empty() && token.back() == ':'; }
bool CDxdTree::IsInclude(const std::string& token) const { return token == "*INCLUDE:" || token == "#INCLUDE"; }
bool CDxdTree::IsDefine(const std::string& token) const { return token == "#DEFINE"; }

bool CDxdTree::ReadStatement() {
  for (std::string& t : tokens_) t.clear();
  index_ = 0;
  parenDepth_ = 0;
  escape_ = false;
  if (AtEnd()) {
    reader_.pending = -1;
    return false;
  }
  int state = kBetween;
  for (;;) {
    int c = GetChar();
    if (state != kInQuotes) c = SkipComment(c, state);
    if (c < 0) break;
    if (ClassifyChar(c) == kLineBreak && (state != kInQuotes || index_ >= 3)) break;
    if (index_ < 3) {
      switch (state) {
        case kBetween: state = LexBetweenTokens(c); break;
        case kInToken: state = LexInToken(c); break;
        case kInQuotes: state = LexInQuotes(c); break;
        case kInParens: state = LexInParens(c); break;
      }
      if (state == kEnd) break;
    }
    if (reader_.pending < 0 && AtEnd()) break;
  }
  return true;
}

// A comment runs to the end of its line and ends the statement there: the
// line break is handed back, so neither an empty comment nor a CR LF pair
// can carry the statement on into the next line.
int CDxdTree::SkipComment(int c, int /*state*/) {
  if (c != '/' && c != '*') return c;
  const int second = GetChar();
  if (!((c == '/' && second == '/') || (c == '*' && second == '%'))) {
    if (second >= 0) UngetChar(second);
    return c;
  }
  int x;
  do {
    x = GetChar();
    if (x < 0) return -1;
  } while (ClassifyChar(x) != kLineBreak);
  return x;
}

// Each piece between dots is looked up where it lies in the value: no
// piece is copied for the lookup.
void CDxdTree::ExpandDefines(std::string& out, const std::string& value) const {
  out.clear();
  if (value.empty()) return;
  if (defines_.empty()) {
    out = value;
    return;
  }
  const std::string_view text(value);
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    auto it = defines_.find(piece);
    if (it != defines_.end()) out += it->second;
    else out += piece;
    if (dot == std::string_view::npos) return;
    out += '.';
    start = dot + 1;
  }
}

bool CDxdTree::IsWholeComponent(const std::string& text, size_t position, size_t length) const {
  if (position > text.size() || length > text.size() - position) return false;
  const bool left = position == 0 || text[position - 1] == '.';
  const bool right = position + length == text.size() || text[position + length] == '.';
  return left && right;
}

void CDxdTree::SplitAtDots(const std::string& text, std::vector<std::string>& out) const {
  out.clear();
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool CDxdTree::OpenFile(const std::u16string& path) {
  reader_ = Reader{};
  auto file = std::make_unique<CQvFile>();
  if (!file->Open(path.c_str(), 0)) return false;
  reader_.size = file->GetSize();
  reader_.file = std::move(file);
  return true;
}

void CDxdTree::CloseFile() {
  if (reader_.file) reader_.file->Close();
  reader_.file.reset();
  reader_.inMemory = false;
}

int CDxdTree::GetChar() {
  if (reader_.pending >= 0) {
    const int c = reader_.pending;
    reader_.pending = -1;
    return c;
  }
  if (AtEnd()) return -1;
  Reader& r = reader_;
  if (r.blockAt == r.blockEnd) {
    if (!r.file) {  // text handed in ends with its block
      r.failed = true;
      return -1;
    }
    const DWORD want = std::min<DWORD>(Reader::kBlock, r.size - r.position);
    if (r.block.size() < want) r.block.resize(want);
    const DWORD got = r.file->Read(r.block.data(), want);
    if (got == 0 || got > want) {
      r.failed = true;
      return -1;
    }
    r.blockAt = 0;
    r.blockEnd = got;
  }
  ++r.position;
  return r.block[r.blockAt++];
}

void CDxdTree::UngetChar(int c) {
  if (reader_.pending < 0) reader_.pending = c;
}

// The position is counted here: asking the file would cost three seeks a byte.
bool CDxdTree::AtEnd() {
  return (!reader_.file && !reader_.inMemory) || reader_.failed || reader_.position >= reader_.size;
}

void CDxdTree::GetFolder(std::u16string& folder, const std::u16string& path) const {
  const size_t slash = path.rfind(u'\\');
  folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

int CDxdTree::LexBetweenTokens(int c) {
  switch (ClassifyChar(c)) {
    case kQuote:
      return kInQuotes;
    case kOpenParen:
      AppendChar(tokens_[index_], c);
      parenDepth_ = 1;
      return kInParens;
    case kOpenBrace:
    case kCloseBrace:
      if (index_ == 0 && tokens_[0].empty()) {
        AppendChar(tokens_[0], c);
      } else {
        UngetChar(c);
      }
      return kEnd;
    case kBlank:
    case kLineBreak:
      return kBetween;
    default:  // ordinary, escape, close parenthesis
      AppendChar(tokens_[index_], c);
      return kInToken;
  }
}

int CDxdTree::LexInToken(int c) {
  switch (ClassifyChar(c)) {
    case kQuote:
      ++index_;
      return kInQuotes;
    case kOpenParen:
      AppendChar(tokens_[index_], c);
      parenDepth_ = 1;
      return kInParens;
    case kOpenBrace:
    case kCloseBrace:
      UngetChar(c);
      return kEnd;
    case kBlank:
    case kLineBreak:
      ++index_;
      return kBetween;
    default:
      AppendChar(tokens_[index_], c);
      return kInToken;
  }
}

int CDxdTree::LexInQuotes(int c) {
  const int cls = ClassifyChar(c);
  if (cls == kQuote && !escape_) {
    ++index_;
    return kBetween;
  }
  if (cls == kEscape && !escape_) {
    escape_ = true;
    return kInQuotes;
  }
  AppendChar(tokens_[index_], c);
  escape_ = false;
  return kInQuotes;
}

int CDxdTree::LexInParens(int c) {
  switch (ClassifyChar(c)) {
    case kOpenParen:
      AppendChar(tokens_[index_], c);
      ++parenDepth_;
      return kInParens;
    case kCloseParen:
      AppendChar(tokens_[index_], c);
      if (--parenDepth_ == 0) {
        ++index_;
        return kBetween;
      }
      return kInParens;
    case kBlank:
      return kInParens;
    default:
      AppendChar(tokens_[index_], c);
      return kInParens;
  }
}

int CDxdTree::ClassifyChar(int c) const {
  switch (c) {
    case ' ':
    case '\t': return kBlank;
    case '\r':
    case '\n': return kLineBreak;
    case '"': return kQuote;
    case '%': return kEscape;
    case '(': return kOpenParen;
    case ')': return kCloseParen;
    case '{': return kOpenBrace;
    case '}': return kCloseBrace;
    default: return kOrdinary;
  }
}

void CDxdTree::AppendChar(std::string& token, int c) { token.push_back(static_cast<char>(c)); }

}  // namespace Qvpf
