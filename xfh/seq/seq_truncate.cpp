// 00 02, the truncation of a sequential file at a record, and the
// sequential organisations' part in commit and rollback
// (changelog/change_log.h):
//
//   rollback of a WRITE    the file ends where the record began
//   rollback of a REWRITE  the old bytes are written back
//
// The position of 00 02: fixed-length record sequential files count
// records from 1 in relative_key ((relative_key - 1) x slot size + start of
// data; 0 counts as 1); the others take relative_key as a byte offset, the
// form in which the handler reports the current record's position.  The
// file never ends before its data start, and a position at or beyond the
// end leaves the file as it is.
#include "druv/filecontrol.h"
#include "xfh/changelog/change_log.h"
#include "xfh/lock/record_locks.h"
#include "xfh/seq/seq_ops.h"
#include "xfh/seq/variable_records.h"

namespace druv::xfh::seq {
namespace {

std::uint64_t truncation_point(Call& call) {
  const FileContext& file = *call.file;
  const SeqFile& seq = seq_file(*call.file);
  const std::uint32_t key = call.fields.relative_key;
  std::uint64_t at = key;
  if (seq.kind == FileKind::kFixed && !seq.lines) {
    const std::uint64_t number = key == 0 ? 0 : key - 1;
    at = file.data_start + number * file.slot_length;
  }
  return at < file.data_start ? file.data_start : at;
}

class SequentialLog final : public LoggedOrganisation {
 public:
  FileStatus take_back_write(Call& call, std::uint64_t position) override {
    SeqIo io(call);
    io.begin_operation();
    if (call.ok() && position < io.end()) (void)io.truncate(position);
    return call.status();
  }
  FileStatus complete_delete(Call& call, std::uint64_t) override { return call.status(); }
  FileStatus write_back(Call& call, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes) override {
    SeqIo io(call);
    io.begin_operation();
    if (call.ok() && offset + bytes.size() <= io.end()) (void)io.write_at(offset, bytes);
    return call.status();
  }
  bool reserve_compression_area(std::uint32_t size) override {
    return seq_compression().reserve_fixed_area(size);
  }
};

struct Registration {
  Registration() {
    static SequentialLog* log = new SequentialLog;
    register_logged_organisation(DRUV_ORG_LINE_SEQUENTIAL, log);
    register_logged_organisation(DRUV_ORG_RECORD_SEQUENTIAL, log);
  }
};

const Registration registration;

}  // namespace

void truncate_file(Call& call) {
  if (call.open->open_mode == DRUV_OPEN_INPUT) {
    (void)call.fail(status::kNotOpenForOutput);
    return;
  }
  take_file_semaphore(call, kSemaphoreUpdate);
  SeqIo io(call);
  io.begin_operation();
  if (!call.ok()) return;
  (void)io.truncate(truncation_point(call));
}

}  // namespace druv::xfh::seq
