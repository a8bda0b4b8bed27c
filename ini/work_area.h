// The work area of an open INI handle: the read buffer, one page of the
// section stores and one of the tag stores, the state of the enumerations,
// the pending changes, and per loaded file its located name, handle, size,
// the end of its lines, its two stores and its indicator characters.  The
// handle a caller holds is the work area's address.
//
// Owns: the work areas (one process-owned block each, sized for the number
// of files named at open) and the list of live ones.  A handle that is not
// on the list is never used as an address: requests on it answer "no
// handle", so a stale or made-up handle cannot reach freed memory.
//
// Enumerations: each first/next family (lines 10/11, tables 12-14, tags
// 22/23, section names 30/31) keeps its own position, so that a request of
// another family in between does not disturb it.
//
// Threads: none; requests must not overlap (the reader takes no lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ini/line_syntax.h"
#include "ini/store.h"
#include "ini/text_reader.h"
#include "rtfile/names/file_name.h"

namespace druv::config::ini {

struct ChangeSet;

enum class OpenMode : std::uint8_t { kRead, kUpdate };

struct IniFile {
  rtfile::FileName name;        // as located
  TextSource source;            // handle and size
  std::uint64_t lines_end = 0;  // after the last LF before any 0x1A
  Store sections;
  Store tags;
  Indicators indicators;  // the file's own, after its directives
  bool open = false;
};

// A name of a request, prepared for comparison: upper-cased unless names
// are compared exactly.
struct RequestName {
  Name name;
  bool exact = false;
  bool valid = true;  // false: longer than any stored name can be
};

// Where a first/next sequence stands.
struct Enumeration {
  bool active = false;
  bool last_first = false;           // search order of the sequence
  RequestName section;               // the section asked for (lines, tables, tags)
  std::uint8_t file = 0;             // index of the current file in loading order
  std::uint8_t next_order = 0;       // search position after the current file
  std::uint32_t record = kNoRecord;  // current section or tag record
  std::uint64_t position = 0;        // next line (lines, tables)
  std::uint64_t end = 0;             // end of the section's text
  char comment = ';';
};

struct WorkArea {
  WorkArea* next_live = nullptr;
  std::uint8_t capacity = 0;  // files the area was made for
  std::uint8_t count = 0;     // files loaded
  OpenMode mode = OpenMode::kRead;
  // Update mode: the work file of the last loaded file.  When the file did
  // not exist it was created and is its own work file (separate_work false).
  rtfile::FileHandle work_handle = 0;
  bool separate_work = false;
  rtfile::FileName work_name;
  TextReader reader;
  StorePage section_page;
  StorePage tag_page;
  Enumeration lines;
  Enumeration table;
  Enumeration tags;
  Enumeration sections;
  ChangeSet* changes = nullptr;
  IniFile* files = nullptr;  // `capacity` entries in the same block

  [[nodiscard]] IniFile& last_file() { return files[count - 1]; }
};

// Makes a work area for `capacity` files (at least 1); null without memory.
[[nodiscard]] WorkArea* create_work_area(std::uint8_t capacity);
// Frees the area (its files and stores must be closed already) and its
// pending changes.
void destroy_work_area(WorkArea* area);

// The handle value of an area, and the live area of a handle value (null
// for 0, a closed handle or a value that was never a handle).
[[nodiscard]] std::uint32_t handle_of(const WorkArea* area);
[[nodiscard]] WorkArea* live_work_area(std::uint32_t handle);
// The first live area (for the release at the end of the run unit).
[[nodiscard]] WorkArea* first_live_work_area();

// Upper-casing of names (letters a to z).
[[nodiscard]] char upper_char(char c);
void upper_case(Name& name);

[[nodiscard]] RequestName request_name(std::string_view text, bool exact);
// True when a stored name (upper-cased and as written) is the one asked for.
[[nodiscard]] bool name_matches(const RequestName& request, const Name& upper, const Name& written);

// The files in search order: the index of the n-th file to search (n from
// 0), for the given order.
[[nodiscard]] inline std::uint8_t file_in_order(const WorkArea& area, std::uint8_t n,
                                                bool last_first) {
  return last_first ? static_cast<std::uint8_t>(area.count - 1 - n) : n;
}
// The position (from 0) of file `index` in the search order.
[[nodiscard]] inline std::uint8_t order_of_file(const WorkArea& area, std::uint8_t index,
                                                bool last_first) {
  return last_first ? static_cast<std::uint8_t>(area.count - 1 - index) : index;
}

// The first section record of file `index` named as asked; false when the
// file has none (or its store failed).
[[nodiscard]] bool find_section(WorkArea& area, std::uint8_t index, const RequestName& name,
                                SectionRecord& record, std::uint32_t& at);
// The first tag record of a section named as asked.
[[nodiscard]] bool find_tag(WorkArea& area, std::uint8_t index, const SectionRecord& section,
                            const RequestName& name, TagRecord& record, std::uint32_t& at);

}  // namespace druv::config::ini
