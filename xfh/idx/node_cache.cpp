/*
 * Keeps index nodes in a fixed set of memory slots and decides when they are read, written back
 * and evicted. A lookup goes through get, which on a miss takes a victim slot, writes it out if
 * changed, and reads the node through the NodeSpace. store and store_new replace a node's
 * contents, then after_change either writes it at once or leaves it marked for eviction or
 * flush_all. create must succeed first, since without slots a miss answers kNoMemory.
 */
#include "xfh/idx/node_cache.h"

#include <algorithm>
#include <cstring>

#include "rtbase/alloc_mem.h"

namespace druv::xfh::idx {

// The geometry is copied here, but the space is held by reference and must outlive the cache.
NodeCache::NodeCache(NodeSpace& space) : space_(space), geometry_(space.geometry()) {}

// Changed nodes are not written here; flush_all has to run first if they are to reach the file.
NodeCache::~NodeCache() {
  if (memory_ != nullptr) (void)rtcore::free_mem(memory_);
}

std::uint32_t NodeCache::slot_count_for(std::uint32_t index_cache_count) {
  if (index_cache_count == 0) return 8;
  return std::clamp<std::uint32_t>(index_cache_count, 4, kMaxCacheSlots);
}

// The new block is obtained before the old one is freed, so a failure leaves the present slots
// usable. On success the slots start empty, and changes not yet written are dropped.
FileStatus NodeCache::create(std::uint32_t index_cache_count) {
  const std::uint32_t count = slot_count_for(index_cache_count);
  void* memory = nullptr;
  if (rtcore::alloc_mem(count * geometry_.node_size, rtcore::kAllocProcess, memory) !=
          rtcore::kAllocMemOk ||
      memory == nullptr) {
    return status::kNoMemory;
  }
  if (memory_ != nullptr) (void)rtcore::free_mem(memory_);
  memory_ = memory;
  count_ = count;
  auto* bytes = static_cast<std::uint8_t*>(memory);
  for (std::uint32_t i = 0; i < count_; ++i) {
    slots_[i] = CacheSlot{};
    slots_[i].node = bytes + std::size_t{i} * geometry_.node_size;
  }
  return status::kOk;
}

CacheSlot* NodeCache::find(std::uint64_t offset) {
  // Empty slots carry offset 0, so without this test a search for 0 would return one of them as a
  // hit.
  if (offset == 0) return nullptr;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (slots_[i].offset == offset) return &slots_[i];
  }
  return nullptr;
}

const CacheSlot* NodeCache::find(std::uint64_t offset) const {
  return const_cast<NodeCache*>(this)->find(offset);
}

void NodeCache::decay() {
  decay_due_ = false;
  for (std::uint32_t i = 0; i < count_; ++i) {
    std::uint8_t& p = slots_[i].priority;
    // 2p + 1 is cut to one byte before the division: 16 gives 33 / 3 = 11, while a pinned 133
    // gives 267, cut to 11, and ends at 3. A pin therefore does not survive decay.
    if (p > 1) p = static_cast<std::uint8_t>(static_cast<std::uint8_t>(2 * p + 1) / 3);
  }
}

FileStatus NodeCache::write(CacheSlot& slot) {
  // The slot's toggle replaces the one in the header, which still holds the bit as last read or
  // passed in.
  NodeHeader framed = slot.header;
  framed.toggle = slot.toggle;
  frame_node(geometry_, {slot.node, geometry_.node_size}, framed);
  ++counters_.writes;
  if (FileStatus s = space_.write_node(slot.offset, slot.image(geometry_.node_size));
      s != status::kOk) {
    // An appended node has no earlier copy on disk to fall back on, so its slot is emptied. A
    // changed node stays cached and marked, with its toggle unflipped, for another try.
    if (slot.state == SlotState::kAppended) {
      slot.offset = 0;
      slot.priority = 0;
      slot.state = SlotState::kClean;
    }
    return s;
  }
  slot.state = SlotState::kClean;
  slot.toggle ^= kToggleBit;
  return status::kOk;
}

FileStatus NodeCache::take_victim(CacheSlot*& victim) {
  if (count_ == 0) return status::kNoMemory;
  victim = &slots_[0];
  for (std::uint32_t i = 1; i < count_; ++i) {
    // The strict comparison keeps the first slot among equals. Pinned slots are not excluded, only
    // ranked behind those below 128.
    if (slots_[i].priority < victim->priority) victim = &slots_[i];
  }
  if (victim->offset != 0 && victim->state != SlotState::kClean) {
    if (FileStatus s = write(*victim); s != status::kOk) return s;
  }
  victim->offset = 0;
  victim->priority = 0;
  victim->state = SlotState::kClean;
  return status::kOk;
}

FileStatus NodeCache::get(std::uint64_t offset, std::uint8_t increment, const CacheSlot*& out) {
  if (decay_due_) decay();
  if (CacheSlot* hit = find(offset)) {
    if (hit->priority >= kPinned) {
      // A node pinned at priority 5 stands at 133 and comes out at 6: the lookup takes the pin
      // away, and a later unpin does nothing.
      hit->priority = static_cast<std::uint8_t>(hit->priority - 127);
    } else {
      hit->priority = static_cast<std::uint8_t>(std::min(127, hit->priority + increment));
    }
    out = hit;
    return status::kOk;
  }
  if (offset == 0) return status::kCorruptIndex;
  CacheSlot* slot = nullptr;
  if (FileStatus s = take_victim(slot); s != status::kOk) return s;
  ++counters_.reads;
  std::span<std::uint8_t> image{slot->node, geometry_.node_size};
  if (FileStatus s = space_.read_node(offset, image); s != status::kOk) return s;
  NodeHeader header;
  if (FileStatus s = read_node_header(geometry_, image, header); s != status::kOk) return s;
  // The offset is set only after the read and the header check succeed; until then the slot counts
  // as empty, so a failed read leaves no entry behind.
  slot->offset = offset;
  slot->header = header;
  slot->toggle = header.toggle ^ kToggleBit;
  slot->state = SlotState::kClean;
  slot->priority = std::min<std::uint8_t>(increment, 127);
  out = slot;
  return status::kOk;
}

void NodeCache::fill(CacheSlot& slot, std::uint64_t offset, std::span<const std::uint8_t> image,
                     const NodeHeader& header) {
  // The image may be the slot's own buffer, changed in place; memcpy must not be given overlapping
  // ranges.
  if (slot.node != image.data()) std::memcpy(slot.node, image.data(), geometry_.node_size);
  slot.offset = offset;
  slot.header = header;
}

FileStatus NodeCache::after_change(CacheSlot& slot) {
  if (write_through_ || slot.state == SlotState::kAppended) return write(slot);
  return status::kOk;
}

FileStatus NodeCache::store(std::uint64_t offset, std::span<const std::uint8_t> image,
                            const NodeHeader& header) {
  CacheSlot* slot = find(offset);
  if (slot == nullptr) {
    // The node left the cache since it was read: its toggle is read again
    // so that the write still flips the bits on disk.
    const CacheSlot* loaded = nullptr;
    if (get(offset, 2, loaded) == status::kOk) {
      slot = find(offset);
    } else {
      if (FileStatus s = take_victim(slot); s != status::kOk) return s;
      slot->priority = 2;
      slot->toggle = 0;
    }
  }
  fill(*slot, offset, image, header);
  // An appended slot keeps its state, so after_change writes it even without write-through.
  if (slot->state == SlotState::kClean) slot->state = SlotState::kChanged;
  return after_change(*slot);
}

FileStatus NodeCache::store_new(std::span<const std::uint8_t> image, const NodeHeader& header,
                                std::uint8_t priority, std::uint64_t& offset) {
  const NodeAllocation taken = space_.allocate_node();
  if (taken.status != status::kOk) return taken.status;
  offset = taken.offset;
  const bool appended = taken.appended;
  CacheSlot* slot = find(offset);
  if (slot == nullptr) {
    if (FileStatus s = take_victim(slot); s != status::kOk) return s;
    slot->toggle = 0;
  }
  fill(*slot, offset, image, header);
  // The priority is taken as given, without the cap of 127 that get applies.
  slot->priority = priority;
  slot->state = appended ? SlotState::kAppended : SlotState::kChanged;
  return after_change(*slot);
}

FileStatus NodeCache::release(std::uint64_t offset) {
  // Emptying the slot first drops pending changes, so a later eviction or flush cannot write them
  // over the freed node.
  if (CacheSlot* slot = find(offset)) {
    slot->offset = 0;
    slot->priority = 0;
    slot->state = SlotState::kClean;
  }
  return space_.free_node(offset);
}

void NodeCache::pin(std::uint64_t offset) {
  // Pins do not nest: a second pin changes nothing, and the test also keeps the sum within one
  // byte.
  if (CacheSlot* slot = find(offset); slot != nullptr && slot->priority < kPinned) {
    slot->priority = static_cast<std::uint8_t>(slot->priority + kPinned);
  }
}

void NodeCache::unpin(std::uint64_t offset) {
  if (CacheSlot* slot = find(offset); slot != nullptr && slot->priority >= kPinned) {
    slot->priority = static_cast<std::uint8_t>(slot->priority - kPinned);
  }
}

void NodeCache::set_priority(std::uint64_t offset, std::uint8_t priority) {
  if (CacheSlot* slot = find(offset)) slot->priority = priority;
}

std::uint8_t NodeCache::priority_of(std::uint64_t offset) const {
  const CacheSlot* slot = find(offset);
  return slot != nullptr ? slot->priority : 0;
}

FileStatus NodeCache::flush_all() {
  FileStatus result = status::kOk;
  for (std::uint32_t i = 0; i < count_; ++i) {
    CacheSlot& slot = slots_[i];
    // A failed write does not stop the loop, so the remaining changed nodes still get their
    // attempt.
    if (slot.offset != 0 && slot.state != SlotState::kClean) result.keep_first(write(slot));
  }
  return result;
}

void NodeCache::invalidate_all() {
  for (std::uint32_t i = 0; i < count_; ++i) {
    slots_[i].offset = 0;
    slots_[i].priority = 0;
    slots_[i].state = SlotState::kClean;
  }
}

}  // namespace druv::xfh::idx
