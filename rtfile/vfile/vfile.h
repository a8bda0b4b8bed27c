// Virtual files: growable byte arrays held in memory and addressed by 32-bit
// offsets like files, for the stripe layer's in-memory files.  Storage comes
// in pages of 512 KiB of reserved address space, of which memory is committed
// in 8 KiB steps only as far as data has been written (vfile_pages.h).
//
// Handles are 1 to 65,535: the index plus one of the file in the
// process-wide virtual-file table, an array of HeapFile addresses created
// with 16 entries on the first open and grown by 16 (new entries zeroed) up
// to 65,535.  A free-slot hint always designates a free entry: an open takes
// the hinted entry, then scans the following entries circularly for the next
// free one; when there is none the table grows and the hint becomes the first
// new entry, and when the table is full at 65,535 entries the hint becomes
// "none" and opens fail until a close makes its entry the hint.
//
// Reading copies from the pages that exist and leaves the caller's bytes of
// missing pages unchanged; bytes of an existing page beyond what was written
// read as zero.  Writing creates and commits pages as needed; when a page
// cannot be had the write stops there (earlier pieces stay written) and
// fails.  A request that would reach beyond 4 GiB fails.  Each file keeps the
// status byte of its last request ("0" success, "9" failure).
//
// Life: a file lives from open to close, to the release of the program that
// was current when it was opened (close_program_vfiles), or to the end of the
// process (exit function, priority 999, which also gives back every page's
// address space and the table).
//
// Threads: one process-wide run-time lock (kind 2), held exclusively for the
// whole of every request, so a handle may be used from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace druv::rtcore {
struct ProgramDescriptor;
}

namespace druv::rtfile {

using VfileHandle = std::uint16_t;

inline constexpr std::uint32_t kVfileTableStep = 16;
inline constexpr std::uint32_t kVfileTableMax = 65'535;

inline constexpr std::uint8_t kVfileStatusOk = '0';
inline constexpr std::uint8_t kVfileStatusFailed = '9';

struct VfileOpen {
  VfileHandle handle = 0;                    // 0: no file could be made
  std::uint8_t status = kVfileStatusFailed;  // "0" or "9"
};

// `caller_status`, when given, is the caller's status byte: every later read
// and write of the file sets it as well (it must live as long as the file).
[[nodiscard]] VfileOpen open_vfile(std::uint8_t* caller_status = nullptr);

// False for an invalid handle, a range beyond 4 GiB, or (write) no memory.
[[nodiscard]] bool read_vfile(VfileHandle handle, std::uint32_t offset,
                              std::span<std::uint8_t> buffer);
[[nodiscard]] bool write_vfile(VfileHandle handle, std::uint32_t offset,
                               std::span<const std::uint8_t> data);

// An invalid handle (0, beyond the table, a free entry) is ignored.
void close_vfile(VfileHandle handle);

// The status byte of the file's last request; none for an invalid handle.
[[nodiscard]] std::optional<std::uint8_t> vfile_status(VfileHandle handle);

// Closes every virtual file opened while `program` was current (the
// program's release).
void close_program_vfiles(const rtcore::ProgramDescriptor& program);

// Destroys every file, gives back all page memory and the table (process
// end; also usable by tests).  Later opens start afresh with handle 1.
void release_all_vfiles();

struct VfileStats {
  std::uint32_t table_entries = 0;  // 0 before the first open
  std::uint32_t open_files = 0;
  std::uint32_t page_records = 0;
  std::uint32_t pooled_pages = 0;
  std::uint32_t committed_bytes = 0;  // of pages in use
  std::optional<std::uint32_t> hint;  // none: the table is full
};
[[nodiscard]] VfileStats vfile_stats();

// The committed size of page `number` of a file; none when it has no such
// page (or the handle is invalid).
[[nodiscard]] std::optional<std::uint32_t> vfile_page_committed(VfileHandle handle,
                                                                std::uint32_t number);

}  // namespace druv::rtfile
