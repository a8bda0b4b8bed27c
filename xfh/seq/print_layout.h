// The two mainframe print layouts of record sequential files (file_format
// 11 with flags_5f bits 0x60 not zero): every record carries a printer
// control byte, either an ASA character (flags_5f 0x60 == 0x40) or a machine
// command code.  flags_5f bit 0x80 chooses EBCDIC for the ASA characters and
// for the filler of blank records; bit 0x10 puts the control byte in front
// of the record (written one byte longer) instead of over its first byte.
//
//   ADVANCE   ASA ASCII  ASA EBCDIC  COMMAND BEFORE/IMMEDIATE  COMMAND AFTER
//   0 lines   "+"        4E          03                        01
//   1 line    " "        40          0B                        09
//   2 lines   "0"        F0          13                        11
//   3 lines   "-"        60          1B                        19
//
//   CHANNEL   ASA ASCII  ASA EBCDIC  SKIP IMMEDIATE            SKIP AFTER
//   1-9       "1"-"9"    F1-F9       8B 93 9B A3 AB B3 BB C3 CB 89 91 99 A1 A9 B1 B9 C1 C9
//   10-12     "A"-"C"    C1-C3       D3 DB E3                  D1 D9 E1
//   16, 17    "V", "W"   E5, E6      E5, E6                    E5, E6
//   31        5A         5A          5A                        5A
//
// Plans (a blank record is as long as the record and filled with spaces):
//   after n lines   while more than 3 remain: a blank record with the 3-line
//                   code; then ASA: the record with the code of the rest;
//                   command: a blank record with the immediate code of the
//                   rest, then the record with 01
//   before n lines  the record with the after code of min(n, 3), then blank
//                   records for the rest: 3 at a time, then the code of what
//                   is left
//   page before     the record with channel 1's after code (89 / "1")
//   page after      ASA: the record with "1"; command: blank 8B, record 01
//   channel c       as page, with channel c (1-12, 16, 17, 31)
//   plain write     as after 1 line
// E3, E4 and channels outside the set cannot be printed: 9/100.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <optional>

#include "xfh/seq/advancing.h"

namespace druv::xfh::seq {

inline constexpr std::uint8_t kMainframePrintFormat = 11;

struct PrintLayout {
  bool asa = false;
  bool ebcdic = false;
  bool control_in_front = false;

  std::uint8_t blank_filler() const { return ebcdic ? 0x40 : 0x20; }
};

// The layout of a record sequential file, or none for an ordinary file.
[[nodiscard]] std::optional<PrintLayout> print_layout(std::uint8_t file_format,
                                                      std::uint8_t flags_5f);

// What one write puts into the file: `leading_blanks` blank records with
// `leading_code`, then an optional blank with `leading_last`, the record
// with `record_code`, then `trailing_blanks` blanks with `trailing_code` and
// an optional blank with `trailing_last`.
struct PrintPlan {
  std::uint32_t leading_blanks = 0;
  std::uint8_t leading_code = 0;
  std::optional<std::uint8_t> leading_last;
  std::uint8_t record_code = 0;
  std::uint32_t trailing_blanks = 0;
  std::uint8_t trailing_code = 0;
  std::optional<std::uint8_t> trailing_last;
};

// The plan for `request` (already adjusted), or none when the layout cannot
// print it (9/100).
[[nodiscard]] std::optional<PrintPlan> print_plan(const PrintLayout& layout,
                                                  const AdvanceRequest& request);

}  // namespace druv::xfh::seq
