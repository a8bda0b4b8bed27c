// The key information an indexed file stores: one KeyInfoEntry per key, in
// key order, in a chain of KeyInfoNodes (system_nodes.h frame, owner FF,
// level 7E) that starts at the header's key-information offset.  An entry
// never straddles two nodes.
//
// Compact entry (W = 2 or 4): 7 bytes, then 5 per component.
//   OFFSET WIDTH CONTENT
//   0      2     entry length (7 + 5 * components)
//   2      4     root node (byte offset; block number in formats 1 and 2)
//   6      1     key compression flags
//   component: length (2; 0x8000 added on the first component of a key
//   with duplicates), offset in the record (2), component type (1)
//
// Wide entry (W = 6 or 8): 24 bytes, then 8 per component.
//   0      2     entry length (24 + 8 * components)
//   2      2     sparse character, and the byte kept after it
//   4      12    zero
//   16     6     root node offset
//   22     1     key compression flags
//   23     1     key flags (0x40 or 0x20 duplicates, 0x10 prime, 0x02 sparse)
//   component: length (2), offset in the record (4), flags (1; 0x40
//   descending), type (1)
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

inline constexpr std::size_t kCompactEntrySize = 7;
inline constexpr std::size_t kCompactComponentSize = 5;
inline constexpr std::size_t kWideEntrySize = 24;
inline constexpr std::size_t kWideComponentSize = 8;

bool wide_key_entries(const IndexGeometry& g);
std::size_t key_entry_size(const IndexGeometry& g, const KeyDescription& key);

// Appends the entry of `key` to `out`.  Compact entries keep only the
// duplicates flag of the key flags and the type of each component.
void encode_key_entry(const IndexGeometry& g, const KeyDescription& key,
                      std::vector<std::uint8_t>& out);

struct DecodedKeyEntry {
  FileStatus status;  // 9/041 for a malformed entry, 9/161 for a key the handler refuses
  std::size_t length = 0;
  KeyDescription key;
};
// Decodes the entry at the front of `bytes`.
DecodedKeyEntry decode_key_entry(const IndexGeometry& g, std::span<const std::uint8_t> bytes);

// Reads the node image at an offset (S bytes).
using NodeReader = std::function<FileStatus(std::uint64_t offset, std::span<std::uint8_t> image)>;

struct LoadedKeys {
  FileStatus status;
  std::vector<KeyDescription> keys;
  std::vector<std::uint64_t> chain;  // the offsets of the KeyInfoNodes, in order
};
// Walks the chain from `first` and decodes `key_count` keys.  Every node
// must lie inside [S, end_of_index - S], be framed as key information and
// keep a used length between E and T; the chain may not loop.  9/041 when
// any of that fails; 9/161 for a key longer than 1016 bytes or a component
// of length 0.
LoadedKeys load_key_chain(const IndexGeometry& g, std::uint64_t first, std::size_t key_count,
                          std::uint64_t end_of_index, const NodeReader& read);

// Builds the chain at create.  The first node lies at `first`; add()
// places one key's entry (its root already known) and, when the entry does
// not fit the current node, takes the offset of a new node from `append`
// (the end of the index at that moment) and links it.
struct KeyChainNode {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> image;
};
class KeyChainBuilder {
 public:
  KeyChainBuilder(const IndexGeometry& g, std::uint64_t first);
  void add(const KeyDescription& key, const std::function<std::uint64_t()>& append);
  const std::vector<KeyChainNode>& nodes() const { return nodes_; }

 private:
  IndexGeometry geometry_;
  std::vector<KeyChainNode> nodes_;
};

}  // namespace druv::xfh::idx
