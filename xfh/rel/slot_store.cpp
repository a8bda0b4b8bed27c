// Physical input and output of relative files (see slot_store.h).
#include "xfh/rel/slot_store.h"

#include <algorithm>
#include <cstring>

#include "xfh/core_state.h"
#include "xfh/physical_files.h"

namespace druv::xfh::rel {
namespace {

constexpr std::uint8_t kSmallestBufferCode = 12;
constexpr std::uint8_t kLargestBufferCode = 16;
// Empty slots are written in pieces of about this size.
constexpr std::size_t kEmptyPiece = 64 * 1024;

std::span<std::byte> as_writable(std::span<std::uint8_t> s) { return std::as_writable_bytes(s); }

}  // namespace

// Code 5 is raised to 12 and gives 4096 bytes; code 20 is lowered to 16 and gives 65536. Zero is
// tested first because the clamp would turn it into 12.
std::uint32_t buffer_bytes(std::uint8_t data_buffer_code) {
  if (data_buffer_code == 0) return 0;
  const std::uint8_t code = std::clamp(data_buffer_code, kSmallestBufferCode, kLargestBufferCode);
  return std::uint32_t{1} << code;
}

SlotStore::SlotStore(FileContext& file) : file_(file), rel_(relative_file(file)) {}

FileStatus SlotStore::refresh_end() {
  if (file_.exclusive || !file_.physical_present) return status::kOk;
  std::uint64_t size = 0;
  const FileStatus s = FileStatus::from_result(physical_files().seek_end(file_.data_handle, size));
  if (s == status::kOk) file_.end_of_file = size;
  return s;
}

// Windows lie end to end from data_start, not from offset 0. With data_start 128 and a capacity of
// 4000, offset 9000 gives 8872 / 4000 = 2 and so base 8128. The offset must not lie before
// data_start, where the unsigned subtraction would wrap, and the capacity must not be 0.
std::uint64_t SlotStore::window_base(std::uint64_t offset) const {
  const std::uint64_t start = rel_.geometry.data_start;
  return start + (offset - start) / rel_.buffer_capacity * rel_.buffer_capacity;
}

std::span<std::uint8_t> SlotStore::work_area(std::size_t size) {
  std::span<std::byte> area = core().header_buffer.get(size);
  if (area.size() < size) return {};
  return {reinterpret_cast<std::uint8_t*>(area.data()), size};
}

FileStatus SlotStore::direct_read(std::uint64_t offset, std::span<std::uint8_t> out) {
  return FileStatus::from_result(
      physical_files().read_file(file_.data_handle, offset, as_writable(out)));
}

FileStatus SlotStore::load_window(std::uint64_t base) {
  // Changes in the window held must reach the file before its bytes are overwritten; if that
  // fails, the old window stays loaded with its changes still marked.
  const FileStatus flushed = flush();
  if (flushed != status::kOk) return flushed;
  DataWindow& w = rel_.window;
  // Cleared before the read, so that a failed read leaves no window marked as loaded over a
  // half-filled buffer.
  w = DataWindow{};
  const std::uint64_t end = file_.end_of_file;
  // With the file ending at 10000, base 8128 and capacity 4000, 1872 bytes are valid. A window at
  // or behind the end gets 0 and is loaded without a read, ready for appended slots.
  const std::uint32_t valid =
      end > base
          ? static_cast<std::uint32_t>(std::min<std::uint64_t>(rel_.buffer_capacity, end - base))
          : 0;
  if (valid > 0) {
    const FileStatus s = direct_read(base, {rel_.buffer(), valid});
    if (s != status::kOk) return s;
  }
  w.loaded = true;
  w.base = base;
  w.valid = valid;
  return status::kOk;
}

FileStatus SlotStore::window_for(std::uint64_t offset, bool& use) {
  use = false;
  if (!buffered()) return status::kOk;
  const DataWindow& w = rel_.window;
  const std::uint64_t cap = rel_.buffer_capacity;
  // Tested against the capacity and not against `valid`: an offset behind the valid bytes still
  // belongs to the window, which lets write() append there and read() report the end of the file.
  if (w.loaded && offset >= w.base && offset - w.base < cap) {
    use = true;
    return status::kOk;
  }
  const std::uint64_t base = window_base(offset);
  // A new window is read only for the first access and for accesses that
  // go on from the window into the next one (or the one before), or from
  // the slot last accessed directly to the one beside it: scans and gap
  // filling.  Accesses elsewhere go to the file directly, so that random
  // access does not move a whole window for each slot.
  if (w.loaded && base != w.base + cap && base + cap != w.base &&
      !continues_direct_access(offset)) {
    rel_.last_direct = offset;
    return status::kOk;
  }
  use = true;
  return load_window(base);
}

bool SlotStore::continues_direct_access(std::uint64_t offset) const {
  const std::uint64_t last = rel_.last_direct;
  if (last == kNoAccess) return false;
  // Slot numbers from the start of the data; a trailer byte counts as its slot.
  const std::uint64_t start = rel_.geometry.data_start;
  const std::uint32_t size = rel_.geometry.slot_size;
  // With data_start 128 and slots of 100 bytes, offset 1028 is slot 9; after it 1128 or 928
  // continues the run, while 1028 again does not.
  const std::uint64_t slot = (offset - start) / size;
  const std::uint64_t last_slot = (last - start) / size;
  return slot == last_slot + 1 || slot + 1 == last_slot;
}

void SlotStore::forget_known_slot(std::uint64_t offset, std::size_t length) {
  KnownSlot& k = rel_.known;
  // Two half-open ranges overlap: for a known slot at 200 of 100 bytes, a write of one byte at 299
  // makes it unknown, one at 300 does not.
  if (k.valid && offset < k.offset + rel_.geometry.slot_size && k.offset < offset + length) {
    k.valid = false;
  }
}

FileStatus SlotStore::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    bool use = false;
    const FileStatus s = window_for(at, use);
    if (s != status::kOk) return s;
    if (!use) {
      const std::size_t n = piece_size(at, out.size() - done);
      const FileStatus direct = direct_read(at, out.subspan(done, n));
      if (direct != status::kOk) {
        // The end of the file is reported as such only when nothing was read; after a first piece
        // the range is cut short, which is another status.
        return done != 0 && direct == status::kEndOfFile ? status::kRecordTooLong : direct;
      }
      done += n;
      continue;
    }
    const DataWindow& w = rel_.window;
    const auto pos = static_cast<std::uint32_t>(at - w.base);
    if (pos >= w.valid) return done == 0 ? status::kEndOfFile : status::kRecordTooLong;
    const std::size_t n = std::min<std::size_t>(out.size() - done, w.valid - pos);
    std::memcpy(out.data() + done, rel_.buffer() + pos, n);
    done += n;
  }
  return status::kOk;
}

std::size_t SlotStore::piece_size(std::uint64_t offset, std::size_t wanted) const {
  if (!buffered()) return wanted;
  const DataWindow& w = rel_.window;
  const bool in_window = w.loaded && offset >= w.base && offset - w.base < rel_.buffer_capacity;
  // With base 4128 and capacity 4000 the window ends at 8128, so 100 bytes wanted at 8100 are cut
  // to 28. write_into_window() relies on this limit to stay inside the buffer.
  const std::uint64_t end = (in_window ? w.base : window_base(offset)) + rel_.buffer_capacity;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, end - offset));
}

FileStatus SlotStore::direct_write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  const FileStatus s = FileStatus::from_result(
      physical_files().write_file(file_.data_handle, offset, std::as_bytes(data)));
  if (s == status::kOk) file_.end_of_file = std::max(file_.end_of_file, offset + data.size());
  return s;
}

FileStatus SlotStore::write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  // Done before the write, so that even a write that fails half way leaves no outdated answer for
  // probe().
  forget_known_slot(offset, data.size());
  std::size_t done = 0;
  while (done < data.size()) {
    const std::uint64_t at = offset + done;
    const std::size_t n = piece_size(at, data.size() - done);
    bool use = false;
    FileStatus s = window_for(at, use);
    if (s == status::kOk) {
      s = use ? write_into_window(at, data.subspan(done, n))
              : direct_write(at, data.subspan(done, n));
    }
    if (s != status::kOk) return s;
    done += n;
  }
  if (buffered() && file_.write_through) return flush();
  return status::kOk;
}

FileStatus SlotStore::write_into_window(std::uint64_t offset, std::span<const std::uint8_t> data) {
  DataWindow& w = rel_.window;
  const auto pos = static_cast<std::uint32_t>(offset - w.base);
  // A window is only written up to the end of the file; should a write
  // ever begin behind it, the bytes between are zero.
  const std::uint32_t from = std::min(pos, w.valid);
  if (pos > w.valid) std::memset(rel_.buffer() + w.valid, 0, pos - w.valid);
  std::memcpy(rel_.buffer() + pos, data.data(), data.size());
  const auto to = static_cast<std::uint32_t>(pos + data.size());
  w.valid = std::max(w.valid, to);
  // One range covers all changes: 100 to 200 and then 500 to 600 become 100 to 600, with the
  // unchanged bytes between written again. A clean window has no start to compare with, so `from`
  // is taken alone.
  w.dirty_from = w.dirty() ? std::min(w.dirty_from, from) : from;
  w.dirty_to = std::max(w.dirty_to, to);
  // The end moves as soon as the bytes are in the buffer, so it can lie beyond the physical end
  // until flush().
  file_.end_of_file = std::max(file_.end_of_file, w.base + to);
  return status::kOk;
}

FileStatus SlotStore::write_empty_slots(std::uint64_t offset, std::uint64_t count) {
  const std::uint32_t slot = rel_.geometry.slot_size;
  const std::uint64_t per_piece = std::max<std::uint64_t>(1, kEmptyPiece / slot);
  const std::uint64_t first_piece = std::min(count, per_piece);
  std::span<std::uint8_t> image = work_area(static_cast<std::size_t>(first_piece * slot));
  if (count != 0 && image.empty()) return status::kNoMemory;
  // Filled once for all pieces: write() takes no work area itself, so the image stays intact
  // through the loop.
  fill_empty_slots(rel_.geometry, image);
  while (count > 0) {
    const std::uint64_t n = std::min(count, first_piece);
    const FileStatus s = write(offset, image.first(static_cast<std::size_t>(n * slot)));
    if (s != status::kOk) return s;
    offset += n * slot;
    count -= n;
  }
  return status::kOk;
}

ProbeResult SlotStore::probe(std::uint64_t offset, ProbeNeed need) {
  ProbeResult r;
  const SlotGeometry& g = rel_.geometry;
  const std::uint64_t end = file_.end_of_file;
  if (offset >= end) return r;
  if (end - offset < g.slot_size) {
    r.probe = SlotProbe::kCutShort;
    return r;
  }
  KnownSlot& known = rel_.known;
  // What was learned holds only in an exclusive file, since another process could change a shared
  // one.
  if (need == ProbeNeed::kKindOnly && known.valid && known.offset == offset && file_.exclusive) {
    r.probe = known.record ? SlotProbe::kRecord : SlotProbe::kEmpty;
    return r;
  }
  bool use = false;
  r.status = window_for(offset, use);
  if (r.status != status::kOk) return r;
  // The trailer byte is read first, so an empty slot costs one byte instead of the whole image.
  if (g.variable_layout && !use) {
    std::uint8_t presence = 0;
    r.status = direct_read(offset + g.presence_offset(), {&presence, 1});
    if (r.status != status::kOk) return r;
    if (!presence_byte_marks_record(presence)) {
      r.probe = SlotProbe::kEmpty;
      if (file_.exclusive) known = KnownSlot{true, offset, false};
      return r;
    }
  }
  if (use) {
    r.slot = {rel_.buffer() + (offset - rel_.window.base), g.slot_size};
  } else {
    std::span<std::uint8_t> image = work_area(g.slot_size);
    if (image.empty()) {
      r.status = status::kNoMemory;
      return r;
    }
    r.status = direct_read(offset, image);
    if (r.status != status::kOk) return r;
    r.slot = image;
  }
  r.probe = presence_byte_marks_record(r.slot[g.presence_offset()]) ? SlotProbe::kRecord
                                                                    : SlotProbe::kEmpty;
  if (!use && file_.exclusive) known = KnownSlot{true, offset, r.probe == SlotProbe::kRecord};
  if (r.probe != SlotProbe::kRecord) r.slot = {};
  return r;
}

FileStatus SlotStore::flush() {
  DataWindow& w = rel_.window;
  if (!w.loaded || !w.dirty()) return status::kOk;
  const std::span<const std::uint8_t> changed{rel_.buffer() + w.dirty_from,
                                              w.dirty_to - w.dirty_from};
  const FileStatus s = FileStatus::from_result(physical_files().write_file(
      file_.data_handle, w.base + w.dirty_from, std::as_bytes(changed)));
  // On failure the changed range stays marked, so a later flush() tries it again.
  if (s == status::kOk) {
    w.dirty_from = w.dirty_to = 0;
  } else {
    drop_partial_slot();
  }
  return s;
}

void SlotStore::drop_partial_slot() {
  if (file_.is_device || file_.is_pipe || !file_.physical_present) return;
  std::uint64_t size = 0;
  if (physical_files().seek_end(file_.data_handle, size) != 0) return;
  const std::uint64_t start = rel_.geometry.data_start;
  // With data_start 128 and slots of 100 bytes, a size of 1178 is cut to 1128. A file no longer
  // than its start holds no slot to trim.
  if (size <= start || (size - start) % rel_.geometry.slot_size == 0) return;
  const std::uint64_t whole =
      start + (size - start) / rel_.geometry.slot_size * rel_.geometry.slot_size;
  // A write of no bytes ends the file at its offset.
  (void)physical_files().write_file(file_.data_handle, whole, {});
}

void SlotStore::drop_window() { rel_.window = DataWindow{}; }

void SlotStore::cut_back(std::uint64_t end) {
  DataWindow& w = rel_.window;
  // The window is changed first and without a flush, so nothing behind `end` can be written out
  // later.
  if (w.loaded && w.base >= end) {
    w = DataWindow{};
  } else if (w.loaded && w.base + w.valid > end) {
    const auto keep = static_cast<std::uint32_t>(end - w.base);
    w.valid = keep;
    w.dirty_to = std::min(w.dirty_to, keep);
    // With base 4128, changes at 2000 to 3000 and `end` at 5128, 1000 bytes are kept; the changed
    // range becomes 2000 to 1000 and is therefore cleared.
    if (w.dirty_from >= w.dirty_to) w.dirty_from = w.dirty_to = 0;
  }
  rel_.known = KnownSlot{};
  file_.end_of_file = end;
  if (file_.is_device || file_.is_pipe || !file_.physical_present) return;
  std::uint64_t size = 0;
  // A file shorter than `end`, whose last slots may still be in the buffer, is left alone: the
  // write below would lengthen it.
  if (physical_files().seek_end(file_.data_handle, size) != 0 || size <= end) return;
  // A write of no bytes ends the file at its offset.
  (void)physical_files().write_file(file_.data_handle, end, {});
}

}  // namespace druv::xfh::rel
