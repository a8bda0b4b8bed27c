// The INI line syntax: line assembly, classification, names, tag lines,
// directives and the text returned to callers.  Pure functions.
#include "ini/line_syntax.h"

#include <algorithm>

namespace druv::config::ini {

void LineAssembler::begin(std::uint64_t position) {
  line_.length = 0;
  line_.start = position;
  line_.next = position;
  total_ = 0;
  last_ = 0;
  complete_ = false;
  ended_ = false;
}

std::size_t LineAssembler::feed(std::span<const char> bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && !complete_ && !ended_) {
    const char c = bytes[used];
    if (c == kEndOfFileByte) {
      ended_ = true;  // the 0x1A itself is not used
      break;
    }
    ++used;
    if (c == '\n') {
      complete_ = true;
      // One CR directly before the LF is dropped; the kept text is cut to
      // kMaxLineLength after that.
      std::uint64_t content = total_;
      if (content > 0 && last_ == '\r') --content;
      line_.length = static_cast<std::size_t>(std::min<std::uint64_t>(content, kMaxLineLength));
      line_.next = line_.start + total_ + 1;
      break;
    }
    if (total_ < kMaxLineLength) line_.bytes[static_cast<std::size_t>(total_)] = c;
    ++total_;
    last_ = c;
  }
  return used;
}

std::size_t first_non_space(std::string_view line) {
  const std::size_t at = line.find_first_not_of(' ');
  return at == std::string_view::npos ? kNoPosition : at;
}

bool is_skipped(std::string_view line, char comment) {
  const std::size_t at = first_non_space(line);
  return at == kNoPosition || line[at] == comment;
}

bool is_section_header(std::string_view line, const Indicators& indicators) {
  if (is_skipped(line, indicators.comment)) return false;
  return line[first_non_space(line)] == indicators.open;
}

Name section_name(std::string_view line, const Indicators& indicators) {
  Name name;
  std::size_t at = first_non_space(line);
  if (at == kNoPosition) return name;
  for (++at; at < line.size() && name.length < kMaxNameLength; ++at) {
    char c = line[at];
    if (c == indicators.close || c == indicators.comment) break;
    if (c == '\\' && at + 1 < line.size()) c = line[++at];
    name.bytes[name.length++] = c;
  }
  return name;
}

std::optional<TagLine> tag_line(std::string_view line, char comment) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::size_t cut = line.find(comment);
  // A comment character of "=" comments the "=" away: no tag line.
  if (cut != std::string_view::npos && cut <= equals) return std::nullopt;
  const std::size_t first = first_non_space(line);  // never past the "="
  TagLine tag;
  tag.tag = line.substr(first, equals - first);
  const std::size_t value_end = cut == std::string_view::npos ? line.size() : cut;
  tag.value = line.substr(equals + 1, value_end - equals - 1);
  return tag;
}

bool is_tag_indicator_line(std::string_view line) { return line.starts_with(kTagIndicator); }

bool is_comment_indicator_line(std::string_view line) {
  return line.starts_with(kCommentIndicator);
}

// Columns are counted from 1: column n is line[n - 1].
bool apply_tag_indicator(std::string_view line, Indicators& indicators) {
  if (!is_tag_indicator_line(line) || line.size() < 16) return false;
  const char col15 = line[14];
  const char col16 = line[15];
  if (col15 != ' ' || col16 == ' ') return false;
  if (line.size() > 16 && line[16] != ' ' && line[16] != ';') return false;
  indicators.open = col16;
  indicators.close = line.size() >= 18 ? line[17] : ';';
  return true;
}

bool apply_comment_indicator(std::string_view line, Indicators& indicators) {
  if (!is_comment_indicator_line(line) || line.size() < 20) return false;
  const char col19 = line[18];
  const char col20 = line[19];
  if (col19 != ' ' || col20 == ' ' || col20 == indicators.open) return false;
  if (col20 == indicators.close && indicators.close != ';') return false;
  // A close character of ";" means "names end at the comment character":
  // it follows the comment character.
  if (indicators.close == ';') indicators.close = col20;
  indicators.comment = col20;
  return true;
}

std::size_t returned_line(std::string_view line, char comment, std::span<char> out) {
  const std::size_t first = first_non_space(line);
  if (first != kNoPosition && line[first] == '\\') line.remove_prefix(first + 1);
  std::size_t length = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == comment) {
      if (length > 0 && at > 0 && line[at - 1] == '\\') {
        out[length - 1] = c;  // the backslash gives way to the comment character
        continue;
      }
      break;
    }
    out[length++] = c;
  }
  return length;
}

std::string_view trim_trailing_spaces(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace druv::config::ini
