// Builds the run-time's initialisation and exit lists from the records that
// the modules placed in the "qV_seg" section (rtbase/init_records.h).
//
// The section is scanned from its first byte: at every position four bytes
// are compared with the two tags; on a match the 20-byte record is taken and
// the scan moves on by 20 bytes, else by one byte.  An initialisation record
// goes in front of the first listed record whose priority is strictly
// greater, an exit record in front of the first whose priority is strictly
// smaller, else at the end: initialisation runs in ascending and exit in
// descending priority, and records of equal priority keep their section order
// in both lists.
//
// Threads: pure functions over the bytes given; no shared state.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "rtbase/init_records.h"

namespace druv::rtcore {

struct InitLists {
  std::vector<InitRecord> init;  // ascending priority
  std::vector<InitRecord> exit;  // descending priority
};

// Scans `section` (records may be unaligned, with other bytes between them).
[[nodiscard]] InitLists scan_init_records(std::span<const unsigned char> section);

// The bytes of this module's "qV_seg" section, between the linker's
// __start_qV_seg and __stop_qV_seg.
[[nodiscard]] std::span<const unsigned char> library_init_section();

}  // namespace druv::rtcore
