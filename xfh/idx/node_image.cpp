/*
 * Converts between a node's framing bytes and a NodeHeader. read_node_header checks and strips the
 * toggle bits, and frame_node puts them back around entries already in place, so the two must
 * agree on the layout.
 */
#include "xfh/idx/node_image.h"

#include <cstring>

#include "platform/endian.h"

namespace druv::xfh::idx {

FileStatus read_node_header(const IndexGeometry& geometry, std::span<const std::uint8_t> image,
                            NodeHeader& header) {
  const std::uint32_t body = geometry.node_body_offset;
  const std::uint32_t trailer = geometry.trailer_offset();
  // A body offset below 2 would make the used-length position wrap below the start of the image.
  if (image.size() < geometry.node_size || body < 2 || trailer + 2 > image.size()) {
    return status::kCorruptIndex;
  }
  const std::uint16_t word = platform::load_be16(image.data() + body - 2);
  const std::uint8_t level = image[trailer + 1];
  header.toggle = level & kToggleBit;
  // A word of 0x8120 carries toggle 0x80 and used length 0x120, or 288; a level byte of 0x81
  // matches it and means level 1.
  if (((word >> 8) & kToggleBit) != header.toggle) return status::kCorruptIndex;
  header.used = word & 0x7FFF;
  header.level = level & 0x7F;
  header.owner = image[trailer];
  if (header.used < body || header.used > trailer) return status::kCorruptIndex;
  return status::kOk;
}

void frame_node(const IndexGeometry& geometry, std::span<std::uint8_t> image,
                const NodeHeader& header) {
  std::uint8_t* node = image.data();
  const std::uint32_t body = geometry.node_body_offset;
  const std::uint32_t trailer = geometry.trailer_offset();
  if (geometry.single_file()) {
    const std::uint32_t length = geometry.node_size - geometry.node_header_width;
    if (geometry.node_header_width == 4) {
      platform::store_be32(node, 0x30000000u | length);
    } else {
      // The length shares the word with the type in the top four bits, so it must stay below
      // 0x1000.
      platform::store_be16(node, static_cast<std::uint16_t>(0x3000u | length));
    }
  }
  platform::store_be16(node + body - 2,
                       static_cast<std::uint16_t>(header.used | (header.toggle << 8)));
  // Requires used to be no greater than trailer, as the unsigned difference would wrap. The fill
  // also clears leftovers of removed entries.
  std::memset(node + header.used, 0, trailer - header.used);
  node[trailer] = header.owner;
  node[trailer + 1] = static_cast<std::uint8_t>(header.level | header.toggle);
  std::uint8_t* after = node + trailer + 2;
  const std::uint32_t rest = geometry.node_size - trailer - 2;
  std::memset(after, 0, rest);
  if (geometry.format == 1 && rest >= 1) after[0] = '\n';
  if (geometry.format == 2 && rest >= 2) {
    after[0] = '\r';
    after[1] = '\n';
  }
}

}  // namespace druv::xfh::idx
