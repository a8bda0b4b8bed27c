// The virtual-file table, the requests and the life of virtual files
// (vfile.h).
#include "rtfile/vfile/vfile.h"

#include <algorithm>
#include <cstring>

#include "rtbase/fatal.h"
#include "rtbase/init_records.h"
#include "rtbase/memory.h"
#include "rtbase/program.h"
#include "rtbase/rt_lock.h"
#include "rtfile/vfile/heap_file.h"
#include "rtfile/vfile/vfile_pages.h"

namespace druv::rtfile {

namespace {

// Hint value for a table that is full at its maximum size.
constexpr std::uint32_t kNoHint = 0xFFFFFFFFu;
constexpr std::uint64_t kAddressLimit = std::uint64_t{1} << 32;

// The hint is the entry that the next open will take. Unless it is kNoHint, it names a free entry
// once the table is allocated; enter_file, move_hint and close_entry keep it so.
struct VfileTable {
  HeapFile** entries = nullptr;  // a plain block of the memory manager
  std::uint32_t size = 0;
  std::uint32_t hint = 0;
};

// The one table of the process. Hold the virtual-file lock for as long as the reference is used.
VfileTable& table() {
  static VfileTable t;
  return t;
}

rtcore::LockWord vfile_lock_word{nullptr};

// The functions outside this namespace take this lock themselves. The helpers in here that touch
// the table or a file expect it to be held already.
rtcore::RtLock& vfile_lock() { return rtcore::ensure_lock(vfile_lock_word, rtcore::kLockKindTwo); }

// --- the in-memory operations -------------------------------------------

// Walks [offset, offset + count) page by page: piece(page number, offset in
// the page, position in the caller's bytes, length).
template <class Piece>
bool walk(std::uint32_t offset, std::size_t count, Piece piece) {
  // Kept in 64 bits because a range may end exactly at 4 GiB, where a 32-bit position would wrap
  // to 0.
  std::uint64_t at = offset;
  std::size_t done = 0;
  while (done < count) {
    const auto number = static_cast<std::uint32_t>(at >> kVfilePageShift);
    const auto in_page = static_cast<std::uint32_t>(at & (kVfilePageSize - 1));
    // Cuts the piece at the page end. 16 bytes at offset 524,280 become 8 bytes at the end of page
    // 0 and 8 at the start of page 1.
    const std::size_t length = std::min<std::size_t>(kVfilePageSize - in_page, count - done);
    if (!piece(number, in_page, done, static_cast<std::uint32_t>(length))) return false;
    done += length;
    at += length;
  }
  return true;
}

bool heap_read(HeapFile& file, std::uint32_t offset, std::span<std::uint8_t> buffer) {
  return walk(
      offset, buffer.size(),
      [&](std::uint32_t number, std::uint32_t in_page, std::size_t at, std::uint32_t length) {
        const HeapPage* page = get_page(file, number, PagePurpose::kRead, 0);
        if (page == nullptr) return true;  // no page: the caller's bytes stay as they are
        const std::uint32_t end = in_page + length;
        // Memory past the committed size must not be touched, so that part is answered with zeros.
        // With 8192 bytes committed, a read of 400 at 8000 copies 192 and clears 208.
        const std::uint32_t copied =
            page->committed > in_page ? std::min(end, page->committed) - in_page : 0;
        if (copied > 0) std::memcpy(buffer.data() + at, page->base + in_page, copied);
        if (copied < length) std::memset(buffer.data() + at + copied, 0, length - copied);
        return true;
      });
}

bool heap_write(HeapFile& file, std::uint32_t offset, std::span<const std::uint8_t> data) {
  return walk(
      offset, data.size(),
      [&](std::uint32_t number, std::uint32_t in_page, std::size_t at, std::uint32_t length) {
        // The last argument is the end of this piece within the page, the size that must be
        // committed before the copy below.
        HeapPage* page = get_page(file, number, PagePurpose::kWrite, in_page + length);
        // Stops the walk. Pieces already copied to earlier pages stay written, so a failed write
        // can be partial.
        if (page == nullptr) return false;
        std::memcpy(page->base + in_page, data.data() + at, length);
        return true;
      });
}

[[noreturn]] void heap_swap_page(HeapFile&, HeapPage&) { DRUV_INTERNAL_ERROR(); }

constexpr HeapFileOps kHeapFileOps = {heap_read, heap_write, heap_swap_page};

// --- files and the table --------------------------------------------------

// The status of the file's request, in the file and at the caller's byte.
void set_status(HeapFile& file, std::uint8_t status) {
  file.status = status;
  if (file.caller_status != nullptr) *file.caller_status = status;
}

HeapFile* create_file() {
  auto* file = static_cast<HeapFile*>(
      rtcore::allocate_block(sizeof(HeapFile), nullptr, nullptr, rtcore::ZeroFill::kYes));
  if (file == nullptr) return nullptr;
  file->ops = &kHeapFileOps;
  file->first_page = nullptr;
  file->caller_status = nullptr;
  file->status = kVfileStatusOk;
  // close_program_vfiles later compares this pointer to find the files of a program.
  file->owner = rtcore::current_program();
  return file;
}

// Pages go first, because they are reached through the file's record. The table entry is left to
// the caller.
void destroy_file(HeapFile* file) {
  release_file_pages(*file);
  rtcore::free_block(file);
}

// Moves the hint on from entry `taken`; false when the table had to grow and
// could not.
bool move_hint(VfileTable& t, std::uint32_t taken) {
  // Searches circularly from the entry after `taken`: in a table of 8 with 6 taken, it looks at 7,
  // 0, 1 and so on.
  for (std::uint32_t step = 1; step <= t.size; ++step) {
    const std::uint32_t i = (taken + step) % t.size;
    if (t.entries[i] == nullptr) {
      t.hint = i;
      return true;
    }
  }
  // Full at the maximum is still a success, as the file just entered keeps its place. Only the
  // next open fails, unless a close frees an entry first.
  if (t.size == kVfileTableMax) {
    t.hint = kNoHint;
    return true;
  }
  const std::uint32_t grown_size = std::min(t.size + kVfileTableStep, kVfileTableMax);
  // New entries must be zero, because a null pointer marks a free entry. The table's fields change
  // only after the resize succeeded.
  void* grown =
      rtcore::resize_block(t.entries, grown_size * sizeof(HeapFile*), rtcore::ZeroFill::kYes);
  if (grown == nullptr) return false;
  t.entries = static_cast<HeapFile**>(grown);
  // The old size is the index of the first added entry, so this must be set before `size` changes.
  t.hint = t.size;
  t.size = grown_size;
  return true;
}

// Enters the file at the hint; its handle, or 0 (the file is not entered).
VfileHandle enter_file(HeapFile* file) {
  VfileTable& t = table();
  if (t.hint == kNoHint) return 0;
  // The table is allocated by the first open, also after release_all_vfiles has reset it.
  if (t.entries == nullptr) {
    t.entries = static_cast<HeapFile**>(rtcore::allocate_block(
        kVfileTableStep * sizeof(HeapFile*), nullptr, nullptr, rtcore::ZeroFill::kYes));
    if (t.entries == nullptr) return 0;
    t.size = kVfileTableStep;
    t.hint = 0;
  }
  const std::uint32_t taken = t.hint;
  t.entries[taken] = file;
  if (!move_hint(t, taken)) {
    t.entries[taken] = nullptr;  // the hint stays on this free entry
    return 0;
  }
  // Handles are the index plus 1, which keeps 0 free to mean failure.
  return static_cast<VfileHandle>(taken + 1);
}

HeapFile* file_of(VfileHandle handle) {
  const VfileTable& t = table();
  if (handle == 0 || handle > t.size) return nullptr;
  return t.entries[handle - 1];
}

void close_entry(std::uint32_t index) {
  VfileTable& t = table();
  HeapFile* file = t.entries[index];
  t.entries[index] = nullptr;
  // Makes the freed entry the next one used, so a handle value can soon return for another file.
  // This also ends the kNoHint state of a full table.
  t.hint = index;
  destroy_file(file);
}

// The sum is formed in 64 bits, so it cannot wrap at 4 GiB: offset 0xFFFFFFFF with count 1 is
// accepted, with count 2 it is refused.
bool within_limit(std::uint32_t offset, std::size_t count) {
  return std::uint64_t{offset} + count <= kAddressLimit;
}

void release_at_process_end(rtcore::ThreadContext*) { release_all_vfiles(); }

DRUV_EXIT_RECORD(release_at_process_end, 999);

}  // namespace

VfileOpen open_vfile(std::uint8_t* caller_status) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  HeapFile* file = create_file();
  if (file == nullptr) return {};
  const VfileHandle handle = enter_file(file);
  if (handle == 0) {
    destroy_file(file);
    return {};
  }
  // Stored only once the file is entered. Opening does not write the caller's byte; the first read
  // or write does.
  file->caller_status = caller_status;
  return {handle, kVfileStatusOk};
}

bool read_vfile(VfileHandle handle, std::uint32_t offset, std::span<std::uint8_t> buffer) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  HeapFile* file = file_of(handle);
  if (file == nullptr) return false;
  // Set before any check of the range, so every failing return below leaves the failed status
  // behind. An unknown handle changes no status at all.
  set_status(*file, kVfileStatusFailed);
  if (!within_limit(offset, buffer.size()) || !file->ops->read(*file, offset, buffer)) {
    return false;
  }
  set_status(*file, kVfileStatusOk);
  return true;
}

bool write_vfile(VfileHandle handle, std::uint32_t offset, std::span<const std::uint8_t> data) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  HeapFile* file = file_of(handle);
  if (file == nullptr) return false;
  set_status(*file, kVfileStatusFailed);
  if (!within_limit(offset, data.size()) || !file->ops->write(*file, offset, data)) return false;
  set_status(*file, kVfileStatusOk);
  return true;
}

void close_vfile(VfileHandle handle) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  // file_of has ruled out handle 0, so the subtraction cannot wrap.
  if (file_of(handle) != nullptr) close_entry(handle - 1u);
}

std::optional<std::uint8_t> vfile_status(VfileHandle handle) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  const HeapFile* file = file_of(handle);
  if (file == nullptr) return std::nullopt;
  return file->status;
}

void close_program_vfiles(const rtcore::ProgramDescriptor& program) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  const VfileTable& t = table();
  for (std::uint32_t i = 0; i < t.size; ++i) {
    // Closing an entry neither moves others nor shrinks the table, so the loop can go on by index.
    if (t.entries[i] != nullptr && t.entries[i]->owner == &program) close_entry(i);
  }
}

void release_all_vfiles() {
  rtcore::ExclusiveGuard guard(vfile_lock());
  VfileTable& t = table();
  for (std::uint32_t i = 0; i < t.size; ++i) {
    // Entries are not cleared one by one, since the whole array is freed below under the same
    // lock.
    if (t.entries[i] != nullptr) destroy_file(t.entries[i]);
  }
  release_all_pages();
  if (t.entries != nullptr) rtcore::free_block(t.entries);
  // Back to the initial state, so handles given out earlier find no entry until files are opened
  // again.
  t = VfileTable{};
}

VfileStats vfile_stats() {
  rtcore::ExclusiveGuard guard(vfile_lock());
  const VfileTable& t = table();
  VfileStats stats;
  stats.table_entries = t.size;
  for (std::uint32_t i = 0; i < t.size; ++i) stats.open_files += t.entries[i] != nullptr;
  const PageCounts counts = page_counts();
  stats.page_records = counts.records;
  stats.pooled_pages = counts.pooled;
  stats.committed_bytes = counts.committed_bytes;
  // When the table is full, the field keeps its default.
  if (t.hint != kNoHint) stats.hint = t.hint;
  return stats;
}

// Walks the page list directly instead of calling get_page, so asking changes nothing. No value
// means an unknown handle or a page the file does not hold.
std::optional<std::uint32_t> vfile_page_committed(VfileHandle handle, std::uint32_t number) {
  rtcore::ExclusiveGuard guard(vfile_lock());
  const HeapFile* file = file_of(handle);
  if (file == nullptr) return std::nullopt;
  for (const HeapPage* page = file->first_page; page != nullptr; page = page->file_next) {
    if (page->number == number) return page->committed;
  }
  return std::nullopt;
}

}  // namespace druv::rtfile
