// IndexNode: the S bytes of one node of a key tree.
//
//   POSITION  WIDTH    CONTENT
//   0         H        formats 8 and 9: record header of type 3, length S - H
//   L - 2     2        used length U (offset just past the last entry, L when
//                      empty); bit 15 is the write toggle
//   L         U - L    entries in ascending order, packed (key_entry.h)
//   U         T - U    zero bytes
//   T         1        owner: the key number
//   T + 1     1        level: 0 for a leaf; bit 7 is the write toggle
//   T + 2     S - T - 2  formats 3, 4: zero; formats 1, 2: LF or CR LF;
//                      formats 8, 9: nothing
// Both toggle bits are equal in a node written whole; each write flips them,
// so a torn write shows bits that disagree.  Pure functions over node images.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/file_status.h"
#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

inline constexpr std::uint8_t kToggleBit = 0x80;
inline constexpr std::uint32_t kMaxLevels = 12;  // nodes on a path from root to leaf

struct NodeHeader {
  std::uint32_t used = 0;
  std::uint8_t owner = 0;
  std::uint8_t level = 0;
  std::uint8_t toggle = 0;  // 0x80 or 0, as found in the node
};

// Reads the used length, owner and level of a node image with the toggles
// taken off.  Toggles that disagree (a torn node) or a used length outside
// L..T answer 9/041.
FileStatus read_node_header(const IndexGeometry& geometry, std::span<const std::uint8_t> image,
                            NodeHeader& header);

// Writes the framing of a node image whose entries already lie at L..U:
// record header (formats 8, 9), used length and toggle, zero fill up to T,
// owner, level and toggle, and the bytes after the trailer.
void frame_node(const IndexGeometry& geometry, std::span<std::uint8_t> image,
                const NodeHeader& header);

}  // namespace druv::xfh::idx
