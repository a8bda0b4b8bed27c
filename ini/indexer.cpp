// The indexing pass over a loaded INI file (rules in indexer.h).
#include "ini/indexer.h"

#include <algorithm>

namespace druv::config::ini {
namespace {

// Builds the section and tag records of one loaded file in a single forward pass. index_file opens
// both stores and starts a Pass, whose run handles the leading directives, skips to the first
// header and then calls section once per header. Each section call reads on until it meets the
// next header and hands that line back to run, so no line is read twice. A false result means that
// a store failed, and both stores are then closed; running out of lines is a normal end.
Name name_of(std::string_view text) {
  Name name;
  name.length = std::min(text.size(), kMaxNameLength);
  std::copy_n(text.begin(), name.length, name.bytes.begin());
  return name;
}

class Pass {
 public:
  Pass(WorkArea& area, std::uint8_t index) : area_(area), file_(area.files[index]) {}

  [[nodiscard]] bool run();

 private:
  // The next line that is not skipped under `comment`.
  bool next(char comment, RawLine& line) {
    for (;;) {
      if (!area_.reader.line_at(file_.source, position_, line)) return false;
      position_ = line.next;
      // Skipped lines move this too, so blank and comment lines at the end still count in the last
      // section's text and in lines_end.
      lines_end_ = line.next;
      if (!is_skipped(line.text(), comment)) return true;
    }
  }
  [[nodiscard]] bool section(RawLine& line, bool& have);
  [[nodiscard]] bool add_tag(const RawLine& line, const TagLine& tag, SectionRecord& section,
                             std::uint32_t& previous);

  WorkArea& area_;
  IniFile& file_;
  std::uint64_t position_ = 0;
  std::uint64_t lines_end_ = 0;
};

bool Pass::run() {
  Indicators indicators;
  RawLine line;
  bool have = next(indicators.comment, line);
  // A directive line is used up even if its content is refused; the indicators then stay as they
  // were.
  if (have && is_tag_indicator_line(line.text())) {
    apply_tag_indicator(line.text(), indicators);
    have = next(indicators.comment, line);
  }
  if (have && is_comment_indicator_line(line.text())) {
    apply_comment_indicator(line.text(), indicators);
    have = next(indicators.comment, line);
  }
  // Must be set before the first section call, which reads its indicators from here.
  file_.indicators = indicators;
  while (have && !is_section_header(line.text(), indicators)) {
    have = next(indicators.comment, line);
  }
  while (have) {
    if (!section(line, have)) return false;
  }
  file_.lines_end = lines_end_;
  return true;
}

// `line` is a header; on return it is the next header when `have`.
bool Pass::section(RawLine& line, bool& have) {
  const Indicators& file_indicators = file_.indicators;
  SectionRecord record;
  record.written = section_name(line.text(), file_indicators);
  record.upper = record.written;
  upper_case(record.upper);
  Indicators own = file_indicators;
  // Taken before next() moves position_, so comments right after the header belong to the text; a
  // directive moves the start behind itself.
  std::uint64_t first = position_;
  have = next(own.comment, line);
  if (have && is_comment_indicator_line(line.text())) {
    apply_comment_indicator(line.text(), own);
    first = position_;
    have = next(own.comment, line);
  }
  record.first_line = first;
  record.last_line_end = first;
  record.comment = own.comment;
  // Headers are recognised with the file's open character and the comment
  // character of this section.
  const Indicators headers{file_indicators.open, file_indicators.close, own.comment};
  std::uint32_t previous_tag = kNoRecord;
  while (have && !is_section_header(line.text(), headers)) {
    ++record.line_count;
    record.last_line_end = line.next;
    if (const auto tag = tag_line(line.text(), own.comment)) {
      if (!add_tag(line, *tag, record, previous_tag)) return false;
    }
    have = next(own.comment, line);
  }
  // The text includes trailing skipped lines, but last_line_end does not. With text from 10, one
  // line up to 20, a blank line up to 22 and a header at 22, last_line_end is 20 and text_length
  // 12.
  const std::uint64_t text_end = have ? line.start : lines_end_;
  record.text_length = text_end - first;
  std::uint32_t at = 0;
  // Stored last, because first_tag, the line count and the length are complete only now.
  return append_section(area_.section_page, file_.sections, record, at);
}

bool Pass::add_tag(const RawLine& line, const TagLine& tag, SectionRecord& section,
                   std::uint32_t& previous) {
  TagRecord record;
  record.line_start = line.start;
  record.next_line = line.next;
  record.written = name_of(tag.tag);
  record.upper = record.written;
  upper_case(record.upper);
  std::uint32_t at = 0;
  if (!append_tag(area_.tag_page, file_.tags, record, at)) return false;
  // The section record is still in memory and takes the first tag directly; later tags are linked
  // by updating the previous record in the store. Tags at records 4, 5 and 6 give first_tag 4 and
  // links 4 to 5 to 6.
  if (previous == kNoRecord) {
    section.first_tag = at;
  } else if (!set_next_tag(area_.tag_page, file_.tags, previous, at)) {
    return false;
  }
  previous = at;
  return true;
}

}  // namespace

bool index_file(WorkArea& area, std::uint8_t index) {
  IniFile& file = area.files[index];
  // If the first store fails, the second is not opened, yet both are closed, so close_store has to
  // accept a store that never opened.
  if (!open_store(file.sections) || !open_store(file.tags)) {
    close_store(file.sections, area.section_page);
    close_store(file.tags, area.tag_page);
    return false;
  }
  area.reader.clear_failure();
  Pass pass(area, index);
  if (!pass.run()) {
    close_store(file.sections, area.section_page);
    close_store(file.tags, area.tag_page);
    return false;
  }
  return true;
}

}  // namespace druv::config::ini
