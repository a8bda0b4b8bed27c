// Recognising an existing indexed file at open and checking it: which
// header node 0 of the index holds, every header field that must hold a
// known value, the ends and list heads against the file's geometry, the
// stored keys, the collating sequence record, and the caller's keys against
// the file's.
//
// Statuses: collation id differs 9/045; bad header constants or node size
// "39"; update marker other than 0 (or, until an interrupted operation can
// be completed, any marker at all) 9/041; ends, list heads, key information
// or the collating sequence record out of place 9/041; a stored key longer
// than 1016 bytes or with a component of length 0 9/161; the caller's keys
// do not match "39".
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "xfh/idx/indexed_file.h"

namespace druv::xfh::idx {

struct OpenRequest {
  std::uint16_t collation_id = 0;
  bool take_file_attributes = false;  // lock_flags_19 0x08
  std::uint32_t max_record_length = 0;  // checked for formats 0 to 2
  bool variable = false;
  bool exclusive = false;
  // Markers 3, 4 and 7 (an interrupted WRITE, REWRITE, DELETE) are left to
  // the recovery at open (op_recovery.h) instead of answering 9/041.
  bool recover_interrupted = false;
};

struct RecognisedFile {
  FileStatus status;
  IndexedFile file;
  // The update marker found (0 when the file is consistent).
  std::uint16_t marker = 0;
};

// Reads node 0 of the index and the key information.
RecognisedFile recognise_indexed_file(const OpenRequest& request, IndexStorage& storage);

// Maps the caller's keys (in their order) to the file's; "39" when one
// matches none, or when the number differs and `key_checking` is on.
FileStatus match_caller_keys(IndexedFile& file, const std::vector<KeyDescription>& caller,
                             bool key_checking);

}  // namespace druv::xfh::idx
