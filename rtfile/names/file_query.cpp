// The query seam of file_query.h.
#include "rtfile/names/file_query.h"

#include <atomic>
#include <string>

#include "platform/os_error.h"
#include "platform/os_path.h"

namespace druv::rtfile {

namespace {

// Sends questions about a named file through one replaceable function pointer. The existence tests
// ask query_name(), which calls the installed function or, while the pointer is null, falls back
// to query_name_on_disk().
std::atomic<NameQueryFunction> installed_query{nullptr};

}  // namespace

void set_name_query_function(NameQueryFunction function) { installed_query.store(function); }

NameQueryFunction name_query_function() { return installed_query.load(); }

int query_name_on_disk(std::string_view name, platform::FileInfo& out) {
  // An empty name is answered as not found before any path is built from it.
  if (name.empty()) return 13;
  const std::string path = platform::os_path(name);
  return platform::runtime_error_for_os_error(platform::file_info_by_name(path.c_str(), out));
}

int query_name(std::string_view name, platform::FileInfo& out) {
  // The pointer is loaded once and the local copy is both tested and called; with two loads
  // another thread could put null back in between.
  const NameQueryFunction function = installed_query.load();
  return function != nullptr ? function(name, out) : query_name_on_disk(name, out);
}

bool name_exists(std::string_view name) {
  platform::FileInfo info;
  return query_name(name, info) == 0;
}

bool regular_file_exists(std::string_view name) {
  platform::FileInfo info;
  return query_name(name, info) == 0 && info.kind == platform::NodeKind::kRegular;
}

}  // namespace druv::rtfile
