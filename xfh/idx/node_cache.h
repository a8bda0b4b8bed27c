// NodeCache: the nodes of one open indexed file kept in memory.
//
// N slots (from index_cache_count: 0 gives 8, below 4 gives 4, above 64
// gives 64), each a CacheSlot header and one node image.  A slot header:
// priority (1 byte), state (clean, changed, new node appended at the end of
// the index), toggle for the next write (0x80 or 0), node offset (0 marks an
// empty slot), used length, owner and level.
//
// Priorities: every lookup adds its increment (16 minus the node's depth for
// descents, 2 for parents visited by a split or delete); a pinned slot
// (priority 128 or more, while a split works on it) loses 127 instead.  Once
// per handler call, at the first lookup, every priority above 1 decays to
// (2p + 1) / 3, formed in one byte.  A miss evicts the first slot of lowest
// priority, writing it first when changed.
//
// Writing: with write-through (shared use, or config_flags_5d bit 0x80)
// every changed node is written at once; otherwise only nodes appended at
// the end of the index are, the others when evicted or flushed.  A write
// frames the image (used length and level with the slot's toggle), and on
// success flips the toggle so that the next write flips both bits again.
//
// Owns its slot memory (run-time memory manager, 9/105 when short).  Not
// thread-safe: used on the open file's calls only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "xfh/file_status.h"
#include "xfh/idx/node_image.h"
#include "xfh/idx/node_space.h"

namespace druv::xfh::idx {

inline constexpr std::uint32_t kMaxCacheSlots = 64;
inline constexpr std::uint8_t kPinned = 128;

enum class SlotState : std::uint8_t { kClean = 0, kChanged = 1, kAppended = 2 };

struct CacheSlot {
  std::uint8_t priority = 0;
  SlotState state = SlotState::kClean;
  std::uint8_t toggle = 0;  // toggle of the next write
  std::uint64_t offset = 0;
  NodeHeader header;
  std::uint8_t* node = nullptr;  // S bytes

  std::span<const std::uint8_t> image(std::uint32_t size) const { return {node, size}; }
};

struct CacheCounters {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
};

class NodeCache {
 public:
  explicit NodeCache(NodeSpace& space);
  ~NodeCache();
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  static std::uint32_t slot_count_for(std::uint32_t index_cache_count);
  // Allocates the slots; 9/105 when memory is short.
  FileStatus create(std::uint32_t index_cache_count);
  void set_write_through(bool on) { write_through_ = on; }
  bool write_through() const { return write_through_; }
  // Marks the start of a handler call: the next lookup decays priorities.
  void begin_call() { decay_due_ = true; }

  // The node at `offset`, read on a miss (9/041 for a torn node or a used
  // length out of range).  The slot stays valid until the next call that
  // may evict (get, store, store_new).
  FileStatus get(std::uint64_t offset, std::uint8_t increment, const CacheSlot*& slot);
  bool contains(std::uint64_t offset) const { return find(offset) != nullptr; }
  // New contents of an existing node: `image` holds its entries at L..U.
  FileStatus store(std::uint64_t offset, std::span<const std::uint8_t> image,
                   const NodeHeader& header);
  // New contents in a newly taken node, whose offset is returned.
  FileStatus store_new(std::span<const std::uint8_t> image, const NodeHeader& header,
                       std::uint8_t priority, std::uint64_t& offset);
  // Gives a node back to the free node list; its slot is emptied unwritten.
  FileStatus release(std::uint64_t offset);
  void pin(std::uint64_t offset);
  void unpin(std::uint64_t offset);
  void set_priority(std::uint64_t offset, std::uint8_t priority);
  std::uint8_t priority_of(std::uint64_t offset) const;

  // Writes every changed node.
  FileStatus flush_all();
  // Empties every slot without writing (another process changed the file,
  // or a close that discards changes).
  void invalidate_all();

  std::uint32_t slot_count() const { return count_; }
  const CacheCounters& counters() const { return counters_; }
  const IndexGeometry& geometry() const { return geometry_; }

 private:
  CacheSlot* find(std::uint64_t offset);
  const CacheSlot* find(std::uint64_t offset) const;
  void decay();
  FileStatus take_victim(CacheSlot*& slot);
  FileStatus write(CacheSlot& slot);
  FileStatus after_change(CacheSlot& slot);
  void fill(CacheSlot& slot, std::uint64_t offset, std::span<const std::uint8_t> image,
            const NodeHeader& header);

  NodeSpace& space_;
  IndexGeometry geometry_;
  std::array<CacheSlot, kMaxCacheSlots> slots_{};
  std::uint32_t count_ = 0;
  void* memory_ = nullptr;
  bool write_through_ = false;
  bool decay_due_ = true;
  CacheCounters counters_;
};

}  // namespace druv::xfh::idx
