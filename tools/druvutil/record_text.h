// Records as text: the escaped form of dump's listing, which load --numbered
// reads back, and the hex lines of dump --hex.
//
// Escaped form: printable ASCII bytes (0x20 to 0x7E) stand for themselves
// except the backslash, written "\\"; every other byte is "\xNN" with two
// upper-case hexadecimal digits.  unescape reverses it exactly.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace druvutil {

std::string escape_record(std::span<const std::uint8_t> data);

// nullopt for a malformed escape.
std::optional<std::vector<std::uint8_t>> unescape_record(std::string_view text);

// Lines of 16 bytes: "  0000  41 42 ...  |AB..............|\n".
std::string hex_lines(std::span<const std::uint8_t> data);

// A numbered listing line, "%8u  escaped", as dump prints it; and its
// reading: the number and the record, or nullopt.
std::string numbered_line(std::uint64_t number, std::span<const std::uint8_t> data);
struct NumberedRecord {
  std::uint64_t number;
  std::vector<std::uint8_t> data;
};
std::optional<NumberedRecord> parse_numbered_line(std::string_view line);

}  // namespace druvutil
