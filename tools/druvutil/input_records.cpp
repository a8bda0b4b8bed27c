// Reading and cutting load's input.
#include "input_records.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "record_text.h"

namespace druvutil {

// Turns load's input into records in two steps: read_all brings the whole text into memory, and
// split_input cuts it by the form that parse_input_form recognised. Each record owns a copy of its
// bytes and carries the offset where it ended. One bad piece rejects the whole input, so a caller
// gets every record or none.
std::optional<InputForm> parse_input_form(std::string_view text) {
  if (text == "lines") return InputForm::kLines;
  if (text == "fixed") return InputForm::kFixed;
  if (text == "numbered") return InputForm::kNumbered;
  return std::nullopt;
}

std::optional<std::string> read_all(const std::string& path, std::string& error) {
  std::ostringstream content;
  if (path.empty() || path == "-") {
    content << std::cin.rdbuf();
    if (std::cin.bad()) {
      error = "cannot read the standard input";
      return std::nullopt;
    }
    return content.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the input file";
    return std::nullopt;
  }
  // An empty file sets the fail state on `content` alone, so it comes back as an empty string and
  // not as an error.
  content << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot read the input file";
    return std::nullopt;
  }
  return content.str();
}

std::optional<std::vector<InputRecord>> split_input(std::string_view input, InputForm form,
                                                    std::uint32_t record_length,
                                                    std::string& error) {
  std::vector<InputRecord> records;
  if (form == InputForm::kFixed) {
    // A zero length would keep the loop below from ever advancing.
    if (record_length == 0) {
      error = "--input-format fixed needs --record-length";
      return std::nullopt;
    }
    // With length 4, an input of 10 bytes gives records at 0 and 4, then stops with an error at 8,
    // where 2 bytes remain.
    for (std::size_t at = 0; at < input.size(); at += record_length) {
      if (input.size() - at < record_length) {
        error = "the input ends with a partial record of " + std::to_string(input.size() - at) +
                " bytes (record length " + std::to_string(record_length) + ")";
        return std::nullopt;
      }
      const auto* begin = reinterpret_cast<const std::uint8_t*>(input.data() + at);
      records.push_back({records.size() + 1,
                         std::vector<std::uint8_t>(begin, begin + record_length),
                         at + record_length});
    }
    return records;
  }
  std::size_t at = 0;
  std::uint64_t line_number = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\n', at);
    // Worked out before `end` is clamped, since it depends on npos. In "ab\r\ncd" the first line
    // has end 3 and next 4; the second has both at 6. A final LF adds no empty record, because
    // `at` then equals the size.
    const std::size_t next = end == std::string_view::npos ? input.size() : end + 1;
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++line_number;
    InputRecord record;
    record.end = next;
    if (form == InputForm::kNumbered) {
      auto numbered = parse_numbered_line(line);
      if (!numbered) {
        error = "input line " + std::to_string(line_number) +
                " is not \"NUMBER  RECORD\" with the record escaped as dump prints it";
        return std::nullopt;
      }
      record.number = numbered->number;
      record.data = std::move(numbered->data);
    } else {
      record.number = line_number;
      record.data.assign(line.begin(), line.end());
    }
    records.push_back(std::move(record));
    at = next;
  }
  return records;
}

}  // namespace druvutil
