// Fixtures of the sequential file tests: a FileControl driven through
// XFH_FUNC with a record area of its own, a directory of real files, and
// helpers to read and write a file's bytes directly.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace druv::seqtest {

using Bytes = std::vector<std::uint8_t>;

// A test sets fields in a SeqRecord, issues an operation and reads the outcome from the same
// control block: status, record length and record address all live there, so a later call can
// replace what an earlier one left. Writes load the record area before the call; reads leave the
// record there, with the record length telling how much of it counts. The raw file helpers go
// round the handler, so a test can prepare a file or check its bytes independently.
inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

constexpr std::uint16_t st(char a, char b) { return DRUV_STATUS(a, b); }
constexpr std::uint16_t kOk = st('0', '0');
constexpr std::uint16_t kShort = st('0', '4');
constexpr std::uint16_t kCreated = st('0', '5');
constexpr std::uint16_t kNotReel = st('0', '7');
constexpr std::uint16_t kEnd = st('1', '0');
constexpr std::uint16_t kNotFound = st('2', '3');
constexpr std::uint16_t kModeRefused = st('3', '7');
constexpr std::uint16_t kConflict = st('3', '9');
constexpr std::uint16_t kNotOpen = st('4', '2');
constexpr std::uint16_t kNoCurrent = st('4', '3');
constexpr std::uint16_t kBadLength = st('4', '4');
constexpr std::uint16_t kNoNext = st('4', '6');
constexpr std::uint16_t kNotInput = st('4', '7');
constexpr std::uint16_t kNotOutput = st('4', '8');
constexpr std::uint16_t kNotIo = st('4', '9');
// These statuses carry a number such as 161 where the others carry a second character, so st()
// cannot express them.
constexpr std::uint16_t kDiskFull = DRUV_STATUS_9(7);
constexpr std::uint16_t kTooLong = DRUV_STATUS_9(18);
constexpr std::uint16_t kBadState = DRUV_STATUS_9(100);
constexpr std::uint16_t kUnsupportedLength = DRUV_STATUS_9(126);
constexpr std::uint16_t kUnsupported = DRUV_STATUS_9(161);

// Owns one directory for its lifetime. Copying is deleted because the first copy destroyed would
// remove the directory under the other.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/druv-seq-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing
    // from the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take every byte, white space included. A file that cannot be opened
  // gives an empty vector, the same as an empty file.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& data) {
  // Existing content is discarded, so writing an empty vector leaves a file of zero bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A FileControl of 128 bytes with its own name and a 64 KiB record area.
class SeqRecord {
 public:
  SeqRecord(std::string name, std::uint8_t organization, std::uint16_t max_length,
            std::uint16_t min_length = 0)
      : name_(std::move(name)), area_(65536, 0) {
    fcd_[DRUV_FC_ORGANIZATION] = organization;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    set_be16(DRUV_FC_MAX_RECORD_LENGTH, max_length);
    set_be16(DRUV_FC_MIN_RECORD_LENGTH, min_length);
    set_be32(DRUV_FC_RECORD_ADDRESS, DRUV_NO_RECORD_ADDRESS);
    // The control block keeps raw pointers into name_ and area_, so neither may be reallocated
    // while the object lives.
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    set_be16(DRUV_FC_NAME_LENGTH, static_cast<std::uint16_t>(name_.size()));
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_.data());
  }
  // A copied control block would still point at the name and record area of the source object.
  // Declaring these also suppresses the implicit moves.
  SeqRecord(const SeqRecord&) = delete;
  SeqRecord& operator=(const SeqRecord&) = delete;

  // The return value of XFH_FUNC is dropped; the result a test sees is the status stored in the
  // control block.
  std::uint16_t call(std::uint8_t family, std::uint8_t code) {
    unsigned char op[2] = {family, code};
    (void)XFH_FUNC(op, fcd_.data());
    return status();
  }
  std::uint16_t fa(std::uint8_t code) { return call(DRUV_OP_FAMILY_STANDARD, code); }
  std::uint16_t special(std::uint8_t code) { return call(DRUV_OP_FAMILY_SPECIAL, code); }
  // The open mode is itself the operation code, so no separate mode field is set here.
  std::uint16_t open(std::uint8_t mode) { return fa(mode); }
  std::uint16_t close() { return fa(DRUV_OP_CLOSE); }
  std::uint16_t read() { return fa(DRUV_OP_READ_NEXT); }

  // WRITE of `data` (record_length = its size; the rest of the area spaces).
  std::uint16_t write(const std::string& data, std::uint8_t code = DRUV_OP_WRITE) {
    put(data);
    return fa(code);
  }
  std::uint16_t rewrite(const std::string& data) {
    put(data);
    return fa(DRUV_OP_REWRITE);
  }
  void put(const std::string& data) {
    // Blanking the whole area first keeps bytes of an earlier, longer record from showing up
    // behind a shorter one. The data may be at most 65535 bytes, the most that the 16-bit length
    // field can hold.
    std::fill(area_.begin(), area_.end(), ' ');
    std::memcpy(area_.data(), data.data(), data.size());
    set_be16(DRUV_FC_RECORD_LENGTH, static_cast<std::uint16_t>(data.size()));
  }

  // The record delivered by the last read: record_length bytes.
  std::string got() const {
    // The length comes from the control block, so this must be called before another put() or
    // operation changes it.
    return std::string(reinterpret_cast<const char*>(area_.data()), record_length());
  }
  // The first `n` bytes of the record area.
  std::string area(std::size_t n) const {
    // Unlike got(), this ignores the record length and can show what lies beyond the record; n
    // must not exceed 65536.
    return std::string(reinterpret_cast<const char*>(area_.data()), n);
  }
  std::uint8_t* area_bytes() { return area_.data(); }

  std::uint16_t status() const { return druv_file_status(fcd_.data()); }
  std::uint16_t record_length() const { return be16(DRUV_FC_RECORD_LENGTH); }
  std::uint32_t record_address() const { return be32(DRUV_FC_RECORD_ADDRESS); }
  void set_record_address(std::uint32_t a) { set_be32(DRUV_FC_RECORD_ADDRESS, a); }
  std::uint32_t relative_key() const { return be32(DRUV_FC_RELATIVE_KEY); }
  void set_relative_key(std::uint32_t k) { set_be32(DRUV_FC_RELATIVE_KEY, k); }
  // The line count travels in the key-of-reference field, so setting one overwrites the other.
  void set_lines(std::uint16_t n) { set_be16(DRUV_FC_KEY_OF_REFERENCE, n); }

  // Gives direct access to single-byte fields. The offset is not checked and must stay below 128.
  std::uint8_t& at(std::size_t offset) { return fcd_[offset]; }
  std::uint16_t be16(std::size_t o) const { return druv_get_be16(&fcd_[o]); }
  std::uint32_t be32(std::size_t o) const { return druv_get_be32(&fcd_[o]); }
  void set_be16(std::size_t o, std::uint16_t v) { druv_put_be16(&fcd_[o], v); }
  void set_be32(std::size_t o, std::uint32_t v) { druv_put_be32(&fcd_[o], v); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  // Zero-filled, so fields the constructor does not set start at 0.
  std::array<std::uint8_t, 128> fcd_{};
  std::vector<std::uint8_t> area_;
};

}  // namespace druv::seqtest
