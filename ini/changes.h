// Pending changes of an INI handle (functions 15, 16, 21, 25): new text
// for the last loaded file, recorded in the work area and written into the
// file only when an update handle is closed (rewrite.h).  Requests that
// read show the files as they were loaded; a change sees the changes made
// before it (setting a tag twice leaves one line, a tag added earlier is
// replaced rather than added again).
//
// Per section (SectionEdit), in the order the changes were made:
//   - replaced (15): the section's old text is dropped; `appended` holds its
//     new lines (15 clears earlier tag edits and added lines);
//   - extended (16): lines were added after the old text;
//   - tag edits: an existing tag line is replaced by the tag as written in
//     the file, "=", the value, or removed (a value of all spaces);
//   - appended: lines added at the end of the section, new tag lines
//     ("tag as the caller spelled it=value") among them.
// A section missing from the last file is a new section, written after the
// file's text in the order of creation.  The section record of a changed
// section and the tag record of a changed tag carry a changed flag.
//
// Memory: the change set and its texts come from the run-time memory
// manager (rt_allocator.h); when it refuses, std::bad_alloc leaves the
// request and the entry answers the memory status.
//
// Threads: none.
#pragma once

#include <cstdint>
#include <string_view>

#include "ini/control_block.h"
#include "ini/rt_allocator.h"
#include "ini/work_area.h"

namespace druv::config::ini {

inline constexpr std::uint8_t kChangedLines = 1;  // record flag: lines or tags changed
inline constexpr std::uint8_t kChangedTag = 1;    // tag record flag

struct TagEdit {
  std::uint32_t record = kNoRecord;
  std::uint64_t line_start = 0;
  std::uint64_t next_line = 0;
  bool removed = false;
  RtString line;  // without its CR LF
};

struct SectionEdit {
  std::uint32_t record = kNoRecord;  // kNoRecord: a new section
  RtString name;                     // as the caller spelled it (new sections)
  char comment = ';';                // for reading the appended lines
  bool replaced = false;
  bool extended = false;
  RtVector<TagEdit> tag_edits;
  RtVector<RtString> appended;  // lines without their CR LF
};

struct ChangeSet {
  RtVector<SectionEdit> sections;
};

void destroy_change_set(ChangeSet* changes);

// A list of fixed-width text fields: `count` fields of `width` characters.
struct FieldList {
  const char* base = nullptr;
  std::uint32_t count = 0;
  std::uint16_t width = 0;
  [[nodiscard]] std::string_view field(std::uint32_t i) const {
    return {base + static_cast<std::size_t>(i) * width, width};
  }
};

// 15 and 16.  kNotFound for a section name longer than any name can be.
[[nodiscard]] IniStatus replace_lines(WorkArea& area, std::string_view section, bool exact,
                                      const FieldList& lines);
[[nodiscard]] IniStatus add_lines(WorkArea& area, std::string_view section, bool exact,
                                  const FieldList& lines);
// 21 (and 25 for each pair): `value` with its trailing spaces removed; all
// spaces removes the tag.
[[nodiscard]] IniStatus set_tag(WorkArea& area, std::string_view section, std::string_view tag,
                                std::string_view value, bool exact);

// The edit of a section record of the last file, or null.
[[nodiscard]] SectionEdit* edit_of_record(ChangeSet& changes, std::uint32_t record);

}  // namespace druv::config::ini
