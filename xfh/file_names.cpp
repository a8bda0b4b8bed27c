/*
 * Extracts the text of a padded file name into a fixed buffer, and tests a name's first byte for
 * device markers.
 */
#include "xfh/file_names.h"

#include <cstring>

namespace druv::xfh {

std::optional<std::uint16_t> copy_file_name(const std::uint8_t* name, std::uint16_t length,
                                            char (&buffer)[kNameBufferSize]) {
  std::memset(buffer, 0, sizeof buffer);
  if (length == 0) return std::uint16_t{0};
  if (name == nullptr || length > kNameBufferSize) return std::nullopt;
  std::uint16_t used = 0;
  while (used < length && name[used] != ' ' && name[used] != '\0') ++used;
  // A name of 260 bytes leaves no closing NUL, so callers need the returned length.
  std::memcpy(buffer, name, used);
  return used;
}

bool is_device_name(std::string_view name) {
  if (name.empty()) return false;
  // Where char is signed, 0xDD would compare as -35 and never match.
  const auto first = static_cast<unsigned char>(name.front());
  return first == '>' || first == '<' || first == 0xDD;
}

}  // namespace druv::xfh
