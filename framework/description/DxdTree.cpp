#include "description/DxdTree.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "description/DxdImage.h"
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
// chain order. Only a long chain has one: a short one is walked.
struct ChainIndex {
  // Chains of this many nodes (the placeholder counted) or more are indexed.
  static constexpr uint64_t kIndexedFrom = 16;

  std::unordered_map<std::string, std::vector<CParseNode*>> byKeyword;
  std::unordered_map<std::string, std::vector<CParseNode*>> byEntry;
  std::string key;

  static CParseNode* First(CParseNode* n) { return n->first_ ? n->first_ : n; }
  static CParseNode* Last(CParseNode* n) {
    CParseNode* first = First(n);
    return first->last_ ? first->last_ : first;
  }

  // The index of n's chain, made when the chain has grown long, from the
  // chain as it stands; null for a short chain.
  static ChainIndex* Of(CParseNode* n) {
    CParseNode* first = First(n);
    if (!first->index_) {
      if (Last(first)->place_ + 1 < kIndexedFrom) return nullptr;
      first->index_ = std::make_unique<ChainIndex>();
      for (CParseNode* m = first; m; m = m->next_) first->index_->Add(m);
    }
    return first->index_.get();
  }

  // The key of an entry, made in a buffer the index keeps: a lookup
  // allocates nothing once the buffer has grown.
  const std::string& EntryKey(const std::string& keyword, const std::string& value) {
    char length[24];
    const auto end = std::to_chars(length, length + sizeof length, keyword.size()).ptr;
    key.assign(length, end);
    key += ':';
    key += keyword;
    key += value;
    return key;
  }

  void Add(CParseNode* n) {
    Insert(byKeyword[n->keyword_], n);
    Insert(byEntry[EntryKey(n->keyword_, n->value_)], n);
  }

  void Remove(CParseNode* n) {
    if (auto it = byKeyword.find(n->keyword_); it != byKeyword.end()) Erase(it->second, n);
    if (auto it = byEntry.find(EntryKey(n->keyword_, n->value_)); it != byEntry.end()) Erase(it->second, n);
  }

  // What a walk from `at` finds: the nearest node at or before it, else the
  // first one after it.
  static CParseNode* Nearest(const std::unordered_map<std::string, std::vector<CParseNode*>>& map,
                             const std::string& key, const CParseNode* at) {
    auto it = map.find(key);
    if (it == map.end() || it->second.empty()) return nullptr;
    const std::vector<CParseNode*>& v = it->second;
    auto after = std::upper_bound(v.begin(), v.end(), at->place_,
                                  [](uint64_t place, const CParseNode* n) { return place < n->place_; });
    return after != v.begin() ? *(after - 1) : v.front();
  }

  // The same, by a walk along a short chain.
  template <class Match>
  static CParseNode* Walk(CParseNode* at, const Match& match) {
    for (CParseNode* n = at; n; n = n->prev_)
      if (match(n)) return n;
    for (CParseNode* n = at->next_; n; n = n->next_)
      if (match(n)) return n;
    return nullptr;
  }

 private:
  static bool Earlier(const CParseNode* n, uint64_t place) { return n->place_ < place; }
  static void Insert(std::vector<CParseNode*>& v, CParseNode* n) {
    v.insert(std::lower_bound(v.begin(), v.end(), n->place_, Earlier), n);
  }
  static void Erase(std::vector<CParseNode*>& v, CParseNode* n) {
    auto it = std::lower_bound(v.begin(), v.end(), n->place_, Earlier);
    if (it != v.end() && *it == n) v.erase(it);
  }
};

// ---- CParseNode ----

CParseNode::~CParseNode() = default;

// ---- CDxdTree ----

CParseNode* CDxdTree::NodeStore::New() {
  if (used == size) {
    // Blocks grow with the tree, so that a small one stays small.
    size = blocks.empty() ? 64 : std::min<size_t>(size * 2, 8192);
    blocks.push_back(std::make_unique<CParseNode[]>(size));
    used = 0;
  }
  ++count;
  return &blocks.back()[used++];
}

CDxdTree::CDxdTree(const std::u16string& path) : root_(nodes_.New()) {
  cursor_ = root_;
  Load(path);
}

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
  if (IsMergedKeyword(keyword)) {
    if (FindSibling(keyword, value)) return;
  } else {
    if (FindSiblingByKeyword(keyword) && !cursor_->child_ && !IsBlockKeyword(keyword)) {
      CDxdTree::SetValue(value);  // the last value wins
      return;
    }
    if (FindSibling(keyword, value)) {
      cursor_->DropChildren();  // a following block redefines it
      return;
    }
  }
  AppendSibling();
  SetKeywordValue(keyword, value);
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
  if (!first->parent_) return false;
  cursor_ = first->parent_;
  --depth_;
  return true;
}

void CDxdTree::EnterBlock() {
  if (depth_ >= kMaxDepth) Fail("too many nested blocks");
  if (CParseNode* child = cursor_->child_) {
    cursor_ = ChainIndex::Last(child);
  } else {
    CParseNode* placeholder = nodes_.New();
    placeholder->parent_ = cursor_;
    cursor_->child_ = placeholder;
    cursor_ = placeholder;
  }
  ++depth_;
}

void CDxdTree::AppendSibling() {
  CParseNode* first = ChainIndex::First(cursor_);
  CParseNode* last = ChainIndex::Last(first);
  CParseNode* node = nodes_.New();
  node->prev_ = last;
  node->first_ = first;
  node->place_ = last->place_ + 1;
  last->next_ = node;
  first->last_ = node;
  cursor_ = node;
  // A chain that has just grown long is indexed with the new node in it.
  if (first->index_) first->index_->Add(node);
  else ChainIndex::Of(first);
}

void CDxdTree::SetKeywordValue(const std::string& keyword, const std::string& value) {
  ChainIndex* index = ChainIndex::Of(cursor_);
  if (index) index->Remove(cursor_);
  cursor_->keyword_ = keyword;
  cursor_->value_ = value;
  if (index) index->Add(cursor_);
}

void CDxdTree::SetValue(const std::string& value) {
  ChainIndex* index = ChainIndex::Of(cursor_);
  if (index) index->Remove(cursor_);
  cursor_->value_ = value;
  if (index) index->Add(cursor_);
}

// Both find what a walk back from the cursor, then on from it, would find
// first: through the chain's index when it has one.
bool CDxdTree::FindSibling(const std::string& keyword, const std::string& value) {
  CParseNode* n = nullptr;
  if (ChainIndex* index = ChainIndex::Of(cursor_))
    n = ChainIndex::Nearest(index->byEntry, index->EntryKey(keyword, value), cursor_);
  else
    n = ChainIndex::Walk(cursor_, [&](const CParseNode* m) { return m->keyword_ == keyword && m->value_ == value; });
  return n && (cursor_ = n, true);
}

bool CDxdTree::FindSiblingByKeyword(const std::string& keyword) {
  CParseNode* n = nullptr;
  if (ChainIndex* index = ChainIndex::Of(cursor_))
    n = ChainIndex::Nearest(index->byKeyword, keyword, cursor_);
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
}

int CDxdTree::GetChar() {
  if (reader_.pending >= 0) {
    const int c = reader_.pending;
    reader_.pending = -1;
    return c;
  }
  if (!reader_.file || AtEnd()) return -1;
  Reader& r = reader_;
  if (r.blockAt == r.blockEnd) {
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
bool CDxdTree::AtEnd() { return !reader_.file || reader_.failed || reader_.position >= reader_.size; }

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
