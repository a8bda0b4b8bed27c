/*
 * Reads, writes and checks the file header. On an open the header goes from the physical file into
 * the shared buffer, is decoded to HeaderAttributes and is then compared with the request, whose
 * fields take over the file's values if it passes. Failures are set in the Call, so a caller tests
 * its status or an empty span.
 */
#include "xfh/file_header.h"

#include "druv/filecontrol.h"
#include "xfh/core_state.h"
#include "xfh/record/file_header.h"

namespace druv::xfh {
namespace {

// The FileControl's view of the file against the header's.
bool attributes_conflict(const CallFields& f, const HeaderAttributes& h, bool input) {
  const bool header_variable = h.recording_mode == DRUV_RECORDING_VARIABLE;
  if (f.recording_mode != h.recording_mode && f.organization != DRUV_ORG_RECORD_SEQUENTIAL) {
    return true;
  }
  // A fixed file of length 80 accepts only 80. A variable file with a maximum of 80 accepts 80 or
  // more for input, but exactly 80 in the other modes.
  if (!header_variable && h.max_record_length != f.max_record_length) return true;
  if (f.max_record_length < h.max_record_length) return true;
  if (header_variable && !input) {
    if (h.max_record_length < f.max_record_length) return true;
    if ((f.flags_5f & 0x08) == 0 && f.min_record_length < h.min_record_length) return true;
  }
  return false;
}

}  // namespace

bool header_recognised(std::span<const std::uint8_t, kHeaderSize> header) {
  return record::is_file_header(header);
}

// Decodes the 128 bytes without testing them, so the result means something only when
// header_recognised is true for the same bytes.
HeaderAttributes header_attributes(std::span<const std::uint8_t, kHeaderSize> h) {
  const record::FileHeaderRecord decoded = record::decode_file_header(h);
  HeaderAttributes a;
  a.organization = decoded.organization;
  a.compression = decoded.compression;
  a.index_in_data = decoded.index_in_data;
  a.file_format = decoded.format_code;
  a.recording_mode = decoded.recording_mode;
  a.max_record_length = decoded.max_record_length;
  a.min_record_length = decoded.min_record_length;
  return a;
}

std::span<std::uint8_t> read_header(Call& call, StripeHandle handle) {
  // The span returned points into this shared buffer, so a header must be used or copied before
  // the next read_header overwrites it.
  std::span<std::byte> buffer = core().header_buffer.get(kHeaderSize);
  if (buffer.empty()) {
    (void)call.fail(status::kNoMemory);
    return {};
  }
  const std::uint32_t result = physical_files().read_file(handle, 0, buffer.first(kHeaderSize));
  if (!call.fail(FileStatus::from_result(result))) return {};
  return {reinterpret_cast<std::uint8_t*>(buffer.data()), kHeaderSize};
}

FileStatus write_header(Call& call, StripeHandle handle, std::span<const std::uint8_t> header) {
  const std::uint32_t result =
      physical_files().write_file(handle, 0, std::as_bytes(header.first(kHeaderSize)));
  // A write that comes back with "10" found no room: the disk is full.
  const FileStatus written = FileStatus::from_result(result);
  (void)call.fail(written == status::kEndOfFile ? status::kDiskFull : written);
  return call.status();
}

bool lengths_reportable(const HeaderAttributes& header) {
  return header.max_record_length <= kLongestReportableLength &&
         header.min_record_length <= kLongestReportableLength;
}

FileStatus compare_header(Call& call, const HeaderAttributes& header) {
  CallFields& f = call.fields;
  const bool accept = (f.lock_flags_19 & DRUV_LF19_ACCEPT_ATTRIBUTES) != 0;
  // Comes before the length check, which would answer "39" for the same header. With the bit set,
  // an indexed maximum of 268433409 gives 9/041, while 70000 gives "39".
  if (accept && header.organization == DRUV_ORG_INDEXED &&
      header.max_record_length > kLargestRecordLength) {
    (void)call.fail(status::kCorruptIndex);
    return call.status();
  }
  if (!lengths_reportable(header) ||
      (!accept && attributes_conflict(f, header, call.progress.open_mode == DRUV_OPEN_INPUT))) {
    (void)call.fail(status::kAttributeConflict);
    return call.status();
  }
  f.recording_mode = header.recording_mode;
  // The casts lose nothing, as lengths above 65535 were refused above. The header's values win
  // even without the accept bit: an input open that asks for 100 on a variable file of 80 goes on
  // with 80.
  f.max_record_length = static_cast<std::uint16_t>(header.max_record_length);
  f.min_record_length = static_cast<std::uint16_t>(header.min_record_length);
  if (call.file != nullptr) {
    call.file->recording_mode = header.recording_mode;
    call.file->max_record_length = header.max_record_length;
    call.file->min_record_length = header.min_record_length;
  }
  return call.status();
}

}  // namespace druv::xfh
