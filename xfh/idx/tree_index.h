// KeyTree: search, insert, delete and traversal of one key's tree.
//
// Leaves hold one entry per record (key value, duplicate counter, record
// pointer); the nodes above hold one entry per child: the highest key value
// stored under that child and the child's pointer.  The last entry of every
// node on the right edge carries the high key (K + C bytes of FF), so a
// search always finds an entry not lower than its key.  The root keeps its
// offset for the life of the file.
//
// Insert: the new entry goes where a search leaves it (after all equal
// entries for keys with duplicates, with the highest counter among them plus
// one).  A node that overflows is split: a root into two new nodes under a
// root one level higher; any other node copied on write into two new nodes
// (the old one freed when the operation completes), the parent's entry
// pointing to the right half and a new entry before it for the left half.
// Delete: the entry goes; a node's new highest key replaces its separator in
// the ancestors; an emptied node is freed and its entry removed from the
// parent; the root of an emptied tree becomes an empty leaf.  Underfull
// nodes are neither merged nor rebalanced.
//
// Record pointers are stored as the caller gives them (byte offsets, data
// slot numbers in formats 1 and 2); one that the pointer width cannot hold
// (less its top bit when the file masks pointers) answers "24".  Node
// pointers are converted through the geometry (block numbers in formats 0
// to 2).
//
// Everything read from a node is checked: owner and level on every descent
// (level one less per step, 12 nodes at most), used lengths, entry sizes and
// counts; a damaged node answers 9/041 or 9/047, never a loop.
// Not thread-safe: one open file's calls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/key_entry.h"
#include "xfh/idx/key_format.h"
#include "xfh/idx/node_cache.h"
#include "xfh/idx/tree_path.h"

namespace druv::xfh::idx {

enum class SearchMode : std::uint8_t {
  kEqual,        // first entry not lower than the key; stops at the end of its leaf
  kNotLower,     // the same, going on into the next leaf from the end of one
  kAfterEqual,   // after the last entry equal to the key
  kExactRecord,  // the equal entry whose pointer is a given record
};

enum class SearchResult : std::uint8_t { kEqual = 0, kGreater = 1, kEnd = 2 };

struct InsertOutcome {
  bool skipped = false;    // sparse key: no entry made
  bool had_equal = false;  // entries of the same key value were there before
  std::uint64_t counter = 0;
};

class KeyTree {
 public:
  KeyTree(const KeyFormat& key, NodeCache& cache);

  const KeyFormat& key() const { return key_; }
  // Positions taken before this call are searched again by their entry's
  // value when next or previous uses them (another process changed the file).
  void forget_positions() { ++generation_; }

  // Positions `path` for `search_key` compared over `length` bytes (K, less
  // for a leading part, K + C to include the counter).
  FileStatus search(const std::uint8_t* search_key, std::uint32_t length, SearchMode mode,
                    PathStack& path, SearchResult& result, std::uint64_t record = 0);
  // The same from a saved position: when its leaf is still in the cache the
  // search looks there first, and descends from the root only when the key
  // does not fall inside that leaf, or matches its first entry while equal
  // entries may lie before it (duplicates, or a leading part of the key).
  FileStatus search_from(PathStack& path, const std::uint8_t* search_key, std::uint32_t length,
                         SearchMode mode, SearchResult& result, std::uint64_t record = 0);
  FileStatus first(PathStack& path, bool& found);
  FileStatus last(PathStack& path, bool& found);
  // One entry along the leaves; `found` false when the last (first) entry
  // is passed.
  FileStatus next(PathStack& path, bool& found);
  FileStatus previous(PathStack& path, bool& found);

  // Adds the entry of a record with key `key_bytes` (K bytes); "22" for a
  // key without duplicates that is there, 9/047 when the counter would wrap.
  FileStatus insert(const std::uint8_t* key_bytes, std::uint64_t record, InsertOutcome& outcome);
  // Adds an entry whose value (K + C bytes, counter included) is known.
  FileStatus insert_value(const std::uint8_t* value, std::uint64_t record);
  // Removes the entry at the position (which becomes invalid).
  FileStatus erase(PathStack& path);
  // Removes the entry of value (K + C bytes) pointing to `record`; "23" when
  // there is none.
  FileStatus erase_record(const std::uint8_t* value, std::uint64_t record);

 private:
  struct Located {
    SearchResult result = SearchResult::kEnd;
    std::uint32_t index = 0;
    std::uint32_t entry = 0;
    std::uint32_t next = 0;
    std::uint32_t count = 0;  // entries seen (all of them when the end was reached)
    std::uint64_t pointer = 0;
    bool flag = false;
  };

  bool search_in_leaf(PathStack& path, const std::uint8_t* search, std::uint32_t length,
                      SearchMode mode, SearchResult& result);
  FileStatus visit(std::uint64_t offset, std::uint32_t depth, int expected_level,
                   std::uint8_t increment, const CacheSlot*& slot);
  FileStatus find_in_node(const CacheSlot& slot, const std::uint8_t* search,
                          std::uint32_t length, bool strict, Located& hit);
  FileStatus locate(const CacheSlot& slot, std::uint32_t index, bool last, Located& hit);
  FileStatus descend(const std::uint8_t* search, std::uint32_t length, bool strict,
                     PathStack& path, SearchResult& result);
  FileStatus descend_edge(PathStack& path, std::uint64_t offset, int expected_level, bool last,
                          bool& found);
  FileStatus climb(PathStack& path, bool forward, bool& found);
  FileStatus reposition(PathStack& path, bool after);
  void set_level(PathStack& path, std::uint32_t depth, std::uint64_t offset,
                 const CacheSlot& slot, const Located& hit);
  void take_entry(PathStack& path, const Located& hit);

  FileStatus insert_at(PathStack& path, EntryList& list, const std::uint8_t* value,
                       std::uint64_t record);
  FileStatus next_counter(PathStack& path, const EntryList& leaf, const std::uint8_t* value,
                          InsertOutcome& outcome);
  FileStatus load_entries(const PathStack& path, std::uint32_t depth, EntryList& list);
  FileStatus commit(PathStack& path, std::uint32_t depth, EntryList& list);
  FileStatus write_entries(std::uint64_t offset, const EntryList& list, std::uint8_t level);
  FileStatus write_new(const EntryList& list, std::uint8_t level, std::uint64_t& offset);
  FileStatus split_point(const EntryList& list, std::size_t& split);
  FileStatus release_freed(FileStatus status);
  bool right_edge(const PathStack& path, std::uint32_t depth) const;
  bool valid_node_offset(std::uint64_t offset) const;
  bool pointer_fits(std::uint64_t record) const;

  const KeyFormat& key_;
  NodeCache& cache_;
  IndexGeometry geometry_;
  std::vector<std::uint8_t> high_key_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint64_t> freed_;
  std::uint64_t generation_ = 1;  // moves with every change of the tree
};

}  // namespace druv::xfh::idx
