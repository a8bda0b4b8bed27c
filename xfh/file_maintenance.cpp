// DELETE FILE, 00 0C flush and the header's user area (00 04, 00 05): see
// file_operations.h.
#include <cstring>

#include "druv/filecontrol.h"
#include "xfh/file_header.h"
#include "xfh/file_names.h"
#include "xfh/file_operations.h"
#include "xfh/organisation.h"

namespace druv::xfh {
namespace {

// Answered for a name that is not there as well as by a delete that finds nothing, so delete_file
// can treat both alike.
constexpr FileStatus kNotFound9 = FileStatus::nine(13);
constexpr FileStatus kFlushedBuffered{'0', '1'};

// The copied length decides the outcome: an unusable name gives 9/004, and an empty one gives
// 9/004 when a name is required but 9/013 when it is optional.
FileStatus delete_named(const std::uint8_t* name, std::uint16_t length, bool required) {
  char buffer[kNameBufferSize];
  const auto used = copy_file_name(name, length, buffer);
  if (!used || (*used == 0 && required)) return status::kBadName;
  if (*used == 0) return kNotFound9;
  return FileStatus::from_result(physical_files().delete_file(std::string_view(buffer, *used)));
}

FileStatus flush_handle(StripeHandle handle) {
  const std::uint32_t result = physical_files().flush_file(handle);
  // The full 32-bit result is compared first, because from_result would split -1 into the bytes
  // 0xFF 0xFF instead of answering "01".
  return result == kFlushBuffered ? kFlushedBuffered : FileStatus::from_result(result);
}

// The header of a file that has one, in the shared buffer; empty with the
// call's status set otherwise.
std::span<std::uint8_t> user_area_header(Call& call) {
  FileContext& file = *call.file;
  if (!file.has_header || !file.physical_present || call.fields.record_area == nullptr) {
    (void)call.fail(status::kUnsupported);
    return {};
  }
  return read_header(call, file.data_handle);
}

}  // namespace

void delete_file(Call& call) {
  if (call.is_open()) {
    (void)call.fail(status::kAlreadyOpen);
    return;
  }
  const CallFields& f = call.fields;
  FileStatus s = delete_named(f.name, f.name_length, true);
  // The index file is tried even when the data file was not found; any other data status ends the
  // work. Data 9/013 with index "00" gives "00", and data "00" with index 9/013 stays "00".
  if (f.organization == DRUV_ORG_INDEXED && (s == status::kOk || s == kNotFound9)) {
    const FileStatus index = delete_named(f.index_name, f.index_name_length, false);
    if (index != kNotFound9) s = index;
  }
  (void)call.fail(s);
}

void flush(Call& call) {
  FileContext& file = *call.file;
  Organisation& org = organisation_for(file.organization);
  (void)call.fail(org.write_index(call));
  (void)call.fail(org.write_data_buffer(call));
  // The buffers must be written before the physical flush, which would otherwise miss their bytes;
  // after a failed write there is no flush.
  if (!call.ok() || !file.physical_present) return;
  const FileStatus data = flush_handle(file.data_handle);
  (void)call.fail(data);
  // One physical file may serve both handles, and it is then flushed once.
  if (call.ok() && file.index_handle != file.data_handle) {
    (void)call.fail(flush_handle(file.index_handle));
  }
  if (data == kFlushedBuffered) call.note(kFlushedBuffered);
}

void get_user_area(Call& call) {
  std::span<std::uint8_t> header = user_area_header(call);
  if (header.empty()) return;
  std::memcpy(call.fields.record_area, header.data() + kHeaderUserArea, kUserAreaSize);
}

void set_user_area(Call& call) {
  std::span<std::uint8_t> header = user_area_header(call);
  if (header.empty()) return;
  // The span is the shared header buffer, so it is patched and written back before anything else
  // can reuse it.
  std::memcpy(header.data() + kHeaderUserArea, call.fields.record_area, kUserAreaSize);
  if (write_header(call, call.file->data_handle, header) != status::kOk) return;
  // Raised only after the header was written; an end already past the header stays as it is.
  if (call.file->end_of_file < kHeaderSize) call.file->end_of_file = kHeaderSize;
}

}  // namespace druv::xfh
