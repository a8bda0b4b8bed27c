/*
 * Writes and reads the fixed parts of an index node image: the used length, the owner and level in
 * the trailer, and the link at the start of the body. All positions come from the geometry, and
 * the image must be a whole node, since nothing here checks its size.
 */
#include "xfh/idx/system_nodes.h"

#include <algorithm>

#include "platform/endian.h"

namespace druv::xfh::idx {

using platform::load_be;
using platform::load_be16;
using platform::store_be;
using platform::store_be16;
using platform::store_be32;

void frame_node(const IndexGeometry& g, std::uint8_t owner, std::uint8_t level,
                std::span<std::uint8_t> image) {
  // Clears the whole image first, so earlier contents and the link are gone.
  std::fill(image.begin(), image.end(), std::uint8_t{0});
  if (g.single_file()) {
    // In a single file the node carries a record header like the data around it. For a node of
    // 1024 a 4-byte header is 0x300003FC and a 2-byte one 0x33FE.
    const std::uint32_t length = g.node_size - g.node_header_width;
    if (g.node_header_width == 4) {
      store_be32(image.data(), 0x30000000u | length);
    } else {
      store_be16(image.data(), static_cast<std::uint16_t>(0x3000u | length));
    }
  }
  set_used_length(g, g.node_body_offset, image);
  const std::uint32_t t = g.trailer_offset();
  image[t] = owner;
  image[t + 1] = level;
  if (g.newline_length == 1) {
    image[t + 2] = '\n';
  } else if (g.newline_length == 2) {
    image[t + 2] = '\r';
    image[t + 3] = '\n';
  }
}

std::uint32_t used_length(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  // The top bit is not part of the length and is masked off.
  return load_be16(image.data() + g.used_length_offset()) & 0x7FFFu;
}

void set_used_length(const IndexGeometry& g, std::uint32_t used, std::span<std::uint8_t> image) {
  store_be16(image.data() + g.used_length_offset(), static_cast<std::uint16_t>(used & 0x7FFFu));
}

std::uint8_t node_owner(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  return image[g.trailer_offset()];
}

std::uint8_t node_level(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  return image[g.trailer_offset() + 1] & 0x7Fu;
}

std::uint64_t node_link(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  return g.node_offset(load_be(image.data() + g.node_body_offset, g.pointer_width));
}

void set_node_link(const IndexGeometry& g, std::uint64_t offset, std::span<std::uint8_t> image) {
  // Zero means the end of the chain and is stored unconverted.
  store_be(image.data() + g.node_body_offset, g.pointer_width,
           offset == 0 ? 0 : g.node_pointer(offset));
}

}  // namespace druv::xfh::idx
