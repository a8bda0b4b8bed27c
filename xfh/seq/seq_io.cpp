// Buffered physical input and output of sequential files (rules in
// seq_io.h).
#include "xfh/seq/seq_io.h"

#include <algorithm>
#include <cstring>

#include "xfh/core_state.h"

namespace druv::xfh::seq {
namespace {

// Moves sequential file data through one window, which is either a read cache or, when dirty,
// holds appended bytes not yet written. Buffered reads, overwrites and truncate() flush a dirty
// window first, so pending bytes are never lost under newly read ones. The logical end in
// file_.end_of_file moves on with each successful append, even while the bytes are only in the
// window. AppendSink passes encoded pieces to append(), and its finish() must be called to push
// out the last of them and learn of a failure.
FileStatus write_status(std::uint32_t result) {
  const FileStatus s = FileStatus::from_result(result);
  return s == status::kEndOfFile ? status::kDiskFull : s;
}

std::span<std::byte> as_writable(std::span<std::uint8_t> s) {
  return {reinterpret_cast<std::byte*>(s.data()), s.size()};
}
std::span<const std::byte> as_readonly(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

}  // namespace

std::uint64_t logical_end(bool lines, std::uint64_t size, int last) {
  if (lines && size > 0 && last == kEndOfFileMark) return size - 1;
  return size;
}

SeqIo::SeqIo(Call& call) : call_(call), file_(*call.file), seq_(seq_file(*call.file)) {}

void SeqIo::begin_operation() {
  if (!seq_.shared || seq_.device || !file_.physical_present) return;
  // A dirty window is kept because its bytes exist nowhere else yet; refresh_end() writes it out
  // before asking for the size.
  if (!seq_.window.dirty) seq_.window.fill = 0;
  (void)refresh_end();
}

bool SeqIo::refresh_end() {
  if (seq_.device || !file_.physical_present) return true;
  if (!call_.fail(flush())) return false;
  std::uint64_t size = 0;
  if (!call_.fail(FileStatus::from_result(physical_files().seek_end(file_.data_handle, size)))) {
    return false;
  }
  // -1 equals no byte value, so when no last byte is read the full size stands.
  int last = -1;
  if (seq_.lines && size > file_.data_start) {
    std::uint8_t b = 0;
    const std::uint32_t r =
        physical_files().read_file(file_.data_handle, size - 1, as_writable({&b, 1}));
    if (!call_.fail(FileStatus::from_result(r))) return false;
    last = b;
  }
  file_.end_of_file = std::max(logical_end(seq_.lines, size, last), file_.data_start);
  // A window reaching past the new end would go on serving bytes that no longer count as part of
  // the file.
  if (seq_.window.base + seq_.window.fill > file_.end_of_file) seq_.window.fill = 0;
  return true;
}

bool SeqIo::fill_window(std::uint64_t offset) {
  SeqFile& s = seq_;
  if (s.window.dirty && !call_.fail(flush())) return false;
  // The subtraction is unsigned, so offset must not lie beyond the logical end. With a capacity of
  // 4096 and 100 bytes left, n is 100.
  const std::uint64_t left = file_.end_of_file - offset;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.buffer_capacity, left));
  s.window.base = offset;
  // Emptied before the read, so that a failure does not leave old bytes filed under the new base.
  s.window.fill = 0;
  const std::uint32_t r =
      physical_files().read_file(file_.data_handle, offset, as_writable({s.buffer(), n}));
  if (!call_.fail(FileStatus::from_result(r))) return false;
  s.window.fill = n;
  return true;
}

// The returned span points into the window or at device_byte_, so a later call may overwrite what
// it shows.
std::span<const std::uint8_t> SeqIo::bytes_from(std::uint64_t offset) {
  if (!call_.ok() || !file_.physical_present) return {};
  if (seq_.device) {
    const std::uint32_t r =
        physical_files().read_file(file_.data_handle, offset, as_writable({&device_byte_, 1}));
    if (r != 0) {
      const FileStatus s = FileStatus::from_result(r);
      // The end of a device's data is a normal answer and leaves the call's status alone.
      if (s != status::kEndOfFile) (void)call_.fail(s);
      return {};
    }
    return {&device_byte_, 1};
  }
  if (offset >= file_.end_of_file) return {};
  BufferWindow& w = seq_.window;
  if (w.dirty && !call_.fail(flush())) return {};
  if (offset < w.base || offset >= w.base + w.fill) {
    if (seq_.buffer_capacity == 0) {
      // No buffer: one byte at a time.
      if (!read_at(offset, {&device_byte_, 1})) return {};
      return {&device_byte_, 1};
    }
    if (!fill_window(offset)) return {};
  }
  return {seq_.buffer() + (offset - w.base), static_cast<std::size_t>(w.base + w.fill - offset)};
}

bool SeqIo::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  BufferWindow& w = seq_.window;
  if (w.dirty && !call_.fail(flush())) return false;
  // The window serves a request only when it holds all of it; a partial overlap is not pieced
  // together.
  if (!seq_.device && w.fill > 0 && offset >= w.base && offset + out.size() <= w.base + w.fill) {
    std::memcpy(out.data(), seq_.buffer() + (offset - w.base), out.size());
    return true;
  }
  // With a capacity of 4096, a read of 2048 bytes goes through the window, while one of 2049 goes
  // straight to the file and leaves the window as it was.
  if (!seq_.device && seq_.buffer_capacity > 0 && out.size() <= seq_.buffer_capacity / 2) {
    // Small reads go through the window so that the next ones find it.
    if (!fill_window(offset)) return false;
    if (w.fill >= out.size()) {
      std::memcpy(out.data(), seq_.buffer(), out.size());
      return true;
    }
  }
  const std::uint32_t r = physical_files().read_file(file_.data_handle, offset, as_writable(out));
  return call_.fail(FileStatus::from_result(r));
}

bool SeqIo::physical_write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint32_t r =
      physical_files().write_file(file_.data_handle, offset, as_readonly(bytes));
  // Remembered so that cut_back() knows the file itself may hold part of the record.
  if (r != 0) write_failed_ = true;
  return call_.fail(write_status(r));
}

// Keeps cached bytes equal to the file after an overwrite by copying just the overlap: with a
// window over 100 to 199, 20 bytes written at 190 change its last ten.
void SeqIo::patch_window(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  BufferWindow& w = seq_.window;
  const std::uint64_t from = std::max(offset, w.base);
  const std::uint64_t to = std::min<std::uint64_t>(offset + bytes.size(), w.base + w.fill);
  if (from >= to) return;
  std::memcpy(seq_.buffer() + (from - w.base), bytes.data() + (from - offset), to - from);
}

bool SeqIo::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  BufferWindow& w = seq_.window;
  const std::uint64_t end = file_.end_of_file;
  if (seq_.buffered_writes && seq_.buffer_capacity > 0) {
    // Only a dirty window that ends at the logical end can grow. With 4000 of 4096 bytes used, a
    // further 100 do not fit: the window is flushed and a new one starts with those 100.
    if (w.dirty && w.base + w.fill == end && w.fill + bytes.size() <= seq_.buffer_capacity) {
      std::memcpy(seq_.buffer() + w.fill, bytes.data(), bytes.size());
      w.fill += static_cast<std::uint32_t>(bytes.size());
      file_.end_of_file += bytes.size();
      return true;
    }
    if (w.dirty && !call_.fail(flush())) return false;
    // Bytes that would fill the whole buffer or more are written directly.
    if (bytes.size() < seq_.buffer_capacity) {
      std::memcpy(seq_.buffer(), bytes.data(), bytes.size());
      w = BufferWindow{end, static_cast<std::uint32_t>(bytes.size()), true};
      file_.end_of_file += bytes.size();
      return true;
    }
  }
  if (w.dirty && !call_.fail(flush())) return false;
  if (!physical_write(end, bytes)) return false;
  // A window ending at the old end stays valid; nothing of it is overwritten.
  file_.end_of_file += bytes.size();
  return true;
}

bool SeqIo::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (seq_.window.dirty && !call_.fail(flush())) return false;
  if (!physical_write(offset, bytes)) return false;
  patch_window(offset, bytes);
  return true;
}

FileStatus SeqIo::flush() {
  BufferWindow& w = seq_.window;
  if (!w.dirty || !file_.physical_present) return status::kOk;
  const std::uint32_t r =
      physical_files().write_file(file_.data_handle, w.base, as_readonly({seq_.buffer(), w.fill}));
  const FileStatus s = write_status(r);
  if (s.successful()) {
    w.dirty = false;
  } else {
    write_failed_ = true;
    // The window stays dirty with its base unchanged, so a retry writes the same bytes at the same
    // offset once the partial ones are cut off.
    drop_bytes_beyond(w.base);
  }
  return s;
}

// Results are ignored here because the failed write has already supplied the status to report.
void SeqIo::drop_bytes_beyond(std::uint64_t end) {
  if (seq_.device || !file_.physical_present) return;
  std::uint64_t size = 0;
  if (physical_files().seek_end(file_.data_handle, size) != 0 || size <= end) return;
  // A write of no bytes ends the file at its offset.
  (void)physical_files().write_file(file_.data_handle, end, {});
}

bool SeqIo::truncate(std::uint64_t end) {
  if (end > file_.end_of_file) return true;
  if (!call_.fail(flush())) return false;
  BufferWindow& w = seq_.window;
  // The window is clean after the flush, so shortening it loses nothing that still has to be
  // written.
  if (w.base >= end) {
    w.fill = 0;
  } else if (w.base + w.fill > end) {
    w.fill = static_cast<std::uint32_t>(end - w.base);
  }
  if (!seq_.device && file_.physical_present &&
      !physical_write(end, std::span<const std::uint8_t>{})) {
    return false;
  }
  file_.end_of_file = end;
  return true;
}

void SeqIo::cut_back(std::uint64_t end) {
  BufferWindow& w = seq_.window;
  if (w.base + w.fill > end) {
    // With a dirty window of 300 bytes at 1000, an end of 1200 keeps 200 of them pending; an end
    // of 1000 or less empties the window, and nothing is left to write.
    w.fill = w.base < end ? static_cast<std::uint32_t>(end - w.base) : 0;
    if (w.fill == 0) w.dirty = false;
  }
  // Bytes still in the window are not in the file yet: it ends at the
  // window's start.
  if (write_failed_) drop_bytes_beyond(w.dirty ? w.base : end);
  file_.end_of_file = end;
}

std::span<std::uint8_t> scratch(Scratch which, std::size_t need) {
  // Indexed by the numeric value of Scratch, so a new enumerator needs an entry here too.
  static WorkBuffer* areas[2] = {new WorkBuffer(256), new WorkBuffer(256)};
  std::span<std::byte> area = areas[static_cast<int>(which)]->get(need);
  if (area.size() < need) return {};
  return {reinterpret_cast<std::uint8_t*>(area.data()), area.size()};
}

AppendSink::AppendSink(SeqIo& io) : io_(io) {
  // An empty scratch_ makes put() pass bytes straight to append(), where the window already does
  // the gathering.
  if (!io.seq().buffered_writes || io.seq().buffer_capacity == 0) {
    std::span<std::byte> work = core().header_buffer.get(4096);
    scratch_ = {reinterpret_cast<std::uint8_t*>(work.data()), work.size()};
  }
}

void AppendSink::spill() {
  if (used_ == 0) return;
  if (!failed_ && !io_.append(scratch_.first(used_))) failed_ = true;
  // Reset even after a failure, so that the loop in put() finds room again and comes to an end.
  used_ = 0;
}

void AppendSink::put(std::span<const std::uint8_t> bytes) {
  if (failed_) return;
  if (scratch_.empty()) {
    if (!io_.append(bytes)) failed_ = true;
    return;
  }
  while (!bytes.empty()) {
    if (used_ == scratch_.size()) spill();
    const std::size_t n = std::min(bytes.size(), scratch_.size() - used_);
    std::memcpy(scratch_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
  }
}

bool AppendSink::finish() {
  spill();
  return !failed_;
}

}  // namespace druv::xfh::seq
