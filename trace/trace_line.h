// The lines of the trace log, as pure functions: what a FileControl tells
// about the file and the record of an operation, and the text of one line.
//
// An operation line:
//   2026-12-19 00:12:03.418250 pid=4242 tid=4242 file="data/cust.dat"
//     op=FAF5 READ-NEXT rec=12 status=10 "end of file" time=3.1us
// (one line in the log).  The key is "rec=N" for relative files, "key=K:"
// with the key's bytes for indexed files (K the key of reference), and "-"
// when there is none (sequential files, operations on the whole file).
//
// Every field read from the FileControl, its name and its key definitions is
// checked against the lengths they declare; what does not fit is left out.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace druvtrace {

struct LineHeader {
  druv::platform::LocalTimestamp when;
  std::uint32_t process = 0;
  std::uint32_t thread = 0;
};

struct OperationLine {
  LineHeader header;
  std::string_view file;
  std::uint8_t family = 0;
  std::uint8_t code = 0;
  std::string key;  // empty: none
  std::uint8_t status[2] = {'0', '0'};
  std::optional<std::uint64_t> nanoseconds;  // absent: no "before" request was seen
};

// The file name the FileControl points at, trailing spaces dropped.
[[nodiscard]] std::string file_name_of(const std::uint8_t* file_control);

// "rec=12", "key=0:\"C0042\"", or empty.
[[nodiscard]] std::string key_of(const std::uint8_t* file_control);

// `text` in double quotes; quotes, backslashes and bytes outside printable
// ASCII escaped (\", \\, \xHH).
[[nodiscard]] std::string quoted(std::string_view text);

// "3.1us" (to a tenth of a microsecond).
[[nodiscard]] std::string microseconds(std::uint64_t nanoseconds);

// "2026-12-19 00:12:03.418250 pid=4242 tid=4242".
[[nodiscard]] std::string header_text(const LineHeader& header);

// "op=FAF5 READ-NEXT".
[[nodiscard]] std::string operation_text(std::uint8_t family, std::uint8_t code);

// The whole line, ended by a line feed.
[[nodiscard]] std::string format_line(const OperationLine& line);

}  // namespace druvtrace
