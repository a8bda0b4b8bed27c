// The relative organisation's entry from the core handler: CLOSE, the
// dispatch of the operations on an open file, the data buffer, and the
// registration for organization 3.
#include "xfh/rel/relative_organisation.h"

#include "druv/filecontrol.h"
#include "xfh/close_common.h"
#include "xfh/lock/record_locks.h"
#include "xfh/rel/relative_compression.h"
#include "xfh/rel/relative_ops.h"

namespace druv::xfh::rel {
namespace {

using F = FunctionClass;

bool has_relative_state(FileContext* file) {
  return file != nullptr && file->variable_size >= sizeof(RelativeFile);
}

// The record FA 0F and 00 0F release: the current one, or the slot at the
// sequential position when none has been read.
std::uint64_t current_record(const RelativeOpen& state) {
  return state.has_current ? state.current : state.cursor;
}

void special(RelativeCall& rc) {
  if (rc.call.op.original.code == DRUV_SP_RELEASE_CURRENT_LOCK) {
    release_one(rc.call, current_record(rc.state));
    return;
  }
  (void)rc.call.fail(status::kUnsupported);
}

const OrganisationRegistration registration(DRUV_ORG_RELATIVE, relative_organisation());

}  // namespace

RelativeOrganisation& relative_organisation() {
  static RelativeOrganisation* org = new RelativeOrganisation;
  return *org;
}

compress::CompressionDispatcher& relative_compression() {
  static compress::CompressionDispatcher* dispatcher = new compress::CompressionDispatcher;
  return *dispatcher;
}

void RelativeOrganisation::close(Call& call) {
  if (call.op.function == F::kCloseReel) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  (void)close_common(call);
}

FileStatus RelativeOrganisation::write_data_buffer(Call& call) {
  if (!has_relative_state(call.file) || !call.file->physical_present) return status::kOk;
  SlotStore store(*call.file);
  return store.flush();
}

void RelativeOrganisation::operate(Call& call) {
  RelativeCall rc(call);
  // Only positioned reads keep the positioned cursor for the next one; the
  // record-address query and the special operations leave the mark alone.
  const bool after_positioned = rc.state.last_was_positioned;
  rc.state.last_was_positioned = false;
  switch (call.op.function) {
    case F::kWrite:
      write_record(rc);
      return;
    case F::kRewrite:
      rewrite_record(rc);
      return;
    case F::kDelete:
      delete_record(rc);
      return;
    case F::kReadNext:
      read_sequential(rc, true);
      return;
    case F::kReadPrevious:
      read_sequential(rc, false);
      return;
    case F::kReadRandom:
      read_random(rc);
      return;
    case F::kReadByAddress:
      read_by_address(rc);
      return;
    case F::kStart:
      start_file(rc);
      return;
    case F::kPositionalNext:
    case F::kPositionalPrevious:
    case F::kPositionalFirst:
    case F::kPositionalLast:
      read_positioned(rc, call.op.function, after_positioned);
      return;
    case F::kUnlockAll:
      (void)release_all(call);
      return;
    case F::kReleaseCurrentLock:
      release_one(call, current_record(rc.state));
      return;
    case F::kGetRecordAddress:
      get_record_address(rc, after_positioned);
      break;
    case F::kSpecial:
      special(rc);
      break;
    default:
      (void)call.fail(status::kUnsupported);
      break;
  }
  rc.state.last_was_positioned = after_positioned;
}

}  // namespace druv::xfh::rel
