// Virtual files of the stripe layer (see virtual_file.h).
#include "stripe/virtual_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rtbase/alloc_mem.h"
#include "stripe/retries.h"
#include "stripe/stripe_handle.h"

namespace druv::stripe {
namespace {

// Keeps a whole logical file in the run-time's virtual-file memory, optionally with a backing file
// on disk. Opening allocates the record and may copy the backing file in; reads and writes then
// touch only memory, and closing copies a changed file back. The record's logical size is the
// authority on where the file ends, since the virtual file itself is never asked. A change marks
// the record as modified, which is what makes the close write it back.
constexpr std::uint32_t kCopyPiece = 4096;
// One past the last 32-bit offset. A file may be exactly this long, so an end or a size may equal
// the limit, but a byte's own offset may not.
constexpr std::uint64_t kVirtualLimit = 0x1'0000'0000ull;

// Subtracting from the limit instead of adding offset and count keeps huge values from wrapping.
// Offset 0xFFFFFFFF with count 1 passes, with count 2 it fails; offset 0x100000000 passes only
// with count 0.
bool in_range(std::uint64_t offset, std::size_t count) {
  return offset <= kVirtualLimit && count <= kVirtualLimit - offset;
}

std::span<std::uint8_t> as_octets(std::span<std::byte> bytes) {
  return {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()};
}
std::span<const std::uint8_t> as_octets(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The backing file into the virtual file, 4096 bytes at a time.
RunTimeStatus load(VirtualFileRecord& record) {
  std::uint64_t size = 0;
  RunTimeStatus status = size_with_retries(record.backing, size);
  if (!status.ok()) return status;
  if (size > kVirtualLimit) return outside_stripes();
  std::byte piece[kCopyPiece];
  // The last piece may be short: a size of 10000 gives pieces of 4096, 4096 and 1808. Since size
  // is at most 4 GiB, every offset here fits the 32-bit cast.
  for (std::uint64_t at = 0; at < size; at += kCopyPiece) {
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kCopyPiece, size - at));
    status = read_with_retries(record.backing, at, std::span(piece, count));
    if (!status.ok()) return status;
    if (!byte_stream().write_vfile(record.vfile, static_cast<std::uint32_t>(at),
                                   as_octets(std::span<const std::byte>(piece, count)))) {
      return no_memory();
    }
  }
  // Set only after every piece has arrived; a failed load leaves it at 0 and the caller discards
  // the record.
  record.size = size;
  return RunTimeStatus::success();
}

// The virtual file back to offset 0 of the backing file, which then ends at
// the logical size.
RunTimeStatus write_back(VirtualFileRecord& record) {
  std::byte piece[kCopyPiece];
  for (std::uint64_t at = 0; at < record.size; at += kCopyPiece) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kCopyPiece, record.size - at));
    // The buffer is reused, and pages never written leave it untouched, so without this a gap
    // would be saved with bytes of the previous piece.
    std::memset(piece, 0, count);
    if (!byte_stream().read_vfile(record.vfile, static_cast<std::uint32_t>(at),
                                  as_octets(std::span(piece, count)))) {
      return no_such_handle();
    }
    RunTimeStatus status = write_with_retries(record.backing, at, std::span(piece, count));
    if (!status.ok()) return status;
  }
  // The empty write fixes the length, cutting off old bytes when the file has shrunk.
  return write_with_retries(record.backing, record.size, {});
}

bool zero_range(VirtualFileRecord& record, std::uint64_t from, std::uint64_t to) {
  static constexpr std::uint8_t kZeros[kCopyPiece] = {};
  for (std::uint64_t at = from; at < to; at += kCopyPiece) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, to - at));
    if (!byte_stream().write_vfile(record.vfile, static_cast<std::uint32_t>(at),
                                   std::span(kZeros, count))) {
      return false;
    }
  }
  return true;
}

void release(VirtualFileRecord* record) { (void)rtcore::free_mem(record); }

}  // namespace

// Takes over the backing handle: each failing path closes it, so the caller must not. The out
// parameter is set only on success.
RunTimeStatus open_virtual(FileHandle backing, bool load_backing, VirtualFileRecord*& out) {
  void* block = nullptr;
  if (rtcore::alloc_mem(sizeof(VirtualFileRecord), rtcore::kAllocProcess, block) != 0) {
    if (backing != 0) (void)close_with_retries(backing);
    return no_memory();
  }
  auto* record = ::new (block) VirtualFileRecord;
  record->backing = backing;
  const rtfile::VfileOpen opened = byte_stream().open_vfile();
  RunTimeStatus status = opened.handle == 0 ? no_memory() : RunTimeStatus::success();
  record->vfile = opened.handle;
  if (status.ok() && backing != 0 && load_backing) status = load(*record);
  if (!status.ok()) {
    // A failure of the open itself leaves handle 0, with nothing to close; a failed load leaves a
    // real one.
    if (record->vfile != 0) byte_stream().close_vfile(record->vfile);
    if (backing != 0) (void)close_with_retries(backing);
    release(record);
    return status;
  }
  out = record;
  return RunTimeStatus::success();
}

RunTimeStatus close_virtual(VirtualFileRecord* record) {
  RunTimeStatus result;
  if (record->backing != 0) {
    // A failed write-back does not stop the closing below, but its status is the one reported. The
    // record is gone afterwards in either case.
    if (record->modified != 0) result = write_back(*record);
    RunTimeStatus closed = close_with_retries(record->backing);
    if (result.ok()) result = closed;
  }
  byte_stream().close_vfile(record->vfile);
  release(record);
  return result;
}

RunTimeStatus read_virtual(VirtualFileRecord& record, std::uint64_t offset,
                           std::span<std::byte> buffer) {
  if (!in_range(offset, buffer.size())) return outside_stripes();
  // Comes before the end-of-file test, so an empty read succeeds even beyond the logical size. It
  // also leaves only offsets below 4 GiB for the cast.
  if (buffer.empty()) return RunTimeStatus::success();
  if (offset >= record.size) return RunTimeStatus::end_of_file();
  // With size 10, a read of 8 bytes at offset 6 has 4 available: those are stored and the result
  // is the short-read error.
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), record.size - offset));
  std::span<std::byte> part = buffer.first(available);
  // Pages never written are left alone by the virtual-file read: zero first.
  std::memset(part.data(), 0, part.size());
  if (!byte_stream().read_vfile(record.vfile, static_cast<std::uint32_t>(offset),
                                as_octets(part))) {
    return no_such_handle();
  }
  return available < buffer.size() ? RunTimeStatus::error(rtfile::bserr::kShortRead)
                                   : RunTimeStatus::success();
}

RunTimeStatus write_virtual(VirtualFileRecord& record, std::uint64_t offset,
                            std::span<const std::byte> data) {
  if (!in_range(offset, data.size())) return outside_stripes();
  if (data.empty()) {
    // Bytes cut off read as zero if the file grows over them again.
    if (offset < record.size && !zero_range(record, offset, record.size)) return no_memory();
    // Also grows the file when the offset lies beyond the size. When shrinking from 100 to 40,
    // bytes 40 to 99 are zeroed first, and the size stays 100 if that fails.
    record.size = offset;
    record.modified = 1;
    return RunTimeStatus::success();
  }
  if (!byte_stream().write_vfile(record.vfile, static_cast<std::uint32_t>(offset),
                                 as_octets(data))) {
    return no_memory();
  }
  record.modified = 1;
  // A write inside the file must not shorten it: with size 100, 10 bytes at 20 leave 100, while 10
  // bytes at 95 give 105.
  record.size = std::max<std::uint64_t>(record.size, offset + data.size());
  return RunTimeStatus::success();
}

}  // namespace druv::stripe
