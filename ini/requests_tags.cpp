// Values and tags: functions 20 (value of a tag), 22 and 23 (tags of a
// section with their values), 24 (values of several tags into a table),
// 30 and 31 (section names); and the change requests 15, 16, 21, 25, which
// take their arguments here and leave the recording to changes.h.
#include <algorithm>
#include <array>
#include <cstring>

#include "ini/changes.h"
#include "ini/requests.h"
#include "ini/rt_allocator.h"

namespace druv::config::ini {
namespace {

// Answers requests by turning the caller's arguments and ControlBlock fields into names and lists,
// searching the loaded files through their section and tag records, and delivering text into the
// caller's buffers. A tag record holds no value, so values are read again from the source file at
// the line position in the record. Enumerations keep their place in area.tags and area.sections: a
// first request resets that state, and next requests go on from it, file by file, until active is
// cleared. Change requests check and shape their arguments before passing them on.
struct ValueText {
  std::array<char, kMaxLineLength> bytes;
  std::size_t length = 0;
  [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
};

// The value of a tag line, read again from the file.
bool read_value(WorkArea& area, std::uint8_t index, const TagRecord& tag, char comment,
                ValueText& out) {
  RawLine line;
  if (!area.reader.line_at(area.files[index].source, tag.line_start, line)) return false;
  // Parsing needs the comment character in force for the section. If the line does not read as a
  // tag line, lookup_value goes on to the next file, while deliver_tag hands out an empty value.
  const auto parsed = tag_line(line.text(), comment);
  if (!parsed) return false;
  out.length = parsed->value.size();
  std::copy(parsed->value.begin(), parsed->value.end(), out.bytes.begin());
  return true;
}

// The value of `tag` in `section`: the first file in search order that
// holds both.
bool lookup_value(WorkArea& area, const RequestName& section, const RequestName& tag,
                  bool last_first, ValueText& out) {
  SectionRecord record;
  TagRecord tag_record;
  std::uint32_t at = 0;
  for (std::uint8_t n = 0; n < area.count; ++n) {
    const std::uint8_t index = file_in_order(area, n, last_first);
    if (!find_section(area, index, section, record, at)) continue;
    // A section without the tag does not end the search: if two files have the section and only
    // the second has the tag, the second gives the value.
    if (!find_tag(area, index, record, tag, tag_record, at)) continue;
    if (read_value(area, index, tag_record, record.comment, out)) return true;
  }
  return false;
}

// The result refers to the caller's record, so it must be delivered while that record still
// exists.
const Name& returned_name(const Request& request, const Name& upper, const Name& written) {
  return request.exact() ? written : upper;
}

// Delivers the tag at e.record (name in argument 3, value in argument 4)
// and steps to the next tag of the section.
bool deliver_tag(WorkArea& area, Request& request, Enumeration& e) {
  TagRecord tag;
  if (!read_tag(area.tag_page, area.files[e.file].tags, e.record, tag)) return false;
  // Stepping on before the value is read keeps a tag with an unreadable value from holding up the
  // enumeration.
  e.record = tag.next_tag;
  ValueText value;
  if (!read_value(area, e.file, tag, e.comment, value)) value.length = 0;
  ControlBlock& block = request.block;
  const Name& name = returned_name(request, tag.upper, tag.written);
  // The length field gives the buffer size on entry and is overwritten with the result, so the
  // caller has to set it again before the next request.
  block.set_tag_length(deliver(name.text(), request.arg3, block.tag_length()));
  block.set_text_length(deliver(value.text(), request.arg4, block.text_length()));
  return true;
}

bool tag_buffers_missing(const Request& request) {
  // A null buffer passes when its length is zero, so a caller can leave out the names or the
  // values.
  return (request.arg3 == nullptr && request.block.tag_length() > 0) ||
         (request.arg4 == nullptr && request.block.text_length() > 0);
}

// Delivers the section name at e.record (argument 2) and steps on.
bool deliver_section(WorkArea& area, Request& request, Enumeration& e) {
  SectionRecord record;
  std::uint32_t next = 0;
  if (!read_section(area.section_page, area.files[e.file].sections, e.record, record, next)) {
    return false;
  }
  e.record = next;
  const Name& name = returned_name(request, record.upper, record.written);
  request.block.set_section_length(
      deliver(name.text(), request.section, request.block.section_length()));
  return true;
}

// Moves to the next file in search order that has a section.
bool advance_to_sections(WorkArea& area, Enumeration& e) {
  // Resumes at next_order. With three files and no sections in the second, the call after the
  // first file skips n = 1, takes n = 2 and leaves next_order at 3.
  for (std::uint8_t n = e.next_order; n < area.count; ++n) {
    const std::uint8_t index = file_in_order(area, n, e.last_first);
    if (area.files[index].sections.end == 0) continue;
    e.active = true;
    e.file = index;
    e.next_order = static_cast<std::uint8_t>(n + 1);
    e.record = 0;
    return true;
  }
  e.active = false;
  e.next_order = area.count;
  return false;
}

// Entry i of a list of `count` entries, each a 2-byte native length and a
// field of `width` characters.
std::string_view list_entry(const std::uint8_t* list, std::uint32_t i, std::uint16_t width) {
  // With width 8 an entry takes 10 bytes, so entry 2 starts at byte 20 and its text at byte 22. An
  // odd width puts entries at odd offsets, hence the memcpy of the length.
  const std::uint8_t* entry = list + static_cast<std::size_t>(i) * (2u + width);
  std::uint16_t length;
  std::memcpy(&length, entry, 2);
  // A length of 12 in a field of 8 is cut to 8, which keeps the view inside the entry.
  return {reinterpret_cast<const char*>(entry + 2), std::min(length, width)};
}

}  // namespace

IniStatus value(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  const auto tag = request.text(request.arg3, request.block.tag_length());
  if (!section || !tag || (request.arg4 == nullptr && request.block.text_length() > 0)) {
    return IniStatus::kNotFound;
  }
  ValueText found;
  if (!lookup_value(area, request_name(*section, request.exact()),
                    request_name(*tag, request.exact()), request.last_first(), found)) {
    return IniStatus::kNotFound;
  }
  request.block.set_text_length(deliver(found.text(), request.arg4, request.block.text_length()));
  return IniStatus::kDone;
}

IniStatus first_tag(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  if (!section || tag_buffers_missing(request)) return IniStatus::kNotFound;
  Enumeration& e = area.tags;
  e = Enumeration{};
  e.last_first = request.last_first();
  e.section = request_name(*section, request.exact());
  if (!advance_to_section(area, e, Want::kTags)) return IniStatus::kNotFound;
  return deliver_tag(area, request, e) ? IniStatus::kDone : IniStatus::kNotFound;
}

IniStatus next_tag(WorkArea& area, Request& request) {
  if (tag_buffers_missing(request)) return IniStatus::kNotFound;
  Enumeration& e = area.tags;
  while (e.active) {
    if (e.record != kNoRecord) {
      if (deliver_tag(area, request, e)) return IniStatus::kDone;
      // The link to the next tag is in the record that could not be read, so the rest of this
      // section's chain is given up.
      e.record = kNoRecord;
    }
    (void)advance_to_section(area, e, Want::kTags);
  }
  return IniStatus::kNoMore;
}

IniStatus values(WorkArea& area, Request& request) {
  ControlBlock& block = request.block;
  const auto section = request.section_name();
  const std::uint32_t count = block.entries();
  const std::uint16_t name_width = block.tag_length();
  const std::uint16_t width = block.text_length();
  if (!section || (count > 0 && request.arg3 == nullptr)) return IniStatus::kNotFound;
  // Held in 64 bits so that the product with count cannot wrap before it is compared with the
  // limit. Width 10 gives 12 bytes an entry.
  const std::uint64_t entry_size = 2u + width;
  auto* table = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(block.table()));
  if (table == nullptr && count > 0) {
    if (count * entry_size > 0x7FFF0000u) return kNoMemory;
    const auto size = static_cast<std::uint32_t>(count * entry_size);
    table = static_cast<std::uint8_t*>(allocate_memory(size));
    if (table == nullptr) return kNoMemory;
    // Leaves blanks as the text of tags that are not found. A table supplied by the caller is not
    // filled here, so such entries keep their old text.
    std::memset(table, ' ', size);
    // The block is not released here; the caller finds it through this field.
    block.set_table(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table)));
  }
  const RequestName section_name = request_name(*section, request.exact());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view tag = list_entry(request.arg3, i, name_width);
    std::uint8_t* entry = table + i * entry_size;
    ValueText found;
    // Stays 0 for a tag that is not found; the request still ends with kDone.
    std::uint16_t length = 0;
    if (lookup_value(area, section_name, request_name(tag, request.exact()), request.last_first(),
                     found)) {
      length = deliver(found.text(), entry + 2, width);
    }
    std::memcpy(entry, &length, 2);
  }
  return IniStatus::kDone;
}

IniStatus first_section(WorkArea& area, Request& request) {
  if (request.section == nullptr && request.block.section_length() > 0) {
    return IniStatus::kNotFound;
  }
  Enumeration& e = area.sections;
  e = Enumeration{};
  e.last_first = request.last_first();
  if (!advance_to_sections(area, e)) return IniStatus::kNotFound;
  return deliver_section(area, request, e) ? IniStatus::kDone : IniStatus::kNotFound;
}

IniStatus next_section(WorkArea& area, Request& request) {
  if (request.section == nullptr && request.block.section_length() > 0) {
    return IniStatus::kNotFound;
  }
  Enumeration& e = area.sections;
  while (e.active) {
    if (e.record < area.files[e.file].sections.end) {
      if (deliver_section(area, request, e)) return IniStatus::kDone;
      // The next record's address comes from reading this one, so a failed read skips the rest of
      // the file's sections.
      e.record = area.files[e.file].sections.end;
    }
    (void)advance_to_sections(area, e);
  }
  return IniStatus::kNoMore;
}

IniStatus replace_section_lines(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  const ControlBlock& block = request.block;
  // Null lines are accepted when their count or their width is zero, as there is then no text to
  // take.
  if (!section || (block.entries() > 0 && block.text_length() > 0 && request.arg3 == nullptr)) {
    return IniStatus::kNotFound;
  }
  const FieldList lines{reinterpret_cast<const char*>(request.arg3), block.entries(),
                        block.text_length()};
  return replace_lines(area, *section, request.exact(), lines);
}

IniStatus add_section_lines(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  const ControlBlock& block = request.block;
  if (!section || (block.entries() > 0 && block.text_length() > 0 && request.arg3 == nullptr)) {
    return IniStatus::kNotFound;
  }
  const FieldList lines{reinterpret_cast<const char*>(request.arg3), block.entries(),
                        block.text_length()};
  return add_lines(area, *section, request.exact(), lines);
}

IniStatus set_value(WorkArea& area, Request& request) {
  const auto section = request.section_name();
  const auto tag = request.text(request.arg3, request.block.tag_length());
  const auto given = request.text(request.arg4, request.block.text_length());
  if (!section || !tag || !given) return IniStatus::kNotFound;
  return set_tag(area, *section, *tag, *given, request.exact());
}

IniStatus set_values(WorkArea& area, Request& request) {
  const ControlBlock& block = request.block;
  const auto section = request.section_name();
  const std::uint32_t count = block.entries();
  if (!section || (count > 0 && (request.arg3 == nullptr || request.arg4 == nullptr))) {
    return IniStatus::kNotFound;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entry i of argument 3 names the tag for entry i of argument 4; the two lists have their own
    // widths.
    const std::string_view tag = list_entry(request.arg3, i, block.tag_length());
    const std::string_view given = list_entry(request.arg4, i, block.text_length());
    const IniStatus status = set_tag(area, *section, tag, given, request.exact());
    // Stops at the first failure. Tags before it have already gone through set_tag and are not
    // taken back here.
    if (status != IniStatus::kDone) return status;
  }
  return IniStatus::kDone;
}

}  // namespace druv::config::ini
