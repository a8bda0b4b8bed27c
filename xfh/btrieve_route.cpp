/*
 * Passes calls for certain file formats to an outside handler found by name, and takes the status
 * it leaves in FileControl as the result. route finds the handler and hand_over calls it; both
 * clear core().btrieve_available when it proves unusable, which makes later route calls return
 * null at once. btrieve_used records that a handover took place, and btrieve_transaction does
 * nothing until then.
 */
#include "xfh/btrieve_route.h"

#include "druv/filecontrol.h"
#include "callname/callname.h"
#include "xfh/core_state.h"

namespace druv::xfh {
namespace {

using BtrieveHandler = std::int32_t(std::uint8_t* operation, std::uint8_t* file_control);

constexpr std::uint8_t kBtrieveFormat = 5;
constexpr std::uint8_t kBtrieveNFormat = 6;

constinit rtcore::CallNameSite kXfh2BtrSite{"XFH2BTR"};
constinit bool btrieve_used = false;  // a file was handed to the module

BtrieveHandler* route() {
  if (!core().btrieve_available) return nullptr;
  const rtcore::ResolvedEntry resolved =
      rtcore::resolve_entry(kXfh2BtrSite.name, kXfh2BtrSite.length, kXfh2BtrSite.entry(),
                            rtcore::kResolveCache | rtcore::kResolveNothingIfMissing);
  if (resolved.record == nullptr) {
    core().btrieve_available = false;
    return nullptr;
  }
  return reinterpret_cast<BtrieveHandler*>(resolved.address);
}

// Hands the call over; the module's status.
FileStatus hand_over(Call& call, BtrieveHandler* handler) {
  // The operation as the caller gave it, copied so that the handler receives a writable two-byte
  // array.
  std::uint8_t operation[2] = {call.op.original.family, call.op.original.code};
  btrieve_used = true;
  call.return_code = handler(operation, call.fcd.bytes());
  const FileStatus s = call.fcd.status();
  // The status is still returned; only later calls are affected.
  if (s == status::kShutDown || s == status::kCompressionMissing) {
    core().btrieve_available = false;
  }
  return s;
}

}  // namespace

bool btrieve_route(Call& call) {
  CallFields& f = call.fields;
  if (f.file_format != kBtrieveFormat && f.file_format != kBtrieveNFormat) return false;
  if (f.organization == DRUV_ORG_LINE_SEQUENTIAL || (f.lock_flags_19 & 0x03) != 0) {
    // Clearing the format makes the core handler treat the file as its own.
    f.file_format = 0;
    return false;
  }
  BtrieveHandler* handler = route();
  if (handler == nullptr) {
    (void)call.fail(status::kUnsupported);
    // fail() changes only the native fields, so the status is also written to FileControl.
    call.fcd.set_status(call.status());
    return true;
  }
  f.status = hand_over(call, handler);
  return true;
}

bool btrieve_file_information(Call& call) {
  BtrieveHandler* handler = route();
  if (handler == nullptr) return false;
  const FileStatus s = hand_over(call, handler);
  if (s == status::kOk) {
    // The module filled FileControl: take its answer as the call's.
    call.fields = copy_in(call.fcd, true);
    return true;
  }
  if (s == status::kShutDown) {
    (void)call.fail(status::kUnsupported);
    return true;
  }
  // Any other status leaves the question to the core handler.
  return false;
}

void btrieve_transaction(Call& call) {
  if (!btrieve_used) return;
  BtrieveHandler* handler = route();
  if (handler == nullptr) return;
  // Lets the handler find the outcome of the call so far in FileControl.
  call.fcd.set_status(call.status());
  call.fields.status = hand_over(call, handler);
}

}  // namespace druv::xfh
