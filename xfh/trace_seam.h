// Tracing: the core handler reports operations on traced files to the trace
// routine XFHTRACE, found by name outside the library (request layout and
// rules in include/druv/trace.h).
//
// A file is traced when its OpenContext has its trace flag (set at OPEN
// from flags_59 bit 0x02 without bit 0x04).  Per call of XFH_FUNC:
//   trace_before   before the operation, at most once (an OPEN: right after
//                  the file was opened, when the flag becomes known; commit
//                  and rollback: while any open file is traced)
//   trace_after    after the operation and the copy-out, when trace_before
//                  sent its request (so a CLOSE that ended the open still
//                  sends it)
// Without traced files the cost is one flag test per call.  A trace
// routine that is not there is looked for once; tracing then stays off for
// the run and no file operation fails because of it.
//
// trace_file_name sends the request that names the trace file.
//
// Threads: the core handler's rules.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "xfh/call.h"

namespace druv::xfh {

enum class TracePhase : std::uint8_t { kBefore = 0, kAfter = 1 };

using TraceRequestBytes = std::array<std::uint8_t, 12>;

[[nodiscard]] TraceRequestBytes operation_trace_request(OperationCode code, TracePhase phase,
                                                        const std::uint8_t* file_control);
[[nodiscard]] TraceRequestBytes name_trace_request(const char* name, std::uint16_t length);

void trace_before(Call& call);
void trace_transaction_before(Call& call);
void trace_after(const Call& call);

// Names the trace file; a name longer than 65535 characters is not sent.
void trace_file_name(std::string_view name);

}  // namespace druv::xfh
