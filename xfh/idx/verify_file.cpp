// The structural check of an indexed file (verify_file.h).  The check
// builds its own inventory of the file: every data slot from a walk of the
// record headers, every node by the role that claims it (header, key
// information, a key's tree, a free list or an item of one), and compares
// the trees, the lists and the records against each other.
#include "xfh/idx/verify_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "platform/endian.h"
#include "xfh/idx/data_records.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/key_entry.h"
#include "xfh/idx/layout_open.h"
#include "xfh/idx/node_image.h"
#include "xfh/idx/tree_keys.h"
#include "xfh/idx/unmarked_view.h"

namespace druv::xfh::idx {
namespace {

using record::RecordType;

constexpr std::uint8_t kFreeDataKind = 0xFE;
constexpr std::uint8_t kFreeNodeKind = 0xFF;
constexpr std::uint8_t kFreeListLevel = 0x7F;

// The frame fields of a linked node (free lists, key information).
std::uint32_t used_length(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  // The top bit is not part of the length: 0x8010 reads as 16.
  return platform::load_be16(image.data() + g.used_length_offset()) & 0x7FFFu;
}
std::uint8_t node_owner(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  return image[g.trailer_offset()];
}
std::uint8_t node_level(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  return image[g.trailer_offset() + 1] & 0x7Fu;
}
std::uint64_t node_link(const IndexGeometry& g, std::span<const std::uint8_t> image) {
  // The link is stored as a node pointer at the start of the body and converted to a byte offset.
  // Callers walk on until the result is 0.
  return g.node_offset(platform::load_be(image.data() + g.node_body_offset, g.pointer_width));
}

std::string status_text(FileStatus s) {
  std::string out;
  if (s.is_nine()) {
    out = "9/" + std::to_string(100 + s.second()).substr(1);
  } else {
    out = {static_cast<char>(s.first()), static_cast<char>(s.second())};
  }
  return out;
}

std::string hex(std::uint64_t value) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The loop body runs once even for zero, giving 0x0. Digits come lowest first and are put in
  // front: 26 gives A, then 1, so 0x1A.
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

// What the walk learnt of one slot. The body is the room after the record header, without the
// counter area; the length is the header's own field and stays 0 in files with fixed slots.
struct Slot {
  RecordType type = RecordType::kInvalid;
  std::uint64_t body = 0;
  std::uint32_t length = 0;
};

// One leaf entry kept for the comparison with the records: key bytes followed by the counter, the
// pointer as stored, and the leaf's offset so that a later finding can name the node.
struct LeafEntry {
  std::vector<std::uint8_t> value;
  std::uint64_t pointer = 0;
  std::uint64_t node = 0;
};

// Tells whether an index entry may point to such a slot. A moved record is left out because its
// entries go on pointing to the pointer record at its old place.
bool live_home(RecordType t) {
  return t == RecordType::kUser || t == RecordType::kUserInLargerSlot || t == RecordType::kPointer;
}

// Serves one run: the inventories below grow from stage to stage, and run moves the result out of
// the object.
class Verifier {
 public:
  explicit Verifier(IndexStorage& storage) : storage_(storage) {}

  // The order matters. The data walk precedes the trees because in a single file it is what
  // discovers the nodes; the trees supply the leaf entries for the record checks; lost nodes can
  // be told only after the trees, lists and key information have made their claims.
  VerifyResult run() {
    if (!recognise()) return std::move(result_);
    result_.format = file_.format;
    result_.keys = file_.keys.size();
    check_ends();
    claim(0, "the header", false);
    claim_key_information();
    scan_data();
    check_trees();
    check_free_nodes();
    check_free_data();
    check_records_against_keys();
    check_pointer_records();
    check_lost_nodes();
    check_record_count();
    return std::move(result_);
  }

 private:
  // Once the list is full, further problems are dropped and just the truncated flag records that
  // there were more. The checks themselves go on, so the counts in the result stay complete.
  void add(FileRole role, std::uint64_t offset, std::string problem) {
    if (result_.findings.size() >= kMaxFindings) {
      result_.truncated = true;
      return;
    }
    result_.findings.push_back({role, offset, std::move(problem)});
  }
  void index_problem(std::uint64_t offset, std::string problem) {
    add(FileRole::kIndex, offset, std::move(problem));
  }
  void data_problem(std::uint64_t offset, std::string problem) {
    add(FileRole::kData, offset, std::move(problem));
  }
  const IndexGeometry& g() const { return file_.geometry; }
  std::uint32_t w() const { return g().pointer_width; }

  // ---- header ----------------------------------------------------------

  bool recognise() {
    std::uint64_t index_size = 0;
    std::array<std::uint8_t, kIndexHeaderSize> raw{};
    if (!storage_.size(FileRole::kIndex, index_size).successful() || index_size < raw.size() ||
        !storage_.read(FileRole::kIndex, 0, raw).successful()) {
      index_problem(0, "the index is shorter than a header");
      result_.status = status::kCorruptIndex;
      return false;
    }
    // The marker is taken from the raw bytes, before the view hides it, and the collation id comes
    // from the file itself since the check has no caller to supply one.
    const MarkerPlace marker = marker_place(raw);
    OpenRequest request;
    request.take_file_attributes = true;
    request.collation_id = marker.collation_id;
    // A value other than zero implies that the offsets were filled in, so front is valid here. The
    // marker is a finding and does not end the check.
    if (marker.value != 0) {
      index_problem(marker.bytes.front(), "the file is marked as being updated (marker " +
                                              std::to_string(marker.value) +
                                              "): an update did not complete");
    }
    // From here on reads go through this view, which shows the marker as zero and refuses writes.
    view_ = std::make_unique<UnmarkedView>(storage_, marker.bytes, false);
    RecognisedFile recognised = recognise_indexed_file(request, *view_);
    if (!recognised.status.successful()) {
      index_problem(0, "not readable as an indexed file: the open answers " +
                           status_text(recognised.status));
      result_.status = recognised.status;
      return false;
    }
    if (recognised.file.format == 0) {
      index_problem(0, "format 0 files are not checked");
      result_.status = status::kUnsupported;
      return false;
    }
    file_ = std::move(recognised.file);
    file_.exclusive = true;
    return true;
  }

  // Besides reporting, this lowers the recorded ends to the physical sizes so that later walks
  // stay inside the files. An end of data of 5000 in a file of 4096 bytes is reported at 5000 and
  // then becomes 4096.
  void check_ends() {
    std::uint64_t data_size = 0;
    std::uint64_t index_size = 0;
    if (!view_->size(FileRole::kData, data_size).successful() ||
        !view_->size(FileRole::kIndex, index_size).successful()) {
      index_problem(0, "the size of the files cannot be had");
      return;
    }
    if (data_size < file_.end_of_data) {
      data_problem(file_.end_of_data, "the end of data lies beyond the end of the file (" +
                                          std::to_string(data_size) + " bytes)");
      file_.end_of_data = data_size;
    }
    if (index_size < file_.end_of_index) {
      index_problem(file_.end_of_index, "the end of the index lies beyond the end of the file (" +
                                            std::to_string(index_size) + " bytes)");
      file_.end_of_index = index_size;
    }
    // The test applies to a separate index, which is an array of nodes; in a single file nodes lie
    // among the data slots.
    if (!g().single_file() && file_.end_of_index % g().node_size != 0) {
      index_problem(file_.end_of_index, "the end of the index is not on a node boundary");
    }
  }

  // ---- nodes -----------------------------------------------------------

  bool is_node_position(std::uint64_t offset) const {
    // In a single file the answer depends on the data walk having run. Otherwise a node is at a
    // multiple of the node size below the end: with 1024 bytes, 3072 may be one and 3000 not.
    if (g().single_file()) return found_nodes_.count(offset) != 0;
    return offset % g().node_size == 0 && offset < file_.end_of_index;
  }

  // Records that `what` uses the node at `offset`; false (with a finding)
  // when it is no node or already used.
  bool claim(std::uint64_t offset, const std::string& what, bool check_position = true) {
    if (check_position && !is_node_position(offset)) {
      index_problem(offset, what + " points to a place that is not a node");
      return false;
    }
    // The first user stays on record, so a second claim names both. Since a repeated claim fails,
    // a chain or tree that leads back to its own nodes ends there instead of looping.
    auto [it, fresh] = node_users_.emplace(offset, what);
    if (!fresh) {
      index_problem(offset, "node used by " + what + " and by " + it->second);
      return false;
    }
    return true;
  }

  bool read_node(std::uint64_t offset, std::vector<std::uint8_t>& image) {
    // The buffer is sized and zeroed anew, so callers can reuse one vector without seeing bytes of
    // the node before.
    image.assign(g().node_size, 0);
    if (!view_->read(FileRole::kIndex, offset, image).successful()) {
      index_problem(offset, "node cannot be read");
      return false;
    }
    return true;
  }

  void claim_key_information() {
    std::uint64_t offset = file_.header.key_info;
    // Files with fixed slots hold a block number here, which must be converted; the others hold
    // the byte offset itself.
    if (file_.fixed_slots()) offset = g().node_offset(file_.fixed_header.key_info_block);
    std::vector<std::uint8_t> image;
    // The chain itself was checked by the recognition; it is walked here
    // for the nodes it occupies.
    while (offset != 0 && claim(offset, "the key information", !g().single_file())) {
      // The position is not checked in a single file because scan_data has not yet filled
      // found_nodes_, and every offset would be refused.
      if (!read_node(offset, image)) return;
      offset = node_link(g(), image);
    }
  }

  void check_lost_nodes() {
    if (g().single_file()) {
      for (std::uint64_t offset : found_nodes_) {
        if (node_users_.count(offset) == 0)
          index_problem(offset, "node lost: in no tree, no list and not the key information");
      }
      return;
    }
    // The walk starts after node 0, the header. An incomplete node at the end is passed over;
    // check_ends has reported an end off the boundary.
    for (std::uint64_t offset = g().node_size; offset + g().node_size <= file_.end_of_index;
         offset += g().node_size) {
      if (node_users_.count(offset) == 0)
        index_problem(offset, "node lost: in no tree, no list and not the key information");
    }
  }

  // ---- data slots --------------------------------------------------------

  void scan_data() {
    if (file_.fixed_slots()) {
      scan_fixed_slots();
    } else {
      scan_headed_slots();
    }
  }

  void scan_fixed_slots() {
    // The slots have no headers: their state is read from their last bytes, and their size is the
    // same throughout.
    const std::uint64_t size = file_.slot_bytes(0);
    if (file_.end_of_data % size != 0)
      data_problem(file_.end_of_data, "the end of data is not on a slot boundary");
    std::vector<std::uint8_t> bytes(size);
    for (std::uint64_t offset = 0; offset + size <= file_.end_of_data; offset += size) {
      if (!view_->read(FileRole::kData, offset, bytes).successful()) {
        data_problem(offset, "slot cannot be read");
        return;
      }
      const std::uint8_t last = bytes.back();
      // Format 1 has just the closing byte to test; the other formats handled here need a carriage
      // return before it. There, CR LF marks a live record and CR 00 a deleted one.
      const bool cr = file_.format == 1 || bytes[size - 2] == '\r';
      Slot slot;
      slot.body = file_.max_record_length;
      if (cr && last == '\n') {
        slot.type = RecordType::kUser;
        ++result_.records;
      } else if (cr && last == 0) {
        slot.type = RecordType::kDeleted;
      } else {
        data_problem(offset, "slot without its newline (neither live nor deleted)");
        // The fixed size lets the walk go on. The slot is left out of slots_, so an entry or list
        // item pointing to it will be reported as leading to no slot.
        continue;
      }
      slots_[offset] = slot;
    }
  }

  // The start of each slot follows from the size of the one before, so a header that makes no
  // sense ends the walk: no later slot could be found reliably. Slots after that point are missing
  // from slots_, and references to them give findings too.
  void scan_headed_slots() {
    const std::uint64_t h = file_.slots.header_width;
    const std::uint64_t end = file_.end_of_data;
    std::vector<std::uint8_t> head(h + 8);
    std::uint64_t offset = 0;
    while (offset < end) {
      if (offset % file_.slots.alignment != 0) {
        data_problem(offset, "slot not aligned; the walk of the data stops here");
        return;
      }
      // The last slot may have fewer bytes after it than the buffer holds, so the read is cut at
      // the end of data. Just the header width must be there; the rest stays zero and not left
      // over from the slot before.
      const std::uint64_t readable = std::min<std::uint64_t>(head.size(), end - offset);
      std::fill(head.begin(), head.end(), 0);
      if (readable < h ||
          !view_->read(FileRole::kData, offset, std::span(head).first(readable)).successful()) {
        data_problem(offset, "record header cannot be read; the walk of the data stops here");
        return;
      }
      const auto header = record::decode_record_header(head, h);
      Slot slot;
      slot.type = header ? header->type : RecordType::kInvalid;
      slot.length = header ? header->length : 0;
      std::uint64_t size = 0;
      if (!slot_size(offset, slot, size)) return;
      // The offset is below the end here, so the subtraction cannot wrap, whereas adding a damaged
      // size to the offset might.
      if (size > end - offset) {
        data_problem(offset, "slot runs past the end of data; the walk of the data stops here");
        return;
      }
      if (slot.type != RecordType::kSystem && file_.counter_area != 0 &&
          record::is_user_record(slot.type)) {
        // The counter area follows the body, not the data: with a 4-byte header and a body of 64
        // it begins 68 bytes into the slot, however short the record.
        check_counter_area(offset + h + slot.body);
      }
      if (record::is_user_record(slot.type) && (slot.type == RecordType::kUser ||
                                                slot.type == RecordType::kUserInLargerSlot))
        ++result_.records;
      // A moved record counts once, through its pointer record; the slot that holds the moved data
      // is not counted.
      if (slot.type == RecordType::kPointer) ++result_.records;
      slots_[offset] = slot;
      offset += size;
    }
  }

  // The bytes the slot at `offset` occupies; false (with a finding) when
  // its header makes no sense.
  bool slot_size(std::uint64_t offset, Slot& slot, std::uint64_t& size) {
    const std::uint64_t h = file_.slots.header_width;
    const std::uint64_t d = file_.counter_area;
    const bool variable = file_.variable;
    // The meaning of the length field depends on the type, and so does the way to the body size.
    // System records return early: they have no counter area and are not held to the minimum body.
    switch (slot.type) {
      case RecordType::kSystem:
        slot.body = file_.slots.body_size(slot.length);
        size = h + slot.body;
        // In a single file a node is a system record that fills a node exactly, header included:
        // with nodes of 1024 bytes and a 4-byte header, a length of 1020. Such a record becomes a
        // candidate that something must claim.
        if (g().single_file() && slot.length == g().node_size - h) found_nodes_.insert(offset);
        return true;
      case RecordType::kDeleted:
      case RecordType::kPointer:
        // In variable files the length field of these two types gives the whole body, not a data
        // length.
        slot.body = variable ? slot.length : file_.fixed_body();
        break;
      case RecordType::kUser:
      case RecordType::kMovedUser:
        slot.body = variable ? file_.slots.body_size(slot.length) : file_.fixed_body();
        break;
      case RecordType::kUserInLargerSlot:
      case RecordType::kMovedUserInLargerSlot: {
        const std::uint32_t x = file_.slots.extra_count_width;
        std::vector<std::uint8_t> extra(x);
        // The count of unused bytes lies directly after the data. A length of 40 and a count of 24
        // give a body of 64.
        if (!view_->read(FileRole::kData, offset + h + slot.length, extra).successful()) {
          data_problem(offset, "extra-byte count cannot be read; the walk of the data stops here");
          return false;
        }
        slot.body = variable ? slot.length + platform::load_be(extra.data(), x) : file_.fixed_body();
        // A real slot size is one that rounding leaves unchanged; anything else means the count or
        // the length is damaged.
        if (variable && file_.slots.body_size(slot.body) != slot.body) {
          data_problem(offset, "record in a larger slot with a body of " +
                                   std::to_string(slot.body) +
                                   " bytes, not a slot size; the walk of the data stops here");
          return false;
        }
        break;
      }
      default:
        data_problem(offset, "record type " + std::to_string(static_cast<int>(slot.type)) +
                                 " is not one an indexed file holds; the walk of the data stops here");
        return false;
    }
    // Deleted slots and pointer records are exempt from the length comparison, as their length
    // does not describe record data.
    if (slot.body < file_.slots.minimum_body() ||
        (slot.type != RecordType::kDeleted && slot.type != RecordType::kPointer &&
         slot.length > slot.body)) {
      data_problem(offset, "record length " + std::to_string(slot.length) +
                               " does not fit its slot; the walk of the data stops here");
      return false;
    }
    if (variable && file_.slots.body_size(slot.body) != slot.body) {
      data_problem(offset, "slot body of " + std::to_string(slot.body) +
                               " bytes is not a slot size; the walk of the data stops here");
      return false;
    }
    // The counter area belongs to the slot whatever its state, so deleted slots and pointer
    // records include it as well.
    size = h + slot.body + d;
    return true;
  }

  // The offset given is that of the area's own record header. A failed read and a wrong header
  // give the same finding, and the walk continues, since the slot's size does not depend on this
  // header.
  void check_counter_area(std::uint64_t at) {
    const std::uint64_t h = file_.slots.header_width;
    std::vector<std::uint8_t> head(h);
    const auto header = view_->read(FileRole::kData, at, head).successful()
                            ? record::decode_record_header(head, h)
                            : std::nullopt;
    if (!header || header->type != RecordType::kCounterArea ||
        header->length != file_.counter_bytes) {
      data_problem(at, "the duplicate-counter area has no type-1 header of length " +
                           std::to_string(file_.counter_bytes));
    }
  }

  // ---- trees ---------------------------------------------------------

  void check_trees() {
    nodes_ = std::make_unique<NodeStore>(file_, *view_);
    trees_ = std::make_unique<KeyTrees>(*nodes_);
    KeyTreesOptions options;
    // The sequence is copied into a member because the options carry a pointer to it, which must
    // stay good while the key formats are in use. A sequence of another size than 256 is not
    // passed on.
    if (file_.collating_sequence.size() == collating_.size()) {
      std::copy(file_.collating_sequence.begin(), file_.collating_sequence.end(), collating_.begin());
      options.collation.collating_sequence = &collating_;
    }
    options.collation.collation_id = file_.collation_id;
    // The walk reads nodes through view_ and takes just the formats from trees_, so the cache can
    // be small.
    options.index_cache_count = 4;
    if (const FileStatus s = trees_->open(file_.keys, options); !s.successful()) {
      index_problem(0, "the keys cannot be prepared: " + status_text(s));
      // An empty trees_ tells check_records_against_keys that there are no formats to compare
      // with.
      trees_.reset();
      return;
    }
    leaves_.resize(trees_->count());
    for (std::size_t k = 0; k < trees_->count(); ++k) {
      const KeyFormat& key = trees_->format(k);
      std::vector<std::uint8_t> highest;
      // The root may be at any level, which -1 stands for, and it lies on the right edge by
      // definition.
      walk(key, key.root, 0, -1, true, highest, leaves_[k]);
    }
  }

  std::string key_name(const KeyFormat& key) const { return "key " + std::to_string(key.key_number); }

  // Checks the subtree depth first, from left to right, so leaves receives the entries in key
  // order across nodes. It returns false when this node cannot be used; otherwise highest holds
  // its last entry, or stays empty for an empty root.
  bool walk(const KeyFormat& key, std::uint64_t offset, std::uint32_t depth, int expected,
            bool edge, std::vector<std::uint8_t>& highest, std::vector<LeafEntry>& leaves) {
    const std::string tree = "the tree of " + key_name(key);
    if (depth >= kMaxLevels) {
      index_problem(offset, tree + " is deeper than 12 nodes");
      return false;
    }
    if (!claim(offset, tree)) return false;
    ++result_.tree_nodes;
    std::vector<std::uint8_t> image;
    if (!read_node(offset, image)) return false;
    NodeHeader header;
    if (!read_node_header(g(), image, header).successful()) {
      index_problem(offset, tree + ": torn node (toggle bits disagree) or used length out of range");
      return false;
    }
    if (header.owner != key.key_number) {
      index_problem(offset, tree + ": node owned by " + std::to_string(header.owner));
      return false;
    }
    // Levels must fall by one per step down. Under a node at level 2 a child must be at level 1,
    // and level 0 ends the descent as a leaf.
    if (expected >= 0 && header.level != expected) {
      index_problem(offset, tree + ": node at level " + std::to_string(header.level) +
                                ", expected " + std::to_string(expected));
      return false;
    }
    EntryList list(key.compare_width());
    if (!decode_entries(key, image.data(), g().node_body_offset, header.used, list).successful()) {
      index_problem(offset, tree + ": entries do not decode up to the used length " +
                                std::to_string(header.used));
      return false;
    }
    if (list.empty()) {
      // An empty leaf as root is the normal form of an empty tree; anywhere else an empty node
      // should have been removed from its parent.
      if (depth != 0 || header.level != 0) {
        index_problem(offset, tree + ": empty node below the root");
        return false;
      }
      return true;
    }
    const std::uint32_t width = key.compare_width();
    if (header.level == 0) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        // The comparison covers the counter and must be strictly rising. Equal keys with counters
        // 1 and 2 pass, and the same counter twice does not. Since leaves spans the whole tree,
        // the first entry of a leaf is also compared with the last of the leaf before.
        if (!leaves.empty() && compare_keys(key, leaves.back().value.data(), list.value(i), width) >= 0)
          index_problem(offset, tree + ": leaf entry " + std::to_string(i) + " out of order");
        // An entry out of order is kept all the same, so that its record is not also reported as
        // missing from the index.
        leaves.push_back({{list.value(i), list.value(i) + width}, list.pointer(i), offset});
      }
      highest.assign(list.value(list.size() - 1), list.value(list.size() - 1) + width);
      return true;
    }
    const std::vector<std::uint8_t> high_key(width, 0xFF);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool last = i + 1 == list.size();
      std::vector<std::uint8_t> below;
      const std::uint64_t child = g().node_offset(list.pointer(i));
      // After an unusable child the loop goes on with its siblings, so one damaged node hides just
      // its own subtree. Its separator is left unchecked because its highest key is unknown.
      if (!walk(key, child, depth + 1, header.level - 1, edge && last, below, leaves)) continue;
      // For children ending in 10, 20 and 30 the root must hold 10, 20 and then all FF. Below the
      // root, the same FF entry is wanted just in the last node of each upper level.
      const std::uint8_t* wanted = edge && last ? high_key.data() : below.data();
      if (below.size() == width && std::memcmp(list.value(i), wanted, width) != 0) {
        index_problem(offset, tree + ": entry " + std::to_string(i) +
                                  (edge && last ? " on the right edge is not the high key"
                                                : " is not the highest key of its child"));
      }
    }
    // For an upper node this is its last separator. On the right edge that is the high key, but
    // the parent then compares with high_key and not with this value.
    highest.assign(list.value(list.size() - 1), list.value(list.size() - 1) + width);
    return true;
  }

  // ---- free lists ----------------------------------------------------

  // Walks one FreeListNode chain; `item` takes each listed offset.
  template <typename Item>
  void walk_list(std::uint64_t head, std::uint8_t kind, const std::string& name, Item item) {
    // The image is declared outside the loop because the step to the next node reads its link from
    // the image the body has just loaded.
    std::vector<std::uint8_t> image;
    for (std::uint64_t offset = head; offset != 0; offset = node_link(g(), image)) {
      if (!claim(offset, name) || !read_node(offset, image)) return;
      const std::uint32_t used = used_length(g(), image);
      const std::uint32_t first = g().linked_entries_offset();
      if (node_owner(g(), image) != kind || node_level(g(), image) != kFreeListLevel) {
        index_problem(offset, name + ": node of the wrong kind");
        return;
      }
      // The lower bound is tested first, so the unsigned subtraction cannot wrap. With 4-byte
      // pointers, 20 bytes of items are accepted as five and 22 are refused.
      if (used < first || used > g().trailer_offset() || (used - first) % w() != 0) {
        index_problem(offset, name + ": used length " + std::to_string(used) + " out of range");
        return;
      }
      for (std::uint32_t at = first; at < used; at += w()) item(platform::load_be(image.data() + at, w()), offset);
    }
  }

  void check_free_nodes() {
    // Format 1 swaps the two owner bytes: its node list carries FE and its data list FF, the
    // reverse of the other formats. check_free_data makes the opposite choice.
    const std::uint8_t kind = file_.format == 1 ? kFreeDataKind : kFreeNodeKind;
    walk_list(file_.free_node_head, kind, "the free node list",
              [this](std::uint64_t item, std::uint64_t) {
                const std::uint64_t offset = g().node_offset(item);
                // Claiming each item brings out a node that is both free and in use, or free
                // twice; just the first claim counts as a free node.
                if (claim(offset, "the free node list's item")) ++result_.free_nodes;
              });
  }

  // Checks one listed slot against the data walk. A body of 0 means that the list does not depend
  // on size; role and from place the finding at the list when the offset is no slot.
  void list_free_slot(std::uint64_t offset, std::uint64_t body, FileRole role, std::uint64_t from,
                      const std::string& list) {
    auto it = slots_.find(offset);
    if (it == slots_.end()) {
      add(role, from, list + " lists " + hex(offset) + ", which is no slot");
      return;
    }
    if (it->second.type != RecordType::kDeleted) {
      data_problem(offset, "slot both free (on " + list + ") and in use (type " +
                               std::to_string(static_cast<int>(it->second.type)) + ")");
      return;
    }
    // A slot on the chain of the wrong size is reported and still entered in listed_, so it is not
    // reported again as lost.
    if (body != 0 && it->second.body != body) {
      data_problem(offset, "deleted slot of body " + std::to_string(it->second.body) + " on " +
                               list + " for body " + std::to_string(body));
    }
    if (!listed_.insert(offset).second) {
      data_problem(offset, "deleted slot listed twice");
      return;
    }
    ++result_.free_slots;
  }

  void check_free_data() {
    if (file_.records_in_leaves()) return;
    if (!file_.variable) {
      const std::uint8_t kind = file_.format == 1 ? kFreeNodeKind : kFreeDataKind;
      const std::uint64_t size = file_.slot_bytes(0);
      walk_list(file_.free_data_head, kind, "the free data list",
                [&](std::uint64_t item, std::uint64_t node) {
                  // With fixed slots the items are slot numbers from 1: for slots of 82 bytes,
                  // item 3 is offset 164. Item 0 becomes the highest offset, where no slot starts,
                  // and so is reported. In the other formats an item is the byte offset.
                  const std::uint64_t offset =
                      file_.fixed_slots() ? (item == 0 ? ~0ull : (item - 1) * size) : item;
                  list_free_slot(offset, 0, FileRole::kIndex, node, "the free data list");
                });
    } else {
      check_free_table();
    }
    // This needs the lists to be walked to their ends: when a damaged list breaks off, the slots
    // behind the break appear here as lost.
    for (const auto& [offset, slot] : slots_) {
      if (slot.type == RecordType::kDeleted && listed_.count(offset) == 0)
        data_problem(offset, "deleted slot lost: on no free list");
    }
  }

  void check_free_table() {
    const std::uint64_t h = file_.slots.header_width;
    const std::uint64_t table = file_.free_data_head;
    auto it = slots_.find(table);
    // The table's offset must be one the data walk reached, which also supplies the table's
    // length.
    if (it == slots_.end() || it->second.type != RecordType::kSystem) {
      data_problem(table, "the free-space table is not a system record");
      return;
    }
    std::vector<std::uint8_t> body(it->second.length);
    if (!view_->read(FileRole::kData, table + h, body).successful()) {
      data_problem(table, "the free-space table cannot be read");
      return;
    }
    const std::uint64_t m = file_.slots.minimum_body();
    const std::uint64_t a = file_.slots.alignment;
    std::vector<std::uint8_t> next(w());
    // The position in the table gives the body size its chain is for. With a minimum body of 8 and
    // an alignment of 8, the head at 16 belongs to bodies of 24 bytes. The step is the alignment,
    // while just the pointer width is read.
    for (std::uint64_t at = 0; at + w() <= body.size(); at += a) {
      const std::uint64_t size = m + at;
      const std::string chain = "the free chain of body " + std::to_string(size);
      std::uint64_t from = table;
      for (std::uint64_t offset = platform::load_be(body.data() + at, w()); offset != 0;) {
        const std::size_t before = listed_.size();
        list_free_slot(offset, size, FileRole::kData, from, chain);
        // listed_ grows just when the slot was a deleted one not seen before. Without this test a
        // chain leading back to itself would never end, and bytes of a live record would be
        // followed as a link.
        if (listed_.size() == before) break;  // not a listed deleted slot: stop the chain
        // A deleted slot keeps the offset of the next one in the first bytes of its body; zero
        // ends the chain.
        if (!view_->read(FileRole::kData, offset + h, next).successful()) break;
        from = offset;
        offset = platform::load_be(next.data(), w());
      }
    }
  }

  // ---- records and entries ---------------------------------------------

  std::uint64_t home_of(std::uint64_t pointer) const {
    // Turns an entry's pointer into the offset used as key in slots_. Slot numbers count from 1,
    // so 1 gives offset 0, and the invalid 0 gives an offset that no slot has.
    if (!file_.fixed_slots()) return pointer;
    return pointer == 0 ? ~0ull : (pointer - 1) * file_.slot_bytes(0);
  }

  // Offset of key `k`'s counter in the counter area, or -1 for none.
  std::int64_t counter_offset(std::size_t k) const {
    // The area holds counters just for keys that allow duplicates, in key order. If keys 1 and 2
    // allow them and key 0 does not, with 4-byte counters, key 2 lies at 4 and key 0 answers -1.
    std::int64_t at = 0;
    for (std::size_t i = 0; i < k; ++i)
      if (file_.keys[i].duplicates_allowed()) at += g().counter_width;
    return file_.keys[k].duplicates_allowed() ? at : -1;
  }

  // Works in both directions for each key: first from the entries to their records, then from the
  // live slots back to the entries, which finds records the index has missed.
  void check_records_against_keys() {
    if (!trees_ || file_.records_in_leaves()) return;
    FreeSpace space(file_, *view_);
    DataRecords records(file_, *view_, space);
    records.relax_minimum(true);
    // Each record is read once for all the keys, and failures are kept as well, so that an
    // unreadable record gets one read finding at the end and not one per key. The map holds the
    // records read until the method returns.
    std::map<std::uint64_t, StoredRecord> cache;
    for (std::size_t k = 0; k < leaves_.size(); ++k) {
      const KeyFormat& key = trees_->format(k);
      const std::string name = key_name(key);
      std::map<std::uint64_t, std::uint32_t> references;
      for (const LeafEntry& entry : leaves_[k]) {
        const std::uint64_t home = home_of(entry.pointer);
        auto slot = slots_.find(home);
        if (slot == slots_.end() || !live_home(slot->second.type)) {
          index_problem(entry.node, name + ": entry points to " + hex(home) +
                                        (slot == slots_.end() ? ", which is no slot"
                                                              : ", which holds no live record"));
          continue;
        }
        // The reference is counted before the read, so an unreadable record with an entry is not
        // called missing from the index too.
        ++references[home];
        auto [it, fresh] = cache.try_emplace(home);
        if (fresh) it->second = records.read_record(home);
        const StoredRecord& stored = it->second;
        if (!stored.status.successful()) continue;  // reported with the pointer records
        check_entry(key, k, entry, stored, name);
      }
      for (const auto& [offset, slot] : slots_) {
        if (!live_home(slot.type)) continue;
        // One entry per key is wanted. None is accepted just when the record can be read and the
        // key's own rule skips its value, as for a sparse key.
        const std::uint32_t count = references.count(offset) ? references[offset] : 0;
        if (count > 1) data_problem(offset, name + " holds " + std::to_string(count) + " entries for this record");
        if (count == 1) continue;
        auto [it, fresh] = cache.try_emplace(offset);
        if (fresh) it->second = records.read_record(offset);
        // The size test guards the extraction, which needs the record to reach the end of the
        // key's furthest part. A record that fails it cannot be shown to be skipped.
        if (it->second.status.successful() && it->second.data.size() >= file_.keys[k].furthest_end()) {
          std::vector<std::uint8_t> value(key.key_length);
          key.extract(it->second.data, value);
          if (key.skips(value)) continue;
        }
        if (count == 0) data_problem(offset, "record not in the index of " + name);
      }
    }
    for (const auto& [offset, stored] : cache) {
      if (!stored.status.successful())
        data_problem(offset, "record cannot be read: " + status_text(stored.status));
    }
  }

  void check_entry(const KeyFormat& key, std::size_t k, const LeafEntry& entry,
                   const StoredRecord& stored, const std::string& name) {
    // Without this return the extraction would reach beyond the record's data.
    if (stored.data.size() < file_.keys[k].furthest_end()) {
      data_problem(stored.home, "record too short for " + name);
      return;
    }
    std::vector<std::uint8_t> value(key.key_length);
    key.extract(stored.data, value);
    // The bytes must be identical. A comparison under the collation could take different bytes for
    // equal, so the order test's routine is not used here.
    if (std::memcmp(value.data(), entry.value.data(), key.key_length) != 0) {
      index_problem(entry.node, name + ": entry for " + hex(stored.home) +
                                    " does not hold the record's key");
    }
    const std::int64_t at = counter_offset(k);
    // Nothing is compared when the key has no counter or the file keeps none with its records.
    if (at < 0 || file_.counter_area == 0 || key.counter_width == 0) return;
    if (stored.counters.size() < static_cast<std::size_t>(at) + key.counter_width) return;
    // The entry holds its counter after the key bytes; the record's copy lies at the key's place
    // in the counter area.
    if (std::memcmp(stored.counters.data() + at, entry.value.data() + key.key_length,
                    key.counter_width) != 0) {
      data_problem(stored.home, name + ": duplicate counter in the record differs from its entry");
    }
  }

  // Pointer records and moved records must pair one to one. The first loop follows each pointer
  // and notes its target; the second needs the full set of targets to find moved records that
  // nothing leads to.
  void check_pointer_records() {
    // Slots without headers have no record types for pointers or moved data.
    if (file_.fixed_slots()) return;
    std::set<std::uint64_t> targets;
    std::vector<std::uint8_t> pointer(w());
    const std::uint64_t h = file_.slots.header_width;
    for (const auto& [offset, slot] : slots_) {
      if (slot.type != RecordType::kPointer) continue;
      if (!view_->read(FileRole::kData, offset + h, pointer).successful()) continue;
      const std::uint64_t target = platform::load_be(pointer.data(), w());
      auto it = slots_.find(target);
      if (it == slots_.end() || (it->second.type != RecordType::kMovedUser &&
                                 it->second.type != RecordType::kMovedUserInLargerSlot)) {
        data_problem(offset, "pointer record leads to " + hex(target) +
                                 ", which holds no moved record");
        continue;
      }
      // A failed insert means an earlier pointer record already led to this target.
      if (!targets.insert(target).second)
        data_problem(target, "moved record reached by two pointer records");
    }
    for (const auto& [offset, slot] : slots_) {
      if ((slot.type == RecordType::kMovedUser || slot.type == RecordType::kMovedUserInLargerSlot) &&
          targets.count(offset) == 0)
        data_problem(offset, "moved record that no pointer record leads to");
    }
  }

  void check_record_count() {
    // The stored count is compared just where the header declares it valid and the data walk
    // counted the records. If that walk stopped early, the count found is low and this gives a
    // further finding.
    if (file_.fixed_slots() || !file_.header.file.record_count_valid || file_.records_in_leaves())
      return;
    if (file_.record_count != result_.records) {
      index_problem(0x40, "record count " + std::to_string(file_.record_count) + ", but " +
                              std::to_string(result_.records) + " records found");
    }
  }

  IndexStorage& storage_;
  std::unique_ptr<UnmarkedView> view_;
  IndexedFile file_;
  VerifyResult result_;
  // Filled by the data walk and keyed by slot offset; the later checks take an offset missing here
  // for no slot.
  std::map<std::uint64_t, Slot> slots_;
  std::set<std::uint64_t> found_nodes_;
  // The first user of each node, in words for the findings; a node absent at the end is lost.
  std::map<std::uint64_t, std::string> node_users_;
  std::set<std::uint64_t> listed_;
  std::array<std::uint8_t, 256> collating_{};
  // Declared before trees_, which is built over it, so that it is destroyed after it.
  std::unique_ptr<NodeStore> nodes_;
  std::unique_ptr<KeyTrees> trees_;
  std::vector<std::vector<LeafEntry>> leaves_;
};

}  // namespace

VerifyResult verify_indexed_file(IndexStorage& storage) { return Verifier(storage).run(); }

}  // namespace druv::xfh::idx
