// The handle list, the handle lock and the release action of handle records.
#include "rtfile/bytestream/handles.h"

#include <cstdint>

#include "rtbase/fatal.h"
#include "rtbase/memory.h"

namespace druv::rtfile {
namespace {

// List state; changed only with the handle lock held.
struct HandleList {
  HandleRecord* first = nullptr;
  std::uint32_t next_number = 0x00010001u;
};

HandleList& handle_list() {
  static HandleList list;
  return list;
}

// Walks the links until one points at the record; a record that is not on the list leaves the list
// unchanged.
void unlink(HandleRecord& record) {
  HandleRecord** link = &handle_list().first;
  while (*link != nullptr && *link != &record) link = &(*link)->next;
  if (*link == &record) *link = record.next;
  record.next = nullptr;
}

std::uint32_t close_attached(HandleRecord& record) {
  FileObject* object = record.object;
  if (object == nullptr || object == unattached_object()) return 0;
  // The marker is set before the close frees the object, so the record never points at freed
  // memory and a second call returns 0 without closing again.
  record.object = unattached_object();
  return object->ops->close(object);
}

// Release action of a record on the process chain: runs when the chain is
// released at shut-down, and when a record is freed with its action.
void release_record(void* address) {
  HandleLockGuard guard;
  auto& record = *static_cast<HandleRecord*>(address);
  (void)close_attached(record);
  unlink(record);
}

// Post-increment moves the counter on even when a number is rejected, so the loop advances. After
// 0xFFFFFFFE is handed out, 0xFFFFFFFF and 0 are skipped and 1 is tried next.
std::uint32_t fresh_number() {
  HandleList& list = handle_list();
  for (;;) {
    std::uint32_t number = list.next_number++;
    if (number == 0 || number == 0xFFFFFFFFu) continue;
    if (find_handle_record(number) == nullptr) return number;
  }
}

}  // namespace

// The result is a value to compare with, not an address to follow; code that uses a record's
// object must rule it out as well as null.
FileObject* unattached_object() {
  return reinterpret_cast<FileObject*>(static_cast<std::uintptr_t>(0xFFFFFFFFu));
}

rtcore::RtLock& handle_lock() {
  static rtcore::LockWord word{nullptr};
  return rtcore::ensure_lock(word, rtcore::kLockKindDefault);
}

HandleRecord& new_handle_record() {
  // Zero filling leaves the link, kind, flags, device and reserved fields at 0, so only the
  // object, the number and the link are set below.
  void* block = rtcore::allocate_block(sizeof(HandleRecord), &rtcore::process_chain(),
                                       &release_record, rtcore::ZeroFill::kYes);
  if (block == nullptr) {
    rtcore::raise_runtime_error(rtcore::RuntimeError::kNoMemory, "CBL_OPEN_FILE");
  }
  auto* record = static_cast<HandleRecord*>(block);
  record->object = unattached_object();
  record->handle = fresh_number();
  record->next = handle_list().first;
  handle_list().first = record;
  return *record;
}

HandleRecord* find_handle_record(std::uint32_t handle) {
  for (HandleRecord* record = handle_list().first; record != nullptr; record = record->next) {
    if (record->handle == handle) return record;
  }
  return nullptr;
}

// Use this before calling through the object's ops; find_handle_record also returns records that
// have no file attached.
HandleRecord* usable_handle_record(std::uint32_t handle) {
  HandleRecord* record = find_handle_record(handle);
  if (record == nullptr || record->object == nullptr || record->object == unattached_object()) {
    return nullptr;
  }
  return record;
}

std::uint32_t release_handle_record(HandleRecord& record) {
  std::uint32_t error = close_attached(record);
  unlink(record);
  // The file is closed and the record unlinked by now, so the block is freed without running
  // release_record, which would repeat both steps. The caller's reference is dead afterwards.
  rtcore::free_block(&record, &rtcore::process_chain(), rtcore::RunDestructor::kNo);
  return error;
}

std::uint32_t handle_record_count() {
  std::uint32_t count = 0;
  for (HandleRecord* record = handle_list().first; record != nullptr; record = record->next) {
    ++count;
  }
  return count;
}

}  // namespace druv::rtfile
