// Program frames, the current program and the memory chains of programs (see
// program.h).
#include "rtbase/program.h"

#include "rtbase/memory_state.h"

namespace druv::rtcore {
namespace {

void unlink_from_program(ProgramThreadChain* node) {
  // No previous node means this one is the list head, so the program's own pointer has to move on.
  // The node's links stay stale, which is fine only because release_node frees it straight
  // afterwards.
  if (node->previous_of_program != nullptr)
    node->previous_of_program->next_of_program = node->next_of_program;
  else
    node->program->thread_chains = node->next_of_program;
  if (node->next_of_program != nullptr)
    node->next_of_program->previous_of_program = node->previous_of_program;
}

void unlink_from_thread(ProgramThreadChain* node) {
  if (node->previous_of_thread != nullptr)
    node->previous_of_thread->next_of_thread = node->next_of_thread;
  else
    node->thread->program_chains = node->next_of_thread;
  if (node->next_of_thread != nullptr)
    node->next_of_thread->previous_of_thread = node->previous_of_thread;
}

// Frees the node's blocks and the node; the memory section is held.
void release_node(ProgramThreadChain* node) {
  // The chain is stored inside the node, so its blocks go first. The node is still on both lists
  // while destructors run, and both unlinks read its fields, so freeing it must come last.
  free_chain(node->chain, RunDestructor::kYes);
  unlink_from_program(node);
  unlink_from_thread(node);
  free_block(node);
}

}  // namespace

// The frame is linked by address, not copied, so it must stay in place until program_leave.
void program_enter(ProgramFrame& frame, ProgramDescriptor& program, void* call_data) {
  ThreadContext& context = thread_context();
  frame.previous = context.current_program;
  frame.context = &context;
  frame.program = &program;
  frame.call_data = call_data;
  context.current_program = &frame;
}

void program_leave(ProgramFrame& frame) {
  // Frames must be left in reverse order of entry: leaving an outer frame early would also drop
  // the inner ones from the chain. A frame that was never entered has a null context and changes
  // nothing.
  if (frame.context != nullptr) frame.context->current_program = frame.previous;
}

ProgramFrame* current_frame() {
  ThreadContext* context = find_thread_context();
  return context != nullptr ? context->current_program : nullptr;
}

ProgramDescriptor* current_program() {
  ProgramFrame* frame = current_frame();
  return frame != nullptr ? frame->program : nullptr;
}

RtLock& program_lock(ProgramDescriptor& program) {
  return ensure_lock(program.lock, kLockKindDefault);
}

OwnerChain* program_thread_chain(ProgramDescriptor& program) {
  ThreadRecord& record = thread_record();
  MemoryState& state = memory_state();
  // Held from the search to the linking, so the node is found or added in one step. create_counted
  // takes the same section again, which works because it is re-entrant.
  platform::MutexLock hold(state.mutex);
  for (ProgramThreadChain* node = record.program_chains; node != nullptr;
       node = node->next_of_thread) {
    if (node->program == &program) return &node->chain;
  }
  auto* node = create_counted<ProgramThreadChain>();
  if (node == nullptr) return nullptr;
  *node = ProgramThreadChain{
      &program, &record, OwnerChain{}, program.thread_chains, nullptr, record.program_chains,
      nullptr};
  // The new node already points at both old heads; here those heads get their back links before
  // the node replaces them.
  if (program.thread_chains != nullptr) program.thread_chains->previous_of_program = node;
  program.thread_chains = node;
  if (record.program_chains != nullptr) record.program_chains->previous_of_thread = node;
  record.program_chains = node;
  return &node->chain;
}

void release_program_memory(ProgramDescriptor& program) {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  // The program's own chain goes first, then its per-thread chains. release_node unlinks the node
  // it is given, so the list head advances until it is null.
  free_chain(program.memory, RunDestructor::kYes);
  while (program.thread_chains != nullptr) release_node(program.thread_chains);
}

// Works from the thread's side, yet each node also leaves its program's list, so no program keeps
// a node for this record.
void release_thread_program_chains(ThreadRecord& record) {
  MemoryState& state = memory_state();
  platform::MutexLock hold(state.mutex);
  while (record.program_chains != nullptr) release_node(record.program_chains);
}

}  // namespace druv::rtcore
