// The compiled description: a flat table of entries (each chain of siblings a
// run of consecutive entries ended by an all-zero terminator), a table of
// string offsets and a pool of unique, sorted strings. It is also the file
// format of the description cache and of a description shipped compiled.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "windows.h"

namespace Qvpf {

class CDxdTree;
class CParseNode;

#pragma pack(push, 1)
struct DxdImageHeader {
  DWORD zero;
  char kind[4];  // "BDXD" from the compiler, "CDXD" once written as a cache
  DWORD hash;
  WORD version;
  WORD headerSize;
  DWORD totalSize;
  DWORD entryCount;   // N
  WORD stringCells;   // M
  WORD reserved;
  DWORD poolSize;
  DWORD entryOffset;
  DWORD stringTableOffset;
  DWORD poolOffset;
};

struct DxdImageEntry {
  WORD keyword;  // string numbers; 0 only in terminators
  WORD value;
  WORD keywordHash;
  WORD valueHash;
  DWORD child;  // first entry of the child chain, 0 without a block
};
#pragma pack(pop)

static_assert(sizeof(DxdImageHeader) == 44, "image header layout");
static_assert(offsetof(DxdImageHeader, hash) == 8 && offsetof(DxdImageHeader, version) == 12 &&
                  offsetof(DxdImageHeader, totalSize) == 16 && offsetof(DxdImageHeader, stringCells) == 24 &&
                  offsetof(DxdImageHeader, poolSize) == 28 && offsetof(DxdImageHeader, poolOffset) == 40,
              "image header layout");
static_assert(sizeof(DxdImageEntry) == 12 && offsetof(DxdImageEntry, child) == 8, "image entry layout");

// 16-bit hash of a string; bytes count as signed.
WORD DxdHash16(const char* text);
inline WORD DxdHash16(const std::string& text) { return DxdHash16(text.c_str()); }

class CDxdImage {
 public:
  static constexpr DWORD kHeaderSize = 44;
  static constexpr DWORD kMaxStrings = 65534;

  // Compiles the tree; kind "BDXD", hash 0. More distinct strings than the
  // 16-bit string numbers hold raise std::invalid_argument.
  explicit CDxdImage(const CDxdTree& tree);
  // Reads and validates an image file; the empty image when the file is
  // missing, short, unreadable or inconsistent in any way.
  explicit CDxdImage(const std::u16string& path);
  CDxdImage(const CDxdImage&) = delete;
  CDxdImage& operator=(const CDxdImage&) = delete;
  virtual ~CDxdImage();

  bool IsEmpty() const { return entries_ == nullptr; }
  const DxdImageHeader& Header() const { return *header_; }
  DWORD GetHash() const { return header_->hash; }
  DWORD GetEntryCount() const { return entries_ ? header_->entryCount : 0; }
  // Entry i < GetEntryCount(); every chain of a valid image ends before N.
  const DxdImageEntry& GetEntry(DWORD i) const { return entries_[i]; }
  // String n < M; "" for a number out of range.
  const char* GetString(WORD n) const;
  DWORD GetStringCount() const { return entries_ ? header_->stringCells : 0; }
  // The number of the string `text`, 0 when the image has none such (its
  // strings are unique and in ascending byte order).
  WORD FindString(const char* text) const;
  static bool IsTerminator(const DxdImageEntry& e) {
    return e.keyword == 0 && e.value == 0 && e.keywordHash == 0 && e.valueHash == 0 && e.child == 0;
  }

  // The processor's 256-bit instructions for the reader's string check where
  // it has them (the default), or the 128-bit ones; both accept the same
  // images. True when the processor has them. Process-wide, for the tests
  // that compare the two.
  static bool UseWideInstructions(bool use);

  // The whole image as it is written to a file.
  std::string Bytes() const;

  // Stores `hash` and the kind "CDXD", then writes the image; an existing
  // file keeps its last-write time. True when every byte was written.
  friend bool WriteImageFile(CDxdImage& image, const std::u16string& path, DWORD hash);

 private:
  void MakeEmpty();
  bool Validate(DWORD fileSize);

  std::unique_ptr<DWORD[]> buffer_;  // header, entries, string table, pool
  DxdImageHeader* header_ = nullptr;
  DxdImageEntry* entries_ = nullptr;
  DWORD* stringTable_ = nullptr;
  char* pool_ = nullptr;
};

bool WriteImageFile(CDxdImage& image, const std::u16string& path, DWORD hash);
void DeleteCompiledDxd(CDxdImage*& image);

}  // namespace Qvpf
