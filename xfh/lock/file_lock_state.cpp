/*
 * Keeps one lock record per file in a process-wide singly linked list, keyed by the address of the
 * FileContext. Attaching links in a new record or resets the one found, the look-ups walk the
 * list, and dropping unlinks and frees. The length and handle getters fall back to defaults, so
 * their callers need not test for a record.
 */
#include "xfh/lock/file_lock_state.h"

#include <cstring>

#include "druv/filecontrol.h"
#include "rtbase/alloc_mem.h"

namespace druv::xfh {
namespace {

constinit FileLockState* states = nullptr;

}  // namespace

FileLockState* file_lock_state(const FileContext& file) {
  for (FileLockState* s = states; s != nullptr; s = s->next) {
    if (s->file == &file) return s;
  }
  return nullptr;
}

FileLockState* attach_file_lock_state(const FileContext& file) {
  FileLockState* s = file_lock_state(file);
  if (s == nullptr) {
    void* block = nullptr;
    if (rtcore::alloc_mem(sizeof(FileLockState), rtcore::kAllocProcess, block) !=
            rtcore::kAllocMemOk ||
        block == nullptr) {
      return nullptr;
    }
    s = static_cast<FileLockState*>(block);
    s->next = states;
    states = s;
  }
  FileLockState* next = s->next;
  // New and reused records are both cleared here, so next is saved across the memset; without that
  // the rest of the list would be lost.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->next = next;
  s->file = &file;
  return s;
}

void drop_file_lock_state(const FileContext& file) {
  FileLockState** link = &states;
  while (*link != nullptr && (*link)->file != &file) link = &(*link)->next;
  if (*link == nullptr) return;
  FileLockState* s = *link;
  *link = s->next;
  rtcore::free_mem(s);
}

std::uint8_t record_lock_length(const FileContext& file) {
  const FileLockState* s = file_lock_state(file);
  return s != nullptr ? s->lock_length : 0;
}

StripeHandle record_lock_handle(const FileContext& file) {
  const FileLockState* s = file_lock_state(file);
  if (s != nullptr && s->lock_file_handle != kNoStripeHandle) return s->lock_file_handle;
  return file.data_handle;
}

StripeHandle semaphore_handle(const FileContext& file) {
  if (file.organization == DRUV_ORG_INDEXED && file.index_handle != kNoStripeHandle) {
    return file.index_handle;
  }
  return file.data_handle;
}

}  // namespace druv::xfh
