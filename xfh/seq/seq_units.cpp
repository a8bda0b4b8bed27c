// Multiple unit files on the sequential side (units/unit_files.h): CLOSE
// REEL/UNIT, and READ NEXT going on into the next unit at the end of one
// from which more units follow.  Before the open moves on, the buffer is
// written out; afterwards the open stands at the new unit's data start.
#include "druv/filecontrol.h"
#include "xfh/lock/record_locks.h"
#include "xfh/seq/seq_ops.h"

namespace druv::xfh::seq {
namespace {

bool move_on(Call& call) {
  SeqIo io(call);
  if (!call.fail(io.flush())) return false;
  SeqOpen& st = state_of(call);
  const bool moved = call.fail(units::move_to_next_unit(call, st.units));
  seq_file(*call.file).window = BufferWindow{};
  st.cursor = call.file->data_start;
  st.record_size = 0;
  st.terminator_length = 0;
  st.state = moved ? ReadState::kReady : ReadState::kFailed;
  st.positioned_valid = false;
  st.current.valid = false;
  return moved;
}

bool reads(const OpenContext& open) {
  return open.open_mode == DRUV_OPEN_INPUT || open.open_mode == DRUV_OPEN_IO;
}

}  // namespace

void close_reel(Call& call) {
  if (call.open->open_mode == DRUV_OPEN_OUTPUT) {
    take_file_semaphore(call, kSemaphoreUpdate);
    (void)move_on(call);
    return;
  }
  if (state_of(call).units.more_follow) (void)move_on(call);
}

void read_next_across_units(Call& call) {
  read_next(call);
  while (call.status() == status::kEndOfFile && call.file->multiple_unit && reads(*call.open) &&
         state_of(call).units.more_follow) {
    call.fields.status = status::kOk;
    if (!move_on(call)) return;
    read_next(call);
  }
}

}  // namespace druv::xfh::seq
