// Helpers of the relative-file tests: a scratch directory, and a FileControl
// with its record area and name through which a test drives XFH_FUNC.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace druv::testing {

class RelScratchDir {
 public:
  RelScratchDir() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/druv-rel-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~RelScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would have a second destructor removing the same directory while the other object still
  // uses it.
  RelScratchDir(const RelScratchDir&) = delete;
  RelScratchDir& operator=(const RelScratchDir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty vector, the same as an empty file. The stream buffer
// iterators read raw bytes, so white space is kept.
inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// "00", "23", or "9/nnn" for a status whose first character is 9.
inline std::string status_text(const std::uint8_t* status) {
  // After a '9' the second byte is a binary number, not a character: 68 becomes "9/068". Three
  // digits always suffice for a byte, so the text fits the buffer.
  if (status[0] == '9') {
    char text[8];
    std::snprintf(text, sizeof text, "9/%03u", static_cast<unsigned>(status[1]));
    return text;
  }
  return std::string{static_cast<char>(status[0]), static_cast<char>(status[1])};
}

// One FileControl of a relative file.
class RelFcd {
 public:
  struct Options {
    std::uint16_t max_record_length = 10;
    std::uint16_t min_record_length = 0;
    std::uint8_t recording_mode = DRUV_RECORDING_FIXED;
    std::uint8_t access_mode = DRUV_ACCESS_DYNAMIC;
    std::uint8_t compression = 0;
    std::uint8_t status_flags_21 = DRUV_SF21_NEW_STATUS_FORM;
    std::uint8_t data_buffer_code = 0;
    std::uint32_t max_relative_key = 0;
  };

  // The control block keeps the addresses of name_ and record_, so neither may be reallocated
  // after this constructor. That is also why copying is deleted: a copy would point into the
  // original.
  RelFcd(std::string path, const Options& o) : name_(std::move(path)) {
    record_.assign(o.max_record_length + 64u, 0);
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
    fcd_[DRUV_FC_ACCESS_MODE] = o.access_mode;
    // Starts as closed, so the destructor issues no CLOSE for a file that was never opened.
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_DATA_BUFFER_CODE] = o.data_buffer_code;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = o.status_flags_21;
    fcd_[DRUV_FC_RECORDING_MODE] = o.recording_mode;
    fcd_[DRUV_FC_COMPRESSION] = o.compression;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], o.max_record_length);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], o.min_record_length);
    druv_put_be32(&fcd_[DRUV_FC_MAX_RELATIVE_KEY], o.max_relative_key);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    set_pointer(DRUV_FC_NAME_PTR, name_.data());
    set_pointer(DRUV_FC_RECORD_AREA, record_.data());
  }
  // Closes a file left open when a failed ASSERT returns early from a test. The status is dropped,
  // as nobody is left to check it.
  ~RelFcd() {
    if (is_open()) (void)call(DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE);
  }
  RelFcd(const RelFcd&) = delete;
  RelFcd& operator=(const RelFcd&) = delete;

  // Every operation of the helper ends up here. The answer is read back from the first two bytes
  // of the control block, not from a return value.
  std::string call(std::uint8_t family, std::uint8_t code) {
    std::uint8_t op[2] = {family, code};
    (void)XFH_FUNC(op, fcd_.data());
    return status_text(fcd_.data());
  }
  std::string op(std::uint8_t code) { return call(DRUV_OP_FAMILY_STANDARD, code); }
  std::string special(std::uint8_t code) { return call(DRUV_OP_FAMILY_SPECIAL, code); }

  // `mode` is sent as the operation code, so callers pass DRUV_OP_OPEN_INPUT and the like, not the
  // DRUV_OPEN_ values kept in the open mode byte.
  std::string open(std::uint8_t mode) { return op(mode); }
  std::string close() { return op(DRUV_OP_CLOSE); }
  // Relies on the open modes being numbered below DRUV_OPEN_CLOSED.
  bool is_open() const { return fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED; }

  // WRITE, REWRITE of `text` (the record length is its length) at `key`.
  std::string write(std::uint32_t key, const std::string& text) {
    put_record(text);
    set_key(key);
    return op(DRUV_OP_WRITE);
  }
  std::string rewrite(std::uint32_t key, const std::string& text) {
    put_record(text);
    set_key(key);
    return op(DRUV_OP_REWRITE);
  }
  std::string remove(std::uint32_t key) {
    set_key(key);
    return op(DRUV_OP_DELETE);
  }
  // Issues the plain random read; a test wanting a locking read calls set_key and then op with
  // that code.
  std::string read(std::uint32_t key) {
    set_key(key);
    return op(DRUV_OP_READ_RANDOM);
  }
  std::string start(std::uint8_t code, std::uint32_t key) {
    set_key(key);
    return op(code);
  }

  // Blanks the whole area first, so nothing of an earlier, longer record stays behind the text.
  // The text must fit in record_, which is 64 bytes longer than the maximum record length.
  void put_record(const std::string& text) {
    std::fill(record_.begin(), record_.end(), ' ');
    std::copy(text.begin(), text.end(), record_.begin());
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], static_cast<std::uint16_t>(text.size()));
  }
  // The record as the last read delivered it (record_length bytes).
  std::string record() const {
    return std::string(record_.begin(), record_.begin() + record_length());
  }
  std::uint8_t* record_area() { return record_.data(); }

  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  std::uint32_t key() const { return druv_get_be32(&fcd_[DRUV_FC_RELATIVE_KEY]); }
  std::uint16_t record_length() const { return druv_get_be16(&fcd_[DRUV_FC_RECORD_LENGTH]); }
  std::uint32_t record_address() const { return druv_get_be32(&fcd_[DRUV_FC_RECORD_ADDRESS]); }
  void set_record_address(std::uint32_t a) { druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], a); }
  std::uint16_t be16(std::size_t offset) const { return druv_get_be16(&fcd_[offset]); }

  // Gives write access to fields without a setter, such as the lock flags, which a test sets
  // before it opens the file.
  std::uint8_t& byte(std::size_t offset) { return fcd_[offset]; }
  std::uint8_t* bytes() { return fcd_.data(); }

 private:
  template <typename T>
  void set_pointer(std::size_t offset, T* p) {
    // Stored in four bytes in the machine's own order, unlike the big-endian number fields, so a
    // whole address fits only where pointers have 32 bits.
    std::uint32_t v = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
    std::memcpy(&fcd_[offset], &v, sizeof v);
  }

  // Zeroed, so fields the constructor does not set start at 0.
  std::array<std::uint8_t, 128> fcd_{};
  std::string name_;
  std::vector<std::uint8_t> record_;
};

}  // namespace druv::testing
