/*
 * Converts key descriptions to and from their stored entries, and reads or builds the chain of
 * nodes that holds them. The pointer width of the geometry selects one of two entry layouts, and
 * encoding and decoding must make the same choice. Loading checks each node's place, frame and
 * used length before decoding its entries, so that a damaged chain ends in a status. Building
 * works on images in memory, which the caller obtains from nodes().
 */
#include "xfh/idx/stored_keys.h"

#include <algorithm>
#include <set>

#include "platform/endian.h"
#include "xfh/idx/system_nodes.h"

namespace druv::xfh::idx {

using platform::load_be16;
using platform::load_be32;
using platform::load_be;
using platform::store_be;
using platform::store_be16;
using platform::store_be32;

bool wide_key_entries(const IndexGeometry& g) { return g.pointer_width >= 6; }

// With two components a compact entry takes 7 + 10 = 17 bytes and a wide one 24 + 16 = 40.
std::size_t key_entry_size(const IndexGeometry& g, const KeyDescription& key) {
  return wide_key_entries(g) ? kWideEntrySize + kWideComponentSize * key.components.size()
                             : kCompactEntrySize + kCompactComponentSize * key.components.size();
}

void encode_key_entry(const IndexGeometry& g, const KeyDescription& key,
                      std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  // Growing with zeros leaves the unused bytes of the wide layout zero. The pointer below is taken
  // only afterwards, because the resize may move the buffer.
  out.resize(start + key_entry_size(g, key), 0);
  std::uint8_t* p = out.data() + start;
  store_be16(p, static_cast<std::uint16_t>(key_entry_size(g, key)));
  if (wide_key_entries(g)) {
    p[2] = key.sparse_character;
    p[3] = key.kept_byte;
    store_be(p + 16, 6, key.root);
    p[22] = key.compression_flags;
    p[23] = key.key_flags;
    std::uint8_t* c = p + kWideEntrySize;
    for (const KeyComponentDescription& comp : key.components) {
      store_be16(c, static_cast<std::uint16_t>(comp.length));
      store_be32(c + 2, comp.offset);
      c[6] = comp.flags;
      c[7] = comp.type;
      c += kWideComponentSize;
    }
    return;
  }
  // A root of 0 is stored as 0 and not converted; other roots go through node_pointer(), which
  // decode_key_entry() undoes with node_offset().
  store_be32(p + 2, static_cast<std::uint32_t>(key.root == 0 ? 0 : g.node_pointer(key.root)));
  p[6] = key.compression_flags;
  std::uint8_t* c = p + kCompactEntrySize;
  bool first = true;
  for (const KeyComponentDescription& comp : key.components) {
    std::uint16_t length = static_cast<std::uint16_t>(comp.length);
    // The compact layout has no byte for key flags, so the top bit of the first length carries the
    // duplicates flag: a length of 10 becomes 0x800A.
    if (first && key.duplicates_allowed()) length = static_cast<std::uint16_t>(length | 0x8000u);
    store_be16(c, length);
    store_be16(c + 2, static_cast<std::uint16_t>(comp.offset));
    c[4] = comp.type;
    c += kCompactComponentSize;
    first = false;
  }
}

DecodedKeyEntry decode_key_entry(const IndexGeometry& g, std::span<const std::uint8_t> bytes) {
  DecodedKeyEntry d;
  const bool wide = wide_key_entries(g);
  const std::size_t fixed = wide ? kWideEntrySize : kCompactEntrySize;
  const std::size_t per = wide ? kWideComponentSize : kCompactComponentSize;
  if (bytes.size() < 2) {
    d.status = FileStatus::nine(41);
    return d;
  }
  const std::size_t length = load_be16(bytes.data());
  // The entry must hold at least one component, end within the given bytes and contain whole
  // components. A compact length of 17 passes with two; 18 leaves a remainder and is refused. The
  // reads below rely on this.
  if (length < fixed + per || length > bytes.size() || (length - fixed) % per != 0) {
    d.status = FileStatus::nine(41);
    return d;
  }
  d.length = length;
  const std::uint8_t* p = bytes.data();
  KeyDescription& key = d.key;
  const std::size_t count = (length - fixed) / per;
  if (wide) {
    key.sparse_character = p[2];
    key.kept_byte = p[3];
    key.root = load_be(p + 16, 6);
    key.compression_flags = p[22];
    key.key_flags = p[23];
  } else {
    key.root = g.node_offset(load_be32(p + 2));
    key.compression_flags = p[6];
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* c = p + fixed + per * i;
    KeyComponentDescription comp;
    std::uint16_t raw_length = load_be16(c);
    if (wide) {
      comp.offset = load_be32(c + 2);
      comp.flags = c[6];
      comp.type = c[7];
    } else {
      if (i == 0 && (raw_length & 0x8000u) != 0) key.key_flags |= key_flag::kDuplicates;
      // The top bit is removed from every compact length, but only on the first component does it
      // set the duplicates flag.
      raw_length = static_cast<std::uint16_t>(raw_length & 0x7FFFu);
      comp.offset = load_be16(c + 2);
      comp.type = c[4];
    }
    comp.length = raw_length;
    total += comp.length;
    // The limit applies to the sum over the components, so two that fit singly can still be
    // refused together.
    if (comp.length == 0 || total > kLongestKey) {
      d.status = FileStatus::nine(161);
      return d;
    }
    key.components.push_back(comp);
  }
  return d;
}

LoadedKeys load_key_chain(const IndexGeometry& g, std::uint64_t first, std::size_t key_count,
                          std::uint64_t end_of_index, const NodeReader& read) {
  LoadedKeys loaded;
  const FileStatus damaged = FileStatus::nine(41);
  std::vector<std::uint8_t> image(g.node_size);
  std::set<std::uint64_t> seen;
  std::uint64_t node = first;
  const std::uint32_t t = g.trailer_offset();
  const std::uint32_t e = g.linked_entries_offset();
  // With a key count of 0 the loop is never entered, and the result is successful and empty
  // without a node being read.
  while (loaded.keys.size() < key_count) {
    // The end is known to be at least one node before the subtraction, which therefore cannot
    // wrap. The lower bound keeps the chain off the header, and in a separate index file nodes
    // must also lie on node boundaries.
    const bool placed = node >= g.node_size && end_of_index >= g.node_size &&
                        node <= end_of_index - g.node_size &&
                        (g.single_file() || node % g.node_size == 0);
    if (!placed || !seen.insert(node).second) {
      loaded.status = damaged;
      return loaded;
    }
    const FileStatus read_status = read(node, image);
    if (!read_status.successful()) {
      loaded.status = read_status;
      return loaded;
    }
    const std::uint32_t used = used_length(g, image);
    // The bounds on the used length keep the span of entries below inside the image and clear of
    // the trailer.
    if (node_owner(g, image) != kKeyInfoOwner || node_level(g, image) != kKeyInfoLevel ||
        used < e || used > t) {
      loaded.status = damaged;
      return loaded;
    }
    loaded.chain.push_back(node);
    std::size_t at = e;
    while (at < used && loaded.keys.size() < key_count) {
      // The span stops at the used length, so an entry claiming more than the node's filled part
      // is refused.
      DecodedKeyEntry entry = decode_key_entry(g, std::span<const std::uint8_t>(image).subspan(at, used - at));
      if (!entry.status.successful()) {
        loaded.status = entry.status;
        return loaded;
      }
      loaded.keys.push_back(std::move(entry.key));
      at += entry.length;
    }
    // Tested before the link is read, so the link of the last node needed is never looked at.
    if (loaded.keys.size() == key_count) break;
    node = node_link(g, image);
    if (node == 0) {
      loaded.status = damaged;
      return loaded;
    }
  }
  return loaded;
}

KeyChainBuilder::KeyChainBuilder(const IndexGeometry& g, std::uint64_t first) : geometry_(g) {
  KeyChainNode node;
  node.offset = first;
  node.image.resize(g.node_size);
  frame_node(g, kKeyInfoOwner, kKeyInfoLevel, node.image);
  // Framing sets the used length to the start of the body; it is raised here so that the entries
  // begin after the link field.
  set_used_length(g, g.linked_entries_offset(), node.image);
  nodes_.push_back(std::move(node));
}

void KeyChainBuilder::add(const KeyDescription& key, const std::function<std::uint64_t()>& append) {
  std::vector<std::uint8_t> entry;
  encode_key_entry(geometry_, key, entry);
  KeyChainNode* current = &nodes_.back();
  std::uint32_t used = used_length(geometry_, current->image);
  // An entry goes whole into one node. With the trailer at 1016 and 1000 bytes used, an entry of
  // 17 would end at 1017 and opens a new node.
  if (used + entry.size() > geometry_.trailer_offset()) {
    KeyChainNode next;
    next.offset = append();
    next.image.resize(geometry_.node_size);
    frame_node(geometry_, kKeyInfoOwner, kKeyInfoLevel, next.image);
    set_used_length(geometry_, geometry_.linked_entries_offset(), next.image);
    // The link is set before the new node is added, because push_back may move the vector's
    // elements and leave current dangling; current is taken anew afterwards.
    set_node_link(geometry_, next.offset, current->image);
    nodes_.push_back(std::move(next));
    current = &nodes_.back();
    used = used_length(geometry_, current->image);
  }
  std::copy(entry.begin(), entry.end(), current->image.begin() + used);
  set_used_length(geometry_, used + static_cast<std::uint32_t>(entry.size()), current->image);
}

}  // namespace druv::xfh::idx
