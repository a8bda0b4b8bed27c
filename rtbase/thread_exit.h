// Release of a thread's run-time state when the thread ends: its data blocks
// of every per-thread data key (newest key first, each with its destructor),
// then its identity record.  Called by the slot layer from the thread-local
// key's destructor, on the ending thread, with the thread's slot array still
// in place.
#pragma once

namespace druv::rtcore {

void release_thread_state();

}  // namespace druv::rtcore
