// The run-time's two process-wide locks (kinds 1 and 2) and the count of
// threads inside critical run-time sections.  Finalisation takes the first
// lock exclusively and waits, releasing and yielding, until no thread is
// inside such a section; no module of this library enters one, so the count
// stays 0 unless a later module uses enter/leave below.
//
// Threads: any.  The locks are made on first use (or by
// global_locks_initialise, priority 15) and destroyed by
// global_locks_finalise.
#pragma once

#include <cstdint>

#include "rtbase/rt_lock.h"

namespace druv::rtcore {

enum class GlobalLock { kFirst = 0, kSecond = 1 };

RtLock& global_lock(GlobalLock which);

void global_locks_initialise();
// Destroys both locks; none may be held.
void global_locks_finalise();

// Returns with the first global lock held exclusively and no thread inside a
// critical run-time section.
void wait_until_no_thread_inside();

void enter_critical_runtime_section();
void leave_critical_runtime_section();
[[nodiscard]] std::uint32_t threads_inside_critical_sections();

}  // namespace druv::rtcore
