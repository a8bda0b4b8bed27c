// Helpers of the key index tests: a node space held in memory (with counts
// and a write that can be made to fail), empty root leaves, and key formats
// of small geometry so that splits happen after a few entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "xfh/idx/key_format.h"
#include "xfh/idx/node_cache.h"
#include "xfh/idx/node_image.h"
#include "xfh/idx/node_space.h"

namespace druv::xfh::idx::testing {

// Nodes live in a map keyed by file offset and each is exactly node_size bytes, so offsets act as
// they would in a file. Freed offsets go on a stack and are handed out again before the space
// grows. The bytes of a freed node stay in the map, so reading it still succeeds.
class MemoryNodeSpace : public NodeSpace {
 public:
  explicit MemoryNodeSpace(const IndexGeometry& geometry) : geometry_(geometry) {
    end_ = geometry.node_size;  // node 0 holds the header
  }

  const IndexGeometry& geometry() const override { return geometry_; }

  NodeAllocation allocate_node() override {
    ++allocations;
    if (!free_.empty()) {
      // The last freed node is reused first, with its old bytes still in it; the false in the
      // result marks it as not fresh. A new node is zeroed and returned with true.
      const std::uint64_t offset = free_.back();
      free_.pop_back();
      return {status::kOk, offset, false};
    }
    const std::uint64_t offset = end_;
    end_ += geometry_.node_size;
    nodes_[offset].assign(geometry_.node_size, 0);
    return {status::kOk, offset, true};
  }

  FileStatus free_node(std::uint64_t offset) override {
    if (nodes_.count(offset) == 0) return status::kCorruptIndex;
    free_.push_back(offset);
    return status::kOk;
  }

  FileStatus read_node(std::uint64_t offset, std::span<std::uint8_t> image) override {
    ++reads;
    auto it = nodes_.find(offset);
    if (it == nodes_.end() || image.size() != geometry_.node_size) return status::kCorruptIndex;
    std::memcpy(image.data(), it->second.data(), image.size());
    return status::kOk;
  }

  FileStatus write_node(std::uint64_t offset, std::span<const std::uint8_t> image) override {
    ++writes;
    // The countdown fires once. With 2, two writes pass as the value drops to 1 and then 0; the
    // third fails, and the decrement leaves -1, which turns the failure off again. The failed
    // write leaves the node's old image in place but is still counted in writes.
    if (fail_writes_after >= 0 && fail_writes_after-- == 0) return status::kDiskFull;
    auto it = nodes_.find(offset);
    if (it == nodes_.end()) return status::kCorruptIndex;
    it->second.assign(image.begin(), image.end());
    return status::kOk;
  }

  // An empty root leaf for key `key_number`, written as a create would.
  std::uint64_t add_root(std::uint8_t key_number) {
    // The root is placed straight at the end, past the free stack and the counters, so tests count
    // only what the tree itself does.
    const std::uint64_t offset = end_;
    end_ += geometry_.node_size;
    std::vector<std::uint8_t> image(geometry_.node_size, 0);
    NodeHeader header;
    // Used length equal to the body offset means that no entry follows the header.
    header.used = geometry_.node_body_offset;
    header.owner = key_number;
    frame_node(geometry_, image, header);
    nodes_[offset] = image;
    return offset;
  }

  // Gives the stored bytes themselves, for changes that bypass the counters; an unknown offset
  // throws.
  std::vector<std::uint8_t>& node(std::uint64_t offset) { return nodes_.at(offset); }
  std::size_t free_count() const { return free_.size(); }
  std::uint64_t end() const { return end_; }
  std::uint64_t live_nodes() const { return nodes_.size() - free_.size(); }

  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t allocations = 0;
  int fail_writes_after = -1;  // fail the write after this many more

 private:
  IndexGeometry geometry_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> nodes_;
  std::vector<std::uint64_t> free_;
  std::uint64_t end_ = 0;
};

inline IndexGeometry small_geometry(std::uint8_t format = 3, std::uint32_t node_size = 512) {
  IndexGeometry g;
  g.format = format;
  g.node_size = node_size;
  // Format 3 gets 4-byte pointers, a body at offset 2 and 2-byte counters; format 8 gets 6-byte
  // pointers, a body at offset 4 and 4-byte counters.
  g.pointer_width = format >= 8 ? 6 : 4;
  g.node_header_width = format >= 8 ? 2 : 0;
  g.node_body_offset = static_cast<std::uint8_t>(2 + g.node_header_width);
  g.newline_length = format == 1 ? 1 : format == 2 ? 2 : 0;
  g.counter_width = format == 4 || format >= 8 ? 4 : 2;
  return g;
}

struct PartSpec {
  std::uint32_t length;
  std::uint8_t flags = 0;
  std::uint8_t type = 0;
};

inline KeyDescription describe(std::vector<PartSpec> parts, std::uint8_t key_flags,
                               std::uint8_t compression, std::uint64_t root) {
  KeyDescription d;
  d.root = root;
  d.key_flags = key_flags;
  d.compression_flags = compression;
  d.sparse_character = ' ';
  // Parts are laid end to end: lengths 4 and 2 give offsets 0 and 4.
  std::uint32_t at = 0;
  for (const PartSpec& p : parts) {
    d.components.push_back({at, p.length, p.flags, p.type});
    at += p.length;
  }
  return d;
}

}  // namespace druv::xfh::idx::testing
