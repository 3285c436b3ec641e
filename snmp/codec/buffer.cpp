#include <cstdlib>

#include "codec/stream.h"
#include "message/alloc_util.h"

namespace Qvpf {

namespace {

class CNqsByteBuffer final : public INqsByteBuffer {
 public:
  CNqsByteBuffer() = default;

  void release() override { destroy(NQC_DESTROY_FREE); }

  void attach(uint8_t* block, uint64_t size, int32_t kind) override {
    if (block != base_) free_block();  // re-attaching the held block must not free it
    base_ = data_ = block;
    size_ = block ? size : 0;
    kind_ = kind;
  }

  uint8_t* detach(uint64_t* size) override {
    uint8_t* block = base_;
    if (size) *size = size_;
    base_ = data_ = nullptr;
    size_ = 0;
    return block;
  }

  void free_block() override {
    if (base_) {
      if (kind_ == NQS_BLOCK_LIBRARY) {
        nqs_free(base_);
      } else if (kind_ == NQS_BLOCK_CRT) {
        std::free(base_);
      }
    }
    base_ = data_ = nullptr;
    size_ = 0;
  }

  uint8_t* get_base() override { return base_; }
  const uint8_t* get_base() const override { return base_; }
  uint64_t get_size() override { return size_; }

  bool allocate(uint64_t size) override {
    if (size > SIZE_MAX) return false;
    // A zero-sized block is still a block, so that the encoder has one to
    // run out of.
    auto* block = static_cast<uint8_t*>(nqs_alloc(size ? static_cast<size_t>(size) : 1));
    if (!block) return false;
    attach(block, size, NQS_BLOCK_LIBRARY);
    return true;
  }

  uint8_t* get_data() override { return data_; }

  // Kept inside the block: an offset past its end leaves no valid bytes.
  void set_data_offset(uint64_t offset) override {
    if (base_) data_ = base_ + (offset < size_ ? offset : size_);
  }

  uint64_t get_remaining() override { return base_ ? static_cast<uint64_t>(base_ + size_ - data_) : 0; }

  void destroy(unsigned flags) override {
    free_block();
    if (flags & NQC_DESTROY_FREE) nqs_delete(this);
  }

  ~CNqsByteBuffer() = default;

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  int32_t kind_ = NQS_BLOCK_LIBRARY;
};

}  // namespace

INqsByteBuffer* nqs_create_buffer(int32_t* error) { return nqs_make<CNqsByteBuffer>(error); }

}  // namespace Qvpf
