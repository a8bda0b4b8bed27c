// The record reader and writer over FileRequest.
#include "records.h"

#include <filesystem>

#include "druv/filecontrol.h"
#include "index_view.h"

namespace druvutil {

// Connects the commands to FileRequest. plan_source settles the attributes: an indexed header
// comes first, then what file_information recognises, then line sequential defaults, with the
// caller's choice applied to whichever base was found. RecordReader and RecordWriter configure
// their request in the constructor, before open, and are then used in the order open, next or
// write, close. Each of these calls stores its operation name before running the request, so after
// a failure operation() names the call that failed.
SourcePlan plan_source(const std::string& path, const AttributeChoice& choice) {
  SourcePlan plan;
  // An indexed file is read with the attributes its header keeps.
  if (const auto shape = indexed_shape(path, choice.index_name.value_or(""))) {
    FileAttributes base;
    base.organization = Organization::kIndexed;
    base.variable = shape->variable;
    base.min_length = shape->min_length;
    base.max_length = shape->max_length;
    base.compression = shape->compression;
    base.index_name = shape->index_name;
    plan.from_header = true;
    plan.info_status = kStatusOk;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) plan.size = size;
    plan.attributes = apply_choice(base, choice);
    return plan;
  }
  const FileInformation info = file_information(path);
  plan.info_status = info.status;
  FileAttributes base;
  if (info.status == kStatusOk) {
    plan.from_header = true;
    base = info.attributes;
    plan.size = info.size;
  } else {
    base.organization = Organization::kLine;
    base.variable = true;
    base.max_length = kDefaultLineLength;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) plan.size = size;
  }
  // A file without a header read as another organisation has no record
  // length of its own; check_attributes asks for one.
  if (!plan.from_header && choice.organization && *choice.organization != Organization::kLine)
    base.max_length = 0;
  plan.attributes = apply_choice(base, choice);
  return plan;
}

RecordReader::RecordReader(const std::string& path, const FileAttributes& attributes)
    : request_(path), attributes_(attributes) {
  apply_to_request(attributes, request_);
  // Read what is there: no space filling of short lines, and the file's own
  // record attributes when it has a header.
  std::uint8_t flags = DRUV_SF21_NO_SPACE_FILL;
  if (attributes.lf_only) flags |= DRUV_SF21_LF_ONLY;
  request_.set_status_flags(flags);
  request_.set_lock_flags_19(DRUV_LF19_ACCEPT_ATTRIBUTES);
}

Status RecordReader::open() {
  operation_ = "OPEN INPUT";
  return request_.open(OpenMode::kInput);
}

Status RecordReader::next() {
  operation_ = "READ NEXT";
  const Status s = request_.read_next();
  // 9/018, a record longer than the maximum, counts as well, so the numbers of the records after
  // it stay in step with the file.
  if (is_success(s) || s == Status{'9', 18}) ++count_;
  return s;
}

Status RecordReader::close() {
  operation_ = "CLOSE";
  return request_.close();
}

// Relative files can have empty slots: with records only in slots 2 and 5 this gives 2 and 5,
// where the count would give 1 and 2.
std::uint64_t RecordReader::number() const {
  return attributes_.organization == Organization::kRelative ? request_.relative_key() : count_;
}

RecordWriter::RecordWriter(const std::string& path, const FileAttributes& attributes, bool keyed)
    : request_(path), keyed_(keyed) {
  apply_to_request(attributes, request_);
  // A keyed writer places each record by number, which needs dynamic access; otherwise records
  // simply follow one another.
  request_.set_access(keyed ? Access::kDynamic : Access::kSequential);
}

Status RecordWriter::open(OpenMode mode) {
  operation_ = open_name(mode);
  return request_.open(mode);
}

// The record, and the key of a keyed writer, must be in the request before write() runs. Without
// keyed, the key argument is ignored.
Status RecordWriter::write(std::span<const std::uint8_t> data, std::uint32_t key) {
  operation_ = "WRITE";
  request_.put_record(data);
  if (keyed_) request_.set_relative_key(key);
  const Status s = request_.write();
  // Any status whose first byte is '0' counts, including those that carry a warning; a failed
  // write leaves the count alone.
  if (is_success(s)) ++count_;
  return s;
}

Status RecordWriter::close() {
  operation_ = "CLOSE";
  return request_.close();
}

}  // namespace druvutil
