// The tags of the handler configuration file and how a tag line changes the
// settings (config_settings.h).  Pure functions: no file, no environment.
//
// A tag line is TAG=VALUE: the tag is the text before the first "=", matched
// on its exact length and characters (upper case as the tags are written);
// the value is the text after it.  Values are read as:
//   on/off    the words ON and OFF, compared in upper case on the first
//             eight characters of the value padded with spaces
//   number    the digits up to the first space; anything that does not
//             parse counts as 0 (and is reported as kNotANumber)
//   name      the text up to the first space (at most 256 characters)
//   word      a value such as NOSTATUS, HP, 0D0A, in upper case up to the
//             first space
// Tags accepted only in XFH-DEFAULT are ignored elsewhere (kDefaultOnly).
// An unknown tag, or a value outside the listed ones, changes nothing.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "entry/config_settings.h"

namespace druv::entry {

enum class Section : std::uint8_t { kDefault, kFile };

enum class TagOutcome : std::uint8_t {
  kApplied,
  kNotANumber,    // applied, the value counting as 0
  kBadValue,      // the value is none of the listed ones: nothing changed
  kUnknownTag,    // nothing changed
  kDefaultOnly,   // a tag of XFH-DEFAULT in a per-file section: nothing changed
  kNoTag,         // the line holds no "=" (or nothing before it)
};

struct TagLine {
  std::string_view tag;
  std::string_view value;
};

// The tag and value of `line`; none when it holds no "=" or the tag is empty.
[[nodiscard]] std::optional<TagLine> split_tag_line(std::string_view line);

[[nodiscard]] TagOutcome apply_tag(std::string_view tag, std::string_view value, Section section,
                                   FileSettings& file, GlobalSettings& global);

// Both steps on one line.
[[nodiscard]] TagOutcome apply_tag_line(std::string_view line, Section section,
                                        FileSettings& file, GlobalSettings& global);

// The data_buffer_code of a buffer of `bytes`: 0 for 0; below 65536 the
// smallest c from 12 upward with 2^c >= bytes; 65536 and more 16.
[[nodiscard]] std::uint8_t buffer_size_code(std::uint32_t bytes);

// ON -> kOn, OFF -> kOff, anything else kNotGiven.
[[nodiscard]] std::uint8_t on_off_value(std::string_view value);

// Every tag the file may hold, in the order of the documentation.
[[nodiscard]] std::span<const std::string_view> known_tags();

}  // namespace druv::entry
