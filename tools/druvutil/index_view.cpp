// The readable form of an indexed file (see index_view.h).
#include "index_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

namespace druvutil {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads an indexed file's header and index nodes straight from disk and turns them into text or a
// small IndexedShape. read_indexed_header locates the index file, fills a View from one of two
// header layouts and tells whether its geometry is usable. describe_keys, list_text and table_text
// then follow pointers with the help of that View, whose file positions are byte offsets because
// block numbers are converted on reading. The walks check bounds and remember visited places, so a
// damaged chain ends instead of looping.
std::uint64_t be(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// An input file with its size measured once, at construction. A failed open leaves the size 0, and
// read() reports failure as an empty vector, so callers test empty() before indexing.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
    }
  }
  bool good() const { return static_cast<bool>(in_); }
  std::uint64_t size() const { return size_; }
  // `n` bytes at `offset`, or empty when the file is shorter.
  Bytes read(std::uint64_t offset, std::size_t n) {
    // Written without offset + n, which could wrap for a damaged offset. With a size of 100,
    // offset 90 and n 20, 20 exceeds the remaining 10 and the result is empty.
    if (offset > size_ || n > size_ - offset) return {};
    Bytes b(n);
    // A failed read leaves error bits on the stream that would make the following seek fail too.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n))) return {};
    return b;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// The common form of both header layouts. The defaults matter: read_fixed_slot leaves the pointer
// width at 4, the body offset at 2, and variable, compression, count and collating at zero or
// false.
struct View {
  int format = 0;
  std::uint32_t node_size = 0;
  std::uint32_t pointer_width = 4;
  // Where a node's body starts. The two bytes just before it hold the used length, and the body
  // opens with the pointer to the next node.
  std::uint32_t body_offset = 2;  // L
  // Offset of the node's closing tag bytes, and so also the upper limit for the used length.
  std::uint32_t trailer = 0;      // T
  std::uint32_t record_header = 2;
  std::uint64_t end_of_index = 0;
  std::uint64_t end_of_data = 0;
  std::uint64_t key_info = 0;
  std::uint32_t key_count = 0;
  std::uint64_t free_data = 0;
  std::uint64_t free_nodes = 0;
  std::uint64_t collating = 0;
  bool variable = false;
  std::uint32_t max_length = 0;
  std::uint32_t min_length = 0;
  std::uint32_t compression = 0;
  std::uint64_t record_count = 0;
  bool count_valid = false;
  std::uint32_t marker = 0;
  std::uint32_t update_counter = 0;
  std::uint32_t user_counter = 0;
  std::uint32_t counter_width = 2;

  bool blocks() const { return format <= 2; }
  // Formats 1 and 2 number blocks from 1, so block 3 with 512-byte nodes is at offset 1024. Zero
  // stays zero as the null pointer. node_size must be set before this is called.
  std::uint64_t node_offset(std::uint64_t p) const {
    return blocks() ? (p == 0 ? 0 : (p - 1) * node_size) : p;
  }
  // Refuses the first node_size bytes, where the header lies, and nodes that would cross the end
  // of the index. With 1024-byte nodes and an end of 4096, offsets 1024 to 3072 pass. Testing
  // end_of_index first keeps the subtraction from wrapping.
  bool node_inside(std::uint64_t offset) const {
    return node_size != 0 && offset >= node_size && end_of_index >= node_size &&
           offset <= end_of_index - node_size;
  }
};

void line(std::string& out, const std::string& name, const std::string& value) {
  char left[40];
  std::snprintf(left, sizeof left, "%-18s ", name.c_str());
  out += left;
  out += value;
  out += '\n';
}

std::string hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%02llX", static_cast<unsigned long long>(v));
  return b;
}

// Replaces the extension: a/cust.dat gives a/cust.idx. A dot before the last slash belongs to a
// directory, so dir.v1/data gives dir.v1/data.idx. A data file already ending in .idx gets a
// second .idx, so the two names differ.
std::string index_name_for(const std::string& data) {
  const std::size_t slash = data.find_last_of('/');
  const std::size_t dot = data.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return data + ".idx";
  const std::string replaced = data.substr(0, dot) + ".idx";
  return replaced == data ? data + ".idx" : replaced;
}

bool fixed_slot_header(const Bytes& b) {
  static const std::uint8_t magic[] = {0xFE, 0x53, 0x02, 0x02, 0x04, 0x04};
  return b.size() >= 6 && std::equal(magic, magic + 6, b.begin());
}

// The same test as is_file_header, narrowed to organisation 2.
bool file_header(const Bytes& b) {
  return b.size() >= 128 && (b[0] & 0x30) == 0x30 && b[0x24] == 0 && b[0x25] == 0x3E &&
         b[0x27] == 2;
}

// Fills `v` even when it returns false; the result only tells whether the node size field is in
// range. The caller must supply at least 71 bytes, as the last field read ends there.
bool read_fixed_slot(const Bytes& h, View& v) {
  const std::uint32_t field = static_cast<std::uint32_t>(be(&h[6], 2));
  // The lowest bit of the field selects the format. 511 is odd: format 1, node size 512, trailer
  // at 509. 510 is even: format 2, node size 512 again, trailer at 508.
  v.format = (field & 1) != 0 ? 1 : 2;
  v.node_size = field + (v.format == 1 ? 1 : 2);
  v.trailer = v.node_size - (v.format == 1 ? 1 : 2) - 2;
  v.key_count = static_cast<std::uint32_t>(be(&h[8], 2));
  v.marker = h[0x0C];
  v.max_length = v.min_length = static_cast<std::uint32_t>(be(&h[0x0D], 2));
  // These conversions depend on format and node_size, so they have to follow the lines that set
  // them.
  v.key_info = v.node_offset(be(&h[0x0F], 4));
  v.free_data = v.node_offset(be(&h[0x19], 4));
  v.free_nodes = v.node_offset(be(&h[0x1D], 4));
  // The header counts slots here, not bytes. Each slot is the record plus 1 byte in format 1 or 2
  // bytes in format 2, so 10 slots of 80-byte records in format 2 end at 820.
  v.end_of_data = be(&h[0x21], 4) * (v.max_length + (v.format == 1 ? 1u : 2u));
  v.end_of_index = be(&h[0x25], 4) * v.node_size;
  v.user_counter = static_cast<std::uint32_t>(be(&h[0x31], 4));
  v.update_counter = static_cast<std::uint32_t>(be(&h[v.format == 1 ? 0x29 : 0x43], 4));
  v.record_header = 0;
  return field >= 254 && field <= 4096;
}

bool read_index_header(const Bytes& h, View& v) {
  // A stored 0 means format 3 here, and a pointer width of 0 means 4.
  v.format = h[0x2B] == 0 ? 3 : h[0x2B];
  v.pointer_width = h[0x32] == 0 ? 4 : h[0x32];
  v.body_offset = h[0x88];
  const std::uint32_t field = static_cast<std::uint32_t>(be(&h[0xAC], 4));
  const bool single = v.format >= 8;
  // From format 8 on, the record header is what precedes the two-byte used length in a node.
  // Otherwise the file's first bytes decide: 30 00 gives 4 and 30 7E gives 2.
  v.record_header = single ? v.body_offset - 2 : ((h[0] & 0x0F) == 0 && h[1] == 0 ? 4 : 2);
  // Rounds up to a multiple of 4. A field of 1022 gives 1024 in formats 3 and 4; from format 8 on
  // the record header is added first, so 1020 with a 2-byte header also gives 1024.
  v.node_size = single ? (field + v.record_header + 3) / 4 * 4 : (field + 3) / 4 * 4;
  v.trailer = single ? v.node_size - 2 : v.node_size - 4;
  v.marker = static_cast<std::uint32_t>(be(&h[6], 2));
  v.compression = h[0x29];
  v.variable = h[0x30] == 1;
  v.max_length = static_cast<std::uint32_t>(be(&h[0x36], 4));
  v.min_length = static_cast<std::uint32_t>(be(&h[0x3A], 4));
  v.record_count = be(&h[0x40], 8);
  v.count_valid = h[0x4D] == 1;
  v.user_counter = static_cast<std::uint32_t>(be(&h[0x64], 4));
  v.update_counter = static_cast<std::uint32_t>(be(&h[0x68], 4));
  v.end_of_index = be(&h[0x78], 8);
  v.end_of_data = be(&h[0x80], 8);
  v.key_count = static_cast<std::uint32_t>(be(&h[0x8C], 2));
  v.counter_width = h[0x8F];
  v.key_info = be(&h[0x90], 8);
  v.free_data = be(&h[0x98], 8);
  v.free_nodes = be(&h[0xA0], 8);
  v.collating = be(&h[0xB8], 8);
  // The walks rely on these ranges: a body offset of at least 2 keeps the used length inside the
  // node, and a pointer width of at most 8 fits the 64-bit result of be().
  return field >= 254 && field <= 4096 && (v.body_offset == 2 || v.body_offset == 4 || v.body_offset == 6) &&
         (v.format == 3 || v.format == 4 || v.format == 8 || v.format == 9) &&
         (v.pointer_width == 4 || v.pointer_width == 6 || v.pointer_width == 8);
}

std::string component_text(std::uint64_t offset, std::uint64_t length, int flags, int type) {
  std::string t = "offset " + std::to_string(offset) + ", length " + std::to_string(length) +
                  ", type " + hex(static_cast<std::uint64_t>(type));
  if ((flags & 0x40) != 0) t += ", descending";
  return t;
}

// Follows the chain of key information nodes, printing each key and its components. `key` runs on
// across nodes, and the walk ends when the header's key count is reached or at the first damage,
// keeping the lines already written.
void describe_keys(std::string& out, FileBytes& index, const View& v) {
  std::uint64_t node = v.key_info;
  std::set<std::uint64_t> seen;
  std::uint32_t key = 0;
  const bool wide = v.pointer_width >= 6;
  const std::uint32_t e = v.body_offset + v.pointer_width;
  while (key < v.key_count) {
    // A next pointer of 0 fails node_inside, so a chain that ends before all keys were found is
    // reported as damaged. The set catches a node that links back to an earlier one.
    if (!v.node_inside(node) || !seen.insert(node).second) {
      line(out, "key information", "damaged: node " + std::to_string(node) + " out of place");
      return;
    }
    // node_inside relies on the end of index stated in the header; this read checks against the
    // real file size, which can be smaller in a truncated file.
    const Bytes n = index.read(node, v.node_size);
    if (n.empty()) {
      line(out, "key information", "damaged: node " + std::to_string(node) + " beyond the file");
      return;
    }
    // The top bit is not part of the length and is masked off.
    const std::uint32_t used = static_cast<std::uint32_t>(be(&n[v.body_offset - 2], 2)) & 0x7FFF;
    if (used < e || used > v.trailer || n[v.trailer] != 0xFF || (n[v.trailer + 1] & 0x7F) != 0x7E) {
      line(out, "key information", "damaged: node " + std::to_string(node));
      return;
    }
    std::uint32_t at = e;
    // An entry is a fixed part followed by equal-sized components. A wide entry of 40 bytes has
    // (40 - 24) / 8 = 2 components, and a narrow one of 17 has (17 - 7) / 5 = 2.
    const std::uint32_t fixed = wide ? 24 : 7;
    const std::uint32_t per = wide ? 8 : 5;
    while (at + 2 <= used && key < v.key_count) {
      const std::uint32_t length = static_cast<std::uint32_t>(be(&n[at], 2));
      // Requiring at least one component keeps the reads below inside the entry, and also makes
      // `at` advance, so a zero length cannot stall the loop.
      if (length < fixed + per || at + length > used || (length - fixed) % per != 0) {
        line(out, "key " + std::to_string(key), "damaged entry");
        return;
      }
      const std::uint8_t* p = &n[at];
      const std::uint64_t root = wide ? be(p + 16, 6) : v.node_offset(be(p + 2, 4));
      const int compression = wide ? p[22] : p[6];
      // Narrow entries have no flag byte for this: the top bit of the first component's length
      // carries it, which is why that length is masked with 7FFF when printed.
      bool duplicates = wide ? (p[23] & 0x60) != 0 : (be(p + fixed, 2) & 0x8000) != 0;
      std::string flags = duplicates ? "duplicates" : "unique";
      if (wide && (p[23] & 0x10) != 0) flags += ", prime";
      if (wide && (p[23] & 0x02) != 0) flags += ", sparse " + hex(p[2]);
      const std::uint32_t components = (length - fixed) / per;
      line(out, "key " + std::to_string(key),
           std::to_string(components) + " component(s), " + flags + ", compression " +
               hex(static_cast<std::uint64_t>(compression)) + ", root " + std::to_string(root));
      for (std::uint32_t c = 0; c < components; ++c) {
        const std::uint8_t* q = p + fixed + per * c;
        const std::string text =
            wide ? component_text(be(q + 2, 4), be(q, 2), q[6], q[7])
                 : component_text(be(q + 2, 2), be(q, 2) & 0x7FFF, 0, q[4]);
        line(out, "  component " + std::to_string(c), text);
      }
      at += length;
      ++key;
    }
    // The next pointer is followed only while keys are outstanding, so its value in the last node
    // does not matter.
    if (key < v.key_count) node = v.node_offset(be(&n[v.body_offset], v.pointer_width));
  }
}

// Items and nodes of a FreeListNode chain, or the reason it stopped.
std::string list_text(FileBytes& index, const View& v, std::uint64_t head) {
  if (head == 0) return "empty";
  std::set<std::uint64_t> seen;
  std::uint64_t items = 0;
  std::uint64_t nodes = 0;
  const std::uint32_t e = v.body_offset + v.pointer_width;
  for (std::uint64_t node = head; node != 0; ++nodes) {
    if (!v.node_inside(node) || !seen.insert(node).second)
      return "damaged at node " + std::to_string(node);
    const Bytes n = index.read(node, v.node_size);
    if (n.empty()) return "damaged: node " + std::to_string(node) + " beyond the file";
    const std::uint32_t used = static_cast<std::uint32_t>(be(&n[v.body_offset - 2], 2)) & 0x7FFF;
    // The lower limit keeps used - e from wrapping below zero. The tag 7F tells these nodes from
    // key information nodes, which carry 7E.
    if (used < e || used > v.trailer || (n[v.trailer + 1] & 0x7F) != 0x7F)
      return "damaged at node " + std::to_string(node);
    // With a body offset of 2 and 4-byte pointers, e is 6, so a used length of 46 means (46 - 6) /
    // 4 = 10 items.
    items += (used - e) / v.pointer_width;
    node = v.node_offset(be(&n[v.body_offset], v.pointer_width));
  }
  return "head " + std::to_string(head) + ", " + std::to_string(items) + " item(s) in " +
         std::to_string(nodes) + " node(s)";
}

// Counts the deleted slots of variable-length records. The table at free_data holds one chain head
// per possible slot size, and each deleted slot holds the pointer to the next one of its chain.
std::string table_text(FileBytes& data, const View& v) {
  const std::uint32_t h = v.record_header;
  const std::uint32_t a = v.format >= 8 ? 8 : 4;
  // The smallest body that takes n bytes, has room for a link and makes header plus body a
  // multiple of `a`. With a 2-byte header, 4-byte pointers and a = 4, n = 1 gives 6 and n = 21
  // gives 22.
  const auto body = [&](std::uint64_t n) {
    std::uint64_t b = std::max<std::uint64_t>(n, v.pointer_width);
    while ((h + b) % a != 0) ++b;
    return b;
  };
  // Compressed records are allowed one extra byte for each 32 bytes begun: a maximum of 100 counts
  // as 104 before rounding.
  const std::uint64_t largest = body(v.compression != 0 ? v.max_length + (v.max_length + 31) / 32 : v.max_length);
  const std::uint64_t m = body(1);
  // The read is capped at 16 MiB, so a damaged maximum length cannot ask for a huge buffer.
  const Bytes t = data.read(v.free_data, static_cast<std::size_t>(std::min<std::uint64_t>(h + largest, 1u << 24)));
  if (t.empty() || (t[0] >> 4) != 3) return "damaged: no table at " + std::to_string(v.free_data);
  std::uint64_t chains = 0;
  std::uint64_t slots = 0;
  // Heads lie at h + b - m. With h = 2, m = 6 and a = 4, the sizes 6, 10 and 14 have theirs at 2,
  // 6 and 10. The second condition keeps the pointer inside the bytes read.
  for (std::uint64_t b = m; b <= largest && h + b - m + v.pointer_width <= t.size(); b += a) {
    std::uint64_t next = be(&t[h + b - m], v.pointer_width);
    if (next == 0) continue;
    ++chains;
    std::set<std::uint64_t> seen;
    // A chain ends at a zero link, a position at or past the end of data, or a slot seen before.
    // The size limit bounds time and memory, so at most 99999 slots are counted per chain.
    while (next != 0 && next < v.end_of_data && seen.insert(next).second && seen.size() < 100000) {
      ++slots;
      // The link sits directly after the slot's record header.
      const Bytes link = data.read(next + h, v.pointer_width);
      if (link.empty()) break;
      next = be(link.data(), v.pointer_width);
    }
  }
  return "table at " + std::to_string(v.free_data) + ", " + std::to_string(slots) +
         " deleted slot(s) in " + std::to_string(chains) + " chain(s)";
}

}  // namespace

// A data file whose header says it contains its own index wins over a given index path. Otherwise
// the given path or the derived name is returned without checking that such a file exists.
std::string index_file_of(const std::string& data_path, const std::string& index_path) {
  FileBytes data(data_path);
  const Bytes first = data.good() ? data.read(0, 128) : Bytes{};
  if (file_header(first) && first[0x2A] == 1) return data_path;
  return index_path.empty() ? index_name_for(data_path) : index_path;
}

namespace {

// The header of an indexed file read into `v`; false when `data_path` is not
// an indexed file.  `sound` tells whether the header's geometry is usable.
bool read_indexed_header(const std::string& data_path, const std::string& index_path,
                         View& v, std::string& index_name, bool& single, bool& sound) {
  FileBytes data(data_path);
  if (!data.good()) return false;
  const Bytes first = data.read(0, 128);
  index_name = index_path.empty() ? index_name_for(data_path) : index_path;
  single = false;
  if (file_header(first)) {
    single = first[0x2A] == 1;
  } else if (!first.empty() && !index_path.empty() && fixed_slot_header(first)) {
    return false;  // the index was given as FILE
  }
  // The flag in the data file also overrides an index path supplied by the caller.
  if (single) index_name = data_path;
  FileBytes index(index_name);
  if (!index.good()) return false;
  const Bytes h = index.read(0, 208);
  // One size check covers both layouts, whose parsers index the header without checks of their
  // own.
  if (h.size() < 208) return false;
  if (fixed_slot_header(h)) {
    // An unusable geometry still returns true with `sound` false, so describe_indexed_file can
    // report a damaged header while indexed_shape returns nothing.
    sound = read_fixed_slot(h, v);
  } else if (file_header(h)) {
    sound = read_index_header(h, v);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<IndexedShape> indexed_shape(const std::string& data_path,
                                          const std::string& index_path) {
  View v;
  std::string index_name;
  bool single = false;
  bool sound = false;
  if (!read_indexed_header(data_path, index_path, v, index_name, single, sound) || !sound)
    return std::nullopt;
  IndexedShape shape;
  shape.index_name = index_name;
  shape.format = static_cast<std::uint8_t>(v.format);
  shape.variable = v.variable;
  shape.min_length = v.min_length;
  shape.max_length = v.max_length;
  shape.compression = static_cast<std::uint8_t>(v.compression);
  return shape;
}

std::optional<std::string> describe_indexed_file(const std::string& data_path,
                                                 const std::string& index_path) {
  View v;
  std::string index_name;
  bool single = false;
  bool sound = false;
  if (!read_indexed_header(data_path, index_path, v, index_name, single, sound))
    return std::nullopt;
  FileBytes data(data_path);
  FileBytes index(index_name);
  std::string out;
  line(out, "file", data_path);
  line(out, "organisation", "2 (indexed)");
  line(out, "file format", std::to_string(v.format));
  line(out, "index file", single ? "in the same file" : index_name);
  // Stops before any walk, since node size, body offset and pointer width steer every node read
  // that follows.
  if (!sound) {
    line(out, "header", "damaged (node size, format or pointer width out of range)");
    return out;
  }
  line(out, "node size", std::to_string(v.node_size) + " bytes");
  line(out, "pointer width", std::to_string(v.pointer_width) + (v.blocks() ? " (block numbers)" : " bytes"));
  line(out, "recording mode", v.variable ? "1 (variable)" : "0 (fixed)");
  line(out, "record length", v.variable ? std::to_string(v.min_length) + " to " + std::to_string(v.max_length) + " bytes"
                                        : std::to_string(v.max_length) + " bytes");
  line(out, "compression", std::to_string(v.compression));
  line(out, "record count", v.count_valid ? std::to_string(v.record_count) : "not kept");
  line(out, "update marker", std::to_string(v.marker) + (v.marker == 0 ? " (consistent)" : " (marked)"));
  line(out, "update counter", std::to_string(v.update_counter));
  line(out, "user counter", std::to_string(v.user_counter));
  line(out, "end of index", std::to_string(v.end_of_index));
  line(out, "end of data", std::to_string(v.end_of_data));
  line(out, "keys", std::to_string(v.key_count));
  describe_keys(out, index, v);
  line(out, "free nodes", list_text(index, v, v.free_nodes));
  // Variable records in formats 3, 4 and 8 keep free space in the size table, which lies in the
  // data file. The other cases use a node list in the index file, so the two helpers get different
  // files unless both share one.
  if (v.variable && v.format != 9 && v.format > 2) {
    line(out, "free records", table_text(single ? index : data, v));
  } else {
    line(out, "free data slots", list_text(index, v, v.free_data));
  }
  if (v.collating != 0) line(out, "collating sequence", "record at " + std::to_string(v.collating));
  return out;
}

}  // namespace druvutil
