// Helpers of the indexed record-operation tests: an indexed file driven
// through XFH_FUNC with a FileControl, its record area and its keys.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "rel/rel_test_support.h"

namespace druv::testing {

// One-component keys {offset, length, flags}; flags 0x40 allows duplicates.
struct OpKeySpec {
  // Counted in bytes from the start of the record, from 0.
  std::uint32_t offset;
  std::uint32_t length;
  std::uint8_t flags;
};

// Builds the key definitions as one block: a 14-byte header, a 16-byte entry per key, then a
// 10-byte component per key. For three keys the components start at 14 + 48 = 62 and the block has
// 92 bytes.
inline std::vector<std::uint8_t> op_key_block(const std::vector<OpKeySpec>& keys) {
  const std::size_t list = 14 + 16 * keys.size();
  std::vector<std::uint8_t> b(list + 10 * keys.size(), 0);
  druv_put_be16(&b[0], static_cast<std::uint16_t>(b.size()));
  druv_put_be16(&b[6], static_cast<std::uint16_t>(keys.size()));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::uint8_t* e = &b[14 + 16 * k];
    druv_put_be16(e, 1);
    // Position of the component from the start of the block: 62, 72 and 82 for three keys.
    druv_put_be16(e + 2, static_cast<std::uint16_t>(list + 10 * k));
    e[4] = keys[k].flags;
    std::uint8_t* c = &b[list + 10 * k];
    druv_put_be32(c + 2, keys[k].offset);
    druv_put_be32(c + 6, keys[k].length);
  }
  return b;
}

// Owns the memory that the FCD points to: names, key block and record area. The pointers are set
// once in the constructor, so these buffers must not be reallocated later, and copying is deleted
// because a copy would point into the original.
class IndexedFcd {
 public:
  IndexedFcd(std::string data, std::string index, std::uint8_t format, std::uint16_t max,
             std::vector<OpKeySpec> keys, std::uint8_t access = DRUV_ACCESS_DYNAMIC)
      : data_(std::move(data)), index_(std::move(index)), keys_(op_key_block(keys)), max_(max) {
    // The 16 bytes beyond the maximum are spare; put() and record() do not touch them.
    record_.assign(max + 16u, 0);
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_INDEXED;
    fcd_[DRUV_FC_ACCESS_MODE] = access;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_FILE_FORMAT] = format;
    fcd_[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_FIXED;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(data_.size()));
    druv_put_be16(&fcd_[DRUV_FC_INDEX_NAME_LENGTH], static_cast<std::uint16_t>(index_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], max);
    // Minimum, maximum and current length start out equal, for fixed records. A test of variable
    // records changes them through byte() before the open.
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], max);
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], max);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], data_.data());
    druv_put_ptr(&fcd_[DRUV_FC_INDEX_NAME_PTR], index_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
    druv_put_ptr(&fcd_[DRUV_FC_KEY_DEFINITIONS], keys_.data());
  }
  ~IndexedFcd() {
    // Open modes below the closed value mean an open file. The status is dropped, since a
    // destructor has no way to return it.
    if (fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED) (void)op(DRUV_OP_CLOSE);
  }
  IndexedFcd(const IndexedFcd&) = delete;
  IndexedFcd& operator=(const IndexedFcd&) = delete;

  // Returns the status the call left in the FCD; the result of XFH_FUNC itself is ignored.
  std::string op(std::uint8_t code) {
    std::uint8_t o[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(o, fcd_.data());
    return status_text(fcd_.data());
  }
  // Puts `text` into the record area, padded with spaces to the maximum.
  void put(const std::string& text) {
    // Blanking first keeps bytes of an earlier, longer record out of this one.
    std::memset(record_.data(), ' ', max_);
    std::memcpy(record_.data(), text.data(), std::min<std::size_t>(text.size(), max_));
  }
  // The record area as text (the maximum length).
  std::string record() const {
    return std::string(reinterpret_cast<const char*>(record_.data()), max_);
  }
  std::string write(const std::string& text) {
    put(text);
    return op(DRUV_OP_WRITE);
  }
  void key_of_reference(std::uint16_t key) { druv_put_be16(&fcd_[DRUV_FC_KEY_OF_REFERENCE], key); }
  std::uint16_t key_of_reference() const {
    return druv_get_be16(&fcd_[DRUV_FC_KEY_OF_REFERENCE]);
  }
  void start_key_length(std::uint16_t n) { druv_put_be16(&fcd_[DRUV_FC_START_KEY_LENGTH], n); }
  std::uint32_t relative_key() const { return druv_get_be32(&fcd_[DRUV_FC_RELATIVE_KEY]); }
  // Gives a reference into the FCD, so its address also serves to read or set fields of several
  // bytes.
  std::uint8_t& byte(std::size_t offset) { return fcd_[offset]; }

 private:
  std::array<std::uint8_t, 128> fcd_{};
  std::string data_;
  std::string index_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint8_t> record_;
  std::uint16_t max_;
};

}  // namespace druv::testing
