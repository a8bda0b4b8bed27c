// FreeSpace: taking and giving back the space of an indexed file, for data
// slots and for index nodes, through the free lists and their caches.
//
// FreeListNode (an index node of S bytes):
//   POSITION  WIDTH   CONTENT
//   L - 2     2       used length (end of the last item); bit 15 write toggle
//   L         W       link to the next node of the same list, 0 for the last
//   E = L + W W each  free items, in the order they were added
//   T         1       kind: FE free data slots, FF free nodes (swapped in format 1)
//   T + 1     1       7F (bit 7 the write toggle)
// Items are byte offsets (slot or node block numbers in formats 1 and 2).
// A node is full when another item would pass T - W.
//
// Lists: free nodes at header A0; free data slots of fixed-length files at
// header 98; variable-length files keep at 98 the offset of the free-space
// table, a system record whose W-byte field at body offset b - M heads the
// chain of deleted slots of body size b (b = M, M + A, ...).  A deleted slot
// of a chain holds a type-2 header with its body size and, at body offset 0,
// the next slot of the chain.
//
// Caches: up to 12 items per list in memory; freeing past 11 moves the
// oldest into the list until 4 remain; allocating from an empty cache loads
// up to 8 from the head node, the most recently added first, so the last
// item freed is the first reused.  flush() moves every cached item into its
// list (close).  The table of variable files is held in memory and written
// through; a file not held exclusively reads a chain head afresh first.
//
// Statuses: a slot or node from a list outside the file or not marked
// deleted, or a list node of the wrong kind or used length: 9/041; a file
// that would pass its largest offset: "24".
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>

#include "xfh/file_status.h"
#include "xfh/idx/indexed_file.h"
#include "xfh/idx/node_space.h"

namespace druv::xfh::idx {

struct SlotAllocation {
  FileStatus status;
  std::uint64_t offset = 0;
  bool appended = false;
};

class FreeSpace {
 public:
  FreeSpace(IndexedFile& file, IndexStorage& storage) : file_(file), storage_(storage) {}

  // A slot of body size `body` (ignored for fixed-length files).
  SlotAllocation allocate_slot(std::uint64_t body);
  // Marks the slot at `offset` deleted (`data_length`: the length a fixed
  // slot's type-2 header keeps) and lists it.
  FileStatus free_slot(std::uint64_t offset, std::uint64_t body, std::uint32_t data_length);
  // Puts back the end of data after the write of an appended slot failed.
  void undo_append(std::uint64_t offset);

  NodeAllocation allocate_node();
  FileStatus free_node(std::uint64_t offset);

  // Every cached item into its list.
  FileStatus flush();
  bool header_changed() const { return file_.header_dirty; }

 private:
  struct List {
    FreeCache* cache;
    std::uint64_t* head;
    std::uint8_t kind;
    bool nodes;
  };
  List data_list();
  List node_list();
  FileStatus move_to_list(const List& list, std::size_t keep);
  FileStatus load_from_list(const List& list);
  FileStatus read_list_node(std::uint64_t offset, std::uint8_t kind, std::vector<std::uint8_t>& node);
  std::uint64_t item_offset(const List& list, std::uint64_t item) const;
  std::uint64_t item_value(const List& list, std::uint64_t offset) const;
  bool slot_in_data(std::uint64_t offset) const;
  bool node_in_index(std::uint64_t offset) const;
  SlotAllocation append_slot(std::uint64_t bytes);
  FileStatus fill_gap(std::uint64_t offset);
  SlotAllocation take_fixed_slot();
  SlotAllocation take_chained_slot(std::uint64_t body);
  FileStatus check_deleted(std::uint64_t offset, std::uint64_t body, bool chained);
  std::size_t chain_index(std::uint64_t body) const;
  std::uint64_t table_entry_offset(std::size_t index) const;
  FileStatus write_table_entry(std::size_t index);
  FileStatus refresh_table_entry(std::size_t index);
  FileStatus mark_deleted(std::uint64_t offset, std::uint64_t body, std::uint32_t data_length);

  IndexedFile& file_;
  IndexStorage& storage_;
};

// The NodeSpace of an indexed file: its free-node list and the index file.
class NodeStore final : public NodeSpace {
 public:
  NodeStore(IndexedFile& file, IndexStorage& storage)
      : file_(file), storage_(storage), space_(file, storage) {}
  const IndexGeometry& geometry() const override { return file_.geometry; }
  NodeAllocation allocate_node() override { return space_.allocate_node(); }
  FileStatus free_node(std::uint64_t offset) override { return space_.free_node(offset); }
  FileStatus read_node(std::uint64_t offset, std::span<std::uint8_t> image) override;
  FileStatus write_node(std::uint64_t offset, std::span<const std::uint8_t> image) override;

 private:
  IndexedFile& file_;
  IndexStorage& storage_;
  FreeSpace space_;
};

}  // namespace druv::xfh::idx
