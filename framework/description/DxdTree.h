// The description language: keyword lines with nested blocks, read into one
// tree of entries. Parse errors are raised as std::invalid_argument.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CQvFile;
class CDxdImage;
struct ChainIndex;

// One entry. Every chain starts with an empty placeholder; the tree owns
// every node.
class CParseNode {
 public:
  CParseNode() = default;
  CParseNode(const CParseNode&) = delete;
  CParseNode& operator=(const CParseNode&) = delete;
  virtual ~CParseNode();

  virtual CParseNode* GetChild() const { return child_; }
  virtual CParseNode* GetNext() const { return next_; }
  virtual const std::string& GetKeyword() const { return keyword_; }
  virtual const std::string& GetValue() const { return value_; }

 private:
  friend class CDxdTree;
  friend struct ChainIndex;
  void DropChildren() { child_ = nullptr; }

  CParseNode* parent_ = nullptr;  // only on the first node of a chain
  CParseNode* child_ = nullptr;
  CParseNode* prev_ = nullptr;
  CParseNode* next_ = nullptr;
  std::string value_;
  std::string keyword_;
  // The chain's first node (null on the first node itself), the node's place
  // in its chain, and, on a first node, the chain's last node (null while it
  // is the only one) and, once the chain is long, its index: a sibling is
  // found by keyword, or by keyword and value, without a walk along the
  // chain. Most chains stay short, and a walk along a short one costs less
  // than an index.
  CParseNode* first_ = nullptr;
  CParseNode* last_ = nullptr;
  uint64_t place_ = 0;
  std::unique_ptr<ChainIndex> index_;
};

class CDxdTree {
 public:
  // Deeper nesting is refused: the tree and the image are walked recursively.
  static constexpr int kMaxDepth = 256;
  // Include nesting beyond this is refused (paths that differ only in
  // spelling would otherwise escape the cycle check).
  static constexpr size_t kMaxIncludeDepth = 32;

  explicit CDxdTree(const std::u16string& path);
  CDxdTree(const CDxdTree&) = delete;
  CDxdTree& operator=(const CDxdTree&) = delete;

  // Starts another file of the same description at the top level.
  void Load(const std::u16string& path);

  // Every file pulled in by an include while parsing, first inclusion order,
  // each once; the cache must be checked against them too.
  const std::vector<std::u16string>& GetIncludes() const { return includes_; }

  // Every node made so far, placeholders and replaced ones too: at least
  // the entries and chains the tree holds.
  size_t GetNodeCount() const { return nodes_.count; }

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
  // What the reader needs to continue one file after an include.
  // The text is read a block at a time: one system call per byte made
  // parsing a large description take seconds.
  struct Reader {
    static constexpr DWORD kBlock = 64 * 1024;
    std::unique_ptr<CQvFile> file;
    int pending = -1;
    DWORD position = 0;
    DWORD size = 0;
    bool failed = false;
    std::vector<unsigned char> block;
    DWORD blockAt = 0;
    DWORD blockEnd = 0;
  };

  void ReplayChain(const CDxdImage& image, DWORD entry);

  std::string tokens_[3];
  int index_ = 0;
  int parenDepth_ = 0;
  bool escape_ = false;
  Reader reader_;
  std::map<std::string, std::string, std::less<>> defines_;
  // The tree's nodes, made in blocks and freed only with the tree (a block
  // that is redefined keeps its old nodes until then): a large description
  // costs a few allocations, not one or more a node.
  struct NodeStore {
    std::vector<std::unique_ptr<CParseNode[]>> blocks;
    size_t used = 0;
    size_t size = 0;
    size_t count = 0;
    CParseNode* New();
  };
  NodeStore nodes_;
  CParseNode* root_ = nullptr;
  int depth_ = 0;
  CParseNode* cursor_ = nullptr;
  std::set<std::u16string> parsing_;  // files being parsed, against include cycles
  std::vector<std::u16string> includes_;
};

}  // namespace Qvpf
