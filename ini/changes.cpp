// Recording the changes of functions 15, 16, 21 and 25 (rules in
// changes.h).
#include "ini/changes.h"

#include <algorithm>
#include <new>

namespace druv::config::ini {
namespace {

// Pending changes are kept here as edits in the work area, and the file's text is not touched.
// Each request first gets its SectionEdit from section_edit, which knows a section of the last
// file by its record number and a new one by its name. Replacing or adding lines then fills the
// edit's appended lines, while set_tag tries the old tag lines, then the appended ones, and adds a
// line only if neither matched. A later request finds the same edit and so builds on the earlier
// ones.
bool same_name(std::string_view a, std::string_view b, bool exact) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (exact ? a[i] != b[i] : upper_char(a[i]) != upper_char(b[i])) return false;
  }
  return true;
}

// Made on the first change by placement new in run-time memory, so it must go through
// destroy_change_set and never through delete. If the allocation fails, area.changes stays null.
ChangeSet& change_set(WorkArea& area) {
  if (area.changes == nullptr) {
    void* block = allocate_memory(sizeof(ChangeSet));
    if (block == nullptr) throw std::bad_alloc();
    area.changes = new (block) ChangeSet;
  }
  return *area.changes;
}

// The edit of the section of the last file named `section`, made when
// there is none yet; null when the name is too long to be a section name.
SectionEdit* section_edit(WorkArea& area, std::string_view section, bool exact) {
  if (section.size() > kMaxNameLength) return nullptr;
  ChangeSet& changes = change_set(area);
  // At least one file must be loaded, because a count of 0 would wrap to 255 here.
  const std::uint8_t last = static_cast<std::uint8_t>(area.count - 1);
  SectionRecord record;
  std::uint32_t at = kNoRecord;
  if (find_section(area, last, request_name(section, exact), record, at)) {
    if (SectionEdit* edit = edit_of_record(changes, at)) return edit;
    SectionEdit& edit = changes.sections.emplace_back();
    edit.record = at;
    // A section can have its own comment character; it is kept so that change_added_tag can tell
    // tag lines among the appended lines.
    edit.comment = record.comment;
    if (!set_section_changed(area.section_page, area.last_file().sections, at, kChangedLines)) {
      throw std::bad_alloc();
    }
    return &edit;
  }
  // Edits of existing sections have an empty name, so the record test keeps them out of the name
  // match. Without regard to case, "Net" and then "NET" give one new section that keeps the
  // spelling "Net".
  for (SectionEdit& edit : changes.sections) {
    if (edit.record == kNoRecord && same_name(edit.name, section, exact)) return &edit;
  }
  SectionEdit& edit = changes.sections.emplace_back();
  edit.name.assign(section);
  edit.comment = area.last_file().indicators.comment;
  return &edit;
}

RtString tag_text(std::string_view tag, std::string_view value) {
  RtString line;
  line.reserve(tag.size() + 1 + value.size());
  line.append(tag);
  line.push_back('=');
  line.append(value);
  return line;
}

TagEdit* tag_edit_of(SectionEdit& edit, std::uint32_t record) {
  for (TagEdit& tag : edit.tag_edits) {
    if (tag.record == record) return &tag;
  }
  return nullptr;
}

// An existing tag line of the section (not removed before) named `tag`.
bool change_old_tag(WorkArea& area, SectionEdit& edit, std::string_view tag, std::string_view value,
                    bool exact) {
  // After a replace the old tag lines no longer count, and a new section has none; set_tag then
  // goes on to the appended lines.
  if (edit.replaced || edit.record == kNoRecord) return false;
  IniFile& file = area.last_file();
  SectionRecord section;
  std::uint32_t next = 0;
  if (!read_section(area.section_page, file.sections, edit.record, section, next)) return false;
  const RequestName name = request_name(tag, exact);
  TagRecord record;
  for (std::uint32_t at = section.first_tag; at != kNoRecord; at = record.next_tag) {
    if (!read_tag(area.tag_page, file.tags, at, record)) return false;
    if (!name_matches(name, record.upper, record.written)) continue;
    TagEdit* change = tag_edit_of(edit, at);
    // A removed line is passed over, so with two "Port" lines a second removal takes the second
    // one.
    if (change != nullptr && change->removed) continue;
    // The line's position and changed flag are recorded once; further changes of the tag only
    // replace the text below.
    if (change == nullptr) {
      change = &edit.tag_edits.emplace_back();
      change->record = at;
      change->line_start = record.line_start;
      change->next_line = record.next_line;
      if (!set_tag_changed(area.tag_page, file.tags, at, kChangedTag)) throw std::bad_alloc();
    }
    change->removed = value.empty();
    change->line = value.empty() ? RtString() : tag_text(record.written.text(), value);
    return true;
  }
  return false;
}

// A tag line among the lines added to the section.
bool change_added_tag(SectionEdit& edit, std::string_view tag, std::string_view value, bool exact) {
  for (auto line = edit.appended.begin(); line != edit.appended.end(); ++line) {
    // The new line takes its tag from the old one, and tag_text builds it completely before the
    // assignment overwrites that text.
    const auto parsed = tag_line(*line, edit.comment);
    if (!parsed || !same_name(parsed->tag, tag, exact)) continue;
    if (value.empty()) {
      // Erasing invalidates the iterator, so the loop has to end here.
      edit.appended.erase(line);
    } else {
      *line = tag_text(parsed->tag, value);
    }
    return true;
  }
  return false;
}

// Fields are padded to a fixed width; an all-space field becomes an empty line and is not dropped.
void append_fields(SectionEdit& edit, const FieldList& lines) {
  for (std::uint32_t i = 0; i < lines.count; ++i) {
    edit.appended.emplace_back(trim_trailing_spaces(lines.field(i)));
  }
}

}  // namespace

void destroy_change_set(ChangeSet* changes) {
  if (changes == nullptr) return;
  changes->~ChangeSet();
  release_memory(changes);
}

// Pass a real record number: kNoRecord would match the first new section.
SectionEdit* edit_of_record(ChangeSet& changes, std::uint32_t record) {
  for (SectionEdit& edit : changes.sections) {
    if (edit.record == record) return &edit;
  }
  return nullptr;
}

IniStatus replace_lines(WorkArea& area, std::string_view section, bool exact,
                        const FieldList& lines) {
  SectionEdit* edit = section_edit(area, section, exact);
  if (edit == nullptr) return IniStatus::kNotFound;
  edit->replaced = true;
  edit->extended = false;
  // Tag edits refer to old lines that are now dropped. With a count of 0 the section ends up
  // without lines.
  edit->tag_edits.clear();
  edit->appended.clear();
  append_fields(*edit, lines);
  return IniStatus::kDone;
}

IniStatus add_lines(WorkArea& area, std::string_view section, bool exact, const FieldList& lines) {
  SectionEdit* edit = section_edit(area, section, exact);
  if (edit == nullptr) return IniStatus::kNotFound;
  edit->extended = true;
  append_fields(*edit, lines);
  return IniStatus::kDone;
}

IniStatus set_tag(WorkArea& area, std::string_view section, std::string_view tag,
                  std::string_view value, bool exact) {
  if (tag.size() > kMaxNameLength) return IniStatus::kNotFound;
  SectionEdit* edit = section_edit(area, section, exact);
  if (edit == nullptr) return IniStatus::kNotFound;
  // Trimmed before the searches, since both take an empty value as a removal.
  value = trim_trailing_spaces(value);
  if (change_old_tag(area, *edit, tag, value, exact)) return IniStatus::kDone;
  if (change_added_tag(*edit, tag, value, exact)) return IniStatus::kDone;
  if (!value.empty()) edit->appended.push_back(tag_text(tag, value));
  return IniStatus::kDone;
}

}  // namespace druv::config::ini
