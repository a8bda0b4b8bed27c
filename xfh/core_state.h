// The core handler's process-wide state: the options given to
// XFH_INITIALISE, the shared work areas, the OpenFileTable, the lists of
// OpenContexts and FileContexts, and the file that is current.
//
// Current file.  At any moment at most one OpenContext and its FileContext
// are current; the handler remembers the handle they were found by, and a
// call with the same handle skips the look-up.  The contexts are worked on
// in place, so nothing has to be copied back when another file becomes
// current.  Closing a file forgets the remembered handle, so a stale copy of
// that handle is looked up (and refused) like any other.
//
// Shared work areas (CBL_ALLOC_MEM, owned by the process): the header/work
// buffer, at least 4096 + 8 bytes, which grows to 8 bytes more than a new
// need (freed and allocated again); and a general buffer of 4096 bytes.
// XFH_CLOSE releases both; they are allocated again on the next use.
//
// Threads: none.  The core handler is not entered on two threads at once
// (only its initialisation through DrUvCall is guarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "xfh/contexts.h"
#include "xfh/open_file_table.h"

namespace druv::xfh {

// The XFH_INITIALISE block and what the handler learnt at initialisation.
struct CoreOptions {
  bool osvs_rewrite = false;     // byte 0
  bool commit_flush = false;     // byte 1: flush all files at commit
  bool qvio_line_files = false;  // byte 2: line sequential files through QVIO_FH_
  bool allow_break = false;      // byte 3
  bool double_byte = false;      // CBL_GET_OS_INFO byte 7 bit 0
};

class WorkBuffer {
 public:
  WorkBuffer(std::size_t minimum) : minimum_(minimum) {}
  // At least `need` bytes (and the minimum); empty when memory is short.
  std::span<std::byte> get(std::size_t need);
  void release();
  std::size_t size() const { return size_; }
  // After the reservation (02 02): the buffer never grows beyond its
  // present size (or `at_least`); a larger need gets an empty span.
  void fix(std::size_t at_least);
  bool fixed() const { return limit_ != 0; }

 private:
  std::size_t minimum_;
  std::size_t limit_ = 0;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

struct CoreState {
  bool initialised = false;
  CoreOptions options;
  // The Btrieve route (XFH2BTR) stays available until the module is found
  // missing or answers 9/027 or 9/173.
  bool btrieve_available = true;

  OpenFileTable table;
  ContextList<OpenContext> opens;
  ContextList<FileContext> files;

  OpenContext* current_open = nullptr;
  FileContext* current_file = nullptr;
  std::uint32_t current_handle = 0;

  WorkBuffer header_buffer{4096 + 8};
  WorkBuffer general_buffer{4096};
};

// The process's state (never destroyed).
CoreState& core();

// Forgets the current file (after a close, or when a call has no file).
void clear_current_file();

}  // namespace druv::xfh
