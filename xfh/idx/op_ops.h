// The record operations of indexed files, called by the dispatch in
// op_state.cpp with the call's view (IndexedCall).  `was_valid` is true
// when the previous operation ended with a "0x" status leaving the state
// after READ NEXT (sequential REWRITE and DELETE need it); `was_next` when
// it was a successful READ NEXT (the saved position moves on from there).
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include "xfh/idx/op_state.h"

namespace druv::xfh::idx {

void write_indexed(IndexedCall& ic);                    // op_write.cpp
void rewrite_indexed(IndexedCall& ic, bool was_valid);  // op_update.cpp
void delete_indexed(IndexedCall& ic, bool was_valid);   // op_update.cpp
void read_next_indexed(IndexedCall& ic, bool forward, bool was_next);  // op_read.cpp
void read_random_indexed(IndexedCall& ic);                             // op_read.cpp
// READ by record address: the record at record_address, and the key of
// reference positioned on it ("23" when no entry points to it).
void read_by_address_indexed(IndexedCall& ic);  // op_read.cpp
// record_address and key_of_reference of the current record.
void get_record_address_indexed(IndexedCall& ic);  // op_read.cpp
void start_indexed(IndexedCall& ic);                                   // op_start.cpp
// OPEN EXTEND: on the highest prime key, so that sequential WRITEs continue above it.
void position_for_extend(IndexedCall& ic);  // op_start.cpp

// What WRITE and REWRITE share (op_write.cpp).
struct KeyInsertion {
  FileStatus status;
  bool had_equal = false;          // a key with duplicates had the value already
  std::size_t last_equal_key = 0;  // the last such key
  std::vector<std::size_t> inserted;
};
// The key order of insertion: keys without duplicates, then those with.
std::vector<std::size_t> insertion_order(const IndexedCall& ic);
// "22" when a key of `keys` without duplicates already has the value of `record`.
FileStatus check_unique_keys(IndexedCall& ic, const std::vector<std::size_t>& keys,
                             std::span<const std::uint8_t> record);
// Inserts the entries of `keys` for `record` at `home`; on failure removes
// those it inserted.  `counters` (counter_bytes) receives the counters of
// the keys with duplicates when the file keeps counter areas.
KeyInsertion insert_keys(IndexedCall& ic, const std::vector<std::size_t>& keys,
                         std::span<const std::uint8_t> record, std::uint64_t home,
                         std::vector<std::uint8_t>& counters);
// Removes the entry of `key` for `record` at `home` ("23" when absent;
// nothing for a sparse key that has none).
FileStatus erase_key(IndexedCall& ic, std::size_t key, std::span<const std::uint8_t> record,
                     std::uint64_t home);
// Searches the prime key of `record` (mode equal); "23" when absent.
FileStatus locate_prime(IndexedCall& ic, std::span<const std::uint8_t> prime_value,
                        std::uint64_t& home);
// Offset of the counter of `key` within the counter bytes.
std::size_t counter_offset(const IndexedCall& ic, std::size_t key);

}  // namespace druv::xfh::idx
