// Lines of a section: functions 10 and 11 (one line at a time) and 12, 13,
// 14 (lines into a table of entries, each a 2-byte native length and the
// text padded with spaces to the entry width).
#include <algorithm>
#include <array>
#include <cstring>

#include "ini/requests.h"
#include "ini/rt_allocator.h"

namespace druv::config::ini {
namespace {

// The next line of the enumeration's section in its current file that is
// not skipped; false at the end of the section's text.
bool next_section_line(WorkArea& area, Enumeration& e, RawLine& line) {
  IniFile& file = area.files[e.file];
  // e.position is the start of the next unread line and reaches e.end when the section is used up.
  while (e.position < e.end) {
    if (!area.reader.line_at(file.source, e.position, line)) {
      // A line that cannot be read ends the section for good: with the position at the end, later
      // calls answer false without reading again.
      e.position = e.end;
      return false;
    }
    // Moved on before the skip test, so that comment and blank lines are passed too and the loop
    // advances.
    e.position = line.next;
    if (!is_skipped(line.text(), e.comment)) return true;
  }
  return false;
}

// Looks ahead on a copy, so the enumeration itself keeps its place. Trailing blank or comment
// lines do not count as more.
bool more_lines(WorkArea& area, const Enumeration& e) {
  Enumeration ahead = e;
  RawLine line;
  return next_section_line(area, ahead, line);
}

// The text of a line as it is returned; its length.
std::size_t line_text(const RawLine& line, char comment, std::array<char, kMaxLineLength>& out) {
  return returned_line(line.text(), comment, out);
}

void deliver_line(Request& request, const Enumeration& e, const RawLine& line) {
  std::array<char, kMaxLineLength> text;
  const std::size_t length = line_text(line, e.comment, text);
  // The old text length is read as the capacity before the new one replaces it: a line of 12
  // characters with a capacity of 5 delivers 5 and sets 5.
  request.block.set_text_length(
      deliver(std::string_view(text.data(), length), request.arg3, request.block.text_length()));
  request.block.set_file_count(static_cast<std::uint8_t>(e.file + 1));
}

// Puts the enumeration back to its beginning, including the search position; false when the name
// is not a valid one to search for.
bool start(Enumeration& e, const Request& request, std::string_view section) {
  e = Enumeration{};
  e.last_first = request.last_first();
  e.section = request_name(section, request.exact());
  return e.section.valid;
}

// Fills the caller's table (or one allocated for it) from the table
// enumeration.
IniStatus fill_table(WorkArea& area, Request& request) {
  Enumeration& e = area.table;
  ControlBlock& block = request.block;
  const std::uint32_t capacity = block.entries();
  const std::uint16_t width = block.text_length();
  // The sum is kept in 64 bits so that the products below cannot wrap. A width of 80 gives entries
  // of 82 bytes.
  const std::uint64_t entry_size = 2u + width;
  auto* table = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(block.table()));
  if (table == nullptr && capacity > 0) {
    // Tested before the size is narrowed to 32 bits for allocate_memory.
    if (capacity * entry_size > 0x7FFF0000u) return kNoMemory;
    table = static_cast<std::uint8_t*>(
        allocate_memory(static_cast<std::uint32_t>(capacity * entry_size)));
    if (table == nullptr) return kNoMemory;
    // The address goes back to the caller in the block, where function 13 expects it for the
    // following lines.
    block.set_table(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table)));
  }
  std::uint32_t stored = 0;
  RawLine line;
  std::array<char, kMaxLineLength> text;
  // The capacity is tested first; the other way round, a full table would still take a line from
  // the enumeration and lose it.
  while (stored < capacity && next_section_line(area, e, line)) {
    std::uint8_t* entry = table + stored * entry_size;
    const std::size_t length = std::min<std::size_t>(line_text(line, e.comment, text), width);
    const auto length16 = static_cast<std::uint16_t>(length);
    // Copied bytewise because an entry may start at an odd offset: with width 5 the second one
    // begins at 7.
    std::memcpy(entry, &length16, 2);
    std::memcpy(entry + 2, text.data(), length);
    // For width 10 and the line "abc" the length is 3 and seven spaces follow.
    std::memset(entry + 2 + length, ' ', width - length);
    ++stored;
  }
  // The field came in as the table's capacity and now holds the number stored, so a caller has to
  // set it again before asking for more.
  block.set_entries(stored);
  return more_lines(area, e) ? IniStatus::kDone : IniStatus::kNoMore;
}

}  // namespace

std::uint16_t deliver(std::string_view text, std::uint8_t* out, std::uint16_t capacity) {
  const std::size_t length = std::min<std::size_t>(text.size(), capacity);
  // With nothing to copy `out` is not touched, so it may be null when the capacity is 0.
  if (length > 0) std::memcpy(out, text.data(), length);
  return static_cast<std::uint16_t>(length);
}

bool advance_to_section(WorkArea& area, Enumeration& e, Want want) {
  SectionRecord record;
  std::uint32_t at = 0;
  for (std::uint8_t n = e.next_order; n < area.count; ++n) {
    // `n` is a place in the search order, not a file index; file_in_order turns it into one for
    // the direction asked for.
    const std::uint8_t index = file_in_order(area, n, e.last_first);
    if (!find_section(area, index, e.section, record, at)) continue;
    if (want == Want::kLines && record.line_count == 0) continue;
    if (want == Want::kTags && record.first_tag == kNoRecord) continue;
    e.active = true;
    e.file = index;
    // The next search starts behind this file, so a file is not visited twice.
    e.next_order = static_cast<std::uint8_t>(n + 1);
    // Tag requests start at the section's first tag record, the others at the section's own
    // record.
    e.record = want == Want::kTags ? record.first_tag : at;
    e.position = record.first_line;
    e.end = record.text_end();
    // Taken from the section, since its comment character may differ from that of other sections.
    e.comment = record.comment;
    return true;
  }
  e.active = false;
  e.next_order = area.count;
  return false;
}

IniStatus first_line(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  // Checked before start(), so a request with bad arguments leaves a running enumeration as it
  // was.
  if (!section || (request.arg3 == nullptr && request.block.text_length() > 0)) {
    return IniStatus::kNotFound;
  }
  Enumeration& e = area.lines;
  if (!start(e, request, *section) || !advance_to_section(area, e, Want::kLines)) {
    return IniStatus::kNotFound;
  }
  // When the section's lines turn out to be skipped ones in every file, next_line answers kNoMore,
  // which for a first request means kNotFound.
  return next_line(area, request) == IniStatus::kDone ? IniStatus::kDone : IniStatus::kNotFound;
}

IniStatus next_line(WorkArea& area, Request& request) {
  if (request.arg3 == nullptr && request.block.text_length() > 0) return IniStatus::kNotFound;
  Enumeration& e = area.lines;
  RawLine line;
  while (e.active) {
    if (next_section_line(area, e, line)) {
      deliver_line(request, e, line);
      return IniStatus::kDone;
    }
    (void)advance_to_section(area, e, Want::kLines);
  }
  return IniStatus::kNoMore;
}

IniStatus lines_to_table(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  Enumeration& e = area.table;
  // Any file with the section will do, even without lines: the table then stays empty and the
  // answer is kNoMore, where function 10 would try the next file.
  if (!section || !start(e, request, *section) || !advance_to_section(area, e, Want::kSection)) {
    request.block.set_entries(0);
    return IniStatus::kNotFound;
  }
  return fill_table(area, request);
}

IniStatus more_lines_to_table(WorkArea& area, Request& request) {
  // Without a table address fill_table would allocate a new table, so function 13 stops here
  // instead.
  if (request.block.table() == 0 || !area.table.active) {
    request.block.set_entries(0);
    return IniStatus::kNoMore;
  }
  return fill_table(area, request);
}

IniStatus next_file_lines_to_table(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  Enumeration& e = area.table;
  // start() resets the search position, so it is saved here and put back below. If function 12
  // found the section in the first file searched, the position is 1 and the search goes on with
  // the second.
  const std::uint8_t after = e.next_order;
  if (!section || !start(e, request, *section)) {
    request.block.set_entries(0);
    return IniStatus::kNotFound;
  }
  e.next_order = after;
  if (!advance_to_section(area, e, Want::kSection)) {
    request.block.set_entries(0);
    return IniStatus::kNotFound;
  }
  return fill_table(area, request);
}

}  // namespace druv::config::ini
