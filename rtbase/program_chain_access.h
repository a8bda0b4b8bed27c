// The guards' view of the thread's chain of current programs: the head as
// an opaque word, saved when a guard is armed and put back when a run-unit
// stop jumps back to it.
#pragma once

namespace druv::rtcore {

void* current_program_chain();
void restore_program_chain(void* saved);

}  // namespace druv::rtcore
