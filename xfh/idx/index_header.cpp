/*
 * Converts index-file headers between their big-endian bytes and structs, for three layouts.
 * header_kind looks at the leading bytes and tells which decoder applies; the decoders themselves
 * do not check the signature. The general header and the fixed-slot header can also be encoded,
 * while format 0 is only decoded. Both encoders clear the whole area first, so bytes without a
 * field in the struct come out as zero.
 */
#include "xfh/idx/index_header.h"

#include <algorithm>

#include "platform/endian.h"

namespace druv::xfh::idx {

using platform::load_be16;
using platform::load_be32;
using platform::load_be64;
using platform::store_be16;
using platform::store_be32;
using platform::store_be64;
namespace o = index_offset;

// Builds the record header in front of the index header: type 3 in the top four bits, the length
// in the rest. A field of 1020 gives 30 00 03 FC in the long form, and 1022 gives 33 FE 00 00 in
// the short form.
std::array<std::uint8_t, 4> index_header_prefix(std::uint32_t node_size_field,
                                                bool long_record_header) {
  std::array<std::uint8_t, 4> prefix{};
  if (long_record_header) {
    store_be32(prefix.data(), node_size_field & 0x0FFFFFFFu);
  } else {
    store_be16(prefix.data(), static_cast<std::uint16_t>(node_size_field & 0x0FFFu));
  }
  // The masks above leave the top four bits clear, so adding 0x30 cannot carry into or alter the
  // length.
  prefix[0] = static_cast<std::uint8_t>(prefix[0] + 0x30);
  return prefix;
}

IndexHeader decode_index_header(std::span<const std::uint8_t, kIndexHeaderSize> b) {
  IndexHeader h;
  h.file = record::decode_file_header(record::HeaderView{b.data(), record::kFileHeaderSize});
  h.end_of_index = load_be64(b.data() + o::kEndOfIndex);
  h.end_of_data = load_be64(b.data() + o::kEndOfData);
  h.node_body_offset = b[o::kNodeBodyOffset];
  h.trailer_length = b[o::kTrailerLength];
  h.constant_8a = b[o::kConstant8A];
  h.constant_8b = b[o::kConstant8B];
  h.key_count = load_be16(b.data() + o::kKeyCount);
  // Any nonzero byte counts as true, but the encoder writes 1, so another value is not kept
  // through a decode and encode.
  h.counters_in_records = b[o::kCountersInRecords] != 0;
  h.counter_width = b[o::kCounterWidth];
  h.key_info = load_be64(b.data() + o::kKeyInfo);
  h.free_data = load_be64(b.data() + o::kFreeData);
  h.free_nodes = load_be64(b.data() + o::kFreeNodes);
  h.node_size_field = load_be32(b.data() + o::kNodeSizeField);
  h.collating_sequence = load_be64(b.data() + o::kCollatingSequence);
  h.changing_record = load_be64(b.data() + o::kChangingRecord);
  h.previous_position = load_be64(b.data() + o::kPreviousPosition);
  return h;
}

void encode_index_header(const IndexHeader& h, bool long_record_header,
                         std::span<std::uint8_t, kIndexHeaderSize> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  record::FileHeaderRecord file = h.file;
  // The prefix is rebuilt from node_size_field on a copy, so whatever record_header the caller's
  // struct holds is ignored and the two sizes cannot disagree.
  file.record_header = index_header_prefix(h.node_size_field, long_record_header);
  record::encode_file_header(file, record::HeaderArea{out.data(), record::kFileHeaderSize});
  std::uint8_t* p = out.data();
  store_be64(p + o::kEndOfIndex, h.end_of_index);
  store_be64(p + o::kEndOfData, h.end_of_data);
  p[o::kNodeBodyOffset] = h.node_body_offset;
  p[o::kTrailerLength] = h.trailer_length;
  p[o::kConstant8A] = h.constant_8a;
  p[o::kConstant8B] = h.constant_8b;
  store_be16(p + o::kKeyCount, h.key_count);
  p[o::kCountersInRecords] = h.counters_in_records ? 1 : 0;
  p[o::kCounterWidth] = h.counter_width;
  store_be64(p + o::kKeyInfo, h.key_info);
  store_be64(p + o::kFreeData, h.free_data);
  store_be64(p + o::kFreeNodes, h.free_nodes);
  store_be32(p + o::kNodeSizeField, h.node_size_field);
  store_be64(p + o::kCollatingSequence, h.collating_sequence);
  store_be64(p + o::kChangingRecord, h.changing_record);
  store_be64(p + o::kPreviousPosition, h.previous_position);
}

namespace {

// Written by encode_fixed_slot_header and compared in full by header_kind, so a change here would
// make existing files unrecognised.
constexpr std::array<std::uint8_t, 6> kFixedSlotMagic = {0xFE, 0x53, 0x02, 0x02, 0x04, 0x04};

// Expects the time directly after the date, with both widths taken from the arrays of the stamp.
void copy_stamp(const std::uint8_t* from, record::HeaderStamp& stamp) {
  std::copy_n(from, stamp.date.size(), stamp.date.begin());
  std::copy_n(from + stamp.date.size(), stamp.time.size(), stamp.time.begin());
}

}  // namespace

// Reads the header of formats 1 and 2, which keep block numbers where the general header has byte
// offsets. The fields up to 0x31 are common to both; the rest depends on the format.
FixedSlotIndexHeader decode_fixed_slot_header(std::span<const std::uint8_t, kIndexHeaderSize> b) {
  FixedSlotIndexHeader h;
  const std::uint8_t* p = b.data();
  h.node_size_field = load_be16(p + 0x06);
  h.key_count = load_be16(p + 0x08);
  h.counter_width = p[0x0B];
  h.update_marker = p[0x0C] != 0;
  h.max_record_length = load_be16(p + 0x0D);
  h.key_info_block = load_be32(p + 0x0F);
  h.collation_id = load_be16(p + 0x13);
  h.free_data_block = load_be32(p + 0x19);
  h.free_node_block = load_be32(p + 0x1D);
  h.data_slots = load_be32(p + 0x21);
  h.nodes = load_be32(p + 0x25);
  h.user_counter = load_be32(p + 0x31);
  // format() is asked of a struct that is still being filled, so whatever it relies on has to be
  // decoded above this line.
  if (h.format() == 1) {
    h.update_counter = load_be32(p + 0x29);
  } else {
    // The encoder puts the time at the fixed position 0x3B, while copy_stamp finds it right behind
    // the date. The two agree as long as the date takes 6 bytes.
    copy_stamp(p + 0x35, h.created);
    h.update_counter = load_be32(p + 0x43);
    std::copy_n(p + 0x47, 4, h.creation_version.begin());
    std::copy_n(p + 0x4B, 4, h.marker_version.begin());
  }
  return h;
}

void encode_fixed_slot_header(const FixedSlotIndexHeader& h,
                              std::span<std::uint8_t, kIndexHeaderSize> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::uint8_t* p = out.data();
  std::copy(kFixedSlotMagic.begin(), kFixedSlotMagic.end(), p);
  store_be16(p + 0x06, h.node_size_field);
  store_be16(p + 0x08, h.key_count);
  p[0x0B] = h.counter_width;
  p[0x0C] = h.update_marker ? 1 : 0;
  store_be16(p + 0x0D, h.max_record_length);
  store_be32(p + 0x0F, h.key_info_block);
  store_be16(p + 0x13, h.collation_id);
  store_be32(p + 0x19, h.free_data_block);
  store_be32(p + 0x1D, h.free_node_block);
  store_be32(p + 0x21, h.data_slots);
  store_be32(p + 0x25, h.nodes);
  store_be32(p + 0x31, h.user_counter);
  if (h.format() == 1) {
    // The update counter sits at 0x29 in format 1 and at 0x43 otherwise. Encoder and decoder must
    // take the same branch, or the counter would be read from zeros.
    store_be32(p + 0x29, h.update_counter);
  } else {
    std::copy(h.created.date.begin(), h.created.date.end(), p + 0x35);
    std::copy(h.created.time.begin(), h.created.time.end(), p + 0x3B);
    store_be32(p + 0x43, h.update_counter);
    std::copy(h.creation_version.begin(), h.creation_version.end(), p + 0x47);
    std::copy(h.marker_version.begin(), h.marker_version.end(), p + 0x4B);
  }
}

Format0Header decode_format0_header(std::span<const std::uint8_t, kIndexHeaderSize> b) {
  Format0Header h;
  const std::uint8_t* p = b.data();
  h.node_body_offset = p[0x02];
  h.trailer_length = p[0x03];
  h.node_size = load_be16(p + 0x06);
  h.key_length = load_be16(p + 0x08);
  h.key_offset = load_be16(p + 0x0A);
  h.counter_width = p[0x0B];
  h.max_record_length = load_be16(p + 0x0D);
  h.key_info_block = load_be32(p + 0x0F);
  h.update_counter = load_be32(p + 0x43);
  return h;
}

// Tells the layouts apart by their first six bytes. The last case is a fallback and not a positive
// match, so the caller still has to validate such a header. A general header made by
// index_header_prefix starts with a byte from 0x30 to 0x3F and therefore meets neither test before
// it.
HeaderKind header_kind(std::span<const std::uint8_t, kIndexHeaderSize> b) {
  if (b[0] == 0 && b[1] == 0 && b[4] == 0x02 && b[5] == 0x02) return HeaderKind::kFormat0;
  if (std::equal(kFixedSlotMagic.begin(), kFixedSlotMagic.end(), b.begin()))
    return HeaderKind::kFixedSlot;
  return HeaderKind::kIndex;
}

}  // namespace druv::xfh::idx
