// Rebuilding the index of an indexed file from its data: what 00 07 (a new,
// empty index over the existing data) followed by 00 10 (the entries of
// every record) do, in place, for a file that may have been left marked by
// a writer that never closed it.
//
// The data is walked slot by slot up to the physical end of the data file
// (a writer killed before its header write leaves records beyond the stored
// end); a slot whose header cannot be read ends the walk, and what lies
// after it is reported lost.  Every node but the header, the key
// information and the keys' roots is given to the free node list; each root
// becomes an empty leaf; the free data lists are rebuilt from the deleted
// slots found.  Then every readable record gets its entries, in physical
// order: a record that cannot be read, is too short for a key, or repeats
// the value of a key without duplicates is not kept (its slot is freed and
// the loss reported); duplicate counters kept in the records are reused
// when they are free, else renumbered.  At the end the header is written
// consistent (marker 0, the record count, the ends and list heads).
//
// Formats 0 and 9 answer 9/161.  Threads: works on the storage it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/index_storage.h"

namespace druv::xfh::idx {

struct RebuildLoss {
  FileRole role = FileRole::kData;
  std::uint64_t offset = 0;
  std::string what;
};

struct RebuildResult {
  FileStatus status;
  std::uint8_t format = 0;
  std::uint64_t kept = 0;          // records with all their entries
  std::uint64_t nodes_freed = 0;   // nodes given to the free node list
  std::vector<RebuildLoss> lost;   // what could not be kept, and why
};

// Called now and then with the bytes of data walked, their total and the
// records kept so far.
using RebuildProgress =
    std::function<void(std::uint64_t done, std::uint64_t total, std::uint64_t records)>;

RebuildResult rebuild_indexed_file(IndexStorage& storage, const RebuildProgress& progress);

}  // namespace druv::xfh::idx
