// The keys of the per-thread record and context (see thread_context.h).
#include "rtbase/thread_context.h"

#include <new>

#include "rtbase/program.h"
#include "rtbase/thread_data.h"
#include "rtbase/thread_identity.h"
#include "rtbase/thread_slots.h"

namespace druv::rtcore {
namespace {

void construct_record(ThreadIdentity&, void* data, void*) { new (data) ThreadRecord(); }

void destroy_record(void* data) {
  auto* record = static_cast<ThreadRecord*>(data);
  release_thread_program_chains(*record);
  free_chain(record->memory, RunDestructor::kYes);
  record->service_magic = kThreadServiceReleased;
  record->~ThreadRecord();
}

void construct_context(ThreadIdentity&, void* data, void*) { new (data) ThreadContext(); }

void destroy_context(void* data) {
  auto* context = static_cast<ThreadContext*>(data);
  // Frames live on the stacks of their programs: only the link is dropped.
  context->current_program = nullptr;
  context->~ThreadContext();
}

// The record's key is made before the context's, so that a thread's context
// is released before its record (newest key first).
ThreadDataKey& record_key() {
  static ThreadDataKey* const key =
      new ThreadDataKey(sizeof(ThreadRecord), &construct_record, &destroy_record);
  return *key;
}

ThreadDataKey& context_key() {
  static ThreadDataKey* const key = [] {
    (void)record_key();
    return new ThreadDataKey(sizeof(ThreadContext), &construct_context, &destroy_context);
  }();
  return *key;
}

}  // namespace

ThreadContext& thread_context() { return *static_cast<ThreadContext*>(context_key().get()); }

ThreadRecord& thread_record() { return *static_cast<ThreadRecord*>(record_key().get()); }

ThreadContext* find_thread_context() { return static_cast<ThreadContext*>(context_key().find()); }

ThreadRecord* find_thread_record() { return static_cast<ThreadRecord*>(record_key().find()); }

OwnerChain& thread_chain() { return thread_record().memory; }

void threads_initialise() {
  void* ignored = nullptr;
  (void)get_slot_value(kIdentitySlot, ignored);
  (void)current_thread_identity();
}

void thread_keys_initialise() { (void)context_key(); }

void thread_keys_finalise() {
  context_key().destroy();
  record_key().destroy();
}

}  // namespace druv::rtcore
