// Escaping, hex lines and numbered listing lines.
#include "record_text.h"

#include <charconv>
#include <cstdio>

namespace druvutil {
namespace {

// Turns record bytes into printable text and back. numbered_line puts a number before the output
// of escape_record; parse_numbered_line takes the number off again and gives the remainder to
// unescape_record. Malformed text comes back as nullopt from either reader. hex_lines stands
// apart, as its output is only for viewing.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Accepts lower-case digits too, although escape_record writes upper case only; -1 marks anything
// else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The bytes 41 5C 0A become A\\\x0A. Doubling the backslash is what keeps a literal one from being
// read back as the start of an escape.
std::string escape_record(std::span<const std::uint8_t> data) {
  std::string text;
  text.reserve(data.size());
  for (std::uint8_t b : data) {
    if (b == '\\') {
      text += "\\\\";
    } else if (b >= 0x20 && b <= 0x7E) {
      text += static_cast<char>(b);
    } else {
      text += "\\x";
      text += kHexDigits[b >> 4];
      text += kHexDigits[b & 15];
    }
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> unescape_record(std::string_view text) {
  std::vector<std::uint8_t> data;
  data.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes other than the backslash are taken as they are, even those escape_record would have
    // written as \xNN.
    if (text[i] != '\\') {
      data.push_back(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    // Tested before the length check below, because a doubled backslash at the end of the text has
    // fewer than four characters left.
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      data.push_back('\\');
      ++i;
      continue;
    }
    // "\xNN": four characters from the backslash.
    if (text.size() - i < 4 || text[i + 1] != 'x') return std::nullopt;
    const int high = hex_value(text[i + 2]);
    const int low = hex_value(text[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    data.push_back(static_cast<std::uint8_t>(high * 16 + low));
    // Skips three characters; the loop's own increment passes the fourth.
    i += 3;
  }
  return data;
}

std::string hex_lines(std::span<const std::uint8_t> data) {
  std::string text;
  for (std::size_t at = 0; at < data.size(); at += 16) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "  %04zX  ", at);
    text += offset;
    std::string chars;
    for (std::size_t i = 0; i < 16; ++i) {
      if (at + i < data.size()) {
        const std::uint8_t b = data[at + i];
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 15];
        text += ' ';
        chars += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
      } else {
        // Three blanks for each missing byte keep the text column aligned: 20 bytes give a second
        // line with 4 bytes and 12 blank cells.
        text += "   ";
      }
    }
    text += " |" + chars + "|\n";
  }
  return text;
}

std::string numbered_line(std::uint64_t number, std::span<const std::uint8_t> data) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%8llu  ", static_cast<unsigned long long>(number));
  return prefix + escape_record(data);
}

std::optional<NumberedRecord> parse_numbered_line(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == ' ') ++at;
  NumberedRecord record{};
  const char* begin = line.data() + at;
  const char* end = line.data() + line.size();
  // from_chars skips no leading blanks, hence the loop above. A number too large for 64 bits sets
  // ec and is refused like a missing one.
  auto [ptr, ec] = std::from_chars(begin, end, record.number);
  if (ec != std::errc() || ptr == begin) return std::nullopt;
  std::string_view rest(ptr, static_cast<std::size_t>(end - ptr));
  // Two spaces separate the number from the record; a record that is empty
  // may have lost them.
  if (rest.empty()) return record;
  if (!rest.starts_with("  ")) return std::nullopt;
  // Exactly two spaces are removed, so a record that itself begins with spaces keeps them.
  auto data = unescape_record(rest.substr(2));
  if (!data) return std::nullopt;
  record.data = std::move(*data);
  return record;
}

}  // namespace druvutil
