// Call names as text: the conversion of a COBOL name item (a fixed-length
// text ended by a space, possibly quoted) into the text form the resolver
// searches with, and the parse of that text into its parts.
//
// A parsed name has a path part (everything up to and including the last
// "/"), the program part (the rest; a trailing ".so" is taken off), and an
// optional module qualifier, which only the library's own C++ callers give.
//
// Pure functions, except that the conversion reads the tunables
// filename_quote_char and filename_escape_char; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace druv::rtcore {

// Converts `length` characters of `item` (up to its NUL when `length` is 0):
// copying stops at the end of the item, a NUL, or a space outside quotes.
// The quote character toggles quoting and is not copied (two in a row inside
// quotes stand for one); the escape character is dropped and the character
// after it copied as it is.  None when quotes are left open or the text
// would exceed 259 characters.
std::optional<std::string> call_name_to_text(const char* item, std::size_t length);

struct ParsedName {
  std::string text;    // the whole name as text
  std::string path;    // directory part with its final "/", or empty
  std::string entry;   // the entry (program) name
  std::string module;  // module qualifier, or empty
};

// 0, or 104 for an empty name (or a name with an empty program part).
[[nodiscard]] int parse_call_name(std::string_view text, ParsedName& out);

}  // namespace druv::rtcore
