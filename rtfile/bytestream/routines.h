// The byte-stream routines as typed C++ calls: the exported CBL_ entry
// points are thin wrappers over these, and the library's own users (the
// stripe layer, the INI reader) call them directly.
//
// Names are texts (FileName); the entry points convert the callers' COBOL
// items.  Handles are the numbers handed out by open and create.  Every
// routine answers a RunTimeStatus (run_time_status.h).
//
// Open and create:
//   1. The device byte chooses the name: 0 or 10 a file name, resolved with
//      the locate search (create: new-file mode, open: existing-file mode)
//      unless access bit 32 asks an open (not a create) to take the name
//      as given; 1 the name as given
//      (device byte becomes 2); 2, 3, 4 the console names ":CI:", ":CO:",
//      ":CE:" (device byte becomes 2); any other value the name as given.
//   2. With the handle lock held: the name must have a full form (an empty
//      name, or a relative name while the current directory is unknown,
//      gives 9); the file systems are asked in priority order (see
//      file_systems.h).
//   3. On success a handle record is made and the device byte set: console
//      2, 3 or 4 by its direction (1 when unknown); other character device 1,
//      or 11 for "nul"; disk file unchanged.
//
// Lock routines: results as listed with each.  A waiting lock (lock flag 4)
// gives up the handle lock between attempts, so that other threads can use
// byte-stream files (and free the lock it waits for) meanwhile; when the
// handle is closed during the wait the routine answers 0x3902.
//
// Threads: every routine that uses a handle, and open and create, hold the
// handle lock for their whole duration (but for the pauses of a wait).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rtfile/bytestream/run_time_status.h"
#include "rtfile/names/file_name.h"

namespace druv::rtfile {

using FileHandle = std::uint32_t;

// Access mode bits beyond the access itself.
namespace access_bit {
inline constexpr std::uint8_t kExactName = 32;    // open only: no name resolution
inline constexpr std::uint8_t kLargeFile = 64;    // 64-bit offsets beyond 4 GiB
inline constexpr std::uint8_t kPassed0x20 = 128;  // passed on as open flag 0x20
}  // namespace access_bit

// Device byte values.
namespace device_byte {
inline constexpr std::uint8_t kFile = 0;
inline constexpr std::uint8_t kAsGiven = 1;
inline constexpr std::uint8_t kConsoleInput = 2;
inline constexpr std::uint8_t kConsoleOutput = 3;
inline constexpr std::uint8_t kConsoleError = 4;
inline constexpr std::uint8_t kDeviceRead = 6;
inline constexpr std::uint8_t kDeviceWrite = 7;
inline constexpr std::uint8_t kDeviceReadWrite = 8;
inline constexpr std::uint8_t kFileAlso = 10;
inline constexpr std::uint8_t kNullDevice = 11;
}  // namespace device_byte

// Read flag 128 asks for the file size instead of data.
inline constexpr std::uint8_t kReadSizeFlag = 128;

RunTimeStatus open_file(const FileName& name, std::uint8_t access, std::uint8_t deny,
                        std::uint8_t& device, FileHandle& handle);
RunTimeStatus create_file(const FileName& name, std::uint8_t access, std::uint8_t deny,
                          std::uint8_t& device, FileHandle& handle);

// Reads buffer.size() bytes at `offset`: 0x3130 when nothing was there,
// 0x3912 when fewer bytes were (they are stored).  With flags 128 the size
// of the file is stored in `offset` instead.
RunTimeStatus read_file(FileHandle handle, std::uint64_t& offset, std::span<std::byte> buffer,
                        std::uint8_t flags);
// The size of the file (the read with flags 128).
RunTimeStatus file_size(FileHandle handle, std::uint64_t& size);
// Writes the bytes at `offset`; no bytes cut or extend the file to exactly
// `offset` bytes.  The flags are not used.
RunTimeStatus write_file(FileHandle handle, std::uint64_t offset, std::span<const std::byte> data,
                         std::uint8_t flags = 0);

RunTimeStatus close_file(FileHandle handle);
RunTimeStatus flush_file(FileHandle handle);

// By name, without file-system selection: delete without name mapping,
// rename and copy after the name-mapping hook.
RunTimeStatus delete_file(const FileName& name);
RunTimeStatus rename_file(const FileName& from, const FileName& to);
RunTimeStatus copy_file(const FileName& from, const FileName& to);

// 0 granted; 1 already held through this handle; 0x3944 held by another
// handle (or overlapping this handle's own locks); 0x39C7 any other failure.
RunTimeStatus get_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                       std::uint16_t flags);
// As get_lock, but a granted range is released again at once.
RunTimeStatus test_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                        std::uint16_t flags);
// 0 released; 2 not held as named, or another failure.
RunTimeStatus free_lock(FileHandle handle, std::uint64_t offset, std::uint32_t length,
                        std::uint16_t flags);
// Releases every record lock of the handle; 0.
RunTimeStatus unlock_all(FileHandle handle);
// The file semaphore, taken waiting / released; 0 whatever the outcome (but
// 0x3902 for a handle that is not open).
RunTimeStatus set_semaphore(FileHandle handle, std::uint8_t number);
RunTimeStatus free_semaphore(FileHandle handle, std::uint8_t number);

}  // namespace druv::rtfile
