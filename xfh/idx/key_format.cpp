/*
 * Turns a key's stored description, the node geometry and the open options into one KeyFormat,
 * which then tells whether a record's key gets an entry and which record bytes form it.
 * make_key_format fills its fields in a fixed order, because key length, widths and compression
 * feed the masking rule and the split count. The result keeps the pointer to the collating table
 * from the options, so that table has to outlive it.
 */
#include "xfh/idx/key_format.h"

#include <algorithm>
#include <cstring>

namespace druv::xfh::idx {

// An empty key span counts as skipped for a sparse key, since all_of is true on an empty range.
bool KeyFormat::skips(std::span<const std::uint8_t> key) const {
  if (!sparse) return false;
  return std::all_of(key.begin(), key.end(),
                     [this](std::uint8_t b) { return b == sparse_character; });
}

void KeyFormat::extract(std::span<const std::uint8_t> record, std::span<std::uint8_t> key) const {
  for (const KeyPart& part : parts) {
    std::memcpy(key.data() + part.key_offset, record.data() + part.record_offset, part.length);
  }
}

namespace {

bool needs_componentwise(const std::vector<KeyPart>& parts, const CollationRules& collation) {
  if (collation.collating_sequence != nullptr || collation.collation_id != 0) return true;
  return std::any_of(parts.begin(), parts.end(),
                     [](const KeyPart& p) { return p.flags != 0 || p.type != 0; });
}

// With 50 entries fitting, the three cases give 49, 34 and 26. The final clamp leaves at least one
// entry for the right half when two or more fit: with 2 fitting, 2 / 2 + 1 = 2 is cut to 1.
std::uint32_t split_count_of(const KeyFormat& key, const IndexGeometry& geometry,
                             bool sequential_access) {
  const std::uint32_t room = geometry.trailer_offset() - geometry.node_body_offset;
  const std::uint32_t fitting = room / key.full_entry_size();
  std::uint32_t m;
  if (geometry.format == 1 && !key.compressed()) {
    m = fitting > 1 ? fitting - 1 : 1;
  } else if (key.key_number == 0 && sequential_access) {
    m = 2 * fitting / 3 + 1;
  } else {
    m = fitting / 2 + 1;
  }
  return std::max<std::uint32_t>(1, std::min(m, fitting > 1 ? fitting - 1 : 1));
}

}  // namespace

KeyFormat make_key_format(std::uint8_t key_number, const KeyDescription& description,
                          const IndexGeometry& geometry, const KeyFormatOptions& options) {
  KeyFormat key;
  key.key_number = key_number;
  std::uint32_t at = 0;
  for (const KeyComponentDescription& c : description.components) {
    key.parts.push_back({c.offset, at, c.length, c.flags, c.type});
    at += c.length;
  }
  key.key_length = at;
  key.duplicates = description.duplicates_allowed();
  key.prime = description.is_prime();
  key.counter_width = key.duplicates ? geometry.counter_width : 0;
  key.pointer_width = geometry.pointer_width;
  // Has to come before masks_pointers and split_count, which both read the compression through the
  // methods of key.
  key.compression = description.effective_compression(geometry.format) & 0x0F;
  key.sparse = description.is_sparse();
  key.sparse_character = description.sparse_character;
  key.masks_pointers = options.file_masks_pointers || key.duplicate_compressed();
  key.collation = options.collation;
  key.componentwise = needs_componentwise(key.parts, options.collation);
  key.split_count = split_count_of(key, geometry, options.sequential_access);
  key.root = description.root;
  return key;
}

}  // namespace druv::xfh::idx
