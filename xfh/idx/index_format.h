// The formats of indexed files and the geometry that follows from them:
// which format a create request makes, the pointer width, the duplicate
// counter width, the alignment of data slots, the node size chosen from the
// longest key, the node-size field of the header and the largest offset a
// file may reach.
//
//   CODE  FILES         DATA RECORDS                         W      HEADER
//   0     data + index  fixed slots                          2      single-key header (open only)
//   1     data + index  fixed slots, each followed by LF     4 (*)  FixedSlotIndexHeader
//   2     data + index  fixed slots, each followed by CR LF  4 (*)  FixedSlotIndexHeader
//   3     data + index  RecordHeader + data                  4      FileHeaderRecord + IndexHeader
//   4     data + index  as 3, duplicate counters in records  4      as 3
//   8     one file      as 4; nodes are records of the file  6/8    IndexHeader in node 0
//   9     one file      records inside prime-key leaves      6/8    as 8
//   (*) block numbers instead of byte offsets.
//
// Create: 0 makes format 2; 5, 6, 7, 10-13, 15 and above make 8; 14 (a work
// file) makes 4.  After open the format is reported as stored, 0 as 2.
//
// Node size from the longest key K (format 9: the record area) and the
// node-size code: K > 1016 "39"; K < 51 and code not 2 or 4: 512; K < 101
// and code not 4: 1024; else 4096.  Format 2 takes the code as 1.
//
// Threads: pure functions.
#pragma once

#include <cstdint>

#include "xfh/file_status.h"
#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

// The format a create request for `requested` makes.
std::uint8_t create_format(std::uint8_t requested);
// True for the formats a file may have on disk.
bool stored_format(std::uint8_t format);
// The format reported in file_format after open.
constexpr std::uint8_t reported_format(std::uint8_t format) { return format == 0 ? 2 : format; }

// W for a new file: 8 or 6 in the one-file formats, else 4.
std::uint8_t pointer_width_for(std::uint8_t format, bool wide_pointers);
// C: 4 in formats 4, 8 and 9, else 2.
std::uint8_t counter_width_for(std::uint8_t format);
// A: 8 in the one-file formats, else 4.
std::uint8_t alignment_for(std::uint8_t format);
// N: 1 in format 1, 2 in format 2, else 0.
std::uint8_t newline_length_for(std::uint8_t format);

struct NodeSizeChoice {
  FileStatus status;
  std::uint32_t node_size = 0;
};
NodeSizeChoice choose_node_size(std::uint32_t longest, std::uint8_t node_size_code,
                                std::uint8_t format);

// The record area that sizes the nodes of a format 9 file: the maximum
// record length, the counter area and 2 bytes of length for variable records.
std::uint32_t record_area_for_nodes(std::uint32_t max_record_length, std::uint32_t counter_area,
                                    bool variable);

// The geometry of a file of `format` with node size S, pointer width W and
// record-header length H (H only matters in formats 8 and 9).
IndexGeometry make_geometry(std::uint8_t format, std::uint32_t node_size,
                            std::uint8_t pointer_width, std::uint8_t header_width);

// The node-size field of the header: S - N in formats 1 and 2, S - 2 in
// formats 0, 3 and 4, S - H in formats 8 and 9.
std::uint32_t node_size_field(const IndexGeometry& g);
// S back from the field (formats 1, 2: field + N; 3, 4: rounded up to a
// multiple of 4; 8, 9: field + H rounded up to a multiple of 4; 0: as stored).
std::uint32_t node_size_from_field(std::uint8_t format, std::uint32_t field,
                                   std::uint8_t header_width);

// The largest offset a file with pointer width W may reach: 2^32 - 1 (W 4;
// 2^31 - 1 with duplicate compression; for the data of a shared file
// without record-lock bits, 2^30 - 1), 2^47 - 1 (W 6), 2^55 - 1 (W 8),
// 2^16 - 1 blocks in format 0.
std::uint64_t largest_offset(std::uint8_t pointer_width, bool duplicate_compression,
                             bool shared_data_limit);

}  // namespace druv::xfh::idx
