// File status routines for modules that keep their own files: a pending file
// error per thread, turned into a two-byte file status by one of two
// 32-entry tables, and the conversion of "9/nnn" statuses into two digits.
//
// Pending error index -> status (newer two-digit form / older form):
//    0 "00"/"00"    1 "02"/"02"    2 "04"/"00"    3 "05"/"00"
//    4 "07"/"00"    5 "10"/"10"    6 "14"/9/196   7 "21"/"21"
//    8 "22"/"22"    9 "23"/"23"   10 "24"/"24"   11 "30"/9/033
//   12 9/018/9/018 13 "34"/9/194  14 "35"/9/013  15 "37"/9/037
//   16 "38"/9/210  17 "39"/9/139  18 "41"/9/141  19 "42"/9/142
//   20 "43"/9/143  21 "44"/9/139  22 "46"/9/146  23 "47"/9/147
//   24 "48"/9/148  25 "49"/9/149  26 9/065       27 9/068
//   28 "9" + the operating-system error   29 9/043   30 9/126   31 9/009
// An index above 31 is taken as 11 (permanent error).
//
// Two-digit conversion of "9" + byte (when switch Q bit 0 is set or the
// current program asks for two-digit statuses): 13 35 37 139 182 183 188
// give "94"; 65 68 "99"; 71 "98"; 138 210 "93"; 141 "92"; 142 "91";
// 143 147 148 149 "90"; 146 "96"; 194 "34"; every other byte "30".
//
// Threads: each thread has its own file-error record (thread-local, created
// on first use); the tables are constant.
#pragma once

#include <array>
#include <cstdint>

namespace druv::rtcore {

using TwoByteStatus = std::array<std::uint8_t, 2>;

inline constexpr std::uint32_t kPendingOsError = 28;

struct FileErrorRecord {
  std::uint32_t pending_index = 0;
  std::uint32_t last_os_error = 0;  // 0: none recorded
};

// The calling thread's record.
FileErrorRecord& thread_file_error();

// The status for a pending error, before the two-digit conversion.
// `current` is the file's status as it stands; `os_error_byte` the byte used
// for index 28.
TwoByteStatus pending_error_status(std::uint32_t index, bool newer_form, TwoByteStatus current,
                                   std::uint8_t os_error_byte);

// The two digits for "9" followed by `error`.
TwoByteStatus two_digit_status(std::uint8_t error);

// qV_fh_set_id_stat's rule: converts a "9" status when `two_digits` holds.
TwoByteStatus identify_status(TwoByteStatus status, bool two_digits);
// True when switch Q bit 0 is set or the current program asks for two
// digits.
bool two_digit_statuses_wanted();

// The operating-system error byte of index 28: the thread's recorded error,
// or the C library's current error number mapped to a run-time error.
std::uint8_t os_error_byte(const FileErrorRecord& record, int errno_value);

// Sets the status (bytes 0-1) of a FileControl record from the thread's
// pending error, choosing the form by status_flags_21 (byte 0x21) bit 0x80.
void set_status_from_pending_error(std::uint8_t* file_control);

// qV_fh_set_lasterror: records `error` for the thread and in the current
// program's context; raises internal error 200 when there is no program.
void set_last_os_error(std::uint32_t error);

}  // namespace druv::rtcore
