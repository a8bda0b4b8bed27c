// The FileControl fields druvutil sets and reads, and its requests through
// QVFH.  Pointers in FileControl are native; the rest is big-endian, written
// with the helpers of druv/filecontrol.h.
#include "file_request.h"

#include <algorithm>
#include <cstring>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace druvutil {

// Keeps one 128-byte call record together with the buffers it points to, and sends requests
// through QVFH. Setters store values in the record, call() adds the current buffer pointers just
// before the request, and getters read back what the record holds afterwards. The open, read,
// write and close methods are thin wrappers over call(). The constructor starts with status 00,
// the closed mode and lengths of 1, so is_open() is false and a record area exists before the
// first request.
FileRequest::FileRequest(std::string name) : name_(std::move(name)) {
  fcd_[DRUV_FC_FILE_STATUS] = '0';
  fcd_[DRUV_FC_FILE_STATUS + 1] = '0';
  fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
  druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
  druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
  set_record_lengths(1, 1);
}

FileRequest::~FileRequest() {
  // A destructor has no way to return the status, so it is dropped. A caller that must know
  // whether the close worked calls close() itself first.
  if (is_open()) (void)close();
}

void FileRequest::set_organization(std::uint8_t organization) {
  fcd_[DRUV_FC_ORGANIZATION] = organization;
}
void FileRequest::set_access(Access access) {
  fcd_[DRUV_FC_ACCESS_MODE] = static_cast<std::uint8_t>(access);
}
// Both fields are 16 bits wide, so lengths must stay within 65535. The area is fitted last because
// fit_area() reads the maximum back from the record.
void FileRequest::set_record_lengths(std::uint32_t max_length, std::uint32_t min_length) {
  druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], static_cast<std::uint16_t>(max_length));
  druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], static_cast<std::uint16_t>(min_length));
  fit_area();
}
void FileRequest::set_recording_mode(std::uint8_t mode) { fcd_[DRUV_FC_RECORDING_MODE] = mode; }
void FileRequest::set_compression(std::uint8_t compression) {
  fcd_[DRUV_FC_COMPRESSION] = compression;
}
void FileRequest::set_file_format(std::uint8_t format) { fcd_[DRUV_FC_FILE_FORMAT] = format; }
void FileRequest::set_status_flags(std::uint8_t flags) {
  // The new-form bit is put back on each change, since status() expects the two-digit form.
  fcd_[DRUV_FC_STATUS_FLAGS_21] = static_cast<std::uint8_t>(flags | DRUV_SF21_NEW_STATUS_FORM);
}
void FileRequest::set_lock_flags_19(std::uint8_t flags) { fcd_[DRUV_FC_LOCK_FLAGS_19] = flags; }
void FileRequest::set_index_name(std::string name) {
  index_name_ = std::move(name);
  druv_put_be16(&fcd_[DRUV_FC_INDEX_NAME_LENGTH], static_cast<std::uint16_t>(index_name_.size()));
}
void FileRequest::set_key_definitions(std::vector<std::uint8_t> block) { keys_ = std::move(block); }
void FileRequest::set_relative_key(std::uint32_t key) {
  druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key);
}
void FileRequest::set_record_length(std::uint32_t length) {
  druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], static_cast<std::uint16_t>(length));
}

std::uint8_t FileRequest::organization() const { return fcd_[DRUV_FC_ORGANIZATION]; }
std::uint8_t FileRequest::recording_mode() const { return fcd_[DRUV_FC_RECORDING_MODE]; }
std::uint8_t FileRequest::compression() const { return fcd_[DRUV_FC_COMPRESSION]; }
std::uint8_t FileRequest::file_format() const { return fcd_[DRUV_FC_FILE_FORMAT]; }
std::uint32_t FileRequest::max_record_length() const {
  return druv_get_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH]);
}
std::uint32_t FileRequest::min_record_length() const {
  return druv_get_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH]);
}
std::uint32_t FileRequest::record_length() const {
  return druv_get_be16(&fcd_[DRUV_FC_RECORD_LENGTH]);
}
std::uint32_t FileRequest::relative_key() const {
  return druv_get_be32(&fcd_[DRUV_FC_RELATIVE_KEY]);
}
// Widened to 64 bits without sign extension, so four FF bytes compare equal to kNoAddress.
std::uint64_t FileRequest::record_address() const {
  return druv_get_be32(&fcd_[DRUV_FC_RECORD_ADDRESS]);
}
// The four open modes are 0 to 3, and a value at or above the closed mode counts as not open.
bool FileRequest::is_open() const { return fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED; }
Status FileRequest::status() const {
  return Status{fcd_[DRUV_FC_FILE_STATUS], fcd_[DRUV_FC_FILE_STATUS + 1]};
}

// A view into area_, not a copy: the next read changes it and a growing area invalidates it. The
// length is capped by the area in case the record states more than the buffer holds.
std::span<const std::uint8_t> FileRequest::record() const {
  const std::size_t length = std::min<std::size_t>(record_length(), area_.size());
  return std::span<const std::uint8_t>(area_.data(), length);
}

// With a maximum of 80, 100 bytes are cut to 80. With 5 bytes in a 256-byte area, the other 251
// are filled, so nothing of an earlier record remains behind the new one.
void FileRequest::put_record(std::span<const std::uint8_t> data, std::uint8_t fill) {
  const std::size_t length = std::min<std::size_t>(data.size(), max_record_length());
  std::copy_n(data.begin(), length, area_.begin());
  std::fill(area_.begin() + static_cast<std::ptrdiff_t>(length), area_.end(), fill);
  set_record_length(static_cast<std::uint32_t>(length));
}

std::size_t FileRequest::area_size_for(std::uint32_t max_length) {
  // Never below kMinimumArea: the 00 04 user area and the 00 03 header
  // copy land in the record area too.
  return std::max<std::size_t>(max_length, kMinimumArea);
}

// The area only grows, and new bytes are spaces. Growth can move the buffer, so spans taken
// earlier from area() or record() must not be kept across a call.
void FileRequest::fit_area() {
  const std::size_t wanted = area_size_for(max_record_length());
  if (area_.size() < wanted) area_.resize(wanted, ' ');
}

Status FileRequest::call(std::uint8_t family, std::uint8_t code) {
  // The pointers are stored afresh for each request because setters and fit_area() can move the
  // strings and vectors they refer to.
  druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
  druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_.data());
  // An empty index name or key block is passed as a null pointer, not as a pointer to an empty
  // buffer.
  druv_put_ptr(&fcd_[DRUV_FC_INDEX_NAME_PTR], index_name_.empty() ? nullptr : index_name_.data());
  druv_put_ptr(&fcd_[DRUV_FC_KEY_DEFINITIONS], keys_.empty() ? nullptr : keys_.data());
  unsigned char operation[2] = {family, code};
  (void)QVFH(operation, fcd_.data());
  // After an OPEN or 00 06 the handler reports the file's own lengths.
  fit_area();
  return status();
}

// The OpenMode values double as the operation codes, so renumbering the enum would change the
// request sent.
Status FileRequest::open(OpenMode mode) { return standard(static_cast<std::uint8_t>(mode)); }
Status FileRequest::close() { return standard(DRUV_OP_CLOSE); }
Status FileRequest::read_next() { return standard(DRUV_OP_READ_NEXT); }
Status FileRequest::read_random(std::uint32_t relative_key) {
  set_relative_key(relative_key);
  return standard(DRUV_OP_READ_RANDOM);
}
Status FileRequest::write() { return standard(DRUV_OP_WRITE); }
Status FileRequest::rewrite() { return standard(DRUV_OP_REWRITE); }
Status FileRequest::file_info() {
  // The constructor leaves all ones in this field, so it is cleared before the request.
  druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], 0);
  return special(DRUV_SP_FILE_INFO);
}

const char* open_name(OpenMode mode) {
  switch (mode) {
    case OpenMode::kInput:
      return "OPEN INPUT";
    case OpenMode::kOutput:
      return "OPEN OUTPUT";
    case OpenMode::kInputOutput:
      return "OPEN I-O";
    case OpenMode::kExtend:
      return "OPEN EXTEND";
  }
  // Reached only for a value outside the four enumerators.
  return "OPEN";
}

}  // namespace druvutil
