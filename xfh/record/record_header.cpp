// Encoding and decoding of RecordHeader (layout in record_header.h).
#include "xfh/record/record_header.h"

#include "platform/endian.h"

namespace druv::xfh::record {

std::optional<RecordHeader> decode_record_header(std::span<const std::uint8_t> bytes,
                                                 std::size_t width) {
  // Checked before any load, so a short buffer is never read past its end; an unknown width also
  // gives an empty result.
  if ((width != kShortHeader && width != kLongHeader) || bytes.size() < width) return {};
  RecordHeader h;
  if (width == kShortHeader) {
    // Example: the bytes 30 7E load as 0x307E; the top four bits give type 3, and the rest gives
    // length 126.
    const std::uint16_t v = platform::load_be16(bytes.data());
    h.type = static_cast<RecordType>(v >> 12);
    h.length = v & kShortHeaderMaxLength;
  } else {
    const std::uint32_t v = platform::load_be32(bytes.data());
    h.type = static_cast<RecordType>(v >> 28);
    h.length = v & kLongHeaderMaxLength;
  }
  return h;
}

bool encode_record_header(const RecordHeader& header, std::size_t width,
                          std::span<std::uint8_t> out) {
  const auto type = static_cast<std::uint32_t>(header.type);
  // The type must fit in four bits, and a length above the limit would spill into them when the
  // two are combined. On a refusal `out` is left untouched.
  if ((width != kShortHeader && width != kLongHeader) || out.size() < width || type > 15 ||
      header.length > max_header_length(width)) {
    return false;
  }
  if (width == kShortHeader) {
    platform::store_be16(out.data(), static_cast<std::uint16_t>((type << 12) | header.length));
  } else {
    platform::store_be32(out.data(), (type << 28) | header.length);
  }
  return true;
}

}  // namespace druv::xfh::record
