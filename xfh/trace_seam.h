// Where the trace routine XFHTRACE attaches to the core handler: before and
// after each operation on a file whose OpenContext has its trace flag set
// (flags_59 bit 0x02 without bit 0x04 at OPEN).  Tracing is not part of the
// library yet: trace_operation sends nothing, and the call goes on as
// without a trace routine.
//
// Threads: the core handler's rules.
#pragma once

#include "xfh/call.h"

namespace druv::xfh {

enum class TracePhase : std::uint8_t { kBefore = 0, kAfter = 1 };

void trace_operation(const Call& call, TracePhase phase);

}  // namespace druv::xfh
