// What the relative operations share: the call's view, slot searches and
// the delivery of a record (see relative_ops.h).
#include <cstring>

#include "compress/dispatch.h"
#include "druv/filecontrol.h"
#include "xfh/rel/relative_compression.h"
#include "xfh/rel/relative_ops.h"
#include "xfh/rel/slot_image.h"

namespace druv::xfh::rel {
namespace {

// Only a slot cut short counts as an error here. Empty slots and the end of the file also map to
// kOk, so a caller must still look at the probe before trusting that a record was found.
FileStatus slot_status(SlotProbe probe) {
  return probe == SlotProbe::kCutShort ? status::kRecordTooLong : status::kOk;
}

// Copies or expands the stored bytes into the record area.
FileStatus expand_into_area(RelativeCall& rc, std::span<const std::uint8_t> stored,
                            std::uint32_t& length) {
  const std::uint32_t max = rc.file.max_record_length;
  std::uint8_t* area = rc.call.fields.record_area;
  if (rc.geometry().compression == 0) {
    // The copy is bounded by the maximum record length: with 100 stored bytes and a maximum of 80,
    // 80 bytes are copied and length becomes 80.
    const std::size_t n = std::min<std::size_t>(stored.size(), max);
    std::memcpy(area, stored.data(), n);
    length = static_cast<std::uint32_t>(n);
    return status::kOk;
  }
  compress::CompressionDispatcher& d = relative_compression();
  if (d.expand_stored(rc.geometry().compression, stored, {area, max}) !=
      compress::ExpandOutcome::kExpanded) {
    return status::kRecordTooLong;
  }
  // The expanded length is known only to the dispatcher and is read after a successful expansion;
  // on failure length keeps the caller's value.
  length = d.record_length();
  return status::kOk;
}

}  // namespace

bool RelativeCall::by_record_address() const {
  return (call.fields.config_flags_5d & DRUV_CF5D_POSITION_BY_ADDRESS) != 0 &&
         call.fields.record_address != kNoRecordAddress;
}

bool RelativeCall::readable() const {
  return open.open_mode == DRUV_OPEN_INPUT || open.open_mode == DRUV_OPEN_IO;
}

bool RelativeCall::writable() const {
  return open.open_mode == DRUV_OPEN_OUTPUT || open.open_mode == DRUV_OPEN_EXTEND ||
         open.open_mode == DRUV_OPEN_IO;
}

void RelativeCall::report(std::uint64_t offset) {
  // The key field takes 32 bits of the record number, while the address keeps the full 64-bit
  // offset.
  call.fields.relative_key = static_cast<std::uint32_t>(geometry().record_number(offset));
  call.fields.record_address = offset;
}

Found search_forward(RelativeCall& rc, std::uint64_t from) {
  Found f;
  const std::uint32_t size = rc.geometry().slot_size;
  // The loop has no bound of its own and ends on a record, a failure or kBeyondEnd. That last case
  // returns status kOk with found false, which read_sequential turns into kEndOfFile.
  for (std::uint64_t at = from;; at += size) {
    const ProbeResult p = rc.store.probe(at);
    f.status = p.status != status::kOk ? p.status : slot_status(p.probe);
    if (f.status != status::kOk || p.probe == SlotProbe::kBeyondEnd) return f;
    if (p.probe == SlotProbe::kRecord) {
      f.found = true;
      f.offset = at;
      f.slot = p.slot;
      return f;
    }
  }
}

Found search_backward(RelativeCall& rc, std::uint64_t from) {
  Found f;
  const SlotGeometry& g = rc.geometry();
  const std::uint64_t slots = rc.store.slot_count();
  if (slots == 0 || from < g.data_start) return f;
  // Slot numbers start at 1, so slot_offset(slots) is the last slot. With 10 slots, the all-ones
  // offset passed for kPositionalLast becomes the offset of slot 10.
  std::uint64_t at = std::min(from, g.slot_offset(slots));
  for (;; at -= g.slot_size) {
    const ProbeResult p = rc.store.probe(at);
    f.status = p.status != status::kOk ? p.status : slot_status(p.probe);
    if (f.status != status::kOk) return f;
    if (p.probe == SlotProbe::kRecord) {
      f.found = true;
      f.offset = at;
      f.slot = p.slot;
      return f;
    }
    // This test comes before the step back, because the unsigned offset must not drop below the
    // first slot. It compares for equality, so `from` has to be a slot start.
    if (at == g.data_start) return f;
  }
}

Found record_at(RelativeCall& rc, std::uint64_t offset, ProbeNeed need) {
  Found f;
  const ProbeResult p = rc.store.probe(offset, need);
  f.status = p.status != status::kOk ? p.status : slot_status(p.probe);
  // An empty slot and one beyond the end get the same status; a read failure or a cut-short slot
  // keeps its own.
  if (f.status == status::kOk && p.probe != SlotProbe::kRecord) f.status = status::kNotFound;
  f.found = f.status == status::kOk;
  f.offset = offset;
  f.slot = p.slot;
  return f;
}

FileStatus deliver_record(RelativeCall& rc, std::span<const std::uint8_t> slot) {
  CallFields& f = rc.call.fields;
  if (f.record_area == nullptr) return status::kUnsupported;
  const SlotContents c = decode_slot(rc.geometry(), slot);
  std::uint32_t length = 0;
  switch (c.kind) {
    case SlotKind::kRecord: {
      // On failure record_length is set to zero, so the caller does not see a length left over
      // from an earlier read.
      const FileStatus s = expand_into_area(rc, c.stored, length);
      if (s != status::kOk) {
        f.record_length = 0;
        return s;
      }
      break;
    }
    case SlotKind::kTooLong:
      // An uncompressed record is delivered cut to the data area; of a
      // compressed one nothing is delivered.
      if (rc.geometry().compression == 0) (void)expand_into_area(rc, c.stored, length);
      // For a compressed record length is still 0 here; for an uncompressed one it is the number
      // of bytes copied.
      f.record_length = static_cast<std::uint16_t>(length);
      return status::kRecordTooLong;
    case SlotKind::kWrongType:
      return status::kWrongRecordHeader;
    case SlotKind::kEmpty:
      return status::kNotFound;
  }
  f.record_length = static_cast<std::uint16_t>(length);
  // The data and its length are already in place at this point: an 8-byte record under a minimum
  // of 10 is delivered with length 8 and kShortRecord.
  if (rc.file.recording_mode == DRUV_RECORDING_VARIABLE && length < rc.file.min_record_length &&
      !rc.file.relaxed_min_check) {
    return status::kShortRecord;
  }
  return status::kOk;
}

}  // namespace druv::xfh::rel
