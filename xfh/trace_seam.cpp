/*
 * Builds the fixed-size requests for the trace routine and sends them. The two functions that
 * report the start of an operation set call.traced, and trace_after looks at nothing else, so it
 * needs no open context. Every request goes through one lookup that turns itself off once the
 * routine is found missing.
 */
#include "xfh/trace_seam.h"

#include <cstring>

#include "callname/callname.h"
#include "druv/trace.h"
#include "platform/endian.h"
#include "xfh/core_state.h"

namespace druv::xfh {
namespace {

using TraceRoutine = std::int32_t(std::uint8_t* request);

constinit rtcore::CallNameSite kXfhTraceSite{"XFHTRACE"};
constinit bool routine_missing = false;

// Copied as bytes because the field need not be aligned. The pointer keeps the machine's own byte
// order, unlike the big-endian version field.
void store_address(std::uint8_t* field, const void* address) {
  std::memcpy(field, &address, sizeof address);
}

// The cached entry while it stays valid; a routine that is missing is not
// looked for again.
TraceRoutine* trace_routine() {
  if (routine_missing) return nullptr;
  void* address = rtcore::call_address(kXfhTraceSite, rtcore::kResolveNothingIfMissing);
  // A missing routine comes back as the address of the do-nothing routine, so comparing with that
  // address is the test.
  if (address == rtcore::do_nothing_routine()) {
    routine_missing = true;
    return nullptr;
  }
  return reinterpret_cast<TraceRoutine*>(address);
}

void send(TraceRequestBytes request) {
  // The request is this function's own copy, so the routine may write into it. Its return value is
  // dropped.
  if (TraceRoutine* routine = trace_routine()) (void)routine(request.data());
}

void send_operation(const Call& call, TracePhase phase) {
  send(operation_trace_request(call.op.original, phase, call.fcd.bytes()));
}

bool any_file_traced() {
  for (const OpenContext* open = core().opens.head(); open != nullptr; open = open->next) {
    if (open->trace) return true;
  }
  return false;
}

}  // namespace

TraceRequestBytes operation_trace_request(OperationCode code, TracePhase phase,
                                          const std::uint8_t* file_control) {
  TraceRequestBytes r{};
  r[DRUV_TRACE_FUNCTION] = DRUV_TRACE_FUNCTION_OPERATION;
  r[DRUV_TRACE_OPERATION_CODE] = code.family;
  r[DRUV_TRACE_OPERATION_CODE + 1] = code.code;
  platform::store_be16(&r[DRUV_TRACE_VERSION], DRUV_TRACE_HANDLER_VERSION);
  r[DRUV_TRACE_PHASE] =
      phase == TracePhase::kBefore ? DRUV_TRACE_PHASE_BEFORE : DRUV_TRACE_PHASE_AFTER;
  store_address(&r[DRUV_TRACE_ADDRESS], file_control);
  return r;
}

TraceRequestBytes name_trace_request(const char* name, std::uint16_t length) {
  TraceRequestBytes r{};
  r[DRUV_TRACE_FUNCTION] = DRUV_TRACE_FUNCTION_NAME_FILE;
  std::memcpy(&r[DRUV_TRACE_NAME_LENGTH], &length, sizeof length);
  store_address(&r[DRUV_TRACE_ADDRESS], name);
  return r;
}

void trace_before(Call& call) {
  // The traced flag comes first so that a second call within one operation sends nothing.
  if (call.traced || call.open == nullptr || !call.open->trace) return;
  call.traced = true;
  send_operation(call, TracePhase::kBefore);
}

void trace_transaction_before(Call& call) {
  // A transaction concerns no single file, so one traced file anywhere in the open list is enough.
  if (call.traced || !any_file_traced()) return;
  call.traced = true;
  send_operation(call, TracePhase::kBefore);
}

void trace_after(const Call& call) {
  if (call.traced) send_operation(call, TracePhase::kAfter);
}

void trace_file_name(std::string_view name) {
  // The length field has 16 bits: 65536 would be sent as 0.
  if (name.size() > 0xFFFF) return;
  send(name_trace_request(name.data(), static_cast<std::uint16_t>(name.size())));
}

}  // namespace druv::xfh
