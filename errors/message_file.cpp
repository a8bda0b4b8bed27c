// Look-up of a message in a message-file image.  Pure; any thread.
#include "errors/message_file.h"

#include <cstring>

#include "platform/endian.h"

namespace druv::rtcore {

namespace {

// Looks up one message text in two steps, from the set table to the set's message index and from
// there to the text, without copying it. Offsets are tested with fits before they are followed, so
// a damaged file gives a not-found result instead of a read outside the image.
constexpr std::size_t kSetCountOffset = 20;
constexpr std::size_t kSetTableOffset = 24;
constexpr std::size_t kSetEntrySize = 6;
constexpr std::size_t kMessageEntrySize = 4;
constexpr std::uint32_t kTextOffsetMask = 0x7FFFFF;

bool fits(std::span<const std::uint8_t> image, std::uint64_t offset, std::uint64_t width) {
  // Subtracting after the first test cannot wrap, whereas offset + width could overflow.
  return offset <= image.size() && width <= image.size() - offset;
}

}  // namespace

bool has_message_header(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kMessageHeaderSize &&
         std::memcmp(bytes.data(), kMessageHeader, kMessageHeaderSize) == 0;
}

std::variant<std::string_view, MessageError> find_message(std::span<const std::uint8_t> image,
                                                          int set, int message) {
  if (!fits(image, kSetCountOffset, 2) || set < 1) return MessageError::kSetNotFound;
  int set_count = platform::load_be16(image.data() + kSetCountOffset);
  // Sets count from 1: set 3 has its entry at 24 + 6 * 2 = 36.
  std::uint64_t set_entry = kSetTableOffset + kSetEntrySize * static_cast<std::uint64_t>(set - 1);
  if (set > set_count || !fits(image, set_entry, kSetEntrySize)) return MessageError::kSetNotFound;
  std::uint32_t index = platform::load_be32(image.data() + set_entry);
  int message_count = platform::load_be16(image.data() + set_entry + 4);
  if (index == 0) return MessageError::kSetNotFound;

  if (message < 1 || message > message_count) return MessageError::kMessageNotFound;
  // Computed in 64 bits, so an index near the 32-bit limit cannot wrap back into the image.
  std::uint64_t entry = index + kMessageEntrySize * static_cast<std::uint64_t>(message - 1);
  if (!fits(image, entry, kMessageEntrySize)) return MessageError::kMessageNotFound;
  std::size_t length = image[entry];
  std::uint32_t text =
      static_cast<std::uint32_t>(platform::load_be(image.data() + entry + 1, 3)) & kTextOffsetMask;
  if (text == 0 || !fits(image, text, length)) return MessageError::kMessageNotFound;
  return std::string_view(reinterpret_cast<const char*>(image.data() + text), length);
}

}  // namespace druv::rtcore
