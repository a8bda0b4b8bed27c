// Records of variable record sequential files: after the 128-byte file
// header, one stored record after the other, each a slot of the record
// format shared with relative and indexed data:
//
//   OFFSET   WIDTH      CONTENT
//   0        H          RecordHeader: type 4 and the stored length n (a
//                       deleted record: type 2 and the body size)
//   H        n          the record, or its compressed form
//   H + n    b - n      zero, up to the body size b = round(n) (H + b a
//                       multiple of 4, b at least 4)
//
// Reading skips deleted records (type 2) and system records (type 3, the
// file header among them); types 5 and 8 carry the extra-byte count after
// the data (2 bytes) and are read as user records too.  Other types are
// 9/077.  A record cut off by the end of the file ends the data.
//
// Threads: the core handler's rules.
#pragma once

#include <cstdint>
#include <span>

#include "compress/dispatch.h"
#include "xfh/call.h"
#include "xfh/seq/seq_io.h"

namespace druv::xfh::seq {

// The process's compression dispatcher for sequential files.
compress::CompressionDispatcher& seq_compression();

struct StoredRecord {
  std::uint64_t offset = 0;
  record::RecordType type = record::RecordType::kInvalid;
  std::uint32_t stored_length = 0;  // the header's length
  std::uint64_t size = 0;           // header plus body
};

enum class Scan : std::uint8_t { kFound, kEnd, kFailed };

// The slot at `offset`: its header, and the bytes it occupies.  kEnd at or
// beyond the end of the data (or when the slot is cut off by it).
[[nodiscard]] Scan slot_at(SeqIo& io, std::uint64_t offset, StoredRecord& out);

// The first user record at or after `offset` (deleted and system records
// skipped).  9/077 (kFailed) for a slot of another type.
[[nodiscard]] Scan next_user_record(SeqIo& io, std::uint64_t offset, StoredRecord& out);

// Delivers the record into `area` (its size is the maximum record length):
// expanded when the file compresses; cut to the area with 9/018 when
// longer; "04" when shorter than `min_length` and the check is not relaxed.
// Sets record_length.  False when a read failed.
[[nodiscard]] bool deliver(Call& call, SeqIo& io, const StoredRecord& r,
                           std::span<std::uint8_t> area);

// The stored form of `data`: `data` itself, or its compressed form in the
// dispatcher's area.  Empty with the status set ("44", 9/173, 9/105).
[[nodiscard]] bool stored_form(Call& call, const SeqFile& seq, std::span<const std::uint8_t> data,
                               std::span<const std::uint8_t>& stored);

// Appends a type-4 record with `stored` bytes; its offset in `at`.
[[nodiscard]] bool append_record(SeqIo& io, std::span<const std::uint8_t> stored,
                                 std::uint64_t& at);

// Marks the slot at `r` deleted (type 2, its body size).
[[nodiscard]] bool mark_deleted(SeqIo& io, const StoredRecord& r);

}  // namespace druv::xfh::seq
