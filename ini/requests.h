// The requests on an open INI handle: lines of a section (10, 11), lines
// into tables (12, 13, 14), values and tags (20, 22, 23, 24), section names
// (30, 31) and the changes (15, 16, 21, 25).
//
// Search order: requests that name a section look in the loaded files from
// the first loaded to the last (byte 25 is 0) or from the last to the
// first; in each file only the first section of that name counts.  10 takes
// the first file in which the section has a line, 20 the first in which
// section and tag exist, 22 the first in which the section has a tag; 11,
// 14, 23 and 31 go on with the next file in the same order when the current
// one is exhausted.
//
// Arguments: a name argument that is null while its length is not 0, or a
// result buffer that is null while the request has something to deliver,
// makes the request answer kNotFound without doing anything else.
//
// Threads: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ini/control_block.h"
#include "ini/work_area.h"

namespace druv::config::ini {

struct Request {
  ControlBlock& block;
  std::uint8_t* section;  // argument 2
  std::uint8_t* arg3;
  std::uint8_t* arg4;

  // Argument 2 of `length` characters; none when it is null with a length.
  [[nodiscard]] std::optional<std::string_view> text(const std::uint8_t* argument,
                                                     std::size_t length) const {
    if (length == 0) return std::string_view{};
    if (argument == nullptr) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(argument), length);
  }
  [[nodiscard]] std::optional<std::string_view> section_name() const {
    return text(section, block.section_length());
  }
  [[nodiscard]] bool exact() const { return block.exact_names(); }
  [[nodiscard]] bool last_first() const { return block.last_loaded_first(); }
};

// Copies up to `capacity` characters of `text` to `out`; the number copied.
std::uint16_t deliver(std::string_view text, std::uint8_t* out, std::uint16_t capacity);

[[nodiscard]] IniStatus first_line(WorkArea& area, Request& request);
[[nodiscard]] IniStatus next_line(WorkArea& area, Request& request);
[[nodiscard]] IniStatus lines_to_table(WorkArea& area, Request& request);
[[nodiscard]] IniStatus more_lines_to_table(WorkArea& area, Request& request);
[[nodiscard]] IniStatus next_file_lines_to_table(WorkArea& area, Request& request);

[[nodiscard]] IniStatus value(WorkArea& area, Request& request);
[[nodiscard]] IniStatus first_tag(WorkArea& area, Request& request);
[[nodiscard]] IniStatus next_tag(WorkArea& area, Request& request);
[[nodiscard]] IniStatus values(WorkArea& area, Request& request);
[[nodiscard]] IniStatus first_section(WorkArea& area, Request& request);
[[nodiscard]] IniStatus next_section(WorkArea& area, Request& request);

[[nodiscard]] IniStatus replace_section_lines(WorkArea& area, Request& request);
[[nodiscard]] IniStatus add_section_lines(WorkArea& area, Request& request);
[[nodiscard]] IniStatus set_value(WorkArea& area, Request& request);
[[nodiscard]] IniStatus set_values(WorkArea& area, Request& request);

// Moves `e` to the next file, from search position e.next_order on, whose
// first section named e.section exists and holds what `want` asks for.
enum class Want : std::uint8_t { kSection, kLines, kTags };
[[nodiscard]] bool advance_to_section(WorkArea& area, Enumeration& e, Want want);

}  // namespace druv::config::ini
