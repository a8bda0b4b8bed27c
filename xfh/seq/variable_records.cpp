// Stored records of variable record sequential files (layout in
// variable_records.h).
#include "xfh/seq/variable_records.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/endian.h"
#include "xfh/core_state.h"

namespace druv::xfh::seq {
namespace {

using record::RecordType;

constexpr std::uint32_t kExtraCountWidth = 2;

bool header_at(SeqIo& io, std::uint64_t offset, std::size_t width, record::RecordHeader& h) {
  std::array<std::uint8_t, 4> bytes{};
  if (!io.read_at(offset, std::span(bytes).first(width))) return false;
  h = *record::decode_record_header(bytes, width);
  return true;
}

}  // namespace

// Made at first use and never destroyed. deliver and stored_form share this one object and pick up
// their results from it after the call, so a result has to be used before the next record is
// compressed or expanded.
compress::CompressionDispatcher& seq_compression() {
  static compress::CompressionDispatcher* d = new compress::CompressionDispatcher;
  return *d;
}

Scan slot_at(SeqIo& io, std::uint64_t offset, StoredRecord& out) {
  const SeqFile& seq = io.seq();
  const std::size_t width = seq.geometry.header_width;
  // A header that does not fit before the end of the data counts as the end, not as a read error,
  // and no read is tried.
  if (offset + width > io.end()) return Scan::kEnd;
  record::RecordHeader h;
  if (!header_at(io, offset, width, h)) return Scan::kFailed;
  out.offset = offset;
  out.type = h.type;
  out.stored_length = h.length;
  std::uint64_t body = h.length;
  if (record::is_user_record(h.type)) {
    // The slot is larger than its data because of the padding: with a 4-byte header, a stored
    // length of 5 gives a body of 8 and a slot of 12 bytes.
    body = seq.geometry.body_size(h.length);
    if (record::has_extra_count(h.type)) {
      std::uint8_t extra[kExtraCountWidth];
      if (offset + width + h.length + kExtraCountWidth > io.end()) return Scan::kEnd;
      if (!io.read_at(offset + width + h.length, extra)) return Scan::kFailed;
      // The count read after the data replaces the rounding: length 10 with a count of 6 makes a
      // body of 16.
      body = std::uint64_t{h.length} + platform::load_be16(extra);
    }
  }
  out.size = width + body;
  // Only the header and a user record's data must lie before the end. A last record that lacks
  // just its padding is still found, and a skipped slot that runs past the end makes the next
  // lookup return kEnd.
  if (offset + width + (record::is_user_record(h.type) ? h.length : 0) > io.end()) {
    return Scan::kEnd;
  }
  return Scan::kFound;
}

// Walks slot by slot, each step adding the size slot_at worked out, so one wrong size would put
// every later header read out of step. Reaching the end sets no status here; a slot of an
// unexpected type does.
Scan next_user_record(SeqIo& io, std::uint64_t offset, StoredRecord& out) {
  for (;;) {
    const Scan s = slot_at(io, offset, out);
    if (s != Scan::kFound) return s;
    if (record::is_user_record(out.type)) return Scan::kFound;
    if (out.type != RecordType::kDeleted && out.type != RecordType::kSystem) {
      (void)io.call().fail(status::kWrongRecordHeader);
      return Scan::kFailed;
    }
    offset += out.size;
  }
}

// Length trouble and data that does not expand set the status but still return true, so the result
// alone does not tell that the record is whole. False is left for a failed read or a work area
// that cannot be had.
bool deliver(Call& call, SeqIo& io, const StoredRecord& r, std::span<std::uint8_t> area) {
  const SeqFile& seq = io.seq();
  const std::uint64_t data_at = r.offset + seq.geometry.header_width;
  std::uint32_t length = 0;
  bool too_long = false;
  if (seq.compressed) {
    // No routine's stored form is longer than the stored-length limit: a
    // longer header is damage, and no work area is taken for it.
    if (r.stored_length > compress::stored_length_limit(call.file->max_record_length)) {
      (void)call.fail(status::kRecordTooLong);
      call.fields.record_length = 0;
      return true;
    }
    // The compressed bytes pass through the core's header_buffer on their way to `area`. A span
    // smaller than asked for is how a lack of memory shows.
    std::span<std::byte> work = core().header_buffer.get(r.stored_length);
    if (work.size() < r.stored_length) return call.fail(status::kNoMemory);
    std::span<std::uint8_t> stored(reinterpret_cast<std::uint8_t*>(work.data()), r.stored_length);
    if (!io.read_at(data_at, stored)) return false;
    if (seq_compression().expand_stored(seq.compression, stored, area) !=
        compress::ExpandOutcome::kExpanded) {
      (void)call.fail(status::kRecordTooLong);
      call.fields.record_length = 0;
      return true;
    }
    length = seq_compression().record_length();
    // Must be decided before the next line cuts the length. An expanded length of 100 for an area
    // of 80 ends as record_length 80 with the too-long status.
    too_long = length > area.size();
    length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(area.size()));
  } else {
    length = std::min<std::uint32_t>(r.stored_length, static_cast<std::uint32_t>(area.size()));
    too_long = r.stored_length > area.size();
    // Reads no more than fits, straight into the caller's area; the bytes of the area after
    // `length` are not touched here.
    if (!io.read_at(data_at, area.first(length))) return false;
  }
  call.fields.record_length = static_cast<std::uint16_t>(length);
  if (too_long) {
    (void)call.fail(status::kRecordTooLong);
  } else if (length < call.file->min_record_length && !call.file->relaxed_min_check) {
    call.note(status::kShortRecord);
  }
  return true;
}

// `stored` owns nothing: it points at the caller's data, or into the dispatcher when the file
// compresses. Either must stay unchanged until the bytes are written.
bool stored_form(Call& call, const SeqFile& seq, std::span<const std::uint8_t> data,
                 std::span<const std::uint8_t>& stored) {
  if (!seq.compressed) {
    stored = data;
    return true;
  }
  compress::CompressionDispatcher& d = seq_compression();
  switch (d.compress_for_storing(seq.compression, data, 0, call.file->max_record_length)) {
    case compress::StoreOutcome::kStored:
      stored = d.stored_with_header_room().first(d.stored_length());
      return true;
    case compress::StoreOutcome::kTooLong:
      return call.fail(status::kRecordLengthInvalid);
    case compress::StoreOutcome::kRoutineMissing:
      return call.fail(status::kCompressionMissing);
    case compress::StoreOutcome::kNoMemory:
      return call.fail(status::kNoMemory);
  }
  return call.fail(status::kNoMemory);
}

bool append_record(SeqIo& io, std::span<const std::uint8_t> stored, std::uint64_t& at) {
  const SeqFile& seq = io.seq();
  const std::size_t width = seq.geometry.header_width;
  std::array<std::uint8_t, 4> header{};
  // Encoded before anything is appended, so a length the header cannot hold fails with the file
  // unchanged.
  if (!record::encode_record_header({RecordType::kUser, static_cast<std::uint32_t>(stored.size())},
                                    width, header)) {
    return io.call().fail(status::kRecordLengthInvalid);
  }
  static constexpr std::array<std::uint8_t, 8> kZeros{};
  // Zeros up to the body size, 3 of them for 5 stored bytes after a 4-byte header. The count must
  // not exceed the size of kZeros.
  const std::uint64_t pad = seq.geometry.body_size(stored.size()) - stored.size();
  // Taken before the sink writes, while the end is still where the new record will start.
  at = io.end();
  AppendSink sink(io);
  sink.put(std::span(header).first(width));
  sink.put(stored);
  sink.put(std::span(kZeros).first(static_cast<std::size_t>(pad)));
  return sink.finish();
}

bool mark_deleted(SeqIo& io, const StoredRecord& r) {
  const std::size_t width = io.seq().geometry.header_width;
  std::array<std::uint8_t, 4> header{};
  // For a deleted slot the header's length means the whole body, padding included. A record of
  // length 5 in a 12-byte slot with a 4-byte header is marked with 8; keeping 5 would send the
  // next scan into the padding. Only the header is rewritten.
  const auto body = static_cast<std::uint32_t>(r.size - width);
  if (!record::encode_record_header({RecordType::kDeleted, body}, width, header)) {
    return io.call().fail(status::kWrongRecordHeader);
  }
  return io.write_at(r.offset, std::span(header).first(width));
}

}  // namespace druv::xfh::seq
