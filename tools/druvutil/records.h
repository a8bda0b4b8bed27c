// Reading and writing the records of a data file through the handler, as
// dump, load, copy and info use it:
//
//   plan_source   decides how to read a file: with the attributes of its
//                 header (00 06), or, for a file without one, as a line
//                 sequential file unless the options say otherwise
//   RecordReader  OPEN INPUT, READ NEXT until "10", CLOSE
//   RecordWriter  OPEN OUTPUT (or EXTEND), WRITE in sequence or by relative
//                 record number, CLOSE
//
// The last operation's name stays with each object for the messages.
//
// Threads: main thread only (the handler takes one request at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "attributes.h"
#include "file_request.h"

namespace druvutil {

// Record length used to read a line sequential file when none is given:
// longer lines come back in pieces of this length.
inline constexpr std::uint32_t kDefaultLineLength = 65535;

struct SourcePlan {
  FileAttributes attributes;
  bool from_header = false;  // 00 06 recognised the file
  Status info_status;        // the answer of 00 06
  std::uint64_t size = 0;    // bytes, from 00 06 or the file system
};

SourcePlan plan_source(const std::string& path, const AttributeChoice& choice);

class RecordReader {
 public:
  RecordReader(const std::string& path, const FileAttributes& attributes);

  Status open();
  // READ NEXT: a success status with the record, "10" at the end, or the
  // failing status.
  Status next();
  Status close();

  std::span<const std::uint8_t> data() const { return request_.record(); }
  // The relative record number for relative files, the count otherwise.
  std::uint64_t number() const;
  // The record's offset in the file (record_address), kNoAddress if none.
  std::uint64_t offset() const { return request_.record_address(); }
  std::uint64_t records() const { return count_; }
  const char* operation() const { return operation_; }
  FileRequest& request() { return request_; }
  const FileAttributes& attributes() const { return attributes_; }

 private:
  FileRequest request_;
  FileAttributes attributes_;
  std::uint64_t count_ = 0;
  const char* operation_ = "OPEN INPUT";
};

class RecordWriter {
 public:
  // `keyed`: relative files written by record number (dynamic access).
  RecordWriter(const std::string& path, const FileAttributes& attributes, bool keyed);

  Status open(OpenMode mode = OpenMode::kOutput);
  // Writes the record (fixed-length records are filled with spaces); `key`
  // is the relative record number of a keyed writer.
  Status write(std::span<const std::uint8_t> data, std::uint32_t key = 0);
  Status close();

  std::uint64_t records() const { return count_; }
  const char* operation() const { return operation_; }
  FileRequest& request() { return request_; }

 private:
  FileRequest request_;
  bool keyed_;
  std::uint64_t count_ = 0;
  const char* operation_ = "OPEN OUTPUT";
};

}  // namespace druvutil
