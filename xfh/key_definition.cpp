/*
 * Turns a big-endian key block into KeyDefinition values, with the parser checking each range
 * against the block before reading it. Key entries follow the header in a row, and each gives the
 * place of its own component list. The first bad part stops the parse with an unsupported status.
 */
#include "xfh/key_definition.h"

#include "platform/endian.h"

namespace druv::xfh {

using platform::load_be16;
using platform::load_be32;

// The sum cannot wrap for a parsed key, whose total is at most 1016.
std::uint32_t KeyDefinition::length() const {
  std::uint32_t total = 0;
  for (const KeyComponent& c : components) total += c.length;
  return total;
}

std::size_t key_block_length(const std::uint8_t* block) { return load_be16(block); }

namespace {

// Testing the offset first keeps the subtraction from wrapping. In 30 bytes, offset 14 with size
// 16 just fits.
bool fits(std::span<const std::uint8_t> block, std::size_t offset, std::size_t size) {
  return offset <= block.size() && size <= block.size() - offset;
}

}  // namespace

ParsedKeys parse_key_definitions(std::span<const std::uint8_t> block) {
  ParsedKeys parsed;
  if (!fits(block, 0, kKeyBlockHeaderSize)) {
    parsed.status = status::kUnsupported;
    return parsed;
  }
  const std::size_t key_count = load_be16(block.data() + 6);
  for (std::size_t k = 0; k < key_count; ++k) {
    const std::size_t entry = kKeyBlockHeaderSize + kKeyEntrySize * k;
    if (!fits(block, entry, kKeyEntrySize)) {
      parsed.status = status::kUnsupported;
      break;
    }
    const std::uint8_t* e = block.data() + entry;
    KeyDefinition key;
    key.key_flags = e[4];
    key.compression_flags = e[5];
    key.sparse_character = e[6];
    key.kept_byte = e[7];
    const std::size_t component_count = load_be16(e);
    const std::size_t list = load_be16(e + 2);
    // The sum has 64 bits so that a component length near the 32-bit maximum cannot wrap past the
    // limit check.
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < component_count; ++c) {
      // Counted from the start of the block, not from the entry: with list 30, component 1 is at
      // 40.
      const std::size_t at = list + kKeyComponentSize * c;
      if (!fits(block, at, kKeyComponentSize)) {
        parsed.status = status::kUnsupported;
        return parsed;
      }
      const std::uint8_t* p = block.data() + at;
      KeyComponent component{p[0], p[1], load_be32(p + 2), load_be32(p + 6)};
      total += component.length;
      if (component.length == 0 || total > kMaxKeyLength) {
        parsed.status = status::kUnsupported;
        return parsed;
      }
      key.components.push_back(component);
    }
    parsed.keys.push_back(std::move(key));
  }
  if (!parsed.status.successful()) parsed.keys.clear();
  return parsed;
}

}  // namespace druv::xfh
