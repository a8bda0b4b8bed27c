/*
 * Takes one request from its raw operation bytes to a stored file status. The fields are copied
 * in, the file is found, the operation is decoded and sent to a handler, and the outcome is copied
 * out. The handlers share the Call and report through its status and fields, not through return
 * values. The failure path of an open rewrites the Call, which is why run_open keeps copies.
 */
#include "xfh/dispatch.h"

#include "druv/filecontrol.h"
#include "druv/rtcore.h"
#include "xfh/btrieve_route.h"
#include "xfh/call.h"
#include "xfh/file_operations.h"
#include "xfh/file_switch.h"
#include "xfh/initialise.h"
#include "xfh/locking.h"
#include "xfh/open_common.h"
#include "xfh/organisation.h"
#include "xfh/retry_budget.h"
#include "xfh/trace_seam.h"

namespace druv::xfh {
namespace {

using F = FunctionClass;

bool is_special(const Call& call, std::uint8_t code) {
  return call.op.original.family == DRUV_OP_FAMILY_SPECIAL && call.op.original.code == code;
}

bool is_open_request(const Call& call) {
  return call.op.function == F::kOpen || is_special(call, DRUV_SP_OPEN_EXCLUSIVE);
}

bool is_close(FunctionClass f) {
  return f == F::kClose || f == F::kCloseOther || f == F::kCloseReel;
}

// Gives back what a failed open took: before registration through the
// common undo, after it through the organisation's own close.
void after_failed_open(Call& call, Organisation& org) {
  if (!call.progress.registered) {
    undo_failed_open(call);
    return;
  }
  // The close may set a status of its own, so the open's status is kept and put back; run_open
  // needs it to see that the file was locked.
  const FileStatus first = call.status();
  call.op.fa_code = DRUV_OP_CLOSE;
  org.close(call);
  call.fields.status = first;
  call.fields.open_mode = DRUV_OPEN_CLOSED;
  call.fields.file_handle = 0;
}

void run_open(Call& call, Organisation& org) {
  const CallFields pristine = call.fields;
  const DecodedOperation op = call.op;
  RetryBudget budget(pristine.retry, (pristine.other_flags_17 & DRUV_OF17_RETRY_IN_SECONDS) != 0,
                     false);
  for (;;) {
    org.open(call);
    if (!call.ok()) after_failed_open(call, org);
    // The budget is asked last, so an attempt is used up only for a locked file whose caller
    // allows retries.
    if (call.status() != status::kFileLocked ||
        (pristine.lock_flags_18 & DRUV_LF18_RETRY_OPEN) == 0 || !budget.another_attempt()) {
      break;
    }
    (void)_COYIELD();
    // A failed attempt can leave its status, closed fields and the CLOSE code in the Call, so the
    // next one starts again from the saved copies.
    call.fields = pristine;
    call.op = op;
    call.progress = OpenProgress{};
  }
  trace_before(call);
}

void special_operation(Call& call, Organisation& org) {
  // run_open traces at its own end, so 00 07 would be traced twice if it were included here.
  if (call.op.original.code != DRUV_SP_OPEN_EXCLUSIVE) trace_before(call);
  switch (call.op.original.code) {
    case DRUV_SP_FILE_INFO:
      file_information(call);
      return;
    case DRUV_SP_OPEN_EXCLUSIVE:
      run_open(call, org);
      return;
    default:
      break;
  }
  // 00 06 and 00 07 have returned by now, because they must also work on a closed file.
  if (!call.is_open()) {
    (void)call.fail(status::kNotOpen);
    return;
  }
  switch (call.op.original.code) {
    case DRUV_SP_GET_USER_AREA:
      get_user_area(call);
      return;
    case DRUV_SP_SET_USER_AREA:
      set_user_area(call);
      return;
    case DRUV_SP_FLUSH:
      flush(call);
      return;
    default:
      org.operate(call);
  }
}

void operate_on_open_file(Call& call, Organisation& org) {
  const FunctionClass f = call.op.function;
  trace_before(call);
  if (call.open->corrupt && !is_close(f)) {
    (void)call.fail(status::kCorruptIndex);
    return;
  }
  if (is_close(f)) {
    org.close(call);
  } else {
    org.operate(call);
  }
  // is_open is asked again because a close may have left no open context to mark.
  if (call.is_open() && call.status() == status::kCorruptIndex) call.open->corrupt = true;
}

void dispatch(Call& call) {
  const std::uint8_t organization =
      call.file != nullptr ? call.file->organization : call.fields.organization;
  const FunctionClass f = call.op.function;
  // Must come before the range check, which would refuse 0xFF as a value above 3, even for 00 06.
  if (organization == DRUV_ORG_FROM_HEADER) {
    if (is_special(call, DRUV_SP_FILE_INFO)) {
      file_information(call);
    } else {
      (void)call.fail(status::kUnsupported);
    }
    return;
  }
  if (organization > DRUV_ORG_RELATIVE || f == F::kUnsupported) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  Organisation& org = organisation_for(organization);
  if (f == F::kSpecial) {
    special_operation(call, org);
  } else if (f == F::kOpen) {
    run_open(call, org);
  } else if (f == F::kDeleteFile) {
    delete_file(call);
  } else if (!call.is_open()) {
    (void)call.fail(status::kNotOpen);
  } else {
    operate_on_open_file(call, org);
  }
}

// The class whose fields copy_out stores.
FunctionClass copy_out_class(const Call& call, bool was_open) {
  // In copy_out kUnsupported matches neither kOpen nor kClose, so an OPEN of an open file leaves
  // the record's open mode and handle alone.
  if (is_open_request(call)) return was_open ? F::kUnsupported : F::kOpen;
  if (call.op.function == F::kCloseOther) return F::kClose;
  return call.op.function;
}

// 9/161 becomes 0x39A1: the character 9 is 0x39 and 161 is 0xA1.
std::int32_t result_of(FileStatus s) { return s.successful() ? 0 : s.value(); }

}  // namespace

std::int32_t handle_request(std::uint8_t* operation, std::uint8_t* file_control) {
  if (operation == nullptr || file_control == nullptr) return status::kUnsupported.value();
  ensure_core_initialised();
  Call call(file_control);
  const OperationCode code{operation[0], operation[1]};
  // Worked out from the raw bytes because copy_in needs it before the operation is decoded, and
  // decoding needs the legacy_lock_mode that copy_in reads.
  const bool file_info = code.family == DRUV_OP_FAMILY_SPECIAL && code.code == DRUV_SP_FILE_INFO;
  call.fields = copy_in(call.fcd, file_info);
  switch_to_file(call);
  call.op = decode_operation(code, call.fields.legacy_lock_mode);
  // Taken before the dispatch, since a successful OPEN changes the answer.
  const bool was_open = call.is_open();

  if (is_transaction_operation(code)) {
    if (code.family == DRUV_OP_FAMILY_STANDARD) trace_transaction_before(call);
    change_log().transaction_operation(call);
  } else if (!file_info && btrieve_route(call)) {
    return call.return_code;
  } else {
    dispatch(call);
  }
  locking().end_of_call(call);
  copy_out(call.fcd, call.fields, copy_out_class(call, was_open), file_info);
  trace_after(call);
  return result_of(call.status());
}

}  // namespace druv::xfh
