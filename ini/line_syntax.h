// The syntax of INI files as pure functions over bytes: how a file splits
// into lines, which lines are skipped, section headers and their names, tag
// lines, the TAG-INDICATOR: and COMMENT-INDICATOR: directives, and the text
// of a line or a value as it is handed to a caller.
//
// Lines: a line ends at LF, one CR directly before the LF is dropped, the
// byte 0x1A ends the file, and only lines whose LF has been read count (text
// after the last LF is no line).  A line longer than kMaxLineLength
// characters is taken as its first kMaxLineLength characters; the rest up to
// its LF is ignored.  Section and tag names therefore never pass
// kMaxNameLength characters.
//
// Owns nothing; no state.  Threads: any.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace druv::config::ini {

inline constexpr std::size_t kMaxLineLength = 256;
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr char kEndOfFileByte = 0x1A;

inline constexpr std::string_view kTagIndicator = "TAG-INDICATOR:";
inline constexpr std::string_view kCommentIndicator = "COMMENT-INDICATOR:";

// The three indicator characters in force.
struct Indicators {
  char open = '[';
  char close = ']';
  char comment = ';';
  friend bool operator==(const Indicators&, const Indicators&) = default;
};

// ---------------------------------------------------------------------------
// Splitting bytes into lines.

// One line as found in the bytes: its text (CR dropped, at most
// kMaxLineLength characters) and the positions of its first byte and of the
// byte after its LF.
struct RawLine {
  std::array<char, kMaxLineLength> bytes{};
  std::size_t length = 0;
  std::uint64_t start = 0;
  std::uint64_t next = 0;
  [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
};

// Collects the bytes of one line, fed piece by piece (the file is read
// through a buffer).  feed() answers how many bytes it used: it stops after
// an LF (the line is then complete()) or at a 0x1A (ended()).
class LineAssembler {
 public:
  // Starts a line whose first byte is at `position`.
  void begin(std::uint64_t position);
  std::size_t feed(std::span<const char> bytes);
  [[nodiscard]] bool complete() const { return complete_; }
  [[nodiscard]] bool ended() const { return ended_; }
  // The finished line (valid when complete()).
  [[nodiscard]] const RawLine& line() const { return line_; }

 private:
  RawLine line_;
  std::uint64_t total_ = 0;  // bytes of the line before its LF
  char last_ = 0;            // the last of them
  bool complete_ = false;
  bool ended_ = false;
};

// Calls `visit(const RawLine&)` for each line of `bytes`, whose first byte is
// at file position `base`; the partial text after the last LF (or from a
// 0x1A on) is not visited.  Answers the position where the bytes' lines end:
// after the last LF, before any 0x1A.
template <typename Visit>
std::uint64_t for_each_line(std::span<const char> bytes, Visit&& visit, std::uint64_t base = 0) {
  LineAssembler assembler;
  std::uint64_t position = base;
  std::size_t at = 0;
  assembler.begin(position);
  while (at < bytes.size()) {
    at += assembler.feed(bytes.subspan(at));
    if (assembler.ended()) break;
    if (!assembler.complete()) break;
    visit(assembler.line());
    position = assembler.line().next;
    assembler.begin(position);
  }
  return position;
}

// ---------------------------------------------------------------------------
// Classifying a line.

inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// Index of the first character that is not a space, or kNoPosition.
[[nodiscard]] std::size_t first_non_space(std::string_view line);

// Empty, only spaces, or the first non-space character is `comment`.
[[nodiscard]] bool is_skipped(std::string_view line, char comment);

// The first non-space character is the section-open character (and the line
// is not skipped).
[[nodiscard]] bool is_section_header(std::string_view line, const Indicators& indicators);

// A section or tag name (at most kMaxNameLength characters).
struct Name {
  std::array<char, kMaxNameLength> bytes{};
  std::size_t length = 0;
  [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
};

// The name of a section header: the text after the open character up to the
// close character, the comment character or the end of the line; a backslash
// takes the character after it literally (a backslash at the very end stays).
[[nodiscard]] Name section_name(std::string_view line, const Indicators& indicators);

// A tag line: "=" before any comment character.  The tag is the text from
// the first non-space character up to the "=", the value the text after it
// up to the first comment character or the end of the line.
struct TagLine {
  std::string_view tag;
  std::string_view value;
};
[[nodiscard]] std::optional<TagLine> tag_line(std::string_view line, char comment);

// ---------------------------------------------------------------------------
// Directives.

[[nodiscard]] bool is_tag_indicator_line(std::string_view line);
[[nodiscard]] bool is_comment_indicator_line(std::string_view line);

// Applies a TAG-INDICATOR: line to `indicators` when its columns make it
// valid; true when it was taken.
bool apply_tag_indicator(std::string_view line, Indicators& indicators);
// Applies a COMMENT-INDICATOR: line (to a file's or a section's indicators);
// true when it was taken.
bool apply_comment_indicator(std::string_view line, Indicators& indicators);

// ---------------------------------------------------------------------------
// Text handed to callers.

// A line of a section as it is returned: a leading backslash (after spaces)
// is dropped together with those spaces; the line is cut at the first
// comment character not preceded by a backslash; a backslash directly before
// a comment character is removed and the comment character kept.  Writes at
// most line.size() characters into `out` (which must hold them) and answers
// their number.
std::size_t returned_line(std::string_view line, char comment, std::span<char> out);

// Trailing spaces removed.
[[nodiscard]] std::string_view trim_trailing_spaces(std::string_view text);

}  // namespace druv::config::ini
