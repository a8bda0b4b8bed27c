// Fixtures of the damaged-file tests: a scratch directory, whole-file byte
// access, and a FileControl driven through XFH_FUNC whose record area is
// exactly the maximum record length, so that a read writing past it is seen
// by the sanitizer build.  Single-threaded: one FileControl per test case.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace druv::corruption {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t st(char a, char b) { return DRUV_STATUS(a, b); }

// A status the handler documents: a first character from '0' to '9'.
inline bool documented(std::uint16_t s) {
  const unsigned first = s >> 8;
  return first >= '0' && first <= '9';
}

// "00", "23", or "9/nnn".
inline std::string status_text(std::uint16_t s) {
  if ((s >> 8) == '9') return "9/" + std::to_string(s & 0xFF);
  return std::string{static_cast<char>(s >> 8), static_cast<char>(s & 0xFF)};
}

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/druv-damage-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The shape of a file: what a program declares in its FileControl.
struct Shape {
  std::uint8_t organization = DRUV_ORG_RECORD_SEQUENTIAL;
  std::uint8_t recording_mode = DRUV_RECORDING_FIXED;
  std::uint8_t compression = 0;
  std::uint8_t access_mode = DRUV_ACCESS_SEQUENTIAL;
  std::uint16_t max_length = 20;
  std::uint16_t min_length = 0;
  std::uint8_t data_buffer_code = 0;
  std::uint8_t status_flags_21 = 0;
};

// A FileControl of 128 bytes with its own name and a record area of exactly
// max_length bytes on the heap.
class Fcd {
 public:
  Fcd(std::string name, const Shape& s)
      : name_(std::move(name)), area_(s.max_length == 0 ? 1 : s.max_length, 0) {
    fcd_[DRUV_FC_ORGANIZATION] = s.organization;
    fcd_[DRUV_FC_ACCESS_MODE] = s.access_mode;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_RECORDING_MODE] = s.recording_mode;
    fcd_[DRUV_FC_COMPRESSION] = s.compression;
    fcd_[DRUV_FC_DATA_BUFFER_CODE] = s.data_buffer_code;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = s.status_flags_21;
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], s.max_length);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], s.min_length);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_.data());
  }
  ~Fcd() {
    if (is_open()) (void)fa(DRUV_OP_CLOSE);
  }
  Fcd(const Fcd&) = delete;
  Fcd& operator=(const Fcd&) = delete;

  std::uint16_t call(std::uint8_t family, std::uint8_t code) {
    unsigned char op[2] = {family, code};
    (void)XFH_FUNC(op, fcd_.data());
    return status();
  }
  std::uint16_t fa(std::uint8_t code) { return call(DRUV_OP_FAMILY_STANDARD, code); }
  std::uint16_t special(std::uint8_t code) { return call(DRUV_OP_FAMILY_SPECIAL, code); }

  // WRITE of `data` (record_length its size, the rest of the area spaces).
  std::uint16_t write(const std::string& data, std::uint8_t code = DRUV_OP_WRITE) {
    std::fill(area_.begin(), area_.end(), ' ');
    std::memcpy(area_.data(), data.data(), std::min(data.size(), area_.size()));
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], static_cast<std::uint16_t>(data.size()));
    return fa(code);
  }
  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  void set_record_length(std::uint16_t n) { druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], n); }
  void set_record_address(std::uint32_t a) { druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], a); }

  // The record delivered by the last read (record_length bytes).
  std::string record() const {
    return std::string(area_.begin(),
                       area_.begin() + std::min<std::size_t>(record_length(), area_.size()));
  }
  std::uint16_t record_length() const { return druv_get_be16(&fcd_[DRUV_FC_RECORD_LENGTH]); }
  std::uint16_t max_record_length() const {
    return druv_get_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH]);
  }
  bool is_open() const { return fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED; }
  std::uint16_t status() const { return druv_file_status(fcd_.data()); }
  std::uint8_t& at(std::size_t offset) { return fcd_[offset]; }

 private:
  std::string name_;
  std::array<std::uint8_t, 128> fcd_{};
  std::vector<std::uint8_t> area_;
};

}  // namespace druv::corruption
