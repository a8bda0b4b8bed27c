// Conversions between the two forms of a file name:
//   COBOL item  a fixed-length text, ended by a space (outside quotes), a
//               NUL or its length; the quote character (tunable
//               filename_quote_char, default ") groups characters, two quote
//               characters inside quotes stand for one; the escape character
//               (tunable filename_escape_char, default none) is dropped and
//               the character after it taken as it is.
//   text        the name itself, NUL-terminated, at most 259 characters.
// The conversions take the quote and escape characters as parameters so that
// they can be used and checked on their own; name_chars() gives the current
// tunables.
//
// Threads: pure functions except name_chars(), which reads the tunables.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

struct NameChars {
  char quote = '"';
  char escape = '\0';  // none
};

// The quote and escape characters of the run-time tunables.
[[nodiscard]] NameChars name_chars();

// Flags of scan_item.
inline constexpr unsigned kSpacesInName = 1;  // spaces do not end the name
inline constexpr unsigned kMeasureOnly = 2;   // copy nothing, only count
inline constexpr unsigned kFindMode = 4;      // look for a character of a set

struct ItemScan {
  bool ok = false;           // false: quotes left open or the target is too small
  std::size_t consumed = 0;  // source characters used
  std::size_t length = 0;    // characters of the text, NUL not counted
  bool quoted = false;       // the item holds the quote character
  bool escaped = false;      // the item holds the escape character
  std::size_t found = 0;     // find mode: 1-based source position, 0 when none
};

// Converts a COBOL item into a text in `target` (NUL-terminated; emptied on
// failure).  The target must hold the text and its NUL.  In find mode the
// scan stops at the first character outside quotes that is in `find_set`
// and reports its position; nothing is copied.
[[nodiscard]] ItemScan scan_item(std::string_view item, std::span<char> target, unsigned flags,
                                 NameChars chars, std::string_view find_set = {});

// The result of the exported conversion: characters consumed, or 0 on
// failure.
[[nodiscard]] inline std::size_t conversion_result(const ItemScan& scan) {
  return scan.ok ? scan.consumed : 0;
}

// The length of the COBOL form of `text`: quoted (each quote character
// doubled) when it holds a space or the quote character; each escape
// character doubled.
[[nodiscard]] std::size_t item_length(std::string_view text, NameChars chars);

// Writes the COBOL form of `text` into `target` and, when the target is
// longer, one space after it.  The length written (without that space), or
// none when it does not fit; the target then starts with a space.
[[nodiscard]] std::optional<std::size_t> text_to_item(std::string_view text, std::span<char> target,
                                                      NameChars chars);

// How far an item whose length is not stated is read: one byte beyond the
// longest name, so that a longer name fails instead of being cut to 259
// characters and naming another file.  Name parameters are at most 260 bytes.
inline constexpr std::size_t kUnstatedItemLength = kNameBufferSize;

// A COBOL item of `length` bytes (kUnstatedItemLength when 0) as a text,
// with the current tunables; none when the conversion fails (open quotes,
// more than 259 characters).  An empty item gives an empty name.
[[nodiscard]] std::optional<FileName> name_from_item(const char* item, std::size_t length = 0);

}  // namespace druv::rtfile
