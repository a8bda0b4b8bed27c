// Creating an indexed file's layout, in this order: the data file header
// (formats 3 and 4), node 0 with the IndexHeader or FixedSlotIndexHeader
// (written as soon as it is built), then per key an empty root leaf
// appended at the end of the index and its KeyInfoEntry in the chain that
// starts at node 1, the free-space table of variable files, the collating
// sequence record, and last the header again with the ends and list heads.
//
// The physical files already exist (created empty by the organisation); the
// layout writes through IndexStorage.
//
// Statuses: maximum record length 0, variable records in formats 1 and 2, a
// key that reaches past the maximum record, a format 9 record area above
// 1016 bytes: "39"; a collating sequence for formats 1 and 2: "37"; format 1
// (or 2) with a maximum above 32767 (65535): 9/126; no key, a key longer
// than 1016 bytes or a component of length 0: 9/161.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "xfh/idx/indexed_file.h"

namespace druv::xfh::idx {

struct CreateRequest {
  std::uint8_t requested_format = 0;  // file_format as given
  std::uint32_t max_record_length = 0;
  std::uint32_t min_record_length = 0;
  bool variable = false;
  std::uint8_t compression = 0;
  std::uint16_t collation_id = 0;
  std::uint8_t node_size_code = 0;
  bool wide_pointers = false;  // other_flags_17 0x04
  bool exclusive = false;      // the creator holds the file exclusively
  bool marked = true;          // the header starts marked (not shared, not read-only)
  bool ebcdic = false;
  std::vector<KeyDescription> keys;
  std::span<const std::uint8_t> collating_sequence;  // 256 bytes or empty
};

struct CreatedFile {
  FileStatus status;
  IndexedFile file;
};

// Checks the request and derives the file's geometry without writing.
CreatedFile plan_indexed_file(const CreateRequest& request);

// Plans and writes the layout.
CreatedFile create_indexed_file(const CreateRequest& request, IndexStorage& storage);

}  // namespace druv::xfh::idx
