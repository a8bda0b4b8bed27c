// Search lists and the search of a name along one.
//
// A search list is a text of elements separated by ";" (the value of COBDATA,
// of a dd_ variable, of the variable named after a "$").  Within an element
// the quote character (filename_quote_char) groups characters and is not
// kept; a space outside quotes ends the element (spaces before it are
// skipped); an element longer than 259 characters is cut.  An empty element
// stands for the current directory.
//
// Path search (name, list, remainder, for output):
//   1. Without a remainder, a name that starts with a separator is returned
//      unchanged, one that starts with "-" without the "-" (the search is
//      suppressed); without a list the name is returned unchanged.
//   2. Unless for output, each element joined with the remainder (or with
//      the name) is tried in turn; the first that exists is returned.
//   3. Otherwise (nothing found, or for output) the first element joined
//      with the remainder or the name is returned.
// Joining puts a backslash between element and tail unless the element is
// empty or ends with a backslash, slash or colon.  A joined name longer than
// 259 characters is not a candidate.
//
// Threads: reads the tunables and asks the file systems (file_query.h);
// results are values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

// The n-th element (1-based) of `list`; none when the list has fewer.
[[nodiscard]] std::optional<FileName> list_element(std::string_view list, std::size_t n);

// `element` and `tail` joined as described above; false when too long.
[[nodiscard]] bool join_element(std::string_view element, std::string_view tail, FileName& out);

// The path search; the name itself (cut to 259 characters) when nothing
// else applies.
[[nodiscard]] FileName path_search(std::string_view name, std::string_view list,
                                   std::optional<std::string_view> remainder, bool for_output);

}  // namespace druv::rtfile
