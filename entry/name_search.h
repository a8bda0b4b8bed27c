// The mapping of a file name through environment variables and the search
// of the list a mapping gives, before an open.
//
// Mapping: a name beginning "$" names the variable after the "$" up to the
// first "\" or "/"; any other name the text up to its first "\" or "/".  The
// value of "dd_" + that text is taken or, when it is blank and the name
// began with "$" or the program asked for plain variables (lock_flags_19
// 0x10), the variable of that name itself.  A value replaces the mapped part;
// the rest of the name follows after a "\" unless the value ends with "\",
// "/" or ":".  This repeats while the result begins with "$" and something
// was replaced (at most kMostMappings times).  When nothing was found and
// the name has no directory (no "\", "/" or ":"), COBDATA is the list.
//
// A value or COBDATA is a search list: its elements are separated by ";",
// and a "+" ends the list and starts the members of a concatenation (both
// never inside double quotes).  Each element is joined with the rest of the
// name as above.  An open for output takes the first element; other opens
// the first under which the file exists, else the first.  Members of a
// concatenation from a value that do not exist are dropped (not for
// output).  In double-byte mode a lead byte and its trail byte are stepped
// over together.
//
// Threads: reads the environment and asks the file systems.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace druv::entry {

inline constexpr int kMostMappings = 16;
inline constexpr std::size_t kNone = std::string_view::npos;

struct SearchContext {
  bool for_output = false;      // FA 01: the first element is taken
  bool plain_variables = false;  // lock_flags_19 0x10
  bool double_byte = false;
  std::string_view cobdata;
};

struct MappedName {
  std::string name;           // the name to open
  std::string concatenation;  // members after the first "+" (empty: none)
  bool mapped = false;        // a variable or COBDATA gave the name
};

[[nodiscard]] MappedName map_file_name(std::string_view name, const SearchContext& context);

// The position of the first character of `chars` in `text` at or after
// `from`, outside double quotes when `quotes` is set; kNone when none.
[[nodiscard]] std::size_t find_unquoted(std::string_view text, std::string_view chars,
                                        bool double_byte, bool quotes = true,
                                        std::size_t from = 0);

// True when `name` exists as a regular file.
[[nodiscard]] bool file_exists(std::string_view name);

// `element` and `tail` with a "\" between them unless the element is empty or
// ends with "\", "/" or ":" (or the tail is empty).
[[nodiscard]] std::string join_element(std::string_view element, std::string_view tail);

}  // namespace druv::entry
