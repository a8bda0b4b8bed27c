// Work areas of INI handles: making and freeing them, the list of live
// handles, name preparation and the look-up of sections and tags.
#include "ini/work_area.h"

#include <algorithm>
#include <new>

#include "ini/changes.h"
#include "ini/rt_allocator.h"

namespace druv::config::ini {
namespace {

// The live work areas, newest first.
constinit WorkArea* g_live = nullptr;

// Rounds a size up to a multiple of the alignment of IniFile, so that the file array placed behind
// the WorkArea in the same block starts aligned. With an alignment of 8, 100 becomes 104 and 104
// stays.
constexpr std::size_t aligned(std::size_t size) {
  return (size + alignof(IniFile) - 1) / alignof(IniFile) * alignof(IniFile);
}

// Walks the links instead of the areas, so the list head and a link in the middle are rewritten
// the same way. An area that is not listed changes nothing.
void unlink(WorkArea* area) {
  for (WorkArea** link = &g_live; *link != nullptr; link = &(*link)->next_live) {
    if (*link == area) {
      *link = area->next_live;
      return;
    }
  }
}

}  // namespace

WorkArea* create_work_area(std::uint8_t capacity) {
  if (capacity == 0) capacity = 1;
  const std::size_t files_at = aligned(sizeof(WorkArea));
  const std::size_t size = files_at + std::size_t{capacity} * sizeof(IniFile);
  void* block = allocate_memory(static_cast<std::uint32_t>(size));
  if (block == nullptr) return nullptr;
  // The block is raw memory: the area and each of its files are constructed in place, and
  // destroy_work_area must run their destructors by hand.
  auto* area = new (block) WorkArea;
  area->capacity = capacity;
  area->files = reinterpret_cast<IniFile*>(static_cast<char*>(block) + files_at);
  for (std::size_t i = 0; i < capacity; ++i) new (&area->files[i]) IniFile;
  area->next_live = g_live;
  g_live = area;
  return area;
}

void destroy_work_area(WorkArea* area) {
  if (area == nullptr) return;
  // Taken off the list first, so the handle stops resolving before anything behind it is torn
  // down. The files go before the area because the area holds their pointer and count; one release
  // then frees both, as they share the block.
  unlink(area);
  destroy_change_set(area->changes);
  for (std::size_t i = 0; i < area->capacity; ++i) area->files[i].~IniFile();
  area->~WorkArea();
  release_memory(area);
}

std::uint32_t handle_of(const WorkArea* area) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(area));
}

WorkArea* live_work_area(std::uint32_t handle) {
  if (handle == 0) return nullptr;
  for (WorkArea* area = g_live; area != nullptr; area = area->next_live) {
    if (handle_of(area) == handle) return area;
  }
  return nullptr;
}

WorkArea* first_live_work_area() { return g_live; }

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void upper_case(Name& name) {
  for (std::size_t i = 0; i < name.length; ++i) name.bytes[i] = upper_char(name.bytes[i]);
}

RequestName request_name(std::string_view text, bool exact) {
  RequestName request;
  request.exact = exact;
  // A name that is too long is never copied, since it would overrun the array. The request keeps
  // an empty name, so name_matches must test `valid` before comparing.
  request.valid = text.size() <= kMaxNameLength;
  if (!request.valid) return request;
  std::copy(text.begin(), text.end(), request.name.bytes.begin());
  request.name.length = text.size();
  if (!exact) upper_case(request.name);
  return request;
}

bool name_matches(const RequestName& request, const Name& upper, const Name& written) {
  if (!request.valid) return false;
  // Request and stored name must be in the same form: an exact request keeps its case and is held
  // against the name as written, any other was upper-cased and is held against the upper-cased
  // one.
  const Name& stored = request.exact ? written : upper;
  return stored.text() == request.name.text();
}

bool find_section(WorkArea& area, std::uint8_t index, const RequestName& name,
                  SectionRecord& record, std::uint32_t& at) {
  IniFile& file = area.files[index];
  std::uint32_t next = 0;
  for (std::uint32_t here = 0; here < file.sections.end; here = next) {
    // read_section also supplies where the following record starts. On a miss `at` is untouched,
    // but `record` may hold the last section read.
    if (!read_section(area.section_page, file.sections, here, record, next)) return false;
    if (name_matches(name, record.upper, record.written)) {
      at = here;
      return true;
    }
  }
  return false;
}

bool find_tag(WorkArea& area, std::uint8_t index, const SectionRecord& section,
              const RequestName& name, TagRecord& record, std::uint32_t& at) {
  IniFile& file = area.files[index];
  // Tags are chained through next_tag, so `record` is both the result and the cursor; an empty
  // section starts at kNoRecord and ends at once.
  for (std::uint32_t here = section.first_tag; here != kNoRecord; here = record.next_tag) {
    if (!read_tag(area.tag_page, file.tags, here, record)) return false;
    if (name_matches(name, record.upper, record.written)) {
      at = here;
      return true;
    }
  }
  return false;
}

}  // namespace druv::config::ini
