// OpenContext and FileContext: what the core handler remembers about an open
// file between calls.
//
// An OpenContext exists for each successful OPEN through a FileControl; a
// FileContext for each physical file open in the process, shared by every
// open that joined it (its open count says how many).  Both are allocated
// with CBL_ALLOC_MEM for the process and chained in process-wide lists
// through their first two words (next, previous).  Each carries a variable
// area behind its fixed part whose size the organisation chose at open; the
// organisation owns what it places there and releases it through its
// release hooks before the context is freed.
//
// The contexts are plain records; the core handler keeps at most one of
// each current (core_state.h) and works on it in place.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "xfh/open_file_table.h"
#include "xfh/physical_files.h"
#include "xfh/sharing.h"

namespace druv::xfh {

inline constexpr std::size_t kNameBufferSize = 260;

struct FileContext;

struct OpenContext {
  OpenContext* next;
  OpenContext* previous;
  FileContext* file;
  FileHandleBytes handle;
  std::uint8_t open_mode;  // 0 input, 1 output, 2 input-output, 3 extend
  std::uint8_t open_code;  // the FA code the open acted as (08: input reversed)
  std::uint8_t access_mode;
  bool legacy_open;  // opened by a 01 xx operation
  SharingDecision sharing;
  std::uint32_t lock_owner_id;
  bool trace;
  // Set once an operation answered 9/041; every later operation but CLOSE
  // and the 00 family answers 9/041 until the file is closed.
  bool corrupt;
  std::uint8_t last_operation;
  std::uint64_t position;
  std::uint64_t record_address;
  std::uint32_t variable_size;

  std::span<std::byte> variable_area() {
    return {reinterpret_cast<std::byte*>(this + 1), variable_size};
  }
};

struct FileContext {
  FileContext* next;
  FileContext* previous;
  std::uint32_t open_count;
  std::uint8_t organization;
  std::uint8_t file_format;
  std::uint8_t recording_mode;
  std::uint8_t compression;
  std::uint32_t max_record_length;
  std::uint32_t min_record_length;
  std::uint32_t slot_length;
  std::uint16_t collation_id;
  std::uint8_t node_size_code;
  bool has_header;  // a 128-byte header at offset 0 of the data file
  std::uint64_t data_start;
  std::uint64_t end_of_file;
  // Physical files.  physical_present is false for an optional input file
  // that was not there: every read reports end of file.
  bool physical_present;
  StripeHandle data_handle;
  StripeHandle index_handle;  // the data handle when index and data share a file
  std::uint8_t device;        // device byte of the last physical open
  bool is_device;             // no data buffer, no record locking
  bool is_pipe;               // no seeking
  bool qvio;                  // opened through QVIO_FH_OPEN / QVIO_FH_CREATE
  OpenKind open_kind;
  // Per-file lock state decided at the first open (locking.h).
  bool exclusive;
  LockScheme lock_scheme;
  // Per-file options taken from FileControl at every open.
  bool position_by_number;
  bool write_through;
  bool relaxed_min_check;
  bool skip_locked;
  bool read_semaphore;
  bool multiple_unit;
  std::uint32_t lock_owner_id;
  std::uint16_t name_length;
  std::uint16_t index_name_length;
  char name[kNameBufferSize];
  char index_name[kNameBufferSize];
  std::uint32_t variable_size;

  std::string_view file_name() const { return {name, name_length}; }
  std::string_view index_file_name() const { return {index_name, index_name_length}; }
  std::span<std::byte> variable_area() {
    return {reinterpret_cast<std::byte*>(this + 1), variable_size};
  }
};

// A doubly linked list through the contexts' first two words.
template <typename Context>
class ContextList {
 public:
  Context* head() const { return head_; }
  void push_front(Context* c) {
    c->previous = nullptr;
    c->next = head_;
    if (head_ != nullptr) head_->previous = c;
    head_ = c;
  }
  void unlink(Context* c) {
    if (c->previous != nullptr) c->previous->next = c->next;
    if (c->next != nullptr) c->next->previous = c->previous;
    if (head_ == c) head_ = c->next;
    c->next = c->previous = nullptr;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (Context* c = head_; c != nullptr; c = c->next) ++n;
    return n;
  }

 private:
  Context* head_ = nullptr;
};

// Zeroed contexts with `variable` bytes behind the fixed part; null when the
// memory manager refuses (9/105 for the caller).
[[nodiscard]] OpenContext* allocate_open_context(std::size_t variable);
[[nodiscard]] FileContext* allocate_file_context(std::size_t variable);
void free_open_context(OpenContext* context);
void free_file_context(FileContext* context);

}  // namespace druv::xfh
