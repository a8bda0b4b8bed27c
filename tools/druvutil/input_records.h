// The input of druvutil load: records cut from standard input or a named
// file, as lines, as fixed-length pieces, or as the numbered lines of dump's
// listing.
//
//   lines     each line is a record; LF ends it and a CR before the LF is
//             dropped; a last line without LF counts
//   fixed     pieces of exactly the record length; a shorter last piece is
//             an error
//   numbered  "NUMBER  RECORD" as dump prints it, the record escaped
//
// Threads: pure functions, except read_all, which reads a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace druvutil {

enum class InputForm { kLines, kFixed, kNumbered };

std::optional<InputForm> parse_input_form(std::string_view text);

struct InputRecord {
  std::uint64_t number = 0;  // numbered input; otherwise the position from 1
  std::vector<std::uint8_t> data;
  std::uint64_t end = 0;  // offset in the input just after the record
};

// The whole of standard input ("-" or empty) or of the named file; nullopt
// and a message when it cannot be read.
std::optional<std::string> read_all(const std::string& path, std::string& error);

// The records of `input`; nullopt and a message naming the line or offset
// when the input does not have the form.
std::optional<std::vector<InputRecord>> split_input(std::string_view input, InputForm form,
                                                    std::uint32_t record_length,
                                                    std::string& error);

}  // namespace druvutil
