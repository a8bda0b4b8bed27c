// PathStack: a position in one key tree, the nodes from the root down to the
// current leaf entry (at most 12 levels).  Per level: the node's offset and
// level, the offset and index of the entry followed (in the leaf, the
// current entry), the offset of the entry after it and the node's used
// length.  A leaf position whose entry offset equals the used length lies
// at the end of that leaf.  The leaf entry's value (K + C bytes) and pointer
// are kept with it so that next and previous decode incrementally.
//
// A position records the tree's change generation when it was taken.  A
// position kept across a change of the tree (a delete or write through the
// same key) stays usable: next and previous then search again by the value
// of its entry, so READ NEXT after a DELETE goes on after the deleted key.
// The path an insert or delete itself worked on is marked invalid.  Plain
// value.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "xfh/idx/node_image.h"

namespace druv::xfh::idx {

struct PathLevel {
  std::uint64_t node = 0;
  std::uint8_t level = 0;
  std::uint32_t entry = 0;       // offset of the entry followed
  std::uint32_t next_entry = 0;  // offset of the entry after it
  std::uint32_t used = 0;        // the node's used length when visited
  std::uint32_t index = 0;       // number of the entry followed

  bool last_entry() const { return next_entry >= used; }
  bool at_end() const { return entry >= used; }
};

struct PathStack {
  std::array<PathLevel, kMaxLevels> levels{};
  std::uint32_t depth = 0;
  bool valid = false;
  std::uint64_t generation = 0;
  std::vector<std::uint8_t> value;  // K + C bytes of the current leaf entry
  std::uint64_t pointer = 0;        // its record pointer
  bool flag = false;                // its pointer carries the duplicate flag

  PathLevel& leaf() { return levels[depth - 1]; }
  const PathLevel& leaf() const { return levels[depth - 1]; }
  bool at_end() const { return !valid || depth == 0 || leaf().at_end(); }
  void invalidate() { valid = false; }
};

}  // namespace druv::xfh::idx
