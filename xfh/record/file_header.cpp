// Encoding and decoding of the 128-byte FileHeaderRecord (layout in
// file_header.h).
#include "xfh/record/file_header.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/endian.h"

namespace druv::xfh::record {
namespace {

namespace off = header_offset;

// Writes exactly two digits: 7 becomes "07", and a value of 100 or more keeps only its last two
// digits. `value` must not be negative, and `at + 1` must lie within the array.
template <std::size_t N>
void put_digits(std::array<char, N>& out, std::size_t at, int value) {
  out[at] = static_cast<char>('0' + (value / 10) % 10);
  out[at + 1] = static_cast<char>('0' + value % 10);
}

// The width comes from the array type, so the field and the stored bytes cannot differ in length.
// No terminating zero is written.
template <std::size_t N>
void copy_out(const std::array<char, N>& field, std::uint8_t* to) {
  std::memcpy(to, field.data(), N);
}

template <std::size_t N>
std::array<char, N> copy_in(const std::uint8_t* from) {
  std::array<char, N> field;
  std::memcpy(field.data(), from, N);
  return field;
}

}  // namespace

// Both forms span the whole 128 bytes, 4 + 124 or 2 + 126, so a scan lands on the first record
// after the header. Any width other than 4 gets the 2-byte form.
std::array<std::uint8_t, 4> header_record_prefix(std::size_t record_header_width) {
  if (record_header_width == 4) return {0x30, 0x00, 0x00, 0x7C};
  return {0x30, 0x7E, 0x00, 0x00};
}

// Only two bits of byte 0 are tested, so 0x33 passes as well as 0x30. The organisation range keeps
// out zero, the value a FileHeaderRecord has before one is set.
bool is_file_header(HeaderView b) {
  return (b[0] & 0x30) == 0x30 && platform::load_be16(&b[off::kMagic]) == kHeaderMagic &&
         b[off::kOrganization] >= 1 && b[off::kOrganization] <= 3;
}

// Nothing is validated here: any 128 bytes decode to something, so bytes of unknown origin need
// is_file_header first. The fixed-size view makes a length check unnecessary.
FileHeaderRecord decode_file_header(HeaderView b) {
  FileHeaderRecord h;
  std::copy_n(&b[0], 4, h.record_header.begin());
  h.update_marker = platform::load_be16(&b[off::kUpdateMarker]);
  h.created.date = copy_in<6>(&b[off::kCreationDate]);
  h.created.time = copy_in<8>(&b[off::kCreationTime]);
  h.stamp.date = copy_in<6>(&b[off::kStampDate]);
  h.stamp.time = copy_in<8>(&b[off::kStampTime]);
  h.magic = platform::load_be16(&b[off::kMagic]);
  h.organization = b[off::kOrganization];
  h.compression = b[off::kCompression];
  // Only 1 counts as true; another value, such as 2, reads as false and would be encoded as 0.
  h.index_in_data = b[off::kIndexInData] == 1;
  // Kept as stored: a 0 is not turned into 3 here, nor a pointer width of 0 into 4, so encoding
  // gives the same bytes back. Code that uses these fields has to apply the defaults.
  h.format_code = b[off::kFormat];
  h.sequential_word = platform::load_be16(&b[off::kSequentialWord]);
  h.collation_id = platform::load_be16(&b[off::kCollationId]);
  h.recording_mode = b[off::kRecordingMode];
  h.pointer_width = b[off::kPointerWidth];
  h.max_record_length = platform::load_be32(&b[off::kMaxRecordLength]);
  h.min_record_length = platform::load_be32(&b[off::kMinRecordLength]);
  h.record_count = platform::load_be64(&b[off::kRecordCount]);
  h.write_mode = b[off::kWriteMode];
  h.record_count_valid = b[off::kRecordCountValid] == 1;
  h.character_set = b[off::kCharacterSet];
  std::copy_n(&b[off::kUserArea], kUserAreaSize, h.user_area.begin());
  h.user_counter = platform::load_be32(&b[off::kUserCounter]);
  h.update_counter = platform::load_be32(&b[off::kUpdateCounter]);
  std::copy_n(&b[off::kCreationVersion], 4, h.creation_version.begin());
  std::copy_n(&b[off::kMarkerVersion], 4, h.marker_version.begin());
  return h;
}

void encode_file_header(const FileHeaderRecord& h, HeaderArea b) {
  // Must come first: it clears the reserved bytes, which no later store touches, so old contents
  // of the buffer cannot reach the file.
  std::fill(b.begin(), b.end(), std::uint8_t{0});
  // The prefix is written as held, not worked out again, so the different one of an IndexHeader
  // survives decoding and encoding.
  std::copy(h.record_header.begin(), h.record_header.end(), &b[0]);
  platform::store_be16(&b[off::kUpdateMarker], h.update_marker);
  copy_out(h.created.date, &b[off::kCreationDate]);
  copy_out(h.created.time, &b[off::kCreationTime]);
  copy_out(h.stamp.date, &b[off::kStampDate]);
  copy_out(h.stamp.time, &b[off::kStampTime]);
  // The magic also comes from the record; a changed value would make is_file_header reject the
  // result.
  platform::store_be16(&b[off::kMagic], h.magic);
  b[off::kOrganization] = h.organization;
  b[off::kCompression] = h.compression;
  b[off::kIndexInData] = h.index_in_data ? 1 : 0;
  b[off::kFormat] = h.format_code;
  platform::store_be16(&b[off::kSequentialWord], h.sequential_word);
  platform::store_be16(&b[off::kCollationId], h.collation_id);
  b[off::kRecordingMode] = h.recording_mode;
  b[off::kPointerWidth] = h.pointer_width;
  platform::store_be32(&b[off::kMaxRecordLength], h.max_record_length);
  platform::store_be32(&b[off::kMinRecordLength], h.min_record_length);
  platform::store_be64(&b[off::kRecordCount], h.record_count);
  b[off::kWriteMode] = h.write_mode;
  b[off::kRecordCountValid] = h.record_count_valid ? 1 : 0;
  b[off::kCharacterSet] = h.character_set;
  std::copy(h.user_area.begin(), h.user_area.end(), &b[off::kUserArea]);
  platform::store_be32(&b[off::kUserCounter], h.user_counter);
  platform::store_be32(&b[off::kUpdateCounter], h.update_counter);
  std::copy(h.creation_version.begin(), h.creation_version.end(), &b[off::kCreationVersion]);
  std::copy(h.marker_version.begin(), h.marker_version.end(), &b[off::kMarkerVersion]);
}

HeaderStamp current_stamp() {
  const platform::CalendarDate d = platform::local_date();
  const platform::TimeOfDay t = platform::local_time_of_day();
  HeaderStamp s;
  // The century is dropped: 2031 is stored as "31".
  put_digits(s.date, 0, d.year % 100);
  put_digits(s.date, 2, d.month);
  put_digits(s.date, 4, d.day);
  put_digits(s.time, 0, t.hour);
  put_digits(s.time, 2, t.minute);
  put_digits(s.time, 4, t.second);
  put_digits(s.time, 6, t.hundredths);
  return s;
}

FileHeaderRecord new_file_header(std::uint8_t organization, std::uint8_t recording_mode,
                                 std::uint32_t max_record_length, std::uint32_t min_record_length,
                                 std::uint8_t compression, std::size_t record_header_width) {
  // Fields not set below keep the defaults of the struct: the magic, ASCII, both version stamps,
  // and zero for the counters, format code and pointer width.
  FileHeaderRecord h;
  h.record_header = header_record_prefix(record_header_width);
  h.created = current_stamp();
  // Copied rather than read from the clock again, so the two stamps of a new file are identical.
  h.stamp = h.created;
  h.organization = organization;
  h.recording_mode = recording_mode;
  h.max_record_length = max_record_length;
  h.min_record_length = min_record_length;
  h.compression = compression;
  return h;
}

}  // namespace druv::xfh::record
