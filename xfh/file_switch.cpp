/*
 * Points a call at its open file or at none, and remembers the last file found in the core state
 * so that repeated calls with the same handle skip the table lookup.
 */
#include "xfh/file_switch.h"

#include "druv/filecontrol.h"
#include "xfh/core_state.h"

namespace druv::xfh {
namespace {

void closed_file(Call& call) {
  clear_current_file();
  call.open = nullptr;
  call.file = nullptr;
  if (!call.fields.open_fields_read) {
    // The assignment below replaces all the fields, so the mode is carried across it; the handle
    // is cleared last because the copy can bring the stale one back.
    const std::uint8_t open_mode = call.fields.open_mode;
    call.fields = copy_in(call.fcd, true);
    call.fields.open_mode = open_mode;
  }
  call.fields.file_handle = 0;
}

}  // namespace

void switch_to_file(Call& call) {
  CoreState& c = core();
  const std::uint32_t handle = call.fields.file_handle;
  if (handle == 0) {
    closed_file(call);
    return;
  }
  if (c.current_open != nullptr && handle == c.current_handle) {
    call.open = c.current_open;
    call.file = c.current_file;
    return;
  }
  OpenContext* open = c.table.find(FileHandleBytes::from_native(handle));
  if (open == nullptr) {
    closed_file(call);
    return;
  }
  c.current_open = open;
  c.current_file = open->file;
  c.current_handle = handle;
  call.open = open;
  call.file = open->file;
}

}  // namespace druv::xfh
