// Slot images of relative files (see slot_image.h).
#include "xfh/rel/slot_image.h"

#include <algorithm>

#include "xfh/record/record_header.h"

namespace druv::xfh::rel {

// Converts between record bytes and the slot image, in memory only. Building lays down header,
// data area and present trailer; decoding tests the trailer first, so leftover header and data in
// an empty slot are not interpreted. Both directions must be given the same geometry, since the
// image does not describe its own layout.
bool build_record_slot(const SlotGeometry& geometry, std::span<const std::uint8_t> data,
                       std::uint32_t stored_length, std::span<std::uint8_t> out) {
  if (out.size() < geometry.slot_size || stored_length > geometry.data_size) return false;
  std::span<std::uint8_t> slot = out.first(geometry.slot_size);
  if (geometry.variable_layout) {
    const record::RecordHeader header{record::RecordType::kUser, stored_length};
    if (!record::encode_record_header(header, geometry.header_size, slot)) return false;
  }
  std::span<std::uint8_t> area = slot.subspan(geometry.header_size, geometry.data_size);
  // Data beyond the area is dropped and a shortfall is zeroed: 10 bytes in an 80-byte area leave
  // 70 zeros, so earlier contents of the output span do not remain in the slot.
  const std::size_t copied = std::min<std::size_t>(data.size(), area.size());
  std::copy_n(data.begin(), copied, area.begin());
  std::fill(area.begin() + copied, area.end(), std::uint8_t{0});
  const Trailer trailer = geometry.present_trailer();
  std::copy_n(trailer.bytes.begin(), trailer.size, slot.begin() + geometry.trailer_offset());
  return true;
}

SlotContents decode_slot(const SlotGeometry& geometry, std::span<const std::uint8_t> slot) {
  SlotContents c;
  if (slot.size() < geometry.slot_size ||
      !presence_byte_marks_record(slot[geometry.presence_offset()])) {
    return c;
  }
  std::span<const std::uint8_t> area = slot.subspan(geometry.header_size, geometry.data_size);
  if (!geometry.variable_layout) {
    c.kind = SlotKind::kRecord;
    c.stored_length = geometry.data_size;
    c.stored = area;
    return c;
  }
  const auto header = record::decode_record_header(slot, geometry.header_size);
  if (!header || header->type != record::RecordType::kUser) {
    c.kind = SlotKind::kWrongType;
    return c;
  }
  c.stored_length = header->length;
  if (header->length > geometry.data_size) {
    // Here stored_length keeps the header's value while stored covers just the data area, so the
    // length must not be used to index the span.
    c.kind = SlotKind::kTooLong;
    c.stored = area;
    return c;
  }
  c.kind = SlotKind::kRecord;
  c.stored = area.first(header->length);
  return c;
}

}  // namespace druv::xfh::rel
