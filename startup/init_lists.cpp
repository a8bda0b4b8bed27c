// The scan of the record section and the ordered insertion of its records.
#include "startup/init_lists.h"

#include <algorithm>
#include <cstring>

// Defined by the linker around the section; hidden so that each module (the
// shared library, or a test program that links the objects statically) sees
// its own section only.
extern "C" {
extern const unsigned char __start_qV_seg[] __attribute__((visibility("hidden")));
extern const unsigned char __stop_qV_seg[] __attribute__((visibility("hidden")));
}

namespace druv::rtcore {
namespace {

// Ascending: in front of the first strictly greater priority.
void insert_init(std::vector<InitRecord>& list, const InitRecord& record) {
  auto at = std::find_if(list.begin(), list.end(), [&](const InitRecord& listed) {
    return listed.priority > record.priority;
  });
  list.insert(at, record);
}

// Descending: in front of the first strictly smaller priority.
void insert_exit(std::vector<InitRecord>& list, const InitRecord& record) {
  auto at = std::find_if(list.begin(), list.end(), [&](const InitRecord& listed) {
    return listed.priority < record.priority;
  });
  list.insert(at, record);
}

}  // namespace

InitLists scan_init_records(std::span<const unsigned char> section) {
  InitLists lists;
  std::size_t at = 0;
  while (at + sizeof(InitRecord) <= section.size()) {
    const unsigned char* here = section.data() + at;
    const bool is_init = std::memcmp(here, kInitTag, sizeof kInitTag) == 0;
    const bool is_exit = !is_init && std::memcmp(here, kExitTag, sizeof kExitTag) == 0;
    if (!is_init && !is_exit) {
      ++at;
      continue;
    }
    InitRecord record;
    std::memcpy(&record, here, sizeof record);
    if (is_init)
      insert_init(lists.init, record);
    else
      insert_exit(lists.exit, record);
    at += sizeof(InitRecord);
  }
  return lists;
}

std::span<const unsigned char> library_init_section() {
  return {__start_qV_seg, static_cast<std::size_t>(__stop_qV_seg - __start_qV_seg)};
}

}  // namespace druv::rtcore
