// FileRequest: one FileControl record with the file name and the record area
// it points to, and the requests druvutil makes through it.  Every request
// goes to the routing layer's entry QVFH with statuses in their two-digit
// form (status_flags_21 bit 0x80), exactly as a program would call it.
//
// FileControl is the library's call record (druv/filecontrol.h); this class
// only fills its fields and reads them back.  The record area holds at least
// max_record_length bytes (and never fewer than 256) and grows with the
// length the handler reports after an OPEN or 00 06.
//
// Threads: one FileRequest per thread; the handler itself takes requests on
// one thread at a time, and druvutil makes all of them on its main thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "status_text.h"

namespace druvutil {

enum class OpenMode : std::uint8_t { kInput = 0, kOutput = 1, kInputOutput = 2, kExtend = 3 };

enum class Access : std::uint8_t { kSequential = 0, kRandom = 4, kDynamic = 8 };

class FileRequest {
 public:
  explicit FileRequest(std::string name);
  FileRequest(const FileRequest&) = delete;
  FileRequest& operator=(const FileRequest&) = delete;
  ~FileRequest();  // closes the file if it is still open

  // Fields read at OPEN and 00 06.
  void set_organization(std::uint8_t organization);
  void set_access(Access access);
  void set_record_lengths(std::uint32_t max_length, std::uint32_t min_length);
  void set_recording_mode(std::uint8_t mode);
  void set_compression(std::uint8_t compression);
  void set_file_format(std::uint8_t format);
  void set_status_flags(std::uint8_t flags);  // status_flags_21 besides 0x80
  void set_lock_flags_19(std::uint8_t flags);
  // Indexed files: the index file's name and the KeyDefinitionBlock.
  void set_index_name(std::string name);
  void set_key_definitions(std::vector<std::uint8_t> block);
  const std::string& name() const { return name_; }

  // Fields of every request.
  void set_relative_key(std::uint32_t key);
  void set_record_length(std::uint32_t length);

  std::uint8_t organization() const;
  std::uint8_t recording_mode() const;
  std::uint8_t compression() const;
  std::uint8_t file_format() const;
  std::uint32_t max_record_length() const;
  std::uint32_t min_record_length() const;
  std::uint32_t record_length() const;
  std::uint32_t relative_key() const;
  // record_address, or kNoAddress when the handler left all ones.
  std::uint64_t record_address() const;
  bool is_open() const;
  Status status() const;

  static constexpr std::uint64_t kNoAddress = 0xFFFFFFFFu;

  // The record area: the whole area, and the record of the last read.
  std::span<std::uint8_t> area() { return area_; }
  std::span<const std::uint8_t> record() const;
  // Copies `data` into the area (cut to max_record_length, the rest filled
  // with `fill`) and sets record_length to the bytes copied.
  void put_record(std::span<const std::uint8_t> data, std::uint8_t fill = ' ');

  // One request: the operation code's two bytes.
  Status call(std::uint8_t family, std::uint8_t code);
  Status standard(std::uint8_t code) { return call(0xFA, code); }
  Status special(std::uint8_t code) { return call(0x00, code); }

  Status open(OpenMode mode);
  Status close();
  Status read_next();
  Status read_random(std::uint32_t relative_key);
  Status write();
  Status rewrite();
  Status file_info();  // 00 06 on the closed record

 private:
  static constexpr std::size_t kMinimumArea = 256;
  static std::size_t area_size_for(std::uint32_t max_length);
  void fit_area();

  alignas(8) std::array<std::uint8_t, 128> fcd_{};
  std::string name_;
  std::string index_name_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint8_t> area_;
};

// The name of an open mode as a program would write it ("OPEN INPUT").
const char* open_name(OpenMode mode);

}  // namespace druvutil
