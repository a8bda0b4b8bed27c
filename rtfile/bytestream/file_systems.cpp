// The file-system list and the search over it.
#include "rtfile/bytestream/file_systems.h"

#include "platform/os_error.h"
#include "rtbase/fatal.h"
#include "rtbase/init_records.h"
#include "rtfile/bytestream/disk_fs.h"
#include "rtfile/bytestream/handles.h"
#include "rtfile/bytestream/run_time_status.h"
#include "rtfile/names/file_query.h"

namespace druv::rtfile {
namespace {

// The head of the list; the disk file system is on it from the start.
FileSystemNode*& list_head() {
  // The head is a function-local static, initialised on the first call, so a registration made
  // during start-up finds the disk node already listed whatever order initialisers run in.
  static FileSystemNode* head = &disk_file_system_node();
  return head;
}

// Decides whether a failed open goes on to the next file system; any other error is final and ends
// the search.
bool falls_through(std::uint32_t error) {
  return error == 0 || error == bserr::kFileNotFound || error == bserr::kPermissionDenied;
}

// The name services' question about a named file, answered by the file
// systems.
int query_name_through_file_systems(std::string_view name, platform::FileInfo& out) {
  FileName text;
  if (!text.append(name)) return bserr::kInvalidName;
  ObjectFacts facts;
  std::uint32_t error = query_through_file_systems(text, facts);
  // The file systems answer with operating-system errors, while the caller of this hook gets
  // run-time error numbers, so the value is converted here.
  if (error != 0) return platform::runtime_error_for_os_error(error);
  // Consoles and character devices both come out as kDevice.
  out.kind = facts.kind == ObjectKind::kDisk        ? platform::NodeKind::kRegular
             : facts.kind == ObjectKind::kDirectory ? platform::NodeKind::kDirectory
                                                    : platform::NodeKind::kDevice;
  out.size = facts.size;
  out.modified_seconds = facts.modified_sec;
  return 0;
}

void install_name_query() { set_name_query_function(&query_name_through_file_systems); }
void remove_name_query(rtcore::ThreadContext*) { set_name_query_function(nullptr); }

DRUV_INIT_RECORD(install_name_query, 199);
DRUV_EXIT_RECORD(remove_name_query, 199);

}  // namespace

void file_system_internal_error() {
  rtcore::raise_runtime_error(rtcore::RuntimeError::kInternal, "file system");
}

void register_file_system(FileSystemNode& node) {
  HandleLockGuard guard;
  // The link points at the pointer to be changed, so inserting before the first node needs no
  // special case. With 31 and 32 listed, priority 16 replaces the head, and another 32 passes both
  // because equal priorities are stepped over.
  FileSystemNode** link = &list_head();
  for (FileSystemNode* n = *link; n != nullptr; n = n->next) {
    // Linking a node a second time would overwrite its next pointer and could turn the list into a
    // loop.
    if (n == &node) return;  // already registered
  }
  while (*link != nullptr && (*link)->priority <= node.priority) link = &(*link)->next;
  node.next = *link;
  *link = &node;
}

void unregister_file_system(FileSystemNode& node) {
  HandleLockGuard guard;
  for (FileSystemNode** link = &list_head(); *link != nullptr; link = &(*link)->next) {
    if (*link == &node) {
      *link = node.next;
      node.next = nullptr;
      return;
    }
  }
}

OpenResult open_through_file_systems(const FileName& name, std::uint32_t flags) {
  HandleLockGuard guard;
  // This preset result comes back only when no file system accepts the name.
  OpenResult result{nullptr, bserr::kNoDirectory};
  for (FileSystemNode* node = list_head(); node != nullptr; node = node->next) {
    FileIterator iterator;
    iterator.ops = node->ops;
    iterator.instance = node->instance;
    if (!node->ops->accept(node->instance, name, iterator)) continue;
    // Each attempt overwrites the result: if one file system fails with error 13 and no later one
    // accepts the name, the caller gets 13, not the preset error.
    result = node->ops->open(iterator, flags);
    node->ops->release_iterator(iterator);
    if (result.object != nullptr || !falls_through(result.error)) return result;
  }
  return result;
}

// Unlike the open, this does not move on after an error: the first file system that accepts the
// name settles the answer.
std::uint32_t query_through_file_systems(const FileName& name, ObjectFacts& out) {
  HandleLockGuard guard;
  for (FileSystemNode* node = list_head(); node != nullptr; node = node->next) {
    FileIterator iterator;
    iterator.ops = node->ops;
    iterator.instance = node->instance;
    if (!node->ops->accept(node->instance, name, iterator)) continue;
    std::uint32_t error = node->ops->query_by_name(iterator, out);
    node->ops->release_iterator(iterator);
    return error;
  }
  return platform::os_error_number(platform::OsError::kPathNotFound);
}

std::uint32_t file_system_priorities(std::uint32_t* out, std::uint32_t capacity) {
  HandleLockGuard guard;
  std::uint32_t count = 0;
  for (FileSystemNode* node = list_head(); node != nullptr; node = node->next) {
    // Counting goes on past the capacity: three nodes with capacity 2 fill two entries and return
    // 3, and capacity 0 writes nothing.
    if (count < capacity) out[count] = node->priority;
    ++count;
  }
  return count;
}

}  // namespace druv::rtfile
