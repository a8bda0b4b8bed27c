// The frame of the nodes the file layout writes itself: empty root leaves
// at create, key-information nodes and free-list nodes.  A node of S bytes:
//   POSITION  WIDTH  CONTENT
//   0         H      formats 8 and 9: record header, type 3, length S - H
//   L - 2     2      used length (offset just past the last entry); bit 15
//                    is the write toggle
//   L         ...    entries (linked nodes: a W-byte link, entries from E)
//   T         1      owner: key number; FF key information; FE/FF free lists
//   T + 1     1      level: 0 leaf; 7E key information; 7F free lists; bit 7
//                    the write toggle
//   T + 2     ...    formats 1 and 2: the newline bytes; 3 and 4: 00 00
// The layout writes nodes with both toggle bits clear.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

inline constexpr std::uint8_t kKeyInfoOwner = 0xFF;
inline constexpr std::uint8_t kKeyInfoLevel = 0x7E;
inline constexpr std::uint8_t kFreeListLevel = 0x7F;
inline constexpr std::uint16_t kToggleBit = 0x8000;

// Clears `image` (S bytes) and writes the record header (8, 9), the used
// length L (empty), the trailer and the newline bytes.
void frame_node(const IndexGeometry& g, std::uint8_t owner, std::uint8_t level,
                std::span<std::uint8_t> image);

// The used length without its toggle bit.
std::uint32_t used_length(const IndexGeometry& g, std::span<const std::uint8_t> image);
void set_used_length(const IndexGeometry& g, std::uint32_t used, std::span<std::uint8_t> image);

std::uint8_t node_owner(const IndexGeometry& g, std::span<const std::uint8_t> image);
// The level byte without its toggle bit.
std::uint8_t node_level(const IndexGeometry& g, std::span<const std::uint8_t> image);

// The link pointer of a linked node (a byte offset, block numbers converted).
std::uint64_t node_link(const IndexGeometry& g, std::span<const std::uint8_t> image);
void set_node_link(const IndexGeometry& g, std::uint64_t offset, std::span<std::uint8_t> image);

}  // namespace druv::xfh::idx
