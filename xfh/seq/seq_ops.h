// The operations of the sequential organisations on an open file, as the
// dispatch of sequential.cpp calls them, and the helpers they share.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/call.h"
#include "xfh/seq/line_codec.h"
#include "xfh/seq/seq_io.h"
#include "xfh/seq/seq_state.h"

namespace druv::xfh::seq {

inline SeqOpen& state_of(Call& call) { return seq_open(*call.open); }
inline const OpenOptions& options_of(Call& call) { return state_of(call).options; }

// One record found by a read.
struct Found {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t stored_length = 0;  // variable files
  std::uint32_t text_length = 0;    // line files
  std::uint64_t text_offset = 0;
  std::uint8_t terminator_length = 0;
};

// The caller's record area (max_record_length bytes).
[[nodiscard]] std::span<std::uint8_t> record_area(Call& call);

// Line read options from the call's status_flags_21 and flags_23.
[[nodiscard]] LineReadOptions line_read_options(const Call& call, const SeqFile& seq);

// Reads the record that starts at (variable files: the first user record
// at or after) `offset` into `area`, setting record_length.  kEnd when
// there is none.  `exact`: a variable record must start at `offset`
// ("23" when the slot there is deleted or not a record).
[[nodiscard]] bool read_record(Call& call, SeqIo& io, std::uint64_t offset,
                               std::span<std::uint8_t> area, bool exact, Found& found, bool& end);

// Record-address mode for this call: config_flags_5d 0x40 and an address.
[[nodiscard]] bool record_address_mode(const Call& call);

// Stores `offset` as the call's record address.
void set_record_address(Call& call, std::uint64_t offset);

void read_next(Call& call);
void read_random(Call& call);
void read_by_address(Call& call);
void positioned_read(Call& call);
void get_record_address(Call& call);
void write_record(Call& call);
void rewrite_record(Call& call);
void delete_record(Call& call);
void start(Call& call);
void special_operation(Call& call);
// Multiple unit files: CLOSE REEL/UNIT, and READ NEXT that goes on into
// the next unit at the end of one from which more follow.
void close_reel(Call& call);
void read_next_across_units(Call& call);
// 00 02: the file ends at the record relative_key names.
void truncate_file(Call& call);

}  // namespace druv::xfh::seq
