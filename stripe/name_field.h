// NameField: the stripe layer's working copy of a file name.  File-name
// parameters are fields of 255 characters padded with spaces; the layer
// copies them into 260-character fields padded with spaces.  A name ends at
// its first space (that is how section names are taken); the name handed to
// the byte-stream routines is the field read as a COBOL name item, so that
// quoted names keep working there.
//
// Threads: values.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "rtfile/names/file_name.h"
#include "rtfile/names/name_convert.h"

namespace druv::stripe {

inline constexpr std::size_t kNameParameterLength = 255;
inline constexpr std::size_t kNameFieldLength = 260;

class NameField {
 public:
  NameField() { chars_.fill(' '); }

  // The first 255 characters of a caller's name parameter; a NUL ends it
  // early (nothing after it is read).
  static NameField from_parameter(const char* parameter) {
    NameField field;
    for (std::size_t i = 0; parameter != nullptr && i < kNameParameterLength; ++i) {
      if (parameter[i] == '\0') break;
      field.chars_[i] = parameter[i];
    }
    return field;
  }
  // A name given as text (cut at 255 characters).
  static NameField from_text(std::string_view text) {
    NameField field;
    const std::size_t length = std::min(text.size(), kNameParameterLength);
    std::copy_n(text.begin(), length, field.chars_.begin());
    return field;
  }

  const char* data() const { return chars_.data(); }
  char operator[](std::size_t index) const { return chars_[index]; }

  // The name up to its first space (or NUL).
  std::string_view name() const {
    std::size_t length = 0;
    while (length < kNameFieldLength && chars_[length] != ' ' && chars_[length] != '\0') ++length;
    return {chars_.data(), length};
  }

  // The field read as a COBOL name item; none when it is not a valid item
  // (quotes left open).
  std::optional<rtfile::FileName> file_name() const {
    return rtfile::name_from_item(chars_.data(), kNameFieldLength);
  }

 private:
  std::array<char, kNameFieldLength> chars_;
};

}  // namespace druv::stripe
