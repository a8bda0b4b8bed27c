// NodeSpace: where the key index gets, gives back, reads and writes its
// nodes.  An indexed file's node store (node_store.h) implements it over
// the free-node list (free_lists.h) and the physical files; tests of the
// key index may put a store in memory in its place.
//
// Offsets are byte offsets in the index file (the single file in formats 8
// and 9); a node image is exactly geometry().node_size bytes.  Node 0 holds
// the header and is never handed out.  In formats 8 and 9 a node image
// begins with its type-3 record header, which the caller writes like any
// other byte of the image.
//
// allocate_node takes the last node freed when the free-node list has one,
// else appends a node at the end of the index; `appended` tells which (an
// appended node needs no read: its old content is not on disk).  It answers
// "24" when the index would pass its largest offset, 9/041 when the free
// list is damaged.  free_node gives a node back (formats 1 and 2: the node's
// newline bytes are overwritten with zero bytes).
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/file_status.h"
#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

struct NodeAllocation {
  FileStatus status;
  std::uint64_t offset = 0;
  bool appended = false;
};

class NodeSpace {
 public:
  virtual ~NodeSpace() = default;

  virtual const IndexGeometry& geometry() const = 0;

  virtual NodeAllocation allocate_node() = 0;
  virtual FileStatus free_node(std::uint64_t offset) = 0;

  virtual FileStatus read_node(std::uint64_t offset, std::span<std::uint8_t> image) = 0;
  virtual FileStatus write_node(std::uint64_t offset, std::span<const std::uint8_t> image) = 0;
};

}  // namespace druv::xfh::idx
