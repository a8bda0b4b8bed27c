/*
 * Walks one key's tree depth first from the root, left to right, and stops at the first rule a
 * node breaks. Each call of the walk checks a node on its own, then its children, and hands the
 * highest value it found back to its caller, which compares it with the entry that led there. The
 * shape is filled along the way, so after a fault it holds the counts and leaf entries gathered up
 * to that point.
 */
#include "xfh/idx/tree_check.h"

#include <cstring>
#include <set>

#include "xfh/idx/key_compare.h"
#include "xfh/idx/key_entry.h"
#include "xfh/idx/node_image.h"

namespace druv::xfh::idx {
namespace {

class TreeWalk {
 public:
  TreeWalk(const KeyFormat& key, NodeCache& cache, TreeShape& shape)
      : key_(key), cache_(cache), shape_(shape), high_(key.compare_width(), 0xFF) {}

  FileStatus run() {
    shape_ = TreeShape{};
    std::vector<std::uint8_t> highest;
    return walk(key_.root, 0, -1, true, highest);
  }

 private:
  FileStatus fault(const char* what) {
    shape_.fault = what;
    return status::kCorruptIndex;
  }

  // An expected level of -1 marks the root, whose level is taken as found. Edge stays true only
  // while each step down followed the last entry of its node. On success with a non-empty node,
  // highest receives the value of its last entry.
  FileStatus walk(std::uint64_t offset, std::uint32_t depth, int expected, bool edge,
                  std::vector<std::uint8_t>& highest) {
    if (depth >= kMaxLevels) return fault("path deeper than 12 nodes");
    // Offsets stay in the set for the whole walk, so this catches a loop as well as a child shared
    // by two parents.
    if (!seen_.insert(offset).second) return fault("node reached twice");
    const CacheSlot* slot = nullptr;
    if (FileStatus s = cache_.get(offset, 1, slot); s != status::kOk) {
      shape_.fault = "node unreadable or torn";
      return s;
    }
    const NodeHeader header = slot->header;
    if (header.owner != key_.key_number) return fault("owner is another key");
    if (expected >= 0 && header.level != expected) return fault("level out of step");
    if (expected < 0) {
      shape_.root_level = header.level;
      // The root fixes the number of levels: a root at level 2 gives three counters, for levels 0
      // to 2.
      shape_.nodes_per_level.assign(header.level + 1u, 0);
      shape_.used_per_level.assign(header.level + 1u, 0);
    }
    if (header.level >= shape_.nodes_per_level.size()) return fault("level out of range");
    ++shape_.nodes_per_level[header.level];
    shape_.used_per_level[header.level] += header.used - cache_.geometry().node_body_offset;
    EntryList list(key_.compare_width());
    if (decode_entries(key_, slot->node, cache_.geometry().node_body_offset, header.used, list) !=
        status::kOk) {
      return fault("entries do not decode up to the used length");
    }
    if (list.empty()) {
      if (depth != 0 || header.level != 0) return fault("empty node below the root");
      return status::kOk;
    }
    const std::uint32_t width = key_.compare_width();
    if (header.level == 0) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        // The comparison is with the last entry collected so far, which may lie in the preceding
        // leaf, so order is checked across leaf boundaries too. Equal values also fail.
        if (!shape_.leaves.empty() &&
            compare_keys(key_, shape_.leaves.back().value.data(), list.value(i), width) >= 0) {
          return fault("leaf values out of order");
        }
        shape_.leaves.push_back({{list.value(i), list.value(i) + width}, list.pointer(i)});
      }
      highest.assign(list.value(list.size() - 1), list.value(list.size() - 1) + width);
      return status::kOk;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool last = i + 1 == list.size();
      std::vector<std::uint8_t> below;
      const std::uint64_t child = cache_.geometry().node_offset(list.pointer(i));
      // Only nodes above level 0 get here, so the level passed down is at least 0 and a child is
      // not taken for the root.
      if (FileStatus s = walk(child, depth + 1, header.level - 1, edge && last, below);
          s != status::kOk) {
        return s;
      }
      const std::uint8_t* expected_value = edge && last ? high_.data() : below.data();
      if (std::memcmp(list.value(i), expected_value, width) != 0) {
        return fault(edge && last ? "right edge without the high key"
                                  : "separator is not the highest key below");
      }
    }
    highest.assign(list.value(list.size() - 1), list.value(list.size() - 1) + width);
    return status::kOk;
  }

  const KeyFormat& key_;
  NodeCache& cache_;
  TreeShape& shape_;
  std::vector<std::uint8_t> high_;
  std::set<std::uint64_t> seen_;
};

}  // namespace

FileStatus check_tree(const KeyFormat& key, NodeCache& cache, TreeShape& shape) {
  return TreeWalk(key, cache, shape).run();
}

}  // namespace druv::xfh::idx
