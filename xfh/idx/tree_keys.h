// KeyTrees: the key index of one open indexed file: the node cache and, per
// key of the file in key order, its KeyFormat and KeyTree.  Built at open
// from the stored key descriptions; flushed at close, or discarded by the
// close variants that drop changes (FA 83, FA 88).
//
// Owner key numbers are the positions of the keys in the file.  The prime
// key is the key flagged 0x10, else key 0.  Pointers are masked when any key
// of the file uses duplicate compression.
//
// Each handler call starts with begin_call() (priority decay).  When the
// file is shared and another process changed it (its update counter moved),
// other_process_changed() writes this open's changed nodes and empties the
// cache; the caller drops its saved positions.  Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/key_description.h"
#include "xfh/idx/key_format.h"
#include "xfh/idx/node_cache.h"
#include "xfh/idx/node_space.h"
#include "xfh/idx/tree_index.h"

namespace druv::xfh::idx {

struct KeyTreesOptions {
  CollationRules collation;
  bool sequential_access = false;  // access_mode sequential: key 0 splits at two thirds
  bool write_through = false;      // shared use, or config_flags_5d bit 0x80
  std::uint32_t index_cache_count = 0;
};

class KeyTrees {
 public:
  explicit KeyTrees(NodeSpace& space);
  KeyTrees(const KeyTrees&) = delete;
  KeyTrees& operator=(const KeyTrees&) = delete;

  // 9/105 when the cache cannot be had.
  FileStatus open(const std::vector<KeyDescription>& keys, const KeyTreesOptions& options);

  std::size_t count() const { return trees_.size(); }
  KeyTree& tree(std::size_t key) { return *trees_[key]; }
  const KeyFormat& format(std::size_t key) const { return *formats_[key]; }
  NodeCache& cache() { return cache_; }

  void begin_call() { cache_.begin_call(); }
  FileStatus flush() { return cache_.flush_all(); }
  void discard() { cache_.invalidate_all(); }
  FileStatus other_process_changed();

 private:
  NodeCache cache_;
  std::vector<std::unique_ptr<KeyFormat>> formats_;
  std::vector<std::unique_ptr<KeyTree>> trees_;
};

}  // namespace druv::xfh::idx
