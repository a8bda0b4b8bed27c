/*
 * Turns a caller's key block into KeyDescriptions. The block's length is settled first, the parser
 * then works within that span, and keys are described only if parsing succeeded.
 */
#include "xfh/idx/caller_keys.h"

#include <algorithm>
#include <span>

#include "platform/endian.h"
#include "xfh/key_definition.h"

namespace druv::xfh::idx {

namespace {

std::size_t structural_length(const std::uint8_t* block) {
  const std::size_t keys = platform::load_be16(block + 6);
  std::size_t end = kKeyBlockHeaderSize + kKeyEntrySize * keys;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::uint8_t* e = block + kKeyBlockHeaderSize + kKeyEntrySize * k;
    const std::size_t list = platform::load_be16(e + 2);
    const std::size_t components = platform::load_be16(e);
    // Component lists may lie in any order, so the furthest end counts: lists ending at 60 and 48
    // give 60.
    end = std::max(end, list + kKeyComponentSize * components);
  }
  return end;
}

}  // namespace

CallerKeys read_caller_keys(const std::uint8_t* block) {
  CallerKeys out;
  std::size_t length = key_block_length(block);
  // A stored length too small to cover the block header counts as not given.
  if (length < kKeyBlockHeaderSize) length = structural_length(block);
  const ParsedKeys parsed = parse_key_definitions(std::span<const std::uint8_t>(block, length));
  out.status = parsed.status;
  if (!out.status.successful()) return out;
  for (const KeyDefinition& d : parsed.keys) out.keys.push_back(describe_key(d));
  return out;
}

}  // namespace druv::xfh::idx
