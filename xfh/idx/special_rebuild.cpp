// The rebuild of an indexed file's index from its data (special_rebuild.h):
// recognise (marker aside), walk the data, clear the index in place (the
// part of 00 07), then insert the entries of every record (00 10).
#include "xfh/idx/special_rebuild.h"

#include <array>
#include <map>
#include <memory>
#include <set>

#include "platform/endian.h"
#include "xfh/idx/data_records.h"
#include "xfh/idx/layout_open.h"
#include "xfh/idx/node_image.h"
#include "xfh/idx/tree_keys.h"
#include "xfh/idx/unmarked_view.h"

namespace druv::xfh::idx {
namespace {

using record::RecordType;

const FileStatus kDamaged = status::kCorruptIndex;

std::string status_text(FileStatus s) {
  if (s.is_nine()) return "9/" + std::to_string(100 + s.second()).substr(1);
  return {static_cast<char>(s.first()), static_cast<char>(s.second())};
}

// One slot of the data as the walk found it. body is the room the slot gives its contents, without
// header or counter area, and length is what the slot header states; with fixed slots both are the
// maximum record length. Both are passed on when the slot is freed.
struct Slot {
  RecordType type = RecordType::kInvalid;
  std::uint64_t body = 0;
  std::uint32_t length = 0;
};

// Single use: run() moves result_ out. The steps depend on each other through members: recognise()
// fills file_ and view_, the walk fills slots_, nodes_ and end_, and the later steps work from
// these and do not scan the data for slots again.
class Rebuild {
 public:
  Rebuild(IndexStorage& storage, const RebuildProgress& progress)
      : storage_(storage), progress_(progress) {}

  RebuildResult run() {
    // The walk issues only reads; the first write call comes in clear_index(), once the file has
    // been recognised and its slots are known.
    if (!recognise()) return std::move(result_);
    walk_data();
    if (!clear_index()) return std::move(result_);
    insert_all_entries();
    finish();
    return std::move(result_);
  }

 private:
  const IndexGeometry& g() const { return file_.geometry; }

  void lose(FileRole role, std::uint64_t offset, std::string what) {
    result_.lost.push_back({role, offset, std::move(what)});
  }
  // Returns false so that a step can set the status and stop in one statement.
  bool fail(FileStatus s) {
    result_.status = s;
    return false;
  }

  bool recognise() {
    std::array<std::uint8_t, kIndexHeaderSize> raw{};
    std::uint64_t index_size = 0;
    // The size is compared before the read, so an index shorter than its header is answered as
    // damaged.
    if (!storage_.size(FileRole::kIndex, index_size).successful() || index_size < raw.size() ||
        !storage_.read(FileRole::kIndex, 0, raw).successful())
      return fail(kDamaged);
    const MarkerPlace marker = marker_place(raw);
    view_ = std::make_unique<UnmarkedView>(storage_, marker.bytes, true);
    // Must come before the recognition, which reads the header through view_ and would otherwise
    // judge the file by its stored ends.
    show_physical_ends(raw);
    OpenRequest request;
    request.take_file_attributes = true;
    request.collation_id = marker.collation_id;
    request.exclusive = true;
    RecognisedFile recognised = recognise_indexed_file(request, *view_);
    if (!recognised.status.successful()) return fail(recognised.status);
    file_ = std::move(recognised.file);
    result_.format = file_.format;
    // A file that keeps its records in the leaves has no data apart from the index, so there would
    // be nothing to rebuild from.
    if (file_.format == 0 || file_.records_in_leaves()) return fail(status::kUnsupported);
    file_.exclusive = true;
    return true;
  }

  // A writer killed between header writes leaves ends (and list heads that
  // lie beyond them) older than the files: the recognition is shown the
  // physical ends, which the walk of the data then settles.
  void show_physical_ends(std::span<const std::uint8_t> raw) {
    if (marker_place(raw).bytes.size() != 2) return;  // the fixed-slot header keeps no ends
    std::uint64_t data_size = 0;
    std::uint64_t index_size = 0;
    if (!storage_.size(FileRole::kData, data_size).successful() ||
        !storage_.size(FileRole::kIndex, index_size).successful())
      return;
    // In a single file both ends are the size of that one file. If a size cannot be read, nothing
    // is shown and the recognition works with the stored ends.
    const bool single = raw[0x2A] == 1;
    if (single) {
      view_->show(0x78, 8, data_size);
      view_->show(0x80, 8, data_size);
      return;
    }
    const std::uint64_t node_size = platform::load_be32(raw.data() + 0xAC) + 2u;  // S - 2 stored
    // Rounded down to whole nodes: a stored 1022 means nodes of 1024, and an index of 10500 bytes
    // then ends at 10240.
    view_->show(0x78, 8, index_size / node_size * node_size);
    view_->show(0x80, 8, data_size);
  }

  // ---- the data --------------------------------------------------------

  // The end of data is the physical end of the data file, so that records a
  // writer appended after its last header write are found.
  void walk_data() {
    std::uint64_t data_size = 0;
    // Without a physical size the end recorded in the header is the best bound left for the walk.
    if (!view_->size(FileRole::kData, data_size).successful()) data_size = file_.end_of_data;
    end_ = data_size;
    if (file_.fixed_slots()) {
      walk_fixed();
    } else {
      walk_headed();
    }
    // Set only after the walk, because the walk lowers end_ when it meets a partial or unreadable
    // slot.
    file_.end_of_data = end_;
    if (g().single_file()) {
      file_.end_of_index = end_;
    } else {
      // A separate index file ends at its last whole node; the clearing later relies on this bound
      // for the roots and the free nodes.
      std::uint64_t index_size = 0;
      if (view_->size(FileRole::kIndex, index_size).successful())
        file_.end_of_index = index_size / g().node_size * g().node_size;
    }
  }

  void walk_fixed() {
    const std::uint64_t size = file_.slot_bytes(0);
    std::vector<std::uint8_t> bytes(size);
    // With slots of 82 bytes, 1000 bytes of data hold 12 whole slots (984 bytes); the last 16
    // bytes are reported lost and cut off.
    const std::uint64_t whole = end_ / size * size;
    if (whole != end_) lose(FileRole::kData, whole, "a partial slot at the end of the data");
    end_ = whole;
    for (std::uint64_t offset = 0; offset < end_; offset += size) {
      if (!view_->read(FileRole::kData, offset, bytes).successful()) break;
      // Format 1 slots are judged by their last byte alone; in the others a carriage return must
      // stand before it.
      const bool cr = file_.format == 1 || bytes[size - 2] == '\r';
      Slot slot;
      slot.body = file_.max_record_length;
      slot.length = file_.max_record_length;
      if (cr && bytes.back() == '\n') {
        slot.type = RecordType::kUser;
      } else {
        // A final zero byte marks a slot already deleted, which is no loss. Other endings are
        // reported, and the slot is then treated as deleted too, so that clear_index() frees it.
        if (!(cr && bytes.back() == 0))
          lose(FileRole::kData, offset, "slot without its newline: freed");
        slot.type = RecordType::kDeleted;
      }
      slots_[offset] = slot;
    }
  }

  void walk_headed() {
    const std::uint64_t h = file_.slots.header_width;
    std::vector<std::uint8_t> head(h);
    std::vector<std::uint8_t> extra(file_.slots.extra_count_width);
    std::uint64_t offset = 0;
    while (offset < end_) {
      // The tests run in this order so that a header is read only at an aligned offset with room
      // for it, and decoded only when the read succeeded. If one fails, size stays 0 below.
      const auto header = offset % file_.slots.alignment == 0 && end_ - offset >= h &&
                                  view_->read(FileRole::kData, offset, head).successful()
                              ? record::decode_record_header(head, h)
                              : std::nullopt;
      Slot slot;
      std::uint64_t size = 0;
      if (header) {
        slot.type = header->type;
        slot.length = header->length;
        size = slot_size(offset, slot, extra);
      }
      // Each slot's place follows from the size of the one before it, so after a bad header there
      // is no known offset to resume from. Comparing with the remaining bytes also refuses a slot
      // that would run past the end.
      if (size == 0 || size > end_ - offset) {
        lose(FileRole::kData, offset,
             "unreadable from here to the end of the data (" + std::to_string(end_ - offset) +
                 " bytes)");
        // The cut becomes the end of data in walk_data(), and the total given to the progress
        // callback.
        end_ = offset;
        return;
      }
      slots_[offset] = slot;
      // In a single file the index nodes lie among the data as system records. They are told apart
      // by length: with nodes of 1024 and a header of 2, only a length of 1022 counts.
      if (slot.type == RecordType::kSystem && g().single_file() &&
          slot.length == g().node_size - h)
        nodes_.insert(offset);
      offset += size;
    }
  }

  // The bytes of the slot, or 0 when its header makes no sense.
  std::uint64_t slot_size(std::uint64_t offset, Slot& slot, std::vector<std::uint8_t>& extra) {
    const std::uint64_t h = file_.slots.header_width;
    const bool variable = file_.variable;
    switch (slot.type) {
      case RecordType::kSystem:
        // System records return early: they have no counter area, and the minimum body does not
        // apply to them.
        slot.body = file_.slots.body_size(slot.length);
        return h + slot.body;
      case RecordType::kDeleted:
      case RecordType::kPointer:
        // For a deleted or pointer slot of a variable file the header length already is the body,
        // so it is not put through body_size().
        slot.body = variable ? slot.length : file_.fixed_body();
        break;
      case RecordType::kUser:
      case RecordType::kMovedUser:
        slot.body = variable ? file_.slots.body_size(slot.length) : file_.fixed_body();
        break;
      case RecordType::kUserInLargerSlot:
      case RecordType::kMovedUserInLargerSlot:
        // Such a slot stores, right after the record's bytes, how much more room it has. A record
        // of 100 with a stored count of 12 gives a body of 112.
        if (!view_->read(FileRole::kData, offset + h + slot.length, extra).successful()) return 0;
        slot.body = variable ? slot.length + platform::load_be(extra.data(), extra.size())
                             : file_.fixed_body();
        break;
      default:
        return 0;
    }
    // A body under the minimum, or in a variable file one that body_size() would change, is
    // refused; the returned 0 ends the walk at this slot.
    if (slot.body < file_.slots.minimum_body() ||
        (variable && file_.slots.body_size(slot.body) != slot.body))
      return 0;
    return h + slot.body + file_.counter_area;
  }

  // ---- the index, cleared ------------------------------------------------

  bool clear_index() {
    // Collects the nodes that must not be freed. Offset 0 is the header; the key information nodes
    // and the roots are added below.
    std::set<std::uint64_t> kept{0};
    std::vector<std::uint8_t> image(g().node_size);
    // The fixed-slot header names the key information by block number, the other by byte offset.
    std::uint64_t info = file_.fixed_slots() ? g().node_offset(file_.fixed_header.key_info_block)
                                             : file_.header.key_info;
    // The set also guards against a looping chain: a node already in it ends the walk.
    while (info != 0 && kept.insert(info).second) {
      if (!view_->read(FileRole::kIndex, info, image).successful()) return fail(kDamaged);
      info = g().node_offset(platform::load_be(image.data() + g().node_body_offset, g().pointer_width));
    }
    // Each root is emptied where it stands, so the stored key information that names its offset
    // stays valid.
    for (std::size_t k = 0; k < file_.keys.size(); ++k) {
      const std::uint64_t root = file_.keys[k].root;
      if (root + g().node_size > file_.end_of_index) return fail(kDamaged);
      // The buffer still holds the previous node and has to be blank before it is framed. A used
      // length equal to the body offset means a node without entries.
      std::fill(image.begin(), image.end(), 0);
      NodeHeader header;
      header.used = g().node_body_offset;
      header.owner = static_cast<std::uint8_t>(k);
      frame_node(g(), image, header);
      if (const FileStatus s = view_->write(FileRole::kIndex, root, image); !s.successful())
        return fail(s);
      kept.insert(root);
    }
    // The old lists are forgotten before anything is freed; otherwise the new lists would be
    // chained onto nodes and slots that are themselves freed again below.
    file_.free_node_head = 0;
    file_.free_node_cache.count = 0;
    file_.free_data_cache.count = 0;
    if (file_.variable) {
      // In a variable file the head of the free data is a system record that holds a table of
      // lists. The walk must have found it as such, since the zeros below are written over its
      // whole length.
      auto table = slots_.find(file_.free_data_head);
      if (table == slots_.end() || table->second.type != RecordType::kSystem) return fail(kDamaged);
      const std::vector<std::uint8_t> zeros(table->second.length, 0);
      if (const FileStatus s = view_->write(FileRole::kData,
                                            table->first + file_.slots.header_width, zeros);
          !s.successful())
        return fail(s);
      // The copy in memory is zeroed along with the stored table and marked as loaded, so that
      // both agree.
      file_.free_table.assign(file_.free_table.size(), 0);
      file_.free_table_loaded = true;
    } else {
      file_.free_data_head = 0;
    }
    // Created only now, after the list heads and caches in file_ have been reset.
    space_ = std::make_unique<FreeSpace>(file_, *view_);
    std::vector<std::uint64_t> free_nodes;
    if (g().single_file()) {
      // Only system records of node size found by the walk are candidates here; a separate index
      // file consists of nodes throughout and is simply stepped through after its header node.
      for (std::uint64_t offset : nodes_)
        if (kept.count(offset) == 0) free_nodes.push_back(offset);
    } else {
      for (std::uint64_t offset = g().node_size; offset + g().node_size <= file_.end_of_index;
           offset += g().node_size)
        if (kept.count(offset) == 0) free_nodes.push_back(offset);
    }
    for (std::uint64_t offset : free_nodes) {
      if (const FileStatus s = space_->free_node(offset); !s.successful()) return fail(s);
      ++result_.nodes_freed;
    }
    // Covers the slots found deleted and those the fixed walk gave up for want of a newline. Doing
    // this before the insertion lets the lists be complete when records are dropped later.
    for (const auto& [offset, slot] : slots_) {
      if (slot.type != RecordType::kDeleted) continue;
      if (const FileStatus s = space_->free_slot(offset, slot.body, slot.length); !s.successful())
        return fail(s);
    }
    return true;
  }

  // ---- the entries -------------------------------------------------------

  void insert_all_entries() {
    NodeStore nodes(file_, *view_);
    KeyTrees trees(nodes);
    KeyTreesOptions options;
    std::array<std::uint8_t, 256> collating{};
    // The sequence is used only when all 256 bytes are present. The options hold a pointer to this
    // local array, so it must stay in scope while the trees are used.
    if (file_.collating_sequence.size() == collating.size()) {
      std::copy(file_.collating_sequence.begin(), file_.collating_sequence.end(), collating.begin());
      options.collation.collating_sequence = &collating;
    }
    options.collation.collation_id = file_.collation_id;
    if (const FileStatus s = trees.open(file_.keys, options); !s.successful()) {
      result_.status = s;
      return;
    }
    DataRecords records(file_, *view_, *space_);
    records.relax_minimum(true);
    std::set<std::uint64_t> reached;  // moved records a pointer record leads to
    std::uint64_t next_report = 0;
    // The map is ordered by offset, so of two records with the same unique value the one that lies
    // first in the file is kept.
    for (const auto& [offset, slot] : slots_) {
      if (offset >= next_report && progress_) {
        progress_(offset, end_, result_.kept);
        // Reports come about once per hundredth of the data: with 1000000 bytes, the next one
        // after offset 0 is due at 10001. The added 1 keeps the threshold moving for data under
        // 100 bytes.
        next_report = offset + end_ / 100 + 1;
      }
      // Records are entered from their home slot only. A moved record is read through its pointer
      // slot, so taking it here as well would enter it twice.
      const bool home = slot.type == RecordType::kUser ||
                        slot.type == RecordType::kUserInLargerSlot ||
                        slot.type == RecordType::kPointer;
      if (!home) continue;
      trees.begin_call();
      const StoredRecord stored = records.read_record(offset);
      // A short record is let through, because insert_entries() decides by whether it reaches the
      // end of every key and can name the key that fails.
      if (!stored.status.successful() && stored.status != status::kShortRecord) {
        lose(FileRole::kData, offset, "record cannot be read (" + status_text(stored.status) + "): freed");
        (void)space_->free_slot(offset, slot.body, slot.length);
        continue;
      }
      // The record was found in another slot through a pointer; remembering that slot keeps the
      // last pass from freeing it.
      if (stored.current != offset) reached.insert(stored.current);
      const FileStatus s = insert_entries(trees, stored);
      if (s.successful()) {
        ++result_.kept;
        continue;
      }
      // A duplicate value or a short record costs just that record. A status outside this group
      // stops the rebuild, and finish() then leaves the header unwritten.
      if (!s.is_nine() && s != status::kDuplicateKey && s != status::kShortRecord) {
        result_.status = s;
        return;
      }
      if (stored.current != offset) reached.erase(stored.current);
      (void)records.delete_record(offset);
    }
    // Needs the first pass to be complete, since a moved record may lie before the pointer slot
    // that leads to it.
    for (const auto& [offset, slot] : slots_) {
      if ((slot.type == RecordType::kMovedUser || slot.type == RecordType::kMovedUserInLargerSlot) &&
          reached.count(offset) == 0) {
        lose(FileRole::kData, offset, "moved record that no pointer record leads to: freed");
        (void)space_->free_slot(offset, slot.body, slot.length);
      }
    }
    if (progress_) progress_(end_, end_, result_.kept);
    // The trees are flushed before finish() writes the header.
    if (const FileStatus s = trees.flush(); !s.successful()) result_.status = s;
  }

  // The entries of one record for every key; nothing inserted (and the
  // loss reported) when the record cannot have them all.
  FileStatus insert_entries(KeyTrees& trees, const StoredRecord& stored) {
    const std::uint64_t home = stored.home;
    // Fixed-slot files point to records by slot number counted from 1: with slots of 82 bytes,
    // offset 164 is slot 3. The others store the byte offset itself.
    const std::uint64_t pointer =
        file_.fixed_slots() ? home / file_.slot_bytes(0) + 1 : home;
    std::vector<std::vector<std::uint8_t>> values(trees.count());
    // First pass, searches only: length and uniqueness are settled for every key before the second
    // pass inserts, so a refusal here leaves no entry of this record in any tree.
    for (std::size_t k = 0; k < trees.count(); ++k) {
      const KeyFormat& key = trees.format(k);
      if (stored.data.size() < file_.keys[k].furthest_end()) {
        lose(FileRole::kData, home, "record of " + std::to_string(stored.data.size()) +
                                        " bytes too short for key " + std::to_string(k) + ": freed");
        return status::kShortRecord;
      }
      values[k].assign(key.key_length, 0);
      key.extract(stored.data, values[k]);
      // Keys that allow duplicates and values the key leaves out of its index cannot conflict, so
      // they need no search.
      if (key.duplicates || key.skips(values[k])) continue;
      PathStack path;
      SearchResult found = SearchResult::kEnd;
      const FileStatus s = trees.tree(k).search(values[k].data(), key.key_length,
                                                SearchMode::kEqual, path, found);
      if (!s.successful()) return s;
      if (found == SearchResult::kEqual) {
        lose(FileRole::kData, home, "value of key " + std::to_string(k) +
                                        " already held by another record: freed");
        return status::kDuplicateKey;
      }
    }
    std::vector<std::uint8_t> counters = stored.counters;
    bool counters_changed = false;
    std::uint32_t counter_at = 0;
    for (std::size_t k = 0; k < trees.count(); ++k) {
      const KeyFormat& key = trees.format(k);
      const std::uint32_t at = counter_at;
      // The position moves on even when the value is skipped below, because the record keeps room
      // for the counter of every key with duplicates. With widths of 4, the second such key is at
      // 4 whether or not the first has an entry.
      if (key.duplicates) counter_at += key.counter_width;
      if (key.skips(values[k])) continue;
      if (key.duplicates && counters.size() >= at + key.counter_width) {
        // Entries of such a key are compared as value plus counter, so the search asks whether
        // this exact pair is already taken.
        std::vector<std::uint8_t> value = values[k];
        value.insert(value.end(), counters.begin() + at, counters.begin() + at + key.counter_width);
        const bool zero = platform::load_be(counters.data() + at, key.counter_width) == 0;
        PathStack path;
        SearchResult found = SearchResult::kEnd;
        FileStatus s = trees.tree(k).search(value.data(), key.compare_width(), SearchMode::kEqual,
                                            path, found);
        if (!s.successful()) return s;
        // A free, nonzero counter is reused, which keeps the record's place among its duplicates.
        // Zero or a counter already taken falls through to an ordinary insert that assigns a new
        // one.
        if (!zero && found != SearchResult::kEqual) {
          s = trees.tree(k).insert_value(value.data(), pointer);
          if (!s.successful()) return s;
          continue;
        }
      }
      InsertOutcome outcome;
      if (const FileStatus s = trees.tree(k).insert(values[k].data(), pointer, outcome);
          !s.successful())
        return s;
      // The assigned counter must go back into the record, or the record and its index entry would
      // disagree.
      if (key.duplicates && counters.size() >= at + key.counter_width) {
        platform::store_be(counters.data() + at, key.counter_width, outcome.counter);
        counters_changed = true;
      }
    }
    if (counters_changed) {
      const std::uint64_t h = file_.slots.header_width;
      // The counters follow the body after another h bytes, in the slot that really holds the
      // record and not in its home slot. With current 4096, h 4 and a body of 120 they start at
      // 4224.
      const std::uint64_t area = stored.current + h + stored.current_body + h;
      if (const FileStatus s = view_->write(FileRole::kData, area, counters); !s.successful())
        return s;
    }
    return status::kOk;
  }

  void finish() {
    if (!result_.status.successful()) return;
    // Free space is flushed first so that the header written below carries the final list heads; a
    // failure here returns before the header is touched.
    if (const FileStatus s = space_->flush(); !s.successful()) {
      result_.status = s;
      return;
    }
    file_.record_count = result_.kept;
    file_.update_marker = 0;
    ++file_.update_counter;
    file_.header_dirty = true;
    result_.status = write_header(file_, *view_);
  }

  IndexStorage& storage_;
  const RebuildProgress& progress_;
  std::unique_ptr<UnmarkedView> view_;
  std::unique_ptr<FreeSpace> space_;
  IndexedFile file_;
  RebuildResult result_;
  std::uint64_t end_ = 0;
  // Keyed by offset, which gives the later passes physical order and lets the free table be looked
  // up directly.
  std::map<std::uint64_t, Slot> slots_;
  // Filled for single files only.
  std::set<std::uint64_t> nodes_;
};

}  // namespace

// An empty progress function is allowed: it is tested before each call.
RebuildResult rebuild_indexed_file(IndexStorage& storage, const RebuildProgress& progress) {
  return Rebuild(storage, progress).run();
}

}  // namespace druv::xfh::idx
