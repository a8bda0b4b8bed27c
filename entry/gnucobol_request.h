// One file request of a GnuCOBOL program (the entry DRUV_GNUCOBOL): the
// block is checked, its fields are copied into the file's own FileControl
// (gnucobol_files.h), the operation is translated, the routing layer does the
// request as for QVFH, and the answer is copied back into the block.
//
// Checks, before anything is touched (the block's status answers):
//   block length not 216 or version not 1          "30"
//   record area null                               "30"
//   file name null at OPEN                         "30" (9/004)
//   maximum record length above 65535              "30" (9/126)
//   minimum above maximum at OPEN                  "39"
//   current length above the maximum (WRITE, REWRITE) "44"
//   relative key beyond 32 bits (relative files)   "24" for WRITE, else "23"
//
// Copy in (every call): the fields of the table in gnucobol_block.h, with
// status_flags_21 always asking for the two-digit status form, and at OPEN
// of a line sequential file for LF alone at the end of each line (a
// configuration that asks for CR LF clears that bit at open); reading such a
// file takes lines ending in LF and in CR LF.  lock_flags_19 gets the
// do-not-create bit (0x20) when the file is not OPTIONAL, so that OPEN I-O
// and EXTEND of a missing file answer "35".  The record length and the
// relative key are those of the block; open_mode and the handle bytes stay
// the FileControl's own.
//
// Operations (FA family):
//   WRITE FA F3 with the options at 0x54: BEFORE/AFTER n LINES become FA E1 /
//     FA E2 with n in key_of_reference; BEFORE/AFTER PAGE FA E5 / FA E6
//     (sequential organisations only); a line sequential file's BEFORE 1
//     LINE, which is how GnuCOBOL sends a plain WRITE, stays FA F3;
//   CLOSE FA 80: WITH LOCK FA 81, NO REWIND FA 82, REEL/UNIT FA 84, FOR
//     REMOVAL FA 85;
//   READ FA F5, F9, F6 with WITH LOCK (0x10): FA D8, DE, DA; with NO LOCK
//     (0x20): FA 8D, 8C, 8E;
//   START FIRST and LAST of relative and indexed files, which GnuCOBOL
//     sends as FA ED and FA EC: 01 34 and 01 35;
//   everything else as it comes.
//
// Copy out: the status (9/nnn turned into two digits by the run-time's
// table), the record length, the relative key (relative files), the record
// address (all ones when there is none), the key of reference (indexed);
// after OPEN the open mode, organisation, recording mode, record lengths,
// file format, compression, lock mode and index buffers, and the handle slot
// (the file's address while open, null when closed).
//
// Threads: a program's requests come from one thread (the routing layer's
// rule).
#pragma once

#include <cstdint>

namespace druv::entry::gnucobol {

std::int32_t gnucobol_request(const std::uint8_t* operation, std::uint8_t* block);

}  // namespace druv::entry::gnucobol
