// Call: one request to the core handler as the organisations and the common
// parts see it: the caller's FileControl, the native copy of its fields, the
// decoded operation, the current contexts, and, during an OPEN, what the
// open has prepared and taken so far (OpenProgress).
//
// Status.  `fields.status` is the call's FileStatus.  fail() keeps the first
// failure; steps that may only run while the call is still successful test
// ok().
//
// Threads: a Call lives on the stack of one XFH_FUNC call.
#pragma once

#include <cstdint>
#include <string_view>

#include "xfh/contexts.h"
#include "xfh/file_control.h"
#include "xfh/file_status.h"
#include "xfh/operation_code.h"
#include "xfh/sharing.h"

namespace druv::xfh {

// Size of an OpenContext's fixed part, and of a FileContext's fixed part
// plus its name areas, as the open starts to count them.
inline constexpr std::uint32_t kOpenContextFixedSize = 120;
inline constexpr std::uint32_t kFileContextFixedSize = 592;

struct OpenProgress {
  std::uint8_t open_mode = 0;  // the operation's second byte after mapping
  bool legacy = false;
  bool exclusive_io_open = false;  // the indexed operation 00 07
  SharingDecision sharing{};
  OpenKind kind = OpenKind::kOrdinary;
  // Sizes the organisation adds to (variable areas).
  std::uint32_t open_context_size = kOpenContextFixedSize;
  std::uint32_t file_context_size = kFileContextFixedSize;
  // The names given to the handler for this open: filled by the open's
  // first step (only the lengths are set before), so that the calls that
  // are no OPEN do not clear them.
  std::uint16_t name_length = 0;
  std::uint16_t index_name_length = 0;
  char name[kNameBufferSize];
  char index_name[kNameBufferSize];
  // What the open has taken: undo_failed_open gives it back.
  bool joined = false;  // the FileContext was already open
  bool created_file_context = false;
  bool physical_opened = false;  // this open opened or created the physical file(s)
  OpenContext* open_context = nullptr;
  bool registered = false;

  std::string_view file_name() const { return {name, name_length}; }
  std::string_view index_file_name() const { return {index_name, index_name_length}; }
};

struct Call {
  FileControlView fcd;
  CallFields fields;
  DecodedOperation op;
  OpenContext* open = nullptr;  // the current open, null on a closed file
  FileContext* file = nullptr;  // its FileContext (during an OPEN: the one prepared)
  OpenProgress progress;
  std::int32_t return_code = 0;
  bool traced = false;  // the "before" trace request was sent (trace_seam.h)

  explicit Call(std::uint8_t* record) : fcd(record) {}

  FileStatus status() const { return fields.status; }
  bool ok() const { return fields.status.successful(); }
  // Keeps the first failure (a successful `s` changes nothing); true while
  // the call is still successful.
  bool fail(FileStatus s) {
    if (!s.successful()) fields.status.keep_first(s);
    return ok();
  }
  // Replaces a successful status ("00" by "05", ...) without hiding a failure.
  void note(FileStatus s) {
    if (fields.status == status::kOk) fields.status = s;
  }
  bool is_open() const { return open != nullptr; }
};

}  // namespace druv::xfh
