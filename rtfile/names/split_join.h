// Splitting names into path, base name and extension and joining them again:
// the typed operations on texts and the exported forms over a
// SplitJoinBlock (rtfile/names/split_join_block.h).
//
// Split: a pipe, redirection or device name is all path.  Otherwise the name
// must be valid (rtfile/names/name_class.h); the path ends after the last
// backslash, slash or colon; the extension starts after the last "." of the
// base name unless the base name is only dots; the base name excludes that
// dot.  The first component reaches up to and including the first separator,
// or is the drive with its colon, or is the whole name when it has neither.
//
// Join: path; then, when there is a base name, ":" after a single-letter
// path, else a backslash unless the path is empty or a drive, ends with a
// separator, or the base name starts with one; the base name; then, when
// there is an extension, "." (unless it starts with one) and the extension.
//
// Threads: pure functions except for the tunables they read (quote and
// escape characters, longest component).
#pragma once

#include <cstddef>
#include <string_view>

#include "rtfile/names/file_name.h"

namespace druv::rtfile {

// Results of split and join.
inline constexpr int kSplitJoinDone = 0;
inline constexpr int kSplitJoinNoRoom = 1;
inline constexpr int kSplitJoinBadName = 4;

// Positions are 0-based within the text that was split.
struct NameParts {
  std::size_t path_length = 0;
  std::size_t base_offset = 0;
  std::size_t base_length = 0;
  std::size_t extension_offset = 0;
  std::size_t extension_length = 0;
  std::size_t first_component_length = 0;
  bool wild_path = false;
  bool wild_base = false;
};

// kSplitJoinDone, or kSplitJoinBadName for an empty, invalid or oversize name.
[[nodiscard]] int split_text(std::string_view text, NameParts& parts);

// kSplitJoinDone, kSplitJoinNoRoom when the result would pass 259
// characters, or kSplitJoinBadName when the result is not a valid name.
[[nodiscard]] int join_texts(std::string_view path, std::string_view base,
                             std::string_view extension, FileName& out);

// The exported forms: `block` is a SplitJoinBlock.
[[nodiscard]] int split_filename(void* block, char* name);
[[nodiscard]] int join_filename(void* block, char* joined, const char* path, const char* base,
                                const char* extension);

}  // namespace druv::rtfile
