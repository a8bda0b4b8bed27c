// "$" expansion, the first step of the locate search: a name made of "$", a
// variable name VAR, a separator and a rest becomes the n-th element of the
// search list held in environment variable VAR, followed by the separator
// and the rest (no separator is doubled at the join, and none is put after
// an empty element).  A "$" that is not the first character is ordinary; a
// name of "$" and a variable name without any separator is left to the name
// mapping.
//
// Threads: reads the environment snapshot and the tunables.
#pragma once

#include <cstddef>
#include <string_view>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

enum class ExpandStatus : int {
  kDone = 0,       // expanded, or nothing to expand
  kUnset = 1,      // the variable is unset or empty; the name is left as it is
  kNoElement = 2,  // the list has fewer than n elements
  kTooLong = 3,    // the result is longer than 259 characters
};

struct Expansion {
  ExpandStatus status = ExpandStatus::kDone;
  bool expanded = false;  // a list element replaced "$VAR"
  FileName name;          // the result, or the name as it was
};

// Expands `name` with element `n` (1-based) of its variable's list.
[[nodiscard]] Expansion expand_dollar(std::string_view name, std::size_t n);

// True when `name` has the form "$VAR" + separator + rest.
[[nodiscard]] bool is_dollar_path(std::string_view name);

}  // namespace druv::rtfile
