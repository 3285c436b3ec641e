/*
 * Collects numbered data blocks and writes them out as one contiguous container. AddBlock stores a
 * zero-padded copy and marks the container stale; GetData rebuilds it only when it is stale and
 * otherwise returns the same bytes again. All numbers are written as 32-bit values, low byte
 * first.
 */
#include "RenderSendData.h"

#include <cstring>

namespace Qvpf {

namespace {
void PutDword(std::vector<BYTE>& out, DWORD value) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(value >> (8 * i)));
}
}  // namespace

CRenderSendData::~CRenderSendData() = default;

DWORD CRenderSendData::AddBlock(DWORD id, DWORD size, const void* data) {
  if (size == 0 || !data) return 0;
  // Sizes that would overflow the 32-bit area field are refused.
  const DWORD padded = (size + 3) & ~DWORD{3};
  if (padded < size || area_ + 8 + padded < area_ || area_ + 8 + padded > 0x7FFFFFF0u) return 0;
  // The block keeps the true size beside the padded bytes: 5 bytes of data are stored as 8 but
  // still announced as 5.
  Block block{id, size, std::vector<BYTE>(padded, 0)};
  std::memcpy(block.bytes.data(), data, size);
  blocks_.push_back(std::move(block));
  area_ += 8 + padded;
  stale_ = true;
  return size;
}

DWORD CRenderSendData::GetData(DWORD* size, const BYTE** data) {
  if (!size || !data || blocks_.empty()) return 0;
  if (stale_) {
    std::vector<BYTE> out;
    // 28 is the 20-byte header plus the 8-byte end mark.
    out.reserve(28 + area_);
    PutDword(out, DWORD(kMagic));
    PutDword(out, kHeaderLength);
    PutDword(out, kVersion);
    PutDword(out, DWORD(blocks_.size()));
    PutDword(out, area_);
    for (const Block& b : blocks_) {
      PutDword(out, b.id);
      PutDword(out, b.size);
      out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    PutDword(out, 0xFFFFFFFFu);
    PutDword(out, 0);
    container_ = std::move(out);
    stale_ = false;
  }
  *size = DWORD(container_.size());
  *data = container_.data();
  return *size;
}

}  // namespace Qvpf
