// The exported readers of the tunables: qV_getrtsconf by name and the four
// getters the file handler uses.  Thin wrappers: they decode the by-reference
// parameters and read the tunable block.
#include <cstring>
#include <string_view>

#include "config/tunables.h"
#include "druv/config.h"
#include "platform/endian.h"

namespace druv::config {
namespace {

constexpr int kUnknownName = -1;
constexpr int kUnreadableKind = 79;
constexpr std::size_t kNameMaximum = 31;

// The name of a COBOL text item: up to 31 characters, ended by a space or NUL.
std::string_view item_name(const char* name) {
  std::size_t length = 0;
  while (length < kNameMaximum && name[length] != ' ' && name[length] != '\0') ++length;
  return std::string_view(name, length);
}

const unsigned char* place_of(const SlotEntry& entry, const TunableBlock& block) {
  return reinterpret_cast<const unsigned char*>(&block) + entry.place;
}

std::uint32_t scalar_value(const SlotEntry& entry, const TunableBlock& block) {
  const unsigned char* place = place_of(entry, block);
  if (entry.kind() == kKindInteger) {
    std::uint32_t value;
    std::memcpy(&value, place, sizeof value);
    return value;
  }
  return *place;  // boolean or character: one byte
}

// Copies a text tunable: cut at the buffer size, padded with spaces; the
// length parameter receives the text's full length.
void copy_text(const SlotEntry& entry, const TunableBlock& block, unsigned char* length,
               unsigned char* value) {
  const char* text;
  std::memcpy(&text, place_of(entry, block), sizeof text);
  const std::size_t text_length = text == nullptr ? 0 : std::strlen(text);
  const std::size_t capacity = platform::load_be32(length);
  const std::size_t copied = text_length < capacity ? text_length : capacity;
  if (copied > 0) std::memcpy(value, text, copied);
  if (capacity > copied) std::memset(value + copied, ' ', capacity - copied);
  platform::store_be32(length, static_cast<std::uint32_t>(text_length));
}

int read_by_name(const char* name, unsigned char* length, unsigned char* value) {
  if (name == nullptr || value == nullptr) return kUnknownName;
  const std::optional<int> slot = find_slot(item_name(name));
  if (!slot) return kUnknownName;
  const SlotEntry& entry = *slot_entry(*slot);
  if (!entry.readable_by_name()) return kUnknownName;
  if (entry.is_array() || entry.is_bit_field()) return kUnreadableKind;
  const TunableBlock& block = tunables();
  switch (entry.kind()) {
    case kKindInteger:
    case kKindBoolean:
      platform::store_be32(value, scalar_value(entry, block));
      return 0;
    case kKindText:
      if (entry.is_character()) {
        platform::store_be32(value, scalar_value(entry, block));
        return 0;
      }
      if (length == nullptr) return kUnknownName;
      copy_text(entry, block, length, value);
      return 0;
    default:
      return kUnreadableKind;
  }
}

int store_16(unsigned char* result, std::uint32_t value) {
  if (result != nullptr) platform::store_be16(result, static_cast<std::uint16_t>(value));
  return 0;
}

}  // namespace
}  // namespace druv::config

using namespace druv::config;

DRUV_EXPORT int qV_getrtsconf(const char* name, void* /*reserved*/, unsigned char* length,
                              unsigned char* value) {
  return read_by_name(name, length, value);
}

DRUV_EXPORT int qV_GETIXBLKSZ(unsigned char* result) {
  return store_16(result, static_cast<std::uint32_t>(isam_block_size()));
}

DRUV_EXPORT int qV_GETLOCKMODE(unsigned char* result) {
  return store_16(result, static_cast<std::uint32_t>(lock_mode()));
}

DRUV_EXPORT int qV_GETRETRY(unsigned char* result) {
  return store_16(result, noretry_on_decl() ? 1 : 0);
}

DRUV_EXPORT int qV_GETSKIPONLOCK(unsigned char* result) {
  return store_16(result, skip_on_lock() ? 1 : 0);
}
