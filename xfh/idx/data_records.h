// DataRecords: the user records of an indexed file in their data slots
// (formats 1 to 4 and 8; format 9 keeps records in the prime key's leaves,
// see leaf_record below).
//
// A slot of formats 3, 4 and 8 (H record-header bytes, body b, counter area D):
//   OFFSET     WIDTH  CONTENT
//   0          H      RecordHeader: type and length (record_header.h)
//   H          n      the stored data (compressed when the file compresses)
//   H + n      X      types 5 and 8: the extra bytes b - n, X = 2 (formats
//                     3, 4) or 4 (format 8)
//   ...               zero up to H + b
//   H + b      D      counter area: type-1 header of length c, the duplicate
//                     counters of the keys that allow duplicates, zero fill
// Type 6 (pointer record) has length b and its body starts with the W-byte
// offset of the slot the record moved to (type 7, or 8 in a larger slot).
// Formats 1 and 2: the maximum record length of data, then LF (CR LF); a
// deleted slot has NUL in place of the (last) newline byte.
//
// Index entries point to a record's home slot, which never moves: a record
// that outgrows it moves to a new slot and leaves a pointer record; one that
// shrinks back to the home slot's size moves home and frees the other slot.
//
// Statuses: a record length outside maximum and minimum "44" (WRITE,
// REWRITE); reading a deleted slot, a system record or a broken newline
// 9/041; a pointer beyond the end of data 9/018; a pointer's target not of
// type 7 or 8 9/077; a stored length above the maximum 9/018 (the record is
// cut to the maximum); below the minimum "04" unless the minimum is relaxed.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/free_space.h"
#include "xfh/idx/indexed_file.h"
#include "xfh/record/record_header.h"

namespace druv::xfh::idx {

struct StoredRecord {
  FileStatus status;
  record::RecordType type = record::RecordType::kInvalid;  // of the home slot
  std::vector<std::uint8_t> data;                          // as the caller sees it
  std::uint64_t home = 0;
  std::uint64_t home_body = 0;
  std::uint64_t current = 0;  // the slot that holds the data (home unless moved)
  std::uint64_t current_body = 0;
  std::uint32_t stored_length = 0;
  std::vector<std::uint8_t> counters;  // c bytes when the file keeps counter areas
};

struct WrittenRecord {
  FileStatus status;
  std::uint64_t offset = 0;
};

// The image of a whole slot: header, data, extra-byte count, zero fill and
// counter area (`counters` is c bytes, or empty for zeros).
std::vector<std::uint8_t> slot_image(const IndexedFile& file, record::RecordType type,
                                     std::span<const std::uint8_t> stored, std::uint64_t body,
                                     std::span<const std::uint8_t> counters);

// The bytes of a format 9 leaf entry's record part: the counters, the
// record length in 2 bytes for variable files, then the record.
std::vector<std::uint8_t> leaf_record(const IndexedFile& file, std::span<const std::uint8_t> record,
                                      std::span<const std::uint8_t> counters);

class DataRecords {
 public:
  DataRecords(IndexedFile& file, IndexStorage& storage, FreeSpace& space)
      : file_(file), storage_(storage), space_(space) {}

  // Relaxes the minimum record length check (flags_5f 0x08).
  void relax_minimum(bool relaxed) { relaxed_ = relaxed; }

  WrittenRecord write_record(std::span<const std::uint8_t> record,
                             std::span<const std::uint8_t> counters);
  StoredRecord read_record(std::uint64_t home);
  FileStatus rewrite_record(std::uint64_t home, std::span<const std::uint8_t> record,
                            std::span<const std::uint8_t> counters);
  FileStatus delete_record(std::uint64_t home);

 private:
  struct SlotHead {
    FileStatus status;
    record::RecordType type = record::RecordType::kInvalid;
    std::uint32_t length = 0;
    std::uint64_t body = 0;
  };
  FileStatus check_length(std::size_t length) const;
  FileStatus stored_form(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out);
  SlotHead read_head(std::uint64_t offset);
  FileStatus read_slot(std::uint64_t offset, const SlotHead& head, StoredRecord& out);
  FileStatus write_slot(std::uint64_t offset, record::RecordType type,
                        std::span<const std::uint8_t> stored, std::uint64_t body,
                        std::span<const std::uint8_t> counters);
  bool slot_inside(std::uint64_t offset, std::uint64_t body) const;

  IndexedFile& file_;
  IndexStorage& storage_;
  FreeSpace& space_;
  bool relaxed_ = false;
};

}  // namespace druv::xfh::idx
