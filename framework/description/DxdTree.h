// The description language: keyword lines with nested blocks, read into one
// tree of entries. Parse errors are raised as std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CQvFile;
class CDxdImage;
struct ChainIndex;

// One entry. Every chain starts with an empty placeholder; the tree owns
// every node, and every text a node names.
class CParseNode {
 public:
  CParseNode() = default;
  CParseNode(const CParseNode&) = delete;
  CParseNode& operator=(const CParseNode&) = delete;

  CParseNode* GetChild() const { return child_; }
  CParseNode* GetNext() const { return next_; }
  std::string_view GetKeyword() const { return *keyword_; }
  std::string_view GetValue() const;

 private:
  friend class CDxdTree;
  friend struct ChainIndex;
  bool IsFirst() const { return place_ == 0; }
  void DropChildren() { child_ = nullptr; }

  // A large description has hundreds of thousands of nodes, each met by the
  // parse, the compiler's walk and (once) the cache: a node is one cache
  // line, holds nothing that needs freeing, and its keyword is one of the
  // tree's few distinct ones, compared as a pointer.
  CParseNode* child_ = nullptr;
  CParseNode* next_ = nullptr;
  // The node before; on a chain's first node, the chain's last node.
  CParseNode* prev_ = nullptr;
  // A first node's parent (null at the top); on another node, its chain's
  // first node.
  CParseNode* link_ = nullptr;
  const std::string_view* keyword_ = &kNone;
  const char* value_ = kNoText + sizeof(uint32_t);  // its length in the four bytes before it
  // On a first node, once the chain is long, its index: a sibling is found
  // by keyword, or by keyword and value, without a walk along the chain.
  // Most chains stay short, and a walk along a short one costs less than an
  // index.
  ChainIndex* index_ = nullptr;
  uint32_t place_ = 0;  // the node's place in its chain, 0 on the first node

  static constexpr std::string_view kNone{};
  static constexpr char kNoText[8] = {};
};

// Final: nothing derives from it, so its own calls of the lexer's steps (a
// few for every character read) are direct, not through the table.
class CDxdTree final {
 public:
  // Deeper nesting is refused: the tree and the image are walked recursively.
  static constexpr int kMaxDepth = 256;
  // Include nesting beyond this is refused (paths that differ only in
  // spelling would otherwise escape the cycle check).
  static constexpr size_t kMaxIncludeDepth = 32;

  explicit CDxdTree(const std::u16string& path);
  // An empty tree, for Load or LoadText.
  CDxdTree();
  CDxdTree(const CDxdTree&) = delete;
  CDxdTree& operator=(const CDxdTree&) = delete;

  // Starts another file of the same description at the top level.
  void Load(const std::u16string& path);
  // Parses `text` at the top level as if it were the text file `name` (whose
  // folder an include is found in), without writing it to a file first.
  void LoadText(const std::string& text, const std::u16string& name);

  // Every file pulled in by an include while parsing, first inclusion order,
  // each once; the cache must be checked against them too.
  const std::vector<std::u16string>& GetIncludes() const { return includes_; }

  // Every node made so far, placeholders and replaced ones too: at least
  // the entries and chains the tree holds.
  size_t GetNodeCount() const { return nodes_.Count(); }

  virtual ~CDxdTree();
  virtual void GetRoot(CParseNode*& node) const;
  virtual bool Walk(const CParseNode* first, int depth) const;
  virtual void Parse(const std::u16string& path);
  virtual void BuildFromImage(const CDxdImage& image, DWORD entry);
  virtual void AddEntry(const std::string& keyword, const std::string& value);
  virtual bool IsCompiledFile(const std::u16string& path);
  virtual int GetDepth() const;
  virtual bool LeaveBlock();
  virtual void EnterBlock();
  virtual void AppendSibling();
  virtual void SetKeywordValue(const std::string& keyword, const std::string& value);
  virtual void SetValue(const std::string& value);
  virtual bool FindSibling(const std::string& keyword, const std::string& value);
  virtual bool FindSiblingByKeyword(const std::string& keyword);
  virtual bool IsMergedKeyword(const std::string& keyword) const;
  virtual bool IsBlockKeyword(const std::string& keyword) const;
  virtual bool IsOpenBrace(const std::string& token) const;
  virtual bool IsCloseBrace(const std::string& token) const;
  virtual bool IsKeyword(const std::string& token) const;
  virtual bool ReadStatement();
  virtual int SkipComment(int c, int state);
  virtual bool IsInclude(const std::string& token) const;
  virtual bool IsDefine(const std::string& token) const;
  virtual void ExpandDefines(std::string& out, const std::string& value) const;
  virtual bool IsWholeComponent(const std::string& text, size_t position, size_t length) const;
  virtual void SplitAtDots(const std::string& text, std::vector<std::string>& out) const;
  virtual bool OpenFile(const std::u16string& path);
  virtual void CloseFile();
  virtual int GetChar();
  virtual void UngetChar(int c);
  virtual bool AtEnd();
  virtual void GetFolder(std::u16string& folder, const std::u16string& path) const;
  virtual int LexInToken(int c);
  virtual int LexBetweenTokens(int c);
  virtual int LexInQuotes(int c);
  virtual int LexInParens(int c);
  virtual int ClassifyChar(int c) const;
  virtual void AppendChar(std::string& token, int c);

  // Lexer states and character classes.
  enum State { kBetween = 0, kInToken, kInQuotes, kInParens, kEnd };
  enum CharClass { kOrdinary = 0, kBlank, kLineBreak, kQuote, kEscape, kOpenParen, kCloseParen, kOpenBrace, kCloseBrace };

 private:
  friend struct ChainIndex;
  // What the reader needs to continue one file after an include.
  // The text is read a block at a time: one system call per byte made
  // parsing a large description take seconds.
  struct Reader {
    static constexpr DWORD kBlock = 64 * 1024;
    std::unique_ptr<CQvFile> file;
    // Text handed in: all of it is the block, there is no file.
    bool inMemory = false;
    int pending = -1;
    DWORD position = 0;
    DWORD size = 0;
    bool failed = false;
    std::vector<unsigned char> block;
    DWORD blockAt = 0;
    DWORD blockEnd = 0;
  };

  void ReplayChain(const CDxdImage& image, DWORD entry);
  // Parses what the reader was opened on, as the file `path`.
  void ParseOpened(const std::u16string& path);

  std::string tokens_[3];
  int index_ = 0;
  int parenDepth_ = 0;
  bool escape_ = false;
  Reader reader_;
  std::map<std::string, std::string, std::less<>> defines_;
  // The tree's nodes, the texts they name and the chains' indexes, made in
  // blocks and freed only with the tree (a block that is redefined keeps its
  // old nodes, and a value replaced its old text, until then): a large
  // description costs a few allocations, not one or more a node, and
  // nothing is freed node by node.
  class Store {
   public:
    CParseNode* NewNode();
    size_t Count() const { return count_; }
    // `bytes` aligned for any of the tree's own types, or as asked.
    void* Allocate(size_t bytes, size_t align = alignof(std::max_align_t));
    // The text, with its length before it and a terminator after it.
    const char* Text(std::string_view text);

   private:
    struct Free {
      void operator()(void* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<void, Free>> blocks_;
    CParseNode* nodes_ = nullptr;
    size_t nodesLeft_ = 0;
    size_t nodeBlock_ = 0;
    size_t count_ = 0;
    char* bytes_ = nullptr;
    size_t bytesLeft_ = 0;
    size_t byteBlock_ = 0;
  };
  Store nodes_;
  // The distinct keywords, each once in the store; a node points at one.
  struct ViewHash {
    size_t operator()(std::string_view v) const;
  };
  std::unordered_set<std::string_view, ViewHash> keywords_;
  const std::string_view* Keyword(std::string_view keyword);
  const std::string_view* KnownKeyword(std::string_view keyword) const;
  void Append(const std::string_view* keyword, const char* value);
  void Revalue(const char* value);
  bool FindEntry(const std::string_view* keyword, std::string_view value);
  bool FindKeyword(const std::string_view* keyword);
  CParseNode* root_ = nullptr;
  int depth_ = 0;
  CParseNode* cursor_ = nullptr;
  std::set<std::u16string> parsing_;  // files being parsed, against include cycles
  std::vector<std::u16string> includes_;
};

}  // namespace Qvpf
