/*
 * Searches, steps through and changes one key's tree, reading and writing its nodes through the
 * cache. A descent records in a PathStack which entry it followed at each level, and stepping and
 * updating work from that path instead of searching again. Changes rewrite a leaf's entry list and
 * carry the effect upward through commit, while the root keeps its offset. Each change raises
 * generation_, by which older paths are recognised as stale. The decoded value of the last located
 * entry sits in scratch_ and nodes are built in image_, so calls on one tree must not overlap.
 */
#include "xfh/idx/tree_index.h"

#include <algorithm>
#include <cstring>

#include "platform/endian.h"
#include "xfh/idx/key_compare.h"

namespace druv::xfh::idx {
namespace {

constexpr std::uint8_t kParentIncrement = 2;
constexpr std::uint8_t kNewNodePriority = 2;
constexpr std::uint8_t kNewRootPriority = 16;
constexpr std::uint8_t kRootLeafPriority = 8;
constexpr std::uint8_t kPrimeRootPriority = 16;

// Nodes nearer the root get the larger cache increment: 16 at depth 0, 15 at depth 1, down to 1
// from depth 15 on.
std::uint8_t descent_increment(std::uint32_t depth) {
  return static_cast<std::uint8_t>(depth < 15 ? 16 - depth : 1);
}

}  // namespace

KeyTree::KeyTree(const KeyFormat& key, NodeCache& cache)
    : key_(key),
      cache_(cache),
      geometry_(cache.geometry()),
      high_key_(key.compare_width(), 0xFF),
      scratch_(key.compare_width(), 0),
      image_(cache.geometry().node_size, 0) {}

// Offset 0 does not count as a node. Outside the single-file layout, nodes lie on multiples of the
// node size, so with 1024-byte nodes 2048 passes and 2050 fails.
bool KeyTree::valid_node_offset(std::uint64_t offset) const {
  if (offset == 0) return false;
  return geometry_.single_file() || offset % geometry_.node_size == 0;
}

// The gate through which this class reads a node: it bounds the depth, so a loop of pointers ends
// in an error, and checks the offset before the read and owner and level after it. A negative
// expected_level stands for the root, whose level is not known beforehand and is only checked
// against the limit.
FileStatus KeyTree::visit(std::uint64_t offset, std::uint32_t depth, int expected_level,
                          std::uint8_t increment, const CacheSlot*& slot) {
  if (depth >= kMaxLevels) return status::kIndexLimit;
  if (!valid_node_offset(offset)) return status::kCorruptIndex;
  // Must be asked before the get, which brings the node into the cache. The starting priority is
  // thus set only when the root is loaded, not on each visit.
  const bool loading_root = depth == 0 && !cache_.contains(offset);
  if (FileStatus s = cache_.get(offset, increment, slot); s != status::kOk) return s;
  if (loading_root && (key_.prime || slot->header.level == 0)) {
    cache_.set_priority(offset, key_.prime ? kPrimeRootPriority : kRootLeafPriority);
  }
  if (slot->header.owner != key_.key_number) return status::kCorruptIndex;
  if (expected_level >= 0 && slot->header.level != expected_level) return status::kCorruptIndex;
  if (expected_level < 0 && slot->header.level >= kMaxLevels) return status::kIndexLimit;
  return status::kOk;
}

// Bisection over uncompressed entries in place, then a scan from where it
// stopped; compressed entries are scanned once with incremental decoding.
// `strict` treats equal entries as lower (the position after them).  At the
// end, `hit` describes the node's last entry with result kEnd.
FileStatus KeyTree::find_in_node(const CacheSlot& slot, const std::uint8_t* search,
                                 std::uint32_t length, bool strict, Located& hit) {
  const std::uint8_t* node = slot.node;
  const std::uint32_t body = geometry_.node_body_offset;
  const std::uint32_t used = slot.header.used;
  hit = Located{};
  if (!key_.compressed()) {
    const std::uint32_t size = key_.full_entry_size();
    if ((used - body) % size != 0) return status::kCorruptIndex;
    const std::uint32_t n = (used - body) / size;
    auto at = [&](std::uint32_t i) { return node + body + i * size; };
    auto cmp = [&](std::uint32_t i) { return compare_keys(key_, at(i), search, length); };
    // Only when the whole compare width is searched and values cannot repeat may the bisection
    // stop at an equal entry. Otherwise an earlier equal entry may exist, and the search has to go
    // on to the first one.
    const bool unique =
        length >= key_.compare_width() && (key_.counter_width > 0 || !key_.duplicates);
    std::uint32_t lo = 0;
    std::uint32_t hi = n;
    std::uint32_t found = n;
    // Every entry before lo is lower than the search value, and the entry at hi, if there is one,
    // is not. With 10 entries, if entry 5 is lower and entry 8 is not, the range goes from 0..10
    // to 6..10 to 6..8 and stops. The scan then tries 6, 7 and 8; it runs past hi because hi
    // itself can be the answer.
    while (hi - lo >= 3) {
      const std::uint32_t mid = (lo + hi) / 2;
      const int c = cmp(mid);
      if (c < 0 || (strict && c == 0)) {
        lo = mid + 1;
      } else if (c == 0 && unique) {
        found = mid;
        break;
      } else {
        hi = mid;
      }
    }
    if (found == n) {
      for (std::uint32_t i = lo; i < n; ++i) {
        const int c = cmp(i);
        if (c > 0 || (c == 0 && !strict)) {
          found = i;
          break;
        }
      }
    }
    hit.count = n;
    // With nothing found, the last entry is reported together with kEnd, so that a descent still
    // has a child to follow and a leaf position still has a value. An empty node returns with a
    // count of 0 and no entry.
    if (found == n) {
      if (n == 0) return status::kOk;
      found = n - 1;
      hit.result = SearchResult::kEnd;
    } else {
      hit.result = cmp(found) == 0 ? SearchResult::kEqual : SearchResult::kGreater;
    }
    hit.index = found;
    hit.entry = body + found * size;
    hit.next = hit.entry + size;
    std::memcpy(scratch_.data(), at(found), key_.compare_width());
    hit.pointer = decode_pointer(key_, at(found) + key_.compare_width(), hit.flag);
    return status::kOk;
  }
  EntryReader reader(key_, node, body, used);
  while (!reader.at_end()) {
    if (FileStatus s = reader.advance(); s != status::kOk) return s;
    hit.index = reader.index();
    hit.entry = reader.offset();
    hit.next = reader.next_offset();
    hit.pointer = reader.pointer();
    hit.flag = reader.flags_duplicate();
    // For compressed entries this counts only the entries read so far. It is the node's full count
    // only when the scan ends with kEnd, which is the case in which descend uses it as an index.
    hit.count = reader.index() + 1;
    std::memcpy(scratch_.data(), reader.value(), key_.compare_width());
    const int c = compare_keys(key_, reader.value(), search, length);
    if (c > 0 || (c == 0 && !strict)) {
      hit.result = c == 0 ? SearchResult::kEqual : SearchResult::kGreater;
      return status::kOk;
    }
  }
  hit.result = SearchResult::kEnd;
  return status::kOk;
}

// The entry `index` of a node (or its last entry), decoded into scratch_.
FileStatus KeyTree::locate(const CacheSlot& slot, std::uint32_t index, bool last, Located& hit) {
  const std::uint32_t body = geometry_.node_body_offset;
  const std::uint32_t used = slot.header.used;
  hit = Located{};
  if (!key_.compressed()) {
    const std::uint32_t size = key_.full_entry_size();
    if ((used - body) % size != 0) return status::kCorruptIndex;
    const std::uint32_t n = (used - body) / size;
    // For an empty node this wraps around, which does no harm because the next test rejects n == 0
    // before the index is used.
    if (last) index = n - 1;
    if (n == 0 || index >= n) return status::kCorruptIndex;
    hit.index = index;
    hit.count = n;
    hit.entry = body + index * size;
    hit.next = hit.entry + size;
    std::memcpy(scratch_.data(), slot.node + hit.entry, key_.compare_width());
    hit.pointer = decode_pointer(key_, slot.node + hit.entry + key_.compare_width(), hit.flag);
    hit.result = SearchResult::kEqual;
    return status::kOk;
  }
  EntryReader reader(key_, slot.node, body, used);
  bool any = false;
  while (!reader.at_end()) {
    if (FileStatus s = reader.advance(); s != status::kOk) return s;
    any = true;
    if (!last && reader.index() == index) break;
  }
  if (!any || (!last && reader.index() != index)) return status::kCorruptIndex;
  hit.index = reader.index();
  hit.count = reader.index() + 1;
  hit.entry = reader.offset();
  hit.next = reader.next_offset();
  hit.pointer = reader.pointer();
  hit.flag = reader.flags_duplicate();
  std::memcpy(scratch_.data(), reader.value(), key_.compare_width());
  hit.result = SearchResult::kEqual;
  return status::kOk;
}

// Also sets the path's depth to end at this level, so entries recorded below it no longer count.
// Levels therefore have to be set from the top down.
void KeyTree::set_level(PathStack& path, std::uint32_t depth, std::uint64_t offset,
                        const CacheSlot& slot, const Located& hit) {
  PathLevel& level = path.levels[depth];
  level.node = offset;
  level.level = slot.header.level;
  level.used = slot.header.used;
  level.index = hit.index;
  level.entry = hit.entry;
  level.next_entry = hit.next;
  path.depth = depth + 1;
}

// Reads scratch_, so it must follow the find_in_node or locate call that filled hit, before
// another call overwrites the value.
void KeyTree::take_entry(PathStack& path, const Located& hit) {
  path.value.assign(scratch_.begin(), scratch_.end());
  path.pointer = hit.pointer;
  path.flag = hit.flag;
}

// Above the leaves the entry followed is the first one not lower than the search value, or the
// last entry when all are lower. A strict search for a value of all FF bytes shows why the second
// case matters: the high key compares equal, counts as lower, and the descent still goes to the
// rightmost child. The path becomes valid only once a leaf is reached, so an error on the way
// leaves it invalid.
FileStatus KeyTree::descend(const std::uint8_t* search, std::uint32_t length, bool strict,
                            PathStack& path, SearchResult& result) {
  path.depth = 0;
  path.valid = false;
  path.generation = generation_;
  std::uint64_t offset = key_.root;
  int expected = -1;
  for (std::uint32_t depth = 0;; ++depth) {
    const CacheSlot* slot = nullptr;
    if (FileStatus s = visit(offset, depth, expected, descent_increment(depth), slot);
        s != status::kOk) {
      return s;
    }
    Located hit;
    if (FileStatus s = find_in_node(*slot, search, length, strict, hit); s != status::kOk) {
      return s;
    }
    if (slot->header.level == 0) {
      set_level(path, depth, offset, *slot, hit);
      if (hit.count == 0 || hit.result == SearchResult::kEnd) {
        PathLevel& leaf = path.leaf();
        // The position just past the last entry: its index equals the entry count and both offsets
        // equal the used length. Stepping back from here gives index count - 1, the last entry.
        leaf.entry = leaf.next_entry = slot->header.used;
        leaf.index = hit.count;
        if (hit.count > 0) take_entry(path, hit);  // keeps the last value for previous
      } else {
        take_entry(path, hit);
      }
      result = hit.count == 0 ? SearchResult::kEnd : hit.result;
      path.valid = true;
      return status::kOk;
    }
    if (hit.count == 0) return status::kCorruptIndex;  // an empty node above the leaves
    set_level(path, depth, offset, *slot, hit);
    expected = slot->header.level - 1;
    offset = geometry_.node_offset(hit.pointer);
  }
}

// Down from a node to the first (or last) entry of its first (or last) leaf.
FileStatus KeyTree::descend_edge(PathStack& path, std::uint64_t offset, int expected_level,
                                 bool last, bool& found) {
  for (std::uint32_t depth = path.depth;; ++depth) {
    const CacheSlot* slot = nullptr;
    if (FileStatus s = visit(offset, depth, expected_level, descent_increment(depth), slot);
        s != status::kOk) {
      return s;
    }
    if (slot->header.used == geometry_.node_body_offset) {
      if (depth != 0 || slot->header.level != 0) return status::kCorruptIndex;
      Located none;
      none.entry = none.next = slot->header.used;
      set_level(path, depth, offset, *slot, none);
      path.valid = true;
      found = false;
      return status::kOk;
    }
    Located hit;
    if (FileStatus s = locate(*slot, 0, last, hit); s != status::kOk) return s;
    set_level(path, depth, offset, *slot, hit);
    if (slot->header.level == 0) {
      take_entry(path, hit);
      path.valid = true;
      found = true;
      return status::kOk;
    }
    expected_level = slot->header.level - 1;
    offset = geometry_.node_offset(hit.pointer);
  }
}

// A search length beyond the compare width is cut to it, and a shorter one compares only the
// leading bytes. kNotLower goes on to the next leaf when the reached one holds nothing high
// enough. The record argument matters only for kExactRecord.
FileStatus KeyTree::search(const std::uint8_t* search_key, std::uint32_t length, SearchMode mode,
                           PathStack& path, SearchResult& result, std::uint64_t record) {
  length = std::min(length, key_.compare_width());
  const bool strict = mode == SearchMode::kAfterEqual;
  if (FileStatus s = descend(search_key, length, strict, path, result); s != status::kOk) {
    return s;
  }
  if (mode == SearchMode::kNotLower && result == SearchResult::kEnd) {
    bool found = false;
    if (FileStatus s = climb(path, true, found); s != status::kOk) return s;
    if (found) {
      result = compare_keys(key_, path.value.data(), search_key, length) == 0
                   ? SearchResult::kEqual
                   : SearchResult::kGreater;
    }
  }
  if (mode == SearchMode::kExactRecord) {
    // Walks through the equal entries until the record matches. If equal entries point to records
    // 10, 20 and 30 and 20 is wanted, one step is taken; if 40 is wanted, the walk ends with
    // kGreater at the next higher value or kEnd at the end of the tree.
    while (result == SearchResult::kEqual && path.pointer != record) {
      bool found = false;
      if (FileStatus s = next(path, found); s != status::kOk) return s;
      if (!found) {
        result = SearchResult::kEnd;
      } else if (compare_keys(key_, path.value.data(), search_key, length) != 0) {
        result = SearchResult::kGreater;
      }
    }
  }
  return status::kOk;
}

// A shortcut that tries the leaf of an earlier search before going down from the root. Any doubt,
// including a read error, returns false with the path unchanged, and search_from then does the
// full search, which reports errors itself.
bool KeyTree::search_in_leaf(PathStack& path, const std::uint8_t* search, std::uint32_t length,
                             SearchMode mode, SearchResult& result) {
  if (!path.valid || path.depth == 0 || mode == SearchMode::kExactRecord) return false;
  // A copy, because set_level further down overwrites this level of the path.
  const PathLevel leaf = path.leaf();
  if (!cache_.contains(leaf.node)) return false;
  const CacheSlot* slot = nullptr;
  if (visit(leaf.node, path.depth - 1, leaf.level, descent_increment(path.depth - 1), slot) !=
          status::kOk ||
      slot->header.used != leaf.used || slot->header.level != 0 ||
      path.generation != generation_) {
    return false;
  }
  Located hit;
  const bool strict = mode == SearchMode::kAfterEqual;
  if (find_in_node(*slot, search, length, strict, hit) != status::kOk) return false;
  const bool unique = !key_.duplicates && length >= key_.key_length;
  // A hit on entry 0 does not show that it is the first match in the tree, since the preceding
  // leaf may hold one too; only an equal hit on a key without duplicates settles it. A hit at a
  // later index has a lower entry before it in the same leaf, which does.
  const bool inside = hit.count > 0 && hit.result != SearchResult::kEnd &&
                      (hit.index > 0 || (hit.result == SearchResult::kEqual && unique));
  if (!inside) {
    const std::uint8_t priority = cache_.priority_of(leaf.node);
    // A leaf that did not serve loses about half its priority: 16 becomes 9, then 5, 3 and 2,
    // where it stays.
    cache_.set_priority(leaf.node, static_cast<std::uint8_t>(priority / 2 + 1));
    return false;
  }
  set_level(path, path.depth - 1, leaf.node, *slot, hit);
  take_entry(path, hit);
  result = hit.result;
  return true;
}

FileStatus KeyTree::search_from(PathStack& path, const std::uint8_t* search_key,
                                std::uint32_t length, SearchMode mode, SearchResult& result,
                                std::uint64_t record) {
  length = std::min(length, key_.compare_width());
  if (search_in_leaf(path, search_key, length, mode, result)) return status::kOk;
  return search(search_key, length, mode, path, result, record);
}

FileStatus KeyTree::first(PathStack& path, bool& found) {
  path.depth = 0;
  path.valid = false;
  path.generation = generation_;
  return descend_edge(path, key_.root, -1, false, found);
}

FileStatus KeyTree::last(PathStack& path, bool& found) {
  path.depth = 0;
  path.valid = false;
  path.generation = generation_;
  return descend_edge(path, key_.root, -1, true, found);
}

// Moves to the neighbouring leaf through the lowest ancestor that has an
// entry beyond the one followed.  Without one the position stays and
// `found` is false.
FileStatus KeyTree::climb(PathStack& path, bool forward, bool& found) {
  found = false;
  // The first level tried is the leaf's parent, at depth - 2. For a tree that is a single leaf the
  // loop does not run at all.
  for (std::uint32_t d = path.depth - 1; d-- > 0;) {
    const PathLevel& up = path.levels[d];
    if (forward ? up.last_entry() : up.index == 0) continue;
    const CacheSlot* slot = nullptr;
    if (FileStatus s = visit(up.node, d, up.level, kParentIncrement, slot); s != status::kOk) {
      return s;
    }
    if (slot->header.used != up.used) return status::kCorruptIndex;
    Located hit;
    if (FileStatus s = locate(*slot, forward ? up.index + 1 : up.index - 1, false, hit);
        s != status::kOk) {
      return s;
    }
    // The move is made on a copy, so an error further down leaves the caller's position as it was.
    PathStack moved = path;
    set_level(moved, d, up.node, *slot, hit);
    const std::uint64_t child = geometry_.node_offset(hit.pointer);
    bool any = false;
    if (FileStatus s = descend_edge(moved, child, up.level - 1, !forward, any); s != status::kOk) {
      return s;
    }
    if (!any) return status::kCorruptIndex;
    path = std::move(moved);
    found = true;
    return status::kOk;
  }
  return status::kOk;
}

// A position whose leaf changed since it was taken: searched again by the
// value of its entry, landing on it (or the next higher) or, when `after`,
// just after it.
FileStatus KeyTree::reposition(PathStack& path, bool after) {
  // Copied because the descent writes path.value while it still needs the search value.
  const std::vector<std::uint8_t> value = path.value;
  SearchResult result;
  return descend(value.data(), key_.compare_width(), after, path, result);
}

// An invalid position gives found false and no error. On an unchanged leaf the step decodes just
// one entry; on a changed one the old offsets mean nothing, so the position is first found again
// by value.
FileStatus KeyTree::next(PathStack& path, bool& found) {
  found = false;
  if (!path.valid || path.depth == 0) return status::kOk;
  PathLevel& leaf = path.leaf();
  const CacheSlot* slot = nullptr;
  if (FileStatus s = visit(leaf.node, path.depth - 1, leaf.level, 1, slot); s != status::kOk) {
    return s;
  }
  if (path.generation != generation_ || slot->header.used != leaf.used) {
    if (path.value.empty()) return status::kOk;
    // The search lands just after the old value, so unless it ended past the leaf's last entry, it
    // is already on the next entry and no further step is taken.
    if (FileStatus s = reposition(path, true); s != status::kOk) return s;
    if (!path.leaf().at_end()) {
      found = true;
      return status::kOk;
    }
    return climb(path, true, found);
  }
  if (!leaf.at_end()) {
    EntryReader reader(key_, slot->node, geometry_.node_body_offset, slot->header.used);
    // Decoding resumes from the current value and flag, which a compressed entry may need from its
    // predecessor. This is why the path keeps both and why they must belong to the entry before
    // next_entry.
    reader.resume(leaf.next_entry, path.value.data(), path.flag);
    if (!reader.at_end()) {
      if (FileStatus s = reader.advance(); s != status::kOk) return s;
      leaf.entry = reader.offset();
      leaf.next_entry = reader.next_offset();
      ++leaf.index;
      path.value.assign(reader.value(), reader.value() + key_.compare_width());
      path.pointer = reader.pointer();
      path.flag = reader.flags_duplicate();
      found = true;
      return status::kOk;
    }
    // The position moves past the last entry before climbing. If no further leaf exists it stays
    // there with the last value kept, and a later call of previous returns that last entry.
    leaf.entry = leaf.next_entry = leaf.used;
    ++leaf.index;
  }
  return climb(path, true, found);
}

FileStatus KeyTree::previous(PathStack& path, bool& found) {
  found = false;
  if (!path.valid || path.depth == 0) return status::kOk;
  PathLevel& leaf = path.leaf();
  const CacheSlot* slot = nullptr;
  if (FileStatus s = visit(leaf.node, path.depth - 1, leaf.level, 1, slot); s != status::kOk) {
    return s;
  }
  if (path.generation != generation_ || slot->header.used != leaf.used) {
    if (path.value.empty()) return status::kOk;
    // A position past the end holds the value of the last entry, so it is restored just after that
    // value, and stepping back returns the value itself. A position on an entry is restored on it,
    // and stepping back returns the one before. The second call then finds a current path.
    if (FileStatus s = reposition(path, leaf.at_end()); s != status::kOk) return s;
    return previous(path, found);
  }
  if (leaf.index > 0) {
    Located hit;
    if (FileStatus s = locate(*slot, leaf.index - 1, false, hit); s != status::kOk) return s;
    set_level(path, path.depth - 1, leaf.node, *slot, hit);
    take_entry(path, hit);
    found = true;
    return status::kOk;
  }
  return climb(path, false, found);
}

// ---- changes ----

bool KeyTree::right_edge(const PathStack& path, std::uint32_t depth) const {
  for (std::uint32_t d = 0; d < depth; ++d) {
    if (!path.levels[d].last_entry()) return false;
  }
  return true;
}

FileStatus KeyTree::load_entries(const PathStack& path, std::uint32_t depth, EntryList& list) {
  const PathLevel& level = path.levels[depth];
  const CacheSlot* slot = nullptr;
  if (FileStatus s = visit(level.node, depth, level.level, kParentIncrement, slot);
      s != status::kOk) {
    return s;
  }
  // The path's index and offsets were taken at this used length; with another length they could
  // point at the wrong entry.
  if (slot->header.used != level.used) return status::kCorruptIndex;
  return decode_entries(key_, slot->node, geometry_.node_body_offset, slot->header.used, list);
}

FileStatus KeyTree::write_entries(std::uint64_t offset, const EntryList& list,
                                  std::uint8_t level) {
  // The buffer is shared by all node writes. Clearing it keeps bytes of an earlier node out of the
  // space behind the new entries.
  std::fill(image_.begin(), image_.end(), 0);
  const std::uint32_t size =
      encode_entries(key_, list, 0, list.size(), image_.data() + geometry_.node_body_offset);
  NodeHeader header;
  header.used = geometry_.node_body_offset + size;
  header.owner = key_.key_number;
  header.level = level;
  return cache_.store(offset, image_, header);
}

FileStatus KeyTree::write_new(const EntryList& list, std::uint8_t level, std::uint64_t& offset) {
  std::fill(image_.begin(), image_.end(), 0);
  const std::uint32_t size =
      encode_entries(key_, list, 0, list.size(), image_.data() + geometry_.node_body_offset);
  NodeHeader header;
  header.used = geometry_.node_body_offset + size;
  header.owner = key_.key_number;
  header.level = level;
  return cache_.store_new(image_, header, kNewNodePriority, offset);
}

// Where an overflowing list splits: the left half keeps the key's split
// count of entries (uncompressed), or ends at the first entry boundary at
// or after that many full entries' bytes (compressed); moved as needed so
// that both halves fit.
FileStatus KeyTree::split_point(const EntryList& list, std::size_t& split) {
  const std::size_t n = list.size();
  const std::uint32_t room = geometry_.trailer_offset() - geometry_.node_body_offset;
  if (n < 2) return status::kIndexLimit;
  std::size_t s;
  if (!key_.compressed()) {
    s = key_.split_count;
  } else {
    const std::vector<std::uint32_t> ends = entry_ends(key_, list, 0, n);
    const std::uint32_t target = key_.split_count * key_.full_entry_size();
    // With entry ends at 10, 18, 27 and 36 and a target of 20, the first end not below it is 27,
    // at position 2, so the left half takes 3 entries.
    s = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), target) - ends.begin()) + 1;
  }
  // Both halves need at least one entry. The split first moves left until the left half fits, then
  // right until the right half fits. The second move can overfill the left half again, so both are
  // tested once more before the split is accepted.
  s = std::clamp<std::size_t>(s, 1, n - 1);
  while (s > 1 && encoded_size(key_, list, 0, s) > room) --s;
  while (s < n - 1 && encoded_size(key_, list, s, n) > room) ++s;
  if (encoded_size(key_, list, 0, s) > room || encoded_size(key_, list, s, n) > room) {
    return status::kIndexLimit;
  }
  split = s;
  return status::kOk;
}

// Stores the new contents of the node at `depth` of the path, splitting or
// freeing it as needed, and carries the change into its parent: a new
// highest key, a second entry after a split, or the removal of an emptied
// node's entry.
FileStatus KeyTree::commit(PathStack& path, std::uint32_t depth, EntryList& list) {
  const PathLevel& here = path.levels[depth];
  const bool edge = right_edge(path, depth);
  const std::uint32_t width = key_.compare_width();
  // The last entry on the right edge has to carry the high key. When the last child of such a node
  // is removed, the entry before it becomes last and gets the high key here.
  if (here.level > 0 && edge && !list.empty()) {
    std::memcpy(list.value(list.size() - 1), high_key_.data(), width);
  }
  if (list.empty()) {
    // The root is not freed: it is written back as an empty leaf at level 0, whatever level it had
    // before.
    if (depth == 0) return write_entries(here.node, list, 0);
    freed_.push_back(here.node);
    EntryList parent(width);
    if (FileStatus s = load_entries(path, depth - 1, parent); s != status::kOk) return s;
    parent.erase(path.levels[depth - 1].index);
    return commit(path, depth - 1, parent);
  }
  const std::uint32_t room = geometry_.trailer_offset() - geometry_.node_body_offset;
  if (encoded_size(key_, list, 0, list.size()) <= room) {
    if (FileStatus s = write_entries(here.node, list, here.level); s != status::kOk) return s;
    // On the right edge the parent's entry holds the high key, whatever the highest value below
    // is, so nothing above has to change.
    if (depth == 0 || edge) return status::kOk;
    EntryList parent(width);
    if (FileStatus s = load_entries(path, depth - 1, parent); s != status::kOk) return s;
    std::uint8_t* separator = parent.value(path.levels[depth - 1].index);
    // If a leaf ending in 50 loses that entry and now ends in 40, the parent's 50 becomes 40. If
    // the highest value is unchanged, the parent needs no write.
    if (std::memcmp(separator, list.value(list.size() - 1), width) == 0) return status::kOk;
    std::memcpy(separator, list.value(list.size() - 1), width);
    return commit(path, depth - 1, parent);
  }
  std::size_t split = 0;
  if (FileStatus s = split_point(list, split); s != status::kOk) return s;
  const EntryList left = list.slice(0, split);
  const EntryList right = list.slice(split, list.size());
  if (depth == 0 && here.level + 1u >= kMaxLevels) return status::kIndexLimit;
  cache_.pin(here.node);
  std::uint64_t left_node = 0;
  std::uint64_t right_node = 0;
  FileStatus s = write_new(left, here.level, left_node);
  if (s == status::kOk) s = write_new(right, here.level, right_node);
  // Unpinned before the result is tested, so a failed store does not leave the old node pinned.
  cache_.unpin(here.node);
  if (s != status::kOk) return s;
  // A root split puts both halves into new nodes and rewrites the root in place, one level higher,
  // with two entries. The key's root offset thus stays the same while the tree grows by a level.
  if (depth == 0) {
    EntryList root(width);
    root.append(left.value(left.size() - 1), geometry_.node_pointer(left_node));
    root.append(high_key_.data(), geometry_.node_pointer(right_node));
    s = write_entries(here.node, root, static_cast<std::uint8_t>(here.level + 1));
    cache_.set_priority(here.node, kNewRootPriority);
    return s;
  }
  freed_.push_back(here.node);
  EntryList parent(width);
  if (s = load_entries(path, depth - 1, parent); s != status::kOk) return s;
  const std::uint32_t index = path.levels[depth - 1].index;
  // The existing entry goes to the right half and a new one for the left half is inserted before
  // it. An entry 80 whose node splits into halves ending in 60 and 80 becomes 60 for the left and
  // 80 for the right. On the right edge the existing entry keeps the high key.
  parent.set_pointer(index, geometry_.node_pointer(right_node));
  if (!edge) std::memcpy(parent.value(index), right.value(right.size() - 1), width);
  parent.insert(index, left.value(left.size() - 1), geometry_.node_pointer(left_node));
  return commit(path, depth - 1, parent);
}

// Runs after commit has returned, so a node given up by a change is not released while that change
// is still storing new nodes.
FileStatus KeyTree::release_freed(FileStatus status) {
  for (std::uint64_t node : freed_) status.keep_first(cache_.release(node));
  freed_.clear();
  return status;
}

bool KeyTree::pointer_fits(std::uint64_t record) const {
  const std::uint32_t bits = 8 * key_.pointer_width - (key_.masks_pointers ? 1 : 0);
  // A masked pointer loses one bit: with 4 bytes, 31 bits remain and the largest record is
  // 0x7FFFFFFF. The test for 64 bits comes first because shifting a 64-bit value by 64 is
  // undefined.
  return bits >= 64 || record < (std::uint64_t{1} << bits);
}

FileStatus KeyTree::insert_at(PathStack& path, EntryList& list, const std::uint8_t* value,
                             std::uint64_t record) {
  const std::uint32_t index =
      std::min<std::uint32_t>(path.leaf().index, static_cast<std::uint32_t>(list.size()));
  list.insert(index, value, record);
  // Raised before the commit, so other positions count as stale even if the commit fails partway.
  // The path used for the change is invalidated as well, since a split may have moved its leaf's
  // entries to other nodes.
  ++generation_;
  const FileStatus s = commit(path, path.depth - 1, list);
  path.invalidate();
  return release_freed(s);
}

// The counter of a new duplicate: one more than the counter of the entry
// before the position when its key is equal (the highest of the equal
// entries, which lie in counter order), else 1.
FileStatus KeyTree::next_counter(PathStack& path, const EntryList& leaf,
                                 const std::uint8_t* value, InsertOutcome& outcome) {
  const std::uint32_t k = key_.key_length;
  const std::uint32_t index = path.leaf().index;
  std::vector<std::uint8_t> before;
  // At index 0 the preceding entry, if any, lies in another leaf and is fetched by stepping back
  // on a copy, which keeps the insert position intact.
  if (index > 0 && index <= leaf.size()) {
    before.assign(leaf.value(index - 1), leaf.value(index - 1) + key_.compare_width());
  } else {
    PathStack back = path;
    bool found = false;
    if (FileStatus s = previous(back, found); s != status::kOk) return s;
    if (found) before = back.value;
  }
  std::uint64_t counter = 0;
  if (!before.empty() && compare_keys(key_, before.data(), value, k) == 0) {
    outcome.had_equal = true;
    counter = platform::load_be(before.data() + k, key_.counter_width);
  }
  if (key_.counter_width > 0) {
    // With counters 1, 2 and 3 present the new entry gets 4; if 3 was erased before, 3 is given
    // out again, while a gap at 2 is not filled. The largest counter can still be assigned, and
    // the insert after it fails with kIndexLimit.
    if (counter >= key_.largest_counter()) return status::kIndexLimit;
    ++counter;
  }
  outcome.counter = counter;
  return status::kOk;
}

FileStatus KeyTree::insert(const std::uint8_t* key_bytes, std::uint64_t record,
                           InsertOutcome& outcome) {
  outcome = InsertOutcome{};
  const std::uint32_t k = key_.key_length;
  if (key_.skips({key_bytes, k})) {
    outcome.skipped = true;
    return status::kOk;
  }
  if (!pointer_fits(record)) return status::kBoundaryViolation;
  std::vector<std::uint8_t> value(key_.compare_width(), 0);
  std::memcpy(value.data(), key_bytes, k);
  PathStack path;
  SearchResult result;
  // Only the key bytes are compared, since the counter is not known yet. With duplicates the
  // search is strict and lands behind all equal keys, where the next counter belongs; without them
  // it lands on an equal key, if there is one, and the insert is refused.
  if (FileStatus s = descend(value.data(), k, key_.duplicates, path, result); s != status::kOk) {
    return s;
  }
  if (!key_.duplicates && result == SearchResult::kEqual) return status::kDuplicateKey;
  EntryList list(key_.compare_width());
  if (FileStatus s = load_entries(path, path.depth - 1, list); s != status::kOk) return s;
  if (key_.duplicates) {
    if (FileStatus s = next_counter(path, list, value.data(), outcome); s != status::kOk) return s;
    if (key_.counter_width > 0) {
      platform::store_be(value.data() + k, key_.counter_width, outcome.counter);
    }
  }
  return insert_at(path, list, value.data(), record);
}

// Takes a complete value, counter included, and searches over its full width. If the key allows
// duplicates but has no counter, equal values are accepted and the new entry goes in front of
// them.
FileStatus KeyTree::insert_value(const std::uint8_t* value, std::uint64_t record) {
  if (key_.skips({value, key_.key_length})) return status::kOk;
  if (!pointer_fits(record)) return status::kBoundaryViolation;
  PathStack path;
  SearchResult result;
  if (FileStatus s = descend(value, key_.compare_width(), false, path, result); s != status::kOk) {
    return s;
  }
  const bool values_unique = !key_.duplicates || key_.counter_width > 0;
  if (result == SearchResult::kEqual && values_unique) return status::kDuplicateKey;
  EntryList list(key_.compare_width());
  if (FileStatus s = load_entries(path, path.depth - 1, list); s != status::kOk) return s;
  return insert_at(path, list, value, record);
}

FileStatus KeyTree::erase(PathStack& path) {
  if (!path.valid || path.depth == 0 || path.leaf().at_end()) return status::kNotFound;
  if (path.generation != generation_) {
    // Taken before the tree last changed: the entry is looked up again.
    const std::vector<std::uint8_t> value = path.value;
    path.invalidate();
    // The record pointer is needed along with the value, because equal values can occur more than
    // once. The lookup yields a path of the current generation, so the second erase goes straight
    // to the leaf.
    return erase_record(value.data(), path.pointer);
  }
  EntryList list(key_.compare_width());
  const std::uint32_t leaf = path.depth - 1;
  FileStatus s = load_entries(path, leaf, list);
  if (s == status::kOk) {
    // Checked before generation_ is raised, so a path that does not match its leaf changes
    // nothing.
    if (path.leaf().index >= list.size()) {
      s = status::kCorruptIndex;
    } else {
      list.erase(path.leaf().index);
      ++generation_;
      s = commit(path, leaf, list);
    }
  }
  path.invalidate();
  return release_freed(s);
}

// Both value and record have to match: an equal value that points to another record is left alone
// and gives kNotFound.
FileStatus KeyTree::erase_record(const std::uint8_t* value, std::uint64_t record) {
  PathStack path;
  SearchResult result;
  if (FileStatus s = search(value, key_.compare_width(), SearchMode::kExactRecord, path, result,
                            record);
      s != status::kOk) {
    return s;
  }
  if (result != SearchResult::kEqual) return status::kNotFound;
  return erase(path);
}

}  // namespace druv::xfh::idx
