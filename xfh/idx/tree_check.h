// A full walk of one key's tree that checks what a sound tree holds: owner
// and level of every node (one less per step down, every leaf at level 0),
// used lengths and entries that decode exactly up to them, no node reached
// twice, no empty node but an empty root leaf, values in strictly
// ascending order over the leaves, and every entry above the leaves holding
// the highest value under its child (the high key along the right edge).
// For tests and verification tools; reads through the node cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/key_format.h"
#include "xfh/idx/node_cache.h"

namespace druv::xfh::idx {

struct TreeLeafEntry {
  std::vector<std::uint8_t> value;  // K + C bytes
  std::uint64_t record = 0;
};

struct TreeShape {
  std::uint32_t root_level = 0;
  std::vector<std::uint64_t> nodes_per_level;  // index: level
  std::vector<std::uint64_t> used_per_level;   // bytes of entries per level
  std::vector<TreeLeafEntry> leaves;           // every leaf entry in order
  std::string fault;                           // what was wrong, when 9/041
};

// Walks the tree of `key`; 9/041 (with `shape.fault` set) at the first
// fault found.
FileStatus check_tree(const KeyFormat& key, NodeCache& cache, TreeShape& shape);

}  // namespace druv::xfh::idx
