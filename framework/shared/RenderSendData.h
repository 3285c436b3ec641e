// The render-data container the document-event handler hands the render
// plug-in (the input of the 'jTVL' escape and the content of a ".fif"
// file): a 20-byte header, numbered blocks padded to 4 bytes, an end mark.
#pragma once

#include <memory>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CRenderSendData {
 public:
  CRenderSendData() = default;
  CRenderSendData(const CRenderSendData&) = delete;
  CRenderSendData& operator=(const CRenderSendData&) = delete;
  virtual ~CRenderSendData();

  // Copies `size` bytes as block `id`; 0 (nothing added) for a size of 0 or
  // missing data.
  virtual DWORD AddBlock(DWORD id, DWORD size, const void* data);
  // The assembled container, owned by the object and valid until the next
  // AddBlock; 0 when an output is missing or no block was added.
  virtual DWORD GetData(DWORD* size, const BYTE** data);

  static constexpr LONG kMagic = -2;
  static constexpr DWORD kHeaderLength = 12;
  static constexpr DWORD kVersion = 0x00010000;

 private:
  struct Block {
    DWORD id;
    DWORD size;
    std::vector<BYTE> bytes;  // padded to a multiple of 4
  };
  std::vector<Block> blocks_;
  DWORD area_ = 0;  // 8 per block plus the padded data sizes
  std::vector<BYTE> container_;
  bool stale_ = true;
};

}  // namespace Qvpf
