/*
 * Writes, reads, rewrites and deletes user records in the slots of an indexed file. On the way out
 * a record is checked for length, brought into its stored form, given a slot by the free space
 * object and written as one complete image. On the way in the slot's header is decoded first,
 * since it alone tells how large the slot is, and then the whole slot is read and expanded.
 * Rewriting and deleting begin with such a read, because the old slot sizes decide what is
 * overwritten, moved or freed.
 */
#include "xfh/idx/data_records.h"

#include <algorithm>

#include "compress/dispatch.h"
#include "platform/endian.h"

namespace druv::xfh::idx {
namespace {

using record::RecordType;

const FileStatus kDamaged = FileStatus::nine(41);
// Besides a pointer out of range, this answers a stored record that cannot be expanded or that
// comes out longer than the maximum.
const FileStatus kBadPointer = FileStatus::nine(18);
const FileStatus kBadTarget = FileStatus::nine(77);

// One dispatcher serves all indexed files and is never destroyed. Its result buffers are shared
// too, so callers take what they need before the next compression or expansion.
compress::CompressionDispatcher& indexed_compression() {
  static compress::CompressionDispatcher* dispatcher = new compress::CompressionDispatcher;
  return *dispatcher;
}

bool moved_type(RecordType t) {
  return t == RecordType::kMovedUser || t == RecordType::kMovedUserInLargerSlot;
}

RecordType type_for(bool moved, bool larger) {
  if (moved) return larger ? RecordType::kMovedUserInLargerSlot : RecordType::kMovedUser;
  return larger ? RecordType::kUserInLargerSlot : RecordType::kUser;
}

}  // namespace

// An empty result means that a header could not be encoded. The body must be at least as long as
// the stored data, because the extra count is their difference: 90 stored bytes in a body of 100
// record a count of 10.
std::vector<std::uint8_t> slot_image(const IndexedFile& f, RecordType type,
                                     std::span<const std::uint8_t> stored, std::uint64_t body,
                                     std::span<const std::uint8_t> counters) {
  if (f.fixed_slots()) {
    // These slots have no header to hold a length, so a short record is padded with spaces and the
    // newline bytes always fall at the end of the slot.
    std::vector<std::uint8_t> slot(f.slot_bytes(0), ' ');
    std::copy_n(stored.begin(), std::min<std::size_t>(stored.size(), f.max_record_length), slot.begin());
    if (f.format == 1) {
      slot.back() = '\n';
    } else {
      slot[slot.size() - 2] = '\r';
      slot.back() = '\n';
    }
    return slot;
  }
  const std::size_t h = f.slots.header_width;
  std::vector<std::uint8_t> slot(f.slot_bytes(body), 0);
  // A pointer record states its whole body as its length, because its data is just the offset and
  // would not reveal the size of the slot. Other types state the stored length, and read_head
  // works out the body from it.
  const std::uint32_t length =
      type == RecordType::kPointer ? static_cast<std::uint32_t>(body) : static_cast<std::uint32_t>(stored.size());
  if (!record::encode_record_header({type, length}, h, slot)) return {};
  std::copy(stored.begin(), stored.end(), slot.begin() + static_cast<std::ptrdiff_t>(h));
  if (record::has_extra_count(type)) {
    platform::store_be(slot.data() + h + stored.size(), f.slots.extra_count_width, body - stored.size());
  }
  if (f.counter_area != 0) {
    // The counter area follows the full body, not the stored data, so it stays in place when a
    // shorter record is written into the same slot.
    std::uint8_t* area = slot.data() + h + body;
    if (!record::encode_record_header({RecordType::kCounterArea, f.counter_bytes}, h,
                                      std::span<std::uint8_t>(area, f.counter_area)))
      return {};
    std::copy_n(counters.begin(), std::min<std::size_t>(counters.size(), f.counter_bytes), area + h);
  }
  return slot;
}

std::vector<std::uint8_t> leaf_record(const IndexedFile& f, std::span<const std::uint8_t> record,
                                      std::span<const std::uint8_t> counters) {
  std::vector<std::uint8_t> out(f.counter_bytes, 0);
  std::copy_n(counters.begin(), std::min<std::size_t>(counters.size(), f.counter_bytes), out.begin());
  if (f.variable) {
    // The length goes high byte first: a record of 300 bytes is preceded by 0x01 0x2C.
    out.push_back(static_cast<std::uint8_t>(record.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(record.size()));
  }
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

// Fixed-length files accept exactly the maximum. Relaxing lifts the lower bound of variable files
// and leaves the upper one in force.
FileStatus DataRecords::check_length(std::size_t length) const {
  if (!file_.variable) return length == file_.max_record_length ? status::kOk : status::kRecordLengthInvalid;
  if (length > file_.max_record_length) return status::kRecordLengthInvalid;
  if (!relaxed_ && length < file_.min_record_length) return status::kRecordLengthInvalid;
  return status::kOk;
}

FileStatus DataRecords::stored_form(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out) {
  // Formats with fixed slots store records as they are, even if the file names a compression.
  if (file_.compression == 0 || file_.fixed_slots()) {
    out.assign(record.begin(), record.end());
    return status::kOk;
  }
  compress::CompressionDispatcher& d = indexed_compression();
  switch (d.compress_for_storing(file_.compression, record, 0, file_.max_record_length)) {
    case compress::StoreOutcome::kStored: break;
    case compress::StoreOutcome::kTooLong: return status::kRecordLengthInvalid;
    case compress::StoreOutcome::kRoutineMissing: return FileStatus::nine(173);
    case compress::StoreOutcome::kNoMemory: return FileStatus::nine(105);
  }
  const std::span<std::uint8_t> area = d.stored_with_header_room();
  // Copied out because the area belongs to the shared dispatcher.
  out.assign(area.begin(), area.begin() + d.stored_length());
  return status::kOk;
}

bool DataRecords::slot_inside(std::uint64_t offset, std::uint64_t body) const {
  const std::uint64_t bytes = file_.slot_bytes(body);
  // The offset is compared with the end first, so the subtraction cannot wrap, and no sum is
  // formed that could overflow. With the end at 1000 and offset 960, a slot of 40 bytes fits and
  // one of 41 does not.
  return offset >= file_.data_start() && offset <= file_.end_of_data &&
         bytes <= file_.end_of_data - offset;
}

FileStatus DataRecords::write_slot(std::uint64_t offset, RecordType type,
                                   std::span<const std::uint8_t> stored, std::uint64_t body,
                                   std::span<const std::uint8_t> counters) {
  const std::vector<std::uint8_t> slot = slot_image(file_, type, stored, body, counters);
  // An image that could not be built is refused before storage is touched.
  if (slot.empty()) return status::kRecordLengthInvalid;
  return storage_.write(FileRole::kData, offset, slot);
}

WrittenRecord DataRecords::write_record(std::span<const std::uint8_t> record,
                                        std::span<const std::uint8_t> counters) {
  WrittenRecord w;
  if (file_.records_in_leaves()) {
    w.status = status::kUnsupported;
    return w;
  }
  w.status = check_length(record.size());
  if (!w.status.successful()) return w;
  std::vector<std::uint8_t> stored;
  w.status = stored_form(record, stored);
  if (!w.status.successful()) return w;
  // Files with fixed-length records use the same body for each new slot, however short the
  // compressed data is.
  const std::uint64_t body = file_.variable ? file_.body_size(stored.size()) : file_.fixed_body();
  const SlotAllocation a = space_.allocate_slot(body);
  w.status = a.status;
  if (!w.status.successful()) return w;
  // A body larger than the data calls for needs the type with an extra count; without it a reader
  // would derive too small a slot from the length.
  const RecordType type = body > file_.body_size(stored.size()) ? RecordType::kUserInLargerSlot : RecordType::kUser;
  w.status = write_slot(a.offset, type, stored, body, counters);
  // Only an append is taken back here, so that the end of data does not cover a slot that was
  // never written.
  if (!w.status.successful() && a.appended) space_.undo_append(a.offset);
  w.offset = a.offset;
  return w;
}

// Finds type, length and body without reading the whole slot. Each size is checked before it is
// used to read further, and callers must test the status before trusting type or body.
DataRecords::SlotHead DataRecords::read_head(std::uint64_t offset) {
  SlotHead head;
  const std::size_t h = file_.slots.header_width;
  // The body is not known yet, so the smallest possible slot must fit before even the header is
  // read.
  if (!slot_inside(offset, file_.slots.minimum_body())) {
    head.status = kDamaged;
    return head;
  }
  std::vector<std::uint8_t> bytes(h);
  head.status = storage_.read(FileRole::kData, offset, bytes);
  if (!head.status.successful()) return head;
  const auto decoded = record::decode_record_header(bytes, h);
  if (!decoded) {
    head.status = kDamaged;
    return head;
  }
  head.type = decoded->type;
  head.length = decoded->length;
  // The upper limit for a body allows for compression, so it can differ from the plain maximum
  // record length.
  const std::uint64_t largest = file_.body_size(record::sizing_length(file_.max_record_length, file_.compression != 0));
  if (head.type == RecordType::kPointer) {
    head.body = head.length;
    if (head.body < file_.slots.pointer_width || head.body > largest) head.status = kDamaged;
    return head;
  }
  if (!record::is_user_record(head.type)) {
    head.status = kDamaged;
    return head;
  }
  head.body = file_.variable ? file_.body_size(head.length) : file_.fixed_body();
  if (record::has_extra_count(head.type)) {
    const std::size_t x = file_.slots.extra_count_width;
    std::vector<std::uint8_t> extra(x);
    // The count sits directly after the stored data, so the length must be plausible before it is
    // used to locate the count.
    if (head.length > largest || !slot_inside(offset, head.length + x)) {
      head.status = kDamaged;
      return head;
    }
    head.status = storage_.read(FileRole::kData, offset + h + head.length, extra);
    if (!head.status.successful()) return head;
    // A length of 90 with a count of 10 gives a body of 100, which undoes what slot_image wrote.
    head.body = head.length + platform::load_be(extra.data(), x);
  }
  if (head.body > largest && file_.variable) head.status = kDamaged;
  return head;
}

FileStatus DataRecords::read_slot(std::uint64_t offset, const SlotHead& head, StoredRecord& out) {
  if (!slot_inside(offset, head.body)) return kDamaged;
  std::vector<std::uint8_t> slot(file_.slot_bytes(head.body));
  FileStatus s = storage_.read(FileRole::kData, offset, slot);
  if (!s.successful()) return s;
  const std::size_t h = file_.slots.header_width;
  // The span below would otherwise run past the body into the counter area or beyond the buffer.
  if (head.length > head.body) return kDamaged;
  const std::uint32_t length = head.length;
  out.stored_length = length;
  const std::span<const std::uint8_t> stored(slot.data() + h, length);
  if (file_.compression != 0) {
    // Expansion needs room for the longest record; the buffer is then cut to the length the
    // dispatcher reports.
    out.data.assign(file_.max_record_length, 0);
    if (indexed_compression().expand_stored(file_.compression, stored, out.data) !=
        compress::ExpandOutcome::kExpanded)
      return kBadPointer;
    out.data.resize(indexed_compression().record_length());
  } else {
    out.data.assign(stored.begin(), stored.end());
  }
  if (out.data.size() > file_.max_record_length) {
    // The shortened data is still handed back along with the failing status.
    out.data.resize(file_.max_record_length);
    s = kBadPointer;
  } else if (file_.variable && !relaxed_ && out.data.size() < file_.min_record_length) {
    // "04" belongs to the successful class, so the record and its counters are complete.
    s = status::kShortRecord;
  }
  // The second header width in the sum skips the counter area's own header.
  if (file_.counter_area != 0)
    out.counters.assign(slot.begin() + static_cast<std::ptrdiff_t>(h + head.body + h),
                        slot.begin() + static_cast<std::ptrdiff_t>(h + head.body + h + file_.counter_bytes));
  return s;
}

// Follows at most one pointer. On return home and current name the two slots, equal if the record
// has not moved, and type stays that of the home slot even when the data came from elsewhere.
StoredRecord DataRecords::read_record(std::uint64_t home) {
  StoredRecord out;
  out.home = out.current = home;
  if (file_.records_in_leaves()) {
    out.status = status::kUnsupported;
    return out;
  }
  if (file_.fixed_slots()) {
    const std::uint64_t size = file_.slot_bytes(0);
    // Slots of one size follow each other from offset 0, so a home must be a multiple of that
    // size: with slots of 81 bytes, 162 is accepted and 160 is not.
    if (home >= file_.end_of_data || home % size != 0 || size > file_.end_of_data - home) {
      out.status = kDamaged;
      return out;
    }
    std::vector<std::uint8_t> slot(size);
    out.status = storage_.read(FileRole::kData, home, slot);
    if (!out.status.successful()) return out;
    const bool intact = file_.format == 1 ? slot.back() == '\n'
                                          : slot[size - 2] == '\r' && slot.back() == '\n';
    if (!intact) {
      out.status = kDamaged;
      return out;
    }
    out.type = RecordType::kUser;
    out.data.assign(slot.begin(), slot.begin() + file_.max_record_length);
    out.home_body = out.current_body = file_.max_record_length;
    return out;
  }
  const SlotHead head = read_head(home);
  out.status = head.status;
  if (!out.status.successful()) return out;
  out.type = head.type;
  out.home_body = out.current_body = head.body;
  if (moved_type(head.type)) {
    out.status = kDamaged;  // only a pointer record leads to a moved record
    return out;
  }
  if (head.type != RecordType::kPointer) {
    out.status = read_slot(home, head, out);
    return out;
  }
  std::vector<std::uint8_t> pointer(file_.slots.pointer_width);
  out.status = storage_.read(FileRole::kData, home + file_.slots.header_width, pointer);
  if (!out.status.successful()) return out;
  out.current = platform::load_be(pointer.data(), pointer.size());
  // Tested here so that a pointer out of range answers 9/018; read_head would report it as 9/041.
  if (out.current < file_.data_start() || out.current >= file_.end_of_data) {
    out.status = kBadPointer;
    return out;
  }
  const SlotHead target = read_head(out.current);
  if (!target.status.successful() || !moved_type(target.type)) {
    // A damaged target, or one of the wrong type, becomes 9/077, while a storage failure keeps its
    // own status.
    out.status = target.status == kDamaged || target.status.successful() ? kBadTarget : target.status;
    return out;
  }
  out.current_body = target.body;
  out.status = read_slot(out.current, target, out);
  return out;
}

// Compares the new body n with the home body o and the current body p. With o = 100 and p = 150
// for a moved record, n = 90 goes back home, n = 140 stays in the moved slot, and n = 200 takes a
// new slot to which the home pointer is redirected.
FileStatus DataRecords::rewrite_record(std::uint64_t home, std::span<const std::uint8_t> record,
                                       std::span<const std::uint8_t> counters) {
  FileStatus s = check_length(record.size());
  if (!s.successful()) return s;
  // Supplies the slot sizes and shows that home holds a live record before anything is
  // overwritten.
  const StoredRecord old = read_record(home);
  if (!old.status.successful() && old.status != status::kShortRecord) return old.status;
  if (file_.fixed_slots()) {
    const std::vector<std::uint8_t> slot = slot_image(file_, RecordType::kUser, record, 0, {});
    return storage_.write(FileRole::kData, home, slot);
  }
  std::vector<std::uint8_t> stored;
  s = stored_form(record, stored);
  if (!s.successful()) return s;
  const bool moved = old.current != home;
  const std::uint64_t n = file_.variable ? file_.body_size(stored.size()) : file_.fixed_body();
  const std::uint64_t o = old.home_body;
  const std::uint64_t p = old.current_body;
  if (n <= o) {
    // The home slot keeps its size o, so smaller data is marked as lying in a larger slot. The
    // moved slot is freed only after this write has replaced the pointer to it.
    s = write_slot(home, type_for(false, n < o), stored, o, counters);
    if (s.successful() && moved) s = space_.free_slot(old.current, p, old.stored_length);
    return s;
  }
  if (moved && n <= p) return write_slot(old.current, type_for(true, n < p), stored, p, counters);
  const SlotAllocation a = space_.allocate_slot(n);
  if (!a.status.successful()) return a.status;
  // The new copy is written before the pointer, so a failure here leaves home still leading to the
  // old data. The slot was requested with exactly n bytes, so no extra count is needed.
  s = write_slot(a.offset, RecordType::kMovedUser, stored, n, counters);
  if (!s.successful()) {
    if (a.appended) space_.undo_append(a.offset);
    return s;
  }
  std::vector<std::uint8_t> pointer(file_.slots.pointer_width);
  platform::store_be(pointer.data(), pointer.size(), a.offset);
  // The pointer takes the full home body o, which keeps the slot's size on file for a later
  // return. The previous moved slot is freed last, when home no longer refers to it.
  s = write_slot(home, RecordType::kPointer, pointer, o, counters);
  if (s.successful() && moved) s = space_.free_slot(old.current, p, old.stored_length);
  return s;
}

FileStatus DataRecords::delete_record(std::uint64_t home) {
  const StoredRecord old = read_record(home);
  if (!old.status.successful() && old.status != status::kShortRecord) return old.status;
  FileStatus s = status::kOk;
  // The moved slot goes first; if that fails, the home slot is left in place with its pointer.
  if (old.current != home) s = space_.free_slot(old.current, old.current_body, old.stored_length);
  if (!s.successful()) return s;
  // For a moved record, stored_length was read from the other slot; the home slot holds a pointer
  // record, whose length is its body.
  const std::uint32_t length = old.current != home ? static_cast<std::uint32_t>(old.home_body) : old.stored_length;
  return space_.free_slot(home, old.home_body, length);
}

}  // namespace druv::xfh::idx
