// QVINI, the INI reader's entry (called by name as "qvini"): the copy of the
// caller's control block, the dispatch on the function code, the reader's
// program descriptor and its entry in the library's entry table; and the
// typed IniReader over the same dispatch.
#include <algorithm>
#include <cstring>
#include <new>

#include "ini/ini_reader.h"
#include "ini/open_close.h"
#include "ini/requests.h"
#include "druv/ini.h"
#include "rtbase/library_entries.h"
#include "startup/program_registry.h"

namespace druv::config::ini {
namespace {

// Fits release_all_handles to the signature of the run unit hook. The descriptor is not needed,
// since the release works on whatever handles are live.
void release_at_run_unit_end(rtcore::ProgramDescriptor&) { release_all_handles(); }

// constinit has the descriptor ready before any dynamic initialisation, so the initialiser below
// can store the hook in it.
constinit rtcore::ProgramDescriptor kIniProgram{"QVINI"};
// Handles still open when the run unit ends are closed then.
[[maybe_unused]] const bool kRunUnitHookSet =
    (kIniProgram.registration.on_run_unit_end = &release_at_run_unit_end, true);

// Runs one request on a live area. The two open codes do not come here, as dispatch answers them
// first.
IniStatus on_handle(WorkArea& area, Request& request, std::uint16_t function) {
  switch (static_cast<IniFunction>(function)) {
    case IniFunction::kClose: {
      // close_handle destroys the area, so nothing may touch `area` afterwards. The block's handle
      // is cleared even when the close reports a failure, because the handle is released in that
      // case too.
      const IniStatus status = close_handle(&area);
      request.block.set_handle(0);
      return status;
    }
    case IniFunction::kFirstLine:
      return first_line(area, request);
    case IniFunction::kNextLine:
      return next_line(area, request);
    case IniFunction::kLinesToTable:
      return lines_to_table(area, request);
    case IniFunction::kMoreLinesToTable:
      return more_lines_to_table(area, request);
    case IniFunction::kNextFileLinesToTable:
      return next_file_lines_to_table(area, request);
    case IniFunction::kReplaceLines:
      return replace_section_lines(area, request);
    case IniFunction::kAddLines:
      return add_section_lines(area, request);
    case IniFunction::kValue:
      return value(area, request);
    case IniFunction::kSetValue:
      return set_value(area, request);
    case IniFunction::kFirstTag:
      return first_tag(area, request);
    case IniFunction::kNextTag:
      return next_tag(area, request);
    case IniFunction::kValues:
      return values(area, request);
    case IniFunction::kSetValues:
      return set_values(area, request);
    case IniFunction::kFirstSection:
      return first_section(area, request);
    case IniFunction::kNextSection:
      return next_section(area, request);
    default:
      return IniStatus::kDone;  // any other code does nothing
  }
}

IniStatus dispatch(ControlBlock& block, void* section, void* tag, void* value,
                   std::uint8_t os_type) {
  // The third argument changes its meaning with the function: file names for an open, the result
  // buffer for the line functions 10 and 11. It is therefore passed on as plain bytes, and the
  // lengths in the block say how much of it counts.
  Request request{block, static_cast<std::uint8_t*>(section), static_cast<std::uint8_t*>(tag),
                  static_cast<std::uint8_t*>(value)};
  const std::uint16_t function = block.function();
  // Opens are answered before the handle is looked up, since they create it.
  if (function == static_cast<std::uint16_t>(IniFunction::kOpenRead) ||
      function == static_cast<std::uint16_t>(IniFunction::kOpenUpdate)) {
    const OpenMode mode = function == 1 ? OpenMode::kRead : OpenMode::kUpdate;
    return open_handle(block, request.arg3, mode, os_type);
  }
  // A handle that belongs to no live area, such as one closed before, ends here with kNotFound
  // instead of being used as a pointer.
  WorkArea* area = live_work_area(block.handle());
  if (area == nullptr) return IniStatus::kNotFound;
  return on_handle(*area, request, function);
}

}  // namespace

// Takes the operating-system type as a parameter, which decides the pair of standard files an open
// uses; run_request supplies the current one. The status goes into the block on every path, and
// exceptions stop here, so callers learn of a failure from the block alone.
void run_request_for_os(ControlBlock& block, void* section, void* tag, void* value,
                        std::uint8_t os_type) {
  DRUV_PROGRAM_SCOPE(kIniProgram);
  IniStatus status = kNoMemory;
  try {
    status = dispatch(block, section, tag, value, os_type);
  } catch (...) {
    // Only the memory manager's refusal (std::bad_alloc) leaves a request.
    status = kNoMemory;
  }
  block.set_status(status);
}

void run_request(ControlBlock& block, void* section, void* tag, void* value) {
  run_request_for_os(block, section, tag, value, current_os_type());
}

IniStatus IniReader::open(std::string_view name) {
  (void)close();
  // A fresh block clears what earlier requests left behind, such as lengths, flags and file
  // numbers.
  block_ = ControlBlock{};
  block_.set_function(IniFunction::kOpenRead);
  block_.set_file_count(1);
  // Lengths in the block have 16 bits, so the size is capped before the cast: 70000 becomes 65535,
  // where a bare cast would give 4464.
  block_.set_text_length(static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF)));
  // The whole name travels as a single field whose width is its length, so it needs no terminating
  // null. An empty name has width 0, loads nothing and gives kNotFound.
  run_request(block_, nullptr, const_cast<char*>(name.data()), nullptr);
  return block_.status();
}

LineResult IniReader::first_line(std::string_view section, std::span<char> buffer) {
  block_.set_function(IniFunction::kFirstLine);
  block_.set_section_length(
      static_cast<std::uint16_t>(std::min<std::size_t>(section.size(), 0xFFFF)));
  // The text length goes in as the buffer's capacity and comes back as the number of characters
  // delivered, so it has to be set again before each request.
  block_.set_text_length(static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF)));
  run_request(block_, const_cast<char*>(section.data()), buffer.data(), nullptr);
  // Without kDone the text length may still hold the capacity, so both numbers stay 0 unless a
  // line was delivered.
  LineResult result{block_.status(), 0, 0};
  if (result.status == IniStatus::kDone) {
    result.length = block_.text_length();
    // On return the file count field carries the number of the file the line came from, counted
    // from 1 in loading order.
    result.file_number = block_.file_count();
  }
  return result;
}

// Goes on from the position kept in the work area, not in this object, so no section is passed.
// Another first_line starts that position anew.
LineResult IniReader::next_line(std::span<char> buffer) {
  block_.set_function(IniFunction::kNextLine);
  block_.set_text_length(static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF)));
  run_request(block_, nullptr, buffer.data(), nullptr);
  LineResult result{block_.status(), 0, 0};
  if (result.status == IniStatus::kDone) {
    result.length = block_.text_length();
    result.file_number = block_.file_count();
  }
  return result;
}

ValueResult IniReader::value(std::string_view section, std::string_view tag,
                             std::span<char> buffer) {
  block_.set_function(IniFunction::kValue);
  block_.set_section_length(
      static_cast<std::uint16_t>(std::min<std::size_t>(section.size(), 0xFFFF)));
  block_.set_tag_length(static_cast<std::uint16_t>(std::min<std::size_t>(tag.size(), 0xFFFF)));
  block_.set_text_length(static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF)));
  // Here the tag takes the third argument and the result buffer the fourth, unlike the line
  // requests, which deliver into the third.
  run_request(block_, const_cast<char*>(section.data()), const_cast<char*>(tag.data()),
              buffer.data());
  ValueResult result{block_.status(), 0};
  if (result.status == IniStatus::kDone) result.length = block_.text_length();
  return result;
}

IniStatus IniReader::close() {
  // A reader that was not opened, or is already closed, has handle 0 and answers kDone. This also
  // lets open() call close() without a check.
  if (block_.handle() == 0) return IniStatus::kDone;
  block_.set_function(IniFunction::kClose);
  run_request(block_, nullptr, nullptr, nullptr);
  return block_.status();
}

}  // namespace druv::config::ini

// The return value tells whether the block could be used at all: 1 means that nothing was done or
// written, 0 that the request ran and its outcome, even a failed one, is in the block's status.
DRUV_EXPORT std::int32_t QVINI(void* block, void* section, void* tag, void* value) {
  using namespace druv::config::ini;
  if (block == nullptr) return 1;
  std::uint16_t length;
  // The block starts with its own length in native byte order. memcpy reads it without asking for
  // an aligned address.
  std::memcpy(&length, block, sizeof length);
  if (length < kStatusFieldEnd) return 1;  // no room for the status
  // The request works on a copy, and the same length bounds the way in and the way back, so a
  // caller with a shorter block gets back no more than it declared.
  ControlBlock copy = ControlBlock::copy_in(block, length);
  run_request(copy, section, tag, value);
  copy.copy_out(block, length);
  return 0;
}

namespace druv::config::ini {
namespace {

// The list has no count; kEndOfEntries ends it and must stay last when entries are added.
const rtcore::LibraryEntry kIniEntries[] = {
    rtcore::code_entry("_QVINI", &QVINI),
    rtcore::kEndOfEntries,
};
rtcore::LibraryEntryTable ini_entry_table{kIniEntries};

}  // namespace
}  // namespace druv::config::ini
