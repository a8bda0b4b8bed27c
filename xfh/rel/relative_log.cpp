// The relative organisation's part in commit and rollback: the slot images
// the change log keeps, and the steps it asks for (changelog/change_log.h).
//
//   rollback of a WRITE    the slot is emptied again
//   commit of a DELETE     the slot is emptied now
//   rollback of a REWRITE  the old slot image is written back
#include "xfh/changelog/change_log.h"
#include "xfh/rel/relative_compression.h"
#include "xfh/rel/relative_ops.h"

namespace druv::xfh::rel {
namespace {

FileStatus empty_slot(Call& call, std::uint64_t offset) {
  SlotStore store(*call.file);
  const FileStatus s = store.refresh_end();
  if (s != status::kOk) return s;
  const SlotGeometry& g = store.geometry();
  if (offset + g.slot_size > store.end_of_file()) return status::kOk;  // cut off already
  const Trailer empty = g.empty_trailer();
  return store.write(offset + g.trailer_offset(), empty.view());
}

class RelativeLog final : public LoggedOrganisation {
 public:
  FileStatus take_back_write(Call& call, std::uint64_t position) override {
    return empty_slot(call, position);
  }
  FileStatus complete_delete(Call& call, std::uint64_t position) override {
    return empty_slot(call, position);
  }
  FileStatus write_back(Call& call, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes) override {
    SlotStore store(*call.file);
    const FileStatus s = store.refresh_end();
    if (s != status::kOk) return s;
    if (offset > store.end_of_file()) return status::kOk;
    return store.write(offset, bytes);
  }
  bool reserve_compression_area(std::uint32_t size) override {
    return relative_compression().reserve_fixed_area(size);
  }
};

struct Registration {
  Registration() {
    static RelativeLog* log = new RelativeLog;
    register_logged_organisation(DRUV_ORG_RELATIVE, log);
  }
};

const Registration registration;

}  // namespace

std::span<const std::uint8_t> slot_before_change(RelativeCall& rc, std::uint64_t offset) {
  const std::uint32_t size = rc.geometry().slot_size;
  if (offset + size > rc.store.end_of_file()) return {};
  const std::span<std::uint8_t> image = rc.store.work_area(size);
  if (image.empty()) {
    (void)rc.call.fail(status::kNoMemory);
    return {};
  }
  if (!rc.call.fail(rc.store.read(offset, image))) return {};
  return image;
}

}  // namespace druv::xfh::rel
