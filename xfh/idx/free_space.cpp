/*
 * Hands out and takes back data slots and index nodes, with an in-memory cache in front of an
 * on-disk list for each of the two. A freed item goes on top of its cache, and an overfull cache
 * spills its oldest items into the list's head node. An allocation pops the cache, reloads it from
 * the head node when it is empty, and extends the file as a last resort. Variable-length slots use
 * per-size chains once their table is loaded. The lists depend on each other: list nodes are
 * themselves allocated and freed as index nodes. All state lives in the shared IndexedFile, and
 * header_dirty records changed heads and ends.
 */
#include "xfh/idx/free_space.h"

#include <algorithm>
#include <vector>

#include "platform/endian.h"
#include "xfh/idx/system_nodes.h"

namespace druv::xfh::idx {
namespace {

const FileStatus kDamaged = FileStatus::nine(41);
constexpr std::size_t kKeepAfterMove = 4;
// The push comes before this test, so the cache array needs room for one item more than this.
constexpr std::size_t kMostCached = 11;
constexpr std::size_t kLoadAtOnce = 8;
constexpr std::uint8_t kFreeDataKind = 0xFE;
constexpr std::uint8_t kFreeNodeKind = 0xFF;

}  // namespace

FreeSpace::List FreeSpace::data_list() {
  // Format 1 uses the two kind bytes the other way round. read_list_node compares the same byte on
  // loading, so writer and reader must both take it from here.
  const std::uint8_t kind = file_.format == 1 ? kFreeNodeKind : kFreeDataKind;
  return {&file_.free_data_cache, &file_.free_data_head, kind, false};
}

FreeSpace::List FreeSpace::node_list() {
  const std::uint8_t kind = file_.format == 1 ? kFreeDataKind : kFreeNodeKind;
  return {&file_.free_node_cache, &file_.free_node_head, kind, true};
}

// Formats with fixed slots store 1-based block numbers: item 3 with 512-byte blocks is offset
// 1024. Item 0 stays 0, as item - 1 would wrap around. The other formats store the offset itself.
std::uint64_t FreeSpace::item_offset(const List& list, std::uint64_t item) const {
  if (!file_.fixed_slots()) return item;
  if (item == 0) return 0;
  const std::uint64_t size = list.nodes ? file_.geometry.node_size : file_.slot_bytes(0);
  return (item - 1) * size;
}

// Inverse of item_offset for offsets on a block boundary: 1024 with 512-byte blocks gives 3. The
// division drops a remainder, so an unaligned offset would not survive the round trip.
std::uint64_t FreeSpace::item_value(const List& list, std::uint64_t offset) const {
  if (!file_.fixed_slots()) return offset;
  const std::uint64_t size = list.nodes ? file_.geometry.node_size : file_.slot_bytes(0);
  return offset / size + 1;
}

bool FreeSpace::slot_in_data(std::uint64_t offset) const {
  if (offset < file_.data_start() || offset >= file_.end_of_data) return false;
  // Slots of one-file formats lie between index nodes: no fixed stride.
  if (file_.variable || file_.geometry.single_file()) return true;
  // With data starting at 128 and 100-byte slots, 328 passes and 330 does not.
  return (offset - file_.data_start()) % file_.slot_bytes(file_.fixed_body()) == 0;
}

// Accepts offsets where a whole node fits before the end of the index, leaving out the first
// node-sized block. With 1024-byte nodes and an end of 4096 that is 1024 to 3072. The end is
// compared with s before the subtraction, which could otherwise wrap.
bool FreeSpace::node_in_index(std::uint64_t offset) const {
  const std::uint64_t s = file_.geometry.node_size;
  if (offset < s || file_.end_of_index < s || offset > file_.end_of_index - s) return false;
  return file_.geometry.single_file() || offset % s == 0;
}

// Loads a list node and checks it before callers index into it by its used length. Afterwards that
// length lies between the first entry and one pointer width before the trailer, and covers whole
// entries. A failed read is reported as damage too.
FileStatus FreeSpace::read_list_node(std::uint64_t offset, std::uint8_t kind,
                                     std::vector<std::uint8_t>& node) {
  const IndexGeometry& g = file_.geometry;
  if (!node_in_index(offset)) return kDamaged;
  node.assign(g.node_size, 0);
  if (!storage_.read(FileRole::kIndex, offset, node).successful()) return kDamaged;
  const std::uint32_t used = used_length(g, node);
  const std::uint32_t t = g.trailer_offset();
  if (node_owner(g, node) != kind || node_level(g, node) != kFreeListLevel ||
      used < g.linked_entries_offset() || used + g.pointer_width > t)
    return kDamaged;
  if ((used - g.linked_entries_offset()) % g.pointer_width != 0) return kDamaged;
  return status::kOk;
}

// Appends the oldest cached items to the head node until `keep` remain, putting a new head in
// front when there is none or it is full. Each pass of the loop fills and writes one node, so a
// long cache can span several.
FileStatus FreeSpace::move_to_list(const List& list, std::size_t keep) {
  const IndexGeometry& g = file_.geometry;
  const std::uint32_t w = g.pointer_width;
  // Same bound as in read_list_node: the used length may reach the trailer offset less one
  // pointer, not more.
  const std::uint32_t limit = g.trailer_offset() - w;
  FreeCache& cache = *list.cache;
  std::vector<std::uint8_t> node;
  while (cache.count > keep) {
    std::uint64_t at = *list.head;
    bool full = true;
    if (at != 0) {
      const FileStatus s = read_list_node(at, list.kind, node);
      if (!s.successful()) return s;
      full = used_length(g, node) + w > limit;
    }
    if (full) {
      std::uint64_t fresh = 0;
      if (list.nodes) {
        // The node list needs no allocation for a new list node, because its oldest free item
        // serves as one. Calling allocate_node here would pop the very cache being emptied. With
        // 12 cached and a full head, one item becomes the node and 7 go into it, leaving 4.
        fresh = cache.items[0];
        std::copy(cache.items.begin() + 1, cache.items.begin() + static_cast<std::ptrdiff_t>(cache.count),
                  cache.items.begin());
        --cache.count;
      } else {
        // May load or append nodes, and so change the node cache and the node list, but not the
        // data cache being moved.
        const NodeAllocation a = allocate_node();
        if (!a.status.successful()) return a.status;
        fresh = a.offset;
      }
      node.assign(g.node_size, 0);
      frame_node(g, list.kind, kFreeListLevel, node);
      set_used_length(g, g.linked_entries_offset(), node);
      // Links the new node to the old head before the head is replaced; `at` is 0 for the first
      // node, which ends the list.
      set_node_link(g, at, node);
      at = fresh;
      *list.head = at;
      file_.header_dirty = true;
    }
    std::uint32_t used = used_length(g, node);
    std::size_t moved = 0;
    // Can run zero times: a single cached node flushed to an empty list becomes a list node
    // without entries. load_from_list copes with that by taking nothing and freeing the node.
    while (cache.count - moved > keep && used + w <= limit) {
      platform::store_be(node.data() + used, w, item_value(list, cache.items[moved]));
      used += w;
      ++moved;
    }
    std::copy(cache.items.begin() + static_cast<std::ptrdiff_t>(moved),
              cache.items.begin() + static_cast<std::ptrdiff_t>(cache.count), cache.items.begin());
    cache.count -= moved;
    set_used_length(g, used, node);
    const FileStatus s = storage_.write(FileRole::kIndex, at, node);
    if (!s.successful()) return s;
  }
  return status::kOk;
}

// Refills an empty cache from the tail of the head node, where the latest additions are. Both
// callers make sure that the head is not 0 and the cache is empty.
FileStatus FreeSpace::load_from_list(const List& list) {
  const IndexGeometry& g = file_.geometry;
  const std::uint32_t w = g.pointer_width;
  const std::uint64_t at = *list.head;
  std::vector<std::uint8_t> node;
  FileStatus s = read_list_node(at, list.kind, node);
  if (!s.successful()) return s;
  FreeCache& cache = *list.cache;
  std::uint32_t used = used_length(g, node);
  const std::size_t available = (used - g.linked_entries_offset()) / w;
  // The last term keeps one place free, since free_node below may push the emptied list node into
  // this same cache.
  const std::size_t take = std::min({available, kLoadAtOnce, kFreeCacheItems - cache.count - 1});
  // With 10 entries of 4 bytes, 8 are taken starting 32 bytes before the end, and the 2 oldest
  // stay. Copying in ascending order leaves the most recent on top of the cache.
  const std::uint32_t from = used - static_cast<std::uint32_t>(take * w);
  for (std::size_t i = 0; i < take; ++i)
    cache.items[cache.count++] = item_offset(list, platform::load_be(node.data() + from + i * w, w));
  used = from;
  if (used > g.linked_entries_offset()) {
    set_used_length(g, used, node);
    return storage_.write(FileRole::kIndex, at, node);
  }
  *list.head = node_link(g, node);
  file_.header_dirty = true;
  if (*list.head != 0 && !node_in_index(*list.head)) return kDamaged;
  // The emptied node is itself free now. For the node list it lands on top of the cache, so
  // allocate_node returns it first; for the data list it moves over to the free nodes. The head
  // must already point past it, or the node would be both listed and reusable.
  return free_node(at);
}

// Pops the latest freed node, reloading the cache first if needed, and grows the index by one node
// only when nothing is free. A popped offset is checked here because loaded items are not checked
// on loading.
NodeAllocation FreeSpace::allocate_node() {
  NodeAllocation a;
  const List list = node_list();
  FreeCache& cache = *list.cache;
  if (cache.count == 0 && *list.head != 0) {
    a.status = load_from_list(list);
    if (!a.status.successful()) return a;
  }
  if (cache.count > 0) {
    a.offset = cache.items[--cache.count];
    if (!node_in_index(a.offset)) a.status = kDamaged;
    return a;
  }
  const std::uint64_t s = file_.geometry.node_size;
  // Comparing against the remaining distance avoids an overflowing sum; the first test keeps that
  // distance from wrapping. The new end must stay below the largest offset, not equal it.
  if (file_.end_of_index >= file_.largest_index_offset ||
      s >= file_.largest_index_offset - file_.end_of_index) {
    a.status = status::kBoundaryViolation;
    return a;
  }
  a.offset = file_.end_of_index;
  a.appended = true;
  file_.end_of_index += s;
  // Data and index share one end in the one-file formats, so both fields have to move together,
  // here and in append_slot and undo_append.
  if (file_.geometry.single_file()) file_.end_of_data = file_.end_of_index;
  file_.header_dirty = true;
  return a;
}

FileStatus FreeSpace::free_node(std::uint64_t offset) {
  if (!node_in_index(offset)) return kDamaged;
  const IndexGeometry& g = file_.geometry;
  if (g.newline_length != 0) {
    const std::vector<std::uint8_t> zeros(g.newline_length, 0);
    // In formats 1 and 2 a node ends with newline bytes after its two-byte trailer; a free node
    // has zeros there.
    const FileStatus s = storage_.write(FileRole::kIndex, offset + g.trailer_offset() + 2, zeros);
    if (!s.successful()) return s;
  }
  const List list = node_list();
  FreeCache& cache = *list.cache;
  // At most 11 items are cached on entry, so the push fits; the twelfth triggers the move down to
  // 4.
  cache.items[cache.count++] = offset;
  if (cache.count > kMostCached) return move_to_list(list, kKeepAfterMove);
  return status::kOk;
}

// The ends never reach the largest offset: a file would pass it otherwise.
SlotAllocation FreeSpace::append_slot(std::uint64_t bytes) {
  SlotAllocation a;
  if (file_.end_of_data >= file_.largest_data_offset ||
      bytes >= file_.largest_data_offset - file_.end_of_data) {
    a.status = status::kBoundaryViolation;
    return a;
  }
  // Only the end in memory moves; nothing is written to the data file here, which is why fill_gap
  // may find the file shorter.
  a.offset = file_.end_of_data;
  a.appended = true;
  file_.end_of_data += bytes;
  if (file_.geometry.single_file()) file_.end_of_index = file_.end_of_data;
  file_.header_dirty = true;
  return a;
}

// Valid only while nothing else has been appended since. In a one-file format a node added after
// the slot would be cut off as well.
void FreeSpace::undo_append(std::uint64_t offset) {
  file_.end_of_data = offset;
  if (file_.geometry.single_file()) file_.end_of_index = offset;
}

// Two-file fixed-length files: slots between the physical end of the data
// file and `offset` are written as deleted slots first.
FileStatus FreeSpace::fill_gap(std::uint64_t offset) {
  if (file_.geometry.single_file() || file_.variable) return status::kOk;
  std::uint64_t physical = 0;
  FileStatus s = storage_.size(FileRole::kData, physical);
  if (!s.successful()) return s;
  const std::uint64_t size = file_.slot_bytes(file_.fixed_body());
  if (physical < file_.data_start()) physical = file_.data_start();
  // Rounds the physical end up to a slot boundary. With data starting at 128, 100-byte slots and a
  // physical end of 378, the first slot written is at 428. An empty file starts at data_start.
  std::uint64_t at = file_.data_start() + (physical - file_.data_start() + size - 1) / size * size;
  std::vector<std::uint8_t> slot(size, 0);
  if (file_.fixed_slots()) {
    // a deleted slot: the newline's last byte is NUL
    if (file_.format == 2) slot[size - 2] = '\r';
  } else if (!record::encode_record_header({record::RecordType::kDeleted, file_.max_record_length},
                                           file_.slots.header_width, slot)) {
    return kDamaged;
  }
  for (; at < offset; at += size) {
    s = storage_.write(FileRole::kData, at, slot);
    if (!s.successful()) return s;
  }
  return status::kOk;
}

// Confirms that a slot from a list really carries the deleted mark before it is reused, so a stale
// entry cannot hand out a live record. For a chained slot the length in the header must also equal
// the body size of its chain.
FileStatus FreeSpace::check_deleted(std::uint64_t offset, std::uint64_t body, bool chained) {
  if (!slot_in_data(offset)) return kDamaged;
  if (file_.fixed_slots()) {
    std::vector<std::uint8_t> newline(file_.geometry.newline_length);
    if (!storage_.read(FileRole::kData, offset + file_.max_record_length, newline).successful())
      return kDamaged;
    return newline.back() == 0 ? status::kOk : kDamaged;
  }
  std::vector<std::uint8_t> header(file_.slots.header_width);
  if (!storage_.read(FileRole::kData, offset, header).successful()) return kDamaged;
  const auto h = record::decode_record_header(header, file_.slots.header_width);
  if (!h || h->type != record::RecordType::kDeleted) return kDamaged;
  if (chained && h->length != body) return kDamaged;
  return status::kOk;
}

// Latest freed slot first, then the list, then the end of the file.
SlotAllocation FreeSpace::take_fixed_slot() {
  SlotAllocation a;
  const List list = data_list();
  FreeCache& cache = *list.cache;
  if (cache.count == 0 && *list.head != 0) {
    a.status = load_from_list(list);
    if (!a.status.successful()) return a;
  }
  if (cache.count == 0) {
    a = append_slot(file_.slot_bytes(file_.fixed_body()));
    if (a.status.successful()) a.status = fill_gap(a.offset);
    return a;
  }
  a.offset = cache.items[--cache.count];
  a.status = check_deleted(a.offset, file_.fixed_body(), false);
  return a;
}

// Position of the chain for a body size: with minimum 8 and alignment 4, body 20 is index 3. Sizes
// that fit no chain return the table size, and large ones exceed it, so callers must test against
// the size before indexing.
std::size_t FreeSpace::chain_index(std::uint64_t body) const {
  const std::uint64_t m = file_.slots.minimum_body();
  if (body < m || (body - m) % file_.slots.alignment != 0) return file_.free_table.size();
  return static_cast<std::size_t>((body - m) / file_.slots.alignment);
}

std::uint64_t FreeSpace::table_entry_offset(std::size_t index) const {
  return file_.free_data_head + file_.slots.header_width + index * file_.slots.alignment;
}

// Another process may have changed the chain since the table was loaded, so a shared file reads
// the head again before each use. With exclusive access the copy in memory is current.
FileStatus FreeSpace::refresh_table_entry(std::size_t index) {
  if (file_.exclusive) return status::kOk;
  std::vector<std::uint8_t> bytes(file_.slots.pointer_width);
  const FileStatus s = storage_.read(FileRole::kData, table_entry_offset(index), bytes);
  if (!s.successful()) return s;
  const std::uint64_t head = platform::load_be(bytes.data(), bytes.size());
  if (head != 0 && !slot_in_data(head)) return kDamaged;
  file_.free_table[index] = head;
  return status::kOk;
}

FileStatus FreeSpace::write_table_entry(std::size_t index) {
  std::vector<std::uint8_t> bytes(file_.slots.pointer_width);
  platform::store_be(bytes.data(), bytes.size(), file_.free_table[index]);
  return storage_.write(FileRole::kData, table_entry_offset(index), bytes);
}

// Takes the first slot of the chain for exactly this body size; larger free slots are not split,
// and an empty chain leads to an append. The next link is read and checked before the table
// changes, so a damaged chain leaves the table as it was.
SlotAllocation FreeSpace::take_chained_slot(std::uint64_t body) {
  SlotAllocation a;
  const std::size_t i = chain_index(body);
  if (i >= file_.free_table.size()) return append_slot(file_.slot_bytes(body));
  const std::uint32_t w = file_.slots.pointer_width;
  std::vector<std::uint8_t> bytes(w);
  a.status = refresh_table_entry(i);
  if (!a.status.successful()) return a;
  const std::uint64_t head = file_.free_table[i];
  if (head == 0) return append_slot(file_.slot_bytes(body));
  a.status = check_deleted(head, body, true);
  if (!a.status.successful()) return a;
  a.status = storage_.read(FileRole::kData, head + file_.slots.header_width, bytes);
  if (!a.status.successful()) return a;
  const std::uint64_t next = platform::load_be(bytes.data(), w);
  if (next != 0 && !slot_in_data(next)) {
    a.status = kDamaged;
    return a;
  }
  file_.free_table[i] = next;
  a.status = write_table_entry(i);
  a.offset = head;
  return a;
}

SlotAllocation FreeSpace::allocate_slot(std::uint64_t body) {
  if (file_.variable && !file_.fixed_slots() && file_.free_table_loaded) return take_chained_slot(body);
  return take_fixed_slot();
}

FileStatus FreeSpace::mark_deleted(std::uint64_t offset, std::uint64_t body, std::uint32_t data_length) {
  if (file_.fixed_slots()) {
    const std::vector<std::uint8_t> nul(1, 0);
    // The last newline byte is the deleted mark that check_deleted looks for: with 80-byte records
    // and CR LF it is byte 81 of the slot. The record data stays in place.
    return storage_.write(FileRole::kData, offset + file_.max_record_length + file_.geometry.newline_length - 1, nul);
  }
  const std::uint32_t length = file_.variable ? static_cast<std::uint32_t>(body) : data_length;
  std::vector<std::uint8_t> header(file_.slots.header_width);
  if (!record::encode_record_header({record::RecordType::kDeleted, length}, file_.slots.header_width, header))
    return kDamaged;
  return storage_.write(FileRole::kData, offset, header);
}

// Marks the slot deleted, then lists it. Unlike allocation, which appends for a size without a
// chain, freeing such a size is reported as damage.
FileStatus FreeSpace::free_slot(std::uint64_t offset, std::uint64_t body, std::uint32_t data_length) {
  if (!slot_in_data(offset)) return kDamaged;
  if (file_.variable && !file_.fixed_slots() && file_.free_table_loaded) {
    const std::size_t i = chain_index(body);
    if (i >= file_.free_table.size()) return kDamaged;
    FileStatus fresh = refresh_table_entry(i);
    if (!fresh.successful()) return fresh;
    const std::size_t h = file_.slots.header_width;
    std::vector<std::uint8_t> bytes(h + file_.slots.pointer_width, 0);
    if (!record::encode_record_header({record::RecordType::kDeleted, static_cast<std::uint32_t>(body)}, h, bytes))
      return kDamaged;
    platform::store_be(bytes.data() + h, file_.slots.pointer_width, file_.free_table[i]);
    // The slot is written before the table entry. If the second write fails, the table on disk
    // still heads the old chain and this slot is merely unlisted. Freeing 7000 in front of 5000
    // gives 7000, 5000 and so on.
    FileStatus s = storage_.write(FileRole::kData, offset, bytes);
    if (!s.successful()) return s;
    file_.free_table[i] = offset;
    return write_table_entry(i);
  }
  const FileStatus s = mark_deleted(offset, body, data_length);
  if (!s.successful()) return s;
  const List list = data_list();
  FreeCache& cache = *list.cache;
  cache.items[cache.count++] = offset;
  if (cache.count > kMostCached) return move_to_list(list, kKeepAfterMove);
  return status::kOk;
}

// The data list must go first: moving its items can take nodes from the node cache or put some
// into it. In the other order, nodes could remain cached after the flush.
FileStatus FreeSpace::flush() {
  FileStatus s = move_to_list(data_list(), 0);
  if (!s.successful()) return s;
  return move_to_list(node_list(), 0);
}

// Refuses an image of another size than a node, an offset in the first node-sized block, or one at
// or past the end of the index. Storage errors are passed on unchanged, whereas read_list_node
// turns them into damage.
FileStatus NodeStore::read_node(std::uint64_t offset, std::span<std::uint8_t> image) {
  if (image.size() != file_.geometry.node_size || offset < file_.geometry.node_size ||
      offset >= file_.end_of_index)
    return FileStatus::nine(41);
  return storage_.read(FileRole::kIndex, offset, image);
}

FileStatus NodeStore::write_node(std::uint64_t offset, std::span<const std::uint8_t> image) {
  if (image.size() != file_.geometry.node_size || offset < file_.geometry.node_size ||
      offset >= file_.end_of_index)
    return FileStatus::nine(41);
  return storage_.write(FileRole::kIndex, offset, image);
}

}  // namespace druv::xfh::idx
