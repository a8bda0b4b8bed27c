// What the call-by-name service takes from the run-time around it: the
// calling thread's call-name context, the lock under which a caller's
// call-name cache is read and written, whether the calling program caches
// its calls, the raise of the initialisation level, and the report of a
// numbered run-time error that names an entry.
//
// Threads: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "callname/callname_records.h"
#include "rtbase/rt_lock.h"

namespace druv::rtcore {

// The calling thread's call-name context, created on first use.
CallNameContext& callname_context();

// The lock that guards the call-name caches of the current program; callers
// that run outside any program of the library share one lock.
RtLock& current_cache_lock();

// True when a program of the library is current on the thread: its calls
// are always cached.
bool current_program_caches();

// The current program's instance record (binding owner), or null.
const void* current_program_instance();

// Raises the initialisation level to 3 when needed.
void ensure_callname_runtime();

// Reports run-time error `error` naming `entry` and ends the run unit.  A
// name too long for the report is shortened so that the report stays within
// 260 characters.
[[noreturn]] void report_entry_error(int error, std::string_view entry);

// The name as it appears in a report: cut, with "..." behind it, when the
// report built from template "\n%s error : file '%s'\nerror code: %s, pc=%X,
// call=%d, seg=%d\n" would exceed 260 characters.
std::string report_entry_name(int error, std::string_view entry);

}  // namespace druv::rtcore
