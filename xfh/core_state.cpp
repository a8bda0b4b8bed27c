/*
 * Hands out the process-wide work buffers, the one CoreState that owns them and the reset of its
 * current file. A span from get lasts only until a later get grows that buffer or release frees
 * it.
 */
#include "xfh/core_state.h"

#include "rtbase/alloc_mem.h"

namespace druv::xfh {

std::span<std::byte> WorkBuffer::get(std::size_t need) {
  if (need < minimum_) need = minimum_;
  if (data_ != nullptr && size_ >= need) return {data_, size_};
  if (limit_ != 0 && need > limit_) return {};
  // Old contents are not carried over. As release also zeroes size_, a failed allocation leaves an
  // empty buffer and the next get tries again.
  release();
  const std::size_t size = need == minimum_ ? need : need + 8;
  if (size > 0x7FFF0000u) return {};
  void* block = nullptr;
  if (rtcore::alloc_mem(static_cast<std::uint32_t>(size), rtcore::kAllocProcess, block) !=
          rtcore::kAllocMemOk ||
      block == nullptr) {
    return {};
  }
  data_ = static_cast<std::byte*>(block);
  size_ = size;
  return {data_, size_};
}

void WorkBuffer::fix(std::size_t at_least) {
  limit_ = size_ > at_least ? size_ : at_least;
  if (limit_ < minimum_) limit_ = minimum_;
}

void WorkBuffer::release() {
  if (data_ != nullptr) rtcore::free_mem(data_);
  data_ = nullptr;
  size_ = 0;
}

CoreState& core() {
  static CoreState* state = new CoreState;
  return *state;
}

void clear_current_file() {
  CoreState& c = core();
  c.current_open = nullptr;
  c.current_file = nullptr;
  c.current_handle = 0;
}

}  // namespace druv::xfh
